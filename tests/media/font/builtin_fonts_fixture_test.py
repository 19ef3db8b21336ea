"""The committed built-in blobs (media/font/font_builtin_data.cpp) are what
tools/fontdata/make_builtin_fonts.py writes now, and the built-in image reads back strictly."""

import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tools" / "fontdata"))
import fontdata  # noqa: E402
import make_builtin_fonts  # noqa: E402


class BuiltinFontsTest(unittest.TestCase):
    def test_committed_source_equals_a_fresh_build(self):
        self.assertEqual(make_builtin_fonts.OUT.read_text(encoding="ascii"), make_builtin_fonts.source())

    def test_the_fallback_image_has_metrics_only(self):
        read = fontdata.read(fontdata.write(make_builtin_fonts.FALLBACK))
        self.assertEqual(read["glyphs"], [])
        self.assertEqual(read["metrics"]["height"], 18)
        self.assertEqual(read["face"], "\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF")

    def test_every_code_has_a_full_cell(self):
        cells = make_builtin_fonts.read_cells()
        self.assertEqual(sorted(cells), list(range(128)))
        for code, rows in cells.items():
            self.assertEqual([len(r) for r in rows], [8] * 16, code)


if __name__ == "__main__":
    unittest.main()
