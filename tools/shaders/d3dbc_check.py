"""Checks compiled Direct3D 9 shader byte code (shader models 1-3) before it goes into the program.

Such code carries no checksum, so the check is of its frame and its size: the first token must be
the version token of the profile it was compiled for (0xFFFE0000 | version for vertex shaders,
0xFFFF0000 | version for pixel shaders) and the last the end token 0x0000FFFF. The compiler
checks no instruction limits and does not optimise, so the instructions of its disassembly are
counted against the profile's limits: ps_2_0 allows 64 arithmetic and 32 texture instructions,
vs_2_0 256 instructions, ps_3_0 and vs_3_0 512 instructions of any kind; the constant registers
named (the compiler's literal definitions included) must exist in the profile, and so must the
temporary registers (12 in shader model 2, 32 in model 3: Wine's Direct3D 9 declares no
temporary past r31, so a shader naming one fails to link and draws nothing).

    python3 tools/shaders/d3dbc_check.py PROFILE BLOB DISASSEMBLY   exit status 1 when it fails
"""
import re
import struct
import sys

END_TOKEN = 0x0000FFFF
# Texture instructions of pixel shaders 1-3; every other instruction but declarations,
# definitions and the version line is arithmetic.
TEXTURE_INSTRUCTIONS = ("texld", "texldp", "texldb", "texldd", "texldl", "texkill")
NOT_COUNTED = ("dcl", "def", "defi", "defb", "vs_", "ps_")
# profile -> (arithmetic limit, texture limit); vertex shaders count every instruction as
# arithmetic.
LIMITS = {
    "ps_2_0": (64, 32),
    "vs_2_0": (256, 0),
}
# profile -> number of float constant registers (literal definitions included).
CONSTANT_REGISTERS = {
    "ps_2_0": 32,
    "ps_3_0": 224,
    "vs_2_0": 256,
    "vs_3_0": 256,
}
# profile -> number of temporary registers.
TEMPORARY_REGISTERS = {
    "ps_2_0": 12,
    "vs_2_0": 12,
    "ps_3_0": 32,
    "vs_3_0": 32,
}
# profile -> limit of all instructions together.
TOTAL_LIMITS = {
    "ps_3_0": 512,
    "vs_3_0": 512,
}


class D3dbcError(Exception):
    pass


def version_token(profile):
    kind, major, minor = profile.split("_")
    prefix = {"vs": 0xFFFE0000, "ps": 0xFFFF0000}.get(kind)
    if prefix is None:
        raise D3dbcError("unknown profile %s" % profile)
    return prefix | int(major) << 8 | int(minor)


def count_instructions(disassembly):
    """(arithmetic, texture) instruction counts of a disassembly listing."""
    arithmetic = texture = 0
    for line in disassembly.splitlines():
        words = line.split()
        if not words or words[0].startswith("//"):
            continue
        opcode = words[0].split("_sat")[0].split("_pp")[0]
        if opcode.startswith(NOT_COUNTED):
            continue
        if opcode in TEXTURE_INSTRUCTIONS:
            texture += 1
        else:
            arithmetic += 1
    return arithmetic, texture


def check(profile, blob, disassembly):
    """Raises D3dbcError when the code would not be accepted by a device of the profile."""
    if len(blob) < 8 or len(blob) % 4:
        raise D3dbcError("%d bytes is no whole number of tokens" % len(blob))
    first, = struct.unpack_from("<I", blob, 0)
    last, = struct.unpack_from("<I", blob, len(blob) - 4)
    if first != version_token(profile):
        raise D3dbcError("version token 0x%08X, not %s" % (first, profile))
    if last != END_TOKEN:
        raise D3dbcError("end token 0x%08X" % last)
    if profile in LIMITS:
        arithmetic, texture = count_instructions(disassembly)
        if profile.startswith("vs_"):
            arithmetic, texture = arithmetic + texture, 0
        arithmetic_limit, texture_limit = LIMITS[profile]
        if arithmetic > arithmetic_limit:
            raise D3dbcError("%d arithmetic instructions, more than %d" % (arithmetic, arithmetic_limit))
        if texture > texture_limit:
            raise D3dbcError("%d texture instructions, more than %d" % (texture, texture_limit))
    if profile in CONSTANT_REGISTERS:
        used = [int(number) for number in re.findall(r"\bc(\d+)\b", disassembly)]
        if used and max(used) >= CONSTANT_REGISTERS[profile]:
            raise D3dbcError("constant register c%d, beyond the %d of the profile" % (max(used), CONSTANT_REGISTERS[profile]))
    if profile in TEMPORARY_REGISTERS:
        used = [int(number) for number in re.findall(r"\br(\d+)\b", disassembly)]
        if used and max(used) >= TEMPORARY_REGISTERS[profile]:
            raise D3dbcError("temporary register r%d, beyond the %d of the profile"
                             % (max(used), TEMPORARY_REGISTERS[profile]))
    if profile in TOTAL_LIMITS:
        total = sum(count_instructions(disassembly))
        if total > TOTAL_LIMITS[profile]:
            raise D3dbcError("%d instructions, more than %d" % (total, TOTAL_LIMITS[profile]))


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as stream:
        blob = stream.read()
    with open(argv[2], encoding="utf-8") as stream:
        disassembly = stream.read()
    try:
        check(argv[0], blob, disassembly)
    except D3dbcError as error:
        print("%s: %s" % (argv[1], error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
