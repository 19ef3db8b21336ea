"""Builds the game whose whole-program runs show a Theora movie with a sound track as a picture:
the game of replay_game.py (its map and databases) under its own title, without map events, with one autorun common event that shows the movie
"Picture/movie_loop.ogv" (it loops by its name) as picture 1 at the top left, writes the text of
"\\pic[1]" to "pic.txt", waits a second, saves slot 1 and loads it at once. The loaded game runs
the second common event: it shows a "<SCREENSHOT>" picture as picture 2 at SHOT_AT, so its
visible part is the screen's top left (the movie as it stood) in the bottom right, and writes
"loaded.txt". The game then runs until its window is closed.

    /usr/bin/python3 tools/fixture_game/movie_game.py OUT_FOLDER

The movie is the committed fixture tests/fixtures/movie/av_320x240.ogv (made by
tests/media/sound/make_movie_fixtures.py): 320 x 240, 60 frames at 30 a second, a sine track.

Library use: build_movie_game(out_folder); returns the folder.
"""

import argparse
import shutil
import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game  # noqa: E402
from tools.fixture_game import replay_game  # noqa: E402
from tools.fixture_game.replay_game import assign, save_command, set_text, write_file  # noqa: E402

TITLE = "Movie Game"
MOVIE = REPO_ROOT / "tests" / "fixtures" / "movie" / "av_320x240.ogv"
MOVIE_SOURCE = "Picture/movie_loop.ogv"
MOVIE_SIZE = (320, 240)
SHOT_AT = (320, 240)
SLOT = 1
PHASE = 0  # 0 fresh, 2 loaded from the slot, 1 nothing to do


def show_picture(number, source, x, y):
    """Command 150: show picture number from source with its top left at (x, y), full opacity,
    zoom 100, no angle, neutral colour."""
    return {"code": 150, "args": [0, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464], "strings": [source]}


def wait(frames):
    return {"code": 180, "args": [frames]}


def player():
    commands = [
        assign(PHASE, 1),
        show_picture(1, MOVIE_SOURCE, 0, 0),
        set_text(1, "\\pic[1]"),
        write_file(1, "pic.txt"),
        wait(60),
        assign(PHASE, 2),
        save_command(0, SLOT),
        assign(PHASE, 1),
        save_command(1, SLOT),
    ]
    return {"name": "Player", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": 0, "commands": commands}


def loaded():
    commands = [
        assign(PHASE, 1),
        show_picture(2, "<SCREENSHOT>", *SHOT_AT),
        set_text(2, "loaded"),
        write_file(2, "loaded.txt"),
    ]
    return {"name": "Loaded", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": 2, "commands": commands}


def game_description():
    """The replay game's data under another title, with these common events and no map event."""
    description = replay_game.game_description()
    description["game_dat"]["texts"]["0"] = TITLE
    description["common_events"] = {"events": [player(), loaded()]}
    description["maps"][0]["events"] = []
    return description


def build_movie_game(out_folder):
    out_folder = Path(out_folder)
    out_folder.mkdir(parents=True, exist_ok=True)
    replay_game.build_replay_game(out_folder, description=game_description())
    pictures = out_folder / "Data" / "Picture"
    pictures.mkdir(parents=True, exist_ok=True)
    shutil.copy(MOVIE, pictures / Path(MOVIE_SOURCE).name)
    return out_folder


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    args = parser.parse_args(argv)
    build_movie_game(args.out)


if __name__ == "__main__":
    main(sys.argv[1:])
