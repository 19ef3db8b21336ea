"""Builds the fixtures of the picture save block tests: pictures blocks of every save format that
changed the record, with their texts in UTF-8 and in code page 932, and beside each block the
values a reader must find, one record a line ("name=value" items separated by tabs; texts as
UTF-8 hex).

    python3 tests/engine/presentation/make_picture_save_fixtures.py [OUT_FOLDER]

writes tests/fixtures/picture_save/ (or OUT_FOLDER) anew. picture_save_fixtures_test.py checks
the committed files equal a fresh run.

A block is a u16 record count and the records. A record is groups of little-endian fields, each
group from the lowest format whose reader reads it; "f64" fields are written as the i32 of the
value truncated toward zero.
"""

import struct
import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "picture_save"

FORMATS = [104, 105, 107, 114, 115, 116, 117, 118, 129, 135, 137, 139]


def ints(prefix, count, first=0):
    return [("i32", f"{prefix}[{i}]") for i in range(first, first + count)]


# (from format, fields) in record order; the string (groups 7 and 8) sits after the head.
HEAD = [("i32", "number"), ("u8", "erasing"), ("u8", "released"), ("u16", "anchor"), ("u8", "isText"),
        ("u8", "isSized")]
BODY = [
    (0, [("f64", "targetX"), ("f64", "targetY"), ("i32", "columns"), ("i32", "rows")]),
    (0, [("i32", n) for n in ("pattern", "opacity", "blendKind", "remainingFrames", "totalFrames")]),
    (0, [("f64", "zoomX"), ("f64", "zoomY"), ("i32", "angle")]),
    (0, [("i32", n) for n in ("colourR", "colourG", "colourB", "startColourR", "startColourG",
                              "startColourB")]),
    # Tone: target colour, start colour, frames left, frames. Shift: target, second target, start,
    # second start, frames left, frames. Zoom about a point: first target, first start, second
    # target, second start, frames left, frames, third target, third start.
    (105, [("i32", "tone.target"), ("i32", "tone.start"), ("i32", "tone.framesLeft"), ("i32", "tone.frames"),
           ("i32", "shift.target"), ("i32", "shift.secondTarget"), ("i32", "shift.start"),
           ("i32", "shift.secondStart"), ("i32", "shift.framesLeft"), ("i32", "shift.frames"),
           ("i32", "pointZoom.firstTarget"), ("i32", "pointZoom.firstStart"),
           ("i32", "pointZoom.secondTarget"), ("i32", "pointZoom.secondStart"),
           ("i32", "pointZoom.framesLeft"), ("i32", "pointZoom.frames"),
           ("i32", "pointZoom.thirdTarget"), ("i32", "pointZoom.thirdStart")]),
    (107, [("u8", "followsMap")]),
    (114, [("u8", "tileEdges"), ("u8", "freeTransform")]
     + [("f64", f"targetCornerX[{i}]") for i in range(4)] + [("f64", f"targetCornerY[{i}]") for i in range(4)]),
    (115, ints("blink", 4)),
    (116, ints("swing", 5)),
    (117, ints("shake", 6)),
    (115, ints("shownAt", 3, 1) + ints("movedAt", 3, 1)),
    (118, [("i32", "shapeKind"), ("i32", "shapeParam"), ("i32", "shapeFill")]),
    (129, ints("loopShift", 6) + ints("loopZoom", 6) + ints("angleTween", 4) + [("i32", "pointSampling")]
     + ints("opacityTween", 4)),
    (135, [("i32", n) for n in ("moviePosition", "moviePlaying", "movieLoop", "movieVolume", "movieSpeed")]),
    (137, "filters"),
    (137, [("i32", n) for n in ("maskFlag", "screenshotKind", "cutOn", "cutX", "cutW", "cutY", "cutH")]),
]

PACK = {"i32": "<i", "f64": "<i", "u8": "<B", "u16": "<H"}

# The kinds the fixtures hold: an image, a text and a window picture.
TEXTS = {
    "image": "絵/ピクチャ.png",
    "text": "文字のピクチャ\nふたつめの行",
    "window": "ウィンドウ.png",
}


def value_for(kind_index, field_index, width, name):
    """A value of its own for each field of each record, inside the field's range."""
    fixed = {"number": 10 + kind_index * 5, "erasing": kind_index % 2, "released": 0,
             "isText": int(kind_index == 1), "isSized": int(kind_index == 2), "screenshotKind": -1,
             "cutOn": 1}
    if name in fixed:
        return fixed[name]
    if width == "u8":
        return (kind_index + field_index) % 2
    if width == "u16":
        return 40000 + field_index + kind_index
    return (kind_index + 1) * 100000 + field_index * 37 - 900


def filters_for(kind_index):
    return [[kind_index * 10 + f * 3 + k for k in range(4 + f)] for f in range(kind_index + 1)]


def record(kind_index, kind, fmt, utf8):
    """The bytes of one record and the values a reader of format fmt finds."""
    out = bytearray()
    expected = {}
    index = 0

    def put(width, name):
        nonlocal index
        value = value_for(kind_index, index, width, name)
        out.extend(struct.pack(PACK[width], value))
        expected[name] = value
        index += 1

    for width, name in HEAD:
        put(width, name)
    text = TEXTS[kind]
    stored = text.encode("utf-8" if utf8 else "cp932")
    out.extend(struct.pack("<H", len(stored) + 1) + stored + b"\0")
    expected["text" if kind == "text" else "source"] = text.encode("utf-8").hex()
    for since, fields in BODY:
        if fmt < since:
            continue
        if fields == "filters":
            filters = filters_for(kind_index)
            out.extend(struct.pack("<i", len(filters)))
            for f in filters:
                out.extend(struct.pack("<i", len(f)) + struct.pack(f"<{len(f)}i", *f))
            expected["filters"] = "/".join(",".join(str(v) for v in f) for f in filters)
            continue
        for width, name in fields:
            put(width, name)
    return bytes(out), expected


def block(fmt, utf8):
    data = bytearray(struct.pack("<H", len(TEXTS)))
    lines = []
    for kind_index, kind in enumerate(TEXTS):
        body, expected = record(kind_index, kind, fmt, utf8)
        data.extend(body)
        lines.append("\t".join(f"{name}={value}" for name, value in expected.items()))
    return bytes(data), "\n".join(lines) + "\n"


def build(out_folder):
    out = Path(out_folder)
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*"):
        old.unlink()
    for fmt in FORMATS:
        for utf8 in (True, False):
            name = f"pictures-{fmt}-{'utf8' if utf8 else 'cp932'}"
            data, values = block(fmt, utf8)
            (out / f"{name}.bin").write_bytes(data)
            (out / f"{name}.txt").write_text(values, encoding="utf-8", newline="\n")


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
