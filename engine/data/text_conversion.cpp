/*
 * Converts strings between UTF-8, UTF-16 and code pages, and scans text that may hold embedded
 * code runs. Conversions between two byte encodings pass through UTF-16, because the system calls
 * translate only to or from it. Results are stored in per-thread rings: functions returning a
 * pointer hand out the slot's own buffer, those returning a string hand out a copy. The code that
 * keeps, searches or strips runs steps over each by its length byte plus one.
 */
#include "engine/data/text_conversion.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/data/system_calls.h"

namespace {

constexpr uint8_t kTextCodeStart = 1;
constexpr uint8_t kRubyCode = 9;
constexpr uint8_t kImageCode = 23;
constexpr uint8_t kSmallImageCode = 34;
// A run longer than this is taken as plain text by the code-keeping conversion.
constexpr uint8_t kLongestKeptRun = 15;

template <typename Text>
class ResultRing {
 public:
  // Advances first, so the first call of a thread uses slot 1.
  Text& Next() {
    // The index wraps from 9 to 0, so the eleventh call lands on slot 1 again and the first call's
    // pointer must no longer be in use.
    index_ = (index_ + 1) % kConversionRingSize;
    return slots_[static_cast<size_t>(index_)];
  }

 private:
  std::array<Text, kConversionRingSize> slots_;
  int32_t index_ = 0;
};

// One set of rings per thread, on the heap behind plain thread_local pointers: this runtime frees
// the storage of thread_local objects before running their destructors at thread exit (a
// use-after-free that crashes a few thread exits in a hundred), so no thread_local here has one.
struct ConversionRings {
  // Each conversion has its own ring, so many calls of one kind do not use up slots whose pointers
  // another kind handed out.
  ResultRing<std::wstring> utf8ToWide;
  ResultRing<std::string> wideToUtf8;
  ResultRing<std::string> wideToCodePage;
  ResultRing<std::string> codePageToUtf8;
  ResultRing<std::string> utf8ToCodePage;
  ResultRing<std::string> keepCodes;
};

thread_local ConversionRings* threadRings = nullptr;

ConversionRings& Rings() {
  // Made on demand: a thread that converts nothing allocates nothing, and one that converts after
  // a release starts with new rings.
  if (threadRings == nullptr) threadRings = new ConversionRings();
  return *threadRings;
}

constexpr uint32_t kUtf8CodePage = 65001;

bool IsContinuationByte(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void ReleaseThreadConversionRings() {
  delete threadRings;
  // Without the reset a later conversion on this thread would write into freed rings, and a second
  // release would free them twice.
  threadRings = nullptr;
}

// Parsing stops at the first character that is not a digit: ".932x" builds 9, 93, 932 and ends
// there. Null gives 0, as does a part without leading digits.
uint32_t LocaleCodePage(const char* localeText) {
  if (localeText == nullptr) return 0;
  const char* dot = std::strchr(localeText, '.');
  const char* digits = dot != nullptr ? dot + 1 : localeText;
  uint32_t codePage = 0;
  for (; *digits >= '0' && *digits <= '9'; ++digits) {
    codePage = codePage * 10 + static_cast<uint32_t>(*digits - '0');
    if (codePage > 0xFFFFF) break;  // no code page is this long; stop before overflow
  }
  return codePage;
}

// Null input and a failed conversion both leave an empty string in the slot, so the returned
// pointer is not null.
const wchar_t* Utf8ToWide(const char* text) {
  std::wstring& slot = Rings().utf8ToWide.Next();
  slot = SystemMultiByteToWide(kUtf8CodePage, text);
  return slot.c_str();
}

// Only the pointer is passed on, so text after an embedded zero byte is dropped.
const wchar_t* Utf8ToWide(const std::string& text) { return Utf8ToWide(text.c_str()); }

const char* WideToUtf8(const wchar_t* text) {
  std::string& slot = Rings().wideToUtf8.Next();
  slot = SystemWideToMultiByte(kUtf8CodePage, text);
  return slot.c_str();
}

const char* WideToUtf8(const std::wstring& text) { return WideToUtf8(text.c_str()); }

const char* WideToCodePage(const wchar_t* text, const char* localeText) {
  std::string& slot = Rings().wideToCodePage.Next();
  // A mark standing alone fails the text[1] test and is converted as content; for FEFF 0041 the
  // conversion starts at 0041.
  if (text != nullptr && text[0] != L'\0' && text[1] != L'\0' && (text[0] == 0xFEFF || text[0] == 0xFFFE)) {
    ++text;
  }
  slot = SystemWideToMultiByte(LocaleCodePage(localeText), text);
  return slot.c_str();
}

std::string CodePageToUtf8(const char* text, int32_t* resultLength, const char* localeText) {
  if (text == nullptr || text[0] == '\0') {
    if (resultLength != nullptr) *resultLength = 0;
    return std::string();
  }
  // A local string rather than a slot of the utf8ToWide ring, so this call does not age pointers
  // that Utf8ToWide gave out.
  std::wstring wide = SystemMultiByteToWide(LocaleCodePage(localeText), text);
  std::string& slot = Rings().codePageToUtf8.Next();
  slot = SystemWideToMultiByte(kUtf8CodePage, wide.c_str());
  if (resultLength != nullptr) *resultLength = static_cast<int32_t>(slot.size());
  return slot;
}

std::string CodePageToUtf8(const std::string& text, int32_t* resultLength, const char* localeText) {
  return CodePageToUtf8(text.c_str(), resultLength, localeText);
}

// Characters the target code page lacks come out as substitutes, so converting back may not
// restore the text.
const char* Utf8ToCodePage(const char* text, const char* localeText) {
  std::wstring wide = SystemMultiByteToWide(kUtf8CodePage, text);
  std::string& slot = Rings().utf8ToCodePage.Next();
  slot = SystemWideToMultiByte(LocaleCodePage(localeText), wide.c_str());
  return slot.c_str();
}

const char* Utf8ToCodePage(const std::string& text, const char* localeText) {
  return Utf8ToCodePage(text.c_str(), localeText);
}

// Plain bytes collect in pending and are converted as one stretch, which keeps multi-byte
// characters whole; runs are copied byte for byte between the stretches.
std::string CodePageToUtf8KeepCodes(const char* text, const char* localeText) {
  if (text == nullptr || std::strchr(text, kTextCodeStart) == nullptr) {
    return CodePageToUtf8(text, nullptr, localeText);
  }
  const std::string_view input(text);
  std::string output;
  output.reserve(4 * input.size() + 2);
  std::string pending;
  size_t i = 0;
  while (i < input.size()) {
    const uint8_t byte = static_cast<uint8_t>(input[i]);
    if (byte != kTextCodeStart) {
      pending.push_back(input[i]);
      ++i;
      continue;
    }
    // The text before a run must reach the output before the run does, or the codes would move
    // ahead of the words they follow.
    if (!pending.empty()) {
      output += CodePageToUtf8(pending, nullptr, localeText);
      pending.clear();
    }
    const uint8_t length = i + 1 < input.size() ? static_cast<uint8_t>(input[i + 1]) : 0;
    // Drops what was built so far and converts the input from its beginning.
    if (length > kLongestKeptRun) return CodePageToUtf8(text, nullptr, localeText);
    // The length byte counts itself but not the start byte: 1, 3, 23, 5 has length 3 and takes 4
    // bytes. A run cut off by the end of the text is copied as far as it goes.
    const size_t runBytes = std::min<size_t>(static_cast<size_t>(length) + 1, input.size() - i);
    output.append(input.substr(i, runBytes));
    i += runBytes;
  }
  if (!pending.empty()) output += CodePageToUtf8(pending, nullptr, localeText);
  std::string& slot = Rings().keepCodes.Next();
  slot = output;
  return output;
}

std::string CodePageToUtf8KeepCodes(const std::string& text, const char* localeText) {
  return CodePageToUtf8KeepCodes(text.c_str(), localeText);
}

// The lead byte's high bits give the number of continuation bytes: E3 81 82 has lead E3, so two
// must follow. A continuation byte in lead position, or a lead from F8 up, fails.
bool IsValidUtf8(const char* text) {
  if (text == nullptr) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (bytes[i] != 0) {
    const uint8_t lead = bytes[i];
    int following;
    if (lead < 0x80) {
      following = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      following = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      following = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      following = 3;
    } else {
      return false;
    }
    ++i;
    for (int k = 0; k < following; ++k, ++i) {
      // A terminator is not a continuation byte, so the walk never passes the end.
      if (!IsContinuationByte(bytes[i])) return false;
    }
  }
  return true;
}

// The lead byte alone sets a character's length; its continuation bytes are not checked. E3 81 82
// counts 2, EF BD B1 counts 1. Code runs are not stepped over, so printable bytes inside one add
// to the width.
int32_t CountHalfWidthUnits(std::string_view text) {
  int32_t width = 0;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t length;
    if (lead >= 0x20 && lead <= 0x7E) {
      width += 1;
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else {
      ++i;  // control and stray bytes count nothing
      continue;
    }
    bool halfWidth = false;
    if (length == 3 && i + 2 < text.size() && lead == 0xEF) {
      const uint8_t second = static_cast<uint8_t>(text[i + 1]);
      const uint8_t third = static_cast<uint8_t>(text[i + 2]);
      // U+FF66 to U+FFDF: the half-width katakana and Hangul forms.
      halfWidth = (second == 0xBD && third >= 0xA6 && third <= 0xBF) ||
                  (second == 0xBE && third >= 0x80 && third <= 0xBF) ||
                  (second == 0xBF && third >= 0x80 && third <= 0x9F);
    }
    width += halfWidth ? 1 : 2;
    // A character cut off at the end still counts 2, and the step is limited to the bytes left.
    i += std::min(length, text.size() - i);
  }
  return width;
}

int32_t FindInCodedText(std::string_view text, std::string_view pattern, int32_t start) {
  if (pattern.empty()) return -1;
  const size_t from = start < 0 ? 0 : static_cast<size_t>(start);
  // Longer patterns use a plain search, which can also match inside a run.
  if (pattern.size() > 3) {
    const size_t found = text.find(pattern, from);
    return found == std::string_view::npos ? -1 : static_cast<int32_t>(found);
  }
  // A pattern that itself starts with the start byte must be compared at the runs, so they are not
  // skipped for it.
  const bool patternIsCode = static_cast<uint8_t>(pattern[0]) == kTextCodeStart;
  size_t i = from;
  while (i + pattern.size() <= text.size()) {
    if (static_cast<uint8_t>(text[i]) == kTextCodeStart && !patternIsCode) {
      const size_t length = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
      // For bytes 1, 3, 23, 'A', 'A' and pattern "A" this jumps from 0 to 4, past the 'A' among
      // the arguments. Even length 0 moves on by one, so the loop ends. A start index inside a run
      // is not noticed.
      i += length + 1;
      continue;
    }
    if (text.compare(i, pattern.size(), pattern) == 0) return static_cast<int32_t>(i);
    ++i;
  }
  return -1;
}

// A run sets the mode for the plain bytes after it. Bytes 1, 2, 9 followed by "AB,cd]E" give
// "ABE": the base is copied, the comma starts skipping and the bracket ends it.
std::string StripTextCodes(std::string_view text) {
  enum class Mode { Copy, RubyBase, SkipToBracket };
  std::string result;
  result.reserve(text.size());
  Mode mode = Mode::Copy;
  size_t i = 0;
  while (i < text.size()) {
    const char byte = text[i];
    if (static_cast<uint8_t>(byte) == kTextCodeStart) {
      const uint8_t length = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
      // A length below 2 leaves no room for a code byte, so the byte after such a run is not read
      // as one.
      const uint8_t code = i + 2 < text.size() && length >= 2 ? static_cast<uint8_t>(text[i + 2]) : 0;
      i += std::min<size_t>(static_cast<size_t>(length) + 1, text.size() - i);
      // While skipping, further runs are removed but cannot change the mode; only the bracket ends
      // the skip. Without one, the rest of the text is dropped.
      if (mode == Mode::Copy || mode == Mode::RubyBase) {
        if (code == kRubyCode) mode = Mode::RubyBase;
        if (code == kImageCode || code == kSmallImageCode) mode = Mode::SkipToBracket;
      }
      continue;
    }
    ++i;
    switch (mode) {
      case Mode::Copy:
        result.push_back(byte);
        break;
      case Mode::RubyBase:
        // The ruby text from the ',' to the ']' is dropped; the base text stays.
        if (byte == ',') {
          mode = Mode::SkipToBracket;
        } else {
          result.push_back(byte);
        }
        break;
      case Mode::SkipToBracket:
        if (byte == ']') mode = Mode::Copy;
        break;
    }
  }
  return result;
}
