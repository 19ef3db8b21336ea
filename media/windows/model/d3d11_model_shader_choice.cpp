// The arithmetic of the model shader choice: family offsets, the light-triple numbers and the
// record numbers of the two candidate pairs.
#include "media/windows/model/d3d11_model_shaders.h"

namespace DiVod {

// Each size is the product of its family's dimension ranges: 960 for the vertex-lighting vertex
// shaders is 2 (S) x 3 (K) x 2 (N) x 4 (F) x 20 (Kv). The order must match the enum, since a
// changed size moves the first record of every later family.
const int D3D11ModelFamilySize[ModelFamily_Count] = {2, 48, 192, 72, 240, 18, 6, 24, 6, 24, 960,
                                                     4, 8, 12, 2, 4, 4, 10, 320, 120, 400};

int MV1_D3D11_FamilyFirst(int family) {
  int first = 0;
  for (int f = 0; f < family; ++f) first += D3D11ModelFamilySize[f];
  return first;
}

// The first term counts the triples with a smaller a, the second those with the same a and a
// smaller b: (2, 1, 0) gives 4 + 1 + 0 = 5. Entries up to 3 number 0 to 19 and entries up to 2
// number 0 to 9, hence the factors 20 and 10 in the indices below.
int MV1_D3D11_TripleNumber(int a, int b, int c) {
  if (a < b || b < c || c < 0) return 0;
  return a * (a + 1) * (a + 2) / 6 + b * (b + 1) / 2 + c;
}

namespace {

int At(int family, int index) { return MV1_D3D11_FamilyFirst(family) + index; }

// The pixel shader of the vertex-lighting pair when lighting is on, by material type.
int VertexLitPixel(const D3D11ModelShaderDims& d) {
  if (d.materialType == 1)
    return At(ModelFamily_Toon1VertexLitPixel, ((((d.S * 2 + d.D) * 2 + d.P) * 2 + d.N) * 10 + d.L) * 2 + d.A);
  if (d.materialType == 2) return At(ModelFamily_Toon2VertexLitPixel, ((d.S * 3 + d.J) * 10 + d.L) * 2 + d.A);
  // Each factor is the range of the dimension added next: S=1, M=2, N=0, L=5, A=1 gives ((7 * 2 +
  // 0) * 10 + 5) * 2 + 1 = 291 of 400.
  return At(ModelFamily_VertexLitPixel, (((d.S * 5 + d.M) * 2 + d.N) * 10 + d.L) * 2 + d.A);
}

int PixelLitPixel(const D3D11ModelShaderDims& d) {
  // Needs at least one light: with Lc 0 the index would slip back into other records.
  const int lights = d.Lc - 1;
  if (d.materialType == 1)
    return At(ModelFamily_Toon1PixelLitPixel, ((((d.S * 2 + d.D) * 2 + d.P) * 2 + d.N) * 6 + lights) * 2 + d.A);
  if (d.materialType == 2) return At(ModelFamily_Toon2PixelLitPixel, ((d.S * 3 + d.J) * 6 + lights) * 2 + d.A);
  return At(ModelFamily_PixelLitPixel, (((d.S * 5 + d.M) * 2 + d.N) * 6 + lights) * 2 + d.A);
}

int UnlitPixel(const D3D11ModelShaderDims& d) {
  if (d.materialType == 1) return At(ModelFamily_Toon1UnlitPixel, d.D * 2 + d.A);
  if (d.materialType == 2) return At(ModelFamily_Toon2UnlitPixel, d.A);
  return At(ModelFamily_UnlitPixel, d.M * 2 + d.A);
}

}  // namespace

D3D11ModelShaderChoice MV1_D3D11_ChooseShaders(const D3D11ModelShaderDims& d, const D3D11ModelShaderContext& context) {
  D3D11ModelShaderChoice choice = {-1, -1, -1, -1, 0};
  const int kn = d.K * 2 + d.N;
  // The order of the tests sets the priority: an outline wins over special output, which wins over
  // a plain shadow-map draw.
  if (context.outline && context.shadowMapDraw) {
    choice.vertexLitVertex = At(ModelFamily_OutlineShadowMapVertex, kn);
    choice.vertexLitPixel = At(ModelFamily_ShadowMapPixel, d.A);
  } else if (context.outline) {
    choice.vertexLitVertex = At(ModelFamily_OutlineVertex, kn * 4 + d.F);
    choice.vertexLitPixel = At(ModelFamily_UnlitPixel, d.A);
  } else if (context.specialOutput) {
    // Fog is left at 0 here, and only the pixel-lighting pair exists, so it has to be forced.
    choice.pixelLitVertex = At(ModelFamily_PixelLitVertex, kn * 4);
    choice.pixelLitPixel = At(ModelFamily_SpecialOutputPixel, d.N);
    choice.pixelLitForced = 1;
  } else if (context.shadowMapDraw) {
    choice.vertexLitVertex = At(ModelFamily_ShadowMapVertex, kn);
    choice.vertexLitPixel = d.materialType == 1   ? At(ModelFamily_Toon1ShadowMapPixel, d.D * 2 + d.A)
                            : d.materialType == 2 ? At(ModelFamily_Toon2ShadowMapPixel, d.J * 4 + d.A)
                                                  : At(ModelFamily_ShadowMapPixel, d.A);
  } else if (d.materialType >= 3 && d.materialType <= 8) {
    choice.vertexLitVertex = At(ModelFamily_UnlitVertex, kn * 4);
    choice.vertexLitPixel = At(ModelFamily_SpecialKindPixel, d.materialType * 2 + d.A);
  } else if (context.lighting) {
    choice.vertexLitVertex = At(ModelFamily_VertexLitVertex, ((d.S * 6 + kn) * 4 + d.F) * 20 + d.Kv);
    choice.vertexLitPixel = VertexLitPixel(d);
    // The vertex-lighting pair stays filled in as the fallback when the pixel-lighting one is not
    // taken.
    if (d.Lc >= 1) {
      choice.pixelLitVertex = At(ModelFamily_PixelLitVertex, (d.S * 6 + kn) * 4 + d.F);
      choice.pixelLitPixel = PixelLitPixel(d);
    }
  } else {
    choice.vertexLitVertex = At(ModelFamily_UnlitVertex, kn * 4 + d.F);
    choice.vertexLitPixel = UnlitPixel(d);
  }
  return choice;
}

int MV1_D3D11_UsePixelLighting(const D3D11ModelShaderChoice& choice, int pixelLitAvailable, int enabledLights,
                               int perPixelSetting) {
  if (choice.pixelLitForced) return 1;
  return pixelLitAvailable && (enabledLights > 3 || perPixelSetting) ? 1 : 0;
}

}  // namespace DiVod
