// Direct3D 9 graph textures and image transfer, with the library started on the recording
// layer: the objects each kind of graph gets and gives back, the format tables, the block check,
// and the texels a transfer leaves in the memory the locks handed out, compared with what the
// test computes from the image itself (edge copies, 2 x 2 means of the edge-extended image).
#include "media/windows/d3d9/d3d9_graph_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_graph_upload.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_upload_pool.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/windows/d3d9/d3d9_recorded_library.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::D3D9Script;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// The cases that start on the plain script with a 9Ex device share that start (the others start
// the library of their own): each gives back its graphs and the upload pool's objects, so the layer
// holds again what the start made, and the script, calls and locks are a fresh start's again. The
// end of the shared start checks that every object is given back.
class D3D9GraphTextures : public TestSupport::D3D9RecordedLibrary {
 protected:
  // googletest calls this once after the suite's last case. It is where a shared start that no
  // failure or scripted start has ended is taken down and checked for objects still alive.
  static void TearDownTestSuite() { EndShared(); }
  void TearDown() override {
    // A case that started through the overload with a script has its session in the base class,
    // whose own teardown ends it. The rest of this method concerns the shared session.
    if (layer) {
      D3D9RecordedLibrary::TearDown();
      return;
    }
    TestSupport::SetGraphicsCapsOverride(nullptr);
    if (!shared_) return;
    // The order matters. The graphs and pool objects go first, then the script is reset so that
    // failures a case has set do not reach the next one, and only then is the live count compared
    // with the count taken after the start. After a failed case the session is ended, so that the
    // next case begins on a new one instead of inheriting a doubtful state.
    GiveBack();
    shared_->script() = D3D9Script{};
    EXPECT_EQ(shared_->LiveObjects(), liveAfterStart_) << "every object the case made given back";
    if (HasFailure()) EndShared();
  }
  // The shared start.
  D3D9RecordingLayer& Start() {
    // Starts the library for the first case, and again when a scripted start or a failed case has
    // ended the shared session. Later calls skip the block and set only the caps and the
    // recordings anew.
    if (!shared_ || System_State().started != 1) {
      EndShared();
      shared_ = std::make_unique<D3D9RecordingLayer>();
      GraphicsConfig_SetUseDirect3D11(0);
      EXPECT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
      EXPECT_EQ(TestSupport::StartLibraryWithTitle("D3D9GraphTextures"), 0);
      EXPECT_EQ(g_GraphicsApiType, GraphicsApi_D3D9);
      // Objects that the start itself left in the pools are given back before counting, because
      // TearDown empties the pools before it compares. Without this the baseline could be higher
      // than what a case can return to.
      GiveBack();
      liveAfterStart_ = shared_->LiveObjects();
    }
    // Textures in powers of two, so an image leaves an unused edge in its piece.
    TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
    // Set on each call, since TearDown lifts the override. With it a 100 x 60 image gets a 128 x
    // 64 texture, which the edge and mip level cases rely on.
    caps.powerOfTwoRequired = 1;
    TestSupport::SetGraphicsCapsOverride(&caps);
    // Drops what the start or the previous case recorded, so a case that counts calls or indexes
    // rectLocks from 0 sees its own.
    shared_->ClearCalls();
    shared_->rectLocks.clear();
    shared_->drawnVertices.clear();
    shared_->indexedDraws.clear();
    return *shared_;
  }
  // A start of the case's own, on its script and device kind.
  D3D9RecordingLayer& Start(D3D9Script script, int allow9Ex = 1) {
    // The library's state is global, so the shared session has to end before another one starts.
    // The next case that calls the plain Start makes a new shared session.
    EndShared();
    return D3D9RecordedLibrary::Start(std::move(script), allow9Ex);
  }
  // The graphs and the upload pool's objects.
  static void GiveBack() {
    // Deletes graph handles and pooled upload objects, nothing else. A case on the shared start
    // that makes other kinds of handle must delete them itself, or the live count in TearDown will
    // not match.
    GraphHandle_DeleteAll();
    Graphics_D3D9_SysMemPool_ReleaseAllTextures(0);
    Graphics_D3D9_SysMemPool_ReleaseAllSurfaces(0);
  }
  // May be called at any time: without a shared session it does nothing, and a library that has
  // already ended is not ended twice. The layer is destroyed last, because ending the library
  // releases objects that it counts, and the count is read from it afterwards.
  static void EndShared() {
    if (!shared_) return;
    if (System_State().started == 1) Library_End();
    EXPECT_EQ(shared_->LiveObjects(), 0) << "every object given back";
    GraphicsConfig_SetUseDirect3D11(1);
    shared_.reset();
  }
  // Static because googletest builds a new fixture object for each case, while the session has to
  // outlive them.
  static inline std::unique_ptr<D3D9RecordingLayer> shared_;
  static inline int liveAfterStart_ = 0;
};

// An A8R8G8B8 image of seeded noise; faces follow each other.
struct NoiseImage {
  // The image header points into the vector beside it, so the struct has to outlive the transfers
  // that use it. A copy's header would still point at the first object's pixels.
  BASEIMAGE image = {};
  std::vector<uint32_t> pixels;
  NoiseImage(int width, int height, unsigned seed, int faces = 1) {
    ColorData_SetARGB8(&image.format);
    image.width = width;
    image.height = height;
    image.pitch = width * 4;
    // Six faces mark a cube image; any other count is recorded as 0, a single picture.
    image.imageCount = faces == 6 ? 6 : 0;
    pixels.resize(static_cast<size_t>(width) * height * faces);
    std::mt19937 random(seed);
    for (uint32_t& pixel : pixels) pixel = static_cast<uint32_t>(random());
    image.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  }
  // Coordinates are not checked. In a 16 x 16 cube image, face 2, x 5, y 3 is element (2 * 16 + 3)
  // * 16 + 5 = 565.
  uint32_t At(int x, int y, int face = 0) const {
    return pixels[(static_cast<size_t>(face) * image.height + y) * image.width + x];
  }
};

// Reads one 4-byte texel from the memory a lock handed out. Rows are stepped by the lock's own
// pitch, which may be larger than the width times 4. It does not fit 16-bit or block formats;
// those cases read the bits themselves.
uint32_t Texel(const D3D9RecordingLayer::RectLock& lock, int x, int y) {
  uint32_t value;
  std::memcpy(&value, lock.bits + static_cast<size_t>(y) * lock.pitch + static_cast<size_t>(x) * 4, 4);
  return value;
}

TEST_F(D3D9GraphTextures, EachKindOfGraphGetsItsObjects) {
  D3D9Script script;
  // The device offers two samples at most.
  script.multisampleLevels = [](D3DFORMAT, D3DMULTISAMPLE_TYPE type) { return type <= 2 ? 1ul : 0ul; };
  D3D9RecordingLayer& calls = Start(script);
  // The depth surface expectations below hold on an unsampled screen, so this is checked before
  // any graph is made.
  ASSERT_LE(g_GraphicsSystem.multisampleCount, 1) << "the screen is not multisampled";

  // A plain texture: one texture in the default pool, its level-0 surface, nothing else.
  GraphCreateParams managed = TextureParams();
  // The managed pool is asked for on purpose: on a 9Ex device the flag has to come back as 0 and
  // the texture has to land in the default pool. The plain device case further down checks the
  // opposite.
  managed.managedTextureFlag = 1;
  const int plain = MakeGraph(managed, 64, 64);
  ASSERT_GE(plain, 0);
  EXPECT_NE(Piece(plain)->texture, nullptr);
  EXPECT_NE(Piece(plain)->surfaces[0], nullptr);
  EXPECT_EQ(Piece(plain)->surfaces[1], nullptr);
  EXPECT_EQ(Piece(plain)->multisampleSurface, nullptr);
  EXPECT_EQ(Piece(plain)->depthSurface, nullptr);
  EXPECT_EQ(Orig(plain)->format.managedFlag, 0) << "9Ex has no managed pool";
  EXPECT_EQ(calls.CallsStartingWith("CreateTexture 64 64 1 0 21 0").size(), 1u) << "usage 0, default pool";

  // Drawable with four samples asked for: two made, and a depth surface of its own since the
  // screen has none.
  GraphCreateParams target;
  GraphCreateParams_InitRenderTarget(&target, 32, 1);
  target.multisampleCount = 4;
  calls.ClearCalls();
  const int multisampled = MakeGraph(target, 64, 32);
  ASSERT_GE(multisampled, 0);
  // The recorded words follow the Direct3D call: width, height, format, sample type, quality,
  // lockable. Four samples were asked for and the script refuses types above 2, so type 2 is
  // expected. Direct3D 9 textures cannot be multisampled themselves, hence a render target surface
  // beside the texture.
  EXPECT_EQ(calls.CallsStartingWith("CreateRenderTarget 64 32 21 2 0 0").size(), 1u);
  EXPECT_EQ(calls.CallsStartingWith("CreateDepthStencilSurface 64 32").size(), 1u);
  EXPECT_EQ(calls.CallsStartingWith("CreateTexture 64 32 1 1 21 0").size(), 1u) << "render-target usage";
  EXPECT_EQ(calls.CallsStartingWith("ColorFill surface level null 0").size(), 1u) << "cleared to transparent black";
  EXPECT_NE(Piece(multisampled)->multisampleSurface, nullptr);
  EXPECT_NE(Piece(multisampled)->depthSurface, nullptr);

  // Without sampling on an unsampled screen: no depth surface.
  target.multisampleCount = 0;
  const int single = MakeGraph(target, 32, 32);
  ASSERT_GE(single, 0);
  EXPECT_EQ(Piece(single)->multisampleSurface, nullptr);
  EXPECT_EQ(Piece(single)->depthSurface, nullptr);

  // One sample is Direct3D 9's non-maskable multisampling: a multisample surface, and on this
  // unsampled screen a depth surface sampled like it.
  target.multisampleCount = 1;
  calls.ClearCalls();
  const int nonMaskable = MakeGraph(target, 64, 32);
  ASSERT_GE(nonMaskable, 0);
  EXPECT_EQ(calls.CallsStartingWith("CreateRenderTarget 64 32 21 1 0 0").size(), 1u);
  const std::vector<std::string> depth = calls.CallsStartingWith("CreateDepthStencilSurface 64 32 ");
  ASSERT_EQ(depth.size(), 1u);
  // The depth format in the fourth word is not fixed by this case, so the line is split into words
  // and only the fifth, the sample type, is compared. Direct3D 9 requires a depth surface to have
  // the same sampling as the render target it is used with.
  std::istringstream fields(depth[0]);
  std::string call, width, height, format, samples;
  fields >> call >> width >> height >> format >> samples;
  EXPECT_EQ(samples, "1") << depth[0];
  EXPECT_NE(Piece(nonMaskable)->depthSurface, nullptr);

  // A drawable cube map: six faces, no multisample or depth surface.
  target.multisampleCount = 4;
  // The four samples stay asked for, which shows that the cube flag wins over them: no
  // CreateRenderTarget call may appear.
  target.cubeMapFlag = 1;
  calls.ClearCalls();
  const int cube = MakeGraph(target, 16, 16);
  ASSERT_GE(cube, 0);
  EXPECT_EQ(calls.CallsStartingWith("CubeGetCubeMapSurface").size(), 6u);
  for (IDirect3DSurface9* face : Piece(cube)->surfaces) EXPECT_NE(face, nullptr);
  EXPECT_EQ(Piece(cube)->multisampleSurface, nullptr);
  EXPECT_EQ(Piece(cube)->depthSurface, nullptr);
  EXPECT_TRUE(calls.CallsStartingWith("CreateRenderTarget").empty());

  // Creation again makes nothing but the depth surface the decision asks for.
  D3D9GraphTexture before = *Piece(multisampled);
  calls.ClearCalls();
  ASSERT_EQ(Graphics_Hardware_CreateGraphTextures_PF(Orig(multisampled), 0), 0);
  EXPECT_TRUE(calls.CallsStartingWith("CreateTexture").empty());
  EXPECT_TRUE(calls.CallsStartingWith("CreateRenderTarget").empty());
  EXPECT_TRUE(calls.CallsStartingWith("TexGetSurfaceLevel").empty());
  EXPECT_EQ(calls.CallsStartingWith("CreateDepthStencilSurface").size(), 1u);
  EXPECT_EQ(Piece(multisampled)->texture, before.texture);
  EXPECT_EQ(Piece(multisampled)->multisampleSurface, before.multisampleSurface);

  // After release every pointer is null.
  for (int graph : {plain, multisampled, single, nonMaskable, cube}) {
    ASSERT_EQ(Graphics_Hardware_ReleaseGraphTextures_PF(Orig(graph)), 0);
    const D3D9GraphTexture* objects = Piece(graph);
    // Reads the struct as nine pointers in a row, so that no member can be forgotten. A pointer
    // added to D3D9GraphTexture needs the count raised, and a member that is not a pointer would
    // break this reading.
    const void* const* words = reinterpret_cast<const void* const*>(objects);
    for (int word = 0; word < 9; ++word) EXPECT_EQ(words[word], nullptr) << graph << " word " << word;
  }
}

// Around a device reset the objects of the handles go and come back kind by kind: graphs, shadow
// maps, vertex buffers, index buffers and shaders (upload pools last when going, first when coming).
TEST_F(D3D9GraphTextures, HandleObjectsGoAndComeBackKindByKind) {
  // Runs on a session of its own, because it also makes a shadow map, buffers and a shader, which
  // the shared session's GiveBack does not name.
  D3D9RecordingLayer& calls = Start(D3D9Script{});
  const int graph = MakeGraph(TextureParams(), 32, 32);
  const int shadowMap = ShadowMap_Create(64, 64, 16);
  const int vertices = VertexBuffer_Create(4, 0);
  const int indices = IndexBuffer_Create(6, 0);
  // The smallest vertex shader code: a version token and the end token with no instruction between
  // them, 8 bytes in all.
  const uint32_t code[2] = {0xFFFE0200, 0x0000FFFF};
  const int shader = ShaderHandle_CreateFromMemory(0, code, 8, 0, 0, 0);
  for (int handle : {graph, shadowMap, vertices, indices, shader}) ASSERT_GE(handle, 0);
  // Where the first call of each kind's objects falls among the recorded calls.
  const auto order = [&calls](const std::vector<std::string>& firsts) {
    // Finds for each prefix the index of the first recorded call that starts with it; rfind with
    // position 0 tests the start of the line only. Later calls with the same name, from another
    // kind, do not count. A prefix that is not found gets the number of calls as its index, which
    // could still look sorted at the end of the list, so the check against the size is what
    // reports it.
    std::vector<size_t> at;
    for (const std::string& first : firsts) {
      const std::vector<std::string>& lines = calls.calls();
      size_t index = 0;
      while (index < lines.size() && lines[index].rfind(first, 0) != 0) ++index;
      EXPECT_LT(index, lines.size()) << first;
      at.push_back(index);
    }
    return at;
  };
  calls.ClearCalls();
  ASSERT_EQ(Graphics_D3D9_ReleaseHandleObjects(), 0);
  const std::vector<size_t> released =
      order({"Release CreateTexture", "Release CreateDepthStencilSurface", "Release CreateVertexBuffer",
             "Release CreateIndexBuffer", "Release CreateVertexShader"});
  // Ascending indices mean that the kinds went in the listed order: first calls at 0, 3, 5, 6 and
  // 7 pass, while 3, 0, 5, 6 and 7 fail.
  EXPECT_TRUE(std::is_sorted(released.begin(), released.end()));
  calls.ClearCalls();
  ASSERT_EQ(Graphics_D3D9_RecreateHandleObjects(), 0);
  const std::vector<size_t> made = order(
      {"CreateTexture", "CreateDepthStencilSurface", "CreateVertexBuffer", "CreateIndexBuffer", "CreateVertexShader"});
  EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));
}

TEST_F(D3D9GraphTextures, ManagedGraphStaysManagedOnAPlainDeviceAndAMissingFormatMakesNothing) {
  // The 0 asks for a plain Direct3D 9 device, which has the managed pool that 9Ex lacks.
  D3D9RecordingLayer& calls = Start({}, 0);
  GraphCreateParams managed = TextureParams();
  managed.managedTextureFlag = 1;
  const int graph = MakeGraph(managed, 32, 32);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(Orig(graph)->format.managedFlag, 1);
  EXPECT_EQ(calls.CallsStartingWith("CreateTexture 32 32 1 0 21 1").size(), 1u) << "managed pool";

  // Blanks the graph's entry in the global format table. The graph's textures are released first,
  // since creation leaves existing ones in place and would have no texture to make. The checks up
  // to the restoring line are EXPECT, not ASSERT, so a failure among them does not leave the table
  // blank.
  const int code = Orig(graph)->formatCode;
  const D3DFORMAT kept = g_D3D9Renderer.textureFormats[code];
  g_D3D9Renderer.textureFormats[code] = D3DFMT_UNKNOWN;
  Graphics_Hardware_ReleaseGraphTextures_PF(Orig(graph));
  LogCapture log;
  calls.ClearCalls();
  EXPECT_EQ(Graphics_Hardware_CreateGraphTextures_PF(Orig(graph), 0), -1);
  EXPECT_TRUE(calls.calls().empty());
  // The log line says that there is no texture format that can be created for the specified
  // format.
  EXPECT_TRUE(log.Contains(Utf8(u8"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした")));
  g_D3D9Renderer.textureFormats[code] = kept;
}

TEST(D3D9GraphTextureFormats, ColorDataOfTheFormats) {
  struct Case {
    int format;
    int bytesPerPixel;
    uint32_t redMask;
    int channels, channelBits, floatFlag;
  };
  // A row with 0 channels is a format described by bit masks, and its red mask is checked. The
  // other rows are described by channel count, bits per channel and a float flag, and their mask
  // column is not used.
  const Case cases[] = {{D3DFMT_A8R8G8B8, 4, 0xFF0000, 0, 0, 0}, {D3DFMT_R5G6B5, 2, 0xF800, 0, 0, 0},
                        {D3DFMT_A2B10G10R10, 4, 0x3FF, 0, 0, 0}, {D3DFMT_R3G3B2, 1, 0xE0, 0, 0, 0},
                        {D3DFMT_R16F, 2, 0, 1, 16, 1},           {D3DFMT_A32B32G32R32F, 16, 0, 4, 32, 1},
                        {D3DFMT_G16R16, 4, 0, 2, 16, 0},         {D3DFMT_L8, 1, 0, 1, 8, 0}};
  for (const Case& c : cases) {
    const ColorData* data = Graphics_D3D9_GetColorDataOfFormat(c.format);
    ASSERT_NE(data, nullptr) << c.format;
    EXPECT_EQ(data->bytesPerPixel, c.bytesPerPixel) << c.format;
    if (c.channels == 0) {
      EXPECT_EQ(data->redMask, c.redMask) << c.format;
    }
    if (c.channels != 0) {
      EXPECT_EQ(data->channelCount, c.channels) << c.format;
      EXPECT_EQ(data->channelBits, c.channelBits) << c.format;
      EXPECT_EQ(data->floatFlag, c.floatFlag) << c.format;
    }
  }
  for (int none : {static_cast<int>(D3DFMT_A8), static_cast<int>(D3DFMT_DXT1), static_cast<int>(D3DFMT_DXT5), 0})
    EXPECT_EQ(Graphics_D3D9_GetColorDataOfFormat(none), nullptr) << none;
  // Both formats share one table entry, so the pointers themselves are compared.
  EXPECT_EQ(Graphics_D3D9_GetColorDataOfFormat(D3DFMT_A8L8), Graphics_D3D9_GetColorDataOfFormat(D3DFMT_V8U8));
  EXPECT_EQ(Graphics_D3D9_ExplicitTextureFormat(4), D3DFMT_R5G6B5);
  EXPECT_EQ(Graphics_D3D9_ExplicitTextureFormat(22), D3DFMT_A32B32G32R32F);
  EXPECT_EQ(Graphics_D3D9_ExplicitTextureFormat(23), D3DFMT_UNKNOWN);
}

TEST(D3D9GraphTextureFormats, BlockCheckByKind) {
  // Clearing the whole renderer state would break a running library. None runs here: googletest
  // keeps a suite's cases together, and D3D9GraphTextures ends its session when its last case is
  // done.
  g_D3D9Renderer = {};
  GraphOrigData orig = {};
  orig.formatCode = 16;
  orig.format.hardwareFlag = 1;
  g_D3D9Renderer.textureFormats[16] = D3DFMT_DXT5;
  struct Case {
    int kind, alphaKind, image, alpha;
  };
  // A result of 1 means that the blocks do not fit the texture. With the DXT5 entry, kind 5 fits,
  // while 1 and 6 as image and 2 and 7 as alpha do not. Kinds 0 and 8 as image, and the negative
  // alpha kinds, are not blocks to refuse and give 0.
  const Case hardware[] = {{5, -1, 0, 0}, {1, 5, 1, 0}, {6, 7, 1, 1}, {0, 2, 0, 1}, {8, -3, 0, 0}};
  for (const Case& c : hardware) {
    // Both start at -1, which no row expects, so an output left unwritten fails.
    int image = -1, alpha = -1;
    Graphics_Hardware_D3D9_CheckCompressedFormatMismatch_PF(&orig, c.kind, &image, c.alphaKind, &alpha);
    EXPECT_EQ(image, c.image) << c.kind;
    EXPECT_EQ(alpha, c.alpha) << c.alphaKind;
  }
  // An explicit plain format takes no blocks.
  orig.format.platformFormat = 2;
  int image = -1;
  // The alpha output may be null here, as there is no alpha kind to report on.
  Graphics_Hardware_D3D9_CheckCompressedFormatMismatch_PF(&orig, 5, &image, -1, nullptr);
  EXPECT_EQ(image, 1);
  orig.format.hardwareFlag = 0;
  // Without the hardware flag no block kind fits, not even 5, which the DXT5 entry accepted above.
  // Kind 0 still passes.
  const Case memory[] = {{5, -1, 1, 0}, {7, 0, 1, 0}, {0, 3, 0, 1}};
  for (const Case& c : memory) {
    int alpha = -1;
    Graphics_Hardware_D3D9_CheckCompressedFormatMismatch_PF(&orig, c.kind, &image, c.alphaKind, &alpha);
    EXPECT_EQ(image, c.image) << c.kind;
    EXPECT_EQ(alpha, c.alpha) << c.alphaKind;
  }
  g_D3D9Renderer = {};
}

TEST_F(D3D9GraphTextures, PartOfAPieceGoesThroughAPoolSurfaceWithTheEdgeRepeated) {
  D3D9RecordingLayer& calls = Start();
  const int graph = MakeGraph(TextureParams(), 100, 100);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(Orig(graph)->pieces[0].textureWidth, 128);
  ASSERT_EQ(Graphics_D3D9_GraphTextureFormat(Orig(graph)), D3DFMT_A8R8G8B8);
  NoiseImage noise(100, 100, 7);
  const IntRect all = {0, 0, 100, 100};
  calls.ClearCalls();
  calls.rectLocks.clear();
  ASSERT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0), 0);
  ASSERT_EQ(calls.rectLocks.size(), 1u);
  const auto& lock = calls.rectLocks[0];
  // The layer names an object after the call that made it, so this shows that the lock was on the
  // pool's surface and not on the graph's own texture.
  EXPECT_EQ(lock.object, "CreateOffscreenPlainSurface");
  // The image is 100 wide and the texture 128, so one more column and one more row are written.
  // Linear filtering at the image's edge reads that neighbour; without the copy it would mix in
  // whatever the unused part of the texture holds.
  EXPECT_EQ(lock.rect.right, 101);
  EXPECT_EQ(lock.rect.bottom, 101);
  EXPECT_EQ(lock.flags, static_cast<DWORD>(D3DLOCK_DISCARD));
  EXPECT_EQ(calls.CallsStartingWith("CreateOffscreenPlainSurface 128 128 21 2").size(), 1u);
  // The words are source, source rectangle, destination and destination point; & stands for a
  // pointer that was given, where a missing one is recorded as null.
  EXPECT_EQ(calls.CallsStartingWith("UpdateSurface CreateOffscreenPlainSurface & surface level &").size(), 1u);
  int wrong = 0;
  for (int y = 0; y <= 100; ++y) {
    for (int x = 0; x <= 100; ++x) {
      // The pixel at (100, 40), for example, has to equal the image's (99, 40).
      const uint32_t expected = noise.At(x < 100 ? x : 99, y < 100 ? y : 99);
      if (Texel(lock, x, y) != expected) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "column 100 and row 100 repeat column 99 and row 99, the corner (99, 99)";
  EXPECT_EQ(g_D3D9SysMemPool.surfaces[0].inUse, 0) << "the pool surface is back";

  // An empty rectangle writes nothing.
  calls.ClearCalls();
  // Left equals right, so the rectangle has no width although it is 4 high. That counts as
  // success, not as an error.
  const IntRect empty = {5, 5, 5, 9};
  EXPECT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&empty, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0),
            0);
  EXPECT_TRUE(calls.CallsStartingWith("SurfLockRect").empty());
}

TEST_F(D3D9GraphTextures, AFillWhoseTransferFailsReportsTheFailure) {
  D3D9RecordingLayer& calls = Start();
  const int graph = MakeGraph(TextureParams(), 100, 100);
  ASSERT_GE(graph, 0);
  // The same fill succeeds first, so the -1 below can come only from the lock failure set between
  // the two.
  EXPECT_EQ(GraphImage_FillRect(graph, 10, 10, 20, 20, 255, 0, 0, 255), 0);
  // The key is the call and the object it is made on. TearDown resets the script, so the failure
  // ends with this case.
  calls.script().failing["SurfLockRect CreateOffscreenPlainSurface"] = E_FAIL;
  EXPECT_EQ(GraphImage_FillRect(graph, 10, 10, 20, 20, 255, 0, 0, 255), -1);
}

TEST_F(D3D9GraphTextures, WholeCubePiecesGoThroughAPoolTextureFaceByFace) {
  D3D9RecordingLayer& calls = Start();
  GraphCreateParams params = TextureParams();
  params.cubeMapFlag = 1;
  const int graph = MakeGraph(params, 16, 16);
  ASSERT_GE(graph, 0);
  NoiseImage noise(16, 16, 3, 6);
  const IntRect all = {0, 0, 16, 16};
  calls.ClearCalls();
  calls.rectLocks.clear();
  ASSERT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0), 0);
  EXPECT_EQ(calls.CallsStartingWith("CreateCubeTexture 16 1 512 21 2").size(), 1u) << "a pooled cube texture";
  // One lock for each face, in face order, so the lock's index is also the face in the noise
  // image.
  ASSERT_EQ(calls.rectLocks.size(), 6u);
  for (int face = 0; face < 6; ++face) {
    const auto& lock = calls.rectLocks[face];
    EXPECT_EQ(lock.call, "CubeLockRect");
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) wrong += Texel(lock, x, y) != noise.At(x, y, face);
    EXPECT_EQ(wrong, 0) << "face " << face;
  }
  // A single UpdateTexture carries all six faces. Source and destination have the same name
  // because CreateCubeTexture made both the pooled texture and the graph's.
  EXPECT_EQ(calls.CallsStartingWith("UpdateTexture CreateCubeTexture CreateCubeTexture").size(), 1u);
}

TEST_F(D3D9GraphTextures, MipLevelsAreTwoByTwoMeansOfTheEdgeExtendedImage) {
  D3D9RecordingLayer& calls = Start();
  const int graph = MakeGraph(TextureParams(-1), 100, 60);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(Orig(graph)->pieces[0].textureWidth, 128);
  ASSERT_EQ(Orig(graph)->pieces[0].textureHeight, 64);
  const int levels = Orig(graph)->mipLevelCount;
  // The short side of 64 takes seven levels to reach one texel: 64, 32, 16, 8, 4, 2, 1.
  ASSERT_GE(levels, 7) << "down to one texel on the short side";
  NoiseImage noise(100, 60, 11);
  // The test's own levels: the image extended to 128 x 64 by repeating its edges, then halved
  // with truncating 2 x 2 means per channel.
  std::vector<std::vector<uint32_t>> expected(1, std::vector<uint32_t>(128 * 64));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) expected[0][y * 128 + x] = noise.At(x < 100 ? x : 99, y < 60 ? y : 59);
  // pw and ph hold the size of the level above, from which each level is computed. A side that has
  // reached 1 stays 1 while the other goes on halving.
  for (int level = 1, pw = 128, ph = 64; level < levels; ++level) {
    const int w = pw > 1 ? pw / 2 : 1, h = ph > 1 ? ph / 2 : 1;
    const std::vector<uint32_t>& up = expected.back();
    std::vector<uint32_t> down(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          // Dividing by the number of texels found, not by a fixed 4, covers a level above that is
          // one texel high: 2 x 1 becomes 1 x 1 as the mean of two. The division truncates, so
          // channel values 1, 2, 2 and 2 give 7 / 4 = 1. Channels are summed apart so that none
          // carries into the next.
          int sum = 0, count = 0;
          for (int dy = 0; dy < 2 && y * 2 + dy < ph; ++dy)
            for (int dx = 0; dx < 2 && x * 2 + dx < pw; ++dx, ++count)
              sum += (up[(y * 2 + dy) * pw + x * 2 + dx] >> shift) & 0xFF;
          value |= static_cast<uint32_t>(sum / count) << shift;
        }
        down[y * w + x] = value;
      }
    }
    expected.push_back(down);
    pw = w;
    ph = h;
  }
  const IntRect all = {0, 0, 100, 60};
  calls.rectLocks.clear();
  ASSERT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0), 0);
  ASSERT_EQ(static_cast<int>(calls.rectLocks.size()), levels);
  for (int level = 0; level < levels; ++level) {
    // The larger of the shifted size and 1: at level 7 the width is 128 >> 7 = 1, and the height
    // 64 >> 7 = 0 becomes 1.
    const int w = 128 >> level > 0 ? 128 >> level : 1, h = 64 >> level > 0 ? 64 >> level : 1;
    const auto& lock = calls.rectLocks[level];
    EXPECT_EQ(lock.rect.right, w) << level;
    EXPECT_EQ(lock.rect.bottom, h) << level;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) wrong += Texel(lock, x, y) != expected[level][y * w + x];
    EXPECT_EQ(wrong, 0) << "level " << level;
  }
}

TEST_F(D3D9GraphTextures, BlocksGoOnlyIntoTheirOwnFormatAndPlainPixelsNeverIntoBlocks) {
  D3D9RecordingLayer& calls = Start();
  // 8 x 8 pixels at 4 bits take 32 bytes, and the 4 x 4 level takes one block of 8, together 40.
  // The pattern gives 40 different byte values, so a swapped or shifted block shows.
  std::vector<uint8_t> blocks(40);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 37 + 11);
  BASEIMAGE image = {};
  image.format.formatKind = kColorFormatDxt1;
  image.format.colorBitDepth = 4;
  image.width = image.height = 8;
  image.pixels = blocks.data();
  image.mipmapCount = 2;
  const int graph = MakeGraph(TextureParams(2), 8, 8, 0, kColorFormatDxt1, 2);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(Graphics_D3D9_GraphTextureFormat(Orig(graph)), D3DFMT_DXT1);
  const IntRect all = {0, 0, 8, 8};
  calls.rectLocks.clear();
  ASSERT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &image, nullptr, 0, 0, 1, 0), 0);
  ASSERT_EQ(calls.rectLocks.size(), 2u);
  // Level 0: two rows of two 8-byte blocks; level 1: one block.
  const auto& level0 = calls.rectLocks[0];
  // The two block rows are compared one by one, because the lock's pitch may be larger than the 16
  // bytes of a row.
  EXPECT_EQ(std::memcmp(level0.bits, blocks.data(), 16), 0);
  EXPECT_EQ(std::memcmp(level0.bits + level0.pitch, blocks.data() + 16, 16), 0);
  EXPECT_EQ(std::memcmp(calls.rectLocks[1].bits, blocks.data() + 32, 8), 0);

  // A plain image into the block texture: the line, -1, nothing locked.
  NoiseImage noise(8, 8, 5);
  LogCapture log;
  calls.rectLocks.clear();
  EXPECT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0),
            -1);
  // The log line says that an image in a standard format cannot be transferred to a texture in a
  // DXT format.
  EXPECT_TRUE(log.Contains(Utf8(u8"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません")));
  EXPECT_TRUE(calls.rectLocks.empty());
  // Single level too.
  const int single = MakeGraph(TextureParams(), 8, 8, 0, kColorFormatDxt5, 0);
  ASSERT_GE(single, 0);
  ASSERT_EQ(Graphics_D3D9_GraphTextureFormat(Orig(single)), D3DFMT_DXT5);
  EXPECT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, single, &noise.image, nullptr, 0, 0, 1, 0),
            -1);
  EXPECT_TRUE(calls.rectLocks.empty());
}

TEST_F(D3D9GraphTextures, AnExplicitFormatGetsItsTextureAndItsPixels) {
  D3D9RecordingLayer& calls = Start();
  GraphCreateParams params = TextureParams();
  params.platformTextureFormat = 4;  // R5G6B5
  const int graph = MakeGraph(params, 16, 16, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(calls.CallsStartingWith("CreateTexture 16 16 1 0 23 0").size(), 1u);
  NoiseImage noise(16, 16, 9);
  const IntRect all = {0, 0, 16, 16};
  calls.ClearCalls();
  calls.rectLocks.clear();
  ASSERT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0), 0);
  EXPECT_EQ(calls.CallsStartingWith("CreateTexture 16 16 1 512 23 2").size(), 1u) << "the pool texture matches";
  ASSERT_EQ(calls.rectLocks.size(), 1u);
  int wrong = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint32_t argb = noise.At(x, y);
      // Each channel keeps its top bits without rounding: 5 for red, 6 for green, 5 for blue. For
      // 0xFF8040C0 that is 16, 16 and 24, packed as 0x8218; the alpha is dropped.
      const uint16_t expected = static_cast<uint16_t>(((argb >> 19) & 0x1F) << 11 | ((argb >> 10) & 0x3F) << 5 |
                                                      ((argb >> 3) & 0x1F));
      uint16_t texel;
      std::memcpy(&texel, calls.rectLocks[0].bits + y * calls.rectLocks[0].pitch + x * 2, 2);
      wrong += texel != expected;
    }
  }
  EXPECT_EQ(wrong, 0) << "16-bit texels, not 32-bit ones";
}

TEST_F(D3D9GraphTextures, DrawableGraphsStageSurfacesOrFallBackToOneTemporaryTexture) {
  D3D9RecordingLayer& calls = Start();
  GraphCreateParams params;
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  const int graph = MakeGraph(params, 32, 32);
  ASSERT_GE(graph, 0);
  NoiseImage noise(32, 32, 1);
  const IntRect all = {0, 0, 32, 32};
  calls.ClearCalls();
  ASSERT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0), 0);
  EXPECT_EQ(calls.CallsStartingWith("CreateOffscreenPlainSurface 32 32 21 2").size(), 1u);
  EXPECT_EQ(calls.CallsStartingWith("UpdateSurface CreateOffscreenPlainSurface & surface level &").size(), 1u);

  // No staging surface: one face and one piece go through a temporary texture.
  calls.script().failing["CreateOffscreenPlainSurface"] = E_OUTOFMEMORY;
  calls.ClearCalls();
  ASSERT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&all, 0, 0, graph, &noise.image, nullptr, 0, 0, 1, 0), 0);
  EXPECT_EQ(calls.CallsStartingWith("CreateTexture 32 32 1 0 21 2").size(), 1u);
  EXPECT_EQ(calls.CallsStartingWith("UpdateTexture CreateTexture CreateTexture").size(), 1u);
  // The temporary texture does not come from the pool, so the transfer has to release it before it
  // returns.
  EXPECT_EQ(calls.CallsStartingWith("Release CreateTexture").size(), 1u) << "the temporary texture goes";

  // Six faces cannot.
  params.cubeMapFlag = 1;
  const int cube = MakeGraph(params, 16, 16);
  ASSERT_GE(cube, 0);
  NoiseImage faces(16, 16, 2, 6);
  const IntRect face = {0, 0, 16, 16};
  LogCapture log;
  // The fallback does not cover six faces, and the scripted failure is still in force, so the
  // transfer gives up with -1. The log line says that creating the system memory texture for the
  // image transfer failed.
  EXPECT_EQ(Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(&face, 0, 0, cube, &faces.image, nullptr, 0, 0, 1, 0),
            -1);
  EXPECT_TRUE(log.Contains(Utf8(u8"画像転送用のシステムメモリテクスチャの作成に失敗しました")));
}

}  // namespace
