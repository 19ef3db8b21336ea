# ctest: RUN_SERIAL (reads its window back from the screen, which another test's window may cover)
"""The picture flash, the character flash and the screen zoom of the effect command as the window shows them:
effect_draw_window_test.exe draws the scene game and reads each frame back from the window with GDI.
The blinking frame (the fixture's command: red offset 100, period 20, ten updates in) is computed
here from the player standing and hidden: where the player is drawn, a second additive pass of its
own pixels at the blink's brightness, per channel value = (k2 x (channel - 100) / 1000) x 2.55 with
k2 = |phase - period| x 1000 / period (integer divisions, truncated); everywhere else the standing
frame unchanged. The zoomed frame (200 percent about (160, 120)) is the unzoomed one magnified
about the centre. The flashing pictures are computed from the plain frame and the one without
them: the colour offsets v become percentages p = clamp(v / 2 + 100, 0, 200) and the additions
a = 2 x (p - 100) x 2.55 x left / total (truncated); a picture is drawn at brightness
min(255, 255 + a) and once more, added, at max(0, a)."""
import os
import sys
import tempfile
import unittest
from fractions import Fraction
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO))
from tests.support.wine_program import run_program, windows_path  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402

PROGRAM = "tests/engine/interpreter/effect_draw_window_test.exe"


def blink_values(colour, period, phase, mode):
    """The additive pass's brightness per channel (red, green, blue)."""
    if mode == 0:
        k2 = abs(phase - period) * 1000 // max(1, period)
    else:
        k2 = (period - phase) * 1000 // max(1, period)
    values = []
    for shift in (16, 8, 0):
        channel = ((colour >> shift) & 0xFF) - 100
        product = k2 * channel
        # C++ integer division truncates toward zero.
        part = abs(product) // 1000 * (1 if product >= 0 else -1)
        values.append(int(part * 2.55))
    return values


def expected_blinking(standing, hidden, blinking, values):
    """The standing frame with the player's pixels added once more at the brightness. The player's
    pixels are where hiding it changes the frame, or where the blink changed it (a pixel of the
    player equal to the ground under it)."""
    drawn = np.any(standing != hidden, axis=2) | np.any(blinking != standing, axis=2)
    brightness = np.clip(np.array(values, dtype=np.int32), 0, 255)
    first = np.clip(np.array(values, dtype=np.int32) + 255, 0, 255)
    body = standing.astype(np.int32) * first // 255
    added = np.minimum(255, body + body * brightness // 255)
    expected = standing.astype(np.int32).copy()
    expected[drawn] = added[drawn]
    return expected, drawn


class EffectsInTheWindow(unittest.TestCase):
    def test_the_blinking_frame_equals_its_computation(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_program(PROGRAM, "--gtest_filter=EffectDrawWindowTest.TheBlinking*",
                                 variables={"EFFECT_DRAW_OUT": windows_path(folder)})
            self.assertEqual(0, result.returncode, result.stdout[-3000:])
            self.assertIn("[  PASSED  ] 1 test", result.stdout)
            frames = {name: read_ppm(os.path.join(folder, name + ".ppm"))
                      for name in ("standing", "hidden", "blinking")}
            colour, period, phase, mode = (int(v) for v in Path(folder, "blink.txt").read_text().split())
        values = blink_values(colour, period, phase, mode)
        self.assertEqual([127, 0, 0], values, "red offset 100, half way down the triangle")
        expected, drawn = expected_blinking(frames["standing"], frames["hidden"], frames["blinking"], values)
        self.assertGreater(int(drawn.sum()), 200, "the player is on the screen")
        got = frames["blinking"].astype(np.int32)
        distance = np.abs(got - expected).max(axis=2)
        self.assertEqual(0, int((distance > 1).sum()), "pixels off by more than the rounding of a blend")
        # Only red was added, and visibly.
        self.assertTrue(np.array_equal(got[drawn][:, 1:], frames["standing"][drawn][:, 1:].astype(np.int32)))
        self.assertGreater(int((got[drawn][:, 0] - frames["standing"][drawn][:, 0]).sum()), 200 * 20)

    def test_the_zoomed_frame_is_the_flat_one_magnified_about_the_centre(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_program(PROGRAM, "--gtest_filter=EffectDrawWindowTest.TheZoomed*",
                                 variables={"EFFECT_DRAW_OUT": windows_path(folder)})
            self.assertEqual(0, result.returncode, result.stdout[-3000:])
            self.assertIn("[  PASSED  ] 1 test", result.stdout)
            zoomed = read_ppm(os.path.join(folder, "zoomed.ppm"))
            flat = read_ppm(os.path.join(folder, "flat.ppm"))
            percent, centre_x, centre_y = (int(v) for v in Path(folder, "zoom.txt").read_text().split())
        self.assertEqual((200, 160, 120), (percent, centre_x, centre_y))
        # A point p of the flat frame shows at c + (p - c) x Z / 100: each pixel of the zoomed
        # frame comes from c + (q - c) x 100 / Z of the flat one.
        rows = np.arange(zoomed.shape[0])
        columns = np.arange(zoomed.shape[1])
        source_rows = centre_y + np.floor((rows - centre_y) * 100 / percent).astype(int)
        source_columns = centre_x + np.floor((columns - centre_x) * 100 / percent).astype(int)
        expected = flat[source_rows[:, None], source_columns[None, :]]
        differing = np.any(zoomed != expected, axis=2)
        self.assertEqual(0, int(differing.sum()), "pixels differ from the magnified frame")

    def test_flashed_pictures_equal_their_computation(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_program(PROGRAM, "--gtest_filter=EffectDrawWindowTest.FlashedPictures*",
                                 variables={"EFFECT_DRAW_OUT": windows_path(folder)})
            self.assertEqual(0, result.returncode, result.stdout[-3000:])
            self.assertIn("[  PASSED  ] 1 test", result.stdout)
            frames = {name: read_ppm(os.path.join(folder, name + ".ppm"))
                      for name in ("plain", "pictures_hidden", "flashing")}
            colour, total, left = (int(v) for v in Path(folder, "flash.txt").read_text().split())
        # The colour as the command stores it, from the offsets (100, 0, -100).
        percents = [min(200, max(0, int(v / 2) + 100)) for v in (100, 0, -100)]
        self.assertEqual(percents[0] * 65536 + percents[1] * 256 + percents[2], colour)
        # 2.55 taken exactly, as the examples of the additions have it (p = 200 adds 510).
        additions = [int(2 * (p - 100) * Fraction(255, 100) * left / total) for p in percents]
        self.assertEqual([255, 0, -255], additions)
        plain = frames["plain"].astype(np.int32)
        got = frames["flashing"].astype(np.int32)
        drawn = np.any(frames["plain"] != frames["pictures_hidden"], axis=2) | np.any(got != plain, axis=2)
        self.assertGreater(int(drawn.sum()), 2 * 200, "pictures 1 and 2 are on the screen")
        first = np.clip(255 + np.array(additions), 0, 255)
        second = np.clip(np.array(additions), 0, 255)
        expected = plain.copy()
        body = plain * first // 255
        expected[drawn] = np.minimum(255, body + plain * second // 255)[drawn]
        distance = np.abs(got - expected).max(axis=2)
        self.assertEqual(0, int((distance > 1).sum()), "pixels off by more than the rounding of a blend")
        self.assertTrue(np.array_equal(got[~drawn], plain[~drawn]), "picture 3 and the scene stay")


if __name__ == "__main__":
    unittest.main()
