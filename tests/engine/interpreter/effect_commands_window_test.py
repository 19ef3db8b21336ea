"""The screenshot sub-command against the window: effect_commands_window_test.exe draws a
screen, saves it through the fixture's common event as Shots/window.jpg (quality 95) and shows
it; the JPEG (in the game folder the program makes from the fixture), decoded here, must lie within a small mean difference of the window read back."""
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
from tests.support.window_readback import read_window, wine_folder  # noqa: E402

# ctest: RUN_SERIAL (the whole session screen is read with xwd)


class ScreenshotAgainstTheWindow(unittest.TestCase):
    def test_jpeg_equals_the_window_within_a_small_mean_difference(self):
        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "game", "Shots", "window.jpg")
            shown = read_window(self, "tests/engine/interpreter/effect_commands_window_test.exe",
                                ["--gtest_filter=EffectCommandsWindowTest.*"], {"GAME_WINDOW_FOLDER": wine_folder(folder)},
                                folder, lambda area: area.mean() > 1)
            self.assertTrue(os.path.exists(shot), "the screenshot was written")
            with Image.open(shot) as image:
                self.assertEqual("JPEG", image.format)
                saved = np.asarray(image.convert("RGB"), dtype=np.float64)
        self.assertEqual((480, 640), shown.shape[:2], "client area size")
        self.assertEqual(shown.shape, saved.shape)
        difference = np.abs(saved - shown.astype(np.float64)).mean()
        self.assertLess(difference, 3.0, f"mean difference {difference}")
        # A picture of something else would differ far more.
        self.assertGreater(np.abs(saved - np.roll(shown, 40, axis=1).astype(np.float64)).mean(), 10.0)


if __name__ == "__main__":
    unittest.main()
