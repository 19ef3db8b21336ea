"""The picture effect timers and their draw contributions frame by frame against the model of
them in tests/support/picture_effect_model.py: picture_effect_table_test.exe runs the same
scenarios on a record and writes what each frame contributes; every value must match."""
import os
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.picture_effect_model import Model  # noqa: E402
from tests.support.wine_program import run_program  # noqa: E402

# The program the test runs, inside the build folder.
PROGRAM = "tests/engine/presentation/picture_effect_table_test.exe"


# name, frame step, frames, commands (at frame, code, a, b, c, frames)
SCENARIOS = [
    ("flash_frames_1_not_divided", 2, 4, [(0, 0, 200, 0, -200, 1)]),
    ("flash_3_at_30fps_gives_1", 2, 4, [(0, 0, 200, 100, -200, 3)]),
    ("flash_long", 1, 12, [(0, 0, 150, -60, 33, 10)]),
    ("pulse", 1, 14, [(0, 17, 200, -100, 50, 12)]),
    ("pulse_odd", 1, 10, [(0, 17, -200, 7, 200, 7)]),
    ("pulse_of_one_frame", 1, 3, [(0, 17, 200, 200, 200, 1)]),
    ("tone", 1, 14, [(0, 1, 200, -80, 40, 10)]),
    ("tone_continues", 1, 20, [(0, 1, 200, 0, -200, 10), (4, 1, -200, 200, 0, 8)]),
    ("blink_triangle", 1, 12, [(0, 5, 200, 0, -100, 4)]),
    ("blink_sawtooth", 1, 12, [(0, 6, 100, -200, 60, 5)]),
    ("shift", 1, 12, [(0, 2, 30, -20, 0, 8), (3, 2, -10, 50, 0, 4)]),
    ("shake_3", 1, 16, [(0, 3, 8, -6, 3, 2)]),
    ("shake_odd_half", 1, 20, [(0, 3, 7, 3, 2, 3)]),
    ("shake_never_ends", 1, 40, [(0, 3, 5, 5, 100000, 2)]),
    ("shake_odd_huge", 1, 30, [(0, 3, 5, 5, 100001, 2)]),
    ("zoom_point_from_100", 1, 14, [(0, 4, 120, 80, 200, 10)]),
    ("zoom_point_from_running", 1, 24, [(0, 4, 120, 80, 200, 10), (5, 4, 10, 20, 50, 10)]),
    ("zoom_pulse", 1, 20, [(0, 7, 30, -20, 3, 3)]),
    ("pattern_once", 1, 12, [(0, 8, 1, 4, 0, 2)]),
    ("pattern_loop", 1, 12, [(0, 9, 2, 4, 0, 1)]),
    ("pattern_back_and_forth", 1, 16, [(0, 10, 1, 4, 0, 1)]),
    ("pattern_down_back_and_forth", 1, 16, [(0, 10, 5, 2, 0, 2)]),
    ("pattern_at_30fps", 2, 10, [(0, 10, 1, 3, 0, 4)]),
    ("pivot", 1, 12, [(0, 11, 20, -12, 0, 6), (8, 11, 0, 0, 0, 2)]),
    ("extra_zoom", 1, 12, [(0, 12, 150, 50, 0, 6), (8, 12, 100, 100, 0, 0)]),
    ("angle_and_opacity", 1, 12, [(0, 13, 900, 0, 0, 5), (0, 14, -120, 0, 0, 8), (9, 13, 0, 0, 0, 0),
                                  (9, 14, 0, 0, 0, 0)]),
    ("reset", 1, 8, [(0, 0, 200, 0, 0, 20), (0, 3, 4, 4, 9, 2), (0, 12, 120, 120, 0, 0), (3, 25, 0, 0, 0, 0)]),
    ("unknown_code", 1, 2, [(0, 99, 1, 2, 3, 4)]),
]


def model_trace():
    lines = []
    for name, step, frames, commands in SCENARIOS:
        model = Model(step)
        for frame in range(frames):
            for at, code, a, b, c, f in commands:
                if at == frame:
                    model.set(code, a, b, c, f)
            lines.append(" ".join(str(v) for v in [name, frame, *model.contribution()]))
            model.timers()
    return lines


class EffectTimersEqualTheModel(unittest.TestCase):
    def test_contributions_equal_the_model(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "scenarios.txt"), "w") as out:
                for name, step, frames, commands in SCENARIOS:
                    out.write(f"{name} {step} {frames}\n")
                    for command in commands:
                        out.write(" ".join(str(v) for v in command) + "\n")
                    out.write("end\n")
            windows = "Z:" + folder.replace("/", "\\")
            result = run_program(PROGRAM, "--gtest_filter=*WritesTheTraceOfTheModelScenarios",
                                 variables={"PICTURE_EFFECT_SCENARIOS": windows + "\\scenarios.txt",
                                            "PICTURE_EFFECT_TRACE": windows + "\\trace.txt"})
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            with open(os.path.join(folder, "trace.txt")) as trace:
                got = trace.read().splitlines()
        expected = model_trace()
        self.assertEqual(len(got), len(expected))
        wrong = [(g, e) for g, e in zip(got, expected) if g != e]
        self.assertEqual(wrong[:8], [], f"{len(wrong)} frames differ (got, expected)")


if __name__ == "__main__":
    unittest.main()
