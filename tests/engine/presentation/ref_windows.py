"""The expected screens of windows_screen_test.cpp, built from the window images of
make_window_fixtures.py: the wait cursor's frame under the message, and the choice window's skin
and cursor as nine stretched parts in their rectangles by data version and tile size, the cursor's
frame and blink from the number of updates, and the texts as the program drew them alone, moved
to the origin the windows place them at.

render_message and render_choice give (expected RGB, mask of pixels compared exactly, mask of
blended pixels); the text images are the program's (their ink is what the screens must show at
the computed origins).
"""

from pathlib import Path

import numpy as np
from PIL import Image

import make_window_fixtures as fixture

GRAPHICS = fixture.DEFAULT_OUT / "Data" / "Graphics"
SCREEN = (640, 480)
MESSAGE_UPDATES = 7
CHOICE_UPDATES = 16
# name: (data version, tile size)
CONFIGURATIONS = {"v230": (230, 16), "v225t32": (225, 32), "v225t48": (225, 48)}
MARGIN = (14, 14)            # the system state's choice sizes
MESSAGE_CURSOR_CENTRE = 320  # the system state's message window value 0
SOFT_MODE_CURSOR_ALPHA = 254  # the wait cursor's blend in soft mode; opaque otherwise
SELECTED = 1                 # the cursor on the second line
# Before data version 230, by the tile class: skin right and bottom, cursor left and right.
OLD_OFFSETS = {3: (16, 12, -13, 21), 2: (13, 2, -8, 13), 1: (3, 2, -8, 3), 0: (-8, -10, -3, -9)}


def image(name):
    with Image.open(GRAPHICS / name) as opened:
        return np.asarray(opened.convert("RGB"), dtype=np.int64)


def blank():
    return np.zeros((SCREEN[1], SCREEN[0], 3), dtype=np.int64)


def place(screen, picture, left, top, alpha=255, blended=None):
    """Draws picture at (left, top), blended with alpha below 255, clipped to the screen."""
    height, width = picture.shape[:2]
    x1, y1, x2, y2 = max(left, 0), max(top, 0), min(left + width, SCREEN[0]), min(top + height, SCREEN[1])
    if x1 >= x2 or y1 >= y2:
        return
    source = picture[y1 - top:y2 - top, x1 - left:x2 - left]
    if alpha >= 255:
        screen[y1:y2, x1:x2] = source
    else:
        screen[y1:y2, x1:x2] = (source * alpha + screen[y1:y2, x1:x2] * (255 - alpha)) // 255
        blended[y1:y2, x1:x2] = True


def stretched(part, width, height):
    """Point sampling of part onto width x height (the fixture's parts make the rounding moot)."""
    rows = np.arange(height) * part.shape[0] // height
    columns = np.arange(width) * part.shape[1] // width
    return part[rows][:, columns]


def nine_parts(screen, sheet, part_size, first_row, rectangle, alpha=255, blended=None):
    left, top, right, bottom = rectangle
    pw, ph = part_size

    def part(number):
        row, column = divmod(number - 1, 3)
        y = (first_row + row) * ph
        return sheet[y:y + ph, column * pw:(column + 1) * pw]

    pieces = [(1, left, top, left + pw, top + ph), (3, right - pw, top, right, top + ph),
              (2, left + pw, top, right - pw, top + ph), (4, left, top + ph, left + pw, bottom - ph),
              (6, right - pw, top + ph, right, bottom - ph), (5, left + pw, top + ph, right - pw, bottom - ph),
              (7, left, bottom - ph, left + pw, bottom), (9, right - pw, bottom - ph, right, bottom),
              (8, left + pw, bottom - ph, right - pw, bottom)]
    for number, x1, y1, x2, y2 in pieces:
        if x2 > x1 and y2 > y1:
            place(screen, stretched(part(number), x2 - x1, y2 - y1), x1, y1, alpha, blended)


def overlay_text(screen, text, origin):
    """The text's ink, drawn alone at (0, 0), over the screen at origin; the ink's mask there."""
    ink = text.max(axis=2) > 0
    ys, xs = np.nonzero(ink)
    mask = np.zeros(screen.shape[:2], dtype=bool)
    screen[ys + origin[1], xs + origin[0]] = text[ys, xs]
    mask[ys + origin[1], xs + origin[0]] = True
    return mask


def render_message(message_text, soft_mode=True):
    screen, blended = blank(), np.zeros((SCREEN[1], SCREEN[0]), dtype=bool)
    cursor = image("wait_cursor.png")
    frame_height = cursor.shape[0] // fixture.WAIT_FRAMES
    frame = MESSAGE_UPDATES % (5 * fixture.WAIT_FRAMES) // 5
    top = int(SCREEN[1] * 14.2 / 15)
    alpha = SOFT_MODE_CURSOR_ALPHA if soft_mode else 255
    place(screen, cursor[frame * frame_height:(frame + 1) * frame_height],
          MESSAGE_CURSOR_CENTRE - cursor.shape[1] // 2, top, alpha, blended)
    text = overlay_text(screen, message_text, (SCREEN[0] // 2 // 20, int(SCREEN[1] * 9.5 / 15)))
    blended &= ~text
    return screen, ~blended, blended


def tile_class(tile):
    return {48: 3, 40: 2, 32: 1}.get(tile, 0)


def choice_rectangles(version, tile, lines):
    """The skin's and the cursor's rectangles and the text's origin; lines are (top, height, width)."""
    content_width = max(width for _, _, width in lines)
    content_height = lines[-1][0] + lines[-1][1]
    if version < 230:
        content_width += 26
        content_height += 26
    x = 10 * tile - content_width // 2
    y = 170 - content_height // 2
    top, height = lines[SELECTED][0], lines[SELECTED][1]
    mx, my = MARGIN
    if version >= 230:
        skin = (x - mx, y, x + mx + content_width, y + 2 * my + content_height)
        p, q = min(mx, 4), 3
        cursor = (x - p, y + my + top - q, x + p + content_width, y + my + top + height + q)
        return skin, cursor, (x, my + y)
    k = tile_class(tile)
    skin_right, skin_bottom, cursor_left, cursor_right = OLD_OFFSETS[k]
    t4, t2 = tile * 4 // 10, tile * 2 // 10
    skin = (x - (1 if k == 0 else 0), y, x + content_width + skin_right, y + content_height + skin_bottom)
    cursor = (x + t2 + t4 + cursor_left, y + top + t4 + (1 if k == 0 else 0),
              x + content_width - t4 + cursor_right, y + top + height + t4 + 3)
    return skin, cursor, (t4 + 2 + x, t4 + 2 + y)


def render_choice(name, lines, choice_text):
    version, tile = CONFIGURATIONS[name]
    screen, blended = blank(), np.zeros((SCREEN[1], SCREEN[0]), dtype=bool)
    skin_rectangle, cursor_rectangle, origin = choice_rectangles(version, tile, lines)
    nine_parts(screen, image("skin.png"), fixture.SKIN_PART, 0, skin_rectangle)
    frame = min(CHOICE_UPDATES % (5 * fixture.CURSOR_DIVISIONS) // 5, fixture.CURSOR_DIVISIONS - 1)
    blink = abs(CHOICE_UPDATES * 3 % 140 - 70) + 185
    nine_parts(screen, image("choice_cursor.png"), fixture.CURSOR_PART, 3 * frame, cursor_rectangle, blink,
               blended)
    text = overlay_text(screen, choice_text, origin)
    blended &= ~text
    return screen, ~blended, blended
