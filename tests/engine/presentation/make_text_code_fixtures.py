"""Builds the databases of the text-code tests with the project's game-data writer (its command
line, used as a black box).

    python3 tests/engine/presentation/make_text_code_fixtures.py [OUT_FOLDER]

writes tests/fixtures/text_codes/ (or OUT_FOLDER) anew. The output is deterministic; the
committed fixtures must equal a fresh run, which text_code_fixtures_test.py checks.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "text_codes"


def int_field(name, initial=0):
    return {"name": name, "kind": "int", "initial": initial}


def string_field(name):
    return {"name": name, "kind": "string"}


def user_types():
    # Cells and data names that hold codes of their own: they are converted by a second pass.
    return [
        {"name": "Monster",
         "fields": [int_field("HP", 10), string_field("Name"), string_field("Note")],
         "rows": [{"name": "Slime", "values": [100, "Slime", "plain"]},
                  {"name": "Bat\\v[1]", "values": [-5, "Bat of \\v[1]", "\\c[2]red"]}]},
        {"name": "Items\\v[1]",
         "fields": [string_field("Label")],
         "rows": [{"name": "Potion", "values": ["\\s[0]!"]}]},
        # Type 2, data 3, field 4: the cell of variable id 1002000304.
        {"name": "Deep",
         "fields": [int_field("A"), int_field("B"), int_field("C"), int_field("D"), string_field("E")],
         "rows": [{"name": "d%d" % i, "values": [i, i, i, i, "deep %d" % i]} for i in range(4)]},
    ]


def changeable_types():
    return [
        {"name": "Party",
         "fields": [int_field("Gold", 500), string_field("Name")],
         "rows": [{"name": "Main", "values": [750, "Hero"]}]},
    ]


def build(out_folder):
    databases = {
        "user": {"utf8": True, "types": user_types()},
        "changeable": {"utf8": True, "types": changeable_types()},
        "system": {"utf8": True, "types": [{"name": "Unused", "fields": [int_field("A")], "rows": []}]},
    }
    build_fixture_set({"": {"databases": databases}}, out_folder)


if __name__ == "__main__":
    build(Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_OUT)
