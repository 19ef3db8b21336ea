/*
 * Checks how an input replay is recorded, played, read from a save block and restarted. A replay
 * is two arrays of equal length, codes and values: a code is either a run length or a seed marker,
 * and the value beside it is the polled input byte or the seed. Recording gathers equal polls into
 * an open run that a change of value, the 240 limit or a flush writes out; playback walks the
 * entries in order. Seed, play flags and message language are globals, so the fixture sets them
 * around each test.
 */
#include "engine/state/input_replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_random.h"
#include "engine/data/save_cursor.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "engine/state/input_state.h"
#include "tests/support/error_report_recorder.h"

namespace {

std::vector<std::string>& ErrorReports() { return TestSupport::ErrorReportRecorder::Reports(); }

class InputReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new InputReplay takes the current seed as its first entry, so the seed has to be set
    // before a test constructs one.
    EngineRandom(2, 123456);
    MessageLanguage = 0;  // reports in the catalogue keys
    ReplayPlaying = ReplayStopRequested = 0;
  }
  void TearDown() override {
    MessageLanguage = 1;
    ReplayPlaying = ReplayStopRequested = 0;
  }
  TestSupport::ErrorReportRecorder reports_;
};

std::vector<uint8_t> Block(std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); }

TEST_F(InputReplayTest, RecordsRunsOfAtMost240Polls) {
  InputReplay replay;
  EXPECT_EQ(replay.codes, (std::vector<uint8_t>{kReplaySeedEntry}));
  EXPECT_EQ(replay.values, (std::vector<int32_t>{123456}));
  // 300 polls fill one run of 240, which is written at once; the other 60 stay in runLength and
  // have no entry yet.
  for (int i = 0; i < 300; ++i) replay.RecordPoll(0x11);
  EXPECT_EQ(replay.codes, (std::vector<uint8_t>{kReplaySeedEntry, 240}));
  EXPECT_EQ(replay.values[1], 0x11);
  EXPECT_EQ(replay.runLength, 60);
  // The changed value closes the open run of 60 and starts a new run of one poll.
  replay.RecordPoll(0x02);
  EXPECT_EQ(replay.codes.back(), 60);
  // Each poll closes the run before it, so the five ones belong to the values 2 to 6, and 7 is
  // still open until the flush adds the ninth entry.
  for (uint8_t v = 3; v < 8; ++v) replay.RecordPoll(v);
  // A value that changes every poll gives one entry of 1 per poll.
  EXPECT_EQ(replay.codes, (std::vector<uint8_t>{kReplaySeedEntry, 240, 60, 1, 1, 1, 1, 1}));
  EXPECT_EQ(replay.values.size(), replay.codes.size());
  replay.FlushReplayRun();
  EXPECT_EQ(replay.codes.size(), 9u);
  EXPECT_EQ(replay.runLength, 0);
  // With no open run a flush must add nothing, or it would leave an entry of length 0.
  replay.FlushReplayRun();
  EXPECT_EQ(replay.codes.size(), 9u);
}

TEST_F(InputReplayTest, PlaysRunsAndChecksTheSeed) {
  InputReplay replay;
  // The run of 0 plays no frame, so 0xFF never shows. Bit n of a value becomes element n of the
  // frame: 0x11 sets 0 and 4, 0x80 sets 7.
  replay.codes = {kReplaySeedEntry, 3, 0, 2};
  replay.values = {1, 0x11, 0xFF, 0x80};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(replay.PlayReplayFrame(), (std::array<uint8_t, 8>{1, 0, 0, 0, 1, 0, 0, 0})) << i;
  }
  EXPECT_EQ(replay.PlayReplayFrame(), (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(replay.playedFrames, 4);
  EXPECT_TRUE(ErrorReports().empty());

  // Seed checks: passed over among the first ten entries, compared after them.
  InputReplay checked;
  // Ten entries come first, with a wrong seed at index 3 that must stay silent. Index 10 matches,
  // index 11 reports 99, and the same call goes on to the run with 0x04.
  checked.codes = std::vector<uint8_t>(10, 0);
  checked.values = std::vector<int32_t>(10, 0);
  checked.codes[3] = kReplaySeedCheck;
  checked.values[3] = 1;
  checked.codes.insert(checked.codes.end(), {kReplaySeedCheck, kReplaySeedCheck, 1});
  checked.values.insert(checked.values.end(), {123456, 99, 0x04});
  EXPECT_EQ(checked.PlayReplayFrame()[2], 1);
  ASSERT_EQ(ErrorReports().size(), 1u);
  EXPECT_EQ(ErrorReports()[0], "乱数シードが違います 保存=99 現在=123456");
}

TEST_F(InputReplayTest, RunningOutRequestsTheStopBeforeReporting) {
  // This presenter notes the stop flag at the moment of the report, which is how the order of the
  // two becomes visible.
  SetErrorBoxPresenter([](const std::string& line1, const std::string&, const std::string&) {
    ErrorReports().push_back(line1 + (ReplayStopRequested ? " (stop requested)" : ""));
  });
  InputReplay replay;
  replay.codes = {kReplaySeedEntry, 1};
  replay.values = {1, 0x01};
  replay.PlayReplayFrame();
  // The only run is used up by the first call; the second returns a frame with nothing pressed and
  // still counts in playedFrames.
  EXPECT_EQ(replay.PlayReplayFrame(), (std::array<uint8_t, 8>{}));
  ASSERT_EQ(ErrorReports().size(), 1u);
  EXPECT_EQ(ErrorReports()[0], "リプレイデータが終了しました (stop requested)");
  EXPECT_EQ(replay.playedFrames, 2);
}

TEST_F(InputReplayTest, ReadsTheSaveBlock) {
  // (250, seed) and (5, v): 1 + 4 + 5 + 2 = 12 bytes.
  const std::vector<uint8_t> block = Block({1, 2, 0, 0, 0, 250, 0x78, 0x56, 0x34, 0x12, 5, 0x21});
  ASSERT_EQ(block.size(), 12u);
  SaveCursor cursor;
  cursor.BeginRead(block);
  InputReplay replay;
  // A value the block does not hold, to show that loading leaves the play position alone.
  replay.playIndex = 4;
  ASSERT_TRUE(replay.LoadReplay(cursor));
  EXPECT_EQ(cursor.position, 12);
  // Code 250 is followed by four bytes, lowest first, so 78 56 34 12 reads as 0x12345678; code 5
  // is followed by a single byte.
  EXPECT_EQ(replay.codes, (std::vector<uint8_t>{250, 5}));
  EXPECT_EQ(replay.values, (std::vector<int32_t>{0x12345678, 0x21}));
  EXPECT_EQ(replay.playIndex, 4);

  // Presence 0 reads one byte and leaves the replay as it was.
  cursor.BeginRead(Block({0, 9, 9}));
  ASSERT_TRUE(replay.LoadReplay(cursor));
  EXPECT_EQ(cursor.position, 1);
  EXPECT_EQ(replay.codes.size(), 2u);

  // Cut at every length: a short read, never a crash.
  for (size_t length = 0; length < block.size(); ++length) {
    SaveCursor cut;
    cut.BeginRead(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length)));
    InputReplay target;
    EXPECT_FALSE(target.LoadReplay(cut)) << length;
    EXPECT_EQ(cut.readError, 1) << length;
    // The arrays are walked with one index, so even an aborted load must leave them equally long.
    EXPECT_EQ(target.codes.size(), target.values.size());
  }
}

TEST_F(InputReplayTest, AHugeCountIsAShortReadBeforeAnyAllocation) {
  SaveCursor cursor;
  // The count reads as 0x7FFFFFFF with only five bytes behind it. It has to be refused before
  // memory is reserved, which the low capacity below shows; the seed entry stays.
  cursor.BeginRead(Block({1, 0xFF, 0xFF, 0xFF, 0x7F, 250, 1, 2, 3, 4}));
  InputReplay replay;
  EXPECT_FALSE(replay.LoadReplay(cursor));
  EXPECT_EQ(cursor.readError, 1);
  EXPECT_EQ(replay.codes.size(), 1u);
  EXPECT_LT(replay.codes.capacity(), 1000u);
  // A count the bytes can hold reads.
  cursor.BeginRead(Block({1, 2, 0, 0, 0, 3, 7, 4, 8}));
  EXPECT_TRUE(replay.LoadReplay(cursor));
  EXPECT_EQ(replay.codes, (std::vector<uint8_t>{3, 4}));
}

TEST_F(InputReplayTest, CopiesCarryThePlaybackAndTheTitleRestartReseeds) {
  InputReplay replay;
  replay.RecordPoll(3);
  replay.playIndex = 1;
  replay.playedFrames = 7;
  const InputReplay copy = replay;
  EXPECT_EQ(copy.codes, replay.codes);
  EXPECT_EQ(copy.runValue, 3);
  EXPECT_EQ(copy.runLength, 1);
  EXPECT_EQ(copy.playIndex, 1);
  EXPECT_EQ(copy.playedFrames, 7);
  InputReplay moved = std::move(replay);
  EXPECT_EQ(moved.playedFrames, 7);

  // Playing: the seed comes from the replay's seed entry.
  GameInputReplay = copy;
  ReplayPlaying = 1;
  // A seed unlike the recorded one, so that 123456 can only come back from the replay itself.
  EngineRandom(2, 5);
  RestartInputReplay();
  EXPECT_EQ(EngineRandom(1), 123456u);
  EXPECT_EQ(GameInputReplay.playedFrames, 7);
  // Not playing: a new recording with the current seed.
  ReplayPlaying = 0;
  EngineRandom(2, 777);
  RestartInputReplay();
  EXPECT_EQ(GameInputReplay.codes, (std::vector<uint8_t>{kReplaySeedEntry}));
  EXPECT_EQ(GameInputReplay.values, (std::vector<int32_t>{777}));
  EXPECT_EQ(GameInputReplay.playedFrames, 0);
}

}  // namespace
