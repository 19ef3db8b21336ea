"""Builds the game whose whole-program runs show window pictures with tiled edges whose tiles the
screen shows pixel for pixel: the game of gradient_game.py (its map, databases and SKIN, each
16 x 16 part of the skin holding colours that tell its pixels apart) under its own title.
PICTURES: picture 1, a window whose edges and centre have odd lengths (45 across, 37 down), wholly
on the screen; picture 2, a window whose centre is turned (TURN tenths of a degree) and which
reaches several screens beyond the window to the right and down; picture 3, a window of odd
lengths whose top edge and centre start a pixel before the screen's left edge. An autorun common event shows them, lets FRAMES
frames run, writes "shown.txt" and keeps them until the window is closed.

    /usr/bin/python3 tools/fixture_game/tiled_window_game.py OUT_FOLDER

Library use: build_tiled_window_game(out_folder); returns the folder.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, gradient_game, replay_game  # noqa: E402
from tools.fixture_game.gradient_game import Picture  # noqa: E402
from tools.fixture_game.replay_game import assign, set_text, write_file  # noqa: E402

TITLE = "Tiled Window Game"
SCREEN = gradient_game.SCREEN
FRAMES = 30
SKIN_PART = gradient_game.SKIN_PART
TURN = 300
PICTURES = [
    Picture(1, gradient_game.SKIN, 20, 20, 2 * SKIN_PART + 45, 2 * SKIN_PART + 37, tiled=True),
    Picture(2, gradient_game.SKIN, 130, 110, 5000, 4000, tiled=True, angle=TURN),
    Picture(3, gradient_game.SKIN, -17, 300, 2 * SKIN_PART + 91, 2 * SKIN_PART + 61, tiled=True),
]
PHASE = gradient_game.PHASE


def director():
    commands = [assign(PHASE, 1)]
    commands += [command for p in PICTURES for command in gradient_game.show_picture(p, p.width, p.height, p.zoom_x)]
    commands += [gradient_game.wait(FRAMES), set_text(1, "shown"), write_file(1, "shown.txt")]
    return gradient_game.event("Director", 0, commands)


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[director()])
    description["maps"][0]["events"] = []
    return description


def build_tiled_window_game(out_folder):
    out_folder = replay_game.build_replay_game(out_folder, description=game_description())
    gradient_game.skin_image().save(fixture_game.picture_folder(out_folder) / Path(gradient_game.SKIN).name)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_tiled_window_game, __doc__.splitlines()[0], sys.argv[1:]))
