"""The screens windows_screen_test.exe saves on the software renderer and on Direct3D 11 equal the
screens of ref_windows.py: exactly where the last write was an unblended draw (the skin's parts,
the text at the origin the windows compute), within 2 per channel where the cursors blend."""
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
import ref_windows  # noqa: E402
from tests.support.wine_program import run_program, windows_path  # noqa: E402


# The renderers of windows_screen_test.cpp and whether the game runs in soft mode on each.
RENDERERS = {"soft": True, "d3d11": False}


def read(folder, name):
    with Image.open(os.path.join(folder, name + ".ppm")) as saved:
        return np.asarray(saved.convert("RGB"), dtype=np.int64)


class WindowScreensEqualTheReference(unittest.TestCase):
    def test_saved_screens_equal_the_reference(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_program("tests/engine/presentation/windows_screen_test.exe",
                                 variables={"WINDOWS_SCREEN_OUT": windows_path(folder)})
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            for renderer, soft_mode in RENDERERS.items():
                self.check_renderer(folder, renderer, soft_mode)

    def check_renderer(self, folder, renderer, soft_mode):
        with open(os.path.join(folder, renderer + "_layout.txt")) as layout:
            lines = {}
            for row in layout:
                name, *numbers = row.split()
                numbers = list(map(int, numbers))
                lines[name] = [tuple(numbers[i:i + 3]) for i in range(0, len(numbers), 3)]
        self.assertEqual(sorted(lines), sorted(ref_windows.CONFIGURATIONS))
        for name in ref_windows.CONFIGURATIONS:
            with self.subTest(renderer=renderer, name=name):
                message_text = read(folder, renderer + "_message_text_" + name)
                choice_text = read(folder, renderer + "_choice_text_" + name)
                self.assertGreater((message_text.max(axis=2) > 0).sum(), 100, "the message text has no ink")
                self.assertGreater((choice_text.max(axis=2) > 0).sum(), 100, "the choices have no ink")
                self.compare(f"{renderer} message {name}", read(folder, f"{renderer}_message_{name}"),
                             ref_windows.render_message(message_text, soft_mode))
                self.compare(f"{renderer} choice {name}", read(folder, f"{renderer}_choice_{name}"),
                             ref_windows.render_choice(name, lines[name], choice_text))

    def compare(self, what, got, reference):
        expected, exact, blended = reference
        difference = np.abs(got - expected).max(axis=2)
        for mask, tolerance, kind in ((exact, 0, "exact"), (blended, 2, "blended")):
            wrong = np.argwhere(mask & (difference > tolerance))
            self.assertEqual(len(wrong), 0, f"{what}: {len(wrong)} {kind} pixels differ, first (y, x) "
                             f"{wrong[:5].tolist()}: got {[got[y, x].tolist() for y, x in wrong[:5]]} "
                             f"expected {[expected[y, x].tolist() for y, x in wrong[:5]]}")


if __name__ == "__main__":
    unittest.main()
