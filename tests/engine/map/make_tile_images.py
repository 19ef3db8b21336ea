"""Builds the game of the tile-drawing tests: test images made with PIL and the tilesets and maps
written by the project's game-data writer (its command line, as a black box), plus the case
list that tile_render_test.exe draws and ref_compose.py composes.

Images (every pixel fully opaque or fully transparent):
- MapChip/chips{C}.png: a base tileset of 8 x 16 chips of C pixels, one flat colour per chip;
  every fourth chip (v % 4 == 3) has a transparent checker, chip 0 is transparent.
- MapChip/narrow16.png: a 16-pixel tileset 120 pixels wide (the width check).
- AutoTile/a{C}_{j}.png: autotiles of j % 3 + 1 frames; one flat colour per half-chip piece
  (quarter, pattern and frame), pattern 4 with a transparent checker.
- AutoTile/small16.png: a 16 x 32 autotile (too small); AutoTile/three16.png: 48 x 80 (3 frames).
- Panorama/sky.png, Fog/mist.png: coordinate patterns larger than the screen; the mist has a
  transparent checker.
- MapSetting/m{j}.png: map-setting images of several frames stacked top to bottom.

    /usr/bin/python3 tests/engine/map/make_tile_images.py [OUT_FOLDER]

writes tests/fixtures/tile_render/ anew; the output is deterministic.
"""

import random
import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
from tools.map.tile_images import (CHIP_ROWS, autotile, base_tileset, coordinate_pattern,  # noqa: E402
                                   map_setting_image)

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "tile_render"
CHIPS = (16, 32, 48)
AUTOTILE_FILES = 5


def autotile_name(chip, i):
    return "AutoTile/a%d_%d.png" % (chip, 5 if i == 30 else i % AUTOTILE_FILES)


def attributes(seed, flags=None):
    """32 autotile entries and 128 chip entries; bits 0x10 and 0x100 chosen at random."""
    rng = random.Random(seed)
    words = [rng.choice((0, 0, 0x100, 0x10, 0x110, 0x40)) for _ in range(32 + 8 * CHIP_ROWS)]
    for entry, word in (flags or {}).items():
        words[entry] = word
    return words


def tilesets():
    sets = []
    for chip in CHIPS:
        names = ["MapChip/chips%d.png" % chip] + [autotile_name(chip, i) for i in range(31)]
        sets.append({"name": "chips%d" % chip, "images": names, "attributes": attributes(chip)})
    # 3: every entry drawn in pass 0; 4: the narrow base image; 5: a too-small autotile;
    # 6: the layer flags 0, 1, 0 of the pass case (chips 5, 6, 7).
    flat = ["MapChip/chips16.png"] + [autotile_name(16, i) for i in range(31)]
    sets.append({"name": "flat16", "images": flat, "attributes": [0] * 160})
    sets.append({"name": "narrow", "images": ["MapChip/narrow16.png"] + flat[1:], "attributes": [0] * 160})
    sets.append({"name": "small", "images": flat[:1] + ["AutoTile/small16.png"], "attributes": [0] * 160})
    sets.append({"name": "passes", "images": flat, "attributes": attributes(3, {37: 0, 38: 0x100, 39: 0})})
    return sets


def random_layers(rng, width, height):
    def cell(layer):
        roll = rng.random()
        if layer == 0:
            return rng.randrange(1, 128) if roll < 0.8 else 100000 * rng.randrange(2, 33) + pattern(rng)
        if roll < 0.35:
            return 0
        if roll < 0.65:
            return rng.randrange(1, 131)
        if roll < 0.7:
            return rng.choice((150000, 3300000, 3201234))
        return 100000 * rng.randrange(1, 33) + pattern(rng)
    return [[[cell(layer) for _ in range(width)] for _ in range(height)] for layer in range(3)]


def pattern(rng):
    return sum(rng.randrange(5) * p for p in (1000, 100, 10, 1))


def single(value, width=4, height=3):
    return [[[value] * width for _ in range(height)], 0, 0]


def maps():
    rng = random.Random(41)
    found = [
        ("single201234", 3, single(201234)),
        ("single3201234", 3, single(3201234)),
        ("single150000", 3, [[[150000] * 4 for _ in range(3)], [[201234] * 4 for _ in range(3)], 0]),
        ("single3300000", 3, [[[3300000] * 4 for _ in range(3)], [[5] * 4 for _ in range(3)], 0]),
        ("passes", 6, [[[5] * 6 for _ in range(4)], [[6] * 6 for _ in range(4)], [[7] * 6 for _ in range(4)]]),
    ]
    for chip, tileset in zip(CHIPS, range(3)):
        found.append(("random%d" % chip, tileset, random_layers(rng, 20, 15)))
    found.append(("small16", 0, random_layers(rng, 12, 9)))
    found.append(("narrow", 4, random_layers(rng, 20, 15)))
    found.append(("images", 0, random_layers(rng, 20, 15)))
    out = []
    for name, tileset, layers in found:
        height = len(layers[0]) if isinstance(layers[0], list) else 3
        width = len(layers[0][0]) if isinstance(layers[0], list) else 4
        out.append({"path": "Data/MapData/%s.mps" % name, "name": name, "tileset": tileset, "width": width,
                    "height": height, "layers": layers})
    return out


def write_images(data):
    for chip in CHIPS:
        (data / "MapChip").mkdir(parents=True, exist_ok=True)
        (data / "AutoTile").mkdir(parents=True, exist_ok=True)
        base_tileset(chip).save(data / "MapChip" / ("chips%d.png" % chip))
        for j in range(AUTOTILE_FILES + 1):
            autotile(chip, j, j % 3 + 1).save(data / "AutoTile" / ("a%d_%d.png" % (chip, j)))
    base_tileset(16).crop((0, 0, 120, CHIP_ROWS * 16)).save(data / "MapChip" / "narrow16.png")
    autotile(16, 9, 1).crop((0, 0, 16, 32)).save(data / "AutoTile" / "small16.png")
    autotile(16, 8, 3).save(data / "AutoTile" / "three16.png")
    for folder, name, size, checker in (("Panorama", "sky.png", (700, 520), False),
                                        ("Fog", "mist.png", (660, 500), True),
                                        ("Fog", "tiny.png", (100, 60), False)):
        (data / folder).mkdir(parents=True, exist_ok=True)
        coordinate_pattern(*size, checker).save(data / folder / name)
    (data / "MapSetting").mkdir(parents=True, exist_ok=True)
    for j, (frames, width, height) in enumerate(((1, 32, 32), (3, 40, 24), (2, 16, 48), (4, 32, 32))):
        map_setting_image(j, frames, width, height).save(data / "MapSetting" / ("m%d.png" % j))


def build(out_folder):
    out_folder = Path(out_folder)
    build_fixture_set({"": {"tilesets": {"tilesets": tilesets()}, "maps": maps()}}, out_folder)
    write_images(out_folder / "Data")


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
