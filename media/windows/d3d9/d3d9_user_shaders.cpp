/*
 * Turns compiled shader code into Direct3D 9 objects and ties them to Shader handles. Creation
 * copies the code into the handle's record, then stores the object, the first constant entry and
 * the entry count in the handle's back-end words, where the bind functions find the object again.
 * The constant entries point into the kept copy, not into the caller's buffer. Release drops the
 * object but leaves kind, code and size in place, and the recreate step needs exactly these three
 * to build the object for a new device.
 */
#include "media/windows/d3d9/d3d9_user_shaders.h"

#include <cstdint>
#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

namespace {

// The handle's back-end words: the object, the first constant entry and the entry count.
constexpr int kObjectWord = 0, kConstantsWord = 1, kCountWord = 2;

// A shader table's header after its four-character code: size, creator, version, constant
// count, offset of the first constant entry, flags, target.
constexpr int kTableStart = 12;
// Offsets from the start of the code, not of the table. The entries-offset field itself counts
// from the table, so a first entry at byte 40 is stored there as 40 - 12 = 28.
constexpr int kCountAt = 24, kEntriesOffsetAt = 28, kFirstEntryAt = 40;
// Found in the low 16 bits of a comment token; bits 16 to 30 hold the comment's length in
// four-byte tokens.
constexpr uint32_t kCommentToken = 0xFFFE;
constexpr uint32_t kTableCode = 0x42415443;  // "CTAB"
// The allocator's source tag of the kept code copies, the name the memory dump lists them under.
constexpr char kCodeCopyTag[] = "DiReroderuR3A9";

// Copies the bytes, so the code needs no alignment. The caller has to make sure that at + 4 lies
// inside the code.
uint32_t TokenAt(const uint8_t* code, int at) {
  uint32_t token = 0;
  std::memcpy(&token, code + at, sizeof(token));
  return token;
}

// The record's code and codeSize must be set before this runs, since the table is read from them.
void StoreObjects(ShaderHandleData* shader, IUnknown* object) {
  const D3D9ShaderConstantInfo* constants = nullptr;
  const int count = Graphics_D3D9_ReadShaderConstantTable(shader->code, shader->codeSize, &constants);
  void** words = shader->backEnd->objects;
  words[kObjectWord] = object;
  words[kConstantsWord] = const_cast<D3D9ShaderConstantInfo*>(constants);
  // The count travels as the pointer's value; nothing may dereference this word.
  words[kCountWord] = reinterpret_cast<void*>(static_cast<intptr_t>(count));
}

// Any kind but 1 is made as a vertex shader, so callers reject other kinds first. On failure the
// object is null.
HRESULT MakeShaderObject(int kind, const void* code, IUnknown** object, int loaderThread) {
  const DWORD* tokens = static_cast<const DWORD*>(code);
  if (kind == 1) {
    IDirect3DPixelShader9* shader = nullptr;
    const HRESULT result = D3D9Dev_CreatePixelShader_AnyThread(tokens, &shader, loaderThread);
    *object = result == D3D_OK ? shader : nullptr;
    return result;
  }
  IDirect3DVertexShader9* shader = nullptr;
  const HRESULT result = D3D9Dev_CreateVertexShader_AnyThread(tokens, &shader, loaderThread);
  *object = result == D3D_OK ? shader : nullptr;
  return result;
}

// The record of a Shader handle of the kind, its pending load completed; null otherwise.
ShaderHandleData* ShaderOfKind(int handle, int kind) {
  ShaderHandleData* shader = ShaderHandle_GetRecord(handle, 0);
  // The kind test is what makes the bind functions' casts from IUnknown to the shader interface
  // valid.
  return shader != nullptr && shader->kind == kind ? shader : nullptr;
}

}  // namespace

D3D9UserShaderObjects Graphics_D3D9_UserShaderObjectsOf(const ShaderHandleData* shader) {
  void* const* words = shader->backEnd->objects;
  return {static_cast<IUnknown*>(words[kObjectWord]),
          static_cast<int>(reinterpret_cast<intptr_t>(words[kCountWord])),
          static_cast<const D3D9ShaderConstantInfo*>(words[kConstantsWord])};
}

int Graphics_D3D9_ReadShaderConstantTable(const void* code, int size, const D3D9ShaderConstantInfo** constants) {
  *constants = nullptr;
  // The table must lie whole inside the first comment, and the comment inside the code: other
  // comments and cut code give no table rather than entries read from past the end.
  if (code == nullptr || size < 8) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(code);
  const uint32_t comment = TokenAt(bytes, 4);
  if ((comment & 0xFFFF) != kCommentToken) return 0;
  // Held in 64 bits, so adding the 8 leading bytes cannot overflow.
  const int64_t commentBytes = static_cast<int64_t>((comment >> 16) & 0x7FFF) * 4;
  // The 32 bytes from the table code to the first entry must be there, which keeps the header
  // reads below within the comment.
  if (8 + commentBytes > size || commentBytes < kFirstEntryAt - 8) return 0;
  if (TokenAt(bytes, 8) != kTableCode || TokenAt(bytes, kEntriesOffsetAt) != kFirstEntryAt - kTableStart) return 0;
  const uint32_t count = TokenAt(bytes, kCountAt);
  // Whole entries that fit behind the header: a comment of 72 bytes leaves 8 + 72 - 40 = 40 bytes,
  // room for two entries of 20. A larger count gives no table at all, not a shortened one.
  const int64_t room = (8 + commentBytes - kFirstEntryAt) / static_cast<int64_t>(sizeof(D3D9ShaderConstantInfo));
  if (count == 0 || count > room) return 0;
  *constants = reinterpret_cast<const D3D9ShaderConstantInfo*>(bytes + kFirstEntryAt);
  return static_cast<int>(count);
}

int Graphics_Hardware_D3D9_CreateUserShader_PF(int handle, int kind, const void* code, int size, int freeCode,
                                               int loaderThread) {
  ShaderHandleData* shader = ShaderHandle_GetRecord(handle, loaderThread);
  if (shader == nullptr) return -1;
  IUnknown* object = nullptr;
  void* copy = nullptr;
  const wchar_t* failure = nullptr;
  // The order matters: the kind is checked before MakeShaderObject relies on it, and the copy is
  // allocated last, so a failed allocation is the one case that leaves an object to release.
  if (kind != 0 && kind != 1) {
    failure = L"対応していないタイプのシェーダーを作成しようとしました\n";
  } else if (code == nullptr || size <= 0 || MakeShaderObject(kind, code, &object, loaderThread) != D3D_OK) {
    failure = kind == 1 ? L"ピクセルシェーダーの作成に失敗しました\n" : L"頂点シェーダーの作成に失敗しました\n";
  } else if ((copy = Mem_AllocZero(static_cast<size_t>(size), kCodeCopyTag, __LINE__)) == nullptr) {
    failure = L"メモリの確保に失敗しました";
  }
  if (failure != nullptr) {
    Log_AddUtf16(failure);
    if (object != nullptr) D3D9Obj_Release_AnyThread(object, loaderThread);
    if (freeCode) Mem_Free(const_cast<void*>(code));
    return -1;
  }
  // The copy must be filled and recorded before StoreObjects, which parses it and keeps a pointer
  // into it.
  std::memcpy(copy, code, static_cast<size_t>(size));
  shader->kind = kind;
  shader->code = copy;
  shader->codeSize = size;
  StoreObjects(shader, object);
  if (freeCode) Mem_Free(const_cast<void*>(code));
  return 0;
}

int Graphics_Hardware_D3D9_ReleaseUserShader_PF(ShaderHandleData* shader) {
  void*& object = shader->backEnd->objects[kObjectWord];
  if (object != nullptr) {
    IUnknown* released = static_cast<IUnknown*>(object);
    // The cache must not keep an object that is gone.
    D3D9StateCache& cache = g_D3D9StateCache;
    // The object is cleared from the cache before its last use here, while the pointer can still
    // be compared with a live object.
    if (cache.vertexShader == static_cast<void*>(released)) Graphics_D3D9_StateCache_ClearVertexShader(0);
    if (cache.pixelShader == static_cast<void*>(released)) Graphics_D3D9_StateCache_ClearPixelShader(0);
    g_D3D9Calls.Release(released);
  }
  // Null tells Graphics_D3D9_RecreateUserShader that the object has to be made again, and makes a
  // second release do nothing.
  object = nullptr;
  return 0;
}

int Graphics_D3D9_RecreateUserShader(ShaderHandleData* shader) {
  // A handle without kept code, or with its object still in place, counts as done.
  if (shader->code == nullptr || shader->backEnd->objects[kObjectWord] != nullptr) return 0;
  if (shader->kind != 0 && shader->kind != 1) return -1;
  IUnknown* object = nullptr;
  if (MakeShaderObject(shader->kind, shader->code, &object, 0) != D3D_OK) return -1;
  // The table is read again from the same copy, so the constants pointer and the count come out as
  // before.
  StoreObjects(shader, object);
  return 0;
}

// A handle of the right kind whose object has been released passes null on to the setter.
int Graphics_D3D9_StateCache_SetVertexShaderHandle(int handle) {
  const ShaderHandleData* shader = ShaderOfKind(handle, 0);
  if (shader == nullptr) return -1;
  auto* object = static_cast<IDirect3DVertexShader9*>(Graphics_D3D9_UserShaderObjectsOf(shader).shader);
  return Graphics_D3D9_StateCache_SetVertexShader(object, 0);
}

int Graphics_D3D9_StateCache_SetPixelShaderHandle(int handle) {
  const ShaderHandleData* shader = ShaderOfKind(handle, 1);
  if (shader == nullptr) return -1;
  auto* object = static_cast<IDirect3DPixelShader9*>(Graphics_D3D9_UserShaderObjectsOf(shader).shader);
  return Graphics_D3D9_StateCache_SetPixelShader(object, 0);
}

}  // namespace DiVod
