/*
 * Stores input polls as run-length entries and plays them back. RecordPoll extends an open run
 * that reaches the two parallel lists only when it ends, fills up or is flushed, so the lists lack
 * the latest polls until FlushReplayRun. LoadReplay fills the same lists from a save, and
 * PlayReplayFrame walks them with playIndex, using the runs up.
 */
#include "engine/state/input_replay.h"

#include <cstdio>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_random.h"
#include "engine/data/save_cursor.h"
#include "engine/state/error_report.h"
#include "engine/state/input_state.h"

InputReplay::InputReplay() {
  FlushReplayRun();
  Append(kReplaySeedEntry, static_cast<int32_t>(EngineRandom(1)));
}

void InputReplay::Append(uint8_t code, int32_t value) {
  codes.push_back(code);
  values.push_back(value);
}

void InputReplay::FlushReplayRun() {
  if (runLength != 0) Append(static_cast<uint8_t>(runLength), runValue);
  runValue = 0;
  runLength = 0;
}

void InputReplay::RecordPoll(uint8_t value) {
  if (value == runValue) {
    // 500 equal polls give two entries of 240 and an open run of 20. The limit keeps run lengths
    // below the seed codes 250 and 251.
    if (++runLength >= kReplayLongestRun) {
      Append(static_cast<uint8_t>(kReplayLongestRun), runValue);
      runLength = 0;
    }
    return;
  }
  if (runLength != 0) Append(static_cast<uint8_t>(runLength), runValue);
  runValue = value;
  runLength = 1;
}

void InputReplay::ReportSeedMismatch(int32_t stored, int32_t current) {
  char text[160];
  std::snprintf(text, sizeof(text), GetMessageText(L"乱数シードが違います 保存=%d 現在=%d"), stored, current);
  reportOpen = true;
  ShowErrorBox(text, "", "");
  reportOpen = false;
}

std::array<uint8_t, 8> InputReplay::PlayReplayFrame() {
  std::array<uint8_t, 8> outputs{};
  while (playIndex >= 0 && playIndex < static_cast<int32_t>(codes.size())) {
    uint8_t& code = codes[static_cast<size_t>(playIndex)];
    const int32_t value = values[static_cast<size_t>(playIndex)];
    if (code >= 1 && code < kReplaySeedEntry) {
      // A value of 17 (bits 0 and 4) gives up and decide.
      for (int bit = 0; bit < 8; ++bit) outputs[static_cast<size_t>(bit)] = (value >> bit) & 1;
      // The run counts down in place: a code of 3 serves three calls, and the fourth finds 0 and
      // steps on. Played entries are therefore used up.
      --code;
      ++playedFrames;
      return outputs;
    }
    // Checks among the first ten entries are passed over.
    if (code == kReplaySeedCheck && playIndex >= 10) {
      const int32_t current = static_cast<int32_t>(EngineRandom(1));
      if (current != value) {
        // Past the check before the report: the box polls input while it waits, and those polls
        // read the live devices, so neither this check nor a run is played from inside it.
        ++playIndex;
        ReportSeedMismatch(value, current);
        continue;
      }
    }
    ++playIndex;
  }
  ReplayStopRequested = 1;
  ++playedFrames;
  ShowErrorBox(GetMessageText(L"リプレイデータが終了しました"), "", "");
  return outputs;
}

bool InputReplay::LoadReplay(SaveCursor& cursor) {
  uint8_t presence = 0;
  if (!cursor.ReadByte(presence)) return false;
  if (presence != 1) return true;
  int32_t count = 0;
  if (!cursor.ReadInt32(count)) return false;
  // Every entry takes at least two bytes: a count beyond that is a short read, found before
  // the lists grow.
  const int64_t remaining = static_cast<int64_t>(cursor.size) - cursor.position;
  // Going through uint32_t turns a count of -1 into 4294967295, which the size test rejects; 64
  // bits keep the doubling from overflowing.
  const int64_t entries = static_cast<int64_t>(static_cast<uint32_t>(count));
  if (entries * 2 > remaining) {
    cursor.readError = 1;
    return false;
  }
  codes.assign(static_cast<size_t>(entries), 0);
  values.assign(static_cast<size_t>(entries), 0);
  for (size_t i = 0; i < static_cast<size_t>(entries); ++i) {
    uint8_t code = 0;
    if (!cursor.ReadByte(code)) return false;
    codes[i] = code;
    // Runs carry a one-byte value, codes from 250 up a four-byte one.
    if (code < kReplaySeedEntry) {
      uint8_t value = 0;
      if (!cursor.ReadByte(value)) return false;
      values[i] = value;
    } else if (!cursor.ReadInt32(values[i])) {
      return false;
    }
  }
  return true;
}

void RestartInputReplay() {
  if (ReplayPlaying == 0) {
    GameInputReplay = InputReplay();
  } else if (!GameInputReplay.values.empty()) {
    // The constructor appends the seed entry before any run, so the first value is the seed.
    EngineRandom(2, static_cast<uint32_t>(GameInputReplay.values.front()));
  }
}
