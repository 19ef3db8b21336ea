/*
 * Gives a text its library font defaults, looks up its colours and stores the metrics of the line
 * the walk has reached.
 */
#include "engine/presentation/text_renderer_state.h"

#include <algorithm>
#include <cstddef>

#include "media/font/font_handle.h"
#include "media/image/color_value.h"

TextRenderer::TextRenderer() {
  DiVod::Font_SetDefaultType(DiVod::DX_FONTTYPE_ANTIALIASING_8X8);
  DiVod::Font_SetDefaultThickness(5);
}

TextRenderer::~TextRenderer() = default;

uint32_t TextRenderer::ColourAt(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= colours.size()) return DiVod::Color_PackScreen(0, 0, 0);
  return colours[static_cast<size_t>(index)];
}

void TextRenderer::RecordLineMetrics(int32_t lineHeight) {
  const size_t line = static_cast<size_t>(std::max(lineIndex, 0));
  for (std::vector<int32_t>* list : {&lineWidths, &lineTops, &lineHeights, &lineRawWidths}) {
    if (list->size() < line + 1) list->resize(line + 1, 0);
  }
  const int32_t units = scaleUnits > 0 ? scaleUnits : 1;
  // Pen pixels become text units here: with scaleUnits 4, a pen at 100 gives 100 * 2 / 4 = 50.
  const int32_t width = penX * 2 / units;
  // A width only grows, while the top and height below take the latest call's values.
  if (width > lineWidths[line]) {
    lineWidths[line] = width;
    lineRawWidths[line] = penX;
    widestLine = std::max(widestLine, width);
    widestRawLine = std::max(widestRawLine, penX);
  }
  lineTops[line] = penY * 2 / units;
  lineHeights[line] = lineHeight;
}
