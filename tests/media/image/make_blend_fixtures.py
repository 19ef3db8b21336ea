#!/usr/bin/python3
"""Fixtures of the graph blend test: a source and a blend image (straight and premultiplied, with
alpha 0, partial and 255 meeting in every combination) and, for a table of (blend type, ratio,
selectors), the expected result computed here from the blends' formulas with numpy.

    /usr/bin/python3 tests/media/image/make_blend_fixtures.py [OUTPUT_FOLDER]

writes tests/fixtures/image/blends/ (or OUTPUT_FOLDER): PNG images (RGBA) and cases.txt, one case
a line: name, blend type, blend ratio (0-255), source image, blend image, destination image
before the call, expected destination after it, then the RGBA-mix selectors. Every case runs as
Filter_Dispatch(1, source, blend, destination, ratio, type, 0, 0, width, height, 0, ..., 0,
selectors...).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_filter_fixtures import F32, channels, clamp8, div, join, mul, photo, premultiplied, save  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "fixtures", "image", "blends")
WIDTH, HEIGHT = 37, 23


def ratio_b(ratio):
    """b = trunc(r x 256.0), r the dispatcher's float ratio / 255."""
    r = F32(ratio) / F32(255.0)
    return int(float(r) * 256.0)


def blend_image():
    """A second photo-like image: the photo turned round with its channels moved, and an alpha of
    bands so that alpha 0, partial and 255 meet every source alpha."""
    img = photo(WIDTH, HEIGHT)[::-1, ::-1].copy()
    r, g, b, _ = channels(img)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    a = np.select([x % 5 == 0, x % 5 == 1, x % 5 == 4], [0, 255, (y * 37 + x * 11) % 256], (x * 7 + y * 3) % 256)
    return join(b, r, g, a)


# ----- the blend results F(S, Bl), from the table of the blends -----

def f_table(kind, s, bl):
    if kind == 0:
        return bl
    if kind == 2:
        return (s * bl) >> 8
    if kind == 3:
        return np.maximum(s - bl, 0)
    if kind == 4:
        return np.minimum(s + bl, 255)
    if kind == 5:
        return np.minimum(255 - (((255 - bl) * (255 - s)) >> 8), 255)
    upper = np.minimum((((s * (256 - bl) + bl * 256) * 2) >> 8) - 255, 255)
    if kind == 6:
        return np.where(s < 128, (bl * s * 2) >> 8, upper)
    if kind == 7:
        return np.where(bl < 255, np.minimum((s << 8) // np.maximum(255 - bl, 1), 255), 255)
    if kind == 8:
        numerator = (s - 255) * 256
        quotient = -((-numerator) // (bl + 1))  # truncating: the numerator is never positive
        return np.maximum(255 + quotient, 0)
    if kind == 9:
        return np.minimum(s, bl)
    if kind == 10:
        return np.maximum(s, bl)
    if kind == 11:
        blf = bl.astype(np.float64)
        e = np.where(bl < 128, (1.0 - blf / 255.0) * 2.0, 0.5 / np.maximum(blf / 255.0, 1e-9)).astype(np.float32)
        return clamp8(np.trunc(np.power(s / 255.0, e.astype(np.float64)) * 255.0).astype(np.int64))
    if kind == 12:
        return np.where(bl < 128, (s * bl * 2) >> 8, upper)
    if kind == 13:
        return np.minimum((((128 - bl) * s + (bl << 7)) * 2) >> 8, 255)
    raise ValueError(kind)


def basic_blend(src, blend, btype, ratio):
    """Blend types 0 and 2-16 and their premultiplied variants 17 and 19-33."""
    pma = btype >= 17
    kind = btype - 17 if pma else btype
    b = ratio_b(ratio)
    sa, ba_full = src[..., 3], blend[..., 3]
    s = [src[..., k] for k in range(3)]
    bl = [blend[..., k] for k in range(3)]
    if pma:
        s = [div(c, sa) for c in s]
        bl = [div(c, ba_full) for c in bl]
    if kind <= 13:
        k = b * ba_full
        colours = [(c + (((f_table(kind, c, d) - c) * k) >> 16)) & 0xFF for c, d in zip(s, bl)]
        alpha = sa
    elif kind == 14:
        ba = (ba_full * b) >> 8
        a16 = sa * (256 - ba) + (ba << 8)
        safe = np.maximum(a16, 1)
        colours = [(c * sa * (256 - ba) + d * ba * 256) // safe for c, d in zip(s, bl)]
        alpha = a16 >> 8
        colours = [np.where(a16 == 0, 0, c) for c in colours]
    elif kind == 15:
        ba = (ba_full * b) >> 8
        alpha = (sa * (256 - ba) + (ba << 8)) >> 8
        safe = np.maximum(alpha, 1)
        colours = [np.where(alpha == 0, 0, np.minimum((d * ba + c * sa) // safe, 255)) for c, d in zip(s, bl)]
    elif kind == 16:
        alpha = sa + (((((ba_full * sa) >> 8) - sa) * b * 255) >> 16)
        colours = s
    else:
        raise ValueError(btype)
    if pma:
        colours = [mul(c & 0xFF, alpha) for c in colours]
    return join(colours[0], colours[1], colours[2], alpha)


def rgba_mix(src, blend, selectors):
    """Each output channel (red, green, blue, alpha) copied from the selected input channel."""
    inputs = [src[..., k] for k in range(4)] + [blend[..., k] for k in range(4)]
    return join(*[inputs[sel] for sel in selectors])


BASIC_TYPES = [t for t in range(34) if t not in (1, 18)]
RATIOS = (0, 128, 255, 77)
MIX_SELECTORS = ((0, 1, 2, 3), (2, 1, 0, 3), (4, 5, 6, 7), (6, 5, 4, 3), (0, 1, 2, 5), (7, 3, 4, 0), (2, 2, 2, 7),
                 (3, 3, 3, 3))


def make(folder):
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    src = photo(WIDTH, HEIGHT)
    blend = blend_image()
    pma_src, pma_blend = premultiplied(src), premultiplied(blend)
    dest = np.zeros_like(src)
    dest[..., 0] = 91
    dest[..., 1] = 13
    dest[..., 2] = (np.arange(WIDTH)[None, :] * 7) % 256
    dest[..., 3] = 222
    images = {"source.png": src, "blend.png": blend, "source_pma.png": pma_src, "blend_pma.png": pma_blend,
              "dest.png": dest}
    cases = []

    def case(name, btype, ratio, source, blend_name, expected, selectors=()):
        out_name = "out_" + name + ".png"
        images[out_name] = expected
        cases.append(" ".join([name, str(btype), str(ratio), source, blend_name, "dest.png", out_name] +
                              [str(v) for v in selectors]))

    for btype in BASIC_TYPES:
        pma = btype >= 17
        s, bl = (pma_src, pma_blend) if pma else (src, blend)
        for ratio in RATIOS:
            case("type%d_ratio%d" % (btype, ratio), btype, ratio, "source_pma.png" if pma else "source.png",
                 "blend_pma.png" if pma else "blend.png", basic_blend(s, bl, btype, ratio))
    for selectors in MIX_SELECTORS:
        tag = "".join(str(v) for v in selectors)
        case("mix_" + tag, 1, 128, "source.png", "blend.png", rgba_mix(src, blend, selectors), selectors)
        case("mix_pma_" + tag, 18, 0, "source_pma.png", "blend_pma.png", rgba_mix(pma_src, pma_blend, selectors),
             selectors)

    for name, img in images.items():
        save(folder, name, img)
    with open(os.path.join(folder, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")


if __name__ == "__main__":
    make(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
