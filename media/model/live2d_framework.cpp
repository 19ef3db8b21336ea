/*
 * Gives the model framework its memory, its UTF-8 strings, the default behaviour of JSON values
 * and the shared objects those return. Allocation goes through Live2D_FrameworkAlloc, which a hook
 * can replace, while blocks are released with Mem_Free. A string keeps its text inline or in a
 * heap block and converts it to narrow or wide text on demand, caching the result until the text
 * changes. JSON values answer with defaults or the shared error value for what their type cannot
 * supply, so Live2D_CreateJsonSingletons has to run before lookups and
 * Live2D_ReleaseJsonSingletons after the last one.
 */
#include "media/model/live2d_framework.h"

#include <cstring>
#include <new>

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"

namespace DiVod {

namespace {

Live2DAllocFunction frameworkAlloc = nullptr;

// Copies of a cached conversion, fresh blocks for the ones that live on the heap.
template <typename Unit>
Unit* CopyBlock(const Unit* source, int bytes, int line) {
  // Null means the conversion sits in the inline buffer or was never made. The size is in bytes
  // for wide text too.
  if (source == nullptr) return nullptr;
  Unit* block = static_cast<Unit*>(Live2D_FrameworkAlloc(bytes, line));
  if (block != nullptr) std::memcpy(block, source, bytes);
  return block;
}

template <typename Object, typename... Args>
Object* NewObject(Args... args) {
  // Raw storage with the object constructed in place, so release takes an explicit destructor call
  // and Mem_Free, not delete.
  void* block = Live2D_FrameworkAlloc(sizeof(Object), kLive2DObjectLine);
  return block == nullptr ? nullptr : new (block) Object(args...);
}

template <typename Object>
void ReleaseShared(Object*& object) {
  if (object == nullptr) return;
  object->~Object();
  Mem_Free(object);
  // Clearing the caller's pointer makes a second release do nothing.
  object = nullptr;
}

}  // namespace

Live2DJsonShared g_Live2DJsonShared = {};
// Owned here: Live2D_ReleaseRenderer destroys both the store and the renderer object and sets the
// pointers back to null.
D_CubismRenderState_DiVod* g_Live2DRenderStateStore = nullptr;
D_FrameworkObject* g_Live2DRendererObject = nullptr;

// Null restores the default allocator. The previous hook is returned so that a caller can put it
// back.
Live2DAllocFunction Live2D_SetFrameworkAllocator(Live2DAllocFunction allocate) {
  const Live2DAllocFunction previous = frameworkAlloc;
  frameworkAlloc = allocate;
  return previous;
}

// Blocks from either source end in Mem_Free, so a hook must return memory that Mem_Free can
// release.
void* Live2D_FrameworkAlloc(size_t size, int line) {
  if (frameworkAlloc != nullptr) return frameworkAlloc(size, kLive2DFrameworkSource, line);
  return Mem_AllocTagged(size, kLive2DFrameworkSource, line);
}

// ---------------------------------------------------------------------------------------------
// D_csmString

D_csmString::D_csmString() { MakeEmpty(); }

D_csmString::D_csmString(const char* utf8) {
  MakeEmpty();
  const int count = CharCode_StrLength(kCharCodeUtf8, utf8);
  if (count == 0) return;
  // StoreText leaves the hash alone, so whoever stores text computes it; after a failed store it
  // stays 0, the hash of an empty string.
  if (StoreText(utf8, count) == 0) hash = Hash(Text(), length);
}

D_csmString::~D_csmString() {
  if (length == 0 && textBlock == nullptr && narrowBlock == nullptr && wideBlock == nullptr) return;
  if (textBlock != nullptr) Mem_Free(textBlock);
  if (narrowBlock != nullptr) Mem_Free(narrowBlock);
  if (wideBlock != nullptr) Mem_Free(wideBlock);
}

D_csmString& D_csmString::operator=(const char* utf8) {
  // Clearing comes before the read, so utf8 must not point into this string's own text.
  ClearAll();
  if (StoreText(utf8, CharCode_StrLength(kCharCodeUtf8, utf8)) == 0) hash = Hash(Text(), length);
  return *this;
}

D_csmString& D_csmString::operator=(const D_csmString& other) {
  if (this == &other) return *this;
  ClearAll();
  std::memcpy(inlineText, other.inlineText, sizeof inlineText);
  std::memcpy(inlineNarrow, other.inlineNarrow, sizeof inlineNarrow);
  std::memcpy(inlineWide, other.inlineWide, sizeof inlineWide);
  if (other.textBlock != nullptr) {
    textBlock = CopyBlock(other.textBlock, other.length + 1, kLive2DTextLine);
    if (textBlock == nullptr) {
      // Undoes the inline buffers copied above; no block is held at this point, so nothing leaks.
      MakeEmpty();
      return *this;
    }
  }
  length = other.length;
  hash = other.hash;
  // A conversion whose copy cannot be allocated keeps its ready flag and its length of 64 or more
  // bytes, so NarrowText answers null and not the unused inline buffer. Wide text works the same
  // way from 128 bytes.
  narrowBlock = CopyBlock(other.narrowBlock, other.narrowLength, kLive2DNarrowCopyLine);
  narrowReady = other.narrowReady;
  narrowLength = other.narrowLength;
  wideBlock = CopyBlock(other.wideBlock, other.wideLength, kLive2DWideCopyLine);
  wideReady = other.wideReady;
  wideLength = other.wideLength;
  return *this;
}

int D_csmString::Hash(const char* text, int count) {
  if (count <= 0) return 0;
  uint32_t h = 0;
  // Runs from the terminator back to the first byte, so text[count] must be readable; being 0, it
  // adds nothing. For "ab": 98, then 98 * 31 + 97 = 3135. Bytes from 0x80 up count as negative.
  for (int i = count; i >= 0; --i) h = h * 31u + static_cast<uint32_t>(static_cast<int8_t>(text[i]));
  const int32_t result = static_cast<int32_t>(h);
  // -1 is never a hash; it is replaced by -2.
  return result == -1 ? -2 : result;
}

// Has to follow each change of the text, or NarrowText and WideText would go on returning the old
// conversion.
void D_csmString::DropCopies() {
  narrowReady = 0;
  if (narrowBlock != nullptr) Mem_Free(narrowBlock);
  narrowBlock = nullptr;
  narrowLength = 0;
  inlineNarrow[0] = 0;
  wideReady = 0;
  if (wideBlock != nullptr) Mem_Free(wideBlock);
  wideBlock = nullptr;
  wideLength = 0;
  inlineWide[0] = 0;
}

int D_csmString::StoreText(const char* text, int count) {
  // Nothing is stored or cleared for an empty text; both callers start from an empty string.
  if (count <= 0) return 0;
  if (count > kInlineLimit) {
    char* block = static_cast<char*>(Live2D_FrameworkAlloc(static_cast<size_t>(count) + 1, kLive2DTextLine));
    if (block == nullptr) {
      // Without its block the text is gone: the string reads as empty, never as a length
      // over a missing text.
      ClearAll();
      return -1;
    }
    // Copied before the old block is freed, so the source may lie in that block.
    std::memcpy(block, text, count);
    block[count] = 0;
    if (textBlock != nullptr) Mem_Free(textBlock);
    textBlock = block;
  } else {
    std::memcpy(inlineText, text, count);
    inlineText[count] = 0;
    if (textBlock != nullptr) Mem_Free(textBlock);
    textBlock = nullptr;
  }
  length = count;
  DropCopies();
  return 0;
}

void D_csmString::ClearAll() {
  if (textBlock != nullptr) Mem_Free(textBlock);
  textBlock = nullptr;
  DropCopies();
  MakeEmpty();
}

// Frees nothing: only for raw fields or after the blocks have been released, otherwise they leak.
void D_csmString::MakeEmpty() {
  textBlock = nullptr;
  narrowBlock = nullptr;
  wideBlock = nullptr;
  length = 0;
  narrowLength = 0;
  wideLength = 0;
  narrowReady = 0;
  wideReady = 0;
  inlineText[0] = 0;
  inlineNarrow[0] = 0;
  inlineWide[0] = 0;
  hash = 0;
}

bool D_csmString::EqualsChars(const char* utf8) const {
  if (utf8 == nullptr) return false;
  const int count = CharCode_StrLength(kCharCodeUtf8, utf8);
  // Lengths are compared first, which keeps memcmp inside both texts.
  return count == length && std::memcmp(Text(), utf8, count) == 0;
}

// The returned pointer lasts until the text changes or the string is destroyed. The character code
// is read only when converting, so a cached result keeps the code it was made with.
const char* D_csmString::NarrowText() {
  if (narrowReady) return narrowBlock != nullptr ? narrowBlock : (narrowLength < 64 ? inlineNarrow : nullptr);
  const CharCode code = Base_GetNarrowCharCode();
  const int size = CharCode_MeasureConvertedString(Text(), -1, kCharCodeUtf8, code);
  // Set before the allocation, so a failure is remembered too: later calls return null without
  // trying again until the text changes.
  narrowReady = 1;
  narrowLength = size;
  char* target = inlineNarrow;
  // A size of 63 still uses the inline buffer, 64 takes a block.
  if (size >= 64) {
    narrowBlock = static_cast<char*>(Live2D_FrameworkAlloc(size, kLive2DNarrowCopyLine));
    target = narrowBlock;
    if (target == nullptr) return nullptr;
  }
  CharCode_ConvertString(Text(), -1, kCharCodeUtf8, target, size > 0 ? size : 1, code);
  return target;
}

const wchar_t* D_csmString::WideText() {
  if (wideReady) return wideBlock != nullptr ? wideBlock : (wideLength < 128 ? inlineWide : nullptr);
  const CharCode code = Base_GetWideCharCode();
  const int size = CharCode_MeasureConvertedString(Text(), -1, kCharCodeUtf8, code);
  wideReady = 1;
  // A size in bytes, not characters: it is passed to the allocator unscaled and compared with 128.
  wideLength = size;
  wchar_t* target = inlineWide;
  if (size >= 128) {
    wideBlock = static_cast<wchar_t*>(Live2D_FrameworkAlloc(size, kLive2DWideCopyLine));
    target = wideBlock;
    if (target == nullptr) return nullptr;
  }
  CharCode_ConvertString(Text(), -1, kCharCodeUtf8, target, size > 0 ? size : 2, code);
  return target;
}

// ---------------------------------------------------------------------------------------------
// JSON values

const char* D_JsonValue::TextUtf8(int32_t a, int32_t b) { return Text(a, b).Text(); }
const char* D_JsonValue::TextNarrow(int32_t a, int32_t b) { return Text(a, b).NarrowText(); }
const wchar_t* D_JsonValue::TextWide(int32_t a, int32_t b) { return Text(a, b).WideText(); }
// The base answers fit a value of the wrong type: getters hand back the caller's default and type
// tests say no.
int32_t D_JsonValue::AsInt(int32_t defaultValue) { return defaultValue; }
float D_JsonValue::AsFloat(float defaultValue) { return defaultValue; }
bool D_JsonValue::AsBool(bool defaultValue) { return defaultValue; }
int32_t D_JsonValue::ElementCount() { return 0; }
void* D_JsonValue::AsArray(void* defaultValue) { return defaultValue; }
void* D_JsonValue::AsObject(void* defaultValue) { return defaultValue; }
D_csmVector<D_csmString>* D_JsonValue::KeyList() { return g_Live2DJsonShared.keyList; }
// Returning the error value lets lookups be chained without null checks, as long as the singletons
// exist.
D_JsonValue* D_JsonValue::Element(int32_t) { return g_Live2DJsonShared.errorValue; }
D_JsonValue* D_JsonValue::ElementByKey(int32_t) { return g_Live2DJsonShared.errorValue; }
D_JsonValue* D_JsonValue::ElementMismatch(int32_t) {
  D_JsonError* error = g_Live2DJsonShared.errorValue;
  // The error object is shared, so this message replaces the previous one for everybody holding
  // it.
  if (error != nullptr) error->text = "D_JsonError:type mismatch";
  return error;
}
bool D_JsonValue::IsErrorValue() { return false; }
bool D_JsonValue::IsNullValue() { return false; }
bool D_JsonValue::IsBooleanValue() { return false; }
bool D_JsonValue::IsNumberValue() { return false; }
bool D_JsonValue::IsStringValue() { return false; }
bool D_JsonValue::IsArrayValue() { return false; }
bool D_JsonValue::IsObjectValue() { return false; }
bool D_JsonValue::EqualsBool(bool) { return false; }
bool D_JsonValue::EqualsInt(int32_t) { return false; }
bool D_JsonValue::EqualsFloat(int32_t) { return false; }
bool D_JsonValue::EqualsChars(const char*) { return false; }
bool D_JsonValue::EqualsString(const D_csmString&) { return false; }
bool D_JsonValue::IsShared() { return false; }
D_JsonValue* D_JsonValue::SetErrorText(const char*) { return g_Live2DJsonShared.errorValue; }

D_csmString& D_JsonBoolean::Text(int32_t, int32_t) {
  // Assigning on each call drops the cached conversions, so narrow or wide text is converted anew
  // afterwards.
  text = value ? "true" : "false";
  return text;
}
bool D_JsonBoolean::AsBool(bool) { return value; }
bool D_JsonBoolean::IsBooleanValue() { return true; }
bool D_JsonBoolean::EqualsBool(bool v) { return v == value; }
bool D_JsonBoolean::IsShared() { return true; }

D_csmString& D_JsonString::Text(int32_t, int32_t) { return text; }
bool D_JsonString::IsStringValue() { return true; }
bool D_JsonString::EqualsChars(const char* utf8) { return text.EqualsChars(utf8); }
bool D_JsonString::EqualsString(const D_csmString& value) {
  // Unequal lengths or hashes settle it cheaply; equal hashes can still belong to different texts,
  // so the bytes are compared as well.
  if (value.length != text.length || value.hash != text.hash) return false;
  const char* mine = text.Text();
  const char* theirs = value.Text();
  for (int i = text.length - 1; i >= 0; --i) {
    if (mine[i] != theirs[i]) return false;
  }
  return true;
}

bool D_JsonError::IsErrorValue() { return true; }
// Depends on the instance: Live2D_CreateJsonSingletons sets the flag on the one it makes.
bool D_JsonError::IsShared() { return shared != 0; }
D_JsonValue* D_JsonError::SetErrorText(const char* utf8) {
  text = utf8;
  return this;
}

D_csmString& D_JsonNullValue::Text(int32_t, int32_t) { return text; }
bool D_JsonNullValue::IsNullValue() { return true; }
bool D_JsonNullValue::IsShared() { return true; }

// ---------------------------------------------------------------------------------------------
// Module operations

void Live2D_CreateJsonSingletons() {
  Live2DJsonShared& shared = g_Live2DJsonShared;
  shared.trueValue = NewObject<D_JsonBoolean>(true);
  shared.falseValue = NewObject<D_JsonBoolean>(false);
  shared.errorValue = NewObject<D_JsonError>();
  if (shared.errorValue != nullptr) {
    const D_csmString error("ERROR");
    shared.errorValue->text = error;
    shared.errorValue->shared = 1;
  }
  shared.nullValue = NewObject<D_JsonNullValue>();
  if (shared.nullValue != nullptr) shared.nullValue->text = "D_JsonNullValue";
  shared.keyList = NewObject<D_csmVector<D_csmString>>();
}

void Live2D_ReleaseJsonSingletons() {
  Live2DJsonShared& shared = g_Live2DJsonShared;
  ReleaseShared(shared.trueValue);
  ReleaseShared(shared.falseValue);
  ReleaseShared(shared.errorValue);
  ReleaseShared(shared.nullValue);
  ReleaseShared(shared.keyList);
}

D_CubismIdTable* Live2D_CreateIdTable() {
  auto* table =
      static_cast<D_CubismIdTable*>(Live2D_FrameworkAlloc(sizeof(D_CubismIdTable), kLive2DObjectLine));
  if (table == nullptr) return nullptr;
  // The table comes as raw memory and no constructor runs, so lock, slots and count are all set by
  // hand.
  Lock_Init(&table->lock);
  for (D_csmString*& id : table->ids) id = nullptr;
  table->count = 0;
  return table;
}

void Live2D_DeleteIdTable(D_CubismIdTable* table) {
  if (table == nullptr) return;
  Lock_Delete(&table->lock);
  // The bound by kSlots keeps the loop inside the array even if count exceeds it.
  for (int i = 0; i < table->count && i < D_CubismIdTable::kSlots; ++i) {
    D_csmString* id = table->ids[i];
    if (id == nullptr) continue;
    id->~D_csmString();
    Mem_Free(id);
    table->ids[i] = nullptr;
  }
  table->count = 0;
  Mem_Free(table);
}

void Live2D_DeleteRenderStateStore() {
  D_CubismRenderState_DiVod* store = g_Live2DRenderStateStore;
  if (store == nullptr) return;
  store->stored.Clear();
  store->~D_CubismRenderState_DiVod();
  Mem_Free(store);
  g_Live2DRenderStateStore = nullptr;
}

void Live2D_ReleaseRenderer() {
  // The store goes first, then the renderer object; both steps accept null, so repeated calls do
  // no harm.
  Live2D_DeleteRenderStateStore();
  Live2D_DeleteFrameworkObject(g_Live2DRendererObject);
  g_Live2DRendererObject = nullptr;
}

void Live2D_DeleteFrameworkObject(D_FrameworkObject* object) {
  if (object == nullptr) return;
  object->~D_FrameworkObject();
  Mem_Free(object);
}

}  // namespace DiVod
