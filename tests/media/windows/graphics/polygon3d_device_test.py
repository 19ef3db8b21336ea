"""The shadow-mapped board against numpy on Direct3D 11 and Direct3D 9: polygon3d_device_test.exe
draws a white board 50 units above a white ground into a shadow map from a light straight above,
then draws both with the map in use through the front end's 3-D polygon call and writes the
screen of each device. numpy
casts a ray through each pixel centre with the front end's camera and perspective: the board is
lit (ambient 0.2 and diffuse 0.6), the ground below the board keeps the ambient light alone, the
rest of the ground is lit, the rest is the clear colour. Every pixel farther than EDGE pixels
from a change of region must equal numpy's within TOLERANCE per channel."""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))))
from tests.support import wine_program, written_pictures  # noqa: E402

PROGRAM = os.path.join("tests", "media", "windows", "graphics", "polygon3d_device_test.exe")
WIDTH, HEIGHT = 320, 240
TOLERANCE = 2
EDGE = 2
# The program's scene (as polygon3d_device_test.cpp draws it).
EYE = np.array([0.0, 300.0, -300.0])
BOARD_HALF, BOARD_Y, GROUND_HALF = 30.0, 50.0, 100.0
LIT, SHADOWED = round(0.8 * 255), round(0.2 * 255)
FIELD_OF_VIEW = 1.0471975803375244


def expected_picture():
    """numpy's picture as grey levels (HEIGHT x WIDTH) and the mask of pixels near a region change."""
    forward = -EYE / np.linalg.norm(EYE)
    right = np.cross(np.array([0.0, 1.0, 0.0]), forward)
    right /= np.linalg.norm(right)
    up = np.cross(forward, right)
    # The front end's perspective: the aspect is height / width and scales x.
    cotangent = 1.0 / np.tan(FIELD_OF_VIEW / 2)
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH]
    ndc_x = (xs + 0.5) / WIDTH * 2 - 1
    ndc_y = 1 - (ys + 0.5) / HEIGHT * 2
    directions = (ndc_x / (cotangent * HEIGHT / WIDTH))[..., None] * right + \
        (ndc_y / cotangent)[..., None] * up + forward
    regions = np.zeros((HEIGHT, WIDTH), dtype=np.int32)  # 0 clear, 1 lit ground, 2 shadow, 3 board
    for plane_y, half, region in ((0.0, GROUND_HALF, 1), (BOARD_Y, BOARD_HALF, 3)):
        t = (plane_y - EYE[1]) / directions[..., 1]
        hit = EYE + t[..., None] * directions
        inside = (t > 0) & (np.abs(hit[..., 0]) <= half) & (np.abs(hit[..., 2]) <= half)
        if region == 1:
            shadow = inside & (np.abs(hit[..., 0]) <= BOARD_HALF) & (np.abs(hit[..., 2]) <= BOARD_HALF)
            regions[inside] = 1
            regions[shadow] = 2
        else:
            regions[inside] = 3  # the board is nearer than the ground everywhere it covers
    levels = np.array([0, LIT, SHADOWED, LIT])[regions]
    edge = np.zeros_like(regions, dtype=bool)
    for dy in range(-EDGE, EDGE + 1):
        for dx in range(-EDGE, EDGE + 1):
            edge |= np.roll(np.roll(regions, dy, axis=0), dx, axis=1) != regions
    return levels, edge, regions


class ShadowMappedBoard(unittest.TestCase):
    def test_the_board_shadow_matches_numpys_picture_on_both_devices(self):
        # A program that is not built fails the test (a skipped test would pass without it).
        self.assertTrue(os.path.exists(os.path.join(wine_program.build_folder(), PROGRAM)),
                        "polygon3d_device_test.exe is not built")
        with tempfile.TemporaryDirectory() as folder:
            result = wine_program.run_program(PROGRAM, "--gtest_filter=*.TheBoardShadowsTheGroundBelowIt/*",
                                              variables={"DV_SHADOW_PICTURES_FOLDER": wine_program.windows_path(folder)},
                                              timeout=240)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            drawn = {device: written_pictures.read_screen_picture(os.path.join(folder, device + "_board_shadow.rgba"),
                                                                  WIDTH, HEIGHT)
                     for device in ("d3d11", "d3d9")}
        want, edge, regions = expected_picture()
        # Every region is in the picture: the shadow is seen, not hidden by the board.
        self.assertEqual(sorted(set(np.unique(regions[~edge]).tolist())), [0, 1, 2, 3])
        for device, picture in drawn.items():
            with self.subTest(device=device):
                error = np.abs(picture - want[..., None]).max(axis=-1)
                bad = ~edge & (error > TOLERANCE)
                first = np.argwhere(bad)[:5]
                self.assertEqual(int(bad.sum()), 0, "of %d pixels, e.g. %s" % (int((~edge).sum()), [
                    ((int(x), int(y)), picture[y, x].tolist(), int(want[y, x])) for y, x in first]))

if __name__ == "__main__":
    unittest.main()
