# ctest: RUN_SERIAL (takes the keyboard focus of the session)
"""Game.exe in test play on an English game of tools/fixture_game whose map event keeps every
frame busy for a tenth of a second or more. The test-play title ends in the bar of the frame
time, drawn with the English signs; the picture list (F7) and the variable list (F9) draw their
English rows. What the screens draw is read from Wine's trace of the glyphs the player asks of the
system font: each screen sets up a font of its own, so the glyphs it asks for, in order, are the
characters of its lines at their first appearance."""
import os
import re
import sys
import tempfile
import unittest
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402,F401

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO))
sys.path.insert(0, str(REPO / "tools" / "catalogue"))
import generate_catalogue  # noqa: E402
import numpy as np  # noqa: E402
from tests.support.wine_program import install_game, output_at_its_end, start_windows_program, wait_until  # noqa: E402
from tests.support.wine_program import window_helper, windows_path  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.xdotool_session import game_window, hold_keys_until  # noqa: E402
from tools.fixture_game import fixture_game, gradient_game, replay_game, tiled_window_game  # noqa: E402
from tools.fixture_game.fixture_game import game_description, write_data  # noqa: E402

# A title of its own: a game window of the same class elsewhere in the session would make this
# one a refused second instance.
TITLE = "Debug Screens Game"
GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n"
ENGLISH_BYTE = "20"
BUSY_LOOPS = 300000
THIS_EVENT_SELF_0 = 1100000
PARALLEL = 2
# Wine's trace of a glyph asked of the system font: the character and the format.
GLYPH = re.compile(r"NtGdiGetGlyphOutline \(\w+, ([0-9a-f]+), ([0-9a-f]+),")
GGO_METRICS = 0
GGO_BITMAP = 1
# The test-play title: the largest frame time of the last frames, then its bar.
TITLE_BAR = re.compile(r"^FPS\[.*\]=(\d+)\.\dms(\S*)$")
# Generous: every wait is for what the game shows, and a loaded machine runs its busy frames slowly.


def english_rows():
    """The catalogue's English text of each key."""
    catalogue = REPO / "tools" / "catalogue"
    rows, _ = generate_catalogue.generate((catalogue / "keys.txt").read_text(encoding="utf-8"),
                                          generate_catalogue.load_translations(catalogue / "english.json"))
    return dict(rows)


ENGLISH = english_rows()


def busy_event():
    """A parallel map event that counts this event's self variable up 300,000 times a frame."""
    commands = [{"code": 179, "args": [BUSY_LOOPS]},
                {"code": 121, "args": [THIS_EVENT_SELF_0, 1, 0, 0x4 | 0x8 | (1 << 8)], "indent": 1},
                {"code": 498}]
    return {"id": 1, "name": "Busy", "x": 1, "y": 0, "pages": [{"trigger": PARALLEL, "commands": commands}]}


def expected_bar(milliseconds):
    """The bar for a frame time: "|" for each of the first ten milliseconds, "@" for 12, 15, 18,
    21 and 24, "*" for every multiple of 5 above 25; 21 signs at the most."""
    signs = ""
    for i in range(milliseconds):
        if len(signs) == 21:
            break
        if i < 10:
            signs += "|"
        elif i in (12, 15, 18, 21, 24):
            signs += "@"
        elif i > 25 and i % 5 == 0:
            signs += "*"
    return signs


def first_appearances(text, left_out=" "):
    """The characters of text in the order of their first appearance, without those left out."""
    seen = []
    for character in text:
        if character not in left_out and character not in seen:
            seen.append(character)
    return seen


def filled(row):
    """An English row with its conversions filled: numbers with 0, texts left empty."""
    return re.sub(r"%[-+ #0]*\d*(?:\.\d+)?(?:I64)?([dis])", lambda m: "" if m.group(1) == "s" else "0", row)


class Game:
    """Game.exe in test play with Wine's trace of the font calls."""

    def __init__(self, test, folder, title=TITLE):
        self.test = test
        self.title_name = title
        self.process = start_windows_program(os.path.join(folder, "Game.exe"), "Test_Of_Main",
                                             wine_debug="trace+font")
        self.window = game_window(self.process, "FPS")

    def trace_size(self):
        return os.fstat(self.process.output_file.fileno()).st_size

    def glyphs_since(self, start):
        """The characters whose glyphs the player asked for since the trace held start bytes."""
        trace = os.pread(self.process.output_file.fileno(), self.trace_size() - start, start)
        return "".join(chr(int(code, 16)) for code, form in GLYPH.findall(trace.decode("utf-8", "replace"))
                       if int(form, 16) not in (GGO_METRICS, GGO_BITMAP))

    def title(self):
        result = window_helper(self.process, "info", self.title_name, "60000")
        self.test.assertEqual(result.returncode, 0, result.stdout)
        line = next(line for line in result.stdout.splitlines() if line.startswith("INFO "))
        return line.split("\t", 1)[1] if "\t" in line else ""

    def hold(self, name, shown, what):
        """Holds the key until shown() tells that the game acted on it: busy frames poll the keys
        seldom, and a loaded machine more seldom still."""
        hold_keys_until(self.test, self.window, [name], shown, what, self.process)

    def screen(self, opening, leaving):
        """The glyphs asked for while a screen opened by one key is drawn; another key leaves it.
        A screen draws its page once and then waits for keys, holding the title as it is: the
        screen is open once its first glyphs come, and has been drawn whole once the title
        changes again after the leaving key (the map draws no text)."""
        start = self.trace_size()
        self.hold(opening, lambda: self.glyphs_since(start), "the screen's first glyphs")
        held = self.title()
        self.hold(leaving, lambda: self.title() != held, "a new title after the screen")
        return self.glyphs_since(start)

    def close(self):
        closed = window_helper(self.process, "close", self.title_name, "0", "60000")
        self.test.assertEqual(closed.returncode, 0, closed.stdout)
        output_at_its_end(self.process, "its window closed")
        return self.process.returncode


class DebugScreensInAnEnglishGame(unittest.TestCase):
    def test_the_title_bar_and_the_two_screens_speak_english(self):
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "game")
            description = game_description(title=TITLE)
            description["game_dat"]["bytes"][ENGLISH_BYTE] = 1
            description["maps"][0]["events"].append(busy_event())
            write_data(folder, description)
            install_game(folder, GAME_INI)
            game = Game(self, folder)
            try:
                # The title is rewritten every fifth frame; the busy frames take 30 ms and more,
                # so its bar holds both signs.
                # Each title counted is a new one the game wrote.
                bars = []
                titles = [None]

                def three_bars_or_forty_titles():
                    title = game.title()
                    if title != titles[-1]:
                        titles.append(title)
                        found = TITLE_BAR.match(title)
                        if found and int(found.group(1)) >= 30:
                            bars.append((found.group(2), expected_bar(int(found.group(1)))))
                    return len(bars) >= 3 or len(titles) > 40
                wait_until(game.process, three_bars_or_forty_titles, "three titles with a bar or forty titles")
                # No picture is shown: the picture list is its heading and its page line.
                pictures = game.screen("F7", "Escape")
                # The variable list of the fixture game: the twenty numbered variables, one each
                # of the string variables, the system variables and the system strings.
                variables = game.screen("F9", "Return")
            finally:
                code = game.close()
            self.assertEqual(code, 0)

        with self.subTest("the title's bar"):
            self.assertEqual(len(bars), 3, "no title with a bar of 30 ms or more")
            for shown, expected in bars:
                self.assertEqual(shown, expected)
        with self.subTest("the picture list"):
            heading = ENGLISH["■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"]
            self.assertEqual(first_appearances(pictures), first_appearances(heading + "****  0 / 0 ****"))
        with self.subTest("the variable list"):
            lines = [ENGLISH["Ev%d CommonEv%d %d行"], ENGLISH["■通常変数-----"]]
            lines += [ENGLISH["■V%d-%.2i:%5d(%s)"]] * 20
            for header, row in (("■文字列変数---", "●S%.2i:%s(%s)"), ("■ｼｽﾃﾑ変数-----", "★Sys%.2i:%5d(%s)"),
                                ("■ｼｽﾃﾑ文字列(読み取り専用)---", "※SysS%.2i:%s(%s)")):
                lines += [ENGLISH[header], ENGLISH[row]]
            # The numbers are the game's state, not the rows': only the rows' own characters count.
            numbers = " -0123456789"
            self.assertEqual(first_appearances(variables, numbers),
                             first_appearances("".join(filled(line) for line in lines), numbers))


# A Japanese game of its own title whose director shows the three window pictures of
# tools/fixture_game/tiled_window_game.py and a string picture, then writes "shown.txt".
LISTED_TITLE = "Picture List Game"
TEXT_KIND = 2 << 4
LISTED_TEXT = "ゐゑ"


def listed_pictures_game(folder):
    text = {"code": 150, "args": [TEXT_KIND | gradient_game.ZOOM_X_ONLY, 4, 0, 1, 1, 1, 255, 200, 200, 100, 0, 0,
                                  gradient_game.NEUTRAL_COLOUR], "strings": [LISTED_TEXT]}
    director = tiled_window_game.director()
    director["commands"].insert(len(director["commands"]) - 3, text)
    description = replay_game.game_description(title=LISTED_TITLE, common_events=[director])
    description["maps"][0]["events"] = []
    replay_game.build_replay_game(folder, description=description)
    gradient_game.skin_image().save(fixture_game.picture_folder(folder) / Path(gradient_game.SKIN).name)


def picture_entry(kind, source):
    """The three lines of one entry of the list, its numbers left empty."""
    return "".join(filled(line) for line in (
        "■ID: %d / X:%d Y:%d [左上] サイズ=X:%d Y:%d / " + kind + source,
        "　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)",
        "　最後に[表示]したEv 【Map%d CEv%d Line%d】 /  最後に[移動]したEv 【-】"))


# A game of its own title whose director shows two shapes by window shows and the skin by an
# image show, then writes "shown.txt". An image show takes a shape keyword as a file name, which
# no game holds: a shape comes only from a window show.
SHAPES_TITLE = "Shape List Game"
FILE_KIND = 0 << 4
LISTED_SHAPES = ["<SQUARE>FRAME", "<GRADY-090-909>"]


def listed_shapes_game(folder):
    shapes = [gradient_game.Picture(number, source, 40 * number, 30, 60, 40)
              for number, source in enumerate(LISTED_SHAPES, 1)]
    commands = [replay_game.assign(gradient_game.PHASE, 1)]
    commands += [command for p in shapes for command in gradient_game.show_picture(p, p.width, p.height, p.zoom_x)]
    image = {"code": 150, "args": [FILE_KIND | gradient_game.ZOOM_X_ONLY, len(shapes) + 1, 0, 1, 1, 1, 255, 300, 200,
                                   100, 0, 0, gradient_game.NEUTRAL_COLOUR], "strings": [gradient_game.SKIN]}
    commands += [image, gradient_game.wait(2), replay_game.set_text(1, "shown"),
                 replay_game.write_file(1, "shown.txt")]
    director = gradient_game.event("Director", 0, commands)
    description = replay_game.game_description(title=SHAPES_TITLE, common_events=[director])
    description["maps"][0]["events"] = []
    replay_game.build_replay_game(folder, description=description)
    gradient_game.skin_image().save(fixture_game.picture_folder(folder) / Path(gradient_game.SKIN).name)


class PictureListEntries(unittest.TestCase):
    def assert_listed(self, build, title, entries):
        """The list's first page, once the game of build has written shown.txt, draws one entry of
        each (kind, source) in order."""
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "game")
            build(folder)
            install_game(folder, GAME_INI)
            game = Game(self, folder, title)
            try:
                wait_until(game.process, lambda: os.path.exists(os.path.join(folder, "shown.txt")),
                           "the pictures shown (shown.txt)")
                pictures = game.screen("F7", "Escape")
            finally:
                code = game.close()
            self.assertEqual(code, 0)
        page = "■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"
        page += "".join(picture_entry(kind, source) for kind, source in entries)
        page += "■■■■  %d / %d ■■■■" % (len(entries), len(entries))
        left_out = " 　-0123456789"
        self.assertEqual(first_appearances(pictures, left_out), first_appearances(page, left_out))

    def test_window_pictures_and_a_string_picture_are_listed_with_their_kinds_and_sources(self):
        # Pictures 1 to 3 are window shows of the skin; picture 4 is the string picture, listed
        # with its text.
        self.assert_listed(listed_pictures_game, LISTED_TITLE,
                           [("ウィンドウ:", gradient_game.SKIN)] * 3 + [("文字列:", LISTED_TEXT)])

    def test_shapes_of_window_shows_are_windows_and_an_image_show_is_a_file(self):
        # A shape is a window picture named by its keyword; the skin shown as an image is a file.
        self.assert_listed(listed_shapes_game, SHAPES_TITLE,
                           [("ウィンドウ:", source) for source in LISTED_SHAPES] + [("ファイル:", gradient_game.SKIN)])


# A game of its own title whose variable list fits one screen: the listing's first column only.
DIMMED_TITLE = "Variable List Game"
# Right of the first column and above the progress bar: no line of the list is drawn there.
EMPTY_PART = (slice(40, 440), slice(400, 630))
LIST_ALPHA = 190


class VariableListOverTheGame(unittest.TestCase):
    def test_the_first_screen_of_the_variable_list_dims_the_frame_the_game_drew(self):
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "game")
            write_data(folder, game_description(title=DIMMED_TITLE))
            install_game(folder, GAME_INI)
            game = Game(self, folder, DIMMED_TITLE)
            path = os.path.join(folder, "window.ppm")

            def shot():
                result = window_helper(game.process, "shot", DIMMED_TITLE, "30000", windows_path(path))
                self.assertEqual(result.returncode, 0, result.stdout)
                return read_ppm(path)[EMPTY_PART].astype(int)
            try:
                map_part = shot()
                start = game.trace_size()
                game.hold("F9", lambda: game.glyphs_since(start), "the variable list's first glyphs")
                shown = [None]

                def list_shown():
                    # The list is on the window once that part is no longer the map as it was.
                    shown[0] = shot()
                    return np.abs(shown[0] - map_part).max() > 8
                wait_until(game.process, list_shown, "the variable list on the window")
                held = game.title()
                game.hold("Return", lambda: game.title() != held, "a new title after the list")
            finally:
                code = game.close()
            self.assertEqual(code, 0)
        # A black box at alpha 190 over the frame: what was there keeps (255 - 190) / 255 of it.
        lit = map_part.sum(axis=2) > 60
        self.assertGreater(lit.sum(), 500, "the map shows too little in that part to tell")
        expected = map_part * (255 - LIST_ALPHA) / 255
        near = (np.abs(shown[0] - expected) <= 6).all(axis=2)
        self.assertGreater(near[lit].mean(), 0.98,
                           "the list's first screen hides the game: %s where %s was dimmed to %s" % (
                               shown[0][lit][:3].tolist(), map_part[lit][:3].tolist(), expected[lit][:3].tolist()))


if __name__ == "__main__":
    unittest.main()
