"""Builds the game whose whole-program runs import common events from a ".common" file and keep
them usable across a load: the replay game's map under another title, a ".common" file beside
the game (COMMON_FILE, one common event named IMPORTED_NAME that adds 1 to normal variable
COUNTER) and one autorun map event, run by the main interpreter, with two pages:

- while the phase (normal variable PHASE) is 0: imports the file and calls its event (command 300
  with the file's name), saves slot SLOT with the phase at 2, and loads that slot at once;
- while the phase is 2 (only the loaded game): imports the file again and calls its event (300
  with the file's name), calls the event by its name (300 with IMPORTED_NAME), writes the counter
  to "result.txt" and ends the game.

The load cuts the common events back to those of the game's own file, so the counter reaches 3
only when the second import and the call by name both find the event again.

    /usr/bin/python3 tools/fixture_game/import_game.py OUT_FOLDER

Library use: build_import_game(out_folder); RESULT_AFTER_LOAD is the text both calls give.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import assign, end_game, save_command, set_text, write_file  # noqa: E402
from tools.gamedata.common_events import build_common_import_file  # noqa: E402

TITLE = "Import Game"
COMMON_FILE = "Extra.common"
IMPORTED_NAME = "Counter up"
PHASE, COUNTER = 0, 5
SLOT = 1
RESULT_AFTER_LOAD = "counter=3"


def call_by_name(name):
    """Command 300: the common event of that name (a ".common" file's name imports it first)."""
    return {"code": 300, "args": [0, 0], "strings": [name]}


def counter_up():
    """Command 121: the counter += 1."""
    plain = replay_game.PLAIN_A | replay_game.PLAIN_B
    return {"code": 121, "args": [replay_game.NORMAL + COUNTER, 1, 0, plain | 1 << 8]}


def importing_event():
    first_run = [assign(PHASE, 1), call_by_name(COMMON_FILE), assign(PHASE, 2), save_command(0, SLOT),
                 assign(PHASE, 1), save_command(1, SLOT)]
    loaded = [assign(PHASE, 1), call_by_name(COMMON_FILE), call_by_name(IMPORTED_NAME),
              set_text(2, "counter=\\v[%d]" % COUNTER), write_file(2, "result.txt"), end_game()]

    def page(phase, commands):
        condition = {"op": 2, "active": True, "variable": replay_game.NORMAL + PHASE, "value": phase}
        return {"trigger": 1, "conditions": [condition], "commands": commands}

    return {"id": 0, "name": "Importer", "x": 0, "y": 0, "pages": [page(0, first_run), page(2, loaded)]}


def game_description():
    description = replay_game.game_description()
    description["game_dat"]["texts"]["0"] = TITLE
    description["common_events"] = {"events": []}
    description["maps"][0]["events"] = [importing_event()]
    return description


def build_import_game(out_folder):
    """Writes the game's Data/ folder and its ".common" file into out_folder; returns the folder."""
    out_folder = replay_game.build_replay_game(out_folder, description=game_description())
    imported = {"events": [{"name": IMPORTED_NAME, "commands": [counter_up()]}]}
    (out_folder / COMMON_FILE).write_bytes(build_common_import_file(imported))
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_import_game, __doc__.splitlines()[0], sys.argv[1:]))
