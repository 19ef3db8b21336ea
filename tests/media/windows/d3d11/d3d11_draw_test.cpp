// Quads drawn on the real device with the base shaders through the state cache: class 0
// untextured and textured, with the texture-alpha (T) and general alpha-test (AT) variants.
// Each scene is read back; with DV_D3D11_DRAW_FOLDER set the pictures are written there as raw
// RGBA for d3d11_draw_test.py, which compares them with its own numpy rendering.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

// Renders one quad per scene into a fresh 64 x 64 RGBA target, setting shaders, layout, buffers
// and alpha test directly through the state cache, then copies the target to a staging texture and
// reads it. Draw builds all the resources, commits the cached state, issues the draw and unbinds
// everything before its resources are released. The test itself checks the corner pixel and one
// pixel inside untextured quads; the full pictures are only written out when the folder variable
// is set.
constexpr int kSize = 64;
constexpr int kTextureSize = 16;

// The texture both sides compute: red and green ramps, blue their sum, alpha stepping by 17.
uint32_t Texel(int x, int y) {
  // Red and green reach at most 240 and blue 30 * 8 = 240, so no channel spills into the next. As
  // 17 is odd, the 256 texels take each alpha from 0 to 255 exactly once, and any reference
  // therefore splits the texture: texel (1, 0) has alpha 17 and texel (0, 1) has 272 & 255 = 16.
  const uint32_t red = x * 16, green = y * 16, blue = (x + y) * 8, alpha = ((x + y * kTextureSize) * 17) & 255;
  return red | green << 8 | blue << 16 | alpha << 24;
}

// A textured quad is as large as the texture, so each pixel shows exactly one texel.
struct Scene {
  const char* name;
  int textured;
  int t, at;
  int comparison;  // alpha test comparison number (AT 1), and 5 for the plain test
  int reference;   // 0-255
  uint8_t colour[4];  // vertex colour, RGBA
  int left, top;      // the quad covers [left, left + 16) x [top, top + 16) (untextured: 32 x 24)
};

// The second scene has alpha equal to its reference, and comparison 5 (greater) drops it. The
// threshold and alpha_ignored scenes differ only in t, which isolates that shader variant.
const Scene kScenes[] = {
    {"untextured", 0, 0, 0, 5, 0, {200, 100, 50, 255}, 8, 16},
    {"untextured_alpha_dropped", 0, 0, 0, 5, 128, {10, 20, 30, 128}, 8, 16},
    {"textured", 1, 0, 0, 5, 0, {255, 255, 255, 255}, 24, 8},
    {"textured_threshold", 1, 0, 0, 5, 128, {255, 255, 255, 255}, 24, 8},
    {"textured_alpha_ignored", 1, 1, 0, 5, 128, {255, 255, 255, 255}, 24, 8},
    {"textured_less_than", 1, 0, 1, 2, 100, {255, 255, 255, 255}, 24, 8},
    {"textured_modulated", 1, 0, 0, 5, 0, {128, 255, 64, 255}, 24, 8},
};

// Releases its object at the end of the scope, also when an assertion returns early, and does
// nothing if creation left the pointer null. It owns one reference without adding any, so it must
// not be copied.
template <typename T>
struct Released {
  T* object = nullptr;
  ~Released() {
    if (object != nullptr) D3DObj_Release(object);
  }
};

class D3D11Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("d3d11_draw_test"), 0);
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_ResetToDefaults(), 0);
  }
  void TearDown() override {
    Graphics_D3D11_Teardown();
    Library_End();
  }

  std::vector<uint32_t> Draw(const Scene& scene) {
    ID3D11Device* device = g_GraphicsApi.device;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = desc.Height = kSize;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    Released<ID3D11Texture2D> target;
    Released<ID3D11RenderTargetView> view;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &target.object), S_OK);
    EXPECT_EQ(device->CreateRenderTargetView(target.object, nullptr, &view.object), S_OK);
    // Direct3D 11 wants the depth view and the render target to match in size, so any depth buffer
    // still bound is removed before the small target goes in.
    Graphics_D3D11_StateCache_SetDepthStencil(nullptr, nullptr);
    Graphics_D3D11_StateCache_SetRenderTarget(0, target.object, view.object);
    const FLOAT clear[4] = {0, 0, 0, 0};
    D3D11Ctx_ClearRenderTargetView(view.object, clear);
    Graphics_D3D11_StateCache_SetViewportRect(0, 0, kSize, kSize);
    // Pixel positions of the target to clip space.
    const float area[4][4] = {{2.0f / kSize, 0, 0, 0}, {0, -2.0f / kSize, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
    Graphics_D3D11_StateCache_SetDrawAreaMatrix(area);
    Graphics_D3D11_StateCache_SetAlphaTestFunc(scene.comparison);
    Graphics_D3D11_StateCache_SetAlphaTestThreshold(scene.reference);

    // Vertex colours go in the byte order the layout was made with.
    const uint8_t* c = scene.colour;
    // For the first scene, 200, 100, 50, 255 packs to 0xFFC86432 in BGRA order and to 0xFF3264C8
    // in RGBA order. The target is RGBA either way, so the pixel read back is the same.
    const uint32_t colour = g_GraphicsSystem.vertexColourBgra
                                ? (uint32_t(c[2]) | uint32_t(c[1]) << 8 | uint32_t(c[0]) << 16 | uint32_t(c[3]) << 24)
                                : (uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24);
    const float x0 = float(scene.left), y0 = float(scene.top);
    const float x1 = x0 + (scene.textured ? kTextureSize : 32), y1 = y0 + (scene.textured ? kTextureSize : 24);
    // The members must stay in this order without padding, because their bytes are copied straight
    // into the vertex buffer.
    struct Vertex {
      float x, y, z, rhw;
      uint32_t colour;
      float u, v;
    };
    // The order is that of a triangle strip: top left, top right, bottom left, bottom right.
    // Swapping the last two would no longer give a full rectangle.
    const Vertex corners[4] = {{x0, y0, 0, 1, colour, 0, 0}, {x1, y0, 0, 1, colour, 1, 0},
                               {x0, y1, 0, 1, colour, 0, 1}, {x1, y1, 0, 1, colour, 1, 1}};
    const int kind = scene.textured ? 1 : 0;
    std::vector<uint8_t> vertices;
    for (const Vertex& corner : corners) {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&corner);
      // Only the leading bytes that the kind's stride covers are copied, which is why the texture
      // coordinates come last.
      vertices.insert(vertices.end(), bytes, bytes + Graphics_D3D11_VertexKindSize(kind));
    }
    D3D11_BUFFER_DESC bufferDesc = {};
    bufferDesc.ByteWidth = static_cast<UINT>(vertices.size());
    bufferDesc.Usage = D3D11_USAGE_IMMUTABLE;
    bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    const D3D11_SUBRESOURCE_DATA vertexData = {vertices.data(), 0, 0};
    Released<ID3D11Buffer> buffer;
    EXPECT_EQ(device->CreateBuffer(&bufferDesc, &vertexData, &buffer.object), S_OK);

    Released<ID3D11Texture2D> texture;
    Released<ID3D11ShaderResourceView> textureView;
    const D3D11BaseShaderSet& shaders = g_D3D11BaseShaders;
    if (scene.textured) {
      std::vector<uint32_t> texels;
      for (int y = 0; y < kTextureSize; ++y) {
        for (int x = 0; x < kTextureSize; ++x) texels.push_back(Texel(x, y));
      }
      // Format, sample count and usage carry over from the target; only size and binding differ.
      D3D11_TEXTURE2D_DESC textureDesc = desc;
      textureDesc.Width = textureDesc.Height = kTextureSize;
      textureDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
      const D3D11_SUBRESOURCE_DATA texelData = {texels.data(), kTextureSize * 4, 0};
      EXPECT_EQ(device->CreateTexture2D(&textureDesc, &texelData, &texture.object), S_OK);
      EXPECT_EQ(device->CreateShaderResourceView(texture.object, nullptr, &textureView.object), S_OK);
      Graphics_D3D11_StateCache_SetPSResources(0, 1, &textureView.object);
      // Table 0 is the one without a blend texture. In class 0, less_than picks entry 1 and
      // alpha_ignored picks entry 2.
      Graphics_D3D11_StateCache_SetPixelShader(shaders.textured[0][0 * 8 + scene.t * 2 + scene.at], 1);
    } else {
      Graphics_D3D11_StateCache_SetPixelShader(shaders.untextured[0 * 2 + scene.at], 1);
    }
    Graphics_D3D11_StateCache_SetVertexShader(shaders.baseVertex[kind], 1);
    // Shader, layout and vertex stride all have to come from the same kind.
    Graphics_D3D11_StateCache_SetInputLayout(g_D3D11InputLayouts.kinds[kind]);
    Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    Graphics_D3D11_StateCache_SetVertexBuffer(buffer.object, static_cast<UINT>(Graphics_D3D11_VertexKindSize(kind)));
    // The setters above only record state in the cache; the draw goes straight to the context, so
    // the state must be committed first.
    Graphics_D3D11_StateCache_Commit();
    D3D11Ctx_Draw(4, 0);

    std::vector<uint32_t> pixels = ReadBack(target.object, desc);
    // The target, buffer and texture are released when this function returns, so the cache must
    // not go on holding pointers to them.
    ID3D11ShaderResourceView* none = nullptr;
    Graphics_D3D11_StateCache_SetPSResources(0, 1, &none);
    Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
    Graphics_D3D11_StateCache_SetRenderTarget(0, nullptr, nullptr);
    return pixels;
  }

  // A default-usage target cannot be mapped, so it is copied to a staging texture. The description
  // is taken by value and changed only in usage and access, since CopyResource needs matching size
  // and format.
  std::vector<uint32_t> ReadBack(ID3D11Texture2D* target, D3D11_TEXTURE2D_DESC desc) {
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Released<ID3D11Texture2D> staging;
    EXPECT_EQ(g_GraphicsApi.device->CreateTexture2D(&desc, nullptr, &staging.object), S_OK);
    D3D11Ctx_CopyResource(staging.object, target);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    std::vector<uint32_t> pixels(kSize * kSize);
    if (D3D11Ctx_Map(staging.object, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      for (int y = 0; y < kSize; ++y) {
        // Rows are copied one at a time because RowPitch may be larger than the 256 bytes of a
        // picture row.
        std::memcpy(&pixels[y * kSize], static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch, kSize * 4);
      }
      D3D11Ctx_Unmap(staging.object, 0);
    }
    return pixels;
  }
};

TEST_F(D3D11Draw, BaseShadersDrawTheirScenes) {
  const char* folder = std::getenv("DV_D3D11_DRAW_FOLDER");
  for (const Scene& scene : kScenes) {
    SCOPED_TRACE(scene.name);
    const std::vector<uint32_t> pixels = Draw(scene);
    // Outside the quad the clear colour stays; the first texel (alpha 0) is never drawn with a
    // plain test above 0.
    EXPECT_EQ(pixels[0], 0u);
    if (!scene.textured) {
      const uint32_t inside = pixels[(scene.top + 4) * kSize + scene.left + 4];
      // The strict less-than mirrors comparison 5: alpha 255 passes against 0 and gives the vertex
      // colour, while 128 against 128 fails and leaves the cleared 0.
      EXPECT_EQ(inside, scene.reference < scene.colour[3]
                            ? uint32_t(scene.colour[0]) | scene.colour[1] << 8 | scene.colour[2] << 16 |
                                  uint32_t(scene.colour[3]) << 24
                            : 0u);
    }
    if (folder != nullptr) {
      const std::string path = std::string(folder) + "\\" + scene.name + ".rgba";
      FILE* file = std::fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr) << path;
      std::fwrite(pixels.data(), 4, pixels.size(), file);
      std::fclose(file);
    }
  }
}

}  // namespace
