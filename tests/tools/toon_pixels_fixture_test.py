#!/usr/bin/env python3
"""The committed toon picture is what tools/model/make_toon_pixels_fixture.py makes today, its
lighting agrees with the formula written out directly, and a few of its pixels hold as worked by
hand."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, ROOT)

from tools.model import make_toon_pixels_fixture as maker  # noqa: E402

SCRIPT = os.path.join(ROOT, "tools", "model", "make_toon_pixels_fixture.py")
COMMITTED = os.path.join(ROOT, "tests", "fixtures", "model")


def read_picture(folder):
    with open(os.path.join(folder, maker.OUTPUT)) as f:
        lines = [line.split() for line in f if line.strip() and not line.startswith("#")]
    start = next(i for i, line in enumerate(lines) if line[0] == "pixels")
    x0, y0 = int(lines[start][1]), int(lines[start][2])
    pixels = {(x0 + x, y0 + y): int(value, 16) for y, row in enumerate(lines[start + 1:]) for x, value in enumerate(row)}
    return lines[:start], pixels


def direct(normal, direction, light_diffuse, light_ambient, diffuse):
    """Type-1 toon lighting of one directional light, written out: the brightness is the largest
    channel of colour x (diffuse x N.-L + ambient); the vertex colour is the colour bytes times the
    hue of colour x diffuse x N.-L, white when that is black or grey."""
    n = np.asarray(normal, np.float64)
    intensity = max(0.0, -float(n @ np.asarray(direction, np.float64)))
    colour = np.asarray(diffuse[:3], np.float64)
    brightness = max(colour * (np.asarray(light_diffuse) * intensity + np.asarray(light_ambient)))
    raw = colour * np.asarray(light_diffuse) * intensity
    hue = raw / raw.max() if raw.sum() >= 1e-5 and raw.max() - raw.min() >= 1e-5 else np.ones(3)
    colour_bytes = [int(c * 255) for c in diffuse]
    return [colour_bytes[3]] + [int(colour_bytes[c] * hue[c] + 1e-4) for c in range(3)], brightness


class ToonPixelsFixtureTest(unittest.TestCase):
    def test_committed_fixture_equals_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            subprocess.run([sys.executable, SCRIPT, work], check=True)
            for name in (maker.OUTPUT, maker.GRADATION):
                with self.subTest(name), open(os.path.join(work, name), "rb") as a, \
                        open(os.path.join(COMMITTED, name), "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_lighting_agrees_with_the_formula(self):
        back = math.sqrt(0.5)
        cases = [
            ("the fixture's quad", maker.LIGHT_DIRECTION, (0.8, 0.6, 0.4, 1.0),
             [(-0.5, -0.5, back), (0.5, -0.5, back), (0.5, 0.5, back), (-0.5, 0.5, back)]),
            ("facing the light", (0.0, 0.0, 1.0), (0.8, 0.6, 0.4, 1.0), [(0.0, 0.0, -1.0)]),
            ("turned away: the hue of black is white", (0.0, 0.0, 1.0), (0.8, 0.6, 0.4, 1.0), [(0.0, 0.0, 1.0)]),
            ("grey keeps its colour", (0.0, -0.6, 0.8), (0.5, 0.5, 0.5, 1.0), [(0.0, 0.6, -0.8), (0.6, 0.0, -0.8)]),
        ]
        for what, direction, diffuse, normals in cases:
            positions = np.zeros((len(normals), 3), np.float32)
            lit = maker.light_quad(positions, np.array(normals, np.float32), diffuse, direction, (0.75, 0.75, 0.75),
                                   (0.25, 0.25, 0.25))
            for normal, (colour, brightness, highlight) in zip(normals, lit):
                want_colour, want_brightness = direct(normal, direction, (0.75,) * 3, (0.25,) * 3, diffuse)
                with self.subTest(what, normal=normal):
                    self.assertEqual([int(c) for c in colour], want_colour)
                    self.assertAlmostEqual(float(brightness), want_brightness, places=5)
                    self.assertEqual(float(highlight), 0.0)

    def test_pixels_worked_by_hand(self):
        header, pixels = read_picture(COMMITTED)
        colour = next(line for line in header if line[0] == "colour")
        r, g, b = (int(v) for v in colour[3:6])
        self.assertEqual((r, g, b), (204, 114, 51), "0.8, 0.6, 0.4 in bytes, times the hue (1, 0.75, 0.5)")
        with Image.open(os.path.join(COMMITTED, maker.GRADATION)) as image:
            texels = np.asarray(image.convert("RGBA"), np.float64)[0]

        def laid(texel):
            a = texel[3] / 255
            mixed = [math.floor(texel[c] * a + v * (1 - a) + 0.5) for c, v in enumerate((r, g, b))]
            return mixed[0] << 16 | mixed[1] << 8 | mixed[2]

        # The brightness runs from 0.439 on the left edge (x = 30) to 0.715 on the right (x = 50).
        cases = [
            ("left of the quad: dark band", (30, 40), laid(texels[7])),
            ("middle band", (40, 30), laid(texels[8])),
            ("right of the quad: light band", (49, 49), laid(texels[11])),
            ("outline left of the quad", (25, 40), 0x1F3FDF),
            ("outline below the quad", (40, 54), 0x1F3FDF),
            ("outside the outline", (24, 40), 0),
            ("right edge of the outline is outside", (55, 40), 0),
        ]
        for what, at, want in cases:
            with self.subTest(what):
                self.assertEqual(pixels[at], want)


if __name__ == "__main__":
    unittest.main()
