"""Writes the fixture of the windows' loop test (tests/fixtures/windows): a common event, written
by the game-data writer, that shows a Japanese message with three choices (not cancellable),
whose branches set normal variable 1 to 2, 3 or 4, and after the branches sets normal variable 2
to 1.

    python3 tests/engine/presentation/make_window_fixtures.py [OUT_FOLDER]

window_fixtures_test.py checks the committed files equal a fresh run.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "windows"

NORMAL = 2000000            # normal variable n: NORMAL + n
PLAIN_OPERANDS = 0x4 | 0x8  # both operands are plain numbers
CHOICES = ["はい", "いいえ", "たぶん"]
CHOICE_SETTING = 0x10 | len(CHOICES)  # the count, and cancel bits 1: not cancellable


def set_variable(index, value, indent):
    return {"code": 121, "args": [NORMAL + index, value, 0, PLAIN_OPERANDS], "indent": indent}


def commands():
    listed = [{"code": 101, "strings": ["どれにしますか？"]},
              {"code": 102, "args": [CHOICE_SETTING], "strings": CHOICES}]
    for number in range(2, 2 + len(CHOICES)):
        listed.append({"code": 401, "args": [number]})
        listed.append(set_variable(1, number, 1))
    listed.append({"code": 499})
    listed.append(set_variable(2, 1, 0))
    return listed


DESCRIPTION = {
    "files": [
        {"format": "common_events", "path": "Data/BasicData/CommonEvent.dat",
         "events": [{"name": "message and choice", "commands": commands()}]},
    ],
}


def build(out_folder):
    build_fixture_set({"": DESCRIPTION}, out_folder)


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
