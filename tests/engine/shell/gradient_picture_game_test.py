"""Game.exe run whole under Wine on the game of tools/fixture_game/gradient_game.py on each
renderer (software, Direct3D 11, Direct3D 9): gradient pictures 2^31 - 1 pixels long (and one at
the greatest horizontal zoom) and a window 2^31 - 1 pixels wide and high with tiled edges, set
once by command and once by a loaded save, leave the game drawing frames (it writes its file
after FRAMES frames with them shown), and the window, read back, shows what they hold:
- a gradient, with count = the picture's extent in pixels, step k with channel = first - (first -
  second) x k / count (integer division), each digit d of the keyword a channel of min(255, 29 d);
- the window, its top left corner part at its corner and the tiles of its top edge, left edge and
  centre repeating from their near ends (the tile origin of a tiled direction, ((right - W - left)
  mod 2W) / 2 from the middle of the edge, puts a tile's edge at the edge's near end), every
  texel of a part once: the same pixels on all three renderers.
A picture is held within 2^28 pixels of the origin, which bounds the far edge of these. The game
ends cleanly when its window is closed, with nothing in its error log (a test build traps on an
overflow).
The screen is read while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402,F401

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tests.support.gradient_skin import skin_parts  # noqa: E402
from tests.support.window_readback import assert_same_pixels, read_ppm  # noqa: E402
from tests.support.wine_program import read_file, renderer_games, start_windows_program, window_helper  # noqa: E402
from tests.support.wine_program import STEP_FRAMES, output_at_its_end, wait_on_game, windows_path  # noqa: E402
from tools.fixture_game import gradient_game as game  # noqa: E402
from tools.save import save_fields  # noqa: E402

PICTURE_LIMIT = 2**28


def channels(three_digits):
    return [min(255, int(digit) * 29) for digit in three_digits]


def gradient_colours(picture):
    """first, second: the keyword's two colours, each (red, green, blue)."""
    digits = picture.source[7:10], picture.source[11:14]
    return [np.array(channels(d), dtype=np.int64) for d in digits]


def extent(near, size, zoom):
    """The near and far edge of one axis: the far edge is near + size x zoom / 100 plus a half,
    truncated, both held within the picture limit."""
    far = int(near + size * zoom / 100 + 0.5)
    return max(-PICTURE_LIMIT, min(PICTURE_LIMIT, near)), max(-PICTURE_LIMIT, min(PICTURE_LIMIT, far))


def gradient_line(picture, left, right, top, bottom, length):
    """The colours along the gradient's direction at screen pixels 0 .. length - 1."""
    first, second = gradient_colours(picture)
    near, far = (left, right) if picture.horizontal else (top, bottom)
    count = far - near
    k = np.arange(length, dtype=np.int64) - near
    # Integer division truncating toward zero, as the rule has it.
    moved = (first - second)[None, :] * k[:, None]
    colours = first[None, :] - np.sign(moved) * (np.abs(moved) // count)
    return np.where((k >= count)[:, None], second[None, :], colours)


def window_area(picture, left, top, width, height):
    """The window's pixels over the screen from its top left corner on, its far edges beyond the
    screen: the corner part, then the edge and centre tiles from their near ends."""
    size = game.SKIN_PART
    # Pixels before the window count as its corner's; the caller takes only the window's own.
    xs = np.maximum(np.arange(width, dtype=np.int64) - left, 0)
    ys = np.maximum(np.arange(height, dtype=np.int64) - top, 0)
    column = np.where(xs < size, 0, 1)
    row = np.where(ys < size, 0, 1)
    u = np.where(xs < size, xs, (xs - size) % size)
    v = np.where(ys < size, ys, (ys - size) % size)
    part = row[:, None] * 3 + column[None, :]
    return skin_parts()[part, v[:, None], u[None, :]]


def expected_screen():
    """The screen the pictures make, each drawn over the ones before it."""
    width, height = game.SCREEN
    screen = np.zeros((height, width, 3), dtype=np.int64)
    for p in game.PICTURES:
        left, right = extent(p.left, p.width, p.zoom_x)
        top, bottom = extent(p.top, p.height, 100)
        xs = slice(max(left, 0), min(right, width))
        ys = slice(max(top, 0), min(bottom, height))
        if not p.gradient:
            screen[ys, xs] = window_area(p, left, top, width, height)[ys, xs]
        elif p.horizontal:
            screen[ys, xs] = gradient_line(p, left, right, top, bottom, width)[None, xs, :]
        else:
            screen[ys, xs] = gradient_line(p, left, right, top, bottom, height)[ys, None, :]
    return screen


class GradientRun:
    """Runs the game: reads its window once it writes "command.txt", lets it save, gives the save
    the great sizes as the slot it loads, reads its window once it writes "loaded.txt" and closes
    it. A stage it does not reach leaves its read None."""

    def __init__(self, folder, title=game.TITLE):
        self.folder = folder
        self.shots = {"command.txt": None, "loaded.txt": None}
        self.saved = None
        with start_windows_program(os.path.join(folder, "Game.exe")) as process:
            self.process = process
            try:
                if self.wait_for("command.txt"):
                    self.shots["command.txt"] = self.read(title)
                    with open(os.path.join(folder, "go.txt"), "w") as go:
                        go.write("go")
                    if self.wait_for("saved.txt"):
                        self.saved = read_file(folder, "Save/SaveData%02d.sav" % game.SAVED_SLOT)
                        if self.saved is not None:
                            loaded = os.path.join(folder, "Save", "SaveData%02d.sav" % game.LOADED_SLOT)
                            with open(loaded, "wb") as out:
                                out.write(with_great_sizes(self.saved))
                            with open(os.path.join(folder, "patched.txt"), "w") as patched:
                                patched.write("go")
                            if self.wait_for("loaded.txt"):
                                self.shots["loaded.txt"] = self.read(title)
                self.close = window_helper(process, "close", title, "0", "30000")
                self.output = output_at_its_end(process, "its window closed")
            except subprocess.TimeoutExpired:
                process.kill()
                self.output, _ = process.communicate()
        self.code = process.returncode

    def wait_for(self, file_name):
        """Waits on the game's progress (wait_on_game) until it writes the file or an error log, ends
        or stops; whether the file is there."""
        wait_on_game(self.process, lambda: read_file(self.folder, file_name) is not None
                     or read_file(self.folder, "Game_ErrorLog.txt") is not None, STEP_FRAMES)
        return read_file(self.folder, file_name) is not None

    def read(self, title):
        path = os.path.join(self.folder, "window.ppm")
        shot = window_helper(self.process, "shot", title, "30000", windows_path(path))
        return read_ppm(path) if shot.returncode == 0 else None


def with_great_sizes(raw):
    """The save of slot 1 with each picture's width, height and horizontal zoom those of
    PICTURES."""
    fields = {field[0]: field for field in save_fields.integer_fields(raw)}
    for index, p in enumerate(game.PICTURES):
        for name, value in (("columns", p.width), ("rows", p.height), ("zoomX", p.zoom_x)):
            raw = save_fields.with_field(raw, fields["picture[%d].%s" % (index, name)], value)
    return raw


class GradientPictures(unittest.TestCase):
    def check_screen(self, run, folder, file_name):
        want = expected_screen()
        log = read_file(folder, "Game_ErrorLog.txt")
        self.assertIsNotNone(read_file(folder, file_name),
                             "the game drew no %d frames: %s %s" % (game.FRAMES, run.output[-2000:], log))
        self.assertEqual(run.code, 0, run.output[-2000:])
        self.assertIn(log, (None, b""))
        assert_same_pixels(self, run.shots[file_name], want)

    def test_the_model_shows_a_change_of_colour_in_every_picture(self):
        want = expected_screen()
        # The top half right of picture 2 is picture 1's, the top half left picture 2's, the
        # bottom half left of picture 4 picture 3's.
        for region in (want[:240, 320:], want[:240, :320], want[240:, :340]):
            self.assertGreater(len(np.unique(region.reshape(-1, 3), axis=0)), 1)
        # Picture 4 shows its corner, both edges and the centre, each part at least twice over.
        window = want[260:, 340:]
        self.assertEqual(len(np.unique(window[:, :, 0])), 4)

    def test_gradients_of_the_greatest_size_show_their_colours_on_every_renderer(self):
        with tempfile.TemporaryDirectory() as work:
            for renderer, folder in renderer_games(work, game.build_gradient_game):
                with self.subTest(renderer=renderer):
                    run = GradientRun(folder)
                    self.check_screen(run, folder, "command.txt")
                    self.assertIsNotNone(run.saved, "the game wrote no save")
                    self.check_screen(run, folder, "loaded.txt")

if __name__ == "__main__":
    unittest.main()
