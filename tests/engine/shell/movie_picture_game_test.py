"""Game.exe run as a whole under Wine on the game of tools/fixture_game/movie_game.py, on the
software renderer, Direct3D 11 and Direct3D 9: a Theora movie shown as a picture plays in the
window (two read-backs a second or more apart differ where the movie is and nowhere else, and
each shows a frame of the movie as ffmpeg decodes it, within the colour conversion's tolerance),
it plays on
after the game saved and loaded itself, the "<SCREENSHOT>" picture shown after the load holds
the movie frame of that moment and stays still, and "\\pic[1]" gives the movie's file name.
The screen is read while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import numpy as np
    from PIL import Image  # noqa: F401
except ImportError:
    # PIL and numpy come from the system's packages (tools/setup.sh).
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_screen_test import expected_screen  # noqa: E402
from replay_game_test import read  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import build_folder, run_program, start_windows_program, windows_path  # noqa: E402
from tools.fixture_game import movie_game  # noqa: E402

HELPER = "tests/helpers/window_helper.exe"
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"]
# The renderer each run asks for in its Game.ini.
RENDERERS = {
    "software": b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n",
    "direct3d11": b"Start=0\r\nSoftModeFlag=0\r\nOld_DirectX_Use=0\r\nWindowModeFlag=1\r\n",
    "direct3d9": b"Start=0\r\nSoftModeFlag=0\r\nOld_DirectX_Use=1\r\nWindowModeFlag=1\r\n",
}
WIDTH, HEIGHT = movie_game.MOVIE_SIZE
# Mean difference per channel a shown frame may have from ffmpeg's RGB of the same frame: the
# conversions round differently and chroma is filtered differently on the devices.
TOLERANCE = 6.0


def decoded_frames():
    """Every frame of the movie as ffmpeg converts it to RGB, as an array (frame, y, x, channel)."""
    raw = subprocess.run(FFMPEG + ["-i", str(movie_game.MOVIE), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    return np.frombuffer(raw, dtype=np.uint8).reshape(-1, HEIGHT, WIDTH, 3)


def movie_changed(first, second):
    """The share of the movie area's pixels that differ between two reads is over a tenth."""
    movie = (slice(0, HEIGHT), slice(0, WIDTH))
    return float(np.mean(np.any(first[movie] != second[movie], axis=2))) > 0.1


def closest_frame(frames, shown):
    """(index, mean difference) of the decoded frame closest to the shown area."""
    differences = np.abs(frames.astype(np.int16) - shown.astype(np.int16)[None]).mean(axis=(1, 2, 3))
    index = int(np.argmin(differences))
    return index, float(differences[index])


class MovieRun:
    """Runs the game until it has loaded its save, reads its window, reads it again (a second or
    so later, and more often until the movie area has changed: the movie lasts two seconds, so a
    read one loop later shows the same frame) and closes it."""

    def __init__(self, folder):
        self.shots = []
        game = start_windows_program(os.path.join(folder, "Game.exe"))
        try:
            deadline = time.monotonic() + 180
            while (time.monotonic() < deadline and game.poll() is None and read(folder, "loaded.txt") is None
                   and read(folder, "Game_ErrorLog.txt") is None):
                time.sleep(0.2)
            if read(folder, "loaded.txt") is not None:
                # A few frames for the screenshot picture shown with the file.
                time.sleep(0.5)
                for attempt in range(8):
                    shot = self.read_window(folder, attempt)
                    self.shots = [shot] if not self.shots else [self.shots[0], shot]
                    if shot is None or (len(self.shots) == 2 and movie_changed(*self.shots)):
                        break
                    time.sleep(0.7)
            self.close = run_program(HELPER, "close", movie_game.TITLE, "0", "30000", timeout=100)
            self.output, _ = game.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            game.kill()
            self.output, _ = game.communicate()
        self.code = game.returncode

    @staticmethod
    def read_window(folder, attempt):
        path = os.path.join(folder, "read%d.ppm" % attempt)
        result = run_program(HELPER, "shot", movie_game.TITLE, "30000", windows_path(path), timeout=100)
        return read_ppm(path) if result.returncode == 0 else None


class MoviePicture(unittest.TestCase):
    def test_the_movie_picture_plays_and_plays_on_after_a_load_on_every_renderer(self):
        frames = decoded_frames()
        self.assertEqual(len(frames), 60)
        screen = expected_screen()
        sx, sy = movie_game.SHOT_AT
        with tempfile.TemporaryDirectory() as work:
            for renderer, ini in RENDERERS.items():
                with self.subTest(renderer=renderer):
                    folder = str(movie_game.build_movie_game(os.path.join(work, renderer)))
                    shutil.copy(os.path.join(build_folder(), "Game.exe"), folder)
                    with open(os.path.join(folder, "Game.ini"), "wb") as file:
                        file.write(ini)
                    run = MovieRun(folder)
                    log = read(folder, "Game_ErrorLog.txt")
                    self.assertIsNotNone(read(folder, "loaded.txt"), "%s %s" % (run.output[-2000:], log))
                    self.assertEqual(run.code, 0, run.output[-2000:])
                    self.assertIn(log, (None, b""))
                    self.assertEqual(read(folder, "pic.txt").decode(), movie_game.MOVIE_SOURCE)
                    self.assertEqual(len(run.shots), 2)
                    first, second = run.shots
                    self.assertIsNotNone(first)
                    self.assertIsNotNone(second)
                    self.assertEqual(first.shape, screen.shape)
                    # The movie changes from one read to the next; the map beside it does not.
                    movie = (slice(0, HEIGHT), slice(0, WIDTH))
                    self.assertTrue(movie_changed(first, second))
                    beside = (slice(0, sy), slice(WIDTH, screen.shape[1]))
                    self.assertTrue(np.array_equal(first[beside], screen[beside]))
                    self.assertTrue(np.array_equal(second[beside], screen[beside]))
                    # Each read shows a frame of the movie, the second a later one (or one of
                    # the next loop).
                    seen = []
                    for shot in (first, second):
                        index, difference = closest_frame(frames, shot[movie])
                        self.assertLess(difference, TOLERANCE, "closest frame %d" % index)
                        seen.append(index)
                    self.assertNotEqual(seen[0], seen[1])
                    # The screenshot picture holds still and shows a movie frame, not the map.
                    picture = (slice(sy, screen.shape[0]), slice(sx, screen.shape[1]))
                    self.assertTrue(np.array_equal(first[picture], second[picture]),
                                    "%.4f of the screenshot's pixels changed; closest frames %s %s"
                                    % (float(np.mean(np.any(first[picture] != second[picture], axis=2))),
                                       closest_frame(frames, first[picture]), closest_frame(frames, second[picture])))
                    index, difference = closest_frame(frames, first[picture])
                    self.assertLess(difference, TOLERANCE, "screenshot's closest frame %d" % index)


if __name__ == "__main__":
    unittest.main()
