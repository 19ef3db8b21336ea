"""Builds the game-data fixtures of the engine's data-reader tests with the
project's game-data writer (its command line, used as a black box).

    python3 tests/engine/data/make_fixtures.py [OUT_FOLDER]

writes tests/fixtures/gamedata/ (or OUT_FOLDER) anew. The output is
deterministic; the committed fixtures must equal a fresh run, which
gamedata_fixtures_test.py checks.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "gamedata"

JAPANESE_NAME = "村の入口"          # every character exists in code page 932
JAPANESE_TEXT = "ようこそ、旅の人。"

# A route with the setting bytes all different, so a swapped order shows.
DISTINCT_ROUTE = {"move_type": 4, "animation_speed": 5, "move_speed": 6, "move_frequency": 7,
                  "options": 0xC1, "flags": 1,
                  "commands": [{"code": 1}, {"code": 44, "args": [3, -7], "text": "jump"}]}


def sample_pages(name_text):
    return [
        {"graphic": 12, "graphic_file": "CharaChip/" + name_text + ".png", "direction": 8,
         "pattern": 0, "opacity": 200, "blend": 1, "trigger": 2,
         "conditions": [{"op": 2, "variable": 1000003, "value": 1},
                        {"op": 6, "variable": 2000000, "value": 5}],
         "route": DISTINCT_ROUTE,
         "commands": [
             {"code": 101, "strings": [name_text]},
             {"code": 121, "args": [1600000, 0, 5, 256], "indent": 1},
             {"code": 201, "args": [0], "route": {"flags": 3, "commands": [{"code": 2}]}},
         ],
         "extra": [0, 2, 3]},
        {},
    ]


def map_events(text):
    return [
        {"id": 5, "name": "five", "x": 1, "y": 2, "extra": [9, 8], "pages": sample_pages(text)},
        {"id": 2, "name": "two-first", "x": 3, "y": 0},
        {"id": 9, "name": text, "x": 0, "y": 1},
        {"id": 2, "name": "two-second", "x": 2, "y": 1, "page_count": 0, "pages": []},
    ]


LAYERS = [[[1, 2, 3], [4, 5, 6]], [[7, 8, 9], [10, 11, 12]], 100000]

MAPS = [
    {"path": "Data/MapData/plain_utf8.mps", "name": "Plain map", "tileset": 3,
     "width": 3, "height": 2, "layers": LAYERS, "events": map_events("Welcome")},
    {"path": "Data/MapData/scrambled_cp932.mps", "name": JAPANESE_NAME, "tileset": 1,
     "width": 3, "height": 2, "utf8": False, "seeds": [9, 0, 200], "scrambled": True,
     "layers": LAYERS, "events": map_events(JAPANESE_TEXT)},
    {"path": "Data/MapData/scrambled_utf8.mps", "name": JAPANESE_NAME, "tileset": 1,
     "width": 3, "height": 2, "seeds": [255, 1, 0], "scrambled": True,
     "layers": LAYERS, "events": map_events(JAPANESE_TEXT)},
    {"path": "Data/MapData/plain_with_sum.mps", "name": "Summed", "width": 2, "height": 1,
     "seeds": [3, 4, 5], "layers": [[[1, 2]], 0, 0]},
    {"path": "Data/MapData/no_layers.mps", "name": "Empty", "width": 4, "height": 3},
    {"path": "Data/MapData/zero_size.mps", "name": "Nothing", "width": 0, "height": 0,
     "version": "0x65", "layer_marker": False,
     "events": [{"id": 1, "name": "alone"}]},
    {"path": "Data/MapData/zero_seeds_scrambled.mps", "name": "Zero seeds", "width": 1,
     "height": 1, "scrambled": True, "seeds": [0, 0, 0], "layers": [7, 8, 9]},
    {"path": "Data/MapData/version_64.mps", "version": "0x64"},
    {"path": "Data/MapData/version_67.mps", "version": "0x67"},
    {"path": "Data/MapData/page_without_commands.mps", "width": 1, "height": 1,
     "events": [{"id": 1, "pages": [{"commands": [], "append_end": False}]}]},
    {"path": "Data/MapData/negative_int_count.mps", "width": 1, "height": 1,
     "events": [{"id": 1, "pages": [{"commands": [{"code": 101, "int_count": 200}]}]}]},
    {"path": "Data/MapData/negative_route_flag.mps", "width": 1, "height": 1,
     "events": [{"id": 1, "pages": [{"commands": [{"code": 150, "args": [1], "route_flag": 200}]}]}]},
    {"path": "Data/MapData/wrong_sum.mps", "name": "Tampered", "width": 2, "height": 2,
     "seeds": [1, 2, 3], "scrambled": True, "layers": [0, 0, 0],
     "events": map_events("Welcome"), "damage": {"wrong_sum": True}},
    {"path": "Data/MapData/trailing_bytes.mps", "name": "Trailing", "width": 2, "height": 2,
     "seeds": [1, 2, 3], "scrambled": True, "layers": [0, 0, 0],
     "damage": {"append_hex": "0102030405"}},
    {"path": "Data/MapData/flipped_seed.mps", "name": "Flipped", "width": 2, "height": 2,
     "seeds": [1, 2, 3], "scrambled": True, "layers": [0, 0, 0],
     "events": map_events("Welcome"), "damage": {"flip_seed": 2}},
]


def common_event_records(text):
    return [
        {"id": 7, "name": text, "trigger": "0x23", "condition_variable": 1600005,
         "condition_value": 6, "setting1": 4, "setting2": 5,
         "commands": [{"code": 101, "strings": [text, "second"]},
                      {"code": 121, "args": [1600000, 0, 5, 256], "indent": 2}],
         "option_bytes": [1, 2], "option_text": "options",
         "label_texts": ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"],
         "label_bytes": [1, 2, 3],
         "choice_texts": [["x", "y"], [], [text]] + [[]] * 8,
         "choice_values": [[1, -2], [3]] + [[]] * 9,
         "default_values": [10, 20, 30, 40, 50, 60],
         "extra_value": 77, "self_variable_names": ["counter", text],
         "extra_text": "extra", "return_text": "returns", "return_slot": 4},
        {"id": 8, "name": "options only", "level": "0x8E", "option_bytes": []},
        {"id": 9, "name": "lists", "level": "0x8F", "trigger": "0x62",
         "condition_variable": 2000010, "condition_value": 6},
        {"id": 10, "name": "self names", "level": "0x90", "self_variable_names": ["only"]},
        {"id": 11, "name": "extra text", "level": "0x91", "extra_text": "kept"},
    ]


COMMON_EVENT_FILES = [
    {"format": "common_events", "path": "Data/BasicData/CommonEvent.dat",
     "events": common_event_records("Greeting")},
    {"format": "common_events", "path": "Data/BasicData/CommonEvent_cp932.dat",
     "utf8": False, "seeds": [5, 10, 15], "scrambled": True,
     "events": common_event_records(JAPANESE_TEXT)},
    {"format": "common_events", "path": "Data/BasicData/CommonEvent_version_8f.dat",
     "version": "0x8F", "end_byte": "0x8F", "events": [{"name": "old"}]},
    {"format": "common_events", "path": "Data/BasicData/CommonEvent_version_90.dat",
     "version": "0x90", "events": [{"name": "middle"}]},
    {"format": "common_events", "path": "Data/BasicData/CommonEvent_version_91.dat",
     "version": "0x91", "events": [{"name": "unknown"}]},
    {"format": "common_events", "path": "Data/BasicData/CommonEvent_bad_end.dat",
     "end_byte": "0x91", "events": [{"name": "e"}]},
    {"format": "common_events", "path": "Data/BasicData/CommonEvent_bad_record.dat",
     "events": [{"name": "good"}, {"name": "bad", "separator": 0}, {"name": "after"}]},
    {"format": "common_events", "path": "Data/BasicData/CommonEvent_no_commands.dat",
     "events": [{"name": "empty", "commands": [], "append_end": False}]},
    {"format": "common_events", "path": "Data/BasicData/CommonEvent_odd_section.dat",
     "events": [{"name": "odd", "level": "0x8F", "section_bytes": ["0x8F", "0x95"]},
                {"name": "after"}]},
    {"format": "common_events", "path": "Data/BasicData/CommonEvent_wrong_sum.dat",
     "seeds": [1, 2, 3], "scrambled": True, "damage": {"wrong_sum": True},
     "events": [{"name": "e"}]},
]

IMPORT_FILES = [
    {"format": "common_import", "path": "Import/utf8.common", "utf8": True,
     "events": [{"name": "first", "commands": [{"code": 101, "strings": ["from a file"]}]},
                {"name": "second", "level": "0x8F"}, {"name": "third"}]},
    {"format": "common_import", "path": "Import/cp932.common", "utf8": False,
     "events": [{"name": JAPANESE_NAME}, {"name": "second", "level": "0x8F"}]},
    {"format": "common_import", "path": "Import/bad_magic.common", "magic": "0x030C386E",
     "events": [{"name": "x"}]},
    {"format": "common_import", "path": "Import/bad_second.common", "utf8": True,
     "events": [{"name": "good"}, {"name": "bad", "separator": 0}, {"name": "never"}]},
    {"format": "common_import", "path": "Import/cut.common", "utf8": True,
     "events": [{"name": "whole", "level": "0x8E", "option_bytes": []},
                {"name": "cut short", "level": "0x8E", "option_bytes": []}],
     "damage": {"cut_at": 70}},
]

ARCHIVE_NAME_FILES = [
    {"format": "archive_name", "path": "ArchiveName/seeded/Game.zorv", "name": "SampleKey",
     "seed": 123, "extension": ".pak"},
    {"format": "archive_name", "path": "ArchiveName/unseeded/List.bin", "name": "Plain",
     "seed": 0, "extension": ".resource"},
    {"format": "archive_name", "path": "ArchiveName/invalid/Game.data", "name": "Nope",
     "seed": 9, "extension": ".zorv", "validation": "0x5B"},
    # Name order wins over extension order: Game.resource before List.zorv.
    {"format": "archive_name", "path": "ArchiveName/order/Game.resource", "name": "GameFirst",
     "seed": 1, "extension": ".data"},
    {"format": "archive_name", "path": "ArchiveName/order/List.zorv", "name": "ListSecond",
     "seed": 2, "extension": ".bin"},
    {"format": "archive_name", "path": "ArchiveName/empty_name/Data2.assets", "name": "",
     "length": 0, "seed": 4, "extension": ".content"},
]

DESCRIPTION = {
    "maps": MAPS,
    "files": COMMON_EVENT_FILES + IMPORT_FILES + ARCHIVE_NAME_FILES,
}


def build(out_folder):
    build_fixture_set({"": DESCRIPTION}, out_folder)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
