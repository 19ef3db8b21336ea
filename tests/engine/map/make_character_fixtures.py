"""Builds the game data of the character motion test with the project's game-data writer (its
command line, used as a black box): the maps of the character model (tools/map/character_model.py)
with their tileset, and the System database's map rows that name them and set their loop flags.
Then the model's scenario table is written anew beside them.

    python3 tests/engine/map/make_character_fixtures.py [OUT_FOLDER]

writes tests/fixtures/map/characters/ (or OUT_FOLDER) and tests/fixtures/map/character_motion.txt.
The output is deterministic; character_fixtures_test.py checks the committed files equal a fresh run.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
sys.path.insert(0, str(REPO_ROOT / "tools" / "map"))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
import character_model as model  # noqa: E402

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "map" / "characters"


def rows_of(layer, width, height):
    """A model layer ([x][y]) as the writer takes it: height rows of width cells."""
    return [[layer[x][y] for x in range(width)] for y in range(height)]


def loop_value(m):
    return (1 if m.loop_x else 0) + (2 if m.loop_y else 0)


def description():
    maps = [{"path": "Data/MapData/%s.mps" % m.name, "name": m.name, "tileset": 0, "width": m.width,
             "height": m.height, "layers": [rows_of(layer, m.width, m.height) for layer in m.layers],
             "events": []} for m in model.MAPS]
    fields = [{"name": "File", "kind": "string"}, {"name": "BGM", "kind": "int"}, {"name": "BGS", "kind": "int"},
              {"name": "Loop", "kind": "int"}]
    rows = [{"name": m.name, "values": ["MapData/%s.mps" % m.name, -1, -1, loop_value(m)]} for m in model.MAPS]
    # Both maps share one attribute table.
    first = model.MAPS[0]
    return {
        "tilesets": {"tilesets": [{"name": "walls", "images": ["MapChip/walls.png"], "tags": first.tags,
                                   "attributes": first.attributes}]},
        "databases": {"system": {"types": [{"name": "Maps", "fields": fields, "rows": rows}]}},
        "maps": maps,
    }


def build(out_folder, table=model.DEFAULT_OUT):
    assert all(m.attributes == model.MAPS[0].attributes for m in model.MAPS)
    build_fixture_set({"": description()}, out_folder)
    model.write_table(table)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
