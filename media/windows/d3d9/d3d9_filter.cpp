// The Direct3D 9 filter pass framework (see d3d9_filter.h).
#include "media/windows/d3d9/d3d9_filter.h"

#include <cstring>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/dxa_archive.h"
#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/shader_handles.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_caller_vertices.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_shadow_maps.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_user_shaders.h"

namespace DiVod {

// Holds the one set of draw settings a filter run puts aside. Filter_D3D9_BeginPasses_PF fills it
// and Filter_D3D9_EndPasses_PF puts it back. Because there is a single record, runs cannot nest: a
// second begin before the end would overwrite the caller's settings with the run's own.
FilterSavedDrawState g_FilterSavedDrawState = {};

namespace {

// Position with rhw (16 bytes), two colours (8) and two coordinate pairs (16) add up to the 40
// bytes of QuadVertex, whose field order must follow this format.
constexpr DWORD kQuadFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
// 16 bytes of position, 4 of diffuse and eight coordinate pairs of 8 bytes give 84, the stride
// used when a caller passes its own vertices. There is no specular colour in this layout.
constexpr DWORD kEightCoordinateFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8;
// The same layouts with untransformed positions, for the passes that run the pass-through vertex
// shader (shader model 3 pixel shaders).
constexpr DWORD kQuadFormatShaded = D3DFVF_XYZW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
// XYZW takes the same 16 bytes as XYZRHW, so the same vertex data can be drawn with either format;
// only the handling of the position changes.
constexpr DWORD kEightCoordinateFormatShaded = D3DFVF_XYZW | D3DFVF_DIFFUSE | D3DFVF_TEX8;
constexpr uint32_t kConstantSets = 3;
// Filter constants go into set 1. The pass preparation asks for usage sets 0 and 1 (its limitSets
// argument), so values written to this set are among those it picks.
constexpr int kFilterConstantSet = 1;

// One corner of the pass's rectangle. u0/v0 address the source in slot 0, and u1/v1 the blend
// graph in slot 1; without a blend the second pair stays zero.
struct QuadVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(QuadVertex) == 40, "the pass's 40-byte vertices");

// The caller's destination of the running filter, whether the last pass drew, and whether a run
// has its draw settings saved.
int g_callerDest = -1;
// Cleared by the target preparation and set only once a quad has been drawn. Filter_D3D9_RunPass
// returns 0 even when its draw fails, so this flag is how the copy step learns that there is no
// result.
int g_passDrawn = 0;
// Lets the end of a run be called without a matching begin: the restore happens only while this is
// set, so a stale record is not applied.
int g_runOpen = 0;

// A pass source or destination: a graph, a ShadowMap or (destinations only) the back screen,
// with the format that keys its work targets.
struct PassHandle {
  GraphHandleData* graph;
  ShadowMapHandleData* shadowMap;
  int floatFormat;
  int bits;
};

// Fills out for a handle and returns 0, or returns -1 when the handle is no usable kind. The back
// screen leaves both pointers null, so callers must test graph and shadowMap before use.
int ResolvePassHandle(int handle, bool screenAllowed, PassHandle* out) {
  *out = {};
  if (screenAllowed && handle == kGraphBackScreen) {
    out->bits = g_GraphicsSystem.colorBits;
    return 0;
  }
  if (GraphHandleData* graph = GraphHandle_GetRecord(handle, 0); graph != nullptr && graph->orig != nullptr) {
    out->graph = graph;
    const GraphFormatDesc& format = graph->orig->format;
    // These platform formats count as floating point whatever floatFlag says. 17 to 19 give 16
    // bits and 20 to 22 give 32, so format 18 is keyed as 16-bit float and 21 as 32-bit float.
    // Other formats take the flag and depth recorded in the description.
    if (format.platformFormat >= 17 && format.platformFormat <= 22) {
      out->floatFormat = 1;
      out->bits = format.platformFormat <= 19 ? 16 : 32;
    } else {
      out->floatFormat = format.floatFlag ? 1 : 0;
      out->bits = format.channelBitDepth;
    }
    return 0;
  }
  if (ShadowMapHandle_IsShadowMap(handle)) {
    out->shadowMap = ShadowMapHandle_GetRecord(handle, 0);
    if (out->shadowMap == nullptr) return -1;
    out->floatFormat = out->shadowMap->floatFormat ? 1 : 0;
    out->bits = 16;
    return 0;
  }
  return -1;
}

// The Direct3D 9 objects of a graph's first texture piece, or null.
D3D9GraphTexture* FirstTexture(const GraphHandleData* graph) {
  if (graph == nullptr || graph->orig == nullptr || graph->drawPieceCount < 1 || graph->drawPieces[0].piece == nullptr ||
      graph->drawPieces[0].piece->backEnd == nullptr) {
    return nullptr;
  }
  return D3D9GraphTexture_Of(graph->drawPieces[0].piece);
}

// The surface a pass draws into: the multisample surface of a multisampled graph.
IDirect3DSurface9* GraphTargetSurface(int handle, const GraphHandleData* graph) {
  const D3D9GraphTexture* texture = FirstTexture(graph);
  if (texture == nullptr) return nullptr;
  if (GraphHandle_IsMultisampled(handle) && texture->multisampleSurface != nullptr) return texture->multisampleSurface;
  return texture->surfaces[0];
}

// Draws every piece of the graph into the work target at the piece's place in the graph.
int GatherPieces(GraphHandleData* graph, int workTarget) {
  IDirect3DSurface9* surface = GraphTargetSurface(workTarget, GraphHandle_GetRecord(workTarget, 0));
  if (surface == nullptr) return -1;
  Graphics_D3D9_StateCache_SetRenderTarget(surface, 0);
  for (int i = 0; i < graph->drawPieceCount; ++i) {
    const GraphDrawPiece& piece = graph->drawPieces[i];
    // Direct3D 9 places pixel centres at whole coordinates, so the half-pixel shift lines texels
    // up with pixels. A piece at destX 256 that is 256 wide spans 255.5 to 511.5 and covers
    // exactly pixels 256 to 511.
    const float left = static_cast<float>(piece.destX) - 0.5f, top = static_cast<float>(piece.destY) - 0.5f;
    const float right = left + static_cast<float>(piece.width), bottom = top + static_cast<float>(piece.height);
    Vertex2D vertices[4];
    // Corners run top left, top right, bottom left, bottom right, the order a two-triangle strip
    // needs. The piece's own vertices are read with the same index, so both must keep this order.
    const float xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    for (int corner = 0; corner < 4; ++corner) {
      Vertex2D& v = vertices[corner];
      v.x = xs[corner];
      v.y = ys[corner];
      v.z = 0.0f;
      v.rhw = 1.0f;
      v.blue = v.green = v.red = v.alpha = 255;
      v.u = piece.vertices[corner].u;
      v.v = piece.vertices[corner].v;
    }
    // Drawn with the texture's alpha, which the run's copy blend writes as it is.
    if (Graphics_D3D9_DrawUserPrimitive2D(vertices, 4, D3DPT_TRIANGLESTRIP, graph, 1, 0, 0, 0, 0, i, 0) < 0) return -1;
  }
  return 0;
}

// Gives the size of the texture, which may be larger than the image in it. Texture coordinates
// have to be divided by this size and not by the graph's width and height.
int SourceTextureSize(int handle, const PassHandle& source, int* width, int* height) {
  if (source.shadowMap != nullptr) return ShadowMapHandle_GetSize(handle, width, height);
  return GraphHandle_GetTextureSize(handle, width, height);
}

bool ShaderSupported() { return g_GraphicsSystem.shaderSupport == 1; }

// A multisampled graph bound to a render-target slot (the draw target or a further slot) holds its
// newest drawing in its samples only. Each such graph that the passes read, itself or through a
// graph derived from it, is resolved into its texture, the drawing still batched gone in first.
void ResolveBoundTargetsRead(const GraphHandleData* const* reads, int count) {
  const GraphicsSystemState& g = g_GraphicsSystem;
  // Clamped to 1 to 8, so that slot 0, the draw target, is looked at even when the slot count is
  // zero.
  const int slots = g.renderTargetSlotCount < 1   ? 1
                    : g.renderTargetSlotCount > 8 ? 8
                                                  : g.renderTargetSlotCount;
  bool flushed = false;
  for (int slot = 0; slot < slots; ++slot) {
    const int bound = slot == 0 ? g.drawTarget.target : g.renderTargetGraph[slot];
    if (bound <= 0 || GraphHandle_IsMultisampled(bound) != 1) continue;
    const GraphHandleData* target = GraphHandle_GetRecord(bound, 0);
    if (target == nullptr || target->drawPieceCount < 1) continue;
    bool read = false;
    // Compares the shared orig and not the record, so a graph derived from the bound target
    // matches too. Null entries in reads are skipped.
    for (int i = 0; i < count && !read; ++i) read = reads[i] != nullptr && reads[i]->orig == target->orig;
    if (!read) continue;
    // The flush and the end of the scene happen once, before the first resolve, and only if some
    // bound target is really read. The scene may therefore be closed on return;
    // Filter_D3D9_BeginPasses_PF opens it again.
    if (!flushed) {
      Graphics_Hardware_FlushPendingVertices_PF(0);
      Graphics_D3D9_Scene_End();
      flushed = true;
    }
    Graphics_D3D9_ResolveMultiSampleSurface(
        target->drawPieces[0].piece, slot == 0 ? g.drawTarget.surfaceIndex : g.renderTargetSurface[slot]);
  }
}

}  // namespace

// Gives the destination recorded at the start of the run and again at each pass preparation. It is
// -1 until a first run and is not reset when a run ends.
int Filter_D3D9_CallerDest() { return g_callerDest; }

// Returns 1 when the device exists. Otherwise it logs the job's type, blend flag and pass index
// and returns 0.
int Filter_D3D9_DeviceReady(const FilterJob* job) {
  if (Graphics_Hardware_IsDeviceCreated_PF() == 1) return 1;
  Log_AddFormatUtf16(L"グラフィックフィルターの処理に失敗しました Type:%d Blend:%d Pass:%d", job->type, job->isBlend,
                     job->passIndex);
  return 0;
}

// Opens a run: settles the number of passes, resolves bound multisampled graphs the run reads,
// makes sure a scene is open, then saves the caller's draw settings and sets the run's. Pair it
// with Filter_D3D9_EndPasses_PF, or the caller keeps the filter's settings.
int Filter_D3D9_BeginPasses_PF(FilterJob* job, const FilterArgs* args) {
  job->passCount = -1;
  // Up to three graphs are read: the source, the blend graph and the gradient graph. Entries that
  // do not apply stay null.
  const GraphHandleData* reads[3] = {job->sourceRecord, nullptr, nullptr};
  if (job->isBlend) {
    job->passCount = 1;
    reads[1] = job->blendRecord;
  } else {
    const bool hsb = job->type == FilterType_Hsb || job->type == FilterType_Hsb + 18;
    const bool gradient = job->type == FilterType_GradientMap || job->type == FilterType_GradientMap + 18;
    if (hsb && args != nullptr && args->hsbMode == 1) job->passCount = 1;
    if (gradient && args != nullptr) reads[2] = GraphHandle_GetRecord(args->gradientGraph, 0);
    // -1 means that no case above has decided yet. A Gauss or HSB job takes two passes and others
    // one, but an HSB job with hsbMode 1 was already set to a single pass.
    if (job->passCount == -1) job->passCount = job->type == FilterType_Gauss || hsb ? 2 : 1;
  }
  ResolveBoundTargetsRead(reads, 3);
  if (job->passCount == -1) job->passCount = 1;
  job->useWorkTarget = 1;
  // Without shader support the later steps draw and copy nothing, so a second pass would have no
  // first result to work on.
  if (!ShaderSupported()) job->passCount = 1;
  // Has to come after the resolve, which may have ended the scene.
  if (!g_D3D9StateCache.inScene) Graphics_D3D9_Scene_Begin();
  g_callerDest = job->destHandle;
  Filter_D3D9_SaveDrawState(&g_FilterSavedDrawState, job->outputBlendMode);
  g_runOpen = 1;
  return 0;
}

// Closes the run by restoring the settings saved at its start. Calling it twice, or without a
// begin, does nothing and returns 0.
int Filter_D3D9_EndPasses_PF() {
  if (!g_runOpen) return 0;
  g_runOpen = 0;
  Filter_D3D9_RestoreDrawState(&g_FilterSavedDrawState);
  return 0;
}

// Chooses what the pass reads and draws into. passTarget is the caller's destination or a work
// target; passSource is written only when the pieces of a split source were gathered, so the
// caller must have set it beforehand. Returns -1 when a handle cannot be resolved or a work target
// cannot be made.
int Filter_D3D9_PreparePassTarget_PF(FilterJob* job, int* passSource, int* passTarget) {
  PassHandle source, dest;
  g_passDrawn = 0;
  if (ResolvePassHandle(job->sourceHandle, false, &source) < 0) return -1;
  if (ResolvePassHandle(job->destHandle, true, &dest) < 0) return -1;
  g_callerDest = job->destHandle;
  if (!ShaderSupported()) {
    *passTarget = job->destHandle;
    return 0;
  }
  const bool undrawable = dest.graph != nullptr && dest.graph->orig->format.drawableFlag == 0;
  // Direct3D 9 cannot reliably sample a texture while drawing into it. A pass whose destination is
  // also its source (with useWorkTarget set) or its blend graph therefore needs a separate target.
  const bool readsDest = (job->destHandle == job->sourceHandle && job->useWorkTarget) ||
                         (job->isBlend && job->destHandle == job->blendHandle);
  // The back screen is drawn into directly, and so is the destination of a ShadowMap source.
  // Otherwise a detour is taken when the destination is read by the pass or was not created as
  // drawable.
  const bool needsWork = source.shadowMap == nullptr && job->destHandle != kGraphBackScreen && (readsDest || undrawable);
  // Only the first pass gathers.
  const bool gather = source.graph != nullptr && job->passIndex == 0 && Filter_NeedsGathering(source.graph);
  int targetSlot = -1, sourceSlot = 0;
  Filter_ChoosePassSlots(job, needsWork, &targetSlot, &sourceSlot);
  if (targetSlot >= 0) {
    int width = 0, height = 0;
    // A gathered source will be as large as the whole graph, so the target is sized by the graph
    // and not by the texture of its first piece.
    if (gather) {
      width = source.graph->width;
      height = source.graph->height;
    } else if (SourceTextureSize(job->sourceHandle, source, &width, &height) < 0) {
      return -1;
    }
    Filter_FitWorkTargetSize(job, &width, &height);
    *passTarget = Filter_D3D9_GetWorkTarget(dest.floatFormat, dest.bits, width, height, targetSlot);
    if (*passTarget < 0) return -1;
  } else {
    *passTarget = job->destHandle;
  }
  if (gather) {
    const int work = Filter_D3D9_GetWorkTarget(source.floatFormat, source.bits, source.graph->width,
                                               source.graph->height, sourceSlot);
    if (work < 0) return -1;
    // The work target may have moved the record.
    GraphHandleData* graph = GraphHandle_GetRecord(job->sourceHandle, 0);
    if (graph == nullptr || GatherPieces(graph, work) < 0) return -1;
    *passSource = work;
  }
  return 0;
}

// Returns a cached drawable graph whose sides are powers of two, creating it on first use. The
// cache keeps ownership and hands the same graph to later passes, so callers must not delete it
// and should expect old contents. Returns -1 when a side's exponent is out of range or the
// creation fails.
int Filter_D3D9_GetWorkTarget(int floatFlag, int bitsPerChannel, int width, int height, int slot) {
  const int ew = Filter_SizeExponent(width), eh = Filter_SizeExponent(height);
  if (ew >= kFilterWorkTargetExponents || eh >= kFilterWorkTargetExponents) {
    Log_AddFormatUtf16(L"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", width, height);
    return -1;
  }
  const int isFloat = floatFlag ? 1 : 0, f32 = isFloat && bitsPerChannel == 32 ? 1 : 0;
  // The key nests slot, height exponent, width exponent and format. The format part is 0 for
  // integer, 2 for 16-bit float and 3 for 32-bit float. With ew 8, eh 7, slot 1 and an integer
  // format, the index is 1 + 2 * (7 + kFilterWorkTargetExponents * 8), for a 256x128 graph. The
  // factor 2 allows only slots 0 and 1.
  int32_t& entry = FilterWorkTargetCache.d3d9[slot + 2 * (eh + kFilterWorkTargetExponents *
                                                                   (ew + kFilterWorkTargetExponents * (f32 + 2 * isFloat)))];
  // The handle is looked up again because the graph may have been deleted since it was cached; in
  // that case a new one is made below.
  if (entry >= 0 && GraphHandle_GetRecord(entry, 0) != nullptr) return entry;
  GraphCreateParams params{};
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  if (isFloat) {
    params.drawableFloatFlag = 1;
    params.drawableChannelCount = 4;
    params.channelBitDepth = bitsPerChannel;
  }
  const int graph = GraphBuild_Blank(&params, 1 << ew, 1 << eh, 0, 0, 0, 0, 0);
  GraphCreateParams_FreeHandleArray(&params);
  if (graph < 0) {
    entry = -1;
    Log_AddFormatUtf16(L"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << ew, 1 << eh);
    return -1;
  }
  entry = graph;
  // The address of the cache entry itself is registered with the handle, so the entry has to stay
  // at the same place for as long as the graph lives.
  Handle_SetDeleteNotify(graph, &entry);
  return graph;
}

// Reads the named shader code from the shader pack and makes a handle of the given kind from it. A
// null name or code that cannot be read gives -1; otherwise the result of the handle's creation is
// returned.
int Filter_D3D9_CreateShader(const char* fileName, int kind) {
  if (fileName == nullptr) return -1;
  int size = 0;
  void* code = g_D3D9ShaderPackRead(3, fileName, &size);
  if (code == nullptr) return -1;
  // The handle takes the code and frees it.
  const int shader = ShaderHandle_CreateFromMemory(kind, code, size, 1, 0, 0);
  return shader;
}

// Makes a pixel shader on first use and keeps it in the given cache slot. A failure is stored as
// -1, which counts as not made, so the next call tries again and logs again.
int Filter_D3D9_FetchShader(int slot, const char* fileName, const wchar_t* failure) {
  if (FilterShaderCache[slot] >= 0) return FilterShaderCache[slot];
  const int shader = Filter_D3D9_CreateShader(fileName, ShaderKind_Pixel);
  FilterShaderCache[slot] = shader;
  if (shader < 0) {
    FilterShaderCache[slot] = -1;
    wchar_t name[64] = {};
    if (fileName != nullptr) {
      // The log wants wide text, so the ASCII name is converted first. The buffer size is passed
      // in bytes, 128 here, and not in characters.
      CharCode_ConvertString(fileName, static_cast<int>(std::strlen(fileName)), kCharCodeAscii, name, sizeof(name),
                             kCharCodeUtf16Le);
    }
    // A caller's failure text is used as the format string with the name as its one argument, so
    // it may hold at most one %s.
    Log_AddFormatUtf16(failure != nullptr ? failure : L"フィルター用シェーダーの作成に失敗しました %s", name);
    return -1;
  }
  Handle_SetDeleteNotify(shader, &FilterShaderCache[slot]);
  return shader;
}

// Puts the caller's render targets, draw settings and depth surface into the record, then sets the
// plain state a filter pass needs. Each setting has to be read before the setter that changes it,
// so keep the two halves in this order.
void Filter_D3D9_SaveDrawState(FilterSavedDrawState* record, int blendMode) {
  const int slots = g_GraphicsSystem.renderTargetSlotCount < 8 ? g_GraphicsSystem.renderTargetSlotCount : 8;
  // These pointers are copied from the cache without taking a reference, so the surfaces must
  // outlive the run. Slots beyond the device's count are stored as null.
  for (int i = 0; i < 8; ++i) record->renderTargets[i] = i < slots ? g_D3D9StateCache.renderTargets[i] : nullptr;
  // Starts at 1 because Direct3D 9 does not allow render target 0 to be null; the pass replaces
  // that slot with its own target. Further slots are cleared so that a pass writes to one surface
  // only.
  for (int i = 1; i < slots; ++i) {
    if (record->renderTargets[i] != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, i);
  }
  const DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  record->useDepthBuffer3D = settings.depth3D.use;
  record->blendMode = settings.blendMode;
  record->blendParam = settings.blendParam;
  record->sampleMode = settings.sampleMode;
  record->alphaTestMode = settings.alphaTestMode;
  record->alphaTestRef = settings.alphaTestRef;
  record->fogEnable = settings.fogEnable;
  record->lightingEnable = g_GraphicsSystem.transform.lights.lightingDisabled ? 0 : 1;
  DrawState_SetUseDepthBuffer3D(0);
  DrawState_SetBlendMode(blendMode != 0 ? blendMode : 14, 255);
  DrawState_SetSampleFilter(1);
  DrawState_SetAlphaTest(8, 0);
  DrawState_SetFogEnable(0);
  Light_SetLightingEnable(0);
  record->depthStencil = nullptr;
  if (D3D9Dev_IsCreated()) {
    // Getting the surface adds a reference, which the restore releases. The depth surface is taken
    // off because Direct3D 9 wants it at least as large as the render target and of the same
    // multisample type, which a pass's target need not match.
    D3D9Dev_GetDepthStencilSurface(&record->depthStencil);
    D3D9Dev_SetDepthStencilSurface(nullptr);
  }
}

// Undoes Filter_D3D9_SaveDrawState. The device's own binding keeps the depth surface alive after
// the release, and the pointer is cleared so that it cannot be released a second time.
void Filter_D3D9_RestoreDrawState(FilterSavedDrawState* record) {
  if (D3D9Dev_IsCreated()) {
    D3D9Dev_SetDepthStencilSurface(record->depthStencil);
    if (record->depthStencil != nullptr) g_D3D9Calls.Release(record->depthStencil);
    record->depthStencil = nullptr;
  }
  const int slots = g_GraphicsSystem.renderTargetSlotCount < 8 ? g_GraphicsSystem.renderTargetSlotCount : 8;
  for (int i = 0; i < slots; ++i) {
    // Slots saved as null are left alone: the save found them empty and the passes bind only slot
    // 0.
    if (record->renderTargets[i] != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(record->renderTargets[i], i);
  }
  // Setting a render target moved the device's viewport to the whole target: the cache must not
  // hold the draw area back as unchanged.
  const IntRect& area = g_GraphicsSystem.drawTarget.area;
  D3D9StateCache& cache = g_D3D9StateCache;
  // The previous value is kept and put back, not simply cleared, since a caller may already have
  // been forcing states.
  const int force = cache.forceReapply;
  cache.forceReapply = 1;
  Graphics_D3D9_StateCache_SetViewportRect(area.left, area.top, area.right, area.bottom);
  cache.forceReapply = force;
  Light_SetLightingEnable(record->lightingEnable);
  DrawState_SetFogEnable(record->fogEnable);
  DrawState_SetAlphaTest(record->alphaTestMode, record->alphaTestRef);
  DrawState_SetSampleFilter(record->sampleMode);
  DrawState_SetBlendMode(record->blendMode, record->blendParam);
  DrawState_SetUseDepthBuffer3D(record->useDepthBuffer3D);
}

// Keeps the user's shaders and the first count textures, at most 8, around one pass. Only these
// slots are restored, so count has to cover each slot the pass sets.
void Filter_D3D9_SaveShaderSetting(FilterShaderSettingSave* save, int count) {
  std::memset(save, 0, sizeof(*save));
  save->vertexShader = g_UserShaderSettings.vertexShader;
  save->pixelShader = g_UserShaderSettings.pixelShader;
  save->count = count < 8 ? count : 8;
  for (int i = 0; i < save->count; ++i) save->textures[i] = g_UserShaderSettings.textures[i];
}

void Filter_D3D9_RestoreShaderSetting(const FilterShaderSettingSave* save) {
  // A stored 0 means no texture, while the setter is given -1 for that, so the value is
  // translated.
  for (int i = 0; i < save->count; ++i) ShaderSetting_SetTexture(i, save->textures[i] != 0 ? save->textures[i] : -1);
  ShaderSetting_SetUserVertexShader(save->vertexShader);
  ShaderSetting_SetUserPixelShader(save->pixelShader);
}

namespace {

// The first token of a pixel shader's code: shader model 3 from 0xFFFF0300 on.
bool IsShaderModel3(int shader) {
  const ShaderHandleData* record = ShaderHandle_GetRecord(shader, 0);
  if (record == nullptr || record->code == nullptr || record->codeSize < 4) return false;
  uint32_t version = 0;
  std::memcpy(&version, record->code, sizeof(version));
  return version >= 0xFFFF0300u;
}

// The pass-through vertex shader, made on first use like the pixel shaders.
int PassThroughVertexShader() {
  int32_t& slot = FilterShaderCache[kFilterD3D9VertexShaderSlot];
  if (slot >= 0) return slot;
  const int shader = Filter_D3D9_CreateShader("FilterPassThrough.vso", ShaderKind_Vertex);
  if (shader < 0) {
    Log_AddFormatUtf16(L"フィルター用シェーダーの作成に失敗しました %s", L"FilterPassThrough.vso");
    return -1;
  }
  slot = shader;
  Handle_SetDeleteNotify(shader, &slot);
  return shader;
}

// Gives null for an empty slot. ShadowMaps need their own lookup because they are not graph
// handles.
IDirect3DBaseTexture9* TextureOfSetting(int slot) {
  const int handle = g_UserShaderSettings.textures[slot];
  if (handle == 0) return nullptr;
  if (ShadowMapHandle_IsShadowMap(handle)) return Graphics_D3D9_ShadowMapTexture(handle);
  return Graphics_D3D9_HandleTexture(handle);
}

// The device made ready for the pass: the user-shader preparation (the run's draw settings, the
// user pixel shader, a fixed vertex format), then the vertex shader a shader model 3 pixel shader
// needs and the user-shader textures of slots 0 and 1 bound as objects, ShadowMaps included. The
// next ordinary draw prepares everything again. False when the pixel shader needs a vertex shader
// that cannot be made.
bool PrepareUserShaderDraw(bool shaderModel3) {
  // A blend texture left by an earlier draw has no place in the pass's stages.
  D3D9DrawParams& params = g_D3D9DrawParams;
  // Done before the preparation below, so that the rebuild flag is already set when the stages are
  // set up.
  if (params.blendTexture != nullptr) {
    params.blendTexture = nullptr;
    params.stageRebuild = 1;
  }
  Graphics_D3D9_PrepareDrawForUserShader(0, -1, 1, 1);
  D3D9StateCache& cache = g_D3D9StateCache;
  // Direct3D 9 requires a shader model 3 pixel shader to be paired with a shader model 3 vertex
  // shader, so the pass-through shader wins over a vertex shader the user has set.
  if (shaderModel3) {
    const int vertexShader = PassThroughVertexShader();
    if (vertexShader < 0) return false;
    Graphics_D3D9_StateCache_SetVertexShaderHandle(vertexShader);
  } else if (g_UserShaderSettings.vertexShader != 0) {
    Graphics_D3D9_StateCache_SetVertexShaderHandle(g_UserShaderSettings.vertexShader);
  }
  for (int slot = 0; slot < 2; ++slot) {
    IDirect3DBaseTexture9* texture = TextureOfSetting(slot);
    // The texture is set on the device directly, so the cache entry must be updated with it;
    // otherwise a later draw would compare against a texture that is no longer bound.
    if (cache.blend.stages[slot].texture == texture) continue;
    D3D9Dev_SetTexture(static_cast<DWORD>(slot), texture);
    cache.blend.stages[slot].texture = texture;
  }
  Graphics_D3D9_DrawParams_ForgetPrepareFlags();
  return true;
}

// The texture coordinates the blend graph's first draw piece holds for its own corners, or the
// job's blend position in its texture.
void BlendCoordinates(const FilterJob* job, const GraphHandleData* blend, int blendHandle, float* left, float* top,
                      float* right, float* bottom) {
  const GraphDrawPiece& piece = blend->drawPieces[0];
  if (!job->useBlendPos) {
    *left = piece.vertices[0].u;
    *top = piece.vertices[0].v;
    *right = piece.vertices[1].u;
    *bottom = piece.vertices[2].v;
    return;
  }
  // The sizes start at 1 so that the divisions below are not by zero should the lookup leave them
  // unset.
  int bw = 1, bh = 1;
  GraphHandle_GetTextureSize(blendHandle, &bw, &bh);
  const float px = static_cast<float>(piece.sourceX), py = static_cast<float>(piece.sourceY);
  const float w = static_cast<float>(job->srcX2 - job->srcX1), h = static_cast<float>(job->srcY2 - job->srcY1);
  *left = (static_cast<float>(job->blendX) + px) / static_cast<float>(bw);
  *top = (static_cast<float>(job->blendY) + py) / static_cast<float>(bh);
  // With an end position the blend area is stretched over the source rectangle; without one it is
  // taken at the source's size. For blendX 10, sourceX 0, a 64-pixel source and a 256-wide
  // texture, the range is 10/256 to 74/256; with blendX2 138 it is 10/256 to 138/256.
  if (job->useBlendEnd) {
    *right = (static_cast<float>(job->blendX2) + px) / static_cast<float>(bw);
    *bottom = (static_cast<float>(job->blendY2) + py) / static_cast<float>(bh);
  } else {
    *right = (static_cast<float>(job->blendX) + px + w) / static_cast<float>(bw);
    *bottom = (static_cast<float>(job->blendY) + py + h) / static_cast<float>(bh);
  }
}

}  // namespace

// Draws the pass's rectangle into the job's destination with the user pixel shader already set.
// With null vertices the rectangle comes from the job; otherwise vertices must point to four
// 84-byte corners in strip order. Returns -1, with nothing drawn, when the target, blend graph or
// vertex shader is missing.
int Filter_D3D9_DrawFilterQuad(FilterJob* job, int scale, const void* vertices) {
  PassHandle source, dest;
  if (ResolvePassHandle(job->sourceHandle, false, &source) < 0) return -1;
  IDirect3DSurface9* target = nullptr;
  GraphHandleData* destGraph = nullptr;
  if (job->destHandle == kGraphBackScreen) {
    target = g_D3D9Renderer.subBackBuffer != nullptr ? g_D3D9Renderer.subBackBuffer : g_D3D9Renderer.backBuffer;
  } else if (ResolvePassHandle(job->destHandle, true, &dest) == 0) {
    if (dest.graph != nullptr) {
      destGraph = dest.graph;
      target = GraphTargetSurface(job->destHandle, dest.graph);
    } else if (dest.shadowMap != nullptr) {
      const D3D9ShadowMapObjects* objects = Graphics_D3D9_ShadowMapObjectsOf(dest.shadowMap);
      target = objects != nullptr ? objects->surface : nullptr;
    }
  }
  if (target == nullptr) {
    Log_AddFormatUtf16(L"グラフィックフィルターの描画先か描画元が使えません Source:0x%08x Dest:0x%08x", job->sourceHandle,
                       job->destHandle);
    return -1;
  }
  Graphics_D3D9_StateCache_SetRenderTarget(target, 0);

  QuadVertex quad[4];
  if (vertices == nullptr) {
    int tw = 1, th = 1;
    SourceTextureSize(job->sourceHandle, source, &tw, &th);
    // The drawn size shrinks by scale while the texture coordinates still cover the whole source
    // rectangle. A 256-pixel source with scale 8 is drawn 32 pixels wide. The division drops
    // fractions: 101 with scale 2 gives 50.
    const int step = scale > 0 ? scale : 1;
    const float left = static_cast<float>(job->destX) - 0.5f, top = static_cast<float>(job->destY) - 0.5f;
    const float right = left + static_cast<float>((job->srcX2 - job->srcX1) / step);
    const float bottom = top + static_cast<float>((job->srcY2 - job->srcY1) / step);
    const float u1 = static_cast<float>(job->srcX1) / static_cast<float>(tw);
    const float u2 = static_cast<float>(job->srcX2) / static_cast<float>(tw);
    const float v1 = static_cast<float>(job->srcY1) / static_cast<float>(th);
    const float v2 = static_cast<float>(job->srcY2) / static_cast<float>(th);
    const float xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    const float us[4] = {u1, u2, u1, u2}, vs[4] = {v1, v1, v2, v2};
    for (int i = 0; i < 4; ++i) quad[i] = {xs[i], ys[i], 0.0f, 1.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, us[i], vs[i], 0.0f, 0.0f};
  }
  if (job->isBlend) {
    GraphHandleData* blend = GraphHandle_GetRecord(job->blendHandle, 0);
    if (blend == nullptr || blend->drawPieceCount < 1) return -1;
    if (vertices == nullptr) {
      float left, top, right, bottom;
      BlendCoordinates(job, blend, job->blendHandle, &left, &top, &right, &bottom);
      const float us[4] = {left, right, left, right}, vs[4] = {top, top, bottom, bottom};
      for (int i = 0; i < 4; ++i) {
        quad[i].u1 = us[i];
        quad[i].v1 = vs[i];
      }
    }
    ShaderSetting_SetTexture(1, job->blendHandle);
  }
  ShaderSetting_SetTexture(0, job->sourceHandle);

  // The quad goes to the device directly and not through the vertex batch, so queued 2D and model
  // drawing has to go out first to keep the drawing order.
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  Graphics_D3D9_Scene_Begin();
  const bool model3 = IsShaderModel3(g_UserShaderSettings.pixelShader);
  if (!PrepareUserShaderDraw(model3)) return -1;
  float targetConstants[4] = {};
  if (model3) {
    D3DSURFACE_DESC desc = {};
    D3D9Surf_GetDesc(target, &desc);
    const float width = static_cast<float>(desc.Width > 0 ? desc.Width : 1);
    const float height = static_cast<float>(desc.Height > 0 ? desc.Height : 1);
    // Scale and offset from pixels to clip space, with y turned over. On a 640x480 target, x 320
    // gives 320 * 2 / 640 - 1 = 0, and y 0 gives 1, the top edge.
    targetConstants[0] = 2.0f / width;
    targetConstants[1] = -2.0f / height;
    targetConstants[2] = -1.0f;
    targetConstants[3] = 1.0f;
    Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_VertexFloat, kFilterConstantSet, 0,
                                      targetConstants, 1, 1);
  }
  if (vertices == nullptr) {
    Graphics_D3D9_StateCache_SetFVF(model3 ? kQuadFormatShaded : kQuadFormat);
    D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  } else {
    Graphics_D3D9_StateCache_SetFVF(model3 ? kEightCoordinateFormatShaded : kEightCoordinateFormat);
    D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, 84);
  }
  ++g_GraphicsSystem.drawCallCount;
  if (model3) {
    // The set is shared with other draws, so the constant is withdrawn straight after the draw.
    Graphics_D3D9_ShaderConstBank_Unset(&g_D3D9ShaderConstBank, D3D9Const_VertexFloat, kFilterConstantSet, 0, 1);
  }
  g_passDrawn = 1;
  if (destGraph != nullptr && GraphHandle_IsMultisampled(job->destHandle)) {
    // The quad went into the samples only; without the resolve the next reader of the graph's
    // texture would see the old picture. The scene ended here is begun again by the next quad.
    Graphics_D3D9_Scene_End();
    Graphics_D3D9_ResolveMultiSampleSurface(destGraph->drawPieces[0].piece, 0);
  }
  return 0;
}

// Runs one pass: saves the user's shader settings, sets constants, shader and textures, draws, and
// puts the settings back even if the draw failed. second is an extra texture for slot 1, or
// negative for none; for a blend job the blend graph takes that slot in the draw.
int Filter_D3D9_RunPass(FilterJob* job, int shader, const float (*constants)[4], int count, int second,
                        int pointSampling, int scale, const void* vertices) {
  // Not undone here: the sample filter stays as set until the run ends and the saved mode comes
  // back.
  if (pointSampling) DrawState_SetSampleFilter(0);
  FilterShaderSettingSave save;
  const bool twoTextures = second >= 0 || job->isBlend;
  Filter_D3D9_SaveShaderSetting(&save, twoTextures ? 2 : 1);
  D3D9ShaderConstBank* bank = &g_D3D9ShaderConstBank;
  Graphics_D3D9_ShaderConstBank_SetActiveSets(bank, kConstantSets);
  if (count > 0) Graphics_D3D9_ShaderConstBank_Set(bank, D3D9Const_PixelFloat, kFilterConstantSet, 0, constants, count, 1);
  // The texture sizes of the source and of the extra graph (the blend graph for a blend).
  const int extra = job->isBlend ? job->blendHandle : second;
  // Sizes default to 1, so without an extra graph the shader receives 1 by 1 for the second
  // texture and not 0.
  int sizes[4] = {1, 1, 1, 1};
  if (ShadowMapHandle_IsShadowMap(job->sourceHandle)) {
    ShadowMapHandle_GetSize(job->sourceHandle, &sizes[0], &sizes[1]);
  } else {
    GraphHandle_GetTextureSize(job->sourceHandle, &sizes[0], &sizes[1]);
  }
  if (extra >= 0) GraphHandle_GetTextureSize(extra, &sizes[2], &sizes[3]);
  const float textureSizes[4] = {static_cast<float>(sizes[0]), static_cast<float>(sizes[1]),
                                 static_cast<float>(sizes[2]), static_cast<float>(sizes[3])};
  // Shares the set with the filter's own constants, which start at register 0. count must not go
  // past this register, or the sizes would overwrite the last of them.
  Graphics_D3D9_ShaderConstBank_Set(bank, D3D9Const_PixelFloat, kFilterConstantSet, kFilterD3D9TextureSizeRegister,
                                    textureSizes, 1, 1);
  ShaderSetting_SetUserPixelShader(shader);
  if (second >= 0 || (!job->isBlend && twoTextures)) ShaderSetting_SetTexture(1, second);
  Filter_D3D9_DrawFilterQuad(job, scale, vertices);
  Filter_D3D9_RestoreShaderSetting(&save);
  if (count > 0) Graphics_D3D9_ShaderConstBank_Unset(bank, D3D9Const_PixelFloat, kFilterConstantSet, 0, count);
  Graphics_D3D9_ShaderConstBank_Unset(bank, D3D9Const_PixelFloat, kFilterConstantSet, kFilterD3D9TextureSizeRegister, 1);
  return 0;
}

// Brings a result drawn into a work target over to the real destination. Nothing is copied after a
// failed pass, and a failed copy is only logged: the return value is 0 in each case.
int Filter_D3D9_CopyPassResult_PF(FilterJob* job, int target, int result) {
  if (result < 0 || !ShaderSupported()) return 0;
  // A pass that drew nothing (a filter without a body here) leaves nothing to copy.
  if (!g_passDrawn) return 0;
  if (target == job->destHandle && !(job->useWorkTarget && job->sourceHandle == job->destHandle)) return 0;
  const int step = job->scaleStep > 0 ? job->scaleStep : 1;
  // The pass drew into the work target at the destination's own position, so the same rectangle
  // serves for reading and writing. With destX 10, a 200-pixel source and scaleStep 2, it runs
  // from 10 to 110. The step must match the scale used for the draw.
  const int right = job->destX + (job->srcX2 - job->srcX1) / step;
  const int bottom = job->destY + (job->srcY2 - job->srcY1) / step;
  if (GraphImage_CopyDrawableRect(target, 0, 0, job->destX, job->destY, right, bottom, job->destX, job->destY,
                                  job->destHandle) < 0) {
    Log_AddFormatUtf16(L"グラフィックフィルターの結果の書き込みに失敗しました Handle:0x%08x", job->destHandle);
  }
  return 0;
}

}  // namespace DiVod
