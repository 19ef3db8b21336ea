/*
 * Draws a lit triangle list while shadow maps are in use, by lighting the vertices on the CPU and
 * handing the result to a shader model 3 pair. Graphics_D3D9_ShadowApply_Draw checks that the draw
 * qualifies, then has LightVertex light each vertex from the lights, material and fog of the state
 * cache and the front end's matrices, so both must be current before the call. The diffuse light
 * of device lights 0-2 travels apart from the summed rest, next to the vertex's place in each map.
 * Afterwards the shaders are unbound, so that later draws get the stages back.
 */
#include "media/windows/d3d9/d3d9_shadow_apply.h"

#include <cmath>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform_state.h"
#include "media/model/vector_math.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_shadow_draw.h"
#include "media/windows/d3d9/d3d9_shadow_maps.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

namespace {

// The fixed-function lighting lights no more at once.
constexpr int kActiveLights = 8;
// The pixel register of the fog colour (media/windows/d3d9/shaders/shadow_apply.hlsli).
constexpr int kFogColourRegister = 7;

// The members lie in the order a flexible vertex format demands: position, diffuse, specular, then
// the texture coordinate sets. u and v are set 0, place fills sets 1-3 and share sets 4-6, so a
// moved or added field needs the same change in kApplyFvf.
struct ApplyVertex {
  float x, y, z;
  D3DCOLOR diffuse, specular;
  float u, v;
  float place[3][4];  // clip position in shadow maps 0-2
  float share[3][4];  // lights 0-2's diffuse light; w of the first the fog factor
};
// 12 bytes of position, 8 of colours, 8 of u and v and 48 for each of the two arrays make 124.
// Padding or a new member would shift what the device reads.
static_assert(sizeof(ApplyVertex) == 124, "the vertex format's size");
constexpr DWORD kApplyFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX7 |
                            D3DFVF_TEXCOORDSIZE2(0) | D3DFVF_TEXCOORDSIZE4(1) | D3DFVF_TEXCOORDSIZE4(2) |
                            D3DFVF_TEXCOORDSIZE4(3) | D3DFVF_TEXCOORDSIZE4(4) | D3DFVF_TEXCOORDSIZE4(5) |
                            D3DFVF_TEXCOORDSIZE4(6);

float Saturate(float value) { return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value; }

Vec3F Sub(Vec3F a, Vec3F b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3F Add(Vec3F a, Vec3F b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3F Scale(Vec3F a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Takes r, g, b, a and packs them with alpha in the top byte. The clamp keeps a channel from
// spilling into its neighbour, and the added half rounds: 0.5 gives 128.
D3DCOLOR ColourOf(const float (&c)[4]) {
  const auto byte = [](float value) { return static_cast<D3DCOLOR>(Saturate(value) * 255.0f + 0.5f); };
  return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// The light's attenuation times its spot factor at view-space point p, with the unit direction to
// the light; 0 beyond its range.
float LightFactor(const D3DLIGHT9& light, Vec3F lightPlace, Vec3F lightAim, Vec3F p, Vec3F* toLight) {
  // A directional light has no place: the direction to it is its aim turned round, the same for
  // each vertex, and neither range nor attenuation applies.
  if (light.Type == D3DLIGHT_DIRECTIONAL) {
    *toLight = Vec3F_Normalize(Scale(lightAim, -1.0f));
    return 1.0f;
  }
  const Vec3F offset = Sub(lightPlace, p);
  // At distance 0 there is no direction to the light. The zero vector set below avoids the
  // division and makes the facing term 0, so the light can then add ambient light at most.
  const float distance = Vec3F_Length(offset);
  *toLight = distance > 0.0f ? Scale(offset, 1.0f / distance) : Vec3F{0.0f, 0.0f, 0.0f};
  if (distance > light.Range) return 0.0f;
  float factor =
      1.0f / (light.Attenuation0 + light.Attenuation1 * distance + light.Attenuation2 * distance * distance);
  if (light.Type == D3DLIGHT_SPOT) {
    // rho is the cosine between the spot's axis and the line from the light to the vertex, so a
    // larger value is nearer the axis. With outer 0.5, inner 1, rho 0.75 and Falloff 1 the factor
    // is halved.
    const float rho = -Vec3F_Dot(Vec3F_Normalize(lightAim), *toLight);
    const float outer = std::cos(light.Phi / 2.0f), inner = std::cos(light.Theta / 2.0f);
    // This test has to come before the next one: past both, rho is above outer and not above
    // inner, so the divisor inner - outer is greater than 0.
    if (rho <= outer) return 0.0f;
    if (rho <= inner) factor *= std::pow((rho - outer) / (inner - outer), light.Falloff);
  }
  return factor;
}

// Channel c (0-3: r, g, b, a) of a vertex colour or of a material colour.
float VertexChannel(const uint8_t (&colour)[4], int c) { return colour[c] / 255.0f; }
float MaterialChannel(const D3DCOLORVALUE& colour, int c) {
  const float channels[4] = {colour.r, colour.g, colour.b, colour.a};
  return channels[c];
}

// 1 means no fog and 0 full fog; depth is the view-space z. Linear fog from 10 to 50 gives (50 -
// 20) / 40 = 0.75 at depth 20, and equal start and end give 1 instead of a division by zero.
float FogFactor(float depth) {
  const D3D9StateCache& c = g_D3D9StateCache;
  if (!c.fogEnable) return 1.0f;
  switch (c.fogVertexMode) {
    case D3DFOG_EXP:
      return Saturate(std::exp(-depth * c.fogDensity));
    case D3DFOG_EXP2:
      return Saturate(std::exp(-(depth * c.fogDensity) * (depth * c.fogDensity)));
    case D3DFOG_LINEAR:
      return c.fogEnd != c.fogStart ? Saturate((c.fogEnd - depth) / (c.fogEnd - c.fogStart)) : 1.0f;
    default:
      return 1.0f;
  }
}

// The pixel shader of the stage set the last set-up chose, or null.
IDirect3DPixelShader9* ApplyPixelShader() {
  const D3D9DrawParams& p = g_D3D9DrawParams;
  // The stage set indexes the table directly. A value outside it gives null, which makes the draw
  // function return 0 and leaves the draw to the fixed-function path.
  if (p.stageSet < 0 || p.stageSet >= D3D9StageSetCount) return nullptr;
  auto& set = g_D3D9BaseShaders.shadowApplyPixel[p.stageSet];
  if (p.texture == nullptr) return set[0][0][0];
  // The last index runs against the test: alpha source 0 takes entry 1, the igtalpha variant.
  return set[1][p.textureColorOverride ? 1 : 0][p.stageAlphaSource != 0 ? 0 : 1];
}

// One vertex's lighting in view space.
struct LitVertex {
  float lit[4];       // global and lights' ambient, emissive, the diffuse light of lights 3 and on
  float specular[3];  // none while specular is off
  float share[3][3];  // the material diffuse times the diffuse light of device lights 0-2
  float fog;          // the fog factor, 1 without fog
};

// Lights vertex `v` (in world space) with the device's lights, material, colour sources and fog
// as the state cache holds them, under the front end's world and view matrices.
LitVertex LightVertex(const Vertex3D& v) {
  const D3D9StateCache& c = g_D3D9StateCache;
  const TransformMatrices& m = g_GraphicsSystem.transform.matrices;
  const Vec3F model = {v.x, v.y, v.z}, modelNormal = {v.nx, v.ny, v.nz};
  Vec3F world, p, worldNormal, n;
  Vec3F_Transform(&world, &model, &m.worldF);
  Vec3F_Transform(&p, &world, &m.viewF);
  Vec3F_TransformRotScale(&worldNormal, &modelNormal, &m.worldF);
  Vec3F_TransformRotScale(&n, &worldNormal, &m.viewF);
  // A scale in the world or view matrix changes the normal's length, while the dot products below
  // are cosines only for a unit vector.
  n = Vec3F_Normalize(n);
  const D3DMATERIAL9& material = c.material;
  float diffuseSource[4], specularSource[3];
  for (int k = 0; k < 4; ++k)
    diffuseSource[k] =
        c.useVertexDiffuse ? VertexChannel(v.diffuse, k) : MaterialChannel(material.Diffuse, k);
  for (int k = 0; k < 3; ++k)
    specularSource[k] =
        c.useVertexSpecular ? VertexChannel(v.specular, k) : MaterialChannel(material.Specular, k);

  // Zeroed so that a light 0-2 that is off or beyond highestLight leaves a share of 0.
  LitVertex out = {};
  float ambient[3] = {}, diffuse[3] = {}, specular[3] = {};
  int active = 0;
  // index is the device's light number, active the count of enabled lights met. With lights 1 and
  // 4 on, light 1 goes to share[1], share[0] stays 0 and light 4 joins the common diffuse sum.
  for (int index = 0; index <= c.highestLight && index < 256 && active < kActiveLights; ++index) {
    if (!c.lightEnabled[index]) continue;
    ++active;
    const D3DLIGHT9& light = c.lights[index];
    const Vec3F position = {light.Position.x, light.Position.y, light.Position.z};
    const Vec3F direction = {light.Direction.x, light.Direction.y, light.Direction.z};
    Vec3F place, aim, toLight;
    Vec3F_Transform(&place, &position, &m.viewF);
    Vec3F_TransformRotScale(&aim, &direction, &m.viewF);
    const float factor = LightFactor(light, place, aim, p, &toLight);
    const float facing = Vec3F_Dot(n, toLight);
    const float lightAmbient[3] = {light.Ambient.r, light.Ambient.g, light.Ambient.b};
    const float lightDiffuse[3] = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b};
    const float lightSpecular[3] = {light.Specular.r, light.Specular.g, light.Specular.b};
    float shine = 0.0f;
    if (facing > 0.0f) {
      // The eye is the origin of view space, so -p points towards it. nh is the cosine between the
      // normal and the half-way vector of eye and light; a vertex facing away from the light gets
      // no highlight.
      const float nh = Vec3F_Dot(n, Vec3F_Normalize(Add(Vec3F_Normalize(Scale(p, -1.0f)), toLight)));
      if (nh > 0.0f) shine = std::pow(nh, material.Power) * factor;
    }
    for (int k = 0; k < 3; ++k) {
      // Ambient light takes the attenuation and spot factor but not the facing, and for lights 0-2
      // too it goes into the common sum rather than the share.
      ambient[k] += lightAmbient[k] * factor;
      const float direct = lightDiffuse[k] * (facing > 0.0f ? facing : 0.0f) * factor;
      if (index < 3) {
        // The diffuse source is multiplied in here, but for the other lights only in the final
        // sum, so a share is complete by itself. Shares are not clamped, unlike lit.
        out.share[index][k] = diffuseSource[k] * direct;
      } else {
        diffuse[k] += direct;
      }
      specular[k] += lightSpecular[k] * shine;
    }
  }
  for (int k = 0; k < 3; ++k) {
    out.lit[k] =
        Saturate(c.ambient[k] * MaterialChannel(material.Ambient, k) + MaterialChannel(material.Emissive, k) +
                 ambient[k] * MaterialChannel(material.Ambient, k) + diffuseSource[k] * diffuse[k]);
    out.specular[k] = c.specular ? Saturate(specularSource[k] * specular[k]) : 0.0f;
  }
  // Alpha comes straight from the diffuse source; no light changes it.
  out.lit[3] = diffuseSource[3];
  out.fog = FogFactor(p.z);
  return out;
}

}  // namespace

int Graphics_D3D9_ShadowApply_Draw(const Vertex3D* vertices, int vertexCount) {
  const GraphicsSystemState& g = g_GraphicsSystem;
  const D3D9DrawParams& p = g_D3D9DrawParams;
  // Too few vertices for a triangle are left to the fixed-function path, which draws none.
  if (vertexCount < 3 || g.shaderSupport != 1 || g.shadowMapSlotCount <= 0 || !g_D3D9StateCache.lighting ||
      p.blendTexture != nullptr)
    return 0;
  // Both refusals come before this function binds or writes device state, so a 0 leaves the
  // fixed-function path its own set-up. One filled slot is enough to go on.
  const ShadowMapHandleData* maps[kShadowMapSlotCount];
  bool any = false;
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    maps[slot] = ShadowMapHandle_GetRecord(g.shadowMapSlots[slot], 0);
    any = any || maps[slot] != nullptr;
  }
  IDirect3DVertexShader9* vertexShader = g_D3D9BaseShaders.shadowApplyVertex;
  IDirect3DPixelShader9* pixelShader = ApplyPixelShader();
  if (!any || vertexShader == nullptr || pixelShader == nullptr) return 0;

  // Static, so that the storage is reused from one draw to the next.
  static std::vector<ApplyVertex> applied;
  applied.resize(static_cast<size_t>(vertexCount));
  for (int i = 0; i < vertexCount; ++i) {
    const Vertex3D& v = vertices[i];
    const LitVertex lit = LightVertex(v);
    ApplyVertex& out = applied[static_cast<size_t>(i)];
    // resize keeps what the previous draw left in the elements, so each one is cleared; x, y and z
    // of an empty slot's place rely on it.
    out = {};
    out.x = v.x;
    out.y = v.y;
    out.z = v.z;
    out.diffuse = ColourOf(lit.lit);
    const float specular[4] = {lit.specular[0], lit.specular[1], lit.specular[2], 0.0f};
    out.specular = ColourOf(specular);
    out.u = v.u;
    out.v = v.v;
    const Vec3F model = {v.x, v.y, v.z};
    Vec3F world;
    Vec3F_Transform(&world, &model, &g.transform.matrices.worldF);
    const float w4[4] = {world.x, world.y, world.z, 1.0f};
    for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
      float* place = out.place[slot];
      if (maps[slot] == nullptr) {
        // A w of -1 marks the slot as empty, the same w the matrix of an empty slot yields in
        // Graphics_Hardware_D3D9_UpdateShadowMapMatrices_PF.
        place[3] = -1.0f;
      } else {
        const Mat4F& vp = maps[slot]->viewProjection;
        // A row vector times the matrix: component c sums column c, and row 3 adds the translation
        // because w4[3] is 1. The division by w is not done here.
        for (int c = 0; c < 4; ++c)
          place[c] = w4[0] * vp.m[0][c] + w4[1] * vp.m[1][c] + w4[2] * vp.m[2][c] + w4[3] * vp.m[3][c];
      }
      // slot counts lights here and maps above; both arrays have three entries, so one loop serves
      // both.
      for (int k = 0; k < 3; ++k) out.share[slot][k] = lit.share[slot][k];
    }
    out.share[0][3] = lit.fog;
  }

  Graphics_D3D9_StageBlend_BindShadowMaps();
  Graphics_Hardware_D3D9_UpdateShadowMapParams_PF();
  // Shader model 3 pixel shaders replace the device's fog blending, so the fog colour goes in as a
  // constant beside each vertex's fog factor. The colour's own alpha byte is dropped in favour of
  // 1.
  const D3DCOLOR fog = g_D3D9StateCache.fogColor;
  const float fogColour[4] = {((fog >> 16) & 0xFF) / 255.0f, ((fog >> 8) & 0xFF) / 255.0f,
                              (fog & 0xFF) / 255.0f, 1.0f};
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_PixelFloat, 0, kFogColourRegister,
                                    fogColour, 1, 1);
  // The vertices keep their model coordinates, so they need the full matrix with the world part,
  // although the lighting is already done.
  Graphics_D3D9_ShadowDraw_WriteMatrix();
  Graphics_D3D9_StateCache_SetFVF(kApplyFvf);
  Graphics_D3D9_StateCache_SetVertexShader(vertexShader, 0);
  Graphics_D3D9_StateCache_SetPixelShader(pixelShader, 0);
  // The integer division drops an incomplete last triangle: 7 vertices draw 2. The device is done
  // with the caller's memory when the call returns, so the next draw may overwrite it.
  D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertexCount / 3), applied.data(),
                          sizeof(ApplyVertex));
  ++g_GraphicsSystem.drawCallCount;
  Graphics_D3D9_ShadowDraw_Unbind();
  return 1;
}

}  // namespace DiVod
