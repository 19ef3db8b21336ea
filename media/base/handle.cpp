#include "media/base/handle.h"

#include <algorithm>
#include <cstring>

#include "media/base/async_load.h"
#include "media/base/code_conversion.h"
#include "media/base/log.h"
#include "media/base/memory.h"

namespace DiVod {

HandleTypeEntry HandleTypeTable[HandleTypeCount];

namespace {

constexpr char kSourceTag[] = "handle.cpp";

HandleTypeEntry* RegisteredEntry(int type) {
  if (type < 0 || type >= HandleTypeCount) return nullptr;
  HandleTypeEntry* entry = &HandleTypeTable[type];
  return entry->registered ? entry : nullptr;
}

HandleTypeEntry* EntryOfHandle(HandleId handle) {
  if (handle < 0) return nullptr;
  return RegisteredEntry((handle & HandleTypeMask) >> HandleTypeShift);
}

// The validation every operation shares; the caller holds the lock or owns the handle.
HandleHeader* ValidateIn(HandleTypeEntry* entry, HandleId handle) {
  if (entry == nullptr || handle < 0) return nullptr;
  if ((handle & HandleTypeMask) != entry->typeBits) return nullptr;
  int slot = handle & HandleSlotMask;
  if (slot >= entry->maximum) return nullptr;
  HandleHeader* record = entry->slots[slot];
  if (record == nullptr) return nullptr;
  if ((record->checkNumber << HandleCheckShift) != (handle & HandleCheckMask)) return nullptr;
  return record;
}

void EnterLock(HandleTypeEntry* entry, int line) { Lock_Enter(&entry->lock, kSourceTag, line); }

// ---- Slot occupancy ----

constexpr int kBitsPerWord = 64;

int WordsFor(int bits) { return (bits + kBitsPerWord - 1) / kBitsPerWord; }
int LowestBit(uint64_t word) { return __builtin_ctzll(word); }
int HighestBit(uint64_t word) { return kBitsPerWord - 1 - __builtin_clzll(word); }
uint64_t BitsBelow(int bit) { return (uint64_t{1} << bit) - 1; }
uint64_t BitsAbove(int bit) { return bit == kBitsPerWord - 1 ? 0 : ~uint64_t{0} << (bit + 1); }

void MarkUsed(HandleTypeEntry* entry, int slot) {
  const int word = slot / kBitsPerWord;
  uint64_t& bits = entry->usedBits[word];
  bits |= uint64_t{1} << (slot % kBitsPerWord);
  entry->wordsWithUsed[word / kBitsPerWord] |= uint64_t{1} << (word % kBitsPerWord);
  if (bits == ~uint64_t{0}) {
    const int summary = word / kBitsPerWord;
    entry->wordsWithFree[summary] &= ~(uint64_t{1} << (word % kBitsPerWord));
    if (entry->wordsWithFree[summary] == 0)
      entry->freeSummaries[summary / kBitsPerWord] &= ~(uint64_t{1} << (summary % kBitsPerWord));
  }
}

void MarkFree(HandleTypeEntry* entry, int slot) {
  const int word = slot / kBitsPerWord;
  uint64_t& bits = entry->usedBits[word];
  bits &= ~(uint64_t{1} << (slot % kBitsPerWord));
  const int summary = word / kBitsPerWord;
  entry->wordsWithFree[summary] |= uint64_t{1} << (word % kBitsPerWord);
  entry->freeSummaries[summary / kBitsPerWord] |= uint64_t{1} << (summary % kBitsPerWord);
  if (bits == 0) entry->wordsWithUsed[word / kBitsPerWord] &= ~(uint64_t{1} << (word % kBitsPerWord));
}

// The lowest free slot, or -1 when every slot is used.
int FirstFreeSlot(const HandleTypeEntry* entry) {
  const int topWords = WordsFor(WordsFor(entry->bitWords));
  for (int top = 0; top < topWords; ++top) {
    if (entry->freeSummaries[top] == 0) continue;
    const int summary = top * kBitsPerWord + LowestBit(entry->freeSummaries[top]);
    const int word = summary * kBitsPerWord + LowestBit(entry->wordsWithFree[summary]);
    const int slot = word * kBitsPerWord + LowestBit(~entry->usedBits[word]);
    // Bits past the maximum count as free in the last word; they are found only when no real
    // slot before them is free.
    return slot < entry->maximum ? slot : -1;
  }
  return -1;
}

// The highest used slot below slot, or -1.
int PreviousUsedSlot(const HandleTypeEntry* entry, int slot) {
  int word = slot / kBitsPerWord;
  const uint64_t here = entry->usedBits[word] & BitsBelow(slot % kBitsPerWord);
  if (here != 0) return word * kBitsPerWord + HighestBit(here);
  for (int summary = word / kBitsPerWord; summary >= 0; --summary) {
    uint64_t words = entry->wordsWithUsed[summary];
    if (summary == word / kBitsPerWord) words &= BitsBelow(word % kBitsPerWord);
    if (words == 0) continue;
    const int found = summary * kBitsPerWord + HighestBit(words);
    return found * kBitsPerWord + HighestBit(entry->usedBits[found]);
  }
  return -1;
}

// The lowest used slot above slot, or -1.
int NextUsedSlot(const HandleTypeEntry* entry, int slot) {
  int word = slot / kBitsPerWord;
  const uint64_t here = entry->usedBits[word] & BitsAbove(slot % kBitsPerWord);
  if (here != 0) return word * kBitsPerWord + LowestBit(here);
  const int summaryWords = WordsFor(entry->bitWords);
  for (int summary = word / kBitsPerWord; summary < summaryWords; ++summary) {
    uint64_t words = entry->wordsWithUsed[summary];
    if (summary == word / kBitsPerWord) words &= BitsAbove(word % kBitsPerWord);
    if (words == 0) continue;
    const int found = summary * kBitsPerWord + LowestBit(words);
    return found * kBitsPerWord + LowestBit(entry->usedBits[found]);
  }
  return -1;
}

// Bytes of the block that holds the slot array followed by the occupancy words.
size_t SlotBlockBytes(int maximum) {
  const int words = WordsFor(maximum);
  return sizeof(HandleHeader*) * static_cast<size_t>(maximum) +
         sizeof(uint64_t) * static_cast<size_t>(words + 2 * WordsFor(words) + WordsFor(WordsFor(words)));
}

// Points the occupancy words into the slot block and marks every slot free.
void SetUpOccupancy(HandleTypeEntry* entry) {
  entry->bitWords = WordsFor(entry->maximum);
  const int summaryWords = WordsFor(entry->bitWords);
  entry->usedBits = reinterpret_cast<uint64_t*>(entry->slots + entry->maximum);
  entry->wordsWithUsed = entry->usedBits + entry->bitWords;
  entry->wordsWithFree = entry->wordsWithUsed + summaryWords;
  entry->freeSummaries = entry->wordsWithFree + summaryWords;
  for (int word = 0; word < entry->bitWords; ++word) {
    entry->wordsWithFree[word / kBitsPerWord] |= uint64_t{1} << (word % kBitsPerWord);
  }
  for (int summary = 0; summary < summaryWords; ++summary) {
    entry->freeSummaries[summary / kBitsPerWord] |= uint64_t{1} << (summary % kBitsPerWord);
  }
}

// ---- Record cells ----
// A type's records live in batches of equal cells taken from the heap, so that creating and
// deleting a record costs a free-list step instead of a heap allocation, and records created
// together lie together. Every cell starts with a prefix naming its batch; a record that was
// resized lives in its own heap block, with a null batch. An empty batch goes back to the heap
// unless it is the one kept spare; the last record of a type gives every batch back.

constexpr size_t kRecordPrefixBytes = 16;
constexpr size_t kBatchBytesWanted = 0x8000;

struct RecordPrefix {
  HandleRecordBatch* batch;
};
static_assert(sizeof(RecordPrefix) <= kRecordPrefixBytes, "the prefix keeps the record 16-byte aligned");

}  // namespace

struct HandleRecordBatch {
  HandleRecordBatch* prev;  // in the type's list of batches with a free cell
  HandleRecordBatch* next;
  bool listed;
  void* freeCells;     // cells given back, linked through their first word
  int untouchedCells;  // cells past this index were never handed out
  int usedCells;
};

namespace {

constexpr size_t kBatchHeaderBytes = (sizeof(HandleRecordBatch) + 15) & ~size_t{15};

RecordPrefix* PrefixOf(HandleHeader* record) {
  return reinterpret_cast<RecordPrefix*>(reinterpret_cast<uint8_t*>(record) - kRecordPrefixBytes);
}

HandleHeader* RecordIn(void* cell) {
  return reinterpret_cast<HandleHeader*>(static_cast<uint8_t*>(cell) + kRecordPrefixBytes);
}

uint8_t* CellArea(HandleRecordBatch* batch) { return reinterpret_cast<uint8_t*>(batch) + kBatchHeaderBytes; }

void SetUpCells(HandleTypeEntry* entry) {
  entry->cellBytes = static_cast<int>((kRecordPrefixBytes + static_cast<size_t>(entry->recordSize) + 15) & ~size_t{15});
  const size_t fitting = (kBatchBytesWanted - kBatchHeaderBytes) / static_cast<size_t>(entry->cellBytes);
  entry->cellsPerBatch = static_cast<int>(std::max<size_t>(1, std::min<size_t>(fitting, entry->maximum)));
}

void ListBatch(HandleTypeEntry* entry, HandleRecordBatch* batch) {
  batch->prev = nullptr;
  batch->next = entry->batchesWithFree;
  if (batch->next != nullptr) batch->next->prev = batch;
  entry->batchesWithFree = batch;
  batch->listed = true;
}

void UnlistBatch(HandleTypeEntry* entry, HandleRecordBatch* batch) {
  if (batch->prev != nullptr) batch->prev->next = batch->next;
  else entry->batchesWithFree = batch->next;
  if (batch->next != nullptr) batch->next->prev = batch->prev;
  batch->listed = false;
}

bool BatchIsFull(const HandleTypeEntry* entry, const HandleRecordBatch* batch) {
  return batch->freeCells == nullptr && batch->untouchedCells >= entry->cellsPerBatch;
}

// A zeroed record of the type's size, or null when the heap has no room.
HandleHeader* TakeRecord(HandleTypeEntry* entry) {
  HandleRecordBatch* batch = entry->batchesWithFree;
  if (batch == nullptr) {
    const size_t bytes = kBatchHeaderBytes + static_cast<size_t>(entry->cellBytes) * entry->cellsPerBatch;
    batch = static_cast<HandleRecordBatch*>(Mem_AllocTagged(bytes, kSourceTag, __LINE__));
    if (batch == nullptr) return nullptr;
    std::memset(static_cast<void*>(batch), 0, sizeof(HandleRecordBatch));
    ListBatch(entry, batch);
  }
  void* cell = batch->freeCells;
  if (cell != nullptr) {
    std::memcpy(&batch->freeCells, cell, sizeof(void*));
  } else {
    cell = CellArea(batch) + static_cast<size_t>(entry->cellBytes) * batch->untouchedCells;
    batch->untouchedCells += 1;
  }
  batch->usedCells += 1;
  if (batch == entry->spareBatch) entry->spareBatch = nullptr;
  if (BatchIsFull(entry, batch)) UnlistBatch(entry, batch);
  HandleHeader* record = RecordIn(cell);
  PrefixOf(record)->batch = batch;
  std::memset(static_cast<void*>(record), 0, static_cast<size_t>(entry->recordSize));
  return record;
}

void FreeBatch(HandleTypeEntry* entry, HandleRecordBatch* batch) {
  if (batch->listed) UnlistBatch(entry, batch);
  if (batch == entry->spareBatch) entry->spareBatch = nullptr;
  Mem_Free(batch);
}

// Frees every batch; the type has no records left.
void FreeAllBatches(HandleTypeEntry* entry) {
  while (entry->batchesWithFree != nullptr) FreeBatch(entry, entry->batchesWithFree);
  entry->spareBatch = nullptr;
}

// Gives the record's memory back; entry->count already counts it out.
void GiveBackRecord(HandleTypeEntry* entry, HandleHeader* record) {
  HandleRecordBatch* batch = PrefixOf(record)->batch;
  if (batch == nullptr) {
    Mem_Free(PrefixOf(record));
  } else {
    void* cell = PrefixOf(record);
    std::memcpy(cell, &batch->freeCells, sizeof(void*));
    batch->freeCells = cell;
    batch->usedCells -= 1;
    if (!batch->listed) ListBatch(entry, batch);
    if (batch->usedCells == 0) {
      if (entry->spareBatch == nullptr) entry->spareBatch = batch;
      else FreeBatch(entry, batch);
    }
  }
  if (entry->count == 0) FreeAllBatches(entry);
}

int ChooseSlot(const HandleTypeEntry* entry, HandleId wanted) {
  if (wanted != -1) {
    int slot = wanted & HandleSlotMask;
    if (slot < entry->maximum && entry->slots[slot] == nullptr) return slot;
  }
  if (entry->count == 0) return 0;
  if (entry->highest + 1 < entry->maximum) return entry->highest + 1;
  if (entry->lowest - 1 >= 1) return entry->lowest - 1;
  return FirstFreeSlot(entry);
}

// Frees the record of a validated handle; the caller holds the lock.
void FreeRecord(HandleTypeEntry* entry, HandleHeader* record) {
  int slot = record->handle & HandleSlotMask;
  if (record->deleteNotify != nullptr) *record->deleteNotify = -1;
  HandleList_Unlink(&record->listNode);
  entry->slots[slot] = nullptr;
  MarkFree(entry, slot);
  entry->count -= 1;
  GiveBackRecord(entry, record);
  if (entry->count == 0) {
    entry->lowest = 0;
    entry->highest = 0;
  } else if (slot == entry->highest) {
    int next = PreviousUsedSlot(entry, slot);
    entry->highest = next > 0 ? next : 0;
  } else if (slot == entry->lowest) {
    int next = NextUsedSlot(entry, slot);
    entry->lowest = next >= 0 && next < entry->highest ? next : entry->highest;
  }
}

// True when nobody but the calling thread can end the pending load of the record, so waiting
// for it would never return.
bool LoadHeldByCaller(const HandleHeader* record) {
  if (record->loadIndex == -1) return record->loadOwnerThread == Thread_GetCurrentId();
  return ASyncLoad_IsCurrentThreadJob(record->loadIndex) != 0;
}

// Withdraws or waits for the pending loads of the handle. Called and returns with the lock held;
// the record it returns is validated again (null when the handle went while this call waited).
HandleHeader* SettlePendingLoads(HandleTypeEntry* entry, HandleId handle, HandleHeader* record) {
  while (record != nullptr && record->pendingLoads > 0) {
    if (record->loadIndex != -1) {
      int withdrawn = ASyncLoad_DeleteData(record->loadIndex, 1);
      if (withdrawn == 0) {
        // The queued load had not started: it never will.
        record->pendingLoads -= 1;
        record->loadIndex = -1;
        continue;
      }
      if (withdrawn == -1) {
        // No such job any more: nothing is left to wait for.
        record->pendingLoads = 0;
        record->loadIndex = -1;
        break;
      }
    }
    if (LoadHeldByCaller(record)) {
      record->pendingLoads = 0;
      record->loadIndex = -1;
      break;
    }
    Lock_Leave(&entry->lock);
    ASyncLoad_ProcessMainThreadRequests();
    Thread_Sleep(0);
    EnterLock(entry, __LINE__);
    record = ValidateIn(entry, handle);
  }
  return record;
}

// The type lock held for one handle, validated under it; record() is null for an invalid handle.
class LockedHandle {
 public:
  explicit LockedHandle(HandleId handle, int line = __builtin_LINE()) : entry_(EntryOfHandle(handle)) {
    if (entry_ == nullptr) return;
    EnterLock(entry_, line);
    record_ = ValidateIn(entry_, handle);
  }
  ~LockedHandle() {
    if (entry_ != nullptr) Lock_Leave(&entry_->lock);
  }
  LockedHandle(const LockedHandle&) = delete;
  LockedHandle& operator=(const LockedHandle&) = delete;

  HandleTypeEntry* entry() const { return entry_; }
  HandleHeader* record() const { return record_; }

 private:
  HandleTypeEntry* entry_;
  HandleHeader* record_ = nullptr;
};

// Handle_Delete without the unregistered-type test; the entry exists.
int DeleteIn(HandleTypeEntry* entry, HandleId handle) {
  EnterLock(entry, __LINE__);
  HandleHeader* record = ValidateIn(entry, handle);
  if (record == nullptr) {
    Lock_Leave(&entry->lock);
    return -1;
  }
  record = SettlePendingLoads(entry, handle, record);
  if (record == nullptr) {
    // Deleted by somebody else while this call waited.
    Lock_Leave(&entry->lock);
    return -1;
  }
  if (entry->terminateCallback == nullptr || entry->terminateCallback(record) != 1) {
    FreeRecord(entry, record);
  }
  Lock_Leave(&entry->lock);
  return 0;
}

}  // namespace

namespace {

// Both list kinds link the same way.
template <typename Node>
void LinkBetween(Node* head, Node* tail) {
  head->prev = nullptr;
  head->next = tail;
  tail->prev = head;
  tail->next = nullptr;
}

template <typename Node>
void LinkAfter(Node* node, Node* newNode) {
  newNode->prev = node;
  newNode->next = node->next;
  if (node->next != nullptr) node->next->prev = newNode;
  node->next = newNode;
}

template <typename Node>
void LinkOut(Node* node) {
  if (node->prev != nullptr) node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
}

}  // namespace

void HandleList_Init(HandleListNode* head, HandleListNode* tail) {
  head->handle = -1;
  head->record = nullptr;
  tail->handle = -1;
  tail->record = nullptr;
  LinkBetween(head, tail);
}

void HandleList_InsertAfter(HandleListNode* node, HandleListNode* newNode, HandleId handle, void* record) {
  newNode->handle = handle;
  newNode->record = record;
  LinkAfter(node, newNode);
}

void HandleList_Unlink(HandleListNode* node) {
  LinkOut(node);
  node->prev = nullptr;
  node->next = nullptr;
}

void PtrList_Init(PtrListNode* head, PtrListNode* tail) {
  head->data = nullptr;
  tail->data = nullptr;
  LinkBetween(head, tail);
}

void PtrList_InsertAfter(PtrListNode* node, PtrListNode* newNode, void* data) {
  newNode->data = data;
  LinkAfter(node, newNode);
}

void PtrList_Unlink(PtrListNode* node) { LinkOut(node); }

int Handle_RegisterType(int type, int recordSize, int maximum, HandleInitCallback init,
                        HandleTerminateCallback terminate, HandleDumpCallback dump, const wchar_t* name) {
  if (type < 0 || type >= HandleTypeCount) return -1;
  HandleTypeEntry* entry = &HandleTypeTable[type];
  if (entry->registered) return -1;
  if (recordSize < static_cast<int>(sizeof(HandleHeader)) || maximum <= 0 || maximum > HandleSlotMask + 1) {
    return -1;
  }
  auto slots = static_cast<HandleHeader**>(Mem_AllocZero(SlotBlockBytes(maximum), kSourceTag, __LINE__));
  if (slots == nullptr) return -1;
  int checkCounter = entry->checkCounter;
  std::memset(static_cast<void*>(entry), 0, sizeof(*entry));
  entry->checkCounter = checkCounter;
  entry->slots = slots;
  HandleList_Init(&entry->head, &entry->tail);
  entry->typeBits = type << HandleTypeShift;
  entry->recordSize = recordSize;
  entry->maximum = maximum;
  SetUpOccupancy(entry);
  SetUpCells(entry);
  entry->initCallback = init;
  entry->terminateCallback = terminate;
  entry->dumpCallback = dump;
  entry->name = name;
  if (name != nullptr) {
    CharCode_ConvertString(name, -1, Base_GetWideCharCode(), entry->nameUtf16,
                           static_cast<int>(sizeof(entry->nameUtf16)), kCharCodeUtf16Le);
  }
  Lock_Init(&entry->lock);
  entry->registered = 1;
  return 0;
}

int Handle_UnregisterType(int type) {
  HandleTypeEntry* entry = RegisteredEntry(type);
  if (entry == nullptr) return -1;
  Handle_DeleteAllOfType(type, nullptr);
  FreeAllBatches(entry);
  Mem_Free(entry->slots);
  Lock_Delete(&entry->lock);
  int checkCounter = entry->checkCounter;
  std::memset(static_cast<void*>(entry), 0, sizeof(*entry));
  entry->checkCounter = checkCounter;
  return 0;
}

HandleId Handle_Create(int type, int loading, HandleId wanted) {
  HandleTypeEntry* entry = RegisteredEntry(type);
  if (entry == nullptr) return -1;
  EnterLock(entry, __LINE__);
  if (entry->count >= entry->maximum) {
    Lock_Leave(&entry->lock);
    Log_AddFormatUtf16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません",
                       entry->nameUtf16, entry->maximum);
    return -1;
  }
  int slot = ChooseSlot(entry, wanted);
  HandleHeader* record = slot < 0 ? nullptr : TakeRecord(entry);
  if (record == nullptr) {
    Lock_Leave(&entry->lock);
    Log_AddFormatUtf16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", entry->nameUtf16);
    return -1;
  }
  int checkNumber;
  if (wanted == -1) {
    entry->checkCounter += 1;
    if (entry->checkCounter >= HandleCheckNumberLimit) entry->checkCounter = 0;
    checkNumber = entry->checkCounter;
  } else {
    checkNumber = (wanted & HandleCheckMask) >> HandleCheckShift;
  }
  HandleId handle = (checkNumber << HandleCheckShift) | entry->typeBits | slot;
  record->checkNumber = checkNumber;
  record->handle = handle;
  record->recordSize = entry->recordSize;
  record->loadIndex = -1;
  if (loading) {
    record->pendingLoads = 1;
    record->loadOwnerThread = Thread_GetCurrentId();
  }
  entry->slots[slot] = record;
  MarkUsed(entry, slot);
  if (entry->count == 0) {
    entry->lowest = slot;
    entry->highest = slot;
  } else {
    if (slot < entry->lowest) entry->lowest = slot;
    if (slot > entry->highest) entry->highest = slot;
  }
  entry->count += 1;
  HandleList_InsertAfter(&entry->head, &record->listNode, handle, record);
  if (entry->initCallback != nullptr) entry->initCallback(record);
  Lock_Leave(&entry->lock);
  return handle;
}

int Handle_Delete(HandleId handle) {
  HandleTypeEntry* entry = EntryOfHandle(handle);
  if (entry == nullptr) return -1;
  return DeleteIn(entry, handle);
}

int Handle_DeleteAllOfType(int type, HandleKeepPredicate keep) {
  HandleTypeEntry* entry = RegisteredEntry(type);
  if (entry == nullptr) return -1;
  // A record kept by its terminate callback is found again by the next scan, so a
  // reference-counted record is released step by step until it goes.
  for (;;) {
    EnterLock(entry, __LINE__);
    HandleId found = -1;
    for (int slot = entry->count > 0 ? entry->lowest : -1; slot >= 0 && slot <= entry->highest;
         slot = NextUsedSlot(entry, slot)) {
      HandleHeader* record = entry->slots[slot];
      if (record == nullptr) continue;
      if (keep != nullptr && keep(record) != 0) continue;
      found = record->handle;
      break;
    }
    Lock_Leave(&entry->lock);
    if (found == -1) return 0;
    DeleteIn(entry, found);
  }
}

HandleHeader* Handle_LookupNoLock(HandleId handle) { return ValidateIn(EntryOfHandle(handle), handle); }

int Handle_IsLoading(HandleId handle) {
  HandleHeader* record = Handle_LookupNoLock(handle);
  if (record == nullptr) return -1;
  return record->pendingLoads > 0 ? 1 : 0;
}

int Handle_AddPendingLoad(HandleId handle, int loadIndex) {
  LockedHandle locked(handle);
  HandleHeader* record = locked.record();
  if (record == nullptr) return -1;
  record->pendingLoads += 1;
  record->loadIndex = loadIndex;
  if (loadIndex == -1) record->loadOwnerThread = Thread_GetCurrentId();
  return 0;
}

int Handle_SetLoadIndex(HandleId handle, int loadIndex) {
  LockedHandle locked(handle);
  HandleHeader* record = locked.record();
  if (record == nullptr) return -1;
  // A job that already ended its load leaves nothing to record.
  if (record->pendingLoads > 0) record->loadIndex = loadIndex;
  return 0;
}

int Handle_CancelPendingLoad(HandleId handle) {
  LockedHandle locked(handle);
  HandleHeader* record = locked.record();
  if (record == nullptr) return -1;
  if (record->pendingLoads > 0) {
    record->pendingLoads -= 1;
    if (record->pendingLoads == 0) record->loadIndex = -1;
  }
  return 0;
}

int Handle_EndPendingLoad(HandleId handle) {
  LockedHandle locked(handle);
  HandleHeader* record = locked.record();
  if (record == nullptr || record->pendingLoads <= 0) return -1;
  record->pendingLoads -= 1;
  if (record->pendingLoads == 0) {
    record->loadIndex = -1;
    if (record->deleteRequested) {
      DeleteIn(locked.entry(), handle);  // the lock is re-entrant
    } else if (record->loadFinished != nullptr) {
      record->loadFinished(handle, record->callbackUserData);
    }
  }
  return 0;
}

int Handle_WaitLoaded(HandleId handle) {
  HandleTypeEntry* entry = EntryOfHandle(handle);
  if (entry == nullptr) return -1;
  EnterLock(entry, __LINE__);
  HandleHeader* record = ValidateIn(entry, handle);
  // A load only this thread can end would never end while it waits.
  while (record != nullptr && record->pendingLoads > 0 && !LoadHeldByCaller(record)) {
    Lock_Leave(&entry->lock);
    ASyncLoad_ProcessMainThreadRequests();
    Thread_Sleep(1);
    EnterLock(entry, __LINE__);
    record = ValidateIn(entry, handle);
  }
  bool loaded = record != nullptr && record->pendingLoads == 0;
  Lock_Leave(&entry->lock);
  return loaded ? 0 : -1;
}

int Handle_SetDeleteNotify(HandleId handle, int* target) {
  HandleHeader* record = Handle_LookupNoLock(handle);
  if (record == nullptr) return -1;
  record->deleteNotify = target;
  return 0;
}

int Handle_SetLoadFinishedCallback(HandleId handle, HandleLoadFinishedCallback callback, intptr_t userData) {
  LockedHandle locked(handle);
  HandleHeader* record = locked.record();
  if (record == nullptr) return -1;
  record->loadFinished = callback;
  record->callbackUserData = userData;
  return 0;
}

namespace {

// The record in a heap block of newSize bytes (after the prefix), its contents kept up to the
// smaller size; null, leaving the record as it was, when the heap has no room.
HandleHeader* MoveRecord(HandleHeader* record, int newSize) {
  const size_t bytes = kRecordPrefixBytes + static_cast<size_t>(newSize);
  RecordPrefix* prefix = PrefixOf(record);
  if (prefix->batch == nullptr) {
    auto moved = static_cast<uint8_t*>(Mem_ReallocTagged(prefix, bytes, kSourceTag, __LINE__));
    return moved == nullptr ? nullptr : reinterpret_cast<HandleHeader*>(moved + kRecordPrefixBytes);
  }
  auto block = static_cast<uint8_t*>(Mem_AllocTagged(bytes, kSourceTag, __LINE__));
  if (block == nullptr) return nullptr;
  auto moved = reinterpret_cast<HandleHeader*>(block + kRecordPrefixBytes);
  PrefixOf(moved)->batch = nullptr;
  std::memcpy(static_cast<void*>(moved), record,
              static_cast<size_t>(std::min(newSize, record->recordSize)));
  // The old cell goes back while the type still counts the record, so no batch is dropped early.
  HandleTypeEntry* entry = EntryOfHandle(record->handle);
  GiveBackRecord(entry, record);
  return moved;
}

}  // namespace

int Handle_ResizeRecord(HandleId handle, int newSize) {
  HandleHeader* unlocked = Handle_LookupNoLock(handle);
  if (unlocked == nullptr || newSize < static_cast<int>(sizeof(HandleHeader))) return -1;
  if (newSize == unlocked->recordSize) return 0;
  LockedHandle locked(handle);
  HandleHeader* record = locked.record();
  if (record == nullptr) return -1;
  HandleHeader* moved = MoveRecord(record, newSize);
  if (moved == nullptr) return -1;
  if (moved != record) {
    locked.entry()->slots[handle & HandleSlotMask] = moved;
    HandleListNode* node = &moved->listNode;
    node->record = moved;
    node->prev->next = node;
    node->next->prev = node;
  }
  // Stored, so that a later resize back to the old size is not taken for a no-op.
  moved->recordSize = newSize;
  return 0;
}

int Handle_GetCount(int type) {
  HandleTypeEntry* entry = RegisteredEntry(type);
  return entry != nullptr ? entry->count : 0;
}

}  // namespace DiVod
