#!/usr/bin/env python3
"""Writes the numpy reference for the library's vector and matrix functions.

Each line is "Operation inputs... : outputs...". Inputs are multiples of 1/8 (exact in float and
double) unless a conversion needs more digits; operations with a status give it as their first
output, followed by the result only when the status is 0. Float operations are referenced in
double precision and compared with a tolerance by the C++ test.

Usage: make_math_fixture.py [OUTPUT_FILE]   (default tests/fixtures/model/math.txt)
"""

import math
import os
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "model", "math.txt")
SINGULAR_BOUND = 1e-7
DEPTH_BOUND = 1e-4


def eighths(rng, count, span=32):
    return rng.integers(-span, span + 1, count).astype(np.float64) / 8.0


def matrix(rng):
    # A diagonal lift keeps the random matrices well away from singular.
    return eighths(rng, 16).reshape(4, 4) + np.eye(4) * 6.0


def vector(rng):
    return eighths(rng, 3)


def inverse(m):
    det = np.linalg.det(m)
    if abs(det) < SINGULAR_BOUND:
        return [-1]
    return [0] + list(np.linalg.inv(m).ravel())


def normalized(v):
    return v / np.linalg.norm(v)


def look_at(eye, target, up):
    d = target - eye
    u = np.cross(up, d)
    v = np.cross(d, u)
    axes = np.column_stack([normalized(u), normalized(v), normalized(d)])
    m = np.zeros((4, 4))
    m[:3, :3] = axes
    m[3, :3] = -(axes.T @ eye)
    m[3, 3] = 1.0
    return list(m.ravel())


def ortho(size, near, far, aspect):
    if abs(near - far) < DEPTH_BOUND:
        return [-1]
    m = np.zeros((4, 4))
    m[0, 0] = 2.0 / (size / aspect)
    m[1, 1] = 2.0 / size
    m[2, 2] = 1.0 / (far - near)
    m[3, 2] = near / (near - far)
    m[3, 3] = 1.0
    return [0] + list(m.ravel())


def perspective(fov, near, far, aspect):
    s = math.sin(fov * 0.5)
    if abs(far - near) < DEPTH_BOUND or abs(s) < 1e-4:
        return [-1]
    # Built as a scale of x and y by the cotangent and a depth map sending near to 0, far to 1
    # after the division by w = z.
    cot = 1.0 / math.tan(fov * 0.5)
    # z' = a z + b with a near + b = 0 and a far + b = far.
    a, b = np.linalg.solve(np.array([[near, 1.0], [far, 1.0]]), np.array([0.0, far]))
    m = np.zeros((4, 4))
    m[0, 0] = cot * aspect
    m[1, 1] = cot
    m[2, 2] = a
    m[3, 2] = b
    m[2, 3] = 1.0
    return [0] + list(m.ravel())


def viewport(cx, cy, w, h):
    m = np.diag([w * 0.5, h * -0.5, 1.0, 1.0])
    m[3, 0], m[3, 1] = cx, cy
    return list(m.ravel())


def plane(point, normal):
    q = float(normal @ normal)
    if q < 1e-9:
        return [-1.0] * 4
    n = normal / math.sqrt(q)
    return list(n) + [-float(n @ point)]


def normalize_f(v):
    q = float(np.float32(v) @ np.float32(v))
    return [-1.0] * 3 if q < float(np.float32(1e-7)) else list(normalized(v))


def length_f(v):
    q = float(np.float32(v) @ np.float32(v))
    return [0.0] if q < float(np.float32(1e-7)) else [float(np.linalg.norm(v))]


def compact(m):
    return list(m[:, :3].T.ravel())


def expand(c):
    m = np.eye(4)
    m[:, :3] = c.reshape(3, 4).T
    return list(m.ravel())


def rounded(values):
    return [float(x) for x in np.asarray(values, dtype=np.float64).astype(np.float32)]


def cases():
    rng = np.random.default_rng(20)
    rows = []

    def add(name, inputs, outputs):
        rows.append((name, [float(x) for x in inputs], [float(x) for x in outputs]))

    inverse_inputs = [matrix(rng) for _ in range(10)]
    singular = matrix(rng)
    singular[2] = singular[0] * 2.0 - singular[1]
    inverse_inputs.append(singular)
    inverse_inputs.append(np.diag([1.0, 1.0, 1.0, 0.0]))
    for m in inverse_inputs:
        for name in ("Mat4F_Invert", "Mat4D_Invert"):
            add(name, m.ravel(), inverse(m))
    for name in ("Mat4F_Multiply", "Mat4D_Multiply"):
        for _ in range(8):
            a, b = matrix(rng), matrix(rng)
            add(name, list(a.ravel()) + list(b.ravel()), (a @ b).ravel())
    for _ in range(4):
        m = matrix(rng)
        add("Mat4F_Transpose", m.ravel(), m.T.ravel())
    for _ in range(8):
        eye, target = vector(rng), vector(rng) + np.array([0.0, 0.0, 9.0])
        up = np.array([0.0, 1.0, 0.0]) + vector(rng) * 0.125
        add("Mat4D_LookAt", list(eye) + list(target) + list(up), look_at(eye, target, up))
    ortho_inputs = [(480.0, 0.0, 1000.0, 0.75), (2.0, -1.0, 1.0, 1.0), (10.5, 5.0, 0.25, 1.25),
                    (100.0, 1.0, 1.00005, 0.75), (7.0, 3.0, 3.0, 2.0)]
    for row in ortho_inputs:
        add("Mat4D_Ortho", row, ortho(*row))
    perspective_inputs = [(math.pi / 3, 10.0, 10000.0, 0.75), (1.0, 0.5, 2.5, 1.0), (2.5, 0.0, 1.0, 0.5625),
                          (0.0, 1.0, 100.0, 0.75), (1.0, 4.0, 4.00001, 1.0), (2 * math.pi, 1.0, 10.0, 1.0)]
    for row in perspective_inputs:
        add("Mat4D_PerspectiveFov", row, perspective(*row))
    for row in [(320.0, 240.0, 640.0, 480.0), (0.0, 0.0, 2.0, 2.0), (400.5, 300.25, 801.0, -600.5)]:
        add("Mat4D_Viewport", row, viewport(*row))
    for _ in range(6):
        point, normal = vector(rng), vector(rng)
        add("Plane_NormalizeD", list(point) + list(normal), plane(point, normal))
    add("Plane_NormalizeD", [1.0, 2.0, 3.0, 0.0, 0.0, 0.0], plane(np.array([1.0, 2.0, 3.0]), np.zeros(3)))
    for _ in range(6):
        v = vector(rng)
        add("Vec3F_Normalize", v, normalize_f(v))
        add("Vec3F_Length", v, length_f(v))
        w = vector(rng)
        add("Vec3F_Dot", list(v) + list(w), [v @ w])
        add("Vec3D_Normalize", v, normalized(v))
        add("Vec3D_Cross", list(v) + list(w), np.cross(v, w))
        add("Vec3D_Sub", list(v) + list(w), v - w)
    for _ in range(6):
        v, w, m = vector(rng), float(eighths(rng, 1)[0]), matrix(rng)
        add("Vec4D_Transform", list(v) + [w] + list(m.ravel()), np.append(v, w) @ m)
        add("Vec3F_Transform", list(v) + list(m.ravel()), (np.append(v, 1.0) @ m)[:3])
        add("Vec3F_TransformRotScale", list(v) + list(m.ravel()), (np.append(v, 0.0) @ m)[:3])
    for _ in range(3):
        fine = rng.uniform(-100.0, 100.0, 16)  # not exact in float: the conversions round
        add("Mat4D_ToMat3x4D", fine, compact(fine.reshape(4, 4)))
        add("Mat3x4D_ToF", fine[:12], rounded(fine[:12]))
        add("Mat4D_ToF", fine, rounded(fine))
        single = rounded(fine)
        add("Mat3x4F_ToMat4F", single[:12], expand(np.array(single[:12])))
        add("Mat4F_ToD", single, single)
    return rows


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    lines = ["# operation inputs : outputs (status first where there is one), made by "
             "tools/model/make_math_fixture.py"]
    for name, inputs, outputs in cases():
        lines.append(" ".join([name] + [repr(x) for x in inputs] + [":"] + [repr(x) for x in outputs]))
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
