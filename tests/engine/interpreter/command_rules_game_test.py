# ctest: RUN_SERIAL (reads its window back from the screen, which another test's window may cover)
"""Game.exe run whole under Wine on the game of tools/fixture_game/command_rules_game.py, which
writes what string conditions, variable operation+ items and move routes gave it, row by row, and
shows a flashing character in a bush beside its twin without the flash, read back from the window."""
import os
import shutil
import sys
import tempfile
import time
import unittest

# Imported first: it moves to the system's interpreter, which has numpy and PIL.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import NeverShown, install_game, output_at_its_end, read_file, start_windows_program  # noqa: E402
from tests.support.wine_program import wait_for_file, window_helper, windows_path  # noqa: E402
from tools.fixture_game import command_rules_game as game  # noqa: E402
from tools.fixture_game import fixture_game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
MAP_WIDTH = 20
LOG = "Game_ErrorLog.txt"

# (name, value, why).
ROWS = [
    ("contains_empty_literal", 0, "the search finds no empty text, so \"contains\" does not hold"),
    ("contains_empty_variable", 0, "the same with the empty text in a string variable"),
    ("starts_empty_literal", 1, "every text starts with the empty one"),
    ("starts_empty_variable", 1, "the same with the empty text in a string variable"),
    ("contains_b", 1, "\"abc\" contains \"b\""),
    ("starts_b", 0, "\"abc\" does not start with \"b\""),
    ("extra_none", -1, "a page without extra bytes has no byte 0"),
    ("extra_seven", 7, "byte 0 of the page's extra bytes"),
    ("id_through_variable_id", -1,
     "the variable named holds a variable ID, read once: no character has that ID"),
    ("id_through_event_id", game.TARGET, "the variable named holds the event's ID"),
    ("x_tile_walker", (game.EVENTS_AT[game.TILE_WALKER][0] + 1) % MAP_WIDTH,
     "toward a tile, the step takes the plain difference (right), not the way round the seam"),
    ("x_character_walker", (game.EVENTS_AT[game.CHARACTER_WALKER][0] - 1) % MAP_WIDTH,
     "toward a character, the step takes the shorter way, left across the seam"),
    ("x_own_writer", game.EVENTS_AT[game.OWN_WRITER][0],
     "an own route names the variable to write as written: \"this event's X\" is no event of the route"),
    ("x_forced_writer", game.WRITTEN_X[game.FORCED_WRITER],
     "a forced route takes its character as \"this event\" in every argument: the write moves it"),
    ("y_own_reader", game.EVENTS_AT[game.OWN_READER][1],
     "an own route reads \"this event's Y\" as a value of its own event"),
    ("y_forced_reader", game.EVENTS_AT[game.FORCED_READER][1],
     "a forced route reads \"this event's Y\" as a value of its character"),
]


def upper_body(picture, event_id, scroll_x):
    """A pixel of the upper part of an event's cell (above the bush's lower half tile), inside the
    coloured area of its graphic, on the map scrolled scroll_x pixels (the map loops: no edge
    holds the view)."""
    x, y = game.EVENTS_AT[event_id]
    chip = fixture_game.CHIP
    screen_x = (x * chip + chip // 2 - scroll_x) % (MAP_WIDTH * chip)
    return tuple(int(value) for value in picture[y * chip + chip // 4, screen_x][:3])


class CommandRulesGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="command_rules_game_")
        cls.folder = str(game.build_command_rules_game(os.path.join(cls.work, "game")))
        install_game(cls.folder, GAME_INI)
        cls.written = cls.picture = None
        with start_windows_program(os.path.join(cls.folder, "Game.exe")) as process:
            if wait_for_file(cls.folder, game.RESULT_FILE, process, with_text=True):
                cls.written = read_file(cls.folder, game.RESULT_FILE)
                shot = os.path.join(cls.work, "window.ppm")
                cls.shown = window_helper(process, "info", game.TITLE, "60000", windows_path(shot))
                if cls.shown.returncode == 0:
                    cls.picture = read_ppm(shot)
            with open(os.path.join(cls.folder, game.END_FILE), "w") as file:
                file.write("end")
            try:
                cls.output = output_at_its_end(process, "its end file written")
            except NeverShown as failed:
                cls.output = str(failed)
            cls.code = process.returncode

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_the_game_ends_cleanly(self):
        self.assertEqual(self.code, 0, self.output[-2000:])
        self.assertIn(read_file(self.folder, LOG), (None, b""))

    def values(self):
        return dict(word.split("=", 1) for word in self.written.decode("utf-8").split())

    def test_every_row_reads_as_the_rules_give(self):
        self.assertIsNotNone(self.written, self.output[-2000:])
        values = self.values()
        values.pop(game.SCROLL_X)
        self.assertEqual(sorted(values), sorted(name for name, _, _ in ROWS))
        for name, value, why in ROWS:
            with self.subTest(name):
                self.assertEqual(values[name], str(value), why)

    def test_a_flash_in_a_bush_leaves_the_upper_body_as_its_twin_shows_it(self):
        # The flash only takes away (all its offsets are 0 or below): its added pass adds nothing,
        # and the strips keep the brightness the scene gave them.
        self.assertIsNotNone(self.picture, self.output[-2000:])
        scroll_x = int(self.values()[game.SCROLL_X])
        twin = upper_body(self.picture, game.UNFLASHED, scroll_x)
        self.assertGreater(twin[2], 64, "the twin's blue: %s" % (twin,))
        self.assertEqual(upper_body(self.picture, game.FLASHED, scroll_x), twin)


if __name__ == "__main__":
    unittest.main()
