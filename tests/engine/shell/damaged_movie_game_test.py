"""Game.exe run as a whole under Wine on the game of tools/fixture_game/damaged_movie_game.py, on
Direct3D 11: a game that shows a Theora movie as a picture, waits until the movie's position has
reached its length and then ends (command 175) ends by itself, with code 0, whether the movie is
intact or damaged, and the length it reads (picture property 22) is at most the movie's own: its
40 frames at the frame rate of its header, or 0 for a movie not shown. A damaged one, whose last
page or whose first data page claims frame 2,000,000 of a file of some 9 KB, is refused by the
player's Theora reader and is not handed to the platform's decoders: the picture is not shown,
the game reports the file it could not read in its error box (and Game_ErrorLog.txt), and once
the box is let go (the decide key) it goes on to its end. Before, Wine's parser took the file
with the damaged last page, and the process then never ended (it left the Wine session with its
threads asleep, and only a kill ended it); the file with the damaged first page opened as a movie
of 2,000,001 frames, some 18 hours long, and the game waited for its end. The decide key goes to
the window on top of the session: ctest: RUN_SERIAL"""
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
MOVIE_FRAMES = 40


def own_length_ms():
    """The movie's 40 frames in milliseconds at the frame rate of its Theora identification header
    (numerator and denominator, big-endian, at bytes 22 and 26 of the header packet), rounded up."""
    data = damaged_movie_game.MOVIE.read_bytes()
    header = 27 + data[26]
    numerator = int.from_bytes(data[header + 22:header + 26], "big")
    denominator = int.from_bytes(data[header + 26:header + 30], "big")
    return -(-MOVIE_FRAMES * 1000 * denominator // numerator)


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

    def test_a_game_waiting_for_its_movie_to_end_ends_by_itself_whether_the_movie_is_damaged_or_not(self):
        def first_page_damaged(folder):
            damaged_movie_game.build_damaged_movie_game(folder, page=damaged_movie_game.FIRST_DATA_PAGE)

        cases = [("last page damaged", damaged_movie_game.build_damaged_movie_game, True),
                 ("first data page damaged", first_page_damaged, True),
                 ("intact", intact_movie_game, False)]
        for name, build, damaged in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                for _, folder in renderer_games(work, build, ["direct3d11"]):
                    code, output, boxed = self.run_game(folder)
                    self.assertEqual(code, 0, output[-2000:])
                    self.assertEqual(boxed, damaged)
                    self.assertEqual(read_file(folder, "shown.txt"), b"shown")
                    self.assertEqual(read_file(folder, "ending.txt"), b"ending")
                    length = int(read_file(folder, "length.txt"))
                    self.assertLessEqual(length, own_length_ms())
                    self.assertEqual(length > 0, not damaged, length)
                    errors = read_file(folder, "Game_ErrorLog.txt") or b""
                    self.assertEqual(READ_ERROR in errors and b"damaged.ogv" in errors, damaged,
                                     errors.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main()
