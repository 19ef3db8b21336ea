#include <cstdint>

#include "engine/data/save_cursor.h"
#include "engine/map/game_player.h"

// The player block: the player's character block, the follower count and blocks, the formation
// and step flags, the step history and, from format 138, the shift histories.

namespace {

constexpr int16_t kFormatWithShiftHistories = 138;
constexpr int64_t kStepBytes = 4;
constexpr int64_t kShiftPairBytes = 8;

bool ReadFlag(SaveCursor& cursor, bool& value) {
  uint8_t byte = 0;
  if (!cursor.ReadByte(byte)) return false;
  value = byte != 0;
  return true;
}

}  // namespace

bool Game_Player::SavePlayer() const {
  SaveCursor& cursor = GameSaveCursor;
  SaveCharacter();
  cursor.WriteInt32(kFollowerCount);
  for (const Game_Character& follower : followers) follower.SaveCharacter();
  cursor.WriteByte(formationMode ? 1 : 0);
  cursor.WriteByte(stepRecorded ? 1 : 0);
  cursor.WriteInt32(static_cast<int32_t>(stepHistory.size()));
  for (const int32_t step : stepHistory) cursor.WriteInt32(step);
  const size_t pairs = shiftHistoryX.size();
  cursor.WriteInt32(static_cast<int32_t>(pairs));
  for (size_t i = 0; i < pairs; ++i) {
    cursor.WriteInt32(shiftHistoryX[i]);
    cursor.WriteInt32(i < shiftHistoryY.size() ? shiftHistoryY[i] : 0);
  }
  return true;
}

bool Game_Player::LoadPlayer() {
  SaveCursor& cursor = GameSaveCursor;
  if (!LoadCharacter()) return false;
  int32_t count = 0;
  if (!cursor.ReadInt32(count)) return false;
  if (count < 0) {
    cursor.readError = 1;
    return false;
  }
  // Always five followers: blocks past them are read and dropped, missing ones leave the
  // follower as it was. Every block takes bytes, so a huge count ends with the data.
  for (int64_t index = 0; index < count; ++index) {
    if (index < kFollowerCount) {
      if (!followers[static_cast<size_t>(index)].LoadCharacter()) return false;
    } else {
      Game_Character surplus;
      if (!surplus.LoadCharacter()) return false;
    }
  }
  int32_t steps = 0;
  if (!ReadFlag(cursor, formationMode) || !ReadFlag(cursor, stepRecorded) || !cursor.ReadInt32(steps) ||
      !cursor.CountFits(steps, kStepBytes)) {
    return false;
  }
  stepHistory.assign(static_cast<size_t>(steps), 0);
  for (int32_t& step : stepHistory) {
    if (!cursor.ReadInt32(step)) return false;
  }
  if (cursor.formatVersion < kFormatWithShiftHistories) return true;
  int32_t pairs = 0;
  if (!cursor.ReadInt32(pairs) || !cursor.CountFits(pairs, kShiftPairBytes)) return false;
  shiftHistoryX.assign(static_cast<size_t>(pairs), 0);
  shiftHistoryY.assign(static_cast<size_t>(pairs), 0);
  for (int32_t i = 0; i < pairs; ++i) {
    if (!cursor.ReadInt32(shiftHistoryX[static_cast<size_t>(i)]) ||
        !cursor.ReadInt32(shiftHistoryY[static_cast<size_t>(i)])) {
      return false;
    }
  }
  return true;
}
