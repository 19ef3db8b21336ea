/*
 * Checks stream reads and seeks, path building, file handles, queued loading, replaceable access
 * tables and file writing against bytes the tests made themselves. The stream tests call the
 * stream functions directly, while the handle tests go through File_OpenRead and File_ReadData,
 * which reach a stream through the access table in force. That table, the narrow character code,
 * the current folder and the asynchronous switch are global to the process. Tests that change them
 * put them back, and the fixtures first set what they depend on. The asynchronous tests also need
 * the main thread pumped until the state they wait for is reached.
 */
#include "media/base/file_stream.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/base/archive_file.h"
#include "media/base/async_load.h"
#include "media/base/char_code.h"
#include "media/base/handle.h"
#include "media/base/thread.h"
#include "media/system/system_core.h"
#include "tests/support/main_thread_pump.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;

std::string WideUtf8(const std::wstring& text) {
  // A length of -1 makes the call count the terminating zero too, so L"ab" measures 3 bytes. The
  // null buffer makes this first call measure only.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string result(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), bytes, nullptr, nullptr);
  // Drops the terminator that was converted along with the text; otherwise the string would carry
  // a zero byte within its length.
  result.resize(bytes - 1);
  return result;
}

// The engine's narrow code for the tests of narrow entry points; restored afterwards.
class NarrowCode {
 public:
  // The old settings are copied in the initializer, before the body replaces the code.
  explicit NarrowCode(CharCode code) : saved_(g_CharCodeSettings) { SetNarrowCharCode(code); }
  // Puts back the whole settings structure, so guards nest: an inner one returns to the code of
  // the outer one.
  ~NarrowCode() { g_CharCodeSettings = saved_; }

 private:
  CharCodeSettings saved_;
};

// ---- Memory streams ----

TEST(MemStream, ReadsWholeElementsThenAPartialOneThenSetsTheEnd) {
  // Ten bytes are two 4-byte elements and two bytes over, so three reads of up to 3 elements
  // return 2, 1 and 0.
  const unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const StreamFunctions* functions = File_GetMemStreamFunctions();
  MemStream* stream = MemStream_Open(data, sizeof(data));
  ASSERT_NE(stream, nullptr);
  unsigned char buffer[16] = {};
  EXPECT_EQ(functions->Read(buffer, 4, 3, stream), 2);
  EXPECT_EQ(std::memcmp(buffer, data, 8), 0);
  EXPECT_EQ(functions->Read(buffer, 4, 3, stream), 1) << "a partial element counts as one";
  EXPECT_EQ(buffer[0], 8);
  EXPECT_EQ(buffer[1], 9);
  // The position is already 10 here, yet the end is not reported: only the next read, which finds
  // nothing, raises it.
  EXPECT_EQ(functions->Eof(stream), 0);
  EXPECT_EQ(functions->Read(buffer, 4, 3, stream), 0);
  EXPECT_EQ(functions->Eof(stream), 1);
  EXPECT_EQ(functions->IdleCheck(stream), 1);
  EXPECT_EQ(functions->Close(stream), 0);
}

TEST(MemStream, ARequestForNothingReadsNothing) {
  const unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MemStream* stream = MemStream_Open(data, sizeof(data));
  // Starting at 7 rather than 0 lets the Tell below show that neither empty request moved the
  // position.
  MemStream_Seek(stream, 7, 0);
  unsigned char buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(MemStream_Read(buffer, 4, 0, stream), 0);
  EXPECT_EQ(MemStream_Read(buffer, 0, 4, stream), 0);
  EXPECT_EQ(buffer[0], 0xEE) << "nothing copied";
  EXPECT_EQ(MemStream_Tell(stream), 7);
  MemStream_Close(stream);
}

struct SeekCase {
  // Position set before the seek under test, so that origin 1 has something other than 0 to count
  // from.
  int64_t start;
  int64_t offset;
  int origin;
  int64_t expected;
};

TEST(MemStream, SeekClampsToTheDataAndClearsTheEnd) {
  const unsigned char data[10] = {};
  // The data is 10 bytes long. From 3, an offset of -9 at origin 1 gives -6 and clamps to 0; 5
  // past the end at origin 2 gives 15 and clamps to 10. Origin 7 is unknown and lands on 0
  // whatever the offset.
  const SeekCase cases[] = {
      {3, -20, 2, 0}, {3, 5, 2, 10}, {3, -4, 2, 6},  {3, 4, 1, 7},
      {3, -9, 1, 0},  {3, 6, 0, 6},  {3, 99, 0, 10}, {3, 6, 7, 0},
  };
  for (const SeekCase& test : cases) {
    SCOPED_TRACE(testing::Message() << test.offset << " from origin " << test.origin);
    MemStream* stream = MemStream_Open(data, sizeof(data));
    // Reading at the end raises the end flag first, so that the 0 expected after the seeks shows
    // they cleared it.
    MemStream_Seek(stream, 10, 0);
    unsigned char byte;
    MemStream_Read(&byte, 1, 1, stream);
    ASSERT_EQ(MemStream_Eof(stream), 1);
    MemStream_Seek(stream, test.start, 0);
    EXPECT_EQ(MemStream_Seek(stream, test.offset, test.origin), 0);
    EXPECT_EQ(MemStream_Tell(stream), test.expected);
    EXPECT_EQ(MemStream_Eof(stream), 0);
    MemStream_Close(stream);
  }
}

// ---- Plain disk streams ----

TEST(DiskStream, APartialElementIsNotReadAndSetsTheEnd) {
  TestSupport::ScratchFolder folder(L"file_stream_test");
  std::vector<unsigned char> data = TestSupport::RandomBytes(10, 1);
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File(L"ten.bin"), data));
  // The second argument turns the read-ahead cache off and the last one asynchronous reading,
  // which leaves the plain path.
  void* stream = DiskAccess_Open(folder.File(L"ten.bin").c_str(), 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  unsigned char buffer[16] = {};
  EXPECT_EQ(DiskAccess_Read(buffer, 4, 3, stream), 2);
  EXPECT_EQ(std::memcmp(buffer, data.data(), 8), 0);
  EXPECT_EQ(DiskAccess_Eof(stream), 0);
  // Two bytes are left, less than one element. A memory stream would hand them over and count 1; a
  // disk stream returns 0, reports the end as -1 and stays at 8.
  EXPECT_EQ(DiskAccess_Read(buffer, 4, 3, stream), 0);
  EXPECT_EQ(DiskAccess_Eof(stream), -1);
  EXPECT_EQ(DiskAccess_Tell(stream), 8);
  // Unlike a memory stream, which moves to 0 and reports success, a disk stream refuses an origin
  // it does not know.
  EXPECT_EQ(DiskAccess_Seek(stream, 0, 3), -1) << "unknown origin";
  // Three before the end is position 7, so the following request for 10 bytes gets 3.
  EXPECT_EQ(DiskAccess_Seek(stream, -3, 2), 0);
  EXPECT_EQ(DiskAccess_Eof(stream), 0);
  EXPECT_EQ(DiskAccess_Read(buffer, 1, 10, stream), 3);
  EXPECT_EQ(DiskAccess_Read(buffer, 0, 10, stream), 0);
  EXPECT_EQ(DiskAccess_Close(stream), 0);
  EXPECT_EQ(DiskAccess_Open(folder.File(L"missing.bin").c_str(), 0, 1, 0), nullptr);
}

// ---- Paths ----

struct FullPathCase {
  const wchar_t* path;
  const wchar_t* expected;
};

TEST(FilePath, FullPathAgainstABaseFolder) {
  // Separators come out as single backslashes and a trailing one is dropped. A ".." takes effect
  // only when a separator follows it; as the last part it is kept as it stands. Going up stops at
  // the drive: a\..\..\..\b climbs from C:\work\a to C:\work, then C:\, where the third step
  // changes nothing, giving C:\b. On a network path the server name can be removed like a folder.
  const FullPathCase cases[] = {
      {L"data\\a.png", L"C:\\work\\data\\a.png"},
      {L"\\data\\a.png", L"C:\\data\\a.png"},
      {L"..\\data\\a.png", L"C:\\data\\a.png"},
      {L"D:x", L"D:\\x"},
      {L"D:\\x\\y", L"D:\\x\\y"},
      {L"data/sub/./a.png", L"C:\\work\\data\\sub\\a.png"},
      {L"a\\..\\..\\..\\b", L"C:\\b"},
      {L"a\\\\b", L"C:\\work\\a\\b"},
      {L"a\\.", L"C:\\work\\a\\."},
      {L"a\\..", L"C:\\work\\a\\.."},
      {L"data\\", L"C:\\work\\data"},
      {L"\\\\server\\share\\x", L"\\\\server\\share\\x"},
      {L"\\\\server\\..\\x", L"\\\\x"},
      {L"", L"C:\\work"},
  };
  for (const FullPathCase& test : cases) {
    SCOPED_TRACE(testing::Message() << "path " << WideUtf8(test.path));
    wchar_t out[256] = {};
    // The output size is given in bytes, not characters, hence sizeof on a wchar_t array.
    EXPECT_EQ(File_ToFullPathW(test.path, out, sizeof(out), L"C:\\work"), 0);
    EXPECT_STREQ(out, test.expected);
  }
  wchar_t out[256] = {};
  File_ToFullPathW(nullptr, out, sizeof(out), L"C:\\work");
  EXPECT_STREQ(out, L"C:\\work");
  // A base that already ends in a separator does not get a second one.
  File_ToFullPathW(L"a", out, sizeof(out), L"C:\\work\\");
  EXPECT_STREQ(out, L"C:\\work\\a");
  // Room for five characters: four of the path and the terminating zero.
  wchar_t small[5];
  File_ToFullPathW(L"data", small, sizeof(small), L"C:\\work");
  EXPECT_STREQ(small, L"C:\\w") << "cut to the output size";
}

TEST(FilePath, FullPathWithoutABaseUsesTheCurrentFolder) {
  TestSupport::ScratchFolder folder(L"file_stream_test");
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_EQ(FileAccess_ChDir(folder.path().c_str()), 0);
  wchar_t out[1024];
  File_ToFullPathW(L"x\\y.txt", out, sizeof(out), nullptr);
  // The current folder belongs to the whole process, so it goes back before the check. It must
  // also be left before the scratch folder's object ends, because Windows does not remove a folder
  // that is current.
  SetCurrentDirectoryW(saved);
  EXPECT_EQ(std::wstring(out), folder.path() + L"\\x\\y.txt");
}

TEST(FilePath, NarrowFullPathWalksWholeDoubleByteCharacters) {
  NarrowCode shiftJis(932);
  // 0x95 0x5C is one Shift-JIS character whose second byte equals "\".
  const char* base = "C:\\\x95\x5C";
  char out[256];
  File_ToFullPathNarrow("a", out, sizeof(out), base);
  EXPECT_STREQ(out, "C:\\\x95\x5C\\a") << "the trail byte is no separator";
  // The ".." has to take away both bytes of the character. A walk by single bytes would take its
  // second byte for a separator and go up from the wrong place.
  File_ToFullPathNarrow("\x95\x5C\\..\\y", out, sizeof(out), "C:\\work");
  EXPECT_STREQ(out, "C:\\work\\y");
  // Here the character to remove is at the end of the base, so the base has to be walked by whole
  // characters as well.
  File_ToFullPathNarrow("..\\z", out, sizeof(out), base);
  EXPECT_STREQ(out, "C:\\z");
}

// One path and what two functions make of it: name and folder come from File_SplitPathW, baseName
// and extension from File_SplitNameExtW.
struct SplitCase {
  const wchar_t* path;
  const wchar_t* name;
  const wchar_t* folder;
  const wchar_t* baseName;
  const wchar_t* extension;
};

TEST(FilePath, SplitIntoFolderNameAndExtension) {
  // The last backslash, slash or colon ends the folder and belongs to neither part, so C:x.tar.gz
  // has the folder "C". The extension starts after the last dot of the name and leaves the dot
  // out; a dot in a folder, as in a/b.c/d, does not count.
  const SplitCase cases[] = {
      {L"a\\b\\c.txt", L"c.txt", L"a\\b", L"c", L"txt"},
      {L"c.txt", L"c.txt", L"", L"c", L"txt"},
      {L"dir\\movie.ogv", L"movie.ogv", L"dir", L"movie", L"ogv"},
      {L"dir\\readme", L"readme", L"dir", L"readme", L""},
      {L"a/b.c/d", L"d", L"a/b.c", L"d", L""},
      {L"C:x.tar.gz", L"x.tar.gz", L"C", L"x.tar", L"gz"},
  };
  for (const SplitCase& test : cases) {
    SCOPED_TRACE(WideUtf8(test.path));
    wchar_t name[64], folder[64], baseName[64], extension[64];
    EXPECT_EQ(File_SplitPathW(test.path, name, sizeof(name), folder, sizeof(folder)), 0);
    EXPECT_STREQ(name, test.name);
    EXPECT_STREQ(folder, test.folder);
    EXPECT_EQ(File_SplitNameExtW(test.path, baseName, sizeof(baseName), extension, sizeof(extension)), 0);
    EXPECT_STREQ(baseName, test.baseName);
    EXPECT_STREQ(extension, test.extension);
  }
  wchar_t name[64];
  EXPECT_EQ(File_SplitPathW(L"a\\b", name, sizeof(name), nullptr, 0), 0) << "outputs are optional";
  EXPECT_STREQ(name, L"b");
}

// ---- File handles ----

class FileHandles : public testing::Test {
 protected:
  void SetUp() override {
    // Null selects the built-in functions, so a table installed by an earlier test cannot serve
    // these reads.
    File_SetAccessFunctionsW(nullptr);
    data_ = TestSupport::RandomBytes(70000, 7);
    // The name has characters outside ASCII, so the file is found only if the UTF-8 path is
    // converted correctly.
    path_ = folder_.File(L"データ.bin");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path_, data_));
  }

  TestSupport::ScratchFolder folder_{L"file_stream_test"};
  // Holds the narrow code at UTF-8 for as long as the fixture lives, which is why the tests pass
  // their paths through WideUtf8.
  NarrowCode utf8_{65001};
  std::vector<unsigned char> data_;
  std::wstring path_;
};

TEST_F(FileHandles, OpenReadAndDeleteThroughAUtf8Path) {
  for (int useThread : {0, 1}) {
    SCOPED_TRACE(useThread);
    HandleId handle = File_OpenRead(WideUtf8(path_).c_str(), useThread);
    ASSERT_GT(handle, 0);
    // The handle's number carries its type in the bits under HandleTypeMask.
    EXPECT_EQ((handle & HandleTypeMask) >> HandleTypeShift, HandleType_File);
    std::vector<unsigned char> buffer(data_.size() + 100, 0);
    // The data is in the buffer when the call returns, also through a reader thread.
    EXPECT_EQ(File_ReadData(buffer.data(), 1000, handle), 1000);
    EXPECT_EQ(std::memcmp(buffer.data(), data_.data(), 1000), 0);
    // Asks for 69100 bytes where 69000 are left: a short read returns what there was instead of
    // failing.
    EXPECT_EQ(File_ReadData(buffer.data() + 1000, buffer.size() - 1000, handle), 69000);
    EXPECT_EQ(std::memcmp(buffer.data(), data_.data(), data_.size()), 0);
    EXPECT_EQ(File_ReadData(buffer.data(), 10, handle), 0) << "at the end";
    EXPECT_EQ(Handle_Delete(handle), 0);
    // A read through a deleted handle gives -1, which tells it apart from the 0 of a read at the
    // end.
    EXPECT_EQ(File_ReadData(buffer.data(), 10, handle), -1) << "deleted handle";
  }
}

// A file the game rewrites is renamed into place through a handle that holds it for deletion,
// open for a moment after the rename (another start of the game, say, writing Game.ini); a read
// in that moment finds the file whole, so the open shares deletion. What the open does not share
// (a holder that writes) still refuses it.
TEST_F(FileHandles, AFileHeldForDeletionOrReadingOpensAndOneHeldForWritingDoesNot) {
  struct Holder {
    const char* name;
    // What the other handle may do with the file while File_OpenRead tries to open it.
    DWORD access;
    bool opens;
  };
  const Holder holders[] = {
      {"held for deletion, as a rename holds it", DELETE, true},
      {"held for reading", GENERIC_READ, true},
      {"held for writing", GENERIC_WRITE, false},
  };
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.name);
    // The holder shares everything, so it never causes a refusal itself. Windows also checks the
    // access already held against the sharing the new open allows, and that is what decides each
    // case.
    const HANDLE held = CreateFileW(path_.c_str(), holder.access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (int useThread : {0, 1}) {
      SCOPED_TRACE(useThread);
      const HandleId handle = File_OpenRead(WideUtf8(path_).c_str(), useThread);
      if (!holder.opens) {
        // A refused open gives 0 with and without the reader thread, so there is nothing to read
        // or delete.
        EXPECT_EQ(handle, 0);
        continue;
      }
      ASSERT_GT(handle, 0);
      std::vector<unsigned char> buffer(data_.size(), 0);
      EXPECT_EQ(File_ReadData(buffer.data(), buffer.size(), handle), static_cast<int64_t>(data_.size()));
      EXPECT_EQ(buffer, data_);
      EXPECT_EQ(Handle_Delete(handle), 0);
    }
    CloseHandle(held);
  }
}

TEST_F(FileHandles, NarrowPathsOpenInEverySingleAndDoubleByteCode) {
  // Paths are measured before conversion; the measuring pass must work in the table-driven codes too.
  const std::wstring plain = folder_.File(L"plain.bin");
  ASSERT_TRUE(TestSupport::WriteFileBytes(plain, data_));
  for (CharCode code : {CharCode(932), CharCode(936), CharCode(949), CharCode(950), CharCode(1252)}) {
    SCOPED_TRACE(code);
    // Replaces the fixture's UTF-8 for this turn of the loop; its destructor brings UTF-8 back
    // before the next code is set.
    NarrowCode narrow(code);
    std::string narrowPath(plain.begin(), plain.end());  // the scratch folder's path is ASCII
    HandleId handle = File_OpenRead(narrowPath.c_str(), 0);
    ASSERT_GT(handle, 0);
    std::vector<unsigned char> buffer(16, 0);
    EXPECT_EQ(File_ReadData(buffer.data(), buffer.size(), handle), 16);
    EXPECT_EQ(std::memcmp(buffer.data(), data_.data(), 16), 0);
    EXPECT_EQ(Handle_Delete(handle), 0);
  }
}

TEST_F(FileHandles, FailuresToOpenReturnZero) {
  EXPECT_EQ(File_OpenRead(WideUtf8(folder_.File(L"無い.bin")).c_str(), 0), 0);
  EXPECT_EQ(File_OpenRead(WideUtf8(folder_.File(L"無い.bin")).c_str(), 1), 0);
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this name has no wide form to open.
  EXPECT_EQ(File_OpenRead("\xFF\xFE invalid UTF-8", 0), 0);
  EXPECT_EQ(Handle_GetCount(HandleType_File), 0) << "no handle is left behind";
}

TEST_F(FileHandles, SizeByPath) {
  EXPECT_EQ(File_GetSizeByPath(WideUtf8(path_).c_str()), 70000);
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder_.File(L"empty"), {}));
  EXPECT_EQ(File_GetSizeByPath(WideUtf8(folder_.File(L"empty")).c_str()), 0);
  // A missing file gives -1, so it cannot be mistaken for an empty one, whose size is 0.
  EXPECT_EQ(File_GetSizeByPath(WideUtf8(folder_.File(L"missing")).c_str()), -1);
}

TEST_F(FileHandles, TerminatingTheModuleClosesEveryHandle) {
  HandleId first = File_OpenRead(WideUtf8(path_).c_str(), 0);
  HandleId second = File_OpenRead(WideUtf8(path_).c_str(), 1);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(File_Terminate(), 0);
  // The module is already down, so a second call reports -1. File_Initialize below behaves the
  // same way once the module is up.
  EXPECT_EQ(File_Terminate(), -1);
  EXPECT_EQ(Handle_LookupNoLock(first), nullptr);
  EXPECT_EQ(Handle_LookupNoLock(second), nullptr);
  // Closed: the file can be replaced now.
  EXPECT_TRUE(DeleteFileW(path_.c_str()));
  EXPECT_EQ(File_Initialize(), 0);
  EXPECT_EQ(File_Initialize(), -1);
}

// ---- Asynchronous file handles ----

std::atomic<int> releaseBlocker{0};
// Set by the worker and read by the main thread, as releaseBlocker is the other way round, so both
// are atomic.
std::atomic<int> blockerStarted{0};

// Reports that it has started, then keeps its worker busy until the test sets releaseBlocker.
int BlockingJob(AsyncLoadData*) {
  blockerStarted = 1;
  while (releaseBlocker.load() == 0) Sleep(1);
  return 0;
}

// Runs the file handle functions with loading switched to the background. SetUp makes the calling
// thread the main thread of the loader, and TearDown takes everything down again in an order that
// cannot hang on a blocked worker.
class AsyncFileHandles : public FileHandles {
 protected:
  void SetUp() override {
    FileHandles::SetUp();
    ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
    ASSERT_EQ(ASyncLoad_StartThreads(2), 0);
    // Two threads exist but one may work, so a single blocking job holds up the whole queue.
    ASyncLoad_SetThreadCount(1);
    System_SetAsyncLoadOn(1);
    // Both flags are globals that outlive a test, and TearDown leaves this one at 1, which would
    // let the next blocking job end at once.
    releaseBlocker = 0;
    blockerStarted = 0;
  }
  void TearDown() override {
    // Comes first: while the blocking job waits, the queue cannot drain and the pump below would
    // have nothing to wait for.
    releaseBlocker = 1;
    System_SetAsyncLoadOn(0);
    // Jobs still queued are finished before the handles and threads they use go away.
    TestSupport::PumpMainThreadUntil([] { return ASyncLoad_GetQueuedCount() == 0; });
    File_Terminate();
    ASyncLoad_CloseThreads();
    ASyncLoad_Terminate();
  }
  // Occupies the one active worker, so that queued jobs stay queued.
  void BlockTheWorker() {
    AsyncLoadData* job = ASyncLoad_AllocData(0);
    job->function = BlockingJob;
    ASSERT_GE(ASyncLoad_AddData(job), 0);
    // Waits until the job runs and not merely until it is queued, so that whatever is queued next
    // is certain to stay behind it.
    ASSERT_TRUE(TestSupport::PumpMainThreadUntil([] { return blockerStarted.load() == 1; }));
  }
};

TEST_F(AsyncFileHandles, OpenAndReadAreQueuedAndTheDataArrives) {
  HandleId handle = File_OpenRead(WideUtf8(path_).c_str(), 0);
  ASSERT_GT(handle, 0);
  std::vector<unsigned char> buffer(data_.size(), 0);
  // A queued read returns 0 instead of a byte count. The buffer has to stay alive until the handle
  // stops loading, and the count then appears in resultWord.
  EXPECT_EQ(File_ReadData(buffer.data(), buffer.size(), handle), 0) << "queued";
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([&] { return Handle_IsLoading(handle) == 0; }));
  EXPECT_EQ(buffer, data_);
  EXPECT_EQ(Handle_LookupNoLock(handle)->resultWord, 70000);
  EXPECT_EQ(Handle_Delete(handle), 0);
}

TEST_F(AsyncFileHandles, SynchronousReadOfAnOpeningHandleFinishesTheOpenFirst) {
  BlockTheWorker();
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(folder_.path().c_str());
  // The name is relative and resolves only while the scratch folder is current.
  HandleId handle = File_OpenRead(WideUtf8(L"データ.bin").c_str(), 0);
  // The open job holds a full path: a change of the current folder does not matter.
  SetCurrentDirectoryW(saved);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(Handle_IsLoading(handle), 1) << "the open waits behind the blocking job";
  std::vector<unsigned char> buffer(data_.size(), 0);
  // The last argument 0 asks for a synchronous read. The blocking job still occupies the one
  // active worker, so the open has to be completed without waiting for that worker.
  EXPECT_EQ(File_ReadDataCore(handle, buffer.data(), buffer.size(), 0), 70000);
  EXPECT_EQ(buffer, data_);
  EXPECT_EQ(Handle_Delete(handle), 0);
}

TEST_F(AsyncFileHandles, FailedOpenDeletesItsHandleAndLaterReadsFail) {
  HandleId handle = File_OpenRead(WideUtf8(folder_.File(L"missing.bin")).c_str(), 0);
  ASSERT_GT(handle, 0) << "the failure is only known once the job ran";
  // The failed job deletes the handle itself, so the test waits for the lookup to come back empty
  // and has nothing to delete.
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([&] { return Handle_LookupNoLock(handle) == nullptr; }));
  unsigned char buffer[4];
  EXPECT_EQ(File_ReadData(buffer, sizeof(buffer), handle), -1);
}

TEST_F(AsyncFileHandles, DeletingAHandleWithAQueuedOpenWithdrawsIt) {
  BlockTheWorker();
  HandleId handle = File_OpenRead(WideUtf8(path_).c_str(), 0);
  ASSERT_GT(handle, 0);
  // The running blocking job counts as well as the waiting open; deleting the handle takes away
  // only the open.
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 2);
  EXPECT_EQ(Handle_Delete(handle), 0);
  EXPECT_EQ(ASyncLoad_GetQueuedCount(), 1);
}

// ---- Access tables ----

struct BlobStore {
  std::vector<unsigned char> blob;
  // Counts calls of BlobOpen, which shows which file functions really went through the table.
  int opens = 0;
};
// The table's functions take no context argument, so they reach the store through this global. It
// has to be set before anything opens through BlobOpen.
BlobStore* blobStore = nullptr;

// Ignores the path and the flags: whatever name is asked for, the stream gives the blob.
void* BlobOpen(const wchar_t*, int, int, int) {
  ++blobStore->opens;
  return MemStream_Open(blobStore->blob.data(), static_cast<uint32_t>(blobStore->blob.size()));
}
int BlobInArchive(void*) { return 1; }
int BlobChDir(const wchar_t*) { return 0; }
int BlobGetDir(wchar_t* buffer) {
  buffer[0] = 0;
  return 0;
}
FileFindHandle BlobFindFirst(const wchar_t*, FileInfoW*) { return -1; }
int BlobFindNext(FileFindHandle, FileInfoW*) { return -1; }
int BlobFindClose(FileFindHandle) { return -1; }

// The entries are matched by position, so their order has to follow the fields of
// FileAccessFunctions. BlobOpen returns a memory stream, which is why the MemStream functions can
// fill the stream entries directly.
constexpr FileAccessFunctions kBlobAccess = {
    BlobOpen,      MemStream_Close,     MemStream_Tell, MemStream_Seek, MemStream_Read,
    MemStream_Eof, MemStream_IdleCheck, BlobInArchive,  BlobChDir,      BlobGetDir,
    nullptr,       BlobFindFirst,       BlobFindNext,   BlobFindClose,
};

int archiveSwitch = 1;
int ArchiveSwitchOn() { return archiveSwitch; }

// What the archive layer does when its switch changes.
void SwitchArchives(int on) {
  // Asked before the switch changes, so that the answer is about the set in use until now.
  bool wasDefault = File_IsDefaultAccessTable() != 0;
  archiveSwitch = on;
  // Null picks the built-in set that fits the new switch. Doing this only for the default table
  // leaves a program's own table in place.
  if (wasDefault) File_SetAccessFunctionsW(nullptr);
}

TEST(FileAccessTable, AReplacedTableServesEveryReadAndNullRestoresTheBuiltInSet) {
  // With archives on the built-in set is the archive layer's; this case is about the plain one.
  const int archivesWereOn = Archive_GetUse();
  // Turned off so that null means the plain disk functions, which the last checks compare against.
  Archive_SetUse(0);
  BlobStore store;
  store.blob = TestSupport::RandomBytes(3000, 3);
  blobStore = &store;
  EXPECT_EQ(File_SetAccessFunctionsW(&kBlobAccess), nullptr);
  EXPECT_EQ(File_IsDefaultAccessTable(), 0);
  EXPECT_EQ(File_GetAccessFunctions()->Open, BlobOpen);

  HandleId handle = File_OpenRead("anything", 0);
  ASSERT_GT(handle, 0);
  std::vector<unsigned char> buffer(3000);
  EXPECT_EQ(File_ReadData(buffer.data(), buffer.size(), handle), 3000);
  EXPECT_EQ(buffer, store.blob);
  EXPECT_EQ(File_GetSizeByPath("anything"), 3000);
  EXPECT_EQ(FileAccess_IsInArchive(reinterpret_cast<FileHandleRecord*>(Handle_LookupNoLock(handle))->stream),
            1);
  EXPECT_EQ(Handle_Delete(handle), 0);
  // One open was for the handle and one for File_GetSizeByPath, so the size is also taken through
  // the table.
  EXPECT_EQ(store.opens, 2);

  File_SetAccessFunctions(nullptr);
  EXPECT_EQ(File_IsDefaultAccessTable(), 1);
  EXPECT_EQ(File_GetAccessFunctions()->Open, DiskAccess_Open);
  // Cleared only after the table is restored: BlobOpen dereferences this pointer, and the store it
  // points to ends with the test.
  blobStore = nullptr;
  Archive_SetUse(archivesWereOn);
}

TEST(FileAccessTable, TheArchiveSetIsTheBuiltInOneWhileArchivesAreOn) {
  File_SetAccessFunctionsW(nullptr);
  archiveSwitch = 1;
  // Passes the archive set together with a function that tells whether archives are on.
  File_SetArchiveAccessFunctions(&kBlobAccess, ArchiveSwitchOn);
  EXPECT_EQ(File_GetAccessFunctions()->Open, BlobOpen) << "installed over the built-in plain set";
  EXPECT_EQ(File_IsDefaultAccessTable(), 1);

  SwitchArchives(0);
  EXPECT_EQ(File_GetAccessFunctions()->Open, DiskAccess_Open);
  EXPECT_EQ(File_IsDefaultAccessTable(), 1);
  SwitchArchives(1);
  EXPECT_EQ(File_GetAccessFunctions()->Open, BlobOpen);

  // A table of the program's own is left alone by the switch.
  FileAccessFunctions own = *File_GetPlainAccessFunctions();
  // The rest of the table equals the plain set, so this one entry is what shows whose table is in
  // force.
  own.IsInArchive = BlobInArchive;
  File_SetAccessFunctionsW(&own);
  SwitchArchives(0);
  EXPECT_EQ(File_GetAccessFunctions()->IsInArchive, BlobInArchive);

  // Withdraws the test's archive set and then selects the built-in one again, so that later tests
  // get the plain disk functions.
  File_SetArchiveAccessFunctions(nullptr, nullptr);
  File_SetAccessFunctionsW(nullptr);
  EXPECT_EQ(File_GetAccessFunctions()->Open, DiskAccess_Open);
}

// ---- Write-only files ----

TEST(FileOut, WritesSeeksFromEachOriginAndReplacesAnExistingFile) {
  TestSupport::ScratchFolder folder(L"file_stream_test");
  std::wstring path = folder.File(L"出力.bin");
  // The old file is 500 bytes long and the result below has 6, so the open has to discard the old
  // contents and not just overwrite their start.
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, TestSupport::RandomBytes(500, 9)));
  void* file = FileOut_Open(path.c_str());
  ASSERT_NE(file, nullptr);
  size_t written = 0;
  EXPECT_EQ(FileOut_Write(file, "abcdef", 6, &written), 0);
  EXPECT_EQ(written, 6u);
  FileOut_Seek(file, 2, 0);
  // The pointer for the written count may be null.
  FileOut_Write(file, "X", 1, nullptr);
  FileOut_Seek(file, -1, 2);
  FileOut_Write(file, "Y", 1, &written);
  // The write of Y left the position at 6, so four back is 2 and Z replaces the X. The contents go
  // from abcdef to abXdef, abXdeY, abZdeY and, after the last write at 1, aWZdeY.
  FileOut_Seek(file, -4, 1);
  FileOut_Write(file, "Z", 1, &written);
  FileOut_Seek(file, 1, 9);  // any other origin counts from the start
  FileOut_Write(file, "W", 1, &written);
  EXPECT_EQ(FileOut_Close(file), 0);
  std::vector<unsigned char> bytes = TestSupport::ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "aWZdeY");
  EXPECT_EQ(File_DeletePath(path.c_str()), 0);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  // Folders missing from the path are not created; the open returns null.
  EXPECT_EQ(FileOut_Open(folder.File(L"no\\such\\folder.bin").c_str()), nullptr);
}

}  // namespace
