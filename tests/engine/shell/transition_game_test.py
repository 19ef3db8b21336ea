"""Game.exe run as a whole under Wine on the game of tools/fixture_game/transition_game.py, on the
software renderer, Direct3D 11 and Direct3D 9: a 40-frame rule transition from a black screen to
a white one through a rule image that ramps from black at the left to white at the right, saved
by the game's own screenshot command at frames 1 and 2, 20 and 21, 38 and 39. A shot holds the
last frame drawn: of each pair, the second shows its own frame when the two differ, and the
first frame when they are the same (the frame loop left the second undrawn, never two in a row).
The old (black) screen is drawn over the new one with the blend graph's weight, so each column's
brightness gives the weight of its rule value. Worked out here: the border parameter
p = 255 - remaining x 255 / 40 (remaining 39 - frame), range 64; the software renderer's
threshold table T[v] = 256 v / 65 + 256 - A with A = p (65536 / 65 + 256) / 256, clamped to
0-255; the hardware weight saturate((v / 255 + w) x z) with z 4 and w from the ramp of ranges
2-64 (t = 1280 - 1280 p / 255; w = -(255 - 255 t / 1024) / 255 below t = 1024, else
((t - 1024) x 64 / 256) / 255). Each renderer's columns follow its weight, and the old/new
boundary (the first column of weight one half or more) of both hardware back ends lies within a
few pixels of the software renderer's."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Imported first: it moves to the system's interpreter, which has PIL and numpy.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402
from tests.support.wine_program import install_game, read_file, start_windows_program, wait_on_game  # noqa: E402
from tests.support.wine_program import window_helper  # noqa: E402
from tools.fixture_game import transition_game  # noqa: E402

RENDERERS = {
    "software": (b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n", None),
    "direct3d11": (b"Start=0\r\nSoftModeFlag=0\r\nOld_DirectX_Use=0\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n",
                   "d3d11.dll"),
    "direct3d9": (b"Start=0\r\nSoftModeFlag=0\r\nOld_DirectX_Use=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n",
                  "d3d9.dll"),
}
BORDER_RANGE = 64
# A weight read from a JPEG column may stray this far from the worked-out one.
WEIGHT_TOLERANCE = 0.04
# Columns the hardware boundary may lie from the software renderer's.
BOUNDARY_PIXELS = 4
# Frames one run of the game may show before it is taken for stuck and ended, with how far it
# got: its transition takes a hundred.
GAME_FRAMES = 60 * 60


def border_parameter(frame):
    remaining = transition_game.TRANSITION_FRAMES - 1 - frame
    return 255 - remaining * 255 // transition_game.TRANSITION_FRAMES


def software_weights(parameter, values):
    r = BORDER_RANGE + 1
    a = int(parameter * (65536 // r + 256) / 256)
    return np.clip(256 * values // r + 256 - a, 0, 255) / 255.0


def hardware_weights(parameter, values):
    t = 1280 - 1280 * parameter // 255
    w = (255 - 255 * t // 1024) / -255.0 if t < 1024 else ((t - 1024) * 64 // 256) / 255.0
    return np.clip((values / 255.0 + w) * 4.0, 0.0, 1.0)


RULE_VALUES = np.array([transition_game.rule_value(x) for x in range(transition_game.WIDTH)])


def worked_out(renderer, frame):
    """The old screen's weight per column on the renderer at the transition's frame."""
    model = software_weights if renderer == "software" else hardware_weights
    return model(border_parameter(frame), RULE_VALUES)


def shown_weights(path):
    """The weight of the old (black) screen in each column, from the middle rows of the shot."""
    grey = np.asarray(Image.open(path).convert("L"), dtype=np.float64)
    middle = grey[grey.shape[0] // 4:grey.shape[0] * 3 // 4]
    return 1.0 - middle.mean(axis=0) / 255.0


def held_frames(shots):
    """(frame, path) of each pair of shots whose frame is known: the second frame when the two
    files differ, else the first, which both hold. A pair with a file missing gives nothing."""
    held = []
    for first, second in transition_game.shot_pairs():
        if not (os.path.exists(shots[first]) and os.path.exists(shots[second])):
            continue
        with open(shots[first], "rb") as a, open(shots[second], "rb") as b:
            same = a.read() == b.read()
        held.append((first if same else second, shots[second]))
    return held


def boundary(weights):
    at = np.flatnonzero(weights >= 0.5)
    return int(at[0]) if at.size else None


class RuleTransition(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="transition_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.shots = {}
        cls.outputs = {}
        # One at a time: a second instance of a game is refused.
        for name, (ini, _) in RENDERERS.items():
            folder = str(transition_game.build_transition_game(os.path.join(cls.work, name)))
            install_game(folder, ini)
            # The game counts its frames itself (no frame is skipped); the bound only ends a game
            # that is stuck or stopped, however slowly a loaded machine runs it.
            with start_windows_program(os.path.join(folder, "Game.exe"), wine_debug="+loaddll") as game:
                if wait_on_game(game, frames=GAME_FRAMES):
                    output, _ = game.communicate()
                    boxes = None
                else:
                    # A game that cannot start waits on a message box: its text names the cause.
                    boxes = window_helper(game, "answer", "3", "3000").stdout
                    game.kill()
                    output, _ = game.communicate()
            cls.outputs[name] = (game.returncode, output, read_file(folder, "Game_ErrorLog.txt"), boxes)
            cls.shots[name] = {frame: os.path.join(folder, transition_game.shot_name(frame))
                               for frame in transition_game.SHOTS}

    def test_each_renderer_runs_the_transition_on_its_own_device(self):
        for name, (_, library) in RENDERERS.items():
            code, output, log, boxes = self.outputs[name]
            with self.subTest(name):
                # How far a game that never ended got: the shots it saved and the boxes it showed.
                saved = [frame for frame, path in self.shots[name].items() if os.path.exists(path)]
                self.assertTrue(boxes is None, "%s: stopped or still running after %d frames; shots of frames %s "
                                "saved; boxes:\n%s\nthe output's end:\n%s"
                                % (name, GAME_FRAMES, saved, boxes, output[-2000:]))
                self.assertEqual(code, 0, output[-2000:])
                self.assertIn(log, (None, b""))
                loaded = output.lower()
                if library:
                    self.assertIn(library, loaded)
                else:
                    self.assertNotIn("d3d9.dll", loaded)
                    self.assertNotIn("d3d11.dll", loaded)
                for frame, path in self.shots[name].items():
                    self.assertTrue(os.path.exists(path), "%s: no shot of frame %d" % (name, frame))

    def test_every_column_has_its_renderers_weight(self):
        for name in RENDERERS:
            for frame, path in held_frames(self.shots[name]):
                with self.subTest(renderer=name, frame=frame):
                    shown = shown_weights(path)
                    wanted = worked_out(name, frame)
                    column = int(np.argmax(np.abs(shown - wanted)))
                    self.assertLessEqual(abs(shown[column] - wanted[column]), WEIGHT_TOLERANCE,
                                         "column %d: weight %.3f, worked out %.3f" %
                                         (column, shown[column], wanted[column]))

    def test_the_hardware_boundary_follows_the_software_renderers(self):
        compared = 0
        for name in ("direct3d11", "direct3d9"):
            for frame, path in held_frames(self.shots[name]):
                with self.subTest(renderer=name, frame=frame):
                    edge = boundary(worked_out("software", frame))
                    drawn = boundary(shown_weights(path))
                    if edge is None or drawn is None:
                        self.assertEqual(drawn, edge)
                    else:
                        self.assertLessEqual(abs(drawn - edge), BOUNDARY_PIXELS, "%d against %d" % (drawn, edge))
                        compared += 1
        # Frames 1 or 2 and 20 or 21 have a boundary on the screen on both back ends.
        self.assertGreaterEqual(compared, 4)


if __name__ == "__main__":
    unittest.main()
