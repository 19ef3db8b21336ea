"""Writes the fixtures of the picture effects test (tests/fixtures/picture_effects): the images of
the picture drawing test and a common event, written by the game-data writer, that shows
pictures, filters one of two pictures of one image, runs timed effects (a flash, a shift, a
shake), copies pictures onto numbers, free-transforms a shown picture and reads picture
properties by variable operations, before and after a wait.

SCENE is also what ref_picture_effects.py replays; the effect and property commands are handled
by the test's own handlers (code 290, mode 0: first and last number, effect code in bits 4-11,
frames, values; code 124, kind 4: picture number and property code).
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_picture_draw_fixtures as draw  # noqa: E402
from make_picture_draw_fixtures import build_fixture_set, png, IMAGES, flags  # noqa: E402, F401

DEFAULT_OUT = Path(__file__).resolve().parents[2] / "fixtures" / "picture_effects"
FREE_TRANSFORM_BIT = 1 << 26

TARGET_CORNERS = (460, 240, 600, 260, 440, 350, 620, 320)

SCENE = [
    {"op": "show", "number": 1, "source": "Picture/photo.png", "at": (10, 10)},
    {"op": "show", "number": 2, "source": "Picture/photo.png", "at": (150, 10)},
    {"op": "effect", "first": 1, "last": 1, "code": 24},
    {"op": "show", "number": 3, "source": "Picture/sprites.png", "divisions": (2, 1), "at": (300, 10)},
    {"op": "effect", "first": 3, "last": 3, "code": 0, "values": (200, 0, -200), "frames": 20},
    {"op": "show", "number": 4, "source": "Picture/photo.png", "at": (10, 120)},
    {"op": "effect", "first": 4, "last": 4, "code": 2, "values": (60, 30, 0), "frames": 20},
    {"op": "show", "number": 5, "source": "Picture/sprites.png", "divisions": (2, 1), "at": (300, 120)},
    {"op": "effect", "first": 5, "last": 5, "code": 3, "values": (8, 4, 3), "frames": 4},
    {"op": "show", "number": 6, "source": "Picture/photo.png", "at": (10, 250)},
    {"op": "effect", "first": 20, "last": 21, "code": 15, "values": (6, 0, 0)},
    {"op": "move", "number": 21, "at": (150, 250), "frames": 0},
    {"op": "effect", "first": 22, "last": 22, "code": 15, "values": (1, 0, 0)},
    {"op": "move", "number": 22, "at": (150, 370), "frames": 0},
    {"op": "show", "number": 7, "source": "Picture/photo.png", "at": (480, 30)},
    {"op": "free_transform", "number": 7, "corners": TARGET_CORNERS, "frames": 10, "delay": 2},
    {"op": "property", "number": 4, "code": 0},
    {"op": "property", "number": 3, "code": 9},
    {"op": "property", "number": 2, "code": 2},
    {"op": "property", "number": 6, "code": 13},
    {"op": "property", "number": 99, "code": 9},
    {"op": "property", "number": 99, "code": 0},
    {"op": "wait", "frames": 7},
    {"op": "property", "number": 7, "code": 13},
    {"op": "property", "number": 7, "code": 14},
    {"op": "property", "number": 7, "code": 19},
    {"op": "property", "number": 7, "code": 20},
    {"op": "property", "number": 7, "code": 0},
]

FRAMES = (0, 6, 12, 20)
SCREEN = draw.SCREEN


def command(entry):
    if entry["op"] == "effect":
        a, b, c = entry.get("values", (0, 0, 0))
        return {"code": 290, "args": [entry["code"] << 4, entry.get("frames", 0), entry["first"], entry["last"],
                                     a, b, c], "strings": [""]}
    if entry["op"] == "property":
        return {"code": 124, "args": [0, 4, entry["number"], entry["code"]], "strings": []}
    if entry["op"] == "wait":
        return {"code": 180, "args": [entry["frames"]], "strings": []}
    if entry["op"] == "free_transform":
        corners = entry["corners"]
        base = draw.command({"op": "show", "number": entry["number"], "source": "Picture/photo.png",
                             "at": corners[:2], "frames": entry["frames"], "delay": entry.get("delay", 0)})
        base["args"][0] |= FREE_TRANSFORM_BIT
        base["args"].extend(corners[2:])
        return base
    return draw.command(entry)


DESCRIPTION = {
    "files": [
        {"format": "common_events", "path": "Data/BasicData/CommonEvent.dat",
         "events": [{"name": "picture effects", "commands": [command(entry) for entry in SCENE]}]},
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
