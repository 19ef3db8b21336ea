"""The model shader families against numpy: model_shader_families_test.exe draws the fixture's
quad (scaled by 400, seen head-on from 700 in front through the front end's perspective) on Wine's
Direct3D 11 once per case and writes each screen. numpy finds, for every pixel of the quad's
lower-right triangle (where the corner normals are (0, 0, -1) or lean as below), the point of the
quad it shows, and works out that point's colour by the case's shader: a special material kind,
one to three lights per pixel with specular, the first toon kind with the plain texture as both
gradations, the second toon kind (its gradation white, as a toon of that kind without a gradation
texture binds), the second diffuse layer by each blend kind, a specular map or a normal map (the
fixture's 16 x 16 textures, point-sampled; pixels on texel edges are left out), the second toon
kind's sphere map (the plain texture at the view-space normal, added or multiplied), or the special
output (the view-space normal as a colour), or the quad lit by the directional light per pixel
or per vertex (Gouraud: the corners' light interpolated across the triangle) with a shadow map in
use that holds a square between the light and the quad: where the square hides the light, the
light's diffuse light (and, lit per pixel, its specular light) is gone and its ambient light stays;
pixels near the shadow's edge are left out. Every such pixel farther than MARGIN from the
triangle's sides must equal numpy's within TOLERANCE per channel; kind 6, the device's depth as a
grey, must be one grey.

The sphere-map and outline cases lean the quad's normals outward and away from the camera. The
outline (drawn unlit), the quad pushed along them by the outline width (widened to the minimum dot
width on screen), lies behind the quad and shows as a ring. Every pixel of that ring must be the
outline colour and every pixel outside it black, a pixel from each edge left out."""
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

PROGRAM = os.path.join("tests", "media", "windows", "model", "model_shader_families_test.exe")
WIDTH, HEIGHT = 320, 240
TOLERANCE = 3
MARGIN = 0.02  # in the quad's own units (one is 400 world units)
SCALE, DISTANCE = 400.0, 700.0
FIELD_OF_VIEW, NEAR, FAR = 1.0471975803375244, 10.0, 10000.0

# The material (its ambient colour its diffuse one, no emissive, no scene ambient).
DIFFUSE = np.array([0.8, 0.6, 0.4])
SPECULAR = np.array([0.5, 0.5, 0.5])
POWER = 8.0
NORMAL = np.array([0.0, 0.0, -1.0])

# The program's lights, in its order: a directional, a spot and a point light.
LIGHT_DIFFUSE = np.array([0.5, 0.375, 0.5])
LIGHT_SPECULAR = np.array([0.375, 0.375, 0.375])
LIGHT_AMBIENT = np.array([0.0625, 0.125, 0.0625])
ATTENUATION = (1.0, 0.002, 0.0)
RANGE = 5000.0
DIRECTIONAL = np.array([0.3, -0.5, 1.0]) / np.linalg.norm([0.3, -0.5, 1.0])
SPOT_POSITION = np.array([-200.0, 100.0, -300.0])
SPOT_DIRECTION = -SPOT_POSITION / np.linalg.norm(SPOT_POSITION)
SPOT_THETA, SPOT_PHI, SPOT_FALLOFF = 0.5, 1.0, 1.0
POINT_POSITION = np.array([150.0, 150.0, -300.0])

# name: material type, lights, per-pixel setting, second layer (its blend kind + 1), map (1 the
# plain texture as specular map, 2 as normal map), then where given: the sphere map's blend kind
# (1 multiplied, 2 added; the plain texture), the special output, the outline width and minimum dot
# width, the shadow map in use (as the program draws)
CASES = {
    "type3": (3, 1, 0, 0, 0), "type4": (4, 1, 0, 0, 0), "type5": (5, 1, 0, 0, 0),
    "type6": (6, 1, 0, 0, 0), "type7": (7, 1, 0, 0, 0), "type8": (8, 1, 0, 0, 0),
    "pixel_lights_1": (0, 1, 1, 0, 0), "pixel_lights_2": (0, 2, 1, 0, 0), "pixel_lights_3": (0, 3, 1, 0, 0),
    "toon2_lit": (2, 2, 0, 0, 0), "toon2_pixel_lit": (2, 3, 1, 0, 0), "toon2_unlit": (2, 0, 0, 0, 0),
    "layer_blend": (0, 0, 0, 1, 0), "layer_add": (0, 0, 0, 2, 0), "layer_multiply": (0, 0, 0, 3, 0),
    "layer_multiply2": (0, 0, 0, 4, 0), "layer_pixel_lit": (0, 1, 1, 2, 0), "specular_map": (0, 1, 1, 0, 1),
    "toon1_lit": (1, 1, 0, 0, 0), "toon1_pixel_lit": (1, 2, 1, 0, 0), "normal_map": (0, 1, 1, 0, 2),
    "toon2_sphere_add": (2, 2, 1, 0, 0, 2), "toon2_sphere_multiply": (2, 1, 0, 0, 0, 1),
    "special_output": (0, 1, 0, 0, 0, 0, 1), "special_output_normal_map": (0, 1, 1, 0, 2, 0, 1),
    "toon2_outline": (2, 0, 0, 0, 0, 0, 0, 0.25, 1e-6),
    "toon1_outline_dot_width": (1, 0, 0, 0, 0, 0, 0, 0.001, 0.06),
    "shadow_pixel_lit": (0, 1, 1, 0, 0, 0, 0, 0, 0, 1), "shadow_vertex_lit": (0, 1, 0, 0, 0, 0, 0, 0, 0, 1),
}
# The occluder square the shadow map holds: centre (x, y), half size, depth z (in front of the quad).
OCCLUDER = (40.0, 20.0, 50.0, -200.0)
SHADOW_EDGE = 10.0  # world units either side of the shadow's edge left out (the map's texels are 5)
OUTLINE_COLOUR = np.array([0.125, 0.25, 0.875])
# The corner normals of the sphere-map and outline cases: (+-0.5, +-0.5, sqrt(0.5)), by the signs
# of each corner's position; across the quad they are (x, y, sqrt(0.5)) at its point (x, y).
LEAN_OUT, LEAN_BACK = 0.5, np.sqrt(0.5)


def fields(case):
    """A case's ten fields, the ones it leaves out zero."""
    return tuple(case) + (0,) * (10 - len(case))
# The normal map's frame: tangent and binormal the program writes beside the corners' normal.
TANGENT, BINORMAL = np.array([1.0, 0.0, 0.0]), np.array([0.0, 1.0, 0.0])


def on_texel_edge(coordinate):
    """Whether a texture coordinate lies within 0.05 texel of an edge between two texels (the
    clamped ends are not)."""
    texel = coordinate * 16
    return (np.abs(texel - np.round(texel)) < 0.05) & (texel > 0.05) & (texel < 15.95)


def fixture_texture(alpha, u, v):
    """The fixture's 16 x 16 texture (tools/model/make_model_fixture.py) point-sampled and clamped
    at (u, v): RGBA, 0-1."""
    x = np.clip(np.floor(u * 16), 0, 15)
    y = np.clip(np.floor(v * 16), 0, 15)
    a = (x + y) * 8 if alpha else np.full(x.shape, 255.0)
    return np.stack([x * 16, y * 16, np.full(x.shape, 128.0), a], axis=-1) / 255.0


def projection():
    """The front end's perspective: (m00, m11, m22, m32); the aspect is height / width."""
    cotangent = 1.0 / np.tan(np.float32(FIELD_OF_VIEW) / 2)
    return cotangent * HEIGHT / WIDTH, cotangent, FAR / (FAR - NEAR), -NEAR * FAR / (FAR - NEAR)


def quad_points():
    """For every pixel: the quad's own coordinates (u, v) of the point it shows, and the view-space
    position of that point (the camera looks along +z from 700 in front, so view = world + 700 z)."""
    m00, m11, _, _ = projection()
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH]
    ndc_x = (xs + 0.5) / (WIDTH / 2) - 1.0
    ndc_y = 1.0 - (ys + 0.5) / (HEIGHT / 2)
    view = np.stack([ndc_x * DISTANCE / m00, ndc_y * DISTANCE / m11, np.full(xs.shape, DISTANCE)], axis=-1)
    return view[..., 0] / SCALE, view[..., 1] / SCALE, view


def light_sums(view, count, normal=NORMAL):
    """Ambient, diffuse and specular sums of the first `count` lights at view positions, with the
    device light formula (attenuation and spot cone as the shaders apply them)."""
    ambient = np.zeros(view.shape)
    diffuse = np.zeros(view.shape)
    specular = np.zeros(view.shape)
    eye = view + np.array([0.0, 0.0, -DISTANCE])  # world position of the point
    for index in range(count):
        kind = (3, 2, 1)[index]
        if kind == 3:
            to_light = np.broadcast_to(-DIRECTIONAL, view.shape)
            factor = np.ones(view.shape[:2])
        else:
            position = SPOT_POSITION if kind == 2 else POINT_POSITION
            offset = position - eye
            distance = np.linalg.norm(offset, axis=-1)
            to_light = offset / distance[..., None]
            a0, a1, a2 = ATTENUATION
            factor = np.where(distance * distance > RANGE * RANGE, 0.0,
                              1.0 / (a0 + a1 * distance + a2 * distance * distance))
            if kind == 2:
                outer, inner = np.cos(SPOT_PHI / 2), np.cos(SPOT_THETA / 2)
                rho = (-to_light) @ SPOT_DIRECTION
                cone = np.clip((rho - outer) / (inner - outer), 0.0, 1.0)
                factor = factor * np.where(rho <= outer, 0.0, np.where(cone >= 1.0, 1.0, cone ** SPOT_FALLOFF))
        ambient += factor[..., None] * LIGHT_AMBIENT * DIFFUSE
        lambert = np.maximum(np.sum(to_light * normal, axis=-1), 0.0)
        diffuse += (factor * lambert)[..., None] * LIGHT_DIFFUSE
        to_eye = -view / np.linalg.norm(view, axis=-1, keepdims=True)
        half = to_eye + to_light
        half = half / np.linalg.norm(half, axis=-1, keepdims=True)
        nh = np.sum(half * normal, axis=-1)
        shine = np.where(nh > 0.0, np.power(np.maximum(nh, 1e-30), POWER) * factor, 0.0)
        specular += shine[..., None] * LIGHT_SPECULAR
    return ambient, diffuse, specular


def mapped_normal(u, v):
    """The normal map's normal at quad point (u, v): the plain texel's rgb x 2 - 1 in the tangent,
    binormal, normal frame, made unit. Where the texel's vector is nearly zero (texel (8, 8): each
    part 1 / 255) a step of one in a texel byte turns the normal round: those pixels are nan."""
    t = fixture_texture(False, u + 0.5, 0.5 - v)[..., :3] * 2.0 - 1.0
    normal = t[..., :1] * TANGENT + t[..., 1:2] * BINORMAL + t[..., 2:] * NORMAL
    length = np.linalg.norm(normal, axis=-1, keepdims=True)
    return np.where(length > 0.1, normal / length, np.nan)


def unshadowed(view):
    """1 where the directional light reaches the quad point of each view position past the
    occluder, 0 where the occluder hides it, nan near the shadow's edge."""
    x, y, half, z = OCCLUDER
    # The point on the occluder's plane the light passes on its way to the quad (world z 0).
    depth = -z / DIRECTIONAL[2]
    dx = np.abs(view[..., 0] - DIRECTIONAL[0] * depth - x)
    dy = np.abs(view[..., 1] - DIRECTIONAL[1] * depth - y)
    lit = np.where((dx < half) & (dy < half), 0.0, 1.0)
    near = ((np.abs(dx - half) < SHADOW_EDGE) & (dy < half + SHADOW_EDGE)) | \
        ((np.abs(dy - half) < SHADOW_EDGE) & (dx < half + SHADOW_EDGE))
    return np.where(near, np.nan, lit)


def gouraud(u, v, lights):
    """The light sums of the lower-right triangle's corners (-0.5, -0.5), (0.5, -0.5), (0.5, 0.5)
    interpolated to quad points (u, v): the quad lies at one depth, so the interpolation is linear."""
    corners = np.array([[(-0.5, -0.5), (0.5, -0.5), (0.5, 0.5)]]) * SCALE
    at = np.concatenate([corners, np.full((1, 3, 1), DISTANCE)], axis=-1)
    weights = np.stack([0.5 - u, u - v, v + 0.5], axis=-1)
    return tuple(weights @ sums[0] for sums in light_sums(at, lights))


def expected_colours(case):
    """numpy's colour (0-1 floats) of every pixel, meaningful inside the quad."""
    material_type, lights, pixel_lighting, layer, texture_map, sphere, special = fields(case)[:7]
    shadow = fields(case)[9]
    specular_map, normal_map = texture_map == 1, texture_map == 2
    u, v, view = quad_points()
    shape = view.shape
    # The camera turns nothing: view-space directions are the world's.
    if normal_map:
        normal = mapped_normal(u, v)
    elif sphere or fields(case)[7] or fields(case)[8]:
        leaning = np.stack([u, v, np.full(u.shape, LEAN_BACK)], axis=-1)
        normal = leaning / np.linalg.norm(leaning, axis=-1, keepdims=True)
    else:
        normal = np.broadcast_to(NORMAL, shape)
    if special:
        return normal * 0.5 + 0.5
    if material_type in (3, 7):
        return np.broadcast_to(DIFFUSE, shape)
    if material_type in (4, 8):
        return np.ones(shape)  # the white graph stands for the missing texture
    if material_type == 5:
        return np.broadcast_to(NORMAL * 0.5 + 0.5, shape)
    if material_type == 6:
        return None  # the device's depth: checked to be one grey
    ambient, diffuse, specular = light_sums(view, lights, normal)
    if shadow:
        # Only the directional light (light 0) is cast: its diffuse and specular light are shadowed.
        assert lights == 1 and material_type == 0
        lit = unshadowed(view)[..., None]
        if pixel_lighting:
            diffuse, specular = diffuse * lit, specular * lit
        else:
            # Per vertex only the diffuse light is shadowed, at each pixel; the rest is interpolated.
            ambient, diffuse, specular = gouraud(u, v, lights)
            colour = np.clip(np.clip(ambient, 0.0, 1.0) + DIFFUSE * diffuse * lit, 0.0, 1.0)
            return np.clip(colour + np.clip(SPECULAR * specular, 0.0, 1.0), 0.0, 1.0)
    # The quad's texture coordinates: (0, 1) at corner (-0.5, -0.5), (1, 0) at (0.5, 0.5).
    first = fixture_texture(False, u + 0.5, 0.5 - v)[..., :3] if layer or specular_map else 1.0
    added = np.clip(SPECULAR * specular, 0.0, 1.0) if not layer else np.zeros(shape)
    if material_type == 1:
        # The gradations (the plain texture) at (brightness, 0.5): the diffuse one times the
        # material diffuse, the specular one times the material specular; without lights the
        # brightness is 1. Brightnesses on a texel edge are not compared.
        g = np.clip(diffuse.max(axis=-1), 0.0, 1.0) if lights else np.ones(shape[:2])
        s = np.clip(specular.max(axis=-1), 0.0, 1.0)
        half = np.full(g.shape, 0.5)
        colour = np.clip(ambient + DIFFUSE * fixture_texture(False, g, half)[..., :3], 0.0, 1.0)
        added = np.clip(SPECULAR * fixture_texture(False, s, half)[..., :3], 0.0, 1.0)
        colour = np.where((on_texel_edge(g) | on_texel_edge(s))[..., None], np.nan, colour)
    elif material_type == 2:
        colour = np.clip(ambient + DIFFUSE, 0.0, 1.0)
        if sphere:
            # The sphere map at (x / 2 + 1/2, 1/2 - y / 2) of the view-space normal, added (2) or
            # multiplied (1); then times the white gradation. Points on a sphere texel edge are
            # not compared.
            at_u, at_v = normal[..., 0] * 0.5 + 0.5, 0.5 - normal[..., 1] * 0.5
            texel = fixture_texture(False, at_u, at_v)[..., :3]
            colour = np.clip(colour + texel, 0.0, 1.0) if sphere == 2 else colour * texel
            colour = np.where((on_texel_edge(at_u) | on_texel_edge(at_v))[..., None], np.nan, colour)
    elif lights == 0:
        colour = np.broadcast_to(DIFFUSE, shape)
    else:
        assert pixel_lighting
        colour = np.clip(ambient + DIFFUSE * diffuse, 0.0, 1.0)
    colour = colour * first
    if layer:
        second = fixture_texture(True, u + 0.5, 0.5 - v)
        rgb, alpha = second[..., :3], second[..., 3:]
        colour = [None, colour * (1 - alpha) + rgb * alpha, np.minimum(colour + rgb, 1.0), colour * rgb,
                  np.minimum(colour * rgb * 2, 1.0)][layer]
    if specular_map:
        added = added * first
    return np.clip(colour + added, 0.0, 1.0)


def checked_pixels():
    """The pixels of the lower-right triangle (corners 0, 1, 2) away from its sides."""
    u, v, _ = quad_points()
    inside = (u > -0.5 + MARGIN) & (u < 0.5 - MARGIN) & (v > -0.5 + MARGIN) & (v < 0.5 - MARGIN)
    # Away from the texel edges, where point sampling may fall either way.
    texel_x, texel_y = (u + 0.5) * 16, (0.5 - v) * 16
    clear = (np.abs(texel_x - np.round(texel_x)) > 0.05) & (np.abs(texel_y - np.round(texel_y)) > 0.05)
    return inside & (v < u - MARGIN) & clear


def outline_width(width, minimum_dot_width):
    """The width the outline is pushed by: widened, when the material's width covers fewer pixels
    at the frame's place (the origin) along the camera's right than the minimum dot width (1.125
    below 1e-7), by their ratio."""
    m00 = projection()[0]
    pixels = width * m00 * (WIDTH / 2) / DISTANCE
    dot = 1.125 if minimum_dot_width < 1e-7 else minimum_dot_width
    if dot <= pixels:
        return width
    return width * 1e7 if pixels < 1e-8 else width * dot / pixels


def ring_pixels(width):
    """The pixels of the outline ring and those outside it, each a pixel away from the quad's and
    the outline's edges. Both are squares on screen: the quad's corners (+-0.5, +-0.5, 0) and the
    outline's pushed along the leaning normals, scaled by SCALE, seen from DISTANCE."""
    m00 = projection()[0]
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH]
    # Pixels from the screen's centre along the farther axis (m00 x WIDTH / 2 = m11 x HEIGHT / 2).
    reach = np.maximum(np.abs(xs + 0.5 - WIDTH / 2), np.abs(ys + 0.5 - HEIGHT / 2))
    quad = m00 * (WIDTH / 2) * 0.5 * SCALE / DISTANCE
    outline = m00 * (WIDTH / 2) * (0.5 + LEAN_OUT * width) * SCALE / (DISTANCE + LEAN_BACK * width * SCALE)
    return (reach > quad + 1) & (reach < outline - 1), reach > outline + 1


class ModelShaderFamilies(unittest.TestCase):
    def test_each_family_matches_numpys_picture(self):
        # A program that is not built fails the test (a skipped test would pass without it).
        self.assertTrue(os.path.exists(os.path.join(wine_program.build_folder(), PROGRAM)),
                        "model_shader_families_test.exe is not built")
        with tempfile.TemporaryDirectory() as folder:
            # The pictures only: the log case, run beside this one by ctest, counts lines of the
            # log file that a second library start would begin again.
            result = wine_program.run_program(
                PROGRAM, "--gtest_filter=ModelShaderFamilies.EachFamilyDrawsTheQuad",
                variables={"DV_MODEL_FAMILY_PICTURES_FOLDER": wine_program.windows_path(folder)}, timeout=240)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:])
            checked = checked_pixels()
            for name, case in CASES.items():
                with self.subTest(case=name):
                    drawn = written_pictures.read_screen_picture(os.path.join(folder, name + ".rgba"), WIDTH, HEIGHT)
                    colours = expected_colours(case)
                    if colours is None:
                        grey = drawn[checked]
                        self.assertTrue((grey == grey[:, :1]).all(), "not a grey")
                        self.assertLessEqual(int(grey.max() - grey.min()), 1)
                        self.assertTrue(0 < grey.min() < 255)
                        continue
                    self.expect_pixels(drawn, np.round(colours * 255.0), checked)
                    width, dot = fields(case)[7:9]
                    if width or dot:
                        ring, outside = ring_pixels(outline_width(width, dot))
                        self.assertGreater(int(ring.sum()), 100, "the outline shows")
                        outline = np.broadcast_to(np.round(OUTLINE_COLOUR * 255.0), drawn.shape)
                        self.expect_pixels(drawn, outline, ring)
                        self.expect_pixels(drawn, np.zeros(drawn.shape), outside)

    def expect_pixels(self, drawn, want, checked):
        error = np.abs(drawn - want).max(axis=-1)
        bad = checked & ~np.isnan(error) & (error > TOLERANCE)
        first = np.argwhere(bad)[:5]
        self.assertEqual(int(bad.sum()), 0, "of %d pixels, e.g. %s" % (int(checked.sum()), [
            ((int(x), int(y)), drawn[y, x].tolist(), want[y, x].tolist()) for y, x in first]))

    def test_cases_differ(self):
        # The table is not degenerate: every light added and the toon kind change the picture.
        checked = checked_pixels()
        pictures = {name: np.nan_to_num(np.round(expected_colours(case) * 255.0)[checked])
                    for name, case in CASES.items() if expected_colours(case) is not None}
        for first, second in (("pixel_lights_1", "pixel_lights_2"), ("pixel_lights_2", "pixel_lights_3"),
                              ("pixel_lights_3", "toon2_pixel_lit"), ("toon2_lit", "toon2_unlit"),
                              ("type3", "type5"), ("type4", "type5"), ("layer_blend", "layer_add"),
                              ("layer_add", "layer_multiply"), ("layer_multiply", "layer_multiply2"),
                              ("layer_add", "layer_pixel_lit"), ("pixel_lights_1", "specular_map"),
                              ("pixel_lights_1", "normal_map"), ("toon1_lit", "toon2_lit"),
                              ("toon1_lit", "toon1_pixel_lit"), ("toon2_lit", "toon2_sphere_add"),
                              ("toon2_unlit", "toon2_sphere_multiply"),
                              ("type5", "special_output_normal_map"), ("pixel_lights_1", "shadow_pixel_lit"),
                              ("shadow_pixel_lit", "shadow_vertex_lit")):
            self.assertGreater(np.abs(pictures[first] - pictures[second]).max(), 10, (first, second))
        self.assertGreater(int(checked.sum()), 1000)
        # The shadow falls on the compared pixels and leaves lit ones beside it.
        lit = unshadowed(quad_points()[2])[checked]
        self.assertGreater(int((lit == 0).sum()), 300)
        self.assertGreater(int((lit == 1).sum()), 1000)


if __name__ == "__main__":
    unittest.main()
