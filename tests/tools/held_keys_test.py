"""A key a test holds down in a game whose window goes before the key is let go (the game ended
while the test held it, and the release found no window) is let go in the Wine session: the next
game of the session starts with no key held. Without that the session kept the key down, and the
sample game's player, started on the first map with the right arrow held, walked to the trees at
the map's right border: the first map frame of the next game differed from the same game's
earlier one. The keys are typed while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO)
from tests.support.game_folders import SampleGameWindowRun, sample_game_folders  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import start_windows_program, wait_for_frames  # noqa: E402
from tests.support.xdotool_session import game_window, xdotool  # noqa: E402
from tools.sample_game import game  # noqa: E402


class HeldKeys(unittest.TestCase):
    def first_map(self, folder, work, name):
        shot = os.path.join(work, name + ".ppm")
        run = SampleGameWindowRun(folder, map_shot=shot)
        self.assertEqual(run.code, 0, run.output[-2000:])
        self.assertEqual(run.map_result.returncode, 0, run.map_result.stdout)
        return read_ppm(shot)

    def test_a_key_held_when_the_game_ended_is_not_held_for_the_next_game(self):
        with tempfile.TemporaryDirectory() as work:
            folder = sample_game_folders(work)["folder"]
            before = self.first_map(folder, work, "before")
            # The right arrow pressed into a game that then ends with the key still down.
            with start_windows_program(os.path.join(folder, "Game.exe")) as holder:
                wait_for_frames(holder, 10)
                # The X server may show the window later than the game's first frames.
                window = game_window(holder, game.TITLE)
                xdotool("windowfocus", "--sync", window)
                self.assertEqual(xdotool("keydown", "--window", window, "Right").returncode, 0)
                wait_for_frames(holder, 10)
                holder.kill()
                holder.communicate()
            released = xdotool("keyup", "--window", window, "Right")
            self.assertIn("BadWindow", released.stderr, "the release reached a window that had gone")
            after = self.first_map(folder, work, "after")
            moved = int(np.any(before != after, axis=2).sum())
            self.assertEqual(moved, 0, "the next game's first map differs on %d pixels: the key was still held" % moved)


if __name__ == "__main__":
    unittest.main()
