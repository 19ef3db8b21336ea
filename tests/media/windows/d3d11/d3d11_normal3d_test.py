"""The 3-D drawing shaders against numpy: d3d11_normal3d_test.exe draws a triangle of vertex kind
5 per scene with per-vertex lighting (or unlit) and fog, and writes each picture. Near the
corners and at the centre every pixel must equal, within 2 per channel, the Direct3D 9 light
and fog formulas computed here at the vertices and interpolated across the triangle."""
import math
import os
import sys
import tempfile
import unittest

try:
    import numpy as np
except ImportError:
    # numpy comes from the system's package (tools/setup.sh).
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))))
from tests.support import wine_program  # noqa: E402

PROGRAM = os.path.join("tests", "media", "windows", "d3d11", "d3d11_normal3d_test.exe")
SIZE = 64

# The triangle in view space (pixels of the target, depth z), its normals and vertex colours.
POSITIONS = np.array([(4, 4, 20), (60, 8, 40), (10, 60, 30)], dtype=np.float64)
NORMALS = np.array([(0, 0, -1), (0.3, 0.2, -1), (-0.4, 0.3, -1)], dtype=np.float64)
VERTEX_COLOURS = np.array([(1, 0, 0, 1), (0, 1, 0, 1), (0, 0, 1, 1)], dtype=np.float64)
VERTEX_SPECULAR = np.array([40, 40, 40]) / 255.0

MATERIAL_DIFFUSE = np.array([0.8, 0.6, 0.4, 1.0])
MATERIAL_AMBIENT = np.array([0.2, 0.3, 0.4])
MATERIAL_SPECULAR = np.array([0.5, 0.5, 0.5])
MATERIAL_EMISSIVE = np.array([0.05, 0.0, 0.1])
POWER = 8.0
GLOBAL_AMBIENT = np.array([0.1, 0.1, 0.1])
FOG_COLOUR = np.array([0x20, 0x40, 0x80]) / 255.0
FOG_START, FOG_END = 15.0, 50.0


def light(kind, position, direction, range_, a0, a1, a2, theta=0.0, phi=0.0, falloff=1.0):
    return dict(kind=kind, position=np.array(position, dtype=np.float64),
                direction=np.array(direction, dtype=np.float64), range=range_, attenuation=(a0, a1, a2),
                theta=theta, phi=phi, falloff=falloff, diffuse=np.array([1.0, 0.9, 0.8]),
                specular=np.array([0.6, 0.7, 0.8]), ambient=np.array([0.2, 0.25, 0.3]))


SUN = light(3, (0, 0, 0), (0.3, -0.5, 1.0), 0, 1, 0, 0)
# name: lighting, lights, specular, fog mode, fog density (as the program draws)
SCENES = {
    "directional": (1, [SUN], 1, 0, 1.0),
    "point_range": (1, [light(1, (32, 32, 0), (0, 0, 1), 50.0, 0.5, 0.01, 0.0002)], 1, 0, 1.0),
    "spot_cone": (1, [light(2, (32, 32, -60), (0, 0, 1), 1000.0, 1.0, 0, 0, 0.6, 1.2, 2.0)], 0, 0, 1.0),
    "spot_inner_and_outer": (1, [light(2, (4, 4, -20), (0, 0, 1), 1000.0, 1.0, 0, 0, 0.5, 1.0, 1.0)], 0, 0, 1.0),
    "three_lights": (1, [light(3, (0, 0, 0), (-0.2, 0.4, 1.0), 0, 1, 0, 0),
                         light(2, (32, 32, -60), (0, 0, 1), 1000.0, 1.0, 0, 0, 0.6, 1.2, 2.0),
                         light(1, (10, 50, 10), (0, 0, 1), 100.0, 0.8, 0.02, 0.0)], 1, 0, 1.0),
    "fog_linear": (1, [SUN], 0, 3, 1.0),
    "fog_exp": (1, [SUN], 0, 1, 0.03),
    "fog_exp2": (1, [SUN], 0, 2, 0.03),
    "unlit_fog_linear": (0, [], 0, 3, 1.0),
}


def unit(v):
    return v / np.linalg.norm(v)


def lit_vertex(point, normal, lights, specular_on):
    """Diffuse colour (RGBA) and specular colour of one vertex, as Direct3D 9 lights it."""
    normal = unit(normal)
    ambient = np.zeros(3)
    diffuse = np.zeros(3)
    specular = np.zeros(3)
    for lamp in lights:
        if lamp["kind"] == 3:
            to_light = -unit(lamp["direction"])
            factor = 1.0
        else:
            offset = lamp["position"] - point
            distance = np.linalg.norm(offset)
            if distance > lamp["range"]:
                continue
            to_light = offset / distance
            a0, a1, a2 = lamp["attenuation"]
            factor = 1.0 / (a0 + a1 * distance + a2 * distance * distance)
            if lamp["kind"] == 2:
                rho = float(np.dot(unit(lamp["direction"]), -to_light))
                inner, outer = math.cos(lamp["theta"] / 2), math.cos(lamp["phi"] / 2)
                if rho <= outer:
                    continue
                if rho < inner:
                    factor *= ((rho - outer) / (inner - outer)) ** lamp["falloff"]
        ambient += factor * lamp["ambient"] * MATERIAL_AMBIENT
        diffuse += factor * lamp["diffuse"] * max(float(np.dot(normal, to_light)), 0.0)
        halfway = unit(unit(-point) + to_light)
        nh = float(np.dot(normal, halfway))
        if nh > 0:
            specular += factor * lamp["specular"] * nh ** POWER
    colour = np.clip(GLOBAL_AMBIENT * MATERIAL_AMBIENT + MATERIAL_EMISSIVE + ambient + MATERIAL_DIFFUSE[:3] * diffuse,
                     0, 1)
    added = np.clip(MATERIAL_SPECULAR * specular, 0, 1) if specular_on else np.zeros(3)
    return np.append(colour, MATERIAL_DIFFUSE[3]), added


def fog_factor(mode, density, depth):
    if mode == 1:
        return min(max(math.exp(-depth * density), 0.0), 1.0)
    if mode == 2:
        return min(max(math.exp(-(depth * density) ** 2), 0.0), 1.0)
    if mode == 3:
        return min(max((FOG_END - depth) / (FOG_END - FOG_START), 0.0), 1.0)
    return 1.0


def sample_points():
    """Pixels near the three corners and at the centre, with their barycentric weights."""
    screen = POSITIONS[:, :2]
    points = []
    for weights in ((0.8, 0.1, 0.1), (0.1, 0.8, 0.1), (0.1, 0.1, 0.8), (1 / 3, 1 / 3, 1 / 3)):
        centre = np.dot(weights, screen)
        x, y = int(centre[0]), int(centre[1])
        # The weights of that pixel's centre, where the rasteriser evaluates it.
        a, b, c = screen
        matrix = np.array([[b[0] - a[0], c[0] - a[0]], [b[1] - a[1], c[1] - a[1]]])
        u, v = np.linalg.solve(matrix, np.array([x + 0.5, y + 0.5]) - a)
        points.append(((x, y), np.array([1 - u - v, u, v])))
    return points


def expected_pixel(scene, weights):
    lighting, lights, specular_on, fog_mode, density = scene
    colours, addeds, fogs = [], [], []
    for index in range(3):
        if lighting:
            colour, added = lit_vertex(POSITIONS[index], NORMALS[index], lights, specular_on)
        else:
            colour, added = VERTEX_COLOURS[index], (VERTEX_SPECULAR if specular_on else np.zeros(3))
        colours.append(colour)
        addeds.append(added)
        fogs.append(fog_factor(fog_mode, density, POSITIONS[index][2]))
    colour = np.dot(weights, np.array(colours))
    added = np.dot(weights, np.array(addeds))
    fog = float(np.dot(weights, np.array(fogs)))
    rgb = np.clip(colour[:3] + added, 0, 1)
    rgb = FOG_COLOUR + (rgb - FOG_COLOUR) * fog
    return np.round(np.append(rgb, colour[3]) * 255.0)


class D3D11Normal3D(unittest.TestCase):
    def test_lit_triangles_match_the_direct3d9_formulas(self):
        if not os.path.exists(os.path.join(wine_program.build_folder(), PROGRAM)):
            self.skipTest("d3d11_normal3d_test.exe is not built")
        with tempfile.TemporaryDirectory() as folder:
            result = wine_program.run_program(PROGRAM, "--gtest_filter=D3D11Normal3D.LitTriangles*",
                                              variables={"DV_D3D11_NORMAL3D_FOLDER": wine_program.windows_path(folder)},
                                              timeout=240)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            for name, scene in SCENES.items():
                with open(os.path.join(folder, name + ".rgba"), "rb") as stream:
                    drawn = np.frombuffer(stream.read(), dtype=np.uint8).reshape(SIZE, SIZE, 4).astype(np.int16)
                for (x, y), weights in sample_points():
                    with self.subTest(scene=name, pixel=(x, y)):
                        want = expected_pixel(scene, weights)
                        self.assertLessEqual(int(np.abs(drawn[y, x] - want).max()), 2,
                                             "drawn %s expected %s" % (drawn[y, x], want))

    def test_scenes_light_differently(self):
        # The table is not degenerate: the scenes give distinct colours at the centre.
        centre = sample_points()[3][1]
        colours = {tuple(expected_pixel(scene, centre)) for scene in SCENES.values()}
        self.assertEqual(len(colours), len(SCENES))


if __name__ == "__main__":
    unittest.main()
