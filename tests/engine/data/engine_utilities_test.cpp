#include "engine/data/engine_utilities.h"

#include <gtest/gtest.h>
#include <windows.h>
// sddl.h needs the types of windows.h first.
#include <sddl.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/data/engine_random.h"
#include "engine/data/interpreter_services.h"
#include "engine/data/system_calls.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"
#include "tests/engine/data/data_test_support.h"
#include "tests/support/child_program.h"

namespace {

using namespace DataTest;

class EngineUtilitiesTest : public DataTestBase {};

TEST_F(EngineUtilitiesTest, PathRuleKeepsPathsInsideTheGameFolder) {
  struct Case {
    const char* path;
    bool inside;
  };
  const Case cases[] = {
      {"Save/data.txt", true},
      {"data.txt", true},
      {"Data\\BasicData\\x.txt", true},
      {"..abc.txt", true},  // two dots and a letter at the start name a file
      {"a.b.c", true},
      {"", true},
      {"/x.txt", false},  // a leading separator is the drive's root
      {"\\x.txt", false},
      {"//host/share/x.txt", false},
      {"\\\\host\\share\\x.txt", false},
      {"/\\host\\share", false},
      {"Save/../x.txt", false},
      {"Save\\..\\x.txt", false},
      {"../x.txt", false},
      {"..\\x.txt", false},
      {"a..b", false},
      {"C:x.txt", false},
      {"C:\\Windows\\x.txt", false},
      {"%APPDATA%\\x.txt", false},
      {"./x.txt", false},
      {".\\x.txt", false},
      {"Save/./x.txt", false},
  };
  for (const Case& c : cases) {
    for (int32_t strictness : {0, 1}) {
      EXPECT_EQ(IsPathInsideGameFolder(strictness, c.path), c.inside)
          << c.path << " strictness " << strictness;
    }
  }
}

uint32_t FixedTick() { return 4321; }
uint32_t ZeroTick() { return 0; }

TEST_F(EngineUtilitiesTest, EngineRandomIsParkMillerWithTickReseeds) {
  const TickCountSource previous = SetEngineRandomTickSource(&FixedTick);
  EXPECT_EQ(EngineRandom(2, 1), 1u);
  EXPECT_EQ(EngineRandom(0), 16807u);
  EXPECT_EQ(EngineRandom(0), 282475249u);
  EXPECT_EQ(EngineRandom(1), 282475249u);  // reads the state unchanged
  EXPECT_EQ(EngineRandom(7), 282475249u);
  EXPECT_EQ(EngineRandom(2, 0), 4321u);  // a result of 0 reseeds from the tick count
  EXPECT_EQ(EngineRandom(1), 4321u);
  // A state that is a multiple of the modulus would step to 0: reseeded too.
  EXPECT_EQ(EngineRandom(2, 2147483647u), 2147483647u);
  EXPECT_EQ(EngineRandom(0), 4321u);
  // Every value lies in 1 to 2,000,000,000.
  EngineRandom(2, 123456789);
  for (int i = 0; i < 100000; ++i) {
    const uint32_t value = EngineRandom(0);
    ASSERT_GE(value, 1u);
    ASSERT_LE(value, 2000000000u);
  }
  SetEngineRandomTickSource(&ZeroTick);
  EXPECT_EQ(EngineRandom(2, 0), 0u);  // no better seed to give
  SetEngineRandomTickSource(previous);
}

TEST_F(EngineUtilitiesTest, CreateFolderPathMakesEveryLevelAndReturnsTheFileName) {
  TempFolder folder;
  const std::string base = folder.Text();
  EXPECT_EQ(CreateFolderPath("a\\b/c.txt", base), "c.txt");
  EXPECT_TRUE(fs::is_directory(folder.path() / "a"));
  EXPECT_TRUE(fs::is_directory(folder.path() / "a" / "b"));
  EXPECT_EQ(fs::current_path(), fs::path(folder.path()));
  EXPECT_EQ(CreateFolderPath("plain.txt", base), "plain.txt");
  // Parent steps are dropped, so nothing is made outside the base.
  EXPECT_EQ(CreateFolderPath("../up/x.txt", base), "x.txt");
  EXPECT_TRUE(fs::is_directory(folder.path() / "up"));
  EXPECT_FALSE(fs::exists(folder.path().parent_path() / "up"));
  EXPECT_EQ(CreateFolderPath("x/y/z/", base), "");
  EXPECT_TRUE(fs::is_directory(folder.path() / "x" / "y" / "z"));
}

TEST_F(EngineUtilitiesTest, MoveFolderContentsReplacesFilesAndSkipsDotNames) {
  TempFolder folder;
  const fs::path source = folder.path() / "source";
  const fs::path destination = folder.path() / "destination";
  WriteBytes(source / "new.txt", {1});
  WriteBytes(source / "same.txt", {2});
  WriteBytes(source / "sub" / "deep.txt", {3});
  WriteBytes(source / ".hidden", {4});
  WriteBytes(destination / "same.txt", {9, 9});
  WriteBytes(destination / "other.txt", {5});
  const std::string sourceText = Utf8ToCodePage(TextOf(source), "");
  const std::string destinationText = Utf8ToCodePage(TextOf(destination), "");
  EXPECT_EQ(MoveFolderContents(sourceText.c_str(), destinationText.c_str()), 1);
  EXPECT_EQ(ReadBytes(destination / "new.txt"), std::vector<uint8_t>{1});
  EXPECT_EQ(ReadBytes(destination / "same.txt"), std::vector<uint8_t>{2});
  EXPECT_EQ(ReadBytes(destination / "sub" / "deep.txt"), std::vector<uint8_t>{3});
  EXPECT_EQ(ReadBytes(destination / "other.txt"), std::vector<uint8_t>{5});
  EXPECT_FALSE(fs::exists(source / "new.txt"));
  EXPECT_FALSE(fs::exists(source / "sub"));
  EXPECT_TRUE(fs::exists(source / ".hidden"));
  EXPECT_FALSE(fs::exists(destination / ".hidden"));

  EXPECT_EQ(MoveFolderContents(nullptr, destinationText.c_str()), 0);
  EXPECT_EQ(MoveFolderContents((sourceText + "missing").c_str(), destinationText.c_str()), 0);
  // The same folder, by another case.
  std::string upper = destinationText;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(MoveFolderContents(destinationText.c_str(), upper.c_str()), 0);
}

TEST_F(EngineUtilitiesTest, DownloadedDataReplacesTheDataFiles) {
  TempFolder folder;
  DataFolderPath = folder.Text() + "Data/";
  const fs::path data = folder.path() / "Data";
  WriteBytes(data / "BasicData" / "Game.dat", {1});
  WriteBytes(data / "_NetDownloadData" / "BasicData" / "Game.dat", {2});
  WriteBytes(data / "_NetDownloadData" / "Picture" / "new.png", {3});
  ApplyNetDownloadData();
  EXPECT_EQ(ReadBytes(data / "BasicData" / "Game.dat"), std::vector<uint8_t>{2});
  EXPECT_EQ(ReadBytes(data / "Picture" / "new.png"), std::vector<uint8_t>{3});
  EXPECT_FALSE(fs::exists(data / "_NetDownloadData"));
  ApplyNetDownloadData();  // nothing left to apply
  EXPECT_EQ(ReadBytes(data / "BasicData" / "Game.dat"), std::vector<uint8_t>{2});
}

TEST_F(EngineUtilitiesTest, ErrorLogAppendsEntriesWithCrLf) {
  TempFolder folder;
  fs::current_path(folder.path());
  EXPECT_TRUE(AppendErrorLog("first"));
  EXPECT_TRUE(AppendErrorLog("two\nlines"));
  const std::vector<uint8_t> bytes = ReadBytes(folder.path() / "Game_ErrorLog.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first\r\ntwo\r\nlines\r\n");
}

TEST_F(EngineUtilitiesTest, ErrorBoxWritesTheLogOnlyWhileTheGameRuns) {
  TempFolder folder;
  fs::current_path(folder.path());
  ShowErrorBox("silent", "", "");
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt"));
  EXPECT_TRUE(RecordedErrorBoxes().empty());
  GameRuntimeState.RunMode = 1;
  ShowErrorBox("one", "two", "three");
  const std::vector<uint8_t> bytes = ReadBytes(folder.path() / "Game_ErrorLog.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "one\r\ntwo\r\nthree\r\n--------------------\r\n");
  EXPECT_EQ(LastErrorBoxText(), "one\ntwo\nthree");
  EXPECT_EQ(RecordedErrorBoxes().size(), 1u);
  GameRuntimeState.sceneReloadRequest = true;
  ShowErrorBox("during reload", "", "");
  EXPECT_EQ(RecordedErrorBoxes().size(), 1u);
}

TEST_F(EngineUtilitiesTest, WriteTextFileWritesTextModeOrReports) {
  TempFolder folder;
  const std::string path = folder.Text() + "out.txt";
  EXPECT_TRUE(WriteTextFile("a\nb", path));
  const std::vector<uint8_t> bytes = ReadBytes(PathOf(path));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a\r\nb");
  EXPECT_FALSE(WriteTextFile("x", folder.Text() + "no folder/out.txt"));
  const auto boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"\u66F8\u304D\u8FBC\u307F\u30A8\u30E9\u30FC");  // 書き込みエラー
  EXPECT_NE(boxes[0].text.find(L"no folder"), std::wstring::npos);
}

TEST_F(EngineUtilitiesTest, Encodings) {
  struct Base64Case {
    std::string bytes;
    std::string text;
  };
  const Base64Case base64[] = {{"", ""},
                               {"f", "Zg=="},
                               {"fo", "Zm8="},
                               {"foo", "Zm9v"},
                               {std::string("\xFB\xFF", 2), "+/8="},
                               {std::string(100, 'a'), std::string(136, '?')}};
  for (const Base64Case& c : base64) {
    const std::string encoded =
        EncodeBase64(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()));
    if (c.text.find('?') == std::string::npos) {
      EXPECT_EQ(encoded, c.text);
    } else {
      EXPECT_EQ(encoded.size(), c.text.size());  // one line, no breaks
      EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    }
  }
  struct UrlCase {
    std::string text;
    std::string encoded;
  };
  const UrlCase urls[] = {{"a b", "a+b"},  {"k=v&x=y", "k=v&x=y"},           {"*.-_", "*.-_"},
                          {"\xE3", "%E3"}, {"/?:#%+", "%2F%3F%3A%23%25%2B"}, {"Az09", "Az09"}};
  for (const UrlCase& c : urls) EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

TEST_F(EngineUtilitiesTest, IntToTextRingAndReplaceAll) {
  const char* first = IntToText(-12);
  EXPECT_STREQ(first, "-12");
  std::vector<const char*> between;
  for (int i = 1; i < 10; ++i) between.push_back(IntToText(i));
  EXPECT_STREQ(first, "-12");
  EXPECT_EQ(IntToText(2147483647), first);  // the 11th call reuses the 1st buffer
  EXPECT_STREQ(first, "2147483647");
  EXPECT_STREQ(between[0], "1");

  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");  // replacements are not searched again
  EXPECT_EQ(ReplaceAll("a//b///c", "//", "/"), "a/b//c");
  EXPECT_EQ(ReplaceAll("text", "", "x"), "text");
  EXPECT_EQ(ReplaceAll("abcabc", "bc", ""), "aa");
}

std::string TestLocation() { return " -->[MapEv3/5行]"; }

TEST_F(EngineUtilitiesTest, ChipNumbersConvertOrReport) {
  const InterpreterServices previous = SetInterpreterServices({nullptr, &TestLocation});
  GameRuntimeState.RunMode = 1;
  TempFolder folder;
  fs::current_path(folder.path());
  struct Case {
    int32_t chip;
    int32_t converted;
    bool reported;
  };
  const Case cases[] = {{8, 32, false}, {7, 7, false}, {0, 0, false},  {-11, 8, false}, {-34, 31, false},
                        {-35, 0, true}, {-5, 0, true}, {-10, 0, true}, {-1, 0, true},   {1000, 1024, false}};
  for (const Case& c : cases) {
    RecordedErrorBoxes().clear();
    EXPECT_EQ(ConvertChipNumber(c.chip), c.converted) << c.chip;
    ASSERT_EQ(RecordedErrorBoxes().size(), c.reported ? 1u : 0u) << c.chip;
    if (c.reported) {
      EXPECT_NE(RecordedErrorBoxes()[0].line2.find("[" + std::to_string(c.chip) + "]"), std::string::npos);
      EXPECT_EQ(RecordedErrorBoxes()[0].line3, TestLocation());
    }
  }
  SetInterpreterServices(previous);
}

TEST_F(EngineUtilitiesTest, MovieFileNames) {
  struct Case {
    const char* name;
    bool movie;
  };
  const Case cases[] = {{"Movie/op.avi", true}, {"A.MP4", true},      {".mpg", true},
                        {"x.OgV", true},        {"mp4", false},       {"x.mp3", false},
                        {"xmp4", false},        {"x.mp4.txt", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsMovieFileName(c.name), c.movie) << c.name;
}

TEST_F(EngineUtilitiesTest, ExecutableFolderEndsWithSeparator) {
  const std::wstring folder = GetExeFolderW();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), L'\\');
  wchar_t program[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  EXPECT_EQ(fs::path(program).parent_path(), fs::path(folder).parent_path());
  EXPECT_TRUE(fs::exists(fs::path(folder) / fs::path(program).filename()));
  EXPECT_EQ(GetExeFolder(), WideToUtf8(folder));
  EXPECT_FALSE(CopyTextToClipboard(""));
}

// Two programs write one file at once, as a second start of a game (refused, but it writes Game.ini
// first) does beside the running one: every write of each is swapped in, and the file is always
// the whole of one of them.
constexpr wchar_t kSharedFileVariable[] = L"REPLACE_FILE_WHOLE_TEST_FILE";
constexpr wchar_t kStartedEventVariable[] = L"REPLACE_FILE_WHOLE_TEST_EVENT";
constexpr int kSharedWrites = 400;
constexpr size_t kSharedFileBytes = 4096;

// The whole file as a reader that shares everything reads it; empty when it cannot be opened. (A
// plain open, which does not share deletion, is refused in the moment between a writer's rename of
// the file into place and the close of the handle the rename goes through, which every rename has.)
std::string ReadSharedFile(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(kSharedFileBytes + 1, '\0');
  DWORD read = 0;
  if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

// The writes that were not swapped in, of kSharedWrites writes of the letter; after each, the file
// must hold the whole of one writer's bytes (a reader's open handle may hold the other's rename
// back a try, which it waits out).
int FailedSharedWrites(const std::wstring& path, char letter, int* tornReads) {
  const std::string bytes(kSharedFileBytes, letter);
  int failed = 0;
  for (int i = 0; i < kSharedWrites; ++i) {
    if (!ReplaceFileWhole(path, bytes, false)) ++failed;
    const std::string kept = ReadSharedFile(path);
    const bool whole =
        kept == std::string(kSharedFileBytes, 'a') || kept == std::string(kSharedFileBytes, 'b');
    if (!whole) ++*tornReads;
  }
  return failed;
}

// The two variables a parent case sets for its child; false in a run of the program of its own.
bool ChildVariables(const wchar_t* firstName, std::wstring& first, const wchar_t* secondName, std::wstring& second) {
  wchar_t values[2][MAX_PATH] = {};
  if (GetEnvironmentVariableW(firstName, values[0], MAX_PATH) == 0 ||
      GetEnvironmentVariableW(secondName, values[1], MAX_PATH) == 0)
    return false;
  first = values[0];
  second = values[1];
  return true;
}

// Run only as the child of the case below.
TEST(ReplaceFileWholeChild, WritesTheSharedFile) {
  std::wstring path;
  std::wstring eventName;
  if (!ChildVariables(kSharedFileVariable, path, kStartedEventVariable, eventName))
    GTEST_SKIP() << "run by ReplaceFileWhole.TwoProgramsWritingOneFileAtOnceEachSwapInWholeFiles";
  const HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str());
  ASSERT_NE(started, nullptr);
  SetEvent(started);
  CloseHandle(started);
  int torn = 0;
  EXPECT_EQ(FailedSharedWrites(path, 'b', &torn), 0);
  EXPECT_EQ(torn, 0);
}

TEST(ReplaceFileWhole, TwoProgramsWritingOneFileAtOnceEachSwapInWholeFiles) {
  TempFolder folder;
  const std::wstring path = folder.path().wstring() + L"\\Game.ini";
  const std::wstring eventName = L"ReplaceFileWholeTest" + std::to_wstring(GetCurrentProcessId());
  const HANDLE started = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_NE(started, nullptr);

  const HANDLE child = TestSupport::StartThisProgramAgain(
      L"ReplaceFileWholeChild.*", {{kSharedFileVariable, path}, {kStartedEventVariable, eventName}});
  ASSERT_NE(child, nullptr);
  // The writes begin together: the child says when it is about to begin.
  const DWORD waited = WaitForSingleObject(started, 60000);
  CloseHandle(started);
  int torn = 0;
  const int failed = waited == WAIT_OBJECT_0 ? FailedSharedWrites(path, 'a', &torn) : -1;
  const long exitCode = TestSupport::WaitForChildProgram(child, 120000);

  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the child never began";
  EXPECT_EQ(failed, 0) << "writes of this program that were not swapped in";
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(exitCode, 0) << "the child's writes were not all swapped in";
  std::ifstream last(fs::path(path), std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(last)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(kept == std::string(kSharedFileBytes, 'a') || kept == std::string(kSharedFileBytes, 'b'))
      << "the file is not the whole of one write: " << kept.size() << " bytes";
  std::error_code error;
  std::string leftovers;
  for (const auto& entry : fs::directory_iterator(folder.path(), error))
    if (entry.path() != fs::path(path)) leftovers += entry.path().filename().string() + " ";
  EXPECT_EQ(leftovers, "") << "files left beside";
}

std::string FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void PutFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// The names in the folder but the one given: what a write left beside its file.
std::string NamesBeside(const fs::path& folder, const fs::path& file) {
  std::string names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().filename() != file.filename()) names += entry.path().filename().string() + " ";
  return names;
}

// The names a writer left beside the file, once there are any: what it writes is there while it
// is stopped. Waits by the folder, not by a clock; empty when nothing came.
std::string WaitForNamesBeside(const fs::path& folder, const fs::path& file) {
  std::string beside;
  for (int look = 0; beside.empty() && look < 60000; ++look) {
    beside = NamesBeside(folder, file);
    if (beside.empty()) Sleep(1);
  }
  return beside;
}

// After a killed write: the file is still the old text, and the next write replaces it and takes
// over what the killed one left beside it.
void ExpectTheNextWriteTakesOver(const fs::path& folder, const fs::path& path, const std::string& old) {
  EXPECT_EQ(FileBytes(path), old) << "the killed write changed the file";
  ASSERT_TRUE(ReplaceFileWhole(path.wstring(), "new\n", true));
  EXPECT_EQ(FileBytes(path), "new\r\n");
  EXPECT_EQ(NamesBeside(folder, path), "") << "left beside after the next write";
}

// The game's own reader (the library's file open, with which Game.ini and the saves are read) opens
// the file whenever it looks while two programs rewrite it many times: no writer holds the
// swapped-in file open for writing, which it does not share, and it is always the whole of one
// writer's bytes.
TEST(ReplaceFileWhole, TheGamesReaderOpensTheFileWhileTwoProgramsRewriteIt) {
  TempFolder folder;
  const fs::path path = folder.path() / "Game.ini";
  PutFile(path, std::string(kSharedFileBytes, 'a'));
  const std::wstring eventName = L"ReplaceFileWholeReadTest" + std::to_wstring(GetCurrentProcessId());
  const HANDLE started = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_NE(started, nullptr);
  const HANDLE child = TestSupport::StartThisProgramAgain(
      L"ReplaceFileWholeChild.WritesTheSharedFile",
      {{kSharedFileVariable, path.wstring()}, {kStartedEventVariable, eventName}});
  ASSERT_NE(child, nullptr);
  const DWORD waited = WaitForSingleObject(started, 60000);
  CloseHandle(started);

  std::atomic<bool> writing{waited == WAIT_OBJECT_0};
  int failed = -1;
  int tornByWriter = 0;
  std::thread writer([&] {
    if (!writing) return;
    failed = FailedSharedWrites(path.wstring(), 'a', &tornByWriter);
    writing = false;
  });
  // Looks until both writers are done; the bound only keeps a hung child from holding the run.
  constexpr int kMostLooks = 1000000;
  int reads = 0;
  int refused = 0;
  int notWhole = 0;
  for (int look = 0; look < kMostLooks && (writing || WaitForSingleObject(child, 0) == WAIT_TIMEOUT);
       ++look) {
    const DiVod::HandleId file = DiVod::File_OpenRead(path.string().c_str(), 0);
    if (file == 0) {
      ++refused;
      continue;
    }
    std::string bytes(kSharedFileBytes + 1, '\0');
    const int64_t read = DiVod::File_ReadData(bytes.data(), bytes.size(), file);
    bytes.resize(read > 0 ? static_cast<size_t>(read) : 0);
    DiVod::Handle_Delete(file);
    ++reads;
    if (bytes != std::string(kSharedFileBytes, 'a') && bytes != std::string(kSharedFileBytes, 'b'))
      ++notWhole;
    // Leaves the writers' renames, which this reader's open keeps out, room between two looks.
    Sleep(1);
  }
  writer.join();
  const long exitCode = TestSupport::WaitForChildProgram(child, 120000);

  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the child never began";
  EXPECT_EQ(refused, 0) << "opens refused, of " << reads + refused << " looks";
  EXPECT_EQ(notWhole, 0) << "reads that were not one writer's whole bytes, of " << reads;
  EXPECT_GT(reads, 0);
  EXPECT_EQ(failed, 0) << "writes of this program that were not swapped in";
  EXPECT_EQ(tornByWriter, 0);
  EXPECT_EQ(exitCode, 0) << "the child's writes were not all swapped in";
  EXPECT_EQ(NamesBeside(folder.path(), path), "") << "files left beside";
}

std::wstring DaclText(const fs::path& path) {
  DWORD needed = 0;
  GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<uint8_t> descriptor(needed);
  if (needed == 0 || !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed))
    return L"(none)";
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr))
    return L"(unreadable)";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

// A rename puts a new file in the old one's place: the file the player set hidden, and the access
// rights given to it, stay with the rewritten file as they stayed with a write in place.
TEST(ReplaceFileWhole, TheRewrittenFileKeepsTheOldOnesAttributesAndAccessRights) {
  TempFolder folder;
  const fs::path path = folder.path() / "Game.ini";
  PutFile(path, "Start=0\r\n");
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  PSECURITY_DESCRIPTOR rights = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)(A;;FR;;;BU)", SDDL_REVISION_1,
                                                                   &rights, nullptr));
  ASSERT_TRUE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, rights));
  LocalFree(rights);
  const std::wstring keptRights = DaclText(path);

  ASSERT_TRUE(ReplaceFileWhole(path.wstring(), "Start=1\nSoftModeFlag=1\n", true));
  EXPECT_EQ(FileBytes(path), "Start=1\r\nSoftModeFlag=1\r\n");
  const DWORD attributes = GetFileAttributesW(path.c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << std::hex << attributes;
  EXPECT_EQ(DaclText(path), keptRights);
  EXPECT_EQ(NamesBeside(folder.path(), path), "");
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

constexpr wchar_t kHeldFileVariable[] = L"REPLACE_FILE_WHOLE_TEST_HELD_FILE";
constexpr wchar_t kHolderVariable[] = L"REPLACE_FILE_WHOLE_TEST_HOLDER";

// How a second program holds the old file.
enum class Holder { kReader, kReaderSharingDeletion, kRangeLocker, kMapper };

// The two events of a holder: it holds the file, and it may let go. Named after the file's folder.
std::wstring HolderEventName(const std::wstring& path, const wchar_t* what) {
  std::wstring name = L"ReplaceFileWholeHolder" + std::to_wstring(std::hash<std::wstring>()(path)) + what;
  return name;
}

// Run only as the child of the cases below: holds the file as the variable says until told to let go.
TEST(ReplaceFileWholeChild, HoldsTheFileUntilToldToLetGo) {
  std::wstring path;
  std::wstring kind;
  if (!ChildVariables(kHeldFileVariable, path, kHolderVariable, kind))
    GTEST_SKIP() << "run by ReplaceFileWhole.AFileAnotherProgramHoldsIsReplacedWholeOrLeftWhole";
  const Holder holder = static_cast<Holder>(std::stoi(kind));
  const DWORD share =
      FILE_SHARE_READ | FILE_SHARE_WRITE | (holder == Holder::kReaderSharingDeletion ? FILE_SHARE_DELETE : 0);
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  void* view = nullptr;
  if (holder == Holder::kRangeLocker) {
    OVERLAPPED from{};
    from.Offset = 8;  // inside the old text, past the start a write in place would begin with
    ASSERT_TRUE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1 << 20, 0, &from));
  } else if (holder == Holder::kMapper) {
    // A mapping holds the file without the handle, which goes.
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    CloseHandle(file);
    ASSERT_NE(view, nullptr);
  }
  const HANDLE holding = OpenEventW(EVENT_MODIFY_STATE, FALSE, HolderEventName(path, L"Holds").c_str());
  const HANDLE letGo = OpenEventW(SYNCHRONIZE, FALSE, HolderEventName(path, L"LetGo").c_str());
  ASSERT_NE(holding, nullptr);
  ASSERT_NE(letGo, nullptr);
  SetEvent(holding);
  WaitForSingleObject(letGo, INFINITE);
  if (view != nullptr) UnmapViewOfFile(view);
  if (holder != Holder::kMapper) CloseHandle(file);
  CloseHandle(holding);
  CloseHandle(letGo);
}

// A second program that holds a file, started by the case and ended when it goes.
class HoldingProgram {
 public:
  HoldingProgram(const fs::path& path, Holder holder)
      : holding(CreateEventW(nullptr, TRUE, FALSE, HolderEventName(path.wstring(), L"Holds").c_str())),
        letGo(CreateEventW(nullptr, TRUE, FALSE, HolderEventName(path.wstring(), L"LetGo").c_str())),
        child(TestSupport::StartThisProgramAgain(
            L"ReplaceFileWholeChild.HoldsTheFileUntilToldToLetGo",
            {{kHeldFileVariable, path.wstring()},
             {kHolderVariable, std::to_wstring(static_cast<int>(holder))}})) {
    // The child says when it holds the file; one that ended before it did fails the wait.
    const HANDLE either[] = {holding, child};
    holds = child != nullptr && WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
  }
  ~HoldingProgram() {
    LetGo();
    CloseHandle(holding);
    CloseHandle(letGo);
  }
  bool Holds() const { return holds; }
  // Tells the child to let go and waits for it to end; its exit code.
  long LetGo() {
    if (child == nullptr) return exitCode;
    SetEvent(letGo);
    exitCode = TestSupport::WaitForChildProgram(child, 60000);
    child = nullptr;
    return exitCode;
  }

 private:
  HANDLE holding;
  HANDLE letGo;
  HANDLE child;
  bool holds = false;
  long exitCode = -1;
};

// The retry wait of the rewrite, counted, and a deed done at a given try (the holder let go).
struct RetryWaits {
  static inline int waits = 0;
  static inline int letGoAt = 0;
  static inline HoldingProgram* holder = nullptr;
  static void Wait(uint32_t) {
    ++waits;
    if (holder != nullptr && waits == letGoAt) holder->LetGo();
  }
};

class CountedRetryWaits {
 public:
  CountedRetryWaits(HoldingProgram* holder, int letGoAt) : previous(SetFileRetryWait(&RetryWaits::Wait)) {
    RetryWaits::waits = 0;
    RetryWaits::letGoAt = letGoAt;
    RetryWaits::holder = holder;
  }
  ~CountedRetryWaits() {
    SetFileRetryWait(previous);
    RetryWaits::holder = nullptr;
  }

 private:
  FileRetryWait previous;
};

// Another program that holds the old file open, locks a range of it or maps it keeps the rename
// out. However it holds the file, the file is afterwards the whole old text or the whole new one,
// never a mix: a holder that lets go between two tries (a virus scanner) does not fail the write; one
// that never lets go leaves the old file whole and the rewrite says the file is in use. The new text
// is shorter than the old (a mapped file cannot be cut) and longer.
TEST(ReplaceFileWhole, AFileAnotherProgramHoldsIsReplacedWholeOrLeftWhole) {
  struct Case {
    const char* name;
    Holder holder;
  };
  const Case cases[] = {
      {"a reader, as the C runtime opens a file", Holder::kReader},
      {"a reader that shares deletion, as a scanner does", Holder::kReaderSharingDeletion},
      {"a holder that locks a range", Holder::kRangeLocker},
      {"a holder that maps the file", Holder::kMapper},
  };
  const std::string old = "the old text, a line longer than the short one\r\n" + std::string(5000, 'o');
  const std::string texts[] = {std::string("short\r\n"), std::string(9000, 'n')};
  for (const Case& c : cases) {
    for (const std::string& text : texts) {
      for (const bool letsGo : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (letsGo ? ", lets go at the second wait" : ", never lets go") +
                     ", a new text of " + std::to_string(text.size()) + " bytes");
        TempFolder folder;
        const fs::path path = folder.path() / "Save01.sav";
        PutFile(path, old);
        HoldingProgram holder(path, c.holder);
        ASSERT_TRUE(holder.Holds());
        FileRewrite rewrite;
        {
          const CountedRetryWaits waits(letsGo ? &holder : nullptr, 2);
          rewrite = ReplaceFileWhole(path.wstring(), text, false);
        }
        const std::string kept = FileBytes(path);
        EXPECT_TRUE(kept == old || kept == text) << "a mix of " << kept.size() << " bytes";
        if (letsGo) {
          EXPECT_TRUE(rewrite.written);
          EXPECT_EQ(kept, text);
        }
        if (rewrite.written) {
          EXPECT_EQ(kept, text);
        } else {
          EXPECT_EQ(kept, old);
          EXPECT_TRUE(rewrite.inUse) << "the report does not name a file in use";
          EXPECT_GT(RetryWaits::waits, 0) << "the rename was not tried again";
        }
        EXPECT_EQ(holder.LetGo(), 0);
        EXPECT_EQ(NamesBeside(folder.path(), path), "");
      }
    }
  }
}

constexpr wchar_t kKilledHeldFileVariable[] = L"REPLACE_FILE_WHOLE_TEST_KILLED_HELD_FILE";
constexpr wchar_t kKilledTryingVariable[] = L"REPLACE_FILE_WHOLE_TEST_TRYING";

void TellTryingAndStop(uint32_t) {
  wchar_t name[MAX_PATH] = {};
  GetEnvironmentVariableW(kKilledTryingVariable, name, MAX_PATH);
  const HANDLE trying = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  SetEvent(trying);
  Sleep(INFINITE);
}

// Run only as the child of the case below: rewrites the held file, stopping at its first retry wait
// to be killed there.
TEST(ReplaceFileWholeChild, RewritesTheHeldFileUntilKilled) {
  std::wstring path;
  std::wstring eventName;
  if (!ChildVariables(kKilledHeldFileVariable, path, kKilledTryingVariable, eventName))
    GTEST_SKIP() << "run by ReplaceFileWhole.AWriterKilledWhileTheFileIsHeldLeavesTheOldFileWhole";
  SetFileRetryWait(&TellTryingAndStop);
  ReplaceFileWhole(path, "short\r\n", false);
}

// A program killed midway through the rewrite of a file another program maps leaves the old file
// whole; the next write, once the holder has let go, replaces it and leaves nothing beside.
TEST(ReplaceFileWhole, AWriterKilledWhileTheFileIsHeldLeavesTheOldFileWhole) {
  TempFolder folder;
  const fs::path path = folder.path() / "Save01.sav";
  const std::string old = "the old text\r\n" + std::string(5000, 'o');
  PutFile(path, old);
  HoldingProgram holder(path, Holder::kMapper);
  ASSERT_TRUE(holder.Holds());
  const std::wstring eventName = L"ReplaceFileWholeTrying" + std::to_wstring(GetCurrentProcessId());
  const HANDLE trying = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  const HANDLE writer = TestSupport::StartThisProgramAgain(
      L"ReplaceFileWholeChild.RewritesTheHeldFileUntilKilled",
      {{kKilledHeldFileVariable, path.wstring()}, {kKilledTryingVariable, eventName}});
  ASSERT_NE(writer, nullptr);
  // The writer says when it waits to try again; one that ended first (it wrote) fails the wait.
  const HANDLE either[] = {trying, writer};
  const DWORD waited = WaitForMultipleObjects(2, either, FALSE, 60000);
  TerminateProcess(writer, 9);
  TestSupport::WaitForChildProgram(writer, 60000);
  CloseHandle(trying);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the writer did not wait for the holder";
  EXPECT_EQ(FileBytes(path), old) << "the killed write changed the file while it was held";
  EXPECT_EQ(holder.LetGo(), 0);
  ExpectTheNextWriteTakesOver(folder.path(), path, old);
}

// A source that throws midway (no memory for a piece) leaves the old file, nothing beside it, and
// neither the file beside nor the lock held: the next write, from another thread, goes through.
TEST(ReplaceFileWhole, AnExceptionOfTheSourceLeavesNothingHeld) {
  TempFolder folder;
  const fs::path path = folder.path() / "Game.ini";
  PutFile(path, "Start=0\r\n");
  int pieces = 0;
  EXPECT_THROW(SystemReplaceFileWhole(path.wstring(),
                                      [&](std::string& piece) {
                                        if (++pieces > 1) throw std::bad_alloc();
                                        piece = "Start=1\r\n";
                                        return true;
                                      }),
               std::bad_alloc);
  EXPECT_EQ(FileBytes(path), "Start=0\r\n");
  EXPECT_EQ(NamesBeside(folder.path(), path), "") << "the file beside stays";
  FileRewrite rewrite;
  std::thread other([&] { rewrite = ReplaceFileWhole(path.wstring(), "Start=2\n", true); });
  other.join();
  EXPECT_TRUE(rewrite.written);
  EXPECT_EQ(FileBytes(path), "Start=2\r\n");
  EXPECT_EQ(NamesBeside(folder.path(), path), "");
}

// A read-only file, or a folder of the file's name, refuses every write: it stays as it is and
// nothing is left beside it.
TEST(ReplaceFileWhole, AReadOnlyFileOrAFolderIsRefusedAndKept) {
  TempFolder folder;
  const fs::path readOnly = folder.path() / "Game.ini";
  PutFile(readOnly, "Start=0\r\n");
  ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(ReplaceFileWhole(readOnly.wstring(), "Start=1\n", true));
  EXPECT_EQ(FileBytes(readOnly), "Start=0\r\n");
  EXPECT_NE(GetFileAttributesW(readOnly.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(NamesBeside(folder.path(), readOnly), "");

  TempFolder other;
  const fs::path inside = other.path() / "out.txt";
  fs::create_directory(inside);
  EXPECT_FALSE(ReplaceFileWhole(inside.wstring(), "text", false));
  EXPECT_TRUE(fs::is_directory(inside));
  EXPECT_EQ(NamesBeside(other.path(), inside), "");
}

// A name a write in place reaches is written whole too: the file beside takes a short name of its
// own, not the file's name made longer (a name may be 255 characters long).
TEST(ReplaceFileWhole, AFileWhoseNameIsNearTheLongestANameMayBeIsWritten) {
  TempFolder folder;
  for (const size_t length : {size_t{200}, size_t{246}, size_t{255}}) {
    const fs::path path = folder.path() / (std::string(length - 4, 'n') + ".txt");
    PutFile(path, "old");
    ASSERT_EQ(FileBytes(path), "old") << length << ": a write in place reaches it";
    EXPECT_TRUE(ReplaceFileWhole(path.wstring(), "new", false)) << length;
    EXPECT_EQ(FileBytes(path), "new") << length;
    EXPECT_EQ(NamesBeside(folder.path(), path), "") << length;
    fs::remove(path);
  }
}

constexpr wchar_t kKilledPipeVariable[] = L"REPLACE_FILE_WHOLE_TEST_PIPE";
constexpr wchar_t kKilledFileVariable[] = L"REPLACE_FILE_WHOLE_TEST_KILLED_FILE";

// Run only as the child of the case below: copies the pipe's bytes over the file, and never ends
// the copy, since the pipe is not closed before the child is killed.
TEST(ReplaceFileWholeChild, CopiesThePipeUntilKilled) {
  std::wstring pipe;
  std::wstring path;
  if (!ChildVariables(kKilledPipeVariable, pipe, kKilledFileVariable, path))
    GTEST_SKIP() << "run by ReplaceFileWhole.AWriteThatWasKilledLeavesNothingBesideAfterTheNextWrite";
  CopyFileWhole(pipe, path);
}

// A program killed while it writes a file leaves the file as it was and the file beside it; the
// next write of the file, by another program, takes that file beside over and leaves nothing.
TEST(ReplaceFileWhole, AWriteThatWasKilledLeavesNothingBesideAfterTheNextWrite) {
  TempFolder folder;
  const fs::path path = folder.path() / "Game.ini";
  PutFile(path, "Start=0\r\n");
  const std::wstring pipeName = L"\\\\.\\pipe\\ReplaceFileWholeKilled" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                       1 << 16, 1 << 16, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const HANDLE child = TestSupport::StartThisProgramAgain(
      L"ReplaceFileWholeChild.CopiesThePipeUntilKilled", {{kKilledPipeVariable, pipeName}, {kKilledFileVariable, path}});
  ASSERT_NE(child, nullptr);
  // The child opens the pipe, makes the file beside and reads the pipe into it.
  const bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
  const std::string half(1000, 'x');
  DWORD written = 0;
  const bool wrote = connected && WriteFile(pipe, half.data(), static_cast<DWORD>(half.size()), &written, nullptr);
  // What the child wrote beside the file is there before it is killed.
  const std::string beside = wrote ? WaitForNamesBeside(folder.path(), path) : std::string();
  TerminateProcess(child, 9);
  TestSupport::WaitForChildProgram(child, 60000);
  CloseHandle(pipe);
  ASSERT_TRUE(connected && wrote) << "the child never read the pipe";
  ASSERT_NE(beside, "") << "the child left nothing beside the file";
  ExpectTheNextWriteTakesOver(folder.path(), path, "Start=0\r\n");
}

// A second writer of the same file waits for the first a bounded while only: a writer stopped
// midway (in a debugger, hung; here a thread that copies a pipe that gives no end) holds the lock,
// and the other write gives up with the file as it was and says it is in use. Once the first writer
// ends, its whole file is swapped in.
TEST(ReplaceFileWhole, TheWaitForAnotherWriterOfTheFileIsBounded) {
  TempFolder folder;
  const fs::path path = folder.path() / "Game.ini";
  PutFile(path, "Start=0\r\n");
  const std::wstring pipeName =
      L"\\\\.\\pipe\\ReplaceFileWholeStopped" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                       1 << 16, 1 << 16, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  FileRewrite first;
  std::thread stopped([&] { first = CopyFileWhole(pipeName, path.wstring()); });
  const bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
  // The first writer holds the lock once its file beside is there.
  const std::string beside = connected ? WaitForNamesBeside(folder.path(), path) : std::string();
  // The second write on a thread of its own, so that a wait without end fails the case, not the run.
  FileRewrite second;
  const HANDLE secondEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread waiting([&] {
    second = ReplaceFileWhole(path.wstring(), "Start=2\n", true);
    SetEvent(secondEnded);
  });
  const DWORD waited = WaitForSingleObject(secondEnded, 60000);
  const std::string whileHeld = FileBytes(path);
  const std::string rest = "Start=1\r\n";
  DWORD written = 0;
  WriteFile(pipe, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr);
  FlushFileBuffers(pipe);  // until the first writer has read it; closing ends its source
  CloseHandle(pipe);
  stopped.join();
  waiting.join();
  CloseHandle(secondEnded);
  ASSERT_TRUE(connected);
  ASSERT_NE(beside, "") << "the first writer left nothing beside the file";
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the second write waited without end";
  EXPECT_FALSE(second.written);
  EXPECT_TRUE(second.inUse);
  EXPECT_EQ(whileHeld, "Start=0\r\n");
  EXPECT_TRUE(first.written);
  EXPECT_EQ(FileBytes(path), "Start=1\r\n");
  EXPECT_EQ(NamesBeside(folder.path(), path), "");
}

constexpr wchar_t kDataFolderVariable[] = L"REPLACE_FILE_WHOLE_TEST_DATA_FOLDER";
constexpr wchar_t kUnusedVariable[] = L"REPLACE_FILE_WHOLE_TEST_UNUSED";

// Run only as the child of the case below: applies the downloaded data of the folder.
TEST(ReplaceFileWholeChild, AppliesTheDownloadedDataUntilKilled) {
  std::wstring data;
  std::wstring unused;
  if (!ChildVariables(kDataFolderVariable, data, kUnusedVariable, unused))
    GTEST_SKIP() << "run by EngineUtilitiesTest.ADownloadedDataFileCopyKilledMidwayLeavesTheDataFileWhole";
  DataFolderPath = WideToUtf8(data);
  ApplyNetDownloadData();
}

// The player killed while it applies downloaded data, as soon as the copy of a large data file
// shows (the file or one beside it changed): the game's data file is its old bytes or the whole
// downloaded ones, never a cut file the next start cannot read; the next start applies the rest.
TEST_F(EngineUtilitiesTest, ADownloadedDataFileCopyKilledMidwayLeavesTheDataFileWhole) {
  TempFolder folder;
  const fs::path data = folder.path() / "Data";
  const fs::path gameDat = data / "BasicData" / "Game.dat";
  const std::string old(4096, 'o');
  const std::string downloaded(size_t{32} << 20, 'n');
  fs::create_directories(gameDat.parent_path());
  fs::create_directories(data / "_NetDownloadData" / "BasicData");
  PutFile(gameDat, old);
  PutFile(data / "_NetDownloadData" / "BasicData" / "Game.dat", downloaded);
  const HANDLE child = TestSupport::StartThisProgramAgain(
      L"ReplaceFileWholeChild.AppliesTheDownloadedDataUntilKilled",
      {{kDataFolderVariable, data.wstring() + L"\\"}, {kUnusedVariable, L"-"}});
  ASSERT_NE(child, nullptr);
  bool copying = false;
  for (int look = 0; !copying && look < 60000 && WaitForSingleObject(child, 0) == WAIT_TIMEOUT; ++look) {
    std::error_code error;
    copying = fs::file_size(gameDat, error) != old.size() || error ||
              !NamesBeside(gameDat.parent_path(), gameDat).empty();
    if (!copying) Sleep(1);
  }
  TerminateProcess(child, 9);
  TestSupport::WaitForChildProgram(child, 60000);
  const std::string kept = FileBytes(gameDat);
  EXPECT_TRUE(kept == old || kept == downloaded)
      << "the killed copy cut Game.dat to " << kept.size() << " bytes";

  DataFolderPath = folder.Text() + "Data/";
  ApplyNetDownloadData();
  EXPECT_TRUE(FileBytes(gameDat) == downloaded);
  EXPECT_FALSE(fs::exists(data / "_NetDownloadData"));
  EXPECT_EQ(NamesBeside(gameDat.parent_path(), gameDat), "");
}

}  // namespace
