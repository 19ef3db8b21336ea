#!/usr/bin/env python3
"""Tests of the DXBC checker (tools/shaders/dxbc_check.py), of the compiler's job mode
(tools/shaders/hlslc_jobs.py) and of the shader packs the build generated
(tools/shaders/pack_shaders.py), read back with the separate DXA decoder."""

import glob
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "dxa"))
sys.path.insert(0, os.path.join(ROOT, "tools", "shaders"))

import dxa_decode  # noqa: E402
import dxbc_check  # noqa: E402
import blend_shader_sets  # noqa: E402
import hlslc_jobs  # noqa: E402
import pack_shaders  # noqa: E402
import shader_sets  # noqa: E402

BUILD_DIR = os.environ.get("GAME_BUILD_DIR", os.path.join(ROOT, "build", "test"))
GENERATED = os.path.join(BUILD_DIR, "generated")
PACK_SOURCE = os.path.join(GENERATED, "media", "windows", "d3d11", "d3d11_shader_pack_data.cpp")
IMAGES = os.path.join(GENERATED, "shader_packs")
SHADERS = os.path.join(ROOT, "media", "windows", "d3d11", "shaders")


def hlslc_path():
    """The compiler the build used: beside the cache root under the key of its sources."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as stream:
        root = re.search(r"^GAME_CACHE_ROOT:PATH=(.*)$", stream.read(), re.M).group(1)
    sources = [os.path.join(ROOT, "tools", "build-hlslc.sh")]
    sources += sorted(glob.glob(os.path.join(ROOT, "tools", "hlslc", "*")))
    digest = hashlib.sha256()
    for path in sources:
        with open(path, "rb") as stream:
            digest.update(stream.read())
    key = digest.hexdigest()[:16]
    path = os.path.join(os.path.dirname(root), "hlslc-" + key, "bin", "hlslc")
    return path if os.path.exists(path) else os.path.join(root, "hlslc", "bin", "hlslc")


def read_image(name):
    with open(os.path.join(IMAGES, name + ".bin"), "rb") as stream:
        return stream.read()


def split_code_table(image, count):
    sizes = struct.unpack_from("<%dH" % count, image)
    codes, offset = [], 2 * count
    for size in sizes:
        codes.append(image[offset:offset + size] if size else None)
        offset += size
    return codes, offset


def base_blobs():
    codes, end = split_code_table(read_image("g_D3D11BaseShaderPackText"), 258)
    return codes, end


def pack_texts():
    """Array name -> Base64 text, from the generated source."""
    with open(PACK_SOURCE, encoding="ascii") as stream:
        source = stream.read()
    texts = {}
    for match in re.finditer(r"char (\w+)\[\] =((?:\s*\"[^\"]*\")+);", source):
        texts[match.group(1)] = "".join(re.findall(r"\"([^\"]*)\"", match.group(2)))
    return texts


class DxbcChecker(unittest.TestCase):
    def test_agrees_with_the_compiler_on_every_base_blob(self):
        codes, _ = base_blobs()
        tail_lengths = set()
        for index, blob in enumerate(codes):
            with self.subTest(entry=index):
                self.assertEqual(dxbc_check.checksum(blob), blob[4:20])
                # The block function in Python (where libcrypto is missing) agrees.
                self.assertEqual(dxbc_check.checksum(blob, dxbc_check._md5_blocks_python), blob[4:20])
                dxbc_check.check(blob)
                tail_lengths.add((len(blob) - 20) % 64 >= 56)
        # Both shapes of the last block (counts in the tail block or a block of their own).
        self.assertEqual(tail_lengths, {True, False})

    def test_rejects_broken_blobs(self):
        codes, _ = base_blobs()
        blob = codes[0]
        flipped = bytearray(blob)
        flipped[len(blob) // 2] ^= 0x01
        no_output = bytearray(blob)
        osgn = no_output.find(b"OSGN")
        no_output[osgn:osgn + 4] = b"XSGN"
        no_output[4:20] = dxbc_check.checksum(no_output)
        too_big = bytearray(blob) + bytes(65536 - len(blob))
        too_big[24:28] = struct.pack("<I", len(too_big))
        too_big[4:20] = dxbc_check.checksum(too_big)
        short_size = bytearray(blob)
        short_size[24:28] = struct.pack("<I", len(blob) - 1)
        cases = [
            ("one byte changed", bytes(flipped), "checksum"),
            ("no output signature", bytes(no_output), "OSGN"),
            ("over 65,535 bytes", bytes(too_big), "65535"),
            ("size field disagrees", bytes(short_size), "size field"),
            ("not DXBC", b"DXBX" + blob[4:], "not a DXBC"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(dxbc_check.DxbcError, message):
                    dxbc_check.check(data)


class HlslcJobs(unittest.TestCase):
    def setUp(self):
        self.hlslc = hlslc_path()
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name

    def compile_alone(self, arguments):
        result = subprocess.run([self.hlslc] + arguments, capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_one_process_compiles_each_job_as_a_process_of_its_own_would(self):
        broken = os.path.join(self.scratch, "broken.hlsl")
        with open(broken, "w", encoding="ascii") as stream:
            stream.write("float4 main() : SV_Target { return undefined_name; }\n")
        jobs = [
            ("pixel with defines", ["-T", "ps_4_0", "-E", "main", "-D", "CLASS=3", "-D", "TEXTURED=1", "-D",
                                    "BLEND_GRAPH=1", "-D", "T=1", "-D", "AT=1", "-o", "%s",
                                    os.path.join(SHADERS, "base_pixel.hlsl")], 0),
            ("a source that does not compile", ["-T", "ps_4_0", "-E", "main", "-o", "%s", broken], 1),
            ("a missing source", ["-T", "ps_4_0", "-E", "main", "-o", "%s", broken + ".none"], 1),
            ("an unknown option", ["-X", "-o", "%s"], 2),
            # After jobs with defines and failures: nothing of them is left over.
            ("pixel without defines", ["-T", "ps_4_0", "-E", "main", "-o", "%s",
                                       os.path.join(SHADERS, "base_pixel.hlsl")], 0),
            ("Direct3D 9 vertex", ["-T", "vs_2_0", "-E", "main", "-o", "%s", "--disasm", "%s.asm",
                                   os.path.join(ROOT, "media", "windows", "d3d9", "shaders", "base2d_vertex.hlsl")], 0),
        ]
        with hlslc_jobs.Compilers(self.hlslc, 1) as compilers:
            for number, (name, arguments, expected) in enumerate(jobs):
                with self.subTest(name):
                    out = os.path.join(self.scratch, "job%d" % number)
                    status, messages = compilers.compile([a.replace("%s", out) for a in arguments])
                    self.assertEqual(status, expected, messages)
                    if expected:
                        # Its messages name the source (or show the usage).
                        self.assertIn(os.path.basename(arguments[-1]) if expected == 1 else "usage", messages)
                        continue
                    self.compile_alone([a.replace("%s", out + ".alone") for a in arguments])
                    for suffix in ("", ".asm") if "--disasm" in arguments else ("",):
                        with open(out + suffix, "rb") as a, open(out + ".alone" + suffix, "rb") as b:
                            self.assertEqual(a.read(), b.read())

    def test_an_include_whose_path_does_not_fit_is_not_found(self):
        # An include beside the source whose whole path takes 4,095 bytes, the longest a path can
        # be; the same name with one more letter names a file that is not there, and must not be
        # read as the file its first 4,095 bytes name.
        left = 4095 - len(self.scratch) - 1
        parts = []
        while left > 201:
            parts.append("d" * 200)
            left -= 201
        parts.append("i" * left)
        name = "/".join(parts)
        os.makedirs(os.path.join(self.scratch, *parts[:-1]))
        with open(os.path.join(self.scratch, name), "w", encoding="ascii") as stream:
            stream.write("float4 value() { return 1; }\n")
        for what, include, expected in [("the whole path fits", name, 0),
                                        ("one byte past the longest path", name + "x", 1)]:
            with self.subTest(what):
                source = os.path.join(self.scratch, "main.hlsl")
                with open(source, "w", encoding="ascii") as stream:
                    stream.write('#include "%s"\nfloat4 main() : SV_Target { return value(); }\n' % include)
                result = subprocess.run([self.hlslc, "-T", "ps_4_0", "-E", "main", "-o",
                                         os.path.join(self.scratch, "out.cso"), source], capture_output=True)
                self.assertEqual(result.returncode, expected, result.stderr)
                if expected:
                    self.assertIn(b"cannot open include", result.stderr)

    def test_a_failing_shader_fails_the_step_with_its_template_and_defines(self):
        with open(os.path.join(self.scratch, "broken.hlsl"), "w", encoding="ascii") as stream:
            stream.write("float4 main() : SV_Target { return undefined_name; }\n")
        entry = shader_sets.Entry("broken.hlsl", "ps_4_0", CLASS=5)
        with hlslc_jobs.Compilers(self.hlslc, 2) as compilers:
            with self.assertRaisesRegex(RuntimeError, r"broken\.hlsl \(\('CLASS', 5\),\) failed:\n.*undefined_name"):
                pack_shaders.compile_set(compilers, self.scratch, [entry, None], self.scratch, "t")

    def test_a_compiler_that_stops_fails_its_jobs_instead_of_waiting(self):
        with hlslc_jobs.Compilers("/bin/false", 2) as compilers:
            for _ in range(3):
                with self.assertRaisesRegex(RuntimeError, "hlslc stopped .* -T ps_4_0 .*x.hlsl"):
                    compilers.compile(["-T", "ps_4_0", "-E", "main", "-o", "x.cso", "x.hlsl"])


class ShaderPacks(unittest.TestCase):
    def test_decoded_packs_equal_the_packed_images(self):
        texts = pack_texts()
        self.assertEqual(sorted(texts), sorted([
            "g_D3D11BaseShaderPackText", "g_D3D11ColourMixShaderPackText",
            "g_D3D11FilterShaderArchiveText", "g_D3D11Normal3DShaderPackText",
            "g_D3D11ModelShaderPackText", "g_Live2DD3D11ShaderPackText",
            "g_Live2DD3D9ShaderPackText"]))
        for name, text in texts.items():
            with self.subTest(name):
                stream = dxa_decode.base64_decode(text)
                self.assertEqual(dxa_decode.lz_decode(stream), read_image(name))

    def assert_entries_of_their_kind(self, name, entries):
        codes, end = split_code_table(read_image(name), len(entries))
        self.assertEqual(end, len(read_image(name)))
        for index, (entry, blob) in enumerate(zip(entries, codes)):
            with self.subTest(pack=name, entry=index):
                if entry is None:
                    self.assertIsNone(blob)
                    continue
                self.assertIsNotNone(blob)
                # The version token's program type: 0 pixel, 1 vertex.
                shdr = blob.find(b"SHDR")
                program_type = struct.unpack_from("<I", blob, shdr + 8)[0] >> 16
                self.assertEqual(program_type, 1 if entry.profile.startswith("vs") else 0)

    def test_base_pack_fills_every_entry_with_the_right_kind(self):
        self.assert_entries_of_their_kind("g_D3D11BaseShaderPackText", shader_sets.base_entries())

    def test_normal3d_pack_fills_every_entry_with_the_right_kind(self):
        entries = shader_sets.normal3d_entries()
        self.assertEqual(len(entries), 2822)
        self.assertTrue(all(entry is not None for entry in entries))
        self.assert_entries_of_their_kind("g_D3D11Normal3DShaderPackText", entries)

    def test_model_pack_leaves_empty_only_the_records_nothing_selects(self):
        entries = shader_sets.model_entries()
        self.assertEqual(len(entries), 2476)
        first = shader_sets.model_family_first
        unselected = set(range(first(shader_sets.MODEL_SPECIAL_KIND_PIXEL), first(shader_sets.MODEL_SPECIAL_KIND_PIXEL) + 6))
        unselected |= set(range(first(shader_sets.MODEL_UNSELECTED), first(shader_sets.MODEL_UNSELECTED) + 8))
        unselected |= {first(shader_sets.MODEL_TOON2_SHADOW_MAP_PIXEL) + j * 4 + 2 + at for j in range(3) for at in (0, 1)}
        unselected |= {first(shader_sets.MODEL_TOON2_UNLIT_PIXEL) + 2, first(shader_sets.MODEL_TOON2_UNLIT_PIXEL) + 3}
        self.assertEqual({index for index, entry in enumerate(entries) if entry is None}, unselected)
        self.assert_entries_of_their_kind("g_D3D11ModelShaderPackText", entries)

    def test_colour_mix_pack_fills_all_512_codes_with_pixel_shaders(self):
        entries = blend_shader_sets.rgba_mix_code_entries()
        self.assertEqual(len(entries), 512)
        self.assertTrue(all(entry is not None for entry in entries))
        self.assert_entries_of_their_kind("g_D3D11ColourMixShaderPackText", entries)

    def test_filter_archive_holds_every_filter_and_blend_shader_by_name(self):
        archive = dxa_decode.read_archive(read_image("g_D3D11FilterShaderArchiveText"))
        files = archive.files()
        expected = [name for name, _ in shader_sets.filter_entries() + blend_shader_sets.blend_filter_entries()]
        self.assertEqual(sorted(files), sorted(expected))
        self.assertEqual(archive.folders(), [])
        for name, blob in files.items():
            with self.subTest(name):
                dxbc_check.check(blob)

    def test_live2d_packages_hold_their_placeholder(self):
        for name, api in [("g_Live2DD3D11ShaderPackText", b"Direct3D 11"),
                          ("g_Live2DD3D9ShaderPackText", b"Direct3D 9")]:
            with self.subTest(name):
                files = dxa_decode.read_archive(read_image(name)).files()
                self.assertEqual(list(files), ["Live2D/placeholder.txt"])
                self.assertIn(api, files["Live2D/placeholder.txt"])


if __name__ == "__main__":
    unittest.main()
