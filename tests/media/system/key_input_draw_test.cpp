/*
 * Checks how a text input is drawn by swapping the drawer for one that writes each call down as a
 * string, then comparing the strings with the expected list. Every colour slot holds its own
 * number, so a string tells which slot was used as well as where the draw went. Tests set the draw
 * area, the text, the cursor and the IME state by hand, and then call KeyInput_Draw. Positions
 * follow from the fixed font, and the order of the list is the painting order, with backgrounds
 * before the text that lies on them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/system/key_input.h"
#include "media/system/text_input.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/system/text_input_fixture.h"

using namespace DiVod;

namespace {

// A drawer that records every box and text and measures with a fixed-width font: 10 pixels a
// unit, size 16, so lines are 16 + 3 = 19 pixels apart.
struct Recording {
  std::vector<std::string> draws;
  std::vector<int> measuredLengths;
  // Left, top, right and bottom of the draw area. Tests narrow it to force wrapping, scrolling and
  // short candidate pages.
  int area[4] = {0, 0, 100, 100};
  int fontSize = 16;
};
// The drawer's functions capture nothing, so they find the running test's recording through this
// pointer. It is set from SetUp to TearDown and null otherwise.
Recording* recording = nullptr;

std::string NarrowRun(const wchar_t* text, int length) {
  std::string out;
  // A unit beyond ASCII becomes one '?', so the recorded run is as long as the drawn one.
  for (int i = 0; i < length; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

// The entries are matched by position, so their order must stay that of KeyInputDrawer's members.
// The first hands out font 3 and the second knows a size for font 3 alone: a draw that mixed up
// its font would get -1.
const KeyInputDrawer kRecordingDrawer = {
    [] { return 3; },
    [](int font) { return font == 3 ? recording->fontSize : -1; },
    [](const wchar_t*, int length, int, int, double, double) {
      recording->measuredLengths.push_back(length);
      return 10 * length;
    },
    [](int x, int y, const wchar_t* text, int length, uint32_t color, int, uint32_t edge, int, double,
       double) {
      // The form is "text <run> x,y c<text slot>/<edge slot>".
      recording->draws.push_back("text " + NarrowRun(text, length) + " " + std::to_string(x) + "," +
                                 std::to_string(y) + " c" + std::to_string(color) + "/" +
                                 std::to_string(edge));
      return 0;
    },
    [](int x1, int y1, int x2, int y2, uint32_t color, int fill) {
      recording->draws.push_back(std::string(fill ? "box " : "frame ") + std::to_string(x1) + "," +
                                 std::to_string(y1) + "-" + std::to_string(x2) + "," + std::to_string(y2) +
                                 " c" + std::to_string(color));
      return 0;
    },
    [](int* left, int* top, int* right, int* bottom) {
      *left = recording->area[0];
      *top = recording->area[1];
      *right = recording->area[2];
      *bottom = recording->area[3];
      return 0;
    },
    [](int, int, int, int) { return 0; },
};

class KeyInputDrawTest : public TestSupport::TextInputTest {
 protected:
  void SetUp() override {
    TextInputTest::SetUp();
    // The pointer is set before the drawer goes in, so no recording function can run without a
    // recording. TearDown undoes both in the opposite order.
    recording = &recording_;
    previous_ = KeyInput_SetDrawer(kRecordingDrawer);
    // Colours numbered by slot, so each draw shows which slot it used.
    for (int slot = 0; slot < kKeyInputColorCount; ++slot) g_TextInput.colors[slot] = slot;
  }
  void TearDown() override {
    KeyInput_SetDrawer(previous_);
    recording = nullptr;
    TextInputTest::TearDown();
  }
  int MakeActive(const wchar_t* text, int newLines = 1) {
    // SetStringW leaves the cursor behind the last character, so a test starts with the cursor at
    // the end of the text unless it moves it.
    const int handle = KeyInput_Make(64, 0, 0, 0, 0, newLines);
    KeyInput_SetStringW(text, handle);
    KeyInput_Activate(handle);
    return handle;
  }
  std::vector<std::string>& Draws() { return recording_.draws; }

  Recording recording_;

 private:
  KeyInputDrawer previous_{};
};

using Lines = std::vector<std::string>;

TEST_F(KeyInputDrawTest, TextAndCursorAtTheirPlaces) {
  const int handle = MakeActive(L"abc");
  EXPECT_EQ(0, KeyInput_Draw(5, 5, handle, 1));
  // The cursor stands behind three characters: 5 + 3 * 10 = 35. It is 2 wide and as high as the
  // font, and it is painted before the text.
  const Lines expected = {"box 35,5-37,21 c2", "text a 5,5 c0/1", "text b 15,5 c0/1", "text c 25,5 c0/1"};
  EXPECT_EQ(expected, Draws());
  for (int length : recording_.measuredLengths) EXPECT_GT(length, 0) << "an empty range is never measured";
}

TEST_F(KeyInputDrawTest, WrapsAtTheRightEdgeAndAtNewLines) {
  // Five characters of 10 fit into 50, so "f" wraps to the line at 19. The new line then moves "g"
  // to 38 and is not drawn itself.
  recording_.area[2] = 50;
  const int handle = MakeActive(L"abcdef\ngh");
  KeyInput_GetData(handle)->cursor = 0;
  EXPECT_EQ(0, KeyInput_Draw(0, 0, handle, 1));
  const Lines expected = {"box 0,0-2,16 c2",  "text a 0,0 c0/1",  "text b 10,0 c0/1",
                          "text c 20,0 c0/1", "text d 30,0 c0/1", "text e 40,0 c0/1",
                          "text f 0,19 c0/1", "text g 0,38 c0/1", "text h 10,38 c0/1"};
  EXPECT_EQ(expected, Draws());
}

TEST_F(KeyInputDrawTest, StartBeyondTheRightEdgeMovesDownALine) {
  recording_.area[2] = 50;
  const int handle = MakeActive(L"a");
  // The start lies 10 pixels beyond the edge at 50, and those 10 become the x on the next line.
  // The negative y counts as 0, which puts that line at 19 and not at 9.
  EXPECT_EQ(0, KeyInput_Draw(60, -10, handle, 0));
  const Lines expected = {"box 20,19-22,35 c2", "text a 10,19 c0/1"};
  EXPECT_EQ(expected, Draws());
}

TEST_F(KeyInputDrawTest, SelectionGetsItsBackgroundAndColours) {
  const int handle = MakeActive(L"abc");
  // Activating -1 leaves no handle active, so the cursor box drops out of the expected list.
  KeyInput_Activate(-1);
  KeyInputData* data = KeyInput_GetData(handle);
  data->selectionStart = 1;
  // The end is exclusive: 1 to 3 covers "b" and "c". Each selected character gets its own
  // background box just before its text.
  data->selectionEnd = 3;
  EXPECT_EQ(0, KeyInput_Draw(0, 0, handle, 0));
  const Lines expected = {"text a 0,0 c0/1", "box 10,0-20,16 c5", "text b 10,0 c3/4", "box 20,0-30,16 c5",
                          "text c 20,0 c3/4"};
  EXPECT_EQ(expected, Draws()) << "no cursor on an inactive handle";
}

TEST_F(KeyInputDrawTest, ScrollsToKeepTheCursorVisible) {
  recording_.area[3] = 40;  // two lines of 19 fit
  const int handle = MakeActive(L"a\nb\nc");
  EXPECT_EQ(0, KeyInput_Draw(0, 0, handle, 0));
  // scrollStart counts characters, not lines: "b", the first line shown, begins at index 2 of the
  // text.
  EXPECT_EQ(2, KeyInput_GetData(handle)->scrollStart);
  const Lines expected = {"box 10,19-12,35 c2", "text b 0,0 c0/1", "text c 0,19 c0/1"};
  EXPECT_EQ(expected, Draws());
  Draws().clear();
  KeyInput_GetData(handle)->cursor = 0;
  KeyInput_Draw(0, 0, handle, 0);
  EXPECT_EQ(0, KeyInput_GetData(handle)->scrollStart) << "back up to the cursor";
  Draws().clear();
  KeyInput_SetStringW(L"a\nb", handle);
  // An offset left over from a longer text must not hide the first line of a shorter one.
  KeyInput_GetData(handle)->scrollStart = 2;
  KeyInput_Draw(0, 0, handle, 0);
  EXPECT_EQ(0, KeyInput_GetData(handle)->scrollStart) << "a text that fits starts at 0";
}

TEST_F(KeyInputDrawTest, NothingDrawnForBadHandlesOrAreasOrWithoutAFont) {
  const int handle = MakeActive(L"abc", 0);
  recording_.area[2] = 0;
  EXPECT_EQ(-1, KeyInput_Draw(0, 0, handle, 0)) << "empty draw area";
  recording_.area[2] = 100;
  recording_.fontSize = -1;
  EXPECT_EQ(-1, KeyInput_Draw(0, 0, handle, 0)) << "no font";
  recording_.fontSize = 16;
  EXPECT_EQ(-1, KeyInput_Draw(0, 0, handle + 1, 0));
  // The handle was made without new lines allowed, so Enter finishes it.
  Type(L"\x0D");
  EXPECT_EQ(-1, KeyInput_Draw(0, 0, handle, 0)) << "finished";
  EXPECT_TRUE(Draws().empty());
  KeyInput_SetDrawer({});
  // Activating takes the handle out of its finished state, so the -1 that follows comes from the
  // emptied drawer.
  KeyInput_Activate(handle);
  EXPECT_EQ(-1, KeyInput_Draw(0, 0, handle, 0)) << "the graphics stand-ins draw nothing";
}

TEST_F(KeyInputDrawTest, CompositionClausesAndCandidates) {
  recording_.area[3] = 200;  // room for a whole page of five
  const int handle = MakeActive(L"x");
  // The composition is drawn only while the IME is both enabled and open; the second draw below
  // closes it to show this.
  g_TextInput.imeEnabled = 1;
  g_TextInput.imeOpen = 1;
  std::wcscpy(g_TextInput.compositionString, L"abcd");
  g_TextInput.compositionCursor = 2;
  const uint8_t attributes[] = {1, 1, 0, 0};  // "ab" is being converted
  std::memcpy(g_TextInput.attributes, attributes, 4);
  g_TextInput.attributeCount = 4;
  // These are boundaries, not lengths: three values enclose two clauses, characters 0-1 and 2-3.
  const int32_t clauses[] = {0, 2, 4};
  std::memcpy(g_TextInput.clauses, clauses, sizeof(clauses));
  g_TextInput.clauseCount = 3;
  // Seven candidates, the seventh selected: the second page.
  const wchar_t* candidates[] = {L"c1", L"c2", L"c3", L"c4", L"c5", L"c6", L"c7"};
  // A header of 24 bytes, seven offsets of 4, and seven strings of 6 bytes (two letters and a
  // terminator): 94 in all.
  int bytes = 24 + 4 * 7 + 7 * 6;
  CandidateListHead* list = Ime_AllocCandidateList(bytes);
  ASSERT_NE(nullptr, list);
  list->count = 7;
  // The selection counts from 0. With five to a page, index 6 falls on the page that starts at
  // index 5, so "c6" and "c7" are shown as 1 and 2.
  list->selection = 6;
  uint8_t* block = reinterpret_cast<uint8_t*>(list);
  // Offsets count from the start of the block, not from the end of the table: the first string
  // lies at 52, the last at 88.
  for (uint32_t i = 0, offset = 24 + 28; i < 7; ++i, offset += 6) {
    std::memcpy(block + 24 + 4 * i, &offset, 4);
    std::memcpy(block + offset, candidates[i], 6);
  }
  EXPECT_EQ(0, KeyInput_Draw(0, 0, handle, 1));
  // The candidate box is 64 high: two candidates and the "7/7" line at 16 each, plus a margin of 8
  // above and below. The selected candidate is the one drawn in slots 16 and 17.
  const Lines expected = {
      "box 10,0-12,16 c2",
      "text x 0,0 c0/1",
      // converting clause: background 13, text 11, edge 13 while its edge colour is off
      "box 10,0-20,16 c13",
      "text a 10,0 c11/13",
      "box 20,0-30,16 c13",
      "text b 20,0 c11/13",
      // the rest: background 8, text 6, edge 8
      "box 30,0-40,16 c8",
      "text c 30,0 c6/8",
      "box 40,0-50,16 c8",
      "text d 40,0 c6/8",
      "box 30,0-32,16 c9",    // IME cursor at character 2
      "box 11,14-29,16 c10",  // converting clause: twice as thick
      "box 31,15-49,16 c10",
      // candidate box below the composition: 2 lines of "n:cX" 40 wide plus margins of 8
      "box 10,19-66,83 c20",
      "frame 10,19-66,83 c19",
      "text 1:c6 18,27 c14/15",
      "text 2:c7 18,43 c16/17",
      "text 7/7 28,59 c14/15",
  };
  EXPECT_EQ(expected, Draws());
  Draws().clear();
  g_TextInput.imeOpen = 0;
  KeyInput_Draw(0, 0, handle, 1);
  // What is left is the cursor box and the "x" of the input itself.
  EXPECT_EQ(2u, Draws().size()) << "no composition while the IME is closed";
  g_TextInput.imeEnabled = 0;
}

TEST_F(KeyInputDrawTest, LowAreasShortenTheCandidatePage) {
  recording_.area[3] = 60;  // (60 - 10) / 16 - 1 = 2 candidates a page
  const int handle = MakeActive(L"");
  g_TextInput.imeEnabled = 1;
  g_TextInput.imeOpen = 1;
  std::wcscpy(g_TextInput.compositionString, L"k");
  CandidateListHead* list = Ime_AllocCandidateList(24 + 4 * 3 + 3 * 4);
  list->count = 3;
  list->selection = 2;
  uint8_t* block = reinterpret_cast<uint8_t*>(list);
  // The table of three offsets ends at 24 + 12 = 36, where the first string begins. Each string is
  // one letter and its terminator, 4 bytes.
  for (uint32_t i = 0, offset = 36; i < 3; ++i, offset += 4) {
    std::memcpy(block + 24 + 4 * i, &offset, 4);
    const wchar_t text[2] = {static_cast<wchar_t>(L'p' + i), 0};
    std::memcpy(block + offset, text, 4);
  }
  KeyInput_Draw(0, 0, handle, 1);
  std::string candidateLines;
  for (const std::string& draw : Draws()) {
    // Only candidate rows contain a colon; the line with the page position has a slash. Skipping
    // the 5 characters of "text " and taking 3 leaves "1:r".
    if (draw.rfind("text ", 0) == 0 && draw.find(':') != std::string::npos)
      candidateLines += draw.substr(5, 3) + ";";
  }
  EXPECT_EQ("1:r;", candidateLines) << "page 2 of size 2 holds the third candidate";
  g_TextInput.imeEnabled = 0;
  g_TextInput.imeOpen = 0;
}

}  // namespace

namespace {

// Pages refused as a machine short of memory refuses them: the heaps hold what they have.
LPVOID WINAPI RefusePages(LPVOID, SIZE_T, DWORD, DWORD) { return nullptr; }

// The composition's layout the heap cannot give: the draw fails with the log line of the
// composition's drawing memory, naming the bytes it asked for (1024 characters of 16 bytes). The
// heap is filled first with blocks of that size while no new pages are given.
TEST_F(KeyInputDrawTest, ACompositionLayoutThatCannotBeHadIsLogged) {
  const int handle = MakeActive(L"x");
  g_TextInput.imeEnabled = 1;
  g_TextInput.imeOpen = 1;
  // The longest composition the buffer holds with its terminator, so the layout needs its largest
  // block.
  std::wstring composition(kCompositionUnits - 1, L'a');
  std::wcscpy(g_TextInput.compositionString, composition.c_str());
  const int layoutBytes = 16 * (kCompositionUnits - 1);
  // The function table must be filled before its VirtualAlloc is saved, or there would be no real
  // pointer to put back.
  WinApi_EnsureLoaded();
  const auto systemVirtualAlloc = WinApi.VirtualAlloc;
  WinApi.VirtualAlloc = RefusePages;
  // Each block is kept until the heap refuses this size. A request at least as large, made by the
  // draw, must then fail too.
  std::vector<void*> held;
  while (void* block = DV_ALLOC(layoutBytes)) held.push_back(block);
  int drawn = 0;
  std::string logged;
  {
    TestSupport::LogCapture log;
    drawn = KeyInput_Draw(0, 0, handle, 1);
    // The text is read while the capture is still alive, before its scope closes.
    logged = log.Text();
  }
  // Pages are given again and the blocks returned before the expectations run, as these may
  // allocate memory themselves.
  WinApi.VirtualAlloc = systemVirtualAlloc;
  for (void* block : held) DV_FREE(block);
  g_TextInput.compositionString[0] = 0;
  g_TextInput.imeEnabled = 0;
  EXPECT_EQ(drawn, -1);
  EXPECT_NE(logged.find(TestSupport::Utf8(u8"IME文字列描画情報を格納するメモリ領域の確保に失敗しました( "
                                          u8"確保しようとしたサイズ 16384 バイト )")),
            std::string::npos)
      << logged;
}

}  // namespace
