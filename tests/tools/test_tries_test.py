"""What tools/test.sh makes of a test's first try that failed when its repeat passed
(tools/test_tries.py), on outputs recorded from ctest, Wine and the test programs
(tests/fixtures/test_tries): only a fault of the machine lets the run pass; a crash in the project's
code or a failed check fails it. Also the whole reading of a recorded ctest report and its log, and
the repeats a test names itself."""
import os
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO)
from tools import test_tries  # noqa: E402

FIXTURES = os.path.join(REPO, "tests", "fixtures", "test_tries")
MODULES = {"game", "engine_map_tests", "save_extremes_test"}


def fixture(name):
    with open(os.path.join(FIXTURES, name)) as text:
        return text.read()


# (what the first try shows, ctest's result of it, its output, the kind, a part of the reason)
CASES = [
    ("a fault in a project module", "***Failed", fixture("project_fault.txt"), "crash", "engine_map_tests"),
    ("a fault wholly inside Wine", "***Failed", fixture("wine_fault.txt"), "machine", "wined3d"),
    ("a fault without a trace", "***Failed",
     "wine: Unhandled illegal instruction at address 0000000140123456 (thread 0024), starting debugger...\n",
     "crash", "without a trace"),
    ("a failed assertion of the standard library", "***Failed", fixture("failed_assertion.txt"), "crash",
     "Assertion '__n < this->size()' failed"),
    ("an uncaught exception", "***Failed",
     "[ RUN      ] DxaArchive.ReadsEveryEntry\nterminate called after throwing an instance of 'std::bad_alloc'\n",
     "crash", "terminate called"),
    ("killed before its last case", "Subprocess killed***Exception:", fixture("killed_before_last_case.txt"),
     "crash", "SaveSweep.KeepsTheOldFormat"),
    ("killed at its exit after its last case", "Subprocess killed***Exception:",
     fixture("killed_after_last_case.txt"), "crash", "killed"),
    ("a failed check", "***Failed", fixture("failed_check.txt"), "failure", "check"),
    ("out of time", "***Timeout", "[ RUN      ] Movie.PlaysToItsEnd\n[       OK ] Movie.PlaysToItsEnd\n",
     "failure", "time"),
    ("never started", "***Failed", "", "machine", "never started"),
    ("no display", "***Failed", fixture("no_display.txt"), "machine", "X server"),
    ("Wine's loader could not start it", "***Failed", "wine: chdir to /build/wineprefix : No such file or directory\n",
     "machine", "chdir"),
    ("a Python test whose game crashed", "***Failed",
     "F\nAssertionError: 5 != 0 : started\nwine: Unhandled page fault on write access to 0000000000000000 at "
     "address 0000000140001530 (thread 0024), starting debugger...\nBacktrace:\n"
     "=>0 0x00000140001530 in Game (+0x1530) (0x00000000c812d0)\n\nRan 1 test in 12.0s\n\nFAILED (failures=1)\n",
     "crash", "Game"),
]


class FirstTries(unittest.TestCase):
    def test_each_first_try_is_told_by_what_it_shows(self):
        for name, result, output, kind, why in CASES:
            with self.subTest(name):
                told = test_tries.classify(result, output, MODULES)
                self.assertEqual(told[0], kind, told)
                self.assertIn(why, told[1])

    def test_a_recorded_run_names_each_repeat_and_what_its_first_try_showed(self):
        told = test_tries.tries_told(os.path.join(FIXTURES, "report.txt"), os.path.join(FIXTURES, "LastTest.log"),
                                     FIXTURES)
        self.assertEqual([(name, kind) for name, kind, _ in told], [
            ("engine_map.map_save_test", "machine"),
            ("engine_shell.save_files_test", "crash"),
            ("py.engine.shell.follower_shadow_game_test", "named"),
        ])
        self.assertIn("SaveSweep.KeepsTheOldFormat", told[1][2])
        self.assertIn("31 frames a second", told[2][2])

    def test_the_project_modules_are_the_builds_programs_and_libraries_outside_its_prefixes(self):
        with tempfile.TemporaryDirectory() as build:
            for path in ("tests/engine/map/engine_map_tests.exe", "tests/midi_double/GuruGuruSMF4.dll",
                         "wineprefix/drive_c/windows/system32/wined3d.dll", "tests/filters/x.flags"):
                os.makedirs(os.path.dirname(os.path.join(build, path)), exist_ok=True)
                open(os.path.join(build, path), "w").close()
            self.assertEqual(test_tries.project_modules(build), {"game", "engine_map_tests", "gurugurusmf4"})


if __name__ == "__main__":
    unittest.main()
