/*
 * Keeps a copy of the state last given to the Direct3D 9 device, so that a setter can drop a call
 * that would change nothing. A typical setter returns early without a device, compares with the
 * copy, flushes vertices queued under the old state, sends the new value and stores it; many also
 * write shader constant registers. While forceReapply is set the comparison is ignored, which lets
 * the whole-state pass push the cached values back through the same setters. The reset to defaults
 * fills the copy first and then runs that pass, and the teardown clears the bindings that belonged
 * to the device.
 */
#include "media/windows/d3d9/d3d9_state_cache.h"

#include <cmath>
#include <cstring>

#include "media/base/log.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/image/graph_filter.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"

namespace DiVod {

// Starts as all zeros, which is not a usable device state (a fill mode of 0 is no D3DFILLMODE);
// ResetToDefaults has to fill it before a pass resends it.
D3D9StateCache g_D3D9StateCache = {};

namespace {

D3D9StateCache& C() { return g_D3D9StateCache; }

// Sends the queued vertices first and the deferred model draw second, both while the device still
// holds the old state.
void DefaultFlush() {
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
}
// Never null, because the setter swaps null for DefaultFlush; Flush relies on that and calls it
// without a check.
D3D9FlushFunction flushFunction = DefaultFlush;

bool Device() { return g_D3D9Api.device != nullptr; }
// True only between the raising and lowering of forceReapply, in ReapplyAll here and in the
// device-state re-send of the startup code.
bool Forced() { return C().forceReapply != 0; }
// The unchanged test: skip unless the whole state is being sent again.
bool Skip(bool same) { return same && !Forced(); }
// Flushes even in a forced pass; the setters that must not do so then use FlushUnforced.
void Flush() { flushFunction(); }
// A forced pass resends the state piece by piece, so a flush in the middle would draw the queued
// vertices with a device that is only partly set.
void FlushUnforced() {
  if (!Forced()) Flush();
}
// Only D3D_OK counts as success; another success code such as S_FALSE also becomes -1.
int Result(HRESULT result) { return result == D3D_OK ? 0 : -1; }
// Marks that device state has moved. The code here only raises the mark and never lowers it.
void Raise() { C().statesChanged = 1; }

// Writes one register, so value must point at four floats.
void SetConstant(int kind, int start, const float* value) {
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, kind, 0, start, value, 1, 1);
}
// Turns a nonzero value into TRUE, so a flag such as 255 reaches the bank as 1.
void SetBool(int kind, int start, int value) {
  const BOOL flag = value != 0 ? TRUE : FALSE;
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, kind, 0, start, &flag, 1, 1);
}
// Fills four registers from start on. Matrices here multiply row vectors, so after the transpose
// each register holds what one output component needs: the first gets m[0][0], m[1][0], m[2][0],
// m[3][0], and a single four-component dot product gives x with its translation.
void SetTransposed(int start, const Mat4F& matrix) {
  float transposed[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) transposed[r][c] = matrix.m[c][r];
  }
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_VertexFloat, 0, start, transposed, 4, 1);
}

// One render state of the common rule: skip, flush (unforced), send, store, raise.
template <typename T>
int SetRenderState(T& cached, T value, D3DRENDERSTATETYPE state, DWORD sent, int noDevice, bool callResult) {
  // The caller picks the answer for a missing device: some setters report -1, others count it as
  // nothing to do and return 0.
  if (!Device()) return noDevice;
  if (Skip(cached == value)) return 0;
  FlushUnforced();
  const HRESULT result = D3D9Dev_SetRenderState(state, sent);
  // Stored even when the send failed, so the same value is not tried again until a forced pass or
  // a different value comes between.
  cached = value;
  Raise();
  // With callResult false a failed send is still reported as 0.
  return callResult ? Result(result) : 0;
}

// Both flags share register 43 (x for diffuse, y for specular), so a change of either one rewrites
// the pair.
void WriteVertexColourSources() {
  const float value[4] = {C().useVertexDiffuse ? 1.0f : 0.0f, C().useVertexSpecular ? 1.0f : 0.0f, 0.0f, 0.0f};
  SetConstant(D3D9Const_VertexFloat, 43, value);
}

// Prepares linear fog as x + depth * y, which equals (end - depth) / (end - start). With start 100
// and end 500, x is 1.25 and y is -0.0025, so depth 300 gives 1.25 - 0.75 = 0.5.
void WriteFogRange() {
  const D3D9StateCache& c = C();
  const float value[4] = {c.fogEnd / (c.fogEnd - c.fogStart), -1.0f / (c.fogEnd - c.fogStart), c.fogDensity,
                          2.7182817f};
  SetConstant(D3D9Const_VertexFloat, 10, value);
}

// Shift 24 picks alpha, 16 red, 8 green and 0 blue; a byte of 128 becomes about 0.502.
float Channel(D3DCOLOR colour, int shift) { return static_cast<float>((colour >> shift) & 0xFF) / 255.0f; }

void Product(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, float (&out)[4]) {
  out[0] = a.r * b.r;
  out[1] = a.g * b.g;
  out[2] = a.b * b.b;
  out[3] = a.a * b.a;
}

// Read from the front end's settings on each call; the cache keeps its own copy only to notice a
// change in SetMaterial.
const float* FrontEndGlobalAmbient() { return g_GraphicsSystem.drawSettings.globalAmbient; }

const Mat4F& FrontEndView() { return g_GraphicsSystem.transform.matrices.viewF; }

// With w = 1 the translation row is added, for positions; with w = 0 it drops out, for directions.
// The fourth output is w itself and not a computed value, so the matrix has to be affine.
void TransformPoint(const D3DVECTOR& p, const Mat4F& m, float w, float (&out)[4]) {
  for (int c = 0; c < 3; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + w * m.m[3][c];
  out[3] = w;
}

// Position and direction registers of light `index` (lights 0-5).
void WriteLightFrame(int index, const Mat4F& positionView, const Mat4F& directionView) {
  const D3DLIGHT9& light = C().lights[index];
  float position[4], direction[4];
  TransformPoint(light.Position, positionView, 1.0f, position);
  TransformPoint(light.Direction, directionView, 0.0f, direction);
  // Each light takes seven registers: position, direction, diffuse, specular, ambient, range and
  // cone. Four lights from 14 on fill vertex registers 14-41.
  if (index < 4) {
    SetConstant(D3D9Const_VertexFloat, 14 + 7 * index, position);
    SetConstant(D3D9Const_VertexFloat, 15 + 7 * index, direction);
  }
  // The pixel side holds six such blocks from 32 on, so light 5 occupies registers 67-73.
  SetConstant(D3D9Const_PixelFloat, 32 + 7 * index, position);
  SetConstant(D3D9Const_PixelFloat, 33 + 7 * index, direction);
}

// Index must be 0-5, which SetLight checks, and the cached light must already be the new one,
// since the values are read from there.
void WriteLightBlock(int index) {
  const D3DLIGHT9& light = C().lights[index];
  WriteLightFrame(index, FrontEndView(), FrontEndView());
  const float diffuse[4] = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, light.Diffuse.a};
  const float specular[4] = {light.Specular.r, light.Specular.g, light.Specular.b, light.Specular.a};
  // This is the light's bare ambient colour; RefreshLightAmbientConstants later overwrites the
  // same registers with its product with the material's ambient.
  const float ambient[4] = {light.Ambient.r, light.Ambient.g, light.Ambient.b, light.Ambient.a};
  // The range goes in squared, so it can be compared with a squared distance without taking a
  // root.
  const float range[4] = {light.Range * light.Range, light.Falloff, light.Attenuation0, light.Attenuation1};
  // Phi and Theta are full cone angles, hence the halving. For Phi 60 and Theta 40 degrees the
  // cosines are about 0.866 and 0.940, and the factor 1 / 0.074 is about 13.6: (cosine - cosPhi) *
  // factor runs from 0 at the outer rim to 1 at the inner one.
  const float cosPhi = std::cos(light.Phi / 2.0f), cosTheta = std::cos(light.Theta / 2.0f);
  const float difference = cosTheta - cosPhi;
  // When both cones are practically equal the division would blow up; the large fixed factor gives
  // a hard edge instead.
  const float cone[4] = {light.Attenuation2, cosPhi, std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference,
                         0.0f};
  const float* rows[5] = {diffuse, specular, ambient, range, cone};
  for (int row = 0; row < 5; ++row) {
    if (index < 4) SetConstant(D3D9Const_VertexFloat, 16 + 7 * index + row, rows[row]);
    SetConstant(D3D9Const_PixelFloat, 34 + 7 * index + row, rows[row]);
  }
  // Lights 0-3 have their diffuse, specular and ambient colours a second time in a compact pixel
  // block, three registers each, 9-20 in all.
  if (index < 4) {
    for (int row = 0; row < 3; ++row) {
      SetConstant(D3D9Const_PixelFloat, 9 + 3 * index + row, rows[row]);
    }
  }
}

// Mode 2 asks for anisotropic filtering only in minification (which == 1); magnification and mip
// selection stay linear.
DWORD FilterOfMode(int mode, int which) {
  switch (mode) {
    case 0:
      return D3DTEXF_POINT;
    case 1:
      return D3DTEXF_LINEAR;
    default:
      return which == 1 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
  }
}

// The index order 0 magnification, 1 minification, 2 mip has to match kFilterStates below, as both
// are indexed with the same number.
int* FilterArray(int which) { return which == 0 ? C().magFilter : which == 1 ? C().minFilter : C().mipFilter; }
const D3DSAMPLERSTATETYPE kFilterStates[3] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};

// One address coordinate over one sampler or all (-1).
int SetAddress(int (&cached)[16], D3DSAMPLERSTATETYPE state, int mode, int sampler) {
  // Without a device nothing is cached either. A sampler above 15 is refused with -1, and any
  // negative number means all sixteen.
  if (!Device()) return 0;
  if (sampler > 15) return -1;
  if (sampler >= 0) {
    if (Skip(cached[sampler] == mode)) return 0;
    Flush();
    const HRESULT result = D3D9Dev_SetSamplerState(sampler, state, mode);
    cached[sampler] = mode;
    Raise();
    return Result(result);
  }
  // The call for all samplers is skipped only when every one already has the mode; a single
  // difference resends all sixteen.
  bool all = true;
  for (int i = 0; i < 16; ++i) all = all && cached[i] == mode;
  if (Skip(all)) return 0;
  Flush();
  // Only the result for sampler 0 is reported; failures on the other samplers go unseen.
  HRESULT first = D3D_OK;
  for (int i = 0; i < 16; ++i) {
    cached[i] = mode;
    const HRESULT result = D3D9Dev_SetSamplerState(i, state, mode);
    if (i == 0) first = result;
  }
  Raise();
  return Result(first);
}

// Used before a viewport or scissor change. The flag drops to 0 even when the interface is gone,
// so Scene_Begin opens a fresh scene for the next draw.
void EndOpenScene() {
  if (D3D9_IsCreated() && C().inScene) D3D9Dev_EndScene();
  C().inScene = 0;
}

}  // namespace

// Null brings the default flush back. A replacement takes over the whole job, so it has to send
// the deferred model draw as well if that is wanted.
void D3D9StateCache_SetFlushFunction(D3D9FlushFunction flush) {
  flushFunction = flush != nullptr ? flush : DefaultFlush;
}

void D3D9StateCache_FlushPending() { flushFunction(); }

// ---------------------------------------------------------------------------------------------
// Render states.

int Graphics_D3D9_StateCache_SetCullMode(int mode) {
  // Any mode other than 0 and 2 culls counter-clockwise. The cache keeps the caller's mode number,
  // not the D3DCULL value, so a resend goes through this mapping again.
  const DWORD sent = mode == 0 ? D3DCULL_NONE : mode == 2 ? D3DCULL_CW : D3DCULL_CCW;
  return SetRenderState(C().cullMode, mode, D3DRS_CULLMODE, sent, 0, false);
}
// Direct3D 9 reads this state as the bits of a float, so the caller has to pass those bits and not
// a converted integer.
int Graphics_D3D9_StateCache_SetDepthBias(DWORD value) {
  return SetRenderState(C().depthBias, value, D3DRS_DEPTHBIAS, value, -1, false);
}
int Graphics_D3D9_StateCache_SetFillMode(D3DFILLMODE mode) {
  return SetRenderState(C().fillMode, mode, D3DRS_FILLMODE, mode, -1, false);
}
int Graphics_D3D9_StateCache_SetShadeMode(D3DSHADEMODE mode) {
  return SetRenderState(C().shadeMode, mode, D3DRS_SHADEMODE, mode, 0, true);
}
int Graphics_D3D9_StateCache_SetSpecular(int flag) {
  return SetRenderState(C().specular, flag, D3DRS_SPECULARENABLE, flag, 0, true);
}
// Only 1 turns the depth test on; every other value is sent as FALSE but cached as it came.
int Graphics_D3D9_StateCache_SetDepthEnable(int value) {
  return SetRenderState(C().depthEnable, value, D3DRS_ZENABLE, value == 1 ? TRUE : FALSE, -1, false);
}
int Graphics_D3D9_StateCache_SetDepthFunc(D3DCMPFUNC func) {
  return SetRenderState(C().depthFunc, func, D3DRS_ZFUNC, func, -1, false);
}
int Graphics_D3D9_StateCache_SetDepthWrite(int flag) {
  return SetRenderState(C().depthWrite, flag, D3DRS_ZWRITEENABLE, flag, -1, false);
}

// The shader variant index is refreshed once the cache holds the new flag, and the refresh also
// runs in a forced pass.
int Graphics_D3D9_StateCache_SetLighting(int flag) {
  if (!Device()) return 0;
  if (Skip(C().lighting == flag)) return 0;
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_LIGHTING, flag);
  C().lighting = flag;
  Graphics_D3D9_Shader_RefreshVariantIndex();
  Raise();
  return Result(result);
}

// Nonzero takes the diffuse colour from the vertex, zero from the material. The cached flag must
// change before register 43 is rewritten, because that write reads the cache.
int Graphics_D3D9_StateCache_SetUseVertexDiffuse(int flag) {
  if (!Device()) return 0;
  if (Skip(C().useVertexDiffuse == flag)) return 0;
  FlushUnforced();
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, flag != 0 ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
  C().useVertexDiffuse = flag;
  WriteVertexColourSources();
  Raise();
  return Result(result);
}

// The counterpart for the specular colour, which comes from the second vertex colour; it rewrites
// the same register.
int Graphics_D3D9_StateCache_SetUseVertexSpecular(int flag) {
  if (!Device()) return 0;
  if (Skip(C().useVertexSpecular == flag)) return 0;
  FlushUnforced();
  const HRESULT result =
      D3D9Dev_SetRenderState(D3DRS_SPECULARMATERIALSOURCE, flag != 0 ? D3DMCS_COLOR2 : D3DMCS_MATERIAL);
  C().useVertexSpecular = flag;
  WriteVertexColourSources();
  Raise();
  return Result(result);
}

// Takes red, green, blue, alpha and packs ARGB. Values are clamped to 0-1 and cut off, not
// rounded: 0.5 gives 127, so {0.5, 0, 1, 1} becomes 0xFF7F00FF.
D3DCOLOR Graphics_D3D9_StateCache_AmbientColour(const float (&ambient)[4]) {
  const auto channel = [](float value) {
    return value <= 0.0f ? 0u : value >= 1.0f ? 255u : static_cast<D3DCOLOR>(value * 255.0f);
  };
  return channel(ambient[3]) << 24 | channel(ambient[0]) << 16 | channel(ambient[1]) << 8 | channel(ambient[2]);
}

// Has no unchanged test, so each call flushes and sends. The cached floats are set before the
// refresh, which multiplies them with the material.
int Graphics_D3D9_StateCache_SetAmbient(D3DCOLOR colour) {
  if (!Device()) return 0;
  Flush();
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_AMBIENT, colour);
  C().ambient[0] = Channel(colour, 16);
  C().ambient[1] = Channel(colour, 8);
  C().ambient[2] = Channel(colour, 0);
  C().ambient[3] = Channel(colour, 24);
  Graphics_D3D9_StateCache_RefreshLightAmbientConstants();
  return Result(result);
}

// ---------------------------------------------------------------------------------------------
// Fog.

int Graphics_D3D9_StateCache_SetFogEnable(int flag) {
  // Here and in the other fog setters a missing device means 0 and leaves the cache untouched, so
  // a value set at that time is not remembered.
  if (!Device()) return 0;
  if (Skip(C().fogEnable == flag)) return 0;
  Flush();
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_FOGENABLE, flag);
  C().fogEnable = flag;
  // The vertex shader gets the fog switch as a constant because the render state alone steers only
  // the fixed pipeline's fog computation.
  SetBool(D3D9Const_VertexBool, 3, flag);
  Graphics_D3D9_Shader_RefreshVariantIndex();
  Raise();
  return Result(result);
}

int Graphics_D3D9_StateCache_SetFogColor(D3DCOLOR colour) {
  if (!Device()) return 0;
  if (Skip(C().fogColor == colour)) return 0;
  Flush();
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_FOGCOLOR, colour);
  C().fogColor = colour;
  // The colour's alpha byte takes part in the comparison above but not in the constant, whose
  // fourth component is fixed at 1.
  const float value[4] = {Channel(colour, 16), Channel(colour, 8), Channel(colour, 0), 1.0f};
  SetConstant(D3D9Const_PixelFloat, 8, value);
  return Result(result);
}

int Graphics_D3D9_StateCache_SetFogDensity(float density) {
  if (!Device()) return 0;
  if (Skip(C().fogDensity == density)) return 0;
  Flush();
  // Direct3D wants the float's bit pattern in a DWORD; a plain cast would turn a density of 0.5
  // into 0.
  DWORD bits;
  std::memcpy(&bits, &density, sizeof(bits));
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_FOGDENSITY, bits);
  C().fogDensity = density;
  WriteFogRange();
  return Result(result);
}

int Graphics_D3D9_StateCache_SetFogStartEnd(float start, float end) {
  if (!Device()) return 0;
  // Flushes before it knows whether anything changed; the two values are then compared and sent
  // one by one.
  Flush();
  HRESULT result = D3D_OK;
  DWORD bits;
  if (C().fogStart != start || Forced()) {
    std::memcpy(&bits, &start, sizeof(bits));
    if (D3D9Dev_SetRenderState(D3DRS_FOGSTART, bits) != D3D_OK) result = E_FAIL;
    C().fogStart = start;
    // Uses the end still in the cache. If the end changes too, the write below replaces this one
    // with both new values.
    WriteFogRange();
  }
  if (C().fogEnd != end || Forced()) {
    std::memcpy(&bits, &end, sizeof(bits));
    if (D3D9Dev_SetRenderState(D3DRS_FOGEND, bits) != D3D_OK) result = E_FAIL;
    C().fogEnd = end;
    WriteFogRange();
  }
  // Either send failing makes the call fail, yet both values are cached by then.
  return Result(result);
}

int Graphics_D3D9_StateCache_SetFogVertexMode(D3DFOGMODE mode) {
  if (!Device()) return 0;
  if (Skip(C().fogVertexMode == mode)) return 0;
  Flush();
  // Bool 3 is shared with the fog enable: whichever was set last holds it.
  if (g_GraphicsSystem.shaderSupport == 1) {
    // Exactly one of bools 0-2 names the fog curve: linear fog sets 1, 0, 0 and D3DFOG_NONE clears
    // all three.
    SetBool(D3D9Const_VertexBool, 0, mode == D3DFOG_LINEAR);
    SetBool(D3D9Const_VertexBool, 1, mode == D3DFOG_EXP);
    SetBool(D3D9Const_VertexBool, 2, mode == D3DFOG_EXP2);
    SetBool(D3D9Const_VertexBool, 3, mode != D3DFOG_NONE);
  }
  const HRESULT result = D3D9Dev_SetRenderState(D3DRS_FOGVERTEXMODE, mode);
  C().fogVertexMode = mode;
  Graphics_D3D9_Shader_RefreshVariantIndex();
  return Result(result);
}

// ---------------------------------------------------------------------------------------------
// Lights and material.

void Graphics_D3D9_StateCache_RefreshLightAmbientConstants() {
  D3D9StateCache& c = C();
  // The bound is inclusive, so light 0 is refreshed even when no light is on. Lights above
  // highestLight are left alone until SetLightEnable raises it.
  for (int i = 0; i <= c.highestLight && i < 256; ++i) {
    float product[4];
    // A light's ambient depends on the material as well, so this has to run again after a change
    // of either. It fills the ambient slot in each of the light's register blocks.
    Product(c.lights[i].Ambient, c.material.Ambient, product);
    if (i < 4) {
      SetConstant(D3D9Const_VertexFloat, 18 + 7 * i, product);
      SetConstant(D3D9Const_PixelFloat, 11 + 3 * i, product);
    }
    if (i < 6) SetConstant(D3D9Const_PixelFloat, 36 + 7 * i, product);
  }
  const D3DMATERIAL9& m = c.material;
  // The part that belongs to no light: scene ambient times material ambient plus emission. With
  // 0.2, 0.5 and 0.1 the result is 0.2 * 0.5 + 0.1 = 0.2.
  const float ambient[4] = {c.ambient[0] * m.Ambient.r + m.Emissive.r, c.ambient[1] * m.Ambient.g + m.Emissive.g,
                            c.ambient[2] * m.Ambient.b + m.Emissive.b, c.ambient[3] * m.Ambient.a + m.Emissive.a};
  SetConstant(D3D9Const_VertexFloat, 1, ambient);
  SetConstant(D3D9Const_PixelFloat, 1, ambient);
}

int Graphics_D3D9_StateCache_SetLightEnable(int index, int flag) {
  if (!Device()) return 0;
  D3D9StateCache& c = C();
  Flush();
  if (index >= 0 && index < 256) {
    c.lightEnabled[index] = flag;
    // highestLight bounds the refresh loop, so it must never lie below an enabled light. Switching
    // a light on can only raise it.
    if (flag == 1) {
      if (c.highestLight < index) c.highestLight = index;
    } else if (index == c.highestLight) {
      // Walks down to the next light still on: with 0, 2 and 5 enabled, switching 5 off passes 4
      // and 3 and stops at 2. It ends at 0 if none is left.
      int highest = index;
      while (highest > 0 && !c.lightEnabled[highest]) --highest;
      c.highestLight = highest;
    }
    // Runs after the bound has moved, so that a light just enabled gets its ambient product before
    // it is drawn with.
    Graphics_D3D9_StateCache_RefreshLightAmbientConstants();
  }
  // Three bools per light follow the four for fog: 4 + 3i for on, 5 + 3i for having a position, 6
  // + 3i for spot. Four lights end at bool 15, the last of the sixteen.
  if (g_GraphicsSystem.shaderSupport == 1 && index >= 0 && index < 4) SetBool(D3D9Const_VertexBool, 4 + 3 * index, flag);
  Graphics_D3D9_Shader_RefreshVariantIndex();
  return Result(D3D9Dev_LightEnable(index, flag));
}

// The light must not be null. The limits differ by target: 256 lights are cached, six reach the
// pixel constants and four the vertex constants, while the device is given any index.
int Graphics_D3D9_StateCache_SetLight(int index, const D3DLIGHT9* light) {
  if (!Device()) return 0;
  Flush();
  // Has to come before WriteLightBlock, which reads the cached light and not the argument.
  if (index >= 0 && index < 256) C().lights[index] = *light;
  if (index >= 0 && index < 6) {
    WriteLightBlock(index);
    // Replaces the bare ambient colour that the block write has just stored, provided the light is
    // not above highestLight.
    Graphics_D3D9_StateCache_RefreshLightAmbientConstants();
  }
  if (index >= 0 && index < 4) {
    // A directional light leaves both bools false; a spot light sets both.
    SetBool(D3D9Const_VertexBool, 5 + 3 * index, light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT);
    SetBool(D3D9Const_VertexBool, 6 + 3 * index, light->Type == D3DLIGHT_SPOT);
  }
  Graphics_D3D9_Shader_RefreshVariantIndex();
  return Result(D3D9Dev_SetLight(index, light));
}

int Graphics_D3D9_StateCache_SetMaterial(const D3DMATERIAL9* material) {
  if (!Device()) return 0;
  D3D9StateCache& c = C();
  // The global ambient travels in the same register as the material's power, so a change of it
  // alone has to count as a new material.
  const float* global = FrontEndGlobalAmbient();
  const bool same = std::memcmp(&c.material, material, sizeof(*material)) == 0 &&
                    std::memcmp(c.globalAmbient, global, sizeof(c.globalAmbient)) == 0;
  if (Skip(same)) return 0;
  FlushUnforced();
  const HRESULT result = D3D9Dev_SetMaterial(material);
  c.material = *material;
  std::memcpy(c.globalAmbient, global, sizeof(c.globalAmbient));
  const D3DMATERIAL9& m = *material;
  const float diffuse[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
  const float specular[4] = {m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a};
  // Packs the specular power in x and the global ambient's red, green and blue in the rest; its
  // alpha is not passed on.
  const float power[4] = {m.Power, global[0], global[1], global[2]};
  SetConstant(D3D9Const_VertexFloat, 11, diffuse);
  SetConstant(D3D9Const_VertexFloat, 12, specular);
  SetConstant(D3D9Const_VertexFloat, 13, power);
  SetConstant(D3D9Const_PixelFloat, 2, diffuse);
  SetConstant(D3D9Const_PixelFloat, 3, specular);
  SetConstant(D3D9Const_PixelFloat, 4, power);
  // Needs the new material in the cache, since each light's ambient product and the scene ambient
  // are built from it.
  Graphics_D3D9_StateCache_RefreshLightAmbientConstants();
  return Result(result);
}

// ---------------------------------------------------------------------------------------------
// Samplers.

int Graphics_D3D9_StateCache_SetDrawMode(int mode) {
  if (!Device()) return -1;
  D3D9StateCache& c = C();
  if (Skip(c.drawMode == mode)) return 0;
  FlushUnforced();
  // Besides bad numbers this refuses 3, the value that marks filters chosen sampler by sampler.
  // The flush above has already happened by then.
  if (mode < 0 || mode > 2) return -1;
  for (int sampler = 0; sampler < 16; ++sampler) {
    for (int which = 0; which < 3; ++which) {
      const int filter = static_cast<int>(FilterOfMode(mode, which));
      int& cached = FilterArray(which)[sampler];
      // Compares each filter by itself, so moving from mode 1 to mode 2 sends only the
      // minification filter of each sampler, if none was set separately.
      if (cached != filter || Forced()) {
        D3D9Dev_SetSamplerState(sampler, kFilterStates[which], filter);
        cached = filter;
      }
    }
  }
  c.drawMode = mode;
  Raise();
  return 0;
}

int Graphics_D3D9_StateCache_SetSamplerFilter(int sampler, int kind, int value) {
  if (!Device() || sampler < 0 || sampler > 15 || kind < D3D9FilterKind_Mag || kind > D3D9FilterKind_Mip)
    return 0;
  // Raised before the comparison, so even an unchanged filter leaves the mark. There is no flush
  // here: vertices queued under the old filter have to be sent before the call.
  Raise();
  // Relies on the three filter kinds being consecutive in the order magnification, minification,
  // mip.
  const int which = kind - D3D9FilterKind_Mag;
  int& cached = FilterArray(which)[sampler];
  if (cached == value) return 0;
  D3D9Dev_SetSamplerState(sampler, kFilterStates[which], value);
  cached = value;
  // 3 matches no draw mode, so the next SetDrawMode cannot be skipped and puts the filters back in
  // line.
  C().drawMode = 3;
  return 0;
}

int Graphics_D3D9_StateCache_SetMaxAnisotropy(int value, int sampler) {
  if (!Device() || sampler > 15) return 0;
  D3D9StateCache& c = C();
  const int maximum = static_cast<int>(g_D3D9Renderer.caps.MaxAnisotropy);
  // Limits the request to what the device reports: with a maximum of 16, 32 becomes 16, and 0 or a
  // negative value becomes 1.
  const int effective = value < 1 ? 1 : (value < maximum ? value : maximum);
  if (sampler >= 0) {
    if (Skip(c.maxAnisotropy[sampler] == effective)) return 0;
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, effective);
    c.maxAnisotropy[sampler] = effective;
    // The samplers may now differ, so the common value is voided and a later call for all of them
    // is not skipped.
    c.maxAnisotropyAll = -1;
    Raise();
    return 0;
  }
  if (Skip(c.maxAnisotropyAll == effective)) return 0;
  Flush();
  // A call for all samplers covers those of the stages in use, at least four, and not all sixteen.
  const int samplers = c.blend.stageCount > 4 ? c.blend.stageCount : 4;
  for (int i = 0; i < samplers; ++i) {
    if (c.maxAnisotropy[i] != effective) {
      D3D9Dev_SetSamplerState(i, D3DSAMP_MAXANISOTROPY, effective);
      c.maxAnisotropy[i] = effective;
    }
  }
  c.maxAnisotropyAll = effective;
  Raise();
  return 0;
}

int Graphics_D3D9_StateCache_SetTextureAddressU(int mode, int sampler) {
  return SetAddress(C().addressU, D3DSAMP_ADDRESSU, mode, sampler);
}
int Graphics_D3D9_StateCache_SetTextureAddressV(int mode, int sampler) {
  return SetAddress(C().addressV, D3DSAMP_ADDRESSV, mode, sampler);
}
int Graphics_D3D9_StateCache_SetTextureAddressW(int mode, int sampler) {
  return SetAddress(C().addressW, D3DSAMP_ADDRESSW, mode, sampler);
}

int Graphics_D3D9_StateCache_SetTextureAddress(int mode, int sampler) {
  if (!Device()) return 0;
  if (sampler > 15) return -1;
  D3D9StateCache& c = C();
  // A negative sampler widens the range to 0-15; otherwise the loops run once.
  const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? 15 : sampler;
  bool same = true;
  for (int i = first; i <= last; ++i) same = same && c.addressU[i] == mode && c.addressV[i] == mode && c.addressW[i] == mode;
  if (Skip(same)) return 0;
  Flush();
  HRESULT result = D3D_OK;
  for (int i = first; i <= last; ++i) {
    c.addressU[i] = c.addressV[i] = c.addressW[i] = mode;
    const HRESULT u = D3D9Dev_SetSamplerState(i, D3DSAMP_ADDRESSU, mode);
    D3D9Dev_SetSamplerState(i, D3DSAMP_ADDRESSV, mode);
    D3D9Dev_SetSamplerState(i, D3DSAMP_ADDRESSW, mode);
    // Reports only the U coordinate of the first sampler; the other results are dropped.
    if (i == first) result = u;
  }
  Raise();
  return Result(result);
}

// Makes three independent calls, each with its own flush and comparison, and returns only the W
// result.
int Graphics_D3D9_StateCache_SetTextureAddressUVW(int u, int v, int w, int sampler) {
  Graphics_D3D9_StateCache_SetTextureAddressU(u, sampler);
  Graphics_D3D9_StateCache_SetTextureAddressV(v, sampler);
  return Graphics_D3D9_StateCache_SetTextureAddressW(w, sampler);
}

int Graphics_D3D9_StateCache_SetTexCoordTransform(int flag, const Mat4F* matrix, int stage) {
  // Called while the device may be gone (a failed rebuild): nothing to send, nothing cached.
  if (!Device()) return 0;
  D3D9StateCache& c = C();
  const D3DMATRIX* d3dMatrix = reinterpret_cast<const D3DMATRIX*>(matrix);
  // Stage -1 means the first four stages, without a look at the device's stage limit.
  if (stage == -1) {
    Flush();
    for (int i = 0; i < 4; ++i) {
      D3D9Dev_SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, flag == 1 ? D3DTTFF_COUNT3 : D3DTTFF_DISABLE);
      if (flag == 1) D3D9Dev_SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i), d3dMatrix);
      c.texTransformOn[i] = flag;
      // The matrix is copied even when the transform is switched off, so it must not be null in
      // either case.
      c.texTransform[i] = *matrix;
    }
    return 0;
  }
  if (stage < 0 || stage >= static_cast<int>(g_D3D9Renderer.caps.MaxTextureBlendStages) || stage > 15) return 0;
  // Only off to off is skipped. A stage that stays on gets its matrix again each time, because
  // matrices are not compared.
  if (c.texTransformOn[stage] == 0 && flag == 0) return 0;
  Flush();
  if (flag == 1) {
    // The flag is needed only on the way from off to on; a later matrix change leaves it as it is.
    if (c.texTransformOn[stage] == 0) D3D9Dev_SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    D3D9Dev_SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), d3dMatrix);
  } else {
    D3D9Dev_SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  c.texTransformOn[stage] = flag;
  c.texTransform[stage] = *matrix;
  return 0;
}

// Gives each stage the coordinate set of its own number, unlike ApplyBaseState, which starts
// stages 0-3 with sets 0, 1, 1, 0.
int Graphics_D3D9_StateCache_ResetTexCoordIndices() {
  if (!Device()) return 0;
  D3D9StateCache& c = C();
  const int stages = static_cast<int>(g_D3D9Renderer.caps.MaxTextureBlendStages);
  for (int stage = 0; stage < stages && stage < 16; ++stage) {
    if (c.blend.stages[stage].texCoordIndex != stage || Forced()) {
      D3D9Dev_SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
      c.blend.stages[stage].texCoordIndex = stage;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Viewport, scissor, targets, transforms.

int Graphics_D3D9_StateCache_SetScissorRect(const RECT* rect) {
  if (!Device()) return -1;
  D3D9StateCache& c = C();
  const bool same = c.scissor.left == rect->left && c.scissor.top == rect->top && c.scissor.right == rect->right &&
                    c.scissor.bottom == rect->bottom;
  if (Skip(same)) return 0;
  FlushUnforced();
  // The scissor is changed outside a scene, and the next draw has to open one again.
  EndOpenScene();
  const HRESULT result = D3D9Dev_SetScissorRect(rect);
  c.scissor = *rect;
  return Result(result);
}

int Graphics_D3D9_StateCache_SetViewport(const D3DVIEWPORT9* viewport) {
  if (!Device()) return -1;
  D3D9StateCache& c = C();
  // Only the rectangle is compared, not MinZ and MaxZ; SetViewportRect passes 0 and 1 for these
  // every time.
  const bool same = c.viewport.X == viewport->X && c.viewport.Y == viewport->Y &&
                    c.viewport.Width == viewport->Width && c.viewport.Height == viewport->Height;
  if (Skip(same)) return 0;
  FlushUnforced();
  EndOpenScene();
  const HRESULT result = D3D9Dev_SetViewport(viewport);
  // Unlike most setters this keeps the old value on failure, so asking for the same viewport again
  // tries again.
  if (result != D3D_OK) {
    Log_AddFormatWide(L"ビューポートのセットに失敗しました ErrorCode %x", static_cast<unsigned>(result));
    return -1;
  }
  c.viewport = *viewport;
  return 0;
}

int Graphics_D3D9_StateCache_SetViewportRect(int x1, int y1, int x2, int y2) {
  // The second corner is exclusive: 0, 0, 640, 480 is 640 wide. It must not lie before the first,
  // as the unsigned size would wrap to a huge number.
  const D3DVIEWPORT9 viewport = {static_cast<DWORD>(x1), static_cast<DWORD>(y1), static_cast<DWORD>(x2 - x1),
                                 static_cast<DWORD>(y2 - y1), 0.0f, 1.0f};
  return Graphics_D3D9_StateCache_SetViewport(&viewport);
}

int Graphics_D3D9_StateCache_SetRenderTarget(IDirect3DSurface9* surface, int index) {
  if (!Device() || index < 0 || index > 7) return -1;
  D3D9StateCache& c = C();
  if (Skip(c.renderTargets[index] == surface)) return 0;
  Flush();
  const HRESULT result = D3D9Dev_SetRenderTarget(index, surface);
  c.renderTargets[index] = surface;
  // Cleared first so that a null target 0 does not keep the former surface's multisample mark.
  if (index == 0) c.target0Multisampled = 0;
  if (index == 0 && surface != nullptr) {
    D3DSURFACE_DESC desc = {};
    D3D9Surf_GetDesc(surface, &desc);
    c.target0Multisampled = desc.MultiSampleType != D3DMULTISAMPLE_NONE ? 1 : 0;
    // Direct3D 9 itself sets the viewport to the full surface when target 0 changes; this brings
    // the cached viewport along. A caller that wants a smaller one has to set it after the target.
    Graphics_D3D9_StateCache_SetViewportRect(0, 0, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
  }
  return Result(result);
}

int Graphics_D3D9_StateCache_SetViewMatrix(const Mat4F* matrix) {
  if (!Device()) return 0;
  const HRESULT result = D3D9Dev_SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(matrix));
  // The view matrix fills vertex registers 6-9, ending just before the fog range in 10.
  SetTransposed(6, *matrix);
  Mat4F rotation = *matrix;
  rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
  // Light positions and directions are stored in view space, so a new view makes all six stale.
  // Positions use the front end's view and directions the argument, so the front end must hold the
  // new matrix before this call.
  for (int i = 0; i < 6; ++i) WriteLightFrame(i, FrontEndView(), rotation);
  return Result(result);
}

int Graphics_D3D9_StateCache_SetWorldMatrix(const Mat4F* matrix) {
  if (!Device()) return 0;
  D3D9Dev_SetTransform(D3DTS_WORLDMATRIX(0), reinterpret_cast<const D3DMATRIX*>(matrix));
  // Vertex registers 94-97. The matrix is not cached, so every call sends it and ReapplyAll has no
  // world matrix of its own to resend.
  SetTransposed(94, *matrix);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Vertex input and shaders.

int Graphics_D3D9_StateCache_SetFVF(DWORD fvf) {
  if (!Device()) return -1;
  D3D9StateCache& c = C();
  // A declaration and an FVF both describe the vertex layout and replace each other, so the
  // declaration goes first and its cached pointer with it.
  if (c.declaration != nullptr || Forced()) {
    D3D9Dev_SetVertexDeclaration(nullptr);
    c.declaration = nullptr;
  }
  HRESULT result = D3D_OK;
  // A zero FVF is only recorded, except in a forced pass; a nonzero one is sent each time, even if
  // unchanged.
  if (fvf != 0 || Forced()) result = D3D9Dev_SetFVF(fvf);
  c.fvf = fvf;
  Raise();
  return Result(result);
}

int Graphics_D3D9_StateCache_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (!Device()) return -1;
  D3D9StateCache& c = C();
  HRESULT result = D3D_OK;
  if (c.declaration != declaration || Forced()) result = D3D9Dev_SetVertexDeclaration(declaration);
  c.declaration = declaration;
  // The declaration has displaced the FVF on the device, so the cached one no longer holds.
  c.fvf = 0;
  Raise();
  return Result(result);
}

int Graphics_D3D9_StateCache_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, UINT stride) {
  D3D9StateCache& c = C();
  // The comparison comes before the device test: an unchanged buffer returns 0 even without a
  // device, a different one -1.
  if (Skip(c.vertexBuffer == buffer && c.vertexStride == stride)) return 0;
  if (!Device()) return -1;
  HRESULT result = D3D_OK;
  // A null buffer is only noted and the device keeps its old stream. The next real buffer then
  // differs from the cache and is sent.
  if (buffer != nullptr) result = D3D9Dev_SetStreamSource(0, buffer, 0, stride);
  c.vertexBuffer = buffer;
  c.vertexStride = stride;
  return Result(result);
}

int Graphics_D3D9_StateCache_SetIndexBuffer(IDirect3DIndexBuffer9* buffer) {
  D3D9StateCache& c = C();
  if (Skip(c.indexBuffer == buffer)) return 0;
  if (!Device()) return -1;
  HRESULT result = D3D_OK;
  // As with the vertex buffer, null empties the cache without unbinding anything on the device.
  if (buffer != nullptr) result = D3D9Dev_SetIndices(buffer);
  c.indexBuffer = buffer;
  return Result(result);
}

int Graphics_D3D9_StateCache_SetVertexShader(IDirect3DVertexShader9* shader, int byLibrary) {
  D3D9StateCache& c = C();
  if (Skip(c.vertexShader == shader)) return 0;
  if (!Device()) return -1;
  const HRESULT result = D3D9Dev_SetVertexShader(shader);
  c.vertexShader = shader;
  // The origin is remembered for ClearVertexShader, which can leave a library shader bound.
  c.vertexShaderByLibrary = byLibrary;
  Raise();
  return Result(result);
}

int Graphics_D3D9_StateCache_SetPixelShader(IDirect3DPixelShader9* shader, int byLibrary) {
  D3D9StateCache& c = C();
  if (Skip(c.pixelShader == shader)) return 0;
  if (!Device()) return -1;
  const HRESULT result = D3D9Dev_SetPixelShader(shader);
  c.pixelShader = shader;
  c.pixelShaderByLibrary = byLibrary;
  // Only a pixel shader from outside the library raises the mark; the vertex shader setter raises
  // it for both kinds.
  if (byLibrary == 0) Raise();
  return Result(result);
}

int Graphics_D3D9_StateCache_ClearVertexShader(int keep) {
  D3D9StateCache& c = C();
  // With keep set, a library shader stays bound, together with its declaration, which saves
  // binding it again for the next draw.
  if (keep != 0 && c.vertexShader != nullptr && c.vertexShaderByLibrary == 1 && !Forced()) return 0;
  if (c.vertexShader == nullptr && c.declaration == nullptr && !Forced()) return 0;
  if (!Device()) return -1;
  // Shader and declaration are unbound separately, since a declaration can be set while no shader
  // is.
  if (c.vertexShader != nullptr || Forced()) D3D9Dev_SetVertexShader(nullptr);
  if (c.declaration != nullptr || Forced()) D3D9Dev_SetVertexDeclaration(nullptr);
  c.vertexShader = nullptr;
  c.vertexShaderByLibrary = 0;
  c.declaration = nullptr;
  c.fvf = 0;
  Raise();
  return 0;
}

int Graphics_D3D9_StateCache_ClearPixelShader(int keep) {
  D3D9StateCache& c = C();
  // Follows the same rule as for the vertex shader: keep spares only what the library itself
  // bound.
  if (keep != 0 && c.pixelShader != nullptr && c.pixelShaderByLibrary == 1 && !Forced()) return 0;
  if (c.pixelShader == nullptr && !Forced()) return 0;
  if (!Device()) return -1;
  D3D9Dev_SetPixelShader(nullptr);
  c.pixelShader = nullptr;
  c.pixelShaderByLibrary = 0;
  Raise();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Whole-state passes.

int Graphics_D3D9_StateCache_ApplyBaseState() {
  if (!Device()) return -1;
  D3D9StateCache& c = C();
  FlushUnforced();
  // Sends the cached U and V modes of the first four samplers only, without touching the cache.
  for (int sampler = 0; sampler < 4; ++sampler) {
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSU, c.addressU[sampler]);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSV, c.addressV[sampler]);
  }
  // Stages 0 and 3 read coordinate set 0, stages 1 and 2 read set 1.
  const int indexes[4] = {0, 1, 1, 0};
  for (int stage = 0; stage < 4; ++stage) {
    D3D9Dev_SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, indexes[stage]);
    c.blend.stages[stage].texCoordIndex = indexes[stage];
  }
  // The result argument is sent only to devices that have the temporary register.
  if (g_D3D9Renderer.stageTempRegister) {
    for (int stage = 0; stage < 4; ++stage) {
      D3D9Dev_SetTextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT);
      c.blend.stages[stage].resultToTemp = 0;
    }
  }
  D3D9Dev_SetRenderState(D3DRS_SHADEMODE, c.shadeMode);
  D3D9Dev_SetRenderState(D3DRS_LIGHTING, c.lighting);
  // Culling goes off on the device while the cached mode stays, so the caller has to set it again;
  // ReapplyAll does so further down, with the comparison off.
  D3D9Dev_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3D9Dev_SetRenderState(D3DRS_DITHERENABLE, FALSE);
  const float vertexBase[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  const float pixelBase[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  SetConstant(D3D9Const_VertexFloat, 0, vertexBase);
  SetConstant(D3D9Const_PixelFloat, 0, pixelBase);
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  if (c.pixelShader != nullptr || Forced()) D3D9Dev_SetPixelShader(nullptr);
  c.pixelShader = nullptr;
  c.pixelShaderByLibrary = 0;
  Raise();
  // Only the cache forgets the buffers. Being null, it matches no real buffer, so the next one is
  // certain to be sent.
  c.vertexBuffer = nullptr;
  c.vertexStride = 0;
  c.indexBuffer = nullptr;
  return 0;
}

int Graphics_D3D9_StateCache_ReapplyAll() {
  if (!Device()) return 0;
  D3D9StateCache& c = C();
  // From here to the reset at the end each setter sends its value although it equals the cached
  // one. An early return in between would leave every later comparison switched off.
  c.forceReapply = 1;
  Raise();
  Graphics_D3D9_StateCache_SetFogEnable(c.fogEnable);
  // A copy is passed because the setter assigns its argument to the cached viewport; source and
  // target would otherwise be the same object. Scissor and material are handled alike.
  const D3DVIEWPORT9 viewport = c.viewport;
  Graphics_D3D9_StateCache_SetViewport(&viewport);
  const RECT scissor = c.scissor;
  Graphics_D3D9_StateCache_SetScissorRect(&scissor);
  Graphics_D3D9_DrawParams_SetTexture(g_D3D9DrawParams.texture);
  Graphics_D3D9_StateCache_ApplyBaseState();
  Graphics_D3D9_StateCache_SetDrawMode(c.drawMode);
  Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 1, 0);
  Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 1, 1);
  Graphics_D3D9_StateCache_SetDepthEnable(c.depthEnable);
  Graphics_D3D9_StateCache_SetDepthWrite(c.depthWrite);
  Graphics_D3D9_StateCache_SetDepthFunc(c.depthFunc);
  Graphics_D3D9_StateCache_SetDepthBias(c.depthBias);
  Graphics_D3D9_StateCache_SetFillMode(c.fillMode);
  // Has to follow ApplyBaseState, which has just switched culling off on the device.
  Graphics_D3D9_StateCache_SetCullMode(c.cullMode);
  Graphics_D3D9_StateCache_SetShadeMode(c.shadeMode);
  const D3DMATERIAL9 material = c.material;
  Graphics_D3D9_StateCache_SetMaterial(&material);
  Graphics_D3D9_StateCache_SetSpecular(c.specular);
  Graphics_D3D9_StateCache_SetUseVertexDiffuse(c.useVertexDiffuse);
  Graphics_D3D9_StateCache_SetUseVertexSpecular(c.useVertexSpecular);
  if (Device()) {
    // Sends the bank's device-side image in whole blocks straight to the device, so constants that
    // no setter above rewrote also arrive. It comes last and so includes what the setters stored.
    const auto floats = [](int kind) { return reinterpret_cast<const float*>(g_D3D9ShaderConstBank.device[kind].data); };
    const auto ints = [](int kind) { return reinterpret_cast<const int*>(g_D3D9ShaderConstBank.device[kind].data); };
    const auto bools = [](int kind) { return reinterpret_cast<const BOOL*>(g_D3D9ShaderConstBank.device[kind].data); };
    D3D9Dev_SetVertexShaderConstantF(0, floats(D3D9Const_VertexFloat), 256);
    D3D9Dev_SetVertexShaderConstantI(0, ints(D3D9Const_VertexInt), 16);
    D3D9Dev_SetVertexShaderConstantB(0, bools(D3D9Const_VertexBool), 16);
    D3D9Dev_SetPixelShaderConstantF(0, floats(D3D9Const_PixelFloat), 224);
    D3D9Dev_SetPixelShaderConstantI(0, ints(D3D9Const_PixelInt), 16);
    D3D9Dev_SetPixelShaderConstantB(0, bools(D3D9Const_PixelBool), 16);
  }
  c.forceReapply = 0;
  return 0;
}

namespace {

void SetFloatState(D3DRENDERSTATETYPE state, float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof(bits));
  D3D9Dev_SetRenderState(state, bits);
}

// Step of the reset: the front end's address wishes (0 becomes CLAMP) and the filters of the
// cached draw mode, for the sixteen samplers.
void ResetSamplers() {
  D3D9StateCache& c = C();
  DrawSettingsBlock& wishes = g_GraphicsSystem.drawSettings;
  for (int sampler = 0; sampler < 16; ++sampler) {
    int* wish[3] = {&wishes.addressU[sampler], &wishes.addressV[sampler], &wishes.addressW[sampler]};
    int* cached[3] = {&c.addressU[sampler], &c.addressV[sampler], &c.addressW[sampler]};
    const D3DSAMPLERSTATETYPE states[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
    for (int i = 0; i < 3; ++i) {
      // The default is written back into the front end's settings as well, so a later read there
      // finds CLAMP and not 0.
      if (*wish[i] == 0) *wish[i] = D3DTADDRESS_CLAMP;
      D3D9Dev_SetSamplerState(sampler, states[i], *wish[i]);
      *cached[i] = *wish[i];
    }
    // In mode 3 the table has no row; the cached filters of each sampler are then sent as they
    // are.
    if (c.drawMode >= 0 && c.drawMode <= 2) {
      const int filters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                                 {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                 {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
      for (int which = 0; which < 3; ++which) FilterArray(which)[sampler] = filters[c.drawMode][which];
    }
    for (int which = 0; which < 3; ++which) {
      D3D9Dev_SetSamplerState(sampler, kFilterStates[which], FilterArray(which)[sampler]);
    }
    // Only noted, not sent: 1 is Direct3D 9's own starting value for the maximum anisotropy.
    c.maxAnisotropy[sampler] = 1;
  }
  // The vertex texture samplers have no place in the cache, so they get fixed values directly:
  // clamped, point filtered, no mip levels.
  for (DWORD sampler = D3DVERTEXTEXTURESAMPLER0; sampler <= D3DVERTEXTEXTURESAMPLER3; ++sampler) {
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    D3D9Dev_SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
}

// Changes only the cached description: each stage is disabled, with texture and diffuse as its
// arguments. Sending is left to the calls that follow.
void ResetStageBlend() {
  D3D9StageBlendDesc& blend = C().blend;
  blend = {};
  for (D3D9StageRecord& stage : blend.stages) {
    stage.alphaArg1 = stage.colorArg1 = D3DTA_TEXTURE;
    stage.alphaArg2 = stage.colorArg2 = D3DTA_DIFFUSE;
    stage.alphaOp = stage.colorOp = D3DTOP_DISABLE;
  }
}

}  // namespace

// Brings device and cache to one known state in three steps: send the states set directly, fill
// the cache to match, then run ReapplyAll for the rest. It ends with a scene open and a draw
// prepared.
int Graphics_D3D9_StateCache_ResetToDefaults() {
  if (!Device()) return 0;
  D3D9StateCache& c = C();
  const GraphicsSystemState& g = g_GraphicsSystem;
  Filter_ResetShaderHandles();
  Graphics_D3D9_VertexBatch_InitBuffers();
  // Must run before drawMode becomes 3 below, because it picks the filters from the mode cached
  // until now.
  ResetSamplers();
  D3D9Dev_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3D9Dev_SetRenderState(D3DRS_LIGHTING, TRUE);
  D3D9Dev_SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  D3D9Dev_SetRenderState(D3DRS_DITHERENABLE, FALSE);
  D3D9Dev_SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  D3D9Dev_SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  D3D9Dev_SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  D3D9Dev_SetRenderState(D3DRS_FOGENABLE, FALSE);
  D3D9Dev_SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  D3D9Dev_SetRenderState(D3DRS_FOGCOLOR, 0);
  SetFloatState(D3DRS_FOGSTART, 0.0f);
  SetFloatState(D3DRS_FOGEND, 1.0f);
  // The starting material is read back from the device, so the cache holds what the device really
  // has.
  D3D9Dev_GetMaterial(&c.material);
  ResetStageBlend();
  c.lighting = 1;
  c.maxAnisotropyAll = 1;
  c.shadeMode = D3DSHADE_FLAT;
  // The depth, fill and bias values are only cached here; the device gets them from ReapplyAll.
  c.depthEnable = 1;
  c.depthWrite = 0;
  c.depthFunc = D3DCMP_LESSEQUAL;
  c.depthBias = 0;
  c.fillMode = D3DFILL_SOLID;
  c.cullMode = 0;
  c.specular = 1;
  c.fogEnable = 0;
  c.fogColor = 0;
  c.fogVertexMode = D3DFOG_NONE;
  c.fogStart = 0.0f;
  c.fogEnd = 1.0f;
  c.viewport = {0, 0, static_cast<DWORD>(g.screenWidth), static_cast<DWORD>(g.screenHeight), 0.0f, 1.0f};
  // Matches no real mode, so the first SetDrawMode after a reset always goes through.
  c.drawMode = 3;
  // Records the target a new device already draws into; without this a first call for the back
  // buffer would not be recognised as unchanged.
  c.renderTargets[0] = g_D3D9Renderer.backBuffer;
  c.target0Multisampled = 0;
  Raise();
  Graphics_D3D9_DrawParams_ResetForDevice();
  // Cleared before the reapply, so the viewport and scissor setters do not try to end a scene that
  // this device never began.
  c.inScene = 0;
  Graphics_D3D9_StateCache_ReapplyAll();
  if (D3D9_IsCreated() && !c.inScene) {
    D3D9Dev_BeginScene();
    c.inScene = 1;
    Graphics_D3D9_DrawParams_ForgetPrepareFlags();
  }
  // Comes after the cache, the constants and the scene are in place, as the draw preparation
  // builds on them.
  Graphics_D3D9_PrepareDraw(0);
  Graphics_D3D9_VertexBatch_RestartWithPoint();
  return 0;
}

int Graphics_Hardware_D3D9_SyncFogEnable_PF() {
  const int wish = g_GraphicsSystem.drawSettings.fogEnable;
  // Comparing first avoids the flush when the front end's wish is already in force.
  if (wish != C().fogEnable) Graphics_D3D9_StateCache_SetFogEnable(wish);
  return 0;
}

// Releases nothing; it only drops the pointers. Afterwards any real shader, declaration or buffer
// differs from the cache and is sent to the next device.
void Graphics_D3D9_StateCache_ForgetBindings() {
  D3D9StateCache& c = C();
  c.vertexShader = nullptr;
  c.declaration = nullptr;
  c.pixelShader = nullptr;
  c.fvf = 0;
  c.indexBuffer = nullptr;
  c.vertexBuffer = nullptr;
  c.vertexStride = 0;
  // 255 equals neither 0 nor 1, so the next setting of either flag is sent whichever it is.
  c.useVertexDiffuse = 255;
  c.useVertexSpecular = 255;
  // The surfaces go with the device: a pointer kept here would be handed back to the next one.
  std::memset(c.renderTargets, 0, sizeof(c.renderTargets));
  c.target0Multisampled = 0;
  c.statesChanged = 1;
}

}  // namespace DiVod
