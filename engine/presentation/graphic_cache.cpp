/*
 * Turns image files into lists of graph handles, the whole image first and the cells cut from it
 * after, and keeps them by file name. A load goes from the file layer through bytes in memory to a
 * graph, which is then divided. The index map gives the position shared by the graph lists and
 * both count vectors, so these grow and clear together. A reload needs the stored counts and the
 * files themselves again. Two free functions use the same helpers without entering anything in the
 * cache.
 */
#include "engine/presentation/graphic_cache.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/interpreter/location_text.h"
#include "engine/shell/error_box.h"
#include "engine/state/engine_globals.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"

namespace {

// A file opened through the library's file layer (folder or archive), closed however the
// load ends.
class OpenedFile {
 public:
  explicit OpenedFile(const std::string& path)
      : path_(path), handle_(DiVod::File_OpenRead(path.c_str(), 0)) {}
  ~OpenedFile() { Close(); }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  // Both 0 and -1 mean no file. Close leaves 0 behind, so the destructor deletes nothing after an
  // explicit Close.
  bool IsOpen() const { return handle_ != 0 && handle_ != -1; }

  // The whole file; empty when it is empty, too large or cannot be read.
  std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> bytes;
    const int64_t size = DiVod::File_GetSizeByPath(path_.c_str());
    // The upper limit keeps the size within the int that GraphFromBytes passes on.
    if (!IsOpen() || size <= 0 || size >= std::numeric_limits<int32_t>::max()) return bytes;
    bytes.resize(static_cast<size_t>(size));
    const int64_t read = DiVod::File_ReadData(bytes.data(), bytes.size(), handle_);
    if (read < 0) bytes.clear();
    // A short read keeps just the bytes that arrived, without the zeros resize put behind them.
    if (read >= 0 && static_cast<size_t>(read) < bytes.size()) bytes.resize(static_cast<size_t>(read));
    return bytes;
  }

  void Close() {
    if (IsOpen()) DiVod::Handle_Delete(handle_);
    handle_ = 0;
  }

 private:
  std::string path_;
  DiVod::HandleId handle_;
};

int32_t GraphFromBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return -1;
  return DiVod::GraphHandle_CreateFromMemImage(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1,
                                               0);
}

// The whole graph, then its cells row by row; -1 for every cell when the graph is missing.
void AppendGraphAndCells(std::vector<int32_t>& list, int32_t graph, int32_t columns, int32_t rows) {
  list.push_back(graph);
  int width = 0;
  int height = 0;
  if (graph == -1 || DiVod::GraphHandle_GetSize(graph, &width, &height) != 0) {
    // Even without an image the list gains 1 + columns x rows entries, so a cell's index stays
    // inside it.
    list.insert(list.end(), static_cast<size_t>(columns) * static_cast<size_t>(rows), -1);
    return;
  }
  // Whole-number division drops the remainder: 100 pixels in 3 columns give cells 33 wide, and the
  // last pixel column belongs to no cell.
  const int32_t cellWidth = width / columns;
  const int32_t cellHeight = height / rows;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      // Cell (r, c) lands at index 1 + r x columns + c; with 4 columns, row 2 and column 1 give
      // 10.
      list.push_back(
          DiVod::GraphHandle_DeriveRect(c * cellWidth, r * cellHeight, cellWidth, cellHeight, graph));
    }
  }
}

void ReportGraphNotMade(const std::string& name) {
  if (IsMovieFileName(name)) {
    ShowErrorBox(GetMessageText(L"■LoadGraphic error:動画ファイルは読み込めません"), name, "");
    return;
  }
  ShowErrorBox(
      GetMessageText(L"【アクセスエラー】ファイルにアクセスできませんでした。 "),
      GetMessageText(L"WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"),
      name);
}

void DeleteGraphs(const std::vector<int32_t>& list) {
  for (const int32_t graph : list) {
    if (graph != -1) DiVod::GraphHandle_Delete(graph);
  }
}

}  // namespace

bool GraphicCache::LoadGraphic(int32_t a, int32_t b, int32_t cellMode, const std::string& name) {
  // A cached name keeps its first division, whatever a, b and cellMode ask for now.
  if (name.empty() || indexMap.count(name) != 0) return true;
  // A count or cell size below 1 would reach the cell division.
  if (a < 1 || b < 1) return false;
  const std::string path = DataFolderPath + name;
  OpenedFile file(path);
  if (!file.IsOpen()) {
    ShowErrorBox(
        GetMessageText(L"■LoadGraphic error:以下のファイルが見つかりません"),
        FormatText(GetMessageText(L"■エラー:「%s」が見つかりません\n"), path.c_str()),
        GetMessageText(L"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    return false;
  }
  const std::vector<uint8_t> bytes = file.ReadAll();
  file.Close();
  const int32_t graph = GraphFromBytes(bytes);
  if (graph == -1) {
    ReportGraphNotMade(name);
    return false;
  }
  int32_t columns = a;
  int32_t rows = b;
  // The pixel sizes serve just to find the counts, and AppendGraphAndCells divides the image anew:
  // a width of 100 with a = 32 gives 3 columns, hence cells 33 wide.
  if (cellMode == 1) {
    int width = 0;
    int height = 0;
    DiVod::GraphHandle_GetSize(graph, &width, &height);
    // Cells larger than the image make one cell of the whole side.
    columns = std::max(1, width / a);
    rows = std::max(1, height / b);
  }
  // Registered only once the graph exists, so a failed load can be tried again. The size is taken
  // before the list is appended, which makes it the new list's index.
  indexMap[name] = static_cast<int32_t>(graphLists.size());
  columnCounts.push_back(columns);
  rowCounts.push_back(rows);
  graphLists.emplace_back();
  AppendGraphAndCells(graphLists.back(), graph, columns, rows);
  return true;
}

void GraphicCache::ReLoadGraphic(int32_t mode) {
  for (const auto& [name, index] : indexMap) {
    if (name.empty()) continue;
    const std::string path = DataFolderPath + name;
    OpenedFile file(path);
    if (!file.IsOpen()) {
      ShowErrorBox(GetMessageText(L"ファイル読み込みエラー"),
                   FormatText(GetMessageText(L"■ReLoadGraphic error:ファイル %s が見つかりません\n%s"),
                              path.c_str(), name.c_str()),
                   "");
      // Names come in the map's sorted order, so the files after this one keep their graphs as
      // they were.
      return;
    }
    std::vector<int32_t>& list = graphLists[static_cast<size_t>(index)];
    if (mode == 1) {
      DeleteGraphs(list);
      // Emptied but not removed, because the indexes of the other files count on its place.
      list.clear();
    }
    const std::vector<uint8_t> bytes = file.ReadAll();
    file.Close();
    if (mode == 1) {
      AppendGraphAndCells(list, GraphFromBytes(bytes), columnCounts[static_cast<size_t>(index)],
                          rowCounts[static_cast<size_t>(index)]);
    } else if (!list.empty() && list[0] != -1 && !bytes.empty()) {
      // Only the whole graph is refilled; the cell handles behind it in the list are left alone.
      DiVod::GraphHandle_RecreateFromMemImage(bytes.data(), static_cast<int>(bytes.size()), list[0], nullptr,
                                              0, 1, 0);
    }
  }
}

bool GraphicCache::ClearGraphicCache() {
  for (const std::vector<int32_t>& list : graphLists) DeleteGraphs(list);
  graphLists.clear();
  indexMap.clear();
  columnCounts.clear();
  rowCounts.clear();
  return true;
}

// The pointer leads into graphLists: a later LoadGraphic may move the lists and ClearGraphicCache
// destroys them, so look the name up again after either.
const std::vector<int32_t>* GraphicCache::FindGraphList(const std::string& name) const {
  const auto found = indexMap.find(name);
  return found == indexMap.end() ? nullptr : &graphLists[static_cast<size_t>(found->second)];
}

bool ReadGameFile(const std::string& path, std::vector<uint8_t>& bytes) {
  OpenedFile file(path);
  // On this path bytes keeps its former contents.
  if (!file.IsOpen()) return false;
  bytes = file.ReadAll();
  return true;
}

int32_t LoadDividedGraphic(int32_t columns, int32_t rows, std::vector<int32_t>* list, bool quiet,
                           const std::string& name) {
  if (name.empty()) return -1;
  const std::string path = DataFolderPath + name;
  OpenedFile file(path);
  if (!file.IsOpen()) {
    if (!quiet) {
      ShowErrorBox(GetMessageText(L"ファイル読み込みエラー"),
                   FormatText(GetMessageText(L"■ファイル %s (分割 %d,%d)が見つかりません\n"), path.c_str(),
                              columns, rows),
                   "");
    }
    return -1;
  }
  // Test play reads the image into memory first; otherwise the graph loader opens the file itself.
  const int32_t graph =
      TestPlayFlag != 0 ? GraphFromBytes(file.ReadAll()) : DiVod::GraphHandle_LoadFile(path.c_str(), 0);
  file.Close();
  // An image that opens but yields no graph is reported even when quiet is set.
  if (graph == -1) {
    ShowErrorBox(
        FormatText(GetMessageText(L"【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"), name.c_str()),
        "", ProcessLocationText());
  }
  // A failed graph still refills the list, with -1 throughout. The old handles are dropped without
  // being deleted, so the caller must release them first. A count below 1 is cut as 1: 4 columns
  // and 0 rows give 4 cells.
  if (list != nullptr && (columns > 1 || rows > 1)) {
    list->clear();
    AppendGraphAndCells(*list, graph, std::max(1, columns), std::max(1, rows));
  }
  return graph;
}
