# ctest: RUN_SERIAL (starts two games of one title, which the player tells apart by their windows)
"""Game.exe run whole under Wine on the game of tools/fixture_game/follower_shadow_game.py, which
stands still once it has written its file. A second copy of the game (its own folder, the same
title, so the same window class) started while the first one's window is up refuses to start: it
draws no frame and shows the box that says a Game.exe may already be running, then ends. Once the
first has ended and its window is gone, the same copy starts and runs. The same game written by
another test (the test support gives each test's games a caption addition of its own) starts and
runs beside the first: tests running side by side in one session never refuse each other's games."""
import os
import shutil
import tempfile
import time
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401

import sys
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import answer_boxes, install_game, output_at_its_end, read_file  # noqa: E402
from tests.support.wine_program import start_windows_program, stall_watch, wait_for_file, window_helper  # noqa: E402
from tools.fixture_game import follower_shadow_game as game  # noqa: E402
from tools.gamedata import game_dat  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
REFUSED = "起動に失敗しました。"


class SecondStart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="second_start_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        first, second = (str(game.build_follower_shadow_game(os.path.join(cls.work, name))) for name in ("a", "b"))
        # The game as another test process writes it: the addition of that test's games.
        with game_dat.title_addition_of(" [another test]"):
            other = str(game.build_follower_shadow_game(os.path.join(cls.work, "c")))
        for folder in (first, second, other):
            install_game(folder, GAME_INI)
        cls.first_up = cls.second_frames = None
        cls.boxes = []
        with start_windows_program(os.path.join(first, "Game.exe")) as running:
            cls.first_up = wait_for_file(first, "shown.txt", running)
            with start_windows_program(os.path.join(second, "Game.exe")) as refused:
                cls.second_frames, frames = [], stall_watch.FrameCount(refused.pid, refused.program)
                cls.boxes = answer_boxes(refused, lambda: cls.count_frames(refused, frames))
            cls.refused_code = refused.returncode
            with start_windows_program(os.path.join(other, "Game.exe")) as beside:
                # A refused start would show its box: answered, the game ends without the file.
                cls.other_boxes = answer_boxes(beside, lambda: read_file(other, "shown.txt"))
                cls.other_up = read_file(other, "shown.txt") is not None
                window_helper(beside, "close", game.TITLE, "0", "30000")
                cls.other_output = output_at_its_end(beside, "its window closed")
            cls.other_code = beside.returncode
            window_helper(running, "close", game.TITLE, "0", "30000")
            cls.first_output = output_at_its_end(running, "its window closed")
        cls.refused_shown = read_file(second, "shown.txt")
        with start_windows_program(os.path.join(second, "Game.exe")) as later:
            cls.later_up = wait_for_file(second, "shown.txt", later)
            window_helper(later, "close", game.TITLE, "0", "30000")
            cls.later_output = output_at_its_end(later, "its window closed")
        cls.later_code = later.returncode

    @classmethod
    def count_frames(cls, game, frames):
        """Reads the frame count of the refused game (frames, its FrameCount) while it runs, before
        each box is answered: the first time until it can be read (its image mapped), unless the
        game ends or stops first. Never done: the boxes are answered until the game ends."""
        while game.poll() is None and game.stall_report is None:
            shown = frames.read()
            if shown is not None:
                cls.second_frames.append(shown)
                break
            if cls.second_frames or frames.offset is None:
                break
            time.sleep(0.05)
        return False

    def test_a_start_while_a_window_of_the_game_is_up_is_refused_with_its_box(self):
        self.assertTrue(self.first_up, self.first_output[-2000:])
        self.assertEqual(1, len(self.boxes), self.boxes)
        self.assertIn(REFUSED, self.boxes[0])
        self.assertIsNone(self.refused_shown)
        # It ends with 1 and draws nothing: its own count of frames shown, read while it ran.
        self.assertEqual(1, self.refused_code)
        self.assertTrue(self.second_frames, "the refused game's frame count was never read while it ran")
        self.assertEqual({0}, set(self.second_frames), self.second_frames)

    def test_the_game_of_another_test_starts_beside_the_first(self):
        self.assertTrue(self.other_up, self.other_output[-2000:])
        self.assertEqual([], self.other_boxes)
        self.assertEqual(0, self.other_code, self.other_output[-2000:])

    def test_once_the_first_has_ended_the_same_game_starts(self):
        self.assertTrue(self.later_up, self.later_output[-2000:])
        self.assertEqual(0, self.later_code, self.later_output[-2000:])


if __name__ == "__main__":
    unittest.main()
