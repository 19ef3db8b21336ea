#!/usr/bin/env python3
"""A second Wine session of a build, as tools/test.sh starts one for the tests that need a session
to themselves (tools/wine-session.sh BUILD_DIR NAME): a Windows program that the test support
starts from inside it runs in its own prefix and on its own display, without the compilers'
huge-page setting of glibc (Wine then fails to start a program now and then), ending it leaves none
of its processes behind, and the session the test itself runs in goes on. Two runs on one prefix
(check.sh beside test.sh) take it in turn: the second starts once the first has ended."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO)
from tests.support.wine_program import build_folder, processes_of, windows_path  # noqa: E402

# Inside the session: its display, then the Windows environment of a program started through the
# test support (Wine names the prefix a program runs in as WINECONFIGDIR).
SESSION_SCRIPT = r'''
set -euo pipefail
source "$0/tools/wine-session.sh" "$1" "$2"
trap game_wine_session_end EXIT
echo "session DISPLAY=$DISPLAY"
/usr/bin/python3 -c '
from tests.support.wine_program import start_windows_program
with start_windows_program("cmd", "/c", "set") as program:
    print(program.communicate(timeout=120)[0])
'
'''


# A run that holds the session until its go file is there, saying when it is in and out.
HOLDING_SCRIPT = r'''
set -euo pipefail
source "$0/tools/wine-session.sh" "$1" "$2"
trap game_wine_session_end EXIT
echo "$3 in"
while [ ! -e "$4" ]; do sleep 0.2; done
echo "$3 out"
'''
WAITING = "waiting until it ends"

# Inside a session of its own: the window helper asked for a picture of a window that never comes,
# once with a short wait and once while the session's server is ended under it.
CUT_SHORT_SCRIPT = r'''
set -euo pipefail
source "$0/tools/wine-session.sh" "$1" "$2"
trap game_wine_session_end EXIT
/usr/bin/python3 -c '
import subprocess, sys, threading
from tests.support.wine_program import window_helper
program, picture = sys.argv[1:]
missing = window_helper(program, "shot", "NoSuchClass", "500", picture)
print("missing", missing.returncode, missing.stdout.strip().replace("\n", " | "))
threading.Timer(5, lambda: subprocess.run(["/usr/lib/wine/wineserver", "-k"])).start()
cut = window_helper(program, "shot", "NoSuchClass", "60000", picture)
print("cut", cut.returncode, cut.stdout.strip().replace("\n", " | "))
' "$3" "$4"
'''


class Lines:
    """The lines of a running process's stream, read as they come."""

    def __init__(self, stream):
        self.lines = []
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line.rstrip("\n"))

    def wait_for(self, text, seconds=300):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(text in line for line in self.lines):
                return True
            time.sleep(0.1)
        return False


def windows_variable(output, name):
    for line in output.splitlines():
        if line.upper().startswith(name.upper() + "="):
            return line.split("=", 1)[1].strip()
    return None


class SecondSession(unittest.TestCase):
    def test_a_program_started_inside_runs_there_and_nothing_is_left(self):
        build = os.path.abspath(build_folder())
        name = "wineprefix-session-test-%d" % os.getpid()
        prefix = os.path.join(build, name)
        outer = processes_of(os.environ.get("WINEPREFIX", ""))
        try:
            result = subprocess.run(["bash", "-c", SESSION_SCRIPT, REPO, build, name], stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=600,
                                    env=dict(os.environ, PYTHONPATH=REPO, PYTHONDONTWRITEBYTECODE="1",
                                             GLIBC_TUNABLES="glibc.malloc.hugetlb=1:glibc.malloc.arena_max=8"))
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            display = windows_variable(result.stdout, "session DISPLAY")
            self.assertTrue(display, result.stdout + result.stderr)
            if os.environ.get("DISPLAY"):
                self.assertNotEqual(display, os.environ["DISPLAY"], "a display of its own")
            self.assertEqual(windows_variable(result.stdout, "DISPLAY"), display, result.stdout)
            self.assertEqual(windows_variable(result.stdout, "WINECONFIGDIR"), "\\??\\" + windows_path(prefix),
                             result.stdout)
            self.assertEqual(windows_variable(result.stdout, "GLIBC_TUNABLES"), "glibc.malloc.arena_max=8",
                             "the other settings stay")
            self.assertTrue(os.path.isfile(os.path.join(prefix, ".game-ready")))
            self.assertEqual(processes_of(prefix), [], "nothing of the session is left")
            if outer:
                self.assertTrue(processes_of(os.environ["WINEPREFIX"]), "the outer session goes on")
        finally:
            shutil.rmtree(prefix, ignore_errors=True)


class OnePrefixInTurn(unittest.TestCase):
    def start(self, build, name, who, go):
        process = subprocess.Popen(["bash", "-c", HOLDING_SCRIPT, REPO, build, name, who, go],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, env=dict(os.environ, PYTHONPATH=REPO))
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process, Lines(process.stdout), Lines(process.stderr)

    def test_a_second_run_waits_for_the_first_and_a_gone_owner_holds_nothing(self):
        build = os.path.abspath(build_folder())
        name = "wineprefix-turn-test-%d" % os.getpid()
        prefix = os.path.join(build, name)
        work = tempfile.mkdtemp(prefix="wine_turn_")
        self.addCleanup(shutil.rmtree, work, True)
        self.addCleanup(shutil.rmtree, prefix, True)
        self.addCleanup(lambda: os.path.exists(prefix + ".owner") and os.remove(prefix + ".owner"))
        # The owner file of a run that ended without removing it.
        gone = subprocess.Popen(["true"])
        gone.wait()
        with open(prefix + ".owner", "w") as owner:
            owner.write("%d\n" % gone.pid)
        first_go, second_go = os.path.join(work, "first"), os.path.join(work, "second")
        first, first_out, first_err = self.start(build, name, "first", first_go)
        self.assertTrue(first_out.wait_for("first in"), "\n".join(first_err.lines))
        self.assertFalse(any(WAITING in line for line in first_err.lines), first_err.lines)
        second, second_out, second_err = self.start(build, name, "second", second_go)
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline and not second_out.lines and not any(
                WAITING in line for line in second_err.lines):
            time.sleep(0.1)
        self.assertTrue(any(WAITING in line for line in second_err.lines), "the second run did not wait")
        self.assertEqual(second_out.lines, [], "the second run came in while the first held the prefix")
        with open(first_go, "w") as go:
            go.write("go")
        self.assertEqual(first.wait(timeout=120), 0, first_err.lines)
        self.assertEqual(first_out.lines, ["first in", "first out"])
        self.assertTrue(second_out.wait_for("second in"), "\n".join(second_err.lines))
        with open(second_go, "w") as go:
            go.write("go")
        self.assertEqual(second.wait(timeout=120), 0, second_err.lines)
        self.assertFalse(os.path.exists(prefix + ".owner"), "the owner file outlived its run")


class WindowHelperCutShort(unittest.TestCase):
    def test_a_picture_not_saved_is_a_failure_that_names_its_step(self):
        """A helper whose session ends under it exits with 0 (Wine's way): the test support still
        reports it as failed, and a window that never comes is named with what the program had."""
        build = os.path.abspath(build_folder())
        name = "wineprefix-cut-test-%d" % os.getpid()
        work = tempfile.mkdtemp(prefix="wine_cut_")
        self.addCleanup(shutil.rmtree, work, True)
        self.addCleanup(shutil.rmtree, os.path.join(build, name), True)
        picture = os.path.join(work, "shot.ppm")
        result = subprocess.run(["bash", "-c", CUT_SHORT_SCRIPT, REPO, build, name,
                                 os.path.join(work, "Game.exe"), windows_path(picture)],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600,
                                env=dict(os.environ, PYTHONPATH=REPO, PYTHONDONTWRITEBYTECODE="1"))
        lines = {line.split(" ", 1)[0]: line.split(" ", 2)[1:] for line in result.stdout.splitlines()}
        self.assertIn("cut", lines, result.stdout + result.stderr)
        self.assertEqual(lines["missing"][0], "1", result.stdout)
        self.assertIn('FAILED wait: no shown top-level window of class "NoSuchClass" in 500 ms; the program has '
                      'no top-level window', lines["missing"][1])
        self.assertEqual(lines["cut"][0], "1", result.stdout)
        self.assertIn("ended without saving the picture", lines["cut"][1])
        self.assertFalse(os.path.exists(picture))


class WineEnvironment(unittest.TestCase):
    def test_the_huge_page_setting_is_taken_out_and_the_others_stay(self):
        # Sourced as the tools source it, under `set -euo pipefail`: a setting list left empty must not
        # end the sourcing script.
        script = ('set -euo pipefail; source "$0/tools/wine-env.sh" "$1"; '
                  'echo "tunables=${GLIBC_TUNABLES-(none)}"')
        build = os.path.abspath(build_folder())
        for given, expected in [
            ("glibc.malloc.hugetlb=1", "(none)"),
            ("glibc.malloc.hugetlb=1:glibc.malloc.arena_max=8", "glibc.malloc.arena_max=8"),
            ("glibc.malloc.arena_max=8:glibc.malloc.hugetlb=2:glibc.malloc.tcache_count=0",
             "glibc.malloc.arena_max=8:glibc.malloc.tcache_count=0"),
            ("glibc.malloc.arena_max=8", "glibc.malloc.arena_max=8"),
            (None, "(none)"),
        ]:
            with self.subTest(given=given):
                env = {k: v for k, v in os.environ.items() if k != "GLIBC_TUNABLES"}
                if given is not None:
                    env["GLIBC_TUNABLES"] = given
                result = subprocess.run(["bash", "-c", script, REPO, build], stdin=subprocess.DEVNULL,
                                        capture_output=True, text=True, timeout=60, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(), "tunables=" + expected)


if __name__ == "__main__":
    unittest.main()
