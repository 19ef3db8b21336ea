"""Builds the game whose saves must hold the running game, for whole-program runs: the game of
replay_game.py on plain maps without events (two of them, the second with a BGM of its own), with
BGM and BGS entries that leave room for sounds played by file name. An autorun common event
decides by the files of the game folder what the run does.

First run (no slot 4 yet):
- plays a BGM and a BGS by file name (the sound command's file-name form), chooses a 240-frame
  plain transition that holds the player's input (command 160), shows picture 1 (MARK_PICTURE,
  one flat colour) at MARK_PICTURE_AT, saves slot 3 with the map tiles not saved (system
  variable 127), then slot 2, writes what system strings 33, 34 and variables 95-98 read to
  "before.txt" and saves slot 1;
- moves to the second map, whose BGM is another entry, writes what 33 and 34 read there to
  "other.txt", writes "loading.txt" (the caller holds the right arrow key from then on) and loads
  slot 1;
- the loaded game (a parallel common event, so the player may move) writes to "after.txt" the
  frame counter and the player's x as it first runs, the player's x a second later and what 33,
  34 and 95-98 read, saves slot 4, lets the music play three seconds and ends the game.

Second run (slot 4 there):
- at the title, writes WRITTEN_VALUE into variable SLOT_VARIABLE of slot 3 without loading it,
  then loads slot 2;
- a loaded game (its picture restored by the load) shows the message MESSAGE, its window opening
  at once (system variable 10); while it shows, a parallel event writes "shown_<name>.txt"
  (VIEWS) and, once the caller has written "go_<name>.txt", closes it (command 105); the game
  then loads the next slot of VIEWS or ends. Which view a loaded game is comes from system
  variable 0 (the caller sets it in slot 5, a copy of slot 2 with the screen filter on) and from
  the phase variable (slot 3 was saved with its own).

    /usr/bin/python3 tools/fixture_game/save_state_game.py OUT_FOLDER [--archive]

A second game on the same data, build_round_trip_game(out_folder), sets the system variables and
strings of ROUND_TRIP_VARIABLES and ROUND_TRIP_STRINGS by their commands, saves, changes them,
loads and writes what it reads then to "round_trip.txt".

Library use: build_save_state_game(out_folder, archive=False), build_round_trip_game(out_folder).
"""

import math
import sys
from pathlib import Path

from PIL import Image

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import SYSTEM, SYSTEM_STRING  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, PLAIN_A, PLAIN_B, PLAYER, STRING, assign, end_game  # noqa: E402
from tools.fixture_game.replay_game import file_exists, save_command, set_text, when_equal, write_file  # noqa: E402
from tools.sample_game import sounds  # noqa: E402

TITLE = "Save State Game"
# Sounds: whole cycles in one second, so each loops without a click. The saved BGM and BGS are
# played by file name; the second map's BGM is System Database BGM entry 0.
SOUND_RATE = 22050
SAVED_BGM, SAVED_BGS, OTHER_BGM = "BGM/saved.wav", "BGS/saved.wav", "BGM/other.wav"
TONES = {SAVED_BGM: 440, SAVED_BGS: 660, OTHER_BGM: 880}
BGM_VOLUME, BGS_VOLUME = 90, 70
RUN_TIME_ROWS = 10
# Command 160: a plain fade (-1) of TRANSITION_FRAMES that holds the player's input.
TRANSITION_KIND, TRANSITION_FRAMES, TRANSITION_HOLDS_INPUT = -1, 240, 1
MUSIC_SLOT, PLAIN_SLOT, TILES_OFF_SLOT, AFTER_LOAD_SLOT, FILTER_SLOT = 1, 2, 3, 4, 5
SLOT_VARIABLE, WRITTEN_VALUE = 20, 4321
# The view a loaded game of the second run is: (file name part, slot loaded next or None).
VIEWS = {"plain": FILTER_SLOT, "filtered": TILES_OFF_SLOT, "tiles": None}
FILTER_MARK = 5  # system variable 0 in the filtered copy of slot 2
# The picture the saves hold and the message each loaded game shows over it.
MARK_PICTURE, MARK_PICTURE_AT, MARK_PICTURE_SIZE, MARK_COLOUR = "Picture/mark.png", (400, 40), (96, 64), (40, 200, 90)
MESSAGE = "Loaded game"
# Variables: 0 the phase (0 fresh, 1 nothing to do, 2 loaded from slot 1, 3 loaded from slot 2
# or its copy, 4 loaded from slot 3), 1 whether slot 4 exists, 2 the go file found, 3 the mark;
# 10-12 the frame counter and the player's x after the load, 16-19 system variables 95-98, 21
# the value written into slot 3; 4 the view whose message shows (its place in VIEWS + 1, 0 none).
PHASE, HAS_AFTER, HAS_GO, MARK, VIEW = 0, 1, 2, 3, 4
WRITTEN_VALUE_VARIABLE = 21
FRAMES_AT_LOAD, X_AT_LOAD, X_LATER = 10, 11, 12
SOUND_VALUES = (16, 17, 18, 19)
MAP_TILES_NOT_SAVED = 127
SECOND_MAP = 2
START = replay_game.START


def copy_system(variable, number, indent=0):
    return {"code": 121, "args": [NORMAL + variable, SYSTEM + number, 0, PLAIN_B], "indent": indent}


def set_system(number, value, indent=0):
    return {"code": 121, "args": [SYSTEM + number, value, 0, PLAIN_A | PLAIN_B], "indent": indent}


def copy_system_string(string, number, indent=0):
    """Command 122 with a variable as its source: string variable string := system string number."""
    return {"code": 122, "args": [STRING + string, 1, SYSTEM_STRING + number], "indent": indent}


def wait(frames, indent=0):
    return {"code": 180, "args": [frames], "indent": indent}


def play_by_name(kind, name, volume):
    """The sound command's file-name form (source 2), kind 0 BGM or 1 BGS, no fade."""
    return {"code": 140, "args": [kind << 4 | 2 << 24, 0, 0, 0, volume, 100, 0], "strings": [name]}


def player_x(variable):
    return {"code": 124, "args": [NORMAL + variable, 1 << 12, PLAYER, 0]}


def write_sound_record(path, prefix=""):
    """System strings 33 and 34 and variables 95-98 as "bgm=... bgs=... 95=... ..." to path."""
    commands = [copy_system_string(3, 33), copy_system_string(4, 34)]
    commands += [copy_system(variable, 95 + k) for k, variable in enumerate(SOUND_VALUES)]
    text = prefix + "bgm=\\s[3] bgs=\\s[4] " + " ".join(
        "%d=\\v[%d]" % (95 + k, variable) for k, variable in enumerate(SOUND_VALUES))
    return commands + [set_text(5, text), write_file(5, path)]


def mark_file(name):
    return [set_text(2, name), write_file(2, name)]


def first_run():
    commands = [
        play_by_name(0, SAVED_BGM, BGM_VOLUME),
        play_by_name(1, SAVED_BGS, BGS_VOLUME),
        {"code": 160, "args": [TRANSITION_KIND, TRANSITION_FRAMES | TRANSITION_HOLDS_INPUT << 16]},
        {"code": 150, "args": [0, 1, 0, 1, 1, 1, 255, *MARK_PICTURE_AT, 100, 0, 0, 0x646464],
         "strings": [MARK_PICTURE]},
        set_system(MAP_TILES_NOT_SAVED, 1),
        assign(PHASE, 4),
        save_command(0, TILES_OFF_SLOT),
        set_system(MAP_TILES_NOT_SAVED, 0),
        assign(PHASE, 3),
        save_command(0, PLAIN_SLOT),
        wait(60),
    ]
    commands += write_sound_record("before.txt")
    commands += [assign(PHASE, 2), save_command(0, MUSIC_SLOT), assign(PHASE, 1)]
    x, y = START[1], START[2]
    commands += [{"code": 130, "args": [-1, x, y, SECOND_MAP]}, wait(180)]
    commands += write_sound_record("other.txt")
    commands += mark_file("loading.txt") + [wait(30), save_command(1, MUSIC_SLOT)]
    return commands


def second_run():
    return [{"code": 222, "args": [NORMAL + WRITTEN_VALUE_VARIABLE, TILES_OFF_SLOT, NORMAL + SLOT_VARIABLE]},
            save_command(1, PLAIN_SLOT)]


def director():
    """Autorun while the phase is 0: what a fresh start does."""
    commands = [
        assign(PHASE, 1),
        assign(WRITTEN_VALUE_VARIABLE, WRITTEN_VALUE),
        wait(2),
        file_exists(HAS_AFTER, "Save/SaveData%02d.sav" % AFTER_LOAD_SLOT),
    ]
    commands += when_equal(HAS_AFTER, 0, first_run()) + when_equal(HAS_AFTER, 1, second_run())
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def after_load():
    """Parallel (so the player may move), acting while the phase is 2: the game loaded from slot 1."""
    commands = [assign(PHASE, 1), copy_system(FRAMES_AT_LOAD, 28), player_x(X_AT_LOAD), wait(60), player_x(X_LATER)]
    commands += write_sound_record("after.txt", "frames=\\v[%d] x=\\v[%d] later=\\v[%d] "
                                   % (FRAMES_AT_LOAD, X_AT_LOAD, X_LATER))
    commands += [save_command(0, AFTER_LOAD_SLOT), wait(180), end_game()]
    return {"name": "After load", "trigger": 0x23, "commands": when_equal(PHASE, 2, commands)}


def view(name, following):
    """Shows the message of the view, which the event "Shown" closes once go_<name>.txt is there,
    then loads the next slot or ends the game."""
    number = list(VIEWS).index(name) + 1
    message = [assign(VIEW, number), set_system(10, 1), {"code": 101, "strings": [MESSAGE]}]
    return message + [assign(PHASE, 1)] + ([save_command(1, following)] if following else [end_game()])


def viewer(phase, body):
    return {"name": "Viewer %d" % phase, "trigger": 0x21, "condition_variable": NORMAL + PHASE,
            "condition_value": phase, "commands": body}


def shown():
    """Parallel while a message shows: a moment after it opened writes shown_<name>.txt for the
    view, and closes the message once go_<name>.txt is there."""
    commands = []
    for number, name in enumerate(VIEWS, 1):
        body = [wait(30)] + mark_file("shown_%s.txt" % name) + [file_exists(HAS_GO, "go_%s.txt" % name)]
        body += when_equal(HAS_GO, 1, [{"code": 105}, assign(VIEW, 0)])
        commands += when_equal(VIEW, number, body)
    return {"name": "Shown", "trigger": 0x22, "condition_variable": SYSTEM + 12, "condition_value": 1,
            "commands": commands + [wait(10)]}


def views():
    from_slot2 = [copy_system(MARK, 0)]
    from_slot2 += when_equal(MARK, 0, view("plain", VIEWS["plain"]))
    from_slot2 += when_equal(MARK, FILTER_MARK, view("filtered", VIEWS["filtered"]))
    return [viewer(3, from_slot2), viewer(4, view("tiles", VIEWS["tiles"])), shown()]


# The round-trip game: system variables a command sets, each with the value the save holds and
# the one the game changes it to before the load; system strings 26 and 27 likewise.
ROUND_TRIP_VARIABLES = [
    (1, 40, 80), (2, 50, 90), (3, 60, 100), (4, 70, 110), (5, 12, 24), (6, 13, 26), (7, 2, 1), (8, 18, 20),
    (9, 33, 44), (10, 77, 88), (11, 21, 31), (15, 9, 12), (16, 4, 6), (17, 3, 5), (18, 4, 6), (19, 5, 7),
    (21, 2, 3), (22, 1, 2), (23, 9, 11), (26, 123, 456), (27, 234, 567), (37, 3, 4), (40, 55, 66),
    (41, 65, 76), (42, 2, 3), (52, 150, 160), (53, 151, 161), (54, 152, 162), (62, 3, 5), (63, 4, 6),
    (64, 1, 2), (65, 128, 64), (67, 7, 8), (68, 9, 10), (74, 0, 1), (87, 3, 4), (88, 5, 6), (89, 7, 8),
    (90, 9, 10), (91, 11, 12), (95, 60, 40), (96, 110, 90), (97, 50, 30), (98, 120, 80), (100, 80, 60),
    (101, 70, 50), (102, 90, 30), (122, 1, 0), (127, 1, 0), (129, 150, 50), (130, 160, 40), (131, 20, 30),
    (132, 25, 35), (134, 0, 1), (135, 0, 1),
]
ROUND_TRIP_STRINGS = [(26, "saved prefix", "changed prefix"), (27, "saved suffix", "changed suffix")]


def set_system_string(number, text):
    return {"code": 122, "args": [SYSTEM_STRING + number, 0, 0], "strings": [text, ""]}


def round_trip_director():
    commands = [assign(PHASE, 1), wait(2)]
    commands += [set_system(number, saved) for number, saved, _ in ROUND_TRIP_VARIABLES]
    commands += [set_system_string(number, saved) for number, saved, _ in ROUND_TRIP_STRINGS]
    commands += [assign(PHASE, 2), save_command(0, MUSIC_SLOT), assign(PHASE, 1)]
    commands += [set_system(number, changed) for number, _, changed in ROUND_TRIP_VARIABLES]
    commands += [set_system_string(number, changed) for number, _, changed in ROUND_TRIP_STRINGS]
    commands += [wait(2), save_command(1, MUSIC_SLOT)]
    return {"name": "Director", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def round_trip_reporter():
    """Autorun in the loaded game: every value as "number=value" lines to "round_trip.txt"."""
    commands = [assign(PHASE, 1), set_text(5, "")]
    for number, _, _ in ROUND_TRIP_VARIABLES:
        commands += [copy_system(MARK, number),
                     {"code": 122, "args": [STRING + 5, 1 << 8, 0], "strings": ["%d=\\v[%d]\n" % (number, MARK), ""]}]
    for number, _, _ in ROUND_TRIP_STRINGS:
        commands += [copy_system_string(3, number),
                     {"code": 122, "args": [STRING + 5, 1 << 8, 0], "strings": ["s%d=\\s[3]\n" % number, ""]}]
    commands += [write_file(5, "round_trip.txt"), end_game()]
    return {"name": "Reporter", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 2,
            "commands": commands}


def build_round_trip_game(out_folder):
    """The same game with the round trip's common events: sets the values, saves slot 1, changes
    them, loads slot 1 and writes what it reads to "round_trip.txt"."""
    description = game_description()
    description["common_events"] = {"events": [round_trip_director(), round_trip_reporter()]}
    return build_save_state_game(out_folder, description=description)


def sound_type(name, files):
    """Entries of the files, then the RUN_TIME_ROWS rows that sounds played by file name take."""
    fields = [{"name": "File", "kind": "string"}] + [{"name": item, "kind": "int"}
                                                     for item in ("Volume", "Tempo", "Loop")]
    rows = [{"name": Path(file).stem, "values": [file, 100, 100, 0]} for file in files]
    rows += [{"name": "", "values": ["", 0, 0, 0]} for _ in range(RUN_TIME_ROWS)]
    return {"name": name, "fields": fields, "rows": rows}


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[director(), after_load()] + views())
    types = description["databases"]["system"]["types"]
    types[1] = sound_type("BGM", [OTHER_BGM])
    types[2] = sound_type("BGS", [])
    maps = types[0]
    maps["rows"].append({"name": "Second map", "values": ["MapData/Map002.mps", 0, -1, 0, -1, "", "", ""]})
    first = description["maps"][0]
    first["layers"] = fixture_game.map_layers()
    first["events"] = []
    second = dict(first, path="Data/MapData/Map002.mps", name="Second map", layers=fixture_game.map_layers(53))
    description["maps"].append(second)
    return description


def build_save_state_game(out_folder, archive=False, description=None):
    """Writes the game (this one unless another description is given) into out_folder (Data/ or
    Data.zorv); returns the folder."""
    out_folder = Path(out_folder)
    replay_game.build_replay_game(out_folder, description=description or game_description())
    data = out_folder / "Data"
    fixture_game.picture_folder(out_folder)
    Image.new("RGB", MARK_PICTURE_SIZE, MARK_COLOUR).save(data / MARK_PICTURE)
    for name, frequency in TONES.items():
        (data / name).parent.mkdir(parents=True, exist_ok=True)
        samples = [0.5 * math.sin(2 * math.pi * frequency * i / SOUND_RATE) for i in range(SOUND_RATE)]
        sounds.wave_file(data / name, samples)
    fixture_game.pack_data(out_folder, archive)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_save_state_game, __doc__.splitlines()[0], sys.argv[1:], archive=True))
