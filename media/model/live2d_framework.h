#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "media/base/memory.h"
#include "media/base/thread.h"

// The Cubism framework pieces the Live2D system keeps: a string with cached char-code copies, a
// small vector, the shared JSON values and the ID table. Every block comes from the library
// allocator under one source tag.
namespace DiVod {

constexpr char kLive2DFrameworkSource[] = "ZoRuvUVovAded2UDivaru4";
constexpr int kLive2DObjectLine = 59;
constexpr int kLive2DTextLine = 1346;
constexpr int kLive2DNarrowCopyLine = 1513;
constexpr int kLive2DWideCopyLine = 1543;

// The allocator the framework pieces use; tests replace it to make one allocation fail.
using Live2DAllocFunction = void* (*)(size_t size, const char* file, int line);
// Null restores Mem_AllocTagged; returns the previous one.
Live2DAllocFunction Live2D_SetFrameworkAllocator(Live2DAllocFunction allocate);
void* Live2D_FrameworkAlloc(size_t size, int line);

class D_csmString {
 public:
  // Texts of this many bytes or fewer are kept inline.
  static constexpr int kInlineLimit = 62;

  D_csmString();
  D_csmString(const char* utf8);
  D_csmString(const D_csmString&) = delete;
  virtual ~D_csmString();

  D_csmString& operator=(const char* utf8);
  D_csmString& operator=(const D_csmString& other);

  // 0, or -1 when the text block cannot be allocated (the string is then empty).
  int StoreText(const char* text, int length);
  void ClearAll();
  void MakeEmpty();
  bool EqualsChars(const char* utf8) const;
  // The text in the current narrow or wide char code, terminated; null when its block could not
  // be allocated.
  const char* NarrowText();
  const wchar_t* WideText();

  const char* Text() const { return length >= kInlineLimit + 1 ? textBlock : inlineText; }
  static int Hash(const char* text, int length);

  char* textBlock;
  int32_t length;
  int32_t hash;
  char inlineText[64];
  uint8_t narrowReady;
  char* narrowBlock;
  int32_t narrowLength;
  char inlineNarrow[64];
  uint8_t wideReady;
  wchar_t* wideBlock;
  int32_t wideLength;
  wchar_t inlineWide[128];

 private:
  void DropCopies();
};

template <typename T>
class D_csmVector {
 public:
  D_csmVector() : data(nullptr), size(0), capacity(0) {}
  D_csmVector(const D_csmVector&) = delete;
  D_csmVector& operator=(const D_csmVector&) = delete;
  virtual ~D_csmVector() { Clear(); }
  void Clear();

  T* data;
  int32_t size;
  int32_t capacity;
};

// The root of the framework objects deleted through their virtual destructor (a Live2D model
// handle's model object, the renderer's objects).
class D_FrameworkObject {
 public:
  virtual ~D_FrameworkObject() = default;
};

// The renderer's store of saved device states: only its vector is touched here.
struct D_CubismRenderState_DiVod : D_FrameworkObject {
  struct Stored {
    int32_t state[16];
  };
  D_csmVector<Stored> stored;
};

class D_JsonValue;
class D_JsonError;

// The JSON values every class shares.
struct Live2DJsonShared {
  class D_JsonBoolean* trueValue;
  class D_JsonBoolean* falseValue;
  D_JsonError* errorValue;
  class D_JsonNullValue* nullValue;
  D_csmVector<D_csmString>* keyList;
};
extern Live2DJsonShared g_Live2DJsonShared;

class D_JsonValue {
 public:
  D_JsonValue() = default;
  D_JsonValue(const D_JsonValue&) = delete;
  D_JsonValue& operator=(const D_JsonValue&) = delete;
  virtual ~D_JsonValue() = default;
  virtual D_csmString& Text(int32_t a, int32_t b) = 0;
  virtual const char* TextUtf8(int32_t a, int32_t b);
  virtual const char* TextNarrow(int32_t a, int32_t b);
  virtual const wchar_t* TextWide(int32_t a, int32_t b);
  virtual int32_t AsInt(int32_t defaultValue);
  virtual float AsFloat(float defaultValue);
  virtual bool AsBool(bool defaultValue);
  virtual int32_t ElementCount();
  virtual void* AsArray(void* defaultValue);
  virtual void* AsObject(void* defaultValue);
  virtual D_csmVector<D_csmString>* KeyList();
  virtual D_JsonValue* Element(int32_t index);
  virtual D_JsonValue* ElementByKey(int32_t key);
  virtual D_JsonValue* ElementMismatch(int32_t index);
  virtual bool IsErrorValue();
  virtual bool IsNullValue();
  virtual bool IsBooleanValue();
  virtual bool IsNumberValue();
  virtual bool IsStringValue();
  virtual bool IsArrayValue();
  virtual bool IsObjectValue();
  virtual bool EqualsBool(bool value);
  virtual bool EqualsInt(int32_t value);
  virtual bool EqualsFloat(int32_t value);
  virtual bool EqualsChars(const char* utf8);
  virtual bool EqualsString(const D_csmString& value);
  virtual bool IsShared();
  virtual D_JsonValue* SetErrorText(const char* utf8);

  D_csmString text;
};

class D_JsonBoolean : public D_JsonValue {
 public:
  explicit D_JsonBoolean(bool v) : value(v) {}
  D_csmString& Text(int32_t a, int32_t b) override;
  bool AsBool(bool defaultValue) override;
  bool IsBooleanValue() override;
  bool EqualsBool(bool v) override;
  bool IsShared() override;

  bool value;
};

class D_JsonString : public D_JsonValue {
 public:
  D_csmString& Text(int32_t a, int32_t b) override;
  bool IsStringValue() override;
  bool EqualsChars(const char* utf8) override;
  bool EqualsString(const D_csmString& value) override;
};

class D_JsonError : public D_JsonString {
 public:
  bool IsErrorValue() override;
  bool IsShared() override;
  D_JsonValue* SetErrorText(const char* utf8) override;

  uint8_t shared = 0;
};

class D_JsonNullValue : public D_JsonValue {
 public:
  D_csmString& Text(int32_t a, int32_t b) override;
  bool IsNullValue() override;
  bool IsShared() override;
};

struct D_CubismIdTable {
  static constexpr int kSlots = 65536;
  D_csmString* ids[kSlots];
  int32_t count;
  LockRecord lock;
};

// The renderer objects: nothing here creates them; a renderer sets these pointers.
extern D_CubismRenderState_DiVod* g_Live2DRenderStateStore;
extern D_FrameworkObject* g_Live2DRendererObject;

void Live2D_CreateJsonSingletons();
void Live2D_ReleaseJsonSingletons();
D_CubismIdTable* Live2D_CreateIdTable();
void Live2D_DeleteIdTable(D_CubismIdTable* table);
void Live2D_ReleaseRenderer();
void Live2D_DeleteRenderStateStore();
// Runs the object's destructor and frees its block; null does nothing.
void Live2D_DeleteFrameworkObject(D_FrameworkObject* object);

// ---- templates ----

template <typename T>
void D_csmVector<T>::Clear() {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (int32_t i = 0; i < size; ++i) data[i].~T();
  }
  if (data != nullptr) Mem_Free(data);
  data = nullptr;
  size = 0;
  capacity = 0;
}

}  // namespace DiVod
