"""The frames picture_draw_test.exe saves equal the frames of ref_pictures.py: exactly where the
last write was an opaque unblended draw, within 1 per channel where it blends; lines, ovals,
triangles and the rotated cell cover the pixels the reference covers (overlap of covered pixels
at least 0.8 for the shapes, 0.98 for the rotated cell against PIL's nearest-neighbour rotation)."""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
import make_picture_draw_fixtures as fixture  # noqa: E402
import ref_pictures  # noqa: E402
from tests.support.wine_program import run_program, windows_path  # noqa: E402


class PictureFramesEqualTheReference(unittest.TestCase):
    def test_saved_frames_equal_the_reference(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_program("tests/engine/presentation/picture_draw_test.exe",
                                 variables={"PICTURE_DRAW_OUT": windows_path(folder)})
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            for frame in fixture.FRAMES:
                with Image.open(os.path.join(folder, f"frame{frame}.ppm")) as saved:
                    got = np.asarray(saved.convert("RGB"), dtype=np.int64)
                self.compare(frame, got)

    def compare(self, frame, got):
        expected, exact, loose, shapes = ref_pictures.render(frame)
        difference = np.abs(got - expected).max(axis=2)
        wrong = np.argwhere(exact & (difference > 0))
        self.assertEqual(len(wrong), 0, f"frame {frame}: {len(wrong)} exact pixels differ, first (y, x) "
                         f"{wrong[:5].tolist()}: got {[got[y, x].tolist() for y, x in wrong[:5]]} "
                         f"expected {[expected[y, x].tolist() for y, x in wrong[:5]]}")
        wrong = np.argwhere(loose & (difference > 1))
        self.assertEqual(len(wrong), 0, f"frame {frame}: {len(wrong)} blended pixels off by more than 1, first "
                         f"{wrong[:5].tolist()}: got {[got[y, x].tolist() for y, x in wrong[:5]]} "
                         f"expected {[expected[y, x].tolist() for y, x in wrong[:5]]}")
        for number, (left, top, right, bottom), mask, least in shapes:
            region = (slice(max(top, 0), bottom), slice(max(left, 0), right))
            covered = got[region].max(axis=2) > 0
            want = mask[region]
            overlap = (covered & want).sum() / max((covered | want).sum(), 1)
            self.assertGreaterEqual(overlap, least, f"frame {frame}: picture {number} covers other pixels")


if __name__ == "__main__":
    unittest.main()
