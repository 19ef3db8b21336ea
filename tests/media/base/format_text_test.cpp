#include "media/base/format_text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "media/base/code_conversion.h"

namespace {

using namespace DiVod;

// One argument of a formatted call, passed with its real type.
struct Arg {
  enum Kind { kInt, kInt64, kDouble, kString, kWide, kPointer } kind;
  int64_t integer = 0;
  double real = 0.0;
  const void* pointer = nullptr;
};

Arg I(int value) { return {Arg::kInt, value}; }
Arg L(int64_t value) { return {Arg::kInt64, value}; }
Arg D(double value) { return {Arg::kDouble, 0, value}; }
Arg S(const char* value) { return {Arg::kString, 0, 0.0, value}; }
Arg W(const wchar_t* value) { return {Arg::kWide, 0, 0.0, value}; }
Arg P(const void* value) { return {Arg::kPointer, 0, 0.0, value}; }

// Calls f with the arguments unpacked to their real types (up to three).
template <int kDepth, typename F, typename... Done>
auto CallWith(F f, const std::vector<Arg>& args, size_t index, Done... done) {
  if constexpr (kDepth == 0) {
    return f(done...);
  } else {
    if (index == args.size()) return f(done...);
    const Arg& a = args[index];
    switch (a.kind) {
      case Arg::kInt:
        return CallWith<kDepth - 1>(f, args, index + 1, done..., static_cast<int>(a.integer));
      case Arg::kInt64:
        return CallWith<kDepth - 1>(f, args, index + 1, done..., static_cast<long long>(a.integer));
      case Arg::kDouble:
        return CallWith<kDepth - 1>(f, args, index + 1, done..., a.real);
      case Arg::kString:
        return CallWith<kDepth - 1>(f, args, index + 1, done..., static_cast<const char*>(a.pointer));
      case Arg::kWide:
        return CallWith<kDepth - 1>(f, args, index + 1, done..., static_cast<const wchar_t*>(a.pointer));
      default:
        return CallWith<kDepth - 1>(f, args, index + 1, done..., a.pointer);
    }
  }
}

std::string Ours(const char* format, const std::vector<Arg>& args) {
  return CallWith<3>(
      [format](auto... values) {
        char buffer[1024];
        CharCode_FormatN(65001, 0, 65001, 1200, buffer, sizeof(buffer), format, values...);
        return std::string(buffer);
      },
      args, 0);
}

std::wstring OursWide(const wchar_t* format, const std::vector<Arg>& args) {
  return CallWith<3>(
      [format](auto... values) {
        wchar_t buffer[1024];
        CharCode_FormatN(1200, 1, 65001, 1200, buffer, 1024, format, values...);
        return std::wstring(buffer);
      },
      args, 0);
}

// The system C library's formatter, loaded by name, as the reference.
using NarrowPrintf = int(__cdecl*)(char*, size_t, const char*, ...);
using WidePrintf = int(__cdecl*)(wchar_t*, size_t, const wchar_t*, ...);

struct SystemFormatter {
  SystemFormatter() {
    HMODULE module = LoadLibraryW(L"msvcrt.dll");
    if (module != nullptr) {
      narrow = reinterpret_cast<NarrowPrintf>(reinterpret_cast<void*>(GetProcAddress(module, "_snprintf")));
      wide = reinterpret_cast<WidePrintf>(reinterpret_cast<void*>(GetProcAddress(module, "_snwprintf")));
    }
  }
  NarrowPrintf narrow = nullptr;
  WidePrintf wide = nullptr;
};

const SystemFormatter& System() {
  static const SystemFormatter formatter;
  return formatter;
}

std::string Theirs(const char* format, const std::vector<Arg>& args) {
  return CallWith<3>(
      [format](auto... values) {
        char buffer[1024] = {};
        System().narrow(buffer, sizeof(buffer) - 1, format, values...);
        return std::string(buffer);
      },
      args, 0);
}

std::wstring TheirsWide(const wchar_t* format, const std::vector<Arg>& args) {
  return CallWith<3>(
      [format](auto... values) {
        wchar_t buffer[1024] = {};
        System().wide(buffer, 1023, format, values...);
        return std::wstring(buffer);
      },
      args, 0);
}

struct Row {
  std::string format;
  std::vector<Arg> args;
};

void ExpectAgreement(const std::vector<Row>& rows) {
  ASSERT_NE(System().narrow, nullptr);
  int differences = 0;
  for (const Row& row : rows) {
    const std::string ours = Ours(row.format.c_str(), row.args);
    const std::string theirs = Theirs(row.format.c_str(), row.args);
    if (ours != theirs && ++differences <= 40) {
      ADD_FAILURE() << "format \"" << row.format << "\": ours \"" << ours << "\", system \"" << theirs
                    << "\"";
    }
  }
  EXPECT_EQ(differences, 0) << "of " << rows.size() << " rows";
}

TEST(FormatText, IntegersAgreeWithTheSystemFormatter) {
  const char* const flagSets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", " 0", "#0", "+ ", "-+#"};
  const char* const widths[] = {"", "1", "8"};
  const char* const precisions[] = {"", ".1", ".5"};
  const char* const letters[] = {"d", "i", "u", "x", "X", "o"};
  const int values[] = {1, -1, 42, -42, 255, INT_MAX, INT_MIN, 0x7ABC};
  std::vector<Row> rows;
  for (const char* flags : flagSets)
    for (const char* width : widths)
      for (const char* precision : precisions)
        for (const char* letter : letters)
          for (int value : values) {
            // The octal '#' prefix is added to precision zeros (see the deliberate differences).
            if (std::strchr(flags, '#') != nullptr && *letter == 'o' && *precision != 0) continue;
            // A precision drops the '0' flag (see the deliberate differences).
            if (std::strchr(flags, '0') != nullptr && *precision != 0) continue;
            rows.push_back({std::string("[%") + flags + width + precision + letter + "]", {I(value)}});
          }
  // Zero prints like the system's wherever no '#' asks for a prefix and the precision is not 0.
  for (const char* flags : {"", "-", "+", " ", "0"})
    for (const char* letter : letters)
      rows.push_back({std::string("[%") + flags + "6" + letter + "]", {I(0)}});
  // Size prefixes take arguments of their real size.
  const int64_t big = 0x123456789ABLL;
  for (const char* spec : {"%I64d", "%lld", "%I64u", "%I64x", "%llX", "%I64o", "%020I64d", "%-+20lld"}) {
    rows.push_back({spec, {L(big)}});
    rows.push_back({spec, {L(-big)}});
    rows.push_back({spec, {L(INT64_MIN)}});
  }
  for (const char* spec : {"%hd", "%hu", "%hx", "%ld", "%lu", "%I32d", "%I32x", "%wd"}) {
    rows.push_back({spec, {I(70000)}});
    rows.push_back({spec, {I(-70000)}});
  }
  rows.push_back({"%Id %Iu", {L(-big), L(big)}});
  rows.push_back({"[%*d]", {I(6), I(42)}});
  rows.push_back({"[%-*d]", {I(6), I(42)}});
  rows.push_back({"[%.*d]", {I(4), I(3)}});
  rows.push_back({"[%.*d]", {I(-1), I(3)}});
  rows.push_back({"[%*.*x]", {I(8), I(3), I(0xAB)}});
  ExpectAgreement(rows);
}

TEST(FormatText, FloatsAgreeWithTheSystemFormatter) {
  const double values[] = {0.0,
                           1.0,
                           -1.0,
                           0.1,
                           123.456,
                           1e10,
                           1e-5,
                           -2.75e-7,
                           3.14159265358979,
                           99.999,
                           9.9999999,
                           1e100,
                           6.02214076e23,
                           65536.0,
                           0.000123456,
                           1e-300,
                           1.7976931348623157e308,
                           12345678.9};
  const char* const flagSets[] = {"", "+", " ", "#", "-", "0", "+0", "-#"};
  const char* const widths[] = {"", "12"};
  const char* const precisions[] = {"", ".0", ".1", ".3", ".9"};
  std::vector<Row> rows;
  for (double value : values)
    for (const char* flags : flagSets)
      for (const char* width : widths)
        for (const char* precision : precisions)
          for (const char* letter : {"e", "E", "f", "g", "G"}) {
            // Fixed form of huge values: the digits past the sixteenth differ (see below).
            if (*letter == 'f' && std::fabs(value) > 1e15) continue;
            rows.push_back({std::string("[%") + flags + width + precision + letter + "]", {D(value)}});
          }
  const double infinity = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const char* spec : {"%f", "%e", "%E", "%g", "%G", "%.2f", "%.3e", "%.0f", "%10.4f", "%+f", "%.1g", "%.3g",
                           "%012f"}) {
    rows.push_back({spec, {D(infinity)}});
    rows.push_back({spec, {D(-infinity)}});
    rows.push_back({spec, {D(nan)}});
  }
  ExpectAgreement(rows);
}

TEST(FormatText, TextAndMixedRowsAgreeWithTheSystemFormatter) {
  static const int object = 0;
  const std::vector<Row> rows = {
      {"plain text, no conversions", {}},
      {"100%% sure", {}},
      {"[%s]", {S("abc")}},
      {"[%10s]", {S("abc")}},
      {"[%-10s]", {S("abc")}},
      {"[%.2s]", {S("abc")}},
      {"[%8.2s]", {S("abc")}},
      {"[%.0s]", {S("abc")}},
      {"[%hs]", {S("narrow")}},
      {"[%S]", {W(L"wide text")}},
      {"[%-8S|%5.3S]", {W(L"ab"), W(L"wxyz")}},
      {"[%c%c%c]", {I('x'), I('y'), I('z')}},
      {"[%5c|%-5c]", {I('a'), I('b')}},
      {"[%C]", {I(L'W')}},
      {"%s=%d (%5.1f%%)", {S("load"), I(95), D(87.26)}},
      {"%08X-%04x", {I(0x12AB), I(0xBEEF)}},
      {"%p", {P(reinterpret_cast<const void*>(uintptr_t{0x90000000}))}},
      {"%p", {P(&object)}},
      {"[%20p]", {P(&object)}},
      {"%d%%%d", {I(1), I(2)}},
      {"%s %s %s", {S("three"), S("string"), S("args")}},
  };
  ExpectAgreement(rows);

  ASSERT_NE(System().wide, nullptr);
  struct WideRow {
    const wchar_t* format;
    std::vector<Arg> args;
  };
  const WideRow wideRows[] = {
      {L"[%s]", {W(L"\u3042\u3044wide")}},
      {L"[%S]", {S("narrow")}},
      {L"[%-9s|%6S]", {W(L"ab"), S("cd")}},
      {L"[%c%C]", {I(0x3042), I('n')}},
      {L"%d %x %e %g", {I(-5), I(255), D(0.5), D(1e-7)}},
      {L"\u65E5\u672C %d", {I(42)}},
      {L"%p", {P(reinterpret_cast<const void*>(uintptr_t{0x1234}))}},
  };
  for (const WideRow& row : wideRows) {
    EXPECT_EQ(OursWide(row.format, row.args), TheirsWide(row.format, row.args));
  }
}

// A format, its arguments and the text this formatter must print.
struct ExpectedRow {
  const char* format;
  std::vector<Arg> args;
  const char* expected;
};

// Where this formatter deliberately prints something else than the system's: each row holds the
// text this formatter must print (the system's own answer is shown for information).
TEST(FormatText, DeliberateDifferencesFromTheSystemFormatter) {
  const double infinity = std::numeric_limits<double>::infinity();
  const ExpectedRow cases[] = {
      {"[%.0d]", {I(0)}, "[0]"},  // 0 always prints at least one digit
      {"[%.0x]", {I(0)}, "[0]"},
      {"[%#o]", {I(0)}, "[00]"},  // the prefix comes on top of the digit
      {"[%#x]", {I(0)}, "[0x0]"},
      {"[%#5X]", {I(0)}, "[  0X0]"},
      {"[%s]", {S(nullptr)}, "[]"},  // a null string prints nothing
      {"[%5s]", {S(nullptr)}, "[]"},
      {"[%5y]", {}, "[y]"},             // an unknown letter ends the conversion
      {"[%l5d]", {I(3)}, "[5d]"},       // a digit after a size prefix ends it
      {"[%l.d]", {I(42)}, "[42]"},       // a '.' after a size prefix starts the precision
      {"[%l.d]", {I(0)}, "[0]"},
      {"[%l.5d|%d]", {I(42)}, "[5d|42]"},  // ... and a digit after the prefix still ends it
      {"[%l.*d]", {}, "[*d]"},
      {"[%l..d]", {}, "[.d]"},
      {"[%h.x]", {I(0x12345)}, "[2345]"},
      {"[%5-d]", {I(3)}, "[-d]"},       // a flag after the width ends it
      {"[%1.2.3d]", {I(3)}, "[.3d]"},   // a second '.' ends it
      {"[%Zd]", {}, "[d]"},             // 'Z' is consumed and prints nothing
      {"[%n]", {}, "[]"},               // '%n' stores nothing and takes no argument
      {"[abc%", {}, "[abc"},            // a '%' at the end prints nothing
      {"[%#.5o]", {I(8)}, "[000010]"},  // the octal prefix comes on top of the precision zeros
      {"[%08.3d]", {I(-42)}, "[    -042]"},  // a precision drops the '0' flag
      {"[%0-8.3x]", {I(42)}, "[02a     ]"},
      {"[%ls]", {S("narrow")}, "[narrow]"},  // size prefixes do not change what a string is
      {"[%*d]", {I(-6), I(7)}, "[7]"},       // a negative width counts as none
      {"[%#.0f]", {D(infinity)}, "[1.]"},    // '#' keeps the point of a special value
      {"[%-12f]", {D(infinity)}, "[1.#INF00    ]"},  // fill zeros whatever the flags
      {"[%-12f]", {D(-std::numeric_limits<double>::quiet_NaN())}, "[1.#QNAN0    ]"},  // a NaN has no sign
      {"[%.1f]", {D(0.25)}, "[0.2]"},   // a remainder of exactly one half is not rounded up
      {"[%.0f]", {D(2.5)}, "[2]"},
      {"[%.0f]", {D(0.5)}, "[0]"},
      {"[%.2e]", {D(1.125)}, "[1.12e+000]"},
      {"[%f]", {D(-0.0)}, "[0.000000]"},  // negative zero has no sign
      {"[%.1f]", {D(0.26)}, "[0.3]"},
      {"[%#g]", {D(1.0)}, "[1.00000]"},
      {"[%G]", {D(1e-10)}, "[1E-010]"},
      {"[%a]", {D(1.0)}, "[0x1.000000p+0]"},
      {"[%A]", {D(-0.75)}, "[-0x1.800000P-1]"},  // "0x" stays lower case
      {"[%.2a]", {D(255.0)}, "[0x1.fep+7]"},
      {"[%a]", {D(0.0)}, "[0x0.000000p+0]"},
      {"[%a]", {D(infinity)}, "[0x1.#INF00p+0]"},
  };
  for (const ExpectedRow& c : cases) {
    // The system's own answer, for information, where asking it is safe: its '%n' and '%Z' read
    // pointers that these rows do not pass.
    const bool askSystem = std::strpbrk(c.format, "nZ") == nullptr;
    SCOPED_TRACE(testing::Message() << c.format << " (system: \"" << (askSystem ? Theirs(c.format, c.args) : "?")
                                    << "\")");
    EXPECT_EQ(Ours(c.format, c.args), c.expected);
  }
}

TEST(FormatText, EdgeCasesOfTheFormatter) {
  const double infinity = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ExpectedRow cases[] = {
      {"%-05d|", {I(42)}, "42   |"},
      {"%05d", {I(-42)}, "-0042"},
      {"%+d", {I(0)}, "+0"},
      {"%.0d", {I(0)}, "0"},
      {"%#o", {I(8)}, "010"},
      {"%#x", {I(255)}, "0xff"},
      {"%#u", {I(7)}, "7"},
      {"%#d", {I(7)}, "7"},
      {"%p", {P(reinterpret_cast<const void*>(uintptr_t{0x90000000}))}, "0000000090000000"},
      {"%e", {D(0.0)}, "0.000000e+000"},
      {"%g", {D(100000.0)}, "100000"},
      {"%g", {D(1000000.0)}, "1e+006"},
      {"%g", {D(0.0001)}, "0.0001"},
      {"%g", {D(0.00001)}, "1e-005"},
      {"%#g", {D(0.0001)}, "0.000100000"},
      {"%f", {D(infinity)}, "1.#INF00"},
      {"%.2f", {D(nan)}, "1.#R"},
      {"%e", {D(-infinity)}, "-1.#INF00e+000"},
      {"%f", {D(nan)}, "1.#QNAN0"},
      {"%.0f", {D(infinity)}, "1"},
      {"%#.0f", {D(infinity)}, "1."},
      {"%.1f", {D(infinity)}, "1.$"},
      {"%.3f", {D(infinity)}, "1.#IO"},
      {"%.4f", {D(nan)}, "1.#QNB"},
      {"%.9f", {D(infinity)}, "1.#INF00000"},
      {"%g", {D(infinity)}, "1.#INF"},
      {"%.3g", {D(nan)}, "1.#R"},
      {"%.0g", {D(nan)}, "1"},
      {"%s", {S(nullptr)}, ""},
      {"%.3s", {S("abcdef")}, "abc"},
      {"%ls", {S("abc")}, "abc"},
      {"%05s", {S("ab")}, "000ab"},
      {"%-05s|", {S("ab")}, "ab   |"},
      {"%05c", {I('x')}, "0000x"},
      {"%hd", {I(0x18000)}, "-32768"},
      {"%e", {D(1e-300)}, "1.000000e-300"},
      {"%.3e", {D(9.9996)}, "1.000e+001"},
      {"%.15f", {D(0.1)}, "0.100000000000000"},
      {"%+.2e", {D(12345.678)}, "+1.23e+004"},
      {"%010.3f", {D(-3.14159)}, "-00003.142"},
  };
  for (const ExpectedRow& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Ours(c.format, c.args), c.expected);
  }
}

TEST(FormatText, SmallBuffersGetWholeCharactersAndATerminator) {
  char one[4] = "xyz";
  EXPECT_EQ(CharCode_FormatN(65001, 0, 65001, 1200, one, 1, "abc"), 0);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(one[1], 'y');
  char none[4] = "xyz";
  EXPECT_EQ(CharCode_FormatN(65001, 0, 65001, 1200, none, 0, "abc"), 0);
  EXPECT_STREQ(none, "xyz");
  EXPECT_EQ(CharCode_FormatN(4242, 0, 65001, 1200, none, 4, "abc"), 0);

  // Every size from 0 to the full length, in three output codes.
  const std::u32string text = U"a\u3042%b\U0001F600";
  for (CharCode code : {65001, 1200, 32767}) {
    const int unit = CharCode_GetUnitSize(code);
    std::vector<uint8_t> format(64, 0);
    uint8_t* p = format.data();
    for (char32_t c : text) p += CharCode_PutChar(static_cast<uint32_t>(c), code, p);
    p += CharCode_PutChar('%', code, p);
    p += CharCode_PutChar('d', code, p);
    std::vector<uint8_t> full(256, 0);
    const int fullUnits = CharCode_FormatN(code, 0, 65001, 1200, full.data(), 64, format.data(), 12345);
    ASSERT_GT(fullUnits, 0);
    for (int size = 0; size <= fullUnits + 2; ++size) {
      SCOPED_TRACE(testing::Message() << "code " << code << " size " << size);
      std::vector<uint8_t> dest(256, 0xEE);
      const int units = CharCode_FormatN(code, 0, 65001, 1200, dest.data(), size, format.data(), 12345);
      EXPECT_EQ(dest[static_cast<size_t>(size * unit)], 0xEE) << "wrote past the buffer";
      if (size == 0) {
        EXPECT_EQ(units, 0);
        continue;
      }
      EXPECT_LT(units, size);
      EXPECT_EQ(CharCode_StrLength(code, dest.data()), units);
      EXPECT_EQ(std::memcmp(dest.data(), full.data(), static_cast<size_t>(units * unit)), 0);
      // Cut only between whole characters.
      EXPECT_EQ(
          CharCode_CountChars(dest.data(), code),
          CharCode_CountChars(full.data(), code) - CharCode_CountChars(full.data() + units * unit, code));
      if (size > fullUnits) {
        EXPECT_EQ(units, fullUnits);
      }
    }
  }
}

TEST(FormatText, StringArgumentsAreConvertedFromTheirOwnCode) {
  // A Shift-JIS format with a UTF-8 '%s' (narrow code 65001) and a UTF-16 '%S'.
  char sjis[64];
  const char* utf8 =
      "\xE3\x81\x82"
      "b";  // あb
  const wchar_t* wide = L"\u3044c";
  EXPECT_EQ(CharCode_FormatN(932, 0, 65001, 1200, sjis, 64, "[%s|%S|%c]", utf8, wide, 'z'), 11);
  EXPECT_STREQ(sjis,
               "[\x82\xA0"
               "b|\x82\xA2"
               "c|z]");
  // A UTF-8 format whose narrow code is Shift-JIS.
  char out[64];
  EXPECT_GT(CharCode_FormatN(65001, 0, 932, 1200, out, 64, "%s/%S", "\x82\xA0", L"\u3042"), 0);
  EXPECT_STREQ(out, "\xE3\x81\x82/\xE3\x81\x82");
  // A wide format: '%s' is wide, '%S' and '%C' narrow.
  wchar_t wout[64];
  EXPECT_EQ(CharCode_FormatN(1200, 1, 65001, 1200, wout, 64, L"%s+%S+%C+%c", L"\u65E5", "\xE6\x9C\xAC", 'q',
                             0x3042),
            7);
  EXPECT_EQ(std::wstring(wout), L"\u65E5+\u672C+q+\u3042");
  // Precision counts units of the output code, after conversion.
  EXPECT_EQ(
      CharCode_FormatN(1200, 1, 65001, 1200, wout, 64, L"[%.2S]", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), 4);
  EXPECT_EQ(std::wstring(wout), L"[\u65E5\u672C]");
  // A long converted argument takes a work block instead of the local buffer.
  const std::string longText(3000, 'k');
  std::vector<wchar_t> longOut(4000);
  EXPECT_EQ(CharCode_FormatN(1200, 1, 65001, 1200, longOut.data(), 4000, L"<%S>", longText.c_str()), 3002);
  EXPECT_EQ(std::wstring(longOut.data()), L"<" + std::wstring(3000, L'k') + L">");
  // A character argument is cut to the unit size of its code before conversion.
  EXPECT_EQ(CharCode_FormatN(1200, 1, 65001, 1200, wout, 64, L"%c", 0x12041), 1);
  EXPECT_EQ(std::wstring(wout), L"\u2041");
}

TEST(FormatText, FormatsInEveryOutputCode) {
  for (CharCode code : {932, 936, 1252, 1200, 1201, 32766, 32767, 65001}) {
    SCOPED_TRACE(code);
    const int unit = CharCode_GetUnitSize(code);
    std::vector<uint8_t> format(128, 0);
    CharCode_ConvertString("n=%+06d x=%#x s=%s g=%g", -1, 65001, format.data(), 128, code);
    std::vector<uint8_t> dest(256, 0);
    const int units =
        CharCode_FormatN(code, 0, 32765, 1200, dest.data(), 64, format.data(), 42, 255, "ok", 0.5);
    std::vector<uint8_t> expected(256, 0);
    const int bytes =
        CharCode_ConvertString("n=+00042 x=0xff s=ok g=0.5", -1, 65001, expected.data(), 256, code);
    EXPECT_EQ(units, bytes / unit - 1);
    EXPECT_EQ(dest, expected);
  }
  // The unbounded forms.
  wchar_t wide[32];
  EXPECT_EQ(CharCode_Format(1200, 1, 65001, 1200, wide, L"%d-%s", 7, L"x"), 3);
  EXPECT_EQ(std::wstring(wide), L"7-x");
}

TEST(FormatText, LongFormatsAndHugePrecisions) {
  const std::string longFormat = std::string(2000, '.') + "%d" + std::string(2000, '.');
  std::vector<char> out(5000);
  EXPECT_EQ(CharCode_FormatN(65001, 0, 65001, 1200, out.data(), 5000, longFormat.c_str(), 7), 4001);
  EXPECT_EQ(std::string(out.data()), std::string(2000, '.') + "7" + std::string(2000, '.'));
  EXPECT_EQ(CharCode_FormatN(65001, 0, 65001, 1200, out.data(), 5000, "%.1500d", 5), 1500);
  EXPECT_EQ(std::string(out.data()), std::string(1499, '0') + "5");
  EXPECT_EQ(CharCode_FormatN(65001, 0, 65001, 1200, out.data(), 5000, "%.1200f", 0.5), 1202);
  EXPECT_EQ(std::string(out.data()), "0.5" + std::string(1199, '0'));
  EXPECT_EQ(CharCode_FormatN(65001, 0, 65001, 1200, out.data(), 5000, "%.1100e", 1.0), 1107);
  EXPECT_EQ(std::string(out.data(), 8), "1.000000");
  EXPECT_EQ(std::string(out.data() + 1102), "e+000");
  // A huge width stops at the end of the buffer.
  EXPECT_EQ(CharCode_FormatN(65001, 0, 65001, 1200, out.data(), 100, "%999999999d", 1), 99);
  EXPECT_EQ(CharCode_FormatN(65001, 0, 65001, 1200, out.data(), 100, "%*s", 2000000000, "x"), 99);
}

TEST(FormatScan, ReadsValuesAsTheLibraryExpects) {
  int value = -1;
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, "VID_045E", "VID_%4X", &value), 1);
  EXPECT_EQ(value, 0x45E);
  value = -1;
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, "0", "%i", &value), 0);
  EXPECT_EQ(value, -1);

  struct IntCase {
    const char* source;
    const char* format;
    int count;
    int first;
    int second;
  };
  const IntCase cases[] = {
      {"12 34", "%d %d", 2, 12, 34},
      {"  -7,8", "%d,%d", 2, -7, 8},
      {"+7", "%d", 0, -1, -1},  // '+' is not accepted
      {"0x1F 010", "%i %i", 2, 0x1F, 8},
      {"17 ff", "%o %x", 2, 15, 255},
      {"123456", "%3d%d", 2, 123, 456},
      {"-123", "%3d", 1, -12, -1},
      {"PID_0a1b&x", "PID_%4x&%d", 1, 0xA1B, -1},
      {"a5", "b%d", 1, 5, -1},      // a mismatch consumes and scanning goes on
      {"5 6", "%*d %d", 1, 6, -1},  // suppressed: read, not stored, not counted
      {"9", "%0d", 0, -1, -1},      // a width of 0 ends scanning
      {"4 5", "%d%q%d", 3, 4, 5},   // an unknown letter counts and takes no argument
      {"", "%d", 0, -1, -1},
      {"50%", "%d%%", 1, 50, -1},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.source << "\" with \"" << c.format << '"');
    int first = -1;
    int second = -1;
    EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, c.source, c.format, &first, &second), c.count);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }

  int64_t big = 0;
  short small = 0;
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, "-123456789012 70000", "%I64d %hd", &big, &small), 2);
  EXPECT_EQ(big, -123456789012LL);
  EXPECT_EQ(small, static_cast<short>(70000));

  float single = 0;
  double twice = 0;
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, "1.5e2 -.25E-1", "%f %lf", &single, &twice), 2);
  EXPECT_EQ(single, 150.0f);
  EXPECT_DOUBLE_EQ(twice, -0.025);
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, ".", "%f", &single), 0);
}

// A scanned double is its digits times a power of ten that is built first, one factor of ten
// (or one division by ten) at a time: the expected values are built here the same way.
TEST(FormatScan, ADoubleIsItsDigitsTimesAPowerOfTenBuiltStepByStep) {
  auto power = [](int exponent) {
    double built = 1.0;
    for (int i = 0; i < exponent; ++i) built *= 10.0;
    for (int i = 0; i > exponent; --i) built /= 10.0;
    return built;
  };
  struct Case {
    const char* name;
    const char* source;
    double digits;
    int exponent;
  };
  const Case cases[] = {
      {"123e-5 differs from dividing the digits five times", "123e-5", 123.0, -5},
      {"123e-7", "123e-7", 123.0, -7},
      {"25e-7", "25e-7", 25.0, -7},
      {"3e23 differs from multiplying the digits 23 times", "3e23", 3.0, 23},
      {"123e21", "123e21", 123.0, 21},
      {"7e+2", "7e+2", 7.0, 2},
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, c.source, "%lf", &value), 1) << c.name;
    EXPECT_EQ(value, c.digits * power(c.exponent)) << c.name;
  }
  double zero = 1;
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, "0e400", "%lf", &zero), 1);
  EXPECT_EQ(zero, 0.0) << "a zero whose power of ten overflows stays zero";
}

TEST(FormatScan, ReadsTextIntoEitherCode) {
  char word[32] = {};
  wchar_t wide[32] = {};
  char letters[8] = "#######";
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200,
                          "  \xE3\x81\x82"
                          "bc  def gh",
                          "%s %S%3c", word, wide, letters),
            3);
  EXPECT_STREQ(word,
               "\xE3\x81\x82"
               "bc");
  EXPECT_EQ(std::wstring(wide), L"def");
  EXPECT_EQ(std::string(letters), " gh####");  // '%c' keeps white space and adds no terminator

  // Width counts units of the target code.
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, "\xE3\x81\x82\xE3\x81\x84", "%4s", word), 1);
  EXPECT_STREQ(word, "\xE3\x81\x82");
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, "\xE3\x81\x82\xE3\x81\x84", "%1S", wide), 1);
  EXPECT_EQ(std::wstring(wide), L"\u3042");

  // A wide source and format: '%s' is wide, '%S' narrow in the narrow code (Shift-JIS here).
  char sjis[16] = {};
  EXPECT_EQ(CharCode_Scan(1200, 1, 932, 1200, L"\u3042x \u3044", L"%s %S", wide, sjis), 2);
  EXPECT_EQ(std::wstring(wide), L"\u3042x");
  EXPECT_STREQ(sjis, "\x82\xA2");

  char set[16] = {};
  char rest[16] = {};
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, "abc123-xyz", "%[a-c1-2]%[^-]", set, rest), 2);
  EXPECT_STREQ(set, "abc12");
  EXPECT_STREQ(rest, "3");
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, "abc", "%l[a-z]", set), 0);  // no size prefix with '['
  EXPECT_EQ(CharCode_Scan(65001, 0, 65001, 1200, "aaaa", "%2[a]", set), 1);
  EXPECT_STREQ(set, "aa");
}

}  // namespace
