# ctest: RUN_SERIAL (moves its window on the desktop and reads where it lies)
"""Game.exe run whole under Wine on the window_scale run of tools/fixture_game/system_values_game.py:
the window, moved away from where a write of the window scale (system variable 137) put it, is put
back by a second write of that scale, now in force, since a write applies the window style again."""
import os
import shutil
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import NeverShown, install_game, output_at_its_end, read_file  # noqa: E402
from tests.support.wine_program import start_windows_program, wait_until, window_helper  # noqa: E402
from tools.fixture_game import system_values_game as game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
MOVED_TO = (3, 5)


class WindowScaleWrite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="window_scale_write_")
        cls.folder = str(game.build_system_values_game(os.path.join(cls.work, "game"), run="window_scale"))
        install_game(cls.folder, GAME_INI)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def wait_for(self, process, name):
        """Waits on the game's progress (wait_until) until it has written the file."""
        try:
            wait_until(process, lambda: read_file(self.folder, game.done_marker(name)) is not None, name)
        except NeverShown as failed:
            self.fail("%s: %s" % (failed, read_file(self.folder, "Game_ErrorLog.txt")))

    def place(self, process, *to):
        result = window_helper(process, "place", game.TITLE, "60000", *(str(value) for value in to))
        self.assertEqual(result.returncode, 0, result.stdout)
        line = next(line for line in result.stdout.splitlines() if line.startswith("PLACE "))
        return tuple(int(value) for value in line.split()[1:])

    def go(self, name):
        with open(os.path.join(self.folder, name), "w") as file:
            file.write("go")

    def test_a_write_of_the_scale_in_force_puts_the_window_back(self):
        with start_windows_program(os.path.join(self.folder, "Game.exe")) as process:
            self.wait_for(process, "scale_up.txt")
            scaled = self.place(process)
            moved = self.place(process, *MOVED_TO)
            self.assertEqual(moved[:2], MOVED_TO, "the window did not move: it lies at %s" % (scaled,))
            self.assertNotEqual(scaled[:2], MOVED_TO)
            self.go("go_scale.txt")
            self.wait_for(process, "scale_written.txt")
            self.assertEqual(self.place(process), scaled, "the window after the write of the scale in force")
            self.go("go_end.txt")
            output = output_at_its_end(process, "its last step done")
            self.assertEqual(process.returncode, 0, output[-2000:])
        self.assertIn(read_file(self.folder, "Game_ErrorLog.txt"), (None, b""))


if __name__ == "__main__":
    unittest.main()
