#pragma once

// A narrow file name in the wide char code, for the narrow entry points of the loaders.

#include "media/base/char_code.h"
#include "media/base/code_conversion.h"
#include "media/base/memory.h"

namespace DiVod {

// A narrow name in the wide char code: on the stack when it fits, else allocated from the
// converted length, so no length overflows the buffer.
class WideName {
 public:
  explicit WideName(const char* narrow) {
    if (!narrow) return;
    CharCode_SetDefaults();
    const CharCode wideCode = Base_GetWideCharCode();
    const int bytes = CharCode_MeasureConvertedString(narrow, -1, Base_GetNarrowCharCode(), wideCode);
    if (bytes <= 0) return;
    wchar_t* buffer = stack_;
    if (bytes > kStackBytes) {
      heap_ = static_cast<wchar_t*>(DV_ALLOC(static_cast<size_t>(bytes) + sizeof(wchar_t)));
      if (!heap_) return;
      buffer = heap_;
    }
    if (CharCode_ConvertString(narrow, -1, Base_GetNarrowCharCode(), buffer, bytes, wideCode) > 0)
      name_ = buffer;
  }
  ~WideName() { Mem_Free(heap_); }
  WideName(const WideName&) = delete;
  WideName& operator=(const WideName&) = delete;
  // Null when the name was null or could not be converted.
  const wchar_t* get() const { return name_; }

 private:
  static constexpr int kStackBytes = 512;
  wchar_t stack_[kStackBytes / sizeof(wchar_t)];
  wchar_t* heap_ = nullptr;
  const wchar_t* name_ = nullptr;
};

}  // namespace DiVod
