/*
 * Creates, queries, changes and deletes fonts through integer handles, then checks what the
 * library reports back and what it keeps in its font records. Cases on FontHandles share one
 * running library and clean up after themselves, while those on FontHandlesFreshStart end that
 * shared start and make their own. The two plain tests at the end start and end the library
 * themselves, because they look at the time during the end and before the start. In queries -2
 * names the default font, and -1 comes back for a refusal. Some cases read the handle table or the
 * font state directly, since asking for the default font can itself make one.
 */
#include "media/font/font_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "media/base/async_load.h"
#include "media/base/char_code.h"
#include "media/base/handle.h"
#include "media/font/font_text.h"
#include "media/graphics/mask_screen.h"
#include "media/system/system_core.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/library_session.h"
#include "tests/support/library_steps.h"
#include "tests/support/main_thread_pump.h"
#include "tests/support/shared_library_start.h"

using namespace DiVod;

namespace {

constexpr char kTitle[] = "FontHandleTest";
// Written as escapes so that the name does not depend on the encoding of the source. A hex escape
// takes in all hex digits that follow, so each one here has to end at a backslash, the space or
// the closing quote.
const std::wstring kMsGothic = L"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF";

// The numbers start at -1, which no case expects, so a field the query leaves unwritten shows up
// as a mismatch.
struct Info {
  std::wstring face;
  int size = -1, thickness = -1, type = -1, charSet = -1, edgeSize = -1, italic = -1;
};

// Reads back a font's settings in one call. It uses EXPECT because a fatal assertion needs a
// function returning void; after a failed query the caller still gets an Info and goes on to its
// own comparisons.
Info InfoOf(int font) {
  Info info;
  // Zero-filled so that the copy into info.face below finds an empty string if the query writes
  // nothing.
  wchar_t face[256] = {0};
  EXPECT_EQ(0, Font_GetHandleInfo(face, &info.size, &info.thickness, font, &info.type, &info.charSet,
                                  &info.edgeSize, &info.italic));
  info.face = face;
  return info;
}

int StartSoftware() { return TestSupport::StartSoftwareLibraryWithTitle(kTitle); }

// The cases share one start on the software renderer; each gives back its fonts (a delete of all
// leaves a fresh default font, as the start does) and the settings it changed.
class FontHandles : public testing::Test {
 protected:
  // The plain tests further down start the library without ending a shared one first, so the
  // shared start has to be gone once the last case of this suite has run.
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedLibrary(
        "font_handle",
        [] {
          if (StartSoftware() != 0) return testing::AssertionFailure() << "library start";
          return testing::AssertionSuccess();
        },
        [] { return testing::AssertionSuccess(); }));
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, so the fonts are deleted only if the
    // library did start.
    if (System_State().started == 1) Font_DeleteAll();
    TestSupport::LeaveSharedLibrary();
  }
};

// Cases on a start of their own: what the start makes, and the defaults, which outlive a delete of
// all fonts.
class FontHandlesFreshStart : public testing::Test {
 protected:
  void SetUp() override {
    // Another suite may have left its shared library running; without this the start below would
    // not be a fresh one.
    TestSupport::EndSharedLibrary();
    ASSERT_EQ(0, StartSoftware());
  }
  void TearDown() override { Library_End(); }
};

TEST_F(FontHandlesFreshStart, TheLibraryStartMakesTheDefaultFont) {
  const int font = Font_GetDefaultHandle();
  ASSERT_NE(-1, font);
  EXPECT_EQ(1, Font_IsValidHandle(font));
  // -2 is accepted as a name for the default font, whatever handle that font has at the moment.
  EXPECT_EQ(1, Font_IsValidHandle(-2));
  const Info info = InfoOf(-2);
  EXPECT_EQ(kMsGothic, info.face) << "an empty face makes the Japanese gothic face";
  EXPECT_EQ(16, info.size);
  EXPECT_EQ(6, info.thickness);
  EXPECT_EQ(DX_FONTTYPE_NORMAL, info.type);
  // Compared with the library's own value and not with a number, so the case holds whichever
  // character set the start took.
  EXPECT_EQ(Base_GetCharSet(), info.charSet);
  EXPECT_EQ(0, Font_IsTextureCached(-2)) << "the software renderer keeps glyphs in memory";
}

// The start makes the default font with the character set it has just taken and leaves that change
// marked: the first use of the default font makes it once more, and later uses keep it.
TEST_F(FontHandlesFreshStart, TheFirstUseAfterTheStartMakesTheDefaultFontAgain) {
  // The handle is read from the table because Font_GetDefaultHandle would count as the first use
  // and replace the font before it could be seen. With a count of one, the lowest slot is the only
  // font there is.
  const HandleTypeEntry& fonts = HandleTypeTable[HandleType_Font];
  ASSERT_EQ(1, Handle_GetCount(HandleType_Font));
  ASSERT_NE(nullptr, fonts.slots[fonts.lowest]);
  const int made = fonts.slots[fonts.lowest]->handle;
  const int used = Font_GetDefaultHandle();
  // A new handle, the old one invalid and the count still at one together show that the font was
  // replaced and not joined by a second one.
  EXPECT_NE(made, used);
  EXPECT_EQ(0, Font_IsValidHandle(made));
  EXPECT_EQ(1, Handle_GetCount(HandleType_Font));
  EXPECT_EQ(used, Font_GetDefaultHandle());
  EXPECT_EQ(Base_GetCharSet(), InfoOf(-2).charSet);
}

// Runs each creation with -1 or out-of-place arguments and compares what InfoOf reports with the
// value put in its place. For example, edge size 3 with the 8X8 type, which has no edge, must read
// back as 0, while 5 with an edge type stays 5.
TEST_F(FontHandles, CreationDefaultsAndCharSets) {
  struct Case {
    const char* name;
    int size, thickness, type, charSet, edgeSize;
    Info expected;
  };
  // The face in the expected values is left empty because every case uses the same one, checked on
  // its own below. Types are expected as plain numbers, such as 34 and 19, so the values of the
  // constants are pinned too.
  const Case cases[] = {
      {"-1 gives size 16, thickness 6, normal", -1, -1, -1, 1, -1, {L"", 16, 6, 0, 1, 0, 0}},
      {"an edge type takes edge size 1 for -1", 20, 3, DX_FONTTYPE_EDGE, 1, -1, {L"", 20, 3, 1, 1, 1, 0}},
      {"a type without edge has edge size 0",
       12,
       6,
       DX_FONTTYPE_ANTIALIASING_8X8,
       5,
       3,
       {L"", 12, 6, 34, 5, 0, 0}},
      {"edge size 5 is kept", 24, 6, DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 1, 5, {L"", 24, 6, 19, 1, 5, 0}},
      {"CharSet 9 becomes the narrow char code's", 16, 6, 0, 9, -1, {L"", 16, 6, 0, Base_GetCharSet(), 0, 0}},
  };
  for (const Case& c : cases) {
    const int font =
        CreateFontToHandle("IPAGothic", c.size, c.thickness, c.type, c.charSet, c.edgeSize, 0, -1);
    ASSERT_NE(-1, font) << c.name;
    const Info info = InfoOf(font);
    EXPECT_EQ(L"IPAGothic", info.face) << c.name;
    EXPECT_EQ(c.expected.size, info.size) << c.name;
    EXPECT_EQ(c.expected.thickness, info.thickness) << c.name;
    EXPECT_EQ(c.expected.type, info.type) << c.name;
    EXPECT_EQ(c.expected.charSet, info.charSet) << c.name;
    EXPECT_EQ(c.expected.edgeSize, info.edgeSize) << c.name;
    EXPECT_EQ(0, AnyHandle_Delete(font));
    EXPECT_EQ(0, Font_IsValidHandle(font)) << c.name;
  }
}

TEST_F(FontHandles, AWideEdgeIsAFilledCircleOfPaletteIndexOne) {
  const int font = CreateFontToHandle("IPAGothic", 24, 6, DX_FONTTYPE_EDGE, 1, 6, 0, -1);
  ASSERT_NE(-1, font);
  // This refers to the image inside the font's record, so the font is deleted only after the last
  // look at it. Edge size 6 gives a side of 2 * 6 + 1 = 13 pixels.
  const BASEIMAGE& circle = Font_GetHandleData(font)->edgeCircle;
  ASSERT_EQ(13, circle.width);
  ASSERT_EQ(13, circle.height);
  std::string rows;
  for (int y = 0; y < circle.height; ++y) {
    for (int x = 0; x < circle.width; ++x) {
      // Rows are stepped by pitch and not by width, since a row in memory may be longer than its
      // visible pixels.
      const uint8_t index = circle.pixels[y * circle.pitch + x];
      // An index other than 0 or 1 becomes '?', so one search over the text finds any stray value,
      // and the text doubles as a picture in the failure message.
      rows += index == 1 ? '#' : (index == 0 ? '.' : '?');
    }
    rows += '\n';
  }
  EXPECT_EQ(rows.find('?'), std::string::npos) << rows;
  // A row takes 14 characters, 13 pixels and the line break. So 6 * 14 + 6 = 90 is the centre, 6 *
  // 14 = 84 is the left end of the middle row, and 0 is the corner, which lies outside the circle.
  EXPECT_EQ(rows[6 * 14 + 6], '#') << rows;
  EXPECT_EQ(rows[6 * 14 + 0], '#') << rows;
  EXPECT_EQ(rows[0], '.') << rows;
  EXPECT_EQ(0, AnyHandle_Delete(font));
}

TEST_F(FontHandles, EveryFontKeepsAnEvenHeight) {
  for (int type : {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING_EDGE}) {
    // Odd and even sizes are both covered, 18 for each type, so an even height cannot come merely
    // from an even size.
    for (int size = 9; size <= 26; ++size) {
      const int font = CreateFontToHandle("IPAGothic", size, -1, type, 1, -1, 0, -1);
      ASSERT_NE(-1, font);
      const FontHandleData* record = Font_GetHandleData(font);
      EXPECT_EQ(0, record->height % 2) << "type " << type << ", size " << size << ": height " << record->height;
      EXPECT_GE(record->maxWidth, record->height) << "type " << type << ", size " << size;
      EXPECT_EQ(0, AnyHandle_Delete(font));
    }
  }
}

TEST_F(FontHandlesFreshStart, DefaultSettersRebuildTheDefaultFontOnlyOnChange) {
  // This first use also takes up the remake left pending by the start. Without it, the handle
  // could change below for that reason and not because of a setter.
  const int first = Font_GetDefaultHandle();
  EXPECT_EQ(0, Font_SetDefaultSize(16));
  EXPECT_EQ(first, Font_GetDefaultHandle()) << "the value in force changes nothing";
  EXPECT_EQ(0, Font_SetDefaultSize(24));
  EXPECT_EQ(0, Font_IsValidHandle(first));
  EXPECT_EQ(24, Font_GetHandleSize(-2));
  // -1 asks for the standard thickness, 6, as it does at creation.
  EXPECT_EQ(0, Font_SetDefaultThickness(-1));
  EXPECT_EQ(6, InfoOf(-2).thickness);
  EXPECT_EQ(0, Font_SetDefaultType(DX_FONTTYPE_ANTIALIASING));
  EXPECT_EQ(DX_FONTTYPE_ANTIALIASING, InfoOf(-2).type);
  EXPECT_EQ(0, Font_SetDefaultFace("IPAGothic", 1));
  EXPECT_EQ(L"IPAGothic", InfoOf(-2).face);
  EXPECT_EQ(0, Font_SetDefaultSpacing(3));
  EXPECT_EQ(3, Font_GetHandleSpacing(-2));

  EXPECT_EQ(0, Font_SetDefaultStateW(L"IPAGothic", 18, 4, DX_FONTTYPE_NORMAL, 1, 2, 0));
  const Info info = InfoOf(-2);
  EXPECT_EQ(DX_FONTTYPE_EDGE, info.type) << "an edge size above 1 adds the edge bit";
  EXPECT_EQ(2, info.edgeSize);
  EXPECT_EQ(18, info.size);
  EXPECT_EQ(4, info.thickness);
}

// Gives a font settings that differ from the defaults, has all fonts made anew, and checks that
// the same handle still leads to them.
TEST_F(FontHandles, RecreatingKeepsHandlesAndTheirSettings) {
  const int font = CreateFontToHandle("IPAGothic", 20, 6, DX_FONTTYPE_EDGE, 1, 2, 0, -1);
  ASSERT_NE(-1, font);
  ASSERT_EQ(0, Font_SetSpacing(3, font));
  ASSERT_EQ(0, Font_SetLineSpacing(30, font));
  ASSERT_EQ(0, Font_SetCharCode(kCharCodeUtf8, font));
  // -5 is neither of the values the library writes, so the 0 read below proves that registering
  // the notification wrote it.
  int deleted = -5;
  // The library keeps this address and writes to it when the font is deleted, so the int has to
  // live longer than the font.
  ASSERT_EQ(0, Font_SetDeleteNotify(font, &deleted));
  EXPECT_EQ(0, deleted);
  const int defaultFont = Font_GetDefaultHandle();
  // Measured after the spacing is set, so the comparison after the recreation covers both the
  // glyph widths and the spacing.
  const int widthBefore = Font_GetTextWidthW(L"AB", 0, -1, font, 0);

  ASSERT_EQ(0, Font_RecreateAll());
  EXPECT_EQ(1, Font_IsValidHandle(font));
  EXPECT_EQ(defaultFont, Font_GetDefaultHandle());
  EXPECT_EQ(3, Font_GetHandleSpacing(font));
  const FontHandleData* record = Font_GetHandleData(font);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(1, record->lineSpacingSet);
  EXPECT_EQ(30, record->lineSpacing);
  EXPECT_EQ(kCharCodeUtf8, Font_GetCharCode(record));
  EXPECT_EQ(2, record->edgeSize);
  EXPECT_EQ(widthBefore, Font_GetTextWidthW(L"AB", 0, -1, font, 0));
  EXPECT_EQ(0, deleted) << "the font lives on under its handle";

  EXPECT_EQ(0, AnyHandle_Delete(font));
  EXPECT_EQ(1, deleted) << "deletion sets the caller's int to 1";
}

TEST_F(FontHandles, DeletingTheDefaultFontClearsItsVariable) {
  const int defaultFont = Font_GetDefaultHandle();
  ASSERT_EQ(0, AnyHandle_Delete(defaultFont));
  // Read from the state directly, because Font_GetDefaultHandle would make the font again and hide
  // the cleared value.
  EXPECT_EQ(-1, Font_State().defaults.defaultHandle);
  EXPECT_NE(-1, Font_GetDefaultHandle()) << "the next use makes it again";
}

TEST_F(FontHandles, DeleteAllLeavesOnlyAFreshDefaultFont) {
  const int a = CreateFontToHandle(nullptr, 12, -1, -1, 1, -1, 0, -1);
  const int b = CreateFontToHandle("IPAGothic", 30, -1, -1, 1, -1, 1, -1);
  ASSERT_NE(-1, a);
  ASSERT_NE(-1, b);
  EXPECT_EQ(1, InfoOf(b).italic);
  EXPECT_EQ(0, Font_DeleteAll());
  EXPECT_EQ(0, Font_IsValidHandle(a));
  EXPECT_EQ(0, Font_IsValidHandle(b));
  // Counted before -2 is used, since using the default font can make one and would hide that
  // Font_DeleteAll had left none.
  EXPECT_EQ(1, Handle_GetCount(HandleType_Font));
  EXPECT_EQ(1, Font_IsValidHandle(-2));
}

TEST_F(FontHandles, AnAsynchronousCreationIsWaitedFor) {
  // The switch is on for the creation alone. The handle comes back at once, and the calls after it
  // run with the switch off again.
  System_SetAsyncLoadOn(1);
  const int font = CreateFontToHandle("IPAGothic", 22, -1, DX_FONTTYPE_ANTIALIASING_4X4, 1, -1, 0, -1);
  System_SetAsyncLoadOn(0);
  ASSERT_NE(-1, font);
  EXPECT_EQ(22, Font_GetHandleSize(font)) << "the query waits for the loader";
  EXPECT_EQ(1, Font_IsValidHandle(font));
  EXPECT_GT(Font_GetTextWidthW(L"\x65E5\x672C", 0, -1, font, 0), 0);
}

// Flags between the main thread and the loader's worker, atomic because one thread writes what the
// other polls.
std::atomic<int> workerHeld{0};
std::atomic<int> workerReleased{0};

// Occupies the worker: it reports that it is running, then stays until workerReleased is set.
// Whoever queues it has to set that flag, or the worker never comes free.
int HoldTheWorker(AsyncLoadData*) {
  workerHeld = 1;
  while (workerReleased.load() == 0) Thread_Sleep(1);
  return 0;
}

// Each query, the first call on a font whose asynchronous creation has not started yet (the one
// worker allowed is held), waits for the creation and answers for the loaded font.
TEST_F(FontHandles, EachQueryCalledFirstWaitsForTheAsynchronousCreation) {
  struct Case {
    const char* name;
    // A plain function pointer, so library functions and lambdas without captures fit in the same
    // table.
    int (*query)(int font);
    int expected;
  };
  const Case cases[] = {
      {"valid", Font_IsValidHandle, 1},
      {"size", Font_GetHandleSize, 22},
      {"spacing", Font_GetHandleSpacing, 0},
      {"info",
       [](int font) {
         int size = -1;
         // The outputs not asked for are null. A failed call turns into -1, which cannot be
         // mistaken for the expected 22.
         return Font_GetHandleInfo(nullptr, &size, nullptr, font, nullptr, nullptr, nullptr, nullptr) == 0 ? size
                                                                                                            : -1;
       },
       22},
  };
  const int activeBefore = ASyncLoad_GetActiveThreadCount();
  for (const Case& c : cases) {
    // With a single worker, the holder queued below keeps the font's creation from starting.
    ASyncLoad_SetThreadCount(1);
    // Both flags are reset before the holder is queued; a workerReleased left at 1 by the previous
    // pass would let it return at once.
    workerHeld = 0;
    workerReleased = 0;
    AsyncLoadData* holder = ASyncLoad_AllocData(0);
    ASSERT_NE(nullptr, holder);
    holder->function = HoldTheWorker;
    ASSERT_GE(ASyncLoad_AddData(holder), 0);
    // The font is created only once the worker is known to be held; otherwise the worker might
    // take up the creation first.
    ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return workerHeld.load() == 1; }));

    System_SetAsyncLoadOn(1);
    const int font = CreateFontToHandle("IPAGothic", 22, -1, DX_FONTTYPE_ANTIALIASING_4X4, 1, -1, 0, -1);
    System_SetAsyncLoadOn(0);
    ASSERT_NE(-1, font) << c.name;
    EXPECT_EQ(1, Handle_IsLoading(font)) << c.name << ": the creation ran before the query";
    // The holder is released only further down, so the query has to get the creation finished
    // while the one worker is still occupied.
    EXPECT_EQ(c.expected, c.query(font)) << c.name;
    EXPECT_EQ(0, Handle_IsLoading(font)) << c.name;

    workerReleased = 1;
    ASyncLoad_SetThreadCount(activeBefore);
    // The queue is emptied before the next pass sets workerReleased back to 0, because a holder
    // that had not yet seen the 1 would go on waiting.
    ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return ASyncLoad_GetQueuedCount() == 0; }));
    EXPECT_EQ(0, AnyHandle_Delete(font)) << c.name;
  }
}

TEST_F(FontHandles, InvalidHandlesAreRefusedAndLogged) {
  TestSupport::LogCapture log;
  // Carries the type bits of a font but an index that no font here has, unlike the 12 and -1
  // below, which are bare numbers.
  const int bogus = (HandleType_Font << HandleTypeShift) | 77;
  EXPECT_EQ(0, Font_IsValidHandle(bogus));
  EXPECT_EQ(-1, Font_GetHandleSize(bogus));
  EXPECT_EQ(-1, Font_GetHandleSpacing(12));
  EXPECT_EQ(-1, Font_IsTextureCached(-1));
  EXPECT_EQ(-1, Font_GetHandleInfo(nullptr, nullptr, nullptr, bogus, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, Font_GetTextWidthW(L"abc", 0, -1, bogus, 0));
  // The count spans all six calls above: the message is expected once, so the other refusals must
  // come without it.
  EXPECT_EQ(1u, log.Count(TestSupport::Utf8(u8"フォントハンドル値が異常です")));
}

TEST_F(FontHandles, TheDumpLineNamesTheFont) {
  const int font = CreateFontToHandle("IPAGothic", 20, 4, DX_FONTTYPE_ANTIALIASING_EDGE_8X8, 1, -1, 0, -1);
  ASSERT_NE(-1, font);
  TestSupport::LogCapture log;
  // Calls the dump through the type's entry in the handle table, passing the header that sits in
  // the font's record.
  HandleTypeTable[HandleType_Font].dumpCallback(&Font_GetHandleData(font)->header);
  // The line takes 117 characters up to the height, and that adds at most 18, so 160 leaves room
  // for the ending zero.
  char expected[160];
  std::snprintf(
      expected, sizeof(expected),
      "Handle:0x%08x IsFontFile:false FontName:IPAGothic FontType:DX_FONTTYPE_ANTIALIASING_EDGE_8X8 "
      "Size:20 Thickness:4 Height:%d",
      font, Font_GetHandleData(font)->height);
  EXPECT_TRUE(log.Contains(expected)) << log.Text();
}

// A GDI font asked for while the library ends is refused; a new start makes fonts again.
struct EndingCreation {
  // gdi starts at 0, so the -1 expected later can come only from a creation that was tried and
  // refused.
  int gdi = 0, steps = 0;
};
EndingCreation endingCreation;

int CreateFontsAtTheFirstEndStep(const char*) {
  // The hook runs at more than one step; the creation is tried at the first, and later calls
  // merely add to the count.
  if (endingCreation.steps++ > 0) return 0;
  endingCreation.gdi = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_NORMAL, 1, -1, 0, -1);
  return 0;
}

TEST(FontsWhileEnding, CreationIsRefusedDuringTheLibraryEnd) {
  ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle(kTitle));
  endingCreation = {};
  // Set after the start and removed after the end, so the hook sees the steps of Library_End and
  // not those of either start.
  TestSupport::SetLibraryStepHook(CreateFontsAtTheFirstEndStep);
  Library_End();
  TestSupport::SetLibraryStepHook(nullptr);
  EXPECT_GT(endingCreation.steps, 0);
  EXPECT_EQ(endingCreation.gdi, -1);
  EXPECT_EQ(System_IsEnding(), 0) << "the state ends with the end sequence";
  ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle(kTitle));
  // The same arguments as the refused creation, so the time of the call is the only difference.
  const int font = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_NORMAL, 1, -1, 0, -1);
  EXPECT_GE(font, 0);
  Library_End();
}

// The setters must succeed with no library running, and the start must then build the default font
// from their values and not from the standard 16 and normal type.
TEST(FontDefaultsBeforeStart, SettingsMadeBeforeTheStartAreUsed) {
  ASSERT_EQ(0, Font_SetDefaultSize(20));
  ASSERT_EQ(0, Font_SetDefaultType(DX_FONTTYPE_ANTIALIASING));
  ASSERT_EQ(0, Font_SetDefaultSpacing(2));
  ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle(kTitle));
  const Info info = InfoOf(-2);
  EXPECT_EQ(20, info.size);
  EXPECT_EQ(DX_FONTTYPE_ANTIALIASING, info.type);
  EXPECT_EQ(2, Font_GetHandleSpacing(-2));
  Library_End();
}

}  // namespace
