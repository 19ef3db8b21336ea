# ctest: RUN_SERIAL (reads the whole session screen with xwd)
"""The software present as the X server shows it: screen_present_test.exe draws a pattern into a
320 x 240 back screen and flips; the window's client area, read from the screen with xwd, must
equal the pattern at scale 1, and the pattern with every pixel doubled at window scale 2 and in
the 320 x 240 emulation."""
import os
import sys
import tempfile
import unittest
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.support.window_readback import read_ppm, read_window, wine_folder  # noqa: E402


class ScreenPresent(unittest.TestCase):
    @staticmethod
    def expected_in(folder, mode):
        expected = read_ppm(os.path.join(folder, "expected.ppm"))
        if mode != "scale1":
            expected = expected.repeat(2, axis=0).repeat(2, axis=1)
        return expected

    def check(self, mode, size):
        with tempfile.TemporaryDirectory() as folder:
            shown = read_window(
                self, "tests/media/graphics/screen_present_test.exe", ["--gtest_filter=ScreenPresent.*"],
                {"DV_PRESENT_MODE": mode, "DV_PRESENT_FOLDER": wine_folder(folder)}, folder,
                lambda area: np.array_equal(area, self.expected_in(folder, mode)))
            expected = self.expected_in(folder, mode)
        self.assertEqual(size, (shown.shape[1], shown.shape[0]), "client area size")
        differing = int(np.count_nonzero(np.any(shown != expected, axis=-1)))
        self.assertEqual(0, differing, "pixels of the window that differ from the back screen")

    def test_scale_one_shows_the_screen_pixel_for_pixel(self):
        self.check("scale1", (320, 240))

    def test_scale_two_doubles_every_pixel(self):
        self.check("scale2", (640, 480))

    def test_emulation_shows_320_by_240_doubled(self):
        self.check("emulation", (640, 480))


if __name__ == "__main__":
    unittest.main()
