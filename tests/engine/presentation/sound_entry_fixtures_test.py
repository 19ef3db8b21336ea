"""The committed System Database of the SoundManager tests is exactly what
make_sound_entry_fixtures.py writes now."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
import make_sound_entry_fixtures  # noqa: E402
from tests.support.writer_fixtures import fixture_differences  # noqa: E402


class SoundEntryFixturesTest(unittest.TestCase):
    def test_committed_fixtures_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "sound_entries"
            make_sound_entry_fixtures.build(fresh)
            self.assertEqual(fixture_differences(make_sound_entry_fixtures.DEFAULT_OUT, fresh), [])


if __name__ == "__main__":
    unittest.main()
