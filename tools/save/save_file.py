"""Save files from the outside: read one, check it, damage it for tests, add a replay block,
write it again as an older format stored it.

A save file is a 20-byte header (scramble seeds at 0, 3 and 9, the check byte at 2, 'U' at 6
for UTF-8 texts, 0 at 8, filler elsewhere) and a body from offset 20: the start byte 25, the
game title (uint16 count, text, zero), the uint16 format, the game blocks, the changeable
database (separator 111, int32 table count, tables), the replay flag (0, or 1 and the replay
block) and the end byte 25. The body is scrambled by up to three XOR passes of the C library's
generator, one per seed, stepping 1, 2 and 5 bytes; the check byte is the 8-bit sum of the plain
body up to the end byte.

Run as a script:
  save_file.py show FILE
  save_file.py replay FILE FRAMES:BUTTONS [FRAMES:BUTTONS ...] [--seed N]
where BUTTONS is the replay value of the polls (bit 0 up, 1 down, 2 left, 3 right, 4 decide,
5 cancel, 6 sub, 7 fourth).
"""

import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from tools.map import character_block, save_blocks  # noqa: E402
from tools.save import system_block  # noqa: E402

HEADER = 20
START_BYTE = 25
END_BYTE = 25
DATABASE_SEPARATOR = 111
TABLE_TAG = -2
PASS_STEPS = (1, 2, 5)
SEED_ENTRY = 250
SEED_CHECK = 251
LONGEST_RUN = 240


class SaveError(Exception):
    pass


class CRandom:
    """The C library's rand(): state * 214013 + 2531011, bits 16 to 30."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def seeds_of(data):
    return data[0], data[3], data[9]


def xor_passes(data, seeds, end=None):
    """The scramble of the body in place (its own inverse); nothing when every seed is 0."""
    end = len(data) if end is None else end
    if not any(seeds):
        return
    for seed, step in zip(seeds, PASS_STEPS):
        random = CRandom(seed)
        for i in range(HEADER, end, step):
            data[i] ^= (random.next() >> 12) & 0xFF


def plain_image(raw):
    data = bytearray(raw)
    if len(data) > HEADER:
        xor_passes(data, seeds_of(data))
    return data


def byte_sum(data, start, end):
    return sum(data[start:end]) & 0xFF


class Reader:
    def __init__(self, data, position):
        self.data = data
        self.position = position

    def take(self, count):
        if count < 0 or self.position + count > len(self.data):
            raise SaveError("read past the end at %d" % self.position)
        chunk = self.data[self.position:self.position + count]
        self.position += count
        return chunk

    def u8(self):
        return self.take(1)[0]

    def i16(self):
        return struct.unpack("<h", self.take(2))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def string16(self):
        count = self.i16()
        if count < 1:
            raise SaveError("bad string count %d" % count)
        return bytes(self.take(count)).split(b"\0", 1)[0]

    def string32(self):
        count = self.i32()
        if count < 1:
            raise SaveError("bad string count %d" % count)
        return bytes(self.take(count)).split(b"\0", 1)[0]


def _read_tables(reader, count):
    tables = []
    for _ in range(count):
        if reader.i32() != TABLE_TAG:
            raise SaveError("table without its tag")
        reader.i32()  # name source mode
        field_count = reader.i32()
        if field_count < 0 or field_count * 4 > len(reader.data) - reader.position:
            raise SaveError("bad field count")
        codes = [reader.i32() for _ in range(field_count)]
        integers = sum(1 for code in codes if 1000 <= code <= 1999)
        strings = sum(1 for code in codes if 2000 <= code <= 2999)
        rows = reader.i32()
        if rows < 0 or rows * (4 * integers + 5 * strings) > len(reader.data) - reader.position:
            raise SaveError("bad row count")
        for _ in range(rows):
            reader.take(4 * integers)
            for _ in range(strings):
                reader.string32()
        tables.append({"fields": codes, "rows": rows})
    return tables


def read_replay(reader):
    """The replay block after its flag 1: a list of (code, value)."""
    count = reader.i32()
    if count < 0 or count * 2 > len(reader.data) - reader.position:
        raise SaveError("bad replay count")
    entries = []
    for _ in range(count):
        code = reader.u8()
        value = reader.u8() if code < SEED_ENTRY else reader.i32()
        entries.append((code, value))
    return entries


def _tail_from(data, separator):
    """The database block and what follows, when they parse from separator to the end byte."""
    reader = Reader(data, separator + 1)
    count = reader.i32()
    if count < 0 or count > 100000:
        raise SaveError("bad table count")
    tables = _read_tables(reader, count)
    flag_at = reader.position
    flag = reader.u8()
    replay = read_replay(reader) if flag == 1 else None
    if flag not in (0, 1):
        raise SaveError("bad replay flag")
    end_at = reader.position
    if end_at >= len(data):
        raise SaveError("no end byte")
    return {"database_at": separator, "tables": tables, "replay_flag_at": flag_at, "replay_flag": flag,
            "replay": replay, "end_at": end_at}


def find_tail(data, start):
    """Finds the changeable database block (separator 111, table count, tables with their tag -2)
    that is followed by the replay flag and the end byte. The same bytes may occur inside other
    blocks: the first that parses up to the last byte of the file wins, else the first that parses
    up to an end byte (a file with bytes after its end)."""
    signature = bytes([DATABASE_SEPARATOR])
    found = None
    at = data.find(signature, start)
    while at >= 0:
        following = data[at + 5:at + 9]
        count = struct.unpack("<i", data[at + 1:at + 5])[0] if at + 5 <= len(data) else -1
        if count == 0 or following == struct.pack("<i", TABLE_TAG):
            try:
                tail = _tail_from(data, at)
                if tail["end_at"] == len(data) - 1 and data[tail["end_at"]] == END_BYTE:
                    return tail
                if found is None and data[tail["end_at"]] == END_BYTE:
                    found = tail
            except (SaveError, struct.error):
                pass
        at = data.find(signature, at + 1)
    if found is None:
        raise SaveError("no database block followed by the replay flag and the end byte")
    return found


def read_save(raw):
    """What the file says: its header bytes, the check, the title, the format and the tail."""
    if len(raw) <= HEADER:
        raise SaveError("a file of %d bytes holds no save" % len(raw))
    data = plain_image(raw)
    info = {"length": len(raw), "seeds": seeds_of(raw), "byte6": raw[6], "byte8": raw[8],
            "check_byte": raw[2], "start_byte": data[HEADER], "utf8": raw[6] == ord("U")}
    reader = Reader(data, HEADER + 1)
    info["title"] = reader.string16().decode("utf-8", "replace")
    info["format"] = reader.i16()
    info["blocks_at"] = reader.position
    tail = find_tail(data, reader.position)
    info.update(tail)
    info["end_byte"] = data[tail["end_at"]]
    info["bytes_after_end"] = len(data) - tail["end_at"] - 1
    info["check_ok"] = (not any(info["seeds"])) or byte_sum(data, HEADER, tail["end_at"] + 1) == raw[2]
    return info


def write_image(plain, seeds=None):
    """The file image of a plain body: the check byte fixed, scrambled with the seeds (those of
    the image when not given); all seeds 0 store it plain."""
    data = bytearray(plain)
    if seeds is not None:
        data[0], data[3], data[9] = seeds
    end = len(data)
    try:
        end = find_tail(data, HEADER)["end_at"] + 1
    except SaveError:
        pass
    data[2] = byte_sum(data, HEADER, end)
    xor_passes(data, seeds_of(data))
    return bytes(data)


def replay_entries(runs, seed):
    """(frames, buttons) runs as replay entries: the seed entry, then runs of at most 240 polls."""
    entries = [(SEED_ENTRY, seed)]
    for frames, buttons in runs:
        while frames > 0:
            length = min(frames, LONGEST_RUN)
            entries.append((length, buttons & 0xFF))
            frames -= length
    return entries


def encode_replay(entries):
    out = bytearray([1]) + struct.pack("<i", len(entries))
    for code, value in entries:
        out.append(code)
        out += bytes([value & 0xFF]) if code < SEED_ENTRY else struct.pack("<i", value)
    return bytes(out)


def with_replay(raw, runs, seed=0):
    """The save with its replay flag replaced by a replay block of the runs, the check byte
    fixed and scrambled again with its own seeds."""
    return with_replay_entries(raw, replay_entries(runs, seed))


def with_replay_entries(raw, entries):
    """The save with its replay flag replaced by a replay block of the (code, value) entries, as
    another build's recording would hold them (seed checks among them)."""
    data = plain_image(raw)
    tail = find_tail(data, HEADER)
    body = data[:tail["replay_flag_at"]] + encode_replay(entries) + bytes([END_BYTE])
    return write_image(body)


# ---- Damage for tests: each takes a valid file image and gives a damaged one ----

def with_start_byte(raw, value):
    data = plain_image(raw)
    data[HEADER] = value
    return write_image(data)


def with_title(raw, title):
    data = plain_image(raw)
    reader = Reader(data, HEADER + 1)
    reader.string16()
    text = title.encode("utf-8") + b"\0"
    data = data[:HEADER + 1] + struct.pack("<H", len(text)) + text + data[reader.position:]
    return write_image(data)


def with_format(raw, number):
    data = plain_image(raw)
    reader = Reader(data, HEADER + 1)
    reader.string16()
    data[reader.position:reader.position + 2] = struct.pack("<h", number)
    return write_image(data)


def with_wrong_check_byte(raw):
    data = bytearray(raw)
    data[2] ^= 0x5A
    return bytes(data)


def with_bytes_after_end(raw, count, fill=0x7E):
    return bytes(raw) + bytes([fill]) * count


def unscrambled(raw):
    """The same save stored plain (all seeds 0)."""
    return write_image(plain_image(raw), seeds=(0, 0, 0))


def map_block_offsets(raw):
    """Offsets in the plain image of the counts at the start of the current map block: the map
    size, the tile attribute count and the event count."""
    info = read_save(raw)
    offsets = {}
    _read_map_block(Reader(plain_image(raw), info["blocks_at"]), info["format"], offsets)
    return offsets


def _read_route(reader):
    """A move route in the form of tools/map/character_block.py."""
    route = dict(zip(("animation_speed", "move_speed", "move_frequency", "move_type", "options", "flags"),
                     reader.take(6)))
    route["commands"] = []
    for _ in range(_count(reader, reader.i32(), 3)):
        code = reader.u8()
        args = [reader.i32() for _ in range(reader.u8())]
        text = bytes(reader.take(reader.u8())).split(b"\0", 1)[0]
        route["commands"].append({"code": code, "args": args, "text": text})
    return route


def _count(reader, count, least_bytes):
    """A stored count, refused when its items could not fit in what is left."""
    if count < 0 or count * least_bytes > len(reader.data) - reader.position:
        raise SaveError("bad count %d at %d" % (count, reader.position))
    return count


def _read_character(reader, fmt):
    """One character block (an event of the map block, or the player or a follower) as the
    fields of tools/map/character_block.py; the items the format lacks are left out."""
    character = {}
    for item, field, kind in character_block.ITEMS:
        if character_block.first_format(item) > fmt:
            break
        if kind == "u8":
            value = reader.u8()
        elif kind == "i16":
            value = reader.i16()
        elif kind == "i32":
            value = reader.i32()
        elif kind == "u32":
            value = reader.i32() & 0xFFFFFFFF
        elif kind == "str":
            value = reader.string16()
        elif kind == "route":
            value = _read_route(reader)
        elif kind == "i32list":
            value = [reader.i32() for _ in range(_count(reader, reader.i32(), 4))]
        elif kind == "strlist":
            value = [reader.string16() for _ in range(_count(reader, reader.i16(), 3))]
        character[field] = value
    return character


def _read_map_block(reader, fmt, offsets=None):
    """The current map block, by the format gates the player reads it with, in the form of
    tools/map/save_blocks.py (width, height and cells None below format 105, cells None for
    layers left out, zoom None below 114); offsets, when given, receives where the map size, the
    tile attribute count and the event count stand."""
    offsets = {} if offsets is None else offsets
    m = {"mapId": reader.i32(), "scrollX": reader.i32(), "scrollY": reader.i32(), "width": None,
         "height": None, "cells": None, "zoom": None}
    if fmt >= 105:
        offsets["width"] = reader.position
        m["width"] = reader.i32()
        offsets["height"] = reader.position
        m["height"] = reader.i32()
        if struct.unpack("<i", reader.data[reader.position:reader.position + 4])[0] == -1:
            reader.take(4)
        else:
            cells = 3 * _count(reader, m["width"] * m["height"], 12) if m["width"] > 0 and m["height"] > 0 else 0
            m["cells"] = list(struct.unpack("<%di" % cells, reader.take(4 * cells)))
    m["base"] = reader.string32()
    m["names"] = [reader.string32() for _ in range(save_blocks.name_count(fmt))]
    offsets["attributes"] = reader.position
    count = _count(reader, reader.i32(), 1)
    m["attributes"] = [reader.i32() for _ in range(count)] if fmt >= 100 else list(reader.take(count))
    offsets["events"] = reader.position
    m["events"] = [_read_character(reader, fmt) for _ in range(_count(reader, reader.i32(), 1))]
    if fmt >= 114:
        m["zoom"] = [reader.i32() for _ in range(11)]
    m["extra"] = [reader.i32() for _ in range(_count(reader, reader.i32(), 4))]
    return m


def _text_of(reader, fmt):
    """A text of the variable block: an int32 count of its bytes and zero from format 111, an
    int16 byte count before."""
    return reader.string32() if fmt >= 111 else reader.string16()


def _text_bytes(text, fmt):
    return struct.pack("<i" if fmt >= 111 else "<h", len(text) + 1) + text + b"\0"


def _read_variable_block(reader, fmt):
    """The variable block: the random seed, the self variables of map events (per map, per event,
    a list of values), the numbered lists, the string variables (bytes) and the self variables of
    common events (integers and texts, per event)."""
    v = {"seed": reader.i32(), "mapSelf": []}
    for _ in range(_count(reader, reader.i32(), 4)):
        v["mapSelf"].append([[reader.i32() for _ in range(reader.u8())]
                             for _ in range(_count(reader, reader.i32(), 1))])
    v["lists"] = [[reader.i32() for _ in range(_count(reader, reader.i32(), 4))]
                  for _ in range(_count(reader, reader.i32(), 4))]
    v["strings"] = [_text_of(reader, fmt) for _ in range(_count(reader, reader.i32(), 3))]
    v["commonInts"] = [[reader.i32() for _ in range(reader.u8())] for _ in range(_count(reader, reader.i32(), 1))]
    v["commonStrings"] = [[_text_of(reader, fmt) for _ in range(reader.u8())]
                          for _ in range(_count(reader, reader.i32(), 1))]
    return v


def variable_block(fmt, v):
    """The variable block of format fmt from the fields _read_variable_block gives."""
    out = struct.pack("<ii", v["seed"], len(v["mapSelf"]))
    for events in v["mapSelf"]:
        out += struct.pack("<i", len(events))
        out += b"".join(bytes([len(slots)]) + struct.pack("<%di" % len(slots), *slots) for slots in events)
    out += struct.pack("<i", len(v["lists"]))
    out += b"".join(struct.pack("<i%di" % len(values), len(values), *values) for values in v["lists"])
    out += struct.pack("<i", len(v["strings"])) + b"".join(_text_bytes(text, fmt) for text in v["strings"])
    out += struct.pack("<i", len(v["commonInts"]))
    out += b"".join(bytes([len(values)]) + struct.pack("<%di" % len(values), *values) for values in v["commonInts"])
    out += struct.pack("<i", len(v["commonStrings"]))
    out += b"".join(bytes([len(texts)]) + b"".join(_text_bytes(text, fmt) for text in texts)
                    for texts in v["commonStrings"])
    return out


def _read_player_block(reader, fmt):
    p = {"player": _read_character(reader, fmt)}
    p["followers"] = [_read_character(reader, fmt) for _ in range(_count(reader, reader.i32(), 1))]
    p["formation"], p["stepRecorded"] = reader.u8(), reader.u8()
    p["steps"] = [reader.i32() for _ in range(_count(reader, reader.i32(), 4))]
    p["shifts"] = ([(reader.i32(), reader.i32()) for _ in range(_count(reader, reader.i32(), 8))]
                   if fmt >= 138 else [])
    return p


def player_block(fmt, p):
    """The player block of format fmt from the fields _read_player_block gives; characters hold
    every item of the current format (tools/map/character_block.py fills the ones an older block
    lacked with their values of construction)."""
    def block(character):
        return character_block.build_block(dict(character_block.FRESH, **character), fmt)

    out = block(p["player"]) + struct.pack("<i", len(p["followers"]))
    out += b"".join(block(follower) for follower in p["followers"])
    out += bytes([p["formation"], p["stepRecorded"]])
    out += struct.pack("<i", len(p["steps"])) + b"".join(struct.pack("<i", v) for v in p["steps"])
    if fmt >= 138:
        out += struct.pack("<i", len(p["shifts"])) + b"".join(struct.pack("<ii", *pair) for pair in p["shifts"])
    return out


def in_format(raw, fmt):
    """The game state of a save (one without pictures) as a writer of the older format fmt (99 or
    above) stored it: each block in that format's layout, the items the format lacks left out;
    the map block below 105 holds no size or layers. The changeable database keeps its bytes, so
    its texts (and those of the variables) must hold no text codes below format 125, whose codes
    were numbered otherwise. Scrambled with the save's own seeds, its check byte fixed."""
    info = read_save(raw)
    data = plain_image(raw)
    source = info["format"]
    reader = Reader(data, info["blocks_at"])
    m = _read_map_block(reader, source)
    if fmt < 105 and m["width"] is None:
        raise SaveError("the save holds no map size to leave out")
    m["zoom"] = m["zoom"] or [0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100]
    m["names"] = (m["names"] + [b""] * 31)[:31]
    m["events"] = [dict(character_block.FRESH, **event) for event in m["events"]]
    values, _, reader.position = system_block.parse_from(data, reader.position, source)
    v = _read_variable_block(reader, source)
    p = _read_player_block(reader, source)
    if reader.u8() != 0 or reader.u8() != 0:
        raise SaveError("a save with pictures is not rewritten")
    if reader.position != info["database_at"]:
        raise SaveError("the blocks end at %d, the database block begins at %d" % (reader.position,
                                                                                 info["database_at"]))
    body = (bytes(data[:HEADER + 1]) + _title_bytes(data)
            + struct.pack("<h", fmt) + save_blocks.map_block(fmt, m) + system_block.write(values, fmt)
            + variable_block(fmt, v) + player_block(fmt, p) + struct.pack("<H", 0)
            + bytes(data[info["database_at"]:info["replay_flag_at"]]) + bytes([0, END_BYTE]))
    return write_image(body)


def _blocks_to_variables(raw):
    """(reader at the variable block, format, map block) of a save."""
    info = read_save(raw)
    data = plain_image(raw)
    fmt = info["format"]
    reader = Reader(data, info["blocks_at"])
    m = _read_map_block(reader, fmt)
    _, _, reader.position = system_block.parse_from(data, reader.position, fmt)
    return reader, fmt, m


def characters(raw):
    """The character blocks of a save as the fields of tools/map/character_block.py (the items
    its format lacks left out): "events" of the current map, "player" and "followers"."""
    reader, fmt, m = _blocks_to_variables(raw)
    _read_variable_block(reader, fmt)
    p = _read_player_block(reader, fmt)
    return {"events": m["events"], "player": p["player"], "followers": p["followers"]}


def variables(raw):
    """The variable block of a save: "seed", "mapSelf", "lists" (the numbered variable lists, the
    normal variables first), "strings", "commonInts" and "commonStrings"."""
    reader, fmt, _ = _blocks_to_variables(raw)
    return _read_variable_block(reader, fmt)


def _title_bytes(data):
    reader = Reader(data, HEADER + 1)
    reader.string16()
    return bytes(data[HEADER + 1:reader.position])


def system_block_range(raw):
    """(plain image, format, start, end) of the system state block: it follows the current map
    block."""
    info = read_save(raw)
    data = plain_image(raw)
    reader = Reader(data, info["blocks_at"])
    _read_map_block(reader, info["format"])
    start = reader.position
    try:
        _, _, end = system_block.parse_from(data, start, info["format"])
    except (system_block.BlockError, struct.error, UnicodeDecodeError) as error:
        raise SaveError("no system block at %d: %s" % (start, error))
    return data, info["format"], start, end


def system_values(raw):
    """The fields of the save's system state block by the names of tools/save/system_block.py."""
    data, fmt, start, _ = system_block_range(raw)
    return system_block.parse_from(data, start, fmt)[0]


def with_system_values(raw, changes):
    """The save with fields of its system state block changed (a dict of names and values), the
    check byte fixed and scrambled again with its own seeds. Fields no event command reaches,
    such as the map-setting mode, are set this way."""
    data, fmt, start, end = system_block_range(raw)
    values = system_block.parse_from(data, start, fmt)[0]
    unknown = set(changes) - set(values)
    if unknown:
        raise SaveError("no such system fields in format %d: %s" % (fmt, ", ".join(sorted(unknown))))
    values.update(changes)
    return write_image(data[:start] + system_block.write(values, fmt) + data[end:])


def with_int32(raw, offset, value):
    """An unscrambled copy with the int32 at offset (in the plain image) replaced."""
    data = plain_image(raw)
    data[offset:offset + 4] = struct.pack("<i", value)
    return write_image(data, seeds=(0, 0, 0))


def _show(path):
    with open(path, "rb") as file:
        info = read_save(file.read())
    for key in ("length", "seeds", "title", "format", "utf8", "byte8", "start_byte", "check_byte", "check_ok",
                "replay_flag", "end_byte", "bytes_after_end"):
        print("%s: %s" % (key, info[key]))
    if info["replay"] is not None:
        print("replay: %s" % " ".join("%d:%d" % entry for entry in info["replay"]))


def _replay(path, arguments):
    seed = 0
    runs = []
    rest = list(arguments)
    while rest:
        item = rest.pop(0)
        if item == "--seed":
            seed = int(rest.pop(0))
        else:
            frames, buttons = item.split(":")
            runs.append((int(frames), int(buttons, 0)))
    with open(path, "rb") as file:
        raw = file.read()
    with open(path, "wb") as file:
        file.write(with_replay(raw, runs, seed))


def main(argv):
    if len(argv) >= 3 and argv[1] == "show":
        _show(argv[2])
    elif len(argv) >= 4 and argv[1] == "replay":
        _replay(argv[2], argv[3:])
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
