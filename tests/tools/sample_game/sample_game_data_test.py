#!/usr/bin/env python3
"""The sample game of tools/sample_game as files: every data file reads back through
tools/gamedata's reader, the archive passes tools/dxa's strict decoder with the player's built-in
key of format 10 and holds exactly the folder form's files, every file the data names exists in
both forms, the images have the sizes the player cuts them by, and the looping sounds carry their
loop comments."""
import os
import re
import struct
import sys
import tempfile
import unittest
import wave
from pathlib import Path

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO))
sys.path.insert(0, str(REPO / "tools" / "dxa"))
import dxa_decode  # noqa: E402
from dxa_writer import built_in_key_text  # noqa: E402
from tools.gamedata.datafile import BodyReader, DataFileImage  # noqa: E402
from tools.sample_game import game  # noqa: E402
from tools.sample_game.build import ARCHIVE_NAME, build_sample_game, data_files, game_description  # noqa: E402

DATA_KINDS = {"Game.dat": "game_dat", "CommonEvent.dat": "common_events", "TileSetData.dat": "tilesets",
              "DataBase.dat": "database", "CDataBase.dat": "database", "SysDataBase.dat": "database"}


def named_files(description):
    """Every file of Data/ that the game's data names, with where it is named."""
    names = {}
    for tileset in description["tilesets"]["tilesets"]:
        for image in tileset["images"]:
            names[image] = "tileset"
    names[description["game_dat"]["texts"]["7"]] = "player graphic"
    system = description["databases"]["system"]["types"]
    for row in system[0]["rows"][1:]:
        names[row["values"][0]] = "map row " + row["name"]
    for kind in (1, 2, 3, 10):
        for row in system[kind]["rows"]:
            names[row["values"][0]] = system[kind]["name"]
    command_lists = [event["commands"] for event in description["common_events"]["events"]]
    for entry in description["maps"]:
        for event in entry["events"]:
            for page in event["pages"]:
                if page.get("graphic_file"):
                    names[page["graphic_file"]] = "event " + event["name"]
                command_lists.append(page["commands"])
    for commands in command_lists:
        for command in commands:
            # Pictures shown from a file and party members given by a file name.
            if command["code"] in (150, 270) and command.get("strings"):
                names[command["strings"][0]] = "command %d" % command["code"]
    for icon in game.ICONS:
        names[icon] = "icon"
    return names


class SampleGameFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.forms = build_sample_game(cls.work.name)
        cls.data = cls.forms["folder"] / "Data"
        cls.description = game_description()

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_every_data_file_reads_back(self):
        paths = [Path("BasicData") / name for name in DATA_KINDS] + \
            [Path(entry["path"]).relative_to("Data") for entry in self.description["maps"]]
        for relative in paths:
            kind = DATA_KINDS.get(relative.name, "map")
            with self.subTest(file=str(relative)):
                image = DataFileImage(kind, (self.data / relative).read_bytes())
                self.assertTrue(image.plain, "the file letters are in place")
                self.assertTrue(image.utf8, "texts are UTF-8")
                self.assertTrue(image.sum_matches())
                self.assertGreater(len(image.body), 0)
        # Game.dat: byte, text and number tables with the game's own settings.
        reader = BodyReader(DataFileImage("game_dat", (self.data / "BasicData/Game.dat").read_bytes()).body)
        basic_bytes = list(reader.take(reader.i32()))
        self.assertEqual((basic_bytes[0], basic_bytes[4]), (game.CHIP, 60), "tile size, frame rate")
        texts = [reader.string() for _ in range(reader.i32())]
        self.assertEqual((texts[0], texts[7]), (game.TITLE, game.PLAYER_CHIP))
        # A map: its tileset, size and the three layers of every cell.
        reader = BodyReader(DataFileImage("map", (self.data / "MapData/Map001.mps").read_bytes()).body)
        reader.take(5)
        self.assertEqual(reader.string(), "Meadow")
        tileset, width, height = reader.i32(), reader.i32(), reader.i32()
        self.assertEqual((tileset, width, height), (0, game.MAP_WIDTH, game.MAP_HEIGHT))
        reader.take(4)  # the event count
        cells = [reader.i32() for _ in range(3 * width * height)]
        layers = [cells[layer * width * height:(layer + 1) * width * height] for layer in range(3)]
        self.assertTrue(any(value > 100000 for value in layers[0]), "autotiles on layer 0")
        # Where a layer holds nothing the cell is the empty cell (the first autotile, 100000 up),
        # never 0: that is base chip 0, the cell's top tile, which lets the player over what is below.
        self.assertNotIn(0, cells, "base chip 0 written for an empty cell")
        for layer in range(1, 3):
            self.assertTrue(any(value < 100000 for value in layers[layer]), "layer %d holds base chips" % layer)
            self.assertTrue(any(100000 <= value < 200000 for value in layers[layer]),
                            "layer %d has empty cells" % layer)

    def test_the_archive_decodes_strictly_and_holds_the_folder(self):
        archive = dxa_decode.read_archive(str(self.forms["archive"] / ARCHIVE_NAME), built_in_key_text(0))
        self.assertEqual(archive.flags >> 16, 0, "kind 0: archive format 10")
        stored = {entry.path: entry for entry in archive.entries if not entry.is_dir}
        self.assertEqual(sorted(stored), data_files(self.data))
        for path, entry in stored.items():
            self.assertEqual(entry.data, (self.data / path).read_bytes(), path)
        self.assertLess(os.path.getsize(self.forms["archive"] / ARCHIVE_NAME),
                        sum((self.data / path).stat().st_size for path in stored), "LZ and Huffman pack it")
        self.assertFalse((self.forms["archive"] / "Data").exists(), "the archive form has no folder")
        with self.assertRaises(dxa_decode.DxaFormatError):
            dxa_decode.read_archive(str(self.forms["archive"] / ARCHIVE_NAME), "not the key")

    def test_every_named_file_exists_in_both_forms(self):
        archive = dxa_decode.read_archive(str(self.forms["archive"] / ARCHIVE_NAME), built_in_key_text(0))
        stored = {entry.path.lower() for entry in archive.entries}
        names = named_files(self.description)
        self.assertGreater(len(names), 25)
        for name, where in names.items():
            with self.subTest(name=name, named_by=where):
                self.assertTrue((self.data / name).is_file())
                self.assertIn(name.lower(), stored)

    def test_images_have_the_sizes_the_player_cuts(self):
        chip = game.CHIP
        with Image.open(self.data / game.TILESET_IMAGES[0]) as base:
            self.assertEqual(base.size, (8 * chip, 16 * chip))
        for name in game.TILESET_IMAGES[1:]:
            with Image.open(self.data / name) as autotile:
                self.assertEqual(autotile.size[1], 5 * chip, name)
                self.assertEqual(autotile.size[0] % chip, 0, name)
        for name in (game.PLAYER_CHIP, game.FOLLOWER_CHIP, game.VILLAGER_CHIP, game.GUARD_CHIP):
            with Image.open(self.data / name) as sheet:
                # 8 directions, 3 patterns: 6 x 4 cells.
                self.assertEqual((sheet.size[0] % 6, sheet.size[1] % 4), (0, 0), name)
        for name in (game.WINDOW_SKIN, game.CHOICE_CURSOR):
            with Image.open(self.data / name) as parts:
                self.assertEqual((parts.size[0] % 3, parts.size[1] % 3), (0, 0), name)
        with Image.open(self.data / game.TITLE_PICTURE) as title:
            self.assertEqual(title.size, (game.WIDTH, game.HEIGHT))
            pixels = title.convert("RGB")
            self.assertGreater(len(set(pixels.getdata())), 100, "a drawn picture, not a flat one")

    def test_sounds_are_wave_and_looping_vorbis(self):
        for name in game.SE:
            with wave.open(str(self.data / name)) as effect:
                self.assertEqual((effect.getsampwidth(), effect.getnchannels()), (2, 1), name)
                self.assertGreater(effect.getnframes(), 1000, name)
        for name in game.BGM + game.BGS:
            data = (self.data / name).read_bytes()
            self.assertEqual(data[:4], b"OggS", name)
            self.assertIn(b"\x01vorbis", data[:64], name)
            start = int(re.search(rb"LOOPSTART=(\d+)", data).group(1))
            length = int(re.search(rb"LOOPLENGTH=(\d+)", data).group(1))
            # The last page's granule position is the stream's length in samples.
            last = data.rfind(b"OggS")
            total = struct.unpack_from("<q", data, last + 6)[0]
            self.assertGreater(length, 0, name)
            self.assertEqual(start + length, total, name + ": the loop ends with the stream")

    def test_a_build_is_reproducible(self):
        with tempfile.TemporaryDirectory() as again:
            second = build_sample_game(again, ("archive",))
            self.assertEqual((second["archive"] / ARCHIVE_NAME).read_bytes(),
                             (self.forms["archive"] / ARCHIVE_NAME).read_bytes())


if __name__ == "__main__":
    unittest.main()
