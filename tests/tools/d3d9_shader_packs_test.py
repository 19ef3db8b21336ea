#!/usr/bin/env python3
"""Tests of the Direct3D 9 byte-code checker (tools/shaders/d3dbc_check.py) and of the Direct3D 9
shader packs the build generated (tools/shaders/pack_d3d9_shaders.py), read back with the
separate DXA decoder."""

import os
import re
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "dxa"))
sys.path.insert(0, os.path.join(ROOT, "tools", "shaders"))

import d3dbc_check  # noqa: E402
import dxa_decode  # noqa: E402
import pack_d3d9_shaders  # noqa: E402

BUILD_DIR = os.environ.get("GAME_BUILD_DIR", os.path.join(ROOT, "build", "test"))
GENERATED = os.path.join(BUILD_DIR, "generated")
PACK_SOURCE = os.path.join(GENERATED, "media", "windows", "d3d9", "d3d9_shader_pack_data.cpp")
IMAGES = os.path.join(GENERATED, "d3d9_shader_packs")


def read_image(name):
    with open(os.path.join(IMAGES, name + ".bin"), "rb") as stream:
        return stream.read()


def base_files():
    archive = dxa_decode.read_archive(read_image("g_D3D9BaseShaderArchiveText"))
    return {path.lstrip("\\/"): data for path, data in archive.files().items()}


def listing(arithmetic, texture, header="ps_2_0"):
    lines = [header, "dcl t0", "dcl_2d s0", "def c1 = 1.0, 1.0, 1.0, 1.0"]
    lines += ["texld r0.xyzw, t0, s0"] * texture
    lines += ["mov r1.xyzw, r0.xyzw", "mul_sat r1.xyz, r1, c1"] * (arithmetic // 2) + ["add r1, r1, c1"] * (arithmetic % 2)
    return "\n".join(lines) + "\n"


class D3dbcChecker(unittest.TestCase):
    def test_counts_arithmetic_and_texture_instructions_against_the_profile(self):
        blob = struct.pack("<3I", 0xFFFF0200, 0, 0x0000FFFF)
        cases = [
            (64, 32, None),
            (65, 0, "arithmetic"),
            (10, 33, "texture"),
        ]
        for arithmetic, texture, fault in cases:
            with self.subTest(arithmetic=arithmetic, texture=texture):
                text = listing(arithmetic, texture)
                self.assertEqual(d3dbc_check.count_instructions(text), (arithmetic, texture))
                if fault is None:
                    d3dbc_check.check("ps_2_0", blob, text)
                else:
                    with self.assertRaisesRegex(d3dbc_check.D3dbcError, fault):
                        d3dbc_check.check("ps_2_0", blob, text)
        # A vertex shader counts every instruction against its 256.
        vertex = struct.pack("<3I", 0xFFFE0200, 0, 0x0000FFFF)
        d3dbc_check.check("vs_2_0", vertex, listing(256, 0, "vs_2_0"))
        with self.assertRaises(d3dbc_check.D3dbcError):
            d3dbc_check.check("vs_2_0", vertex, listing(257, 0, "vs_2_0"))
        # Shader model 3 counts every instruction against its 512.
        model3 = struct.pack("<3I", 0xFFFF0300, 0, 0x0000FFFF)
        d3dbc_check.check("ps_3_0", model3, listing(480, 32, "ps_3_0"))
        with self.assertRaisesRegex(d3dbc_check.D3dbcError, "instructions"):
            d3dbc_check.check("ps_3_0", model3, listing(481, 32, "ps_3_0"))

    def test_refuses_constant_registers_the_profile_lacks(self):
        # The compiler puts its literals after every declared register: ps_2_0 has c0-c31.
        blob = struct.pack("<3I", 0xFFFF0200, 0, 0x0000FFFF)
        d3dbc_check.check("ps_2_0", blob, "ps_2_0\ndef c31 = 1.0, 1.0, 1.0, 1.0\nmov r0, c31\n")
        with self.assertRaisesRegex(d3dbc_check.D3dbcError, "c32"):
            d3dbc_check.check("ps_2_0", blob, "ps_2_0\ndef c32 = 1.0, 1.0, 1.0, 1.0\nmov r0, c32\n")
        model3 = struct.pack("<3I", 0xFFFF0300, 0, 0x0000FFFF)
        d3dbc_check.check("ps_3_0", model3, "ps_3_0\ndef c32 = 1.0, 1.0, 1.0, 1.0\nmov r0, c32\n")

    def test_refuses_temporary_registers_the_profile_lacks(self):
        for profile, last in (("ps_2_0", 11), ("vs_2_0", 11), ("ps_3_0", 31), ("vs_3_0", 31)):
            with self.subTest(profile=profile):
                blob = struct.pack("<2I", d3dbc_check.version_token(profile), d3dbc_check.END_TOKEN)
                d3dbc_check.check(profile, blob, "%s\nmov r%d, r0\n" % (profile, last))
                with self.assertRaisesRegex(d3dbc_check.D3dbcError, "r%d" % (last + 1)):
                    d3dbc_check.check(profile, blob, "%s\nmov r0, r%d\n" % (profile, last + 1))

    def test_rejects_code_without_its_version_or_end_token(self):
        good = struct.pack("<3I", 0xFFFF0200, 0, 0x0000FFFF)
        cases = [
            ("vs_2_0", good, "version token"),
            ("ps_3_0", good, "version token"),
            ("ps_2_0", good[:-4] + struct.pack("<I", 0), "end token"),
            ("ps_2_0", good[:-1], "whole number"),
            ("ps_2_0", b"DXBC" + good, "version token"),
        ]
        d3dbc_check.check("ps_2_0", good, "ps_2_0\n")
        for profile, blob, fault in cases:
            with self.subTest(profile=profile, fault=fault):
                with self.assertRaisesRegex(d3dbc_check.D3dbcError, fault):
                    d3dbc_check.check(profile, blob, "ps_2_0\n")


class D3D9ShaderPacks(unittest.TestCase):
    def test_decoded_packs_equal_the_packed_images(self):
        with open(PACK_SOURCE, encoding="ascii") as stream:
            source = stream.read()
        texts = {}
        for match in re.finditer(r"char (\w+)\[\] =((?:\s*\"[^\"]*\")+);", source):
            texts[match.group(1)] = "".join(re.findall(r"\"([^\"]*)\"", match.group(2)))
        self.assertEqual(sorted(texts), ["g_D3D9BaseShaderArchiveText", "g_D3D9ColourMixShaderPackText",
                                         "g_D3D9FilterShaderArchiveText"])
        for name, text in texts.items():
            with self.subTest(pack=name):
                self.assertEqual(dxa_decode.lz_decode(dxa_decode.base64_decode(text)), read_image(name))

    def test_base_archive_holds_every_named_shader_with_its_tokens(self):
        files = base_files()
        expected = {entry.name: entry.profile for entry in pack_d3d9_shaders.base_entries()}
        self.assertEqual(set(files), set(expected))
        # 1 vertex shader, 7 + 28 stage shaders (none with a blend graph), 9 mask shaders,
        # the vertex shader and 3 pixel shaders of the 3-D polygons drawn into a shadow map, the
        # vertex shader and 7 x 5 pixel shaders of the lit 3-D polygons drawn with shadow maps.
        self.assertEqual(len(files), 85)
        for name, blob in files.items():
            with self.subTest(name=name):
                d3dbc_check.check(expected[name], blob, "")
        # Every stage shader is its own code; the mask screen's shader reads the red channel as
        # the red-channel graph mask does.
        stage = [blob for name, blob in files.items() if name.startswith(("ps_nonetex", "ps_blend"))]
        self.assertEqual(len(set(stage)), 35)
        self.assertEqual(files["ps_mask_blend.pso"], files["ps_mask_blend_use_grhandle_chr.pso"])
        # The shadow-applying pixel shaders are shader model 3, as their vertex shader is, and
        # each is its own code.
        apply = {name: blob for name, blob in files.items() if name.startswith("ps_shadow_apply")}
        self.assertEqual(len(set(apply.values())), 35)
        for name, blob in apply.items():
            self.assertEqual(struct.unpack_from("<I", blob, 0)[0], 0xFFFF0300, name)

    def test_colour_mix_table_keeps_its_sizes_before_its_codes(self):
        image = read_image("g_D3D9ColourMixShaderPackText")
        sizes = struct.unpack("<512H", image[:1024])
        self.assertEqual(len(image), 1024 + sum(sizes))
        offset = 1024
        codes = []
        for index, size in enumerate(sizes):
            with self.subTest(index=index):
                self.assertGreater(size, 0)
                code = image[offset:offset + size]
                version, = struct.unpack_from("<I", code, 0)
                d3dbc_check.check("ps_2_0" if version == 0xFFFF0200 else "ps_3_0", code, "")
                codes.append(code)
            offset += size
        # Every selection has code of its own; its premultiplied form copies the channels as they
        # stand, as the straight one does, so the two share their code.
        self.assertEqual(len(set(codes)), 256)
        self.assertEqual(codes[0], codes[1])

    def test_filter_archive_holds_every_direct3d9_filter_shader(self):
        archive = dxa_decode.read_archive(read_image("g_D3D9FilterShaderArchiveText"))
        files = {path.lstrip("\\/"): data for path, data in archive.files().items()}
        self.assertEqual(set(files), {entry.name for entry in pack_d3d9_shaders.filter_entries()})
        for name in ("Mono.pso", "Hsb_HSB_HLOCK.pso", "Invert_PMA.pso", "Gauss_32Pixel_PS.pso", "BasBF_Burn_PMA.pso",
                     "RGBAMix_SBSBSBBA.pso", "RGBAMix_SRSGSBBG_PMA.pso", "RGBAMix_Base_PMA.pso", "BrightnessScale.pso",
                     "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso", "FilterPassThrough.vso"):
            self.assertIn(name, files)
        for name in ("SSAO.pso", "FloatColorScale.pso"):
            self.assertNotIn(name, files)
        for name, blob in files.items():
            with self.subTest(name=name):
                version, = struct.unpack_from("<I", blob, 0)
                profile = {0xFFFF0200: "ps_2_0", 0xFFFF0300: "ps_3_0", 0xFFFE0300: "vs_3_0"}.get(version)
                self.assertIsNotNone(profile, "version 0x%08X" % version)
                d3dbc_check.check(profile, blob, "")
        # The short shaders stay shader model 2; the vertex shader is model 3 for the model 3 passes.
        self.assertEqual(struct.unpack_from("<I", files["Invert.pso"], 0)[0], 0xFFFF0200)
        self.assertEqual(struct.unpack_from("<I", files["FilterPassThrough.vso"], 0)[0], 0xFFFE0300)


if __name__ == "__main__":
    unittest.main()
