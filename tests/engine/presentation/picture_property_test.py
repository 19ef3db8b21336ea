"""The mouse-over property of turned pictures and free-transformed quads on a grid of mouse
positions against a point-in-polygon test written here: picture_property_test.exe reads each
point's property 8 for the shapes below; every point one pixel or more from an edge must agree
with the polygon, and every point exactly on an edge or a corner must count as over."""
import math
import os
import sys
import tempfile
import unittest
from tests.support.wine_program import run_program  # noqa: E402

# The program the test runs, inside the build folder.
PROGRAM = "tests/engine/presentation/picture_property_test.exe"

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PI = 3.1415926535  # as the mouse test turns the picture

# A 40 x 20 picture at (x, y) with anchor 0, angle in tenths of a degree and zoom, or a quad given
# by its corners top-left, top-right, bottom-left, bottom-right; then the grid.
SHAPES = [
    ("turned_30", "picture", (100, 100, 300, 100), (80, 70, 160, 150)),
    ("turned_135_zoomed", "picture", (50, 60, 1350, 150), (20, 20, 140, 140)),
    ("turned_a_little", "picture", (10, 10, 7, 100), (0, 0, 60, 40)),
    ("quad", "quad", (10, 10, 90, 20, 0, 70, 120, 80), (-5, 0, 125, 90)),
    ("kite", "quad", (50, 0, 100, 50, 0, 50, 50, 100), (-5, -5, 105, 105)),
]


def corners(kind, values):
    if kind == "quad":
        return [(values[2 * i], values[2 * i + 1]) for i in range(4)]
    x, y, angle, zoom = values
    left, top = math.floor(x), math.floor(y)
    right, bottom = int(left + 40 * zoom / 100), int(top + 20 * zoom / 100)
    a = angle * PI / 1800
    cx, cy = (left + right) / 2, (top + bottom) / 2
    points = [(left, top), (right, top), (left, bottom), (right, bottom)]
    return [(cx + (px - cx) * math.cos(a) - (py - cy) * math.sin(a),
             cy + (px - cx) * math.sin(a) + (py - cy) * math.cos(a)) for px, py in points]


def classify(points, x, y):
    """1 inside, -1 outside, 0 within a pixel of the outline; 2 exactly on it."""
    ring = [points[0], points[1], points[3], points[2]]
    signs = set()
    nearest = math.inf
    for i in range(4):
        (ax, ay), (bx, by) = ring[i], ring[(i + 1) % 4]
        ex, ey = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)))
        nearest = min(nearest, math.hypot(x - ax - t * ex, y - ay - t * ey))
        cross = ex * (y - ay) - ey * (x - ax)
        signs.add((cross > 0) - (cross < 0))
    if nearest == 0:
        return 2
    if nearest < 1:
        return 0
    return 1 if signs in ({1}, {-1}) else -1


class MouseOverEqualsThePolygon(unittest.TestCase):
    def test_grid_equals_the_polygon(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "shapes.txt"), "w") as out:
                for name, kind, values, grid in SHAPES:
                    out.write(" ".join(str(v) for v in (name, kind, *values, *grid)) + "\n")
            windows = "Z:" + folder.replace("/", "\\")
            result = run_program(PROGRAM, "--gtest_filter=*WritesTheMouseGridOfTheModelShapes",
                                 variables={"PICTURE_MOUSE_SHAPES": windows + "\\shapes.txt",
                                            "PICTURE_MOUSE_TRACE": windows + "\\trace.txt"})
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            with open(os.path.join(folder, "trace.txt")) as trace:
                lines = [line.split() for line in trace if line.strip()]
        kinds = {name: corners(kind, values) for name, kind, values, _ in SHAPES}
        expected_points = sum((g[2] - g[0] + 1) * (g[3] - g[1] + 1) for _, _, _, g in SHAPES)
        self.assertEqual(len(lines), expected_points)
        wrong, on_edges, inside = [], 0, 0
        for name, x, y, over in lines:
            side = classify(kinds[name], int(x), int(y))
            if side == 0:
                continue
            on_edges += side == 2
            inside += side == 1
            if (over == "1") != (side in (1, 2)):
                wrong.append((name, x, y, over, side))
        self.assertEqual(wrong[:10], [], f"{len(wrong)} points differ (name, x, y, over, side)")
        self.assertGreater(on_edges, 100)
        self.assertGreater(inside, 3000)


if __name__ == "__main__":
    unittest.main()
