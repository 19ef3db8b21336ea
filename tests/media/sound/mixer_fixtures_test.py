"""The committed software-mixer fixtures are what make_mixer_fixtures.py makes today, and the
model they come from gives the mixer's documented results on its own examples."""

import filecmp
import os
import sys
import tempfile
import unittest
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import make_mixer_fixtures  # noqa: E402
import mixer_model  # noqa: E402

COMMITTED = HERE.parents[1] / "fixtures" / "sound_mixer"


class FixturesTest(unittest.TestCase):
    def test_committed_fixtures_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "sound_mixer"
            make_mixer_fixtures.build(fresh)
            filecmp.clear_cache()
            compared = filecmp.dircmp(COMMITTED, fresh)
            self.assertEqual(compared.left_only + compared.right_only, [])
            _, mismatch, errors = filecmp.cmpfiles(COMMITTED, fresh, compared.common_files, shallow=False)
            self.assertEqual(mismatch + errors, [],
                             "run python3 tests/media/sound/make_mixer_fixtures.py and commit the result")


class ModelTest(unittest.TestCase):
    def test_8bit_table(self):
        self.assertEqual([int(mixer_model.TABLE_8BIT[v]) for v in (0, 127, 128, 255)], [-32768, -129, 128, 32767])

    def test_gains_and_pan_factors(self):
        rows = [("pan 10000 silences the left", mixer_model.pan_factor_of_pan(10000), 1.0),
                ("pan 1000 attenuates the left by 10 dB", mixer_model.pan_factor_of_pan(1000), 0.6837722),
                ("pan -1000 is the mirror", mixer_model.pan_factor_of_pan(-1000), -0.6837722),
                ("-9999 cB is not silence", mixer_model.gain_of_volume(-9999), 10 ** -4.9995),
                ("-10000 cB is silence", mixer_model.gain_of_volume(-10000), 0.0)]
        for name, got, expected in rows:
            with self.subTest(name):
                self.assertAlmostEqual(float(got), expected, places=6)

    def test_limiter_holds_two_full_scale_sources_and_releases_over_half_a_second(self):
        data = np.array([[32767, 32767]] + [[10000, 10000]] * 59, dtype="<i2").tobytes()
        sources = [mixer_model.Source(data, 2, 16, 100) for _ in range(2)]
        left, _ = mixer_model.mix(sources, 60, 100, False)
        self.assertEqual(int(left[0]), 32767)
        self.assertEqual(int(left[25]), 15000)  # gain 0.5 + 0.5 x 25 / 50
        self.assertEqual(int(left[50]), 20000)  # released after 100 / 2 frames

    def test_half_rate_steps_by_half_and_ramps_the_last_frame_to_silence(self):
        data = np.array([1000, 3000], dtype="<i2").tobytes()
        left, _ = mixer_model.mix([mixer_model.Source(data, 1, 16, 22050)], 6, 44100, False)
        self.assertEqual([int(v) for v in left], [1000, 2000, 3000, 1500, 0, 0])


if __name__ == "__main__":
    unittest.main()
