"""Builds a game for whole-program runs that read what a handful of event commands and move routes
give: the game of replay_game.py on its first map, which loops horizontally (20 tiles), with
whole-tile steps (Game.dat byte 8) and four-way movement (byte 2). A parallel common event runs
once at the start:

- command 112 compares string variable TEXT ("abc") with empty texts, a literal and the empty
  string variable EMPTY_TEXT, by "contains" and "starts with" (STRING_ROWS);
- command 124 reads item 8 (extra byte 0 of the page) of an event whose page has no extra bytes
  and of one whose page has them, and reads the ID (item 10) of the character named through a
  variable that holds a variable ID and through one that holds an event ID (CHARACTER_ROWS);
- command 201 gives event FORCED_WRITER a forced route that writes into "this event's X"
  (9,190,000), and waits for it;
- command 201 gives event FORCED_READER a forced route that writes the value of "this event's Y"
  (9,190,001) into a normal variable;
- meanwhile the events' own routes run: TILE_WALKER steps toward a tile across the seam's way,
  CHARACTER_WALKER toward event TARGET across the seam, OWN_WRITER writes into "this event's X",
  OWN_READER writes the value of "this event's Y" into a normal variable;
- after ROUTE_FRAMES frames the tile X of each route event is read (ROUTE_ROWS).

Every value goes to RESULT_FILE as "name=value" words, with the map's X scroll in pixels (system
variable 104) as SCROLL_X. Meanwhile FLASHED and UNFLASHED, two
events with the same graphic, stand on a bush tile (map chip BUSH_CHIP, whose attribute has the bush
bit); FLASHED flashes with FLASH_OFFSETS for FLASH_FRAMES frames from the start. The game ends
once the test has put END_FILE into the game folder.

    /usr/bin/python3 tools/fixture_game/command_rules_game.py OUT_FOLDER

Library use: build_command_rules_game(out_folder).
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, STRING  # noqa: E402
from tools.fixture_game.replay_game import assign, end_game, file_exists, set_text, when_equal, write_file  # noqa: E402

TITLE = "Command Rules Game"
RESULT_FILE = "rules.txt"
MOVE_DIRECTIONS_BYTE, WHOLE_TILE_BYTE = "2", "8"
LOOP_X = 1
ROUTE_FRAMES = 150
# String variables: the text compared and one that stays empty.
TEXT, EMPTY_TEXT = 0, 1
CONTAINS, STARTS_WITH = 2, 3
THIS_EVENT_X, THIS_EVENT_Y = 9190000, 9190001
PASS_THROUGH = 0x08
ROUTE_MOVE_TYPE = 1
# Events of the map by ID: (x, y) in tiles.
(TILE_WALKER, CHARACTER_WALKER, TARGET, OWN_WRITER, FORCED_WRITER, NO_EXTRA, WITH_EXTRA, FLASHED, UNFLASHED,
 OWN_READER, FORCED_READER) = range(11)
EVENTS_AT = {TILE_WALKER: (0, 7), CHARACTER_WALKER: (0, 9), TARGET: (17, 9), OWN_WRITER: (5, 11),
             FORCED_WRITER: (5, 13), NO_EXTRA: (10, 1), WITH_EXTRA: (12, 1), FLASHED: (7, 3), UNFLASHED: (9, 3),
             OWN_READER: (14, 5), FORCED_READER: (16, 12)}
BUSH_CHIP = 1
BUSH_ATTRIBUTE = 0x40
# The attribute entry of base chip v is entry v + 32.
CHIP_ATTRIBUTE_BASE = 32
# Red, green and blue offsets in percent: the flash takes all the blue away.
FLASH_OFFSETS = (0, 0, -100)
FLASH_FRAMES = 100000
END_FILE = "end.txt"
SCROLL_X = "scroll_x"
TILE_TARGET = (18, 7)
WRITTEN_X = {OWN_WRITER: 12, FORCED_WRITER: 14}
EXTRA_BYTES = {NO_EXTRA: [], WITH_EXTRA: [7, 0, 0]}
# (name, operator, right side: a literal text or None for EMPTY_TEXT).
STRING_ROWS = [("contains_empty_literal", CONTAINS, ""), ("contains_empty_variable", CONTAINS, None),
               ("starts_empty_literal", STARTS_WITH, ""), ("starts_empty_variable", STARTS_WITH, None),
               ("contains_b", CONTAINS, "b"), ("starts_b", STARTS_WITH, "b")]
# Variables: results from FIRST_RESULT on, in the order of RESULT_NAMES; two for the character
# named through a variable.
HOLDS_VARIABLE_ID, HOLDS_EVENT_ID = 20, 21
FOUND = 22  # END_FILE is there
FIRST_RESULT = 30
CHARACTER_ROWS = [("extra_none", NO_EXTRA, 8), ("extra_seven", WITH_EXTRA, 8),
                  ("id_through_variable_id", NORMAL + HOLDS_VARIABLE_ID, 10),
                  ("id_through_event_id", NORMAL + HOLDS_EVENT_ID, 10)]
ROUTE_ROWS = [("x_tile_walker", TILE_WALKER), ("x_character_walker", CHARACTER_WALKER),
              ("x_own_writer", OWN_WRITER), ("x_forced_writer", FORCED_WRITER)]
# Rows the routes themselves write: the Y of "this event" as the route's own event reads it.
READ_ROWS = [("y_own_reader", OWN_READER), ("y_forced_reader", FORCED_READER)]
RESULT_NAMES = [row[0] for row in STRING_ROWS + CHARACTER_ROWS + ROUTE_ROWS + READ_ROWS]
VARIABLES = FIRST_RESULT + len(RESULT_NAMES)


def result(name):
    return FIRST_RESULT + RESULT_NAMES.index(name)


def string_condition(name, operator, right):
    """The result variable: 1 when the comparison holds, else 0."""
    left = STRING + TEXT | operator << 28
    if right is None:
        condition = {"code": 112, "args": [1, left | 1 << 24, STRING + EMPTY_TEXT]}
    else:
        condition = {"code": 112, "args": [1, left], "strings": [right]}
    return [assign(result(name), 0), condition, {"code": 401, "args": [1]}, assign(result(name), 1, indent=1),
            {"code": 499}]


def character_item(name, character, item):
    return {"code": 124, "args": [NORMAL + result(name), 1 << 12, character, item]}


def tester():
    flash = {"code": 290, "args": [1, FLASH_FRAMES, FLASHED, 0, *FLASH_OFFSETS]}
    commands = [{"code": 180, "args": [2]}, flash, set_text(TEXT, "abc")]
    for row in STRING_ROWS:
        commands += string_condition(*row)
    commands += [assign(HOLDS_VARIABLE_ID, NORMAL + HOLDS_EVENT_ID), assign(HOLDS_EVENT_ID, TARGET)]
    commands += [character_item(*row) for row in CHARACTER_ROWS]
    forced = {"flags": 4, "commands": [{"code": 28, "args": [THIS_EVENT_X, WRITTEN_X[FORCED_WRITER]]}]}
    reader = {"flags": 4, "commands": [reads_this_y("y_forced_reader")]}
    commands += [{"code": 201, "args": [FORCED_WRITER], "route": forced},
                 {"code": 201, "args": [FORCED_READER], "route": reader}, {"code": 180, "args": [ROUTE_FRAMES]}]
    commands += [character_item(name, event_id, 0) for name, event_id in ROUTE_ROWS]
    words = " ".join(["%s=\\v[%d]" % (name, result(name)) for name in RESULT_NAMES] + ["%s=\\sys[104]" % SCROLL_X])
    commands += [set_text(2, words), write_file(2, RESULT_FILE)] + wait_for_end() + [assign(0, 1), end_game()]
    return {"name": "Tester", "trigger": 0x22, "condition_variable": NORMAL, "condition_value": 0,
            "commands": commands}


def reads_this_y(name):
    """Route command 28: the normal variable of the row := the value of "this event's Y"."""
    return {"code": 28, "args": [NORMAL + result(name), THIS_EVENT_Y]}


def wait_for_end():
    """Waits a frame at a time until END_FILE is in the game folder."""
    body = [file_exists(FOUND, END_FILE)] + when_equal(FOUND, 1, [{"code": 171}]) + [{"code": 180, "args": [1]}]
    return ([{"code": 170}] + [dict(command, indent=command.get("indent", 0) + 1) for command in body]
            + [{"code": 498}])


def own_route(commands):
    return {"move_type": ROUTE_MOVE_TYPE, "move_frequency": 1, "options": PASS_THROUGH, "flags": 0,
            "commands": commands}


def event(event_id, route=None, extra=None, graphic=""):
    x, y = EVENTS_AT[event_id]
    page = {"route": route or {"options": PASS_THROUGH}, "extra": [0, 0, 0] if extra is None else extra,
            "graphic_file": graphic}
    return {"id": event_id, "name": "Event%d" % event_id, "x": x, "y": y, "pages": [page]}


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[tester()])
    description["game_dat"]["bytes"][MOVE_DIRECTIONS_BYTE] = 4
    description["game_dat"]["bytes"][WHOLE_TILE_BYTE] = 1
    types = description["databases"]["system"]["types"]
    types[0]["rows"][1]["values"][3] = LOOP_X
    description["tilesets"]["tilesets"][0]["attributes"][CHIP_ATTRIBUTE_BASE + BUSH_CHIP] = BUSH_ATTRIBUTE
    ground = description["maps"][0]["layers"][0]
    for event_id in (FLASHED, UNFLASHED):
        x, y = EVENTS_AT[event_id]
        ground[y][x] = BUSH_CHIP
    variables = next(kind for kind in types if kind["name"] == "Normal variables")
    variables["rows"] = [{"values": [0]} for _ in range(VARIABLES)]
    description["maps"][0]["events"] = [
        event(TILE_WALKER, own_route([{"code": 54, "args": list(TILE_TARGET)}])),
        event(CHARACTER_WALKER, own_route([{"code": 53, "args": [TARGET]}])),
        event(TARGET),
        event(OWN_WRITER, own_route([{"code": 28, "args": [THIS_EVENT_X, WRITTEN_X[OWN_WRITER]]}])),
        event(FORCED_WRITER),
        event(NO_EXTRA, extra=EXTRA_BYTES[NO_EXTRA]),
        event(WITH_EXTRA, extra=EXTRA_BYTES[WITH_EXTRA]),
        event(FLASHED, graphic=replay_game.EVENT_IMAGE),
        event(UNFLASHED, graphic=replay_game.EVENT_IMAGE),
        event(OWN_READER, own_route([reads_this_y("y_own_reader")])),
        event(FORCED_READER),
    ]
    return description


def build_command_rules_game(out_folder):
    """Writes the game into out_folder/Data; returns the folder."""
    return replay_game.build_replay_game(out_folder, description=game_description())


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_command_rules_game, __doc__.splitlines()[0], sys.argv[1:]))
