"""The base shaders against numpy: d3d11_draw_test.exe draws its scenes on the real device
and writes each picture; every pixel must equal the numpy rendering of the same scene within 1
per channel (class 0: texture x vertex colour; T takes the texture alpha as 1; the plain alpha
test drops alpha <= reference, AT's comparison 2 keeps alpha < reference)."""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from tests.support.wine_program import build_folder, run_program, windows_path  # noqa: E402

# The program the test runs, inside the build folder.
PROGRAM = "tests/media/windows/d3d11/d3d11_draw_test.exe"

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
SIZE = 64
TEXTURE = 16

# name: textured, T, AT, comparison, reference, vertex colour RGBA, left, top (as the program draws)
SCENES = {
    "untextured": (0, 0, 0, 5, 0, (200, 100, 50, 255), 8, 16),
    "untextured_alpha_dropped": (0, 0, 0, 5, 128, (10, 20, 30, 128), 8, 16),
    "textured": (1, 0, 0, 5, 0, (255, 255, 255, 255), 24, 8),
    "textured_threshold": (1, 0, 0, 5, 128, (255, 255, 255, 255), 24, 8),
    "textured_alpha_ignored": (1, 1, 0, 5, 128, (255, 255, 255, 255), 24, 8),
    "textured_less_than": (1, 0, 1, 2, 100, (255, 255, 255, 255), 24, 8),
    "textured_modulated": (1, 0, 0, 5, 0, (128, 255, 64, 255), 24, 8),
}


def texture():
    y, x = np.mgrid[0:TEXTURE, 0:TEXTURE]
    return np.stack([x * 16, y * 16, (x + y) * 8, ((x + y * TEXTURE) * 17) & 255], axis=-1).astype(np.float64)


def expected(scene):
    textured, t, at, comparison, reference, colour, left, top = scene
    width, height = (TEXTURE, TEXTURE) if textured else (32, 24)
    picture = np.zeros((SIZE, SIZE, 4), dtype=np.float64)
    colour = np.array(colour, dtype=np.float64) / 255.0
    if textured:
        texels = texture() / 255.0
        if t:
            texels[..., 3] = 1.0
        quad = texels * colour
    else:
        quad = np.broadcast_to(colour, (height, width, 4)).copy()
    alpha = np.round(quad[..., 3] * 255.0)
    kept = alpha < reference if at and comparison == 2 else alpha > reference
    region = picture[top:top + height, left:left + width]
    region[kept] = quad[kept]
    return np.round(picture * 255.0).astype(np.int16)


class D3D11Draw(unittest.TestCase):
    def test_scenes_match_numpy(self):
        program = os.path.join(build_folder(), PROGRAM)
        # A program that is not built fails the test (a skipped test would pass without it).
        self.assertTrue(os.path.exists(program), "d3d11_draw_test.exe is not built")
        with tempfile.TemporaryDirectory() as folder:
            result = run_program(PROGRAM, "--gtest_filter=D3D11Draw.*",
                                 variables={"DV_D3D11_DRAW_FOLDER": windows_path(folder)}, timeout=240)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            for name, scene in SCENES.items():
                with self.subTest(name):
                    with open(os.path.join(folder, name + ".rgba"), "rb") as stream:
                        drawn = np.frombuffer(stream.read(), dtype=np.uint8).reshape(SIZE, SIZE, 4)
                    difference = np.abs(drawn.astype(np.int16) - expected(scene))
                    worst = np.unravel_index(np.argmax(difference.max(axis=-1)), (SIZE, SIZE))
                    self.assertLessEqual(int(difference.max()), 1,
                                         "pixel %s drawn %s expected %s" % (
                                             worst, drawn[worst], expected(scene)[worst]))


if __name__ == "__main__":
    unittest.main()
