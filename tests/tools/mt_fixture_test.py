#!/usr/bin/env python3
"""The committed Mersenne Twister reference is what tools/image/make_mt_fixture.py makes, and the
generator it stands on is the standard MT19937 of Python's random module."""

import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "image", "make_mt_fixture.py")
COMMITTED = os.path.join(ROOT, "tests", "fixtures", "image", "mt19937.txt")

sys.path.insert(0, os.path.dirname(SCRIPT))
import make_mt_fixture  # noqa: E402


class MersenneTwisterFixture(unittest.TestCase):
    def test_committed_file_matches_the_generator(self):
        with tempfile.TemporaryDirectory() as folder:
            fresh = os.path.join(folder, "mt19937.txt")
            subprocess.run([sys.executable, SCRIPT, fresh], check=True)
            self.assertTrue(filecmp.cmp(fresh, COMMITTED, shallow=False),
                            "mt19937.txt is stale: run tools/image/make_mt_fixture.py")

    def test_seeding_edge_values(self):
        words = make_mt_fixture.seed_words(0)
        self.assertEqual(words[0], 0)  # 0 OR (1 >> 16)
        self.assertEqual(words[1] & 0xFFFF0000, 69070 & 0xFFFF0000)

    def test_reference_generator_is_standard_mt19937(self):
        # The reference init_genrand(5489) state gives the published first outputs.
        state = [5489]
        for i in range(1, 624):
            state.append((1812433253 * (state[-1] ^ (state[-1] >> 30)) + i) & 0xFFFFFFFF)
        self.assertEqual(make_mt_fixture.outputs(state)[:2], [3499211612, 581869302])

if __name__ == "__main__":
    unittest.main()
