"""Writes fixtures/kern3.ttf: a TrueType face "DiVod Kern Three" with three glyphs (A, V, W,
boxes of different widths) and a legacy kern table whose pairs are stored out of order, so that
the font back end's sorting shows. Run with /usr/bin/python3 (needs python3-fonttools)."""

import sys
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0

DEFAULT_OUT = Path(__file__).resolve().parent / "fixtures" / "kern3.ttf"
FAMILY = "DiVod Kern Three"
# (first, second, amount in font units of 1000 per em).
PAIRS = [("W", "A", -80), ("A", "W", -60), ("V", "A", -100), ("A", "V", -120), ("W", "V", 40)]


def box(width, height):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, height))
    pen.lineTo((width - 50, height))
    pen.lineTo((width - 50, 0))
    pen.closePath()
    return pen.glyph()


def build(out=DEFAULT_OUT):
    # Glyph ids run against the code points (W, V, A): the table, which is stored in glyph-id order,
    # is out of code-point order.
    order = [".notdef", "space", "W", "V", "A"]
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({0x20: "space", 0x41: "A", 0x56: "V", 0x57: "W"})
    glyphs = {".notdef": box(500, 700), "space": TTGlyphPen(None).glyph(), "A": box(600, 700),
              "V": box(700, 700), "W": box(900, 700)}
    builder.setupGlyf(glyphs)
    widths = {".notdef": 500, "space": 300, "A": 600, "V": 700, "W": 900}
    builder.setupHorizontalMetrics({name: (widths[name], 0) for name in order})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    builder.setupPost()
    builder.setupHead(created=0x7C259DC0, modified=0x7C259DC0)
    kern = newTable("kern")
    kern.version = 0
    subtable = KernTable_format_0()
    subtable.version = 0
    subtable.coverage = 1
    subtable.format = 0
    subtable.kernTable = {(first, second): amount for first, second, amount in PAIRS}
    kern.kernTables = [subtable]
    builder.font["kern"] = kern
    out.parent.mkdir(parents=True, exist_ok=True)
    builder.save(str(out))
    return out


if __name__ == "__main__":
    print(build(Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_OUT))
