"""Builds the fixtures of the interpreter tests with the project's game-data
writer (its command line, used as a black box): common events that call each
other by number and by name with arguments and return values, loop through a
label jump, and a ".common" file that command 300 imports; and under
data_commands/ a common event that writes, lists and reads files and moves
database rows through a CSV file, and under archived/ a Data.zorv (packed by
tools/dxa) with a text file the string command reads, and sounds/tone.wav, a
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


ARCHIVED_TEXT = "in the archive\r\nあ".encode("utf-8")


def build(out_folder):
    build_fixture_set({"": DESCRIPTION, "data_commands": DATA_COMMANDS}, out_folder)
    archived = Path(out_folder) / "archived"
    archived.mkdir(parents=True, exist_ok=True)
    dxa_writer.write_archive(str(archived / "Data.zorv"), [("Text/hello.txt", ARCHIVED_TEXT)])
    sounds = Path(out_folder) / "sounds"
    sounds.mkdir(parents=True, exist_ok=True)
    (sounds / "tone.wav").write_bytes(wave_writer.plain_wave(1, 22050, wave_writer.tone_frames(1, 22050, 1.5)))


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
