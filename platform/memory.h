#ifndef PLATFORM_MEMORY_H_
#define PLATFORM_MEMORY_H_

#include <cstdint>

namespace platform {

// The machine's physical memory in bytes, or 0 when it cannot be told.
std::uint64_t physical_memory();

}  // namespace platform

#endif  // PLATFORM_MEMORY_H_
