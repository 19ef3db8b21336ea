// The constant setters: the fixed-function state of the front end travels to the shaders as
// registers of the constant buffers (four floats each). A setter writes the system copy and
// flags the buffer; the commit uploads it. Matrices are stored transposed: register k holds
// column k, so that a shader dots a row vector with the register.
#include <cmath>
#include <cstring>

#include "media/base/base_functions.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace DiVod {

namespace {

// Turns front-end state (matrices, lights, material, fog, alpha test) into register values in the
// system copies of the constant buffers. A typical setter returns -1 without a device, returns 0
// when the cached value already matches and no reapply is forced, and otherwise flushes pending
// drawing, stores the value and marks the buffer dirty. Lights, view matrix and material meet in
// the common buffer: a change of one recomputes registers derived from the others, so the cache
// must hold the new value before those helpers run. The _PF functions at the end are thin entries,
// many of which return 0 whatever the setter answered.
D3D11StateCache& Cache() { return g_D3D11StateCache; }
bool HasDevice() { return g_GraphicsApi.device != nullptr; }
bool Forced() { return g_D3D11StateCache.ForceReapply != 0; }
// Vertices already batched belong to the old constants, so the setters that flush do so before
// they touch a register or a cached field. Without an installed callback it does nothing.
void Flush() {
  if (g_D3D11FlushPending != nullptr) g_D3D11FlushPending();
}

float* Register(D3D11ConstantBuffer* buffer, int index) { return reinterpret_cast<float*>(buffer->data) + 4 * index; }

// Columns of a row-major matrix into `count` registers from `first`.
int WriteTransposed(D3D11ConstantBuffer* buffer, int first, int count, const float matrix[4][4]) {
  if (!HasDevice() || buffer == nullptr) return -1;
  for (int column = 0; column < count; ++column) {
    float* target = Register(buffer, first + column);
    // The translation in row 3 lands in the fourth component: matrix[3][0] becomes target[3] of
    // the first register. With a count of 3 the matrix's last column is left out, which suits
    // affine matrices, where it is 0, 0, 0, 1.
    for (int row = 0; row < 4; ++row) target[row] = matrix[row][column];
  }
  Graphics_D3D11_ConstantBuffer_MarkDirty(buffer);
  return 0;
}

// A flag kept in the cache and written as 1.0 / 0.0 into one register component.
int SetFlag(int& field, int flag, D3D11ConstantBuffer* buffer, int index, int component, bool changesStates) {
  if (!HasDevice()) return -1;
  const int value = flag ? 1 : 0;
  if (field == value && !Forced()) return 0;
  Flush();
  field = value;
  // Without a buffer the flag lives in the cache alone; fog enable and lighting use it that way
  // and rely on StatesChanged to make the change noticed.
  if (buffer != nullptr) {
    Register(buffer, index)[component] = value ? 1.0f : 0.0f;
    Graphics_D3D11_ConstantBuffer_MarkDirty(buffer);
  }
  if (changesStates) Cache().StatesChanged = 1;
  return 0;
}

}  // namespace

namespace {

// Position (with translation) and direction (rotation and scale only) of a light in view space.
void PlaceLight(int slot) {
  D3D11StateCache& cache = Cache();
  if (cache.CommonConstants == nullptr) return;
  const LightParams& light = cache.lights[slot];
  const float (*v)[4] = cache.viewMatrix;
  const Vec3F& p = light.position;
  const Vec3F& d = light.direction;
  // Each slot owns seven registers, so slot 2 has its position in register 15 and its direction in
  // 16. Marking the buffer dirty is left to the caller.
  float* position = Register(cache.CommonConstants, 7 * slot + 1);
  float* direction = Register(cache.CommonConstants, 7 * slot + 2);
  // Three components are written and the fourth is left alone: it holds the squared range and the
  // falloff from SetLightParams, which a new view matrix must not disturb.
  for (int c = 0; c < 3; ++c) {
    position[c] = p.x * v[0][c] + p.y * v[1][c] + p.z * v[2][c] + v[3][c];
    direction[c] = d.x * v[0][c] + d.y * v[1][c] + d.z * v[2][c];
  }
}

}  // namespace

int Graphics_D3D11_StateCache_SetViewMatrix(const float matrix[4][4]) {
  D3D11StateCache& cache = Cache();
  // The view takes registers 8 to 10 and the world starts at 11, so a fourth register here would
  // overwrite it.
  if (WriteTransposed(cache.TransformConstants, 8, 3, matrix) < 0) return -1;
  std::memcpy(cache.viewMatrix, matrix, sizeof(cache.viewMatrix));
  if (cache.CommonConstants != nullptr) {
    // Light positions are kept in view space, so a new view moves all of them. Disabled slots are
    // included, since SetLightEnable does not place a light again. The cached matrix has to be
    // stored first, as PlaceLight reads it.
    for (int slot = 0; slot < D3D11LightSlots; ++slot) PlaceLight(slot);
    Graphics_D3D11_ConstantBuffer_MarkDirty(cache.CommonConstants);
  }
  return 0;
}
int Graphics_D3D11_StateCache_SetWorldMatrix(const float matrix[4][4]) {
  return WriteTransposed(Cache().TransformConstants, 11, 3, matrix);
}
int Graphics_D3D11_StateCache_SetProjectionMatrix(const float matrix[4][4]) {
  return WriteTransposed(Cache().TransformConstants, 4, 4, matrix);
}
int Graphics_D3D11_StateCache_SetDrawAreaMatrix(const float matrix[4][4]) {
  return WriteTransposed(Cache().TransformConstants, 0, 4, matrix);
}

int Graphics_D3D11_StateCache_SetTextureFactor(float red, float green, float blue, float alpha) {
  D3D11ConstantBuffer* buffer = Cache().PixelBaseConstants;
  if (!HasDevice() || buffer == nullptr) return -1;
  const float value[4] = {red, green, blue, alpha};
  float* target = Register(buffer, 0);
  if (std::memcmp(target, value, sizeof(value)) == 0 && !Forced()) return 0;
  Flush();
  std::memcpy(target, value, sizeof(value));
  Graphics_D3D11_ConstantBuffer_MarkDirty(buffer);
  return 0;
}

int Graphics_D3D11_StateCache_SetAlphaTestFunc(int comparison) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice() || cache.PixelBaseConstants == nullptr) return -1;
  if (cache.alphaTestFunc == comparison && !Forced()) return 0;
  Flush();
  cache.alphaTestFunc = comparison;
  const int32_t value = comparison;
  // The integer's bits go into the float slot unconverted: a comparison of 5 is stored as integer
  // 5, not as 5.0f, and has to be read back as an integer.
  std::memcpy(&Register(cache.PixelBaseConstants, 2)[0], &value, sizeof(value));
  Graphics_D3D11_ConstantBuffer_MarkDirty(cache.PixelBaseConstants);
  return 0;
}

int Graphics_D3D11_StateCache_SetAlphaTestThreshold(int reference) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice() || cache.PixelBaseConstants == nullptr) return -1;
  if (cache.alphaTestReference == reference && !Forced()) return 0;
  Flush();
  cache.alphaTestReference = reference;
  // Scales a 0 to 255 reference to the range 0 to 1: 16 gives about 0.063. The -1 of a
  // switched-off test gives about -0.004, below any alpha from 0 up.
  Register(cache.PixelBaseConstants, 1)[1] = static_cast<float>(reference) / 255.0f;
  Graphics_D3D11_ConstantBuffer_MarkDirty(cache.PixelBaseConstants);
  return 0;
}

int Graphics_D3D11_StateCache_SetFogEnable(int enable) {
  return SetFlag(Cache().fogEnable, enable, nullptr, 0, 0, true);
}

int Graphics_D3D11_StateCache_SetFogColor(uint32_t colour) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice()) return -1;
  if (cache.fogColour == colour && !Forced()) return 0;
  Flush();
  cache.fogColour = colour;
  if (cache.CommonConstants != nullptr) {
    float* target = Register(cache.CommonConstants, 47);
    // Red sits in bits 16 to 23: 0xFF8000 gives 1.0, about 0.502 and 0.0. The top byte counts in
    // the comparison above but does not reach the register.
    target[0] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    target[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    target[2] = static_cast<float>(colour & 0xFF) / 255.0f;
    target[3] = 1.0f;
    Graphics_D3D11_ConstantBuffer_MarkDirty(cache.CommonConstants);
  }
  cache.StatesChanged = 1;
  return 0;
}

// Rebuilds the whole fog register from the cache, so that the range and density setters can share
// it; both store their new value first.
int Graphics_D3D11_StateCache_UpdateFogConstants() {
  D3D11StateCache& cache = Cache();
  if (cache.CommonConstants == nullptr) return -1;
  float* target = Register(cache.CommonConstants, 46);
  // Equal start and end divide by zero, as the registers have always done.
  const float span = cache.fogEnd - cache.fogStart;
  // target[0] + target[1] * d equals (end - d) / span. With a start of 100 and an end of 300 they
  // are 1.5 and -0.005, so a distance of 200 yields 0.5.
  target[0] = cache.fogEnd / span;
  target[1] = -1.0f / span;
  target[2] = cache.fogDensity;
  target[3] = 2.7182817f;
  Graphics_D3D11_ConstantBuffer_MarkDirty(cache.CommonConstants);
  return 0;
}

int Graphics_D3D11_StateCache_SetFogRange(float start, float end) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice()) return -1;
  Flush();
  bool stored = false;
  if (cache.fogStart != start || cache.ForceReapply == 1) {
    cache.fogStart = start;
    stored = true;
  }
  if (cache.fogEnd != end || cache.ForceReapply == 1) {
    cache.fogEnd = end;
    stored = true;
  }
  if (stored) Graphics_D3D11_StateCache_UpdateFogConstants();
  cache.StatesChanged = 1;
  return 0;
}

// Vertex diffuse, vertex specular and the specular switch share register 15 as its components 0, 1
// and 2. The cached flag makes a repeated call cheap, which matters because PrepareDraw sends all
// three with each preparation.
int Graphics_D3D11_StateCache_SetUseVertexDiffuse(int flag) {
  return SetFlag(Cache().useVertexDiffuse, flag, Cache().TransformConstants, 15, 0, true);
}
int Graphics_D3D11_StateCache_SetUseVertexSpecular(int flag) {
  return SetFlag(Cache().useVertexSpecular, flag, Cache().TransformConstants, 15, 1, true);
}
int Graphics_D3D11_StateCache_SetSpecular(int flag) {
  return SetFlag(Cache().specularEnable, flag, Cache().TransformConstants, 15, 2, true);
}
int Graphics_D3D11_StateCache_SetLighting(int flag) { return SetFlag(Cache().lightingEnable, flag, nullptr, 0, 0, true); }

int Graphics_D3D11_StateCache_SetPremultiplyOutput(int flag) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice() || cache.PixelBaseConstants == nullptr) return -1;
  // Written at every call, as the model drawing sends it with each model: nothing to compare.
  Flush();
  Register(cache.PixelBaseConstants, 1)[0] = flag ? 1.0f : 0.0f;
  Graphics_D3D11_ConstantBuffer_MarkDirty(cache.PixelBaseConstants);
  return 0;
}

int Graphics_D3D11_StateCache_SetOutlineWidth(float width) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice() || cache.TransformConstants == nullptr) return -1;
  float* target = Register(cache.TransformConstants, 14);
  if (target[0] == width && !Forced()) return 0;
  Flush();
  target[0] = target[1] = target[2] = target[3] = width;
  Graphics_D3D11_ConstantBuffer_MarkDirty(cache.TransformConstants);
  return 0;
}

int Graphics_D3D11_StateCache_SetMaterial(const MaterialParams& material, const uint32_t extra[4]) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice()) return -1;
  // The scene's ambient light comes with the material.
  const float* global = g_GraphicsSystem.drawSettings.globalAmbient;
  // The global ambient is part of the comparison because it enters register 44: a scene ambient
  // that changes under an unchanged material still has to go through.
  if (!Forced() && std::memcmp(cache.materialExtra, extra, sizeof(cache.materialExtra)) == 0 &&
      std::memcmp(&cache.material, &material, sizeof(material)) == 0 &&
      std::memcmp(cache.globalAmbient, global, sizeof(cache.globalAmbient)) == 0) {
    return 0;
  }
  Flush();
  cache.material = material;
  std::memcpy(cache.globalAmbient, global, sizeof(cache.globalAmbient));
  std::memcpy(cache.materialExtra, extra, sizeof(cache.materialExtra));
  if (D3D11ConstantBuffer* common = cache.CommonConstants) {
    std::memcpy(Register(common, 42), &material.diffuse, 16);
    std::memcpy(Register(common, 43), &material.specular, 16);
    float* power = Register(common, 45);
    // A zero or negative power is raised to 1e-11, which keeps the stored exponent above zero.
    power[0] = material.power < 1e-11f ? 1e-11f : material.power;
    std::memcpy(&power[1], extra, 12);
    Graphics_D3D11_ConstantBuffer_MarkDirty(common);
  }
  Graphics_D3D11_StateCache_UpdateLightAmbient();
  cache.StatesChanged = 1;
  return 0;
}

// Works out the ambient products ahead of the shader. A change of a light, the material or the
// enabled set has to come through here, or the registers keep products of old values.
void Graphics_D3D11_StateCache_UpdateLightAmbient() {
  D3D11StateCache& cache = Cache();
  D3D11ConstantBuffer* common = cache.CommonConstants;
  if (!HasDevice() || common == nullptr) return;
  const float* materialAmbient = &cache.material.ambient.r;
  for (int slot = 0; slot <= cache.highestEnabledLight; ++slot) {
    // A disabled slot keeps its stale product, which is why SetLightEnable calls back here once a
    // light is switched on.
    if (!cache.lightEnable[slot]) continue;
    float* ambient = Register(common, 7 * slot + 5);
    const float* lightAmbient = &cache.lights[slot].ambient.r;
    for (int c = 0; c < 4; ++c) ambient[c] = lightAmbient[c] * materialAmbient[c];
  }
  float* global = Register(common, 44);
  const float* emissive = &cache.material.emissive.r;
  for (int c = 0; c < 4; ++c) global[c] = cache.globalAmbient[c] * materialAmbient[c] + emissive[c];
  Graphics_D3D11_ConstantBuffer_MarkDirty(common);
}

int Graphics_D3D11_StateCache_SetLightEnable(int slot, int flag) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice() || slot < 0 || slot >= D3D11LightSlots) return -1;
  const int value = flag ? 1 : 0;
  if (cache.lightEnable[slot] == value && !Forced()) return 0;
  Flush();
  cache.lightEnable[slot] = value;
  // Keeps highestEnabledLight as the upper bound of the ambient loop. With lights 0, 1 and 3 on,
  // switching 3 off walks down past 2 to 1. The walk stops at 0 even with light 0 off, so
  // lightEnable still has to be checked.
  if (value && slot > cache.highestEnabledLight) {
    cache.highestEnabledLight = slot;
  } else if (!value && slot == cache.highestEnabledLight) {
    while (cache.highestEnabledLight > 0 && !cache.lightEnable[cache.highestEnabledLight]) --cache.highestEnabledLight;
  }
  Graphics_D3D11_StateCache_UpdateLightAmbient();
  cache.StatesChanged = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetLightParams(int slot, const LightParams& light) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice() || slot < 0 || slot >= D3D11LightSlots) return -1;
  if (std::memcmp(&cache.lights[slot], &light, sizeof(light)) == 0 && !Forced()) return 0;
  Flush();
  cache.lights[slot] = light;
  if (D3D11ConstantBuffer* common = cache.CommonConstants) {
    // A slot's block is 28 floats. Slot 5 would end at register 41, just below the material at 42,
    // so a larger block or more than six slots would run into it.
    float* block = Register(common, 7 * slot);
    std::memcpy(&block[0], &light.kind, 4);
    PlaceLight(slot);
    block[4 + 3] = light.range * light.range;
    block[8 + 3] = light.falloff;
    // The cosines of the cone's half angles, worked out in double precision as every rotation is.
    float sine = 0.0f, outer = 0.0f, inner = 0.0f;
    Base_SinCosF(light.phi / 2.0f, &sine, &outer);
    Base_SinCosF(light.theta / 2.0f, &sine, &inner);
    std::memcpy(&block[12], &light.diffuse, 12);
    block[12 + 3] = outer;
    std::memcpy(&block[16], &light.specular, 12);
    // (c - outer) times this scale runs from 0 at the outer cone to 1 at the inner one. For a phi
    // of 90 and a theta of 60 degrees the cosines are 0.707 and 0.866 and the scale is about 6.3.
    // Cones that coincide get 100000, a nearly hard edge instead of a division by zero.
    block[16 + 3] = std::fabs(inner - outer) >= 1e-7f ? 1.0f / (inner - outer) : 100000.0f;
    // The light's own ambient stays here while the slot is disabled; for an enabled slot
    // UpdateLightAmbient below replaces it with the material product.
    std::memcpy(&block[20], &light.ambient, 16);
    block[24] = light.attenuation0;
    block[25] = light.attenuation1;
    block[26] = light.attenuation2;
    Graphics_D3D11_ConstantBuffer_MarkDirty(common);
  }
  Graphics_D3D11_StateCache_UpdateLightAmbient();
  return 0;
}

int Graphics_D3D11_StateCache_UploadTexCoordTransform() {
  D3D11StateCache& cache = Cache();
  D3D11ConstantBuffer* texture = cache.TextureConstants;
  if (texture == nullptr) return -1;
  for (int column = 0; column < 2; ++column) {
    float* target = Register(texture, 12 + column);
    for (int row = 0; row < 4; ++row) target[row] = cache.texCoordTransform[row][column];
  }
  Graphics_D3D11_ConstantBuffer_MarkDirty(texture);
  return 0;
}

int Graphics_D3D11_StateCache_SetTexCoordTransform(int flag, const float matrix[4][4]) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice()) return -1;
  // Only off after off is skipped. A switched-on transform is sent each time, since its matrix is
  // not compared.
  if (cache.texCoordTransformOn == 0 && flag == 0 && !Forced()) return 0;
  Flush();
  cache.texCoordTransformOn = flag;
  // Exactly 1 takes the matrix; any other flag puts the identity in the registers, so that an
  // earlier transform does not linger.
  if (flag == 1) {
    std::memcpy(cache.texCoordTransform, matrix, sizeof(cache.texCoordTransform));
  } else {
    std::memset(cache.texCoordTransform, 0, sizeof(cache.texCoordTransform));
    for (int i = 0; i < 4; ++i) cache.texCoordTransform[i][i] = 1.0f;
  }
  return Graphics_D3D11_StateCache_UploadTexCoordTransform();
}

int Graphics_Hardware_D3D11_ApplyColorAdd_PF(int red, int green, int blue) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice() || cache.PixelBaseConstants == nullptr) return -1;
  Flush();
  float* target = Register(cache.PixelBaseConstants, 4);
  target[0] = static_cast<float>(red) / 255.0f;
  target[1] = static_cast<float>(green) / 255.0f;
  target[2] = static_cast<float>(blue) / 255.0f;
  target[3] = 0.0f;
  Graphics_D3D11_ConstantBuffer_MarkDirty(cache.PixelBaseConstants);
  return 0;
}

// Entry bodies of the hardware interface that lead to the setters.
int Graphics_Hardware_D3D11_EnableLight_PF(int slot, int flag) { return Graphics_D3D11_StateCache_SetLightEnable(slot, flag); }
int Graphics_Hardware_D3D11_SetLightParams_PF(int slot, const LightParams* light) {
  return Graphics_D3D11_StateCache_SetLightParams(slot, *light);
}
int Graphics_Hardware_D3D11_SetViewTransform_PF(const Mat4F* matrix) {
  // The setter's -1 for a missing device or buffer is dropped; the caller sees 0.
  Graphics_D3D11_StateCache_SetViewMatrix(matrix->m);
  return 0;
}
int Graphics_Hardware_D3D11_SetWorldTransform_PF(const Mat4F* matrix) {
  Graphics_D3D11_StateCache_SetWorldMatrix(matrix->m);
  return 0;
}
int Graphics_Hardware_D3D11_ApplySampleFilter_PF(int mode) {
  Graphics_D3D11_StateCache_SetDrawMode(mode);
  return 0;
}
int Graphics_Hardware_D3D11_ApplyTextureAddressUV_PF(int modeU, int modeV, int sampler) {
  // The modes are cast without translation, so the numbers passed in have to be D3D11 address mode
  // values already.
  Graphics_D3D11_StateCache_SetTextureAddressU(static_cast<D3D11_TEXTURE_ADDRESS_MODE>(modeU), sampler);
  Graphics_D3D11_StateCache_SetTextureAddressV(static_cast<D3D11_TEXTURE_ADDRESS_MODE>(modeV), sampler);
  return 0;
}
int Graphics_Hardware_D3D11_ApplyTextureTransform_PF(int flag, const Mat4F* matrix) {
  Graphics_D3D11_StateCache_SetTexCoordTransform(flag, matrix->m);
  return 0;
}
int Graphics_Hardware_D3D11_ApplyFogEnable_PF(int flag) {
  Graphics_D3D11_StateCache_SetFogEnable(flag);
  return 0;
}
int Graphics_Hardware_D3D11_SyncFogEnable_PF() {
  const int wanted = g_GraphicsSystem.drawSettings.fogEnable;
  // PrepareDraw switches the cached fog off for a draw without the fog flag, so the cache and the
  // front-end setting can differ; the setting wins here.
  if (Cache().fogEnable != wanted) Graphics_D3D11_StateCache_SetFogEnable(wanted);
  return 0;
}
int Graphics_Hardware_D3D11_ApplyFogMode_PF(int mode) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice() || (cache.fogMode == mode && !Forced())) return 0;
  Flush();
  cache.fogMode = mode;
  cache.StatesChanged = 1;
  return 0;
}
int Graphics_Hardware_D3D11_ApplyFogColor_PF(uint32_t colour) {
  Graphics_D3D11_StateCache_SetFogColor(colour);
  return 0;
}
int Graphics_Hardware_D3D11_ApplyFogRange_PF(float start, float end) {
  Graphics_D3D11_StateCache_SetFogRange(start, end);
  return 0;
}
int Graphics_Hardware_D3D11_ApplyFogDensity_PF(float density) {
  D3D11StateCache& cache = Cache();
  if (!HasDevice() || (cache.fogDensity == density && !Forced())) return 0;
  Flush();
  cache.fogDensity = density;
  Graphics_D3D11_StateCache_UpdateFogConstants();
  cache.StatesChanged = 1;
  return 0;
}

}  // namespace DiVod
