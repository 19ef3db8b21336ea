/*
 * Creates constant buffers, each a device buffer paired with a copy in system memory, and the
 * input layouts that describe vertices to the vertex shaders. Writers change the system copy and
 * mark it dirty; an upload later sends the whole copy to the device buffer. The state cache holds
 * the pointers to the seven base buffers, whose contents outlive a release so that a new device
 * can start from them. Built-in layouts are made together from the base shaders' codes, while
 * model layouts are made one at a time when asked for.
 */
#include "media/windows/d3d11/d3d11_buffers.h"

#include <cstring>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/thread.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace DiVod {

// Head of a doubly linked list, newest buffer first; creation and deletion change it together with
// the count.
D3D11ConstantBuffer* g_D3D11ConstantBufferList = nullptr;
int g_D3D11ConstantBufferCount = 0;
D3D11BuiltInLayouts g_D3D11InputLayouts = {};

namespace {

// The list's lock is that of the handle type; before the handle types are registered (the back
// end started on its own) nothing else can reach the list.
LockRecord* ListLock() {
  HandleTypeEntry& type = HandleTypeTable[HandleType_ShaderConstantBuffer];
  return type.registered ? &type.lock : nullptr;
}
void EnterList(LockRecord* lock) {
  if (lock != nullptr) DV_LOCK(lock);
}
void LeaveList(LockRecord* lock) {
  if (lock != nullptr) Lock_Leave(lock);
}

// The slots each base buffer is bound at by the state cache, in the order of creation.
struct BaseBuffer {
  // A pointer to member, so that one table can drive creation, keeping and release of the cache's
  // fields.
  D3D11ConstantBuffer* D3D11StateCache::*field;
  int size;
};
// Sizes are multiples of 16, or Graphics_D3D11_ConstantBuffer_Create would refuse them. A buffer's
// index here is also its row in keptBase.
constexpr BaseBuffer kBaseBuffers[7] = {
    {&D3D11StateCache::CommonConstants, 768},    {&D3D11StateCache::TransformConstants, 256},
    {&D3D11StateCache::TextureConstants, 288},   {&D3D11StateCache::SkinConstants, 2592},
    {&D3D11StateCache::PixelBaseConstants, 80},  {&D3D11StateCache::ShadowConstants, 96},
    {&D3D11StateCache::FilterConstants, 1280},
};

// The vertex kinds' elements; their colour formats turn to B8G8R8A8 once for devices that take
// vertex colours in that order.
D3D11_INPUT_ELEMENT_DESC kindElements[7][10] = {
    {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}},
    {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0}},
    {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0}},
    {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}},
    {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}},
    {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 40, D3D11_INPUT_PER_VERTEX_DATA, 0}},
    {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"POSITION", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 40, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 52, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 64, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 68, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 72, D3D11_INPUT_PER_VERTEX_DATA, 0},
     {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 80, D3D11_INPUT_PER_VERTEX_DATA, 0}},
};
// The stride of each kind: the last element's offset plus its size, as in kind 6 with 80 + 8 = 88.
// Change it together with the element table.
const int kKindSizes[7] = {20, 28, 40, 16, 24, 48, 88};

const D3D11_INPUT_ELEMENT_DESC kSimpleTransfer[3] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Filled by Graphics_D3D11_InputLayout_CreateBuiltIn with the position and eight texture
// coordinate pairs.
D3D11_INPUT_ELEMENT_DESC simpleTransfer8[9];

// Direct3D checks the elements against the input signature inside the vertex shader's bytecode, so
// each layout must be given the code of a shader it fits.
bool MakeLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const D3D11ShaderCode& code,
                ID3D11InputLayout** out, const wchar_t* message) {
  if (D3D11Dev_CreateInputLayout(elements, count, code.code, static_cast<SIZE_T>(code.size), out) == S_OK) return true;
  Log_AddUtf16(message);
  return false;
}

}  // namespace

// Allocates record and data as one zeroed block, makes the device buffer and only then links the
// record, so the list never holds a half-made buffer. Returns null on failure. The size must be
// positive and a multiple of 16, as Direct3D 11 asks of constant buffers.
D3D11ConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(int size, int fromLoaderThread) {
  // Fetched once and used for both entering and leaving, so the pair stays balanced even if the
  // handle type is registered in between.
  LockRecord* lock = ListLock();
  EnterList(lock);
  D3D11ConstantBuffer* record = nullptr;
  if (size <= 0 || size % 16 != 0) {
    Log_AddUtf16(L"定数バッファのサイズは１６の倍数である必要があります\n");
  } else if ((record = static_cast<D3D11ConstantBuffer*>(DV_ALLOC(sizeof(D3D11ConstantBuffer) + size))) == nullptr) {
    Log_AddUtf16(L"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
  } else {
    std::memset(record, 0, sizeof(D3D11ConstantBuffer) + size);
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = static_cast<UINT>(size);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    if (D3D11Dev_CreateBuffer_AnyThread(&desc, nullptr, &record->buffer, fromLoaderThread) != S_OK) {
      Log_AddUtf16(L"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
      if (record->buffer != nullptr) D3D11Obj_ReleaseBuffer_AnyThread(record->buffer, fromLoaderThread);
      Mem_Free(record);
      record = nullptr;
    } else {
      record->size = size;
      // The data starts right behind the record, so freeing the record frees both.
      record->data = reinterpret_cast<uint8_t*>(record + 1);
      // New records go in at the head; previous is still null from the memset.
      record->next = g_D3D11ConstantBufferList;
      if (record->next != nullptr) record->next->previous = record;
      g_D3D11ConstantBufferList = record;
      ++g_D3D11ConstantBufferCount;
    }
  }
  LeaveList(lock);
  return record;
}

// Unlinks and frees a buffer along with its device object; null is accepted and does nothing. A
// base buffer's field in the state cache is not cleared here, which is why
// Graphics_D3D11_ConstantBuffer_ReleaseBase nulls it itself.
int Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBuffer* buffer) {
  if (buffer == nullptr) return 0;
  LockRecord* lock = ListLock();
  EnterList(lock);
  D3D11StateCache& cache = g_D3D11StateCache;
  // Clears the buffer from the cached slots of both shader stages, which would otherwise keep a
  // pointer to a released object.
  for (int slot = 0; slot < D3D11ConstantSlots; ++slot) {
    if (cache.vertexConstantBuffers[slot] == buffer->buffer) cache.vertexConstantBuffers[slot] = nullptr;
    if (cache.pixelConstantBuffers[slot] == buffer->buffer) cache.pixelConstantBuffers[slot] = nullptr;
  }
  if (buffer->buffer != nullptr) D3D11Obj_ReleaseBuffer(buffer->buffer);
  if (buffer->previous != nullptr) buffer->previous->next = buffer->next;
  if (buffer->next != nullptr) buffer->next->previous = buffer->previous;
  if (g_D3D11ConstantBufferList == buffer) g_D3D11ConstantBufferList = buffer->next;
  --g_D3D11ConstantBufferCount;
  Mem_Free(buffer);
  LeaveList(lock);
  return 0;
}

// Collects the device buffers into a local array and binds them through the state cache. The range
// check also keeps count within that array; the first count entries of buffers must not be null.
int Graphics_D3D11_ConstantBuffer_BindToPS(int start, int count, D3D11ConstantBuffer* const* buffers) {
  if (start < 0 || count < 0 || start + count > D3D11ConstantSlots) return -1;
  ID3D11Buffer* objects[D3D11ConstantSlots];
  for (int index = 0; index < count; ++index) objects[index] = buffers[index]->buffer;
  return Graphics_D3D11_StateCache_SetPSConstantBuffers(start, count, objects);
}

// Sends the whole system copy if the buffer is marked dirty and does nothing otherwise, so an
// unmarked change stays in system memory.
int Graphics_D3D11_ConstantBuffer_Upload(D3D11ConstantBuffer* buffer) {
  if (!buffer->dirty) return 0;
  // A null box means the entire buffer, and the pitches have no meaning for buffers.
  D3D11Ctx_UpdateSubresource(buffer->buffer, 0, nullptr, buffer->data, 0, 0);
  buffer->dirty = 0;
  return 0;
}

// Sets the buffer's own flag, which the upload tests, and two flags of the state cache as a whole.
void Graphics_D3D11_ConstantBuffer_MarkDirty(D3D11ConstantBuffer* buffer) {
  buffer->dirty = 1;
  g_D3D11StateCache.constantsDirty = 1;
  g_D3D11StateCache.pendingCommit = 1;
}

namespace {
// The base buffers' system copies as they were when the device went: many registers are written
// only when their value changes, so a rebuilt device starts from them rather than from zeros.
constexpr size_t kBaseBufferCount = sizeof(kBaseBuffers) / sizeof(kBaseBuffers[0]);
// Finds the row size of the kept copies at compile time, 2592 bytes for the present table, so a
// larger buffer added there needs no change here.
constexpr int LargestBaseBuffer() {
  int largest = 0;
  for (const BaseBuffer& base : kBaseBuffers) largest = base.size > largest ? base.size : largest;
  return largest;
}
constexpr int kLargestBaseBuffer = LargestBaseBuffer();
struct KeptBaseContents {
  // The bytes are meaningful only while this is true.
  bool kept;
  uint8_t bytes[kBaseBufferCount][kLargestBaseBuffer];
};
KeptBaseContents keptBase = {};
}  // namespace

// Makes the seven buffers in table order and stores each in its state cache field. The fields are
// overwritten, so an earlier set must be released first. If one creation fails, those already made
// are released and -1 is returned.
int Graphics_D3D11_ConstantBuffer_CreateBase() {
  Log_AddUtf16(L"各種シェーダー用定数バッファの作成.... ");
  for (size_t index = 0; index < kBaseBufferCount; ++index) {
    const BaseBuffer& base = kBaseBuffers[index];
    D3D11ConstantBuffer* buffer = Graphics_D3D11_ConstantBuffer_Create(base.size, 0);
    if (buffer == nullptr) {
      Log_AddUtf16(L"失敗\n");
      Graphics_D3D11_ConstantBuffer_ReleaseBase();
      return -1;
    }
    // The device buffer was created without contents, so the restored copy has to be marked dirty
    // to be uploaded.
    if (keptBase.kept) {
      std::memcpy(buffer->data, keptBase.bytes[index], static_cast<size_t>(base.size));
      Graphics_D3D11_ConstantBuffer_MarkDirty(buffer);
    }
    g_D3D11StateCache.*base.field = buffer;
  }
  Log_AddUtf16(L"成功\n");
  return 0;
}

int Graphics_D3D11_ConstantBuffer_ReleaseBase() {
  // A partly made set (a failed creation) keeps nothing.
  bool complete = true;
  // With any field empty the copy is skipped, so a second release in a row leaves the contents
  // kept by the first one intact.
  for (const BaseBuffer& base : kBaseBuffers) complete = complete && g_D3D11StateCache.*base.field != nullptr;
  if (complete) {
    // Copying has to come before the deletions below, which free the data together with the
    // records.
    for (size_t index = 0; index < kBaseBufferCount; ++index) {
      const BaseBuffer& base = kBaseBuffers[index];
      std::memcpy(keptBase.bytes[index], (g_D3D11StateCache.*base.field)->data, static_cast<size_t>(base.size));
    }
    keptBase.kept = true;
  }
  for (const BaseBuffer& base : kBaseBuffers) {
    // A reference to the cache's field, so setting it to null below empties the cache itself.
    D3D11ConstantBuffer*& buffer = g_D3D11StateCache.*base.field;
    if (buffer != nullptr) {
      Graphics_D3D11_ConstantBuffer_Delete(buffer);
      buffer = nullptr;
    }
  }
  return 0;
}

// The bytes stay but are no longer read.
void Graphics_D3D11_ConstantBuffer_ForgetKeptBase() { keptBase.kept = false; }

// Returns the live table, so the colour formats may be the B8G8R8A8 ones once the built-in layouts
// have been made; null for a kind outside 0 to 6.
const D3D11_INPUT_ELEMENT_DESC* Graphics_D3D11_VertexKindElements(int kind) {
  return kind >= 0 && kind < 7 ? kindElements[kind] : nullptr;
}

// Gives 0 for a kind out of range.
int Graphics_D3D11_VertexKindSize(int kind) { return kind >= 0 && kind < 7 ? kKindSizes[kind] : 0; }

// Releases the old layouts, then makes those of the seven vertex kinds and the two transfer
// layouts. The first failure returns -1 and leaves the layouts made so far in place; the next call
// or release clears them.
int Graphics_D3D11_InputLayout_CreateBuiltIn() {
  Graphics_D3D11_InputLayout_ReleaseBuiltIn();
  Log_AddUtf16(L"各種 ID3D11InputLayout の作成.... ");
  const D3D11ShaderCode* codes = g_D3D11BaseShaders.codes;
  for (int kind = 0; kind < 7; ++kind) {
    UINT count = 0;
    for (D3D11_INPUT_ELEMENT_DESC& element : kindElements[kind]) {
      // Each row has room for ten elements and the longest uses nine, so a zeroed element with a
      // null name ends every row.
      if (element.SemanticName == nullptr) break;
      // Changes the shared table itself, so a creation after the conversion finds no R8G8B8A8
      // element left to turn.
      if (g_GraphicsSystem.vertexColourBgra && element.Format == DXGI_FORMAT_R8G8B8A8_UNORM) {
        element.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
      }
      ++count;
    }
    // The shader codes are indexed by kind from D3D11BaseEntry_Vertex on, so their order and that
    // of the kinds must agree.
    if (!MakeLayout(kindElements[kind], count, codes[D3D11BaseEntry_Vertex + kind], &g_D3D11InputLayouts.kinds[kind],
                    L"標準描画用の ID3D11InputLayout の作成に失敗\n")) {
      return -1;
    }
  }
  if (!MakeLayout(kSimpleTransfer, 3, codes[D3D11BaseEntry_SimpleTransferVertex], &g_D3D11InputLayouts.simpleTransfer,
                  L"単純転送用の ID3D11InputLayout の作成に失敗\n")) {
    return -1;
  }
  simpleTransfer8[0] = kSimpleTransfer[0];
  // Offsets run from 8 for index 0 to 64 for index 7, which makes a vertex of 72 bytes.
  for (UINT index = 0; index < 8; ++index) {
    simpleTransfer8[1 + index] = {"TEXCOORD", index, DXGI_FORMAT_R32G32_FLOAT, 0, 8 + 8 * index,
                                  D3D11_INPUT_PER_VERTEX_DATA, 0};
  }
  if (!MakeLayout(simpleTransfer8, 9, codes[D3D11BaseEntry_SimpleTransferVertex8],
                  &g_D3D11InputLayouts.simpleTransfer8,
                  L"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n")) {
    return -1;
  }
  Log_AddUtf16(L"成功\n");
  return 0;
}

int Graphics_D3D11_InputLayout_ReleaseBuiltIn() {
  if (g_GraphicsApi.device == nullptr) return -1;
  // Addresses rather than values, so that the loop can null the globals.
  ID3D11InputLayout** layouts[9] = {};
  for (int kind = 0; kind < 7; ++kind) layouts[kind] = &g_D3D11InputLayouts.kinds[kind];
  layouts[7] = &g_D3D11InputLayouts.simpleTransfer;
  layouts[8] = &g_D3D11InputLayouts.simpleTransfer8;
  for (ID3D11InputLayout** layout : layouts) {
    if (*layout == nullptr) continue;
    // Forgets the layout in the state cache as well, which would otherwise keep pointing at a
    // released object.
    if (g_D3D11StateCache.inputLayout == *layout) g_D3D11StateCache.inputLayout = nullptr;
    D3D11Obj_ReleaseInputLayout(*layout);
    *layout = nullptr;
  }
  return 0;
}

// A null entry is a layout not made yet.
ID3D11InputLayout* g_D3D11ModelLayouts[2][3] = {};

// Writes six common elements taking 64 bytes, then 24 bytes of tangent and binormal for bump, then
// 20 bytes for each set of four bones. Bump with eight bones fills all 12 places and gives a
// vertex of 88 + 40 = 128 bytes; eight bones alone give 64 + 40 = 104.
int Graphics_D3D11_ModelLayoutElements(int bump, int skinning, D3D11_INPUT_ELEMENT_DESC* elements) {
  const auto element = [](const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
    return D3D11_INPUT_ELEMENT_DESC{name, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
  };
  // The colours keep R8G8B8A8 whatever order the 2-D kinds take.
  int count = 0;
  elements[count++] = element("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0);
  elements[count++] = element("NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12);
  elements[count++] = element("COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 24);
  elements[count++] = element("COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 28);
  elements[count++] = element("TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 32);
  elements[count++] = element("TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 48);
  UINT offset = 64;
  if (bump) {
    elements[count++] = element("TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 64);
    elements[count++] = element("BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 76);
    offset = 88;
  }
  if (skinning == 1 || skinning == 2) {
    elements[count++] = element("BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, offset);
    elements[count++] = element("BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, offset + 4);
  }
  // The second set follows the first: with bump, offset is 88, so these indices go to 108 and the
  // weights to 112.
  if (skinning == 2) {
    elements[count++] = element("BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, offset + 20);
    elements[count++] = element("BLENDWEIGHT", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, offset + 24);
  }
  return count;
}

// Makes one layout unless it exists, loading the model shader codes if the matching vertex shader
// has not been made. A failure leaves the entry null, so a later call tries again.
int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning) {
  if (g_GraphicsApi.device == nullptr || bump < 0 || bump > 1 || skinning < 0 || skinning > 2) return -1;
  ID3D11InputLayout*& layout = g_D3D11ModelLayouts[bump][skinning];
  if (layout != nullptr) return 0;
  D3D11_INPUT_ELEMENT_DESC elements[D3D11ModelLayoutMaxElements];
  const int count = Graphics_D3D11_ModelLayoutElements(bump, skinning, elements);
  // The signature is that of the group's first vertex shader of (skinning, bump).
  const int entry = (skinning * 2 + bump) * 80;
  // Kept as a reference, so that the size test and the layout creation read the entry as it stands
  // after the load below.
  const D3D11ShaderCode& code = Graphics_D3D11_ModelCodes()[D3D11ModelVertexGroupFirst + entry];
  ID3D11VertexShader*& shader = g_D3D11BaseShaders.modelVertex[entry];
  // The order matters: the load runs before the size is tested, and a size of 0 stops the shader
  // creation. The shader stays in g_D3D11BaseShaders.modelVertex after this call.
  if (shader == nullptr && (Graphics_D3D11_ShaderArchive_LoadModel() == 0 || code.size == 0 ||
                            Graphics_D3D11_CreateVertexShaders(&code, &shader, 1) != 0)) {
    shader = nullptr;
    Log_AddUtf16(L"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
    return -1;
  }
  if (D3D11Dev_CreateInputLayout(elements, static_cast<UINT>(count), code.code, static_cast<SIZE_T>(code.size),
                                 &layout) != S_OK) {
    layout = nullptr;
    return -1;
  }
  return 0;
}

// Nulls the entries as it releases them, so that Graphics_D3D11_InputLayout_Model_Create makes
// them anew on demand. Without a device nothing is touched and -1 is returned.
int Graphics_D3D11_InputLayout_ReleaseModel() {
  if (g_GraphicsApi.device == nullptr) return -1;
  for (auto& row : g_D3D11ModelLayouts) {
    for (ID3D11InputLayout*& layout : row) {
      if (layout != nullptr) D3D11Obj_ReleaseInputLayout(layout);
      layout = nullptr;
    }
  }
  return 0;
}

}  // namespace DiVod
