#include "app/browser/crash/crash_handler.h"
#include "app/standalone/standalone_startup.h"

// The crash layer installs its handlers for these signals and the terminate
// handler; what was there before is kept here to be put back.
bool VR_InstallCrashFilter(VR_CrashFilter& filter) {
  for (size_t i = 0; i < std::size(VR_CrashFilter::kSignals); ++i)
    ::sigaction(VR_CrashFilter::kSignals[i], nullptr, &filter.previous[i]);
  filter.previousTerminate = std::get_terminate();
  filter.installed = CrashHandler::Install();
  return filter.installed;
}

void VR_RestoreCrashFilter(VR_CrashFilter& filter) {
  if (!filter.installed) return;
  for (size_t i = 0; i < std::size(VR_CrashFilter::kSignals); ++i)
    ::sigaction(VR_CrashFilter::kSignals[i], &filter.previous[i], nullptr);
  std::set_terminate(filter.previousTerminate);
  filter.installed = false;
}
