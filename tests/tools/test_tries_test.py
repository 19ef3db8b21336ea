"""What tools/test.sh makes of a test's first try that failed when its repeat passed
(tools/test_tries.py), on outputs recorded from ctest, Wine and the test programs
(tests/fixtures/test_tries/recorded): a fault of the machine, a check that failed once or a test
that was only slow (its programs went on toward what it waits for) lets the run pass, named; a
crash in the project's code (whatever the exit code of the program it is in) or a hang, a game
that only drew new frames among them, fails it. Also the whole reading of a recorded ctest report and
its log, and the repeats a test names itself."""
import os
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO)
from tests.support.wine_program import machine_fault  # noqa: E402
from tools import test_tries  # noqa: E402

# Outputs of real runs under Wine, made by tests/tools/record_test_tries.py.
RECORDED = os.path.join(REPO, "tests", "fixtures", "test_tries", "recorded")
# The programs of the recorded runs that stand for the project's.
RECORDED_PROGRAMS = ("wine_thread_fault.exe", "crash_before_first_case.exe", "hang_in_teardown.exe", "ends_badly.exe",
                     "needs_a_library.exe")
# The most of a program's output a test's message shows (tests/tools/record_test_tries.py).
TAIL = 3000
# The project's programs and libraries of the recorded runs: the planted game's MIDI library among them.
MODULES = {"game", "gurugurusmf4", "engine_map_tests", "save_extremes_test"} | {name[:-4] for name in RECORDED_PROGRAMS}


def recorded(name):
    with open(os.path.join(RECORDED, name)) as text:
        return text.read()


def first_try(test):
    """The output of a test's first try in the recorded ctest run."""
    return next(output for name, output in test_tries.logged_outputs(os.path.join(RECORDED, "LastTest.log"))
                if name == test)


def first_result(test):
    """ctest's result of a test's first try in the recorded ctest run."""
    return next(result for name, result in test_tries.report_results(os.path.join(RECORDED, "report.txt"))
                if name == test)


def recorded_try(test):
    """(ctest's result, output) of a test's first try in the recorded ctest run."""
    return first_result(test), first_try(test)


def recorded_run_told():
    """What the classifier tells of the recorded ctest run, the recorded programs the build's."""
    with tempfile.TemporaryDirectory() as build:
        for name in RECORDED_PROGRAMS:
            open(os.path.join(build, name), "w").close()
        return test_tries.tries_told(os.path.join(RECORDED, "report.txt"), os.path.join(RECORDED, "LastTest.log"),
                                     build)


# (what the first try shows, ctest's result of it, its output, the kind, a part of the reason)
CASES = [
    ("a fault in the player's own code", "***Failed", recorded("planted_game_crash.txt"), "crash",
     "module game"),
    ("a fault inside Wine on a thread of a project program", "***Failed", recorded("wine_thread_fault.txt"),
     "crash", "wine_thread_fault"),
    ("a fault in a program of Wine's, wholly inside Wine", "***Failed", recorded("wine_fault.txt"), "machine",
     "rundll32"),
    ("a crash before the first line of the test framework", "***Failed", recorded("crash_before_first_case.txt"),
     "crash", "crash_before_first_case"),
    ("a fault as the program ended, without a trace", "***Failed", recorded("fault_without_trace.txt"), "crash",
     "without a trace"),
    ("a crash its exit code left passed, failed by its output", *recorded_try("planted.crash_before_first_case"),
     "crash", "crash_before_first_case"),
    ("a failed assertion of the standard library", "***Failed", recorded("failed_assertion.txt"), "crash",
     "Assertion '__n < this->size()' failed"),
    ("an uncaught exception", "***Failed", recorded("uncaught_exception.txt"), "crash", "terminate called"),
    ("killed in its last case", *recorded_try("planted.killed_before_last_case"), "crash", "EndsBadly.LastCase"),
    ("killed at its exit after its last case", *recorded_try("planted.killed_after_last_case"), "crash", "killed"),
    ("a failed check", *recorded_try("planted.failed_check"), "failure", "check"),
    ("out of time with every case ended: a hang in a teardown", *recorded_try("planted.hang_in_teardown"),
     "stall", "time-out with no case open"),
    ("never started: Wine found no library it needs", *recorded_try("planted.never_started"), "machine",
     "never started"),
    ("no display", "***Failed", recorded("no_display.txt"), "machine", "no driver could be loaded"),
    ("Wine's loader could not start it: its prefix is gone", *recorded_try("planted.prefix_gone"), "machine",
     "chdir"),
    ("a Python test whose game crashed", "***Failed",
     first_try("py.planted.game_crash_test"), "crash", "module game"),
    ("a Python test whose game's MIDI library faulted on a thread of its own as the game ended",
     *recorded_try("py.planted.late_fault_test"), "crash", "unhandled page fault"),
    ("a Python test whose game stopped at a box: its frame count still", *recorded_try("py.planted.stall_test"),
     "stall", "has shown no new frame"),
    ("a Python test past its time-out while its game still wrote its stages into its folder",
     *recorded_try("py.planted.slow_test"), "slow", "Game.exe wrote stages.txt into its folder"),
    ("a Python test past its time-out while its game only drew, never writing what the test waits for",
     *recorded_try("py.planted.drawing_test"), "stall", "frames alone: Game.exe showed"),
    ("a progress line that names a game's frames alone", "***Timeout",
     "test-progress: 580 s into the test's 600 s bound, in the last 60 s Game.exe showed 3600 new frames\n", "stall",
     "Game.exe showed 3600 new frames"),
    ("a Python test past its time-out while its game stood at a box", *recorded_try("py.planted.hung_test"),
     "stall", test_tries.NO_PROGRESS),
    ("a program that is not there: Wine's loader's line is no fault of the machine",
     *recorded_try("py.planted.missing_program_test"), "failure", "check"),
]


class FirstTries(unittest.TestCase):
    def test_a_test_repeats_no_crash_as_a_fault_of_the_machine(self):
        # The support's own reading, for a test that repeats a program run by itself: a crash
        # before the test framework's first line is not a program that never started.
        for name in ("crash_before_first_case.txt", "planted_game_crash.txt", "wine_thread_fault.txt"):
            with self.subTest(name):
                self.assertIsNone(machine_fault(recorded(name)))
        self.assertEqual(machine_fault(""), "the program never started: no output")

    def test_a_crash_report_of_the_player_outgrows_the_tail_a_test_shows(self):
        # Wine's report of every thread of a started library: the end of the output that a test's
        # message shows holds neither the line of the fault nor the player's frame in it.
        output = recorded("planted_game_crash.txt")
        self.assertGreater(len(output), TAIL)
        self.assertNotEqual(test_tries.classify("***Failed", output[-TAIL:], MODULES)[1],
                            test_tries.classify("***Failed", output, MODULES)[1])

    def test_each_first_try_is_told_by_what_it_shows(self):
        for name, result, output, kind, why in CASES:
            with self.subTest(name):
                told = test_tries.classify(result, output, MODULES)
                self.assertEqual(told[0], kind, told)
                self.assertIn(why, told[1])

    def test_a_recorded_run_names_each_repeat_and_what_its_first_try_showed(self):
        # A fault of the machine or a failed check that its repeat passed lets the run pass, named;
        # so does a repeat a test made itself and named, after unittest's progress mark on its line.
        told = recorded_run_told()
        self.assertEqual(sorted((name, kind) for name, kind, _ in told if kind not in ("crash", "stall")), [
            ("planted.failed_check", "failure"),
            ("planted.never_started", "machine"),
            ("planted.prefix_gone", "machine"),
            ("py.planted.missing_program_test", "failure"),
            ("py.planted.named_repeat_test", "named"),
            ("py.planted.slow_test", "slow"),
        ], told)
        whys = {name: why for name, _, why in told}
        self.assertIn("EndsBadly.LastCase", whys["planted.killed_before_last_case"])
        self.assertIn("the program never started: no output", whys["py.planted.named_repeat_test"])

    def test_a_recorded_run_fails_on_a_crash_or_a_stall_however_its_test_tells_it(self):
        # The game-driving test's message shows only the end of its crashed game's output; the
        # test support writes the crashed game's whole output to the test's output, and fails the
        # test when its game crashed though it ended with 0 and the test's checks held. A program
        # that hangs in its suite's teardown reaches ctest's time-out with no case open; a Python
        # test that waits on a stopped game reaches it with no progress of its programs.
        told = recorded_run_told()
        self.assertEqual(sorted((name, kind) for name, kind, _ in told if kind in ("crash", "stall")), [
            ("planted.crash_before_first_case", "crash"),
            ("planted.hang_in_teardown", "stall"),
            ("planted.killed_after_last_case", "crash"),
            ("planted.killed_before_last_case", "crash"),
            ("py.planted.drawing_test", "stall"),
            ("py.planted.game_crash_test", "crash"),
            ("py.planted.hung_test", "stall"),
            ("py.planted.late_fault_test", "crash"),
            ("py.planted.stall_test", "stall"),
        ], told)

    def test_the_project_modules_are_the_builds_programs_and_libraries_outside_its_prefixes(self):
        with tempfile.TemporaryDirectory() as build:
            for path in ("tests/engine/map/engine_map_tests.exe", "tests/midi_double/GuruGuruSMF4.dll",
                         "wineprefix/drive_c/windows/system32/wined3d.dll", "tests/filters/x.flags"):
                os.makedirs(os.path.dirname(os.path.join(build, path)), exist_ok=True)
                open(os.path.join(build, path), "w").close()
            self.assertEqual(test_tries.project_modules(build), {"game", "engine_map_tests", "gurugurusmf4"})


if __name__ == "__main__":
    unittest.main()
