"""Reference model of a map character's motion: single steps with sliding, the per-frame glide,
jumps and walking animation, pixel shifts, and the compound moves and turns (random, approach,
flee, target, step back), with the engine's Park-Miller random numbers. It writes the scenario
table the engine's motion test replays frame for frame: tests/fixtures/map/character_motion.txt,
and the maps of those scenarios, which tests/engine/map/make_character_fixtures.py stores as game
data.

    python3 tools/map/character_model.py [OUT_FILE]

Units: grid positions in half tiles, drawn positions in quarter pixels, sub-tile offsets in
pixels; directions are numpad codes. Tile passability is the tile-query reference's.
"""

import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tile_query_reference as tiles  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DEFAULT_OUT = ROOT / "tests" / "fixtures" / "map" / "character_motion.txt"

TILE_SIZE = 32
ANIMATION_THRESHOLDS = [0, 6, 10, 16, 24, 60, 84]


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def clamp(value, low, high):
    return max(low, min(high, value))


class ParkMiller:
    """The engine's generator: state x 16807 mod 2^31 - 1, values above 2,000,000,000 skipped."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        while True:
            self.state = self.state * 16807 % 2147483647
            if self.state <= 2000000000:
                return self.state


# --- The maps ---

EMPTY = tiles.EMPTY_AUTOTILE
WALL_CHIP = 1        # blocks every direction
NO_DOWN_CHIP = 2     # its bit 0x1: no step down out of the tile's upper half


def build_map(name, width, height, walls, no_down=(), loop=(False, False)):
    layers = tiles.empty_layers(width, height)
    for x in range(width):
        for y in range(height):
            layers[0][x][y] = 0
    for x, y in walls:
        layers[0][x][y] = WALL_CHIP
    for x, y in no_down:
        layers[0][x][y] = NO_DOWN_CHIP
    attributes = [0] * 48
    attributes[32 + WALL_CHIP] = 0x00F
    attributes[32 + NO_DOWN_CHIP] = 0x001
    return tiles.Map(name, width, height, layers, attributes, [0] * 48, loop_x=loop[0], loop_y=loop[1])


# Map rows of the fixture's System database, in this order.
MAPS = [
    build_map("room", 20, 15, walls=[(7, 5), (5, 3), (8, 5), (12, 9)], no_down=[(4, 5)]),
    build_map("ring", 20, 15, walls=[(0, 7), (10, 0)], loop=(True, True)),
]
ROOM, RING = 0, 1


# --- Characters ---

class Settings:
    def __init__(self, chip_directions=8, move_directions=8, patterns=3, whole_tile=0, tall=0,
                 looping_animation=0, version=10000, frame_step=1, diagonal=(100, 100)):
        self.chip_directions = chip_directions
        self.move_directions = move_directions
        self.patterns = patterns
        self.whole_tile = whole_tile
        self.tall = tall
        self.looping_animation = looping_animation
        self.version = version
        self.frame_step = frame_step
        self.diagonal = diagonal


class World:
    def __init__(self, map_, settings, seed):
        self.map = map_
        self.settings = settings
        self.random = ParkMiller(seed)
        self.events = []
        self.player = Character(self, character_id=-2, is_player=True)


class Character:
    def __init__(self, world, character_id=50, is_player=False, graphic=True):
        s = world.settings
        self.world = world
        self.id = character_id
        self.is_player = is_player
        self.is_follower = False
        self.graphic = graphic
        self.x = self.y = 0
        self.precise_x = self.precise_y = 0
        self.sub_x = self.sub_y = 0
        self.direction = 2
        self.stand_pattern = self.cycle_middle = 2 if s.patterns == 5 else 1
        self.pattern = self.stand_pattern
        self.anim_step = 0
        self.anim_timer = 0.0
        self.stop_count = 0
        self.jump_count = self.jump_peak = 0
        self.move_speed = 3
        self.anim_speed = 2
        self.walk_anim = True
        self.step_anim = False
        self.anim_mode = 0
        self.direction_fix = False
        self.pass_through = False
        self.eight_dir_chip = s.chip_directions == 8
        self.tall = s.tall == 1
        self.step_size = 2 if s.whole_tile == 1 else 1
        self.slide_along = False
        self.slide_once = False
        self.last_step_dir = 0
        self.moving = False
        self.shift_moving = 0
        self.shift_crossed = 0
        self.shift_done_x = self.shift_done_y = 0

    # Placement (unit 1: half tiles) and the moving flag.
    def place(self, x, y):
        self.x, self.y = x, y
        self.sub_x = self.sub_y = 0
        self.precise_x = x * TILE_SIZE * 2
        self.precise_y = y * TILE_SIZE * 2

    def update_moving_flag(self):
        self.moving = not (self.precise_x - 4 * self.sub_x == self.x * TILE_SIZE * 2 and
                           self.precise_y - 4 * self.sub_y == self.y * TILE_SIZE * 2)
        return self.moving

    # --- Passability ---

    def can_step(self, x, y, direction):
        if not self.can_step_from(x, y, direction):
            return False
        if self.step_size == 1 and self.tall:
            return self.can_step_from(x, y - 1, direction)
        return True

    def can_step_from(self, x, y, direction):
        m = self.world.map
        s = self.step_size
        tx = x + s if direction in (3, 6, 9) else x - s if direction in (1, 4, 7) else x
        ty = y + s if direction in (1, 2, 3) else y - s if direction in (7, 8, 9) else y
        g = 1 if s == 1 and self.tall else 0
        span_x, span_y = 2 * m.width, 2 * m.height
        if not m.loop_x and (tx < 0 or tx >= span_x - 1):
            return False
        if not m.loop_y and (ty + g < 0 or ty + g >= span_y):
            return False
        if m.loop_x:
            tx %= span_x
        if m.loop_y:
            ty %= span_y
        if self.pass_through:
            return True
        if not tiles.can_pass_tile(m, x, y, direction, s):
            return False
        if not tiles.can_pass_tile(m, tx, ty, 10 - direction, s):
            return False
        # Columns wrap only on a looping map: a plain map's last half column does not adjoin its
        # first, while someone at column -1 stands half over column 0.
        column = (lambda c: c % span_x) if m.loop_x else (lambda c: c)
        columns = (column(tx - 1), column(tx), column(tx + 1))
        # The row below wraps only on a looping map (on a plain map the tiles have refused the
        # last row already).
        below = (ty + 1) % span_y if m.loop_y else ty + 1
        party = self.is_player or self.is_follower
        for event in self.world.events:
            if event.id == self.id:
                continue
            row = event.y % span_y
            rows_meet = row == ty or (event.tall and row == below)
            if rows_meet and column(event.x) in columns and not event.pass_through:
                if not party or event.graphic:
                    return False
        if not self.is_player:
            player = self.world.player
            row = player.y % span_y
            rows_meet = row == ty or (player.tall and row == below)
            if rows_meet and column(player.x) in columns and not player.pass_through and self.graphic:
                return False
        return True

    # --- Single steps ---

    def take(self, direction, facing):
        s = self.step_size
        self.last_step_dir = direction
        if not self.direction_fix:
            self.direction = facing
        self.x += s if direction in (3, 6, 9) else -s if direction in (1, 4, 7) else 0
        self.y += s if direction in (1, 2, 3) else -s if direction in (7, 8, 9) else 0
        self.stop_count = 0

    def clean_after_down(self):
        if self.sub_y > 0 and not self.can_step(self.x, self.y, 2):
            self.sub_y = 0

    def clean_after_right(self):
        if self.sub_x > 0 and not self.can_step(self.x, self.y, 6):
            self.sub_x = 0

    def straight(self, direction, turn_first):
        if turn_first and not self.direction_fix:
            self.direction = direction
            self.stop_count = 0
        if self.can_step(self.x, self.y, direction):
            self.take(direction, direction)
            if direction == 2:
                self.clean_after_down()
            if direction == 6:
                self.clean_after_right()
        else:
            if direction == 4:
                self.sub_x = 0
            if direction == 8:
                self.sub_y = 0

    def diagonal(self, direction, turn_first):
        horizontal = 6 if direction in (3, 9) else 4
        vertical = 2 if direction in (1, 3) else 8
        s = self.step_size
        if self.eight_dir_chip:
            facing = direction
        elif self.direction == 10 - horizontal:
            facing = horizontal
        else:
            facing = vertical
        if turn_first and not self.direction_fix:
            self.direction = facing
            self.stop_count = 0
        x, y = self.x, self.y
        beside_y = y + (s if vertical == 2 else -s)
        beside_x = x + (s if horizontal == 6 else -s)
        taken = None
        if (self.can_step(x, y, vertical) and self.can_step(x, beside_y, horizontal) and
                self.can_step(x, y, horizontal) and self.can_step(beside_x, y, vertical)):
            self.take(direction, facing)
            taken = "diagonal"
        elif self.slide_along or self.slide_once:
            if self.last_step_dir != vertical and self.can_step(x, y, vertical):
                self.take(vertical, facing)
                taken = "vertical"
            elif self.can_step(x, y, horizontal):
                self.take(horizontal, facing)
                taken = "horizontal"
            elif self.can_step(x, y, vertical):
                self.take(vertical, facing)
                taken = "vertical"
        if taken is None:
            return
        # Which sub-tile offsets each step cleans.
        if direction == 1:
            if taken == "horizontal":
                self.sub_y = 0
            if taken == "vertical":
                self.sub_x = 0
            if taken in ("diagonal", "vertical"):
                self.clean_after_down()
        elif direction == 3:
            if taken in ("diagonal", "horizontal"):
                self.clean_after_right()
            if taken in ("diagonal", "vertical"):
                self.clean_after_down()
        elif direction == 7:
            if taken == "horizontal":
                self.sub_y = 0
            if taken == "vertical":
                self.sub_x = 0
        else:
            if taken == "diagonal":
                self.clean_after_right()
            if taken == "horizontal":
                self.sub_y = 0
                self.clean_after_right()
            if taken == "vertical":
                self.sub_x = 0

    def step(self, direction, turn_first):
        if direction in (2, 4, 6, 8):
            self.straight(direction, turn_first)
        elif direction in (1, 3, 7, 9):
            self.diagonal(direction, turn_first)

    # --- One frame ---

    def walk_speed(self):
        return 2 ** clamp(self.move_speed, 0, 6)

    def threshold(self):
        level = clamp(self.anim_speed, 0, 6)
        value = ANIMATION_THRESHOLDS[level]
        if self.world.settings.patterns == 5:
            if 1 <= level <= 4:
                value //= 2
            elif level == 5:
                value = value * 2 // 3
            elif level == 6:
                value = value * 3 // 4
        return value

    def advance(self):
        f = self.world.settings.frame_step
        v = self.walk_speed() * f
        tx = (self.x * TILE_SIZE + 2 * self.sub_x) * 2
        ty = (self.y * TILE_SIZE + 2 * self.sub_y) * 2
        percent_x, percent_y = self.world.settings.diagonal
        stride_x = max(1, v * percent_x // 100)
        stride_y = max(1, v * percent_y // 100)
        px, py = self.precise_x, self.precise_y
        if py < ty:
            py = min(py + (v if px == tx else stride_y), ty)
        if px > tx:
            px = max(px - (v if py == ty else stride_x), tx)
        if px < tx:
            px = min(px + (v if py == ty else stride_x), tx)
        if py > ty:
            py = max(py - (v if px == tx else stride_y), ty)
        self.precise_x, self.precise_y = px, py
        if px - 4 * self.sub_x > self.x * TILE_SIZE * 2 and py - 4 * self.sub_y == self.y * TILE_SIZE * 2:
            self.slide_once = False
        if px == tx and py == ty:
            self.stop_count += f
        if self.walk_anim:
            self.anim_timer += f
        elif self.step_anim:
            self.anim_timer += 0.75 * f

    def update(self):
        f = self.world.settings.frame_step
        if self.jump_count < 1:
            if not self.update_moving_flag() and self.shift_moving == 0:
                if self.anim_mode == 1 and self.walk_anim:
                    self.anim_timer += f
                elif self.step_anim:
                    self.anim_timer += 0.75 * f
                elif self.pattern != self.stand_pattern:
                    self.anim_timer += f
                self.stop_count += f
            else:
                self.advance()
        else:
            self.jump_count = max(0, self.jump_count - f)
            tx = (self.x * TILE_SIZE + 2 * self.sub_x) * 2
            ty = (self.y * TILE_SIZE + 2 * self.sub_y) * 2
            self.precise_x = tdiv(self.precise_x * self.jump_count + tx, self.jump_count + 1)
            self.precise_y = tdiv(self.precise_y * self.jump_count + ty, self.jump_count + 1)
        self.animate()

    def animate(self):
        if not self.anim_timer > self.threshold():
            return
        f = self.world.settings.frame_step
        count = self.world.settings.patterns
        if not self.step_anim and self.stop_count > f and self.anim_mode == 0:
            self.pattern = self.stand_pattern
            self.anim_step = 0
        elif not self.world.settings.looping_animation:
            if count == 3:
                self.anim_step = (self.anim_step + 1) % 4
                if self.anim_step <= 1:
                    self.pattern = self.cycle_middle + self.anim_step
                else:
                    self.pattern = self.cycle_middle - self.anim_step + 2
            elif count == 5:
                self.anim_step = (self.anim_step + 1) % 8
                if self.anim_step <= 4:
                    self.pattern = self.cycle_middle - abs(2 - self.anim_step) + 2
                else:
                    self.pattern = abs(6 - self.anim_step) - 2 + self.cycle_middle
        else:
            count = max(count, 1)
            self.anim_step = (self.anim_step + 1) % count
            self.pattern = (self.cycle_middle + self.anim_step) % count
        self.anim_timer = 0.0

    # --- Pixel shift ---

    def shift(self, dx, dy):
        h = TILE_SIZE // 2
        px0, py0 = self.precise_x, self.precise_y
        kept = self.step_size
        self.step_size = 1
        if dx != 0:
            self.shift_moving = 1
            if dx > 0:
                while True:
                    if not self.can_step(self.x, self.y, 6) or (self.sub_y > 0 and not self.can_step(self.x + 1, self.y, 2)):
                        self.precise_x -= 4 * self.sub_x
                        self.sub_x = 0
                        break
                    if dx + self.sub_x < h:
                        self.sub_x += dx
                        self.precise_x += 4 * dx
                        break
                    self.x += 1
                    self.shift_crossed = 1
                    self.precise_x += 4 * h
                    if dx == h:
                        break
                    dx -= h
            else:
                while dx != 0:
                    if not self.can_step(self.x, self.y, 4) or (self.sub_y > 0 and not self.can_step(self.x - 1, self.y, 2)):
                        m = max(dx, -self.sub_x)
                        self.precise_x += 4 * m
                        self.sub_x += m
                        break
                    if dx + self.sub_x >= 0:
                        self.sub_x += dx
                        self.precise_x += 4 * dx
                        break
                    self.x -= 1
                    self.shift_crossed = 1
                    self.precise_x -= 4 * h
                    dx += h
        if dy != 0:
            self.shift_moving = 1
            if dy > 0:
                while True:
                    if not self.can_step(self.x, self.y, 2) or (self.sub_x > 0 and not self.can_step(self.x, self.y + 1, 6)):
                        self.precise_y -= 4 * self.sub_y
                        self.sub_y = 0
                        break
                    if dy + self.sub_y < h:
                        self.sub_y += dy
                        self.precise_y += 4 * dy
                        break
                    self.y += 1
                    self.shift_crossed = 1
                    self.precise_y += 4 * h
                    if dy == h:
                        break
                    dy -= h
            else:
                while dy != 0:
                    if not self.can_step(self.x, self.y, 8) or (self.sub_x > 0 and not self.can_step(self.x, self.y - 1, 6)):
                        m = max(dy, -self.sub_y)
                        self.precise_y += 4 * m
                        self.sub_y += m
                        break
                    if dy + self.sub_y >= 0:
                        self.sub_y += dy
                        self.precise_y += 4 * dy
                        break
                    self.y -= 1
                    self.shift_crossed = 1
                    self.precise_y -= 4 * h
                    dy += h
        self.shift_done_x += tdiv(self.precise_x - px0, 4)
        self.shift_done_y += tdiv(self.precise_y - py0, 4)
        self.step_size = kept

    # --- Compound moves ---

    def loop_distance(self, d, loops, span):
        if not loops:
            return d
        up, down = d + span, d - span
        if abs(up) < abs(d) and abs(up) < abs(down):
            return up
        if abs(down) < abs(d):
            return down
        return d

    def adjusted(self, target):
        return (target.x + (1 if target.sub_x >= TILE_SIZE // 4 else 0),
                target.y + (1 if target.sub_y >= TILE_SIZE // 4 else 0))

    def difference(self, tx, ty):
        m = self.world.map
        return (self.loop_distance(self.x - tx, m.loop_x, 2 * m.width),
                self.loop_distance(self.y - ty, m.loop_y, 2 * m.height))

    def random_step(self):
        order = [2, 4, 6, 8, 1, 3, 7, 9]
        ways = self.world.settings.move_directions
        if ways == 8:
            self.step(order[self.world.random.next() % 8], False)
        elif ways == 4:
            self.step(order[self.world.random.next() % 4], False)

    def toward_player(self):
        player = self.world.player
        dx, dy = self.difference(player.x, player.y)
        self.toward(dx, dy)

    def toward_target(self, by_character, a, b):
        if by_character:
            if not self.world.events:
                return
            if a == -2:
                target = self.world.player
            else:
                found = [e for e in self.world.events if e.id == a and a >= 0]
                if not found:
                    return
                target = found[0]
            dx, dy = self.difference(*self.adjusted(target))
        else:
            # A tile is a fixed place: its way is the one its coordinates give, also on a looping
            # map.
            dx, dy = self.x - 2 * a, self.y - 2 * b
        self.toward(dx, dy)

    def tie(self, ax, ay):
        if ax == ay:
            if self.world.random.next() % 2 == 0:
                ax += 1
            else:
                ay += 1
        return ax, ay

    def toward(self, dx, dy):
        if dx == 0 and dy == 0:
            return
        ways = self.world.settings.move_directions
        if ways == 8:
            self.slide_once = True
            if dx == 0:
                self.step(8 if dy > 0 else 2, True)
            elif dy == 0:
                self.step(4 if dx > 0 else 6, True)
            elif dx < 0:
                self.step(9 if dy > 0 else 3, True)
            else:
                self.step(7 if dy > 0 else 1, True)
        elif ways == 4:
            ax, ay = self.tie(abs(dx), abs(dy))
            if ax > ay:
                self.step(6 if dx <= 0 else 4, True)
                if not self.update_moving_flag() and dy != 0:
                    self.step(8 if dy > 0 else 2, True)
            else:
                self.step(2 if dy <= 0 else 8, True)
                if not self.update_moving_flag() and dx != 0:
                    self.step(4 if dx > 0 else 6, True)

    def away_from_player(self):
        player = self.world.player
        dx, dy = self.difference(player.x, player.y)
        if dx == 0 and dy == 0:
            return
        s = self.world.settings
        if s.move_directions == 8 and s.version >= 220:
            self.slide_once = True
            if dx != 0 and dy != 0 and not (abs(dx) > 3 * abs(dy) or abs(dy) > 3 * abs(dx)):
                if dx <= 0:
                    self.step(1 if dy > 0 else 7, True)
                else:
                    self.step(3 if dy > 0 else 9, True)
            elif dx != 0 and (dy == 0 or abs(dx) > abs(dy)):
                self.step(6 if dx > 0 else 4, True)
            else:
                self.step(2 if dy > 0 else 8, True)
            return
        ax, ay = self.tie(abs(dx), abs(dy))
        if ay < ax:
            self.step(4 if dx <= 0 else 6, True)
            if not self.update_moving_flag() and dy != 0:
                self.step(2 if dy > 0 else 8, True)
        else:
            self.step(8 if dy <= 0 else 2, True)
            if not self.update_moving_flag() and dx != 0:
                self.step(6 if dx > 0 else 4, True)

    def step_back(self):
        opposite = {1: 9, 2: 8, 3: 7, 4: 6, 6: 4, 7: 3, 8: 2, 9: 1}
        kept = self.direction_fix
        self.direction_fix = True
        if self.direction in opposite:
            self.step(opposite[self.direction], False)
        self.direction_fix = kept

    def jump(self, dx, dy):
        a, b = dx * self.step_size, dy * self.step_size
        if (a, b) != (0, 0) and not self.direction_fix:
            self.stop_count = 0
            if abs(b) >= abs(a):
                self.direction = 8 if b < 0 else 2
            else:
                self.direction = 4 if a < 0 else 6
        if (a, b) != (0, 0) and not self.can_step(self.x + a, self.y + b, 0):
            return
        if self.walk_anim or self.step_anim:
            self.pattern = self.stand_pattern
        self.anim_timer = 0.0
        self.x += a
        self.y += b
        self.stop_count = 0
        self.jump_peak = tdiv(math.isqrt(a * a + b * b) - self.move_speed + 15, 2)
        self.jump_count = 2 * self.jump_peak

    # --- Turns ---

    CLOCKWISE_EIGHT = {1: 4, 2: 1, 3: 2, 4: 7, 6: 3, 7: 8, 8: 9, 9: 6}
    CLOCKWISE_FOUR = {2: 4, 4: 8, 6: 2, 8: 6}
    COUNTER_EIGHT = {1: 2, 2: 3, 3: 6, 4: 1, 6: 9, 7: 4, 8: 7, 9: 8}
    COUNTER_FOUR = {2: 6, 4: 2, 6: 8, 8: 4}

    def face(self, facing):
        self.direction = facing
        self.stop_count = 0

    def turn(self, table_eight, table_four):
        if self.direction_fix:
            return
        table = table_eight if self.eight_dir_chip else table_four
        if self.direction in table:
            self.face(table[self.direction])

    def turn_difference(self):
        m = self.world.map
        player = self.world.player
        adj_x, adj_y = self.adjusted(player)
        adj_x -= player.x
        adj_y -= player.y

        def axis(raw, adjustment, loops, span):
            if loops and abs(raw + span) < abs(raw):
                return raw + span
            if loops and abs(raw - span) < abs(raw):
                return raw - span
            return raw - adjustment
        return (axis(self.x - player.x, adj_x, m.loop_x, 2 * m.width),
                axis(self.y - player.y, adj_y, m.loop_y, 2 * m.height))

    def turn_toward(self):
        if self.direction_fix:
            return
        dx, dy = self.turn_difference()
        if dx == 0 and dy == 0:
            return
        if dx == 0 or dy == 0 or abs(dx) > 3 * abs(dy) or abs(dy) > 3 * abs(dx):
            if abs(dy) < abs(dx):
                self.face(6 if dx <= 0 else 4)
            else:
                self.face(8 if dy > 0 else 2)
        elif self.eight_dir_chip:
            if dx <= 0:
                self.face(3 if dy <= 0 else 9)
            else:
                self.face(1 if dy <= 0 else 7)
        else:
            horizontal = 6 if dx <= 0 else 4
            self.face(horizontal if self.direction == 10 - horizontal else (8 if dy > 0 else 2))

    def turn_away(self):
        if self.direction_fix:
            return
        dx, dy = self.turn_difference()
        if dx == 0 and dy == 0:
            return
        s = self.world.settings
        within = dx != 0 and dy != 0 and not (abs(dx) > 3 * abs(dy) or abs(dy) > 3 * abs(dx))
        if s.move_directions == 4 or s.version < 220 or not within:
            if abs(dy) >= abs(dx):
                self.face(8 if dy <= 0 else 2)
            else:
                self.face(4 if dx <= 0 else 6)
        elif self.eight_dir_chip:
            if dx <= 0:
                self.face(7 if dy <= 0 else 1)
            else:
                self.face(9 if dy <= 0 else 3)
        else:
            horizontal = 4 if dx <= 0 else 6
            self.face(horizontal if self.direction == 10 - horizontal else (8 if dy <= 0 else 2))


def face_by_vector(dx, dy):
    """The eight-way facing nearest to (dx, dy), y pointing down."""
    angle = math.atan2(dx, -dy)
    tenths = int(angle / 3.1415926535 * 1800 + 3600) % 3600
    return [8, 9, 6, 3, 2, 1, 4, 7, 8][(tenths + 225) // 450]


# --- Scenarios ---

# Field names of the table (the engine's) and the model's attributes they set.
SETTABLE = {
    "moveSpeed": "move_speed", "animSpeed": "anim_speed", "walkAnim": "walk_anim",
    "stepAnim": "step_anim", "directionFix": "direction_fix", "slideAlong": "slide_along",
    "direction": "direction", "graphic": "graphic", "passThrough": "pass_through",
    "animMode": "anim_mode", "stepSize": "step_size",
}


class Scenario:
    """A character on a map, then a script: ("do", action, args...) or ("run", frames)."""

    def __init__(self, name, map_row=ROOM, settings=None, seed=12345, player=(36, 2, 0, 0),
                 events=(), subject=(10, 10), sets=(), script=()):
        self.name = name
        self.map_row = map_row
        self.settings = settings or Settings()
        self.seed = seed
        self.player = player
        self.events = list(events)
        self.subject = subject
        self.sets = list(sets)
        self.script = list(script)


def perform(character, action, args):
    if action == "step":
        character.step(args[0], bool(args[1]))
    elif action == "random":
        character.random_step()
    elif action == "toward":
        character.toward_player()
    elif action == "away":
        character.away_from_player()
    elif action == "target":
        character.toward_target(bool(args[0]), args[1], args[2])
    elif action == "back":
        character.step_back()
    elif action == "jump":
        character.jump(args[0], args[1])
    elif action == "shift":
        character.shift(args[0], args[1])
    elif action == "clockwise":
        character.turn(Character.CLOCKWISE_EIGHT, Character.CLOCKWISE_FOUR)
    elif action == "counterclockwise":
        character.turn(Character.COUNTER_EIGHT, Character.COUNTER_FOUR)
    elif action == "turntoward":
        character.turn_toward()
    elif action == "turnaway":
        character.turn_away()
    else:
        raise ValueError(action)


def run_scenario(scenario):
    """The scenario's table lines, each frame's trace after its frame."""
    s = scenario.settings
    world = World(MAPS[scenario.map_row], s, scenario.seed)
    lines = ["scenario " + scenario.name, "map %d" % scenario.map_row,
             "basic %d %d %d %d %d %d %d" % (s.chip_directions, s.move_directions, s.patterns, s.whole_tile,
                                             s.tall, s.looping_animation, s.version),
             "frameStep %d" % s.frame_step, "diagonal %d %d" % s.diagonal, "seed %d" % scenario.seed]
    px, py, psx, psy = scenario.player
    world.player.place(px, py)
    world.player.sub_x, world.player.sub_y = psx, psy
    lines.append("player %d %d %d %d" % scenario.player)
    for event_id, ex, ey, graphic, through, tall in scenario.events:
        event = Character(world, character_id=event_id, graphic=bool(graphic))
        event.place(ex, ey)
        event.pass_through = bool(through)
        event.tall = bool(tall)
        world.events.append(event)
        lines.append("event %d %d %d %d %d %d" % (event_id, ex, ey, graphic, through, tall))
    subject = Character(world)
    subject.place(*scenario.subject)
    lines.append("subject %d %d" % scenario.subject)
    for field, value in scenario.sets:
        setattr(subject, SETTABLE[field], value)
        lines.append("set %s %d" % (field, value))
    for entry in scenario.script:
        if entry[0] == "do":
            perform(subject, entry[1], entry[2:])
            lines.append(" ".join(["do", entry[1]] + [str(a) for a in entry[2:]]))
            continue
        for _ in range(entry[1]):
            subject.update()
            c = subject
            lines.append("trace %d %d %d %d %d %d %d %d %d" % (c.x, c.y, c.precise_x, c.precise_y, c.sub_x, c.sub_y,
                                                               c.direction, c.pattern, c.jump_count))
            # The player and event updates clear the shift of the frame.
            c.shift_moving = c.shift_crossed = 0
            c.shift_done_x = c.shift_done_y = 0
    lines.append("end")
    return lines


def do(action, *args):
    return ("do", action) + args


def run(frames):
    return ("run", frames)


def scenarios():
    found = []
    for whole in (0, 1):
        for speed in range(7):
            frames = (64 << whole) // (1 << speed) + 2
            found.append(Scenario("%s-tile steps at speed %d" % ("whole" if whole else "half", speed),
                                  settings=Settings(whole_tile=whole), sets=[("moveSpeed", speed)],
                                  script=[do("step", 6, 1), run(frames), do("step", 2, 1), run(frames)]))
    for percent in ((50, 100), (100, 30), (1, 1)):
        found.append(Scenario("diagonals at %d and %d percent" % percent, settings=Settings(diagonal=percent),
                              sets=[("moveSpeed", 4)],
                              script=[do("step", 3, 1), run(10), do("step", 7, 1), run(10), do("step", 9, 0), run(8)]))
    found.append(Scenario("a blocked down-left slides down, then left", subject=(10, 10),
                          sets=[("slideAlong", 1), ("moveSpeed", 5)],
                          script=[do("step", 1, 1), run(4), do("step", 1, 1), run(4), do("step", 1, 1), run(4),
                                  do("step", 1, 1), run(4)]))
    found.append(Scenario("four-direction chips turn on diagonals", settings=Settings(chip_directions=4),
                          sets=[("direction", 6), ("moveSpeed", 4)],
                          script=[do("step", 1, 1), run(5), do("step", 9, 1), run(5), do("step", 7, 0), run(5)]))
    for whole in (0, 1):
        found.append(Scenario("jumps with %s-tile steps" % ("whole" if whole else "half"),
                              settings=Settings(whole_tile=whole),
                              script=[do("jump", 0, 0), run(14), do("jump", 2, 0), run(18), do("jump", -1, 3), run(20),
                                      do("jump", 0, -40), run(3)]))
    found.append(Scenario("thirty frames a second", settings=Settings(frame_step=2),
                          sets=[("moveSpeed", 4), ("stepAnim", 1)],
                          script=[do("step", 4, 1), run(4), do("step", 3, 1), run(4), do("jump", 1, 1), run(10)]))
    found.append(Scenario("pixel shifts", subject=(10, 10),
                          script=[do("shift", 3, 0), run(1), do("shift", 20, 0), run(2), do("shift", 0, 30), run(1),
                                  do("shift", -45, -7), run(1), do("shift", 70, 0), run(2), do("shift", 0, -90), run(2),
                                  do("step", 6, 1), run(12)]))
    found.append(Scenario("pixel shifts along walls", subject=(12, 8),
                          script=[do("shift", 5, 9), run(1), do("shift", 40, 0), run(1), do("shift", 0, 40), run(1),
                                  do("shift", -3, 0), run(1), do("shift", 0, -50), run(1)]))
    found.append(Scenario("turns", settings=Settings(chip_directions=8), player=(16, 4, 0, 0),
                          script=[do("clockwise"), run(1), do("clockwise"), run(1), do("counterclockwise"), run(1),
                                  do("turntoward"), run(1), do("turnaway"), run(1)]))
    found.append(Scenario("turns of four-direction chips", settings=Settings(chip_directions=4, version=219),
                          player=(13, 13, 9, 0),
                          script=[do("clockwise"), run(1), do("turntoward"), run(1), do("turnaway"), run(1),
                                  do("counterclockwise"), run(1), do("turntoward"), run(1)]))
    found.append(Scenario("approaching across the seam", map_row=RING, subject=(1, 4), player=(37, 4, 0, 0),
                          sets=[("moveSpeed", 5)],
                          script=[do("toward"), run(3), do("toward"), run(3), do("toward"), run(3), do("toward"), run(3)]))
    for seed in (1, 12345, 2000000000):
        found.append(Scenario("a four-way tie broken by the random bit, seed %d" % seed,
                              settings=Settings(move_directions=4), seed=seed, player=(16, 16, 0, 0),
                              sets=[("moveSpeed", 6)],
                              script=[do("toward"), run(2)] * 6))
    for ways in (8, 4):
        found.append(Scenario("random steps, %d-way" % ways, settings=Settings(move_directions=ways), seed=777,
                              sets=[("moveSpeed", 5)], script=[do("random"), run(3)] * 16))
    for version in (220, 219):
        found.append(Scenario("fleeing at version %d" % version, settings=Settings(version=version),
                              player=(8, 7, 0, 0), sets=[("moveSpeed", 5)],
                              script=[do("away"), run(3)] * 5))
    found.append(Scenario("the player's offset counts for a step toward it by ID only",
                          events=[(1, 0, 0, 0, 0, 0)], player=(16, 10, 0, 9), sets=[("moveSpeed", 6)],
                          script=[do("target", 1, -2, 0), run(2), do("toward"), run(2)]))
    found.append(Scenario("an approach slides along a wall", subject=(12, 16), player=(18, 4, 0, 0),
                          sets=[("moveSpeed", 5)], script=[do("toward"), run(3)] * 10))
    found.append(Scenario("a flee slides along a wall", subject=(12, 14), player=(8, 20, 0, 0),
                          sets=[("moveSpeed", 5)], script=[do("away"), run(3)] * 8))
    found.append(Scenario("a four-way approach in whole tiles past a tall event",
                          settings=Settings(move_directions=4, whole_tile=1), player=(30, 20, 0, 0),
                          events=[(2, 14, 13, 1, 0, 1)], sets=[("moveSpeed", 5)],
                          script=[do("toward"), run(3)] * 10))
    found.append(Scenario("stepping back", sets=[("direction", 9), ("moveSpeed", 5)],
                          script=[do("back"), run(3), do("step", 4, 1), run(3), do("back"), run(3)]))
    found.append(Scenario("toward an event and a tile", events=[(3, 20, 4, 1, 0, 0)], sets=[("moveSpeed", 5)],
                          script=[do("target", 1, 3, 0), run(3)] * 4 + [do("target", 0, 2, 9), run(3)] * 3 +
                          [do("target", 1, -9, 0), run(1), do("target", 1, 4, 0), run(1)]))
    found.append(Scenario("toward a tile across the seam of a looping map", map_row=RING, subject=(1, 4),
                          sets=[("moveSpeed", 5)], script=[do("target", 0, 19, 2), run(3)] * 3))
    for map_row in (ROOM, RING):
        found.append(Scenario("a tall event on the first row and the last row, %s" % ("looping" if map_row else "plain"),
                              map_row=map_row, subject=(4, 27), events=[(6, 4, 0, 1, 0, 1)], sets=[("moveSpeed", 6)],
                              script=[do("step", 2, 1), run(2), do("step", 2, 1), run(2)]))
    found.append(Scenario("events block and the party passes", events=[(3, 12, 10, 1, 0, 0), (4, 8, 10, 0, 0, 1)],
                          sets=[("moveSpeed", 6)],
                          script=[do("step", 6, 1), run(2), do("step", 4, 1), run(2), do("step", 4, 1), run(2)]))
    found.append(Scenario("five patterns", settings=Settings(patterns=5), sets=[("stepAnim", 1), ("animSpeed", 1)],
                          script=[run(30), do("step", 2, 1), run(20)]))
    found.append(Scenario("levels outside the tables read their nearest entry",
                          sets=[("moveSpeed", 9), ("animSpeed", -3), ("stepAnim", 1)],
                          script=[do("step", 2, 1), run(3), do("jump", 1, 0), run(8), do("step", 4, 1), run(3)]))
    found.append(Scenario("looping animation", settings=Settings(patterns=4, looping_animation=1),
                          sets=[("walkAnim", 1), ("animMode", 1), ("animSpeed", 0)], script=[run(9)]))
    found.append(Scenario("a tall character at the top edge", settings=Settings(tall=1), subject=(10, 1),
                          events=[(5, 10, 29, 1, 0, 0)], player=(11, 29, 0, 0), sets=[("moveSpeed", 6)],
                          script=[do("step", 8, 1), run(2), do("step", 8, 1), run(2)]))
    found.append(Scenario("tall characters", settings=Settings(tall=1), subject=(10, 13),
                          sets=[("moveSpeed", 6)],
                          script=[do("step", 8, 1), run(2), do("step", 8, 1), run(2), do("step", 9, 1), run(2)]))
    return found


def facing_lines():
    """FaceByVector over every tenth of a degree: a vector in the middle of each tenth."""
    lines = []
    for tenth in range(3600):
        angle = math.radians((tenth + 0.5) / 10)
        dx, dy = round(100000 * math.sin(angle)), round(-100000 * math.cos(angle))
        lines.append("face %d %d %d" % (dx, dy, face_by_vector(dx, dy)))
    return lines


def table_lines():
    lines = ["# Scenarios of character motion and each frame's trace (x y preciseX preciseY subX subY",
             "# direction pattern jumpCount); then FaceByVector cases. Written by",
             "# tools/map/character_model.py; do not edit."]
    for scenario in scenarios():
        lines += run_scenario(scenario)
    return lines + facing_lines()


def write_table(path):
    Path(path).write_text("\n".join(table_lines()) + "\n", encoding="ascii")


if __name__ == "__main__":
    write_table(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
