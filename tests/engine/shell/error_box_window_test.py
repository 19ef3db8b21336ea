# ctest: RUN_SERIAL (reads the whole session screen with xwd)
"""The drawn error box in the window: error_box_test.exe clears its back screen to a known
colour, reports an error whose first line (200 Japanese characters) is too wide for the screen,
and waits in the box; the window, read from the screen with xwd, must show the background
outside the band, the band as this script blends it (green 50 at alpha 240 over the background)
where no text is, and text in the rows of line 1 (both halves), line 2 and line 3."""
import os
import sys
import tempfile
import unittest
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT))
from tests.support.window_readback import read_window, wine_folder  # noqa: E402

BACKGROUND = np.array([200, 100, 40])
BAND_COLOUR = np.array([0, 50, 0])
ALPHA = 240
BAND_TOP, BAND_BOTTOM = 192, 288


def blended():
    return (BAND_COLOUR * ALPHA + BACKGROUND * (255 - ALPHA)) / 255.0


def close_to(pixels, colour, tolerance):
    return np.all(np.abs(pixels.astype(int) - np.asarray(colour)) <= tolerance, axis=-1)


def text_pixels(area, top, bottom):
    """Pixels in the rows that are far brighter than the band: white text."""
    rows = area[top:bottom].astype(int)
    return int(np.count_nonzero(rows.sum(axis=-1) > blended().sum() + 150))


class ErrorBoxWindow(unittest.TestCase):
    def test_band_and_lines(self):
        with tempfile.TemporaryDirectory() as folder:
            def shows(area):
                return bool(close_to(area[BAND_BOTTOM + 5], BACKGROUND, 1).all()
                            and close_to(area[BAND_BOTTOM - 4], blended(), 2).all())

            area = read_window(self, "tests/engine/shell/error_box_test.exe",
                               ["--gtest_filter=DrawnErrorBoxTest.DrawsTheBandAndTheLinesIntoTheWindow"],
                               {"DV_ERROR_BOX_FOLDER": wine_folder(folder)}, folder, shows)
        self.assertEqual((480, 640), area.shape[:2], "client area size")
        # Outside the band: the background, untouched.
        for name, rows in (("above", area[:BAND_TOP]), ("below", area[BAND_BOTTOM:])):
            with self.subTest(part=name):
                wrong = np.argwhere(~close_to(rows, BACKGROUND, 1))
                self.assertEqual(0, len(wrong), f"first differing pixels: {wrong[:5]}")
        # The band where no text is: above line 1 and below line 3, the whole width.
        for name, rows in (("band top", area[BAND_TOP:198]), ("band bottom", area[278:BAND_BOTTOM])):
            with self.subTest(part=name):
                wrong = np.argwhere(~close_to(rows, blended(), 2))
                self.assertEqual(0, len(wrong), f"want {blended()}, first differing pixels: {wrong[:5]}"
                                 f" {rows[tuple(wrong[0])] if len(wrong) else ''}")
        # Text in each line's rows: line 1 in two rows (its second half at y 210), line 2 and
        # line 3 short, so nothing in line 2's second row.
        self.assertGreater(text_pixels(area, 200, 209), 50, "line 1, first half")
        self.assertGreater(text_pixels(area, 216, 224), 50, "line 1, second half")
        self.assertGreater(text_pixels(area, 234, 243), 20, "line 2")
        self.assertEqual(0, text_pixels(area, 250, 258), "line 2 has no second row")
        self.assertGreater(text_pixels(area, 260, 270), 20, "line 3")
        # Line 1 runs across the whole width, lines 2 and 3 end early.
        self.assertGreater(text_pixels(area[:, 500:], 200, 209), 10, "line 1 reaches the right edge")
        self.assertEqual(0, text_pixels(area[:, 300:], 234, 272), "lines 2 and 3 are short")


if __name__ == "__main__":
    unittest.main()
