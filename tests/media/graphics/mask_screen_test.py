"""Masked drawing against a numpy composite: a checkerboard PNG mask (0 in the even cells, any
nonzero blue in the odd ones, noise in red and green) and a random picture are written here;
mask_screen_test.exe (MaskScreen.CompositeScenes) draws the picture through the mask in four
scenes and dumps each; every pixel must be the picture's where the mask byte is 0 and the
background elsewhere."""
import os
import sys
import tempfile
import unittest
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import run_program, windows_path  # noqa: E402

# The program the test runs, inside the build folder.
PROGRAM = "tests/media/graphics/mask_screen_test.exe"

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BACKGROUND = (0x10, 0x20, 0x30)
WIDTH, HEIGHT = 100, 80


def composite(size, mask_layer, draws, picture):
    """The screen after the draws: each draw lands in a work canvas, which reaches the target
    where the mask layer (in target coordinates) is 0."""
    width, height = size
    target = np.empty((height, width, 3), dtype=np.uint8)
    target[:] = BACKGROUND
    work = target.copy()
    for x, y in draws:
        x2, y2 = min(x + WIDTH, width), min(y + HEIGHT, height)
        work[y:y2, x:x2] = picture[:y2 - y, :x2 - x]
    shows = mask_layer[:height, :width] == 0
    target[shows] = work[shows]
    return target


def mask_layer(size, checker, x, y):
    """The mask buffer after the checkerboard is copied in at (x, y), clipped at the edges."""
    width, height = size
    layer = np.zeros((height, width), dtype=np.uint8)
    left, top = max(x, 0), max(y, 0)
    right, bottom = min(x + WIDTH, width), min(y + HEIGHT, height)
    layer[top:bottom, left:right] = checker[top - y:bottom - y, left - x:right - x]
    return layer


class MaskComposite(unittest.TestCase):
    def test_masked_draws_equal_the_numpy_composite(self):
        rng = np.random.default_rng(7)
        picture = rng.integers(0, 256, (HEIGHT, WIDTH, 3), dtype=np.uint8)
        rows, columns = np.indices((HEIGHT, WIDTH))
        odd_cell = ((rows // 8) + (columns // 8)) % 2 == 1
        blue = np.where(odd_cell, rng.integers(1, 256, (HEIGHT, WIDTH)), 0).astype(np.uint8)
        checker_rgb = rng.integers(0, 256, (HEIGHT, WIDTH, 3), dtype=np.uint8)
        checker_rgb[:, :, 2] = blue
        with tempfile.TemporaryDirectory() as folder:
            Image.fromarray(picture, "RGB").save(os.path.join(folder, "picture.png"))
            Image.fromarray(checker_rgb, "RGB").save(os.path.join(folder, "checker.png"))
            run = run_program(PROGRAM, "--gtest_filter=MaskScreen.CompositeScenes",
                              variables={"DV_MASK_FOLDER": windows_path(folder)})
            self.assertEqual(0, run.returncode, run.stdout)
            self.assertIn("SCENES WRITTEN", run.stdout, run.stdout)
            screen = (640, 480)
            plain_mask = mask_layer(screen, blue, 0, 0)
            expected = {
                "plain": composite(screen, plain_mask, [(5, 6)], picture)[:150, :200],
                "offset": composite(screen, mask_layer(screen, blue, -10, -10), [(0, 0)], picture)[:150, :200],
                "nested": composite(screen, plain_mask, [(50, 50), (5, 6)], picture)[:150, :200],
                "grown": composite((800, 600), grown_mask(blue), [(590, 430)], picture)[400:600, 560:800],
            }
            for name, want in expected.items():
                with self.subTest(scene=name):
                    got = read_ppm(os.path.join(folder, name + ".ppm"))
                    self.assertEqual(want.shape, got.shape)
                    differing = np.argwhere(np.any(got != want, axis=-1))
                    self.assertEqual(0, len(differing), f"first differing pixels (row, column): {differing[:5]}")


def grown_mask(checker):
    """The 640 x 480 mask with the checkerboard at (600, 440), grown to 800 x 600: the new part is 0."""
    layer = np.zeros((600, 800), dtype=np.uint8)
    layer[:480, :640] = mask_layer((640, 480), checker, 600, 440)
    return layer


if __name__ == "__main__":
    unittest.main()
