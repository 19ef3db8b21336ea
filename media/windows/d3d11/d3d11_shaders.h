#pragma once

// The shader objects of the Direct3D 11 back end and the embedded packs of compiled code they
// are made from: the base set made at start-up, the light-combination tables the 3-D shader
// choice indexes with, and the pack expansion.
#include <d3d11.h>

#include <cstdint>

namespace DiVod {

constexpr int D3D11VertexKindCount = 7;
constexpr int D3D11PixelShaderClasses = 7;
constexpr int D3D11BasePackEntries = 258;
constexpr int D3D11ColourMixPackEntries = 512;
constexpr int D3D11Normal3DPackEntries = 2822;
constexpr int D3D11ModelPackEntries = 2476;
// The model pack's vertex group of 960 and its first entry.
constexpr int D3D11ModelVertexGroupEntries = 960;
constexpr int D3D11ModelVertexGroupFirst = 632;

// One entry of an expanded code table; no code when size is 0.
struct D3D11ShaderCode {
  const void* code;
  int size;
};

struct D3D11BaseShaderSet {
  ID3D11VertexShader* baseVertex[D3D11VertexKindCount];
  ID3D11PixelShader* untextured[D3D11PixelShaderClasses * 2];
  // No blend texture, blend graph types 0, 1 and 2; class x 8 + T x 2 + AT.
  ID3D11PixelShader* textured[4][D3D11PixelShaderClasses * 8];
  ID3D11PixelShader* mask;
  ID3D11PixelShader* reversedMask;
  ID3D11PixelShader* maskFromGraph[4];
  ID3D11PixelShader* reversedMaskFromGraph[4];
  ID3D11VertexShader* simpleTransferVertex;
  ID3D11VertexShader* simpleTransferVertex8;
  ID3D11PixelShader* simpleTransferPixel;
  // The 3-D drawing shaders by Normal3DDraw pack entry (vertex or pixel by the entry's group),
  // made on first use.
  ID3D11VertexShader* normal3DVertex[D3D11Normal3DPackEntries];
  ID3D11PixelShader* normal3DPixel[D3D11Normal3DPackEntries];
  // The model vertex group of 960 ((skinning x 2 + bump) x 80 + variant); the model layouts are
  // made against its first entries.
  ID3D11VertexShader* modelVertex[D3D11ModelVertexGroupEntries];
  // The model pack's other vertex shaders and all its pixel shaders, by pack entry.
  ID3D11VertexShader* modelOtherVertex[D3D11ModelPackEntries];
  ID3D11PixelShader* modelPixel[D3D11ModelPackEntries];
  // The base pack's code table, in the order of the objects above.
  D3D11ShaderCode codes[D3D11BasePackEntries];
};
extern D3D11BaseShaderSet g_D3D11BaseShaders;

// Numbers of sorted light-type combinations (type 0 none, 1 point, 2 spot, 3 directional).
struct D3D11LightComboTables {
  int16_t sixLights[4096];
  uint8_t sixLightTypes[84][6];
  int16_t threeLights[64];
  uint8_t threeLightTypes[20][3];
  // Spot and point merged: u = 0 none, 1 point or spot, 2 directional (stored as type 3).
  int16_t threeMerged[27];
  uint8_t threeMergedTypes[10][3];
};
extern D3D11LightComboTables g_D3D11LightCombos;
int Graphics_D3D11_BuildLightComboTables();

// The base code table entries of each group, from the start of the table.
constexpr int D3D11BaseEntry_Vertex = 0;
constexpr int D3D11BaseEntry_Untextured = 7;
constexpr int D3D11BaseEntry_Textured = 21;
constexpr int D3D11BaseEntry_Mask = 245;
constexpr int D3D11BaseEntry_ReversedMask = 246;
constexpr int D3D11BaseEntry_MaskFromGraph = 247;
constexpr int D3D11BaseEntry_ReversedMaskFromGraph = 251;
constexpr int D3D11BaseEntry_SimpleTransferVertex = 255;
constexpr int D3D11BaseEntry_SimpleTransferVertex8 = 256;
constexpr int D3D11BaseEntry_SimpleTransferPixel = 257;

// Expands a code table of `count` entries from LZ bytes into a new block: 0, or -1 when the
// bytes do not hold such a table (a size table or a code past the end) or memory runs out.
int D3D11_ExpandCodeTable(const void* lzBytes, int64_t lzSize, int count, void** block, D3D11ShaderCode* entries);

int Graphics_D3D11_ShaderArchive_LoadBase();
int Graphics_D3D11_ShaderArchive_ReleaseBase();
// The filter shader archive (compiled pixel shaders under their file names): null outside the
// time between the base packs' loading and their release.
struct DxaArchive;
DxaArchive* Graphics_D3D11_FilterShaderArchive();
// The RGBA-mix code table (compiled code and size per selection index) and whether it is present:
// set when the base packs are loaded with code in every entry, cleared at their release.
extern int g_D3D11RgbaMixCodesPresent;
const D3D11ShaderCode* Graphics_D3D11_RgbaMixCodes();
int Graphics_D3D11_ShaderArchive_LoadNormal3D();
int Graphics_D3D11_ShaderArchive_LoadModel();
// The Normal3DDraw pack's code table (entries without code until the pack is expanded).
const D3D11ShaderCode* Graphics_D3D11_Normal3DCodes();
// The model pack's code table (entries without code until the pack is expanded).
const D3D11ShaderCode* Graphics_D3D11_ModelCodes();
// Frees the Normal3DDraw and model pack images (the device's end).
int Graphics_D3D11_ShaderArchive_ReleaseLater();

int Graphics_D3D11_CreateVertexShaders(const D3D11ShaderCode* codes, ID3D11VertexShader** objects, int count);
int Graphics_D3D11_CreatePixelShaders(const D3D11ShaderCode* codes, ID3D11PixelShader** objects, int count);
int Graphics_D3D11_CreateBaseShaders();
int Graphics_D3D11_ReleaseBaseShaders();
int Graphics_D3D11_IsCustomAlphaTest(int alphaTestEnabled, int comparison);

// Shader handles: the API object of the kind from the code, with a copy of the code kept; the
// caller's block is freed when asked, on success and failure alike (not for an invalid handle).
struct ShaderHandleData;
ShaderHandleData* Graphics_D3D11_LookupShaderHandle(int handle, int fromLoaderThread);
int Graphics_Hardware_D3D11_CreateUserShader_PF(int handle, int kind, const void* code, int size, int freeCode,
                                               int loaderThread);
int Graphics_Hardware_D3D11_ReleaseUserShader_PF(ShaderHandleData* shader);
// Makes the handle's object again from its kept code (device rebuild).
int Graphics_D3D11_RecreateUserShader(ShaderHandleData* shader);

}  // namespace DiVod
