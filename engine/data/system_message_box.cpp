/*
 * Shows UTF-8 text in a message box without an owner, copying both widened strings out of the
 * conversion ring first.
 */
#include "engine/data/system_message_box.h"

#include "engine/data/text_conversion.h"
#include "media/base/message_box.h"

int ShowSystemMessageBox(const std::string& text, const std::string& caption, unsigned int type) {
  const std::wstring wideText = Utf8ToWide(text);
  const std::wstring wideCaption = Utf8ToWide(caption);
  return DiVod::ShowMessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), type);
}
