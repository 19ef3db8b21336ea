"""Game.exe run whole under Wine on the games of tools/fixture_game/interpreter_frame_game.py:
a scroll back to the player where the view already is ends a scroll under way; a game loaded
while a message is shown, and one loaded while the screen is held for a transition as well,
comes up through the configured transition (a plain fade from the black screen to the loaded
white picture), while a load of a save that is not there leaves the rest of its frame to the
other events; a return to the title while a string input waits leaves the input's text out
of the new game."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy and PIL.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402
from tests.support.wine_program import install_game, read_file, run_until_it_ends  # noqa: E402
from tools.fixture_game import interpreter_frame_game as game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n"


def brightness(path):
    """The mean grey level of the middle of a saved screen, 0 to 255."""
    grey = np.asarray(Image.open(path).convert("L"), dtype=np.float64)
    rows, columns = grey.shape
    return float(grey[rows // 4:rows * 3 // 4, columns // 4:columns * 3 // 4].mean())


class InterpreterFrameGames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="interpreter_frame_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)

    def run_game(self, kind):
        folder = str(game.build_interpreter_frame_game(kind, os.path.join(self.work, kind)))
        install_game(folder, GAME_INI)
        run_until_it_ends(self, folder)
        written = read_file(folder, game.RESULT_FILE)
        self.assertIsNotNone(written, "%s: the game wrote no %s" % (kind, game.RESULT_FILE))
        return folder, written.decode("utf-8", "replace")

    def test_scrolling_back_to_the_player_where_the_view_is_ends_a_scroll_under_way(self):
        _, written = self.run_game("scroll")
        values = dict(word.split("=") for word in written.split())
        # The slow scroll of ten tiles would have moved the view 2 quarter pixels a frame for 60
        # frames (30 pixels) had it gone on.
        self.assertEqual(values["after"], values["before"], written)

    def test_a_load_comes_up_through_the_transition(self):
        # (kind, why): both fade from black to the loaded white picture over 120 frames, so that
        # 10 frames in the screen is still nearly black and 160 frames in it is white.
        cases = [("load_message", "a message is shown at the load"),
                 ("load_held", "the screen is held for a transition and a message is shown")]
        for kind, why in cases:
            with self.subTest(kind):
                folder, written = self.run_game(kind)
                self.assertEqual(written, "loaded", why)
                early = brightness(os.path.join(folder, game.EARLY_SHOT))
                late = brightness(os.path.join(folder, game.LATE_SHOT))
                self.assertLess(early, 96, "%s: %d frames into the fade" % (why, game.EARLY_FRAMES))
                self.assertGreater(late, 200, "%s: after the fade" % why)

    def test_a_load_of_a_missing_save_leaves_the_frame_to_the_other_events(self):
        _, written = self.run_game("load_missing")
        values = dict(word.split("=") for word in written.split())
        # The event after the loader runs in the frame of the failed load.
        self.assertEqual(values["other"], values["load"], written)

    def test_a_return_to_the_title_during_a_string_input_leaves_its_text_behind(self):
        _, written = self.run_game("title_input")
        # The input ends as cancelled: its text went to the old game's variable, the new game's
        # string variable 1 starts empty.
        self.assertEqual(written, "text=[]")


if __name__ == "__main__":
    unittest.main()
