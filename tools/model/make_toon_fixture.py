#!/usr/bin/env python3
"""Writes the numpy reference for the Direct3D 9 back end's processor toon lighting.

Rows: "Toon type sphere lightCount power ambientTerm(3) view(16) position(3) normal(3)
baseDiffuse(a r g b) baseSpecular(a r g b) lights(lightCount x 21) : diffuse(a r g b)
specular(a r g b) set1(u v) set2(u v) set2Written".

A light is: type (1 point, 2 spot, 3 directional), position(3), direction(3), cos(phi / 2),
cos(theta / 2), diffuse, specular and ambient terms (3 each, the light's colour already times
the material's), attenuation 0, 1, 2. The vertex is given in world space; the view matrix is a
row-vector matrix (translation in row 3). A normal shorter than the normalisation bound gets no
diffuse or specular term; the type-2 specular channel saturates at 255.

Usage: make_toon_fixture.py [OUTPUT_FILE]   (default tests/fixtures/model/toon.txt)
"""

import math
import os
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "model", "toon.txt")
F = np.float32


def dot(a, b):
    return F(float(np.dot(np.asarray(a, np.float64), np.asarray(b, np.float64))))


def normalize(v):
    v = np.asarray(v, F)
    squared = F(np.dot(v, v))
    if squared < F(1e-7):
        return np.array([-1, -1, -1], F)
    return v / F(math.sqrt(squared))


def length(v):
    v = np.asarray(v, F)
    squared = F(np.dot(v, v))
    return F(0) if squared < F(1e-7) else F(math.sqrt(squared))


def maximize(c):
    r, g, b = (F(x) for x in c)
    big, small = max(r, g, b), min(r, g, b)
    if r + g + b < F(1e-5) or big - small < F(1e-5):
        return [F(1), F(1), F(1)]
    return [F(1) if x == big else F(1) - (big - x) / big for x in (r, g, b)]


def spot_factor(c, cos_phi, cos_theta):
    if cos_phi > c:
        return F(0)
    if c > cos_theta:
        return F(1)
    span = F(cos_theta - cos_phi)
    if abs(span) < F(1e-7):
        span = F(1e-7)
    return F((c - cos_phi) / span)


def light_vertex(kind, sphere, lights, ambient_term, power, view, p, n, base_diffuse, base_specular):
    p = np.asarray(p, F)
    n = np.asarray(n, F)
    has_normal = F(np.dot(n, n)) >= F(1e-7)
    diffuse = np.zeros(3, F)
    raw = np.zeros(3, F)
    ambient = np.zeros(3, F)
    specular = np.zeros(3, F)
    intensity = F(0)
    for light in lights:
        ltype = light["type"]
        if ltype == 3:
            l = np.asarray(light["direction"], F)
            i = max(F(0), -dot(n, l)) if has_normal else F(0)
            k = F(1)
        else:
            v = np.asarray(light["position"], F) - p
            d = length(v)
            l = v * F(-1 / d) if d > 0 else np.zeros(3, F)
            att = light["attenuation"]
            a = F(1) / F(att[0] + att[1] * d + att[2] * d * d)
            f = spot_factor(dot(l, light["direction"]), light["cos_phi"], light["cos_theta"]) if ltype == 2 else F(1)
            i = max(F(0), dot(n, v) / d) if has_normal and d > 0 else F(0)
            k = F(a * f)
        ld, ls, la = (np.asarray(light[x], F) for x in ("diffuse", "specular", "ambient"))
        if kind == 2:
            intensity += i * k
            diffuse += ld
            ambient += la
        else:
            raw += ld * i * k
            diffuse += (ld * i + la) * k
        if not has_normal:
            continue
        pv = p @ view[:3, :3] + view[3, :3]
        nv = n @ view[:3, :3]
        lv = l @ view[:3, :3]
        e = normalize(-pv)
        h = normalize(e - lv)
        with np.errstate(invalid="ignore"):
            s = F(math.pow(dot(nv, h), power)) if dot(nv, h) >= 0 or float(power).is_integer() else F("nan")
        s = s if s > 0 else F(0)
        specular += ls * s * k

    bd = base_diffuse  # a r g b bytes
    bs = base_specular
    set2 = [0.0, 0.0]
    written = 0
    if kind == 2:
        out_d = [int(min(max(F(bd[1 + c]) * diffuse[c] + (F(ambient_term[c]) + ambient[c]) * F(255), 0), F(254.9999)))
                 for c in range(3)]
        out_s = [min(255, int(F(bs[1 + c]) * min(max(specular[c], F(0)), F(254.9999)))) for c in range(3)]
        set1 = [intensity, intensity]
        if sphere:
            written = 1
            set2 = [dot(n, view[:3, 0]) * F(0.5) + F(0.5), F(0.5) - dot(n, view[:3, 1]) * F(0.5)]
    else:
        hue = maximize(raw)
        shine = maximize(specular)
        out_d = [int(F(bd[1 + c]) * hue[c]) for c in range(3)]
        out_s = [int(F(bs[1 + c]) * shine[c]) for c in range(3)]
        lit = [F(ambient_term[c]) + diffuse[c] for c in range(3)]
        set1 = [max(lit)] * 2
        set2 = [max(specular)] * 2
        written = 1
    return [bd[0]] + out_d + [bs[0]] + out_s + [float(x) for x in set1] + [float(x) for x in set2] + [written]


def numbers(values):
    return " ".join(repr(float(v)) for v in values)


def view_matrix(yaw, pitch, eye):
    cy, sy, cp, sp = math.cos(yaw), math.sin(yaw), math.cos(pitch), math.sin(pitch)
    rot_y = np.array([[cy, 0, -sy], [0, 1, 0], [sy, 0, cy]])
    rot_x = np.array([[1, 0, 0], [0, cp, sp], [0, -sp, cp]])
    r = rot_y @ rot_x
    m = np.eye(4)
    m[:3, :3] = r
    m[3, :3] = -np.asarray(eye) @ r
    return m.astype(F)


def make_light(rng, ltype):
    direction = normalize(rng.uniform(-1, 1, 3))
    theta = rng.uniform(0.3, 1.2)
    phi = theta + rng.uniform(0.1, 0.8)
    return {
        "type": ltype,
        "position": list(rng.integers(-32, 33, 3) / 8.0),
        "direction": list(direction),
        "cos_phi": F(math.cos(phi / 2)),
        "cos_theta": F(math.cos(theta / 2)),
        "diffuse": list(rng.integers(0, 17, 3) / 16.0),
        "specular": list(rng.integers(0, 17, 3) / 16.0),
        "ambient": list(rng.integers(0, 5, 3) / 16.0),
        "attenuation": [1.0, float(rng.integers(0, 5)) / 16.0, float(rng.integers(0, 3)) / 64.0],
    }


def light_numbers(light):
    return ([light["type"]] + list(light["position"]) + list(light["direction"]) +
            [light["cos_phi"], light["cos_theta"]] + list(light["diffuse"]) + list(light["specular"]) +
            list(light["ambient"]) + list(light["attenuation"]))


def row(kind, sphere, lights, ambient_term, power, view, p, n, bd, bs):
    out = light_vertex(kind, sphere, lights, ambient_term, power, view, p, n, bd, bs)
    inputs = ([kind, sphere, len(lights), power] + list(ambient_term) + list(view.flatten()) + list(p) + list(n) +
              list(bd) + list(bs) + [v for light in lights for v in light_numbers(light)])
    return "Toon %s : %s" % (numbers(inputs), numbers(out))


def rows(rng):
    out = []
    view = view_matrix(0.4, -0.3, [1.0, 2.0, -6.0])
    for kind in (1, 2):
        for sphere in ((0, 1) if kind == 2 else (0,)):
            for _ in range(8):
                lights = [make_light(rng, t) for t in rng.choice([1, 2, 3], rng.integers(1, 4))]
                p = list(rng.integers(-16, 17, 3) / 8.0)
                n = list(normalize(rng.uniform(-1, 1, 3)))
                bd = [int(x) for x in rng.integers(0, 256, 4)]
                bs = [int(x) for x in rng.integers(0, 256, 4)]
                ambient_term = list(rng.integers(0, 5, 3) / 16.0)
                power = float(rng.choice([1.0, 4.0, 10.0, 20.0]))
                out.append(row(kind, sphere, lights, ambient_term, power, view, p, n, bd, bs))

    white_light = {"type": 3, "position": [0, 0, 0], "direction": [0.0, 0.0, 1.0], "cos_phi": 1.0, "cos_theta": 1.0,
                   "diffuse": [0.5, 0.5, 0.5], "specular": [0.0, 0.0, 0.0], "ambient": [0.25, 0.25, 0.25],
                   "attenuation": [1.0, 0.0, 0.0]}
    base = [255, 200, 100, 50]
    # A grey lit colour keeps the base colour; the brightness goes to set 1.
    out.append(row(1, 0, [white_light], [0.1, 0.2, 0.3], 10.0, view, [0, 0, 0], [0, 0, -1], base, base))
    # The light from behind leaves the raw colour black: base colour again.
    out.append(row(1, 0, [white_light], [0.1, 0.2, 0.3], 10.0, view, [0, 0, 0], [0, 0, 1], base, base))
    # No lights: base colours, set 1 the ambient term's largest channel, set 2 zero.
    out.append(row(1, 0, [], [0.1, 0.4, 0.3], 10.0, view, [0, 0, 0], [0, 0, -1], base, base))
    # A zero normal: no diffuse or specular term, for both kinds.
    coloured = dict(white_light, diffuse=[0.9, 0.3, 0.1], specular=[1.0, 1.0, 1.0])
    out.append(row(1, 0, [coloured], [0.1, 0.2, 0.3], 1.0, view, [0, 0, 0], [0, 0, 0], base, base))
    out.append(row(2, 1, [coloured], [0.1, 0.2, 0.3], 1.0, view, [0, 0, 0], [0, 0, 0], base, base))
    # Bright lights: type-2 diffuse stops at 254, type-2 specular saturates at 255.
    bright = dict(white_light, type=1, position=[0.0, 0.0, -1.0], diffuse=[4.0, 4.0, 4.0], specular=[6.0, 6.0, 6.0],
                  ambient=[2.0, 2.0, 2.0])
    eye_view = view_matrix(0.0, 0.0, [0.0, 0.0, -5.0])
    out.append(row(2, 0, [bright, bright], [0.5, 0.5, 0.5], 1.0, eye_view, [0, 0, 0], [0, 0, -1], base, base))
    return out


def main(argv):
    output = argv[1] if len(argv) > 1 else DEFAULT_OUTPUT
    rng = np.random.default_rng(72)
    lines = ["# operation inputs : outputs, made by tools/model/make_toon_fixture.py"]
    lines += rows(rng)
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output, "w", encoding="ascii") as stream:
        stream.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
