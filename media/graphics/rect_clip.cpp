/*
 * Clips one rectangle in place to another by clamping its four edges.
 */
#include "media/graphics/rect_clip.h"

namespace DiVod {

namespace {

int32_t ClampInto(int32_t value, int32_t low, int32_t high) {
  if (value > high) return high;
  if (value < low) return low;
  return value;
}

}  // namespace

int Rect_ClipToRect(IntRect* a, const IntRect* b) {
  if (a->right < a->left) a->right = a->left;
  if (a->bottom < a->top) a->bottom = a->top;
  // Clamping both edges of an axis makes a miss empty: 10..20 against 30..40 becomes 30..30.
  a->bottom = ClampInto(a->bottom, b->top, b->bottom);
  a->top = ClampInto(a->top, b->top, b->bottom);
  a->right = ClampInto(a->right, b->left, b->right);
  a->left = ClampInto(a->left, b->left, b->right);
  return 0;
}

}  // namespace DiVod
