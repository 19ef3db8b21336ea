"""A reference compositor of the map scene's frames, written from the drawing rules of the scene
(the draw order's buckets and walk, and the sprites' cells, shadows and bush strips), not from the
player's code: it runs the player model (tools/map/player_model.py) on the scene game of
make_scene_fixtures.py and, at the frames asked for, composes the back screen: the tiles of
ref_compose.py's tile composer, the characters woven with the upper tile rows, then the upper
tiles left.

    /usr/bin/python3 tests/engine/map/scene_compose.py OUT_FOLDER FRAME...

writes frame<N>.png for each frame. Where a sprite is drawn half transparent (bush strips, an
opacity below 255) the renderer's rounding may differ by 1 per channel; compose() returns a mask
of those pixels. compose_view() composes a frame from the characters' state as a test reads it out
of the engine (read_view()), with the screen tone's brightness, for the event-command tests.
"""

import sys
from pathlib import Path

import numpy as np
from PIL import Image

HERE = Path(__file__).resolve().parent
REPO_ROOT = HERE.parents[2]
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(REPO_ROOT / "tools" / "map"))
import make_scene_fixtures as fx  # noqa: E402
import ref_compose as rc  # noqa: E402
import character_model as cm  # noqa: E402

DATA = fx.DEFAULT_OUT / "Data"
T = fx.TILE
W, H = fx.SCREEN
# Buckets: 4 pixels high for 32-pixel tiles, K a tile.
S = 4
K = T // S
BUSH_ALPHA = 255 // 3
EMPTY = 100000


def q(d):
    return (d + 3) // 4 if d >= 0 else -((-d) // 4)


def tdiv(a, b):
    return rc.trunc_div(a, b)


def tmod(a, b):
    return rc.trunc_mod(a, b)


# ---- The model's characters with their moving history ----

_update = cm.Character.update


def _update_with_history(self):
    _update(self)
    self.moving_prev2 = self.moving_prev
    self.moving_prev = self.moving


# What the sprites read of a model character beyond its movement.
cm.Character.update = _update_with_history
cm.Character.moving_prev = cm.Character.moving_prev2 = False
cm.Character.height = 0
cm.Character.opacity = 255
cm.Character.above_all = False
cm.Character.sheet = None
cm.Character.overlays = []


class Sheet:
    """A chip sheet as the sprite loads it: cells across from its layout, four rows (a single
    image: one cell, the whole image)."""

    def __init__(self, name, layout):
        self.layout = layout
        whole = rc.image(name)
        if layout == -1:
            self.across, self.cell_w, self.cell_h = 1, whole.shape[1], whole.shape[0]
            self.cells = [whole, whole]
        else:
            self.across = {0: 2 * fx.PATTERNS, 1: 2 * fx.PATTERNS + 2, 2: 4 * fx.PATTERNS}[layout] // 2
            self.cell_w, self.cell_h = whole.shape[1] // self.across, whole.shape[0] // 4
            self.cells = rc.cells(name, self.cell_w, self.cell_h)


def layout_of(name):
    layout = 0
    if "T.png" in name:
        layout = 1
    if "TX.png" in name:
        layout = 2
    if "$.png" in name:
        layout = -1
    return layout


class Composer:
    def __init__(self):
        fx.use_scene_map()
        rc.DATA = DATA
        rc._images.clear()
        m = fx.scene_map()
        self.map = m
        rc.TILESETS = [{"images": [fx.BASE_IMAGE], "attributes": m.attributes}]
        rc.MAPS = {"scene": {"width": m.width, "height": m.height,
                             "layers": [[[layer[x][y] for x in range(m.width)] for y in range(m.height)]
                                        for layer in m.layers]}}
        self.sheets = {name: Sheet(name, layout_of(name)) for name in fx.SHEETS if name != fx.SHADOW_IMAGE}
        # Overlays are cut like the sheets they go over (the player's, of layout 0).
        self.sheets.update({name: Sheet(name, 0) for name in fx.OVERLAYS})
        shadow = rc.image(fx.SHADOW_IMAGE)
        self.shadow_across = fx.PATTERNS
        self.shadow_w, self.shadow_h = shadow.shape[1] // self.shadow_across, shadow.shape[0] // 4
        self.shadow_cells = rc.cells(fx.SHADOW_IMAGE, self.shadow_w, self.shadow_h)
        self.stage = fx.model.Stage()
        self.frame = -1

    def advance_to(self, number):
        while self.frame < number:
            self.frame += 1
            self.stage.frame(self.frame)

    # ---- The view of one frame: the events, the followers and the player with their sheets ----

    def model_view(self):
        stage = self.stage
        for event in stage.events:
            event.sheet = fx.EVENT_SHEETS[event.id] if event.graphic else None
        for number, character in enumerate([stage.player] + stage.followers):
            character.sheet = fx.PARTY[number] if number < len(fx.PARTY) else None
        stage.player.overlays = list(fx.PLAYER_OVERLAYS)
        return View(stage.events, stage.followers, stage.player, stage.scroll_x, stage.scroll_y)

    def sheet_of(self, c):
        return self.sheets[c.sheet] if c.sheet else None

    def order_y(self, c, view):
        return T + q(c.precise_y - view.scroll_y)

    # ---- The draw order ----

    def walk(self, view):
        hs, ht = H, H // T
        v = ht + 2
        n = K * (self.map.height + 1)
        if self.map.height <= ht:
            n += 2 * K
        lists = [[[] for _ in range(n + 1)] for _ in range(3)]

        def append(which, c, code, raise_negative=False, always=False):
            sheet = self.sheet_of(c)
            bucket = tdiv(self.order_y(c, view), S)
            if raise_negative and bucket < 0:
                bucket = 0
            b = tmod(bucket, n)
            if not always and b > ((sheet.cell_h if sheet else 0) // T + v) * K:
                return
            if b >= 0:
                lists[which][b].append(code)

        for index, e in enumerate(view.events):
            if e.pass_through and not e.above_all:
                append(0, e, index)
        for index, e in enumerate(view.events):
            if not e.pass_through and not e.above_all:
                append(1, e, index)
        party = 2 if view.player.above_all else 0 if view.player.pass_through else 1
        for number in range(5, 0, -1):
            append(party, view.followers[number - 1], -10 - number, raise_negative=True)
        append(party, view.player, -10, raise_negative=True, always=True)
        for index, e in enumerate(view.events):
            if e.above_all:
                append(2, e, index)

        a = tdiv(view.scroll_y, 4)
        pixel_height = self.map.height * T
        a = tmod(a, pixel_height)
        while a < 0:
            a += pixel_height
        limit = (hs // T + 30) * T // S
        phase = (K - tmod(tdiv(a, S), K)) % K

        def tile_row(r):
            c = tdiv(r, K)
            row = c + tdiv(a - S, T) - 1 if 0 <= a < S else c + tdiv(a - S, T)
            return -1000 - (row if row > -1 else -2)

        codes = []
        for which in range(3):
            rows = lists[which]
            for r in range(min(len(rows), limit)):
                codes += rows[r]
                if which == 1 and r % K == phase:
                    codes.append(tile_row(r))
        return codes

    # ---- Sprites ----

    def in_bush(self, c):
        if c.jump_count != 0 or c.height >= 1:
            return False
        feet = [(c.x // 2, (c.y + 1) // 2), ((c.x + 1) // 2, (c.y + 1) // 2)]
        for layer in (2, 1, 0):
            if all(self.bush_bit(layer, x, y) for x, y in feet):
                return True
        return False

    def bush_bit(self, layer, x, y):
        if not (0 <= x < self.map.width and 0 <= y < self.map.height):
            return False
        v = self.map.layers[layer][x][y]
        index = v + 32 if v < EMPTY else v // EMPTY - 1
        if v // EMPTY == 1 or not 0 <= index < len(self.map.attributes):
            return False
        return bool(self.map.attributes[index] & 0x040)

    def draw_sprite(self, screen, blended, c, view):
        sheet = self.sheet_of(c)
        if sheet is None or c.opacity <= 0:
            return
        moving = c.moving or c.moving_prev or c.moving_prev2
        r = (c.direction - 2) // 2
        p, across = c.pattern, sheet.across
        shadow_cell = 1
        if sheet.layout == -1:
            cell = 1
        else:
            shadow_cell = r * self.shadow_across + p + 1
            if sheet.layout == 0:
                cell = r * across + p + 1
            elif sheet.layout == 1:
                cell = r * across + (p + 2 if moving else 1)
            else:
                cell = r * across + (across // 2 if moving else 0) + p + 1
        x = q(c.precise_x - view.scroll_x) + T // 2
        oy = q(c.precise_y - view.scroll_y) + T
        # The jump arc raises the sprite, not its place in the draw order.
        b = abs(c.jump_count - c.jump_peak)
        y = tdiv(3 * (b * b - c.jump_peak * c.jump_peak), 160 // T) + oy - c.height
        if x + sheet.cell_w < -T or x - sheet.cell_w > W + T or oy < -4 * T or y - sheet.cell_h > H + T:
            return
        bush = self.in_bush(c)
        alpha = c.opacity // 3 if bush else c.opacity
        half = self.shadow_w // 2
        shadow = self.shadow_cells[shadow_cell]
        self.put(screen, blended, shadow, x - half, oy - self.shadow_h, alpha)
        # The body, then each overlay with the same cell.
        for drawn in [sheet] + [self.sheets[name] for name in c.overlays]:
            piece = drawn.cells[cell]
            left = x - drawn.cell_w // 2
            if not bush:
                self.put(screen, blended, piece, left, y - drawn.cell_h, alpha)
                continue
            strip = T // 2
            self.put(screen, blended, piece[drawn.cell_h - strip:], left, y - strip, alpha)
            # The upper part in the alpha blend (kind + 1) even at full opacity.
            self.put(screen, blended, piece[:drawn.cell_h - strip], left, y - drawn.cell_h, c.opacity, True)

    @staticmethod
    def put(screen, blended, piece, x, y, alpha, alpha_mode=False):
        h, w = piece.shape[:2]
        x1, y1, x2, y2 = max(x, 0), max(y, 0), min(x + w, W), min(y + h, H)
        if x1 >= x2 or y1 >= y2:
            return
        source = piece[y1 - y:y2 - y, x1 - x:x2 - x]
        shown = source[:, :, 3] > 0
        target = screen[y1:y2, x1:x2].astype(np.int32)
        colour = source[:, :, :3].astype(np.int32)
        mixed = target + (colour - target) * alpha // 255
        target[shown] = mixed[shown]
        screen[y1:y2, x1:x2] = target.astype(np.uint8)
        if alpha != 255 or alpha_mode:
            blended[y1:y2, x1:x2] |= shown

    # ---- One frame ----

    def compose(self, number):
        """The back screen after frame number of the model, and the mask of the pixels blended
        half transparently."""
        self.advance_to(number)
        return self.compose_view(self.model_view())

    def compose_view(self, view):
        screen = np.zeros((H, W, 3), np.uint8)
        blended = np.zeros((H, W), bool)
        case = {"chip": T, "scale": 1, "zoom": 100, "tileset": 0, "map": "scene", "originX": tdiv(view.scroll_x, 4),
                "originY": tdiv(view.scroll_y, 4), "shakeX": 0, "shakeY": 0, "loopX": 0, "loopY": 0, "frame": 0,
                "images": 0, "passes": "012"}
        tiles = rc.TileComposer(case)
        tiles.draw(screen, 0, 0)
        for code in self.walk(view):
            if code <= -20:
                tiles.draw(screen, 1, -1000 - code)
            elif code >= 0:
                self.draw_sprite(screen, blended, view.events[code], view)
            elif code == -10:
                self.draw_sprite(screen, blended, view.player, view)
            else:
                self.draw_sprite(screen, blended, view.followers[-11 - code], view)
        tiles.draw(screen, 2, 0)
        if view.brightness != (255, 255, 255):
            # Every tile and sprite is drawn at the tone's brightness; as each draw either copies or
            # mixes linearly, the whole screen at that brightness is the same within rounding.
            screen = (screen.astype(np.int32) * np.array(view.brightness) // 255).astype(np.uint8)
            blended[:] = True
        return screen, blended


class View:
    def __init__(self, events, followers, player, scroll_x, scroll_y, brightness=(255, 255, 255)):
        self.events, self.followers, self.player = events, followers, player
        self.scroll_x, self.scroll_y, self.brightness = scroll_x, scroll_y, brightness


def drawn_fields(c):
    """What a sprite draws from: the sheet, positions, facing, pattern, moving history, opacity
    and jump."""
    return (c.sheet, c.x, c.y, c.precise_x, c.precise_y, c.direction, c.pattern, int(bool(c.moving)),
            int(bool(c.moving_prev)), int(bool(c.moving_prev2)), c.opacity, c.jump_count, c.jump_peak,
            tuple(c.overlays))


class Character:
    """A character as read out of the engine: one line of read_view()'s file, the FIELDS then its
    overlay chips joined by commas ("-" for none)."""

    FIELDS = ("sheet", "x", "y", "precise_x", "precise_y", "direction", "pattern", "moving", "moving_prev",
              "moving_prev2", "jump_count", "height", "pass_through", "above_all", "opacity", "jump_peak")

    def __init__(self, words):
        values = dict(zip(self.FIELDS, words))
        self.sheet = None if values["sheet"] == "-" else values["sheet"]
        for name in self.FIELDS[1:]:
            setattr(self, name, int(values[name]))
        overlays = words[len(self.FIELDS)] if len(words) > len(self.FIELDS) else "-"
        self.overlays = [] if overlays == "-" else overlays.split(",")


def read_view(path):
    """The file a test writes: "scroll X Y", "tone R G B" (the current screen tone), then one
    "event", "follower" or "player" line per character with Character.FIELDS, events in list
    order. Unless the tone's three levels are all above 0, tiles and sprites are drawn at the
    brightness 255 + level for each level of 0 or below and 255 for the others."""
    events, followers, player, scroll, brightness = [], [], None, (0, 0), (255, 255, 255)
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        kind, *words = line.split()
        if kind == "scroll":
            scroll = tuple(int(w) for w in words)
        elif kind == "tone":
            tone = [int(w) for w in words]
            if not all(level >= 1 for level in tone):
                brightness = tuple(255 + level if level < 1 else 255 for level in tone)
        elif kind == "event":
            events.append(Character(words))
        elif kind == "follower":
            followers.append(Character(words))
        elif kind == "player":
            player = Character(words)
    return View(events, followers, player, scroll[0], scroll[1], brightness)


def main(argv):
    out = Path(argv[1])
    composer = Composer()
    for number in sorted(int(a) for a in argv[2:]):
        screen, _ = composer.compose(number)
        Image.fromarray(screen).save(out / ("frame%d.png" % number))


if __name__ == "__main__":
    main(sys.argv)
