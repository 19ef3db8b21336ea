"""A wait for a game's frames (tests/support/wine_program.py wait_for_frames) that cannot end in them
fails at once with why, instead of passing the time and letting the caller go on as if the frames
had come: the program has no frame count, the game ended, or the game stopped (its stall watch
reported it). A game that runs gets its frames and the wait returns."""
import os
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, REPO)
from tests.support.game_folders import FIXTURE_TITLE, fixture_game_folder  # noqa: E402
from tests.support.wine_program import (FramesNotShown, RENDERERS, install_game, run_waiting,  # noqa: E402
                                        start_windows_program, wait_for_frames, window_helper)

# Far more frames than any game gives before it ends or stops here.
MANY_FRAMES = 1000000


def no_count_program(work):
    """A Windows program that waits for its standard input to close and has no frame count."""
    source = os.path.join(work, "waits.c")
    with open(source, "w") as file:
        file.write("#include <stdio.h>\nint main(void) { return getchar() == EOF ? 0 : 1; }\n")
    program = os.path.join(work, "Waits.exe")
    subprocess.run(["x86_64-w64-mingw32-gcc", source, "-o", program], check=True)
    return program


def box_game(work, name):
    """Game.exe in a folder without game data: it stops at its start-up box and shows no frame."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    install_game(folder, RENDERERS["software"])
    return os.path.join(folder, "Game.exe")


class FrameWait(unittest.TestCase):
    def test_a_wait_that_cannot_end_in_frames_fails_saying_why(self):
        with tempfile.TemporaryDirectory() as work:
            def no_count():
                return start_windows_program(no_count_program(work)), None

            def ended():
                # The box answered: the failed start ends the game with 1.
                game = start_windows_program(box_game(work, "ended"), stall_seconds=600)
                return game, lambda: window_helper(game, "answer", "1", "60000")

            def stopped():
                return start_windows_program(box_game(work, "stopped"), stall_seconds=4), None

            cases = (
                ("a program without the count", no_count, "has no frame count to wait on"),
                ("a game that ends", ended, "ended (exit code 1) while a wait for %d more frames ran" % MANY_FRAMES),
                ("a game that stopped", stopped, "stopped while a wait for %d more frames ran" % MANY_FRAMES),
            )
            for what, start, why in cases:
                with self.subTest(what):
                    game, act = start()
                    with game:
                        acting = run_waiting(act) if act is not None else None
                        with self.assertRaises(FramesNotShown) as failed:
                            wait_for_frames(game, MANY_FRAMES)
                        game.kill()
                        if acting is not None:
                            acting.join()
                    self.assertIn(why, str(failed.exception))

    def test_a_running_game_gives_its_frames(self):
        with tempfile.TemporaryDirectory() as work:
            folder = fixture_game_folder(work, "game")
            install_game(folder, RENDERERS["software"])
            with start_windows_program(os.path.join(folder, "Game.exe")) as game:
                wait_for_frames(game, 10)
                self.assertIsNone(game.poll(), "the game ended while it was drawing")
                window_helper(game, "close", FIXTURE_TITLE, "0", "60000")


if __name__ == "__main__":
    unittest.main()
