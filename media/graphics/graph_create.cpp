// Graph creation and loading (see graph_create.h).
#include "media/graphics/graph_create.h"

#include <cstring>

#include "media/base/async_load.h"
#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_movie.h"
#include "media/graphics/graph_reload_source.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/rect_clip.h"
#include "media/graphics/wide_name.h"
#include "media/image/base_image_edit.h"
#include "media/image/color_data.h"
#include "media/soft/soft_image.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

// Turns files, memory images, ready-made images or bare sizes into graph handles, whole or cut
// into cells. Entry points fill a GraphLoadJob and pass it to GraphBuild_Run or
// GraphBuild_RunDivided, which make the handles and then load at once or queue the job. The queued
// bodies unpack the job and call the same load functions, so both ways share one path to the
// pixels. Handles must exist and carry their pending load before a job is queued; the loading side
// ends that count once the result is stored. A failed creation deletes its handles, while a failed
// reload leaves them.
constexpr int kFullPathUnits = 2048;


void WaitUnlessLoaderThread(int loaderThread) {
  if (!loaderThread) Window_WaitIfInactive();
}

// The handle number asked for is chosen in order: a positive argument, then a positive
// params.wantedHandle, then -1 for no preference. With wanted -1 and params.wantedHandle 7, for
// example, 7 is requested. A negative result means that no handle was made, and callers test for
// it.
HandleId CreateGraphHandle(const GraphCreateParams& params, int loaderThread, int wanted) {
  if (wanted <= 0) wanted = params.wantedHandle > 0 ? params.wantedHandle : -1;
  return Handle_Create(HandleType_Graph, loaderThread ? 1 : 0, wanted);
}

// The images a job reads, and what to do with them afterwards.
struct JobImages {
  // These headers hold the images only when GetImages loads them itself. The pointers below may
  // then point into this same object, so it must stay where it is and be passed by pointer rather
  // than copied.
  BASEIMAGE colour{};
  BASEIMAGE alpha{};
  BASEIMAGE* image = nullptr;
  BASEIMAGE* alphaImage = nullptr;
  // True when the pixels were loaded here and must be freed; borrowed images are never freed.
  bool owned = false;
  bool mirrored = false;  // borrowed images mirrored for the load, mirrored back on release

  ~JobImages() { Release(); }
  // Runs from the destructor, so each return path of a load gives the images back. Mirroring a
  // borrowed image a second time restores the caller's pixels. The flags and pointers are cleared
  // last because the mirroring still needs the pointers, and clearing them makes a second call do
  // nothing.
  void Release() {
    if (owned) {
      BaseImage_Free(&colour);
      BaseImage_Free(&alpha);
    } else if (mirrored) {
      BaseImage_MirrorX(image);
      if (alphaImage) BaseImage_MirrorX(alphaImage);
    }
    owned = mirrored = false;
    image = alphaImage = nullptr;
  }
};

// 0 with the images; -1 when the job has no image source or its image cannot be read.
int GetImages(GraphLoadJob* job, JobImages* out) {
  // Passed on as the last loading argument, so the loader gets the same setting that later decides
  // whether the transfer uses the transparent colour.
  const int keep = job->params.transColorNotUsed;
  if (job->fileName || job->memoryImage) {
    const bool fromFile = job->fileName != nullptr;
    // A file looks for a companion alpha image unless the parameters forbid it, whereas a memory
    // image has one only if the caller supplied its data.
    const bool wantsAlpha =
        fromFile ? !job->params.create.noAlphaImageFile : job->alphaMemoryImage != nullptr;
    const int loaded = ImageLoad_WithAlphaImage(
        &job->params.image, fromFile ? job->fileName : nullptr, fromFile ? nullptr : job->memoryImage,
        fromFile ? 0 : job->memoryImageSize, fromFile ? 0 : 1, job->alphaMemoryImage,
        job->alphaMemoryImageSize, fromFile ? 0 : 1, &out->colour, wantsAlpha ? &out->alpha : nullptr,
        job->reverse, keep);
    if (loaded < 0) return -1;
    out->owned = true;
    out->image = &out->colour;
    // Here 0 means that the alpha image was read too; a positive result is still a success, but
    // with the colour image alone.
    out->alphaImage = loaded == 0 ? &out->alpha : nullptr;
    return 0;
  }
  if (!job->image) return -1;
  out->image = job->image;
  out->alphaImage = job->alphaImage;
  // A loaded image was already reversed by the loader through its reverse argument. A borrowed one
  // is mirrored in place, in the caller's own pixels, and the flag makes Release undo it.
  if (job->reverse) {
    BaseImage_MirrorX(out->image);
    if (out->alphaImage) BaseImage_MirrorX(out->alphaImage);
    out->mirrored = true;
  }
  return 0;
}

// The full path of a job's file name in `buffer`, or null without a file name.
const wchar_t* FullPathOf(const wchar_t* fileName, wchar_t* buffer) {
  if (!fileName) return nullptr;
  // If the path cannot be expanded, the name is used as given, so a non-null name never becomes
  // null. The result may therefore point to the buffer or to the argument, and both must outlive
  // its use.
  if (File_ToFullPathW(fileName, buffer, kFullPathUnits * sizeof(wchar_t), nullptr) < 0) return fileName;
  return buffer;
}

// Parameters of a queued job: the job record, the full file name and copies of the image
// headers (the pixels stay the caller's).
int PackJob(unsigned char* buffer, int* offset, const GraphLoadJob* job, const wchar_t* fullPath) {
  if (ASyncLoad_PutBlock(buffer, offset, job, sizeof(*job)) < 0) return -1;
  if (ASyncLoad_PutString(buffer, offset, fullPath) < 0) return -1;
  ASyncLoad_PutInt(buffer, offset, job->image ? 1 : 0);
  if (job->image && ASyncLoad_PutBlock(buffer, offset, job->image, sizeof(BASEIMAGE)) < 0) return -1;
  ASyncLoad_PutInt(buffer, offset, job->alphaImage ? 1 : 0);
  if (job->alphaImage && ASyncLoad_PutBlock(buffer, offset, job->alphaImage, sizeof(BASEIMAGE)) < 0)
    return -1;
  // Only the divided cells are packed, so 12 cells take 48 bytes with a four-byte int. The base
  // graph needs no entry because its number travels inside the job record.
  const int handleBytes = job->handleArray ? job->divCount * static_cast<int>(sizeof(int)) : 0;
  ASyncLoad_PutInt(buffer, offset, handleBytes);
  if (handleBytes > 0 && ASyncLoad_PutBlock(buffer, offset, job->handleArray, handleBytes) < 0) return -1;
  return 0;
}

// The job as the loader thread sees it; images and handles point into `storage` and the
// job's parameter block.
struct UnpackedJob {
  GraphLoadJob job{};
  BASEIMAGE image{};
  BASEIMAGE alpha{};
};

// Reads the blocks in exactly the order PackJob writes them; a change to one needs the same change
// in the other. The copied record still holds pointers from the queueing thread, so the file name,
// image headers and handle array are redirected to the packed copies.
void UnpackJob(AsyncLoadData* data, UnpackedJob* out) {
  const unsigned char* parameters = ASyncLoad_Parameters(data);
  int offset = 0;
  int size = 0;
  std::memcpy(&out->job, ASyncLoad_GetBlock(parameters, &offset, &size), sizeof(GraphLoadJob));
  out->job.fileName = ASyncLoad_GetString(parameters, &offset);
  if (ASyncLoad_GetInt(parameters, &offset)) {
    std::memcpy(&out->image, ASyncLoad_GetBlock(parameters, &offset, &size), sizeof(BASEIMAGE));
    out->job.image = &out->image;
  }
  if (ASyncLoad_GetInt(parameters, &offset)) {
    std::memcpy(&out->alpha, ASyncLoad_GetBlock(parameters, &offset, &size), sizeof(BASEIMAGE));
    out->job.alphaImage = &out->alpha;
  }
  if (ASyncLoad_GetInt(parameters, &offset) > 0) {
    // No copy is made here: the array lives in the parameter block and is valid only as long as
    // the queued data.
    out->job.handleArray =
        static_cast<int*>(const_cast<void*>(ASyncLoad_GetBlock(parameters, &offset, &size)));
  }
}

void StoreLoadResult(HandleId handle, int result) {
  // A handle that can no longer be looked up is skipped, so storing a result needs no check by the
  // caller.
  if (HandleHeader* header = Handle_LookupNoLock(handle)) header->resultWord = result;
}

// Loader-thread half of GraphBuild_Run. The result is stored before the pending load ends, so it
// is already in place when the handle stops counting as loading. A new graph that failed is
// deleted here because the queueing call has long since returned its number; a reloaded graph
// belongs to the caller and stays.
int SingleLoadBody(AsyncLoadData* data) {
  UnpackedJob unpacked;
  UnpackJob(data, &unpacked);
  GraphLoadJob& job = unpacked.job;
  const int result = GraphBuild_Load(&job, 1);
  StoreLoadResult(job.targetGraph, result);
  Handle_EndPendingLoad(job.targetGraph);
  if (result < 0 && !job.reload) Handle_Delete(job.targetGraph);
  return result;
}

// Queues the job with a pending load on each handle: 0 or -1 (every count taken back).
int QueueJob(const GraphLoadJob* job, AsyncLoadFunction body, const int* handles, int handleCount) {
  wchar_t fullPathBuffer[kFullPathUnits];
  const wchar_t* fullPath = FullPathOf(job->fileName, fullPathBuffer);
  int size = 0;
  if (PackJob(nullptr, &size, job, fullPath) < 0) return -1;
  AsyncLoadData* data = ASyncLoad_AllocData(size);
  if (!data) return -1;
  data->function = body;
  int offset = 0;
  PackJob(ASyncLoad_Parameters(data), &offset, job, fullPath);
  int counted = 0;
  for (; counted < handleCount; ++counted) {
    // Stops at the first handle that refuses, so counted is also the number of loads to take back.
    // If the second of three refuses, counted is 1, nothing is queued and only the first is
    // cancelled.
    if (Handle_AddPendingLoad(handles[counted], -1) != 0) break;
  }
  const int index = counted == handleCount ? ASyncLoad_AddData(data) : -1;
  if (index < 0) {
    for (int i = 0; i < counted; ++i) Handle_CancelPendingLoad(handles[i]);
    // The data is released here because the queue did not accept it; after a successful add it is
    // no longer freed by this function.
    ASyncLoad_FreeData(data);
    return -1;
  }
  // All handles get the same index since one job serves them all, for instance every cell of a
  // divided graph along with its base.
  for (int i = 0; i < handleCount; ++i) Handle_SetLoadIndex(handles[i], index);
  return 0;
}

// Only divided loads use the copied handle array; the others drop it at once.
void InitSingleLoadParams(GraphLoadParams* params) {
  GraphLoadParams_Init(params);
  GraphCreateParams_FreeHandleArray(&params->create);
}

// Clears the record first, so sources and flags not set by the caller read as null or 0. The two
// graph numbers then need an explicit -1, as 0 would not be recognised as "no graph" by the checks
// for negative handles.
void InitJob(GraphLoadJob* job, bool divided = false) {
  std::memset(job, 0, sizeof(*job));
  if (divided) {
    GraphLoadParams_Init(&job->params);
  } else {
    InitSingleLoadParams(&job->params);
  }
  job->targetGraph = -1;
  job->baseGraph = -1;
}

}  // namespace

// ---- Single graphs ----

int GraphBuild_Run(GraphLoadJob* job, int async, int loaderThread) {
  WaitUnlessLoaderThread(loaderThread);
  bool created = false;
  if (job->reload) {
    // Anything but 0 refuses the reload, before the graph or its pending count has been touched.
    if (Handle_IsLoading(job->targetGraph) != 0) return -1;
  } else {
    job->targetGraph = CreateGraphHandle(job->params.create, loaderThread, -1);
    if (job->targetGraph < 0) return -1;
    created = true;
  }
  // A reload reports 0 because the caller already knows the handle; a creation reports the new
  // handle. Both report -1 on failure.
  const int success = job->reload ? 0 : job->targetGraph;
  // A call already on the loader thread never queues again, even with async set; it loads directly
  // below.
  if (async && !loaderThread) {
    if (QueueJob(job, SingleLoadBody, &job->targetGraph, 1) < 0) {
      if (created) Handle_Delete(job->targetGraph);
      return -1;
    }
    return success;
  }
  // A handle created with the loader-thread flag is ended below without an added count, but a
  // reloaded handle has none of its own. Adding one here keeps the later end call balanced.
  if (loaderThread && job->reload) Handle_AddPendingLoad(job->targetGraph, -1);
  const int result = GraphBuild_Load(job, loaderThread);
  if (loaderThread) Handle_EndPendingLoad(job->targetGraph);
  if (result < 0) {
    if (created) Handle_Delete(job->targetGraph);
    return -1;
  }
  return success;
}

// Tries the source as a still image first and falls back to a movie only if no image could be
// read. An image that was read but could not be set up or transferred is a failure and does not
// reach the movie path. The target graph must already exist, and deleting it after a failure is
// left to the caller.
int GraphBuild_Load(GraphLoadJob* job, int loaderThread) {
  JobImages images;
  if (GetImages(job, &images) == 0) {
    const int result = GraphBuild_FromBaseImagePair(&job->params, job->reload, job->targetGraph, images.image,
                                                    images.alphaImage, job->textureFlag, loaderThread);
    if (result == 0) {
      const bool imageSource = !job->fileName && !job->memoryImage;
      // Remembers where the pixels came from. Image pointers are handed over only if neither a
      // file nor a memory image can supply them again. This must happen before the function
      // returns, because images is released at that point.
      GraphReloadSource_Set(
          &job->params.reservedOptions[2], job->targetGraph, job->fileName, nullptr, nullptr, nullptr,
          job->memoryImage, job->memoryImageSize, job->alphaMemoryImage, job->alphaMemoryImageSize,
          imageSource ? images.image : nullptr, imageSource ? images.alphaImage : nullptr, job->reverse,
          job->params.image.premultipliedAlpha, job->params.transColorNotUsed, -1, loaderThread);
    }
    return result;
  }
  // A movie can only be opened for a new graph, and only from a file or memory data; a job built
  // on a BASEIMAGE has nothing to open.
  if (job->reload || (!job->fileName && !job->memoryImage)) return -1;
  if (job->fileName) {
    // Opened and closed again just to tell a missing file, which gets its own log message, from
    // one that exists but is not a readable image.
    void* stream = FileAccess_Open(job->fileName, 0, 1, 0);
    if (!stream) {
      wchar_t fullPath[kFullPathUnits];
      Log_AddFormatUtf16(L"画像ファイル %s がありません", FullPathOf(job->fileName, fullPath));
      return -1;
    }
    FileStream_Close(stream);
  }
  if (GraphBuild_OpenMovie(job, job->targetGraph, job->fileName, job->memoryImage, job->memoryImageSize,
                           job->textureFlag, job->movieOption, 0, loaderThread) < 0) {
    return -1;
  }
  // Gives the new movie graph defined contents, all four values 0, before it is returned.
  GraphHandle_FillColor(job->targetGraph, 0, 0, 0, 0, loaderThread);
  return 0;
}

// Sets up storage for a new graph, or checks that an existing one fits, and then transfers the
// pixels to its top left corner. A reload never resizes: a 64 x 64 graph rejects a 64 x 32 image.
// The graph is not deleted on failure, so whoever created it must do that.
int GraphBuild_FromBaseImagePair(const GraphLoadParams* params, int reload, int graph, BASEIMAGE* image,
                                 BASEIMAGE* alphaImage, int textureFlag, int loaderThread) {
  if (!image) return -1;
  ColorData_UpdateNoneMask(&image->format);
  if (alphaImage) ColorData_UpdateNoneMask(&alphaImage->format);
  const int transparent = params->transColorNotUsed ? 0 : 1;
  if (reload) {
    GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
    if (!record || record->width != image->width || record->height != image->height) return -1;
    if (alphaImage && (alphaImage->width != image->width || alphaImage->height != image->height)) return -1;
  } else if (GraphBuild_SetupFromBaseImage(&params->create, graph, image, alphaImage, textureFlag,
                                           loaderThread) < 0) {
    return -1;
  }
  // A transfer that failed is the load's failure.
  return GraphImage_TransferAt(image, alphaImage, 0, 0, graph, transparent, loaderThread) < 0 ? -1 : 0;
}

// Derives the storage from the image's own format and allocates it without moving pixels. The
// parameters are copied first because the image overrides some of them and the caller's set must
// stay unchanged.
int GraphBuild_SetupFromBaseImage(const GraphCreateParams* params, int graph, const BASEIMAGE* image,
                                  const BASEIMAGE* alphaImage, int textureFlag, int loaderThread) {
  if (!g_GraphicsSystem.initialised || !image) return -1;
  WaitUnlessLoaderThread(loaderThread);
  if (alphaImage && (alphaImage->width != image->width || alphaImage->height != image->height)) return -1;
  GraphCreateParams local = *params;
  // Six images in one BASEIMAGE are taken as the six faces of a cube map; any other count gives an
  // ordinary texture.
  local.cubeMapFlag = image->imageCount == 6 ? 1 : 0;
  const ColorData& format = image->format;
  const bool hardware = GraphicsCaps_HardwareActive() != 0;
  // Alpha is recognised either by a mask or, for formats described by channels, by a fourth
  // channel. A separate alpha image also counts when the storage is set up.
  const bool imageAlpha = format.alphaMask != 0 || (format.channelCount == 4 && format.channelBits != 0);
  // The palette is kept only for one-byte pixels with the plain 8-bit red, green and blue masks,
  // no separate alpha image and no setting against it. A palette format with an alpha mask also
  // needs active hardware; otherwise it goes into a non-palette graph.
  const bool palette = format.bytesPerPixel == 1 && format.redMask == 0xff0000 &&
                       format.greenMask == 0xff00 && format.blueMask == 0xff && !alphaImage &&
                       !params->noPaletteTexture && (hardware || format.alphaMask == 0);
  // Formats described by channels override the requested depth. The float flag and channel count
  // go to the drawable fields or the texture fields, depending on which kind of graph is being
  // made.
  if (format.channelCount != 0 && format.channelBits != 0) {
    local.channelBitDepth = format.channelBits;
    if (local.drawableFlag) {
      local.drawableFloatFlag = format.floatFlag;
      local.drawableChannelCount = format.channelCount;
    } else {
      local.floatFlag = format.floatFlag;
      local.channelCount = format.channelCount;
    }
  }
  return GraphHandle_SetupImage(&local, graph, image->width, image->height, textureFlag,
                                imageAlpha || alphaImage ? 1 : 0, palette ? 1 : 0, 8, format.formatKind,
                                image->mipmapCount == 0 ? -1 : image->mipmapCount, loaderThread);
}

namespace {

// A single-graph job over copied parameters, without a source yet.
void InitJobFrom(GraphLoadJob* job, const GraphLoadParams* params, int reload, int graph, int textureFlag,
                 int reverse) {
  std::memset(job, 0, sizeof(*job));
  job->params = *params;
  job->reload = reload;
  job->targetGraph = reload ? graph : -1;
  job->baseGraph = -1;
  job->textureFlag = textureFlag;
  job->reverse = reverse;
}

}  // namespace

// Runs a single job over an encoded image in memory. An alpha size without alpha data is forced to
// 0, and empty main data is refused before any handle is made. If the job is queued, both buffers
// must outlive this call.
int GraphBuild_FromMemImage(const GraphLoadParams* params, int reload, int graph, const void* data, int size,
                            const void* alphaData, int alphaSize, int textureFlag, int reverse, int async) {
  GraphLoadJob job;
  InitJobFrom(&job, params, reload, graph, textureFlag, reverse);
  job.memoryImage = data;
  job.memoryImageSize = size;
  job.alphaMemoryImage = alphaData;
  job.alphaMemoryImageSize = alphaData ? alphaSize : 0;
  if (!data || size <= 0) return -1;
  return GraphBuild_Run(&job, async, 0);
}

// When queued, the image headers are copied but the pixels are not, so a caller that frees the
// image right after the call must pass async as 0.
int GraphBuild_FromBaseImage(const GraphLoadParams* params, int reload, int graph, BASEIMAGE* image,
                             BASEIMAGE* alphaImage, int textureFlag, int reverse, int async,
                             int loaderThread) {
  if (!image) return -1;
  GraphLoadJob job;
  InitJobFrom(&job, params, reload, graph, textureFlag, reverse);
  job.image = image;
  job.alphaImage = alphaImage;
  return GraphBuild_Run(&job, async, loaderThread);
}

// The flag changes sense on the way: not3D nonzero becomes textureFlag 0.
HandleId GraphHandle_LoadFile(const char* fileName, int not3D) {
  return GraphHandle_LoadFileNarrow(fileName, not3D ? 0 : 1, 0, 0);
}

HandleId GraphHandle_LoadFileNarrow(const char* fileName, int textureFlag, int reverse, int movieOption) {
  // The converted name lives only until this function returns. That is enough for a queued load
  // too, since PackJob copies the string into the job.
  WideName name(fileName);
  if (!name.get()) return -1;
  return GraphHandle_LoadFileWide(name.get(), textureFlag, reverse, movieOption);
}

HandleId GraphHandle_LoadFileWide(const wchar_t* fileName, int textureFlag, int reverse, int movieOption) {
  if (!fileName) return -1;
  GraphLoadJob job;
  InitJob(&job);
  job.fileName = fileName;
  job.textureFlag = textureFlag;
  job.reverse = reverse;
  job.movieOption = movieOption;
  return GraphBuild_Run(&job, System_IsAsyncLoadOn(), 0);
}

HandleId GraphHandle_LoadBlendFile(const char* fileName) {
  WideName name(fileName);
  if (!name.get()) return -1;
  GraphLoadJob job;
  InitJob(&job);
  job.params.create.blendImageFlag = 1;
  job.fileName = name.get();
  job.textureFlag = 1;
  return GraphBuild_Run(&job, System_IsAsyncLoadOn(), 0);
}

int GraphHandle_ReloadFile(const char* fileName, int graph, int reverse) {
  WideName name(fileName);
  if (!name.get()) return -1;
  return GraphHandle_ReloadFileWide(name.get(), graph, reverse);
}

// The graph keeps its number and size; an image of another size makes the reload fail. The result
// is 0 or -1, and with asynchronous loading on, 0 means only that the job was queued.
int GraphHandle_ReloadFileWide(const wchar_t* fileName, int graph, int reverse) {
  if (!fileName) return -1;
  GraphLoadJob job;
  InitJob(&job);
  job.reload = 1;
  job.targetGraph = graph;
  job.fileName = fileName;
  job.textureFlag = 1;
  job.reverse = reverse;
  return GraphBuild_Run(&job, System_IsAsyncLoadOn(), 0);
}

HandleId GraphHandle_CreateFromMemImage(const void* data, int size, const void* alphaData, int alphaSize,
                                        int textureFlag, int reverse) {
  GraphLoadParams params;
  InitSingleLoadParams(&params);
  return GraphBuild_FromMemImage(&params, 0, -1, data, size, alphaData, alphaSize, textureFlag, reverse,
                                 System_IsAsyncLoadOn());
}

int GraphHandle_RecreateFromMemImage(const void* data, int size, int graph, const void* alphaData,
                                     int alphaSize, int textureFlag, int reverse) {
  GraphLoadParams params;
  InitSingleLoadParams(&params);
  return GraphBuild_FromMemImage(&params, 1, graph, data, size, alphaData, alphaSize, textureFlag, reverse,
                                 System_IsAsyncLoadOn());
}

HandleId GraphHandle_CreateFromBaseImagePair(BASEIMAGE* image, BASEIMAGE* alphaImage, int textureFlag,
                                             int reverse) {
  GraphLoadParams params;
  InitSingleLoadParams(&params);
  return GraphBuild_FromBaseImage(&params, 0, -1, image, alphaImage, textureFlag, reverse,
                                  System_IsAsyncLoadOn(), 0);
}

HandleId GraphHandle_CreateFromSoftImage(int softImage) {
  BASEIMAGE* image = SoftImage_GetImage(softImage);
  if (!image) return -1;
  return GraphHandle_CreateFromBaseImagePair(image, nullptr, 1, 0);
}

// Bypasses the job path: it always loads on the calling thread, whatever the asynchronous setting,
// and records no reload source for the graph. Cleaning up the handle is therefore done here
// instead of in GraphBuild_Run.
HandleId GraphHandle_CreateFromBaseImage(BASEIMAGE* image, BASEIMAGE* alphaImage, int textureFlag,
                                         int loaderThread) {
  if (!image) return -1;
  GraphLoadParams params;
  InitSingleLoadParams(&params);
  const HandleId graph = CreateGraphHandle(params.create, loaderThread, -1);
  if (graph < 0) return -1;
  const int result =
      GraphBuild_FromBaseImagePair(&params, 0, graph, image, alphaImage, textureFlag, loaderThread);
  if (loaderThread) Handle_EndPendingLoad(graph);
  if (result < 0) {
    Handle_Delete(graph);
    return -1;
  }
  return graph;
}

// ---- Blank graphs ----

namespace {

// Everything SetupBlank needs, kept in one record so that a queued job can carry it as a single
// block.
struct BlankJob {
  GraphCreateParams params;
  int graph, width, height, textureFlag, alpha, palette, paletteBitCount;
};

int SetupBlank(const BlankJob& blank, int loaderThread) {
  return GraphHandle_SetupImage(&blank.params, blank.graph, blank.width, blank.height, blank.textureFlag,
                                blank.alpha, blank.palette, blank.paletteBitCount, 0, -1, loaderThread);
}

// Mirrors SingleLoadBody for blank graphs: store the result, end the pending load, then delete the
// graph if setup failed. A blank graph has no reload form, so a failure always deletes.
int BlankLoadBody(AsyncLoadData* data) {
  int offset = 0;
  int size = 0;
  BlankJob blank;
  std::memcpy(&blank, ASyncLoad_GetBlock(ASyncLoad_Parameters(data), &offset, &size), sizeof(blank));
  const int result = SetupBlank(blank, 1) < 0 ? -1 : 0;
  StoreLoadResult(blank.graph, result);
  Handle_EndPendingLoad(blank.graph);
  if (result < 0) Handle_Delete(blank.graph);
  return result;
}

}  // namespace

// Refuses sizes of 0 or less before making a handle. An asynchronous call returns the handle while
// the storage is still to be set up, so a later failure shows in the handle's result word and not
// in this return value.
HandleId GraphBuild_Blank(const GraphCreateParams* params, int width, int height, int not3D, int palette,
                          int paletteBitCount, int async, int loaderThread) {
  WaitUnlessLoaderThread(loaderThread);
  if (width <= 0 || height <= 0) return -1;
  BlankJob blank = {*params,        -1, width, height, not3D ? 0 : 1, params->alphaChannelFlag, palette,
                    paletteBitCount};
  blank.graph = CreateGraphHandle(*params, loaderThread, -1);
  if (blank.graph < 0) return -1;
  if (async && !loaderThread) {
    int size = 0;
    // With a null destination the call only adds up the size, as the first pass of PackJob does.
    ASyncLoad_PutBlock(nullptr, &size, &blank, sizeof(blank));
    AsyncLoadData* data = ASyncLoad_AllocData(size);
    if (data) {
      data->function = BlankLoadBody;
      int offset = 0;
      ASyncLoad_PutBlock(ASyncLoad_Parameters(data), &offset, &blank, sizeof(blank));
      // Once the queue has accepted the data, BlankLoadBody is responsible for the handle. In
      // every other case the data, if allocated, is freed and the handle deleted here.
      if (ASyncLoad_AddDataForHandle(data, blank.graph) >= 0) return blank.graph;
      ASyncLoad_FreeData(data);
    }
    Handle_Delete(blank.graph);
    return -1;
  }
  const int result = SetupBlank(blank, loaderThread);
  if (loaderThread) Handle_EndPendingLoad(blank.graph);
  if (result < 0) {
    Handle_Delete(blank.graph);
    return -1;
  }
  return blank.graph;
}

HandleId GraphHandle_CreateBlank(int width, int height, int not3D) {
  GraphCreateParams params;
  GraphCreateParams_FromSettings(&params);
  const HandleId graph = GraphBuild_Blank(&params, width, height, not3D, 0, 0, System_IsAsyncLoadOn(), 0);
  GraphCreateParams_FreeHandleArray(&params);
  return graph;
}

HandleId GraphHandle_CreateRenderTarget(int width, int height, int alpha) {
  // A render target with alpha needs active hardware; without alpha it is allowed either way.
  if (alpha && !GraphicsCaps_HardwareActive()) return -1;
  GraphCreateParams params;
  GraphCreateParams_FromSettings(&params);
  params.drawableFlag = 1;
  params.drawableAlphaFlag = alpha ? 1 : 0;
  const HandleId graph = GraphBuild_Blank(&params, width, height, 0, 0, 0, System_IsAsyncLoadOn(), 0);
  GraphCreateParams_FreeHandleArray(&params);
  return graph;
}

// ---- Divided graphs ----

namespace {

// Undoes a partly built set. Entries not yet made hold -1 and are skipped, which is why
// GraphBuild_RunDivided fills the array with -1 before creating the first handle. The caller's
// array ends up all -1, so no deleted number remains in it.
void DeleteDividedHandles(GraphLoadJob* job) {
  for (int i = 0; i < job->divCount; ++i) {
    if (job->handleArray[i] >= 0) Handle_Delete(job->handleArray[i]);
    job->handleArray[i] = -1;
  }
  if (job->baseGraph >= 0) Handle_Delete(job->baseGraph);
  job->baseGraph = -1;
}

int DividedLoadBody(AsyncLoadData* data) {
  UnpackedJob unpacked;
  UnpackJob(data, &unpacked);
  GraphLoadJob& job = unpacked.job;
  const int result = GraphBuild_LoadDivided(&job, 1);
  // Every cell gets the one shared result and ends its own pending load, because QueueJob counted
  // one on each.
  for (int i = 0; i < job.divCount; ++i) {
    StoreLoadResult(job.handleArray[i], result);
    Handle_EndPendingLoad(job.handleArray[i]);
  }
  // A reload has no base graph and must not delete the caller's cells, so it ends here even after
  // a failure.
  if (job.reload) return result;
  Handle_EndPendingLoad(job.baseGraph);
  // The base goes whether the load succeeded or not; after a success the cells derived from it
  // keep the image.
  Handle_Delete(job.baseGraph);
  if (result < 0) {
    for (int i = 0; i < job.divCount; ++i) Handle_Delete(job.handleArray[i]);
  }
  return result;
}

}  // namespace

namespace {

// A divided reload: the caller's graphs take the new cells in place and stay whatever happens.
int RunDividedReload(GraphLoadJob* job, int async, int loaderThread) {
  // A reload creates no handles, so the list of wanted numbers is dropped at once and never
  // reaches the queued record.
  GraphCreateParams_FreeHandleArray(&job->params.create);
  // All cells are checked before any is touched: one that is still loading refuses the whole
  // reload.
  for (int i = 0; i < job->divCount; ++i) {
    if (Handle_IsLoading(job->handleArray[i]) != 0) return -1;
  }
  if (async && !loaderThread) return QueueJob(job, DividedLoadBody, job->handleArray, job->divCount);
  if (loaderThread) {
    for (int i = 0; i < job->divCount; ++i) Handle_AddPendingLoad(job->handleArray[i], -1);
  }
  const int result = GraphBuild_LoadDivided(job, loaderThread);
  if (loaderThread) {
    for (int i = 0; i < job->divCount; ++i) Handle_EndPendingLoad(job->handleArray[i]);
  }
  return result < 0 ? -1 : 0;
}

}  // namespace

// Makes all cell handles plus a hidden base graph that receives the whole picture, then loads or
// queues. Handle numbers go into the caller's array before the load, so they are known even while
// a queued job is running. The result is 0 or -1, and for a queued job 0 means only that it was
// accepted.
int GraphBuild_RunDivided(GraphLoadJob* job, int async, int loaderThread) {
  WaitUnlessLoaderThread(loaderThread);
  if (job->divCount <= 0 || !job->handleArray) return -1;
  if (job->reload) return RunDividedReload(job, async, loaderThread);
  GraphCreateParams& create = job->params.create;
  for (int i = 0; i < job->divCount; ++i) job->handleArray[i] = -1;
  // The list of wanted numbers is used only if it covers every cell. With 12 cells a list of 10 is
  // ignored altogether, not applied to the first 10.
  const bool wanted = create.handleArray && create.handleArrayCount >= job->divCount;
  for (int i = 0; i < job->divCount; ++i) {
    job->handleArray[i] = CreateGraphHandle(create, loaderThread, wanted ? create.handleArray[i] : -1);
    if (job->handleArray[i] < 0) {
      DeleteDividedHandles(job);
      GraphCreateParams_FreeHandleArray(&create);
      return -1;
    }
  }
  // Freed as soon as the handles exist and before the job is packed, so the queued copy of the
  // parameters does not carry the array.
  GraphCreateParams_FreeHandleArray(&create);
  job->baseGraph = Handle_Create(HandleType_Graph, loaderThread ? 1 : 0, -1);
  if (job->baseGraph < 0) {
    DeleteDividedHandles(job);
    return -1;
  }
  if (async && !loaderThread) {
    // Every divided handle and the base wait for the one job.
    const int handleCount = job->divCount + 1;
    // A temporary list only for counting pending loads. QueueJob does not keep it, so it is freed
    // right after the call whether or not the job was queued.
    int* handles = static_cast<int*>(DV_ALLOC(sizeof(int) * handleCount));
    int queued = -1;
    if (handles) {
      std::memcpy(handles, job->handleArray, sizeof(int) * job->divCount);
      handles[job->divCount] = job->baseGraph;
      queued = QueueJob(job, DividedLoadBody, handles, handleCount);
      Mem_Free(handles);
    }
    if (queued < 0) {
      DeleteDividedHandles(job);
      return -1;
    }
    return 0;
  }
  const int result = GraphBuild_LoadDivided(job, loaderThread);
  if (loaderThread) {
    for (int i = 0; i < job->divCount; ++i) Handle_EndPendingLoad(job->handleArray[i]);
    Handle_EndPendingLoad(job->baseGraph);
  }
  if (result < 0) {
    DeleteDividedHandles(job);
    return -1;
  }
  // Its image lives on in the divided graphs.
  Handle_Delete(job->baseGraph);
  job->baseGraph = -1;
  return 0;
}

// Shared by the direct and the queued path. The picture's source is recorded on the first cell and
// shared with the others, starting at index 1. If recording fails, sharing is skipped but the load
// still counts as successful, because the pixels are already in place.
int GraphBuild_LoadDivided(GraphLoadJob* job, int loaderThread) {
  wchar_t fullPath[kFullPathUnits];
  const wchar_t* shownName = job->fileName ? FullPathOf(job->fileName, fullPath) : L"(memory)";
  JobImages images;
  if (GetImages(job, &images) < 0) {
    Log_AddFormatUtf16(L"画像ファイル %s のロードに失敗しました", shownName);
    return -1;
  }
  if (CreateDivGraphFromGraphImage(job, images.image, images.alphaImage, loaderThread) < 0) {
    Log_AddFormatUtf16(L"画像ファイル %s の分割読み込みに失敗しました", shownName);
    return -1;
  }
  const bool imageSource = !job->fileName && !job->memoryImage;
  const int first = job->handleArray[0];
  if (GraphReloadSource_Set(
          &job->params.reservedOptions[2], first, job->fileName, nullptr, nullptr, nullptr, job->memoryImage,
          job->memoryImageSize, job->alphaMemoryImage, job->alphaMemoryImageSize,
          imageSource ? images.image : nullptr, imageSource ? images.alphaImage : nullptr, job->reverse,
          job->params.image.premultipliedAlpha, job->params.transColorNotUsed, -1, loaderThread) == 0) {
    for (int i = 1; i < job->divCount; ++i) GraphReloadSource_Share(job->handleArray[i], first, loaderThread);
  }
  return 0;
}

// Cuts the picture into cells, row by row. The count may be smaller than the grid: with 4 columns,
// 3 rows and a count of 10, the last row yields two cells. A larger count than the grid holds is
// refused at the start.
int CreateDivGraphFromGraphImage(GraphLoadJob* job, BASEIMAGE* image, BASEIMAGE* alphaImage,
                                 int loaderThread) {
  const int columns = job->divColumns;
  const int rows = job->divRows;
  if (columns <= 0 || rows <= 0 || job->divCount > columns * rows) return -1;
  // A step of 0 means that cells lie edge to edge, so the cell size is used. A cell 30 wide with a
  // step of 32 leaves a gap of 2 pixels between columns.
  const int columnStep = job->columnStep != 0 ? job->columnStep : job->cellWidth;
  const int rowStep = job->rowStep != 0 ? job->rowStep : job->cellHeight;
  const float columnStepF = job->columnStepF != 0.0f ? job->columnStepF : job->cellWidthF;
  const float rowStepF = job->rowStepF != 0.0f ? job->rowStepF : job->cellHeightF;
  if (job->reload) {
    // A reload writes straight into the existing cells, so the whole grid must fit before anything
    // is transferred. The products are taken in 64 bits so that large steps cannot overflow.
    if (image->width < int64_t{columnStep} * columns || image->height < int64_t{rowStep} * rows) return -1;
    if (alphaImage && (alphaImage->width != image->width || alphaImage->height != image->height)) return -1;
    const DividedCells cells = {job->divCount, columns, columnStep, rowStep, job->reverse};
    return GraphImage_TransferDivided(image, alphaImage, &cells, job->handleArray,
                                      job->params.transColorNotUsed ? 0 : 1, loaderThread);
  }
  if (GraphBuild_FromBaseImagePair(&job->params, 0, job->baseGraph, image, alphaImage, job->textureFlag,
                                   loaderThread) < 0) {
    return -1;
  }
  int made = 0;
  for (int row = 0; row < rows && made < job->divCount; ++row) {
    // A reversed picture was mirrored as a whole, so its first column now lies at the right. With
    // 4 columns of 32 pixels, x starts at 96 and goes 96, 64, 32, 0, which keeps the cells in
    // their original order.
    int x = job->reverse ? columnStep * (columns - 1) : 0;
    float xF = job->reverse ? columnStepF * (columns - 1) : 0.0f;
    for (int column = 0; column < columns && made < job->divCount; ++column) {
      // Checked for each cell as it is cut, so grid rows beyond the count need not fit. A
      // 100-pixel-wide image with a step of 32 fails at the fourth column, where 96 + 32 = 128.
      // Cells already derived are left for the caller to clean up.
      if (image->width < x + columnStep || image->height < (row + 1) * rowStep) {
        Log_AddUtf16(
            L"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっ"
            L"ています。 in "
            L"CreateDivGraphFromGraphImage\n");
        return -1;
      }
      // The cell refers to a rectangle of the base graph's image, given in whole and in float
      // units; no pixels are copied by this loop.
      if (GraphHandle_DeriveInto(job->handleArray[made], job->divFloatMode, x, xF, row * rowStep,
                                 row * rowStepF, job->cellWidth, job->cellWidthF, job->cellHeight,
                                 job->cellHeightF, job->baseGraph, loaderThread) < 0) {
        Log_AddUtf16(L"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
        return -1;
      }
      ++made;
      x += job->reverse ? -columnStep : columnStep;
      xF += job->reverse ? -columnStepF : columnStepF;
    }
  }
  return 0;
}

namespace {

// A divided job over a memory image, the cell steps equal to the cell size.
int RunDividedFromMemImage(int reload, const void* data, int size, int count, int columns, int rows,
                           int cellWidth, int cellHeight, int* handles, int textureFlag, int reverse,
                           const void* alphaData, int alphaSize) {
  if (!data || size <= 0 || !handles) return -1;
  GraphLoadJob job;
  // The divided form keeps the list of wanted handle numbers, which GraphBuild_RunDivided needs
  // when it creates the cells.
  InitJob(&job, true);
  job.reload = reload;
  job.memoryImage = data;
  job.memoryImageSize = size;
  job.alphaMemoryImage = alphaData;
  job.alphaMemoryImageSize = alphaData ? alphaSize : 0;
  job.divCount = count;
  job.divColumns = columns;
  job.divRows = rows;
  job.cellWidth = cellWidth;
  job.cellWidthF = static_cast<float>(cellWidth);
  job.cellHeight = cellHeight;
  job.cellHeightF = static_cast<float>(cellHeight);
  job.handleArray = handles;
  job.textureFlag = textureFlag;
  job.reverse = reverse;
  const int result = GraphBuild_RunDivided(&job, System_IsAsyncLoadOn(), 0);
  // Needed here as well because GraphBuild_RunDivided can refuse the job before it has released
  // the array.
  GraphCreateParams_FreeHandleArray(&job.params.create);
  return result;
}

}  // namespace

int GraphHandle_CreateDividedFromMemImage(const void* data, int size, int count, int columns, int rows,
                                          int cellWidth, int cellHeight, int* handles, int textureFlag,
                                          int reverse, const void* alphaData, int alphaSize) {
  return RunDividedFromMemImage(0, data, size, count, columns, rows, cellWidth, cellHeight, handles,
                                textureFlag, reverse, alphaData, alphaSize);
}

// Removing const fits the reload path: GraphBuild_RunDivided branches off to RunDividedReload
// before the loop that overwrites the entries with -1.
int GraphHandle_RecreateDividedFromMemImage(const void* data, int size, int count, int columns, int rows,
                                            int cellWidth, int cellHeight, const int* handles,
                                            int textureFlag, int reverse, const void* alphaData,
                                            int alphaSize) {
  return RunDividedFromMemImage(1, data, size, count, columns, rows, cellWidth, cellHeight,
                                const_cast<int*>(handles), textureFlag, reverse, alphaData, alphaSize);
}

}  // namespace DiVod
