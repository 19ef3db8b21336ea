"""Game.exe run whole under Wine on the game of tools/fixture_game/command_rules_game.py, which
writes what string conditions, variable operation+ items and move routes gave it, row by row."""
import os
import shutil
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import install_game, read_file, run_until_it_ends  # noqa: E402
from tools.fixture_game import command_rules_game as game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
MAP_WIDTH = 20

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
]


class CommandRulesGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="command_rules_game_")
        cls.folder = str(game.build_command_rules_game(os.path.join(cls.work, "game")))
        install_game(cls.folder, GAME_INI)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_every_row_reads_as_the_rules_give(self):
        output = run_until_it_ends(self, self.folder)
        written = read_file(self.folder, game.RESULT_FILE)
        self.assertIsNotNone(written, output[-2000:])
        values = dict(word.split("=", 1) for word in written.decode("utf-8").split())
        self.assertEqual(sorted(values), sorted(name for name, _, _ in ROWS))
        for name, value, why in ROWS:
            with self.subTest(name):
                self.assertEqual(values[name], str(value), why)


if __name__ == "__main__":
    unittest.main()
