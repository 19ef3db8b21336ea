/*
 * Reads the logical processor count from Windows through the loaded function table.
 */
#include "media/base/win_api.h"
#include "media/system/processor_count.h"

namespace DiVod {

int System_GetLogicalProcessorCount_PF() {
  WinApi_EnsureLoaded();
  // A result of 0 means the count is unknown.
  if (WinApi.GetSystemInfo == nullptr) return 0;
  SYSTEM_INFO info{};
  WinApi.GetSystemInfo(&info);
  return static_cast<int>(info.dwNumberOfProcessors);
}

}  // namespace DiVod
