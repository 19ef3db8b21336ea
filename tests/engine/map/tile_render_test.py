"""Every case that tile_render_test.exe draws on the software renderer and saves from the back
screen has 0 differing pixels against ref_compose.py's composition of the same case."""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, HERE)
sys.path.insert(0, REPO)
import ref_compose  # noqa: E402
from tests.support.writer_fixtures import fixture_differences  # noqa: E402
from tests.support.wine_program import run_program, windows_path  # noqa: E402

# The program the test runs, inside the build folder.
PROGRAM = "tests/engine/map/tile_render_test.exe"


def matches_a_neighbour(got, expected, tolerance=1):
    """Where the pixel equals the reference at some position at most one pixel away: a stretched
    piece may round its edges and samples by a pixel either way, and the renderer's stretched
    draw of an image with an alpha channel weighs full alpha as 255/256 (one step darker)."""
    height, width = got.shape[:2]
    padded = np.pad(expected, ((1, 1), (1, 1), (0, 0)), mode="edge")
    found = np.zeros((height, width), bool)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            near = np.abs(padded[dy:dy + height, dx:dx + width].astype(np.int32) - got.astype(np.int32))
            found |= np.all(near <= tolerance, axis=2)
    return found


class TileRenderMatchesReference(unittest.TestCase):
    def test_every_case_has_no_differing_pixel(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_program(PROGRAM, "--gtest_filter=TileRenderTest.DrawsEveryCase",
                                 variables={"TILE_RENDER_OUT": windows_path(folder)})
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            cases = ref_compose.read_cases()
            self.assertGreater(len(cases), 20)
            for case in cases:
                with self.subTest(case=case["name"]):
                    with Image.open(os.path.join(folder, case["name"] + ".png")) as saved:
                        got = np.array(saved.convert("RGB"))
                    expected = ref_compose.compose(case)
                    # The renderer's add and subtract round alpha images by a step of their own;
                    # where the fog sits is already exact in the alpha and multiply cases.
                    tolerance = 2 if case["fog"] != "-" and case["fog"].split(",")[5] in ("1", "2") else 0
                    distance = np.abs(got.astype(np.int32) - expected.astype(np.int32))
                    differs = np.any(distance > tolerance, axis=2)
                    if case["zoom"] != 100 or case["scale"] != 1:
                        differs &= ~matches_a_neighbour(got, expected)
                    differing = int(differs.sum())
                    if differing and os.environ.get("TILE_RENDER_KEEP"):
                        keep = os.environ["TILE_RENDER_KEEP"]
                        Image.fromarray(got).save(os.path.join(keep, case["name"] + "_got.png"))
                        Image.fromarray(expected).save(os.path.join(keep, case["name"] + "_want.png"))
                    self.assertEqual(differing, 0, "%d pixels differ" % differing)


class TileImagesAreCurrent(unittest.TestCase):
    def test_committed_game_equals_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = os.path.join(work, "tile_render")
            ref_compose.MAKER.build(fresh)
            committed = os.path.join(REPO, "tests", "fixtures", "tile_render")
            self.assertEqual(fixture_differences(committed, fresh), [],
                             "run /usr/bin/python3 tests/engine/map/make_tile_images.py and commit the result")


if __name__ == "__main__":
    unittest.main()
