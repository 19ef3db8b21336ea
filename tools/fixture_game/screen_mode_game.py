"""Builds the game whose whole-program runs switch the screen mode: the game of replay_game.py (its
map and databases) under its own title, without map events, with autorun common events that go on
when the test leaves a file in the game folder:
- at the start: switches mouse input off (system variable 73), shows "Picture/levels.png" as
  picture 1 at PICTURE_AT with the levels effect over the full ranges (code 26: 0 to 255 onto 0
  to 255, gamma 1.0); a few frames later (the map snapshot is taken) shows the map snapshot
  as picture 2 at MAP_SHOT_AT and its top-left quarter (MAP_SHOT_CUT) as picture 3 at
  MAP_CUT_AT, both inverted (code 24); waits a little and writes "shown.txt";
- once "go.txt" exists: system variable 138 switches to full screen (2) and "full.txt" is
  written;
- once "back.txt" exists: 138 switches back to a window (0) and "toggled.txt" is written (each
  switch rebuilds the graphics device);
- once "end.txt" exists: the game ends.

    /usr/bin/python3 tools/fixture_game/screen_mode_game.py OUT_FOLDER

Library use: build_screen_mode_game(out_folder); returns the folder.
"""

import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game  # noqa: E402
from tools.fixture_game import replay_game  # noqa: E402
from tools.fixture_game.movie_game import assign_system, show_picture, wait  # noqa: E402
from tools.fixture_game.replay_game import assign, end_game, file_exists, set_text, when_equal, write_file  # noqa: E402

TITLE = "Screen Mode Game"
PICTURE = "Picture/levels.png"
PICTURE_AT = (64, 48)
PICTURE_SIZE = (96, 64)
PHASE, FOUND = 0, 1  # 0 fresh, 1 waiting for go.txt, 2 for back.txt, 3 for end.txt
# The map snapshot, whole and its top-left quarter, in the screen's lower half.
MAP_SHOT_CUT = "<CUT/X0-320/Y0-240><MAP_SCREENSHOT>"
MAP_SHOT_AT, MAP_CUT_AT = (0, 240), (320, 240)


def levels_picture():
    """Bands of flat colours, each 16 pixels wide, and an opaque grey ramp below."""
    image = Image.new("RGB", PICTURE_SIZE)
    colours = [(200, 40, 30), (30, 180, 60), (20, 60, 210), (240, 220, 40), (90, 20, 140), (250, 250, 250)]
    width, height = PICTURE_SIZE
    for x in range(width):
        for y in range(height):
            image.putpixel((x, y), colours[x // 16 % len(colours)] if y < height // 2 else (x * 2, x * 2, x * 2))
    return image


def levels_effect(picture=1):
    """Command 290, effect code 26 (levels) on one picture: input 0 to 255 onto output 0 to 255."""
    return {"code": 290, "args": [26 << 4, 255, picture, picture, 0, 255, 0]}


def invert_effect(first, last):
    """Command 290, effect code 24 (invert) on pictures first to last."""
    return {"code": 290, "args": [24 << 4, 0, first, last, 0, 0, 0]}


def on_phase(phase, name, commands):
    return {"name": name, "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": phase, "commands": commands}


def when_file(path, body):
    """Autorun step: body once the file exists, else a frame's wait."""
    return [file_exists(FOUND, path)] + when_equal(FOUND, 1, body) + [wait(1)]


def game_description():
    description = replay_game.game_description(title=TITLE)
    description["common_events"] = {"events": [
        on_phase(0, "Show", [assign_system(73, 0), show_picture(1, PICTURE, *PICTURE_AT), levels_effect(), wait(5),
                             show_picture(2, "<MAP_SCREENSHOT>", *MAP_SHOT_AT), show_picture(3, MAP_SHOT_CUT, *MAP_CUT_AT),
                             invert_effect(2, 3), wait(20), set_text(1, "shown"), write_file(1, "shown.txt"),
                             assign(PHASE, 1)]),
        on_phase(1, "Full screen", when_file("go.txt", [
            assign_system(138, 2), wait(30), set_text(1, "full"), write_file(1, "full.txt"), assign(PHASE, 2)])),
        on_phase(2, "Window", when_file("back.txt", [
            assign_system(138, 0), wait(30), set_text(1, "toggled"), write_file(1, "toggled.txt"), assign(PHASE, 3)])),
        on_phase(3, "End", when_file("end.txt", [end_game()])),
    ]}
    description["maps"][0]["events"] = []
    return description


def build_screen_mode_game(out_folder):
    out_folder = replay_game.build_replay_game(out_folder, description=game_description())
    levels_picture().save(fixture_game.picture_folder(out_folder) / Path(PICTURE).name)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_screen_mode_game, __doc__.splitlines()[0], sys.argv[1:]))
