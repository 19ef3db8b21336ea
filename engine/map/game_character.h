#pragma once

// Everything that stands and moves on the map: the player with its followers and every map
// event. The grid position is in half tiles (a character covers columns x and x + 1 and stands
// on row y), the drawn position in quarter pixels, sub-tile offsets in pixels; a character at
// rest has preciseX = x * tileSize * 2 + 4 * subX (the same vertically). Copied whole into game
// snapshots.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/move_route.h"

class CharacterSprite;

// Numeric-keypad directions.
inline constexpr int16_t kDirectionDown = 2;
inline constexpr int16_t kDirectionLeft = 4;
inline constexpr int16_t kDirectionRight = 6;
inline constexpr int16_t kDirectionUp = 8;
inline constexpr int32_t kPlayerCharacterId = -2;
// A shake of this many half swings or more never ends.
inline constexpr int32_t kEndlessShake = 100000;
// Overlay chip slots 1 to 5.
inline constexpr int32_t kOverlayChipSlots = 5;

class Game_Character {
 public:
  std::string graphicName;
  int32_t id = kPlayerCharacterId;
  int32_t x = 0;
  int32_t y = 0;
  int32_t preciseX = 0;
  int32_t preciseY = 0;
  // A map tile drawn as the character; -1 none.
  int32_t tileGraphic = -1;
  int16_t opacity = 255;
  int16_t blendMode = 0;
  int16_t direction = kDirectionDown;
  int16_t pattern = 1;
  int16_t standPattern = 1;
  // The facing last taken from an event page.
  int16_t pageDirection = kDirectionDown;
  // 0 ordinary, 1 "T.png", 2 "TX.png", -1 "$.png".
  int16_t chipLayout = 0;
  bool forcedRoute = false;
  bool passThrough = false;
  bool isPlayer = false;
  bool eightDirChip = false;
  // 0 none, 1 own route, 2 random, 3 approach the player.
  int16_t moveType = 0;
  // Levels 0 to 6; stored as given, clamped where a table is read.
  int16_t moveSpeed = 3;
  int16_t animSpeed = 2;
  int16_t moveFrequency = 6;
  int16_t animStep = 0;
  int16_t cycleMiddle = 1;
  int32_t stopCount = 0;
  int32_t jumpCount = 0;
  int32_t jumpPeak = 0;
  int32_t routeWait = 0;
  // The facing before an event's start turned it to the player; 0 none.
  int32_t facingBeforeStart = 0;
  // The route being run (own or forced) and the own route kept while a forced one runs.
  MoveRoute route;
  MoveRoute savedRoute;
  int16_t routePos = 0;
  int16_t savedRoutePos = 0;
  bool walkAnim = true;
  bool stepAnim = false;
  bool directionFix = false;
  bool aboveAll = false;
  bool turnedToPlayer = false;
  // Half tiles per step: 1 or 2.
  int32_t stepSize = 1;
  // With half-tile steps the character also occupies the row above its own.
  bool tallCollision = false;
  bool slideAlong = false;
  bool slideOnce = false;
  int16_t appliedExtraGraphic = -1;
  bool erased = false;
  bool isFollower = false;
  bool stepRecorded = false;
  bool moving = false;
  bool movingPrev = false;
  bool movingPrev2 = false;
  // Pixels the character is drawn raised.
  int32_t height = 0;
  std::vector<int32_t> effectList;
  int32_t chipWidth = 0;
  int32_t chipHeight = 0;
  // Timed colour flash: packed red, green, blue percentages.
  uint32_t flashColour = 0;
  int32_t flashTotal = 1;
  int32_t flashRemaining = 0;
  int32_t shakeAmpX = 0;
  int32_t shakeAmpY = 0;
  // Half swings left; kEndlessShake or more never ends.
  int32_t shakeCount = 0;
  int32_t shakePeriod = 1;
  int32_t shakePhase = 0;
  int32_t shiftX = 0;
  int32_t shiftY = 0;
  // Repeating colour cycle.
  uint32_t blinkColour = 0;
  int32_t blinkPeriod = 0;
  int32_t blinkPhase = 0;
  int32_t blinkMode = 0;
  int32_t lastStepDir = 0;
  // Entry 0 the shadow number; an event's page bytes 1 and 2 its trigger reach.
  std::vector<uint8_t> extraBytes = std::vector<uint8_t>(1, 0);
  std::vector<int32_t> stepHistory;
  int32_t fadeTarget = 0;
  int32_t fadeStart = 0;
  int32_t fadeRemaining = 0;
  int32_t fadeTotal = 0;
  // Slot 1 first; never ends with an empty name.
  std::vector<std::string> overlayChips;
  int32_t patternOverride = 0;
  int32_t animMode = 0;
  int32_t graphicReload = 0;
  bool maskFlag = false;
  // The sprite that drew the character last; not owned, not saved.
  CharacterSprite* sprite = nullptr;
  int32_t subX = 0;
  int32_t subY = 0;
  int32_t shiftMoving = 0;
  int32_t shiftCrossed = 0;
  int32_t shiftRequestX = 0;
  int32_t shiftRequestY = 0;
  int32_t shiftDoneX = 0;
  int32_t shiftDoneY = 0;
  int32_t shiftDonePrevX = 0;
  int32_t shiftDonePrev2X = 0;
  int32_t shiftDonePrevY = 0;
  int32_t shiftDonePrev2Y = 0;
  std::vector<int32_t> shiftHistoryX;
  std::vector<int32_t> shiftHistoryY;
  bool shiftRecorded = false;
  double animTimer = 0.0;

  Game_Character();
  Game_Character(const Game_Character&) = default;
  Game_Character(Game_Character&&) noexcept = default;
  Game_Character& operator=(const Game_Character&) = default;
  Game_Character& operator=(Game_Character&&) noexcept = default;
  virtual ~Game_Character() = default;

  virtual void Refresh() {}

  // Tall collision, step size and the standing pattern from the basic game data.
  void ApplyCharacterSystemOptions();
  // Stores and returns whether the drawn position has not yet reached the grid position.
  bool UpdateMovingFlag();
  // Screen X of the character's centre and screen Y of its base line (raised by the jump and the
  // height), in pixels; wrapNegative brings positions left of or above the screen round on a
  // looping map.
  int32_t GetCharacterScreenX(bool wrapNegative) const;
  int32_t GetCharacterScreenY(bool wrapNegative) const;
  // The base line for the draw order: no jump, no height.
  int32_t GetCharacterDrawOrderY() const;

  // The chip file name, and the chip layout its name gives.
  void SetCharacterGraphic(const std::string& name);
  // Overlay slot 1 to 5 (others clamped); empty names at the end are dropped.
  void SetOverlayChip(const std::string& name, int32_t slot);
  // Faces the eight-way direction nearest to (dx, dy) in screen axes, with eight-direction chips.
  void FaceByVector(int32_t dx, int32_t dy);

  // Whether a sprite would show: a chip file or a tile.
  bool HasGraphic() const { return !graphicName.empty() || tileGraphic != -1; }
  // May the character standing at (x, y) take one step of stepSize in the direction (0 or 5: may
  // it stand there), against the map edges, the tiles, the events and the player.
  bool CanStep(int32_t x, int32_t y, int32_t direction) const;
  // Places the character: unit 0 takes tiles, 1 half tiles. A place outside the map is reported
  // and clamped to the last tile.
  void SetCharacterPosition(int32_t x, int32_t y, int32_t unit);
  // One frame: gliding or jumping, the effect timers, the walking animation, the forced route
  // and the moving history.
  void UpdateCharacter();
  // One frame of the drawn position toward the grid position.
  void AdvanceCharacterMotion();
  // Single steps; with turnFirst the character turns even when the step is blocked.
  void StepDown(bool turnFirst);
  void StepLeft(bool turnFirst);
  void StepRight(bool turnFirst);
  void StepUp(bool turnFirst);
  void StepDownLeft(bool turnFirst);
  void StepDownRight(bool turnFirst);
  void StepUpLeft(bool turnFirst);
  void StepUpRight(bool turnFirst);
  // Single step of a keypad direction (1 to 9 but 5); others do nothing.
  void StepByDirection(int32_t direction, bool turnFirst);

  // The route interpreters: the own route of a map event of move type 1, and a forced route (or
  // the player's own route). Each runs commands until one moves or turns, or the route waits.
  void RunMoveRoute();
  void RunForcedMoveRoute();
  // What the move-route command does: keeps the own route (unless one is kept already), takes
  // newRoute as a forced route from its start and runs it at once.
  void StartForcedMoveRoute(const MoveRoute& newRoute);

  // Moves by up to (dx, dy) pixels through sub-tile offsets, entering the next half tile at half a
  // tile and stopping where a step would be refused; the player's scroll follows.
  void ShiftCharacterByPixels(int32_t dx, int32_t dy);

  // Compound moves of routes and autonomous movement. Random, approach and flee steps follow the
  // game's four-way or eight-way setting; the random ones draw from EngineRandom only.
  void StepRandom();
  void StepTowardPlayer();
  void StepAwayFromPlayer();
  // Toward character ID a (byCharacter; -2 the player, -3 .. -7 the followers, 0 or more a map
  // event) or toward the tile (a, b). An ID that names no character does nothing.
  void StepTowardTarget(bool byCharacter, int32_t a, int32_t b);
  // One step opposite to the facing, which stays.
  void StepBack();
  // By (dx, dy) steps onto a place that must be free; lasts by its length and the speed.
  void Jump(int32_t dx, int32_t dy);
  // 45 degrees with eight-direction chips, else 90.
  void TurnClockwise();
  void TurnCounterclockwise();
  void TurnTowardPlayer();
  void TurnAwayFromPlayer();

  // The character block of save data on GameSaveCursor, in the current format. The reader
  // takes every older format; false at the first item past the end (what was read stays).
  bool SaveCharacter() const;
  bool LoadCharacter();
  // Takes from source the items that a block of blockFormat does not hold, which a load keeps
  // from the character it reads the block into.
  void TakeItemsBlockLacked(int16_t blockFormat, const Game_Character& source);

 protected:
  // Set while an event's own route or autonomous movement takes its steps: every single step then
  // goes through TryStepInDirection. Never set outside such a call.
  bool triesSteps = false;
  // Sets triesSteps to on for its lifetime and restores it after.
  class TryStepScope {
   public:
    TryStepScope(bool& flag, bool on) : flag_(flag), before_(flag) { flag_ = on; }
    ~TryStepScope() { flag_ = before_; }
    TryStepScope(const TryStepScope&) = delete;
    TryStepScope& operator=(const TryStepScope&) = delete;

   private:
    bool& flag_;
    bool before_;
  };
  virtual void TryStepInDirection(int32_t direction, bool turnFirst) { SingleStep(direction, turnFirst); }
  // The single step of a direction, never through the try-steps.
  void SingleStep(int32_t direction, bool turnFirst);

 private:
  // One route command; false for a route that ended or waits this frame.
  enum class RouteCommandKind { kMove, kTurn, kSetting };
  RouteCommandKind RunRouteCommand(const RouteCommand& command, const std::vector<int32_t>& args, bool forced);
  void RunRoute(bool forced);
  void TurnByRoute(int32_t facing);
  bool CanStepFrom(int32_t x, int32_t y, int32_t direction) const;
  int32_t WalkSpeed() const;
  void StraightStep(int32_t direction, bool turnFirst);
  void DiagonalStep(int32_t direction, bool turnFirst);
  int16_t DiagonalFacing(int32_t horizontal, int32_t vertical, int32_t diagonal) const;
  // Moves one step in a direction the caller has tested: facing, position, stop count, history.
  void TakeStep(int32_t direction, int16_t facing);
  void UpdateShake();
  void UpdateWalkingAnimation();
  void DropSubYAfterDown();
  void DropSubXAfterRight();
  // Shared by the approach steps: (dx, dy) is this position minus the target's.
  void StepToward(int64_t dx, int64_t dy);
  void StepTowardFourWay(int64_t dx, int64_t dy);
  void Face(int32_t facing);
  // This position minus the player's, as the turns measure it.
  bool DifferenceToPlayerForTurns(int64_t& dx, int64_t& dy) const;
  void ShiftAlongAxis(bool horizontal, int32_t distance, int32_t halfTile);
};

// The player's scroll follows its pixel shifts through this hook, which the player installs;
// it gets the drawn position from before the shift. Returns the previous hook; none by default.
using PlayerScrollFollower = void (*)(int32_t oldPreciseX, int32_t oldPreciseY);
PlayerScrollFollower SetPlayerScrollFollower(PlayerScrollFollower follower);

// Is the half-tile position free of map events that block the player (events without a graphic
// never do).
bool IsPositionFreeOfEvents(int32_t x, int32_t y);
