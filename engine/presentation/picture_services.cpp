#include "engine/presentation/picture_services.h"

#include "engine/state/system_state.h"
#include "media/graphics/graph_handle.h"

namespace {

// The system state keeps the two screen snapshots: index 0 the map screen (kind 1), index 1 the
// whole screen (kind 2).
int32_t SnapshotGraph(int32_t kind) {
  if (kind != kSnapshotMapScreen && kind != kSnapshotWholeScreen) return -1;
  const int32_t graph = GameSystemState.snapshotGraphs[static_cast<size_t>(kind - 1)];
  // A snapshot that a deletion of every graph took (a load, a title restart) is none.
  return graph >= 0 && DiVod::GraphHandle_IsValid(graph) ? graph : -1;
}
int32_t CaptureSnapshot(int32_t kind) { return GameSystemState.CaptureScreenSnapshot(kind); }
// The whole screen is taken again at its next capture.
void RequestScreenshot() { GameSystemState.snapshotRequests[static_cast<size_t>(kSnapshotWholeScreen - 1)] = 1; }

int32_t SamplingFromSystemState() {
  return GameSystemState.variables[static_cast<size_t>(kSysSharpPictureScaling)];
}

int32_t BgmVolumeFromSystemState() { return GameSystemState.soundVolumes[0]; }

PictureShellServices WithDefaults(PictureShellServices services) {
  if (services.snapshotGraph == nullptr) services.snapshotGraph = SnapshotGraph;
  if (services.captureScreenSnapshot == nullptr) services.captureScreenSnapshot = CaptureSnapshot;
  if (services.requestScreenshot == nullptr) services.requestScreenshot = RequestScreenshot;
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
