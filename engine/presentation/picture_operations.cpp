// The picture operations as the picture command reaches them, and the operations whose own
// work comes later (free-transform and text pictures): until then each logs once that it was
// skipped.

#include <set>
#include <string>

#include "engine/data/engine_utilities.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/shell/debug_window.h"

namespace {

void ReportSkipped(const char* operation) {
  static std::set<std::string> reported;
  if (!reported.insert(operation).second) return;
  AppendDebugLogLine(
      FormatText("Picture operation %s is not part of this build; it was skipped.", operation));
}

PictureOperations WithDefaults(PictureOperations operations) {
  if (operations.show == nullptr) operations.show = ShowPicture;
  if (operations.showFreeTransform == nullptr) operations.showFreeTransform = ShowPictureFreeTransform;
  if (operations.showText == nullptr) operations.showText = ShowTextPicture;
  if (operations.move == nullptr) operations.move = MovePicture;
  if (operations.moveFreeTransform == nullptr) operations.moveFreeTransform = MovePictureFreeTransform;
  if (operations.erase == nullptr) operations.erase = ErasePicture;
  return operations;
}

PictureOperations& Operations() {
  static PictureOperations operations = WithDefaults({});
  return operations;
}

}  // namespace

PictureOperations SetPictureOperations(const PictureOperations& operations) {
  const PictureOperations previous = Operations();
  Operations() = WithDefaults(operations);
  return previous;
}

const PictureOperations& PictureOperationCalls() { return Operations(); }

// stand-ins until free-transform and text pictures are built.
void ShowPictureFreeTransform(int32_t, int32_t, const PictureFreeTransformRequest&) {
  ReportSkipped("ShowPictureFreeTransform");
}
void ShowTextPicture(int32_t, int32_t, const PictureTextRequest&) { ReportSkipped("ShowTextPicture"); }
void BuildFreeTransformPicture(PictureRecord&, const PictureFreeTransformRequest&) {
  ReportSkipped("BuildFreeTransformPicture");
}
void BuildTextPicture(PictureRecord&, const PictureTextRequest&) { ReportSkipped("BuildTextPicture"); }
