"""Runs a test program under Wine that prints "READY <window title>" once its window is up, finds
that window with xdotool once the X server shows it, gives it the keyboard focus (checked, since a
focus asked for too early goes nowhere) and lets the caller type into it; returns the program's
output and exit code. Keys left down are released whatever happens."""
import os
import subprocess
import threading
import time

from tests.support.wine_program import STEP_FRAMES, NeverShown, start_program, wait_until, watch_for_a_stall
from tools import stall_watch

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def xdotool(*arguments):
    """Runs xdotool. A key pressed into the focused window goes down on the display itself
    (xdotool types into the focused window through the X test extension, even with --window), so a
    release sent to that window after it went (its program ended while the key was held) fails on
    the missing window and leaves the key down on the display: every later program of the session
    sees it held when its window takes the focus, and a game acts on it (the sample game's player
    walking away from where a test expects him). Such a release is made on the display instead."""
    result = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30)
    if arguments[:2] == ("keyup", "--window") and result.returncode != 0 and "BadWindow" in result.stderr:
        subprocess.run(["xdotool", "keyup", *arguments[3:]], capture_output=True, text=True, timeout=30)
    return result


class ProgramOutput:
    """The lines a running program has printed so far; wait_for waits for one. The program, when
    given, is a started one watched for a stall (watch_for_a_stall): a wait ends when it has
    written all its output (it ended) or stopped."""

    # How often a wait looks whether the program's stall watch has reported it.
    STALL_LOOK_SECONDS = 0.5

    def __init__(self, program=None):
        self.lines = []
        self.ended = False
        self.program = program
        self.changed = threading.Condition()

    def add(self, line):
        with self.changed:
            self.lines.append(line)
            self.changed.notify_all()

    def end(self):
        """The program's output has ended: no line comes any more."""
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def stopped(self):
        """Whether the program's stall watch has reported that it stopped."""
        return getattr(self.program, "stall_report", None) is not None

    def text(self):
        with self.changed:
            return "".join(self.lines)

    def wait_for(self, wanted, seconds, start=0):
        """Waits until a line from index start on holds wanted: the index of the line found; None
        when it never came: the program's output ended or the program stopped first, or seconds
        went by (a bound far above a step's need, for a program that neither goes on nor stops)."""
        deadline = time.monotonic() + seconds
        with self.changed:
            while True:
                for index in range(start, len(self.lines)):
                    if wanted in self.lines[index]:
                        return index
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.ended or self.stopped():
                    return None
                self.changed.wait(min(remaining, self.STALL_LOOK_SECONDS))


def focus(test, window, seconds=60):
    """Gives the window the keyboard focus and waits until the X server says it has it: a window
    not yet mapped refuses the focus, and keys typed then go to another window or none."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        xdotool("windowfocus", window)
        if xdotool("getwindowfocus").stdout.strip() == window:
            return
        time.sleep(0.2)
    test.fail("window %s never got the keyboard focus" % window)


def hold_keys_until(test, window, keys, shown, what, game, aimed=True, frames=STEP_FRAMES):
    """Holds the keys down together (pressed in order) until shown() tells that the game (a
    started game, start_windows_program) has acted on them, then lets them go in reverse: a game
    polls its keys once a frame, however slowly it runs, so a key is held until the game shows it
    was seen rather than for a fixed time. Fails naming what never came when the game ends, stops
    or shows frames frames first (wait_until). The window gets the focus; aimed keys are sent to
    it, the others go to the focus (a box the game holds it with)."""
    xdotool("windowfocus", "--sync", window)
    target = ["--window", window] if aimed else []
    try:
        for key in keys:
            xdotool("keydown", *target, key)
        # Looked at often: a key held long after the game saw it could count again.
        wait_until(game, shown, "%s held: %s" % ("+".join(keys), what), frames, poll=0.05)
    except NeverShown as failed:
        test.fail(str(failed))
    finally:
        for key in reversed(keys):
            xdotool("keyup", *target, key)


def run_with_keys(test, program_path, environment, act, release_keys=(), seconds=240):
    """program_path is relative to the build folder; act(window, output) types, output being the
    program's ProgramOutput. The waits for its window and its end go by the program: a program that
    ends or stops (its stall watch's report) ends them at once; seconds from its start bounds only a
    program that neither ends nor stops. Returns (output, code)."""
    started = time.monotonic()
    # Its output goes to a file, read as it grows: Wine's desktop process, which the first program
    # with a window in the session starts, inherits that output and lives on, so a pipe would not
    # close when the program ends (tests/support/wine_program.py).
    process = start_program(program_path, variables=environment)
    program = process.program
    # Watched as a game is: one that stops gets its threads' stacks written (its stall report).
    watch_for_a_stall(process, program)
    output = ProgramOutput(process)
    reader = threading.Thread(target=read_output, args=(process, output), daemon=True)
    reader.start()
    try:
        ready = output.wait_for("READY ", 120)
        test.assertIsNotNone(ready, output.text())
        title = output.lines[ready].split(" ", 1)[1].strip()
        window = ""
        while not window and time.monotonic() - started < seconds and process.poll() is None \
                and not output.stopped():
            found = windows_of(process, title)
            window = found[0] if found else ""
            time.sleep(0 if window else 0.1)
        test.assertTrue(window, "no window titled %s shown; the output:\n%s" % (title, output.text()))
        focus(test, window)
        act(window, output)
        # Its end, unless it stops first (its stall watch's report is in the test's output then).
        while process.poll() is None and not output.stopped() and time.monotonic() - started < seconds:
            time.sleep(0.2)
        if output.stopped():
            test.fail("the program stopped before its end (its stall report is above); its output:\n%s"
                      % output.text())
        if process.poll() is None:
            stall_watch.report_unended(process.pid, program, seconds)
            test.fail("the program did not end in %d s; its output:\n%s" % (seconds, output.text()))
    finally:
        for key in release_keys:
            xdotool("keyup", key)
        if process.poll() is None:
            process.kill()
            process.wait()
        reader.join(10)
        # Looked at for a crash (which fails the test, whatever the exit code), its file closed.
        process.close()
    return output.text(), process.returncode


def read_output(process, output, poll=0.05):
    """Adds each line a started program (a WindowsProgram) writes to its output file to output as
    it comes, its line end "\\n" as a pipe read as text gives it, until the program has ended and
    the file is read to its end."""
    descriptor = process.output_file.fileno()
    read, pending = 0, b""
    while True:
        ended = process.poll() is not None
        size = os.fstat(descriptor).st_size
        if size > read:
            pending += os.pread(descriptor, size - read, read)
            read = size
            *lines, pending = pending.split(b"\n")
            for line in lines:
                output.add(line.rstrip(b"\r").decode("utf-8", "replace") + "\n")
        if ended:
            break
        time.sleep(poll)
    if pending:
        output.add(pending.rstrip(b"\r").decode("utf-8", "replace"))
    output.end()


def windows_of(process, name, only_visible=True):
    """The X windows of a program a test started (its Popen, the Wine process itself) whose titles
    match name: Wine marks each window with its process id, so windows of the programs other tests
    run in the session are left out."""
    found = xdotool("search", "--all", *(["--onlyvisible"] if only_visible else []), "--pid", str(process.pid),
                    "--name", name)
    return found.stdout.split()


def game_window(game, name):
    """The X window of a started game (start_windows_program) whose title matches name, once the X
    server shows it: waited for on the game's own progress (wait_until), and awaited from outside
    Wine, since a second Wine program started while the game starts up can stall the session.
    Raises NeverShown when the game ends or stops first."""
    return wait_until(game, lambda: next(iter(windows_of(game, name)), None), "an X window titled %s" % name)
