// The library's end ends every thread the library started while it ran: its sound thread and the
// output's mixing thread, the loader threads (the one that completes loads on demand too, which
// sleeps until such a load comes), the Media Foundation byte stream's worker, and it releases the
// devices whose threads run the library's code, so that the process's exit never has to kill a
// thread that runs the library's code. Of the system's threads, only the few that Wine keeps
// whatever the library releases may remain, each named with why.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_playback.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/media/sound/sound_fixtures.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

constexpr char kThreadsTitle[] = "LibraryThreadsTest";
constexpr int kThreadsMfOnly = 0x3F;

std::set<DWORD> ThreadsOfThisProcess() {
  std::set<DWORD> threads;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry;
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.insert(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return threads;
}

// Where a thread started: its module (null when none holds the address) and the address.
struct ThreadOrigin {
  HMODULE module = nullptr;
  const void* address = nullptr;
};

ThreadOrigin StartOf(DWORD threadId) {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryThread>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
  ThreadOrigin start;
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
  if (thread == nullptr || query == nullptr) return start;
  void* address = nullptr;
  constexpr int kThreadQuerySetWin32StartAddress = 9;
  query(thread, kThreadQuerySetWin32StartAddress, &address, sizeof(address), nullptr);
  CloseHandle(thread);
  start.address = address;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<const char*>(address), &start.module);
  return start;
}

// "id in module+offset", to name a thread in a failure (the offset finds the function in the
// program's symbols).
std::string Described(DWORD threadId, const ThreadOrigin& start) {
  char name[MAX_PATH] = "?";
  if (start.module != nullptr) GetModuleFileNameA(start.module, name, MAX_PATH);
  std::string text = name;
  char offset[32] = "";
  if (start.module != nullptr)
    std::snprintf(offset, sizeof(offset), "+0x%llx",
                  static_cast<unsigned long long>(static_cast<const char*>(start.address) -
                                                  reinterpret_cast<const char*>(start.module)));
  return std::to_string(threadId) + " in " + text.substr(text.find_last_of('\\') + 1) + offset;
}

// The threads alive now that were not alive before: those that started in this program's code
// (the library's own), those that started in a module Wine keeps a thread of for the rest of the
// process, and the other system ones.
struct ThreadsLeft {
  std::vector<std::string> own;
  std::vector<std::string> kept;
  std::vector<std::string> system;
};

// Seen under Wine: nothing the library can safely release ends these. mmdevapi's
// endpoint-notification thread, started by the callback's registration, stays after its
// unregistration, the enumerator's release and COM's end; dinput8's input-hook thread, started by a
// device's acquire, stays after every device and the DirectInput object are released, and unloading
// dinput8 under it ends the process; sechost's device-notification thread, started by XInput's
// first read, stays after XInput is unloaded; xinput1_4's device thread, started by the first read
// too, ends when XInput is unloaded, but an unload while it runs ends the process now and then with
// an access violation (seen at a player's exit), so the library keeps XInput loaded.
constexpr const char* kKeptByWine[] = {"mmdevapi.dll", "dinput8.dll", "sechost.dll", "xinput1_4.dll"};

bool KeptByWine(const ThreadOrigin& start) {
  char path[MAX_PATH] = "";
  if (start.module == nullptr || GetModuleFileNameA(start.module, path, MAX_PATH) == 0) return false;
  const char* name = std::strrchr(path, '\\') != nullptr ? std::strrchr(path, '\\') + 1 : path;
  for (const char* kept : kKeptByWine) {
    if (_stricmp(name, kept) == 0) return true;
  }
  return false;
}

ThreadsLeft ThreadsStartedSince(const std::set<DWORD>& before) {
  ThreadsLeft left;
  const HMODULE program = GetModuleHandleA(nullptr);
  for (DWORD thread : ThreadsOfThisProcess()) {
    if (before.count(thread) != 0) continue;
    const ThreadOrigin start = StartOf(thread);
    (start.module == program ? left.own : KeptByWine(start) ? left.kept : left.system)
        .push_back(Described(thread, start));
  }
  return left;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += text + "\n";
  return out;
}

// Plays what a game plays through every kind of sound the library keeps: a memory sound mixed by
// the output, a stream sound refilled by the sound thread and one that only Media Foundation
// decodes, which streams through the byte stream's worker.
void PlayEveryKindOfSound() {
  const SoundFixtures::Bytes mp3 = SoundFixtures::LoadFixture("mp3_44k_stereo.mp3");
  ASSERT_FALSE(mp3.empty());
  const HandleId memory = Sound_Load(mp3.data(), static_cast<int64_t>(mp3.size()), 1, -1);
  ASSERT_NE(memory, -1);
  Sound_SetStorageType(2);
  const HandleId stream = Sound_Load(mp3.data(), static_cast<int64_t>(mp3.size()), 1, -1);
  Sound_SetStorageType(0);
  ASSERT_NE(stream, -1);
  SoundLoadParams params;
  Sound_InitLoadParams(&params);
  params.decoderOffMask = kThreadsMfOnly;
  Sound_SetStorageType(2);
  const HandleId decoded =
      Sound_LoadMemImage(&params, 1, -1, mp3.data(), static_cast<int64_t>(mp3.size()), 1, -1, 0, nullptr);
  Sound_SetStorageType(0);
  ASSERT_NE(decoded, -1);
  for (HandleId sound : {memory, stream, decoded}) EXPECT_EQ(Sound_Play(sound, 1, 1), 0);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 300) {
    Library_ProcessMessages();
    Sleep(10);
  }
  // The media stay loaded: the end deletes them, as a game that quits while they play.
}

TEST(LibraryThreads, TheEndEndsEveryThreadTheLibraryStarted) {
  const std::set<DWORD> before = ThreadsOfThisProcess();
  Window_SetStyleMode(2);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle(kThreadsTitle), 0);
  PlayEveryKindOfSound();
  EXPECT_EQ(Library_End(), 0);
  const ThreadsLeft left = ThreadsStartedSince(before);
  EXPECT_TRUE(left.own.empty()) << "threads of the library still there after its end:\n" << Joined(left.own);
  EXPECT_TRUE(left.system.empty()) << "threads of the system's services still there after the library's end:\n"
                                    << Joined(left.system);
  RecordProperty("threads_wine_keeps", Joined(left.kept));
}

}  // namespace
