/*
 * Runs and draws one frame of the map: a pending load or scene reload is carried out first, then
 * map, player, scrolling layers and interpreters are updated in an order chosen by the data
 * version, and last the screen is drawn from back to front. The sprites and the tile map hold
 * pointers to GamePlayer and GameCurrentMap, so a replaced event list needs new sprites before the
 * next draw. Screen, sound and window work goes mostly through the SceneServices table. A step
 * that raises StateReloadFlag, sceneReloadRequest or RunMode -1 cuts the rest of the frame short,
 * without drawing.
 */
#include "engine/map/map_scene.h"

#include <algorithm>
#include <string>

#include "engine/data/common_event_list.h"
#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/event_calls.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/map/current_map.h"
#include "engine/map/game_event.h"
#include "engine/map/game_player.h"
#include "engine/map/map_scene_services.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/mask_screen.h"
#include "media/image/color_value.h"

namespace {

constexpr int32_t kBackScreen = -2;
constexpr int32_t kNothingPending = -100;
constexpr int32_t kPlayByFileName = -3;
// Data up to and including this version keeps the older update order of UpdateInVersionOrder.
constexpr int32_t kLastOldOrderVersion = 230;
constexpr int32_t kBlendNone = 0;
constexpr int32_t kBlendAlpha = 1;
constexpr int32_t kBlendAdd = 2;
constexpr int32_t kPrimedBranchStates = 50;
// Draw codes at or below this stand for rows of tiles; the player's and followers' codes have to
// stay above it, since DrawMapScene tests for rows first.
constexpr int32_t kWalkTileRows = -20;
// Pictures numbered at or below this lie under the tiles.
constexpr int32_t kFirstLayerAbove = -100000;
constexpr char kMapScreenshotName[] = "<MAP_SCREENSHOT>";
constexpr char kCommonEventFile[] = "BasicData/CommonEvent.dat";

const MapSceneServices& S() { return SceneServices(); }

int32_t DataVersion() { return GameBasicDataRecord.Number(kBasicNumberDataVersion); }
// Tile and scale are held at 1 or more because both are used as divisors below.
int32_t Tile() { return std::max(1, TileSize); }
int32_t Scale() { return std::max(1, ScreenScale); }

// Only the darkening half of the tone is done by brightness: a channel at or below 0 gives 255
// plus the tone, a brighter one stays 255. A tone of (-55, 0, 40) sets 200, 255, 255. With three
// channels above 0 nothing is set, and the brightness stays as the last caller left it.
void SetBrightnessFromToneThroughServices() {
  const auto& tone = GameSystemState.screenTone.current;
  if (tone[0] > 0 && tone[1] > 0 && tone[2] > 0) return;
  S().setBrightness(tone[0] <= 0 ? 255 + tone[0] : 255, tone[1] <= 0 ? 255 + tone[1] : 255,
                    tone[2] <= 0 ? 255 + tone[2] : 255);
}

// The centred scroll of one axis in quarter pixels, clamped on an axis that does not loop.
int32_t CentredScroll(int32_t target, int32_t screenPixels, int32_t cameraOffset, bool loops, int32_t mapTiles) {
  const int64_t tile = Tile();
  // The target counts half tiles, each 2 * tile quarter pixels; the + 2 moves on to the middle of
  // a character one tile wide, and half the screen is taken off. Target 20 with 16 pixel tiles and
  // a 320 pixel screen gives 42 * 16 - 640 = 32, which is 8 pixels.
  int64_t value = (2 * int64_t{target} + 2) * tile - 2 * (int64_t{screenPixels} + 2 * int64_t{cameraOffset});
  if (!loops) {
    // The upper limit is applied before the lower one, so a map smaller than the screen ends at 0:
    // 10 tiles of 16 pixels on 320 pixels give a limit of -640, which the second clamp lifts to 0.
    const int64_t limit = (int64_t{mapTiles} * tile - screenPixels) * 4;
    value = std::min(value, limit);
    value = std::max<int64_t>(value, 0);
  }
  return SaturateToInt32(value);
}

}  // namespace

MapScene::MapScene() {
  GameSystemState.fogParallax = 0;
  drawOrder.bucketHeight = BucketHeightForTileSize(TileSize);
  drawOrder.rowOffset = 0;
  ResetMapScene();
  S().loadMessageCursor();
  S().loadChoiceWindowGraphics();
}

MapScene::~MapScene() { S().releaseChoiceWindowGraphics(); }

// Ties characters and sprites together anew, in both directions, and asks each character of the
// player's party to load its graphic again. Needed after the graphic cache is cleared or the map
// is replaced, as the old sprites belong to what was there before.
void MapScene::ResetMapScene() {
  // A sprite made in place of an old one points its character at itself again.
  playerSprite = CharacterSprite(&GamePlayer);
  GamePlayer.sprite = &playerSprite;
  GamePlayer.graphicReload = 1;
  // Sized before the loop takes addresses of its elements; a later resize could move the sprites
  // and leave the followers' pointers dangling.
  followerSprites.resize(kFollowerCount);
  for (int32_t i = 0; i < kFollowerCount; ++i) {
    Game_Character& follower = GamePlayer.followers[static_cast<size_t>(i)];
    followerSprites[static_cast<size_t>(i)] = CharacterSprite(&follower);
    follower.sprite = &followerSprites[static_cast<size_t>(i)];
    follower.graphicReload = 1;
  }
  RebuildEventSprites();
  tileMap = TileMap(&GameCurrentMap);
  panorama = PanoramaLayer();
  fog = FogLayer();
  GameSystemState.fogParallax = 0;
}

void MapScene::RebuildEventSprites() {
  eventSprites.clear();
  // Reserving the full count keeps the sprites from moving while they are added, so an address
  // taken during construction stays valid.
  eventSprites.reserve(GameCurrentMap.events.size());
  for (Game_Event& event : GameCurrentMap.events) eventSprites.emplace_back(&event);
  // Remembered for CharactersUnchanged, which compares them with the live map to find out whether
  // the sprites still fit.
  eventsSeen_ = GameCurrentMap.events.data();
  eventCountSeen_ = GameCurrentMap.events.size();
  mapIdSeen_ = GameCurrentMap.mapId;
}

// True while the sprites' event pointers are still good. The array address shows a reallocated
// list, the count a grown or shrunk one, and the map ID a new map whose events happen to lie at
// the same address in the same number.
bool MapScene::CharactersUnchanged() const {
  return GameCurrentMap.events.data() == eventsSeen_ && GameCurrentMap.events.size() == eventCountSeen_ &&
         GameCurrentMap.mapId == mapIdSeen_ && eventSprites.size() == eventCountSeen_;
}

void MapScene::LoadSceneWindowGraphics() {
  S().loadMessageCursor();
  S().loadChoiceWindowGraphics();
  DiVod::MaskScreen_Create();
  DiVod::MaskScreen_SetUse(0);
}

// Carries out the requested transfer. Within the same map only the player and the scroll are
// moved; another map is loaded first, because the scroll below depends on its size and loop flags.
void MapScene::TransferPlayer() {
  RuntimeState& runtime = GameRuntimeState;
  CurrentMap& map = GameCurrentMap;
  runtime.transferPending = false;
  bool mapChanged = false;
  if (runtime.transferMapId != map.mapId) {
    S().releaseSoundHandles(false);
    LoadMap(runtime.transferMapId);
    // LoadMap has failed and left the old map in place, so the player must not be moved to
    // coordinates meant for the new one.
    if (runtime.RunMode == -1) return;
    mapChanged = true;
    PlayMapSounds();
  }
  Game_Player& player = GamePlayer;
  player.SetCharacterPosition(runtime.transferX, runtime.transferY, 1);
  // The window size is divided by the screen scale, since the scroll is reckoned in unscaled map
  // pixels.
  const int32_t screenWidth = ScreenWidth / Scale();
  const int32_t screenHeight = ScreenHeight / Scale();
  map.scrollX = CentredScroll(runtime.transferX, screenWidth, GameSystemState.cameraOffset[0], map.loopX,
                              map.GetMapWidth());
  map.scrollY = CentredScroll(runtime.transferY, screenHeight, GameSystemState.cameraOffset[1], map.loopY,
                              map.GetMapHeight());
  if (player.walkAnim || player.stepAnim) player.pattern = player.standPattern;
  player.facingBeforeStart = 0;
  player.animTimer = 0.0;
  player.appliedExtraGraphic = -1;
  // Set after LoadMap, which clears this flag; set any earlier it would be lost on a change of
  // map.
  map.refreshPending = true;
  S().updateMap();
  if (mapChanged) {
    GameGraphicCache.ClearGraphicCache();
    // The events of the new map lie in a newly built list, and the cache was just emptied, so
    // sprites, tile map, panorama and fog are made again.
    ResetMapScene();
  }
  // Comes last, when the player stands at its new place, because the followers are put on the
  // player.
  player.GatherFollowers();
}

// Makes a sound that was registered during play known again after a reload. Numbers below the
// entry count belong to the database's own list and are kept, as is -1 for none. With 40 listed
// entries, 12 stays 12, while 43 or -3 is entered by its file name as number 40; without a name it
// becomes -1.
void MapScene::ReregisterSound(int32_t kind) {
  SystemState& system = GameSystemState;
  RuntimeState& runtime = GameRuntimeState;
  int32_t& number = kind == kSoundKindBgm ? system.bgmToPlay : system.bgsToPlay;
  const std::string& name = kind == kSoundKindBgm ? system.bgmFileName : system.bgsFileName;
  const auto& values = kind == kSoundKindBgm ? system.bgmValues : system.bgsValues;
  const int32_t firstRunTimeEntry = runtime.SoundEntryCount[static_cast<size_t>(kind)];
  if (number != kPlayByFileName && number < firstRunTimeEntry) return;
  if (name.empty()) {
    number = -1;
    return;
  }
  const int32_t type = kind + 1;
  SystemDatabase.WriteDatabaseString(type, firstRunTimeEntry, 0, name);
  if (SystemDatabase.HasTable(type)) {
    DatabaseTable& table = SystemDatabase.tables[static_cast<size_t>(type)];
    if (firstRunTimeEntry >= 0 && static_cast<size_t>(firstRunTimeEntry) < table.rows.size()) {
      DatabaseRow& row = table.rows[static_cast<size_t>(firstRunTimeEntry)];
      // Items 1 to 3 take the three stored values. A field code of 1000 to 1999 marks an integer
      // item and its column is the code less 1000, so 1002 writes integers[2]; fields with other
      // codes are skipped.
      for (size_t item = 1; item <= 3 && item < table.fieldCodes.size(); ++item) {
        const int32_t code = static_cast<int32_t>(table.fieldCodes[item]);
        if (code < 1000 || code > 1999) continue;
        const size_t column = static_cast<size_t>(code - 1000);
        if (column < row.integers.size()) row.integers[column] = values[item - 1];
      }
    }
  }
  S().loadSoundFile(kind, firstRunTimeEntry, name);
  // The handle is looked up after the load call under the path with the data folder in front;
  // without an entry there the table is left as it was.
  const auto handle = MusicFileMap.find("Data/" + name);
  if (handle != MusicFileMap.end())
    GameSoundManager.entryTables[static_cast<size_t>(kind)][firstRunTimeEntry] = handle->second;
  ++runtime.RegistrationSlot[static_cast<size_t>(kind)];
  number = firstRunTimeEntry;
}

// Rebuilds what is not taken over from a loaded state: windows, graphics, sounds, database links
// and common events. It runs at the start of a frame, before any interpreter, since it replaces
// the command lists they read from.
void MapScene::ReloadScene() {
  SystemState& system = GameSystemState;
  RuntimeState& runtime = GameRuntimeState;
  runtime.reloadValue = 0;
  system.interpreterValue = -1;
  S().closeChoiceWindow();
  GameGraphicCache.ClearGraphicCache();
  ResetMapScene();
  S().loadChoiceWindowGraphics();
  S().closeMessageWindow();
  S().loadMessageCursor();
  const int32_t bgm = system.bgmToPlay;
  const int32_t bgs = system.bgsToPlay;
  runtime.sceneReloadRequest = false;
  StateReloadFlag = false;
  system.bgmToPlay = bgm;
  system.bgsToPlay = bgs;
  ReregisterSound(kSoundKindBgm);
  ReregisterSound(kSoundKindBgs);
  // The numbers are copied out before the fields are set to -100, so the play calls receive the
  // real sounds while the state no longer names them as current.
  const int32_t bgmNumber = system.bgmToPlay;
  const int32_t bgsNumber = system.bgsToPlay;
  system.bgmToPlay = kNothingPending;
  system.bgsToPlay = kNothingPending;
  S().playSound(kSoundKindBgm, bgmNumber, 20, 0, -1);
  S().playSound(kSoundKindBgs, bgsNumber, 20, 0, -1);
  // The links are pointers, so they are set to the live global databases again, whatever the
  // replaced state held.
  ChangeableDatabase.systemLink = &SystemDatabase;
  ChangeableDatabase.userLink = &UserDatabase;
  ChangeableDatabase.changeableLink = &ChangeableDatabase;
  if (CommonEventList.empty()) ResizeCommonEventList(1);
  LoadCommonEvents(kCommonEventFile);
  // The list is the file's again: imports and names of imported events go with the cut, so a
  // later import of the same file or a call by name finds the events anew.
  RebuildCommonEventNameIndex();
  // Works on the list just read, so it has to follow the load of the common events.
  PrecompileCommonEvents();
  // LoadSavedLayers sets this flag when the save held no tiles; the layers are zeros until they
  // are read here from the map file.
  if (runtime.layersReread) ReloadMapLayers(GameCurrentMap.mapId);
  system.mainInterpreter.ResetInterpreter(1);
  // Raised for this single map update only and lowered directly after it.
  EventReloadRefreshActive = true;
  S().updateMap();
  EventReloadRefreshActive = false;
  if (runtime.clearScreenRequest != 0) {
    S().clearAll();
    S().flipScreen();
    runtime.clearScreenRequest = 0;
  }
}

// Runs the main interpreter, then the parallel common events in list order. False means that a
// reload or the end of the run was asked for, and the caller drops the rest of the frame.
bool MapScene::RunInterpreters() {
  S().runInterpreterFrame(GameSystemState.mainInterpreter);
  // A command may add or drop runners: the list is looked at again after every run.
  for (size_t i = 0; i < GameCurrentMap.commonEventRunners.size(); ++i) {
    // The references are fetched anew in each round, because a command run in the round before may
    // have moved the list's elements.
    CommonEventRunner& runner = GameCurrentMap.commonEventRunners[i];
    if (runner.interpreter.empty()) continue;
    CommandInterpreter& interpreter = runner.interpreter.front();
    if (!interpreter.commands) {
      interpreter.ClearInterpreterState();
      interpreter.mapId = GameCurrentMap.mapId;
      interpreter.mapEventId = -1;
      interpreter.commonEventId = runner.commonEventIndex;
      interpreter.commands = CommandListRef::CommonEvent(runner.commonEventIndex);
      interpreter.line = 0;
      std::fill_n(interpreter.branchStates.begin(),
                  std::min<size_t>(kPrimedBranchStates, interpreter.branchStates.size()), 0);
    }
    S().runInterpreterFrame(interpreter);
  }
  return !(StateReloadFlag || GameRuntimeState.sceneReloadRequest || GameRuntimeState.RunMode == -1);
}

void MapScene::AfterInterpreters() {
  RuntimeState& runtime = GameRuntimeState;
  S().updateChoiceWindow();
  S().updateMessageWindow();
  S().updateAllPictures();
  S().updateSoundFades();
  // A loaded transition time may be anything: the countdown is taken wide before it stops at -10.
  runtime.transitionCountdown =
      static_cast<int32_t>(std::max<int64_t>(-10, int64_t{runtime.transitionCountdown} - FrameStep));
  // Taken from the countdown just reduced, not from its own old value, so it stays one step ahead:
  // with a step of 1 a countdown of 30 leaves 29 there and 28 here, and both stop at -10.
  runtime.runningRemaining =
      static_cast<int32_t>(std::max<int64_t>(-10, int64_t{runtime.transitionCountdown} - FrameStep));
  if (S().windowIsActive() != 0) S().clipMouseCursor(-1);
  S().updateScreenEffects();
}

void MapScene::UpdateInVersionOrder() {
  // Newer data moves the player before the events run and takes input after them, in two calls.
  // Older data does both in one call after the events, and moves panorama and fog last. The order
  // decides which positions the events' commands see, so the two branches must not be merged.
  if (DataVersion() > kLastOldOrderVersion) {
    S().updateMap();
    S().updatePlayer(0, 1);
    S().updateLayer(panorama);
    S().updateLayer(fog);
    S().pollDownload();
    if (!RunInterpreters()) return;
    S().updatePlayer(1, 0);
    // A transfer asked for by a command or a player step is done before the windows and pictures
    // are updated, so these already work with the new map.
    if (GameRuntimeState.transferPending) TransferPlayer();
    AfterInterpreters();
    return;
  }
  S().updateMap();
  if (!RunInterpreters()) return;
  S().updatePlayer(1, 1);
  if (GameRuntimeState.transferPending) TransferPlayer();
  AfterInterpreters();
  S().updateLayer(panorama);
  S().updateLayer(fog);
  S().pollDownload();
}

void MapScene::UpdateAndDrawFrame() {
  RuntimeState& runtime = GameRuntimeState;
  SystemState& system = GameSystemState;
  // A load asked for during the last frame replaces the game state now, while no interpreter
  // runs. A load or a replay start stops the interpreters for the rest of its own frame only;
  // the replay's title restart reaches this frame without a scene reload that would clear it.
  ApplyDeferredStateChanges();
  StateReloadFlag = false;
  // An ID of -1 means that no map has been loaded yet, so the first transfer is made before
  // anything is updated.
  if (GameCurrentMap.mapId == -1) TransferPlayer();
  if (runtime.RunMode == -1) return;
  if (runtime.sceneReloadRequest) ReloadScene();
  // Added in 64 bits, so that even the largest loaded counter cannot overflow before the wrap.
  system.frameCounter = static_cast<int32_t>((int64_t{system.frameCounter} + 1) % kFrameCounterWrap);
  if (runtime.tileImagesChanged) {
    runtime.tileImagesChanged = false;
    tileMap.ReloadTileMap();
    if (system.mapSettingMode == kMapSettingImageMode) tileMap.LoadTileImages();
  }
  UpdateInVersionOrder();
  // The state may be half replaced at this point; drawing waits until the next frame has dealt
  // with the request.
  if (StateReloadFlag || runtime.sceneReloadRequest || runtime.RunMode == -1) return;
  pacing.updateMicroseconds = FrameClockMicroseconds() - FrameStartMicroseconds;
  UpdateTimeHistory[0] = pacing.updateMicroseconds;
  // Scroll is kept in quarter pixels and drawn in whole ones: 643 gives 160. The division cuts
  // toward zero, so -3 gives 0.
  tileMap.originX = GameCurrentMap.scrollX / 4;
  tileMap.originY = GameCurrentMap.scrollY / 4;
  // The map may have been replaced under the sprites (a transfer, or an error box's test-play
  // keys): sprites are made again before they are used.
  if (!CharactersUnchanged()) RebuildEventSprites();
  // The flag is cleared at the end of DrawFrame, so when a frame is not drawn the graphics are
  // refreshed again in the next one.
  if (runtime.characterGraphicsChanged) {
    const size_t count = std::min(eventSprites.size(), GameCurrentMap.events.size());
    for (size_t i = 0; i < count; ++i) eventSprites[i].RefreshGraphics();
  }
  pacing.drewThisFrame = false;
  if (!pacing.drawThisFrame || runtime.screenFrozen) return;
  DrawFrame();
}

void MapScene::DrawFrame() {
  RuntimeState& runtime = GameRuntimeState;
  SystemState& system = GameSystemState;
  pacing.drewThisFrame = true;
  const int64_t drawStart = FrameClockMicroseconds();
  const int32_t alternative = S().alternativeDrawTarget();
  S().setDrawTarget(alternative >= 0 ? alternative : kBackScreen);
  S().clearScreen();
  pacing.accumulatedStep = 0.0F;
  S().setSampleFilter(0);
  // While a transition restart is requested the scene is left out and the transition alone is
  // drawn.
  if (!runtime.transitionRestartRequest) {
    SetBrightnessFromToneThroughServices();
    if (system.mapDrawingOn != 0) {
      DrawMapScene();
    } else {
      S().setBlendMode(kBlendNone, 255);
      // With map drawing off, a work screen stands in for the scene, copied without blending;
      // tone, pictures and windows still go over it.
      S().drawGraph(0, 0, runtime.workScreens[1], 0);
    }
    S().applyScreenTone(1, false, nullptr);
    S().setBrightness(255, 255, 255);
    S().setSampleFilter(DrawingSampleFilter);
    S().setBlendMode(kBlendAdd, 255);
    S().drawBox(0, 0, 1, 1, 0, 1);
    S().setBlendMode(kBlendNone, 255);
    S().applyScreenFilter(1);
    // Taken after tone and filter but before the pictures and windows that follow, so those are
    // not in the snapshot. The pictures showing it are refreshed at once and thus display this
    // frame's map.
    if (S().captureScreenSnapshot(kSnapshotMapScreen) == 1) S().refreshPictureImage(kMapScreenshotName);
    S().drawAllPictures(0);
    S().setBrightness(255, 255, 255);
    S().drawMessageWindow();
    S().drawChoiceWindow();
    S().drawAllPictures(1);
    S().setSampleFilter(0);
    const ScreenFlash& flash = system.screenFlash;
    if (flash.remainingFrames > 0) {
      // At least 1, as it divides in the next line. The flash fades evenly: 15 frames left of 60
      // give a strength of 15 * 255 / 60 = 63.
      const int32_t total = std::max<int32_t>(1, flash.totalFrames);
      S().setBlendMode(kBlendAlpha, flash.remainingFrames * 255 / total);
      S().setBrightness(255, 255, 255);
      const auto channel = [&](size_t i) { return std::clamp<int32_t>(flash.colour[i], 0, 255); };
      S().drawBox(0, 0, ScreenWidth, ScreenHeight, DiVod::Color_PackScreen(channel(0), channel(1), channel(2)), 1);
    }
    S().drawScreenTransition();
    // Comes after flash and transition, so the text being typed stays visible on top of them.
    DrawTextInputOverlays();
  } else {
    S().drawScreenTransition();
  }
  S().drawDebugInfo();
  S().applyScreenFilter(2);
  if (DebugWindowRefresh != 0) S().refreshDebugWindow();
  pacing.drawMicroseconds = FrameClockMicroseconds() - drawStart;
  runtime.characterGraphicsChanged = false;
}

void MapScene::DrawTextInputOverlays() {
  S().drawTextInput(GameSystemState.mainInterpreter);
  for (const Game_Event& event : GameCurrentMap.events)
    if (!event.parallelInterpreters.empty()) S().drawTextInput(event.parallelInterpreters.front());
  for (const CommonEventRunner& runner : GameCurrentMap.commonEventRunners)
    if (!runner.interpreter.empty()) S().drawTextInput(runner.interpreter.front());
}

void MapScene::DrawTextInputOverlay(const CommandInterpreter& interpreter) {
  // A called event runs as a child of its caller, so the text input in progress belongs to the
  // deepest one, reached through the first child at each level.
  const CommandInterpreter* innermost = &interpreter;
  while (!innermost->children.empty()) innermost = &innermost->children.front();
  if (innermost->stringInputHandle == 0) return;
  const auto colourOf = [](int32_t row) -> int64_t {
    int32_t channels[3];
    // Negative channel values from the database are raised to 0 before they are packed.
    for (int32_t item = 0; item < 3; ++item)
      channels[item] = std::max(0, SystemDatabase.ReadDatabaseInt(kTextInputColourType, row, item));
    return static_cast<int64_t>(DiVod::Color_PackScreen(channels[0], channels[1], channels[2]));
  };
  // Text, cursor, IME background, IME cursor, clause underline, converting background, the edge
  // of the text; the next three off, the rest left as they are.
  const std::array<int64_t, 17> colours = {colourOf(10), colourOf(10), colourOf(11), colourOf(10), colourOf(12),
                                           colourOf(10), colourOf(12), 0, 0, 0, -1, -1, -1, -1, -1, -1, -1};
  S().setKeyInputColours(colours);
  static constexpr int32_t kFontTypes[] = {0, 34, 1, 35};
  const int32_t selector = GameSystemState.textInputFont;
  // A selector outside 0 to 3 leaves the default font type as it is.
  if (selector >= 0 && selector < 4) S().setDefaultFontType(kFontTypes[selector]);
  S().drawKeyInput(GameSystemState.textInputPosition[0] * Scale(), GameSystemState.textInputPosition[1] * Scale(),
                   innermost->stringInputHandle);
}

// Turns a draw code into its sprite: 0 and up index the events, and the followers count downward
// from their first code, so that code less 2 is the third follower. Codes that fit no sprite give
// null, which the caller has to check.
CharacterSprite* MapScene::SpriteOfCode(int32_t code) {
  if (code >= 0) return static_cast<size_t>(code) < eventSprites.size() ? &eventSprites[static_cast<size_t>(code)] : nullptr;
  if (code == kDrawCodePlayer) return &playerSprite;
  const int32_t follower = kDrawCodeFirstFollower - code;
  if (follower >= 0 && static_cast<size_t>(follower) < followerSprites.size())
    return &followerSprites[static_cast<size_t>(follower)];
  return nullptr;
}

void MapScene::DrawMapScene() {
  SystemState& system = GameSystemState;
  const MapSceneServices& s = S();
  SetBrightnessFromToneThroughServices();
  s.drawLayer(panorama);
  for (PictureRecord& picture : GamePictureList.records)
    if (picture.number <= kFirstLayerAbove) DrawPicture(picture, true);
  // Through the pictures' own calls, which draw with the mask.
  const PictureDrawCalls& pictureCalls = PictureDraws();
  // A picture drawn under the tiles may have left the mask on, which would otherwise cut into the
  // tiles drawn next.
  if (pictureCalls.screenMaskOn() != 0) pictureCalls.setMaskUse(0);
  SetBrightnessFromToneThroughServices();
  if (system.smoothMapDrawing == 1) s.setSampleFilter(2);
  GameRuntimeState.visibleFirstColumn = kVisibleRangeUnset;
  s.drawTileLayers(tileMap, 0, -1);
  s.setSampleFilter(DrawingSampleFilter);
  s.drawAllPictures(-1);
  s.setSampleFilter(system.smoothMapDrawing == 1 ? 1 : 0);
  SetBrightnessFromToneThroughServices();
  // The order is built once per draw, before the loop below takes items from it.
  drawOrder.BuildDrawOrder();
  // Starts at full brightness and is handed to the tone call, which can change it; the loop then
  // uses it for each item.
  std::array<int32_t, 3> characterBrightness{255, 255, 255};
  s.applyScreenTone(0, false, &characterBrightness);

  const CurrentMap& map = GameCurrentMap;
  // At least 1, because an empty map would otherwise make the next line divide by zero.
  const int32_t mapPixels = std::max(1, map.GetMapHeight() * Tile());
  int32_t scrollRow = (map.scrollY / 4) % mapPixels;
  // The remainder keeps the sign of the scroll, so a negative one is lifted into the map: with 480
  // map pixels a scrollY of -80 gives -20 and then 460.
  if (system.mapSettingMode == 0) {
    while (scrollRow < 0) scrollRow += mapPixels;
  } else if (system.mapSettingMode == kMapSettingImageMode) {
    // The limit is the map height less the screen height in pixels. For a 480 pixel map on a 240
    // pixel screen it is 240, so a row of 300 becomes -180, counted from the copy of the map
    // before.
    const double limit = (map.GetMapHeight() - static_cast<double>(ScreenHeight) / Tile()) * Tile();
    while (scrollRow > limit) scrollRow -= mapPixels;
  }
  // Characters and rows of the middle tile layer are drawn mixed, in the order NextDrawItem gives,
  // so that a character can stand behind one row and in front of another.
  for (;;) {
    // Set again for each item, since drawing the one before may have changed the brightness.
    s.setBrightness(characterBrightness[0], characterBrightness[1], characterBrightness[2]);
    const int32_t code = drawOrder.NextDrawItem(scrollRow);
    if (code == kDrawCodeEnd) break;
    if (code <= kWalkTileRows) {
      s.drawTileLayers(tileMap, 1, kDrawCodeTileRowBase - code);
      continue;
    }
    CharacterSprite* sprite = SpriteOfCode(code);
    if (sprite != nullptr) s.drawSprite(*sprite);
    // An error box during a draw may have replaced the map and freed the sprites' characters.
    if (!CharactersUnchanged()) return;
  }
  // The last tile layer covers the characters, and the fog lies over both.
  s.drawTileLayers(tileMap, 2, -1);
  s.drawLayer(fog);
}
