"""The shader sets the Direct3D 11 back end embeds, entry by entry, as (template, profile,
defines) built from the templates in media/windows/d3d11/shaders/.

The base pack's 258 entries, in the order of its code table:
  0-6      base vertex shaders, one per vertex kind
  7-20     untextured pixel shaders, class x 2 + AT
  21-244   four textured tables of 56 (no blend texture, blend graph types 0, 1, 2), each
           class x 8 + T x 2 + AT; entries class x 8 + 4 to + 7 are never chosen and repeat
           the T 0 / 1 shaders
  245      mask pixel shader, 246 reversed mask
  247-250  mask-from-graph pixel shaders by channel, 251-254 reversed
  255      simple-transfer vertex shader, 256 the same with eight coordinates,
  257      simple-transfer pixel shader
The Normal3DDraw pack's 2822 entries (S shadow maps in use, F fog mode, AT the general alpha
test, L6 the number of the sorted types of lights 0-5, L3 the same of lights 0-2, M3 the same
with spot and point merged):
  0-7        per-pixel lighting vertex shaders, S x 4 + F
  8-2359     per-pixel lighting pixel shaders, ((S x 84 + L6) x 7 + class) x 2 + AT
  2360-2361  shadow-map drawing vertex shaders (the second is never chosen)
  2362-2365  unlit vertex shaders, F
  2366-2525  per-vertex lighting vertex shaders, (S x 4 + F) x 20 + L3
  2526-2527  shadow-map drawing pixel shaders, AT
  2528-2541  unlit pixel shaders, class x 2 + AT
  2542-2821  per-vertex lighting pixel shaders, ((S x 10 + M3) x 7 + class) x 2 + AT
The per-pixel pixel shaders are made for the six-light combinations with spot and point merged
(the shader tells them apart by the kind in the light's block) and with the general alpha test
(which gives the plain test's result for the comparison the plain test stands for), so the 2352
entries share 392 shaders: the code table repeats them, and its LZ stage packs the repeats and
the near-repeats of one combination's classes into little more than one.
The model pack's 2476 entries are 21 families in package order (see MODEL_FAMILIES and
model_entries): every record the model shader choice selects has a program.
The colour-mix pack (the RGBA-mix code table) and the blend files of the filter archive are
blend_shader_sets.py's.
"""

PIXEL_CLASSES = 7
BLEND_TABLES = (0, 1, 2, 3)  # no blend graph, then types 0-2

COLOUR_MIX_ENTRIES = 512
NORMAL3D_ENTRIES = 2822
MODEL_ENTRIES = 2476


class Entry:
    def __init__(self, template, profile, **defines):
        self.template = template
        self.profile = profile
        self.defines = tuple(sorted(defines.items()))

    def key(self):
        return (self.template, self.profile, self.defines)


# Records of each model family, in package order.
MODEL_FAMILIES = (2, 48, 192, 72, 240, 18, 6, 24, 6, 24, 960, 4, 8, 12, 2, 4, 4, 10, 320, 120, 400)
(MODEL_SPECIAL_OUTPUT_PIXEL, MODEL_PIXEL_LIT_VERTEX, MODEL_TOON1_PIXEL_LIT_PIXEL, MODEL_TOON2_PIXEL_LIT_PIXEL,
 MODEL_PIXEL_LIT_PIXEL, MODEL_SPECIAL_KIND_PIXEL, MODEL_OUTLINE_SHADOW_MAP_VERTEX, MODEL_OUTLINE_VERTEX,
 MODEL_SHADOW_MAP_VERTEX, MODEL_UNLIT_VERTEX, MODEL_VERTEX_LIT_VERTEX, MODEL_TOON1_SHADOW_MAP_PIXEL,
 MODEL_UNSELECTED, MODEL_TOON2_SHADOW_MAP_PIXEL, MODEL_SHADOW_MAP_PIXEL, MODEL_TOON1_UNLIT_PIXEL,
 MODEL_TOON2_UNLIT_PIXEL, MODEL_UNLIT_PIXEL, MODEL_TOON1_VERTEX_LIT_PIXEL, MODEL_TOON2_VERTEX_LIT_PIXEL,
 MODEL_VERTEX_LIT_PIXEL) = range(21)


def model_family_first(family):
    return sum(MODEL_FAMILIES[:family])


def _pixel(textured, blend, pixel_class, t, at):
    return Entry("base_pixel.hlsl", "ps_4_0", CLASS=pixel_class, TEXTURED=textured, BLEND_GRAPH=blend,
                 T=t, AT=at)


def base_entries():
    entries = [Entry("base_vertex.hlsl", "vs_4_0", KIND=kind) for kind in range(7)]
    for index in range(PIXEL_CLASSES * 2):
        entries.append(_pixel(0, 0, index // 2, 0, index % 2))
    for blend in BLEND_TABLES:
        for index in range(PIXEL_CLASSES * 8):
            pixel_class, variant = divmod(index, 8)
            entries.append(_pixel(1, blend, pixel_class, (variant >> 1) & 1, variant & 1))
    mask = "mask_pixel.hlsl"
    entries.append(Entry(mask, "ps_4_0", FROM_GRAPH=0, CHANNEL=0, REVERSED=0))
    entries.append(Entry(mask, "ps_4_0", FROM_GRAPH=0, CHANNEL=0, REVERSED=1))
    for reversed_mask in (0, 1):
        for channel in range(4):
            entries.append(Entry(mask, "ps_4_0", FROM_GRAPH=1, CHANNEL=channel, REVERSED=reversed_mask))
    entries.append(Entry("simple_transfer.hlsl", "vs_4_0", PIXEL=0, COORDINATES=2))
    entries.append(Entry("simple_transfer.hlsl", "vs_4_0", PIXEL=0, COORDINATES=8))
    entries.append(Entry("simple_transfer.hlsl", "ps_4_0", PIXEL=1))
    assert len(entries) == 258
    return entries


def three_light_types():
    """The light types of each three-light combination number, in number order."""
    return [(t0, t1, t2) for t0 in range(4) for t1 in range(t0 + 1) for t2 in range(t1 + 1)]


def six_light_types():
    """The light types of each six-light combination number, in number order."""
    combos = [()]
    for _ in range(6):
        combos = [types + (t,) for types in combos for t in range((types[-1] if types else 3) + 1)]
    return combos


def normal3d_entries():
    vertex, pixel = "normal3d_vertex.hlsl", "normal3d_pixel.hlsl"
    entries = [Entry(vertex, "vs_4_0", LIGHTING=2, S=shadow, F=fog) for shadow in (0, 1) for fog in range(4)]
    for shadow in (0, 1):
        for types in six_light_types():
            lights = {"L%d" % slot: 4 if t in (1, 2) else t for slot, t in enumerate(types)}
            for index in range(PIXEL_CLASSES * 2):
                entries.append(Entry(pixel, "ps_4_0", LIGHTING=2, S=shadow, CLASS=index // 2, AT=1, **lights))
    entries += [Entry(vertex, "vs_4_0", LIGHTING=3, F=0)] * 2
    entries += [Entry(vertex, "vs_4_0", LIGHTING=0, F=fog) for fog in range(4)]
    for shadow in (0, 1):
        for fog in range(4):
            for t0, t1, t2 in three_light_types():
                entries.append(Entry(vertex, "vs_4_0", LIGHTING=1, S=shadow, F=fog, L0=t0, L1=t1, L2=t2))
    entries += [Entry(pixel, "ps_4_0", LIGHTING=3, CLASS=0, AT=at) for at in (0, 1)]
    entries += [Entry(pixel, "ps_4_0", LIGHTING=0, CLASS=index // 2, AT=index % 2)
                for index in range(PIXEL_CLASSES * 2)]
    for shadow in (0, 1):
        for _merged in range(10):
            for index in range(PIXEL_CLASSES * 2):
                entries.append(Entry(pixel, "ps_4_0", LIGHTING=1, S=shadow, CLASS=index // 2, AT=index % 2))
    assert len(entries) == NORMAL3D_ENTRIES
    return entries


def model_entries():
    """The model pack, family by family (see MODEL_FAMILIES and the templates' descriptions).
    With shadow maps in use (S 1) the lit families read them (shadow_maps.hlsli). Left empty, as nothing selects them: family 6's types 0 to 2, family 13,
    the middle index 1 of family 14 and the last two records of family 17."""
    vertex, pixel = "model_vertex.hlsl", "model_pixel.hlsl"
    entries = [None] * sum(MODEL_FAMILIES)

    def put(family, index, template, profile, **defines):
        assert entries[model_family_first(family) + index] is None
        entries[model_family_first(family) + index] = Entry(template, profile, **defines)

    class_triples = three_light_types()[:10]
    for n in (0, 1):
        put(MODEL_SPECIAL_OUTPUT_PIXEL, n, pixel, "ps_4_0", LIGHTING=4, N=n, AT=0)
    for s in (0, 1):
        for k in range(3):
            for n in (0, 1):
                for fog in range(4):
                    kn_f = (k * 2 + n) * 4 + fog
                    put(MODEL_PIXEL_LIT_VERTEX, s * 24 + kn_f, vertex, "vs_4_0", OUTLINE=0, LIGHTING=2, S=s, K=k, N=n, F=fog)
                    for number, (t0, t1, t2) in enumerate(three_light_types()):
                        put(MODEL_VERTEX_LIT_VERTEX, (s * 24 + kn_f) * 20 + number, vertex, "vs_4_0", OUTLINE=0,
                            LIGHTING=1, S=s, K=k, N=n, F=fog, L0=t0, L1=t1, L2=t2)
        for at in (0, 1):
            for lights in range(1, 7):
                for d in (0, 1):
                    for p in (0, 1):
                        for n in (0, 1):
                            index = ((((s * 2 + d) * 2 + p) * 2 + n) * 6 + lights - 1) * 2 + at
                            put(MODEL_TOON1_PIXEL_LIT_PIXEL, index, pixel, "ps_4_0", TOON=1, S=s, D=d, P=p, N=n,
                                LC=lights, AT=at)
                for j in range(3):
                    put(MODEL_TOON2_PIXEL_LIT_PIXEL, ((s * 3 + j) * 6 + lights - 1) * 2 + at, pixel, "ps_4_0",
                        TOON=2, S=s, J=j, LC=lights, AT=at)
                for m in range(5):
                    for n in (0, 1):
                        put(MODEL_PIXEL_LIT_PIXEL, (((s * 5 + m) * 2 + n) * 6 + lights - 1) * 2 + at, pixel, "ps_4_0",
                            LIGHTING=2, S=s, M=m, N=n, LC=lights, AT=at)
            for number, classes in enumerate(class_triples):
                lights = sum(1 for c in classes if c)
                for d in (0, 1):
                    for p in (0, 1):
                        for n in (0, 1):
                            index = ((((s * 2 + d) * 2 + p) * 2 + n) * 10 + number) * 2 + at
                            put(MODEL_TOON1_VERTEX_LIT_PIXEL, index, pixel, "ps_4_0", TOON=1, S=s, D=d, P=p, N=n,
                                LC=lights, AT=at)
                for j in range(3):
                    put(MODEL_TOON2_VERTEX_LIT_PIXEL, ((s * 3 + j) * 10 + number) * 2 + at, pixel, "ps_4_0", TOON=2,
                        S=s, J=j, LC=lights, AT=at)
                for m in range(5):
                    for n in (0, 1):
                        put(MODEL_VERTEX_LIT_PIXEL, (((s * 5 + m) * 2 + n) * 10 + number) * 2 + at, pixel, "ps_4_0",
                            LIGHTING=1, S=s, M=m, AT=at)
    for at in (0, 1):
        for kind in range(3, 9):
            put(MODEL_SPECIAL_KIND_PIXEL, kind * 2 + at, pixel, "ps_4_0", LIGHTING=5, TYPE=kind, AT=at)
        for d in (0, 1):
            put(MODEL_TOON1_SHADOW_MAP_PIXEL, d * 2 + at, pixel, "ps_4_0", LIGHTING=3, AT=at)
            put(MODEL_TOON1_UNLIT_PIXEL, d * 2 + at, pixel, "ps_4_0", TOON=1, D=d, LC=0, AT=at)
        for j in range(3):
            put(MODEL_TOON2_SHADOW_MAP_PIXEL, j * 4 + at, pixel, "ps_4_0", LIGHTING=3, AT=at)
        put(MODEL_SHADOW_MAP_PIXEL, at, pixel, "ps_4_0", LIGHTING=3, AT=at)
        put(MODEL_TOON2_UNLIT_PIXEL, at, pixel, "ps_4_0", TOON=2, LC=0, AT=at)
        for m in range(5):
            put(MODEL_UNLIT_PIXEL, m * 2 + at, pixel, "ps_4_0", LIGHTING=0, M=m, AT=at)
    for k in range(3):
        for n in (0, 1):
            put(MODEL_OUTLINE_SHADOW_MAP_VERTEX, k * 2 + n, vertex, "vs_4_0", OUTLINE=1, LIGHTING=3, K=k, N=n, F=0)
            put(MODEL_SHADOW_MAP_VERTEX, k * 2 + n, vertex, "vs_4_0", OUTLINE=0, LIGHTING=3, K=k, N=n, F=0)
            for fog in range(4):
                kn_f = (k * 2 + n) * 4 + fog
                put(MODEL_OUTLINE_VERTEX, kn_f, vertex, "vs_4_0", OUTLINE=1, LIGHTING=0, K=k, N=n, F=fog)
                put(MODEL_UNLIT_VERTEX, kn_f, vertex, "vs_4_0", OUTLINE=0, LIGHTING=0, K=k, N=n, F=fog)
    assert len(entries) == MODEL_ENTRIES
    return entries


def filter_entries():
    """The filter shader archive's files: (file name, entry), one template per filter family with
    defines for its variants (PMA the premultiplied-alpha form). The YUV shaders without a UV
    graph read each pixel's chroma from the source itself."""
    def entry(template, **defines):
        return Entry(template, "ps_4_0", **defines)

    entries = [("Mono.pso", entry("filter_mono.hlsl")),
               ("PremultipliedAlpha.pso", entry("filter_alpha.hlsl", INTERPOLATED=0)),
               ("InterpolatedAlpha.pso", entry("filter_alpha.hlsl", INTERPOLATED=1)),
               ("Y2uv2ToRgb.pso", entry("filter_yuv.hlsl", RRA=0, NOUV=1)),
               ("Y2uv1ToRgb.pso", entry("filter_yuv.hlsl", RRA=0, NOUV=0)),
               ("Y2uv2ToRgb_RRA.pso", entry("filter_yuv.hlsl", RRA=1, NOUV=1)),
               ("Y2uv1ToRgb_RRA.pso", entry("filter_yuv.hlsl", RRA=1, NOUV=0)),
               ("FloatColorScale.pso", entry("filter_float_colour_scale.hlsl")),
               ("Bicubic.pso", entry("filter_resample.hlsl", LANCZOS=0)),
               ("Lanczos3.pso", entry("filter_resample.hlsl", LANCZOS=1))]
    for pixels, taps in ((8, 4), (16, 8), (32, 16)):
        entries.append(("Gauss_%02dPixel_PS.pso" % pixels, entry("filter_gauss.hlsl", TAPS=taps)))
    for index, name in enumerate(("SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso")):
        entries.append((name, entry("filter_ssao.hlsl", PASS=index)))
    for factor, taps in ((2, 1), (4, 4), (8, 16)):
        entries.append(("DownScaleX%d.pso" % factor, entry("filter_down_scale.hlsl", TAPS=taps)))
    for pma in (0, 1):
        suffix = "_PMA" if pma else ""
        for greater, compare in ((0, "Less"), (1, "Greater")):
            for fill, kind in ((0, ""), (1, "Fill")):
                entries.append(("BrightClip%s%s%s.pso" % (kind, compare, suffix),
                                entry("filter_bright_clip.hlsl", PMA=pma, FILL=fill, GREATER=greater)))
        entries.append(("BrightnessScale%s.pso" % suffix, entry("filter_brightness_scale.hlsl", PMA=pma)))
        entries.append(("Hsb_HSB_BASE%s.pso" % suffix, entry("filter_hsb.hlsl", PMA=pma, HLOCK=0)))
        entries.append(("Hsb_HSB_HLOCK%s.pso" % suffix, entry("filter_hsb.hlsl", PMA=pma, HLOCK=1)))
        entries.append(("Invert%s.pso" % suffix, entry("filter_invert.hlsl", PMA=pma)))
        entries.append(("Level%s.pso" % suffix, entry("filter_level.hlsl", PMA=pma)))
        entries.append(("TwoColor%s.pso" % suffix, entry("filter_two_color.hlsl", PMA=pma)))
        entries.append(("GradientMap%s.pso" % suffix, entry("filter_gradient_map.hlsl", PMA=pma, REVERSE=0)))
        entries.append(("GradientMapRev%s.pso" % suffix, entry("filter_gradient_map.hlsl", PMA=pma, REVERSE=1)))
        entries.append(("Replacement%s.pso" % suffix, entry("filter_replacement.hlsl", PMA=pma)))
    return entries
