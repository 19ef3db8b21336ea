"""Checks compiled DXBC blobs before they go into the program.

Windows refuses a blob whose checksum is wrong (Wine does not), so every blob is checked
here: the checksum is the DXBC variant of MD5 over the bytes from offset 20 on, whose last
block is [bit count][tail][0x80][zeros][(bit count >> 2) | 1]. A blob must also hold an
input signature (ISGN), an output signature (OSGN) and shader code (SHDR or SHEX), and may
not exceed 65,535 bytes (the code tables keep 16-bit sizes).

    python3 tools/shaders/dxbc_check.py BLOB...      exit status 1 when any blob fails
"""
import struct
import sys

MAX_BLOB_SIZE = 65535

_SHIFTS = [7, 12, 17, 22] * 4 + [5, 9, 14, 20] * 4 + [4, 11, 16, 23] * 4 + [6, 10, 15, 21] * 4
_SINES = [int(abs(__import__("math").sin(i + 1)) * 2**32) & 0xFFFFFFFF for i in range(64)]


class DxbcError(Exception):
    pass


def _rotate_left(value, count):
    value &= 0xFFFFFFFF
    return ((value << count) | (value >> (32 - count))) & 0xFFFFFFFF


def _md5_block(state, block):
    words = struct.unpack("<16I", block)
    a, b, c, d = state
    for i in range(64):
        if i < 16:
            f, g = (b & c) | (~b & d), i
        elif i < 32:
            f, g = (d & b) | (~d & c), (5 * i + 1) % 16
        elif i < 48:
            f, g = b ^ c ^ d, (3 * i + 5) % 16
        else:
            f, g = c ^ (b | ~d), (7 * i) % 16
        f = (f + a + _SINES[i] + words[g]) & 0xFFFFFFFF
        a, d, c = d, c, b
        b = (b + _rotate_left(f, _SHIFTS[i])) & 0xFFFFFFFF
    return [(x + y) & 0xFFFFFFFF for x, y in zip(state, (a, b, c, d))]


def _load_md5_blocks():
    """The MD5 block function of the system's libcrypto, as a function (state, data) -> state over
    whole 64-byte blocks; None when there is no such library."""
    try:
        import ctypes
        import ctypes.util

        name = ctypes.util.find_library("crypto")
        if not name:
            return None
        library = ctypes.CDLL(name)
        init, update = library.MD5_Init, library.MD5_Update
    except (OSError, AttributeError):
        return None
    init.argtypes = [ctypes.c_void_p]
    update.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]

    def blocks(state, data):
        # The context starts with the four state words A, B, C, D; after whole blocks nothing
        # is left buffered, so they are the state after the last one.
        context = (ctypes.c_uint32 * 64)()
        init(context)
        context[0], context[1], context[2], context[3] = state
        update(context, data, len(data))
        return list(context[:4])

    return blocks


_md5_blocks = _load_md5_blocks()


def _md5_blocks_python(state, data):
    for offset in range(0, len(data), 64):
        state = _md5_block(state, data[offset:offset + 64])
    return state


def checksum(blob, md5_blocks=None):
    """The 16 checksum bytes the header at offset 4 must hold. The whole blocks go through
    md5_blocks (default: libcrypto's MD5 where the system has it, else the one here)."""
    data = bytes(blob[20:])
    bit_count = len(data) * 8
    state = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    whole = len(data) - len(data) % 64
    state = (md5_blocks or _md5_blocks or _md5_blocks_python)(state, data[:whole])
    tail = data[whole:]
    if len(tail) >= 56:
        # The tail and its end mark fill one block; the counts go into a block of their own.
        state = _md5_block(state, tail + b"\x80" + bytes(63 - len(tail)))
        last = struct.pack("<I", bit_count) + bytes(56) + struct.pack("<I", (bit_count >> 2) | 1)
    else:
        last = (struct.pack("<I", bit_count) + tail + b"\x80" + bytes(55 - len(tail))
                + struct.pack("<I", (bit_count >> 2) | 1))
    state = _md5_block(state, last)
    return struct.pack("<4I", *state)


def chunks(blob):
    """The chunk tags of the blob, in order."""
    if len(blob) < 32 or blob[:4] != b"DXBC":
        raise DxbcError("not a DXBC blob")
    total, count = struct.unpack_from("<II", blob, 24)
    if total != len(blob):
        raise DxbcError("size field %d but %d bytes" % (total, len(blob)))
    if 32 + 4 * count > len(blob):
        raise DxbcError("chunk table past the end")
    tags = []
    for index in range(count):
        offset = struct.unpack_from("<I", blob, 32 + 4 * index)[0]
        if offset + 8 > len(blob):
            raise DxbcError("chunk %d outside the blob" % index)
        size = struct.unpack_from("<I", blob, offset + 4)[0]
        if offset + 8 + size > len(blob):
            raise DxbcError("chunk %d runs past the end" % index)
        tags.append(blob[offset:offset + 4].decode("latin-1"))
    return tags


def check(blob):
    """Raises DxbcError when the blob would not be accepted."""
    if len(blob) > MAX_BLOB_SIZE:
        raise DxbcError("%d bytes, more than %d" % (len(blob), MAX_BLOB_SIZE))
    tags = chunks(blob)
    for needed in ("ISGN", "OSGN"):
        if needed not in tags:
            raise DxbcError("no %s chunk" % needed)
    if "SHDR" not in tags and "SHEX" not in tags:
        raise DxbcError("no SHDR or SHEX chunk")
    if checksum(blob) != bytes(blob[4:20]):
        raise DxbcError("wrong checksum")


def main(argv):
    failed = False
    for path in argv:
        with open(path, "rb") as stream:
            blob = stream.read()
        try:
            check(blob)
        except DxbcError as error:
            print("%s: %s" % (path, error), file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
