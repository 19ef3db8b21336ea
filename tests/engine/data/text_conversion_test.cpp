/*
 * Checks the conversions between UTF-8, wide text and code pages, and the helpers that work on
 * text with embedded control runs. The functions that return pointers place their results in rings
 * of 10 belonging to the calling thread, so the tests copy a result at once or count the calls
 * made since. A run is byte 1, a length byte that counts itself and the arguments, and then the
 * arguments. The helpers must step over runs as a unit, because an argument may look like a letter
 * or a lead byte.
 */
#include "engine/data/text_conversion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kJapaneseLocale[] = "jpn_jpn.932";

// "ようこそ" in UTF-8 and in code page 932.
const std::string kWelcomeUtf8 = "\xE3\x82\x88\xE3\x81\x86\xE3\x81\x93\xE3\x81\x9D";
// Four characters take 8 bytes here and 12 in UTF-8, so a length taken from the wrong side shows
// up.
const std::string kWelcomeCp932 = "\x82\xE6\x82\xA4\x82\xB1\x82\xBB";
// "旅" in UTF-8 and in code page 932.
const std::string kJourneyUtf8 = "\xE6\x97\x85";
const std::string kJourneyCp932 = "\x97\xB7";

TEST(TextConversion, CodePage932ConvertsBothWays) {
  int32_t length = -1;
  EXPECT_EQ(CodePageToUtf8(kWelcomeCp932, &length, kJapaneseLocale), kWelcomeUtf8);
  // The reported length counts bytes of the UTF-8 result, 12 here, not characters and not source
  // bytes.
  EXPECT_EQ(length, static_cast<int32_t>(kWelcomeUtf8.size()));
  EXPECT_EQ(std::string(Utf8ToCodePage(kWelcomeUtf8, kJapaneseLocale)), kWelcomeCp932);
  EXPECT_EQ(std::wstring(Utf8ToWide(kWelcomeUtf8)), L"\u3088\u3046\u3053\u305D");
  EXPECT_EQ(std::string(WideToUtf8(L"\u3088\u3046\u3053\u305D")), kWelcomeUtf8);
  EXPECT_EQ(std::string(WideToCodePage(L"\u3088\u3046\u3053\u305D", kJapaneseLocale)), kWelcomeCp932);
}

TEST(TextConversion, LocaleTextNamesTheCodePage) {
  struct Case {
    const char* locale;
    uint32_t codePage;
  };
  // The letters before the dot play no part in the result. With "x.y.936" the first dot is
  // followed by a letter, which gives 0; taking the text after the last dot would give 936.
  const Case cases[] = {
      {"jpn_jpn.932", 932}, {"KOR_KOR.949", 949}, {"ENU_USA.1252", 1252}, {"no dot", 0}, {"", 0},
      {"x.y.936", 0}};
  for (const Case& c : cases) EXPECT_EQ(LocaleCodePage(c.locale), c.codePage) << c.locale;
  // Code page 949: the first Hangul syllable.
  EXPECT_EQ(CodePageToUtf8("\xB0\xA1", nullptr, "KOR_KOR.949"), "\xEA\xB0\x80");
}

TEST(TextConversion, EmptyCodePageTextGivesEmptyResultAndLength) {
  // Preset to 99 so that the 0 below proves the function writes the length even for empty text.
  int32_t length = 99;
  EXPECT_EQ(CodePageToUtf8("", &length, kJapaneseLocale), "");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(CodePageToUtf8(nullptr, &length, kJapaneseLocale), "");
}

TEST(TextConversion, WideToCodePageSkipsALeadingByteOrderMarkOnlyBeforeText) {
  EXPECT_EQ(std::string(WideToCodePage(L"\uFEFFab", kJapaneseLocale)), "ab");
  // The byte-swapped form of the mark is skipped as well.
  EXPECT_EQ(std::string(WideToCodePage(L"\uFFFEab", kJapaneseLocale)), "ab");
  // A text that is only the mark keeps it (the system gives its stand-in character).
  EXPECT_FALSE(std::string(WideToCodePage(L"\uFEFF", kJapaneseLocale)).empty());
}

// Each ring keeps 10 results: the 11th call overwrites the 1st, the ones between stay.
TEST(TextConversion, RingResultsStayValidForNineFurtherCalls) {
  {
    // Earlier calls may have left the ring at any position. Ten calls in a row still fill every
    // slot once, so the test needs no known starting point.
    std::vector<const wchar_t*> results;
    for (int i = 0; i < 10; ++i) results.push_back(Utf8ToWide(std::to_string(100 + i)));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(std::wstring(results[i]), std::to_wstring(100 + i));
    const wchar_t* eleventh = Utf8ToWide("eleven");
    // Compares addresses, not texts: the eleventh result lies in the very buffer the first one
    // used.
    EXPECT_EQ(eleventh, results[0]);
    EXPECT_EQ(std::wstring(results[0]), L"eleven");
    EXPECT_EQ(std::wstring(results[1]), L"101");
  }
  {
    std::vector<const char*> results;
    for (int i = 0; i < 10; ++i) results.push_back(WideToUtf8(std::to_wstring(200 + i)));
    const char* eleventh = WideToUtf8(L"eleven");
    EXPECT_EQ(eleventh, results[0]);
    // Starts at 1 because slot 0 now holds the eleventh text.
    for (int i = 1; i < 10; ++i) EXPECT_EQ(std::string(results[i]), std::to_string(200 + i));
  }
  {
    std::vector<const char*> results;
    for (int i = 0; i < 10; ++i) results.push_back(Utf8ToCodePage(std::to_string(300 + i), kJapaneseLocale));
    const char* eleventh = Utf8ToCodePage("eleven", kJapaneseLocale);
    EXPECT_EQ(eleventh, results[0]);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(std::string(results[i]), std::to_string(300 + i));
  }
  {
    std::vector<const char*> results;
    for (int i = 0; i < 10; ++i)
      results.push_back(WideToCodePage(std::to_wstring(400 + i).c_str(), kJapaneseLocale));
    const char* eleventh = WideToCodePage(L"eleven", kJapaneseLocale);
    EXPECT_EQ(eleventh, results[0]);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(std::string(results[i]), std::to_string(400 + i));
  }
}

// The download worker converts on its own thread: its calls never disturb the main thread's
// results.
TEST(TextConversion, ThreadsKeepTheirOwnRings) {
  // Held across thousands of conversions in the workers. A ring shared between threads would have
  // overwritten it after ten.
  const wchar_t* mine = Utf8ToWide("main thread text");
  std::atomic<bool> wrong{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop variable changes while the workers
    // run; the flag is shared and therefore atomic.
    workers.emplace_back([t, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        const std::string text = "worker " + std::to_string(t) + " " + std::to_string(i);
        const wchar_t* wide = Utf8ToWide(text);
        const char* back = WideToUtf8(wide);
        if (text != back ||
            CodePageToUtf8(Utf8ToCodePage(text, kJapaneseLocale), nullptr, kJapaneseLocale) != text)
          wrong = true;
      }
      // Called only after the loop, when the pointers it got from the rings are no longer used.
      ReleaseThreadConversionRings();
      // A thread that converts again after releasing gets fresh rings.
      if (std::string(WideToUtf8(Utf8ToWide("again"))) != "again") wrong = true;
      ReleaseThreadConversionRings();
    });
  }
  // Joining comes before the flag is read, so each worker has finished its checks, and before the
  // flag goes out of scope.
  for (std::thread& worker : workers) worker.join();
  EXPECT_FALSE(wrong.load());
  EXPECT_EQ(std::wstring(mine), L"main thread text");
}

TEST(TextConversion, KeepCodesConvertsTextAroundRunsAndCopiesRuns) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // Length byte 2 covers itself and one argument, so the whole run is 3 bytes long. The explicit
  // size keeps the run's bytes independent of any terminator.
  const std::string run = std::string("\x01\x02\x05", 3);
  const std::string longRun = std::string("\x01\x10", 2) + "\x82\xA0";  // length byte 16
  const Case cases[] = {
      {"run between words", kWelcomeCp932 + run + kJourneyCp932, kWelcomeUtf8 + run + kJourneyUtf8},
      {"run first", run + kJourneyCp932, run + kJourneyUtf8},
      {"run last", kJourneyCp932 + run, kJourneyUtf8 + run},
      {"two runs", run + run, run + run},
      {"no run", kWelcomeCp932, kWelcomeUtf8},
      {"empty", "", ""},
      // A run of length 16 or more is not a run: everything converts as text.
      {"long run", kJourneyCp932 + longRun, kJourneyUtf8 + std::string("\x01\x10", 2) + "\xE3\x81\x82"},
      // A run's argument bytes are not converted even when they look like a lead byte.
      {"lead byte inside run", std::string("\x01\x03\x17\x82", 4) + kJourneyCp932,
       std::string("\x01\x03\x17\x82", 4) + kJourneyUtf8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CodePageToUtf8KeepCodes(c.input, kJapaneseLocale), c.expected) << c.name;
}

TEST(TextConversion, IsValidUtf8FollowsLeadBytes) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The lead byte decides how many continuation bytes must follow: one after 0xC3, two after 0xE3,
  // three after 0xF0. A continuation byte cannot begin a character, and 0xF8 is not accepted as a
  // lead byte.
  const Case cases[] = {
      {"a", true},
      {"", true},
      {"\xC3\xA9", true},
      {"\xC3\x28", false},
      {"\xE3\x81", false},  // cut short
      {"\xE3\x81\x82", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF0\x9F\x98", false},
      {"\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xC0\x80", true},  // overlong forms are not looked at
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
  // Null is invalid, whereas the empty text above is valid.
  EXPECT_FALSE(IsValidUtf8(nullptr));
}

TEST(TextConversion, CountHalfWidthUnitsByCharacter) {
  struct Case {
    const char* name;
    std::string text;
    int32_t width;
  };
  // Printable ASCII and U+FF66 to U+FFDF count 1, other characters 2, control bytes and stray
  // continuation bytes 0. A cut character still counts by its lead byte: "a" plus the start of a
  // three-byte one gives 1 + 2 = 3.
  const Case cases[] = {
      {"ascii", "abc", 3},
      {"full width", "\xE3\x81\x82", 2},
      {"half-width katakana U+FF71", "\xEF\xBD\xB1", 1},
      {"U+FF66 first half-width", "\xEF\xBD\xA6", 1},
      {"U+FF65 before the range", "\xEF\xBD\xA5", 2},
      {"U+FFDF last half-width", "\xEF\xBF\x9F", 1},
      {"U+FFE0 after the range", "\xEF\xBF\xA0", 2},
      {"U+4F80", "\xE4\xBE\x80", 2},
      {"newline", "\n", 0},
      {"control bytes before half-width", std::string("\x01\x02\x05", 3) + "\xEF\xBD\xB1", 1},
      {"two-byte character", "\xC3\xA9", 2},
      {"four-byte character", "\xF0\x9F\x98\x80", 2},
      {"stray continuation byte",
       "\x80"
       "a",
       1},
      {"cut character", "a\xE3\x81", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(CountHalfWidthUnits(c.text), c.width) << c.name;
}

// The bytes are x, 1, 3, Z, a, y, a at indices 0 to 6. The 'a' at 4 belongs to the run, so the
// search for "a" answers 6. The four-byte pattern is searched for plainly and is found at 2,
// inside the run.
TEST(TextConversion, FindInCodedTextStepsOverRuns) {
  // A run whose argument holds 'a': "x" + [1, 3, 'Z', 'a'] + "ya".
  const std::string text = std::string("x\x01\x03Za", 5) + "ya";
  struct Case {
    const char* name;
    std::string pattern;
    int32_t start;
    int32_t expected;
  };
  const Case cases[] = {
      {"not inside a run", "a", 0, 6},
      {"run itself", std::string("\x01\x03", 2), 0, 1},
      {"plain two bytes", "ya", 0, 5},
      {"start after match", "x", 1, -1},
      {"empty pattern", "", 0, -1},
      {"absent", "q", 0, -1},
      {"long pattern searches plainly", "\x03Zay", 0, 2},
      {"start past the end", "a", 20, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindInCodedText(text, c.pattern, c.start), c.expected) << c.name;
}

TEST(TextConversion, StripTextCodesDropsRunsAndTheirArguments) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // With argument 9 the text up to the comma is kept, and the part from the comma through the next
  // ']' is dropped. With 0x17 or 0x22 everything through the ']' goes. Other runs vanish alone and
  // leave the text after them whole.
  const std::string ruby = std::string("\x01\x02\x09", 3);
  const std::string image = std::string("\x01\x02\x17", 3);
  const std::string smallImage = std::string("\x01\x02\x22", 3);
  const std::string colour = std::string("\x01\x03\x05\x02", 4);
  const Case cases[] = {
      {"ruby keeps base text", "A" + ruby + "base,ruby]after", "Abaseafter"},
      {"bracket before comma is copied", ruby + "b]x,r]y", "b]xy"},
      {"image drops the file", image + "Picture/a.png]after", "after"},
      {"small image drops the file", "x" + smallImage + "a.png]y", "xy"},
      {"other code drops only the run", "a" + colour + "b", "ab"},
      {"plain text", "plain", "plain"},
      {"cut run at the end", std::string("ab\x01", 3), "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripTextCodes(c.text), c.expected) << c.name;
}

}  // namespace
