"""Every cached cell graph of picture_show_test.exe, saved as PNG through the front end, equals
the PIL crop of its source image, for the loose files and for the archive."""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402
from tests.support.wine_program import run_program, windows_path  # noqa: E402

# The program the test runs, inside the build folder.
PROGRAM = "tests/engine/presentation/picture_show_test.exe"

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PICTURES = os.path.join(REPO, "tests", "fixtures", "pictures", "loose", "Data")


class PictureCellsEqualCrops(unittest.TestCase):
    def test_saved_cells_equal_pil_crops(self):
        with tempfile.TemporaryDirectory() as folder:
            for run in ("Loose", "Archive"):
                result = run_program(PROGRAM, f"--gtest_filter=PictureShowTest.*From*{run}*",
                                     variables={"PICTURE_SHOW_OUT": windows_path(folder)})
                self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            compared = 0
            for run in ("loose", "archived"):
                with open(os.path.join(folder, run + "_manifest.txt")) as manifest:
                    rows = [line.split() for line in manifest if line.strip()]
                self.assertEqual(len(rows), 8 + 1 + 9 + 1 + 4, run)
                for name, source, left, top, width, height in rows:
                    left, top, width, height = int(left), int(top), int(width), int(height)
                    with Image.open(os.path.join(PICTURES, source)) as image:
                        expected = image.convert("RGB").crop((left, top, left + width, top + height))
                    with Image.open(os.path.join(folder, name)) as saved:
                        got = saved.convert("RGB")
                    self.assertEqual(got.size, expected.size, name)
                    self.assertEqual(list(got.getdata()), list(expected.getdata()), name)
                    compared += 1
            self.assertEqual(compared, 2 * 23)


if __name__ == "__main__":
    unittest.main()
