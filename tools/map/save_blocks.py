"""Writer of the current map's and the player's blocks of save data, in any format from 99 to 139,
and the builder of the case table the engine's map-save test reads:
tests/fixtures/map/save_blocks.txt. Character blocks come from tools/map/character_block.py.

The map block: map ID, scroll X and Y; from format 105 width, height and either -1 (no layers) or
3 x width x height cells (layer, then x, then y); the base image name and 7 (below 115), 15
(below 138) or 31 image names, each an int32 count (text bytes + 1), the bytes and a zero; the
tile attributes as a count and one byte each (up to 99) or one int32 each; the event count and
one character block per event; from format 114 the eleven zoom values; the extra list.

The player block: the player's character block, the follower count and blocks, the formation and
step-recorded bytes, the step history; from format 138 the count of shift pairs and the pairs.

    python3 tools/map/save_blocks.py [OUT_FILE]

Each case gives the block kind and format, "given" lines for the state the reader starts from,
the bytes in hex and "expect" lines for what the reader leaves.
"""

import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import character_block as chars  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DEFAULT_OUT = ROOT / "tests" / "fixtures" / "map" / "save_blocks.txt"
EMPTY_CELL = 100000
# The map the reader starts from: 20 x 15 empty cells, tileset 0 with these attributes.
GIVEN_SIZE = (20, 15)
TILESET_ATTRIBUTES = [5, 6, 7]


def i32(value):
    return struct.pack("<i", value)


def text32(raw):
    return i32(len(raw) + 1) + raw + b"\0"


def name_count(fmt):
    if fmt < 115:
        return 7
    if fmt < 138:
        return 15
    return 31


def cells_digest(cells):
    """Count and position-weighted sum of the cells in reading order."""
    return "%d %d" % (len(cells), sum((i + 1) * v for i, v in enumerate(cells)))


def event_character(event_id, x):
    return chars.variant(id=event_id, x=x, y=4, forcedRoute=0, erased=0)


def map_block(fmt, m):
    out = i32(m["mapId"]) + i32(m["scrollX"]) + i32(m["scrollY"])
    if fmt >= 105:
        out += i32(m["width"]) + i32(m["height"])
        if m["cells"] is None:
            out += i32(-1)
        else:
            out += b"".join(i32(v) for v in m["cells"])
    out += text32(m["base"])
    out += b"".join(text32(m["names"][i]) for i in range(name_count(fmt)))
    out += i32(len(m["attributes"]))
    if fmt <= 99:
        out += bytes(m["attributes"])
    else:
        out += b"".join(i32(v) for v in m["attributes"])
    out += i32(len(m["events"])) + b"".join(chars.build_block(c, fmt) for c in m["events"])
    if fmt >= 114:
        out += b"".join(i32(v) for v in m["zoom"])
    out += i32(len(m["extra"])) + b"".join(i32(v) for v in m["extra"])
    return out


def map_expectations(fmt, m):
    if fmt >= 105:
        width, height = m["width"], m["height"]
        cells = m["cells"] if m["cells"] is not None else [0] * (3 * width * height)
        reread = 1 if m["cells"] is None else 0
    else:
        width, height = GIVEN_SIZE
        cells = [EMPTY_CELL] * (3 * width * height)
        reread = 0
    names = [m["names"][i] if i < name_count(fmt) else b"" for i in range(31)]
    attributes = list(m["attributes"])
    if len(attributes) > 16 and fmt < 138:
        attributes = attributes[:16] + [0] * 16 + attributes[16:]
    if fmt < 115:
        attributes = list(TILESET_ATTRIBUTES)
    zoom = m["zoom"] if fmt >= 114 else [0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100]
    return [
        ("mapId", str(m["mapId"])), ("scroll", "%d %d" % (m["scrollX"], m["scrollY"])),
        ("size", "%d %d" % (width, height)), ("reread", str(reread)), ("cells", cells_digest(cells)),
        ("base", m["base"].decode()), ("names", "|".join(n.decode() for n in names)),
        ("attributes", " ".join(str(v) for v in attributes)),
        ("events", " ".join("%d:%d" % (c["id"], c["x"]) for c in m["events"])),
        ("zoom", " ".join(str(v) for v in zoom)), ("extra", " ".join(str(v) for v in m["extra"])),
    ]


def sample_map(width=3, height=2, layers=True, attribute_count=20):
    return {
        "mapId": 12, "scrollX": 400, "scrollY": -8, "width": width, "height": height,
        "cells": [1000 + i for i in range(3 * width * height)] if layers else None,
        "base": b"MapChip/base.png", "names": [b"Auto/%02d.png" % i for i in range(31)],
        "attributes": [(i * 7) % 250 for i in range(attribute_count)],
        "events": [event_character(1, 10), event_character(4, 12), event_character(9, 14)],
        "zoom": [1, 2, 3, 4, 150, 120, 30, 10, 5, 6, 140], "extra": [4, -5],
    }


def player_character(x):
    return chars.variant(id=-2, x=x, y=6, forcedRoute=0, erased=0)


def follower_character(number):
    return chars.variant(id=-2 - number, x=20 + number, y=6, forcedRoute=0, erased=0)


def player_block(fmt, p):
    out = chars.build_block(player_character(p["x"]), fmt)
    out += i32(p["count"]) + b"".join(chars.build_block(follower_character(n), fmt)
                                       for n in range(1, p["count"] + 1))
    out += bytes([p["formation"], p["stepRecorded"]])
    out += i32(len(p["steps"])) + b"".join(i32(v) for v in p["steps"])
    if fmt >= 138:
        out += i32(len(p["shifts"])) + b"".join(i32(x) + i32(y) for x, y in p["shifts"])
    return out


def player_expectations(fmt, p):
    followers = [20 + n if n <= p["count"] else 0 for n in range(1, 6)]
    shifts = p["shifts"] if fmt >= 138 else []
    return [
        ("player", str(p["x"])), ("followers", " ".join(str(x) for x in followers)),
        ("formation", str(p["formation"])), ("stepRecorded", str(p["stepRecorded"])),
        ("steps", " ".join(str(v) for v in p["steps"])),
        ("shifts", " ".join("%d,%d" % pair for pair in shifts)),
    ]


def sample_player(count=5):
    return {"x": 9, "count": count, "formation": 1, "stepRecorded": 1, "steps": [2, 4, 6, 8, 0],
            "shifts": [(3, -1), (0, 7)]}


def cases():
    """(kind, name, format, bytes, expectations) of every block in the table."""
    found = []
    for fmt in (99, 104, 110, 114, 120, 137, 138, 139):
        m = sample_map()
        found.append(("map", "map block, format %d" % fmt, fmt, map_block(fmt, m), map_expectations(fmt, m)))
    m = sample_map(width=4, height=3, layers=False)
    found.append(("map", "layers left out, format 139", 139, map_block(139, m), map_expectations(139, m)))
    m = sample_map(attribute_count=16)
    found.append(("map", "sixteen attributes get no gap, format 120", 120, map_block(120, m),
                  map_expectations(120, m)))
    for fmt in (99, 104, 110, 114, 120, 137, 138, 139):
        p = sample_player()
        found.append(("player", "player block, format %d" % fmt, fmt, player_block(fmt, p),
                      player_expectations(fmt, p)))
    for count in (0, 3, 7):
        p = sample_player(count)
        found.append(("player", "%d followers in the file" % count, 139, player_block(139, p),
                      player_expectations(139, p)))
    return found


def table_lines():
    lines = ["# Map and player blocks of save data and what the reader leaves after each.",
             "# Written by tools/map/save_blocks.py; do not edit.",
             "# The reader starts from a 20 x 15 map of empty cells (%d) whose tileset 0 has the" % EMPTY_CELL,
             "# attributes %s, and a fresh player." % " ".join(str(v) for v in TILESET_ATTRIBUTES)]
    for kind, name, fmt, data, expectations in cases():
        lines.append("block %s %d %s" % (kind, fmt, name))
        lines.append("bytes " + data.hex())
        for field, value in expectations:
            lines.append("expect %s %s" % (field, value))
        lines.append("end")
    return lines


def write_table(path):
    Path(path).write_text("\n".join(table_lines()) + "\n", encoding="ascii")


if __name__ == "__main__":
    write_table(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
