// The fog, light, anisotropy, texture and view settings on Direct3D 9: each hardware dispatcher
// reaches its Direct3D 9 body and that body sends the device state it names.
#include "media/windows/d3d9/d3d9_3d_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/transform_state.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;

// Runs the hardware dispatchers against a recording layer that stands in for a Direct3D 9 device
// and compares the text lines it records with the expected ones. The API type global selects the
// Direct3D 9 bodies, whose calls end at the layer's device object; some of the values are then
// checked in the state cache too. The second test asks for the shader model before and after a
// device is set. The API type and the shader support setting are process-wide, so each test puts
// back the one it changes.
TEST(D3D9DeviceSettings, EachDispatcherSendsItsState) {
  D3D9RecordingLayer layer;
  g_D3D9StateCache = {};
  g_D3D9Renderer = {};
  // Filled in after the zeroing above, which wipes the caps too; 16 leaves room for the anisotropy
  // of 4 asked for below.
  g_D3D9Renderer.caps.MaxTextureBlendStages = 8;
  g_D3D9Renderer.caps.MaxAnisotropy = 16;
  g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
  const int previous = g_GraphicsApiType;
  g_GraphicsApiType = GraphicsApi_D3D9;
  // Static, so that the lambdas in the table can use it without capturing anything.
  static Mat4F matrix = {};
  static LightParams light = {};
  light.kind = 3;
  struct Case {
    const char* name;
    std::function<int()> call;
    std::vector<std::string> sent;
  };
  // The numbers are Direct3D 9 enum values and raw arguments: 0x112233 is 1122867 in decimal, and
  // fog distances travel as float bits, so 10.0f (0x41200000) reads 1092616192. Texture transforms
  // start at 16, hence 17 for stage 1.
  const std::vector<Case> cases = {
      {"fog colour", [] { return Graphics_Hardware_ApplyFogColor_PF(0x112233); }, {"SetRenderState 34 1122867"}},
      {"fog on", [] { return Graphics_Hardware_ApplyFogEnable_PF(1); }, {"SetRenderState 28 1"}},
      {"fog linear by vertex", [] { return Graphics_Hardware_ApplyFogMode_PF(D3DFOG_LINEAR); },
       {"SetRenderState 140 3"}},
      {"fog from 10 to 20", [] { return Graphics_Hardware_ApplyFogRange_PF(10.0f, 20.0f); },
       {"SetRenderState 36 1092616192", "SetRenderState 37 1101004800"}},
      {"anisotropy of every sampler", [] { return Graphics_Hardware_ApplyMaxAnisotropy_PF(4); },
       {"SetSamplerState 0 10 4", "SetSamplerState 3 10 4"}},
      {"U wraps, V clamps on sampler 2", [] { return Graphics_Hardware_ApplyTextureAddressUV_PF(1, 3, 2); },
       {"SetSamplerState 2 1 1", "SetSamplerState 2 2 3"}},
      {"texture transform of stage 1", [] { return Graphics_Hardware_ApplyTextureTransform_PF(1, &matrix, 1); },
       {"SetTextureStageState 1 24 3", "SetTransform 17 &"}},
      {"view matrix", [] { return Graphics_Hardware_SetViewTransform_PF(&matrix); }, {"SetTransform 2 &"}},
      {"light 1 on", [] { return Graphics_Hardware_EnableLight_PF(1, 1); }, {"LightEnable 1 1"}},
      {"light 0's parameters", [] { return Graphics_Hardware_SetLightParams_PF(0, &light); }, {"SetLight 0 &"}},
  };
  for (const Case& c : cases) {
    // Without this, a line sent by an earlier case could satisfy a later one.
    layer.ClearCalls();
    EXPECT_EQ(c.call(), 0) << c.name;
    // A listed line only has to occur somewhere among the calls, so extra calls and the order go
    // unchecked.
    for (const std::string& line : c.sent) {
      const auto& calls = layer.calls();
      EXPECT_NE(std::find(calls.begin(), calls.end(), line), calls.end()) << c.name << ": " << line;
    }
  }
  EXPECT_EQ(g_D3D9StateCache.fogColor, 0x112233u);
  EXPECT_EQ(g_D3D9StateCache.addressU[2], 1);
  EXPECT_EQ(g_D3D9StateCache.addressV[2], 3);
  EXPECT_EQ(g_D3D9StateCache.lights[0].Type, D3DLIGHT_DIRECTIONAL);
  g_GraphicsApiType = previous;
}

// The shader model is read from the adapter, but only for a device that exists.
TEST(D3D9DeviceSettings, ShaderModelNeedsADevice) {
  D3D9RecordingLayer layer;
  g_D3D9Api.direct3d9 = static_cast<IDirect3D9*>(layer.MakeObject("direct3d9"));
  const int shaderSupport = g_GraphicsSystem.shaderSupport;
  g_GraphicsSystem.shaderSupport = 1;
  EXPECT_EQ(Graphics_Hardware_D3D9_GetShaderModel_PF(), 0);
  // Only the device changes between the two queries, so it accounts for the step from 0 to 300.
  g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
  EXPECT_EQ(Graphics_Hardware_D3D9_GetShaderModel_PF(), 300);
  g_GraphicsSystem.shaderSupport = shaderSupport;
}

}  // namespace
