#!/usr/bin/env python3
"""Tests of the DXA archive writer (tools/dxa/dxa_writer.py), read back with the
separate decoder tools/dxa/dxa_decode.py."""

import collections
import base64
import itertools
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "tools", "dxa"))

import dxa_decode as decoder  # noqa: E402
import dxa_writer as writer  # noqa: E402

WRITER_SCRIPT = os.path.join(ROOT, "tools", "dxa", "dxa_writer.py")
LZ_PATHS = [p for p in writer.REQUIRED_PATHS if p.startswith("lz.")]

# Every path counted by any test, checked at the end by CodePathCoverage.
SEEN_PATHS = collections.Counter()


random_bytes = writer.fixture_bytes
text_like = writer.fixture_text


def zlib_key(text):
    """The 7-byte key computed straight from zlib's CRC-32."""
    return struct.pack("<I", zlib.crc32(text[0::2])) + struct.pack("<I", zlib.crc32(text[1::2]))[:3]


def lz_round_trip(test, data, **kwargs):
    """Encodes, decodes and cross-checks paths and tokens; returns (stream, trace, stats)."""
    stats, trace = collections.Counter(), []
    stream = writer.lz_encode(data, stats=stats, trace=trace, **kwargs)
    dec_stats, dec_trace = collections.Counter(), []
    test.assertEqual(decoder.lz_decode(stream, dec_stats, dec_trace), data)
    test.assertEqual({k: v for k, v in stats.items() if k in LZ_PATHS},
                     {k: v for k, v in dec_stats.items() if k in LZ_PATHS})
    test.assertEqual(_merge_literals(trace), _merge_literals(dec_trace))
    SEEN_PATHS.update(stats)
    return stream, trace, stats


def _merge_literals(trace):
    merged = []
    for token in trace:
        if token[0] == "literals" and merged and merged[-1][0] == "literals" \
                and merged[-1][1] + merged[-1][2] == token[1]:
            merged[-1] = ("literals", merged[-1][1], merged[-1][2] + token[2])
        else:
            merged.append(token)
    return merged


def matches(trace):
    return [t for t in trace if t[0] == "match"]


def build_and_read(test, entries, options, key=None):
    archive, report = writer.build_archive(entries, options)
    SEEN_PATHS.update(report.paths)
    read_key = options.key if key is None else key
    tables = []
    for use_table in (True, False):
        tables.append(decoder.read_archive(archive, read_key, use_table=use_table))
    test.assertEqual(tables[0].files(), tables[1].files())
    return archive, report, tables[0]


def expected_files(entries):
    return {(p if isinstance(p, str) else p.decode("cp932")): bytes(d)
            for p, d, *_ in entries if d is not None and not p.endswith("/")}


class KeyDerivation(unittest.TestCase):
    def test_archive_key_is_crc32_of_even_and_odd_bytes(self):
        cases = [b"QMTWPKSE", b"abcd", b"key-string-of-the-game", bytes(range(1, 64)), "日本語キー".encode("utf-8"),
                 bytes(range(200, 256)) + b"\x80\xff\x01\x02"]
        for text in cases:
            with self.subTest(text=text):
                self.assertEqual(writer.archive_key(text), zlib_key(text[:63]))
                self.assertEqual(writer.make_key(text, len(text)), zlib_key(text))

    def test_short_key_strings_get_the_default_appended(self):
        for text in (b"", b"a", b"ab", b"abc"):
            with self.subTest(text=text):
                self.assertEqual(writer.archive_key(text), zlib_key(text + b"QMTWPKSE"))
        self.assertEqual(writer.archive_key(b""), writer.archive_key(b"QMTWPKSE"))
        self.assertEqual(writer.archive_key(None), zlib_key(b"QMTWPKSE"))
        # Three letters become the eleven-letter text abcQMTWPKSE.
        self.assertEqual(writer.archive_key("abc"), zlib_key(b"abcQMTWPKSE"))

    def test_key_string_keeps_its_first_63_bytes(self):
        long_key = bytes(random_bytes(100, 1).replace(b"\0", b"x"))
        self.assertEqual(writer.archive_key(long_key), zlib_key(long_key[:63]))
        self.assertEqual(writer.key_string_bytes("é" * 40), ("é" * 40).encode("utf-8")[:63])
        # A key string ends at its first zero byte, as the reader keeps it as a C string.
        self.assertEqual(writer.archive_key(b"abcdef\0gh"), zlib_key(b"abcdef"))

    def test_crc32_matches_zlib(self):
        for size in (0, 1, 2, 3, 7, 64, 1000):
            data = random_bytes(size, size)
            self.assertEqual(writer.crc32(data), zlib.crc32(data))

    def test_xor_uses_key_at_position_modulo_7(self):
        key = bytes([1, 2, 4, 8, 16, 32, 64])
        data = bytes(20)
        for position in (0, 5, 7, 123456789012):
            out = writer.xor_with_key(data, key, position)
            self.assertEqual(out, bytes(key[(position + j) % 7] for j in range(20)))
            self.assertEqual(writer.xor_with_key(out, key, position), data)

    def test_file_data_is_xored_with_the_per_file_key_from_position_data_size(self):
        # Key string + entry's upper-case name + folders innermost first, root excluded.
        plain = text_like(50, 3)
        cases = [
            ("KEYS", 932, "dir1/Sub/file.txt", b"KEYSFILE.TXTSUBDIR1"),
            ("KEYS", 932, "top.bin", b"KEYSTOP.BIN"),
            ("KEYS", 932, "データ/aＢc.dat", "KEYSAＢC.DATデータ".encode("cp932")),
            ("KEYS", 65001, "データ/aＢc.dat", "KEYSAＢC.DATデータ".encode("utf-8")),
            ("KEYS", 1200, "Dir/x.y", b"KEYS" + "X.YDIR".encode("utf-16-le")),
            (None, 932, "a/b", b"QMTWPKSEBA"),
        ]
        for key, code, path, key_text in cases:
            with self.subTest(path=path, code=code):
                options = writer.ArchiveOptions(key=key, name_code=code, compress=False, huffman=False)
                archive, _, read = build_and_read(self, [(path, plain)], options)
                entry = read.find(path)
                stored = archive[64 + entry.data_offset:64 + entry.data_offset + len(plain)]
                file_key = zlib_key(key_text)
                self.assertEqual(bytes(b ^ file_key[(len(plain) + i) % 7] for i, b in enumerate(stored)), plain)

    def test_table_block_is_xored_with_the_archive_key_from_position_0(self):
        options = writer.ArchiveOptions(key="TableKey", table_compressed=False)
        archive, _, read = build_and_read(self, [("a.txt", b"abc")], options)
        table_start = struct.unpack_from("<Q", archive, 16)[0]
        stored = archive[table_start:]
        key = zlib_key(b"TableKey")
        self.assertEqual(bytes(b ^ key[i % 7] for i, b in enumerate(stored)), read.table)

    def test_no_key_leaves_table_and_data_plain(self):
        plain = random_bytes(100, 4)
        options = writer.ArchiveOptions(no_key=True, table_compressed=False, compress=False, huffman=False)
        archive, report, read = build_and_read(self, [("a.bin", plain)], options)
        self.assertEqual(archive[64:164], plain)
        self.assertEqual(archive[164:], read.table)
        self.assertEqual(struct.unpack_from("<I", archive, 44)[0], writer.FLAG_NO_KEY | writer.FLAG_TABLE_UNCOMPRESSED)
        self.assertNotIn("entry.xor", report.paths)

    def test_wrong_key_string_does_not_decode(self):
        archive, _ = writer.build_archive([("a.txt", text_like(300, 1))], writer.ArchiveOptions(key="right"))
        with self.assertRaises(Exception):
            decoder.read_archive(archive, "wrong")


class LzStream(unittest.TestCase):
    def test_round_trips(self):
        mixed = random_bytes(300, 5) + b"\0" * 500 + text_like(3000, 6) + random_bytes(300, 5) + bytes(range(256))
        cases = [
            ("empty", b"", {}),
            ("one byte", b"x", {}),
            ("three bytes", b"aaa", {}),
            ("all byte values", bytes(range(256)) * 3, {}),
            ("text", text_like(5000, 7), {}),
            ("mixed greedy", mixed, {}),
            ("mixed literal-only", mixed, {"mode": "literal-only"}),
            ("mixed force-repeat", mixed, {"mode": "force-repeat"}),
            ("escape 0 (codes above)", mixed, {"escape": 0}),
            ("escape 255 (codes below)", mixed, {"escape": 255}),
            ("escape 0x80", mixed, {"escape": 0x80}),
            ("escape 0x0b", mixed, {"escape": 0x0B}),
            ("run", b"\x05" * 20000, {}),
            ("random", random_bytes(20000, 8), {}),
            ("random no skip", random_bytes(5000, 8), {"max_skip": 0}),
        ]
        for name, data, kwargs in cases:
            with self.subTest(name):
                stream, trace, _ = lz_round_trip(self, data, **kwargs)
                decoded_size, encoded_size, escape = struct.unpack_from("<IIB", stream)
                self.assertEqual((decoded_size, encoded_size), (len(data), len(stream)))
                if "escape" in kwargs:
                    self.assertEqual(escape, kwargs["escape"])
                if kwargs.get("mode") == "literal-only":
                    self.assertEqual(matches(trace), [])

    def test_escape_byte_in_data_is_doubled(self):
        stream, _, stats = lz_round_trip(self, b"a\x07b\x07\x07c", mode="literal-only", escape=7)
        self.assertEqual(stream[9:], b"a\x07\x07b\x07\x07\x07\x07c")
        self.assertEqual(stats["lz.literal_escape"], 3)

    def test_default_escape_is_the_least_frequent_byte(self):
        data = bytes(range(256)) * 2 + b"\x00\x01"
        stream, _, _ = lz_round_trip(self, data.replace(b"\x09", b""))
        self.assertEqual(stream[8], 9)
        self.assertEqual(writer.least_frequent_byte(bytes(range(256)) + bytes(range(1, 256))), 0)

    def test_least_frequent_byte_over_data_larger_than_one_counting_chunk(self):
        # The first megabyte shows one rarest byte; the rest of the data decides otherwise.
        chunk = 1 << 20
        common = bytes(range(256)) * (chunk // 256)
        cases = [
            # byte 7 absent from the first chunk, frequent after it: 8 (one fewer) wins
            ("rare first, common later", common.replace(b"\x07", b"\x06") + b"\x07" * 5000 + common[:-1]
             .replace(b"\x08", b"\x06"), 8),
            # two values end equal (present once only in the data's last byte): the lower wins
            ("tie decided at the end", common.replace(b"\x30", b"\x31").replace(b"\x20", b"\x21") * 2 + b"\x30\x20",
             0x20),
            ("equal in the first chunk", common * 2 + common.replace(b"\xfe", b"\xff")[:chunk // 2], 0xFE),
            ("equal in the first chunk, a tie after it", common + common.replace(b"\xf0", b"\x01")
             .replace(b"\xe0", b"\x01"), 0xE0),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                counts = collections.Counter(data)
                fewest = min(counts.get(value, 0) for value in range(256))
                self.assertEqual(expected, min(v for v in range(256) if counts.get(v, 0) == fewest))
                self.assertEqual(writer.least_frequent_byte(data), expected)

    def test_match_codes_are_shifted_above_the_escape(self):
        # Distance 50 and length 100: length field 96 -> low bits 0, extra byte 3; code 4 (extra) | 0.
        data = random_bytes(50, 9).replace(b"\x03", b"\x04") * 3
        for escape, code_byte in ((3, 5), (200, 4), (4, 5), (5, 4)):
            with self.subTest(escape=escape):
                stream, trace, _ = lz_round_trip(self, data, escape=escape, max_skip=0)
                self.assertEqual(matches(trace), [("match", 50, 100, 50, False)])
                body = stream[9:].replace(bytes((escape, escape)), b"")
                index = body.index(bytes((escape,)))
                self.assertEqual(body[index + 1:index + 4], bytes((code_byte, 3, 49)))

    def test_match_lengths_at_the_code_boundaries(self):
        # A 40-byte random period repeated: one match at distance 40 of the whole rest.
        period = random_bytes(40, 10)
        for length, expect in ((3, []), (4, [4]), (35, [35]), (36, [36]), (8195, [8195]), (8196, [8195]),
                               (8195 + 3, [8195]), (8195 + 4, [8195, 4])):
            with self.subTest(length=length):
                data = (period * (length // 40 + 3))[:40 + length] + bytes((period[length % 40] ^ 0xFF,))
                _, trace, stats = lz_round_trip(self, data, max_skip=0)
                self.assertEqual([m[2] for m in matches(trace)], expect)
                if expect and expect[0] >= 36:
                    self.assertGreater(stats["lz.extra_length"], 0)
                if length == 8195:
                    self.assertEqual(stats["lz.max_length"], 1)

    def test_distance_widths(self):
        for distance, path in ((1, None), (2, "lz.distance_1byte"), (256, "lz.distance_1byte"),
                               (257, "lz.distance_2byte"), (65536, "lz.distance_2byte"),
                               (65537, "lz.distance_3byte"), (100000, "lz.distance_3byte")):
            with self.subTest(distance=distance):
                block = random_bytes(distance, distance)
                # Some literals first so the repeat code (previous distance 1) cannot apply.
                data = b"\xaa\xbb" + (block * (64 // distance + 2))[:distance + 64] + b"\xcc"
                _, trace, stats = lz_round_trip(self, data, max_skip=0)
                self.assertIn(distance, [m[3] for m in matches(trace)])
                if path:
                    self.assertGreater(stats[path], 0)

    def test_largest_distance_is_16mib(self):
        marker = random_bytes(64, 11)
        for gap, found in ((1 << 24, True), ((1 << 24) + 1, False)):
            with self.subTest(gap=gap):
                data = marker + bytes(gap - 64) + marker
                _, trace, _ = lz_round_trip(self, data, max_skip=0)
                self.assertEqual(any(m[3] == gap for m in matches(trace)), found)

    def test_distance_one_length_ten_repeats_the_last_byte(self):
        stream = struct.pack("<IIB", 11, 9 + 4, 0xFF) + b"A" + bytes((0xFF, (6 << 3) | 0, 0))
        self.assertEqual(decoder.lz_decode(stream), b"A" * 11)
        _, trace, _ = lz_round_trip(self, b"\x01\x02" + b"A" * 11, max_skip=0)
        self.assertEqual(matches(trace), [("match", 3, 10, 1, True)])

    def test_repeat_code_reuses_the_previous_distance(self):
        # Blocks 100 bytes apart differing every 30th byte: matches at distance 100,
        # all after the first through the repeat code.
        base = random_bytes(100, 12)
        second = bytearray(base)
        for i in range(10, 100, 30):
            second[i] ^= 0xFF
        data = b"\x01" + base + bytes(second)
        _, trace, stats = lz_round_trip(self, data, max_skip=0)
        found = matches(trace)
        self.assertEqual({m[3] for m in found}, {100})
        self.assertEqual([m[4] for m in found], [False] + [True] * (len(found) - 1))
        self.assertGreater(stats["lz.repeat_distance"], 1)

    def test_repeat_code_before_any_match_means_distance_one(self):
        _, trace, stats = lz_round_trip(self, b"\x09" * 50)
        self.assertEqual(matches(trace), [("match", 1, 49, 1, True)])
        self.assertEqual(stats["lz.repeat_initial"], 1)
        stream = struct.pack("<IIB", 6, 9 + 3, 0xFE) + b"Q" + bytes((0xFE, (1 << 3) | 3))
        self.assertEqual(decoder.lz_decode(stream), b"Q" * 6)

    def test_force_repeat_takes_the_previous_distance_over_a_longer_match(self):
        # At 115 the previous distance (94) gives 4 bytes, distance 55 gives 34.
        z, v = random_bytes(60, 13), random_bytes(30, 14)
        data = z + z[21:25] + v + z[:20] + b"\xab" + z[21:25] + v
        _, greedy, _ = lz_round_trip(self, data, max_skip=0)
        _, forced, _ = lz_round_trip(self, data, mode="force-repeat", max_skip=0)
        self.assertIn(("match", 115, 34, 55, False), matches(greedy))
        self.assertIn(("match", 115, 4, 94, True), matches(forced))
        text = b"\x01" + text_like(3000, 13)
        _, greedy, _ = lz_round_trip(self, text)
        _, forced, _ = lz_round_trip(self, text, mode="force-repeat")
        self.assertGreaterEqual(sum(m[4] for m in matches(forced)), sum(m[4] for m in matches(greedy)))

    def test_repeat_lengths_that_would_need_code_255(self):
        # Repeat code with an extra byte and length bits 31 has no code byte; such
        # runs are cut one short.
        for run in range(64, 72):
            with self.subTest(run=run):
                data = b"\x01" + b"\x02" * run + b"\x03"
                _, trace, _ = lz_round_trip(self, data, mode="force-repeat", escape=0)
                for m in matches(trace):
                    field = m[2] - 4
                    self.assertFalse(m[4] and field >= 32 and field & 31 == 31)

    def test_decoder_rejects_broken_streams(self):
        good = writer.lz_encode(b"abcabcabcabcabc" * 4)
        broken = [good[:-1], struct.pack("<IIB", 1, 12, 0) + b"\x00\x08\x05",
                  good[:4] + struct.pack("<I", 5) + good[8:], struct.pack("<IIB", 3, 10, 0) + b"\x00"]
        for stream in broken:
            with self.assertRaises(decoder.DxaFormatError):
                decoder.lz_decode(stream)


class HuffmanBlock(unittest.TestCase):
    def round_trip(self, data):
        stats = collections.Counter()
        block = writer.huffman_encode(data, stats)
        SEEN_PATHS.update(stats)
        for use_table in (True, False):
            decoded, used = decoder.huffman_decode(block, use_table)
            self.assertEqual(decoded, data)
            self.assertEqual(used, len(block))
        size, encoded, _, _ = decoder.huffman_read_header(block)
        self.assertEqual((size, encoded), (len(data), len(block)))
        return block, stats

    def test_round_trips(self):
        fib = [1, 1]
        while len(fib) < 24:
            fib.append(fib[-1] + fib[-2])
        skewed = b"".join(bytes((i,)) * n for i, n in enumerate(fib))
        cases = [
            ("empty", b""), ("one byte", b"\x7f"), ("17 bytes", text_like(17, 1)), ("18 bytes", text_like(18, 1)),
            ("all values", bytes(range(256)) * 4), ("text", text_like(4000, 2)), ("random", random_bytes(4096, 3)),
            ("one symbol", b"z" * 1000), ("dominant symbol", b"a" * 5000 + b"bcd" * 3),
            ("fibonacci (codes over 9 bits)", bytes(random.Random(4).sample(skewed, len(skewed)))),
            ("counts over 16 bits", b"\0" * 70000 + b"\1" * 3 + random_bytes(500, 5)),
            ("big weight steps", (b"\x00" * 60000 + b"\x01" + b"\x02" * 60000)),
            ("tail ends on a byte", b"a" * 40 + b"b"),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.round_trip(data)

    def test_empty_block_has_only_the_header(self):
        block, stats = self.round_trip(b"")
        _, _, weights, header_bytes = decoder.huffman_read_header(block)
        self.assertEqual(header_bytes, len(block))
        self.assertEqual(weights, [0] * 256)
        self.assertEqual(stats["huffman.empty_block"], 1)

    def test_equal_weights_give_the_byte_value_as_its_code(self):
        # All 256 weights 1: merges pair nodes in index order, so symbol v's path is
        # its 8 bits from the top; code bits are packed least significant first.
        block, _ = self.round_trip(bytes(range(256)))
        _, _, weights, start = decoder.huffman_read_header(block)
        self.assertEqual(weights, [1] * 256)
        reverse = [int(format(v, "08b")[::-1], 2) for v in range(256)]
        self.assertEqual(block[start:], bytes(reverse))

    def test_header_bits_are_most_significant_first(self):
        block, _ = self.round_trip(b"q" * 300)
        bits = "".join(format(b, "08b") for b in block[:4])
        self.assertEqual(bits[:6], format(8, "06b"))  # L = 8: the size takes 9 bits
        self.assertEqual(bits[6:15], format(300, "09b"))

    def test_weights_follow_the_tie_rule_of_the_decoder(self):
        # Many equal weights and zeros: the writer's tree must equal the decoder's scan.
        data = bytes(random.Random(6).choice(b"\x00\x01\x02\x03\x10\x20\x40\x80\xff") for _ in range(3000))
        self.round_trip(data)
        self.round_trip(bytes([5]) * 3 + bytes([9]) * 3 + bytes([200]) * 3)

    def test_code_paths(self):
        fib = [1, 1]
        while len(fib) < 20:
            fib.append(fib[-1] + fib[-2])
        _, stats = self.round_trip(b"".join(bytes((i,)) * n for i, n in enumerate(fib)))
        self.assertGreater(stats["huffman.long_code"], 0)
        _, stats = self.round_trip(b"a" * 100 + b"b")
        self.assertGreater(stats["huffman.one_bit_code"], 0)
        _, stats = self.round_trip(b"\x00" * 50000 + b"\x01")
        self.assertGreater(stats["huffman.weight_width_16"], 0)
        self.assertGreater(stats["huffman.weight_negative"], 0)


class HuffmanStage(unittest.TestCase):
    def test_whole_or_head_and_tail(self):
        # (k, size): partial when k != 255 and size > k * 2048.
        for k, size in ((1, 2047), (1, 2048), (1, 2049), (1, 5000), (2, 4096), (2, 4097), (0, 1), (0, 3000),
                        (255, 10000), (254, 254 * 2048 + 1)):
            with self.subTest(k=k, size=size):
                data = text_like(size, size)
                stats = collections.Counter()
                stored, block_size = writer.huffman_stage(data, k, stats)
                SEEN_PATHS.update(stats)
                decoded, used = decoder.huffman_decode(stored[:block_size])
                self.assertEqual(used, block_size)
                if k == 255 or size <= k * 2048:
                    self.assertEqual(len(stored), block_size)
                    self.assertEqual(decoded, data)
                else:
                    part = k * 1024
                    self.assertEqual(decoded, data[:part] + data[size - part:])
                    self.assertEqual(stored[block_size:], data[part:size - part])
                    self.assertEqual(len(stored) - block_size, size - 2 * part)

    def test_one_kb_of_a_5000_byte_file(self):
        data = random_bytes(5000, 14)
        stored, block_size = writer.huffman_stage(data, 1)
        self.assertEqual(len(stored) - block_size, 2952)
        self.assertEqual(stored[block_size:], data[1024:3976])


def sample_tree(seed=0):
    """Nested folders, Japanese names, empty files and folders, sizes at the boundaries."""
    period = random_bytes(40, seed)
    return [
        ("readme.txt", text_like(700, seed)),
        ("empty.dat", b""),
        ("one.bin", b"\x01"),
        ("BasicData/Game.dat", text_like(2048, seed + 1)),
        ("BasicData/データベース.project", text_like(2049, seed + 2)),
        ("BasicData/Deep/Deeper/Deepest/leaf.bin", random_bytes(300, seed) * 3),
        ("BasicData/Deep/empty2.txt", b""),
        ("Map/表示/能力.mps", (period * 60)[:2100] + bytes(range(256))),
        ("Map/ＭＡＰ００１.mps", random_bytes(600, seed + 3) + b"\0" * 1500),
        ("Picture/", None),
        ("空フォルダ/", None),
        ("Sound/se/", None),
    ]


class ArchiveRoundTrip(unittest.TestCase):
    def test_option_table(self):
        entries = sample_tree()
        expect = expected_files(entries)
        combos = itertools.product((False, True), (True, False), (True, False), (True, False),
                                   (932, 65001, 1200), (0, 1, 255))
        for index, (no_key, table_compressed, compress, huffman, code, k) in enumerate(combos):
            options = writer.ArchiveOptions(key="Test key", no_key=no_key, table_compressed=table_compressed,
                                            compress=compress, huffman=huffman, name_code=code, huffman_kb=k,
                                            lz_mode=writer.LZ_MODES[index % 3], table_lz_mode=writer.LZ_MODES[index % 3])
            with self.subTest(options=options):
                archive, report, read = build_and_read(self, entries, options)
                self.assertEqual(read.files(), expect)
                self.assertEqual(sorted(read.folders()),
                                 sorted(["BasicData", "BasicData/Deep", "BasicData/Deep/Deeper",
                                         "BasicData/Deep/Deeper/Deepest", "Map", "Map/表示", "Picture", "空フォルダ",
                                         "Sound", "Sound/se"]))
                for entry in read.entries:
                    if entry.is_dir or entry.size == 0:
                        continue
                    self.assertEqual(entry.lz_size != writer.NOT_CODED, compress)
                    self.assertEqual(entry.huffman_size != writer.NOT_CODED, huffman)

    def test_header_fields(self):
        options = writer.ArchiveOptions(key="k3y!", name_code=65001, huffman_kb=7, flags_high=300,
                                        table_compressed=False)
        archive, _, read = build_and_read(self, sample_tree(1), options)
        magic, version, table_size, data_start, table_start, file_off, dir_off, code, flags, k = \
            struct.unpack_from("<HHIQQQQIIB", archive)
        self.assertEqual(archive[:2], b"DX")
        self.assertEqual((magic, version, data_start, code, k), (0x5844, 8, 64, 65001, 7))
        self.assertEqual(flags, (300 << 16) | writer.FLAG_TABLE_UNCOMPRESSED)
        self.assertEqual(archive[49:64], bytes(15))
        self.assertEqual(len(archive) - table_start, table_size)
        self.assertEqual(len(read.table), table_size)
        self.assertLess(file_off, dir_off)

    def test_table_layout(self):
        options = writer.ArchiveOptions(no_key=True, table_compressed=False)
        entries = [("ab.TXT", b"12345"), ("Sub/c.d", b""), ("Sub/Inner/", None)]
        archive, _, read = build_and_read(self, entries, options)
        table = read.table
        file_off, dir_off = struct.unpack_from("<QQ", archive, 24)
        # Root directory first: own file entry 0, no parent, two entries from 72.
        self.assertEqual(struct.unpack_from("<QQQQ", table, dir_off), (0, writer.NO_PARENT, 2, 72))
        # The name entry of ab.TXT: unit count, parity, upper-case and own-case names.
        name_offset, attributes = struct.unpack_from("<QQ", table, file_off + 72)
        self.assertEqual(table[name_offset:name_offset + 20],
                         struct.pack("<HH", 2, sum(b"AB.TXT")) + b"AB.TXT\0\0" + b"ab.TXT\0\0")
        self.assertEqual(attributes, writer.ATTR_ARCHIVE)
        sub = struct.unpack_from("<QQQQQQQQQ", table, file_off + 144)
        self.assertEqual(sub[1] & writer.ATTR_DIRECTORY, writer.ATTR_DIRECTORY)
        self.assertEqual(sub[7:], (writer.NOT_CODED, writer.NOT_CODED))
        sub_dir = struct.unpack_from("<QQQQ", table, dir_off + sub[5])
        self.assertEqual(sub_dir[:3], (144, 0, 2))

    def test_names_in_each_character_code(self):
        entries = [("フォルダ/ファイル.txt", b"x" * 10), ("mixed/テst.Dat", b"y"), ("Aa/bB", b"z"),
                   ("表示/能力.txt", b"w")]
        for code in (932, 65001, 1200, 1201, 32766, 32767):
            with self.subTest(code=code):
                _, report, read = build_and_read(self, entries, writer.ArchiveOptions(name_code=code))
                self.assertEqual(read.files(), expected_files(entries))
                self.assertEqual(report.paths["names.%d" % code], 1)
                for path in ("フォルダ/ファイル.TXT", "MIXED/テST.dat", "aa\\BB", "表示\\能力.txt"):
                    self.assertIsNotNone(read.find(path), path)
                self.assertIsNone(read.find("ﾌｫﾙﾀﾞ/ファイル.txt"))
        for code in (936, 949, 950, 1252, 32764):
            with self.subTest(code=code):
                ascii_entries = [("Dir/File.txt", b"abc"), ("x", b"")]
                _, _, read = build_and_read(self, ascii_entries, writer.ArchiveOptions(name_code=code))
                self.assertEqual(read.files(), expected_files(ascii_entries))

    def test_upper_case_touches_only_ascii_characters(self):
        # テ is 0x83 0x65 in Shift-JIS: its trail byte is an 'e' and must stay.
        self.assertEqual(writer.upper_name("テst".encode("cp932"), 932), b"\x83\x65ST")
        self.assertEqual(writer.upper_name("ａbc".encode("cp932"), 932), "ａBC".encode("cp932"))
        # š is U+0161: its UTF-16 units hold a byte 0x61 that is not a letter.
        self.assertEqual(writer.upper_name("ša".encode("utf-16-le"), 1200), "šA".encode("utf-16-le"))
        self.assertEqual(writer.upper_name("ša".encode("utf-16-be"), 1201), "šA".encode("utf-16-be"))
        self.assertEqual(writer.upper_name("é".encode("utf-8"), 65001), "é".encode("utf-8"))
        self.assertEqual(writer.upper_name("ab".encode("utf-32-le"), 32766), "AB".encode("utf-32-le"))

    def test_per_file_options(self):
        data = text_like(6000, 20)
        entries = [
            ("raw.bin", data, {"compress": False, "huffman": False}),
            ("lz.bin", data, {"compress": True, "huffman": False}),
            ("huff.bin", data, {"compress": False, "huffman": True}),
            ("both.bin", data, writer.FileOptions(compress=True, huffman=True, lz_mode="force-repeat",
                                                  lz_escape=0x20)),
            ("auto.bin", random_bytes(3000, 21), {"compress": "auto", "huffman": "auto"}),
        ]
        archive, report, read = build_and_read(self, entries, writer.ArchiveOptions(huffman_kb=1))
        fields = {e.path: (e.lz_size != writer.NOT_CODED, e.huffman_size != writer.NOT_CODED)
                  for e in read.entries}
        self.assertEqual(fields, {"raw.bin": (False, False), "lz.bin": (True, False), "huff.bin": (False, True),
                                  "both.bin": (True, True), "auto.bin": (False, False)})
        self.assertEqual(read.files(), expected_files(entries))
        huff = read.find("huff.bin")
        self.assertEqual(huff.stored_size, huff.huffman_size + 6000 - 2048)

    def test_file_attributes_and_times_are_kept(self):
        options = writer.FileOptions(attributes=0x21, creation_time=1, access_time=2, write_time=3)
        _, _, read = build_and_read(self, [("f", b"abc", options), ("d/", None, {"write_time": 9})],
                                    writer.ArchiveOptions())
        f, d = read.find("f"), [e for e in read.entries if e.is_dir][0]
        self.assertEqual((f.attributes, f.creation, f.access, f.write), (0x21, 1, 2, 3))
        self.assertEqual((d.attributes, d.write), (writer.ATTR_DIRECTORY, 9))

    def test_empty_archives(self):
        for entries in ([], [("only-folder/", None)], [("empty", b"")]):
            with self.subTest(entries=entries):
                for table_compressed in (True, False):
                    _, _, read = build_and_read(self, entries, writer.ArchiveOptions(table_compressed=table_compressed))
                    self.assertEqual(read.files(), expected_files(entries))

    def test_raw_byte_paths(self):
        # Names given as bytes in the archive code; only "/" separates them.
        name = "ソ\\".encode("cp932")[:2] + b".txt"
        _, _, read = build_and_read(self, [(b"dir/" + name, b"raw")], writer.ArchiveOptions())
        self.assertEqual(read.find(b"DIR/" + name).data, b"raw")

    def test_output_is_reproducible(self):
        first, _ = writer.build_archive(sample_tree(2), writer.ArchiveOptions(key="x"))
        second, _ = writer.build_archive(sample_tree(2), writer.ArchiveOptions(key="x"))
        self.assertEqual(first, second)

    def test_write_archive_writes_the_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "out.zorv")
            report = writer.write_archive(path, sample_tree(3), writer.ArchiveOptions(key="disk"))
            with open(path, "rb") as stream:
                data = stream.read()
            self.assertEqual(len(data), report.size)
            self.assertEqual(decoder.read_archive(path, "disk").files(), expected_files(sample_tree(3)))

    def test_bad_input_is_refused(self):
        cases = [
            ([("a.txt", b"1"), ("A.TXT", b"2")], {}),
            ([("d/x", b"1"), ("D/", b"2")], {}),
            ([("dir", b"1"), ("dir/x", b"2")], {}),
            ([("€.txt", b"1")], {"name_code": 932}),
            ([("./x", b"1")], {}),
            ([("", b"1")], {}),
            ([("a", b"1")], {"huffman_kb": 256}),
            ([("a", b"1")], {"name_code": 437}),
            ([("a", b"1")], {"flags_high": 0x10000}),
            ([("d" * 1000 + "/" + "e" * 1040, b"1")], {}),
        ]
        for entries, kwargs in cases:
            with self.subTest(entries=str(entries)[:40], kwargs=kwargs):
                with self.assertRaises(ValueError):
                    writer.build_archive(entries, writer.ArchiveOptions(**kwargs))

    def test_decoder_finds_damaged_archives(self):
        archive, _ = writer.build_archive(sample_tree(4), writer.ArchiveOptions(key="k"))
        damaged = [archive[:2] + b"\x07\x00" + archive[4:], archive[:-1], archive[:100] + b"\x00" + archive[101:]]
        for image in damaged:
            with self.assertRaises(Exception):
                decoder.read_archive(image, "k")


class Base64WithSize(unittest.TestCase):
    def test_size_prefix(self):
        # Size 0x04030201: bytes 01 02 03 as one group, byte 04 from two characters.
        self.assertEqual(writer.base64_encode_with_size(b""), "AAAAAA")
        # Size 0x0102: bytes 02 01 00 as one group "AgEA", byte 3 (0) as "AA".
        self.assertEqual(writer.base64_encode_with_size(bytes(0x102))[:6], "AgEAAA")
        self.assertEqual(writer.base64_encode_with_size(b"\xff")[6:], "/w")

    def test_round_trips(self):
        for size in (0, 1, 2, 3, 4, 5, 6, 255, 1000, 70000):
            with self.subTest(size=size):
                data = random_bytes(size, size)
                text = writer.base64_encode_with_size(data)
                self.assertEqual(text[6:], base64.b64encode(data).decode().rstrip("="))
                self.assertEqual(len(text) - 6, (size * 4 + 2) // 3)
                self.assertEqual(decoder.base64_decode(text), data)

    def test_decoder_reads_the_fourth_size_byte_from_two_characters(self):
        # 0x04030201 bytes: prefix "AQID" + "BA"; the body is not needed for the size.
        size_text = "AQID" + "BA"
        values = [decoder._B64.index(c) for c in size_text.encode()]
        self.assertEqual(((values[4] << 6 | values[5]) >> 4), 4)


class CommandLine(unittest.TestCase):
    def make_folder(self, root):
        files = {"BasicData/Game.dat": text_like(3000, 1), "Map/マップ001.mps": random_bytes(500, 2) * 4,
                 "empty.txt": b"", "Picture/pic.png": random_bytes(800, 3)}
        for path, data in files.items():
            full = os.path.join(root, *path.split("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as stream:
                stream.write(data)
        os.makedirs(os.path.join(root, "空"))
        return files

    def run_writer(self, *args):
        result = subprocess.run([sys.executable, WRITER_SCRIPT, *args], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_folder_to_archive(self):
        with tempfile.TemporaryDirectory() as temp:
            source = os.path.join(temp, "src")
            files = self.make_folder(source)
            cases = [
                (["--key", "CliKey", "--huffman-kb", "1", "--name-code", "932"], "CliKey"),
                (["--no-key", "--uncompressed-table", "--no-compress", "--no-huffman", "--name-code", "65001"], None),
                (["--huffman-whole", "--always-compress", "--lz-mode", "force-repeat", "--escape", "0",
                  "--store", "Picture/*", "--kind", "300"], None),
            ]
            for index, (args, key) in enumerate(cases):
                with self.subTest(args=args):
                    out = os.path.join(temp, "out%d.zorv" % index)
                    b64 = os.path.join(temp, "out%d.txt" % index)
                    stdout = self.run_writer(out, source, "--fixed-times", "--stats", "--base64", b64, *args)
                    self.assertIn("names.", stdout)
                    read = decoder.read_archive(out, key)
                    self.assertEqual(read.files(), files)
                    self.assertIn("空", read.folders())
                    with open(out, "rb") as stream, open(b64, encoding="ascii") as text:
                        self.assertEqual(decoder.base64_decode(text.read()), stream.read())
                    if "--store" in args:
                        picture = read.find("picture/PIC.png")
                        self.assertEqual((picture.lz_size, picture.huffman_size), (writer.NOT_CODED,) * 2)

    def test_fixture_folder(self):
        with tempfile.TemporaryDirectory() as temp:
            self.run_writer("--fixtures", temp)
            with open(os.path.join(temp, "manifest.json"), encoding="utf-8") as stream:
                manifest = json.load(stream)
            self.assertEqual([m["name"] for m in manifest], [name for name, _, _ in writer.fixture_sets()])
            for item in manifest:
                key = None if item["key"] is None else bytes.fromhex(item["key"])
                read = decoder.read_archive(os.path.join(temp, item["name"] + ".dxa"), key)
                for path, data in read.files().items():
                    with open(os.path.join(temp, item["name"], *path.split("/")), "rb") as stream:
                        self.assertEqual(stream.read(), data)

    def test_missing_source_folder_fails(self):
        with tempfile.TemporaryDirectory() as temp:
            result = subprocess.run([sys.executable, WRITER_SCRIPT, os.path.join(temp, "o.zorv"),
                                     os.path.join(temp, "none")], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertFalse(os.path.exists(os.path.join(temp, "o.zorv")))


class CodePathCoverage(unittest.TestCase):
    def test_every_encoder_path_is_taken_and_read_back(self):
        seen = collections.Counter()
        for _, entries, options in writer.fixture_sets():
            _, report, read = build_and_read(self, entries, options)
            self.assertEqual(read.files(), expected_files(entries))
            seen.update(report.paths)
        missing = [p for p in writer.REQUIRED_PATHS if not seen[p]]
        self.assertEqual(missing, [])

    def test_every_path_is_named_in_the_required_list(self):
        all_seen = collections.Counter()
        for _, entries, options in writer.fixture_sets():
            all_seen.update(writer.build_archive(entries, options)[1].paths)
        all_seen.update(SEEN_PATHS)
        unknown = [p for p in all_seen if p not in writer.REQUIRED_PATHS and not p.startswith("names.")]
        self.assertEqual(unknown, [])


if __name__ == "__main__":
    unittest.main()
