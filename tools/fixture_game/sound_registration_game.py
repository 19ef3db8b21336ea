"""Builds a game that plays sounds by file name (the sound command's file-name form) and writes what
the System Database rows of the BGM and BGS types hold after each registration, and where the BGS
plays. Each sound type has one entry of the game; the player adds the empty rows that sounds played
by file name take after it.

An autorun common event, after two frames:
- plays BGM_FILE as BGM (FIRST_BGM: volume, tempo 0 for "the usual", item-3 value) and BGS_FILE as
  BGS (FIRST_BGS), waits WAIT_FRAMES frames and writes every BGM and BGS row to FIRST_FILE;
- plays BGS_FILE as BGS again with SECOND_BGS, from START_MS milliseconds, and at once reads the
  BGS's play position and length (variable operation+ system items 4 and 6); writes the BGS rows,
  the position and the length to SECOND_FILE and ends the game.

A row is written as a line "bgm3=name,volume,tempo,item3" (type, row number and items 0 .. 3, read
through the System Database text code); the position as "position=ms", the length "length=ms".

    /usr/bin/python3 tools/fixture_game/sound_registration_game.py OUT_FOLDER

Library use: build_sound_registration_game(out_folder).
"""

import math
import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT))
from tools.fixture_game import fixture_game, replay_game  # noqa: E402
from tools.fixture_game.replay_game import NORMAL, assign, end_game, set_text, write_file  # noqa: E402
from tools.sample_game import sounds  # noqa: E402

TITLE = "Sound Registration Game"
BGM_TYPE, BGS_TYPE = 1, 2
GAME_BGM, GAME_BGS = "BGM/entry.wav", "BGS/entry.wav"
BGM_FILE, BGS_FILE = "BGM/tune.wav", "BGS/wind.wav"
# The rows read: the game's entry and the ten the player adds.
ROWS_READ = 11
# (volume, tempo, item-3 value, start position in ms) as the sound commands give them.
FIRST_BGM = (80, 0, 120, 0)
FIRST_BGS = (70, 0, 250, 0)
SECOND_BGS = (60, 90, 300, 5000)
START_MS = SECOND_BGS[3]
WAIT_FRAMES = 30
FIRST_FILE, SECOND_FILE = "first.txt", "second.txt"
# Sound lengths in seconds: the BGS is long enough that its start position lies well inside it.
SOUND_RATE = 22050
SECONDS = {GAME_BGM: 1, GAME_BGS: 1, BGM_FILE: 1, BGS_FILE: 10}
TONES = {GAME_BGM: 330, GAME_BGS: 550, BGM_FILE: 440, BGS_FILE: 660}
# Variables: the BGS's position and length; the phase (0 fresh, 1 running).
POSITION, LENGTH, PHASE = 0, 1, 2
SOUND_SYSTEM_ITEMS = {POSITION: 4, LENGTH: 6}


def play_by_name(kind, name, volume, tempo, item3, start_ms):
    """The sound command's file-name form (source 2), play, kind 0 BGM or 1 BGS, no fade."""
    return {"code": 140, "args": [kind << 4 | 2 << 24, 0, 0, start_ms, volume, tempo, item3], "strings": [name]}


def sound_system_item(variable, item):
    """Variable operation+ on the system (kind 3): the variable := the item."""
    return {"code": 124, "args": [NORMAL + variable, 3 << 12, item]}


def row_lines(prefix, sound_type):
    rows = range(ROWS_READ)
    return ["%s%d=%s" % (prefix, row, ",".join("\\sdb[%d:%d:%d]" % (sound_type, row, item) for item in range(4)))
            for row in rows]


def writer():
    commands = [assign(PHASE, 1), {"code": 180, "args": [2]},
                play_by_name(0, BGM_FILE, *FIRST_BGM), play_by_name(1, BGS_FILE, *FIRST_BGS),
                {"code": 180, "args": [WAIT_FRAMES]},
                set_text(1, "\n".join(row_lines("bgm", BGM_TYPE) + row_lines("bgs", BGS_TYPE))),
                write_file(1, FIRST_FILE),
                play_by_name(1, BGS_FILE, *SECOND_BGS)]
    commands += [sound_system_item(variable, item) for variable, item in SOUND_SYSTEM_ITEMS.items()]
    text = row_lines("bgs", BGS_TYPE) + ["position=\\v[%d]" % POSITION, "length=\\v[%d]" % LENGTH]
    commands += [set_text(2, "\n".join(text)), write_file(2, SECOND_FILE), end_game()]
    return {"name": "Writer", "trigger": 0x21, "condition_variable": NORMAL + PHASE, "condition_value": 0,
            "commands": commands}


def sound_type(name, entry):
    fields = [{"name": "File", "kind": "string"}] + [{"name": item, "kind": "int"}
                                                     for item in ("Volume", "Tempo", "Loop")]
    rows = [{"name": Path(entry).stem, "values": [entry, 100, 100, 0]}]
    return {"name": name, "fields": fields, "rows": rows}


def game_description():
    description = replay_game.game_description(title=TITLE, common_events=[writer()])
    types = description["databases"]["system"]["types"]
    types[BGM_TYPE] = sound_type("BGM", GAME_BGM)
    types[BGS_TYPE] = sound_type("BGS", GAME_BGS)
    description["maps"][0]["events"] = []
    return description


def build_sound_registration_game(out_folder):
    """Writes the game into out_folder/Data; returns the folder."""
    out_folder = Path(out_folder)
    replay_game.build_replay_game(out_folder, description=game_description())
    data = out_folder / "Data"
    for name, frequency in TONES.items():
        (data / name).parent.mkdir(parents=True, exist_ok=True)
        count = SOUND_RATE * SECONDS[name]
        samples = [0.5 * math.sin(2 * math.pi * frequency * i / SOUND_RATE) for i in range(count)]
        sounds.wave_file(data / name, samples, rate=SOUND_RATE)
    return out_folder


if __name__ == "__main__":
    sys.exit(fixture_game.run_builder(build_sound_registration_game, __doc__.splitlines()[0], sys.argv[1:]))
