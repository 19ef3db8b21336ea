// The pictures block of a save: blocks of every format from the fixture writer read field by
// field, round trips of every saved field for every kind of picture, the measuring pass, blocks
// cut at every length and mutated blocks, old text codes, and what a load drops or remakes.

#include "engine/presentation/picture_save.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/data/save_cursor.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/picture_draw.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_reload.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_update.h"
#include "engine/presentation/screen_mask.h"
#include "engine/presentation/text_codes.h"
#include "engine/presentation/text_renderer.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/screen_save.h"
#include "media/soft/mem_image.h"
#include "tests/engine/presentation/graphics_fixture_session.h"
#include "tests/engine/presentation/mask_image_files.h"
#include "tests/engine/presentation/picture_fake_graphs.h"
#include "tests/engine/presentation/picture_screen_support.h"
#include "tests/engine/presentation/picture_test_support.h"
#include "tests/engine/presentation/text_renderer_support.h"
#include "tests/support/source_folder.h"

namespace {

using PictureFakes::Fake;

// --- The saved fields by name, as the fixture writer names them ---

struct Field {
  std::string name;
  std::function<int64_t(const PictureRecord&)> get;
  std::function<void(PictureRecord&, int64_t)> set;
};

template <typename Access>
Field MakeField(std::string name, Access access) {
  return Field{std::move(name),
               [access](const PictureRecord& r) {
                 return static_cast<int64_t>(access(const_cast<PictureRecord&>(r)));
               },
               [access](PictureRecord& r, int64_t value) {
                 auto& field = access(r);
                 field = static_cast<std::remove_reference_t<decltype(field)>>(value);
               }};
}

#define PICTURE_FIELD(name, path) \
  MakeField(                      \
      name, [](PictureRecord & r) -> auto& { return r.path; })

template <typename ArrayAccess>
void AddArray(std::vector<Field>& fields, const std::string& name, size_t first, size_t count,
              ArrayAccess array) {
  for (size_t i = first; i < first + count; ++i) {
    fields.push_back(MakeField(
        name + "[" + std::to_string(i) + "]",
        [ array, i ](PictureRecord & r) -> auto& { return array(r)[i]; }));
  }
}

#define PICTURE_ARRAY(fields, name, first, count, path) \
  AddArray(                                             \
      fields, name, first, count, [](PictureRecord & r) -> auto& { return r.path; })

const std::vector<Field>& SavedFields() {
  static const std::vector<Field> fields = [] {
    std::vector<Field> f = {
        PICTURE_FIELD("number", number),
        PICTURE_FIELD("erasing", erasing),
        PICTURE_FIELD("released", released),
        PICTURE_FIELD("anchor", anchor),
        PICTURE_FIELD("isText", isText),
        PICTURE_FIELD("isSized", isSized),
        PICTURE_FIELD("targetX", targetX),
        PICTURE_FIELD("targetY", targetY),
        PICTURE_FIELD("columns", columns),
        PICTURE_FIELD("rows", rows),
        PICTURE_FIELD("pattern", pattern),
        PICTURE_FIELD("opacity", opacity),
        PICTURE_FIELD("blendKind", blendKind),
        PICTURE_FIELD("remainingFrames", remainingFrames),
        PICTURE_FIELD("totalFrames", totalFrames),
        PICTURE_FIELD("zoomX", zoomX),
        PICTURE_FIELD("zoomY", zoomY),
        PICTURE_FIELD("angle", angle),
        PICTURE_FIELD("colourR", colourR),
        PICTURE_FIELD("colourG", colourG),
        PICTURE_FIELD("colourB", colourB),
        PICTURE_FIELD("startColourR", startColourR),
        PICTURE_FIELD("startColourG", startColourG),
        PICTURE_FIELD("startColourB", startColourB),
        // The tone, the shift and the zoom about a point by what each value means.
        PICTURE_FIELD("tone.target", effects.colourTarget),
        PICTURE_FIELD("tone.start", effects.colourStart),
        PICTURE_FIELD("tone.framesLeft", effects.colourFramesLeft),
        PICTURE_FIELD("tone.frames", effects.colourFrames),
        PICTURE_FIELD("shift.target", effects.pairTween[0]),
        PICTURE_FIELD("shift.start", effects.pairTween[1]),
        PICTURE_FIELD("shift.secondTarget", effects.pairTween[2]),
        PICTURE_FIELD("shift.secondStart", effects.pairTween[3]),
        PICTURE_FIELD("shift.frames", effects.pairTween[4]),
        PICTURE_FIELD("shift.framesLeft", effects.pairTween[5]),
        PICTURE_FIELD("pointZoom.thirdTarget", effects.zoomTween[0]),
        PICTURE_FIELD("pointZoom.thirdStart", effects.zoomTween[1]),
        PICTURE_FIELD("pointZoom.firstTarget", effects.zoomTween[2]),
        PICTURE_FIELD("pointZoom.firstStart", effects.zoomTween[3]),
        PICTURE_FIELD("pointZoom.secondTarget", effects.zoomTween[4]),
        PICTURE_FIELD("pointZoom.secondStart", effects.zoomTween[5]),
        PICTURE_FIELD("pointZoom.frames", effects.zoomTween[6]),
        PICTURE_FIELD("pointZoom.framesLeft", effects.zoomTween[7]),
        PICTURE_FIELD("followsMap", followsMap),
        PICTURE_FIELD("tileEdges", tileEdges),
        PICTURE_FIELD("freeTransform", freeTransform),
        PICTURE_FIELD("shapeKind", shapeKind),
        PICTURE_FIELD("shapeParam", shapeParam),
        PICTURE_FIELD("shapeFill", shapeFill),
        PICTURE_FIELD("pointSampling", pointSampling),
        PICTURE_FIELD("moviePosition", moviePosition),
        PICTURE_FIELD("moviePlaying", moviePlaying),
        PICTURE_FIELD("movieLoop", movieLoop),
        PICTURE_FIELD("movieVolume", movieVolume),
        PICTURE_FIELD("movieSpeed", movieSpeed),
        PICTURE_FIELD("maskFlag", maskFlag),
        PICTURE_FIELD("screenshotKind", screenshotKind),
        PICTURE_FIELD("cutOn", cutOn),
        PICTURE_FIELD("cutX", cutX),
        PICTURE_FIELD("cutW", cutW),
        PICTURE_FIELD("cutY", cutY),
        PICTURE_FIELD("cutH", cutH),
    };
    PICTURE_ARRAY(f, "targetCornerX", 0, 4, targetCornerX);
    PICTURE_ARRAY(f, "targetCornerY", 0, 4, targetCornerY);
    PICTURE_ARRAY(f, "blink", 0, 4, effects.blink);
    PICTURE_ARRAY(f, "swing", 0, 5, effects.swing);
    PICTURE_ARRAY(f, "shake", 0, 6, effects.shake);
    PICTURE_ARRAY(f, "shownAt", 1, 3, shownAt);
    PICTURE_ARRAY(f, "movedAt", 1, 3, movedAt);
    PICTURE_ARRAY(f, "loopShift", 0, 6, effects.loopShift);
    PICTURE_ARRAY(f, "loopZoom", 0, 6, effects.loopZoom);
    PICTURE_ARRAY(f, "angleTween", 0, 4, effects.angleTween);
    PICTURE_ARRAY(f, "opacityTween", 0, 4, effects.opacityTween);
    return f;
  }();
  return fields;
}
#undef PICTURE_ARRAY
#undef PICTURE_FIELD

std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    out += digits[static_cast<uint8_t>(c) >> 4];
    out += digits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

std::string FiltersText(const PictureRecord& record) {
  std::string out;
  for (size_t f = 0; f < record.filters.size(); ++f) {
    if (f > 0) out += "/";
    for (size_t i = 0; i < record.filters[f].size(); ++i) {
      if (i > 0) out += ",";
      out += std::to_string(record.filters[f][i]);
    }
  }
  return out;
}

// Every saved field of the record by name, texts as hex.
std::map<std::string, std::string> SavedValues(const PictureRecord& record) {
  std::map<std::string, std::string> values;
  for (const Field& field : SavedFields()) values[field.name] = std::to_string(field.get(record));
  values["source"] = Hex(record.source);
  values["text"] = Hex(record.renderer.source);
  values["filters"] = FiltersText(record);
  return values;
}

std::vector<uint8_t> FixtureBytes(const std::string& name) {
  std::ifstream in(TestSupport::SourceFolder() + "\\tests\\fixtures\\picture_save\\" + name,
                   std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixture's expectations: one map of name to value per record.
std::vector<std::map<std::string, std::string>> FixtureValues(const std::string& name) {
  const std::vector<uint8_t> bytes = FixtureBytes(name);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::vector<std::map<std::string, std::string>> records;
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string>& values = records.emplace_back();
    std::istringstream items(line);
    std::string item;
    while (std::getline(items, item, '\t')) {
      const size_t equals = item.find('=');
      values[item.substr(0, equals)] = item.substr(equals + 1);
    }
  }
  return records;
}

// --- Writing and reading through the game's cursor ---

std::vector<uint8_t> WriteBlock(const PictureList& list, int32_t* measured = nullptr) {
  SaveCursor& cursor = GameSaveCursor;
  cursor.position = 0;
  cursor.BeginWrite(true);
  SavePictures(list);
  if (measured != nullptr) *measured = cursor.position;
  cursor.BeginWrite(false);
  SavePictures(list);
  EXPECT_EQ(cursor.position, cursor.size) << "the measuring pass sized the block";
  return cursor.buffer;
}

// The block as a writer of an older format wrote it: each record without its last tailBytes
// (the groups that format lacks; the records hold no filters).
std::vector<uint8_t> OlderBlock(const PictureList& list, size_t tailBytes) {
  std::vector<uint8_t> block = {static_cast<uint8_t>(list.records.size()), 0};
  for (const PictureRecord& record : list.records) {
    PictureList one;
    one.records.push_back(record);
    const std::vector<uint8_t> whole = WriteBlock(one);
    block.insert(block.end(), whole.begin() + 2, whole.end() - static_cast<std::ptrdiff_t>(tailBytes));
  }
  return block;
}
// Bytes of the groups from format 129 on, and from 137 on, of a record without filters.
constexpr size_t kGroupsFrom129 = 84 + 20 + 4 + 28;
constexpr size_t kGroupsFrom137 = 4 + 28;

void BeginRead(std::vector<uint8_t> bytes, int16_t format = SaveCursor::kCurrentFormatVersion,
               bool utf8 = true) {
  GameSaveCursor.BeginRead(std::move(bytes));
  GameSaveCursor.formatVersion = format;
  GameSaveCursor.utf8Strings = utf8 ? 1 : 0;
}

class PictureSaveTest : public PictureTest::PictureTestBase {
 protected:
  void SetUp() override {
    PictureTestBase::SetUp();
    PictureFakes::InstallFakes(previousFilters_);
    for (const char* name : {"sheet.png", "window.png", "filtered.png", "a.png", "b.png"})
      DataTest::WriteBytes(folder_.path() / "Data" / name, {'x'});
    DataFolderPath = folder_.Text() + "Data\\";
    TestPlayFlag = 0;
    GameSaveCursor = SaveCursor();
  }
  void TearDown() override {
    SetPictureFilterCalls(previousFilters_);
    GameSaveCursor = SaveCursor();
    PictureTestBase::TearDown();
  }

 private:
  DataTest::TempFolder folder_;
  PictureFilterCalls previousFilters_;
};

// A record of each kind with every saved field set to a value of its own.
PictureRecord Filled(int32_t kind, uint32_t seed) {
  std::mt19937 random(seed);
  PictureRecord record;
  for (const Field& field : SavedFields()) {
    const int64_t value = static_cast<int64_t>(random() % 2000000) - 1000000;
    field.set(record, value);
  }
  // Bytes and the 16-bit anchor take values of their width.
  record.erasing = static_cast<uint8_t>(random() % 2);
  record.followsMap = static_cast<uint8_t>(random() % 256);
  record.tileEdges = static_cast<uint8_t>(random() % 256);
  record.freeTransform = static_cast<uint8_t>(random() % 2);
  record.anchor = static_cast<uint16_t>(random() % 65536);
  // No command leaves a negative movie speed, and a load pauses a movie saved with one (below).
  if (record.movieSpeed < 0) record.movieSpeed = -record.movieSpeed;
  record.released = 0;
  record.screenshotKind = -1;
  record.isText = kind == 1 ? 1 : 0;
  record.isSized = kind == 2 || kind == 3 ? 1 : 0;
  static const char* const sources[] = {"pictures/画像.png", "", "window.png", "<CIRCLE>",
                                        "<CUT/X4-20/Y2-30>sheet.png"};
  record.source = sources[kind];
  if (kind == 1) record.renderer.source = std::string("文字\x01\x03\x05z\nline two");
  record.filters = {{1, 20, -30, 40, 5}, {3, 0, 0, 0, 0, 99}};
  return record;
}

TEST_F(PictureSaveTest, FixtureBlocksOfEveryFormatReadFieldByField) {
  const int32_t formats[] = {104, 105, 107, 114, 115, 116, 117, 118, 129, 135, 137, 139};
  const std::map<std::string, std::string> defaults = SavedValues(PictureRecord());
  for (const int32_t format : formats) {
    for (const bool utf8 : {true, false}) {
      const std::string name = "pictures-" + std::to_string(format) + (utf8 ? "-utf8" : "-cp932");
      const std::vector<uint8_t> block = FixtureBytes(name + ".bin");
      ASSERT_FALSE(block.empty()) << name;
      BeginRead(block, static_cast<int16_t>(format), utf8);
      PictureList list;
      ASSERT_TRUE(RestorePictures(list, false)) << name;
      // Every record ends where the next begins: the block is read to its last byte.
      EXPECT_EQ(GameSaveCursor.position, static_cast<int32_t>(block.size())) << name;
      const auto expected = FixtureValues(name + ".txt");
      ASSERT_EQ(list.records.size(), expected.size()) << name;
      for (size_t i = 0; i < expected.size(); ++i) {
        const std::map<std::string, std::string> read = SavedValues(list.records[i]);
        for (const auto& [field, value] : read) {
          const auto found = expected[i].find(field);
          // What the format lacks keeps its default.
          const std::string want = found != expected[i].end() ? found->second : defaults.at(field);
          EXPECT_EQ(value, want) << name << " record " << i << " " << field;
        }
        EXPECT_EQ(list.records[i].movieStateDirty, format >= 135 ? 1 : 0) << name;
      }
      EXPECT_EQ(list.count, 3);
    }
  }
}

TEST_F(PictureSaveTest, EverySavedFieldOfEveryKindRoundTrips) {
  PictureList list;
  for (int32_t kind = 0; kind < 5; ++kind) {
    PictureRecord record = Filled(kind, 17u + static_cast<uint32_t>(kind));
    record.number = 3 + kind * 10;
    list.records.push_back(record);
  }
  // Fields outside the block do not travel.
  list.records[0].startX = 55;
  list.records[0].pendingArgs = {{1, 2, 3}};
  list.records[0].cellWidth = 77;
  list.records[0].cutOn = 0;
  int32_t measured = -1;
  const std::vector<uint8_t> block = WriteBlock(list, &measured);
  EXPECT_EQ(measured, static_cast<int32_t>(block.size()));

  BeginRead(block);
  PictureList read;
  ASSERT_TRUE(RestorePictures(read, false));
  EXPECT_EQ(GameSaveCursor.position, measured);
  ASSERT_EQ(read.records.size(), list.records.size());
  for (size_t i = 0; i < list.records.size(); ++i) {
    PictureRecord expected = list.records[i];
    if (expected.isText == 0) expected.renderer.source.clear();
    if (expected.isText != 0) expected.source.clear();
    EXPECT_EQ(SavedValues(read.records[i]), SavedValues(expected)) << "kind " << i;
  }
  EXPECT_EQ(read.records[0].startX, 0.0);
  EXPECT_TRUE(read.records[0].pendingArgs.empty());
  EXPECT_EQ(read.records[0].cellWidth, 0);
  EXPECT_EQ(read.samples[0], list.records[0].number);

  // Written again, the block is the same bytes.
  EXPECT_EQ(WriteBlock(read), block);
}

TEST_F(PictureSaveTest, ANegativeMovieSpeedLoadsAsAPausedMovie) {
  PictureList list;
  PictureRecord record = Filled(0, 5u);
  record.number = 1;
  record.movieSpeed = -5;
  record.moviePlaying = 1;
  list.records.push_back(record);
  record.number = 2;
  record.movieSpeed = 7;
  list.records.push_back(record);
  const std::vector<uint8_t> block = WriteBlock(list);

  BeginRead(block);
  PictureList read;
  ASSERT_TRUE(RestorePictures(read, false));
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].movieSpeed, 0);
  EXPECT_EQ(read.records[0].moviePlaying, 0);
  EXPECT_EQ(read.records[1].movieSpeed, 7);
  EXPECT_EQ(read.records[1].moviePlaying, 1);
}

TEST_F(PictureSaveTest, MeasuringAdvancesAsWritingWrites) {
  const struct {
    const char* what;
    std::string text;
    size_t written;  // bytes of the string field with its length
  } cases[] = {
      {"the empty text writes length 1 and one zero byte", "", 3},
      {"a short text", "abc", 6},
      {"the longest text that fits", std::string(kPictureSavedTextLimit, 'a'), kPictureSavedTextLimit + 3},
      {"a longer text is cut to the limit", std::string(40000, 'b'), kPictureSavedTextLimit + 3},
  };
  for (const auto& c : cases) {
    PictureList list;
    PictureRecord record;
    record.number = 1;
    record.isText = 1;
    record.renderer.source = c.text;
    list.records.push_back(record);
    int32_t measured = 0;
    const std::vector<uint8_t> block = WriteBlock(list, &measured);
    EXPECT_EQ(measured, static_cast<int32_t>(block.size())) << c.what;
    PictureList empty;
    empty.records.push_back(PictureRecord());
    empty.records[0].isText = 1;
    const size_t base = WriteBlock(empty).size() - 3;
    EXPECT_EQ(block.size() - base, c.written) << c.what;
    const uint16_t length = static_cast<uint16_t>(block[2 + 10] | (block[2 + 11] << 8));
    EXPECT_EQ(length, std::min(c.text.size(), kPictureSavedTextLimit) + 1) << c.what;
    EXPECT_LT(length, 32768u) << "reads as a positive signed value: " << c.what;
  }
}

TEST_F(PictureSaveTest, LongTextsAreCutBetweenCharactersAndOutsideRuns) {
  const std::string japanese = "あいう";                        // three bytes a character
  const std::string run = std::string("\x01\x05\x10") + "abc";  // a run of 6 bytes
  const struct {
    const char* what;
    std::string text;
    size_t limit;
    std::string kept;
  } cases[] = {
      {"short texts stay whole", "abc", 10, "abc"},
      {"a character is not split", japanese, 7, "あい"},
      {"a character that just fits stays", japanese, 9, japanese},
      {"a run is not split", "ab" + run + "cd", 6, "ab"},
      {"a run that just fits stays", "ab" + run + "cd", 8, "ab" + run},
      {"a run cut by the text's end is one piece", std::string("ab\x01\x09"), 3, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutSavedText(c.text, c.limit), c.kept) << c.what;
}

TEST_F(PictureSaveTest, EveryCutLengthFailsCleanlyAndKeepsTheWholeRecordsRead) {
  PictureList list;
  for (int32_t kind = 0; kind < 5; ++kind) {
    PictureRecord record = Filled(kind, 99u + static_cast<uint32_t>(kind));
    record.number = kind;
    list.records.push_back(record);
  }
  const std::vector<uint8_t> block = WriteBlock(list);
  // Where each record ends in the block.
  std::vector<size_t> ends;
  for (size_t i = 1; i <= list.records.size(); ++i) {
    PictureList first;
    for (size_t j = 0; j < i; ++j) first.records.push_back(list.records[j]);
    ends.push_back(WriteBlock(first).size());
  }
  for (size_t length = 0; length < block.size(); ++length) {
    BeginRead(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length)));
    PictureList read;
    read.records.push_back(Filled(0, 1));
    const bool ok = RestorePictures(read, false);
    ASSERT_FALSE(ok) << length;
    ASSERT_EQ(GameSaveCursor.readError, 1) << length;
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= length) ++whole;
    // A count that cannot be there (or promises more than the bytes hold) leaves the list as it
    // was; otherwise the records read whole stay.
    const size_t smallest = 2 + 5 * 85;
    if (length < smallest) {
      ASSERT_EQ(read.records.size(), 1u) << length;
    } else {
      ASSERT_EQ(read.records.size(), whole) << length;
    }
  }
}

TEST_F(PictureSaveTest, MutatedBlocksNeverCrashAndReportShortReads) {
  PictureList list;
  for (int32_t kind = 0; kind < 5; ++kind) {
    PictureRecord record = Filled(kind, 7u + static_cast<uint32_t>(kind));
    record.number = kind;
    list.records.push_back(record);
  }
  const std::vector<uint8_t> block = WriteBlock(list);
  std::mt19937 random(2026);
  int32_t failures = 0;
  for (int32_t round = 0; round < 4000; ++round) {
    std::vector<uint8_t> mutated = block;
    const int32_t changes = 1 + static_cast<int32_t>(random() % 6);
    for (int32_t i = 0; i < changes; ++i) {
      const size_t at = random() % mutated.size();
      // Lengths and counts are the interesting bytes: often set them to extremes.
      mutated[at] = random() % 2 == 0 ? static_cast<uint8_t>(random()) : (random() % 2 == 0 ? 0xFF : 0x7F);
    }
    if (random() % 4 == 0) mutated.resize(random() % mutated.size());
    const int16_t format = static_cast<int16_t>(100 + random() % 45);
    BeginRead(mutated, format, random() % 2 == 0);
    PictureList read;
    const bool ok = RestorePictures(read, false);
    EXPECT_EQ(ok, GameSaveCursor.readError == 0) << round;
    EXPECT_LE(GameSaveCursor.position, GameSaveCursor.size) << round;
    for (size_t i = 1; i < read.records.size(); ++i)
      ASSERT_LT(read.records[i - 1].number, read.records[i].number) << "sorted and unique, round " << round;
    failures += ok ? 0 : 1;
  }
  EXPECT_GT(failures, 0);
}

TEST_F(PictureSaveTest, FilterCountsAreCheckedAgainstTheBytesLeft) {
  PictureList list;
  PictureRecord record = Filled(0, 5);
  record.number = 1;
  record.filters = {{1, 2, 3, 4, 5}};
  list.records.push_back(record);
  const std::vector<uint8_t> block = WriteBlock(list);
  // The filter count sits before group 29 (seven ints) and the one filter (its length and five
  // values): 4 + 4 + 20 + 28 bytes from the end.
  const size_t countAt = block.size() - 28 - 24 - 4;
  const size_t lengthAt = countAt + 4;
  const struct {
    const char* what;
    size_t at;
    int32_t value;
  } cases[] = {
      {"a count past the end", countAt, 0x7FFFFFFF},
      {"a negative count", countAt, -1},
      {"a filter length past the end", lengthAt, 100000000},
      {"a negative filter length", lengthAt, -5},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> damaged = block;
    for (int i = 0; i < 4; ++i)
      damaged[c.at + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * i));
    BeginRead(damaged);
    PictureList read;
    EXPECT_FALSE(RestorePictures(read, false)) << c.what;
    EXPECT_EQ(GameSaveCursor.readError, 1) << c.what;
    EXPECT_TRUE(read.records.empty()) << c.what;
  }
}

TEST_F(PictureSaveTest, LengthsAndTheCountReadUnsigned) {
  // A text of 40,000 bytes as an older writer stored it: its length reads as 40,001, not negative.
  std::vector<uint8_t> block = {1, 0};
  PictureRecord record;
  record.number = 4;
  record.isText = 1;
  PictureList one;
  one.records.push_back(record);
  std::vector<uint8_t> plain = WriteBlock(one);
  const std::string text(40000, 'x');
  // Head (number .. isSized: 10 bytes), then the length and the text in place of the empty one.
  block.insert(block.end(), plain.begin() + 2, plain.begin() + 12);
  block.push_back(static_cast<uint8_t>(40001 & 0xFF));
  block.push_back(static_cast<uint8_t>(40001 >> 8));
  block.insert(block.end(), text.begin(), text.end());
  block.push_back(0);
  block.insert(block.end(), plain.begin() + 15, plain.end());
  BeginRead(block);
  PictureList read;
  ASSERT_TRUE(RestorePictures(read, false));
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0].renderer.source, text);

  // A count above 32,767 is a count, not a refusal; here the bytes cannot hold it.
  BeginRead({0x00, 0x90, 1, 2, 3});
  read.records.clear();
  read.records.push_back(PictureRecord());
  EXPECT_FALSE(RestorePictures(read, false));
  EXPECT_EQ(GameSaveCursor.readError, 1);
  EXPECT_EQ(read.records.size(), 1u) << "the list is untouched";
  BeginRead({0x05});
  EXPECT_FALSE(RestorePictures(read, false));
  EXPECT_EQ(GameSaveCursor.readError, 1);
}

TEST_F(PictureSaveTest, TextsOfOldFormatsHaveTheirCodesRemapped) {
  const std::string oldCodes = std::string("A\x01\x03") + "B\x01\x10" + "C";
  const std::string remapped = RemapOldTextCodes(oldCodes);
  ASSERT_NE(remapped, oldCodes);
  PictureList list;
  PictureRecord text;
  text.number = 1;
  text.isText = 1;
  text.renderer.source = oldCodes;
  PictureRecord image;
  image.number = 2;
  image.source = oldCodes;
  list.records.push_back(text);
  list.records.push_back(image);
  for (const int16_t format : {124, 125, 139}) {
    BeginRead(format < 129 ? OlderBlock(list, kGroupsFrom129) : WriteBlock(list), format);
    PictureList read;
    ASSERT_TRUE(RestorePictures(read, false)) << format;
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].renderer.source, format < 125 ? remapped : oldCodes) << format;
    EXPECT_EQ(read.records[1].source, oldCodes) << "only text pictures: " << format;
  }
}

TEST_F(PictureSaveTest, ScreenshotsReleasedAndSourcelessPicturesAreDroppedByALoad) {
  PictureList list;
  const struct {
    const char* what;
    const char* source;
    int32_t isText, screenshotKind, released;
    bool kept;
  } cases[] = {
      {"an image", "a.png", 0, -1, 0, true},
      {"a screen snapshot", "<SCREENSHOT>", 0, 2, 0, false},
      {"a map snapshot", "<MAP_SCREENSHOT>", 0, 1, 0, false},
      {"an image without a source", "", 0, -1, 0, false},
      {"a text with the empty text", "", 1, -1, 0, true},
      {"a released picture", "b.png", 0, -1, 1, false},
  };
  int32_t number = 0;
  for (const auto& c : cases) {
    PictureRecord record;
    record.number = ++number;
    record.source = c.source;
    record.isText = static_cast<uint8_t>(c.isText);
    record.screenshotKind = c.screenshotKind;
    record.released = static_cast<uint8_t>(c.released);
    list.records.push_back(record);
  }
  const std::vector<uint8_t> block = WriteBlock(list);
  for (const bool recreate : {false, true}) {
    BeginRead(block);
    PictureList read;
    ASSERT_TRUE(RestorePictures(read, recreate));
    std::vector<int32_t> kept;
    for (const PictureRecord& record : read.records) kept.push_back(record.number);
    std::vector<int32_t> expected;
    for (size_t i = 0; i < std::size(cases); ++i)
      if (cases[i].kept) expected.push_back(static_cast<int32_t>(i) + 1);
    EXPECT_EQ(kept, expected) << recreate;
    EXPECT_EQ(read.count, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(GamePictureImageCache.releasedImages.count("<SCREENSHOT>"), 1u);
  }
  // A save from before snapshots were marked drops them by their source all the same: their
  // snapshots did not outlive the load either.
  BeginRead(OlderBlock(list, kGroupsFrom137), 135);
  PictureList read;
  ASSERT_TRUE(RestorePictures(read, false));
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].source, "a.png");
  EXPECT_EQ(read.records[1].isText, 1);
}

TEST_F(PictureSaveTest, ReadingIntoTheGameRemakesEachKindsGraph) {
  PictureList list;
  PictureRecord image = Filled(0, 1);
  image.number = 1;
  image.source = "sheet.png";
  image.columns = 2;
  image.rows = 3;
  image.cutOn = 0;
  image.filters.clear();
  PictureRecord window = Filled(2, 2);
  window.number = 2;
  window.columns = 300;
  window.rows = 120;
  window.filters.clear();
  PictureRecord shape = Filled(3, 3);
  shape.number = 3;
  shape.columns = 50;
  shape.rows = 40;
  shape.filters.clear();
  PictureRecord cut = Filled(4, 4);
  cut.number = 4;
  cut.columns = 1;
  cut.rows = 1;
  cut.cutOn = 1;
  cut.cutX = 4, cut.cutW = 16, cut.cutY = 2, cut.cutH = 28;
  cut.filters.clear();
  PictureRecord filtered = Filled(0, 5);
  filtered.number = 5;
  filtered.source = "filtered.png";
  filtered.columns = 1;
  filtered.rows = 1;
  filtered.cutOn = 0;
  filtered.shapeKind = -1;
  PictureRecord missing = Filled(0, 6);
  missing.number = 6;
  missing.source = "missing.png";
  missing.cutOn = 0;
  missing.filters.clear();
  for (const PictureRecord* record : {&image, &window, &shape, &cut, &filtered, &missing})
    list.records.push_back(*record);
  const std::vector<uint8_t> block = WriteBlock(list);

  BeginRead(block);
  PictureList snapshot;
  ASSERT_TRUE(RestorePictures(snapshot, false));
  EXPECT_TRUE(Fake().loads.empty()) << "a snapshot read loads nothing";
  EXPECT_EQ(Fake().filtersApplied, 0) << "nor filters anything";
  EXPECT_EQ(snapshot.records[4].filters, filtered.filters) << "but keeps the filters";
  for (const PictureRecord& record : snapshot.records) EXPECT_EQ(record.hidden, 1);

  BeginRead(block);
  PictureList game;
  ASSERT_TRUE(RestorePictures(game, true));
  ASSERT_EQ(game.records.size(), 6u);
  const PictureRecord& i = game.records[0];
  EXPECT_EQ(i.hidden, 0);
  EXPECT_EQ(i.splitGraphs.size(), 6u);
  EXPECT_EQ(i.cellWidth, 48);
  EXPECT_EQ(i.cellHeight, 16);
  EXPECT_EQ(i.startCellWidth, 96) << "the whole graph";
  EXPECT_EQ(i.startCellHeight, 48);
  const PictureRecord& w = game.records[1];
  EXPECT_EQ(w.hidden, 0);
  EXPECT_GT(w.graph, 0);
  EXPECT_EQ(w.columns, 300) << "a window keeps its size";
  EXPECT_EQ(w.rows, 120);
  const PictureRecord& s = game.records[2];
  EXPECT_EQ(s.hidden, 0);
  EXPECT_EQ(s.columns, 50);
  EXPECT_EQ(s.rows, 40);
  const PictureRecord& c = game.records[3];
  EXPECT_EQ(c.hidden, 0);
  EXPECT_EQ(c.cellWidth, 16) << "the cut clamps the cell";
  EXPECT_EQ(c.cellHeight, 28);
  const PictureRecord& f = game.records[4];
  EXPECT_EQ(Fake().filtersApplied, 2) << "each filter applied once";
  EXPECT_NE(f.effectScreen, -1);
  EXPECT_EQ(f.graph, f.effectScreen);
  const PictureRecord& m = game.records[5];
  EXPECT_EQ(m.hidden, 1) << "a missing image leaves the picture without a graph";
  EXPECT_EQ(m.graph, 0);
  const std::vector<std::string> expectedLoads = {"sheet.png", "window.png", "sheet.png", "filtered.png"};
  EXPECT_EQ(Fake().loads, expectedLoads) << "the cut picture's file without its prefix";
  EXPECT_EQ(TakeErrorBoxes().size(), 1u) << "the missing image is reported";

  // Read again into the running list, the own graphs of the replaced records go back.
  const int32_t ownGraph = f.effectScreen;
  BeginRead(block);
  ASSERT_TRUE(RestorePictures(game, true));
  EXPECT_EQ(Fake().deleted.count(ownGraph), 1u);
  TakeErrorBoxes();
}

TEST_F(PictureSaveTest, TextPicturesAreMeasuredAndTypeAtTheDefaultSpeedAfterALoad) {
  PictureList list;
  PictureRecord text;
  text.number = 1;
  text.isText = 1;
  text.renderer.source = "text";
  text.renderer.speed = 3;
  list.records.push_back(text);
  const std::vector<uint8_t> block = WriteBlock(list);
  GameSystemState.messageValues[1] = 12345;
  BeginRead(block);
  PictureList game;
  ASSERT_TRUE(RestorePictures(game, true));
  ASSERT_EQ(game.records.size(), 1u);
  EXPECT_EQ(game.records[0].hidden, 0);
  EXPECT_EQ(game.records[0].renderer.speed, 12345);
  EXPECT_EQ(game.records[0].renderer.source, "text");
  BeginRead(block);
  PictureList snapshot;
  ASSERT_TRUE(RestorePictures(snapshot, false));
  EXPECT_EQ(snapshot.records[0].hidden, 1);
  GameSystemState.messageValues[1] = 1000000;
}

// --- A running scene on the software renderer ---

namespace fs = std::filesystem;

// The box face of make_text_box_font.py, registered for this process only.
constexpr char kBoxFace[] = "DiVod Text Boxes";

class PictureSaveSceneTest : public GraphicsFixture::Session {
 protected:
  void SetUp() override {
    DiVod::MemImg_SetDefaultColorType(1);
    GraphicsFixture::Session::SetUp();
    folder_ = fs::temp_directory_path() / ("picture_save_scene_" + std::to_string(GetCurrentProcessId()));
    const fs::path pictures =
        TestSupport::SourceFolderW() + L"\\tests\\fixtures\\picture_draw\\Data\\Picture";
    fs::create_directories(folder_ / "Data" / "Picture");
    for (const char* name : {"photo.png", "skin.png", "sprites.png"})
      fs::copy_file(pictures / name, folder_ / "Data" / "Picture" / name,
                    fs::copy_options::overwrite_existing);
    // Holes (0) in stripes eight pixels wide in a mask that hides (0xFF) elsewhere.
    MaskImages::WriteMaskBmp(folder_ / "Data" / "mask.bmp", 120, 60,
                             [](int x, int) { return static_cast<uint8_t>((x / 8) % 2 == 0 ? 0 : 0xFF); });
    DataFolderPath = folder_.string() + "\\Data\\";
    fontPath_ = TestSupport::SourceFolderW() + L"\\tests\\fixtures\\text_renderer\\boxes.ttf";
    ASSERT_GT(AddFontResourceExW(fontPath_.c_str(), FR_PRIVATE, nullptr), 0);
    SetTextRendererCalls({});
    SetEngineFontServices({});
    TextRendererTest::SetGame(TextRendererTest::Game());
    GameBasicDataRecord.basicTexts[3] = kBoxFace;
    GameBasicDataRecord.basicBytes[14] = 1;  // plain fonts without antialiasing
    GameFontHandleCache.SelectDefaultFont();
    GameFontHandleCache.iconGraphs.clear();
    GameSystemState.messageValues[1] = 1000000;
    ClearPictures(true);
    GameScreenMask = ScreenMask();
    GameCurrentMap.scrollX = GameCurrentMap.scrollY = 0;
    PictureFilterCalls filters;
    filters.createTarget = PictureScreen::TargetWithoutAlpha;
    previousFilters_ = SetPictureFilterCalls(filters);
    GameSaveCursor = SaveCursor();
    ASSERT_EQ(DiVod::DrawScreen_SetTarget(-2), 0);
  }
  void TearDown() override {
    ClearPictures(true);
    GameScreenMask = ScreenMask();
    SetPictureFilterCalls(previousFilters_);
    GameFontHandleCache.ResetFontHandleCache();
    RemoveFontResourceExW(fontPath_.c_str(), FR_PRIVATE, nullptr);
    GraphicsFixture::Session::TearDown();
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  // The pictures drawn on a cleared back screen, saved as PNG; the file's bytes.
  std::vector<uint8_t> DrawnPng(const std::string& step) {
    PictureScreen::ClearScreen();
    for (const int32_t layer : {-2, -1, 0, 1}) DrawAllPictures(layer);
    const std::string path = (folder_ / (step + ".png")).string();
    EXPECT_EQ(DiVod::DrawScreen_SaveToFile(0, 0, 640, 480, path.c_str(), DiVod::ScreenSave_Png, 80, 0, -1),
              0);
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static void ShowScene() {
    PictureTextRequest text;
    text.text = "Saved AB";
    text.x = 20, text.y = 20;
    ShowTextPicture(1, 1, text);
    PictureShowRequest window;
    window.kind = kShowWindow;
    window.source = "Picture/skin.png";
    window.divisionsX = 150, window.divisionsY = 70;
    window.x = 20, window.y = 80;
    ShowPicture(2, 2, window);
    PictureShowRequest shape = PictureTest::ShapeShow("<CIRCLE>", 60, 40);
    shape.x = 200, shape.y = 80;
    shape.colour = 200 * 65536 + 50 * 256 + 100;
    ShowPicture(3, 3, shape);
    PictureShowRequest cut;
    cut.source = "<CUT/X10-60/Y5-45>Picture/photo.png";
    cut.x = 300, cut.y = 80;
    ShowPicture(4, 4, cut);
    PictureShowRequest filtered;
    filtered.source = "Picture/photo.png";
    filtered.x = 400, filtered.y = 80;
    filtered.angle = 150;
    ShowPicture(5, 5, filtered);
    AddPictureFilter(*GamePictureList.Find(5), kFilterInvert, 0, 0, 0, 0);
    PictureFreeTransformRequest free;
    free.source = "Picture/sprites.png";
    free.corners = {300, 250, 420, 240, 310, 330, 440, 350};
    ShowPictureFreeTransform(6, 6, free);
    PictureShowRequest masked;
    masked.source = "Picture/photo.png";
    masked.x = 40, masked.y = 250;
    masked.zoomX = masked.zoomY = 150;
    ShowPicture(7, 7, masked);
    GamePictureList.Find(7)->maskFlag = 1;
    GameScreenMask.FillScreenMask(1);
    GameScreenMask.LoadMaskImage("mask.bmp", 40, 250, kMaskAnd, 0);
  }

 private:
  fs::path folder_;
  std::wstring fontPath_;
  PictureFilterCalls previousFilters_;
};

TEST_F(PictureSaveSceneTest, AResetAndALoadShowTheSameScreenAsBeforeTheSave) {
  ShowScene();
  ASSERT_EQ(GamePictureList.records.size(), 7u);
  UpdateAllPictures();
  const std::vector<uint8_t> before = DrawnPng("before");
  ASSERT_FALSE(before.empty());
  // The scene is there: the text is inked, and the masked picture shows only through the holes.
  int32_t textInk = 0;
  for (int y = 20; y < 60; ++y)
    for (int x = 20; x < 120; ++x) textInk += PictureScreen::ScreenPixel(x, y) != 0 ? 1 : 0;
  EXPECT_GT(textInk, 50);
  EXPECT_NE(PictureScreen::ScreenPixel(44, 270), 0u);
  EXPECT_EQ(PictureScreen::ScreenPixel(52, 270), 0u);

  const std::vector<uint8_t> block = WriteBlock(GamePictureList);

  DiVod::GraphicsSystem_RestoreDevice();
  ReloadPictureGraphics(kReloadRemake);
  EXPECT_EQ(DrawnPng("reloaded"), before) << "after the reset and the reload";

  ClearPictures(true);
  EXPECT_NE(DrawnPng("cleared"), before);
  BeginRead(block);
  ASSERT_TRUE(RestorePictures(GamePictureList, true));
  EXPECT_EQ(GamePictureList.records.size(), 7u);
  // A loaded text types again from its start; the picture text speed types it in one update.
  UpdateAllPictures();
  EXPECT_EQ(DrawnPng("loaded"), before) << "after loading the block into a fresh list";
  EXPECT_TRUE(GraphicsFixture::Boxes().empty());
}

}  // namespace
