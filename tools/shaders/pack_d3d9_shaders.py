"""Compiles the Direct3D 9 back end's shaders and packs them into the generated source that
embeds them (writable Base64 text arrays the back end decodes in place):

    python3 tools/shaders/pack_d3d9_shaders.py --hlslc HLSLC --shaders DIR --filter-shaders DIR --out FILE.cpp
                                              [--images DIR]

Three packs, each LZ-coded and written as Base64 with its size prefix:
  1  a DXA archive (default key) of the base shaders by file name: the 2-D vertex shader, the
     no-texture and one-texture pixel shaders the stage set-up selects (also with each blend
     graph kind), the nine mask shaders, the shader model 3 vertex and pixel shaders of the
     3-D polygons drawn into a shadow map, and those of the lit 3-D polygons drawn with shadow
     maps in use (the stage-set pixel shaders with SHADOW=1)
  2  the colour-mix code table: 512 16-bit sizes in the first 1,024 bytes, the codes after them
     (the RGBA mix of four source channels, as the Direct3D 11 table)
  3  a DXA archive of filter shaders: the Direct3D 11 filter and blend templates compiled with
     D3D9=1 under the Direct3D 9 file names, and the pass-through vertex shader that pairs with a
     shader model 3 pixel shader
Each filter shader is compiled for ps_2_0 and, when its code is longer than ps_2_0 allows, for
ps_3_0. Every code is checked (tools/shaders/d3dbc_check.py: version and end tokens, instruction
counts of its disassembly) before it is packed.
"""
import argparse
import concurrent.futures
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dxa"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blend_shader_sets  # noqa: E402
import d3dbc_check  # noqa: E402
import dxa_writer  # noqa: E402
import hlslc_jobs  # noqa: E402
import pack_shaders  # noqa: E402
import shader_sets  # noqa: E402

STAGE_SETS = 7
COLOUR_MIX_ENTRIES = 512
MASK_CHANNELS = "argb"  # channel letters in table order, with their CHANNEL numbers 0-3
HEADER = "media/windows/d3d9/d3d9_shader_pack_data.h"
ORIGIN = "tools/shaders/pack_d3d9_shaders.py from media/windows/d3d9/shaders/"


# The pass-through vertex shader of the filter passes whose pixel shader is of shader model 3.
FILTER_VERTEX_SHADER = "FilterPassThrough.vso"
# Direct3D 11 file names that Direct3D 9 knows under another name.
FILTER_RENAMES = {"Hsb_HSB_BASE.pso": "Hsb_RGB_TO_HSB.pso", "Hsb_HSB_BASE_PMA.pso": "Hsb_RGB_TO_HSB_PMA.pso"}
# Left out: the shaders of the filters Direct3D 9 has no body for (ambient occlusion, float colour
# scale).
FILTER_LEFT_OUT = ("SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso", "FloatColorScale.pso")


class Entry:
    def __init__(self, name, template, profile, folder=None, **defines):
        self.name = name
        self.template = template
        self.profile = profile
        self.folder = folder
        self.defines = tuple(sorted(defines.items()))


def base_entries():
    """The files of pack 1, by the names the back end asks for."""
    entries = [Entry("Base2DVertexShader.vso", "base2d_vertex.hlsl", "vs_2_0")]
    pixel = "base2d_pixel.hlsl"
    for stage_set in range(STAGE_SETS):
        entries.append(Entry("ps_nonetex_type%d_ach0.pso" % stage_set, pixel, "ps_2_0",
                             STAGE_SET=stage_set, TEXTURED=0, IG_COLOR=0, IG_TALPHA=0))
    # Blend index 0 alone: a blend graph is drawn on the fixed-function stages, never by these.
    for stage_set in range(STAGE_SETS):
        for ig_color in (0, 1):
            for ig_talpha in (0, 1):
                name = "ps_blend0_type%d_igcolor%d_igtalpha%d_ach0.pso" % (stage_set, ig_color, ig_talpha)
                entries.append(Entry(name, pixel, "ps_2_0", STAGE_SET=stage_set, TEXTURED=1, IG_COLOR=ig_color,
                                     IG_TALPHA=ig_talpha))
    mask = "mask_pixel.hlsl"
    entries.append(Entry("ps_mask_blend.pso", mask, "ps_2_0", FROM_GRAPH=0, CHANNEL=0, REVERSED=0))
    for channel, letter in enumerate(MASK_CHANNELS):
        for reversed_ in (0, 1):
            name = "ps_mask_blend_use_grhandle_ch%s%s.pso" % (letter, "_reverse" if reversed_ else "")
            entries.append(Entry(name, mask, "ps_2_0", FROM_GRAPH=1, CHANNEL=channel, REVERSED=reversed_))
    entries += shadow_setup_entries()
    entries += shadow_apply_entries()
    return entries


def shadow_setup_entries():
    """The shader model 3 shaders of the 3-D polygons drawn into a shadow map."""
    entries = [Entry("ShadowSetupVertex.vso", "shadow_setup_vertex.hlsl", "vs_3_0")]
    for textured, ig_talpha in ((0, 0), (1, 0), (1, 1)):
        name = "ps_shadow_setup_tex%d_igtalpha%d.pso" % (textured, ig_talpha)
        entries.append(Entry(name, "shadow_setup_pixel.hlsl", "ps_3_0", TEXTURED=textured, IG_TALPHA=ig_talpha))
    return entries


def shadow_apply_entries():
    """The shader model 3 shaders of the lit 3-D polygons drawn with shadow maps in use."""
    entries = [Entry("ShadowApplyVertex.vso", "shadow_apply_vertex.hlsl", "vs_3_0")]
    pixel = "base2d_pixel.hlsl"
    for stage_set in range(STAGE_SETS):
        for textured, ig_color, ig_talpha in ((0, 0, 0), (1, 0, 0), (1, 0, 1), (1, 1, 0), (1, 1, 1)):
            name = "ps_shadow_apply_type%d_tex%d_igcolor%d_igtalpha%d.pso" % (stage_set, textured, ig_color, ig_talpha)
            entries.append(Entry(name, pixel, "ps_3_0", STAGE_SET=stage_set, TEXTURED=textured, IG_COLOR=ig_color,
                                 IG_TALPHA=ig_talpha, SHADOW=1))
    return entries


def filter_entries():
    """The files of pack 3 (the pixel shaders with profile "ps", chosen when compiled)."""
    entries = [Entry(FILTER_VERTEX_SHADER, "filter_vertex.hlsl", "vs_3_0")]
    named = shader_sets.filter_entries() + blend_shader_sets.blend_filter_entries()
    for pma, suffix in ((0, ""), (1, "_PMA")):
        named.append(("Hsb_HSB_TO_RGB%s.pso" % suffix,
                      shader_sets.Entry("filter_hsb.hlsl", "ps_4_0", PMA=pma, HLOCK=0, SECOND_PASS=1)))
    for name, entry in named:
        name = FILTER_RENAMES.get(name, name)
        if name in FILTER_LEFT_OUT:
            continue
        entries.append(Entry(name, entry.template, "ps", "filters", D3D9=1,
                             **dict(entry.defines)))
    return entries


def colour_mix_entries():
    """The 512 entries of pack 2, in index order."""
    return [Entry("mix%03d" % index, entry.template, "ps", "filters", D3D9=1, **dict(entry.defines))
            for index, entry in enumerate(blend_shader_sets.rgba_mix_code_entries())]


def compile_profile(compilers, shader_dir, entry, profile, scratch):
    stem = os.path.join(scratch, "%s.%s" % (os.path.splitext(entry.name)[0], profile))
    status, messages = compilers.compile(hlslc_jobs.shader_arguments(
        profile, os.path.join(shader_dir, entry.template), entry.defines, stem + ".bin", stem + ".asm"))
    if status != 0:
        raise RuntimeError("%s (%s %s) failed:\n%s" % (entry.name, entry.template, entry.defines, messages))
    with open(stem + ".bin", "rb") as stream:
        blob = stream.read()
    with open(stem + ".asm", encoding="utf-8") as stream:
        disassembly = stream.read()
    d3dbc_check.check(profile, blob, disassembly)
    return blob


def compile_entry(compilers, shader_dirs, entry, scratch):
    shader_dir = shader_dirs[entry.folder or "base"]
    # "ps": ps_2_0 where the shader fits, else ps_3_0.
    profiles = ("ps_2_0", "ps_3_0") if entry.profile == "ps" else (entry.profile,)
    # The compiler refuses some constructs for ps_2_0 alone (branches it cannot flatten): those
    # shaders take ps_3_0 as well.
    for profile in profiles:
        try:
            return compile_profile(compilers, shader_dir, entry, profile, scratch)
        except (d3dbc_check.D3dbcError, RuntimeError) as error:
            if profile == profiles[-1]:
                raise RuntimeError("%s: %s" % (entry.name, error))


def build_images(compilers, shader_dirs, scratch):
    entries = base_entries()
    filter_files = filter_entries()
    mix = colour_mix_entries()
    every = entries + filter_files + mix
    with concurrent.futures.ThreadPoolExecutor(max_workers=compilers.count) as pool:
        blobs = list(pool.map(lambda entry: compile_entry(compilers, shader_dirs, entry, scratch), every))
    base_blobs = blobs[:len(entries)]
    filter_blobs = blobs[len(entries):len(entries) + len(filter_files)]
    mix_blobs = blobs[len(entries) + len(filter_files):]
    options = dxa_writer.ArchiveOptions()
    base, _ = dxa_writer.build_archive([(entry.name, blob) for entry, blob in zip(entries, base_blobs)], options)
    filters, _ = dxa_writer.build_archive([(entry.name, blob) for entry, blob in zip(filter_files, filter_blobs)],
                                          options)
    return [
        ("g_D3D9BaseShaderArchiveText", base, "pack 1: base shader archive, %d files" % len(entries)),
        ("g_D3D9ColourMixShaderPackText", pack_shaders.code_table(mix_blobs, COLOUR_MIX_ENTRIES),
         "pack 2: colour-mix code table, 512 entries"),
        ("g_D3D9FilterShaderArchiveText", filters, "pack 3: filter shader archive, %d files" % len(filter_files)),
    ]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hlslc", required=True)
    parser.add_argument("--shaders", required=True)
    parser.add_argument("--filter-shaders", required=True, help="the folder of the filter and blend templates")
    parser.add_argument("--out", required=True)
    parser.add_argument("--images", help="folder that receives each pack's unpacked image (NAME.bin)")
    args = parser.parse_args(argv)
    with tempfile.TemporaryDirectory() as scratch, hlslc_jobs.Compilers(args.hlslc) as compilers:
        try:
            images = build_images(compilers, {"base": args.shaders, "filters": args.filter_shaders}, scratch)
        except RuntimeError as error:
            print(error, file=sys.stderr)
            return 1
    if args.images:
        os.makedirs(args.images, exist_ok=True)
        for name, image, _ in images:
            with open(os.path.join(args.images, name + ".bin"), "wb") as stream:
                stream.write(image)
    pack_shaders.write_source(args.out, [(name, pack_shaders.pack_text(image), comment)
                                         for name, image, comment in images], (HEADER,), ORIGIN)
    return 0


if __name__ == "__main__":
    sys.exit(main())
