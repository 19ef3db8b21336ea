/*
 * Lays out and paints a text field one character at a time. The entry points choose the draw area,
 * then DrawInArea turns font size and position into a base Layout, settles the scroll start, and
 * paints cursor, text and, for the active handle, the composition and its candidate list. Passes
 * work on copies of a Layout, so measuring and drawing wrap at the same places. Measuring and
 * painting go through the replaceable function table in drawer, while colours, blinking and IME
 * data come from the shared g_TextInput. Scrolling must come first, because it changes the
 * scrollStart the later passes read.
 */
#include <cstring>
#include <cwchar>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_target.h"
#include "media/system/key_input.h"
#include "media/system/system_time.h"
#include "media/system/text_input.h"

// Drawing of a key-input handle: its text with line wrapping and scrolling, the cursor, the
// selection, and for the active handle the IME composition with its clauses and candidates.
namespace DiVod {

namespace {

constexpr int kLineFeed = 10;
constexpr int kCandidatePageSize = 5;
constexpr int kCursorWidth = 2;
// Imm32 attribute values of the clause being converted.
constexpr int kAttributeTargetConverted = 1;
constexpr int kAttributeTargetNotConverted = 3;

int DefaultGetFontSize(int font) { return Font_GetHandleSize(font); }
int DefaultGetTextWidth(const wchar_t* text, int length, int font, int scaled, double scaleX, double) {
  // Width depends on the horizontal scale only, so the vertical one is accepted but left unnamed.
  return scaled != 0 ? Font_GetScaledTextWidthW(scaleX, text, length, -1, font, 0)
                     : Font_GetTextWidthW(text, length, -1, font, 0);
}
int DefaultDrawText(int x, int y, const wchar_t* text, int length, uint32_t color, int font,
                    uint32_t edgeColor, int scaled, double scaleX, double scaleY) {
  return scaled != 0 ? Font_DrawScaledTextW(x, y, scaleX, scaleY, text, length, color, font, edgeColor, 0)
                     : Font_DrawTextW(x, y, text, length, color, font, edgeColor, 0);
}
int DefaultGetDrawArea(int* left, int* top, int* right, int* bottom) {
  int area[4];
  // The graphics call fills one array in the order left, top, right, bottom; this adapts it to the
  // four pointers the table expects.
  const int result = DrawState_GetDrawArea(area);
  *left = area[0];
  *top = area[1];
  *right = area[2];
  *bottom = area[3];
  return result;
}

// The entries follow the member order of KeyInputDrawer. Functions whose signatures already match
// are entered directly, the others through the adapters above.
const KeyInputDrawer kDefaultDrawer = {
    Font_GetDefaultHandle, DefaultGetFontSize,    DefaultGetTextWidth, DefaultDrawText, Draw2D_Box,
    DefaultGetDrawArea,    DrawState_SetDrawArea,
};
// Shared by every handle; KeyInput_SetDrawer keeps each member non-null, so callers use them
// unchecked.
KeyInputDrawer drawer = kDefaultDrawer;

bool IsHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// A high surrogate with a unit after it counts as one character of 2 units, so a pair is never
// split between lines or draw calls. A high surrogate at the very end counts as 1, which keeps the
// step inside the text.
int UnitsAt(const wchar_t* text, int length, int position) {
  return position + 1 < length && IsHigh(text[position]) ? 2 : 1;
}

// Where characters go: left to right from the start x, wrapping at the right edge and at new
// lines back to the start x.
struct Layout {
  // Wrapped lines return here, which is the x the field was drawn at and not the left edge of the
  // draw area.
  int startX;
  int right;
  int lineHeight;
  int font;
  int scaled;
  double scaleX;
  double scaleY;
  // The pen: where the next character would go before any wrapping. Place and NewLine move it, so
  // copy the Layout first if the starting point is still needed.
  int x;
  int y;

  // Width of length units from start; an empty range is 0 without asking the font.
  int Width(const wchar_t* text, int start, int length) const {
    if (length <= 0) return 0;
    // A negative width from the font is taken as 0, so the pen never moves backwards.
    const int width = drawer.getTextWidth(text + start, length, font, scaled, scaleX, scaleY);
    return width < 0 ? 0 : width;
  }
  void NewLine() {
    x = startX;
    y += lineHeight;
  }
  // Places the character at position; its drawn place and width (0 for a new line).
  void Place(const wchar_t* text, int position, int units, int* drawX, int* drawY, int* width) {
    if (units == 1 && text[position] == kLineFeed) {
      *drawX = x;
      *drawY = y;
      *width = 0;
      NewLine();
      return;
    }
    const int characterWidth = Width(text, position, units);
    // The second condition lets a character wider than the whole line stay at the line start
    // instead of adding an empty line before it.
    if (x + characterWidth > right && x > startX) NewLine();
    *drawX = x;
    *drawY = y;
    *width = characterWidth;
    x += characterWidth;
  }
  // Moves the pen without drawing. Afterwards x and y are the spot just behind the last character,
  // which may be right at the edge since wrapping happens only when another character is placed.
  void Walk(const wchar_t* text, int length, int from, int to) {
    int drawX, drawY, width;
    for (int position = from; position < to;) {
      const int units = UnitsAt(text, length, position);
      Place(text, position, units, &drawX, &drawY, &width);
      position += units;
    }
  }
};

// A placed character of the composition. Here position is the index of its first unit, so with
// surrogate pairs it can differ from the index of the box.
struct CharBox {
  int x;
  int y;
  int width;
  int position;
};

bool CursorShown(const TextInputState& state) {
  if (state.cursorVisible == 0) return false;
  // Without blinking the cursor is steady; testing the interval here also keeps the division below
  // from dividing by zero.
  if (state.cursorBlinkOn == 0 || state.cursorBlinkInterval <= 0) return true;
  // Even intervals show, odd ones hide. With an interval of 500, 1200 ms after the start gives 2
  // and shows, 700 ms gives 1 and hides.
  return ((System_GetMilliseconds() - state.cursorBlinkStart) / state.cursorBlinkInterval) % 2 == 0;
}

void DrawCursorBox(const Layout& layout, int x, int y, int size, uint32_t color) {
  const int right = x + kCursorWidth;
  drawer.drawBox(x, y, right < layout.right ? right : layout.right, y + size, color, 1);
  // A cursor behind a full line continues on the next one. With the right edge at 640 and x at
  // 639, one pixel column is drawn here and the other at startX one line lower.
  if (right > layout.right) {
    drawer.drawBox(layout.startX, y + layout.lineHeight, layout.startX + right - layout.right,
                   y + layout.lineHeight + size, color, 1);
  }
}

// Raises or lowers scrollStart so that the cursor shows.
void Scroll(KeyInputData& data, const Layout& base, int bottom) {
  if (data.scrollStart < 0 || data.scrollStart > data.length) data.scrollStart = 0;
  Layout whole = base;
  // The whole text is laid out first: if even its last line fits, scrolling is dropped, so
  // deleting text brings the beginning back into view.
  whole.Walk(data.text, data.length, 0, data.length);
  if (whole.y + base.lineHeight <= bottom) {
    data.scrollStart = 0;
    return;
  }
  if (data.cursor < data.scrollStart) {
    data.scrollStart = data.cursor;
    return;
  }
  // Drops one character at a time from the top until the cursor's line fits. It also stops once
  // the cursor is on the first line, since further scrolling could not raise it, so an area lower
  // than one line does not loop forever.
  for (;;) {
    Layout toCursor = base;
    toCursor.Walk(data.text, data.length, data.scrollStart, data.cursor);
    if (toCursor.y == base.y || toCursor.y + base.lineHeight <= bottom || data.scrollStart >= data.cursor)
      return;
    data.scrollStart += UnitsAt(data.text, data.length, data.scrollStart);
  }
}

// Writes "number" (and a separator) into out.
int AppendNumber(wchar_t* out, int value) {
  wchar_t digits[12];
  int count = 0;
  // Negating as unsigned keeps the lowest int valid, whose magnitude does not fit in an int.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    // Digits come out last first, so 47 is stored as 7, 4 and copied back in reverse. Ten digits
    // are the maximum for 32 bits, and the sign goes straight to out.
    digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int written = 0;
  if (value < 0) out[written++] = L'-';
  while (count > 0) out[written++] = digits[--count];
  return written;
}

// The page of candidates shown: five, fewer when the draw area is too low for them.
struct CandidatePage {
  int size;
  int start;
  int lineCount;  // the candidates on the page and the "selection/count" line
};

CandidatePage ChoosePage(const CandidateListHead& list, int areaHeight, int fontSize) {
  CandidatePage page;
  page.size = kCandidatePageSize;
  // Room is needed for the candidates, the count line and two thirds of a line. With font size 20
  // five candidates need 133; a height of 100 gives (100 - 13) / 20 - 1 = 3.
  if (areaHeight < (page.size + 1) * fontSize + 2 * fontSize / 3) {
    page.size = (areaHeight - 2 * fontSize / 3) / fontSize - 1;
    if (page.size < 1) page.size = 1;
  }
  const int count = static_cast<int>(list.count);
  const int selection = static_cast<int>(list.selection);
  // Pages start at multiples of the page size. With size 3, selection 7 and 8 candidates the page
  // starts at 6, ends at 8 and has 3 lines, including the count.
  page.start = selection - selection % page.size;
  const int end = page.start + page.size < count ? page.start + page.size : count;
  page.lineCount = (end > page.start ? end - page.start : 0) + 1;
  return page;
}

// "n:candidate" for the lines of the page, "selection/count" for the last; the length.
int FormatCandidateLine(wchar_t* text, int units, int line, const CandidatePage& page,
                        const CandidateListHead& list) {
  int length;
  if (line + 1 < page.lineCount) {
    // Numbering restarts at 1 on each page. A null candidate leaves just the number and colon, and
    // a long one is cut so that the terminator still fits.
    length = AppendNumber(text, line + 1);
    text[length++] = L':';
    const wchar_t* candidate = Ime_GetCandidate(page.start + line);
    for (int i = 0; candidate != nullptr && candidate[i] != 0 && length < units - 1; ++i) {
      text[length++] = candidate[i];
    }
  } else {
    // The selection is stored from 0 and shown from 1, so selection 7 of 8 reads "8/8".
    length = AppendNumber(text, static_cast<int>(list.selection) + 1);
    text[length++] = L'/';
    length += AppendNumber(text + length, static_cast<int>(list.count));
  }
  text[length] = 0;
  return length;
}

// Works in two passes, because the box is painted before its lines yet needs the widest line's
// width. If the buffer cannot be allocated, nothing is drawn and no page is reported.
void DrawCandidates(const Layout& composition, int left, int top, int right, int bottom, int size) {
  const TextInputState& state = g_TextInput;
  const CandidatePage page = ChoosePage(*state.candidateList, bottom - top, size);
  const int selection = static_cast<int>(state.candidateList->selection);
  const int lineCount = page.lineCount;
  const int lineUnits = 512;
  wchar_t* lines =
      static_cast<wchar_t*>(DV_ALLOC(static_cast<size_t>(lineCount) * lineUnits * sizeof(wchar_t)));
  if (lines == nullptr) return;
  // ChoosePage never gives more than kCandidatePageSize candidates plus the count line, so these
  // arrays must grow along with that constant.
  int widths[kCandidatePageSize + 1] = {};
  int lengths[kCandidatePageSize + 1] = {};
  int widest = 0;
  for (int line = 0; line < lineCount; ++line) {
    wchar_t* text = lines + line * lineUnits;
    lengths[line] = FormatCandidateLine(text, lineUnits, line, page, *state.candidateList);
    widths[line] = composition.Width(text, 0, lengths[line]);
    if (widths[line] > widest) widest = widths[line];
  }
  const int margin = size / 2;
  const int boxWidth = widest + 2 * margin;
  const int boxHeight = lineCount * size + 2 * margin;
  int boxX = composition.startX;
  int boxY = composition.y + composition.lineHeight;
  // A list that would pass the bottom moves up, even over the composition. Horizontally the left
  // edge is checked last, so a box wider than the area starts at the left and is cut on the right.
  if (boxY + boxHeight > bottom) boxY = bottom - boxHeight;
  if (boxX + boxWidth > right) boxX = right - boxWidth;
  if (boxX < left) boxX = left;
  drawer.drawBox(boxX, boxY, boxX + boxWidth, boxY + boxHeight, state.colors[20], 1);
  drawer.drawBox(boxX, boxY, boxX + boxWidth, boxY + boxHeight, state.colors[19], 0);
  for (int line = 0; line < lineCount; ++line) {
    const wchar_t* text = lines + line * lineUnits;
    const int lineY = boxY + margin + line * size;
    const bool last = line + 1 == lineCount;
    const bool selected = !last && page.start + line == selection;
    if (selected && state.candidateHighlightUsed != 0) {
      // Inset by one pixel on both sides so that the highlight does not paint over the frame.
      drawer.drawBox(boxX + 1, lineY, boxX + boxWidth - 1, lineY + size, state.colors[18], 1);
    }
    // Candidates are aligned left and the count line right, both inside the margin.
    const int lineX = last ? boxX + boxWidth - margin - widths[line] : boxX + margin;
    drawer.drawText(lineX, lineY, text, lengths[line], state.colors[selected ? 16 : 14], composition.font,
                    state.colors[selected ? 17 : 15], composition.scaled, composition.scaleX,
                    composition.scaleY);
  }
  DV_FREE(lines);
  // The page size varies with the height of the draw area, so it is passed on together with the
  // start each time the list is drawn.
  Ime_NotifyCandidatePage_PF(page.size, page.start);
}

bool IsConverting(const TextInputState& state, int position) {
  // A position without an attribute counts as not converting.
  if (position < 0 || position >= state.attributeCount) return false;
  return state.attributes[position] == kAttributeTargetConverted ||
         state.attributes[position] == kAttributeTargetNotConverted;
}

void DrawClauseUnderlines(const TextInputState& state, const CharBox* boxes, int boxCount, int length,
                          int size) {
  int thickness = size / 20;
  if (thickness < 1) thickness = 1;
  // The entries are boundaries, so n of them describe n - 1 clauses; the end is clamped to the
  // composition's length.
  for (int clause = 0; clause + 1 < state.clauseCount; ++clause) {
    const int from = state.clauses[clause];
    const int to = state.clauses[clause + 1] < length ? state.clauses[clause + 1] : length;
    int clauseWidth = 0;
    for (int i = 0; i < boxCount; ++i) {
      if (boxes[i].position >= from && boxes[i].position < to) clauseWidth += boxes[i].width;
    }
    // The line is shortened by its thickness at both ends, which leaves a gap between neighbouring
    // clauses. At size 40 the thickness is 2, and a clause up to 8 wide gets no underline.
    if (clauseWidth <= 4 * thickness) continue;
    const int height = IsConverting(state, from) ? 2 * thickness : thickness;
    // One underline per line the clause covers.
    for (int i = 0; i < boxCount;) {
      if (boxes[i].position < from || boxes[i].position >= to) {
        ++i;
        continue;
      }
      // Extends the run while the next character is in the clause and on the same line; this
      // relies on boxes being in text order.
      int last = i;
      while (last + 1 < boxCount && boxes[last + 1].position < to && boxes[last + 1].y == boxes[i].y) ++last;
      drawer.drawBox(boxes[i].x + thickness, boxes[i].y + size - height,
                     boxes[last].x + boxes[last].width - thickness, boxes[i].y + size, state.colors[10], 1);
      i = last + 1;
    }
  }
}

int DrawComposition(const Layout& atCursor, int left, int top, int right, int bottom, int size,
                    int showCandidates) {
  const TextInputState& state = g_TextInput;
  if (state.imeEnabled == 0 || state.imeOpen == 0 || state.compositionString[0] == 0) return 0;
  const wchar_t* text = state.compositionString;
  const int length = static_cast<int>(std::wcslen(text));
  const int bytes = static_cast<int>(sizeof(CharBox)) * length;
  // One box per unit is enough, since a surrogate pair takes only one.
  CharBox* boxes = static_cast<CharBox*>(DV_ALLOC(bytes));
  if (boxes == nullptr) {
    Log_AddFormatUtf16(
        L"IME文字列描画情報を格納するメモリ領域の確保に失敗しました( 確保しようとしたサイズ %d バイト )",
        bytes);
    return -1;
  }
  // Starts at the cursor but keeps the field's startX, so a long composition wraps to the field's
  // left edge. It is painted over the text behind the cursor, which is not shifted.
  Layout layout = atCursor;
  int boxCount = 0;
  for (int position = 0; position < length;) {
    const int units = UnitsAt(text, length, position);
    CharBox& box = boxes[boxCount++];
    box.position = position;
    layout.Place(text, position, units, &box.x, &box.y, &box.width);
    const bool converting = IsConverting(state, position);
    const uint32_t background = state.colors[converting ? 13 : 8];
    // Without an edge colour of its own the text takes the background colour as its edge, so the
    // edge blends in.
    const uint32_t edge = converting ? state.colors[state.convertingEdgeUsed != 0 ? 12 : 13]
                                     : state.colors[state.imeTextEdgeUsed != 0 ? 7 : 8];
    drawer.drawBox(box.x, box.y, box.x + box.width, box.y + size, background, 1);
    drawer.drawText(box.x, box.y, text + position, units, state.colors[converting ? 11 : 6], layout.font,
                    edge, layout.scaled, layout.scaleX, layout.scaleY);
    position += units;
  }
  if (state.candidateList != nullptr && CursorShown(state)) {
    const int index = state.compositionCursor;
    // A cursor index past the last box means the end of the composition, where the pen stopped.
    const int cursorX = index < boxCount ? boxes[index].x : layout.x;
    const int cursorY = index < boxCount ? boxes[index].y : layout.y;
    drawer.drawBox(cursorX, cursorY, cursorX + kCursorWidth, cursorY + size, state.colors[9], 1);
  }
  // Comes after the loop because each character's background box would otherwise cover the
  // underline.
  DrawClauseUnderlines(state, boxes, boxCount, length, size);
  DV_FREE(boxes);
  if (showCandidates != 0 && state.candidateList != nullptr && state.candidateList->count > 0) {
    // Below the composition's last line, from where the composition starts.
    Layout below = atCursor;
    // DrawCandidates puts the list at startX, one line below y, so these two fields alone position
    // it.
    below.startX = atCursor.x;
    below.y = layout.y;
    DrawCandidates(below, left, top, right, bottom, size);
  }
  return 0;
}

int DrawInArea(KeyInputData& data, int handle, int x, int y, int scaled, double scaleX, double scaleY,
               int showCandidates, int left, int top, int right, int bottom) {
  TextInputState& state = g_TextInput;
  const int font = state.keyInputFont >= 0 ? state.keyInputFont : drawer.getDefaultFont();
  int size = drawer.getFontSize(font);
  if (size <= 0) return -1;
  if (scaled != 0) size = static_cast<int>(size * scaleY);
  // Checked again because a small scaleY can truncate the size to 0.
  if (size <= 0) return -1;
  // Line spacing adds three tenths of the size, rounded down in steps: size 24 gives 30, while
  // sizes below 10 get no gap.
  const int lineHeight = size + (size / 10) * 3;
  if (x < left) x = left;
  if (y < top) y = top;
  // A start beyond the right edge is folded into the following lines: in an area from 0 to 640, x
  // = 700 becomes 60 one line lower. The loop ends only because KeyInput_DrawCore passes an area
  // with right greater than left.
  while (x >= right) {
    x -= right - left;
    y += lineHeight;
  }
  const Layout base = {x, right, lineHeight, font, scaled, scaleX, scaleY, x, y};
  Scroll(data, base, bottom);

  Layout toCursor = base;
  toCursor.Walk(data.text, data.length, data.scrollStart, data.cursor);
  const bool active = state.activeKeyInput == handle;
  // Painted before the text, so characters appear on top of the cursor.
  if (active && CursorShown(state)) DrawCursorBox(base, toCursor.x, toCursor.y, size, state.colors[2]);

  int selectionFrom = -1;
  int selectionTo = -1;
  // Equal bounds make an empty range, so the test in the loop below never picks the selection
  // colours.
  if (!KeyInput_GetSelection(data, &selectionFrom, &selectionTo)) selectionFrom = selectionTo = -1;
  Layout layout = base;
  for (int position = data.scrollStart; position < data.length;) {
    const int units = UnitsAt(data.text, data.length, position);
    int drawX, drawY, width;
    layout.Place(data.text, position, units, &drawX, &drawY, &width);
    // Lines only go downwards, so nothing after this could be visible. A line that starts above
    // the bottom is still drawn, even if partly cut.
    if (drawY >= bottom) break;
    if (width > 0 || data.text[position] != kLineFeed) {
      if (position >= selectionFrom && position < selectionTo) {
        drawer.drawBox(drawX, drawY, drawX + width, drawY + size, state.colors[5], 1);
        drawer.drawText(drawX, drawY, data.text + position, units, state.colors[3], font, state.colors[4],
                        scaled, scaleX, scaleY);
      } else {
        drawer.drawText(drawX, drawY, data.text + position, units, state.colors[0], font, state.colors[1],
                        scaled, scaleX, scaleY);
      }
    }
    position += units;
  }
  if (!active) return 0;
  // The composition takes over the pen at the cursor, computed before the text was drawn.
  return DrawComposition(toCursor, left, top, right, bottom, size, showCandidates);
}

}  // namespace

KeyInputDrawer KeyInput_SetDrawer(const KeyInputDrawer& replacement) {
  // Returned so that a caller can put the earlier table back by passing it in again.
  const KeyInputDrawer previous = drawer;
  const auto pick = [](auto given, auto fallback) { return given != nullptr ? given : fallback; };
  drawer.getDefaultFont = pick(replacement.getDefaultFont, kDefaultDrawer.getDefaultFont);
  drawer.getFontSize = pick(replacement.getFontSize, kDefaultDrawer.getFontSize);
  drawer.getTextWidth = pick(replacement.getTextWidth, kDefaultDrawer.getTextWidth);
  drawer.drawText = pick(replacement.drawText, kDefaultDrawer.drawText);
  drawer.drawBox = pick(replacement.drawBox, kDefaultDrawer.drawBox);
  drawer.getDrawArea = pick(replacement.getDrawArea, kDefaultDrawer.getDrawArea);
  drawer.setDrawArea = pick(replacement.setDrawArea, kDefaultDrawer.setDrawArea);
  return previous;
}

int KeyInput_Draw(int x, int y, int handle, int showCandidates) {
  return KeyInput_DrawCore(x, y, 0, 1.0, 1.0, handle, showCandidates);
}

int KeyInput_DrawCore(int x, int y, int scaled, double scaleX, double scaleY, int handle,
                      int showCandidates) {
  KeyInputData* data = KeyInput_GetData(handle);
  // A field that has ended, by Enter or by Esc, is no longer drawn and reports -1 like an invalid
  // handle.
  if (data == nullptr || data->finished != 0) return -1;
  int saved[4] = {};
  if (data->drawAreaSet != 0) {
    drawer.getDrawArea(&saved[0], &saved[1], &saved[2], &saved[3]);
    drawer.setDrawArea(data->drawArea[0], data->drawArea[1], data->drawArea[2], data->drawArea[3]);
  }
  int left = 0, top = 0, right = 0, bottom = 0;
  drawer.getDrawArea(&left, &top, &right, &bottom);
  int result = -1;
  // An empty area yields -1 without drawing.
  if (right > left && bottom > top) {
    result =
        DrawInArea(*data, handle, x, y, scaled, scaleX, scaleY, showCandidates, left, top, right, bottom);
  }
  // Reached on failure too, since DrawInArea reports errors by its return value, so the caller's
  // draw area comes back either way.
  if (data->drawAreaSet != 0) drawer.setDrawArea(saved[0], saved[1], saved[2], saved[3]);
  return result;
}

}  // namespace DiVod
