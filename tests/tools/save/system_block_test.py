"""The system block script: its offsets are those of the block's fixed part,
its writer and parser agree for every format, and the committed fixtures are
what it writes now."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tools" / "save"))
import system_block  # noqa: E402


class SystemBlockTest(unittest.TestCase):
    def test_fixed_part_offsets(self):
        values = system_block.distinct_values()
        _, offsets = system_block.parse(system_block.write(values))
        expected = {
            "systemByte1": 0, "systemByte2": 1, "playTime": 2, "faceGraphicNumber": 6, "bgmToPlay": 10,
            "bgsToPlay": 14, "speedFactor": 18, "frameSkipSetting": 22, "systemValue2": 26,
            "windowSetting0": 30, "initialChoice": 58, "toneNow0": 62, "toneTarget0": 68, "toneStart0": 74,
            "toneRemaining": 80, "toneTotal": 82, "flashColour0": 84, "flashRemaining": 90,
            "flashTotal": 92, "baseFontSize": 94, "panoramaNumber": 98, "fogNumber": 110,
            "fogBlendKind": 122, "fogOpacity": 126, "autonomousMoveDuringEvents": 130, "playerShadow": 131,
            "keyRepeatDelay": 133, "pauseCursorX": 141, "textInputX": 145, "messageValue0": 149,
            "textShadow": 157, "choiceWindowSkin": 161, "scrollLocked": 162, "rubyFontSize": 166,
            "choiceCursorMode": 170, "transitionRuleNumber": 174, "transitionTime": 178, "transitionFlag": 182,
            "stringListA": 183,
        }
        for name, offset in expected.items():
            self.assertEqual(offsets[name], offset, name)

    def test_every_format_parses_what_it_writes(self):
        values = system_block.distinct_values()
        for fmt in range(90, system_block.CURRENT_FORMAT + 1):
            parsed, _ = system_block.parse(system_block.write(values, fmt), fmt)
            for name, kind, since in system_block.FIELDS:
                if system_block.carried(kind, since, fmt):
                    self.assertEqual(parsed[name], values[name], f"{name} in {fmt}")
                else:
                    self.assertNotIn(name, parsed)

    def test_distinct_values_are_distinct(self):
        values = system_block.distinct_values()
        numbers = [v for name, v in values.items() if isinstance(v, int) and name != "frameSkipSetting"]
        self.assertEqual(len(numbers), len(set(numbers)))

    def test_cut_blocks_are_refused(self):
        block = system_block.write(system_block.distinct_values())
        for length in range(len(block)):
            with self.assertRaises(system_block.BlockError):
                system_block.parse(block[:length])

    def test_committed_fixtures_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            system_block.build(work)
            for fresh in sorted(Path(work).iterdir()):
                committed = system_block.DEFAULT_OUT / fresh.name
                self.assertEqual(committed.read_bytes(), fresh.read_bytes(), fresh.name)


if __name__ == "__main__":
    unittest.main()
