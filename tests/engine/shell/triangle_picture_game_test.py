"""Game.exe run whole under Wine on the game of tools/fixture_game/triangle_game.py on each
renderer (software, Direct3D 11, Direct3D 9): a triangle picture zoomed to 100,000 x 50,000
pixels, with its lowest corner at the middle of the screen's bottom edge, shows as a white V on
the black picture below it: the window, read back, is white inside the V and black outside it
(the pixels within a pixel and a half of its sides may go either way), and the game ends cleanly
when its window is closed, with nothing in its error log (a test build traps on an overflow).
The screen is read while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402,F401

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.window_readback import ShownGameRun  # noqa: E402
from tests.support.wine_program import RENDERERS  # noqa: E402
from tests.support.wine_program import install_game  # noqa: E402
from tools.fixture_game import triangle_game  # noqa: E402

EDGE = 1.5


def expected_v():
    """Per pixel of the screen: 1 inside the V, 0 outside, -1 within EDGE of a side. The sides
    run from the apex up and out at one pixel a pixel, so a pixel centre (x, y) lies inside when
    its distance from the apex's column is below the rows left to the apex."""
    width, height = triangle_game.SCREEN
    apex_x, apex_y = triangle_game.APEX
    ys, xs = np.mgrid[0:height, 0:width] + 0.5
    margin = (apex_y - ys) - np.abs(xs - apex_x)
    inside = np.where(margin > 0, 1, 0)
    return np.where(np.abs(margin) < EDGE, -1, inside)


class TrianglePicture(unittest.TestCase):
    def test_a_zoomed_triangle_picture_shows_its_part_on_every_renderer(self):
        want = expected_v()
        with tempfile.TemporaryDirectory() as work:
            for renderer, ini in RENDERERS.items():
                with self.subTest(renderer=renderer):
                    folder = str(triangle_game.build_triangle_game(os.path.join(work, renderer)))
                    install_game(folder, ini)
                    run = ShownGameRun(folder, triangle_game.TITLE)
                    run.assert_shown_cleanly(self)
                    shot = run.shot
                    self.assertIsNotNone(shot)
                    self.assertEqual(shot.shape[:2], want.shape)
                    white = np.all(shot == 255, axis=2)
                    black = np.all(shot == 0, axis=2)
                    wrong_inside = np.argwhere((want == 1) & ~white)
                    wrong_outside = np.argwhere((want == 0) & ~black)
                    self.assertEqual(len(wrong_inside), 0, "not white inside the V, first (y, x) %s: %s" % (
                        wrong_inside[:5].tolist(), [shot[y, x].tolist() for y, x in wrong_inside[:5]]))
                    self.assertEqual(len(wrong_outside), 0, "not black outside the V, first (y, x) %s: %s" % (
                        wrong_outside[:5].tolist(), [shot[y, x].tolist() for y, x in wrong_outside[:5]]))


if __name__ == "__main__":
    unittest.main()
