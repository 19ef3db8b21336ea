#pragma once

// Shared by the game-data tests: the fixture folder, private temporary folders, file bytes, the
// reading set-up the start-up would make, and recorders for the tamper exit and the error box.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_file_scrambler.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/text_conversion.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "media/base/char_code.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/source_folder.h"

namespace DataTest {

namespace fs = std::filesystem;

inline std::string RepositoryRoot() { return TestSupport::SourceFolder(); }

// The Japanese name and text the fixture script writes (as UTF-8).
inline const std::string kJapaneseName = "\xE6\x9D\x91\xE3\x81\xAE\xE5\x85\xA5\xE5\x8F\xA3";  // 村の入口
inline const std::string kJapaneseText =
    "\xE3\x82\x88\xE3\x81\x86\xE3\x81\x93\xE3\x81\x9D\xE3\x80\x81\xE6\x97\x85\xE3\x81\xAE\xE4\xBA\xBA\xE3\x80"
    "\x82";  // ようこそ、旅の人。

// The fixture folder with its trailing separator, as UTF-8.
inline std::string FixtureRoot() { return RepositoryRoot() + "\\tests\\fixtures\\gamedata\\"; }

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline fs::path PathOf(const std::string& utf8) { return fs::path(std::wstring(Utf8ToWide(utf8))); }
inline std::string TextOf(const fs::path& path) { return WideToUtf8(path.wstring()); }

inline fs::path FixturePath(const std::string& relative) { return PathOf(FixtureRoot() + relative); }

// Little-endian records built by hand, for cases the writer cannot make.
class ByteWriter {
 public:
  ByteWriter& U8(uint8_t value) {
    bytes.push_back(value);
    return *this;
  }
  ByteWriter& I32(int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(bits >> shift));
    return *this;
  }
  ByteWriter& Raw(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // A data-file string: the length with the terminator, the bytes, the zero.
  ByteWriter& Str(const std::string& text) {
    I32(static_cast<int32_t>(text.size()) + 1);
    Raw(text);
    return U8(0);
  }
  std::vector<uint8_t> bytes;
};

// A folder of its own, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    // Process numbers come round again under Wine, and a test program that was stopped leaves its
    // folder behind: take the next name until one is new.
    static int counter = 0;
    for (;;) {
      path_ = fs::temp_directory_path() /
              ("engine_data_test_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter));
      std::error_code error;
      if (fs::create_directories(path_, error) || error) break;
    }
  }
  ~TempFolder() {
    std::error_code error;
    fs::current_path(fs::temp_directory_path(), error);
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }
  // UTF-8 text of the folder with a trailing separator.
  std::string Text() const { return TextOf(path_) + "\\"; }

 private:
  fs::path path_;
};

// Tamper exits recorded instead of ending the test program.
inline std::vector<int>& RecordedExits() {
  static std::vector<int> exits;
  return exits;
}

inline void RecordExit(int status) { RecordedExits().push_back(status); }

struct ErrorBoxReport {
  std::string line1, line2, line3;
};

inline std::vector<ErrorBoxReport>& RecordedErrorBoxes() {
  static std::vector<ErrorBoxReport> reports;
  return reports;
}

inline void RecordErrorBox(const std::string& line1, const std::string& line2, const std::string& line3) {
  RecordedErrorBoxes().push_back({line1, line2, line3});
}

// The state the start-up gives the readers: UTF-8 as the library's narrow code, the data folders
// at the fixtures, code page 932 data, Japanese messages, no running game (the error box is silent), and
// recorders for the tamper exit, the error box and the message boxes.
class DataTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    DiVod::SetNarrowCharCode(DiVod::kCharCodeUtf8);
    SetMessageLanguage(0);  // the messages are compared in their Japanese form
    DataFolderPath = FixtureRoot() + "Data\\";
    DataFolder = FixtureRoot() + "Data\\";
    CharsetIndex = 1;
    GameEditorVersion = 0;
    GameRuntimeState = RuntimeState();
    TestPlayFlag = 0;
    RecordedExits().clear();
    RecordedErrorBoxes().clear();
    previousExit_ = SetTamperExitFunction(&RecordExit);
    previousPresenter_ = SetErrorBoxPresenter(&RecordErrorBox);
    TestSupport::TakeRecordedMessageBoxes();
  }
  void TearDown() override {
    SetTamperExitFunction(previousExit_);
    SetErrorBoxPresenter(previousPresenter_);
  }

 private:
  ProcessExitFunction previousExit_ = nullptr;
  ErrorBoxPresenter previousPresenter_ = nullptr;
};

}  // namespace DataTest
