"""Writes tests/fixtures/text_renderer/boxes.ttf: a TrueType face "DiVod Text Boxes" whose glyphs are
solid boxes, so that the text renderer's tests know every pen position and every ink box by hand.
One em is 1000 units and the ascent and descent add up to it, so a font of pixel size n has an em of n
pixels: every glyph but the space advances by one em, its ink runs from 1/10 to 9/10 of the advance
across and from the baseline (at 8/10 of the cell) up to 7/10 of the cell. The space advances half an
em. Run with /usr/bin/python3 (needs python3-fonttools)."""

import sys
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

DEFAULT_OUT = Path(__file__).resolve().parents[2] / "fixtures" / "text_renderer" / "boxes.ttf"
FAMILY = "DiVod Text Boxes"
# Letters, digits, the backslash, e acute and hiragana a.
CODES = list(range(0x41, 0x5B)) + list(range(0x61, 0x7B)) + list(range(0x30, 0x3A)) + [0x5C, 0xE9, 0x3042]


def box(advance):
    pen = TTGlyphPen(None)
    pen.moveTo((advance // 10, 0))
    pen.lineTo((advance // 10, 700))
    pen.lineTo((advance - advance // 10, 700))
    pen.lineTo((advance - advance // 10, 0))
    pen.closePath()
    return pen.glyph()


def build(out=DEFAULT_OUT):
    names = ["g%04X" % code for code in CODES]
    order = [".notdef", "space"] + names
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(order)
    cmap = {0x20: "space"}
    cmap.update({code: name for code, name in zip(CODES, names)})
    builder.setupCharacterMap(cmap)
    glyphs = {".notdef": box(1000), "space": TTGlyphPen(None).glyph()}
    glyphs.update({name: box(1000) for name in names})
    builder.setupGlyf(glyphs)
    metrics = {name: (1000, 100) for name in names}
    metrics[".notdef"] = (1000, 100)
    metrics["space"] = (500, 0)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                     sTypoLineGap=0, ulCodePageRange1=0x00020001)
    builder.setupPost()
    builder.setupHead(created=0x7C259DC0, modified=0x7C259DC0)
    out.parent.mkdir(parents=True, exist_ok=True)
    builder.save(str(out))
    return out


if __name__ == "__main__":
    print(build(Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_OUT))
