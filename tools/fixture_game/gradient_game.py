"""Builds the game whose whole-program runs show pictures of the greatest size a picture may be
given, so that the steps of a gradient and the tiles of a window reach far beyond the screen: the
game of replay_game.py (its map and databases) under its own title, without map events.
PICTURES together cover the screen, the gradients each placed so that the part the screen shows
holds a change of colour: picture 1, a horizontal gradient 2^31 - 1 wide over the top half;
picture 2, a vertical gradient 2^31 - 1 high over the left half; picture 3, a horizontal
gradient 100 wide at the greatest horizontal zoom (2^31 - 1 percent) over the bottom half;
picture 4, a window of SKIN with tiled edges, 2^31 - 1 wide and high, its top left corner in the
bottom right quarter (each 16 x 16 part of the skin holds colours that tell its pixels apart). An
autorun common event decides by the files of the game folder what the run does:

- at the start: shows the pictures at those sizes by command, lets FRAMES frames run, writes
  "command.txt" and waits until "go.txt" is there; then shows them again at the sizes of
  SAVED_SIZES, saves slot 1 with the phase "loaded", writes "saved.txt" and waits until
  "patched.txt" is there (a test gives the pictures of that save their great sizes, writes it as
  slot 2, then that file);
- then it loads slot 2; the loaded game lets FRAMES frames run, writes "loaded.txt" and keeps its
  pictures until the window is closed.

    /usr/bin/python3 tools/fixture_game/gradient_game.py OUT_FOLDER

Library use: build_gradient_game(out_folder); returns the folder.
"""

import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import (assign, assign_exactly, file_exists, save_command,  # noqa: E402
                                            set_text, when_equal, write_file)

TITLE = "Gradient Game"
SCREEN = (640, 480)
GREATEST = 2**31 - 1
FRAMES = 60
SAVED_SLOT, LOADED_SLOT = 1, 2
WINDOW_KIND = 3 << 4  # a window source: the divisions give its size
ZOOM_X_ONLY = 2 << 20  # the zoom argument sets the horizontal zoom alone
TILE_EDGES = 1 << 27
NEUTRAL_COLOUR = 0x646464
SKIN = "Picture/skin.png"
SKIN_PART = 16


class Picture:
    """A shape or window picture: its number, source, top left, size in pixels, horizontal zoom,
    whether its edges are tiled and its angle in tenths of a degree."""

    def __init__(self, number, source, left, top, width, height, zoom_x=100, tiled=False, angle=0):
        self.number, self.source = number, source
        self.left, self.top, self.width, self.height, self.zoom_x = left, top, width, height, zoom_x
        self.tiled, self.angle = tiled, angle

    @property
    def gradient(self):
        return self.source.startswith("<GRAD")

    @property
    def horizontal(self):
        return self.source.startswith("<GRADX")


PICTURES = [
    Picture(1, "<GRADX-900-009>", -173183424, 0, GREATEST, 240),
    Picture(2, "<GRADY-090-909>", 0, -238609067, 320, GREATEST),
    Picture(3, "<GRADX-099-990>", -65471863, 240, 100, 240, zoom_x=GREATEST),
    Picture(4, SKIN, 340, 260, GREATEST, GREATEST, tiled=True),
]
# The sizes the save is made with: each picture's own width, height and zoom, before a test
# gives the save's fields the great values of PICTURES.
SAVED_SIZES = [(300, 240, 100), (320, 300, 100), (100, 240, 100), (200, 150, 100)]
# Variables: 0 the phase (0 fresh, 1 nothing to do, 2 loaded, 3 waiting for "go.txt", 4 for
# "patched.txt"), 1 a file found, from 10 on three for each picture: the width, height and zoom its
# show takes.
PHASE, FOUND, FIRST_SIZE = 0, 1, 10
LOADED, WAITING, PATCHING = 2, 3, 4
# Arguments from this value on name variables: a greater value goes through one.
FIRST_VARIABLE_ID = 1000000


def skin_colour(part, x, y):
    """Pixel (x, y) of part (0 .. 8, in row order) of the skin."""
    return (40 + 20 * part, 8 + 15 * x, 8 + 15 * y)


def skin_image():
    image = Image.new("RGB", (3 * SKIN_PART, 3 * SKIN_PART))
    for part in range(9):
        for y in range(SKIN_PART):
            for x in range(SKIN_PART):
                image.putpixel((part % 3 * SKIN_PART + x, part // 3 * SKIN_PART + y), skin_colour(part, x, y))
    return image


def show_picture(picture, width, height, zoom_x):
    """Command 150 (after the assignments a size beyond the literal arguments takes): the picture
    at its top left with the size and horizontal zoom given."""
    commands, arguments = [], []
    for index, value in enumerate((width, height, zoom_x)):
        if value < FIRST_VARIABLE_ID:
            arguments.append(value)
            continue
        variable = FIRST_SIZE + 3 * (picture.number - 1) + index
        commands.append(assign_exactly(variable, value))
        arguments.append(replay_game.NORMAL + variable)
    width, height, zoom_x = arguments
    flags = WINDOW_KIND | ZOOM_X_ONLY | (TILE_EDGES if picture.tiled else 0)
    args = [flags, picture.number, 0, width, height, 1, 255, picture.left, picture.top, zoom_x, picture.angle, 0,
            NEUTRAL_COLOUR]
    return commands + [{"code": 150, "args": args, "strings": [picture.source]}]


def wait(frames):
    return {"code": 180, "args": [frames]}


def event(name, phase, commands):
    return {"name": name, "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": phase, "commands": commands}


def director():
    by_command = [command for p in PICTURES for command in show_picture(p, p.width, p.height, p.zoom_x)]
    by_command += [wait(FRAMES), set_text(1, "command"), write_file(1, "command.txt"), assign(PHASE, WAITING)]
    return event("Director", 0, [assign(PHASE, 1)] + by_command)


def saver():
    """Once "go.txt" is there: the pictures at their saved sizes, saved in slot 1."""
    save = [command for p, size in zip(PICTURES, SAVED_SIZES) for command in show_picture(p, *size)]
    save += [assign(PHASE, LOADED), save_command(0, SAVED_SLOT), assign(PHASE, PATCHING), set_text(1, "saved"),
             write_file(1, "saved.txt")]
    commands = [file_exists(FOUND, "go.txt")]
    commands += when_equal(FOUND, 1, save) + when_equal(FOUND, 0, [wait(2)])
    return event("Saver", WAITING, commands)


def loader():
    """Once "patched.txt" is there: slot 2 loaded."""
    commands = [file_exists(FOUND, "patched.txt")]
    commands += when_equal(FOUND, 1, [assign(PHASE, 1), save_command(1, LOADED_SLOT)])
    commands += when_equal(FOUND, 0, [wait(2)])
    return event("Loader", PATCHING, commands)


def loaded():
    commands = [assign(PHASE, 1), wait(FRAMES), set_text(1, "loaded"), write_file(1, "loaded.txt")]
    return event("Loaded", LOADED, commands)


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[director(), saver(), loader(), loaded()])
    description["maps"][0]["events"] = []
    return description


def build_gradient_game(out_folder):
    out_folder = replay_game.build_replay_game(out_folder, description=game_description())
    skin_image().save(fixture_game.picture_folder(out_folder) / Path(SKIN).name)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_gradient_game, __doc__.splitlines()[0], sys.argv[1:]))
