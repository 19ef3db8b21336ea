"""Builds a game for whole-program runs that write variables into slots whose files the player
cannot read, and that load a save made on another machine: the game of replay_game.py with two
autorun common events that decide by the files of the game folder what the run does.

- no slot SAVED_SLOT yet (first run): sets the phase to 2, saves slot SAVED_SLOT, and ends the
  game (the running game's phase is 1 again; the save keeps 2);
- slot SAVED_SLOT there (second run; the caller has put into NO_SAVE_SLOTS and KEPT_SLOTS files
  the player cannot read whole, into UNREADABLE_SLOT a file too large for a save, into OLDER_SLOT
  slot SAVED_SLOT in an older format, and into LOADED_SLOT a copy of slot SAVED_SLOT made
  elsewhere): writes WRITTEN_VALUE into variable WRITTEN of every slot of NO_SAVE_SLOTS,
  KEPT_SLOTS, of UNREADABLE_SLOT, OLDER_SLOT and CREATED_SLOT (which has no file), and once more
  into every slot of KEPT_SLOTS and into UNREADABLE_SLOT; reads variable
  WRITTEN of READ_BACK_SLOT and of the first of KEPT_SLOTS back into READ_BACK and READ_KEPT and
  writes both into the same variables of CREATED_SLOT; then loads LOADED_SLOT; the loaded game
  (phase 2) sets its phase to 1, saves RESAVED_SLOT and ends the game.

    /usr/bin/python3 tools/fixture_game/kept_save_game.py OUT_FOLDER

Library use: build_kept_save_game(out_folder).
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, assign, end_game, file_exists, save_command  # noqa: E402
from tools.fixture_game.replay_game import when_equal  # noqa: E402

TITLE = "Kept Save Game"
SAVED_SLOT, LOADED_SLOT, RESAVED_SLOT = 1, 2, 3
# Slots whose files hold no whole save, and slots whose files the caller keeps from being moved.
NO_SAVE_SLOTS = (5, 6, 7, 11, 12, 13, 14)
READ_BACK_SLOT = 7
CREATED_SLOT = 8
KEPT_SLOTS = (9, 10)
OLDER_SLOT = 15
UNREADABLE_SLOT = 16
# Variables: 0 the phase (0 fresh, 2 loaded, 1 nothing to do), 1 a file found, 2 the value to
# write, 3 the variable written into the slots, 4 and 5 the values read back.
PHASE, FOUND, VALUE, WRITTEN, READ_BACK, READ_KEPT = 0, 1, 2, 3, 4, 5
WRITTEN_VALUE = 4242


def slot_file(slot):
    return "Save/SaveData%02d.sav" % slot


def write_slot(slot, source, number):
    return {"code": 222, "args": [NORMAL + source, slot, NORMAL + number]}


def read_slot(slot, destination, number):
    return {"code": 221, "args": [NORMAL + destination, slot, NORMAL + number]}


def first_run():
    return [assign(PHASE, 2), save_command(0, SAVED_SLOT), assign(PHASE, 1), end_game()]


def second_run():
    commands = [assign(VALUE, WRITTEN_VALUE)]
    once = NO_SAVE_SLOTS + KEPT_SLOTS + (UNREADABLE_SLOT, OLDER_SLOT, CREATED_SLOT)
    commands += [write_slot(slot, VALUE, WRITTEN) for slot in once + KEPT_SLOTS + (UNREADABLE_SLOT,)]
    commands += [read_slot(READ_BACK_SLOT, READ_BACK, WRITTEN), read_slot(KEPT_SLOTS[0], READ_KEPT, WRITTEN)]
    commands += [write_slot(CREATED_SLOT, READ_BACK, READ_BACK), write_slot(CREATED_SLOT, READ_KEPT, READ_KEPT)]
    return commands + [save_command(1, LOADED_SLOT)]


def director():
    """Autorun while the phase is 0: what a fresh start does."""
    commands = [assign(PHASE, 1), {"code": 180, "args": [2]}, file_exists(FOUND, slot_file(SAVED_SLOT))]
    commands += when_equal(FOUND, 0, first_run()) + when_equal(FOUND, 1, second_run())
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def after_load():
    """Autorun while the phase is 2: a loaded game."""
    return {"name": "Loaded", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 2,
            "commands": [assign(PHASE, 1), save_command(0, RESAVED_SLOT), end_game()]}


def build_kept_save_game(out_folder):
    """Writes the game into out_folder/Data; returns the folder."""
    description = replay_game.game_description(title=TITLE, common_events=[director(), after_load()])
    return replay_game.build_replay_game(out_folder, description=description)


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_kept_save_game, __doc__.splitlines()[0], sys.argv[1:]))
