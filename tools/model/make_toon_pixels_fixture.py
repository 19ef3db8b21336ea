#!/usr/bin/env python3
"""Writes numpy's picture of the model fixture's toon quad drawn on the fixed-function path, and
the gradation texture it is drawn with.

The quad is mesh 4 of scene.txt (make_model_fixture.py), given a type-1 toon material with the
fixture's diffuse colour (ambient equal to diffuse, no specular, no scene ambient), lit by one
directional light. Its normals are replaced by the ones below: they lean away from the camera and
outward, so the outline, pushed along them, lies behind the quad and shows as a ring around it.
Both gradations are gradation.png, read with point filtering and clamped addresses; the diffuse
gradation blends by its texels' alpha (kind 0), the specular one too.

What the drawing does, step by step, as this script computes it:
- per vertex, the processor toon lighting (make_toon_fixture.light_vertex): the hue of the lit
  colour times the material colour as the vertex colour, the brightness as texture-coordinate set 1
  and the highlight (none here) as set 2;
- per pixel, the vertex colour; the diffuse gradation texel at the interpolated brightness, blended
  over it by the texel's alpha; the specular gradation texel at set 2 (texel 0) blended by its alpha
  between the highlight (black) and that colour;
- the outline: the quad again with every vertex moved by its normal x the outline width, in the
  outline colour, drawn behind the quad.

The screen is the test's: a world point (x, y) lands on pixel (40 + 20 x, 40 - 20 y); pixel
centres are at whole coordinates, as Direct3D 9 samples them; the left and top edges belong to
a shape, the right and bottom ones do not.

Lines of toon_pixels.txt:
  light DX DY DZ DR DG DB AR AG AB       directional light: direction, diffuse, ambient
  outline WIDTH R G B                    outline width and colour
  normal VERTEX NX NY NZ                 the quad's normals, by vertex of mesh 4
  gradation FILE                         the gradation texture beside this file
  brightness VERTEX VALUE                texture-coordinate set 1 (u = v) of the vertex
  colour VERTEX A R G B                  the vertex colour the lighting writes
  pixels X0 Y0 WIDTH HEIGHT              then HEIGHT lines of WIDTH pixels as RRGGBB hex
                                         (000000: nothing drawn)

Usage: make_toon_pixels_fixture.py [OUTPUT_FOLDER]   (default tests/fixtures/model)
"""

import math
import os
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, ROOT)

from tools.model.make_model_fixture import png_bytes  # noqa: E402
from tools.model.make_toon_fixture import light_vertex  # noqa: E402

DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "model")
SCENE = os.path.join(ROOT, "tests", "fixtures", "model", "scene.txt")
OUTPUT = "toon_pixels.txt"
GRADATION = "gradation.png"
F = np.float32

QUAD_MESH = 4
SCALE, ORIGIN = 20.0, 40.0
REGION = (0, 0, 80, 80)  # x0, y0, width, height of the picture kept

# Its gradation steps fall half-way between pixel centres.
LIGHT_DIRECTION = (-0.46, 0.0, -math.sqrt(1 - 0.46 * 0.46))
LIGHT_DIFFUSE = (0.75, 0.75, 0.75)
LIGHT_AMBIENT = (0.25, 0.25, 0.25)
OUTLINE_WIDTH = 0.5
OUTLINE_COLOUR = (0.125, 0.25, 0.875)
# Unit normals leaning outward (x, y half a unit toward the corner) and away from the camera.
BACK = math.sqrt(0.5)


def gradation_texels():
    """16 x 16 RGBA, every row the same: texel 0 without alpha (no highlight), then dark, middle
    and light bands, each laid over the lit colour by its alpha."""
    row = np.zeros((16, 4), np.uint8)
    row[0] = (255, 255, 255, 0)
    row[1:8] = (48, 64, 128, 160)
    row[8:10] = (160, 160, 176, 96)
    row[10:16] = (255, 248, 224, 192)
    return np.repeat(row[None, :, :], 16, axis=0)


def quad():
    """Positions (4 x 3) and the triangle indices of mesh 4, and its material's diffuse colour."""
    positions, triangles, meshes, materials = [], [], [], []
    with open(SCENE) as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[0] == "material":
                materials.append([float(v) for v in fields[3:7]])
            elif fields[0] == "mesh":
                meshes.append(int(fields[2]))
            elif fields[0] == "vertex" and int(fields[1]) == QUAD_MESH:
                positions.append([float(v) for v in fields[2:5]])
            elif fields[0] == "triangles" and int(fields[1]) == QUAD_MESH:
                triangles = [int(v) for v in fields[2:]]
    return np.array(positions, F), triangles, materials[meshes[QUAD_MESH]]


def normals(positions):
    return np.array([[0.5 * math.copysign(1, p[0]), 0.5 * math.copysign(1, p[1]), BACK] for p in positions], F)


def material_bytes(colour):
    return [min(255, max(0, int(F(c) * F(255)))) for c in colour]


def light_quad(positions, vertex_normals, diffuse, direction=LIGHT_DIRECTION, light_diffuse=LIGHT_DIFFUSE,
               light_ambient=LIGHT_AMBIENT):
    """Per vertex: (a, r, g, b) diffuse bytes, the brightness of texture-coordinate set 1 and the
    highlight of set 2. The material's ambient colour is its diffuse one."""
    colour = np.asarray(diffuse[:3], F)
    light = {
        "type": 3,
        "direction": list(direction),
        "diffuse": list(np.asarray(light_diffuse, F) * colour),
        "specular": [0.0, 0.0, 0.0],
        "ambient": list(np.asarray(light_ambient, F) * colour),
    }
    bytes_ = material_bytes(diffuse)
    base_diffuse = [bytes_[3], bytes_[0], bytes_[1], bytes_[2]]
    out = []
    for p, n in zip(positions, vertex_normals):
        lit = light_vertex(1, False, [light], [0.0, 0.0, 0.0], 0.0, np.eye(4, dtype=F), p, n, base_diffuse, [0, 0, 0, 0])
        out.append((lit[0:4], lit[8], lit[10]))
    return out


def screen(point):
    return np.array([ORIGIN + SCALE * point[0], ORIGIN - SCALE * point[1]])


def weights(a, b, c, x, y):
    """Barycentric weights of (x, y) in the screen triangle a b c, and the twice-signed area."""
    area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    edges = ((b, c), (c, a), (a, b))
    return [((q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])) / area for p, q in edges], area


def inside(a, b, c, x, y):
    """Whether the sample (x, y) belongs to the triangle: an edge through it counts only when it
    is a top or a left edge."""
    w, area = weights(a, b, c, x, y)
    for e, (p, q) in zip(w, ((b, c), (c, a), (a, b))):
        dx, dy = (q[0] - p[0]) * np.sign(area), (q[1] - p[1]) * np.sign(area)
        top_left = (dy == 0 and dx > 0) or dy < 0
        if e < 0 or (e == 0 and not top_left):
            return False
    return True


def covering(corners, triangles, x, y):
    """The triangle (three vertex numbers) that covers the sample, or None."""
    for t in range(0, len(triangles), 3):
        tri = triangles[t:t + 3]
        if inside(*(corners[i] for i in tri), x, y):
            return tri
    return None


def interpolate(corners, tri, values, x, y):
    w, _ = weights(*(corners[i] for i in tri), x, y)
    return sum(np.asarray(values[v], np.float64) * w[i] for i, v in enumerate(tri))


def blend_by_alpha(texel, under):
    a = texel[3] / 255.0
    return texel[:3] * a + under * (1 - a)


def texel_index(u):
    return min(15, max(0, int(math.floor(u * 16))))


def gradation_texel(corners, tri, values, x, y):
    """The point-filtered texel at the interpolated coordinate. A quarter pixel either way must
    read the same colour, so the picture does not hang on rounding in the rasteriser."""
    texels = gradation_texels()[0]
    index = texel_index(interpolate(corners, tri, values, x, y))
    for dx, dy in ((-0.25, -0.25), (0.25, -0.25), (-0.25, 0.25), (0.25, 0.25)):
        if any(texels[texel_index(interpolate(corners, tri, values, x + dx, y + dy))] != texels[index]):
            raise SystemExit(f"pixel ({x}, {y}) lies on a gradation step: move the light")
    return index


def picture(positions, triangles, vertex_normals, lit):
    texels = gradation_texels()[0].astype(np.float64)
    corners = [screen(p) for p in positions]
    pushed = [screen(p + n * F(OUTLINE_WIDTH)) for p, n in zip(positions, vertex_normals)]
    outline = np.array([min(255, int(F(c) * F(255))) for c in OUTLINE_COLOUR], np.float64)
    colours = [entry[0][1:4] for entry in lit]
    brightness = [entry[1] for entry in lit]
    highlight = [entry[2] for entry in lit]
    x0, y0, width, height = REGION
    out = np.zeros((height, width, 3), np.uint8)
    for y in range(y0, y0 + height):
        for x in range(x0, x0 + width):
            tri = covering(corners, triangles, x, y)
            if tri is not None:
                colour = interpolate(corners, tri, colours, x, y)
                colour = blend_by_alpha(texels[gradation_texel(corners, tri, brightness, x, y)], colour)
                # The highlight colour is the vertex specular (black here) times the texel.
                shine = texels[gradation_texel(corners, tri, highlight, x, y)]
                colour = blend_by_alpha(np.concatenate([np.zeros(3), shine[3:]]), colour)
                out[y - y0, x - x0] = np.floor(colour + 0.5)
            elif covering(pushed, triangles, x, y) is not None:
                out[y - y0, x - x0] = outline
    return out


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    os.makedirs(out, exist_ok=True)
    positions, triangles, diffuse = quad()
    vertex_normals = normals(positions)
    lit = light_quad(positions, vertex_normals, diffuse)
    pixels = picture(positions, triangles, vertex_normals, lit)
    with open(os.path.join(out, GRADATION), "wb") as f:
        f.write(png_bytes(gradation_texels()))
    lines = [
        "# numpy's picture of the toon quad: tools/model/make_toon_pixels_fixture.py",
        f"light {fmt(LIGHT_DIRECTION)} {fmt(LIGHT_DIFFUSE)} {fmt(LIGHT_AMBIENT)}",
        f"outline {fmt([OUTLINE_WIDTH, *OUTLINE_COLOUR])}",
    ]
    lines += [f"normal {v} {fmt(n)}" for v, n in enumerate(vertex_normals)]
    lines.append(f"gradation {GRADATION}")
    lines += [f"brightness {v} {float(entry[1])!r}" for v, entry in enumerate(lit)]
    lines += [f"colour {v} {' '.join(str(int(c)) for c in entry[0])}" for v, entry in enumerate(lit)]
    x0, y0, width, height = REGION
    lines.append(f"pixels {x0} {y0} {width} {height}")
    lines += [" ".join(f"{r:02x}{g:02x}{b:02x}" for r, g, b in row) for row in pixels]
    with open(os.path.join(out, OUTPUT), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
