#pragma once

// The engine's image files (character and tile sheets, faces, images inside message text), each
// loaded once and kept as a graph of the whole image followed by the graphs of its cells, row by
// row. Cells are rectangles derived from the whole graph, so they cost no image memory. Files
// are read into memory through the library's file layer, so they may lie in an archive. The
// cache is emptied as a whole (title, map change, restored save) and made again from its files
// after the graphics device was reset.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class GraphicCache {
 public:
  // File name (relative to the data folder, compared exactly) -> cache index, in load order.
  std::map<std::string, int32_t> indexMap;
  // Per cache index: the whole graph, then the cells row by row.
  std::vector<std::vector<int32_t>> graphLists;
  // Per cache index: the columns and rows the cells were cut in.
  std::vector<int32_t> columnCounts;
  std::vector<int32_t> rowCounts;

  // Makes sure the file is cached: cellMode 0 takes a and b as columns and rows, cellMode 1 as the
  // cell width and height in pixels. True when cached now (at once when it was, and for an empty
  // name); false after an error box, or for a count or size below 1, with nothing cached.
  bool LoadGraphic(int32_t a, int32_t b, int32_t cellMode, const std::string& name);

  // Makes every cached graph again from its file after a graphics reset: mode 0 refills the graphs
  // in place (their handles stay), mode 1 replaces them by new ones (-1 for a graph that fails).
  // A file that cannot be opened ends the reload after an error box.
  void ReLoadGraphic(int32_t mode);

  // Deletes every graph and empties the cache. True.
  bool ClearGraphicCache();

  // The graph list of a cached file, or null.
  const std::vector<int32_t>* FindGraphList(const std::string& name) const;
};

extern GraphicCache GameGraphicCache;

// Loads an image outside the cache for a caller that keeps it. The whole graph, or -1 (empty name,
// a missing file, an image that cannot be read). With a list and more than one column or row the
// list is refilled like a cache list (whole graph, then the cells); otherwise it is not touched.
// quiet passes over a missing file without a message.
// The whole file at path, read through the library's file layer (folder or archive). False when
// it cannot be opened; a file that cannot be read gives no bytes.
bool ReadGameFile(const std::string& path, std::vector<uint8_t>& bytes);

int32_t LoadDividedGraphic(int32_t columns, int32_t rows, std::vector<int32_t>* list, bool quiet,
                           const std::string& name);
