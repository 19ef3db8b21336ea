// The picture operations as the picture command reaches them.

#include "engine/presentation/picture_show.h"

namespace {

// Null members take the engine's own operations, so a caller may replace one and leave the rest
// unset.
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
  // Built with the defaults on first use, so no set-up call is needed.
  static PictureOperations operations = WithDefaults({});
  return operations;
}

}  // namespace

PictureOperations SetPictureOperations(const PictureOperations& operations) {
  // A copy taken before the assignment; handing it back to this function restores the earlier
  // operations.
  const PictureOperations previous = Operations();
  Operations() = WithDefaults(operations);
  return previous;
}

const PictureOperations& PictureOperationCalls() { return Operations(); }
