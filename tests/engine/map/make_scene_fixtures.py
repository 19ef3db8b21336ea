"""Builds the game of the map scene test with the project's game-data writer (its command line,
used as a black box) and its images with PIL: the stage of the player model
(tools/map/player_model.py) dressed as a scene, with tree tops (drawn woven with the
characters, attribute pass flag 1) and bush ground (attribute bit 0x40) along the player's walk,
the map named in the System database (type 0) and the shadow sheet in type 9, Game.dat with the
tile and screen size, the events' chip sheets of every layout, and a common event of the event
commands that change what the scene shows. Every cell of a chip sheet is
one colour of its own inside a transparent margin, so a wrong cell, place or order shows.

    /usr/bin/python3 tests/engine/map/make_scene_fixtures.py [OUT_FOLDER]

writes tests/fixtures/map/scene/ (or OUT_FOLDER) and the model's trace of the scene,
tests/fixtures/map/scene_trace.txt. The output is deterministic; scene_test.py checks the
committed files equal a fresh run.
"""

import io
import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
sys.path.insert(0, str(REPO_ROOT / "tools" / "map"))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
import player_model as model  # noqa: E402
import tile_query_reference as tiles  # noqa: E402

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "map" / "scene"
TRACE = REPO_ROOT / "tests" / "fixtures" / "map" / "scene_trace.txt"
TILE = 32
SCREEN = (640, 480)
DATA_VERSION = 230
PATTERNS = 3

GROUND, WALL, COUNTER, BUSH, TREE_TOP = 0, 1, 2, 3, 4
BASE_IMAGE = "MapChip/scene.png"
SHADOW_IMAGE = "CharaChip/shadow.png"
# Tree tops on layer 1 across the player's walk down column 5, along row 14 and up column 9;
# bushes on the ground of column 1 and of row 14.
TREE_TOPS = [(5, 9), (6, 9), (4, 9), (9, 10), (7, 14), (8, 13)]
BUSHES = [(1, 12), (1, 13), (2, 14), (3, 14), (4, 14), (5, 14)]

# Chip sheets: file -> cells across (4-direction sheets of three patterns; layout 1 has two more
# cells a row, layout 2 twice as many, layout -1 is one image) and the cell size.
SHEETS = {
    "CharaChip/hero.png": (3, 32, 48),
    "CharaChip/allyT.png": (4, 32, 48),
    "CharaChip/mageTX.png": (6, 24, 40),
    "CharaChip/clerk$.png": (1, 32, 48),
    "CharaChip/stage2.png": (3, 32, 48),
    "CharaChip/moverT.png": (4, 32, 48),
    "CharaChip/chaserTX.png": (6, 32, 48),
    SHADOW_IMAGE: (3, 32, 16),
}
# The party's sheets: the player, then followers 0 and 1 (the others show nothing).
PARTY = ["CharaChip/hero.png", "CharaChip/allyT.png", "CharaChip/mageTX.png"]
# Overlay chips: file -> cells across and cell size, the size of the sheet they go over; each cell
# a hat of a colour of its own over the top half of the cell. The player wears one.
OVERLAYS = {"CharaChip/heroHat.png": (3, 32, 48)}
PLAYER_OVERLAYS = ["CharaChip/heroHat.png"]
# Event ID -> sheet, for the stage events that have a graphic.
EVENT_SHEETS = {1: "CharaChip/clerk$.png", 2: "CharaChip/stage2.png", 7: "CharaChip/moverT.png",
                8: "CharaChip/chaserTX.png"}
# The model's own stage and its map, before the scene dresses them.
STAGE = model.Stage
STAGE_MAP = model.stage_map


# The common event of the event-command scene test: on this map, it transfers the player to tile
# (10, 4), moves event 2 to tile (6, 5) and forces on it a route that sets its opacity to 128 and
# jumps in place, turns the screen half red over no time, erases event 1 with a fade of 30 frames,
# puts event 2's sheet in as party member 2 (before the first follower) and scrolls the view 8
# pixels right.
WORLD_EVENTS = [
    {"name": "world scene",
     "commands": [
         {"code": 130, "args": [-1, 10, 4, -1]},
         {"code": 130, "args": [2, 6, 5, -1]},
         {"code": 201, "args": [2], "route": {"flags": 0, "commands": [{"code": 45, "args": [128]},
                                                                         {"code": 21, "args": [0, 0]}]}},
         {"code": 151, "args": [50 | 100 << 8 | 100 << 16, 0, 50, 100, 100]},
         {"code": 173, "args": [1, 30]},
         {"code": 270, "args": [1, 2, 0], "strings": ["CharaChip/stage2.png"]},
         {"code": 281, "args": [0x200, 8, 0]},
     ]},
]


def scene_map():
    """The stage with its tree tops and bushes; the walls and the counter stay."""
    m = STAGE_MAP()
    for x, y in TREE_TOPS:
        m.layers[1][x][y] = TREE_TOP
    for x, y in BUSHES:
        m.layers[0][x][y] = BUSH
    m.attributes[32 + BUSH] = 0x040
    m.attributes[32 + TREE_TOP] = 0x100
    return m


class SceneStage(STAGE):
    """The model's stage as the scene runs it: the first frame transfers the player onto the map,
    and the transfer updates the map once before the frame's own update."""

    def frame(self, number):
        if number == 0:
            for event in self.events:
                self.update_event(event)
        return super().frame(number)


def use_scene_map():
    """Makes the player model run on the scene's map, as the scene runs it."""
    model.stage_map = scene_map
    model.Stage = SceneStage


def sheet_colour(sheet_index, cell):
    return ((37 * sheet_index + 11 * cell + 40) % 200 + 40, (53 * cell + 17 * sheet_index) % 220 + 20,
            (29 * sheet_index * cell + 90) % 230 + 20, 255)


def sheet_image(name):
    across, width, height = SHEETS[name]
    rows = 1 if across == 1 else 4
    index = sorted(SHEETS).index(name)
    image = Image.new("RGBA", (across * width, rows * height), (0, 0, 0, 0))
    margin_x, margin_top = width // 8, height // 6
    for row in range(rows):
        for column in range(across):
            colour = sheet_colour(index, row * across + column)
            left, top = column * width, row * height
            image.paste(colour, (left + margin_x, top + margin_top, left + width - margin_x, top + height))
    return image


def overlay_image(name):
    across, width, height = OVERLAYS[name]
    image = Image.new("RGBA", (across * width, 4 * height), (0, 0, 0, 0))
    for row in range(4):
        for column in range(across):
            colour = sheet_colour(len(SHEETS) + 3, row * across + column)
            left, top = column * width, row * height
            image.paste(colour, (left + width // 4, top + height // 8, left + width - width // 4, top + height // 2))
    return image


def chip_image():
    """Eight chips a row: ground, wall, counter, bush, tree top (its lower third transparent)."""
    image = Image.new("RGBA", (8 * TILE, TILE), (0, 0, 0, 0))
    looks = {GROUND: ((60, 120, 60, 255), (70, 135, 70, 255)), WALL: ((120, 110, 100, 255), (90, 80, 70, 255)),
             COUNTER: ((150, 100, 50, 255), (170, 120, 60, 255)), BUSH: ((40, 160, 40, 255), (20, 100, 30, 255)),
             TREE_TOP: ((10, 90, 20, 255), (30, 200, 40, 255))}
    for chip, (outer, inner) in looks.items():
        left = chip * TILE
        bottom = TILE * 2 // 3 if chip == TREE_TOP else TILE
        image.paste(outer, (left, 0, left + TILE, bottom))
        image.paste(inner, (left + 8, 8, left + TILE - 8, min(bottom, TILE - 8)))
    return image


def png_hex(image):
    out = io.BytesIO()
    image.save(out, format="PNG")
    return out.getvalue().hex()


def rows_of(layer, width, height):
    return [[layer[x][y] for x in range(width)] for y in range(height)]


def event_page(spec):
    event_id, _, _, trigger, graphic, move_type, has_commands, _ = spec
    page = {"graphic_file": EVENT_SHEETS.get(event_id, "") if graphic else "", "trigger": trigger,
            "route": {"move_type": move_type, "move_speed": 4, "move_frequency": 0, "options": 0x02, "flags": 0,
                      "animation_speed": 2},
            "commands": [{"code": 121, "args": [2000000 + model.VARIABLE_BASE + event_id, 1, 0, 0x4 | 0x8 | (1 << 8)]}]
            if has_commands else []}
    if trigger == model.AUTORUN:
        page["conditions"] = [{"op": 2, "variable": 2000000 + model.VARIABLE_BASE + event_id, "value": 0}]
    return page


def description():
    m = scene_map()
    events = [{"id": spec[0], "name": spec[7], "x": spec[1], "y": spec[2], "pages": [event_page(spec)]}
              for spec in model.EVENTS]
    scene = {"path": "Data/MapData/scene.mps", "name": "scene", "tileset": 0, "width": m.width, "height": m.height,
             "layers": [rows_of(layer, m.width, m.height) for layer in m.layers], "events": events}
    map_fields = [{"name": "File", "kind": "string"}, {"name": "BGM", "kind": "int"},
                  {"name": "BGS", "kind": "int"}, {"name": "Loop", "kind": "int"}]
    types = [{"name": "Maps", "fields": map_fields, "rows": [{"name": "scene", "values": ["MapData/scene.mps", -1, -1, 0]}]}]
    types += [{"name": "Type%d" % n, "fields": [{"name": "Value", "kind": "int"}], "rows": []} for n in range(1, 9)]
    types.append({"name": "Shadows", "fields": [{"name": "File", "kind": "string"}],
                  "rows": [{"name": "round", "values": [SHADOW_IMAGE]}]})
    # The window images as the editor leaves them with none chosen: the message cursor, the choice
    # skin and the choice cursor, each without a file.
    window_fields = [{"name": "File", "kind": "string"}, {"name": "Frames", "kind": "int"}]
    types.append({"name": "Window images", "fields": window_fields,
                  "rows": [{"name": name, "values": ["", 1]} for name in ("cursor", "skin", "choice cursor")]})
    files = [{"format": "raw", "path": "Data/" + BASE_IMAGE, "hex": png_hex(chip_image())}]
    files += [{"format": "raw", "path": "Data/" + name, "hex": png_hex(sheet_image(name))} for name in sorted(SHEETS)]
    files += [{"format": "raw", "path": "Data/" + name, "hex": png_hex(overlay_image(name))} for name in sorted(OVERLAYS)]
    return {
        "game_dat": {"bytes": {0: TILE, 1: 4, 2: 4, 7: PATTERNS},
                     "numbers": {15: DATA_VERSION, 16: SCREEN[0], 17: SCREEN[1]}},
        "common_events": {"events": WORLD_EVENTS},
        "tilesets": {"tilesets": [{"name": "scene", "images": [BASE_IMAGE], "tags": m.tags,
                                   "attributes": m.attributes}]},
        "databases": {"system": {"types": types}},
        "maps": [scene],
        "files": files,
    }


def build(out_folder, trace=TRACE):
    use_scene_map()
    build_fixture_set({"": description()}, out_folder)
    model.write_table(trace)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
