/*
 * Draws fills and mask images into the media library's mask screen and keeps a list of what was
 * asked for. Each drawing function first makes sure the screen exists, then calls the library
 * through g_calls, and last appends its operation to GameScreenMask, which also holds the created
 * flag and the image handles. The functions in g_calls can be swapped for others.
 */
#include "engine/presentation/screen_mask_stand_in.h"

#include "engine/data/text_conversion.h"
#include "media/graphics/mask_screen.h"

ScreenMask GameScreenMask;

namespace {

int32_t LibraryCreate() { return DiVod::MaskScreen_Create(); }
int32_t LibraryFill(int32_t fill) { return DiVod::MaskScreen_Fill(fill); }
int32_t LibraryLoadImage(const std::string& file) { return DiVod::MaskHandle_LoadFileW(Utf8ToWide(file), 0); }
int32_t LibraryDrawImage(int32_t x, int32_t y, int32_t image, int32_t mode) {
  return DiVod::MaskHandle_DrawToMaskScreen(x, y, image, mode);
}
int32_t LibraryDeleteImage(int32_t image) { return DiVod::AnyHandle_Delete(image); }

ScreenMaskCalls WithDefaults(ScreenMaskCalls calls) {
  if (calls.create == nullptr) calls.create = LibraryCreate;
  if (calls.fill == nullptr) calls.fill = LibraryFill;
  if (calls.loadImage == nullptr) calls.loadImage = LibraryLoadImage;
  if (calls.drawImage == nullptr) calls.drawImage = LibraryDrawImage;
  if (calls.deleteImage == nullptr) calls.deleteImage = LibraryDeleteImage;
  return calls;
}

ScreenMaskCalls g_calls = WithDefaults(ScreenMaskCalls());

}  // namespace

ScreenMaskCalls SetScreenMaskCalls(const ScreenMaskCalls& calls) {
  const ScreenMaskCalls previous = g_calls;
  // Null members are filled in here, so every member of g_calls can be called without a check.
  g_calls = WithDefaults(calls);
  return previous;
}

void EnsureMaskScreen() {
  // Later calls return here, so the list is emptied at the first use only and not before each
  // operation.
  if (GameScreenMask.created) return;
  g_calls.create();
  GameScreenMask.created = true;
  RecordMaskOperation(nullptr);
}

void RecordMaskOperation(const ScreenMaskOperation* operation) {
  if (operation == nullptr) {
    GameScreenMask.operations.clear();
  } else {
    GameScreenMask.operations.push_back(*operation);
  }
}

void ClearScreenMask() {
  for (int32_t image : GameScreenMask.maskImages) g_calls.deleteImage(image);
  GameScreenMask.maskImages.clear();
  if (!GameScreenMask.created) return;
  // After a clear the list is empty, as it is after creation, instead of holding a fill of 0.
  g_calls.fill(0);
  RecordMaskOperation(nullptr);
}

void FillScreenMask(int32_t fill) {
  EnsureMaskScreen();
  g_calls.fill(fill);
  ScreenMaskOperation operation;
  operation.fill = fill;
  RecordMaskOperation(&operation);
}

void LoadMaskImage(const std::string& file, int32_t x, int32_t y, int32_t mode, int32_t value) {
  EnsureMaskScreen();
  const int32_t image = g_calls.loadImage(file);
  if (image >= 0) {
    GameScreenMask.maskImages.push_back(image);
    g_calls.drawImage(x, y, image, mode);
  }
  // Recorded even when the load failed and nothing was drawn; value is only stored, not passed to
  // the library.
  ScreenMaskOperation operation{file, 0, x, y, mode, value};
  RecordMaskOperation(&operation);
}
