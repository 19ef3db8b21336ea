"""The reference compositor of the picture drawing test (ref_pictures.py) extended with the
picture effects, written from their design: it replays the SCENE of
make_picture_effect_fixtures.py with the effect timers of tests/support/picture_effect_model.py
(colour additions into the brightness and the additive pass, shifts and shakes added to the
position), the inversion filter on the filtered picture's own copy of its image, copies onto
numbers, and the free-transform morph from the rectangle the picture was last drawn in, whose
quadrilateral is compared by the pixels it covers.

render(frame) gives (image, exact, loose, shapes) as ref_pictures.render does; properties(frame)
gives the properties the event reads after its wait as the model has them in that frame.
"""

import copy
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
import make_picture_effect_fixtures as fixture  # noqa: E402
import ref_pictures  # noqa: E402
from tests.support.picture_effect_model import Model  # noqa: E402

WIDTH, HEIGHT = fixture.SCREEN
INVERTED = "inverted photo.png"
photo = ref_pictures.IMAGES["photo.png"]
ref_pictures.IMAGES[INVERTED] = np.concatenate([255 - photo[..., :3], photo[..., 3:]], axis=2)
# The free transform replays in the third update (its delay of 2 counts down first) and morphs from
# the rectangle of the draw before it.
FREE_TRANSFORM_UPDATE = 3


class Effects:
    """One picture's effect state: the model of the timers and its contribution."""

    def __init__(self):
        self.model = Model(1)

    def contribution(self):
        values = self.model.contribution()
        return {"colour": values[0:3], "offset": values[3:5]}


class FreeTransform:
    def __init__(self, entry):
        self.corners = entry["corners"]
        self.total = entry["frames"]
        self.start = None  # the drawn rectangle's corners, once replayed
        self.left = 0

    def in_force(self):
        left = max(self.left, 0)
        total = max(self.total, 1)
        xs = [self.corners[2 * i] for i in range(4)]
        ys = [self.corners[2 * i + 1] for i in range(4)]
        sx, sy = self.start
        return ([math.trunc(t + (s - t) * left / total) for t, s in zip(xs, sx)],
                [math.trunc(t + (s - t) * left / total) for t, s in zip(ys, sy)])


def build_scene():
    pictures, effects, transforms, source_of = {}, {}, {}, {}
    for entry in fixture.SCENE:
        op = entry["op"]
        if op == "show":
            pictures[entry["number"]] = ref_pictures.Picture(entry)
            effects[entry["number"]] = Effects()
        elif op == "move":
            pictures[entry["number"]].move(entry)
        elif op == "effect" and entry["code"] == 15:
            source = entry["values"][0]
            for number in range(entry["first"], entry["last"] + 1):
                pictures[number] = copy.deepcopy(pictures[source])
                pictures[number].number = number
                effects[number] = copy.deepcopy(effects[source])
        elif op == "effect" and entry["code"] == 24:
            for number in range(entry["first"], entry["last"] + 1):
                pictures[number].source = "Picture/" + INVERTED
        elif op == "effect":
            for number in range(entry["first"], entry["last"] + 1):
                effects[number].model.set(entry["code"], *entry.get("values", (0, 0, 0)), entry.get("frames", 0))
        elif op == "free_transform":
            transforms[entry["number"]] = FreeTransform(entry)
    return pictures, effects, transforms


def place(p):
    cell = ref_pictures.cell_array(p)
    return ref_pictures.rectangle(p, cell.shape[1], cell.shape[0])


def state_after(updates):
    """The pictures after a number of updates, as the frame that follows them draws them."""
    pictures, effects, transforms = build_scene()
    for update in range(1, updates + 1):
        for number, p in pictures.items():
            transform = transforms.get(number)
            if transform is not None and update == FREE_TRANSFORM_UPDATE:
                # Drawn last in the frame before, at its rectangle.
                left, top, right, bottom = place(p)
                transform.start = ([left, right, left, right], [top, top, bottom, bottom])
                transform.left = transform.total
            effects[number].model.timers()
            if transform is not None and transform.start is not None:
                transform.left = max(transform.left - 1, -1)
            p.update()
    return pictures, effects, transforms


def render(frame):
    pictures, effects, transforms = state_after(frame + 1)
    canvas = ref_pictures.Canvas()
    for number in sorted(pictures):
        p = pictures[number]
        transform = transforms.get(number)
        if transform is not None and transform.start is not None:
            xs, ys = transform.in_force()
            mask = Image.new("L", (WIDTH, HEIGHT))
            ImageDraw.Draw(mask).polygon([(xs[0], ys[0]), (xs[1], ys[1]), (xs[3], ys[3]), (xs[2], ys[2])], fill=255)
            box = (min(xs) - 2, min(ys) - 2, max(xs) + 2, max(ys) + 2)
            canvas.shapes.append((number, box, np.array(mask) > 0, 0.97))
            continue
        contribution = effects[number].contribution()
        shown = copy.copy(p)
        dx, dy = contribution["offset"]
        shown.x, shown.start_x, shown.y, shown.start_y = p.x + dx, p.start_x + dx, p.y + dy, p.start_y + dy
        # A brightness below 0 draws black, as the renderer clamps it.
        shown.colour = [max(-255, c + a) for c, a in zip(p.colour, contribution["colour"])]
        shown.start_colour = [max(-255, c + a) for c, a in zip(p.start_colour, contribution["colour"])]
        ref_pictures.draw_picture(canvas, shown)
    loose = ~canvas.exact
    exact = canvas.exact.copy()
    for _, (left, top, right, bottom), _, _ in canvas.shapes:
        exact[max(top, 0):bottom, max(left, 0):right] = False
        loose[max(top, 0):bottom, max(left, 0):right] = False
    return canvas.image, exact, loose, canvas.shapes


def property_of(number, code, frame):
    """Properties of the free-transformed picture read by the event in frame (after frame updates)."""
    _, _, transforms = state_after(frame)
    transform = transforms[number]
    left, total = max(transform.left, 0), max(transform.total, 1)
    xs = [transform.corners[2 * i] for i in range(4)]
    ys = [transform.corners[2 * i + 1] for i in range(4)]
    sx, sy = transform.start

    def now(target, start):
        return target + (start - target) * left / total

    if 13 <= code <= 20:
        corner = (code - 13) // 2
        values = (xs, sx) if (code - 13) % 2 == 0 else (ys, sy)
        return math.trunc(now(values[0][corner], values[1][corner]))
    if code in (0, 1):
        targets, starts = (xs, sx) if code == 0 else (ys, sy)
        total_sum = 0
        for t, s in zip(targets, starts):
            total_sum = math.trunc(total_sum + now(t, s))
        return math.trunc(total_sum / 4)
    raise ValueError(code)
