"""Text pictures drawn with IPA Gothic by picture_text_test.exe land where a model of the placement
puts them: for each anchor, zoom and angle the box of drawn pixels, within one pixel of the box the
model makes from the first drawing (anchor 0, natural size, unturned) and the measured cell. The
model: the text box of the zoomed cell is placed with its anchor point on the picture's position
and turned about that point; the ink turns and scales with it."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.wine_program import run_program, windows_path  # noqa: E402

X, Y = 320, 240
# Anchor point of a w x h box as halves of its width and height.
ANCHOR_HALVES = {0: (0, 0), 1: (1, 1), 2: (0, 2), 3: (2, 0), 4: (2, 2), 5: (1, 0), 6: (1, 2)}


def model_box(reference, cell, anchor, zoom, angle):
    """The expected box of drawn pixels (left, top, right, bottom; right and bottom exclusive)."""
    rate = zoom / 100
    width, height = cell[0] * rate, cell[1] * rate
    halves = ANCHOR_HALVES[anchor]
    offset_x, offset_y = width * halves[0] / 2, height * halves[1] / 2
    # The ink relative to the text's origin, zoomed with the text.
    left, top, right, bottom = [(value - base) * rate for value, base in zip(reference, (X, Y, X, Y))]
    if angle == 0:
        origin_x, origin_y = X - offset_x, Y - offset_y
        return origin_x + left, origin_y + top, origin_x + right, origin_y + bottom
    # A quarter turn: (x, y) about the anchor point goes to (-y, x).
    origin_x, origin_y = X + offset_y, Y - offset_x
    return origin_x - bottom, origin_y + left, origin_x - top, origin_y + right


class TextPicturesLandWhereTheModelPutsThem(unittest.TestCase):
    def test_drawn_boxes_equal_the_model_within_one_pixel(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "boxes.txt")
            result = run_program("tests/engine/presentation/picture_text_test.exe",
                                 "--gtest_filter=PictureTextScreenTest.*",
                                 variables={"PICTURE_TEXT_OUT": windows_path(out)})
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            with open(out) as lines:
                rows = [line.split() for line in lines if line.strip()]
        self.assertEqual(rows[0][0], "cell")
        cell = (int(rows[0][1]), int(rows[0][2]))
        boxes = [[int(value) for value in row] for row in rows[1:]]
        self.assertEqual(len(boxes), 28)
        reference = boxes[0][3:]
        for anchor, zoom, angle, *box in boxes:
            expected = model_box(reference, cell, anchor, zoom, angle)
            for got, want in zip(box, expected):
                self.assertLessEqual(abs(got - want), 1, f"anchor {anchor} zoom {zoom} angle {angle}: "
                                     f"drawn {box}, model {[round(v, 1) for v in expected]}")


if __name__ == "__main__":
    unittest.main()
