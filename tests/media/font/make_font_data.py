"""Writes the font data images of tests/media/font/fixtures/*.fntf with tools/fontdata. Every
glyph bitmap follows one rule of its code (GlyphPixel below), which font_data_test.cpp computes
the same way, so the tests compare the cache with the bitmaps the maker was given."""

import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent.parent / "tools" / "fontdata"))
import fontdata  # noqa: E402

FIXTURES = HERE / "fixtures"
METRICS = {"thickness": 4, "size": 16, "height": 18, "size_adjust": 2, "italic": False, "max_width": 16,
           "char_set": 1, "code_page": 0xFFFF, "ascent": 15}
SMILE = 0x1F600


def glyph_pixel(code, x, y, fmt):
    if (x * 3 + y * 5 + code) % 7 == 0:
        return 0
    if fmt == 0:
        return 1 if (x + y + code) % 3 else 0
    if fmt == 1:
        return (x + 2 * y + code) % 16
    return (x * 37 + y * 11 + code * 5) % 256


def glyph(code, fmt, packed, pitch_extra=0):
    width, height = 3 + code % 6, 5 + code % 7
    pixels = [[glyph_pixel(code, x, y, fmt) for x in range(width)] for y in range(height)]
    entry = {"code": code, "draw_x": code % 3 - 1, "top": 1 + code % 4, "advance": width + 1, "pixels": pixels,
             "packed": packed}
    if pitch_extra:
        entry["pitch"] = fontdata.min_pitch(fmt, width) + pitch_extra
    return entry


def space():
    return {"code": 32, "advance": 5, "pixels": []}


DESCRIPTIONS = {
    "v1_format0_plain.fntf": {
        "version": 1, "face": "DiVod Data Zero", "metrics": METRICS, "format": 0,
        "glyphs": [glyph(65, 0, False), glyph(66, 0, False), glyph(67, 0, False), glyph(SMILE, 0, False), space()],
        "kerning": [(66, 67, 3), (65, 66, -2)],
    },
    "v1_format1_packed.fntf": {
        "version": 1, "face": "DiVod Data One", "metrics": METRICS, "format": 1,
        "glyphs": [glyph(65, 1, True), glyph(66, 1, True), glyph(67, 1, True), glyph(SMILE, 1, True), space()],
    },
    "v1_format2_mixed.fntf": {
        "version": 1, "face": "DiVod Data Two", "metrics": METRICS, "format": 2,
        "glyphs": [glyph(65, 2, True), glyph(66, 2, False, pitch_extra=3), glyph(67, 2, True), space()],
    },
    "v0_format1.fntf": {
        "version": 0, "face": "DiVod Data Old", "metrics": METRICS, "format": 1,
        "glyphs": [glyph(65, 1, False), glyph(66, 1, True), space()],
    },
}


def build(folder=FIXTURES):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for name, description in DESCRIPTIONS.items():
        (folder / name).write_bytes(fontdata.write(description))
    return folder


if __name__ == "__main__":
    build(Path(sys.argv[1]) if len(sys.argv) > 1 else FIXTURES)
