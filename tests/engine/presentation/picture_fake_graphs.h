#pragma once

// Graphs handed out by the test instead of the graphics front end, for the picture tests that
// count loads, reloads, deletes and filters: every file loads as a 96 x 48 image (a name with
// "missing" in it does not), derived graphs take the size asked for, and the two screen
// snapshots are graphs 90 + 2 x generation + kind, a new generation at each remake.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_services.h"
#include "engine/state/system_state.h"

namespace PictureFakes {

struct FakeGraphs {
  int32_t next = 1000;
  std::map<int32_t, std::array<int32_t, 2>> sizes;
  std::vector<std::string> loads;
  std::vector<std::pair<std::string, int32_t>> reloads;
  std::set<int32_t> deleted;
  int32_t filtersApplied = 0;
  int32_t snapshotGeneration = 0;
};

inline FakeGraphs& Fake() {
  static FakeGraphs fake;
  return fake;
}

// The file name of a path.
inline std::string NameOf(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

inline int32_t FakeLoad(const std::string& path) {
  Fake().loads.push_back(NameOf(path));
  if (path.find("missing") != std::string::npos) return -1;
  const int32_t graph = Fake().next++;
  Fake().sizes[graph] = {96, 48};
  return graph;
}
inline int32_t FakeReload(const std::string& path, int32_t graph) {
  Fake().reloads.emplace_back(NameOf(path), graph);
  return 0;
}
inline int32_t FakeDerive(int32_t, int32_t, int32_t width, int32_t height, int32_t) {
  const int32_t graph = Fake().next++;
  Fake().sizes[graph] = {width, height};
  return graph;
}
inline int32_t FakeSize(int32_t graph, int32_t* width, int32_t* height) {
  const auto found = Fake().sizes.find(graph);
  if (found == Fake().sizes.end()) return -1;
  *width = found->second[0];
  *height = found->second[1];
  return 0;
}
inline int32_t FakeDelete(int32_t graph) {
  Fake().deleted.insert(graph);
  return 0;
}
inline int32_t FakeApplyFilter(int32_t, const PictureGraphFilter&) {
  ++Fake().filtersApplied;
  return 0;
}
inline int32_t FakeTarget(int32_t width, int32_t height, int32_t) {
  return FakeDerive(0, 0, width, height, 0);
}
inline int32_t FakeSnapshot(int32_t kind) {
  const int32_t graph = 90 + 2 * Fake().snapshotGeneration + kind;
  Fake().sizes[graph] = {320, 240};
  return graph;
}
inline int32_t FakeCapture(int32_t kind) {
  if (kind == kSnapshotRemake) ++Fake().snapshotGeneration;
  return 0;
}

// Installs the fakes; returns the calls they replaced.
inline void InstallFakes(PictureFilterCalls& previousFilters) {
  Fake() = FakeGraphs();
  PictureGraphCalls calls;
  calls.loadFile = FakeLoad;
  calls.loadFromMemory = [](const std::vector<uint8_t>&) { return -1; };
  calls.reloadFile = FakeReload;
  calls.derive = FakeDerive;
  calls.deleteGraph = FakeDelete;
  calls.getSize = FakeSize;
  calls.liveGraphCount = [] { return 0; };
  calls.moviePlay = [](int32_t) { return 0; };
  SetPictureGraphCalls(calls);
  PictureFilterCalls filters;
  filters.applyFilter = FakeApplyFilter;
  filters.createTarget = FakeTarget;
  filters.copyInto = [](int32_t, int32_t) { return 0; };
  filters.softMode = [] { return 0; };
  previousFilters = SetPictureFilterCalls(filters);
  PictureShellServices shell;
  shell.snapshotGraph = FakeSnapshot;
  shell.captureScreenSnapshot = FakeCapture;
  SetPictureShellServices(shell);
}

}  // namespace PictureFakes
