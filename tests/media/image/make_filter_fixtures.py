#!/usr/bin/python3
"""Fixtures of the graph filter test: input images and, for a table of (filter type, arguments),
the expected result computed here from the filters' formulas with numpy (whole images at once).

    /usr/bin/python3 tests/media/image/make_filter_fixtures.py [OUTPUT_FOLDER]

writes tests/fixtures/image/filters/ (or OUTPUT_FOLDER): PNG images (RGBA) and cases.txt, one
case a line: name, filter type, source image, destination image before the call, expected
destination after it, then the filter's arguments (an argument "@x.png" is a graph made from
that image). Every case runs as Filter_ApplyBlt(source, destination, type, arguments...).
"""
import math
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "fixtures", "image", "filters")
F32 = np.float32

# Multiply and divide tables of the image module.
_A = np.arange(256, dtype=np.int64)
MUL = (_A[:, None] * _A[None, :]) // 255
with np.errstate(divide="ignore", invalid="ignore"):
    DIV = np.where(_A[None, :] == 0, 0, np.minimum(255, (_A[:, None] * 255) // np.maximum(_A[None, :], 1)))


def mul(v, a):
    return MUL[v, a]


def div(v, a):
    return DIV[v, a]


def tdiv(a, b):
    """Integer division truncating towards zero."""
    q = np.abs(a) // np.abs(b)
    return np.where((a < 0) != (b < 0), -q, q)


def luma12(r, g, b):
    return 1224 * r + 2404 * g + 466 * b


def clamp8(v):
    return np.clip(v, 0, 255)


# ----- images -----

def photo(width, height):
    """A photo-like RGBA image: gradients, a disc, noise, grey and saturated patches, and alpha
    from 0 to 255 with fully transparent and fully opaque edges."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    rng = np.random.default_rng(20261212)
    r = 255 * x / (width - 1)
    g = 255 * y / (height - 1)
    b = 128 + 100 * np.sin(x / 3.0) * np.cos(y / 4.0)
    disc = (x - width * 0.6) ** 2 + (y - height * 0.4) ** 2 < (min(width, height) * 0.3) ** 2
    r = np.where(disc, 250, r)
    g = np.where(disc, 40, g)
    b = np.where(disc, 30, b)
    noise = rng.integers(-12, 13, size=(3, height, width))
    rgb = [clamp8(np.floor(c) + n) for c, n in zip((r, g, b), noise)]
    grey = (x < 4)
    for c in rgb:
        c[grey] = (np.arange(height)[:, None] * 255 // (height - 1) * np.ones((1, width)))[grey]
    a = clamp8(np.floor(255 * (x + y) / (width + height - 2)) + rng.integers(-20, 21, size=(height, width)))
    a[0, :] = 0
    a[-1, :] = 255
    a[:, -1] = 255
    a[1, 0:5] = [0, 1, 128, 254, 255]
    rgb[0][0:2, 0:2] = 255
    rgb[1][0:2, 0:2] = 255
    rgb[2][0:2, 0:2] = 255
    return np.stack(rgb + [a], axis=-1).astype(np.int64)


def premultiplied(img):
    out = img.copy()
    for k in range(3):
        out[..., k] = mul(img[..., k], img[..., 3])
    return out


def save(folder, name, img):
    Image.fromarray(img.astype(np.uint8), "RGBA").save(os.path.join(folder, name), optimize=False, compress_level=9)


def channels(img):
    return img[..., 0], img[..., 1], img[..., 2], img[..., 3]


def join(r, g, b, a):
    return np.stack([r, g, b, a], axis=-1).astype(np.int64)


# ----- the filters -----

def f_mono(img, cb, cr):
    cbf = F32(cb * 100.0 / 255.0)
    crf = F32(cr * 100.0 / 255.0)
    c = min(max(F32(float(cbf) / 200.0), F32(-0.5)), F32(0.5))
    d = min(max(F32(float(crf) / 200.0), F32(-0.5)), F32(0.5))
    c, d = float(c), float(d)
    k_r = int(d * 1.402 * 255.0 * 4096.0)
    k_g = int((-c * 0.34414 - d * 0.71414) * 255.0 * 4096.0)
    k_b = int(c * 1.772 * 255.0 * 4096.0)
    r, g, b, a = channels(img)
    y = luma12(r, g, b)
    return join(clamp8((y + k_r) >> 12), clamp8((y + k_g) >> 12), clamp8((y + k_b) >> 12), a)


def colour_filter(img, pma, fn):
    r, g, b, a = channels(img)
    if pma:
        r, g, b = div(r, a), div(g, a), div(b, a)
    r2, g2, b2 = fn(r, g, b)
    r2, g2, b2 = r2 & 0xFF, g2 & 0xFF, b2 & 0xFF
    if pma:
        r2, g2, b2 = mul(r2, a), mul(g2, a), mul(b2, a)
    return join(r2, g2, b2, a)


def f_invert(img, pma):
    return colour_filter(img, pma, lambda r, g, b: (255 - r, 255 - g, 255 - b))


def f_premultiply(img):
    r, g, b, a = channels(img)
    return join((r * a) >> 8, (g * a) >> 8, (b * a) >> 8, a)


def f_interpolate(img):
    r, g, b, a = channels(img)
    safe = np.maximum(a, 1)
    out = [np.where(a == 0, 0, np.minimum(255, c * 255 // safe)) for c in (r, g, b)]
    return join(*out, a)


def f_replace(img, target, replacement, pma):
    """target and replacement: (red, green, blue, alpha)."""
    r, g, b, a = channels(img)
    if pma:
        match = (div(r, a) == target[0]) & (div(g, a) == target[1]) & (div(b, a) == target[2]) & (a == target[3])
        ra = replacement[3]
        new = [mul(replacement[0], ra), mul(replacement[1], ra), mul(replacement[2], ra), ra]
    else:
        match = (r == target[0]) & (g == target[1]) & (b == target[2]) & (a == target[3])
        new = list(replacement)
    out = img.copy()
    for k in range(4):
        out[..., k] = np.where(match, new[k], img[..., k])
    return out


def colour_f(value, alpha):
    """A colour value and alpha as the dispatcher stores them, then as the bodies' bytes."""
    chans = [(value >> 16) & 255, (value >> 8) & 255, value & 255, alpha]
    return [int(clamp8(int(float(F32(c) / F32(255.0)) * 255.0))) for c in chans]


def f_two_colour(img, threshold, c1, a1, c2, a2, pma):
    below, above = colour_f(c1, a1), colour_f(c2, a2)
    if pma:
        below = [mul(below[0], below[3]), mul(below[1], below[3]), mul(below[2], below[3]), below[3]]
        above = [mul(above[0], above[3]), mul(above[1], above[3]), mul(above[2], above[3]), above[3]]
    limit = int(float(F32(threshold)) * 4096.0)
    r, g, b, a = channels(img)
    if pma:
        r, g, b = div(r, a), div(g, a), div(b, a)
    low = luma12(r, g, b) < limit
    return join(*[np.where(low, below[k], above[k]) for k in range(4)])


def f_bright_clip(img, dest, compare, threshold, fill, colour, alpha, pma):
    t = min(max(F32(float(F32(threshold)) / 255.0), F32(0.0)), F32(1.0))
    limit = int(float(t) * 255.0 * 4096.0)
    r, g, b, a = channels(img)
    if pma:
        r, g, b = div(r, a), div(g, a), div(b, a)
    y = luma12(r, g, b)
    if fill:
        f = colour_f(colour, alpha)
        if pma:
            f = [mul(f[0], f[3]), mul(f[1], f[3]), mul(f[2], f[3]), f[3]]
        clipped = y > limit if compare == 5 else y < limit
        return join(*[np.where(clipped, f[k], img[..., k]) for k in range(4)])
    keep = y <= limit if compare == 5 else y >= limit
    return np.where(keep[..., None], img, dest)


def lightness_model(r, g, b):
    mx = np.maximum(np.maximum(r, g), b)
    mn = np.minimum(np.minimum(r, g), b)
    light = (mx + mn) >> 1
    delta = mx - mn
    safe = np.maximum(delta, 1)
    denom = np.where(light > 128, 512 - mx - mn, mx + mn)
    sat = np.where(delta == 0, 0, (delta << 8) // np.maximum(denom, 1))
    t_b = np.where(delta == 0, 0, ((mx - b) << 8) // safe)
    t_g = np.where(delta == 0, 0, ((mx - g) << 8) // safe)
    t_r = np.where(delta == 0, 0, ((mx - r) << 8) // safe)
    return mx, light, delta, sat, t_r, t_g, t_b


def synthesise(pure, sat, light):
    p = pure + (((128 - pure) * (256 - sat)) >> 8)
    return np.where(light <= 128, ((2 * light) * p) >> 8, (p + ((((255 - p) * (light - 128)) * 2) >> 8)) & 0xFF)


def f_brightness_scale(img, minimum, maximum, pma):
    lo = min(max(minimum, 0), 254)
    hi = min(max(maximum, 1), 255)
    if hi == lo:
        hi = lo + 1
    scale = int(tdiv(np.int64(0xFF000), np.int64(hi - lo)))

    def fn(r, g, b):
        mx, light, delta, sat, t_r, t_g, t_b = lightness_model(r, g, b)
        r_max = r == mx
        g_max = (~r_max) & (g == mx)
        b_max = (~r_max) & (~g_max)
        p_r = np.zeros_like(r)
        p_g = np.zeros_like(r)
        p_b = np.zeros_like(r)
        # red the maximum
        p_r = np.where(r_max, 255, p_r)
        p_g = np.where(r_max & (t_b > t_g), t_b - t_g, p_g)
        p_b = np.where(r_max & ~(t_b > t_g), t_g - t_b, p_b)
        # green
        p_g = np.where(g_max, 255, p_g)
        p_b = np.where(g_max & (t_r > t_b), t_r - t_b, p_b)
        p_r = np.where(g_max & ~(t_r > t_b), t_b - t_r, p_r)
        # blue
        p_b = np.where(b_max, 255, p_b)
        p_r = np.where(b_max & (t_g > t_r), t_g - t_r, p_r)
        p_g = np.where(b_max & ~(t_g > t_r), t_r - t_g, p_g)
        grey = delta == 0
        p_r = np.where(grey, 255, p_r)
        p_g = np.where(grey, 0, p_g)
        p_b = np.where(grey, 0, p_b)
        light2 = np.clip(((light - lo) * scale) >> 12, 0, 255)
        return synthesise(p_r, sat, light2), synthesise(p_g, sat, light2), synthesise(p_b, sat, light2)

    return colour_filter(img, pma, fn)


def f_hsb(img, mode, hue, saturation, brightness, pma):
    hue_f = F32(hue)
    sat_f = F32(saturation * 100.0 / 255.0)
    bri_f = F32(brightness * 100.0 / 255.0)
    f = F32(float(hue_f) / 360.0)
    f = min(max(f, F32(-0.5)), F32(0.5)) if mode == 0 else min(max(f, F32(0.0)), F32(1.0))
    s = min(max(F32(float(sat_f) / 100.0), F32(-1.0)), F32(1.0))
    v = F32(float(bri_f) / 100.0)
    h = int(float(f) * 6.0 * 256.0)
    m = int((float(s) * 5.0 if s > 0 else float(s)) * 256.0)
    l = min(max(int(float(v) * 256.0), -256), 256)

    def fn(r, g, b):
        if l > 0:
            r, g, b = [c + (((255 - c) * l) >> 8) for c in (r, g, b)]
        else:
            r, g, b = [(c * (l + 256)) >> 8 for c in (r, g, b)]
        mx, light, delta, sat, t_r, t_g, t_b = lightness_model(r, g, b)
        sat2 = np.minimum(256, ((m + 256) * sat) >> 8)
        if mode == 1:
            hh = np.full_like(r, h - 1536 if h >= 1536 else h)
        else:
            own = np.where(r == mx, t_b - t_g, np.where(g == mx, t_r - t_b + 512, t_g - t_r + 1024))
            own = np.where(delta == 0, 0, own)
            own = np.where(own < 0, own + 1536, own)
            hh = own + h
            hh = np.where(hh < 0, hh + 1536, np.where(hh >= 1536, hh - 1536, hh))
        f8 = hh & 0xFF
        sextant = hh >> 8
        p_r = np.select([sextant == 0, sextant == 1, sextant == 2, sextant == 3, sextant == 4],
                        [255, 255 - f8, 0, 0, f8], 255)
        p_g = np.select([sextant == 0, sextant == 1, sextant == 2, sextant == 3, sextant == 4],
                        [f8, 255, 255, 255 - f8, 0], 0)
        p_b = np.select([sextant == 0, sextant == 1, sextant == 2, sextant == 3, sextant == 4],
                        [0, 0, f8, 255, 255], 255 - f8)
        return synthesise(p_r, sat2, light), synthesise(p_g, sat2, light), synthesise(p_b, sat2, light)

    return colour_filter(img, pma, fn)


def f_level(img, minimum, maximum, gamma, out_min, out_max, pma):
    def unit(v):
        return min(max(F32(float(F32(v)) / 255.0), F32(0.0)), F32(1.0))

    a, b, o1, o2 = unit(minimum), unit(maximum), unit(out_min), unit(out_max)
    gamma_f = F32(gamma / 100.0)
    g = gamma_f if gamma_f > F32(0.001) else F32(0.001)
    in_low = min(a, b)
    out_low = min(o1, o2)
    # Each power through the C library one at a time: numpy's vector power may take other
    # roundings on processors with wider vector units, and a floor turns them into other levels.
    values = np.array([math.pow(v / 255.0, 1.0 / float(g)) * 255.0 for v in range(256)])
    table = np.where(values > 255.0, 255, np.floor(values)).astype(np.int64)
    in_min = int(float(in_low) * 255.0)
    in_range = int(float(b) * 255.0) - in_min
    out_min_i = int(float(out_low) * 255.0)
    out_range = int(float(o2) * 255.0) - out_min_i

    def per_channel(c):
        if in_range == 0:
            value = np.where(c < in_min, table[0], table[255])
        else:
            i = tdiv((c - in_min) * 256, np.int64(in_range))
            value = table[np.clip(i, 0, 255)]
        return (value * out_range + (out_min_i << 8)) >> 8

    return colour_filter(img, pma, lambda r, g, b: (per_channel(r), per_channel(g), per_channel(b)))


def f_gradient(img, gradient, reverse, pma):
    width = gradient.shape[1]
    idx = (np.arange(256) * width) >> 8
    table = gradient[0, idx].copy()
    if reverse:
        table = table[::-1].copy()
    if pma:
        for k in range(3):
            table[:, k] = mul(table[:, k], table[:, 3])
    r, g, b, a = channels(img)
    if pma:
        r, g, b = div(r, a), div(g, a), div(b, a)
    return table[luma12(r, g, b) >> 12]


def gauss_weights(pixel_width, strength):
    size = 8 if pixel_width <= 8 else (16 if pixel_width <= 16 else 32)
    n = size // 2
    s = F32(strength / 100.0)
    variance = s if s > F32(1e-10) else F32(1e-10)
    w = []
    tail = F32(0.0)
    for j in range(n):
        exponent = F32(F32(-0.5) * F32(j * j) / variance)
        w.append(F32(np.exp(np.float64(exponent))))
        if j > 0:
            tail = F32(tail + w[j])
    total = F32(w[0] + F32(2.0) * tail)
    w = [F32(x / total) for x in w]
    return [int(float(x) * 65536.0) for x in w], s


def blur_axis(img, weights, axis):
    n = len(weights)
    length = img.shape[axis]
    idx = np.arange(length)

    def at(offset):
        return np.take(img, np.clip(idx + offset, 0, length - 1), axis=axis)

    acc = np.zeros_like(img)
    for j in range(1, n):
        acc = acc + weights[j] * (at(-2 * j + 1) + at(-2 * j) + at(2 * j - 1) + at(2 * j))
    acc = acc.astype(np.int32)  # the sum is a 32-bit signed int
    return (((acc.astype(np.int64) >> 1) + weights[0] * img) >> 16) & 0xFF


def f_gauss(img, pixel_width, strength):
    weights, s = gauss_weights(pixel_width, strength)
    if not s >= F32(1e-7):
        return img.copy()
    return blur_axis(blur_axis(img, weights, 1), weights, 0)


def f_down_scale(img, dest, divisor):
    step = 2 if divisor <= 2 else (4 if divisor <= 4 else 8)
    shift = {2: 2, 4: 4, 8: 6}[step]
    h, w = img.shape[0] // step, img.shape[1] // step
    block = img[: h * step, : w * step].reshape(h, step, w, step, 4).sum(axis=(1, 3)) >> shift
    out = dest.copy()
    out[:h, :w] = block
    return out


def yuv_clip(v):
    return np.where(v < 0, 0, np.where(v > 255 * 32768, 255, v >> 15))


def f_yuv(y_img, uv_img, with_alpha):
    height, width = y_img.shape[:2]
    uh, uw = uv_img.shape[:2]
    layouts = {(width, height): (1, 1), (width // 2, height // 2): (2, 2), (width // 2, height): (2, 1),
               (width, height // 2): (1, 2), (width // 4, height): (4, 1)}
    if (uw, uh) not in layouts:
        return None
    gw, gh = layouts[(uw, uh)]
    out_w = width // 2 if with_alpha else width
    last_col = (uw // 2 if with_alpha else uw) - 1
    cols = np.minimum(np.arange(out_w) // gw, last_col)
    rows = np.minimum(np.arange(height) // gh, uh - 1)
    chroma = uv_img[rows][:, cols]
    u = chroma[..., 2]  # U in the blue byte
    v = chroma[..., 1]  # V in the green byte
    luma = y_img[:, :out_w, 2]
    blue = yuv_clip(luma * 32768 + u * 58064 - 7432192)
    green = yuv_clip(luma * 32768 + 4437504 - u * 11272 - v * 23396)
    red = yuv_clip(luma * 32768 + v * 45940 - 5880320)
    if with_alpha:
        right = uv_img[rows][:, cols + uw // 2]
        alpha = yuv_clip(y_img[:, out_w:2 * out_w, 2] * 32768 + right[..., 1] * 45940 - 5880320)
    else:
        alpha = np.full_like(red, 255)
    return join(red, green, blue, alpha)


# ----- the table -----

def make(folder):
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    src = photo(37, 23)
    pma_src = premultiplied(src)
    dest = np.zeros_like(src)
    dest[..., 0] = 17
    dest[..., 1] = (np.arange(37)[None, :] * 5) % 256
    dest[..., 2] = (np.arange(23)[:, None] * 9) % 256
    dest[..., 3] = 200
    gradient = np.zeros((3, 19, 4), dtype=np.int64)
    gradient[..., 0] = np.arange(19) * 13
    gradient[..., 1] = 255 - np.arange(19) * 11
    gradient[..., 2] = 60
    gradient[..., 3] = 255 - np.arange(19) * 7
    two = np.array([[[10, 20, 30, 255], [200, 100, 50, 128]]], dtype=np.int64)
    images = {"photo.png": src, "photo_pma.png": pma_src, "dest.png": dest, "gradient.png": gradient,
              "gradient2.png": two}

    cases = []

    def case(name, ftype, source, expected, args, dest_name="dest.png"):
        out_name = "out_" + name + ".png"
        images[out_name] = expected
        cases.append(" ".join([name, str(ftype), source, dest_name, out_name] + [str(a) for a in args]))

    case("mono_grey", 0, "photo.png", f_mono(src, 0, 0), [0, 0])
    case("mono_sepia", 0, "photo.png", f_mono(src, -40, 60), [-40, 60])
    case("mono_clamped", 0, "photo.png", f_mono(src, 255, -255), [255, -255])
    for pw, st in ((8, 100), (16, 250), (32, 900), (8, 0)):
        case("gauss_%d_%d" % (pw, st), 1, "photo.png", f_gauss(src, pw, st), [pw, st])
    for divisor in (2, 4, 8):
        case("down_scale_%d" % divisor, 2, "photo.png", f_down_scale(src, dest, divisor), [divisor])
    for compare in (2, 5):
        case("bright_clip_keep_%d" % compare, 3, "photo.png", f_bright_clip(src, dest, compare, 120, 0, 0, 0, False),
             [compare, 120, 0, 0, 0])
        case("bright_clip_fill_%d" % compare, 3, "photo.png",
             f_bright_clip(src, dest, compare, 90, 1, 0x3366CC, 180, False), [compare, 90, 1, 0x3366CC, 180])
        case("pma_bright_clip_fill_%d" % compare, 21, "photo_pma.png",
             f_bright_clip(pma_src, dest, compare, 90, 1, 0x3366CC, 180, True), [compare, 90, 1, 0x3366CC, 180])
    case("pma_bright_clip_keep", 21, "photo_pma.png", f_bright_clip(pma_src, dest, 5, 60, 0, 0, 0, True),
         [5, 60, 0, 0, 0])
    for lo, hi in ((40, 200), (100, 100), (300, 300), (200, 40)):
        case("brightness_%d_%d" % (lo, hi), 4, "photo.png", f_brightness_scale(src, lo, hi, False), [lo, hi])
    case("pma_brightness", 22, "photo_pma.png", f_brightness_scale(pma_src, 30, 220, True), [30, 220])
    hsb = ((0, 180, 0, 0), (0, -90, 60, -40), (0, 45, -255, 30), (1, 0, 0, 0), (1, 200, 120, 100), (0, 30, 40, 600),
           (0, 500, 255, -600))
    for mode, hue, sat, bri in hsb:
        case("hsb_%d_%d_%d_%d" % (mode, hue, sat, bri), 5, "photo.png", f_hsb(src, mode, hue, sat, bri, False),
             [mode, hue, sat, bri])
    case("pma_hsb", 23, "photo_pma.png", f_hsb(pma_src, 0, 120, 50, 20, True), [0, 120, 50, 20])
    case("invert", 6, "photo.png", f_invert(src, False), [])
    case("pma_invert", 24, "photo_pma.png", f_invert(pma_src, True), [])
    levels = ((0, 255, 100, 0, 255), (30, 220, 150, 10, 240), (50, 200, 0, 0, 255), (128, 128, 100, 0, 255),
              (200, 50, 60, 255, 0), (0, 255, 250, 40, 200))
    for lv in levels:
        case("level_" + "_".join(str(v) for v in lv), 7, "photo.png", f_level(src, *lv, False), list(lv))
    case("pma_level", 25, "photo_pma.png", f_level(pma_src, 20, 230, 180, 0, 255, True), [20, 230, 180, 0, 255])
    case("two_colour", 8, "photo.png", f_two_colour(src, 100, 0x102030, 255, 0xF0E0D0, 90, False),
         [100, 0x102030, 255, 0xF0E0D0, 90])
    case("pma_two_colour", 26, "photo_pma.png", f_two_colour(pma_src, 60, 0x804020, 128, 0x20A0F0, 200, True),
         [60, 0x804020, 128, 0x20A0F0, 200])
    case("gradient", 9, "photo.png", f_gradient(src, gradient, 0, False), ["@gradient.png", 0])
    case("gradient_reverse", 9, "photo.png", f_gradient(src, gradient, 1, False), ["@gradient.png", 1])
    case("gradient_two_pixels", 9, "photo.png", f_gradient(src, two, 0, False), ["@gradient2.png", 0])
    case("pma_gradient", 27, "photo_pma.png", f_gradient(pma_src, gradient, 1, True), ["@gradient.png", 1])
    # The replacement targets pixels that exist in the photo.
    t = [int(v) for v in src[5, 9]]
    case("replace", 10, "photo.png", f_replace(src, t, (1, 2, 3, 4), False), t + [1, 2, 3, 4])
    tw = [255, 255, 255, 255]
    case("replace_white", 10, "photo.png", f_replace(src, tw, (0, 0, 0, 0), False), tw + [0, 0, 0, 0])
    p = pma_src[12, 20]
    tp = [int(div(p[0], p[3])), int(div(p[1], p[3])), int(div(p[2], p[3])), int(p[3])]
    case("pma_replace", 28, "photo_pma.png", f_replace(pma_src, tp, (200, 100, 50, 128), True),
         tp + [200, 100, 50, 128])
    # Hardware-only filters and the YUV types without a UV graph leave the destination as it was.
    case("yuv_no_uv", 13, "photo.png", dest.copy(), [])
    case("yuv_alpha_no_uv", 15, "photo.png", dest.copy(), [])
    case("bicubic", 17, "photo.png", dest.copy(), [74, 46])
    case("lanczos3", 18, "photo.png", dest.copy(), [18, 11])
    case("premultiply", 11, "photo.png", f_premultiply(src), [])
    case("interpolate", 12, "photo.png", f_interpolate(src), [])
    case("interpolate_pma", 12, "photo_pma.png", f_interpolate(pma_src), [])

    # YUV: a Y graph (Y in blue) and chroma graphs (U in blue, V in green) of every layout.
    rng = np.random.default_rng(7)
    yw, yh = 21, 13
    y_img = np.zeros((yh, yw, 4), dtype=np.int64)
    y_img[..., 2] = rng.integers(0, 256, size=(yh, yw))
    y_img[..., 3] = 255
    y_img[0, 0:3, 2] = [0, 128, 255]
    images["yuv_y.png"] = y_img
    yuv_dest = np.zeros_like(y_img)
    yuv_dest[..., 3] = 77
    yuv_dest[..., 0] = 99
    images["yuv_dest.png"] = yuv_dest
    for name, (uw, uh) in {"full": (yw, yh), "half": (yw // 2, yh // 2), "half_width": (yw // 2, yh),
                           "half_height": (yw, yh // 2), "quarter_width": (yw // 4, yh)}.items():
        uv = np.zeros((uh, uw, 4), dtype=np.int64)
        uv[..., 2] = rng.integers(0, 256, size=(uh, uw))
        uv[..., 1] = rng.integers(0, 256, size=(uh, uw))
        uv[..., 3] = 255
        uv[0, 0, 1:3] = [128, 255]
        uv_name = "yuv_uv_%s.png" % name
        images[uv_name] = uv
        case("yuv_" + name, 14, "yuv_y.png", f_yuv(y_img, uv, False), ["@" + uv_name], "yuv_dest.png")
    # A quarter height has no layout: the destination stays as it was.
    uv_q = np.zeros((yh // 4, yw, 4), dtype=np.int64)
    uv_q[..., 3] = 255
    images["yuv_uv_quarter_height.png"] = uv_q
    case("yuv_quarter_height", 14, "yuv_y.png", yuv_dest.copy(), ["@yuv_uv_quarter_height.png"], "yuv_dest.png")
    # Alpha from the right half.
    aw, ah = 26, 10
    ya = np.zeros((ah, aw, 4), dtype=np.int64)
    ya[..., 2] = rng.integers(0, 256, size=(ah, aw))
    ya[..., 3] = 255
    uva = np.zeros((ah // 2, aw // 2, 4), dtype=np.int64)
    uva[..., 2] = rng.integers(0, 256, size=uva.shape[:2])
    uva[..., 1] = rng.integers(0, 256, size=uva.shape[:2])
    uva[..., 3] = 255
    images["yuva_y.png"] = ya
    images["yuva_uv.png"] = uva
    images["yuva_dest.png"] = np.full((ah, aw // 2, 4), 50, dtype=np.int64)
    case("yuv_alpha", 16, "yuva_y.png", f_yuv(ya, uva, True), ["@yuva_uv.png"], "yuva_dest.png")

    for name, img in images.items():
        save(folder, name, img)
    with open(os.path.join(folder, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")


if __name__ == "__main__":
    make(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
