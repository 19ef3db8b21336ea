// ctest: RUN_SERIAL (reads its window from the screen for the first drawn frame)
// Start-up of Game.exe to its first drawn frame: the fixture game of tools/fixture_game and the
// sample game of tools/sample_game (whose first frame is its title), each in its data-folder form
// against its archive form (Data.zorv), in the same run. Each iteration starts
// both forms one after the other (the order alternating) with CreateProcess and times until the
// game's window shows a drawn picture (its client area, read with GDI, holds more than one
// colour); the window is then closed and the game awaited outside the timing. The archive form
// should stay within 1.5 times the folder form. A third benchmark times the other end of a run:
// from the close of the fixture game's window to the end of its process.
//
// Both forms are built once per run, beside this program, by the game's builder (Python, started
// as a Unix program through Wine, which does not wait for it: its end is seen by a marker file).
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/support/shortest_run.h"

namespace {

constexpr DWORD kBuildTimeoutMs = 180000;
constexpr DWORD kFrameTimeoutMs = 60000;

// This program's folder as a Windows path (with a trailing backslash).
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// A Windows path on the Z: drive as the Linux path it stands for.
std::string UnixPath(const std::wstring& windowsPath) {
  std::string out;
  for (size_t i = 2; i < windowsPath.size(); ++i)
    out.push_back(windowsPath[i] == L'\\' ? '/' : static_cast<char>(windowsPath[i]));
  return out;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The shell commands that write the two forms into FOLDER/folder and FOLDER/archive, with SOURCE
// the repository: per game, its builder's command with FOLDER and SOURCE standing for the paths.
struct GameBuilder {
  const wchar_t* workFolder;
  const char* commands;
};
constexpr GameBuilder kFixtureGame = {
    L"start_up_games\\",
    "/usr/bin/python3 'SOURCE/tools/fixture_game/fixture_game.py' 'FOLDER/folder' && "
    "/usr/bin/python3 'SOURCE/tools/fixture_game/fixture_game.py' 'FOLDER/archive' --archive"};
constexpr GameBuilder kSampleGame = {L"start_up_sample\\",
                                     "/usr/bin/python3 'SOURCE/tools/sample_game/build.py' 'FOLDER' >/dev/null"};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Builds the two forms afresh under the work folder; an empty text on success, else what failed.
std::string BuildForms(const std::wstring& work, const GameBuilder& builder) {
  const char* source = std::getenv("GAME_SOURCE_DIR");
  if (source == nullptr) return "GAME_SOURCE_DIR is not set (run through tools/bench.sh)";
  const std::wstring ready = work + L"ready";
  DeleteFileW(ready.c_str());
  CreateDirectoryW(work.c_str(), nullptr);
  const std::string unixWork = UnixPath(work);
  const std::string build = Replaced(Replaced(builder.commands, "SOURCE", source), "FOLDER", unixWork);
  const std::string script = "/bin/rm -rf '" + unixWork + "folder' '" + unixWork + "archive' && " + build +
                             " && /usr/bin/touch '" + unixWork + "ready'";
  std::string command = "/bin/sh -c \"" + script + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return "cannot start the game builder";
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const DWORD start = GetTickCount();
  while (!FileExists(ready)) {
    if (GetTickCount() - start > kBuildTimeoutMs) return "the game builder did not finish";
    Sleep(100);
  }
  const std::wstring game = ProgramFolder() + L"..\\..\\..\\Game.exe";
  for (const wchar_t* form : {L"folder\\", L"archive\\"})
    if (!CopyFileW(game.c_str(), (work + form + L"Game.exe").c_str(), FALSE)) return "cannot copy Game.exe";
  return std::string();
}

struct Search {
  DWORD processId = 0;
  bool dialog = false;
  HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
  Search& search = *reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search.processId || !IsWindowVisible(window)) return TRUE;
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  search.dialog = std::wstring(className) == L"#32770";
  search.found = window;
  return FALSE;
}

// Whether the window's client area holds more than one colour.
bool Drawn(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  if (client.right <= 0 || client.bottom <= 0) return false;
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  const size_t count = static_cast<size_t>(client.right) * client.bottom;
  bool drawn = false;
  for (size_t i = 1; i < count && !drawn; ++i) drawn = (pixels[i] & 0xFFFFFF) != (pixels[0] & 0xFFFFFF);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return drawn;
}

// A game started by StartToFirstFrame: its process and the window it drew in.
struct RunningGame {
  PROCESS_INFORMATION process = {};
  HWND window = nullptr;
};

// Starts the game in the folder and returns the seconds to its first drawn frame (negative with
// the error set when it failed); the game runs on.
double StartToFirstFrame(const std::wstring& folder, RunningGame& game, std::string& error) {
  const HANDLE ini = CreateFileW((folder + L"Game.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  // The software renderer draws text through its own glyph cache.
  const char settings[] = "Start=0\r\nFrameSkip=1\r\nSoftModeFlag=1\r\n";
  WriteFile(ini, settings, sizeof(settings) - 1, &written, nullptr);
  CloseHandle(ini);
  std::wstring command = L"\"" + folder + L"Game.exe\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION& process = game.process;
  LARGE_INTEGER frequency, begin, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    error = "cannot start Game.exe";
    return -1.0;
  }
  double seconds = -1.0;
  Search search;
  search.processId = process.dwProcessId;
  for (;;) {
    search.found = nullptr;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    QueryPerformanceCounter(&now);
    if (search.found != nullptr && search.dialog) {
      error = "Game.exe showed a message box";
      break;
    }
    if (search.found != nullptr && Drawn(search.found)) {
      QueryPerformanceCounter(&now);
      seconds = static_cast<double>(now.QuadPart - begin.QuadPart) / frequency.QuadPart;
      break;
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
      error = "Game.exe ended before drawing";
      break;
    }
    if (static_cast<double>(now.QuadPart - begin.QuadPart) / frequency.QuadPart * 1000 > kFrameTimeoutMs) {
      error = "Game.exe drew nothing in time";
      break;
    }
    Sleep(2);
  }
  if (search.found != nullptr && !search.dialog) game.window = search.found;
  return seconds;
}

// Waits until the game has left its start-up, whose caption shows a gauge of squares (it pumps
// messages there without ending on a close); false when it did not within the frame timeout.
bool AwaitStartUpEnd(const RunningGame& game) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kFrameTimeoutMs) {
    wchar_t caption[512] = {};
    GetWindowTextW(game.window, caption, 512);
    const std::wstring text = caption;
    if (!text.empty() && text.find(L'\u25A0') == std::wstring::npos && text.find(L'\u25A1') == std::wstring::npos)
      return true;
    if (WaitForSingleObject(game.process.hProcess, 0) == WAIT_OBJECT_0) return false;
    Sleep(2);
  }
  return false;
}

// Closes the game's window and awaits its end: the seconds from the close to the process's end
// (negative with the error set when it did not end in time or ended with another code than 0).
double CloseAndAwaitEnd(RunningGame& game, std::string& error) {
  LARGE_INTEGER frequency, begin, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  if (game.window != nullptr) PostMessageW(game.window, WM_CLOSE, 0, 0);
  double seconds = -1.0;
  DWORD code = 0;
  if (WaitForSingleObject(game.process.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(game.process.hProcess, 2);
    if (error.empty()) error = "Game.exe did not end within 20 s of its window's close";
  } else if (QueryPerformanceCounter(&now), GetExitCodeProcess(game.process.hProcess, &code) && code != 0) {
    if (error.empty()) error = "Game.exe ended with code " + std::to_string(code);
  } else {
    seconds = static_cast<double>(now.QuadPart - begin.QuadPart) / frequency.QuadPart;
  }
  CloseHandle(game.process.hThread);
  CloseHandle(game.process.hProcess);
  game = RunningGame{};
  return seconds;
}

double TimeToFirstFrame(const std::wstring& folder, std::string& error) {
  RunningGame game;
  const double seconds = StartToFirstFrame(folder, game, error);
  std::string ignored;
  CloseAndAwaitEnd(game, ignored);
  return seconds;
}

// Builds a game's two forms once in this run; what failed, or an empty text.
std::string FormsBuilt(const std::wstring& work, const GameBuilder& builder) {
  static std::map<const GameBuilder*, std::string> built;
  const auto found = built.find(&builder);
  if (found != built.end()) return found->second;
  return built[&builder] = BuildForms(work, builder);
}

void StartUpToFirstFrame(benchmark::State& state, const GameBuilder& builder) {
  const std::wstring work = ProgramFolder() + builder.workFolder;
  std::string error = FormsBuilt(work, builder);
  const std::wstring forms[2] = {work + L"folder\\", work + L"archive\\"};
  // One start of each form first, so both are timed with Wine and the files warm; the shortest
  // run checks no figure, and its one iteration starts both forms anyway.
  if (!BenchSupport::ShortestRun())
    for (const std::wstring& form : forms)
      if (error.empty()) TimeToFirstFrame(form, error);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  double totals[2] = {0.0, 0.0};
  int round = 0;
  for (auto _ : state) {
    double both = 0.0;
    for (int k = 0; k < 2; ++k) {
      const int form = (round + k) % 2;
      const double seconds = TimeToFirstFrame(forms[form], error);
      if (seconds < 0) {
        state.SkipWithError(error.c_str());
        return;
      }
      totals[form] += seconds;
      both += seconds;
    }
    state.SetIterationTime(both);
    ++round;
  }
  state.counters["folder_ms"] = totals[0] * 1000 / round;
  state.counters["archive_ms"] = totals[1] * 1000 / round;
  state.counters["archive_over_folder"] = totals[1] / totals[0];
}
void BM_StartUpToFirstFrame(benchmark::State& state) { StartUpToFirstFrame(state, kFixtureGame); }
void BM_SampleGameStartUpToTitle(benchmark::State& state) { StartUpToFirstFrame(state, kSampleGame); }
// The player's exit: from the close of the window of a game past its start-up to the process's
// end, through the window's destruction, the frame that sees it, the shutdown (which waits 100 ms
// for the sound to fade), the library's end and the end of every thread. On a display without a
// window manager (the tests' Xvfb) Wine's X11 driver spends 2 s of it in the destruction, waiting
// for a window manager to withdraw the window. An end with another code than 0 fails the run.
void BM_ExitFromTheLastFrame(benchmark::State& state) {
  const std::wstring work = ProgramFolder() + kFixtureGame.workFolder;
  std::string error = FormsBuilt(work, kFixtureGame);
  const std::wstring folder = work + L"folder\\";
  double total = 0.0, longest = 0.0;
  int runs = 0;
  for (auto _ : state) {
    RunningGame game;
    if (error.empty()) StartToFirstFrame(folder, game, error);
    if (error.empty() && !AwaitStartUpEnd(game)) error = "Game.exe did not leave its start-up";
    const double seconds = CloseAndAwaitEnd(game, error);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    longest = seconds > longest ? seconds : longest;
    ++runs;
  }
  state.counters["mean_ms"] = total * 1000 / runs;
  state.counters["longest_ms"] = longest * 1000;
}
BENCHMARK(BM_ExitFromTheLastFrame)
    ->Iterations(BenchSupport::Iterations(5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpToFirstFrame)
    ->Iterations(BenchSupport::Iterations(5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleGameStartUpToTitle)
    ->Iterations(BenchSupport::Iterations(5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
