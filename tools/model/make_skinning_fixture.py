#!/usr/bin/env python3
"""Writes the numpy reference for the model back end's processor skinning and shape blending.

Skin rows: "Skin precision maxWeights position(3) normal(3) useSource source(3) pairCount
(bone weight)*pairCount bones(4 x 12 compact rows) : position(3) normal(3)". The pairs are the
record's list as stored (a bone of -1 ends it); the reference follows the record's rules: a first
weight of exactly 1.0 takes the first bone alone, otherwise pairs are summed until bone -1 or
maxWeights entries, pairs of weight 0 adding nothing. Compact matrices: row r holds column r of
the 4 x 4 form (translation in the fourth element).

Shape rows: "Shape rateMode rate shapesOff base(4 x 6) deltas(4 x 6) : deformed(4 x 6)": four
vertices of position and normal, one shape with one delta per vertex; weights below 1e-7
(negative ones included) change nothing.

Usage: make_skinning_fixture.py [OUTPUT_FILE]   (default tests/fixtures/model/skinning.txt)
"""

import os
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "model", "skinning.txt")
BONES = 4


def compact(rng):
    """A random compact matrix: rotation-like rows plus a translation, in multiples of 1/64."""
    m = rng.integers(-64, 65, (3, 4)).astype(np.float64) / 64.0
    m[:, :3] += np.eye(3)
    return m


def skin(precision, max_weights, position, normal, source, pairs, bones):
    dtype = np.float64 if precision == 1 else np.float32
    mats = [b.astype(dtype) for b in bones]
    first_bone, first_weight = pairs[0]
    if np.float32(first_weight) == np.float32(1.0):
        total = mats[first_bone].copy()
    else:
        total = dtype(np.float32(first_weight)) * mats[first_bone]
        taken = 1
        while taken < max_weights and taken < len(pairs) and pairs[taken][0] != -1:
            bone, weight = pairs[taken]
            if np.float32(weight) != 0:
                total = total + dtype(np.float32(weight)) * mats[bone]
            taken += 1
    p = np.array(source if source is not None else position, dtype=dtype)
    n = np.array(normal, dtype=dtype)
    out_p = total[:, :3] @ p + total[:, 3]
    out_n = total[:, :3] @ n
    return list(np.float32(out_p)) + list(np.float32(out_n))


def numbers(values):
    return " ".join(repr(float(v)) for v in values)


def skin_rows(rng):
    rows = []

    def weights(count):
        w = rng.integers(1, 17, count).astype(np.float64)
        return list(np.float32(w / w.sum()))

    def case(precision, max_weights, pairs, use_source=False):
        bones = [compact(rng) for _ in range(BONES)]
        position = list(rng.integers(-64, 65, 3) / 16.0)
        normal = list(rng.integers(-16, 17, 3) / 16.0)
        source = list(rng.integers(-64, 65, 3) / 16.0) if use_source else None
        expected = skin(precision, max_weights, position, normal, source, pairs, bones)
        flat = [v for pair in pairs for v in pair]
        inputs = ([precision, max_weights] + position + normal + [1 if use_source else 0] +
                  (source or [0, 0, 0]) + [len(pairs)] + flat + [v for b in bones for v in b.flatten()])
        rows.append("Skin %s : %s" % (numbers(inputs), numbers(expected)))

    for precision in (0, 1):
        for _ in range(6):
            w = weights(4)
            case(precision, 4, [(b, w[b]) for b in range(4)])
        w = weights(3)
        case(precision, 4, [(2, 1.0), (0, w[0]), (1, w[1]), (3, w[2])])  # first weight 1.0
        w = weights(3)
        case(precision, 1, [(1, w[0]), (2, w[1]), (3, w[2])])  # one weight per vertex
        w = weights(3)
        case(precision, 4, [(3, w[0]), (0, w[1]), (-1, 0.5), (2, 0.25)])  # ended by bone -1
        w = weights(2)
        case(precision, 3, [(0, w[0]), (1, 0.0), (2, w[1])])  # a pair of weight 0
        w = weights(4)
        case(precision, 4, [(b, w[b]) for b in range(4)], use_source=True)  # shape positions
    return rows


def shape_rows(rng):
    rows = []
    for rate_mode, rate, shapes_off in ((1, 0.5, 0), (1, 0.0, 0), (1, -0.5, 0), (1, 1.0, 1), (1, 0.75, 0),
                                        (0, 0.25, 0), (2, 1.0, 0)):
        base = rng.integers(-64, 65, (4, 6)) / 16.0
        deltas = rng.integers(-64, 65, (4, 6)) / 16.0
        weight = rate if rate_mode in (0, 1) else -1.0
        deformed = base.copy()
        if not shapes_off and weight >= 1e-7:
            deformed = (base.astype(np.float32) + np.float32(weight) * deltas.astype(np.float32)).astype(np.float64)
        inputs = [rate_mode, rate, shapes_off] + list(base.flatten()) + list(deltas.flatten())
        rows.append("Shape %s : %s" % (numbers(inputs), numbers(deformed.flatten())))
    return rows


def main(argv):
    output = argv[1] if len(argv) > 1 else DEFAULT_OUTPUT
    rng = np.random.default_rng(71)
    lines = ["# operation inputs : outputs, made by tools/model/make_skinning_fixture.py"]
    lines += skin_rows(rng) + shape_rows(rng)
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output, "w", encoding="ascii") as stream:
        stream.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
