"""Game.exe run as a whole under Wine on the game of tools/fixture_game/damaged_movie_game.py, on
Direct3D 11: a game that shows a Theora movie as a picture and then ends (command 175) ends by
itself, with code 0, whether the movie is intact or damaged. The damaged one, whose last page
claims frame 2,000,000 of a file of some 9 KB, is refused by the player's Theora reader (the
frame table's line in Log.txt) and is not handed to the platform's decoders: Wine's parser took
it, and the process then never ended (it left the Wine session with its threads asleep, and only
a kill ended it)."""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.wine_program import read_file, renderer_games, run_game_to_end  # noqa: E402
from tools.fixture_game import damaged_movie_game  # noqa: E402

FRAME_TABLE_LINE = "Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました".encode()
OPEN_FAILED_LINE = "ムービーファイルオープン処理時にエラーが発生しました".encode()


def intact_movie_game(folder):
    """The same game with the movie as committed."""
    damaged_movie_game.build_damaged_movie_game(folder)
    picture = os.path.join(folder, "Data", damaged_movie_game.MOVIE_SOURCE)
    with open(picture, "wb") as file:
        file.write(damaged_movie_game.MOVIE.read_bytes())


class DamagedMovieGame(unittest.TestCase):
    def test_a_game_showing_a_movie_ends_by_itself_whether_the_movie_is_damaged_or_not(self):
        cases = [("damaged", damaged_movie_game.build_damaged_movie_game, True),
                 ("intact", intact_movie_game, False)]
        for name, build, damaged in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                for _, folder in renderer_games(work, build, ["direct3d11"]):
                    code, output = run_game_to_end(folder, reported=("shown.txt", "ending.txt", "Log.txt"))
                    self.assertEqual(code, 0, output[-2000:])
                    self.assertEqual(read_file(folder, "shown.txt"), b"shown")
                    self.assertEqual(read_file(folder, "ending.txt"), b"ending")
                    log = read_file(folder, "Log.txt") or b""
                    self.assertEqual(FRAME_TABLE_LINE in log, damaged, log[-2000:].decode(errors="replace"))
                    self.assertEqual(OPEN_FAILED_LINE in log, damaged, log[-2000:].decode(errors="replace"))
                    self.assertIn(read_file(folder, "Game_ErrorLog.txt"), (None, b""))


if __name__ == "__main__":
    unittest.main()
