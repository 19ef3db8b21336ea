"""Game.exe run whole under Wine on the game of tools/fixture_game/save_menu_game.py, whose save
menu reads the variables of three save slots a hundred times: slot 2 saved with the mouse cursor
hidden, slot 3 changed by tools/save to have the screen filter on. The first run saves the slots
and ends by itself. The second, in test play, goes back to the title once, then reads the slots
and loads slot 1; the window title (test play shows the count of graphs in it) is read before and
after the reads, and system variable 120 is written before and after the load."""
import os
import re
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import install_game, output_at_its_end, read_file, start_windows_program  # noqa: E402
from tests.support.wine_program import wait_for_file, wait_for_frames, window_helper  # noqa: E402
from tools.fixture_game import save_menu_game  # noqa: E402
from tools.save import save_file  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
GRAPHS = re.compile(r"(?:\uff7d\uff8c\uff9f\uff97\uff72\uff84|Sprites )(\d+)")


def graph_count(game, folder):
    """The graph count the game's test-play title shows, once two reads a second of the game's
    frames apart agree."""
    last = None
    for _ in range(20):
        info = window_helper(game, "info", save_menu_game.TITLE, "30000")
        found = GRAPHS.search(info.stdout)
        count = int(found.group(1)) if found else None
        if count is not None and count == last:
            return count
        last = count
        wait_for_frames(game, 60)
    raise AssertionError("no steady graph count in the title: %r %r" % (info.stdout, read_file(folder, "Game_ErrorLog.txt")))


class SaveMenuGame(unittest.TestCase):
    def test_reading_save_slots_keeps_the_game_as_it_was(self):
        work = tempfile.mkdtemp(prefix="save_menu_game_")
        self.addCleanup(shutil.rmtree, work, True)
        folder = str(save_menu_game.build_save_menu_game(os.path.join(work, "game")))
        install_game(folder, GAME_INI)

        first = start_windows_program(os.path.join(folder, "Game.exe"))
        output = output_at_its_end(first, "its saves written")
        self.assertEqual(first.returncode, 0, output[-2000:])
        for slot in save_menu_game.SLOTS:
            self.assertTrue(save_file.read_save(read_file(folder, "Save/SaveData%02d.sav" % slot))["check_ok"])
        filtered = os.path.join(folder, "Save", "SaveData%02d.sav" % save_menu_game.FILTERED_SLOT)
        with open(filtered, "rb") as file:
            raw = save_menu_game.with_filter_on(file.read())
        with open(filtered, "wb") as file:
            file.write(raw)

        game = start_windows_program(os.path.join(folder, "Game.exe"), "Test_Of_Main")
        try:
            self.assertTrue(wait_for_file(folder, "ready.txt", game), read_file(folder, "Game_ErrorLog.txt"))
            before = graph_count(game, folder)
            self.assertTrue(wait_for_file(folder, "read.txt", game), read_file(folder, "Game_ErrorLog.txt"))
            after = graph_count(game, folder)
            output = output_at_its_end(game, "its reads of the slots")
        except AssertionError:
            game.kill()
            game.communicate()
            raise
        self.assertEqual(game.returncode, 0, output[-2000:])
        self.assertEqual(read_file(folder, "read.txt"), b"33", "the slots were read")
        self.assertEqual(after, before, "a hundred reads of the slots leave the graphs as they were")
        # Why the game last went to the title belongs to the process: the load keeps it.
        self.assertEqual(read_file(folder, "before120.txt"), b"2")
        self.assertEqual(read_file(folder, "after120.txt"), b"2")
        # Every slot stays where it was.
        for slot in save_menu_game.SLOTS:
            self.assertIsNotNone(read_file(folder, "Save/SaveData%02d.sav" % slot))
            self.assertIsNone(read_file(folder, "Save/SaveData%02d.sav.broken" % slot))


if __name__ == "__main__":
    unittest.main()
