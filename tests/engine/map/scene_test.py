# ctest: RUN_SERIAL (reads its window back from the screen, which another test's window may cover)
"""The map scene's drawn frames: scene_test.exe walks the scene game and saves the back screen at
chosen frames with its characters' state; the state each sprite draws from (facing, pattern,
moving history) must equal the model's, and the frame scene_compose.py's composition of the same
frame, exactly where sprites and tiles are opaque and within 1 per channel where a bush strip is
blended. The
committed game and trace must equal a fresh run of make_scene_fixtures.py."""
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
sys.path.insert(0, HERE)
sys.path.insert(0, REPO)
import make_scene_fixtures  # noqa: E402
import scene_compose  # noqa: E402
from tests.support.wine_program import run_program, windows_path  # noqa: E402
from tests.support.writer_fixtures import fixture_differences  # noqa: E402

# The start; the walk down column 5 before, under and past the tree tops of row 9 with the
# followers behind; left along row 11; down the bushes of column 1 and along row 14 under a tree
# top; up column 9 past its tree top; right along row 8 with the view scrolling; the end.
FRAMES = [0, 40, 80, 84, 88, 92, 96, 100, 104, 130, 150, 156, 170, 190, 210, 240, 270, 285, 300, 330, 399]


class SceneFramesMatchTheComposer(unittest.TestCase):
    def test_every_chosen_frame(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_program(os.path.join("tests", "engine", "map", "scene_test.exe"),
                                 variables={"SCENE_OUT": windows_path(folder),
                                            "SCENE_FRAMES": ",".join(map(str, FRAMES))})
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            composer = scene_compose.Composer()
            for frame in FRAMES:
                with self.subTest(frame=frame):
                    with Image.open(os.path.join(folder, "frame%d.png" % frame)) as saved:
                        got = np.array(saved.convert("RGB"))
                    expected, blended = composer.compose(frame)
                    engine = scene_compose.read_view(os.path.join(folder, "frame%d.txt" % frame))
                    model = composer.model_view()
                    self.assertEqual((engine.scroll_x, engine.scroll_y), (model.scroll_x, model.scroll_y))
                    pairs = [("event %d" % i, a, b) for i, (a, b) in enumerate(zip(engine.events, model.events))]
                    pairs += [("follower %d" % i, a, b) for i, (a, b) in enumerate(zip(engine.followers, model.followers))]
                    pairs.append(("player", engine.player, model.player))
                    for name, a, b in pairs:
                        if a.sheet or b.sheet:
                            self.assertEqual(scene_compose.drawn_fields(a), scene_compose.drawn_fields(b), name)
                    distance = np.abs(got.astype(np.int32) - expected.astype(np.int32)).max(axis=2)
                    differs = (distance > 0) & ~blended | (distance > 1)
                    differing = int(differs.sum())
                    keep = os.environ.get("SCENE_KEEP")
                    if differing and keep:
                        Image.fromarray(got).save(os.path.join(keep, "frame%d_got.png" % frame))
                        Image.fromarray(expected).save(os.path.join(keep, "frame%d_want.png" % frame))
                    self.assertEqual(differing, 0, "%d pixels differ" % differing)
                    self.assertGreater(int(blended.sum()) if frame in (150, 156, 190) else 1, 0,
                                       "the player stands in a bush")


class SceneGameIsCurrent(unittest.TestCase):
    def test_committed_game_and_trace_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = os.path.join(work, "scene")
            trace = os.path.join(work, "scene_trace.txt")
            make_scene_fixtures.build(fresh, trace)
            committed = os.path.join(REPO, "tests", "fixtures", "map", "scene")
            self.assertEqual(fixture_differences(committed, fresh), [],
                             "run /usr/bin/python3 tests/engine/map/make_scene_fixtures.py and commit the result")
            with open(trace, encoding="ascii") as a, open(make_scene_fixtures.TRACE, encoding="ascii") as b:
                self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
