"""Tests of the game-data writer: byte layouts checked against hand-computed
bytes, and whole files read back by small readers written from the format
rules (independent of the writer's own code)."""

import io
import json
import os
import shutil
import struct
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO_ROOT)

from tools.gamedata import gamedata_writer  # noqa: E402
from tools.gamedata.archive_name import (  # noqa: E402
    build_archive_name_file, read_archive_name_file)
from tools.gamedata.common_events import (  # noqa: E402
    build_common_event_file, build_common_import_file, common_event_record)
from tools.gamedata.databases import (  # noqa: E402
    build_database_csv, build_database_files, table_record, type_definition)
from tools.gamedata.datafile import (  # noqa: E402
    BodyReader, CrtRandom, DataFileImage, build_data_file, descramble_data_file,
    scramble_passes)
from tools.gamedata.events import event_command, event_page, move_route  # noqa: E402
from tools.gamedata.game_dat import build_game_dat  # noqa: E402
from tools.gamedata.maps import build_map_file, map_event  # noqa: E402
from tools.gamedata.tilesets import build_tileset_file, tileset_record  # noqa: E402

EXAMPLES = os.path.join(REPO_ROOT, "tools", "gamedata", "examples")


def h(text):
    """Bytes from hex written with spaces for readability."""
    return bytes.fromhex(text.replace(" ", "").replace("\n", ""))


def le32(value):
    return struct.pack("<i", value)


# ---------------------------------------------------------------------------
# Generator, passes, header and sum


class CrtRandomTest(unittest.TestCase):
    def test_first_outputs_match_the_formula_worked_by_hand(self):
        # state := state * 214013 + 2531011 (mod 2^32), output bits 16..30.
        # Seed 0: 2531011 >> 16 = 38; 541671788154 mod 2^32 = 505908858,
        # >> 16 = 7719; next state 3539360597 >> 16 = 54006, & 0x7FFF = 21238.
        # Seed 255: 57104326 >> 16 = 871.  Seed 1 gives the well-known 41, ...
        cases = [
            (0, [38, 7719, 21238]),
            (1, [41, 18467, 6334, 26500, 19169]),
            (255, [871]),
        ]
        for seed, expected in cases:
            generator = CrtRandom(seed)
            self.assertEqual([generator.next() for _ in expected], expected, seed)

    def test_reseeding_restarts_the_sequence(self):
        generator = CrtRandom(1)
        generator.next()
        generator.seed(1)
        self.assertEqual(generator.next(), 41)


class ScramblePassesTest(unittest.TestCase):
    def test_passes_xor_the_expected_values(self):
        # Seed 1 draws 41, 18467, 6334, 26500, 19169 -> >> 12: 0, 4, 1, 6, 4
        # (step 1).  Seed 0 draws 38, 7719, 21238 -> 0, 1, 5 at 0, 2, 4
        # (step 2), and 0 at position 0 (step 5).
        cases = [
            ("one seed", [1, 0, 0], bytes(5), h("00 04 00 06 01")),
            ("all zero seeds leave the body alone", [0, 0, 0], b"abcde", b"abcde"),
            ("zero seeds still pass when another is set", [0, 0, 1], bytes(5),
             h("00 01 04 00 07")),
        ]
        for name, seeds, body, expected in cases:
            image = bytearray(body)
            scramble_passes(image, 0, len(image), seeds)
            self.assertEqual(bytes(image), expected, name)

    def test_step_five_pass_over_four_bytes_touches_only_the_first(self):
        # The first draw of every seed 0..255 is below 4096, so the byte at
        # the start never changes; the third pass shows at byte 5 only, with
        # the second draw of seed 1 (18467 >> 12 = 4).
        for length, changed in ((4, {}), (6, {5: 4})):
            three = bytearray(length)
            scramble_passes(three, 0, length, [7, 7, 1])
            two = bytearray(length)
            scramble_passes(two, 0, length, [7, 7])
            difference = {i: a ^ b for i, (a, b) in enumerate(zip(three, two)) if a != b}
            self.assertEqual(difference, changed, length)

    def test_check_modes(self):
        image = bytearray(b"\x01\x02\x03\xf0\xf1\xf2\xf3")
        # Writing: the sum of the plain bytes 1..6, taken before the passes.
        self.assertEqual(descramble_data_file(image, 0, 7, [1, 2, 3], -3), 0xCC)
        scrambled = bytes(image)
        self.assertFalse(descramble_data_file(bytearray(scrambled), 0, 7, [1, 2, 3], 3, 0xCD))
        # Reading: the sum is taken after the passes, so it sees the plain bytes.
        self.assertTrue(descramble_data_file(image, 0, 7, [1, 2, 3], 3, 0xCC))
        self.assertEqual(bytes(image), b"\x01\x02\x03\xf0\xf1\xf2\xf3")
        self.assertIsNone(descramble_data_file(image, 0, 7, [1, 2, 3], 0))
        self.assertNotEqual(bytes(image), b"\x01\x02\x03\xf0\xf1\xf2\xf3")
        # All-zero seeds return at once: no sum, no pass.
        untouched = bytearray(b"abc")
        self.assertIsNone(descramble_data_file(untouched, 0, 3, [0, 0, 0], -3))
        self.assertIsNone(descramble_data_file(untouched, 0, 3, [0, 0, 0], 3, 0))
        self.assertEqual(bytes(untouched), b"abc")
        # Seed count 0 runs no pass but still checks.
        self.assertFalse(descramble_data_file(untouched, 0, 3, [], 3, 0))

    def test_scrambling_twice_restores_the_body(self):
        body = bytes(range(256)) * 3
        image = bytearray(body)
        scramble_passes(image, 7, len(image), [200, 13, 255])
        self.assertNotEqual(bytes(image), body)
        scramble_passes(image, 7, len(image), [200, 13, 255])
        self.assertEqual(bytes(image), body)


class DataFileHeaderTest(unittest.TestCase):
    def test_header_bytes_by_kind(self):
        body = h("01 02 03")  # sum 6
        cases = [
            ("database plain utf8", "database", {},
             h("00 5A 06 00 4F 52 55 56 4D 00")),
            ("common events plain code page", "common_events", {"utf8": False},
             h("00 5A 06 00 4F 52 00 56 43 00")),
            ("tilesets plain with seeds", "tilesets", {"seeds": [1, 2, 3]},
             h("01 5A 06 02 4F 52 55 56 4D 03")),
            ("database scrambled", "database", {"seeds": [9, 8, 7], "scrambled": True},
             h("09 00 06 08 00 00 55 00 00 07")),
            ("game dat plain", "game_dat", {"seeds": [1, 2, 3]},
             h("00 5A 00 00 4F 52 00 56 4D 55")),
            ("game dat scrambled", "game_dat", {"seeds": [5, 6, 7], "scrambled": True},
             h("05 00 00 00 00 00 07 00 06 55")),
            ("map plain", "map", {"utf8_flag": False},
             h("00 00 06 00 00 00 00 00 00 00 5A 4F 52 56 4D 00 00 00 00 00")),
            ("map scrambled", "map", {"seeds": [4, 0, 0], "scrambled": True},
             h("04 00 06 00 00 00 00 00 00 00 00 00 00 00 00 00 55 00 00 00")),
        ]
        for name, kind, options, header in cases:
            data = build_data_file(kind, body, options)
            self.assertEqual(data[:len(header)], header, name)

    def test_scrambled_files_read_back_and_pass_their_sum(self):
        body = bytes(range(200)) + "日本語".encode("cp932")
        for kind in ("map", "common_events", "database", "tilesets", "game_dat"):
            for seeds in ([0, 0, 0], [1, 2, 3], [255, 0, 0], [0, 0, 77]):
                data = build_data_file(kind, body, {"seeds": seeds, "scrambled": True})
                image = DataFileImage(kind, data)
                self.assertFalse(image.plain, kind)
                self.assertEqual(image.body, body, (kind, seeds))
                self.assertTrue(image.sum_matches(), (kind, seeds))

    def test_damage_knobs(self):
        body = bytes(range(1, 41))
        base = {"seeds": [3, 4, 5], "scrambled": True}

        def read(damage, kind="database"):
            return DataFileImage(kind, build_data_file(kind, body, dict(base, damage=damage)))

        self.assertFalse(read({"wrong_sum": True}).sum_matches())
        flipped = read({"flip_seed": 1})
        self.assertNotEqual(flipped.body, body)
        self.assertFalse(flipped.sum_matches())
        # A changed consumed byte is caught; trailing bytes are not summed.
        self.assertFalse(read({"set_bytes": {"12": 0xFF}}).sum_matches())
        appended = read({"append_hex": "ffff"})
        self.assertTrue(appended.sum_matches(consumed_end=10 + len(body)))
        self.assertFalse(appended.sum_matches())
        self.assertEqual(len(build_data_file("map", body, {"damage": {"cut_at": 25}})), 25)
        plain = build_data_file("database", body, {"damage": {"check_byte": 0x33}})
        self.assertEqual(plain[2], 0x33)

    def test_game_dat_seed_shares_the_file_letter_byte(self):
        # A scrambled Game.dat whose second seed is 'M' must still fail the
        # plain test, so its letter bytes are not written.
        data = build_data_file("game_dat", b"xyz", {"seeds": [1, 0x4D, 2], "scrambled": True})
        self.assertFalse(DataFileImage("game_dat", data).plain)
        self.assertEqual(DataFileImage("game_dat", data).body, b"xyz")


# ---------------------------------------------------------------------------
# Event commands, routes and pages


class EventEncodingTest(unittest.TestCase):
    ROUTE = {"move_type": 1, "animation_speed": 4, "move_speed": 5, "move_frequency": 6,
             "options": 7, "flags": 8,
             "commands": [{"code": 3, "args": [9], "text": "a"}, {"code": 1}]}

    def test_command_bytes(self):
        cases = [
            ("code and one text", {"code": 101, "strings": ["A"]}, True,
             h("01 65000000 00 01 02000000 4100 00")),
            ("no integers at all", {"ints": []}, True, h("00 00 00 00")),
            ("negative argument and indent", {"code": 201, "args": [-1], "indent": 2}, True,
             h("02 c9000000 ffffffff 02 00 00")),
            ("code page text", {"code": 101, "strings": ["あ"]}, False,
             h("01 65000000 00 01 03000000 82a000 00")),
            ("route follows a flag of 1", {"code": 170, "route": self.ROUTE}, True,
             h("01 aa000000 00 00 01"
               " 04 05 06 01 07 08 02000000"
               " 03 01 09000000 02 6100"
               " 01 00 01 00")),
            ("negative route flag has no route", {"code": 170, "route": self.ROUTE,
                                                  "route_flag": 0x80}, True,
             h("01 aa000000 00 00 80")),
            ("count overrides", {"code": 1, "int_count": -1, "string_count": 200}, True,
             h("ff 01000000 00 c8 00")),
        ]
        for name, command, utf8, expected in cases:
            self.assertEqual(event_command(command, utf8), expected, name)

    def test_default_route_bytes_follow_the_stored_order(self):
        # Defaults: move type 0, animation 3, speed 3, frequency 3, options 3,
        # flags 2; stored as animation, speed, frequency, type, options, flags.
        self.assertEqual(move_route(None, True), h("03 03 03 00 03 02 00000000"))

    def test_too_many_arguments_are_refused(self):
        for command in ({"ints": [0] * 128}, {"strings": [""] * 128}):
            with self.assertRaises(ValueError):
                event_command(command, True)
        with self.assertRaises(ValueError):
            move_route({"commands": [{"text": "x" * 255}]}, True)

    def test_default_page_bytes(self):
        expected = h("79 ffffffff 01000000 00"
                     " 02 01 ff 00 00"
                     " 20202020" + " 00" * 32 +
                     " 03 03 03 00 03 02 00000000"
                     " 01000000 01 00000000 00 00 00"
                     " 03000000 000000"
                     " 7a")
        self.assertEqual(event_page({}, True), expected)

    def test_page_conditions_and_counts(self):
        page = {"graphic": 7, "graphic_file": "g", "direction": 8, "trigger": 4,
                "conditions": [{"op": 6, "variable": 1000123, "value": 5},
                               {"op": 1, "active": False, "variable": 2, "value": 3}],
                "commands": [{"code": 101}], "append_end": False, "extra": [0, 2, 1]}
        expected = h("79 07000000 02000000 6700"
                     " 08 01 ff 00 04"
                     " 61 10 20 20"
                     " bb420f00 02000000 00000000 00000000"
                     " 05000000 03000000 00000000 00000000"
                     " 03 03 03 00 03 02 00000000"
                     " 01000000 01 65000000 00 00 00"
                     " 03000000 000201"
                     " 7a")
        self.assertEqual(event_page(page, True), expected)
        empty = event_page({"append_end": False}, True)
        self.assertIn(h("03 03 03 00 03 02 00000000 00000000 03000000"), empty)


# ---------------------------------------------------------------------------
# Map files


class MapFileTest(unittest.TestCase):
    def body(self, description):
        image = DataFileImage("map", build_map_file(description))
        self.assertTrue(image.sum_matches())
        return image.body

    def test_map_body_bytes(self):
        cases = [
            ("layers by x then y", {"name": "M", "width": 2, "height": 2,
                                    "layers": [[[1, 2], [3, 4]], 0, 5]},
             h("00000000 66 02000000 4d00 00000000 02000000 02000000 00000000"
               " 01000000 03000000 02000000 04000000"
               " 00000000 00000000 00000000 00000000"
               " 05000000 05000000 05000000 05000000 66")),
            ("no layers", {"width": 1, "height": 1, "version": 0x65},
             h("00000000 65 01000000 00 00000000 01000000 01000000 00000000 ffffffff 66")),
            ("empty map keeps the marker", {"width": 0, "height": 3, "layers": [0, 0, 0]},
             h("00000000 66 01000000 00 00000000 00000000 03000000 00000000 ffffffff 66")),
        ]
        for name, description, expected in cases:
            self.assertEqual(self.body(description), expected, name)

    def test_event_record_bytes(self):
        event = {"id": 5, "name": "E", "x": 1, "y": 2, "pages": [], "extra": [9]}
        self.assertEqual(map_event(event, True),
                         h("6f 00000000 05000000 02000000 4500 01000000 02000000"
                           " 00000000 01000000 09 70"))
        with_page = map_event({"id": 1}, True)
        self.assertEqual(with_page[-(len(event_page({}, True)) + 1):-1], event_page({}, True))
        self.assertEqual(with_page[22:26], le32(1))  # page count

    def test_first_cell_of_minus_one_cannot_be_stored(self):
        with self.assertRaises(ValueError):
            build_map_file({"width": 1, "height": 1, "layers": [-1, 0, 0]})
        with self.assertRaises(ValueError):
            build_map_file({"width": 2, "height": 1, "layers": [[[1]], 0, 0]})

    def test_scrambled_map_keeps_bytes_ten_to_nineteen(self):
        data = build_map_file({"seeds": [7, 7, 7], "scrambled": True, "name": "x"})
        self.assertEqual(data[10:20], h("00 00 00 00 00 00 55 00 00 00"))
        self.assertEqual(DataFileImage("map", data).body, map_body_of({"name": "x"}))


def map_body_of(description):
    return DataFileImage("map", build_map_file(description)).body


# ---------------------------------------------------------------------------
# Common events


def read_common_event(reader):
    """Reads one record by the reader's rules; returns a dict, or None when
    the record is invalid."""
    record = {}
    if reader.u8() == 0:
        return None
    record["id"], record["trigger"] = reader.i32(), reader.u8()
    record["condition_variable"], record["condition_value"] = reader.i32(), reader.i32()
    record["settings"] = [reader.u8(), reader.u8()]
    record["name"] = reader.string()
    record["commands"] = [read_command(reader) for _ in range(reader.i32())]
    record["option_bytes"] = list(reader.take(reader.i32()))
    if record["option_bytes"]:
        record["option_text"] = reader.string()
    value = reader.u8()
    record["sections"] = [value]
    if value in (0, 0x8E):
        return record if value else None
    record["label_texts"] = [reader.string() for _ in range(reader.i32())]
    record["label_bytes"] = list(reader.take(reader.i32()))
    record["choice_texts"] = [[reader.string() for _ in range(reader.i32())]
                              for _ in range(reader.i32())]
    record["choice_values"] = [[reader.i32() for _ in range(reader.i32())]
                               for _ in range(reader.i32())]
    record["default_values"] = [reader.i32() for _ in range(reader.i32())]
    for end, go_on, part in ((0x8F, 0x90, "names"), (0x90, 0x91, "extra_text"),
                             (0x91, 0x92, "return")):
        value = reader.u8()
        record["sections"].append(value)
        if value == 0:
            return None
        if value != go_on:
            return record
        if part == "names":
            record["extra_value"] = reader.i32()
            record["names"] = [reader.string() for _ in range(100)]
        elif part == "extra_text":
            record["extra_text"] = reader.string()
        else:
            record["return_text"], record["return_slot"] = reader.string(), reader.i32()
    record["sections"].append(reader.u8())
    return record


def read_command(reader):
    integers = [reader.i32() for _ in range(reader.s8())]
    indent = reader.u8()
    strings = [reader.string() for _ in range(reader.s8())]
    if reader.s8() >= 1:
        reader.take(6)
        for _ in range(reader.i32()):
            reader.u8()
            reader.take(4 * reader.u8())
            reader.take(reader.u8())
    return integers, indent, strings


class CommonEventTest(unittest.TestCase):
    def test_short_record_bytes(self):
        record = {"name": "", "commands": [], "option_bytes": [], "level": 0x8E}
        self.assertEqual(common_event_record(record, True),
                         h("0a 00000000 20 80841e00 00000000 00 00 01000000 00"
                           " 01000000 01 00000000 00 00 00"
                           " 00000000 8e"))
        with_options = dict(record, option_bytes=[4], option_text="o", id=3)
        self.assertEqual(common_event_record(with_options, True)[-12:],
                         h("01000000 04 02000000 6f00 8e"))
        self.assertEqual(common_event_record(with_options, True)[1:5], le32(3))

    def test_section_bytes_by_level(self):
        cases = [
            (0x8E, [0x8E]),
            (0x8F, [0x90, 0x8F]),
            (0x90, [0x90, 0x90, 0x90]),
            (0x91, [0x90, 0x90, 0x91, 0x91]),
            (0x92, [0x90, 0x90, 0x91, 0x92, 0x92]),
        ]
        for level, expected in cases:
            data = common_event_record({"level": level, "name": "n"}, True)
            parsed = read_common_event(BodyReader(data))
            self.assertEqual(parsed["sections"], expected, hex(level))

    def test_full_record_reads_back(self):
        record = {
            "id": 9, "name": "Call", "trigger": 0x62, "condition_variable": 1600001,
            "condition_value": 6, "setting1": 1, "setting2": 2,
            "commands": [{"code": 101, "strings": ["Hi"]}, {"code": 0, "indent": 1}],
            "option_bytes": [1, 2], "option_text": "opt",
            "label_texts": ["a", "b"], "label_bytes": [5],
            "choice_texts": [["x", "y"], []], "choice_values": [[1], [2, 3]],
            "default_values": [7, 8], "extra_value": 11,
            "self_variable_names": ["s0", "s1"], "extra_text": "ext",
            "return_text": "ret", "return_slot": 4,
        }
        reader = BodyReader(common_event_record(record, True))
        parsed = read_common_event(reader)
        self.assertEqual(reader.position, len(reader.data))
        self.assertEqual(parsed["commands"], [([101], 0, ["Hi"]), ([0], 1, []), ([0], 0, [])])
        self.assertEqual(parsed["names"], ["s0", "s1"] + [""] * 98)
        expected = {"id": 9, "trigger": 0x62, "condition_variable": 1600001,
                    "condition_value": 6, "settings": [1, 2], "name": "Call",
                    "option_bytes": [1, 2], "option_text": "opt",
                    "label_texts": ["a", "b"], "label_bytes": [5],
                    "choice_texts": [["x", "y"], []], "choice_values": [[1], [2, 3]],
                    "default_values": [7, 8], "extra_value": 11, "extra_text": "ext",
                    "return_text": "ret", "return_slot": 4}
        for key, value in expected.items():
            self.assertEqual(parsed[key], value, key)

    def test_defaults_match_a_new_record(self):
        parsed = read_common_event(BodyReader(common_event_record({}, True)))
        self.assertEqual(parsed["label_texts"], [""] * 11)
        self.assertEqual(parsed["label_bytes"], [0] * 10)
        self.assertEqual(parsed["choice_texts"], [[]] * 10)
        self.assertEqual(parsed["default_values"], [0] * 5)
        self.assertEqual((parsed["return_slot"], parsed["option_bytes"]), (-1, [0]))

    def test_unexpected_section_byte_ends_the_record(self):
        data = common_event_record({"section_bytes": [0x90, 0x77, 0x91]}, True)
        parsed = read_common_event(BodyReader(data))
        self.assertEqual(parsed["sections"], [0x90, 0x77])
        self.assertTrue(data.endswith(b"\x77"))
        self.assertTrue(common_event_record({"separator": 0}, True).startswith(b"\0"))

    def test_file_and_import_layout(self):
        description = {"events": [{"name": "a"}, {"name": "b", "id": 8}],
                       "seeds": [1, 1, 1], "scrambled": True}
        image = DataFileImage("common_events", build_common_event_file(description))
        self.assertTrue(image.sum_matches())
        reader = BodyReader(image.body)
        self.assertEqual((reader.u8(), reader.i32()), (0xC9, 2))
        names = [read_common_event(reader)["name"] for _ in range(2)]
        self.assertEqual((names, reader.u8(), reader.position), (["a", "b"], 0x90, len(image.body)))
        cases = [(True, h("6d380c03 02000000")), (False, h("6c380c03 02000000"))]
        for utf8, head in cases:
            data = build_common_import_file(dict(description, utf8=utf8))
            self.assertEqual(data[:8], head)
            self.assertEqual(data[8:], common_event_record({"name": "a"}, utf8)
                             + common_event_record({"name": "b", "id": 8}, utf8, 1))


# ---------------------------------------------------------------------------
# Databases and CSV


MONSTERS = {
    "name": "Monster", "memo": "m",
    "fields": [{"name": "HP", "kind": "int", "initial": 10, "kind_byte": 1},
               {"name": "Name", "kind": "string", "text": "t",
                "options": ["a"], "option_values": [4]}],
    "rows": [{"name": "Slime", "values": [100, "Slime"]},
             {"name": "Bat", "values": [-5, "Bat"]}],
}


class DatabaseTest(unittest.TestCase):
    def test_table_record_bytes(self):
        one_row = {"fields": [{"kind": "int"}, {"kind": "string"}],
                   "rows": [{"values": [7, "a"]}]}
        cells = " 02000000 e8030000 d0070000 01000000 07000000 02000000 6100"
        cases = [
            ("tag -2 with mode", one_row, h("feffffff 00000000" + cells)),
            ("tag -1", dict(one_row, format_tag=-1), h("ffffffff" + cells)),
            ("old format", dict(one_row, format_tag=None), h(cells)),
            ("tag -3 mode 10005", dict(one_row, format_tag=-3, name_source_mode=10005),
             h("fdffffff 15270000" + cells)),
            ("codes by kind, cells by slot",
             {"fields": [{"kind": "string"}, {"kind": "int"}, {"kind": "int"}],
              "rows": [{"values": ["s", 1, 2]}, {}], "format_tag": None},
             h("03000000 d0070000 e8030000 e9030000 02000000"
               " 01000000 02000000 02000000 7300"
               " 00000000 00000000 01000000 00")),
            ("foreign code holds no cell",
             {"codes": [3000, 1000], "rows": [{"ints": [6]}], "format_tag": None},
             h("02000000 b80b0000 e8030000 01000000 06000000")),
        ]
        for name, type_description, expected in cases:
            self.assertEqual(table_record(type_description, True), expected, name)

    def test_type_definition_bytes(self):
        head = ("08000000 4d6f6e7374657200"
                " 02000000 03000000 485000 05000000 4e616d6500"
                " 02000000 06000000 536c696d6500 04000000 42617400"
                " 02000000 6d00")
        self.assertEqual(type_definition(MONSTERS, True, 0xC0), h(head))
        self.assertEqual(type_definition(MONSTERS, True, 0xC2), h(
            head + " 02000000 01 00"
            " 02000000 01000000 00 02000000 7400"
            " 02000000 00000000 01000000 02000000 6100"
            " 02000000 00000000 01000000 04000000"
            " 02000000 0a000000 00000000"))

    def test_dat_and_project_files(self):
        other = {"name": "Only in dat", "in_project": False}
        dat, project = build_database_files(
            {"types": [MONSTERS, other], "seeds": [2, 3, 4], "scrambled": True,
             "version": 0xC1, "closing_version": 0xC0})
        image = DataFileImage("database", dat)
        self.assertTrue(image.sum_matches())
        self.assertEqual(image.body, b"\xc1" + le32(2) + table_record(MONSTERS, True)
                         + table_record(other, True) + b"\xc0")
        self.assertEqual(project, le32(1) + type_definition(MONSTERS, True, 0xC1))

    def test_row_with_too_many_cells_is_refused(self):
        with self.assertRaises(ValueError):
            table_record({"fields": [{"kind": "int"}], "rows": [{"ints": [1, 2]}]}, True)

    def test_csv_matches_the_players_writer(self):
        expected = (b"\xef\xbb\xbf\"HP\",\"Name\",\r\n100,\"Slime\",\r\n-5,\"Bat\",\r\n")
        self.assertEqual(build_database_csv(MONSTERS), expected)
        self.assertEqual(build_database_csv(MONSTERS, 1, 1),
                         b"\xef\xbb\xbf\"HP\",\"Name\",\r\n-5,\"Bat\",\r\n")

    def test_csv_fixture_options(self):
        quoted = {"fields": [{"name": "T", "kind": "string"}],
                  "rows": [{"values": ['a"b']}, {"values": ["日本"]}]}
        self.assertEqual(build_database_csv(quoted, options={"double_quotes": True,
                                                             "signature": False,
                                                             "line_end": "\n"}),
                         '"T",\n"a""b",\n"日本",\n'.encode("utf-8"))
        self.assertEqual(build_database_csv(quoted, 1, 1, {"encoding": "cp932",
                                                           "signature": False}),
                         '"T",\r\n"日本",\r\n'.encode("cp932"))


# ---------------------------------------------------------------------------
# Tilesets


class TileSetTest(unittest.TestCase):
    def test_record_bytes_by_version(self):
        tileset = {"name": "T", "images": ["a"], "tags": [1, 2], "attributes": [0x10]}
        empty = " 01000000 00"
        cases = [
            (1, "02000000 5400 02000000 6100" + empty * 7 + " ff 02000000 0102 00 01000000 10"),
            (2, "02000000 5400 02000000 6100" + empty * 7
             + " ff 02000000 0102 00 01000000 10000000"),
            (3, "02000000 5400 02000000 6100" + empty * 15
             + " ff 02000000 0102 00 01000000 10000000"),
            (4, "02000000 5400 02000000 6100" + empty * 31
             + " ff 02000000 0102 00 01000000 10000000"),
        ]
        for version, expected in cases:
            self.assertEqual(tileset_record(tileset, version, True), h(expected), version)

    def test_file_layout_and_defaults(self):
        for version, version_byte in ((1, 0xCF), (2, 0xD0), (3, 0xD1), (4, 0xD2)):
            image = DataFileImage("tilesets", build_tileset_file(
                {"version": version, "tilesets": [{}], "seeds": [0, 9, 0], "scrambled": True}))
            self.assertTrue(image.sum_matches())
            body = image.body
            self.assertEqual(body[:5], bytes([version_byte]) + le32(1))
            self.assertEqual(body[-1], 0xCF)
            self.assertEqual(body[1:-1][4:], tileset_record({}, version, True))
        default = tileset_record({}, 4, True)
        self.assertIn(le32(32) + bytes(range(32)) + b"\0" + le32(32) + bytes(128), default)
        with self.assertRaises(ValueError):
            tileset_record({"images": ["x"] * 9}, 2, True)


# ---------------------------------------------------------------------------
# Game.dat


def read_game_dat(data):
    """Reads Game.dat by the player's steps; returns (bytes, texts, numbers,
    text 2 as rebuilt, closing byte)."""
    image = DataFileImage("game_dat", data)
    full = image.image
    reader = BodyReader(full, 10, image.utf8)
    basic_bytes = [reader.s8() for _ in range(reader.i32())]
    texts = [reader.string() for _ in range(reader.i32())]
    closing_position, length = reader.i32(), reader.i32()
    numbers = [reader.i16() for _ in range(reader.i32())]
    table1 = BodyReader(full, reader.i32())
    table2 = BodyReader(full, reader.i32())
    text2 = bytes(full[(table1.i16() + table2.i16()) & 0xFFFF] for _ in range(length))
    return basic_bytes, texts, numbers, text2, full[closing_position]


class GameDatTest(unittest.TestCase):
    def test_small_body_bytes(self):
        # Header 10, nb 4, one byte, nt 4: A at 19, B 23, nn 27, X 31, Y 35,
        # empty tables, closing byte at 39.
        data = build_game_dat({"bytes": [1], "texts": [], "numbers": []})
        self.assertEqual(data[10:], h("01000000 01 00000000 27000000 00000000 00000000"
                                      " 27000000 27000000 c2"))

    def test_defaults_read_back(self):
        basic_bytes, texts, numbers, text2, closing = read_game_dat(build_game_dat({}))
        self.assertEqual(len(basic_bytes), 35)
        self.assertEqual(basic_bytes[:5] + basic_bytes[15:22] + basic_bytes[32:],
                         [32, 8, 8, 1, 60, 4, 4, 1, 0, 1, 0, 0, 1, 1, 0])
        self.assertEqual(texts, ["新規ゲーム名", "0000-0000"] + [""] * 11)
        self.assertEqual(numbers[:15], [0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64])
        self.assertEqual(numbers[15:], [10000, 640, 480, 310, 0, 0, 0])
        self.assertEqual((text2, closing), (b"", 0xC2))

    def test_text2_is_rebuilt_from_scattered_positions(self):
        cases = [
            ({"texts": {"2": "abc"}}, b"abc"),
            ({"texts": {"2": "decoy"}, "text2_hidden": "real"}, b"real"),
            ({"texts": {"2": "xy"}, "closing_first": True, "closing_byte": 0xC3}, b"xy"),
            ({"texts": {"2": "ゲーム"}, "utf8": False, "seeds": [3, 4, 5],
              "scrambled": True}, "ゲーム".encode("cp932")),
        ]
        for description, expected in cases:
            basic_bytes, texts, numbers, text2, closing = read_game_dat(
                build_game_dat(description))
            self.assertEqual(text2, expected, description)
            self.assertEqual(closing, description.get("closing_byte", 0xC2))

    def test_overrides(self):
        data = build_game_dat({"bytes": {"17": 3, "21": 1}, "numbers": {"16": 4000, "21": 20000},
                               "texts": ["T"], "closing_byte": 0xC4})
        basic_bytes, texts, numbers, text2, closing = read_game_dat(data)
        self.assertEqual((basic_bytes[17], basic_bytes[21], numbers[16], numbers[21]),
                         (3, 1, 4000, 20000))
        self.assertEqual((texts, closing), (["T"], 0xC4))
        twenty = read_game_dat(build_game_dat({"bytes": list(range(20))}))[0]
        self.assertEqual(twenty, list(range(20)))


# ---------------------------------------------------------------------------
# Archive name file


class ArchiveNameFileTest(unittest.TestCase):
    def test_layout(self):
        # Seed 1: the first draws give XOR values 0 and 4, so byte 16 holds
        # the name's only byte unchanged.
        data = build_archive_name_file({"seed": 1, "name": "A", "extension": ".pak"})
        self.assertEqual(len(data), 273)
        self.assertEqual(data[:3], h("01 01 02"))
        self.assertEqual((data[16], data[272]), (0x41, 0x5A))

    def test_round_trip_and_rejection(self):
        for seed in (0, 1, 200):
            for name in ("", "k", "GameKey123", "x" * 255):
                data = build_archive_name_file({"seed": seed, "name": name, "extension": 7})
                self.assertEqual(read_archive_name_file(data),
                                 (name.encode(), ".resource"), (seed, name))
        self.assertIsNone(read_archive_name_file(build_archive_name_file({"validation": 0})))


# ---------------------------------------------------------------------------
# Whole descriptions and the command line


class WriteGameTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="gamedata_writer_test_")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_examples_build_and_read_back(self):
        kinds = {"Game.dat": "game_dat", "CommonEvent.dat": "common_events",
                 "TileSetData.dat": "tilesets", ".mps": "map", "DataBase.dat": "database"}
        names = sorted(name for name in os.listdir(EXAMPLES) if name.endswith(".json"))
        self.assertGreater(len(names), 0)
        for name in names:
            with open(os.path.join(EXAMPLES, name), encoding="utf-8") as source:
                files = gamedata_writer.build_files(json.load(source))
            self.assertTrue(files, name)
            for path, data in files.items():
                for suffix, kind in kinds.items():
                    if path.endswith(suffix) and "damage" not in path:
                        self.assertTrue(DataFileImage(kind, data).sum_matches(), path)

    def test_command_line_writes_the_game_folder(self):
        description = {
            "game_dat": {"texts": {"0": "Demo"}},
            "common_events": {"events": [{"name": "e"}]},
            "tilesets": {"tilesets": [{"name": "t"}]},
            "databases": {"user": {"types": [MONSTERS]}, "changeable": {},
                          "system": {"utf8": False}},
            "maps": [{"path": "Data/MapData/Map001.mps"}],
            "files": [{"format": "csv", "path": "Data/m.csv", "database": "user",
                       "type_index": 0},
                      {"format": "raw", "path": "note.txt", "text": "x"},
                      {"format": "archive_name", "name": "k", "extension": ".bin"},
                      {"format": "common_import", "path": "Data/a.common"}],
        }
        description_path = os.path.join(self.folder, "game.json")
        with open(description_path, "w", encoding="utf-8") as output:
            json.dump(description, output)
        out = os.path.join(self.folder, "out")
        with redirect_stdout(io.StringIO()):
            self.assertEqual(gamedata_writer.main(["w", description_path, out]), 0)
        expected = ["Data/BasicData/Game.dat", "Data/BasicData/CommonEvent.dat",
                    "Data/BasicData/TileSetData.dat", "Data/BasicData/DataBase.dat",
                    "Data/BasicData/DataBase.project", "Data/BasicData/CDataBase.dat",
                    "Data/BasicData/CDataBase.project", "Data/BasicData/SysDataBase.dat",
                    "Data/BasicData/SysDataBase.project", "Data/MapData/Map001.mps",
                    "Data/m.csv", "note.txt", "Game.bin", "Data/a.common"]
        for relative in expected:
            self.assertTrue(os.path.isfile(os.path.join(out, relative)), relative)
        with open(os.path.join(out, "Data/m.csv"), "rb") as csv_file:
            self.assertEqual(csv_file.read(), build_database_csv(MONSTERS))

    def test_command_line_reports_bad_input(self):
        with redirect_stderr(io.StringIO()):
            self.assertEqual(gamedata_writer.main(["w"]), 2)
            path = os.path.join(self.folder, "bad.json")
            with open(path, "w", encoding="utf-8") as output:
                json.dump({"files": [{"format": "nothing", "path": "x"}]}, output)
            self.assertEqual(gamedata_writer.main(["w", path, self.folder]), 1)


if __name__ == "__main__":
    unittest.main()
