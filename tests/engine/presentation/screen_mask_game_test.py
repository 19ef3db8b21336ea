# ctest: RUN_SERIAL (switches the session's screen to full screen and takes the keyboard focus)
"""Game.exe run whole under Wine on a game of the replay game's map and databases (tools/fixture_game/
replay_game.py) whose autorun common event combines a mask image that is not there into the screen
mask, then switches to full screen and back to a window (system variable 138; each switch rebuilds
the graphics device, and the mask is played again into the new one). The missing image is reported
in one error box, when the command names it: the replays after the switches load nothing again and
report nothing. The decide key is held from the first box until the game has switched back, so a
box the replay showed would be let go too, and counted in the error log."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import NeverShown, install_game, output_at_its_end, read_file  # noqa: E402
from tests.support.wine_program import start_windows_program, wait_on_game  # noqa: E402
from tests.support.xdotool_session import game_window, hold_keys_until  # noqa: E402
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.movie_game import assign_system, wait  # noqa: E402
from tools.fixture_game.replay_game import assign, end_game, file_exists, set_text, when_equal, write_file  # noqa: E402

TITLE = "Mask Replay Game"
GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
MISSING = "Picture/no_such_mask.png"
LOG = "Game_ErrorLog.txt"
SEPARATOR = b"-" * 20
PHASE, FOUND = 0, 1


def mask_image(name, x, y):
    """Command 290 on the screen mask, operation 5: the mask image name combined (AND) at (x, y),
    not centred."""
    return {"code": 290, "args": [5 << 4 | 3, 0, 0, 0, 0, x, y, 0], "strings": [name]}


def on_phase(phase, name, commands):
    return {"name": name, "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": phase, "commands": commands}


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[
        on_phase(0, "Mask and switch", [
            assign_system(73, 0), mask_image(MISSING, 10, 10), set_text(1, "reported"),
            write_file(1, "reported.txt"), assign_system(138, 2), wait(30), assign_system(138, 0), wait(30),
            set_text(1, "toggled"), write_file(1, "toggled.txt"), assign(PHASE, 1)]),
        on_phase(1, "End", [file_exists(FOUND, "end.txt")] + when_equal(FOUND, 1, [end_game()]) + [wait(1)]),
    ])
    description["maps"][0]["events"] = []
    return description


class ScreenMaskGame(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="screen_mask_game_")
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_a_missing_mask_image_is_reported_once_through_both_screen_switches(self):
        folder = str(replay_game.build_replay_game(os.path.join(self.work, "game"), description=game_description()))
        install_game(folder, GAME_INI)

        def log():
            return read_file(folder, LOG) or b""

        with start_windows_program(os.path.join(folder, "Game.exe")) as game:
            try:
                window = game_window(game, TITLE)
                wait_on_game(game, lambda: SEPARATOR in log())
                self.assertIn(SEPARATOR, log(), "the missing image was never reported")
                # Held until the game is back in a window: the box and any box after it go.
                hold_keys_until(self, window, ["Return"], lambda: read_file(folder, "toggled.txt") is not None,
                                "the game back in a window", game, aimed=False)
            finally:
                open(os.path.join(folder, "end.txt"), "w").close()
            try:
                output = output_at_its_end(game, "end.txt written")
            except NeverShown as failed:
                output = str(failed)
        self.assertEqual(game.returncode, 0, output[-3000:])
        self.assertIsNotNone(read_file(folder, "reported.txt"), output[-3000:])
        text = log()
        self.assertEqual(text.count(SEPARATOR), 1, text.decode("utf-8", "replace"))
        self.assertIn(MISSING.encode(), text)


if __name__ == "__main__":
    unittest.main()
