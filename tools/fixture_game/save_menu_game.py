"""Builds the game whose save menu reads the variables of three save slots, for whole-program runs:
the game of replay_game.py with other common events. An autorun common event decides by the files
of the game folder what the run does:

- no slot 3 yet: saves slot 1 (variable 5 = 11), slot 2 with the mouse cursor hidden (22) and
  slot 3 (33), each with the diagonal speeds 9876 and 8765 (a pattern that tools/save's caller
  finds the filter fields of the system block by), and ends the game;
- slot 3 there, "returned.txt" not: writes it and goes back to the title (system variable 120
  becomes 2);
- back at the title: writes system variable 120 to "before120.txt", writes "ready.txt", waits
  READ_WAIT frames, reads variable 5 of slots 1, 2 and 3 READS times (as a save menu that is
  opened again and again), writes the last value read to "read.txt", waits READ_WAIT frames and
  loads slot 1;
- the game loaded from slot 1 writes system variable 120 to "after120.txt" and ends.

    /usr/bin/python3 tools/fixture_game/save_menu_game.py OUT_FOLDER

Library use: build_save_menu_game(out_folder); with_filter_on(raw) is a save with the screen
filter switched on.
"""

import struct
import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import SYSTEM  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, PLAIN_A, PLAIN_B, assign, end_game, file_exists  # noqa: E402
from tools.fixture_game.replay_game import save_command, set_text, when_equal, write_file  # noqa: E402
from tools.save import save_file  # noqa: E402

TITLE = "Save Menu Game"
CURSOR_SHOWN = 74
DIAGONAL_X, DIAGONAL_Y = 129, 130
PATTERN = (9876, 8765)
TITLE_RETURN_REASON = 120
READS = 100
READ_WAIT = 600
SLOTS = (1, 2, 3)
SLOT_VALUES = {1: 11, 2: 22, 3: 33}
CURSOR_HIDDEN_SLOT, FILTERED_SLOT = 2, 3
# Variables: 0 the phase (0 fresh, 2 loaded from slot 1, 1 nothing to do), 1 and 2 the files
# found, 5 the value saved in each slot, 6 and 7 system variable 120 before and after the load,
# 9 the value read from a slot.
PHASE, HAS_SLOTS, HAS_RETURNED = 0, 1, 2
VALUE, BEFORE, AFTER, READ = 5, 6, 7, 9


def set_system(number, value, indent=0):
    return {"code": 121, "args": [SYSTEM + number, value, 0, PLAIN_A | PLAIN_B], "indent": indent}


def copy_system(variable, number, indent=0):
    return {"code": 121, "args": [NORMAL + variable, SYSTEM + number, 0, PLAIN_B], "indent": indent}


def write_variable(variable, path, indent=0):
    return [set_text(2, "\\v[%d]" % variable, indent), write_file(2, path, indent)]


def wait(frames, indent=0):
    return {"code": 180, "args": [frames], "indent": indent}


def director():
    make_slots = [set_system(DIAGONAL_X, PATTERN[0]), set_system(DIAGONAL_Y, PATTERN[1])]
    for slot in SLOTS:
        make_slots.append(assign(VALUE, SLOT_VALUES[slot]))
        if slot == 1:
            make_slots.append(assign(PHASE, 2))
        if slot == CURSOR_HIDDEN_SLOT:
            make_slots.append(set_system(CURSOR_SHOWN, 0))
        make_slots.append(save_command(0, slot))
        make_slots += [assign(PHASE, 1), set_system(CURSOR_SHOWN, 1)]
    make_slots.append(end_game())
    to_title = [set_text(2, "returned"), write_file(2, "returned.txt"), {"code": 174}]
    menu = [copy_system(BEFORE, TITLE_RETURN_REASON)] + write_variable(BEFORE, "before120.txt")
    menu += [set_text(2, "ready"), write_file(2, "ready.txt"), wait(READ_WAIT)]
    for _ in range(READS):
        menu += [{"code": 221, "args": [NORMAL + READ, slot, NORMAL + VALUE]} for slot in SLOTS]
    menu += write_variable(READ, "read.txt") + [wait(READ_WAIT), save_command(1, 1)]
    commands = [
        assign(PHASE, 1),
        {"code": 180, "args": [2]},
        file_exists(HAS_SLOTS, "Save/SaveData%02d.sav" % SLOTS[-1]),
        file_exists(HAS_RETURNED, "returned.txt"),
    ]
    commands += when_equal(HAS_SLOTS, 0, make_slots)
    commands += when_equal(HAS_SLOTS, 1, when_equal(HAS_RETURNED, 0, to_title) + when_equal(HAS_RETURNED, 1, menu))
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def reporter():
    """Autorun while the phase is 2, which only the game loaded from slot 1 has."""
    commands = [assign(PHASE, 1), copy_system(AFTER, TITLE_RETURN_REASON)]
    commands += write_variable(AFTER, "after120.txt") + [end_game()]
    return {"name": "Reporter", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 2,
            "commands": commands}


def with_filter_on(raw):
    """The save with the screen filter switched on: the filter's switch stands 22 bytes after the
    two diagonal speeds of the system block (then the camera offset, the pad hat and stick bytes
    and the zoomed-drawing flag)."""
    plain = save_file.plain_image(raw)
    pattern = struct.pack("<ii", *PATTERN)
    at = plain.find(pattern)
    if at < 0 or plain.find(pattern, at + 1) >= 0:
        raise ValueError("the diagonal speed pattern is not in the save once")
    return save_file.with_int32(raw, at + 22, 1)


def build_save_menu_game(out_folder):
    """Writes the game into out_folder/Data; returns the folder."""
    description = replay_game.game_description(title=TITLE, common_events=[director(), reporter()])
    return replay_game.build_replay_game(out_folder, description=description)


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_save_menu_game, __doc__.splitlines()[0], sys.argv[1:]))
