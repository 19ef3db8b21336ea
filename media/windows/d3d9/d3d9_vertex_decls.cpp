/*
 * Describes vertex layouts as element lists and keeps one Direct3D 9 declaration object for each
 * in a global set. A model list is put together from a base layout, chosen by tangent space and
 * skinning, plus up to eight texture-coordinate sets behind it; the other lists are fixed and
 * found by index. Creation first releases the old set, then fills every slot, and the bind
 * function just looks up a slot. Release needs the device, so it has to run before the device
 * pointer is cleared.
 */
#include "media/windows/d3d9/d3d9_vertex_decls.h"

#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

D3D9VertexDeclarations g_D3D9VertexDeclarations = {};

namespace {

// The terminator Direct3D expects; its stream number 0xFF is what Ended looks for.
constexpr D3DVERTEXELEMENT9 End = D3DDECL_END();

// Everything is read from stream 0 with the default method, so a vertex lies in one interleaved
// buffer.
constexpr D3DVERTEXELEMENT9 Element(WORD offset, D3DDECLTYPE type, D3DDECLUSAGE usage, BYTE index = 0) {
  return {0, offset, static_cast<BYTE>(type), D3DDECLMETHOD_DEFAULT, static_cast<BYTE>(usage), index};
}
// Takes 12 bytes, the four-float form below 16. Offsets are written by hand, so a changed element
// type shifts all offsets after it.
constexpr D3DVERTEXELEMENT9 Position3(WORD offset, BYTE index = 0) {
  return Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, index);
}
constexpr D3DVERTEXELEMENT9 Position4(WORD offset, BYTE index = 0) {
  return Element(offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, index);
}
constexpr D3DVERTEXELEMENT9 Normal(WORD offset) { return Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL); }
constexpr D3DVERTEXELEMENT9 Tangent(WORD offset) { return Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT); }
constexpr D3DVERTEXELEMENT9 Binormal(WORD offset) {
  return Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL);
}
// A packed colour of 4 bytes; index 0 is the diffuse colour and 1 the specular one.
constexpr D3DVERTEXELEMENT9 Colour(WORD offset, BYTE index) {
  return Element(offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, index);
}
constexpr D3DVERTEXELEMENT9 TexCoord2(WORD offset, BYTE index) {
  return Element(offset, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, index);
}
// Four bone indices in 4 bytes, paired with the four weights in 16 bytes of the same usage index.
constexpr D3DVERTEXELEMENT9 BlendIndices(WORD offset, BYTE index) {
  return Element(offset, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, index);
}
constexpr D3DVERTEXELEMENT9 BlendWeight(WORD offset, BYTE index) {
  return Element(offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT, index);
}

// The model base layouts [tangent space][skinning], each ended by End, and their vertex sizes
// before the texture-coordinate sets.
const D3DVERTEXELEMENT9 kModelBase[2][3][11] = {
    {{Position3(0), Normal(12), Colour(24, 0), Colour(28, 1), End},
     {Position3(0), BlendIndices(12, 0), BlendWeight(16, 0), Normal(32), Colour(44, 0), Colour(48, 1), End},
     {Position3(0), BlendIndices(12, 0), BlendIndices(16, 1), BlendWeight(20, 0), BlendWeight(36, 1), Normal(52),
      Colour(64, 0), Colour(68, 1), End}},
    {{Position3(0), Tangent(12), Binormal(24), Normal(36), Colour(48, 0), Colour(52, 1), End},
     {Position3(0), BlendIndices(12, 0), BlendWeight(16, 0), Tangent(32), Binormal(44), Normal(56), Colour(68, 0),
      Colour(72, 1), End},
     {Position3(0), BlendIndices(12, 0), BlendIndices(16, 1), BlendWeight(20, 0), BlendWeight(36, 1), Tangent(52),
      Binormal(64), Normal(76), Colour(88, 0), Colour(92, 1), End}},
};
// Must equal the end of the matching base layout, since the texture coordinates start there. Plain
// tangent space with one skinning set: 12 position + 4 indices + 16 weights + 12 normal + 8
// colours = 52. Each further skinning set adds 20 bytes, the tangent and binormal 24.
const WORD kModelBaseSize[2][3] = {{32, 52, 72}, {56, 76, 96}};

// Indices 0-9 follow the vertex formats of the batch; 10 and 11 repeat 7 and 8 as objects of
// their own, for the user shaders.
const D3DVERTEXELEMENT9 kScreen[] = {Position4(0), Colour(16, 0), TexCoord2(20, 0), End};
const D3DVERTEXELEMENT9 kScreenUntextured[] = {Position4(0), Colour(16, 0), End};
// The second colour sits between the first colour and the coordinates, so these start at 24 and
// not at 20 as in kScreen; the vertex ends at 40.
const D3DVERTEXELEMENT9 kScreenTwoTextures[] = {Position4(0), Colour(16, 0), Colour(20, 1), TexCoord2(24, 0),
                                                TexCoord2(32, 1), End};
const D3DVERTEXELEMENT9 kWorldUntextured[] = {Position3(0), Colour(12, 0), End};
const D3DVERTEXELEMENT9 kWorld[] = {Position3(0), Colour(12, 0), TexCoord2(16, 0), End};
const D3DVERTEXELEMENT9 kWorldLit[] = {Position3(0),  Normal(12),        Colour(24, 0),
                                       Colour(28, 1), TexCoord2(32, 0), TexCoord2(40, 1), End};
// The four floats at 12 are a second position, told from the first by usage index 1.
const D3DVERTEXELEMENT9 kWorldTangent[] = {Position3(0),    Position4(12, 1), Normal(28),
                                           Tangent(40),     Binormal(52),     Colour(64, 0),
                                           Colour(68, 1),   TexCoord2(72, 0), TexCoord2(80, 1), End};
const D3DVERTEXELEMENT9 kScreenEightTextures[] = {
    Position4(0),     Colour(16, 0),    TexCoord2(20, 0), TexCoord2(28, 1), TexCoord2(36, 2), TexCoord2(44, 3),
    TexCoord2(52, 4), TexCoord2(60, 5), TexCoord2(68, 6), TexCoord2(76, 7), End};
// The order is the index other code uses, so entries must not move. Where the vertex batch uses an
// index, the list has to end at that kind's stride: index 2 is kScreen, ending at 20 + 8 = 28, the
// stride of batch format 2.
const D3DVERTEXELEMENT9* const kOther[D3D9OtherDeclarationCount] = {
    kScreen, kScreenUntextured, kScreen,    kScreenTwoTextures, kScreenTwoTextures, kWorldUntextured,
    kWorld,  kWorldLit,         kWorldTangent, kScreenEightTextures, kWorldLit,     kWorldTangent};

bool Ended(const D3DVERTEXELEMENT9& element) { return element.Stream == 0xFF; }

// Takes the slot by reference and empties it, so releasing the set twice does no harm.
void ReleaseDeclaration(IDirect3DVertexDeclaration9*& declaration) {
  if (declaration != nullptr) g_D3D9Calls.Release(declaration);
  declaration = nullptr;
}

void CreateDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9*& declaration) {
  // A failure leaves the slot empty.
  if (D3D9Dev_CreateVertexDeclaration(elements, &declaration) != D3D_OK) declaration = nullptr;
}

}  // namespace

int Graphics_D3D9_ModelDeclarationElements(int tangentSpace, int skinning, int textureSets,
                                           D3DVERTEXELEMENT9* elements) {
  // The three values index the tables directly, so a bad one ends here with elements left
  // untouched.
  if (tangentSpace < 0 || tangentSpace > 1 || skinning < 0 || skinning > 2 || textureSets < 0 || textureSets > 8)
    return 0;
  int count = 0;
  for (const D3DVERTEXELEMENT9& element : kModelBase[tangentSpace][skinning]) {
    // The rows have 11 places and shorter lists are padded with zero elements, so the copy has to
    // stop at the terminator.
    if (Ended(element)) break;
    elements[count++] = element;
  }
  const WORD base = kModelBaseSize[tangentSpace][skinning];
  for (int set = 0; set < textureSets; ++set) {
    // Each set is four floats, 16 bytes: with tangent space and one skinning set, set 2 starts at
    // 76 + 32 = 108.
    elements[count++] = Element(static_cast<WORD>(base + 16 * set), D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD,
                                static_cast<BYTE>(set));
  }
  // Not counted in the result, but it needs a place: 10 base elements, 8 sets and the end make the
  // 19 of D3D9DeclarationMaxElements.
  elements[count] = End;
  return count;
}

const D3DVERTEXELEMENT9* Graphics_D3D9_OtherDeclarationElements(int index) {
  return index >= 0 && index < D3D9OtherDeclarationCount ? kOther[index] : nullptr;
}

int Graphics_D3D9_CreateVertexDeclarations() {
  // Without this, the pointers overwritten below would leak their objects.
  Graphics_D3D9_ReleaseVertexDeclarations();
  D3D9VertexDeclarations& d = g_D3D9VertexDeclarations;
  // Reused for every combination; each call writes its own terminator, so leftovers of a longer
  // list are not read.
  D3DVERTEXELEMENT9 elements[D3D9DeclarationMaxElements];
  for (int tangentSpace = 0; tangentSpace < 2; ++tangentSpace) {
    for (int skinning = 0; skinning < 3; ++skinning) {
      for (int sets = 0; sets < 9; ++sets) {
        Graphics_D3D9_ModelDeclarationElements(tangentSpace, skinning, sets, elements);
        CreateDeclaration(elements, d.model[tangentSpace][skinning][sets]);
      }
    }
  }
  for (int index = 0; index < D3D9OtherDeclarationCount; ++index) CreateDeclaration(kOther[index], d.other[index]);
  // Single failures are not reported here; they show as null slots.
  return 0;
}

int Graphics_D3D9_ReleaseVertexDeclarations() {
  // Leaves the slots as they are, since there is no device to unbind from.
  if (g_D3D9Api.device == nullptr) return 0;
  // Nothing may stay bound to a declaration about to go.
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  D3D9VertexDeclarations& d = g_D3D9VertexDeclarations;
  for (auto& bySkinning : d.model) {
    for (auto& bySets : bySkinning) {
      for (IDirect3DVertexDeclaration9*& declaration : bySets) ReleaseDeclaration(declaration);
    }
  }
  for (IDirect3DVertexDeclaration9*& declaration : d.other) ReleaseDeclaration(declaration);
  return 0;
}

int Graphics_D3D9_StateCache_SetVertexDeclarationByType(int tangentSpace, int skinning, int textureSets) {
  if (g_D3D9Api.device == nullptr) return -1;
  if (tangentSpace < 0 || tangentSpace > 1 || skinning < 0 || skinning > 2 || textureSets < 0 || textureSets > 8)
    return -1;
  // A slot whose creation failed passes null to the setter.
  return Graphics_D3D9_StateCache_SetVertexDeclaration(
      g_D3D9VertexDeclarations.model[tangentSpace][skinning][textureSets]);
}

IDirect3DVertexDeclaration9* Graphics_D3D9_UserVertexDeclaration(int number) {
  if (number < 0 || number > 1) return nullptr;
  // Numbers 0 and 1 become the indices 10 and 11 of the other declarations.
  return g_D3D9VertexDeclarations.other[D3D9UserDeclarationFirst + number];
}

}  // namespace DiVod
