/*
 * Lays out and draws text that carries inline control runs, using one walk for both measuring and
 * drawing. DrawLaidOutText resets the stored layout when the source string changes, rebuilds the
 * colour table when it is marked dirty, then makes a TextWalk that goes through the bytes from the
 * start and handles each glyph, newline or run in turn. Formatting begins afresh on every walk,
 * while typing progress, pauses, key waits and line metrics stay in the TextRenderer between
 * walks. A measuring walk records line metrics and a drawing walk reads the stored line widths to
 * align, so text should be measured before it is drawn. Library functions are reached through a
 * replaceable call table.
 */
#include "engine/presentation/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/base/base_functions.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/image/color_value.h"

namespace {

// The system database type of the text colours (fields 0, 1, 2: red, green, blue).
constexpr int32_t kColourType = 12;
// The ruby text's colour index.
constexpr int32_t kRubyColour = 13;
// Basic bytes the layout reads: the character spacing and the line gaps of messages and of
// choice lists (signed).
constexpr int32_t kBasicByteCharacterSpacing = 10;
constexpr int32_t kBasicByteMessageLineGap = 11;
constexpr int32_t kBasicByteChoiceLineGap = 12;
// The game's own antialias setting of the font cache.
constexpr int32_t kGameAntialias = 2;
// Frames given to the pause that run code 14 starts.
constexpr int32_t kPauseFrames = 16;
// Typed count set when everything is to show at once; the typing check in Run then passes for
// every position up to a million units.
constexpr int32_t kShowAllTyped = 1000000;
// Offset of the platform id in the stored OS version record.
constexpr size_t kPlatformIdOffset = 16;

// --- Library calls ---

int32_t TextWidth(const char* text, int32_t length, int32_t font) {
  // This wrapper and the ones below fix the library's remaining arguments at 0, so that their
  // signatures fit the call table.
  return DiVod::Font_GetTextWidth(text, length, font, 0);
}
int32_t DrawText(int32_t x, int32_t y, const char* text, uint32_t colour, int32_t font, uint32_t edge) {
  return DiVod::Font_DrawText(x, y, text, colour, font, edge, 0);
}
int32_t DrawScaledText(float x, float y, double rateX, double rateY, const char* text, uint32_t colour,
                       int32_t font, uint32_t edge) {
  return DiVod::Font_DrawScaledTextF(x, y, rateX, rateY, text, colour, font, edge, 0);
}
int32_t DrawRotatedText(int32_t x, int32_t y, double rateX, double rateY, double angle, uint32_t colour,
                        int32_t font, uint32_t edge, const char* text) {
  return DiVod::Font_DrawRotatedText(x, y, rateX, rateY, 0, 0, angle, colour, font, edge, 0, text);
}
int32_t GraphRotatedPivot(int32_t x, int32_t y, int32_t pivotX, int32_t pivotY, double rateX, double rateY,
                          double angle, int32_t graph, int32_t transparent) {
  return DiVod::Draw2D_GraphRotatedPivot(x, y, pivotX, pivotY, rateX, rateY, angle, graph, transparent, 0, 0);
}

// Fills each null entry with the library function, which is why users of Calls() never test a
// pointer before calling it.
TextRendererCalls WithDefaults(TextRendererCalls c) {
  if (c.textWidth == nullptr) c.textWidth = TextWidth;
  if (c.isTextureCached == nullptr) c.isTextureCached = DiVod::Font_IsTextureCached;
  if (c.usesHardware == nullptr) c.usesHardware = DiVod::GraphicsCaps_UsesHardware;
  if (c.isValidFont == nullptr) c.isValidFont = DiVod::Font_IsValidHandle;
  if (c.drawText == nullptr) c.drawText = DrawText;
  if (c.drawScaledText == nullptr) c.drawScaledText = DrawScaledText;
  if (c.drawRotatedText == nullptr) c.drawRotatedText = DrawRotatedText;
  if (c.graphStretched == nullptr) c.graphStretched = DiVod::Draw2D_GraphStretched;
  if (c.graphRotatedPivot == nullptr) c.graphRotatedPivot = GraphRotatedPivot;
  if (c.graphSize == nullptr) c.graphSize = DiVod::GraphHandle_GetSize;
  if (c.setSampleFilter == nullptr) c.setSampleFilter = DiVod::DrawState_SetSampleFilter;
  return c;
}

TextRendererCalls& Calls() {
  // Built on first use, so the table is complete even when nobody has called SetTextRendererCalls.
  static TextRendererCalls calls = WithDefaults({});
  return calls;
}

// --- Game settings ---

int32_t DataVersion() {
  const std::vector<int16_t>& numbers = GameBasicDataRecord.basicNumbers;
  // A record too short to hold the version reads as 0, which takes the oldest branch in every
  // version comparison here.
  return numbers.size() > static_cast<size_t>(kBasicNumberDataVersion) ? numbers[kBasicNumberDataVersion] : 0;
}

// Never below 1, because the result is used as a divisor.
int32_t PixelScale() { return ScreenScale > 1 ? ScreenScale : 1; }

// The Windows 9x family (platform id below 2) renders some sizes one pixel off.
bool IsWindows9x() {
  int32_t platformId = 0;
  // Copied out byte by byte because the record is raw storage; a cast pointer would need the right
  // alignment and type.
  std::memcpy(&platformId, GameRuntimeState.osVersion.data() + kPlatformIdOffset, sizeof(platformId));
  return platformId < 2;
}

// The stored byte is unsigned, so the cast turns 255 into -1 and lets a gap or spacing be
// negative.
int32_t SignedBasicByte(int32_t index) { return static_cast<int8_t>(GameBasicDataRecord.ByteOrZero(index)); }

// Reduces the setting to exactly 100 or 200, the two cases the layout code tells apart; any other
// value counts as 100.
int32_t TextScalePercent() { return GameFontHandleCache.textScalePercent == 200 ? 200 : 100; }

// --- Run arguments ---

// Digits of base 64 stored as value + 14, highest first; missing digits read as 0.
int32_t ReadDigits(const std::string& text, size_t at, size_t end, int32_t digits) {
  // Bytes 15 and 16 are the digits 1 and 2, so two digits give 1 * 64 + 2 = 66. Asking for three
  // digits when only those two are present still shifts once more and gives 66 * 64 = 4224, so the
  // digit count must match how the run was written.
  int32_t value = 0;
  for (int32_t i = 0; i < digits; ++i) {
    const size_t p = at + static_cast<size_t>(i);
    const int32_t digit = p < end ? static_cast<uint8_t>(text[p]) - 14 : 0;
    value = value * 64 + digit;
  }
  return value;
}

uint8_t ArgumentByte(const std::string& text, size_t at, size_t end) {
  // The fallback 14 is the stored form of digit 0, matching how ReadDigits treats missing digits.
  return at < end ? static_cast<uint8_t>(text[at]) : 14;
}

int32_t CharBytesAt(const std::string& text, size_t at) {
  // With no code page set, the text is taken as UTF-8 (65001).
  const int32_t codePage = GameFontHandleCache.textCodePage != 0 ? GameFontHandleCache.textCodePage : 65001;
  const int32_t count = DiVod::GetCharByteCount(codePage, text.c_str() + at);
  const int32_t left = static_cast<int32_t>(text.size() - at);
  // At least 1, so a caller that steps by the result always moves forward, and at most the bytes
  // left, so a character cut off at the end is not read past the string. The caller must pass an
  // offset inside the text.
  return std::clamp(count, 1, std::max(left, 1));
}

void ShowDrawFailure(const TextRenderer& renderer, const char* character) {
  // Shown in English in every language, past the message catalogue.
  ShowErrorBox("Can't Draw Message.", renderer.source, character);
}

// --- The walk ---

class TextWalk {
 public:
  // The angle is in radians, as it goes straight to cos and sin. The zooms already include the 200
  // percent text scale that DrawLaidOutText multiplies in.
  TextWalk(TextRenderer& renderer, bool draw, double angle, double zoomX, double zoomY)
      : r_(renderer), draw_(draw), angle_(angle), zoomX_(zoomX), zoomY_(zoomY) {}

  // Call once per object: Run resets the renderer's formatting, but the walk's own fields, such as
  // spacing and alignment, get their start values only from their initialisers.
  void Run();

 private:
  // kStop ends the whole walk. Ruby returns it when typing has not yet reached the next base
  // character.
  enum class Step { kGoOn, kStop };

  Step RunCode(size_t runStart);
  void Glyph(const char* character, int32_t bytes);
  void EndLine();
  Step Ruby();
  void Picture(int32_t code, size_t argumentsAt, size_t argumentsEnd);
  bool ResolvePicture(int32_t code, size_t argumentsAt, size_t argumentsEnd, int32_t& graph, int32_t& width,
                      int32_t& height);
  void DrawPicture(int32_t graph, int32_t w, int32_t h);

  int32_t Font();
  // The width of a character in the current font, measured once per font and character.
  int32_t Width(const char* character, int32_t bytes, int32_t font);
  int32_t Advance(int32_t width, int32_t bytes) const;
  int32_t AlignmentOffset() const;
  bool Visible(double x, double y, int32_t width, int32_t height) const;
  // Draws the character with its shadow at pen point (x, y) (screen pixels, before zoom and
  // alignment): false when a draw failed.
  void DrawCharacter(const char* character, int32_t x, int32_t y, uint32_t colour);
  int32_t DrawCharacterOnce(const char* character, int32_t x, int32_t y, int32_t shift, uint32_t colour,
                            uint32_t edge);
  // The colour of a table index, looked up again only when the index changes: the table stays as
  // it is through a walk.
  struct KeptColour {
    // The empty mark cannot be -1, because -1 is a real index: edge and shadow colours start each
    // walk with it.
    int32_t index = INT32_MIN;
    uint32_t value = 0;
  };
  uint32_t Colour(KeptColour& kept, int32_t index) {
    if (kept.index != index) kept = {index, r_.ColourAt(index)};
    return kept.value;
  }
  void RecordWhenMeasuring() {
    // Only the measuring walk records metrics. A drawing walk may stop early while text is still
    // being typed and would otherwise store widths of half-shown lines.
    if (!draw_) r_.RecordLineMetrics(lineHeight_);
  }
  // Stored positions are offset by 5000 so that they can be negative: 5020 means 20 and 4980 means
  // -20. At 200 percent the 20 becomes 10, because the doubled zoom brings it back to 20 on
  // screen.
  int32_t ScaledPosition(int32_t value) const { return (value - 5000) * 100 / textScale_; }

  TextRenderer& r_;
  const bool draw_;
  const double angle_, zoomX_, zoomY_;
  // Version and scales are read once, so one walk cannot mix two settings.
  const int32_t version_ = DataVersion();
  const int32_t scale_ = PixelScale();
  const int32_t textScale_ = TextScalePercent();

  // The tallest item met so far on the line, in font size units; it becomes pixels only after
  // multiplying by scaleUnits / 2.
  int32_t lineHeight_ = 0;
  // Counts whatever makes a line non-empty, not just glyphs: pictures, ruby, speed runs and,
  // before version 203, position runs. EndLine only asks whether it is above 0.
  int32_t glyphsOnLine_ = 0;
  int32_t letterSpacing_ = 0;
  int32_t characterSpacing_ = SignedBasicByte(kBasicByteCharacterSpacing);
  bool spacingOverridden_ = false;
  int32_t lineSpacing_ = 0;
  bool instant_ = false;
  // 0, 1 or 2, set by codes 19, 20 and 21: left, centred or right, used as a factor of half the
  // free width.
  int32_t alignment_ = 0;
  int32_t shadowOffset_ = GameSystemState.textShadow;
  int32_t imagePercent_ = 100;
  int32_t lineStartX_ = 0;
  int32_t antialias_ = kGameAntialias;
  // Placeholder until Run computes the real value.
  int32_t verticalFactor_ = 2;

  KeptColour textColour_, edgeColour_, shadowColour_;

  // The font of the last request and what it was asked for.
  int32_t font_ = -1;
  int32_t fontKey_[4] = {-1, -1, -1, -1};

  // Widths measured with widthsFont_, by character bytes and length, one entry a hash slot. Any
  // font request empties them: the font cache may have handed the handle to another font.
  struct MeasuredWidth {
    // A real key holds the byte count (1 to 4) from bit 32 up, so it can never be 0.
    uint64_t key;  // 0: empty
    int32_t width;
  };
  // Tied to the shift by 56 in Width, which leaves 8 bits and so slots 0 to 255; change both
  // together.
  static constexpr size_t kWidthSlots = 256;
  MeasuredWidth widths_[kWidthSlots];  // emptied before the first use
  bool widthsKnown_ = false;
  int32_t widthsFont_ = -1;
};

int32_t TextWalk::Font() {
  // scaleUnits counts half pixels per unit: font size 20 with scaleUnits 4 gives 20 * 4 / 2 = 40
  // pixels.
  const int32_t pixelSize = r_.fontSize * r_.scaleUnits / 2;
  const int32_t key[4] = {r_.faceSlot, pixelSize, r_.edgeWidth, antialias_};
  // A handle of -1 is never reused, so after a failed request the next call asks the cache again.
  if (std::equal(std::begin(key), std::end(key), std::begin(fontKey_)) && font_ != -1) return font_;
  std::copy(std::begin(key), std::end(key), std::begin(fontKey_));
  // Widths belong to the old handle's font, and the cache may give the same handle number to
  // another font, so comparing handles alone would not be enough.
  widthsKnown_ = false;
  font_ = GameFontHandleCache.GetFontHandle(r_.faceSlot, pixelSize, GameSystemState.variables[kSysFontWeight],
                                            r_.edgeWidth, antialias_);
  return font_;
}

int32_t TextWalk::Width(const char* character, int32_t bytes, int32_t font) {
  // The key has room for four character bytes; other lengths are measured directly each time.
  // Negative results count as width 0 here and below.
  if (bytes < 1 || bytes > 4) return std::max(Calls().textWidth(character, bytes, font), 0);
  uint64_t key = static_cast<uint64_t>(bytes) << 32;
  for (int32_t i = 0; i < bytes; ++i) key |= static_cast<uint64_t>(static_cast<uint8_t>(character[i])) << (8 * i);
  if (!widthsKnown_ || font != widthsFont_) {
    for (MeasuredWidth& entry : widths_) entry.key = 0;
    widthsKnown_ = true;
    widthsFont_ = font;
  }
  // Multiplying spreads the key's bits and the top 8 pick the slot. Two characters that share a
  // slot simply overwrite each other and are measured again, so a collision costs time but never
  // gives a wrong width.
  MeasuredWidth& entry = widths_[(key * 0x9E3779B97F4A7C15ull) >> 56];
  if (entry.key != key) {
    entry.key = key;
    entry.width = std::max(Calls().textWidth(character, bytes, font), 0);
  }
  return entry.width;
}

int32_t TextWalk::Advance(int32_t width, int32_t bytes) const {
  // Characters of two or more bytes get twice the character spacing of single-byte ones. Both
  // spacings are subtracted, so positive values tighten the text. With width 20, scaleUnits 2,
  // letterSpacing_ 4 and characterSpacing_ 2, a single-byte character advances 20 - 4 - 1 = 15 and
  // a longer one 20 - 4 - 2 = 14.
  const int32_t units = std::min(bytes, 2);
  return width - (r_.scaleUnits * letterSpacing_) / 2 - (r_.scaleUnits * units * characterSpacing_) / 4;
}

int32_t TextWalk::AlignmentOffset() const {
  const size_t line = static_cast<size_t>(r_.lineIndex);
  // A line without a stored width counts as 0 wide and is shifted by the full free space. With a
  // widest line of 200 and a line of 120 at zoom 1, centring gives 80 * 1 * 0.5 = 40 and right
  // alignment gives 80.
  const int32_t lineWidth = line < r_.lineRawWidths.size() ? r_.lineRawWidths[line] : 0;
  return static_cast<int32_t>(zoomX_ * (r_.widestRawLine - lineWidth) * alignment_ * 0.5);
}

bool TextWalk::Visible(double x, double y, int32_t width, int32_t height) const {
  // The bounds below hold only for upright text, so rotated text is always drawn.
  if (angle_ != 0) return true;
  const int32_t s = scale_;
  const int32_t t = TileSize;
  // Allows the zoomed item plus two tiles beyond the left and top edges: with scale 1, tile size
  // 32 and width 20 at zoom 1, x must be greater than -84.
  const double left = -s * (2 * t + static_cast<int32_t>(zoomX_ * width));
  const double top = -s * (2 * t + static_cast<int32_t>(zoomY_ * height));
  return left < x && x < s * (ScreenWidth / s) && top < y && y < s * (ScreenHeight / s);
}

int32_t TextWalk::DrawCharacterOnce(const char* character, int32_t x, int32_t y, int32_t shift,
                                    uint32_t colour, uint32_t edge) {
  const TextRendererCalls& calls = Calls();
  const int32_t font = Font();
  const int32_t a = AlignmentOffset();
  // Exact comparison is enough, because unzoomed callers pass 1 and the text scale only multiplies
  // by 1 or 2. At 200 percent an unzoomed caller therefore arrives here with zoom 2 and takes the
  // scaled path.
  if (angle_ == 0 && zoomX_ == 1 && zoomY_ == 1) {
    const float left = r_.originX + static_cast<float>(a + x + shift);
    const float top = r_.originY + static_cast<float>(y + shift);
    return calls.drawText(static_cast<int32_t>(left), static_cast<int32_t>(top), character, colour, font,
                          edge);
  }
  if (angle_ == 0) {
    return calls.drawScaledText(static_cast<float>(r_.originX + a + zoomX_ * x + shift),
                                static_cast<float>(r_.originY + zoomY_ * y + shift), zoomX_, zoomY_,
                                character, colour, font, edge);
  }
  // Turns the pen point about the text's origin: with y pointing down and a quarter turn, pen
  // point (10, 0) lands at (0, 10), below the origin. The shift is added after zoom and rotation,
  // so the shadow keeps the same pixel offset and direction at any angle.
  const double px = zoomX_ * x + a;
  const double py = zoomY_ * y;
  const double c = std::cos(angle_);
  const double s = std::sin(angle_);
  return calls.drawRotatedText(static_cast<int32_t>(r_.originX + px * c - py * s + shift),
                               static_cast<int32_t>(r_.originY + px * s + py * c + shift), zoomX_, zoomY_,
                               angle_, colour, font, edge, character);
}

void TextWalk::DrawCharacter(const char* character, int32_t x, int32_t y, uint32_t colour) {
  // The shadow goes first so that the character covers it. It uses its own colour for the edge
  // too, giving one solid silhouette. A failed draw is reported and the walk goes on.
  if (shadowOffset_ != 0) {
    const uint32_t shadow = Colour(shadowColour_, r_.shadowColourIndex);
    if (DrawCharacterOnce(character, x, y, shadowOffset_, shadow, shadow) == -1)
      ShowDrawFailure(r_, character);
  }
  if (DrawCharacterOnce(character, x, y, 0, colour, Colour(edgeColour_, r_.edgeColourIndex)) == -1)
    ShowDrawFailure(r_, character);
}

void TextWalk::Glyph(const char* character, int32_t bytes) {
  lineHeight_ = std::max(lineHeight_, r_.fontSize);
  ++glyphsOnLine_;
  const int32_t font = Font();
  if (draw_) {
    const double x = r_.originX + AlignmentOffset() + static_cast<int32_t>(zoomX_ * r_.penX);
    const double y = r_.originY + static_cast<int32_t>(zoomY_ * (lineHeight_ + r_.penY - r_.fontSize));
    // An off-screen character is only left undrawn; the pen still advances below, so the rest of
    // the line keeps its place.
    if (Visible(x, y, r_.fontSize, r_.fontSize)) {
      const TextRendererCalls& calls = Calls();
      // Glyphs live in textures only on a hardware device: a game whose device fell back to the
      // software renderer keeps them in memory images like one in soft mode.
      const bool softMode = GameIni.SoftModeFlag != 0 || calls.usesHardware() == 0;
      if (!softMode && (calls.isTextureCached(font) != 1 || calls.isValidFont(font) != 1)) {
        ShowErrorBox(
            FormatText(GetMessageText(L"次の文字がキャッシュできませんでした。サイズを小さくしてください "
                                      L"=>　文字「%s」 フォントサイズ %d"),
                       character, r_.fontSize),
            "", "");
        return;
      }
      // Lowers a small character so that its bottom meets that of the tallest item so far: line
      // height 40, font size 20 and factor 2 give 20 pixels. Characters already drawn do not move
      // when a taller one follows.
      const int32_t drop = ((lineHeight_ - r_.fontSize) * verticalFactor_) / 2;
      DrawCharacter(character, r_.penX, r_.penY + drop, Colour(textColour_, r_.colourIndex));
    }
  }
  const int32_t width = Width(character, bytes, font);
  // With an edge in use, a space is made 2 pixels wider.
  const int32_t extra = r_.edgeWidth != 0 && std::strcmp(character, " ") == 0 ? 2 : 0;
  r_.penX += Advance(width + extra, bytes);
  if (!draw_) {
    r_.RecordLineMetrics(lineHeight_);
    // In a choice list the heights hold one entry per choice, so the vector is cut back or
    // extended to the choice count, and a negative count gives an empty one.
    if (r_.listMode)
      r_.lineHeights.resize(static_cast<size_t>(std::max(GameEventRuntimeState.choiceCount, 0)));
  }
}

void TextWalk::EndLine() {
  r_.penX = lineStartX_;
  // Before version 203 a line with nothing counted on it does not move the pen down; from 203 on
  // every newline does.
  if (version_ >= 203 || glyphsOnLine_ > 0) {
    int32_t height = lineHeight_;
    // The height can be 0 here after code 4 or code 30; an empty message line then still takes the
    // height of the current font.
    if (!r_.listMode && height == 0 && version_ > 202) height = r_.fontSize;
    r_.penY += height * r_.scaleUnits / 2;
  }
  const size_t line = static_cast<size_t>(r_.lineIndex);
  // The gap is added only after lines with a stored height, so in a drawing walk it depends on
  // what the measuring walk left in lineHeights.
  if (line < r_.lineHeights.size() && r_.lineHeights[line] != 0) {
    // Gaps are given for 32-pixel tiles and shrink with smaller ones.
    const int32_t g = std::min(SignedBasicByte(kBasicByteTileSize), 32);
    if (!spacingOverridden_) {
      const int32_t gap = SignedBasicByte(r_.listMode ? kBasicByteChoiceLineGap : kBasicByteMessageLineGap);
      // Tile size 16, gap 4 and scaleUnits 2 give 16 * 4 / 32 = 2, then 2 * 2 / 2 = 2 pixels; with
      // 32-pixel tiles the same gap stays 4.
      r_.penY += (g * gap / 32 * r_.scaleUnits) / 2;
    } else {
      r_.penY += (r_.scaleUnits * lineSpacing_ / 2 * g) / 32;
    }
  }
  ++r_.lineIndex;
  lineHeight_ = r_.listMode ? 0 : r_.fontSize;
  glyphsOnLine_ = 0;
  const size_t next = static_cast<size_t>(r_.lineIndex);
  if (r_.lineHeights.size() < next + 1) r_.lineHeights.resize(next + 1, 0);
  // Gives the new line a height before anything is on it, so that an empty message line also gets
  // its line gap.
  if (!draw_ && !r_.listMode) r_.lineHeights[next] = r_.fontSize * r_.scaleUnits / 2;
}

// Handles "base,ruby]" following the run: draws the base at the pen, then the ruby text above it
// in the ruby font size. From version 230 the base appears as it is typed and the ruby only once
// the whole base is out; earlier versions show both at once. Only the base moves the pen.
TextWalk::Step TextWalk::Ruby() {
  lineHeight_ = std::max(lineHeight_, r_.fontSize);
  RecordWhenMeasuring();
  const int32_t savedSize = r_.fontSize;
  const int32_t savedColour = r_.colourIndex;
  const int32_t x0 = r_.penX;
  if (version_ >= 230) r_.skippedBytes += 3;
  const std::string& text = r_.text;
  const size_t end = text.size();

  // The base, up to a plain comma.
  while (static_cast<size_t>(r_.position) < end && text[static_cast<size_t>(r_.position)] != ',') {
    const size_t at = static_cast<size_t>(r_.position);
    const int32_t bytes = CharBytesAt(text, at);
    // Stopping here needs no clean-up: font size and colour are still unchanged, and the next walk
    // starts again from the beginning of the text.
    if (draw_ && version_ >= 230 && at + static_cast<size_t>(bytes) >= r_.skippedBytes + r_.typed)
      return Step::kStop;
    const std::string character = text.substr(at, static_cast<size_t>(bytes));
    r_.position += bytes;
    const int32_t font = Font();
    if (draw_)
      DrawCharacter(character.c_str(), r_.penX, r_.penY + lineHeight_ - r_.fontSize,
                    Colour(textColour_, r_.colourIndex));
    const int32_t advance = Advance(Width(character.c_str(), bytes, font), bytes);
    // Unlike in Glyph, spacing cannot pull the pen backwards inside a ruby base.
    if (advance > 0) r_.penX += advance;
  }
  // Without a comma the rest of the text was the base, and the ruby below comes out empty.
  if (static_cast<size_t>(r_.position) < end) ++r_.position;  // the comma

  // The ruby text, up to "]", over the base.
  const size_t rubyStart = static_cast<size_t>(r_.position);
  // A missing "]" makes the ruby run to the end of the text.
  const size_t close = std::min(text.find(']', rubyStart), end);
  const std::string ruby = text.substr(rubyStart, close - rubyStart);
  r_.position = static_cast<int32_t>(close < end ? close + 1 : end);
  if (version_ >= 230) r_.skippedBytes += static_cast<int32_t>(ruby.size()) + (close < end ? 1 : 0);

  const int32_t rubySize = GameSystemState.rubyFontSize;
  // Font() reads the size from the renderer, so it is switched for the ruby and must be put back
  // before returning.
  r_.fontSize = rubySize;
  const int32_t font = Font();
  if (draw_ && !ruby.empty()) {
    const int32_t rubyWidth =
        std::max(Calls().textWidth(ruby.c_str(), static_cast<int32_t>(ruby.size()), font), 0);
    const int32_t baseWidth = r_.penX - x0;
    // Stacks the ruby directly on the base: pen y 0, line height 30, scaleUnits 2, ruby size 8 and
    // base size 20 give 30 - 8 - 20 = 2.
    const int32_t top = r_.penY + lineHeight_ - r_.scaleUnits * rubySize / 2 - savedSize;
    const uint32_t colour = r_.ColourAt(kRubyColour);
    // A ruby no wider than its base is spread out, each character centred in an equal cell. With a
    // base of 60 and three characters 10 wide, the cells are 20 wide and the second character
    // starts at x0 + 20 + 5.
    if (baseWidth >= rubyWidth) {
      std::vector<std::string> characters;
      for (size_t at = 0; at < ruby.size();) {
        const size_t bytes = static_cast<size_t>(CharBytesAt(ruby, at));
        characters.push_back(ruby.substr(at, bytes));
        at += bytes;
      }
      const int32_t count = static_cast<int32_t>(characters.size());
      for (int32_t k = 0; k < count; ++k) {
        const std::string& character = characters[static_cast<size_t>(k)];
        const int32_t w =
            std::max(Calls().textWidth(character.c_str(), static_cast<int32_t>(character.size()), font), 0);
        const int32_t x = x0 + static_cast<int32_t>(static_cast<double>(k) / count * baseWidth) +
                          (baseWidth / count - w) / 2;
        DrawCharacter(character.c_str(), x, top, colour);
      }
    } else {
      // A wider ruby is drawn as one string centred over the base and sticks out on both sides: a
      // base from 100 to 120 with a ruby 40 wide starts at 110 - 20 = 90.
      DrawCharacter(ruby.c_str(), (x0 + r_.penX) / 2 - rubyWidth / 2, top, colour);
    }
  }
  r_.fontSize = savedSize;
  r_.colourIndex = savedColour;
  ++glyphsOnLine_;
  RecordWhenMeasuring();
  return Step::kGoOn;
}

// Codes 22 and 31 name an icon by number, the others a picture file. Returns false when there is
// no usable graph, and the caller then leaves the line as it was.
bool TextWalk::ResolvePicture(int32_t code, size_t argumentsAt, size_t argumentsEnd, int32_t& graph,
                              int32_t& width, int32_t& height) {
  const FontHandleCache& icons = GameFontHandleCache;
  if (code == 22 || code == 31) {
    const int32_t n = ReadDigits(r_.text, argumentsAt, argumentsEnd, 3);
    // A negative number becomes a huge size_t in the second comparison, so that test rejects it as
    // well.
    if (n >= FontHandleCache::kIconSlots || static_cast<size_t>(n) >= icons.iconGraphs.size()) return false;
    graph = icons.iconGraphs[static_cast<size_t>(n)];
    width = icons.iconWidths[static_cast<size_t>(n)];
    height = icons.iconHeights[static_cast<size_t>(n)];
    return graph >= 1;
  }
  // The file name follows the run up to "]"; its escaped backslashes become plain separators.
  const std::string name = RevertTextCodes(r_.text.substr(argumentsAt, argumentsEnd - argumentsAt));
  if (!GameGraphicCache.LoadGraphic(1, 1, 0, name)) return false;
  const std::vector<int32_t>* graphs = GameGraphicCache.FindGraphList(name);
  if (graphs == nullptr || graphs->empty() || graphs->front() < 1) return false;
  graph = graphs->front();
  // Cleared first so that the size is 0 if the call writes nothing.
  width = height = 0;
  Calls().graphSize(graph, &width, &height);
  return true;
}

void TextWalk::Picture(int32_t code, size_t argumentsAt, size_t argumentsEnd) {
  const size_t line = static_cast<size_t>(r_.lineIndex);
  if (r_.lineRawWidths.size() < line + 1) r_.lineRawWidths.resize(line + 1, 0);
  int32_t graph = 0, width = 0, height = 0;
  if (!ResolvePicture(code, argumentsAt, argumentsEnd, graph, width, height)) return;
  const bool unsmoothed = code == 31 || code == 34;
  // Set only after the picture has been resolved, since the early return above would not restore
  // the filter. The restore further down keeps 0 when the renderer itself asks for point sampling.
  if (draw_ && unsmoothed) Calls().setSampleFilter(0);
  int32_t w = width * imagePercent_ / 100;
  const int32_t h = height * imagePercent_ / 100;
  lineHeight_ = std::max(lineHeight_, h);
  if (draw_) DrawPicture(graph, w, h);
  // Keeps the advance equal to the picture's own width, as the zoom doubles it later: at scale 1 a
  // width of 24 becomes 48 and scaleUnits 1 halves it to 24 again; at scale 2 the factor is 1 and
  // scaleUnits is 2.
  if (textScale_ == 200) w = (2 / scale_) * w;
  ++glyphsOnLine_;
  r_.penX += r_.scaleUnits * w / 2 - r_.scaleUnits * letterSpacing_ / 2;
  if (draw_ && unsmoothed) Calls().setSampleFilter(r_.pointSampling == 1 ? 0 : DrawingSampleFilter);
  RecordWhenMeasuring();
}

void TextWalk::DrawPicture(int32_t graph, int32_t w, int32_t h) {
  const int32_t u = r_.scaleUnits;
  const int32_t f = verticalFactor_;
  const int32_t s = scale_;
  const int32_t a = AlignmentOffset();
  if (angle_ == 0) {
    const double x = r_.originX + static_cast<int32_t>(zoomX_ * r_.penX);
    const double y = r_.originY + static_cast<int32_t>(zoomY_ * (lineHeight_ + r_.penY - h));
    if (!Visible(x, y, w, h)) return;
  }
  // The top of the picture in pen space; at 200 percent it stands on the line by the vertical factor.
  const int32_t top = textScale_ == 100 ? r_.imageYOffset + r_.penY + lineHeight_ - h
                                        : ((lineHeight_ - 2 * h / f) * f) / 2 + r_.penY;
  if (angle_ != 0) {
    // The top left corner is turned about the text's origin as in DrawCharacterOnce, and the pivot
    // (0, 0) then turns the picture about that corner.
    const double px = zoomX_ * r_.penX + a;
    const double py = zoomY_ * top;
    const double c = std::cos(angle_);
    const double sn = std::sin(angle_);
    Calls().graphRotatedPivot(static_cast<int32_t>(r_.originX + px * c - py * sn),
                              static_cast<int32_t>(r_.originY + px * sn + py * c), 0, 0,
                              s * zoomX_ * imagePercent_ / 100, s * zoomY_ * imagePercent_ / 100, angle_,
                              graph, 1);
    return;
  }
  const int32_t left = static_cast<int32_t>(r_.originX + a + static_cast<int32_t>(zoomX_ * r_.penX));
  const int32_t topPixel = static_cast<int32_t>(r_.originY + static_cast<int32_t>(zoomY_ * top));
  int32_t right = 0, bottom = 0;
  if (textScale_ == 100) {
    right = static_cast<int32_t>(r_.originX + a + static_cast<int32_t>(zoomX_ * (u * w / 2 + r_.penX)));
    // Together with top this makes the picture u * h / 2 high: with u = 4 and h = 24 it reaches
    // from 24 above the line's bottom to 24 below it, 48 in all.
    bottom = static_cast<int32_t>(r_.originY +
                                  zoomY_ * ((u - 2) * h / 2 + r_.imageYOffset + r_.penY + lineHeight_));
  } else {
    // From version 203 on f equals s at 200 percent, so the width here is w and the doubled zoom
    // alone enlarges it.
    right = static_cast<int32_t>(r_.originX + a + zoomX_ * (w * f / s + r_.penX));
    bottom = static_cast<int32_t>(r_.originY + zoomY_ * (lineHeight_ * f / 2 + r_.penY));
  }
  Calls().graphStretched(left, topPixel, right, bottom, graph, 1);
}

// A run is a start byte, a length byte, a code byte and then arguments. The length counts itself
// and the code: a run at 10 with length 5 has its code at 12, arguments at 13 to 15 and following
// text at 16. Header bytes, and usually arguments, go into skippedBytes so that they take no
// typing time.
TextWalk::Step TextWalk::RunCode(size_t runStart) {
  std::string& text = r_.text;
  const size_t end = text.size();
  // A run cut off by the end of the text reads as length 0 and code 0, which matches no case and
  // changes nothing.
  const size_t length = runStart + 1 < end ? static_cast<uint8_t>(text[runStart + 1]) : 0;
  const int32_t code = length >= 2 && runStart + 2 < end ? static_cast<uint8_t>(text[runStart + 2]) : 0;
  r_.position = static_cast<int32_t>(std::min(runStart + 3, end));
  r_.skippedBytes += 3;
  // The arguments, never past the text's end.
  const size_t argumentsAt = static_cast<size_t>(r_.position);
  // The length counts as at least 2, so even a too small value moves the walk past the three
  // header bytes.
  const size_t argumentsEnd = std::min(runStart + 1 + std::max<size_t>(length, 2), end);
  r_.position = static_cast<int32_t>(argumentsEnd);
  const int32_t argumentBytes = static_cast<int32_t>(argumentsEnd - argumentsAt);
  // Decoded in each width up front; the cases below pick the form that their code uses.
  const int32_t two = ReadDigits(text, argumentsAt, argumentsEnd, 2);
  const int32_t three = ReadDigits(text, argumentsAt, argumentsEnd, 3);
  const uint8_t byte = ArgumentByte(text, argumentsAt, argumentsEnd);
  bool countArguments = true;

  switch (code) {
    case 1:
      // Counted here because this case returns before the shared count at the end.
      r_.skippedBytes += argumentBytes;
      Glyph("\\", 1);
      return Step::kGoOn;
    case 2:
      // An index past the table falls back to the last colour, or to -1 when the table is empty.
      r_.colourIndex = std::min(three, static_cast<int32_t>(r_.colours.size()) - 1);
      break;
    case 3:
      r_.fontSize = NormalizeFontSize(two);
      lineHeight_ = std::max(lineHeight_, r_.fontSize);
      break;
    case 4:
      lineHeight_ = two;
      // Can also lower the height, but the next glyph raises it to at least the font size again.
      break;
    case 5:
      r_.edgeWidth = 1;
      break;
    case 6:
      r_.edgeWidth = 0;
      break;
    case 7:
      letterSpacing_ = byte - 120;
      break;
    case 9:
      return Ruby();
    case 11:
      instant_ = false;
      break;
    case 12:
      if (draw_) {
        // 0 and 65535 both stand for the system's message speed.
        const int32_t speed = three == 0 || three == 65535 ? GameSystemState.messageSpeed : three;
        r_.speed = std::max(speed, 1);
      }
      ++glyphsOnLine_;
      break;
    case 14:
      // Each drawing walk meets this run again, so a pause starts only if it lies beyond the last
      // one. For a run ending at 20, pausePosition becomes 21: Run stops at position 20 while
      // frames remain, and later walks no longer restart the pause.
      if (draw_ && r_.pausePosition < r_.position) {
        r_.pausePosition = r_.position + 1;
        r_.pauseFrames = kPauseFrames;
      }
      break;
    case 15:
      // As with pauses, the stored position makes a key wait trigger once; after keyWaitPending is
      // cleared, later walks pass this run.
      if (draw_ && !r_.listMode && r_.keyWaitPosition < r_.position) {
        r_.keyWaitPosition = r_.position;
        r_.keyWaitPending = true;
      }
      break;
    case 16:
      if (draw_) r_.endWithoutKey = true;
      break;
    case 17:
      r_.faceSlot = std::clamp(byte - 14, 0, 3);
      break;
    case 18:
      spacingOverridden_ = true;
      // Stored with an offset of 1000, so 1010 means 10 and 990 means -10.
      lineSpacing_ = two - 1000;
      break;
    case 19:
    case 20:
    case 21:
      alignment_ = code - 19;
      break;
    case 22:
    case 31:
      // An icon's argument bytes are not skipped, so the text after it waits for that many typed
      // units.
      countArguments = false;
      Picture(code, argumentsAt, argumentsEnd);
      break;
    case 23:
    case 34: {
      // The file name and its "]" follow the run and count as typed units.
      const size_t close = std::min(text.find(']', argumentsEnd), end);
      r_.position = static_cast<int32_t>(close < end ? close + 1 : end);
      Picture(code, argumentsEnd, close);
      break;
    }
    case 24:
      r_.penX += ScaledPosition(two);
      break;
    case 25:
      r_.penY += ScaledPosition(two);
      break;
    case 26:
      antialias_ = 1;
      break;
    case 27:
      antialias_ = 0;
      break;
    case 29:
      r_.penX = ScaledPosition(two);
      break;
    case 30:
      r_.penY = ScaledPosition(two);
      // From version 220 on the line's height starts again at the new position, so taller items
      // above do not push down what follows.
      if (version_ >= 220) lineHeight_ = 0;
      break;
    case 32:
      instant_ = true;
      break;
    case 33:
      // An argument of 0 gives -1, the index each walk starts with; code 36 works the same way.
      r_.edgeColourIndex = three - 1;
      break;
    case 35:
      r_.edgeWidth = std::min(two, 9);
      break;
    case 36:
      r_.shadowColourIndex = three - 1;
      break;
    case 37:
      imagePercent_ = three;
      break;
    case 38:
      lineStartX_ = ScaledPosition(two);
      break;
    case 39:
      // A change relative to the current size, offset by 5000: at size 20, the value 5004 gives 24
      // before normalizing.
      r_.fontSize = NormalizeFontSize(r_.fontSize + two - 5000);
      lineHeight_ = std::max(lineHeight_, r_.fontSize);
      break;
    case 40:
      // Turns the shadow on even if the system setting is 0, then with an offset of 1.
      shadowOffset_ = std::max(GameSystemState.textShadow, 1);
      break;
    case 41:
      shadowOffset_ = 0;
      break;
    default:
      break;
  }
  if (countArguments) r_.skippedBytes += argumentBytes;
  if (code == 24 || code == 25 || code == 29 || code == 30) {
    RecordWhenMeasuring();
    // Before version 203 a position run makes the line count as non-empty, so EndLine moves the
    // pen down for it.
    if (version_ < 203) ++glyphsOnLine_;
  }
  return Step::kGoOn;
}

void TextWalk::Run() {
  // Everything the runs can change is reset, because each walk applies them again from the first
  // byte. typed, pauses and key waits are left alone, as they carry progress from one walk to the
  // next.
  r_.position = 0;
  r_.colourIndex = 0;
  r_.faceSlot = 0;
  r_.edgeWidth = 0;
  r_.penX = 0;
  r_.penY = 0;
  r_.lineIndex = 0;
  r_.skippedBytes = 0;
  r_.fontSize = NormalizeFontSize(GameSystemState.baseFontSize);
  r_.edgeColourIndex = -1;
  r_.shadowColourIndex = -1;
  r_.scaleUnits = textScale_ == 200 ? scale_ : 2 * scale_;
  // From version 203 on the factor equals scaleUnits, so vertical offsets grow with the pixel
  // scale; older versions keep 2, or 1 at 200 percent.
  verticalFactor_ = version_ <= 202 ? 2 : 2 * scale_;
  if (textScale_ == 200) verticalFactor_ /= 2;
  Font();

  const std::string& text = r_.text;
  const size_t end = text.size();
  char character[8] = {};
  while (static_cast<size_t>(r_.position) < end) {
    if (r_.pauseFrames >= 1 && r_.position >= r_.pausePosition - 1) return;
    const size_t at = static_cast<size_t>(r_.position);
    const int32_t bytes = CharBytesAt(text, at);
    r_.position += bytes;
    // A character takes at most two typed units: for one of three bytes, one byte is counted as
    // skipped.
    if (bytes > 2) r_.skippedBytes += bytes - 2;
    if (draw_) {
      if (instant_) {
        // Instant text raises the typed count instead of passing the check, so that typing goes on
        // from there once code 11 ends it.
        r_.typed = std::max(r_.typed, static_cast<double>(r_.position - r_.skippedBytes));
      } else if (r_.skippedBytes + std::floor(r_.typed) < r_.position) {
        return;
      }
    }
    if (r_.keyWaitPending && r_.position > r_.keyWaitPosition) return;

    const char lead = text[at];
    if (lead == kRunStart) {
      if (RunCode(at) == Step::kStop) return;
      continue;
    }
    if (lead == '\n') {
      EndLine();
      continue;
    }
    if (lead == '\r') continue;
    // Leaves room for the terminating zero, since the draw and compare calls take a C string.
    const size_t copied = std::min(static_cast<size_t>(bytes), sizeof(character) - 1);
    std::memcpy(character, text.data() + at, copied);
    character[copied] = '\0';
    Glyph(character, static_cast<int32_t>(copied));
  }
}

void ResetLayout(TextRenderer& r) {
  r.laidOutSource = r.source;
  r.text = r.source;
  r.lineWidths.clear();
  r.lineTops.clear();
  r.lineHeights.clear();
  r.widestLine = 0;
  r.widestRawLine = 0;
  r.typed = r.showAll ? kShowAllTyped : 0;
  r.pausePosition = 0;
  r.pauseFrames = 0;
  r.keyWaitPosition = 0;
  r.skippedBytes = 0;
  r.keyWaitPending = false;
  r.endWithoutKey = false;
  // The first typing step must not pass the first speed run, which sets the speed when reached.
  const size_t speedRun = r.text.find(std::string("\x01\x06\x0C", 3));
  if (speedRun != std::string::npos) {
    // For a speed run at byte 4 and FrameStep 1 the limit is 5 * 30 = 150. FrameStep is raised to
    // at least 1 to keep the division valid, and the speed itself never drops below 1.
    const double limit = static_cast<double>(speedRun + 1) * 30 / std::max(FrameStep, 1);
    r.speed = std::max(std::min(r.speed, limit), 1.0);
  }
}

void BuildColours(TextRenderer& r) {
  r.coloursDirty = false;
  for (size_t list = 0; list < 4; ++list) {
    std::vector<int32_t>& handles = GameFontHandleCache.fontLists[list];
    // Grows short lists only; longer ones keep their size.
    if (handles.size() < 80) handles.resize(80, 0);
  }
  r.colours.clear();
  // Without the colour type the table stays empty. Otherwise the row number is the colour index,
  // so rows must be added in order.
  const int32_t rows =
      SystemDatabase.HasType(kColourType) ? SystemDatabase.GetDatabaseDataCount(kColourType) : 0;
  for (int32_t row = 0; row < rows; ++row) {
    int32_t rgb[3];
    for (int32_t field = 0; field < 3; ++field)
      rgb[field] = std::max(SystemDatabase.ReadDatabaseInt(kColourType, row, field), 0);
    r.colours.push_back(DiVod::Color_PackScreen(rgb[0], rgb[1], rgb[2]));
  }
}

}  // namespace

void DrawLaidOutText(TextRenderer& renderer, bool draw, double angle, double zoomX, double zoomY) {
  if (renderer.source.empty()) return;
  // An empty text forces a new layout too, even when the source string is the same as before.
  if (renderer.source != renderer.laidOutSource || renderer.text.empty()) ResetLayout(renderer);
  // Data before version 230 ignores rotation, which also keeps the off-screen test in Visible
  // active.
  if (DataVersion() < 230) angle = 0;
  const int32_t textScale = TextScalePercent() / 100;
  zoomX *= textScale;
  zoomY *= textScale;
  if (renderer.coloursDirty) BuildColours(renderer);
  TextWalk(renderer, draw, angle, zoomX, zoomY).Run();
}

int32_t MeasureTextRenderer(TextRenderer& renderer, int32_t& outWidth, int32_t& outHeight) {
  // Lays out at angle 0 and zoom 1, and records the metrics that a later drawing walk uses for
  // alignment.
  DrawLaidOutText(renderer, false, 0, 1.0, 1.0);
  outWidth = 0;
  for (int32_t width : renderer.lineWidths) outWidth = std::max(outWidth, width);
  outHeight = 0;
  // The two vectors may differ in length; a missing height or top counts as 0. The result is the
  // lowest bottom edge: a line with top 24 and height 20 gives 44.
  const size_t lines = std::max(renderer.lineHeights.size(), renderer.lineTops.size());
  for (size_t i = 0; i < lines; ++i) {
    const int32_t height = i < renderer.lineHeights.size() ? renderer.lineHeights[i] : 0;
    const int32_t top = i < renderer.lineTops.size() ? renderer.lineTops[i] : 0;
    outHeight = std::max(outHeight, height + top);
  }
  return static_cast<int32_t>(renderer.lineWidths.size());
}

// Limits a requested size to what the data version and pixel scale allow. Each 9x swap is applied
// once and not chained: at double scale 9 becomes 8 and stays 8.
int32_t NormalizeFontSize(int32_t size) {
  // The sizes the 9x family renders one pixel off, and the sizes used instead.
  struct SizeSwap {
    int32_t from, to;
  };
  static constexpr SizeSwap kSingleScale9x[] = {{8, 7},   {10, 9},  {11, 9}, {13, 12},
                                                {18, 17}, {22, 21}, {26, 25}};
  static constexpr SizeSwap kDoubleScale9x[] = {{4, 3}, {5, 6}, {9, 8}, {11, 10}, {13, 12}};
  const auto swap9x = [](int32_t value, const auto& swaps) {
    for (const SizeSwap& swap : swaps)
      if (value == swap.from) return swap.to;
    return value;
  };
  const int32_t version = DataVersion();
  const int32_t scale = PixelScale();
  const bool old9x = IsWindows9x();
  if (scale <= 1) {
    // Data before version 220 cannot go below 7 at single scale; newer data may go down to 4.
    size = version < 220 ? std::clamp(size, 7, 128) : std::max(size, 4);
    if (old9x) size = swap9x(size, kSingleScale9x);
    return std::min(size, 128);
  }
  if (version < 220) size = std::min(size, 80);
  size = std::max(size, 2);
  if (old9x) size = swap9x(size, kDoubleScale9x);
  // The limit shrinks with the scale so that the pixel size stays within 128: at scale 2 the
  // largest size is 64, even for older data whose first limit is 80.
  return std::min(size, 128 / scale);
}

// Null members select the library functions, so an empty table restores them all. The returned
// table lets the caller put the former calls back later.
TextRendererCalls SetTextRendererCalls(const TextRendererCalls& calls) {
  const TextRendererCalls previous = Calls();
  Calls() = WithDefaults(calls);
  return previous;
}
