"""tools/save as the outside check of the player's save files: save_files_test.exe writes slot 3 of
a busy game, tools/save reads it, makes damaged and replay copies of it, and the program reads
them back and says what happened to each."""
import os
import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.support.wine_program import run_program, windows_path  # noqa: E402
from tools.save import save_file  # noqa: E402

PROGRAM = "tests/engine/shell/save_files_test.exe"
TITLE = "Save Test Game"
REPLAY_RUNS = [(3, 0), (300, 0x10), (1, 0x21), (7, 0)]


def run_phase(folder, phase, slots=""):
    result = run_program(PROGRAM, "--gtest_filter=SaveFilesTest.OutsidePhase",
                         variables={"GAME_SAVE_FOLDER": windows_path(folder), "GAME_SAVE_PHASE": phase,
                                    "GAME_SAVE_SLOTS": slots})
    if result.returncode != 0:
        raise AssertionError(result.stdout)
    return result.stdout


def parse_lines(output):
    lines = {}
    replay = None
    for line in output.splitlines():
        found = re.match(r"slot (-?\d+) result (\d) errors (\d+) first \[(.*)\] kept (\d) moved (\S+) "
                         r"marker (-?\d+) grown (-?\d+) mode (-?\d+)", line)
        if found:
            slot = int(found.group(1))
            lines[slot] = {"result": int(found.group(2)), "errors": int(found.group(3)), "first": found.group(4),
                           "kept": int(found.group(5)), "moved": found.group(6), "marker": int(found.group(7)),
                           "grown": int(found.group(8)), "mode": int(found.group(9))}
        elif line.startswith("replay"):
            replay = [tuple(int(v) for v in item.split(":")) for item in line.split()[1:]]
    return lines, replay


class SaveFilesOutside(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="save_files_")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        output = run_phase(cls.folder, "write")
        assert "WRITTEN" in output, output
        cls.save_path = os.path.join(cls.folder, "Save", "SaveData03.sav")
        with open(cls.save_path, "rb") as file:
            cls.raw = file.read()

    def test_the_written_file_is_checked_from_outside(self):
        info = save_file.read_save(self.raw)
        self.assertEqual(info["format"], 139)
        self.assertTrue(info["check_ok"])
        self.assertEqual(info["title"], TITLE)
        self.assertEqual(info["byte6"], ord("U"))
        self.assertEqual(info["byte8"], 0)
        self.assertEqual(info["start_byte"], 25)
        self.assertEqual(info["end_byte"], 25)
        self.assertEqual(info["replay_flag"], 0)
        self.assertEqual(info["bytes_after_end"], 0)
        self.assertEqual(len(info["tables"]), 2, "the fixture's changeable database has two types")
        self.assertTrue(any(info["seeds"]))
        # The body really is scrambled: the title is not readable in the file as stored.
        self.assertNotIn(TITLE.encode(), self.raw)

    def test_damaged_files_and_a_replay_are_read_back(self):
        offsets = save_file.map_block_offsets(self.raw)
        variants = {
            11: save_file.with_start_byte(self.raw, 24),
            12: save_file.with_title(self.raw, "Another Game"),
            13: save_file.with_format(self.raw, 140),
            14: save_file.with_wrong_check_byte(self.raw),
            15: self.raw[:20],
            16: save_file.with_bytes_after_end(self.raw, 199),
            17: save_file.with_bytes_after_end(self.raw, 200),
            18: save_file.with_int32(self.raw, offsets["events"], 0x7FFFFFFF),
            19: save_file.with_int32(self.raw, offsets["attributes"], 0x40000000),
            20: save_file.with_int32(save_file.with_int32(self.raw, offsets["width"], 100000),
                                     offsets["height"], 100000),
            21: save_file.unscrambled(self.raw),
            23: save_file.with_replay(self.raw, REPLAY_RUNS, seed=987654),
            24: save_file.with_system_values(self.raw, {"mapSettingMode": 1}),
        }
        for slot, data in variants.items():
            with open(os.path.join(self.folder, "Save", "SaveData%02d.sav" % slot), "wb") as file:
                file.write(data)
        # The outside reader agrees about the copies it made.
        self.assertFalse(save_file.read_save(variants[14])["check_ok"])
        self.assertEqual(save_file.read_save(variants[16])["bytes_after_end"], 199)
        replay_info = save_file.read_save(variants[23])
        self.assertTrue(replay_info["check_ok"])
        self.assertEqual(replay_info["replay_flag"], 1)

        marks = {16: "s", 21: "s", 23: "r", 24: "s"}
        slots = " ".join("%d%s" % (slot, marks.get(slot, "")) for slot in variants)
        lines, replay = parse_lines(run_phase(self.folder, "read", slots))
        self.assertEqual(set(lines), set(variants))
        broken = "セーブデータが破損しています、.brokenファイルに置き換えました"
        tampered = "ファイル Save/SaveData14.sav が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"
        expected = {
            11: (0, broken, ".broken"),
            12: (0, "【セーブエラー】", ".anotherGame"),
            13: (0, "【セーブエラー】", ".anotherGame"),
            14: (0, tampered.splitlines()[0], ".broken"),
            15: (0, None, "-"),
            17: (0, broken, ".broken"),
            18: (0, broken, ".broken"),
            19: (0, broken, ".broken"),
            20: (0, broken, ".broken"),
        }
        for slot, (result, first, moved) in expected.items():
            line = lines[slot]
            self.assertEqual(line["result"], result, slot)
            self.assertEqual(line["moved"], moved, slot)
            self.assertEqual(line["kept"], 1 if moved == "-" else 0, slot)
            if first is None:
                self.assertEqual(line["errors"], 0, slot)
            else:
                self.assertEqual(line["errors"], 1, slot)
                self.assertTrue(line["first"].startswith(first), (slot, line["first"]))
            # A refused file leaves the running game as it was.
            self.assertEqual(line["marker"], 4321, slot)
            # Huge counts are refused before anything large is allocated.
            self.assertLess(line["grown"], 8 * len(self.raw), slot)
        # Up to 200 bytes after the blocks and a plain body are read (into the snapshot: the
        # fixture game has no data files to load).
        for slot in (16, 21):
            self.assertEqual(lines[slot]["result"], 1, slot)
            self.assertEqual(lines[slot]["errors"], 0, slot)
            self.assertEqual(lines[slot]["moved"], "-", slot)
            self.assertEqual(lines[slot]["kept"], 1, slot)
        # A system field that no event command reaches, changed by tools/save, is what the
        # player reads; the other slots keep the busy game's.
        self.assertEqual(lines[24]["result"], 1)
        self.assertEqual(lines[24]["errors"], 0)
        self.assertEqual(lines[24]["mode"], 1)
        self.assertEqual(lines[16]["mode"], 0)
        # The replay written by tools/save is read back entry for entry.
        self.assertEqual(lines[23]["result"], 1)
        self.assertEqual(replay, save_file.replay_entries(REPLAY_RUNS, 987654))


    def test_the_system_block_is_found_behind_the_map_block(self):
        # The busy game's map has events caught half way along forced routes.
        values = save_file.system_values(self.raw)
        self.assertEqual(values["playTime"], 3600)
        self.assertEqual(values["baseFontSize"], 18)
        self.assertEqual(values["mapSettingMode"], 0)
        changed = save_file.with_system_values(self.raw, {"mapSettingMode": 1, "playTime": 7})
        self.assertTrue(save_file.read_save(changed)["check_ok"])
        self.assertEqual(len(changed), len(self.raw))
        after = save_file.system_values(changed)
        self.assertEqual((after["mapSettingMode"], after["playTime"]), (1, 7))
        after.update(mapSettingMode=0, playTime=3600)
        self.assertEqual(after, values, "no other field moves")
        with self.assertRaises(save_file.SaveError):
            save_file.with_system_values(self.raw, {"noSuchField": 1})


class SaveFileFormat(unittest.TestCase):
    def test_the_generator_is_the_c_library_one(self):
        random = save_file.CRandom(1)
        self.assertEqual([random.next() for _ in range(3)], [41, 18467, 6334])

    def test_replay_runs_are_split_at_240_polls(self):
        self.assertEqual(save_file.replay_entries([(500, 3)], 5), [(250, 5), (240, 3), (240, 3), (20, 3)])


if __name__ == "__main__":
    unittest.main()
