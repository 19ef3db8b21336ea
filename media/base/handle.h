#pragma once

// Integer handles for every resource the library hands out. Each handle type keeps a fixed-size
// slot array of records; a handle encodes type, slot and a check number so that a stale handle
// of a deleted resource is refused. Every record starts with a HandleHeader.

#include <cstdint>

#include "media/base/thread.h"

namespace DiVod {

// Bit 31 clear for a valid handle; -1 is the invalid handle.
using HandleId = int;

enum HandleType : int {
  HandleType_Graph = 1,
  HandleType_SoftImage = 2,
  HandleType_Sound = 3,
  HandleType_SoftSound = 4,
  HandleType_Music = 5,
  HandleType_Movie = 6,
  HandleType_Mask = 7,
  HandleType_Font = 8,
  HandleType_KeyInput = 9,  // ids made by the key-input module without the manager
  HandleType_Network = 10,  // never registered
  HandleType_Shader = 12,
  HandleType_ModelBase = 13,
  HandleType_Model = 14,
  HandleType_VertexBuffer = 15,
  HandleType_IndexBuffer = 16,
  HandleType_File = 17,
  HandleType_ShadowMap = 18,
  HandleType_ShaderConstantBuffer = 19,
  HandleType_Live2DModel = 20,
};

constexpr int HandleTypeCount = 32;
constexpr int HandleTypeShift = 26;
constexpr int HandleCheckShift = 18;
constexpr int HandleTypeMask = 0x7C000000;
constexpr int HandleCheckMask = 0x03FC0000;
constexpr int HandleSlotMask = 0x3FFFF;
constexpr int HandleCheckNumberLimit = 255;  // check numbers run 0..254

struct HandleListNode {
  HandleId handle;  // -1 in the two sentinels
  void* record;
  HandleListNode* prev;
  HandleListNode* next;
};

struct PtrListNode {
  void* data;
  PtrListNode* prev;
  PtrListNode* next;
};

using HandleLoadFinishedCallback = void (*)(HandleId handle, intptr_t userData);

// The common head of every handle record; the owning module's fields follow it.
struct HandleHeader {
  int checkNumber;
  HandleId handle;
  int recordSize;
  int* deleteNotify;  // receives -1 when the handle is deleted
  int pendingLoads;
  int resultWord;  // written by the owning module's asynchronous job
  int loadIndex;   // AsyncLoadData index of the queued load, -1 when none
  int deleteRequested;
  HandleLoadFinishedCallback loadFinished;
  intptr_t callbackUserData;
  HandleListNode listNode;
  // Thread that marked a load without a queued job (created loading, or a pending load added
  // with index -1): only that thread can end it, so it must not wait for it.
  uint32_t loadOwnerThread;
};

using HandleInitCallback = void (*)(HandleHeader* record);
using HandleTerminateCallback = int (*)(HandleHeader* record);  // 1 keeps the record
using HandleDumpCallback = void (*)(HandleHeader* record);
using HandleKeepPredicate = int (*)(HandleHeader* record);  // nonzero keeps the record

struct HandleTypeEntry {
  int registered;
  HandleHeader** slots;  // `maximum` record pointers, null = free slot
  HandleListNode head;   // live list; new records are linked right after the head
  HandleListNode tail;
  int typeBits;  // type << 26
  int recordSize;
  int maximum;
  int count;
  int lowest;        // lowest used slot (0 when count is 0)
  int highest;       // highest used slot (0 when count is 0)
  int checkCounter;  // survives unregistering
  LockRecord lock;
  HandleInitCallback initCallback;
  HandleTerminateCallback terminateCallback;
  HandleDumpCallback dumpCallback;
  const wchar_t* name;    // as registered, current wide char code
  wchar_t nameUtf16[64];  // converted copy used in messages
  // Occupancy of the slots, so that the lowest free slot and the next used one are found
  // without walking the slot array: a bit per slot, and per 64 of those bits one bit telling
  // whether they hold a used slot and one whether they hold a free one; above the latter, a bit
  // per word of it that is not 0. Kept in the block of the slot array.
  uint64_t* usedBits;
  uint64_t* wordsWithUsed;
  uint64_t* wordsWithFree;
  uint64_t* freeSummaries;
  int bitWords;  // words of usedBits
  // Records come from batches of equal cells (see handle.cpp): the batches that have a free
  // cell, the one empty batch kept for the next creations, and the bytes of a cell.
  struct HandleRecordBatch* batchesWithFree;
  struct HandleRecordBatch* spareBatch;
  int cellBytes;
  int cellsPerBatch;
};

// One entry per HandleType.
extern HandleTypeEntry HandleTypeTable[HandleTypeCount];

int Handle_RegisterType(int type, int recordSize, int maximum, HandleInitCallback init,
                        HandleTerminateCallback terminate, HandleDumpCallback dump, const wchar_t* name);
int Handle_UnregisterType(int type);

// loading: the new handle starts with one pending load (ended by Handle_EndPendingLoad).
// wanted: a handle whose slot (when free) and check number the new handle takes, or -1.
HandleId Handle_Create(int type, int loading, HandleId wanted);
int Handle_Delete(HandleId handle);
int Handle_DeleteAllOfType(int type, HandleKeepPredicate keep);

// The record of a valid handle, or null; takes no lock.
HandleHeader* Handle_LookupNoLock(HandleId handle);
int Handle_IsLoading(HandleId handle);
int Handle_AddPendingLoad(HandleId handle, int loadIndex);
// Records the queue index of a load counted earlier with Handle_AddPendingLoad (handle, -1).
int Handle_SetLoadIndex(HandleId handle, int loadIndex);
// Takes back a pending load that was counted but never queued; runs no callback.
int Handle_CancelPendingLoad(HandleId handle);
int Handle_EndPendingLoad(HandleId handle);
int Handle_WaitLoaded(HandleId handle);
int Handle_SetDeleteNotify(HandleId handle, int* target);
int Handle_SetLoadFinishedCallback(HandleId handle, HandleLoadFinishedCallback callback, intptr_t userData);
int Handle_ResizeRecord(HandleId handle, int newSize);

// Live handles of a registered type (0 for an unregistered one).
int Handle_GetCount(int type);

void HandleList_Init(HandleListNode* head, HandleListNode* tail);
void HandleList_InsertAfter(HandleListNode* node, HandleListNode* newNode, HandleId handle, void* record);
void HandleList_Unlink(HandleListNode* node);

void PtrList_Init(PtrListNode* head, PtrListNode* tail);
void PtrList_InsertAfter(PtrListNode* node, PtrListNode* newNode, void* data);
void PtrList_Unlink(PtrListNode* node);

}  // namespace DiVod
