# ctest: RUN_SERIAL (runs Game.exe, whose windows the helper works while no other game runs)
"""Game.exe in test play with the debug window ("Test_Of_Main Use_Debug_Window") on the game of
tools/fixture_game with one more event, which writes two lines of debug text once: the debug
window opens beside the game window and shows them, and its "ログ保存" button writes DebugLog.txt
in the game folder with one line end per line of the text; the confirmation box follows and the game ends with
exit code 0 when its window is closed. debug_window_game_test.exe works the windows."""
import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402,F401

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO))
from tests.support.wine_program import build_folder, output_at_end, output_at_its_end, start_program  # noqa: E402
from tests.support.wine_program import start_windows_program, wait_on_game  # noqa: E402
from tools.fixture_game.fixture_game import game_description, write_data  # noqa: E402

HELPER = "tests/engine/shell/debug_window_game_test.exe"
# A title of its own: a game window of the same class elsewhere in the session would make this
# one a refused second instance.
TITLE = "Debug Window Game"
SHOWN_ONCE = 2000001  # normal variable 1
AUTORUN = 1


def debug_text_event():
    """Event 1: autorun while normal variable 1 is 0; writes the debug text and adds 1 to it."""
    commands = [{"code": 106, "strings": ["Debug line one\nline two"]},
                {"code": 121, "args": [SHOWN_ONCE, 1, 0, 0x4 | 0x8 | (1 << 8)]}]
    condition = {"op": 2, "active": True, "variable": SHOWN_ONCE, "value": 0}
    return {"id": 1, "name": "Debug text", "x": 1, "y": 0,
            "pages": [{"trigger": AUTORUN, "conditions": [condition], "commands": commands}]}


def window_images():
    """System database type 10 as the windows read it (the wait cursor, the skin, the choice
    cursor), without images: test play reports every cell a read misses."""
    return {"name": "Window images", "fields": [{"name": "File", "kind": "string"}, {"name": "Count", "kind": "int"}],
            "rows": [{"name": name, "values": ["", 1]} for name in ("Cursor", "Skin", "Choice cursor")]}


class DebugWindowInTestPlay(unittest.TestCase):
    def test_the_window_opens_beside_the_game_and_saves_the_log(self):
        with tempfile.TemporaryDirectory() as work:
            folder = Path(work) / "game"
            description = game_description(title=TITLE)
            description["maps"][0]["events"].append(debug_text_event())
            description["databases"]["system"]["types"][10] = window_images()
            write_data(folder, description)
            shutil.copy(os.path.join(build_folder(), "Game.exe"), folder)
            (folder / "Game.ini").write_bytes(b"Start=0\r\nFrameSkip=2\r\nWindowModeFlag=1\r\n")
            with start_windows_program(str(folder / "Game.exe"), "Test_Of_Main", "Use_Debug_Window") as game:
                # The helper's waits for the game's windows go on as long as the game does: it
                # is ended when the game ends or stops before it is done (wait_on_game).
                with start_program(HELPER, "--gtest_filter=DebugWindowGameTest.*",
                                   variables={"GAME_DEBUG_WINDOW_RUN": "1"}) as helper:
                    wait_on_game(game, lambda: helper.poll() is not None)
                    # It closes the game as its last step and ends then.
                    helper_output, helper_ended = output_at_end(helper, 120)
                # A helper that failed left the game open: leaving the block ends it.
                output = output_at_its_end(game, "its window closed by the helper") if helper.returncode == 0 else ""
            self.assertTrue(helper_ended, "the helper did not end after the game: %s" % helper_output[-2000:])
            self.assertEqual(0, helper.returncode, helper_output)
            self.assertIn("[  PASSED  ] 1 test", helper_output)
            self.assertEqual(0, game.returncode, output[-2000:])
            log = folder / "DebugLog.txt"
            self.assertTrue(log.exists(), "ログ保存 wrote DebugLog.txt in the game folder")
            saved = log.read_bytes()
            # Written as text: each line end of the debug text is one "\r\n", never doubled.
            self.assertIn(b"Debug line one\r\nline two -->[MapEv1/", saved)
            self.assertNotIn(b"\r\r", saved)


if __name__ == "__main__":
    unittest.main()
