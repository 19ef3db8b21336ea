"""Builds the fixture of the picture drawing test: three images (a photo, two sprite cells with
transparent pixels, a window skin of nine flat parts) and a CommonEvent.dat, written by the
project's game-data writer (its command line, used as a black box), whose command-150 rows show,
move and erase the pictures of SCENE on all four layers.

    python3 tests/engine/presentation/make_picture_draw_fixtures.py [OUT_FOLDER]

writes tests/fixtures/picture_draw/ (or OUT_FOLDER) anew; picture_draw_fixtures_test.py checks
the committed files equal a fresh run. SCENE and IMAGES are also what ref_pictures.py draws.
"""

import struct
import sys
import zlib
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
from make_picture_fixtures import chunk, flags, stored_zlib, RANGE, COLOUR_FROM_ARGUMENTS  # noqa: E402, F401

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "picture_draw"

FOLLOWS_MAP = 1 << 25
TILED = 1 << 27


def sprite_pixel(x, y):
    cell, u = divmod(x, 32)
    transparent = (u < 8 and y < 8) or (u + y) % 7 == 0
    colour = (200, u * 8, y * 8) if cell == 0 else (u * 8, 220, 255 - y * 8)
    return (*colour, 0 if transparent else 255)


def skin_pixel(x, y):
    part = y // 16 * 3 + x // 16
    return (40 + part * 20, 200 - part * 15, part * 50 % 256)


# name: (width, height, alpha channel, colour of pixel x, y)
IMAGES = {
    "photo.png": (100, 60, False, lambda x, y: (x * 2 + 10, y * 4, 128)),
    "sprites.png": (64, 32, True, sprite_pixel),
    "skin.png": (48, 48, False, skin_pixel),
}


def png(width, height, alpha, colour):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(channel & 255 for channel in colour(x, y))
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", stored_zlib(bytes(raw))) + chunk(b"IEND", b"")


# The pictures. A show: number, source, window (a size instead of divisions), divisions or size,
# position, pattern, opacity, zoom, angle, colour percents, map-following and tiled flags. Moves
# and erases name their number, frames and delay.
SCENE = [
    {"op": "show", "number": -100000, "source": "Picture/photo.png", "at": (0, 0)},
    {"op": "show", "number": -5, "source": "Picture/sprites.png", "divisions": (2, 1), "pattern": 2,
     "at": (120, 10), "zoom": 200},
    {"op": "show", "number": 1, "source": "<CUT/X10-50/Y5-35>Picture/photo.png", "at": (300, 10)},
    {"op": "show", "number": 2, "source": "Picture/sprites.png", "divisions": (2, 1), "at": (10, 100),
     "rgb": (50, 100, 100)},
    {"op": "show", "number": 3, "source": "Picture/sprites.png", "divisions": (2, 1), "at": (60, 100),
     "rgb": (150, 100, 60)},
    {"op": "show", "number": 4, "source": "Picture/photo.png", "at": (110, 100), "opacity": 128},
    {"op": "show", "number": 5, "source": "Picture/skin.png", "window": True, "divisions": (100, 60),
     "at": (230, 100)},
    {"op": "show", "number": 6, "source": "Picture/skin.png", "window": True, "divisions": (100, 60),
     "at": (350, 100), "tiled": True},
    {"op": "show", "number": 10, "source": "<SQUARE>", "window": True, "divisions": (40, 30), "at": (10, 200),
     "rgb": (100, 0, 0)},
    {"op": "show", "number": 11, "source": "<SQUARE>FRAME", "window": True, "divisions": (40, 30),
     "at": (60, 200)},
    {"op": "show", "number": 12, "source": "<GRADX-900-009>", "window": True, "divisions": (60, 30),
     "at": (110, 200)},
    {"op": "show", "number": 13, "source": "<GRADY-090-909>", "window": True, "divisions": (60, 30),
     "at": (180, 200)},
    {"op": "show", "number": 14, "source": "<LINE>", "window": True, "divisions": (40, 30), "at": (250, 200)},
    {"op": "show", "number": 15, "source": "<CIRCLE>", "window": True, "divisions": (40, 30), "at": (300, 200)},
    {"op": "show", "number": 16, "source": "<TRI-UP>", "window": True, "divisions": (40, 30), "at": (350, 200)},
    {"op": "show", "number": 20, "source": "Picture/sprites.png", "divisions": (2, 1), "at": (10, 300),
     "follows_map": True},
    {"op": "show", "number": 21, "source": "Picture/photo.png", "at": (0, 380)},
    {"op": "move", "number": 21, "at": (200, 380), "frames": 20},
    {"op": "show", "number": 22, "source": "Picture/sprites.png", "divisions": (2, 1), "at": (450, 10)},
    {"op": "erase", "number": 22, "frames": 20},
    {"op": "show", "number": 23, "source": "<SQUARE>", "window": True, "divisions": (20, 20), "at": (400, 300)},
    {"op": "move", "number": 23, "at": (500, 300), "frames": 0, "delay": 5},
    {"op": "show", "number": 24, "source": "Picture/photo.png", "at": (480, 150), "angle": 450},
    {"op": "show", "number": 100000, "source": "Picture/photo.png", "at": (520, 400)},
]

# The frames the test saves (0 is the frame the event runs in) and the map scroll it sets after
# the event: a looping map of 20 x 15 tiles of 32 pixels, scrolled 100 pixels right.
FRAMES = (0, 10, 25)
MAP = {"width": 20, "height": 15, "tile": 32, "loop_x": True, "scroll_x": 100}
SCREEN = (640, 480)


def command(entry):
    rgb = entry.get("rgb", (100, 100, 100))
    colour = COLOUR_FROM_ARGUMENTS if "rgb" in entry else 0x646464
    if entry["op"] == "erase":
        word = flags(operation=2)
        return {"code": 150, "args": [word, entry["number"], entry["frames"], entry.get("delay", 0), 0],
                "strings": [""]}
    operation = 0 if entry["op"] == "show" else 1
    word = flags(operation=operation, kind=3 if entry.get("window") else 0)
    if entry.get("follows_map"):
        word |= FOLLOWS_MAP
    if entry.get("tiled"):
        word |= TILED
    divisions = entry.get("divisions", (1, 1))
    x, y = entry["at"]
    pattern = entry.get("pattern", 1 if operation == 0 else -1000000)
    opacity = entry.get("opacity", 255 if operation == 0 else -1000000)
    zoom = entry.get("zoom", 100 if operation == 0 else -1000000)
    angle = entry.get("angle", 0 if operation == 0 else -1000000)
    if operation == 1:
        word |= 4 << 20  # the zoom pair kept
        word |= 15 << 8  # the blend kind kept
        colour = 0x1000000
    args = [word, entry["number"], entry.get("frames", 0), divisions[0], divisions[1], pattern, opacity, x, y,
            zoom, angle, 0, colour, entry.get("delay", 0), 0, rgb[0], rgb[1], rgb[2], 100]
    return {"code": 150, "args": args, "strings": [entry.get("source", "")]}


DESCRIPTION = {
    "files": [
        {"format": "common_events", "path": "Data/BasicData/CommonEvent.dat",
         "events": [{"name": "picture draw", "commands": [command(entry) for entry in SCENE]}]},
    ],
}


def build(out_folder):
    out_folder = Path(out_folder)
    build_fixture_set({"": DESCRIPTION}, out_folder)
    for name, (width, height, alpha, colour) in IMAGES.items():
        path = out_folder / "Data" / "Picture" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(png(width, height, alpha, colour))


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
