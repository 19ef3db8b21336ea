"""Builds a game whose common events try, inside Game.exe, the connections between the interpreter,
the map and the shell that unit tests reach only through fakes. A first run writes what it saw to
"result.txt" and ends the game by itself:

- "budget": a loop that runs 14,000 commands in each of 400 frames (5.6 million in all), which
  only a per-frame command budget lets through without the endless-loop report; "frame" is
  system variable 108 read after it (the commands of the last frame, not the total);
- "ms": system variable 30 read in two frames (milliseconds since the frame counter's second);
- "mode": system variable 138 read, then after writing 1 (virtual full screen), then after
  writing 0 (window);
- "picture": the width of picture 1, shown from a string variable holding a file name in a
  sub-folder written with a backslash ("Picture\\Sub\\dot.png", read from "name.txt");
- "busy": system variable 13 (the main interpreter runs an event) while the map's autorun event
  shows a message that nothing answers;
- "moves": the squared X steps of a map event that walks at random summed over the frames while
  that message stood, with autonomous movement during events off (command 231), then on (230),
  then once more in the game that a parallel common event saved (slot 3) and loaded beside the
  message: the loaded game shows the message again ("busy" read there too) and keeps the flag on;
  "loaded" is a variable set only after the save, so 0 shows that the result came from the
  loaded game. A load replaces every interpreter: the loaded game's parallel common events start
  from their first line, and the event that loaded does not go on.

A run that finds slot 2 (slot 1 with an input replay that holds right, written by tools/save)
and no "replay_marker.txt" writes the marker and starts that replay; the replayed run sums
system variables 35 (the player stands between cells) and the steps of 30 over the frames of the
walk and writes them with the player's X to "walk.txt" ("between", "ms", "x").

The map-setting image mode, which no event command switches on: a run that finds
"image_request.txt" saves slot 4 and ends; tools/save sets the mode in a copy, slot 5. A run that
finds slot 5 loads it, gives base chip 10 the image "MapChip/spot.png", blanks a block of cells on
all three layers, writes the chip into the block a few frames later (command 242) and writes
"image.txt" ("ready"), then holds the screen still until the window is closed.

    /usr/bin/python3 tools/fixture_game/assembled_game.py OUT_FOLDER [--archive]

Library use: build_assembled_game(out_folder, archive=False).
"""

import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, STRING, SYSTEM  # noqa: E402
from tools.fixture_game.replay_game import (assign, end_game, file_exists, save_command, set_text, text_operation,  # noqa: E402
                                            when_equal, write_file)  # noqa: E402

TITLE = "Assembled Game"
FRAMES = 400
TURNS_PER_FRAME = 7000
PICTURE_NAME = "Picture\\Sub\\dot.png"
PICTURE_SIZE = (24, 16)
# Variables: 0 the phase (0 fresh, 1 started, 3 the replayed walk), then what result.txt shows.
PHASE, COUNT, FRAME_COUNT, MS_1, MS_2, MODE_0, MODE_1, MODE_2, PICTURE_WIDTH = 0, 1, 2, 3, 4, 5, 6, 7, 8
# The movement stage: 9 the stage (1 watched, 2 to report, 3 done); 10 .. 12 the walker's X now,
# before and their squared difference; the sums of the squared steps with the flag off and on;
# system variable 13 as read beside the message; 26 lets the map's message event run.
STAGE, X_NOW, X_BEFORE, X_STEP = 9, 10, 11, 12
MOVES_OFF, MOVES_ON, BUSY, TALK = 13, 14, 16, 26
# After the load of slot 3: 15 the walker's steps, 17 system variable 13, 27 set by the run that
# loads, after its save (so 0 in the loaded game).
MOVES_AFTER, BUSY_AFTER, LOADED = 15, 17, 27
WALKER = 1
WALKER_AT = (12, 7)
COUNTED_FRAMES = 90
SAVED_SLOT = 1
LOADED_SLOT = 3
# The walk: slot 2 is slot 1 with a replay; the marker tells the replayed run from the one that
# starts it. 18 .. 25 the figures of walk.txt and the files found.
REPLAY_SLOT = 2
MARKER = "replay_marker.txt"
BETWEEN, MS_NOW, MS_BEFORE, MS_STEP, MS_CHANGES, PLAYER_X, HAS_MARKER, HAS_REPLAY = range(18, 26)
WALK_FRAMES = 150
# Idle while the game starts, then hold right: the player walks from the start to the right.
WALK_RIGHT = [(30, 0), (120, replay_game.RIGHT), (200, 0)]
# The image mode: a run that finds IMAGE_REQUEST saves slot 4 with phase 5 and ends; one that
# finds slot 5 (slot 4 with the map-setting mode set to images by tools/save) loads it, and the
# imager writes IMAGE_READY once base chip IMAGE_CHIP, given the image IMAGE_FILE, stands in cell
# IMAGE_CELL of a block of blank cells. 28 and 29 the files found.
IMAGE_REQUEST = "image_request.txt"
IMAGE_READY = "image.txt"
IMAGE_PHASE = 5
IMAGE_BASE_SLOT, IMAGE_SLOT = 4, 5
IMAGE_FILE = "MapChip/spot.png"
IMAGE_CHIP = 10
IMAGE_BLOCK_AT, IMAGE_BLOCK_SIZE = (14, 10), (5, 3)
IMAGE_CELL = (16, 11)
# Left half, right half.
IMAGE_COLOURS = ((230, 60, 20), (20, 200, 230))
HAS_IMAGE_SLOT, WANTS_IMAGE_BASE = 28, 29
PLAIN_A, PLAIN_B = 0x4, 0x8


def copy(variable, source, indent=0):
    """Variable = the value of source (a variable reference) + 0."""
    return {"code": 121, "args": [NORMAL + variable, source, 0, 0], "indent": indent}


def wait(frames, indent=0):
    return {"code": 180, "args": [frames], "indent": indent}


def counted_loop(count, body, indent=0):
    return ([{"code": 179, "args": [count], "indent": indent}]
            + [dict(command, indent=command.get("indent", 0) + indent + 1) for command in body]
            + [{"code": 498, "indent": indent}])


def show_picture_from_variable(number, string):
    """Command 150, source kind 1: the file name in string variable string."""
    flags = 0 | 1 << 4
    return {"code": 150, "args": [flags, number, 0, 1, 1, 0, 255, 0, 0, 100, 0, STRING + string, 0x646464, 0]}


def picture_property(variable, number, prop):
    return {"code": 124, "args": [NORMAL + variable, 4 << 12, number, prop]}


def director():
    """Autorun while the phase is 0: the first run's checks, or by the files of the game folder
    the start of the walking replay and then the walk."""
    start_replay = [set_text(2, "marker"), write_file(2, MARKER), save_command(2, REPLAY_SLOT),
                    set_text(2, "replay not started"), write_file(2, "walk.txt"), end_game()]
    runs = when_equal(HAS_REPLAY, 0, first_run())
    runs += when_equal(HAS_REPLAY, 1, when_equal(HAS_MARKER, 0, start_replay)
                       + when_equal(HAS_MARKER, 1, [assign(PHASE, 3)]))
    image_runs = when_equal(HAS_IMAGE_SLOT, 1, load_image_slot())
    image_runs += when_equal(HAS_IMAGE_SLOT, 0, when_equal(WANTS_IMAGE_BASE, 1, save_image_base())
                             + when_equal(WANTS_IMAGE_BASE, 0, runs))
    commands = [assign(PHASE, 1), wait(2), file_exists(HAS_MARKER, MARKER),
                file_exists(HAS_REPLAY, "Save/SaveData%02d.sav" % REPLAY_SLOT),
                file_exists(HAS_IMAGE_SLOT, "Save/SaveData%02d.sav" % IMAGE_SLOT),
                file_exists(WANTS_IMAGE_BASE, IMAGE_REQUEST)] + image_runs
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def save_image_base():
    """Slot 4 with the phase that starts the imager, for tools/save to switch to the image mode."""
    return [assign(PHASE, IMAGE_PHASE), save_command(0, IMAGE_BASE_SLOT), end_game()]


def load_image_slot():
    return [save_command(1, IMAGE_SLOT), set_text(2, "load=failed"), write_file(2, IMAGE_READY), end_game()]


def chip_write(layer, x, y, width, height, chip):
    """Command 242 with a literal chip number (8 and above are base chips from 0: chip 8 + v is
    base chip v)."""
    return {"code": 242, "args": [layer, x, y, width, height, chip]}


def imager():
    """Autorun in the game loaded from slot 5 (its map-setting mode switched to images by
    tools/save): gives base chip IMAGE_CHIP an image, blanks a block of cells on all three layers
    (the renderer then skips it), writes the chip into the middle of the block a few frames later
    and keeps the main interpreter busy, so the walker stands still and the screen holds."""
    x, y = IMAGE_BLOCK_AT
    width, height = IMAGE_BLOCK_SIZE
    column, row = IMAGE_CELL
    commands = [{"code": 10001, "args": [20], "strings": ["%s=>%d,0,0/1,1" % (IMAGE_FILE, 32 + IMAGE_CHIP)]}]
    commands += [chip_write(layer, x, y, width, height, 0) for layer in (1, 2, 3)]
    commands += [wait(5), chip_write(1, column, row, 1, 1, 8 + IMAGE_CHIP), wait(5),
                 set_text(2, "ready"), write_file(2, IMAGE_READY), wait(100000)]
    return {"name": "Imager", "trigger": 0x21, "condition_variable": NORMAL + PHASE,
            "condition_value": IMAGE_PHASE, "commands": commands}


def first_run():
    commands = counted_loop(FRAMES, counted_loop(TURNS_PER_FRAME, [{"code": 121, "args": [
        NORMAL + COUNT, 1, 0, PLAIN_A | PLAIN_B | 1 << 8]}]) + [wait(1)])
    commands += [
        copy(FRAME_COUNT, SYSTEM + 108),
        copy(MS_1, SYSTEM + 30),
        wait(7),
        copy(MS_2, SYSTEM + 30),
        copy(MODE_0, SYSTEM + 138),
        assign_system(138, 1),
        wait(10),
        copy(MODE_1, SYSTEM + 138),
        assign_system(138, 0),
        wait(10),
        copy(MODE_2, SYSTEM + 138),
        text_operation(STRING + 1, 5, "name.txt"),
        show_picture_from_variable(1, 1),
        wait(2),
        picture_property(PICTURE_WIDTH, 1, 2),
    ] + movement_stage()
    return commands


def stroller():
    """Runs beside the replayed input while the phase is 3: sums system variable 35 (the player
    stands between cells) and the squared steps of system variable 30 over the frames, then writes
    them with the player's X to walk.txt and ends the game."""
    step = [
        {"code": 121, "args": [NORMAL + BETWEEN, SYSTEM + 35, 0, PLAIN_B | 1 << 8]},
        copy(MS_NOW, SYSTEM + 30),
        {"code": 121, "args": [NORMAL + MS_STEP, NORMAL + MS_NOW, NORMAL + MS_BEFORE, 1 << 12]},
        {"code": 121, "args": [NORMAL + MS_STEP, NORMAL + MS_STEP, NORMAL + MS_STEP, 2 << 12]},
        {"code": 121, "args": [NORMAL + MS_CHANGES, NORMAL + MS_STEP, 0, PLAIN_B | 1 << 8]},
        copy(MS_BEFORE, NORMAL + MS_NOW),
        wait(1),
    ]
    commands = [assign(BETWEEN, 0), assign(MS_CHANGES, 0), copy(MS_BEFORE, SYSTEM + 30)]
    commands += counted_loop(WALK_FRAMES, step)
    commands += [
        {"code": 124, "args": [NORMAL + PLAYER_X, 1 << 12, replay_game.PLAYER, 0]},
        set_text(2, "between=\\v[%d] ms=\\v[%d] x=\\v[%d]" % (BETWEEN, MS_CHANGES, PLAYER_X)),
        write_file(2, "walk.txt"),
        end_game(),
    ]
    return {"name": "Stroller", "trigger": 0x22, "condition_variable": NORMAL + PHASE, "condition_value": 3,
            "commands": commands}


def walker_x(variable):
    return {"code": 124, "args": [NORMAL + variable, 1 << 12, WALKER, 0]}


def count_moves(variable, frames=COUNTED_FRAMES):
    """Variable = the sum over the frames of the square of the walker's X step (0 when it stood)."""
    step = [
        walker_x(X_NOW),
        {"code": 121, "args": [NORMAL + X_STEP, NORMAL + X_NOW, NORMAL + X_BEFORE, 1 << 12]},
        {"code": 121, "args": [NORMAL + X_STEP, NORMAL + X_STEP, NORMAL + X_STEP, 2 << 12]},
        {"code": 121, "args": [NORMAL + variable, NORMAL + X_STEP, 0, PLAIN_B | 1 << 8]},
        copy(X_BEFORE, NORMAL + X_NOW),
        wait(1),
    ]
    return [assign(variable, 0), walker_x(X_BEFORE)] + counted_loop(frames, step)


def movement_stage():
    """The end of the first run's director: the map's message event may start (once the director,
    which runs in the main interpreter, has ended) and the watcher begins."""
    return [assign(TALK, 1), assign(STAGE, 1)]


def watcher():
    """Beside the map's message (a parallel common event, so the main interpreter holds only the
    message): the walker is watched with the flag off, then on (the reporter goes on from there)."""
    commands = [
        wait(10),
        copy(BUSY, SYSTEM + 13),
        {"code": 231},
        wait(20),
    ] + count_moves(MOVES_OFF) + [{"code": 230}] + count_moves(MOVES_ON) + [
        assign(STAGE, 2),
    ]
    return {"name": "Watcher", "trigger": 0x22, "condition_variable": NORMAL + STAGE, "condition_value": 1,
            "commands": commands}


def reporter():
    """Beside the message while the stage is 2: saves slot 1 (the base of the walking replay),
    then, with the stage at 4, slot 3, and loads slot 3. A load that leaves the running game as it
    was shows in LOADED (set only after the save) or ends the game with "load=failed"."""
    commands = [
        assign(STAGE, 3),
        save_command(0, SAVED_SLOT),
        assign(STAGE, 4),
        save_command(0, LOADED_SLOT),
        assign(LOADED, 1),
        save_command(1, LOADED_SLOT),
        set_text(2, "load=failed"),
        write_file(2, "result.txt"),
        end_game(),
    ]
    return {"name": "Reporter", "trigger": 0x22, "condition_variable": NORMAL + STAGE, "condition_value": 2,
            "commands": commands}


def after_load():
    """In the game loaded from slot 3 (the stage is 4): the map's message stands again, the walker
    is watched once more with the flag as it was saved (on), then result.txt is written and the
    game ends. It leaves the stage alone: a parallel common event whose start condition stops
    holding is stopped at the next refresh of the map's events, in the middle of its wait."""
    commands = [
        wait(10),
        copy(BUSY_AFTER, SYSTEM + 13),
    ] + count_moves(MOVES_AFTER) + [
        set_text(2, "budget=\\v[%d] frame=\\v[%d] ms=\\v[%d],\\v[%d] mode=\\v[%d],\\v[%d],\\v[%d] picture=\\v[%d] "
                 "busy=\\v[%d],\\v[%d] moves=\\v[%d],\\v[%d],\\v[%d] loaded=\\v[%d]" % (
                     COUNT, FRAME_COUNT, MS_1, MS_2, MODE_0, MODE_1, MODE_2, PICTURE_WIDTH, BUSY, BUSY_AFTER,
                     MOVES_OFF, MOVES_ON, MOVES_AFTER, LOADED)),
        write_file(2, "result.txt"),
        end_game(),
    ]
    return {"name": "After load", "trigger": 0x22, "condition_variable": NORMAL + STAGE, "condition_value": 4,
            "commands": commands}


def talker():
    """An autorun map event (run by the main interpreter) that shows a message that nothing
    answers."""
    condition = {"op": 2, "active": True, "variable": NORMAL + TALK, "value": 1}
    return {"id": 0, "name": "Talker", "x": 0, "y": 0,
            "pages": [{"trigger": 1, "conditions": [condition], "commands": [{"code": 101, "strings": ["Hold on"]}]}]}


def walker():
    """A map event with a graphic that steps at random, with no wait between steps."""
    x, y = WALKER_AT
    route = {"move_type": 2, "move_frequency": 0, "move_speed": 5}
    return {"id": WALKER, "name": "Walker", "x": x, "y": y,
            "pages": [{"trigger": 0, "graphic_file": replay_game.EVENT_IMAGE, "route": route}]}


def assign_system(number, value):
    return {"code": 121, "args": [SYSTEM + number, value, 0, PLAIN_A | PLAIN_B]}


def game_description():
    """The replay game's data (its windows, shadows, text colours and variable lists) with this
    game's common events and map events."""
    description = replay_game.game_description()
    description["game_dat"]["texts"]["0"] = TITLE
    description["common_events"] = {"events": [director(), watcher(), reporter(), stroller(), after_load(), imager()]}
    description["maps"][0]["events"] = [talker(), walker()]
    return description


def image_image():
    """The image of the image-mode chip: one chip, its left half and right half in two colours."""
    chip = fixture_game.CHIP
    image = Image.new("RGBA", (chip, chip), IMAGE_COLOURS[0] + (255,))
    image.paste(IMAGE_COLOURS[1] + (255,), (chip // 2, 0, chip, chip))
    return image


def build_assembled_game(out_folder, archive=False):
    """Writes the game into out_folder (Data/ or Data.zorv) with "name.txt" beside it; returns the
    folder."""
    out_folder = replay_game.build_replay_game(out_folder, description=game_description())
    data = out_folder / "Data"
    picture = data / Path(*PICTURE_NAME.split("\\"))
    picture.parent.mkdir(parents=True, exist_ok=True)
    Image.new("RGBA", PICTURE_SIZE, (200, 40, 40, 255)).save(picture)
    (out_folder / "name.txt").write_bytes(PICTURE_NAME.encode("ascii"))
    image_image().save(data / IMAGE_FILE)
    fixture_game.pack_data(out_folder, archive)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_assembled_game, __doc__.splitlines()[0], sys.argv[1:], archive=True))
