"""Builds the game data of the current-map tests with the project's game-data writer (its
command line, used as a black box): a tileset file whose tilesets carry the attribute words and
terrain tags of two maps of the tile-query reference, those maps' files, a map with events, the
System database's map rows (file names, sound items, loop flags, panorama settings) and common
events with a parallel one.

    python3 tests/engine/map/make_map_fixtures.py [OUT_FOLDER]

writes tests/fixtures/map/game/ (or OUT_FOLDER) anew. The output is deterministic;
map_fixtures_test.py checks the committed files equal a fresh run.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
sys.path.insert(0, str(REPO_ROOT / "tools" / "map"))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
import tile_query_reference as reference  # noqa: E402

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "map" / "game"

# The reference maps written as files; the table names them so.
EDGES = reference.edge_map(False)
RANDOM = next(m for m in reference.all_maps() if m.name == "random-7")


def rows_of(layer, width, height):
    """A reference layer ([x][y]) as the writer takes it: height rows of width cells."""
    return [[layer[x][y] for x in range(width)] for y in range(height)]


def map_file(path, name, tileset, m, events=()):
    return {"path": path, "name": name, "tileset": tileset, "width": m.width, "height": m.height,
            "layers": [rows_of(layer, m.width, m.height) for layer in m.layers], "events": list(events)}


# Image names 0 to 31, so the copy of 1 to 31 into the map's autotile names shows.
IMAGES = ["MapChip/edges.png"] + ["AutoTile/%02d.png" % n for n in range(1, 32)]

TILESETS = [
    {"name": "edges", "images": IMAGES, "tags": EDGES.tags, "attributes": EDGES.attributes},
    {"name": "random", "images": ["MapChip/random.png"], "tags": RANDOM.tags,
     "attributes": RANDOM.attributes},
]

EVENTS_MAP = {
    "path": "Data/MapData/events.mps", "name": "events", "tileset": 9, "width": 4, "height": 3,
    "layers": [0, 100000, 100000],
    "events": [
        {"id": 1, "name": "guard", "x": 1, "y": 2},
        {"id": 3, "name": "door", "x": 0, "y": 0},
        {"id": 7, "name": "door", "x": 3, "y": 1},
    ],
}


def string_field(name):
    return {"name": name, "kind": "string"}


def int_field(name):
    return {"name": name, "kind": "int"}


MAP_FIELDS = [string_field("File"), int_field("BGM"), int_field("BGS"), int_field("Loop"),
              int_field("Panorama"), string_field("BGM file"), string_field("BGS file"),
              string_field("Panorama text")]

# File, BGM, BGS, loop, panorama, BGM file, BGS file, panorama text.
MAP_ROWS = [
    ["MapData/edges.mps", -1, -1, 0, 5, "", "", ""],
    ["MapData/edges.mps", 3, 4, 1, -3, "", "", "sky.png\n8\n-4\n2"],
    ["MapData/random.mps", -3, -3, 3, -3, "BGM/field.ogg", "BGS/wind.ogg", "sky.png\r\n8\r\n-4\r\n2"],
    ["MapData/events.mps", -2, -5, 4, -3, "", "", ""],
    ["MapData/missing.mps", 0, 0, 0, 0, "", "", ""],
    ["MapData/events.mps", 0, -3, 2, -2, "", "", "ignored.png"],
]

SYSTEM_DATABASE = {
    "types": [
        {"name": "Maps", "fields": MAP_FIELDS,
         "rows": [{"name": "map %d" % i, "values": values} for i, values in enumerate(MAP_ROWS)]},
    ],
}

COMMON_EVENTS = [
    {"name": "called", "trigger": "0x20", "commands": [{"code": 121, "args": [2000000, 1, 0, 0x0C]}]},
    {"name": "parallel", "trigger": "0x23", "commands": [{"code": 121, "args": [2000001, 1, 0, 0x10C]}]},
]

DESCRIPTION = {
    "tilesets": {"tilesets": TILESETS},
    "databases": {"system": SYSTEM_DATABASE},
    "common_events": {"events": COMMON_EVENTS},
    "maps": [
        map_file("Data/MapData/edges.mps", "edges", 0, EDGES),
        map_file("Data/MapData/random.mps", "random", 1, RANDOM),
        EVENTS_MAP,
    ],
}


def build(out_folder):
    build_fixture_set({"": DESCRIPTION}, out_folder)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
