/*
 * Loads the images that pictures show, cuts them into grid cells and keeps them in parallel lists,
 * so that a second request for the same source text and grid costs no load. LoadPictureImage looks
 * for an entry first; on a miss it takes a snapshot or file graph, starts its movie, fits the
 * grid, derives the cells and appends the entry. Hit or miss, TakeImage then hands the handles to
 * the record. LoadPictureImagePrivate runs the file, grid and cell steps without touching the
 * cache. Graph work goes through the table behind Calls(), which SetPictureGraphCalls replaces.
 */
#include "engine/presentation/picture_image_cache.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/interpreter_services.h"
#include "engine/data/text_conversion.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_services.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "media/base/file_stream.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_movie.h"

namespace {

int32_t LoadGraphFile(const std::string& path) {
  return DiVod::GraphHandle_LoadFileWide(Utf8ToWide(path), 1, 0, 0);
}

int32_t LoadGraphFromMemory(const std::vector<uint8_t>& bytes) {
  // The size is narrowed to int below, so anything above 0x7FFFFFFF is refused; -1 makes
  // LoadFileGraph report the image as unreadable.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return -1;
  return DiVod::GraphHandle_CreateFromMemImage(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1,
                                               0);
}

int32_t ReloadGraphFile(const std::string& path, int32_t graph) {
  return DiVod::GraphHandle_ReloadFileWide(Utf8ToWide(path), graph, 0);
}

int32_t DeriveGraph(int32_t x, int32_t y, int32_t width, int32_t height, int32_t graph) {
  return DiVod::GraphHandle_DeriveRect(x, y, width, height, graph);
}

int32_t DeleteGraph(int32_t graph) { return DiVod::GraphHandle_Delete(graph); }

int32_t GraphSize(int32_t graph, int32_t* width, int32_t* height) {
  return DiVod::GraphHandle_GetSize(graph, width, height);
}

int32_t LiveGraphCount() { return DiVod::GraphHandle_GetCount(); }

// The front end's own movie calls: on a graph without a movie they do nothing and answer 0, on an
// invalid graph -1. A picture plays its movie from where it stands (play type 1, no resume mark).
int32_t PlayMovie(int32_t graph) { return DiVod::GraphMovie_Play(graph, 1, 0); }
int32_t SeekMovie(int32_t graph, int32_t milliseconds) { return DiVod::GraphMovie_Seek(graph, milliseconds); }
int32_t SetMovieVolume(int32_t volume, int32_t graph) { return DiVod::GraphMovie_SetVolume(volume, graph); }
// A paused picture movie drops its playing mark, so that its play state reads 0 until it plays.
int32_t PauseMovie(int32_t graph) { return DiVod::GraphMovie_Pause(graph, 0); }
int32_t SetMovieRate(int32_t graph, double rate) { return DiVod::GraphMovie_SetPlaybackRate(graph, rate); }
int32_t MoviePosition(int32_t graph) { return DiVod::GraphMovie_GetPosition(graph); }
int32_t MoviePlayState(int32_t graph) { return DiVod::GraphMovie_GetPlayState(graph); }
int64_t MovieFrameDuration(int32_t graph) { return DiVod::GraphMovie_GetFrameDuration(graph); }
int32_t MovieFrameCount(int32_t graph) { return DiVod::GraphMovie_GetFrameCount(graph); }

// Fills the null members, so callers may call through the table without testing for null and a
// test may replace a single call.
PictureGraphCalls WithDefaults(PictureGraphCalls calls) {
  if (calls.loadFile == nullptr) calls.loadFile = LoadGraphFile;
  if (calls.loadFromMemory == nullptr) calls.loadFromMemory = LoadGraphFromMemory;
  if (calls.reloadFile == nullptr) calls.reloadFile = ReloadGraphFile;
  if (calls.derive == nullptr) calls.derive = DeriveGraph;
  if (calls.deleteGraph == nullptr) calls.deleteGraph = DeleteGraph;
  if (calls.getSize == nullptr) calls.getSize = GraphSize;
  if (calls.liveGraphCount == nullptr) calls.liveGraphCount = LiveGraphCount;
  if (calls.moviePlay == nullptr) calls.moviePlay = PlayMovie;
  if (calls.movieSeek == nullptr) calls.movieSeek = SeekMovie;
  if (calls.movieSetVolume == nullptr) calls.movieSetVolume = SetMovieVolume;
  if (calls.moviePause == nullptr) calls.moviePause = PauseMovie;
  if (calls.movieSetRate == nullptr) calls.movieSetRate = SetMovieRate;
  if (calls.movieGetPosition == nullptr) calls.movieGetPosition = MoviePosition;
  if (calls.movieGetPlayState == nullptr) calls.movieGetPlayState = MoviePlayState;
  if (calls.movieGetFrameDuration == nullptr) calls.movieGetFrameDuration = MovieFrameDuration;
  if (calls.movieGetFrameCount == nullptr) calls.movieGetFrameCount = MovieFrameCount;
  return calls;
}

PictureGraphCalls& Calls() {
  // A function-local static is built on first use, so the table is ready even for a caller that
  // runs during static initialisation.
  static PictureGraphCalls calls = WithDefaults({});
  return calls;
}

constexpr const char* kMovieExtensions[] = {".MP4", ".OGV", ".MPG", ".AVI"};

bool EndsWithMovieExtension(const std::string& path) {
  std::string upper = path;
  // Only ASCII letters are raised, so the bytes of multi-byte UTF-8 characters stay as they are.
  // "movie/op.ogv" matches ".OGV"; "op.ogv.png" does not, because only the ending counts.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  for (const char* extension : kMovieExtensions) {
    const std::string ending(extension);
    if (upper.size() >= ending.size() &&
        upper.compare(upper.size() - ending.size(), ending.size(), ending) == 0) {
      return true;
    }
  }
  return false;
}

// These names suppress the not-found report alone; a file that opens but gives no graph is still
// reported.
bool IsSilentName(const std::string& source) { return source.empty() || source == kErrorNameText; }

void ReportLoadFailure(const std::string& detail) {
  ShowErrorBox(GetMessageText(L"【ピクチャ表示】ファイル読み込みエラー"), detail, InterpreterLocationText());
}

// The whole file through the archive-aware file layer; false when it does not open.
bool ReadThroughFileLayer(void* stream, std::vector<uint8_t>& bytes) {
  uint8_t block[65536];
  int64_t got = 0;
  // A read of 0 or less ends the loop; each block is appended after what bytes already holds.
  while ((got = DiVod::FileStream_Read(block, 1, sizeof block, stream)) > 0) {
    bytes.insert(bytes.end(), block, block + got);
  }
  return true;
}

// Steps 4 and 5 of a load: the graph of the file at path, or -1 after its report.
int32_t LoadFileGraph(PictureRecord& record, const std::string& path, const std::string& source) {
  void* stream = DiVod::FileAccess_Open(Utf8ToWide(path), 0, 1, 0);
  if (stream == nullptr) {
    if (!IsSilentName(source)) {
      ReportLoadFailure(FormatText(GetMessageText(L"%s が見つかりません"), path.c_str()));
    }
    return -1;
  }
  // Set once the file opens, before any decoding, so a load that fails later has already changed
  // this field.
  record.isMovie = IsMovieFileName(path) ? 1 : 0;
  int32_t graph = -1;
  // With TestPlayFlag set, a still image is decoded from the bytes of the stream opened above.
  // Otherwise, and for the listed movie extensions, the loader gets the path and the stream has
  // only shown that the file opens.
  if (TestPlayFlag != 0 && !EndsWithMovieExtension(path)) {
    std::vector<uint8_t> bytes;
    ReadThroughFileLayer(stream, bytes);
    graph = Calls().loadFromMemory(bytes);
  } else {
    graph = Calls().loadFile(path);
  }
  // Closed before the graph is checked, so the failure return does not leave the stream open.
  DiVod::FileStream_Close(stream);
  if (graph < 0) {
    ReportLoadFailure(FormatText(
        GetMessageText(L"%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"),
        path.c_str()));
    return -1;
  }
  return graph;
}

// The movie set-up of a fresh load (still images and screenshots take the same fields).
void StartMovie(PictureRecord& record, int32_t graph, const std::string& source) {
  // The first play call doubles as a validity test: -1 means an invalid graph, and then only
  // movieLoop is written. A still image answers 0 and goes on through the calls below.
  if (Calls().moviePlay(graph) == -1) {
    record.movieLoop = -1;
    return;
  }
  Calls().movieSeek(graph, 0);
  Calls().moviePlay(graph);
  Calls().movieSetVolume(PictureMovieVolume(100), graph);
  // The mark is case-sensitive and needs its dot: "op_loop.ogv" loops, "op_Loop.ogv" and
  // "op_loop2.ogv" do not.
  record.movieLoop = source.find("_loop.") != std::string::npos || source.find("_LOOP.") != std::string::npos;
  record.moviePosition = 0;
  record.moviePlaying = 1;
  record.movieVolume = 100;
  record.movieSpeed = 100;
}

// Step 7: the grid actually cut, after the report when it does not fit the image.
void FitGrid(int32_t graph, int32_t& columns, int32_t& rows, int32_t& width, int32_t& height) {
  // Zeroed first so that a getSize that writes nothing leaves a size of 0 by 0, which any positive
  // grid exceeds.
  width = 0;
  height = 0;
  Calls().getSize(graph, &width, &height);
  // More columns than pixels would give cells of width 0: 400 / 500 is 0. One bad direction resets
  // both, so the image becomes a single cell.
  if (columns > width || rows > height) {
    ShowErrorBox(
        FormatText(GetMessageText(L"分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                   columns, rows, width, height),
        InterpreterLocationText(), std::string());
    columns = 1;
    rows = 1;
  }
}

// Step 8: one derived graph per cell, row by row.
std::vector<int32_t> DeriveCells(int32_t graph, int32_t columns, int32_t rows, int32_t cellWidth,
                                 int32_t cellHeight) {
  std::vector<int32_t> cells;
  cells.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < columns; ++x) {
      // Cell (x, y) lands at index y * columns + x. Cell sizes are rounded down, so a 100 pixel
      // width in 3 columns gives cells of 33 at 0, 33 and 66, and the last pixel column belongs to
      // no cell.
      cells.push_back(Calls().derive(x * cellWidth, y * cellHeight, cellWidth, cellHeight, graph));
    }
  }
  return cells;
}

// Step 9.
void TakeImage(PictureRecord& record, int32_t graph, const std::vector<int32_t>& cells, int32_t cellWidth,
               int32_t cellHeight, int32_t columns, int32_t rows) {
  record.graph = graph;
  // The old cells and cell size must move to the previous and start fields before the new values
  // overwrite them. Only handles are copied, so records served from one cache entry share its
  // graphs.
  record.previousSplitGraphs = std::move(record.splitGraphs);
  record.splitGraphs = cells;
  record.startCellWidth = record.cellWidth;
  record.startCellHeight = record.cellHeight;
  record.cellWidth = cellWidth;
  record.cellHeight = cellHeight;
  record.shapeKind = -1;
  record.shapeFill = 1;
  record.columns = columns;
  record.rows = rows;
}

}  // namespace

// A cubic curve over the combined loudness. Percent 100 at master 100 gives quiet 0 and volume
// 10000; percent 50 at master 100 gives quiet 50, 125000 / 100 = 1250, so 8750; master 0 gives
// quiet 100 and volume 0. The clamps hold the result in 0 .. 10000, and the 64-bit product cannot
// overflow.
int32_t PictureMovieVolume(int32_t percent) {
  const int64_t master = std::clamp(PictureShell().bgmMasterVolume(), 0, 100);
  const int64_t quiet = std::clamp<int64_t>(100 - int64_t{percent} * master / 100, 0, 100);
  return static_cast<int32_t>(10000 - quiet * quiet * quiet / 100);
}

PictureGraphCalls SetPictureGraphCalls(const PictureGraphCalls& calls) {
  // Copied before the assignment, because Calls() returns a reference to the table about to
  // change; passing the copy back restores the earlier calls.
  const PictureGraphCalls previous = Calls();
  Calls() = WithDefaults(calls);
  return previous;
}

// The reference shows the live table, so a later SetPictureGraphCalls changes what its holder
// sees.
const PictureGraphCalls& PictureGraphs() { return Calls(); }

// Pictures that cut a region of an image share it with the pictures of the whole image: the
// books on given-up images are kept by image, not by source text.
void PictureImageCache::MarkReleased(const std::string& source, int32_t number) {
  if (source.empty()) return;
  const std::string image = PictureImageOfSource(source);
  releasedImages[image] = 1;
  // One number is kept for each image, so the last picture to let go replaces an earlier one.
  releasingPictures[image] = number;
}

void PictureImageCache::MarkInUse(const std::string& source) {
  // The number in releasingPictures may stay behind: the purge walks releasedImages, and a new
  // MarkReleased overwrites the number.
  releasedImages.erase(PictureImageOfSource(source));
}

int32_t PictureImageCache::FindEntry(const std::string& source, int32_t columns, int32_t rows) const {
  for (size_t entry = 0; entry < names.size(); ++entry) {
    // The grid is part of the key, so one image asked for as 1 by 1 and as 4 by 2 has two entries,
    // each with its own loaded graph.
    if (names[entry] == source && divisionsX[entry] == columns && divisionsY[entry] == rows) {
      return static_cast<int32_t>(entry);
    }
  }
  return -1;
}

void PictureImageCache::Clear() {
  names.clear();
  inUse.clear();
  // The handles are deleted while the lists still hold them; the size test allows for fewer cell
  // lists than graphs.
  for (size_t entry = 0; entry < graphs.size(); ++entry) {
    Calls().deleteGraph(graphs[entry]);
    if (entry < cellLists.size()) {
      for (const int32_t cell : cellLists[entry]) Calls().deleteGraph(cell);
    }
  }
  graphs.clear();
  divisionsX.clear();
  divisionsY.clear();
  cellWidths.clear();
  cellHeights.clear();
  cellLists.clear();
}

void ClearPictures(bool deleteImages) {
  // The records go first, so none is left in the list with handles that Clear deletes. Without
  // deleteImages the entries stay and later loads can still hit them.
  GamePictureList.records.clear();
  GamePictureList.count = 0;
  GamePictureList.samples.fill(0);
  if (deleteImages) GamePictureImageCache.Clear();
}

bool LoadPictureImage(PictureRecord& record, int32_t divisionsX, int32_t divisionsY,
                      const std::string& source) {
  PictureImageCache& cache = GamePictureImageCache;
  int32_t entry = cache.FindEntry(source, divisionsX, divisionsY);
  if (entry < 0) {
    const std::string path = DataFolderPath + source;
    int32_t graph = -1;
    if (source == kScreenshotSource || source == kMapScreenshotSource) {
      graph = PictureShell().snapshotGraph(source == kScreenshotSource ? 2 : 1);
      // No snapshot yet: nothing to show, and nothing is cached in its name.
      if (graph < 0) return false;
    } else {
      // Nothing has been appended yet, so a failed load leaves the cache as it was and the next
      // request tries again.
      graph = LoadFileGraph(record, path, source);
      if (graph < 0) return false;
    }
    cache.graphs.push_back(graph);
    StartMovie(record, graph, source);
    cache.names.push_back(source);
    // The divisions as requested are stored, not the fitted grid, so the same request finds this
    // entry without another load or report.
    cache.divisionsX.push_back(divisionsX);
    cache.divisionsY.push_back(divisionsY);
    int32_t columns = divisionsX, rows = divisionsY, width = 0, height = 0;
    FitGrid(graph, columns, rows, width, height);
    // A grid of 0 passes FitGrid, so the divisor is held at 1 or more.
    const int32_t cellWidth = width / std::max(columns, 1);
    const int32_t cellHeight = height / std::max(rows, 1);
    cache.cellWidths.push_back(cellWidth);
    cache.cellHeights.push_back(cellHeight);
    cache.cellLists.push_back(DeriveCells(graph, columns, rows, cellWidth, cellHeight));
    // The new entry is the last one; this index fits every list read here only while they grow in
    // step.
    entry = static_cast<int32_t>(cache.names.size()) - 1;
    const auto index = static_cast<size_t>(entry);
    TakeImage(record, graph, cache.cellLists[index], cellWidth, cellHeight, columns, rows);
    return true;
  }
  const auto index = static_cast<size_t>(entry);
  TakeImage(record, cache.graphs[index], cache.cellLists[index], cache.cellWidths[index],
            cache.cellHeights[index], divisionsX, divisionsY);
  return true;
}

bool LoadPictureImagePrivate(PictureRecord& record, int32_t divisionsX, int32_t divisionsY,
                             const std::string& source) {
  // No snapshot keyword is recognised here and no movie is started: the source is always taken as
  // a file under DataFolderPath.
  const int32_t graph = LoadFileGraph(record, DataFolderPath + source, source);
  if (graph < 0) return false;
  int32_t columns = divisionsX, rows = divisionsY, width = 0, height = 0;
  FitGrid(graph, columns, rows, width, height);
  const int32_t cellWidth = width / std::max(columns, 1);
  const int32_t cellHeight = height / std::max(rows, 1);
  TakeImage(record, graph, DeriveCells(graph, columns, rows, cellWidth, cellHeight), cellWidth, cellHeight,
            columns, rows);
  return true;
}
