/*
 * Builds the state that picture tests start from and puts the replaced services back. Each Set
 * call installs a table and returns the one before it; the fixture keeps those and hands them back
 * in TearDown. A derived fixture therefore calls the base SetUp before installing its own fakes,
 * and the base TearDown after removing them. The free helpers only fill in records and requests,
 * and leave showing them to the test.
 */
#pragma once

// What the picture tests share: an empty picture list and image cache, error boxes recorded with
// the game counted as running, a fixed location text, the map unscrolled, frame step 1, and the
// shell and graphics calls restored afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/interpreter_services.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/debug_text_command.h"
#include "engine/map/current_map.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_services.h"
#include "engine/presentation/picture_show.h"
#include "engine/state/engine_globals.h"
#include "engine/state/runtime_state.h"
#include "tests/engine/data/data_test_support.h"

namespace PictureTest {

// Picture 5: two 40 x 20 cells (graphs 200, 201) at (10, 20), opacity 255, idle.
inline PictureRecord PlainRecord() {
  PictureRecord r;
  r.number = 5;
  r.hidden = 0;
  // These are bare numbers; no graph is created for them here.
  r.splitGraphs = {200, 201};
  r.cellWidth = r.startCellWidth = 40;
  r.cellHeight = r.startCellHeight = 20;
  // Start and target are equal, so the picture has no movement left to make.
  r.targetX = r.startX = 10;
  r.targetY = r.startY = 20;
  r.opacity = r.startOpacity = 255;
  r.remainingFrames = -1;
  r.totalFrames = 1;
  return r;
}

inline constexpr char kLocation[] = "LOCATION";
inline std::string LocationForTests() { return kLocation; }

class PictureTestBase : public DataTest::DataTestBase {
 protected:
  void SetUp() override {
    DataTest::DataTestBase::SetUp();
    GameRuntimeState.RunMode = 1;
    InterpreterServices services;
    services.processLocationText = &LocationForTests;
    previousServices_ = SetInterpreterServices(services);
    previousShell_ = SetPictureShellServices({});
    previousGraphs_ = SetPictureGraphCalls({});
    previousOperations_ = SetPictureOperations({});
    // Clearing comes after the swap, so it runs with the test's service tables; TearDown clears
    // before restoring them for the same reason.
    ClearPictures(false);
    GamePictureImageCache = PictureImageCache();
    GameCurrentMap.scrollX = 0;
    GameCurrentMap.scrollY = 0;
    GameCurrentMap.mapId = 3;
    CurrentLocation = InterpreterLocation();
    PictureWatchList.clear();
    DebugWindowOpen = 0;
    DebugLogText.clear();
    FrameStep = 1;
  }
  void TearDown() override {
    ClearPictures(false);
    GamePictureImageCache = PictureImageCache();
    SetPictureOperations(previousOperations_);
    SetPictureGraphCalls(previousGraphs_);
    SetPictureShellServices(previousShell_);
    SetInterpreterServices(previousServices_);
    PictureWatchList.clear();
    DebugWindowOpen = 0;
    DataTest::DataTestBase::TearDown();
  }

  static std::vector<DataTest::ErrorBoxReport> TakeErrorBoxes() {
    std::vector<DataTest::ErrorBoxReport> reports = std::move(DataTest::RecordedErrorBoxes());
    // A moved-from vector is only sure to be valid, not empty, so it is cleared explicitly before
    // the next report is recorded.
    DataTest::RecordedErrorBoxes().clear();
    return reports;
  }

  // The numbers come in list order, so a test can check sorting as well as presence.
  static std::vector<int32_t> Numbers() {
    std::vector<int32_t> numbers;
    for (const PictureRecord& record : GamePictureList.records) numbers.push_back(record.number);
    return numbers;
  }

 private:
  InterpreterServices previousServices_;
  PictureShellServices previousShell_;
  PictureGraphCalls previousGraphs_;
  PictureOperations previousOperations_;
};

// A window show of a shape: no graph is loaded.
inline PictureShowRequest ShapeShow(const std::string& source = "<SQUARE>", int32_t width = 10,
                                    int32_t height = 10) {
  PictureShowRequest request;
  request.kind = kShowWindow;
  // For a window show the divisions carry the width and height in pixels, not a cell count.
  request.divisionsX = width;
  request.divisionsY = height;
  request.source = source;
  return request;
}

}  // namespace PictureTest
