"""The games of the project's tools as whole-program tests run them: their folders with the
build's Game.exe and a Game.ini beside it, the runs that read their windows, and what their first
screens show.

- the fixture game (tools/fixture_game/fixture_game.py): fixture_game_folder, FixtureGameRun,
  FIXTURE_TITLE and fixture_first_screen;
- the assembled game (tools/fixture_game/assembled_game.py): assembled_game_folder;
- the sample game (tools/sample_game): sample_game_folders, SampleGameWindowRun and
  sample_title_picture."""
import functools
import os
import shutil

import numpy as np

from tests.support.window_readback import read_ppm
from tests.support.wine_program import (HELPER_NO_LIMIT_MS, RENDERERS, STEP_FRAMES, build_folder, game_output_at_end,
                                        install_game, output_at_end, run_waiting, start_program, start_windows_program,
                                        wait_for_frames, wait_on_game, window_helper, windows_path)
from tests.support.xdotool_session import windows_of, xdotool
from tools.fixture_game import assembled_game
from tools.fixture_game.fixture_game import CHIP, build_fixture_game, map_layers
from tools.map.tile_images import base_tileset
from tools.sample_game import game as sample_game
from tools.sample_game.build import build_sample_game, image_files

# The title the fixture game is built with.
FIXTURE_TITLE = "Fixture Game"
# The renderer each sample game folder asks for in its Game.ini: the software renderer, the
# library's own choice of hardware with Direct3D 11 allowed (no Old_DirectX_Use: Direct3D 11
# comes first), or Direct3D 9 (Old_DirectX_Use=1 refuses Direct3D 11).
SAMPLE_SOFTWARE_INI = "Start=0\nSoftModeFlag=1\nFrameSkip=0\n"
SAMPLE_HARDWARE_INI = "Start=0\nSoftModeFlag=0\nOld_DirectX_Use=0\nFrameSkip=0\n"
SAMPLE_DIRECT3D9_INI = "Start=0\nSoftModeFlag=0\nOld_DirectX_Use=1\nFrameSkip=0\n"
# The rows of the sample game's title picture above its choice window.
TITLE_ROWS = 160


def fixture_game_folder(work, name, **options):
    """The fixture game built into work/name (options as build_fixture_game takes them) with
    Game.exe beside it, without a Game.ini."""
    folder = build_fixture_game(os.path.join(work, name), **options)
    shutil.copy(os.path.join(build_folder(), "Game.exe"), folder)
    return str(folder)


class FixtureGameRun:
    """One run of Game.exe with the window helper answering its boxes and, when asked, closing
    its window (after a screenshot) once the game has shown frames frames: its start-up, boxes
    and all, lies behind it then, however slowly a loaded machine runs it."""

    def __init__(self, folder, arguments=(), boxes=0, close=True, shot=None, frames=30, variables=None):
        self.game = start_windows_program(os.path.join(folder, "Game.exe"), *arguments, variables=variables)
        self.box_lines = []
        self.close_result = None
        # The helper waits for each box as long as the game runs: the game's end (or its stop,
        # which ends it) cuts its wait short, however long a loaded machine takes to the next box.
        answerer = start_program("tests/helpers/window_helper.exe", windows_path(self.game.program), "answer",
                                 str(boxes), HELPER_NO_LIMIT_MS) if boxes else None
        closer = run_waiting(self._close, shot, frames) if close else None
        self.output = game_output_at_end(self.game)[0]
        if answerer is not None:
            with answerer:
                # No box comes once the game has ended: the helper's wait for one more is cut short.
                # What it answered was printed (and flushed) as it went.
                answered, _ = output_at_end(answerer, 5)
            self.box_lines = [line[4:].split("\t", 1) for line in answered.splitlines() if line.startswith("BOX ")]
        self.code = self.game.returncode
        if closer is not None:
            closer.join()

    def _close(self, shot, frames):
        # A close that failed ends the game at once: the run does not wait out its whole frame count.
        try:
            wait_for_frames(self.game, frames)
            arguments = ["close", FIXTURE_TITLE, "0", "60000"] + ([windows_path(shot)] if shot else [])
            self.close_result = window_helper(self.game, *arguments)
        except BaseException:
            self.game.kill()
            raise
        if self.close_result.returncode != 0:
            self.game.kill()


def fixture_first_screen():
    """The fixture game's first map as the screen shows it: the ground chips of the 20 x 15 map,
    which fills the 640 x 480 screen at scroll 0."""
    chips = np.asarray(base_tileset(CHIP).convert("RGB"))
    ground = map_layers()[0]
    screen = np.zeros((15 * CHIP, 20 * CHIP, 3), dtype=np.uint8)
    for row, cells in enumerate(ground):
        for column, chip in enumerate(cells):
            top, left = (chip // 8) * CHIP, (chip % 8) * CHIP
            screen[row * CHIP:(row + 1) * CHIP, column * CHIP:(column + 1) * CHIP] = \
                chips[top:top + CHIP, left:left + CHIP]
    return screen


def assembled_game_folder(work, archive):
    """The assembled game built into work (folder or archive form) with Game.exe and a Game.ini
    of the software renderer beside it (the folder tests run without a GPU)."""
    folder = str(assembled_game.build_assembled_game(os.path.join(work, "game_%d" % archive), archive))
    install_game(folder, RENDERERS["software"])
    return folder


def write_ini(folder, text):
    with open(os.path.join(folder, "Game.ini"), "w", newline="\r\n") as ini:
        ini.write(text)


def sample_game_folders(work):
    """The sample game's folder and archive forms on the software renderer, and its folder form
    once more on each hardware path ("hardware", "direct3d9"), each with Game.exe."""
    forms = build_sample_game(work)
    for folder in forms.values():
        shutil.copy(os.path.join(build_folder(), "Game.exe"), folder)
        write_ini(folder, SAMPLE_SOFTWARE_INI)
    folders = {form: str(folder) for form, folder in forms.items()}
    for form, ini in (("hardware", SAMPLE_HARDWARE_INI), ("direct3d9", SAMPLE_DIRECT3D9_INI)):
        folders[form] = os.path.join(work, form)
        shutil.copytree(forms["folder"], folders[form])
        write_ini(folders[form], ini)
    return folders


class SampleGameWindowRun:
    """One run of Game.exe in a sample game folder, its window read at the title and on the first
    map: title_shot, when given, is the title read once the game has shown TITLE_FRAMES frames of
    its first screen and the title's choice window has opened (read at once: its cursor blinks, so
    the title never holds still); map_shot, when given, is the first map read once it holds still,
    from MAP_FRAMES frames after "New game" was taken on the title (see _take_new_game) on, long
    before the dusk tone the game starts after half a minute: two reads STILL_FRAMES of the game's
    frames apart agree (see _read_still). The window is closed after the last read.
    Every wait is for what the window shows or for frames the game counts, so a game slow to start
    or to draw on a loaded machine still gets its key and its frames after it. Wine reports each
    library the game loads, so the run shows which Direct3D drew (or what wine_debug asks for)."""

    # The frames the title's choice window takes to open, with room to spare; those the first map
    # is given after the title went (the follower joins the party); those between two reads of the
    # map that must agree; those a tap of a key is held.
    TITLE_FRAMES = 60
    MAP_FRAMES = 60
    STILL_FRAMES = 30
    TAP_FRAMES = 5

    def __init__(self, folder, title_shot=None, map_shot=None, wine_debug="+loaddll"):
        self.game = start_windows_program(os.path.join(folder, "Game.exe"), wine_debug=wine_debug)
        self.took_new_game = None
        self.title_result = None
        self.map_result = None
        driver = run_waiting(self._drive, title_shot, map_shot)
        self.output = game_output_at_end(self.game)[0]
        driver.join()
        self.code = self.game.returncode

    def _drive(self, title_shot, map_shot):
        """Drives the game (_steps); a step that fails, the close too, ends the game at once, so
        that the run does not wait out the game's whole frame count for a close that never comes."""
        try:
            self._steps(title_shot, map_shot)
        except BaseException:
            self.game.kill()
            raise
        if self.close_result.returncode != 0:
            self.game.kill()

    def _steps(self, title_shot, map_shot):
        # The title is the game's first screen: its frames from the start are the title's.
        wait_for_frames(self.game, self.TITLE_FRAMES)
        if title_shot is not None:
            self.title_result = window_helper(self.game, "shot", sample_game.TITLE, "60000", windows_path(title_shot),
                                              timeout=200)
        if map_shot is not None:
            self._take_new_game(map_shot + ".title.ppm")
            wait_for_frames(self.game, self.MAP_FRAMES)
            self.map_result = self._read_still(map_shot)
        self.close_result = window_helper(self.game, "close", sample_game.TITLE, "0", "60000")

    def _read_still(self, path):
        """Reads the window into path until two reads, STILL_FRAMES of the game's frames apart,
        agree: the map holds still then (nothing on it moves by itself), and what the window shows
        is a frame the game keeps drawing (the window helper's own wait for a steady picture counts
        half seconds, in which a starved game may draw nothing, so a passing frame could pass for
        steady). The last read's helper result, failed (exit code 1) when no two reads agreed."""
        last = None
        for _ in range(20):
            result = window_helper(self.game, "shot", sample_game.TITLE, "60000", windows_path(path))
            shown = read_ppm(path) if result.returncode == 0 else None
            if shown is not None and last is not None and np.array_equal(shown, last):
                return result
            last = shown
            wait_for_frames(self.game, self.STILL_FRAMES)
        result.returncode = 1
        result.stdout += "the map never held still for %d frames\n" % self.STILL_FRAMES
        return result

    def _title_rows(self, path):
        """The share of the title picture's top rows the window shows now (within 32 in every
        channel); None while it shows no picture of the screen's size."""
        result = window_helper(self.game, "shot", sample_game.TITLE, "60000", windows_path(path))
        if result.returncode != 0 or not os.path.exists(path):
            return None
        frame = read_ppm(path)
        os.remove(path)
        title = sample_title_picture()
        if frame.shape != title.shape:
            return None
        difference = np.abs(frame[:TITLE_ROWS].astype(np.int16) - title[:TITLE_ROWS])
        return float(np.mean(np.all(difference <= 32, axis=2)))

    def _take_new_game(self, path):
        """Taps the decide key on the title until the title has gone from the window: "New game",
        the first choice, is taken as soon as the title's choice window takes keys. Each tap holds
        the key for TAP_FRAMES of the game's frames, however slowly it runs, and the window is
        read after it; the taps stop at the first read without the title, so what decides is the
        window, not a clock. took_new_game tells whether it went."""
        window = next(iter(windows_of(self.game, sample_game.TITLE)), "")
        self.took_new_game = False

        def tapped_away():
            xdotool("windowfocus", window)
            xdotool("keydown", "z")
            try:
                wait_for_frames(self.game, self.TAP_FRAMES)
            finally:
                xdotool("keyup", "z")
            shown = self._title_rows(path)
            self.took_new_game = shown is not None and shown < 0.5
            return self.took_new_game
        # The taps end with the game too, when it ends, stops or goes on too long with the title.
        if window:
            wait_on_game(self.game, tapped_away, STEP_FRAMES)


@functools.lru_cache(maxsize=1)
def sample_title_picture():
    """The sample game's title picture as the game's tools make it."""
    return np.asarray(image_files()[sample_game.TITLE_PICTURE]().convert("RGB"))
