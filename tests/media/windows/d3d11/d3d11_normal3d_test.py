"""The 3-D drawing shaders against numpy: d3d11_normal3d_test.exe sets each scene's lights,
material, fog and transforms through the front end, draws a triangle of vertex kind 5 with
per-vertex lighting (up to three lights), per-pixel lighting (four or more) or none, and fog,
and writes each picture. The 3-D draw preparation takes the diffuse and specular colours from
the vertices and the ambient and emissive ones from the material. Near the corners and at the
centre every pixel must equal, within 2 per channel, the Direct3D 9 light and fog formulas
computed here: at the vertices and interpolated across the triangle, or at the pixel itself when
lit per pixel, where a shadow map can take lights 0-2 away."""
import math
import os
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))))
from tests.support import wine_program, written_pictures  # noqa: E402

PROGRAM = os.path.join("tests", "media", "windows", "d3d11", "d3d11_normal3d_test.exe")
SIZE = 64

# The triangle in view space (pixels of the target, depth z), its normals and vertex colours.
POSITIONS = np.array([(4, 4, 20), (60, 8, 40), (10, 60, 30)], dtype=np.float64)
NORMALS = np.array([(0, 0, -1), (0.3, 0.2, -1), (-0.4, 0.3, -1)], dtype=np.float64)
VERTEX_COLOURS = np.array([(1, 0, 0, 1), (0, 1, 0, 1), (0, 0, 1, 1)], dtype=np.float64)
VERTEX_SPECULAR = np.array([40, 40, 40]) / 255.0

MATERIAL_AMBIENT = np.array([0.2, 0.3, 0.4])
MATERIAL_EMISSIVE = np.array([0.05, 0.0, 0.1])
POWER = 8.0
GLOBAL_AMBIENT = np.array([0.1, 0.1, 0.1])
FOG_COLOUR = np.array([0x20, 0x40, 0x80]) / 255.0
FOG_START, FOG_END = 15.0, 50.0


def light(kind, position, direction, range_, a0, a1, a2, theta=0.0, phi=0.0, falloff=1.0, scale=1.0):
    """A light whose colours are the program's times scale (rounded to a float, as it holds them)."""
    colours = {name: np.float32(np.array(rgb, dtype=np.float32) * np.float32(scale)).astype(np.float64)
               for name, rgb in (("diffuse", [1.0, 0.9, 0.8]), ("specular", [0.6, 0.7, 0.8]),
                                 ("ambient", [0.2, 0.25, 0.3]))}
    return dict(kind=kind, position=np.array(position, dtype=np.float64),
                direction=np.array(direction, dtype=np.float64), range=range_, attenuation=(a0, a1, a2),
                theta=theta, phi=phi, falloff=falloff, **colours)


SUN = light(3, (0, 0, 0), (0.3, -0.5, 1.0), 0, 1, 0, 0)
SPOT = light(2, (32, 32, -60), (0, 0, 1), 1000.0, 1.0, 0, 0, 0.6, 1.2, 2.0)
# name: lighting, lights, specular, fog mode, fog density, shadow (as the program draws)
SCENES = {
    "directional": (1, [SUN], 1, 0, 1.0, 0),
    "point_range": (1, [light(1, (32, 32, 0), (0, 0, 1), 50.0, 0.5, 0.01, 0.0002)], 1, 0, 1.0, 0),
    "spot_cone": (1, [SPOT], 0, 0, 1.0, 0),
    "spot_inner_and_outer": (1, [light(2, (4, 4, -20), (0, 0, 1), 1000.0, 1.0, 0, 0, 0.5, 1.0, 1.0)], 0, 0, 1.0, 0),
    "three_lights": (1, [light(3, (0, 0, 0), (-0.2, 0.4, 1.0), 0, 1, 0, 0), SPOT,
                         light(1, (10, 50, 10), (0, 0, 1), 100.0, 0.8, 0.02, 0.0)], 1, 0, 1.0, 0),
    "fog_linear": (1, [SUN], 0, 3, 1.0, 0),
    "fog_exp": (1, [SUN], 0, 1, 0.03, 0),
    "fog_exp2": (1, [SUN], 0, 2, 0.03, 0),
    "unlit_fog_linear": (0, [], 0, 3, 1.0, 0),
    "pixel_directional": (1, [light(3, (0, 0, 0), (0.3, -0.5, 1.0), 0, 1, 0, 0, scale=0.3),
                              light(3, (0, 0, 0), (-0.6, 0.2, 1.0), 0, 1, 0, 0, scale=0.2),
                              light(3, (0, 0, 0), (0.1, 0.7, 0.5), 0, 1, 0, 0, scale=0.25),
                              light(3, (0, 0, 0), (0.5, 0.5, 1.0), 0, 1, 0, 0, scale=0.15)], 1, 0, 1.0, 0),
    "pixel_points": (1, [light(1, (32, 32, 0), (0, 0, 1), 50.0, 0.5, 0.01, 0.0002, scale=0.25),
                         light(1, (12, 14, 10), (0, 0, 1), 18.0, 1.0, 0.0, 0.002, scale=0.5),
                         light(1, (52, 14, 30), (0, 0, 1), 30.0, 0.3, 0.05, 0.0, scale=0.4),
                         light(1, (18, 46, 20), (0, 0, 1), 40.0, 1.0, 0.02, 0.0, scale=0.4)], 1, 0, 1.0, 0),
    "pixel_spots": (1, [light(2, (32, 32, -60), (0, 0, 1), 1000.0, 1.0, 0, 0, 0.6, 1.2, 2.0, scale=0.3),
                        light(2, (4, 4, -20), (0, 0, 1), 1000.0, 1.0, 0, 0, 0.5, 1.0, 1.0, scale=0.3),
                        light(2, (50, 10, 0), (0, 0, 1), 1000.0, 0.8, 0.01, 0, 0.4, 0.9, 3.0, scale=0.3),
                        light(2, (14, 50, -10), (0.1, -0.1, 1), 80.0, 1.0, 0, 0, 0.7, 1.4, 0.5, scale=0.3)],
                    1, 0, 1.0, 0),
    "pixel_six_mixed": (1, [light(3, (0, 0, 0), (0.0, 0.0, 1.0), 0, 1, 0, 0, scale=0.1),
                            light(3, (0, 0, 0), (0.7, 0.1, 1.0), 0, 1, 0, 0, scale=0.15),
                            light(2, (50, 10, 0), (0, 0, 1), 1000.0, 0.8, 0.01, 0, 0.4, 0.9, 3.0, scale=0.3),
                            light(2, (14, 50, -10), (0.1, -0.1, 1), 80.0, 1.0, 0, 0, 0.7, 1.4, 0.5, scale=0.3),
                            light(1, (12, 14, 10), (0, 0, 1), 18.0, 1.0, 0.0, 0.002, scale=0.5),
                            light(1, (52, 14, 30), (0, 0, 1), 30.0, 0.3, 0.05, 0.0, scale=0.4)], 1, 1, 0.03, 0),
    "pixel_shadow": (1, [light(3, (0, 0, 0), (0.3, -0.5, 1.0), 0, 1, 0, 0, scale=0.3),
                         light(2, (32, 32, -60), (0, 0, 1), 1000.0, 1.0, 0, 0, 0.6, 1.2, 2.0, scale=0.3),
                         light(1, (32, 32, 0), (0, 0, 1), 50.0, 0.5, 0.01, 0.0002, scale=0.25),
                         light(1, (18, 46, 20), (0, 0, 1), 40.0, 1.0, 0.02, 0.0, scale=0.4)], 1, 0, 1.0, 1),
}
# Left of this column the program's shadow map puts lights 0-2 in shadow.
SHADOW_EDGE = 32


def unit(v):
    return v / np.linalg.norm(v)


def light_factor(lamp, point):
    """Attenuation x spot factor of one light at a point and the direction to the light, or None
    when the light does not reach the point."""
    if lamp["kind"] == 3:
        return 1.0, -unit(lamp["direction"])
    offset = lamp["position"] - point
    distance = np.linalg.norm(offset)
    if distance > lamp["range"]:
        return None
    to_light = offset / distance
    a0, a1, a2 = lamp["attenuation"]
    factor = 1.0 / (a0 + a1 * distance + a2 * distance * distance)
    if lamp["kind"] == 2:
        rho = float(np.dot(unit(lamp["direction"]), -to_light))
        inner, outer = math.cos(lamp["theta"] / 2), math.cos(lamp["phi"] / 2)
        if rho <= outer:
            return None
        if rho < inner:
            factor *= ((rho - outer) / (inner - outer)) ** lamp["falloff"]
    return factor, to_light


def lit_point(point, normal, lights, specular_on, diffuse_colour, specular_colour, shades=None):
    """Diffuse colour (RGBA) and specular colour at one point of the given diffuse (RGBA) and
    specular (RGB) colours, as Direct3D 9 lights it; shades scales the diffuse and specular light
    of each light (1 unshadowed)."""
    normal = unit(normal)
    ambient = np.zeros(3)
    diffuse = np.zeros(3)
    specular = np.zeros(3)
    for index, lamp in enumerate(lights):
        reach = light_factor(lamp, point)
        if reach is None:
            continue
        factor, to_light = reach
        ambient += factor * lamp["ambient"] * MATERIAL_AMBIENT
        factor *= shades[index] if shades is not None else 1.0
        diffuse += factor * lamp["diffuse"] * max(float(np.dot(normal, to_light)), 0.0)
        halfway = unit(unit(-point) + to_light)
        nh = float(np.dot(normal, halfway))
        if nh > 0:
            specular += factor * lamp["specular"] * nh ** POWER
    colour = np.clip(GLOBAL_AMBIENT * MATERIAL_AMBIENT + MATERIAL_EMISSIVE + ambient + diffuse_colour[:3] * diffuse,
                     0, 1)
    added = np.clip(specular_colour * specular, 0, 1) if specular_on else np.zeros(3)
    return np.append(colour, diffuse_colour[3]), added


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


def per_pixel(scene):
    return scene[0] and len(scene[1]) > 3


def expected_pixel(scene, pixel, weights):
    lighting, lights, specular_on, fog_mode, density, shadow = scene
    colours, addeds, fogs = [], [], []
    for index in range(3):
        if lighting:
            colour, added = lit_point(POSITIONS[index], NORMALS[index], lights, specular_on, VERTEX_COLOURS[index],
                                      VERTEX_SPECULAR)
        else:
            colour, added = VERTEX_COLOURS[index], (VERTEX_SPECULAR if specular_on else np.zeros(3))
        colours.append(colour)
        addeds.append(added)
        fogs.append(fog_factor(fog_mode, density, POSITIONS[index][2]))
    colour = np.dot(weights, np.array(colours))
    added = np.dot(weights, np.array(addeds))
    if per_pixel(scene):
        # The view position and the unit vertex normals interpolated, lit at the pixel.
        normal = np.dot(weights, np.array([unit(n) for n in NORMALS]))
        in_shadow = shadow and pixel[0] < SHADOW_EDGE
        shades = [0.0 if in_shadow and index < 3 else 1.0 for index in range(len(lights))]
        colour, added = lit_point(np.dot(weights, POSITIONS), normal, lights, specular_on,
                                  np.dot(weights, VERTEX_COLOURS), VERTEX_SPECULAR, shades)
    fog = float(np.dot(weights, np.array(fogs)))
    rgb = np.clip(colour[:3] + added, 0, 1)
    rgb = FOG_COLOUR + (rgb - FOG_COLOUR) * fog
    return np.round(rgb * 255.0)


class D3D11Normal3D(unittest.TestCase):
    def test_lit_triangles_match_the_direct3d9_formulas(self):
        # A program that is not built fails the test (a skipped test would pass without it).
        self.assertTrue(os.path.exists(os.path.join(wine_program.build_folder(), PROGRAM)),
                        "d3d11_normal3d_test.exe is not built")
        with tempfile.TemporaryDirectory() as folder:
            result = wine_program.run_program(PROGRAM, "--gtest_filter=D3D11Normal3D.LitTriangles*",
                                              variables={"DV_D3D11_NORMAL3D_FOLDER": wine_program.windows_path(folder)},
                                              timeout=240)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            for name, scene in SCENES.items():
                drawn = written_pictures.read_screen_picture(os.path.join(folder, name + ".rgba"), SIZE, SIZE)
                for (x, y), weights in sample_points():
                    with self.subTest(scene=name, pixel=(x, y)):
                        want = expected_pixel(scene, (x, y), weights)
                        self.assertLessEqual(int(np.abs(drawn[y, x] - want).max()), 2,
                                             "drawn %s expected %s" % (drawn[y, x], want))

    def test_scenes_light_differently(self):
        # The table is not degenerate: the scenes give distinct colours at the centre.
        centre = sample_points()[3][1]
        colours = {tuple(expected_pixel(scene, (24, 24), centre)) for scene in SCENES.values()}
        self.assertEqual(len(colours), len(SCENES))

    def test_per_pixel_scenes_need_every_light_and_the_pixel(self):
        # Each per-pixel scene differs from itself without its last light and from the colours
        # interpolated from the vertices; the shadow darkens its left samples only.
        for name, scene in SCENES.items():
            if not per_pixel(scene):
                continue
            lighting, lights, specular_on, fog_mode, density, shadow = scene
            dark = light(1, (0, 0, -1000), (0, 0, 1), 0.0, 1, 0, 0)
            fewer = (lighting, lights[:-1] + [dark], specular_on, fog_mode, density, shadow)
            unshadowed = (lighting, lights, specular_on, fog_mode, density, 0)
            with self.subTest(scene=name):
                self.assertTrue(any(np.any(expected_pixel(scene, pixel, weights) != expected_pixel(fewer, pixel, weights))
                                    for pixel, weights in sample_points()))
                shaded = [np.any(expected_pixel(scene, pixel, weights) != expected_pixel(unshadowed, pixel, weights))
                          for pixel, weights in sample_points()]
                self.assertEqual(shaded, [bool(shadow) and pixel[0] < SHADOW_EDGE for pixel, _ in sample_points()])


if __name__ == "__main__":
    unittest.main()
