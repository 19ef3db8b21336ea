/*
 * Checks the disk layer against files made in scratch folders. A real stream and a small model of
 * position and end flag get the same random operations in four opening modes, so a slip on either
 * side shows at a later comparison. Further tests look into the stream's own fields to follow its
 * read-ahead, swap its file handle to force a failing read, and count threads around opens and
 * closes. The search tests share a fixture that records what the system reports of its entries and
 * compares the names found with that record at the end. Process-wide settings such as the current
 * directory and the narrow character code are put back on the last lines of the tests that change
 * them.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "media/base/char_code.h"
#include "media/base/file_stream.h"
#include "media/base/log.h"
#include "media/system/system_core.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;

// The cast gives tests access to the stream's inner fields, and it keeps a null result null, so
// callers can test for a failed open.
DiskStream* OpenDisk(const std::wstring& path, int useCache, int asyncRead) {
  return static_cast<DiskStream*>(DiskAccess_Open(path.c_str(), useCache, 1, asyncRead));
}

struct AccessMode {
  const char* name;
  int useCache;
  int asyncRead;
};

// Both flags in all four combinations. Going by the labels, either flag is enough to bring in the
// reader thread, so the first row alone runs without one.
const AccessMode kModes[] = {
    {"direct", 0, 0},
    {"reader thread", 0, 1},
    {"reader thread with cache", 1, 0},
    {"reader thread with cache, asynchronous flag", 1, 1},
};

// What a plain disk stream must do, kept beside the real one.
struct StreamModel {
  // Borrowed: the vector must outlive the model.
  const std::vector<unsigned char>* data;
  int64_t position = 0;
  // Set by a read that yields no element, not by reaching the last byte: reading 4096 bytes of a
  // 4096-byte file leaves it false, and the next read sets it.
  bool end = false;

  int64_t Size() const { return static_cast<int64_t>(data->size()); }
  // Counts in whole elements. With 10 bytes left and elements of 4, a request for 5 returns 2 and
  // moves 8 bytes; the next one finds 2 bytes left, returns 0, sets the end flag and does not
  // move.
  int64_t Read(size_t elementSize, size_t count) {
    // Returns ahead of the division below and leaves the end flag as it was.
    if (elementSize == 0) return 0;
    if (position < Size()) {
      int64_t fit = (Size() - position) / static_cast<int64_t>(elementSize);
      int64_t elements = std::min<int64_t>(static_cast<int64_t>(count), fit);
      if (elements > 0) {
        position += elements * static_cast<int64_t>(elementSize);
        return elements;
      }
    }
    // A count of 0 also lands here, even with bytes left in the file. Exercise makes such reads,
    // for instance 100 bytes asked for in elements of 512.
    end = true;
    return 0;
  }
  int Seek(int64_t offset, int origin) {
    int64_t target;
    if (origin == 0) {
      target = offset;
    } else if (origin == 1) {
      target = position + offset;
    } else if (origin == 2) {
      target = Size() + offset;
    } else {
      // An unknown origin is refused before position or end flag change.
      return -1;
    }
    // Targets outside the file are clamped, not refused: in a file of 4096 bytes, offset -5000
    // from the end gives -904, which becomes 0.
    position = std::clamp<int64_t>(target, 0, Size());
    // Cleared even when the target is the end of the file; it takes another empty read to set it
    // again.
    end = false;
    return 0;
  }
};

// Half the sizes are at most 4096, three in ten reach a little past the cache size and two in ten
// go up to 300000. A larger limit here needs a larger buffer in Exercise.
size_t RandomReadBytes(std::mt19937& random) {
  int kind = static_cast<int>(random() % 10);
  if (kind < 5) return 1 + random() % 4096;
  if (kind < 8) return 1 + random() % (FileWinCacheSize + 4096);
  return 1 + random() % 300000;
}

// Random reads, seeks, tells and end tests on one file in one mode, byte for byte against the
// model. Cached modes pause now and then, so that the reader thread fills its read-ahead.
void Exercise(const std::wstring& path, const std::vector<unsigned char>& data, const AccessMode& mode,
              unsigned seed, int operations) {
  DiskStream* stream = OpenDisk(path, mode.useCache, mode.asyncRead);
  ASSERT_NE(stream, nullptr);
  StreamModel model{&data};
  std::mt19937 random(seed);
  // Holds the largest size RandomReadBytes gives. Dividing by the element size rounds down, so a
  // read cannot exceed it: 1000 bytes in elements of 7 become 142 elements, or 994 bytes.
  std::vector<unsigned char> buffer(300000 + 64);
  const size_t elementSizes[] = {1, 1, 1, 2, 3, 4, 7, 512};
  for (int step = 0; step < operations; ++step) {
    SCOPED_TRACE(step);
    // With 1200 operations this falls on steps 350 and 1050.
    if (mode.useCache && step % 700 == 350) Sleep(150);
    int kind = static_cast<int>(random() % 100);
    if (kind < 50) {
      size_t elementSize = elementSizes[random() % 8];
      size_t count = RandomReadBytes(random) / elementSize;
      // Taken before the model moves on, since it is the offset in the data where the bytes read
      // must start.
      int64_t before = model.position;
      int64_t expected = model.Read(elementSize, count);
      int64_t got = DiskAccess_Read(buffer.data(), elementSize, count, stream);
      // Has to precede the cast below, where a result of -1 would turn into a huge byte count.
      ASSERT_EQ(got, expected);
      size_t bytes = static_cast<size_t>(got) * elementSize;
      // The vector of an empty file may have a null data pointer, so nothing is compared when
      // nothing was read.
      if (bytes > 0) {
        ASSERT_EQ(std::memcmp(buffer.data(), data.data() + before, bytes), 0);
      }
    } else if (kind < 75) {
      // Of the 13 values, 0 to 3 give origin 0, 4 to 7 give 1, 8 to 11 give 2, and 12 alone gives
      // 3, which both sides must refuse with -1.
      int origin = static_cast<int>(random() % 13) / 4;  // 0..2, and now and then 3
      int64_t span = model.Size() + 20;
      // Runs from -span to span. The extra 20 keeps targets before the start and past the end
      // possible even for an empty file.
      int64_t offset = static_cast<int64_t>(random() % (2 * span + 1)) - span;
      ASSERT_EQ(DiskAccess_Seek(stream, offset, origin), model.Seek(offset, origin));
    } else if (kind < 88) {
      ASSERT_EQ(DiskAccess_Tell(stream), model.position);
    } else {
      ASSERT_EQ(DiskAccess_Eof(stream), model.end ? -1 : 0);
    }
  }
  if (!mode.useCache && !mode.asyncRead) {
    EXPECT_EQ(DiskAccess_IdleCheck(stream), 1);
  }
  EXPECT_EQ(DiskAccess_Close(stream), 0);
}

TEST(FileAccess, RandomSeeksAndReadsAroundTheCacheSizeAreByteExactInEveryMode) {
  TestSupport::ScratchFolder folder(L"file_access_test");
  // One byte below, at and above 0x20000 and 0x40000, besides very small files. 300007 is
  // divisible by none of the element sizes above 1, so whole-element reads from its start leave a
  // remainder.
  const size_t sizes[] = {0, 1, 4096, 0x1FFFF, 0x20000, 0x20001, 0x3FFFF, 0x40000, 0x40001, 300007};
  unsigned seed = 100;
  for (size_t size : sizes) {
    std::vector<unsigned char> data = TestSupport::RandomBytes(size, static_cast<unsigned>(size));
    std::wstring path = folder.File(L"random_" + std::to_wstring(size) + L".bin");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, data));
    for (const AccessMode& mode : kModes) {
      SCOPED_TRACE(testing::Message() << mode.name << ", " << size << " bytes");
      // The 40 runs get the fixed seeds 101 to 140, so a failing run can be repeated with the same
      // operations.
      Exercise(path, data, mode, ++seed, 1200);
      // A fatal assertion leaves just the function it stands in, so the loop has to stop itself.
      if (HasFatalFailure()) return;
    }
  }
}

// Waits until the stream's reader thread has filled its whole read-ahead ring: the thread's own
// progress decides, however long a loaded machine keeps it from a processor.
void WaitUntilReadAheadFull(DiskStream* stream) {
  while (__atomic_load_n(&stream->file.cacheFilled, __ATOMIC_ACQUIRE) < FileWinCacheSize) Sleep(1);
}

TEST(FileAccess, ReaderThreadServesSequentialReadsFromItsReadAhead) {
  TestSupport::ScratchFolder folder(L"file_access_test");
  // Must be long enough for the ring to fill from position 10 and again from 5016, where 294991
  // bytes remain, because the wait has no time limit.
  std::vector<unsigned char> data = TestSupport::RandomBytes(300007, 11);
  std::wstring path = folder.File(L"sequential.bin");
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, data));
  DiskStream* stream = OpenDisk(path, 1, 0);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->fileSize, 300007);
  std::vector<unsigned char> buffer(200000);

  ASSERT_EQ(DiskAccess_Read(buffer.data(), 1, 10, stream), 10);
  WaitUntilReadAheadFull(stream);  // idle: the thread reads ahead from position 10
  // The cache start is the file position of the next byte to hand out: 10 here, then 110 after a
  // read of 100.
  EXPECT_EQ(stream->file.cacheStart, 10);
  EXPECT_EQ(stream->file.cacheFilled, FileWinCacheSize);
  ASSERT_EQ(DiskAccess_Read(buffer.data(), 1, 100, stream), 100);
  EXPECT_EQ(std::memcmp(buffer.data(), data.data() + 10, 100), 0);
  EXPECT_EQ(stream->file.cacheStart, 110) << "served from the cache";

  // A read right after a seek bypasses the cache, which restarts after the bytes read.
  ASSERT_EQ(DiskAccess_Seek(stream, 5000, 0), 0);
  ASSERT_EQ(DiskAccess_Read(buffer.data(), 1, 16, stream), 16);
  EXPECT_EQ(std::memcmp(buffer.data(), data.data() + 5000, 16), 0);
  EXPECT_EQ(stream->file.cacheStart, 5016);

  // A read larger than the cache takes the cached part and reads the rest directly.
  WaitUntilReadAheadFull(stream);
  ASSERT_EQ(DiskAccess_Read(buffer.data(), 1, 200000, stream), 200000);
  EXPECT_EQ(std::memcmp(buffer.data(), data.data() + 5016, 200000), 0);
  // 5016 + 200000: the start moves past the directly read part as well as the cached one.
  EXPECT_EQ(stream->file.cacheStart, 205016);
  EXPECT_EQ(DiskAccess_IdleCheck(stream), 1);
  EXPECT_EQ(DiskAccess_Close(stream), 0);
}

TEST(FileAccess, MissingFileThroughAReaderThreadLogsAndLeavesNoThread) {
  TestSupport::ScratchFolder folder(L"file_access_test");
  // Set before the failing opens, so that their messages go to a Log.txt in the scratch folder.
  Log_SetFolder(folder.path().c_str());
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File(L"present.bin"), TestSupport::RandomBytes(100, 5)));
  // No SCOPED_TRACE here: the test framework starts a thread of its own for it.
  int before = System_CountOwnThreads_PF();
  for (const AccessMode& mode : kModes) {
    EXPECT_EQ(OpenDisk(folder.File(L"missing.bin"), mode.useCache, mode.asyncRead), nullptr) << mode.name;
  }
  // A thread started for an open that failed must be gone once the open returns.
  EXPECT_EQ(System_CountOwnThreads_PF(), before);
  EXPECT_NE(TestSupport::ReadFileText(folder.File(L"Log.txt")).find("ファイルのオープンに失敗しました\r\n"),
            std::string::npos);
  DiskStream* stream = OpenDisk(folder.File(L"present.bin"), 1, 1);
  ASSERT_NE(stream, nullptr);
  // Shows that the count does notice a reader thread, without which the equal counts would prove
  // nothing.
  EXPECT_GT(System_CountOwnThreads_PF(), before);
  EXPECT_EQ(DiskAccess_Close(stream), 0);
  EXPECT_EQ(System_CountOwnThreads_PF(), before);
  // Done while the scratch folder still exists, as its object is destroyed after this line.
  Log_SetFolder(nullptr);
}

// The system read fails when the file handle under the stream is swapped for one that cannot be
// read (an event); the read must say so instead of reporting the bytes asked for.
TEST(FileAccess, ReadErrorsAreReportedInEveryMode) {
  TestSupport::ScratchFolder folder(L"file_access_test");
  std::wstring path = folder.File(L"unreadable.bin");
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, TestSupport::RandomBytes(1000, 13)));
  for (const AccessMode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    DiskStream* stream = OpenDisk(path, mode.useCache, mode.asyncRead);
    ASSERT_NE(stream, nullptr);
    unsigned char buffer[100];
    ASSERT_EQ(DiskAccess_Read(buffer, 1, 10, stream), 10);
    // A threaded stream reads through a handle of its own. Keeping a pointer to the field makes
    // the swap and the restoring act on the same one.
    void** handle = stream->file.useThread ? &stream->file.threadFileHandle : &stream->file.fileHandle;
    void* original = *handle;
    HANDLE unreadable = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    *handle = unreadable;
    if (stream->file.useThread) {
      // Past the cached bytes, so that the thread has to read from the file.
      ASSERT_EQ(DiskAccess_Seek(stream, 500, 0), 0);
    }
    // Taken after the seek, so it is 500 with a reader thread and 10 without.
    int64_t position = DiskAccess_Tell(stream);
    EXPECT_EQ(DiskAccess_Read(buffer, 1, 100, stream), -1);
    EXPECT_EQ(DiskAccess_Tell(stream), position) << "nothing was read";
    *handle = original;
    CloseHandle(unreadable);
    // The error must not stick: with its own handle back, the same stream reads on.
    EXPECT_EQ(DiskAccess_Read(buffer, 1, 100, stream), 100);
    EXPECT_EQ(DiskAccess_Close(stream), 0);
  }
}

TEST(FileAccess, TemporaryFileTakesTheExtensionAndLeavesNothingElseBehind) {
  wchar_t path[1024];
  void* file = FileWin_CreateTempFile(path, sizeof(path), L"ogv");
  ASSERT_NE(file, nullptr);
  std::wstring made = path;
  // Guards the subtraction below, which would wrap around for a shorter name.
  ASSERT_GT(made.size(), 4u);
  EXPECT_EQ(made.substr(made.size() - 4), L".ogv");
  std::wstring name = made.substr(made.find_last_of(L'\\') + 1);
  EXPECT_EQ(name.substr(0, 3), L"tmp");
  std::wstring systemName = made.substr(0, made.size() - 4);
  EXPECT_EQ(GetFileAttributesW(systemName.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the system's own file is removed";
  size_t written = 0;
  EXPECT_EQ(FileOut_Write(file, "movie", 5, &written), 0);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(FileOut_Close(file), 0);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  ASSERT_TRUE(GetFileAttributesExW(made.c_str(), GetFileExInfoStandard, &attributes));
  EXPECT_EQ(attributes.nFileSizeLow, 5u);
  File_DeletePath(made.c_str());

  // Without an extension, the file at the returned path itself has to remain after closing.
  void* plain = FileWin_CreateTempFile(path, sizeof(path), nullptr);
  ASSERT_NE(plain, nullptr);
  FileOut_Close(plain);
  EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
  File_DeletePath(path);
}

TEST(FileAccess, CurrentFolderRoundTrip) {
  TestSupport::ScratchFolder folder(L"file_access_test");
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  EXPECT_EQ(FileWin_SetCurrentDir(folder.path().c_str()), 0);
  wchar_t current[MAX_PATH];
  EXPECT_EQ(FileWin_GetCurrentDir(current, sizeof(current)), 0);
  EXPECT_EQ(std::wstring(current), folder.path());
  EXPECT_EQ(FileWin_SetCurrentDir(folder.File(L"missing").c_str()), -1);
  // Windows does not remove a folder that is a process's current directory, so this comes before
  // the scratch folder's cleanup.
  SetCurrentDirectoryW(saved);
}

// ---- Search ----

struct Expected {
  bool directory;
  int64_t size;
  DateRecord creation;
  DateRecord lastWrite;
};

// FileTimeToLocalFileTime applies the present daylight saving setting, not the one valid on the
// date itself. Search results agree with it only if they are converted by the same rule.
DateRecord LocalDate(const FILETIME& time) {
  FILETIME local;
  SYSTEMTIME date;
  FileTimeToLocalFileTime(&time, &local);
  FileTimeToSystemTime(&local, &date);
  return DateRecord{date.wYear, date.wMonth, date.wDay, date.wHour, date.wMinute, date.wSecond};
}

bool SameDate(const DateRecord& a, const DateRecord& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

// Zeroed first, so the milliseconds are 0; SystemTimeToFileTime ignores the day of the week.
FILETIME UtcTime(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME date{};
  date.wYear = static_cast<WORD>(year);
  date.wMonth = static_cast<WORD>(month);
  date.wDay = static_cast<WORD>(day);
  date.wHour = static_cast<WORD>(hour);
  date.wMinute = static_cast<WORD>(minute);
  date.wSecond = static_cast<WORD>(second);
  FILETIME time;
  SystemTimeToFileTime(&date, &time);
  return time;
}

// Builds the folder and reads what the system itself says of each entry.
class FileSearch : public testing::Test {
 protected:
  void SetUp() override {
    struct Made {
      const wchar_t* name;
      int64_t size;  // -1: a folder
      FILETIME written;
    };
    // The third size needs more than 32 bits: it splits into a high half of 1 and a low half of
    // 0x40000123, so a search that drops the high half is caught.
    const Made made[] = {
        {L"テスト1.txt", 0, UtcTime(2001, 2, 3, 4, 5, 6)},
        {L"データ.bin", 5000, UtcTime(2019, 12, 31, 23, 59, 58)},
        {L"大きい.dat", 0x140000123LL, UtcTime(2024, 7, 1, 12, 0, 0)},
        {L"フォルダ", -1, UtcTime(2010, 10, 10, 10, 10, 10)},
    };
    for (const Made& entry : made) {
      std::wstring path = folder_.File(entry.name);
      HANDLE file;
      if (entry.size < 0) {
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
        // Opening a folder needs the backup semantics flag, and the right to write attributes is
        // enough to set its time.
        file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      } else {
        file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        LARGE_INTEGER end;
        end.QuadPart = entry.size;
        // Moving the end gives the file its size without writing that many bytes.
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
      }
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      // Comes after the size change, which would itself update the write time. The two nulls leave
      // creation and access times alone.
      SetFileTime(file, nullptr, nullptr, &entry.written);
      CloseHandle(file);

      WIN32_FILE_ATTRIBUTE_DATA raw;
      ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &raw));
      ASSERT_EQ(CompareFileTime(&raw.ftLastWriteTime, &entry.written), 0)
          << "the system kept the time we set";
      expected_[entry.name] =
          Expected{(raw.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                   static_cast<int64_t>((static_cast<uint64_t>(raw.nFileSizeHigh) << 32) | raw.nFileSizeLow),
                   LocalDate(raw.ftCreationTime), LocalDate(raw.ftLastWriteTime)};
      ASSERT_EQ(expected_[entry.name].directory, entry.size < 0);
      if (entry.size >= 0) {
        ASSERT_EQ(expected_[entry.name].size, entry.size);
      }
    }
  }

  void Check(const std::wstring& name, int isDirectory, int64_t size, const DateRecord& creation,
             const DateRecord& lastWrite) {
    SCOPED_TRACE(testing::Message() << "entry of " << name.size() << " units");
    auto found = expected_.find(name);
    // Leaves Check before the missing entry is used, and the name stays out of the seen list.
    ASSERT_NE(found, expected_.end());
    EXPECT_EQ(isDirectory, found->second.directory ? 1 : 0);
    // The size reported for a folder is not compared.
    if (!found->second.directory) {
      EXPECT_EQ(size, found->second.size);
    }
    EXPECT_TRUE(SameDate(creation, found->second.creation));
    EXPECT_TRUE(SameDate(lastWrite, found->second.lastWrite));
    seen_.push_back(name);
  }

  // The map iterates in name order, so the sorted list can be compared directly. A missed entry
  // makes the list shorter, one reported twice makes it longer, and both fail.
  void ExpectAllSeen() {
    std::sort(seen_.begin(), seen_.end());
    std::vector<std::wstring> names;
    for (const auto& entry : expected_) names.push_back(entry.first);
    EXPECT_EQ(seen_, names);
  }

  TestSupport::ScratchFolder folder_{L"file_access_test"};
  std::map<std::wstring, Expected> expected_;
  std::vector<std::wstring> seen_;
};

TEST_F(FileSearch, WideSearchGivesNamesSizesAndLocalDates) {
  FileInfoW info{};
  FileFindHandle find = DiskAccess_FindFirst((folder_.path() + L"\\*").c_str(), &info);
  ASSERT_NE(find, -1);
  do {
    std::wstring name = info.name;
    // In a do-while loop, continue jumps to the condition, so the search still advances past the
    // two dot entries.
    if (name == L"." || name == L"..") continue;
    Check(name, info.isDirectory, info.size, info.creationTime, info.lastWriteTime);
  } while (DiskAccess_FindNext(find, &info) == 0);
  EXPECT_EQ(DiskAccess_FindClose(find), 0);
  ExpectAllSeen();
  EXPECT_EQ(DiskAccess_FindFirst((folder_.path() + L"\\*.none").c_str(), &info), -1);
}

TEST_F(FileSearch, NarrowSearchGivesUtf8Names) {
  // Kept as a whole, because SetNarrowCharCode changes settings that outlive this test.
  CharCodeSettings saved = g_CharCodeSettings;
  SetNarrowCharCode(65001);
  File_SetAccessFunctionsW(nullptr);
  std::wstring pattern = folder_.path() + L"\\*";
  char narrowPattern[1024];
  WideCharToMultiByte(CP_UTF8, 0, pattern.c_str(), -1, narrowPattern, sizeof(narrowPattern), nullptr,
                      nullptr);
  FileInfo info{};
  FileFindHandle find = File_FindFirst(narrowPattern, &info);
  ASSERT_NE(find, -1);
  do {
    wchar_t name[260];
    // Converted back to wide characters, so that both search tests use the same table of expected
    // names.
    MultiByteToWideChar(CP_UTF8, 0, info.name, -1, name, 260);
    if (std::wstring(name) == L"." || std::wstring(name) == L"..") continue;
    Check(name, info.isDirectory, info.size, info.creationTime, info.lastWriteTime);
  } while (File_FindNext(find, &info) == 0);
  EXPECT_EQ(File_FindClose(find), 0);
  ExpectAllSeen();
  g_CharCodeSettings = saved;
}

}  // namespace
