#ifndef PLATFORM_MEMORY_H_
#define PLATFORM_MEMORY_H_

#include <cstdint>

namespace diffci {

namespace platform {

// The memory a run may count on, in bytes: the machine's physical memory,
// or less where the process is limited; 0 when it cannot be told.
std::uint64_t physical_memory();

}  // namespace platform

}  // namespace diffci

#endif  // PLATFORM_MEMORY_H_
