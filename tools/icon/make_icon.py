"""Writes the program's icon (resource 100 of Game.exe): 16, 32 and 48 pixel images of a map
tile with a path across it, drawn here from a few shapes, as one .ico file with 32-bit
images. Standard library only.

    python3 tools/icon/make_icon.py OUT.ico
"""

import struct
import sys

SIZES = (16, 32, 48)
GRASS = (72, 152, 64)
GRASS_DARK = (56, 120, 48)
PATH = (208, 176, 112)
EDGE = (40, 56, 40)


def pixel(x, y, size):
    """The colour (r, g, b, a) at the pixel of an image of that size."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    radius = 0.12
    inside = min(u, v, 1 - u, 1 - v)
    corner_u, corner_v = min(u, 1 - u), min(v, 1 - v)
    if corner_u < radius and corner_v < radius and (radius - corner_u) ** 2 + (radius - corner_v) ** 2 > radius ** 2:
        return (0, 0, 0, 0)
    if inside < 1.5 / size:
        return EDGE + (255,)
    if abs(v - 0.5 - 0.35 * (u - 0.5)) < 0.12:
        return PATH + (255,)
    checker = (int(u * 4) + int(v * 4)) % 2
    return (GRASS if checker else GRASS_DARK) + (255,)


def bitmap(size):
    """A BITMAPINFOHEADER image: height doubled for the AND mask, rows bottom up, BGRA."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):
        row = b""
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for y in reversed(range(size)):
        bits = 0
        for x in range(size):
            if pixel(x, y, size)[3] == 0:
                bits |= 1 << (mask_stride * 8 - 1 - x)
        mask += bits.to_bytes(mask_stride, "big")
    return header + b"".join(rows) + mask


def icon_file():
    images = [bitmap(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(icon_file())
