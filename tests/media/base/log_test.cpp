#include "media/base/log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "media/base/char_code.h"
#include "media/base/log_line.h"
#include "media/base/memory.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "tests/media/base/log_capture.h"

using namespace DiVod;
using TestSupport::LogCapture;
using TestSupport::Utf8;

namespace {

std::atomic<uint32_t> clockMilliseconds{0};
uint32_t TestClock() { return clockMilliseconds.load(); }

const std::string kSignature = "\xEF\xBB\xBF";

// The log starts at 1000 ms on a clock the test moves.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clockMilliseconds = 1000;
    System_SetMillisecondSource(TestClock);
    capture_ = std::make_unique<LogCapture>();
    while (Log_GetIndent() > 0) Log_Unindent();
  }
  void TearDown() override {
    while (Log_GetIndent() > 0) Log_Unindent();
    Log_SetFileOutput(1);
    capture_.reset();
    System_SetMillisecondSource(nullptr);
  }
  void At(uint32_t milliseconds) { clockMilliseconds = milliseconds; }
  std::unique_ptr<LogCapture> capture_;
};

TEST_F(LogTest, LinesAreStampedIndentedAndEndedWithCrLf) {
  Log_CreateFile();
  struct Case {
    uint32_t at;
    int indent;
    const wchar_t* text;
  };
  const Case cases[] = {
      {1123, 0, L"abc"},       // continues on the next append: one stamp only
      {1125, 0, L"def\n"},     //
      {1200, 2, L"nested\n"},  // two tabs
      {1300, 0, L"a\nb\n"},    // bare line feeds become CR LF
      {1400, 0, L"a\r\nb\n"},  // from the first CR LF on, the rest is copied unchanged
      {1500, 0, L"\nlead\n"},  // a line feed at the very start too
      {1600, 1, L"x\n"},       //
  };
  for (const Case& c : cases) {
    At(c.at);
    while (Log_GetIndent() < c.indent) Log_Indent();
    while (Log_GetIndent() > c.indent) Log_Unindent();
    Log_AddWide(c.text);
  }
  EXPECT_EQ(kSignature +
                "123:abcdef\r\n"
                "200:\t\tnested\r\n"
                "300:a\r\nb\r\n"
                "400:a\r\nb\n"
                "500:\r\nlead\r\n"
                "600:\tx\r\n",
            capture_->Bytes());
}

// A message entry (UTF-16, code page 932, narrow) decides the end of its line in one place: a text
// without its own line feed is a whole line, unless it announces a step whose outcome follows
// ("..." or a label followed by spaces), which leaves the line open for the next text. The core
// append keeps every line open that its text does not end.
TEST_F(LogTest, AMessageWithoutItsLineFeedEndsItsLineUnlessItAnnouncesWhatFollows) {
  Log_CreateFile();
  Log_AddUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
  Log_AddUtf16(u"次の行\n");
  Log_AddUtf16(u"初期化... ");
  Log_AddUtf16(u"成功\n");
  Log_AddUtf16(u"取得を試みます...");
  Log_AddUtf16(u"取得に失敗。");
  Log_AddUtf16(u"使用しません。\n");
  Log_AddUtf16(u"ＯＳ  ");
  Log_AddUtf16(u"Windows 10\n");
  Log_AddCp932("cp932");
  Log_AddNarrow("narrow");
  EXPECT_EQ(-1, Log_AddUtf16WithErrorCode(5, u"with a code"));
  Log_AddWide(L"core ");
  Log_AddWide(L"stays open");
  Log_AddWide(L"\n");
  Log_AddUtf16(u"");
  Log_AddUtf16(u"last");
  EXPECT_EQ(Utf8(u8"0:マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\r\n"
                 u8"0:次の行\r\n"
                 u8"0:初期化... 成功\r\n"
                 u8"0:取得を試みます...取得に失敗。\r\n"
                 u8"0:使用しません。\r\n"
                 u8"0:ＯＳ  Windows 10\r\n"
                 u8"0:cp932\r\n"
                 u8"0:narrow\r\n"
                 u8"0:with a code\r\n"
                 u8"0:core stays open\r\n"
                 u8"0:last\r\n"),
            capture_->Text());
}

TEST_F(LogTest, UnindentStopsAtZero) {
  Log_Unindent();
  EXPECT_EQ(0, Log_GetIndent());
  Log_Indent();
  Log_Unindent();
  Log_Unindent();
  EXPECT_EQ(0, Log_GetIndent());
}

TEST_F(LogTest, EntriesConvertTheirCodesToUtf8) {
  Log_CreateFile();
  Log_AddUtf16(u"UTF-16 テキスト\n");
  Log_AddCp932("\x83\x65\x83\x4C\x83\x58\x83\x67\n");  // "テキスト" in code page 932
  Log_AddFormatUtf16(L"数 %d と %s", 42, L"文字");
  Log_AddFormatWide(L"wide %d", 7);
  Log_AddFormatCp932("cp932 %s %d", "\x83\x65", 5);
  const std::string text = capture_->Text();
  EXPECT_EQ("0:" + Utf8(u8"UTF-16 テキスト") + "\r\n0:" + Utf8(u8"テキスト") +
                "\r\n0:" + Utf8(u8"数 42 と 文字") + "\r\n0:wide 7\r\n0:cp932 " + Utf8(u8"テ") + " 5\r\n",
            text);
}

TEST_F(LogTest, NarrowEntriesUseTheCurrentNarrowCode) {
  Log_CreateFile();
  const CharCode previous = Base_GetNarrowCharCode();
  SetNarrowCharCode(kCharCodeUtf8);
  Log_AddNarrow(reinterpret_cast<const char*>(u8"ナロー\n"));
  EXPECT_EQ(-1, Log_AddError(reinterpret_cast<const char*>(u8"エラー\n")));
  SetNarrowCharCode(previous);
  EXPECT_EQ("0:" + Utf8(u8"ナロー") + "\r\n0:" + Utf8(u8"エラー") + "\r\n", capture_->Text());
}

TEST_F(LogTest, LongTextsAreWrittenWhole) {
  Log_CreateFile();
  std::wstring longText;
  for (int i = 0; i < 3000; ++i) longText += static_cast<wchar_t>(L'a' + i % 26);
  longText += L"\n";
  Log_AddWide(longText.c_str());
  std::u16string longUtf16(longText.begin(), longText.end());
  Log_AddUtf16(longUtf16.c_str());
  const std::string expectedLine = "0:" + std::string(longText.begin(), longText.end() - 1) + "\r\n";
  // A character outside the basic plane across the file writer's 600-unit pieces.
  std::wstring pair(597, L'b');
  pair += L"\U0001F600 and after\n";
  Log_AddWide(pair.c_str());
  const std::string expectedPair = "0:" + std::string(597, 'b') + "\xF0\x9F\x98\x80 and after\r\n";
  EXPECT_EQ(expectedLine + expectedLine + expectedPair, capture_->Text());
  EXPECT_EQ(0, Mem_GetBlockCount()) << "the long-text buffers were freed";
}

TEST_F(LogTest, ErrorCodeIsRecordedEvenWithOutputOff) {
  Log_SetFileOutput(0);
  EXPECT_EQ(-1, Log_AddUtf16WithErrorCode(0x01010003, u"ウインドウの作成に失敗しました\n"));
  EXPECT_EQ(0x01010003, System_GetLastErrorCode());
  EXPECT_STREQ(L"ウインドウの作成に失敗しました\n", System_GetLastErrorMessage());
  EXPECT_EQ(0, Log_AddWide(L"dropped\n"));
  EXPECT_EQ(0, Log_CreateFile());
  EXPECT_FALSE(TestSupport::FileExists(capture_->Path())) << "no file is created or written";

  Log_SetFileOutput(1);
  EXPECT_EQ(-1, Log_AddFormatUtf16WithErrorCode(0x01010004, L"code %d", 4));
  EXPECT_EQ(0x01010004, System_GetLastErrorCode());
  EXPECT_STREQ(L"code 4\n", System_GetLastErrorMessage());
  EXPECT_EQ("0:code 4\r\n", capture_->Text());
}

// Every line of a log: a time stamp, its tabs and some text; no empty line and no line that holds
// only its time stamp.
std::vector<std::string> LinesWithoutText(const std::string& text) {
  static const std::regex kLine("[0-9]+:\t*[^\t\r\n][^\r\n]*");
  std::vector<std::string> wrong;
  size_t start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    const std::string line = text.substr(start, end - start);
    if (!std::regex_match(line, kLine)) wrong.push_back(line);
    start = end + 2;
  }
  return wrong;
}

// A formatted message is one line whether its text ends in its own line feed or not: the log adds
// the line feed only where it is missing, on every formatted entry; and the end of a line asked
// for after a text that ended its own adds nothing.
TEST_F(LogTest, FormattedMessagesAreOneLineEachWithOrWithoutTheirOwnLineFeed) {
  Log_CreateFile();
  Log_AddFormatUtf16(L"utf16 %d\n", 1);
  Log_AddFormatUtf16(u"utf16 %d", 2);
  EXPECT_EQ(-1, Log_AddFormatUtf16WithErrorCode(7, L"code %d\n", 3));
  EXPECT_STREQ(L"code 3\n", System_GetLastErrorMessage());
  Log_AddFormatWide(L"wide %d\n", 4);
  Log_AddFormatCp932("cp932 %d\n", 5);
  Log_Indent();
  Log_AddFormatUtf16(L"size %d byte )\n", 6);
  Log_Unindent();
  Log_AddWide(L"closed\n");
  EXPECT_EQ(0, Log_EndLine());
  Log_AddWide(L"open");
  Log_EndLine();
  Log_EndLine();
  const std::string text = capture_->Text();
  EXPECT_EQ("0:utf16 1\r\n0:utf16 2\r\n0:code 3\r\n0:wide 4\r\n0:cp932 5\r\n0:\tsize 6 byte )\r\n0:closed\r\n"
            "0:open\r\n",
            text);
  EXPECT_EQ(LinesWithoutText(text), std::vector<std::string>{});
}

TEST_F(LogTest, StartRecreatesTheFileAndBuildsThePath) {
  Log_AddWide(L"first run\n");
  EXPECT_EQ(kSignature + "0:first run\r\n", capture_->Bytes());
  Log_Terminate();
  At(5000);
  Log_AddWide(L"second run\n");
  EXPECT_EQ(kSignature + "0:second run\r\n", capture_->Bytes()) << "a new start makes a new file";
  wchar_t path[2048];
  Log_BuildFilePath(path, sizeof(path));
  EXPECT_EQ(capture_->Path(), std::wstring(path));
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

DWORD WINAPI WriteLines(LPVOID parameter) {
  const int writer = static_cast<int>(reinterpret_cast<uintptr_t>(parameter));
  for (int line = 0; line < 300; ++line) {
    Log_AddFormatUtf16(L"writer %d line %d %s", writer, line, L"ー終わり");
  }
  return 0;
}

// Eight threads append at once, the first of them starting the log: no line is lost or split,
// and the file is created once.
TEST_F(LogTest, EightThreadsWritingAtOnceLoseAndSplitNoLine) {
  for (int round = 0; round < 3; ++round) {
    Log_SetFolder(capture_->Folder().c_str());  // the next append starts the log afresh
    DeleteFileW(capture_->Path().c_str());
    HANDLE threads[8];
    for (int i = 0; i < 8; ++i) {
      threads[i] = CreateThread(nullptr, 0, WriteLines, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(i)),
                                0, nullptr);
    }
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(8, threads, TRUE, 120000));
    for (HANDLE thread : threads) CloseHandle(thread);

    const std::string bytes = capture_->Bytes();
    ASSERT_EQ(kSignature, bytes.substr(0, 3));
    EXPECT_EQ(std::string::npos, bytes.find(kSignature, 3)) << "the file was created once";
    const std::regex linePattern("0:writer ([0-7]) line ([0-9]+) " + Utf8(u8"ー終わり"));
    std::map<int, std::vector<bool>> seen;
    for (const std::string& line : SplitLines(bytes.substr(3))) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, linePattern)) << "round " << round << ": [" << line << "]";
      std::vector<bool>& lines = seen[std::stoi(match[1])];
      lines.resize(300);
      const int number = std::stoi(match[2]);
      EXPECT_FALSE(lines[static_cast<size_t>(number)]) << "line written twice";
      lines[static_cast<size_t>(number)] = true;
    }
    ASSERT_EQ(8u, seen.size());
    for (auto& [writer, lines] : seen) {
      for (size_t line = 0; line < 300; ++line) EXPECT_TRUE(lines[line]) << writer << " lost line " << line;
    }
  }
}

TEST(ScreenLog, RefusesToStartWithoutWindowOrDevice) {
  EXPECT_EQ(0, LogWin_MayStart());
  EXPECT_EQ(-1, ScreenLog_Initialize());
  EXPECT_EQ(0, ScreenLog_IsEnabled());
  EXPECT_EQ(0, ScreenLog_Terminate());
}

}  // namespace
