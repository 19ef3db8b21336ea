# ctest: RUN_SERIAL (reads the whole session screen with xwd)
"""The graphics front end on the software renderer, end to end: a random picture and a
checkerboard mask are packed into Picture.dxa with tools/dxa; front_soft_test.exe loads both
from the archive, draws the picture unscaled, stretched, rotated, on a quadrangle and tiled, with
shapes and masked draws, writes its back screen (DrawScreen_LockRead) and flips. The window, read
from the screen with xwd, must equal that back screen; the parts whose result is plain are
computed here from the PNG's own decode (PIL): the unscaled copy, the exact double stretch, the
tiles, a filled box and both masked draws."""
import io
import os
import sys
import tempfile
import unittest
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT))
sys.path.insert(0, str(ROOT / "tools" / "dxa"))
import dxa_writer  # noqa: E402
from tests.support.window_readback import read_ppm, read_window, wine_folder  # noqa: E402

WIDTH, HEIGHT = 64, 48
BACKGROUND = (0x10, 0x20, 0x30)
BOX = (0xC0, 0x80, 0x40)
MASKED_BOX = (0x30, 0x60, 0xF0)


def png_bytes(array):
    out = io.BytesIO()
    Image.fromarray(array, "RGB").save(out, format="PNG")
    return out.getvalue()


def make_archive(folder):
    """Picture.dxa with picture.png (random) and mask.png (blue 0 in the even 8 x 8 cells, any
    other value in the odd ones, noise in red and green). Returns the picture as PIL decodes it
    and the mask's blue channel."""
    rng = np.random.default_rng(20)
    picture = rng.integers(0, 256, (HEIGHT, WIDTH, 3), dtype=np.uint8)
    rows, columns = np.indices((HEIGHT, WIDTH))
    odd_cell = ((rows // 8) + (columns // 8)) % 2 == 1
    mask = rng.integers(0, 256, (HEIGHT, WIDTH, 3), dtype=np.uint8)
    mask[:, :, 2] = np.where(odd_cell, rng.integers(1, 256, (HEIGHT, WIDTH)), 0)
    picture_png = png_bytes(picture)
    dxa_writer.write_archive(os.path.join(folder, "Picture.dxa"),
                             [("picture.png", picture_png), ("mask.png", png_bytes(mask))],
                             dxa_writer.ArchiveOptions())
    with Image.open(io.BytesIO(picture_png)) as decoded:
        return np.asarray(decoded.convert("RGB")), mask[:, :, 2]


def masked(shows, drawn):
    """What a masked draw leaves over the background: the draw where the mask is 0."""
    result = np.empty(drawn.shape, dtype=np.uint8)
    result[:] = BACKGROUND
    result[shows] = drawn[shows]
    return result


def tiled(picture, rectangle, origin):
    """An unscaled, unturned tiling of the rectangle: the tiles are laid from its centre, where
    a tile's centre would sit, moved back by the origin's phase (origin modulo the tile size)."""
    left, top, right, bottom = rectangle
    height, width = picture.shape[:2]
    first_x = (left + right) // 2 - origin[0] % width - width // 2
    first_y = (top + bottom) // 2 - origin[1] % height - height // 2
    rows, columns = np.indices((bottom - top, right - left))
    return picture[(rows + top - first_y) % height, (columns + left - first_x) % width]


class FrontSoft(unittest.TestCase):
    def test_the_window_shows_the_drawn_back_screen(self):
        with tempfile.TemporaryDirectory() as folder:
            picture, mask_blue = make_archive(folder)
            back_path = os.path.join(folder, "back.ppm")
            shown = read_window(self, "tests/media/graphics/front_soft_test.exe", ["--gtest_filter=FrontSoft.*"],
                                {"DV_FRONT_FOLDER": wine_folder(folder)}, folder,
                                lambda area: np.array_equal(area, read_ppm(back_path)))
            back = read_ppm(back_path)

        self.assertEqual((480, 640), shown.shape[:2], "client area size")
        differing = np.argwhere(np.any(shown != back, axis=-1))
        self.assertEqual(0, len(differing), f"window pixels differing from the back screen: {differing[:5]}")

        shows = mask_blue == 0
        box = np.empty((48, 64, 3), dtype=np.uint8)
        box[:] = MASKED_BOX
        filled = np.empty((60, 60, 3), dtype=np.uint8)
        filled[:] = BOX
        parts = {
            "unscaled": (back[8:56, 8:72], picture),
            "stretched twice": (back[8:104, 88:216], picture.repeat(2, axis=0).repeat(2, axis=1)),
            "tiled": (back[130:230, 8:158], tiled(picture, (8, 130, 158, 230), (8, 130))),
            "filled box": (back[140:200, 240:300], filled),
            "masked picture": (back[300:348, 200:264], masked(shows, picture)),
            "masked box": (back[300:348, 300:364], masked(shows, box)),
        }
        for name, (got, want) in parts.items():
            with self.subTest(part=name):
                differing = np.argwhere(np.any(got != want, axis=-1))
                self.assertEqual(0, len(differing), f"first differing pixels (row, column): {differing[:5]}")


if __name__ == "__main__":
    unittest.main()
