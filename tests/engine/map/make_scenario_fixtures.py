"""Builds the game data of the scenario test with the project's game-data writer (its command
line, used as a black box): the stage map of the player model (tools/map/player_model.py) with its
events and its tileset, then the model's trace beside them.

    python3 tests/engine/map/make_scenario_fixtures.py [OUT_FOLDER]

writes tests/fixtures/map/scenario/ (or OUT_FOLDER) and tests/fixtures/map/scenario_trace.txt. The
output is deterministic; scenario_fixtures_test.py checks the committed files equal a fresh run.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
sys.path.insert(0, str(REPO_ROOT / "tools" / "map"))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
import player_model as model  # noqa: E402

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "map" / "scenario"
# The variable operation command: target += value, both plain numbers.
VARIABLE_OPERATION = 121
ADD_PLAIN = 0x4 | 0x8 | (1 << 8)
NORMAL_VARIABLE_FIRST = 2000000


def rows_of(layer, width, height):
    return [[layer[x][y] for x in range(width)] for y in range(height)]


def event_variable(event_id):
    return NORMAL_VARIABLE_FIRST + model.VARIABLE_BASE + event_id


def page_of(spec):
    event_id, _, _, trigger, graphic, move_type, has_commands, _ = spec
    page = {"graphic_file": "CharaChip/stage%d.png" % event_id if graphic else "", "trigger": trigger,
            "route": {"move_type": move_type, "move_speed": 4, "move_frequency": 0, "options": 0x02, "flags": 0},
            "commands": [{"code": VARIABLE_OPERATION, "args": [event_variable(event_id), 1, 0, ADD_PLAIN]}]
            if has_commands else []}
    if trigger == model.AUTORUN:
        # Runs while its variable is 0: once.
        page["conditions"] = [{"op": 2, "variable": event_variable(event_id), "value": 0}]
    return page


def description():
    m = model.stage_map()
    events = [{"id": spec[0], "name": spec[7], "x": spec[1], "y": spec[2], "pages": [page_of(spec)]}
              for spec in model.EVENTS]
    stage = {"path": "Data/MapData/stage.mps", "name": "stage", "tileset": 0, "width": m.width,
             "height": m.height, "layers": [rows_of(layer, m.width, m.height) for layer in m.layers],
             "events": events}
    return {
        "tilesets": {"tilesets": [{"name": "stage", "images": ["MapChip/stage.png"], "tags": m.tags,
                                   "attributes": m.attributes}]},
        "maps": [stage],
    }


def build(out_folder, table=model.DEFAULT_OUT):
    build_fixture_set({"": description()}, out_folder)
    model.write_table(table)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
