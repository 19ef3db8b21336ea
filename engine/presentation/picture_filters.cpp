#include "engine/presentation/picture_filters.h"

#include <algorithm>
#include <string>

#include "engine/data/saturating_arithmetic.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/state/game_ini_settings.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_transfer.h"
#include "media/image/graph_filter.h"

namespace {

constexpr int32_t kGraphFilterGauss = 1;
constexpr int32_t kGraphFilterHsb = 5;
constexpr int32_t kGraphFilterInvert = 6;
constexpr int32_t kGraphFilterLevel = 7;

int32_t ApplyGraphFilter(int32_t graph, const PictureGraphFilter& f) {
  const std::vector<int32_t>& v = f.arguments;
  switch (f.type) {
    case kGraphFilterGauss:
      return DiVod::Filter_Apply(graph, f.type, v[0], v[1]);
    case kGraphFilterHsb:
      return DiVod::Filter_Apply(graph, f.type, v[0], v[1], v[2], v[3]);
    case kGraphFilterInvert:
      return DiVod::Filter_Apply(graph, f.type);
    case kGraphFilterLevel:
      return DiVod::Filter_Apply(graph, f.type, v[0], v[1], v[2], v[3], v[4]);
    default:
      return -1;
  }
}

int32_t CreateTarget(int32_t width, int32_t height, int32_t alpha) {
  return DiVod::GraphHandle_CreateRenderTarget(width, height, alpha);
}

// The target starts empty: a new render target may hold what an earlier graph left in its
// memory, which the image's transparent pixels would let show through.
int32_t CopyInto(int32_t target, int32_t graph) {
  DiVod::GraphHandle_FillColor(target, 0, 0, 0, 0, 0);
  const int32_t previous = DiVod::DrawScreen_GetTarget();
  DiVod::DrawScreen_SetTarget(target);
  DiVod::DrawState_SetBlendMode(0, 255);
  DiVod::DrawState_SetBrightness(255, 255, 255);
  const int32_t result = DiVod::Draw2D_Graph(0, 0, graph, 1);
  DiVod::DrawScreen_SetTarget(previous);
  return result;
}

int32_t SoftModeSetting() { return GameIni.SoftModeFlag; }

PictureFilterCalls WithDefaults(PictureFilterCalls calls) {
  if (calls.applyFilter == nullptr) calls.applyFilter = ApplyGraphFilter;
  if (calls.createTarget == nullptr) calls.createTarget = CreateTarget;
  if (calls.copyInto == nullptr) calls.copyInto = CopyInto;
  if (calls.softMode == nullptr) calls.softMode = SoftModeSetting;
  return calls;
}

PictureFilterCalls& Calls() {
  static PictureFilterCalls calls = WithDefaults({});
  return calls;
}

// The grid of the own graph: a window frame is always cut 3 x 3.
void OwnGrid(const PictureRecord& record, int32_t& columns, int32_t& rows) {
  columns = record.isSized != 0 ? 3 : std::max(record.columns, 1);
  rows = record.isSized != 0 ? 3 : std::max(record.rows, 1);
}

// The size of the cells the draw takes the picture from. A cut picture's cell size is its cut,
// but the draw cuts that region out of the image's whole cell at (cutX, cutY) each time.
void SourceCellSize(const PictureRecord& record, int32_t& width, int32_t& height) {
  width = record.cellWidth;
  height = record.cellHeight;
  if (record.cutOn == 0 || record.splitGraphs.empty()) return;
  int32_t cellWidth = 0, cellHeight = 0;
  if (PictureGraphs().getSize(record.splitGraphs.front(), &cellWidth, &cellHeight) != 0) return;
  width = std::max(cellWidth, width);
  height = std::max(cellHeight, height);
}

// The split list rebuilt from the graph, row by row, in cells of the given size; the old list is
// forgotten, not deleted.
void SplitGraph(PictureRecord& record, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight) {
  record.splitGraphs.clear();
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < columns; ++j) {
      record.splitGraphs.push_back(
          PictureGraphs().derive(j * cellWidth, i * cellHeight, cellWidth, cellHeight, record.graph));
    }
  }
}

// The soft mode's own graph: the image loaded again for this picture alone. Only the graph and
// its cells are taken; the picture keeps its size, grid and cut (a window picture's grid is its
// size in pixels, and a cut picture's cell is its cut).
void ReloadPictureImagePrivately(PictureRecord& record, int32_t columns, int32_t rows) {
  std::string source = record.source;
  if (source.rfind(kCutPrefix, 0) == 0 && source.find('>') != std::string::npos)
    source = source.substr(source.find('>') + 1);
  PictureRecord loaded = record;
  if (!LoadPictureImagePrivate(loaded, columns, rows, source)) return;
  record.savedGraph = record.graph;
  record.savedSplitGraphs = record.splitGraphs;
  record.graph = loaded.graph;
  record.splitGraphs = loaded.splitGraphs;
  record.effectScreen = record.graph;
}

bool IsShapeOrText(const PictureRecord& record) { return record.shapeKind >= 0 || record.isText != 0; }

}  // namespace

PictureGraphFilter PictureFilterFor(const std::vector<int32_t>& entry) {
  PictureGraphFilter f;
  if (entry.size() < 5) return f;
  const int32_t a = entry[1], b = entry[2], c = entry[3], fifth = entry[4];
  switch (entry[0]) {
    case kFilterHueWrapped:
      f.type = kGraphFilterHsb;
      f.arguments = {0, ((a % 360) + 180) % 360 - 180, b, c};
      break;
    case kFilterHue:
      f.type = kGraphFilterHsb;
      f.arguments = {1, a, b, c};
      break;
    case kFilterBlur: {
      f.type = kGraphFilterGauss;
      const int32_t width = a <= 7 ? 8 : a <= 11 ? 16 : 32;
      // The strength factor a + 1 is not clamped: a large a saturates instead of wrapping.
      f.arguments = {width, SaturateToInt32(int64_t{std::clamp(a, 0, 16)} * (int64_t{a} + 1) * 10)};
      break;
    }
    case kFilterInvert:
      f.type = kGraphFilterInvert;
      break;
    case kFilterLevels:
      f.type = kGraphFilterLevel;
      f.arguments = {std::clamp(a, 0, 255), std::clamp(b, 0, 255), 100, std::clamp(c, 0, 255),
                     std::clamp(fifth, 0, 255)};
      break;
    default:
      break;
  }
  return f;
}

void MakePictureGraphOwn(PictureRecord& record) {
  if (record.effectScreen != -1) return;
  int32_t columns = 1, rows = 1, cellWidth = 0, cellHeight = 0;
  OwnGrid(record, columns, rows);
  SourceCellSize(record, cellWidth, cellHeight);
  const int32_t width = cellWidth * columns, height = cellHeight * rows;
  if (Calls().softMode() == 0) {
    const int32_t target = Calls().createTarget(width, height, 1);
    // Without a graph of its own the picture goes on showing the shared one, unfiltered.
    if (target < 0) return;
    record.effectScreen = target;
    Calls().copyInto(record.effectScreen, record.graph);
    record.savedGraph = record.graph;
    record.savedSplitGraphs = record.splitGraphs;
    record.graph = record.effectScreen;
  } else if (!record.ShowsSnapshot() && record.shapeKind < 0) {
    // A snapshot is no file to load again: it takes the drawable copy below.
    ReloadPictureImagePrivately(record, columns, rows);
    return;
  } else {
    const int32_t target = Calls().createTarget(width, height, 0);
    if (target < 0) return;
    record.effectScreen = target;
    Calls().copyInto(record.effectScreen, record.graph);
    record.savedGraph = record.graph;
    record.graph = record.effectScreen;
    // The split graphs of a screenshot are the cache's, shown by other pictures and deleted by the
    // cache: they are kept for the release, never deleted here.
    record.savedSplitGraphs = record.splitGraphs;
  }
  SplitGraph(record, columns, rows, cellWidth, cellHeight);
}

void ApplyPictureFilter(PictureRecord& record, const std::vector<int32_t>& entry) {
  if (IsShapeOrText(record)) return;
  MakePictureGraphOwn(record);
  // The shared image is never filtered.
  if (record.effectScreen == -1) return;
  const PictureGraphFilter filter = PictureFilterFor(entry);
  if (filter.type >= 0) Calls().applyFilter(record.graph, filter);
}

void AddPictureFilter(PictureRecord& record, int32_t kind, int32_t a, int32_t b, int32_t c, int32_t fifth) {
  if (IsShapeOrText(record) || record.isMovie != 0) return;
  record.filters.push_back({kind, a, b, c, fifth});
  ApplyPictureFilter(record, record.filters.back());
}

void DropPictureFilters(PictureRecord& record) {
  if (record.effectScreen == -1) return;
  ReleasePictureGraphics(record);
  if (!record.splitGraphs.empty()) return;
  SplitGraph(record, std::max(record.columns, 1), std::max(record.rows, 1), record.cellWidth,
             record.cellHeight);
}

void ReleasePictureGraphics(PictureRecord& record) {
  if (record.effectScreen == -1) return;
  for (const int32_t graph : record.splitGraphs) PictureGraphs().deleteGraph(graph);
  PictureGraphs().deleteGraph(record.effectScreen);
  record.graph = record.savedGraph;
  record.splitGraphs = std::move(record.savedSplitGraphs);
  record.savedSplitGraphs.clear();
  record.effectScreen = -1;
  record.savedGraph = -1;
  record.filters.clear();
}

void RemakePictureGraphOwn(PictureRecord& record) {
  if (record.effectScreen == -1) return;
  record.effectScreen = -1;
  record.graph = record.savedGraph;
  record.splitGraphs = std::move(record.savedSplitGraphs);
  record.savedSplitGraphs.clear();
  record.savedGraph = -1;
  for (const std::vector<int32_t>& entry : record.filters) ApplyPictureFilter(record, entry);
}

PictureFilterCalls SetPictureFilterCalls(const PictureFilterCalls& calls) {
  const PictureFilterCalls previous = Calls();
  Calls() = WithDefaults(calls);
  return previous;
}

const PictureFilterCalls& PictureFilterCallsInUse() { return Calls(); }
