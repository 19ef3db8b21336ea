#!/usr/bin/env python3
"""tools/play.sh without a display: a bounded run in a private Xvfb that leaves a screenshot and
no process behind, and a player that ends by itself gives its own exit code.

The cases share one build folder of their own (its own Wine prefix, made once for them all), so
the test run's Wine session is never touched; each case starts from a folder without a program,
a game or a screenshot."""

import os
import shutil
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
# A new Wine prefix takes a while to create before the player starts.
MARGIN_SECONDS = 120


class HeadlessPlay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="play-test-"))
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINEPREFIX")}
        cls.environment["BUILD_DIR"] = str(cls.folder)

    def setUp(self):
        # What an earlier case left beside the prefix.
        for name in ("Game.exe", "screenshot.png", "ends.c"):
            (self.folder / name).unlink(missing_ok=True)
        shutil.rmtree(self.folder / "game", ignore_errors=True)

    def play(self, seconds, *options):
        started = time.monotonic()
        result = subprocess.run(["bash", str(PLAY), "--no-build", "--seconds", str(seconds), *options],
                                env=self.environment, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=seconds + MARGIN_SECONDS)
        return result, time.monotonic() - started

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

    def test_a_wrong_limit_is_refused(self):
        result = subprocess.run(["bash", str(PLAY), "--no-build", "--seconds", "soon"], env=self.environment,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--seconds", result.stderr)


if __name__ == "__main__":
    unittest.main()
