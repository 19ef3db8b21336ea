# ctest: RUN_SERIAL (reads its window back from the screen, which another test's window may cover)
"""Game.exe run whole under Wine, on the software renderer, on the game of
tools/fixture_game/follower_shadow_game.py: a party command makes a chip sheet the first follower,
who stands on the player's place, and the game holds the screen one frame later, so the window
keeps the frame drawn right after the command. That frame already shows the follower with the
shadow its own setting gives (entry 1 of System database type 9), not the one numbered by the
distance between followers (entry 2).

Worked out here: the player stands on tile START of 32-pixel tiles with the screen unscrolled, so
the follower's feet are at x = 32 tx + 16, y = 32 ty + 32; its body covers x +- 16 and the 32
rows above its feet, its shadow x +- 32 and the 16 rows above its feet (half a shadow cell's width
either side, a cell's height up). Both are drawn at opacity 254 (the software renderer takes one
off) over the ground chip, the body over the shadow. A player that measures fewer frames a second
than it draws every frame at (a loaded machine) may skip drawing the frame after the command; the
window then keeps an earlier frame, without the follower. Only then is the run made again (at most
RUNS runs), and the repeat is named in the test's output; an earlier frame at the full rate fails."""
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
from tests.support.wine_program import read_file, tell_machine_repeat, wait_for_file, windows_path  # noqa: E402
from tools.fixture_game import follower_shadow_game as game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n"
RUNS = 3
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


def follower_shown(shot):
    """Whether the frame held shows the follower's body (an earlier frame does not)."""
    feet_x, feet_y = feet()
    top_of_body = shot[feet_y - game.CHIP + 2, feet_x].astype(float)
    return float(np.abs(top_of_body - blended(game.FOLLOWER_COLOUR, np.array(game.ground_colour()))).max()) <= 40


class FollowerShadow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="follower_shadow_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.shot = None
        cls.outputs = []
        for run in range(RUNS):
            folder = str(game.build_follower_shadow_game(os.path.join(cls.work, "run%d" % run)))
            install_game(folder, GAME_INI)
            path = os.path.join(cls.work, "run%d.ppm" % run)
            with start_windows_program(os.path.join(folder, "Game.exe")) as process:
                try:
                    shot = None
                    if wait_for_file(folder, "shown.txt", process):
                        result = window_helper(process, "info", game.TITLE, "30000", windows_path(path))
                        shot = read_ppm(path) if result.returncode == 0 else None
                    window_helper(process, "close", game.TITLE, "0", "30000")
                    output = output_at_its_end(process, "its window closed")
                except subprocess.TimeoutExpired:
                    process.kill()
                    output, _ = process.communicate()
                except NeverShown as failed:
                    output = str(failed)
            cls.outputs.append(output[-2000:])
            if shot is None:
                break
            if follower_shown(shot):
                cls.shot = shot
                break
            # "shown RATE": the frame rate the player measured at the party command.
            rate = int((read_file(folder, "shown.txt") or b"shown 0").split()[-1])
            cls.outputs.append("run %d showed an earlier frame at %d frames a second" % (run, rate))
            if rate >= game.WAIT_MODE_RATE:
                break
            tell_machine_repeat("run %d of the game showed the frame before the party command: the player measured "
                                "%d frames a second and may skip drawing below %d" % (run, rate, game.WAIT_MODE_RATE))

    def test_the_frame_after_a_party_command_shows_each_follower_its_own_shadow(self):
        self.assertIsNotNone(self.shot, "no run showed the frame after the party command: %s" % self.outputs)
        left, top, expected = worked_out(game.FOLLOWER_SHADOW)
        shown = self.shot[top:top + expected.shape[0], left:left + expected.shape[1]].astype(float)
        wrong = worked_out(game.FOLLOWER_DISTANCE)[2]
        self.assertLessEqual(float(np.abs(shown - expected).max()), TOLERANCE,
                             "largest difference from the shadow of the follower distance: %.0f"
                             % float(np.abs(shown - wrong).max()))

if __name__ == "__main__":
    unittest.main()
