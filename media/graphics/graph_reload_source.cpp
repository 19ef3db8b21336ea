// Graph reload sources and restoring (see graph_reload_source.h).
#include "media/graphics/graph_reload_source.h"

#include <cstring>
#include <cwchar>

#include "media/base/base_functions.h"
#include "media/base/file_stream.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/image/image_loader.h"

namespace DiVod {

namespace {

constexpr int kFullPathUnits = 2048;

// Rounds up to a multiple of 8 by adding 7 and clearing the low three bits: 13 gives 16, and 16
// stays 16.
size_t Align8(size_t size) { return (size + 7) & ~static_cast<size_t>(7); }

// Gives up one reference and frees the block with the last one. The slot is cleared first, so the
// holder keeps no pointer to a freed record; an empty slot is accepted.
void DropRecord(GraphReloadSource** slot) {
  GraphReloadSource* source = *slot;
  *slot = nullptr;
  if (source && --source->referenceCount <= 0) Mem_Free(source);
}

// The name sits directly behind the head in the same block, so the single Mem_Free in DropRecord
// releases both.
GraphReloadSource* NewFileRecord(const wchar_t* fileName) {
  wchar_t fullPath[kFullPathUnits];
  if (File_ToFullPathW(fileName, fullPath, sizeof(fullPath), nullptr) < 0) {
    // Without a full path the name is kept as given. wcsncpy writes no terminator when the name
    // fills the buffer, hence the explicit one.
    std::wcsncpy(fullPath, fileName, kFullPathUnits - 1);
    fullPath[kFullPathUnits - 1] = L'\0';
  }
  // The terminator is counted too: a path of 5 characters takes 6 units.
  const size_t nameBytes = (static_cast<size_t>(WideStr_Length(fullPath)) + 1) * sizeof(wchar_t);
  auto source = static_cast<GraphReloadSource*>(DV_ALLOC_ZERO(sizeof(GraphReloadSource) + nameBytes));
  if (!source) {
    Log_AddUtf16(L"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  source->fileName = reinterpret_cast<wchar_t*>(source + 1);
  std::memcpy(source->fileName, fullPath, nameBytes);
  return source;
}

// Copies the caller's bytes behind the head, colour first and alpha straight after it, so the
// record doesn't depend on the caller's buffers. A negative size gives null, and the alpha size
// counts only when there is an alpha image.
GraphReloadSource* NewMemoryRecord(const void* memoryImage, int memorySize, const void* alphaMemoryImage,
                                   int alphaMemorySize) {
  if (memorySize < 0 || alphaMemorySize < 0) return nullptr;
  const int alphaBytes = alphaMemoryImage ? alphaMemorySize : 0;
  auto source = static_cast<GraphReloadSource*>(
      DV_ALLOC_ZERO(sizeof(GraphReloadSource) + static_cast<size_t>(memorySize) + alphaBytes));
  if (!source) {
    Log_AddUtf16(L"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  source->memoryImage = reinterpret_cast<uint8_t*>(source + 1);
  std::memcpy(source->memoryImage, memoryImage, memorySize);
  source->memoryImageSize = memorySize;
  if (alphaMemoryImage) {
    source->alphaMemoryImage = source->memoryImage + memorySize;
    std::memcpy(source->alphaMemoryImage, alphaMemoryImage, alphaBytes);
    source->alphaMemorySize = alphaBytes;
  }
  return source;
}

// One block holds the head, then for each image its BASEIMAGE followed by its pixels. Each part is
// rounded up to 8 bytes so that the second BASEIMAGE starts at an aligned offset from the first.
GraphReloadSource* NewImageRecord(const BASEIMAGE* image, const BASEIMAGE* alphaImage) {
  const size_t imageBytes = Align8(static_cast<size_t>(BaseImage_DataSize(image)));
  const size_t alphaBytes = alphaImage ? Align8(static_cast<size_t>(BaseImage_DataSize(alphaImage))) : 0;
  const size_t total = sizeof(GraphReloadSource) + Align8(sizeof(BASEIMAGE)) + imageBytes +
                       (alphaImage ? Align8(sizeof(BASEIMAGE)) + alphaBytes : 0);
  auto source = static_cast<GraphReloadSource*>(DV_ALLOC_ZERO(total));
  if (!source) {
    Log_AddUtf16(L"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  uint8_t* cursor = reinterpret_cast<uint8_t*>(source + 1);
  auto copyImage = [&cursor](const BASEIMAGE* from, size_t bytes) {
    auto copy = reinterpret_cast<BASEIMAGE*>(cursor);
    *copy = *from;
    // The struct copy brought over the source's pixel pointer; it must point at this block's own
    // pixels instead. If the source has no pixels, the area stays zero from the allocation.
    copy->pixels = cursor + Align8(sizeof(BASEIMAGE));
    if (from->pixels) std::memcpy(copy->pixels, from->pixels, BaseImage_DataSize(from));
    // The step must match the sizes summed in total, or the alpha copy would run past the block.
    cursor += Align8(sizeof(BASEIMAGE)) + bytes;
    return copy;
  };
  source->image = copyImage(image, imageBytes);
  if (alphaImage) source->alphaImage = copyImage(alphaImage, alphaBytes);
  return source;
}

}  // namespace

int WideStr_Length(const wchar_t* text) {
  int length = 0;
  while (text[length] != L'\0') ++length;
  return length;
}

// Replaces the graph's record. An invalid graph gives -1 and changes nothing; past that point the
// old record is gone, even when no new one is made or its allocation fails.
int GraphReloadSource_Set(const int* noRecordOption, int graph, const wchar_t* fileName,
                          const ColorData* bitmapColorData, void* bitmap, void* alphaBitmap,
                          const void* memoryImage, int memorySize, const void* alphaMemoryImage,
                          int alphaMemorySize, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                          int reverseFlag, int premultipliedAlpha, int transColorNotUsed, int shareGraph,
                          int loaderThread) {
  GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
  if (!record) return -1;
  GraphHandleData* share = shareGraph >= 0 ? GraphHandle_GetRecord(shareGraph, loaderThread) : nullptr;
  DropRecord(&record->reloadSource);

  // These views live at function scope because image and alphaImage may point at them until
  // NewImageRecord has copied the pixels.
  BASEIMAGE bitmapView{}, alphaBitmapView{};
  // A bitmap that can be viewed takes the place of both images passed in; its alpha is used only
  // if that view succeeds as well.
  if (bitmap && BaseImage_ViewOfBitmap_PF(bitmap, bitmapColorData, &bitmapView) == 0) {
    image = &bitmapView;
    alphaImage = nullptr;
    if (alphaBitmap && BaseImage_ViewOfBitmap_PF(alphaBitmap, bitmapColorData, &alphaBitmapView) == 0) {
      alphaImage = &alphaBitmapView;
    }
  }
  if (noRecordOption && *noRecordOption) return 0;
  // Sharing wins over the other inputs and adds a reference instead of copying. A source graph
  // without a record leaves this one without a record too, which still counts as success.
  if (share) {
    record->reloadSource = share->reloadSource;
    if (record->reloadSource) ++record->reloadSource->referenceCount;
    return 0;
  }
  GraphReloadSource* source = nullptr;
  // The first input present decides the kind of record: file name, then memory image, then base
  // image. With none of them the graph simply has no record and the result is 0.
  if (fileName) {
    source = NewFileRecord(fileName);
  } else if (memoryImage) {
    source = NewMemoryRecord(memoryImage, memorySize, alphaMemoryImage, alphaMemorySize);
  } else if (image) {
    source = NewImageRecord(image, alphaImage);
  } else {
    return 0;
  }
  if (!source) return -1;
  source->reverseFlag = reverseFlag;
  source->premultipliedAlpha = premultipliedAlpha;
  source->transColorNotUsed = transColorNotUsed;
  source->referenceCount = 1;
  record->reloadSource = source;
  return 0;
}

int GraphReloadSource_Share(int graph, int sourceGraph, int loaderThread) {
  return GraphReloadSource_Set(nullptr, graph, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                               nullptr, nullptr, 0, 0, 0, sourceGraph, loaderThread);
}

// Only the local copy of the pointer is cleared, so a caller that keeps its own must clear it
// itself.
void GraphReloadSource_Release(GraphReloadSource* source) { DropRecord(&source); }

const wchar_t* GraphReloadSource_GetFileName(const GraphReloadSource* source) {
  return source ? source->fileName : nullptr;
}

namespace {

// The images read for the previous graph of a restore pass, kept while the next graph comes from
// the same source with the same options.
struct HeldImages {
  // Borrowed without taking a reference; null means that nothing is held, and Release then frees
  // nothing.
  const GraphReloadSource* source = nullptr;
  BASEIMAGE colour{};
  BASEIMAGE alpha{};
  int hasAlpha = 0;

  void Release() {
    if (source) {
      BaseImage_Free(&colour);
      BaseImage_Free(&alpha);
    }
    colour = BASEIMAGE{};
    alpha = BASEIMAGE{};
    hasAlpha = 0;
    source = nullptr;
  }

  bool Matches(const GraphReloadSource* wanted) const {
    if (!source || source->reverseFlag != wanted->reverseFlag ||
        source->premultipliedAlpha != wanted->premultipliedAlpha) {
      return false;
    }
    // File names are compared by text, so separately made records of one file share a single read.
    // Memory images are compared by address, which matches only graphs sharing one record, since
    // each record has its own copy.
    if (wanted->fileName) return source->fileName && std::wcscmp(source->fileName, wanted->fileName) == 0;
    return source->memoryImage == wanted->memoryImage && source->alphaMemoryImage == wanted->alphaMemoryImage;
  }

  // Reads the file or memory image of the source: 0, or -1 when it cannot be read.
  int Read(const GraphReloadSource* wanted) {
    if (Matches(wanted)) return 0;
    Release();
    ImageLoadParams params;
    ImageLoad_InitParams(&params, 0);
    params.premultipliedAlpha = wanted->premultipliedAlpha;
    const bool fromFile = wanted->fileName != nullptr;
    // A file is always asked for an alpha image, a memory image only when the record holds alpha
    // data.
    const bool wantsAlpha = fromFile || wanted->alphaMemoryImage != nullptr;
    const int loaded = ImageLoad_WithAlphaImage(
        &params, wanted->fileName, wanted->memoryImage, wanted->memoryImageSize, fromFile ? 0 : 1,
        wanted->alphaMemoryImage, wanted->alphaMemorySize, fromFile ? 0 : 1, &colour,
        wantsAlpha ? &alpha : nullptr, wanted->reverseFlag, wanted->transColorNotUsed);
    if (loaded < 0) {
      // Release has already set source to null, so after a failure nothing counts as held and the
      // next graph with this source tries the read again.
      colour = BASEIMAGE{};
      alpha = BASEIMAGE{};
      return -1;
    }
    if (loaded == 1) BaseImage_Free(&alpha);
    hasAlpha = loaded == 0;
    source = wanted;
    return 0;
  }
};

// True for format codes from base + 1 to base + 7, both ends included.
bool TransfersWholeImage(const GraphOrigData* orig) {
  return orig->formatCode >= GraphFormat_ImageKindBase + 1 &&
         orig->formatCode <= GraphFormat_ImageKindBase + 7;
}

void RestoreGraph(GraphHandleData* graph, HeldImages* held) {
  const GraphReloadSource* source = graph->reloadSource;
  const BASEIMAGE* colour = nullptr;
  const BASEIMAGE* alpha = nullptr;
  if (source->fileName || source->memoryImage) {
    if (held->Read(source) < 0) {
      if (source->fileName) {
        Log_AddFormatUtf16(L"Image File Load Error : %s", source->fileName);
      } else {
        Log_AddUtf16(L"メモリからの画像データのローができませんでした");
      }
      return;
    }
    // These point into held and last only until its next Read or Release, so the transfer below
    // must finish first.
    colour = &held->colour;
    alpha = held->hasAlpha ? &held->alpha : nullptr;
  } else if (source->image) {
    colour = source->image;
    alpha = source->alphaImage;
  } else {
    return;
  }
  const int handle = graph->header.handle;
  if (TransfersWholeImage(graph->orig)) {
    // The rectangle covers the full source: a 640 x 480 image gives 0, 0, 640, 480.
    const IntRect whole = {0, 0, colour->width, colour->height};
    GraphImage_TransferBaseImage(&whole, 0, 0, handle, colour, alpha, graph->orig->format.blendImageFlag, 0,
                                 1, 0);
    // The flag sits on the shared image, so the pass skips the remaining graphs derived from it.
    // The path below leaves it at 0, because each of those graphs brings back only its own
    // rectangle.
    graph->orig->restoredFlag = 1;
    return;
  }
  // The graph's own transparent-colour choice, not today's setting.
  GraphImage_TransferAt(colour, alpha, graph->imageOffsetX, graph->imageOffsetY, handle,
                        source->transColorNotUsed ? 0 : 1, 0);
}

}  // namespace

int GraphicsSystem_RestoreAllGraphs() {
  Log_AddUtf16(L"グラフィックを復帰します\n");
  HandleTypeEntry& entry = HandleTypeTable[HandleType_Graph];
  if (entry.registered && entry.count > 0) {
    // All flags are cleared in a loop of their own. Clearing them during the restore would undo
    // the mark of an image already done whenever a later graph shares it.
    for (int slot = entry.lowest; slot <= entry.highest; ++slot) {
      auto graph = reinterpret_cast<GraphHandleData*>(entry.slots[slot]);
      if (graph && graph->orig) graph->orig->restoredFlag = 0;
    }
    HeldImages held;
    for (int slot = entry.lowest; slot <= entry.highest; ++slot) {
      auto graph = reinterpret_cast<GraphHandleData*>(entry.slots[slot]);
      // Empty slots and graphs without a recorded source are passed over, so the latter keep
      // whatever content they have.
      if (!graph || !graph->orig || !graph->reloadSource || graph->orig->restoredFlag) continue;
      RestoreGraph(graph, &held);
    }
    // HeldImages has no destructor, so the last images read are freed here.
    held.Release();
  }
  return Log_AddUtf16(L"グラフィックの復帰が完了しました\n");
}

}  // namespace DiVod
