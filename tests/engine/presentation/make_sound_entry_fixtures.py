"""Builds the System Database of the SoundManager tests with the project's game-data writer (its
command line, used as a black box).

    python3 tests/engine/presentation/make_sound_entry_fixtures.py [OUT_FOLDER]

writes tests/fixtures/sound_entries/ (or OUT_FOLDER) anew: Data/BasicData/SysDataBase with the
map type (empty) and the BGM, BGS and SE types, each row a file name and items 1 to 3 (volume,
tempo, the third item), followed by ten empty rows per kind for run-time registrations. The
sound files themselves are copied by the tests from the sound fixture set. The committed fixtures
must equal a fresh run, which sound_entry_fixtures_test.py checks.
"""

import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
from tests.support.writer_fixtures import build_fixture_set  # noqa: E402

DEFAULT_OUT = REPO_ROOT / "tests" / "fixtures" / "sound_entries"
REGISTRATION_ROWS = 10

# (file name, volume, tempo, third item); the tests' own list (sound_entry_fixture.h) says which
# rows get a file.
BGM = [("town.ogg", 0, 0, 0), ("song.midi", 0, 0, 0), ("a.Mid", 0, 0, 0), ("lost.mid", 0, 0, 0),
       ("", 0, 0, 0), ("missing.ogg", 0, 0, 0), ("letters.ogg", 0, 0, 0),
       ("field.ogg", 50, -5, 0), ("fast.ogg", 0, 150, 1200)]
BGS = [("rain.ogg", 1, 0, 0), ("wind.mid", 0, 0, 0)]
SE = [("hit.wav", 0, 0, 0), ("se.mid", 0, 0, 0), ("", 0, 0, 0), ("gone.wav", 0, 0, 0),
      ("soft.wav", 50, 200, 0)]


def sound_type(name, entries):
    rows = [{"name": "", "values": list(entry)} for entry in entries]
    rows += [{"name": "", "values": ["", 0, 0, 0]} for _ in range(REGISTRATION_ROWS)]
    return {"name": name,
            "fields": [{"name": "File", "kind": "string"}, {"name": "Volume", "kind": "int"},
                       {"name": "Tempo", "kind": "int"}, {"name": "Item3", "kind": "int"}],
            "rows": rows}


def build(out_folder):
    types = [{"name": "Map", "fields": [{"name": "File", "kind": "string"}], "rows": []},
             sound_type("BGM", BGM), sound_type("BGS", BGS), sound_type("SE", SE)]
    build_fixture_set({"": {"databases": {"system": {"utf8": True, "types": types}}}}, out_folder)


if __name__ == "__main__":
    build(Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_OUT)
