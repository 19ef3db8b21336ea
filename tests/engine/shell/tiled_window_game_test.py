"""Game.exe run whole under Wine on the game of tools/fixture_game/tiled_window_game.py on each
renderer (software, Direct3D 11, Direct3D 9): window pictures with tiled edges, read back from the
window, show their skin parts as the numpy model of their draw has them:
- corners at their size; edges and centre each tiled over its rectangle by a grid laid from the
  rectangle's centre taken down to a whole pixel, its tiles' edges the tile origin's phase and
  half a tile (rounded down; the grid has an odd count of tiles) before that centre, the origin
  ((right - W - left) mod 2W) / 2 along a tiled direction and 0 across it, the centre's grid
  turned by the picture's angle about that centre; each pixel shows the texel under its centre;
- so a window whose edges and centre have odd lengths shows every texel of a part once, on all
  three renderers alike (picture 1, and picture 3 reaching past the screen's left edge);
- a window whose turned centre reaches several screens beyond the window (picture 2) shows the
  tiles of its whole rectangle, however the player cuts that rectangle down to the screen. Its
  pixels whose centre lies within EDGE of a texel's edge may show either texel and are left out.
  The software renderer draws a turned tile from its corners taken down to whole pixels, which
  no exact model of the turned grid holds, so its turned centre is not compared (the devices take
  the corners as they are).
The game ends cleanly when its window is closed, with nothing in its error log.
The screen is read while the window is on top of the session: ctest: RUN_SERIAL"""
import math
import os
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

from tests.support.gradient_skin import skin_parts  # noqa: E402
from tests.support.window_readback import ShownGameRun, assert_same_pixels  # noqa: E402
from tests.support.wine_program import RENDERERS, install_game, read_file  # noqa: E402
from tools.fixture_game import tiled_window_game as game  # noqa: E402

# A device places a turned quad's corners to a fraction of a pixel (found: a tenth of a texel at
# most near a texel's edge, either way); the cut the player made before was off by up to half a
# texel.
EDGE = 0.125
PART = game.SKIN_PART
SKIN = skin_parts()


def texel_index(along, phase, size):
    """(index, whether clear of a texel's edge) of positions `along` the grid's axis from its
    centre: tiles start phase and half a tile before the centre."""
    position = along + phase % size + size // 2
    index = np.floor(position).astype(np.int64) % size
    fraction = position - np.floor(position)
    return index, (fraction > EDGE) & (fraction < 1 - EDGE)


def tiled_piece(part, rectangle, origin, angle_tenths, width, height):
    """(colours, drawn, clear) over the screen of one tiled piece of the skin."""
    x1, y1, x2, y2 = rectangle
    centre_x, centre_y = x1 + (x2 - x1) // 2, y1 + (y2 - y1) // 2
    ys, xs = np.mgrid[0:height, 0:width]
    dx, dy = xs + 0.5 - centre_x, ys + 0.5 - centre_y
    # The grid turns by the angle as the player takes it: a float's sine and cosine.
    angle = float(np.float32(angle_tenths * math.pi / 1800.0))
    sine, cosine = math.sin(angle), math.cos(angle)
    u, clear_u = texel_index(dx * cosine + dy * sine, origin[0], PART)
    v, clear_v = texel_index(dy * cosine - dx * sine, origin[1], PART)
    drawn = (xs >= x1) & (xs < x2) & (ys >= y1) & (ys < y2)
    return SKIN[part, v, u], drawn, clear_u & clear_v


def window_pieces(p):
    """(part, rectangle, origin, angle) of the corners and the tiled pieces of a window picture."""
    left, top, right, bottom = p.left, p.top, p.left + p.width, p.top + p.height
    across = (right - PART - left) % (2 * PART) // 2
    down = (bottom - PART - top) % (2 * PART) // 2
    corners = [(0, (left, top)), (2, (right - PART, top)), (6, (left, bottom - PART)),
               (8, (right - PART, bottom - PART))]
    tiled = [(3, (left, top + PART, left + PART, bottom - PART), (0, down), 0),
             (5, (right - PART, top + PART, right, bottom - PART), (0, down), 0),
             (1, (left + PART, top, right - PART, top + PART), (across, 0), 0),
             (4, (left + PART, top + PART, right - PART, bottom - PART), (across, down), p.angle),
             (7, (left + PART, bottom - PART, right - PART, bottom), (across, 0), 0)]
    return corners, tiled


def expected_screen(renderer):
    """(screen, checked): the pictures' pixels and where the comparison holds them."""
    width, height = game.SCREEN
    screen = np.zeros((height, width, 3), dtype=np.int64)
    checked = np.zeros((height, width), dtype=bool)
    ys, xs = np.mgrid[0:height, 0:width]
    for p in game.PICTURES:
        corners, tiled = window_pieces(p)
        for part, (x, y) in corners:
            inside = (xs >= x) & (xs < x + PART) & (ys >= y) & (ys < y + PART)
            screen[inside] = SKIN[part, (ys - y)[inside], (xs - x)[inside]]
            checked |= inside
        for part, rectangle, origin, angle in tiled:
            colours, drawn, clear = tiled_piece(part, rectangle, origin, angle, width, height)
            screen[drawn] = colours[drawn]
            checked[drawn] = True if angle == 0 else clear[drawn] & (renderer != "software")
    return screen, checked


class TiledWindows(unittest.TestCase):
    def test_the_model_shows_every_texel_of_each_odd_piece_once_and_the_turned_centre(self):
        screen, checked = expected_screen("direct3d11")
        # The top edge, 45 long: its tiles from its near end, texels 0 .. 15, 0 .. 15, 0 .. 12.
        top = screen[20, 36:81, 1]
        self.assertEqual(((top - 8) // 15).tolist(), list(range(16)) * 2 + list(range(13)))
        # The centre of picture 3, 91 x 61, starts a pixel before the screen's left edge.
        self.assertEqual(((screen[316, 0:90, 1] - 8) // 15).tolist(), [(x + 1) % 16 for x in range(90)])
        self.assertEqual(((screen[316:377, 0, 2] - 8) // 15).tolist(), list(range(16)) * 3 + list(range(13)))
        # The turned centre: most of its pixels compared, every texel of the part among them.
        centre = (slice(126, game.SCREEN[1]), slice(146, game.SCREEN[0]))
        self.assertGreater(checked[centre].mean(), 0.5)
        shown = {tuple(c) for c in screen[centre][checked[centre]].tolist()}
        self.assertEqual(len(shown), PART * PART)

    def test_tiled_windows_show_their_tiles_as_the_model_on_every_renderer(self):
        with tempfile.TemporaryDirectory() as work:
            for renderer, ini in RENDERERS.items():
                with self.subTest(renderer=renderer):
                    folder = str(game.build_tiled_window_game(os.path.join(work, renderer)))
                    install_game(folder, ini)
                    run = ShownGameRun(folder, game.TITLE)
                    log = read_file(folder, "Game_ErrorLog.txt")
                    self.assertIsNotNone(read_file(folder, "shown.txt"),
                                         "the game drew no %d frames: %s %s" % (game.FRAMES, run.output[-2000:], log))
                    self.assertEqual(run.code, 0, run.output[-2000:])
                    self.assertIn(log, (None, b""))
                    want, checked = expected_screen(renderer)
                    self.assertIsNotNone(run.shot)
                    shot = np.where(checked[:, :, None], run.shot.astype(np.int64), want)
                    assert_same_pixels(self, shot, want)


if __name__ == "__main__":
    unittest.main()
