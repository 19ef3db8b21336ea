/*
 * Keeps one process-wide table of function pointers through which the map scene reaches windows,
 * sounds, effects and drawing. Small adapter functions give the global state objects, layer
 * methods and graphics calls the plain signatures the table needs. A filling step replaces each
 * null member with its default, both when the table is first built and whenever one is installed,
 * so callers can call through a member without testing it. Reading and installing go through the
 * same static table, so an installation takes effect at the next lookup of a member.
 */
#include "engine/map/map_scene_services.h"

#include "engine/interpreter/interpreter_frame.h"
#include "engine/map/character_sprite.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/map/map_scene.h"
#include "engine/map/map_update.h"
#include "engine/map/scrolling_image_layer.h"
#include "engine/map/tile_map.h"
#include "engine/presentation/choice_window.h"
#include "engine/presentation/message_window.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_update.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/screen_flip.h"
#include "media/font/font_handle.h"
#include "media/system/key_input.h"
#include "media/system/window.h"

namespace {

// Stands in for the argument-free shell hooks that have no real call at this level, so the frame
// can call them unconditionally.
void Nothing() {}
void NoPicture(const std::string&) {}
int32_t AlternativeTarget() { return GameSystemState.AlternativeDrawTarget(); }
// The adapters for global objects name the global inside the body, so the object is used when the
// hook is called, not when the table is filled. A plain function pointer cannot hold a member
// function together with its object, hence the wrapper.
void ClipMouse(int32_t lock) { GameRuntimeState.ClipMouseCursor(lock); }
int32_t WindowActive() { return DiVod::Window_IsActive(); }
void ScreenTone(int32_t stage, bool reset, std::array<int32_t, 3>* out) {
  GameSystemState.ApplyScreenTone(stage, reset, out);
}
void ScreenFilter(int32_t stage) { GameSystemState.ApplyScreenFilter(stage); }
int32_t Snapshot(int32_t kind) { return GameSystemState.CaptureScreenSnapshot(kind); }
void ScreenEffects() { GameSystemState.UpdateScreenEffects(); }
void Transition() { GameRuntimeState.DrawScreenTransition(); }
void SoundFades() { GameSoundManager.UpdateSoundFades(); }
void Play(int32_t kind, int32_t index, int32_t fade, int32_t startMs, int32_t seId) {
  GameSoundManager.PlaySound(kind, index, fade, startMs, seId);
}
void LoadSound(int32_t kind, int32_t slot, const std::string& name) { GameSoundManager.LoadSoundFile(kind, slot, name); }
void ReleaseSounds(bool all) { GameSoundManager.ReleaseSoundHandles(all); }
void Player(int32_t allowInput, int32_t doUpdate) { GamePlayer.UpdatePlayer(allowInput, doUpdate); }
// Only advances the layer; drawing goes through a separate hook, so a replacement for one leaves
// the other at its default.
void Layer(ScrollingImageLayer& layer) { layer.Update(); }
void TileLayers(TileMap& tiles, int8_t pass, int32_t mapRow) { tiles.DrawTileLayers(pass, mapRow); }
void Sprite(CharacterSprite& sprite) { sprite.Draw(); }
void DrawLayer(ScrollingImageLayer& layer) { layer.Draw(); }
void Target(int32_t target) { DiVod::DrawScreen_SetTarget(target); }
void Clear() { DiVod::DrawScreen_Clear(nullptr); }
void ClearAll() { DiVod::DrawScreen_ClearAll(); }
void Flip() { DiVod::DrawScreen_Flip(); }
void Blend(int32_t mode, int32_t param) { DiVod::DrawState_SetBlendMode(mode, param); }
void Bright(int32_t r, int32_t g, int32_t b) { DiVod::DrawState_SetBrightness(r, g, b); }
void Filter(int32_t mode) { DiVod::DrawState_SetSampleFilter(mode); }
void GraphAt(int32_t x, int32_t y, int32_t graph, int32_t transparent) { DiVod::Draw2D_Graph(x, y, graph, transparent); }
void Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t fill) {
  DiVod::Draw2D_Box(x1, y1, x2, y2, colour, fill);
}

// Spreads the array over seventeen separate parameters by position, c[0] first and c[16] last, so
// the caller's order must match the parameter order of the library call.
void KeyInputColours(const std::array<int64_t, 17>& c) {
  DiVod::KeyInput_SetColors(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13],
                            c[14], c[15], c[16]);
}
void FontType(int32_t fontType) { DiVod::Font_SetDefaultType(fontType); }
// The table's signature has three arguments; the fourth is fixed at 1 here, so callers cannot vary
// it.
void KeyInput(int32_t x, int32_t y, int32_t handle) { DiVod::KeyInput_Draw(x, y, handle, 1); }

// Works on its own copy and fills only null members, so the caller's table stays unchanged and
// filling a full table changes nothing. A member added to the struct needs a line here too, or it
// stays null and calling it fails.
MapSceneServices WithDefaults(MapSceneServices s) {
  if (!s.loadMessageCursor) s.loadMessageCursor = LoadMessageCursor;
  if (!s.loadChoiceWindowGraphics) s.loadChoiceWindowGraphics = LoadChoiceWindowGraphics;
  if (!s.releaseChoiceWindowGraphics) s.releaseChoiceWindowGraphics = ReleaseChoiceWindowGraphics;
  if (!s.closeChoiceWindow) s.closeChoiceWindow = CloseChoiceWindow;
  if (!s.closeMessageWindow) s.closeMessageWindow = CloseMessageWindow;
  if (!s.updateChoiceWindow) s.updateChoiceWindow = UpdateChoiceWindow;
  if (!s.updateMessageWindow) s.updateMessageWindow = UpdateMessageWindow;
  if (!s.drawMessageWindow) s.drawMessageWindow = DrawMessageWindow;
  if (!s.drawChoiceWindow) s.drawChoiceWindow = DrawChoiceWindow;
  if (!s.pollDownload) s.pollDownload = Nothing;
  if (!s.drawDebugInfo) s.drawDebugInfo = Nothing;
  if (!s.refreshDebugWindow) s.refreshDebugWindow = Nothing;
  if (!s.refreshPictureImage) s.refreshPictureImage = NoPicture;
  if (!s.clipMouseCursor) s.clipMouseCursor = ClipMouse;
  if (!s.windowIsActive) s.windowIsActive = WindowActive;
  if (!s.alternativeDrawTarget) s.alternativeDrawTarget = AlternativeTarget;
  if (!s.applyScreenTone) s.applyScreenTone = ScreenTone;
  if (!s.applyScreenFilter) s.applyScreenFilter = ScreenFilter;
  if (!s.captureScreenSnapshot) s.captureScreenSnapshot = Snapshot;
  if (!s.updateScreenEffects) s.updateScreenEffects = ScreenEffects;
  if (!s.drawScreenTransition) s.drawScreenTransition = Transition;
  if (!s.updateAllPictures) s.updateAllPictures = UpdateAllPictures;
  if (!s.drawAllPictures) s.drawAllPictures = DrawAllPictures;
  if (!s.updateSoundFades) s.updateSoundFades = SoundFades;
  if (!s.playSound) s.playSound = Play;
  if (!s.loadSoundFile) s.loadSoundFile = LoadSound;
  if (!s.releaseSoundHandles) s.releaseSoundHandles = ReleaseSounds;
  if (!s.updateMap) s.updateMap = UpdateMap;
  if (!s.updatePlayer) s.updatePlayer = Player;
  if (!s.updateLayer) s.updateLayer = Layer;
  if (!s.runInterpreterFrame) s.runInterpreterFrame = RunInterpreterFrame;
  if (!s.drawTileLayers) s.drawTileLayers = TileLayers;
  if (!s.drawSprite) s.drawSprite = Sprite;
  if (!s.drawLayer) s.drawLayer = DrawLayer;
  if (!s.setDrawTarget) s.setDrawTarget = Target;
  if (!s.clearScreen) s.clearScreen = Clear;
  if (!s.clearAll) s.clearAll = ClearAll;
  if (!s.flipScreen) s.flipScreen = Flip;
  if (!s.setBlendMode) s.setBlendMode = Blend;
  if (!s.setBrightness) s.setBrightness = Bright;
  if (!s.setSampleFilter) s.setSampleFilter = Filter;
  if (!s.drawGraph) s.drawGraph = GraphAt;
  if (!s.drawBox) s.drawBox = Box;
  // This method is static, so its address fits a plain function pointer and no scene object is
  // needed.
  if (!s.drawTextInput) s.drawTextInput = MapScene::DrawTextInputOverlay;
  if (!s.setKeyInputColours) s.setKeyInputColours = KeyInputColours;
  if (!s.setDefaultFontType) s.setDefaultFontType = FontType;
  if (!s.drawKeyInput) s.drawKeyInput = KeyInput;
  return s;
}

// The table is built on the first call, which avoids depending on the initialisation order of
// globals in other source files.
MapSceneServices& Services() {
  static MapSceneServices services = WithDefaults({});
  return services;
}

}  // namespace

// The reference is to the live table, so one that is kept sees later installations, while a copy
// keeps the old pointers.
const MapSceneServices& SceneServices() { return Services(); }

MapSceneServices SetMapSceneServices(const MapSceneServices& services) {
  // Copied before the assignment below overwrites it. The copy is already full, so passing it back
  // later restores exactly these pointers.
  const MapSceneServices previous = Services();
  // Replaces the whole table and does not merge with the previous one. If one call installs only
  // playSound and the next only drawSprite, playSound is back at its default after the second.
  Services() = WithDefaults(services);
  return previous;
}
