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


# A run that starts when its start file is there (the runs of a test start at one moment), then
# holds the session until its go file is there, saying when it is in and out.
HOLDING_SCRIPT = r'''
set -euo pipefail
while [ ! -e "$5" ]; do :; done
source "$0/tools/wine-session.sh" "$1" "$2"
trap game_wine_session_end EXIT
echo "$3 in"
while [ ! -e "$4" ]; do sleep 0.2; done
echo "$3 out"
'''
# A run that holds a build folder's turn without a Wine session until its go file is there.
TURN_SCRIPT = r'''
set -euo pipefail
source "$0/tools/session-lock.sh"
game_session_lock "$1/wineprefix"
echo "holder in"
while [ ! -e "$2" ]; do sleep 0.2; done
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
    def setUp(self):
        self.build = os.path.abspath(build_folder())
        self.name = "wineprefix-turn-test-%d" % os.getpid()
        self.prefix = os.path.join(self.build, self.name)
        self.work = tempfile.mkdtemp(prefix="wine_turn_")
        self.begin = os.path.join(self.work, "begin")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.addCleanup(shutil.rmtree, self.prefix, True)
        self.addCleanup(lambda: os.path.exists(self.prefix + ".owner") and os.remove(self.prefix + ".owner"))

    def start(self, who, **env):
        go = os.path.join(self.work, who)
        process = subprocess.Popen(["bash", "-c", HOLDING_SCRIPT, REPO, self.build, self.name, who, go, self.begin],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, env=dict(os.environ, PYTHONPATH=REPO, **env))
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process, Lines(process.stdout), Lines(process.stderr), go

    @staticmethod
    def release(go):
        with open(go, "w") as file:
            file.write("go")

    def test_runs_started_together_take_turns(self):
        """Two runs let in at one moment: one holds the prefix, the other waits and says so, and
        comes in only after the first has gone out."""
        runs = {who: self.start(who) for who in ("first", "second")}
        self.release(self.begin)
        remaining = list(runs)

        def said(who):
            return runs[who][1].lines or any(WAITING in line for line in runs[who][2].lines)
        while remaining:
            self.wait_until(lambda: any(runs[who][1].lines for who in remaining))
            inside = [who for who in remaining if runs[who][1].lines]
            self.assertEqual(len(inside), 1, {who: runs[who][1].lines + runs[who][2].lines for who in runs})
            remaining.remove(inside[0])
            self.wait_until(lambda: all(said(who) for who in remaining))
            for who in remaining:
                self.assertEqual(runs[who][1].lines, [], "%s came in beside %s" % (who, inside[0]))
            process, out, err, go = runs[inside[0]]
            self.release(go)
            self.assertEqual(process.wait(timeout=120), 0, err.lines)
            self.assertEqual(out.lines, [inside[0] + " in", inside[0] + " out"])

    @staticmethod
    def wait_until(condition, seconds=300):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not condition():
            time.sleep(0.1)

    def test_a_killed_run_holds_nobody_whoever_has_its_process_id_now(self):
        """A run killed inside the session leaves its owner file behind; the process id in it that
        now belongs to another process (here a sleep) keeps no later run waiting."""
        self.release(self.begin)
        # Without a display of its own: the killed run leaves no Xvfb behind.
        killed, killed_out, killed_err, _ = self.start("killed", GAME_KEEP_DISPLAY="1")
        self.assertTrue(killed_out.wait_for("killed in"), "\n".join(killed_err.lines))
        killed.kill()
        killed.wait()
        other = subprocess.Popen(["sleep", "600"])
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        with open(self.prefix + ".owner", "w") as owner:
            owner.write("%d\n" % other.pid)
        later, later_out, later_err, go = self.start("later")
        self.assertTrue(later_out.wait_for("later in", seconds=120), "\n".join(later_err.lines))
        self.assertFalse(any(WAITING in line for line in later_err.lines), later_err.lines)
        self.release(go)
        self.assertEqual(later.wait(timeout=120), 0, later_err.lines)

    def test_check_and_test_wait_for_their_turn_before_they_build(self):
        """tools/check.sh and tools/test.sh take the build folder's turn before they configure: one
        started while a run holds the folder says who holds it, and with a short bound ends without
        having touched the build."""
        build = os.path.join(self.work, "build")
        # The folder's turn held as the two commands take it (a Wine session of a new folder would
        # first spend a minute making its prefix).
        holder = subprocess.Popen(["bash", "-c", TURN_SCRIPT, REPO, build, os.path.join(self.work, "holder")],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        holder_out, holder_err = Lines(holder.stdout), Lines(holder.stderr)
        self.assertTrue(holder_out.wait_for("holder in"), "\n".join(holder_err.lines))
        for command in (["tools/check.sh", "tests/tools/wine_sessions_test.py"], ["tools/test.sh"]):
            with self.subTest(command=command[0]):
                run = subprocess.Popen(["bash"] + command, cwd=REPO, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                       start_new_session=True,
                                       env=dict(os.environ, BUILD_DIR=build, GAME_SESSION_WAIT="3"))
                self.addCleanup(lambda: run.poll() is None and os.killpg(run.pid, 9))
                try:
                    output = run.communicate(timeout=300)[0]
                except subprocess.TimeoutExpired:
                    os.killpg(run.pid, 9)
                    output = run.communicate()[0]
                self.assertNotEqual(run.returncode, 0, output)
                self.assertIn("run %d (" % holder.pid, output)
                self.assertIn(WAITING, output)
                self.assertIn("giving up", output)
                self.assertFalse(os.path.exists(build + ".configure.log"), output)
                self.assertFalse(os.path.exists(os.path.join(build, "build.ninja")), output)
        self.release(os.path.join(self.work, "holder"))
        self.assertEqual(holder.wait(timeout=120), 0, holder_err.lines)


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
