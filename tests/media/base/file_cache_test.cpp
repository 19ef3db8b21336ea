// The read-ahead ring of threaded disk files: reads across its wrap, seeks inside and outside
// what it holds, reads larger than it, reads at the end of the file, and caller reads racing the
// reader thread's refills, always byte for byte against the file; reads handed to the thread
// return only when the thread has run them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/base/file_stream.h"
#include "media/base/win_api.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;
using Bytes = std::vector<unsigned char>;

int64_t CachedBytes(DiskStream* stream) {
  return __atomic_load_n(&stream->file.cacheFilled, __ATOMIC_ACQUIRE);
}

// Waits until the reader thread has filled the ring as far as the file allows (polling its
// state, not timing it).
void WaitForFullCache(DiskStream* stream) {
  const int64_t start = stream->file.cacheStart;
  const int64_t wanted = std::min<int64_t>(FileWinCacheSize, stream->fileSize - start);
  for (int poll = 0; poll < 20000 && CachedBytes(stream) < wanted; ++poll) Sleep(1);
  ASSERT_EQ(stream->file.cacheStart, start);
  ASSERT_EQ(CachedBytes(stream), wanted) << "the reader thread did not fill the cache";
}

class FileCache : public testing::Test {
 protected:
  void SetUp() override {
    data_ = TestSupport::RandomBytes(kFileBytes, 31);
    path_ = folder_.File(L"cached.bin");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path_, data_));
  }
  DiskStream* Open(int asyncRead = 0) {
    return static_cast<DiskStream*>(DiskAccess_Open(path_.c_str(), 1, 1, asyncRead));
  }
  // Reads size bytes at the stream's position and compares them with the file.
  void ReadAndCompare(DiskStream* stream, size_t size) {
    const int64_t position = DiskAccess_Tell(stream);
    const size_t expected =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), kFileBytes - position));
    Bytes buffer(size + 1);
    ASSERT_EQ(DiskAccess_Read(buffer.data(), 1, size, stream), static_cast<int64_t>(expected));
    ASSERT_EQ(std::memcmp(buffer.data(), data_.data() + position, expected), 0) << "read at " << position;
    ASSERT_EQ(DiskAccess_Tell(stream), position + static_cast<int64_t>(expected));
  }

  static constexpr int64_t kFileBytes = 5 * FileWinCacheSize + 12345;
  TestSupport::ScratchFolder folder_{L"file_cache_test"};
  Bytes data_;
  std::wstring path_;
};

TEST_F(FileCache, ReadsAcrossTheWrapOfTheRingAreByteExact) {
  DiskStream* stream = Open();
  ASSERT_NE(stream, nullptr);
  ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 10));
  // Each read takes less than the ring holds, so the ring's start walks round it; every read
  // after the first wraps at a different place.
  const size_t sizes[] = {100000, 60000, 131071, 77777, 130000, 1, 65536, 99999};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    ASSERT_NO_FATAL_FAILURE(WaitForFullCache(stream));
    const int64_t start = stream->file.cacheStart;
    ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, size));
    EXPECT_EQ(stream->file.cacheStart, start + static_cast<int64_t>(size));
  }
  EXPECT_EQ(DiskAccess_Close(stream), 0);
}

TEST_F(FileCache, SeeksInsideAndOutsideTheCachedBytesReadTheFile) {
  DiskStream* stream = Open();
  ASSERT_NE(stream, nullptr);
  ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 1000));
  struct Case {
    const char* name;
    int64_t offset;  // from the first cached byte
  };
  const Case cases[] = {
      {"the first cached byte", 0},
      {"inside the cached bytes", 5000},
      {"the last cached byte", FileWinCacheSize - 1},
      {"just past the cached bytes", FileWinCacheSize},
      {"far past the cached bytes", 3 * FileWinCacheSize},
      {"before the cached bytes", -900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(WaitForFullCache(stream));
    const int64_t target = stream->file.cacheStart + c.offset;
    ASSERT_EQ(DiskAccess_Seek(stream, target, 0), 0);
    ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 3000));
    ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 70000));
    // Back to the start of the file for the next case.
    ASSERT_EQ(DiskAccess_Seek(stream, 1000, 0), 0);
    ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 1));
  }
  EXPECT_EQ(DiskAccess_Close(stream), 0);
}

TEST_F(FileCache, ReadLargerThanTheCacheTakesTheCachedPartAndTheRestFromTheFile) {
  DiskStream* stream = Open();
  ASSERT_NE(stream, nullptr);
  ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 7));
  ASSERT_NO_FATAL_FAILURE(WaitForFullCache(stream));
  ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 50000));  // the ring's start leaves offset 0
  ASSERT_NO_FATAL_FAILURE(WaitForFullCache(stream));
  ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 3 * FileWinCacheSize + 17));
  EXPECT_EQ(stream->file.cacheStart, 7 + 50000 + 3 * FileWinCacheSize + 17);
  ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 5000));
  EXPECT_EQ(DiskAccess_Close(stream), 0);
}

TEST_F(FileCache, ReadsAtTheEndOfTheFile) {
  for (int asyncRead = 0; asyncRead <= 1; ++asyncRead) {
    SCOPED_TRACE(asyncRead);
    DiskStream* stream = Open(asyncRead);
    ASSERT_NE(stream, nullptr);
    // The ring holds the last bytes of the file and no more.
    ASSERT_EQ(DiskAccess_Seek(stream, kFileBytes - 70000, 0), 0);
    ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 10));
    ASSERT_NO_FATAL_FAILURE(WaitForFullCache(stream));
    EXPECT_EQ(CachedBytes(stream), 70000 - 10);
    ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, 69980));
    // 10 bytes are left: a read of 4-byte elements gets two of them and stops before the rest.
    unsigned char buffer[64];
    EXPECT_EQ(DiskAccess_Read(buffer, 4, 16, stream), 2);
    EXPECT_EQ(std::memcmp(buffer, data_.data() + kFileBytes - 10, 8), 0);
    EXPECT_EQ(DiskAccess_Eof(stream), 0);
    EXPECT_EQ(DiskAccess_Read(buffer, 4, 1, stream), 0) << "less than one element left";
    EXPECT_EQ(DiskAccess_Eof(stream), -1);
    EXPECT_EQ(DiskAccess_Read(buffer, 1, 2, stream), 2);
    EXPECT_EQ(std::memcmp(buffer, data_.data() + kFileBytes - 2, 2), 0);
    EXPECT_EQ(DiskAccess_Read(buffer, 1, 1, stream), 0);
    EXPECT_EQ(DiskAccess_Eof(stream), -1);
    EXPECT_EQ(DiskAccess_Tell(stream), kFileBytes);
    EXPECT_EQ(DiskAccess_IdleCheck(stream), 1);
    EXPECT_EQ(DiskAccess_Close(stream), 0);
  }
}

// Mostly sequential reads of random sizes without waiting, so that the caller takes from the ring
// while the thread refills it; now and then a seek. Many runs with their own seeds.
TEST_F(FileCache, CallerReadsRacingTheRefillsAreByteExact) {
  for (unsigned run = 0; run < 24; ++run) {
    SCOPED_TRACE(run);
    DiskStream* stream = Open(static_cast<int>(run % 2));
    ASSERT_NE(stream, nullptr);
    std::mt19937 random(run + 1);
    for (int step = 0; step < 400; ++step) {
      const unsigned kind = random() % 100;
      if (kind < 3) {
        ASSERT_EQ(
            DiskAccess_Seek(stream, static_cast<int64_t>(random() % static_cast<unsigned>(kFileBytes)), 0),
            0);
      } else if (DiskAccess_Tell(stream) == kFileBytes) {
        ASSERT_EQ(DiskAccess_Seek(stream, 0, 0), 0);
      } else {
        const size_t size = kind < 60   ? 1 + random() % 4096
                            : kind < 95 ? 1 + random() % 40000
                                        : 1 + random() % 300000;
        ASSERT_NO_FATAL_FAILURE(ReadAndCompare(stream, size));
      }
    }
    EXPECT_EQ(DiskAccess_Close(stream), 0);
  }
}

// The reader thread's system reads take a while, so that the caller goes to sleep on its read.
BOOL WINAPI SlowReadFile(HANDLE file, void* buffer, DWORD size, DWORD* got, OVERLAPPED* overlapped) {
  Sleep(3);
  return ReadFile(file, buffer, size, got, overlapped);
}

// The end of one read can raise the caller's wake-up only once the caller already waits for the
// next one (the thread lost its processor between the two steps): that wake-up is left over when
// the next read goes to sleep. Such a read must still return only with its bytes in the buffer.
TEST_F(FileCache, ALeftOverWakeUpDoesNotEndAHandedOverReadEarly) {
  // Loaded before it is saved: restoring a table saved unloaded would leave the reader thread a
  // null ReadFile for the refill it may still run.
  WinApi_EnsureLoaded();
  const WinApiTable saved = WinApi;
  for (int useCache = 0; useCache < 2; ++useCache) {
    SCOPED_TRACE(useCache ? "with cache" : "without cache");
    auto stream = static_cast<DiskStream*>(DiskAccess_Open(path_.c_str(), useCache, 1, 1));
    ASSERT_NE(stream, nullptr);
    WinApi.ReadFile = SlowReadFile;
    std::mt19937 random(7);
    Bytes buffer(5000);  // outlives a read that returned early
    for (int step = 0; step < 20; ++step) {
      // A seek first, so that the cached mode hands the read over as well.
      const int64_t position = random() % static_cast<unsigned>(kFileBytes - 5000);
      const size_t size = 1 + random() % 5000;
      ASSERT_EQ(DiskAccess_Seek(stream, position, 0), 0);
      std::fill(buffer.begin(), buffer.end(), 0);
      SetEvent(static_cast<HANDLE>(stream->file.idleEvent));
      const int64_t got = DiskAccess_Read(buffer.data(), 1, size, stream);
      const bool exact = got == static_cast<int64_t>(size) &&
                         std::memcmp(buffer.data(), data_.data() + position, size) == 0;
      EXPECT_TRUE(exact) << "read of " << size << " at " << position;
      if (!exact) {
        // Let the thread finish the read it still runs before the stream closes.
        for (int poll = 0; poll < 5000 && DiskAccess_IdleCheck(stream) == 0; ++poll) Sleep(1);
        break;
      }
    }
    WinApi.ReadFile = saved.ReadFile;
    EXPECT_EQ(DiskAccess_Close(stream), 0);
  }
}

}  // namespace
