#pragma once

// The vertex declarations of the Direct3D 9 renderer's shader draws: 54 for the model vertex
// formats (tangent space 0-1, skinning 0-2, 0-8 texture-coordinate sets) and twelve more by
// index, of which 10 and 11 are the user-shader layouts. All are made once after the device,
// when programmable shaders are in use, from element tables fixed here; a failed creation
// leaves a null pointer, which unbinds whatever declaration was bound.
#include <d3d9.h>

namespace DiVod {

constexpr int D3D9OtherDeclarationCount = 12;
// The first of the two user vertex declarations among the others.
constexpr int D3D9UserDeclarationFirst = 10;
// Elements of the longest list, D3DDECL_END included.
constexpr int D3D9DeclarationMaxElements = 19;

struct D3D9VertexDeclarations {
  IDirect3DVertexDeclaration9* model[2][3][9];  // [tangent space][skinning][texture sets]
  IDirect3DVertexDeclaration9* other[D3D9OtherDeclarationCount];
};
extern D3D9VertexDeclarations g_D3D9VertexDeclarations;

// The element list of a model declaration, ended by D3DDECL_END: its element count (without the
// end), 0 for indices out of range. elements holds D3D9DeclarationMaxElements.
int Graphics_D3D9_ModelDeclarationElements(int tangentSpace, int skinning, int textureSets,
                                           D3DVERTEXELEMENT9* elements);
// The element list of other declaration `index`, ended by D3DDECL_END; null out of range.
const D3DVERTEXELEMENT9* Graphics_D3D9_OtherDeclarationElements(int index);

// 0. Releases the set there is first.
int Graphics_D3D9_CreateVertexDeclarations();
// 0. Unbinds the shaders first; nothing without a device.
int Graphics_D3D9_ReleaseVertexDeclarations();
// Binds model declaration [tangentSpace][skinning][textureSets]: 0, or -1 without a device or
// for indices out of range.
int Graphics_D3D9_StateCache_SetVertexDeclarationByType(int tangentSpace, int skinning, int textureSets);
// User vertex declaration number 0 or 1 (null when missing or out of range).
IDirect3DVertexDeclaration9* Graphics_D3D9_UserVertexDeclaration(int number);

}  // namespace DiVod
