"""Builds the image files of the graphic cache and icon tests.

    /usr/bin/python3 tests/engine/presentation/make_graphic_fixtures.py [OUT_FOLDER]

writes tests/fixtures/presentation_graphics/ (or OUT_FOLDER) anew (needs PIL, python3-pil):
- folder/Data/Graphics/sheet.png: 96 x 128, every pixel SheetRgb(x, y) below; Intro.Mp4 and
  broken.png, files that are no image;
- iconlist/Data/BasicData: EncodedIconList.xxxxx (a carriage return, a short line, an empty
  line, a second file for icon 12, a last line without a line feed, a zero byte and a line after
  it) and the icon files it names;
- iconfolder/Data/BasicData: icon007.png, icon012.png, icon1234.png, no list;
- archive/Data.zorv: a Data folder written by the game-data writer (Game.dat, the sheet, the icon
  list and icons as raw files) packed by the DXA writer with the key "text1key".
Icon n's image is a plain colour of a size of its own (ICONS below), so a test can tell them apart.
"""

import io
import shutil
import sys
import tempfile
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
sys.path.insert(0, str(REPO_ROOT / "tools" / "dxa"))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
import dxa_writer  # noqa: E402

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "presentation_graphics"
ARCHIVE_KEY = "text1key"

# File name -> (width, height, colour).
ICONS = {
    "icon007.png": (8, 9, (255, 0, 0)),
    "icon012.png": (10, 11, (0, 255, 0)),
    "icon0012.png": (16, 17, (0, 0, 255)),
    "icon1234.png": (12, 13, (255, 255, 255)),
}

# What follows the zero byte would give icon 12 its first file again.
ICON_LIST = (b"icon007.png\r\nicon012.png\nab\n\nicon0012.png\nicon1234.png"
             b"\x00\nicon012.png\n")


def sheet_rgb(x, y):
    return ((x * 2 + 1) & 255, (y * 2) & 255, (x * 3 + y * 5) & 255)


def png(image):
    out = io.BytesIO()
    image.save(out, format="PNG")
    return out.getvalue()


def sheet_png():
    image = Image.new("RGB", (96, 128))
    image.putdata([sheet_rgb(x, y) for y in range(128) for x in range(96)])
    return png(image)


def icon_png(name):
    width, height, colour = ICONS[name]
    return png(Image.new("RGB", (width, height), colour))


def data_files():
    """Path under Data -> bytes, for the archive."""
    files = {"Graphics/sheet.png": sheet_png(), "BasicData/EncodedIconList.xxxxx": ICON_LIST}
    for name in ICONS:
        files["BasicData/" + name] = icon_png(name)
    return files


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def build_archive(out_folder):
    description = {"game_dat": {},
                   "files": [{"format": "raw", "path": "Data/" + path, "hex": data.hex()}
                             for path, data in sorted(data_files().items())]}
    with tempfile.TemporaryDirectory() as work:
        build_fixture_set({"": description}, Path(work) / "game")
        entries = dxa_writer.entries_from_folder(str(Path(work) / "game" / "Data"), fixed_times=True)
        out_folder.mkdir(parents=True, exist_ok=True)
        dxa_writer.write_archive(str(out_folder / "Data.zorv"), entries,
                                 dxa_writer.ArchiveOptions(key=ARCHIVE_KEY))


def build(out_folder):
    out_folder = Path(out_folder)
    if out_folder.exists():
        shutil.rmtree(out_folder)
    graphics = out_folder / "folder" / "Data" / "Graphics"
    write(graphics / "sheet.png", sheet_png())
    write(graphics / "Intro.Mp4", b"not an image, named as a movie")
    write(graphics / "broken.png", b"\x89PNG\r\n\x1a\n but nothing after")
    write(out_folder / "iconlist" / "Data" / "BasicData" / "EncodedIconList.xxxxx", ICON_LIST)
    for name in ICONS:
        write(out_folder / "iconlist" / "Data" / "BasicData" / name, icon_png(name))
        if name != "icon0012.png":
            write(out_folder / "iconfolder" / "Data" / "BasicData" / name, icon_png(name))
    build_archive(out_folder / "archive")


if __name__ == "__main__":
    build(Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_OUT)
