"""Builds the fixtures of the database, CSV, tileset and Game.dat tests with the
project's game-data writer (its command line, used as a black box).

    python3 tests/engine/data/make_db_fixtures.py [OUT_FOLDER]

writes tests/fixtures/gamedb/ (or OUT_FOLDER) anew. The output is
deterministic; the committed fixtures must equal a fresh run, which
db_fixtures_test.py checks.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "gamedb"

JAPANESE_TYPE = "モンスター"   # every character exists in code page 932
JAPANESE_FIELD = "名前"
JAPANESE_ROW = "スライム"
JAPANESE_TEXT = "ぷよぷよ、旅の仲間。"


def int_field(name, initial=0, **extra):
    return dict({"name": name, "kind": "int", "initial": initial}, **extra)


def string_field(name, **extra):
    return dict({"name": name, "kind": "string"}, **extra)


def linked(name, mode, rows=1):
    """A type whose data names come from elsewhere (name-source mode)."""
    return {"name": name, "format_tag": -2, "name_source_mode": mode,
            "fields": [int_field("Value")],
            "rows": [{"name": "own%d" % i, "values": [i]} for i in range(rows)]}


def user_types():
    return [
        # 0: every field kind, a repeated data name and a field that holds no cell.
        {"name": "Monster", "memo": "enemies",
         "fields": [int_field("HP", 10), string_field("Name"),
                    int_field("Kind", 7, options=["slime", "bat"], option_values=[0, 1],
                              text="kind of enemy"),
                    string_field("Note"), {"name": "Odd", "code": 3000}],
         "rows": [{"name": "Slime", "values": [100, "Slime", 0, "green", None]},
                  {"name": "Bat", "values": [-5, "Bat", 1, "", None]},
                  {"name": "Slime", "values": [3, "Slime2", 0, "x", None]}]},
        # 1, 2: names from the nearest earlier type not in mode 2 (type 0).
        linked("Alias", 2, 3),
        linked("Alias2", 2, 3),
        # 3: names from each row's first text.
        {"name": "FirstText", "format_tag": -2, "name_source_mode": 1,
         "fields": [int_field("N"), string_field("Title")],
         "rows": [{"name": "own0", "values": [1, "Alpha"]}, {"name": "own1", "values": [2, "Beta"]}]},
        # 4: names of system type 0; 5 and 6 name each other; 7 names itself.
        linked("FromSystem", 10000 + 0, 2),
        linked("LoopA", 20000 + 6),
        linked("LoopB", 20000 + 5),
        linked("Self", 20000 + 7),
        # 8: the old table form that starts with the field count; 9: format tag -1.
        {"name": "OldForm", "format_tag": None,
         "fields": [int_field("A"), int_field("B"), string_field("C")],
         "rows": [{"name": "old0", "values": [1, 2, "c"]}, {"name": "old1", "values": [3, 4, "d"]}]},
        {"name": "TagMinus1", "format_tag": -1, "fields": [int_field("A")],
         "rows": [{"name": "m", "values": [9]}]},
        # 10: names of changeable type 0; 11: no rows.
        linked("FromChangeable", 30000 + 0, 2),
        {"name": "Empty", "fields": [int_field("A")], "rows": []},
        {"name": JAPANESE_TYPE, "fields": [string_field(JAPANESE_FIELD)],
         "rows": [{"name": JAPANESE_ROW, "values": [JAPANESE_TEXT]}]},
    ]


def changeable_types():
    return [
        {"name": "Party", "fields": [int_field("Gold", 500), string_field("Name"), int_field("Level", 1)],
         "rows": [{"name": "Main", "values": [500, "Hero", 3]}, {"name": "Sub", "values": [20, "Mage", 1]}]},
        {"name": "Flags", "fields": [int_field("A", 11), string_field("B"), int_field("C", 33),
                                     string_field("D"), int_field("E", 55)],
         "rows": [{"name": "f0", "values": [1, "b0", 3, "d0", 5]},
                  {"name": "f1", "values": [6, "b1", 8, "d1", 10]}]},
        {"name": "NoRows", "fields": [int_field("A")], "rows": []},
        {"name": "T3", "fields": [string_field("S")], "rows": [{"name": "t3", "values": ["three"]}]},
        {"name": "T4", "fields": [int_field("A", 44)], "rows": [{"name": "t4", "values": [4]}]},
        {"name": "T5", "fields": [int_field("A", 5), string_field("S")],
         "rows": [{"name": "t5", "values": [5, "five"]}]},
    ]


def system_types(count=5):
    types = [
        {"name": "Maps", "fields": [string_field("File")],
         "rows": [{"name": "First map", "values": ["MapData/Map001.mps"]},
                  {"name": "Second map", "values": ["MapData/Map002.mps"]}]},
        {"name": "BGM", "fields": [string_field("File"), int_field("Volume", 100)],
         "rows": [{"name": "bgm%d" % i, "values": ["BGM/%d.ogg" % i, 90]} for i in range(5)]},
        {"name": "BGS", "fields": [string_field("File")], "rows": []},
        {"name": "SE", "fields": [string_field("File")],
         "rows": [{"name": "決定", "values": ["SE/ok.ogg"]}, {"name": "取消", "values": ["SE/cancel.ogg"]}]},
        {"name": "Vars", "fields": [int_field("Count", 100)], "rows": [{"name": "v", "values": [2000]}]},
    ]
    return types[:count]


def database_set(utf8, seeds, system_count=5):
    """The three databases of one game; scrambled with the seeds when given."""
    options = {"utf8": utf8}
    if seeds:
        options.update({"seeds": seeds, "scrambled": True})
    return {
        "user": dict(options, types=user_types()),
        "changeable": dict(options, types=changeable_types()),
        "system": dict(options, types=system_types(system_count)),
    }


def variant(name, **options):
    """One database under variants/Data/<name>/DataBase."""
    description = {"format": "database", "base": "variants/Data/%s/DataBase" % name,
                   "types": [{"name": "T", "fields": [int_field("F", 4), string_field("S")],
                              "rows": [{"name": "r", "values": [1, "one"]}]}]}
    description.update(options)
    return description


def cellless_tables(count):
    return variant("cellless_%d" % count,
                   types=[{"name": "", "format_tag": None, "rows": [], "in_project": False}] * count)


DATABASE_VARIANTS = [
    variant("c0", version="0xC0", closing_version="0xC0"),
    variant("version_c3", version="0xC3"),
    variant("closing_bad", closing_version="0xB0"),
    variant("flipped_seed", seeds=[40, 50, 60], scrambled=True, damage={"flip_seed": 0}),
    variant("wrong_sum", seeds=[1, 2, 3], damage={"wrong_sum": True}),
    variant("cut_dat", damage={"cut_at": 30}),
    variant("cut_project", project_damage={"cut_at": 20}),
    variant("no_project", write_project=False),
    variant("huge_table_count", table_count=0x7FFFFFF0),
    # Per-field lists longer than the fields and 120 kind bytes: the extra entries are dropped.
    variant("long_field_lists", types=[
        {"name": "T", "fields": [int_field("F", 4), string_field("S")],
         "kind_bytes": list(range(120)), "field_texts": ["t0", "t1", "t2"],
         "initial_values": [4, 0, 99, 98], "rows": [{"name": "r", "values": [1, "one"]}]}]),
    # Tables of no fields and no rows (8 bytes each); the tests raise their row counts, so that
    # rows which cost no file space are asked for in bulk.
    cellless_tables(4),
    cellless_tables(10),
    cellless_tables(2000),
    # Three tables, two type definitions: the name queries of type 2 answer "×NoData".
    variant("fewer_definitions", types=[
        {"name": "A", "fields": [int_field("F")], "rows": [{"name": "a", "values": [1]}]},
        {"name": "B", "fields": [int_field("F")], "rows": [{"name": "b", "values": [2]}]},
        {"name": "C", "fields": [int_field("F")], "rows": [{"name": "c", "values": [3]}],
         "in_project": False}]),
]


def tileset_file(folder, **options):
    description = {"format": "tilesets", "path": "tilesets/%s/BasicData/TileSetData.dat" % folder}
    description.update(options)
    return description


TILESET_FILES = [
    tileset_file("v4", version=4, tilesets=[
        {"name": "Field", "images": ["MapChip/field%d.png" % i for i in range(32)],
         "tags": [i % 7 for i in range(50)], "attributes": [i * 3 for i in range(50)]},
        {"name": "Town", "images": ["MapChip/town.png"]}]),
    tileset_file("v3", version=3, tilesets=[
        {"name": "Cave", "images": ["c%d.png" % i for i in range(16)],
         "tags": list(range(100, 140)), "attributes": list(range(1000, 1040))}]),
    tileset_file("v2", version=2, tilesets=[
        {"name": "Old2", "images": ["o%d.png" % i for i in range(8)],
         "tags": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
         "attributes": [0x10, 0x100, 0x1, 0x110, 0, 0, 0, 0, 0x10, 0x400]}]),
    tileset_file("v1", version=1, tilesets=[
        {"name": "Old1", "images": ["a%d.png" % i for i in range(8)], "tags": [0, 1, 2, 3, 4, 5, 6, 7, 9],
         "attributes": [0, 16, 1, 0xFF, 0x80, 0, 0, 0, 15]}]),
    tileset_file("cp932_scrambled", version=4, utf8=False, seeds=[5, 6, 7], scrambled=True,
                 tilesets=[{"name": "村の地図", "images": ["MapChip/村.png"]}]),
    tileset_file("three", version=4, tilesets=[{"name": "a"}, {"name": "b"}, {"name": "c"}]),
    tileset_file("bad_separator", version=4, tilesets=[{"name": "t", "separator": 0}]),
    tileset_file("bad_closing", version=4, tilesets=[{"name": "t"}], closing_byte="0xD0"),
    tileset_file("bad_version", version_byte="0xD3", tilesets=[{"name": "t"}]),
    tileset_file("cut", version=4, tilesets=[{"name": "whole"}, {"name": "cut short"}],
                 damage={"cut_at": 200}),
    tileset_file("wrong_sum", version=4, seeds=[9, 9, 9], tilesets=[{"name": "t"}],
                 damage={"wrong_sum": True}),
    tileset_file("short_lists", version=2, tilesets=[
        {"name": "short", "images": ["s%d.png" % i for i in range(8)], "tags": [7, 7, 7, 7], "attributes": [0x10, 0, 0, 0]}]),
]


def game_dat(name, **options):
    description = {"format": "game_dat", "path": "game/%s.dat" % name}
    description.update(options)
    return description


GAME_DAT_FILES = [
    game_dat("plain", texts={"0": "Sample Game", "3": "MS Gothic", "8": "caption"},
             bytes={"0": 16, "4": 30, "17": 1, "20": 0, "21": 1},
             numbers={"15": 229, "16": 800, "17": 600, "18": 310, "21": 21050}),
    game_dat("scrambled_cp932", utf8=False, seeds=[17, 77, 200], scrambled=True,
             texts={"0": "サンプル", "2": "decoy"}, text2_hidden="hidden",
             closing_first=True, closing_byte="0xC3", bytes={"21": 1},
             numbers={"15": 229, "16": 800, "17": 600}),
    game_dat("serial", texts={"2": "serial-text"}, bytes={"21": 1}),
    game_dat("newer_player", numbers={"18": 311}),
    game_dat("closing_c4", closing_byte="0xC4", bytes={"21": 1}, numbers={"16": 5000}),
    game_dat("position_outside", A=100000),
    game_dat("damaged_with_bad_sizes", closing_byte="0xC4",
             bytes={"0": 16, "21": 1}, numbers={"1": 0, "2": -3, "16": 5000, "17": 20}),
    game_dat("twenty_bytes", bytes=[16] + [2] * 19),
    game_dat("charset_0_english", bytes={"17": 0, "20": 1}),
    game_dat("charset_1_japanese", bytes={"17": 1, "20": 0}),
    game_dat("charset_3", bytes={"17": 3, "20": 0}),
    game_dat("charset_100", bytes={"17": 100, "20": 0}),
    game_dat("charset_105", bytes={"17": 105, "20": 0}),
    game_dat("charset_127", bytes={"17": 127, "20": 0}),
    game_dat("charset_negative", bytes={"17": -5, "20": 1}),
    game_dat("tile_16", bytes={"0": 16, "21": 0}, numbers={"16": 999, "17": 999}),
    game_dat("size_clamp", bytes={"21": 1}, numbers={"16": 4000, "17": 50}),
    game_dat("steps", bytes={"21": 1}, numbers={"1": 0, "2": -3, "13": 0, "14": 64}),
    game_dat("version_cp932", utf8=False, numbers={"15": 10000}),
    game_dat("version_utf8", numbers={"15": 10000}),
    game_dat("long_text", texts={"0": "x" * 600}),
]


CSV_TYPE = {"fields": [int_field("HP"), string_field("Name")],
            "rows": [{"values": [100, "Slime"]}, {"values": [-5, "Bat"]}]}

CSV_FILES = [
    {"format": "csv", "path": "csv/monsters.csv", "type": CSV_TYPE},
    {"format": "csv", "path": "csv/quoted_lf.csv", "signature": False, "line_end": "\n",
     "double_quotes": True,
     "type": {"fields": [string_field("Text"), int_field("N")],
              "rows": [{"values": ["a\"b", 1]}, {"values": ["two\nlines", 2]},
                       {"values": ["comma, inside", 3]}]}},
    {"format": "csv", "path": "csv/cp932.csv", "signature": False, "encoding": "cp932",
     "type": {"fields": [string_field(JAPANESE_FIELD)],
              "rows": [{"values": [JAPANESE_ROW]}, {"values": [JAPANESE_TEXT]}]}},
    {"format": "csv", "path": "csv/utf8_no_signature.csv", "signature": False,
     "type": {"fields": [string_field(JAPANESE_FIELD)], "rows": [{"values": [JAPANESE_ROW]}]}},
    {"format": "raw", "path": "csv/header_only_lf.csv", "text": "\"A\",\r\n"},
    {"format": "raw", "path": "csv/header_only.csv", "text": "\"A\","},
    {"format": "raw", "path": "csv/empty.csv", "text": ""},
]


DESCRIPTION_SETS = {
    # Whole games: Data/BasicData with the three databases.
    "utf8.json": {"databases": database_set(True, None)},
    "cp932.json": {"databases": database_set(False, [7, 200, 13])},
    "sys3.json": {"databases": database_set(True, None, system_count=3)},
    # Single files.
    "files.json": {"files": DATABASE_VARIANTS + TILESET_FILES + GAME_DAT_FILES + CSV_FILES},
}

# Where each whole game goes (the writer puts its databases under Data/BasicData).
SET_FOLDERS = {"utf8.json": "utf8", "cp932.json": "cp932", "sys3.json": "sys3", "files.json": "."}


def build(out_folder):
    build_fixture_set({SET_FOLDERS[name]: description for name, description in DESCRIPTION_SETS.items()},
                      out_folder)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
