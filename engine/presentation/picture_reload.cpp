#include "engine/presentation/picture_reload.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_image_upkeep.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_services.h"
#include "engine/presentation/picture_update.h"
#include "engine/presentation/screen_mask.h"
#include "engine/state/engine_globals.h"
#include "engine/state/system_state.h"

namespace {

// The cells of entry i made again from its graph, row by row, on the grid it was cut into.
void RederiveCells(PictureImageCache& cache, size_t i) {
  const PictureGraphCalls& calls = PictureGraphs();
  int32_t columns = std::max(cache.divisionsX[i], 1), rows = std::max(cache.divisionsY[i], 1);
  // A grid the image was too small for was cut as one cell.
  if (cache.cellLists[i].size() != static_cast<size_t>(columns) * static_cast<size_t>(rows))
    columns = rows = 1;
  int32_t width = 0, height = 0;
  calls.getSize(cache.graphs[i], &width, &height);
  const int32_t cellWidth = width / columns, cellHeight = height / rows;
  std::vector<int32_t> cells;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c)
      cells.push_back(calls.derive(cellWidth * c, cellHeight * r, cellWidth, cellHeight, cache.graphs[i]));
  }
  cache.cellLists[i] = std::move(cells);
  cache.cellWidths[i] = cellWidth;
  cache.cellHeights[i] = cellHeight;
}

void ReloadCachedImages(int32_t mode) {
  PictureImageCache& cache = GamePictureImageCache;
  const PictureGraphCalls& calls = PictureGraphs();
  for (size_t i = 0; i < cache.names.size(); ++i) {
    // The snapshots are no files: their entries take the remade snapshot graphs.
    const int32_t snapshot = PictureSnapshotKind(cache.names[i]);
    if (snapshot != 0) {
      for (const int32_t cell : cache.cellLists[i]) calls.deleteGraph(cell);
      cache.graphs[i] = PictureShell().snapshotGraph(snapshot);
      RederiveCells(cache, i);
      continue;
    }
    const std::string path = DataFolderPath + cache.names[i];
    if (mode == kReloadRefill) {
      calls.reloadFile(path, cache.graphs[i]);
      continue;
    }
    for (const int32_t cell : cache.cellLists[i]) calls.deleteGraph(cell);
    calls.deleteGraph(cache.graphs[i]);
    cache.graphs[i] = calls.loadFile(path);
    RederiveCells(cache, i);
  }
}

}  // namespace

void ReloadPictureGraphics(int32_t mode) {
  // The snapshots first, so that the cache entries showing them take the new graphs.
  PictureShell().captureScreenSnapshot(kSnapshotRemake);
  ReloadCachedImages(mode);
  for (PictureRecord& record : GamePictureList.records) {
    if (record.moviePosition >= 0) record.movieStateDirty = 1;
  }
  for (PictureRecord& record : GamePictureList.records) {
    if (mode == kReloadRemake) {
      RetakePictureImage(record);
      for (const std::vector<int32_t>& filter : record.filters) ApplyPictureFilter(record, filter);
    } else if (PictureSnapshotKind(PictureImageOfSource(record.source)) != 0) {
      // Snapshot graphs are made anew in either mode; their pictures follow.
      RetakePictureImage(record);
      for (const std::vector<int32_t>& filter : record.filters) ApplyPictureFilter(record, filter);
    }
  }
  if (GameScreenMask.maskOn != 0 || !GameScreenMask.replayOps.empty()) GameScreenMask.ReplayMaskOperations();
}
