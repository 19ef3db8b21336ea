"""Game.exe run as a whole under Wine on the game of tools/fixture_game/damaged_movie_game.py, on
Direct3D 11: a game that shows a Theora movie as a picture and then ends (command 175) ends by
itself, with code 0, whether the movie is intact or damaged. The damaged one, whose last page
claims frame 2,000,000 of a file of some 9 KB, is refused by the player's Theora reader and is
not handed to the platform's decoders: the picture is not shown, the game reports the file it
could not read in its error box (and Game_ErrorLog.txt), and once the box is let go (the decide
key) it goes on to its end. Before, Wine's parser took the
file, and the process then never ended (it left the Wine session with its threads asleep, and
only a kill ended it). The decide key goes to the window on top of the session: ctest: RUN_SERIAL"""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.wine_program import game_output_at_end, read_file, renderer_games  # noqa: E402
from tests.support.wine_program import start_windows_program, wait_on_game  # noqa: E402
from tests.support.xdotool_session import game_window, hold_keys_until  # noqa: E402
from tools.fixture_game import damaged_movie_game  # noqa: E402

READ_ERROR = "を読み込みましたが画像データにできませんでした".encode()


def intact_movie_game(folder):
    """The same game with the movie as committed."""
    damaged_movie_game.build_damaged_movie_game(folder)
    picture = os.path.join(folder, "Data", damaged_movie_game.MOVIE_SOURCE)
    with open(picture, "wb") as file:
        file.write(damaged_movie_game.MOVIE.read_bytes())


class DamagedMovieGame(unittest.TestCase):
    def run_game(self, folder):
        """Runs the game until it ends by itself, letting its error box go when one holds it; (exit
        code, output, whether a box held it). A game that does not end fails the test."""
        game = start_windows_program(os.path.join(folder, "Game.exe"))
        with game:
            shown = lambda: read_file(folder, "shown.txt") is not None  # noqa: E731
            wait_on_game(game, lambda: shown() or read_file(folder, "Game_ErrorLog.txt") is not None)
            boxed = not shown() and read_file(folder, "Game_ErrorLog.txt") is not None
            if boxed:
                # The box comes on the game's first frames, while the window still has its start-up
                # title: the game's one visible window.
                window = game_window(game, ".")
                hold_keys_until(self, window, ["Return"], shown, "the error box let go", game, aimed=False)
            output, ended = game_output_at_end(game)
        self.assertTrue(ended, "the game did not end by itself: %s" % output[-2000:])
        return game.returncode, output, boxed

    def test_a_game_showing_a_movie_ends_by_itself_whether_the_movie_is_damaged_or_not(self):
        cases = [("damaged", damaged_movie_game.build_damaged_movie_game, True),
                 ("intact", intact_movie_game, False)]
        for name, build, damaged in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                for _, folder in renderer_games(work, build, ["direct3d11"]):
                    code, output, boxed = self.run_game(folder)
                    self.assertEqual(code, 0, output[-2000:])
                    self.assertEqual(boxed, damaged)
                    self.assertEqual(read_file(folder, "shown.txt"), b"shown")
                    self.assertEqual(read_file(folder, "ending.txt"), b"ending")
                    errors = read_file(folder, "Game_ErrorLog.txt") or b""
                    self.assertEqual(READ_ERROR in errors and b"damaged.ogv" in errors, damaged,
                                     errors.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main()
