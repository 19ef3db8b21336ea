"""Game.exe run whole under Wine on the game of tools/fixture_game/free_quad_game.py on each
renderer (software, Direct3D 11, Direct3D 9): a picture free-transformed upright onto whole-pixel
corners, one to one and stretched, shows on every pixel of its rectangle the texel the
nearest-texel rule names, the texel under the pixel's centre (texel of pixel x = floor((x - left +
0.5) x picture width / rectangle width), rows alike), every texel of the picture and none twice;
the black picture below shows everywhere else. The game draws without smoothing, so the window,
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


def expected_screen():
    """The screen: black, and each rectangle of QUADS the nearest texel of its pixel centres."""
    width, height = game.SCREEN
    texel_width, texel_height = game.TEXELS_SIZE
    texels = np.array([[game.texel(x, y) for x in range(texel_width)] for y in range(texel_height)])
    screen = np.zeros((height, width, 3), dtype=np.int64)
    for left, top, right, bottom in game.QUADS:
        u = np.floor((np.arange(right - left) + 0.5) * texel_width / (right - left)).astype(int)
        v = np.floor((np.arange(bottom - top) + 0.5) * texel_height / (bottom - top)).astype(int)
        screen[top:bottom, left:right] = texels[v[:, None], u[None, :]]
    return screen


class FreeQuadPicture(unittest.TestCase):
    def test_a_free_transformed_picture_shows_every_texel_once_on_every_renderer(self):
        want = expected_screen()
        with tempfile.TemporaryDirectory() as work:
            for renderer, ini in RENDERERS.items():
                with self.subTest(renderer=renderer):
                    folder = str(game.build_free_quad_game(os.path.join(work, renderer)))
                    install_game(folder, ini)
                    run = ShownGameRun(folder, game.TITLE)
                    run.assert_shown_cleanly(self)
                    assert_same_pixels(self, run.shot, want)


if __name__ == "__main__":
    unittest.main()
