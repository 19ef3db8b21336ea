#pragma once

// Constant buffers with their system-memory copies, the back end's seven base buffers, and the
// built-in input layouts that tie the vertex kinds to their vertex shaders.
#include <d3d11.h>

#include <cstdint>

namespace DiVod {

// One allocation: this record followed by `size` bytes of data.
struct D3D11ConstantBuffer {
  int32_t size;
  ID3D11Buffer* buffer;
  uint8_t* data;
  int32_t dirty;
  D3D11ConstantBuffer* next;
  D3D11ConstantBuffer* previous;
};

// The live list of all constant buffers.
extern D3D11ConstantBuffer* g_D3D11ConstantBufferList;
extern int g_D3D11ConstantBufferCount;

D3D11ConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(int size, int fromLoaderThread);
int Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBuffer* buffer);
int Graphics_D3D11_ConstantBuffer_BindToPS(int start, int count, D3D11ConstantBuffer* const* buffers);
int Graphics_D3D11_ConstantBuffer_Upload(D3D11ConstantBuffer* buffer);
// Writers call this after changing a buffer's system copy: the next commit uploads it.
void Graphics_D3D11_ConstantBuffer_MarkDirty(D3D11ConstantBuffer* buffer);
// The base buffers. Releasing keeps their contents, and the next creation (a rebuilt device)
// starts from them; forgetting them makes the next creation start from zeros.
int Graphics_D3D11_ConstantBuffer_CreateBase();
int Graphics_D3D11_ConstantBuffer_ReleaseBase();
void Graphics_D3D11_ConstantBuffer_ForgetKeptBase();

struct D3D11BuiltInLayouts {
  ID3D11InputLayout* kinds[7];
  ID3D11InputLayout* simpleTransfer;
  ID3D11InputLayout* simpleTransfer8;
};
extern D3D11BuiltInLayouts g_D3D11InputLayouts;

// The elements of vertex kind 0-6 (ended by an element without a name) and their vertex sizes.
const D3D11_INPUT_ELEMENT_DESC* Graphics_D3D11_VertexKindElements(int kind);
int Graphics_D3D11_VertexKindSize(int kind);

int Graphics_D3D11_InputLayout_CreateBuiltIn();
int Graphics_D3D11_InputLayout_ReleaseBuiltIn();
// Model layouts by (bump 0 / 1, skinning 0 none, 1 four bones, 2 eight bones), made on demand.
extern ID3D11InputLayout* g_D3D11ModelLayouts[2][3];
// The elements of a model layout into `elements` (room for D3D11ModelLayoutMaxElements): their count.
constexpr int D3D11ModelLayoutMaxElements = 12;
int Graphics_D3D11_ModelLayoutElements(int bump, int skinning, D3D11_INPUT_ELEMENT_DESC* elements);
// 0 when the layout exists or was made, -1 without a device or when it cannot be made.
int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning);
int Graphics_D3D11_InputLayout_ReleaseModel();

}  // namespace DiVod
