"""Builds the game whose whole-program runs show a rule-image screen transition: the replay
game's map under another title, with a rule image of type 11 of the system database (row 0, a
grey ramp from black at the left edge to white at the right, the same in every row) and one
autorun common event that shows a black picture over the whole screen, chooses the rule
transition of TRANSITION_FRAMES frames, holds the screen, shows a white picture in place of the
black one, runs the transition and saves the screen (system command 17, a JPEG of the draw
screen) after each of the frames of SHOTS, then ends the game. A screenshot taken by a command
holds the last frame drawn before it: "shotNN.jpg" shows the NN-th frame of the transition (the
old, black, screen drawn over the new, white, one with each pixel's weight of the blend graph's
soft border, parameter 255 - remaining x 255 / frames, range 64), or the frame before when the
frame loop left the NN-th undrawn, which it does to a late frame but never to two in a row. So
SHOTS come in pairs of frames one after the other: when the two files are the same, the second
frame was left undrawn and both show the first; when they differ, the second shows its own.

    /usr/bin/python3 tools/fixture_game/transition_game.py OUT_FOLDER

Library use: build_transition_game(out_folder); SHOTS, shot_pairs() and shot_name(frame).
"""

import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.movie_game import show_picture, wait  # noqa: E402
from tools.fixture_game.replay_game import assign, end_game  # noqa: E402

TITLE = "Transition Game"
WIDTH, HEIGHT = 640, 480
RULE_TYPE = 11
RULE_IMAGE = "Picture/rule.png"
OLD_PICTURE = "Picture/old.png"
NEW_PICTURE = "Picture/new.png"
TRANSITION_FRAMES = 40
SHOTS = (1, 2, 20, 21, 38, 39)
PHASE = 0


def shot_name(frame):
    return "shot%02d.jpg" % frame


def shot_pairs():
    """The pairs of SHOTS, each of two frames one after the other."""
    return list(zip(SHOTS[0::2], SHOTS[1::2]))


def rule_value(x):
    """The rule image's grey level in column x."""
    return x * 255 // (WIDTH - 1)


def screenshot(name):
    """System command 17: the draw screen saved as a JPEG file of the game folder."""
    return {"code": 10001, "args": [17], "strings": [name]}


def transition_event():
    commands = [
        assign(PHASE, 1),
        show_picture(1, OLD_PICTURE, 0, 0),
        wait(3),
        # Command 160: rule row 0, the transition's frames (no flag); 161 holds the screen.
        {"code": 160, "args": [0, TRANSITION_FRAMES]},
        {"code": 161},
        show_picture(1, NEW_PICTURE, 0, 0),
        {"code": 162},
    ]
    shown = 0
    for frame in SHOTS:
        commands += [wait(frame - shown), screenshot(shot_name(frame))]
        shown = frame
    commands += [wait(TRANSITION_FRAMES), end_game()]
    return {"name": "Transition", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": 0, "commands": commands}


def game_description():
    description = replay_game.game_description()
    description["game_dat"]["texts"]["0"] = TITLE
    description["databases"]["system"]["types"][RULE_TYPE] = {
        "name": "Rule images", "fields": [{"name": "File", "kind": "string"}],
        "rows": [{"name": "ramp", "values": [RULE_IMAGE]}]}
    description["common_events"] = {"events": [transition_event()]}
    description["maps"][0]["events"] = []
    return description


def build_transition_game(out_folder):
    """Writes the game's Data/ folder into out_folder; returns the folder."""
    out_folder = replay_game.build_replay_game(out_folder, description=game_description())
    pictures = fixture_game.picture_folder(out_folder)
    ramp = Image.new("L", (WIDTH, HEIGHT))
    ramp.putdata([rule_value(x) for _ in range(HEIGHT) for x in range(WIDTH)])
    ramp.save(pictures / Path(RULE_IMAGE).name)
    Image.new("RGB", (WIDTH, HEIGHT), (0, 0, 0)).save(pictures / Path(OLD_PICTURE).name)
    Image.new("RGB", (WIDTH, HEIGHT), (255, 255, 255)).save(pictures / Path(NEW_PICTURE).name)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_transition_game, __doc__.splitlines()[0], sys.argv[1:]))
