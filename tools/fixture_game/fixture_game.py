"""Builds a small complete game for whole-program runs of Game.exe: a 640 x 480 game of 32-pixel
tiles with one 20 x 15 map of flat-coloured base chips (no autotiles, no graphics of the player
or of events, so every frame draws the same picture) and one event without a graphic that
returns to the title (command 174) while normal variable 0 is 1, its tileset image from tools/map/tile_images.py
and its data files from tools/gamedata. In its archive form the data folder is packed into
"Data.zorv" by tools/dxa with the built-in key of its kind and the folder is left out.

    /usr/bin/python3 tools/fixture_game/fixture_game.py OUT_FOLDER [--archive] [--kind 0|300]

Library use: build_fixture_game(out_folder, archive=False, kind=0, **options); the options are
those of game_description().
"""

import argparse
import json
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.gamedata import game_dat  # noqa: E402
from tools.map.tile_images import base_tileset  # noqa: E402

WRITER = REPO_ROOT / "tools" / "gamedata" / "gamedata_writer.py"
DXA_WRITER = REPO_ROOT / "tools" / "dxa" / "dxa_writer.py"
CHIP = 32
MAP_WIDTH = 20
MAP_HEIGHT = 15
NORMAL_VARIABLE_0 = 2000000
NORMAL_VARIABLES = 10
START = (1, 5, 4)  # map row, x, y in tiles


def map_layers(seed=52):
    """Ground of opaque chips (never those with a transparent checker), empty upper layers."""
    rng = random.Random(seed)
    opaque = [v for v in range(1, 128) if v % 4 != 3]
    ground = [[rng.choice(opaque) for _ in range(MAP_WIDTH)] for _ in range(MAP_HEIGHT)]
    return [ground, 0, 0]


def title_event():
    """An autorun event that returns to the title while normal variable 0 is 1."""
    condition = {"op": 2, "active": True, "variable": NORMAL_VARIABLE_0, "value": 1}
    return {"id": 0, "name": "To the title", "x": 0, "y": 0,
            "pages": [{"trigger": 1, "conditions": [condition], "commands": [{"code": 174}]}]}


def system_database(start, variables=NORMAL_VARIABLES):
    maps = {"name": "Maps",
            "fields": [{"name": "File", "kind": "string"}, {"name": "BGM", "kind": "int", "initial": -1},
                       {"name": "BGS", "kind": "int", "initial": -1}, {"name": "Loop", "kind": "int"},
                       {"name": "Panorama", "kind": "int", "initial": -1},
                       {"name": "BGM file", "kind": "string"}, {"name": "BGS file", "kind": "string"},
                       {"name": "Panorama file", "kind": "string"}],
            "rows": [{"name": "Unused", "values": ["", -1, -1, 0, -1, "", "", ""]},
                     {"name": "First map", "values": ["MapData/Map001.mps", -1, -1, 0, -1, "", "", ""]}]}
    sound = [{"name": name, "fields": [{"name": "File", "kind": "string"}], "rows": []}
             for name in ("BGM", "BGS", "SE")]
    spare = [{"name": "Spare%d" % i, "fields": [{"name": "Value", "kind": "int"}], "rows": [{"values": [0]}]}
             for i in (4, 5, 6)]
    start_type = {"name": "Start", "fields": [{"name": name, "kind": "int"} for name in ("Map", "X", "Y")],
                  "rows": [{"name": "Player", "values": list(start)}]}
    more = [{"name": "Spare%d" % i, "fields": [{"name": "Value", "kind": "int"}], "rows": [{"values": [0]}]}
            for i in range(8, 14)]
    # Type 10: the window images (the wait cursor, the skin, the choice cursor) as a new game has
    # them, none chosen: the windows load nothing and report nothing.
    more[10 - 8] = {"name": "Window images",
                    "fields": [{"name": "File", "kind": "string"}, {"name": "Count", "kind": "int"}],
                    "rows": [{"name": name, "values": ["", 1]} for name in ("Cursor", "Skin", "Choice cursor")]}
    # Types 14 and 15: one row per variable of the normal and the first spare list.
    lists = [{"name": name, "fields": [{"name": "Value", "kind": "int"}],
              "rows": [{"values": [0]} for _ in range(variables)]}
             for name in ("Normal variables", "Spare variables 1")]
    return {"types": [maps] + sound + spare + [start_type] + more + lists}


def game_description(title="Fixture Game", width=640, height=480, frames_per_second=60, midi=False,
                     snap=False, start=START, variables=NORMAL_VARIABLES):
    """The writer's description of the game."""
    return {
        "game_dat": {"texts": {"0": title},
                     "bytes": {"0": CHIP, "3": 1 if midi else 0, "4": frames_per_second,
                               "21": 1 if snap else 0},
                     "numbers": {"15": 250, "16": width, "17": height}},
        "common_events": {"events": []},
        "tilesets": {"tilesets": [{"name": "Field", "images": ["MapChip/field.png"], "attributes": [0] * 160}]},
        "databases": {"user": {"types": []}, "changeable": {"types": []}, "system": system_database(start, variables)},
        "maps": [{"path": "Data/MapData/Map001.mps", "name": "First map", "tileset": 0,
                  "width": MAP_WIDTH, "height": MAP_HEIGHT, "layers": map_layers(),
                  "events": [title_event()]}],
    }


def write_data(out_folder, description):
    # The writer runs as a program of its own: the title addition set in this one goes with the game.
    description = dict(description, game_dat=game_dat.with_title_addition(description.get("game_dat", {})))
    with tempfile.TemporaryDirectory() as work:
        path = Path(work) / "game.json"
        path.write_text(json.dumps(description, ensure_ascii=False), encoding="utf-8")
        subprocess.run([sys.executable, str(WRITER), str(path), str(out_folder)], check=True,
                       stdout=subprocess.DEVNULL, cwd=str(REPO_ROOT))
    chips = Path(out_folder) / "Data" / "MapChip"
    chips.mkdir(parents=True, exist_ok=True)
    base_tileset(CHIP).save(chips / "field.png")


def pack_archive(source_folder, archive_path, kind=0):
    """Packs the folder into a DXA archive with the built-in key of the kind."""
    subprocess.run([sys.executable, str(DXA_WRITER), "--built-in-key", "--kind", str(kind), "--fixed-times",
                    "--name-code", "65001", str(archive_path), str(source_folder)], check=True,
                   stdout=subprocess.DEVNULL, cwd=str(REPO_ROOT))


def pack_data(out_folder, archive, kind=0):
    """With archive, packs the game's Data/ folder into Data.zorv beside it and removes the
    folder; without, leaves the folder."""
    if archive:
        pack_archive(Path(out_folder) / "Data", Path(out_folder) / "Data.zorv", kind)
        shutil.rmtree(Path(out_folder) / "Data")


def picture_folder(out_folder):
    """The game's Data/Picture folder, made where missing."""
    pictures = Path(out_folder) / "Data" / "Picture"
    pictures.mkdir(parents=True, exist_ok=True)
    return pictures


def build_fixture_game(out_folder, archive=False, kind=0, **options):
    """Writes the game into out_folder (Data/ or Data.zorv); returns the folder."""
    out_folder = Path(out_folder)
    out_folder.mkdir(parents=True, exist_ok=True)
    write_data(out_folder, game_description(**options))
    pack_data(out_folder, archive, kind)
    return out_folder


def run_builder(build, description, argv, archive=False):
    """The command line of a game builder that takes OUT_FOLDER (and --archive where archive is
    set, passed on to the builder): writes the game there and prints the folder."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("out")
    if archive:
        parser.add_argument("--archive", action="store_true")
    args = parser.parse_args(argv)
    print(build(args.out, archive=args.archive) if archive else build(args.out))
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--archive", action="store_true")
    parser.add_argument("--kind", type=int, default=0)
    args = parser.parse_args(argv)
    build_fixture_game(args.out, archive=args.archive, kind=args.kind)


if __name__ == "__main__":
    main(sys.argv[1:])
