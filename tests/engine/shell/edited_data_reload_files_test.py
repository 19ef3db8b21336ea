"""Test play's reload of edited data against files the project's game-data writer rewrote on
disk: the game of tools/fixture_game with three common events (the first parallel), a user and a
changeable database, written twice, once as the game starts and once as the designer edited it
(common events renamed, two of them alike, a user and a changeable value changed, one ground chip
of the map changed). edited_data_reload_files_test.exe plays the first, copies the second over its
data files and reloads."""
import copy
import os
import sys
import tempfile
import unittest
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402,F401

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO))
from tests.support.wine_program import run_program, windows_path  # noqa: E402
from tools.fixture_game.fixture_game import game_description, write_data  # noqa: E402

PROGRAM = "tests/engine/shell/edited_data_reload_files_test.exe"
PARALLEL = 3


def common_event(index, name, trigger=0):
    # A few commands so that a running interpreter can stand past its first line.
    waits = [{"code": 180, "args": [10]} for _ in range(4)]
    return {"id": index, "name": name, "trigger": trigger, "commands": waits}


def value_type(name, value):
    return {"name": name, "fields": [{"name": "Value", "kind": "int"}], "rows": [{"name": "Row", "values": [value]}]}


def description(edited):
    game = game_description()
    names = ["New name", "Twice", "Twice"] if edited else ["Old name", "One", "Two"]
    game["common_events"] = {"events": [common_event(i, name, PARALLEL if i == 0 else 0)
                                        for i, name in enumerate(names)]}
    game["databases"]["user"] = {"types": [value_type("Values", 777 if edited else 10)]}
    game["databases"]["changeable"] = {"types": [value_type("Values", 555 if edited else 20)]}
    if edited:
        the_map = game["maps"][0]
        the_map["layers"] = copy.deepcopy(the_map["layers"])
        ground = the_map["layers"][0]
        ground[2][3] = 1 if ground[2][3] != 1 else 2
    return game


class ReloadFromRewrittenFiles(unittest.TestCase):
    def test_reload_takes_the_rewritten_files_and_keeps_play_state(self):
        with tempfile.TemporaryDirectory() as work:
            write_data(Path(work) / "game", description(edited=False))
            write_data(Path(work) / "edited", description(edited=True))
            result = run_program(PROGRAM, "--gtest_filter=EditedDataReloadFilesTest.*",
                                 variables={"GAME_RELOAD_FOLDER": windows_path(work)})
            self.assertEqual(0, result.returncode, result.stdout)
            self.assertIn("[  PASSED  ] 1 test", result.stdout)


if __name__ == "__main__":
    unittest.main()
