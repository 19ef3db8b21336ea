#pragma once

// Picture images shared by every picture: an image loaded once per source text and cell grid,
// with one derived graph per cell (rectangles of the shared image, never copies). Entries are
// appended on a miss and never reordered; the graphs live until the pictures are cleared with
// their images.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PictureRecord;

struct PictureImageCache {
  // Parallel lists, one element per entry; source text and divisions are the key.
  std::vector<std::string> names;
  std::vector<int32_t> graphs;
  std::vector<int32_t> divisionsX;
  std::vector<int32_t> divisionsY;
  std::vector<int32_t> cellWidths;
  std::vector<int32_t> cellHeights;
  std::vector<std::vector<int32_t>> cellLists;
  // Sources in use (kept in step with names by whoever purges entries).
  std::vector<std::string> inUse;
  // Image name (the image part of a source) to 1 for images a picture let go of, and to the
  // number of that picture.
  std::map<std::string, int32_t> releasedImages;
  std::map<std::string, int32_t> releasingPictures;

  // Picture number let go of the image of source (nothing for an empty source).
  void MarkReleased(const std::string& source, int32_t number);
  // A picture shows the image of source again: it is no longer one given up.
  void MarkInUse(const std::string& source);

  // The entry of source with that grid, or -1.
  int32_t FindEntry(const std::string& source, int32_t columns, int32_t rows) const;
  // Deletes every graph of every entry and empties the lists (the released maps stay).
  void Clear();
};

extern PictureImageCache GamePictureImageCache;

// Empties the picture list; with deleteImages also this cache, deleting its graphs.
void ClearPictures(bool deleteImages);

// The source name of a picture whose name could not be made; it loads nothing, silently.
inline constexpr char kErrorNameText[] = "<<ERROR>>";

// Sets graph, splitGraphs, the cell size, the grid and the movie fields of record from the cache
// or a fresh load of source; false (reported unless the source is empty) when it cannot load.
bool LoadPictureImage(PictureRecord& record, int32_t divisionsX, int32_t divisionsY,
                      const std::string& source);
// The same load outside the cache: the record owns the new graph and cells.
bool LoadPictureImagePrivate(PictureRecord& record, int32_t divisionsX, int32_t divisionsY,
                             const std::string& source);

// What the pictures ask of the graphics front end, replaceable so that tests can count graphs
// or refuse loads. Null members take the front end's own calls.
struct PictureGraphCalls {
  int32_t (*loadFile)(const std::string& path) = nullptr;
  int32_t (*loadFromMemory)(const std::vector<uint8_t>& bytes) = nullptr;
  // Reads the image file at path again into graph, which keeps its handle.
  int32_t (*reloadFile)(const std::string& path, int32_t graph) = nullptr;
  int32_t (*derive)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t graph) = nullptr;
  int32_t (*deleteGraph)(int32_t graph) = nullptr;
  int32_t (*getSize)(int32_t graph, int32_t* width, int32_t* height) = nullptr;
  int32_t (*liveGraphCount)() = nullptr;
  // -1 for an invalid graph, 0 when it holds no movie.
  int32_t (*moviePlay)(int32_t graph) = nullptr;
  int32_t (*movieSeek)(int32_t graph, int32_t milliseconds) = nullptr;
  int32_t (*movieSetVolume)(int32_t volume, int32_t graph) = nullptr;
  int32_t (*moviePause)(int32_t graph) = nullptr;
  int32_t (*movieSetRate)(int32_t graph, double rate) = nullptr;
  int32_t (*movieGetPosition)(int32_t graph) = nullptr;
  // 1 while playing.
  int32_t (*movieGetPlayState)(int32_t graph) = nullptr;
  // Microseconds a frame, and the frame count.
  int64_t (*movieGetFrameDuration)(int32_t graph) = nullptr;
  int32_t (*movieGetFrameCount)(int32_t graph) = nullptr;
};

// The movie volume (0 .. 10000) of a movie picture at percent of the BGM master volume.
int32_t PictureMovieVolume(int32_t percent);

// Installs calls and returns the previous ones.
PictureGraphCalls SetPictureGraphCalls(const PictureGraphCalls& calls);
const PictureGraphCalls& PictureGraphs();
