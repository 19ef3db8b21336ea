# ctest: RUN_SERIAL (takes the keyboard focus of the session and moves its pointer)
"""Game.exe run as a whole under Wine on the game of tools/fixture_game, its hot keys pressed with
xdotool: F4 maximises without a frame when the next window scale does not fit the session's
screen (the scale step itself is checked on a window of the library in hot_keys_test.cpp) and
comes back, F5 leaves its last frame-skip setting in Game.ini, F8 switches the title to
the frame-rate line, F12 goes back to the title (whose restart shows the plain title again), F11
maximises and keeps window mode, test play splits Shift+F11 from F11 and its title shows the mouse
in the game's pixels (one run of a game at half the window's size for both), and the screenshot
key writes a PNG equal to what the window showed. Client sizes are read by
tests/helpers/window_helper.exe, titles from the X server."""
import glob
import os
import re
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.game_folders import FIXTURE_TITLE as TITLE, fixture_game_folder as game_folder  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import NeverShown, ini_values, output_at_its_end, start_windows_program  # noqa: E402
from tests.support.wine_program import wait_until, window_helper, windows_path  # noqa: E402
from tests.support.xdotool_session import game_window, hold_keys_until, xdotool  # noqa: E402


# The mouse position of the test-play title, in either message language.
TITLE_MOUSE = re.compile(r"(?:\uff8f\uff73\uff7d|Mouse)X(-?\d+) Y(-?\d+)")
# The frame-skip label of the frame-rate line, in either message language.
SKIP_LABEL = re.compile(r"FPS\d+\] \[(.+?)\(")


class Game:
    """One running Game.exe whose window takes the keys typed."""

    def __init__(self, test, folder, arguments=(), wine_debug=None):
        self.test = test
        self.folder = folder
        self.process = start_windows_program(os.path.join(folder, "Game.exe"), *arguments, wine_debug=wine_debug)
        self.window = ""
        try:
            self.window = game_window(self.process, "Fixture Game|FPS")
            # The first map is up once the picture stays the same.
            self.info(os.path.join(folder, "first.ppm"))
        except BaseException:
            self.kill()
            raise

    def key(self, names, shown, what):
        """Holds the keys together until shown() tells that the game acted on them, then lets
        them go."""
        hold_keys_until(self.test, self.window, names, shown, what, self.process)

    def title_until(self, shown, what):
        """The first title read for which shown(title) holds; fails naming what never came (and
        the last title read) when the game ends, stops or goes on too long without it."""
        titles = []

        def read():
            titles.append(self.title())
            return titles[-1] if shown(titles[-1]) else None
        try:
            return wait_until(self.process, read, what)
        except NeverShown as failed:
            self.test.fail("%s; the title: %s" % (failed, titles[-1] if titles else None))

    def size_is(self, size):
        return lambda: self.info()[:2] == size

    def title_has(self, present=(), absent=()):
        """Whether the title now holds every text of present and none of absent."""
        def shown():
            title = self.title()
            return all(text in title for text in present) and not any(text in title for text in absent)
        return shown

    def title(self):
        """The window's title as the X server has it (Wine gives the X window the title the game
        sets): read without starting a Wine program, so a wait for a title polls it cheaply."""
        return xdotool("getwindowname", self.window).stdout.rstrip("\n")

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
        title shows once two titles the game wrote after the move agree (the title is rewritten
        every fifth frame)."""
        xdotool("windowfocus", "--sync", self.window)
        xdotool("mousemove", "--window", self.window, str(x), str(y))
        titles = [self.title()]
        shown = []

        def steady():
            title = self.title()
            if title == titles[-1]:
                return None
            titles.append(title)
            found = TITLE_MOUSE.search(title)
            shown.append((int(found.group(1)), int(found.group(2))) if found else None)
            if len(shown) >= 20:
                self.test.fail("no steady mouse position in 20 titles: %s" % shown)
            return shown[-1] if len(shown) >= 2 and shown[-1] is not None and shown[-1] == shown[-2] else None
        try:
            return wait_until(self.process, steady, "a steady mouse position in the title")
        except NeverShown as failed:
            self.test.fail("%s: %s" % (failed, shown))

    def trace(self):
        """What Wine has traced of the game so far (with wine_debug)."""
        size = os.fstat(self.process.output_file.fileno()).st_size
        return os.pread(self.process.output_file.fileno(), size, 0).decode("utf-8", "replace")

    def close(self):
        closed = window_helper(self.process, "close", TITLE, "0", "60000")
        self.test.assertEqual(closed.returncode, 0, closed.stdout)
        output = output_at_its_end(self.process, "its window closed")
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
                # The X server's title, which the waits below read, is the window's own.
                self.assertEqual(game.title(), title)

                # The next step needs 2.01 x 640 by 2.01 x 480: more than the session's screen
                # gives, so F4 maximises without caption and border; F4 again is scale 1.
                screen_width, screen_height = screen_size()
                self.assertLess(screen_width, 1287)
                # Each key is held until the window shows what the checks after it read.
                game.key(["F4"], game.size_is((screen_width, screen_height)), "the maximised window")
                width, height, _ = game.info()
                self.assertEqual((width, height), (screen_width, screen_height))
                game.key(["F4"], game.size_is((640, 480)), "the window at scale 1")
                self.assertEqual(game.info()[:2], (640, 480))

                # F8: the frame-rate line; F12 goes back to the title, which shows the plain
                # title again.
                game.key(["F8"], game.title_has(["FPS"]), "the frame-rate line")
                self.assertIn("FPS", game.title())
                game.key(["F12"], game.title_has(["Fixture Game"], ["FPS"]), "the plain title")
                title = game.title()
                self.assertIn("Fixture Game", title)
                self.assertNotIn("FPS", title)

                # F5 twice: frame-skip setting 2, written at shutdown. The frame-rate line (F8)
                # shows each step in its label, so each press is seen before the next.
                game.key(["F8"], game.title_has(["FPS"]), "the frame-rate line")
                for _ in range(2):
                    label = SKIP_LABEL.search(game.title_until(SKIP_LABEL.search, "the frame-skip label")).group(1)
                    game.key(["F5"], lambda: not game.title_has([label])(), "a frame-skip label other than %s" % label)
                game.key(["F8"], game.title_has(["Fixture Game"], ["FPS"]), "the plain title")

                # The screenshot of the steady map equals the window read just before. While it
                # is taken the title says so (without the game's name); the game then waits for a
                # key before it goes on, and shows its plain title again.
                before = os.path.join(work, "before.ppm")
                game.info(before)
                game.key(["Print"], game.title_has(absent=["Fixture Game"]), "the screenshot's title")
                shots = wait_until(game.process, lambda: glob.glob(os.path.join(folder, "ScreenShot_*.png")),
                                   "the screenshot's file")
                self.assertEqual(len(shots), 1, os.listdir(folder))
                self.assertRegex(os.path.basename(shots[0]), r"^ScreenShot_\d{4}_\d{4}_\d{2}_\d{2}_\d{2}\.png$")
                # The game then waits for a key, after every key held has been let go: a key pressed
                # while it still writes the file counts as held from before, and the game would wait
                # for its release. From the title's change on, the game processes its window's
                # messages only in that wait: two messages answered one after the other tell that
                # it waits there, past its look for keys still held. Then the key is pressed, and
                # held until the game has taken it.
                answered = window_helper(game.process, "answers", TITLE, "60000", "2")
                self.assertEqual(answered.returncode, 0, answered.stdout)
                game.key(["x"], game.title_has(["Fixture Game"]), "the plain title after the screenshot")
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
                # F12 with F12_Reset=0 does nothing: the frame-rate line stays. F12 shows nothing
                # of its own, so it is held while F11 maximises the window: the frame that saw F11
                # saw F12 held, and the line is read once F11 has taken the window back as well.
                game.key(["F8"], game.title_has(["FPS"]), "the frame-rate line")
                # F11 in a window: maximised without frame, and back.
                game.key(["F12", "F11"], game.size_is(screen_size()), "the maximised window")
                self.assertEqual(game.info()[:2], screen_size())
                game.key(["F11"], game.size_is((640, 480)), "the window back")
                self.assertEqual(game.info()[:2], (640, 480))
                self.assertIn("FPS", game.title())
            finally:
                code, output = game.close()
            self.assertEqual(code, 0, output[-2000:])
            self.assertEqual(ini_values(folder).get("WindowModeFlag"), "1")

    def test_in_test_play_f11_reloads_the_title_shows_the_mouse_and_shift_f11_switches(self):
        """One test-play run of a 320 x 240 game, drawn at twice its size: F11 alone reloads, a
        pointer step of 400 x 320 window pixels is 200 x 160 game pixels in the title, and
        Shift+F11 maximises (last, since it changes the window's scale)."""
        with tempfile.TemporaryDirectory() as work:
            folder = game_folder(work, "testplay", width=320, height=240, snap=True)
            write_ini(folder, "Start=0\nFrameSkip=0\n")
            # Wine's file trace shows the reload reading the map again.
            game = Game(self, folder, ("Test_Of_Main",), wine_debug="trace+file")
            try:
                self.assertEqual(game.info()[:2], (640, 480))
                # The reload keeps the window as it is and the game running on the same map: F11
                # is held until the game has read its map again, and the window is read once the
                # game has written a new title after that (its frames go on).
                maps_read = game.trace().count("Map001.mps")
                game.key(["F11"], lambda: game.trace().count("Map001.mps") > maps_read, "the map read again")
                reloaded = game.title()
                game.title_until(lambda title: title != reloaded, "a title written after the reload")
                after = os.path.join(work, "after_reload.ppm")
                self.assertEqual(game.info(after)[:2], (640, 480))
                first = read_ppm(os.path.join(folder, "first.ppm"))
                self.assertTrue(np.array_equal(read_ppm(after), first), "the reload changed the picture")

                mouse = [game.pointer_at(100, 80), game.pointer_at(500, 400)]
                step = (mouse[1][0] - mouse[0][0], mouse[1][1] - mouse[0][1])
                self.assertLessEqual(abs(step[0] - 200), 1, "the mouse's x in game pixels: %s" % mouse)
                self.assertLessEqual(abs(step[1] - 160), 1, "the mouse's y in game pixels: %s" % mouse)

                game.key(["Shift_L", "F11"], game.size_is(screen_size()), "the maximised window")
                self.assertEqual(game.info()[:2], screen_size())
                # Test play rewrites the title with the frame-rate line once the notice of the
                # new window scale has run out.
                self.assertRegex(game.title_until(lambda title: re.search(r"FPS\[", title), "the frame-rate line"),
                                 r"FPS\[")
            finally:
                code, output = game.close()
            self.assertEqual(code, 0, output[-2000:])


if __name__ == "__main__":
    unittest.main()
