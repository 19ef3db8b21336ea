/*
 * Removes cached images and gives pictures fresh graphs in their place. The purge works from the
 * maps that MarkReleased fills, while RefreshPictureImage first drops the entries of one name and
 * then walks the picture list. That order matters: with the entries gone, the first picture
 * retaken loads the image anew and later ones with the same grid share it. Both ways delete
 * through DeleteCacheEntry, which moves later entries down by one.
 */
#include "engine/presentation/picture_image_upkeep.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"

namespace {

// Removes entry index from every parallel list of the cache, deleting its graphs first. The
// snapshot keywords' main graph is the system state's snapshot, which the cache only borrows.
void DeleteCacheEntry(PictureImageCache& cache, size_t index) {
  if (index < cache.cellLists.size()) {
    for (const int32_t cell : cache.cellLists[index]) PictureGraphs().deleteGraph(cell);
  }
  // A reference into the list, so it has to be read before names is erased below.
  const std::string& name = cache.names[index];
  if (index < cache.graphs.size() && name != kScreenshotSource && name != kMapScreenshotSource) {
    PictureGraphs().deleteGraph(cache.graphs[index]);
  }
  const auto at = static_cast<std::ptrdiff_t>(index);
  cache.names.erase(cache.names.begin() + at);
  auto eraseAt = [&](auto& list) {
    // LoadPictureImage adds nothing to inUse, so a list may be shorter than names.
    if (index < list.size()) list.erase(list.begin() + at);
  };
  eraseAt(cache.graphs);
  eraseAt(cache.cellLists);
  eraseAt(cache.divisionsX);
  eraseAt(cache.divisionsY);
  eraseAt(cache.cellWidths);
  eraseAt(cache.cellHeights);
  eraseAt(cache.inUse);
}

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return text;
}

}  // namespace

void PurgeUnusedPictureImages() {
  PictureImageCache& cache = GamePictureImageCache;
  if (cache.releasedImages.empty() && cache.releasingPictures.empty()) return;
  for (const auto& [name, flag] : cache.releasedImages) {
    const auto releasing = cache.releasingPictures.find(name);
    const int32_t releasingNumber = releasing == cache.releasingPictures.end() ? -1 : releasing->second;
    bool used = false;
    for (const PictureRecord& record : GamePictureList.records) {
      // The picture that let go does not count as a user, even if its source still names the
      // image. If picture 5 gave it up and picture 7 shows it, the image stays.
      if (record.number != releasingNumber && PictureImageOfSource(record.source) == name) {
        used = true;
        break;
      }
    }
    if (used) continue;
    // One image can have several entries, one per grid; each erase invalidates the iterator, so
    // the search starts again.
    for (auto found = std::find(cache.names.begin(), cache.names.end(), name); found != cache.names.end();
         found = std::find(cache.names.begin(), cache.names.end(), name)) {
      DeleteCacheEntry(cache, static_cast<size_t>(found - cache.names.begin()));
    }
  }
  cache.releasedImages.clear();
  cache.releasingPictures.clear();
}

void RetakePictureImage(PictureRecord& record) {
  // Set aside because ReleasePictureGraphics forgets the filters.
  std::vector<std::vector<int32_t>> filters = std::move(record.filters);
  ReleasePictureGraphics(record);
  record.filters = std::move(filters);
  const std::string image = PictureImageOfSource(record.source);
  if (image.empty() || (image.front() == '<' && PictureSnapshotKind(image) == 0)) return;
  const int32_t columns = record.columns, rows = record.rows;
  if (record.isSized != 0) {
    // A sized picture is loaded as a 3 by 3 cut whatever its own grid says, so that grid is put
    // back afterwards.
    LoadPictureImage(record, 3, 3, image);
    record.columns = columns;
    record.rows = rows;
    return;
  }
  const int32_t cellWidth = record.cellWidth, cellHeight = record.cellHeight;
  if (!LoadPictureImage(record, columns, rows, image)) return;
  // The show's cut and the cell sizes the show left stay.
  if (record.cutOn != 0 || PictureSnapshotKind(image) != 0) {
    record.cellWidth = cellWidth;
    record.cellHeight = cellHeight;
  }
}

bool RefreshPictureImage(const std::string& name) {
  const std::string wanted = UpperCase(name);
  PictureImageCache& cache = GamePictureImageCache;
  for (size_t index = 0; index < cache.names.size();) {
    if (UpperCase(cache.names[index]) == wanted) {
      // The index stays, since the next entry has moved into this place.
      DeleteCacheEntry(cache, index);
    } else {
      ++index;
    }
  }
  // A cut of the image shows it as much as the whole image does.
  for (PictureRecord& record : GamePictureList.records) {
    if (UpperCase(PictureImageOfSource(record.source)) != wanted) continue;
    RetakePictureImage(record);
    // ApplyPictureFilter leaves the list alone; AddPictureFilter would append to the vector being
    // walked.
    for (const std::vector<int32_t>& filter : record.filters) ApplyPictureFilter(record, filter);
  }
  return true;
}
