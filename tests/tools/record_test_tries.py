"""Records the fixtures of tests/tools/test_tries_test.py (tests/fixtures/test_tries/recorded/) from
real runs under Wine:
    python3 tests/tools/record_test_tries.py [BUILD]
BUILD (default build/test) is the build whose Wine prefix (made by tools/check.sh or tools/test.sh)
the runs use, in a Wine session of their own (its prefix a copy of the build's). What they are:
- planted_game_crash.txt: Game.exe itself on the fixture game, with a fault planted into a copy of
  it (never into the build: the first bytes of the function that hands each drawn frame to the
  display overwritten by a write to address 0), so that it faults in its own code at its first
  frame, the library started with its loader threads: Wine's report of every thread is longer than
  any tail of the output a test's message shows;
- wine_thread_fault.txt: a program whose thread started at a function of Wine's faults inside
  Wine, while the program's main thread waits in the program's own code;
- wine_fault.txt: a program of Wine's own (rundll32) that crashes wholly inside Wine;
- crash_before_first_case.txt: a GoogleTest program that crashes in a static constructor, before
  its test framework has written a line;
- fault_without_trace.txt, uncaught_exception.txt and failed_assertion.txt: a GoogleTest program
  (ENDS_BADLY) whose last case starts a thread that faults as the program ends with its cases'
  result (Wine's line of the fault, the debugger never attached: no trace), whose case runs a
  thread that throws, or whose case reads past a vector's end with the standard library's
  assertions on;
- no_display.txt: a GoogleTest program whose case opens a window, in a Wine session started with
  DISPLAY naming no X server (as when the session's Xvfb did not come up), Wine's diagnostics
  (its winediag channel) on as a test that sets the program's WINEDEBUG has them: with the
  environment's silent WINEDEBUG Wine says nothing of the missing display;
- report.txt and LastTest.log: ctest's report and log of a run of tests that fail their first try
  and pass their second: the GoogleTest program above killed (signal 9, as the kernel's or Wine's
  kill) in its last case, and killed after its last case, at its exit, and a check of its last
  case that fails; a Python test whose game (the planted Game.exe above) crashes while the
  test's message shows only the end of the game's output, the GoogleTest program above, a Python
  test whose game (Game.exe in a folder without game data) stops at its start-up box nobody
  answers (the stall watch's report from its frame count), a Python test whose game, closed by its
  window, ends while a thread of its MIDI library faults as it ends (with 0 where the game ends
  before the debugger attaches, else killed by it), a Python test that
  waits on the clock past its time-out while its game writes a stage into its folder every two
  seconds (its MIDI library's thread: slow), one that waits past it while its game only draws
  (drawing: a hang) and one that waits past it on the stopped game above (hung), each with the
  test support's line of its programs' progress, a
  Python test that starts a program that is not there (Wine's loader says so), a GoogleTest
  program that hangs in its suite's teardown after its last case, until ctest's
  time-out, a GoogleTest program that never starts (Wine finds no library it needs: no output at
  all), the same program with WINEPREFIX a link to a prefix that is gone (Wine's loader's line
  that it could not change into it), and a Python test that runs that program once without its
  library, names the repeat of it (tests/support/wine_program.py) and passes.
Each output keeps the lines the classifier reads (the test frameworks' lines, Wine's and the
stall watch's reports, the backtraces) and leaves out register and stack dumps."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO)
from tools import stall_watch  # noqa: E402

# The most of a program's output a test's message shows (the last characters of it).
TAIL = 3000

FIXTURES = os.path.join(REPO, "tests", "fixtures", "test_tries", "recorded")
# What a fixture leaves out: Wine's register and stack dumps and the disassembled faulting line.
DUMP_LINES = re.compile(r"^(?:Register dump:| [a-z0-9]{2,3}:[0-9a-f]| r[0-9]+:|Stack dump:|0x[0-9a-f]+[: ] |"
                        r"Unable to access file)")

# The player's function that hands each drawn frame to the display (DiVod::DrawScreen_Flip()), and
# what the planted copy starts it with: "mov byte ptr [0], 0", a write to address 0.
PLANTED_FUNCTION = "_ZN5DiVod15DrawScreen_FlipEv"
PLANTED_FAULT = bytes([0xC6, 0x04, 0x25, 0, 0, 0, 0, 0])

# ctest's time-out of the planted Python tests that reach it: long enough for Wine to start a game
# and for the test support's look at its programs' progress (in the last third of it).
PLANTED_BOUND = 45

WINE_THREAD_FAULT = r"""#include <windows.h>
#include <stdio.h>
/* A thread made at a function of Wine's (ntdll's strlen on a bad address) faults inside Wine; the
   main thread waits meanwhile in the program's own code. */
__attribute__((noinline)) static void wait_for_the_thread(HANDLE thread) { WaitForSingleObject(thread, INFINITE); }
int main(void) {
  puts("starting the thread"); fflush(stdout);
  FARPROC length = GetProcAddress(GetModuleHandleA("ntdll.dll"), "strlen");
  wait_for_the_thread(CreateThread(NULL, 0, (LPTHREAD_START_ROUTINE)(void (*)(void))length, (LPVOID)1, 0, NULL));
  return 0;
}
"""

CRASH_BEFORE_FIRST_CASE = r"""#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
// Crashes in a static constructor, before the test framework's first line, unless the file that
// CRASH_MARK names is there; makes the file first, so that a second run passes.
namespace {
struct CrashAtStart {
  CrashAtStart() {
    const char *mark = std::getenv("CRASH_MARK");
    if (!mark || std::fopen(mark, "r")) return;
    std::fclose(std::fopen(mark, "w"));
    *static_cast<volatile int *>(nullptr) = 1;
  }
} crashAtStart;
}  // namespace
TEST(Started, Runs) { EXPECT_TRUE(true); }
"""

HANG_IN_TEARDOWN = r"""#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
// Its one case passes; then its suite's teardown waits for ever, unless the file that HANG_MARK
// names is there; makes the file first, so that a second run passes.
class Closing : public ::testing::Test {
 public:
  static void TearDownTestSuite() {
    const char *mark = std::getenv("HANG_MARK");
    if (!mark || std::fopen(mark, "r")) return;
    std::fclose(std::fopen(mark, "w"));
    Sleep(INFINITE);
  }
};
TEST_F(Closing, Runs) { EXPECT_TRUE(true); }
"""

ENDS_BADLY = r"""#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
// How its cases end is ENDS_HOW's: "late_fault", "uncaught", "assertion", "failed_check",
// "killed_before" or "killed_after". The last two make the file KILL_MARK (whose watcher kills the
// program) in the last case or after the last case, and wait; unless the file FIRST_MARK is there,
// which they and "failed_check" make first, so that a second run passes.
namespace {
bool Is(const char *how) { const char *given = std::getenv("ENDS_HOW"); return given && !std::strcmp(given, how); }
bool FirstRun() {
  const char *mark = std::getenv("FIRST_MARK");
  if (!mark || std::fopen(mark, "r")) return false;
  std::fclose(std::fopen(mark, "w"));
  return true;
}
void KilledHere() {
  std::fclose(std::fopen(std::getenv("KILL_MARK"), "w"));
  Sleep(INFINITE);
}
HANDLE about;
DWORD WINAPI Fault(void *) {
  SetEvent(about);
  *static_cast<volatile int *>(nullptr) = 1;
  return 0;
}
}  // namespace
TEST(EndsBadly, FirstCase) { EXPECT_TRUE(true); }
TEST(EndsBadly, SecondCase) { EXPECT_TRUE(true); }
TEST(EndsBadly, LastCase) {
  if (Is("late_fault")) {
    about = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(CreateThread(nullptr, 0, Fault, nullptr, 0, nullptr));
    WaitForSingleObject(about, INFINITE);
  } else if (Is("uncaught")) {
    // An exception that leaves a function which may throw none: the runtime ends the program.
    [](int size) noexcept { if (size > 0) throw std::bad_alloc(); }(std::rand() + 1);
  } else if (Is("assertion")) {
    std::vector<int> cells(3);
    const volatile size_t past = cells.size();
    EXPECT_EQ(0, cells[past]);
  } else if (Is("failed_check")) {
    // The second run finds the mark that the first made.
    EXPECT_FALSE(FirstRun());
  } else if (Is("killed_before") && FirstRun()) {
    KilledHere();
  }
}
int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  if (Is("killed_after") && FirstRun()) KilledHere();
  // Ended as the project's test programs end (tests/support/test_main.cpp).
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
"""

# Stands for the MIDI library a game loads from its folder (GuruGuruSMF4.dll, whose entry points
# the player looks up one by one and does without): with LATE_FAULT set, a thread of its own waits
# until the game's window is gone and the game has written its Game.ini, the last step of its end,
# then faults, while the main thread ends the game with its result.
LATE_FAULT_LIBRARY = r"""#include <windows.h>
#include <string.h>
static BOOL CALLBACK game_window(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  *(HWND *)found = window;
  return FALSE;
}
static ULONGLONG written(const char *path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
  return ((ULONGLONG)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
}
static DWORD WINAPI fault_at_the_end(LPVOID unused) {
  char ini[MAX_PATH + 16];
  DWORD length = GetModuleFileNameA(NULL, ini, MAX_PATH);
  while (length > 0 && ini[length - 1] != '\\') --length;
  strcpy(ini + length, "Game.ini");
  HWND window = NULL;
  while (window == NULL) {
    EnumWindows(game_window, (LPARAM)&window);
    Sleep(10);
  }
  while (IsWindow(window)) Sleep(1);
  const ULONGLONG before = written(ini);
  while (written(ini) == before) Sleep(1);
  *(volatile int *)0 = 1;
  return 0;
}
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH && GetEnvironmentVariableA("LATE_FAULT", NULL, 0) > 0)
    CloseHandle(CreateThread(NULL, 0, fault_at_the_end, NULL, 0, NULL));
  return TRUE;
}
"""

# A MIDI library for the player that writes a line into a file of the game's folder every two
# seconds from a thread of its own, as a game that is slow to reach its goal writes its stages.
WRITING_LIBRARY = r"""#include <windows.h>
#include <stdio.h>
#include <string.h>
static DWORD WINAPI write_lines(LPVOID unused) {
  char path[MAX_PATH + 16];
  DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  while (length > 0 && path[length - 1] != '\\') --length;
  strcpy(path + length, "stages.txt");
  for (int line = 0;; ++line) {
    FILE *file = fopen(path, "a");
    if (file) { fprintf(file, "stage %d\n", line); fclose(file); }
    Sleep(2000);
  }
  return 0;
}
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) CloseHandle(CreateThread(NULL, 0, write_lines, NULL, 0, NULL));
  return TRUE;
}
"""

NEEDS_A_LIBRARY = r"""#include <gtest/gtest.h>
// Needs the library helper.dll (HELPER) to start at all.
extern "C" __declspec(dllimport) int helper_answer();
TEST(Library, Answers) { EXPECT_EQ(42, helper_answer()); }
"""
HELPER = r"""__declspec(dllexport) int helper_answer(void) { return 42; }
"""

OPENS_A_WINDOW = r"""#include <gtest/gtest.h>
#include <windows.h>
TEST(Window, Opens) {
  HWND window = CreateWindowExW(0, L"STATIC", L"window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(nullptr, window);
  if (window) DestroyWindow(window);
}
"""

# The property cmake/test_markers.cmake gives the project's test programs' tests: Wine's line of an
# unhandled fault fails a test whatever its exit code (the debugger that ends a crashed program may
# leave it exit code 0).
CRASH_OUTPUT = 'FAIL_REGULAR_EXPRESSION "wine: Unhandled ;Unhandled exception: "'

# Runs Wine ($1) on a program ($2) and kills it with signal 9 once the program has made the file
# KILL_MARK (for at most a minute): ctest sees its test's process killed.
KILLER = r"""( for _ in $(seq 600); do
    if [ -e "$KILL_MARK" ]; then rm -f "$KILL_MARK"; kill -9 $$; break; fi
    sleep 0.1
  done ) >/dev/null 2>&1 &
exec "$1" "$2"
"""

# Runs Wine ($1) on a program ($2); its first try (until it has made the file FIRST_MARK) with the
# machine at fault as FAULT says: "no_library", the library the program needs (LIBRARY) not beside
# it, where the second try copies it; "gone_prefix", WINEPREFIX a link (GONE_PREFIX) to a folder
# that is gone.
MACHINE_AT_FAULT = r"""if [ -e "$FIRST_MARK" ]; then
  [ "$FAULT" != no_library ] || cp "$LIBRARY" "$(dirname "$2")/"
else
  : >"$FIRST_MARK"
  [ "$FAULT" != gone_prefix ] || export WINEPREFIX="$GONE_PREFIX"
fi
exec "$1" "$2"
"""

# A Python test whose first try runs its game (BODY) and whose second passes at once.
PLANTED_TEST = r"""import os, shutil, sys, time, unittest
sys.path.insert(0, %(repo)r)
from tests.support.wine_program import machine_fault, output_at_end, start_windows_program, tell_machine_repeat
class Planted(unittest.TestCase):
    def test_a_case_before_it_passes(self):
        pass

    def test_the_game(self):
        first = not os.path.exists(%(mark)r)
        open(%(mark)r, "w").close()
        if first:
BODY
unittest.main()
"""
GAME_CRASH_BODY = """
            game = start_windows_program(%(game)r)
            output, _ = output_at_end(game, 200)
            # A test's message shows the end of the game's output, as the project's tests do.
            self.assertEqual(game.returncode, 0, output[-300:])"""
NAMED_REPEAT_BODY = """
            # As the project's tests repeat a run that the machine spoiled (save_extremes_test).
            with start_windows_program(%(game)r) as program:
                output, _ = output_at_end(program, 200)
            fault = machine_fault(output)
            self.assertIsNotNone(fault, output)
            tell_machine_repeat("planted: run again after a fault of the machine: " + fault)
            shutil.copy(%(library)r, os.path.dirname(%(game)r))
            with start_windows_program(%(game)r) as program:
                output, _ = output_at_end(program, 200)
            self.assertIn("[  PASSED  ]", output)"""
STALL_BODY = """
            with start_windows_program(%(game)r, stall_seconds=3) as game:
                while game.stall_report is None and game.poll() is None:
                    time.sleep(0.2)
                self.assertTrue(game.stall_report is None, "the game stopped")"""
# The game closed by its window ends, while a thread of its MIDI library faults as it ends
# (LATE_FAULT_LIBRARY): with 0 and the test's checks holding where the game ends before Wine's
# debugger attaches, and then the crash alone fails the first try.
LATE_FAULT_BODY = """
            from tests.support.game_folders import FixtureGameRun
            run = FixtureGameRun(os.path.dirname(%(game)r), variables={"LATE_FAULT": "1"})
            self.assertEqual(run.close_result.returncode, 0, run.close_result.stdout)
            self.assertEqual(run.code, 0, run.output[-300:])"""
# Waits for a file the game never writes, on nothing but the clock, while the game draws and
# writes nothing the test waits on: a hang past ctest's time-out of the test (its marker), though
# the game never stopped.
DRAWING_BODY = """
            # ctest: TIMEOUT %(bound)d
            with start_windows_program(%(game)r) as game:
                while game.poll() is None and not os.path.exists(%(mark)r + ".never"):
                    time.sleep(0.2)"""
# Waits for a file the game never writes, past ctest's time-out of the test (its marker), while
# the game goes on writing into its folder (WRITING_LIBRARY): slow, not hung.
SLOW_BODY = DRAWING_BODY
# Waits on a game that stopped at its start-up box (no data), its stall watch's bound past
# ctest's time-out of the test (its marker): a hang that no report told.
HUNG_BODY = """
            # ctest: TIMEOUT %(bound)d
            with start_windows_program(%(game)r, stall_seconds=600) as game:
                while game.poll() is None:
                    time.sleep(0.2)"""
# Starts a program that is not there (a name the test got wrong): Wine's loader says so, and the
# test prints the program's output before its check fails.
MISSING_PROGRAM_BODY = """
            with start_windows_program(%(game)r + ".missing.exe") as program:
                output, _ = output_at_end(program, 200)
            print("its output:\\n" + output, file=sys.stderr)
            self.assertIn("[  PASSED  ]", output)"""


def kept(output):
    return "".join(line for line in output.splitlines(True) if not DUMP_LINES.match(line))


def compiled(work, name, text, *options):
    """The Windows program work/name.exe built from the C source text."""
    source = os.path.join(work, name + ".c")
    with open(source, "w") as file:
        file.write(text)
    program = os.path.join(work, name + ".exe")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O1", source, "-o", program, *options], check=True)
    return program


def file_offset(data, relative):
    """The offset in a PE file's bytes of a relative address of its image."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional = struct.unpack_from("<H", data, header + 6)[0], struct.unpack_from("<H", data, header + 20)[0]
    table = header + 24 + optional
    for index in range(sections):
        size, address, _, raw = struct.unpack_from("<IIII", data, table + 40 * index + 8)
        if address <= relative < address + size:
            return raw + relative - address
    raise ValueError("address %#x lies in no section" % relative)


def planted_game(build, work):
    """The fixture game in work/game on the software renderer, its Game.exe a copy of the build's
    with the fault planted (PLANTED_FUNCTION); the path of that Game.exe."""
    from tests.support.game_folders import fixture_game_folder
    from tests.support.wine_program import RENDERERS
    folder = fixture_game_folder(work, "game")
    with open(os.path.join(folder, "Game.ini"), "wb") as ini:
        ini.write(RENDERERS["software"])
    program = os.path.join(folder, "Game.exe")
    with open(program, "rb") as file:
        data = bytearray(file.read())
    relative = stall_watch.symbol_offset(program, PLANTED_FUNCTION)
    if relative is None:
        raise SystemExit("%s has no %s" % (program, PLANTED_FUNCTION))
    at = file_offset(data, relative)
    data[at:at + len(PLANTED_FAULT)] = PLANTED_FAULT
    with open(program, "wb") as file:
        file.write(data)
    return program


def stopped_game(build, work):
    """Game.exe in a folder without game data: it stops at its start-up box, which nobody answers,
    its frame count readable and still."""
    folder = os.path.join(work, "stopped")
    os.makedirs(folder)
    return shutil.copy(os.path.join(build, "Game.exe"), folder)


def drawing_game(build, work):
    """The fixture game in work/drawing on the software renderer: it draws until it is ended."""
    from tests.support.game_folders import fixture_game_folder
    from tests.support.wine_program import RENDERERS
    folder = fixture_game_folder(work, "drawing")
    with open(os.path.join(folder, "Game.ini"), "wb") as ini:
        ini.write(RENDERERS["software"])
    return os.path.join(folder, "Game.exe")


def midi_library_game(work, name, library):
    """The fixture game with MIDI in work/name on the software renderer, its MIDI library built from
    the C source library; the path of its Game.exe."""
    from tests.support.game_folders import fixture_game_folder
    from tests.support.wine_program import RENDERERS
    folder = fixture_game_folder(work, name, midi=True)
    with open(os.path.join(folder, "Game.ini"), "wb") as ini:
        ini.write(RENDERERS["software"])
    source = os.path.join(work, name + "_library.c")
    with open(source, "w") as file:
        file.write(library)
    subprocess.run(["x86_64-w64-mingw32-gcc", "-shared", "-O1", source, "-o", os.path.join(folder, "GuruGuruSMF4.dll")],
                   check=True)
    return os.path.join(folder, "Game.exe")


def late_fault_game(build, work):
    """The fixture game with MIDI in work/late_fault, its MIDI library the LATE_FAULT_LIBRARY."""
    return midi_library_game(work, "late_fault", LATE_FAULT_LIBRARY)


def cache_root(build):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        return re.search(r"^GAME_CACHE_ROOT:[A-Z]+=(.*)$", cache.read(), re.M).group(1)


def compiled_test(build, work, name, text, main="-lgtest_main", *options, libraries=()):
    """The GoogleTest program work/name.exe built from the C++ source text (its main from the
    library main names, none for a source with its own), linked with the further libraries."""
    source = os.path.join(work, name + ".cpp")
    with open(source, "w") as file:
        file.write(text)
    gtest = os.path.join(cache_root(build), "gtest")
    program = os.path.join(work, name + ".exe")
    libraries = [*libraries, *([main] if main else []), "-lgtest"]
    subprocess.run(["x86_64-w64-mingw32-g++", "-std=c++17", "-O1", *options, "-I", os.path.join(gtest, "include"),
                    source, "-o", program, "-L", os.path.join(gtest, "lib"), *libraries, "-static"], check=True)
    return program


def without_trace(wine, program):
    """The output of a run of program with ENDS_HOW=late_fault that holds Wine's line of the fault
    and no frame of a trace: the program ended before the debugger attached (it may attach first,
    or the line not come before the end: up to twenty runs)."""
    for _ in range(20):
        output = kept(run([wine, program], env=dict(os.environ, ENDS_HOW="late_fault")))
        if "Unhandled page fault" in output and "Backtrace:" not in output and "[  PASSED  ]" in output:
            return output
    raise SystemExit("no run of the late fault ended before its debugger attached:\n" + output)


def free_display():
    """A display number that no X server has."""
    return next(":%d" % number for number in range(900, 1000)
                if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number))


def without_display(build, program):
    """The output of program in a Wine session of its own (prefix wineprefix-record-nodisplay)
    started with DISPLAY naming no X server, Wine's diagnostics on."""
    script = ('export GAME_KEEP_DISPLAY=1 DISPLAY="$3"; '
              'source "$0/tools/wine-session.sh" "$1" wineprefix-record-nodisplay >/dev/null 2>&1 || exit 1; '
              'trap game_wine_session_end EXIT; WINEDEBUG=-all,err+winediag "$GAME_WINE" "$2"')
    output = kept(run(["bash", "-c", script, REPO, build, program, free_display()]))
    if "[==========]" not in output or "X server" not in output:
        raise SystemExit("the program without a display did not run or Wine did not tell of the display:\n" + output)
    return output


def needs_a_library(build, work):
    """(the GoogleTest program NEEDS_A_LIBRARY in a folder of its own without its library, the library)."""
    library = os.path.join(work, "library")
    os.makedirs(library)
    helper = os.path.join(library, "helper.dll")
    source = os.path.join(library, "helper.c")
    with open(source, "w") as file:
        file.write(HELPER)
    subprocess.run(["x86_64-w64-mingw32-gcc", "-shared", "-O1", source, "-o", helper,
                    "-Wl,--out-implib," + os.path.join(library, "libhelper.a")], check=True)
    program = compiled_test(build, work, "needs_a_library", NEEDS_A_LIBRARY,
                            libraries=[os.path.join(library, "libhelper.a")])
    return program, helper


def alone(work, program, folder, *beside):
    """A copy of program in work/folder, and of the files beside it."""
    os.makedirs(os.path.join(work, folder))
    for file in beside:
        shutil.copy(file, os.path.join(work, folder))
    return shutil.copy(program, os.path.join(work, folder))


def run(command, timeout=300, **options):
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, errors="replace", timeout=timeout, **options).stdout


def record(build, work):
    wine = os.environ["GAME_WINE"]
    os.makedirs(FIXTURES, exist_ok=True)

    def write(name, text):
        with open(os.path.join(FIXTURES, name), "w") as file:
            file.write(text)

    game = planted_game(build, work)
    crashed = kept(run([wine, game], cwd=os.path.dirname(game)))
    if "Unhandled page fault" not in crashed or len(crashed) <= TAIL:
        raise SystemExit("the planted Game.exe did not crash with a long report:\n" + crashed)
    write("planted_game_crash.txt", crashed)
    write("wine_thread_fault.txt", kept(run([wine, compiled(work, "wine_thread_fault", WINE_THREAD_FAULT)])))
    write("wine_fault.txt", kept(run([wine, "rundll32", "ntdll.dll,RtlRaiseStatus"])))

    early = compiled_test(build, work, "crash_before_first_case", CRASH_BEFORE_FIRST_CASE)
    hanging = compiled_test(build, work, "hang_in_teardown", HANG_IN_TEARDOWN)
    write("crash_before_first_case.txt",
          kept(run([wine, early], env=dict(os.environ, CRASH_MARK=os.path.join(work, "early.mark")))))
    badly = compiled_test(build, work, "ends_badly", ENDS_BADLY, None, "-D_GLIBCXX_ASSERTIONS")
    write("fault_without_trace.txt", without_trace(wine, badly))
    for how, name in (("uncaught", "uncaught_exception.txt"), ("assertion", "failed_assertion.txt")):
        write(name, kept(run([wine, badly], env=dict(os.environ, ENDS_HOW=how))))
    write("no_display.txt", without_display(build, compiled_test(build, work, "opens_a_window", OPENS_A_WINDOW)))
    library_user, library = needs_a_library(build, work)

    # A ctest run of tests that fail their first try and pass their second.
    tests = os.path.join(work, "ctest")
    os.makedirs(tests)
    stopped = stopped_game(build, work)
    drawing = drawing_game(build, work)
    scripts = {
        "py.planted.game_crash_test": (GAME_CRASH_BODY, game),
        "py.planted.stall_test": (STALL_BODY, stopped),
        "py.planted.named_repeat_test": (NAMED_REPEAT_BODY, alone(work, library_user, "named")),
        "py.planted.late_fault_test": (LATE_FAULT_BODY, late_fault_game(build, work)),
        "py.planted.slow_test": (SLOW_BODY, midi_library_game(work, "writing", WRITING_LIBRARY)),
        "py.planted.drawing_test": (DRAWING_BODY, drawing),
        "py.planted.hung_test": (HUNG_BODY, stopped),
        "py.planted.missing_program_test": (MISSING_PROGRAM_BODY, drawing),
    }
    lines = []
    for name, (body, program) in scripts.items():
        # Named as the project's Python tests are (the test support reads the bound of a "_test.py").
        path = os.path.join(work, name.split(".")[-1] + ".py")
        with open(path, "w") as file:
            file.write(PLANTED_TEST.replace("BODY", body.lstrip("\n")) % {
                "repo": REPO, "mark": os.path.join(work, name + ".mark"), "game": program, "library": library,
                "bound": PLANTED_BOUND})
        lines.append('add_test(%s "%s" "%s")' % (name, sys.executable, path))
        # The bound as cmake/tests.cmake hands it to ctest and to the test.
        bound = " TIMEOUT %d" % PLANTED_BOUND if "ctest: TIMEOUT" in body else ""
        seconds = ";GAME_TEST_SECONDS=%d" % PLANTED_BOUND if bound else ""
        lines.append('set_tests_properties(%s PROPERTIES%s ENVIRONMENT "GAME_BUILD_DIR=%s%s")'
                     % (name, bound, build, seconds))
    lines.append('add_test(planted.crash_before_first_case "%s" "%s")' % (wine, early))
    lines.append('set_tests_properties(planted.crash_before_first_case PROPERTIES ENVIRONMENT "CRASH_MARK=%s" %s)'
                 % (os.path.join(work, "ctest.mark"), CRASH_OUTPUT))
    lines.append('add_test(planted.hang_in_teardown "%s" "%s")' % (wine, hanging))
    lines.append('set_tests_properties(planted.hang_in_teardown PROPERTIES TIMEOUT 20 ENVIRONMENT "HANG_MARK=%s" %s)'
                 % (os.path.join(work, "hang.mark"), CRASH_OUTPUT))
    killer = os.path.join(work, "killer.sh")
    with open(killer, "w") as file:
        file.write(KILLER)
    for how in ("killed_before", "killed_after"):
        name = "planted.%s_last_case" % how
        lines.append('add_test(%s bash "%s" "%s" "%s")' % (name, killer, wine, badly))
        lines.append('set_tests_properties(%s PROPERTIES ENVIRONMENT "ENDS_HOW=%s;FIRST_MARK=%s;KILL_MARK=%s" %s)'
                     % (name, how, os.path.join(work, how + ".first"), os.path.join(work, how + ".kill"), CRASH_OUTPUT))
    name = "planted.failed_check"
    lines.append('add_test(%s "%s" "%s")' % (name, wine, badly))
    lines.append('set_tests_properties(%s PROPERTIES ENVIRONMENT "ENDS_HOW=failed_check;FIRST_MARK=%s" %s)'
                 % (name, os.path.join(work, "failed_check.first"), CRASH_OUTPUT))
    at_fault = os.path.join(work, "machine_at_fault.sh")
    with open(at_fault, "w") as file:
        file.write(MACHINE_AT_FAULT)
    gone = os.path.join(work, "gone_prefix")
    os.makedirs(gone + ".folder")
    os.symlink(gone + ".folder", gone)
    os.rmdir(gone + ".folder")
    for fault, name, program in (
            ("no_library", "planted.never_started", alone(work, library_user, "never_started")),
            ("gone_prefix", "planted.prefix_gone", alone(work, library_user, "prefix_gone", library))):
        lines.append('add_test(%s bash "%s" "%s" "%s")' % (name, at_fault, wine, program))
        lines.append('set_tests_properties(%s PROPERTIES ENVIRONMENT "FAULT=%s;FIRST_MARK=%s;LIBRARY=%s;GONE_PREFIX=%s" %s)'
                     % (name, fault, os.path.join(work, fault + ".first"), library, gone, CRASH_OUTPUT))
    with open(os.path.join(tests, "CTestTestfile.cmake"), "w") as file:
        file.write("\n".join(lines) + "\n")
    report = run(["ctest", "--test-dir", tests, "--output-on-failure", "--repeat", "until-pass:2"], timeout=1200)
    write("report.txt", kept(report))
    with open(os.path.join(tests, "Testing", "Temporary", "LastTest.log"), errors="replace") as log:
        write("LastTest.log", kept(log.read()))


def main(arguments):
    build = os.path.abspath(arguments[0] if arguments else os.path.join(REPO, "build", "test"))
    if os.environ.get("GAME_RECORD_IN_SESSION") != "1":
        # Into a Wine session of its own, then this script again inside it.
        script = ('source "$0/tools/wine-session.sh" "$1" wineprefix-record || exit 1; trap game_wine_session_end EXIT; '
                  'GAME_RECORD_IN_SESSION=1 "$2" "$3" "$1"')
        return subprocess.run(["bash", "-c", script, REPO, build, sys.executable, os.path.abspath(__file__)]).returncode
    with tempfile.TemporaryDirectory(prefix="test-tries-") as work:
        record(build, work)
    print("recorded into %s" % FIXTURES)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
