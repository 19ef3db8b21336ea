#!/usr/bin/env python3
"""The shipped player carries no test seam: the symbols of the built Game.exe, read from the map its
link writes beside it (the program itself is shipped without its symbol table), name none of the
switches and sources that only tests install (they live in tests/support and are linked into the
test programs alone). The check itself is shown to catch such a symbol in a small program built
here with one of the names, listed with the cross toolchain's nm."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("GAME_BUILD_DIR", os.path.join(ROOT, "build", "test"))
NM = "x86_64-w64-mingw32-nm"
CXX = "x86_64-w64-mingw32-g++"
sys.path.insert(0, ROOT)
from tools import stall_watch  # noqa: E402

# Names (or name prefixes) of what tests install in the library's place.
SEAMS = [
    "MovieTestSeam_",
    "MovieFrameSource",
    "FontWin_SetCreateFailure",
    "FontWin_SetForceBitmapOnly",
    "Font_SetGlyphSource",
    "SoundOut_SetCaptureOutput",
    "SoundOut_Wasapi_SetActivateHook",
    "SoundOut_Wasapi_SetMixTap",
    "SoundOut_SetPumpForTest",
    "SoundOut_ResetWasapiUnusableForTest",
    "System_SetStepHook",
    "Graphics_D3D9_Shader_SetMissingFileForTest",
    "Input_SetXInputFunctionsForTest",
    "DrawHardware_SetObserver",
    "Sound_GetServiceCounts",
    "Sound_ResetServiceCounts",
    "StreamSound_GetRingLengths",
    "MemImg_SetFreeQuadTriangleDrawer",
    "SetWideVectorsAllowed",
    "MV1_SetBackEndHooks",
    "D3D9_SetLockTestCounter",
    "WinApi_SetLoaderHooks",
    "WinApi_OverrideWideFunctionsWork",
    "GraphicsCaps_SetOverride",
    "GraphicsCaps_NoOverride",
    "Graphics_D3D9_SetBackEndEnabled",
    "Graphics_D3D11_SetBackEndEnabled",
    "ASyncLoad_SetResumeFunction",
    "System_SetPerfCounterSource",
    # Any other setter named after the tests it serves.
    "ForTest",
    "TestSupport::",
]
SEAM_PATTERN = re.compile("|".join(re.escape(name) for name in SEAMS))


def symbols(program):
    """The demangled names of the program's symbol table."""
    listing = subprocess.run([NM, "-C", program], check=True, capture_output=True, text=True).stdout
    names = []
    for line in listing.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            names.append(parts[2])
    return names


def mapped_symbols(program):
    """The demangled names of the link map made with the program (tools/stall_watch.py finds it)."""
    mapped = stall_watch.program_map(program) or []
    return subprocess.run([stall_watch.DEMANGLE], input="\n".join(name for _, name, _ in mapped), check=True,
                          capture_output=True, text=True).stdout.splitlines()


def seams_in(names):
    return sorted({name for name in names if SEAM_PATTERN.search(name)})


class GameSymbols(unittest.TestCase):
    def test_the_player_has_no_test_seam(self):
        game = os.path.join(BUILD_DIR, "Game.exe")
        self.assertTrue(os.path.exists(game), "build the player first: no %s" % game)
        self.assertEqual(symbols(game), [], "Game.exe is shipped with its symbol table")
        names = mapped_symbols(game)
        # A map without names would pass without saying anything: the library's own names are there.
        self.assertTrue(any("Font_DrawTextCore" in name for name in names), "Game.exe's link map has no symbols")
        self.assertTrue(any("MoviePlatform_Open" in name for name in names))
        self.assertEqual(seams_in(names), [])

    def test_a_seam_put_back_is_found(self):
        source = (
            "namespace DiVod {\n"
            "void FontWin_SetCreateFailure(int fail);\n"
            "int createFailure;\n"
            "__attribute__((noinline)) void FontWin_SetCreateFailure(int fail) { createFailure = fail; }\n"
            "}\n"
            "int main(int count, char**) { DiVod::FontWin_SetCreateFailure(count); return DiVod::createFailure; }\n"
        )
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "seam.cpp")
            with open(path, "w") as stream:
                stream.write(source)
            program = os.path.join(folder, "seam.exe")
            subprocess.run([CXX, "-O1", path, "-o", program], check=True)
            self.assertEqual(seams_in(symbols(program)), ["DiVod::FontWin_SetCreateFailure(int)"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
