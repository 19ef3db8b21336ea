#pragma once

// The numbered pictures the game's events show, move and erase: one PictureRecord a picture, all
// of them in the process-wide PictureList kept sorted by number, with the delayed operations each
// record queues. Records do not own the shared graphs they show: copies show the same handles.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/presentation/picture_source_text.h"
#include "engine/presentation/text_renderer_state.h"

// The value of a picture operation argument that leaves its property unchanged.
inline constexpr int32_t kPictureKeep = -1000000;
// A blend value that keeps the blend kind.
inline constexpr int32_t kPictureKeepBlend = 15;
// A colour word with this bit keeps the colour.
inline constexpr int32_t kPictureKeepColour = 0x1000000;
// 100 percent in each of red, green and blue: the picture's own colour.
inline constexpr int32_t kPictureNeutralColour = 6579300;
// The list never holds more records, so the saved record count always fits its 16 bits.
inline constexpr int32_t kPictureListLimit = 65535;
inline constexpr int32_t kPictureSampleCount = 32;

// The snapshot keywords and the cut prefix of picture sources.
inline constexpr char kScreenshotSource[] = "<SCREENSHOT>";
inline constexpr char kMapScreenshotSource[] = "<MAP_SCREENSHOT>";
inline constexpr char kCutPrefix[] = "<CUT/X";

// The image part of a picture source, the name its image is cached under: the rest after a cut
// prefix ("<CUT/X..>file" gives "file"); other sources as they are.
std::string PictureImageOfSource(const std::string& source);
// The snapshot an image name shows: kSnapshotMapScreen, kSnapshotWholeScreen, or 0 for none.
int32_t PictureSnapshotKind(const std::string& image);

// Operation kinds of a queued entry (pendingArgs[i][1]).
enum PictureQueueKind : int32_t {
  kQueueShowImage = 0,
  kQueueShowText = 1,
  kQueueMove = 2,
  kQueueErase = 3,
  kQueueShowWindow = 4,
  kQueueShowFreeTransform = 5,
  kQueueMoveFreeTransform = 6,
};
// Layout of a queued entry's integer list: the frames left, the kind, then the request.
inline constexpr size_t kQueueDelaySlot = 0;
inline constexpr size_t kQueueKindSlot = 1;
inline constexpr size_t kQueueFirstArgument = 2;
// Its texts: the source or text of a show, then the watch line when there is one.
inline constexpr size_t kQueueSourceText = 0;
inline constexpr size_t kQueueWatchText = 1;

// State of the running picture effects, one group per effect code, in this order.
struct PictureEffectState {
  std::array<int32_t, 3> flash{};                // code 0: colour, frames, frames left
  std::array<int32_t, 3> flashLoop{};            // code 17
  int32_t colourTarget = kPictureNeutralColour;  // code 1
  int32_t colourStart = kPictureNeutralColour;
  int32_t colourFrames = 0;
  int32_t colourFramesLeft = 0;
  std::array<int32_t, 6> pairTween{};                            // code 2
  std::array<int32_t, 5> wave{};                                 // code 3
  std::array<int32_t, 8> zoomTween{100, 100, 0, 0, 0, 0, 0, 0};  // code 4
  std::array<int32_t, 4> blink{};                                // codes 5 and 6
  std::array<int32_t, 5> swing{};                                // code 7
  std::array<int32_t, 6> shake{};                                // codes 8 to 10
  std::array<int32_t, 6> loopShift{};                            // code 11
  std::array<int32_t, 6> loopZoom{100, 100, 100, 100, 0, 0};     // code 12
  std::array<int32_t, 4> angleTween{};                           // code 13
  std::array<int32_t, 4> opacityTween{};                         // code 14
};

// The fields of a record in their order and with their defaults; PictureRecord adds the copy and
// move rules.
struct PictureRecordFields {
  int32_t graph = 0;
  int32_t previousGraph = 0;
  TextRenderer renderer;
  std::vector<int32_t> splitGraphs;
  std::vector<int32_t> previousSplitGraphs;
  std::string previousSource;
  std::string source;
  double targetX = 0, startX = 0;
  double targetY = 0, startY = 0;
  int32_t pattern = 1, startPattern = 1;
  int32_t opacity = 0, startOpacity = 0;
  int32_t blendKind = 0, startBlendKind = 0;
  int32_t remainingFrames = 0;
  int32_t totalFrames = 0;
  int32_t angle = 0, startAngle = 0;
  int32_t cellWidth = 0, startCellWidth = 0;
  int32_t cellHeight = 0, startCellHeight = 0;
  double zoomX = 100.0, startZoomX = 100.0;
  double zoomY = 100.0, startZoomY = 100.0;
  int32_t colourR = 0, colourG = 0, colourB = 0;
  int32_t startColourR = 0, startColourG = 0, startColourB = 0;
  int32_t loopWrapX = 0, loopWrapY = 0;
  std::array<double, 4> targetCornerX{}, startCornerX{};
  std::array<double, 4> targetCornerY{}, startCornerY{};
  uint8_t freeTransform = 0;
  std::vector<std::vector<std::string>> pendingTexts;
  std::vector<std::vector<int32_t>> pendingArgs;
  uint8_t isText = 0;
  uint8_t isSized = 0;
  uint8_t followsMap = 0;
  uint8_t tileEdges = 0;
  uint16_t anchor = 0, startAnchor = 0;
  int32_t number = -1;
  int32_t columns = 1, rows = 1;
  uint8_t erasing = 0;
  uint8_t released = 0;
  uint8_t hidden = 1;
  double drawnLeft = -100.0, drawnRight = -100.0, drawnTop = -100.0, drawnBottom = -100.0;
  std::array<double, 4> drawnCornerX{}, drawnCornerY{};
  PictureEffectState effects;
  std::array<int32_t, 4> shownAt{-1, -1, -1, -1};
  std::array<int32_t, 4> movedAt{-1, -1, -1, -1};
  int32_t shapeKind = -1;
  int32_t shapeParam = -1;
  int32_t shapeFill = 1;
  int32_t pointSampling = 0;
  int32_t moviePosition = -1;
  int32_t moviePlaying = -1;
  int32_t movieLoop = 0;
  int32_t movieVolume = 0;
  int32_t movieSpeed = 0;
  int32_t movieStateDirty = 0;
  uint8_t zoomEffectActive = 0, angleOpacityEffectActive = 0, tweenPairActive = 0;
  std::vector<std::vector<int32_t>> filters;
  int32_t effectScreen = -1;
  int32_t savedGraph = -1;
  std::vector<int32_t> savedSplitGraphs;
  int32_t maskFlag = 0;
  int32_t screenshotKind = 0;
  int32_t cutOn = 0;
  int32_t cutX = 0, cutW = 0, cutY = 0, cutH = 0;
  int32_t isMovie = 0;
  int32_t lastOpacity = -1;
};

class PictureRecord : public PictureRecordFields {
 public:
  PictureRecord();
  PictureRecord(const PictureRecord& other) = default;
  // The moved-from record keeps its renderer: the renderer is copied, never taken over.
  PictureRecord(PictureRecord&& other) noexcept;
  PictureRecord& operator=(const PictureRecord& other) = default;
  PictureRecord& operator=(PictureRecord&& other) noexcept;
  ~PictureRecord() = default;

  // Every field back to its default; number becomes -1.
  void ResetPictureRecord();
  // Whether the picture shows a screen snapshot, whole or cut: "<SCREENSHOT>" sets its kind,
  // "<MAP_SCREENSHOT>" only names it.
  bool ShowsSnapshot() const;
};

// The records of a list in their order. Records live in blocks of kChunkRecords that the list
// keeps, as a vector keeps its capacity: a show that inserts in front of thousands of records
// moves pointers, not records, and shows after a clear take records without allocating. A
// record given back is reset to its defaults at once. Copies are deep.
class PictureRecordVector {
  using Order = std::vector<PictureRecord*>;

  template <typename OrderIterator, typename Record>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = PictureRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = Record*;
    using reference = Record&;
    Iterator() = default;
    explicit Iterator(OrderIterator at) : at_(at) {}
    reference operator*() const { return **at_; }
    pointer operator->() const { return *at_; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    OrderIterator at_{};
  };

 public:
  using iterator = Iterator<Order::iterator, PictureRecord>;
  using const_iterator = Iterator<Order::const_iterator, const PictureRecord>;
  static constexpr size_t kChunkRecords = 64;

  PictureRecordVector() = default;
  PictureRecordVector(const PictureRecordVector& other);
  PictureRecordVector(PictureRecordVector&& other) noexcept = default;
  PictureRecordVector& operator=(const PictureRecordVector& other);
  PictureRecordVector& operator=(PictureRecordVector&& other) noexcept = default;

  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  PictureRecord& operator[](size_t index) { return *order_[index]; }
  const PictureRecord& operator[](size_t index) const { return *order_[index]; }
  PictureRecord& at(size_t index) { return *order_.at(index); }
  PictureRecord& front() { return *order_.front(); }
  PictureRecord& back() { return *order_.back(); }
  iterator begin() { return iterator(order_.begin()); }
  iterator end() { return iterator(order_.end()); }
  const_iterator begin() const { return const_iterator(order_.begin()); }
  const_iterator end() const { return const_iterator(order_.end()); }

  // A default record at index (later records move up); returns it.
  PictureRecord& InsertDefault(size_t index);
  void push_back(PictureRecord record);
  void erase(size_t index);
  // Removes the records at first .. last - 1.
  void erase(size_t first, size_t last);
  void clear();

 private:
  PictureRecord* Take();
  void GiveBack(PictureRecord* record);

  Order order_;
  std::vector<std::unique_ptr<PictureRecord[]>> chunks_;
  // Records not in the list, at their defaults.
  std::vector<PictureRecord*> spare_;
};

class PictureList {
 public:
  // Sorted ascending by number; numbers are unique.
  PictureRecordVector records;
  // The record count at the last recount.
  int32_t count = 0;
  // Slot i (0 .. 30): the number of the record at index count * (i + 1) / 32. Slot 31 stays 0.
  std::array<int32_t, kPictureSampleCount> samples{};

  // The first index whose record number is not below number (the record count when none).
  int32_t FindPictureIndex(int32_t number) const;
  void RebuildPictureSamples();
  // The record of that number, or null.
  PictureRecord* Find(int32_t number);
};

// The live pictures.
extern PictureList GamePictureList;

int32_t FindPictureIndex(int32_t number);
void RebuildPictureSamples();
// The text of a text picture, else the source text of the picture numbered number (what "\pic[n]"
// gives); "<<NotFound>>" when no picture has that number.
std::string GetPictureSourceText(int32_t number);