"""Game.exe run whole under Wine on the game of tools/fixture_game/assembled_game.py, folder and
archive form, in the map-setting image mode, which no event command switches on: a first run (of the folder
form; the archive form's would save the same game) saves slot 4, tools/save sets the mode field of
its system block and writes the result as slot 5, and a second run of each form loads slot 5. There the game gives a base chip an image, blanks a block of cells
on all three layers and, frames later, writes that chip into the block with command 242; the
window, read back, shows the chip's image in its cell and nothing else in the block, where the
tile mode would show the ground chips.
The screen is read while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402,F401

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.game_folders import assembled_game_folder as game_folder  # noqa: E402
from tests.support.game_folders import fixture_first_screen as expected_screen  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import STEP_FRAMES, NeverShown, output_at_its_end, read_file as read  # noqa: E402
from tests.support.wine_program import wait_on_game, window_helper  # noqa: E402
from tests.support.wine_program import run_until_it_ends, start_windows_program, windows_path  # noqa: E402
from tools.fixture_game import assembled_game  # noqa: E402
from tools.save import save_file  # noqa: E402

CHIP = assembled_game.fixture_game.CHIP


def cells(columns, rows):
    """The screen area of a block of map cells (the map fills the screen at scroll 0)."""
    return slice(rows[0] * CHIP, rows[1] * CHIP), slice(columns[0] * CHIP, columns[1] * CHIP)


class ImageModeRun:
    """Runs the game until it reports the chip written (or ends), reads the window once the
    picture holds still and closes the game."""

    def __init__(self, folder):
        self.shot = None
        with start_windows_program(os.path.join(folder, "Game.exe")) as game:
            try:
                wait_on_game(game, lambda: read(folder, assembled_game.IMAGE_READY) is not None
                             or read(folder, "Game_ErrorLog.txt") is not None, STEP_FRAMES)
                path = os.path.join(folder, "window.ppm")
                self.close = window_helper(game, "close", assembled_game.TITLE, "0", "30000", windows_path(path))
                if os.path.exists(path):
                    self.shot = read_ppm(path)
                self.output = output_at_its_end(game, "its window closed")
            except subprocess.TimeoutExpired:
                game.kill()
                self.output, _ = game.communicate()
            except NeverShown as failed:
                self.output = str(failed)
        self.code = game.returncode


class AssembledPlayerImageMode(unittest.TestCase):
    def test_a_chip_written_in_the_image_mode_shows_its_image(self):
        chip_image = np.asarray(assembled_game.image_image().convert("RGB"))
        tiles = expected_screen()
        base = None
        with tempfile.TemporaryDirectory() as work:
            for archive in (False, True):
                with self.subTest(archive=archive):
                    folder = game_folder(work, archive)
                    if base is None:
                        with open(os.path.join(folder, assembled_game.IMAGE_REQUEST), "wb") as request:
                            request.write(b"slot 4")
                        run_until_it_ends(self, folder)
                        base = read(folder, "Save/SaveData%02d.sav" % assembled_game.IMAGE_BASE_SLOT)
                        self.assertIsNotNone(base)
                        self.assertEqual(save_file.system_values(base)["mapSettingMode"], 0)
                    os.makedirs(os.path.join(folder, "Save"), exist_ok=True)
                    image_slot = os.path.join(folder, "Save", "SaveData%02d.sav" % assembled_game.IMAGE_SLOT)
                    with open(image_slot, "wb") as file:
                        file.write(save_file.with_system_values(base, {"mapSettingMode": 1}))

                    run = ImageModeRun(folder)
                    log = read(folder, "Game_ErrorLog.txt")
                    self.assertEqual(read(folder, assembled_game.IMAGE_READY), b"ready",
                                     "%s %s" % (run.output[-2000:], log))
                    self.assertEqual(run.code, 0, run.output[-2000:])
                    self.assertIn(log, (None, b""))
                    shot = run.shot
                    self.assertIsNotNone(shot, run.close.stdout)
                    self.assertEqual(shot.shape, tiles.shape)

                    # The written cell shows the chip's image as it is.
                    column, row = assembled_game.IMAGE_CELL
                    cell = cells((column, column + 1), (row, row + 1))
                    self.assertTrue(np.array_equal(shot[cell], chip_image),
                                    "the cell shows %s" % np.unique(shot[cell].reshape(-1, 3), axis=0)[:8])
                    # The rest of the blank block shows nothing: one background colour, which
                    # is not a colour of the image.
                    (x, y), (width, height) = assembled_game.IMAGE_BLOCK_AT, assembled_game.IMAGE_BLOCK_SIZE
                    background = shot[cells((x, x + 1), (y, y + 1))][0, 0]
                    blank = np.all(shot[cells((x, x + width), (y, y + height))] == background, axis=2)
                    blank[(row - y) * CHIP:(row - y + 1) * CHIP, (column - x) * CHIP:(column - x + 1) * CHIP] = True
                    self.assertTrue(np.all(blank), "the blank block is not blank")
                    for colour in assembled_game.IMAGE_COLOURS:
                        self.assertFalse(np.array_equal(background, colour))
                    # Cells that hold ground chips with no image show the same background, not
                    # their tiles: the map is drawn in the image mode.
                    ground = cells((x, x + width), (0, 2))
                    self.assertTrue(np.all(shot[ground] == background))
                    self.assertFalse(np.array_equal(shot[ground], tiles[ground]))


if __name__ == "__main__":
    unittest.main()
