# ctest: RUN_SERIAL (starts two games of one title, which the player tells apart by their windows)
"""Game.exe run whole under Wine on the game of tools/fixture_game/follower_shadow_game.py, which
stands still once it has written its file. A second copy of the game (its own folder, the same
title, so the same window class) started while the first one's window is up refuses to start: it
draws no frame and shows the box that says a Game.exe may already be running, then ends. Once the
first has ended and its window is gone, the same copy starts and runs."""
import os
import shutil
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401

import sys
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import answer_boxes, install_game, output_at_its_end, read_file  # noqa: E402
from tests.support.wine_program import start_windows_program, stall_watch, wait_for_file, window_helper  # noqa: E402
from tools.fixture_game import follower_shadow_game as game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
REFUSED = "起動に失敗しました。"


class SecondStart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="second_start_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        first, second = (str(game.build_follower_shadow_game(os.path.join(cls.work, name))) for name in ("a", "b"))
        for folder in (first, second):
            install_game(folder, GAME_INI)
        cls.first_up = cls.second_frames = None
        cls.boxes = []
        with start_windows_program(os.path.join(first, "Game.exe")) as running:
            cls.first_up = wait_for_file(first, "shown.txt", running)
            with start_windows_program(os.path.join(second, "Game.exe")) as refused:
                cls.boxes = answer_boxes(refused, lambda: False)
                cls.refused_code = refused.returncode
                cls.second_frames = stall_watch.FrameCount(refused.pid, refused.program).read()
            window_helper(running, "close", game.TITLE, "0", "30000")
            cls.first_output = output_at_its_end(running, "its window closed")
        cls.refused_shown = read_file(second, "shown.txt")
        with start_windows_program(os.path.join(second, "Game.exe")) as later:
            cls.later_up = wait_for_file(second, "shown.txt", later)
            window_helper(later, "close", game.TITLE, "0", "30000")
            cls.later_output = output_at_its_end(later, "its window closed")
        cls.later_code = later.returncode

    def test_a_start_while_a_window_of_the_game_is_up_is_refused_with_its_box(self):
        self.assertTrue(self.first_up, self.first_output[-2000:])
        self.assertEqual(1, len(self.boxes), self.boxes)
        self.assertIn(REFUSED, self.boxes[0])
        self.assertIsNone(self.refused_shown)
        print("refused start: exit code %s, frames counted %s" % (self.refused_code, self.second_frames))

    def test_once_the_first_has_ended_the_same_game_starts(self):
        self.assertTrue(self.later_up, self.later_output[-2000:])
        self.assertEqual(0, self.later_code, self.later_output[-2000:])


if __name__ == "__main__":
    unittest.main()
