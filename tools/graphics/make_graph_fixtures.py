#!/usr/bin/env /usr/bin/python3
"""Writes the image files of the graph loading tests (PIL, and the project's DXA writer).

- grid.png: 40 x 30 RGB, pixel (x, y) = (x * 6, y * 8, 200 - x - y): every pixel differs, so a
  cut, a mirror or an offset shows; a divided load of 4 x 3 cells of 10 x 10 reads it.
- pair.png, pair_a.png: 8 x 6 RGB (x * 30, y * 40, 100) and its alpha image beside it (grey,
  x * 30 + y), found by name.
- keyed.png: 8 x 8 RGB, magenta (255, 0, 255) on the left half, (10, 20, 30) on the right: the
  transparent-colour tests.
- palette.png: 8 x 4 palette image of four colours, none of them black, the default
  transparent colour.
- Picture.dxa: an archive (no key) holding grid.png at its root, read as Picture\\grid.png.

The C++ tests compute the same formulas, so the pixels need no oracle file.

Usage: make_graph_fixtures.py [OUTPUT_FOLDER]   (default tests/fixtures/graphics)
"""

import io
import os
import sys

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "dxa"))
import dxa_writer  # noqa: E402

DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "graphics")


def grid_png():
    image = Image.new("RGB", (40, 30))
    image.putdata([(x * 6, y * 8, 200 - x - y) for y in range(30) for x in range(40)])
    return image


def pair_png():
    image = Image.new("RGB", (8, 6))
    image.putdata([(x * 30, y * 40, 100) for y in range(6) for x in range(8)])
    return image


def pair_alpha_png():
    image = Image.new("L", (8, 6))
    image.putdata([x * 30 + y for y in range(6) for x in range(8)])
    return image


def keyed_png():
    image = Image.new("RGB", (8, 8))
    image.putdata([(255, 0, 255) if x < 4 else (10, 20, 30) for y in range(8) for x in range(8)])
    return image


def palette_png():
    image = Image.new("P", (8, 4))
    image.putpalette([200, 10, 10, 10, 200, 10, 10, 10, 200, 250, 250, 250])
    image.putdata([(x // 2) for y in range(4) for x in range(8)])
    return image


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, format="PNG")
    return out.getvalue()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    os.makedirs(folder, exist_ok=True)
    files = {
        "grid.png": png_bytes(grid_png()),
        "pair.png": png_bytes(pair_png()),
        "pair_a.png": png_bytes(pair_alpha_png()),
        "keyed.png": png_bytes(keyed_png()),
        "palette.png": png_bytes(palette_png()),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    dxa_writer.write_archive(os.path.join(folder, "Picture.dxa"), [("grid.png", files["grid.png"])],
                             dxa_writer.ArchiveOptions())


if __name__ == "__main__":
    main()
