/*
 * Turns requests to show images, windows, texts and free-transformed pictures into the state of
 * picture records. A range of picture numbers is walked in ShowRange, which makes absent records
 * and hands them to a build function; a delay of 1 or more only queues the request on the record,
 * otherwise the set-up runs at once. A set-up loads the source, freezes the running move at its
 * present values and then writes the new targets and frame counts. That order matters, because the
 * freeze reads the old targets and relative requests add to the frozen starts. A previousGraph of
 * 0 marks a first show, which has no earlier state to move from.
 */
#include "engine/presentation/picture_show.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/interpreter_services.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/map/current_map.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_image_upkeep.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_services.h"
#include "engine/presentation/picture_text.h"
#include "engine/presentation/picture_update.h"
#include "engine/presentation/picture_watch.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// --- Queue ---

// A delayed show: its integers, and its source (or text) with the watch line in test play.
void QueueShowEntry(PictureRecord& record, std::vector<int32_t> arguments, const std::string& source) {
  // One push here and one to pendingTexts below keep the two queues in step, so the same index in
  // both belongs to the same delayed show.
  record.pendingArgs.push_back(std::move(arguments));
  std::vector<std::string> texts = {source};
  if (TestPlayFlag != 0) {
    std::string watch = LogPictureWatch(record, kWatchShow);
    if (!watch.empty()) texts.push_back(std::move(watch));
  }
  record.pendingTexts.push_back(std::move(texts));
}

void QueueShow(PictureRecord& record, const PictureShowRequest& request) {
  // The second integer tells the queued layouts apart: the request's kind here, kQueueShowText or
  // kQueueShowFreeTransform in the other two. This layout has 16 integers, and whatever reads the
  // queue depends on their order.
  QueueShowEntry(
      record,
      {request.delay, request.kind, request.divisionsX, request.divisionsY, request.x, request.y,
       request.pattern, request.opacity, request.blend, request.duration, request.zoomX, request.zoomY,
       request.angle, request.anchor, request.colour, request.relative != 0 ? 1 : 0},
      request.source);
}

void QueueTextShow(PictureRecord& record, const PictureTextRequest& request) {
  // The text layout has no divisions, so its position follows the kind directly and the list is 14
  // integers long.
  QueueShowEntry(record,
                 {request.delay, kQueueShowText, request.x, request.y, request.pattern, request.opacity,
                  request.blend, request.duration, request.zoomX, request.zoomY, request.angle,
                  request.anchor, request.colour, request.relative != 0 ? 1 : 0},
                 request.text);
}

// --- Checks ---

// False (the record released) when the grid cannot be shown; divisions below 1 become 1.
bool CheckGrid(PictureRecord& record, int32_t& columns, int32_t& rows) {
  // This runs first because it raises divisions below 1 to 1, so the product added to the live
  // graph count is at least 1. The sum is made in 64 bits and cannot wrap.
  if (!CheckPictureGridSize(record, columns, rows)) return false;
  if (PictureGraphs().liveGraphCount() + int64_t{columns} * rows >= kGraphLimit) {
    ShowErrorBox(
        GetMessageText(L"総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピ"
                       L"クチャや、ピクチャの分割数を減らしてください"),
        InterpreterLocationText(), std::string());
    record.released = 1;
    return false;
  }
  return true;
}

// --- Source ---

// The number at position in text as the C library reads it; position moves past the delimiter
// that ends it (to the end of the text when there is none).
int32_t CutNumber(const std::string& text, size_t& position, const char* delimiter) {
  // A text that ended early gives 0 for the numbers still to be read, and position stays at the
  // end.
  if (position >= text.size()) return 0;
  const int32_t value = static_cast<int32_t>(std::strtol(text.c_str() + position, nullptr, 10));
  const size_t found = text.find(delimiter, position);
  position = found == std::string::npos ? text.size() : found + std::char_traits<char>::length(delimiter);
  return value;
}

// Reads "<CUT/Xx1-x2/Yy1-y2>" in front of the source into the cut fields; returns the rest.
std::string ReadCutPrefix(PictureRecord& record, const std::string& source) {
  // With "<CUT/X10-50/Y20-60>a.png" the four numbers are 10, 50, 20 and 60. The region starts at
  // 10, 20, is 40 wide and 40 high, and "a.png" is returned.
  size_t position = std::char_traits<char>::length(kCutPrefix);
  // The sign of a negative first number is not its delimiter.
  const bool negative = position < source.size() && source[position] == '-';
  // For "-5-20" strtol reads -5, and the search for the dash starts one character later, so it
  // finds the second dash and leaves 20 for x2.
  const int32_t x1 = static_cast<int32_t>(std::strtol(source.c_str() + position, nullptr, 10));
  const size_t dash = source.find('-', position + (negative ? 1 : 0));
  position = dash == std::string::npos ? source.size() : dash + 1;
  const int32_t x2 = CutNumber(source, position, "/Y");
  const int32_t y1 = CutNumber(source, position, "-");
  const size_t numberAt = position;
  // The last number needs no delimiter, since strtol stops at the bracket by itself. Its position
  // is kept for the search for ">" below.
  const int32_t y2 = numberAt < source.size()
                         ? static_cast<int32_t>(std::strtol(source.c_str() + numberAt, nullptr, 10))
                         : 0;
  record.cutX = x1;
  record.cutY = y1;
  // A region given backwards still cuts at least one pixel.
  record.cutW = static_cast<int32_t>(std::max<int64_t>(int64_t{x2} - x1, 1));
  record.cutH = static_cast<int32_t>(std::max<int64_t>(int64_t{y2} - y1, 1));
  record.cutOn = 1;
  const size_t close = source.find('>', numberAt);
  // Without a closing bracket the text comes back whole, prefix included. It still starts with
  // "<", so LoadImageSource does not take it for a plain file name after a cut.
  if (close == std::string::npos) return source;
  return source.substr(close + 1);
}

// The source step of an image picture: cut prefix, screenshot keyword or file.
bool LoadImageSource(PictureRecord& record, int32_t columns, int32_t rows, const std::string& requested) {
  std::string source = requested;
  // A plain file name returns here, with cutOn still 0 from the set-up, so the cut is not applied
  // to it.
  if (!StartsWith(source, "<")) return LoadPictureImage(record, columns, rows, source);
  if (StartsWith(source, kCutPrefix) && source.size() >= 14) {
    source = ReadCutPrefix(record, source);
    if (!StartsWith(source, "<")) {
      if (!LoadPictureImage(record, columns, rows, source)) return false;
      record.cellWidth = std::min(record.cellWidth, record.cutW);
      record.cellHeight = std::min(record.cellHeight, record.cutH);
    }
  }
  if (StartsWith(source, kScreenshotSource)) {
    record.screenshotKind = 2;
    // The request must come before the capture, which takes a new snapshot only when one is due.
    // When one was taken, the cached image is refreshed before the load, which could otherwise
    // pick up the earlier screen.
    PictureShell().requestScreenshot();
    if (PictureShell().captureScreenSnapshot(2) != 0) RefreshPictureImage(kScreenshotSource);
    if (!LoadPictureImage(record, columns, rows, source)) return false;
  } else if (!LoadPictureImage(record, columns, rows, source)) {
    return false;
  }
  // The clamp needs the cell size of the loaded image, so it comes after the load.
  if (record.cutOn != 0) ClampPictureCutIntoCell(record);
  return true;
}

// --- Set-up ---

// Position and map link; the request's position comes back adjusted.
// The map link of a request's coordinates: the offset each x and each y gains; followsMap
// follows the request's flag.
void MapLinkOffset(PictureRecord& record, const PictureRequestValues& request, int32_t& dx, int32_t& dy) {
  // The offset depends on what the start values already contain. A new link or an absolute
  // position gains the scroll; a relative move of a linked picture gains nothing, as its start
  // includes the scroll; a relative move that drops the link loses it. With scrollX 400 the offset
  // is 100: an absolute 20 becomes 120, and a relative 10 that ends the link targets 10 - 100 +
  // 120 = 30. Call it once per request, because it changes followsMap, which it also reads.
  const int32_t scrollX = GameCurrentMap.scrollX / 4;
  const int32_t scrollY = GameCurrentMap.scrollY / 4;
  dx = 0, dy = 0;
  if ((request.blend & kBlendFollowsMap) != 0) {
    if (!(request.relative != 0 && record.followsMap != 0)) {
      dx = scrollX;
      dy = scrollY;
      record.followsMap = 1;
    }
  } else if (record.followsMap != 0) {
    record.followsMap = 0;
    if (request.relative != 0) {
      dx = -scrollX;
      dy = -scrollY;
    }
  }
}

void LinkPosition(PictureRecord& record, const PictureShowRequest& request, int32_t& x, int32_t& y) {
  int32_t dx = 0, dy = 0;
  MapLinkOffset(record, request, dx, dy);
  // A command may give any coordinate: the map's scroll saturates it instead of wrapping.
  x = SaturateToInt32(int64_t{x} + dx);
  y = SaturateToInt32(int64_t{y} + dy);
  // Besides the position, this records the edge flag and the graph shown so far. SetTargets reads
  // previousGraph to tell a change from a first show, so this has to run before the new source is
  // loaded.
  record.tileEdges = (request.blend & kBlendTileEdges) != 0 ? 1 : 0;
  record.previousGraph = record.graph;
}

// The first moviePlay also serves as a test: a result of -1 ends the function. Otherwise the movie
// is taken back to its beginning and played from there, so that showing a picture again restarts
// its movie.
void RestartMovie(const PictureRecord& record) {
  if (PictureGraphs().moviePlay(record.graph) == -1) return;
  PictureGraphs().movieSeek(record.graph, 0);
  PictureGraphs().moviePlay(record.graph);
}

// Linear in the frames left: target 100, start 0 and 5 of 20 frames remaining give 100 - 100 * 5 /
// 20 = 75. Remaining equal to total gives the start, and 0 gives the target. The floor of 1 keeps
// a total of 0 from dividing by zero.
double ShownNow(double target, double start, int32_t remaining, int32_t total) {
  return target + (start - target) * remaining / std::max(total, 1);
}

// A running corner morph stops where its corners are shown now.
void FreezeCorners(PictureRecord& record) {
  const int32_t left = record.remainingFrames;
  // With no frames left there is nothing to interpolate; FreezeMove then copies the target corners
  // itself.
  if (left < 1) return;
  for (size_t corner = 0; corner < 4; ++corner) {
    record.startCornerX[corner] = static_cast<int32_t>(
        ShownNow(record.targetCornerX[corner], record.startCornerX[corner], left, record.totalFrames));
    record.startCornerY[corner] = static_cast<int32_t>(
        ShownNow(record.targetCornerY[corner], record.startCornerY[corner], left, record.totalFrames));
  }
}

// The running move stops where it is: its starts become the values shown now, the corners among
// them when withCorners (a free-transformed picture's corners move with the rest).
void FreezeMove(PictureRecord& record, bool withCorners) {
  // The step of the current frame is taken off before the values are worked out: 10 frames left
  // with a step of 1 are frozen at 9. A count that falls below 0 becomes -1 and takes the finished
  // branch.
  record.remainingFrames -= FrameStep;
  if (record.remainingFrames < 0) record.remainingFrames = -1;
  const int32_t left = record.remainingFrames;
  const int32_t total = record.totalFrames;
  if (left >= 1) {
    // Overwriting the starts with the interpolated values lets the next move begin without a jump.
    // It has to happen before SetTargets replaces the targets they are computed from. Position,
    // angle and colour lose their fractions here, while the zoom is not cast.
    record.startX = static_cast<int32_t>(ShownNow(record.targetX, record.startX, left, total));
    record.startY = static_cast<int32_t>(ShownNow(record.targetY, record.startY, left, total));
    record.startZoomX = ShownNow(record.zoomX, record.startZoomX, left, total);
    record.startZoomY = ShownNow(record.zoomY, record.startZoomY, left, total);
    record.startAngle = static_cast<int32_t>(ShownNow(record.angle, record.startAngle, left, total));
    record.startColourR = static_cast<int32_t>(ShownNow(record.colourR, record.startColourR, left, total));
    record.startColourG = static_cast<int32_t>(ShownNow(record.colourG, record.startColourG, left, total));
    record.startColourB = static_cast<int32_t>(ShownNow(record.colourB, record.startColourB, left, total));
    if (withCorners) FreezeCorners(record);
  } else {
    // A finished move is shown at its targets, so these become the starts. The corners are copied
    // whatever withCorners says.
    record.startX = record.targetX;
    record.startY = record.targetY;
    record.startPattern = record.pattern;
    record.startOpacity = record.opacity;
    record.startBlendKind = record.blendKind;
    record.startZoomX = record.zoomX;
    record.startZoomY = record.zoomY;
    record.startAngle = record.angle;
    record.startColourR = record.colourR;
    record.startColourG = record.colourG;
    record.startColourB = record.colourB;
    record.startCornerX = record.targetCornerX;
    record.startCornerY = record.targetCornerY;
  }
  record.startAnchor = record.anchor;
}

// Takes the corners along when the record is in free transform mode at this moment. In
// SetUpPicture that is after KeepSourceBooks, which may have just ended the mode.
void FreezeMove(PictureRecord& record) { FreezeMove(record, record.freeTransform != 0); }

// The point of a w x h picture that an anchor names.
void AnchorOffset(int32_t anchor, int32_t w, int32_t h, int32_t& x, int32_t& y) {
  // The entries count halves of the width and of the height: 0 is the left or top edge, 1 the
  // middle, 2 the right or bottom edge. Anchor 6 on a 101 x 40 picture gives x 50 and y 40.
  // Anchors outside 0 to 6 use the top left corner.
  static constexpr int32_t kHalves[7][2] = {{0, 0}, {1, 1}, {0, 2}, {2, 0}, {2, 2}, {1, 0}, {1, 2}};
  const int32_t* halves = anchor >= 0 && anchor < 7 ? kHalves[anchor] : kHalves[0];
  x = halves[0] == 2 ? w : halves[0] == 1 ? w / 2 : 0;
  y = halves[1] == 2 ? h : halves[1] == 1 ? h / 2 : 0;
}

// Applies the new targets; false when the pattern check stops the set-up.
bool SetTargets(PictureRecord& record, const PictureShowRequest& request, int32_t x, int32_t y) {
  // Relative requests add to the starts that FreezeMove has just left. This comes before the
  // anchor correction below, so the correction does not enter the target.
  record.targetX = x + (request.relative != 0 ? record.startX : 0);
  record.targetY = y + (request.relative != 0 ? record.startY : 0);
  // Start positions refer to the anchor point, so a changed anchor would make the picture jump.
  // Going from anchor 0 to 1 with a 100 x 50 cell at zoom 100 moves the start by +50 and +25,
  // which leaves the top left corner where it was. The cell is that of the newly loaded source.
  if (record.previousGraph != 0) {
    int32_t oldX = 0, oldY = 0, newX = 0, newY = 0;
    AnchorOffset(record.anchor, record.cellWidth, record.cellHeight, oldX, oldY);
    AnchorOffset(request.anchor, record.cellWidth, record.cellHeight, newX, newY);
    record.startX -= static_cast<int32_t>((oldX - newX) * record.startZoomX / 100);
    record.startY -= static_cast<int32_t>((oldY - newY) * record.startZoomY / 100);
  }
  // kPictureKeep leaves the earlier target in place, for this field and the four below.
  if (request.pattern != kPictureKeep) record.pattern = request.pattern;
  if (request.opacity != kPictureKeep) record.opacity = request.opacity;
  if (request.zoomX != kPictureKeep) record.zoomX = request.zoomX;
  if (request.zoomY != kPictureKeep) record.zoomY = request.zoomY;
  if (request.angle != kPictureKeep) record.angle = request.angle;
  // Only the low four bits choose the blend kind, so 0x12 gives 2. The map and edge flags are
  // tested on the whole value elsewhere.
  const int32_t blend = request.blend & 0xF;
  if (blend != kPictureKeepBlend) record.blendKind = blend;
  record.anchor = static_cast<uint16_t>(request.anchor);
  const bool keepColour = (request.colour & kPictureKeepColour) != 0;
  // The colour packs three percentages as red * 65536 + green * 256 + blue. 6579250 splits into
  // 100, 100 and 50, which ColourOffset turns into 0, 0 and -127.
  if (!keepColour) {
    record.colourR = ColourOffset(request.colour / 65536);
    record.colourG = ColourOffset(request.colour % 65536 / 256);
    record.colourB = ColourOffset(request.colour % 256);
  }
  // A first show has nothing to move from: pattern, blend, zoom and angle start at their targets,
  // and the opacity starts at 0. The start position is the request's own.
  if (record.previousGraph == 0) {
    record.startX = x;
    record.startY = y;
    record.startPattern = record.pattern;
    record.startOpacity = 0;
    record.startBlendKind = record.blendKind;
    record.startZoomX = record.zoomX;
    record.startZoomY = record.zoomY;
    record.startAngle = record.angle;
    if (!keepColour) {
      record.startColourR = record.colourR;
      record.startColourG = record.colourG;
      record.startColourB = record.colourB;
    }
  }
  record.startCellWidth = record.cellWidth;
  record.startCellHeight = record.cellHeight;
  record.startAnchor = record.anchor;
  // Only image shows check the pattern against the split graphs; other kinds pass. The targets are
  // already written when this gives false, but the caller stops before it sets the frame counts.
  return request.kind != kShowImage || PatternFitsOrReport(record);
}

// The mean of the four start corners, after the corners stop where they are shown now.
void LeaveFreeTransform(PictureRecord& record) {
  // Turns four corners into one position for the plain mode: corners at 0,0 100,0 0,50 and 100,50
  // give 50,25. Start and target get the same value, so the FreezeMove that follows in
  // SetUpPicture finds no distance to interpolate and stays at the mean.
  record.freeTransform = 0;
  const int32_t left = std::max(record.remainingFrames, 0);
  double sumX = 0, sumY = 0;
  for (size_t corner = 0; corner < 4; ++corner) {
    if (left >= 1) {
      record.startCornerX[corner] = static_cast<int32_t>(
          ShownNow(record.targetCornerX[corner], record.startCornerX[corner], left, record.totalFrames));
      record.startCornerY[corner] = static_cast<int32_t>(
          ShownNow(record.targetCornerY[corner], record.startCornerY[corner], left, record.totalFrames));
    } else {
      record.startCornerX[corner] = record.targetCornerX[corner];
      record.startCornerY[corner] = record.targetCornerY[corner];
    }
    sumX += record.startCornerX[corner];
    sumY += record.startCornerY[corner];
  }
  record.targetX = record.startX = sumX / 4;
  record.targetY = record.startY = sumY / 4;
}

// Called after a successful load, so a failed one leaves the recorded names untouched. Showing the
// same source again releases nothing and keeps a free-transformed picture in its mode. The free
// transform set-up passes false because it needs the corners that leaving the mode would collapse.
void KeepSourceBooks(PictureRecord& record, const std::string& source, bool leavesFreeTransform = true) {
  if (source != record.source) {
    GamePictureImageCache.MarkReleased(record.previousSource, record.number);
    if (leavesFreeTransform && record.freeTransform != 0) LeaveFreeTransform(record);
  }
  record.source = source;
  record.previousSource = source;
  GamePictureImageCache.MarkInUse(source);
}

void SetUpPicture(PictureRecord& record, const PictureShowRequest& request) {
  record.released = 0;
  record.hidden = 0;
  record.erasing = 0;
  record.isText = 0;
  record.isSized = request.kind == kShowWindow ? 1 : 0;
  record.screenshotKind = -1;
  record.cutOn = 0;
  record.pointSampling = PictureShell().pictureSampling();
  record.shapeFill = 1;
  ReleasePictureGraphics(record);
  int32_t columns = request.divisionsX, rows = request.divisionsY;
  // A window's divisions are its size, so the grid limits apply to images only.
  if (request.kind == kShowImage && !CheckGrid(record, columns, rows)) return;
  int32_t x = request.x, y = request.y;
  LinkPosition(record, request, x, y);
  const bool loaded = request.kind == kShowWindow
                          ? BuildWindowSource(record, request.divisionsX, request.divisionsY, request.source)
                          : LoadImageSource(record, columns, rows, request.source);
  if (!loaded) {
    record.released = 1;
    return;
  }
  // From here on the load has succeeded. The source change may end the free transform, the freeze
  // then fixes the starts, and SetTargets builds on them, so these steps cannot be swapped.
  RestartMovie(record);
  KeepSourceBooks(record, request.source);
  FreezeMove(record);
  if (!SetTargets(record, request, x, y)) return;
  record.loopWrapX = 0;
  record.loopWrapY = 0;
  // Equal counts put the move at its start. A duration of 0 leaves no frames remaining, which
  // means the targets apply at once.
  record.remainingFrames = request.duration;
  record.totalFrames = request.duration;
}

// Notes the map, the events and the command line being run. ShowRange stamps a delayed show too,
// at the time it is queued.
void StampShownAt(PictureRecord& record) {
  record.shownAt = {GameCurrentMap.mapId, CurrentLocation.mapEventId, CurrentLocation.commonEventId,
                    CurrentLocation.line};
}

// --- Free transform ---

void QueueFreeTransform(PictureRecord& record, const PictureFreeTransformRequest& r) {
  // This layout has 22 integers: four here, the eight corner coordinates, then the ten shared
  // values.
  std::vector<int32_t> arguments = {r.delay, kQueueShowFreeTransform, r.divisionsX, r.divisionsY};
  arguments.insert(arguments.end(), r.corners.begin(), r.corners.end());
  arguments.insert(arguments.end(), {r.pattern, r.opacity, r.blend, r.duration, r.zoomX, r.zoomY, r.angle,
                                     r.anchor, r.colour, r.relative != 0 ? 1 : 0});
  QueueShowEntry(record, std::move(arguments), r.source);
}

// Corners start from the rectangle the picture was last drawn in, the start corners too: the
// corners a plain picture kept are stale, and a morph begun mid-move starts where it was drawn.
void CornersFromDrawnRectangle(PictureRecord& record) {
  // The corner order is top left, top right, bottom left, bottom right. The request's corners are
  // x, y pairs in matching slots, so corner 1 reads elements 2 and 3.
  record.targetCornerX = {record.drawnLeft, record.drawnRight, record.drawnLeft, record.drawnRight};
  record.targetCornerY = {record.drawnTop, record.drawnTop, record.drawnBottom, record.drawnBottom};
  record.startCornerX = record.targetCornerX;
  record.startCornerY = record.targetCornerY;
}

void SetUpFreeTransform(PictureRecord& record, const PictureFreeTransformRequest& request) {
  record.released = 0;
  record.hidden = 0;
  record.erasing = 0;
  record.isText = 0;
  record.isSized = 0;
  record.shapeKind = -1;
  record.screenshotKind = -1;
  record.cutOn = 0;
  record.pointSampling = PictureShell().pictureSampling();
  // A picture already in this mode keeps its corners, which may be in the middle of a morph. The
  // test works because freeTransform is set only near the end of this function.
  if (record.freeTransform == 0) CornersFromDrawnRectangle(record);
  int32_t columns = request.divisionsX, rows = request.divisionsY;
  if (!CheckGrid(record, columns, rows)) return;
  // The corners are copied because one request serves the whole range of pictures, and the map
  // offset must not be added to it again for the next one.
  std::array<int32_t, 8> corners = request.corners;
  int32_t dx = 0, dy = 0;
  MapLinkOffset(record, request, dx, dy);
  for (size_t i = 0; i < 8; i += 2) {
    corners[i] = SaturateToInt32(int64_t{corners[i]} + dx);
    corners[i + 1] = SaturateToInt32(int64_t{corners[i + 1]} + dy);
  }
  record.previousGraph = record.graph;
  ReleasePictureGraphics(record);
  if (!LoadImageSource(record, columns, rows, request.source)) {
    record.released = 1;
    return;
  }
  KeepSourceBooks(record, request.source, false);
  // The corners are frozen although freeTransform may still be 0. For a picture that was plain,
  // start and target corners are equal, so the freeze does not move them.
  FreezeMove(record, true);
  for (size_t corner = 0; corner < 4; ++corner) {
    const bool relative = request.relative != 0;
    record.targetCornerX[corner] = corners[2 * corner] + (relative ? record.startCornerX[corner] : 0.0);
    record.targetCornerY[corner] = corners[2 * corner + 1] + (relative ? record.startCornerY[corner] : 0.0);
  }
  const bool firstShow = record.previousGraph == 0;
  if (firstShow) {
    // A first show is placed at once, and a relative one acts as an absolute one.
    for (size_t corner = 0; corner < 4; ++corner) {
      record.targetCornerX[corner] = record.startCornerX[corner] = corners[2 * corner];
      record.targetCornerY[corner] = record.startCornerY[corner] = corners[2 * corner + 1];
    }
  }
  // The shared targets as an image show sets them; the position itself is not used in this mode.
  PictureShowRequest values;
  // SetTargets expects a show request, so the shared values are copied into one. The relative flag
  // is cleared because the corners have already been handled above, and targetX and targetY are
  // saved around the call because it overwrites them.
  static_cast<PictureRequestValues&>(values) = request;
  values.relative = 0;
  values.x = values.y = 0;
  const double targetX = record.targetX, targetY = record.targetY;
  const bool fits = SetTargets(record, values, 0, 0);
  record.targetX = targetX, record.targetY = targetY;
  if (firstShow) {
    record.startX = targetX, record.startY = targetY;
    // A first show that asks to keep the angle has no earlier one to keep, so its start angle is
    // 0.
    record.startAngle = request.angle == kPictureKeep ? 0 : request.angle;
  }
  if (!fits) return;
  record.freeTransform = 1;
  record.loopWrapX = 0;
  record.loopWrapY = 0;
  record.remainingFrames = request.duration;
  record.totalFrames = request.duration;
}

// --- Text ---

void SetUpTextPicture(PictureRecord& record, const PictureTextRequest& request) {
  record.released = 0;
  record.hidden = 0;
  record.erasing = 0;
  record.isText = 1;
  record.isSized = 0;
  record.shapeKind = -1;
  record.shapeFill = 1;
  ReleasePictureGraphics(record);
  record.screenshotKind = -1;
  record.cutOn = 0;
  record.pointSampling = PictureShell().pictureSampling();
  PictureShowRequest values;
  static_cast<PictureRequestValues&>(values) = request;
  // Any kind other than kShowImage makes SetTargets skip the pattern check, which has no split
  // image to look at for a text.
  values.kind = kQueueShowText;
  int32_t x = request.x, y = request.y;
  LinkPosition(record, values, x, y);
  TextRenderer& renderer = record.renderer;
  renderer.showAll = false;
  renderer.source = request.text;
  // An emptied layout source makes the next walk start the layout and the typing afresh.
  renderer.laidOutSource.clear();
  renderer.pointSampling = record.pointSampling;
  // The record gives up its earlier image source and clears both names, so a later image show
  // counts as a change of source.
  GamePictureImageCache.MarkReleased(record.previousSource, record.number);
  record.previousSource.clear();
  record.source.clear();
  record.graph = 0;
  record.previousGraph = 0;
  FreezeMove(record);
  // Every show of a text starts as a first show: from the request, at opacity 0.
  SetTargets(record, values, x, y);
  record.remainingFrames = request.duration;
  record.totalFrames = request.duration;
  // The origin is read after SetTargets has placed the start position, and it is set before the
  // text is measured.
  renderer.originX = static_cast<float>(record.startX);
  renderer.originY = static_cast<float>(record.startY);
  MeasureTextPicture(record);
  record.loopWrapX = 0;
  record.loopWrapY = 0;
}

// The records of first .. last, made where missing, each handed to build.
template <typename Build>
void ShowRange(int32_t first, int32_t last, Build build) {
  // The span is a 64-bit difference, so extreme numbers cannot wrap it. Pictures 5 to 8 give 3 and
  // the loop runs four times; a last below first gives a negative span and shows none. A very
  // large span is reported in both directions, and the loop still follows.
  const int64_t span = int64_t{last} - first;
  if (span >= kManyPicturesSpan || -span >= kManyPicturesSpan) {
    ShowErrorBox(
        GetMessageText(L"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危"
                       L"険性があります！"),
        FormatText("%d - %d", first, last), InterpreterLocationText());
  }
  PictureList& list = GamePictureList;
  const int32_t index = list.FindPictureIndex(first);
  for (int64_t k = 0; k <= span; ++k) {
    list.count = static_cast<int32_t>(list.records.size());
    const size_t position = static_cast<size_t>(index + k);
    const int32_t number = static_cast<int32_t>(first + k);
    // This relies on the records being ordered by number, so that first + k belongs at index + k.
    // With pictures 3 and 5 in the list, showing 3 to 5 reuses 3, finds 5 in the place of 4 and
    // inserts 4 there, then meets 5 one place further on.
    if (position >= list.records.size() || list.records[position].number != number) {
      // The saved record count is 16 bits: numbers past the ceiling are not shown.
      if (list.records.size() >= static_cast<size_t>(kPictureListLimit)) break;
      list.records.InsertDefault(position).number = number;
    }
    build(list.records[position]);
    StampShownAt(list.records[position]);
  }
  // Rebuilt once after the loop, when the records of the range are in place.
  list.RebuildPictureSamples();
}

}  // namespace

bool CheckPictureGridSize(PictureRecord& record, int32_t& columns, int32_t& rows) {
  if (columns < 1 || rows < 1) {
    if (TestPlayFlag != 0) {
      ShowErrorBox(
          FormatText(GetMessageText(L"[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"),
                     record.number, columns, rows),
          GetMessageText(L"ディレイを使用していた場合は↓と位置が変わることがあります"),
          InterpreterLocationText());
    }
    // The correction applies outside test play as well; only the message is limited to it. The
    // caller's variables are changed, so the load that follows uses the raised values.
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
  }
  // The product is made in 64 bits, because 70000 x 70000 would overflow 32 and could slip under
  // the limit.
  if (int64_t{columns} * rows >= kMaxPictureCells) {
    ShowErrorBox(FormatText(GetMessageText(L"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"),
                            record.number, columns, rows),
                 GetMessageText(L"このピクチャは表示されません。分割数は1万個以内にしてください！"),
                 InterpreterLocationText());
    record.released = 1;
    return false;
  }
  return true;
}

// A delayed request changes only the queue, so the picture goes on as it is until the entry is
// taken up.
void BuildFreeTransformPicture(PictureRecord& record, const PictureFreeTransformRequest& request) {
  if (request.delay >= 1) {
    QueueFreeTransform(record, request);
    return;
  }
  SetUpFreeTransform(record, request);
}

void ShowPictureFreeTransform(int32_t first, int32_t last, const PictureFreeTransformRequest& request) {
  ShowRange(first, last, [&](PictureRecord& record) { BuildFreeTransformPicture(record, request); });
}

// The position is clamped first because the room left for the size depends on it. A cut at 80 with
// width 40 in a cell 100 wide keeps 80, gets width 20, and the cell becomes 20 wide. The function
// shrinks the cell it measures against, so a second run without a new load would pull the position
// from 80 to 19.
void ClampPictureCutIntoCell(PictureRecord& record) {
  record.cutX = std::clamp(record.cutX, 0, std::max(record.cellWidth - 1, 0));
  record.cutY = std::clamp(record.cutY, 0, std::max(record.cellHeight - 1, 0));
  const int32_t widthLeft = std::max(record.cellWidth - record.cutX, 1);
  const int32_t heightLeft = std::max(record.cellHeight - record.cutY, 1);
  record.cutW = std::clamp(record.cutW, 1, widthLeft);
  record.cutH = std::clamp(record.cutH, 1, heightLeft);
  record.cellWidth = std::min(record.cutW, record.cellWidth);
  record.cellHeight = std::min(record.cutH, record.cellHeight);
}

// Maps a percentage to a signed offset: 100 gives 0, 0 gives -255 and 200 gives 255. The division
// drops fractions towards zero, so 50 gives -127.
int32_t ColourOffset(int32_t percent) { return (percent - 100) * 255 / 100; }

bool PatternFitsOrReport(const PictureRecord& record) {
  const int32_t cells = static_cast<int32_t>(record.splitGraphs.size());
  // Patterns count from 1 up to the number of cells: with 12 cells, 12 passes and 13 is reported.
  // A record without split graphs has nothing to compare and passes.
  if (cells == 0 || cells >= record.pattern) return true;
  ShowErrorBox(
      FormatText(GetMessageText(L"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                 record.number, record.pattern, cells),
      GetMessageText(L"※ディレイが設定されていた場合は、↓の位置とは異なります"), InterpreterLocationText());
  return false;
}

void BuildShapePicture(PictureRecord& record, const PictureShowRequest& request) {
  if (request.delay >= 1) {
    QueueShow(record, request);
    return;
  }
  SetUpPicture(record, request);
}

// The same request is applied to every record of the range, so the pictures share one position and
// differ only in what their records held before.
void ShowPicture(int32_t first, int32_t last, const PictureShowRequest& request) {
  ShowRange(first, last, [&](PictureRecord& record) { BuildShapePicture(record, request); });
}

void BuildTextPicture(PictureRecord& record, const PictureTextRequest& request) {
  if (request.delay >= 1) {
    QueueTextShow(record, request);
    return;
  }
  SetUpTextPicture(record, request);
}

void ShowTextPicture(int32_t first, int32_t last, const PictureTextRequest& request) {
  ShowRange(first, last, [&](PictureRecord& record) { BuildTextPicture(record, request); });
}
