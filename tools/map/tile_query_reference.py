"""Reference model of the map's tile queries (attribute index, step passability, point
passability, counter tiles, terrain tags) and the builder of the case table the engine's map
tests replay: tests/fixtures/map/tile_queries.txt."""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DEFAULT_OUT = ROOT / "tests" / "fixtures" / "map" / "tile_queries.txt"

EMPTY_AUTOTILE = 100000
DIRECTION_BITS = {2: 0x1, 4: 0x2, 6: 0x4, 8: 0x8}


class Map:
    """A map as the queries see it: size, loop flags, layers [layer][x][y], attribute words,
    terrain tags, whether a map is loaded and the whole-tile movement setting."""

    def __init__(self, name, width, height, layers, attributes, tags,
                 loop_x=False, loop_y=False, whole_tile=False, loaded=True):
        self.name, self.width, self.height = name, width, height
        self.layers, self.attributes, self.tags = layers, attributes, tags
        self.loop_x, self.loop_y = loop_x, loop_y
        self.whole_tile, self.loaded = whole_tile, loaded

    def attribute_index(self, x, y, layer):
        span_x, span_y = 2 * self.width, 2 * self.height
        if span_x <= 0 or span_y <= 0:
            return -1
        x, y = x % span_x, y % span_y  # Python's % is the true modulo
        column = self.layers[layer][x // 2]
        value = column[y // 2]
        if value >= EMPTY_AUTOTILE:
            return value // EMPTY_AUTOTILE - 1
        return value + 32

    def valid(self, index):
        return 0 <= index < len(self.attributes)

    def layer_search(self, x, y, layer):
        """(layer, index) of the first non-empty cell from layer down; index 0 when all empty."""
        index = self.attribute_index(x, y, layer)
        while index == 0 and layer > 0:
            layer -= 1
            index = self.attribute_index(x, y, layer)
        return layer, index


def quarter_blocked(a, x, y):
    even_x, even_y = x % 2 == 0, y % 2 == 0
    if even_x and not even_y:
        return bool(a & 0x2)
    if even_x and even_y:
        return bool(a & 0x8)
    if not even_x and even_y:
        return bool(a & 0x4)
    return bool(a & 0x1)


def can_pass_tile(m, x, y, direction, mode):
    foot = y + 1
    if not m.loop_x and (x < 0 or x >= 2 * m.width - 1):
        return False
    if not m.loop_y and (foot < 0 or foot >= 2 * m.height):
        return False
    bit = DIRECTION_BITS.get(direction, 0)
    for column in (x, x + 1):
        layer = 2
        while True:
            layer, index = m.layer_search(column, foot, layer)
            if not m.valid(index):
                return False
            a = m.attributes[index]
            if a & 0x020:
                if mode == 2 and a & 0xF:
                    return False
                if quarter_blocked(a, column, foot):
                    return False
            else:
                first = column == x
                if direction == 6 and first and a & 0x4 and x % 2 == 1:
                    return False
                if direction == 4 and not first and a & 0x2 and x % 2 == 1:
                    return False
                if mode == 1 and a & bit:
                    if direction in (4, 6) and first and x % 2 == 0:
                        return False
                    if direction == 2 and y % 2 == 0:
                        return False
                    if direction == 8 and y % 2 == 1:
                        return False
                if mode == 2 and a & bit:
                    return False
                if a & 0xF == 0xF:
                    return False
            if a & 0x200 and layer > 0:
                layer -= 1
                continue
            break
    return True


def is_tile_passable(m, x, y):
    if not m.loop_x and (x < 0 or x >= 2 * m.width):
        return False
    if not m.loop_y and (y < 0 or y >= 2 * m.height):
        return False
    layer = 2
    while True:
        layer, index = m.layer_search(x, y, layer)
        if not m.valid(index):
            return False
        a = m.attributes[index]
        if a & 0xF == 0xF:
            return False
        if a & 0x200 or (a & 0x010 and not a & 0x020):
            if layer == 0:
                return True
            layer -= 1
            continue
        if a & 0x020:
            return not quarter_blocked(a, x, y)
        return True


def is_counter_tile(m, x, y):
    if not m.loaded:
        return False
    if m.whole_tile:
        for layer in (2, 1, 0):
            index = m.attribute_index(x, y, layer)
            if m.valid(index) and m.attributes[index] & 0x080:
                return True
        return False
    cells = [(x, y), (x - 1, y), (x + 1, y), (x, y + 1), (x - 1, y + 1), (x + 1, y + 1)]
    for layer in (2, 1, 0):
        indices = [m.attribute_index(cx, cy, layer) for cx, cy in cells]
        if all(m.valid(i) for i in indices) and any(m.attributes[i] & 0x080 for i in indices):
            return True
    return False


def get_tile_tag(m, x, y):
    if not m.loaded:
        return 0
    foot = y + 1
    for layer in (2, 1, 0):
        tags = []
        for column in (x, x + 1):
            index = m.attribute_index(column, foot, layer)
            tags.append(m.tags[index] if 0 <= index < len(m.tags) else 0)
        if any(tags):
            return max(tags)
    return 0


class Lcg:
    """A fixed generator, so the table never depends on the host's random module."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def below(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % n


ATTRIBUTE_POOL = [0x000, 0x001, 0x002, 0x004, 0x008, 0x00F, 0x010, 0x012, 0x080, 0x082,
                  0x200, 0x201, 0x202, 0x204, 0x208, 0x20F, 0x210, 0x028, 0x021, 0x026,
                  0x02F, 0x220, 0x22A, 0x003, 0x00C, 0x290]


def empty_layers(width, height):
    return [[[EMPTY_AUTOTILE] * height for _ in range(width)] for _ in range(3)]


def edge_map(loop_x=False):
    """Width 10, height 2: the cells the hand-picked cases look at."""
    attributes = [0] * 48
    tags = [0] * 48
    layers = empty_layers(10, 2)
    attributes[32 + 1] = 0x002       # chip 1: blocks left
    attributes[32 + 2] = 0x028       # chip 2: top-left quarter
    attributes[32 + 3] = 0x20F       # chip 3: all bits and the layer below decides
    attributes[32 + 4] = 0x080       # chip 4: counter
    attributes[32 + 5] = 0x004       # chip 5: blocks right
    attributes[1] = 0x00F            # autotile 2: wall
    tags[32 + 6], tags[32 + 7], tags[32 + 8] = 3, 5, 7
    layers[0][2][0] = layers[0][2][1] = 1   # columns 4, 5 block left
    layers[0][0][0] = 2                     # quarter tile at the origin
    layers[2][0][1] = EMPTY_AUTOTILE        # empty autotile over a chip
    layers[1][0][1] = 5
    layers[0][4][1] = 3                     # 0x20F
    layers[0][6][0] = 4                     # counter
    layers[0][7][1], layers[0][8][1] = 6, 7  # tags 3 and 5 side by side
    layers[1][9][1] = 8                     # tag 7 on layer 1 under empty layer 2
    layers[0][9][0] = 2 * EMPTY_AUTOTILE + 5  # autotile 2 (wall) with a pattern
    name = "edges-loop" if loop_x else "edges"
    return Map(name, 10, 2, layers, attributes, tags, loop_x=loop_x)


def random_map(seed, loop_x, loop_y, whole_tile):
    rng = Lcg(seed)
    width, height = 6, 5
    attributes = [ATTRIBUTE_POOL[rng.below(len(ATTRIBUTE_POOL))] for _ in range(48)]
    attributes[0] = [0, 0x080, 0x00F][rng.below(3)]
    tags = [0 if rng.below(2) else rng.below(10) for _ in range(48)]
    layers = empty_layers(width, height)
    for layer in range(3):
        for x in range(width):
            for y in range(height):
                roll = rng.below(10)
                if roll < 3 + layer * 2:
                    value = EMPTY_AUTOTILE
                elif roll < 7:
                    value = rng.below(16)
                elif roll < 9:
                    value = (2 + rng.below(31)) * EMPTY_AUTOTILE + rng.below(1000)
                else:
                    value = [40, -33, -50][rng.below(3)]  # beyond the list or negative
                layers[layer][x][y] = value
    name = "random-%d" % seed
    return Map(name, width, height, layers, attributes, tags,
               loop_x=loop_x, loop_y=loop_y, whole_tile=whole_tile)


def all_maps():
    maps = [edge_map(False), edge_map(True)]
    seed = 1
    for loop_x in (False, True):
        for loop_y in (False, True):
            for whole_tile in (False, True):
                maps.append(random_map(seed, loop_x, loop_y, whole_tile))
                seed += 1
    unloaded = random_map(99, False, False, False)
    unloaded.name, unloaded.loaded = "not-loaded", False
    maps.append(unloaded)
    empty = Map("zero-width", 0, 3, [[] for _ in range(3)], [0] * 48, [0] * 48)
    maps.append(empty)
    return maps


def table_lines(m):
    lines = ["map %s %d %d %d %d %d %d" % (m.name, m.width, m.height, int(m.loop_x), int(m.loop_y),
                                          int(m.whole_tile), int(m.loaded))]
    lines.append("attributes " + " ".join(str(a) for a in m.attributes))
    lines.append("tags " + " ".join(str(t) for t in m.tags))
    for layer in range(3):
        cells = [str(v) for column in m.layers[layer] for v in column]
        lines.append(("layer %d %s" % (layer, " ".join(cells))).rstrip())
    xs = range(-2, 2 * max(m.width, 1) + 2)
    ys = range(-2, 2 * max(m.height, 1) + 1)
    for x in xs:
        for y in ys:
            for direction in (0, 2, 4, 6, 8):
                for mode in (1, 2, 0):
                    lines.append("pass %d %d %d %d %d" % (x, y, direction, mode,
                                                          int(can_pass_tile(m, x, y, direction, mode))))
            lines.append("point %d %d %d" % (x, y, int(is_tile_passable(m, x, y))))
            lines.append("counter %d %d %d" % (x, y, int(is_counter_tile(m, x, y))))
            lines.append("tag %d %d %d" % (x, y, get_tile_tag(m, x, y)))
    return lines


def build(out=DEFAULT_OUT):
    out = Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    lines = []
    for m in all_maps():
        lines.extend(table_lines(m))
    out.write_text("\n".join(lines) + "\n", encoding="ascii", newline="\n")


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
