/*
 * Reports the machine's total physical memory through one system query, without consulting any
 * per-process limit.
 */
#include "platform/memory.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace diffci {

namespace platform {

std::uint64_t physical_memory() {
  MEMORYSTATUSEX status;
  // The call fails unless the size is set first.
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<std::uint64_t>(status.ullTotalPhys);
}

}  // namespace platform

}  // namespace diffci
