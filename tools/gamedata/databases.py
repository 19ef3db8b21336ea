"""Databases: the ".dat" tables, the ".project" type definitions and CSV.

A database is described as a list of types.  A type has fields (each an
integer or a string field) and rows; the writer numbers the field codes
the way the editor does (1000, 1001, ... for integer fields and 2000,
2001, ... for string fields, in field order) and splits every row into
its integer and text lists.
"""

from .datafile import (as_int, build_data_file, counted_bytes, counted_i32s,
                       counted_strings, i32, string, text_bytes)

DATABASE_VERSION = 0xC2
VERSION_WITHOUT_FIELD_BLOCK = 0xC0
DEFAULT_FORMAT_TAG = -2
OLD_FORMAT = None  # the table record starts with its field count

INT_CODES = range(1000, 2000)
STRING_CODES = range(2000, 3000)

DATABASE_PATHS = {
    "user": "Data/BasicData/DataBase",
    "changeable": "Data/BasicData/CDataBase",
    "system": "Data/BasicData/SysDataBase",
}


def field_codes(type_description):
    """The field codes of a type: "codes" when given, else numbered from
    the fields' kinds ("int" or "string"; a field's "code" wins)."""
    if "codes" in type_description:
        return [as_int(code) for code in type_description["codes"]]
    codes = []
    next_code = {"int": 1000, "string": 2000}
    for field in type_description.get("fields", []):
        if "code" in field:
            codes.append(as_int(field["code"]))
            continue
        kind = field.get("kind", "int")
        if kind not in next_code:
            raise ValueError("unknown field kind %r" % (kind,))
        codes.append(next_code[kind])
        next_code[kind] += 1
    return codes


def row_cells(codes, row):
    """The (integers, texts) lists of a row, sized to the table's shape.

    A row gives "values" in field order, or its "ints" and "texts" lists
    directly; missing cells are 0 and "".
    """
    int_count = sum(1 for code in codes if code in INT_CODES)
    text_count = sum(1 for code in codes if code in STRING_CODES)
    integers = list(row.get("ints", []))
    texts = list(row.get("texts", []))
    for code, value in zip(codes, row.get("values", [])):
        if code in INT_CODES:
            slot, cells = code - 1000, integers
        elif code in STRING_CODES:
            slot, cells = code - 2000, texts
        else:
            continue
        cells.extend([None] * (slot + 1 - len(cells)))
        cells[slot] = value
    if len(integers) > int_count or len(texts) > text_count:
        raise ValueError("a row holds more cells than its type has fields")
    integers += [0] * (int_count - len(integers))
    texts += [""] * (text_count - len(texts))
    return ([0 if value is None else value for value in integers],
            ["" if value is None else value for value in texts])


def table_record(type_description, utf8):
    """Format tag (and name-source mode), field codes, rows."""
    codes = field_codes(type_description)
    tag = type_description.get("format_tag", DEFAULT_FORMAT_TAG)
    if tag is OLD_FORMAT:
        data = b""
    elif as_int(tag) == -1:
        data = i32(-1)
    elif as_int(tag) <= -2:
        data = i32(tag) + i32(type_description.get("name_source_mode", 0))
    else:
        raise ValueError("a format tag is -1, -2 or below, or null")
    rows = type_description.get("rows", [])
    data += counted_i32s(codes) + i32(len(rows))
    for row in rows:
        integers, texts = row_cells(codes, row)
        data += b"".join(i32(value) for value in integers)
        data += b"".join(string(text, utf8) for text in texts)
    return data


def field_list(type_description, key, per_field_key, default):
    """A per-field list of a type definition: the type's own `key` list
    when given (any length, for damaged files), else one entry a field."""
    if key in type_description:
        return list(type_description[key])
    fields = type_description.get("fields")
    if fields is None:
        fields = [{}] * len(field_codes(type_description))
    return [field.get(per_field_key, default) for field in fields]


def type_definition(type_description, utf8, version):
    field_names = field_list(type_description, "field_names", "name", "")
    data_names = type_description.get(
        "data_names", [row.get("name", "") for row in type_description.get("rows", [])])
    data = (string(type_description.get("name", ""), utf8)
            + counted_strings(field_names, utf8)
            + counted_strings(data_names, utf8)
            + string(type_description.get("memo", ""), utf8))
    if version == VERSION_WITHOUT_FIELD_BLOCK:
        return data
    option_texts = field_list(type_description, "option_texts", "options", [])
    option_values = field_list(type_description, "option_values", "option_values", [])
    return (data
            + counted_bytes(field_list(type_description, "kind_bytes", "kind_byte", 0))
            + counted_strings(field_list(type_description, "field_texts", "text", ""), utf8)
            + i32(len(option_texts))
            + b"".join(counted_strings(texts, utf8) for texts in option_texts)
            + i32(len(option_values))
            + b"".join(counted_i32s(values) for values in option_values)
            + counted_i32s(field_list(type_description, "initial_values", "initial", 0)))


def build_database_files(description):
    """(".dat" bytes, ".project" bytes) of one database.

    Types marked "in_dat": false or "in_project": false are left out of
    that file, so the two lists can differ in length.
    """
    utf8 = description.get("utf8", True)
    version = as_int(description.get("version", DATABASE_VERSION))
    types = description.get("types", [])
    tables = [t for t in types if t.get("in_dat", True)]
    definitions = [t for t in types if t.get("in_project", True)]
    body = (bytes([version])
            + i32(description.get("table_count", len(tables)))
            + b"".join(table_record(t, utf8) for t in tables)
            + bytes([as_int(description.get("closing_version", version))]))
    project = (i32(description.get("definition_count", len(definitions)))
               + b"".join(type_definition(t, utf8, version) for t in definitions))
    project_cut = description.get("project_damage", {}).get("cut_at")
    if project_cut is not None:
        project = project[:as_int(project_cut)]
    return build_data_file("database", body, description), project


def build_database_csv(type_description, first=0, count=None, options=None):
    """A CSV text of rows first .. first+count-1 as the player writes it.

    Options: "signature" (default true), "encoding" ("utf-8" or "cp932"),
    "line_end" (default CR LF), "double_quotes" (double quote characters
    inside texts, which the player's writer does not do; default false).
    """
    options = options or {}
    utf8 = options.get("encoding", "utf-8") == "utf-8"
    line_end = options.get("line_end", "\r\n").encode("ascii")
    codes = field_codes(type_description)
    names = field_list(type_description, "field_names", "name", "")
    names += [""] * (len(codes) - len(names))
    rows = type_description.get("rows", [])
    rows = rows[first:] if count is None else rows[first:first + count]

    def quoted(value):
        data = text_bytes(value, utf8)
        if options.get("double_quotes"):
            data = data.replace(b'"', b'""')
        return b'"' + data + b'",'

    text = b"\xef\xbb\xbf" if options.get("signature", True) else b""
    text += b"".join(quoted(name) for name in names[:len(codes)]) + line_end
    for row in rows:
        integers, texts = row_cells(codes, row)
        for code in codes:
            if code in INT_CODES:
                text += b"%d," % as_int(integers[code - 1000])
            elif code in STRING_CODES:
                text += quoted(texts[code - 2000])
        text += line_end
    return text
