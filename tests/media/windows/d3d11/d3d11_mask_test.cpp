// The mask screen on the machine's Direct3D 11 (under Wine): which mask screen takes the drawing
// of a target while the mask is in use, and a mask screen of the target's own shape that the
// device refuses, read back through the back end's own read lock and the library's log.
#include "media/windows/d3d11/d3d11_mask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "tests/support/library_session.h"
#include "tests/support/mask_fit_cases.h"
#include "tests/support/mask_columns.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;

constexpr uint32_t kMaskBackground = 0x3060C0u, kMaskGreen = 0x20C040u;
constexpr int kMaskShownRight = 40;

// The render-target textures of 128 x 64 the back end asks of the device while installed (a mask
// screen of a 128 x 64 target's shape), refused when told; every other texture is made as usual.
struct MaskFitTextures {
  static inline int asked = 0;
  static inline bool refuse = false;
  static HRESULT Create(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out) {
    if (desc != nullptr && desc->Width == 128 && desc->Height == 64 && (desc->BindFlags & D3D11_BIND_RENDER_TARGET)) {
      ++asked;
      if (refuse) {
        *out = nullptr;
        return E_OUTOFMEMORY;
      }
    }
    return D3D11Api_RealCalls().CreateTexture2D(desc, data, out);
  }
  explicit MaskFitTextures(bool refuseAll) {
    asked = 0;
    refuse = refuseAll;
    g_D3D11Calls.CreateTexture2D = Create;
  }
  ~MaskFitTextures() { g_D3D11Calls.CreateTexture2D = D3D11Api_RealCalls().CreateTexture2D; }
};

// One library start for the suite's cases; each gives back the draw settings and its graphs.
class D3D11MaskScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { started_ = TestSupport::StartLibraryWithTitle("d3d11_mask_test") == 0; }
  static void TearDownTestSuite() { Library_End(); }
  void SetUp() override {
    ASSERT_TRUE(started_) << "the library did not start";
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
    DrawState_Save(&settings_);
    g_GraphicsSystem.backgroundRed = kMaskBackground >> 16;
    g_GraphicsSystem.backgroundGreen = (kMaskBackground >> 8) & 0xFF;
    g_GraphicsSystem.backgroundBlue = kMaskBackground & 0xFF;
  }
  void TearDown() override {
    MaskScreen_Delete();
    DrawScreen_SetTarget(kDrawTargetBackScreen);
    DrawState_Restore(&settings_);
    GraphHandle_DeleteAll();
  }
  static inline bool started_ = false;
  DrawSettingsSnapshot settings_{};

  // A 128 x 64 drawable graph, with a depth buffer of its own or without.
  static int MakeGraph(bool depth) {
    GraphCreateParams params;
    GraphCreateParams_InitRenderTarget(&params, 32, 1);
    params.depthBufferFlag = depth ? 1 : 0;
    const int graph = Handle_Create(HandleType_Graph, 0, -1);
    if (graph < 0 || GraphHandle_SetupImage(&params, graph, 128, 64, 1, 1, 0, 0, 0, -1, 0) < 0) return -1;
    return graph;
  }
  // Three boxes over (0, 0, 128, 64) with the mask in use, then the count of the target's pixels
  // there that are not what the mask shows: the draw left of kMaskShownRight, the background
  // elsewhere.
  static int WrongPixelsAfterMaskedBoxes(int target) {
    for (int draw = 0; draw < 3; ++draw)
      if (Draw2D_FillBox(draw * 10, 0, 128, 64, Color_PackScreen(0x20, 0xC0, 0x40)) != 0) return -1;
    if (MaskScreen_SetUse(0) != 0) return -1;
    const IntRect rect = {0, 0, 128, 64};
    BASEIMAGE image = {};
    if (DrawScreen_LockRead(&rect, &image, target, target < 0 ? -1 : 0, target < 0 ? -1 : 0, 1, 0) < 0) return -1;
    const ColorData& f = image.format;
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 128; ++x) {
        uint32_t texel = 0;
        std::memcpy(&texel, image.pixels + size_t(y) * image.pitch + size_t(x) * 4, 4);
        const uint32_t pixel =
            (texel >> f.redShift & 0xFF) << 16 | (texel >> f.greenShift & 0xFF) << 8 | (texel >> f.blueShift & 0xFF);
        wrong += pixel != (x < kMaskShownRight ? kMaskGreen : kMaskBackground);
      }
    }
    DrawScreen_UnlockRead();
    return wrong;
  }
};

// The mask screen texture of the screen's size takes the drawing of every one-sample target it
// covers, with no second texture and no copy at each draw; only a target whose own depth buffer
// would not go beside the texture gets a mask screen of its own shape. Either way the drawing
// shows only where the mask is 0.
TEST_F(D3D11MaskScreen, TheMaskScreenTextureTakesTheDrawingOfEveryTargetItCovers) {
  for (const TestSupport::MaskFitCase& c : TestSupport::kMaskFitCases) {
    SCOPED_TRACE(c.name);
    const int target = c.graph == 0 ? kDrawTargetBackScreen : MakeGraph(c.graph == 2);
    ASSERT_NE(target, -1);
    ASSERT_EQ(DrawScreen_SetTarget(target), 0);
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    MaskFitTextures textures(false);
    ASSERT_EQ(MaskScreen_Create(), 0);
    ASSERT_TRUE(TestSupport::ShowMaskColumnsLeftOf(kMaskShownRight));
    ASSERT_EQ(Draw2D_FillBox(0, 0, 4, 4, Color_PackScreen(0x20, 0xC0, 0x40)), 0);
    const bool intoTexture = g_D3D11StateCache.renderTargetViews[0] == g_D3D11MaskTargets.screenTarget;
    EXPECT_EQ(intoTexture, c.intoTexture);
    EXPECT_EQ(MaskFitTextures::asked, c.intoTexture ? 0 : 1) << "mask screens of the target's shape asked for";
    EXPECT_EQ(WrongPixelsAfterMaskedBoxes(c.graph == 0 ? -1 : target), 0);
    ASSERT_EQ(MaskScreen_Delete(), 0);
    ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
    if (c.graph != 0) {
      ASSERT_EQ(GraphHandle_Delete(target), 0);
    }
  }
}

// A mask screen of the target's shape that the device refuses is asked for and logged once, not
// at every bind of every frame, until the screen mode changes; drawing goes on through the mask
// screen texture.
TEST_F(D3D11MaskScreen, AMaskScreenTheDeviceRefusesIsAskedForAndLoggedOnce) {
  const int graph = MakeGraph(true);
  ASSERT_GE(graph, 0);
  TestSupport::ScratchFolder folder(L"d3d11_mask_refused");
  Log_SetFolder(folder.path().c_str());
  int wrong = -1;
  {
    MaskFitTextures textures(true);
    ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
    ASSERT_EQ(DrawScreen_ClearAll(), 0);
    ASSERT_EQ(MaskScreen_Create(), 0);
    ASSERT_TRUE(TestSupport::ShowMaskColumnsLeftOf(kMaskShownRight));
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
      ASSERT_EQ(Draw2D_FillBox(0, 0, 4, 4, Color_PackScreen(0x20, 0xC0, 0x40)), 0);
    }
    wrong = WrongPixelsAfterMaskedBoxes(graph);
    EXPECT_EQ(MaskFitTextures::asked, 1);
    ASSERT_EQ(MaskScreen_Delete(), 0);
  }
  Log_SetFolder(nullptr);
  const std::string log = TestSupport::ReadFileText(folder.File(L"Log.txt"));
  const std::string line = "マスク用スクリーンテクスチャの作成に失敗しました";
  EXPECT_EQ(TestSupport::CountLogLines(log, line), 1) << log;
  EXPECT_EQ(wrong, 0) << "the draw goes through the mask";

  // A new screen mode asks for the shape once again, and no more than once.
  ASSERT_EQ(GraphicsConfig_SetScreenMode(800, 600, 32, 60), 0);
  {
    MaskFitTextures textures(true);
    ASSERT_EQ(MaskScreen_Create(), 0);
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
      ASSERT_EQ(Draw2D_FillBox(0, 0, 4, 4, Color_PackScreen(0x20, 0xC0, 0x40)), 0);
    }
    EXPECT_EQ(MaskFitTextures::asked, 1) << "in the new mode";
    ASSERT_EQ(MaskScreen_Delete(), 0);
  }
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(GraphicsConfig_SetScreenMode(640, 480, 32, 60), 0);
}

}  // namespace
