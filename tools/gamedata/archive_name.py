"""The archive name file beside packed game data.

Layout (the game's own choice of constants, shared with the player):
  byte 0            seed of the one XOR pass
  byte 1            name length L (0: empty name)
  byte 2            archive extension index into ARCHIVE_EXTENSIONS
  bytes 3 .. 15     filler, not read
  bytes 16 .. 271   body, scrambled by one step-1 pass of the data-file
                    generator seeded with byte 0; name byte i sits at
                    16 + i * (256 // L), the other body bytes are filler
  byte 272          validation byte, 0x5A, not scrambled
"""

from .datafile import CrtRandom, as_int, scramble_passes, text_bytes

ARCHIVE_NAME_BASES = ("Game", "List", "Data2", "GameFile", "BasicData2")
ARCHIVE_EXTENSIONS = (".zorv", ".data", ".pak", ".bin", ".assets", ".content",
                      ".res", ".resource")
NAME_HEADER_SIZE = 16
NAME_BODY_SPAN = 256
NAME_VALIDATION_OFFSET = NAME_HEADER_SIZE + NAME_BODY_SPAN
NAME_VALIDATION_VALUE = 0x5A


def build_archive_name_file(description):
    """Knobs: "seed", "name" (text or {"hex"}), "extension" (text or index),
    "validation" (replaces the validation byte), "length" (replaces L)."""
    seed = as_int(description.get("seed", 0)) & 0xFF
    name = text_bytes(description.get("name", ""), True)
    if len(name) > 255:
        raise ValueError("the archive name holds at most 255 bytes")
    extension = description.get("extension", ".zorv")
    if isinstance(extension, str) and not extension.startswith("0x"):
        extension = ARCHIVE_EXTENSIONS.index(extension)
    # Filler from the generator, so the body does not show where the name is.
    filler = CrtRandom(seed ^ 0xA5)
    image = bytearray(filler.next() & 0xFF
                      for _ in range(NAME_VALIDATION_OFFSET + 1))
    image[0] = seed
    image[1] = as_int(description.get("length", len(name))) & 0xFF
    image[2] = as_int(extension) & 0xFF
    if name:
        stride = NAME_BODY_SPAN // len(name)
        for index, byte in enumerate(name):
            image[NAME_HEADER_SIZE + index * stride] = byte
    scramble_passes(image, NAME_HEADER_SIZE, NAME_VALIDATION_OFFSET, [seed])
    image[NAME_VALIDATION_OFFSET] = as_int(
        description.get("validation", NAME_VALIDATION_VALUE)) & 0xFF
    return bytes(image)


def read_archive_name_file(data):
    """(name bytes, extension) or None when the file does not validate."""
    if len(data) <= NAME_VALIDATION_OFFSET:
        return None
    image = bytearray(data)
    scramble_passes(image, NAME_HEADER_SIZE, NAME_VALIDATION_OFFSET, [image[0]])
    if image[NAME_VALIDATION_OFFSET] != NAME_VALIDATION_VALUE or image[2] >= 8:
        return None
    length = image[1]
    stride = NAME_BODY_SPAN // length if length else 0
    name = bytes(image[NAME_HEADER_SIZE + i * stride] for i in range(length))
    return name, ARCHIVE_EXTENSIONS[image[2]]
