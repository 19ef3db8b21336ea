"""Builds a game of older data for whole-program runs: the game of replay_game.py in English
(Game.dat byte 20), with one event on its map (below), whose changeable database is of the editor's older
version 0xC0 (its ".project" holds no per-field block) and whose System database type 10 (the
window images) holds only the message window's row, so the choice window's rows 1 and 2 are
missing. An autorun common event decides by the files of the game folder what the run does:

- no slot 1 yet (first run, in test play): saves slot 1 (phase 2, view 1), then sets system
  string 26 (the text before every message, stored with a 16-bit count) to LONG_TEXT_BYTES bytes
  and saves slot 6, which reports the cut text; the caller closes the window after the report;
- slot 1 there (second run): reads the view variable of slot 1 and writes it to "read.txt",
  sets the page switch (variable 5) to 1, writes WRITTEN_VIEW into the view variable of slot 3
  (which the caller has made an old-format copy of slot 1, as slot 4) and loads slot 4;
- a loaded game (phase 2) writes "shown_<view>.txt" (VIEWS) and waits until the caller writes
  "go_<view>.txt"; then it moves the walker one step right, waits for the step and saves the
  slot of WALKED_SLOTS for its view; then the game of slot 4 loads slot 3, and the game of slot 3
  reads a variable of slot 5 (which the caller has damaged, with every name it could be moved to
  taken), which reports the damage; the caller closes the window after the report;
- "other.txt" there (third run): reads a variable of slot 9 (which the caller has made a save of
  another game, with every name it could be moved to taken), which reports the other game; the
  caller closes the window after the report.

The game moves by whole tiles (Game.dat byte 8). Its map holds one event without a graphic, the
walker, that passes through everything: its first page has no condition and neither animation
flag, its second, shown while variable 5 is 0, only the standing animation. Every save and
every load sees variable 5 at 0 (a load builds the map's events before it reads the variables,
so by a newly made state); only the running game that writes into slot 3 has it at 1.

    /usr/bin/python3 tools/fixture_game/old_data_game.py OUT_FOLDER

Library use: build_old_data_game(out_folder).
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, STRING, SYSTEM_STRING  # noqa: E402
from tools.fixture_game.replay_game import (assign, end_game, file_exists, save_command, set_text,  # noqa: E402
                                            text_operation, when_equal, write_file)  # noqa: E402

TITLE = "Old Data Game"
OLD_DATABASE_VERSION = 0xC0
ENGLISH_BYTE = "20"
SAVED_SLOT, WRITTEN_SLOT, OLD_SLOT, BROKEN_SLOT, LONG_TEXT_SLOT, OTHER_GAME_SLOT = 1, 3, 4, 5, 6, 9
# The file that makes a run read the other game's slot.
READ_OTHER = "other.txt"
# What a loaded game shows, by its view variable: (name, what it does when the caller says go).
VIEWS = {1: "old", 2: "written"}
SAVED_VIEW, WRITTEN_VIEW = 1, 2
# The slot each view saves after the walker's step.
WALKED_SLOTS = {"old": 7, "written": 8}
WHOLE_TILE_BYTE = "8"
WALKER_ID, WALKER_AT = 0, (10, 9)
STEP_RIGHT = 2
WAIT_FOR_ROUTE = 0x04
# Page option bits: standing animation, walking animation, passing through everything.
STEP_ANIMATION, WALK_ANIMATION, PASS_THROUGH = 0x01, 0x02, 0x08
# The walker's pages: the flags each gives, the second shown while PAGE_SWITCH is 0.
FIRST_PAGE_FLAGS, SECOND_PAGE_FLAGS = PASS_THROUGH, PASS_THROUGH | STEP_ANIMATION
# More than a 16-bit count holds: the text is made by doubling a piece of LONG_TEXT_PIECE bytes.
LONG_TEXT_PIECE, LONG_TEXT_DOUBLINGS = 1000, 6
LONG_TEXT_BYTES = LONG_TEXT_PIECE << LONG_TEXT_DOUBLINGS
MESSAGE_PREFIX = 26
# Variables: 0 the phase (0 fresh, 2 loaded, 1 nothing to do), 1, 2 and 6 files found, 3 the view,
# 4 a value read from a slot, 5 the walker's page switch.
PHASE, HAS_SLOT, HAS_GO, VIEW, READ, PAGE_SWITCH, HAS_OTHER = 0, 1, 2, 3, 4, 5, 6


def wait(frames, indent=0):
    return {"code": 180, "args": [frames], "indent": indent}


def slot_file(slot):
    return "Save/SaveData%02d.sav" % slot


def long_text_save():
    """System string 26 made LONG_TEXT_BYTES long, then a save: its 16-bit count cannot hold it."""
    commands = [set_text(1, "x" * LONG_TEXT_PIECE)]
    commands += [text_operation(STRING + 1, 0, "\\s[1]\\s[1]") for _ in range(LONG_TEXT_DOUBLINGS)]
    return commands + [text_operation(SYSTEM_STRING + MESSAGE_PREFIX, 0, "\\s[1]"),
                       save_command(0, LONG_TEXT_SLOT), end_game()]


def first_run():
    return ([assign(VIEW, SAVED_VIEW), assign(PHASE, 2), save_command(0, SAVED_SLOT), assign(PHASE, 1)]
            + long_text_save())


def second_run():
    return [{"code": 221, "args": [NORMAL + READ, SAVED_SLOT, NORMAL + VIEW]},
            set_text(2, "\\v[%d]" % READ), write_file(2, "read.txt"),
            assign(READ, WRITTEN_VIEW),
            assign(PAGE_SWITCH, 1),
            {"code": 222, "args": [NORMAL + READ, WRITTEN_SLOT, NORMAL + VIEW]},
            save_command(1, OLD_SLOT)]


def director():
    """Autorun while the phase is 0: what a fresh start does."""
    commands = [assign(PHASE, 1), wait(2), file_exists(HAS_SLOT, slot_file(SAVED_SLOT)),
                file_exists(HAS_OTHER, READ_OTHER)]
    # The third run reads the other game's slot only (HAS_SLOT 2 leaves the other runs out).
    read_other = [{"code": 221, "args": [NORMAL + READ, OTHER_GAME_SLOT, NORMAL + VIEW]}, assign(HAS_SLOT, 2),
                  wait(60), end_game()]
    commands += when_equal(HAS_OTHER, 1, read_other)
    commands += when_equal(HAS_SLOT, 0, first_run()) + when_equal(HAS_SLOT, 1, second_run())
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def view(name, then):
    """Writes shown_<name>.txt and waits until go_<name>.txt is there (the event runs again every
    frame while the phase holds), then does what follows."""
    return ([set_text(2, name), write_file(2, "shown_%s.txt" % name), file_exists(HAS_GO, "go_%s.txt" % name)]
            + when_equal(HAS_GO, 0, [wait(10)]) + when_equal(HAS_GO, 1, [assign(PHASE, 1)] + then))


def walk_and_save(name):
    """The walker's step right, awaited, and the save of the view's slot."""
    step = {"code": 201, "args": [WALKER_ID], "route": {"flags": WAIT_FOR_ROUTE, "commands": [{"code": STEP_RIGHT}]}}
    return [step, save_command(0, WALKED_SLOTS[name])]


def viewer():
    """Autorun while the phase is 2: a loaded game."""
    old, written = VIEWS[SAVED_VIEW], VIEWS[WRITTEN_VIEW]
    read_broken = [{"code": 221, "args": [NORMAL + READ, BROKEN_SLOT, NORMAL + VIEW]}, wait(60), end_game()]
    commands = when_equal(VIEW, SAVED_VIEW, view(old, walk_and_save(old) + [save_command(1, WRITTEN_SLOT)]))
    commands += when_equal(VIEW, WRITTEN_VIEW, view(written, walk_and_save(written) + read_broken))
    return {"name": "Viewer", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 2,
            "commands": commands}


def walker():
    """The event without a graphic whose page, and so whose animation flags, the page switch
    chooses."""
    x, y = WALKER_AT
    switch = {"op": 2, "active": True, "variable": NORMAL + PAGE_SWITCH, "value": 0}
    return {"id": WALKER_ID, "name": "Walker", "x": x, "y": y,
            "pages": [{"route": {"options": FIRST_PAGE_FLAGS}},
                      {"conditions": [switch], "route": {"options": SECOND_PAGE_FLAGS}}]}


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[director(), viewer()])
    description["game_dat"]["bytes"][ENGLISH_BYTE] = 1
    description["game_dat"]["bytes"][WHOLE_TILE_BYTE] = 1
    description["databases"]["changeable"]["version"] = OLD_DATABASE_VERSION
    window_images = description["databases"]["system"]["types"][replay_game.WINDOW_IMAGE_TYPE]
    window_images["rows"] = window_images["rows"][:1]
    first = description["maps"][0]
    first["layers"] = fixture_game.map_layers()
    first["events"] = [walker()]
    return description


def build_old_data_game(out_folder):
    """Writes the game into out_folder/Data; returns the folder."""
    return replay_game.build_replay_game(out_folder, description=game_description())


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_old_data_game, __doc__.splitlines()[0], sys.argv[1:]))
