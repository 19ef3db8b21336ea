// The objects behind graph texture pieces (see d3d9_graph_texture.h).
#include "media/windows/d3d9/d3d9_graph_texture.h"

#include "media/base/handle_walk.h"
#include "media/base/log.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/image/color_data.h"
#include "media/sound/movie.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_buffers.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_shadow_maps.h"
#include "media/windows/d3d9/d3d9_upload_pool.h"
#include "media/windows/d3d9/d3d9_user_shaders.h"

namespace DiVod {

namespace {

// Makes, releases and remakes the Direct3D 9 objects behind each texture piece of a graph, and
// settles which format they take. Creation runs piece by piece: multisample and depth surfaces for
// a drawable piece, then the texture, then its level 0 surfaces. A null slot in the piece's record
// means "not made yet", so creation can run again over a partly filled record, and release sets
// slots back to null. The two handle walks at the end rest on that: one empties the objects of all
// the handle types they cover, the other fills them again while the handles stay valid.
constexpr D3DFORMAT kExplicitFormats[23] = {
    D3DFMT_UNKNOWN,     D3DFMT_R8G8B8,       D3DFMT_A8R8G8B8,      D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5,    D3DFMT_A1R5G5B5,     D3DFMT_A4R4G4B4,      D3DFMT_R3G3B2,   D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4,    D3DFMT_A2B10G10R10,  D3DFMT_G16R16,        D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,
    D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16, D3DFMT_R16F,          D3DFMT_G16R16F,  D3DFMT_A16B16G16R16F,
    D3DFMT_R32F,        D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F,
};

// Takes the slot by reference, so the record itself is cleared and not a copy. The creators test
// for null, and a pointer left behind after its release would be taken for a live object and kept.
template <typename T>
void ReleaseSlot(T*& object, int loaderThread) {
  if (object == nullptr) return;
  D3D9Obj_Release_AnyThread(object, loaderThread);
  object = nullptr;
}

// The kinds a texture of that FOURCC takes unconverted: DXT1 for 1 up to DXT5 for 5.
D3DFORMAT BlockFormatOfKind(int kind) {
  static const D3DFORMAT kFormats[6] = {D3DFMT_UNKNOWN, D3DFMT_DXT1, D3DFMT_DXT2,
                                        D3DFMT_DXT3,    D3DFMT_DXT4, D3DFMT_DXT5};
  // The kind is the table index, so 3 gives DXT3, while 0, 6 or a negative kind gives
  // D3DFMT_UNKNOWN.
  return kind >= 1 && kind <= 5 ? kFormats[kind] : D3DFMT_UNKNOWN;
}

// A drawable piece gets its own depth surface when its sampling differs from the screen's, or
// when the graph asked for one. Any sample count of a piece is multisampling (1 is Direct3D 9's
// non-maskable kind) and makes its multisample surface; the screen's count 1 is a single sample.
bool WantsOwnDepth(const GraphOrigData& orig, int pieceCount) {
  // The two tests differ on purpose: screen count 1 with piece count 1 makes the piece alone
  // multisampled, so it needs its own depth. Screen 4 with piece 4 shares the screen's unless
  // depthBufferFlag is set.
  const bool screenMultisampled = g_GraphicsSystem.multisampleCount > 1;
  const bool pieceMultisampled = pieceCount != 0;
  return (screenMultisampled && !pieceMultisampled) || (pieceMultisampled && !screenMultisampled) ||
         orig.depthBufferFlag != 0;
}

// Runs before the texture exists and needs only its size and format. A multisample surface already
// in its slot is kept, but the depth surface is made anew on each call. On failure it returns -1
// and leaves what was made in the record for the release function.
int CreateDrawableSurfaces(const GraphOrigData& orig, const GraphTexturePiece& piece,
                           D3D9GraphTexture& texture, D3DFORMAT format, int loaderThread) {
  int count = orig.format.multisampleCount;
  DWORD quality = orig.format.multisampleQuality;
  // The fit works on local copies, so the graph keeps the count and quality it asked for and a
  // later creation starts from those again.
  if (count != 0) D3D9_FitMultiSampleSettings_AnyThread(format, &count, &quality, 0, loaderThread);
  // The count is tested again because the fit receives it by pointer and may have changed it.
  if (count != 0 && texture.multisampleSurface == nullptr) {
    // Size and format match the texture's, so the resolve can copy the whole surface without
    // scaling.
    if (D3D9Dev_CreateRenderTarget_AnyThread(piece.textureWidth, piece.textureHeight, format,
                                             static_cast<D3DMULTISAMPLE_TYPE>(count), quality, FALSE,
                                             &texture.multisampleSurface, nullptr, loaderThread) != D3D_OK) {
      texture.multisampleSurface = nullptr;
      Log_AddUtf16(u"書き込み専用サーフェスの作成に失敗しました\n");
      return -1;
    }
  }
  // The old depth surface goes before the decision, so none stays bound to the record when the
  // piece can now use the screen's.
  ReleaseSlot(texture.depthSurface, loaderThread);
  if (!WantsOwnDepth(orig, count)) return 0;
  // A code outside 0 to 2 falls back to 0: code 2 reads format entry 53, code 7 reads entry 51.
  const int depthIndex =
      orig.depthBufferBitsCode >= 0 && orig.depthBufferBitsCode <= 2 ? orig.depthBufferBitsCode : 0;
  // Count and quality are the fitted ones used for the multisample surface, since Direct3D 9 wants
  // a render target and its depth surface to agree in both.
  if (D3D9Dev_CreateDepthStencilSurface_AnyThread(piece.textureWidth, piece.textureHeight,
                                                  g_D3D9Renderer.textureFormats[51 + depthIndex],
                                                  static_cast<D3DMULTISAMPLE_TYPE>(count), quality, FALSE,
                                                  &texture.depthSurface, nullptr, loaderThread) != D3D_OK) {
    texture.depthSurface = nullptr;
    Log_AddUtf16(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
    return -1;
  }
  return 0;
}

int CreateTexture(const GraphOrigData& orig, const GraphTexturePiece& piece, D3D9GraphTexture& texture,
                  D3DFORMAT format, int loaderThread) {
  if (texture.texture != nullptr) return 0;
  const bool drawable = orig.format.drawableFlag != 0;
  const DWORD usage = drawable ? D3DUSAGE_RENDERTARGET : 0;
  // Direct3D 9 accepts render targets only in the default pool, so drawableFlag overrides
  // managedFlag here.
  const D3DPOOL pool = orig.format.managedFlag && !drawable ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
  // Zero levels would make Direct3D build the whole mipmap chain down to 1 x 1, so a missing count
  // becomes 1.
  const UINT levels = orig.mipLevelCount > 0 ? orig.mipLevelCount : 1;
  if (orig.format.cubeMapFlag) {
    IDirect3DCubeTexture9* cube = nullptr;
    // Cube faces are square, so the piece's width alone gives the edge length and its height is
    // not used.
    if (D3D9Dev_CreateCubeTexture_AnyThread(piece.textureWidth, levels, usage, format, pool, &cube, nullptr,
                                            loaderThread) != D3D_OK) {
      Log_AddUtf16(u"キューブマップテクスチャの作成に失敗しました\n");
      return -1;
    }
    texture.texture = cube;
    return 0;
  }
  IDirect3DTexture9* plain = nullptr;
  if (D3D9Dev_CreateTexture_AnyThread(piece.textureWidth, piece.textureHeight, levels, usage, format, pool,
                                      &plain, nullptr, loaderThread) != D3D_OK) {
    Log_AddUtf16(u"テクスチャの作成に失敗しました\n");
    return -1;
  }
  texture.texture = plain;
  return 0;
}

// Needs the texture in place, and cubeMapFlag unchanged since it was made, because the flag alone
// picks the type the base pointer is cast to. Each surface fetched holds a reference of its own
// and must be released separately from the texture.
int GetSurfaces(const GraphOrigData& orig, D3D9GraphTexture& texture, int loaderThread) {
  if (orig.format.cubeMapFlag) {
    auto* cube = static_cast<IDirect3DCubeTexture9*>(texture.texture);
    for (int face = 0; face < 6; ++face) {
      // Faces fetched by an earlier call that failed part way are kept, since fetching them again
      // would overwrite a held reference.
      if (texture.surfaces[face] != nullptr) continue;
      if (D3D9Cube_GetCubeMapSurface_AnyThread(cube, static_cast<D3DCUBEMAP_FACES>(face), 0,
                                               &texture.surfaces[face], loaderThread) != D3D_OK) {
        texture.surfaces[face] = nullptr;
        Log_AddUtf16(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
      }
    }
    return 0;
  }
  if (texture.surfaces[0] != nullptr) return 0;
  if (D3D9Tex_GetSurfaceLevel_AnyThread(static_cast<IDirect3DTexture9*>(texture.texture), 0,
                                        &texture.surfaces[0], loaderThread) != D3D_OK) {
    texture.surfaces[0] = nullptr;
    Log_AddUtf16(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
    return -1;
  }
  return 0;
}

// Clearing managedFlag changes the graph's shared data, so the change outlasts this call and
// applies to its other pieces too. A failing step returns at once, with earlier objects still in
// their slots.
int CreatePiece(GraphOrigData& orig, GraphTexturePiece& piece, D3DFORMAT format, int loaderThread) {
  D3D9GraphTexture* texture = D3D9GraphTexture_Of(&piece);
  if (texture == nullptr) return -1;
  // A 9Ex device has no managed pool.
  if (D3D9_IsExCreated()) orig.format.managedFlag = 0;
  const bool drawable = orig.format.drawableFlag != 0;
  // A drawable cube map skips this step and so gets neither a multisample nor a depth surface.
  if (drawable && !orig.format.cubeMapFlag &&
      CreateDrawableSurfaces(orig, piece, *texture, format, loaderThread) < 0)
    return -1;
  if (CreateTexture(orig, piece, *texture, format, loaderThread) < 0) return -1;
  if (GetSurfaces(orig, *texture, loaderThread) < 0) return -1;
  if (drawable) {
    // A new render target has undefined contents, so it is filled with zero. A plain texture fills
    // slot 0 only, hence the null test. The fill also runs when the texture already existed, so
    // creating again wipes a drawable graph.
    for (IDirect3DSurface9* surface : texture->surfaces) {
      if (surface != nullptr) D3D9Dev_ColorFill_AnyThread(surface, nullptr, 0, loaderThread);
    }
  }
  return 0;
}

}  // namespace

D3DFORMAT Graphics_D3D9_ExplicitTextureFormat(int number) {
  // Unknown also stands for "no explicit format": 0 gives it by the table, -1 and 23 by the range
  // test.
  return number >= 0 && number < 23 ? kExplicitFormats[number] : D3DFMT_UNKNOWN;
}

D3DFORMAT Graphics_D3D9_ProbeFormatOf(const GraphOrigData* orig) {
  if (orig == nullptr || orig->formatCode < 0 || orig->formatCode >= D3D9TextureFormatCount)
    return D3DFMT_UNKNOWN;
  return g_D3D9Renderer.textureFormats[orig->formatCode];
}

// An explicit number wins over the probed format: platformFormat 2 gives A8R8G8B8 whatever
// formatCode says, while 0 or 23 leaves the choice to formatCode.
D3DFORMAT Graphics_D3D9_GraphTextureFormat(const GraphOrigData* orig) {
  const D3DFORMAT explicitFormat =
      orig != nullptr ? Graphics_D3D9_ExplicitTextureFormat(orig->format.platformFormat) : D3DFMT_UNKNOWN;
  return explicitFormat != D3DFMT_UNKNOWN ? explicitFormat : Graphics_D3D9_ProbeFormatOf(orig);
}

// A row describes its format in one of two ways: by bit depth and the red, green, blue and alpha
// masks, or, with those at zero, by channel count, bits per channel and a float mark. A4R4G4B4 has
// red mask 0xF00; G16R16F has 2 channels of 16 bits and mark 1. Block-compressed formats have no
// row.
const ColorData* Graphics_D3D9_GetColorDataOfFormat(int format) {
  static const ColorDataRow kRows[] = {
      {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
      {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
      {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
      {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
      {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
      {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
      {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
      {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
      {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
      {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
      {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0},
      {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
      {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0},
      {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0},
      {D3DFMT_A8L8, 0, 0, 0, 0, 0, 2, 8, 0},
      {D3DFMT_L16, 0, 0, 0, 0, 0, 1, 16, 0},
      {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1},
      {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1},
      {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1},
      {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1},
      {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1},
      {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1},
  };
  // The row count is repeated in the table's template argument below, so a new row means changing
  // both numbers.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == 25, "25 records");
  // Built on first use and kept.
  static const ColorDataTable<25> table(kRows);
  // V8U8 shares the record of A8L8: two 8-bit channels.
  return table.Find(format == D3DFMT_V8U8 ? static_cast<int>(D3DFMT_A8L8) : format);
}

int Graphics_Hardware_D3D9_GetGraphTextureRecordSize_PF() {
  return static_cast<int>(sizeof(D3D9GraphTexture));
}

// A graph without hardwareFlag needs no objects and counts as success.
int Graphics_Hardware_D3D9_CreateGraphTextures_PF(GraphOrigData* orig, int loaderThread) {
  if (!D3D9Dev_IsCreated() || orig == nullptr) return -1;
  if (!orig->format.hardwareFlag) return 0;
  // The probed format must exist even when an explicit number is about to replace it.
  if (Graphics_D3D9_ProbeFormatOf(orig) == D3DFMT_UNKNOWN) {
    Log_AddUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const D3DFORMAT format = Graphics_D3D9_GraphTextureFormat(orig);
  for (int index = 0; index < orig->pieceCount; ++index) {
    // Stops at the first failure; pieces already made keep their objects until the graph's
    // textures are released.
    if (CreatePiece(*orig, orig->pieces[index], format, loaderThread) < 0) return -1;
  }
  return 0;
}

// Releasing twice is harmless, because the first pass leaves null slots. The surfaces go before
// the texture they were fetched from, each giving back its own reference.
int Graphics_Hardware_D3D9_ReleaseGraphTextures_PF(GraphOrigData* orig) {
  if (orig == nullptr || !orig->format.hardwareFlag) return 0;
  for (int index = 0; index < orig->pieceCount; ++index) {
    D3D9GraphTexture* texture = D3D9GraphTexture_Of(&orig->pieces[index]);
    if (texture == nullptr) continue;
    for (IDirect3DSurface9*& surface : texture->surfaces) ReleaseSlot(surface, 0);
    ReleaseSlot(texture->multisampleSurface, 0);
    ReleaseSlot(texture->depthSurface, 0);
    ReleaseSlot(texture->texture, 0);
  }
  return 0;
}

// Writes 1 where compressed data must be converted before it can go into the graph's texture. For
// a DXT5 graph, kind 5 gives 0, kind 1 gives 1 and kind 6 gives 1; kind 0 gives 0, being outside
// the 1 to 7 handled here. Without a hardware graph, kinds 1 to 7 all give 1. Either output
// pointer may be null.
int Graphics_Hardware_D3D9_CheckCompressedFormatMismatch_PF(const GraphOrigData* orig, int imageKind,
                                                            int* convertImage, int alphaKind,
                                                            int* convertAlpha) {
  const bool hardware = orig != nullptr && orig->format.hardwareFlag;
  const D3DFORMAT format = hardware ? Graphics_D3D9_GraphTextureFormat(orig) : D3DFMT_UNKNOWN;
  const auto mustConvert = [&](int kind) -> int {
    if (kind < 1 || kind > 7) return 0;
    if (!hardware || kind > 5) return 1;
    return BlockFormatOfKind(kind) == format ? 0 : 1;
  };
  if (convertImage != nullptr) *convertImage = mustConvert(imageKind);
  if (convertAlpha != nullptr) *convertAlpha = alphaKind < 0 ? 0 : mustConvert(alphaKind);
  return 0;
}

// Drawing into the multisample surface shows in the texture only after this copy. A piece without
// such a surface, or a face outside 0 to 5, is skipped and still returns 0.
int Graphics_D3D9_ResolveMultiSampleSurface(GraphTexturePiece* piece, int face) {
  D3D9GraphTexture* texture = piece != nullptr ? D3D9GraphTexture_Of(piece) : nullptr;
  if (texture == nullptr || texture->multisampleSurface == nullptr || face < 0 || face > 5 ||
      texture->surfaces[face] == nullptr)
    return 0;
  D3D9Dev_StretchRect(texture->multisampleSurface, nullptr, texture->surfaces[face], nullptr, D3DTEXF_NONE);
  return 0;
}

// The pointer is lent without an added reference, so it lasts only as long as the graph's slot
// holds it. Width and height are those of the texture, and are written only when a texture is
// returned.
IDirect3DBaseTexture9* Graphics_D3D9_GraphFirstTexture(GraphHandleData* graph, int* width, int* height) {
  if (graph == nullptr || graph->orig == nullptr || !graph->orig->format.hardwareFlag ||
      graph->orig->pieceCount < 1)
    return nullptr;
  const GraphTexturePiece& piece = graph->orig->pieces[0];
  const D3D9GraphTexture* texture = D3D9GraphTexture_Of(&piece);
  if (texture == nullptr || texture->texture == nullptr) return nullptr;
  if (width != nullptr) *width = piece.textureWidth;
  if (height != nullptr) *height = piece.textureHeight;
  return texture->texture;
}

IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture() {
  return Graphics_D3D9_HandleTexture(GraphHandle_GetWhiteTexture());
}

IDirect3DBaseTexture9* Graphics_D3D9_HandleTexture(int handle) {
  // The type bits are checked before the lookup, so a handle of another kind is refused and not
  // looked up as a graph.
  if (handle < 0 || ((handle & HandleTypeMask) >> HandleTypeShift) != HandleType_Graph) return nullptr;
  return Graphics_D3D9_GraphFirstTexture(GraphHandle_GetRecord(handle, 0), nullptr, nullptr);
}

// Direct3D 9 cannot reset a device while default-pool objects are alive, so they are dropped here
// while the handles and their settings remain for the recreation. Managed textures are released as
// well.
int Graphics_D3D9_ReleaseHandleObjects() {
  ForEachHandle<GraphHandleData>(HandleType_Graph, true, [](GraphHandleData& graph) {
    if (graph.orig == nullptr) return;
    Graphics_Hardware_ReleaseGraphTextures_PF(graph.orig);
    // The movie fills its new textures at its next frame.
    if (graph.orig->movieHandle != -1) Movie_RequestTheoraRefresh(graph.orig->movieHandle);
  });
  // Shadow maps are made again from their size; vertex and index buffers keep their memory copy.
  ForEachHandle<ShadowMapHandleData>(HandleType_ShadowMap, true, [](ShadowMapHandleData& map) {
    Graphics_Hardware_D3D9_ReleaseShadowMapTextures_PF(&map);
  });
  // Vertex and index buffers share one record type, so one callback serves both walks.
  const auto releaseBuffer = [](BufferHandleData& buffer) {
    Graphics_Hardware_D3D9_ReleaseBufferObject_PF(&buffer);
  };
  ForEachHandle<BufferHandleData>(HandleType_VertexBuffer, true, releaseBuffer);
  ForEachHandle<BufferHandleData>(HandleType_IndexBuffer, true, releaseBuffer);
  // Shader handles keep their code: their objects go with the device and are made again from it.
  ForEachHandle<ShaderHandleData>(HandleType_Shader, true, [](ShaderHandleData& shader) {
    Graphics_Hardware_D3D9_ReleaseUserShader_PF(&shader);
  });
  Graphics_D3D9_SysMemPool_ReleaseObjects();
  return 0;
}

// Undoes the release, but with the pool first where the release has it last. Results of the single
// creations are not looked at, so one failure does not stop the rest and the return is still 0.
// Graph textures are made here but not given their images again.
int Graphics_D3D9_RecreateHandleObjects() {
  if (!D3D9Dev_IsCreated()) return -1;
  Graphics_D3D9_SysMemPool_RecreateObjects();
  ForEachHandle<GraphHandleData>(HandleType_Graph, false, [](GraphHandleData& graph) {
    if (graph.orig != nullptr) Graphics_Hardware_CreateGraphTextures_PF(graph.orig, 0);
  });
  ForEachHandle<ShadowMapHandleData>(HandleType_ShadowMap, false, [](ShadowMapHandleData& map) {
    Graphics_D3D9_CreateShadowMapTextures(&map, 0);
  });
  // Buffers are filled again from their memory copies; one that fails is logged and skipped.
  ForEachHandle<BufferHandleData>(HandleType_VertexBuffer, false,
                                  [](BufferHandleData& buffer) { Graphics_D3D9_BufferObject_Create(&buffer, 0, 0); });
  // The second argument tells the buffer kinds apart: 0 for vertex, 1 for index.
  ForEachHandle<BufferHandleData>(HandleType_IndexBuffer, false,
                                  [](BufferHandleData& buffer) { Graphics_D3D9_BufferObject_Create(&buffer, 1, 0); });
  ForEachHandle<ShaderHandleData>(
      HandleType_Shader, false, [](ShaderHandleData& shader) { Graphics_D3D9_RecreateUserShader(&shader); });
  return 0;
}

}  // namespace DiVod
