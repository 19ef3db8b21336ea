#include "engine/presentation/picture_services.h"

#include "engine/state/system_state.h"

namespace {

// stand-ins until the shell keeps its screen snapshots: there is none and none is captured.
int32_t NoSnapshot(int32_t) { return -1; }
int32_t CaptureNothing(int32_t) { return 0; }
void RequestNothing() {}
void RefreshNothing(const std::string&) {}
// Until the shell installs its purge at start-up, every image stays loaded.
void PurgeNothing() {}

int32_t SamplingFromSystemState() {
  return GameSystemState.variables[static_cast<size_t>(kSysSharpPictureScaling)];
}

int32_t BgmVolumeFromSystemState() { return GameSystemState.soundVolumes[0]; }

PictureShellServices WithDefaults(PictureShellServices services) {
  if (services.snapshotGraph == nullptr) services.snapshotGraph = NoSnapshot;
  if (services.captureScreenSnapshot == nullptr) services.captureScreenSnapshot = CaptureNothing;
  if (services.requestScreenshot == nullptr) services.requestScreenshot = RequestNothing;
  if (services.refreshPictureImage == nullptr) services.refreshPictureImage = RefreshNothing;
  if (services.purgeUnusedPictureImages == nullptr) services.purgeUnusedPictureImages = PurgeNothing;
  if (services.pictureSampling == nullptr) services.pictureSampling = SamplingFromSystemState;
  if (services.bgmMasterVolume == nullptr) services.bgmMasterVolume = BgmVolumeFromSystemState;
  return services;
}

PictureShellServices& Services() {
  static PictureShellServices services = WithDefaults({});
  return services;
}

}  // namespace

PictureShellServices SetPictureShellServices(const PictureShellServices& services) {
  const PictureShellServices previous = Services();
  Services() = WithDefaults(services);
  return previous;
}

const PictureShellServices& PictureShell() { return Services(); }
