#!/usr/bin/env python3
"""Writes a game's data files from a readable JSON description.

    python3 tools/gamedata/gamedata_writer.py DESCRIPTION.json OUT_FOLDER

See README.md beside this file for the description format.
"""

import json
import os
import sys

if __package__ in (None, ""):
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))

from tools.gamedata.archive_name import (  # noqa: E402
    ARCHIVE_EXTENSIONS, build_archive_name_file)
from tools.gamedata.common_events import (  # noqa: E402
    build_common_event_file, build_common_import_file)
from tools.gamedata.databases import (  # noqa: E402
    DATABASE_PATHS, build_database_csv, build_database_files)
from tools.gamedata.datafile import as_int  # noqa: E402
from tools.gamedata.game_dat import build_game_dat  # noqa: E402
from tools.gamedata.maps import build_map_file  # noqa: E402
from tools.gamedata.tilesets import build_tileset_file  # noqa: E402

DEFAULT_PATHS = {
    "game_dat": "Data/BasicData/Game.dat",
    "common_events": "Data/BasicData/CommonEvent.dat",
    "tilesets": "Data/BasicData/TileSetData.dat",
}


def default_path(kind, entry):
    if kind == "archive_name":
        # The first name the player looks for, with the chosen extension.
        extension = entry.get("extension", ".zorv")
        if not isinstance(extension, str) or extension.startswith("0x"):
            extension = ARCHIVE_EXTENSIONS[as_int(extension)]
        return "Game" + extension
    return DEFAULT_PATHS.get(kind)


def csv_bytes(entry, description):
    """A CSV file of an inline "type", or of "database" + "type_index"."""
    type_description = entry.get("type")
    if type_description is None:
        database = description["databases"][entry["database"]]
        type_description = database["types"][entry["type_index"]]
    return build_database_csv(type_description, entry.get("first", 0),
                              entry.get("count"), entry)


def raw_bytes(entry):
    if "hex" in entry:
        return bytes.fromhex(entry["hex"])
    return entry.get("text", "").encode(entry.get("encoding", "utf-8"))


SINGLE_FILE_BUILDERS = {
    "game_dat": build_game_dat,
    "common_events": build_common_event_file,
    "common_import": build_common_import_file,
    "tilesets": build_tileset_file,
    "map": build_map_file,
    "archive_name": build_archive_name_file,
}


def file_entries(description):
    """Every file entry of a description: the "files" list plus the
    shorthand keys for the usual files of a game."""
    entries = []
    for key in ("game_dat", "common_events", "tilesets"):
        if key in description:
            entries.append(dict(description[key], format=key))
    for name, database in description.get("databases", {}).items():
        entries.append(dict(database, format="database",
                            base=database.get("base", DATABASE_PATHS[name])))
    entries += [dict(entry, format="map") for entry in description.get("maps", [])]
    entries += description.get("files", [])
    return entries


def build_files(description):
    """Every file of a description as {relative path: bytes}."""
    files = {}
    for entry in file_entries(description):
        kind = entry["format"]
        if kind == "database":
            dat, project = build_database_files(entry)
            files[entry["base"] + ".dat"] = dat
            if entry.get("write_project", True):
                files[entry["base"] + ".project"] = project
        elif kind == "csv":
            files[entry["path"]] = csv_bytes(entry, description)
        elif kind == "raw":
            files[entry["path"]] = raw_bytes(entry)
        elif kind in SINGLE_FILE_BUILDERS:
            path = entry.get("path") or default_path(kind, entry)
            if path is None:
                raise ValueError("a %s entry needs a path" % kind)
            files[path] = SINGLE_FILE_BUILDERS[kind](entry)
        else:
            raise ValueError("unknown file format %r" % (kind,))
    return files


def write_game(description, out_folder):
    """Writes every file of the description under out_folder; returns the
    written paths."""
    written = []
    for relative, data in build_files(description).items():
        path = os.path.join(out_folder, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as output:
            output.write(data)
        written.append(path)
    return written


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: %s DESCRIPTION.json OUT_FOLDER\n" % argv[0])
        return 2
    with open(argv[1], encoding="utf-8") as source:
        description = json.load(source)
    try:
        written = write_game(description, argv[2])
    except (ValueError, KeyError, IndexError) as error:
        sys.stderr.write("%s: %s\n" % (argv[1], error))
        return 1
    for path in written:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
