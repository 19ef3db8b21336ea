"""Outer form shared by the editor's data files.

Every data file is a short header followed by a little-endian body.  The
body is stored plain or scrambled by three seeded XOR passes, and most
files carry a one-byte sum of the plain body in the header.  This module
holds both directions: the builder used by the format writers and a small
independent reader used to check what they produce.
"""

import struct

# Format letters and the file letter of a plain header.
FORMAT_LETTERS = b"ZORV"

PASS_STEPS = (1, 2, 5)


class HeaderLayout:
    """Byte positions of one kind of data-file header."""

    def __init__(self, size, seed_positions, check_position, letter_positions,
                 letters, utf8_position):
        self.size = size
        self.seed_positions = seed_positions
        self.check_position = check_position  # None: the file has no sum
        self.letter_positions = letter_positions
        self.letters = letters
        self.utf8_position = utf8_position


HEADER_LAYOUTS = {
    "map": HeaderLayout(20, (0, 3, 9), 2, (10, 11, 12, 13, 14), b"ZORVM", 16),
    "common_events": HeaderLayout(10, (0, 3, 9), 2, (1, 4, 5, 7, 8), b"ZORVC", 6),
    "database": HeaderLayout(10, (0, 3, 9), 2, (1, 4, 5, 7, 8), b"ZORVM", 6),
    "tilesets": HeaderLayout(10, (0, 3, 9), 2, (1, 4, 5, 7, 8), b"ZORVM", 6),
    "game_dat": HeaderLayout(10, (0, 8, 6), None, (1, 4, 5, 7, 8), b"ZORVM", 9),
}


# ---------------------------------------------------------------------------
# The C runtime's generator and the scrambling passes


class CrtRandom:
    """The C runtime's linear congruential generator, reproduced bit for bit."""

    def __init__(self, seed=1):
        self.state = seed & 0xFFFFFFFF

    def seed(self, value):
        self.state = value & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def scramble_passes(image, start, end, seeds):
    """XORs image[start:end) in place with one pass per seed byte.

    The passes are their own inverse, so this both scrambles and
    descrambles.  All-zero seeds leave the image untouched, as the reader
    returns before any pass in that case.
    """
    if len(seeds) >= 1 and all(seed == 0 for seed in seeds):
        return
    generator = CrtRandom()
    for pass_index, seed in enumerate(seeds[:3]):
        generator.seed(seed & 0xFF)
        for position in range(start, end, PASS_STEPS[pass_index]):
            image[position] ^= generator.next() >> 12


def byte_sum(data, start=0, end=None):
    end = len(data) if end is None else end
    return sum(data[start:end]) & 0xFF


def descramble_data_file(image, start, end, seeds, check_mode, check_byte=None):
    """The player's scramble call with its check modes.

    Mode below 0: returns the sum of image[start:end) taken before the
    passes (the writers' direction).  Mode 0: passes only, returns None.
    Mode above 0: returns whether the sum taken after the passes equals
    `check_byte` (the readers' direction).  Seeds that are all zero return
    None at once, without passes or sum.
    """
    if len(seeds) >= 1 and all(seed == 0 for seed in seeds):
        return None
    result = byte_sum(image, start, end) if check_mode < 0 else None
    scramble_passes(image, start, end, seeds)
    if check_mode > 0:
        result = byte_sum(image, start, end) == check_byte
    return result


# ---------------------------------------------------------------------------
# Body encoding helpers


def as_int(value):
    """Accepts JSON numbers and "0x.." texts for byte-minded descriptions."""
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        return int(value, 0)
    raise ValueError("not an integer: %r" % (value,))


def u8(value):
    """One byte; negative values down to -128 are stored as signed bytes."""
    value = as_int(value)
    if not -128 <= value <= 255:
        raise ValueError("byte out of range: %d" % value)
    return bytes([value & 0xFF])


def i16(value):
    value = as_int(value)
    if not -0x8000 <= value <= 0xFFFF:
        raise ValueError("16-bit value out of range: %d" % value)
    return struct.pack("<H", value & 0xFFFF)


def i32(value):
    value = as_int(value)
    if not -0x80000000 <= value <= 0xFFFFFFFF:
        raise ValueError("32-bit value out of range: %d" % value)
    return struct.pack("<I", value & 0xFFFFFFFF)


def text_encoding(utf8):
    return "utf-8" if utf8 else "cp932"


def text_bytes(value, utf8):
    """The bytes of a text as the file stores them, without terminator.

    A text is a JSON string, or {"hex": "..."} for raw bytes, or
    {"text": "..."}; the dict forms may carry the knobs of `string`.
    """
    if isinstance(value, dict):
        if "hex" in value:
            return bytes.fromhex(value["hex"])
        value = value.get("text", "")
    if isinstance(value, bytes):
        return value
    return value.encode(text_encoding(utf8))


def string(value, utf8):
    """A length-prefixed text: i32 count including the terminator, bytes, 0.

    Dict knobs: "length" replaces the stored count, "terminator": false
    leaves the zero byte out.
    """
    data = text_bytes(value, utf8)
    terminator = True
    length = None
    if isinstance(value, dict):
        terminator = value.get("terminator", True)
        length = value.get("length")
    if terminator:
        data += b"\0"
    return i32(len(data) if length is None else length) + data


def byte_list(values):
    return b"".join(u8(value) for value in values)


def counted_bytes(values):
    return i32(len(values)) + byte_list(values)


def counted_i32s(values):
    return i32(len(values)) + b"".join(i32(value) for value in values)


def counted_strings(values, utf8):
    return i32(len(values)) + b"".join(string(value, utf8) for value in values)


# ---------------------------------------------------------------------------
# Whole files


def build_data_file(kind, body, options=None):
    """Wraps a plain body into a data file of the given kind.

    Options (all optional):
      utf8: bool, default True; utf8_flag: overrides the header flag only.
      seeds: three seed bytes in pass order, default [0, 0, 0].
      scrambled: bool, default False.  A plain file with non-zero seeds is
        stored plain and still carries its sum.
      damage: {"wrong_sum": bool, "check_byte": n, "flip_seed": pass index,
        "flip_mask": n, "append_hex": "..", "set_bytes": {offset: value},
        "cut_at": n} applied to the finished file in that order.
    """
    options = options or {}
    layout = HEADER_LAYOUTS[kind]
    seeds = [as_int(seed) & 0xFF for seed in options.get("seeds", [0, 0, 0])]
    if len(seeds) != 3:
        raise ValueError("a data file has three seed bytes")
    scrambled = bool(options.get("scrambled", False))
    utf8_flag = options.get("utf8_flag", options.get("utf8", True))
    damage = options.get("damage", {})

    header = bytearray(layout.size)
    if not scrambled:
        for position, letter in zip(layout.letter_positions, layout.letters):
            header[position] = letter
    if utf8_flag:
        header[layout.utf8_position] = ord("U")
    # Seeds go in after the letters: in Game.dat the second seed shares
    # byte 8 with the file letter, and a plain file keeps the letter.
    if scrambled or layout.check_position is not None:
        for position, seed in zip(layout.seed_positions, seeds):
            if not scrambled and position in layout.letter_positions:
                continue
            header[position] = seed
    if layout.check_position is not None:
        check = byte_sum(body)
        if damage.get("wrong_sum"):
            check = (check + 1) & 0xFF
        if "check_byte" in damage:
            check = as_int(damage["check_byte"]) & 0xFF
        header[layout.check_position] = check

    image = bytearray(header) + bytearray(body)
    if scrambled:
        scramble_passes(image, layout.size, len(image), seeds)
    if "append_hex" in damage:
        image += bytes.fromhex(damage["append_hex"])
    if "flip_seed" in damage:
        position = layout.seed_positions[as_int(damage["flip_seed"])]
        image[position] ^= as_int(damage.get("flip_mask", 1)) & 0xFF
    for offset, value in damage.get("set_bytes", {}).items():
        image[as_int(offset)] = as_int(value) & 0xFF
    if "cut_at" in damage:
        del image[as_int(damage["cut_at"]):]
    return bytes(image)


# ---------------------------------------------------------------------------
# Reader, for self-checks


class DataFileImage:
    """A data file read the way the player reads it: header, then body."""

    def __init__(self, kind, data):
        self.layout = HEADER_LAYOUTS[kind]
        self.image = bytearray(data)
        layout = self.layout
        self.seeds = [self.image[p] for p in layout.seed_positions]
        self.check_byte = (self.image[layout.check_position]
                           if layout.check_position is not None else None)
        self.plain = all(self.image[p] == letter for p, letter
                         in zip(layout.letter_positions, layout.letters))
        if not self.plain:
            scramble_passes(self.image, layout.size, len(self.image), self.seeds)
        self.utf8 = self.image[layout.utf8_position] == ord("U")

    @property
    def body(self):
        return bytes(self.image[self.layout.size:])

    def sum_matches(self, consumed_end=None):
        """True when the sum holds over the body up to `consumed_end`.

        Files without a check byte, and files whose seeds are all zero,
        are never checked and always pass.
        """
        if self.check_byte is None or not any(self.seeds):
            return True
        end = len(self.image) if consumed_end is None else consumed_end
        return descramble_data_file(self.image, self.layout.size, end, [], 3,
                                    self.check_byte)


class BodyReader:
    """A cursor over a plain body, for the self-check readers."""

    def __init__(self, data, position=0, utf8=True):
        self.data = bytes(data)
        self.position = position
        self.utf8 = utf8

    def take(self, count):
        if count < 0 or self.position + count > len(self.data):
            raise ValueError("read past the end at %d" % self.position)
        chunk = self.data[self.position:self.position + count]
        self.position += count
        return chunk

    def u8(self):
        return self.take(1)[0]

    def s8(self):
        return struct.unpack("<b", self.take(1))[0]

    def i16(self):
        return struct.unpack("<h", self.take(2))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def string(self):
        raw = self.take(self.i32())
        return raw.split(b"\0", 1)[0].decode(text_encoding(self.utf8))
