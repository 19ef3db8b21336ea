#!/usr/bin/env python3
"""Writes DXA archives (version 8): the packer for the game's data archives.

Library use:
    import dxa_writer
    report = dxa_writer.write_archive("Data.zorv", [("Map/Map001.mps", b"..."),
                                                    ("Empty/", None)],
                                      dxa_writer.ArchiveOptions(key="secret"))
    report.paths  # Counter: which encoder paths were taken, and how often

Command line:
    python3 tools/dxa/dxa_writer.py OUT.zorv SRC_FOLDER [options]   (see --help)

Standard library only.
"""

import argparse
import base64
import collections
import dataclasses
import fnmatch
import heapq
import json
import os
import random
import struct
import sys
from array import array

# ---------------------------------------------------------------------------
# Format constants

DXA_MAGIC = 0x5844
DXA_VERSION = 8
HEADER_SIZE = 64
FILE_ENTRY_SIZE = 72
DIR_ENTRY_SIZE = 32
NOT_CODED = 0xFFFFFFFFFFFFFFFF  # LZ / Huffman size of an entry without that stage
NO_PARENT = 0xFFFFFFFFFFFFFFFF

FLAG_NO_KEY = 0x1
FLAG_TABLE_UNCOMPRESSED = 0x2

HUFFMAN_WHOLE = 255
DEFAULT_HUFFMAN_KB = 10

DEFAULT_KEY_STRING = b"QMTWPKSE"
MAX_KEY_STRING = 63
# The engine's reader builds the per-file key string in a 2048-byte buffer and
# keeps only its first 2040 bytes; longer paths would give a different key.
MAX_FILE_KEY_STRING = 2040

ATTR_DIRECTORY = 0x10
ATTR_ARCHIVE = 0x20

# A fixed FILETIME (2020-01-01 00:00 UTC) so in-memory trees give reproducible output.
DEFAULT_FILETIME = 132223104000000000
FILETIME_UNIX_EPOCH = 116444736000000000

LZ_HEADER_SIZE = 9
LZ_MIN_MATCH = 4
LZ_MAX_LENGTH_FIELD = 31 + (255 << 5)
LZ_MAX_MATCH = LZ_MAX_LENGTH_FIELD + LZ_MIN_MATCH  # 8195
LZ_MAX_DISTANCE = 1 << 24
LZ_MODES = ("greedy", "literal-only", "force-repeat")
DEFAULT_MAX_CHAIN = 8
DEFAULT_MAX_SKIP = 31

# Unit size of each name character code the reader accepts, and the codec that
# spells names in it.
NAME_CODES = {
    932: (1, "cp932"),
    936: (1, "gbk"),
    949: (1, "cp949"),
    950: (1, "cp950"),
    1252: (1, "cp1252"),
    32764: (1, "iso8859_15"),
    65001: (1, "utf-8"),
    1200: (2, "utf-16-le"),
    1201: (2, "utf-16-be"),
    32766: (4, "utf-32-le"),
    32767: (4, "utf-32-be"),
}

# Every encoder path the format has; the tests check each is taken somewhere.
REQUIRED_PATHS = (
    "lz.literal",
    "lz.literal_escape",
    "lz.code_below_escape",
    "lz.code_above_escape",
    "lz.extra_length",
    "lz.distance_1byte",
    "lz.distance_2byte",
    "lz.distance_3byte",
    "lz.repeat_distance",
    "lz.repeat_initial",
    "lz.overlap",
    "lz.min_length",
    "lz.max_length",
    "huffman.whole",
    "huffman.partial",
    "huffman.empty_block",
    "huffman.long_code",
    "huffman.one_bit_code",
    "huffman.short_block",
    "huffman.weight_negative",
    "huffman.weight_width_16",
    "entry.empty",
    "entry.raw",
    "entry.lz",
    "entry.huffman",
    "entry.lz_huffman",
    "entry.xor",
    "archive.key",
    "archive.no_key",
    "archive.table_compressed",
    "archive.table_uncompressed",
    "archive.empty_dir",
    "archive.nested_dir",
    "names.932",
    "names.65001",
    "names.1200",
)


def _count(stats, path, n=1):
    if stats is not None and n:
        stats[path] += n


# ---------------------------------------------------------------------------
# CRC-32 and keys

_crc_table = None


def crc32(data):
    """CRC-32 of ISO-HDLC/zlib: reflected 0xEDB88320, init and final complement."""
    global _crc_table
    if _crc_table is None:
        table = []
        for n in range(256):
            c = n
            for _ in range(8):
                c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
            table.append(c)
        _crc_table = table
    table = _crc_table
    crc = 0xFFFFFFFF
    for b in data:
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


def make_key(text, length=0):
    """The 7-byte key of a key text: CRC-32 of the even bytes, then of the odd ones.

    length 0 measures the text up to its first zero byte; a text shorter than
    4 bytes gets the default key string appended (its length grows by 8).
    """
    text = bytes(text)
    if length == 0:
        end = text.find(b"\0")
        length = len(text) if end < 0 else end
    text = text[:length]
    if length < 4:
        text = text + DEFAULT_KEY_STRING
    even = crc32(text[0::2])
    odd = crc32(text[1::2])
    return even.to_bytes(4, "little") + odd.to_bytes(4, "little")[:3]


def key_string_bytes(key_string):
    """The archive key string as the reader keeps it: default when None, at most 63 bytes."""
    if key_string is None:
        return DEFAULT_KEY_STRING
    if isinstance(key_string, str):
        key_string = key_string.encode("utf-8")
    # The reader keeps the key string as a C string.
    return bytes(key_string).split(b"\0")[0][:MAX_KEY_STRING]


def archive_key(key_string=None):
    """The archive key (7 bytes) of a key string (str in UTF-8, bytes, or None for the default)."""
    return make_key(key_string_bytes(key_string))


# The player's built-in key texts (one definition for the player, its tests and this writer).
KEY_TEXTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "shell",
                              "archive_key_texts.txt")
# The format code the player's archive probe gives for each kind of encoding.
FORMAT_CODE_OF_KIND = {0: 10, 300: 11}


def built_in_key_text(kind):
    """The key text the player uses for archives of this kind (high 16 bits of the flags)."""
    code = FORMAT_CODE_OF_KIND.get(kind)
    with open(KEY_TEXTS_FILE, encoding="ascii") as stream:
        for line in stream:
            fields = line.split()
            if fields and not fields[0].startswith("#") and int(fields[0]) == code:
                return bytes(int(value) for value in fields[1:])[:MAX_KEY_STRING]
    raise ValueError("no built-in key text for kind %d" % kind)


def file_key_string(key_string, upper_names):
    """Per-file key string: the archive key string, then the entry's upper-case
    name, then its folders' upper-case names innermost first (root excluded)."""
    return key_string_bytes(key_string) + b"".join(upper_names)


def file_key(key_string, upper_names):
    text = file_key_string(key_string, upper_names)
    return make_key(text, len(text))


def xor_with_key(data, key, position):
    """Byte j of data XORed with key[(position + j) mod 7]."""
    n = len(data)
    if n == 0:
        return b""
    start = position % 7
    rotated = key[start:] + key[:start]
    stream = (rotated * (n // 7 + 1))[:n]
    value = int.from_bytes(data, "little") ^ int.from_bytes(stream, "little")
    return value.to_bytes(n, "little")


# ---------------------------------------------------------------------------
# LZ stage


_COUNT_CHUNK = 1 << 20
_COUNT_RARE = 64


def least_frequent_byte(data):
    """The byte value that occurs least often (the lowest such value on a tie)."""
    if not data:
        return 0
    data = bytes(data)
    n = len(data)
    # Large data is not scanned once per value: the values rarest in the first chunk are counted
    # exactly in one pass (every other value deleted), and each other value only until its count
    # so far shows it cannot win.
    head = [data.count(value, 0, _COUNT_CHUNK) for value in range(256)]
    order = sorted(range(256), key=lambda v: (head[v], v))
    if n <= _COUNT_CHUNK:
        return order[0]
    rare = set(order[:_COUNT_RARE])
    counts = collections.Counter(data.translate(None, bytes(v for v in range(256) if v not in rare)))
    best = min(rare, key=lambda v: (counts[v], v))
    best_count = counts[best]
    for value in order[_COUNT_RARE:]:
        c = head[value]
        start = _COUNT_CHUNK
        while start < n and (c < best_count or (c == best_count and value < best)):
            c += data.count(value, start, start + _COUNT_CHUNK)
            start += _COUNT_CHUNK
        if start >= n and (c < best_count or (c == best_count and value < best)):
            best, best_count = value, c
    return best


def _extend_match(data, cand, pos, limit):
    """Length of the match at pos against cand (first 4 bytes known equal), at most limit."""
    length = LZ_MIN_MATCH
    step = 16
    while length < limit:
        size = min(step, limit - length)
        if data[cand + length:cand + length + size] == data[pos + length:pos + length + size]:
            length += size
            step = min(step << 1, 4096)
        elif size <= 8:
            while length < limit and data[cand + length] == data[pos + length]:
                length += 1
            return length
        else:
            step = size >> 1
    return length


def _match_cost(length_field, distance_bytes):
    return 2 + (1 if length_field >= 32 else 0) + distance_bytes


def _distance_bytes(distance):
    field = distance - 1
    return 1 if field < 0x100 else 2 if field < 0x10000 else 3


class _LzEmitter:
    """Builds the LZ body and counts the paths taken."""

    def __init__(self, data, escape, stats, trace):
        self.data = data
        self.escape = escape
        self.escape_byte = bytes((escape,))
        self.escape_pair = bytes((escape, escape))
        self.out = bytearray()
        self.stats = stats
        self.trace = trace
        self.previous_distance = 1
        self.had_match = False

    def literals(self, start, end):
        if end <= start:
            return
        run = self.data[start:end]
        escapes = run.count(self.escape)
        self.out += run.replace(self.escape_byte, self.escape_pair)
        _count(self.stats, "lz.literal_escape", escapes)
        _count(self.stats, "lz.literal", len(run) - escapes)
        if self.trace is not None:
            self.trace.append(("literals", start, end - start))

    def match(self, pos, length, distance, repeat):
        stats = self.stats
        field = length - LZ_MIN_MATCH
        if repeat:
            dist_code = 3
            if not self.had_match:
                _count(stats, "lz.repeat_initial")
            _count(stats, "lz.repeat_distance")
        else:
            dist_code = _distance_bytes(distance) - 1
            _count(stats, ("lz.distance_1byte", "lz.distance_2byte", "lz.distance_3byte")[dist_code])
        code = ((field & 31) << 3) | dist_code
        extra = None
        if field >= 32:
            code |= 4
            extra = field >> 5
            _count(stats, "lz.extra_length")
        # Code 255 cannot be written (it would need the byte value 256).
        assert code <= 254, "match length/distance combination without a code"
        if code >= self.escape:
            self.out += bytes((self.escape, code + 1))
            _count(stats, "lz.code_above_escape")
        else:
            self.out += bytes((self.escape, code))
            _count(stats, "lz.code_below_escape")
        if extra is not None:
            self.out.append(extra)
        if not repeat:
            self.out += (distance - 1).to_bytes(dist_code + 1, "little")
        if distance < length:
            _count(stats, "lz.overlap")
        if length == LZ_MIN_MATCH:
            _count(stats, "lz.min_length")
        if length == LZ_MAX_MATCH:
            _count(stats, "lz.max_length")
        self.previous_distance = distance
        self.had_match = True
        if self.trace is not None:
            self.trace.append(("match", pos, length, distance, repeat))


def _find_matches(data, emitter, mode, max_chain, max_skip):
    """Greedy hash-chain parse; emits matches and literal runs through emitter."""
    n = len(data)
    last = n - LZ_MIN_MATCH
    escape = emitter.escape
    hash_bits = max(10, min(20, n.bit_length()))
    hash_shift = 32 - hash_bits
    head = array("i", [-1]) * (1 << hash_bits)
    ring_bits = max(1, min(24, (n - 1).bit_length()))
    ring_mask = (1 << ring_bits) - 1
    chain = array("i", [-1]) * (1 << ring_bits)
    from_bytes = int.from_bytes
    force_repeat = mode == "force-repeat"
    nice_length = 128

    pos = 0
    literal_start = 0
    misses = 0
    while pos <= last:
        key = data[pos:pos + 4]
        h = ((from_bytes(key, "little") * 2654435761) & 0xFFFFFFFF) >> hash_shift
        cand = head[h]
        chain[pos & ring_mask] = cand
        head[h] = pos
        limit = min(LZ_MAX_MATCH, n - pos)

        repeat_len = 0
        rep = pos - emitter.previous_distance
        if rep >= 0 and data[rep:rep + 4] == key:
            repeat_len = _extend_match(data, rep, pos, limit)
            # A repeat match with an extra byte and length bits 31 would need code 255.
            if repeat_len - LZ_MIN_MATCH >= 32 and (repeat_len - LZ_MIN_MATCH) & 31 == 31:
                repeat_len -= 1

        # Chain candidates come nearest first, so a later one (its distance at
        # least as wide) can only gain more by being longer than all before it.
        best_len, best_dist, best_gain = 0, 0, 0
        if not (force_repeat and repeat_len >= LZ_MIN_MATCH):
            lowest = pos - LZ_MAX_DISTANCE
            steps = max_chain
            longest = 0
            while cand >= lowest and steps > 0:
                if data[cand + longest] == data[pos + longest] and data[cand:cand + 4] == key:
                    length = _extend_match(data, cand, pos, limit)
                    if length > longest:
                        longest = length
                        distance = pos - cand
                        gain = length - _match_cost(length - LZ_MIN_MATCH, _distance_bytes(distance))
                        if gain > best_gain:
                            best_len, best_dist, best_gain = length, distance, gain
                        if length >= nice_length or length >= limit:
                            break
                nxt = chain[cand & ring_mask]
                if nxt >= cand:
                    break
                cand = nxt
                steps -= 1

        choice = None
        if force_repeat and repeat_len >= LZ_MIN_MATCH:
            choice = (repeat_len, emitter.previous_distance, True)
        else:
            gain_best = gain_repeat = 0
            if best_len >= LZ_MIN_MATCH:
                literal_cost = best_len + data.count(escape, pos, pos + best_len)
                gain_best = literal_cost - _match_cost(best_len - LZ_MIN_MATCH, _distance_bytes(best_dist))
            if repeat_len >= LZ_MIN_MATCH:
                literal_cost = repeat_len + data.count(escape, pos, pos + repeat_len)
                gain_repeat = literal_cost - _match_cost(repeat_len - LZ_MIN_MATCH, 0)
            if gain_repeat > 0 and gain_repeat >= gain_best:
                choice = (repeat_len, emitter.previous_distance, True)
            elif gain_best > 0:
                choice = (best_len, best_dist, False)

        if choice is None:
            misses += 1
            # Incompressible stretches are skipped faster and faster.
            pos += 1 + min(misses >> 6, max_skip)
            continue
        length, distance, repeat = choice
        emitter.literals(literal_start, pos)
        emitter.match(pos, length, distance, repeat)
        # Index a few positions inside the match: enough for nearby repeats,
        # cheap on long runs.
        end = pos + length
        for p in list(range(pos + 1, min(end, pos + 16, last + 1))) \
                + list(range(max(pos + 16, end - 2), min(end, last + 1))):
            h = ((from_bytes(data[p:p + 4], "little") * 2654435761) & 0xFFFFFFFF) >> hash_shift
            chain[p & ring_mask] = head[h]
            head[h] = p
        pos = end
        literal_start = pos
        misses = 0
    emitter.literals(literal_start, n)


def lz_encode(data, mode="greedy", escape=None, max_chain=DEFAULT_MAX_CHAIN, stats=None, trace=None,
              max_skip=DEFAULT_MAX_SKIP):
    """LZ stream of data: 9-byte header (decoded size, encoded size, escape) and body.

    mode: 'greedy' (best match by bytes saved, previous distance preferred on
    a tie), 'literal-only' (no matches), 'force-repeat' (a match at the
    previous distance whenever one of 4 bytes or more exists).
    escape: the escape byte, or None for the least frequent byte of data.
    trace: a list that receives ("literals", pos, count) and
    ("match", pos, length, distance, repeat) in stream order.
    max_skip: after long runs without a match the search skips up to this
    many positions at a time (0 tries every position).
    """
    if mode not in LZ_MODES:
        raise ValueError("unknown LZ mode %r" % (mode,))
    data = bytes(data)
    if escape is None:
        escape = least_frequent_byte(data)
    if not 0 <= escape <= 255:
        raise ValueError("escape byte out of range")
    emitter = _LzEmitter(data, escape, stats, trace)
    if mode == "literal-only" or len(data) < LZ_MIN_MATCH:
        emitter.literals(0, len(data))
    else:
        _find_matches(data, emitter, mode, max_chain, max_skip)
    encoded_size = LZ_HEADER_SIZE + len(emitter.out)
    if len(data) > 0xFFFFFFFF or encoded_size > 0xFFFFFFFF:
        raise ValueError("data too large for an LZ stream")
    return struct.pack("<IIB", len(data), encoded_size, escape) + bytes(emitter.out)


# ---------------------------------------------------------------------------
# Huffman stage


def huffman_weights(counts):
    """16-bit leaf weights from byte counts (scaled down when a count exceeds 16 bits)."""
    top = max(counts)
    if top <= 0xFFFF:
        return list(counts)
    return [max(1, c * 0xFFFF // top) if c else 0 for c in counts]


def huffman_codes(weights):
    """Code bits of each symbol ('0'/'1' strings, first bit first) for the tree the
    decoder builds: 255 merges of the two lightest parentless nodes, the
    earliest index winning a tie, the first taken becoming child 0."""
    heap = [(w, i) for i, w in enumerate(weights)]
    heapq.heapify(heap)
    children = {}
    for k in range(255):
        w0, a = heapq.heappop(heap)
        w1, b = heapq.heappop(heap)
        node = 256 + k
        children[node] = (a, b)
        heapq.heappush(heap, (w0 + w1, node))
    codes = [""] * 256
    stack = [(510, "")]
    while stack:
        node, prefix = stack.pop()
        if node < 256:
            codes[node] = prefix
        else:
            a, b = children[node]
            stack.append((a, prefix + "0"))
            stack.append((b, prefix + "1"))
    return codes


class _BitWriterMsb:
    def __init__(self):
        self.parts = []
        self.count = 0

    def put(self, value, width):
        if width:
            self.parts.append(format(value, "0%db" % width))
            self.count += width

    def to_bytes(self):
        bits = "".join(self.parts)
        bits += "0" * (-len(bits) % 8)
        return int(bits, 2).to_bytes(len(bits) // 8, "big") if bits else b""


def _pack_lsb_first(data, codes):
    """Concatenates the codes of data; stream bit p is bit p % 8 of byte p // 8."""
    out = bytearray()
    carry = ""
    chunk = 1 << 16
    for start in range(0, len(data), chunk):
        bits = carry + "".join(map(codes.__getitem__, data[start:start + chunk]))
        whole = len(bits) // 8 * 8
        if whole:
            out += int(bits[:whole][::-1], 2).to_bytes(whole // 8, "little")
        carry = bits[whole:]
    if carry:
        carry += "0" * (-len(carry) % 8)
        out += int(carry[::-1], 2).to_bytes(len(carry) // 8, "little")
    return bytes(out)


def _weight_header(writer, weights, stats):
    previous = 0
    for index, weight in enumerate(weights):
        if index == 0:
            field, sign = weight, 0
        else:
            diff = weight - previous
            field, sign = abs(diff), 1 if diff < 0 else 0
            if sign:
                _count(stats, "huffman.weight_negative")
        width_code = max(0, (field.bit_length() - 1) // 2)
        if width_code == 7:
            _count(stats, "huffman.weight_width_16")
        writer.put(width_code, 3)
        writer.put(sign, 1)
        writer.put(field, 2 * width_code + 2)
        previous = weight


def huffman_encode(data, stats=None):
    """One Huffman block: the bit header (sizes and 256 weights) then the code bytes.

    The header's encoded size is the size of the whole block in bytes.
    """
    data = bytes(data)
    size = len(data)
    counts = [data.count(value) for value in range(256)] if size else [0] * 256
    weights = huffman_weights(counts)
    codes = huffman_codes(weights)
    code_bytes = _pack_lsb_first(data, codes) if size else b""
    if size == 0:
        _count(stats, "huffman.empty_block")
    elif size <= 17:
        _count(stats, "huffman.short_block")
    used = [codes[v] for v in range(256) if counts[v]]
    if any(len(c) > 9 for c in used):
        _count(stats, "huffman.long_code")
    if any(len(c) == 1 for c in used):
        _count(stats, "huffman.one_bit_code")

    # The encoded size is written inside the header, so find its width by iteration.
    total = len(code_bytes)
    while True:
        writer = _BitWriterMsb()
        size_bits = max(1, size.bit_length())
        writer.put(size_bits - 1, 6)
        writer.put(size, size_bits)
        total_bits = max(1, total.bit_length())
        writer.put(total_bits - 1, 6)
        writer.put(total, total_bits)
        _weight_header(writer, weights, None)
        header = writer.to_bytes()
        if len(header) + len(code_bytes) == total:
            break
        total = len(header) + len(code_bytes)
    _weight_header(_BitWriterMsb(), weights, stats)
    if size.bit_length() > 64:
        raise ValueError("data too large for a Huffman block")
    return header + code_bytes


def huffman_stage(data, huffman_kb, stats=None):
    """Applies the Huffman stage to data (size S): returns (stored bytes, Huffman size).

    Whole when huffman_kb is 255 or S <= huffman_kb * 2048; else the first and
    last huffman_kb KB are coded together and the middle follows unchanged.
    """
    size = len(data)
    if huffman_kb == HUFFMAN_WHOLE or size <= huffman_kb * 2048:
        block = huffman_encode(data, stats)
        _count(stats, "huffman.whole")
        return block, len(block)
    part = huffman_kb * 1024
    block = huffman_encode(data[:part] + data[size - part:], stats)
    _count(stats, "huffman.partial")
    return block + data[part:size - part], len(block)


# ---------------------------------------------------------------------------
# Base64 with size prefix


def base64_encode_with_size(data):
    """Base64 text whose first 6 characters carry the decoded size (32-bit LE):
    4 characters for its bytes 0-2, 2 for byte 3; then the data, no padding."""
    size = len(data)
    if size > 0xFFFFFFFF:
        raise ValueError("data too large for the size prefix")
    size_bytes = size.to_bytes(4, "little")
    prefix = base64.b64encode(size_bytes[:3]) + base64.b64encode(size_bytes[3:]).rstrip(b"=")
    return (prefix + base64.b64encode(bytes(data)).rstrip(b"=")).decode("ascii")


# ---------------------------------------------------------------------------
# Names


def char_size(name, index, code):
    """Bytes of the character starting at name[index] in the archive's character code."""
    first = name[index]
    if code == 932:
        return 2 if 0x81 <= first <= 0x9F or 0xE0 <= first <= 0xFC else 1
    if code in (936, 949, 950):
        return 2 if first >= 0x80 else 1
    if code == 65001:
        for size, mask, lead in ((1, 0x80, 0), (2, 0xE0, 0xC0), (3, 0xF0, 0xE0), (4, 0xF8, 0xF0),
                                 (5, 0xFC, 0xF8), (6, 0xFE, 0xFC)):
            if first & mask == lead:
                return size
        raise ValueError("invalid UTF-8 lead byte in a name")
    if code in (1200, 1201):
        unit = name[index] | name[index + 1] << 8 if code == 1200 else name[index] << 8 | name[index + 1]
        return 4 if 0xD800 <= unit <= 0xDBFF else 2
    if code in (32766, 32767):
        return 4
    return 1


def upper_name(name, code):
    """ASCII a-z folded to A-Z, walking the name character by character (so no
    trail byte of a double-byte character is touched)."""
    unit = NAME_CODES[code][0]
    little = code in (1200, 32766)
    out = bytearray(name)
    index = 0
    while index < len(out):
        size = char_size(out, index, code)
        if size == unit:
            value = int.from_bytes(out[index:index + unit], "little" if little or unit == 1 else "big")
            if 0x61 <= value <= 0x7A:
                out[index:index + unit] = (value - 0x20).to_bytes(unit, "little" if little or unit == 1 else "big")
        index += size
    return bytes(out)


def encode_name(name, code):
    """A name (str, or bytes already in the archive code) in the archive code."""
    if isinstance(name, (bytes, bytearray)):
        return bytes(name)
    try:
        return name.encode(NAME_CODES[code][1])
    except UnicodeEncodeError as error:
        raise ValueError("name %r cannot be written in character code %d" % (name, code)) from error


def name_entry(name, code):
    """Name table entry: unit count n, parity, upper-case name in 4n bytes, own-case name in 4n bytes."""
    upper = upper_name(name, code)
    units = (len(upper) + 4) // 4
    if units > 0xFFFF:
        raise ValueError("name too long")
    parity = sum(upper) & 0xFFFF
    padded = units * 4
    return struct.pack("<HH", units, parity) + upper.ljust(padded, b"\0") + name.ljust(padded, b"\0")


# ---------------------------------------------------------------------------
# Archive building


@dataclasses.dataclass
class ArchiveOptions:
    """Archive-wide options; compress/huffman/lz_mode/lz_escape are per-file defaults."""
    key: object = None  # key string: str (UTF-8), bytes, or None for the default
    no_key: bool = False  # header flag bit 0: nothing XOR-encoded
    table_compressed: bool = True  # False sets header flag bit 1
    huffman_kb: int = DEFAULT_HUFFMAN_KB  # 0-254, or 255 = whole data
    name_code: int = 932
    flags_high: int = 0  # high 16 bits of the flags word (kind of encoding, 0 or 300)
    compress: object = True  # True, False or "auto" (kept only when smaller)
    huffman: object = True  # True, False or "auto"
    lz_mode: str = "greedy"
    lz_escape: object = None
    max_chain: int = DEFAULT_MAX_CHAIN
    max_skip: int = DEFAULT_MAX_SKIP
    table_lz_mode: str = "greedy"


@dataclasses.dataclass
class FileOptions:
    """Per-entry options; None takes the archive's default."""
    compress: object = None
    huffman: object = None
    lz_mode: object = None
    lz_escape: object = None
    attributes: object = None
    creation_time: object = None
    access_time: object = None
    write_time: object = None


@dataclasses.dataclass
class WriteReport:
    paths: collections.Counter
    size: int
    entries: list  # (archive path, data size, LZ size, Huffman size, stored size) of each file


class _Node:
    def __init__(self, name, is_dir, data=None, options=None):
        self.name = name  # bytes in the archive code; b"" for the root
        self.is_dir = is_dir
        self.data = data
        self.options = options or FileOptions()
        self.children = []
        self.by_upper = {}
        self.parent = None
        self.upper = b""


def _split_path(path, code):
    if isinstance(path, (bytes, bytearray)):
        # Raw names: only "/" separates, as 0x5C may be a trail byte.
        parts = bytes(path).split(b"/")
        trailing = path.endswith(b"/")
    else:
        parts = path.replace("\\", "/").split("/")
        trailing = path.endswith(("/", "\\"))
    parts = [p for p in parts if p]
    if not parts:
        raise ValueError("empty path %r" % (path,))
    names = [encode_name(p, code) for p in parts]
    for name in names:
        if name in (b".", b"..") or (code not in (1200, 1201, 32766, 32767) and b"\0" in name):
            raise ValueError("invalid name in path %r" % (path,))
    return names, trailing


def _normalise_entry(entry):
    if isinstance(entry, (tuple, list)):
        path, data = entry[0], entry[1]
        options = entry[2] if len(entry) > 2 else None
    else:
        raise TypeError("an entry is (path, data[, options])")
    if isinstance(options, dict):
        options = FileOptions(**options)
    return path, data, options


def _child(parent, name, code, is_dir):
    upper = upper_name(name, code)
    node = parent.by_upper.get(upper)
    if node is not None:
        if node.is_dir and is_dir:
            return node
        raise ValueError("duplicate entry %r (names differ only in ASCII letter case?)" % (name,))
    node = _Node(name, is_dir)
    node.upper = upper
    node.parent = parent
    parent.children.append(node)
    parent.by_upper[upper] = node
    return node


def build_tree(entries, code):
    root = _Node(b"", True)
    for entry in entries:
        path, data, options = _normalise_entry(entry)
        names, trailing = _split_path(path, code)
        is_dir = data is None or trailing
        if is_dir and data:
            raise ValueError("folder path %r given with data" % (path,))
        node = root
        for name in names[:-1]:
            node = _child(node, name, code, True)
        leaf = _child(node, names[-1], code, is_dir)
        if not is_dir:
            leaf.data = bytes(data)
            leaf.options = options or FileOptions()
        elif options:
            leaf.options = options
    return root


def _resolve(value, default):
    return default if value is None else value


def _file_key_names(node):
    names = []
    while node.parent is not None:
        names.append(node.upper)
        node = node.parent
    return names


def _archive_path(node, code):
    parts = []
    while node.parent is not None:
        parts.append(node.name)
        node = node.parent
    codec = NAME_CODES[code][1]
    return "/".join(p.decode(codec, "replace") for p in reversed(parts))


def encode_entry_data(data, key, options, file_options, stats=None):
    """Stored bytes of one file: returns (stored, LZ size, Huffman size)."""
    size = len(data)
    if size == 0:
        # An empty entry has no stored bytes: the reader never XORs it.
        _count(stats, "entry.empty")
        return b"", NOT_CODED, NOT_CODED
    compress = _resolve(file_options.compress, options.compress)
    huffman = _resolve(file_options.huffman, options.huffman)
    current = data
    lz_size = NOT_CODED
    if compress:
        local = collections.Counter()
        stream = lz_encode(data, _resolve(file_options.lz_mode, options.lz_mode),
                           _resolve(file_options.lz_escape, options.lz_escape), options.max_chain, local,
                           max_skip=options.max_skip)
        if compress != "auto" or len(stream) < size:
            current, lz_size = stream, len(stream)
            if stats is not None:
                stats.update(local)
    huff_size = NOT_CODED
    stored = current
    if huffman:
        local = collections.Counter()
        candidate, block_size = huffman_stage(current, options.huffman_kb, local)
        if huffman != "auto" or len(candidate) < len(current):
            stored, huff_size = candidate, block_size
            if stats is not None:
                stats.update(local)
    kind = ("entry.raw", "entry.lz", "entry.huffman", "entry.lz_huffman")[
        (lz_size != NOT_CODED) + 2 * (huff_size != NOT_CODED)]
    _count(stats, kind)
    if key is not None:
        stored = xor_with_key(stored, key, size)
        _count(stats, "entry.xor")
    return stored, lz_size, huff_size


def build_archive(entries, options=None):
    """The bytes of a DXA archive holding entries; returns (archive bytes, WriteReport).

    entries: (path, data) or (path, data, FileOptions or dict); data None or a
    path ending in "/" makes a folder (empty folders are kept); folders of
    file paths are implied. Paths use "/" (or "\\" in str paths).
    """
    options = options or ArchiveOptions()
    if isinstance(options, dict):
        options = ArchiveOptions(**options)
    code = options.name_code
    if code not in NAME_CODES:
        raise ValueError("unsupported name character code %r" % (code,))
    if not 0 <= options.huffman_kb <= 255:
        raise ValueError("Huffman size in KB must be 0-255")
    if not 0 <= options.flags_high <= 0xFFFF:
        raise ValueError("flags_high must fit 16 bits")
    stats = collections.Counter()
    key_string = key_string_bytes(options.key)
    root = build_tree(entries, code)
    _count(stats, "names.%d" % code)

    # File table: the root's own entry first, then each folder's entries
    # together, folders taken breadth first.
    folders = [root]
    table_entries = [root]
    for folder in folders:
        folder.first_entry = len(table_entries)
        for offset, child in enumerate(folder.children):
            child.entry_index = folder.first_entry + offset
        table_entries.extend(folder.children)
        folders.extend(child for child in folder.children if child.is_dir)
        if folder is not root and not folder.children:
            _count(stats, "archive.empty_dir")
        if folder.parent is not None and folder.parent.parent is not None:
            _count(stats, "archive.nested_dir")
    for index, folder in enumerate(folders):
        folder.dir_index = index

    names = bytearray()
    for node in table_entries:
        node.name_offset = len(names)
        names += name_entry(node.name, code)

    data_area = bytearray()
    report_entries = []
    for node in table_entries:
        if node.is_dir:
            continue
        key = None
        if not options.no_key:
            key_names = _file_key_names(node)
            if len(file_key_string(key_string, key_names)) > MAX_FILE_KEY_STRING:
                raise ValueError("path too long for its file key: %r" % _archive_path(node, code))
            key = file_key(key_string, key_names)
        stored, lz_size, huff_size = encode_entry_data(node.data, key, options, node.options, stats)
        node.data_offset = len(data_area)
        node.lz_size, node.huff_size = lz_size, huff_size
        data_area += stored
        report_entries.append((_archive_path(node, code), len(node.data), lz_size, huff_size, len(stored)))

    file_table = bytearray()
    for node in table_entries:
        opts = node.options
        attributes = _resolve(opts.attributes, ATTR_DIRECTORY if node.is_dir else ATTR_ARCHIVE)
        if node.is_dir:
            attributes |= ATTR_DIRECTORY
            fields = (node.dir_index * DIR_ENTRY_SIZE, 0, NOT_CODED, NOT_CODED)
        else:
            attributes &= ~ATTR_DIRECTORY
            fields = (node.data_offset, len(node.data), node.lz_size, node.huff_size)
        file_table += struct.pack("<QQQQQQQQQ", node.name_offset, attributes,
                                  _resolve(opts.creation_time, DEFAULT_FILETIME),
                                  _resolve(opts.access_time, DEFAULT_FILETIME),
                                  _resolve(opts.write_time, DEFAULT_FILETIME), *fields)
    dir_table = bytearray()
    for folder in folders:
        own = folder.entry_index if folder is not root else 0
        parent = NO_PARENT if folder.parent is None else folder.parent.dir_index * DIR_ENTRY_SIZE
        dir_table += struct.pack("<QQQQ", own * FILE_ENTRY_SIZE, parent, len(folder.children),
                                 folder.first_entry * FILE_ENTRY_SIZE)

    table = bytes(names + file_table + dir_table)
    file_table_offset = len(names)
    dir_table_offset = len(names) + len(file_table)
    if options.table_compressed:
        stored_table = huffman_encode(lz_encode(table, options.table_lz_mode, None, options.max_chain,
                                                   max_skip=options.max_skip))
        _count(stats, "archive.table_compressed")
    else:
        stored_table = table
        _count(stats, "archive.table_uncompressed")
    if options.no_key:
        _count(stats, "archive.no_key")
    else:
        stored_table = xor_with_key(stored_table, make_key(key_string), 0)
        _count(stats, "archive.key")

    flags = (options.flags_high << 16) | (FLAG_NO_KEY if options.no_key else 0) \
        | (0 if options.table_compressed else FLAG_TABLE_UNCOMPRESSED)
    header = struct.pack("<HHIQQQQIIB15x", DXA_MAGIC, DXA_VERSION, len(table), HEADER_SIZE,
                         HEADER_SIZE + len(data_area), file_table_offset, dir_table_offset,
                         code, flags, options.huffman_kb)
    archive = header + bytes(data_area) + stored_table
    return archive, WriteReport(stats, len(archive), report_entries)


def write_archive(out_path, entries, options=None):
    """Writes the archive of entries (see build_archive) to out_path; returns the WriteReport."""
    archive, report = build_archive(entries, options)
    with open(out_path, "wb") as stream:
        stream.write(archive)
    return report


# ---------------------------------------------------------------------------
# Folders on disk


def _filetime(seconds_ns):
    return seconds_ns // 100 + FILETIME_UNIX_EPOCH


def entries_from_folder(folder, fixed_times=False, per_file=None):
    """Entries of every file and folder under folder (sorted by name; empty folders kept).

    per_file(archive_path) may return FileOptions for a file.
    """
    entries = []

    def walk(path, prefix):
        with os.scandir(path) as it:
            items = sorted(it, key=lambda e: e.name)
        for item in items:
            inner = prefix + item.name
            info = item.stat()
            times = {}
            if not fixed_times:
                times = dict(creation_time=_filetime(info.st_mtime_ns), access_time=_filetime(info.st_atime_ns),
                             write_time=_filetime(info.st_mtime_ns))
            if item.is_dir():
                entries.append((inner + "/", None, FileOptions(**times)))
                walk(item.path, inner + "/")
            else:
                with open(item.path, "rb") as stream:
                    data = stream.read()
                options = (per_file(inner) if per_file else None) or FileOptions()
                for name, value in times.items():
                    setattr(options, name, value)
                entries.append((inner, data, options))

    walk(folder, "")
    return entries


# ---------------------------------------------------------------------------
# Fixture sets


def fixture_bytes(size, seed):
    """Reproducible random bytes."""
    return random.Random(seed).randbytes(size)


def fixture_text(size, seed):
    """Reproducible text-like bytes (words of a small vocabulary)."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(60)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def fixture_sets():
    """(name, entries, options) of small archives that between them take every
    path in REQUIRED_PATHS: material for tests of archive readers."""
    period = fixture_bytes(50, 30)
    fib = [1, 1]
    while len(fib) < 20:
        fib.append(fib[-1] + fib[-2])
    boundary = [
        ("lengths/min4.bin", b"\x01\x02" + period[:30] + period[:4] + b"\xee" * 3),
        ("lengths/max.bin", period + (period * 170)[:8200]),
        ("lengths/escapes.bin", bytes(range(256)) * 4),
        ("distance/d257.bin", b"\x01" + fixture_bytes(257, 31) + fixture_bytes(257, 31)[:40]),
        ("distance/d70000.bin", b"\x01" + fixture_bytes(70000, 32) + fixture_bytes(70000, 32)[:40]),
        ("huffman/fib.bin", b"".join(bytes((i,)) * n for i, n in enumerate(fib))),
        ("huffman/one.bin", b"a" * 100 + b"b"),
        ("huffman/wide.bin", b"\x00" * 50000 + b"\x01"),
        ("huffman/short.bin", b"tiny"),
        ("empty.bin", b""),
        ("nested/a/b/c.txt", fixture_text(100, 33)),
        ("nested/empty/", None),
        ("日本語/表示.txt", fixture_text(3000, 35)),
    ]
    return [
        ("keyed-sjis-partial", boundary,
         ArchiveOptions(key="cover", huffman_kb=1, max_skip=0, name_code=932, lz_escape=0x80)),
        ("nokey-utf8-whole", boundary,
         ArchiveOptions(no_key=True, table_compressed=False, huffman_kb=255, compress=False, name_code=65001)),
        ("utf16-repeat-k0", [("raw", b"raw data", FileOptions(compress=False, huffman=False)),
                             ("repeat", b"\x05" * 40),
                             ("head-and-tail", fixture_text(500, 34), FileOptions(huffman=True))],
         ArchiveOptions(huffman=False, name_code=1200, lz_mode="force-repeat", huffman_kb=0)),
    ]


def write_fixtures(folder):
    """Writes each fixture set as NAME.dxa, its files under NAME/ and manifest.json
    (name, key string in hex or null for the default, header options)."""
    os.makedirs(folder, exist_ok=True)
    manifest = []
    for name, entries, options in fixture_sets():
        archive, report = build_archive(entries, options)
        with open(os.path.join(folder, name + ".dxa"), "wb") as stream:
            stream.write(archive)
        for path, data, *_ in entries:
            target = os.path.join(folder, name, *[p for p in path.split("/") if p])
            if data is None:
                os.makedirs(target, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as stream:
                stream.write(data)
        manifest.append({"name": name, "key": None if options.key is None else key_string_bytes(options.key).hex(),
                         "no_key": options.no_key, "name_code": options.name_code,
                         "huffman_kb": options.huffman_kb, "paths": sorted(report.paths)})
    with open(os.path.join(folder, "manifest.json"), "w", encoding="utf-8") as stream:
        json.dump(manifest, stream, indent=1, ensure_ascii=False)


def _parse_args(argv):
    parser = argparse.ArgumentParser(description="Write a DXA archive (version 8) from a folder.")
    parser.add_argument("out", nargs="?", help="archive file to write")
    parser.add_argument("source", nargs="?", help="folder whose contents become the archive's root")
    parser.add_argument("--fixtures", metavar="FOLDER",
                        help="instead: write the fixture archives that take every encoder path")
    parser.add_argument("--key", help="key string (UTF-8; at most 63 bytes are used)")
    parser.add_argument("--built-in-key", action="store_true",
                        help="key string: the player's built-in key text of the --kind")
    parser.add_argument("--no-key", action="store_true", help="do not XOR-encode anything")
    parser.add_argument("--uncompressed-table", action="store_true", help="store the tables only XOR-encoded")
    parser.add_argument("--no-compress", action="store_true", help="no LZ stage for files")
    parser.add_argument("--always-compress", action="store_true",
                        help="LZ and Huffman even when they do not make a file smaller")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--huffman-kb", type=int, default=DEFAULT_HUFFMAN_KB,
                       help="Huffman-code the first and last N KB of each file (0-254)")
    group.add_argument("--huffman-whole", action="store_true", help="Huffman-code whole files")
    parser.add_argument("--no-huffman", action="store_true", help="no Huffman stage for files")
    parser.add_argument("--name-code", type=int, default=932, choices=sorted(NAME_CODES),
                        help="character code of the names (default 932)")
    parser.add_argument("--kind", type=int, default=0, help="high 16 bits of the header flags (0 or 300)")
    parser.add_argument("--lz-mode", default="greedy", choices=LZ_MODES)
    parser.add_argument("--escape", type=int, help="LZ escape byte (default: least frequent byte)")
    parser.add_argument("--max-chain", type=int, default=DEFAULT_MAX_CHAIN, help="match candidates tried per byte")
    parser.add_argument("--store", action="append", default=[], metavar="GLOB",
                        help="files matching GLOB are stored without LZ and Huffman (repeatable)")
    parser.add_argument("--no-compress-for", action="append", default=[], metavar="GLOB")
    parser.add_argument("--no-huffman-for", action="append", default=[], metavar="GLOB")
    parser.add_argument("--fixed-times", action="store_true", help="fixed file times (reproducible output)")
    parser.add_argument("--base64", metavar="FILE", help="also write the archive as Base64 with a size prefix")
    parser.add_argument("--stats", action="store_true", help="print the encoder paths taken")
    args = parser.parse_args(argv)
    if not args.fixtures and (args.out is None or args.source is None):
        parser.error("OUT and SOURCE are required")
    if args.built_in_key:
        if args.key is not None:
            parser.error("--key and --built-in-key exclude each other")
        try:
            args.key = built_in_key_text(args.kind)
        except ValueError as error:
            parser.error(str(error))
    if args.huffman_whole:
        args.huffman_kb = HUFFMAN_WHOLE
    if not 0 <= args.huffman_kb <= 254 and not args.huffman_whole:
        parser.error("--huffman-kb must be 0-254")
    return args


def main(argv=None):
    args = _parse_args(sys.argv[1:] if argv is None else argv)
    if args.fixtures:
        write_fixtures(args.fixtures)
        return 0
    if not os.path.isdir(args.source):
        print("dxa_writer: %s is not a folder" % args.source, file=sys.stderr)
        return 1
    auto = not args.always_compress

    def per_file(path):
        def matches(globs):
            return any(fnmatch.fnmatchcase(path, g) for g in globs)
        options = FileOptions()
        if matches(args.store):
            options.compress = options.huffman = False
        if matches(args.no_compress_for):
            options.compress = False
        if matches(args.no_huffman_for):
            options.huffman = False
        return options

    options = ArchiveOptions(
        key=args.key, no_key=args.no_key, table_compressed=not args.uncompressed_table,
        huffman_kb=args.huffman_kb, name_code=args.name_code, flags_high=args.kind,
        compress=False if args.no_compress else ("auto" if auto else True),
        huffman=False if args.no_huffman else ("auto" if auto else True),
        lz_mode=args.lz_mode, lz_escape=args.escape, max_chain=args.max_chain)
    try:
        entries = entries_from_folder(args.source, args.fixed_times, per_file)
        archive, report = build_archive(entries, options)
    except ValueError as error:
        print("dxa_writer: %s" % error, file=sys.stderr)
        return 1
    with open(args.out, "wb") as stream:
        stream.write(archive)
    if args.base64:
        with open(args.base64, "w", encoding="ascii") as stream:
            stream.write(base64_encode_with_size(archive))
    if args.stats:
        for path, count in sorted(report.paths.items()):
            print("%-28s %d" % (path, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
