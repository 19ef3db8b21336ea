#!/usr/bin/env python3
"""Writes the BMP, TGA and DDS fixtures of the image reader tests, with reference pixels.

Every fixture holds the same kind of picture: a deterministic pattern with varying colour and
alpha. BMP files come from ImageMagick and from the small writers below (1/2/4/8/16/24/32 bits,
RLE4, RLE8, bit fields, a V5 header, top-down rows); the tests compare them with the Windows
decoder. TGA files (types 1, 2, 9, 10 in every orientation) and DDS files (DXT1 and DXT5, with
and without mipmaps, made by ImageMagick) and a GIF for the platform decoder get a reference decoded by PIL, stored as a BGRA file
("BGRA", 0x08080808, width, height, then blue, green, red, alpha bytes, top row first) named
<fixture>.ref.

Needs ImageMagick's convert and PIL (tools/setup.sh installs both; run it with the system
python3 that has PIL).

Usage: make_format_fixtures.py [OUTPUT_FOLDER]   (default tests/fixtures/image/formats)
"""

import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "image", "formats")


def pattern(width, height):
    """RGBA rows, top first."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            row.append(((x * 19 + y * 5) % 256, (y * 37 + x * 3) % 256, (x * y * 11 + 40) % 256,
                        ((x + y) * 23 + 7) % 256))
        rows.append(row)
    return rows


def pattern_image(width, height):
    image = Image.new("RGBA", (width, height))
    image.putdata([p for row in pattern(width, height) for p in row])
    return image


def write_ref(path, image):
    image = image.convert("RGBA")
    width, height = image.size
    data = bytearray(b"BGRA" + struct.pack("<Iii", 0x08080808, width, height))
    for r, g, b, a in image.getdata():
        data += bytes((b, g, r, a))
    with open(path, "wb") as f:
        f.write(bytes(data))


# ---- BMP ----

def pad4(row):
    return row + b"\0" * (-len(row) % 4)


def bmp_file(width, height, bits, compression, pixel_data, palette=b"", masks=b"", header_size=40,
             top_down=False):
    """A whole BMP file; palette and masks follow the information header."""
    header = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height, 1, bits,
                         compression, len(pixel_data), 2835, 2835, len(palette) // 4, 0)
    if header_size > 40:
        extra = bytearray(header_size - 40)
        extra[0:len(masks)] = masks
        header += bytes(extra)
        masks = b""
    offset = 14 + len(header) + len(masks) + len(palette)
    file_header = b"BM" + struct.pack("<IHHI", offset + len(pixel_data), 0, 0, offset)
    return file_header + header + masks + palette + pixel_data


def palette_of(colours):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in colours)


def indexed_pattern(width, height, count):
    """Indices 0..count-1 and a palette of count colours."""
    colours = [((i * 67) % 256, (i * 131 + 20) % 256, (i * 29 + 90) % 256) for i in range(count)]
    rows = [[(x * 3 + y * 5 + x * y) % count for x in range(width)] for y in range(height)]
    return rows, colours


def pack_indices(row, bits):
    out = bytearray()
    per = 8 // bits
    for i in range(0, len(row), per):
        value = 0
        for j in range(per):
            value <<= bits
            if i + j < len(row):
                value |= row[i + j]
        out.append(value)
    return bytes(out)


def rle_encode(rows, nibbles):
    """RLE8 or RLE4 with runs, literals, an end of line per row and the end of the bitmap."""
    out = bytearray()
    for row in rows:
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and run < 255 and row[x + run] == row[x]:
                run += 1
            if run >= 3 or len(row) - x < 3:
                n = run if run >= 3 else 1
                value = (row[x] << 4 | row[x]) if nibbles else row[x]
                out += bytes((n, value))
                x += n
                continue
            n = min(len(row) - x, 250)
            literal = row[x:x + n]
            data = pack_indices(literal, 4) if nibbles else bytes(literal)
            out += bytes((0, n)) + data + (b"\0" if len(data) % 2 else b"")
            x += n
        out += b"\0\0"
    out += b"\0\1"
    return bytes(out)


def bottom_up(rows):
    return list(reversed(rows))


def make_bmps(folder, width=13, height=7):
    files = {}
    for bits, count in ((1, 2), (2, 4), (4, 16), (8, 256)):
        rows, colours = indexed_pattern(width, height, count)
        data = b"".join(pad4(pack_indices(r, bits)) for r in bottom_up(rows))
        files["bmp_%dbit.bmp" % bits] = bmp_file(width, height, bits, 0, data, palette_of(colours))
    rows, colours = indexed_pattern(width, height, 16)
    files["bmp_rle4.bmp"] = bmp_file(width, height, 4, 2, rle_encode(bottom_up(rows), True), palette_of(colours))
    rows, colours = indexed_pattern(width, height, 256)
    files["bmp_rle8.bmp"] = bmp_file(width, height, 8, 1, rle_encode(bottom_up(rows), False), palette_of(colours))
    files["bmp_rle8_topdown.bmp"] = bmp_file(width, height, 8, 1, rle_encode(rows, False), palette_of(colours),
                                             top_down=True)
    files["bmp_8bit_v5.bmp"] = bmp_file(width, height, 8, 0,
                                        b"".join(pad4(bytes(r)) for r in bottom_up(rows)),
                                        palette_of(colours), header_size=124)
    rgba = pattern(width, height)

    def packed(rows_, pack, size):
        return b"".join(pad4(b"".join(struct.pack("<" + size, pack(*p)) for p in r)) for r in rows_)

    p555 = lambda r, g, b, a: (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
    p565 = lambda r, g, b, a: (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
    p444 = lambda r, g, b, a: (r >> 4) << 8 | (g >> 4) << 4 | b >> 4
    files["bmp_16_555.bmp"] = bmp_file(width, height, 16, 0, packed(bottom_up(rgba), p555, "H"))
    files["bmp_16_565_bitfields.bmp"] = bmp_file(width, height, 16, 3, packed(bottom_up(rgba), p565, "H"),
                                                 masks=struct.pack("<III", 0xF800, 0x7E0, 0x1F))
    files["bmp_16_444_bitfields.bmp"] = bmp_file(width, height, 16, 3, packed(bottom_up(rgba), p444, "H"),
                                                 masks=struct.pack("<III", 0xF00, 0xF0, 0xF))
    bgr = lambda rows_: b"".join(pad4(b"".join(bytes((b, g, r)) for r, g, b, a in row)) for row in rows_)
    files["bmp_24.bmp"] = bmp_file(width, height, 24, 0, bgr(bottom_up(rgba)))
    files["bmp_24_topdown.bmp"] = bmp_file(width, height, 24, 0, bgr(rgba), top_down=True)
    bgra = lambda rows_: b"".join(b"".join(bytes((b, g, r, a)) for r, g, b, a in row) for row in rows_)
    files["bmp_32.bmp"] = bmp_file(width, height, 32, 0, bgra(bottom_up(rgba)))
    files["bmp_32_topdown.bmp"] = bmp_file(width, height, 32, 0, bgra(rgba), top_down=True)
    rgbx = lambda rows_: b"".join(b"".join(bytes((0, b, g, r)) for r, g, b, a in row) for row in rows_)
    files["bmp_32_bitfields_high.bmp"] = bmp_file(width, height, 32, 3, rgbx(bottom_up(rgba)),
                                                  masks=struct.pack("<III", 0xFF000000, 0xFF0000, 0xFF00))
    files["bmp_32_v5_bitfields.bmp"] = bmp_file(width, height, 32, 3, bgra(bottom_up(rgba)),
                                                masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                                                header_size=124)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source.png")
        pattern_image(width, height).save(source)
        for name, options in (("im_1bit.bmp", ["-monochrome", "BMP3:"]),
                              ("im_4bit.bmp", ["-alpha", "off", "-colors", "16", "BMP3:"]),
                              ("im_8bit_rle.bmp", ["-alpha", "off", "-colors", "200", "-compress", "RLE", "BMP3:"]),
                              ("im_24.bmp", ["-alpha", "off", "BMP3:"]),
                              ("im_32_v5.bmp", ["BMP:"])):
            subprocess.run(["convert", source] + options[:-1] + [options[-1] + os.path.join(folder, name)],
                           check=True)


# ---- TGA ----

def tga_file(width, height, image_type, depth, descriptor, pixel_data, colour_map=b"", map_first=0,
             map_length=0, map_bits=0, footer=False, image_id=b""):
    header = struct.pack("<BBBHHBHHHHBB", len(image_id), 1 if colour_map else 0, image_type, map_first, map_length,
                         map_bits, 0, 0, width, height, depth, descriptor)
    data = header + image_id + colour_map + pixel_data
    if footer:
        data += struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\0"
    return data


def tga_rle(pixels, unit):
    """Runs of identical items and raw packets, at most 128 items each."""
    out = bytearray()
    i = 0
    while i < len(pixels):
        run = 1
        while i + run < len(pixels) and run < 128 and pixels[i + run] == pixels[i]:
            run += 1
        if run > 1:
            out.append(0x80 | (run - 1))
            out += pixels[i]
            i += run
            continue
        n = 1
        while i + n < len(pixels) and n < 128 and (i + n + 1 >= len(pixels) or pixels[i + n] != pixels[i + n + 1]):
            n += 1
        out.append(n - 1)
        out += b"".join(pixels[i:i + n])
        i += n
    return bytes(out)


def make_tgas(folder, width=11, height=6):
    rgba = pattern(width, height)
    # Long runs so that the run-length files hold run packets as well as raw ones.
    for y in range(height):
        for x in range(4):
            rgba[y][x] = rgba[y][0]
    rows_idx, colours = indexed_pattern(width, height, 40)
    for y in range(height):
        for x in range(5):
            rows_idx[y][x] = rows_idx[y][0]
    cases = []
    for image_type in (1, 2, 9, 10):
        depths = (24,) if image_type in (1, 9) else (16, 24, 32)
        for depth in depths:
            for descriptor, tag in ((0x00, "bu_lr"), (0x20, "td_lr"), (0x10, "bu_rl"), (0x30, "td_rl")):
                cases.append((image_type, depth, descriptor, tag))
    for image_type, depth, descriptor, tag in cases:
        order_rows = list(range(height)) if descriptor & 0x20 else list(reversed(range(height)))
        order_cols = list(reversed(range(width))) if descriptor & 0x10 else list(range(width))
        mapped = image_type in (1, 9)
        items = []
        for y in order_rows:
            for x in order_cols:
                if mapped:
                    items.append(bytes((rows_idx[y][x],)))
                else:
                    r, g, b, a = rgba[y][x]
                    if depth == 16:
                        items.append(struct.pack("<H", 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3))
                    elif depth == 24:
                        items.append(bytes((b, g, r)))
                    else:
                        items.append(bytes((b, g, r, a)))
        data = tga_rle(items, 1) if image_type in (9, 10) else b"".join(items)
        colour_map = b"".join(bytes((b, g, r)) for r, g, b in colours) if mapped else b""
        name = "tga_t%d_%d_%s.tga" % (image_type, depth, tag)
        content = tga_file(width, height, image_type, 8 if mapped else depth, descriptor, data, colour_map, 0,
                           len(colours) if mapped else 0, 24 if mapped else 0, footer=image_type in (9, 10),
                           image_id=b"fixture" if tag == "td_rl" else b"")
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(content)
        # The reference: PIL's decode where PIL reads this orientation, the pattern otherwise.
        if descriptor & 0x10:
            expected = Image.new("RGBA", (width, height))
            if mapped:
                expected.putdata([colours[i] + (255,) for row in rows_idx for i in row])
            elif depth == 16:
                expected.putdata([((r >> 3) * 255 // 31, (g >> 3) * 255 // 31, (b >> 3) * 255 // 31, 255)
                                  for row in rgba for r, g, b, a in row])
            else:
                expected.putdata([(r, g, b, a if depth == 32 else 255) for row in rgba for r, g, b, a in row])
            reference = expected
        else:
            with Image.open(io.BytesIO(content)) as decoded:
                reference = decoded.convert("RGBA")
                if depth != 32:
                    reference.putalpha(255)
        write_ref(path + ".ref", reference)


# ---- DDS ----

def make_dds(folder):
    with tempfile.TemporaryDirectory() as work:
        for width, height, mips in ((16, 8, 3), (13, 7, 0)):
            source = os.path.join(work, "source_%d.png" % width)
            pattern_image(width, height).save(source)
            for compression in ("dxt1", "dxt5"):
                name = "dds_%s_%dx%d%s.dds" % (compression, width, height, "_mips" if mips else "")
                path = os.path.join(folder, name)
                subprocess.run(["convert", source, "-define", "dds:compression=" + compression, "-define",
                                "dds:mipmaps=%d" % mips, path], check=True)
                with Image.open(path) as decoded:
                    write_ref(path + ".ref", decoded.convert("RGBA"))


def make_gif(folder):
    """A file only the platform decoder reads."""
    path = os.path.join(folder, "platform_only.gif")
    pattern_image(9, 5).convert("RGB").quantize(32).save(path)
    with Image.open(path) as decoded:
        reference = decoded.convert("RGBA")
        write_ref(path + ".ref", reference)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    os.makedirs(folder, exist_ok=True)
    make_bmps(folder)
    make_tgas(folder)
    make_dds(folder)
    make_gif(folder)


if __name__ == "__main__":
    main()
