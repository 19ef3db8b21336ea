/*
 * Unpacks the embedded shader packs, creates and releases the shader objects, and picks shaders
 * for 3-D model draws from packed index numbers. Graphics_D3D9_CreateBaseShaders releases the old
 * objects, loads the packs if needed and creates the 2-D, mask and shadow shaders; when a required
 * one fails, shaderSupport returns to 0 and the selection functions for models do nothing. Model
 * shaders are created from their table's code when first selected.
 * Graphics_D3D9_Shader_RefreshVariantIndex turns cached lights, fog and shadow map state into
 * index numbers, using tuple tables built by the pack load.
 */
#include "media/windows/d3d9/d3d9_shaders.h"

#include <cstdio>
#include <cstring>

#include "media/base/dxa_archive.h"
#include "media/base/dxa_format.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_shader_pack_data.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

D3D9BaseShaders g_D3D9BaseShaders = {};
D3D9VariantTables g_D3D9VariantTables = {};
D3D9ShaderVariants g_D3D9ShaderVariants = {};
// The codes point into the expanded colour-mix block, so they hold until the packs are released,
// which zeroes them.
D3D9ShaderCode g_D3D9ColourMixCodes[D3D9ColourMixEntryCount] = {};
D3D9ModelShaderTables g_D3D9ModelShaders = {};

namespace {

// One embedded pack: its text, decoded over itself once per process, and its expanded block.
struct EmbeddedShaderPack {
  char* text;
  // Set once the text has been overwritten by its decoded bytes; decoding it again would read LZ
  // data as Base64.
  int decoded;
  // Kept because the decoded text is binary and strlen can no longer measure it.
  int64_t lzSize;
  // Owned here. It has to outlive the archive opened over it and is freed after that archive is
  // closed.
  void* block;
};

EmbeddedShaderPack basePack = {g_D3D9BaseShaderArchiveText, 0, 0, nullptr};
EmbeddedShaderPack colourMixPack = {g_D3D9ColourMixShaderPackText, 0, 0, nullptr};
EmbeddedShaderPack filterPack = {g_D3D9FilterShaderArchiveText, 0, 0, nullptr};
DxaArchive baseArchive = {};
DxaArchive filterArchive = {};
// Raised when all three packs are ready; a partial load is undone and leaves it 0.
int packsLoaded = 0;

// Expands the pack into a new block: its size, or -1 (nothing allocated).
int64_t Expand(EmbeddedShaderPack& pack) {
  if (!pack.decoded) {
    const size_t length = std::strlen(pack.text);
    // Decoding in place works because Base64 turns four characters into three bytes, so the output
    // never overtakes the input.
    pack.lzSize = Archive_Base64DecodeChecked(pack.text, length, pack.text, length);
    if (pack.lzSize < 0) return -1;
    pack.decoded = 1;
  }
  const uint64_t lzSize = static_cast<uint64_t>(pack.lzSize);
  // The first pass has no destination and yields the size; the second must produce exactly that
  // size or the block is dropped.
  const int64_t size = Archive_LzDecodeChecked(pack.text, lzSize, nullptr, 0);
  if (size < 0) return -1;
  // An empty result still gets one byte, so a null pointer here means a failed allocation.
  pack.block = DV_ALLOC(static_cast<size_t>(size > 0 ? size : 1));
  if (pack.block == nullptr) return -1;
  if (Archive_LzDecodeChecked(pack.text, lzSize, pack.block, static_cast<uint64_t>(size)) != size) {
    Mem_Free(pack.block);
    pack.block = nullptr;
    return -1;
  }
  return size;
}

void FreeBlock(EmbeddedShaderPack& pack) {
  if (pack.block == nullptr) return;
  Mem_Free(pack.block);
  pack.block = nullptr;
}

// The 512 sizes lie in the first 1,024 bytes and the codes follow them, entry by entry.
bool WalkColourMixTable(const uint8_t* block, int64_t size) {
  // The table holds sizes but no offsets, so each code's place is the running sum. Sizes 300, 0,
  // 200 put entry 0 at 1,024, leave entry 1 without code and put entry 2 at 1,324.
  int64_t offset = 2 * D3D9ColourMixEntryCount;
  if (size < offset) return false;
  for (int index = 0; index < D3D9ColourMixEntryCount; ++index) {
    uint16_t codeSize;
    std::memcpy(&codeSize, block + 2 * index, sizeof(codeSize));
    g_D3D9ColourMixCodes[index] = {nullptr, 0};
    if (codeSize == 0) continue;
    // A code that would run past the block fails the whole table.
    if (offset + codeSize > size) return false;
    g_D3D9ColourMixCodes[index] = {block + offset, codeSize};
    offset += codeSize;
  }
  return true;
}

// Numbers the non-increasing tuples of `depth` values below `limit` in nested-loop order, the
// first value outermost and each inner one from 0 up to the one outside it.
template <typename Store>
void NumberTuples(int depth, int limit, Store store) {
  // Room for six values, so depth must not exceed 6.
  int values[6] = {};
  int next = 0;
  // Odometer over the tuples: the last position turns fastest, each bounded by its left one.
  for (;;) {
    // For depth 3 and limit 4 the order is 000, 100, 110, 111, 200, 210 and so on up to 333, which
    // is number 19.
    store(values, next++);
    int position = depth - 1;
    while (position >= 0) {
      const int bound = position == 0 ? limit - 1 : values[position - 1];
      if (values[position] < bound) break;
      --position;
    }
    if (position < 0) return;
    ++values[position];
    // The inner values restart at 0, so 111 is followed by 200.
    for (int i = position + 1; i < depth; ++i) values[i] = 0;
  }
}

void BuildVariantTables() {
  D3D9VariantTables& t = g_D3D9VariantTables;
  // Increasing tuples are not visited below and keep the number 0 from this clearing.
  std::memset(&t, 0, sizeof(t));
  // Six values below 4 give 84 numbers, three below 4 give 20, and three below 3 give 10. The
  // index arithmetic in this file uses these counts as digit sizes, so they must change together.
  NumberTuples(6, 4, [&](const int* v, int n) { t.a[v[0]][v[1]][v[2]][v[3]][v[4]][v[5]] = static_cast<uint16_t>(n); });
  NumberTuples(3, 4, [&](const int* v, int n) { t.b[v[0]][v[1]][v[2]] = static_cast<uint16_t>(n); });
  NumberTuples(3, 3, [&](const int* v, int n) { t.c[v[0]][v[1]][v[2]] = static_cast<uint16_t>(n); });
}

// When the archive does not open, the expanded block stays in the pack; the caller frees it
// through FailLoad.
bool OpenArchive(EmbeddedShaderPack& pack, DxaArchive& archive) {
  const int64_t size = Expand(pack);
  if (size < 0) return false;
  Archive_ClearRecord(&archive);
  return Archive_OpenFromMemory(&archive, pack.block, size, 0, 1, nullptr, nullptr) >= 0;
}

// Frees whichever blocks exist. The normal release uses it as well, after closing the archives.
void FailLoad() {
  FreeBlock(basePack);
  FreeBlock(colourMixPack);
  FreeBlock(filterPack);
}

template <typename Shader>
void ReleaseShader(Shader*& shader) {
  // The pointer is cleared after the release, so releasing the same slot again does nothing.
  if (shader == nullptr) return;
  g_D3D9Calls.Release(shader);
  shader = nullptr;
}

// Missing also covers a file that exists but could not be read, since the reader returns null for
// both.
enum class Found { Created, Missing, Failed };

// Two overloads let the templates below choose the device call from the type of the shader
// pointer.
HRESULT CreateShader(const DWORD* code, IDirect3DVertexShader9** out) { return D3D9Dev_CreateVertexShader(code, out); }
HRESULT CreateShader(const DWORD* code, IDirect3DPixelShader9** out) { return D3D9Dev_CreatePixelShader(code, out); }

// Creates a shader of the base archive's file; Missing when there is no such file.
template <typename Shader>
Found CreateFromFile(const char* name, Shader** out) {
  int size = 0;
  void* code = g_D3D9ShaderPackRead(1, name, &size);
  if (code == nullptr) return Found::Missing;
  const HRESULT result = CreateShader(static_cast<const DWORD*>(code), out);
  // The file block belongs to this function and is freed whether or not the creation worked.
  Mem_Free(code);
  if (result != D3D_OK) {
    *out = nullptr;
    return Found::Failed;
  }
  return Found::Created;
}

// The shaders of the 3-D polygons drawn into a shadow map and of the lit ones drawn with shadow
// maps in use, on shader model 3 devices; without them such polygons are drawn by the
// fixed-function stages, which write their colours and apply no shadow.
void CreateShadowDrawShaders() {
  if (!g_D3D9Renderer.vertexShader30 || !g_D3D9Renderer.pixelShader30) return;
  D3D9BaseShaders& s = g_D3D9BaseShaders;
  bool made = CreateFromFile("ShadowSetupVertex.vso", &s.shadowSetupVertex) == Found::Created;
  char name[64];
  for (int textured = 0; textured < 2; ++textured) {
    // Ignoring the texture's alpha needs a texture, so the untextured case has one file and the
    // textured case two.
    for (int ignoreAlpha = 0; ignoreAlpha <= textured; ++ignoreAlpha) {
      std::snprintf(name, sizeof(name), "ps_shadow_setup_tex%d_igtalpha%d.pso", textured, ignoreAlpha);
      // The flag is tested after the call, so one failure does not stop the remaining files from
      // being tried.
      made = CreateFromFile(name, &s.shadowSetupPixel[textured][ignoreAlpha]) == Found::Created && made;
    }
  }
  made = CreateFromFile("ShadowApplyVertex.vso", &s.shadowApplyVertex) == Found::Created && made;
  for (int set = 0; set < D3D9StageSetCount; ++set) {
    for (int textured = 0; textured < 2; ++textured) {
      // One untextured file and four textured ones per stage set, by the same rule.
      for (int colour = 0; colour <= textured; ++colour) {
        for (int alpha = 0; alpha <= textured; ++alpha) {
          std::snprintf(name, sizeof(name), "ps_shadow_apply_type%d_tex%d_igcolor%d_igtalpha%d.pso", set,
                        textured, colour, alpha);
          made = CreateFromFile(name, &s.shadowApplyPixel[set][textured][colour][alpha]) == Found::Created &&
                 made;
        }
      }
    }
  }
  // A failure here is logged and nothing more; the other shaders stay in use.
  if (!made) Log_AddWide(L"シャドウマップ用シェーダーオブジェクトの作成に失敗しました\n");
}

// Steps of the base shaders; false after logging a failure.
bool CreateStageShaders() {
  D3D9BaseShaders& s = g_D3D9BaseShaders;
  char name[64];
  const Found vertex = CreateFromFile("Base2DVertexShader.vso", &s.vertex2D);
  // A missing file is let through and leaves vertex2D null; a failed creation ends the set-up.
  if (vertex == Found::Failed) {
    Log_AddWide(L"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
    return false;
  }
  // A missing file the stage set-up can select (ach 0; one texture only without a blend
  // texture) would bind no shader at all: it fails like a creation. Others are passed over.
  for (int set = 0; set < D3D9StageSetCount; ++set) {
    for (int ach = 0; ach < 2; ++ach) {
      std::snprintf(name, sizeof(name), "ps_nonetex_type%d_ach%d.pso", set, ach);
      const Found found = CreateFromFile(name, &s.noTexture[set][ach]);
      if (found == Found::Failed || (found == Found::Missing && ach == 0)) {
        Log_AddWide(L"基本シェーダーオブジェクトの作成に失敗しました\n");
        return false;
      }
    }
  }
  // Blend index 0 alone: the set-up draws a blend texture on the fixed-function stages, so no
  // blend-graph shader is looked for that a later change could select by mistake.
  for (int set = 0; set < D3D9StageSetCount; ++set) {
    for (int colour = 0; colour < 2; ++colour) {
      for (int alpha = 0; alpha < 2; ++alpha) {
        for (int ach = 0; ach < 2; ++ach) {
          std::snprintf(name, sizeof(name), "ps_blend0_type%d_igcolor%d_igtalpha%d_ach%d.pso", set, colour,
                        alpha, ach);
          const Found found = CreateFromFile(name, &s.textured[set][colour][alpha][ach]);
          if (found == Found::Failed || (found == Found::Missing && ach == 0)) {
            Log_AddWide(L"基本シェーダーオブジェクトの作成に失敗しました\n");
            return false;
          }
        }
      }
    }
  }
  bool masks = CreateFromFile("ps_mask_blend.pso", &s.mask) == Found::Created;
  static const char channels[] = "argb";
  // Unlike the shadow files, the loop stops at the first failure, because all nine mask shaders
  // are required.
  for (int k = 0; k < 4 && masks; ++k) {
    std::snprintf(name, sizeof(name), "ps_mask_blend_use_grhandle_ch%c.pso", channels[k]);
    masks = CreateFromFile(name, &s.maskByChannel[k]) == Found::Created;
    std::snprintf(name, sizeof(name), "ps_mask_blend_use_grhandle_ch%c_reverse.pso", channels[k]);
    masks = masks && CreateFromFile(name, &s.maskByChannelReversed[k]) == Found::Created;
  }
  if (!masks) {
    Log_AddWide(L"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
    return false;
  }
  CreateShadowDrawShaders();
  Log_AddWide(L"プログラマブルシェーダーを使用します\n");
  return true;
}

template <typename Entry, size_t Count>
Entry* At(Entry (&table)[Count], int index) {
  // An index outside the table gives null, which Obtain treats as having no shader.
  return index >= 0 && static_cast<size_t>(index) < Count ? &table[index] : nullptr;
}

// The entry of a vertex index; lit is set for kind 0 with lights.
D3D9ModelVertexEntry* VertexEntry(int a, bool* lit) {
  D3D9ModelShaderTables& t = g_D3D9ModelShaders;
  // The index is a mixed-radix number: w has weight 1, z 2, y 40, r 160, x 320, q 960, p 1,920 and
  // kind 3,840. The vertex3Lights number is built with matching weights, so its light tuple falls
  // on z, its fog mode on y, its shadow slot flag on q and its set-up flag on kind.
  const int kind = a / 3840 % 3, x = a / 320 % 3, y = a / 40 % 4;
  *lit = false;
  if (kind == 1) return At(t.vertexKind1, x);
  if (kind == 2) return At(t.vertexKind2, y + 4 * x);
  const int z = a / 2 % 20;
  // Light tuple 0 needs no lit variant; 12 entries by y and x serve it.
  if (z == 0) return At(t.vertexPlain, y + 4 * x);
  *lit = true;
  // Shader model 3 devices use the p = 1 half whatever the index says. Index 967 (w 1, z 3, q 1)
  // then reads entry 2,887 instead of 967.
  const int p = g_D3D9Renderer.vertexShader30 ? 1 : a / 1920 % 2;
  const int q = a / 960 % 2, r = a / 160 % 2, w = a % 2;
  return At(t.vertexLit, w + 2 * (z + 20 * (y + 4 * r + 8 * x + 24 * q + 48 * p)));
}

// The entry of a pixel index; lit is set for h 0 with g != 0.
D3D9ModelPixelEntry* PixelEntry(int c, bool* lit) {
  D3D9ModelShaderTables& t = g_D3D9ModelShaders;
  // Mixed radix again, with type as the highest digit. Types from 3 up ignore all the other
  // digits; below that h decides first, then bump.
  const int type = c / 230400 % 9, h = c / 76800 % 3;
  // As with p for vertices, shader model 3 devices take the o = 1 half.
  const int o = g_D3D9Renderer.pixelShader30 ? 1 : c / 38400 % 2;
  const int m = c / 19200 % 2, u = c / 40 % 2, v = c / 20 % 2, g = c / 2 % 10, w = c % 2;
  const bool bump = c / 1920 % 2 == 1;
  const int q = c / 960 % 2, r = c / 160 % 2, x3 = c / 320 % 3;
  *lit = false;
  if (type >= 3) return At(t.pixelSpecial, type);
  if (h == 1) return bump ? At(t.pixelToonBump, r + 2 * (3 * q + x3)) : &t.pixelToon;
  if (h == 2) return &t.pixelSecond;
  if (!bump) {
    const int n = c / 3840 % 5;
    if (g == 0) return At(t.pixelPlain, n);
    *lit = true;
    // The table packs the digits in use more tightly than the index does: 23,044 has g 2, n 1 and
    // m 1, which gives 4 + 80 + 400 = entry 484 when o is 0.
    return At(t.pixelLit, w + 2 * (g + 10 * (v + 2 * u + 4 * n + 20 * m + 40 * o)));
  }
  if (g == 0) return At(t.pixelBumpPlain, r + 2 * q);
  *lit = true;
  const int e = c / 80 % 2;
  // The low digits keep their weights from the index, while m and o move down to 1,920 and 3,840
  // because n is not used here.
  return At(t.pixelBumpLit, w + 2 * (g + 10 * (v + 2 * (u + 2 * (e + 2 * (r + 2 * (3 * (q + 2 * (m + 2 * o)) + x3)))))));
}

D3D9ModelPixelEntry* ExtendedPixelEntry(int d) {
  D3D9ModelShaderTables& t = g_D3D9ModelShaders;
  // The digit of size 84 matches the number of six-light tuples.
  const int i84 = d / 2 % 84, w = d % 2, p1 = d / 168 % 2, p2 = d / 336 % 2, p3 = d / 80640 % 2;
  // The digit at 161,280 chooses between the two tables. Without it, 16,296 gives p1 = 1 and a
  // five-way digit of 1, so 168 + 672 = entry 840.
  if (d / 161280 % 2 == 0) return At(t.pixelExtended, w + 2 * (i84 + 84 * (p1 + 2 * (p2 + 2 * (d / 16128 % 5 + 5 * p3)))));
  const int e1 = d / 672 % 2, e2 = d / 1344 % 2, e3 = d / 8064 % 2;
  return At(t.pixelExtendedBump,
            w + 2 * (i84 + 84 * (p1 + 2 * (p2 + 2 * (e1 + 2 * (e2 + 2 * (3 * (e3 + 2 * p3) + d / 2688 % 3)))))));
}

// The entry's object, made from its code on first use; false without code or when that fails.
template <typename Shader>
bool Obtain(D3D9ModelShaderEntry<Shader>* entry) {
  if (entry == nullptr) return false;
  if (entry->object != nullptr) return true;
  if (entry->code == nullptr) return false;
  // A failed creation leaves the object null, so the next selection tries again.
  if (CreateShader(entry->code, &entry->object) != D3D_OK) {
    entry->object = nullptr;
    return false;
  }
  return true;
}

// Binds the vertex shader before the pixel shader is obtained, so a result of 0 can leave the
// vertex shader already changed.
int BindExtended(D3D9ModelVertexEntry* vertex, D3D9ModelPixelEntry* pixel) {
  if (!Obtain(vertex)) return 0;
  Graphics_D3D9_StateCache_SetVertexShader(vertex->object, 0);
  if (!Obtain(pixel)) return 0;
  Graphics_D3D9_StateCache_SetPixelShader(pixel->object, 0);
  return 1;
}

template <typename Entry, size_t Count>
void ReleaseTable(Entry (&table)[Count]) {
  for (Entry& entry : table) ReleaseShader(entry.object);
}

}  // namespace

// Returns 1 when the packs are ready, also if they were before, and 0 after undoing the steps
// taken so far.
int Graphics_D3D9_ShaderArchive_Load() {
  if (packsLoaded) return 1;
  BuildVariantTables();
  basePack.block = colourMixPack.block = filterPack.block = nullptr;
  if (!OpenArchive(basePack, baseArchive)) {
    FailLoad();
    return 0;
  }
  const int64_t tableSize = Expand(colourMixPack);
  if (tableSize < 0 || !WalkColourMixTable(static_cast<const uint8_t*>(colourMixPack.block), tableSize)) {
    // The archive reads from basePack.block, so it is closed before FailLoad frees that block.
    Archive_CloseRecord(&baseArchive);
    FailLoad();
    return 0;
  }
  if (!OpenArchive(filterPack, filterArchive)) {
    Archive_CloseRecord(&baseArchive);
    // The codes point into the block freed on the next line.
    std::memset(g_D3D9ColourMixCodes, 0, sizeof(g_D3D9ColourMixCodes));
    FailLoad();
    return 0;
  }
  packsLoaded = 1;
  return 1;
}

// The texts stay decoded, so a later load starts directly with the LZ expansion.
int Graphics_D3D9_ShaderArchive_Release() {
  if (!packsLoaded) return 1;
  Archive_CloseRecord(&baseArchive);
  Archive_CloseRecord(&filterArchive);
  std::memset(g_D3D9ColourMixCodes, 0, sizeof(g_D3D9ColourMixCodes));
  FailLoad();
  packsLoaded = 0;
  return 1;
}

// Pack 1 is the base archive and pack 3 the filter archive; the colour-mix pack is a plain table
// without file names, so it is refused. The caller owns the returned block and frees it with
// Mem_Free. On failure *size is left untouched.
void* Graphics_D3D9_ShaderArchive_ReadFile(int pack, const char* name, int* size) {
  if (!packsLoaded || (pack != 1 && pack != 3)) return nullptr;
  DxaEntryStream stream;
  if (ArchiveStream_Open(&stream, pack == 1 ? &baseArchive : &filterArchive, name, 0) != 0) return nullptr;
  const int64_t length = static_cast<int64_t>(stream.fileEntry->dataSize);
  // An empty file still yields a block, so null keeps meaning that the file could not be read.
  void* block = DV_ALLOC(static_cast<size_t>(length > 0 ? length : 4));
  if (block != nullptr && ArchiveStream_Read(&stream, block, length) != length) {
    Mem_Free(block);
    block = nullptr;
  }
  ArchiveStream_Close(&stream);
  if (block != nullptr && size != nullptr) *size = static_cast<int>(length);
  return block;
}

// CreateFromFile reads through this pointer, so replacing it changes where the base shaders come
// from.
D3D9ShaderPackRead g_D3D9ShaderPackRead = Graphics_D3D9_ShaderArchive_ReadFile;

// Returns 1 even when no shaders can be used; the outcome is in shaderSupport.
int Graphics_D3D9_CreateBaseShaders() {
  GraphicsSystemState& g = g_GraphicsSystem;
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  // Objects of an earlier call are released first, since the creation below overwrites their
  // pointers.
  Graphics_D3D9_ReleaseShaders();
  g.shaderSupport = 0;
  // Both shader kinds must reach model 2; one alone leaves drawing on the fixed-function stages.
  if (r.vertexShader20 && r.pixelShader20) {
    g.shaderSupport = 1;
    bool created = false;
    if (!Graphics_D3D9_ShaderArchive_Load()) {
      Log_AddWide(L"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    } else {
      created = CreateStageShaders();
    }
    if (!created) {
      g.shaderSupport = 0;
      Log_AddWide(L"プログラマブルシェーダーを使用しません\n");
    }
  } else {
    Log_AddWide(L"プログラマブルシェーダーを使用しません\n");
  }
  static const float vertexZero[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  static const float pixelZero[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  // These constants are handed to the bank whether or not the shaders were created.
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_VertexFloat, 0, 0, vertexZero, 1, 1);
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_PixelFloat, 0, 0, pixelZero, 1, 1);
  return 1;
}

// Without a device nothing is released and the pointers stay as they are, so call it while the
// device still exists.
int Graphics_D3D9_ReleaseShaders() {
  if (!D3D9Dev_IsCreated()) return 0;
  // Both shaders are unbound before any object is released, so none is released while still
  // selected.
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  D3D9BaseShaders& s = g_D3D9BaseShaders;
  ReleaseShader(s.vertex2D);
  for (auto& set : s.noTexture)
    for (auto*& shader : set) ReleaseShader(shader);
  for (auto& set : s.textured)
    for (auto& colour : set)
      for (auto& alpha : colour)
        for (auto*& shader : alpha) ReleaseShader(shader);
  ReleaseShader(s.mask);
  for (int k = 0; k < 4; ++k) {
    ReleaseShader(s.maskByChannel[k]);
    ReleaseShader(s.maskByChannelReversed[k]);
  }
  ReleaseShader(s.shadowSetupVertex);
  for (auto& textured : s.shadowSetupPixel)
    for (auto*& shader : textured) ReleaseShader(shader);
  ReleaseShader(s.shadowApplyVertex);
  for (auto& set : s.shadowApplyPixel)
    for (auto& textured : set)
      for (auto& colour : textured)
        for (auto*& shader : colour) ReleaseShader(shader);
  // The entries lose their objects but keep their code, from which Obtain makes them again at the
  // next selection.
  D3D9ModelShaderTables& m = g_D3D9ModelShaders;
  ReleaseTable(m.vertexPlain);
  ReleaseTable(m.vertexLit);
  ReleaseTable(m.vertexKind1);
  ReleaseTable(m.vertexKind2);
  ReleaseTable(m.vertexExtended);
  ReleaseTable(m.pixelSpecial);
  ReleaseTable(m.pixelPlain);
  ReleaseTable(m.pixelLit);
  ReleaseTable(m.pixelBumpPlain);
  ReleaseTable(m.pixelBumpLit);
  ReleaseShader(m.pixelToon.object);
  ReleaseTable(m.pixelToonBump);
  ReleaseShader(m.pixelSecond.object);
  ReleaseTable(m.pixelExtended);
  ReleaseTable(m.pixelExtendedBump);
  return 0;
}

// a and c index the normal vertex and pixel shaders, b and d the extended ones; a negative index
// means none. Returns 1 with the shaders bound, or 0 when the caller gets no usable set.
int Graphics_D3D9_Shader_SelectModelShaders(int a, int b, int c, int d) {
  if (g_GraphicsSystem.shaderSupport != 1) return 0;
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  bool vertexLit = false, pixelLit = false;
  D3D9ModelVertexEntry* vertex = a >= 0 ? VertexEntry(a, &vertexLit) : nullptr;
  D3D9ModelPixelEntry* pixel = c >= 0 ? PixelEntry(c, &pixelLit) : nullptr;
  D3D9ModelVertexEntry* extendedVertex = b >= 0 ? At(g_D3D9ModelShaders.vertexExtended, b) : nullptr;
  D3D9ModelPixelEntry* extendedPixel = d >= 0 ? ExtendedPixelEntry(d) : nullptr;
  // The extended pair needs code for both shaders, shader model 3 for both and a lit normal index
  // on both sides.
  const bool extended = extendedVertex != nullptr && extendedVertex->code != nullptr && r.vertexShader30 &&
                        vertexLit && extendedPixel != nullptr && extendedPixel->code != nullptr &&
                        r.pixelShader30 && pixelLit;
  // A light enabled in slots 3 to 5 makes the extended pair the first choice; otherwise it is a
  // fallback for a normal shader that cannot be obtained.
  if (extended && g_D3D9ShaderVariants.moreLights) return BindExtended(extendedVertex, extendedPixel);
  // A negative index leaves the current shader of that kind bound and does not count as a failure.
  if (a >= 0) {
    if (!Obtain(vertex)) return extended ? BindExtended(extendedVertex, extendedPixel) : 0;
    Graphics_D3D9_StateCache_SetVertexShader(vertex->object, 0);
  }
  if (c >= 0) {
    if (!Obtain(pixel)) return extended ? BindExtended(extendedVertex, extendedPixel) : 0;
    Graphics_D3D9_StateCache_SetPixelShader(pixel->object, 0);
  }
  return 1;
}

int Graphics_D3D9_Shader_RefreshVariantIndex() {
  if (g_GraphicsSystem.shaderSupport != 1) return 0;
  const D3D9StateCache& c = g_D3D9StateCache;
  const GraphicsSystemState& g = g_GraphicsSystem;
  int t[6];
  for (int i = 0; i < 6; ++i) {
    // Lighting off or a disabled light counts as type 0. Six lights are looked at; later slots do
    // not affect the variant.
    const int type = c.lighting && c.lightEnabled[i] ? static_cast<int>(c.lights[i].Type) : 0;
    t[i] = type >= 0 && type <= 3 ? type : 0;
  }
  int u[3];
  // Pixel variants tell directional lights (type 3, becoming 2) from point and spot lights (both
  // becoming 1), which keeps their table down to 10 numbers.
  for (int i = 0; i < 3; ++i) u[i] = t[i] == 3 ? 2 : t[i] != 0 ? 1 : 0;
  D3D9ShaderVariants& v = g_D3D9ShaderVariants;
  v.moreLights = c.lighting && (c.lightEnabled[3] || c.lightEnabled[4] || c.lightEnabled[5]) ? 1 : 0;
  const int s = g.shadowMapSlots[0] > 0 || g.shadowMapSlots[1] > 0 || g.shadowMapSlots[2] > 0 ? 1 : 0;
  // The set-up flag has weight 4, so in the indices it lands on the digit above the shadow slot
  // flag and its neighbour.
  const int k = s + 4 * (g.shadowMapInSetup ? 1 : 0);
  const int f = c.fogEnable ? static_cast<int>(c.fogVertexMode) : 0;
  const D3D9VariantTables& tables = g_D3D9VariantTables;
  // One directional light in slot 0, fog mode 3 and a shadow map slot in use: tuple 300 is number
  // 10, k is 1, and 2 * (10 + 20 * (3 + 24)) = 1,100.
  v.vertex3Lights = 2 * (tables.b[t[0]][t[1]][t[2]] + 20 * (f + 24 * k));
  // In the same case the tuple is 200, number 4, and the result is 2 * (4 + 9,600) = 19,208.
  v.pixel3Lights = 2 * (tables.c[u[0]][u[1]][u[2]] + 9600 * k);
  v.fogShadow = f + 24 * s;
  // The shadow flag adds 80,640 after doubling.
  v.vertex6Lights = 2 * (tables.a[t[0]][t[1]][t[2]][t[3]][t[4]][t[5]] + 40320 * s);
  return 0;
}

int Graphics_Hardware_D3D9_RefreshShaderUse_PF() { return Graphics_D3D9_Shader_RefreshVariantIndex(); }

// The arguments are not used: the slots are read from g_GraphicsSystem, so they must be updated
// before this call. Both flags are raised so that the next draw sets its stages up again for the
// new variant.
int Graphics_Hardware_D3D9_NotifyShadowMapSlot_PF(int, int) {
  Graphics_D3D9_Shader_RefreshVariantIndex();
  g_D3D9DrawParams.stageRebuild = 1;
  g_GraphicsSystem.drawSettings.changed = 1;
  return 0;
}

// Returns the ach 0 shader, or null for a stage set out of range or when that shader was not
// created.
IDirect3DPixelShader9* Graphics_D3D9_Shader_NoTexture(int stageSet) {
  if (stageSet < 0 || stageSet >= D3D9StageSetCount) return nullptr;
  return g_D3D9BaseShaders.noTexture[stageSet][0];
}

IDirect3DPixelShader9* Graphics_D3D9_Shader_OneTexture(int stageSet, int colourOverride, int alphaSource) {
  if (stageSet < 0 || stageSet >= D3D9StageSetCount) return nullptr;
  // The texture alpha is ignored when the alpha comes from the vertex alone.
  return g_D3D9BaseShaders.textured[stageSet][colourOverride ? 1 : 0][alphaSource ? 0 : 1][0];
}

}  // namespace DiVod
