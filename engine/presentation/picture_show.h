#pragma once

// Showing pictures: a show covers a range of picture numbers, takes or makes the record of each
// number and hands it to its builder, which queues a delayed request or sets the record up at
// once (grid checks, position and map link, source, move freeze, targets, pattern check). The
// other picture operations the picture command calls are declared here too, behind a table that
// tests replace.

#include <array>
#include <cstdint>
#include <string>

class PictureRecord;

// Kinds of a show request.
inline constexpr int32_t kShowImage = 0;
inline constexpr int32_t kShowWindow = 4;
// Flags beside the blend mode in a request's blend value.
inline constexpr int32_t kBlendFollowsMap = 0x100;
inline constexpr int32_t kBlendTileEdges = 0x200;
// A show over more numbers than this at once is warned about.
inline constexpr int64_t kManyPicturesSpan = 10000;
// Cell grids of this many cells or more are refused, and so is a show that would bring the live
// graph count to the graph limit.
inline constexpr int64_t kMaxPictureCells = 10000;
inline constexpr int64_t kGraphLimit = 32000;

// The size rules of a cell grid, which a show and the load of a saved picture share: divisions
// below 1 become 1 (in test play with a message); a grid of kMaxPictureCells cells or more is
// refused with its message and the record released. False when refused.
bool CheckPictureGridSize(PictureRecord& record, int32_t& columns, int32_t& rows);

// The cut of a picture held inside its cell, which a show and the load of a saved picture share:
// its corner inside the cell, its size from 1 pixel to what the cell has left; the cell takes the
// cut's size where that is smaller.
void ClampPictureCutIntoCell(PictureRecord& record);

// The values every show and move request carries after its position and source.
struct PictureRequestValues {
  int32_t pattern = 1;  // cell number from 1
  int32_t opacity = 255;
  int32_t blend = 0;  // bits 0-3 the mode (15 keeps), kBlendFollowsMap, kBlendTileEdges
  int32_t duration = 0;
  int32_t zoomX = 100;
  int32_t zoomY = 100;
  int32_t angle = 0;
  int32_t anchor = 0;  // not used by moves
  int32_t colour = 6579300;
  int32_t delay = 0;
  uint8_t relative = 0;
};

// One image or window show; its values in the order the builder takes them are divisionsX,
// divisionsY, x, y, then the shared values, then kind and source.
struct PictureShowRequest : PictureRequestValues {
  int32_t divisionsX = 1;  // width in pixels for a window picture
  int32_t divisionsY = 1;  // height in pixels for a window picture
  int32_t x = 0;
  int32_t y = 0;
  int32_t kind = kShowImage;
  std::string source;
};

// A show placed by four corners: x and y of top-left, top-right, bottom-left, bottom-right.
struct PictureFreeTransformRequest : PictureRequestValues {
  int32_t divisionsX = 1;
  int32_t divisionsY = 1;
  std::array<int32_t, 8> corners{};
  std::string source;
};

struct PictureTextRequest : PictureRequestValues {
  std::string text;  // already through the text-code conversion
  int32_t x = 0;
  int32_t y = 0;
};

// A move; corners are read by the free-transform move only, x and y by the plain one.
struct PictureMoveRequest : PictureRequestValues {
  int32_t x = 0;
  int32_t y = 0;
  std::array<int32_t, 8> corners{};
};

void ShowPicture(int32_t first, int32_t last, const PictureShowRequest& request);
void ShowPictureFreeTransform(int32_t first, int32_t last, const PictureFreeTransformRequest& request);
void ShowTextPicture(int32_t first, int32_t last, const PictureTextRequest& request);
void MovePicture(PictureRecord& record, const PictureMoveRequest& request);
void MovePictureFreeTransform(PictureRecord& record, const PictureMoveRequest& request);
void ErasePicture(PictureRecord& record, int32_t duration, int32_t delay, int32_t colour);

// The image and window builder of one record: queues a delayed request or sets the record up.
void BuildShapePicture(PictureRecord& record, const PictureShowRequest& request);

// The window branch of the builder: the window image or the shape keyword of source, and the
// size. False when the picture is refused (released is then set).
bool BuildWindowSource(PictureRecord& record, int32_t width, int32_t height, const std::string& source);

// False after the error box when the picture has cells and fewer of them than its pattern.
bool PatternFitsOrReport(const PictureRecord& record);

// The replayed forms of the free-transform and text builders.
void BuildFreeTransformPicture(PictureRecord& record, const PictureFreeTransformRequest& request);
void BuildTextPicture(PictureRecord& record, const PictureTextRequest& request);

// The colour target of one channel percent: (percent - 100) x 255 / 100, truncated toward zero.
int32_t ColourOffset(int32_t percent);

// The operations as the picture command reaches them. Null members take the functions above.
struct PictureOperations {
  void (*show)(int32_t first, int32_t last, const PictureShowRequest& request) = nullptr;
  void (*showFreeTransform)(int32_t first, int32_t last,
                            const PictureFreeTransformRequest& request) = nullptr;
  void (*showText)(int32_t first, int32_t last, const PictureTextRequest& request) = nullptr;
  void (*move)(PictureRecord& record, const PictureMoveRequest& request) = nullptr;
  void (*moveFreeTransform)(PictureRecord& record, const PictureMoveRequest& request) = nullptr;
  void (*erase)(PictureRecord& record, int32_t duration, int32_t delay, int32_t colour) = nullptr;
};

PictureOperations SetPictureOperations(const PictureOperations& operations);
const PictureOperations& PictureOperationCalls();
