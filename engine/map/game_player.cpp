/*
 * Moves the player from input, drags the map scroll and the followers along, and asks events to
 * start. UpdatePlayer drives a frame: it may take an input step, then updates motion, followers,
 * scroll, loop wrap, routes and arrival, and last tests the decide button. Steps and pixel shifts
 * go into histories with the newest entry first, from which each follower reads an older entry.
 * Three checks find events: at the player, in front of the player, and at a place about to be
 * touched. They only call RequestStart, and they do nothing while an event runs.
 */
#include "engine/map/game_player.h"

#include <algorithm>
#include <cstdint>

#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "engine/map/game_event.h"
#include "engine/map/map_arithmetic.h"
#include "engine/state/engine_globals.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace {

// A plain function whose address can be registered with SetPlayerScrollFollower; it forwards to
// the one global player.
void FollowGamePlayer(int32_t oldPreciseX, int32_t oldPreciseY) {
  GamePlayer.FollowPlayerWithScroll(oldPreciseX, oldPreciseY);
}

// The player's pixel shifts drag the scroll from the start.
[[maybe_unused]] const PlayerScrollFollower kNoFollowerBefore = SetPlayerScrollFollower(&FollowGamePlayer);

// Keeps only the low byte, so a setting of -1 becomes 255, the value FollowerShadow also returns
// for no shadow.
uint8_t PlayerShadow() { return static_cast<uint8_t>(GameSystemState.playerShadowNumber); }

// Only the low 16 bits count, read as signed: a variable of 40000 becomes -25536. Readers must
// therefore cope with zero and negative values.
int32_t FollowerValue() { return static_cast<int16_t>(GameSystemState.variables[kSysFollowerDistance]); }

bool FollowersFollow() { return GameSystemState.followersFollowPlayer != 0; }

bool EightWayMovement() { return GameBasicDataRecord.ByteOrZero(kBasicByteMoveDirections) == 8; }

// Splits a keypad direction so that each axis can be enabled on its own: 7 gives left here and up
// in VerticalPart. A direction without a part on the axis gives 0.
int32_t HorizontalPart(int32_t direction) {
  if (direction == 3 || direction == 6 || direction == 9) return kDirectionRight;
  if (direction == 1 || direction == 4 || direction == 7) return kDirectionLeft;
  return 0;
}

int32_t VerticalPart(int32_t direction) {
  if (direction == 1 || direction == 2 || direction == 3) return kDirectionDown;
  if (direction == 7 || direction == 8 || direction == 9) return kDirectionUp;
  return 0;
}

// Takes straight directions only; a diagonal or 0 counts as disabled.
bool DirectionEnabled(int32_t straight) {
  const InputState& input = GameInputState;
  switch (straight) {
    case kDirectionUp:
      return input.playerDirEnabled[kDirUp] != 0;
    case kDirectionDown:
      return input.playerDirEnabled[kDirDown] != 0;
    case kDirectionLeft:
      return input.playerDirEnabled[kDirLeft] != 0;
    case kDirectionRight:
      return input.playerDirEnabled[kDirRight] != 0;
    default:
      return false;
  }
}

// Both ends count as inside.
int64_t Between(int64_t low, int64_t value, int64_t high) { return low <= value && value <= high; }

// A value on a looping axis brought into 0 .. span - 1; a span of 0 leaves it.
int64_t Modulo(int64_t value, int64_t span) { return span > 0 ? WrapInto(value, span) : value; }

// A negative upper limit means the map is smaller than the view; the scroll then stays at 0.
int64_t ClampScroll(int64_t value, int64_t upper) {
  return upper < 0 ? 0 : std::clamp<int64_t>(value, 0, upper);
}

// The player's place on the screen in pixels, on a looping axis never negative.
int64_t ScreenOffset(int32_t precise, int32_t scroll, bool loops, int64_t mapPixels) {
  int64_t offset = int64_t{precise} / 4 - int64_t{scroll} / 4;
  // Adds the fewest whole maps that make the offset 0 or more. On a 640-pixel map a player at
  // pixel 10 with the scroll at pixel 600 gives -590, and one map added gives 50, the place just
  // past the seam.
  if (loops && mapPixels > 0 && offset < 0) offset += (-offset + mapPixels - 1) / mapPixels * mapPixels;
  return offset;
}

// Event queries shared by the three trigger checks.
struct Reach {
  int64_t x;
  int64_t y;
  // A tall event also matches when its y is one half tile below the tested range, since y grows
  // downwards and its body reaches up.
  int64_t tall;
  explicit Reach(const Game_Event& event)
      : x(event.ReachX()), y(event.ReachY()), tall(event.tallCollision ? 1 : 0) {}
};

bool Jumping(const Game_Event& event) { return event.jumpCount >= 1; }

}  // namespace

Game_Player::Game_Player() {
  ApplyCharacterSystemOptions();
  graphicName.clear();
  isPlayer = true;
  slideAlong = true;
  if (extraBytes.empty()) extraBytes.push_back(0);
  extraBytes[0] = PlayerShadow();
  appliedExtraGraphic = -1;
  stepRecorded = false;
  stepHistory.clear();
  route.commands.clear();
  // Ids run downwards from -3, so the third follower has -5.
  for (size_t i = 0; i < followers.size(); ++i) {
    followers[i].passThrough = true;
    followers[i].isFollower = true;
    followers[i].id = -3 - static_cast<int32_t>(i);
  }
  shiftHistoryX.clear();
  shiftHistoryY.clear();
}

// Input needs allowInput to be exactly 1, a player at rest, no running event, no forced route and
// no busy window. A running transition blocks it only with its flag set or a restart requested.
bool Game_Player::InputAllowed(int32_t allowInput) {
  if (allowInput != 1 || UpdateMovingFlag() || EventIsRunning() || forcedRoute) return false;
  if (GameRuntimeState.windowBusy) return false;
  const EventRuntimeState& runtime = GameEventRuntimeState;
  if (runtime.transitionRunning && (runtime.transitionFlag != 0 || GameRuntimeState.transitionRestartRequest))
    return false;
  return true;
}

void Game_Player::TakeInputStep() {
  const InputState& input = GameInputState;
  int32_t wanted = 0;
  if (EightWayMovement()) {
    wanted = input.dir8;
  } else if (input.dir4 == 2 || input.dir4 == 4 || input.dir4 == 6 || input.dir4 == 8) {
    wanted = input.dir4;
  }
  const int32_t horizontal = HorizontalPart(wanted);
  const int32_t vertical = VerticalPart(wanted);
  // Each half of a diagonal is tested by itself: with 9 pressed and up disabled the player still
  // goes right, and with both disabled there is no step.
  const bool horizontalOn = horizontal != 0 && DirectionEnabled(horizontal);
  const bool verticalOn = vertical != 0 && DirectionEnabled(vertical);
  int32_t stepDirection = 0;
  if (horizontalOn && verticalOn) {
    stepDirection = wanted;
  } else if (horizontalOn) {
    stepDirection = horizontal;
  } else if (verticalOn) {
    stepDirection = vertical;
  }
  if (stepDirection == 0) return;
  const int32_t s = stepSize;
  const int64_t targetX = int64_t{x} + HorizontalOffset(stepDirection, s);
  const int64_t targetY = int64_t{y} + VerticalOffset(stepDirection, s);
  // Tested before the step, while x and y are still the starting place. An event that blocks the
  // way can thus be touched even if the step then fails.
  CheckTouchTriggersAt(SaturateToInt32(targetX), SaturateToInt32(targetY), 0);
  StepByDirection(stepDirection, !directionFix);
}

void Game_Player::UpdatePlayer(int32_t allowInput, int32_t doUpdate) {
  // Taken before any input, so that CheckArrival can tell a player who has just come to rest from
  // one who was standing already.
  const bool wasMoving = UpdateMovingFlag();
  const int32_t startX = x;
  const int32_t startY = y;
  // Decided once for the whole frame: the decide button below follows this answer even if a step
  // has begun in the meantime.
  const bool inputAllowed = InputAllowed(allowInput);
  if (inputAllowed) TakeInputStep();
  if (doUpdate == 1) {
    if (appliedExtraGraphic != PlayerShadow()) {
      if (extraBytes.empty()) extraBytes.push_back(0);
      extraBytes[0] = PlayerShadow();
    }
    // Remembers a step whose movement begins and ends within one frame, which wasMoving would
    // miss. CheckArrival clears it once it has used it.
    if (x != startX || y != startY) movedThisFrame = true;
    const int32_t oldPreciseX = preciseX;
    const int32_t oldPreciseY = preciseY;
    UpdateCharacter();
    // Must come before UpdateFollowers, which reads the recorded shift and then clears the flag.
    RecordShift();
    UpdateFollowers();
    // Must come before the wrap, which can move preciseX and preciseY by a whole map; the
    // difference from the old place would then scroll the view by that much.
    if (GameSystemState.scrollLocked == 0) FollowPlayerWithScroll(oldPreciseX, oldPreciseY);
    WrapAroundLoops();
    RunPlayerRoutes();
    CheckShiftTouch();
    CheckArrival(wasMoving);
    shiftMoving = 0;
    shiftCrossed = 0;
    shiftRequestX = 0;
    shiftRequestY = 0;
    shiftDoneX = 0;
    shiftDoneY = 0;
  }
  const InputState& input = GameInputState;
  if (inputAllowed && input.playerButtonEnabled[kButtonDecide] != 0 &&
      input.buttonPressed[kButtonDecide] != 0) {
    TriggerKinds decide{};
    decide[kTriggerDecide] = true;
    // Both tests run whatever the first one finds, so an event under the player and one in front
    // can be asked in the same frame.
    CheckTriggersAtPlayer(decide);
    CheckTriggersInFront(decide);
  }
}

void Game_Player::RecordShift() {
  shiftRecorded = false;
  if (shiftDoneX == 0 && shiftDoneY == 0) return;
  // Both axes are stored together even if one is 0, which keeps the two lists paired by index.
  shiftHistoryX.insert(shiftHistoryX.begin(), shiftDoneX);
  shiftHistoryY.insert(shiftHistoryY.begin(), shiftDoneY);
  shiftRecorded = true;
}

namespace {

// One axis of the player's loop wrap; the scroll moves with it unless locked.
void WrapPlayerAxis(int32_t& grid, int32_t& precise, int32_t& scroll, int64_t tiles, bool locked) {
  if (tiles <= 0) return;
  const int64_t span = 2 * tiles;
  if (grid >= 0 && grid < span) return;
  // Waits until the drawn place has caught up with the grid place, so the grid may lie outside the
  // map while the player glides across the seam.
  if (int64_t{precise} != int64_t{grid} * TileSize * 2) return;
  if (locked) {
    // Adding two spans does not change the wrapped result. The scroll stays as it is.
    grid = static_cast<int32_t>(WrapInto(int64_t{grid} + 2 * span, span));
    precise = SaturateToInt32(int64_t{grid} * TileSize * 2);
    return;
  }
  const int64_t quarters = tiles * TileSize * 4;
  int64_t turns = 0;
  if (grid >= span) turns = -(int64_t{grid} / span);
  // Player and scroll move by the same distance, so the player keeps the same place on the screen.
  // On a 20-tile axis (span 40) grid 41 gives -1 turn and becomes 1; grid -1 gives 1 turn and
  // becomes 39.
  if (grid < 0) turns = (-int64_t{grid} + span - 1) / span;
  grid = SaturateToInt32(int64_t{grid} + turns * span);
  precise = SaturateToInt32(int64_t{precise} + turns * quarters);
  scroll = SaturateToInt32(int64_t{scroll} + turns * quarters);
}

}  // namespace

void Game_Player::WrapAroundLoops() {
  CurrentMap& map = GameCurrentMap;
  const bool locked = GameSystemState.scrollLocked != 0;
  if (map.loopX) WrapPlayerAxis(x, preciseX, map.scrollX, map.GetMapWidth(), locked);
  if (map.loopY) WrapPlayerAxis(y, preciseY, map.scrollY, map.GetMapHeight(), locked);
}

void Game_Player::RunPlayerRoutes() {
  const int64_t frequency = moveFrequency;
  const bool autonomous = GameSystemState.autonomousMoveDuringEvents != 0 || !EventIsRunning();
  // The player's own route needs moveType 1, the wait to be over and leave to move during events;
  // a forced route below needs none of these.
  if (autonomous && frequency * frequency * 20 < stopCount && moveType == 1) RunForcedMoveRoute();
  if (forcedRoute) RunForcedMoveRoute();
}

void Game_Player::CheckShiftTouch() {
  if (shiftRequestX == 0 && shiftRequestY == 0) return;
  const int64_t fx = subX > 0 ? 1 : 0;
  const int64_t fy = subY > 0 ? 1 : 0;
  int64_t tx = x;
  int64_t ty = y;
  int32_t column = 0;  // keypad column: 0 left, 1 middle, 2 right
  int32_t row = 1;     // keypad row from the bottom: 0 down, 1 middle, 2 up
  if (shiftRequestX > 0) {
    tx = int64_t{x} + 1;
    column = 2;
  } else if (shiftRequestX < 0) {
    // With a positive sub-tile offset the player still reaches into the half tile to the right, so
    // moving left first touches x itself: from x 10 the target is 10 with an offset and 9 without.
    tx = int64_t{x} - 1 + fx;
    column = 0;
  } else {
    column = 1;
  }
  if (shiftRequestY > 0) {
    ty = int64_t{y} + 1;
    row = 0;
  } else if (shiftRequestY < 0) {
    ty = int64_t{y} - 1 + fy;
    row = 2;
  }
  // Left and up give row 2, column 0 and so 7; right alone gives 1 * 3 + 2 + 1 = 6. The early
  // return rules out 5.
  const int32_t keypad = row * 3 + column + 1;
  CheckTouchTriggersAt(SaturateToInt32(tx), SaturateToInt32(ty), keypad);
  FaceByVector(shiftRequestX, shiftRequestY);
}

void Game_Player::CheckArrival(bool wasMoving) {
  // A player still in motion has not arrived, unless a pixel shift crossed into another place this
  // frame.
  if (UpdateMovingFlag() && shiftCrossed == 0) return;
  TriggerKinds kinds{};
  kinds[kTriggerEventTouch] = true;
  // Player-touch events count only after a move; otherwise standing still on one would ask it to
  // start each frame. Event-touch events are tested at rest too.
  if (wasMoving || movedThisFrame || shiftCrossed != 0) {
    kinds[kTriggerPlayerTouch] = true;
    movedThisFrame = false;
  }
  CheckTriggersAtPlayer(kinds);
}

void Game_Player::FollowPlayerWithScroll(int32_t oldX, int32_t oldY) {
  CurrentMap& map = GameCurrentMap;
  const int64_t t = TileSize;
  // A scale below 1 would divide by zero or turn the view size negative.
  const int64_t scale = std::max(ScreenScale, 1);
  const int64_t viewW = ScreenWidth / scale;
  const int64_t viewH = ScreenHeight / scale;
  const int64_t cx = GameSystemState.cameraOffset[0];
  const int64_t cy = GameSystemState.cameraOffset[1];
  const int64_t mapW = int64_t{map.GetMapWidth()} * t;
  const int64_t mapH = int64_t{map.GetMapHeight()} * t;
  // Measured in pixels after the move but before the scroll follows; the tests below multiply by 4
  // to avoid halving odd sizes.
  const int64_t sx = ScreenOffset(preciseX, map.scrollX, map.loopX, mapW);
  const int64_t sy = ScreenOffset(preciseY, map.scrollY, map.loopY, mapH);
  const int64_t dx = int64_t{preciseX} - oldX;
  const int64_t dy = int64_t{preciseY} - oldY;
  // The view follows only once the player is past its middle, shifted by the camera offset, in the
  // direction of the move. With a view height of 240, tiles of 16 and no offset, that is a screen
  // place above 112. On an axis without loop the scroll stops at the map's edge.
  if (dy > 0 && 4 * sy > 2 * (2 * cy + viewH - t)) {
    const int64_t moved = int64_t{map.scrollY} + dy;
    map.scrollY = SaturateToInt32(map.loopY ? moved : ClampScroll(moved, (mapH - viewH) * 4));
  }
  if (dx < 0 && 4 * sx < 2 * (viewW + 2 * cx - t)) {
    const int64_t moved = int64_t{map.scrollX} + dx;
    // A looping scroll moving left is brought back into the map's width, while one moving right
    // may run past it; ScreenOffset adds whole maps where the difference turns negative.
    map.scrollX = SaturateToInt32(map.loopX ? Modulo(moved, mapW * 4) : std::max<int64_t>(moved, 0));
  }
  if (dx > 0 && 4 * sx > 2 * (2 * cx + viewW - t)) {
    const int64_t moved = int64_t{map.scrollX} + dx;
    map.scrollX = SaturateToInt32(map.loopX ? moved : ClampScroll(moved, (mapW - viewW) * 4));
  }
  if (dy < 0 && 4 * sy < 2 * (viewH + 2 * cy - t)) {
    const int64_t moved = int64_t{map.scrollY} + dy;
    map.scrollY = SaturateToInt32(map.loopY ? Modulo(moved, mapH * 4) : std::max<int64_t>(moved, 0));
  }
}

void Game_Player::RecordPlayerStep(int32_t stepDirection) {
  // Formation mode needs only the latest direction, since all followers copy it at once. Otherwise
  // the step joins the history that the followers read with a delay.
  if (formationMode) {
    lastStepDirection = stepDirection;
  } else {
    stepHistory.insert(stepHistory.begin(), stepDirection);
  }
  stepRecorded = true;
}

// Puts the followers on the player's exact place and forgets the old trail. The zeros are entries
// without a step, so followers stay until real steps have moved far enough down the list.
void Game_Player::GatherFollowers() {
  for (Game_Character& follower : followers) {
    follower.x = x;
    follower.y = y;
    follower.preciseX = preciseX;
    follower.preciseY = preciseY;
    follower.subX = subX;
    follower.subY = subY;
  }
  stepHistory.assign(kGatheredStepHistory, 0);
  shiftHistoryX.clear();
  shiftHistoryY.clear();
}

// A follower's shadow setting: -1 the player's, below -1 none.
uint8_t Game_Player::FollowerShadow(int32_t number) {
  // Followers are numbered from 1, the settings from 0.
  const int32_t value = GameSystemState.followerShadowNumbers[static_cast<size_t>(number - 1)];
  if (value == -1) return PlayerShadow();
  if (value < -1) return 255;
  return static_cast<uint8_t>(value & 0xFF);
}

void Game_Player::UpdateFollower(Game_Character& follower, int32_t number) {
  const bool follow = FollowersFollow();
  const int32_t value = FollowerValue();
  if (follow) follower.moveSpeed = moveSpeed;
  if (follower.extraBytes.empty()) follower.extraBytes.push_back(0);
  follower.extraBytes[0] = FollowerShadow(number);
  if (follow && stepRecorded) {
    // The delay in steps grows with the follower's number: with a distance of 2, follower 1 reads
    // entry 2 and begins on the player's third step after gathering. A distance of 0 or less
    // counts as 1, and an index past the end gives direction 0.
    const int64_t index = int64_t{number} * std::max(1, value);
    int32_t stepDirection = 0;
    if (formationMode) {
      stepDirection = lastStepDirection;
    } else if (index < static_cast<int64_t>(stepHistory.size())) {
      stepDirection = stepHistory[static_cast<size_t>(index)];
    }
    follower.StepByDirection(stepDirection, true);
  }
  if (follow && shiftRecorded) {
    const size_t pairs = std::min(shiftHistoryX.size(), shiftHistoryY.size());
    int32_t sx = 0;
    int32_t sy = 0;
    if (formationMode) {
      if (pairs > 1) {
        sx = shiftHistoryX[0];
        sy = shiftHistoryY[0];
      }
    } else {
      // Shifts use three entries per unit of distance, so follower 2 at distance 2 reads entry 12.
      // An index past the end gives a shift of 0, 0.
      const int64_t index = int64_t{number} * std::max<int64_t>(1, 3 * int64_t{value});
      if (index < static_cast<int64_t>(pairs)) {
        sx = shiftHistoryX[static_cast<size_t>(index)];
        sy = shiftHistoryY[static_cast<size_t>(index)];
      }
    }
    follower.ShiftCharacterByPixels(sx, sy);
    follower.FaceByVector(sx, sy);
  }
  follower.UpdateCharacter();
  const CurrentMap& map = GameCurrentMap;
  const auto wrap = [](int32_t& grid, int32_t& precise, int64_t tiles) {
    const int64_t span = 2 * tiles;
    if (span <= 0 || (grid >= 0 && grid < span)) return;
    // Like the player, a follower wraps only when its drawn place matches the grid place. It
    // leaves the scroll alone, which belongs to the player's wrap.
    if (int64_t{precise} != int64_t{grid} * TileSize * 2) return;
    grid = static_cast<int32_t>(WrapInto(grid, span));
    precise = SaturateToInt32(int64_t{grid} * TileSize * 2);
  };
  if (map.loopX) wrap(follower.x, follower.preciseX, map.GetMapWidth());
  if (map.loopY) wrap(follower.y, follower.preciseY, map.GetMapHeight());
}

void Game_Player::UpdateFollowers() {
  for (int32_t number = 1; number <= kFollowerCount; ++number) {
    UpdateFollower(followers[static_cast<size_t>(number - 1)], number);
  }
  // One entry leaves for each step recorded, so the list keeps the length GatherFollowers gave it.
  // It must happen after all followers have read their entries.
  if (stepRecorded && !formationMode && !stepHistory.empty()) stepHistory.pop_back();
  // The kept length grows with the distance, as the followers' delay does: a distance of 2 keeps
  // 36 pairs.
  const int64_t kept = 18 * int64_t{FollowerValue()};
  if (shiftRecorded && !formationMode && static_cast<int64_t>(shiftHistoryX.size()) > kept) {
    shiftHistoryX.pop_back();
    if (!shiftHistoryY.empty()) shiftHistoryY.pop_back();
  }
  // Each recorded step or shift is followed once; a flag left set would make the followers repeat
  // it next frame.
  stepRecorded = false;
  shiftRecorded = false;
}

bool Game_Player::CheckTriggersAtPlayer(const TriggerKinds& kinds) {
  if (EventIsRunning()) return false;
  const int64_t px = x;
  const int64_t py = y;
  const int64_t pt = tallCollision ? 1 : 0;
  bool found = false;
  for (Game_Event& event : GameCurrentMap.events) {
    const int32_t kind = event.trigger;
    // The range test guards the index into kinds.
    if (kind < 0 || kind >= kTriggerKinds || !kinds[static_cast<size_t>(kind)]) continue;
    const Reach reach(event);
    if (!Between(py - reach.y - pt, event.y, py + reach.y + reach.tall)) continue;
    // Only event-touch events match one half tile to either side. Without reach and with the
    // player at x 10, they match at 9 to 11 and the other kinds only at 10.
    const int64_t widen = kind == kTriggerEventTouch ? 1 : 0;
    if (!Between(px - reach.x - widen, event.x, px + reach.x + widen)) continue;
    if (Jumping(event)) continue;
    found = true;
    // No early exit: all matching events are asked. The result says that a match was found, even
    // if the event has no commands and its flag stays unset.
    event.RequestStart();
  }
  return found;
}

namespace {

// The place in front of a character facing d, with its sub-tile offsets and the map's loops.
void FrontPlace(const Game_Player& player, int64_t& fx, int64_t& fy) {
  const int32_t d = player.direction;
  const int64_t s = player.stepSize;
  fx = player.x;
  fy = player.y;
  if (d == 3 || d == 6 || d == 9) fx += s;
  if (d == 1 || d == 4 || d == 7) fx -= s;
  if (d == 1 || d == 2 || d == 3) fy += s;
  // A tall player looks two half tiles up whatever the step size, past the upper half of the body.
  if (d == 7 || d == 8 || d == 9) fy = player.tallCollision ? fy - 2 : fy - s;
  // With a positive offset the place to the left or above is one half tile nearer, as in
  // CheckShiftTouch.
  if ((d == 1 || d == 4 || d == 7) && player.subX > 0) fx += 1;
  if (d > 6 && player.subY > 0) fy += 1;
  const CurrentMap& map = GameCurrentMap;
  const int64_t spanX = 2 * int64_t{map.GetMapWidth()};
  const int64_t spanY = 2 * int64_t{map.GetMapHeight()};
  if (map.loopX) {
    if (fx >= spanX - 1) fx = fx - spanX + 1;
    if (fx < 0) fx += spanX;
  }
  if (map.loopY) {
    if (fy >= spanY - 1) fy = fy - spanY + 1;
    if (fy < 0) fy += spanY;
  }
}

}  // namespace

bool Game_Player::CheckTriggersInFront(const TriggerKinds& kinds) {
  if (EventIsRunning()) return false;
  const int32_t d = direction;
  int64_t fx = 0;
  int64_t fy = 0;
  FrontPlace(*this, fx, fy);
  const int64_t pt = (d == 4 || d == 5 || d == 6) && tallCollision ? 1 : 0;
  // A player facing sideways between two half rows also reaches the lower one; ex does the same
  // for columns when facing up or down.
  const int64_t ey = (d == 4 || d == 6) && subY > 0 ? 1 : 0;
  const int64_t ex = (d == 2 || d == 8) && subX > 0 ? 1 : 0;
  const auto selected = [&kinds](const Game_Event& event) {
    return event.trigger >= 0 && event.trigger < kTriggerKinds && kinds[static_cast<size_t>(event.trigger)];
  };
  for (Game_Event& event : GameCurrentMap.events) {
    if (!selected(event)) continue;
    const Reach reach(event);
    // Stops at the first match in list order, unlike the check at the player. Walk-on events are
    // passed over, as they start from being stood on.
    if (Between(fy - reach.y - pt, event.y, fy + reach.y + ey + reach.tall) &&
        Between(fx - reach.x - 1, event.x, fx + reach.x + ex + 1) && !Jumping(event) &&
        !event.IsWalkOnEvent()) {
      event.RequestStart();
      return true;
    }
  }
  // Reached only when nothing directly in front matched. A counter lets the player act on an event
  // one whole tile behind it.
  if (!GameCurrentMap.IsCounterTile(SaturateToInt32(fx), SaturateToInt32(fy))) return false;
  // Two half tiles whatever the step size. Facing right from x 10 with a step of 2, the front is
  // 12 and the place beyond is 14, so events at x 13 to 15 match without reach.
  const int64_t h = (d == 3 || d == 6 || d == 9) ? 2 : (d == 1 || d == 4 || d == 7) ? -2 : 0;
  const int64_t beyondY = (d == 1 || d == 2 || d == 3) ? fy + 2 : (d == 7 || d == 8 || d == 9) ? fy - 2 : fy;
  for (Game_Event& event : GameCurrentMap.events) {
    if (!selected(event)) continue;
    const Reach reach(event);
    if (Between(beyondY - reach.y, event.y, beyondY + reach.y + reach.tall) &&
        Between(fx + h - reach.x - 1, event.x, fx + h + reach.x + 1) && !Jumping(event) &&
        !event.IsWalkOnEvent()) {
      event.RequestStart();
      return true;
    }
  }
  return false;
}

// The direction only widens the range for a player between half tiles: TakeInputStep passes 0 for
// no widening, CheckShiftTouch the keypad direction of the shift.
bool Game_Player::CheckTouchTriggersAt(int32_t placeX, int32_t placeY, int32_t stepDirection) {
  if (EventIsRunning()) return false;
  const int64_t pt = tallCollision ? 1 : 0;
  const int64_t ey = (stepDirection == 4 || stepDirection == 6) && subY > 0 ? 1 : 0;
  const int64_t ex = (stepDirection == 2 || stepDirection == 8) && subX > 0 ? 1 : 0;
  bool found = false;
  for (Game_Event& event : GameCurrentMap.events) {
    if (event.trigger != kTriggerPlayerTouch && event.trigger != kTriggerEventTouch) continue;
    const Reach reach(event);
    if (!Between(int64_t{placeY} - reach.y - pt, event.y, int64_t{placeY} + reach.y + ey + reach.tall))
      continue;
    if (!Between(int64_t{placeX} - reach.x - 1, event.x, int64_t{placeX} + reach.x + ex + 1)) continue;
    // Walk-on events are left to CheckArrival, which tests them once the player stands there.
    if (Jumping(event) || event.IsWalkOnEvent()) continue;
    event.RequestStart();
    found = true;
  }
  return found;
}

void TurnTowardPlayer(Game_Character& character) { character.TurnTowardPlayer(); }
