#pragma once

// The screen mask the screen-mask command shapes: pictures marked for it are drawn only where the
// media library's mask screen lets them. The mask screen's bytes are lost with the graphics
// device, so every operation since the last fill is kept in a replay list and played again after
// a reset. Recorded positions are final screen coordinates (scaled and centred).

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The first value of a recorded fill; an image's x never goes below kMaskLowestX.
inline constexpr int32_t kMaskFillMarker = -9999;
inline constexpr int32_t kMaskLowestX = -9998;
// Operation kinds of RecordMaskOperation.
inline constexpr int32_t kMaskRecordFill = -1;
inline constexpr int32_t kMaskRecordImage = 1;
// Ways a mask image is combined into the mask screen.
inline constexpr int32_t kMaskAnd = 0;
inline constexpr int32_t kMaskOr = 1;

class ScreenMask {
 public:
  // 1 once the mask screen exists.
  int32_t maskOn = 0;
  // Mask handles by file name; a name that failed to load keeps its -1.
  std::map<std::string, int32_t> maskImages;
  // (kMaskFillMarker, -1, fill value) for a fill, (x, y, mode) for an image.
  std::vector<std::array<int32_t, 3>> replayOps;
  // The image file of each entry of replayOps; empty for a fill.
  std::vector<std::string> replayNames;
  // Operations are recorded while above 0: always but during a replay.
  int32_t recording = 1;

  // Kind kMaskRecordFill starts the list afresh with the fill; kMaskRecordImage appends.
  void RecordMaskOperation(int32_t kind, int32_t x, int32_t y, int32_t value, const std::string& name);
  // Combines the mask image name of the data folder into the mask screen at (x, y) in game pixels,
  // centred on that point when centred is 1; mode kMaskAnd or kMaskOr (others do nothing).
  void LoadMaskImage(const std::string& name, int32_t x, int32_t y, int32_t mode, int32_t centred);
  // The command's fills: the whole mask screen 0 (pictures show) or 1 (they do not).
  void FillScreenMask(int32_t value);
  // Deletes the mask images and, with the mask on, fills it with 0.
  void ClearScreenMask();
  // Makes the mask screen again after a graphics reset and plays the list into it.
  void ReplayMaskOperations();

 private:
  void MakeMaskScreen();
  int32_t MaskImage(const std::string& name);
};

extern ScreenMask GameScreenMask;
