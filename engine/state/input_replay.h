#pragma once

// The input replay: from the start of every game the eight game inputs of each poll (four
// directions, four buttons) are recorded as runs, with the random seed the game started from.
// Played back after a title restart with that seed, the game repeats itself poll for poll.
// Replay value of a poll: bit 0 up, 1 down, 2 left, 3 right, 4 decide, 5 cancel, 6 sub, 7 fourth.

#include <array>
#include <cstdint>
#include <vector>

class SaveCursor;

inline constexpr uint8_t kReplaySeedEntry = 250;
inline constexpr uint8_t kReplaySeedCheck = 251;
inline constexpr int32_t kReplayLongestRun = 240;

class InputReplay {
 public:
  // A new recording: its first entry is the seed entry with the current random seed.
  InputReplay();

  uint8_t runValue = 0;   // value of the run being recorded
  int32_t runLength = 0;  // polls in that run so far; 0 no open run
  // One code per entry: 1-249 a run of that many polls, 250 seed entry, 251 seed check, 0 a run
  // already played out. values holds the run's replay value or the seed; both lists stay equal
  // in length.
  std::vector<uint8_t> codes;
  std::vector<int32_t> values;
  int32_t playIndex = 0;
  int32_t playedFrames = 0;
  // True while a seed check's report is shown: the report's own input polls read the live
  // devices instead of the replay.
  bool reportOpen = false;

  // Appends the open run, if any, and closes it.
  void FlushReplayRun();
  // Records one live poll's replay value.
  void RecordPoll(uint8_t value);
  // The next poll of the replay: up, down, left, right, decide, cancel, sub, fourth. At the end
  // of the entries the stop is requested before the end is reported, so the report's own input
  // polling cannot play (and report) again.
  std::array<uint8_t, 8> PlayReplayFrame();
  // Reads the save-file block (presence byte, count, entries). False on a short read, with the
  // cursor's read error set; a count the remaining bytes cannot hold is found before anything
  // is allocated.
  bool LoadReplay(SaveCursor& cursor);

 private:
  void Append(uint8_t code, int32_t value);
  void ReportSeedMismatch(int32_t stored, int32_t current);
};

// The running game's recording (or the replay being played).
extern InputReplay GameInputReplay;

// At every start of the game from the title: a new recording, or, while a replay plays, the
// random seed taken from its seed entry.
void RestartInputReplay();
