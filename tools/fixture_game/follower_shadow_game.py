"""Builds a game whose whole-program run shows the frame right after a party command: the fixture
game of fixture_game.py (data version 250, eight-direction chip sheets of three patterns, character
shadows on) on a map of one ground chip, without map events; the player has no graphic. System
database type 9 holds three shadows, each a flat colour (SHADOW_COLOURS); follower 1 is set to
shadow 1 (system variable 87), while the distance between followers stays 2. One autorun common
event:

1. sets system variable 87 to FOLLOWER_SHADOW and waits SETTLE_FRAMES frames;
2. makes FOLLOWER_IMAGE (a flat-coloured chip sheet) party member 2, the first follower, who
   stands on the player's place (START) (command 270);
3. in the same frame, notes the frame rate the player measured then (system variable 31) and
   writes "shown.txt": "shown RATE". Below WAIT_MODE_RATE frames a second the player skips drawing
   a frame when it runs late, so a run waits for frames drawn after the file (the player's own
   count of them) rather than for a number of frames passed.

The game then stands still, drawing the same frame, until its window is closed.

    /usr/bin/python3 tools/fixture_game/follower_shadow_game.py OUT_FOLDER

Library use: build_follower_shadow_game(out_folder).
"""

import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, PLAIN_B, SYSTEM, assign, set_text, write_file  # noqa: E402
from tools.fixture_game.movie_game import wait  # noqa: E402
from tools.map.tile_images import flat_colour  # noqa: E402

TITLE = "Follower Shadow Game"
CHIP = fixture_game.CHIP
START = fixture_game.START
GROUND_CHIP = 1
SHADOW_TYPE = 9
# Shadow entries 0 (the player's), 1 (follower 1's) and 2 (the number of the follower distance).
SHADOW_COLOURS = [(230, 210, 20), (20, 40, 230), (230, 20, 40)]
FOLLOWER_SHADOW = 1
FOLLOWER_DISTANCE = 2
FOLLOWER_COLOUR = (20, 200, 60)
FOLLOWER_IMAGE = "CharaChip/follower.png"
# Eight directions of three patterns: six cells a row, four rows.
CELLS_ACROSS, CELLS_DOWN = 6, 4
# A shadow cell twice as wide as a chip cell and half as high, so it shows beside the body.
SHADOW_CELL = (2 * CHIP, CHIP // 2)
SETTLE_FRAMES = 90
PHASE = 0
FOLLOWER_SHADOW_VARIABLE = SYSTEM + 87
MEASURED_RATE_VARIABLE = SYSTEM + 31
RATE = 1
WAIT_MODE_RATE = 54


def shadow_image(index):
    return "CharaChip/shadow%d.png" % index


def director():
    commands = [
        assign(PHASE, 1),
        {"code": 121, "args": [FOLLOWER_SHADOW_VARIABLE, FOLLOWER_SHADOW, 0, 0x4 | 0x8]},
        wait(SETTLE_FRAMES),
        # Operation 2 (replace) of member 2.
        {"code": 270, "args": [2, 2, 0], "strings": [FOLLOWER_IMAGE]},
        {"code": 121, "args": [NORMAL + RATE, MEASURED_RATE_VARIABLE, 0, PLAIN_B]},
        set_text(2, "shown \\v[%d]" % RATE),
        write_file(2, "shown.txt"),
    ]
    return {"name": "Director", "trigger": 0x21, "condition_variable": fixture_game.NORMAL_VARIABLE_0 + PHASE,
            "condition_value": 0, "commands": commands}


def game_description():
    description = fixture_game.game_description(title=TITLE)
    bytes_ = description["game_dat"]["bytes"]
    bytes_["1"] = 8  # eight-direction chip sheets
    bytes_["5"] = 1  # character shadows
    bytes_["7"] = 3  # three patterns a direction
    description["databases"]["system"]["types"][SHADOW_TYPE] = {
        "name": "Shadows", "fields": [{"name": "File", "kind": "string"}],
        "rows": [{"name": "shadow %d" % n, "values": [shadow_image(n)]} for n in range(len(SHADOW_COLOURS))]}
    description["common_events"] = {"events": [director()]}
    first = description["maps"][0]
    first["layers"] = [[[GROUND_CHIP] * fixture_game.MAP_WIDTH for _ in range(fixture_game.MAP_HEIGHT)], 0, 0]
    first["events"] = []
    return description


def ground_colour():
    return flat_colour(CHIP, GROUND_CHIP)[:3]


def build_follower_shadow_game(out_folder):
    """Writes the game into out_folder/Data; returns the folder."""
    out_folder = Path(out_folder)
    out_folder.mkdir(parents=True, exist_ok=True)
    fixture_game.write_data(out_folder, game_description())
    chips = out_folder / "Data" / "CharaChip"
    chips.mkdir(parents=True, exist_ok=True)
    Image.new("RGBA", (CELLS_ACROSS * CHIP, CELLS_DOWN * CHIP), FOLLOWER_COLOUR + (255,)).save(
        out_folder / "Data" / FOLLOWER_IMAGE)
    width, height = SHADOW_CELL
    for index, colour in enumerate(SHADOW_COLOURS):
        Image.new("RGBA", (CELLS_ACROSS * width, CELLS_DOWN * height), colour + (255,)).save(
            out_folder / "Data" / shadow_image(index))
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_follower_shadow_game, __doc__.splitlines()[0], sys.argv[1:]))
