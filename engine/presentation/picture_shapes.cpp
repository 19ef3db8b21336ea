// The window branch of the image builder: a nine-part window image, or a shape keyword that the
// drawing turns into a figure of the requested size.

#include <cstdlib>
#include <string>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/interpreter_services.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/state/error_report.h"

namespace {

// These values go into record.shapeKind. The free transform and text set-ups store -1 there
// instead, so 0 is a real figure and does not mean "none".
enum ShapeKind : int32_t {
  kSquare = 0,
  kLine = 1,
  kCircle = 2,
  kTriangle = 3,
  kGradientX = 4,
  kGradientY = 5
};

// Gradient keywords are recognised only in a source of exactly this length: "<GRADX-999-000>".
constexpr size_t kGradientSourceLength = 15;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// FRAME may stand anywhere in the source, as in "<SQUARE>FRAME". SetUpPicture puts shapeFill back
// to 1 before the build, so the 0 of an earlier framed figure does not carry over.
void TestForFrame(PictureRecord& record, const std::string& source) {
  if (source.find("FRAME") != std::string::npos) record.shapeFill = 0;
}

// 1 down, 2 left, 3 right, 4 up; 0 when none of them follows "<TRI-".
int32_t TriangleDirection(const std::string& source) {
  static constexpr const char* kDirections[] = {"DOWN>", "LEFT>", "RIGHT>", "UP>"};
  for (int32_t direction = 0; direction < 4; ++direction) {
    // Matching starts at 5, the length of "<TRI-", which the caller has already matched. The
    // closing bracket is part of the word, so "<TRI-UP>" gives 4 and "<TRI-UPPER>" gives 0.
    if (source.compare(5, std::char_traits<char>::length(kDirections[direction]), kDirections[direction]) ==
        0) {
      return direction + 1;
    }
  }
  return 0;
}

int32_t GradientCode(const std::string& source) {
  // The two groups are joined before they are read: "<GRADX-999-000>" gives "999" and "000", thus
  // 999000. The caller's length test keeps both cuts inside the text.
  const std::string digits = source.substr(7, 3) + source.substr(11, 3);
  return static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

// The keyword's shape fields; false after the report when no keyword matches.
bool ReadShapeKeyword(PictureRecord& record, const std::string& source) {
  if (StartsWith(source, "<SQUARE>")) {
    record.shapeKind = kSquare;
    TestForFrame(record, source);
  } else if (StartsWith(source, "<LINE>")) {
    record.shapeKind = kLine;
  } else if (StartsWith(source, "<CIRCLE>")) {
    record.shapeKind = kCircle;
    TestForFrame(record, source);
  } else if (StartsWith(source, "<TRI-")) {
    record.shapeKind = kTriangle;
    const int32_t direction = TriangleDirection(source);
    if (direction == 0) {
      ShowErrorBox(
          GetMessageText(L"[ピクチャ表示] <TRI-\?\?\?>で入力可能な\?\?\?は DOWN,LEFT,RIGHT,UP のみです"),
          source, InterpreterLocationText());
    } else {
      record.shapeParam = direction;
    }
    TestForFrame(record, source);
  } else if (StartsWith(source, "<GRADX-") && source.size() == kGradientSourceLength) {
    record.shapeKind = kGradientX;
    record.shapeParam = GradientCode(source);
  } else if (StartsWith(source, "<GRADY-") && source.size() == kGradientSourceLength) {
    record.shapeKind = kGradientY;
    record.shapeParam = GradientCode(source);
  } else {
    ShowErrorBox(
        std::string(GetMessageText(L"[ピクチャ表示]対応する図形モードがありません　＞　")) + "FileName",
        GetMessageText(L"選択例一覧=>[<SQUARE><LINE><TRI-\?\?>(\?\?=UP/DOWN/LEFT/RIGHT) "
                       L"<CIRCLE><GRADX-999-000><GRADY-911-119>]"),
        InterpreterLocationText());
    return false;
  }
  return true;
}

}  // namespace

// A source without a leading "<" is loaded as an image cut into 3 x 3 parts. Failure marks the
// record released, and SetUpPicture then leaves its old targets alone.
bool BuildWindowSource(PictureRecord& record, int32_t width, int32_t height, const std::string& source) {
  if (!StartsWith(source, "<")) {
    if (!LoadPictureImage(record, 3, 3, source)) {
      record.released = 1;
      return false;
    }
  } else if (!ReadShapeKeyword(record, source)) {
    record.released = 1;
    return false;
  }
  // For a window these two fields hold the requested size, not a grid, so they are written after
  // the load that worked with 3 x 3.
  record.columns = width;
  record.rows = height;
  return true;
}
