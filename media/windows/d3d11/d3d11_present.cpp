// The simple blit, the sub back buffer and the present (see d3d11_present.h).
#include "media/windows/d3d11/d3d11_present.h"

#include <cfloat>
#include <cstring>
#include <initializer_list>

#include "media/base/log.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/model/model_draw.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

// A null Texture means there is no sub back buffer. ShaderView reads Texture, while TargetView
// draws into MultisampleTexture when there is one and into Texture otherwise.
D3D11SubBackBuffer g_D3D11SubBackBuffer = {};

namespace {

// Made by SimpleBlit_Setup, bound by SimpleBlit and released by SimpleBlit_Terminate; a null
// member has not been made.
struct SimpleBlitObjects {
  ID3D11BlendState* copyBlend;
  ID3D11BlendState* alphaBlend;
  ID3D11SamplerState* pointSampler;
  ID3D11SamplerState* linearSampler;
  ID3D11SamplerState* pointWrapSampler;
  ID3D11RasterizerState* rasterizer;
  ID3D11DepthStencilState* depthStencil;
};
SimpleBlitObjects blit = {};

D3D11_SAMPLER_DESC SamplerDesc(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address) {
  D3D11_SAMPLER_DESC desc = {};
  desc.Filter = filter;
  desc.AddressU = desc.AddressV = desc.AddressW = address;
  desc.MaxAnisotropy = 16;
  desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  // The open range keeps the sampler from clamping the mip level.
  desc.MinLOD = -FLT_MAX;
  desc.MaxLOD = FLT_MAX;
  return desc;
}

// Drawing still waiting must go out before the blit replaces the device state or a picture is
// copied, or it would land late and under the wrong target.
void StandardFlush() {
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
}

}  // namespace

// Stops at the first object the device refuses and returns -1, keeping those already made.
int Graphics_D3D11_SimpleBlit_Setup() {
  Log_AddUtf16(u"画像の単純転送処理の初期化... ");
  if (blit.copyBlend == nullptr) {
    D3D11_BLEND_DESC desc = {};
    // One times the source plus zero times the target overwrites the target, alpha included.
    for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
      target = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
                D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    }
    if (D3D11Dev_CreateBlendState(&desc, &blit.copyBlend) != S_OK) {
      blit.copyBlend = nullptr;
      Log_AddUtf16(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
    // Changing target 0 is enough: IndependentBlendEnable is left FALSE, so Direct3D applies its
    // settings to all targets. Alpha is blended like colour: source alpha 0.5 over target alpha 1
    // leaves 0.5 * 0.5 + 1 * 0.5 = 0.75.
    desc.RenderTarget[0] = {TRUE,
                            D3D11_BLEND_SRC_ALPHA,
                            D3D11_BLEND_INV_SRC_ALPHA,
                            D3D11_BLEND_OP_ADD,
                            D3D11_BLEND_SRC_ALPHA,
                            D3D11_BLEND_INV_SRC_ALPHA,
                            D3D11_BLEND_OP_ADD,
                            D3D11_COLOR_WRITE_ENABLE_ALL};
    if (D3D11Dev_CreateBlendState(&desc, &blit.alphaBlend) != S_OK) {
      blit.alphaBlend = nullptr;
      Log_AddUtf16(u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
  }
  // Ties a sampler slot to its settings and to the message logged when it cannot be made.
  struct SamplerStep {
    ID3D11SamplerState** slot;
    D3D11_FILTER filter;
    D3D11_TEXTURE_ADDRESS_MODE address;
    const char16_t* failure;
  };
  const SamplerStep samplers[3] = {
      {&blit.pointSampler, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
       u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
      {&blit.linearSampler, D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP,
       u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
      {&blit.pointWrapSampler, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP,
       u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
  };
  for (const SamplerStep& step : samplers) {
    // A sampler already made is kept, so a call after a failure goes on with the missing ones.
    if (*step.slot != nullptr) continue;
    const D3D11_SAMPLER_DESC desc = SamplerDesc(step.filter, step.address);
    if (D3D11Dev_CreateSamplerState(&desc, step.slot) != S_OK) {
      *step.slot = nullptr;
      Log_AddUtf16(step.failure);
      return -1;
    }
  }
  if (blit.rasterizer == nullptr) {
    D3D11_RASTERIZER_DESC desc = {};
    desc.FillMode = D3D11_FILL_SOLID;
    // Clockwise triangles are the front here, which is how the blit orders its corners; a
    // destination with left and right swapped would be culled. Scissoring stays off, so a scissor
    // rectangle set for other drawing does not cut the blit.
    desc.CullMode = D3D11_CULL_BACK;
    desc.DepthClipEnable = TRUE;
    if (D3D11Dev_CreateRasterizerState(&desc, &blit.rasterizer) != S_OK) {
      blit.rasterizer = nullptr;
      Log_AddUtf16(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
      return -1;
    }
  }
  if (blit.depthStencil == nullptr) {
    // DepthEnable and StencilEnable stay FALSE, which suits a blit that binds no depth view.
    D3D11_DEPTH_STENCIL_DESC desc = {};
    desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    desc.DepthFunc = D3D11_COMPARISON_ALWAYS;
    desc.StencilReadMask = desc.StencilWriteMask = 0xFF;
    desc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    desc.BackFace = desc.FrontFace;
    if (D3D11Dev_CreateDepthStencilState(&desc, &blit.depthStencil) != S_OK) {
      blit.depthStencil = nullptr;
      Log_AddUtf16(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
      return -1;
    }
  }
  Log_AddUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_SimpleBlit_Terminate() {
  for (ID3D11SamplerState** sampler : {&blit.pointSampler, &blit.linearSampler, &blit.pointWrapSampler}) {
    if (*sampler != nullptr) D3D11Obj_ReleaseSamplerState(*sampler);
    *sampler = nullptr;
  }
  if (blit.rasterizer != nullptr) D3D11Obj_ReleaseRasterizerState(blit.rasterizer);
  if (blit.depthStencil != nullptr) D3D11Obj_ReleaseDepthStencilState(blit.depthStencil);
  if (blit.copyBlend != nullptr) D3D11Obj_ReleaseBlendState(blit.copyBlend);
  if (blit.alphaBlend != nullptr) D3D11Obj_ReleaseBlendState(blit.alphaBlend);
  // The null copyBlend makes SimpleBlit return early until Setup has run again.
  blit = {};
  return 0;
}

namespace {

// Position in clip space, then the coordinates in the first and second source. The order and the
// 24-byte size must match the simpleTransfer input layout.
struct BlitVertex {
  float x, y, u, v, u2, v2;
};
// The form for vertices given by the caller: a position and eight coordinate pairs, 72 bytes,
// matching the simpleTransfer8 layout.
struct BlitVertex8 {
  float x, y;
  float uv[8][2];
};

// Writes the vertices into the shared vertex buffer: 0, or -1.
int UploadBlitVertices(const void* vertices, size_t bytes) {
  D3D11VertexBatch& batch = g_D3D11VertexBatch;
  // The buffer is shared, so its capacity is checked on every upload, before it is mapped.
  if (Graphics_D3D11_SharedVertexBuffer_Ensure(static_cast<int>(bytes)) < 0) return -1;
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  // Discarding hands out fresh storage, so draws already queued keep their vertices. The old
  // contents are lost, which is why the data goes in from offset 0, where the blit reads it.
  if (D3D11Ctx_Map(batch.sharedVertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return -1;
  std::memcpy(mapped.pData, vertices, bytes);
  D3D11Ctx_Unmap(batch.sharedVertexBuffer, 0);
  return 0;
}

// A null texture gives an all-zero description, which the blit relies on when there is no second
// source.
D3D11_TEXTURE2D_DESC TextureDesc(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc = {};
  if (texture != nullptr) D3D11Texture2D_GetDesc(texture, &desc);
  return desc;
}

}  // namespace

// Draws one four-vertex strip straight on the device context, past the state cache, and then has
// the cache send its recorded state again. A null rectangle stands for the whole texture, and null
// shaders select the built-in ones. The result is 0 even when nothing was drawn, because a
// required object is null or the vertex upload failed, so callers cannot learn of a failure from
// it.
int Graphics_D3D11_SimpleBlit(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const IntRect* sourceRect,
                              ID3D11Texture2D* dest, ID3D11RenderTargetView* destTarget, const IntRect* destRect,
                              int linear, int alphaBlend, ID3D11VertexShader* vertexShader,
                              ID3D11PixelShader* pixelShader, ID3D11Texture2D* second,
                              ID3D11ShaderResourceView* secondView, const IntRect* secondRect,
                              const FilterVertex8* vertices, ID3D11Texture2D*,
                              ID3D11ShaderResourceView* thirdView, int thirdPointWrap) {
  StandardFlush();
  if (source == nullptr || dest == nullptr || destTarget == nullptr || blit.copyBlend == nullptr) return 0;
  const D3D11_TEXTURE2D_DESC sourceDesc = TextureDesc(source), destDesc = TextureDesc(dest);
  const D3D11_TEXTURE2D_DESC secondDesc = TextureDesc(second);
  const IntRect wholeSource = {0, 0, int(sourceDesc.Width), int(sourceDesc.Height)};
  const IntRect wholeDest = {0, 0, int(destDesc.Width), int(destDesc.Height)};
  const IntRect wholeSecond = {0, 0, int(secondDesc.Width), int(secondDesc.Height)};
  const IntRect& from = sourceRect != nullptr ? *sourceRect : wholeSource;
  const IntRect& to = destRect != nullptr ? *destRect : wholeDest;
  const IntRect& from2 = secondRect != nullptr ? *secondRect : wholeSecond;
  const float dw = float(destDesc.Width), dh = float(destDesc.Height);
  const float sw = float(sourceDesc.Width), sh = float(sourceDesc.Height);
  // Without a second texture the width and height are 0; dividing by 1 instead keeps the second
  // coordinates finite.
  const float sw2 = secondDesc.Width > 0 ? float(secondDesc.Width) : 1.0f;
  const float sh2 = secondDesc.Height > 0 ? float(secondDesc.Height) : 1.0f;
  UINT stride = 0;
  if (vertices != nullptr) {
    BlitVertex8 corners[4];
    for (int i = 0; i < 4; ++i) {
      // Pixels become clip coordinates from -1 to 1, with y turned over because clip space points
      // up. On a 640 by 480 target, the point (160, 120) becomes (-0.5, 0.5).
      corners[i].x = vertices[i].x / dw * 2 - 1;
      corners[i].y = -(vertices[i].y / dh * 2 - 1);
      // The caller's coordinates go through unscaled, so they must already be normalised, unlike
      // the rectangles in the other branch.
      std::memcpy(corners[i].uv, vertices[i].uv, sizeof(corners[i].uv));
    }
    if (UploadBlitVertices(corners, sizeof(corners)) < 0) return 0;
    stride = sizeof(BlitVertex8);
  } else {
    // The divisors are floats, so the integer corners do not truncate: source x 320 in a 640-wide
    // texture gives 0.5. Rectangle edges need no half-pixel shift, as Direct3D 11 puts pixel
    // centres at half coordinates.
    auto corner = [&](int x, int y, int sx, int sy, int sx2, int sy2) {
      return BlitVertex{x / dw * 2 - 1, -(y / dh * 2 - 1), sx / sw, sy / sh, sx2 / sw2, sy2 / sh2};
    };
    // Top left, top right, bottom left, bottom right is the order a triangle strip needs to cover
    // the rectangle, and it makes the first triangle clockwise.
    const BlitVertex corners[4] = {corner(to.left, to.top, from.left, from.top, from2.left, from2.top),
                                   corner(to.right, to.top, from.right, from.top, from2.right, from2.top),
                                   corner(to.left, to.bottom, from.left, from.bottom, from2.left, from2.bottom),
                                   corner(to.right, to.bottom, from.right, from.bottom, from2.right, from2.bottom)};
    if (UploadBlitVertices(corners, sizeof(corners)) < 0) return 0;
    stride = sizeof(BlitVertex);
  }

  D3D11VertexBatch& batch = g_D3D11VertexBatch;
  const FLOAT factor[4] = {0, 0, 0, 0};
  ID3D11RenderTargetView* targets[1] = {destTarget};
  // The target is set before the source views: the source may still be bound as the render target,
  // as the sub back buffer can be at present, and Direct3D will not keep a texture bound for
  // reading and writing at once.
  D3D11Ctx_OMSetRenderTargets(1, targets, nullptr);
  ID3D11ShaderResourceView* views[3] = {sourceView, secondView, thirdView};
  D3D11Ctx_PSSetShaderResources(0, 3, views);
  // The viewport spans the whole destination, which the division by dw and dh above assumes; the
  // rectangle is placed by the vertices alone.
  const D3D11_VIEWPORT viewport = {0, 0, dw, dh, 0.0f, 1.0f};
  D3D11Ctx_RSSetViewports(1, &viewport);
  ID3D11SamplerState* sampler = linear ? blit.linearSampler : blit.pointSampler;
  // Wrapping is offered for the third texture alone; the first two slots clamp.
  ID3D11SamplerState* samplers[3] = {sampler, sampler, thirdPointWrap ? blit.pointWrapSampler : sampler};
  D3D11Ctx_PSSetSamplers(0, 3, samplers);
  D3D11Ctx_RSSetState(blit.rasterizer);
  D3D11Ctx_OMSetDepthStencilState(blit.depthStencil, 0);
  D3D11Ctx_OMSetBlendState(alphaBlend ? blit.alphaBlend : blit.copyBlend, factor, 0xFFFFFFFF);
  D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The layout follows the vertex form, not the shader, so a caller's own vertex shader must take
  // the inputs of the form it is used with.
  D3D11Ctx_IASetInputLayout(vertices != nullptr ? g_D3D11InputLayouts.simpleTransfer8
                                                : g_D3D11InputLayouts.simpleTransfer);
  D3D11Ctx_PSSetShader(pixelShader != nullptr ? pixelShader : g_D3D11BaseShaders.simpleTransferPixel, nullptr, 0);
  ID3D11VertexShader* builtIn =
      vertices != nullptr ? g_D3D11BaseShaders.simpleTransferVertex8 : g_D3D11BaseShaders.simpleTransferVertex;
  D3D11Ctx_VSSetShader(vertexShader != nullptr ? vertexShader : builtIn, nullptr, 0);
  const UINT offset = 0;
  D3D11Ctx_IASetVertexBuffers(0, 1, &batch.sharedVertexBuffer, &stride, &offset);
  D3D11Ctx_Draw(4, 0);
  ++g_GraphicsSystem.drawCallCount;

  // The device goes back to exactly what the cache records.
  Graphics_D3D11_StateCache_ResendRecordedState();
  return 0;
}

// Copes with a record filled only in part, as the failure path of Setup needs. Clearing it at the
// end lets the next Setup build a new one.
int Graphics_D3D11_SubBackBuffer_Release() {
  D3D11SubBackBuffer& sub = g_D3D11SubBackBuffer;
  // No slot keeps a view that is about to go.
  Graphics_D3D11_StateCache_ForgetRenderTargetView(sub.TargetView);
  if (sub.ShaderView != nullptr) D3D11Obj_ReleaseShaderResourceView(sub.ShaderView);
  if (sub.TargetView != nullptr) D3D11Obj_ReleaseRenderTargetView(sub.TargetView);
  if (sub.MultisampleTexture != nullptr) D3D11Obj_ReleaseTexture2D(sub.MultisampleTexture);
  if (sub.Texture != nullptr) D3D11Obj_ReleaseTexture2D(sub.Texture);
  sub = {};
  return 0;
}

// Returns 0 when the sub back buffer exists or was made, -1 without a device or when an object
// cannot be made. Making it also moves the picture over from the main back buffer and redirects
// drawing into it.
int Graphics_D3D11_SubBackBuffer_Setup() {
  D3D11SubBackBuffer& sub = g_D3D11SubBackBuffer;
  // An existing buffer is kept whatever the screen size is now; a new size takes effect after a
  // release.
  if (sub.Texture != nullptr) return 0;
  if (g_GraphicsApi.device == nullptr) return -1;
  // Drawing that is still waiting belongs to the picture copied below, so it has to reach the back
  // buffer first.
  StandardFlush();
  GraphicsSystemState& g = g_GraphicsSystem;
  sub.Width = g.screenWidth;
  sub.Height = g.screenHeight;
  sub.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = UINT(sub.Width);
  desc.Height = UINT(sub.Height);
  desc.MipLevels = desc.ArraySize = 1;
  desc.Format = sub.Format;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  // A record made only in part is released, so the next call tries again from the start.
  auto fail = [&](const char16_t* message) {
    // Each message passed in must hold three %d fields, for the format, width and height.
    Log_AddFormatUtf16(message, int(sub.Format), sub.Width, sub.Height);
    Graphics_D3D11_SubBackBuffer_Release();
    return -1;
  };
  if (g.multisampleCount > 1 && g_D3D11FormatSet.FeatureLevel >= D3D_FEATURE_LEVEL_10_0) {
    D3D11_TEXTURE2D_DESC multisample = desc;
    UINT count = UINT(g.multisampleCount), quality = UINT(g.multisampleQuality);
    // Count and quality go in by address and are read back afterwards. If the count comes back as
    // 1, no multisampled texture is made and drawing goes straight into Texture.
    D3D11Dev_CheckMultisampleParams(sub.Format, &count, &quality, 0);
    multisample.SampleDesc.Count = count;
    multisample.SampleDesc.Quality = quality;
    if (count > 1 && D3D11Dev_CreateTexture2D(&multisample, nullptr, &sub.MultisampleTexture) != S_OK) {
      sub.MultisampleTexture = nullptr;
      return fail(u"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
  }
  // The plain texture is made in both cases: it is the one the present samples and, with
  // multisampling, the one the samples are resolved into.
  if (D3D11Dev_CreateTexture2D(&desc, nullptr, &sub.Texture) != S_OK) {
    sub.Texture = nullptr;
    return fail(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  D3D11_RENDER_TARGET_VIEW_DESC target = {};
  target.Format = sub.Format;
  // The view dimension has to match the sample count of the texture it is made on, or the device
  // refuses the view.
  target.ViewDimension = sub.MultisampleTexture != nullptr ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
  ID3D11Texture2D* drawn = sub.MultisampleTexture != nullptr ? sub.MultisampleTexture : sub.Texture;
  if (D3D11Dev_CreateRenderTargetView(drawn, &target, &sub.TargetView) != S_OK) {
    sub.TargetView = nullptr;
    return fail(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
  view.Format = sub.Format;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  view.Texture2D.MipLevels = 1;
  if (D3D11Dev_CreateShaderResourceView(sub.Texture, &view, &sub.ShaderView) != S_OK) {
    sub.ShaderView = nullptr;
    return fail(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  if (main.BackBuffer != nullptr && main.BackBufferView != nullptr) {
    // The picture drawn so far comes along.
    const int width = sub.Width < int(main.BackBufferDesc.Width) ? sub.Width : int(main.BackBufferDesc.Width);
    const int height = sub.Height < int(main.BackBufferDesc.Height) ? sub.Height : int(main.BackBufferDesc.Height);
    // One rectangle serves as source and destination, so the copy is pixel for pixel. A 640 by 480
    // screen over an 800 by 450 back buffer copies 640 by 450.
    const IntRect rect = {0, 0, width, height};
    if (main.BackBufferDesc.SampleDesc.Count > 1) {
      // A multisampled back buffer is resolved into a plain texture the blit can sample.
      ID3D11Texture2D* resolved = nullptr;
      ID3D11ShaderResourceView* resolvedView = nullptr;
      // Starting from the back buffer's own description keeps size and format equal, as a resolve
      // requires.
      D3D11_TEXTURE2D_DESC plain = main.BackBufferDesc;
      plain.MipLevels = plain.ArraySize = 1;
      plain.SampleDesc = {1, 0};
      plain.Usage = D3D11_USAGE_DEFAULT;
      plain.BindFlags = D3D11_BIND_SHADER_RESOURCE;
      plain.CPUAccessFlags = plain.MiscFlags = 0;
      // If either object cannot be made, the earlier picture is not carried over, but the setup
      // goes on and still succeeds.
      if (D3D11Dev_CreateTexture2D(&plain, nullptr, &resolved) == S_OK &&
          D3D11Dev_CreateShaderResourceView(resolved, nullptr, &resolvedView) == S_OK) {
        D3D11Ctx_ResolveSubresource(resolved, 0, main.BackBuffer, 0, main.BackBufferDesc.Format);
        Graphics_D3D11_SimpleBlit(resolved, resolvedView, &rect, drawn, sub.TargetView, &rect, 0, 0);
      }
      if (resolvedView != nullptr) D3D11Obj_ReleaseShaderResourceView(resolvedView);
      if (resolved != nullptr) D3D11Obj_ReleaseTexture2D(resolved);
    } else {
      Graphics_D3D11_SimpleBlit(main.BackBuffer, main.BackBufferView, &rect, drawn, sub.TargetView, &rect, 0, 0);
    }
  }
  // Must come after the copy above, which reads this same buffer.
  if (main.BackBufferTarget != nullptr) {
    const FLOAT black[4] = {0, 0, 0, 0};
    D3D11Ctx_ClearRenderTargetView(main.BackBufferTarget, black);
  }
  // ForceReapply is raised for this one call and lowered straight after. From here on drawing goes
  // into the sub back buffer instead of the window's.
  g_D3D11StateCache.ForceReapply = 1;
  Graphics_D3D11_StateCache_SetRenderTarget(0, drawn, sub.TargetView);
  g_D3D11StateCache.ForceReapply = 0;
  return 0;
}

// Makes the buffer ahead of the first present in full screen under a policy other than 0. In the
// other cases it is left to the present. The result is 0 even if the setup failed.
int Graphics_Hardware_D3D11_SetupSubBackBuffer_PF() {
  if (!Window_IsWindowedMode() && ScreenMode_GetFullScreenResolutionPolicy() != 0) Graphics_D3D11_SubBackBuffer_Setup();
  return 0;
}

// Works from its inputs alone: source is in sub back buffer pixels, dest in back buffer pixels. A
// full-screen policy outside 0 to 3 leaves dest empty, and the present then skips the blit.
D3D11PresentPlacement Graphics_D3D11_PlacePresent(const D3D11PresentInputs& in) {
  D3D11PresentPlacement place = {};
  place.source = {0, 0, in.screenWidth, in.screenHeight};
  if (in.windowed) {
    // The scaled size is cut down to whole pixels: 641 at scale 0.5 becomes 320.
    const int width = static_cast<int>(in.screenWidth * in.scaleX), height = static_cast<int>(in.screenHeight * in.scaleY);
    if (in.mode320) {
      // The 320 by 240 corner is shown at 640 by 480 times the scale, so scale 1 doubles each
      // pixel. Centring and the toolbar play no part in this branch.
      place.source = {0, 0, 320, 240};
      place.dest = {0, 0, static_cast<int>(640 * in.scaleX), static_cast<int>(480 * in.scaleY)};
    } else {
      int left = 0, top = 0;
      if (in.maximised && !in.fitOff) {
        // A 1280-wide picture in a 1920-wide client area starts at (1920 - 1280) / 2 = 320.
        left = (in.clientWidth - width) / 2;
        top = (in.clientHeight - height) / 2;
      }
      place.dest = {left, top, left + width, top + height};
      // A toolbar overrides the vertical position, centring included, while left and right stay.
      // The picture sits on the bottom edge of the client area, so a height of 480 in 510 gives
      // top 30; with fitOff it starts right below the toolbar.
      if (in.toolbarHeight > 0) {
        if (!in.fitOff) {
          place.dest.bottom = in.clientHeight;
          place.dest.top = in.clientHeight - height;
        } else {
          place.dest.top = in.toolbarHeight;
          place.dest.bottom = in.toolbarHeight + height;
        }
      }
    }
  } else if (in.policy == 0 || in.policy == 1 || in.policy == 3) {
    // The caller must have filled scaledRect for these policies.
    place.dest = in.scaledRect;
  } else if (in.policy == 2) {
    place.dest = {0, 0, in.screenWidth, in.screenHeight};
  }
  // Past the back buffer the source shortens in proportion, so the visible part keeps its scale.
  if (place.dest.right > in.backBufferWidth && place.dest.right > 0) {
    // With source right 640, dest right 1280 and a back buffer 960 wide, over is 320 and the
    // source loses 320 * 640 / 1280 = 160. So 480 source pixels fill 960, still at scale 2.
    const unsigned over = unsigned(place.dest.right - in.backBufferWidth);
    place.source.right = int(unsigned(place.source.right) - over * unsigned(place.source.right) / unsigned(place.dest.right));
    place.dest.right = in.backBufferWidth;
  }
  if (place.dest.bottom > in.backBufferHeight && place.dest.bottom > 0) {
    // The same cut for the height: source 480, dest 960 and a back buffer of 720 leave 480 - 240 *
    // 480 / 960 = 360 source lines. The test for a bottom above 0 rules out a division by zero.
    const unsigned over = unsigned(place.dest.bottom - in.backBufferHeight);
    place.source.bottom =
        int(unsigned(place.source.bottom) - over * unsigned(place.source.bottom) / unsigned(place.dest.bottom));
    place.dest.bottom = in.backBufferHeight;
  }
  return place;
}

// Finishes waiting drawing, fits the back buffer to the client area, copies the sub back buffer
// into it and presents. Returns -1 without a device or back buffer or when the present fails, and
// 0 otherwise, also when the window no longer exists.
int DrawScreen_D3D11_Present_PF() {
  if (g_GraphicsApi.device == nullptr) return -1;
  GraphicsSystemState& g = g_GraphicsSystem;
  const int windowed = Window_IsWindowedMode();
  const int policy = ScreenMode_GetFullScreenResolutionPolicy();
  // Under full-screen policy 2 no sub back buffer is made here; without one, drawing is already in
  // the back buffer and the copy below is skipped.
  if (windowed || policy != 2) Graphics_D3D11_SubBackBuffer_Setup();
  StandardFlush();
  D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  if (main.Window == nullptr || !IsWindow(main.Window)) return 0;
  RECT client = {};
  GetClientRect(main.Window, &client);
  const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
  // A client area of zero size, as a minimised window has, keeps the old buffers instead of asking
  // for an empty swap chain.
  if (clientWidth != 0 && clientHeight != 0 &&
      (UINT(clientWidth) != main.BackBufferDesc.Width || UINT(clientHeight) != main.BackBufferDesc.Height)) {
    // Resizing throws away the back buffer's contents, so the picture must move to a sub back
    // buffer first, under policy 2 as well.
    Graphics_D3D11_SubBackBuffer_Setup();
    Graphics_D3D11_TargetWindow_ResizeBuffers(g_D3D11MainTargetIndex, clientWidth, clientHeight);
  }
  // A resize that failed leaves no back buffer to copy into or present.
  if (main.BackBuffer == nullptr || main.BackBufferTarget == nullptr) return -1;
  const D3D11SubBackBuffer& sub = g_D3D11SubBackBuffer;
  if (sub.Texture != nullptr) {
    D3D11PresentInputs in = {};
    in.windowed = windowed;
    in.screenWidth = g.screenWidth;
    in.screenHeight = g.screenHeight;
    Window_GetScale(&in.scaleX, &in.scaleY);
    in.mode320 = g.emulation320;
    in.maximised = Window_State().maximized;
    in.fitOff = Window_State().noStretch;
    in.clientWidth = clientWidth;
    in.clientHeight = clientHeight;
    in.toolbarHeight = Window_GetToolbarHeight();
    in.policy = policy;
    // Mirrors the branch in PlacePresent that reads scaledRect; in the other cases it stays zero
    // and is not read.
    if (!windowed && policy != 2) {
      FullScreen_UpdateScaledRect();
      in.scaledRect = g.scaledRect;
    }
    in.backBufferWidth = int(main.BackBufferDesc.Width);
    in.backBufferHeight = int(main.BackBufferDesc.Height);
    const D3D11PresentPlacement place = Graphics_D3D11_PlacePresent(in);
    // When the sizes differ the blit may leave borders, so the background colour is laid down
    // first.
    if (main.BackBufferDesc.Width != UINT(sub.Width) || main.BackBufferDesc.Height != UINT(sub.Height)) {
      const FLOAT colour[4] = {g.backgroundRed / 255.0f, g.backgroundGreen / 255.0f, g.backgroundBlue / 255.0f,
                               g.backgroundAlpha / 255.0f};
      D3D11Ctx_ClearRenderTargetView(main.BackBufferTarget, colour);
    }
    // ShaderView reads the plain texture, so the samples must be resolved into it before the blit.
    if (sub.MultisampleTexture != nullptr)
      D3D11Ctx_ResolveSubresource(sub.Texture, 0, sub.MultisampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    // An empty placement is not drawn, but the present still takes place.
    if (place.dest.right > place.dest.left && place.dest.bottom > place.dest.top)
      Graphics_D3D11_SimpleBlit(sub.Texture, sub.ShaderView, &place.source, main.BackBuffer, main.BackBufferTarget,
                                &place.dest, g.scalingMode == 0 ? 1 : 0, 0);
  }
  if (main.SwapChain != nullptr) {
    // Interval 1 waits for the display's vertical blank, 0 does not. Testing for below 0 lets
    // DXGI's positive status codes, such as the one for a covered window, pass as success.
    if (DXGISwapChain_Present(main.SwapChain, g.vsyncOff ? 0 : 1, 0) < 0) return -1;
    // The presents of a minimised window are not held back: a window that keeps running keeps
    // the frame pace by the display's blank.
    if (Window_GetAlwaysRun() && !g.vsyncOff && Window_State().minimized && main.Output != nullptr)
      DXGIOutput_WaitForVBlank(main.Output);
  }
  // The early returns above skip this, so it runs just when the present went through or there is
  // no swap chain.
  GraphicsSystem_ReapplyDeviceState_PF();
  return 0;
}

}  // namespace DiVod
