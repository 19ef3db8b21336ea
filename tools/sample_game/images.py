"""The sample game's images, drawn procedurally with PIL: the tileset with its autotiles, the
character chips, the pictures, the window graphics and the icons. A small built-in 5 x 7 bitmap
font writes the few words the pictures carry. Every function returns a PIL image; nothing is read
from disk, so the same code always draws the same pixels."""

from PIL import Image, ImageDraw

CLEAR = (0, 0, 0, 0)

# 5 x 7 capitals, one text row of five columns per line ("#" set).
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    " ": ["....."] * 7,
}


def draw_text(image, left, top, text, colour, scale=1, shadow=None):
    """Writes capitals of the built-in font; each font pixel is a scale x scale square."""
    draw = ImageDraw.Draw(image)
    for layer, offset in ((shadow, scale), (colour, 0)):
        if layer is None:
            continue
        x = left + offset
        for character in text:
            for row, line in enumerate(FONT[character]):
                for column, bit in enumerate(line):
                    if bit == "#":
                        x0, y0 = x + column * scale, top + offset + row * scale
                        draw.rectangle([x0, y0, x0 + scale - 1, y0 + scale - 1], fill=layer)
            x += 6 * scale


def text_width(text, scale=1):
    return len(text) * 6 * scale - scale


def vertical_gradient(image, box, top_colour, bottom_colour):
    draw = ImageDraw.Draw(image)
    left, top, right, bottom = box
    span = max(bottom - top, 1)
    for y in range(top, bottom):
        t = (y - top) / span
        colour = tuple(int(a + (b - a) * t) for a, b in zip(top_colour, bottom_colour))
        draw.line([(left, y), (right - 1, y)], fill=colour + (255,) if len(colour) == 3 else colour)


def speckle(image, box, colour, seed, count):
    """A few pixels of a second colour at places given by a fixed number sequence."""
    left, top, right, bottom = box
    value = seed
    for _ in range(count):
        value = (value * 1103515245 + 12345) & 0x7FFFFFFF
        x = left + value % (right - left)
        value = (value * 1103515245 + 12345) & 0x7FFFFFFF
        y = top + value % (bottom - top)
        image.putpixel((x, y), colour)


# --- The tileset ---------------------------------------------------------------------------------

# Base chips by number (8 a row); the tileset description in game.py names them.
GRASS, PATH, FLOWERS, TALL_GRASS, TREE_TRUNK, TREE_TOP, WALL, FLOOR, COUNTER, DOOR, ROCK, SIGN = range(1, 13)


def grass(image, x, y, chip, seed):
    ImageDraw.Draw(image).rectangle([x, y, x + chip - 1, y + chip - 1], fill=(86, 160, 72, 255))
    speckle(image, (x, y, x + chip, y + chip), (64, 132, 56, 255), seed, chip)


def base_chip(image, number, chip):
    x, y = (number % 8) * chip, (number // 8) * chip
    draw = ImageDraw.Draw(image)
    c = chip
    if number == GRASS:
        grass(image, x, y, c, 7)
    elif number == PATH:
        draw.rectangle([x, y, x + c - 1, y + c - 1], fill=(184, 152, 104, 255))
        speckle(image, (x, y, x + c, y + c), (156, 124, 84, 255), 11, c)
    elif number == FLOWERS:
        for i, colour in enumerate([(232, 72, 88, 255), (248, 216, 64, 255), (240, 240, 248, 255)]):
            cx, cy = x + 6 + i * 10, y + 8 + (i % 2) * 12
            draw.ellipse([cx - 3, cy - 3, cx + 3, cy + 3], fill=colour)
            draw.point((cx, cy), fill=(250, 190, 40, 255))
    elif number == TALL_GRASS:
        for i in range(8):
            base = x + 2 + i * 4
            draw.line([(base, y + c - 1), (base + 2, y + 6 + (i % 3) * 3)], fill=(48, 120, 40, 255), width=2)
    elif number == TREE_TRUNK:
        draw.rectangle([x + 12, y, x + 19, y + c - 5], fill=(112, 72, 40, 255))
        draw.ellipse([x + 4, y - 2, x + c - 5, y + 14], fill=(40, 112, 48, 255))
        draw.ellipse([x + 8, y + c - 8, x + c - 9, y + c - 1], fill=(0, 0, 0, 64))
    elif number == TREE_TOP:
        draw.ellipse([x + 1, y + 4, x + c - 2, y + c + 2], fill=(40, 112, 48, 255))
        draw.ellipse([x + 6, y + 8, x + 16, y + 16], fill=(72, 152, 72, 255))
    elif number == WALL:
        draw.rectangle([x, y, x + c - 1, y + c - 1], fill=(120, 120, 132, 255))
        for row in range(4):
            ry = y + row * (c // 4)
            draw.line([(x, ry), (x + c - 1, ry)], fill=(84, 84, 96, 255))
            offset = (row % 2) * (c // 4)
            for column in range(0, c, c // 2):
                draw.line([(x + column + offset, ry), (x + column + offset, ry + c // 4 - 1)], fill=(84, 84, 96, 255))
    elif number == FLOOR:
        draw.rectangle([x, y, x + c - 1, y + c - 1], fill=(176, 124, 72, 255))
        for row in range(0, c, 8):
            draw.line([(x, y + row), (x + c - 1, y + row)], fill=(140, 96, 56, 255))
    elif number == COUNTER:
        draw.rectangle([x, y + 4, x + c - 1, y + c - 1], fill=(128, 80, 40, 255))
        draw.rectangle([x, y + 4, x + c - 1, y + 10], fill=(168, 112, 64, 255))
    elif number == DOOR:
        draw.rectangle([x + 4, y + 2, x + c - 5, y + c - 1], fill=(96, 56, 24, 255))
        draw.rectangle([x + 6, y + 4, x + c - 7, y + c - 1], fill=(136, 84, 40, 255))
        draw.ellipse([x + c - 12, y + c // 2, x + c - 9, y + c // 2 + 3], fill=(240, 208, 80, 255))
    elif number == ROCK:
        draw.ellipse([x + 3, y + 8, x + c - 4, y + c - 2], fill=(128, 124, 116, 255))
        draw.ellipse([x + 8, y + 11, x + 16, y + 17], fill=(168, 164, 156, 255))
    elif number == SIGN:
        draw.rectangle([x + 14, y + 14, x + 17, y + c - 2], fill=(112, 72, 40, 255))
        draw.rectangle([x + 4, y + 4, x + c - 5, y + 16], fill=(200, 160, 96, 255))


def base_tileset(chip=32):
    """8 x 16 chips: chip 0 empty (transparent), chips 1 to 12 drawn, the rest grass variants."""
    image = Image.new("RGBA", (8 * chip, 16 * chip), CLEAR)
    for number in range(1, 13):
        base_chip(image, number, chip)
    for number in range(13, 128):
        x, y = (number % 8) * chip, (number // 8) * chip
        grass(image, x, y, chip, number)
    return image


# Autotile patterns of a quarter, by which of its two outer sides meet the same autotile:
# 0 neither (outer corner), 1 only the vertical neighbour (border on the outer left or right),
# 2 only the horizontal neighbour (border on the outer top or bottom), 3 both but not the
# diagonal (inner corner), 4 all three (inside).
def autotile(chip, inside, border, frames=1):
    """chip x frames wide, 5 chips high: pattern d in chip row d, its four quarters as the map's
    quarters take them (top-left, top-right, bottom-left, bottom-right)."""
    half = chip // 2
    image = Image.new("RGBA", (frames * chip, 5 * chip), CLEAR)
    draw = ImageDraw.Draw(image)
    edge = max(chip // 8, 2)
    for pattern in range(5):
        for frame in range(frames):
            for qy in range(2):
                for qx in range(2):
                    left, top = frame * chip + qx * half, pattern * chip + qy * half
                    draw.rectangle([left, top, left + half - 1, top + half - 1], fill=inside)
                    outer_x = left if qx == 0 else left + half - edge
                    outer_y = top if qy == 0 else top + half - edge
                    if pattern in (0, 1):
                        draw.rectangle([outer_x, top, outer_x + edge - 1, top + half - 1], fill=border)
                    if pattern in (0, 2):
                        draw.rectangle([left, outer_y, left + half - 1, outer_y + edge - 1], fill=border)
                    if pattern == 3:
                        draw.rectangle([outer_x, outer_y, outer_x + edge - 1, outer_y + edge - 1], fill=border)
    return image


def water_autotile(chip=32):
    return autotile(chip, (56, 112, 200, 255), (208, 224, 240, 255))


def hedge_autotile(chip=32):
    return autotile(chip, (32, 96, 40, 255), (24, 64, 24, 255))


# --- Characters ----------------------------------------------------------------------------------

# Rows of an 8-direction sheet: left half down, left, right, up; right half down-left,
# down-right, up-left, up-right. Three patterns per direction (1 stands).
SHEET_DIRECTIONS = [(2, 1), (4, 3), (6, 7), (8, 9)]
FACING = {1: (-1, 1), 2: (0, 1), 3: (1, 1), 4: (-1, 0), 6: (1, 0), 7: (-1, -1), 8: (0, -1), 9: (1, -1)}


def figure(draw, x, y, width, height, direction, pattern, body, hair):
    """One cell: a small person facing the direction, legs apart by the pattern."""
    dx, dy = FACING[direction]
    cx = x + width // 2
    feet = y + height - 2
    stride = (pattern - 1) * 3
    draw.ellipse([cx - 9, feet - 3, cx + 9, feet + 1], fill=(0, 0, 0, 72))
    draw.rectangle([cx - 5 + stride, feet - 10, cx - 2 + stride, feet], fill=(60, 52, 72, 255))
    draw.rectangle([cx + 2 - stride, feet - 10, cx + 5 - stride, feet], fill=(60, 52, 72, 255))
    draw.rounded_rectangle([cx - 8, feet - 26, cx + 8, feet - 8], radius=4, fill=body)
    head_y = feet - 38
    draw.ellipse([cx - 8, head_y, cx + 8, head_y + 16], fill=(244, 208, 176, 255))
    if dy < 0:
        draw.ellipse([cx - 8, head_y - 1, cx + 8, head_y + 12], fill=hair)
    else:
        draw.chord([cx - 8, head_y - 1, cx + 8, head_y + 10], 180, 360, fill=hair)
        for eye in (-3, 3):
            if dx == 0 or (eye > 0) == (dx > 0) or abs(eye) == 3:
                ex = cx + eye + dx * 3
                draw.rectangle([ex, head_y + 8, ex + 1, head_y + 10], fill=(32, 32, 48, 255))


def character_sheet(body, hair, cell=(32, 48)):
    """An ordinary chip file of an 8-direction, 3-pattern game: 6 x 4 cells."""
    width, height = cell
    image = Image.new("RGBA", (6 * width, 4 * height), CLEAR)
    draw = ImageDraw.Draw(image)
    for row, pair in enumerate(SHEET_DIRECTIONS):
        for half, direction in enumerate(pair):
            for pattern in range(3):
                figure(draw, (half * 3 + pattern) * width, row * height, width, height, direction, pattern,
                       body, hair)
    return image


def crystal(cell=(32, 48)):
    """A save crystal: one whole image (the "$" layout)."""
    width, height = cell
    image = Image.new("RGBA", (width, height), CLEAR)
    draw = ImageDraw.Draw(image)
    draw.ellipse([4, height - 8, width - 5, height - 1], fill=(0, 0, 0, 72))
    draw.polygon([(width // 2, 4), (width - 6, height // 2), (width // 2, height - 5), (6, height // 2)],
                 fill=(96, 200, 240, 255), outline=(224, 248, 255, 255))
    draw.line([(width // 2, 8), (width // 2, height - 9)], fill=(200, 240, 255, 255))
    return image


def chest(cell=(32, 32)):
    width, height = cell
    image = Image.new("RGBA", (width, height), CLEAR)
    draw = ImageDraw.Draw(image)
    draw.rectangle([4, 10, width - 5, height - 3], fill=(152, 96, 40, 255), outline=(88, 48, 16, 255))
    draw.rectangle([4, 10, width - 5, 16], fill=(184, 120, 56, 255), outline=(88, 48, 16, 255))
    draw.rectangle([width // 2 - 2, 14, width // 2 + 1, 19], fill=(240, 208, 80, 255))
    return image


# --- Pictures ------------------------------------------------------------------------------------

def title_picture(width=640, height=480, title="SAMPLE QUEST"):
    image = Image.new("RGBA", (width, height), CLEAR)
    vertical_gradient(image, (0, 0, width, height * 2 // 3), (40, 48, 120), (232, 160, 120))
    vertical_gradient(image, (0, height * 2 // 3, width, height), (64, 120, 64), (32, 72, 40))
    draw = ImageDraw.Draw(image)
    draw.ellipse([width - 130, 150, width - 60, 220], fill=(255, 236, 180, 255))
    for i, (cx, radius, colour) in enumerate([(120, 260, (72, 104, 88)), (480, 300, (56, 88, 72))]):
        draw.ellipse([cx - radius, height * 2 // 3 - radius // 3, cx + radius, height * 2 // 3 + radius],
                     fill=colour + (255,))
    scale = 6
    left = (width - text_width(title, scale)) // 2
    draw_text(image, left, 60, title, (255, 248, 220, 255), scale, shadow=(40, 24, 48, 255))
    return image


def sign_picture(width=200, height=120):
    image = Image.new("RGBA", (width, height), CLEAR)
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, width - 1, height - 1], fill=(96, 64, 32, 255))
    vertical_gradient(image, (6, 6, width - 6, height - 6), (120, 176, 232), (248, 232, 200))
    draw.polygon([(6, height - 7), (70, 50), (120, height - 7)], fill=(88, 128, 96, 255))
    draw.polygon([(90, height - 7), (150, 40), (width - 7, height - 7)], fill=(64, 104, 80, 255))
    draw_text(image, (width - text_width("VIEW", 3)) // 2, 14, "VIEW", (255, 255, 255, 255), 3,
              shadow=(32, 32, 64, 255))
    return image


# --- Window graphics and icons -------------------------------------------------------------------

def window_skin(size=48):
    """3 x 3 parts of size / 3: a framed, half-see-through dark blue window."""
    image = Image.new("RGBA", (size, size), CLEAR)
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, size - 1, size - 1], fill=(24, 32, 88, 208))
    draw.rectangle([0, 0, size - 1, size - 1], outline=(232, 232, 248, 255), width=2)
    draw.rectangle([2, 2, size - 3, size - 3], outline=(120, 128, 184, 255))
    return image


def choice_cursor(size=48):
    """3 x 3 parts: a light rounded bar."""
    image = Image.new("RGBA", (size, size), CLEAR)
    ImageDraw.Draw(image).rounded_rectangle([0, 0, size - 1, size - 1], radius=6, fill=(200, 216, 255, 120),
                                            outline=(255, 255, 255, 220))
    return image


def message_cursor(size=16):
    image = Image.new("RGBA", (size, size), CLEAR)
    ImageDraw.Draw(image).polygon([(2, 4), (size - 3, 4), (size // 2, size - 3)], fill=(255, 240, 160, 255))
    return image


def icon(number, size=24):
    """Icon 1 a potion, 2 a key, 3 a coin."""
    image = Image.new("RGBA", (size, size), CLEAR)
    draw = ImageDraw.Draw(image)
    if number == 1:
        draw.rectangle([9, 2, 14, 7], fill=(200, 200, 208, 255))
        draw.ellipse([4, 6, 19, 21], fill=(216, 48, 72, 255))
    elif number == 2:
        draw.ellipse([2, 6, 11, 15], outline=(240, 200, 64, 255), width=3)
        draw.rectangle([10, 9, 21, 12], fill=(240, 200, 64, 255))
        draw.rectangle([17, 12, 19, 16], fill=(240, 200, 64, 255))
    else:
        draw.ellipse([3, 3, 20, 20], fill=(240, 200, 64, 255), outline=(168, 128, 32, 255))
        draw.line([(11, 7), (11, 16)], fill=(168, 128, 32, 255), width=2)
    return image
