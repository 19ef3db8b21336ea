"""Builds a game whose one autorun common event tries, inside Game.exe, the connections between the
interpreter, the map and the shell that unit tests reach only through fakes, and writes what it
saw to "result.txt" before it ends the game by itself:

- "budget": a loop that runs 14,000 commands in each of 400 frames (5.6 million in all), which
  only a per-frame command budget lets through without the endless-loop report; "frame" is
  system variable 108 read after it (the commands of the last frame, not the total);
- "ms": system variable 30 read in two frames (milliseconds since the frame counter's second);
- "mode": system variable 138 read, then after writing 1 (virtual full screen), then after
  writing 0 (window);
- "picture": the width of picture 1, shown from a string variable holding a file name in a
  sub-folder written with a backslash ("Picture\\Sub\\dot.png", read from "name.txt").

    /usr/bin/python3 tools/fixture_game/assembled_game.py OUT_FOLDER [--archive]

Library use: build_assembled_game(out_folder, archive=False).
"""

import argparse
import shutil
import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.map.tile_images import autotile  # noqa: E402
from tools.fixture_game.replay_game import assign, end_game, set_text, text_operation, write_file  # noqa: E402

TITLE = "Assembled Game"
NORMAL = 2000000
STRING = 3000000
SYSTEM = 9000000
FRAMES = 400
TURNS_PER_FRAME = 7000
PICTURE_NAME = "Picture\\Sub\\dot.png"
PICTURE_SIZE = (24, 16)
# Variables: 0 the phase (0 fresh, 1 done), then what result.txt shows.
PHASE, COUNT, FRAME_COUNT, MS_1, MS_2, MODE_0, MODE_1, MODE_2, PICTURE_WIDTH = 0, 1, 2, 3, 4, 5, 6, 7, 8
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
    commands = [assign(PHASE, 1), wait(2)]
    commands += counted_loop(FRAMES, counted_loop(TURNS_PER_FRAME, [{"code": 121, "args": [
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
        set_text(2, "budget=\\v[%d] frame=\\v[%d] ms=\\v[%d],\\v[%d] mode=\\v[%d],\\v[%d],\\v[%d] picture=\\v[%d]" % (
            COUNT, FRAME_COUNT, MS_1, MS_2, MODE_0, MODE_1, MODE_2, PICTURE_WIDTH)),
        write_file(2, "result.txt"),
        end_game(),
    ]
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def assign_system(number, value):
    return {"code": 121, "args": [SYSTEM + number, value, 0, PLAIN_A | PLAIN_B]}


def game_description():
    """The replay game's data (its windows, shadows, text colours and variable lists) with this
    game's common event and no map event."""
    description = replay_game.game_description()
    description["game_dat"]["texts"]["0"] = TITLE
    description["common_events"] = {"events": [director()]}
    description["maps"][0]["events"] = []
    return description


def build_assembled_game(out_folder, archive=False):
    """Writes the game into out_folder (Data/ or Data.zorv) with "name.txt" beside it; returns the
    folder."""
    out_folder = Path(out_folder)
    out_folder.mkdir(parents=True, exist_ok=True)
    fixture_game.write_data(out_folder, game_description())
    data = out_folder / "Data"
    (data / "AutoTile").mkdir(parents=True, exist_ok=True)
    autotile(fixture_game.CHIP, 1, 3).save(data / "AutoTile" / "pond.png")
    (data / "SystemFile").mkdir(parents=True, exist_ok=True)
    for index, (name, _, size) in enumerate(replay_game.WINDOW_IMAGES):
        Image.new("RGBA", size, (40 * index, 80, 120, 255)).save(data / name)
    picture = data / Path(*PICTURE_NAME.split("\\"))
    picture.parent.mkdir(parents=True, exist_ok=True)
    Image.new("RGBA", PICTURE_SIZE, (200, 40, 40, 255)).save(picture)
    (out_folder / "name.txt").write_bytes(PICTURE_NAME.encode("ascii"))
    if archive:
        fixture_game.pack_archive(data, out_folder / "Data.zorv")
        shutil.rmtree(data)
    return out_folder


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--archive", action="store_true")
    args = parser.parse_args(argv)
    build_assembled_game(args.out, archive=args.archive)


if __name__ == "__main__":
    main(sys.argv[1:])
