"""Builds the game whose whole-program runs show a Theora movie with a sound track as a picture,
driven by an input replay: the game of replay_game.py (its map and databases) under its own
title, without map events, with autorun common events that decide by the files of the game
folder what the run does:
- neither "replay_marker.txt" nor the replay save (slot 2): shows the movie
  "Picture/movie_loop.ogv" (it loops by its name) as picture 1 at the top left, writes the text
  of "\\pic[1]" to "pic.txt", waits a second, saves slot 1 and ends the game;
- the replay save without the marker: writes the marker and starts the replay of slot 2 (when
  it does not start, writes "replay not started" to "result.txt" and ends the game);
- with the marker (the replayed run): shows the movie and writes "pic.txt" as the first run
  did, waits a second and loads slot 1. The loaded game shows a "<SCREENSHOT>" picture as
  picture 2 at SHOT_AT, so its visible part is the screen's top left (the movie as it stood) in
  the bottom right, and writes "loaded.txt". Then, once the file "read_loaded.txt" is there, the
  next press of the decide key moves it on, and once "read_paused.txt" is there the next again:
  - the first: effect code 18 with speed 0 pauses the movie, code 19 seeks it to SEEK_MS, and
    "paused.txt" is written;
  - the second: system variable 138 switches to full screen and back to a window (each switch
    rebuilds the graphics device), code 20 sets the movie's volume to VOLUME percent, code 18
    with speed 100 plays it again, and "playing.txt" is written.
The game then runs until its window is closed. REPLAY holds the replay's runs (polls, replay
value): idle while the game starts and loads, then taps of the decide key, each taken once the
test has read what the stage before showed and written its file, and idle for longer than a run
lasts. The test's reads decide when the game moves on, not the replay's clock.

    /usr/bin/python3 tools/fixture_game/movie_game.py OUT_FOLDER

The movie is the committed fixture tests/fixtures/movie/av_320x240.ogv (made by
tests/media/sound/make_movie_fixtures.py): 320 x 240, 60 frames at 30 a second, a sine track.

Library use: build_movie_game(out_folder); returns the folder.
"""

import shutil
import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game  # noqa: E402
from tools.fixture_game import replay_game  # noqa: E402
from tools.fixture_game.replay_game import SYSTEM  # noqa: E402
from tools.fixture_game.replay_game import (DECIDE, MARKER, REPLAY_SLOT, assign, end_game, file_exists,  # noqa: E402
                                             save_command, set_text, when_equal, write_file)

TITLE = "Movie Game"
MOVIE = REPO_ROOT / "tests" / "fixtures" / "movie" / "av_320x240.ogv"
MOVIE_SOURCE = "Picture/movie_loop.ogv"
MOVIE_SIZE = (320, 240)
SHOT_AT = (320, 240)
SLOT = 1
PHASE = 0  # 0 fresh, 2 loaded from the slot, 3 and 4 waiting for a key, 1 and 5 nothing to do
PRESSED = 1  # the key read
HAS_MARKER, HAS_REPLAY = 2, 3
FOUND = 4  # the file a stage waits for is there
# Polls of the replay: the replayed run loads slot 1 about 70 polls after its start; a tap of the
# decide key every ten polls for some minutes (a poll is a frame, a sixtieth of a second at most)
# meets each stage once the test lets it go on, and the test closes the window long before the
# idle end.
TAPS = 2000
REPLAY = [(100, 0)] + [(3, DECIDE), (7, 0)] * TAPS + [(60 * 60 * 10, 0)]
SEEK_MS = 1500
VOLUME = 50


def show_picture(number, source, x, y):
    """Command 150: show picture number from source with its top left at (x, y), full opacity,
    zoom 100, no angle, neutral colour."""
    return {"code": 150, "args": [0, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464], "strings": [source]}


def wait(frames):
    return {"code": 180, "args": [frames]}


def movie_effect(code, value, picture=1):
    """Command 290 on pictures picture..picture: effect code with its first value, at once."""
    return {"code": 290, "args": [code << 4, 0, picture, picture, value, 0, 0]}


def assign_system(number, value):
    return {"code": 121, "args": [SYSTEM + number, value, 0, 0x4 | 0x8]}


def wait_for_decide(variable):
    """Command 123: waits for a press of the decide key and stores its value (10)."""
    return {"code": 123, "args": [fixture_game.NORMAL_VARIABLE_0 + variable, 0x10 | 0x80]}


def on_decide(phase, name, gate, body):
    """Autorun while the phase holds: once the file gate is there, at the next press of the decide
    key runs body and moves on to the next phase."""
    commands = ([file_exists(FOUND, gate)]
                + when_equal(FOUND, 1, [wait_for_decide(PRESSED)] + body + [assign(PHASE, phase + 1)]) + [wait(1)])
    return {"name": name, "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": phase, "commands": commands}


def pause_and_seek():
    return on_decide(3, "Pause", "read_loaded.txt", [movie_effect(18, 0), movie_effect(19, SEEK_MS),
                                                     set_text(3, "paused"), write_file(3, "paused.txt")])


def reset_and_play():
    body = [assign_system(138, 2), wait(30), assign_system(138, 0), wait(30), movie_effect(20, VOLUME),
            movie_effect(18, 100), set_text(3, "playing"), write_file(3, "playing.txt")]
    return on_decide(4, "Reset", "read_paused.txt", body)


def player():
    """What a fresh start does, by the files of the game folder."""
    show_movie = [show_picture(1, MOVIE_SOURCE, 0, 0), set_text(1, "\\pic[1]"), write_file(1, "pic.txt"), wait(60)]
    first_run = show_movie + [assign(PHASE, 2), save_command(0, SLOT), assign(PHASE, 1), end_game()]
    start_replay = [set_text(2, "marker"), write_file(2, MARKER), save_command(2, REPLAY_SLOT),
                    set_text(2, "replay not started"), write_file(2, "result.txt"), end_game()]
    replayed = show_movie + [save_command(1, SLOT)]
    commands = [
        assign(PHASE, 1),
        file_exists(HAS_MARKER, MARKER),
        file_exists(HAS_REPLAY, "Save/SaveData%02d.sav" % REPLAY_SLOT),
    ]
    commands += when_equal(HAS_MARKER, 0, when_equal(HAS_REPLAY, 0, first_run) + when_equal(HAS_REPLAY, 1, start_replay))
    commands += when_equal(HAS_MARKER, 1, replayed)
    return {"name": "Player", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": 0, "commands": commands}


def loaded():
    commands = [
        assign(PHASE, 1),
        show_picture(2, "<SCREENSHOT>", *SHOT_AT),
        set_text(2, "loaded"),
        write_file(2, "loaded.txt"),
        assign(PHASE, 3),
    ]
    return {"name": "Loaded", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": 2, "commands": commands}


def game_description():
    """The replay game's data under another title, with these common events and no map event."""
    description = replay_game.game_description()
    description["game_dat"]["texts"]["0"] = TITLE
    description["common_events"] = {"events": [player(), loaded(), pause_and_seek(), reset_and_play()]}
    description["maps"][0]["events"] = []
    return description


def build_movie_game(out_folder):
    out_folder = Path(out_folder)
    out_folder.mkdir(parents=True, exist_ok=True)
    replay_game.build_replay_game(out_folder, description=game_description())
    pictures = fixture_game.picture_folder(out_folder)
    shutil.copy(MOVIE, pictures / Path(MOVIE_SOURCE).name)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_movie_game, __doc__.splitlines()[0], sys.argv[1:]))
