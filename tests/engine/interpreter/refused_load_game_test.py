# ctest: RUN_SERIAL (types into the game's window with xdotool)
"""Game.exe run whole under Wine on the "load_no_database" game of
tools/fixture_game/interpreter_frame_game.py: a load of a save without the changeable database
is refused with its box, which the test dismisses with the decide key, and leaves the rest of its
frame to the other events: the event after the loader runs in the frame of the load."""
import os
import shutil
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import install_game, output_at_its_end, read_file, start_windows_program  # noqa: E402
from tests.support.xdotool_session import game_window, hold_keys_until  # noqa: E402
from tools.fixture_game import interpreter_frame_game as game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n"


class RefusedLoad(unittest.TestCase):
    def test_a_refused_load_leaves_the_frame_to_the_other_events(self):
        work = tempfile.mkdtemp(prefix="refused_load_game_")
        self.addCleanup(shutil.rmtree, work, True)
        folder = str(game.build_interpreter_frame_game("load_no_database", os.path.join(work, "game")))
        install_game(folder, GAME_INI)
        with start_windows_program(os.path.join(folder, "Game.exe")) as process:
            window = game_window(process, game.TITLE)
            # The box waits for the decide key; held until the game has gone on and written.
            hold_keys_until(self, window, ["Return"], lambda: read_file(folder, game.RESULT_FILE) is not None,
                            "the refused load's box dismissed and the result written", process)
            output_at_its_end(process, "the result written")
        written = read_file(folder, game.RESULT_FILE).decode("utf-8", "replace")
        values = dict(word.split("=") for word in written.split())
        # The loader went on after the load, which it does only when the load was refused.
        self.assertEqual(values["other"], values["load"], written)


if __name__ == "__main__":
    unittest.main()
