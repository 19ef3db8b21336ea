"""Game.exe run as a whole under Wine on the sample game of tools/sample_game, in its folder and
its archive form: the player's own readers load every file of the game without a report (exit
code 0, no Game_ErrorLog.txt), the title frame and the first map frame (after "New game" is
chosen with the decide key) read back from the window are the same in both forms, and the frames
show what the game draws there: the title picture with the choice window, then the meadow. The
same frames of the hardware path (Game.ini without SoftModeFlag: the library tries Direct3D 11
first) and of Direct3D 9 (Old_DirectX_Use=1: Direct3D 11 refused) match the software renderer's
within a small tolerance.
The screen is read and keys are typed while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.game_folders import SampleGameWindowRun as Run, sample_game_folders as game_folders  # noqa: E402
from tests.support.game_folders import sample_title_picture as title_picture  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import build_folder  # noqa: E402
from tools.sample_game import game  # noqa: E402


def kept_frames(name, a, b):
    """Keeps two frames that disagree beside the build as PNG files, for a look at what differed;
    the message names them."""
    folder = os.path.join(build_folder(), "sample_game_run_frames")
    os.makedirs(folder, exist_ok=True)
    stem = os.path.join(folder, "".join(c if c.isalnum() else "_" for c in name))
    Image.fromarray(a).save(stem + "-expected.png")
    Image.fromarray(b).save(stem + "-shown.png")
    return stem + "-{expected,shown}.png"


def mostly_close(test, a, b, name, share):
    """At least share of the pixels within 16 in every channel, and a mean difference below 2. A
    failure names the rectangle the far pixels lie in and keeps both frames."""
    difference = np.abs(a.astype(np.int16) - b.astype(np.int16))
    near = np.all(difference <= 16, axis=2)
    close = float(np.mean(near))
    if close < share or float(difference.mean()) >= 2.0:
        rows, columns = np.nonzero(~near)
        where = "none" if len(rows) == 0 else "x %d-%d, y %d-%d" % (columns.min(), columns.max(), rows.min(), rows.max())
        test.fail("%s: %.4f of the pixels close (%d far ones, in %s; mean difference %.3f); frames kept as %s" % (
            name, close, len(rows), where, float(difference.mean()), kept_frames(name, a, b)))


class SampleGameRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.folders = game_folders(cls.work.name)
        cls.frames = {}
        cls.loaded = {}

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def frames_of(self, form):
        """The title frame and the first map frame of a form, read in one run of it: "New game",
        the first choice, is taken with the decide key between them."""
        if form not in self.frames:
            folder = self.folders[form]
            shots = {name: os.path.join(self.work.name, "%s-%s.ppm" % (form, name)) for name in ("title", "map")}
            run = Run(folder, title_shot=shots["title"], map_shot=shots["map"])
            self.assertEqual(run.code, 0, "%s: %s" % (form, run.output[-2000:]))
            self.assertIs(run.took_new_game, True, "%s: the title never went after the decide key" % form)
            for result in (run.title_result, run.map_result, run.close_result):
                self.assertEqual(result.returncode, 0, result.stdout)
            log = os.path.join(folder, "Game_ErrorLog.txt")
            if os.path.exists(log):
                with open(log, "rb") as text:
                    self.fail("%s: the game reported: %s" % (form, text.read().decode("utf-8", "replace")))
            self.loaded[form] = {name for name in ("d3d9.dll", "d3d11.dll") if name in run.output.lower()}
            self.frames[form] = {name: read_ppm(path) for name, path in shots.items()}
        return self.frames[form]

    def test_title_and_first_map_frames_match_between_the_forms(self):
        frames = {}
        for form in ("folder", "archive"):
            for name, frame in self.frames_of(form).items():
                frames[form, name] = frame
        for name in ("title", "map"):
            folder, archive = frames["folder", name], frames["archive", name]
            self.assertEqual(folder.shape, (game.HEIGHT, game.WIDTH, 3), name)
            self.assertGreater(len(np.unique(folder.reshape(-1, 3), axis=0)), 20, name + ": a drawn frame")
            differing = np.argwhere(np.any(folder != archive, axis=2))
            if name == "title" and len(differing):
                # The choice cursor blinks with the frame count: only its row may differ.
                (top, left), (bottom, right) = differing.min(axis=0), differing.max(axis=0)
                self.assertLessEqual((bottom - top, right - left), (48, 200), "differences beyond the cursor")
            else:
                self.assertEqual(len(differing), 0, name + ": the archive form draws the same frame")
        # The title picture covers the screen; the choice window lies in the rows between.
        picture = title_picture()
        for rows in (slice(0, 160), slice(300, game.HEIGHT)):
            differing = int(np.any(frames["folder", "title"][rows] != picture[rows], axis=2).sum())
            self.assertEqual(differing, 0, "title picture rows %s" % rows)
        changed = np.any(frames["folder", "title"] != frames["folder", "map"], axis=2)
        self.assertGreater(int(changed.sum()), 1000, "the title's choice window has closed on the map")


    def assert_frames_match(self, form, reference):
        """The title and map frames of form against those of the reference form."""
        frames, expected = self.frames_of(form), self.frames_of(reference)
        for name in ("title", "map"):
            self.assertEqual(frames[name].shape, (game.HEIGHT, game.WIDTH, 3), "%s %s" % (form, name))
        # The title picture above and below the choice window; the window itself, whose cursor
        # blinks with the frame count, with a looser share.
        for rows in (slice(0, 160), slice(300, game.HEIGHT)):
            mostly_close(self, expected["title"][rows], frames["title"][rows], "%s title %s" % (form, rows), 0.999)
        mostly_close(self, expected["title"][160:300], frames["title"][160:300], form + " title window", 0.95)
        mostly_close(self, expected["map"], frames["map"], form + " map", 0.995)

    def test_title_and_first_map_frames_match_between_software_and_hardware(self):
        self.assert_frames_match("hardware", "folder")

    def test_title_and_first_map_frames_of_direct3d9_match_software_and_direct3d11(self):
        self.assert_frames_match("direct3d9", "folder")
        self.assert_frames_match("direct3d9", "hardware")
        self.assertIn("d3d9.dll", self.loaded["direct3d9"], "the Direct3D 9 form drew on Direct3D 9")
        self.assertIn("d3d11.dll", self.loaded["hardware"], "the hardware form drew on Direct3D 11")
        self.assertEqual(self.loaded["folder"], set(), "the software renderer loads no Direct3D")


if __name__ == "__main__":
    unittest.main()
