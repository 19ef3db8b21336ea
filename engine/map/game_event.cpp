/*
 * Keeps a map event on the right page and moves and starts it frame by frame. Refresh asks
 * SelectPage for the page whose conditions hold and, only on a change, has TakePage copy its look,
 * route, trigger and commands. UpdateEvent runs a frame in fixed order: erase fade, motion,
 * autonomous movement, touch tests, loop wrap, standing triggers. Starting is just a flag set by
 * RequestStart; a parallel page gets its own interpreter instead. Grid places count half tiles and
 * precise places quarter pixels, so grid times TileSize * 2 is the matching precise value.
 */
#include "engine/map/game_event.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/data/engine_random.h"
#include "engine/data/game_basic_data.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/map/map_arithmetic.h"
#include "engine/state/engine_globals.h"
#include "engine/state/system_state.h"

bool EventReloadRefreshActive = false;
uint32_t MapEventsGeneration = 0;

namespace {

// Page flag bits.
constexpr uint8_t kFlagStepAnim = 0x01;
constexpr uint8_t kFlagWalkAnim = 0x02;
constexpr uint8_t kFlagDirectionFix = 0x04;
constexpr uint8_t kFlagPassThrough = 0x08;
constexpr uint8_t kFlagAboveAll = 0x10;
constexpr uint8_t kFlagTallCollision = 0x20;
// Both half-tile bits are read only in the constructor, for the starting place; a page taken later
// with other bits does not move the event.
constexpr uint8_t kFlagHalfTileHigher = 0x40;
constexpr uint8_t kFlagHalfTileLeft = 0x80;

// An approaching event walks at random from this many half tiles away (both axes summed).
constexpr int64_t kApproachRange = 20;

// A FrameStep below 1 counts as 1, so the erase fade still runs down.
int32_t FrameStepOrOne() { return std::max(FrameStep, 1); }

int32_t PlayerTall() { return GamePlayer.tallCollision ? 1 : 0; }

// Brings a position that left a looping axis back by whole map spans while the drawn position
// glides on across the seam.
void WrapAxis(int32_t& grid, int32_t& precise, int64_t tiles) {
  if (tiles <= 0) return;
  const int64_t span = 2 * tiles;
  const int64_t quarters = tiles * TileSize * 4;
  const int64_t gridQuarters = int64_t{grid} * TileSize * 2;
  // Wraps as soon as the grid place is outside while the drawn place is level with it or still on
  // the map's side of it. Both shift by the same whole spans below, which keeps the gap between
  // them and so the glide.
  const bool outLow = grid < 0 && gridQuarters <= precise;
  const bool outHigh = grid >= span && precise <= gridQuarters;
  if (!outLow && !outHigh) return;
  int64_t g = grid;
  int64_t p = precise;
  if (g >= span) {
    const int64_t turns = g / span;
    g -= turns * span;
    p -= turns * quarters;
  }
  if (g < 0) {
    // Rounds up to the fewest spans that lift the value to 0 or more. On a 20-tile axis (span 40)
    // grid -1 gives (1 + 39) / 40 = 1 turn and lands on 39; -40 also gives 1 turn and lands on 0.
    const int64_t turns = (-g + span - 1) / span;
    g += turns * span;
    p += turns * quarters;
  }
  grid = SaturateToInt32(g);
  precise = SaturateToInt32(p);
}

}  // namespace

bool EventIsRunning() { return static_cast<bool>(MainInterpreter().commands); }

Game_Event::Game_Event(int32_t map, const MapEvent& definition) : mapId(map), mapEvent(definition) {
  id = definition.id;
  erased = false;
  startRequested = false;
  // If no page holds, Refresh returns at once because activePage is already -1, so the
  // pass-through state of a pageless event has to be set here.
  passThrough = true;
  SetCharacterPosition(definition.x, definition.y, 0);
  if (!mapEvent.pages.empty()) {
    // With no page holding, the first page's half-tile bits still decide the place. A definition.y
    // of 5 with the higher bit gives y = 9, and the precise value is recomputed so that the two
    // agree.
    const int32_t selected = std::max(SelectPage(), 0);
    const uint8_t flags = mapEvent.pages[static_cast<size_t>(selected)].moveRoute.optionBits;
    if ((flags & kFlagHalfTileHigher) != 0) {
      y = SaturateToInt32(2 * int64_t{definition.y} - 1);
      preciseY = SaturateToInt32(int64_t{y} * TileSize * 2);
    }
    if ((flags & kFlagHalfTileLeft) != 0) {
      x = SaturateToInt32(2 * int64_t{definition.x} - 1);
      preciseX = SaturateToInt32(int64_t{x} * TileSize * 2);
    }
  }
  // Has to follow the placing: taking a page ends in CheckStandingTriggers, which compares x and y
  // with the player's.
  Refresh();
}

Game_Event Game_Event::BeforeSavedBlock(int32_t map, const MapEvent& definition) {
  Game_Event event;
  event.mapId = map;
  event.mapEvent = definition;
  event.id = definition.id;
  event.erased = false;
  event.passThrough = true;
  // Never placed: the block holds the place, and the running map is not the one it stands on.
  const int32_t selected = event.SelectPage();
  // Calls TakePage directly, since Refresh would go on to CheckStandingTriggers, which tests
  // against the running map and could set a start request.
  if (selected >= 0) event.TakePage(selected);
  return event;
}

int32_t Game_Event::SelectPage() const {
  // Walks from the last page down, so later pages win: if pages 0 and 2 hold, the result is 2. An
  // empty page list gives -1.
  for (int32_t index = static_cast<int32_t>(mapEvent.pages.size()) - 1; index >= 0; --index) {
    if (CheckEventPageConditions(mapEvent.pages[static_cast<size_t>(index)], mapEvent.id)) return index;
  }
  return -1;
}

void Game_Event::Refresh() {
  const int32_t selected = erased ? -1 : SelectPage();
  // Taking the same page again would restart its route and parallel interpreter and drop a pending
  // start request.
  if (selected == activePage) return;
  if (selected < 0) {
    activePage = -1;
    startRequested = false;
    tileGraphic = -1;
    SetCharacterGraphic(std::string());
    SetOverlayChip(std::string(), 1);
    passThrough = true;
    moveType = 0;
    // This is also the value of the decide trigger, but with the command list emptied RequestStart
    // no longer sets the flag.
    trigger = 0;
    commands.clear();
    parallelInterpreters.clear();
    return;
  }
  TakePage(selected);
  CheckStandingTriggers();
}

void Game_Event::TakePage(int32_t index) {
  // The index must be a valid page. The page is copied, so the event works on its own data from
  // here on.
  page = mapEvent.pages[static_cast<size_t>(index)];
  activePage = index;
  startRequested = false;
  tileGraphic = page.graphicNumber;
  const uint8_t flags = page.moveRoute.optionBits;
  if (!EventReloadRefreshActive) {
    SetCharacterGraphic(page.graphicFile);
    walkAnim = (flags & kFlagWalkAnim) != 0;
    stepAnim = (flags & kFlagStepAnim) != 0;
    opacity = page.opacity;
    blendMode = page.blendMode;
    moveType = page.moveRoute.moveType;
    moveSpeed = page.moveRoute.moveSpeed;
    moveFrequency = page.moveRoute.moveFrequency;
    animSpeed = page.moveRoute.animationSpeed;
  }
  // Compares with the last page's direction, not with the way the event faces now. An event that
  // turned to 4 on a page with direction 2 keeps facing 4 if the new page also says 2. The pattern
  // below follows the same rule.
  if (pageDirection != page.direction) {
    direction = pageDirection = page.direction;
    facingBeforeStart = 0;
  }
  if (standPattern != page.pattern) pattern = standPattern = page.pattern;
  // A forced route goes on; the page's route waits as the own route behind it.
  if (forcedRoute) {
    savedRoute = page.moveRoute;
    savedRoutePos = 0;
  } else {
    route = page.moveRoute;
    routePos = 0;
  }
  // Taking a page ends a running erase fade. An event that has finished fading does not come here:
  // Refresh finds no page for it, and eraseTotal stays set.
  eraseRemaining = eraseTotal = -1;
  tallCollision = (flags & kFlagTallCollision) != 0;
  directionFix = (flags & kFlagDirectionFix) != 0;
  passThrough = (flags & kFlagPassThrough) != 0;
  aboveAll = (flags & kFlagAboveAll) != 0;
  trigger = page.trigger;
  commands = page.commands;
  // A page without extra bytes leaves the list empty: its readers take no shadow and no reach.
  extraBytes = page.extraBytes;
  stepSize = GameBasicDataRecord.ByteOrZero(kBasicByteWholeTileMovement) == 1 ? 2 : 1;
  parallelInterpreters.clear();
  // The interpreter is only cleared here, not started; ParallelInterpreterDue starts it on its
  // first call.
  if (trigger == kTriggerParallel) {
    parallelInterpreters.emplace_back();
    parallelInterpreters.back().ClearInterpreterState();
  }
}

void Game_Event::RequestStart() {
  if (!commands.empty() && eraseTotal == -1) startRequested = true;
}

int32_t Game_Event::ReachX() const {
  // The two reach bytes count only when at least three bytes are present, so a shorter list means
  // no reach on either axis.
  if (activePage < 0 || page.extraBytes.size() < 3) return 0;
  return page.extraBytes[1];
}

int32_t Game_Event::ReachY() const {
  if (activePage < 0 || page.extraBytes.size() < 3) return 0;
  return page.extraBytes[2];
}

bool Game_Event::IsWalkOnEvent() const {
  const bool showsNothing = tileGraphic == -1 && graphicName.empty();
  if (!showsNothing && !passThrough) return false;
  const int32_t unit = GameBasicDataRecord.ByteOrZero(kBasicByteWholeTileMovement);
  return GameCurrentMap.CanPassTile(x, y, 0, unit + 1);
}

bool Game_Event::PlayerStandsWithin() const {
  const int64_t px = GamePlayer.x;
  const int64_t py = GamePlayer.y;
  const int64_t rx = ReachX();
  const int64_t ry = ReachY();
  const int64_t pt = PlayerTall();
  // A tall player also matches from one half tile lower, unless the event is tall too. With the
  // event at 10, 10, no reach and neither tall, the player must be at y 10 and x 9 to 11.
  const int64_t ptBelow = tallCollision ? 0 : pt;
  return py >= y - ry - pt && y + ry >= py - ptBelow && x - rx - 1 <= px && px <= x + rx + 1 &&
         jumpCount <= 0 && IsWalkOnEvent();
}

void Game_Event::CheckStandingTriggers() {
  if (trigger == kTriggerEventTouch && !EventIsRunning() && PlayerStandsWithin()) RequestStart();
  // Autorun asks again each frame, even while another event runs; the flag simply stays set until
  // it is taken.
  if (trigger == kTriggerAutorun) RequestStart();
}

void Game_Event::CheckEventTouchAt(int32_t targetX, int32_t targetY) {
  if (EventIsRunning() || GameCurrentMap.FindEvent(mapEvent.id) == nullptr) return;
  if (trigger != kTriggerEventTouch) return;
  const int64_t px = GamePlayer.x;
  const int64_t py = GamePlayer.y;
  const int64_t rx = ReachX();
  const int64_t ry = ReachY();
  const int64_t pt = PlayerTall();
  // Covers the events that are not walk-on, while PlayerStandsWithin covers those that are, so the
  // two event-touch tests never both apply to an event in the same state.
  if (py >= targetY - ry - pt && targetY + ry >= py - pt && targetX - rx - 1 <= px &&
      px <= targetX + rx + 1 && jumpCount <= 0 && !IsWalkOnEvent()) {
    RequestStart();
  }
}

void Game_Event::TryStepInDirection(int32_t stepDirection, bool turnFirst) {
  const bool free = CanStep(x, y, stepDirection);
  // Without reach the touch test is needed only when the way is blocked. With reach the player can
  // be inside it while the way is free, so each step tests. The test goes before SingleStep
  // because the target is counted from the place before the step.
  if (!free || ReachX() != 0 || ReachY() != 0) {
    CheckEventTouchAt(SaturateToInt32(int64_t{x} + HorizontalOffset(stepDirection, stepSize)),
                      SaturateToInt32(int64_t{y} + VerticalOffset(stepDirection, stepSize)));
  }
  SingleStep(stepDirection, turnFirst);
}

void Game_Event::TryStepRandom() {
  TryStepScope scope(triesSteps, true);
  StepRandom();
}

void Game_Event::TryStepTowardPlayer() {
  TryStepScope scope(triesSteps, true);
  StepTowardPlayer();
}

void Game_Event::TryStepForward() {
  switch (direction) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
      TryStepInDirection(direction, false);
      break;
    default:
      break;
  }
}

void Game_Event::UpdateEraseFade() {
  if (eraseTotal == -1 || erased) return;
  // Tested before the count goes down, so the frame that reaches 0 still draws opacity 0 and the
  // page is lost on the next one. With total 10 and start 255, 9 frames left give 255 * 9 / 10 =
  // 229.
  if (eraseRemaining < 1) {
    erased = true;
    Refresh();
  }
  eraseRemaining = SaturateToInt32(int64_t{eraseRemaining} - FrameStepOrOne());
  // A fade of length 0 would otherwise divide by zero.
  const int64_t total = eraseTotal == 0 ? 1 : eraseTotal;
  // The frame the page is lost would go below 0.
  opacity =
      static_cast<int16_t>(std::clamp<int64_t>(int64_t{eraseStartOpacity} * eraseRemaining / total, 0, 255));
}

void Game_Event::MoveAutonomously() {
  if (GameSystemState.autonomousMoveDuringEvents == 0 && EventIsRunning()) return;
  const int64_t frequency = moveFrequency;
  // The wait grows with the square of moveFrequency: at 3 the event acts once stopCount passes
  // 180, at 0 once it passes 0.
  if (frequency * frequency * 20 >= stopCount) return;
  switch (moveType) {
    case 1:
      RunMoveRoute();
      break;
    case 2: {
      const uint32_t roll = EngineRandom(0) % 6;
      if (roll <= 3) {
        TryStepRandom();
      } else if (roll == 4) {
        TryStepForward();
      } else {
        // One roll in six takes no step and begins the wait anew.
        stopCount = 0;
      }
      break;
    }
    case 3: {
      const CurrentMap& map = GameCurrentMap;
      // On a looping axis the distance is taken with the map's span in half tiles, so a player
      // across the seam is handled as near.
      const int64_t dx = LoopDistance(int64_t{x} - GamePlayer.x, map.loopX, 2 * int64_t{map.GetMapWidth()});
      const int64_t dy = LoopDistance(int64_t{y} - GamePlayer.y, map.loopY, 2 * int64_t{map.GetMapHeight()});
      if (Magnitude(dx) + Magnitude(dy) >= kApproachRange) {
        TryStepRandom();
        break;
      }
      const uint32_t roll = EngineRandom(0) % 6;
      if (roll <= 3) {
        TryStepTowardPlayer();
      } else if (roll == 4) {
        TryStepRandom();
      } else {
        TryStepForward();
      }
      break;
    }
    default:
      break;
  }
}

void Game_Event::CheckShiftTouch() {
  if (shiftRequestX == 0 || shiftRequestY == 0) return;
  const int64_t fx = subX >= 1 ? 1 : 0;
  const int64_t fy = subY >= 1 ? 1 : 0;
  const int64_t tx = shiftRequestX > 0 ? int64_t{x} + 1 : int64_t{x} - 1 + fx;
  const int64_t ty = shiftRequestY > 0 ? int64_t{y} + 1 : int64_t{y} - 1 + fy;
  CheckEventTouchAt(SaturateToInt32(tx), SaturateToInt32(ty));
}

void Game_Event::WrapAroundLoops() {
  const CurrentMap& map = GameCurrentMap;
  if (map.loopX) WrapAxis(x, preciseX, map.GetMapWidth());
  if (map.loopY) WrapAxis(y, preciseY, map.GetMapHeight());
}

CommandInterpreter* Game_Event::ParallelInterpreterDue() {
  if (parallelInterpreters.empty() || eraseTotal != -1) return nullptr;
  CommandInterpreter& interpreter = parallelInterpreters.front();
  if (!interpreter.commands) {
    // An interpreter without commands is either new or has finished its run, so a parallel page
    // starts over as long as it stays active.
    interpreter.StartRun(CommandListRef::MapEvent(mapEvent.id), mapEvent.id, -1);
  }
  return &interpreter;
}

void Game_Event::UpdateEvent() {
  // Routes run commands and sounds; one that replaced the map's events (a loaded save) freed
  // this event, which is then left alone.
  const uint32_t generation = MapEventsGeneration;
  // Captures the number by value and not the event, so it can still be called after the event was
  // freed.
  const auto replaced = [generation] { return generation != MapEventsGeneration; };
  UpdateEraseFade();
  UpdateCharacter();
  if (replaced()) return;
  MoveAutonomously();
  if (replaced()) return;
  CheckShiftTouch();
  // Comes after the motion and the shift test, which work with the place before wrapping, and
  // before the standing triggers, which need the place on the map.
  WrapAroundLoops();
  CheckStandingTriggers();
}

void Game_Event::EndFrame() {
  // Cleared last, because CheckShiftTouch reads the requests; left standing, they would test the
  // same touch again next frame.
  shiftMoving = 0;
  shiftCrossed = 0;
  shiftRequestX = 0;
  shiftRequestY = 0;
  shiftDoneX = 0;
  shiftDoneY = 0;
}
