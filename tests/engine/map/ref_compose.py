"""A reference compositor of the map drawing, written from the drawing rules of the tile map and
of the panorama and fog layers (not from the player's code): it composes each case of
tile_render_cases.txt from the images and the map descriptions of make_tile_images.py with
PIL and numpy, on a 640 x 480 screen cleared to black.

    /usr/bin/python3 tests/engine/map/ref_compose.py OUT_FOLDER [CASE...]

writes <case>.png for the cases named (all by default). Scaled and zoomed pieces are stretched
between the corners the drawing rules give, sampling the nearest source pixel; the renderer may
round a sample differently, so those cases are compared within one pixel.
"""

import importlib.util
import sys
from pathlib import Path

import numpy as np
from PIL import Image

HERE = Path(__file__).resolve().parent
REPO_ROOT = HERE.parents[2]
DATA = REPO_ROOT / "tests" / "fixtures" / "tile_render" / "Data"
SCREEN_W, SCREEN_H = 640, 480
# The zoom centre of the zoomed cases, in logical pixels.
ZOOM_CENTRE = (160, 120)

# The map-setting lists of the image cases (tile_render_support.h holds the same table):
# entry -> file, x offset, y offset, frames, interval.
MAP_SETTING = {2: ("MapSetting/m0.png", 0, 0, 1, 1), 3: ("MapSetting/m1.png", -4, 8, 3, 5),
               7: ("MapSetting/m2.png", 6, -10, 2, 10), 34: ("MapSetting/m3.png", 0, 0, 4, 0),
               40: ("MapSetting/m1.png", 3, 3, 3, 20), 45: ("", 0, 0, 1, 1)}
MAP_SETTING_ENTRIES = 46


def load_maker():
    spec = importlib.util.spec_from_file_location("make_tile_images", HERE / "make_tile_images.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


MAKER = load_maker()
TILESETS = MAKER.tilesets()
MAPS = {m["name"]: m for m in MAKER.maps()}
_images = {}


def image(name):
    if name not in _images:
        _images[name] = np.array(Image.open(DATA / name).convert("RGBA"))
    return _images[name]


def cells(name, cell_w, cell_h):
    """The cache list of an image cut by cell size: element 0 the whole image, then row by row.
    The cache counts the whole cells that fit and divides the image evenly among them, so an
    image whose side is no multiple of the cell size gets slightly larger cells."""
    whole = image(name)
    rows, columns = max(1, whole.shape[0] // cell_h), max(1, whole.shape[1] // cell_w)
    cell_w, cell_h = whole.shape[1] // columns, whole.shape[0] // rows
    return [whole] + [whole[r * cell_h:(r + 1) * cell_h, c * cell_w:(c + 1) * cell_w]
                      for r in range(rows) for c in range(columns)]


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def trunc_mod(a, b):
    return a - b * trunc_div(a, b)


def put(screen, piece, x, y, transparent):
    """Draws a piece unscaled at (x, y) with blend mode none, clipped to the screen."""
    h, w = piece.shape[:2]
    x1, y1, x2, y2 = max(x, 0), max(y, 0), min(x + w, SCREEN_W), min(y + h, SCREEN_H)
    if x1 >= x2 or y1 >= y2:
        return
    source = piece[y1 - y:y2 - y, x1 - x:x2 - x]
    target = screen[y1:y2, x1:x2]
    if transparent:
        shown = source[:, :, 3] > 0
        target[shown] = source[:, :, :3][shown]
    else:
        target[:] = source[:, :, :3]


def stretch(piece, x1, y1, x2, y2):
    """The piece stretched over [x1, x2) x [y1, y2) by nearest source pixel, clipped to the
    screen, with its top-left; None when nothing is on screen."""
    h, w = piece.shape[:2]
    if x2 <= x1 or y2 <= y1:
        return None
    xs = np.arange(max(x1, 0), min(x2, SCREEN_W))
    ys = np.arange(max(y1, 0), min(y2, SCREEN_H))
    if len(xs) == 0 or len(ys) == 0:
        return None
    u = np.minimum(((xs - x1) * w / (x2 - x1)).astype(int), w - 1)
    v = np.minimum(((ys - y1) * h / (y2 - y1)).astype(int), h - 1)
    return piece[v][:, u], int(xs[0]), int(ys[0])


def put_stretched(screen, piece, x1, y1, x2, y2, transparent):
    stretched = stretch(piece, x1, y1, x2, y2)
    if stretched is not None:
        put(screen, stretched[0], stretched[1], stretched[2], transparent)


class Layers:
    """The map cell values and pass flags of a case."""

    def __init__(self, description, tileset):
        self.width, self.height = description["width"], description["height"]
        self.layers = [layer if isinstance(layer, list) else [[layer] * self.width] * self.height
                       for layer in description["layers"]]
        self.flags = [2 if a & 0x10 else (a >> 8) & 1 for a in tileset["attributes"]]

    def value(self, layer, x, y):
        return self.layers[layer][y][x]

    def flag(self, entry):
        return self.flags[entry] if 0 <= entry < len(self.flags) else None


def range_count(length, chip):
    count = length // chip + (1 if length % chip else 0) + 1
    if length - count * chip + 32 > 0:
        count += 1
    return count


class TileComposer:
    def __init__(self, case):
        self.case = case
        self.chip = case["chip"]
        self.scale, self.zoom = case["scale"], case["zoom"]
        self.tileset = TILESETS[case["tileset"]]
        self.map = Layers(MAPS[case["map"]], self.tileset)
        names = self.tileset["images"] + [""] * (32 - len(self.tileset["images"]))
        self.base = cells(names[0], self.chip, self.chip) if names[0] else None
        half = self.chip // 2
        self.autotiles = []
        for name in names[1:32]:
            if not name:
                self.autotiles.append(None)
                continue
            self.autotiles.append((cells(name, half, half), image(name).shape[1] // self.chip))
        self.memory = {}
        self.origin_x, self.origin_y = case["originX"], case["originY"]
        self.step = case["frame"] // 20
        self.images = case["images"] == 1
        if self.images:
            self.image_entries = {}
            for entry, (name, ox, oy, frames, interval) in MAP_SETTING.items():
                if name:
                    self.image_entries[entry] = (cells(name, image(name).shape[1], image(name).shape[0] // frames)[1:],
                                                 ox, oy, max(1, frames), max(1, interval))
            self.range_images()
        else:
            self.first_col, self.first_row = -1, -1
            self.col_count = range_count(SCREEN_W // self.scale, self.chip)
            self.row_count = range_count(SCREEN_H // self.scale, self.chip)

    def range_images(self):
        zoom, chip = self.zoom, self.chip
        z = min(zoom, 100)
        k = 100 // z

        def axis(scaled_length, centre, extra):
            length = scaled_length // self.scale
            first = trunc_div(trunc_div((zoom - 100) * centre, chip), zoom) - k + extra
            last = trunc_div(trunc_div((length - centre) * 100, zoom) + centre, chip) + 300 // z
            if scaled_length - trunc_div(chip * zoom * last, 100) + 32 > 0:
                last += 1 + k
            if last - first > 149:
                middle = trunc_div(first + last, 2)
                first, last = middle - 75, middle + 75
            return first, min(last, first + 149)

        self.first_col, self.col_count = axis(SCREEN_W, ZOOM_CENTRE[0], 0)
        self.first_row, self.row_count = axis(SCREEN_H, ZOOM_CENTRE[1], -10)

    def zoomed(self, value, axis):
        scaled = value * self.scale
        return scaled + (scaled - ZOOM_CENTRE[axis] * self.scale) * (self.zoom - 100) / 100.0

    def piece(self, screen, piece, x, y, w, h):
        """A tile piece: unscaled at scale 1 and zoom 100, else between its moved corners."""
        if self.scale == 1 and self.zoom == 100:
            put(screen, piece, x, y, True)
            return
        corners = (self.zoomed(x, 0), self.zoomed(y, 1), self.zoomed(x + w, 0), self.zoomed(y + h, 1))
        if self.images:
            # Float corners: a pixel is covered when its centre lies inside.
            x1, y1, x2, y2 = (int(np.ceil(c - 0.5)) for c in corners)
        else:
            x1, y1, x2, y2 = (int(c) for c in corners)
        put_stretched(screen, piece, x1, y1, x2, y2, True)

    def pass_rows(self, pass_number, map_row):
        if pass_number == 1:
            r = map_row - trunc_div(self.origin_y, self.chip)
            return [] if r > self.row_count else [r]
        return list(range(self.first_row, self.row_count))

    def draw(self, screen, pass_number, map_row):
        chip = self.chip
        pixel_height = chip * self.map.height
        if pass_number == 0:
            if self.images:
                self.origin_x -= self.case["shakeX"]
                self.origin_y -= self.case["shakeY"]
            else:
                self.origin_y %= pixel_height
                self.origin_x -= self.case["shakeX"]
                self.origin_y -= self.case["shakeY"]
            self.memory = {}
        elif not self.images:
            self.origin_y = trunc_mod(self.origin_y, pixel_height)
        for r in self.pass_rows(pass_number, map_row):
            tile_row = trunc_div(self.origin_y, chip) + r
            if not self.case["loopY"] and not 0 <= tile_row < self.map.height:
                continue
            for c in range(self.first_col, self.col_count):
                tile_column = trunc_div(self.origin_x, chip) + c
                if not self.case["loopX"] and not 0 <= tile_column < self.map.width:
                    continue
                self.draw_cell(screen, pass_number, r, c, tile_column % self.map.width,
                               tile_row % self.map.height)

    def draw_cell(self, screen, pass_number, r, c, mx, my):
        chip, half = self.chip, self.chip // 2
        x = c * chip - trunc_mod(self.origin_x, chip)
        y = r * chip - trunc_mod(self.origin_y, chip)
        for layer in range(self.memory.get((r, c), -1) + 1, 3):
            v = self.map.value(layer, mx, my)
            if self.images:
                if v in (100000, 104444):
                    continue
                entry = v + 33 if v < 100000 else v // 100000
                if entry not in self.image_entries or entry >= MAP_SETTING_ENTRIES:
                    continue
                flag = self.map.flag(v + 32 if v < 100000 else v // 100000 - 1)
                if flag is None:
                    continue
                if pass_number < flag:
                    return
                self.memory[(r, c)] = layer
                frames, ox, oy, count, interval = self.image_entries[entry]
                frame = frames[(self.case["frame"] // interval) % count]
                if self.scale == 1 and self.zoom == 100:
                    put(screen, frame, x + ox, y + oy, True)
                    continue
                h, w = frame.shape[:2]
                corners = [x * self.scale + ox, y * self.scale + oy, (x + w) * self.scale + ox,
                           (y + h) * self.scale + oy]
                moved = [c + (c - ZOOM_CENTRE[i % 2] * self.scale) * (self.zoom - 100) / 100.0
                         for i, c in enumerate(corners)]
                put_stretched(screen, frame, *(int(np.ceil(c - 0.5)) for c in moved), True)
                continue
            if v < 100000:
                if self.base is None or v >= len(self.base) - 1:
                    continue
                flag = self.map.flag(v + 32)
                if flag is None:
                    continue
                if pass_number < flag:
                    return
                self.memory[(r, c)] = layer
                self.piece(screen, self.base[v + 1], x, y, chip, chip)
                continue
            n = v // 100000
            flag = self.map.flag(n - 1)
            if flag is None:
                continue
            if pass_number < flag:
                return
            if n == 1 or n >= 33 or self.autotiles[n - 2] is None:
                continue
            self.memory[(r, c)] = layer
            pieces, frame_count = self.autotiles[n - 2]
            frame_count = max(1, frame_count)
            f = self.step % frame_count
            q = v - n * 100000
            d = (q // 1000, (v % 1000) // 100, (v % 100) // 10, v % 10)
            quarters = ((2 * (f + 2 * d[0] * frame_count) + 1, x, y),
                        (2 * (f + 2 * d[1] * frame_count) + 2, x + half, y),
                        (2 * (f + (2 * d[2] + 1) * frame_count) + 1, x, y + half),
                        (2 * (f + (2 * d[3] + 1) * frame_count) + 2, x + half, y + half))
            for element, px, py in quarters:
                if element < len(pieces):
                    self.piece(screen, pieces[element], px, py, half, half)


def draw_tiles(screen, case):
    composer = TileComposer(case)
    passes = case["passes"]
    composer.draw(screen, 0, 0)
    if passes == "0":
        return
    if passes != "012":
        screen[:] = 0
    if passes in ("012", "1"):
        top = trunc_div(composer.origin_y, composer.chip)
        for r in range(composer.first_row, composer.row_count):
            composer.draw(screen, 1, top + r)
    if passes in ("012", "2"):
        composer.draw(screen, 2, 0)


class ScrollLayer:
    """A panorama (fog False) or fog image given by a file text, after its updates."""

    def __init__(self, spec, fog, case):
        parts = spec.split(",")
        self.name, self.fog = parts[0], fog
        self.speed = (int(parts[1]), int(parts[2]))
        self.parallax = max(-999, min(999, int(parts[3])))
        self.image = image(self.name)
        self.size = (self.image.shape[1], self.image.shape[0])
        self.accumulator, self.position = [0, 0], [0, 0]
        self.scale, self.zoom = case["scale"], case["zoom"]
        scroll = (case["originX"] * 4, case["originY"] * 4)
        shake = (case["shakeX"], case["shakeY"])
        if fog:
            self.kind, self.opacity = int(parts[5]), int(parts[6])
        for _ in range(int(parts[4])):
            for axis in (0, 1):
                span = self.size[axis] * 8
                step = trunc_div(self.speed[axis], 1) if fog else self.speed[axis] * 1
                self.accumulator[axis] += step + span
                p = 0 if self.parallax == 0 else trunc_div(-2 * scroll[axis], self.parallax)
                u = self.accumulator[axis] + p + shake[axis] + span
                if u > span or u < 0:
                    self.accumulator[axis] = self.accumulator[axis] - u + u % span
                self.position[axis] = u % span

    def draw(self, screen):
        if self.zoom * self.scale != 100:
            self.draw_zoomed(screen)
            return
        w, h = self.size
        px, py = self.position[0] // 8, self.position[1] // 8
        rectangles = (((0, 0, w - px, h - py), (px, py)), ((w - px, h - py, px, py), (0, 0)),
                      ((w - px, 0, px, h - py), (0, py)), ((0, h - py, w - px, py), (px, 0)))
        for (sx, sy, sw, sh), (x, y) in rectangles:
            if sw <= 0 or sh <= 0:
                continue
            piece = self.image[sy:sy + sh, sx:sx + sw]
            if self.fog:
                blend(screen, piece, x, y, self.kind, min(self.opacity, 255))
            else:
                put(screen, piece, x, y, False)


    def draw_zoomed(self, screen):
        w, h = self.size
        split = [8 if 4 <= p <= 7 else p for p in self.position]
        px, py = split[0] // 8, split[1] // 8
        s, z = self.scale, self.zoom - 100

        def edge(value, axis):
            return value * s + trunc_div((value - ZOOM_CENTRE[axis]) * z * s, 100)

        xs = trunc_div(split[0] * s, 8) + trunc_div((px - ZOOM_CENTRE[0]) * z * s, 100)
        ys = trunc_div(split[1] * s, 8) + trunc_div((py - ZOOM_CENTRE[1]) * z * s, 100)
        x0, xw, y0, yh = edge(0, 0), edge(w, 0), edge(0, 1), edge(h, 1)
        rectangles = (((0, 0, w - px, h - py), (xs, ys, xw, yh)), ((w - px, h - py, px, py), (x0, y0, xs, ys)),
                      ((w - px, 0, px, h - py), (x0, ys, xs, yh)), ((0, h - py, w - px, py), (xs, y0, xw, ys)))
        for (sx, sy, sw, sh), corners in rectangles:
            if sw <= 0 or sh <= 0:
                continue
            piece = self.image[sy:sy + sh, sx:sx + sw]
            if self.fog:
                stretched = stretch(piece, *corners)
                if stretched is not None:
                    blend(screen, stretched[0], stretched[1], stretched[2], self.kind, min(self.opacity, 255))
            else:
                put_stretched(screen, piece, *corners, False)


def blend(screen, piece, x, y, kind, opacity):
    """The fog's blend at full opacity over the opaque pixels of the piece."""
    h, w = piece.shape[:2]
    x1, y1, x2, y2 = max(x, 0), max(y, 0), min(x + w, SCREEN_W), min(y + h, SCREEN_H)
    if x1 >= x2 or y1 >= y2:
        return
    source = piece[y1 - y:y2 - y, x1 - x:x2 - x]
    shown = source[:, :, 3] > 0
    target = screen[y1:y2, x1:x2].astype(np.int32)
    colour = source[:, :, :3].astype(np.int32)
    if kind <= 0:
        result = colour
    elif kind == 1:
        result = np.minimum(target + colour, 255)
    elif kind == 2:
        result = np.maximum(target - colour, 0)
    else:
        result = (target * colour) >> 8
    target[shown] = result[shown]
    screen[y1:y2, x1:x2] = target.astype(np.uint8)


CASE_FIELDS = ("name", "map", "tileset", "chip", "originX", "originY", "shakeX", "shakeY", "loopX", "loopY",
               "frame", "passes", "zoom", "scale", "images", "panorama", "fog")


def read_cases():
    cases = []
    for line in (HERE / "tile_render_cases.txt").read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        values = line.split()
        case = dict(zip(CASE_FIELDS, values))
        for key in CASE_FIELDS[2:]:
            if key not in ("passes", "panorama", "fog"):
                case[key] = int(case[key])
        cases.append(case)
    return cases


def compose(case):
    screen = np.zeros((SCREEN_H, SCREEN_W, 3), np.uint8)
    fog = ScrollLayer(case["fog"], True, case) if case["fog"] != "-" else None
    if case["panorama"] != "-":
        ScrollLayer(case["panorama"], False, case).draw(screen)
    draw_tiles(screen, case)
    if fog is not None:
        fog.draw(screen)
    return screen


def main(argv):
    out = Path(argv[1])
    wanted = set(argv[2:])
    for case in read_cases():
        if wanted and case["name"] not in wanted:
            continue
        Image.fromarray(compose(case)).save(out / (case["name"] + ".png"))


if __name__ == "__main__":
    main(sys.argv)
