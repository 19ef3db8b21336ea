"""Draws fallback_glyphs.txt: the 8 x 16 pictures of codes 0-127 the library falls back on when
no GDI font can be made, rendered once from DejaVu Sans Mono (Bitstream Vera / DejaVu licence, a
permissive licence: free use, modification and redistribution, the licence kept with the font
files; see /usr/share/doc/fonts-dejavu-core/copyright) and thresholded to one bit. The text
file is committed; make_builtin_fonts.py turns it into the library's built-in picture. Codes
below 32 and 127 are empty cells. Run with /usr/bin/python3 (needs python3-pil)."""

import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
OUT = Path(__file__).resolve().parent / "fallback_glyphs.txt"


def main(out=OUT):
    font = ImageFont.truetype(FONT, 13)
    lines = ["# 8 x 16 cells of codes 0-127 from DejaVu Sans Mono 13 px (DejaVu / Bitstream Vera licence)"]
    for code in range(128):
        cell = Image.new("L", (8, 16), 0)
        if 33 <= code <= 126:
            ImageDraw.Draw(cell).text((0, 0), chr(code), fill=255, font=font)
        lines.append("code %d" % code)
        for y in range(16):
            lines.append("".join("#" if cell.getpixel((x, y)) >= 128 else "." for x in range(8)))
    Path(out).write_text("\n".join(lines) + "\n", encoding="ascii")


if __name__ == "__main__":
    main(Path(sys.argv[1]) if len(sys.argv) > 1 else OUT)
