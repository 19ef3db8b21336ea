"""Test images for map drawing, made with PIL: base tilesets of flat-coloured chips, autotiles of
flat-coloured half-chip pieces, coordinate patterns for panoramas and fogs, and map-setting
images. Every pixel is fully opaque or fully transparent, and every colour is a deterministic
function of where it lies, so a drawing can be checked against an image composed independently.
Used by the tile-drawing tests' game and by the fixture games of tools/fixture_game.
"""

from PIL import Image

CHIP_ROWS = 16
CLEAR = (0, 0, 0, 0)


def flat_colour(*key):
    """A deterministic opaque colour for a piece, never black (the cleared screen)."""
    value = 0
    for part in key:
        value = (value * 1000003 + part * 7919 + 12345) & 0xFFFFFF
    return ((value >> 16) & 255) | 32, ((value >> 8) & 255) | 32, (value & 255) | 32, 255


def fill_piece(image, left, top, size_x, size_y, colour, checker):
    for y in range(size_y):
        for x in range(size_x):
            hole = checker and (x // 2 + y // 2) % 2 == 0
            image.putpixel((left + x, top + y), CLEAR if hole else colour)


def base_tileset(chip, width_chips=8):
    """8 x 16 chips of chip pixels, one flat colour per chip; every fourth chip (v % 4 == 3) has a
    transparent checker and chip 0 is transparent."""
    image = Image.new("RGBA", (width_chips * chip, CHIP_ROWS * chip), CLEAR)
    for row in range(CHIP_ROWS):
        for column in range(width_chips):
            v = row * 8 + column
            if v == 0:
                continue
            fill_piece(image, column * chip, row * chip, chip, chip, flat_colour(chip, v), v % 4 == 3)
    return image


def autotile(chip, index, frames):
    half = chip // 2
    image = Image.new("RGBA", (frames * chip, 5 * chip), CLEAR)
    for pattern in range(5):
        for frame in range(frames):
            for qy in range(2):
                for qx in range(2):
                    colour = flat_colour(chip, 1000 + index, pattern, frame, qx, qy)
                    fill_piece(image, (2 * frame + qx) * half, (2 * pattern + qy) * half, half, half, colour,
                               pattern == 4)
    return image


def coordinate_pattern(width, height, checker):
    image = Image.new("RGBA", (width, height), CLEAR)
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            if checker and (x // 3 + y // 3) % 2 == 0:
                continue
            pixels[x, y] = (x & 255, y & 255, ((x >> 8) * 64 + (y >> 8) * 16 + 8) & 255, 255)
    return image


def map_setting_image(index, frames, width, height):
    image = Image.new("RGBA", (width, height * frames), CLEAR)
    for frame in range(frames):
        fill_piece(image, 0, frame * height, width, height, flat_colour(2000 + index, frame), index % 2 == 1)
    return image
