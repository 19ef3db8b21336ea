"""Builds a game of two maps for whole-program runs that write variables into slots of older
formats while the player stands on the smaller map: the game of replay_game.py, moving by whole
tiles (Game.dat byte 8), whose first map (20 x 15 tiles) holds two events beyond the size of the
second (SMALL_MAP tiles, where the player starts). Neither has a graphic; both pass through
everything. The first, the guard, shows its second page (only the standing animation) while cell
GUARD_CELL of the changeable database (Items, Potion, Count: 3 in its file) is 3, else its first
(no animation flag). The second, the lookout, shows its first page (only the standing animation)
unless the conditions of its second hold: variable SAVED_MARK at 0 (as in a newly made state, but
never in a saved game), a random digit at least 0, and string variable 0 read as a number, which
reports a bad ID (silent while a load builds the map's events). An autorun common event decides by the files of the game
folder what the run does:

- no slot 1 yet (first run): sets SAVED_MARK, moves the player to the first map, saves slot 1 and
  ends the game;
- slot 1 there (second run; the caller has made slots 3 and 4 copies of slot 1 in format 138, and
  slots 5 and 6 in format 111): sets the guard's cell to CHANGED_COUNT, seeds the random numbers
  with SEED, writes WRITTEN_VALUE into variable WRITTEN of slots 3 and 5 (WRITTEN_SLOTS), draws a
  random number, seeds them with SEED again and draws another, writes both to RANDOM_FILE and
  loads slot 3. Each loaded game saves the next slot of LOADS and loads the next slot to load
  (RELOADED: 3 to 13, 4 to 14, 5 to 15, 6 to 16); the last ends the game. A marker file per load
  ("loaded_<slot>.txt") tells the loaded games apart, since slots 4 and 6 hold slot 1's
  variables;
- THIRD_RUN_MARKER there (third run; the caller has made slot THIRD_RUN_SLOT a copy of slot 1
  in format THIRD_RUN_FORMAT): sets the guard's cell to CHANGED_COUNT, writes WRITTEN_VALUE into
  variable WRITTEN of that slot, writes the cell as the running game then reads it to
  CELL_FILE and reads REFUSED_READ, which reports; the game ends when the report is let go.

    /usr/bin/python3 tools/fixture_game/old_slot_game.py OUT_FOLDER

Library use: build_old_slot_game(out_folder).
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL  # noqa: E402
from tools.fixture_game.replay_game import (assign, end_game, file_exists, random_number, save_command,  # noqa: E402
                                            set_text, when_equal, write_file)  # noqa: E402

TITLE = "Old Slot Game"
WHOLE_TILE_BYTE = "8"
SAVED_SLOT = 1
# The slots the caller makes of slot 1 by format: the one written into, then the untouched one.
SLOTS_BY_FORMAT = {138: (3, 4), 111: (5, 6)}
WRITTEN_SLOTS = [written for written, _ in SLOTS_BY_FORMAT.values()]
LOADS = [slot for pair in SLOTS_BY_FORMAT.values() for slot in pair]
# Each loaded slot is saved again as this slot.
RELOADED = {slot: slot + 10 for slot in LOADS}
FIRST_MAP, SECOND_MAP = 1, 2
SMALL_MAP = (6, 5)
# Where the player starts (map, x, y), and where the first run moves it to.
START = (SECOND_MAP, 2, 2)
SAVED_AT = (5, 4)
# The events of the first map, by ID: (x, y) in tiles, each beyond the second map's size.
GUARD_ID, LOOKOUT_ID = 0, 1
EVENTS_AT = {GUARD_ID: (15, 12), LOOKOUT_ID: (12, 3)}
# Changeable database type 0, row 0, field 0 (the potion's count).
GUARD_CELL = 1100000000
FILE_COUNT, CHANGED_COUNT = 3, 7
# Page option bits: standing animation, passing through everything.
STEP_ANIMATION, PASS_THROUGH = 0x01, 0x08
FIRST_PAGE_FLAGS, SECOND_PAGE_FLAGS = PASS_THROUGH, PASS_THROUGH | STEP_ANIMATION
# Variables: 0 the phase (0 fresh, 2 loaded, 1 nothing to do), 1 a file found, 2 the value to
# write, 3 the variable written into the slots, 4 1 in every saved game, 5 and 6 random numbers.
PHASE, FOUND, VALUE, WRITTEN, SAVED_MARK, DRAWN_AFTER_WRITES, DRAWN_FROM_SEED = 0, 1, 2, 3, 4, 5, 6
BAD_ID = replay_game.STRING
# A random number of 0 to 9 (read as a variable), and the system variable of the random state.
RANDOM_DIGIT = 8000009
RANDOM_STATE = replay_game.SYSTEM + 110
SEED = 123457
RANDOM_FILE = "random.txt"
WRITTEN_VALUE = 42
THIRD_RUN_MARKER = "third_run.txt"
THIRD_RUN_SLOT, THIRD_RUN_FORMAT = 7, 111
CELL_FILE = "cell.txt"
# Variable 7 the guard's cell as read after the write; an old common-event self variable, whose
# read reports.
CELL_READ = 7
REFUSED_READ = 1500000


def wait(frames, indent=0):
    return {"code": 180, "args": [frames], "indent": indent}


def slot_file(slot):
    return "Save/SaveData%02d.sav" % slot


def marker(slot):
    return "loaded_%d.txt" % slot


def first_run():
    x, y = SAVED_AT
    return [assign(SAVED_MARK, 1), {"code": 130, "args": [-1, x, y, FIRST_MAP]}, wait(10),
            assign(PHASE, 2), save_command(0, SAVED_SLOT), assign(PHASE, 1), end_game()]


def set_cell(cell, value):
    return {"code": 121, "args": [cell, value, 0, replay_game.PLAIN_A | replay_game.PLAIN_B]}


def second_run():
    """The writes between a seeding of the random numbers and a draw, then a second draw from the
    same seed: the two numbers go to RANDOM_FILE."""
    commands = [set_cell(GUARD_CELL, CHANGED_COUNT), assign(VALUE, WRITTEN_VALUE), set_cell(RANDOM_STATE, SEED)]
    commands += [{"code": 222, "args": [NORMAL + VALUE, slot, NORMAL + WRITTEN]} for slot in WRITTEN_SLOTS]
    commands += [random_number(DRAWN_AFTER_WRITES, 0, 999999), set_cell(RANDOM_STATE, SEED),
                 random_number(DRAWN_FROM_SEED, 0, 999999),
                 set_text(1, "\\v[%d] \\v[%d]" % (DRAWN_AFTER_WRITES, DRAWN_FROM_SEED)), write_file(1, RANDOM_FILE)]
    return commands + [save_command(1, LOADS[0])]


def third_run():
    """A write into an old slot, then the changed cell read as the running game holds it and one
    report, which shows only while error boxes are no longer held."""
    return [set_cell(GUARD_CELL, CHANGED_COUNT), assign(VALUE, WRITTEN_VALUE),
            {"code": 222, "args": [NORMAL + VALUE, THIRD_RUN_SLOT, NORMAL + WRITTEN]},
            {"code": 121, "args": [NORMAL + CELL_READ, GUARD_CELL, 0, replay_game.PLAIN_B]},
            set_text(1, "\\v[%d]" % CELL_READ), write_file(1, CELL_FILE),
            {"code": 121, "args": [NORMAL + CELL_READ, REFUSED_READ, 0, replay_game.PLAIN_B]}, end_game()]


def director():
    """Autorun while the phase is 0: what a fresh start does."""
    by_slot = [file_exists(FOUND, slot_file(SAVED_SLOT))]
    by_slot += when_equal(FOUND, 0, first_run()) + when_equal(FOUND, 1, second_run())
    commands = [assign(PHASE, 1), wait(2), file_exists(FOUND, THIRD_RUN_MARKER)]
    commands += when_equal(FOUND, 1, third_run()) + when_equal(FOUND, 0, by_slot)
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def reload_chain(slots):
    """The first slot of slots whose marker is missing: its marker, the save of its slot again
    and the load of the next one (the end of the game after the last)."""
    slot, rest = slots[0], slots[1:]
    then = [save_command(1, rest[0])] if rest else [end_game()]
    missing = [set_text(1, "loaded"), write_file(1, marker(slot)), save_command(0, RELOADED[slot])] + then
    commands = [file_exists(FOUND, marker(slot))] + when_equal(FOUND, 0, missing)
    return commands + (when_equal(FOUND, 1, reload_chain(rest)) if rest else [])


def after_load():
    """Autorun while the phase is 2: a loaded game."""
    return {"name": "Loaded", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 2,
            "commands": [assign(PHASE, 1)] + reload_chain(LOADS)}


def event_definition(event_id, pages):
    x, y = EVENTS_AT[event_id]
    return {"id": event_id, "name": "Event%d" % event_id, "x": x, "y": y, "pages": pages}


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[director(), after_load()])
    description["game_dat"]["bytes"][WHOLE_TILE_BYTE] = 1
    types = description["databases"]["system"]["types"]
    next(kind for kind in types if kind["name"] == "Start")["rows"][0]["values"] = list(START)
    maps = types[0]
    maps["rows"].append({"name": "Small map", "values": ["MapData/Map002.mps", -1, -1, 0, -1, "", "", ""]})
    cell = {"op": 2, "active": True, "variable": GUARD_CELL, "value": FILE_COUNT}
    unsaved = {"op": 2, "active": True, "variable": NORMAL + SAVED_MARK, "value": 0}
    random_digit = {"op": 1, "active": True, "variable": RANDOM_DIGIT, "value": 0}
    bad_id = {"op": 2, "active": True, "variable": BAD_ID, "value": 0}
    first = description["maps"][0]
    first["layers"] = fixture_game.map_layers()
    first["events"] = [
        event_definition(GUARD_ID, [{"route": {"options": FIRST_PAGE_FLAGS}},
                                    {"conditions": [cell], "route": {"options": SECOND_PAGE_FLAGS}}]),
        event_definition(LOOKOUT_ID, [{"route": {"options": SECOND_PAGE_FLAGS}},
                                      {"conditions": [unsaved, random_digit, bad_id], "route": {"options": FIRST_PAGE_FLAGS}}])]
    width, height = SMALL_MAP
    ground = [row[:width] for row in fixture_game.map_layers(53)[0][:height]]
    description["maps"].append(dict(first, path="Data/MapData/Map002.mps", name="Small map", width=width,
                                    height=height, layers=[ground, 0, 0], events=[]))
    return description


def build_old_slot_game(out_folder):
    """Writes the game into out_folder/Data; returns the folder."""
    return replay_game.build_replay_game(out_folder, description=game_description())


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_old_slot_game, __doc__.splitlines()[0], sys.argv[1:]))
