"""Game.exe run whole under Wine on the game of tools/fixture_game/picture_game.py, on the software
renderer and on Direct3D 11, its window read at each stage of the game:
- a "<SCREENSHOT>" picture holds the screen (640 x 480; shown from the screen's centre, its visible
  part is the map's top-left quarter), and so does one shown after a return to the title, and
  one shown after a load of a save that held a "<SCREENSHOT>" and a "<MAP_SCREENSHOT>" picture
  (read once the transition the load starts has ended): the load shows no error box and neither
  loaded picture;
- a cut picture of a sheet stays drawn when a picture of the whole sheet is shown and erased; a
  picture shown again from the whole sheet to a cut of it is drawn; a cut of a screenshot stays
  drawn after a later screenshot picture;
- a transfer with transition option 2 and a plain fade fades the window to black and back: the
  window held by an error box halfway through the first phase and near its end shows the old
  map at the fade's alpha of that frame over black, the new map comes back, and the player does
  not move while the right key is held during that phase (xdotool; the session's keyboard);
- a player with mask use 1 under a screen mask that lets nothing through is not drawn;
- a game that never writes variable 14 reads 1 there, and its choice window shows its skin.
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

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import STEP_FRAMES, output_at_its_end, read_file, renderer_games  # noqa: E402
from tests.support.wine_program import start_windows_program, wait_for_frames, wait_on_game, window_helper  # noqa: E402
from tests.support.wine_program import windows_path  # noqa: E402
from tests.support.xdotool_session import game_window, hold_keys_until, xdotool  # noqa: E402
from tools.fixture_game import picture_game  # noqa: E402
from tools.map.tile_images import flat_colour  # noqa: E402

TOP_LEFT = (slice(0, 240), slice(0, 320))
CENTRE_ON = (slice(240, 480), slice(320, 640))
# The stages that show a screenshot, or a cut of one, with its top left at the screen's centre.
CENTRE_SHOTS = ("shot", "cutshot", "after", "loaded")
# A load starts a transition from the screen as it was to the loaded game, over the transition time
# the save holds: this game's default, since it sets its own only after the load. Until it ends the
# window shows the old screen blended over the loaded one.
LOAD_TRANSITION_FRAMES = 20
# The error boxes that hold the fade: the line that ends each report in the log, and the rows of
# the screen a box darkens.
LOG_SEPARATOR = b"-" * 20
BAND = slice(192, 289)
# The rows above the map's pond, whose autotile moves on.
ABOVE_POND = slice(0, 10 * 32)
# The choice window's skin image (type 10, data 1) is one flat colour.
SKIN = flat_colour(4, 1)[:3]
# The pixels of that colour a choice window with its skin shows at the least.
SKIN_SHOWN = 1000
# The game's frames between two reads that must agree for a still window.
STILL_FRAMES = 30


def same_picture(shown, expected):
    """The areas agree but for a few pixels (a device may filter an edge differently)."""
    off = np.abs(shown.astype(np.int16) - expected.astype(np.int16)).max(axis=2) > 8
    return float(off.mean()) < 0.01


def flat(area, colour):
    return bool(np.all(area == np.array(colour, dtype=np.uint8)))


def skin_pixels(shot):
    """The pixels of the choice window's skin colour."""
    return int(np.all(shot == np.array(SKIN, dtype=np.uint8), axis=2).sum())


def fade_alpha(frame):
    """The alpha of the old map over black in the draw of the fade's frame (0 the transfer's
    own): the countdown starts at the length, each frame lowers it by one, the transfer's frame
    too, and the frames left lie one below it."""
    length = picture_game.TRANSITION_FRAMES
    return (length - 2 - frame) * 255 // length


class StagedRun:
    """Runs the game in folder; at each stage waits for its file, reads the window and lets the
    game go on. After the last stage (the open choice) closes the window."""

    def __init__(self, test, folder):
        self.test = test
        self.folder = folder
        self.shots, self.texts = {}, {}
        self.transition = []  # the mean brightness of each read while the new map came back
        self.reads = 0
        self.reports = 0  # the error box reports the game is to write
        with start_windows_program(os.path.join(folder, "Game.exe")) as game:
            self.game = game
            try:
                for stage in picture_game.STAGES:
                    if stage in picture_game.HOLDS:
                        if stage == "faded" and not self.watch_transition(self.shots["plain"]):
                            break
                        continue
                    if not self.wait_for(stage + ".txt"):
                        break
                    # The game writes a stage's file ten frames after its pictures are shown, so
                    # the game has drawn them; on a loaded machine a read of a Direct3D window may
                    # still give an older frame then. A stage that shows a screenshot at the centre
                    # is read until a picture stands there: the centre differs from the bare map's,
                    # whatever the picture shows (the checks judge that; a picture drawn wrongly
                    # still differs from the bare map and fails them, and one never drawn leaves
                    # the last read of the bare map). The choice's file comes as its window opens,
                    # whose skin then fades in over 4 updates after its opening delay: the window
                    # is read until it shows the skin.
                    self.texts[stage] = read_file(folder, stage + ".txt").decode()
                    if stage == "plain":
                        self.shots[stage] = self.read_still_window()
                    elif stage in CENTRE_SHOTS:
                        if stage == "loaded":
                            # The game writes the file some frames into the load's transition,
                            # before it has ended: the window is read once that many frames more
                            # have been shown.
                            wait_for_frames(game, LOAD_TRANSITION_FRAMES)
                        centre = self.shots["plain"][CENTRE_ON]
                        self.shots[stage] = self.read_until(lambda shot: not same_picture(shot[CENTRE_ON], centre))
                    elif stage == "choice":
                        self.shots[stage] = self.read_until(lambda shot: skin_pixels(shot) > SKIN_SHOWN)
                    else:
                        self.shots[stage] = self.read_window()
                    open(os.path.join(folder, "go_%s.txt" % stage), "w").close()
                window_helper(game, "close", picture_game.TITLE, "0", "30000")
                self.output = output_at_its_end(game, "its window closed")
            except subprocess.TimeoutExpired:
                # The window helper's own hang guard.
                game.kill()
                self.output, _ = game.communicate()
        self.code = game.returncode

    def watch_transition(self, plain):
        """Holds the right key from the transfer on through the fade's first phase: at each stage
        of HOLDS, when its error box holds the game, reads the window and lets the box go (the
        right key let go before the last). Then reads the window until the new map has come back
        and lets the game go on. False when a box never came."""
        self.transition = []
        window = game_window(self.game, picture_game.TITLE)
        xdotool("windowfocus", "--sync", window)
        xdotool("keydown", "Right")
        held = True
        try:
            for stage in picture_game.HOLDS:
                if not self.wait_for(stage + ".txt"):
                    return False
                # The game stands still until the box is let go, its frames too: the window is read
                # until two reads one after the other agree.
                self.texts[stage] = read_file(self.folder, stage + ".txt").decode()
                self.shots[stage] = self.read_still_window(frames=0)
                self.reports += 1
                if stage == list(picture_game.HOLDS)[-1]:
                    xdotool("keyup", "Right")
                    held = False
                # The decide key, typed to the focus, held until the game writes that the box has
                # gone.
                hold_keys_until(self.test, window, ["Return"],
                                lambda: read_file(self.folder, stage + "_gone.txt") is not None, "the box gone",
                                self.game, aimed=False)
        finally:
            if held:
                xdotool("keyup", "Right")
        def back():
            shot = self.read_window()
            if shot is not None:
                self.transition.append(float(shot.mean()))
            return shot is not None and self.transition[-1] > 0.9 * plain.mean()
        # The reads that never see it back are what the checks judge.
        wait_on_game(self.game, back, STEP_FRAMES)
        # The game writes the player's place once the fade-in is over.
        open(os.path.join(self.folder, "go_transition.txt"), "w").close()
        return True

    def wait_for(self, name):
        """Waits on the game's progress (wait_on_game) until it has written the file, ends, stops
        or reports more than the error box that holds the fade; whether the file is there. The
        game writes a file in place, so it is there empty for a moment before its text comes:
        every stage's file has a text, and the wait is for it."""
        wait_on_game(self.game, lambda: bool(read_file(self.folder, name)) or (
            read_file(self.folder, "Game_ErrorLog.txt") or b"").count(LOG_SEPARATOR) > self.reports, STEP_FRAMES)
        return bool(read_file(self.folder, name))

    def read_still_window(self, frames=STILL_FRAMES):
        """The window once two reads, frames of the game's frames apart, agree above the pond
        (whose autotile moves on) and show more than the cleared screen."""
        shot = self.read_window()
        for _ in range(30):
            if frames:
                wait_for_frames(self.game, frames)
            last, shot = shot, self.read_window()
            if (shot is not None and last is not None and shot.max() > 0
                    and np.array_equal(shot[ABOVE_POND], last[ABOVE_POND])):
                break
        return shot

    def read_until(self, shown):
        """The window once a read satisfies shown, or the last read when none did before the game
        ended, stopped or went on too long (wait_on_game)."""
        shots = [self.read_window()]

        def read():
            if shots[-1] is not None and shown(shots[-1]):
                return True
            shots.append(self.read_window())
            return False
        wait_on_game(self.game, read, STEP_FRAMES)
        return shots[-1]

    def read_window(self):
        self.reads += 1
        path = os.path.join(self.folder, "read%d.ppm" % self.reads)
        result = window_helper(self.game, "shot", picture_game.TITLE, "30000", windows_path(path))
        return read_ppm(path) if result.returncode == 0 else None


class PictureSharingGame(unittest.TestCase):
    def test_pictures_that_share_images_and_snapshots_show_in_the_window(self):
        with tempfile.TemporaryDirectory() as work:
            for renderer, folder in renderer_games(work, picture_game.build_picture_game, ("software", "direct3d11")):
                with self.subTest(renderer=renderer):
                    run = StagedRun(self, folder)
                    # The reports of the reads that hold the fade, and no other.
                    log = (read_file(folder, "Game_ErrorLog.txt") or b"").decode("utf-8", "replace")
                    self.assertEqual(log.count(LOG_SEPARATOR.decode()), len(picture_game.HOLDS), log)
                    self.assertIn(str(picture_game.REFUSED_READ), log)
                    self.assertEqual(sorted(run.shots), sorted(picture_game.STAGES), run.output[-2000:])
                    self.assertEqual(run.code, 0, run.output[-2000:])
                    self.check_shots(run)

    def check_fade(self, run, stage):
        """The window held in the fade's first phase: the map as the transfer stage showed it at
        the fade's alpha over black, above the box's band (and the pond, whose autotile moves
        on). Of the game's two screenshots, alike when the loop left the second frame undrawn,
        the window shows the frame the second holds."""
        first, second = (read_file(run.folder, name) for name in picture_game.hold_shots(stage))
        self.assertIsNotNone(first, stage)
        self.assertIsNotNone(second, stage)
        frame = int(run.texts[stage]) - (1 if first == second else 0)
        self.assertLessEqual(frame, picture_game.TRANSITION_FRAMES - 2, "%s: past the first phase" % stage)
        old = run.shots["transfer"][:BAND.start].astype(np.int16)
        expected = old * fade_alpha(frame) // 255
        shown = run.shots[stage][:BAND.start].astype(np.int16)
        off = np.abs(shown - expected).max(axis=2) > 2
        self.assertLess(float(off.mean()), 0.01, "%s, frame %d: mean %.1f, worked out %.1f" %
                        (stage, frame, shown.mean(), expected.mean()))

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
        for stage in picture_game.HOLDS:
            self.check_fade(run, stage)
        self.assertGreater(max(run.transition, default=0), 0.9 * plain.mean(), "the brightest of %d reads after the fade"
                           % len(run.transition))
        self.assertEqual(texts["moved"], "%d %d" % picture_game.TRANSFER_TO)
        moved = np.abs(shots["moved"][ABOVE_POND].astype(np.int16) - plain[ABOVE_POND].astype(np.int16)).max(axis=2) > 8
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
        self.assertEqual(skin_pixels(plain), 0)
        self.assertGreater(skin_pixels(shots["choice"]), SKIN_SHOWN)


if __name__ == "__main__":
    unittest.main()
