#pragma once

// Picture filters: before its first filter a picture gets its own drawable copy of its image (the
// effect screen), so filters change that copy only and other pictures of the same cached image
// stay as they are. The filter list keeps every entry so that a copied picture can be filtered
// again. Releasing the own graphs restores the shared image.

#include <cstdint>
#include <vector>

class PictureRecord;

// One filter of a picture's list (the layout of an entry of PictureRecord::filters).
enum PictureFilterKind : int32_t {
  kFilterHueWrapped = 0,
  kFilterHue = 1,
  kFilterBlur = 2,
  kFilterInvert = 3,
  kFilterNone = 4,
  kFilterLevels = 5,
};
inline constexpr int32_t kFirstFilterEffect = 21;
inline constexpr int32_t kLastFilterEffect = 26;

// The graph filter one entry applies: the filter type of the graph filters and its arguments.
struct PictureGraphFilter {
  int32_t type = -1;  // -1: none
  std::vector<int32_t> arguments;
};
PictureGraphFilter PictureFilterFor(const std::vector<int32_t>& entry);

// Applies one entry (kind, a, b, c, fifth) to the picture's own graph, making it first.
void ApplyPictureFilter(PictureRecord& record, const std::vector<int32_t>& entry);
// Gives the picture its effect screen when it has none.
void MakePictureGraphOwn(PictureRecord& record);
// Effect codes 21 to 24 and 26: appends the entry and applies it.
void AddPictureFilter(PictureRecord& record, int32_t kind, int32_t a, int32_t b, int32_t c, int32_t fifth);
// Effect code 27: every filter dropped, the shared graph back, the split list rebuilt when empty.
void DropPictureFilters(PictureRecord& record);
// A copied record showing its source's own graph: given its own again, its filters re-applied.
void RemakePictureGraphOwn(PictureRecord& record);
// Gives back the picture's own filter graphs and puts the shared ones back; forgets the filters.
void ReleasePictureGraphics(PictureRecord& record);

// What the filters ask of the graphics front end; replaceable so that tests can watch them.
struct PictureFilterCalls {
  int32_t (*applyFilter)(int32_t graph, const PictureGraphFilter& filter) = nullptr;
  int32_t (*createTarget)(int32_t width, int32_t height, int32_t alpha) = nullptr;
  // Draws graph at (0, 0) of target, opaque and unbrightened, and puts the draw target back.
  int32_t (*copyInto)(int32_t target, int32_t graph) = nullptr;
  // The game's soft mode (the SoftModeFlag setting).
  int32_t (*softMode)() = nullptr;
};
PictureFilterCalls SetPictureFilterCalls(const PictureFilterCalls& calls);
const PictureFilterCalls& PictureFilterCallsInUse();
