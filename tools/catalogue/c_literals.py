"""C string literals for the message catalogue: writing them as pure ASCII and
reading them back out of C++ source.

The generator writes every key and text twice, as a narrow UTF-8 literal and
as a wide (UTF-16) literal, so nothing converts text at run time and no
compiler character set is involved. The key check reads the literals the
engine hands to the catalogue back into Python strings.
"""

HEX_DIGITS = "0123456789abcdefABCDEF"

_SIMPLE_ESCAPES = {"\\": "\\\\", '"': '\\"', "\n": "\\n", "\r": "\\r", "\t": "\\t",
                   # Escaped so that no "??x" sequence can ever read as a trigraph.
                   "?": "\\?"}


def _encode(units, escape_unit):
    """Joins literal pieces; a hex escape followed by a hex digit closes the
    literal and opens a new one, since \\x would otherwise swallow the digit."""
    out = []
    after_hex = False
    for ch, unit in units:
        if ch is not None and ch in _SIMPLE_ESCAPES:
            piece, is_hex = _SIMPLE_ESCAPES[ch], False
        elif ch is not None and 0x20 <= ord(ch) < 0x7F:
            piece, is_hex = ch, False
        else:
            piece, is_hex = escape_unit(unit)
        if after_hex and piece[0] in HEX_DIGITS:
            out.append('" "')
        out.append(piece)
        after_hex = is_hex
    return "".join(out)


def narrow_literal(text):
    """A plain char literal holding text as UTF-8, every non-ASCII byte as \\xHH."""
    units = []
    for ch in text:
        if ord(ch) < 0x80:
            units.append((ch, ord(ch)))
        else:
            units.extend((None, b) for b in ch.encode("utf-8"))
    return '"' + _encode(units, lambda b: ("\\x%02X" % b, True)) + '"'


def wide_literal(text):
    """An L"" literal holding text as UTF-16; characters outside ASCII are
    universal character names (fixed length, so no literal needs splitting)."""
    def escape(code):
        if code < 0xA0:  # controls may not be written as universal character names
            return "\\x%02X" % code, True
        if code > 0xFFFF:
            return "\\U%08X" % code, False
        return "\\u%04X" % code, False
    return 'L"' + _encode([(ch, ord(ch)) for ch in text], escape) + '"'


# ---------------------------------------------------------------------------
# Reading C++ source

_DECODE_SIMPLE = {"n": 0x0A, "r": 0x0D, "t": 0x09, "\\": 0x5C, '"': 0x22, "'": 0x27,
                  "?": 0x3F, "a": 0x07, "b": 0x08, "f": 0x0C, "v": 0x0B}


def decode_literal(prefix, body):
    """The text of one string literal body (without quotes) given its prefix
    ("", "u8", "L", "u", "U"). Narrow escapes are bytes of UTF-8; wide escapes
    are code units of UTF-16 (or UTF-32 for U)."""
    wide = prefix in ("L", "u", "U")
    units = []  # bytes for narrow, code units for wide

    def add_char(ch):
        if wide:
            code = ord(ch)
            if code > 0xFFFF and prefix != "U":
                code -= 0x10000
                units.extend((0xD800 | (code >> 10), 0xDC00 | (code & 0x3FF)))
            else:
                units.append(code)
        else:
            units.extend(ch.encode("utf-8"))

    i = 0
    while i < len(body):
        ch = body[i]
        if ch != "\\":
            add_char(ch)
            i += 1
            continue
        esc = body[i + 1]
        if esc == "x":
            j = i + 2
            while j < len(body) and body[j] in HEX_DIGITS:
                j += 1
            units.append(int(body[i + 2:j], 16))
            i = j
        elif esc in "uU":
            length = 4 if esc == "u" else 8
            add_char(chr(int(body[i + 2:i + 2 + length], 16)))
            i += 2 + length
        elif esc in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            units.append(int(body[i + 1:j], 8))
            i = j
        elif esc in _DECODE_SIMPLE:
            units.append(_DECODE_SIMPLE[esc])
            i += 2
        else:
            raise ValueError("unknown escape \\%s in literal" % esc)

    if not wide:
        return bytes(units).decode("utf-8")
    if prefix == "U":
        return "".join(chr(u) for u in units)
    return b"".join(u.to_bytes(2, "little") for u in units).decode("utf-16-le")


_STRING_PREFIXES = ("u8", "L", "u", "U", "")


def tokenize(source):
    """Splits C++ source into (kind, value) tokens: ("ident", name),
    ("string", (prefix, body)), ("punct", char). Comments, character literals
    and numbers are dropped; raw strings become string tokens without escapes."""
    return tokenize_with_offsets(source)[0]


def tokenize_with_offsets(source):
    """The tokens of tokenize and the offset in the source where each starts."""
    tokens = []
    offsets = []
    i, n = 0, len(source)
    while i < n:
        start, count = i, len(tokens)
        ch = source[i]
        if ch.isspace():
            i += 1
        elif source.startswith("//", i):
            end = source.find("\n", i)
            i = n if end < 0 else end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif ch.isalpha() or ch == "_":
            j = i
            while j < n and (source[j].isalnum() or source[j] == "_"):
                j += 1
            word = source[i:j]
            if j < n and source[j] == '"' and word in _STRING_PREFIXES:
                i = _read_string(source, j, word, tokens)
            elif (j + 1 < n and source[j] == '"' and word.endswith("R")
                  and word[:-1] in _STRING_PREFIXES):
                i = _read_raw_string(source, j, word[:-1], tokens)
            elif j < n and source[j] == "'" and word in _STRING_PREFIXES:
                i = _skip_quoted(source, j, "'")
            else:
                tokens.append(("ident", word))
                i = j
        elif ch.isdigit():
            j = i
            while j < n and (source[j].isalnum() or source[j] in "_.'"):
                j += 1
            i = j
        elif ch == '"':
            i = _read_string(source, i, "", tokens)
        elif ch == "'":
            i = _skip_quoted(source, i, "'")
        else:
            tokens.append(("punct", ch))
            i += 1
        offsets.extend([start] * (len(tokens) - count))
    return tokens, offsets


def _skip_quoted(source, start, quote):
    i = start + 1
    while i < len(source) and source[i] != quote:
        i += 2 if source[i] == "\\" else 1
    return i + 1


def _read_string(source, start, prefix, tokens):
    end = _skip_quoted(source, start, '"')
    tokens.append(("string", (prefix, source[start + 1:end - 1])))
    return end


def _read_raw_string(source, start, prefix, tokens):
    open_paren = source.index("(", start)
    delimiter = source[start + 1:open_paren]
    close = source.index(")" + delimiter + '"', open_paren)
    body = source[open_paren + 1:close]
    # Re-escape so decode_literal reads the raw text unchanged.
    escaped = body.replace("\\", "\\\\")
    tokens.append(("string", (prefix, escaped)))
    return close + len(delimiter) + 2


def _calls(tokens, function_names):
    """(index, name) of every call of one of function_names: the name
    followed by an opening parenthesis."""
    for index, (kind, value) in enumerate(tokens):
        if kind == "ident" and value in function_names and tokens[index + 1:index + 2] == [("punct", "(")]:
            yield index, value


def literal_call_arguments(source, function_names):
    """Every call of one of function_names whose whole argument is a string
    literal (adjacent literals concatenated), also when wrapped once in a
    constructor such as std::wstring(L"...") or WideString{L"..."}.
    Returns (function name, text) pairs."""
    tokens = tokenize(source)
    found = []
    for index, value in _calls(tokens, function_names):
        text = _literal_argument(tokens, index + 2, ")")
        if text is None:
            text = _wrapped_literal_argument(tokens, index + 2)
        if text is not None:
            found.append((value, text))
    return found


def _literal_argument(tokens, start, closing):
    pieces = []
    i = start
    while i < len(tokens) and tokens[i][0] == "string":
        pieces.append(decode_literal(*tokens[i][1]))
        i += 1
    if pieces and i < len(tokens) and tokens[i] == ("punct", closing):
        return "".join(pieces)
    return None


def _wrapped_literal_argument(tokens, start):
    i = start
    while i < len(tokens) and (tokens[i][0] == "ident" or tokens[i] == ("punct", ":")):
        i += 1
    if i == start or i >= len(tokens) or tokens[i] not in (("punct", "("), ("punct", "{")):
        return None
    closing = ")" if tokens[i][1] == "(" else "}"
    text = _literal_argument(tokens, i + 1, closing)
    if text is None:
        return None
    # The wrapper's closing must be followed by the call's own.
    j = i + 1
    while tokens[j][0] == "string":
        j += 1
    if j + 1 < len(tokens) and tokens[j + 1] == ("punct", ")"):
        return text
    return None
