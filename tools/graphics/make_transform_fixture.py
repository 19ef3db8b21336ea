#!/usr/bin/env python3
"""Writes the numpy reference for the transform state of the graphics front end.

Each line is "Operation inputs... : outputs...":
  Combined world(16) view(16) projection(16) viewport(16) : full(16) viewProjectionViewport(16)
  WorldToScreen world view projection viewport (64) point(3) : screen(3)
  ScreenToWorld world view projection viewport (64) point(3) : world(3)
  TargetCamera width height : full(16)   (the camera a new draw target of that size gets)

Matrices multiply row vectors from the left (p' = p x M). Inputs are multiples of 1/8.

Usage: make_transform_fixture.py [OUTPUT_FILE]   (default tests/fixtures/graphics/transform.txt)
"""

import math
import os
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "graphics", "transform.txt")


def eighths(rng, count, span=32):
    return rng.integers(-span, span + 1, count).astype(np.float64) / 8.0


def matrix(rng):
    # Lifted diagonals keep the products well away from singular.
    return eighths(rng, 16).reshape(4, 4) + np.eye(4) * 6.0


def normalized(v):
    return v / np.linalg.norm(v)


def look_at(eye, target, up):
    d = normalized(target - eye)
    u = normalized(np.cross(up, d))
    v = normalized(np.cross(d, u))
    m = np.eye(4)
    m[:3, :3] = np.column_stack([u, v, d])
    m[3, :3] = -np.array([u @ eye, v @ eye, d @ eye])
    return m


def perspective(fov, near, far, aspect):
    # x and y scaled by the cotangent (x also by the aspect height / width); depth near -> 0 and
    # far -> 1 after the division by w = z.
    cot = 1.0 / math.tan(fov * 0.5)
    m = np.zeros((4, 4))
    m[0, 0] = cot * aspect
    m[1, 1] = cot
    m[2, 2] = far / (far - near)
    m[2, 3] = 1.0
    m[3, 2] = -near * far / (far - near)
    return m


def viewport(cx, cy, w, h):
    m = np.diag([w / 2.0, -h / 2.0, 1.0, 1.0])
    m[3, 0] = cx
    m[3, 1] = cy
    return m


def f32(x):
    return float(np.float32(x))


def target_camera(width, height):
    # As a new draw target places it: on the z = 0 plane one unit is one pixel (y pointing up).
    t = f32(f32(height // 2) / np.float32(0.57735026))
    cx, cy = f32(width * 0.5), f32(height * 0.5)
    eye = np.array([cx, cy, -t])
    target = np.array([cx, cy, f32(1.0 - t)])
    view = look_at(eye, target, np.array([0.0, 1.0, 0.0]))
    near, far = f32(np.float32(t) * np.float32(0.1)), f32(np.float32(t) + np.float32(20000.0))
    projection = perspective(1.0471975803375244, near, far, height / width)
    return view @ projection @ viewport(width * 0.5, height * 0.5, width, height)


def project(point, m):
    row = np.append(point, 1.0) @ m
    return row[:3] / row[3]


def cases():
    rng = np.random.default_rng(20)
    rows = []
    for _ in range(6):
        world, view, projection, port = (matrix(rng) for _ in range(4))
        inputs = np.concatenate([world.ravel(), view.ravel(), projection.ravel(), port.ravel()])
        vpv = view @ projection @ port
        full = world @ vpv
        rows.append(("Combined", inputs, np.concatenate([full.ravel(), vpv.ravel()])))
        point = eighths(rng, 3)
        rows.append(("WorldToScreen", np.concatenate([inputs, point]), project(point, full)))
        rows.append(("ScreenToWorld", np.concatenate([inputs, point]), project(point, np.linalg.inv(full))))
    for width, height in ((640, 480), (320, 240), (800, 600), (100, 301)):
        rows.append(("TargetCamera", np.array([width, height], dtype=float), target_camera(width, height).ravel()))
    return rows


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    with open(output, "w") as f:
        f.write("# made by tools/graphics/make_transform_fixture.py; do not edit\n")
        for name, inputs, outputs in cases():
            f.write("%s %s : %s\n" % (name, " ".join(repr(float(x)) for x in inputs),
                                      " ".join(repr(float(x)) for x in outputs)))


if __name__ == "__main__":
    main()
