"""Builds the fixtures of the picture tests: PNG images with a colour of their own at every
pixel, a CommonEvent.dat written by the project's game-data writer (its command line, used as a
black box) whose command-150 rows show split images, a cut region, a window image, every shape
keyword, a range and a delayed show, and Data.zorv packed by tools/dxa with the same files.

    python3 tests/engine/presentation/make_picture_fixtures.py [OUT_FOLDER]

writes tests/fixtures/pictures/ (or OUT_FOLDER) anew. The output is deterministic (the PNGs use
stored deflate blocks); picture_fixtures_test.py checks the committed files equal a fresh run.
"""

import struct
import sys
import zlib
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
sys.path.insert(0, str(REPO_ROOT / "tools" / "dxa"))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
import dxa_writer  # noqa: E402

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "pictures"

# name: (width, height, colour of pixel x, y)
IMAGES = {
    "grid.png": (256, 64, lambda x, y: (x, (y * 4) & 255, (x ^ (y * 3)) & 255)),
    "square.png": (100, 100, lambda x, y: (x * 2, y * 2, 128)),
    "small.png": (64, 64, lambda x, y: (255 - x * 4, y * 4, (x + y) * 2)),
    "window.png": (48, 48, lambda x, y: (x * 5, y * 5, 200)),
}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def stored_zlib(raw):
    """A zlib stream of stored deflate blocks: the same bytes with every zlib version."""
    out = bytearray(b"\x78\x01")
    for start in range(0, len(raw), 65535):
        block = raw[start:start + 65535]
        final = 1 if start + 65535 >= len(raw) else 0
        out += bytes([final]) + struct.pack("<HH", len(block), len(block) ^ 0xFFFF) + block
    return bytes(out + struct.pack(">I", zlib.adler32(raw) & 0xFFFFFFFF))


def png(width, height, colour):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(channel & 255 for channel in colour(x, y))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", stored_zlib(bytes(raw))) + chunk(b"IEND", b"")


# Flag word of command 150: operation, source kind, blend, anchor, position mode, zoom mode.
def flags(operation=0, kind=0, blend=0, anchor=0, position=0, zoom=0, extra=0):
    return operation | kind << 4 | blend << 8 | anchor << 12 | position << 16 | zoom << 20 | extra


RANGE = 1 << 24
COLOUR_FROM_ARGUMENTS = 0x2000000
NEUTRAL = 0x646464


def show(number, source, word=0, divisions=(1, 1), position=(0, 0), pattern=1, opacity=255, time=0,
         zoom=100, angle=0, colour=NEUTRAL, delay=0, range_end=0, rgb=(100, 100, 100)):
    args = [word, number, time, divisions[0], divisions[1], pattern, opacity, position[0], position[1], zoom,
            angle, 0, colour, delay, range_end, rgb[0], rgb[1], rgb[2], 100]
    return {"code": 150, "args": args, "strings": [source]}


SHAPES = ["<SQUARE>", "<SQUARE>FRAME", "<LINE>FRAME", "<CIRCLE>", "<CIRCLE>FRAME", "<TRI-DOWN>",
          "<TRI-LEFT>", "<TRI-RIGHT>", "<TRI-UP>FRAME", "<GRADX-999-000>", "<GRADY-911-119>"]

COMMANDS = [
    show(1, "Picture/grid.png", divisions=(4, 2), position=(10, 20), pattern=3),
    show(2, "<CUT/X10-50/Y0-20>Picture/square.png", word=flags(anchor=1), position=(200, 150)),
    show(3, "Picture/window.png", word=flags(kind=3, blend=1), divisions=(120, 80), position=(5, 6)),
    show(4, "Picture/grid.png", position=(-8, 0), opacity=128, time=30),
    *[show(10 + index, source, word=flags(kind=3), divisions=(32, 24), position=(index * 40, 400))
      for index, source in enumerate(SHAPES)],
    show(28, "Picture/small.png", word=flags(zoom=0, extra=RANGE), divisions=(2, 2), position=(300, 10), zoom=150,
         colour=COLOUR_FROM_ARGUMENTS, range_end=25, rgb=(50, 150, 250), pattern=4),
    show(30, "Picture/small.png", delay=10, position=(7, 8)),
]

DESCRIPTION = {
    "files": [
        {"format": "common_events", "path": "Data/BasicData/CommonEvent.dat",
         "events": [{"name": "pictures", "commands": COMMANDS}]},
    ],
}


def build(out_folder):
    out_folder = Path(out_folder)
    build_fixture_set({"loose": DESCRIPTION}, out_folder)
    loose = out_folder / "loose" / "Data"
    for name, (width, height, colour) in IMAGES.items():
        path = loose / "Picture" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(png(width, height, colour))
    entries = [(path.relative_to(loose).as_posix(), path.read_bytes())
               for path in sorted(loose.rglob("*")) if path.is_file()]
    archived = out_folder / "archived"
    archived.mkdir(parents=True, exist_ok=True)
    dxa_writer.write_archive(str(archived / "Data.zorv"), entries)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
