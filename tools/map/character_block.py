"""Writer of the character block of save data, in any format from 111 to 139, and the builder of
the case table the engine's save-block test reads: tests/fixtures/map/character_blocks.txt.

A block holds 41 items; items 26 to 41 came with formats 112, 115, 120, 133, 138 and 139, and an
older block simply ends earlier. Integers are little-endian; a string is an int16 count (text
bytes + 1), the bytes and a zero. A move route is six option bytes, an int32 command count and
per command its code byte, argument count byte, int32 arguments, a text length byte (with the
zero) and the text with its zero.

    python3 tools/map/character_block.py [OUT_FILE]

Each table case gives the block's format, whether its texts are UTF-8, the bytes in hex and the
fields a fresh character (32-pixel tiles) holds after reading it. Fields of items a format lacks
keep the values of construction.
"""

import struct
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DEFAULT_OUT = ROOT / "tests" / "fixtures" / "map" / "character_blocks.txt"
TILE_SIZE = 32
CURRENT_FORMAT = 139

# Item number where each later group starts, and the format that brought it.
GATES = [(26, 112), (28, 115), (32, 120), (33, 133), (36, 138), (41, 139)]


def default_route():
    return {"move_type": 0, "animation_speed": 3, "move_speed": 3, "move_frequency": 3,
            "options": 3, "flags": 2, "commands": []}


# A character as construction leaves it, in the fields the block carries.
FRESH = {
    "id": -2, "x": 0, "y": 0, "height": 0, "erased": 0, "tileGraphic": -1, "graphicName": b"",
    "opacity": 255, "blendMode": 0, "direction": 2, "pattern": 1, "forcedRoute": 0, "passThrough": 0,
    "route": default_route(), "savedRoute": default_route(), "moveType": 0, "moveSpeed": 3,
    "moveFrequency": 6, "animSpeed": 2, "routePos": 0, "savedRoutePos": 0, "directionFix": 0,
    "aboveAll": 0, "turnedToPlayer": 0, "effectList": [], "walkAnim": 1, "stepAnim": 0,
    "blinkColour": 0, "blinkPeriod": 0, "blinkPhase": 0, "blinkMode": 0, "stepSize": 1,
    "fadeTarget": 0, "fadeTotal": 0, "fadeRemaining": 0, "overlayChips": [], "patternOverride": 0,
    "maskFlag": 0, "subX": 0, "subY": 0, "animMode": 0,
}

# A character whose every saved field differs from construction.
BUSY = {
    "id": 7, "x": 12, "y": -3, "height": 5, "erased": 1, "tileGraphic": 42,
    "graphicName": b"CharaChip/heroT.png", "opacity": 200, "blendMode": 2, "direction": 4,
    "pattern": 0, "forcedRoute": 1, "passThrough": 1,
    "route": {"move_type": 1, "animation_speed": 4, "move_speed": 5, "move_frequency": 2,
              "options": 0x41, "flags": 3,
              "commands": [{"code": 12, "args": [3, -1], "text": b"abc"},
                           {"code": 1, "args": [], "text": b""}]},
    "savedRoute": {"move_type": 3, "animation_speed": 0, "move_speed": 6, "move_frequency": 1,
                   "options": 0, "flags": 0, "commands": [{"code": 40, "args": [70000], "text": b""}]},
    "moveType": 2, "moveSpeed": 99, "moveFrequency": 4, "animSpeed": 6, "routePos": 1,
    "savedRoutePos": 5, "directionFix": 1, "aboveAll": 1, "turnedToPlayer": 1,
    "effectList": [9, -8, 70000], "walkAnim": 0, "stepAnim": 1, "blinkColour": 0xFF000001,
    "blinkPeriod": 30, "blinkPhase": 7, "blinkMode": 1, "stepSize": 2, "fadeTarget": -40,
    "fadeTotal": 20, "fadeRemaining": 11, "overlayChips": [b"hat.png", b"", b"cape.png"],
    "patternOverride": 3, "maskFlag": 1, "subX": 3, "subY": 5, "animMode": 1,
}

# (item number, field, encoding) in file order.
ITEMS = [
    (1, "id", "i32"), (2, "x", "i32"), (3, "y", "i32"), (4, "height", "i32"), (5, "erased", "u8"),
    (6, "tileGraphic", "i32"), (7, "graphicName", "str"), (8, "opacity", "i16"),
    (9, "blendMode", "i16"), (10, "direction", "i16"), (11, "pattern", "i16"),
    (12, "forcedRoute", "u8"), (13, "passThrough", "u8"), (14, "route", "route"),
    (15, "savedRoute", "route"), (16, "moveType", "i16"), (17, "moveSpeed", "i16"),
    (18, "moveFrequency", "i16"), (19, "animSpeed", "i16"), (20, "routePos", "i16"),
    (21, "savedRoutePos", "i16"), (22, "directionFix", "u8"), (23, "aboveAll", "u8"),
    (24, "turnedToPlayer", "u8"), (25, "effectList", "i32list"), (26, "walkAnim", "u8"),
    (27, "stepAnim", "u8"), (28, "blinkColour", "u32"), (29, "blinkPeriod", "i32"),
    (30, "blinkPhase", "i32"), (31, "blinkMode", "i32"), (32, "stepSize", "i32"),
    (33, "fadeTarget", "i32"), (34, "fadeTotal", "i32"), (35, "fadeRemaining", "i32"),
    (36, "overlayChips", "strlist"), (37, "patternOverride", "i32"), (38, "maskFlag", "u8"),
    (39, "subX", "i32"), (40, "subY", "i32"), (41, "animMode", "i32"),
]


def first_format(item):
    found = 0
    for start, fmt in GATES:
        if item >= start:
            found = fmt
    return found


def encode_string(raw):
    return struct.pack("<h", len(raw) + 1) + raw + b"\0"


def encode_route(route):
    out = bytes([route["animation_speed"], route["move_speed"], route["move_frequency"],
                 route["move_type"], route["options"], route["flags"]])
    out += struct.pack("<i", len(route["commands"]))
    for command in route["commands"]:
        out += bytes([command["code"], len(command["args"])])
        out += b"".join(struct.pack("<i", a) for a in command["args"])
        out += bytes([len(command["text"]) + 1]) + command["text"] + b"\0"
    return out


def encode(kind, value):
    if kind == "i32":
        return struct.pack("<i", value)
    if kind == "u32":
        return struct.pack("<I", value)
    if kind == "i16":
        return struct.pack("<h", value)
    if kind == "u8":
        return bytes([value])
    if kind == "str":
        return encode_string(value)
    if kind == "route":
        return encode_route(value)
    if kind == "i32list":
        return struct.pack("<i", len(value)) + b"".join(struct.pack("<i", v) for v in value)
    if kind == "strlist":
        return struct.pack("<h", len(value)) + b"".join(encode_string(v) for v in value)
    raise ValueError(kind)


def build_block(character, fmt):
    """The block of the character as a writer of format fmt wrote it."""
    return b"".join(encode(kind, character[field]) for item, field, kind in ITEMS if first_format(item) <= fmt)


# --- What a reader makes of a block ---

def utf8_cut(raw, limit):
    end = 0
    while end < len(raw):
        lead = raw[end]
        size = 4 if lead >= 0xF0 else 3 if lead >= 0xE0 else 2 if lead >= 0xC0 else 1
        if end + size > limit:
            break
        end += size
    return raw[:end]


def cp932_cut(raw, limit):
    end = 0
    while end < len(raw):
        lead = raw[end]
        size = 2 if 0x81 <= lead <= 0x9F or 0xE0 <= lead <= 0xFC else 1
        if end + size > limit:
            break
        end += size
    return raw[:end]


def chip_layout(name):
    layout = 0
    if b"T.png" in name or b"T.PNG" in name:
        layout = 1
    if b"TX.png" in name or b"TX.PNG" in name:
        layout = 2
    if b"$.png" in name or b"$.PNG" in name:
        layout = -1
    return layout


def loaded(character, fmt, utf8):
    """The fields of a fresh character after it read the block of character in format fmt."""
    out = dict(FRESH)
    for item, field, _ in ITEMS:
        if first_format(item) <= fmt:
            out[field] = character[field]
    # The chip name of a code-page save reaches the engine as UTF-8; overlay names stay as stored,
    # cut to the 255 bytes the reader's work area holds, at a character boundary; slots past the
    # fifth are dropped, and empty names at the end go.
    if not utf8:
        out["graphicName"] = character["graphicName"].decode("cp932").encode("utf-8")
    cut = utf8_cut if utf8 else cp932_cut
    overlays = [cut(name, 255) for name in out["overlayChips"]][:5]
    while overlays and overlays[-1] == b"":
        overlays.pop()
    out["overlayChips"] = overlays
    sub_x = out["subX"]
    sub_y = out["subY"]
    out["preciseX"] = out["x"] * TILE_SIZE * 2 + 4 * sub_x
    out["preciseY"] = out["y"] * TILE_SIZE * 2 + 4 * sub_y
    out["chipLayout"] = chip_layout(out["graphicName"])
    out["graphicReload"] = 1 if fmt >= 138 and character["overlayChips"] else 0
    return out


# --- The table ---

def text_of(value):
    return value.hex() if value else "-"


def route_text(route):
    parts = [route["move_type"], route["animation_speed"], route["move_speed"], route["move_frequency"],
             route["options"], route["flags"], len(route["commands"])]
    words = [str(p) for p in parts]
    for command in route["commands"]:
        words += [str(command["code"]), str(len(command["args"]))]
        words += [str(a) for a in command["args"]]
        words.append(text_of(command["text"]))
    return " ".join(words)


def field_text(field, value):
    if field in ("route", "savedRoute"):
        return route_text(value)
    if field == "graphicName":
        return text_of(value)
    if field == "effectList":
        return " ".join([str(len(value))] + [str(v) for v in value])
    if field == "overlayChips":
        return " ".join([str(len(value))] + [text_of(v) for v in value])
    return str(value)


EXPECTED_FIELDS = [field for _, field, _ in ITEMS] + ["preciseX", "preciseY", "chipLayout", "graphicReload"]


def variant(**changes):
    character = dict(BUSY)
    character.update(changes)
    return character


CP932_NAME = "キャラ/勇者T.png".encode("cp932")
CP932_OVERLAY = "帽子.png".encode("cp932")


def cases():
    """(name, character, format, utf8) of every block in the table."""
    found = [("busy character, format %d" % fmt, BUSY, fmt, True)
             for fmt in (111, 112, 115, 120, 133, 137, 138, 139)]
    found += [
        ("code-page texts: the chip name converted, overlays kept", variant(
            graphicName=CP932_NAME, overlayChips=[CP932_OVERLAY, b"", b"x.png"]), 139, False),
        ("seven overlays: the first five kept", variant(
            overlayChips=[b"a", b"b", b"c", b"d", b"e", b"f", b"g"]), 139, True),
        ("empty overlays only", variant(overlayChips=[b"", b""]), 139, True),
        ("an empty chip name", variant(graphicName=b"", overlayChips=[]), 139, True),
        ("long UTF-8 overlay names cut at a character", variant(
            overlayChips=[b"a" * 254 + "あ".encode() + b"b", b"c" * 255, b"d" * 300]), 139, True),
        ("long code-page overlay names cut at a character", variant(
            overlayChips=[b"a" * 254 + "漢".encode("cp932"), b"k" * 256]), 138, False),
    ]
    return found


def table_lines():
    lines = ["# Character blocks of save data and what a fresh character holds after reading each.",
             "# Written by tools/map/character_block.py; do not edit."]
    for name, character, fmt, utf8 in cases():
        lines.append("block %d %d %s" % (fmt, 1 if utf8 else 0, name))
        lines.append("bytes " + build_block(character, fmt).hex())
        after = loaded(character, fmt, utf8)
        for field in EXPECTED_FIELDS:
            lines.append("expect %s %s" % (field, field_text(field, after[field])))
        lines.append("end")
    return lines


def write_table(path):
    Path(path).write_text("\n".join(table_lines()) + "\n", encoding="ascii")


if __name__ == "__main__":
    write_table(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
