#!/usr/bin/env python3
"""The committed vector and matrix reference is what tools/model/make_math_fixture.py makes with
numpy today (to a few units in the last place, as linear algebra libraries differ), and its rows
mean what the C++ test takes them to mean."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "model", "make_math_fixture.py")
COMMITTED = os.path.join(ROOT, "tests", "fixtures", "model", "math.txt")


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


class MathFixture(unittest.TestCase):
    def setUp(self):
        self.rows = read_rows(COMMITTED)

    def test_committed_file_matches_the_generator(self):
        with tempfile.TemporaryDirectory() as folder:
            fresh_path = os.path.join(folder, "math.txt")
            subprocess.run([sys.executable, SCRIPT, fresh_path], check=True)
            fresh = read_rows(fresh_path)
        self.assertEqual(len(fresh), len(self.rows), "math.txt is stale: run tools/model/make_math_fixture.py")
        for (name, inputs, outputs), (old_name, old_inputs, old_outputs) in zip(fresh, self.rows):
            self.assertEqual((name, inputs), (old_name, old_inputs))
            scale = max([1.0] + [abs(x) for x in outputs])
            self.assertEqual(len(outputs), len(old_outputs), name)
            for new, old in zip(outputs, old_outputs):
                self.assertLessEqual(abs(new - old), 1e-12 * scale, name)

    def test_inverses_undo_their_matrices(self):
        checked = 0
        for name, inputs, outputs in self.rows:
            if name != "Mat4D_Invert" or outputs[0] != 0:
                continue
            product = np.array(inputs).reshape(4, 4) @ np.array(outputs[1:]).reshape(4, 4)
            self.assertTrue(np.allclose(product, np.eye(4), atol=1e-12))
            checked += 1
        self.assertGreaterEqual(checked, 10)

    def test_refusals_are_present(self):
        refused = {name for name, _, outputs in self.rows if outputs == [-1.0]}
        self.assertEqual(refused, {"Mat4F_Invert", "Mat4D_Invert", "Mat4D_Ortho", "Mat4D_PerspectiveFov"})

    def test_perspective_maps_near_to_zero_and_far_to_one(self):
        for name, inputs, outputs in self.rows:
            if name != "Mat4D_PerspectiveFov" or outputs[0] != 0:
                continue
            _, near, far, _ = inputs
            m = np.array(outputs[1:]).reshape(4, 4)
            for z, depth in ((near, 0.0), (far, 1.0)):
                clip = np.array([0.0, 0.0, z, 1.0]) @ m
                self.assertTrue(math.isclose(clip[2] / clip[3], depth, abs_tol=1e-12) if clip[3] else z == 0)


if __name__ == "__main__":
    unittest.main()
