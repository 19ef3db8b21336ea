/*
 * Lights toon vertices on the processor for the fixed-function path. The entry point at the end
 * builds a scene from the cached device lights, material and ambient, then sums the lights for
 * each vertex and turns the sums into two colours and up to two coordinate sets, written back into
 * the vertex array. Type 1 looks up gradations for both shade and highlight; type 2 looks up the
 * shade only and can use the second set for a sphere map. Lights and material must be in the state
 * cache before it runs.
 */
#include "media/windows/model/d3d9_model_toon.h"

#include <cstring>

#include "media/base/base_functions.h"
#include "media/graphics/graphics_system.h"
#include "media/model/vector_math.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

namespace {

// Vec3F_Normalize's bound: a shorter normal has no direction.
constexpr float kZeroBound = 1e-7f;

Vec3F Sub(Vec3F a, Vec3F b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3F Scale(Vec3F a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float SquaredLength(Vec3F a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

float Largest(const float v[3]) {
  const float m = v[0] > v[1] ? v[0] : v[1];
  return m > v[2] ? m : v[2];
}

float Clamp(float value, float low, float high) { return value < low ? low : value > high ? high : value; }

uint8_t ByteOf(uint32_t colour, int shift) { return static_cast<uint8_t>((colour >> shift) & 0xFF); }

uint32_t Colour(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
  return alpha << 24 | red << 16 | green << 8 | blue;
}

// A material colour channel as a byte: x 255, truncated, clamped.
uint32_t MaterialByte(float channel) {
  // Truncation makes 0.5 into 127, since 127.5 loses its fraction. The negated test below sends
  // negative values and NaN to 0.
  const float scaled = channel * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

uint32_t MaterialColour(const D3DCOLORVALUE& c) {
  return Colour(MaterialByte(c.a), MaterialByte(c.r), MaterialByte(c.g), MaterialByte(c.b));
}

struct Sums {
  // For type 1, raw leaves the lights' ambient out and gives the hue, while diffuse includes it
  // and gives the brightness. Type 2 does not use raw and keeps its brightness in intensity.
  float diffuse[3] = {}, raw[3] = {}, ambient[3] = {}, specular[3] = {};
  float intensity = 0.0f;
};

// Adds one light's share to the sums.
void AddLight(const D3D9ToonScene& scene, const D3D9ToonLight& light, Vec3F p, Vec3F n, bool hasNormal,
              Sums& sums) {
  Vec3F l;
  float intensity = 0.0f, k = 1.0f;
  if (light.type == D3DLIGHT_DIRECTIONAL) {
    // The direction runs from the light to the surface, so the dot product with the normal is
    // negated to be positive on the lit side.
    l = light.direction;
    if (hasNormal) {
      const float dot = -Vec3F_Dot(n, l);
      intensity = dot > 0.0f ? dot : 0.0f;
    }
  } else {
    // v points to the light and l away from it, like a directional light's direction. A light at
    // (0, 2, 0) over the origin gives d = 2 and l = (0, -1, 0).
    const Vec3F v = Sub(light.position, p);
    const float d = Vec3F_Length(v);
    // A vertex on the light itself has no direction to it: it gets the light's ambient only.
    l = d > 0.0f ? Scale(v, -1.0f / d) : Vec3F{0.0f, 0.0f, 0.0f};
    // Factors 1, 0.5 and 0 at distance 2 give 1 / (1 + 1) = 0.5.
    const float a = 1.0f / (light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d * d);
    const float f = light.type == D3DLIGHT_SPOT
                        ? MV1_D3D9_ToonSpotFactor(Vec3F_Dot(l, light.direction), light.cosHalfPhi, light.cosHalfTheta)
                        : 1.0f;
    if (hasNormal && d > 0.0f) {
      const float dot = Vec3F_Dot(n, v) / d;
      intensity = dot > 0.0f ? dot : 0.0f;
    }
    k = a * f;
  }
  for (int c = 0; c < 3; ++c) {
    // Type 2 sums the light colours unweighted, because shading comes from the gradation looked up
    // by intensity. Type 1 weights them by angle and falloff here.
    if (scene.materialType == 2) {
      sums.diffuse[c] += light.diffuse[c];
      sums.ambient[c] += light.ambient[c];
    } else {
      sums.raw[c] += light.diffuse[c] * intensity * k;
      sums.diffuse[c] += (light.diffuse[c] * intensity + light.ambient[c]) * k;
    }
  }
  if (scene.materialType == 2) sums.intensity += intensity * k;
  // Without a normal there is no highlight, but the ambient and colour sums above still count.
  if (!hasNormal) return;

  Vec3F pv, nv, lv;
  Vec3F_Transform(&pv, &p, &scene.view);
  Vec3F_TransformRotScale(&nv, &n, &scene.view);
  Vec3F_TransformRotScale(&lv, &l, &scene.view);
  // Works in view space, where the eye is the origin, so -pv points to it. lv points away from the
  // light, and subtracting it gives the vector halfway between eye and light.
  const Vec3F e = Vec3F_Normalize(Scale(pv, -1.0f));
  const Vec3F h = Vec3F_Normalize(Sub(e, lv));
  float s = Base_PowF(Vec3F_Dot(nv, h), scene.power);
  if (!(s > 0.0f)) s = 0.0f;
  for (int c = 0; c < 3; ++c) sums.specular[c] += light.specular[c] * s * k;
}

void WriteType2(const D3D9ToonScene& scene, const Sums& sums, Vec3F n, uint32_t baseDiffuse, uint32_t baseSpecular,
                D3D9ToonVertex* out) {
  uint32_t diffuse[3], specular[3];
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const float lit = ByteOf(baseDiffuse, shift) * sums.diffuse[c] + (scene.ambientTerm[c] + sums.ambient[c]) * 255.0f;
    // The bound just under 255 keeps the truncated value inside a byte. A base of 128, light 0.5
    // and ambient 0.1 give 64 + 25.5 = 89.5, stored as 89.
    diffuse[c] = static_cast<uint32_t>(Clamp(lit, 0.0f, 254.9999f));
    // The highlight saturates at full brightness instead of wrapping round in the byte.
    const float shine = ByteOf(baseSpecular, shift) * Clamp(sums.specular[c], 0.0f, 254.9999f);
    specular[c] = shine >= 255.0f ? 255u : static_cast<uint32_t>(shine);
  }
  out->diffuse = Colour(ByteOf(baseDiffuse, 24), diffuse[0], diffuse[1], diffuse[2]);
  out->specular = Colour(ByteOf(baseSpecular, 24), specular[0], specular[1], specular[2]);
  out->set1[0] = out->set1[1] = sums.intensity;
  out->set2Written = scene.sphere ? 1 : 0;
  if (scene.sphere) {
    const Mat4F& v = scene.view;
    // The normal's view-space x and y go from -1..1 to 0..1, with y flipped because v runs
    // downwards. A normal facing along the view axis gives (0.5, 0.5), one pointing up in view
    // space (0.5, 0).
    out->set2[0] = Vec3F_Dot(n, Vec3F{v.m[0][0], v.m[1][0], v.m[2][0]}) * 0.5f + 0.5f;
    out->set2[1] = 0.5f - Vec3F_Dot(n, Vec3F{v.m[0][1], v.m[1][1], v.m[2][1]}) * 0.5f;
  }
}

void WriteType1(const D3D9ToonScene& scene, const Sums& sums, uint32_t baseDiffuse, uint32_t baseSpecular,
                D3D9ToonVertex* out) {
  float hue[3], shineHue[3];
  // The colours carry only the hue of the light, its strongest channel raised to 1. The brightness
  // goes into the coordinates below, so the gradation textures decide how it steps.
  MV1_D3D9_MaximizeRgbBrightness(sums.raw[0], sums.raw[1], sums.raw[2], &hue[0], &hue[1], &hue[2]);
  MV1_D3D9_MaximizeRgbBrightness(sums.specular[0], sums.specular[1], sums.specular[2], &shineHue[0], &shineHue[1],
                                 &shineHue[2]);
  uint32_t diffuse[3], specular[3];
  float lit[3];
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    diffuse[c] = static_cast<uint32_t>(ByteOf(baseDiffuse, shift) * hue[c]);
    specular[c] = static_cast<uint32_t>(ByteOf(baseSpecular, shift) * shineHue[c]);
    lit[c] = scene.ambientTerm[c] + sums.diffuse[c];
  }
  out->diffuse = Colour(ByteOf(baseDiffuse, 24), diffuse[0], diffuse[1], diffuse[2]);
  out->specular = Colour(ByteOf(baseSpecular, 24), specular[0], specular[1], specular[2]);
  out->set1[0] = out->set1[1] = Largest(lit);
  out->set2[0] = out->set2[1] = Largest(sums.specular);
  out->set2Written = 1;
}

}  // namespace

void MV1_D3D9_MaximizeRgbBrightness(float r, float g, float b, float* outR, float* outG, float* outB) {
  const float largest = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const float smallest = r < g ? (r < b ? r : b) : (g < b ? g : b);
  // Near black and near grey have no usable hue and become white, which also avoids dividing by
  // zero. Otherwise (0.5, 0.25, 0.1) becomes (1, 0.5, 0.2).
  if (r + g + b < 1e-5f || largest - smallest < 1e-5f) {
    *outR = *outG = *outB = 1.0f;
    return;
  }
  const auto scaled = [largest](float x) { return x == largest ? 1.0f : 1.0f - (largest - x) / largest; };
  *outR = scaled(r);
  *outG = scaled(g);
  *outB = scaled(b);
}

float MV1_D3D9_ToonSpotFactor(float c, float cosHalfPhi, float cosHalfTheta) {
  // These are cosines, so a smaller value is a wider angle: outside the outer cone gives 0, inside
  // the inner one 1. Between 0.5 and 0.9, c = 0.7 gives 0.2 / 0.4 = 0.5.
  if (cosHalfPhi > c) return 0.0f;
  if (c > cosHalfTheta) return 1.0f;
  float range = cosHalfTheta - cosHalfPhi;
  // Cones of equal width would otherwise divide by zero when c lies exactly on their edge.
  if (range < 1e-7f && range > -1e-7f) range = 1e-7f;
  return (c - cosHalfPhi) / range;
}

D3D9ToonLight MV1_D3D9_ToonLightOf(const D3DLIGHT9& light, const D3DMATERIAL9& material) {
  D3D9ToonLight out = {};
  out.type = light.Type;
  out.position = {light.Position.x, light.Position.y, light.Position.z};
  out.direction = {light.Direction.x, light.Direction.y, light.Direction.z};
  float sine;
  Base_SinCosF(light.Phi / 2.0f, &sine, &out.cosHalfPhi);
  Base_SinCosF(light.Theta / 2.0f, &sine, &out.cosHalfTheta);
  const float lightDiffuse[3] = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b};
  const float lightSpecular[3] = {light.Specular.r, light.Specular.g, light.Specular.b};
  const float lightAmbient[3] = {light.Ambient.r, light.Ambient.g, light.Ambient.b};
  const float materialDiffuse[3] = {material.Diffuse.r, material.Diffuse.g, material.Diffuse.b};
  const float materialSpecular[3] = {material.Specular.r, material.Specular.g, material.Specular.b};
  const float materialAmbient[3] = {material.Ambient.r, material.Ambient.g, material.Ambient.b};
  // Light and material are multiplied once per light here, so the vertex loop need not do it
  // again.
  for (int c = 0; c < 3; ++c) {
    out.diffuse[c] = lightDiffuse[c] * materialDiffuse[c];
    out.specular[c] = lightSpecular[c] * materialSpecular[c];
    out.ambient[c] = lightAmbient[c] * materialAmbient[c];
  }
  out.attenuation[0] = light.Attenuation0;
  out.attenuation[1] = light.Attenuation1;
  out.attenuation[2] = light.Attenuation2;
  return out;
}

void MV1_D3D9_ToonAmbientTerm(const float globalAmbient[4], const D3DMATERIAL9& material, float out[3]) {
  out[0] = globalAmbient[0] * material.Ambient.r + material.Emissive.r;
  out[1] = globalAmbient[1] * material.Ambient.g + material.Emissive.g;
  out[2] = globalAmbient[2] * material.Ambient.b + material.Emissive.b;
}

void MV1_D3D9_LightToonVertex(const D3D9ToonScene& scene, Vec3F p, Vec3F n, uint32_t baseDiffuse,
                              uint32_t baseSpecular, D3D9ToonVertex* out) {
  // The squared length is compared, so the bound corresponds to a length of about 0.0003.
  const bool hasNormal = SquaredLength(n) >= kZeroBound;
  Sums sums;
  for (int i = 0; i < scene.lightCount; ++i) AddLight(scene, scene.lights[i], p, n, hasNormal, sums);
  if (scene.materialType == 2) WriteType2(scene, sums, n, baseDiffuse, baseSpecular, out);
  else WriteType1(scene, sums, baseDiffuse, baseSpecular, out);
}

void MV1_D3D9_ComputeToonVertexLighting(ModelTriangleList* list, int renormalise, const Mat4F* world) {
  auto* array = reinterpret_cast<uint8_t*>(list->backEndField);
  const ModelBaseMesh* mesh = list->mesh;
  const ModelBaseMaterial* material = mesh->material;
  if (array == nullptr || material == nullptr || (material->type != 1 && material->type != 2)) return;
  const D3D9StateCache& cache = g_D3D9StateCache;
  // One array shared by all calls, and the scene points into it, so two calls must not overlap.
  static D3D9ToonLight lights[kDeviceLightCount];
  D3D9ToonScene scene = {};
  scene.materialType = material->type;
  scene.sphere = material->type == 2 && material->sphereMapTexture >= 0 ? 1 : 0;
  scene.lightCount = g_GraphicsSystem.transform.lights.deviceCount;
  if (scene.lightCount > kDeviceLightCount) scene.lightCount = kDeviceLightCount;
  for (int i = 0; i < scene.lightCount; ++i) lights[i] = MV1_D3D9_ToonLightOf(cache.lights[i], cache.material);
  scene.lights = lights;
  MV1_D3D9_ToonAmbientTerm(cache.ambient, cache.material, scene.ambientTerm);
  scene.power = cache.material.Power;
  scene.view = g_GraphicsSystem.transform.matrices.viewF;
  const uint32_t materialDiffuse = MaterialColour(cache.material.Diffuse);
  const uint32_t materialSpecular = MaterialColour(cache.material.Specular);

  for (int v = 0; v < list->vertexCount; ++v) {
    uint8_t* vertex = array + static_cast<size_t>(v) * list->fixedFunctionStride;
    Vec3F p, n;
    std::memcpy(&p, vertex, 12);
    std::memcpy(&n, vertex + 12, 12);
    if (world != nullptr) {
      Vec3F_Transform(&p, &p, world);
      Vec3F_TransformRotScale(&n, &n, world);
      // A degenerate normal becomes exactly zero, which the lighting then treats as having no
      // normal.
      n = SquaredLength(n) < kZeroBound ? Vec3F{0.0f, 0.0f, 0.0f} : Vec3F_Normalize(n);
    }
    if (renormalise) {
      const float length = Vec3F_Length(n);
      if (length > 0.0f) n = Scale(n, 1.0f / length);
    }
    // Source colours come from the mesh's own record, found through vertexMap. The array's colours
    // at offsets 24 and 28 are overwritten below, and reading them back would light an already lit
    // colour on the next run.
    const auto* record = reinterpret_cast<const ModelMeshVertex*>(static_cast<const uint8_t*>(mesh->vertices) +
                                                                  static_cast<size_t>(list->vertexMap[v]) * mesh->vertexStride);
    D3D9ToonVertex lit = {};
    MV1_D3D9_LightToonVertex(scene, p, n, mesh->useVertexDiffuse ? record->diffuse : materialDiffuse,
                             mesh->useVertexSpecular ? record->specular : materialSpecular, &lit);
    std::memcpy(vertex + 24, &lit.diffuse, 4);
    std::memcpy(vertex + 28, &lit.specular, 4);
    std::memcpy(vertex + D3D9ToonSet1Offset, lit.set1, 8);
    // Set 2 is written only if the stride has room for its 8 bytes; otherwise they would run into
    // the next vertex.
    if (lit.set2Written && D3D9ToonSet2Offset + 8 <= list->fixedFunctionStride)
      std::memcpy(vertex + D3D9ToonSet2Offset, lit.set2, 8);
  }
}

}  // namespace DiVod
