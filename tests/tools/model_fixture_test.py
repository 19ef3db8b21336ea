#!/usr/bin/env python3
"""The committed model fixtures are what tools/model/make_model_fixture.py makes today, its textures
have alpha exactly where the description says, and its expected results hold for a few cases
worked by hand."""

import os
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "model", "make_model_fixture.py")
COMMITTED = os.path.join(ROOT, "tests", "fixtures", "model")


DESCRIPTIONS = ("scene.txt", "shaped_skin.txt")


def read_lines(folder, description="scene.txt"):
    with open(os.path.join(folder, description)) as f:
        return [line.split() for line in f if line.strip() and not line.startswith("#")]


def numbers(fields):
    return np.array([float(value) for value in fields])


class ModelFixtureTest(unittest.TestCase):
    def test_committed_fixture_equals_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            subprocess.run([sys.executable, SCRIPT, work], check=True)
            for description in DESCRIPTIONS:
                with self.subTest(description):
                    self.assertSameLines(work, read_lines(work, description), read_lines(COMMITTED, description))

    def assertSameLines(self, work, fresh, committed):
        self.assertEqual(len(fresh), len(committed))
        for new, old in zip(fresh, committed):
            self.assertEqual(new[:2], old[:2])
            if new[0] in ("texture",):
                self.assertEqual(new, old)
                with open(os.path.join(work, new[1]), "rb") as a, open(os.path.join(COMMITTED, old[1]), "rb") as b:
                    self.assertEqual(a.read(), b.read())
                continue
            start = 3 if new[0] == "expect" else 1
            np.testing.assert_allclose(numbers(new[start:]), numbers(old[start:]), rtol=1e-12, atol=1e-12)

    def test_textures_have_alpha_where_declared(self):
        textures = [line for line in read_lines(COMMITTED) if line[0] == "texture"]
        self.assertEqual({line[2] for line in textures}, {"0", "1"})
        for _, name, alpha in textures:
            with self.subTest(name), Image.open(os.path.join(COMMITTED, name)) as image:
                self.assertEqual(image.mode, "RGBA")
                low, high = image.getchannel("A").getextrema()
                self.assertEqual(low < 255, alpha == "1")

    def test_expectations_worked_by_hand(self):
        lines = read_lines(COMMITTED)
        expect = {tuple(line[1:3] if line[1] in ("corners", "culled") else line[1:4]): numbers(line[3 if line[1] in ("corners", "culled") else 4:])
                  for line in lines if line[0] == "expect"}
        # Frame 0 has the identity matrix: its corners are its box's, in the culling order.
        corners = expect[("corners", "0")].reshape(8, 3)
        np.testing.assert_array_equal(corners[0], [-1, -1, -1])
        np.testing.assert_array_equal(corners[7], [1, 1, 1])
        np.testing.assert_array_equal(corners[1], [1, -1, -1])
        # Frames 4 and 5 sit 60 units to the side, frame 6 behind the camera; the middle is seen.
        self.assertEqual([expect[("culled", str(frame))][0] for frame in range(7)], [0, 0, 0, 0, 1, 1, 1])
        # A vertex weighted fully to the identity frame stays where it is.
        np.testing.assert_allclose(expect[("skinned", "0", "0")], [-0.5, -0.5, 0.0])
        # Vertex 1 of mesh 1 moves by 0.75 x (0, 0.5, 0).
        np.testing.assert_allclose(expect[("shaped", "1", "1")], [0.5, -0.5 + 0.375, 0.0])
        # Facing the light's reverse direction at 45 degrees: 0.75 / sqrt(2) + 0.25, times the diffuse.
        lit = 0.75 * (1 / np.sqrt(2)) + 0.25
        np.testing.assert_allclose(expect[("lit", "0", "0")], np.array([0.8, 0.6, 0.4]) * lit)

    def test_shaped_skin_expectations_worked_by_hand(self):
        lines = read_lines(COMMITTED, "shaped_skin.txt")
        expect = {tuple(line[2:4]): numbers(line[4:]) for line in lines if line[0] == "expect"}
        # Mesh 1's vertex 2 weighs bone 1 (moved by (1, 0.25, 0)) at 0.5 and bones 4 (by (-0.75, 0.5, 0))
        # and 7 (by (0.5, 0.75, 0.25)) at 0.25 each; no shape moves it.
        np.testing.assert_allclose(expect[("1", "2")], np.array([0.5, 0.5, 0.0]) + [0.5 - 0.1875 + 0.125, 0.125 + 0.125 + 0.1875, 0.0625])
        # Mesh 1's vertex 0 weighs bone 6 at exactly 1, so the bone 1 behind it is not read; the
        # shape moves it by 0.5 x (-0.5, -0.25, 0) first.
        c, s = np.cos(-0.3), np.sin(-0.3)
        x, y = -0.75, -0.625
        np.testing.assert_allclose(expect[("1", "0")], [x * c - y * s + 0.25, x * s + y * c - 0.5, 0.0])


if __name__ == "__main__":
    unittest.main()
