"""The committed game data and trace of the scenario test are what
tests/engine/map/make_scenario_fixtures.py makes today."""

import filecmp
import importlib.util
import sys
import tempfile
import unittest
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
from tests.support.writer_fixtures import fixture_differences  # noqa: E402

COMMITTED = REPO_ROOT / "tests" / "fixtures" / "map" / "scenario"
TRACE = REPO_ROOT / "tests" / "fixtures" / "map" / "scenario_trace.txt"


def load_maker():
    spec = importlib.util.spec_from_file_location("make_scenario_fixtures",
                                                  Path(__file__).with_name("make_scenario_fixtures.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class ScenarioFixturesTest(unittest.TestCase):
    def test_committed_fixtures_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "game"
            trace = Path(work) / "trace.txt"
            load_maker().build(fresh, trace)
            filecmp.clear_cache()
            hint = "run python3 tests/engine/map/make_scenario_fixtures.py and commit the result"
            self.assertEqual(fixture_differences(COMMITTED, fresh), [], hint)
            self.assertEqual(TRACE.read_text(encoding="ascii"), trace.read_text(encoding="ascii"), hint)

    def test_the_trace_starts_every_kind_of_event(self):
        started = set()
        for line in TRACE.read_text(encoding="ascii").splitlines():
            if line.startswith("frame ") and not line.endswith(" -"):
                started.update(int(word) for word in line.split()[-1].split(","))
        self.assertEqual(started, {1, 2, 3, 4, 5})


if __name__ == "__main__":
    unittest.main()
