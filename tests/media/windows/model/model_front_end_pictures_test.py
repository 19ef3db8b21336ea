"""A model quad against numpy on both Direct3D devices: model_front_end_pictures_test.exe sets
camera, perspective projection, light and fog through the graphics front end, draws the
fixture's quad on Wine's Direct3D 11 and Direct3D 9 and writes each screen. numpy lights the
four corners with the Direct3D 9 light formula, gives them linear fog factors by their view
depth, projects them with the front end's perspective and interpolates colour and fog factor
perspective-correctly across the quad's two triangles before the fog blends; a cull mode drops the quad when its screen winding is the culled
one. Every pixel farther than EDGE pixels from the quad's outline must equal numpy's within
TOLERANCE per channel (the devices light and interpolate in floats and round to 8 bits)."""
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

PROGRAM = os.path.join("tests", "media", "windows", "model", "model_front_end_pictures_test.exe")
WIDTH, HEIGHT = 320, 240
TOLERANCE = 2
EDGE = 1.5

# The fixture's quad (tools/model/make_model_fixture.py): corners, normals, triangles, material.
CORNERS = np.array([(-0.5, -0.5, 0.0), (0.5, -0.5, 0.0), (0.5, 0.5, 0.0), (-0.5, 0.5, 0.0)])
NORMALS = np.array([(0, 0, -1), (0, 0, -1), (0, 0, -1), (0.0, 0.6, -0.8)])
TRIANGLES = [(0, 1, 2), (0, 2, 3)]
MATERIAL = np.array([0.8, 0.6, 0.4])
SCALE = 400.0

# The program's light: directional along (0.3, -0.5, 1) or a point light; its colours.
DIRECTION = np.array([0.3, -0.5, 1.0]) / np.linalg.norm([0.3, -0.5, 1.0])
POINT = np.array([150.0, 150.0, -300.0])
ATTENUATION = (0.4, 0.001, 0.0)
LIGHT_DIFFUSE, LIGHT_AMBIENT = 0.75, 0.25
# The front end's default fog (linear from 0 to 1500, white) and perspective projection.
FOG_START, FOG_END = 0.0, 1500.0
FIELD_OF_VIEW, NEAR, FAR = 1.0471975803375244, 10.0, 10000.0

FRONT, SLANT, BEHIND = (0, 0, -700), (350, 250, -600), (0, 0, 700)
# name: eye, point light, fog, cull mode (as the program draws)
SCENES = {
    "directional": (FRONT, 0, 0, 0),
    "point": (FRONT, 1, 0, 0),
    "fog_linear": (FRONT, 0, 1, 0),
    "projected": (SLANT, 0, 0, 0),
    "projected_point_fog": (SLANT, 1, 1, 0),
    "cull_back_from_front": (FRONT, 0, 0, 1),
    "cull_front_from_front": (FRONT, 0, 0, 2),
    "cull_back_from_behind": (BEHIND, 0, 0, 1),
    "cull_front_from_behind": (BEHIND, 0, 0, 2),
}


def look_at(eye, target, up):
    z = target - eye
    z = z / np.linalg.norm(z)
    x = np.cross(up, z)
    x = x / np.linalg.norm(x)
    y = np.cross(z, x)
    m = np.eye(4)
    m[:3, 0], m[:3, 1], m[:3, 2] = x, y, z
    m[3, :3] = -eye @ x, -eye @ y, -eye @ z
    return m


def perspective():
    """The front end's projection: the aspect is height / width and scales x."""
    cotangent = 1.0 / np.tan(FIELD_OF_VIEW / 2)
    m = np.zeros((4, 4))
    m[0, 0], m[1, 1] = cotangent * HEIGHT / WIDTH, cotangent
    m[2, 2] = FAR / (FAR - NEAR)
    m[2, 3] = 1.0
    m[3, 2] = -NEAR * FAR / (FAR - NEAR)
    return m


def corner_colours(point_light):
    """RGB of the four corners as Direct3D 9 lights them (emissive, specular and the scene's
    ambient light all zero, the material's ambient colour its diffuse one), and their positions."""
    positions = CORNERS * SCALE
    colours = []
    for position, normal in zip(positions, NORMALS):
        normal = normal / np.linalg.norm(normal)
        if point_light:
            offset = POINT - position
            distance = np.linalg.norm(offset)
            to_light = offset / distance
            a0, a1, a2 = ATTENUATION
            factor = 1.0 / (a0 + a1 * distance + a2 * distance * distance)
        else:
            to_light, factor = -DIRECTION, 1.0
        lit = factor * MATERIAL * (LIGHT_AMBIENT + LIGHT_DIFFUSE * max(float(normal @ to_light), 0.0))
        colours.append(np.clip(lit, 0.0, 1.0))
    return np.array(colours), positions


def expected_picture(scene):
    """numpy's picture (HEIGHT x WIDTH x 3 floats 0-255) and each pixel's distance from the
    quad's outline."""
    eye, point_light, fog, cull = scene
    colours, positions = corner_colours(point_light)
    view = look_at(np.array(eye, float), np.zeros(3), np.array([0.0, 1.0, 0.0]))
    homogeneous = np.hstack([positions, np.ones((4, 1))])
    in_view = homogeneous @ view
    # The fog factor is interpolated on its own and blends the interpolated colour with white.
    factors = np.clip((FOG_END - in_view[:, 2]) / (FOG_END - FOG_START), 0.0, 1.0) if fog else np.ones(4)
    clip = in_view @ perspective()
    w = clip[:, 3]
    screen = np.stack([(clip[:, 0] / w + 1) * WIDTH / 2, (1 - clip[:, 1] / w) * HEIGHT / 2], axis=1)
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH]
    px, py = xs + 0.5, ys + 0.5
    picture = np.zeros((HEIGHT, WIDTH, 3))
    # Distance from the outline: the four sides of the quad.
    distance = np.full((HEIGHT, WIDTH), np.inf)
    for i in range(4):
        a, b = screen[i], screen[(i + 1) % 4]
        d = b - a
        t = np.clip(((px - a[0]) * d[0] + (py - a[1]) * d[1]) / (d @ d), 0.0, 1.0)
        distance = np.minimum(distance, np.hypot(px - a[0] - t * d[0], py - a[1] - t * d[1]))
    a, b, c = screen[0], screen[1], screen[2]
    # Screen y grows downwards: a positive cross product turns clockwise.
    clockwise = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]) > 0
    if (cull == 1 and not clockwise) or (cull == 2 and clockwise):
        return picture, distance
    for triangle in TRIANGLES:
        a, b, c = (screen[i] for i in triangle)
        area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])
        wa = ((b[0] - px) * (c[1] - py) - (c[0] - px) * (b[1] - py)) / area
        wb = ((c[0] - px) * (a[1] - py) - (a[0] - px) * (c[1] - py)) / area
        wc = 1.0 - wa - wb
        inside = (wa >= 0) & (wb >= 0) & (wc >= 0)
        # Perspective-correct weights: each screen weight over the corner's w.
        weights = np.stack([wa / w[triangle[0]], wb / w[triangle[1]], wc / w[triangle[2]]], axis=-1)
        weights /= weights.sum(axis=-1, keepdims=True)
        colour = weights @ colours[list(triangle)]
        factor = (weights @ factors[list(triangle)])[..., None]
        colour = colour * factor + (1.0 - factor)
        picture[inside] = colour[inside] * 255.0
    return picture, distance


class ModelFrontEndPictures(unittest.TestCase):
    def test_each_scene_matches_numpys_picture_on_both_devices(self):
        # A program that is not built fails the test (a skipped test would pass without it).
        self.assertTrue(os.path.exists(os.path.join(wine_program.build_folder(), PROGRAM)),
                        "model_front_end_pictures_test.exe is not built")
        with tempfile.TemporaryDirectory() as folder:
            result = wine_program.run_program(PROGRAM, "--gtest_filter=*ModelFrontEndPictures*",
                                              variables={"DV_MODEL_PICTURES_FOLDER": wine_program.windows_path(folder)},
                                              timeout=240)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            for api in ("d3d11", "d3d9"):
                for name, scene in SCENES.items():
                    with self.subTest(api=api, scene=name):
                        drawn = written_pictures.read_screen_picture(
                            os.path.join(folder, "%s_%s.rgba" % (api, name)), WIDTH, HEIGHT)
                        want, distance = expected_picture(scene)
                        clear = distance > EDGE
                        error = np.abs(drawn - np.round(want)).max(axis=-1)
                        bad = clear & (error > TOLERANCE)
                        first = np.argwhere(bad)[:5]
                        self.assertEqual(int(bad.sum()), 0, "of %d pixels, e.g. %s" % (int(clear.sum()), [
                            ((int(x), int(y)), drawn[y, x].tolist(), np.round(want[y, x]).tolist()) for y, x in first]))

    def test_scenes_differ(self):
        # The table is not degenerate: light, fog and projection each change the picture, and
        # exactly the culled scenes are empty.
        pictures = {name: expected_picture(scene)[0] for name, scene in SCENES.items()}
        drawn = [name for name, picture in pictures.items() if picture.any()]
        self.assertEqual(sorted(set(SCENES) - set(drawn)), ["cull_back_from_front", "cull_front_from_behind"])
        for first, second in (("directional", "point"), ("directional", "fog_linear"),
                              ("directional", "projected"), ("projected", "projected_point_fog")):
            self.assertGreater(np.abs(pictures[first] - pictures[second]).max(), 10, (first, second))


if __name__ == "__main__":
    unittest.main()
