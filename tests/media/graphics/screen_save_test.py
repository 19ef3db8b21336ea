"""Saved screens read by PIL: screen_save_test.exe (ScreenSave.FilesForPil) draws a random picture
at (10, 20) and saves the rectangle it covers as BMP, PNG and JPEG, and a rectangle of a graph
holding it as PNG; BMP and PNG must equal the picture exactly, JPEG within a PSNR of 30 dB."""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402
from tests.support.wine_program import run_program, windows_path  # noqa: E402

# The program the test runs, inside the build folder.
PROGRAM = "tests/media/graphics/screen_save_test.exe"

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def psnr(a, b):
    error = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return float("inf") if error == 0 else 10 * np.log10(255.0 ** 2 / error)


class SavedFiles(unittest.TestCase):
    def test_saves_hold_the_drawn_pixels(self):
        # Smooth enough for JPEG to keep, varied enough that a shifted save shows.
        rows, columns = np.indices((80, 100))
        picture = np.stack([(columns * 2) % 256, (rows * 3) % 256, (rows + columns) % 256], axis=-1).astype(np.uint8)
        with tempfile.TemporaryDirectory() as folder:
            Image.fromarray(picture, "RGB").save(os.path.join(folder, "picture.png"))
            run = run_program(PROGRAM, "--gtest_filter=ScreenSave.FilesForPil",
                              variables={"DV_SAVE_FOLDER": windows_path(folder)})
            self.assertEqual(0, run.returncode, run.stdout)
            self.assertIn("FILES WRITTEN", run.stdout, run.stdout)
            read = {name: np.asarray(Image.open(os.path.join(folder, name)).convert("RGB"))
                    for name in ("screen.bmp", "screen.png", "screen.jpg", "graph.png")}
        for name in ("screen.bmp", "screen.png"):
            with self.subTest(file=name):
                self.assertEqual((80, 100, 3), read[name].shape)
                self.assertTrue(np.array_equal(picture, read[name]), f"{name} differs from the picture")
        with self.subTest(file="graph.png"):
            self.assertTrue(np.array_equal(picture[10:50, 20:60], read["graph.png"]))
        with self.subTest(file="screen.jpg"):
            self.assertEqual((80, 100, 3), read["screen.jpg"].shape)
            self.assertGreater(psnr(picture, read["screen.jpg"]), 30.0)


if __name__ == "__main__":
    unittest.main()
