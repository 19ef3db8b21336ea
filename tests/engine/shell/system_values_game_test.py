# ctest: RUN_SERIAL (moves the pointer and takes the keyboard focus of the session)
"""Game.exe run whole under Wine on the games of tools/fixture_game/system_values_game.py, which
read the system variables and system strings from inside the game and write them to files: every
number and string after the start of a 320 x 240 game of 16-pixel tiles on the software renderer
and of a 640 x 480 game of 32-pixel tiles on Direct3D 11 and on a library left without Direct3D,
compared row by row with the values a game must read; then, in the 320 x 240 game, the mouse
position written by the game and moved by xdotool, held while mouse input is off, the keyboard
input typed, confirmed and cancelled, and a message with the texts added before and after it;
and the frame-skip setting (33) as Game.ini, a write, a load and F5 leave it."""
import os
import shutil
import sys
import tempfile
import time
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import NeverShown, ini_values, install_game, output_at_its_end, read_file  # noqa: E402
from tests.support.wine_program import start_windows_program, wait_on_game, wait_until, window_helper  # noqa: E402
from tests.support.wine_program import windows_path  # noqa: E402
from tests.support.xdotool_session import game_window, hold_keys_until, xdotool  # noqa: E402
from tools.fixture_game import system_values_game  # noqa: E402

SOFTWARE_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"
HARDWARE_INI = b"Start=0\r\nSoftModeFlag=0\r\nOld_DirectX_Use=0\r\nWindowModeFlag=1\r\n"


def within(low, high):
    return lambda value: low <= int(value) <= high


# What every game of the fixture reads 20 frames after its start, the same for both sizes:
# (number, value, why). A value may be a predicate for what the clock or the machine decides.
# Checked apart: 33 (per Game.ini), 71 and 72 (the pointer steps), 77 .. 82 (against the clock),
# 85 (per renderer);
# left to their own tests: 95 .. 98 and strings 33, 34 (the playing BGM and BGS), 125 (the font
# weight, which nothing sets before a game writes it).
COMMON_ROWS = [
    (0, "0", "face graphic number: nothing set it"),
    (7, "0", "initial choice position: 0"),
    (10, "120", "message display wait: 120 frames"),
    (11, "1000000", "picture text speed: 1,000,000"),
    (12, "0", "no message is shown"),
    (13, "1", "the reading common event (start kind 1) runs on the main interpreter"),
    (14, "1", "the choice window's skin fades in: the message flag byte starts at 1"),
    (15, "16", "key repeat first wait: 16 frames"),
    (16, "5", "key repeat next wait: 5 frames"),
    (17, "-1", "choice decide sound: window settings start at -1"),
    (18, "-1", "choice move sound: as 17"),
    (19, "-1", "choice cancel sound: as 17"),
    (20, "-1", "no choice cursor: -1"),
    (21, "1", "text shadow: on"),
    (22, "0", "choice cursor display mode 0"),
    (23, "0", "ruby font size 0"),
    (24, "0", "the running game holds no save data: load result 0"),
    (25, "-1", "no save written or loaded: -1"),
    (26, "0", "a further value nothing set"),
    (27, "0", "a further value nothing set"),
    (28, within(15, 600), "elapsed frames: the frames since the start"),
    (29, within(0, 10), "play time in seconds: just started"),
    (30, within(0, 1999), "milliseconds since the frame counter's second, at most 1,999"),
    (31, within(0, 61), "internal frames per second"),
    (32, within(0, 61), "drawn frames per second"),
    (34, "-1", "no value"),
    (35, "0", "the player stands on its cell"),
    (36, "0", "player shadow number 0"),
    (37, "2", "distance between followers: 2 steps"),
    (38, "-1", "no value"),
    (39, "0", "no keyboard input has been made"),
    (42, "1", "keyboard-input antialiasing 1"),
    (43, "0", "no download has run: bytes done 0"),
    (44, "0", "bytes expected 0"),
    (45, "0", "speed 0"),
    (46, "0", "seconds connected 0"),
    (47, "0", "seconds left 0"),
    (48, "-1", "the download job's state starts at -1 and is published every frame"),
    (49, "0", "the interpreter value starts at 0"),
    (50, "0", "forced-route override: off"),
    (51, "0", "a further state value nothing set"),
    (52, "144", "decide key: Z (100 + 44)"),
    (53, "145", "cancel key: X"),
    (54, "146", "sub key: C"),
    (55, "301", "decide pad button: bit 0x10 is 301"),
    (56, "302", "cancel pad button: bit 0x20"),
    (57, "303", "sub pad button: bit 0x40"),
    (58, "-1", "no value"),
    (59, "0", "decide-key repeat in key waits: not switched on"),
    (60, "0", "cancel-key repeat in key waits: not switched on"),
    (61, "-1", "no fog"),
    (62, "0", "fog X speed"),
    (63, "0", "fog Y speed"),
    (64, "0", "fog draw type normal"),
    (65, "255", "fog opacity 255"),
    (66, "-1", "no panorama (the map's row gives -1)"),
    (67, "0", "panorama X speed"),
    (68, "0", "panorama Y speed"),
    (69, "0", "read-only: events cannot write it and the player never does"),
    (70, "0", "as 69"),
    (73, "0", "mouse input for messages and choices: not switched on"),
    (74, "1", "mouse pointer shown"),
    (75, "0", "time mode: local time"),
    (76, within(0, 1), "daylight saving of the local time"),
    (83, "0", "time offset 0"),
    (86, "-1", "no value"),
    (87, "-1", "follower 1 shadow: as the player"),
    (88, "-1", "follower 2 shadow"),
    (89, "-1", "follower 3 shadow"),
    (90, "-1", "follower 4 shadow"),
    (91, "-1", "follower 5 shadow"),
    (92, "-1", "no value"),
    (93, "-1", "no value"),
    (94, "-1", "no value"),
    (99, "-1", "no value"),
    (100, "100", "BGM volume correction 100%"),
    (101, "100", "BGS volume correction 100%"),
    (102, "100", "SE volume correction 100%"),
    (103, "-1", "no value"),
    (104, "0", "the map is the screen's size: no scroll"),
    (105, "0", "as 104"),
    (106, "-1", "no value"),
    (107, "-1", "no value"),
    (108, within(1, 5000), "commands of this frame: the reader's, at least the one reading"),
    (109, "-1", "no value"),
    (110, lambda value: int(value) != 0, "the random state, reseeded from the tick count when 0"),
    (111, within(0, 1), "the window is active (1) or not, as the session has it"),
    (112, "0", "not test play"),
    (113, "0", "always 0"),
    (114, "0", "always 0"),
    (115, "310", "program version x 100"),
    (120, "0", "no reset yet"),
    (121, "0", "read-only: events cannot write it and the player never does"),
    (122, "0", "sharp scaling of the next picture: off"),
    (123, "0", "a further on/off setting nothing switched"),
    (124, "-1", "no value"),
    (126, "-1", "no value"),
    (127, "0", "map tiles saved"),
    (128, "-1", "no value"),
    (129, "100", "diagonal X speed correction 100%"),
    (130, "100", "diagonal Y speed correction 100%"),
    (133, "-1", "no value"),
    (134, "1", "directions by the pad's hat: on"),
    (135, "1", "directions by the left stick: on"),
    (136, "-1", "no value"),
    (137, "100", "window scale 1.0"),
    (138, "0", "window mode"),
    (139, "-1", "no value"),
    (140, "-1", "no value"),
    (141, "-1", "no value"),
    (142, "-1", "no value"),
    (143, "0", "always 0"),
]

# (number, small game, large game, why): what the size of the game decides.
SIZED_ROWS = [
    (1, "8", "16", "message window X: the start writes -1, which stores half the tile size"),
    (2, "152", "304", "message window Y: -1 stores 9.5 x the tile size"),
    (3, "160", "320", "choice window X: -1 stores 10 x the tile size"),
    (4, "85", "170", "choice window Y: -1 stores 170 / screen scale"),
    (5, "160", "320", "message window values: tile size x 10"),
    (6, "68", "137", "message window values: tile size x 4.3, truncated"),
    (8, "12", "22", "base font size: 12 below 640 pixels of width, 22 below 800"),
    (9, "5", "10", "message speed: 5 below 640 pixels of width, else 10"),
    (40, "75", "150", "keyboard-input text X: tile size x 4.7, truncated"),
    (41, "200", "400", "keyboard-input text Y: tile size x 12.5"),
    (84, "0", "1", "screen size code: 0 for 320 x 240, 1 for 640 x 480"),
    (116, "320", "640", "the game's screen width: the draw screen's width over the screen scale"),
    (117, "240", "480", "the game's screen height, likewise"),
    (118, "16", "32", "tile size"),
    (119, "2", "1", "screen scale: 2 for a 320 x 240 game"),
    (131, "7", "14", "choice window X margin: 14 / screen scale (data version 2.50)"),
    (132, "7", "14", "choice window Y margin, likewise"),
]

STRING_ROWS = [
    ("s1", "Z", "decide key name"),
    ("s2", "X", "cancel key name"),
    ("s3", "C", "sub key name"),
    ("s4", "ボタン1", "decide pad button name"),
    ("s5", "ボタン2", "cancel pad button name"),
    ("s6", "ボタン3", "sub pad button name"),
    ("s10", "", "the player has no graphic"),
    ("s11", "", "no follower"),
    ("s20", "", "Game.ini gives no proxy"),
    ("s21", "", "nor a proxy port"),
    ("s25", "", "no message is shown"),
    ("s26", "", "no text added before messages yet"),
    ("s27", "", "no text added after messages yet"),
    ("s30", "", "no panorama image file"),
    ("s31", "", "no fog image file"),
    ("s40", "", "no choices"),
    ("s49", "", "no choices"),
    ("s52", "Data/", "the data folder"),
    ("s54", "", "no error box has been shown"),
    ("s55", lambda text: bool(text), "the call trace of the running events: the reading common event"),
]


def game_folder(work, name, ini, **options):
    folder = str(system_values_game.build_system_values_game(os.path.join(work, name), **options))
    install_game(folder, ini)
    return folder


def read(folder, name):
    raw = read_file(folder, name)
    return None if raw is None else raw.decode("utf-8", "replace").replace("\r\n", "\n")


def fields(text):
    return dict(item.split("=", 1) for item in text.split())


def table(text):
    return dict(line.split("=", 1) for line in text.split("\n") if "=" in line)


class GameRun:
    """One Game.exe of the fixture; files of its folder are awaited and given."""

    def __init__(self, test, folder, dll_overrides=None):
        self.test = test
        self.folder = folder
        self.process = start_windows_program(os.path.join(folder, "Game.exe"), dll_overrides=dll_overrides)

    def wait_for(self, name):
        """The text of a file the game writes, once the marker it writes after it is there (waited
        for on the game's progress: wait_until)."""
        marker = system_values_game.done_marker(name)
        self.until(lambda: read_file(self.folder, marker) is not None, name)
        return read(self.folder, name)

    def until(self, shown, what):
        """Waits on the game's progress until shown() holds; fails naming what and the error log
        when the game ends, stops or goes on too long without it."""
        try:
            wait_until(self.process, shown, what)
        except NeverShown as failed:
            self.test.fail("%s: %s" % (failed, read(self.folder, "Game_ErrorLog.txt")))

    def wait_for_box(self):
        """Waits until the game writes again that an input box is open: "typing.txt" is written
        every 30 frames while one is, so it is taken away and awaited anew."""
        for name in (system_values_game.done_marker("typing.txt"), "typing.txt"):
            if os.path.exists(os.path.join(self.folder, name)):
                os.remove(os.path.join(self.folder, name))
        self.until(lambda: (read_file(self.folder, system_values_game.done_marker("typing.txt")) is not None
                            and fields(read(self.folder, "typing.txt") or "result=") == {"result": "1"}),
                   "a second input box")

    def decide_held(self, held):
        """A test that tells whether the game has written, while its message is shown, that the
        decide key is held (or not, for held False), or has ended."""
        def seen():
            if self.process.poll() is not None:
                return True
            words = (read(self.folder, "message_frame.txt") or "").split()
            return len(words) == 2 and (words[1] == "10") == held
        return seen

    def go(self, step):
        with open(os.path.join(self.folder, "go%d.txt" % step), "w") as file:
            file.write("go")

    def window(self):
        return game_window(self.process, system_values_game.TITLE)

    def shot(self, path):
        """The client area as the window shows it, read by the window helper."""
        result = window_helper(self.process, "info", system_values_game.TITLE, "60000", windows_path(path))
        self.test.assertEqual(result.returncode, 0, result.stdout)
        return read_ppm(path)

    def close(self):
        closed = window_helper(self.process, "close", system_values_game.TITLE, "0", "60000")
        self.test.assertEqual(closed.returncode, 0, closed.stdout)
        self.end()

    def end(self):
        output = output_at_its_end(self.process, "its last step done")
        self.test.assertEqual(self.process.returncode, 0, output[-2000:])
        self.test.assertIn(read(self.folder, "Game_ErrorLog.txt"), (None, ""))

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


class SystemValuesInTheGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="system_values_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)

    def check_start(self, values, small, drawing_mode, frame_skip="0"):
        rows = [(n, value, why) for n, value, why in COMMON_ROWS]
        rows += [(n, small_value if small else large_value, why) for n, small_value, large_value, why in SIZED_ROWS]
        rows.append((33, frame_skip, "frame-skip setting: Game.ini's FrameSkip, clamped to 0 .. 2"))
        rows.append((85, drawing_mode, "drawing mode: 1 when the library draws without hardware"))
        for number, expected, why in rows:
            with self.subTest(number=number, why=why):
                read_value = values.get(str(number))
                if callable(expected):
                    self.assertTrue(expected(read_value), "%d read %s" % (number, read_value))
                else:
                    self.assertEqual(read_value, expected)
        for name, expected, why in STRING_ROWS:
            with self.subTest(string=name, why=why):
                if callable(expected):
                    self.assertTrue(expected(values.get(name)), "%s read %r" % (name, values.get(name)))
                else:
                    self.assertEqual(values.get(name), expected)
        # The date: now, as local time.
        read_time = time.mktime(tuple(int(values[str(n)]) for n in range(77, 83)) + (0, 0, -1))
        self.assertLess(abs(read_time - time.time()), 600, [values[str(n)] for n in range(77, 83)])

    def test_a_640_x_480_game_reads_its_size_and_the_drawing_mode_the_library_uses(self):
        # (what, Game.ini, DLL overrides, drawing mode 85, frame-skip setting 33)
        cases = [("Direct3D 11", HARDWARE_INI, None, "0", "0"),
                 ("Game.ini asks for hardware, the library has no Direct3D", HARDWARE_INI + b"FrameSkip=2\r\n",
                  "d3d11=;d3d9=", "1", "2")]
        for index, (what, ini, overrides, mode, frame_skip) in enumerate(cases):
            with self.subTest(what):
                folder = game_folder(self.work, "large_%d" % index, ini, chip=32, run="short")
                game = GameRun(self, folder, dll_overrides=overrides)
                try:
                    values = table(game.wait_for("start.txt"))
                    # The picture query on a text picture gives its text.
                    self.assertEqual(game.wait_for("picture.txt"), system_values_game.PICTURE_TEXT)
                    game.end()
                finally:
                    game.kill()
                self.check_start(values, small=False, drawing_mode=mode, frame_skip=frame_skip)

    def test_a_320_x_240_game_reads_the_mouse_the_keyboard_input_and_the_message_texts(self):
        folder = game_folder(self.work, "small", SOFTWARE_INI, chip=16)
        game = GameRun(self, folder)
        try:
            values = table(game.wait_for("start.txt"))
            self.check_start(values, small=True, drawing_mode="1")
            # The window opens at scale 2, so the scale notice holds the title for its first
            # seconds: the first drawn-frame rate the game reads is still one second's frames.
            # The second ends at the first frame past its 1000 ms, and a frame loop catching up
            # after a slow frame draws them closer than 1/60 s apart: 62 frames were read on a
            # loaded machine. Two seconds' frames at the game's pace would be near 120.
            rate = int(fields(game.wait_for("rate.txt"))["rate"])
            self.assertTrue(1 <= rate <= 75, "drawn-frame rate %d" % rate)
            window = game.window()
            xdotool("windowactivate", "--sync", window)
            xdotool("windowfocus", "--sync", window)

            # A write of 50, 60 puts the pointer there (100, 120 of the draw screen at scale 2)
            # and reads back at once and after three polls, through 71/72 and command 123 alike.
            game.go(1)
            written = fields(game.wait_for("written.txt"))
            self.assertEqual(written, {"now": "50,60", "later": "50,60", "key": "50,60"})
            pointer = xdotool("getmouselocation", "--shell").stdout
            at = dict(line.split("=", 1) for line in pointer.split())
            left, top = int(at["X"]) - 100, int(at["Y"]) - 120

            # The pointer at (346, 291) of the client area: (173, 145) in the game's pixels.
            xdotool("mousemove", str(left + 346), str(top + 291))
            game.go(2)
            mouse = fields(game.wait_for("mouse.txt"))
            self.assertEqual(mouse, {"sys": "173,145", "key": "173,145"})
            # Mouse input off for five frames: the position stays where it was read.
            self.assertEqual(game.wait_for("steady.txt").split(), ["173,145"] * system_values_game.STEADY_FRAMES)

            # Keyboard input: 1 while typing, 0 once confirmed, -1 once cancelled.
            # Typed letters wait in the window's queue for the box: each key goes once the game
            # has written that its box is open ("typing.txt" while 39 is 1).
            game.go(3)
            self.assertEqual(fields(game.wait_for("typing.txt")), {"result": "1"})
            xdotool("type", "Ann")
            xdotool("key", "Return")
            typed = fields(game.wait_for("input.txt"))
            rates = typed.pop("rates").split(",")
            self.assertEqual(typed, {"text": "Ann", "result": "0"})
            # Seconds after the start the measured internal and drawn frame rates are there.
            self.assertTrue(all(1 <= int(rate) <= 61 for rate in rates), rates)
            game.wait_for_box()
            xdotool("key", "Escape")
            # The second input appends: a cancel stores the text it started from.
            self.assertEqual(fields(game.wait_for("cancel.txt")), {"text": "kept", "result": "-1"})

            # The message carries the texts added before and after every message.
            shown = fields(game.wait_for("message.txt"))
            self.assertEqual(shown["shown"], system_values_game.MESSAGE_BEFORE + system_values_game.MESSAGE
                             + system_values_game.MESSAGE_AFTER)
            # Decide shows the rest of the text, then closes the window; the game then ends. Each
            # press is held until the game has seen the key down (the poll reads the key state
            # once a frame) and let go until it has seen it up, until the game ends.
            def press():
                hold_keys_until(self, window, ["Return"], game.decide_held(True), "the decide key held",
                                game.process, aimed=False)
                game.until(game.decide_held(False), "the decide key let go")
                return False
            wait_on_game(game.process, press)
            game.end()
        finally:
            game.kill()


    def test_33_is_the_frame_skip_setting_in_force_after_f5_a_write_and_a_load(self):
        """Game.ini's FrameSkip 1, then each step of the run as 33 reads after it; last, the
        FrameSkip the shutdown writes to Game.ini: the level in force."""
        written = str(system_values_game.FRAME_SKIP_WRITTEN)
        expected = {
            "start": "1",  # Game.ini's setting
            "written": written,  # kept as written; the level in force is 2
            "loaded": "1",  # a load takes Game.ini's setting again, not the saved one
            "F5": "0",  # F5 steps from the written setting: (5 + 1) mod 3
            "Game.ini": "2",  # the game ended after one more write of 5
        }
        folder = game_folder(self.work, "frame_skip", SOFTWARE_INI + b"FrameSkip=1\r\n", chip=16, run="frame_skip")
        game = GameRun(self, folder)
        read = {}
        try:
            read["start"] = table(game.wait_for("start.txt")).get("33")
            read["written"] = game.wait_for("skip_written.txt")
            read["loaded"] = game.wait_for("skip_loaded.txt")
            window = game.window()
            xdotool("windowactivate", "--sync", window)
            xdotool("windowfocus", "--sync", window)
            # Held until the game has written what 33 reads after it (the poll reads the key
            # state once a frame); a press it never acts on lets it write the setting unchanged.
            xdotool("keydown", "F5")
            try:
                game.until(lambda: read_file(folder, system_values_game.done_marker("skip_f5.txt")) is not None,
                           "what 33 reads after F5 held")
            finally:
                xdotool("keyup", "F5")
            with open(os.path.join(folder, "go_skip.txt"), "w") as go:
                go.write("go")
            read["F5"] = game.wait_for("skip_f5.txt")
            game.end()
        finally:
            game.kill()
        read["Game.ini"] = ini_values(folder).get("FrameSkip")
        self.assertEqual(read, expected)


class SettingsBehindTheValuesInTheGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="system_settings_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)

    def test_game_dat_byte_5_shows_or_hides_the_character_shadows(self):
        shots = {}
        for byte in (1, 0):
            folder = game_folder(self.work, "shadows_%d" % byte, SOFTWARE_INI, chip=32, run="shadows", shadows=byte)
            game = GameRun(self, folder)
            try:
                # Written ten frames after the graphic is set; the read waits for a steady picture.
                game.wait_for("player.txt")
                shots[byte] = game.shot(os.path.join(self.work, "shadows_%d.ppm" % byte)).astype(int)
                game.close()
            finally:
                game.kill()
        # The player stands on cell (5, 4) of 32 pixels; its shadow lies under its feet, at the
        # bottom of that cell. Byte 1 draws it there and nowhere else; byte 0 leaves the ground.
        differing = np.argwhere(np.any(shots[1] != shots[0], axis=2))
        self.assertGreater(len(differing), 20)
        rows, columns = differing[:, 0], differing[:, 1]
        self.assertGreaterEqual(columns.min(), 5 * 32 - 16)
        self.assertLessEqual(columns.max(), 6 * 32 + 16)
        self.assertGreaterEqual(rows.min(), 4 * 32)
        self.assertLessEqual(rows.max(), 5 * 32 + 8)

    def test_the_input_box_text_grows_with_the_screen_scale(self):
        """The same base font size (20) typed at scale 1 and 2: the box is drawn at its place
        times the scale, and so is its text."""
        heights = {}
        for chip, scale in ((32, 1), (16, 2)):
            folder = game_folder(self.work, "input_%d" % chip, SOFTWARE_INI, chip=chip, run="input_box")
            game = GameRun(self, folder)
            try:
                game.wait_for("input_open.txt")
                window = game.window()
                xdotool("windowactivate", "--sync", window)
                xdotool("windowfocus", "--sync", window)
                # The box is open once the game writes so (39 is 1); the read waits for a steady
                # picture.
                self.assertEqual(fields(game.wait_for("typing.txt")), {"result": "1"})
                before = game.shot(os.path.join(self.work, "input_before_%d.ppm" % chip))
                xdotool("type", "HHHH")
                # Read (each a steady picture) until the typed text shows.
                for _ in range(20):
                    after = game.shot(os.path.join(self.work, "input_after_%d.ppm" % chip))
                    if np.any(before != after):
                        break
                game.close()
            finally:
                game.kill()
            rows = np.argwhere(np.any(before != after, axis=2))[:, 0]
            self.assertGreater(len(rows), 0, "nothing typed shows at scale %d" % scale)
            heights[scale] = rows.max() - rows.min() + 1
        self.assertAlmostEqual(heights[2] / heights[1], 2.0, delta=0.35, msg=heights)


if __name__ == "__main__":
    unittest.main()
