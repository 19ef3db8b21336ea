// The system-memory upload pools and the screen read lock (see d3d9_upload_pool.h).
#include "media/windows/d3d9/d3d9_upload_pool.h"

#include <algorithm>
#include <cstring>

#include "media/base/async_load.h"
#include "media/base/log.h"
#include "media/base/main_thread_call.h"
#include "media/base/memory.h"
#include "media/base/thread.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/image/base_image.h"
#include "media/model/model_draw.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_startup.h"

namespace DiVod {

// Zero-filled at start, which makes every entry unused and both counts 0. The counts must equal
// the number of entries with used set, because the scans below stop once they have seen that many.
D3D9SysMemPool g_D3D9SysMemPool = {};

namespace {

// The detailed failure report is written once per process and pool.
int textureReportWritten = 0;
// Set before the report is written, so later failures add only their single line to the log.
int surfaceReportWritten = 0;

// The current CPU read of the draw screen.
struct D3D9ScreenReadLock {
  // The borrowed pool surface that holds the copied pixels. It is set together with poolIndex, and
  // stays null when the source itself is locked.
  IDirect3DSurface9* poolSurface;
  int poolIndex;  // -1 when none
  // The source surface when it was locked in place. No reference is taken for this field, so
  // ending the read unlocks it without releasing it.
  IDirect3DSurface9* lockedSurface;
  IDirect3DSurface9* levelSurface;  // a mip level's surface taken for the read, released at its end
};
// There is one lock for the whole process, so a new read has to end the one before. The index
// starts at -1 because 0 is a valid pool entry.
D3D9ScreenReadLock readLock = {nullptr, -1, nullptr, nullptr};

// The surface of a level above 0 of a face, with a reference of its own; null when the texture
// has no such level.
IDirect3DSurface9* LevelSurface(const GraphOrigData& orig, const D3D9GraphTexture& texture, int face, int level) {
  // A level count of 0 is treated as 1, so asking such a texture for level 1 already gives null.
  if (texture.texture == nullptr || level >= std::max(1, static_cast<int>(orig.mipLevelCount))) return nullptr;
  IDirect3DSurface9* surface = nullptr;
  const HRESULT result =
      orig.format.cubeMapFlag
          ? D3D9Cube_GetCubeMapSurface_AnyThread(static_cast<IDirect3DCubeTexture9*>(texture.texture),
                                                 static_cast<D3DCUBEMAP_FACES>(face), level, &surface, 0)
          : D3D9Tex_GetSurfaceLevel_AnyThread(static_cast<IDirect3DTexture9*>(texture.texture), level, &surface, 0);
  return result == D3D_OK ? surface : nullptr;
}

// Clearing the pointer makes a second call harmless, which the failure paths and the unlock rely
// on.
void ReleaseLevelSurface() {
  if (readLock.levelSurface == nullptr) return;
  D3D9Obj_Release_AnyThread(readLock.levelSurface, 0);
  readLock.levelSurface = nullptr;
}

// Compares only what shapes the object. The use flags, counters and times are left out, so a
// freshly filled request can match an entry that has been lent out many times.
template <typename Entry>
bool SameDescription(const Entry& a, const Entry& b);
template <>
bool SameDescription(const D3D9SysMemTexturePoolEntry& a, const D3D9SysMemTexturePoolEntry& b) {
  return a.cubeMap == b.cubeMap && a.mipLevels == b.mipLevels && a.width == b.width && a.height == b.height &&
         a.format == b.format;
}
template <>
bool SameDescription(const D3D9SysMemSurfacePoolEntry& a, const D3D9SysMemSurfacePoolEntry& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format;
}

// The pointer is cleared because a null object in a used entry is what tells RecreateObjects to
// make it again. The flags and the pool's count are left to the caller.
void ReleaseObject(D3D9SysMemTexturePoolEntry& entry) {
  if (entry.texture != nullptr) D3D9Obj_Release_AnyThread(entry.texture, 0);
  entry.texture = nullptr;
}
void ReleaseObject(D3D9SysMemSurfacePoolEntry& entry) {
  if (entry.surface != nullptr) D3D9Obj_Release_AnyThread(entry.surface, 0);
  entry.surface = nullptr;
}
// These overloads let the one Acquire template make either kind of object, chosen by the type of
// the entry.
int CreateObject(D3D9SysMemTexturePoolEntry& entry) { return Graphics_D3D9_SysMemPool_CreateTextureObject(&entry); }
int CreateObject(D3D9SysMemSurfacePoolEntry& entry) { return Graphics_D3D9_SysMemPool_CreateSurfaceObject(&entry); }

// Frees the used entries the predicate picks; returns how many.
template <typename Entry, typename Pick>
int FreeEntries(Entry* entries, int& count, Pick pick) {
  int freed = 0, seen = 0;
  const int used = count;
  // The walk ends once every used entry has been seen. With entries 0, 5 and 9 used, it stops
  // after index 9 instead of visiting all 2048. The count is lowered only after the loop, so the
  // limit stays fixed meanwhile.
  for (int index = 0; index < D3D9SysMemPoolEntries && seen < used; ++index) {
    Entry& entry = entries[index];
    if (!entry.used) continue;
    ++seen;
    if (!pick(entry)) continue;
    ReleaseObject(entry);
    // The old description stays in the slot, which does no harm: scans skip unused entries and
    // Acquire overwrites the whole entry when it takes the slot.
    entry.used = entry.inUse = 0;
    entry.useCount = 0;
    ++freed;
  }
  count -= freed;
  return freed;
}

// Looks for a free equal entry first, then picks a slot for a new one, evicting if the pool is
// full, and creates the object there. It answers -1 if 16 equal ones are out, if a full pool has
// nothing free, or if creation fails twice. It takes no lock, so it has to run on the main thread.
template <typename Entry>
int Acquire(Entry* entries, int& count, const Entry& wanted) {
  int matches = 0, seen = 0, firstEmpty = -1, index = 0;
  for (; index < D3D9SysMemPoolEntries && seen < count; ++index) {
    Entry& entry = entries[index];
    if (!entry.used) {
      // The lowest gap is remembered for a new object. With entries 0, 1 and 3 used, the scan ends
      // at index 4 but slot 2 is taken; with 0, 1 and 2 used there is no gap, and the new entry
      // goes to index 3.
      if (firstEmpty < 0) firstEmpty = index;
      continue;
    }
    ++seen;
    if (!SameDescription(entry, wanted)) continue;
    ++matches;
    if (!entry.inUse) {
      entry.inUse = 1;
      ++entry.useCount;
      return index;
    }
    // A free match would have returned above, so the matches counted here are all lent out. At the
    // sixteenth the caller has to wait for one to come back, and no seventeenth equal object is
    // ever created.
    if (matches >= D3D9SysMemPoolEqualInUse) return -1;
  }
  int slot = firstEmpty >= 0 ? firstEmpty : index;
  if (count >= D3D9SysMemPoolEntries) {
    // Full: the free entry used least, the highest index among equals.
    int victim = -1;
    for (int each = 0; each < D3D9SysMemPoolEntries; ++each) {
      const Entry& entry = entries[each];
      // Entries in use are passed over, since a borrower still holds their index and works on
      // their object.
      if (!entry.used || entry.inUse) continue;
      if (victim < 0 || entry.useCount <= entries[victim].useCount) victim = each;
    }
    if (victim < 0) return -1;
    ReleaseObject(entries[victim]);
    // The slot is emptied and the count lowered right away, so both stay right even if the
    // creation below fails.
    entries[victim] = {};
    --count;
    slot = victim;
  }
  if (slot >= D3D9SysMemPoolEntries) return -1;
  Entry& entry = entries[slot];
  // The copied request has used set to 0, so the slot is not yet part of the pool. The clean-up
  // after a failed creation therefore skips it and keeps its description for the second try.
  entry = wanted;
  entry.useCount = 1;
  if (CreateObject(entry) < 0) {
    // Free what is not in use and try once more.
    FreeEntries(entries, count, [](const Entry& each) { return !each.inUse; });
    if (CreateObject(entry) < 0) {
      entry = {};
      return -1;
    }
  }
  // Marked as used and counted only now that the object exists. A failure above leaves an empty
  // slot and an unchanged share in the count.
  entry.used = 1;
  entry.inUse = 1;
  ++count;
  return slot;
}

// An index out of range, or an entry already given back, is ignored and still answers 0. A second
// release therefore does not move the release time and cannot prolong the entry's idle period.
template <typename Entry>
int Release(Entry* entries, int index) {
  if (index < 0 || index >= D3D9SysMemPoolEntries) return 0;
  Entry& entry = entries[index];
  if (!entry.used || !entry.inUse) return 0;
  entry.inUse = 0;
  entry.lastReleaseTime = System_GetMilliseconds();
  return 0;
}

template <typename Entry>
int ReleaseIdle(Entry* entries, int& count) {
  // The pool has no lock of its own, so entries may be freed only on the thread that also hands
  // them out.
  if (!ASyncLoad_IsMainThread()) return -1;
  const int now = System_GetMilliseconds();
  FreeEntries(entries, count, [now](const Entry& entry) {
    // An entry given back at 5000 is kept at 6999, where 1999 ms have passed, and freed from 7000
    // on. The time is that of the last release, so borrowing an entry again starts the period
    // anew.
    return !entry.inUse && now - entry.lastReleaseTime >= D3D9SysMemPoolIdleMilliseconds;
  });
  return 0;
}

int AcquireTextureHere(int cubeMap, int width, int height, int mipLevels, int format) {
  D3D9SysMemTexturePoolEntry wanted = {};
  // Brought to 0 or 1 because descriptions are compared byte for byte: two different non-zero
  // flags would otherwise count as different textures.
  wanted.cubeMap = static_cast<uint8_t>(cubeMap ? 1 : 0);
  wanted.mipLevels = static_cast<uint8_t>(mipLevels);
  wanted.width = static_cast<int16_t>(width);
  wanted.height = static_cast<int16_t>(height);
  wanted.format = format;
  D3D9SysMemPool& pool = g_D3D9SysMemPool;
  return Acquire(pool.textures, pool.textureCount, wanted);
}

int AcquireSurfaceHere(int width, int height, int format) {
  D3D9SysMemSurfacePoolEntry wanted = {};
  wanted.width = static_cast<int16_t>(width);
  wanted.height = static_cast<int16_t>(height);
  wanted.format = format;
  D3D9SysMemPool& pool = g_D3D9SysMemPool;
  return Acquire(pool.surfaces, pool.surfaceCount, wanted);
}

int ReleaseTextureHere(int index) { return Release(g_D3D9SysMemPool.textures, index); }
int ReleaseSurfaceHere(int index) { return Release(g_D3D9SysMemPool.surfaces, index); }

// Waits while acquire answers -1; -1 when the program is ending or after D3D9SysMemPoolWaitLimitMs:
// an entry that nobody returns (a loader thread sees no end of the program, a creation that
// keeps failing) ends the wait with a failure instead of holding the thread for ever.
template <typename Try>
int Wait(int loaderThread, Try attempt) {
  const int start = System_GetMilliseconds();
  for (;;) {
    // The first try comes before any sleep, so a transfer that finds an entry at once is not
    // delayed.
    const int index = attempt();
    if (index >= 0) return index;
    if (!loaderThread && System_ProcessMessages() < 0) return -1;
    // The mask keeps the difference from going negative if the clock runs past 0x7FFFFFFF and
    // restarts at 0. From 0x7FFFFFF0 to 0x10 the subtraction gives 0x80000020, and the mask leaves
    // 0x20, or 32 ms.
    const int waited = (System_GetMilliseconds() - start) & 0x7FFFFFFF;
    if (waited >= D3D9SysMemPoolWaitLimitMs) return -1;
    Thread_Sleep(1);
  }
}

// A format given here must take seven values in this order: error code, width, height, pixel
// format, number of allocated blocks, total bytes and total kilobytes.
void LogMemoryLine(const char16_t* format, HRESULT result, int width, int height, int pixelFormat) {
  const int bytes = static_cast<int>(Mem_GetTotalSize());
  Log_AddFormatUtf16(format, static_cast<unsigned>(result), width, height, pixelFormat, Mem_GetBlockCount(), bytes,
                     bytes / 1024);
}

}  // namespace

int Graphics_D3D9_SysMemPool_AcquireTexture(int cubeMap, int width, int height, int mipLevels, int format,
                                            int loaderThread) {
  return AnyThread<AcquireTextureHere>(loaderThread, cubeMap, width, height, mipLevels, format);
}

int Graphics_D3D9_SysMemPool_AcquireSurface(int width, int height, int format, int loaderThread) {
  return AnyThread<AcquireSurfaceHere>(loaderThread, width, height, format);
}

int Graphics_D3D9_SysMemPool_AcquireTextureForPiece(const GraphOrigData* orig, const GraphTexturePiece* piece,
                                                    int loaderThread) {
  // A graph without a level count still needs its top level, so 0 becomes 1. Passing 0 on to
  // Direct3D would ask for a full mip chain instead.
  const int levels = orig->mipLevelCount > 0 ? orig->mipLevelCount : 1;
  return Graphics_D3D9_SysMemPool_AcquireTexture(orig->format.cubeMapFlag, piece->textureWidth, piece->textureHeight,
                                                 levels, Graphics_D3D9_GraphTextureFormat(orig), loaderThread);
}

int Graphics_D3D9_SysMemPool_ReleaseTexture(int index, int loaderThread) {
  return AnyThread<ReleaseTextureHere>(loaderThread, index);
}

int Graphics_D3D9_SysMemPool_ReleaseSurface(int index, int loaderThread) {
  return AnyThread<ReleaseSurfaceHere>(loaderThread, index);
}

// With keepInUse 0 the predicate picks every used entry, lent out or not, and an index still held
// by a borrower no longer names an object.
int Graphics_D3D9_SysMemPool_ReleaseAllTextures(int keepInUse) {
  D3D9SysMemPool& pool = g_D3D9SysMemPool;
  FreeEntries(pool.textures, pool.textureCount,
              [keepInUse](const D3D9SysMemTexturePoolEntry& entry) { return !keepInUse || !entry.inUse; });
  return 0;
}

int Graphics_D3D9_SysMemPool_ReleaseAllSurfaces(int keepInUse) {
  D3D9SysMemPool& pool = g_D3D9SysMemPool;
  FreeEntries(pool.surfaces, pool.surfaceCount,
              [keepInUse](const D3D9SysMemSurfacePoolEntry& entry) { return !keepInUse || !entry.inUse; });
  return 0;
}

int Graphics_D3D9_SysMemPool_ReleaseIdleTextures() {
  return ReleaseIdle(g_D3D9SysMemPool.textures, g_D3D9SysMemPool.textureCount);
}

int Graphics_D3D9_SysMemPool_ReleaseIdleSurfaces() {
  return ReleaseIdle(g_D3D9SysMemPool.surfaces, g_D3D9SysMemPool.surfaceCount);
}

// Fills in only the object pointer, null on failure. The flags and the count belong to the caller,
// so Acquire and RecreateObjects can both use it.
int Graphics_D3D9_SysMemPool_CreateSurfaceObject(D3D9SysMemSurfacePoolEntry* entry) {
  // A failed restart leaves no device: nothing can be made.
  if (!D3D9Dev_IsCreated()) return -1;
  IDirect3DSurface9* surface = nullptr;
  // System memory is needed here because GetRenderTargetData accepts only a system-memory surface
  // as its destination.
  const HRESULT result = D3D9Dev_CreateOffscreenPlainSurface(entry->width, entry->height,
                                                             static_cast<D3DFORMAT>(entry->format), D3DPOOL_SYSTEMMEM,
                                                             &surface, nullptr);
  if (result == D3D_OK) {
    entry->surface = surface;
    return 0;
  }
  entry->surface = nullptr;
  LogMemoryLine(u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                result, entry->width, entry->height, entry->format);
  if (!surfaceReportWritten) {
    surfaceReportWritten = 1;
    LogMemoryLine(u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                  u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                  result, entry->width, entry->height, entry->format);
    const D3D9SysMemPool& pool = g_D3D9SysMemPool;
    Log_AddFormatUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", pool.surfaceCount);
    for (int index = 0; index < D3D9SysMemPoolEntries; ++index) {
      const D3D9SysMemSurfacePoolEntry& each = pool.surfaces[index];
      // When Acquire is the caller, the entry being created is not yet marked used, so the list
      // shows only the objects that already exist.
      if (!each.used) continue;
      Log_AddFormatWide(L"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", index, each.inUse, each.useCount,
                        each.width, each.height, each.format);
    }
  }
  return -1;
}

int Graphics_D3D9_SysMemPool_CreateTextureObject(D3D9SysMemTexturePoolEntry* entry) {
  if (!D3D9Dev_IsCreated()) return -1;
  const D3DFORMAT format = static_cast<D3DFORMAT>(entry->format);
  HRESULT result;
  if (entry->cubeMap) {
    IDirect3DCubeTexture9* cube = nullptr;
    // A cube texture has a single edge length, so only the width is passed; the height serves just
    // for comparing descriptions and for the log.
    result = D3D9Dev_CreateCubeTexture(entry->width, entry->mipLevels, D3DUSAGE_DYNAMIC, format, D3DPOOL_SYSTEMMEM,
                                       &cube, nullptr);
    if (result == D3D_OK) {
      entry->texture = cube;
      return 0;
    }
    entry->texture = nullptr;
    LogMemoryLine(u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                  u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                  result, entry->width, entry->height, entry->format);
    return -1;
  }
  IDirect3DTexture9* texture = nullptr;
  result = D3D9Dev_CreateTexture(entry->width, entry->height, entry->mipLevels, D3DUSAGE_DYNAMIC, format,
                                 D3DPOOL_SYSTEMMEM, &texture, nullptr);
  if (result == D3D_OK) {
    entry->texture = texture;
    return 0;
  }
  entry->texture = nullptr;
  constexpr char16_t kLine[] =
      u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d "
      u"総確保メモリサイズ:%dByte(%dKByte)";
  LogMemoryLine(kLine, result, entry->width, entry->height, entry->format);
  // The detailed list is written for flat textures only, since the cube branch has returned by
  // now.
  if (!textureReportWritten) {
    textureReportWritten = 1;
    LogMemoryLine(kLine, result, entry->width, entry->height, entry->format);
    const D3D9SysMemPool& pool = g_D3D9SysMemPool;
    Log_AddFormatUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", pool.textureCount);
    for (int index = 0; index < D3D9SysMemPoolEntries; ++index) {
      const D3D9SysMemTexturePoolEntry& each = pool.textures[index];
      if (!each.used) continue;
      Log_AddFormatWide(L"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", index,
                        each.inUse, each.useCount, each.cubeMap, each.width, each.height, each.mipLevels,
                        each.format);
    }
  }
  return -1;
}

// The flags, descriptions and counts stay as they are, so an index lent out before a rebuild still
// names the same entry after it. Objects in use are released as well, because a device reset is
// not meant to leave entries with old objects.
int Graphics_D3D9_SysMemPool_ReleaseObjects() {
  D3D9SysMemPool& pool = g_D3D9SysMemPool;
  for (D3D9SysMemTexturePoolEntry& entry : pool.textures) {
    if (entry.used) ReleaseObject(entry);
  }
  for (D3D9SysMemSurfacePoolEntry& entry : pool.surfaces) {
    if (entry.used) ReleaseObject(entry);
  }
  return 0;
}

int Graphics_D3D9_SysMemPool_RecreateObjects() {
  D3D9SysMemPool& pool = g_D3D9SysMemPool;
  for (D3D9SysMemTexturePoolEntry& entry : pool.textures) {
    // Only entries without an object are handled, so a repeated call does not replace, and thereby
    // leak, one that already exists.
    if (entry.used && entry.texture == nullptr) Graphics_D3D9_SysMemPool_CreateTextureObject(&entry);
  }
  for (D3D9SysMemSurfacePoolEntry& entry : pool.surfaces) {
    if (entry.used && entry.surface == nullptr) Graphics_D3D9_SysMemPool_CreateSurfaceObject(&entry);
  }
  return 0;
}

// Passes 0 for keepInUse, so entries that are still lent out are freed too.
int Graphics_Hardware_D3D9_ReleaseSysMemPools_PF() {
  Graphics_D3D9_SysMemPool_ReleaseAllTextures(0);
  Graphics_D3D9_SysMemPool_ReleaseAllSurfaces(0);
  return 0;
}

// Off the main thread both calls free nothing, and the answer is still 0.
int Graphics_D3D9_ReleaseIdleUploadPools_PF() {
  Graphics_D3D9_SysMemPool_ReleaseIdleTextures();
  Graphics_D3D9_SysMemPool_ReleaseIdleSurfaces();
  return 0;
}

// Each try is a complete acquire call with the same loaderThread flag, so a loader thread queues a
// new request every time round.
int Graphics_D3D9_SysMemPool_WaitTexture(const GraphOrigData* orig, const GraphTexturePiece* piece,
                                         int loaderThread) {
  return Wait(loaderThread,
              [&] { return Graphics_D3D9_SysMemPool_AcquireTextureForPiece(orig, piece, loaderThread); });
}

int Graphics_D3D9_SysMemPool_WaitSurface(int width, int height, int format, int loaderThread) {
  return Wait(loaderThread,
              [&] { return Graphics_D3D9_SysMemPool_AcquireSurface(width, height, format, loaderThread); });
}

int Graphics_Hardware_D3D9_LockDrawScreenRead_PF(const IntRect* rect, BASEIMAGE* out, int, GraphHandleData* graph,
                                                 int surface, int mipLevel, int readOnly, int pieceIndex) {
  // Pending vertices and deferred draws are submitted first so that the pixels read include them.
  // This comes before the argument check, so even a call that answers -1 has flushed and ended the
  // scene.
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  Graphics_D3D9_Scene_End();
  if (rect == nullptr || out == nullptr || !D3D9Dev_IsCreated()) return -1;
  IDirect3DSurface9* source = nullptr;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool tryDirect = false;
  IntRect area = *rect;
  if (graph != nullptr && graph->orig != nullptr) {
    // The rectangle is in the graph's own coordinates: a derived graph, or one cut into several
    // textures, lies at its draw piece's place inside that piece's texture.
    GraphTexturePiece* piece = graph->orig->pieceCount > 0 ? &graph->orig->pieces[0] : nullptr;
    if (graph->drawPieceCount > 0) {
      if (pieceIndex < 0 || pieceIndex >= graph->drawPieceCount) pieceIndex = 0;
      const GraphDrawPiece& drawn = graph->drawPieces[pieceIndex];
      piece = drawn.piece;
      const int dx = drawn.sourceX - drawn.destX, dy = drawn.sourceY - drawn.destY;
      // A piece with sourceX 32 and destX 0 gives dx 32, so the columns 10 to 20 of the graph are
      // read from 42 to 52 of the texture.
      area = {rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
    }
    const D3D9GraphTexture* texture = piece != nullptr ? D3D9GraphTexture_Of(piece) : nullptr;
    if (texture != nullptr) {
      const int face = surface >= 0 && surface < 6 ? surface : 0;
      // A multisampled graph is read from its multisample surface, whatever face is asked for.
      // Such a surface cannot be locked, but the StretchRect below resolves it into a plain
      // target.
      source = texture->multisampleSurface != nullptr ? texture->multisampleSurface : texture->surfaces[face];
      // A drawable graph's levels are drawn into the corner of its top level, and read there; the
      // levels of a loaded texture are surfaces of their own.
      if (mipLevel > 0 && texture->multisampleSurface == nullptr && !graph->orig->format.drawableFlag) {
        Graphics_Hardware_D3D9_UnlockDrawScreenRead_PF();  // an earlier read still held ends first
        readLock.levelSurface = LevelSurface(*graph->orig, *texture, face, mipLevel);
        if (readLock.levelSurface == nullptr) return -1;
        source = readLock.levelSurface;
        if (graph->drawPieceCount > 0) {
          const int index = pieceIndex >= 0 && pieceIndex < graph->drawPieceCount ? pieceIndex : 0;
          const GraphDrawPiece& drawn = graph->drawPieces[index];
          // The rectangle is already in the level's own pixels, so only the piece's offset is
          // scaled down: an offset of 64 becomes 16 at level 2. The area worked out above for the
          // top level is replaced.
          const int dx = (drawn.sourceX - drawn.destX) >> mipLevel, dy = (drawn.sourceY - drawn.destY) >> mipLevel;
          area = {rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
        }
        // A managed texture keeps a copy in system memory, which is locked as it is.
        tryDirect = graph->orig->format.managedFlag != 0;
      }
    }
    format = Graphics_D3D9_GraphTextureFormat(graph->orig);
  } else {
    const D3D9RendererGlobals& r = g_D3D9Renderer;
    source = r.subBackBuffer != nullptr ? r.subBackBuffer : r.backBuffer;
    format = r.backBufferFormat;
    tryDirect = r.backBufferLock != 0;
  }
  const ColorData* colorData = Graphics_D3D9_GetColorDataOfFormat(format);
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (source == nullptr || colorData == nullptr || width < 1 || height < 1) {
    ReleaseLevelSurface();
    return -1;
  }
  // An earlier read still held ends; the level surface just taken is this read's.
  IDirect3DSurface9* const level = readLock.levelSurface;
  // Detached for the moment because the unlock ends by releasing whatever level surface is
  // recorded, and this one is still to be read. Ending the earlier read first also gives its pool
  // surface back, so the wait below can reuse it.
  readLock.levelSurface = nullptr;
  Graphics_Hardware_D3D9_UnlockDrawScreenRead_PF();
  readLock.levelSurface = level;
  const DWORD flags = readOnly ? D3DLOCK_READONLY : 0;
  const RECT sourceRect = {area.left, area.top, area.right, area.bottom};
  D3DLOCKED_RECT locked = {};
  // If the direct lock fails, the read goes on through the copy below instead of failing. Locking
  // with a rectangle makes the returned pointer start at its top left pixel, as the pointer into a
  // copy does.
  if (tryDirect && D3D9Surf_LockRect(source, &locked, &sourceRect, flags) == D3D_OK) {
    readLock.lockedSurface = source;
  } else {
    IDirect3DSurface9* target = nullptr;
    // GetRenderTargetData needs a source without multisampling and with the same size and format
    // as its destination, so the area is first brought into a target of exactly its own size.
    if (D3D9Dev_CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) !=
        D3D_OK) {
      Log_AddUtf16(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
      ReleaseLevelSurface();
      return -1;
    }
    const int index = Graphics_D3D9_SysMemPool_WaitSurface(width, height, format, 0);
    if (index < 0) {
      Log_AddUtf16(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
      D3D9Obj_Release_AnyThread(target, 0);
      ReleaseLevelSurface();
      return -1;
    }
    IDirect3DSurface9* copy = g_D3D9SysMemPool.surfaces[index].surface;
    // Both rectangles have the same size, so nothing is scaled and no filter is needed.
    if (D3D9Dev_StretchRect(source, &sourceRect, target, nullptr, D3DTEXF_NONE) != D3D_OK) {
      D3D9Obj_Release_AnyThread(target, 0);
      Graphics_D3D9_SysMemPool_ReleaseSurface(index, 0);
      ReleaseLevelSurface();
      return -1;
    }
    D3D9Dev_GetRenderTargetData(target, copy);
    const HRESULT lockResult = D3D9Surf_LockRect(copy, &locked, nullptr, flags);
    // The pixels are in the pool surface by now, so the intermediate target is dropped whether or
    // not the lock succeeded.
    D3D9Obj_Release_AnyThread(target, 0);
    if (lockResult != D3D_OK) {
      // Nothing readable: the caller must not take the pixels of a failed lock.
      Graphics_D3D9_SysMemPool_ReleaseSurface(index, 0);
      ReleaseLevelSurface();
      return -1;
    }
    // Recording the index keeps the entry lent out while the caller reads. The unlock gives it
    // back.
    readLock.poolSurface = copy;
    readLock.poolIndex = index;
  }
  std::memset(out, 0, sizeof(*out));
  out->format = *colorData;
  out->width = width;
  out->height = height;
  // Rows may be padded, so a reader must step by this pitch and not by the width times the pixel
  // size.
  out->pitch = locked.Pitch;
  // The pixels belong to the locked surface and are not copied, so out may be used only until the
  // read is unlocked or another one begins.
  out->pixels = static_cast<uint8_t*>(locked.pBits);
  return 0;
}

int Graphics_Hardware_D3D9_UnlockDrawScreenRead_PF() {
  if (readLock.poolIndex >= 0) {
    // Unlocked before it goes back to the pool, since the next borrower may be given the same
    // surface and will want to lock it.
    if (readLock.poolSurface != nullptr) D3D9Surf_UnlockRect(readLock.poolSurface);
    Graphics_D3D9_SysMemPool_ReleaseSurface(readLock.poolIndex, 0);
    readLock.poolSurface = nullptr;
    readLock.poolIndex = -1;
  } else if (readLock.lockedSurface != nullptr) {
    D3D9Surf_UnlockRect(readLock.lockedSurface);
    readLock.lockedSurface = nullptr;
  }
  // Comes last because the surface unlocked above may be this very level surface, which must not
  // lose its reference while it is locked. With no read held, the whole call does nothing and
  // answers 0.
  ReleaseLevelSurface();
  return 0;
}

}  // namespace DiVod
