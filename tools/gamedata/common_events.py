"""Common events: `CommonEvent.dat` and the ".common" import file."""

from .datafile import (as_int, build_data_file, counted_bytes, counted_i32s,
                       counted_strings, i32, string, u8)
from .events import command_list

COMMON_EVENT_FILE_VERSION = 0xC9
COMMON_EVENT_END_BYTE = 0x90
RECORD_SEPARATOR = 0x0A
IMPORT_MAGIC_CODE_PAGE = 0x030C386C
IMPORT_MAGIC_UTF8 = 0x030C386D
SELF_VARIABLE_COUNT = 100

# After each section the reader looks at one byte: the first value ends the
# record there, the second goes on to the next section.  Any other non-zero
# byte is reported and ends the record, except at the first point, where
# the reader goes on.  The record's "level" is the byte that ends it.
SECTION_POINTS = ((0x8E, 0x90), (0x8F, 0x90), (0x90, 0x91), (0x91, 0x92),
                  (0x92, None))
FULL_LEVEL = 0x92


def section_bytes(record):
    """The section bytes of a record, from "section_bytes" or its "level"."""
    if "section_bytes" in record:
        return [as_int(value) for value in record["section_bytes"]]
    level = as_int(record.get("level", FULL_LEVEL))
    result = []
    for end, go_on in SECTION_POINTS:
        if level == end or go_on is None:
            result.append(end)
            break
        result.append(go_on)
    return result


def section_continues(point, value):
    if value == 0:
        return False
    end, go_on = SECTION_POINTS[point]
    if point == 0:
        return value != end
    return value == go_on


def record_sections(record, utf8):
    """The parts of a record that follow each section byte, in order."""
    choice_texts = record.get("choice_texts", [[]] * 10)
    choice_values = record.get("choice_values", [[]] * 10)
    return [
        (counted_strings(record.get("label_texts", [""] * 11), utf8)
         + counted_bytes(record.get("label_bytes", [0] * 10))
         + i32(len(choice_texts))
         + b"".join(counted_strings(texts, utf8) for texts in choice_texts)
         + i32(len(choice_values))
         + b"".join(counted_i32s(values) for values in choice_values)
         + counted_i32s(record.get("default_values", [0] * 5))),
        (i32(record.get("extra_value", 0))
         + b"".join(string(name, utf8) for name in self_variable_names(record))),
        string(record.get("extra_text", ""), utf8),
        (string(record.get("return_text", ""), utf8)
         + i32(record.get("return_slot", -1))),
    ]


def self_variable_names(record):
    names = list(record.get("self_variable_names", []))
    if len(names) > SELF_VARIABLE_COUNT:
        raise ValueError("a common event has 100 self-variable names")
    return names + [""] * (SELF_VARIABLE_COUNT - len(names))


def common_event_record(record, utf8, index=0):
    """One record: separator, head, name, commands, options, sections."""
    option_bytes = record.get("option_bytes", [0])
    data = (u8(record.get("separator", RECORD_SEPARATOR))
            + i32(record.get("id", index))
            + u8(record.get("trigger", 0x20))
            + i32(record.get("condition_variable", 2000000))
            + i32(record.get("condition_value", 0))
            + u8(record.get("setting1", 0))
            + u8(record.get("setting2", 0))
            + string(record.get("name", ""), utf8)
            + command_list(record.get("commands", []), utf8,
                           record.get("append_end", True),
                           record.get("command_count"))
            + counted_bytes(option_bytes))
    if option_bytes:
        data += string(record.get("option_text", ""), utf8)
    sections = record_sections(record, utf8)
    for point, value in enumerate(section_bytes(record)):
        data += u8(value)
        if not section_continues(point, value) or point >= len(sections):
            break
        data += sections[point]
    return data


def common_event_records(records, utf8):
    return b"".join(common_event_record(record, utf8, index)
                    for index, record in enumerate(records))


def common_event_body(description):
    utf8 = description.get("utf8", True)
    events = description.get("events", [])
    return (u8(description.get("version", COMMON_EVENT_FILE_VERSION))
            + i32(description.get("count", len(events)))
            + common_event_records(events, utf8)
            + u8(description.get("end_byte", COMMON_EVENT_END_BYTE)))


def build_common_event_file(description):
    """The bytes of `CommonEvent.dat`."""
    return build_data_file("common_events", common_event_body(description),
                           description)


def build_common_import_file(description):
    """The bytes of a ".common" file: magic, count, records; no header,
    never scrambled, no sum."""
    utf8 = description.get("utf8", True)
    events = description.get("events", [])
    magic = IMPORT_MAGIC_UTF8 if utf8 else IMPORT_MAGIC_CODE_PAGE
    data = (i32(description.get("magic", magic))
            + i32(description.get("count", len(events)))
            + common_event_records(events, utf8))
    cut_at = description.get("damage", {}).get("cut_at")
    return data if cut_at is None else data[:as_int(cut_at)]

