#pragma once

// The least of the screen mask that the effect command needs until the mask comes with its own
// work: the list of recorded operations (fills and mask images) that a later redraw of the mask
// would replay, the loaded mask images, and the calls into the media library's mask screen,
// replaceable so that tests can record them.

#include <cstdint>
#include <string>
#include <vector>

// One recorded mask operation: a fill (file empty) or a mask image drawn at (x, y) in a mode.
struct ScreenMaskOperation {
  std::string file;
  int32_t fill = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t mode = 0;
  int32_t value = 0;
};

struct ScreenMask {
  bool created = false;
  std::vector<ScreenMaskOperation> operations;
  std::vector<int32_t> maskImages;
};

extern ScreenMask GameScreenMask;

// The media library's mask calls; null members take the library's own.
struct ScreenMaskCalls {
  int32_t (*create)() = nullptr;
  int32_t (*fill)(int32_t fill) = nullptr;
  int32_t (*loadImage)(const std::string& file) = nullptr;
  int32_t (*drawImage)(int32_t x, int32_t y, int32_t image, int32_t mode) = nullptr;
  int32_t (*deleteImage)(int32_t image) = nullptr;
};
ScreenMaskCalls SetScreenMaskCalls(const ScreenMaskCalls& calls);

// Creates the mask screen on first use (the operation list starts empty then).
void EnsureMaskScreen();
// Appends an operation; null clears the list.
void RecordMaskOperation(const ScreenMaskOperation* operation);
// Deletes every loaded mask image and, when the mask screen is on, fills it with 0 and clears
// the operation list.
void ClearScreenMask();
// Fills the mask screen (created on first use) with 0 or 0xFF and records the fill.
void FillScreenMask(int32_t fill);
// Loads a mask image and draws it into the mask (created on first use) at (x, y), recording the
// operation.
void LoadMaskImage(const std::string& file, int32_t x, int32_t y, int32_t mode, int32_t value);
