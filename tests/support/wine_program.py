"""Runs a test program of the build under Wine (tools/wine-run.sh) from a Python test, with extra
environment variables; scratch folders are handed to the program as Windows paths.

A program's output goes to a file, never a pipe: the Wine process that first needs the desktop
starts Wine's desktop process, which inherits that program's output and lives on until the last
program with windows in the session has ended. A pipe would stay open that long, so a helper
that ends while the game it works on waits for it would never be seen to end."""

import atexit
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import weakref
from pathlib import Path

from tools import stall_watch, test_tries
from tools.gamedata import game_dat
from tools.test_tries import NAMED_REPEAT, crash_line

# The tests run side by side in one Wine session, and the player refuses to start while a window of
# its class, named by its title and the caption's addition after it, is open: every game this test
# writes carries an addition of its own process in its caption (tools/gamedata/game_dat.py), so
# that its games never meet another test's of the same title. A test that starts two games of one
# title at once writes both here and gets one class.
game_dat.set_title_addition(" [test %d]" % os.getpid())

# A game that shows no new frame this long has stopped: its threads' stacks are written to the
# test's output (tools/stall_watch.py). GAME_STALL_SECONDS changes it.
STALL_SECONDS = float(os.environ.get("GAME_STALL_SECONDS", "60"))
REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The Game.ini of a game folder that asks for each renderer, in window mode.
RENDERERS = {
    "software": b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n",
    "direct3d11": b"Start=0\r\nSoftModeFlag=0\r\nOld_DirectX_Use=0\r\nWindowModeFlag=1\r\n",
    "direct3d9": b"Start=0\r\nSoftModeFlag=0\r\nOld_DirectX_Use=1\r\nWindowModeFlag=1\r\n",
}


def build_folder():
    return os.environ.get("GAME_BUILD_DIR", os.path.join(REPO_ROOT, "build", "test"))


def windows_path(path):
    """A Linux path as the program sees it through Wine's Z: drive."""
    return "Z:" + path.replace("/", "\\")


class WindowsProgram(subprocess.Popen):
    """A Windows program started under Wine, its stdout and stderr together in a file. The process
    is the program itself (the scripts exec Wine's loader): communicate waits for it to end and
    returns (output, None); leaving a with block kills it if it still runs and waits for it.
    A program that crashed gets its whole output written to the test's output (tell_output), where
    tools/test_tries.py reads it, and fails the test (fail_on_crashes), whatever its exit code and
    whether or not the test reads it."""

    def __init__(self, command, **options):
        self.output_file = tempfile.TemporaryFile("w+")
        super().__init__(command, stdout=self.output_file, stderr=subprocess.STDOUT, **options)
        _UNLOOKED.add(self)
        _STARTED.add(self)

    def output_so_far(self):
        """What the program has written so far (it may still run)."""
        self.output_file.flush()
        descriptor = self.output_file.fileno()
        return os.pread(descriptor, os.fstat(descriptor).st_size, 0).decode("utf-8", "replace")

    def communicate(self, input=None, timeout=None):
        self.wait(timeout)
        self.output_file.seek(0)
        output = self.output_file.read()
        self._tell_crash(output)
        _UNLOOKED.discard(self)
        return output, None

    def __exit__(self, *exception):
        self.close()

    def close(self):
        """Kills the program if it still runs, waits for it, looks at its output for a crash and
        closes its output file, as leaving a with block does."""
        if self.poll() is None:
            self.kill()
        self.wait()
        self.output_file.seek(0)
        self._tell_crash(self.output_file.read())
        self.written = self.output_file.tell()
        self.output_file.close()
        _UNLOOKED.discard(self)

    def name(self):
        return getattr(self, "program", None) or " ".join(map(str, self.args))[:300]

    def tell_output(self, output, what):
        """Writes the program's whole output to the test's output, once, headed by what befell it: a
        test's messages show the end of a program's output, where Wine's report of a crash (a
        backtrace of every thread, the library's loader threads too) has pushed out the line that
        tells the crash and the case that ran (tools/test_tries.py reads both)."""
        if getattr(self, "output_told", False):
            return
        self.output_told = True
        sys.stderr.write("%s %s (exit code %s); its whole output:\n%s\n%s\n"
                         % (self.name(), what, self.returncode, output, "-" * 20))
        sys.stderr.flush()

    def _tell_crash(self, output):
        crash = crash_line(output)
        if crash is not None:
            self.tell_output(output, "crashed")
            if self not in (program for program, _ in CRASHED):
                CRASHED.append((self, crash))

    def tell_unended(self, seconds):
        """Writes where every thread of the program stands, in the stall watch's words, when it has
        not ended in the seconds it was given (tools/stall_watch.py): a hang, never a failed check
        that a repeat may forgive."""
        stall_watch.report_unended(self.pid, self.name(), seconds)


# The programs the test has started whose output has not been looked at for a crash since they
# ended (a with block's end looks, and communicate), and the programs that crashed, with the line
# that tells it.
_UNLOOKED = set()
CRASHED = []


def fail_on_crashes():
    """Run as the test process ends: a program it started that crashed (Wine's line of an
    unhandled fault in its output, an abort) fails the test, as a test program's own crash fails
    its ctest test whatever its exit code: a thread that faults as the program ends waits for the
    debugger while the main thread ends the program with 0, and a test need not read the exit code
    of a game it ended, nor see a fault on another thread while its checks hold. The output of
    every program not yet looked at (ended by a kill and a wait, say, or still running) is looked
    at here."""
    for program in list(_UNLOOKED):
        if not program.output_file.closed:
            program._tell_crash(program.output_so_far())
    if CRASHED:
        sys.stdout.flush()
        sys.stderr.write("".join("wine_program: the test fails: %s crashed (exit code %s): %s\n"
                                 % (program.name(), program.returncode, line[:300]) for program, line in CRASHED))
        sys.stderr.flush()
        os._exit(1)


atexit.register(fail_on_crashes)

# Every program the test has started, for the line of its progress before its time-out.
_STARTED = weakref.WeakSet()
# The programs of the build that serve the test itself (the window helper): what they write or
# whether they end says nothing of the test's way to what it waits for.
HELPER_FOLDER = os.path.join("tests", "helpers")


def test_bound():
    """The seconds ctest gives the running test, as cmake/tests.cmake hands them to it
    (GAME_TEST_SECONDS: its "ctest: TIMEOUT" marker, else the Python tests' bound); None when ctest
    runs no test in this process."""
    bound = os.environ.get("GAME_TEST_SECONDS", "")
    return int(bound) if bound.isdigit() and int(bound) > 0 else None


def process_age():
    """The seconds since this process started, as ctest counts its time-out."""
    with open("/proc/self/stat") as stat:
        started = int(stat.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as uptime:
        return float(uptime.read().split()[0]) - started / os.sysconf("SC_CLK_TCK")


def is_helper(program):
    """Whether a started program is one of the test's own helpers (HELPER_FOLDER of the build)."""
    path = getattr(program, "program", None) or ""
    return os.path.abspath(path).startswith(os.path.join(os.path.abspath(build_folder()), HELPER_FOLDER) + os.sep)


def is_build_or_above(folder):
    """Whether a folder is the build folder or holds it (a game started from the build itself,
    whose folder is no game's own)."""
    folder = os.path.abspath(folder)
    return os.path.abspath(build_folder()).startswith(folder.rstrip(os.sep) + os.sep) or (
        os.path.abspath(build_folder()) == folder)


def folder_files(folder):
    """{path under folder: (size, modification time)} of the files a game's folder holds."""
    files = {}
    for directory, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(directory, name)
            try:
                status = os.stat(path)
            except OSError:
                continue
            files[os.path.relpath(path, folder)] = (status.st_size, status.st_mtime_ns)
    return files


def program_progress():
    """{program: (frames shown or None, bytes of output written, whether it has ended, the files of
    its folder or None)} of every program the test has started: a game started from a folder of
    its own (start_windows_program) has the files of that folder, where it writes the stages and
    logs a test waits on."""
    progress = {}
    for program in list(_STARTED):
        frames = None
        if program.poll() is None and getattr(program, "program", None):
            if not hasattr(program, "frame_count"):
                program.frame_count = stall_watch.FrameCount(program.pid, program.program)
            frames = program.frame_count.read()
        written = getattr(program, "written", None)
        if written is None:
            try:
                written = os.fstat(program.output_file.fileno()).st_size
            except (OSError, ValueError):
                written = 0
        files = None
        folder = os.path.dirname(getattr(program, "program", "") or "")
        if hasattr(program, "stall_report") and folder and not is_build_or_above(folder):
            files = folder_files(folder)
        progress[program] = (frames, written, program.poll() is not None, files)
    return progress


# What a line of progress names when a program went on toward what its test waits for, and when
# none did (tools/test_tries.py tells a slow test from a hang by them).
WENT_ON = test_tries.WENT_ON
NO_PROGRESS = test_tries.NO_PROGRESS


def progress_line(before, after, seconds):
    """What the test's programs did between two looks (program_progress) seconds apart toward what
    the test waits for: the output each wrote, the files each game wrote into its folder and the
    programs that ended. New frames alone are no progress (a game that draws on its title or at a
    box that waits for a key never reaches what its test waits for), nor is anything the test's own
    helpers did: the line then says that none went on, with the frames shown."""
    done, drawn = [], []
    for program, (frames, written, ended, files) in after.items():
        then = before.get(program, (None, 0, False, None))
        name = os.path.basename(program.name().split(" ")[0])
        if frames is not None and then[0] is not None and frames > then[0]:
            drawn.append("%s showed %d new frames" % (name, frames - then[0]))
        if is_helper(program):
            continue
        if written > then[1]:
            done.append("%s wrote %d bytes of output" % (name, written - then[1]))
        if files is not None and then[3] is not None:
            changed = sorted(path for path, stamp in files.items() if then[3].get(path) != stamp)
            if changed:
                done.append("%s wrote %s into its folder" % (name, ", ".join(changed[:5])))
        if ended and not then[2]:
            done.append("%s ended" % name)
    if done:
        return "in the last %d s %s %s" % (seconds, WENT_ON, ", ".join(done))
    running = sorted(os.path.basename(program.name().split(" ")[0])
                     for program, (_, _, ended, _) in after.items() if not ended)
    return "in the last %d s %s (no output, no file written, no end; frames alone: %s; running: %s)" % (
        seconds, NO_PROGRESS, ", ".join(drawn) or "none", ", ".join(running) or "none")


def _watch_progress(bound, out=sys.stderr):
    """Writes, shortly before ctest's time-out of the test, what its programs did in the minute
    before (progress_line), once: ctest kills a test at its time-out without a word of its own."""
    told = bound - min(20, bound / 10)
    first = told - min(60, told / 2)
    time.sleep(max(0, first - process_age()))
    before, then = program_progress(), process_age()
    time.sleep(max(0, told - process_age()))
    line = progress_line(before, program_progress(), process_age() - then)
    out.write("test-progress: %d s into the test's %d s bound, %s\n" % (process_age(), bound, line))
    out.flush()


if test_bound() is not None:
    threading.Thread(target=_watch_progress, args=(test_bound(),), daemon=True).start()


def start_program(relative_program, *arguments, variables=None):
    """Starts build/relative_program with the arguments; the WindowsProgram, its command in args."""
    program = os.path.join(build_folder(), relative_program)
    started = WindowsProgram([os.path.join(REPO_ROOT, "tools", "wine-run.sh"), program, *arguments],
                             env=dict(os.environ, **(variables or {})))
    started.program = program
    return started


def run_program(relative_program, *arguments, variables=None, timeout=300):
    """Runs build/relative_program (a path inside the build folder: every program of the project a
    test runs goes through here or start_windows_program) with the arguments and the further
    environment variables; its result, with stdout and stderr together in stdout. A crash writes the
    program's whole output to the test's output. A program still running after timeout seconds has
    hung: where its threads stand and its whole output are written, it is killed and
    subprocess.TimeoutExpired raised."""
    with start_program(relative_program, *arguments, variables=variables) as program:
        try:
            output, _ = program.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            program.tell_unended(timeout)
            program.kill()
            program.wait()
            program.tell_output(program.output_so_far(), "had not ended in %g s and was killed" % timeout)
            raise
        return subprocess.CompletedProcess(program.args, program.returncode, output)


def tell_machine_repeat(why):
    """Names a step a test makes again for a fault of the machine, in the line tools/test.sh looks
    for in every test's output and names at the end of its run."""
    print(NAMED_REPEAT + why, file=sys.stderr, flush=True)


# What Wine prints when the session a program needs did not come up, besides the lines
# tools/test_tries.py reads as that: no display driver, no display, the session's script.
MACHINE_FAULT_LINES = ("no driver could be loaded", "Can't open display", "wineserver:", "wine-run: ")


def machine_fault(output):
    """Why a test program's run was the machine's fault, from what it printed: it never started
    (no line of its test framework), or Wine's display or session did not come up; None when the
    program started and ended on its own. A crash of the program's own code (an unhandled
    exception, a failed assertion, an abort, a kill before its cases were done) is never the
    machine's: only a run this names may be repeated, and its repeat must be named. A crash before
    the first line of its test framework is a crash too, not a program that never started."""
    if crash_line(output) is not None:
        return None
    for line in output.splitlines():
        if test_tries.machine_line(line) or any(text in line for text in MACHINE_FAULT_LINES):
            return line.strip()
    if "[==========]" not in output:
        return "the program never started: " + (output.strip().splitlines() or ["no output"])[-1][-300:]
    return None


def install_game(folder, game_ini):
    """Puts the build's Game.exe into a game folder made by a test, beside a Game.ini of the given
    bytes; returns the path of the program."""
    program = os.path.join(folder, "Game.exe")
    shutil.copy(os.path.join(build_folder(), "Game.exe"), program)
    with open(os.path.join(folder, "Game.ini"), "wb") as ini:
        ini.write(game_ini)
    return program


def renderer_games(work, build, renderers=None):
    """(renderer, folder) for each renderer (all of RENDERERS by default) in turn: the game that
    build(folder) writes, made once in work and copied into a folder of the renderer's name with
    the build's Game.exe and the renderer's Game.ini."""
    made = os.path.join(work, "made_game")
    build(made)
    for renderer in renderers or RENDERERS:
        folder = os.path.join(work, renderer)
        shutil.copytree(made, folder)
        install_game(folder, RENDERERS[renderer])
        yield renderer, folder


def ini_values(folder):
    """The settings of the Game.ini in a game folder (the comment after "#" left out); None when
    there is none."""
    path = os.path.join(folder, "Game.ini")
    if not os.path.exists(path):
        return None
    values = {}
    with open(path, "rb") as file:
        for line in file.read().decode("utf-8", "replace").splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                values[key.strip()] = value.split("#")[0].strip()
    return values


def read_file(folder, name):
    """The bytes of a file a game wrote into its folder; None while it is not there."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as file:
        return file.read()


# A game waited for until it ends that has shown this many frames without ending will not end:
# two minutes of its own time at 60 frames a second, however long a loaded machine takes for them.
# A loaded two-core machine draws some 10 frames a second under Wine (three games beside two busy
# cores: 11 to 15; one on Direct3D 11: 10.5), so these frames take some 12 minutes there: inside
# the Python tests' bound (cmake/tests.cmake), so that the wait, not ctest, tells of the hang.
END_FRAMES = 2 * 60 * 60


def wait_on_game(game, done=lambda: False, frames=END_FRAMES, poll=0.2):
    """Waits on a started game's own progress (start_windows_program) until done() holds or the game
    ends: True then. False when it has shown frames frames without either, or has stopped (its stall
    watch reported no new frame in STALL_SECONDS): no clock decides, however slowly a loaded machine
    runs the game."""
    count = stall_watch.FrameCount(game.pid, game.program)
    first = None
    while not done():
        if game.poll() is not None:
            return True
        if getattr(game, "stall_report", None) is not None:
            return False
        shown = count.read()
        if shown is not None and first is None:
            first = shown
        elif shown is not None and shown - first >= frames:
            tell_frames_spent(game, frames)
            return False
        time.sleep(poll)
    return True


def tell_frames_spent(game, frames):
    """Names a wait whose game drew all the frames it allows without what the test waits for: a
    game that draws on and never gets there (an event loop that never advances, a return to its
    title, a message that waits for a key) has hung, however many frames it draws (the line
    tools/test_tries.py reads as a hang)."""
    sys.stderr.write("game-wait: %s showed %d frames without what the test waits for\n"
                     % (os.path.basename(getattr(game, "program", "the game")), frames))
    sys.stderr.flush()


# A step a test waits for (a key seen, a title or file written, a window up) that has not come in
# this many of the game's frames will not come: a minute of its own time at 60 frames a second
# (some 6 minutes of a loaded two-core machine's, see END_FRAMES).
STEP_FRAMES = 60 * 60


class NeverShown(AssertionError):
    """A wait on a game's progress for something it never showed; its text says what and why."""


def wait_until(game, shown, what, frames=STEP_FRAMES, poll=0.2):
    """Waits on a started game's own progress (wait_on_game, looking every poll seconds) until
    shown() gives something true, and returns that. Raises NeverShown naming what when the game
    ended or stopped first, or showed frames frames without it: the game's slowness on a loaded
    machine stretches the wait with it."""
    found = []

    def done():
        value = shown()
        if value:
            found.append(value)
        return bool(value)

    if wait_on_game(game, done, frames, poll) and found:
        return found[0]
    raise NeverShown(why_not_shown(game, what, frames))


def why_not_shown(game, what, frames):
    """The failure of a wait for what on a game that ended, stopped or showed frames frames without it."""
    name = os.path.basename(getattr(game, "program", "the game"))
    if game.poll() is not None:
        return "%s never came: %s ended first (exit code %s)" % (what, name, game.returncode)
    if getattr(game, "stall_report", None) is not None:
        return "%s never came: %s stopped (its stall report is in the output)" % (what, name)
    return "%s never came while %s showed %d frames" % (what, name, frames)


def output_at_its_end(game, after):
    """The output of a started game once it has ended by itself (after what the test did to end it,
    closing its window, say), waited for on its progress (game_output_at_end): a game that stopped
    instead is killed and NeverShown raised, naming after and the end of its output."""
    output, ended = game_output_at_end(game)
    if not ended:
        raise NeverShown("%s never came (%s); its output: %s"
                         % ("the end of " + os.path.basename(getattr(game, "program", "the game")),
                            after, output[-2000:]))
    return output


def wait_for_file(folder, name, process, with_text=False):
    """Waits on the game's progress (wait_on_game) until it writes the file into its folder or ends;
    whether the file is there. The game swaps a text file in whole, so it appears with its text;
    with_text also waits for a file that is not empty (for a file whose text is read)."""
    def there():
        text = read_file(folder, name)
        return text is not None and (bool(text) or not with_text)
    wait_on_game(process, there)
    return there()


class FramesNotShown(AssertionError):
    """A wait for a game's frames that ended without them; its text says why."""


def wait_for_frames(game, count):
    """Waits until the player in a started program (start_windows_program) has shown count frames
    more than when asked, its own count of frames read from its memory (tools/stall_watch.py): a
    wait the game's frames decide, however slowly a loaded machine runs it. Raises FramesNotShown,
    saying why, when they cannot come: the game ended, stopped (its stall watch reported it) or has
    no count that can be read (none read for STALL_SECONDS while it ran)."""
    frames = stall_watch.FrameCount(game.pid, game.program)
    if frames.offset is None:
        raise FramesNotShown("%s has no frame count to wait on (no symbol %s in it)"
                             % (game.program, stall_watch.FRAME_COUNT_SYMBOL))
    unread_since = time.monotonic()
    first = last = None
    while game.poll() is None and getattr(game, "stall_report", None) is None:
        shown = frames.read()
        if shown is not None:
            last, unread_since = shown, time.monotonic()
        if shown is None:
            if time.monotonic() - unread_since >= STALL_SECONDS:
                raise FramesNotShown("the frame count of %s (process %d) could not be read in %g s while it ran"
                                     % (game.program, game.pid, STALL_SECONDS))
        elif first is None:
            first = shown
        elif shown - first >= count:
            return
        time.sleep(0.05)
    seen = "no frame count read" if first is None else "%d of them shown" % (last - first)
    if game.poll() is not None:
        raise FramesNotShown("%s ended (exit code %s) while a wait for %d more frames ran (%s)"
                             % (game.program, game.returncode, count, seen))
    raise FramesNotShown("%s stopped while a wait for %d more frames ran (%s); its stall report is in the output"
                         % (game.program, count, seen))


def run_waiting(target, *arguments):
    """Starts target(*arguments) on a thread of its own; the thread, whose join() raises what
    target raised (a failed wait), so that a wait on a side thread fails the test."""
    thread = _RaisingThread(target=target, args=arguments)
    thread.start()
    return thread


class _RaisingThread(threading.Thread):
    def run(self):
        self.raised = None
        try:
            super().run()
        except BaseException as raised:  # handed to the thread that joins
            self.raised = raised

    def join(self, timeout=None):
        super().join(timeout)
        if not self.is_alive() and self.raised is not None:
            raised, self.raised = self.raised, None
            raise raised


def start_windows_program(program, *arguments, wine_debug=None, alsa_config=None, dll_overrides=None,
                          stall_seconds=None, variables=None):
    """Starts a Windows program that lies outside the build folder (a game folder made by a test)
    in the build's Wine environment; returns the Popen with stdout and stderr together. wine_debug
    replaces the environment's silent WINEDEBUG (e.g. "+loaddll" reports each library loaded);
    alsa_config replaces the environment's ALSA configuration, the null device (see
    tests/support/sound_capture.py, which writes the program's sound to a file); dll_overrides
    is added to the environment's WINEDLLOVERRIDES (e.g. "d3d11=" makes d3d11.dll fail to load);
    variables are further environment variables of the program alone. A program that shows no new frame for stall_seconds (default STALL_SECONDS; a program without
    the player's frame count: whose main thread runs for no processor time) gets its threads' stacks
    written to the test's output, and kept in its stall_report (None while it has not stopped).
    Used in a with block, the program is ended when the block is left."""
    script = ('source "$0/tools/wine-env.sh" "$1"; shift; [ -z "$GAME_WINEDEBUG" ] || export WINEDEBUG="$GAME_WINEDEBUG"; '
              '[ -z "$GAME_ALSA_CONFIG" ] || export ALSA_CONFIG_PATH="$GAME_ALSA_CONFIG"; '
              '[ -z "$GAME_DLL_OVERRIDES" ] || export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$GAME_DLL_OVERRIDES"; '
              'exec "$GAME_WINE" "$@"')
    environment = dict(os.environ, GAME_WINEDEBUG=wine_debug or "", GAME_ALSA_CONFIG=alsa_config or "",
                       GAME_DLL_OVERRIDES=dll_overrides or "", **(variables or {}))
    started = WindowsProgram(["bash", "-c", script, REPO_ROOT, build_folder(), program, *arguments], env=environment)
    watch_for_a_stall(started, program, stall_seconds)
    return started


def watch_for_a_stall(started, program, seconds=None):
    """Watches a started Windows program (its process Wine's loader itself) for a stop, as
    start_windows_program does: program is its file; a program that shows no new frame for seconds
    (default STALL_SECONDS) gets its threads' stacks written to the test's output and kept in its
    stall_report (None while it has not stopped)."""
    started.program = os.path.abspath(program)
    started.stall_report = None
    threading.Thread(target=_watch_for_a_stall, args=(started, seconds or STALL_SECONDS), daemon=True).start()


def _watch_for_a_stall(started, seconds):
    report = io.StringIO()
    if stall_watch.watch(started.pid, started.program, seconds, report):
        started.stall_report = report.getvalue()
        sys.stderr.write(started.stall_report)
        sys.stderr.flush()


# The window helper's own wait (milliseconds) where the game's progress bounds it instead: the
# test ends the helper once the game has ended or stopped.
HELPER_NO_LIMIT_MS = str(3600 * 1000)


# Beyond the window helper's own waits, what a loaded machine may take to start it (a Wine
# program) and let it read a window (at most 40 reads half a second apart).
HELPER_SLACK_SECONDS = 180


def window_helper(game, *arguments, timeout=None):
    """Runs tests/helpers/window_helper.exe with the arguments (a command and its own) on the windows
    of one game: game is the program start_windows_program started, or the path of a Game.exe. Tests
    run side by side in one Wine session, each on its own copy of Game.exe in its own folder, so the
    program's file tells a test's game from the others' and nothing answers or closes another test's
    windows. The helper ends by its own waits (the milliseconds among its arguments); timeout, by
    default those waits and HELPER_SLACK_SECONDS, only ends a helper that hangs."""
    if timeout is None:
        timeout = sum(int(word) for word in arguments[1:] if str(word).isdigit()) / 1000 + HELPER_SLACK_SECONDS
    program = getattr(game, "program", game)
    helper = ("tests/helpers/window_helper.exe", windows_path(os.path.abspath(program))) + tuple(arguments)
    result = run_program(*helper, timeout=timeout)
    # The helper says why whenever it fails: a code without a word is Wine not starting it at all
    # (now and then under load), the machine's fault: once more, named.
    if result.returncode != 0 and not result.stdout.strip():
        tell_machine_repeat("window_helper %s ended with code %d before a word of its own; run again"
                            % (" ".join(str(word) for word in arguments), result.returncode))
        result = run_program(*helper, timeout=timeout)
    # A Wine program whose session ends under it exits with 0: a picture asked for and not told
    # as saved is a failure, whatever the exit code says.
    command = arguments[0] if arguments else ""
    wants_picture = command == "shot" or (command, len(arguments)) in (("info", 4), ("close", 5))
    if wants_picture and result.returncode == 0 and "SAVED " not in result.stdout:
        result.returncode = 1
        result.stdout += "window_helper ended without saving the picture (its Wine session ended under it?)\n"
    return result


def answer_boxes(game, done, frames=END_FRAMES):
    """Answers the message boxes of one game as they open until done() gives something or the game
    ends, stops or has shown frames frames (wait_on_game); the texts of the boxes answered."""
    boxes = []

    def answered_or_done():
        if done():
            return True
        answered = window_helper(game, "answer", "1", "300")
        boxes.extend(line[4:] for line in answered.stdout.splitlines() if line.startswith("BOX "))
        return False

    wait_on_game(game, answered_or_done, frames)
    return boxes


def run_to_end(folder):
    """Runs the Game.exe of a game folder until it ends by itself; its exit code. A game that does
    not end raises AssertionError with its output and error log."""
    return run_game_to_end(folder)[0]


def run_until_it_ends(test, folder):
    """Runs the Game.exe of a game folder until it ends by itself, cleanly and without an error
    log; its output."""
    code, output = run_game_to_end(folder)
    test.assertEqual(code, 0, output[-2000:])
    test.assertIn(read_file(folder, "Game_ErrorLog.txt"), (None, b""))
    return output


def run_game_to_end(folder, reported=(), watch=None):
    """(exit code, output) of the Game.exe of a game folder run until it ends by itself; watch,
    when given, is called with the running program on a thread of its own and waited for. A game
    that does not end (game_output_at_end) raises AssertionError with its output, its error log and
    the files of the folder named in reported."""
    game = start_windows_program(os.path.join(folder, "Game.exe"))
    watcher = None if watch is None else threading.Thread(target=watch, args=(game,))
    if watcher is not None:
        watcher.start()
    try:
        output, ended = game_output_at_end(game)
    finally:
        if watcher is not None:
            watcher.join()
    if not ended:
        files = " ".join(str(read_file(folder, name)) for name in ("Game_ErrorLog.txt", *reported))
        raise AssertionError("the game did not end by itself: %s %s" % (output[-2000:], files))
    return game.returncode, output


def output_at_end(program, seconds):
    """(output, whether it ended) of a started program once it has ended, or been killed after
    the seconds."""
    try:
        return program.communicate(timeout=seconds)[0], True
    except subprocess.TimeoutExpired:
        program.kill()
        return program.communicate()[0], False


def game_output_at_end(game, frames=END_FRAMES):
    """(output, whether it ended) of a started game once it has ended, or been killed when it had
    shown frames frames without ending or had stopped (wait_on_game)."""
    if not wait_on_game(game, frames=frames):
        game.kill()
        return game.communicate()[0], False
    return game.communicate()[0], True


def processes_of(prefix):
    """The processes whose environment names this Wine prefix (Xvfb, wineserver, Wine's own)."""
    return processes_with("WINEPREFIX=%s" % prefix)


def processes_with(variable, program=None):
    """The processes whose environment holds the entry variable ("NAME=value") and, when program
    is given, whose command line names that file: a Windows program a test's program started hands
    its environment on, so a variable only the test gave names the programs it started in turn (and
    Wine's own, the desktop or a service, when that program started them: the file tells them apart)."""
    marker = variable.encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            environment = (entry / "environ").read_bytes().split(b"\0")
            command = (entry / "cmdline").read_bytes() if program is not None else b""
        except OSError:
            continue
        if marker in environment and (program is None or program.encode() in command):
            found.append(int(entry.name))
    return found
