#ifndef PLATFORM_MEMORY_H_
#define PLATFORM_MEMORY_H_

#include <cstdint>

namespace platform {

// The memory a run may count on, in bytes: the machine's physical memory,
// or less where the process is limited; 0 when it cannot be told.
std::uint64_t physical_memory();

}  // namespace platform

#endif  // PLATFORM_MEMORY_H_
