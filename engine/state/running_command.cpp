/*
 * Holds the frame's command count and the running command's location, and turns that location into
 * text, leaving out the map or common event part while it is -1.
 */
#include "engine/state/running_command.h"

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"

int32_t FrameCommandCount = 0;
InterpreterLocation CurrentLocation;

std::string DebugPlaceText() {
  std::string place = " -->[";
  if (CurrentLocation.mapEventId != -1) place += FormatText("MapEv%d/", CurrentLocation.mapEventId);
  if (CurrentLocation.commonEventId != -1) {
    place += FormatText(GetMessageText(L"ｺﾓﾝ%d/"), CurrentLocation.commonEventId);
  }
  place += FormatText(GetMessageText(L"%d行]"), CurrentLocation.line);
  return place;
}
