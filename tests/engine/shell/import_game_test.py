"""Game.exe run as a whole under Wine (not in test play) on the game of
tools/fixture_game/import_game.py: it imports the common events of a ".common" file and calls the
imported one (command 300), saves, loads the save at once, then imports the same file again and
calls the event by its name. The load takes the common events back to the game's own file; both
calls after it must find the event again, so the counter the event raises reads 3 (1 saved, then
one for each call), and the run ends by itself without a report."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
# Imported first: it moves to the system's interpreter, which has PIL for the game's images.
import tests.support.system_python  # noqa: E402,F401
from tests.support.wine_program import install_game, read_file, run_to_end  # noqa: E402
from tools.fixture_game import import_game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"


class ImportedCommonEvents(unittest.TestCase):
    def test_a_load_leaves_the_file_to_import_again_and_its_event_to_call_by_name(self):
        with tempfile.TemporaryDirectory() as work:
            folder = str(import_game.build_import_game(os.path.join(work, "game")))
            install_game(folder, GAME_INI)
            self.assertEqual(run_to_end(folder), 0)
            self.assertIn(read_file(folder, "Game_ErrorLog.txt"), (None, b""))
            self.assertTrue(os.path.exists(os.path.join(folder, "Save", "SaveData%02d.sav" % import_game.SLOT)))
            self.assertEqual(read_file(folder, "result.txt"), import_game.RESULT_AFTER_LOAD.encode())


if __name__ == "__main__":
    unittest.main()
