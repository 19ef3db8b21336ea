"""The committed font data images are what make_font_data.py writes now, and the strict reader
gives back every description the maker was given."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_font_data  # noqa: E402
from make_font_data import fontdata  # noqa: E402


class FontDataFixtureTest(unittest.TestCase):
    def test_committed_images_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            make_font_data.build(work)
            for name in make_font_data.DESCRIPTIONS:
                with self.subTest(name):
                    self.assertEqual((make_font_data.FIXTURES / name).read_bytes(), (Path(work) / name).read_bytes())

    def test_the_reader_returns_the_description(self):
        for name, description in make_font_data.DESCRIPTIONS.items():
            with self.subTest(name):
                read = fontdata.read(fontdata.write(description))
                self.assertEqual(read["face"], description["face"])
                self.assertEqual(read["format"], description["format"])
                self.assertEqual(read["kerning"], [list(k) for k in sorted(description.get("kerning", []))])
                for given, got in zip(description["glyphs"], read["glyphs"]):
                    self.assertEqual(got["code"], given["code"])
                    self.assertEqual(got["pixels"], given["pixels"])

    def test_the_reader_refuses_cut_and_damaged_images(self):
        image = fontdata.write(make_font_data.DESCRIPTIONS["v1_format1_packed.fntf"])
        for cut in range(0, len(image) - 1, 7):
            with self.subTest(cut=cut):
                with self.assertRaises(ValueError):
                    fontdata.read(image[:cut])
        with self.assertRaises(ValueError):
            fontdata.read(b"FNTX" + image[4:])
        with self.assertRaises(ValueError):
            fontdata.read(image[:4] + b"\x02" + image[5:])


if __name__ == "__main__":
    unittest.main()
