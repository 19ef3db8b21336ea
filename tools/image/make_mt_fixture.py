#!/usr/bin/env python3
"""Writes the reference outputs of the library's Mersenne Twister seeding.

For each seed the 624 words of the 69069 linear congruential seeding are handed to Python's own
MT19937 with random.setstate (index 624, so its first call regenerates once, as the seeding does);
its first 624 32-bit outputs are the tempered words the seeding must produce.

Usage: make_mt_fixture.py [OUTPUT_FILE]   (default tests/fixtures/image/mt19937.txt)
"""

import os
import random
import sys

SEEDS = (0, 4357)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "fixtures", "image", "mt19937.txt")


def seed_words(seed):
    x = seed & 0xFFFFFFFF
    words = []
    for _ in range(624):
        following = (69069 * x + 1) & 0xFFFFFFFF
        words.append((x & 0xFFFF0000) | (following >> 16))
        x = (69069 * following + 1) & 0xFFFFFFFF
    return words


def outputs(words):
    generator = random.Random()
    generator.setstate((3, tuple(words) + (624,), None))
    return [generator.getrandbits(32) for _ in range(624)]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    lines = ["# seed index seed-word output (hex), made by tools/image/make_mt_fixture.py"]
    for seed in SEEDS:
        words = seed_words(seed)
        for index, (word, output) in enumerate(zip(words, outputs(words))):
            lines.append("%d %d %08x %08x" % (seed, index, word, output))
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
