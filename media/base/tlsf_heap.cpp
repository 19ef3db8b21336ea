/*
 * Serves blocks from large system blocks that are cut into tags, each a header followed by guards
 * and user data. Free tags are filed by size class in two levels of lists with bitmaps, so a
 * search goes straight to a list whose tags are large enough. Allocation takes a tag and splits
 * off the rest; freeing merges it with free neighbours and gives an empty provider block back.
 * Each tag is in the tag list and in either a free list or the use list, and the heap's counters
 * must match these lists, which HeapErrorCheck verifies. The heap lock must be re-entrant, because
 * growing and moving a block enter it again.
 */
#include "media/base/tlsf_heap.h"

#include <cstring>

#include "media/base/char_code.h"
#include "media/base/format_text.h"
#include "media/base/log.h"

namespace DiVod {

namespace {

constexpr uint32_t kMagic = 0x4D454D44;  // "DMEM"
// Ids are 24 bits wide, split in the tag into 8 high and 16 low bits.
constexpr uint32_t kIdMask = 0xFFFFFF;
// Marks a system block that came from allocateBlock and so must go back through releaseBlock;
// memory supplied by the caller lacks it.
constexpr uint32_t kInfoFromProvider = 1;
// 1 MB: the smallest request made to the provider and the smallest extra that Grow tries.
constexpr uint64_t kMinimumGrowth = 0x100000;
// Largest extent a tag's 32-bit size field can describe, kept clear of overflow in the sums.
constexpr uint64_t kLargestTagSize = 0xFFFF0000u;
// Also bounds the distance from a tag to its user data, which TagOf uses to reject a bad distance
// word.
constexpr size_t kLargestAlignment = 0x10000000;

uintptr_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
// Works by division, so the unit need not be a power of two: 40 rounded up by 16 is 48.
uintptr_t RoundUp(uintptr_t value, uintptr_t unit) { return (value + unit - 1) / unit * unit; }
uintptr_t RoundDown(uintptr_t value, uintptr_t unit) { return value / unit * unit; }

// Undefined for 0, as is LowestBit, so callers pass a size of at least 1 or a bitmap already
// tested to be non-zero.
int MostSignificantBit(uint64_t value) { return 63 - __builtin_clzll(value); }
int LowestBit(uint32_t value) { return __builtin_ctz(value); }

// Class (first level, second level) of a size of at least 1.
void SizeClass(uint64_t size, int* firstLevel, int* secondLevel) {
  // Each power of two is cut into 32 equal steps. For size 1000 the top bit is 9 and (1000 - 512)
  // >> 4 = 30, so class (9, 30) holds 992 to 1007. Sizes below 32 are too small to cut and use
  // second level 0.
  const int fl = MostSignificantBit(size);
  *firstLevel = fl;
  *secondLevel = fl < 5 ? 0 : static_cast<int>((size - (uint64_t{1} << fl)) >> (fl - 5));
}

// Orders classes by first level, then by second: (9, 30) lies below (10, 0).
bool ClassBelow(int fl, int sl, int targetFl, int targetSl) {
  return fl < targetFl || (fl == targetFl && sl < targetSl);
}

uint8_t* TagBytes(MemTag* tag) { return reinterpret_cast<uint8_t*>(tag); }
bool InUse(const MemTag* tag) { return (tag->flags & kMemTagFlagInUse) != 0; }
bool HasNext(const MemTag* tag) { return (tag->flags & kMemTagFlagHasNext) != 0; }
bool HasPrev(const MemTag* tag) { return (tag->flags & kMemTagFlagHasPrev) != 0; }
uint32_t TagId(const MemTag* tag) { return (uint32_t{tag->idHigh} << 16) | tag->idLow; }
int TagLine(const MemTag* tag) {
  return static_cast<int>(((tag->flags & kMemTagFlagLineHigh) << 16) | tag->lineLow);
}

uint8_t* FrontGuard(MemTag* tag) { return TagBytes(tag) + sizeof(MemTag); }
// The end guard is found through Size, so WriteGuards has to run after Size takes its final value;
// otherwise the guard lands where no later check looks.
uint8_t* EndGuard(MemTag* tag) { return TagBytes(tag) + tag->Size - kHeapGuardBytes; }

void WriteGuards(MemTag* tag) {
  std::memset(FrontGuard(tag), kHeapGuardValue, kHeapGuardBytes);
  std::memset(EndGuard(tag), kHeapGuardValue, kHeapGuardBytes);
}

bool GuardIntact(const uint8_t* guard) {
  for (size_t i = 0; i < kHeapGuardBytes; ++i) {
    if (guard[i] != kHeapGuardValue) return false;
  }
  return true;
}

bool GuardsIntact(MemTag* tag) { return GuardIntact(FrontGuard(tag)) && GuardIntact(EndGuard(tag)); }

// The four bytes just before the user data hold the distance back to the tag. Alignment can put a
// gap between header and data, so the distance is not constant.
uint32_t& DistanceWord(uint8_t* userAddress) {
  return *reinterpret_cast<uint32_t*>(userAddress - sizeof(uint32_t));
}

// The tag a user pointer names, or null when its distance word cannot belong to one of our
// blocks (the magic word is tested by the caller).
MemTag* TagOf(void* userAddress) {
  uint8_t* user = static_cast<uint8_t*>(userAddress);
  uint32_t distance;
  // Copied bytewise because a foreign pointer may not be aligned for a 32-bit read. The four bytes
  // before the pointer must be readable, as they are fetched before any test.
  std::memcpy(&distance, user - sizeof(uint32_t), sizeof(distance));
  if (distance < kHeapUserOffsetMin || distance > kHeapUserOffsetMin + kLargestAlignment) return nullptr;
  const uintptr_t tagAddress = Address(user) - distance;
  // Tags start at multiples of 16; the second test catches a subtraction that wrapped below
  // address 0.
  if (tagAddress % 16 != 0 || tagAddress > Address(user)) return nullptr;
  return reinterpret_cast<MemTag*>(tagAddress);
}

bool MagicOk(const MemTag* tag) { return tag != nullptr && tag->magic == kMagic; }

void SetName(MemTag* tag, const char* file) {
  std::memset(tag->name, 0, sizeof(tag->name));
  if (file == nullptr) {
    std::memcpy(tag->name, "NoName", 6);
    return;
  }
  const size_t length = std::strlen(file);
  // The tail of the path is kept, as it holds the file name: "media/base/memory.cpp" becomes
  // "a/base/memory.cpp".
  const size_t keep = length > 17 ? 17 : length;
  std::memcpy(tag->name, file + length - keep, keep);
}

void SetLine(MemTag* tag, int line) {
  const uint32_t value = line < 0 ? 0 : static_cast<uint32_t>(line);
  // The line is split between a 16-bit field and spare flag bits: 70000 is 0x11170, so 0x1170 goes
  // here and the 1 above it into the flags. Negative lines are stored as 0.
  tag->lineLow = static_cast<uint16_t>(value & 0xFFFF);
  tag->flags =
      static_cast<uint8_t>((tag->flags & ~kMemTagFlagLineHigh) | ((value >> 16) & kMemTagFlagLineHigh));
}

void StampId(Heap* heap, MemTag* tag) {
  const uint32_t id = heap->idCounter & kIdMask;
  tag->idHigh = static_cast<uint8_t>(id >> 16);
  tag->idLow = static_cast<uint16_t>(id & 0xFFFF);
  // The counter returns to 0 after 0xFFFFFF, so an id is unique only until the counter wraps.
  heap->idCounter = id >= kIdMask ? 0 : id + 1;
  tag->time = heap->clock;
}

// ---- Free lists ----

void InsertFree(Heap* heap, MemTag* tag) {
  int fl, sl;
  // The class comes from the whole tag, header and guards included, not from the user size. Both
  // bitmap bits are set together with the list head, because FindFree trusts a set bit to mean a
  // non-empty list.
  SizeClass(tag->Size, &fl, &sl);
  tag->FLI = static_cast<uint8_t>(fl);
  tag->SLI = static_cast<uint8_t>(sl);
  heap->firstLevelBitmap |= 1u << fl;
  heap->secondLevelBitmaps[fl] |= 1u << sl;
  tag->listPrev = nullptr;
  tag->listNext = heap->freeHeads[fl][sl];
  if (tag->listNext != nullptr) {
    tag->listNext->listPrev = tag;
  } else {
    heap->freeTails[fl][sl] = tag;
  }
  heap->freeHeads[fl][sl] = tag;
}

// Unlinks a tag from a list threaded through listPrev and listNext.
void UnlinkFromList(MemTag*& head, MemTag*& tail, MemTag* tag) {
  // Free lists and the use list share the same two link fields, so a tag must leave one before it
  // enters the other.
  if (tag->listPrev != nullptr) {
    tag->listPrev->listNext = tag->listNext;
  } else {
    head = tag->listNext;
  }
  if (tag->listNext != nullptr) {
    tag->listNext->listPrev = tag->listPrev;
  } else {
    tail = tag->listPrev;
  }
  tag->listPrev = tag->listNext = nullptr;
}

void RemoveFree(Heap* heap, MemTag* tag) {
  // The list is found through the class recorded by InsertFree rather than worked out again from
  // Size.
  const int fl = tag->FLI;
  const int sl = tag->SLI;
  UnlinkFromList(heap->freeHeads[fl][sl], heap->freeTails[fl][sl], tag);
  // When the last tag leaves, its second-level bit is cleared, and the first-level bit follows
  // once no list of that level is left. A stale bit would lead the search to a null head.
  if (heap->freeHeads[fl][sl] == nullptr) {
    heap->secondLevelBitmaps[fl] &= ~(1u << sl);
    if (heap->secondLevelBitmaps[fl] == 0) heap->firstLevelBitmap &= ~(1u << fl);
  }
}

// ---- Tag list and use list ----

void LinkTagAfter(Heap* heap, MemTag* before, MemTag* tag) {
  // Inserting right behind the tag it was cut from keeps the tag list in address order within a
  // system block, and merging and checking rely on that.
  tag->Prev = before;
  tag->Next = before->Next;
  if (before->Next != nullptr) {
    before->Next->Prev = tag;
  } else {
    heap->tagLast = tag;
  }
  before->Next = tag;
}

// Puts the first tag of a new system block at the head. Neighbours in the list can therefore
// belong to different system blocks; the HasPrev and HasNext flags, not the links, say whether two
// tags touch in memory.
void LinkTagFront(Heap* heap, MemTag* tag) {
  tag->Prev = nullptr;
  tag->Next = heap->tagFirst;
  if (heap->tagFirst != nullptr) {
    heap->tagFirst->Prev = tag;
  } else {
    heap->tagLast = tag;
  }
  heap->tagFirst = tag;
}

void UnlinkTag(Heap* heap, MemTag* tag) {
  if (tag->Prev != nullptr) {
    tag->Prev->Next = tag->Next;
  } else {
    heap->tagFirst = tag->Next;
  }
  if (tag->Next != nullptr) {
    tag->Next->Prev = tag->Prev;
  } else {
    heap->tagLast = tag->Prev;
  }
}

// The nearest used tag before this one in its system block (free tags never touch, so at most
// one free tag lies between).
MemTag* UsedTagBefore(MemTag* tag) {
  // The HasPrev test stops the walk at the start of the system block, even where the list goes on
  // into another one.
  for (MemTag* before = HasPrev(tag) ? tag->Prev : nullptr; before != nullptr;
       before = HasPrev(before) ? before->Prev : nullptr) {
    if (InUse(before)) return before;
  }
  return nullptr;
}

void InsertUsed(Heap* heap, MemTag* tag) {
  // The use list keeps the used tags of a system block in address order: a tag goes right behind
  // the nearest used one before it, or to the head when there is none.
  MemTag* before = UsedTagBefore(tag);
  tag->listPrev = before;
  tag->listNext = before != nullptr ? before->listNext : heap->useFirst;
  if (tag->listNext != nullptr) {
    tag->listNext->listPrev = tag;
  } else {
    heap->useLast = tag;
  }
  if (before != nullptr) {
    before->listNext = tag;
  } else {
    heap->useFirst = tag;
  }
}

void RemoveUsed(Heap* heap, MemTag* tag) { UnlinkFromList(heap->useFirst, heap->useLast, tag); }

// ---- Messages ----

// Messages go out as whole lines, as the formatted log entries write them.
void LogMessage(const wchar_t* text) {
  wchar_t line[600];
  // The copy is bounded two characters short of the buffer, so a long message still has room for
  // its line end.
  CharCode_StrCopyS(kCharCodeUtf16Le, line, sizeof(line) - 2 * sizeof(wchar_t), text);
  CharCode_StrConcatS(kCharCodeUtf16Le, line, sizeof(line), L"\n");
  Log_AddUtf16(line);
}

long long AsAddress(const void* pointer) {
  return static_cast<long long>(reinterpret_cast<intptr_t>(pointer));
}
long long AsSize(uint64_t size) { return static_cast<long long>(size); }

void LogTagLine(MemTag* tag) {
  char line[512];
  const float sizeKb = static_cast<float>(tag->Size) / 1024.0f;
  const float userKb = static_cast<float>(tag->userSize) / 1024.0f;
  // The address is shown by its low 32 bits only. The text is built in code page 932 because it
  // goes out through Log_AddCp932.
  int length = CharCode_FormatN(
      kCharCodeShiftJis, 0, kCharCodeShiftJis, Base_GetWideCharCode(), line, sizeof(line),
      "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%08x",
      static_cast<int>(tag->Size), static_cast<double>(sizeKb), static_cast<int>(tag->userSize),
      static_cast<double>(userKb), static_cast<int>(tag->time), tag->name, TagLine(tag),
      static_cast<int>(TagId(tag)), static_cast<unsigned int>(Address(tag->UserAddress)));
  if (length < 0) length = 0;
  static const char kHex[] = "0123456789abcdef";
  const char* dataOpen = "  data:[";
  const size_t openLength = std::strlen(dataOpen);
  // At most the first 16 user bytes are shown.
  const uint32_t dataBytes = tag->userSize < 16 ? tag->userSize : 16;
  // Room for the opening, three characters a byte, the closing and the terminator.
  if (static_cast<size_t>(length) + openLength + dataBytes * 3 + 3 <= sizeof(line)) {
    std::memcpy(line + length, dataOpen, openLength);
    size_t at = static_cast<size_t>(length) + openLength;
    for (uint32_t i = 0; i < dataBytes; ++i) {
      // A free tag that was never handed out has no user address and a user size of 0, so it
      // prints empty brackets.
      const uint8_t value = tag->UserAddress != nullptr ? tag->UserAddress[i] : 0;
      line[at++] = kHex[value >> 4];
      line[at++] = kHex[value & 15];
      line[at++] = ' ';
    }
    // Drops the space after the last byte, so three bytes read "[01 02 03]".
    if (dataBytes > 0) --at;
    line[at++] = ']';
    line[at++] = '\n';
    line[at] = 0;
  }
  Log_AddCp932(line);
}

// ---- Taking and releasing tags ----

void TakeTag(Heap* heap, MemTag* tag, uint8_t* user, size_t roundedSize, size_t userSize, const char* file,
             int line) {
  // On entry the tag is free and still in its free list, and the user address has been chosen to
  // fit inside it.
  heap->UseTagNum += 1;
  tag->UseHeapMem->UseMemTagCount += 1;
  tag->userSize = static_cast<uint32_t>(userSize);
  tag->UserAddress = user;
  DistanceWord(user) = static_cast<uint32_t>(user - TagBytes(tag));

  // Has to come before InsertUsed, which reuses the link fields.
  RemoveFree(heap, tag);
  tag->flags |= kMemTagFlagInUse;
  tag->magic = kMagic;
  SetName(tag, file);
  SetLine(tag, line);
  StampId(heap, tag);
  InsertUsed(heap, tag);

  // Since address and rounded size are multiples of 16, the tag ends 16 bytes past the rounded
  // data. User data at 0x1040 with 48 bytes gives 0x108F, rounded down to 0x1080.
  uint8_t* usedEnd = reinterpret_cast<uint8_t*>(RoundDown(Address(user) + roundedSize + 31, 16));
  const uintptr_t remainder = Address(TagBytes(tag) + tag->Size) - Address(usedEnd);
  // A remainder below the split minimum stays in the used tag as slack, because it could not serve
  // as a tag of its own.
  if (remainder >= kHeapSplitMinimum) {
    MemTag* rest = reinterpret_cast<MemTag*>(usedEnd);
    std::memset(rest, 0, sizeof(MemTag));
    rest->magic = kMagic;
    std::memcpy(rest->name, "Free", 5);
    // The rest touches the used tag before it and takes over whatever followed the original tag.
    rest->flags = static_cast<uint8_t>(kMemTagFlagHasPrev | (tag->flags & kMemTagFlagHasNext));
    StampId(heap, rest);
    rest->Size = static_cast<uint32_t>(remainder);
    rest->heap = heap;
    rest->UseHeapMem = tag->UseHeapMem;
    LinkTagAfter(heap, tag, rest);
    InsertFree(heap, rest);
    tag->flags |= kMemTagFlagHasNext;
    // Size shrinks only after the remainder was computed from the old value.
    tag->Size = static_cast<uint32_t>(usedEnd - TagBytes(tag));
    WriteGuards(rest);
  } else {
    // With a split, one free tag is used up and another appears, so the count changes only when
    // nothing is split off.
    heap->FreeTagNum -= 1;
  }
  WriteGuards(tag);
  // Size is already the reduced one here. Cutting 160 bytes from a free tag of 4096 moves 160
  // between the totals and leaves 3936 counted as free.
  heap->TotalFreeSize -= tag->Size;
  heap->TotalUseSize += tag->Size;
}

// A free neighbour (already out of its free list) joins the tag before it.
void JoinFollowing(Heap* heap, MemTag* tag, MemTag* following) {
  // The larger Size moves the end guard to where the following tag already had its own, so the
  // merged tag has intact guards without writing them again.
  tag->Size += following->Size;
  UnlinkTag(heap, following);
  // Whether something follows is now decided by the tag that was absorbed.
  tag->flags =
      static_cast<uint8_t>((tag->flags & ~kMemTagFlagHasNext) | (following->flags & kMemTagFlagHasNext));
  heap->FreeTagNum -= 1;
}

// Makes a used tag free, merging it with free neighbours, and files it; returns the merged tag.
MemTag* ReleaseTag(Heap* heap, MemTag* tag, bool mergeBackward) {
  heap->UseTagNum -= 1;
  tag->UseHeapMem->UseMemTagCount -= 1;
  // Each join takes one off this count again. A tag released between two free ones turns three
  // tags into one: 5 free tags become 6, then 4.
  heap->FreeTagNum += 1;
  heap->TotalUseSize -= tag->Size;
  // Adds the released tag alone, as free neighbours are in the total already.
  heap->TotalFreeSize += tag->Size;
  // Cleared before merging, so the old header still reads as free while its memory is untouched;
  // that is how a second free of the same pointer is recognised.
  tag->flags &= static_cast<uint8_t>(~kMemTagFlagInUse);
  RemoveUsed(heap, tag);

  // The flag is tested before the link is followed, since Prev may be a tag of another system
  // block.
  if (mergeBackward && HasPrev(tag) && !InUse(tag->Prev)) {
    MemTag* before = tag->Prev;
    RemoveFree(heap, before);
    JoinFollowing(heap, before, tag);
    tag = before;
  }
  if (HasNext(tag) && !InUse(tag->Next)) {
    // The neighbour leaves its free list first, because its header becomes plain free space inside
    // the merged tag.
    MemTag* after = tag->Next;
    RemoveFree(heap, after);
    JoinFollowing(heap, tag, after);
  }
  InsertFree(heap, tag);
  return tag;
}

// Matches the address exactly as it was supplied, not the rounded-up start.
HeapMemInfo* FindInfo(Heap* heap, const void* systemAddress) {
  for (HeapMemInfo* info = heap->systemBlocks; info != nullptr; info = info->next) {
    if (info->systemAddress == systemAddress) return info;
  }
  return nullptr;
}

int SubHeapInfo(Heap* heap, HeapMemInfo* info) {
  // Merging leaves an unused system block with one free tag that covers its whole tag area. The
  // tests below demand exactly that state and leave the heap unchanged when it is not met.
  MemTag* tag = info->firstTag;
  const wchar_t* failure = nullptr;
  wchar_t message[256];
  if (info->UseMemTagCount != 0) {
    CharCode_FormatN(
        kCharCodeUtf16Le, 1, Base_GetNarrowCharCode(), kCharCodeUtf16Le, message, 256,
        L"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
        L"HeapMemInfo->UseMemTagCount:%d",
        info->UseMemTagCount);
    failure = message;
  } else if (InUse(tag)) {
    failure = L"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした";
  } else if (tag->UseHeapMem != info) {
    CharCode_FormatN(kCharCodeUtf16Le, 1, Base_GetNarrowCharCode(), kCharCodeUtf16Le, message, 256,
                     L"SubHeapMemory Error : "
                     L"ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
                     L"MemTag->UseHeapMem:0x%ll016x  HeapMemInfo:0x%ll016x",
                     AsAddress(tag->UseHeapMem), AsAddress(info));
    failure = message;
  } else if (HasNext(tag)) {
    failure = L"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります";
  }
  if (failure != nullptr) {
    LogMessage(failure);
    LogTagLine(tag);
    return -1;
  }
  // The tag lies inside the block being removed, so it is taken out of the counters and both lists
  // before the memory goes away.
  heap->TotalFreeSize -= tag->Size;
  heap->FreeTagNum -= 1;
  UnlinkTag(heap, tag);
  RemoveFree(heap, tag);
  if (info->prev != nullptr) {
    info->prev->next = info->next;
  } else {
    heap->systemBlocks = info->next;
  }
  if (info->next != nullptr) info->next->prev = info->prev;
  if (info->flags & kInfoFromProvider) {
    // The descriptor is copied out because its record is stored in the very memory that
    // releaseBlock gives back.
    HeapSystemBlock descriptor = info->descriptor;
    heap->releaseBlock(heap->userData, &descriptor);
  }
  return 0;
}

// Frees a used tag under the heap lock: guards and state are checked first.
int FreeTagLocked(Heap* heap, MemTag* tag, const wchar_t* guardMessage, const wchar_t* freedMessage,
                  size_t* freedUserSize) {
  // Checked before the state, so a block with damaged guards stays allocated and its memory is not
  // passed on to another request.
  if (!GuardsIntact(tag)) {
    LogMessage(guardMessage);
    LogTagLine(tag);
    return -1;
  }
  if (!InUse(tag)) {
    LogMessage(freedMessage);
    LogTagLine(tag);
    return -1;
  }
  // Read before the release, which may hand the memory holding the tag back to the provider.
  if (freedUserSize != nullptr) *freedUserSize = tag->userSize;
  MemTag* merged = ReleaseTag(heap, tag, true);
  HeapMemInfo* info = merged->UseHeapMem;
  // An empty provider block is returned at once; memory supplied by the caller stays in the heap
  // until SubHeapMemory or Heap_Destroy.
  if (info->UseMemTagCount == 0 && (info->flags & kInfoFromProvider)) SubHeapInfo(heap, info);
  return 0;
}

const wchar_t kFreeBadMagic[] =
    L"FreeMemory Error : メモリタグの MagicID "
    L"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";
const wchar_t kFreeBadGuard[] =
    L"FreeMemory Error : "
    L"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます";
const wchar_t kFreeTwice[] = L"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました";

}  // namespace

int Heap_Create(Heap* heap, uint32_t alignment, int autoAlloc, uint32_t growthSize, void* userData,
                HeapAllocateCallback allocateBlock, HeapAddressCallback blockAddress,
                HeapSizeCallback blockSize, HeapReleaseCallback releaseBlock, void* initialMemory,
                size_t initialSize) {
  std::memset(static_cast<void*>(heap), 0, sizeof(Heap));
  Lock_Init(&heap->lock);
  // 0 becomes 16 and other values go up to a multiple of 16, so 24 becomes 32.
  heap->Aligned = alignment == 0 ? 16 : static_cast<uint32_t>(RoundUp(alignment, 16));
  heap->autoAlloc = autoAlloc;
  heap->growthSize = growthSize;
  heap->userData = userData;
  heap->allocateBlock = allocateBlock;
  heap->blockAddress = blockAddress;
  heap->blockSize = blockSize;
  heap->releaseBlock = releaseBlock;
  // Without initial memory the heap starts empty, and its first allocation fetches a system block.
  if (initialMemory != nullptr && Heap_AddSystemBlock(heap, initialMemory, initialSize) < 0) return -1;
  return 0;
}

int Heap_AddSystemBlock(Heap* heap, void* address, size_t size) {
  DV_LOCK(&heap->lock);
  HeapSystemBlock descriptor;
  std::memset(&descriptor, 0, sizeof(descriptor));
  bool fromProvider = false;
  // A given address is used as it is and needs a size. A null address asks the provider, which
  // requires autoAlloc.
  if (address != nullptr) {
    if (size == 0) {
      DV_UNLOCK(&heap->lock);
      return -1;
    }
  } else {
    if (!heap->autoAlloc) {
      DV_UNLOCK(&heap->lock);
      return -1;
    }
    // Asks for at least 1 MB plus up to 31 bytes, rounded to 16: 0x100000 becomes 0x100010. The
    // extra covers what rounding the start up and the end down can take away.
    const size_t request = RoundDown((size > kMinimumGrowth ? size : kMinimumGrowth) + 31, 16);
    if (heap->allocateBlock(heap->userData, &descriptor, request) < 0) {
      LogMessage(L"ヒープ用メモリの確保に失敗しました");
      DV_UNLOCK(&heap->lock);
      return -1;
    }
    address = heap->blockAddress(heap->userData, &descriptor);
    // The provider may hand out more than was asked for, and its real size is used.
    size = heap->blockSize(heap->userData, &descriptor);
    fromProvider = true;
  }

  const uintptr_t start = Address(address);
  const uintptr_t alignedStart = RoundUp(start, 16);
  uintptr_t end = RoundDown(start + size, 16);
  // A tag's size field is 32 bits wide; memory beyond that stays unused.
  if (end > alignedStart && end - alignedStart > kLargestTagSize) end = alignedStart + kLargestTagSize;
  const uintptr_t usable = end > alignedStart ? end - alignedStart : 0;
  if (usable < kHeapMinimumBlock) {
    wchar_t message[256];
    CharCode_FormatN(kCharCodeUtf16Le, 1, Base_GetNarrowCharCode(), kCharCodeUtf16Le, message, 256,
                     L"ヒープのサイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です",
                     static_cast<int>(usable), static_cast<int>(kHeapMinimumBlock));
    LogMessage(message);
    // Nothing has been linked yet, so giving the memory back is the whole cleanup.
    if (fromProvider) heap->releaseBlock(heap->userData, &descriptor);
    DV_UNLOCK(&heap->lock);
    return -1;
  }

  // The record of the system block sits at its own start, and the tag area begins kHeapInfoBytes
  // behind it.
  HeapMemInfo* info = reinterpret_cast<HeapMemInfo*>(alignedStart);
  std::memset(static_cast<void*>(info), 0, sizeof(HeapMemInfo));
  // Keeps the address before rounding, because SubHeapMemory finds the block by it.
  info->systemAddress = static_cast<uint8_t*>(address);
  info->systemSize = size;
  info->alignedStart = reinterpret_cast<uint8_t*>(alignedStart);
  info->alignedSize = end - alignedStart;
  info->tagAreaStart = reinterpret_cast<uint8_t*>(alignedStart + kHeapInfoBytes);
  info->tagAreaSize = end - (alignedStart + kHeapInfoBytes);
  info->flags = fromProvider ? kInfoFromProvider : 0;
  info->descriptor = descriptor;
  info->next = heap->systemBlocks;
  if (info->next != nullptr) info->next->prev = info;
  heap->systemBlocks = info;

  MemTag* tag = reinterpret_cast<MemTag*>(info->tagAreaStart);
  info->firstTag = tag;
  // Zeroed flags mark the tag as free with no neighbour on either side, which keeps merges inside
  // this system block.
  std::memset(tag, 0, sizeof(MemTag));
  tag->magic = kMagic;
  std::memcpy(tag->name, "Free", 5);
  StampId(heap, tag);
  tag->Size = static_cast<uint32_t>(info->tagAreaSize);
  tag->heap = heap;
  tag->UseHeapMem = info;
  WriteGuards(tag);
  LinkTagFront(heap, tag);
  heap->FreeTagNum += 1;
  heap->TotalFreeSize += tag->Size;
  InsertFree(heap, tag);
  DV_UNLOCK(&heap->lock);
  return 0;
}

namespace {

// Finds a free tag of class (fl, sl) or above; null when there is none.
MemTag* FindFree(Heap* heap, int fl, int sl) {
  // Tries the exact list, then the larger lists of the same level, then the smallest list of a
  // higher level. The first tag found is taken without comparing sizes, since callers pass a class
  // whose smallest member already suffices.
  if (heap->freeHeads[fl][sl] != nullptr) return heap->freeHeads[fl][sl];
  const uint32_t sameLevel = heap->secondLevelBitmaps[fl] & (~0u << sl);
  if (sameLevel != 0) return heap->freeHeads[fl][LowestBit(sameLevel)];
  if (fl + 1 >= kHeapFirstLevels) return nullptr;
  // Shifting by fl + 1 masks out the level just searched.
  const uint32_t higher = heap->firstLevelBitmap & (~0u << (fl + 1));
  if (higher == 0) return nullptr;
  const int level = LowestBit(higher);
  return heap->freeHeads[level][LowestBit(heap->secondLevelBitmaps[level])];
}

// Grows the heap so that a free tag of class (fl, sl) exists; the block is sized from the
// search class, so the tag it brings is always found by the next search.
bool Grow(Heap* heap, size_t roundedSize, int fl, int sl) {
  if (!heap->autoAlloc) return false;
  // Raises the size until its class reaches the searched one, by 1 MB or one percent, whichever is
  // larger. A request of 112 bytes goes to 1048688 in a single step.
  uint64_t extent = roundedSize;
  for (;;) {
    int extentFl, extentSl;
    SizeClass(extent, &extentFl, &extentSl);
    if (!ClassBelow(extentFl, extentSl, fl, sl)) break;
    const uint64_t step = extent / 100;
    extent += step > kMinimumGrowth ? step : kMinimumGrowth;
  }
  // Asks for generous extra room first and halves it on failure: 4 MB, 2 MB, then 1 MB. The growth
  // size must be at least 1 MB, or no attempt is made. The extra also pays for the block record.
  for (uint64_t growth = heap->growthSize; growth >= kMinimumGrowth; growth /= 2) {
    // Too large for a tag's size field; a smaller extra may still fit.
    if (extent + growth + kHeapInfoBytes + 64 > kLargestTagSize) continue;
    if (Heap_AddSystemBlock(heap, nullptr, static_cast<size_t>(extent + growth)) == 0) return true;
  }
  return false;
}

}  // namespace

void* Heap_AllocBlock(Heap* heap, size_t size, size_t alignment, const char* file, int line) {
  if (size == 0) return nullptr;
  // An explicit alignment is raised to a multiple of 16, so 20 becomes 32.
  size_t align = alignment == 0 ? heap->Aligned : RoundUp(alignment < 16 ? 16 : alignment, 16);
  if (align > kLargestAlignment || size > kLargestTagSize) return nullptr;
  const uint64_t rounded = RoundUp(size, align);
  // Beyond the data itself the search size allows for the split minimum and for moving the start
  // up to the alignment.
  const uint64_t search = RoundDown(rounded + kHeapSplitMinimum + 2 * align - 1, align);
  int fl, sl;
  SizeClass(search, &fl, &sl);
  // The class of the search size can hold slightly smaller tags: for 1000 it starts at 992. Moving
  // to the next class, here 1008 and up, makes every member large enough. Past the last second
  // level the step carries into the next first level.
  if (++sl == kHeapSecondLevels) {
    sl = 0;
    ++fl;
  }
  if (fl >= kHeapFirstLevels || search > kLargestTagSize) return nullptr;

  DV_LOCK(&heap->lock);
  MemTag* tag = FindFree(heap, fl, sl);
  // One growth always brings a tag of the search class; a second try only guards against a
  // provider that hands out less than it was asked for.
  for (int growths = 0; tag == nullptr && growths < 2; ++growths) {
    if (!Grow(heap, static_cast<size_t>(rounded), fl, sl)) break;
    tag = FindFree(heap, fl, sl);
  }
  if (tag == nullptr) {
    DV_UNLOCK(&heap->lock);
    return nullptr;
  }
  // The minimum offset leaves room for what precedes the data; rounding then aligns the data, not
  // the tag.
  uint8_t* user = reinterpret_cast<uint8_t*>(RoundUp(Address(tag) + kHeapUserOffsetMin, align));
  // A last test before anything is written: data and end guard must lie inside the tag, or the
  // request fails with the lists unchanged.
  if (Address(user) + rounded + kHeapGuardBytes > Address(tag) + tag->Size) {
    wchar_t message[128];
    CharCode_FormatN(kCharCodeUtf16Le, 1, Base_GetNarrowCharCode(), kCharCodeUtf16Le, message, 128,
                     L"TLSF カテゴリ構造エラー 2  MemTag->Size %d", static_cast<int>(tag->Size));
    LogMessage(message);
    DV_UNLOCK(&heap->lock);
    return nullptr;
  }
  TakeTag(heap, tag, user, static_cast<size_t>(rounded), size, file, line);
  DV_UNLOCK(&heap->lock);
  return user;
}

int FreeMemory(void* userAddress) { return Heap_FreeBlock(userAddress, nullptr); }

int Heap_FreeBlock(void* userAddress, size_t* freedUserSize) {
  // Freeing null does nothing and counts as success.
  if (userAddress == nullptr) return 0;
  MemTag* tag = TagOf(userAddress);
  if (!MagicOk(tag)) {
    LogMessage(kFreeBadMagic);
    return -1;
  }
  // The tag names its heap, so the caller need not. The magic test must come first, as the lock is
  // reached through that pointer.
  Heap* heap = tag->heap;
  DV_LOCK(&heap->lock);
  const int result = FreeTagLocked(heap, tag, kFreeBadGuard, kFreeTwice, freedUserSize);
  DV_UNLOCK(&heap->lock);
  return result;
}

int64_t GetAllocSize(void* userAddress) {
  MemTag* tag = userAddress != nullptr ? TagOf(userAddress) : nullptr;
  if (!MagicOk(tag)) {
    LogMessage(
        L"GetAllocSize Error : メモリタグの MagicID "
        L"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    return -1;
  }
  if (!InUse(tag)) {
    LogMessage(L"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
    LogTagLine(tag);
    return -1;
  }
  // The size that was asked for, without rounding or slack.
  return tag->userSize;
}

void* ReallocMemory(void* userAddress, size_t size, size_t alignment, const char* file, int line) {
  return Heap_ReallocBlock(userAddress, size, alignment, file, line, nullptr);
}

void* Heap_ReallocBlock(void* userAddress, size_t size, size_t alignment, const char* file, int line,
                        size_t* oldUserSize) {
  if (userAddress == nullptr) return nullptr;
  MemTag* tag = TagOf(userAddress);
  if (!MagicOk(tag)) {
    LogMessage(
        L"ReallocMemory Error : メモリタグの MagicID "
        L"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    return nullptr;
  }
  Heap* heap = tag->heap;
  DV_LOCK(&heap->lock);
  uint8_t* user = static_cast<uint8_t*>(userAddress);
  // A size of 0 is refused and the block stays allocated; it does not act as a free.
  if (size == 0) {
    DV_UNLOCK(&heap->lock);
    return nullptr;
  }
  // Written before the remaining tests, so the value means something only when the call returns a
  // block.
  if (oldUserSize != nullptr) *oldUserSize = tag->userSize;
  // An unchanged size only renews file, line, id and time.
  if (InUse(tag) && tag->userSize == size) {
    SetName(tag, file);
    SetLine(tag, line);
    StampId(heap, tag);
    DV_UNLOCK(&heap->lock);
    return user;
  }
  const wchar_t* failure = nullptr;
  if (!GuardsIntact(tag)) {
    failure =
        L"ReallocMemory Error : "
        L"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます";
  } else if (!InUse(tag)) {
    failure = L"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました";
  }
  if (failure != nullptr) {
    LogMessage(failure);
    LogTagLine(tag);
    DV_UNLOCK(&heap->lock);
    return nullptr;
  }

  const size_t align = alignment == 0 ? heap->Aligned : RoundUp(alignment < 16 ? 16 : alignment, 16);
  if (align > kLargestAlignment || size > kLargestTagSize) {
    DV_UNLOCK(&heap->lock);
    return nullptr;
  }
  // Counts from the user data to the end guard, slack from earlier rounding included.
  const uintptr_t roomBytes = Address(TagBytes(tag) + tag->Size - kHeapGuardBytes) - Address(user);
  const uintptr_t room = RoundDown(roomBytes, align);
  const uintptr_t needed = RoundUp(size, align);
  MemTag* following = HasNext(tag) ? tag->Next : nullptr;
  // In place only when the block's address also suits the requested alignment.
  const bool fits =
      Address(user) % align == 0 && (room >= needed || (following != nullptr && !InUse(following) &&
                                                        room + RoundDown(following->Size, align) >= needed));
  // With 112 bytes of room at alignment 16, growing to 200 needs 208. A free following tag of 160
  // bytes brings the room to 272, so the data can stay where it is.
  if (fits) {
    // No backward merge, so the tag keeps its place in front of the data. ReleaseTag is called
    // directly because FreeTagLocked would give the system block back if this were its last used
    // tag.
    MemTag* released = ReleaseTag(heap, tag, false);
    TakeTag(heap, released, user, needed, size, file, line);
    DV_UNLOCK(&heap->lock);
    return user;
  }
  // The old block stays live until the new one exists, so a failed move leaves the caller's data
  // as it was.
  uint8_t* moved = static_cast<uint8_t*>(Heap_AllocBlock(heap, size, align, file, line));
  if (moved == nullptr) {
    DV_UNLOCK(&heap->lock);
    return nullptr;
  }
  MemTag* movedTag = TagOf(moved);
  const uintptr_t movedRoom = Address(TagBytes(movedTag) + movedTag->Size - kHeapGuardBytes) - Address(moved);
  // Copies the smaller of the two rooms, which covers all user data when growing and stops before
  // the new end guard when shrinking.
  std::memcpy(moved, user, roomBytes < movedRoom ? roomBytes : movedRoom);
  FreeTagLocked(heap, tag, kFreeBadGuard, kFreeTwice, nullptr);
  DV_UNLOCK(&heap->lock);
  return moved;
}

int SubHeapMemory(Heap* heap, void* systemAddress) {
  // Detaches one system block by its address. It gives -1 when the address is unknown or the block
  // is still in use.
  DV_LOCK(&heap->lock);
  HeapMemInfo* info = FindInfo(heap, systemAddress);
  const int result = info != nullptr ? SubHeapInfo(heap, info) : -1;
  DV_UNLOCK(&heap->lock);
  return result;
}

namespace {

struct CheckState {
  // Carries the verdict through all the checks: one failure sets -1 for good, but checking goes on
  // so that the log shows further damage too.
  Heap* heap;
  int result = 0;
  void Fail(const wchar_t* message, MemTag* tag = nullptr) {
    LogMessage(message);
    if (tag != nullptr) LogTagLine(tag);
    result = -1;
  }
  template <typename... Args>
  void FailFormat(MemTag* tag, const wchar_t* format, Args... args) {
    wchar_t message[512];
    CharCode_FormatN(kCharCodeUtf16Le, 1, Base_GetNarrowCharCode(), kCharCodeUtf16Le, message, 512, format,
                     args...);
    Fail(message, tag);
  }
  // The number and size sum of the tags a walk met against the heap's own.
  void CompareTotals(int count, int heapCount, const wchar_t* countFormat, uint64_t size, uint64_t heapSize,
                     const wchar_t* sizeFormat) {
    if (count != heapCount) FailFormat(nullptr, countFormat, count, heapCount);
    if (size != heapSize) FailFormat(nullptr, sizeFormat, AsSize(size), AsSize(heapSize));
  }
};

bool InsideTagArea(MemTag* tag) {
  HeapMemInfo* info = tag->UseHeapMem;
  if (info == nullptr) return false;
  // The whole tag has to lie in the tag area of the system block it names, with a size that at
  // least covers its own header part.
  const uintptr_t areaStart = Address(info->tagAreaStart);
  const uintptr_t areaEnd = areaStart + info->tagAreaSize;
  return Address(tag) >= areaStart && tag->Size >= kHeapUserOffsetMin && Address(tag) + tag->Size <= areaEnd;
}

const wchar_t kCheckBadMagic[] =
    L"HeapErrorCheck Error : メモリタグの MagicID "
    L"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";

// The tags in list order: header, place, guards and alignment of each, then the sizes against
// the heap's totals, then the links and free neighbours of each. The walks stop at a tag whose
// header cannot be trusted, links included.
void CheckTagList(CheckState& check) {
  Heap* heap = check.heap;
  uint64_t totalSize = 0;
  MemTag* damaged = nullptr;
  for (MemTag* tag = heap->tagFirst; tag != nullptr; tag = tag->Next) {
    if (tag->magic != kMagic) {
      check.Fail(kCheckBadMagic);
      // Remembered so that the second walk stops before it. The size sum is then partial, and
      // mismatch messages can follow from this one fault.
      damaged = tag;
      break;
    }
    if (!InsideTagArea(tag)) {
      check.Fail(
          L"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo "
          L"= FALSE",
          tag);
      damaged = tag;
      break;
    }
    if (!GuardsIntact(tag)) {
      check.Fail(
          L"HeapErrorCheck Error : "
          L"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます",
          tag);
    }
    if (Address(tag) % 16 != 0) {
      check.Fail(L"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE",
                 tag);
    }
    totalSize += tag->Size;
  }
  const uint64_t accounted = static_cast<uint64_t>(heap->TotalUseSize) + heap->TotalFreeSize;
  if (totalSize != accounted) {
    check.FailFormat(
        nullptr,
        L"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + "
        L"Heap->TotalFreeSize ):%lld",
        AsSize(totalSize), AsSize(accounted));
  }
  // Tags fill their areas without gaps, so their sizes must also add up to the areas of all system
  // blocks.
  uint64_t areaSize = 0;
  for (HeapMemInfo* info = heap->systemBlocks; info != nullptr; info = info->next)
    areaSize += info->tagAreaSize;
  if (totalSize != areaSize) {
    check.FailFormat(nullptr,
                     L"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                     AsSize(totalSize), AsSize(areaSize));
  }
  for (MemTag* tag = heap->tagFirst; tag != nullptr && tag != damaged; tag = tag->Next) {
    // Touching tags must meet exactly: the address of one plus its Size is the address of the
    // next.
    if (HasPrev(tag) && (tag->Prev == nullptr || TagBytes(tag->Prev) + tag->Prev->Size != TagBytes(tag))) {
      check.FailFormat(
          tag,
          L"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size "
          L"):0x%ll016x  MemTag:0x%ll016x",
          tag->Prev != nullptr ? AsAddress(TagBytes(tag->Prev) + tag->Prev->Size) : 0LL, AsAddress(tag));
    }
    if (HasNext(tag) && TagBytes(tag) + tag->Size != TagBytes(tag->Next)) {
      check.FailFormat(
          tag,
          L"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%ll016x  ( MemTag + "
          L"MemTag->Size ):0x%ll016x",
          AsAddress(tag->Next), AsAddress(TagBytes(tag) + tag->Size));
    }
    // Freeing merges neighbours, so two adjacent free tags mean a merge was missed. Such a pair is
    // logged from both sides.
    if (!InUse(tag) && HasPrev(tag) && tag->Prev != nullptr && !InUse(tag->Prev)) {
      check.Fail(L"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています", tag);
    }
    if (!InUse(tag) && HasNext(tag) && tag->Next != nullptr && !InUse(tag->Next)) {
      check.Fail(L"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています", tag);
    }
  }
}

// The use list against the heap's count and size of used tags.
void CheckUseList(CheckState& check) {
  Heap* heap = check.heap;
  int count = 0;
  uint64_t size = 0;
  for (MemTag* tag = heap->useFirst; tag != nullptr; tag = tag->listNext) {
    if (tag->magic != kMagic) {
      check.Fail(kCheckBadMagic);
      break;
    }
    if (!InUse(tag))
      check.Fail(L"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました", tag);
    // A free tag found here is still counted, so the totals compare the list as it really is.
    ++count;
    size += tag->Size;
  }
  check.CompareTotals(
      count, heap->UseTagNum,
      L"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", size,
      heap->TotalUseSize,
      L"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  "
      L"Heap->TotalUseSize:%lld");
}

// Each used tag's user address: its alignment and the distance word that leads back to the tag.
void CheckUserAddresses(CheckState& check) {
  Heap* heap = check.heap;
  for (MemTag* tag = heap->useFirst; tag != nullptr; tag = tag->listNext) {
    if (tag->magic != kMagic) break;  // reported with the use list
    if (Address(tag->UserAddress) % heap->Aligned != 0) {
      check.FailFormat(tag,
                       L"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
                       L"MemTag->UserAddress:0x%ll016x  Heap->Aligned:0x%08x",
                       // "%ll016x" ends at its digits and takes no value, so the first value
                       // passed is the one the alignment shows.
                       heap->Aligned);
    }
    // The distance word lies directly before the data, so a write just in front of the block
    // changes it and the way back no longer ends at this tag.
    if (TagOf(tag->UserAddress) != tag) {
      check.Fail(
          L"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
          L"Heap->UseSeparateInfo = FALSE",
          tag);
    }
  }
}

void CheckFreeLists(CheckState& check) {
  Heap* heap = check.heap;
  int count = 0;
  uint64_t size = 0;
  // Only the lists the bitmaps show are walked: a free tag they hide from the search is missing
  // from the counts below.
  for (int i = 0; i < kHeapFirstLevels; ++i) {
    if (((heap->firstLevelBitmap >> i) & 1) == 0) continue;
    bool levelHasList = false;
    for (int j = 0; j < kHeapSecondLevels; ++j) {
      if (((heap->secondLevelBitmaps[i] >> j) & 1) == 0) continue;
      // A set bit over an empty list would make FindFree return null although larger lists may
      // hold tags.
      if (heap->freeHeads[i][j] == nullptr) {
        check.Fail(L"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー");
      }
      for (MemTag* tag = heap->freeHeads[i][j]; tag != nullptr; tag = tag->listNext) {
        if (tag->magic != kMagic) {
          check.Fail(kCheckBadMagic);
          // Leaves this list only; the remaining lists are still walked.
          break;
        }
        levelHasList = true;
        ++count;
        size += tag->Size;
        int fl, sl;
        // The class is worked out afresh and compared with the list the tag hangs in, then with
        // the class stored in the tag, which RemoveFree depends on.
        SizeClass(tag->Size, &fl, &sl);
        if (fl != i || sl != j) {
          check.FailFormat(
              tag,
              L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d",
              fl, i, sl, j);
        }
        if (tag->FLI != fl || tag->SLI != sl) {
          check.FailFormat(
              tag,
              L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  "
              L"MSB:%d  MemTag->SLI:%d  SLI:%d",
              static_cast<int>(tag->FLI), fl, static_cast<int>(tag->SLI), sl);
        }
        if (InUse(tag)) {
          check.Fail(
              L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました",
              tag);
        }
      }
    }
    // The first-level bit was set, but no list under it held a usable tag.
    if (!levelHasList) check.Fail(L"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー");
  }
  check.CompareTotals(
      count, heap->FreeTagNum,
      L"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", size,
      heap->TotalFreeSize,
      L"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  "
      L"Heap->TotalFreeSize:%lld");
}

}  // namespace

int HeapErrorCheck(Heap* heap) {
  DV_LOCK(&heap->lock);
  // The four checks run under one hold of the lock, so they all see the same state of the heap.
  CheckState check{heap};
  CheckTagList(check);
  CheckUseList(check);
  CheckFreeLists(check);
  CheckUserAddresses(check);
  DV_UNLOCK(&heap->lock);
  return check.result;
}

int Heap_DumpBlocks(Heap* heap) {
  DV_LOCK(&heap->lock);
  // Walks the use list, so the blocks still allocated are logged, except those marked with the
  // no-dump flag.
  for (MemTag* tag = heap->useFirst; tag != nullptr; tag = tag->listNext) {
    if ((tag->flags & kMemTagFlagNoDump) == 0) LogTagLine(tag);
  }
  DV_UNLOCK(&heap->lock);
  return 0;
}

int Heap_LogBlockInfo(void* userAddress) {
  MemTag* tag = userAddress != nullptr ? TagOf(userAddress) : nullptr;
  // An unknown pointer gives -1 without a log entry, unlike the freeing calls.
  if (!MagicOk(tag)) return -1;
  if ((tag->flags & kMemTagFlagNoDump) == 0) LogTagLine(tag);
  return 0;
}

// The heap does not read the time itself. This value is copied into each tag that is stamped until
// the next call changes it.
void Heap_SetClock(Heap* heap, uint16_t seconds) { heap->clock = seconds; }

// Releases whole system blocks without freeing their tags one by one, so every pointer into them
// becomes invalid. Memory supplied by the caller is left to the caller. No other thread may still
// use the heap, as its lock is deleted as well.
void Heap_Destroy(Heap* heap) {
  DV_LOCK(&heap->lock);
  HeapMemInfo* info = heap->systemBlocks;
  while (info != nullptr) {
    // Read before the release, since the record lies in the memory being given back.
    HeapMemInfo* next = info->next;
    if (info->flags & kInfoFromProvider) {
      HeapSystemBlock descriptor = info->descriptor;
      heap->releaseBlock(heap->userData, &descriptor);
    }
    info = next;
  }
  DV_UNLOCK(&heap->lock);
  Lock_Delete(&heap->lock);
  std::memset(static_cast<void*>(heap), 0, sizeof(Heap));
}

int Heap_Contains(Heap* heap, const void* address) {
  DV_LOCK(&heap->lock);
  int found = 0;
  for (HeapMemInfo* info = heap->systemBlocks; info != nullptr; info = info->next) {
    const uintptr_t areaStart = Address(info->tagAreaStart);
    // Starting one header past the area's start keeps the read of the four bytes before the
    // address inside the area.
    if (Address(address) < areaStart + sizeof(MemTag) || Address(address) >= areaStart + info->tagAreaSize)
      continue;
    // The tag that the distance word names must lie in the same block, before the address.
    uint32_t distance;
    std::memcpy(&distance, static_cast<const uint8_t*>(address) - sizeof(uint32_t), sizeof(distance));
    const uintptr_t tag = Address(address) - distance;
    // The upper bound rejects a distance so large that the subtraction wrapped. The magic value is
    // not tested here.
    found = distance >= kHeapUserOffsetMin && tag >= areaStart && tag <= Address(address) ? 1 : 0;
    // System blocks do not overlap, so no other one needs to be tried.
    break;
  }
  DV_UNLOCK(&heap->lock);
  return found;
}

int Heap_GetSystemBlockCount(Heap* heap) {
  DV_LOCK(&heap->lock);
  int count = 0;
  for (HeapMemInfo* info = heap->systemBlocks; info != nullptr; info = info->next) ++count;
  DV_UNLOCK(&heap->lock);
  return count;
}

}  // namespace DiVod
