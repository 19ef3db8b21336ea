"""Builds the game that whole-program runs drive by an input replay: the fixture game of
fixture_game.py with autotiles (a pond) on its map, a character graphic for the player and one
solid event with a graphic that, when the player walks into it, asks a two-way question; an
autorun common event decides by the files of the game folder what the run does:

- neither "replay_marker.txt" nor the replay save (slot 2): sets variables 10 (1234) and 11 (a
  random number, also written to "saved.txt"), saves slot 1, writes 777 into variable 20 of
  slot 3 without loading it, and ends the game;
- the replay save without the marker: writes the marker and starts the replay of slot 2; when the
  replay does not start, it writes "replay not started" to "result.txt" and ends the game;
- with the marker (the replayed run): lets the replayed input play. Walking right from the
  start, the player bumps into the event, which shows the question; the answer is written to
  "choice.txt" and slot 1 is loaded. The loaded game runs the second common event, which writes
  "result.txt" (the variables, a random number, the map, the position, the answer and variables
  read from slots 1 and 3) and ends the game.

    /usr/bin/python3 tools/fixture_game/replay_game.py OUT_FOLDER [--archive]

Library use: build_replay_game(out_folder, archive=False); WALK_TO_ANSWER holds the replay runs
(polls, replay value) that walk to the event and take the second answer.
"""

import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game  # noqa: E402
from tools.map.tile_images import autotile, flat_colour  # noqa: E402

TITLE = "Replay Game"
NORMAL = 2000000
STRING = 3000000
SYSTEM = 9000000
SYSTEM_STRING = 9900000
PLAYER = -2
START = (1, 5, 4)
EVENT_AT = (9, 4)
PLAYER_IMAGE = "CharaChip/walker.png"
SHADOW_IMAGE = "CharaChip/shadow.png"
SHADOW_TYPE = 9
WINDOW_IMAGE_TYPE = 10
COLOUR_TYPE = 12
# Type 10: the message window's wait cursor (file, frames), the window skin, the choice cursor
# (file, divisions); each image is made by build_replay_game.
WINDOW_IMAGES = [("SystemFile/cursor.png", 1, (16, 16)), ("SystemFile/skin.png", 1, (48, 48)),
                 ("SystemFile/choice.png", 1, (32, 16))]
VARIABLES = 30
EVENT_IMAGE = "CharaChip/asker.png"
POND = 200000  # autotile 1 of the tileset
MARKER = "replay_marker.txt"
REPLAY_SLOT = 2
SAVED_SLOT = 1
VARIABLE_SLOT = 3
ANSWERS = ("First", "Second")
UP, DOWN, LEFT, RIGHT, DECIDE = 0x01, 0x02, 0x04, 0x08, 0x10
# Idle while the common event starts, walk right into the event (the player stops at it), wait
# while the question types out and the attached choice passes its opening delay (about 240
# polls in all, and a poll is a frame however slowly the game runs), move the cursor to the
# second answer, take it, and idle while slot 1 loads and the result is written.
WALK_TO_ANSWER = [(30, 0), (90, RIGHT), (280, 0), (3, DOWN), (30, 0), (3, DECIDE), (300, 0)]
# Variables: 0 the phase (0 fresh, 2 loaded from slot 1, 1 nothing to do), 1 and 2 the files
# found, 10 and 11 the saved values, 12 .. 17 the values of the result.
PHASE, HAS_MARKER, HAS_REPLAY = 0, 1, 2
FIXED, SAVED_RANDOM = 10, 11
RESULT_RANDOM, RESULT_MAP, RESULT_X, RESULT_Y, FROM_SLOT1, FROM_SLOT3 = 12, 13, 14, 15, 16, 17
SLOT3_VARIABLE, WRITTEN = 20, 21
PLAIN_A, PLAIN_B = 0x4, 0x8


def assign(variable, value, indent=0):
    return {"code": 121, "args": [NORMAL + variable, value, 0, PLAIN_A | PLAIN_B], "indent": indent}


def assign_exactly(variable, value, indent=0):
    """The variable := value AND value: a plain assignment takes value + 0, which saturates at two
    thousand million either way."""
    return {"code": 121, "args": [NORMAL + variable, value, value, PLAIN_A | PLAIN_B | 5 << 12], "indent": indent}


def random_number(variable, low, high, indent=0):
    return {"code": 121, "args": [NORMAL + variable, low, high, PLAIN_A | PLAIN_B | 6 << 12], "indent": indent}


def text_operation(destination, operation, source, indent=0):
    """Command 122 with a literal source text (codes expanded)."""
    return {"code": 122, "args": [destination, operation << 8, 0], "strings": [source, ""], "indent": indent}


def set_text(string, text, indent=0):
    return text_operation(STRING + string, 0, text, indent)


def write_file(string, path, indent=0):
    """Writes string variable string to the file path of the game folder."""
    return text_operation(STRING + string, 6, path, indent)


def file_exists(variable, path, indent=0):
    return text_operation(NORMAL + variable, 5, "<<GET_FILE_EXIST>>" + path, indent)


# The comparisons of command 111: the variable against the value.
GREATER_OR_EQUAL, EQUAL = 1, 2


def when(variable, comparison, value, body, indent=0):
    """Runs body (commands one level deeper) when the variable compares so with the value."""
    return ([{"code": 111, "args": [1, NORMAL + variable, value, 0x10 | comparison], "indent": indent},
             {"code": 401, "args": [1], "indent": indent}]
            + [dict(command, indent=command.get("indent", 0) + indent + 1) for command in body]
            + [{"code": 499, "indent": indent}])


def when_equal(variable, value, body, indent=0):
    """Runs body (commands one level deeper) when the variable equals the value."""
    return when(variable, EQUAL, value, body, indent)


def save_command(operation, slot, indent=0):
    return {"code": 220, "args": [operation, slot], "indent": indent}


def end_game(indent=0):
    return {"code": 175, "indent": indent}


def director():
    """Autorun while the phase is 0: what a fresh start does, by the files of the game folder."""
    first_run = [
        assign(FIXED, 1234),
        random_number(SAVED_RANDOM, 1, 999999),
        set_text(2, "\\v[%d]" % SAVED_RANDOM),
        write_file(2, "saved.txt"),
        assign(PHASE, 2),
        save_command(0, SAVED_SLOT),
        assign(PHASE, 1),
        assign(WRITTEN, 777),
        {"code": 222, "args": [NORMAL + WRITTEN, VARIABLE_SLOT, NORMAL + SLOT3_VARIABLE]},
        end_game(),
    ]
    start_replay = [
        set_text(2, "marker"),
        write_file(2, MARKER),
        save_command(2, REPLAY_SLOT),
        set_text(2, "replay not started"),
        write_file(2, "result.txt"),
        end_game(),
    ]
    commands = [
        assign(PHASE, 1),
        {"code": 180, "args": [2]},
        {"code": 270, "args": [2, 1, 0], "strings": [PLAYER_IMAGE]},
        file_exists(HAS_MARKER, MARKER),
        file_exists(HAS_REPLAY, "Save/SaveData%02d.sav" % REPLAY_SLOT),
    ]
    commands += when_equal(HAS_MARKER, 0, when_equal(HAS_REPLAY, 0, first_run) + when_equal(HAS_REPLAY, 1, start_replay))
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def reporter():
    """Autorun while the phase is 2, which only the game loaded from slot 1 has."""
    result = ("fixed=\\v[%d] saved=\\v[%d] random=\\v[%d] map=\\v[%d] x=\\v[%d] y=\\v[%d] choice=\\s[3] "
              "slot1=\\v[%d] slot3=\\v[%d]" % (FIXED, SAVED_RANDOM, RESULT_RANDOM, RESULT_MAP, RESULT_X, RESULT_Y,
                                               FROM_SLOT1, FROM_SLOT3))
    commands = [
        assign(PHASE, 1),
        text_operation(STRING + 3, 5, "choice.txt"),
        random_number(RESULT_RANDOM, 1, 999999),
        {"code": 124, "args": [NORMAL + RESULT_MAP, 3 << 12, 0, 0]},
        {"code": 124, "args": [NORMAL + RESULT_X, 1 << 12, PLAYER, 0]},
        {"code": 124, "args": [NORMAL + RESULT_Y, 1 << 12, PLAYER, 1]},
        {"code": 221, "args": [NORMAL + FROM_SLOT1, SAVED_SLOT, NORMAL + SAVED_RANDOM]},
        {"code": 221, "args": [NORMAL + FROM_SLOT3, VARIABLE_SLOT, NORMAL + SLOT3_VARIABLE]},
        set_text(4, result),
        write_file(4, "result.txt"),
        end_game(),
    ]
    return {"name": "Reporter", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 2,
            "commands": commands}


def asking_event():
    """A solid event that asks when the player walks into it; the answer goes to choice.txt and
    slot 1 is loaded."""
    commands = [
        {"code": 101, "strings": ["Which one?"]},
        {"code": 102, "args": [len(ANSWERS)], "strings": list(ANSWERS)},
    ]
    for case, answer in enumerate(ANSWERS):
        commands.append({"code": 402, "args": [case + 2]})
        commands.append(set_text(5, answer, indent=1))
    commands += [{"code": 499}, write_file(5, "choice.txt"), save_command(1, SAVED_SLOT)]
    x, y = EVENT_AT
    return {"id": 0, "name": "Asker", "x": x, "y": y,
            "pages": [{"trigger": 3, "graphic_file": EVENT_IMAGE, "commands": commands}]}


def map_layers():
    ground, _, _ = fixture_game.map_layers()
    for y in range(10, 13):
        for x in range(2, 8):
            ground[y][x] = POND
    return [ground, 0, 0]


def character_sheet(key, height=fixture_game.CHIP):
    """Three patterns by four directions of 32-pixel-wide cells, each a flat colour inside a margin."""
    width = fixture_game.CHIP
    image = Image.new("RGBA", (3 * width, 4 * height), (0, 0, 0, 0))
    for row in range(4):
        for column in range(3):
            left, top = column * width, row * height
            image.paste(flat_colour(key, row, column), (left + 4, top + height // 8, left + width - 4, top + height))
    return image


def game_description(title=TITLE, common_events=None):
    """The game; another title and other common events make another game on the same map."""
    description = fixture_game.game_description(title=title, start=START, variables=VARIABLES)
    description["game_dat"]["bytes"]["7"] = 3  # three patterns a character sheet row
    # Characters with a graphic draw the shadow of their shadow number (0) from this type.
    description["databases"]["system"]["types"][SHADOW_TYPE] = {
        "name": "Shadows", "fields": [{"name": "File", "kind": "string"}],
        "rows": [{"name": "round", "values": [SHADOW_IMAGE]}]}
    description["databases"]["system"]["types"][WINDOW_IMAGE_TYPE] = {
        "name": "Window images", "fields": [{"name": "File", "kind": "string"}, {"name": "Frames", "kind": "int"}],
        "rows": [{"values": [name, frames]} for name, frames, _ in WINDOW_IMAGES]}
    description["databases"]["system"]["types"][COLOUR_TYPE] = {
        "name": "Text colours", "fields": [{"name": name, "kind": "int"} for name in ("R", "G", "B")],
        "rows": [{"values": [255, 255, 255]}] + [{"values": list(flat_colour(5, n)[:3])} for n in range(1, 20)]}
    # A load refuses a save without changeable-database tables.
    description["databases"]["changeable"] = {"types": [
        {"name": "Items", "fields": [{"name": "Count", "kind": "int"}], "rows": [{"name": "Potion", "values": [3]}]}]}
    # Types 16 to 23 give the lengths of the other numbered variable lists.
    description["databases"]["system"]["types"] += [
        {"name": "Spare variables %d" % n, "fields": [{"name": "Value", "kind": "int"}], "rows": [{"values": [0]}]}
        for n in range(2, 10)]
    description["common_events"] = {"events": common_events or [director(), reporter()]}
    description["tilesets"]["tilesets"][0]["images"] = ["MapChip/field.png", "AutoTile/pond.png"]
    first = description["maps"][0]
    first["layers"] = map_layers()
    first["events"] = [asking_event()]
    return description


def build_replay_game(out_folder, archive=False, description=None):
    """Writes the game (this one unless another description is given) into out_folder (Data/ or
    Data.zorv); returns the folder."""
    out_folder = Path(out_folder)
    out_folder.mkdir(parents=True, exist_ok=True)
    fixture_game.write_data(out_folder, description or game_description())
    data = out_folder / "Data"
    (data / "AutoTile").mkdir(parents=True, exist_ok=True)
    autotile(fixture_game.CHIP, 1, 3).save(data / "AutoTile" / "pond.png")
    (data / "CharaChip").mkdir(parents=True, exist_ok=True)
    character_sheet(1).save(data / PLAYER_IMAGE)
    character_sheet(2).save(data / EVENT_IMAGE)
    character_sheet(3, height=fixture_game.CHIP // 2).save(data / SHADOW_IMAGE)
    (data / "SystemFile").mkdir(parents=True, exist_ok=True)
    for index, (name, _, size) in enumerate(WINDOW_IMAGES):
        Image.new("RGBA", size, flat_colour(4, index)).save(data / name)
    fixture_game.pack_data(out_folder, archive)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_replay_game, __doc__.splitlines()[0], sys.argv[1:], archive=True))
