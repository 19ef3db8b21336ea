"""The line of a Python test's progress shortly before its time-out (tests/support/wine_program.py)
and what tools/test_tries.py makes of it: only what the test's programs did toward what it waits
for counts (output written, a file a game wrote into its folder, a program that ended); a game's
new frames alone, and anything the test's own helpers (the window helper) did, do not, so a game
that draws on without reaching its goal is a hang, not a slow test. A wait whose game drew all the
frames it allows is a hang too. The programs here are real processes that write or do nothing."""
import os
import sys
import tempfile
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO)
from tests.support import wine_program  # noqa: E402
from tools import test_tries  # noqa: E402


def started(command, program, game):
    """A program started as the support starts one: command runs, program is its file; a game (one
    started from a folder of its own) carries the stall watch's report, as watch_for_a_stall gives it."""
    process = wine_program.WindowsProgram(["sh", "-c", command])
    process.program = program
    if game:
        process.stall_report = None
    return process


def told(line):
    """What the classifier makes of a try that reached its time-out with the line in its output."""
    return test_tries.classify("***Timeout", "test-progress: 580 s into the test's 600 s bound, %s\n" % line, set())


class ProgressTowardTheGoal(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="test_progress_")
        self.game_folder = os.path.join(self.work, "game")
        self.helpers = os.path.join(self.work, "build", wine_program.HELPER_FOLDER)
        os.makedirs(self.game_folder)
        os.makedirs(self.helpers)
        self.build = os.environ.get("GAME_BUILD_DIR")
        os.environ["GAME_BUILD_DIR"] = os.path.join(self.work, "build")
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.close()
        if self.build is None:
            os.environ.pop("GAME_BUILD_DIR", None)
        else:
            os.environ["GAME_BUILD_DIR"] = self.build
        import shutil
        shutil.rmtree(self.work, True)

    def start(self, command, program, game):
        process = started(command, program, game)
        self.programs.append(process)
        return process

    def between(self, act):
        """The progress line of what the programs did while act() ran."""
        before = wine_program.program_progress()
        act()
        return wine_program.progress_line(before, wine_program.program_progress(), 60)

    def test_what_counts_toward_the_goal(self):
        game = os.path.join(self.game_folder, "Game.exe")
        helper = os.path.join(self.helpers, "window_helper.exe")
        stage = os.path.join(self.game_folder, "stage.txt")
        # (what the programs do meanwhile, whether the test is slow rather than hung, a part of the line)
        cases = [
            ("a game writes a stage into its folder", "sleep 1; echo 1 > '%s'; sleep 30" % stage, None, True,
             "Game.exe wrote stage.txt into its folder"),
            ("a game writes a log line", "sleep 1; echo 'a line of its log'; sleep 30", None, True,
             "Game.exe wrote 18 bytes of output"),
            ("a game ends", "sleep 1", None, True, "Game.exe ended"),
            ("a game does nothing while the helper writes and ends", "sleep 30", "echo BOX a box; sleep 1", False,
             test_tries.NO_PROGRESS),
            ("nothing at all", "sleep 30", None, False, test_tries.NO_PROGRESS),
        ]
        for name, game_does, helper_does, slow, part in cases:
            with self.subTest(name):
                for program in self.programs:
                    program.close()
                self.programs = []
                if os.path.exists(stage):
                    os.remove(stage)
                playing = self.start(game_does, game, True)
                time.sleep(0.3)

                def act():
                    if helper_does is not None:
                        self.start(helper_does, helper, False).communicate(timeout=30)
                    deadline = time.monotonic() + 3
                    while time.monotonic() < deadline and not (
                            os.path.exists(stage) or playing.poll() is not None or playing.output_so_far()):
                        time.sleep(0.05)
                    time.sleep(0.2)

                line = self.between(act)
                self.assertIn(part, line)
                self.assertEqual(told(line)[0], "slow" if slow else "stall", (line, told(line)))

    def test_frames_alone_are_no_progress(self):
        game = self.start("sleep 30", os.path.join(self.game_folder, "Game.exe"), True)
        files = wine_program.folder_files(self.game_folder)
        before = {game: (100, 0, False, files)}
        after = {game: (3700, 0, False, files)}
        line = wine_program.progress_line(before, after, 60)
        self.assertIn(test_tries.NO_PROGRESS, line)
        self.assertIn("frames alone: Game.exe showed 3600 new frames", line)
        self.assertEqual(told(line)[0], "stall", told(line))

    def test_a_game_started_from_the_build_has_no_folder_of_its_own_looked_at(self):
        game = self.start("sleep 30", os.path.join(self.work, "build", "Game.exe"), True)
        self.assertIsNone(wine_program.program_progress()[game][3])

    def test_a_wait_that_spends_its_frames_is_a_hang(self):
        # The line the support writes when a wait's game drew all the frames it allows.
        from io import StringIO
        kept, sys.stderr = sys.stderr, StringIO()
        try:
            game = self.start("sleep 30", os.path.join(self.game_folder, "Game.exe"), True)
            wine_program.tell_frames_spent(game, wine_program.STEP_FRAMES)
            output = sys.stderr.getvalue()
        finally:
            sys.stderr = kept
        kind, why = test_tries.classify("***Failed", output + "AssertionError: the stage never came\n", set())
        self.assertEqual(kind, "stall", why)
        self.assertIn("Game.exe showed %d frames" % wine_program.STEP_FRAMES, why)

    def test_the_bound_is_the_one_cmake_hands_the_test(self):
        kept = os.environ.get("GAME_TEST_SECONDS")
        try:
            for value, bound in (("600", 600), ("45", 45), ("", None), ("0", None), ("x", None)):
                os.environ["GAME_TEST_SECONDS"] = value
                self.assertEqual(wine_program.test_bound(), bound, value)
        finally:
            if kept is None:
                os.environ.pop("GAME_TEST_SECONDS", None)
            else:
                os.environ["GAME_TEST_SECONDS"] = kept


if __name__ == "__main__":
    unittest.main()
