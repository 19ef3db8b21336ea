/*
 * Grows the shared debug text line by line and flags the window to redraw.
 */
#include "engine/state/debug_log.h"

#include "engine/data/data_read_cursor.h"
#include "engine/data/text_conversion.h"

void AppendDebugLogLine(const std::string& utf8Line) {
  DebugLogText += Utf8ToCodePage(utf8Line, CurrentDataLocale());
  DebugLogText += "\r\n";
  DebugWindowRefresh = 1;
}
