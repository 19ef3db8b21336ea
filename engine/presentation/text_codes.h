#pragma once

// The designer's backslash codes in engine text. Before a text is stored or shown, codes that
// name a value (variables, system values, database cells and names, a picture's source) are
// replaced by that value, and codes that steer the drawing by compact runs: byte 1, a length
// byte L (the run is L + 1 bytes), a code byte and argument bytes. Converted texts are kept in
// variables, pictures and save files, so the run bytes are a stored format. Every reader of runs
// here steps at least one byte and stops at the text's end, whatever a damaged run says.

#include <cstdint>
#include <string>
#include <vector>

// Forms of the interpreter's conversion: the full conversion, the substitutions alone (file and
// event names), and the full conversion of a message with its "@" number header, wrapped in the
// texts added before and after every message (system strings 26 and 27).
inline constexpr int32_t kTextCodesPlain = 0;
inline constexpr int32_t kTextCodesName = 1;
inline constexpr int32_t kTextCodesMessage = 2;

// The first byte of a run, and the 3-byte run of a literal backslash.
inline constexpr char kRunStart = 1;
inline constexpr char kBackslashRun[] = "\x01\x02\x01";

// A name from a variable made plain: every backslash run becomes one "\", then every doubled
// backslash one, until none is left.
std::string CollapseBackslashRuns(std::string text);

// The interpreter's call: the text converted for the running command of the given common event,
// map and map event, in one of the forms above.
std::string ConvertTextCodes(const std::string& text, int32_t commonEventId, int32_t mapId,
                             int32_t mapEventId, int32_t mode);

using TextCodeConverter = std::string (*)(const std::string& text, int32_t commonEventId, int32_t mapId,
                                          int32_t mapEventId, int32_t mode);
// Installs a converter in place of the interpreter's call and returns the previous one; null
// restores the conversion below.
TextCodeConverter SetTextCodeConverter(TextCodeConverter converter);

// The whole conversion. eventNumber, commonEventNumber and mapNumber name the event asking (its
// self variables); prefix and suffix (may be null) wrap the text when wrap is set; numberHeader
// takes a leading "@number" line into system variable 0.
std::string ConvertTextCodes(std::string text, int32_t eventNumber, int32_t commonEventNumber,
                             int32_t mapNumber, bool substitutionsOnly, bool wrap, const std::string* prefix,
                             const std::string* suffix, bool numberHeader);

// Appends the byte position and scan kind of every code of the text, in text order.
void ScanTextCodes(const std::string& text, std::vector<int32_t>& positions, std::vector<int32_t>& kinds,
                   bool substitutionsOnly);

// The runs of fixed meaning turned back into designer text; sized runs are dropped, the others
// kept.
std::string RevertTextCodes(const std::string& text);

// Every backslash run made a plain backslash.
std::string RestoreBackslashes(const std::string& text);

// Runs of the old layout (no length byte) rewritten into the current one, for texts of old saves.
std::string RemapOldTextCodes(const std::string& text);

// The source text of a picture ("\pic[n]"): the live picture list's GetPictureSourceText unless
// another lookup is installed.
using PictureSourceTextFunction = std::string (*)(int32_t pictureNumber);
// Installs the lookup and returns the previous one (null for the picture list's own); null
// restores the picture list's own.
PictureSourceTextFunction SetPictureSourceTextFunction(PictureSourceTextFunction function);
