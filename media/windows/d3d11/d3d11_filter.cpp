// The Direct3D 11 filter pass framework (see d3d11_filter.h).
#include "media/windows/d3d11/d3d11_filter.h"

#include <algorithm>
#include <cstring>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/dxa_archive.h"
#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_handle_objects.h"
#include "media/windows/d3d11/d3d11_present.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"

namespace DiVod {

namespace {

// The caller's destination of the running filter, noted when its passes are planned, and whether
// the last pass drew: a pass that drew nothing leaves nothing to copy into the destination.
int g_callerDest = -1;
// PreparePassTarget clears this, DrawFilterQuad sets it as its last step, and CopyPassResult reads
// it. Like the destination above, it is one value for the whole module, so the three calls of one
// pass must not be interleaved with those of another filter.
int g_passDrawn = 0;

// A pass source or destination: a graph, a ShadowMap or (destinations only) the back screen.
struct PassHandle {
  // At most one of the two pointers is set. Both are null for the back screen, so code that
  // accepts it must test the handle itself before using either pointer.
  GraphHandleData* graph;
  ShadowMapHandleData* shadowMap;
  int floatFormat;
};

// Clears the result, then tries the handle as back screen, graph and ShadowMap in that order.
// Returns -1 when none fits, which includes the back screen where the caller does not allow it as
// a source.
int ResolvePassHandle(int handle, bool screenAllowed, PassHandle* out) {
  *out = {};
  if (screenAllowed && handle == kGraphBackScreen) return 0;
  if (GraphHandleData* graph = GraphHandle_GetRecord(handle, 0); graph != nullptr && graph->orig != nullptr) {
    out->graph = graph;
    const GraphFormatDesc& format = graph->orig->format;
    // Platform formats 17 to 22 count as float whatever floatFlag says; any other format goes by
    // the flag. The value later selects the float or non-float set of work targets.
    out->floatFormat = (format.platformFormat >= 17 && format.platformFormat <= 22) ? 1 : (format.floatFlag ? 1 : 0);
    return 0;
  }
  if (ShadowMapHandle_IsShadowMap(handle)) {
    out->shadowMap = ShadowMapHandle_GetRecord(handle, 0);
    if (out->shadowMap == nullptr) return -1;
    out->floatFormat = out->shadowMap->floatFormat ? 1 : 0;
    return 0;
  }
  return -1;
}

// The first draw piece's texture objects of a texture graph, or null.
D3D11GraphTexture* FirstTexture(const GraphHandleData* graph) {
  // The piece count is checked before the first piece is touched, so a null record, a graph that
  // is not a texture or one without pieces gives null instead of a bad read.
  if (graph == nullptr || graph->orig == nullptr || !GraphOrig_IsTexture(graph->orig) || graph->drawPieceCount < 1 ||
      graph->drawPieces[0].piece == nullptr) {
    return nullptr;
  }
  return D3D11GraphTexture_Of(graph->drawPieces[0].piece);
}

// Draws every piece of the graph into the work target at the piece's place in the graph.
int GatherPieces(const GraphHandleData* graph, int workTarget) {
  // The target's first piece stands for the whole work target: all the blits below go to its first
  // render target view.
  const D3D11GraphTexture* target = FirstTexture(GraphHandle_GetRecord(workTarget, 0));
  if (target == nullptr || target->RenderTargetViews == nullptr) return -1;
  for (int i = 0; i < graph->drawPieceCount; ++i) {
    const GraphDrawPiece& piece = graph->drawPieces[i];
    const D3D11GraphTexture* texture = piece.piece != nullptr ? D3D11GraphTexture_Of(piece.piece) : nullptr;
    // Stopping here leaves the pieces drawn so far in the work target, so the caller has to give
    // up the pass instead of reading it.
    if (texture == nullptr) return -1;
    // Both rectangles have the piece's width and height, so pixels are moved without scaling. A
    // piece 44 wide at sourceX 0 and destX 256 is read from 0-44 and drawn to 256-300.
    const IntRect from = {piece.sourceX, piece.sourceY, piece.sourceX + piece.width, piece.sourceY + piece.height};
    const IntRect to = {piece.destX, piece.destY, piece.destX + piece.width, piece.destY + piece.height};
    Graphics_D3D11_SimpleBlit(texture->Texture, texture->ShaderResourceView, &from, target->Texture,
                              target->RenderTargetViews[0], &to, 0, 0);
  }
  return 0;
}

// A multisampled graph being drawn into (the draw target or a further render target, itself or
// the graph it is derived from) holds its newest pixels in its samples only: they are brought into
// the texture a pass reads. Any other graph's texture is already up to date.
void ResolveIfDrawnInto(int handle) {
  GraphHandleData* graph = GraphHandle_GetRecord(handle, 0);
  if (graph == nullptr || graph->orig == nullptr) return;
  const GraphicsSystemState& g = g_GraphicsSystem;
  // Clamped to between 1 and D3D11MaxRenderTargets, so slot 0, the main draw target, is checked
  // even when the slot count is 0, and the loop does not pass the back end's limit.
  const int slots = std::max(1, std::min(g.renderTargetSlotCount, D3D11MaxRenderTargets));
  bool drawnInto = false;
  for (int slot = 0; slot < slots && !drawnInto; ++slot) {
    const int target = slot == 0 ? g.drawTarget.target : g.renderTargetGraph[slot];
    const GraphHandleData* bound = target > 0 ? GraphHandle_GetRecord(target, 0) : nullptr;
    // The origs are compared, not the handles, so a graph derived from the draw target is
    // recognised as sharing its pixels.
    drawnInto = bound != nullptr && bound->orig == graph->orig;
  }
  if (!drawnInto) return;
  // Drawing still waiting in the batch goes in first.
  Graphics_Hardware_FlushPendingVertices_PF(0);
  Graphics_D3D11_ResolveGraph(graph, 0);
}

int SourceTextureSize(int handle, const PassHandle& source, int* width, int* height) {
  // The ShadowMap pointer decides which size query the handle goes to, so `source` must come from
  // resolving this same handle.
  if (source.shadowMap != nullptr) return ShadowMapHandle_GetSize(handle, width, height);
  return GraphHandle_GetTextureSize(handle, width, height);
}

}  // namespace

int Filter_D3D11_CallerDest() { return g_callerDest; }

int Filter_D3D11_HasDevice() { return g_GraphicsApi.device != nullptr ? 1 : 0; }

// Plans the passes before the first one runs: one by default, two for Gauss, three for Ssao. It
// also notes the destination handle while the job still holds the caller's.
int Filter_D3D11_BeginPasses_PF(FilterJob* job, const FilterArgs*) {
  job->passCount = 1;
  job->useWorkTarget = 0;
  // The type is compared with the filter types only when the job is not a blend, so a blend job
  // keeps the single pass whatever its type value.
  if (!job->isBlend && job->type == FilterType_Gauss) {
    job->passCount = 2;
    job->useWorkTarget = 1;
  } else if (!job->isBlend && job->type == FilterType_Ssao) {
    job->passCount = 3;
    job->useWorkTarget = 1;
  }
  // A source whose top left corner differs from the destination position also asks for the work
  // target, even for a filter of one pass.
  if (job->srcX1 != job->destX || job->srcY1 != job->destY) job->useWorkTarget = 1;
  g_callerDest = job->destHandle;
  return 0;
}

// Chooses where the pass draws and, if needed, what it reads. On success passTarget is set in
// every case, but passSource is written only when pieces were gathered, so the caller must fill it
// in beforehand.
int Filter_D3D11_PreparePassTarget_PF(FilterJob* job, int* passSource, int* passTarget) {
  PassHandle source, dest;
  if (ResolvePassHandle(job->sourceHandle, false, &source) < 0) return -1;
  if (ResolvePassHandle(job->destHandle, true, &dest) < 0) return -1;
  g_callerDest = job->destHandle;
  // Cleared before the target is chosen, so a filter body that returns without drawing cannot be
  // taken for one that drew because of an earlier pass.
  g_passDrawn = 0;
  const bool undrawable = dest.graph != nullptr && dest.graph->orig->format.drawableFlag == 0;
  // A pass cannot draw into a texture it reads: the source, or a blend graph as destination.
  const bool readsDest = job->destHandle == job->sourceHandle || (job->isBlend && job->destHandle == job->blendHandle);
  // ShadowMap sources and the back screen as destination never ask for a work target here.
  // Otherwise it is needed when the destination is also read, or when its format cannot be drawn
  // into.
  const bool needsWork = source.shadowMap == nullptr && job->destHandle != kGraphBackScreen && (readsDest || undrawable);
  // Only the first pass gathers a source split into pieces.
  const bool gather = source.graph != nullptr && job->passIndex == 0 && Filter_NeedsGathering(source.graph);
  int targetSlot = -1, sourceSlot = 0;
  Filter_ChoosePassSlots(job, needsWork, &targetSlot, &sourceSlot);
  if (targetSlot >= 0) {
    int width = 0, height = 0;
    // A gathered source is read as one image, so the target is sized from the whole graph;
    // otherwise the size of the source's own texture counts.
    if (gather) {
      width = source.graph->width;
      height = source.graph->height;
    } else if (SourceTextureSize(job->sourceHandle, source, &width, &height) < 0) {
      return -1;
    }
    Filter_FitWorkTargetSize(job, &width, &height);
    *passTarget = Filter_D3D11_GetWorkTarget(dest.floatFormat, width, height, targetSlot);
    if (*passTarget < 0) return -1;
  } else {
    *passTarget = job->destHandle;
  }
  if (gather) {
    const int work = Filter_D3D11_GetWorkTarget(source.floatFormat, source.graph->width, source.graph->height,
                                                sourceSlot);
    if (work < 0) return -1;
    // The work target may have moved the record.
    GraphHandleData* graph = GraphHandle_GetRecord(job->sourceHandle, 0);
    // Must come before the pieces are read: the blits take the plain textures, which lack the
    // newest pixels while the graph is still being drawn into.
    ResolveIfDrawnInto(job->sourceHandle);
    if (graph == nullptr || GatherPieces(graph, work) < 0) return -1;
    *passSource = work;
  }
  return 0;
}

// Looks up the work target by size exponents, float value and slot, and builds it on a miss. Sizes
// that share both exponents share one target, so its old contents and its larger size have to be
// expected by the caller.
int Filter_D3D11_GetWorkTarget(int floatFlag, int width, int height, int slot) {
  const int ew = Filter_SizeExponent(width), eh = Filter_SizeExponent(height);
  // Checked before the cache index is formed, since an exponent at or past the limit would reach
  // into another key's entry or beyond the table.
  if (ew >= kFilterWorkTargetExponents || eh >= kFilterWorkTargetExponents) {
    Log_AddFormatUtf16(L"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", width, height);
    return -1;
  }
  // The slot varies fastest, then height, width and float value. With N exponents, slot 1, eh 8,
  // ew 9 and float give 1 + 2 * (8 + N * (9 + N)). The entry is held by reference because it is
  // filled in below.
  int32_t& entry =
      FilterWorkTargetCache.d3d11[slot + 2 * (eh + kFilterWorkTargetExponents * (ew + kFilterWorkTargetExponents *
                                                                                           (floatFlag ? 1 : 0)))];
  // The record is looked up as well, so a stored handle whose graph no longer exists leads to a
  // new target.
  if (entry >= 0 && GraphHandle_GetRecord(entry, 0) != nullptr) return entry;
  GraphCreateParams params{};
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  if (floatFlag) params.drawableFloatFlag = 1;
  // The size comes from the exponents, not from the request: ew 9 and eh 8 make a 512 x 256 graph.
  const int graph = GraphBuild_Blank(&params, 1 << ew, 1 << eh, 0, 0, 0, 0, 0);
  // Released before the result is tested, so the failure path does not leak what the parameters
  // hold.
  GraphCreateParams_FreeHandleArray(&params);
  if (graph < 0) {
    entry = -1;
    Log_AddFormatUtf16(L"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << ew, 1 << eh);
    return -1;
  }
  entry = graph;
  // Registers the address of the cache entry with the handle, so the table must stay where it is
  // for as long as the graph lives.
  Handle_SetDeleteNotify(graph, &entry);
  return graph;
}

// Finds the file's offset and size in the archive and creates the shader straight from the
// archive's memory image, without a copy in between. An archive without such an image gives -1.
int Filter_D3D11_CreateShader(const char* fileName, int kind) {
  DxaArchive* archive = Graphics_D3D11_FilterShaderArchive();
  if (archive == nullptr || fileName == nullptr) return -1;
  int64_t offset = 0, size = 0;
  if (Archive_GetEntryLocation(archive, kCharCodeAscii, fileName, &offset, &size) < 0) return -1;
  const uint8_t* image = static_cast<const uint8_t*>(Archive_GetMemoryImage(archive));
  if (image == nullptr) return -1;
  return ShaderHandle_CreateFromMemory(kind, image + offset, static_cast<int>(size), 0, 0, 0);
}

int Filter_D3D11_FetchShader(int slot, const char* fileName, const wchar_t* failure) {
  // Unlike the work targets, a cached shader is returned without looking up its record, so the
  // slot depends on the delete notification registered below to stay valid.
  if (FilterShaderCache[slot] >= 0) return FilterShaderCache[slot];
  const int shader = Filter_D3D11_CreateShader(fileName, 1);
  // Stored even on failure: a negative value marks the slot as empty.
  FilterShaderCache[slot] = shader;
  if (shader < 0) {
    wchar_t name[64] = {};
    if (fileName != nullptr) {
      CharCode_ConvertString(fileName, static_cast<int>(std::strlen(fileName)), kCharCodeAscii, name, sizeof(name), kCharCodeUtf16Le);
    }
    Log_AddFormatUtf16(failure != nullptr ? failure : L"フィルター用シェーダーの作成に失敗しました %s", name);
    return -1;
  }
  Handle_SetDeleteNotify(shader, &FilterShaderCache[slot]);
  return shader;
}

// Copies 16 bytes for each register, so a count of 3 replaces the first 48 bytes and leaves the
// registers after them as they were. It has to run before the draw that uses the values.
void Filter_D3D11_SetConstants(const float (*registers)[4], int count) {
  D3D11ConstantBuffer* buffer = g_D3D11StateCache.FilterConstants;
  if (buffer == nullptr || count <= 0) return;
  std::memcpy(buffer->data, registers, sizeof(float[4]) * static_cast<size_t>(count));
  buffer->dirty = 1;
  Graphics_D3D11_ConstantBuffer_Upload(buffer);
}

namespace {

// When left zeroed it means that no extra texture is used, and the blit is then given a null
// rectangle.
struct ViewOfGraph {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  IntRect rect;
};

// The texture, view and pixel rectangle of an extra graph: its first piece, from its position in
// the texture; with the job's blend position when asked.
int ExtraView(int handle, const FilterJob* job, bool useBlendPos, bool depth, ViewOfGraph* out) {
  GraphHandleData* graph = GraphHandle_GetRecord(handle, 0);
  const D3D11GraphTexture* texture = FirstTexture(graph);
  if (texture == nullptr) return -1;
  const GraphDrawPiece& piece = graph->drawPieces[0];
  out->texture = depth ? texture->DepthTexture : texture->Texture;
  out->view = depth ? texture->DepthShaderResourceView : texture->ShaderResourceView;
  const int px = piece.sourceX, py = piece.sourceY;
  const int w = job->srcX2 - job->srcX1, h = job->srcY2 - job->srcY1;
  // With the piece at (16, 0), blend position (10, 20) and a 100 x 50 source, the rectangle is
  // (26, 20)-(126, 70). With useBlendEnd the end comes from blendX2 and blendY2, so its size may
  // differ from the source's.
  if (!useBlendPos) {
    out->rect = {px, py, px + piece.width, py + piece.height};
  } else if (job->useBlendEnd) {
    out->rect = {px + job->blendX, py + job->blendY, px + job->blendX2, py + job->blendY2};
  } else {
    out->rect = {px + job->blendX, py + job->blendY, px + job->blendX + w, py + job->blendY + h};
  }
  // A graph without a depth texture fails here when its depth was asked for, so callers get either
  // a complete texture and view or -1.
  return out->texture != nullptr && out->view != nullptr ? 0 : -1;
}

}  // namespace

// Resolves all handles to textures and views first and draws only when every one is usable. A
// return of -1 therefore means that nothing was drawn and g_passDrawn was not set.
int Filter_D3D11_DrawFilterQuad(int shader, FilterJob* job, int linear, int scale, int secondGraph, int secondDepth,
                                const FilterVertex8* vertices, int thirdGraph, int thirdPointWrap) {
  PassHandle source, dest;
  ShaderHandleData* shaderRecord = ShaderHandle_GetRecord(shader, 0);
  if (ResolvePassHandle(job->sourceHandle, false, &source) < 0 || ResolvePassHandle(job->destHandle, true, &dest) < 0 ||
      shaderRecord == nullptr || shaderRecord->backEnd == nullptr) {
    Log_AddFormatUtf16(L"グラフィックフィルターの描画に失敗しました Source:0x%08x Dest:0x%08x Shader:0x%08x",
                       job->sourceHandle, job->destHandle, shader);
    return -1;
  }
  ID3D11PixelShader* pixelShader = static_cast<ID3D11PixelShader*>(shaderRecord->backEnd->objects[0]);

  ID3D11Texture2D* sourceTexture = nullptr;
  ID3D11ShaderResourceView* sourceView = nullptr;
  if (source.shadowMap != nullptr) {
    const D3D11ShadowMapTextures* textures = Graphics_D3D11_ShadowMapTexturesOf(source.shadowMap);
    if (textures != nullptr) {
      sourceTexture = textures->colour;
      sourceView = textures->colourView;
    }
  } else if (const D3D11GraphTexture* texture = FirstTexture(source.graph)) {
    sourceTexture = texture->Texture;
    sourceView = texture->ShaderResourceView;
  }
  ID3D11Texture2D* destTexture = nullptr;
  ID3D11RenderTargetView* destView = nullptr;
  if (job->destHandle == kGraphBackScreen) {
    // The sub back buffer takes the place of the main window's back buffer whenever it exists.
    if (g_D3D11SubBackBuffer.Texture != nullptr) {
      destTexture = g_D3D11SubBackBuffer.Texture;
      destView = g_D3D11SubBackBuffer.TargetView;
    } else {
      const D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
      destTexture = main.BackBuffer;
      destView = main.BackBufferTarget;
    }
  } else if (dest.shadowMap != nullptr) {
    const D3D11ShadowMapTextures* textures = Graphics_D3D11_ShadowMapTexturesOf(dest.shadowMap);
    if (textures != nullptr) {
      destTexture = textures->colour;
      destView = textures->targetView;
    }
  } else if (const D3D11GraphTexture* texture = FirstTexture(dest.graph)) {
    // A multisampled graph's first view draws into its samples.
    destTexture = texture->MultisampleTexture != nullptr ? texture->MultisampleTexture : texture->Texture;
    destView = texture->RenderTargetViews != nullptr ? texture->RenderTargetViews[0] : nullptr;
  }
  // Catches what the branches above left null, such as a ShadowMap without textures or a
  // destination without render target views.
  if (sourceTexture == nullptr || sourceView == nullptr || destTexture == nullptr || destView == nullptr) {
    Log_AddFormatUtf16(L"グラフィックフィルターの描画先か描画元が使えません Source:0x%08x Dest:0x%08x", job->sourceHandle,
                       job->destHandle);
    return -1;
  }

  // A scale of 0 or less counts as 1, which also keeps the divisions below from dividing by zero.
  // A source 256 wide at scale 4 is drawn 64 wide; remainders are dropped, so 101 at scale 2 gives
  // 50.
  const int step = scale > 0 ? scale : 1;
  const IntRect from = {job->srcX1, job->srcY1, job->srcX2, job->srcY2};
  const IntRect to = {job->destX, job->destY, job->destX + (job->srcX2 - job->srcX1) / step,
                      job->destY + (job->srcY2 - job->srcY1) / step};
  ViewOfGraph second = {}, third = {};
  // A blend job reads its own blend graph at t1; secondGraph and secondDepth are then ignored. A
  // negative handle means no second texture and is not an error.
  const int secondHandle = job->isBlend ? job->blendHandle : secondGraph;
  if (secondHandle >= 0 &&
      ExtraView(secondHandle, job, job->isBlend && job->useBlendPos != 0, !job->isBlend && secondDepth != 0,
                &second) < 0) {
    Log_AddFormatUtf16(L"グラフィックフィルターの追加テクスチャが使えません Handle:0x%08x", secondHandle);
    return -1;
  }
  if (thirdGraph >= 0 && ExtraView(thirdGraph, job, false, false, &third) < 0) {
    Log_AddFormatUtf16(L"グラフィックフィルターの追加テクスチャが使えません Handle:0x%08x", thirdGraph);
    return -1;
  }

  // Every graph the pass reads shows what was drawn into it last.
  if (source.graph != nullptr) ResolveIfDrawnInto(job->sourceHandle);
  if (secondHandle >= 0) ResolveIfDrawnInto(secondHandle);
  if (thirdGraph >= 0) ResolveIfDrawnInto(thirdGraph);
  D3D11ConstantBuffer* constants = g_D3D11StateCache.FilterConstants;
  // The filter constants go to pixel shader slot 3. They are bound after the resolves above,
  // because those may flush the batch, which is drawing of its own.
  Graphics_D3D11_ConstantBuffer_BindToPS(3, 1, &constants);
  Graphics_D3D11_SimpleBlit(sourceTexture, sourceView, &from, destTexture, destView, &to, linear != 0,
                            job->outputBlendMode == 1, nullptr, pixelShader, second.texture, second.view,
                            second.texture != nullptr ? &second.rect : nullptr, vertices, third.texture, third.view,
                            thirdPointWrap);
  // The texture a multisampled destination is drawn from takes the pass too.
  if (dest.graph != nullptr) Graphics_D3D11_ResolveGraph(dest.graph, 0);
  g_passDrawn = 1;
  return 0;
}

// Copies the pass's rectangle from the work target into the destination. It returns 0 in every
// case: a failed pass or one that drew nothing is skipped, and a failed copy is only logged.
int Filter_D3D11_CopyPassResult_PF(FilterJob* job, int target, int result) {
  if (result < 0 || !g_passDrawn) return 0;
  // A pass that drew straight into the destination has nothing to copy, except when a work target
  // was planned and source and destination are the same handle.
  if (target == job->destHandle && !(job->useWorkTarget && job->sourceHandle == job->destHandle)) return 0;
  // Repeats the size calculation of the draw, so scaleStep has to match the scale the pass was
  // drawn with. A source 200 wide at step 2 and destX 10 gives a right edge of 110.
  const int step = job->scaleStep > 0 ? job->scaleStep : 1;
  const int right = job->destX + (job->srcX2 - job->srcX1) / step;
  const int bottom = job->destY + (job->srcY2 - job->srcY1) / step;
  if (GraphImage_CopyDrawableRect(target, 0, 0, job->destX, job->destY, right, bottom, job->destX, job->destY,
                                  job->destHandle) < 0) {
    Log_AddFormatUtf16(L"グラフィックフィルターの結果の書き込みに失敗しました Handle:0x%08x", job->destHandle);
  }
  return 0;
}

}  // namespace DiVod
