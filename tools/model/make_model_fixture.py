#!/usr/bin/env python3
"""Writes the model fixtures: a model described line by line, its textures as PNG files, and
numpy's expected results for it; and in a second description (shaped_skin.txt) two shaped quads
skinned over eight bones, one with up to four bones a vertex and one with up to eight.

Nothing reads model files in the player, so the tests fill the model records from this
description (tests/support/model_fixture.h). One record a line, numbers separated by spaces,
'#' starts a comment line. Indices count from 0 in the order of their kind's lines.

  texture FILE ALPHA
      a texture image beside the description; ALPHA 1 when its image has alpha
  material BLEND_MODE BLEND_PARAMETER R G B A TEXTURE
      diffuse colour, first diffuse texture (-1: none)
  frame PARENT NO_CULLING VISIBLE X0 Y0 Z0 X1 Y1 Z1 M00 M01 M02 M03 M10 ... M23
      parent frame (-1: root; parents come first), bounding box in frame space, and the
      frame's local-to-world matrix in the compact form (row r holds column r of the 4 x 4
      row-vector matrix, translation in the fourth element)
  mesh FRAME MATERIAL LATE USE_VERTEX_DIFFUSE VERTEX_ALPHA OPACITY
      meshes come grouped by frame, in frame order
  vertex MESH X Y Z NX NY NZ U V
      a vertex of the mesh, in the frame's space
  triangles MESH I0 I1 I2 ...
      one triangle list of the mesh, indices into the mesh's vertices
  skin MESH VERTEX BONE WEIGHT [BONE WEIGHT ...]
      bones are frame numbers; the vertex follows the bones' matrices by the weights
  shape MESH RATE VERTEX DX DY DZ [VERTEX DX DY DZ ...]
      a shape of the mesh's frame, applied at RATE
  camera V00 ... V33 P00 ... P33
      view and projection matrices (4 x 4, row-vector convention)
  light DX DY DZ DR DG DB AR AG AB
      one directional light: direction, diffuse and ambient colours

Expected results (numpy):

  expect corners FRAME X Y Z x 8
      the box corners through the frame matrix, in the order the drawing culls them
  expect culled FRAME 0|1
      all eight corners outside one and the same plane of the view volume
  expect skinned MESH VERTEX X Y Z
      skinned position (each bone's compact matrix weighted)
  expect shaped MESH VERTEX X Y Z
      position after the shapes, in frame space
  expect shapeskinned MESH VERTEX X Y Z
      the shaped position skinned: each bone's compact matrix weighted, the first bone alone
      when its weight is exactly 1
  expect lit MESH VERTEX R G B
      diffuse x max(0, normal . -direction) + ambient, clamped to 1, with the material's
      diffuse colour

Usage: make_model_fixture.py [OUTPUT_FOLDER]   (default tests/fixtures/model)
"""

import os
import sys
import zlib
import struct

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "model")
DESCRIPTION = "scene.txt"
SHAPED_SKIN_DESCRIPTION = "shaped_skin.txt"
# Corner order of the drawing's culling: indices into (x0, y0, z0, x1, y1, z1).
CORNERS = [(0, 1, 2), (3, 1, 2), (3, 4, 2), (0, 4, 2), (0, 4, 5), (0, 1, 5), (3, 1, 5), (3, 4, 5)]


def png_bytes(pixels):
    """RGBA PNG of an (h, w, 4) uint8 array, written with zlib alone."""
    height, width, _ = pixels.shape
    raw = b"".join(b"\x00" + pixels[y].tobytes() for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def texture(alpha):
    ys, xs = np.mgrid[0:16, 0:16]
    pixels = np.zeros((16, 16, 4), np.uint8)
    pixels[..., 0] = xs * 16
    pixels[..., 1] = ys * 16
    pixels[..., 2] = 128
    pixels[..., 3] = ((xs + ys) * 8).astype(np.uint8) if alpha else 255
    return pixels


def compact(matrix4):
    """Compact 3 x 4 form of a 4 x 4 row-vector matrix: row r = column r."""
    return matrix4[:, :3].T.copy()


def translation(x, y, z):
    m = np.eye(4)
    m[3, :3] = (x, y, z)
    return m


def rotation_z(angle):
    c, s = np.cos(angle), np.sin(angle)
    m = np.eye(4)
    m[0, 0], m[0, 1], m[1, 0], m[1, 1] = c, s, -s, c
    return m


def scaling(x, y, z):
    return np.diag([x, y, z, 1.0])


def rotation_y(angle):
    c, s = np.cos(angle), np.sin(angle)
    m = np.eye(4)
    m[0, 0], m[0, 2], m[2, 0], m[2, 2] = c, -s, s, c
    return m


def look_at(eye, target, up):
    z = target - eye
    z /= np.linalg.norm(z)
    x = np.cross(up, z)
    x /= np.linalg.norm(x)
    y = np.cross(z, x)
    m = np.eye(4)
    m[:3, 0], m[:3, 1], m[:3, 2] = x, y, z
    m[3, :3] = -eye @ x, -eye @ y, -eye @ z
    return m


def perspective(fov, aspect, near, far):
    h = 1.0 / np.tan(fov / 2)
    m = np.zeros((4, 4))
    m[0, 0], m[1, 1] = h / aspect, h
    m[2, 2] = far / (far - near)
    m[2, 3] = 1.0
    m[3, 2] = -near * far / (far - near)
    return m


def culled(corners, view_projection):
    clip = np.hstack([corners, np.ones((8, 1))]) @ view_projection
    x, y, z, w = clip.T
    planes = [x < -w, x > w, y < -w, y > w, z < 0, z > w]
    return int(any(plane.all() for plane in planes))


def fmt(values):
    return " ".join(repr(float(v)) if isinstance(v, (float, np.floating)) else str(v) for v in values)


def build_scene():
    """The scene: a root with two children (one hidden, with a grandchild), a frame far to the
    side, the same frame never culled, and a frame behind the camera."""
    frames = [
        # parent, no culling, visible, box, 4 x 4 matrix
        (-1, 0, 1, (-1, -1, -1, 1, 1, 1), translation(0, 0, 0)),
        (0, 0, 1, (-0.5, -0.5, -0.5, 0.5, 0.5, 0.5), rotation_y(0.5) @ translation(2, 0, 0)),
        (0, 0, 0, (-0.5, -0.5, -0.5, 0.5, 0.5, 0.5), translation(-2, 0, 0)),
        (2, 0, 1, (-0.25, -0.25, -0.25, 0.25, 0.25, 0.25), translation(-2, 1, 0)),
        (-1, 0, 1, (-1, -1, -1, 1, 1, 1), translation(60, 0, 0)),
        (-1, 1, 1, (-1, -1, -1, 1, 1, 1), translation(60, 0, 0)),
        (-1, 0, 1, (-1, -1, -1, 1, 1, 1), translation(0, 0, -40)),
    ]
    textures = [("plain.png", 0), ("alpha.png", 1)]
    materials = [
        # blend mode, parameter, diffuse, texture
        (1, 255, (0.8, 0.6, 0.4, 1.0), -1),
        (1, 255, (1.0, 1.0, 1.0, 1.0), 0),
        (1, 255, (1.0, 1.0, 1.0, 1.0), 1),
        (1, 254, (1.0, 1.0, 1.0, 1.0), -1),
    ]
    meshes = [
        # frame, material, late, vertex diffuse, vertex alpha, opacity
        (0, 0, 0, 0, 0, 1.0),
        (0, 2, 0, 0, 0, 1.0),
        (1, 1, 0, 0, 0, 1.0),
        (1, 3, 1, 0, 0, 1.0),
        (2, 0, 0, 0, 0, 1.0),
        (3, 0, 0, 0, 0, 1.0),
        (4, 0, 0, 0, 0, 1.0),
        (5, 0, 0, 0, 0, 0.999),
        (6, 0, 0, 0, 0, 1.0),
    ]
    return frames, textures, materials, meshes


def skinned_position(frames, weights, position):
    """The position through the weighted bone matrices (bones are frames)."""
    point = np.append(np.array(position, float), 1.0)
    if weights[0][1] == 1.0:
        weights = weights[:1]
    return sum(weight * (compact(frames[bone][4]) @ point) for bone, weight in weights)


def signed_area(a, b, c):
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])


def shaped_skin_lines(quad):
    """Two quads on the root frame, each with a shape, skinned over the root and seven bone
    frames: mesh 0 with up to four bones a vertex, mesh 1 with up to eight (bones in every slot,
    some weights 0). Each vertex's first weight of exactly 1 takes that bone alone."""
    frames = [
        (-1, 1, 1, (-1, -1, -1, 1, 1, 1), np.eye(4)),
        (0, 0, 1, (-1, -1, -1, 1, 1, 1), translation(1.0, 0.25, 0.0)),
        (0, 0, 1, (-1, -1, -1, 1, 1, 1), rotation_y(0.5) @ translation(0.5, 0.0, 0.0)),
        (0, 0, 1, (-1, -1, -1, 1, 1, 1), rotation_z(0.4)),
        (0, 0, 1, (-1, -1, -1, 1, 1, 1), translation(-0.75, 0.5, 0.0)),
        (0, 0, 1, (-1, -1, -1, 1, 1, 1), scaling(1.25, 0.75, 1.0)),
        (0, 0, 1, (-1, -1, -1, 1, 1, 1), rotation_z(-0.3) @ translation(0.25, -0.5, 0.0)),
        (0, 0, 1, (-1, -1, -1, 1, 1, 1), translation(0.5, 0.75, 0.25)),
    ]
    skins = [
        {0: [(3, 1.0)], 1: [(1, 0.5), (2, 0.5)], 2: [(0, 0.25), (3, 0.25), (5, 0.5)],
         3: [(4, 0.125), (5, 0.375), (6, 0.25), (7, 0.25)]},
        {0: [(6, 1.0), (1, 0.5)],
         1: [(bone, 0.125) for bone in range(8)],
         2: [(1, 0.5), (0, 0.0), (2, 0.0), (3, 0.0), (4, 0.25), (5, 0.0), (7, 0.25)],
         3: [(0, 0.125), (1, 0.125), (2, 0.125), (3, 0.125), (4, 0.0625), (5, 0.1875), (6, 0.125), (7, 0.125)]},
    ]
    shapes = [(0.75, {1: (0.25, 0.5, 0.0), 2: (0.5, 0.25, -0.5)}),
              (0.5, {0: (-0.5, -0.25, 0.0), 3: (0.25, 0.5, 0.5)})]
    lines = ["# shaped and skinned quads made by tools/model/make_model_fixture.py; see its description"]
    lines.append(f"material 1 255 {fmt((1.0, 1.0, 1.0, 1.0))} -1")
    for parent, no_culling, visible, box, matrix in frames:
        lines.append(f"frame {parent} {no_culling} {visible} {fmt(box)} {fmt(compact(matrix).ravel())}")
    expectations = []
    lines += [f"mesh 0 0 0 0 0 {fmt([1.0])}" for _skin in skins]
    for mesh, (skin, (rate, deltas)) in enumerate(zip(skins, shapes)):
        placed = []
        for vertex, (position, normal, uv) in enumerate(quad):
            lines.append(f"vertex {mesh} {fmt(position)} {fmt(normal)} {fmt(uv)}")
            shaped = np.array(position, float) + rate * np.array(deltas.get(vertex, (0.0, 0.0, 0.0)))
            placed.append(skinned_position(frames, skin[vertex], shaped))
            expectations.append(f"expect shapeskinned {mesh} {vertex} {fmt(placed[-1])}")
        lines.append(f"triangles {mesh} 0 1 2 0 2 3")
        for vertex, weights in skin.items():
            lines.append(f"skin {mesh} {vertex} " + " ".join(f"{bone} {fmt([weight])}" for bone, weight in weights))
        lines.append(f"shape {mesh} {fmt([rate])} " + " ".join(f"{v} {fmt(d)}" for v, d in deltas.items()))
        # Both triangles keep the quad's winding and stay large enough to cover pixels.
        for a, b, c in ((0, 1, 2), (0, 2, 3)):
            assert signed_area(placed[a], placed[b], placed[c]) > 0.3, (mesh, a, b, c)
    return lines + expectations


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    os.makedirs(out, exist_ok=True)
    frames, textures, materials, meshes = build_scene()
    for name, alpha in textures:
        with open(os.path.join(out, name), "wb") as f:
            f.write(png_bytes(texture(alpha)))

    view = look_at(np.array([0.0, 2.0, -10.0]), np.array([0.0, 0.0, 0.0]), np.array([0.0, 1.0, 0.0]))
    projection = perspective(np.pi / 3, 640 / 480, 1.0, 100.0)
    light_direction = np.array([0.0, -1.0, 1.0]) / np.sqrt(2.0)
    light_diffuse = np.array([0.75, 0.75, 0.75])
    light_ambient = np.array([0.25, 0.25, 0.25])

    # One quad per mesh, in the frame's space.
    quad = [((-0.5, -0.5, 0.0), (0, 0, -1), (0, 1)), ((0.5, -0.5, 0.0), (0, 0, -1), (1, 1)),
            ((0.5, 0.5, 0.0), (0, 0, -1), (1, 0)), ((-0.5, 0.5, 0.0), (0.0, 0.6, -0.8), (0, 0))]

    lines = ["# model fixture made by tools/model/make_model_fixture.py; see its description of the lines"]
    lines += [f"texture {name} {alpha}" for name, alpha in textures]
    for blend, parameter, diffuse, tex in materials:
        lines.append(f"material {blend} {parameter} {fmt(diffuse)} {tex}")
    for parent, no_culling, visible, box, matrix in frames:
        lines.append(f"frame {parent} {no_culling} {visible} {fmt(box)} {fmt(compact(matrix).ravel())}")
    for mesh in meshes:
        lines.append("mesh " + fmt(mesh))
    expectations = []
    for index, (frame, material, *_rest) in enumerate(meshes):
        for vertex, (position, normal, uv) in enumerate(quad):
            lines.append(f"vertex {index} {fmt(position)} {fmt(normal)} {fmt(uv)}")
            n = np.array(normal, float)
            n /= np.linalg.norm(n)
            colour = np.array(materials[material][2][:3])
            lit = np.minimum(1.0, colour * (light_diffuse * max(0.0, n @ -light_direction) + light_ambient))
            expectations.append(f"expect lit {index} {vertex} {fmt(lit)}")
        lines.append(f"triangles {index} 0 1 2 0 2 3")

    # Mesh 0 is skinned between frames 0 and 1; mesh 1 carries a shape.
    skin = {0: [(0, 1.0)], 1: [(0, 0.5), (1, 0.5)], 2: [(1, 1.0)], 3: [(0, 0.25), (1, 0.75)]}
    for vertex, weights in skin.items():
        lines.append(f"skin 0 {vertex} " + " ".join(f"{bone} {fmt([weight])}" for bone, weight in weights))
        position = np.append(np.array(quad[vertex][0], float), 1.0)
        skinned = sum(weight * (compact(frames[bone][4]) @ position) for bone, weight in weights)
        expectations.append(f"expect skinned 0 {vertex} {fmt(skinned)}")
    rate = 0.75
    deltas = {1: (0.0, 0.5, 0.0), 2: (0.25, 0.0, -1.0)}
    lines.append(f"shape 1 {fmt([rate])} " + " ".join(f"{v} {fmt(d)}" for v, d in deltas.items()))
    for vertex, (position, _normal, _uv) in enumerate(quad):
        shaped = np.array(position, float) + rate * np.array(deltas.get(vertex, (0.0, 0.0, 0.0)))
        expectations.append(f"expect shaped 1 {vertex} {fmt(shaped)}")

    lines.append(f"camera {fmt(view.ravel())} {fmt(projection.ravel())}")
    lines.append(f"light {fmt(light_direction)} {fmt(light_diffuse)} {fmt(light_ambient)}")

    view_projection = view @ projection
    for index, (_parent, _no_culling, _visible, box, matrix) in enumerate(frames):
        corners = np.array([[box[a], box[b], box[c]] for a, b, c in CORNERS], float)
        world = np.hstack([corners, np.ones((8, 1))]) @ matrix
        expectations.append(f"expect corners {index} {fmt(world[:, :3].ravel())}")
        expectations.append(f"expect culled {index} {culled(world[:, :3], view_projection)}")

    with open(os.path.join(out, DESCRIPTION), "w", newline="\n") as f:
        f.write("\n".join(lines + expectations) + "\n")
    with open(os.path.join(out, SHAPED_SKIN_DESCRIPTION), "w", newline="\n") as f:
        f.write("\n".join(shaped_skin_lines(quad)) + "\n")


if __name__ == "__main__":
    main()
