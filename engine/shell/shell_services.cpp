/*
 * Joins the lower layers to the shell. Small functions put the window, mouse, map, party, clock
 * and proxy access behind plain signatures, and InstallShellServices enters them in the service
 * records through which the lower layers call back. The installers of the shell's modules run
 * first; the shared records are then fetched, changed in some fields and set again. The functions
 * look at the live globals when they are called, so a replaced map or player needs no new
 * installation. ReleaseEngineObjects belongs to the other end of the run.
 */
#include "engine/shell/shell_services.h"

#include <ctime>

#include "engine/interpreter/system_variables.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/map/map_scene_services.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/sound_calls.h"
#include "engine/presentation/sound_manager.h"
#include "engine/shell/debug_screens.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/download_job.h"
#include "engine/shell/error_box.h"
#include "engine/shell/game_main.h"
#include "engine/shell/hot_keys.h"
#include "engine/shell/key_config.h"
#include "engine/shell/save_files.h"
#include "engine/shell/system_command_services.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_end.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/system/input.h"
#include "media/system/window.h"

namespace {

int32_t WindowActive() { return DiVod::Window_IsActive(); }

double WindowScale() {
  // Both start at 1.0, so the result is defined even if the call writes nothing. SetWindowScale
  // gives both axes one scale, so the horizontal one can stand for both.
  double x = 1.0;
  double y = 1.0;
  DiVod::Window_GetScale(&x, &y);
  return x;
}

// The style is applied again also when the scale was already in force, so a write puts a window
// that was moved or resized back to the scale's size, centred.
void SetWindowScale(double scale) {
  // The scale goes in before the style, which sizes the window by the scale in force; the other
  // way round the window would take the earlier size.
  DiVod::Window_SetScale(scale, scale);
  if (DiVod::Window_IsWindowHandling() != 0) DiVod::Window_ApplyStyle(1);
}
void SetCursorShown(bool visible) { DiVod::Window_SetCursorVisible(visible ? 1 : 0); }
// What the library draws with, also when it fell back to software by itself.
int32_t UsesHardware() { return DiVod::GraphicsCaps_UsesHardware(); }
int32_t CurrentScreenScale() { return ScreenScale; }
// The library places the pointer in draw-screen pixels, the game's pixels times the screen scale.
void MoveMouse(int32_t x, int32_t y) { DiVod::Input_SetMousePosition(x * ScreenScale, y * ScreenScale); }

// Axis 0 is horizontal and any other number vertical, here and in the two functions below.
// SetMapScroll stores its value as given, without a limit at the map's edges.
int32_t MapScroll(int32_t axis) { return axis == 0 ? GameCurrentMap.scrollX : GameCurrentMap.scrollY; }
void SetMapScroll(int32_t axis, int32_t quarterPixels) {
  (axis == 0 ? GameCurrentMap.scrollX : GameCurrentMap.scrollY) = quarterPixels;
}
bool MapLoops(int32_t axis) { return axis == 0 ? GameCurrentMap.loopX : GameCurrentMap.loopY; }

// Member 0 is the player and member n the follower at index n - 1, so 1 gives followers[0]. A
// negative number or one above kFollowerCount gives null: PartyGraphic then answers with an empty
// text and SetPartyGraphic does nothing.
Game_Character* PartyMember(int32_t member) {
  if (member == 0) return &GamePlayer;
  if (member >= 1 && member <= kFollowerCount) return &GamePlayer.followers[static_cast<size_t>(member - 1)];
  return nullptr;
}
std::string PartyGraphic(int32_t member) {
  const Game_Character* character = PartyMember(member);
  return character != nullptr ? character->graphicName : std::string();
}
void SetPartyGraphic(int32_t member, const std::string& name) {
  if (Game_Character* character = PartyMember(member)) character->SetCharacterGraphic(name);
}

int64_t SystemSecondsNow() { return static_cast<int64_t>(std::time(nullptr)); }
void RebuildFonts() { GameFontHandleCache.ResetFontHandleCache(); }

void PollDownload() { GameDownloadJob.PollDownload(); }
// The mark is set first so that it already stands while ShutdownGame runs.
void ShutdownAfterFailure() {
  MarkStartFailed();
  ShutdownGame();
}

// Any number but 0 means the port. The setter changes only the settings in memory; it writes no
// file.
std::string Proxy(int32_t which) { return which == 0 ? GameIni.Proxy : GameIni.ProxyPort; }
void SetProxy(int32_t which, const std::string& value) { (which == 0 ? GameIni.Proxy : GameIni.ProxyPort) = value; }

}  // namespace

void InstallShellServices() {
  InstallKeyConfigServices();
  InstallDownloadServices();
  InstallSoundVariableServices();
  InstallSaveServices();
  InstallSystemCommandServices();
  // Fetched after the installers above, so a field one of them set in this record is kept.
  // Starting from an empty record, or fetching it before they run, would lose such a field when
  // the record is set below.
  SystemVariableServices services = GetSystemVariableServices();
  services.secondsNow = SystemSecondsNow;
  services.windowIsActive = WindowActive;
  services.windowGetScale = WindowScale;
  services.windowSetScale = SetWindowScale;
  services.windowSetCursorVisible = SetCursorShown;
  services.changeScreenMode = ChangeScreenMode;
  services.screenMode = CurrentScreenMode;
  services.resetFontHandleCache = RebuildFonts;
  services.graphicsUsesHardware = UsesHardware;
  services.screenScale = CurrentScreenScale;
  services.setMousePosition = MoveMouse;
  services.mapScrollQuarterPixels = MapScroll;
  services.setMapScrollQuarterPixels = SetMapScroll;
  services.mapLoops = MapLoops;
  services.partyGraphic = PartyGraphic;
  services.setPartyGraphic = SetPartyGraphic;
  services.proxySetting = Proxy;
  services.setProxySetting = SetProxy;
  SetSystemVariableServices(services);
  SetErrorBoxPresenter(DrawErrorBox);
  SetGameFailureEnd(ShutdownAfterFailure);
  // Changed in three fields and set back, so the other scene services stay as they were.
  MapSceneServices scene = SceneServices();
  scene.pollDownload = PollDownload;
  scene.refreshDebugWindow = RefreshDebugWindow;
  scene.drawDebugInfo = DrawDebugInfo;
  SetMapSceneServices(scene);
  // The game-data services (variable reads for the data code) are the store's, installed when
  // the live store is built (engine/interpreter/variable_store.cpp).
}

// Afterwards the system state, map, player and picture list hold their default values, so whatever
// still needs the running game must come before this call. The process objects are released while
// the old game objects still exist.
void ReleaseEngineObjects() {
  ReleaseProcessObjects();
  GameSystemState = SystemState();
  GameCurrentMap = CurrentMap();
  GamePlayer = Game_Player();
  GamePictureList = PictureList();
}
