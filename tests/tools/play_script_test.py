#!/usr/bin/env python3
"""tools/play.sh without a display: a bounded run in a private Xvfb that leaves a screenshot and
no process behind, and a player that ends by itself gives its own exit code.

The cases share one build folder of their own (its own Wine prefix, made once for them all), so
the test run's Wine session is never touched; each case starts from a folder without a program,
a game or a screenshot."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT))
from tests.support.wine_program import processes_of  # noqa: E402

PLAY = ROOT / "tools" / "play.sh"
BUILD = Path(os.environ.get("GAME_BUILD_DIR", ROOT / "build" / "test"))
# What play.sh does besides its --seconds once its Wine prefix is ready: start the session's
# server and desktop, take the screenshot, close the player and end the session.
MARGIN_SECONDS = 120
# The first case makes the Wine prefix (the set-up of a new one), which a loaded machine stretches;
# the bound of a run is counted from the prefix being ready, and this is how long a set-up that has
# stopped is given, well inside the test's own limit.
PREFIX_SECONDS = 360


class HeadlessPlay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="play-test-"))
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINEPREFIX")}
        cls.environment["BUILD_DIR"] = str(cls.folder)
        cls.prefix = cls.folder / "wineprefix"

    def setUp(self):
        # What an earlier case left beside the prefix.
        for name in ("Game.exe", "screenshot.png", "ends.c"):
            (self.folder / name).unlink(missing_ok=True)
        shutil.rmtree(self.folder / "game", ignore_errors=True)

    def play(self, seconds, *options, bound=None):
        """(the run's result, the seconds it took from its Wine prefix being ready to its end). A run
        still going bound seconds (default seconds + MARGIN_SECONDS) after its prefix was ready (or
        whose prefix was not ready in PREFIX_SECONDS) is ended, its process group and every process
        of its prefix, and fails the test: nothing of it is left for the next case."""
        bound = seconds + MARGIN_SECONDS if bound is None else bound
        ready = self.prefix / ".game-ready"
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            run = subprocess.Popen(["bash", str(PLAY), "--no-build", "--seconds", str(seconds), *options],
                                   env=self.environment, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   text=True, start_new_session=True)
            started = time.monotonic()
            ready_at = started if ready.exists() else None
            try:
                while run.poll() is None:
                    now = time.monotonic()
                    if ready_at is None and ready.exists():
                        ready_at = now
                    if ready_at is None and now - started > PREFIX_SECONDS:
                        self.fail("the Wine prefix of play.sh was not ready in %d s" % PREFIX_SECONDS)
                    if ready_at is not None and now - ready_at > bound:
                        self.fail("play.sh --seconds %d still ran %d s after its Wine prefix was ready"
                                  % (seconds, now - ready_at))
                    time.sleep(0.2)
            finally:
                if run.poll() is None:
                    self.end_run(run)
            ended = time.monotonic()
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(run.args, run.returncode, out.read(), err.read())
        return result, ended - (ready_at or started)

    def end_run(self, run):
        """Ends a run of play.sh: its process group (play.sh ends its Wine session on TERM), then
        whatever of its prefix is left (the server, the display, Wine's processes)."""
        os.killpg(run.pid, signal.SIGTERM)
        try:
            run.wait(30)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(self.prefix)),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        for pid in processes_of(self.prefix):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def test_a_player_still_running_at_the_limit_is_shot_and_closed(self):
        game = BUILD / "Game.exe"
        if not game.exists():
            self.skipTest("no Game.exe in %s" % BUILD)
        shutil.copy(game, self.folder / "Game.exe")
        result, elapsed = self.play(3)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertLess(elapsed, 3 + MARGIN_SECONDS)
        screenshot = self.folder / "screenshot.png"
        self.assertEqual(result.stdout.strip().splitlines()[-1], str(screenshot))
        with Image.open(screenshot) as image:
            self.assertEqual(image.size, (1280, 1024), "the private Xvfb's screen")
        self.assertEqual(processes_of(self.folder / "wineprefix"), [], "nothing of the run is left")

    def test_a_player_that_ends_by_itself_gives_its_exit_code(self):
        source = self.folder / "ends.c"
        source.write_text("int main(void) { return 3; }\n")
        subprocess.run(["x86_64-w64-mingw32-gcc", str(source), "-o", str(self.folder / "Game.exe")], check=True)
        # The game's Game.ini leaves the renderer to the player unless --software asks for the
        # software renderer.
        for options, ini in (((), b"SoftModeFlag=0\r\n"), (("--software",), b"SoftModeFlag=1\r\n")):
            with self.subTest(options=options):
                result, _ = self.play(60, *options)
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertFalse((self.folder / "screenshot.png").exists())
                self.assertEqual(processes_of(self.folder / "wineprefix"), [])
                self.assertEqual((self.folder / "game" / "Game.ini").read_bytes(), ini)

    def test_a_run_past_its_bound_is_ended_with_everything_it_started(self):
        source = self.folder / "ends.c"
        source.write_text("#include <windows.h>\nint main(void) { Sleep(INFINITE); return 0; }\n")
        subprocess.run(["x86_64-w64-mingw32-gcc", str(source), "-o", str(self.folder / "Game.exe")], check=True)
        # play.sh would end this player after 600 s; the test's bound ends the run long before.
        with self.assertRaisesRegex(AssertionError, "still ran"):
            self.play(600, bound=20)
        self.assertEqual(processes_of(self.prefix), [], "the ended run left processes of its prefix")

    def test_a_wrong_limit_is_refused(self):
        result = subprocess.run(["bash", str(PLAY), "--no-build", "--seconds", "soon"], env=self.environment,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--seconds", result.stderr)


if __name__ == "__main__":
    unittest.main()
