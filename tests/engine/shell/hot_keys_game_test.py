# ctest: RUN_SERIAL (takes the keyboard focus of the session and moves its pointer)
"""Game.exe run as a whole under Wine on the game of tools/fixture_game, its hot keys pressed with
xdotool: F4 maximises without a frame when the next window scale does not fit the session's
screen (the scale step itself is checked on a window of the library in hot_keys_test.cpp) and
comes back, F5 leaves its last frame-skip setting in Game.ini, F8 switches the title to
the frame-rate line, F12 goes back to the title (whose restart shows the plain title again), F11
maximises and keeps window mode, test play splits Shift+F11 from F11, the test-play title shows
the mouse in the game's pixels, and the screenshot key writes a PNG equal to what the window
showed. Client sizes and titles are read by tests/helpers/window_helper.exe."""
import glob
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.game_folders import FIXTURE_TITLE as TITLE, fixture_game_folder as game_folder  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import ini_values, window_helper, start_windows_program  # noqa: E402
from tests.support.wine_program import windows_path  # noqa: E402
from tests.support.xdotool_session import windows_of, xdotool  # noqa: E402


# The mouse position of the test-play title, in either message language.
TITLE_MOUSE = re.compile(r"(?:\uff8f\uff73\uff7d|Mouse)X(-?\d+) Y(-?\d+)")


class Game:
    """One running Game.exe whose window takes the keys typed."""

    def __init__(self, test, folder, arguments=()):
        self.test = test
        self.folder = folder
        self.process = start_windows_program(os.path.join(folder, "Game.exe"), *arguments)
        self.window = ""
        try:
            # The window is awaited from outside Wine: a second Wine program started while the
            # game starts up can stall the session.
            deadline = time.monotonic() + 150
            while time.monotonic() < deadline and self.process.poll() is None:
                found = windows_of(self.process, "Fixture Game|FPS")
                if found:
                    self.window = found[0]
                    break
                time.sleep(0.2)
            test.assertTrue(self.window, "no X window of the game")
            # The first map is up once the picture stays the same.
            self.info(os.path.join(folder, "first.ppm"))
        except BaseException:
            self.kill()
            raise

    def key(self, *names):
        """Holds the keys together long enough for several frames, then lets them go."""
        xdotool("windowfocus", "--sync", self.window)
        for name in names:
            xdotool("keydown", "--window", self.window, name)
        time.sleep(0.3)
        for name in reversed(names):
            xdotool("keyup", "--window", self.window, name)
        time.sleep(0.7)

    def info(self, shot=None):
        """(client width, client height, title)."""
        arguments = ["info", TITLE, "60000"] + ([windows_path(shot)] if shot else [])
        result = window_helper(self.process, *arguments)
        self.test.assertEqual(result.returncode, 0, result.stdout)
        line = next(line for line in result.stdout.splitlines() if line.startswith("INFO "))
        size, title = line[5:].split("\t", 1) if "\t" in line else (line[5:], "")
        width, height = (int(v) for v in size.split())
        return width, height, title

    def pointer_at(self, x, y):
        """Puts the pointer at (x, y) of the window and gives the mouse position the test-play
        title shows once two reads agree."""
        xdotool("windowfocus", "--sync", self.window)
        xdotool("mousemove", "--window", self.window, str(x), str(y))
        shown = []
        for _ in range(20):
            time.sleep(0.3)
            found = TITLE_MOUSE.search(self.info()[2])
            shown.append((int(found.group(1)), int(found.group(2))) if found else None)
            if len(shown) >= 2 and shown[-1] is not None and shown[-1] == shown[-2]:
                return shown[-1]
        self.test.fail("no steady mouse position in the title: %s" % shown)

    def close(self):
        closed = window_helper(self.process, "close", TITLE, "0", "60000")
        self.test.assertEqual(closed.returncode, 0, closed.stdout)
        try:
            output, _ = self.process.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            self.kill()
            raise
        return self.process.returncode, output

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def write_ini(folder, text):
    with open(os.path.join(folder, "Game.ini"), "w", newline="\r\n") as ini:
        ini.write(text)


def screen_size():
    width, height = xdotool("getdisplaygeometry").stdout.split()
    return int(width), int(height)


class HotKeysInTheGame(unittest.TestCase):
    def test_window_keys_frame_skip_title_form_reset_and_screenshot(self):
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "keys")
            write_ini(folder, "Start=0\nFrameSkip=0\n")
            game = Game(self, folder)
            try:
                width, height, title = game.info()
                self.assertEqual((width, height), (640, 480))
                self.assertIn("Fixture Game", title)
                self.assertNotIn("FPS", title)

                # The next step needs 2.01 x 640 by 2.01 x 480: more than the session's screen
                # gives, so F4 maximises without caption and border; F4 again is scale 1.
                screen_width, screen_height = screen_size()
                self.assertLess(screen_width, 1287)
                game.key("F4")
                width, height, _ = game.info()
                self.assertEqual((width, height), (screen_width, screen_height))
                game.key("F4")
                self.assertEqual(game.info()[:2], (640, 480))

                # F8: the frame-rate line; F12 goes back to the title, which shows the plain
                # title again.
                game.key("F8")
                self.assertIn("FPS", game.info()[2])
                game.key("F12")
                time.sleep(1.0)
                title = game.info()[2]
                self.assertIn("Fixture Game", title)
                self.assertNotIn("FPS", title)

                # F5 twice: frame-skip setting 2, written at shutdown.
                game.key("F5")
                game.key("F5")

                # The screenshot of the steady map equals the window read just before.
                before = os.path.join(work, "before.ppm")
                game.info(before)
                game.key("Print")
                shots = []
                for _ in range(100):
                    shots = glob.glob(os.path.join(folder, "ScreenShot_*.png"))
                    if shots:
                        break
                    time.sleep(0.1)
                self.assertEqual(len(shots), 1, os.listdir(folder))
                self.assertRegex(os.path.basename(shots[0]), r"^ScreenShot_\d{4}_\d{4}_\d{2}_\d{2}_\d{2}\.png$")
                # The game waits for a key before it goes on.
                game.key("x")
                time.sleep(0.5)
                png = np.asarray(Image.open(shots[0]).convert("RGB"))
                window = read_ppm(before)
                self.assertEqual(png.shape, window.shape)
                differing = int(np.any(png != window, axis=2).sum())
                self.assertEqual(differing, 0, f"{differing} pixels of the screenshot differ from the window")
            finally:
                code, output = game.close()
            self.assertEqual(code, 0, output[-2000:])
            values = ini_values(folder)
            self.assertEqual(values.get("FrameSkip"), "2")
            self.assertEqual(values.get("WindowModeFlag"), "1")

    def test_f12_switched_off_and_f11_maximising_in_window_mode(self):
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "f11")
            write_ini(folder, "Start=0\nFrameSkip=0\nF12_Reset=0\n")
            game = Game(self, folder)
            try:
                # F12 with F12_Reset=0 does nothing: the frame-rate line stays.
                game.key("F8")
                game.key("F12")
                time.sleep(1.0)
                self.assertIn("FPS", game.info()[2])
                # F11 in a window: maximised without frame, and back.
                game.key("F11")
                self.assertEqual(game.info()[:2], screen_size())
                game.key("F11")
                self.assertEqual(game.info()[:2], (640, 480))
            finally:
                code, output = game.close()
            self.assertEqual(code, 0, output[-2000:])
            self.assertEqual(ini_values(folder).get("WindowModeFlag"), "1")

    def test_in_test_play_shift_f11_switches_and_f11_alone_reloads(self):
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "testplay")
            write_ini(folder, "Start=0\nFrameSkip=0\n")
            game = Game(self, folder, ("Test_Of_Main",))
            try:
                # The reload keeps the window as it is and the game running on the same map.
                game.key("F11")
                time.sleep(1.0)
                after = os.path.join(work, "after_reload.ppm")
                self.assertEqual(game.info(after)[:2], (640, 480))
                first = read_ppm(os.path.join(folder, "first.ppm"))
                self.assertTrue(np.array_equal(read_ppm(after), first))
                game.key("Shift_L", "F11")
                self.assertEqual(game.info()[:2], screen_size())
                # Test play rewrites the title with the frame-rate line once the notice of the
                # new window scale has run out.
                titles = []
                for _ in range(20):
                    titles.append(game.info()[2])
                    if re.search(r"FPS\[", titles[-1]):
                        break
                    time.sleep(0.5)
                self.assertRegex(titles[-1], r"FPS\[", titles)
            finally:
                code, output = game.close()
            self.assertEqual(code, 0, output[-2000:])

    def test_the_test_play_title_shows_the_mouse_in_game_pixels(self):
        """A 320 x 240 game is drawn at twice its size: a pointer step of 400 x 320 window pixels
        is 200 x 160 game pixels in the title."""
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "small", width=320, height=240, snap=True)
            write_ini(folder, "Start=0\nFrameSkip=0\n")
            game = Game(self, folder, ("Test_Of_Main",))
            try:
                self.assertEqual(game.info()[:2], (640, 480))
                first = game.pointer_at(100, 80)
                second = game.pointer_at(500, 400)
            finally:
                code, output = game.close()
            self.assertEqual(code, 0, output[-2000:])
            step = (second[0] - first[0], second[1] - first[1])
            self.assertLessEqual(abs(step[0] - 200), 1, (first, second))
            self.assertLessEqual(abs(step[1] - 160), 1, (first, second))


if __name__ == "__main__":
    unittest.main()
