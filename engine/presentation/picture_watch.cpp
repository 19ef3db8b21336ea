/*
 * Builds the debug line for a watched picture: LogPictureWatch returns empty text unless the debug
 * window is open and the number is watched, else picks the operation's name and has
 * PictureWatchLine add the number and the place of the running command.
 */
#include "engine/presentation/picture_watch.h"

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/debug_text_command.h"
#include "engine/presentation/picture_record.h"
#include "engine/state/engine_globals.h"

std::string PictureWatchLine(int32_t number, const std::string& name) {
  return FormatText(GetMessageText(L"# PictureWatch=> %d <%s>"), number, name.c_str()) + "\r\n    " +
         DebugPlaceText();
}

std::string LogPictureWatch(const PictureRecord& record, int32_t kind) {
  if (DebugWindowOpen == 0 || PictureWatchList.empty()) return std::string();
  if (PictureWatchList.find(record.number) == PictureWatchList.end()) return std::string();
  std::string name;
  switch (kind) {
    case kWatchShow:
      name = GetMessageText(L"New");
      break;
    case kWatchMove:
      name = GetMessageText(L"Move");
      break;
    case kWatchErase:
      name = GetMessageText(L"Delete");
      break;
    default:
      break;
  }
  // The suffix follows the name after a slash, so with untranslated texts a move reads Move/D; an
  // unknown kind leaves /D.
  name += "/";
  name += GetMessageText(L"D");
  return PictureWatchLine(record.number, name);
}
