"""The event commands' effects in the drawn frames: world_scene_test.exe runs the common event
"world scene" in the map scene and saves the back screen before and after with the characters'
state, and once in the middle; each frame must equal scene_compose.py's composition of that state:
the player transferred, event 2 moved, half transparent and jumping from its forced route, event 1
fading out, the new sheet of the first follower, the view scrolled, and
everything at the half-red tone's brightness (within 2 per channel where the tone's brightness or
a blend rounds)."""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(REPO, "tests", "engine", "map"))
sys.path.insert(0, REPO)
import scene_compose  # noqa: E402
from tests.support.wine_program import run_program, windows_path  # noqa: E402


class WorldSceneFrames(unittest.TestCase):
    def test_before_and_after_equal_the_composition_of_their_state(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_program(os.path.join("tests", "engine", "interpreter", "world_scene_test.exe"),
                                 variables={"WORLD_SCENE_OUT": windows_path(folder)})
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            composer = scene_compose.Composer()
            views = {}
            for name in ("before", "middle", "after"):
                with self.subTest(frame=name):
                    view = scene_compose.read_view(os.path.join(folder, name + ".txt"))
                    views[name] = view
                    with Image.open(os.path.join(folder, name + ".png")) as saved:
                        got = np.array(saved.convert("RGB"))
                    expected, blended = composer.compose_view(view)
                    distance = np.abs(got.astype(np.int32) - expected.astype(np.int32)).max(axis=2)
                    tolerance = 2 if view.brightness != (255, 255, 255) else 1
                    differs = (distance > 0) & ~blended | (distance > tolerance)
                    keep = os.environ.get("SCENE_KEEP")
                    if differs.any() and keep:
                        Image.fromarray(got).save(os.path.join(keep, name + "_got.png"))
                        Image.fromarray(expected).save(os.path.join(keep, name + "_want.png"))
                    self.assertEqual(int(differs.sum()), 0, "%d pixels differ" % int(differs.sum()))
            before, middle, after = views["before"], views["middle"], views["after"]
            self.assertGreater(middle.events[1].jump_count, 0, "event 2 in the air")
            self.assertTrue(0 < middle.events[0].opacity < 255, "event 1 fading")
            self.assertEqual(after.brightness, (128, 255, 255), "the half-red tone")
            self.assertEqual(after.events[1].opacity, 128)
            self.assertEqual(before.events[0].opacity, 255)
            self.assertEqual(after.events[0].opacity, 0, "erased")
            self.assertEqual(after.followers[0].sheet, "CharaChip/stage2.png")
            self.assertEqual(after.scroll_x - before.scroll_x > 0, True, "the view moved right")


if __name__ == "__main__":
    unittest.main()
