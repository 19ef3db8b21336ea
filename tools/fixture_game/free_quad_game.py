"""Builds the game whose whole-program runs show free-transformed pictures at whole corners: the
game of replay_game.py (its map and databases) under its own title, without map events, with one
autorun common event that shows picture 1, a "<SQUARE>" of the screen's size tinted black, and
over it the picture file TEXELS (every texel its own colour) free-transformed upright onto each
rectangle of QUADS (left, top, right, bottom): one to one, twice as wide and high, twice as wide,
three times as wide, three times as wide and twice as high, five times as wide, three times as
high; then onto each turned or sheared parallelogram of TURNED (its top-left, top-right,
bottom-left and bottom-right corners, whole pixels). The event then waits a second, writes
"shown.txt" and keeps the pictures until the window is closed.

    /usr/bin/python3 tools/fixture_game/free_quad_game.py OUT_FOLDER

Library use: build_free_quad_game(out_folder); returns the folder. texel_image() is the picture.
"""

import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game  # noqa: E402
from tools.fixture_game import replay_game  # noqa: E402
from tools.fixture_game import triangle_game  # noqa: E402
from tools.fixture_game.replay_game import assign, set_text, write_file  # noqa: E402

TITLE = "Free Quad Game"
SCREEN = (640, 480)
TEXELS = "Picture/texels.png"
TEXELS_SIZE = (16, 16)
QUADS = [(40, 40, 56, 56), (100, 40, 132, 72), (180, 40, 212, 56), (240, 40, 288, 56), (300, 40, 348, 72),
         (360, 40, 440, 56), (460, 40, 476, 88)]
# Turned by the angle whose cosine is 4/5 (its left side running down to the left), sheared with its
# left side running down to the right, and turned past the screen's left edge.
TURNED = [((60, 120), (76, 132), (48, 136), (64, 148)), ((150, 120), (170, 125), (156, 150), (176, 155)),
          ((-5, 200), (11, 212), (-17, 216), (-1, 228))]
PHASE = 0
FREE_TRANSFORM = 1 << 26


def texel(x, y):
    """The colour of texel (x, y): one texel apart differs by 13 in red or 15 in green."""
    return (20 + 13 * x, 15 * y, 0x40)


def texel_image():
    image = Image.new("RGBA", TEXELS_SIZE)
    for y in range(TEXELS_SIZE[1]):
        for x in range(TEXELS_SIZE[0]):
            image.putpixel((x, y), texel(x, y) + (255,))
    return image


def show_free_transform(number, corners):
    """Command 150: picture number from TEXELS with its corners (top left, top right, bottom left,
    bottom right) on the given points."""
    (x0, y0), (x1, y1), (x2, y2), (x3, y3) = corners
    args = [FREE_TRANSFORM, number, 0, 1, 1, 1, 255, x0, y0, 100, 0, 0, 0x646464, 0, 0, 0, 0, 0, 100,
            x1, y1, x2, y2, x3, y3]
    return {"code": 150, "args": args, "strings": [TEXELS]}


def rectangle_corners(rectangle):
    left, top, right, bottom = rectangle
    return ((left, top), (right, top), (left, bottom), (right, bottom))


def shower():
    commands = [assign(PHASE, 1), triangle_game.show_shape(1, "<SQUARE>", SCREEN, (0, 0), 100, (0, 0, 0))]
    commands += [show_free_transform(2 + k, rectangle_corners(quad)) for k, quad in enumerate(QUADS)]
    commands += [show_free_transform(2 + len(QUADS) + k, corners) for k, corners in enumerate(TURNED)]
    commands += [{"code": 180, "args": [60]}, set_text(1, "shown"), write_file(1, "shown.txt")]
    return {"name": "Shower", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": 0, "commands": commands}


def game_description():
    return triangle_game.one_event_description(TITLE, shower())


def build_free_quad_game(out_folder):
    out_folder = replay_game.build_replay_game(out_folder, description=game_description())
    texel_image().save(fixture_game.picture_folder(out_folder) / Path(TEXELS).name)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_free_quad_game, __doc__.splitlines()[0], sys.argv[1:]))
