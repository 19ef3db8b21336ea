#!/usr/bin/env python3
"""The committed transform reference is what tools/graphics/make_transform_fixture.py makes with
numpy today, and its rows mean what the C++ test takes them to mean."""

import os
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "graphics", "make_transform_fixture.py")
COMMITTED = os.path.join(ROOT, "tests", "fixtures", "graphics", "transform.txt")


def read_rows(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, rest = line.split(" ", 1)
            inputs, outputs = rest.split(":")
            rows.append((name, [float(x) for x in inputs.split()], [float(x) for x in outputs.split()]))
    return rows


class TransformFixture(unittest.TestCase):
    def setUp(self):
        self.rows = read_rows(COMMITTED)

    def test_committed_file_matches_the_generator(self):
        with tempfile.TemporaryDirectory() as folder:
            fresh_path = os.path.join(folder, "transform.txt")
            subprocess.run([sys.executable, SCRIPT, fresh_path], check=True)
            fresh = read_rows(fresh_path)
        self.assertEqual(len(fresh), len(self.rows), "transform.txt is stale: run the generator")
        for (name, inputs, outputs), (old_name, old_inputs, old_outputs) in zip(fresh, self.rows):
            self.assertEqual((name, inputs), (old_name, old_inputs))
            scale = max([1.0] + [abs(x) for x in outputs])
            for new, old in zip(outputs, old_outputs):
                self.assertLessEqual(abs(new - old), 1e-12 * scale, name)

    def test_screen_to_world_undoes_world_to_screen(self):
        fulls = {tuple(inputs): outputs[:16] for name, inputs, outputs in self.rows if name == "Combined"}
        checked = 0
        for name, inputs, screen in self.rows:
            if name != "WorldToScreen":
                continue
            full = np.array(fulls[tuple(inputs[:64])]).reshape(4, 4)
            back = np.append(screen, 1.0) @ np.linalg.inv(full)
            self.assertTrue(np.allclose(back[:3] / back[3], inputs[64:], atol=1e-9))
            checked += 1
        self.assertEqual(6, checked)

    def test_a_new_target_shows_its_centre_in_the_middle(self):
        for name, inputs, outputs in self.rows:
            if name != "TargetCamera":
                continue
            width, height = inputs
            full = np.array(outputs).reshape(4, 4)
            point = np.array([width / 2, height / 2, 0.0, 1.0]) @ full
            self.assertTrue(np.allclose(point[:2] / point[3], [width / 2, height - height / 2], atol=1e-6))


if __name__ == "__main__":
    unittest.main()
