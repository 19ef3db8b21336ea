/*
 * Holds the setters and getters of the shared draw settings, their reset to defaults, and the
 * snapshot that saves and restores a part of them. A typical setter returns early when nothing
 * changes, stores the value in the one global settings block, and then marks the block as changed
 * or passes the value to the active renderer. Many setters first flush pending drawing, so that
 * what is already queued keeps the old setting. The two halves of the subtract emulation also live
 * here and must run as a pair around a draw.
 */
#include "media/graphics/draw_state.h"

#include <cstring>
#include <initializer_list>

#include "media/graphics/camera.h"
#include "media/graphics/draw_hardware.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/transform.h"
#include "media/image/color_value.h"
#include "media/image/image_loader.h"
#include "media/model/model_draw.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

// Also the mask that cuts a packed colour down to its 24 colour bits.
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr int kDefaultAddressMode = 3;
constexpr int kLessEqual = 4;

DrawSettingsBlock& Settings() { return g_GraphicsSystem.drawSettings; }
bool Hardware() { return g_GraphicsSystem.hardwareInUse != 0; }

// Holds a value to 0-255: -5 gives 0 and 300 gives 255.
int ClampByte(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// Brightness goes to the hardware vertex colour or to the software renderer's own copy.
void SendBrightness() {
  // Only the active renderer is told; the settings block itself is already up to date when this
  // runs.
  if (Hardware()) {
    Graphics_Hardware_UpdateDiffuseColor_PF();
  } else {
    MemImg_SetDrawBright(Settings().brightness);
  }
}

void StoreBrightness(uint32_t packed) {
  Settings().brightness = packed & kWhite;
  SendBrightness();
}

// Stores mode and clamped parameter without the equality shortcut.
void StoreBlendMode(int mode, int param) {
  DrawSettingsBlock& s = Settings();
  Window_WaitIfInactive();
  // Only a new mode raises the changed flag. A new parameter alone reaches the hardware through
  // the diffuse colour update below.
  if (mode != s.blendMode) s.changed = 1;
  s.blendMode = mode;
  s.blendParam = ClampByte(param);
  // The software renderer's copy is kept in step even while hardware draws, unlike the brightness,
  // which goes to one side only.
  MemImg_SetBlendMode(mode, s.blendParam);
  if (Hardware()) Graphics_Hardware_UpdateDiffuseColor_PF();
}

// One half of the subtraction emulation: the rectangle is inverted (white subtracted) with the
// brightness at white, and the remembered brightness is put back.
void InvertRectangle(int left, int top, int right, int bottom) {
  DrawSettingsBlock& s = Settings();
  const uint32_t white = Color_PackScreen(255, 255, 255);
  // Remembered before it is overwritten, since the fill must run at full brightness whatever the
  // caller has set.
  const uint32_t brightness = s.brightness;
  if (brightness != kWhite) StoreBrightness(kWhite);
  // Leaves mode 3 with parameter 255 behind, so a caller that needs its own parameter has to read
  // it before calling this.
  if (!(s.blendMode == 3 && s.blendParam == 255)) StoreBlendMode(3, 255);
  // Calls the dispatcher directly. Draw2D_FillBox would run the shape prologue and could enter
  // this same emulation again.
  g_DrawHardware.fillBox(left, top, right, bottom, white);
  if ((brightness & kWhite) != s.brightness) StoreBrightness(brightness);
}

// Goes through the public setters. After a reset has zeroed the block, the mode, colour and range
// here all differ from what is stored, so the early returns do not swallow them.
void SetFogDefaults() {
  DrawState_SetFogMode(3);
  DrawState_SetFogColor(0xFFFFFFFF);
  DrawState_SetFogStartEnd(0.0f, 1500.0f);
  DrawState_SetFogDensity(1.0f);
}

// Writes the material in place without raising materialChanged, so the caller has to set that flag
// itself.
void SetDefaultMaterial() {
  MaterialParams& m = g_GraphicsSystem.transform.lights.defaultMaterial;
  m.diffuse = LightColorF{0.8f, 0.8f, 0.8f, 1.0f};
  m.ambient = LightColorF{0.0f, 0.0f, 0.0f, 0.0f};
  m.specular = LightColorF{0.8f, 0.8f, 0.8f, 0.0f};
  m.emissive = LightColorF{0.0f, 0.0f, 0.0f, 0.0f};
  m.power = 20.0f;
}

bool LibraryStarted() { return System_State().started != 0; }

// Stores a setting that the back ends read before their next draw: nothing when it already holds
// the value, else pending drawing is flushed first.
int StoreSetting(int& field, int value) {
  // `field` must be a member of the settings block, because it is that block's changed flag that
  // is raised. Storing before the flush would let queued drawing come out with the new value.
  if (field == value) return 0;
  DrawBatch_Flush();
  field = value;
  Settings().changed = 1;
  return 0;
}

}  // namespace

int DrawState_SetBlendMode(int mode, int param) {
  DrawSettingsBlock& s = Settings();
  // Compares the parameter as given with the clamped one in store, so an out-of-range value such
  // as 300 never matches and is stored as 255 again on each call.
  if (mode == s.blendMode && param == s.blendParam) return 0;
  StoreBlendMode(mode, param);
  return 0;
}

// Either pointer may be null when the caller does not want that value. The parameter comes back
// clamped, not as it was passed.
int DrawState_GetBlendMode(int* mode, int* param) {
  if (mode != nullptr) *mode = Settings().blendMode;
  if (param != nullptr) *param = Settings().blendParam;
  return 0;
}

int DrawState_SetBrightness(int red, int green, int blue) {
  const uint32_t stored = Settings().brightness;
  if (red == static_cast<int>((stored >> 16) & 0xFF) && green == static_cast<int>((stored >> 8) & 0xFF) &&
      blue == static_cast<int>(stored & 0xFF)) {
    return 0;
  }
  // Packs the clamped channels as 0x00RRGGBB: (300, 128, 0) becomes 0xFF8000.
  StoreBrightness((ClampByte(red) << 16) | (ClampByte(green) << 8) | ClampByte(blue));
  return 0;
}

int DrawState_GetBrightness(int* red, int* green, int* blue) {
  const uint32_t stored = Settings().brightness;
  if (red != nullptr) *red = (stored >> 16) & 0xFF;
  if (green != nullptr) *green = (stored >> 8) & 0xFF;
  if (blue != nullptr) *blue = stored & 0xFF;
  return 0;
}

int DrawState_SetColorAdd(int red, int green, int blue) {
  DrawSettingsBlock& s = Settings();
  if (s.colorAdd[0] == red && s.colorAdd[1] == green && s.colorAdd[2] == blue) return 0;
  const int values[3] = {red, green, blue};
  for (int channel = 0; channel < 3; ++channel) {
    s.colorAdd[channel] = values[channel];
    // The float copy is the same value as a fraction of 255, so 51 is kept as 0.2. Neither form is
    // clamped, and negative or larger values pass through.
    s.colorAddF[channel] = static_cast<float>(values[channel] / 255.0);
  }
  if (Hardware()) Graphics_Hardware_ApplyColorAdd_PF(red, green, blue);
  return 0;
}

int DrawState_GetColorAdd(int* red, int* green, int* blue) {
  const DrawSettingsBlock& s = Settings();
  if (red != nullptr) *red = s.colorAdd[0];
  if (green != nullptr) *green = s.colorAdd[1];
  if (blue != nullptr) *blue = s.colorAdd[2];
  return 0;
}

int DrawState_SetAlphaTest(int mode, int reference) {
  DrawSettingsBlock& s = Settings();
  if (mode == s.alphaTestMode && reference == s.alphaTestRef) return 0;
  Window_WaitIfInactive();
  s.alphaTestMode = mode;
  s.changed = 1;
  // Clamped only after the comparison above, so an out-of-range reference is stored and sent again
  // on every call. The mode is kept as given, -1 included.
  s.alphaTestRef = ClampByte(reference);
  if (Hardware()) Graphics_Hardware_UpdateDiffuseColor_PF();
  return 0;
}

int DrawState_SetSampleFilter(int mode) {
  DrawSettingsBlock& s = Settings();
  if (mode == s.sampleMode) return 0;
  s.sampleMode = mode;
  s.changed = 1;
  if (Hardware()) Graphics_Hardware_ApplySampleFilter_PF(mode);
  return 0;
}

int DrawState_SetFogEnable(int flag) {
  DrawSettingsBlock& s = Settings();
  if (flag == s.fogEnable) return 0;
  // Vertices already queued belong to draws made under the old fog state and must go out before it
  // changes.
  DrawBatch_Flush();
  s.fogEnable = flag;
  s.changed = 1;
  if (Hardware()) Graphics_Hardware_ApplyFogEnable_PF(flag);
  return 0;
}

int DrawState_ApplyFogEnable() { return Graphics_Hardware_SyncFogEnable_PF(); }

int DrawState_SetFogMode(int mode) {
  DrawSettingsBlock& s = Settings();
  if (s.fogMode == mode) return 0;
  DrawBatch_Flush();
  s.fogMode = mode;
  // The fog mode, like the colour and the range, is sent to the hardware at once rather than
  // through the changed flag, and the hardware call's result is returned.
  return Hardware() ? Graphics_Hardware_ApplyFogMode_PF(mode) : 0;
}

int DrawState_SetFogColor(uint32_t colour) {
  DrawSettingsBlock& s = Settings();
  if (s.fogColor == colour) return 0;
  DrawBatch_Flush();
  s.fogColor = colour;
  return Hardware() ? Graphics_Hardware_ApplyFogColor_PF(colour) : 0;
}

int DrawState_SetFogStartEnd(float start, float end) {
  DrawSettingsBlock& s = Settings();
  if (s.fogStart == start && s.fogEnd == end) return 0;
  DrawBatch_Flush();
  s.fogStart = start;
  s.fogEnd = end;
  return Hardware() ? Graphics_Hardware_ApplyFogRange_PF(start, end) : 0;
}

int DrawState_SetFogDensity(float density) {
  DrawSettingsBlock& s = Settings();
  if (s.fogDensity == density) return 0;
  DrawBatch_Flush();
  s.fogDensity = density;
  return Hardware() ? Graphics_Hardware_ApplyFogDensity_PF(density) : 0;
}

int DrawState_SetCullMode(int mode) { return StoreSetting(Settings().cullMode, mode); }

int DrawState_SetCustomBlend(int enable, int colourSource, int colourDestination, int colourOperation,
                             int alphaSource, int alphaDestination, int alphaOperation) {
  DrawSettingsBlock& s = Settings();
  // The order must match the layout of customBlend, since the array is compared and copied as one
  // block.
  const int values[7] = {enable,      colourSource,     colourDestination, colourOperation,
                         alphaSource, alphaDestination, alphaOperation};
  if (std::memcmp(values, s.customBlend, sizeof(values)) == 0) return 0;
  DrawBatch_Flush();
  std::memcpy(s.customBlend, values, sizeof(values));
  s.changed = 1;
  return 0;
}

int DrawState_SetColorModulation(int flag) { return StoreSetting(Settings().colorModulation, flag); }

int DrawState_SetMaterial(const MaterialParams* material) {
  MaterialParams& stored = g_GraphicsSystem.transform.lights.defaultMaterial;
  // `material` must not be null. The comparison is by bytes, so any difference in representation
  // counts as a change.
  if (std::memcmp(material, &stored, sizeof(stored)) == 0) return 0;
  DrawBatch_Flush();
  stored = *material;
  // Both flags are raised: one has the material sent again, the other has the back ends read the
  // settings before their next draw.
  Settings().materialChanged = 1;
  Settings().changed = 1;
  return 0;
}

// Unlike the getters above, this one has no null check: `material` must point to a valid record.
int DrawState_GetMaterial(MaterialParams* material) {
  *material = g_GraphicsSystem.transform.lights.defaultMaterial;
  return 0;
}

int DrawState_SetMaterialColorSources(int diffuseFromMaterial, int specularFromMaterial) {
  DrawSettingsBlock& s = Settings();
  if (diffuseFromMaterial == s.materialDiffuse && specularFromMaterial == s.materialSpecular) return 0;
  DrawBatch_Flush();
  s.materialDiffuse = diffuseFromMaterial;
  s.materialSpecular = specularFromMaterial;
  s.changed = 1;
  return 0;
}

// Stored inverted: a nonzero flag stores 0 in specularOff. The zeroed block of a reset therefore
// means that highlights are on.
int DrawState_SetSpecularEnable(int flag) { return StoreSetting(Settings().specularOff, flag ? 0 : 1); }

int DrawState_SetGlobalAmbient(float red, float green, float blue, float alpha) {
  DrawSettingsBlock& s = Settings();
  const float values[4] = {red, green, blue, alpha};
  // Compared bit by bit, so 0.0 and -0.0 count as different, which costs no more than an extra
  // update.
  if (std::memcmp(values, s.globalAmbient, sizeof(values)) == 0) return 0;
  DrawBatch_Flush();
  std::memcpy(s.globalAmbient, values, sizeof(values));
  // The back ends combine it with the material: sending the material again carries it.
  s.materialChanged = 1;
  s.changed = 1;
  return 0;
}

int DrawState_SetUsePixelLighting(int flag) { return StoreSetting(Settings().usePixelLighting, flag); }

int DrawState_SetUseDepthBuffer3D(int flag) {
  DrawSettingsBlock& s = Settings();
  if (flag == s.depth3D.use) return 0;
  DrawBatch_Flush();
  s.depth3D.use = flag;
  s.changed = 1;
  return 0;
}

int DrawState_SetTextureAddressModeUV(int modeU, int modeV, int stage) {
  DrawSettingsBlock& s = Settings();
  // Stage -1 stands for all 16 stages. The early return needs every one of them to match, as a
  // single differing stage still requires the update.
  if (stage == -1) {
    bool same = true;
    for (int i = 0; i < kTextureStageCount; ++i)
      same = same && s.addressU[i] == modeU && s.addressV[i] == modeV;
    if (same) return 0;
    DrawBatch_Flush();
    for (int i = 0; i < kTextureStageCount; ++i) {
      s.addressU[i] = modeU;
      s.addressV[i] = modeV;
    }
  } else {
    // A stage outside 0-15 is ignored and still answers 0; without this test the arrays would be
    // indexed out of bounds.
    if (stage < 0 || stage >= kTextureStageCount) return 0;
    if (s.addressU[stage] == modeU && s.addressV[stage] == modeV) return 0;
    DrawBatch_Flush();
    s.addressU[stage] = modeU;
    s.addressV[stage] = modeV;
  }
  s.changed = 1;
  // The stage is passed on as given, so the hardware call receives -1 for all stages and not
  // sixteen separate calls.
  if (Hardware()) Graphics_Hardware_ApplyTextureAddressUV_PF(modeU, modeV, stage);
  return 0;
}

int DrawState_SetTextureTransform(int use, const Mat4F* matrix, int stage) {
  // There is no equality test here: each call hands the matrix over and clears the two flags
  // below, even when nothing differs.
  Graphics_Hardware_ApplyTextureTransform_PF(use, matrix, stage);
  g_GraphicsSystem.transform.matrices.textureTransformApplied = 0;
  g_GraphicsSystem.transform.matrices.setup3DSent = 0;
  return 0;
}

int DrawState_SetBlendGraph(int graph, int blendType, int param1, int param2) {
  // Types above 2 are refused before anything is touched, so the current blend graph stays in
  // force.
  if (blendType > 2) return -1;
  const int extra[2] = {param1, param2};
  return DrawState_ApplyBlendGraph(graph, blendType, extra);
}

int DrawState_GetBlendGraph(int* graph, int* borderParam, int* borderRange) {
  const DrawSettingsBlock& s = Settings();
  if (graph != nullptr) *graph = s.blendGraph;
  if (borderParam != nullptr) *borderParam = s.blendGraphBorderParam;
  if (borderRange != nullptr) *borderRange = s.blendGraphBorderRange;
  return 0;
}

const MEMIMG* DrawState_GetSoftBlendImage() { return Settings().softBlendImage; }

int DrawState_SetBlendGraphBorder(int graph, int borderParam, int borderRange) {
  return DrawState_SetBlendGraph(graph, 1, borderParam, borderRange);
}

// Sets or clears the blend graph. A graph of 0 or below clears it, while a positive handle without
// a record returns -1 and leaves the old one in place. `extra` may be null, which counts as zeros;
// otherwise type 0 reads one value and type 1 reads two.
int DrawState_ApplyBlendGraph(int graph, int blendType, const int* extra) {
  DrawSettingsBlock& s = Settings();
  GraphHandleData* record = nullptr;
  if (graph > 0) {
    record = GraphHandle_GetRecord(graph, 0);
    if (record == nullptr) return -1;
  }
  s.blendGraph = record != nullptr ? graph : -1;
  Window_WaitIfInactive();
  // Stays at zeros for type 2 and when the graph is cleared; the remembered border values are then
  // left as they were.
  int clamped[2] = {0, 0};
  if (record != nullptr) {
    if (blendType == 0) {
      clamped[0] = ClampByte(extra != nullptr ? extra[0] : 0);
    } else if (blendType == 1) {
      // Type 1 also remembers its values for DrawState_GetBlendGraph. An input of {300, 16} is
      // stored and passed on as 255 and 16.
      s.blendGraphBorderParam = ClampByte(extra != nullptr ? extra[0] : 0);
      s.blendGraphBorderRange = ClampByte(extra != nullptr ? extra[1] : 0);
      clamped[0] = s.blendGraphBorderParam;
      clamped[1] = s.blendGraphBorderRange;
      // The software renderer works from a table built for these two values, so it is rebuilt each
      // time they are set.
      if (!Hardware()) MemImg_BuildBlendGraphTable(s.blendGraphBorderParam, s.blendGraphBorderRange);
    }
  }
  if (Hardware()) {
    Graphics_Hardware_SetBlendGraphTexture_PF(record, blendType, clamped);
  } else {
    // Points into the graph's own image and owns nothing, so it must not outlive the graph;
    // DrawState_ForgetDeletedGraph clears it.
    s.softBlendImage = record != nullptr ? &record->orig->memImage : nullptr;
  }
  return 0;
}

int DrawState_ForgetDeletedGraph(int graph) {
  DrawSettingsBlock& s = Settings();
  // The test for 0 or below matters because -1 in blendGraph means none and must not be taken for
  // a match.
  if (graph <= 0 || s.blendGraph != graph) return 0;
  s.blendGraph = -1;
  s.softBlendImage = nullptr;
  if (Hardware()) {
    const int none[2] = {0, 0};
    Graphics_Hardware_SetBlendGraphTexture_PF(nullptr, 0, none);
  }
  return 0;
}

// Sends out both kinds of pending drawing, the queued vertices first and then the deferred model
// draws. Setters call it before they store a new value.
int DrawBatch_Flush() {
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  return 0;
}

int DrawState_SubBlendEmulationBefore(int left, int top, int right, int bottom) {
  // Read first, because the inversion overwrites the parameter with 255. With mode 3 at 128, the
  // inversion runs at 255 and the draw itself then runs in mode 5 at 128.
  const int param = Settings().blendParam;
  InvertRectangle(left, top, right, bottom);
  return DrawState_SetBlendMode(5, param);
}

int DrawState_SubBlendEmulationAfter(int left, int top, int right, int bottom) {
  // The parameter is still that of the mode 5 draw, so saving it across the second inversion lets
  // mode 3 return with the caller's value, 128 in the example above.
  const int param = Settings().blendParam;
  InvertRectangle(left, top, right, bottom);
  return DrawState_SetBlendMode(3, param);
}

int DrawState_ResetDefaults() {
  GraphicsSystemState& g = g_GraphicsSystem;
  // The requested area is the one part of the draw target block that survives the reset, so it is
  // copied out before the block is zeroed.
  const IntRect requestedArea = g.drawTarget.requestedArea;
  std::memset(&g.drawSettings, 0, sizeof(g.drawSettings));
  std::memset(&g.drawTarget, 0, sizeof(g.drawTarget));
  std::memset(&g.transform.matrices, 0, sizeof(g.transform.matrices));
  std::memset(&g.transform.camera, 0, sizeof(g.transform.camera));
  g.drawTarget.requestedArea = requestedArea;

  DrawSettingsBlock& s = g.drawSettings;
  for (int stage = 0; stage < kTextureStageCount; ++stage) {
    for (int* modes : {s.addressU, s.addressV, s.addressW}) {
      if (modes[stage] == 0) modes[stage] = kDefaultAddressMode;
    }
  }
  // Zeroing is not enough here, because -1 is the value that means none.
  s.blendGraph = -1;
  s.depth2D = DepthSettings{0, 0, kLessEqual, 0};
  s.depth3D = DepthSettings{0, 0, kLessEqual, 0};
  g.transform.lights.lightingChanged = 1;
  s.changed = 1;
  s.drawDepth2D = 0.2f;
  s.sampleMode = 0;
  s.maxAnisotropy = 1;
  s.fillMode = 3;
  s.blendMode = 0;
  s.alphaTestMode = -1;
  // The mode was written straight into the block, past StoreBlendMode, so the software renderer's
  // copy has to be reset separately.
  MemImg_SetBlendMode(0, 0);
  GraphCreateSetting_ResetDefaults();
  ImageLoad_Settings().transColorMode = 1;

  // The zeroed block holds black; this stores white and also tells the active renderer.
  StoreBrightness(kWhite);
  SetFogDefaults();

  MaskScreen_SetUse(0);
  g.drawTarget.target = kDrawTargetBackScreen;
  g.drawTarget.surfaceIndex = 0;
  g.drawTarget.mipLevel = 0;
  // Switches through the real call once the block holds a definite target. The area set below
  // depends on the size of this screen.
  DrawScreen_SetTarget(kDrawTargetFrontScreen);
  int width = 0, height = 0;
  GraphHandle_GetSize(kDrawTargetFrontScreen, &width, &height);
  DrawState_SetDrawArea(0, 0, width, height);

  g.transform.lights.defaultLight = Light_CreateDirectional(Vec3F{1.0f, -1.0f, 1.0f});

  Transform_ResetDefaults();
  SetDefaultMaterial();
  // SetDefaultMaterial raises no flag, so this makes the back ends send the default material
  // again.
  s.materialChanged = 1;
  // The camera block was zeroed above, which would leave a scale of 0.
  g.transform.camera.viewportScale = 1.0f;
  s.changed = 1;
  return 0;
}

// Copies a subset of the state. Brightness, fog, alpha test, blend graph and material are not in
// the record, so code that changes them must put them back itself.
int DrawState_Save(DrawSettingsSnapshot* snapshot) {
  const GraphicsSystemState& g = g_GraphicsSystem;
  const DrawSettingsBlock& s = g.drawSettings;
  const TransformMatrices& t = g.transform.matrices;
  // Padding too, so that two snapshots of one setting compare equal byte for byte.
  std::memset(snapshot, 0, sizeof(*snapshot));
  snapshot->hardware = GraphicsCaps_UsesHardware();
  snapshot->background[0] = g.backgroundRed;
  snapshot->background[1] = g.backgroundGreen;
  snapshot->background[2] = g.backgroundBlue;
  snapshot->background[3] = g.backgroundAlpha;
  snapshot->blendMode = s.blendMode;
  snapshot->blendParam = s.blendParam;
  snapshot->sampleMode = s.sampleMode;
  // The system keeps this flag inverted; DrawState_Restore turns it back the same way.
  snapshot->waitVSync = g.vsyncOff ? 0 : 1;
  snapshot->drawTarget = g.drawTarget.target;
  snapshot->view = t.view;
  snapshot->projection = t.projection;
  snapshot->viewport = t.viewport;
  snapshot->world = t.world;
  snapshot->projectionMode = t.projectionMode;
  snapshot->fieldOfView = t.fieldOfView;
  snapshot->orthoSize = t.orthoSize;
  snapshot->nearZ = t.nearZ;
  snapshot->farZ = t.farZ;
  snapshot->dotAspect = t.dotAspect;
  snapshot->userProjection = t.userProjection;
  // Records the area in force, not the requested one.
  snapshot->drawArea[0] = g.drawTarget.area.left;
  snapshot->drawArea[1] = g.drawTarget.area.top;
  snapshot->drawArea[2] = g.drawTarget.area.right;
  snapshot->drawArea[3] = g.drawTarget.area.bottom;
  for (int stage = 0; stage < kTextureStageCount; ++stage) {
    snapshot->addressU[stage] = s.addressU[stage];
    snapshot->addressV[stage] = s.addressV[stage];
    snapshot->addressW[stage] = s.addressW[stage];
  }
  snapshot->maxAnisotropy = s.maxAnisotropy;
  snapshot->cullMode = s.cullMode;
  return 0;
}

int DrawState_Restore(const DrawSettingsSnapshot* snapshot) {
  GraphicsSystemState& g = g_GraphicsSystem;
  DrawSettingsBlock& s = g.drawSettings;
  TransformMatrices& t = g.transform.matrices;
  g.backgroundRed = snapshot->background[0];
  g.backgroundGreen = snapshot->background[1];
  g.backgroundBlue = snapshot->background[2];
  g.backgroundAlpha = snapshot->background[3];
  // The background colour was written directly, so the flag that marks it as set is raised by
  // hand.
  s.backgroundColorSet = 1;
  DrawState_SetBlendMode(snapshot->blendMode, snapshot->blendParam);
  if (snapshot->sampleMode != s.sampleMode) {
    s.sampleMode = snapshot->sampleMode;
    s.changed = 1;
    if (Hardware()) Graphics_Hardware_ApplySampleFilter_PF(s.sampleMode);
  }
  // Once the library is started, the setting changes only where the system allows it; before the
  // start it is simply stored.
  if (!LibraryStarted() || GraphicsCaps_CanChangeVSync()) g.vsyncOff = snapshot->waitVSync == 0 ? 1 : 0;
  DrawScreen_SetTarget(snapshot->drawTarget);
  // The choice between hardware and software can only be restored before the start. Later the
  // snapshot's value is ignored.
  if (!LibraryStarted()) g.softwareOnly = snapshot->hardware == 0 ? 1 : 0;
  // Comes after the target, because the rectangle is meant for the target that was in force when
  // the snapshot was taken.
  DrawState_SetDrawArea(snapshot->drawArea[0], snapshot->drawArea[1], snapshot->drawArea[2],
                        snapshot->drawArea[3]);
  Transform_SetWorldMatrix(&snapshot->world);
  Transform_SetViewMatrix(&snapshot->view);
  // Only the value that belongs to the saved projection mode is put back: the field of view for 0,
  // the size for 1 and the matrix for 2. The values of the other two modes stay as they are.
  switch (snapshot->projectionMode) {
    case 0:
      t.fieldOfView = snapshot->fieldOfView;
      break;
    case 1:
      t.orthoSize = snapshot->orthoSize;
      break;
    case 2:
      t.userProjection = snapshot->userProjection;
      break;
    default:
      break;
  }
  // A mode outside 0-2 leaves the current projection mode alone, yet the depth range and aspect
  // below are still applied.
  if (snapshot->projectionMode >= 0 && snapshot->projectionMode <= 2) {
    t.projectionMode = snapshot->projectionMode;
    Transform_UpdateProjection();
  }
  t.nearZ = snapshot->nearZ;
  t.farZ = snapshot->farZ;
  Transform_UpdateProjection();
  t.dotAspect = snapshot->dotAspect;
  // The last of the recomputations is the one that sees every restored value. The saved projection
  // matrix is not copied back, as it follows from these.
  Transform_UpdateProjection();
  Transform_SetViewportMatrix(&snapshot->viewport);
  for (int stage = 0; stage < kTextureStageCount; ++stage) {
    // Each stage may hold its own modes, so they go one at a time; the setter returns early,
    // without a flush, for a stage that already matches.
    DrawState_SetTextureAddressModeUV(snapshot->addressU[stage], snapshot->addressV[stage], stage);
  }
  if (snapshot->cullMode != s.cullMode) {
    s.cullMode = snapshot->cullMode;
    s.changed = 1;
  }
  if (snapshot->maxAnisotropy != s.maxAnisotropy) {
    s.maxAnisotropy = snapshot->maxAnisotropy;
    s.changed = 1;
    if (Hardware()) Graphics_Hardware_ApplyMaxAnisotropy_PF(s.maxAnisotropy);
  }
  return 0;
}

}  // namespace DiVod
