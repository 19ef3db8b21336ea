#pragma once

// The pictures block of a save: a u16 record count, then one record per picture in list order.
// A record is written in full (the current format); a reader takes the groups its format has and
// leaves the rest at their defaults. Reading trusts nothing: every count and length is checked
// against the bytes that remain before anything is allocated, and a short read stops with the
// cursor's readError set. The block goes through GameSaveCursor, in its measuring pass as well.

#include <cstdint>
#include <string>

class PictureList;
class PictureRecord;

// Lowest save format of each record group a reader takes; older saves end the record before it.
inline constexpr int16_t kPictureFormatToneShiftZoom = 105;
inline constexpr int16_t kPictureFormatFollowsMap = 107;
inline constexpr int16_t kPictureFormatCorners = 114;
inline constexpr int16_t kPictureFormatBlinkAndLocations = 115;
inline constexpr int16_t kPictureFormatPulse = 116;
inline constexpr int16_t kPictureFormatAnimation = 117;
inline constexpr int16_t kPictureFormatShape = 118;
// Saves below this one keep their texts' runs in the old layout.
inline constexpr int16_t kPictureFormatCurrentTextCodes = 125;
inline constexpr int16_t kPictureFormatExtraEffects = 129;
inline constexpr int16_t kPictureFormatMovie = 135;
inline constexpr int16_t kPictureFormatFiltersAndCut = 137;

// The longest text a record's u16 length can announce with its zero and still read back as a
// positive signed value.
inline constexpr size_t kPictureSavedTextLimit = 32766;

// Appends one record at the cursor position (in the measuring pass only the position advances).
void SavePicture(const PictureRecord& record);
// The whole block: the count and every record of the list.
void SavePictures(const PictureList& list);

// Reads one record into record; with recreate set the picture's graph is made again as it was
// shown. False with readError set when the data ran out; the fields read so far stay.
bool LoadPicture(PictureRecord& record, bool recreate);

// Reads the block into list (recreating the graphs with recreate set); released records are
// dropped and the samples rebuilt. False with readError set when the count is not there or
// promises more records than the bytes left can hold (the list is then untouched), or when a
// record ran short (the records read so far stay).
bool RestorePictures(PictureList& list, bool recreate);

// The start of text of at most limit bytes that ends between two characters and outside every
// text-code run; a saved text is cut to this so that its length field says its bytes.
std::string CutSavedText(const std::string& text, size_t limit);
// Its length.
size_t SavedTextLength(const std::string& text, size_t limit);
