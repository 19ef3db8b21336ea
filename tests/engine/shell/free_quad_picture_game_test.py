"""Game.exe run whole under Wine on the game of tools/fixture_game/free_quad_game.py on each
renderer (software, Direct3D 11, Direct3D 9): a picture free-transformed upright onto whole-pixel
corners, one to one and stretched, shows on every pixel of its rectangle the texel the
nearest-texel rule names, the texel under the pixel's centre (texel of pixel x = floor((x - left +
0.5) x picture width / rectangle width), rows alike), every texel of the picture and none twice.
Turned and sheared onto whole-pixel corners (a left side running down to the left, one running
down to the right, one reaching past the screen's left edge), it covers exactly the pixels whose
centre lies inside, each showing the texel under its centre; a pixel whose centre lies within EDGE
of a texel's edge (the picture's sides among them) may show either and is left out.
The black picture below shows everywhere else. The game draws without smoothing, so the window,
read back, equals the model on all three renderers, and the game ends cleanly when its window is
closed, with nothing in its error log.
The screen is read while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.window_readback import ShownGameRun, assert_same_pixels  # noqa: E402
from tests.support.wine_program import RENDERERS  # noqa: E402
from tests.support.wine_program import install_game  # noqa: E402
from tools.fixture_game import free_quad_game as game  # noqa: E402


# Devices place a sample to a small fraction of a texel; the turned pictures' nearest sample to a
# texel's edge lies 0.08 texel from it, apart from those on it.
EDGE = 0.02


def expected_screen():
    """(screen, checked): black, each rectangle of QUADS the nearest texel of its pixel centres,
    each parallelogram of TURNED the texel under each pixel centre inside it; checked is False
    where a centre lies within EDGE of a texel's edge."""
    width, height = game.SCREEN
    texel_width, texel_height = game.TEXELS_SIZE
    texels = np.array([[game.texel(x, y) for x in range(texel_width)] for y in range(texel_height)])
    screen = np.zeros((height, width, 3), dtype=np.int64)
    checked = np.ones((height, width), dtype=bool)
    for left, top, right, bottom in game.QUADS:
        u = np.floor((np.arange(right - left) + 0.5) * texel_width / (right - left)).astype(int)
        v = np.floor((np.arange(bottom - top) + 0.5) * texel_height / (bottom - top)).astype(int)
        screen[top:bottom, left:right] = texels[v[:, None], u[None, :]]
    ys, xs = np.mgrid[0:height, 0:width]
    for (x0, y0), (x1, y1), (x2, y2), _ in game.TURNED:
        # The pixel centre as origin + u x across + v x down, u and v in texels.
        ax, ay = (x1 - x0) / texel_width, (y1 - y0) / texel_width
        bx, by = (x2 - x0) / texel_height, (y2 - y0) / texel_height
        det = ax * by - ay * bx
        dx, dy = xs + 0.5 - x0, ys + 0.5 - y0
        u, v = (dx * by - dy * bx) / det, (dy * ax - dx * ay) / det
        inside = (u > 0) & (u < texel_width) & (v > 0) & (v < texel_height)
        screen[inside] = texels[np.floor(v[inside]).astype(int), np.floor(u[inside]).astype(int)]
        near = (np.abs(u - np.round(u)) < EDGE) | (np.abs(v - np.round(v)) < EDGE)
        checked &= ~(near & (u > -1) & (u < texel_width + 1) & (v > -1) & (v < texel_height + 1))
    return screen, checked


class FreeQuadPicture(unittest.TestCase):
    def test_a_free_transformed_picture_shows_every_texel_once_on_every_renderer(self):
        want, checked = expected_screen()
        with tempfile.TemporaryDirectory() as work:
            for renderer, ini in RENDERERS.items():
                with self.subTest(renderer=renderer):
                    folder = str(game.build_free_quad_game(os.path.join(work, renderer)))
                    install_game(folder, ini)
                    run = ShownGameRun(folder, game.TITLE)
                    run.assert_shown_cleanly(self)
                    self.assertIsNotNone(run.shot)
                    shot = np.where(checked[:, :, None], run.shot.astype(np.int64), want)
                    assert_same_pixels(self, shot, want)


if __name__ == "__main__":
    unittest.main()
