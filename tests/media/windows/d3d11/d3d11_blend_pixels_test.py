"""Blended drawing on the Direct3D 11 device against numpy and against the software renderer.

d3d11_blend_pixels_test.exe draws its scenes twice, once per renderer, and writes the images it
drew with, the scene list and every picture. Here each scene is computed again with numpy from
the blend presets of the Direct3D 11 back end (factors and operations per blend mode) and the
colour maths of the texture-stage sets (per pixel-shader class): every pixel within 1 per channel,
2 under bilinear sampling. The software renderer's pictures of the modes it draws must equal the
device's within 2 per channel (4 for its truncating additive and subtractive modes), exactly for
opaque graphs in mode 0 at whole positions."""
import os
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))))
from tests.support import wine_program  # noqa: E402

PICTURE = 24
CELL = 16

ZERO, ONE, SRC_COLOR, INV_SRC_COLOR, SRC_ALPHA, INV_SRC_ALPHA = 1, 2, 3, 4, 5, 6
DEST_ALPHA, INV_DEST_ALPHA, DEST_COLOR, INV_DEST_COLOR, SRC_ALPHA_SAT = 7, 8, 9, 10, 11
ADD, SUBTRACT, REV_SUBTRACT, MIN, MAX = 1, 2, 3, 4, 5

# Blend mode: (class, enable, colour source, destination, op, alpha source, destination, op, discard).
PRESETS = {
    0: (0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    1: (0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    2: (0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    3: (0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 1),
    4: (0, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 0),
    5: (0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    6: (0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    7: (0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    8: (0, 1, ZERO, ONE, ADD, ZERO, ONE, ADD, 0),
    9: (0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 0),
    10: (2, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    11: (1, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 1),
    12: (3, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    13: (3, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    14: (0, 1, ONE, ZERO, ADD, ONE, ZERO, ADD, 0),
    15: (0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    16: (0, 1, SRC_ALPHA, ONE, REV_SUBTRACT, SRC_ALPHA, ONE, REV_SUBTRACT, 1),
    17: (4, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    18: (4, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1),
    19: (4, 1, ONE, ONE, REV_SUBTRACT, ONE, ONE, REV_SUBTRACT, 1),
    20: (5, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    21: (6, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    22: (6, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1),
    23: (0, 1, ZERO, ZERO, ADD, ZERO, ZERO, ADD, 0),
    24: (0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    25: (0, 1, ONE, ONE, ADD, ZERO, ONE, ADD, 0),
    26: (0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, ZERO, ONE, ADD, 0),
    27: (0, 1, ZERO, INV_SRC_COLOR, ADD, ZERO, INV_SRC_ALPHA, ADD, 0),
    28: (0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    29: (0, 1, SRC_ALPHA, ONE, ADD, ONE, ONE, ADD, 0),
    30: (0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, INV_SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),
    31: (0, 1, ONE, INV_SRC_COLOR, ADD, INV_SRC_COLOR, INV_SRC_COLOR, ADD, 0),
    32: (0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),
}
# Custom factor and operation numbers of the front end to the values above.
CUSTOM_FACTORS = [ZERO, ONE, SRC_COLOR, INV_SRC_COLOR, SRC_ALPHA, INV_SRC_ALPHA, DEST_COLOR, INV_DEST_COLOR,
                  DEST_ALPHA, INV_DEST_ALPHA, SRC_ALPHA_SAT]
CUSTOM_OPS = [ADD, SUBTRACT, REV_SUBTRACT, MIN, MAX]
# The modes the software renderer draws.
SOFT_MODES = {0, 1, 2, 3, 4, 10, 11}


def load_argb(path, width, height):
    """A 0xAARRGGBB image file as floats 0-1, channels R, G, B, A."""
    with open(path, "rb") as stream:
        words = np.frombuffer(stream.read(), dtype="<u4").reshape(height, width)
    channels = [(words >> shift) & 255 for shift in (16, 8, 0, 24)]
    return np.stack(channels, axis=-1).astype(np.float64) / 255.0


def factor(kind, source, source_alpha, dest, dest_alpha):
    return {
        ZERO: 0.0 * source, ONE: 1.0 + 0.0 * source, SRC_COLOR: source, INV_SRC_COLOR: 1.0 - source,
        SRC_ALPHA: source_alpha + 0.0 * source, INV_SRC_ALPHA: 1.0 - source_alpha + 0.0 * source,
        DEST_ALPHA: dest_alpha + 0.0 * source, INV_DEST_ALPHA: 1.0 - dest_alpha + 0.0 * source,
        DEST_COLOR: dest, INV_DEST_COLOR: 1.0 - dest,
        SRC_ALPHA_SAT: np.minimum(source_alpha, 1.0 - dest_alpha) + 0.0 * source,
    }[kind]


def operate(op, a, b):
    return {ADD: a + b, SUBTRACT: a - b, REV_SUBTRACT: b - a, MIN: np.minimum(a, b), MAX: np.maximum(a, b)}[op]


def blend(enable, factors, colour, alpha, dest, dest_alpha):
    """The output merger: colour (h, w, 3) and alpha (h, w) over the destination."""
    if not enable:
        return colour
    source_factor, dest_factor, op = factors[:3]
    if op in (MIN, MAX):
        return np.clip(operate(op, colour, dest), 0, 1)
    a = colour * factor(source_factor, colour, alpha[..., None], dest, dest_alpha[..., None])
    b = dest * factor(dest_factor, colour, alpha[..., None], dest, dest_alpha[..., None])
    return np.clip(operate(op, a, b), 0, 1)


def class_colour(klass, texel, diffuse, vertex_alpha):
    """The colour of a texel modulated by the diffuse colour, as the stage set of the class makes it."""
    complement = klass in (2, 5)
    rgb = (1.0 - texel if complement else texel) * diffuse
    if klass in (3, 6):
        rgb = np.clip(rgb * 4.0, 0, 1)
    if klass in (4, 5, 6):
        rgb = rgb * vertex_alpha
    return rgb


def ramp(parameter, border_range):
    """The soft border's scale z and offset w of the blend texture's value."""
    if border_range <= 64:
        z, total, knee = 4.0, 1280, 1024
        above = lambda t: ((t - 1024) * 64 // 256) / 255.0  # noqa: E731
    elif border_range <= 128:
        z, total, knee = 2.0, 768, 512
        above = lambda t: ((t - 512) * 128 // 256) / 255.0  # noqa: E731
    else:
        z, total, knee = 1.0, 512, 256
        above = lambda t: ((t - 256) * 255 // 256) / 255.0  # noqa: E731
    t = total - total * parameter // 255
    w = (255 - 255 * t // knee) / -255.0 if t < knee else above(t)
    return z, w


def sample(image, gx, gy, bilinear):
    """The image sampled at graph positions gx, gy (texels), clamped at its edges."""
    height, width = image.shape[:2]
    if not bilinear:
        return image[np.clip(np.floor(gy).astype(int), 0, height - 1), np.clip(np.floor(gx).astype(int), 0, width - 1)]
    tx, ty = gx - 0.5, gy - 0.5
    x0, y0 = np.floor(tx).astype(int), np.floor(ty).astype(int)
    fx, fy = (tx - x0)[..., None], (ty - y0)[..., None]
    pick = lambda x, y: image[np.clip(y, 0, height - 1), np.clip(x, 0, width - 1)]  # noqa: E731
    top = pick(x0, y0) * (1 - fx) + pick(x0 + 1, y0) * fx
    bottom = pick(x0, y0 + 1) * (1 - fx) + pick(x0 + 1, y0 + 1) * fx
    return top * (1 - fy) + bottom * fy


def expected(scene, images):
    """The scene's picture as 0-255 ints (R, G, B)."""
    background = images["background"]
    picture = background[..., :3].copy()
    dest_alpha = np.ones((PICTURE, PICTURE))
    graph = images["big"] if scene["big"] else images["source"]
    height, width = graph.shape[:2]
    x1, y1, x2, y2 = scene["x1"], scene["y1"], scene["x2"], scene["y2"]
    if scene["kind"] != 1:
        x2, y2 = x1 + width, y1 + height
    # Pixel centres inside the quad (left and top edges included).
    py, px = np.mgrid[0:PICTURE, 0:PICTURE] + 0.5
    left, right, top, bottom = min(x1, x2), max(x1, x2), min(y1, y2), max(y1, y2)
    covered = (px >= left) & (px < right) & (py >= top) & (py < bottom)
    gx = (px - x1) / (x2 - x1) * width
    gy = (py - y1) / (y2 - y1) * height
    texel = sample(graph, gx, gy, scene["filter"] == 1)
    has_alpha = not scene["big"]
    mode = scene["mode"]
    custom = scene["custom"]
    diffuse = np.array([scene["red"], scene["green"], scene["blue"]]) / 255.0
    vertex_alpha = 1.0 if mode == 0 else scene["param"] / 255.0
    graph_type = scene["graph_type"]
    # The effective mode: 0 draws with the mode-1 preset once the texture's alpha counts.
    effective = mode
    if mode == 3:
        effective = 16
    if mode == 0 and has_alpha:
        effective = 1
    klass, enable, *factors, discard = PRESETS[effective]
    if mode == 32:
        # The custom set alone decides the blending; without one nothing is blended.
        enable = custom[0]
        factors = [CUSTOM_FACTORS[custom[1]], CUSTOM_FACTORS[custom[2]], CUSTOM_OPS[custom[3]],
                   CUSTOM_FACTORS[custom[4]], CUSTOM_FACTORS[custom[5]], CUSTOM_OPS[custom[6]]]
    texture_alpha = texel[..., 3] if has_alpha else np.ones(texel.shape[:2])
    texel_colour = texel[..., :3]
    if graph_type == 0:
        # The stages of blend graph kind 0: the blend texture, then BLENDFACTORALPHA with the
        # texture (the factor's alpha the ratio) on colour and alpha alike, so ratio 0 gives the
        # graph and 255 the blend graph; the blend image holds its red in its alpha.
        ratio = scene["p1"] / 255.0
        blend_texel = sample(images["blend"], gx, gy, False)
        texel_colour = texel_colour * (1.0 - ratio) + blend_texel[..., :3] * ratio
        texture_alpha = texture_alpha * (1.0 - ratio) + blend_texel[..., 0] * ratio
    colour = class_colour(klass, texel_colour, diffuse, vertex_alpha)
    if klass == 1:
        colour = 1.0 + (colour - 1.0) * (texture_alpha * vertex_alpha)[..., None]
    alpha = texture_alpha * vertex_alpha
    kept = covered.copy()
    if graph_type >= 0:
        blend_value = sample(images["blend"], gx, gy, False)[..., 0]
        if graph_type == 0:
            kept &= alpha > 0
        elif graph_type == 2:
            alpha = alpha * blend_value
            kept &= alpha > 0 if enable else kept
        elif scene["p2"] <= 1:
            # A hard border: the blend value tested against the parameter, drawn without blending.
            reference = scene["p1"] if scene["p1"] != 0 or not has_alpha else 1
            alpha = alpha * blend_value
            kept &= alpha * 255.0 >= reference
            enable = 0
        else:
            if scene["p1"] == 255:
                kept[:] = False
            # The factor's alpha is added to (or, negative, taken from) the blend value, and the
            # sum multiplied by 4, 2 or 1: saturate((b + w) x z).
            z, w = ramp(scene["p1"], scene["p2"])
            alpha = alpha * np.clip((blend_value + w) * z, 0, 1)
    elif enable and discard:
        kept &= alpha > 0
    drawn = blend(enable, factors, colour, alpha, picture, dest_alpha)
    picture[kept] = drawn[kept]
    return np.round(picture * 255.0).astype(np.int16)


def load_scenes(path):
    scenes = []
    with open(path) as stream:
        for line in stream:
            f = line.split()
            ints = [int(v) for v in f[1:18]]
            scenes.append({
                "name": f[0], "mode": ints[0], "param": ints[1], "red": ints[2], "green": ints[3], "blue": ints[4],
                "graph_type": ints[5], "p1": ints[6], "p2": ints[7], "custom": ints[8:15], "filter": ints[15],
                "kind": ints[16], "x1": float(f[18]), "y1": float(f[19]), "x2": float(f[20]), "y2": float(f[21]),
                "big": int(f[22]),
            })
    return scenes


def load_picture(path):
    with open(path, "rb") as stream:
        return np.frombuffer(stream.read(), dtype=np.uint8).reshape(PICTURE, PICTURE, 3).astype(np.int16)


def worst(drawn, wanted):
    difference = np.abs(drawn - wanted)
    at = np.unravel_index(np.argmax(difference.max(axis=-1)), difference.shape[:2])
    return int(difference.max()), at


class BlendPixels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        program = os.path.join(wine_program.build_folder(), "tests", "media", "windows", "d3d11",
                               "d3d11_blend_pixels_test.exe")
        # A program that is not built fails the test (a skipped test would pass without it).
        if not os.path.exists(program):
            raise AssertionError("d3d11_blend_pixels_test.exe is not built")
        cls.folder = tempfile.TemporaryDirectory()
        for name in ("D3D11BlendPixels", "SoftBlendPixels"):
            result = wine_program.run_program(
                os.path.join("tests", "media", "windows", "d3d11", "d3d11_blend_pixels_test.exe"),
                "--gtest_filter=%s.*" % name, variables={"DV_BLEND_PIXELS_FOLDER": wine_program.windows_path(
                    cls.folder.name)}, timeout=240)
            if result.returncode != 0:
                raise AssertionError(result.stdout[-4000:])
        folder = cls.folder.name
        cls.images = {
            "source": load_argb(os.path.join(folder, "source.argb"), CELL, CELL),
            "background": load_argb(os.path.join(folder, "background.argb"), PICTURE, PICTURE),
            "blend": load_argb(os.path.join(folder, "blend.argb"), CELL, CELL),
            "big": load_argb(os.path.join(folder, "big.argb"), 20, 12),
        }
        cls.scenes = load_scenes(os.path.join(folder, "d3d11_scenes.txt"))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def picture(self, renderer, name):
        return load_picture(os.path.join(self.folder.name, "%s_%s.rgb" % (renderer, name)))

    def test_every_scene_matches_numpy(self):
        self.assertGreater(len(self.scenes), 60)
        for scene in self.scenes:
            with self.subTest(scene["name"]):
                wanted = expected(scene, self.images)
                drawn = self.picture("d3d11", scene["name"])
                limit = 2 if scene["filter"] == 1 else 1
                difference, at = worst(drawn, wanted)
                self.assertLessEqual(difference, limit, "pixel %s drawn %s wanted %s" % (at, drawn[at], wanted[at]))

    def test_the_software_renderer_draws_its_modes_alike(self):
        compared = 0
        for scene in self.scenes:
            name = scene["name"]
            fractional = any(value != int(value) for value in (scene["x1"], scene["y1"], scene["x2"], scene["y2"]))
            # Mode 4 multiplies without the source alpha in the device's presets while the
            # software renderer weighs it; blend graphs follow other rules there; the software
            # renderer places float coordinates on whole pixels, samples by points and maps a
            # stretched pixel by its corner where the device takes its centre.
            if (scene["mode"] not in SOFT_MODES or scene["mode"] == 4 or scene["custom"][0] or scene["filter"] == 1
                    or scene["graph_type"] >= 0 or fractional or scene["kind"] == 1):
                continue
            with self.subTest(name):
                soft = self.picture("soft", name)
                device = self.picture("d3d11", name)
                # Opaque graphs in mode 0 land exactly; the software renderer's additive and
                # subtractive tables truncate, up to 4 below the device.
                limit = 0 if scene["mode"] == 0 and scene["big"] else 4 if scene["mode"] in (2, 3) else 2
                difference, at = worst(device, soft)
                self.assertLessEqual(difference, limit, "pixel %s device %s software %s" % (at, device[at], soft[at]))
                compared += 1
        self.assertGreater(compared, 12)

if __name__ == "__main__":
    unittest.main()
