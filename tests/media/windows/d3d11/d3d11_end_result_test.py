# ctest: RUN_SERIAL (reads the whole session screen with xwd)
"""The Direct3D 11 back end from a PNG to the window: d3d11_end_result_test.exe starts the library
on Direct3D 11, loads a 100 x 60 PNG written here with PIL and a rule image, draws them unscaled
and stretched in blend modes 0, 1 and 2 and through a blend graph, and flips into a window at
scale 2. The window as the X server shows it (read with xwd) must be the frame read back from the
screen with every pixel doubled; the graph's 128 x 64 texture must hold PIL's decode of the PNG
with its last column and row repeated once beside it; the frame's unscaled mode-0 part
must equal the software renderer's frame of the same calls, and its mode-0 stretch the decoded
picture doubled."""
import os
import sys
import tempfile
import unittest
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[4]))
from tests.support import wine_program  # noqa: E402
from tests.support.window_readback import read_ppm, read_window, wine_folder  # noqa: E402

PROGRAM = "tests/media/windows/d3d11/d3d11_end_result_test.exe"
# The unscaled mode-0 draw of the frame (rows, columns) and a strip of untouched background; the
# software renderer's stretched draw blends a graph's alpha even when the draw is not transparent,
# so the stretched mode-0 draw is compared with the decoded picture doubled instead.
MODE_ZERO_PARTS = [(slice(5, 65), slice(5, 105)), (slice(0, 5), slice(0, 320))]
STRETCHED = (slice(5, 125), slice(110, 310))


def write_images(folder):
    y, x = np.mgrid[0:60, 0:100]
    picture = np.stack([(x * 5 + y) % 256, (y * 4 + 30) % 256, (x * y) % 256,
                        np.clip(x * 3 + y * 2, 0, 255)], axis=-1).astype(np.uint8)
    Image.fromarray(picture, "RGBA").save(os.path.join(folder, "picture.png"))
    rule = ((x * 2 + y * 3) % 256).astype(np.uint8)
    Image.fromarray(rule, "L").save(os.path.join(folder, "rule.png"))


def doubled(frame):
    return frame.repeat(2, axis=0).repeat(2, axis=1)


def read_upload(path):
    with open(path, "rb") as stream:
        size, pixels = stream.read().split(b"\n", 1)
    width, height = (int(v) for v in size.split())
    return np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 4)


class D3D11EndResult(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A program that is not built fails the test (a skipped test would pass without it).
        if not os.path.exists(os.path.join(wine_program.build_folder(), *PROGRAM.split("/"))):
            raise AssertionError("d3d11_end_result_test.exe is not built")

    def test_the_window_shows_the_frame_doubled_and_the_frame_is_the_software_renderers(self):
        with tempfile.TemporaryDirectory() as folder:
            write_images(folder)
            soft = wine_program.run_program(PROGRAM, "--gtest_filter=D3D11EndResult.TheSoftwareRenderer*",
                                            variables={"DV_END_FOLDER": wine_folder(folder)}, timeout=240)
            self.assertEqual(0, soft.returncode, soft.stdout[-3000:])

            shown = read_window(self, PROGRAM, ["--gtest_filter=D3D11EndResult.ShowsTheFrame*"],
                                {"DV_END_FOLDER": wine_folder(folder)}, folder,
                                lambda area: np.array_equal(area, doubled(read_ppm(os.path.join(folder, "device.ppm")))))
            device = read_ppm(os.path.join(folder, "device.ppm"))
            software = read_ppm(os.path.join(folder, "software.ppm"))
            upload = read_upload(os.path.join(folder, "upload.rgba"))
            decoded = np.asarray(Image.open(os.path.join(folder, "picture.png")).convert("RGBA"))

        # Something of every draw is on the frame.
        self.assertFalse(np.array_equal(device[130:190, 5:105], np.broadcast_to([30, 40, 50], (60, 100, 3))))
        self.assertEqual((480, 640), shown.shape[:2], "client area size")
        differing = int(np.count_nonzero(np.any(shown != doubled(device), axis=-1)))
        self.assertEqual(0, differing, "window pixels that differ from the frame doubled")

        for rows, columns in MODE_ZERO_PARTS:
            part_device, part_software = device[rows, columns], software[rows, columns]
            differing = int(np.count_nonzero(np.any(part_device != part_software, axis=-1)))
            self.assertEqual(0, differing, "mode-0 pixels in rows %s columns %s that differ" % (rows, columns))

        differing = int(np.count_nonzero(np.any(device[STRETCHED] != doubled(decoded[..., :3]), axis=-1)))
        self.assertEqual(0, differing, "pixels of the stretched draw that differ from the picture doubled")

        self.assertEqual((64, 128), upload.shape[:2])
        # Column 100 repeats column 99 and row 60 row 59, so bilinear sampling at the edges
        # meets the picture's own colours.
        wanted = np.pad(decoded, ((0, 1), (0, 1), (0, 0)), mode="edge")
        upload = upload[:61, :101]
        wrong = np.argwhere(np.any(upload != wanted, axis=-1))
        self.assertEqual(0, len(wrong), "texels that differ: %d, first at %s: %s, wanted %s" % (
            len(wrong), wrong[:1].tolist(), upload[tuple(wrong[0])] if len(wrong) else None,
            wanted[tuple(wrong[0])] if len(wrong) else None))


if __name__ == "__main__":
    unittest.main()
