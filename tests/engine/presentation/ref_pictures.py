"""A reference compositor of the picture drawing test, written from the design of pictures (not
from the player's code): it replays the SCENE of make_picture_draw_fixtures.py (shows, moves,
erases, delays and the per-frame countdown), places each picture (anchor 0, zoom, the rounding of
interpolated edges, sized pictures and their half-pixel rule, the looping map) and draws it with
numpy: cells stretched by nearest neighbour with transparent pixels skipped, the alpha blend with
the opacity in force or the erase fade, brightness from colour offsets, the additive second pass
for colour above 100 percent, nine flat window parts, boxes, frames and gradients.

render(frame) gives (image, exact, loose, shapes): the expected RGB image, a mask of pixels that
must be equal (the last write was an opaque unblended draw), a mask of pixels that must be
within 1 per channel (blends), and for pictures whose raster rules are the renderer's own (lines,
ovals, triangles, rotated cells) their box on screen and the mask of pixels they cover. Pixels
drawn with a brightness other than white count as blended: how a channel is scaled is the
renderer's arithmetic.
"""

import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_picture_draw_fixtures as fixture  # noqa: E402

WIDTH, HEIGHT = fixture.SCREEN


def image_array(name):
    width, height, alpha, colour = fixture.IMAGES[name]
    pixels = np.zeros((height, width, 4), dtype=np.int64)
    for y in range(height):
        for x in range(width):
            value = colour(x, y)
            pixels[y, x] = (*value[:3], value[3] if alpha else 255)
    return pixels


IMAGES = {name: image_array(name) for name in fixture.IMAGES}


def tdiv(a, b):
    """Integer division truncating toward zero, as the design's integer arithmetic."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def offset(percent):
    return int((percent - 100) * 255 / 100)  # truncated toward zero


class Picture:
    def __init__(self, entry):
        self.number = entry["number"]
        self.source = entry["source"]
        self.window = entry.get("window", False)
        self.columns, self.rows = entry.get("divisions", (1, 1))
        self.x = self.start_x = entry["at"][0]
        self.y = self.start_y = entry["at"][1]
        self.pattern = entry.get("pattern", 1)
        self.opacity = entry.get("opacity", 255)
        self.start_opacity = 0
        self.zoom = self.start_zoom = entry.get("zoom", 100)
        self.angle = entry.get("angle", 0)
        rgb = entry.get("rgb", (100, 100, 100))
        self.colour = self.start_colour = [offset(p) for p in rgb]
        self.left = 0
        self.total = 0
        self.erasing = False
        self.gone = False
        self.follows_map = entry.get("follows_map", False)
        self.queue = []

    def in_force(self, target, start):
        return target + (start - target) * max(self.left, 0) / max(self.total, 1)

    def move(self, entry):
        self.left = max(self.left - 1, -1)
        if self.left < 1:
            self.start_x, self.start_y = self.x, self.y
            self.start_opacity, self.start_zoom, self.start_colour = self.opacity, self.zoom, list(self.colour)
        else:
            self.start_x = math.trunc(self.in_force(self.x, self.start_x))
            self.start_y = math.trunc(self.in_force(self.y, self.start_y))
        self.x, self.y = entry["at"]
        self.left = self.total = entry["frames"]

    def erase(self, entry):
        if self.erasing:
            return
        self.left = self.total = entry["frames"]
        self.erasing = True
        if entry["frames"] < 1:
            self.gone = True

    def update(self):
        for item in list(self.queue):
            if item[0] < 1:
                self.queue.remove(item)
                getattr(self, item[1])(item[2])
            else:
                item[0] -= 1
        left = self.left - 1
        if not self.erasing:
            self.left = left if left >= 0 else -1
        else:
            self.left = left
            if left < 1:
                self.gone = True


def scene_after(frame):
    """The pictures as drawn in frame (frame + 1 updates after the event ran)."""
    pictures = {}
    for entry in fixture.SCENE:
        if entry["op"] == "show":
            pictures[entry["number"]] = Picture(entry)
            continue
        picture = pictures[entry["number"]]
        if entry.get("delay", 0) >= 1:
            picture.queue.append([entry["delay"], entry["op"], entry])
        else:
            getattr(picture, entry["op"])(entry)
    for _ in range(frame + 1):
        for picture in pictures.values():
            picture.update()
    return [pictures[number] for number in sorted(pictures) if not pictures[number].gone]


def floor_edge(value):
    return int(value + 10000) - 10000


def rectangle(p, cell_width, cell_height):
    """Left, top, right, bottom of an unrotated picture with anchor 0."""
    x = p.in_force(math.trunc(p.x), math.trunc(p.start_x))
    y = p.in_force(math.trunc(p.y), math.trunc(p.start_y))
    zoom = p.in_force(p.zoom, p.start_zoom)
    if p.window:
        width, height = p.columns * zoom / 100, p.rows * zoom / 100
        left, top = floor_edge(x), floor_edge(y)
        right, bottom = int(x + width + 0.5), int(y + height + 0.5)
    else:
        left, top = floor_edge(x), floor_edge(y)
        right, bottom = int(left + cell_width * zoom / 100), int(top + cell_height * zoom / 100)
    if p.follows_map:
        scroll = fixture.MAP["scroll_x"]
        left, right = left - scroll, right - scroll
        map_pixels = fixture.MAP["width"] * fixture.MAP["tile"]
        low = 0 if WIDTH < map_pixels else -(WIDTH - map_pixels) // 2
        for _ in range(2):
            shift = map_pixels if left < low else -map_pixels if left > WIDTH else 0
            left, right = left + shift, right + shift
    return left, top, right, bottom


class Canvas:
    def __init__(self):
        self.image = np.zeros((HEIGHT, WIDTH, 3), dtype=np.int64)
        self.exact = np.ones((HEIGHT, WIDTH), dtype=bool)
        self.shapes = []

    def draw(self, left, top, right, bottom, source, brightness, opacity, additive=False):
        """source: an H x W x 4 array stretched onto [left, right) x [top, bottom)."""
        width, height = right - left, bottom - top
        if width <= 0 or height <= 0:
            return
        xs = np.arange(max(left, 0), min(right, WIDTH))
        ys = np.arange(max(top, 0), min(bottom, HEIGHT))
        if len(xs) == 0 or len(ys) == 0:
            return
        u = (xs - left) * source.shape[1] // width
        v = (ys - top) * source.shape[0] // height
        texels = source[v][:, u]
        covered = texels[..., 3] > 0
        colour = texels[..., :3] * np.array(brightness) // 255
        target = self.image[ys[0]:ys[-1] + 1, xs[0]:xs[-1] + 1]
        if additive:
            result = np.minimum(255, target + colour * opacity // 255)
        else:
            result = target + (colour - target) * opacity // 255
        target[covered] = result[covered]
        # A brightness other than white is the renderer's arithmetic: within 1 like a blend.
        blended = additive or opacity != 255 or list(brightness) != [255, 255, 255]
        self.exact[ys[0]:ys[-1] + 1, xs[0]:xs[-1] + 1][covered] = not blended

    def fill(self, left, top, right, bottom, rgb, brightness, opacity):
        self.draw(left, top, right, bottom, np.array([[[*rgb, 255]]]), brightness, opacity)


def cell_array(p):
    pixels = IMAGES[p.source.split(">")[-1].split("/")[-1]]
    if p.source.startswith("<CUT/"):
        return pixels[5:35, 10:50]
    cell_width = pixels.shape[1] // p.columns
    column = p.pattern - 1
    return pixels[:, column * cell_width:(column + 1) * cell_width]


def gradient_colours(code):
    first, second = code[7:10], code[11:14]
    return [min(255, int(d) * 29) for d in first], [min(255, int(d) * 29) for d in second]


def draw_shape(canvas, p, left, top, right, bottom, brightness, opacity):
    white = (255, 255, 255)
    if p.source.startswith("<SQUARE>"):
        if "FRAME" in p.source:
            for edge in ((left, top, right, top + 1), (left, bottom - 1, right, bottom),
                         (left, top, left + 1, bottom), (right - 1, top, right, bottom)):
                canvas.fill(*edge, white, brightness, opacity)
        else:
            canvas.fill(left, top, right, bottom, white, brightness, opacity)
    elif p.source.startswith("<GRAD"):
        first, second = gradient_colours(p.source)
        horizontal = p.source.startswith("<GRADX")
        near, far = (left, right) if horizontal else (top, bottom)
        count = abs(far - near)
        for k in range(count + 1):
            rgb = [a - tdiv((a - b) * k, count) for a, b in zip(first, second)] if k < count else second
            band = (near + k, near + k + 1) if k < count else (near + count, far)
            box = (band[0], top, band[1], bottom) if horizontal else (left, band[0], right, band[1])
            canvas.fill(*box, rgb, brightness, opacity)
    else:
        mask = Image.new("L", (WIDTH, HEIGHT))
        draw = ImageDraw.Draw(mask)
        if p.source.startswith("<LINE>"):
            draw.line((left, top, right, bottom), fill=255)
        elif p.source.startswith("<CIRCLE>"):
            draw.ellipse((left, top, right - 1, bottom - 1), fill=255)
        elif p.source.startswith("<TRI-UP>"):
            draw.polygon([(left, bottom), (right, bottom), ((left + right) // 2, top)], fill=255)
        canvas.shapes.append((p.number, (left - 2, top - 2, right + 2, bottom + 2), np.array(mask) > 0, 0.8))


def draw_rotated(canvas, p, cell, left, top, right, bottom):
    width, height = right - left, bottom - top
    centre = (left + width // 2, top + height // 2)
    rgba = Image.fromarray(cell.astype(np.uint8), "RGBA").resize((width, height), Image.NEAREST)
    turned = rgba.rotate(-p.angle / 10, resample=Image.NEAREST, expand=True)
    mask = Image.new("L", (WIDTH, HEIGHT))
    mask.paste(turned.getchannel("A"), (centre[0] - turned.width // 2, centre[1] - turned.height // 2))
    half = max(turned.width, turned.height) // 2 + 3
    box = (centre[0] - half, centre[1] - half, centre[0] + half, centre[1] + half)
    canvas.shapes.append((p.number, box, np.array(mask) > 0, 0.98))


def draw_picture(canvas, p):
    left_frames, total = max(p.left, 0), max(p.total, 1)
    opacity = math.trunc(p.opacity + (p.start_opacity - p.opacity) * left_frames / total)
    if p.erasing:
        opacity = math.trunc(left_frames * p.opacity / total)
    if opacity < 1:
        return
    colours = [math.trunc(c + (s - c) * left_frames / total) for c, s in zip(p.colour, p.start_colour)]
    brightness = [min(255, 255 + c) for c in colours]
    overlay = [max(0, c) for c in colours]
    second = any(c >= 1 for c in p.colour + p.start_colour)
    if p.window and p.source.startswith("<"):
        left, top, right, bottom = rectangle(p, 0, 0)
        draw_shape(canvas, p, left, top, right, bottom, brightness, opacity)
        return
    if p.window:
        left, top, right, bottom = rectangle(p, 0, 0)
        skin = IMAGES["skin.png"]
        xs = (left, left + 16, right - 16, right)
        ys = (top, top + 16, bottom - 16, bottom)
        for row in range(3):
            for column in range(3):
                rgb = skin[row * 16, column * 16, :3]
                canvas.fill(xs[column], ys[row], xs[column + 1], ys[row + 1], rgb, brightness, opacity)
        return
    cell = cell_array(p)
    left, top, right, bottom = rectangle(p, cell.shape[1], cell.shape[0])
    if p.angle % 3600 != 0:
        draw_rotated(canvas, p, cell, left, top, right, bottom)
        return
    canvas.draw(left, top, right, bottom, cell, brightness, opacity)
    if second:
        canvas.draw(left, top, right, bottom, cell, overlay, opacity, additive=True)


def layer(number):
    return -2 if number <= -100000 else -1 if number < 0 else 0 if number < 100000 else 1


def render(frame):
    canvas = Canvas()
    pictures = scene_after(frame)
    for wanted in (-2, -1, 0, 1):
        for p in pictures:
            if layer(p.number) == wanted:
                draw_picture(canvas, p)
    loose = ~canvas.exact
    exact = canvas.exact.copy()
    for _, (left, top, right, bottom), _, _ in canvas.shapes:
        exact[max(top, 0):bottom, max(left, 0):right] = False
        loose[max(top, 0):bottom, max(left, 0):right] = False
    return canvas.image, exact, loose, canvas.shapes
