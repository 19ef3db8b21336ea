"""Builds the game whose whole-program runs show a zoomed triangle picture: the game of
replay_game.py (its map and databases) under its own title, without map events, with one autorun
common event that shows picture 1, a "<SQUARE>" of the screen's size tinted black, and over it
picture 2, a "<TRI-DOWN>" of SIZE at TOP_LEFT zoomed ZOOM percent, far larger than the screen:
its top edge lies above the screen and its lowest corner, APEX, at the middle of the screen's
bottom edge, so the screen shows a white V on black whose sides fall one pixel a pixel. The event
then waits a second, writes "shown.txt" and keeps the pictures until the window is closed.

    /usr/bin/python3 tools/fixture_game/triangle_game.py OUT_FOLDER

Library use: build_triangle_game(out_folder); returns the folder.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game  # noqa: E402
from tools.fixture_game import replay_game  # noqa: E402
from tools.fixture_game.replay_game import assign, set_text, write_file  # noqa: E402

TITLE = "Triangle Game"
SCREEN = (640, 480)
SIZE = (200, 100)
ZOOM = 50000  # percent: the triangle is 100,000 pixels wide and 50,000 high
APEX = (320, 480)
TOP_LEFT = (APEX[0] - SIZE[0] * ZOOM // 200, APEX[1] - SIZE[1] * ZOOM // 100)
PHASE = 0
WINDOW_KIND = 3 << 4  # a window source: the divisions give its size
COLOUR_FROM_ARGUMENTS = 0x2000000


def show_shape(number, source, size, top_left, zoom, rgb):
    """Command 150: show picture number as the shape keyword source of size at top_left, zoomed
    zoom percent, tinted rgb percent."""
    args = [WINDOW_KIND, number, 0, size[0], size[1], 1, 255, top_left[0], top_left[1], zoom, 0, 0,
            COLOUR_FROM_ARGUMENTS, 0, 0, rgb[0], rgb[1], rgb[2], 100]
    return {"code": 150, "args": args, "strings": [source]}


def shower():
    commands = [
        assign(PHASE, 1),
        show_shape(1, "<SQUARE>", SCREEN, (0, 0), 100, (0, 0, 0)),
        show_shape(2, "<TRI-DOWN>", SIZE, TOP_LEFT, ZOOM, (100, 100, 100)),
        {"code": 180, "args": [60]},
        set_text(1, "shown"),
        write_file(1, "shown.txt"),
    ]
    return {"name": "Shower", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": 0, "commands": commands}


def one_event_description(title, event):
    """The replay game under title, without map events, with event its only common event."""
    description = replay_game.game_description()
    description["game_dat"]["texts"]["0"] = title
    description["common_events"] = {"events": [event]}
    description["maps"][0]["events"] = []
    return description


def game_description():
    return one_event_description(TITLE, shower())


def build_triangle_game(out_folder):
    return replay_game.build_replay_game(out_folder, description=game_description())


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_triangle_game, __doc__.splitlines()[0], sys.argv[1:]))
