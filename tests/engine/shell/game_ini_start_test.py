"""Game.ini's start-failure guard seen from outside while Game.exe starts under Wine: Start=1
is on disk from the display choices until the start has passed the library start-up (here
caught while the box about the missing MIDI library holds the start), Start=0 once the game
runs, and Start=0 with the frame skip in use after the window is closed."""
# ctest: RUN_SERIAL (the helper takes the first message box and window of the fixture game's
# title on the display, which the other whole-program tests use too)
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.game_folders import FIXTURE_TITLE as TITLE  # noqa: E402
from tests.support.wine_program import build_folder, ini_values, window_helper  # noqa: E402
from tests.support.wine_program import STEP_FRAMES, output_at_its_end, start_windows_program, wait_on_game  # noqa: E402
from tools.fixture_game.fixture_game import build_fixture_game  # noqa: E402



class StartFlag(unittest.TestCase):
    def test_start_is_1_during_the_start_and_0_once_running_and_after_the_end(self):
        with tempfile.TemporaryDirectory() as work:
            folder = str(build_fixture_game(os.path.join(work, "midi"), midi=True))
            shutil.copy(os.path.join(build_folder(), "Game.exe"), folder)
            with open(os.path.join(folder, "Game.ini"), "wb") as ini:
                ini.write(b"Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nFrameSkip=2\r\n")
            # Leaving the block ends the player, whatever failed.
            with start_windows_program(os.path.join(folder, "Game.exe")) as game:
                try:
                    # The MIDI box comes after the library start and before the start is counted
                    # as passed.
                    waited = window_helper(game, "wait", "#32770", "60000")
                    self.assertEqual(waited.returncode, 0, waited.stdout)
                    during = ini_values(folder)
                    answered = window_helper(game, "answer", "1", "60000")
                    self.assertIn("GuruGuruSMF4.dll", answered.stdout)
                    wait_on_game(game, lambda: (ini_values(folder) or {}).get("Start") == "0", STEP_FRAMES)
                    running = ini_values(folder)
                    closed = window_helper(game, "close", TITLE, "1500", "60000")
                    self.assertEqual(closed.returncode, 0, closed.stdout)
                    output = output_at_its_end(game, "its window closed")
                except subprocess.TimeoutExpired as expired:
                    game.kill()
                    output, _ = game.communicate()
                    self.fail(f"{expired}\n{output[-2000:]}")
            self.assertEqual(during.get("Start"), "1", during)
            # The rewrite keeps the player's other settings.
            self.assertEqual(during.get("WindowModeFlag"), "1")
            self.assertEqual(during.get("SoftModeFlag"), "0")
            self.assertEqual(running.get("Start"), "0", running)
            self.assertEqual(game.returncode, 0, output[-2000:])
            after = ini_values(folder)
            self.assertEqual(after.get("Start"), "0")
            self.assertEqual(after.get("FrameSkip"), "2")


if __name__ == "__main__":
    unittest.main()
