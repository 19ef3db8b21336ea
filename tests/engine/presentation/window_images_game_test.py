# ctest: RUN_SERIAL (switches the session's screen to full screen)
"""Game.exe run as a whole under Wine on the game of tools/fixture_game/screen_mode_game.py, on the
software renderer, with the window images of its System Database (type 10) changed: cells that
hold numbers where the file names go. The switch to full screen (system variable 138) loads the
window images again while the game runs, and the loads report what they found: a number cell
reads as "<<ERROR>>", whose file is reported as not found. The report reaches Game_ErrorLog.txt
before its box waits; the test then closes the window, which ends the game from the box. Before, the cells were passed over in silence
and the switch went on. (A System Database without type 10, which the game's other types after it
keep from being made here, is shown by tests/engine/presentation/message_window_test.cpp.)"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.wine_program import output_at_its_end, read_file, renderer_games, start_windows_program  # noqa: E402
from tests.support.wine_program import wait_for_file, wait_on_game, window_helper  # noqa: E402
from tools.fixture_game import fixture_game, replay_game, screen_mode_game  # noqa: E402

NOT_FOUND = "ファイル読み込みエラー".encode()
# The not-found line of the first load of the switch: the choice window's skin, in 3 x 3 parts.
SKIN_NOT_FOUND = "<<ERROR>> (分割 3,3)".encode()
SEPARATOR = b"-" * 20


def numbers_for_names(description):
    """Type 10 with a number where each file name goes."""
    images = description["databases"]["system"]["types"][replay_game.WINDOW_IMAGE_TYPE]
    images["fields"][0]["kind"] = "int"
    for row in images["rows"]:
        row["values"][0] = 0


def builder(change):
    def build(folder):
        description = screen_mode_game.game_description()
        change(description)
        out = replay_game.build_replay_game(folder, description=description)
        picture = fixture_game.picture_folder(out) / os.path.basename(screen_mode_game.PICTURE)
        screen_mode_game.levels_picture().save(picture)
        return out
    return build


class WindowImagesGame(unittest.TestCase):
    def test_window_images_that_are_numbers_are_reported_when_they_load_again(self):
        with tempfile.TemporaryDirectory() as work:
            for _, folder in renderer_games(work, builder(numbers_for_names), ["software"]):
                # The first report of the switch: the choice window's skin, file "<<ERROR>>".
                self.run_switch(folder, [NOT_FOUND, SKIN_NOT_FOUND])

    def run_switch(self, folder, expected):
        with start_windows_program(os.path.join(folder, "Game.exe")) as game:
            self.assertTrue(wait_for_file(folder, "shown.txt", game), "the game did not start: %s"
                            % read_file(folder, "Game_ErrorLog.txt"))
            # The start's own loads (before the game runs) report nothing.
            self.assertIn(read_file(folder, "Game_ErrorLog.txt"), (None, b""))
            open(os.path.join(folder, "go.txt"), "w").close()
            reported = lambda: SEPARATOR in (read_file(folder, "Game_ErrorLog.txt") or b"")  # noqa: E731
            switched = lambda: read_file(folder, "full.txt") is not None  # noqa: E731
            wait_on_game(game, lambda: reported() or switched())
            log = read_file(folder, "Game_ErrorLog.txt") or b""
            self.assertFalse(switched() and not log, "the switch went on without a report")
            first = log.split(SEPARATOR)[0]
            for text in expected:
                self.assertIn(text, first, log.decode(errors="replace"))
            closed = window_helper(game, "close", screen_mode_game.TITLE, "0", "30000")
            self.assertEqual(closed.returncode, 0, closed.stdout)
            output = output_at_its_end(game, "its window closed")
            self.assertEqual(game.returncode, 0, output[-2000:])


if __name__ == "__main__":
    unittest.main()
