#!/usr/bin/env python3
"""Writes the generated PNG set of the image reader tests (standard library only).

The set covers what the libraries' own sample images leave out:
- every colour type at every bit depth, widths 1 to 17, six rows each; the first row's filter
  cycles with the width and the later rows cycle through all five filters, so every filter is
  met on a first and on a later row at every depth; grey and RGB also with a tRNS key;
- the edge files named in EDGE_CASES below (several and empty IDATs, cut chunks, 300 PLTE
  entries, 16-bit keys above 255, a 2^20 x 2^20 header, wrong CRCs, filter type 7, interlace).

Pixels come from a fixed linear congruential sequence, so the set is the same on every run.

Usage: make_png_fixtures.py [OUTPUT_FOLDER]   (default tests/fixtures/image/png)
"""

import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "image", "png")
SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
HEIGHT = 6


class Sequence:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, limit):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.state >> 16) % limit


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def ihdr(width, height, depth, color_type, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prior, step):
    out = bytearray()
    for i, value in enumerate(row):
        a = row[i - step] if i >= step else 0
        b = prior[i]
        c = prior[i - step] if i >= step else 0
        predicted = (0, a, b, (a + b) >> 1, paeth(a, b, c))[kind]
        out.append((value - predicted) & 0xFF)
    return bytes([kind]) + bytes(out)


def pack_samples(samples, depth):
    """One row of samples to bytes, most significant bits first."""
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out = bytearray()
    per_byte = 8 // depth
    for start in range(0, len(samples), per_byte):
        byte = 0
        group = samples[start:start + per_byte]
        for k, s in enumerate(group):
            byte |= s << (8 - depth * (k + 1))
        out.append(byte)
    return bytes(out)


def image_data(rows, depth, channels, filters):
    step = max(1, channels * depth // 8)
    prior = bytes(len(rows[0]))
    out = bytearray()
    for row, kind in zip(rows, filters):
        out += filter_row(kind, row, prior, step)
        prior = row
    return bytes(out)


def make_rows(width, height, depth, channels, sequence, limit=None):
    top = limit if limit is not None else (1 << depth)
    rows, samples = [], []
    for _ in range(height):
        row_samples = [sequence.next(top) for _ in range(width * channels)]
        samples.append(row_samples)
        rows.append(pack_samples(row_samples, depth))
    return rows, samples


def png(width, height, depth, color_type, rows, filters, extra=b"", idat_parts=1, interlace=0):
    data = zlib.compress(image_data(rows, depth, CHANNELS[color_type], filters), 9)
    size = (len(data) + idat_parts - 1) // idat_parts
    idats = b"".join(chunk(b"IDAT", data[i:i + size]) for i in range(0, len(data), size)) if data else b""
    return SIGNATURE + ihdr(width, height, depth, color_type, interlace) + extra + idats + chunk(b"IEND", b"")


def palette_chunk(count, sequence):
    return chunk(b"PLTE", bytes(sequence.next(256) for _ in range(3 * count)))


def key_chunk(color_type, depth, samples):
    """A tRNS key equal to a sample that occurs, so some pixels turn transparent."""
    if color_type == 0:
        return chunk(b"tRNS", struct.pack(">H", samples[0][0]))
    return chunk(b"tRNS", struct.pack(">HHH", *samples[0][0:3]))


def sweep_files():
    files = {}
    for color_type, depths in DEPTHS.items():
        for depth in depths:
            for width in range(1, 18):
                sequence = Sequence(color_type * 1000 + depth * 100 + width)
                channels = CHANNELS[color_type]
                filters = [width % 5] + [(width + k) % 5 for k in range(1, HEIGHT)]
                limit = None
                extra = b""
                if color_type == 3:
                    count = min(1 << depth, 13 + width)
                    limit = count
                    extra = palette_chunk(count, sequence)
                    if width % 2:
                        extra += chunk(b"tRNS", bytes(sequence.next(256) for _ in range(count // 2)))
                rows, samples = make_rows(width, HEIGHT, depth, channels, sequence, limit)
                name = "sweep-c%d-d%02d-w%02d" % (color_type, depth, width)
                files[name + ".png"] = png(width, HEIGHT, depth, color_type, rows, filters, extra)
                if color_type in (0, 2):
                    keyed = extra + key_chunk(color_type, depth, samples)
                    files[name + "-key.png"] = png(width, HEIGHT, depth, color_type, rows, filters, keyed)
    return files


def edge_files():
    files = {}
    sequence = Sequence(7)
    rows, _ = make_rows(9, 7, 8, 3, sequence)
    filters = [k % 5 for k in range(7)]
    plain = png(9, 7, 8, 2, rows, filters)
    files["edge-several-idat.png"] = png(9, 7, 8, 2, rows, filters, idat_parts=4)
    # A zero-length IDAT between two halves of the data.
    data = zlib.compress(image_data(rows, 8, 3, filters), 9)
    half = len(data) // 2
    files["edge-empty-idat.png"] = (SIGNATURE + ihdr(9, 7, 8, 2) + chunk(b"IDAT", data[:half]) +
                                    chunk(b"IDAT", b"") + chunk(b"IDAT", data[half:]) + chunk(b"IEND", b""))
    # Cut inside the IDAT chunk: its length runs past the end of the file.
    files["edge-cut-chunk.png"] = plain[:len(plain) - 20]
    # Every CRC wrong.
    files["edge-bad-crc.png"] = (SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", 9, 7, 8, 2, 0, 0, 0), 0) +
                                 chunk(b"IDAT", data, 0x12345678) + chunk(b"IEND", b"", 0))
    # A row whose filter type is 7: the decoder takes it as None.
    raw = bytearray(image_data(rows, 8, 3, [0] * 7))
    raw[3 * (1 + 27)] = 7
    files["edge-filter-7.png"] = (SIGNATURE + ihdr(9, 7, 8, 2) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                                  chunk(b"IEND", b""))
    # 300 palette entries (900 bytes) for an 8-bit palette image.
    pal_rows, _ = make_rows(5, 3, 8, 1, sequence)
    files["edge-plte-300.png"] = png(5, 3, 8, 3, pal_rows, [0, 1, 2], palette_chunk(300, sequence))
    # 16-bit keys above 255: red 0x12AB, green 0x0000, blue 0xFFFF; pixels share the key's high
    # bytes but not its low bytes, so only a high-byte comparison makes them transparent.
    samples16 = []
    for y in range(4):
        for x in range(4):
            if (x + y) % 2 == 0:
                samples16 += [0x1200 + x * 16 + y, 0x0000 + y, 0xFF00 + x]
            else:
                samples16 += [0x3456, 0x789A, 0xBCDE]
    rows16 = [pack_samples(samples16[12 * y:12 * y + 12], 16) for y in range(4)]
    files["edge-key16-rgb.png"] = png(4, 4, 16, 2, rows16, [0, 1, 2, 4],
                                      chunk(b"tRNS", struct.pack(">HHH", 0x12AB, 0x0000, 0xFFFF)))
    grey16 = [[0x0100 + x, 0x0200 + x, 0x01FF, 0x0300] for x in range(3)]
    files["edge-key16-gray.png"] = png(4, 3, 16, 0, [pack_samples(r, 16) for r in grey16], [0, 3, 4],
                                       chunk(b"tRNS", struct.pack(">H", 0x01FF)))
    # A 2^20 x 2^20 header over a tiny image stream.
    files["edge-huge-header.png"] = (SIGNATURE + ihdr(1 << 20, 1 << 20, 8, 0) +
                                     chunk(b"IDAT", zlib.compress(b"\0\0", 9)) + chunk(b"IEND", b""))
    # Adam7 interlace: the decoder leaves it to libpng.
    inter_rows, _ = make_rows(3, 3, 8, 1, sequence)
    r = inter_rows
    # Adam7 on 3 x 3: passes 1, 4, 5, 6 and 7 hold pixels; 2 and 3 are empty and have no rows.
    passes = (b"\0" + r[0][0:1] + b"\0" + r[0][2:3] + b"\0" + r[2][0:1] + r[2][2:3] +
              b"\0" + r[0][1:2] + b"\0" + r[2][1:2] + b"\0" + r[1])
    files["edge-interlaced.png"] = (SIGNATURE + ihdr(3, 3, 8, 0, 1) + chunk(b"IDAT", zlib.compress(passes, 9)) +
                                    chunk(b"IEND", b""))
    return files


def all_files():
    files = sweep_files()
    files.update(edge_files())
    return files


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.endswith(".png"):
            os.remove(os.path.join(folder, old))
    for name, data in sorted(all_files().items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    # The compressed bytes depend on the zlib that made them; the check compares against it.
    with open(os.path.join(folder, "zlib-version.txt"), "w", newline="\n") as f:
        f.write(zlib.ZLIB_RUNTIME_VERSION + "\n")


if __name__ == "__main__":
    main()
