#pragma once

// The system-memory objects the back end borrows and gives back instead of ever locking a
// default-pool texture or a render target: a pool of textures (whole pieces are filled there and
// sent with one UpdateTexture) and a pool of plain surfaces (partial updates, and render targets
// read back with GetRenderTargetData). Objects are reused by exact description, at most 16
// equal ones handed out at once, the least used evicted from a full pool, and freed after
// 2000 ms without use. The pools belong to the main thread: loader threads queue their calls to
// it. Also the CPU read of the draw screen, which borrows a pool surface.
#include <d3d9.h>

#include <cstdint>

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct BASEIMAGE;
struct GraphHandleData;
struct GraphOrigData;
struct GraphTexturePiece;

constexpr int D3D9SysMemPoolEntries = 2048;
// The longest wait for a free entry, in milliseconds, before the waiting transfer fails.
constexpr int D3D9SysMemPoolWaitLimitMs = 10000;
// Equal objects handed out at once.
constexpr int D3D9SysMemPoolEqualInUse = 16;
// Milliseconds a returned object is kept without use.
constexpr int D3D9SysMemPoolIdleMilliseconds = 2000;

struct D3D9SysMemTexturePoolEntry {
  uint8_t used;
  uint8_t inUse;
  uint8_t cubeMap;
  uint8_t mipLevels;
  int16_t width, height;
  int32_t format;
  int32_t useCount;
  int32_t lastReleaseTime;
  // IDirect3DTexture9 or IDirect3DCubeTexture9; null between a rebuild's release and re-creation.
  IDirect3DBaseTexture9* texture;
};

struct D3D9SysMemSurfacePoolEntry {
  uint8_t used;
  uint8_t inUse;
  int16_t width, height;
  int32_t format;
  int32_t useCount;
  int32_t lastReleaseTime;
  IDirect3DSurface9* surface;
};

struct D3D9SysMemPool {
  D3D9SysMemTexturePoolEntry textures[D3D9SysMemPoolEntries];
  int textureCount;
  D3D9SysMemSurfacePoolEntry surfaces[D3D9SysMemPoolEntries];
  int surfaceCount;
};
extern D3D9SysMemPool g_D3D9SysMemPool;

// Pool index, or -1 when no entry can be had. loaderThread: the call is queued to the main thread.
int Graphics_D3D9_SysMemPool_AcquireTexture(int cubeMap, int width, int height, int mipLevels, int format,
                                            int loaderThread);
int Graphics_D3D9_SysMemPool_AcquireSurface(int width, int height, int format, int loaderThread);
// A texture like the piece's: the graph's cube flag and level count, the piece's texture size and
// the graph's texture format.
int Graphics_D3D9_SysMemPool_AcquireTextureForPiece(const GraphOrigData* orig, const GraphTexturePiece* piece,
                                                    int loaderThread);
int Graphics_D3D9_SysMemPool_ReleaseTexture(int index, int loaderThread);
int Graphics_D3D9_SysMemPool_ReleaseSurface(int index, int loaderThread);
// Frees the entries (all, or those not in use with keepInUse). 0.
int Graphics_D3D9_SysMemPool_ReleaseAllTextures(int keepInUse);
int Graphics_D3D9_SysMemPool_ReleaseAllSurfaces(int keepInUse);
// Frees the entries returned 2000 ms or more ago; -1 (nothing freed) off the main thread.
int Graphics_D3D9_SysMemPool_ReleaseIdleTextures();
int Graphics_D3D9_SysMemPool_ReleaseIdleSurfaces();
int Graphics_D3D9_SysMemPool_CreateTextureObject(D3D9SysMemTexturePoolEntry* entry);
int Graphics_D3D9_SysMemPool_CreateSurfaceObject(D3D9SysMemSurfacePoolEntry* entry);
// Drops the objects of the used entries, keeping the entries (before a device rebuild), and makes
// them again (after it).
int Graphics_D3D9_SysMemPool_ReleaseObjects();
int Graphics_D3D9_SysMemPool_RecreateObjects();
int Graphics_Hardware_D3D9_ReleaseSysMemPools_PF();
int Graphics_D3D9_ReleaseIdleUploadPools_PF();

// Waits for a pool entry: message processing and 1 ms sleeps on the main thread, sleeps alone on
// a loader thread (whose messages belong to the main thread). The index, or -1 when the program
// is ending.
int Graphics_D3D9_SysMemPool_WaitTexture(const GraphOrigData* orig, const GraphTexturePiece* piece,
                                         int loaderThread);
int Graphics_D3D9_SysMemPool_WaitSurface(int width, int height, int format, int loaderThread);

// Makes rect of the draw screen (a graph's piece, or the screen when graph is null) readable as
// out. 0 or -1.
int Graphics_Hardware_D3D9_LockDrawScreenRead_PF(const IntRect* rect, BASEIMAGE* out, int handle,
                                                 GraphHandleData* graph, int surface, int mipLevel, int readOnly,
                                                 int pieceIndex);
int Graphics_Hardware_D3D9_UnlockDrawScreenRead_PF();

}  // namespace DiVod
