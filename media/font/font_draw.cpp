#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/format_text.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/font/font_soft_draw.h"
#include "media/font/font_text.h"
#include "media/font/glyph_cache.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/soft/mem_image_blit.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/soft_rotated_blit.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

constexpr int kFormattedTextUnits = 2048;

bool NothingToDraw(const wchar_t* text, int length) {
  return text == nullptr || length == 0 || text[0] == 0 || g_GraphicsSystem.drawTarget.notDraw;
}

const int* DrawArea() { return &MemImgDrawStateGlobal.drawArea.left; }

// The software renderer's work image holding one string laid out at its top-left, with the colour
// key (or the zero alpha) around the glyphs. The work image's key is restored on destruction.
class WorkLayout {
 public:
  WorkLayout(FontHandleData* font, const wchar_t* text, int length, uint32_t color, uint32_t edgeColor,
             int vertical) {
    const bool antialiased = FontType_IsAntialiased(static_cast<int>(font->fontType));
    MEMIMG* work = &g_GraphicsSystem.screenImages[antialiased ? SoftScreen_Work2 : SoftScreen_Work1];
    if (!MemImg_IsValid(work)) return;
    int size[2] = {0, 0};
    Font_DrawTextCore(0, 0, 0, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0, text, length, 0, nullptr,
                      nullptr, 0, font, 0, vertical, size);
    if (font->italic) size[vertical ? 1 : 0] += font->maxWidth / 2;
    // Lines below the first: horizontal ones go down from the pen, vertical columns go left of it.
    const int laterLines = size[vertical ? 0 : 1] - (font->height - font->sizeAdjustExtra);
    // Across the lines the glyph cells reach the full height from the shifted start, plus the
    // few pixels of slack the text rectangle keeps.
    size[vertical ? 0 : 1] += font->sizeAdjustExtra + 3;
    // The layout starts above (left of) the pen by half the size adjustment, and vertical text
    // puts its later columns left of the first: move all of it inside the work image.
    originX_ = vertical ? font->sizeAdjustExtra / 2 + laterLines : 0;
    originY_ = vertical ? 0 : font->sizeAdjustExtra / 2;
    const int half = font->sizeAdjustExtra / 2;
    width_ = std::min(size[0] + (vertical ? half : 0), work->width);
    height_ = std::min(size[1] + (vertical ? 0 : half), work->height);
    if (width_ <= 0 || height_ <= 0) return;

    MemImgBase* base = work->base;
    savedKey_ = base->transparentColor;
    work_ = work;
    uint32_t key = 0;
    if (!antialiased) {
      FontSoftTarget colours;
      FontSoft_SetupTarget(&colours, work, nullptr, color, edgeColor, 0xFFFFFF);
      key = base->transparentColor;
      while (key == colours.textValue || key == colours.edgeValue) ++key;
      base->transparentColor = key;
    }
    const IntRect rect = {0, 0, width_, height_};
    MemImg_FillArea(work, &rect, key);
    const uint32_t bright = MemImgDrawStateGlobal.drawBright;
    MemImgDrawStateGlobal.drawBright = 0xFFFFFF;
    const int clip[4] = {0, 0, width_, height_};
    Font_DrawTextCore(1, originX_, originY_, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0, text, length,
                      color, work, clip, 1, font, edgeColor, vertical, nullptr);
    MemImgDrawStateGlobal.drawBright = bright;
    MemImg_MakeSub(&view_, work, 0, 0, width_, height_);
  }
  ~WorkLayout() {
    if (work_ != nullptr) work_->base->transparentColor = savedKey_;
  }
  WorkLayout(const WorkLayout&) = delete;
  WorkLayout& operator=(const WorkLayout&) = delete;

  bool ready() const { return work_ != nullptr; }
  const MEMIMG* view() const { return &view_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int originX() const { return originX_; }
  int originY() const { return originY_; }

 private:
  MEMIMG* work_ = nullptr;
  MEMIMG view_{};
  uint32_t savedKey_ = 0;
  int width_ = 0, height_ = 0, originX_ = 0, originY_ = 0;
};

bool DrawsPlain(const FontHandleData* font) {
  if (FontType_IsAntialiased(static_cast<int>(font->fontType))) return false;
  const int mode = MemImgDrawStateGlobal.blendMode;
  return mode == MemImgBlend_None || (mode == MemImgBlend_Alpha && MemImgDrawStateGlobal.blendParam == 255);
}

// While the mask screen is in use a draw is bracketed over its text rectangle, kept inside the
// draw area; texture text drawn with subtraction on a device that cannot subtract runs inside the
// emulation over the same rectangle. Either way the whole string is one bracket, and a rectangle
// starting at or right of the area's right edge draws nothing.
class TextBracket {
 public:
  TextBracket(IntRect rect, const FontHandleData* font) {
    masked_ = MaskScreen_IsInUse() != 0;
    if (font->useTexture) {
      int mode = 0;
      DrawState_GetBlendMode(&mode, nullptr);
      emulate_ = mode == 3 && GraphicsCaps_HasNativeSubtractBlend() == 0;
    }
    if (!masked_ && !emulate_) return;
    const IntRect& area = MemImgDrawStateGlobal.drawArea;
    rect.left = std::max(rect.left, area.left);
    rect.top = std::max(rect.top, area.top);
    rect.right = std::min(rect.right, area.right);
    rect.bottom = std::min(rect.bottom, area.bottom);
    if (rect.left >= area.right) {
      skip_ = true;
      masked_ = emulate_ = false;
      return;
    }
    rect_ = rect;
    if (masked_) MaskScreen_BeginMaskedDraw(rect.left, rect.top, rect.right, rect.bottom);
    if (emulate_) DrawState_SubBlendEmulationBefore(rect.left, rect.top, rect.right, rect.bottom);
  }
  ~TextBracket() {
    if (emulate_) DrawState_SubBlendEmulationAfter(rect_.left, rect_.top, rect_.right, rect_.bottom);
    if (masked_) MaskScreen_EndMaskedDraw(rect_.left, rect_.top, rect_.right, rect_.bottom);
  }
  TextBracket(const TextBracket&) = delete;
  TextBracket& operator=(const TextBracket&) = delete;
  bool skip() const { return skip_; }

 private:
  IntRect rect_{};
  bool masked_ = false, emulate_ = false, skip_ = false;
};

MEMIMG* Screen() { return g_GraphicsSystem.softTarget; }
const MEMIMG* BlendImage() { return g_GraphicsSystem.drawSettings.softBlendImage; }

// Resolves the font of a wide draw call (unless a narrow wrapper already did: `resolved`); null
// when there is nothing to draw or the font is bad (result then holds the answer).
FontHandleData* BeginWideDraw(FontHandleData* resolved, const wchar_t* text, int length, int handle,
                              int* result) {
  *result = 0;
  if (NothingToDraw(text, length)) return nullptr;
  Window_WaitIfInactive();
  FontHandleData* font = resolved != nullptr ? resolved : Font_ResolveHandle(handle);
  if (font == nullptr) {
    *result = -1;
    return nullptr;
  }
  // Texture fonts draw through the device; memory-image fonts on the software screen.
  if (!font->useTexture && Screen() == nullptr) {
    *result = -1;
    return nullptr;
  }
  return font;
}

// The texture path: the cache rebuilt when its texture was lost, then the glyphs drawn from it
// inside the draw area. The caller's bracket covers the whole string, so the glyph draws inside it
// neither copy the target again nor emulate once more.
int DrawFromTexture(FontHandleData* font, int x, int y, float xF, float yF, int integer, int scale,
                    double rateX, double rateY, int rotate, double centreX, double centreY, double angle,
                    const wchar_t* text, int length, uint32_t color, uint32_t edgeColor, int vertical) {
  if (font->cacheLost && Font_CreateCacheTexture(font, 0) < 0) return -1;
  return Font_DrawTextCore(1, x, y, xF, yF, integer, scale, rateX, rateY, rotate, static_cast<float>(centreX),
                           static_cast<float>(centreY), angle, text, length, color, nullptr, DrawArea(), 1,
                           font, edgeColor, vertical, nullptr) < 0
             ? -1
             : 0;
}

int DrawRotatedTextW(FontHandleData* resolved, int x, int y, double rateX, double rateY, double centreX,
                     double centreY, double angle, uint32_t color, int handle, uint32_t edgeColor,
                     int vertical, const wchar_t* text, int length) {
  int result = 0;
  FontHandleData* font = BeginWideDraw(resolved, text, length, handle, &result);
  if (font == nullptr) return result;
  TextBracket bracket(MemImgDrawStateGlobal.drawArea, font);
  if (bracket.skip()) return 0;
  if (font->useTexture)
    return DrawFromTexture(font, x, y, static_cast<float>(x), static_cast<float>(y), 1, 1, rateX, rateY, 1,
                           centreX, centreY, angle, text, length, color, edgeColor, vertical);
  WorkLayout layout(font, text, length, color, edgeColor, vertical);
  if (!layout.ready()) return 0;
  const double width = layout.width(), height = layout.height();
  // The rotation centre is given from the pen's start, which lies at the layout's origin.
  centreX += layout.originX();
  centreY += layout.originY();
  if (angle != 0.0) {
    const double dx = (width / 2 - centreX) * rateX, dy = (height / 2 - centreY) * rateY;
    const double c = std::cos(angle), s = std::sin(angle);
    MemImg_DrawRotated(Screen(), layout.view(), static_cast<int>(x + dx * c - dy * s),
                       static_cast<int>(y + dx * s + dy * c), static_cast<float>(angle),
                       static_cast<float>(rateX), static_cast<float>(rateY), 1, 0, 0, BlendImage());
  } else if (rateX != 1.0 || rateY != 1.0) {
    const int left = static_cast<int>(x - rateX * centreX), top = static_cast<int>(y - rateY * centreY);
    const IntRect rect = {left, top, left + static_cast<int>(width * rateX),
                          top + static_cast<int>(height * rateY)};
    MemImg_DrawStretched(Screen(), layout.view(), &rect, 1, BlendImage());
  } else {
    MemImg_DrawAt(Screen(), layout.view(), static_cast<int>(x - centreX), static_cast<int>(y - centreY), 1,
                  BlendImage());
  }
  return 0;
}

int DrawTextWide(FontHandleData* resolved, int x, int y, const wchar_t* text, int length, uint32_t color,
                 int handle, uint32_t edgeColor, int vertical) {
  int result = 0;
  FontHandleData* font = BeginWideDraw(resolved, text, length, handle, &result);
  if (font == nullptr) return result;
  const IntRect& area = MemImgDrawStateGlobal.drawArea;
  const int half = font->sizeAdjustExtra / 2;
  const IntRect textRect = vertical ? IntRect{x + half, y, x + half + font->height + half + 3, area.bottom}
                                    : IntRect{x, y - half, area.right, y + font->height + 3};
  TextBracket bracket(textRect, font);
  if (bracket.skip()) return 0;
  if (font->useTexture)
    return DrawFromTexture(font, x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0, 0,
                           0, text, length, color, edgeColor, vertical);
  if (DrawsPlain(font)) {
    return Font_DrawTextCore(1, x, y, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0, text, length, color,
                             nullptr, DrawArea(), 1, font, edgeColor, vertical, nullptr) < 0
               ? -1
               : 0;
  }
  WorkLayout layout(font, text, length, color, edgeColor, vertical);
  if (layout.ready())
    MemImg_DrawAt(Screen(), layout.view(), x - layout.originX(), y - layout.originY(), 1, BlendImage());
  return 0;
}

}  // namespace

int Font_DrawTextW(int x, int y, const wchar_t* text, int length, uint32_t color, int handle,
                   uint32_t edgeColor, int vertical) {
  return DrawTextWide(nullptr, x, y, text, length, color, handle, edgeColor, vertical);
}

namespace {

int DrawScaledWide(FontHandleData* resolved, float xF, float yF, double scaleX, double scaleY,
                   const wchar_t* text, int length, uint32_t color, int handle, uint32_t edgeColor,
                   int vertical) {
  int result = 0;
  FontHandleData* font = BeginWideDraw(resolved, text, length, handle, &result);
  if (font == nullptr) return result;
  const int x = static_cast<int>(xF), y = static_cast<int>(yF);
  const IntRect& area = MemImgDrawStateGlobal.drawArea;
  const IntRect textRect = vertical
                               ? IntRect{x, y, x + static_cast<int>(font->height * scaleX) + 3, area.bottom}
                               : IntRect{x, y, area.right, y + static_cast<int>(font->height * scaleY) + 3};
  TextBracket bracket(textRect, font);
  if (bracket.skip()) return 0;
  if (font->useTexture)
    return DrawFromTexture(font, x, y, xF, yF, 0, 1, scaleX, scaleY, 0, 0, 0, 0, text, length, color,
                           edgeColor, vertical);
  WorkLayout layout(font, text, length, color, edgeColor, vertical);
  if (!layout.ready()) return 0;
  const int left = x - static_cast<int>(layout.originX() * scaleX);
  const int top = y - static_cast<int>(layout.originY() * scaleY);
  const IntRect rect = {left, top, left + static_cast<int>(layout.width() * scaleX),
                        top + static_cast<int>(layout.height() * scaleY)};
  MemImg_DrawStretched(Screen(), layout.view(), &rect, 1, BlendImage());
  return 0;
}

}  // namespace

int Font_DrawScaledTextW(int x, int y, double scaleX, double scaleY, const wchar_t* text, int length,
                         uint32_t color, int handle, uint32_t edgeColor, int vertical) {
  return DrawScaledWide(nullptr, static_cast<float>(x), static_cast<float>(y), scaleX, scaleY, text, length,
                        color, handle, edgeColor, vertical);
}

int Font_DrawText(int x, int y, const char* text, uint32_t color, int handle, uint32_t edgeColor,
                  int vertical) {
  FontHandleData* font = Font_ResolveHandle(handle);
  if (font == nullptr) return -1;
  FontWideText wide(font, text);
  if (wide.failed()) return -1;
  if (wide.length() == 0) return 0;
  return DrawTextWide(font, x, y, wide.data(), wide.length(), color, handle, edgeColor, vertical);
}

int Font_DrawTextDefault(int x, int y, const char* text, uint32_t color, uint32_t edgeColor) {
  return Font_DrawText(x, y, text, color, -2, edgeColor, 0);
}

int Font_DrawFormattedText(int x, int y, uint32_t color, const char* format, ...) {
  FontHandleData* font = Font_ResolveHandle(-2);
  if (font == nullptr || format == nullptr) return font == nullptr ? -1 : 0;
  const CharCode narrow = Font_GetCharCode(font);
  // Four bytes a unit covers every narrow code; the formatter stops at the buffer's end.
  char buffer[kFormattedTextUnits * 4];
  va_list args;
  va_start(args, format);
  const int written =
      CharCode_VFormat(narrow, 0, narrow, Base_GetWideCharCode(), buffer,
                       static_cast<int>(sizeof(buffer)) / CharCode_GetUnitSize(narrow), format, args);
  va_end(args);
  if (written <= 0) return 0;
  return Font_DrawText(x, y, buffer, color, -2, 0, 0);
}

int Font_DrawScaledTextF(float x, float y, double rateX, double rateY, const char* text, uint32_t color,
                         int handle, uint32_t edgeColor, int vertical) {
  FontHandleData* font = Font_ResolveHandle(handle);
  if (font == nullptr) return -1;
  FontWideText wide(font, text);
  if (wide.failed()) return -1;
  if (wide.length() == 0) return 0;
  return DrawScaledWide(font, x, y, rateX, rateY, wide.data(), wide.length(), color, handle, edgeColor,
                        vertical);
}

int Font_DrawRotatedText(int x, int y, double rateX, double rateY, double centreX, double centreY,
                         double angle, uint32_t color, int handle, uint32_t edgeColor, int vertical,
                         const char* text) {
  FontHandleData* font = Font_ResolveHandle(handle);
  if (font == nullptr) return -1;
  FontWideText wide(font, text);
  if (wide.failed()) return -1;
  if (wide.length() == 0) return 0;
  return DrawRotatedTextW(font, x, y, rateX, rateY, centreX, centreY, angle, color, handle, edgeColor,
                          vertical, wide.data(), wide.length());
}

}  // namespace DiVod
