#pragma once

// The designer's backslash codes in engine text, as the event interpreter uses them. This is the
// least the interpreter needs until the text renderer is built: the conversion passes the text
// through unchanged, and a converter can be installed in its place.

#include <cstdint>
#include <string>

// Forms of the conversion: the plain form, the plain form for file and event names, and the
// message form that also fills the side texts of the message window.
inline constexpr int32_t kTextCodesPlain = 0;
inline constexpr int32_t kTextCodesName = 1;
inline constexpr int32_t kTextCodesMessage = 2;

// The text with its backslash codes turned into text-code runs and its variable references
// filled in, in the context of the given common event, map and map event.
std::string ConvertTextCodes(const std::string& text, int32_t commonEventId, int32_t mapId,
                             int32_t mapEventId, int32_t mode);

using TextCodeConverter = std::string (*)(const std::string& text, int32_t commonEventId, int32_t mapId,
                                          int32_t mapEventId, int32_t mode);
// Installs a converter and returns the previous one; null restores the pass-through.
TextCodeConverter SetTextCodeConverter(TextCodeConverter converter);
