"""Builds a game that asks variable operation+ about characters and map positions while its
characters are shifted by pixels, and writes what it read to a file. The map is the fixture
game's 20 x 15 map of passable ground, which does not loop. The player starts on tile (0, 4), half
tile (0, 8). Two events with a graphic and a page without conditions stand on the map:
TALL_EVENT on tile (6, 14), whose page makes it tall (flag bit 0x20: it also takes the half row
above its own), and SHIFTED_EVENT on tile (0, 8), on the map's first column as the player.

An autorun common event, after two frames:
1. moves TALL_EVENT to half row BOTTOM_ROW (the last half row of the map) by writing its precise
   Y, then asks the position query (map position item 3, precise coordinates) at TOP_QUERY (its
   column on the map's first half row) and at ROW_QUERY (its own place);
2. shifts the player SHIFT_RIGHT pixels right and SHIFTED_EVENT EVENT_SHIFT pixels right (the
   character effect command's pixel shift) and reads item 17 (moving) of both in that frame, one
   frame later (both again) and two frames later (the player);
3. shifts the player and SHIFTED_EVENT back to their columns, waits SETTLE_FRAMES frames and
   shifts both BLOCKED_SHIFT pixels left, where the map's left edge stops them, and reads item 17
   of both in that frame.

It writes RESULT_FILE, one line "name=value" for each of RESULTS, and ends the game.

    /usr/bin/python3 tools/fixture_game/character_query_game.py OUT_FOLDER

Library use: build_character_query_game(out_folder).
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, PLAIN_A, PLAIN_B, assign, end_game, set_text  # noqa: E402
from tools.fixture_game.replay_game import write_file  # noqa: E402
from tools.fixture_game.system_values_game import wait  # noqa: E402

TITLE = "Character Query Game"
RESULT_FILE = "result.txt"
PLAYER = -2
TALL_EVENT, SHIFTED_EVENT = 0, 1
TALL_EVENT_TILE, SHIFTED_EVENT_TILE = (6, 14), (0, 8)
START_TILE = (0, 4)
BOTTOM_ROW = 2 * fixture_game.MAP_HEIGHT - 1
TOP_QUERY = (2 * TALL_EVENT_TILE[0], 0)
ROW_QUERY = (2 * TALL_EVENT_TILE[0], BOTTOM_ROW)
SHIFT_RIGHT, EVENT_SHIFT, BLOCKED_SHIFT = 5, 4, 3
SETTLE_FRAMES = 3
MAP_EVENT_PROPERTY = 9100000
PRECISE_Y_PROPERTY = 3
MOVING_ITEM = 17
FREE_OF_EVENTS_ITEM = 3
PRECISE_POSITION = 0x20
# Page flags: both walking animations; a tall character.
ANIMATED, TALL = 0x03, 0x20
# Variables of the results, in the order of RESULTS; the phase after them.
RESULTS = ("top_query", "row_query", "player_shift_frame", "player_one_frame_after", "player_two_frames_after",
           "event_shift_frame", "event_one_frame_after", "player_blocked_shift_frame", "event_blocked_shift_frame")
PHASE = len(RESULTS)


def variable(name):
    return NORMAL + RESULTS.index(name)


def character_item(name, character, item):
    """Variable operation+ on a character (kind 1): the variable := the item."""
    return {"code": 124, "args": [variable(name), 1 << 12, character, item]}


def position_item(name, x, y, item):
    """Variable operation+ on a map position (kind 2) in precise coordinates: the variable := the item."""
    return {"code": 124, "args": [variable(name), 2 << 12 | item << 16 | PRECISE_POSITION, x, y]}


def pixel_shift(character, dx, dy):
    """The effect command (290) on a character (mode 1), effect 7: a pixel shift by (dx, dy)."""
    return {"code": 290, "args": [1 | 7 << 4, 0, character, 0, dx, dy]}


def director():
    event_y = MAP_EVENT_PROPERTY + 10 * TALL_EVENT + PRECISE_Y_PROPERTY
    commands = [
        assign(PHASE, 1), wait(2),
        {"code": 121, "args": [event_y, BOTTOM_ROW, 0, PLAIN_A | PLAIN_B]},
        position_item("top_query", *TOP_QUERY, FREE_OF_EVENTS_ITEM),
        position_item("row_query", *ROW_QUERY, FREE_OF_EVENTS_ITEM),
        pixel_shift(PLAYER, SHIFT_RIGHT, 0), pixel_shift(SHIFTED_EVENT, EVENT_SHIFT, 0),
        character_item("player_shift_frame", PLAYER, MOVING_ITEM),
        character_item("event_shift_frame", SHIFTED_EVENT, MOVING_ITEM),
        wait(1),
        character_item("player_one_frame_after", PLAYER, MOVING_ITEM),
        character_item("event_one_frame_after", SHIFTED_EVENT, MOVING_ITEM),
        wait(1),
        character_item("player_two_frames_after", PLAYER, MOVING_ITEM),
        pixel_shift(PLAYER, -SHIFT_RIGHT, 0), pixel_shift(SHIFTED_EVENT, -EVENT_SHIFT, 0), wait(SETTLE_FRAMES),
        pixel_shift(PLAYER, -BLOCKED_SHIFT, 0), pixel_shift(SHIFTED_EVENT, -BLOCKED_SHIFT, 0),
        character_item("player_blocked_shift_frame", PLAYER, MOVING_ITEM),
        character_item("event_blocked_shift_frame", SHIFTED_EVENT, MOVING_ITEM),
        set_text(1, "\n".join("%s=\\v[%d]" % (name, RESULTS.index(name)) for name in RESULTS)),
        write_file(1, RESULT_FILE), end_game(),
    ]
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def standing_event(event_id, name, tile, flags=0):
    """An event with a graphic and one page: both animation flags and the given page flags."""
    x, y = tile
    return {"id": event_id, "name": name, "x": x, "y": y,
            "pages": [{"trigger": 0, "graphic_file": replay_game.EVENT_IMAGE, "commands": [],
                       "route": {"options": ANIMATED | flags}}]}


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[director()])
    start = description["databases"]["system"]["types"][7]
    start["rows"][0]["values"] = [fixture_game.START[0], *START_TILE]
    description["maps"][0]["events"] = [standing_event(TALL_EVENT, "Tall", TALL_EVENT_TILE, TALL),
                                        standing_event(SHIFTED_EVENT, "Shifted", SHIFTED_EVENT_TILE)]
    return description


def build_character_query_game(out_folder):
    """Writes the game into out_folder/Data; returns the folder."""
    return replay_game.build_replay_game(out_folder, description=game_description())


def results(text):
    """The values of a result file: {name: int}."""
    values = dict(line.partition("=")[::2] for line in text.splitlines() if "=" in line)
    return {name: int(value) for name, value in values.items()}


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_character_query_game, __doc__.splitlines()[0], sys.argv[1:]))
