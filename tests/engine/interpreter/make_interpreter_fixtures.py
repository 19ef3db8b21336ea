"""Builds the fixtures of the interpreter tests with the project's game-data
writer (its command line, used as a black box): common events that call each
other by number and by name with arguments and return values, loop through a
label jump, and a ".common" file that command 300 imports; and under
data_commands/ a common event that writes, lists and reads files and moves
database rows through a CSV file, and under archived/ a Data.zorv (packed by
tools/dxa) with a text file the string command reads, under world_commands/ a common
event of the map, party, screen and transfer commands, under effect_commands/ common events of
the effect, map chip write, system and download commands with a map before and after the chip
writes, and sounds/tone.wav, a
1.5-second tone written by Python's wave module, whose length the string
command's sound query gives.

    python3 tests/engine/interpreter/make_interpreter_fixtures.py [OUT_FOLDER]

writes tests/fixtures/interpreter/ (or OUT_FOLDER) anew. The output is
deterministic; interpreter_fixtures_test.py checks the committed files equal a
fresh run.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
sys.path.insert(0, str(REPO_ROOT / "tools" / "dxa"))
sys.path.insert(0, str(REPO_ROOT / "tools" / "sound"))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402
import dxa_writer  # noqa: E402
import wave_writer  # noqa: E402
DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "interpreter"

SELF = 1600000          # this common event's self variable n: SELF + n
NORMAL = 2000000        # normal variable n: NORMAL + n
PLAIN_A, PLAIN_B = 0x4, 0x8
ADD_ASSIGN = 0x100
RETURN_VALUE = 0x1000000


def operation(target, a, b, flags, indent=0):
    return {"code": 121, "args": [target, a, b, flags], "indent": indent}


COMMON_EVENTS = [
    # 0 "add": self 2 = self 0 + self 1, returned.
    {"name": "add", "return_slot": 2,
     "commands": [operation(SELF + 2, SELF + 0, SELF + 1, 0)]},
    # 1 "triangle": self 1 = 1 + 2 + ... + self 0, counted by a label jump, returned.
    {"name": "triangle", "return_slot": 1,
     "commands": [
         operation(SELF + 1, 0, 0, PLAIN_A | PLAIN_B),
         operation(SELF + 3, 0, 0, PLAIN_A | PLAIN_B),
         {"code": 212, "strings": ["top"]},
         operation(SELF + 3, 1, 0, PLAIN_A | PLAIN_B | ADD_ASSIGN),
         operation(SELF + 1, SELF + 3, 0, PLAIN_B | ADD_ASSIGN),
         {"code": 111, "args": [1, SELF + 3, SELF + 0, 4]},
         {"code": 401, "args": [1]},
         {"code": 213, "strings": ["top"], "indent": 1},
         {"code": 499},
     ]},
    # 2 "caller": triangle of 10 by name into normal 5, add(3, 4) by number into normal 6,
    # and the imported common event by its file.
    {"name": "caller",
     "commands": [
         {"code": 300, "args": [0, RETURN_VALUE | 1, 10, NORMAL + 5], "strings": ["triangle"]},
         {"code": 210, "args": [500000, RETURN_VALUE | 2, 3, 4, NORMAL + 6]},
         {"code": 300, "args": [0, 0], "strings": ["Import/extra.common"]},
     ]},
]

IMPORTED_EVENTS = [
    {"name": "imported", "commands": [operation(NORMAL + 7, 77, 0, PLAIN_A | PLAIN_B)]},
]

DESCRIPTION = {
    "files": [
        {"format": "common_events", "path": "Data/BasicData/CommonEvent.dat", "events": COMMON_EVENTS},
        {"format": "common_import", "path": "Import/extra.common", "utf8": True, "events": IMPORTED_EVENTS},
    ],
}


STRING = 3000000         # string variable n: STRING + n


def string_operation(destination, flags, source="", arg3=0, encoding=None):
    args = [destination, flags, arg3] + ([encoding] if encoding is not None else [])
    return {"code": 122, "args": args, "strings": [source, ""]}


def rows(code, operation, data, count, selector=0, name=""):
    return {"code": code, "args": [0, data, 0, selector << 8 | operation << 12, count],
            "strings": [name, "", "", ""]}


# "files": string 1 = two lines, written with a signature to Out/note.txt and read back into
# string 3; Out listed into string 2; rows 0 .. 2 of changeable type 0 written to Out/party.csv,
# rows 1 and 2 removed, and the file read back from row 1, which grows the type to 4 rows.
DATA_COMMAND_EVENTS = [
    {"name": "files",
     "commands": [
         string_operation(STRING + 1, 0, "line1\nあ"),
         string_operation(STRING + 1, 6 << 8, "Out/note.txt", encoding=1),
         string_operation(STRING + 2, 7 << 8, "Out"),
         string_operation(STRING + 3, 5 << 8, "Out/note.txt", encoding=0),
         rows(251, 1, 0, 3, name="Out/party.csv"),
         rows(252, 1, 1, 2),
         rows(251, 0, 1, 3, name="Out/party.csv"),
     ]},
]

DATA_COMMANDS = {
    "files": [
        {"format": "common_events", "path": "Data/BasicData/CommonEvent.dat", "events": DATA_COMMAND_EVENTS},
    ],
}


# "world": on the test's map, with normal variable 0 holding 3 (map event 3): moves event 3 to
# tile (4, 5), forces on it a route that sets its opacity to 128, turns the screen half red over
# no time, erases event 5 at once, puts "Ally.png" in as party member 2, scrolls 8 pixels right,
# stores event 3's precise X into normal variable 1 and asks for the player's transfer to map 4 at
# tile (7, 3) with the configured transition.
WORLD_EVENTS = [
    {"name": "world",
     "commands": [
         {"code": 130, "args": [NORMAL + 0, 4, 5, -1]},
         {"code": 201, "args": [NORMAL + 0], "route": {"flags": 0, "commands": [{"code": 45, "args": [128]}]}},
         {"code": 151, "args": [50 | 100 << 8 | 100 << 16, 0, 50, 100, 100]},
         {"code": 173, "args": [5, 0]},
         {"code": 270, "args": [1, 2, 0], "strings": ["Ally.png"]},
         {"code": 281, "args": [0x200, 8, 0]},
         {"code": 124, "args": [NORMAL + 1, 1 << 12, NORMAL + 0, 2]},
         {"code": 130, "args": [-1, 7, 3, 4, 0x10]},
     ]},
]

WORLD_COMMANDS = {
    "files": [
        {"format": "common_events", "path": "Data/BasicData/CommonEvent.dat", "events": WORLD_EVENTS},
    ],
}


# "effects": a flash on pictures 2 .. 1, a flash of the player, a zoom, autotile 3 written three
# times into layer 1 of a 10 x 8 map of base chips (a 3 x 3 block, a single cell and a row cut at
# the right edge), a.txt copied over b.txt and, waiting, a download into Net/ from the test's
# server ("\\port" is the test's). "window": a JPEG of the game screen into Shots/. "restart":
# writes run1.txt and restarts the program. Expected.mps holds layer 1 as the writes leave it,
# computed here from the quarter table.
EFFECT_MAP_WIDTH, EFFECT_MAP_HEIGHT = 10, 8
OTHER_CHIP = 5
AUTOTILE = 3
CHIP_WRITES = [(2, 2, 3, 3), (8, 1, 1, 1), (8, 6, 5, 1)]  # x, y, width, height

EFFECT_EVENTS = [
    {"name": "effects",
     "commands": [
         {"code": 290, "args": [0 | 0 << 4, 30, 2, 1, 100, 0, -100]},
         {"code": 290, "args": [1 | 2 << 4, 20, -2, 0, 100, 0, 0]},
         {"code": 290, "args": [2 | 0 << 4, 10, 0, 0, 160, 120, 200]},
     ] + [{"code": 242, "args": [1, x, y, w, h, AUTOTILE]} for x, y, w, h in CHIP_WRITES] + [
         {"code": 10001, "args": [18], "strings": ["a.txt>>b.txt"]},
         {"code": 260, "args": [2, STRING + 2], "strings": ["http://127.0.0.1:\\port/served.bin", "Net/"]},
     ]},
    {"name": "window",
     "commands": [
         {"code": 10001, "args": [16], "strings": ["Shots"]},
         {"code": 10001, "args": [17], "strings": ["Shots/window.jpg"]},
     ]},
    {"name": "restart",
     "commands": [
         string_operation(STRING + 1, 0, "first run"),
         string_operation(STRING + 1, 6 << 8, "run1.txt", encoding=1),
         {"code": 10001, "args": [14]},
     ]},
]


def quarter_digit(vertical, horizontal, diagonal):
    if vertical and horizontal:
        return 4 if diagonal else 3
    return 1 if vertical else 2 if horizontal else 0


def written_layer():
    """Layer 1 after the writes of CHIP_WRITES, as rows [y][x]."""
    cells = [[OTHER_CHIP] * EFFECT_MAP_WIDTH for _ in range(EFFECT_MAP_HEIGHT)]

    def present(x, y, kind):
        if not (0 <= x < EFFECT_MAP_WIDTH and 0 <= y < EFFECT_MAP_HEIGHT):
            return True
        return kind * 100000 <= cells[y][x] <= kind * 100000 + 99999

    for x, y, w, h in CHIP_WRITES:
        w, h = min(w, EFFECT_MAP_WIDTH - x), min(h, EFFECT_MAP_HEIGHT - y)
        for cy in range(y, y + h):
            for cx in range(x, x + w):
                cells[cy][cx] = AUTOTILE * 100000 + 104444
        for cx in range(max(x - 1, 0), min(EFFECT_MAP_WIDTH, x + w + 1)):
            for cy in range(max(y - 1, 0), min(EFFECT_MAP_HEIGHT, y + h + 1)):
                if x < cx < x + w - 1 and y < cy < y + h - 1:
                    continue
                kind = cells[cy][cx] // 100000
                if kind < 2:
                    continue
                f = [present(cx + dx, cy + dy, kind) for dy in (-1, 0, 1) for dx in (-1, 0, 1)]
                code = (quarter_digit(f[1], f[3], f[0]) * 1000 + quarter_digit(f[1], f[5], f[2]) * 100
                        + quarter_digit(f[7], f[3], f[6]) * 10 + quarter_digit(f[7], f[5], f[8]))
                cells[cy][cx] = kind * 100000 + code
    return cells


def effect_map(path, layer):
    return {"path": path, "name": "effects", "tileset": 0, "width": EFFECT_MAP_WIDTH,
            "height": EFFECT_MAP_HEIGHT, "layers": [layer, 0, 0]}


EFFECT_COMMANDS = {
    "maps": [effect_map("Data/MapData/Start.mps", OTHER_CHIP),
             effect_map("Data/MapData/Expected.mps", written_layer())],
    "files": [
        {"format": "common_events", "path": "Data/BasicData/CommonEvent.dat", "events": EFFECT_EVENTS},
        {"format": "raw", "path": "a.txt", "text": "copied text\n"},
        {"format": "raw", "path": "b.txt", "text": "old text\n"},
    ],
}


ARCHIVED_TEXT = "in the archive\r\nあ".encode("utf-8")


def build(out_folder):
    build_fixture_set({"": DESCRIPTION, "data_commands": DATA_COMMANDS, "world_commands": WORLD_COMMANDS,
                       "effect_commands": EFFECT_COMMANDS}, out_folder)
    archived = Path(out_folder) / "archived"
    archived.mkdir(parents=True, exist_ok=True)
    dxa_writer.write_archive(str(archived / "Data.zorv"), [("Text/hello.txt", ARCHIVED_TEXT)])
    sounds = Path(out_folder) / "sounds"
    sounds.mkdir(parents=True, exist_ok=True)
    (sounds / "tone.wav").write_bytes(wave_writer.plain_wave(1, 22050, wave_writer.tone_frames(1, 22050, 1.5)))


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
