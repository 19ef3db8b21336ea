/*
 * Measures and draws strings by walking them glyph by glyph. Font_DrawTextCore turns the text into
 * character codes and selectors, and WalkString moves a pen over them, handing visible glyphs to
 * TextureGlyphs for the cache texture or to the FontSoft functions for memory images. Measuring is
 * the same walk with drawing off, so widths and drawn positions cannot drift apart. Narrow strings
 * are widened by FontWideText before they reach MeasureWide. The code buffers are static and
 * shared, so two walks must not overlap.
 */
#include "media/font/font_text.h"

#include <algorithm>
#include <cmath>

#include "media/base/base_functions.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/font/font_soft_draw.h"
#include "media/font/glyph_cache.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

// Strings of up to this many units use the static buffers; longer ones take a heap block in
// Font_DrawTextCore.
constexpr int kStaticCharacters = 1024;
uint32_t staticCodes[kStaticCharacters];
uint32_t staticSelectors[kStaticCharacters];

// The pair (first, second) of the glyph's run, or of the font's table for a character without
// glyph; 0 when none.
int KerningAmount(const FontHandleData* font, const FontGlyphSlot* slot, uint32_t first, uint32_t second) {
  const KerningPair* run = nullptr;
  uint32_t count = 0;
  // A glyph's own run is taken to hold only pairs that begin with its character, so just the
  // second code is compared further down.
  if (slot != nullptr) {
    run = slot->kerning;
    count = slot->kerningCount;
  } else {
    // Relies on pairs with the same first code lying next to each other. With first codes 65, 65,
    // 86, a search for 65 gives a run of 2 from index 0; a later separate group of 65 would not be
    // found.
    for (uint32_t i = 0; i < font->kerningPairCount; ++i) {
      if (font->kerningPairs[i].first != first) continue;
      run = &font->kerningPairs[i];
      while (i + count < font->kerningPairCount && font->kerningPairs[i + count].first == first) ++count;
      break;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (run[i].second == second) return run[i].amount;
  }
  return 0;
}

// Counts wchar_t units rather than characters, and needs a non-null text.
int UnitsToTerminator(const wchar_t* text) {
  int units = 0;
  while (text[units] != 0) ++units;
  return units;
}

// `resolved`: the font when a narrow wrapper already resolved the handle.
int MeasureWide(FontHandleData* resolved, double mainRate, const wchar_t* text, int length, int maxLength,
                int handle, int vertical) {
  Window_WaitIfInactive();
  FontHandleData* font = resolved != nullptr ? resolved : Font_ResolveHandle(handle);
  if (font == nullptr) return -1;
  if (text == nullptr) return 0;
  // Length 0 means "up to the terminator" here but an empty string in Font_DrawTextCore, so it has
  // to become a real count first. A maximum of 0 then measures nothing.
  int units = length == 0 ? UnitsToTerminator(text) : length;
  if (maxLength >= 0) units = std::min(units, maxLength);
  // Only the writing direction is scaled; the core picks rateY as the main rate for vertical text
  // and rateX otherwise.
  const double rateX = vertical ? 1.0 : mainRate;
  const double rateY = vertical ? mainRate : 1.0;
  return Font_DrawTextCore(0, 0, 0, 0.0f, 0.0f, 1, mainRate != 1.0, rateX, rateY, 0, 0.0f, 0.0f, 0.0, text,
                           units, 0, nullptr, nullptr, 0, font, 0, vertical, nullptr);
}

// An image glyph's graph placed like a cached glyph of its size.
void DrawImageGlyph(const FontSoftTarget& soft, const FontHandleData* font, const FontGlyphSlot* slot, int x,
                    int y, double pen, double lineOffset, int vertical, int crossStart) {
  // For an image glyph slotIndex holds a graph handle, not a place in the cache. If the graph is
  // gone nothing is drawn, yet WalkString still advances the pen.
  const GraphHandleData* graph = GraphHandle_GetRecord(slot->slotIndex, 0);
  if (graph == nullptr) return;
  if (vertical) {
    // FontSoft_DrawImage goes leftwards from the given column, so it gets the rightmost one, hence
    // the -1: with a height of 20 and the other offsets 0, row 0 lands on x + 19.
    FontSoft_DrawImage(soft, &graph->memImage,
                       x + crossStart - static_cast<int>(lineOffset) + font->height - slot->drawY - 1,
                       y + static_cast<int>(pen) + slot->drawX, 1);
  } else {
    FontSoft_DrawImage(soft, &graph->memImage, x + static_cast<int>(pen) + slot->drawX,
                       y + crossStart + static_cast<int>(lineOffset) + slot->drawY, 0);
  }
}

// The texture path: each glyph's cell rectangle, grown by the empty pixel around it, drawn from
// the cache graph (the edge half first for edge fonts) with the draw brightness as its colour.
class TextureGlyphs {
 public:
  TextureGlyphs(FontHandleData* font, int x, int y, float xF, float yF, int integer, int scale, double rateX,
                double rateY, int rotate, float centreX, float centreY, double angle, uint32_t color,
                uint32_t edgeColor, int vertical, int transparent)
      : font_(font),
        x_(x),
        y_(y),
        xF_(integer ? static_cast<float>(x) : xF),
        yF_(integer ? static_cast<float>(y) : yF),
        integer_(integer != 0),
        scale_(scale != 0),
        rotate_(rotate != 0),
        vertical_(vertical != 0),
        rateX_(scale || rotate ? rateX : 1.0),
        rateY_(scale || rotate ? rateY : 1.0),
        centreX_(centreX),
        centreY_(centreY),
        transparent_(transparent) {
    float sine = 0.0f, cosine = 1.0f;
    // Without rotation sine and cosine keep 0 and 1, and Screen does not use them.
    if (rotate_) Base_SinCosF(static_cast<float>(angle), &sine, &cosine);
    sine_ = sine;
    cosine_ = cosine;
    // The caller's brightness is read before the Lit calls, which multiply by it, and before any
    // SetColour, because the destructor puts this value back.
    DrawState_GetBrightness(&bright_[0], &bright_[1], &bright_[2]);
    current_[0] = bright_[0], current_[1] = bright_[1], current_[2] = bright_[2];
    Lit(color, text_);
    Lit(edgeColor, edge_);
    DrawState_GetBlendGraph(&blendGraph_, &blendBorder_[0], &blendBorder_[1]);
  }
  // Restores the caller's brightness, so the object must go out of scope once the string is drawn.
  ~TextureGlyphs() { SetColour(bright_); }
  TextureGlyphs(const TextureGlyphs&) = delete;
  TextureGlyphs& operator=(const TextureGlyphs&) = delete;

  void Draw(const FontGlyphSlot* slot, double pen, double lineOffset, int crossStart) {
    // Both conditions are needed: a font of an edge type with edge size 0 is drawn with its body
    // alone. The edge goes first so that the body covers it.
    const bool edge = FontType_HasEdge(static_cast<int>(font_->fontType)) && font_->edgeSize > 0;
    if (edge) DrawFrom(slot, pen, lineOffset, crossStart, 1);
    DrawFrom(slot, pen, lineOffset, crossStart, 0);
  }

  // An image glyph: its graph drawn whole in its own colours where the glyph's bitmap would lie.
  void DrawImage(const FontGlyphSlot* slot, double pen, double lineOffset, int crossStart) {
    // The previous glyph may have left the text or edge colour set, which would tint the picture;
    // it takes the caller's brightness instead.
    SetColour(bright_);
    // The caller's blend graph is switched off for the glyph's own draw and put back after it.
    if (blendGraph_ >= 0) DrawState_SetBlendGraph(-1, 0, 0, 0);
    const int graph = slot->slotIndex;
    if (!rotate_ && !vertical_ && !scale_ && integer_) {
      Draw2D_Graph(x_ + static_cast<int>(pen) + slot->drawX,
                   y_ + crossStart + static_cast<int>(lineOffset) + slot->drawY, graph, transparent_);
    } else if (!rotate_ && !vertical_) {
      double px = 0, py = 0;
      // Starts at (0, 0) rather than (-1, -1) as DrawFrom does, because the whole graph is drawn
      // and no empty border is added round it.
      Local(slot, pen, lineOffset, crossStart, 0, 0, &px, &py);
      float left = 0, top = 0;
      Screen(px, py, &left, &top);
      if (scale_) {
        Draw2D_GraphStretchedF(left, top, left + static_cast<float>(slot->width * rateX_),
                               top + static_cast<float>(slot->height * rateY_), graph, transparent_);
      } else {
        Draw2D_GraphF(left, top, graph, transparent_);
      }
    } else {
      // Corners top-left, top-right, bottom-right, bottom-left of the picture.
      const double us[4] = {0, 1.0 * slot->width, 1.0 * slot->width, 0};
      const double vs[4] = {0, 0, 1.0 * slot->height, 1.0 * slot->height};
      float corners[8];
      // Each corner goes through Local and Screen, so scaling, the vertical turn and the rotation
      // need no separate cases.
      for (int i = 0; i < 4; ++i) {
        double px = 0, py = 0;
        Local(slot, pen, lineOffset, crossStart, us[i], vs[i], &px, &py);
        Screen(px, py, &corners[i * 2], &corners[i * 2 + 1]);
      }
      Draw2D_GraphQuadF(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5], corners[6],
                        corners[7], graph, transparent_);
    }
    if (blendGraph_ >= 0) RestoreBlendGraph();
  }

 private:
  // 0xRRGGBB multiplied by the caller's brightness unless it is white.
  void Lit(uint32_t value, int* rgb) const {
    // For example, 0xFF8000 at brightness 128 on all channels becomes 128, 64, 0.
    rgb[0] = static_cast<int>(value >> 16 & 0xFF);
    rgb[1] = static_cast<int>(value >> 8 & 0xFF);
    rgb[2] = static_cast<int>(value & 0xFF);
    if (bright_[0] == 255 && bright_[1] == 255 && bright_[2] == 255) return;
    for (int i = 0; i < 3; ++i) rgb[i] = rgb[i] * bright_[i] / 255;
  }
  void SetColour(const int* rgb) {
    // Skips state changes between glyphs of one colour. This holds only while every brightness
    // change during the string goes through here, since current_ is not read back.
    if (rgb[0] == current_[0] && rgb[1] == current_[1] && rgb[2] == current_[2]) return;
    current_[0] = rgb[0], current_[1] = rgb[1], current_[2] = rgb[2];
    DrawState_SetBrightness(rgb[0], rgb[1], rgb[2]);
  }

  // A point (u, v) of the glyph's bitmap, in pixels from its top-left, as a position relative to
  // the text's start; vertical glyphs are turned 90 degrees clockwise.
  void Local(const FontGlyphSlot* slot, double pen, double lineOffset, int crossStart, double u, double v,
             double* px, double* py) const {
    // pen and lineOffset arrive already scaled, so only the glyph's own offsets are multiplied. In
    // vertical text x falls as v grows: height 20 and drawY 2 put v = 0 at 18 and v = 10 at 8.
    // These are edges rather than pixels, so the -1 of the memory path is absent.
    if (vertical_) {
      *px = crossStart * rateX_ - lineOffset + (font_->height - slot->drawY - v) * rateX_;
      *py = pen + (slot->drawX + u) * rateY_;
    } else {
      *px = pen + (slot->drawX + u) * rateX_;
      *py = crossStart * rateY_ + lineOffset + (slot->drawY + v) * rateY_;
    }
  }
  void Screen(double px, double py, float* sx, float* sy) const {
    // The centre is given in unscaled text units, and the text point under it lands on (x_, y_).
    // With sine 1 and cosine 0, a point 10 to the right of the centre lands 10 below it. Rotation
    // uses the integer position, not xF_ and yF_.
    if (rotate_) {
      const double dx = px - centreX_ * rateX_, dy = py - centreY_ * rateY_;
      *sx = static_cast<float>(x_ + dx * cosine_ - dy * sine_);
      *sy = static_cast<float>(y_ + dx * sine_ + dy * cosine_);
    } else {
      *sx = static_cast<float>(xF_ + px);
      *sy = static_cast<float>(yF_ + py);
    }
  }

  void DrawFrom(const FontGlyphSlot* slot, double pen, double lineOffset, int crossStart, int edgeHalf) {
    SetColour(edgeHalf ? edge_ : text_);
    const int cell = font_->maxWidth;
    // Cells are squares of maxWidth pixels with the glyph starting one pixel in: column 3 of
    // 32-pixel cells gives sourceX 97, with the empty pixel at 96.
    const int sourceX = slot->column * cell + 1, sourceY = slot->row * cell + 1;
    const int width = slot->width, height = slot->height;
    // A separate edge graph, where there is one, uses the same cell coordinates as the body graph.
    const int graph = edgeHalf && font_->cacheEdgeGraph >= 0 ? font_->cacheEdgeGraph : font_->cacheGraph;
    if (blendGraph_ >= 0) DrawState_SetBlendGraph(-1, 0, 0, 0);
    if (!rotate_ && !vertical_ && !scale_ && integer_) {
      // Whole pixels are copied one to one here, so the empty border is not needed and the exact
      // glyph rectangle is drawn.
      Draw2D_GraphRect(x_ + static_cast<int>(pen) + slot->drawX,
                       y_ + crossStart + static_cast<int>(lineOffset) + slot->drawY, sourceX, sourceY, width,
                       height, graph, transparent_, 0, 0);
    } else if (!rotate_ && !vertical_) {
      double px = 0, py = 0;
      // Starting at (-1, -1) takes in the empty pixel round the glyph, so filtering at fractional
      // positions can fade its outline instead of cutting it off.
      Local(slot, pen, lineOffset, crossStart, -1, -1, &px, &py);
      float left = 0, top = 0;
      Screen(px, py, &left, &top);
      if (scale_) {
        // Source and destination grow together: a glyph 10 wide at rate 1.5 reads 12 pixels and
        // covers 18, starting 1.5 further left.
        Draw2D_GraphRectStretchedF(left, top, left + static_cast<float>((width + 2) * rateX_),
                                   top + static_cast<float>((height + 2) * rateY_), sourceX - 1, sourceY - 1,
                                   width + 2, height + 2, graph, transparent_);
      } else {
        Draw2D_GraphRectF(left, top, sourceX - 1, sourceY - 1, width + 2, height + 2, graph, transparent_, 0,
                          0);
      }
    } else {
      // One quad: top-left, top-right, bottom-left, bottom-right of the grown rectangle.
      const double us[4] = {-1, width + 1.0, -1, width + 1.0};
      const double vs[4] = {-1, -1, height + 1.0, height + 1.0};
      // The quad reads from cacheGraph for both halves, with the edge half cacheWidth pixels to
      // the right. With a width of 512 and sourceX 97, u = -1 reads from pixel column 608.
      const int halfX = edgeHalf ? font_->cacheWidth : 0;
      // A back end with pixel centres on whole coordinates draws the quad at the corners given:
      // turned and vertical glyphs sit half a pixel up and left there, as the upright draws do.
      const float shift = !GraphicsCaps_SkipsHalfPixelOffset() ? -0.5f : 0.0f;
      float vertices[16];
      for (int i = 0; i < 4; ++i) {
        double px = 0, py = 0;
        Local(slot, pen, lineOffset, crossStart, us[i], vs[i], &px, &py);
        Screen(px, py, &vertices[i * 4], &vertices[i * 4 + 1]);
        // Each vertex is x, y, then the two texture coordinates. Only the position is shifted;
        // moving the texture coordinates as well would cancel the effect.
        vertices[i * 4] += shift;
        vertices[i * 4 + 1] += shift;
        vertices[i * 4 + 2] = static_cast<float>((halfX + sourceX + us[i]) * font_->textureWidthReciprocal);
        vertices[i * 4 + 3] = static_cast<float>((sourceY + vs[i]) * font_->textureHeightReciprocal);
      }
      const TexturedQuadBatch batch = {1, vertices, font_->cacheGraph, transparent_};
      if (vertical_ && integer_ && !rotate_) {
        DrawInsideOwnBox(vertices, [&] { Draw2D_TexturedQuads(&batch); });
      } else {
        Draw2D_TexturedQuads(&batch);
      }
    }
    if (blendGraph_ >= 0) RestoreBlendGraph();
  }
  // A vertical glyph at an integer position is drawn with the draw area narrowed to its quad's box
  // grown by one pixel (never beyond the caller's area), which is put back afterwards.
  template <class Draw>
  static void DrawInsideOwnBox(const float* vertices, Draw draw) {
    // Takes the extremes of all four corners, because the turn to vertical means the first vertex
    // is not the top-left on screen.
    float minX = vertices[0], maxX = vertices[0], minY = vertices[1], maxY = vertices[1];
    for (int i = 1; i < 4; ++i) {
      minX = std::min(minX, vertices[i * 4]), maxX = std::max(maxX, vertices[i * 4]);
      minY = std::min(minY, vertices[i * 4 + 1]), maxY = std::max(maxY, vertices[i * 4 + 1]);
    }
    const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
    // Both areas are copied before SetDrawArea changes the block they come from. Limiting uses
    // `area`, while `requestedArea` is what gets set again afterwards.
    const IntRect requested = target.requestedArea, area = target.area;
    // Corners at 10.5 and 30.5 give a box from 9 to 32, before it is limited to the caller's area.
    const int left = std::max(area.left, static_cast<int>(std::floor(minX)) - 1);
    const int top = std::max(area.top, static_cast<int>(std::floor(minY)) - 1);
    const int right = std::min(area.right, static_cast<int>(std::ceil(maxX)) + 1);
    const int bottom = std::min(area.bottom, static_cast<int>(std::ceil(maxY)) + 1);
    // Leaves before any state is touched, so there is nothing to put back.
    if (left >= right || top >= bottom) return;
    DrawState_SetDrawArea(left, top, right, bottom);
    draw();
    DrawState_SetDrawArea(requested.left, requested.top, requested.right, requested.bottom);
  }
  void RestoreBlendGraph() const {
    DrawState_SetBlendGraphBorder(blendGraph_, blendBorder_[0], blendBorder_[1]);
  }

  FontHandleData* font_;
  int x_, y_;
  // Equal to x_ and y_ for integer positions, so Screen can use them in both cases.
  float xF_, yF_;
  bool integer_, scale_, rotate_, vertical_;
  double rateX_, rateY_;
  float centreX_, centreY_;
  int transparent_;  // the transparency flag of every glyph draw
  double sine_ = 0, cosine_ = 1;
  // The caller's brightness, kept unchanged for Lit, image glyphs and the destructor.
  int bright_[3] = {255, 255, 255};
  // The brightness last set, by which SetColour recognises a repeated colour.
  int current_[3] = {255, 255, 255};
  int text_[3] = {}, edge_[3] = {};
  // A value below 0 means the caller had no blend graph, so none is switched off or restored.
  int blendGraph_ = -1;
  int blendBorder_[2] = {};
};

}  // namespace

// Logs a bad handle and returns null; the measuring functions turn that into -1.
FontHandleData* Font_ResolveHandle(int handle) {
  FontHandleData* font = Font_GetHandleData(handle);
  if (font == nullptr) Log_AddUtf16(u"フォントハンドル値が異常です\n");
  return font;
}

namespace {

// What one walk over a prepared string needs besides the string.
struct WalkSetup {
  FontHandleData* font;
  int draw, x, y, vertical;
  // mainRate scales the advances along the writing direction; lineHeight already includes the
  // cross rate.
  double mainRate, lineHeight;
  int crossStart;
  // The pointer is set even when the target behind it was not set up, so it may be used only when
  // `draw` is on and `glyphs` is null.
  FontSoftTarget* soft;   // the software target when drawing into memory
  TextureGlyphs* glyphs;  // the texture drawer when drawing from the cache texture
};

// Places (and draws) the characters; returns the extent along the writing direction and the line
// offset of the last line.
double WalkString(const WalkSetup& w, const uint32_t* codes, const uint32_t* selectors, int count,
                  double* lastLineOffset) {
  FontHandleData* font = w.font;
  const uint32_t ideographicSpace = Font_State().ideographicSpace;
  double pen = 0.0, lineOffset = 0.0, extent = 0.0;
  for (int i = 0; i < count; ++i) {
    const uint32_t code = codes[i];
    // A line feed draws nothing and adds no spacing. The extent keeps the longest line, because
    // only the pen returns to 0.
    if (code == 10) {
      lineOffset += w.lineHeight;
      pen = 0.0;
      continue;
    }
    // Runs when measuring as well, since the advance comes from the slot. A character without
    // glyph is not drawn and advances by the spacing and kerning alone.
    const FontGlyphSlot* slot = Font_FindGlyph(font, code, selectors[i], 1);
    // Spaces only advance, also where an image glyph stands for them.
    const bool inked =
        slot != nullptr && code != 32 && code != ideographicSpace && slot->width > 0 && slot->height > 0;
    if (inked && w.glyphs != nullptr) {
      if (slot->isImage)
        w.glyphs->DrawImage(slot, pen, lineOffset, w.crossStart);
      else
        w.glyphs->Draw(slot, pen, lineOffset, w.crossStart);
    } else if (inked && w.draw && slot->isImage) {
      DrawImageGlyph(*w.soft, font, slot, w.x, w.y, pen, lineOffset, w.vertical, w.crossStart);
    } else if (inked && w.draw) {
      if (w.vertical) {
        FontSoft_DrawGlyph(*w.soft, font, slot,
                           w.x + w.crossStart - static_cast<int>(lineOffset) + font->height - slot->drawY - 1,
                           w.y + static_cast<int>(pen) + slot->drawX, 1);
      } else {
        // Only the position handed over is truncated. The pen keeps its fraction, so rounding does
        // not build up along the line.
        FontSoft_DrawGlyph(*w.soft, font, slot, w.x + static_cast<int>(pen) + slot->drawX,
                           w.y + w.crossStart + static_cast<int>(lineOffset) + slot->drawY, 0);
      }
    }
    // The spacing follows every character, including the last, and so counts in the width: advance
    // 10 and spacing 2 at rate 1.5 move the pen by 18.
    pen += ((slot != nullptr ? slot->advance : 0) + font->spacing) * w.mainRate;
    if (font->kerningPairCount > 0 && i + 1 < count)
      pen += KerningAmount(font, slot, code, codes[i + 1]) * w.mainRate;
    // Taking the maximum after kerning means that a negative spacing or pair cannot shrink an
    // extent already reached.
    extent = std::max(extent, pen);
  }
  *lastLineOffset = lineOffset;
  return extent;
}

}  // namespace

int Font_DrawTextCore(int draw, int x, int y, float floatX, float floatY, int integerPosition, int scale,
                      double rateX, double rateY, int rotate, float centreX, float centreY, double angle,
                      const wchar_t* text, int length, uint32_t color, void* target, const int* clip,
                      int transparent, FontHandleData* font, uint32_t edgeColor, int vertical, int* outSize) {
  // Applies to measuring too: a texture font without a device gives -1, and outSize is then left
  // unwritten.
  if (font->useTexture && !Graphics_Hardware_IsDeviceCreated_PF()) return -1;
  // Cleared early, so that the later returns for errors and empty text leave a size of 0 by 0.
  if (outSize != nullptr) outSize[0] = outSize[1] = 0;
  // Set up only when drawing into memory: its tables are large and filled as cells need them.
  FontSoftTarget soft;
  // A given target image forces the memory path even for a texture font.
  const bool texture = draw && font->useTexture && target == nullptr;
  if (draw && !texture) {
    // The memory path can only place glyphs upright or turned for vertical text, so scaled and
    // rotated draws are refused.
    if (scale || rotate) return -1;
    MEMIMG* image = target != nullptr ? static_cast<MEMIMG*>(target) : g_GraphicsSystem.softTarget;
    if (image == nullptr || !MemImg_IsValid(image)) return -1;
    FontSoft_SetupTarget(&soft, image, clip, color, edgeColor, MemImgDrawStateGlobal.drawBright);
    // Set after the set-up, which does not touch this field; otherwise the default of 1 would
    // stay.
    soft.transparent = transparent;
  }
  // Vertical text swaps the roles: rateY stretches the advances and rateX the distance between
  // lines.
  const double mainRate = scale ? (vertical ? rateY : rateX) : 1.0;
  const double crossRate = scale ? (vertical ? rateX : rateY) : 1.0;
  // With height 24 and sizeAdjustExtra 4, a line takes 20 units unless a spacing was set, and
  // crossStart below is -2, which moves the glyphs back by half the extra.
  const int lineUnits = font->lineSpacingSet ? font->lineSpacing : font->height - font->sizeAdjustExtra;
  const double lineHeight = lineUnits * crossRate;
  const int crossStart = -(font->sizeAdjustExtra / 2);
  if (text == nullptr || length == 0 || text[0] == 0) return 0;
  if (length < 0) length = UnitsToTerminator(text);

  uint32_t* codes = staticCodes;
  uint32_t* selectors = staticSelectors;
  uint32_t* heap = nullptr;
  // One block serves both arrays at 8 bytes a unit: 2000 units take 16000 bytes, and the selectors
  // begin at index 2000.
  if (length > kStaticCharacters) {
    heap = static_cast<uint32_t*>(DV_ALLOC(static_cast<size_t>(length) * 8));
    if (heap == nullptr) return -1;
    codes = heap;
    selectors = heap + length;
  }
  int count = 0;
  // The buffers hold `length` entries each, so the count it reports must not exceed that. The walk
  // uses this count, not the length.
  Font_PrepareString(font, text, length, codes, selectors, &count);
  WalkSetup walk = {font, draw, x, y, vertical, mainRate, lineHeight, crossStart, &soft, nullptr};
  double extent = 0.0, lineOffset = 0.0;
  if (texture) {
    // Lives only in this block, so the caller's brightness is back before the function goes on.
    TextureGlyphs glyphs(font, x, y, floatX, floatY, integerPosition, scale, rateX, rateY, rotate, centreX,
                         centreY, angle, color, edgeColor, vertical, transparent);
    walk.glyphs = &glyphs;
    extent = WalkString(walk, codes, selectors, count, &lineOffset);
  } else {
    extent = WalkString(walk, codes, selectors, count, &lineOffset);
  }
  Mem_Free(heap);
  // Reported once after the walk, when all glyphs have been written, rather than for each glyph.
  if (draw && !texture) MemImg_NotePixelsWritten(soft.image, 0, 0);
  const double total = (font->height - font->sizeAdjustExtra) * crossRate + lineOffset;
  if (outSize != nullptr) {
    outSize[0] = static_cast<int>(vertical ? total : extent);
    outSize[1] = static_cast<int>(vertical ? extent : total);
  }
  // The fraction is cut off, so an extent of 15.9 is reported as 15.
  return static_cast<int>(extent);
}

int Font_GetTextWidthW(const wchar_t* text, int length, int maxLength, int font, int vertical) {
  return MeasureWide(nullptr, 1.0, text, length, maxLength, font, vertical);
}

// Despite its name scaleX goes along the writing direction, so for vertical text it scales the
// height.
int Font_GetScaledTextWidthW(double scaleX, const wchar_t* text, int length, int maxLength, int font,
                             int vertical) {
  return MeasureWide(nullptr, scaleX, text, length, maxLength, font, vertical);
}

// Gives up with false at the first unit from 0x80 on. What it has put in local_ by then does no
// harm, because length_ is set only on success and the constructor converts the text afresh.
bool FontWideText::WidenAscii(const char* text, int maxUnits) {
  // One place is held back for the terminator written at the end.
  const int room = static_cast<int>(sizeof(local_) / sizeof(local_[0])) - 1;
  const int limit = maxUnits >= 0 ? std::min(maxUnits, room) : room;
  int units = 0;
  for (; units < limit && text[units] != 0; ++units) {
    const uint8_t unit = static_cast<uint8_t>(text[units]);
    if (unit >= 0x80) return false;
    local_[units] = static_cast<wchar_t>(unit);
  }
  // Stopped by the room left rather than by the text's end or the caller's limit.
  if (units == room && units != maxUnits && text[units] != 0) return false;
  local_[units] = 0;
  length_ = units;
  return true;
}

FontWideText::FontWideText(const FontHandleData* font, const char* text, int maxUnits) {
  // A null text leaves the object empty without marking it failed, so measuring it gives 0.
  if (text == nullptr) return;
  const CharCode narrow = Font_GetCharCode(font);
  const CharCode wide = Base_GetWideCharCode();
  // Plain ASCII, most of a game's text, widens unit by unit: every narrow code of one-byte units
  // reads 0x01-0x7F as the same characters.
  if (wide == kCharCodeUtf16Le && CharCode_GetUnitSize(narrow) == 1 && WidenAscii(text, maxUnits)) return;
  int units = CharCode_StrLength(narrow, text);
  if (maxUnits >= 0) units = std::min(units, maxUnits);
  if (units == 0) return;
  // A code unit never becomes more than two wide units of at most four bytes: short strings go
  // straight into the local buffer without measuring them first.
  int bytes = sizeof(local_);
  // Computed in 64 bits so that a very long text cannot overflow. 100 units give (200 + 1) * 4 =
  // 804 bytes, the terminator included.
  if ((2 * static_cast<int64_t>(units) + 1) * 4 > bytes) {
    // The bound above is a worst case, so the exact size is measured before resorting to the heap;
    // many longer texts still fit the local buffer.
    bytes = CharCode_MeasureConvertedString(text, units, narrow, wide);
    if (bytes > static_cast<int>(sizeof(local_))) {
      bytes = bytes + 32;
      heap_ = static_cast<wchar_t*>(DV_ALLOC(static_cast<size_t>(bytes)));
      if (heap_ == nullptr) {
        // Tells a failed allocation apart from an empty text, since both leave the length at 0.
        failed_ = true;
        return;
      }
    } else {
      bytes = sizeof(local_);
    }
  }
  const int written = CharCode_ConvertString(text, units, narrow, data(), bytes, wide);
  // The byte count includes the terminator: three UTF-16 units report 8 bytes, and 8 / 2 - 1 = 3.
  // A failed conversion ends as length 0.
  length_ = std::max(0, written / 2 - 1);
}

FontWideText::~FontWideText() { Mem_Free(heap_); }

int Font_GetTextWidth(const char* text, int length, int handle, int vertical) {
  FontHandleData* font = Font_ResolveHandle(handle);
  if (font == nullptr) return -1;
  // `length` is passed as a cap, so a negative one reads up to the terminator and 0 gives an empty
  // text, unlike in Font_GetTextWidthW.
  FontWideText wide(font, text, length);
  if (wide.failed()) return -1;
  // Must return here: MeasureWide would take length 0 as a request to measure up to the
  // terminator.
  if (wide.length() == 0) return 0;
  // Handing over the resolved font spares a second lookup and a second log entry for the same
  // handle.
  return MeasureWide(font, 1.0, wide.data(), wide.length(), wide.length(), handle, vertical);
}

int Font_GetTextWidthDefault(const char* text, int length, int vertical) {
  return Font_GetTextWidth(text, length, -2, vertical);
}

}  // namespace DiVod
