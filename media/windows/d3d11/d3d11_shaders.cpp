/*
 * Turns embedded, compressed shader packs into Direct3D 11 shader objects and serves the shaders
 * that callers supply under handles. A pack goes from Base64 text to LZ bytes to an expanded
 * image, and a walk over that image fills a table of code pointers and sizes from which objects
 * are created. Those pointers lead into the image, so a table is usable just as long as its pack's
 * image stays allocated. The base packs load together before the base objects are made, while the
 * 3-D and model packs load later under a lock. User shaders keep a copy of their code in the
 * handle's record, so their objects can be rebuilt after a release.
 */
#include "media/windows/d3d11/d3d11_shaders.h"

#include <cstring>

#include "media/base/dxa_archive.h"
#include "media/base/dxa_format.h"
#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/thread.h"
#include "media/base/async_load.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_shader_pack_data.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace DiVod {

// Zero-initialised, so the slots start null and ReleaseShaders can run over them before anything
// was created.
D3D11BaseShaderSet g_D3D11BaseShaders = {};
D3D11LightComboTables g_D3D11LightCombos = {};
int g_D3D11RgbaMixCodesPresent = 0;

namespace {

// One embedded pack: its text, decoded in place on first need, and its expanded image.
struct EmbeddedShaderPack {
  // Points at one of the writable pack arrays, or at the caller's LZ bytes in
  // D3D11_ExpandCodeTable.
  char* text;
  int decoded;         // the Base64 text was decoded over itself
  int64_t lzSize;      // bytes of the decoded LZ stream
  void* image;         // the expanded block, or null
  // Set by LoadLocked for the Normal3DDraw and model packs. The three packs of the base load are
  // tracked together by baseReady instead.
  int ready;
};

EmbeddedShaderPack basePack = {g_D3D11BaseShaderPackText, 0, 0, nullptr, 0};
EmbeddedShaderPack colourMixPack = {g_D3D11ColourMixShaderPackText, 0, 0, nullptr, 0};
EmbeddedShaderPack filterPack = {g_D3D11FilterShaderArchiveText, 0, 0, nullptr, 0};
EmbeddedShaderPack normal3DPack = {g_D3D11Normal3DShaderPackText, 0, 0, nullptr, 0};
EmbeddedShaderPack modelPack = {g_D3D11ModelShaderPackText, 0, 0, nullptr, 0};

// Set once the base, colour-mix and filter packs are all usable. It also tells that filterArchive
// is open and has to be closed.
int baseReady = 0;
// The entries of these three tables point into the image of their pack and own nothing themselves.
D3D11ShaderCode colourMixCodes[D3D11ColourMixPackEntries];
D3D11ShaderCode normal3DCodes[D3D11Normal3DPackEntries];
D3D11ShaderCode modelCodes[D3D11ModelPackEntries];
// Opened over filterPack.image, so it must be closed before that image is freed.
DxaArchive filterArchive = {};

// The pack's LZ bytes, decoding the Base64 text over itself the first time.
const void* PackBytes(EmbeddedShaderPack& pack) {
  // The text is gone once it has been decoded over itself, so a second pass would read binary data
  // as Base64. The flag therefore outlives FreeImage, and a later expansion repeats just the LZ
  // step.
  if (!pack.decoded) {
    pack.lzSize = Archive_Base64DecodeChecked(pack.text, std::strlen(pack.text), pack.text, std::strlen(pack.text));
    if (pack.lzSize < 0) return nullptr;
    pack.decoded = 1;
  }
  return pack.text;
}

// Expands the pack into a new block: its size, or -1.
int64_t Expand(EmbeddedShaderPack& pack) {
  const void* bytes = PackBytes(pack);
  if (bytes == nullptr) return -1;
  // The first call has no destination and yields the expanded size. The second call fills a block
  // of that size and must report the same number, otherwise the block is dropped.
  const int64_t size = Archive_LzDecodeChecked(bytes, static_cast<uint64_t>(pack.lzSize), nullptr, 0);
  if (size < 0) return -1;
  // An empty result still gets one byte, so a null image means that the allocation failed and not
  // that the pack was empty.
  pack.image = DV_ALLOC(static_cast<size_t>(size > 0 ? size : 1));
  if (pack.image == nullptr) return -1;
  if (Archive_LzDecodeChecked(bytes, static_cast<uint64_t>(pack.lzSize), pack.image, static_cast<uint64_t>(size)) !=
      size) {
    Mem_Free(pack.image);
    pack.image = nullptr;
    return -1;
  }
  return size;
}

// Invalidates the code entries that point into the image. The decoded text stays, and clearing
// ready makes the next LoadLocked expand the pack again.
void FreeImage(EmbeddedShaderPack& pack) {
  if (pack.image != nullptr) {
    Mem_Free(pack.image);
    pack.image = nullptr;
  }
  pack.ready = 0;
}

// Walks the code table of an expanded image; false when a size or a code lies past its end.
bool WalkCodeTable(const uint8_t* image, int64_t size, int count, D3D11ShaderCode* entries) {
  // The image starts with count 16-bit sizes, and the codes follow back to back without padding.
  // With count 3 and sizes 100, 0 and 40, the codes start at offset 6: entry 0 lies at 6, entry 1
  // has no code, entry 2 lies at 106, and the image must hold at least 146 bytes.
  if (size < 2 * static_cast<int64_t>(count)) return false;
  int64_t offset = 2 * static_cast<int64_t>(count);
  for (int index = 0; index < count; ++index) {
    uint16_t codeSize;
    // Copied bytewise, so the read does not depend on the alignment of the image.
    std::memcpy(&codeSize, image + 2 * index, sizeof(codeSize));
    entries[index] = {nullptr, 0};
    // An empty entry keeps its index but takes no room in the code area, so the offset does not
    // move.
    if (codeSize == 0) continue;
    // The sum is 64-bit and is checked before the pointer is formed. After a false return some
    // entries may already be filled, so the caller must not use the table.
    if (offset + codeSize > size) return false;
    entries[index] = {image + offset, codeSize};
    offset += codeSize;
  }
  return true;
}

// On success the pack owns the image that the entries point into. When the walk fails, the image
// is freed here and the pack is left without one.
bool ExpandTable(EmbeddedShaderPack& pack, int count, D3D11ShaderCode* entries) {
  const int64_t size = Expand(pack);
  if (size < 0) return false;
  if (!WalkCodeTable(static_cast<const uint8_t*>(pack.image), size, count, entries)) {
    FreeImage(pack);
    return false;
  }
  return true;
}

// The later packs are expanded under the shader-code lock: loader threads may ask at once.
int LoadLocked(EmbeddedShaderPack& pack, int count, D3D11ShaderCode* entries) {
  HandleTypeEntry& graphs = HandleTypeTable[HandleType_Graph];
  // The lock is borrowed from the graph handle type. While that type is not registered its lock is
  // not used, and the load runs without one.
  LockRecord* lock = graphs.registered ? &graphs.lock : nullptr;
  if (lock != nullptr) DV_LOCK(lock);
  int result = 1;
  // Tested again inside the lock: a thread that waited while another expanded the pack finds it
  // ready and keeps that image. A failure leaves ready at 0, so the next call tries again.
  if (!pack.ready) {
    if (ExpandTable(pack, count, entries)) {
      pack.ready = 1;
    } else {
      result = 0;
    }
  }
  if (lock != nullptr) Lock_Leave(lock);
  return result;
}

// Setting the slot to null after the release makes a repeated call harmless for that slot and lets
// partly filled arrays be passed.
template <typename T>
void ReleaseShaders(T** objects, int count, ULONG (*release)(T*)) {
  for (int index = 0; index < count; ++index) {
    if (objects[index] != nullptr) {
      release(objects[index]);
      objects[index] = nullptr;
    }
  }
}

}  // namespace

int D3D11_ExpandCodeTable(const void* lzBytes, int64_t lzSize, int count, void** block, D3D11ShaderCode* entries) {
  // Marked as already decoded, so PackBytes skips the Base64 step and hands the caller's bytes
  // straight to the LZ decoder. That path does not write to them, which is why the const can be
  // cast away.
  EmbeddedShaderPack pack = {nullptr, 1, lzSize, nullptr, 0};
  pack.text = static_cast<char*>(const_cast<void*>(lzBytes));
  if (!ExpandTable(pack, count, entries)) return -1;
  *block = pack.image;
  // The block now belongs to the caller, who must keep it as long as the entries are in use. On
  // failure *block is left unset.
  return 0;
}

// Numbers the light-type combinations whose types never rise from one light to the next, so the
// order of the lights does not multiply the variants. A caller has to sort its types in descending
// order before indexing: an unsorted index reads 0, the same number as no lights at all.
int Graphics_D3D11_BuildLightComboTables() {
  D3D11LightComboTables& tables = g_D3D11LightCombos;
  std::memset(tables.sixLights, 0, sizeof(tables.sixLights));
  std::memset(tables.threeLights, 0, sizeof(tables.threeLights));
  std::memset(tables.threeMerged, 0, sizeof(tables.threeMerged));
  int number = 0;
  // Each inner loop stops at the value of the loop around it, which gives 84 combinations for six
  // lights of four types, the size of sixLightTypes.
  for (int t0 = 0; t0 < 4; ++t0)
    for (int t1 = 0; t1 <= t0; ++t1)
      for (int t2 = 0; t2 <= t1; ++t2)
        for (int t3 = 0; t3 <= t2; ++t3)
          for (int t4 = 0; t4 <= t3; ++t4)
            for (int t5 = 0; t5 <= t4; ++t5) {
              // The index reads the six types as base-4 digits, first light highest. Types
              // 1,1,0,0,0,0 give 1024 + 256 = 1280 and get number 2, after 0,0,0,0,0,0 and
              // 1,0,0,0,0,0.
              tables.sixLights[((((t0 * 4 + t1) * 4 + t2) * 4 + t3) * 4 + t4) * 4 + t5] = static_cast<int16_t>(number);
              const uint8_t types[6] = {uint8_t(t0), uint8_t(t1), uint8_t(t2), uint8_t(t3), uint8_t(t4), uint8_t(t5)};
              std::memcpy(tables.sixLightTypes[number++], types, 6);
            }
  number = 0;
  for (int t0 = 0; t0 < 4; ++t0)
    for (int t1 = 0; t1 <= t0; ++t1)
      for (int t2 = 0; t2 <= t1; ++t2) {
        // The same scheme with three digits and 20 combinations: types 3,1,0 give index (3 * 4 +
        // 1) * 4 + 0 = 52 and number 11.
        tables.threeLights[(t0 * 4 + t1) * 4 + t2] = static_cast<int16_t>(number);
        const uint8_t types[3] = {uint8_t(t0), uint8_t(t1), uint8_t(t2)};
        std::memcpy(tables.threeLightTypes[number++], types, 3);
      }
  number = 0;
  for (int u0 = 0; u0 < 3; ++u0)
    for (int u1 = 0; u1 <= u0; ++u1)
      for (int u2 = 0; u2 <= u1; ++u2) {
        // Base 3 here, with 10 combinations. The merged values 2,1,0 give index (2 * 3 + 1) * 3 +
        // 0 = 21 and number 5.
        tables.threeMerged[(u0 * 3 + u1) * 3 + u2] = static_cast<int16_t>(number);
        // The index uses the merged value 2 while the type table keeps 3, so 2,1,0 is stored as
        // 3,1,0.
        auto stored = [](int u) { return static_cast<uint8_t>(u == 2 ? 3 : u); };
        const uint8_t types[3] = {stored(u0), stored(u1), stored(u2)};
        std::memcpy(tables.threeMergedTypes[number++], types, 3);
      }
  return 0;
}

// Returns 1 at once when the packs are already loaded. The load is all or nothing: a failing step
// frees the images expanded before it, so a later call starts afresh.
int Graphics_D3D11_ShaderArchive_LoadBase() {
  if (baseReady) return 1;
  Graphics_D3D11_BuildLightComboTables();
  if (!ExpandTable(basePack, D3D11BasePackEntries, g_D3D11BaseShaders.codes)) return 0;
  if (!ExpandTable(colourMixPack, D3D11ColourMixPackEntries, colourMixCodes)) {
    FreeImage(basePack);
    return 0;
  }
  const int64_t archiveSize = Expand(filterPack);
  Archive_ClearRecord(&filterArchive);
  // The size is tested first, so the archive is not opened over an image that failed to expand.
  if (archiveSize < 0 ||
      Archive_OpenFromMemory(&filterArchive, filterPack.image, archiveSize, 0, 1, nullptr, nullptr) < 0) {
    FreeImage(basePack);
    FreeImage(colourMixPack);
    FreeImage(filterPack);
    return 0;
  }
  baseReady = 1;
  g_D3D11RgbaMixCodesPresent = 1;
  // One entry without code is enough to report the whole RGBA-mix table as absent.
  for (const D3D11ShaderCode& entry : colourMixCodes) {
    if (entry.size == 0) g_D3D11RgbaMixCodesPresent = 0;
  }
  return 1;
}

int Graphics_D3D11_ShaderArchive_ReleaseBase() {
  FreeImage(basePack);
  FreeImage(colourMixPack);
  // The archive is closed while its image still exists, and just when the load succeeded, since
  // otherwise it was never left open.
  if (baseReady) Archive_CloseRecord(&filterArchive);
  FreeImage(filterPack);
  baseReady = 0;
  g_D3D11RgbaMixCodesPresent = 0;
  return 1;
}

DxaArchive* Graphics_D3D11_FilterShaderArchive() { return baseReady ? &filterArchive : nullptr; }

// The pointer itself is never null, so it says nothing about whether the codes are loaded.
// g_D3D11RgbaMixCodesPresent answers that.
const D3D11ShaderCode* Graphics_D3D11_RgbaMixCodes() { return colourMixCodes; }

int Graphics_D3D11_ShaderArchive_LoadNormal3D() {
  if (normal3DPack.ready) return 1;
  return LoadLocked(normal3DPack, D3D11Normal3DPackEntries, normal3DCodes);
}

const D3D11ShaderCode* Graphics_D3D11_Normal3DCodes() { return normal3DCodes; }

const D3D11ShaderCode* Graphics_D3D11_ModelCodes() { return modelCodes; }

int Graphics_D3D11_ShaderArchive_LoadModel() { return LoadLocked(modelPack, D3D11ModelPackEntries, modelCodes); }

// Both packs lose their ready mark with their image, so the next load call expands them anew from
// the text that is already decoded.
int Graphics_D3D11_ShaderArchive_ReleaseLater() {
  FreeImage(normal3DPack);
  FreeImage(modelPack);
  return 0;
}

// Returns 0, or -1 minus the index that failed: a failure at index 3 gives -4. Objects made before
// the failure stay in the array for the caller to release.
int Graphics_D3D11_CreateVertexShaders(const D3D11ShaderCode* codes, ID3D11VertexShader** objects, int count) {
  for (int index = 0; index < count; ++index) {
    if (D3D11Dev_CreateVertexShader(codes[index].code, static_cast<SIZE_T>(codes[index].size), nullptr,
                                    &objects[index]) != S_OK) {
      return -1 - index;
    }
  }
  return 0;
}

int Graphics_D3D11_CreatePixelShaders(const D3D11ShaderCode* codes, ID3D11PixelShader** objects, int count) {
  for (int index = 0; index < count; ++index) {
    if (D3D11Dev_CreatePixelShader(codes[index].code, static_cast<SIZE_T>(codes[index].size), nullptr,
                                   &objects[index]) != S_OK) {
      return -1 - index;
    }
  }
  return 0;
}

namespace {

// One group of the base set: made from its code entries, its message with the failing index.
template <typename T>
bool MakeGroup(int (*create)(const D3D11ShaderCode*, T**, int), int firstEntry, T** objects, int count,
               const wchar_t* message) {
  // The logged number counts within the group, not within the pack. If the textured group, which
  // starts at entry 21, fails at entry 23, create returns -3 and the message shows No.2.
  const int result = create(&g_D3D11BaseShaders.codes[firstEntry], objects, count);
  if (result == 0) return true;
  Log_AddFormatWide(message, -1 - result);
  return false;
}

}  // namespace

int Graphics_D3D11_CreateBaseShaders() {
  // Releases the previous set first, because the creation below writes over the slots without
  // looking at what they hold.
  Graphics_D3D11_ReleaseBaseShaders();
  Log_AddUtf16(L"シェーダーコード関係の初期化.... ");
  GraphicsSystemState& gs = g_GraphicsSystem;
  // Assumed supported until a step fails; both failure paths put it back to 0.
  gs.shaderSupport = 1;
  if (!Graphics_D3D11_ShaderArchive_LoadBase()) {
    Log_AddUtf16(L"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    gs.shaderSupport = 0;
    return -1;
  }
  D3D11BaseShaderSet& set = g_D3D11BaseShaders;
  const wchar_t* const maskMessage = L"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
  const wchar_t* const reversedMessage = L"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
  // The chain stops at the first group that fails. Groups already made stay in the set until
  // Graphics_D3D11_ReleaseBaseShaders runs, which the next call of this function does first. The
  // two-dimensional textured array is passed as one flat run of 4 * 7 * 8 = 224 objects, entries
  // 21 to 244 of the pack, so textured[1][0] comes from entry 77.
  const bool made =
      MakeGroup(Graphics_D3D11_CreateVertexShaders, D3D11BaseEntry_Vertex, set.baseVertex, D3D11VertexKindCount,
                L"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n") &&
      MakeGroup(Graphics_D3D11_CreatePixelShaders, D3D11BaseEntry_Untextured, set.untextured,
                D3D11PixelShaderClasses * 2,
                L"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n") &&
      MakeGroup(Graphics_D3D11_CreatePixelShaders, D3D11BaseEntry_Textured, &set.textured[0][0],
                4 * D3D11PixelShaderClasses * 8,
                L"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n") &&
      MakeGroup(Graphics_D3D11_CreatePixelShaders, D3D11BaseEntry_Mask, &set.mask, 1, maskMessage) &&
      MakeGroup(Graphics_D3D11_CreatePixelShaders, D3D11BaseEntry_ReversedMask, &set.reversedMask, 1,
                reversedMessage) &&
      MakeGroup(Graphics_D3D11_CreatePixelShaders, D3D11BaseEntry_MaskFromGraph, set.maskFromGraph, 4, maskMessage) &&
      MakeGroup(Graphics_D3D11_CreatePixelShaders, D3D11BaseEntry_ReversedMaskFromGraph, set.reversedMaskFromGraph, 4,
                reversedMessage) &&
      MakeGroup(Graphics_D3D11_CreateVertexShaders, D3D11BaseEntry_SimpleTransferVertex, &set.simpleTransferVertex, 1,
                L"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n") &&
      MakeGroup(Graphics_D3D11_CreateVertexShaders, D3D11BaseEntry_SimpleTransferVertex8, &set.simpleTransferVertex8,
                1, L"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n") &&
      MakeGroup(Graphics_D3D11_CreatePixelShaders, D3D11BaseEntry_SimpleTransferPixel, &set.simpleTransferPixel, 1,
                L"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n");
  if (!made) {
    gs.shaderSupport = 0;
    return -1;
  }
  Log_AddUtf16(L"成功\n");
  return 0;
}

// Also releases the Normal3DDraw and model shaders that were made on first use, not just the base
// set. Without a device it returns -1 and leaves the slots as they are.
int Graphics_D3D11_ReleaseBaseShaders() {
  if (g_GraphicsApi.device == nullptr) return -1;
  D3D11StateCache& cache = g_D3D11StateCache;
  Graphics_D3D11_StateCache_ClearVertexShader(0);
  // The shaders are unbound before their release, and the cached pointer is cleared with them so
  // that it does not go on naming a released object. ForceReapply sends the unbinding even when
  // the cache already holds null.
  if (cache.pixelShader != nullptr || cache.ForceReapply) {
    D3D11Ctx_PSSetShader(nullptr, nullptr, 0);
    cache.pixelShader = nullptr;
    cache.pixelShaderIsLibrarys = 0;
    cache.StatesChanged = 1;
  }
  D3D11BaseShaderSet& set = g_D3D11BaseShaders;
  ReleaseShaders(set.baseVertex, D3D11VertexKindCount, D3D11Obj_ReleaseVertexShader);
  ReleaseShaders(set.untextured, D3D11PixelShaderClasses * 2, D3D11Obj_ReleasePixelShader);
  ReleaseShaders(&set.textured[0][0], 4 * D3D11PixelShaderClasses * 8, D3D11Obj_ReleasePixelShader);
  ReleaseShaders(&set.mask, 1, D3D11Obj_ReleasePixelShader);
  ReleaseShaders(&set.reversedMask, 1, D3D11Obj_ReleasePixelShader);
  ReleaseShaders(set.maskFromGraph, 4, D3D11Obj_ReleasePixelShader);
  ReleaseShaders(set.reversedMaskFromGraph, 4, D3D11Obj_ReleasePixelShader);
  ReleaseShaders(&set.simpleTransferVertex, 1, D3D11Obj_ReleaseVertexShader);
  ReleaseShaders(&set.simpleTransferVertex8, 1, D3D11Obj_ReleaseVertexShader);
  ReleaseShaders(&set.simpleTransferPixel, 1, D3D11Obj_ReleasePixelShader);
  ReleaseShaders(set.normal3DVertex, D3D11Normal3DPackEntries, D3D11Obj_ReleaseVertexShader);
  ReleaseShaders(set.normal3DPixel, D3D11Normal3DPackEntries, D3D11Obj_ReleasePixelShader);
  ReleaseShaders(set.modelVertex, D3D11ModelVertexGroupEntries, D3D11Obj_ReleaseVertexShader);
  ReleaseShaders(set.modelOtherVertex, D3D11ModelPackEntries, D3D11Obj_ReleaseVertexShader);
  ReleaseShaders(set.modelPixel, D3D11ModelPackEntries, D3D11Obj_ReleasePixelShader);
  return 0;
}

// A disabled test gives 0 whatever the comparison is; an enabled one gives 1 unless the comparison
// is 5.
int Graphics_D3D11_IsCustomAlphaTest(int alphaTestEnabled, int comparison) {
  return alphaTestEnabled && comparison != 5 ? 1 : 0;
}

ShaderHandleData* Graphics_D3D11_LookupShaderHandle(int handle, int fromLoaderThread) {
  const HandleTypeEntry& entry = HandleTypeTable[HandleType_Shader];
  auto lookup = [&] {
    // The registration, sign, type bits and slot range are checked before the table is read, so a
    // handle of another type or with a slot out of range gives null.
    if (!entry.registered || handle < 0 || (handle & HandleTypeMask) != entry.typeBits ||
        (handle & HandleSlotMask) >= entry.maximum) {
      return static_cast<ShaderHandleData*>(nullptr);
    }
    return reinterpret_cast<ShaderHandleData*>(Handle_LookupNoLock(handle));
  };
  ShaderHandleData* record = lookup();
  // A loader thread receives the record even while loads are pending, which lets
  // Graphics_Hardware_D3D11_CreateUserShader_PF fill it in as part of such a load. Other callers
  // go on to complete the load first.
  if (record == nullptr || fromLoaderThread || record->header.pendingLoads == 0) return record;
  if (record->header.loadIndex >= 0 && ASyncLoad_CompleteNow(record->header.loadIndex) < 0) return nullptr;
  // Looked up afresh, so the result reflects the state of the handle after the load and not the
  // record found before it.
  return lookup();
}

namespace {

// Kinds are 0 vertex, 1 pixel and 2 geometry, as in MakeShaderObject. A null object or another
// kind is ignored, so failure paths can call this without testing first.
void ReleaseShaderObject(int kind, void* object, int loaderThread) {
  if (object == nullptr) return;
  switch (kind) {
    case 0:
      D3D11Obj_ReleaseVertexShader_AnyThread(static_cast<ID3D11VertexShader*>(object), loaderThread);
      break;
    case 1:
      D3D11Obj_ReleasePixelShader_AnyThread(static_cast<ID3D11PixelShader*>(object), loaderThread);
      break;
    case 2:
      D3D11Obj_ReleaseGeometryShader(static_cast<ID3D11GeometryShader*>(object));
      break;
    default:
      break;
  }
}

// The API object of a kind from code: S_OK with the object, or the failure.
HRESULT MakeShaderObject(int kind, const void* code, int size, void** object, int loaderThread) {
  switch (kind) {
    case 0:
      return D3D11Dev_CreateVertexShader_AnyThread(code, size, nullptr, reinterpret_cast<ID3D11VertexShader**>(object),
                                                   loaderThread);
    case 1:
      return D3D11Dev_CreatePixelShader_AnyThread(code, size, nullptr, reinterpret_cast<ID3D11PixelShader**>(object),
                                                  loaderThread);
    case 2:
      return D3D11Dev_CreateGeometryShader_AnyThread(code, size, nullptr,
                                                     reinterpret_cast<ID3D11GeometryShader**>(object), loaderThread);
    default:
      return E_INVALIDARG;
  }
}

}  // namespace

int Graphics_Hardware_D3D11_CreateUserShader_PF(int handle, int kind, const void* code, int size, int freeCode,
                                               int loaderThread) {
  ShaderHandleData* shader = Graphics_D3D11_LookupShaderHandle(handle, loaderThread);
  if (shader == nullptr) return -1;
  static const wchar_t* const messages[3] = {L"頂点シェーダーの作成に失敗しました\n", L"ピクセルシェーダーの作成に失敗しました\n",
                                             L"ジオメトリシェーダーの作成に失敗しました\n"};
  void* object = nullptr;
  void* copy = nullptr;
  const wchar_t* failure = nullptr;
  // Checked before the kind is used as an index into the three messages.
  if (kind < 0 || kind > 2) {
    // No object kind to make: nothing is kept.
    if (freeCode) Mem_Free(const_cast<void*>(code));
    return -1;
  }
  if (MakeShaderObject(kind, code, size, &object, loaderThread) != S_OK) {
    // The failure branches meet below, where an object that was made before the copy's allocation
    // failed is released again.
    failure = messages[kind];
    object = nullptr;
  } else if ((copy = DV_ALLOC(static_cast<size_t>(size > 0 ? size : 1))) == nullptr) {
    failure = L"メモリの確保に失敗しました";
  }
  if (failure != nullptr) {
    Log_AddUtf16(failure);
    ReleaseShaderObject(kind, object, loaderThread);
    if (freeCode) Mem_Free(const_cast<void*>(code));
    return -1;
  }
  std::memcpy(copy, code, static_cast<size_t>(size));
  // The record is written after both the object and the copy exist, so a failed call leaves it
  // unchanged.
  shader->kind = kind;
  shader->code = copy;
  shader->codeSize = size;
  shader->backEnd->objects[0] = object;
  // Freed last, since the copy above reads from this block.
  if (freeCode) Mem_Free(const_cast<void*>(code));
  return 0;
}

// Drops the API object but keeps the code and its size in the record. The null slot is what lets
// Graphics_D3D11_RecreateUserShader build the object again.
int Graphics_Hardware_D3D11_ReleaseUserShader_PF(ShaderHandleData* shader) {
  ReleaseShaderObject(shader->kind, shader->backEnd->objects[0], 0);
  shader->backEnd->objects[0] = nullptr;
  return 0;
}

int Graphics_D3D11_RecreateUserShader(ShaderHandleData* shader) {
  // Nothing to do without kept code, or when the object still exists; replacing it would leak the
  // old one.
  if (shader->code == nullptr || shader->backEnd->objects[0] != nullptr) return 0;
  void* object = nullptr;
  // A failed creation leaves the slot null and the function still returns 0, so the result does
  // not tell whether the object exists.
  if (MakeShaderObject(shader->kind, shader->code, shader->codeSize, &object, 0) == S_OK) shader->backEnd->objects[0] = object;
  return 0;
}

namespace {
// The API object of a live Shader handle of the kind (its pending load completed): false for any
// other handle.
bool LookupUserShader(int handle, int kind, void** object) {
  ShaderHandleData* shader = Graphics_D3D11_LookupShaderHandle(handle, 0);
  if (shader == nullptr || shader->kind != kind) return false;
  *object = shader->backEnd != nullptr ? shader->backEnd->objects[0] : nullptr;
  return true;
}
}  // namespace

// A handle that is invalid or of another kind returns -1 before the state cache is touched, so the
// current shader setting stays. The pixel and geometry setters work the same way.
int Graphics_D3D11_StateCache_SetVertexShaderHandle(int handle) {
  void* object = nullptr;
  if (!LookupUserShader(handle, ShaderKind_Vertex, &object)) return -1;
  Graphics_D3D11_StateCache_SetVertexShader(static_cast<ID3D11VertexShader*>(object), 0);
  return 0;
}

int Graphics_D3D11_StateCache_SetPixelShaderHandle(int handle) {
  void* object = nullptr;
  if (!LookupUserShader(handle, ShaderKind_Pixel, &object)) return -1;
  Graphics_D3D11_StateCache_SetPixelShader(static_cast<ID3D11PixelShader*>(object), 0);
  return 0;
}

int Graphics_D3D11_StateCache_SetGeometryShaderHandle(int handle) {
  void* object = nullptr;
  if (!LookupUserShader(handle, ShaderKind_Geometry, &object)) return -1;
  Graphics_D3D11_StateCache_SetGeometryShader(static_cast<ID3D11GeometryShader*>(object));
  return 0;
}

}  // namespace DiVod
