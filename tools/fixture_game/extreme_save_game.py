"""Builds the game whose save is loaded again and again with one of its fields at the least or the
greatest value of its type: the game of replay_game.py (its map with the asking event, the
player's and the event's graphics and its window images) with a follower, a second map event
that walks at random, pictures of every kind (a 2 x 2 sheet moving, a text picture, a window
picture with tiled edges, a moving horizontal gradient, a sheet that follows the map, a
free-transformed sheet, a cut of the sheet, a box, a line, an oval, a triangle, a vertical
gradient, a window picture with stretched edges and a playing movie) under picture effects, a map
zoom, a character colour change, shake, flash and opacity change, a screen tone and a screen
flash. An autorun common event decides by the files of the
game folder what the run does:

- no slot 1: makes the busy state, saves it in slot 1 with the phase "loaded", writes
  "saved.txt" and ends the game;
- slot 1 there: loads slot FIRST_CASE;
- a loaded game (the phase "loaded") reads every property of every picture, shows FAR_PICTURE
  at the greatest coordinates following the map, writes "loaded_<slot>.txt" (the slot from
  system variable 25; the file holds the movie picture's position in milliseconds, read a frame
  after the load) at once, lets CASE_FRAMES frames run, then loads the next slot when its file is there and
  otherwise writes "done.txt" and ends the game.

    /usr/bin/python3 tools/fixture_game/extreme_save_game.py OUT_FOLDER

Library use: build_extreme_save_game(out_folder); returns the folder.
"""

import shutil
import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, picture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, SYSTEM, PLAYER  # noqa: E402
from tools.fixture_game.replay_game import assign, assign_exactly, end_game, file_exists, save_command  # noqa: E402
from tools.fixture_game.replay_game import set_text, when_equal, write_file  # noqa: E402

TITLE = "Extreme Save Game"
BASE_SLOT = 1
FIRST_CASE = 10
CASE_FRAMES = 10
SHEET = picture_game.SHEET
WINDOW_SKIN = replay_game.WINDOW_IMAGES[1][0]
WALKER_ID = 1
# Variables: 0 the phase (0 fresh, 1 nothing to do, 2 loaded), 1 a file found, 2 the slot loaded,
# 3 the next slot, 4 a picture property read, 5 the greatest coordinate, 6 the movie's position.
PHASE, FOUND, SLOT, NEXT, PROPERTY, GREATEST, MOVIE_AT = 0, 1, 2, 3, 4, 5, 6
# The picture each loaded game shows by command at the greatest coordinates, following the map.
FAR_PICTURE = 20
# The movie: the committed fixture tests/fixtures/movie/av_320x240.ogv (made by
# tests/media/sound/make_movie_fixtures.py), 60 frames at 30 a second; its name has no "_loop", so
# it stops at its end.
MOVIE = REPO_ROOT / "tests" / "fixtures" / "movie" / "av_320x240.ogv"
MOVIE_SOURCE = "Picture/extreme_movie.ogv"
MOVIE_FRAMES, MOVIE_RATE = 60, 30
MOVIE_PICTURE = 14
PICTURES = range(1, MOVIE_PICTURE + 1)
# The properties command 124 reads of a picture: position, size, pattern, opacity, angle, zooms,
# the mouse, whether shown, the text typed, the corners and the movie.
PICTURE_PROPERTIES = range(0, 23)
MOVIE_POSITION = 21
LOADED = 2
SAVE_SLOT_VARIABLE = 25


def effect(mode, sub, frames, first, last, a, b, c):
    """Command 290: mode 0 pictures first..last, 1 the character first, 2 the screen zoom."""
    return {"code": 290, "args": [mode | sub << 4, frames, first, last, a, b, c]}


FOLLOWS_MAP = 1 << 25
FREE_TRANSFORM = 1 << 26
TILE_EDGES = 1 << 27
GRADIENT = "<GRADX-900-009>"
GRADIENT_Y = "<GRADY-090-909>"
CUT_SHEET = "<CUT/X8-40/Y4-36>" + SHEET
# The free-transformed picture's corners: top left, top right, bottom left, bottom right.
CORNERS = [(400, 100), (500, 120), (380, 200), (520, 220)]


def show(number, kind, source, x, y, columns=1, rows=1, pattern=1, flags=0):
    """Command 150 shows picture number from a file (kind 0), a text (2) or a window image or
    shape keyword (3); flags add the map link, the free transform or tiled edges."""
    return {"code": 150, "args": [kind << 4 | flags, number, 0, columns, rows, pattern, 255, x, y, 100, 0, 0,
                                  0x646464], "strings": [source]}


def show_free_transform(number, source, corners):
    """Command 150 shows picture number from a file with its four corners where corners puts them."""
    (x1, y1), (x2, y2), (x3, y3), (x4, y4) = corners
    args = [FREE_TRANSFORM, number, 0, 1, 1, 1, 255, x1, y1, 100, 0, 0, 0x646464, 0, 0, 0, 0, 0, 100,
            x2, y2, x3, y3, x4, y4]
    return {"code": 150, "args": args, "strings": [source]}


def move(number, frames, x, y, opacity, zoom, angle):
    return {"code": 150, "args": [1 | 15 << 8, number, frames, 0, 0, 2, opacity, x, y, zoom, angle, 0, 0x646464]}


LAST = PICTURES[-1]


def busy_state():
    """Everything a save can hold a running value of, started and left running."""
    return [
        {"code": 270, "args": [2, 2, 0], "strings": [replay_game.EVENT_IMAGE]},
        show(1, 0, SHEET, 100, 80, columns=2, rows=2, pattern=2),
        move(1, 600, 400, 300, 160, 150, 45),
        show(2, 2, "Busy \\c[2]game", 20, 400),
        show(3, 3, WINDOW_SKIN, 300, 40, columns=120, rows=60, flags=TILE_EDGES),
        show(4, 3, GRADIENT, 40, 300, columns=200, rows=40),
        show(5, 0, SHEET, 200, 200, columns=2, rows=2, flags=FOLLOWS_MAP),
        show_free_transform(6, SHEET, CORNERS),
        show(7, 0, CUT_SHEET, 500, 300),
        show(8, 3, "<SQUARE>", 60, 120, columns=80, rows=50),
        show(9, 3, "<LINE>", 160, 120, columns=90, rows=40),
        show(10, 3, "<CIRCLE>", 260, 120, columns=70, rows=45),
        show(11, 3, "<TRI-DOWN>", 360, 120, columns=60, rows=40),
        show(12, 3, GRADIENT_Y, 460, 120, columns=50, rows=90),
        show(13, 3, WINDOW_SKIN, 300, 380, columns=130, rows=70),
        show(MOVIE_PICTURE, 0, MOVIE_SOURCE, 40, 200),
        move(4, 600, 60, 320, 200, 120, 0),
        move(12, 600, 480, 100, 220, 130, 30),
        effect(0, 1, 300, 1, LAST, 50, -50, 20),    # tone
        effect(0, 3, 20, 2, LAST, 6, 4, 100000),    # shake for ever
        effect(0, 5, 40, 3, LAST, 100, 0, -100),    # blink
        effect(0, 7, 30, 1, LAST, 20, 10, 5),       # zoom pulse
        effect(0, 9, 10, 1, 1, 1, 4, 0),            # pattern loop
        effect(0, 13, 300, 1, LAST, 900, 0, 0),     # extra angle
        effect(0, 14, 300, 4, LAST, -60, 0, 0),     # extra opacity
        effect(0, 2, 300, 4, LAST, 30, 20, 0),      # shift
        effect(0, 4, 300, 4, LAST, 320, 240, 150),  # zoom about a point
        effect(0, 11, 300, 4, LAST, 20, 10, 0),     # pivot offset
        effect(0, 12, 300, 4, LAST, 150, 80, 0),    # extra zoom
        effect(0, 0, 300, 4, LAST, 100, 0, 0),      # flash
        effect(2, 0, 300, 0, 0, 320, 240, 150),     # map zoom
        effect(1, 0, 300, PLAYER, 0, 50, -50, 20),  # colour change
        effect(1, 1, 10, WALKER_ID, 0, 4, 2, 100000),
        effect(1, 2, 200, PLAYER - 1, 0, 80, 0, 0),
        effect(1, 4, 300, WALKER_ID, 0, -120, 0, 0),
        {"code": 151, "args": [0, 300, 150, 60, 80]},                        # tone
        {"code": 151, "args": [1 << 24, 200, 200, 200, 200]},                # flash
        {"code": 180, "args": [20]},
    ]


def director():
    """Autorun while the phase is 0: the first run makes slot 1, a later one loads the first case."""
    first_run = busy_state() + [assign(PHASE, LOADED), save_command(0, BASE_SLOT), assign(PHASE, 1),
                                set_text(2, "saved"), write_file(2, "saved.txt"), end_game()]
    commands = [
        assign(PHASE, 1),
        {"code": 180, "args": [2]},
        {"code": 270, "args": [2, 1, 0], "strings": [replay_game.PLAYER_IMAGE]},
        file_exists(FOUND, "Save/SaveData%02d.sav" % BASE_SLOT),
    ]
    commands += when_equal(FOUND, 0, first_run) + when_equal(FOUND, 1, [save_command(1, FIRST_CASE)])
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def read_picture_properties():
    """Command 124 on every property of every picture."""
    return [{"code": 124, "args": [NORMAL + PROPERTY, 4 << 12, number, item]}
            for number in PICTURES for item in PICTURE_PROPERTIES]


def show_far_picture():
    """Command 150 shows the sheet as FAR_PICTURE at the greatest x and y (through a variable: a
    literal argument that large names one), following the map."""
    far = NORMAL + GREATEST
    return [assign_exactly(GREATEST, 2**31 - 1),
            {"code": 150, "args": [FOLLOWS_MAP, FAR_PICTURE, 0, 1, 1, 1, 255, far, far, 100, 0, 0, 0x646464],
             "strings": [SHEET]}]


def next_case():
    """Parallel, acting while the phase is "loaded": reads every picture property, shows a picture
    as far off as a command can put it, reports the slot, waits, goes on to the next slot. A
    parallel event, so that a case that holds autorun events (a transition that keeps the input)
    still reports."""
    commands = [
        assign(PHASE, 1),
        # A frame after the load's own update, so that the movie's clock has run at its loaded speed.
        {"code": 180, "args": [1]},
        {"code": 124, "args": [NORMAL + MOVIE_AT, 4 << 12, MOVIE_PICTURE, MOVIE_POSITION]},
    ] + read_picture_properties() + show_far_picture() + [
        {"code": 121, "args": [NORMAL + SLOT, SYSTEM + SAVE_SLOT_VARIABLE, 0, 0]},
        set_text(2, "\\v[%d]" % MOVIE_AT),
        write_file(2, "loaded_\\v[%d].txt" % SLOT),
        {"code": 180, "args": [CASE_FRAMES]},
        {"code": 121, "args": [NORMAL + NEXT, NORMAL + SLOT, 1, replay_game.PLAIN_B]},
        file_exists(FOUND, "Save/SaveData\\v[%d].sav" % NEXT),
    ]
    commands += when_equal(FOUND, 1, [save_command(1, NORMAL + NEXT)])
    commands += when_equal(FOUND, 0, [set_text(2, "done"), write_file(2, "done.txt"), end_game()])
    return {"name": "Next case", "trigger": 0x23, "commands": when_equal(PHASE, LOADED, commands)}


def walker():
    """A second map event that walks at random with a graphic."""
    return {"id": WALKER_ID, "name": "Walker", "x": 12, "y": 8,
            "pages": [{"trigger": 0, "graphic_file": replay_game.EVENT_IMAGE,
                       "route": {"move_type": 2, "move_frequency": 5}}]}


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[director(), next_case()])
    description["maps"][0]["events"].append(walker())
    # Followers take the party's shadow number, 2 unless a command sets it.
    shadows = description["databases"]["system"]["types"][replay_game.SHADOW_TYPE]
    shadows["rows"] = [{"name": "round", "values": [replay_game.SHADOW_IMAGE]} for _ in range(3)]
    return description


def build_extreme_save_game(out_folder):
    out_folder = replay_game.build_replay_game(out_folder, description=game_description())
    pictures = fixture_game.picture_folder(out_folder)
    picture_game.sheet_image().save(pictures / Path(SHEET).name)
    shutil.copy(MOVIE, pictures / Path(MOVIE_SOURCE).name)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_extreme_save_game, __doc__.splitlines()[0], sys.argv[1:]))
