"""Writes the fixture of the windows' loop test (tests/fixtures/windows): a common event, written
by the game-data writer, that shows a Japanese message with three choices (not cancellable),
whose branches set normal variable 1 to 2, 3 or 4, and after the branches sets normal variable 2
to 1; and the window images of the windows' screen test under Data/Graphics: a 3 x 3 skin, a
choice cursor of two frames (3 x 6 parts) and a wait cursor of three frames stacked.

    python3 tests/engine/presentation/make_window_fixtures.py [OUT_FOLDER]

window_fixtures_test.py checks the committed files equal a fresh run.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_picture_draw_fixtures import png  # noqa: E402

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "windows"

NORMAL = 2000000            # normal variable n: NORMAL + n
PLAIN_OPERANDS = 0x4 | 0x8  # both operands are plain numbers
CHOICES = ["はい", "いいえ", "たぶん"]
CHOICE_SETTING = 0x10 | len(CHOICES)  # the count, and cancel bits 1: not cancellable


def set_variable(index, value, indent):
    return {"code": 121, "args": [NORMAL + index, value, 0, PLAIN_OPERANDS], "indent": indent}


def commands():
    listed = [{"code": 101, "strings": ["どれにしますか？"]},
              {"code": 102, "args": [CHOICE_SETTING], "strings": CHOICES}]
    for number in range(2, 2 + len(CHOICES)):
        listed.append({"code": 401, "args": [number]})
        listed.append(set_variable(1, number, 1))
    listed.append({"code": 499})
    listed.append(set_variable(2, 1, 0))
    return listed


DESCRIPTION = {
    "files": [
        {"format": "common_events", "path": "Data/BasicData/CommonEvent.dat",
         "events": [{"name": "message and choice", "commands": commands()}]},
    ],
}


# The window images: parts of PART_W x PART_H. A part's colour varies only along the axes it is
# drawn unstretched (x in the left and right columns, y in the top and bottom rows), so that point
# sampling gives known pixels whatever the stretch. No pixel is black, the transparent colour.
SKIN_PART = (10, 8)
CURSOR_PART = (6, 5)
CURSOR_DIVISIONS = 2
WAIT_CURSOR = (40, 24)
WAIT_FRAMES = 3


def part_pixel(x, y, part_size, base):
    column, u = divmod(x, part_size[0])
    row, v = divmod(y, part_size[1])
    part = row * 3 + column
    return (base[0] + part * 13 + (u * 9 if column != 1 else 0),
            base[1] + part * 7 + (v * 11 if row % 3 != 1 else 0),
            base[2] + row * 17 + column * 5)


def skin_pixel(x, y):
    return part_pixel(x, y, SKIN_PART, (30, 40, 20))


def cursor_pixel(x, y):
    return part_pixel(x, y, CURSOR_PART, (120, 20, 60))


def wait_pixel(x, y):
    frame, v = divmod(y, WAIT_CURSOR[1] // WAIT_FRAMES)
    return (60 + frame * 60, 10 + x * 5, 30 + v * 20)


# name: (width, height, colour of pixel x, y)
IMAGES = {
    "skin.png": (3 * SKIN_PART[0], 3 * SKIN_PART[1], skin_pixel),
    "choice_cursor.png": (3 * CURSOR_PART[0], 3 * CURSOR_DIVISIONS * CURSOR_PART[1], cursor_pixel),
    "wait_cursor.png": (WAIT_CURSOR[0], WAIT_CURSOR[1], wait_pixel),
}


def build(out_folder):
    out_folder = Path(out_folder)
    build_fixture_set({"": DESCRIPTION}, out_folder)
    for name, (width, height, colour) in IMAGES.items():
        path = out_folder / "Data" / "Graphics" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(png(width, height, False, colour))


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
