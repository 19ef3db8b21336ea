"""Game.exe run whole under Wine on the game of tools/fixture_game/picture_game.py, on the software
renderer and on Direct3D 11, its window read at each stage of the game:
- a "<SCREENSHOT>" picture holds the screen (640 x 480; shown from the screen's centre, its visible
  part is the map's top-left quarter), and so does one shown after a return to the title, and
  one shown after a load of a save that held a "<SCREENSHOT>" and a "<MAP_SCREENSHOT>" picture:
  the load shows no error box and neither loaded picture;
- a cut picture of a sheet stays drawn when a picture of the whole sheet is shown and erased; a
  picture shown again from the whole sheet to a cut of it is drawn; a cut of a screenshot stays
  drawn after a later screenshot picture;
- a transfer with transition option 2 fades the window to black and back, and the player does
  not move while the right key is held during the transition (xdotool; the session's keyboard);
- a player with mask use 1 under a screen mask that lets nothing through is not drawn;
- a game that never writes variable 14 reads 1 there, and its choice window shows its skin.
The screen is read while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import numpy as np
    from PIL import Image  # noqa: F401
except ImportError:
    # PIL and numpy come from the system's packages (tools/setup.sh).
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import install_game, read_file, start_windows_program, window_helper, windows_path  # noqa: E402
from tests.support.xdotool_session import xdotool  # noqa: E402
from tools.fixture_game import picture_game  # noqa: E402
from tools.map.tile_images import flat_colour  # noqa: E402

RENDERERS = {
    "software": b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n",
    "direct3d11": b"Start=0\r\nSoftModeFlag=0\r\nOld_DirectX_Use=0\r\nWindowModeFlag=1\r\n",
}
TOP_LEFT = (slice(0, 240), slice(0, 320))
CENTRE_ON = (slice(240, 480), slice(320, 640))
# The right key is held from the transfer on for this long: inside the transition's first phase,
# which lasts TRANSITION_FRAMES frames (2.5 seconds at 60 frames a second, longer when slower).
HOLD_SECONDS = 1.5
# The choice window's skin image (type 10, data 1) is one flat colour.
SKIN = flat_colour(4, 1)[:3]


def same_picture(shown, expected):
    """The areas agree but for a few pixels (a device may filter an edge differently)."""
    off = np.abs(shown.astype(np.int16) - expected.astype(np.int16)).max(axis=2) > 8
    return float(off.mean()) < 0.01


def flat(area, colour):
    return bool(np.all(area == np.array(colour, dtype=np.uint8)))


class StagedRun:
    """Runs the game in folder; at each stage waits for its file, reads the window and lets the
    game go on. After the last stage (the open choice) closes the window."""

    def __init__(self, test, folder):
        self.folder = folder
        self.shots, self.texts = {}, {}
        self.transition = []  # the mean brightness of each read while the transition ran
        self.reads = 0
        with start_windows_program(os.path.join(folder, "Game.exe")) as game:
            self.game = game
            try:
                for stage in picture_game.STAGES:
                    if not self.wait_for(stage + ".txt", 180):
                        break
                    # The stage's pictures are drawn (the choice's skin fades in over 4 updates
                    # after its opening delay).
                    time.sleep(1.5 if stage == "choice" else 0.5)
                    self.texts[stage] = read_file(folder, stage + ".txt").decode()
                    self.shots[stage] = self.read_window()
                    open(os.path.join(folder, "go_%s.txt" % stage), "w").close()
                    if stage == "transfer":
                        self.watch_transition(self.shots["plain"])
                window_helper(game, "close", picture_game.TITLE, "0", "30000")
                self.output, _ = game.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                game.kill()
                self.output, _ = game.communicate()
        self.code = game.returncode

    def watch_transition(self, plain):
        """Holds the right key for HOLD_SECONDS while the transfer's transition starts, reads the
        window until it has gone dark and come back, and lets the game go on."""
        self.transition = []
        found = ""
        for _ in range(50):
            found = xdotool("search", "--onlyvisible", "--name", picture_game.TITLE).stdout.split()
            if found:
                break
            time.sleep(0.1)
        xdotool("windowfocus", "--sync", found[0])
        start = time.monotonic()
        xdotool("keydown", "Right")
        held = True
        try:
            while time.monotonic() - start < 40:
                shot = self.read_window()
                elapsed = time.monotonic() - start
                if shot is not None:
                    self.transition.append(float(shot.mean()))
                if held and elapsed > HOLD_SECONDS:
                    xdotool("keyup", "Right")
                    held = False
                dark = min(self.transition, default=255) < 0.25 * plain.mean()
                if not held and dark and self.transition[-1] > 0.9 * plain.mean():
                    break
        finally:
            if held:
                xdotool("keyup", "Right")
        # The rest of the fade-in.
        time.sleep(2)
        open(os.path.join(self.folder, "go_transition.txt"), "w").close()

    def wait_for(self, name, seconds):
        deadline = time.monotonic() + seconds
        while (time.monotonic() < deadline and self.game.poll() is None and read_file(self.folder, name) is None
               and read_file(self.folder, "Game_ErrorLog.txt") is None):
            time.sleep(0.2)
        return read_file(self.folder, name) is not None

    def read_window(self):
        self.reads += 1
        path = os.path.join(self.folder, "read%d.ppm" % self.reads)
        result = window_helper(self.game, "shot", picture_game.TITLE, "30000", windows_path(path))
        return read_ppm(path) if result.returncode == 0 else None


class PictureSharingGame(unittest.TestCase):
    def test_pictures_that_share_images_and_snapshots_show_in_the_window(self):
        with tempfile.TemporaryDirectory() as work:
            for renderer, ini in RENDERERS.items():
                with self.subTest(renderer=renderer):
                    folder = str(picture_game.build_picture_game(os.path.join(work, renderer)))
                    install_game(folder, ini)
                    run = StagedRun(self, folder)
                    log = read_file(folder, "Game_ErrorLog.txt")
                    self.assertIn(log, (None, b""), "an error box: %s" % log)
                    self.assertEqual(sorted(run.shots), sorted(picture_game.STAGES), run.output[-2000:])
                    self.assertEqual(run.code, 0, run.output[-2000:])
                    self.check_shots(run)

    def check_shots(self, run):
        shots, texts = run.shots, run.texts
        for stage, shot in shots.items():
            self.assertIsNotNone(shot, stage)
            self.assertEqual(shot.shape, (480, 640, 3), stage)
        plain = shots["plain"]
        map_quarter = plain[TOP_LEFT]
        # The map's quarters differ, so a screenshot at the centre shows itself.
        self.assertFalse(same_picture(plain[CENTRE_ON], map_quarter))

        # Screenshot pictures: the screen's size, and its top-left quarter where they are shown.
        for stage in ("shot", "after"):
            self.assertEqual(texts[stage], "640 480", stage)
            self.assertTrue(same_picture(shots[stage][CENTRE_ON], map_quarter), stage)
            self.assertTrue(same_picture(shots[stage][TOP_LEFT], map_quarter), stage)
        # After the load: no box (above), the loaded screenshot pictures gone, a new one whole.
        self.assertEqual(texts["loaded"], "0 0 640 480")
        self.assertTrue(same_picture(shots["loaded"][CENTRE_ON], map_quarter))

        quarter = picture_game.QUARTER
        colours = picture_game.SHEET_COLOURS
        # The cut of the sheet's top-left quarter, after the whole sheet was shown and erased.
        cut = shots["cut"]
        self.assertTrue(flat(cut[0:quarter, 0:quarter], colours[0]))
        self.assertTrue(np.array_equal(cut[0:quarter, quarter:2 * quarter], plain[0:quarter, quarter:2 * quarter]))
        wx, wy = picture_game.WHOLE_AT
        whole = (slice(wy, wy + 2 * quarter), slice(wx, wx + 2 * quarter))
        self.assertTrue(np.array_equal(cut[whole], plain[whole]))
        # The picture shown again from the whole sheet to the cut of its top-right quarter.
        reshow = shots["reshow"]
        rx, ry = picture_game.RESHOW_AT
        self.assertTrue(flat(reshow[ry:ry + quarter, rx:rx + quarter], colours[1]))
        beside = (slice(ry, ry + 2 * quarter), slice(rx + quarter, rx + 2 * quarter))
        self.assertTrue(np.array_equal(reshow[beside], plain[beside]))
        self.assertTrue(np.array_equal(reshow[0:quarter, 0:quarter], plain[0:quarter, 0:quarter]))
        # The cut of a screenshot, after a later screenshot picture.
        self.assertTrue(same_picture(shots["cutshot"][CENTRE_ON], map_quarter))

        # The transfer with the second phase: the old map faded out to black and the new one came
        # back; the key held meanwhile did not move the player from where the transfer put it.
        self.assertLess(min(run.transition, default=255), 0.25 * plain.mean(),
                        "the darkest of %d reads" % len(run.transition))
        self.assertEqual(texts["moved"], "%d %d" % picture_game.TRANSFER_TO)
        # (Above the map's pond, whose autotile moves on.)
        above_pond = slice(0, 10 * 32)
        moved = np.abs(shots["moved"][above_pond].astype(np.int16) - plain[above_pond].astype(np.int16)).max(axis=2) > 8
        self.assertLess(float(moved.mean()), 0.03, "only the player's place changed")

        # The player drawn through a screen mask that lets nothing through: the cells around it
        # show the ground as the first read had it there (the player stood elsewhere then).
        tx, ty = picture_game.TRANSFER_TO
        tile = 32
        around = (slice((ty - 1) * tile, (ty + 2) * tile), slice((tx - 1) * tile, (tx + 2) * tile))
        self.assertFalse(np.array_equal(shots["moved"][around], plain[around]), "the player stands there")
        self.assertTrue(np.array_equal(shots["masked"][around], plain[around]))

        # The choice window's skin by default: variable 14 reads 1 and the skin is drawn.
        self.assertEqual(texts["choice"], "1")
        skin = np.all(shots["choice"] == np.array(SKIN, dtype=np.uint8), axis=2)
        self.assertEqual(int(np.all(plain == np.array(SKIN, dtype=np.uint8), axis=2).sum()), 0)
        self.assertGreater(int(skin.sum()), 1000)


if __name__ == "__main__":
    unittest.main()
