#include "platform/memory.h"

#include <sys/resource.h>
#include <unistd.h>

namespace diffci {

namespace platform {

// The physical memory, or the address space this process may use when a
// limit (ulimit -v) sets it lower.
std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  std::uint64_t memory = 0;
  if (pages > 0 && page_size > 0) memory = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t allowed = static_cast<std::uint64_t>(limit.rlim_cur);
    if (memory == 0 || allowed < memory) memory = allowed;
  }
  return memory;
}

}  // namespace platform

}  // namespace diffci
