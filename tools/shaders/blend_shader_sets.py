"""The graph blend shaders of the Direct3D 11 back end, generated from two templates in
media/windows/d3d11/shaders/:

  blend_basic.hlsl      the basic blends "BasBF_*.pso", one per blend type 0 and 2-16 with a
                        define for the type, and each premultiplied (PMA) form (types 17-33)
  blend_rgba_mix.hlsl   the RGBA mix: the generic files "RGBAMix_Base[_PMA].pso", the 32 named
                        files "RGBAMix_S?S?S?B?[_PMA].pso" (one source colour channel three times,
                        or red, green, blue, with an alpha of the blend graph) and the 512 entries
                        of the RGBA-mix code table (four source channels)

The code-table index of the selectors R, G, B, A (0-3) is pma + 2 x (A + 4 x (B + 4 x (G + 4 x R))).
"""
from shader_sets import Entry

# The file name of each basic blend type 0-16; the RGBA mix (1) has none.
BASIC_BLEND_NAMES = ["Normal", None, "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge", "Burn",
                     "Darken", "Lighten", "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh",
                     "Multiple_AOnly"]
CHANNEL_LETTERS = "RGBA"
RGBA_MIX_CODE_ENTRIES = 512
PMA_SUFFIX = ("", "_PMA")


def _mix(pma, selectors=None):
    if selectors is None:
        return Entry("blend_rgba_mix.hlsl", "ps_4_0", GENERIC=1, PMA=pma)
    red, green, blue, alpha = selectors
    return Entry("blend_rgba_mix.hlsl", "ps_4_0", GENERIC=0, PMA=pma, SEL_R=red, SEL_G=green, SEL_B=blue,
                 SEL_A=alpha)


def rgba_mix_file_name(selectors, pma):
    """The named file of a selection whose colour selectors name source channels and whose alpha
    selector names a blend channel."""
    red, green, blue, alpha = selectors
    return "RGBAMix_S%sS%sS%sB%s%s.pso" % (CHANNEL_LETTERS[red], CHANNEL_LETTERS[green], CHANNEL_LETTERS[blue],
                                          CHANNEL_LETTERS[alpha - 4], PMA_SUFFIX[pma])


def named_rgba_mix_selections():
    """The selections of the named files: red, green, blue of the source, then one source colour
    channel three times, each with every alpha of the blend graph."""
    selections = [(0, 1, 2, alpha) for alpha in range(4, 8)]
    selections += [(channel, channel, channel, alpha) for channel in range(3) for alpha in range(4, 8)]
    return selections


def blend_filter_entries():
    """(file name, entry) of every blend shader the filter archive holds."""
    entries = []
    for pma in (0, 1):
        for blend_type, name in enumerate(BASIC_BLEND_NAMES):
            if name is not None:
                entries.append(("BasBF_%s%s.pso" % (name, PMA_SUFFIX[pma]),
                                Entry("blend_basic.hlsl", "ps_4_0", TYPE=blend_type, PMA=pma)))
        entries.append(("RGBAMix_Base%s.pso" % PMA_SUFFIX[pma], _mix(pma)))
        for selectors in named_rgba_mix_selections():
            entries.append((rgba_mix_file_name(selectors, pma), _mix(pma, selectors)))
    return entries


def rgba_mix_code_entries():
    """The 512 entries of the RGBA-mix code table, in index order."""
    entries = []
    for index in range(RGBA_MIX_CODE_ENTRIES):
        pma, code = index % 2, index // 2
        selectors = (code >> 6, (code >> 4) & 3, (code >> 2) & 3, code & 3)
        entries.append(_mix(pma, selectors))
    return entries
