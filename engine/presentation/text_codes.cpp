#include "engine/presentation/text_codes.h"

namespace {
TextCodeConverter installedConverter = nullptr;
}  // namespace

std::string ConvertTextCodes(const std::string& text, int32_t commonEventId, int32_t mapId,
                             int32_t mapEventId, int32_t mode) {
  if (installedConverter != nullptr) return installedConverter(text, commonEventId, mapId, mapEventId, mode);
  return text;
}

TextCodeConverter SetTextCodeConverter(TextCodeConverter converter) {
  const TextCodeConverter previous = installedConverter;
  installedConverter = converter;
  return previous;
}
