// Graph textures and the image upload on the real device under Wine: the objects each kind of
// graph gets and gives back, the format tables, and the texels an upload leaves, read back
// through a staging copy and compared with what the test computes from the image itself.
#include "media/windows/d3d11/d3d11_graph_texture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/sound/movie.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_brightness_volume.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_graph_upload.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/movie_fixtures.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/image_test_files.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// The lines of the memory dump for the blocks listed under the back end's tag.
std::vector<std::string> ListedUnderTheBackEndsTag() {
  // Captures the log, has the memory dump written into it and keeps the matching lines. Each call
  // makes a fresh dump, so the result describes the blocks alive at that moment.
  LogCapture log;
  Mem_DumpAll();
  std::vector<std::string> lines;
  std::istringstream report(log.Text());
  // The space that ends the searched text closes the name, so a longer name with the same
  // beginning is not taken for it.
  for (std::string line; std::getline(report, line);)
    if (line.find("file:RoDiduzavuV3O11 ") != std::string::npos) lines.push_back(line);
  return lines;
}

// One library start for the suite's cases (a start makes the window, the device and every
// shader, which costs more than most cases); each case gives back its graphs and capabilities.
class D3D11GraphTextures : public ::testing::Test {
 protected:
  // The outcome is only stored here; SetUp asserts on it, so each case reports a failed start
  // instead of running without a device.
  static void SetUpTestSuite() { started_ = TestSupport::StartLibraryWithTitle("d3d11_graph_texture_test") == 0; }
  static void TearDownTestSuite() { Library_End(); }
  void SetUp() override {
    ASSERT_TRUE(started_) << "the library did not start";
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
    // Object counts at the start of the case. The library's own objects already exist by then, so
    // Grown reports only what the case itself adds or gives back.
    std::memcpy(before, g_GraphicsApi.liveCounts, sizeof(before));
  }
  void TearDown() override {
    TestSupport::SetGraphicsCapsOverride(nullptr);
    // Deletes graphs that a case left behind, also after a failed assertion, so that they do not
    // enter the next case's starting counts.
    GraphHandle_DeleteAll();
  }
  static inline bool started_ = false;

  int Grown(D3D11ObjectKind kind) const { return g_GraphicsApi.liveCounts[kind] - before[kind]; }

  // A graph set up from explicit creation parameters (no image transferred yet).
  static int MakeGraph(const GraphCreateParams& params, int width, int height, int alpha = 1, int imageKind = 0,
                       int mipOverride = -1) {
    // The handle is made first and deleted again if the image cannot be set up, so a failed call
    // leaves no handle behind. The graph has storage but no defined texels until something is
    // transferred.
    const int graph = Handle_Create(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (GraphHandle_SetupImage(&params, graph, width, height, 1, alpha, 0, 0, imageKind, mipOverride, 0) < 0) {
      GraphHandle_Delete(graph);
      return -1;
    }
    return graph;
  }

  // Looks the handle up and uses the record without a null test, so a case must have checked its
  // handle before calling this or Piece.
  static GraphOrigData* Orig(int graph) { return GraphHandle_GetRecord(graph, 0)->orig; }
  static D3D11GraphTexture* Piece(int graph, int index = 0) { return D3D11GraphTexture_Of(&Orig(graph)->pieces[index]); }

  int before[D3D11Object_KindCount] = {};
};

// The texels of one subresource, row after row without padding.
std::vector<uint8_t> ReadSubresource(ID3D11Texture2D* texture, UINT subresource, int bytesPerRow, int rows) {
  // Copies the texture into a staging twin and maps that, because a texture made for the GPU's use
  // cannot be mapped for reading. Size, format, mip levels and array slices stay as they are:
  // CopyResource needs matching resources, and the subresource number then means the same in both.
  D3D11_TEXTURE2D_DESC desc = {};
  texture->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  // A staging texture may not be bound to the pipeline, so its bind flags must be zero or its
  // creation fails.
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ID3D11Texture2D* staging = nullptr;
  // Stays empty when the staging texture cannot be made or mapped, so callers can tell failure by
  // the size.
  std::vector<uint8_t> bytes;
  if (g_GraphicsApi.device->CreateTexture2D(&desc, nullptr, &staging) != S_OK) return bytes;
  D3D11Ctx_CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  // The driver may pad its rows, so RowPitch can exceed bytesPerRow and rows are copied one at a
  // time. For block-compressed textures a row is a row of blocks: an 8 x 8 BC1 level is 2 rows of
  // 16 bytes.
  if (D3D11Ctx_Map(staging, subresource, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    bytes.resize(static_cast<size_t>(bytesPerRow) * rows);
    for (int row = 0; row < rows; ++row)
      std::memcpy(&bytes[static_cast<size_t>(row) * bytesPerRow],
                  static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(row) * mapped.RowPitch, bytesPerRow);
    D3D11Ctx_Unmap(staging, subresource);
  }
  staging->Release();
  return bytes;
}

// An A8R8G8B8 image of seeded noise (bytes blue, green, red, alpha).
struct NoiseImage {
  BASEIMAGE image = {};
  std::vector<uint8_t> pixels;
  // With six faces the pixels of each face follow those of the one before, and imageCount is 6; a
  // single image has imageCount 0. The same seed and size give the same bytes.
  NoiseImage(int width, int height, unsigned seed, int faces = 1) {
    ColorData_SetARGB8(&image.format);
    image.width = width;
    image.height = height;
    image.pitch = width * 4;
    image.imageCount = faces == 6 ? 6 : 0;
    pixels.resize(static_cast<size_t>(width) * height * 4 * faces);
    std::mt19937 random(seed);
    for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(random());
    // The image points into this object's own vector, so the object must outlive any use of the
    // image, and a copy of it would still point at the first one's bytes.
    image.pixels = pixels.data();
  }
  // The texel an R8G8B8A8 texture holds for pixel (x, y) of a face.
  uint32_t Rgba(int x, int y, int face = 0) const {
    // Faces are stacked downwards: in a 16 x 16 image, pixel (2, 3) of face 1 is number (16 + 3) x
    // 16 + 2 = 306, at byte 1224.
    const uint8_t* p = &pixels[((static_cast<size_t>(face) * image.height + y) * image.width + x) * 4];
    // Red and blue change places. Source bytes 11 22 33 44 (blue, green, red, alpha) give
    // 0x44112233, which lies in memory as red, green, blue, alpha.
    return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
  }
};

uint32_t TexelAt(const std::vector<uint8_t>& bytes, int width, int x, int y) {
  uint32_t value;
  // Expects rows without padding, as ReadSubresource returns them; the width must be that of the
  // level read, not that of the image.
  std::memcpy(&value, &bytes[(static_cast<size_t>(y) * width + x) * 4], 4);
  return value;
}

// The default 0 asks for no mip chain. The mip test passes -1 and gets the full chain, 7 levels
// for 64 x 32.
GraphCreateParams TextureParams(int mipCount = 0) {
  GraphCreateParams params;
  GraphCreateParams_InitTexture(&params, 32, 1, 0);
  params.mipCount = mipCount;
  return params;
}

// ---------------------------------------------------------------------------------------------
// Objects.

TEST_F(D3D11GraphTextures, EachKindOfGraphGetsItsObjectsAndGivesThemBack) {
  // The last four numbers are how many live objects of each kind the graph must add. A cube map
  // with two levels needs a render target view for each face of each level, 6 x 2 = 12; a
  // multisampled drawable holds three textures: the multisampled one, the one it resolves into and
  // its depth buffer.
  struct Case {
    const char* name;
    int drawable, cube, multisample, depth, mips;
    int textures, renderTargetViews, depthViews, shaderViews;
  };
  // Multisampled graphs on this window's single-sample screen get their own depth buffer. Their
  // depth has no view to sample: it is read as a plain 2-D texture, which multisampled depth
  // cannot be viewed as.
  const Case cases[] = {
      {"plain texture", 0, 0, 0, 0, 0, 1, 0, 0, 1},
      {"plain texture with mips", 0, 0, 0, 0, 3, 1, 0, 0, 1},
      {"drawable", 1, 0, 0, 0, 0, 1, 1, 0, 1},
      {"drawable with a 24-bit depth buffer", 1, 0, 0, 24, 0, 2, 1, 1, 2},
      {"drawable with a 16-bit depth buffer: no depth view to sample", 1, 0, 0, 16, 0, 2, 1, 1, 1},
      {"drawable multisampled", 1, 0, 4, 0, 0, 3, 1, 1, 1},
      {"drawable multisampled with mips", 1, 0, 4, 0, 3, 3, 3, 1, 1},
      {"drawable multisampled with a 24-bit depth buffer: no depth view to sample", 1, 0, 4, 24, 0, 3, 1, 1, 1},
      {"drawable cube map with mips", 1, 1, 0, 0, 2, 1, 12, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphCreateParams params;
    GraphCreateParams_InitRenderTarget(&params, 32, 1);
    // A plain texture replaces the render target parameters whole, so this has to come before the
    // fields below are set. Its mip count travels in TextureParams; a drawable's is set through
    // drawableMipCount.
    if (!c.drawable) params = TextureParams(c.mips);
    params.cubeMapFlag = c.cube;
    params.multisampleCount = c.multisample;
    params.depthBufferFlag = c.depth != 0;
    params.depthBufferBitDepth = c.depth;
    params.drawableMipCount = c.mips;
    const int graph = MakeGraph(params, 32, 32);
    ASSERT_GE(graph, 0);
    // The counts are exact, which works because each case deletes its graph and the check at the
    // loop's end proves that nothing stayed.
    EXPECT_EQ(Grown(D3D11Object_Texture2D), c.textures);
    EXPECT_EQ(Grown(D3D11Object_RenderTargetView), c.renderTargetViews);
    EXPECT_EQ(Grown(D3D11Object_DepthStencilView), c.depthViews);
    EXPECT_EQ(Grown(D3D11Object_ShaderResourceView), c.shaderViews);
    const D3D11GraphTexture* texture = Piece(graph);
    ASSERT_NE(texture->Texture, nullptr);
    // A second shader view, where the table expects one, is the view that samples the depth
    // buffer.
    EXPECT_EQ(texture->DepthShaderResourceView != nullptr, c.shaderViews == 2);
    D3D11_TEXTURE2D_DESC desc = {};
    texture->Texture->GetDesc(&desc);
    EXPECT_EQ(desc.ArraySize, c.cube ? 6u : 1u);
    // Holds for multisampled graphs as well: this texture is the one that gets sampled, and the
    // samples live in MultisampleTexture.
    EXPECT_EQ(desc.SampleDesc.Count, 1u);
    EXPECT_EQ(desc.MiscFlags, c.cube ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u);
    if (texture->MultisampleTexture != nullptr) {
      D3D11_TEXTURE2D_DESC multisample = {};
      texture->MultisampleTexture->GetDesc(&multisample);
      EXPECT_GT(multisample.SampleDesc.Count, 1u);
      EXPECT_EQ(multisample.MipLevels, 1u) << "the resolve target keeps the mips";
    }
    EXPECT_EQ(GraphHandle_Delete(graph), 0);
    // Goes through all kinds of object, including those the table has no column for, so a leak of
    // another kind shows up too.
    for (int kind = 0; kind < D3D11Object_KindCount; ++kind) EXPECT_EQ(Grown(D3D11ObjectKind(kind)), 0) << kind;
  }
}

TEST_F(D3D11GraphTextures, AMoviesPlanesAreOneAndTwoChannelByteTextures) {
  const int movieGraph =
      GraphHandle_LoadFileWide(MovieFixtures::FixturePath("av_320x240.ogv").c_str(), 1, 0, 0);
  ASSERT_GE(movieGraph, 0);
  // The movie is reached through the graph's shared image record, and its decoder then gives the
  // graphs that hold the planes.
  MovieHandleData* movie = Movie_GetRecord(Orig(movieGraph)->movieHandle);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(Movie_UpdateFrame(Orig(movieGraph)->movieHandle, 0), 0);
  // The second plane holds two colour channels at half the size each way: 320 x 240 becomes 160 x
  // 120.
  const struct {
    int graph;
    DXGI_FORMAT format;
    UINT width, height;
  } planes[] = {{Theora_GetYGraph(movie->theoraDecoder), DXGI_FORMAT_R8_UNORM, 320, 240},
                {Theora_GetUvGraph(movie->theoraDecoder), DXGI_FORMAT_R8G8_UNORM, 160, 120}};
  for (const auto& plane : planes) {
    ASSERT_GE(plane.graph, 0);
    D3D11_TEXTURE2D_DESC desc = {};
    Piece(plane.graph)->Texture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, plane.format);
    // A texture may be larger than the picture it holds, so the size is only a lower bound, while
    // the format must match exactly.
    EXPECT_GE(desc.Width, plane.width);
    EXPECT_GE(desc.Height, plane.height);
  }
  EXPECT_EQ(GraphHandle_Delete(movieGraph), 0);
}

TEST_F(D3D11GraphTextures, AFormatTheDeviceLacksFailsBeforeAnyObject) {
  LogCapture log;
  // The records are built by hand on the stack, so the back end can be called directly with a
  // format code of the test's choosing. No handle is involved, and nothing has to be freed.
  GraphOrigData orig = {};
  orig.format.hardwareFlag = 1;
  orig.formatCode = 30;
  GraphTexturePiece piece = {};
  D3D11GraphTexture record = {};
  piece.backEnd = &record;
  piece.textureWidth = piece.textureHeight = 8;
  orig.pieces = &piece;
  orig.pieceCount = 1;
  const DXGI_FORMAT kept = g_D3D11FormatSet.TextureFormat[30];
  // Marks the format as one the device lacks. The table is shared by the whole suite, so the entry
  // is put back straight after the call, before anything is checked.
  g_D3D11FormatSet.TextureFormat[30] = DXGI_FORMAT_UNKNOWN;
  EXPECT_EQ(Graphics_Hardware_CreateGraphTextures_PF(&orig, 0), -1);
  g_D3D11FormatSet.TextureFormat[30] = kept;
  EXPECT_TRUE(log.Contains(Utf8(u8"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした")));
  EXPECT_EQ(Grown(D3D11Object_Texture2D), 0);
  // A memory graph: nothing to make or release.
  orig.format.hardwareFlag = 0;
  EXPECT_EQ(Graphics_Hardware_CreateGraphTextures_PF(&orig, 0), 0);
  EXPECT_EQ(Graphics_Hardware_ReleaseGraphTextures_PF(&orig), 0);
  EXPECT_EQ(record.Texture, nullptr);
}

TEST_F(D3D11GraphTextures, ReleasingAViewBoundInSeveralSlotsClearsThemAllAfterOneFlush) {
  const int graph = MakeGraph(TextureParams(), 16, 16);
  ASSERT_GE(graph, 0);
  ID3D11ShaderResourceView* view = Piece(graph)->ShaderResourceView;
  // The view goes into slots 0 and 2 with an empty slot between, so a release that stopped at its
  // first match, or at the first empty slot, would be caught.
  ID3D11ShaderResourceView* views[3] = {view, nullptr, view};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPSResources(0, 3, views), 0);
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetTexture(Piece(graph)->Texture, view), 0);
  // Queues three vertices while the view is the current draw texture. Their contents do not
  // matter, as only the number of draws is checked.
  ASSERT_NE(Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3), nullptr);
  Graphics_D3D11_VertexBatch_Commit(3);
  const int draws = g_GraphicsSystem.drawCallCount;
  // The waiting vertices need the texture, so they must be drawn before the view goes. One flush
  // is enough although the view is bound twice, so the draw count rises by exactly one.
  EXPECT_EQ(GraphHandle_Delete(graph), 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount, draws + 1);
  EXPECT_EQ(g_D3D11StateCache.pixelResources[0], nullptr);
  EXPECT_EQ(g_D3D11StateCache.pixelResources[2], nullptr);
  EXPECT_EQ(g_D3D11DrawParams.textureView, nullptr);
  EXPECT_EQ(Grown(D3D11Object_ShaderResourceView), 0);
}

TEST_F(D3D11GraphTextures, ColorDataOfTheFormatsTheBackEndReads) {
  // Formats with bit masks have a channel count of 0, while those described by channel count and
  // size have zero masks. B8G8R8X8 has a red mask but no alpha mask, since its fourth byte is
  // unused.
  struct Case {
    DXGI_FORMAT format;
    int bytesPerPixel;
    uint32_t red, alpha;
    int channels, floatFlag;
  };
  const Case cases[] = {
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, 0, 0, 4, 1}, {DXGI_FORMAT_R16G16B16A16_UNORM, 8, 0, 0, 4, 0},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 0xFF, 0xFF000000, 0, 0}, {DXGI_FORMAT_R16_FLOAT, 2, 0, 0, 1, 1},
      {DXGI_FORMAT_B5G6R5_UNORM, 2, 0xF800, 0, 0, 0},        {DXGI_FORMAT_B5G5R5A1_UNORM, 2, 0x7C00, 0x8000, 0, 0},
      {DXGI_FORMAT_B8G8R8X8_UNORM, 4, 0xFF0000, 0, 0, 0},     {DXGI_FORMAT_B4G4R4A4_UNORM, 2, 0x0F00, 0xF000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const ColorData* data = Graphics_D3D11_GetColorDataOfFormat(c.format);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(data->redMask, c.red);
    EXPECT_EQ(data->alphaMask, c.alpha);
    EXPECT_EQ(data->channelCount, c.channels);
    EXPECT_EQ(data->floatFlag, c.floatFlag);
  }
  // Formats outside the table give null rather than some near match, so a caller has to test the
  // result.
  EXPECT_EQ(Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_R10G10B10A2_UNORM), nullptr);
  EXPECT_EQ(Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_BC1_UNORM), nullptr);
  // Asking twice gives the same record, not a new one for each call.
  EXPECT_EQ(Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_R8G8B8A8_UNORM),
            Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT_R8G8B8A8_UNORM));
}

// The common transfer buffer of the main thread's uploads is listed under the back end's tag,
// grown only when an upload needs more, and given back whole.
TEST_F(D3D11GraphTextures, TheTransferBufferCarriesTheBackEndsTag) {
  const auto listed = ListedUnderTheBackEndsTag;
  // An earlier case may have left the buffer allocated, so it is released first and the list
  // starts out empty.
  ASSERT_EQ(0, Graphics_D3D11_Texture_ReleaseCommonBuffer());
  EXPECT_TRUE(listed().empty());
  ASSERT_EQ(0, Graphics_D3D11_Texture_SetupCommonBuffer(40000));
  std::vector<std::string> lines = listed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("user size:     40000"), std::string::npos) << lines[0];
  ASSERT_EQ(0, Graphics_D3D11_Texture_SetupCommonBuffer(1000)) << "a smaller need keeps the buffer";
  EXPECT_EQ(g_D3D11CommonTransferBuffer.size, 40000u);
  // An upload of a 128 x 128 image needs 64 KiB.
  NoiseImage noise(128, 128, 5);
  const int graph = MakeGraph(TextureParams(), 128, 128);
  ASSERT_GE(graph, 0);
  const IntRect all = {0, 0, 128, 128};
  ASSERT_EQ(0, Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0));
  // The image takes 128 x 128 x 4 = 65,536 bytes, more than the 40,000 held, so the buffer had to
  // grow. A single line in the list shows that the old block was freed and not kept beside the new
  // one.
  lines = listed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GE(g_D3D11CommonTransferBuffer.size, 65536u);
  ASSERT_EQ(0, Graphics_D3D11_Texture_ReleaseCommonBuffer());
  EXPECT_TRUE(listed().empty());
}

// The brightness volume's 8 MiB of texels, held only while it is uploaded, are listed under the
// back end's tag too (they were under the source file's name): the dump taken during the upload
// holds a block of that size under it, and none is left after.
std::vector<std::string> g_listedDuringUpload;
void (*g_realUpdateSubresource)(ID3D11Resource*, UINT, const D3D11_BOX*, const void*, UINT, UINT) = nullptr;
void ListWhileUpdating(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                       UINT rowPitch, UINT depthPitch) {
  // The list is taken before the call is passed on, while the caller still holds its texels. Each
  // call replaces the list, so the last one made is what remains. The real function must still
  // run, or the volume would stay unfilled.
  g_listedDuringUpload = ListedUnderTheBackEndsTag();
  g_realUpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch);
}

TEST_F(D3D11GraphTextures, TheBrightnessVolumesScratchBlockCarriesTheBackEndsTag) {
  // The transfer buffer carries the same tag and would be a second line in the list, so it is
  // released beforehand.
  ASSERT_EQ(0, Graphics_D3D11_Texture_ReleaseCommonBuffer());
  // Releasing the volume first makes the creation below start from nothing.
  ASSERT_EQ(0, Graphics_D3D11_ReleaseBrightnessVolume());
  g_listedDuringUpload.clear();
  g_realUpdateSubresource = g_D3D11Calls.UpdateSubresource;
  g_D3D11Calls.UpdateSubresource = ListWhileUpdating;
  const int made = Graphics_D3D11_CreateBrightnessVolume();
  g_D3D11Calls.UpdateSubresource = g_realUpdateSubresource;
  ASSERT_EQ(0, made);
  ASSERT_EQ(g_listedDuringUpload.size(), 1u);
  EXPECT_NE(g_listedDuringUpload[0].find("user size:   8388608"), std::string::npos)
      << g_listedDuringUpload[0];
  // Only the volume itself may outlive the creation. It stays in place for the cases that follow.
  EXPECT_TRUE(ListedUnderTheBackEndsTag().empty());
  EXPECT_NE(g_D3D11BrightnessVolume.view, nullptr);
}

TEST_F(D3D11GraphTextures, BlockCompressedImagesAreDecodedUnlessTheTextureTakesThem) {
  // The check needs no pieces or textures, only the hardware flag and a format code. Code 12
  // serves as a slot whose table entry each case replaces.
  GraphOrigData orig = {};
  orig.format.hardwareFlag = 1;
  orig.formatCode = 12;
  const DXGI_FORMAT kept = g_D3D11FormatSet.TextureFormat[12];
  struct Case {
    DXGI_FORMAT texture;
    int kind, alphaKind;
    int convert, convertAlpha;
  };
  // Colour and alpha images are judged separately against the same texture. A BC1 texture takes
  // kind 1 as it is but needs kind 2 decoded, and BC2 with kind 3 for colour and 4 for alpha sets
  // only the alpha flag. Alpha kinds -1, 0 and 9 ask for no decoding here.
  const Case cases[] = {
      {DXGI_FORMAT_BC1_UNORM, 1, -1, 0, 0}, {DXGI_FORMAT_BC1_UNORM, 2, 1, 1, 0},
      {DXGI_FORMAT_BC2_UNORM, 3, 4, 0, 1},  {DXGI_FORMAT_BC3_UNORM, 5, 0, 0, 0},
      {DXGI_FORMAT_BC3_UNORM, 1, 5, 1, 0},  {DXGI_FORMAT_BC7_UNORM, 6, 7, 0, 1},
      {DXGI_FORMAT_BC7_UNORM_SRGB, 7, -1, 0, 0}, {DXGI_FORMAT_R8G8B8A8_UNORM, 0, 9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g_D3D11FormatSet.TextureFormat[12] = c.texture;
    // Both flags start at -1, so one that the call failed to write would not match the expected 0
    // or 1.
    int convert = -1, convertAlpha = -1;
    EXPECT_EQ(Graphics_Hardware_CheckCompressedFormatMismatch_PF(&orig, c.kind, &convert, c.alphaKind, &convertAlpha), 0);
    EXPECT_EQ(convert, c.convert);
    EXPECT_EQ(convertAlpha, c.convertAlpha);
  }
  // The loop has no fatal assertions, so this line is reached and the real format returns even
  // when a case fails.
  g_D3D11FormatSet.TextureFormat[12] = kept;
  // A memory graph decodes every compressed kind; null out flags are allowed.
  orig.format.hardwareFlag = 0;
  int convert = 0;
  EXPECT_EQ(Graphics_Hardware_CheckCompressedFormatMismatch_PF(&orig, 1, &convert, 3, nullptr), 0);
  EXPECT_EQ(convert, 1);
}

// ---------------------------------------------------------------------------------------------
// Upload.

TEST_F(D3D11GraphTextures, AnImageSmallerThanItsTextureRepeatsItsLastColumnAndRow) {
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.powerOfTwoRequired = 1;
  // Requiring powers of two turns 100 x 60 into a 128 x 64 texture, which leaves unused texels
  // beside and below the image. The override points at a local; TearDown withdraws it.
  TestSupport::SetGraphicsCapsOverride(&caps);
  const NoiseImage noise(100, 60, 1);
  const int graph = MakeGraph(TextureParams(), 100, 60);
  ASSERT_GE(graph, 0);
  const GraphTexturePiece& piece = Orig(graph)->pieces[0];
  ASSERT_EQ(Orig(graph)->pieceCount, 1);
  ASSERT_EQ(piece.textureWidth, 128);
  ASSERT_EQ(piece.textureHeight, 64);
  ASSERT_EQ(g_D3D11FormatSet.TextureFormat[Orig(graph)->formatCode], DXGI_FORMAT_R8G8B8A8_UNORM);
  const IntRect all = {0, 0, 100, 60};
  ASSERT_EQ(GraphImage_TransferBaseImage(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0), 0);
  const std::vector<uint8_t> texels = ReadSubresource(Piece(graph)->Texture, 0, 128 * 4, 64);
  ASSERT_EQ(texels.size(), 128u * 64 * 4);
  int mismatches = 0;
  // The loops run one past the image on purpose, to reach column 100 and row 60. Texels further
  // out are not compared.
  for (int y = 0; y <= 60; ++y) {
    for (int x = 0; x <= 100; ++x) {
      // Outside the image the nearest edge pixel is wanted: texel (100, 7) equals pixel (99, 7),
      // and the corner (100, 60) equals pixel (99, 59).
      const uint32_t wanted = noise.Rgba(x < 100 ? x : 99, y < 60 ? y : 59);
      if (TexelAt(texels, 128, x, y) != wanted && ++mismatches < 5) {
        ADD_FAILURE() << x << "," << y;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);

  // A rectangle that stops short of the used edge repeats nothing; the texels past it stay.
  const NoiseImage other(100, 60, 2);
  // The 30 x 25 rectangle lands on x 20 to 49 and y 10 to 34, well short of the image's right and
  // bottom edges.
  const IntRect part = {10, 5, 40, 30};
  ASSERT_EQ(GraphImage_TransferBaseImage(&part, 20, 10, graph, &other.image, nullptr, 0, 0, 1, 0), 0);
  const std::vector<uint8_t> after = ReadSubresource(Piece(graph)->Texture, 0, 128 * 4, 64);
  for (int y = 0; y <= 60; ++y) {
    for (int x = 0; x <= 100; ++x) {
      const bool inside = x >= 20 && x < 50 && y >= 10 && y < 35;
      // Inside, texel (20, 10) must be pixel (10, 5) of the new image. Elsewhere, the repeated
      // column and row included, the texels read before this transfer must still be there.
      const uint32_t wanted = inside ? other.Rgba(x - 20 + 10, y - 10 + 5) : TexelAt(texels, 128, x, y);
      if (TexelAt(after, 128, x, y) != wanted && ++mismatches < 5) {
        ADD_FAILURE() << x << "," << y;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // An empty rectangle does nothing, before the handle is even looked at.
  const IntRect empty = {5, 5, 5, 9};
  // The handle names nothing, so a result of 0 shows that the empty rectangle is answered first;
  // the same handle with a full rectangle gives -1 in the next line.
  EXPECT_EQ(Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(&empty, 0, 0, -12345, &noise.image, nullptr, 0, 0, 1, 0), 0);
  EXPECT_EQ(Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, -12345, &noise.image, nullptr, 0, 0, 1, 0), -1);
}

// A read of a graph gives the graph's own pixels: a derived graph lies at its place inside the
// source's textures, and a graph cut into several textures is read piece by piece.
TEST_F(D3D11GraphTextures, ReadingAGraphBackGivesItsOwnPixelsWhereverItLiesInTheTextures) {
  const NoiseImage noise(100, 60, 3);
  // Read as a little-endian number, the bytes blue, green, red, alpha form 0xAARRGGBB, the form in
  // which the image read back is compared.
  auto argb = [&noise](int x, int y) {
    uint32_t value;
    std::memcpy(&value, &noise.pixels[(static_cast<size_t>(y) * 100 + x) * 4], 4);
    return value;
  };
  struct Part {
    int x, y, width, height;
  };
  // With textures of at most 32 texels a side, the part at (37, 21) crosses several of them, the
  // one at (64, 32) starts at a multiple of 32 and runs to the image's far corner, and the last is
  // the single corner pixel.
  const Part parts[] = {{0, 0, 100, 60}, {0, 0, 40, 30}, {37, 21, 50, 33}, {64, 32, 36, 28}, {99, 59, 1, 1}};
  // Zero sets no limit and gives one texture; 32 forces a split, since the image is larger both
  // ways. The assertion on the piece count makes sure that both arrangements are really tested.
  for (const int maxTextureSize : {0, 32}) {
    SCOPED_TRACE(maxTextureSize == 0 ? "one texture" : "textures of at most 32 x 32");
    GraphCreateParams params = TextureParams();
    params.maxTextureSize = maxTextureSize;
    const int graph = MakeGraph(params, 100, 60);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(Orig(graph)->pieceCount > 1, maxTextureSize != 0);
    const IntRect all = {0, 0, 100, 60};
    ASSERT_EQ(GraphImage_TransferBaseImage(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0), 0);
    for (const Part& part : parts) {
      SCOPED_TRACE(std::to_string(part.x) + "," + std::to_string(part.y) + " " + std::to_string(part.width) + " x " +
                   std::to_string(part.height));
      const int derived = GraphHandle_DeriveRect(part.x, part.y, part.width, part.height, graph);
      ASSERT_GE(derived, 0);
      // The derived graph whole, and the same pixels asked of the source as an area.
      const IntRect area = {part.x, part.y, part.x + part.width, part.y + part.height};
      // A null area asks for the whole graph. Both reads must give the same pixels, counted from
      // the part's own corner and not from the texture's.
      const std::pair<int, const IntRect*> reads[] = {{derived, nullptr}, {graph, &area}};
      for (const auto& [handle, asked] : reads) {
        BASEIMAGE image = {};
        ASSERT_EQ(GraphImage_ReadRectToBaseImage(handle, &image, asked), 0);
        ASSERT_EQ(image.width, part.width);
        ASSERT_EQ(image.height, part.height);
        int mismatches = 0;
        for (int y = 0; y < part.height; ++y) {
          for (int x = 0; x < part.width; ++x) {
            const uint32_t got = TestSupport::ImageArgbAt(image, x, y), wanted = argb(part.x + x, part.y + y);
            if (got != wanted && ++mismatches < 4) {
              ADD_FAILURE() << (asked ? "area" : "derived") << " pixel " << x << "," << y << ": " << std::hex << got
                            << ", wanted " << wanted;
            }
          }
        }
        EXPECT_EQ(mismatches, 0) << (asked ? "area" : "derived");
        // The read allocates the image for its caller, so each one is freed before the next read.
        BaseImage_Free(&image);
      }
      // The derived graph goes first, while the source whose textures it uses still exists.
      GraphHandle_Delete(derived);
    }
    GraphHandle_Delete(graph);
  }
}

// 2 x 2 truncating means of an edge-extended power-of-two block, level by level.
std::vector<std::vector<uint32_t>> ExpectedMips(const NoiseImage& noise, int x0, int y0, int width, int height,
                                                int levels) {
  // The block is the smallest power of two that holds the rectangle each way, counted apart from
  // the texture's own size: 13 x 9 becomes 16 x 16 even inside a 64 x 32 texture.
  int pw = 1, ph = 1;
  while (pw < width) pw *= 2;
  while (ph < height) ph *= 2;
  std::vector<std::vector<uint32_t>> result;
  std::vector<uint32_t> level(static_cast<size_t>(pw) * ph);
  // Columns and rows past the rectangle repeat its last one, so with an odd size the repeated
  // pixels weigh in the smaller levels.
  for (int y = 0; y < ph; ++y) {
    for (int x = 0; x < pw; ++x)
      level[static_cast<size_t>(y) * pw + x] = noise.Rgba(x0 + std::min(x, width - 1), y0 + std::min(y, height - 1));
  }
  result.push_back(level);
  int w = pw, h = ph;
  for (int m = 1; m < levels; ++m) {
    const int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    // Each level keeps the first one's row length pw, although fewer texels are used, so the test
    // can index all levels alike.
    std::vector<uint32_t> next(static_cast<size_t>(pw) * ph);
    for (int y = 0; y < nh; ++y) {
      for (int x = 0; x < nw; ++x) {
        uint32_t value = 0;
        for (int channel = 0; channel < 4; ++channel) {
          int sum = 0, count = 0;
          // A side already down to one texel is not halved again: going from 2 x 1 to 1 x 1
          // averages two texels, not four.
          for (int dy = 0; dy < (h > 1 ? 2 : 1); ++dy) {
            for (int dx = 0; dx < (w > 1 ? 2 : 1); ++dx) {
              sum += (level[static_cast<size_t>(y * 2 + dy) * pw + x * 2 + dx] >> (channel * 8)) & 255;
              ++count;
            }
          }
          // Each channel is averaged alone and the remainder dropped: 1, 2, 2 and 2 sum to 7, and
          // 7 / 4 gives 1.
          value |= uint32_t(sum / count) << (channel * 8);
        }
        next[static_cast<size_t>(y) * pw + x] = value;
      }
    }
    result.push_back(next);
    level = next;
    w = nw;
    h = nh;
  }
  return result;
}

TEST_F(D3D11GraphTextures, GeneratedMipsAreMeansOfTheEdgeExtendedImage) {
  struct Case {
    const char* name;
    int imageWidth, imageHeight;
    IntRect source;
    int destX, destY;
  };
  const Case cases[] = {
      {"whole 64 x 32", 64, 32, {0, 0, 64, 32}, 0, 0},
      {"odd 3 x 3 at the corner", 64, 32, {5, 7, 8, 10}, 0, 0},
      {"odd 13 x 9 inside", 64, 32, {2, 1, 15, 10}, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NoiseImage noise(c.imageWidth, c.imageHeight, 7);
    // The value -1 asks for the full chain: 64 x 32, 32 x 16, 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x
    // 1, seven levels.
    const int graph = MakeGraph(TextureParams(-1), 64, 32);
    ASSERT_GE(graph, 0);
    const int mips = Orig(graph)->mipLevelCount;
    ASSERT_EQ(mips, 7);
    ASSERT_EQ(GraphImage_TransferBaseImage(&c.source, c.destX, c.destY, graph, &noise.image, nullptr, 0, 0, 1, 0), 0);
    const int width = c.source.right - c.source.left, height = c.source.bottom - c.source.top;
    const auto expected = ExpectedMips(noise, c.source.left, c.source.top, width, height, mips);
    // Must grow the same way as pw in ExpectedMips, because it is the row length of the levels
    // that function returns.
    int pw = 1;
    while (pw < width) pw *= 2;
    for (int m = 0; m < mips; ++m) {
      SCOPED_TRACE(m);
      const int levelWidth = std::max(1, 64 >> m), levelHeight = std::max(1, 32 >> m);
      const std::vector<uint8_t> texels = ReadSubresource(Piece(graph)->Texture, m, levelWidth * 4, levelHeight);
      ASSERT_FALSE(texels.empty());
      const int left = c.destX >> m, top = c.destY >> m;
      // The rectangle's size is rounded up at each level, is at least one texel and is held inside
      // the level. At level 2, 13 columns at x = 8 give left 2 and (13 + 3) >> 2 = 4 columns, so x
      // runs from 2 to 5.
      const int right = std::min(levelWidth, std::max(left + 1, left + ((width + (1 << m) - 1) >> m)));
      const int bottom = std::min(levelHeight, std::max(top + 1, top + ((height + (1 << m) - 1) >> m)));
      int mismatches = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
          const uint32_t wanted = expected[m][static_cast<size_t>(y - top) * pw + (x - left)];
          if (TexelAt(texels, levelWidth, x, y) != wanted && ++mismatches < 4) {
            ADD_FAILURE() << x << "," << y << " " << std::hex << TexelAt(texels, levelWidth, x, y) << " " << wanted;
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
    GraphHandle_Delete(graph);
  }
}

TEST_F(D3D11GraphTextures, CubeFacesGoToTheirOwnSlices) {
  const NoiseImage noise(16, 16, 3, 6);
  GraphCreateParams params = TextureParams();
  params.cubeMapFlag = 1;
  const int graph = MakeGraph(params, 16, 16);
  ASSERT_GE(graph, 0);
  ASSERT_TRUE(Orig(graph)->format.cubeMapFlag);
  const IntRect all = {0, 0, 16, 16};
  // One transfer carries all six faces, although the rectangle names the area of a single one.
  ASSERT_EQ(GraphImage_TransferBaseImage(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0), 0);
  for (int face = 0; face < 6; ++face) {
    // Subresources are numbered level by level within a slice, so with a single level the face
    // number is the subresource number.
    const std::vector<uint8_t> texels = ReadSubresource(Piece(graph)->Texture, face, 16 * 4, 16);
    ASSERT_FALSE(texels.empty());
    EXPECT_EQ(TexelAt(texels, 16, 0, 0), noise.Rgba(0, 0, face)) << face;
    EXPECT_EQ(TexelAt(texels, 16, 15, 9), noise.Rgba(15, 9, face)) << face;
  }
}

TEST_F(D3D11GraphTextures, CompressedBlocksGoWholeOrNotAtAll) {
  // Without native BC1 support this format code stands for something else, and the byte-for-byte
  // comparison of blocks would have no meaning.
  if (g_D3D11FormatSet.TextureFormat[int(GraphFormat_ImageKindBase) + int(kColorFormatDxt1)] != DXGI_FORMAT_BC1_UNORM) {
    GTEST_SKIP() << "the device has no BC1 textures";
  }
  // Two levels of 8 x 8: 4 blocks, then 1 block, of 8 bytes each.
  std::vector<uint8_t> blocks(5 * 8);
  // All 40 bytes differ, so a block that landed in the wrong place or level would be noticed.
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 37 + 11);
  BASEIMAGE image = {};
  image.format.formatKind = kColorFormatDxt1;
  // Four bits per pixel make the 8 x 8 level 32 bytes; the second level starts right after it, at
  // byte 32, and holds one 8-byte block.
  image.format.colorBitDepth = 4;
  image.width = image.height = 8;
  image.pixels = blocks.data();
  image.mipmapCount = 2;
  GraphCreateParams params = TextureParams(2);
  // The image kind selects the compressed format, and the explicit count of 2 must equal the
  // number of levels the image brings.
  const int graph = MakeGraph(params, 8, 8, 0, kColorFormatDxt1, 2);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(g_D3D11FormatSet.TextureFormat[Orig(graph)->formatCode], DXGI_FORMAT_BC1_UNORM);
  ASSERT_EQ(Orig(graph)->mipLevelCount, 2);
  const IntRect all = {0, 0, 8, 8};
  ASSERT_EQ(Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &image, nullptr, 0, 0, 1, 0), 0);
  // Rows of blocks: 2 rows of 16 bytes, then 1 row of 8.
  const std::vector<uint8_t> level0 = ReadSubresource(Piece(graph)->Texture, 0, 16, 2);
  const std::vector<uint8_t> level1 = ReadSubresource(Piece(graph)->Texture, 1, 8, 1);
  EXPECT_EQ(level0, std::vector<uint8_t>(blocks.begin(), blocks.begin() + 32));
  EXPECT_EQ(level1, std::vector<uint8_t>(blocks.begin() + 32, blocks.end()));
  // A part of the texture cannot take blocks: the message and -1, the texture as it was.
  LogCapture log;
  const IntRect part = {0, 0, 4, 4};
  // Different bytes are offered, so that even a partial write before the refusal would change the
  // level read back below.
  std::vector<uint8_t> other(blocks.size(), 0x55);
  image.pixels = other.data();
  EXPECT_EQ(Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(&part, 4, 4, graph, &image, nullptr, 0, 0, 1, 0), -1);
  EXPECT_TRUE(log.Contains(Utf8(u8"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません")));
  EXPECT_EQ(ReadSubresource(Piece(graph)->Texture, 0, 16, 2), level0);
}

}  // namespace

namespace {

ID3D11Resource* restoredTexture = nullptr;
int restoreUploads = 0;
void (*realRestoreUpdate)(ID3D11Resource*, UINT, const D3D11_BOX*, const void*, UINT, UINT) = nullptr;
void CountingRestoreUpdate(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch) {
  // A restore may write other textures as well, so only uploads to the watched one are counted;
  // all of them are passed on.
  if (resource == restoredTexture) ++restoreUploads;
  realRestoreUpdate(resource, subresource, box, data, rowPitch, depthPitch);
}

// A block-compressed graph goes back whole from its source on a restore, once for the image it
// shares with the graphs derived from it; the restore's two log lines frame it.
TEST_F(D3D11GraphTextures, ABlockCompressedImageIsRestoredWholeOnceForItsDerivedGraphs) {
  if (g_D3D11FormatSet.TextureFormat[int(GraphFormat_ImageKindBase) + int(kColorFormatDxt1)] != DXGI_FORMAT_BC1_UNORM) {
    GTEST_SKIP() << "the device has no BC1 textures";
  }
  // 16 x 16: four rows of four blocks of 8 bytes.
  std::vector<uint8_t> blocks(16 * 8);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 29 + 3);
  BASEIMAGE image = {};
  image.format.formatKind = kColorFormatDxt1;
  image.format.colorBitDepth = 4;
  image.width = image.height = 16;
  image.pixels = blocks.data();
  // Made from the image in a single call, unlike the graphs of MakeGraph, because the restore
  // below needs a source to fill the graph from.
  const int graph = GraphHandle_CreateFromBaseImagePair(&image, nullptr, 1, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(Orig(graph)->formatCode, int(GraphFormat_ImageKindBase) + int(kColorFormatDxt1));
  ASSERT_EQ(g_D3D11FormatSet.TextureFormat[Orig(graph)->formatCode], DXGI_FORMAT_BC1_UNORM);
  // The derived graphs share the image, so a restore that worked handle by handle would upload the
  // same texture four times.
  for (int d = 0; d < 3; ++d) ASSERT_GE(GraphHandle_DeriveRect(4 * d, 4, 4, 8, graph), 0) << d;
  // Other blocks over the whole texture, as a lost device leaves it undefined.
  std::vector<uint8_t> other(blocks.size(), 0x5A);
  BASEIMAGE otherImage = image;
  otherImage.pixels = other.data();
  const IntRect all = {0, 0, 16, 16};
  // Written straight through the back end. The restore must bring back the first blocks, so this
  // transfer must not have become the graph's source.
  ASSERT_EQ(Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &otherImage, nullptr, 0, 0, 1, 0), 0);
  // Four rows of four 8-byte blocks, 32 bytes a row. This proves that the first blocks are really
  // gone before the restore is asked to bring them back.
  ASSERT_EQ(ReadSubresource(Piece(graph)->Texture, 0, 32, 4), other);
  restoredTexture = Piece(graph)->Texture;
  restoreUploads = 0;
  realRestoreUpdate = g_D3D11Calls.UpdateSubresource;
  g_D3D11Calls.UpdateSubresource = CountingRestoreUpdate;
  LogCapture log;
  GraphicsSystem_RestoreAllGraphs();
  // The real function returns to the table before the checks, so a failing one cannot leave the
  // counter installed for later cases.
  g_D3D11Calls.UpdateSubresource = realRestoreUpdate;
  EXPECT_EQ(restoreUploads, 1) << "one transfer for the shared image";
  EXPECT_EQ(ReadSubresource(Piece(graph)->Texture, 0, 32, 4), blocks);
  const std::string text = log.Text();
  const size_t begun = text.find(Utf8(u8"グラフィックを復帰します"));
  const size_t ended = text.find(Utf8(u8"グラフィックの復帰が完了しました"));
  ASSERT_NE(begun, std::string::npos) << text;
  ASSERT_NE(ended, std::string::npos) << text;
  EXPECT_LT(begun, ended);
}

}  // namespace
