// The start-up's MIDI step: the player library is looked up in the program's folder; found, its
// device opens with the choice of the game data; missing, a box says the game goes on silent.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/game_basic_data.h"
#include "engine/presentation/midi_player.h"
#include "engine/shell/game_main.h"
#include "engine/state/engine_globals.h"
#include "tests/support/message_box_recorder.h"

namespace {

// Both constants are indexes into basicBytes: this one switches MIDI on or off, the next picks the
// device.
constexpr int32_t kOptionMidiUsed = 3;
constexpr int32_t kOptionMidiDevice = 6;

// Widens the path byte by byte, which gives the right folder only while the path is plain ASCII.
std::wstring DoubleFolder() {
  const std::string narrow = GAME_MIDI_DOUBLE_DIR;
  return std::wstring(narrow.begin(), narrow.end());
}

// Reads the call log out of the loaded library itself, so it must run before
// UnloadMidiPlayerLibrary. With no module loaded the list is empty; a module lacking the log
// function gives "no log", so the two cases can't be confused.
std::vector<std::string> TakeMidiCalls() {
  if (GameMidiPlayer.module == nullptr) return {};
  using TakeLog = int32_t (*)(char*, int32_t);
  auto take = reinterpret_cast<TakeLog>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(GameMidiPlayer.module), "MidiDouble_TakeLog")));
  if (take == nullptr) return {"no log"};
  // The first call, with a null buffer, only asks for the length; one byte is added for the
  // terminator.
  std::vector<char> text(static_cast<size_t>(take(nullptr, 0)) + 1);
  take(text.data(), static_cast<int32_t>(text.size()));
  std::vector<std::string> lines;
  std::istringstream stream(text.data());
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class MidiStart : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageLanguage(0);
    MidiAvailable = 1;
    GameMidiPlayer.MidiAvailable = 1;
    // Throws away boxes recorded earlier, so that the counts below concern this test alone.
    TestSupport::TakeRecordedMessageBoxes();
  }
  void TearDown() override {
    UnloadMidiPlayerLibrary();
    GameBasicDataRecord.basicBytes[kOptionMidiUsed] = 0;
    GameBasicDataRecord.basicBytes[kOptionMidiDevice] = 0;
    // The test with the missing library leaves this at 0.
    MidiAvailable = 1;
  }
};

TEST_F(MidiStart, TheDeviceOpensWithTheGamesChoice) {
  // Option 0 opens device -1, while 1 and 5 both open -1100, so any nonzero option is expected to
  // act alike.
  const struct Case {
    int8_t deviceOption;
    const char* call;
  } cases[] = {{0, "OpenDevice -1 0"}, {1, "OpenDevice -1100 0"}, {5, "OpenDevice -1100 0"}};
  for (const Case& c : cases) {
    GameBasicDataRecord.basicBytes[kOptionMidiUsed] = 1;
    GameBasicDataRecord.basicBytes[kOptionMidiDevice] = c.deviceOption;
    StartMidiPlayer(DoubleFolder());
    ASSERT_NE(GameMidiPlayer.module, nullptr);
    EXPECT_EQ(TakeMidiCalls(), std::vector<std::string>{c.call}) << "option " << int{c.deviceOption};
    EXPECT_NE(GameMidiPlayer.GGS4ClearList, nullptr);
    EXPECT_EQ(MidiAvailable, 1);
    // Unloading inside the loop makes the next row load the library again and check its own single
    // OpenDevice call.
    UnloadMidiPlayerLibrary();
  }
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

TEST_F(MidiStart, WithoutTheLibraryTheBoxSaysSoAndTheGameGoesOnSilent) {
  GameBasicDataRecord.basicBytes[kOptionMidiUsed] = 1;
  StartMidiPlayer(L"Z:\\no\\such\\folder\\");
  EXPECT_EQ(GameMidiPlayer.module, nullptr);
  EXPECT_EQ(MidiAvailable, 0);
  const auto boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].caption, L"初期化失敗");
  EXPECT_EQ(boxes[0].text,
            L"実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。");
  // The low four bits of a message box type hold its button set, so the mask leaves icon and other
  // flags out of the comparison.
  EXPECT_EQ(boxes[0].type & 0xF, static_cast<unsigned>(MB_OKCANCEL));
}

TEST_F(MidiStart, AGameWithoutMidiLoadsNothing) {
  GameBasicDataRecord.basicBytes[kOptionMidiUsed] = 0;
  // The folder does hold the library, so the null module comes from the option byte and not from a
  // failed search. MidiAvailable stays 1, unlike when the library is missing.
  StartMidiPlayer(DoubleFolder());
  EXPECT_EQ(GameMidiPlayer.module, nullptr);
  EXPECT_EQ(MidiAvailable, 1);
  EXPECT_TRUE(TestSupport::TakeRecordedMessageBoxes().empty());
}

}  // namespace
