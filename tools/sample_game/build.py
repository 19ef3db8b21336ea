#!/usr/bin/env python3
"""Writes the sample game described in game.py into a build folder, in two forms:

    OUT/folder/Data/...      the data folder form
    OUT/archive/Data.zorv    the archive form: the same files packed by tools/dxa with LZ and
                             Huffman and the player's built-in key of archive format 10

    /usr/bin/python3 tools/sample_game/build.py OUT [--form folder|archive|both] [--test-event]

--test-event adds the common event that records a play-through (tools/sample_game/playthrough.py);
the bundled game has no such event.

Library use: build_sample_game(out, forms=("folder", "archive"), test_event=False) -> {form: game folder};
game_description() is the tools/gamedata description; data_files() lists every file of Data/.
Only the description and these generators are kept in the repository; every file is made here.
"""

import argparse
import shutil
import sys
import tempfile
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.gamedata.gamedata_writer import write_game  # noqa: E402
from tools.fixture_game.fixture_game import pack_archive  # noqa: E402
from tools.sample_game import game, images, playthrough, sounds  # noqa: E402

FORMS = ("folder", "archive")
ARCHIVE_NAME = "Data.zorv"


# --- Maps ----------------------------------------------------------------------------------------

def autotile_value(drawing, layer, x, y, number):
    """The autotile value of a cell from its neighbours on the same layer: one pattern digit per
    quarter (thousands top-left .. units bottom-right); outside the map counts as the same."""
    def same(cx, cy):
        if not (0 <= cx < game.MAP_WIDTH and 0 <= cy < game.MAP_HEIGHT):
            return True
        return game.LEGEND[drawing[cy][cx]][layer] == ("auto", number)

    digits = []
    for qy, qx in ((-1, -1), (-1, 1), (1, -1), (1, 1)):
        vertical, horizontal, diagonal = same(x, y + qy), same(x + qx, y), same(x + qx, y + qy)
        if vertical and horizontal:
            digits.append(4 if diagonal else 3)
        elif vertical:
            digits.append(1)
        elif horizontal:
            digits.append(2)
        else:
            digits.append(0)
    return number * 100000 + digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]


# A cell of a layer that holds nothing: the first autotile, whose attribute word is the tileset's
# first. A value below 100000 is a base chip, so 0 would be base chip 0, which the passability
# search takes as the top tile of the cell and lets the player walk over what lies below it.
EMPTY_CELL = 100000


def map_layers(drawing):
    """Three layers of height rows of width tile values; EMPTY_CELL where a layer holds nothing."""
    assert len(drawing) == game.MAP_HEIGHT and all(len(row) == game.MAP_WIDTH for row in drawing), drawing
    layers = [[[EMPTY_CELL] * game.MAP_WIDTH for _ in range(game.MAP_HEIGHT)] for _ in range(3)]
    for y, row in enumerate(drawing):
        for x, mark in enumerate(row):
            for layer, content in enumerate(game.LEGEND[mark]):
                if isinstance(content, tuple):
                    layers[layer][y][x] = autotile_value(drawing, layer, x, y, content[1])
                elif content:
                    layers[layer][y][x] = content
            # A tree's crown hangs over the cell above unless that is a tree too.
            if mark == "T" and y > 0 and drawing[y - 1][x] != "T":
                layers[2][y - 1][x] = game.TREE_TOP
    return layers


def tileset():
    attributes = [0] * (32 + 128)
    tags = [0] * (32 + 128)
    for number, word in game.AUTOTILE_ATTRIBUTES.items():
        attributes[number - 1] = word
    for number, tag in game.AUTOTILE_TAGS.items():
        tags[number - 1] = tag
    for chip, word in game.BASE_ATTRIBUTES.items():
        attributes[chip + 32] = word
    for chip, tag in game.BASE_TAGS.items():
        tags[chip + 32] = tag
    return {"name": "Field", "images": list(game.TILESET_IMAGES), "attributes": attributes, "tags": tags}


# --- Databases -----------------------------------------------------------------------------------

def int_fields(*names):
    return [{"name": name, "kind": "int"} for name in names]


def sound_type(name, files):
    fields = [{"name": "File", "kind": "string"}] + int_fields("Volume", "Tempo", "Pitch")
    rows = [{"name": Path(file).stem, "values": [file, 100, 100, 0]} for file in files]
    return {"name": name, "fields": fields, "rows": rows}


def system_database():
    maps = {"name": "Maps",
            "fields": [{"name": "File", "kind": "string"}] + int_fields("BGM", "BGS", "Loop", "Panorama")
            + [{"name": name, "kind": "string"} for name in ("BGM file", "BGS file", "Panorama file")],
            "rows": [{"name": "Unused", "values": ["", -2, -2, 0, -1, "", "", ""]}]
            + [{"name": entry["name"], "values": [entry["file"], entry["bgm"], entry["bgs"], 0, -1, "", "", ""]}
               for entry in game.MAPS]}
    spare = lambda number: {"name": "Spare %d" % number, "fields": int_fields("Value"),  # noqa: E731
                            "rows": [{"values": [0]}]}
    start = {"name": "Start", "fields": int_fields("Map", "X", "Y"),
             "rows": [{"name": "Player", "values": list(game.START)}]}
    shadows = {"name": "Shadows", "fields": [{"name": "File", "kind": "string"}],
               "rows": [{"name": "None %d" % number, "values": [""]} for number in range(10)]}
    windows = {"name": "Window graphics", "fields": [{"name": "File", "kind": "string"}] + int_fields("Frames"),
               "rows": [{"name": "Message cursor", "values": [game.MESSAGE_CURSOR, 1]},
                        {"name": "Window skin", "values": [game.WINDOW_SKIN, 0]},
                        {"name": "Choice cursor", "values": [game.CHOICE_CURSOR, 1]}]}
    colours = {"name": "Text colours", "fields": int_fields("Red", "Green", "Blue"),
               "rows": [{"name": name, "values": list(rgb)} for name, rgb in
                        (("White", (255, 255, 255)), ("Red", (255, 96, 96)), ("Blue", (128, 160, 255)))]}
    layers = {"name": "Layer images", "fields": [{"name": "File", "kind": "string"}] + int_fields("X", "Y"),
              "rows": []}
    variables = [{"name": name, "fields": int_fields("Value"), "rows": [{"values": [0]} for _ in range(game.NORMAL_VARIABLES)]}
                 for name in ("Normal variables", "Spare variables 1")]
    types = ([maps, sound_type("BGM", game.BGM), sound_type("BGS", game.BGS), sound_type("SE", game.SE)]
             + [spare(4), spare(5), spare(6), start, spare(8), shadows, windows, spare(11), colours, layers]
             + variables)
    return {"types": types}


def user_database():
    items = {"name": "Items",
             "fields": [{"name": "Name", "kind": "string"}] + int_fields("Icon", "Price")
             + [{"name": "Description", "kind": "string"}],
             "rows": [{"name": name, "values": [name, icon, price, text]} for name, icon, price, text in game.ITEMS]}
    return {"types": [items]}


def changeable_database():
    name, values = game.CHEST_ROW
    chest = {"name": "Chests", "fields": int_fields("Opened", "Potions"), "rows": [{"name": name, "values": values}]}
    return {"types": [chest]}


def game_description(test_event=False):
    """The tools/gamedata description of the whole game; test_event adds the play-through's
    recording common event (tools/sample_game/playthrough.py)."""
    events = game.common_events() + ([playthrough.test_event()] if test_event else [])
    return {
        "game_dat": {"texts": {"0": game.TITLE, "7": game.PLAYER_CHIP},
                     # 3: no MIDI; 8: whole-tile steps; 20: the player's own messages in English
                     "bytes": {"0": game.CHIP, "3": 0, "4": 60, "7": 3, "8": 1, "20": 1},
                     "numbers": {"16": game.WIDTH, "17": game.HEIGHT}},
        "common_events": {"events": events},
        "tilesets": {"tilesets": [tileset()]},
        "databases": {"user": user_database(), "changeable": changeable_database(), "system": system_database()},
        "maps": [{"path": "Data/" + entry["file"], "name": entry["name"], "tileset": 0,
                  "width": game.MAP_WIDTH, "height": game.MAP_HEIGHT, "layers": map_layers(entry["drawing"]),
                  "events": entry["events"]()} for entry in game.MAPS],
    }


# --- Images and sounds ---------------------------------------------------------------------------

def image_files():
    """Every image of Data/ by its path there, as a maker of the PIL image."""
    files = {
        game.TILESET_IMAGES[0]: lambda: images.base_tileset(game.CHIP),
        game.TILESET_IMAGES[1]: lambda: images.water_autotile(game.CHIP),
        game.TILESET_IMAGES[2]: lambda: images.hedge_autotile(game.CHIP),
        game.TILESET_IMAGES[3]: lambda: images.autotile(game.CHIP, (168, 48, 56, 255), (232, 200, 96, 255)),
        game.PLAYER_CHIP: lambda: images.character_sheet((56, 96, 200, 255), (96, 56, 24, 255)),
        game.FOLLOWER_CHIP: lambda: images.character_sheet((200, 72, 120, 255), (232, 184, 72, 255)),
        game.VILLAGER_CHIP: lambda: images.character_sheet((88, 152, 72, 255), (72, 72, 72, 255)),
        game.GUARD_CHIP: lambda: images.character_sheet((152, 152, 168, 255), (40, 32, 24, 255)),
        game.CRYSTAL_CHIP: images.crystal,
        game.CHEST_CHIP: images.chest,
        game.TITLE_PICTURE: lambda: images.title_picture(game.WIDTH, game.HEIGHT, game.TITLE.upper()),
        game.SIGN_PICTURE: images.sign_picture,
        game.WINDOW_SKIN: images.window_skin,
        game.CHOICE_CURSOR: images.choice_cursor,
        game.MESSAGE_CURSOR: images.message_cursor,
    }
    for number, path in enumerate(game.ICONS, start=1):
        files[path] = lambda number=number: images.icon(number)
    return files


def sound_files():
    files = {game.BGM[0]: sounds.theme, game.BGS[0]: sounds.wind}
    for path in game.SE:
        files[path] = sounds.effect(Path(path).stem)
    return files


def write_data_folder(out_folder, test_event=False):
    """Writes Data/ under out_folder: the data files, images and sounds."""
    out_folder = Path(out_folder)
    write_game(game_description(test_event), str(out_folder))
    data = out_folder / "Data"
    for relative, make in image_files().items():
        path = data / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        make().save(path)
    sounds.write_sounds(data, sound_files())
    return data


def data_files(data_folder):
    """Every file under a Data/ folder, as paths relative to it with "/"."""
    data_folder = Path(data_folder)
    return sorted(path.relative_to(data_folder).as_posix() for path in data_folder.rglob("*") if path.is_file())


def build_sample_game(out, forms=FORMS, test_event=False):
    """Writes the asked forms under out (each in a folder of its own, made afresh); test_event
    adds the play-through's recording common event."""
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    made = {}
    with tempfile.TemporaryDirectory() as work:
        write_data_folder(work, test_event)
        for form in forms:
            folder = out / form
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
            if form == "folder":
                shutil.copytree(Path(work) / "Data", folder / "Data")
            elif form == "archive":
                pack_archive(Path(work) / "Data", folder / ARCHIVE_NAME, kind=0)
            else:
                raise ValueError("unknown form %r" % form)
            made[form] = folder
    return made


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--form", choices=FORMS + ("both",), default="both")
    parser.add_argument("--test-event", action="store_true", help="add the play-through's recording event (tests only)")
    args = parser.parse_args(argv)
    forms = FORMS if args.form == "both" else (args.form,)
    for form, folder in build_sample_game(args.out, forms, args.test_event).items():
        print(form, folder)


if __name__ == "__main__":
    main(sys.argv[1:])
