# ctest: RUN_SERIAL (switches the session's screen to full screen and back)
"""Game.exe run whole under Wine on the game of tools/fixture_game/cut_filter_game.py, on the
software renderer, Direct3D 11 and Direct3D 9: inverted cuts of a pattern image, of the screen
snapshot and of the map snapshot (each once at the origin and once away from it) show the region
they cut, inverted, at their place: as first shown, after a full-screen round trip rebuilt the
graphics device, and after a save was loaded (the file cuts restored with their filter, the
snapshot cuts shown again on the loaded game). The expected pixels are worked out from the
pattern the builder wrote: the snapshots hold it where it was shown, at the screen's top left."""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402,F401

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.wine_program import output_at_its_end, read_file, renderer_games, start_windows_program  # noqa: E402
from tests.support.wine_program import wait_for_file, window_helper, windows_path  # noqa: E402
from tools.fixture_game import cut_filter_game as game  # noqa: E402

# The stages read, each with the file the game writes once it is there and the file that lets it
# go on.
STAGES = [("shown", "shown.txt", "go.txt"), ("toggled", "toggled.txt", "save.txt"),
          ("loaded", "loaded.txt", "end.txt")]


def pattern():
    return np.asarray(game.pattern_image().convert("RGB")).astype(int)


def expected_cut(at):
    """The cut of the pattern at at, inverted."""
    x, y = at
    width, height = game.CUT_SIZE
    return 255 - pattern()[y:y + height, x:x + width]


def differing(shot, place, expected):
    """The pixels of the area of expected's size at place that differ from it by more than a
    step."""
    x, y = place
    height, width = expected.shape[:2]
    area = shot[y:y + height, x:x + width].astype(int)
    if area.shape != expected.shape:
        return expected.shape[0] * expected.shape[1]
    return int(np.count_nonzero(np.abs(area - expected).max(axis=2) > 2))


class CutFilterGame(unittest.TestCase):
    def run_renderer(self, work, renderer, folder):
        shots = {}
        log = lambda: (read_file(folder, "Game_ErrorLog.txt") or b"").decode("utf-8", "replace")  # noqa: E731
        with start_windows_program(os.path.join(folder, "Game.exe")) as program:
            try:
                for stage, written, go_on in STAGES:
                    if not wait_for_file(folder, written, program):
                        break
                    shots[stage] = self.read(program, work, renderer, stage)
                    open(os.path.join(folder, go_on), "w").close()
            finally:
                open(os.path.join(folder, "end.txt"), "w").close()
            output = output_at_its_end(program, "end.txt written")
        self.assertEqual([stage for stage, _, _ in STAGES], list(shots), "error log: %s\n%s" % (log(), output[-2000:]))
        self.assertIn(read_file(folder, "Game_ErrorLog.txt"), (None, b""), "an error box: %s" % log())
        self.assertEqual(program.returncode, 0, output[-2000:])
        return shots

    def read(self, program, work, renderer, stage):
        """The window as the stage's file finds it: the game writes the file ten frames after it
        showed the stage's pictures. Read at once, not once it holds still: the map's pond moves
        on, and a wait for two equal reads of the window waits for a moment of its animation."""
        path = os.path.join(work, "%s_%s.ppm" % (renderer, stage))
        result = window_helper(program, "shot", game.TITLE, "60000", windows_path(path))
        self.assertEqual(result.returncode, 0, result.stdout)
        return read_ppm(path)

    def test_inverted_cuts_show_their_region_on_every_renderer(self):
        with tempfile.TemporaryDirectory() as work:
            for renderer, folder in renderer_games(work, game.build_cut_filter_game):
                shots = self.run_renderer(work, renderer, folder)
                for stage, shot in shots.items():
                    # The snapshots were cut from the pattern where the window shows it.
                    with self.subTest(renderer=renderer, stage=stage, picture="pattern"):
                        self.assertEqual(differing(shot, (0, 0), pattern()), 0)
                    for number, kind, at, place in game.CUTS:
                        with self.subTest(renderer=renderer, stage=stage, picture=number, source=kind, cut=at):
                            self.assertEqual(differing(shot, place, expected_cut(at)), 0,
                                             "pixels of the inverted cut that differ")


if __name__ == "__main__":
    unittest.main()
