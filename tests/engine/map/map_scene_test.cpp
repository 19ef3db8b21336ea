/*
 * Runs whole frames of the map scene against recorded services and compares the order of the calls
 * as text. Stub services append one line per call to a shared log, so a test sets up global engine
 * state, runs a frame, and checks the log together with the state left behind. The fixture
 * installs the stubs before it builds the scene and puts the former ones back afterwards, because
 * the services, the clock and the game state are globals. The cases cover update order, drawing
 * order, save loads in mid-frame, transfers, resets, sound registration and text input. The last
 * test calls the drawing pass directly and records the picture calls into the same log, which
 * shows how pictures and tiles interleave.
 */
#include "engine/map/map_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/interpreter/interpreter_frame.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/map/map_scene_services.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_record.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/image/color_value.h"
#include "tests/engine/presentation/picture_test_support.h"

namespace {

// ---- A recording of every call the frame makes through its services ----
std::vector<std::string>& SceneLog() {
  // A function-local static is built on first use, so the stubs and the tests share one log
  // without depending on the order in which globals are initialised.
  static std::vector<std::string> log;
  return log;
}
// Joins the name and the values with single spaces, and a bool becomes 0 or 1: tone with stage 1
// and reset false reads "tone 1 0". Expectations compare these strings exactly, so a change in the
// format or in the recorded arguments breaks them.
std::string SceneText(const char* name, std::initializer_list<int64_t> values = {}) {
  std::string text = name;
  for (const int64_t v : values) text += " " + std::to_string(v);
  return text;
}
void Note(const char* name, std::initializer_list<int64_t> values = {}) {
  SceneLog().push_back(SceneText(name, values));
}

// The stubs are lambdas without captures, so they reach the scene under test through this pointer
// to tell its panorama from its fog. SetUp points it at the new scene and TearDown clears it.
MapScene* Scene = nullptr;
// Set by a test: the main interpreter's frame loads a save, which sets the state-reload stop.
bool LoadInMainInterpreter = false;
// The other way to load: the stub queues a callback while an interpreter counts as running, where
// the flag above raises the stop at once. A test that sets either flag must clear it again, since
// the fixture does not.
bool DeferLoadInMainInterpreter = false;
// Stands in for real time, so that a measured duration comes out as an exact number of
// microseconds.
int64_t ClockNow = 0;
int64_t Clock() { return ClockNow; }

MapSceneServices Recording() {
  MapSceneServices s;
  // These three hooks do nothing and leave no entry, so the exact logs below say nothing about
  // when they are called.
  s.loadMessageCursor = [] {};
  s.loadChoiceWindowGraphics = [] {};
  s.releaseChoiceWindowGraphics = [] {};
  s.closeChoiceWindow = [] { Note("closeChoice"); };
  s.closeMessageWindow = [] { Note("closeMessage"); };
  s.updateChoiceWindow = [] { Note("choice"); };
  s.updateMessageWindow = [] { Note("message"); };
  s.drawMessageWindow = [] { Note("drawMessage"); };
  s.drawChoiceWindow = [] { Note("drawChoice"); };
  s.pollDownload = [] { Note("download"); };
  s.drawDebugInfo = [] { Note("debug"); };
  s.refreshDebugWindow = [] { Note("debugWindow"); };
  s.refreshPictureImage = [](const std::string& name) { SceneLog().push_back("refresh " + name); };
  s.clipMouseCursor = [](int32_t lock) { Note("clip", {lock}); };
  s.windowIsActive = [] { return 1; };
  s.alternativeDrawTarget = [] { return -1; };
  s.applyScreenTone = [](int32_t stage, bool reset, std::array<int32_t, 3>*) { Note("tone", {stage, reset}); };
  s.applyScreenFilter = [](int32_t stage) { Note("filter", {stage}); };
  // The comma operator records the call first and then yields 1 as the result of the lambda.
  s.captureScreenSnapshot = [](int32_t kind) { return Note("snapshot", {kind}), 1; };
  s.updateScreenEffects = [] { Note("effects"); };
  s.drawScreenTransition = [] { Note("transition"); };
  s.updateAllPictures = [] { Note("pictures"); };
  s.drawAllPictures = [](int32_t layer) { Note("drawPictures", {layer}); };
  s.updateSoundFades = [] { Note("fades"); };
  s.playSound = [](int32_t kind, int32_t index, int32_t fade, int32_t startMs, int32_t seId) {
    Note("play", {kind, index, fade, startMs, seId});
  };
  s.loadSoundFile = [](int32_t kind, int32_t slot, const std::string& name) {
    SceneLog().push_back(SceneText("loadSound", {kind, slot}) + " " + name);
  };
  s.releaseSoundHandles = [](bool all) { Note("release", {all}); };
  s.updateMap = [] { Note("map"); };
  s.updatePlayer = [](int32_t allowInput, int32_t doUpdate) { Note("player", {allowInput, doUpdate}); };
  // The layer is recognised by its address: whatever is not the current scene's panorama is logged
  // as fog.
  s.updateLayer = [](ScrollingImageLayer& layer) { Note(&layer == &Scene->panorama ? "panorama" : "fog"); };
  // An interpreter other than the main one is logged as "runner", whichever common event it
  // belongs to. The interpreters execute nothing here, so their state after a frame is what the
  // scene itself put there.
  s.runInterpreterFrame = [](CommandInterpreter& interpreter) {
    Note(&interpreter == &GameSystemState.mainInterpreter ? "main" : "runner");
    if (&interpreter == &GameSystemState.mainInterpreter && LoadInMainInterpreter) StateReloadFlag = true;
    if (&interpreter == &GameSystemState.mainInterpreter && DeferLoadInMainInterpreter) {
      // As the load command does: the load waits until no interpreter runs.
      InterpreterExecutionScope running;
      // The scope object is still alive at this point, so the callback is queued and not run on
      // the spot. "load" therefore enters the log only when the scene lets the queue run, which is
      // how a test can see the frame in which that happens.
      DeferUntilInterpretersIdle([] { Note("load"); });
    }
  };
  s.drawTileLayers = [](TileMap&, int8_t pass, int32_t row) { Note("tiles", {pass, row}); };
  s.drawSprite = [](CharacterSprite&) { Note("sprite"); };
  s.drawLayer = [](ScrollingImageLayer& layer) { Note(&layer == &Scene->panorama ? "drawPanorama" : "drawFog"); };
  s.setDrawTarget = [](int32_t target) { Note("target", {target}); };
  s.clearScreen = [] { Note("clear"); };
  s.clearAll = [] { Note("clearAll"); };
  s.flipScreen = [] { Note("flip"); };
  s.setBlendMode = [](int32_t mode, int32_t param) { Note("blend", {mode, param}); };
  s.setBrightness = [](int32_t r, int32_t g, int32_t b) { Note("bright", {r, g, b}); };
  s.setSampleFilter = [](int32_t mode) { Note("sample", {mode}); };
  s.drawGraph = [](int32_t x, int32_t y, int32_t graph, int32_t transparent) { Note("graph", {x, y, graph, transparent}); };
  s.drawBox = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t fill) {
    Note("box", {x1, y1, x2, y2, colour, fill});
  };
  s.drawTextInput = [](const CommandInterpreter&) { Note("textInput"); };
  // Records slots 0, 2, 4, 7, 10 and 16 of the 17 colours; a change in another slot does not show
  // in the log.
  s.setKeyInputColours = [](const std::array<int64_t, 17>& colours) {
    Note("keyColours", {colours[0], colours[2], colours[4], colours[7], colours[10], colours[16]});
  };
  s.setDefaultFontType = [](int32_t fontType) { Note("font", {fontType}); };
  s.drawKeyInput = [](int32_t x, int32_t y, int32_t handle) { Note("keyInput", {x, y, handle}); };
  return s;
}

int32_t NoSpriteCall(int32_t, int32_t) { return 0; }

// Gives each test a fresh scene on a 40 x 30 map with recorded services and a controlled clock. It
// keeps what it replaced in its members, so that later tests in the same program find the former
// globals again.
class MapSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TileSize = 32;
    ScreenScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    FrameStep = 1;
    previousServices_ = SetMapSceneServices(Recording());
    SpriteDrawCalls quiet;
    // Sprite drawing has its own table of calls apart from the scene services. These two answer
    // quietly with 0 and leave no trace in the log.
    quiet.setBlendMode = NoSpriteCall;
    quiet.maskInUse = [] { return 0; };
    previousSprite_ = SetSpriteDrawCalls(quiet);
    previousClock_ = SetFrameClockSource(Clock);
    savedVersion_ = GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion];
    GameSystemState = SystemState();
    GameRuntimeState = RuntimeState();
    GameRuntimeState.RunMode = 1;
    GamePlayer = Game_Player();
    GameCurrentMap.ResetCurrentMap();
    GameCurrentMap.mapId = 1;
    // 40 x 30 tiles of 32 pixels make 1280 x 960, larger than the 640 x 480 screen on both axes,
    // so there is room to scroll: 640 pixels across and 480 down.
    GameCurrentMap.mapData.header.width = 40;
    GameCurrentMap.mapData.header.height = 30;
    // The scene is built after the services and the map are in place, so that anything its
    // construction calls reaches the stubs. The log is cleared last, which keeps such entries out
    // of the tests.
    scene_ = std::make_unique<MapScene>();
    Scene = scene_.get();
    SceneLog().clear();
  }
  // The scene goes first, while the stubs and the state it was built with are still there; after
  // that the former tables, the clock and the data version return.
  void TearDown() override {
    scene_.reset();
    Scene = nullptr;
    SetMapSceneServices(previousServices_);
    SetSpriteDrawCalls(previousSprite_);
    SetFrameClockSource(previousClock_);
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = savedVersion_;
    GameCurrentMap.ResetCurrentMap();
    GameRuntimeState = RuntimeState();
    GameSystemState = SystemState();
  }
  // The log of one frame.
  std::vector<std::string> Frame(bool draw) {
    // Clearing first makes the log cover this frame alone. It is returned as a copy, so a later
    // frame does not change a log that a test has kept.
    SceneLog().clear();
    scene_->pacing.drawThisFrame = draw;
    scene_->UpdateAndDrawFrame();
    return SceneLog();
  }
  // The part of a log from the first entry equal to first.
  static std::vector<std::string> From(const std::vector<std::string>& log, const std::string& first) {
    // When the entry is missing, the result is empty and not an error, so a caller that indexes
    // into it should check the size first.
    auto begin = std::find(log.begin(), log.end(), first);
    return std::vector<std::string>(begin, log.end());
  }
  std::unique_ptr<MapScene> scene_;
  MapSceneServices previousServices_;
  SpriteDrawCalls previousSprite_;
  MicrosecondSource previousClock_ = nullptr;
  int16_t savedVersion_ = 0;
};

TEST_F(MapSceneTest, UpdateOrdersByDataVersion) {
  // Two runners, of which only the second holds an interpreter: the expected logs contain a single
  // "runner", so the empty one is passed over.
  GameCurrentMap.commonEventRunners.resize(2);
  GameCurrentMap.commonEventRunners[1].interpreter.resize(1);
  struct Case {
    const char* what;
    int16_t version;
    std::vector<std::string> log;
  };
  // From 231 on the player is handled in two calls, movement before the interpreters ("player 0
  // 1") and input after them ("player 1 0"). Version 230 does both in one call after the
  // interpreters ("player 1 1"). The two versions next to the boundary pin down where the order
  // changes.
  const Case cases[] = {
      {"231: map, player, layers and download before the interpreters",
       231,
       {"map", "player 0 1", "panorama", "fog", "download", "main", "runner", "player 1 0", "choice", "message",
        "pictures", "fades", "clip -1", "effects"}},
      {"230: interpreters first, the layers and download last",
       230,
       {"map", "main", "runner", "player 1 1", "choice", "message", "pictures", "fades", "clip -1", "effects",
        "panorama", "fog", "download"}},
  };
  for (const Case& c : cases) {
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = c.version;
    EXPECT_EQ(Frame(false), c.log) << c.what;
  }
  // A runner that had no list is primed with its common event.
  const CommandInterpreter& primed = GameCurrentMap.commonEventRunners[1].interpreter.front();
  // Map 1 is the fixture's map. The line is still 0 after two frames because the stub does not
  // advance the interpreter.
  EXPECT_EQ(primed.mapEventId, -1);
  EXPECT_EQ(primed.line, 0);
  EXPECT_EQ(primed.mapId, 1);
}

TEST_F(MapSceneTest, ALoadedSaveCutsTheFrameAfterTheInterpreters) {
  GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 231;
  // The main interpreter loads a save (or starts a replay) during the frame.
  LoadInMainInterpreter = true;
  // Although the frame was asked to draw, the log ends at "main": no input, windows, pictures or
  // drawing follow, since they would work on state that the load has just replaced.
  EXPECT_EQ(Frame(true), (std::vector<std::string>{"map", "player 0 1", "panorama", "fog", "download", "main"}));
  LoadInMainInterpreter = false;
  // The flag outlives the frame it cut; the following frame clears it, as checked below.
  EXPECT_TRUE(StateReloadFlag);
  // The stop holds for that frame alone: the next frame, the first of a replay's title restart
  // included, runs its interpreters again.
  const auto next = Frame(true);
  EXPECT_FALSE(StateReloadFlag);
  EXPECT_EQ(std::count(next.begin(), next.end(), "main"), 1);
  EXPECT_EQ(std::count(next.begin(), next.end(), "effects"), 1);
}

TEST_F(MapSceneTest, ALoadAskedForInAFrameIsAppliedAtTheStartOfTheNext) {
  GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 231;
  DeferLoadInMainInterpreter = true;
  const auto asking = Frame(false);
  DeferLoadInMainInterpreter = false;
  // The frame of the command stops after the interpreters; the load is not applied yet.
  EXPECT_EQ(asking, (std::vector<std::string>{"map", "player 0 1", "panorama", "fog", "download", "main"}));
  // The queued load runs before the map update, and the same frame then goes on as usual with one
  // run of the main interpreter. The third frame starts with "map" again, which shows that the
  // queue was emptied and the load is not repeated.
  const auto next = Frame(false);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next.front(), "load");
  EXPECT_EQ(std::count(next.begin(), next.end(), "load"), 1);
  EXPECT_EQ(std::count(next.begin(), next.end(), "main"), 1);
  EXPECT_EQ(Frame(false).front(), "map");
}

TEST_F(MapSceneTest, AnUndrawnFrameStillUpdatesAndMeasures) {
  FrameStartMicroseconds = 1000;
  ClockNow = 1750;
  // 77 is a marker: an undrawn frame must leave the last drawing time alone. The update time is
  // the clock minus the start of the frame, 1750 - 1000 = 750.
  scene_->pacing.drawMicroseconds = 77;
  GameRuntimeState.characterGraphicsChanged = true;
  const auto log = Frame(false);
  // "effects" is the last update step for this data version, so nothing was drawn after it.
  EXPECT_EQ(log.back(), "effects");
  EXPECT_EQ(scene_->pacing.updateMicroseconds, 750);
  EXPECT_EQ(scene_->pacing.drawMicroseconds, 77);
  EXPECT_FALSE(scene_->pacing.drewThisFrame);
  EXPECT_TRUE(GameRuntimeState.characterGraphicsChanged) << "the reload request waits for a drawn frame";
  Frame(true);
  EXPECT_TRUE(scene_->pacing.drewThisFrame);
  EXPECT_FALSE(GameRuntimeState.characterGraphicsChanged);
}

TEST_F(MapSceneTest, TransitionRestartFrameHoldsOnlyTheTransition) {
  GameRuntimeState.transitionRestartRequest = true;
  // The comparison covers everything from the choice of draw target to the end of the frame, so an
  // added map, picture or message entry would fail it.
  EXPECT_EQ(From(Frame(true), "target -2"), (std::vector<std::string>{"target -2", "clear", "sample 0", "transition",
                                                                        "debug", "filter 2"}));
}

TEST_F(MapSceneTest, MapDrawingOffShowsTheSecondWorkScreen) {
  GameSystemState.mapDrawingOn = 0;
  // 42 is an arbitrary handle, chosen to be recognisable as the third value of the "graph" entry.
  GameRuntimeState.workScreens[1] = 42;
  const auto log = From(Frame(true), "sample 0");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[1], "bright 255 255 255") << "tone 0, 0, 0 lies at or below 0";
  EXPECT_EQ(log[2], "blend 0 255");
  EXPECT_EQ(log[3], "graph 0 0 42 0");
  EXPECT_EQ(log[4], "tone 1 0");
  EXPECT_EQ(std::count(log.begin(), log.end(), "drawPanorama"), 0);
}

TEST_F(MapSceneTest, ToneBrightnessFlashAndTheLayersAfterTheMap) {
  struct Case {
    const char* what;
    std::array<int16_t, 3> tone;
    std::string firstAfterFilter;
  };
  // A channel at or below 0 brings a brightness call, in which negative values lower the channel
  // and positive ones leave it at full: 10, 0, -50 becomes 255, 255, 255 - 50 = 205. With 10, 10,
  // 10 no channel is that low, and the panorama follows directly.
  const Case cases[] = {
      {"10, 10, 10 sets no brightness", {10, 10, 10}, "drawPanorama"},
      {"10, 0, -50 sets 255, 255, 205", {10, 0, -50}, "bright 255 255 205"},
  };
  for (const Case& c : cases) {
    GameSystemState.screenTone.current = c.tone;
    const auto log = From(Frame(true), "sample 0");
    ASSERT_GE(log.size(), 2u) << c.what;
    EXPECT_EQ(log[1], c.firstAfterFilter) << c.what;
  }
  // Out-of-range channels are clamped, so 300, -5, 100 is drawn as 255, 0, 100. With 5 of 10
  // frames left, the strength is 255 x 5 / 10 = 127 after truncation, the "blend 1 127" in the
  // expected log.
  GameSystemState.screenFlash.colour = {300, -5, 100};
  GameSystemState.screenFlash.remainingFrames = 5;
  GameSystemState.screenFlash.totalFrames = 10;
  const auto log = From(Frame(true), "tone 1 0");
  // Packed by the same function the engine uses, so the expectation does not depend on the order
  // of the channels.
  const uint32_t colour = DiVod::Color_PackScreen(255, 0, 100);
  const std::vector<std::string> expected = {
      "tone 1 0",       "bright 255 255 255", "sample 0",
      "blend 2 255",    "box 0 0 1 1 0 1",    "blend 0 255",
      "filter 1",       "snapshot 1",         "refresh <MAP_SCREENSHOT>",
      "drawPictures 0", "bright 255 255 255", "drawMessage",
      "drawChoice",     "drawPictures 1",     "sample 0",
      "blend 1 127",    "bright 255 255 255", SceneText("box", {0, 0, 640, 480, colour, 1}),
      "transition",     "textInput",          "debug",
      "filter 2"};
  EXPECT_EQ(log, expected);
  GameSystemState.screenFlash.remainingFrames = 0;
  const auto noFlash = Frame(true);
  // The prefix includes the width, which separates the full-screen flash from the 1 x 1 box that
  // is drawn in the frame anyway.
  EXPECT_EQ(std::count_if(noFlash.begin(), noFlash.end(), [](const std::string& s) { return s.rfind("box 0 0 640", 0) == 0; }),
            0);
}

TEST_F(MapSceneTest, MapDrawWeavesSpritesAndTileRows) {
  // With 20 rows the last row of the map has index 19, the one looked for at the end of this test.
  GameCurrentMap.mapData.header.height = 20;
  const auto log = From(Frame(true), "drawPanorama");
  ASSERT_FALSE(log.empty());
  const auto firstTiles = std::find(log.begin(), log.end(), "tiles 0 -1");
  ASSERT_NE(firstTiles, log.end());
  // One entry, the sample filter for pictures, stands between the lower tiles and the pictures of
  // layer -1.
  EXPECT_EQ(*(firstTiles + 2), "drawPictures -1");
  // Tile row -2 first (scroll 0), then each row, the player (at the top) among them, then pass 2
  // and the fog.
  const auto fog = std::find(log.begin(), log.end(), "drawFog");
  ASSERT_NE(fog, log.end());
  EXPECT_EQ(*(fog - 1), "tiles 2 -1");
  EXPECT_EQ(std::count(log.begin(), log.end(), "sprite"), 6) << "the player and five followers on row 0";
  EXPECT_EQ(std::count(log.begin(), log.end(), "tiles 1 -2"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "tiles 1 19"), 1);
}

TEST_F(MapSceneTest, AMapReplacedDuringTheWalkStopsItAndTheNextFrameRebuilds) {
  GameCurrentMap.events.resize(2);
  // Builds the sprites for the two events just added, so the walk has more to draw after the first
  // sprite and stopping early makes a visible difference.
  scene_->ResetMapScene();
  MapSceneServices services = Recording();
  // A test-play key in an error box loads another map while a sprite draws.
  services.drawSprite = [](CharacterSprite&) {
    Note("sprite");
    // Assigning a new vector destroys the events that the scene's sprites still point to. The walk
    // must not touch another sprite after this, hence exactly one "sprite" entry and no final tile
    // pass. Three events in place of two let the rebuild be told apart.
    GameCurrentMap.events = std::vector<Game_Event>(3);
  };
  // The result can be dropped, because the fixture already holds the services from before the test
  // and restores those.
  SetMapSceneServices(services);
  const auto log = Frame(true);
  EXPECT_EQ(std::count(log.begin(), log.end(), "sprite"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "tiles 2 -1"), 0);
  EXPECT_EQ(log.back(), "filter 2") << "the rest of the frame still runs";
  // An undrawn frame is enough: the sprites are rebuilt in the update part, before anything could
  // draw them.
  Frame(false);
  ASSERT_EQ(scene_->eventSprites.size(), 3u);
  EXPECT_EQ(scene_->eventSprites[2].character, &GameCurrentMap.events[2]);
}

TEST_F(MapSceneTest, TextInputFieldOfTheInnermostInterpreter) {
  CommandInterpreter outer;
  outer.children.resize(1);
  // The handle sits on the child, while the overlay is given the outer interpreter. Seeing 5 in
  // the log proves that the nested interpreter was searched.
  outer.children[0].stringInputHandle = 5;
  GameSystemState.textInputPosition = {10, 20};
  // Positions are scaled for drawing: 10, 20 at scale 2 becomes 20, 40.
  ScreenScale = 2;
  struct Case {
    const char* what;
    int32_t selector;
    std::vector<std::string> fontCalls;
  };
  const Case cases[] = {
      {"selector 1 gives font type 34", 1, {"font 34"}},
      {"selector 3 gives 35", 3, {"font 35"}},
      {"selector 4 keeps the font type", 4, {}},
  };
  for (const Case& c : cases) {
    GameSystemState.textInputFont = c.selector;
    SceneLog().clear();
    MapScene::DrawTextInputOverlay(outer);
    // This entry holds the first place and is overwritten below with packed colours. The order
    // matters: colours, then the font type if there is one, then the input itself.
    std::vector<std::string> expected = {"keyColours 0 0 0 0 -1 -1"};
    expected.insert(expected.end(), c.fontCalls.begin(), c.fontCalls.end());
    expected.push_back("keyInput 20 40 5");
    // The System database has no type 12 here: every colour reads as black.
    expected[0] = SceneText("keyColours", {DiVod::Color_PackScreen(0, 0, 0), DiVod::Color_PackScreen(0, 0, 0),
                                           DiVod::Color_PackScreen(0, 0, 0), 0, -1, -1});
    EXPECT_EQ(SceneLog(), expected) << c.what;
  }
  outer.children[0].stringInputHandle = 0;
  SceneLog().clear();
  MapScene::DrawTextInputOverlay(outer);
  EXPECT_TRUE(SceneLog().empty()) << "no key input, nothing drawn";
}

TEST_F(MapSceneTest, FrameCounterWraps) {
  // One below the wrap, so the single frame with a step of 1 reaches the limit and must give 0.
  GameSystemState.frameCounter = kFrameCounterWrap - 1;
  Frame(false);
  EXPECT_EQ(GameSystemState.frameCounter, 0);
}

TEST_F(MapSceneTest, ReloadStepRegistersRunTimeSoundsAgain) {
  GameRuntimeState.sceneReloadRequest = true;
  // Run-time sounds are numbered after the counted entries of their kind: the first BGM gets 5 + 0
  // = 5 and the first BGS 8 + 0 = 8. That is why BGS 9, which lies beyond its 8 counted entries,
  // comes back as 8, while BGS 3 keeps its number.
  GameRuntimeState.SoundEntryCount = {5, 8, 0};
  GameRuntimeState.RegistrationSlot = {0, 0, 0};
  struct Case {
    const char* what;
    int32_t bgm;
    std::string bgmName;
    int32_t bgs;
    std::string bgsName;
    std::vector<std::string> sounds;
  };
  const Case cases[] = {
      {"-3 by name and an entry past the first run-time one", -3, "town.ogg", 9, "rain.ogg",
       {"loadSound 0 5 town.ogg", "loadSound 1 8 rain.ogg", "play 0 5 20 0 -1", "play 1 8 20 0 -1"}},
      {"an empty name gives -1; a game entry stays", -3, "", 3, "rain.ogg", {"play 0 -1 20 0 -1", "play 1 3 20 0 -1"}},
  };
  for (const Case& c : cases) {
    // The frame uses up the request, so each case has to raise it again.
    GameRuntimeState.sceneReloadRequest = true;
    GameSystemState.bgmToPlay = c.bgm;
    GameSystemState.bgmFileName = c.bgmName;
    GameSystemState.bgsToPlay = c.bgs;
    GameSystemState.bgsFileName = c.bgsName;
    const auto log = Frame(false);
    std::vector<std::string> sounds;
    for (const auto& entry : log)
      if (entry.rfind("loadSound", 0) == 0 || entry.rfind("play ", 0) == 0) sounds.push_back(entry);
    EXPECT_EQ(sounds, c.sounds) << c.what;
    EXPECT_EQ(GameSystemState.bgmToPlay, -100) << c.what;
    EXPECT_FALSE(GameRuntimeState.sceneReloadRequest) << c.what;
    EXPECT_EQ(log.front(), "closeChoice") << c.what;
  }
  // The first case took one slot of each kind and the second loaded nothing, so both counters end
  // at 1.
  EXPECT_EQ(GameRuntimeState.RegistrationSlot[0], 1);
  EXPECT_EQ(GameRuntimeState.RegistrationSlot[1], 1);
}

TEST_F(MapSceneTest, TransferToTheSameMapReplacesWithoutReloading) {
  struct Case {
    const char* what;
    bool loopX;
    // Targets count half tiles: one unit is 16 pixels, or 64 quarter pixels. Target 40 gives 82 x
    // 32 - 1280 = 1344, and target 2 gives 6 x 32 - 1280 = -1088, which becomes 0 unless the axis
    // loops.
    int32_t targetX;
    int32_t targetY;
    int32_t scrollX;
    int32_t scrollY;
  };
  // W = 640, H = 480, T = 32: X = (2x + 2) x 32 - 1280, Y = (2y + 2) x 32 - 960, clamped to
  // (40 x 32 - 640) x 4 = 2560 and (30 x 32 - 480) x 4 = 1920.
  const Case cases[] = {
      {"centred inside the map", false, 40, 30, 1344, 1024},
      {"clamped at the top left", false, 2, 2, 0, 0},
      {"clamped at the bottom right", false, 78, 58, 2560, 1920},
      {"kept on a looping axis", true, 2, 2, -1088, 0},
  };
  for (const Case& c : cases) {
    GameCurrentMap.loopX = c.loopX;
    // The flag, the player's graphic and the pending transfer start out opposite to what is
    // expected, so that each check proves a change. The recorded map update does nothing, which
    // leaves the refresh request visible afterwards.
    GameCurrentMap.refreshPending = false;
    GameRuntimeState.transferPending = true;
    GameRuntimeState.transferMapId = 1;
    GameRuntimeState.transferX = c.targetX;
    GameRuntimeState.transferY = c.targetY;
    GamePlayer.appliedExtraGraphic = 3;
    SceneLog().clear();
    const CharacterSprite* before = scene_->eventSprites.data();
    scene_->TransferPlayer();
    EXPECT_EQ(GameCurrentMap.mapId, 1) << c.what;
    EXPECT_EQ(GamePlayer.x, c.targetX) << c.what;
    EXPECT_EQ(GameCurrentMap.scrollX, c.scrollX) << c.what;
    EXPECT_EQ(GameCurrentMap.scrollY, c.scrollY) << c.what;
    EXPECT_TRUE(GameCurrentMap.refreshPending) << c.what;
    EXPECT_EQ(GamePlayer.appliedExtraGraphic, -1) << c.what;
    EXPECT_EQ(SceneLog(), (std::vector<std::string>{"map"})) << c.what << ": no sound release, no reset";
    EXPECT_EQ(scene_->eventSprites.data(), before) << c.what;
    EXPECT_FALSE(GameRuntimeState.transferPending) << c.what;
  }
}

TEST_F(MapSceneTest, ResetKeepsFiveFollowerSprites) {
  // Starts with too many sprites, so the reset has to shrink the list as well as fill it.
  scene_->followerSprites.resize(9);
  scene_->ResetMapScene();
  EXPECT_EQ(scene_->followerSprites.size(), 5u);
  EXPECT_EQ(scene_->followerSprites[4].character, &GamePlayer.followers[4]);
  EXPECT_EQ(scene_->playerSprite.character, &GamePlayer);
  // Character and sprite point at each other, so the character must hold the address of the
  // scene's own member. A pointer taken before the sprite was moved into place would dangle.
  EXPECT_EQ(GamePlayer.sprite, &scene_->playerSprite) << "not the temporary the sprite was made as";
  EXPECT_EQ(GamePlayer.followers[2].sprite, &scene_->followerSprites[2]);
}

// ---- The scene pass's own branches, with the pictures' draw calls recorded into the scene log ----
int32_t& ScreenMaskOnForTest() {
  // Returned by reference, so a test sets the same value that the capture-free mask stub reads.
  static int32_t on = 0;
  return on;
}

// Drawing calls that take a graph log "picture" and the graph, whichever routine was chosen, so
// the test checks order and not the drawing method. Filter and mask changes are logged too, while
// blending, brightness and plain shapes stay silent.
PictureDrawCalls RecordingPictureCalls() {
  PictureDrawCalls c;
  c.setBlendMode = [](int32_t, int32_t) { return 0; };
  c.setBrightness = [](int32_t, int32_t, int32_t) { return 0; };
  c.setSampleFilter = [](int32_t mode) { return Note("sample", {mode}), 0; };
  c.setMaskUse = [](int32_t flag) { return Note("mask", {flag}), 0; };
  c.screenMaskOn = [] { return ScreenMaskOnForTest(); };
  c.stretched = [](int32_t, int32_t, int32_t, int32_t, int32_t graph, int32_t) {
    return Note("picture", {graph}), 0;
  };
  c.stretchedF = [](float, float, float, float, int32_t graph, int32_t) { return Note("picture", {graph}), 0; };
  c.rotated = [](float, float, double, double, int32_t graph, int32_t, int32_t, int32_t) {
    return Note("picture", {graph}), 0;
  };
  c.rotatedPivotFast = [](int32_t, int32_t, int32_t, int32_t, float, float, float, int32_t graph, int32_t, int32_t,
                          int32_t) { return Note("picture", {graph}), 0; };
  c.quadF = [](float, float, float, float, float, float, float, float, int32_t graph, int32_t) {
    return Note("picture", {graph}), 0;
  };
  c.tiled = [](int32_t, int32_t, int32_t, int32_t, double, double, double, double, int32_t graph, int32_t) {
    return Note("picture", {graph}), 0;
  };
  c.box = [](int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) { return 0; };
  c.line = [](int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) { return 0; };
  c.oval = [](int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t) { return 0; };
  c.triangle = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) { return 0; };
  c.packColour = [](int32_t r, int32_t g, int32_t b) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
  };
  c.drawArea = [](int32_t* rectangle) {
    rectangle[0] = rectangle[1] = 0;
    rectangle[2] = 640;
    rectangle[3] = 480;
    return 0;
  };
  return c;
}

// A shown picture whose first cell is graph `graph`.
void ShowPlainPicture(size_t index, int32_t number, int32_t graph) {
  // The index sets the place in the list and the number is the picture's own. The number and graph
  // are set after the plain record is copied in, since the copy overwrites the whole record.
  PictureRecord& r = GamePictureList.records.InsertDefault(index);
  r = PictureTest::PlainRecord();
  r.number = number;
  r.splitGraphs = {graph};
}

TEST_F(MapSceneTest, TheScenePassSmoothsMasksDrawsTheLowestPicturesAndPlacesTheScrollRow) {
  const std::string sampleDrawing = SceneText("sample", {DrawingSampleFilter});
  // Scroll Y 2000 quarter pixels: A = 500 on the 30-row map of 32-pixel tiles (H = 960). The
  // image mode's limit is (30 - 480 / 32) x 32 = 480, so there A = 500 - 960 = -460.
  // Tile rows come after each finished row r of list 1 with r mod 8 = P (buckets of 4 pixels):
  // - A = 500: P = (8 - 125 mod 8) mod 8 = 3, no row offset; row r = 8k + 3 gives
  //   k + (500 - 4) / 32 = k + 15, for k = 0 .. 30 (the walk ends at the 249 rows of the lists).
  // - A = -460 in the image mode: P = (8 - (-115 mod 8)) mod 8 = 3; visible first row -1 gives the
  //   row offset R = 8 and 257 rows. r = 3 lies before R: 0 + -460 / 32 - 1 = -15, none (-2);
  //   r = 8 + 8k + 3 gives k + (-464 / 32) = k - 14: none for k = 0 .. 13, then 0 .. 16.
  std::vector<int64_t> fromFifteen, imageRows(15, -2);
  // The fifteen leading -2 entries are the one for r = 3 and the fourteen for k = 0 .. 13. With
  // rows 0 to 16 that makes 32 entries, against 31 in the other list.
  for (int64_t row = 15; row <= 45; ++row) fromFifteen.push_back(row);
  for (int64_t row = 0; row <= 16; ++row) imageRows.push_back(row);
  struct Case {
    const char* what;
    int32_t smooth;
    int32_t maskOn;
    int32_t mapSettingMode;
    bool pictures;
    std::vector<std::string> head;  // the pass up to the characters, without tone and brightness
    std::vector<int64_t> tileRows;  // the rows of the upper-layer passes in the walk
  };
  const Case cases[] = {
      {"plain", 0, 0, 0, false,
       {"drawPanorama", "tiles 0 -1", sampleDrawing, "drawPictures -1", "sample 0"}, fromFifteen},
      {"smooth map drawing: filter 2 for the lower tiles, 1 for the characters", 1, 0, 0, false,
       {"drawPanorama", "sample 2", "tiles 0 -1", sampleDrawing, "drawPictures -1", "sample 1"}, fromFifteen},
      {"the picture mask on: mask drawing off before the tiles", 0, 1, 0, false,
       {"drawPanorama", "mask 0", "tiles 0 -1", sampleDrawing, "drawPictures -1", "sample 0"}, fromFifteen},
      {"pictures -100001 and -100000 after the panorama, in list order; -99999 and 0 not here", 0, 0, 0, true,
       {"drawPanorama", "picture 901", "picture 902", "tiles 0 -1", sampleDrawing, "drawPictures -1", "sample 0"},
       fromFifteen},
      {"the map-setting image mode", 0, 0, kMapSettingImageMode, false,
       {"drawPanorama", "tiles 0 -1", sampleDrawing, "drawPictures -1", "sample 0"}, imageRows},
      {"another map-setting mode keeps the remainder", 0, 0, 2, false,
       {"drawPanorama", "tiles 0 -1", sampleDrawing, "drawPictures -1", "sample 0"}, fromFifteen},
  };
  // The fixture does not handle the picture calls, so this test restores them itself at the end.
  // The loop uses EXPECT checks, which do not leave the function on failure; an ASSERT here would
  // skip the restoring.
  const PictureDrawCalls previousCalls = SetPictureDrawCalls(RecordingPictureCalls());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSystemState.smoothMapDrawing = c.smooth;
    GameSystemState.mapSettingMode = c.mapSettingMode;
    ScreenMaskOnForTest() = c.maskOn;
    GamePictureList = PictureList();
    if (c.pictures) {
      ShowPlainPicture(0, -100001, 901);
      ShowPlainPicture(1, -100000, 902);
      ShowPlainPicture(2, -99999, 903);
      ShowPlainPicture(3, 0, 904);
    }
    GameCurrentMap.scrollY = 2000;
    // Set back for each case, because the image mode works with a first row of its own that must
    // not carry over into the next one.
    GameRuntimeState.visibleFirstRow = 0;
    SceneLog().clear();
    // Called directly and not through a frame, so no update runs in between and the pass sees
    // exactly the scroll value set above.
    scene_->DrawMapScene();
    std::vector<std::string> head;
    std::vector<int64_t> tileRows;
    bool walking = false;
    for (const std::string& line : SceneLog()) {
      // The prefix is 8 characters long, so the rest is the row: "tiles 1 -2" gives -2. Rows are
      // collected to the end of the log, while the head stops growing at the first such row,
      // sprite or tone entry.
      if (line.rfind("tiles 1 ", 0) == 0) {
        walking = true;
        tileRows.push_back(std::stoll(line.substr(8)));
      } else if (line == "sprite" || line.rfind("tone", 0) == 0) {
        walking = true;
      } else if (!walking && line.rfind("bright", 0) != 0) {
        head.push_back(line);
      }
    }
    EXPECT_EQ(head, c.head);
    EXPECT_EQ(tileRows, c.tileRows);
  }
  SetPictureDrawCalls(previousCalls);
  ScreenMaskOnForTest() = 0;
  GamePictureList = PictureList();
}

}  // namespace
