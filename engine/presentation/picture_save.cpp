// The pictures block of a save. One description of each record group serves the writer and the
// reader, so the two cannot drift apart; the string, the filters and the graph recreation are
// handled by each side on its own.

#include "engine/presentation/picture_save.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/data_read_cursor.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/data/save_cursor.h"
#include "engine/data/text_conversion.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_text.h"
#include "engine/presentation/picture_update.h"
#include "engine/presentation/text_codes.h"

namespace {

// The fewest bytes a record of any format takes: groups 1 to 15 with the empty string.
constexpr int64_t kSmallestRecordBytes = 4 + 1 + 1 + 2 + 1 + 1 + 2 + 1 + 4 + 4 + 8 + 20 + 8 + 4 + 24;
constexpr int64_t kIntBytes = 4;

// --- One description of the groups for both directions ---

class GroupWriter {
 public:
  explicit GroupWriter(SaveCursor& cursor) : cursor_(cursor) {}
  void Byte(const uint8_t& value) { cursor_.WriteByte(value); }
  void Word(const uint16_t& value) { cursor_.WriteInt16(static_cast<int16_t>(value)); }
  void Int(const int32_t& value) { cursor_.WriteInt32(value); }
  // A position, zoom or corner goes as its value truncated toward zero; out of range (or not a
  // number) it saturates instead of being undefined.
  void Truncated(const double& value) { cursor_.WriteInt32(SaturateDoubleToInt32(value)); }

 private:
  SaveCursor& cursor_;
};

// After the first short read every further read does nothing, so the fields not yet read keep
// their values and the cursor stays at the start of the field that ran short.
class GroupReader {
 public:
  explicit GroupReader(SaveCursor& cursor) : cursor_(cursor) {}
  void Byte(uint8_t& value) {
    if (ok_) ok_ = cursor_.ReadByte(value);
  }
  void Word(uint16_t& value) {
    int16_t stored = 0;
    if (ok_ && (ok_ = cursor_.ReadInt16(stored))) value = static_cast<uint16_t>(stored);
  }
  void Int(int32_t& value) {
    if (ok_) ok_ = cursor_.ReadInt32(value);
  }
  void Truncated(double& value) {
    int32_t stored = 0;
    if (ok_ && (ok_ = cursor_.ReadInt32(stored))) value = stored;
  }
  bool Ok() const { return ok_; }
  SaveCursor& Cursor() { return cursor_; }
  void Fail() {
    cursor_.readError = 1;
    ok_ = false;
  }

 private:
  SaveCursor& cursor_;
  bool ok_ = true;
};

template <typename Io, typename Array>
void Ints(Io& io, Array& values) {
  for (auto& value : values) io.Int(value);
}

template <typename Io, typename Array, size_t N>
void IntsInOrder(Io& io, Array& values, const size_t (&order)[N]) {
  for (const size_t index : order) io.Int(values[index]);
}

// Groups 1 to 6: number to isSized.
template <typename Io, typename Record>
void HeadGroups(Io& io, Record& r) {
  io.Int(r.number);
  io.Byte(r.erasing);
  io.Byte(r.released);
  io.Word(r.anchor);
  io.Byte(r.isText);
  io.Byte(r.isSized);
}

// Groups 9 to 11.
template <typename Io, typename Record>
void PositionAndGridGroups(Io& io, Record& r) {
  io.Truncated(r.targetX);
  io.Truncated(r.targetY);
  io.Int(r.columns);
  io.Int(r.rows);
}

// Groups 12 to 15.
template <typename Io, typename Record>
void LookGroups(Io& io, Record& r) {
  io.Int(r.pattern);
  io.Int(r.opacity);
  io.Int(r.blendKind);
  io.Int(r.remainingFrames);
  io.Int(r.totalFrames);
  io.Truncated(r.zoomX);
  io.Truncated(r.zoomY);
  io.Int(r.angle);
  for (auto* channel :
       {&r.colourR, &r.colourG, &r.colourB, &r.startColourR, &r.startColourG, &r.startColourB})
    io.Int(*channel);
}

// Group 16: the tone (target, start, frames left, frames), the shift (targets, starts, frames
// left, frames) and the zoom about a point (x, y, frames left and frames, then the percent).
constexpr size_t kShiftOrder[] = {0, 2, 1, 3, 5, 4};
constexpr size_t kPointZoomOrder[] = {2, 3, 4, 5, 7, 6, 0, 1};

template <typename Io, typename Effects>
void ToneShiftZoomGroup(Io& io, Effects& e) {
  io.Int(e.colourTarget);
  io.Int(e.colourStart);
  io.Int(e.colourFramesLeft);
  io.Int(e.colourFrames);
  IntsInOrder(io, e.pairTween, kShiftOrder);
  IntsInOrder(io, e.zoomTween, kPointZoomOrder);
}

// Group 24: the shown and moved locations without their running event ids.
template <typename Io, typename Record>
void LocationGroup(Io& io, Record& r) {
  for (size_t i = 1; i < 4; ++i) io.Int(r.shownAt[i]);
  for (size_t i = 1; i < 4; ++i) io.Int(r.movedAt[i]);
}

// Group 26.
template <typename Io, typename Record>
void ExtraEffectsGroup(Io& io, Record& r) {
  Ints(io, r.effects.loopShift);
  Ints(io, r.effects.loopZoom);
  Ints(io, r.effects.angleTween);
  io.Int(r.pointSampling);
  Ints(io, r.effects.opacityTween);
}

// Group 27.
template <typename Io, typename Record>
void MovieGroup(Io& io, Record& r) {
  for (auto* value : {&r.moviePosition, &r.moviePlaying, &r.movieLoop, &r.movieVolume, &r.movieSpeed})
    io.Int(*value);
}

// Group 29.
template <typename Io, typename Record>
void MaskAndCutGroup(Io& io, Record& r) {
  for (auto* value : {&r.maskFlag, &r.screenshotKind, &r.cutOn, &r.cutX, &r.cutW, &r.cutY, &r.cutH})
    io.Int(*value);
}

// --- Text ---

size_t Utf8CharacterBytes(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The text a record saves: the renderer's for a text picture, else the source.
const std::string& SavedText(const PictureRecord& record) {
  return record.isText != 0 ? record.renderer.source : record.source;
}

void WriteText(SaveCursor& cursor, const std::string& text) {
  const size_t kept = SavedTextLength(text, kPictureSavedTextLimit);
  const char zero = 0;
  cursor.WriteInt16(static_cast<int16_t>(static_cast<uint16_t>(kept + 1)));
  cursor.WriteBytes(text.data(), static_cast<int32_t>(kept));
  cursor.WriteBytes(&zero, 1);
}

// Groups 7 and 8. The length is unsigned and must fit in what is left; the text ends at its
// first zero byte.
bool ReadText(GroupReader& io, PictureRecord& record) {
  uint16_t length = 0;
  io.Word(length);
  if (!io.Ok()) return false;
  SaveCursor& cursor = io.Cursor();
  if (cursor.position < 0 || int64_t{length} > int64_t{cursor.size} - cursor.position ||
      static_cast<size_t>(cursor.position) + length > cursor.buffer.size()) {
    io.Fail();
    return false;
  }
  // Taken from the cursor's bytes in place: the text ends at its first zero byte.
  const auto* start = reinterpret_cast<const char*>(cursor.buffer.data() + cursor.position);
  std::string text(start, strnlen(start, length));
  cursor.position += length;
  cursor.lastWidth = length;
  if (cursor.utf8Strings == 0) text = CodePageToUtf8KeepCodes(text, CurrentDataLocale());
  if (record.isText != 0) {
    if (cursor.formatVersion < kPictureFormatCurrentTextCodes) text = RemapOldTextCodes(text);
    record.renderer.source = std::move(text);
  } else {
    record.source = std::move(text);
  }
  return true;
}

// --- Recreation ---

// The graph of a picture read into the running game, made as its show made it. Runs right after
// the grid is read, before the later groups.
void RecreatePictureGraph(PictureRecord& record) {
  if (record.isText != 0) {
    record.hidden = 0;
    MeasureTextPicture(record);
    return;
  }
  if (record.source.empty()) return;
  const std::string image = PictureImageOfSource(record.source);
  // Screenshot pictures are discarded once read: they take no graph, and no grid check runs on
  // a snapshot that did not outlive the load.
  if (record.ShowsSnapshot()) return;
  if (record.isSized == 0) {
    // A damaged save may hold any grid: it goes through the size rules of a show.
    int32_t columns = record.columns, rows = record.rows;
    if (!CheckPictureGridSize(record, columns, rows)) return;
    if (!LoadPictureImage(record, columns, rows, image)) return;
    record.hidden = 0;
    int32_t width = 0, height = 0;
    PictureGraphs().getSize(record.graph, &width, &height);
    record.startCellWidth = width;
    record.startCellHeight = height;
    return;
  }
  // A window picture's grid is its size in pixels; the image load replaces it with the 3 x 3 grid.
  const int32_t width = record.columns, height = record.rows;
  if (record.source.front() == '<' || LoadPictureImage(record, 3, 3, record.source)) record.hidden = 0;
  record.columns = width;
  record.rows = height;
}

bool ReadFilters(GroupReader& io, PictureRecord& record) {
  SaveCursor& cursor = io.Cursor();
  int32_t count = 0;
  io.Int(count);
  if (!io.Ok()) return false;
  if (!cursor.CountFits(count, kIntBytes)) {
    io.Fail();
    return false;
  }
  std::vector<std::vector<int32_t>> filters(static_cast<size_t>(count));
  for (std::vector<int32_t>& filter : filters) {
    int32_t length = 0;
    io.Int(length);
    if (!io.Ok()) return false;
    if (!cursor.CountFits(length, kIntBytes)) {
      io.Fail();
      return false;
    }
    filter.resize(static_cast<size_t>(length));
    Ints(io, filter);
  }
  record.filters = std::move(filters);
  return io.Ok();
}

void WriteFilters(SaveCursor& cursor, const PictureRecord& record) {
  cursor.WriteInt32(static_cast<int32_t>(record.filters.size()));
  for (const std::vector<int32_t>& filter : record.filters) {
    cursor.WriteInt32(static_cast<int32_t>(filter.size()));
    for (const int32_t value : filter) cursor.WriteInt32(value);
  }
}

// Groups 16 to 27, each from the format that has it; writing, the format is the current one and
// every group goes out. The filters and the cut (groups 28, 29) follow in the caller.
template <typename Io, typename Record>
void LaterGroups(Io& io, Record& r, int16_t format, bool& hadMovie, bool& hadFiltersAndCut) {
  if (format >= kPictureFormatToneShiftZoom) ToneShiftZoomGroup(io, r.effects);
  if (format >= kPictureFormatFollowsMap) io.Byte(r.followsMap);
  if (format >= kPictureFormatCorners) {
    io.Byte(r.tileEdges);
    io.Byte(r.freeTransform);
    for (auto& x : r.targetCornerX) io.Truncated(x);
    for (auto& y : r.targetCornerY) io.Truncated(y);
  }
  if (format >= kPictureFormatBlinkAndLocations) Ints(io, r.effects.blink);
  if (format >= kPictureFormatPulse) Ints(io, r.effects.swing);
  if (format >= kPictureFormatAnimation) Ints(io, r.effects.shake);
  if (format >= kPictureFormatBlinkAndLocations) LocationGroup(io, r);
  if (format >= kPictureFormatShape) {
    io.Int(r.shapeKind);
    io.Int(r.shapeParam);
    io.Int(r.shapeFill);
  }
  if (format >= kPictureFormatExtraEffects) ExtraEffectsGroup(io, r);
  hadMovie = format >= kPictureFormatMovie;
  if (hadMovie) MovieGroup(io, r);
  hadFiltersAndCut = format >= kPictureFormatFiltersAndCut;
}

// Steps after the last field of a read record.
void FinishLoadedPicture(PictureRecord& record, bool recreate, bool hadMovie, bool hadFiltersAndCut) {
  if (hadFiltersAndCut && record.cutOn != 0) {
    if (recreate) {
      // A damaged save may hold any cut: the running game holds it inside the cell as a show does.
      ClampPictureCutIntoCell(record);
    } else {
      record.cellWidth = std::min(record.cutW, record.cellWidth);
      record.cellHeight = std::min(record.cutH, record.cellHeight);
    }
  }
  if (hadMovie) {
    // No command leaves a negative speed (one at or below 0 pauses the movie): a damaged save's
    // would run the movie backwards, its rate past what the movie clock can take.
    if (record.movieSpeed < 0) {
      record.movieSpeed = 0;
      record.moviePlaying = 0;
    }
    record.movieStateDirty = 1;
  }
  // Filters make graphs of the picture's own; a list that is not drawn (a game snapshot) only
  // keeps them, to be applied when it is read into the running game. They go on after the cut,
  // as on the picture that was saved.
  if (recreate && hadFiltersAndCut) {
    for (const std::vector<int32_t>& filter : record.filters) ApplyPictureFilter(record, filter);
  }
  // Screenshot pictures never survive a load: their snapshots went with every graph.
  if ((record.isText == 0 && record.source.empty()) || record.ShowsSnapshot()) DiscardPicture(record);
}

// Keeps the list sorted by number with each number once, whatever a damaged block held.
void SortByNumber(PictureRecordVector& records) {
  bool sorted = true;
  for (size_t i = 1; i < records.size() && sorted; ++i) sorted = records[i - 1].number < records[i].number;
  if (sorted) return;
  std::vector<PictureRecord> kept;
  kept.reserve(records.size());
  for (PictureRecord& record : records) kept.push_back(std::move(record));
  std::stable_sort(kept.begin(), kept.end(),
                   [](const PictureRecord& a, const PictureRecord& b) { return a.number < b.number; });
  records.clear();
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i == 0 || kept[i].number != kept[i - 1].number) records.push_back(std::move(kept[i]));
  }
}

}  // namespace

size_t SavedTextLength(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t end = 0;
  while (end < text.size()) {
    const auto lead = static_cast<uint8_t>(text[end]);
    size_t step = 1;
    if (lead == static_cast<uint8_t>(kRunStart)) {
      // A run is its length byte + 1 bytes; it stays whole or goes whole.
      step = end + 1 < text.size() ? static_cast<uint8_t>(text[end + 1]) + size_t{1} : 1;
    } else {
      step = Utf8CharacterBytes(lead);
    }
    step = std::min(step, text.size() - end);
    if (end + step > limit) break;
    end += step;
  }
  return end;
}

std::string CutSavedText(const std::string& text, size_t limit) {
  return text.substr(0, SavedTextLength(text, limit));
}

void SavePicture(const PictureRecord& record) {
  SaveCursor& cursor = GameSaveCursor;
  GroupWriter io(cursor);
  HeadGroups(io, record);
  WriteText(cursor, SavedText(record));
  PositionAndGridGroups(io, record);
  LookGroups(io, record);
  bool hadMovie = false, hadFiltersAndCut = false;
  LaterGroups(io, record, SaveCursor::kCurrentFormatVersion, hadMovie, hadFiltersAndCut);
  WriteFilters(cursor, record);
  MaskAndCutGroup(io, record);
}

void SavePictures(const PictureList& list) {
  const size_t count = std::min<size_t>(list.records.size(), kPictureListLimit);
  GameSaveCursor.WriteInt16(static_cast<int16_t>(static_cast<uint16_t>(count)));
  for (size_t i = 0; i < count; ++i) SavePicture(list.records[i]);
}

bool LoadPicture(PictureRecord& record, bool recreate) {
  SaveCursor& cursor = GameSaveCursor;
  GroupReader io(cursor);
  HeadGroups(io, record);
  if (!io.Ok() || !ReadText(io, record)) return false;
  PositionAndGridGroups(io, record);
  if (!io.Ok()) return false;
  if (recreate) RecreatePictureGraph(record);
  LookGroups(io, record);
  bool hadMovie = false, hadFiltersAndCut = false;
  LaterGroups(io, record, cursor.formatVersion, hadMovie, hadFiltersAndCut);
  if (!io.Ok()) return false;
  if (hadFiltersAndCut) {
    if (!ReadFilters(io, record)) return false;
    MaskAndCutGroup(io, record);
    if (!io.Ok()) return false;
  }
  FinishLoadedPicture(record, recreate, hadMovie, hadFiltersAndCut);
  return true;
}

bool RestorePictures(PictureList& list, bool recreate) {
  SaveCursor& cursor = GameSaveCursor;
  int16_t stored = 0;
  if (!cursor.ReadInt16(stored)) return false;
  const int64_t count = static_cast<uint16_t>(stored);
  if (!cursor.CountFits(count, kSmallestRecordBytes)) {
    cursor.position -= 2;
    return false;
  }
  // The records read replace the list whole; the graphs the old ones made their own go back.
  if (recreate) {
    for (PictureRecord& record : list.records) ReleasePictureGraphics(record);
  }
  list.records.clear();
  for (int64_t i = 0; i < count; ++i) {
    PictureRecord& record = list.records.InsertDefault(list.records.size());
    if (!LoadPicture(record, recreate)) {
      // The record that ran short is not one that was read.
      list.records.erase(list.records.size() - 1);
      break;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < list.records.size(); ++i) {
    if (list.records[i].released != 0) {
      ReleasePictureGraphics(list.records[i]);
      continue;
    }
    if (kept != i) std::swap(list.records[kept], list.records[i]);
    ++kept;
  }
  list.records.erase(kept, list.records.size());
  SortByNumber(list.records);
  list.RebuildPictureSamples();
  return cursor.readError == 0;
}
