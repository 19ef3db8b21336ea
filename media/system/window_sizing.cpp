/*
 * Corrects the rectangle proposed while a window is being resized, and supplies window styles by
 * mode. The sizing rule strips the frame to get a client size, limits or reshapes it, then adds
 * the frame back and moves edges to fit. With noStretch the scales are only read as limits;
 * otherwise the client keeps the screen's proportions and a new common scale is stored.
 */
#include "media/system/window.h"

namespace DiVod {

namespace {
// These values match the WMSZ_ edge codes that Windows sends with WM_SIZING.
constexpr int kLeft = 1, kRight = 2, kTop = 3, kTopLeft = 4, kTopRight = 5, kBottom = 6, kBottomLeft = 7,
              kBottomRight = 8;

bool MovesRightEdge(int edge) { return edge == kRight || edge == kTopRight || edge == kBottomRight; }
bool MovesBottomEdge(int edge) { return edge == kBottom || edge == kBottomLeft || edge == kBottomRight; }
}  // namespace

void Window_ApplySizingRule(int edge, SizingInput* input) {
  WindowRect& rect = input->proposed;
  const int sw = input->screenWidth, sh = input->screenHeight;
  // The outer width is compared, then the frame removed: 2000 on a 1920 desktop with a 16 frame
  // gives 1904.
  int clientWidth = rect.right - rect.left > input->desktopWidth ? input->desktopWidth - input->frameWidth
                                                                 : rect.right - rect.left - input->frameWidth;
  int clientHeight = rect.bottom - rect.top > input->desktopHeight ? input->desktopHeight - input->frameHeight
                                                                   : rect.bottom - rect.top - input->frameHeight;
  if (input->noStretch) {
    const int maxWidth = static_cast<int>(sw * input->scaleX), maxHeight = static_cast<int>(sh * input->scaleY);
    if (clientWidth > maxWidth) clientWidth = maxWidth;
    // Applied after the maximum, so 16 wins even when the scaled screen is smaller.
    if (clientWidth < 16) clientWidth = 16;
    if (clientHeight > maxHeight) clientHeight = maxHeight;
    if (clientHeight < 16) clientHeight = 16;
    if (MovesRightEdge(edge)) rect.right = rect.left + clientWidth + input->frameWidth;
    else rect.left = rect.right - clientWidth - input->frameWidth;
    if (MovesBottomEdge(edge)) rect.bottom = rect.top + clientHeight + input->frameHeight;
    else rect.top = rect.bottom - clientHeight - input->frameHeight;
    return;
  }
  bool widthLeads;
  // A side drag follows the dragged dimension; a corner follows the larger ratio. For a 640x480
  // screen, a 960x600 client compares 1.5 with 1.25, so width leads and height becomes 720.
  if (edge == kLeft || edge == kRight) widthLeads = true;
  else if (edge == kTop || edge == kBottom) widthLeads = false;
  else widthLeads = static_cast<double>(clientWidth) / sw > static_cast<double>(clientHeight) / sh;
  double scale;
  if (widthLeads) {
    if (clientWidth + input->frameWidth > input->desktopWidth) clientWidth = input->desktopWidth - input->frameWidth;
    clientHeight = clientWidth * sh / sw;
    scale = static_cast<double>(clientWidth) / sw;
  } else {
    if (clientHeight + input->frameHeight > input->desktopHeight)
      clientHeight = input->desktopHeight - input->frameHeight;
    clientWidth = clientHeight * sw / sh;
    scale = static_cast<double>(clientHeight) / sh;
  }
  if (clientWidth < 16 || clientHeight < 16) {
    // The shorter screen side gets 16, so the derived one cannot fall below it: 640x480 gives
    // 21x16.
    if (sw > sh) {
      clientHeight = 16;
      clientWidth = 16 * sw / sh;
    } else {
      clientWidth = 16;
      clientHeight = 16 * sh / sw;
    }
    scale = static_cast<double>(clientWidth) / sw;
  }
  input->scaleX = input->scaleY = scale;
  const int width = clientWidth + input->frameWidth, height = clientHeight + input->frameHeight;
  // The edges opposite the drag stay fixed. Side drags also change the other dimension: left and
  // right keep the top, top and bottom keep the left. An unknown edge leaves the rectangle alone,
  // though the scale is already stored.
  switch (edge) {
    case kLeft:
    case kBottomLeft:
      rect.left = rect.right - width;
      rect.bottom = rect.top + height;
      break;
    case kRight:
    case kBottom:
    case kBottomRight:
      rect.right = rect.left + width;
      rect.bottom = rect.top + height;
      break;
    case kTop:
    case kTopRight:
      rect.right = rect.left + width;
      rect.top = rect.bottom - height;
      break;
    case kTopLeft:
      rect.left = rect.right - width;
      rect.top = rect.bottom - height;
      break;
    default:
      break;
  }
}

namespace {
struct ModeStyle {
  uint32_t style;
  uint32_t exStyle;
};
// Indexed by mode; the row count must match the bound of 12 in both lookups below.
constexpr ModeStyle kModeStyles[12] = {
    {0x80CA0000u, 0x100}, {0x80080000u, 0x100}, {0x80080000u, 0},     {0x80CA0000u, 0x80},
    {0x80080000u, 0x80},  {0x80C80000u, 0x100}, {0x80CA0000u, 0x100}, {0x80CB0000u, 0x100},
    {0x81CB0000u, 0x100}, {0x80CA0000u, 0x100}, {0x80CB0000u, 0x100}, {0x80C00000u, 0x100},
};
}  // namespace

// Modes outside 0 to 11 use row 0 here and in the extended style lookup, so the two stay paired.
uint32_t Window_ModeStyle(int mode) { return mode >= 0 && mode < 12 ? kModeStyles[mode].style : kModeStyles[0].style; }
uint32_t Window_ModeExStyle(int mode) {
  return mode >= 0 && mode < 12 ? kModeStyles[mode].exStyle : kModeStyles[0].exStyle;
}

}  // namespace DiVod
