"""A program that has finished ends with its own exit code however long the system libraries would
take to tear themselves down. Wine kills a process that is still running half a second after it
has closed its connection to Wine's server, and a normal exit closes it before the libraries' own
teardown at exit (on a busy machine the GL driver joining its threads and writing its caches took
longer: games that had written every result ended with status -9). A library preloaded into the
program stands for such a driver: its teardown at exit takes a second and a half. Game.exe (a game
closed by its window, and a start that fails at its box) and a test program must still end with
their own codes.
The player refuses a second start while a window of its class is open in the session. A game a
test writes has a class of that test's own (tests/support/wine_program.py), but a game without
data written by a test (an empty folder, a committed archive) has one class in every test: the
tests that start one run one at a time: ctest: RESOURCE_LOCK game_window_class"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.game_folders import FixtureGameRun as Run, fixture_game_folder as game_folder  # noqa: E402
from tests.support.wine_program import build_folder, run_program  # noqa: E402

# A native library whose start leaves a mark (so the test knows it was loaded into the program) and
# whose teardown at exit takes 1.5 s, three times what Wine allows.
SLOW_TEARDOWN = r"""
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
__attribute__((constructor)) static void mark_loaded(void) {
  const char* mark = getenv("SLOW_TEARDOWN_MARK");
  char program[4096] = {0};
  /* Only Wine's loader, which becomes the Windows program, marks: not the scripts that start it. */
  if (mark == NULL || readlink("/proc/self/exe", program, sizeof(program) - 1) < 0 || !strstr(program, "wine")) return;
  int file = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file >= 0) close(file);
}
__attribute__((destructor)) static void slow_teardown(void) { usleep(1500000); }
"""


class ExitAfterShutdown(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        source = os.path.join(cls.work.name, "slow_teardown.c")
        with open(source, "w") as file:
            file.write(SLOW_TEARDOWN)
        cls.library = os.path.join(cls.work.name, "slow_teardown.so")
        subprocess.run(["gcc", "-shared", "-fPIC", "-o", cls.library, source], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def variables(self, name):
        mark = os.path.join(self.work.name, name + ".loaded")
        return mark, {"LD_PRELOAD": self.library, "SLOW_TEARDOWN_MARK": mark}

    def assert_loaded(self, mark):
        self.assertTrue(os.path.exists(mark), "the slow library was never loaded into the program")

    def test_a_closed_game_and_a_failed_start_end_with_their_codes(self):
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "game")
            mark, variables = self.variables("game")
            run = Run(folder, variables=variables)
            self.assert_loaded(mark)
            self.assertEqual(run.code, 0, run.output[-2000:])
            self.assertEqual(run.close_result.returncode, 0, run.close_result.stdout)

            # A folder without game data: the start-up box, answered, then the failed start's end.
            empty = os.path.join(work, "empty")
            os.makedirs(empty)
            shutil.copy(os.path.join(build_folder(), "Game.exe"), empty)
            mark, variables = self.variables("empty")
            run = Run(empty, boxes=1, close=False, variables=variables)
            self.assert_loaded(mark)
            self.assertEqual(len(run.box_lines), 1, run.output[-2000:])
            self.assertEqual(run.code, 1, run.output[-2000:])

    def test_a_test_program_ends_with_its_code(self):
        mark, variables = self.variables("tests")
        result = run_program("tests/engine/map/engine_map_tests.exe", "--gtest_filter=NoSuchCase.AtAll",
                             variables=variables)
        self.assert_loaded(mark)
        self.assertEqual(result.returncode, 0, result.stdout[-2000:])


if __name__ == "__main__":
    unittest.main()
