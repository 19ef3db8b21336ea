/*
 * Keeps one mask screen, built up from fills and drawn mask images, and a log of those operations
 * so that it can be built again after its graphics are deleted. Fills and draws create the screen
 * on first need, act on it and then log what they did. Images are loaded once per name and later
 * draws share the handle. ReplayMaskOperations turns logging off, deletes the graphics, runs the
 * log in order on a new screen and turns logging on.
 */
#include "engine/presentation/screen_mask.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/text_conversion.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "media/graphics/mask_screen.h"

void ScreenMask::RecordMaskOperation(int32_t kind, int32_t x, int32_t y, int32_t value,
                                     const std::string& name) {
  if (recording <= 0) return;
  // A fill covers what came before it, so the log starts over with it and stays short. The empty
  // name keeps replayNames level with replayOps, since both are read by one index.
  if (kind == kMaskRecordFill) {
    replayOps.clear();
    replayNames.clear();
    replayOps.push_back({kMaskFillMarker, -1, value});
    replayNames.emplace_back();
  } else if (kind == kMaskRecordImage) {
    replayOps.push_back({x, y, value});
    replayNames.push_back(name);
  }
}

void ScreenMask::MakeMaskScreen() {
  if (maskOn != 0) return;
  DiVod::MaskScreen_Create();
  maskOn = 1;
  RecordMaskOperation(kMaskRecordFill, -1, -1, 0, std::string());
}

// The handle of name, loaded on first use; a failed load is reported once and kept as -1.
int32_t ScreenMask::MaskImage(const std::string& name) {
  const auto found = maskImages.find(name);
  if (found != maskImages.end()) return found->second;
  const std::string path = DataFolderPath + name;
  const int32_t handle = DiVod::MaskHandle_LoadFileW(Utf8ToWide(path), 0);
  maskImages[name] = handle;
  if (handle == -1) {
    ShowErrorBox(
        GetMessageText(L"■LoadGraphic error:以下のファイルが見つかりません"), name,
        GetMessageText(L"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
  }
  return handle;
}

void ScreenMask::LoadMaskImage(const std::string& name, int32_t x, int32_t y, int32_t mode, int32_t centred) {
  MakeMaskScreen();
  const int32_t handle = MaskImage(name);
  const int32_t scale = ScreenScale;
  // Positions are scaled and centred in 64 bits before clamping. At scale 2, x = 100 and a centred
  // image 64 wide give 200 - 32 = 168. The log keeps this final position, so a replay draws it
  // without scaling again.
  int64_t px = int64_t{x} * scale, py = int64_t{y} * scale;
  if (centred == 1) {
    int width = 0, height = 0;
    DiVod::MaskHandle_GetSize(&width, &height, handle);
    px -= width / 2;
    py -= height / 2;
  }
  // Far-off positions saturate, and x stays clear of the fill marker.
  px = std::max<int64_t>(std::min<int64_t>(px, std::numeric_limits<int32_t>::max()), kMaskLowestX);
  py = std::max<int64_t>(std::min<int64_t>(py, std::numeric_limits<int32_t>::max()),
                         std::numeric_limits<int32_t>::min());
  // Another mode draws and logs nothing, though the screen and the image have been asked for by
  // then.
  if (mode != kMaskAnd && mode != kMaskOr) return;
  DiVod::MaskHandle_DrawToMaskScreen(static_cast<int>(px), static_cast<int>(py), handle, mode);
  RecordMaskOperation(kMaskRecordImage, static_cast<int32_t>(px), static_cast<int32_t>(py), mode, name);
}

void ScreenMask::FillScreenMask(int32_t value) {
  MakeMaskScreen();
  DiVod::MaskScreen_Fill(value);
  RecordMaskOperation(kMaskRecordFill, -1, -1, value, std::string());
}

void ScreenMask::ClearScreenMask() {
  for (const auto& [name, handle] : maskImages) DiVod::AnyHandle_Delete(handle);
  maskImages.clear();
  if (maskOn != 1) return;
  DiVod::MaskScreen_Fill(0);
  RecordMaskOperation(kMaskRecordFill, -1, -1, 0, std::string());
}

void ScreenMask::ReplayMaskOperations() {
  recording = 0;
  // The handles go with the delete-all below. A name whose image failed keeps its -1: it was
  // reported when first used, and the replay neither loads it again nor reports it again.
  std::erase_if(maskImages, [](const auto& image) { return image.second != -1; });
  DiVod::MaskScreen_Delete();
  DiVod::MaskHandle_DeleteAll();
  maskOn = 0;
  DiVod::MaskScreen_Create();
  maskOn = 1;
  for (size_t i = 0; i < replayOps.size(); ++i) {
    const std::array<int32_t, 3>& op = replayOps[i];
    if (op[0] == kMaskFillMarker) {
      DiVod::MaskScreen_Fill(op[2]);
    } else {
      // MaskImage loads the image again here, since its handle was dropped above, unless its first
      // load failed.
      DiVod::MaskHandle_DrawToMaskScreen(op[0], op[1], MaskImage(replayNames[i]), op[2]);
    }
  }
  recording = 1;
}
