#!/usr/bin/env python3
"""Writes skin records of the four- and eight-bone triangle lists byte by byte, as loaded model
data lays them out, and the values each record holds.

Four-bone records, 48 bytes: four weights (floats) at byte 0, the position (three floats) at
byte 16, four bone-index bytes at byte 44. Eight-bone records, 64 bytes: four weights at byte 0
and four more at byte 16, the first four bone-index bytes at byte 44, the position at byte 48 and
the last four bone-index bytes at byte 60. Bytes no field covers hold 0xA5, so a reader that
takes a field from the wrong place shows.

Files (in the output folder):
  skin4_records.bin, skin8_records.bin   the records, one after another
  skin_records.txt                       rows "Skin4 RECORD : weights(4) bones(4) position(3)"
                                         and "Skin8 RECORD : weights(8) bones(8) position(3)"

Usage: make_skin_record_fixture.py [OUTPUT_FOLDER]   (default tests/fixtures/model)
"""

import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "model")
FILLER = 0xA5

# weights, bone indices, position; weights and positions in multiples of 1/8, so every value
# prints and reads back exactly.
SKIN4 = [
    ((1.0, 0.0, 0.0, 0.0), (0, 0, 0, 0), (-0.5, -0.5, 0.0)),
    ((0.5, 0.25, 0.125, 0.125), (1, 2, 3, 4), (0.5, -0.5, 0.25)),
    ((0.75, 0.25, 0.0, 0.0), (5, 0, 0, 0), (0.5, 0.5, -0.25)),
    ((0.25, 0.25, 0.25, 0.25), (6, 5, 4, 3), (-0.5, 0.5, 1.5)),
]
SKIN8 = [
    ((1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0), (0, 0, 0, 0, 0, 0, 0, 0), (-0.5, -0.5, 0.0)),
    ((0.25, 0.125, 0.125, 0.125, 0.125, 0.125, 0.0625, 0.0625), (1, 2, 3, 4, 5, 6, 7, 8), (0.5, -0.5, 0.25)),
    ((0.5, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0), (9, 0, 0, 0, 10, 0, 0, 0), (0.5, 0.5, -0.25)),
    ((0.125,) * 8, (17, 16, 15, 14, 13, 12, 11, 53), (-0.5, 0.5, 1.5)),
]


def skin4_bytes(weights, bones, position):
    record = bytearray([FILLER] * 48)
    struct.pack_into("<4f", record, 0, *weights)
    struct.pack_into("<3f", record, 16, *position)
    record[44:48] = bytes(bones)
    return bytes(record)


def skin8_bytes(weights, bones, position):
    record = bytearray([FILLER] * 64)
    struct.pack_into("<4f", record, 0, *weights[:4])
    struct.pack_into("<4f", record, 16, *weights[4:])
    record[44:48] = bytes(bones[:4])
    struct.pack_into("<3f", record, 48, *position)
    record[60:64] = bytes(bones[4:])
    return bytes(record)


def fmt(values):
    return " ".join(repr(float(v)) if isinstance(v, float) else str(v) for v in values)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "skin4_records.bin"), "wb") as f:
        f.write(b"".join(skin4_bytes(*record) for record in SKIN4))
    with open(os.path.join(out, "skin8_records.bin"), "wb") as f:
        f.write(b"".join(skin8_bytes(*record) for record in SKIN8))
    lines = ["# skin records made by tools/model/make_skin_record_fixture.py; see its description"]
    for name, records in (("Skin4", SKIN4), ("Skin8", SKIN8)):
        for index, (weights, bones, position) in enumerate(records):
            lines.append(f"{name} {index} : {fmt(weights)} {fmt(bones)} {fmt(position)}")
    with open(os.path.join(out, "skin_records.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
