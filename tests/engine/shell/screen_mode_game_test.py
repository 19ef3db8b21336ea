# ctest: RUN_SERIAL (switches the session's screen to full screen and reads it)
"""Game.exe run as a whole under Wine on the game of tools/fixture_game/screen_mode_game.py, on the
software renderer, Direct3D 11 and Direct3D 9: the game shows a picture with the levels effect,
then system variable 138 switches to full screen and back to a window (each switch rebuilds the
graphics device). Wine's file trace shows the game's graphics read once per switch: one burst of
opens of the picture's and the window skin's files each time, not two (the library's restore
during the rebuild and the game's reload after it). The window read back before and after shows
the picture within a step of its file's pixels (on Direct3D 11 the levels effect's curve came back
empty from the rebuild and the picture turned black). With mouse input off, the software
renderer's full-screen frame shows the picture scaled onto the display without any click. The
map snapshot shown whole and cut, both inverted, shows the map's pixels inverted before the
switches and after them, on every renderer (no error box stops the game)."""
import os
import re
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402,F401

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import output_at_its_end, read_file, renderer_games, start_windows_program  # noqa: E402
from tests.support.wine_program import wait_for_file, window_helper, windows_path  # noqa: E402
from tools.fixture_game import screen_mode_game  # noqa: E402


# The switches of one run: to full screen and back.
SWITCHES = 2


def reads_between(output, first, last, name):
    """The bursts of opens of the file `name` (its file name) in Wine's file trace between the
    creation of the files first and last: each reload of the game's graphics opens it once or a
    few times in a row, with other files before the next reload."""
    met = [(call, path.replace("\\\\", "/").rsplit("/", 1)[-1], path.replace("\\\\", "/"))
           for call, path in re.findall(r'(CreateFileW|GetFileAttributesW) L"([^"]*)"', output)]
    # A file the game writes is made beside itself under a name of its own and swapped in whole:
    # its own name is met where the write asks for the old file's attributes.
    names = [name for _, name, _ in met]
    between = met[names.index(first) + 1:names.index(last)]
    # The game's data files alone (the archive probes between them are left out), by file name.
    span = [name for call, name, path in between if call == "CreateFileW" and "/Data/" in path]
    bursts = [item for at, item in enumerate(span) if at == 0 or span[at - 1] != item]
    return bursts.count(name)


def full_screen_differences(shot, expected):
    """The pixels of the picture that a full-screen frame shows otherwise than the file: the
    640 x 480 screen is scaled into the largest rectangle of its shape centred on the display (the
    client area read), and each picture pixel is read at the centre of where it lands."""
    display_height, display_width = shot.shape[:2]
    width, height = display_height * 640 // 480, display_height
    if width >= display_width:
        width, height = display_width, 480 * display_width // 640
    left, top = (display_width - width) // 2, (display_height - height) // 2
    scale = width / 640
    x0, y0 = screen_mode_game.PICTURE_AT
    rows, columns = expected.shape[:2]
    ys = [int(top + (y0 + y + 0.5) * scale) for y in range(rows)]
    xs = [int(left + (x0 + x + 0.5) * scale) for x in range(columns)]
    shown = shot[np.ix_(ys, xs)].astype(int)
    return int(np.count_nonzero(np.abs(shown - expected).max(axis=2) > 2))


def map_shot_differences(shot):
    """The pixels of the two inverted map snapshot pictures in the lower half that are not the
    inverse of the map the upper half shows: the whole snapshot from the left edge, its
    top-left quarter from the centre; both show the map's top-left quarter, whose part under
    picture 1 is left out."""
    top = shot[0:240].astype(int)
    expected = 255 - top[:, 0:320]
    keep = np.ones((240, 320), dtype=bool)
    left, top_row = screen_mode_game.PICTURE_AT
    width, height = screen_mode_game.PICTURE_SIZE
    keep[top_row:top_row + height, left:left + width] = False
    off = 0
    for x, y in (screen_mode_game.MAP_SHOT_AT, screen_mode_game.MAP_CUT_AT):
        shown = shot[y:y + 240, x:x + 320].astype(int)
        off += int(np.count_nonzero((np.abs(shown - expected).max(axis=2) > 2) & keep))
    return off


class ScreenModeGame(unittest.TestCase):
    def run_renderer(self, work, renderer, folder):
        shots = {}
        with start_windows_program(os.path.join(folder, "Game.exe"), wine_debug="trace+file") as game:
            try:
                log = lambda: (read_file(folder, "Game_ErrorLog.txt") or b"").decode("utf-8", "replace")  # noqa: E731
                self.assertTrue(wait_for_file(folder, "shown.txt", game),
                                "the pictures were not shown; error log: %s" % log())
                shots["before"] = self.read(game, work, renderer, "before")
                open(os.path.join(folder, "go.txt"), "w").close()
                # Each file is written 30 frames after its switch, and the window is read then: the
                # game's frames decide, not a clock.
                self.assertTrue(wait_for_file(folder, "full.txt", game), "no switch to full screen")
                shots["full"] = self.read(game, work, renderer, "full")
                open(os.path.join(folder, "back.txt"), "w").close()
                self.assertTrue(wait_for_file(folder, "toggled.txt", game), "no switch back to a window")
                shots["after"] = self.read(game, work, renderer, "after")
            finally:
                open(os.path.join(folder, "end.txt"), "w").close()
            output = output_at_its_end(game, "end.txt written")
        self.assertEqual(game.returncode, 0, output[-3000:])
        return shots, output

    def read(self, game, work, renderer, name):
        shot = os.path.join(work, "%s_%s.ppm" % (renderer, name))
        # Read at once, not once it holds still: the map's pond moves on, and a wait for two equal
        # reads of the window waits for a moment of its animation.
        result = window_helper(game, "shot", screen_mode_game.TITLE, "60000", windows_path(shot))
        self.assertEqual(result.returncode, 0, result.stdout)
        return read_ppm(shot)

    def test_each_switch_reads_the_graphics_once_and_the_levels_picture_keeps_its_pixels(self):
        left, top = screen_mode_game.PICTURE_AT
        width, height = screen_mode_game.PICTURE_SIZE
        expected = np.asarray(screen_mode_game.levels_picture().convert("RGB")).astype(int)
        with tempfile.TemporaryDirectory() as work:
            for renderer, folder in renderer_games(work, screen_mode_game.build_screen_mode_game):
                with self.subTest(renderer=renderer):
                    shots, output = self.run_renderer(work, renderer, folder)
                    for name in ("levels.png", "skin.png"):
                        self.assertEqual(reads_between(output, "shown.txt", "toggled.txt", name), SWITCHES, name)
                    if renderer == "software":
                        # With mouse input off the game reads no mouse position; the frame is drawn
                        # without a click.
                        off = full_screen_differences(shots["full"], expected)
                        self.assertEqual(off, 0, "full screen: pixels of the picture that differ")
                    for name in ("before", "after"):
                        area = shots[name][top:top + height, left:left + width].astype(int)
                        # Levels over the full ranges at gamma 1.0 keeps each byte within a step.
                        off = int(np.count_nonzero(np.abs(area - expected).max(axis=2) > 2))
                        self.assertEqual(off, 0, "%s: pixels of the picture that differ" % name)
                        self.assertEqual(map_shot_differences(shots[name]), 0,
                                         "%s: pixels of the inverted map snapshot that differ" % name)


if __name__ == "__main__":
    unittest.main()
