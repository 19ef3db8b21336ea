# ctest: RUN_SERIAL (reads its window back from the screen, which another test's window may cover)
"""Game.exe run whole under Wine, on the software renderer, on the game of
tools/fixture_game/follower_shadow_game.py: a party command makes a chip sheet the first follower,
who stands on the player's place, and the game writes a file in the same frame, then stands still.
Every frame drawn after the file shows the follower with the shadow its own setting gives (entry 1
of System database type 9), not the one numbered by the distance between followers (entry 2).

Worked out here: the player stands on tile START of 32-pixel tiles with the screen unscrolled, so
the follower's feet are at x = 32 tx + 16, y = 32 ty + 32; its body covers x +- 16 and the 32
rows above its feet, its shadow x +- 32 and the 16 rows above its feet (half a shadow cell's width
either side, a cell's height up). Both are drawn at opacity 254 (the software renderer takes one
off) over the ground chip, the body over the shadow. A player that measures fewer frames a second
than it draws every frame at (a loaded machine) skips drawing frames that run late, so the window
is read once the player's own count of frames drawn has grown by DRAWN_FRAMES after the file: a
frame presented then was drawn after the party command, however slowly the machine runs."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import NeverShown, install_game, output_at_its_end, start_windows_program  # noqa: E402
from tests.support.wine_program import window_helper  # noqa: E402
from tests.support.wine_program import FramesNotShown, wait_for_file, wait_for_frames, windows_path  # noqa: E402
from tools.fixture_game import follower_shadow_game as game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n"
# A frame is shown at the start of the pass after the one that drew it: the second frame shown
# after the file was drawn after it.
DRAWN_FRAMES = 2
OPACITY = 254
TOLERANCE = 3
# Around the follower: a tile and a half of ground either side, a tile above.
MARGIN = 48


def blended(colour, under):
    return (np.array(colour, dtype=float) * OPACITY + under * (255 - OPACITY)) / 255.0


def feet():
    """Where the follower's feet are drawn: the middle of the bottom of the player's tile."""
    tx, ty = game.START[1], game.START[2]
    return game.CHIP * tx + game.CHIP // 2, game.CHIP * ty + game.CHIP


def worked_out(shadow):
    """The expected picture of the area around the follower as (left, top, image), with the
    shadow of the entry given."""
    feet_x, feet_y = feet()
    left, top = feet_x - MARGIN, feet_y - game.CHIP - MARGIN // 2
    image = np.zeros((game.CHIP + MARGIN, 2 * MARGIN, 3))
    image[:, :] = game.ground_colour()
    shadow_width, shadow_height = game.SHADOW_CELL
    shadow_area = image[feet_y - shadow_height - top:feet_y - top,
                        feet_x - shadow_width // 2 - left:feet_x + shadow_width // 2 - left]
    shadow_area[:] = blended(game.SHADOW_COLOURS[shadow], shadow_area)
    body = image[feet_y - game.CHIP - top:feet_y - top, feet_x - game.CHIP // 2 - left:feet_x + game.CHIP // 2 - left]
    body[:] = blended(game.FOLLOWER_COLOUR, body)
    return left, top, image


class FollowerShadow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="follower_shadow_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.shot = None
        folder = str(game.build_follower_shadow_game(cls.work))
        install_game(folder, GAME_INI)
        path = os.path.join(cls.work, "window.ppm")
        with start_windows_program(os.path.join(folder, "Game.exe")) as process:
            try:
                if wait_for_file(folder, "shown.txt", process):
                    wait_for_frames(process, DRAWN_FRAMES)
                    result = window_helper(process, "info", game.TITLE, "30000", windows_path(path))
                    cls.shot = read_ppm(path) if result.returncode == 0 else None
                window_helper(process, "close", game.TITLE, "0", "30000")
                cls.output = output_at_its_end(process, "its window closed")
            except subprocess.TimeoutExpired:
                process.kill()
                cls.output, _ = process.communicate()
            except (NeverShown, FramesNotShown) as failed:
                cls.output = str(failed)

    def test_the_frame_after_a_party_command_shows_each_follower_its_own_shadow(self):
        self.assertIsNotNone(self.shot, "the window was not read after the party command: %s" % self.output[-2000:])
        left, top, expected = worked_out(game.FOLLOWER_SHADOW)
        shown = self.shot[top:top + expected.shape[0], left:left + expected.shape[1]].astype(float)
        wrong = worked_out(game.FOLLOWER_DISTANCE)[2]
        self.assertLessEqual(float(np.abs(shown - expected).max()), TOLERANCE,
                             "largest difference from the shadow of the follower distance: %.0f"
                             % float(np.abs(shown - wrong).max()))

if __name__ == "__main__":
    unittest.main()
