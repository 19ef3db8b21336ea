#!/usr/bin/env python3
"""A strict reader of DXA archives (version 8), kept apart from the writer so the
writer's tests can read back what it produced.

It decodes every stage (XOR, Huffman whole and partial, LZ), checks the tables
for consistency and, in strict mode, that the data area holds exactly the
stored bytes of the files with nothing left over. Standard library only; CRC-32
comes from zlib.

    python3 tools/dxa/dxa_decode.py ARCHIVE [--key STRING] [--extract FOLDER]
"""

import argparse
import collections
import os
import struct
import sys
import zlib

DEFAULT_KEY_STRING = b"QMTWPKSE"
ALL_ONES = 0xFFFFFFFFFFFFFFFF
READER_CODES = (932, 936, 949, 950, 1200, 1201, 1252, 32764, 32766, 32767, 65001)
CODECS = {932: "cp932", 936: "gbk", 949: "cp949", 950: "cp950", 1252: "cp1252", 32764: "iso8859_15",
          65001: "utf-8", 1200: "utf-16-le", 1201: "utf-16-be", 32766: "utf-32-le", 32767: "utf-32-be"}


class DxaFormatError(Exception):
    pass


def _check(condition, message):
    if not condition:
        raise DxaFormatError(message)


def _bump(stats, name, n=1):
    if stats is not None and n:
        stats[name] += n


# ---------------------------------------------------------------------------
# Keys


def make_key(text, length=0):
    text = bytes(text)
    if length == 0:
        length = text.index(b"\0") if b"\0" in text else len(text)
    text = text[:length]
    if length < 4:
        text += DEFAULT_KEY_STRING
    a = zlib.crc32(bytes(text[i] for i in range(0, len(text), 2)))
    b = zlib.crc32(bytes(text[i] for i in range(1, len(text), 2)))
    return struct.pack("<I", a) + struct.pack("<I", b)[:3]


def xor_key(buffer, key, position):
    return bytes(value ^ key[(position + j) % 7] for j, value in enumerate(buffer))


# ---------------------------------------------------------------------------
# LZ


def lz_decode(stream, stats=None, trace=None):
    """Decodes one LZ stream; checks that its sizes agree with what it holds."""
    stream = bytes(stream)
    _check(len(stream) >= 9, "LZ stream shorter than its header")
    decoded_size, encoded_size, escape = struct.unpack_from("<IIB", stream)
    _check(encoded_size >= 9, "LZ encoded size below the header size")
    _check(encoded_size <= len(stream), "LZ stream cut short")
    out = bytearray()
    pos = 9
    end = encoded_size
    previous_field = 0
    seen_match = False
    while pos < end:
        nxt = stream.find(escape, pos, end)
        if nxt < 0:
            nxt = end
        if nxt > pos:
            if trace is not None:
                trace.append(("literals", len(out), nxt - pos))
            _bump(stats, "lz.literal", nxt - pos)
            out += stream[pos:nxt]
            pos = nxt
            continue
        _check(pos + 1 < end, "LZ escape at the end of the stream")
        c = stream[pos + 1]
        pos += 2
        if c == escape:
            out.append(escape)
            _bump(stats, "lz.literal_escape")
            if trace is not None:
                trace.append(("literals", len(out) - 1, 1))
            continue
        if c > escape:
            code = c - 1
            _bump(stats, "lz.code_above_escape")
        else:
            code = c
            _bump(stats, "lz.code_below_escape")
        length_field = code >> 3
        if code & 4:
            _check(pos < end, "LZ stream ends inside a match")
            length_field += stream[pos] << 5
            pos += 1
            _bump(stats, "lz.extra_length")
        length = length_field + 4
        width = code & 3
        if width == 3:
            if not seen_match:
                _bump(stats, "lz.repeat_initial")
            _bump(stats, "lz.repeat_distance")
            field = previous_field
        else:
            _check(pos + width + 1 <= end, "LZ stream ends inside a distance")
            field = int.from_bytes(stream[pos:pos + width + 1], "little")
            pos += width + 1
            _bump(stats, ("lz.distance_1byte", "lz.distance_2byte", "lz.distance_3byte")[width])
        distance = field + 1
        previous_field = field
        seen_match = True
        _check(distance <= len(out), "LZ match reaches before the start")
        if distance < length:
            _bump(stats, "lz.overlap")
        if length == 4:
            _bump(stats, "lz.min_length")
        if length == 8195:
            _bump(stats, "lz.max_length")
        if trace is not None:
            trace.append(("match", len(out), length, distance, width == 3))
        start = len(out) - distance
        if distance >= length:
            out += out[start:start + length]
        else:
            pattern = bytes(out[start:])
            out += (pattern * (length // distance + 1))[:length]
    _check(len(out) == decoded_size, "LZ decoded %d bytes, header says %d" % (len(out), decoded_size))
    return bytes(out)


# ---------------------------------------------------------------------------
# Huffman


class _MsbReader:
    def __init__(self, data):
        self.data = data
        self.bit = 0

    def read(self, count):
        value = 0
        for _ in range(count):
            byte = self.bit >> 3
            _check(byte < len(self.data), "Huffman header runs past the block")
            value = (value << 1) | ((self.data[byte] >> (7 - (self.bit & 7))) & 1)
            self.bit += 1
        return value


def _build_tree(weights):
    """Nodes 0-255 leaves, 256-510 made by 255 merges; returns (child0, child1)."""
    weight = list(weights)
    child0 = [-1] * 511
    child1 = [-1] * 511
    active = list(range(256))  # parentless nodes in index order: min() keeps the earliest on a tie
    for made in range(256, 511):
        first = min(active, key=weight.__getitem__)
        active.remove(first)
        second = min(active, key=weight.__getitem__)
        active.remove(second)
        child0[made], child1[made] = first, second
        weight.append(weight[first] + weight[second])
        active.append(made)
    return child0, child1


def huffman_read_header(block):
    reader = _MsbReader(block)
    size = reader.read(reader.read(6) + 1)
    encoded = reader.read(reader.read(6) + 1)
    weights = []
    previous = 0
    for index in range(256):
        width = reader.read(3) * 2 + 2
        sign = reader.read(1)
        field = reader.read(width)
        if index == 0:
            value = field
        else:
            value = (previous - field if sign else previous + field) & 0xFFFF
        weights.append(value)
        previous = value
    return size, encoded, weights, (reader.bit + 7) // 8


def huffman_decode(block, use_table=True, stats=None):
    """Decodes one Huffman block; returns (decoded bytes, block bytes used).

    With use_table, all but the last 17 symbols go through a 9-bit lookup
    table (the fast path a reader may take); the rest bit by bit. Never reads
    beyond the block.
    """
    block = bytes(block)
    size, encoded, weights, start = huffman_read_header(block)
    if size == 0:
        return b"", start
    child0, child1 = _build_tree(weights)
    root = 510
    data = block
    limit_bits = (len(data) - start) * 8
    bit = 0

    def bit_at(p):
        _check(p < limit_bits, "Huffman codes run past the block")
        return (data[start + (p >> 3)] >> (p & 7)) & 1

    out = bytearray()
    if use_table and size > 17:
        table = []
        for window in range(512):
            node, depth = root, 0
            while node >= 256 and depth < 9:
                node = child1[node] if (window >> depth) & 1 else child0[node]
                depth += 1
            table.append((node, depth))
        while len(out) < size - 17:
            _check(bit + 9 <= limit_bits, "Huffman window runs past the block")
            window = 0
            for j in range(9):
                window |= bit_at(bit + j) << j
            node, depth = table[window]
            bit += depth
            if depth == 9 and node >= 256:
                _bump(stats, "huffman.table_continue")
            while node >= 256:
                node = child1[node] if bit_at(bit) else child0[node]
                bit += 1
            out.append(node)
    while len(out) < size:
        node = root
        while node >= 256:
            node = child1[node] if bit_at(bit) else child0[node]
            bit += 1
        out.append(node)
    used = start + (bit + 7) // 8
    return bytes(out), used


# ---------------------------------------------------------------------------
# Base64


_B64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def base64_decode(text):
    """Decodes Base64 text with the 6-character size prefix."""
    if isinstance(text, str):
        text = text.encode("latin-1")
    values = [_B64.find(c) if _B64.find(c) >= 0 else 0 for c in text]
    _check(len(values) >= 6, "Base64 text shorter than its size prefix")
    v = values
    b0 = (v[0] << 2 | v[1] >> 4) & 0xFF
    b1 = (v[1] << 4 | v[2] >> 2) & 0xFF
    b2 = (v[2] << 6 | v[3]) & 0xFF
    b3 = ((v[4] << 6 | v[5]) >> 4) & 0xFF
    size = b0 | b1 << 8 | b2 << 16 | b3 << 24
    out = bytearray()
    body = v[6:]
    for i in range(0, len(body), 4):
        group = body[i:i + 4] + [0] * (4 - len(body[i:i + 4]))
        triple = group[0] << 18 | group[1] << 12 | group[2] << 6 | group[3]
        out += triple.to_bytes(3, "big")
    _check(len(out) >= size, "Base64 text holds fewer bytes than its size")
    return bytes(out[:size])


# ---------------------------------------------------------------------------
# Names


def _char_bytes(text, i, code):
    b = text[i]
    if code == 932:
        return 2 if (0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC) else 1
    if code in (936, 949, 950):
        return 2 if b >= 0x80 else 1
    if code == 65001:
        if b < 0x80:
            return 1
        for n, lead_mask, lead in ((2, 0xE0, 0xC0), (3, 0xF0, 0xE0), (4, 0xF8, 0xF0), (5, 0xFC, 0xF8),
                                   (6, 0xFE, 0xFC)):
            if b & lead_mask == lead:
                return n
        raise DxaFormatError("invalid UTF-8 in a name")
    if code == 1200:
        return 4 if 0xD8 <= text[i + 1] <= 0xDB else 2
    if code == 1201:
        return 4 if 0xD8 <= text[i] <= 0xDB else 2
    if code in (32766, 32767):
        return 4
    return 1


def _unit(code):
    return {1200: 2, 1201: 2, 32766: 4, 32767: 4}.get(code, 1)


def _ascii_at(text, i, code):
    """The ASCII letter value of a one-unit character at i, or None."""
    if code in (1200, 32766):
        value = int.from_bytes(text[i:i + _unit(code)], "little")
    elif code in (1201, 32767):
        value = int.from_bytes(text[i:i + _unit(code)], "big")
    else:
        value = text[i]
    return value


def search_name(component, code):
    """(unit count, parity, upper-case bytes padded) of a path component."""
    out = bytearray()
    i = 0
    unit = _unit(code)
    while i < len(component):
        n = _char_bytes(component, i, code)
        piece = bytearray(component[i:i + n])
        if n == unit:
            value = _ascii_at(component, i, code)
            if ord("a") <= value <= ord("z"):
                big = code in (1201, 32767)
                piece = bytearray((value - 32).to_bytes(unit, "big" if big else "little"))
        out += piece
        i += n
    units = (len(out) + 4) // 4
    return units, sum(out) & 0xFFFF, bytes(out) + b"\0" * (units * 4 - len(out))


def _terminated(text, unit):
    for i in range(0, len(text) - unit + 1, unit):
        if text[i:i + unit] == b"\0" * unit:
            return text[:i]
    raise DxaFormatError("name without terminator")


def split_path(path, code):
    """Splits an encoded path at "\\" and "/" characters (never at a trail byte)."""
    parts, i, start = [], 0, 0
    unit = _unit(code)
    while i < len(path):
        n = _char_bytes(path, i, code)
        if n == unit and _ascii_at(path, i, code) in (0x2F, 0x5C):
            parts.append(path[start:i])
            start = i + n
        i += n
    parts.append(path[start:])
    return parts


# ---------------------------------------------------------------------------
# Archive


Entry = collections.namedtuple(
    "Entry", "path path_bytes name upper is_dir attributes creation access write data_offset "
             "size lz_size huffman_size stored_size data key_names")


class Archive:
    """A decoded archive: header fields, entries in table order (root excluded)."""

    def __init__(self, image, key_string=None, strict=True, use_table=True, stats=None):
        self.image = bytes(image)
        self.stats = stats if stats is not None else collections.Counter()
        self.use_table = use_table
        image = self.image
        _check(len(image) >= 64, "file shorter than the header")
        (magic, version, self.table_size, self.data_start, self.table_start, self.file_table_offset,
         self.dir_table_offset, code, self.flags, self.huffman_kb) = struct.unpack_from("<HHIQQQQIIB", image)
        _check(magic == 0x5844 and version == 8, "not a version 8 DXA archive")
        _check(image[49:64] == b"\0" * 15 or not strict, "reserved header bytes not zero")
        self.header_code = code
        self.code = code if code in READER_CODES else 932
        self.no_key = bool(self.flags & 1)
        self.table_uncompressed = bool(self.flags & 2)
        if key_string is None:
            key_string = DEFAULT_KEY_STRING
        elif isinstance(key_string, str):
            key_string = key_string.encode("utf-8")
        self.key_string = bytes(key_string)[:63]
        self.key = make_key(self.key_string)
        self.table = self._decode_table(strict)
        self.entries = []
        self.by_entry_offset = {}
        self._walk(strict)
        if strict:
            self._check_data_area()

    # -- tables -------------------------------------------------------------

    def _decode_table(self, strict):
        stored = self.image[self.table_start:]
        if self.table_uncompressed:
            _check(len(stored) >= self.table_size, "table block cut short")
            if strict:
                _check(len(stored) == self.table_size, "bytes after the table block")
            stored = stored[:self.table_size]
        if not self.no_key:
            stored = xor_key(stored, self.key, 0)
        if self.table_uncompressed:
            return stored
        lz, used = huffman_decode(stored, self.use_table, self.stats)
        if strict:
            _check(used == len(stored), "table Huffman block size differs from the stored table")
        table = lz_decode(lz)
        _check(len(table) == self.table_size, "decoded table size differs from the header")
        return table

    def _name(self, offset, strict):
        table = self.table
        _check(offset + 4 <= len(table), "name offset outside the table")
        units, parity = struct.unpack_from("<HH", table, offset)
        upper_padded = table[offset + 4:offset + 4 + units * 4]
        unit = _unit(self.code)
        upper = _terminated(upper_padded, unit)
        own = _terminated(table[offset + 4 + units * 4:], unit)
        if strict:
            expect = search_name(own, self.code)
            _check(expect == (units, parity, upper_padded),
                   "name entry at %d does not match its own-case name" % offset)
        return own, upper

    def _file_entry(self, offset):
        _check(offset + 72 <= self.dir_table_offset, "file entry outside the file table")
        return struct.unpack_from("<QQQQQQQQQ", self.table, self.file_table_offset + offset)

    def _dir_entry(self, offset):
        _check(self.dir_table_offset + offset + 32 <= len(self.table), "directory entry outside the table")
        return struct.unpack_from("<QQQQ", self.table, self.dir_table_offset + offset)

    def _walk(self, strict):
        own, parent, count, first = self._dir_entry(0)
        _check(parent == ALL_ONES, "root directory has a parent")
        seen = set()
        self._walk_dir(0, [], [], seen, strict)

    def _walk_dir(self, dir_offset, names, upper_names, seen, strict):
        _check(dir_offset not in seen, "directory table has a cycle")
        seen.add(dir_offset)
        own, parent, count, first = self._dir_entry(dir_offset)
        codec = CODECS.get(self.code, "cp932")
        for index in range(count):
            entry_offset = first + index * 72
            (name_offset, attributes, creation, access, write, data_offset, size, lz_size,
             huffman_size) = self._file_entry(entry_offset)
            name, upper = self._name(name_offset, strict)
            path_bytes = names + [name]
            path = "/".join(n.decode(codec) for n in path_bytes)
            key_names = [upper] + upper_names
            if attributes & 0x10:
                child_own, child_parent, _, _ = self._dir_entry(data_offset)
                _check(child_own == entry_offset, "directory entry does not point back at its file entry")
                _check(child_parent == dir_offset, "directory entry names the wrong parent")
                self.entries.append(Entry(path, path_bytes, name, upper, True, attributes, creation, access,
                                          write, data_offset, size, lz_size, huffman_size, 0, None, None))
                self._walk_dir(data_offset, path_bytes, key_names, seen, strict)
            else:
                data, stored_size = self._decode_data(data_offset, size, lz_size, huffman_size, key_names)
                entry = Entry(path, path_bytes, name, upper, False, attributes, creation, access, write,
                              data_offset, size, lz_size, huffman_size, stored_size, data, key_names)
                self.entries.append(entry)
                self.by_entry_offset[entry_offset] = entry

    # -- data ---------------------------------------------------------------

    def file_key(self, key_names):
        text = self.key_string + b"".join(key_names)
        return make_key(text, len(text))

    def _decode_data(self, data_offset, size, lz_size, huffman_size, key_names):
        if size == 0:
            return b"", 0
        lz = lz_size != ALL_ONES
        huff = huffman_size != ALL_ONES
        staged = lz_size if lz else size  # size the Huffman stage applied to
        k = self.huffman_kb
        whole = k == 255 or staged <= k * 2048
        if not huff:
            stored_size = staged
        elif whole:
            stored_size = huffman_size
        else:
            stored_size = huffman_size + staged - k * 2048
        begin = self.data_start + data_offset
        _check(begin + stored_size <= self.table_start, "file data runs into the table block")
        stored = self.image[begin:begin + stored_size]
        if not self.no_key:
            stored = xor_key(stored, self.file_key(key_names), size)
        current = stored
        if huff:
            decoded, used = huffman_decode(stored[:huffman_size], self.use_table, self.stats)
            _check(used == huffman_size, "Huffman block size field differs from the block")
            if whole:
                _check(len(decoded) == staged, "Huffman block decodes to the wrong size")
                current = decoded
                _bump(self.stats, "huffman.whole")
            else:
                part = k * 1024
                _check(len(decoded) == 2 * part, "partial Huffman block of the wrong size")
                current = decoded[:part] + stored[huffman_size:] + decoded[part:]
                _bump(self.stats, "huffman.partial")
        if lz:
            _check(len(current) == lz_size, "LZ stream size differs from the LZ size field")
            current = lz_decode(current, self.stats)
        _check(len(current) == size, "decoded data size differs from the entry")
        return current, stored_size

    def _check_data_area(self):
        spans = sorted((e.data_offset, e.stored_size) for e in self.entries if not e.is_dir)
        position = 0
        for offset, length in spans:
            _check(offset == position, "gap or overlap in the data area at %d" % offset)
            position += length
        _check(self.data_start == 64, "data area does not follow the header")
        _check(self.data_start + position == self.table_start, "data area size differs from its files")

    # -- lookups ------------------------------------------------------------

    def files(self):
        """{path: data} of every file."""
        return {e.path: e.data for e in self.entries if not e.is_dir}

    def folders(self):
        return [e.path for e in self.entries if e.is_dir]

    def find(self, path):
        """The file entry at path (str or bytes in the archive code), case-insensitive for ASCII."""
        if isinstance(path, str):
            path = path.encode(CODECS.get(self.code, "cp932"))
        parts = split_path(path, self.code)
        dir_offset = 0
        for index, part in enumerate(parts):
            want = search_name(part, self.code)
            last = index == len(parts) - 1
            own, parent, count, first = self._dir_entry(dir_offset)
            found = None
            for i in range(count):
                offset = first + i * 72
                entry = self._file_entry(offset)
                if bool(entry[1] & 0x10) == last:
                    continue
                units, parity = struct.unpack_from("<HH", self.table, entry[0])
                if (units, parity, self.table[entry[0] + 4:entry[0] + 4 + units * 4]) == want:
                    found = offset
                    break
            if found is None:
                return None
            if last:
                return self.by_entry_offset[found]
            dir_offset = self._file_entry(found)[5]
        return None


def read_archive(source, key_string=None, strict=True, use_table=True, stats=None):
    """Archive from a path or from the archive bytes."""
    if isinstance(source, (bytes, bytearray)):
        image = source
    else:
        with open(source, "rb") as stream:
            image = stream.read()
    return Archive(image, key_string, strict, use_table, stats)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Check and list (or extract) a DXA archive.")
    parser.add_argument("archive")
    parser.add_argument("--key")
    parser.add_argument("--extract", metavar="FOLDER")
    args = parser.parse_args(argv)
    try:
        archive = read_archive(args.archive, args.key)
    except DxaFormatError as error:
        print("dxa_decode: %s" % error, file=sys.stderr)
        return 1
    for entry in archive.entries:
        print("%s%s" % (entry.path, "/" if entry.is_dir else "  %d" % entry.size))
        if args.extract:
            target = os.path.join(args.extract, *entry.path.split("/"))
            if entry.is_dir:
                os.makedirs(target, exist_ok=True)
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as stream:
                    stream.write(entry.data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
