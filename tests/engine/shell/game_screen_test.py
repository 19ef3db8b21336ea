"""Game.exe run as a whole under Wine on the game of tools/fixture_game: it opens its window and
draws the first map, in the data-folder form and in the archive form alike (the window's pixels
read back with GDI equal the map composed here from the tileset image), and ends with exit code 0
when the window is closed, leaving Game.ini with Start=0 and the FrameSkip it used.
The screen is read while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.game_folders import FixtureGameRun as Run, fixture_first_screen as expected_screen  # noqa: E402
from tests.support.game_folders import fixture_game_folder as game_folder  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import ini_values  # noqa: E402
from tests.support.writer_fixtures import fixture_differences  # noqa: E402
from tools.fixture_game.fixture_game import build_fixture_game  # noqa: E402
from tools.gamedata import game_dat  # noqa: E402


class FixtureGameIsCurrent(unittest.TestCase):
    def test_committed_game_equals_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            # Built as the committed game is, without this test's caption addition.
            with game_dat.title_addition_of(""):
                fresh = build_fixture_game(os.path.join(work, "fixture_game"))
            committed = os.path.join(REPO, "tests", "fixtures", "fixture_game")
            self.assertEqual(fixture_differences(committed, str(fresh)), [],
                             "run /usr/bin/python3 tools/fixture_game/fixture_game.py tests/fixtures/fixture_game")


class FullRun(unittest.TestCase):
    def test_folder_and_archive_forms_draw_the_first_map_and_quit_cleanly(self):
        with tempfile.TemporaryDirectory() as work:
            shots = {}
            for form in ("folder", "archive"):
                folder = game_folder(work, form, archive=form == "archive")
                with open(os.path.join(folder, "Game.ini"), "w", newline="\r\n") as ini:
                    ini.write("Start=0\nFrameSkip=2\n")
                shot = os.path.join(work, form + ".ppm")
                run = Run(folder, shot=shot)
                self.assertEqual(run.code, 0, f"{form}: {run.output[-2000:]}")
                self.assertEqual(run.close_result.returncode, 0, run.close_result.stdout)
                values = ini_values(folder)
                self.assertEqual(values.get("Start"), "0", form)
                self.assertEqual(values.get("FrameSkip"), "2", form)
                shots[form] = read_ppm(shot)
            expected = expected_screen()
            for form, got in shots.items():
                self.assertEqual(got.shape, expected.shape, form)
                differing = int(np.any(got != expected, axis=2).sum())
                self.assertEqual(differing, 0, f"{form}: {differing} pixels differ from the map")
            self.assertTrue(np.array_equal(shots["folder"], shots["archive"]))



if __name__ == "__main__":
    unittest.main()
