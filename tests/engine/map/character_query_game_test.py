"""Game.exe run whole under Wine on the game of tools/fixture_game/character_query_game.py, which
asks variable operation+ about its characters while they are shifted by pixels, and about the
positions a tall event leaves free on a map that does not loop.

Worked out here:
- The position query (item 3) gives 0 where the tiles pass and no event with a graphic stands, else
  1. A tall event is taken at its own row and, for the query, at the row below it (the query's row
  minus one is the event's row); on a map that does not loop the row above the first one is no row
  of the map, so the last half row's tall event leaves the first half row free. Its own place is
  taken.
- Item 17 (moving) of the player counts a pixel shift of this frame or of the previous one that
  moved it; of any other character only this frame's. A shift the map's edge stops moves nothing,
  so it does not count. The characters glide nowhere (a shift moves the drawn position with the
  offset), so the shifts are all that counts."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has PIL for the game's images.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import install_game, read_file, run_until_it_ends  # noqa: E402
from tools.fixture_game import character_query_game as game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"


class CharacterQueryGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="character_query_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.folder = str(game.build_character_query_game(os.path.join(cls.work, "game")))
        install_game(cls.folder, GAME_INI)

    def test_the_game_reads_what_its_characters_and_positions_show(self):
        run_until_it_ends(self, self.folder)
        text = read_file(self.folder, game.RESULT_FILE)
        self.assertIsNotNone(text, "the game wrote no result")
        found = game.results(text.decode("utf-8"))
        cases = [
            ("top_query", 0, "the first half row is free above a tall event on the last"),
            ("row_query", 1, "the tall event's own place is taken"),
            ("player_shift_frame", 1, "the player in the frame of its shift"),
            ("player_one_frame_after", 1, "the player one frame after its shift"),
            ("player_two_frames_after", 0, "the player two frames after its shift"),
            ("event_shift_frame", 1, "an event in the frame of its shift"),
            ("event_one_frame_after", 0, "an event one frame after its shift"),
            ("player_blocked_shift_frame", 0, "the player in the frame of a shift the edge stopped"),
            ("event_blocked_shift_frame", 0, "an event in the frame of a shift the edge stopped"),
        ]
        for name, expected, what in cases:
            self.assertEqual(found.get(name), expected, "%s: %s" % (what, found))


if __name__ == "__main__":
    unittest.main()
