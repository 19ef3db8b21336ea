/*
 * Runs designer text through the text renderer and checks the layout, typing state and draw calls
 * that come out. Text passes through Converted into a renderer's source, and DrawLaidOutText then
 * walks it, measuring when its second argument is false and drawing when it is true. Measuring
 * comes first: it fills the line widths, tops and heights that drawing relies on, and the first
 * walk over a changed source also resets how much has been typed. Game settings, the draw log and
 * the error list live outside the renderer, so tests set them before a walk and clear the lists
 * between walks whose output must be told apart.
 */
#include "engine/presentation/text_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/presentation/text_renderer_support.h"

namespace {

using TextRendererTest::Converted;
using TextRendererTest::Drawn;
using TextRendererTest::Game;
using TextRendererTest::Log;
using TextRendererTest::SetGame;
using VariableTestWorld::Errors;
using Lines = std::vector<int32_t>;

class TextRendererLayout : public TextRendererTest::Session {};

// The renderer after one measuring walk of the designer text.
TextRenderer Measured(const std::string& designerText, bool listMode = false) {
  TextRenderer renderer;
  renderer.source = Converted(designerText);
  // The mode has to be set before the walk because it decides the gap after a line: "A\nB" ends 24
  // down as a list but 26 down as a message.
  renderer.listMode = listMode;
  DrawLaidOutText(renderer, false, 0, 1, 1);
  return renderer;
}

// Base font 20 at scale 1 (scale units 2): a one-byte character is 10 wide, a longer one 20; the
// message line gap 6 on 32-pixel tiles adds 6 after a recorded line, the choice gap 4.
TEST_F(TextRendererLayout, EveryCodeLeavesItsLayoutState) {
  // The pen fields hold where the walk stopped, so penX belongs to the last line only. Widths and
  // tops reach only as far as the last line on which something was placed, and a skipped line
  // before it keeps 0 in both: "A\n\nB" gives tops 0, 0, 52, although the empty line really lies
  // at 26. Heights can run longer, as the row with \f[40] alone shows.
  struct Case {
    const char* name;
    std::string text;
    int32_t fontSize, colourIndex, faceSlot, edgeWidth, penX, penY;
    Lines widths, tops, heights;
  };
  // Widths follow the pen, not the ink: \mx[7] and one A give 7 + 10 = 17. A line takes the height
  // of its tallest part, so "A\f[40]A" is 10 + 20 = 30 wide and 40 high. \bx leaves the current
  // line alone and shifts the next one: A stays 10 wide, then B starts at 30 and ends at 40. With
  // \space[10] the second line starts at 20 + 10 = 30 instead of 26.
  const std::vector<Case> cases = {
      {"plain glyphs advance by their width", "AB", 20, 0, 0, 0, 20, 0, {20}, {0}, {20}},
      {"a line feed adds the line and its gap", "A\nBC", 20, 0, 0, 0, 20, 26, {10, 20}, {0, 26}, {20, 20}},
      {"an empty line has the font's height",
       "A\n\nB",
       20,
       0,
       0,
       0,
       10,
       52,
       {10, 0, 10},
       {0, 0, 52},
       {20, 20, 20}},
      {"a longer character counts as two units of width",
       "\xE3\x81\x82"
       "A",
       20,
       0,
       0,
       0,
       30,
       0,
       {30},
       {0},
       {20}},
      {"\\c[5] with three colours takes the last", "\\c[5]A", 20, 2, 0, 0, 10, 0, {10}, {0}, {20}},
      {"\\c[1]", "\\c[1]A", 20, 1, 0, 0, 10, 0, {10}, {0}, {20}},
      {"\\f[40] raises the font and the line", "\\f[40]AB", 40, 0, 0, 0, 40, 0, {40}, {0}, {40}},
      {"an A after \\f[40] is measured anew", "A\\f[40]A", 40, 0, 0, 0, 30, 0, {30}, {0}, {40}},
      {"\\f[40] alone on a line moves the pen by 40 without a gap",
       "\\f[40]\n",
       40,
       0,
       0,
       0,
       0,
       40,
       {},
       {},
       {0, 40}},
      {"\\f+[4] adds to the size", "\\f+[4]A", 24, 0, 0, 0, 12, 0, {12}, {0}, {24}},
      {"\\m[50] sets the line height", "\\m[50]A", 20, 0, 0, 0, 10, 0, {10}, {0}, {50}},
      {"\\E gives an edge of 1", "\\EA", 20, 0, 0, 1, 10, 0, {10}, {0}, {20}},
      {"\\wE[3] then \\N", "\\wE[3]A\\N", 20, 0, 0, 0, 10, 0, {10}, {0}, {20}},
      {"\\wE[3]", "\\wE[3]A", 20, 0, 0, 3, 10, 0, {10}, {0}, {20}},
      {"an edged space is 2 wider", "\\E A", 20, 0, 0, 1, 22, 0, {22}, {0}, {20}},
      {"\\font[2]", "\\font[2]A", 20, 0, 2, 0, 10, 0, {10}, {0}, {20}},
      {"\\font[9] gives slot 3", "\\font[9]A", 20, 0, 3, 0, 10, 0, {10}, {0}, {20}},
      {"\\font[-1] gives slot 0", "\\font[2]\\font[-1]A", 20, 0, 0, 0, 10, 0, {10}, {0}, {20}},
      {"\\-[2] narrows every glyph", "\\-[2]AB", 20, 0, 0, 0, 16, 0, {16}, {0}, {20}},
      {"\\mx[7] moves the pen right", "\\mx[7]A", 20, 0, 0, 0, 17, 0, {17}, {0}, {20}},
      {"\\my[5] moves the pen down", "\\my[5]A", 20, 0, 0, 0, 10, 5, {10}, {5}, {20}},
      {"\\ax[50] places the pen", "A\\ax[50]A", 20, 0, 0, 0, 60, 0, {60}, {0}, {20}},
      {"\\ay[30] places the pen and clears the line height",
       "\\ay[30]A",
       20,
       0,
       0,
       0,
       10,
       30,
       {10},
       {30},
       {20}},
      {"\\bx[30] is where the next line starts",
       "\\bx[30]A\nB",
       20,
       0,
       0,
       0,
       40,
       26,
       {10, 40},
       {0, 26},
       {20, 20}},
      {"\\space[10] replaces the line gap",
       "\\space[10]A\nB",
       20,
       0,
       0,
       0,
       10,
       30,
       {10, 10},
       {0, 30},
       {20, 20}},
      {"a ruby's base moves the pen, its text does not", "\\r[AB,xyz]C", 20, 0, 0, 0, 30, 0, {30}, {0}, {20}},
      {"\\i[0] is a 24 x 24 picture on the line", "\\i[0]A", 20, 0, 0, 0, 34, 0, {34}, {0}, {24}},
      {"\\isize[200]\\i[0] moves the pen by 48", "\\isize[200]\\i[0]", 20, 0, 0, 0, 48, 0, {48}, {0}, {48}},
      {"\\i[3] of three icons has no effect", "\\i[3]A", 20, 0, 0, 0, 10, 0, {10}, {0}, {20}},
      {"\\sp[5] changes nothing of the layout", "\\sp[5]A", 20, 0, 0, 0, 10, 0, {10}, {0}, {20}},
      {"alignment codes change nothing of the layout", "<C>A<R>B<L>", 20, 0, 0, 0, 20, 0, {20}, {0}, {20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new renderer for each row keeps a font, edge or margin set by one text from leaking into
    // the next.
    const TextRenderer r = Measured(c.text);
    EXPECT_EQ(r.fontSize, c.fontSize);
    EXPECT_EQ(r.colourIndex, c.colourIndex);
    EXPECT_EQ(r.faceSlot, c.faceSlot);
    EXPECT_EQ(r.edgeWidth, c.edgeWidth);
    EXPECT_EQ(r.penX, c.penX);
    EXPECT_EQ(r.penY, c.penY);
    EXPECT_EQ(r.lineWidths, c.widths);
    EXPECT_EQ(r.lineTops, c.tops);
    EXPECT_EQ(r.lineHeights, c.heights);
  }
}

// Version 203 is the border for empty lines. From 203 on, "\n\nA" moves down 20 for the first
// empty line, which gets no gap, then 20 + 6 for the second, 46 in all. At 202 the same text gains
// only one gap of 6. Lines with glyphs are the same on both sides of the border: 20 + 6 = 26.
TEST_F(TextRendererLayout, LineEndsFollowTheDataVersion) {
  struct Case {
    const char* name;
    int32_t version;
    std::string text;
    bool listMode;
    int32_t penY;
  };
  const std::vector<Case> cases = {
      {"an empty line has the font's height from 203", 203, "\n\nA", false, 46},
      {"before 203 a line without glyphs adds only the gap of a recorded height", 202, "\n\nA", false, 6},
      {"before 203 a line with a glyph adds its height and gap", 202, "A\nB", false, 26},
      {"at 202 an empty line with a pen move counts as a glyph", 202, "\\mx[1]\n", false, 0},
      {"list lines take the choice gap", 230, "A\nB", true, 24},
      {"an empty list line has no height", 230, "\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    game.version = c.version;
    // The walk reads the version as it goes, so the settings must be in place before Measured is
    // called.
    SetGame(game);
    EXPECT_EQ(Measured(c.text, c.listMode).penY, c.penY);
  }
}

// The pen is in screen pixels while the line lists are in text units, so the two differ as soon as
// either scale changes. At scale 2, "AB" covers 40 pixels and is recorded as 20, and the next line
// starts at (20 + 6) x 2 = 52. At 200 percent a glyph is 5 pixels wide, yet "AB" is still recorded
// as 20. An icon there still moves the pen by its full 24 pixels, which is why it counts as 48
// units.
TEST_F(TextRendererLayout, ScaleTwoAndDoubleTextScale) {
  struct Case {
    const char* name;
    int32_t scale, textScale;
    std::string text;
    int32_t penX, penY;
    Lines widths, tops;
  };
  const std::vector<Case> cases = {
      // Scale 2: the font is 40 pixels, lines are kept in text units (pixels / 2).
      {"scale 2 doubles the pen", 2, 100, "AB\nC", 20, 52, {20, 10}, {0, 26}},
      {"scale 2 icon", 2, 100, "\\i[0]", 48, 0, {24}, {0}},
      // 200 percent at scale 1: scale units 1, the font is 10 pixels.
      {"text at 200 percent", 1, 200, "AB\nC", 5, 13, {20, 10}, {0, 26}},
      {"an icon at 200 percent counts twice its width", 1, 200, "\\i[0]", 24, 0, {48}, {0}},
      {"\\mx at 200 percent is halved", 1, 200, "\\mx[10]", 5, 0, {10}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    game.scale = c.scale;
    game.textScalePercent = c.textScale;
    SetGame(game);
    const TextRenderer r = Measured(c.text);
    EXPECT_EQ(r.penX, c.penX);
    EXPECT_EQ(r.penY, c.penY);
    EXPECT_EQ(r.lineWidths, c.widths);
    EXPECT_EQ(r.lineTops, c.tops);
  }
}

TEST_F(TextRendererLayout, NormalizeFontSizeByVersionScaleAndPlatform) {
  struct Case {
    int32_t version, scale, platformId, size, expected;
  };
  // The columns are version, scale, platformId, size and expected result. With platformId 2 the
  // size is only clamped: at scale 1 to 7..128 for version 219 and 4..128 for 220, at scale 2 to
  // 2..64 for both. The other platforms also change sizes inside the range, and not always
  // downwards: at scale 2 on platformId 1, version 219 turns 9 into 8 but 5 into 6.
  const std::vector<Case> cases = {
      {219, 1, 2, 5, 7},   {219, 1, 2, 200, 128}, {219, 1, 2, 8, 8},   {219, 1, 1, 8, 7},
      {219, 1, 1, 22, 21}, {219, 1, 1, 26, 25},   {219, 1, 0, 11, 9},  {220, 1, 2, 5, 5},
      {220, 1, 2, 3, 4},   {220, 1, 2, 300, 128}, {220, 1, 1, 13, 12}, {219, 2, 2, 100, 64},
      {219, 2, 2, 70, 64}, {219, 2, 2, 40, 40},   {219, 2, 2, 1, 2},   {219, 2, 1, 5, 6},
      {219, 2, 1, 9, 8},   {220, 2, 2, 100, 64},  {220, 2, 2, 1, 2},   {220, 2, 1, 4, 3},
      {220, 2, 1, 13, 12}, {220, 2, 2, 13, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " scale " << c.scale << " platform "
                                    << c.platformId << " size " << c.size);
    Game game;
    game.version = c.version;
    game.scale = c.scale;
    game.platformId = c.platformId;
    SetGame(game);
    EXPECT_EQ(NormalizeFontSize(c.size), c.expected);
  }
}

TEST_F(TextRendererLayout, MeasuringTwiceGivesTheSameMetricsAndANewSourceResets) {
  TextRenderer r;
  r.source = Converted("AB\n\\f[30]CDE\nF");
  int32_t width = 0, height = 0;
  // The return value is the number of lines. The width is that of the widest line, here three
  // glyphs of 15 at font size 30, which makes 45.
  EXPECT_EQ(MeasureTextRenderer(r, width, height), 3);
  // These are copies because the second measurement writes to the same lists. Comparing against
  // them shows that a repeated walk starts over instead of adding to the earlier lines.
  const Lines widths = r.lineWidths, tops = r.lineTops, heights = r.lineHeights;
  EXPECT_EQ(width, 45);
  // The last line adds its height but no gap after it.
  EXPECT_EQ(height, tops[2] + heights[2]);
  EXPECT_EQ(MeasureTextRenderer(r, width, height), 3);
  EXPECT_EQ(r.lineWidths, widths);
  EXPECT_EQ(r.lineTops, tops);
  EXPECT_EQ(r.lineHeights, heights);

  // A count set by the caller survives a walk as long as the source stays the same. Only the
  // changed source below sets it back to 0.
  r.typed = 7;
  DrawLaidOutText(r, true, 0, 1, 1);
  EXPECT_EQ(r.typed, 7);
  r.source = Converted("X");
  DrawLaidOutText(r, false, 0, 1, 1);
  EXPECT_EQ(r.typed, 0);
  EXPECT_EQ(r.lineWidths, Lines{10});
  // With showAll the reset for a new source fills in a count far beyond the text instead of 0, so
  // the flag must be set before the walk that first meets that source.
  r.showAll = true;
  r.source = Converted("Y");
  DrawLaidOutText(r, false, 0, 1, 1);
  EXPECT_EQ(r.typed, 1000000);
}

// Values are planted by hand so that a reset would show. With no text the walk stops before it
// touches the pen, the font or the lines, and before it builds the colour table, so a caller that
// empties the source still sees the previous layout.
TEST_F(TextRendererLayout, AnEmptySourceLeavesEveryFieldUnchanged) {
  TextRenderer r;
  r.penX = 5;
  r.fontSize = 3;
  r.lineWidths = {9};
  DrawLaidOutText(r, false, 0, 1, 1);
  EXPECT_EQ(r.penX, 5);
  EXPECT_EQ(r.fontSize, 3);
  EXPECT_EQ(r.lineWidths, Lines{9});
  EXPECT_TRUE(r.coloursDirty);
  EXPECT_TRUE(r.colours.empty());
}

TEST_F(TextRendererLayout, ColoursComeFromTheSystemDatabaseOnce) {
  TextRenderer r;
  r.source = "A";
  DrawLaidOutText(r, false, 0, 1, 1);
  ASSERT_EQ(r.colours.size(), 3u);
  EXPECT_FALSE(r.coloursDirty);
  // Indexes outside the table are accepted on both sides and lead to the same colour.
  EXPECT_EQ(r.ColourAt(-1), r.ColourAt(99));
  *SystemDatabase.GetDatabaseIntAddress(12, 0, 0) = 200;
  // Read after the database cell has changed, so that only the second walk stands between the two
  // readings.
  const uint32_t before = r.ColourAt(0);
  DrawLaidOutText(r, false, 0, 1, 1);
  EXPECT_EQ(r.ColourAt(0), before) << "the table is built at the first walk only";
}

TEST_F(TextRendererLayout, AMoveTakesTheTextAndACopyKeepsIt) {
  TextRenderer r;
  // The text is long on purpose. Common standard libraries keep short strings inside the object
  // itself, where a move has to copy the bytes and the data pointer changes; 26 letters force a
  // heap buffer that can be handed over.
  r.source = Converted("ABCDEFGHIJKLMNOPQRSTUVWXYZ\nC");
  DrawLaidOutText(r, false, 0, 1, 1);
  TextRenderer copy;
  copy = r;
  EXPECT_EQ(copy.lineWidths, r.lineWidths);
  EXPECT_EQ(copy.text, r.text);
  // Both addresses must be taken before the move, since the lists of r can no longer be relied on
  // afterwards.
  const char* data = r.text.data();
  const int32_t* widths = r.lineWidths.data();
  TextRenderer moved(std::move(r));
  EXPECT_EQ(moved.lineWidths.data(), widths);
  EXPECT_EQ(moved.text.data(), data);
  EXPECT_EQ(moved.text, copy.text);
}

// --- Typing ---

std::string DrawnText() {
  // Joins the log in drawing order whatever the kind of entry, so ruby text and shadows count too.
  // Clear the log first when only the last walk matters.
  std::string text;
  for (const Drawn& d : Log()) text += d.text;
  return text;
}

// A one-byte character costs one unit and a longer one two, whatever its byte count, and a
// character appears only once it is fully paid for. "AB" and a two-byte character need 1 + 1 + 2 =
// 4, so 3 still shows "AB". An icon takes three units before the A behind it can appear.
TEST_F(TextRendererLayout, TypedUnitsShowWholeCharacters) {
  struct Case {
    const char* name;
    std::string text;
    double typed;
    std::string shown;
  };
  const std::string twoByte = "\xC3\xA9";
  const std::string threeByte = "\xE3\x81\x82";
  const std::vector<Case> cases = {
      {"typed 3 stops before a two-byte character", "AB" + twoByte + "C", 3, "AB"},
      {"typed 4 shows it", "AB" + twoByte + "C", 4, "AB" + twoByte},
      {"a three-byte character needs two units too", "AB" + threeByte + "C", 4, "AB" + threeByte},
      {"and the next one a unit more", "AB" + threeByte + "C", 5, "AB" + threeByte + "C"},
      {"runs cost nothing", "\\c[1]A\\c[2]B", 2, "AB"},
      {"typed 0 shows nothing", "AB", 0, ""},
      {"an icon's argument bytes are typed units", "\\i[0]A", 3, ""},
      {"and shown after them", "\\i[0]A", 4, "A"},
      {"instant display types on to where it ends", "A\\>BC\\<DEFG", 2, "ABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    TextRenderer r;
    r.source = Converted(c.text);
    DrawLaidOutText(r, false, 0, 1, 1);
    // This has to follow the measuring walk, which sets the count back to 0 for a new source.
    r.typed = c.typed;
    DrawLaidOutText(r, true, 0, 1, 1);
    std::string shown;
    for (const Drawn& d : Log())
      if (d.kind == "text") shown += d.text;
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(TextRendererLayout, ASpeedRunLowersTheSpeedAtTheResetAndSetsItWhenReached) {
  TextRenderer r;
  r.source = Converted("\\sp[10]AB");
  DrawLaidOutText(r, false, 0, 1, 1);
  // Measuring already changes the speed, by an amount that depends on the text: 30 here, 150 below
  // where four letters stand before the code. The code's own value takes over only when drawing
  // reaches it.
  EXPECT_EQ(r.speed, 30);
  DrawLaidOutText(r, true, 0, 1, 1);
  EXPECT_EQ(r.speed, 30) << "typed 0 does not reach the run";
  r.typed = 1;
  DrawLaidOutText(r, true, 0, 1, 1);
  EXPECT_EQ(r.speed, 10);
  // The log needs no clearing here because the walk with typed 0 added no text to it.
  EXPECT_EQ(DrawnText(), "A");

  TextRenderer later;
  later.source = Converted("ABCD\\sp[0]E");
  DrawLaidOutText(later, false, 0, 1, 1);
  EXPECT_EQ(later.speed, 150);
  later.typed = 100;
  DrawLaidOutText(later, true, 0, 1, 1);
  EXPECT_EQ(later.speed, 10) << "0 takes the default speed";
}

TEST_F(TextRendererLayout, KeyWaitsPausesAndEndWithoutKeyStopBothWalks) {
  TextRenderer r;
  r.source = Converted("A\\!B\nC");
  DrawLaidOutText(r, false, 0, 1, 1);
  // Far more than the text holds, so only the key wait can be what stops the walk after A.
  r.typed = 100;
  DrawLaidOutText(r, true, 0, 1, 1);
  EXPECT_TRUE(r.keyWaitPending);
  EXPECT_EQ(DrawnText(), "A");
  DrawLaidOutText(r, false, 0, 1, 1);
  EXPECT_EQ(r.penX, 10) << "the measuring walk ends at the key wait too";
  EXPECT_EQ(r.lineIndex, 0);
  // Clearing the flag stands for the key press. The next walk draws again from the start of the
  // text, hence "ABC" and not "BC", and it remembers that this wait has been passed.
  r.keyWaitPending = false;
  Log().clear();
  DrawLaidOutText(r, true, 0, 1, 1);
  EXPECT_FALSE(r.keyWaitPending) << "a key wait already passed does not come back";
  EXPECT_EQ(DrawnText(), "ABC");

  TextRenderer list;
  // A list does not stop at key waits: the same code is passed over and the flag stays false.
  list.listMode = true;
  list.source = Converted("A\\!B");
  DrawLaidOutText(list, false, 0, 1, 1);
  list.typed = 100;
  Log().clear();
  DrawLaidOutText(list, true, 0, 1, 1);
  EXPECT_FALSE(list.keyWaitPending);
  EXPECT_EQ(DrawnText(), "AB");

  TextRenderer pause;
  pause.source = Converted("A\\.BC\\^");
  DrawLaidOutText(pause, false, 0, 1, 1);
  pause.typed = 100;
  Log().clear();
  DrawLaidOutText(pause, true, 0, 1, 1);
  // The pause holds the walk as a key wait does, but with a frame count. The \^ behind it has not
  // been reached yet, so endWithoutKey must still be false.
  EXPECT_EQ(pause.pauseFrames, 16);
  EXPECT_EQ(DrawnText(), "A");
  EXPECT_FALSE(pause.endWithoutKey);
  // The owner of the renderer counts the frames down. At 0 the next walk passes the pause without
  // starting it again and goes on to \^.
  pause.pauseFrames = 0;
  Log().clear();
  DrawLaidOutText(pause, true, 0, 1, 1);
  EXPECT_EQ(DrawnText(), "ABC");
  EXPECT_EQ(pause.pauseFrames, 0);
  EXPECT_TRUE(pause.endWithoutKey);
}

// Runs and characters cut off by the text's end, and a ruby that never closes.
TEST_F(TextRendererLayout, DamagedTextsEndTheWalkAtTheTextsEnd) {
  // These are raw bytes that bypass Converted. The lengths are given explicitly because the last
  // text contains a zero byte, at which a plain literal would end. "BC" is joined on separately
  // since B and C are hex digits and would be read as part of the escape before them.
  const std::vector<std::string> texts = {
      std::string("A\x01", 2),
      std::string("A\x01\x06", 3),
      std::string("A\x01\x06\x02", 4),
      std::string("A\x01\x06\x02\x0E", 5),
      std::string("A\x01\xFF\x03\x0E", 5),
      std::string("A\x01\x05\x16\x0E", 5),
      std::string("A\x01\x02\x17Pictures", 12),
      std::string("A\xF0", 2),
      std::string("A\xE3\x81", 3),
      std::string("A\x01\x02\x09") + "BC",
      std::string("A\x01\x02\x09") + "BC,xy",
      std::string("A\x01\x00\x05", 4),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    for (bool draw : {false, true}) {
      TextRenderer r;
      r.source = text;
      r.typed = 1000;
      DrawLaidOutText(r, draw, 0, 1, 1);
      // Only an upper bound: a walk may stop earlier on a damaged code, but it must not step
      // beyond the last byte, even when a length or an argument is cut off.
      EXPECT_LE(r.position, static_cast<int32_t>(text.size()));
    }
  }
  TextRenderer ruby;
  ruby.source = std::string("A\x01\x02\x09") + "BC";
  DrawLaidOutText(ruby, false, 0, 1, 1);
  EXPECT_EQ(ruby.penX, 30) << "the base runs to the end of the text";
}

// --- Drawing places ---

std::vector<Drawn> Glyphs() {
  // Plain, zoomed and turned text use different draw calls. Shadows and ruby text are included, so
  // counts must allow for them, and one entry can hold several characters.
  std::vector<Drawn> glyphs;
  for (const Drawn& d : Log())
    if (d.kind == "text" || d.kind == "scaled" || d.kind == "rotated") glyphs.push_back(d);
  return glyphs;
}

// Aligned lines need the measured widths, and measuring resets the typed count, so the count is
// raised only between the two walks. The log is cleared there as well and holds just the drawing
// walk; the error list is left as it is.
void MeasureAndDraw(TextRenderer& r, double zoom = 1, double angle = 0) {
  DrawLaidOutText(r, false, 0, 1, 1);
  r.typed = 100000;
  Log().clear();
  DrawLaidOutText(r, true, angle, zoom, zoom);
}

// The offset is the widest line's width minus the line's own: 60 - 20 = 40 for the right edge and
// half of that for the centre. The zoom multiplies it, giving 80 and 40 at zoom 2.
TEST_F(TextRendererLayout, AlignedLinesMoveByTheMeasuredWidthDifference) {
  struct Case {
    const char* name;
    std::string text;
    double zoom;
    double firstX;
  };
  const std::vector<Case> cases = {
      {"right", "<R>AB\nABCDEF", 1, 100 + 40},
      {"centre", "<C>AB\nABCDEF", 1, 100 + 20},
      {"left", "<L>AB\nABCDEF", 1, 100},
      {"right at zoom 2", "<R>AB\nABCDEF", 2, 100 + 80},
      {"centre at zoom 2", "<C>AB\nABCDEF", 2, 100 + 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextRenderer r;
    r.originX = 100;
    r.originY = 50;
    r.source = Converted(c.text);
    MeasureAndDraw(r, c.zoom);
    const std::vector<Drawn> glyphs = Glyphs();
    ASSERT_EQ(glyphs.size(), 8u);
    EXPECT_EQ(glyphs[0].x, c.firstX);
    EXPECT_EQ(glyphs[1].x, c.firstX + 10 * c.zoom);
    EXPECT_EQ(glyphs[0].y, 50);
    EXPECT_EQ(glyphs[2].x, 100 + 0) << "the widest line has no offset";
    EXPECT_EQ(glyphs[2].y, 50 + 26 * c.zoom);
  }
}

TEST_F(TextRendererLayout, AShadowIsDrawnFirstAtUnzoomedOffsets) {
  GameSystemState.textShadow = 2;
  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    TextRenderer r;
    r.originX = 10;
    r.originY = 20;
    r.source = Converted("\\cS[1]A\\c[2]B");
    MeasureAndDraw(r, zoom);
    const std::vector<Drawn> glyphs = Glyphs();
    // Two characters, with a shadow before each: the order is shadow of A, A, shadow of B, B.
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[0].kind, zoom == 1 ? "text" : "scaled");
    // The distance stays 2 pixels at zoom 2, although the glyphs themselves move apart to 20.
    EXPECT_EQ(glyphs[0].x, glyphs[1].x + 2);
    EXPECT_EQ(glyphs[0].y, glyphs[1].y + 2);
    // The shadow takes the \cS colour for both its face and its edge. The later \c[2] changes the
    // text colour only.
    EXPECT_EQ(glyphs[0].colour, r.ColourAt(1));
    EXPECT_EQ(glyphs[0].edge, r.ColourAt(1));
    EXPECT_EQ(glyphs[1].colour, r.ColourAt(0));
    EXPECT_EQ(glyphs[3].colour, r.ColourAt(2));
    EXPECT_EQ(glyphs[2].x, glyphs[3].x + 2);
    EXPECT_EQ(glyphs[3].x, 10 + 10 * zoom);
  }
  TextRenderer none;
  // The setting is still 2 here, so a single glyph proves that \sh- wins over it.
  none.source = Converted("\\sh-A");
  MeasureAndDraw(none);
  EXPECT_EQ(Glyphs().size(), 1u);
  GameSystemState.textShadow = 0;
  TextRenderer forced;
  forced.source = Converted("\\sh+A");
  MeasureAndDraw(forced);
  ASSERT_EQ(Glyphs().size(), 2u);
  // With the setting at 0 there is no distance to take over, and a shadow forced by \sh+ lies 1
  // pixel off.
  EXPECT_EQ(Glyphs()[0].x, Glyphs()[1].x + 1);
}

TEST_F(TextRendererLayout, RubyIsCentredOverItsBase) {
  Game game;
  game.baseFontSize = 40;  // base characters 20 wide
  game.rubySize = 20;      // ruby characters 10 wide
  SetGame(game);
  TextRenderer r;
  r.source = Converted("\\r[AB,xyz]C");
  MeasureAndDraw(r);
  std::vector<Drawn> glyphs = Glyphs();
  // The ruby is drawn after its whole base and before the text that follows: A, B, x, y, z, C.
  ASSERT_EQ(glyphs.size(), 6u);
  EXPECT_EQ(glyphs[0].text, "A");
  EXPECT_EQ(glyphs[1].text, "B");
  EXPECT_EQ(glyphs[1].x, 20);
  EXPECT_EQ(glyphs[2].text, "x");
  // Three ruby characters share the 40 pixels of the base: 40 / 3 gives cells of 13, and a
  // character 10 wide leaves 1 on its left after halving. That puts them at 1, 14 and 27.
  EXPECT_EQ(glyphs[2].x, 1);
  EXPECT_EQ(glyphs[3].x, 14);
  EXPECT_EQ(glyphs[4].x, 27);
  // Its bottom meets the top of the base: top = line height 40 - ruby 20 - the base size 40.
  EXPECT_EQ(glyphs[2].y, -20);
  EXPECT_EQ(glyphs[2].colour, r.ColourAt(13));
  EXPECT_EQ(glyphs[5].text, "C");
  EXPECT_EQ(glyphs[5].x, 40);

  TextRenderer narrow;
  narrow.originX = 50;
  narrow.source = Converted("\\r[A,xyz]");
  MeasureAndDraw(narrow);
  glyphs = Glyphs();
  ASSERT_EQ(glyphs.size(), 2u);
  // A ruby wider than its base is drawn in one piece instead of being spread out. It is 30 wide
  // over a base of 20, so it starts (20 - 30) / 2 = -5 from the origin.
  EXPECT_EQ(glyphs[1].text, "xyz");
  EXPECT_EQ(glyphs[1].x, 50 - 5);
}

TEST_F(TextRendererLayout, RubyTypingFromVersion230) {
  // From 230 the ruby's bytes do not count: the base types by its own bytes.
  TextRenderer r;
  r.source = Converted("\\r[AB,xyz]C");
  DrawLaidOutText(r, false, 0, 1, 1);
  std::vector<std::string> shown;
  for (double typed : {0.0, 1.0, 2.0, 3.0}) {
    Log().clear();
    r.typed = typed;
    DrawLaidOutText(r, true, 0, 1, 1);
    shown.push_back(DrawnText());
  }
  EXPECT_EQ(shown[0], "");
  // Three units pay for A, B and C; the ruby comes along without costing any.
  EXPECT_EQ(shown[3], "ABxyzC");
  for (const std::string& s : shown) EXPECT_TRUE(s.empty() || s[0] == 'A') << s;
}

TEST_F(TextRendererLayout, GlyphsOffTheScreenAreNeitherDrawnNorReported) {
  GameIni.SoftModeFlag = 0;
  // Makes caching a glyph's texture fail, which matters only while soft mode is off.
  TextRendererTest::TextureCached() = 0;
  TextRenderer r;
  // Places the text below the screen. The glyphs are skipped before their textures are asked for,
  // so the failing cache goes unreported.
  r.originY = 600;
  r.source = Converted("AB");
  MeasureAndDraw(r);
  EXPECT_TRUE(Glyphs().empty());
  EXPECT_TRUE(Errors().empty());

  r.originY = 0;
  MeasureAndDraw(r);
  EXPECT_TRUE(Glyphs().empty());
  ASSERT_EQ(Errors().size(), 2u) << "one message per glyph";
  EXPECT_NE(Errors()[0].first.find("A"), std::string::npos);
  EXPECT_NE(Errors()[0].first.find("20"), std::string::npos);
  EXPECT_EQ(r.penX, 0) << "a glyph that cannot be cached does not advance";

  // MeasureAndDraw clears the draw log but not the errors, so the two messages from above would
  // otherwise remain.
  Errors().clear();
  GameIni.SoftModeFlag = 1;
  MeasureAndDraw(r);
  EXPECT_EQ(Glyphs().size(), 2u);
  EXPECT_TRUE(Errors().empty()) << "never in soft mode";
}

// A failed draw still appears in the log because the call was made. Each error carries the
// message, the whole source and the character concerned.
TEST_F(TextRendererLayout, AFailedDrawIsReportedAndTheWalkGoesOn) {
  TextRendererTest::DrawResult() = -1;
  TextRenderer r;
  r.source = Converted("AB");
  MeasureAndDraw(r);
  EXPECT_EQ(Glyphs().size(), 2u);
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_EQ(Errors()[0].first, "Can't Draw Message.");
  EXPECT_EQ(Errors()[0].second, r.source);
  EXPECT_EQ(Errors()[1].third, "B");
  // Unlike a glyph that could not be cached, one whose drawing failed still moves the pen.
  EXPECT_EQ(r.penX, 20);
}

TEST_F(TextRendererLayout, RotatedGlyphsTurnAboutTheOrigin) {
  TextRenderer r;
  r.originX = 100;
  r.originY = 100;
  r.source = Converted("AB");
  MeasureAndDraw(r, 1, 3.14159265358979323846 / 2);
  std::vector<Drawn> glyphs = Glyphs();
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[1].kind, "rotated");
  // Unturned, B would stand at (110, 100). A quarter turn about the origin carries its distance of
  // 10 from x to y.
  EXPECT_EQ(glyphs[1].x, 100);
  EXPECT_EQ(glyphs[1].y, 110);

  Game game;
  game.version = 229;
  SetGame(game);
  TextRenderer old;
  old.source = Converted("AB");
  MeasureAndDraw(old, 1, 1.0);
  EXPECT_EQ(Glyphs()[1].kind, "text") << "no rotation before 230";
}

TEST_F(TextRendererLayout, IconsAndImagesArePlacedAndScaled) {
  struct Case {
    const char* name;
    int32_t scale, textScale;
    std::string text;
    double left, top, right, bottom;
    int32_t penX;
  };
  const std::vector<Case> cases = {
      {"\\i[0] at its size", 1, 100, "\\i[0]", 0, 0, 24, 24, 24},
      {"\\isize[200] draws 48 x 48", 1, 100, "\\isize[200]\\i[0]", 0, 0, 48, 48, 48},
      {"after a glyph", 1, 100, "A\\i[0]", 10, 0, 34, 24, 34},
      {"scale 2 draws twice the size", 2, 100, "\\i[0]", 0, 0, 48, 48, 48},
      {"on a taller line it stands on the bottom", 1, 100, "\\f[40]A\\i[0]", 20, 16, 44, 40, 44},
      {"text at 200 percent", 1, 200, "\\i[0]", 0, -24, 48, 24, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    game.scale = c.scale;
    game.textScalePercent = c.textScale;
    SetGame(game);
    TextRenderer r;
    r.source = Converted(c.text);
    MeasureAndDraw(r);
    std::vector<Drawn> pictures;
    for (const Drawn& d : Log())
      if (d.kind == "stretched") pictures.push_back(d);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].font, 7);
    EXPECT_EQ(pictures[0].x, c.left);
    EXPECT_EQ(pictures[0].y, c.top);
    EXPECT_EQ(pictures[0].x2, c.right);
    EXPECT_EQ(pictures[0].y2, c.bottom);
    EXPECT_EQ(r.penX, c.penX);
  }
}

TEST_F(TextRendererLayout, AnIconTallerThanTheFontLowersTheLine) {
  TextRenderer r;
  r.source = Converted("A\\i[1]B\nC");
  MeasureAndDraw(r);
  const std::vector<Drawn> glyphs = Glyphs();
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs[0].y, 0) << "glyphs before the icon stand where they were";
  EXPECT_EQ(glyphs[1].y, 20) << "the line is 40 high after the icon: the drop is (40 - 20) x 2 / 2";
  // The next line starts below the raised height: 40 + 6 = 46, not 20 + 6.
  EXPECT_EQ(glyphs[2].y, 46);
  EXPECT_EQ(r.lineHeights[0], 40);
}

TEST_F(TextRendererLayout, UnsmoothedIconsRestoreTheOwnersSampling) {
  for (int32_t pointSampling : {0, 1}) {
    SCOPED_TRACE(pointSampling);
    TextRenderer r;
    r.pointSampling = pointSampling;
    r.source = Converted("\\iS[0]\\i[0]\\iS[3]");
    MeasureAndDraw(r);
    std::vector<int32_t> filters;
    for (const Drawn& d : Log())
      if (d.kind == "filter") filters.push_back(d.font);
    // In a filter entry the font field holds the filter. The icon is drawn with 0, then the value
    // matching the renderer's pointSampling is put back: 0 if it is 1, otherwise 1. The final
    // \iS[3] has no icon after it and adds no entry.
    EXPECT_EQ(filters, (std::vector<int32_t>{0, pointSampling == 1 ? 0 : 1}));
  }
}

TEST_F(TextRendererLayout, AnImageNameIsTurnedBackAndLoaded) {
  // A folder that should not exist makes loading fail, and the error then reveals the full path
  // that was tried: this folder followed by the name, with its backslash restored.
  DataFolderPath = "Z:\\nowhere\\";
  TextRenderer r;
  r.source = Converted("A\\img[Pictures\\Pic.png]B");
  MeasureAndDraw(r);
  ASSERT_FALSE(Errors().empty());
  EXPECT_NE(Errors()[0].second.find("Z:\\nowhere\\Pictures\\Pic.png"), std::string::npos)
      << Errors()[0].second;
  EXPECT_EQ(DrawnText(), "AB") << "a picture that does not load leaves no trace";
  EXPECT_EQ(r.penX, 20);
}

}  // namespace
