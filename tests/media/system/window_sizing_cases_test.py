"""The committed window-sizing cases are exactly what tools/system/make_window_sizing_cases.py
writes now."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tools" / "system"))
import make_window_sizing_cases  # noqa: E402


class WindowSizingCasesTest(unittest.TestCase):
    def test_committed_cases_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "cases.txt"
            make_window_sizing_cases.build(fresh)
            self.assertEqual(make_window_sizing_cases.DEFAULT_OUT.read_bytes(), fresh.read_bytes())

    def test_the_model_keeps_the_aspect_and_the_minimum(self):
        rule = make_window_sizing_cases.frame_rule
        # Right edge, 640 x 480 screen, frame 16 x 39: width 960 leads, height follows.
        rect, scale_x, _ = rule(2, (100, 100, 1076, 239), 16, 39, 1280, 1024, 640, 480, 0, 1.0, 1.0)
        self.assertEqual(rect, (100, 100, 1076, 859))
        self.assertEqual(scale_x, 1.5)
        # A drag smaller than the frame ends at a 16-pixel-high client area.
        rect, _, _ = rule(6, (0, 0, 5, 5), 16, 39, 1280, 1024, 640, 480, 0, 1.0, 1.0)
        self.assertEqual((rect[2] - rect[0] - 16, rect[3] - rect[1] - 39), (21, 16))


if __name__ == "__main__":
    unittest.main()
