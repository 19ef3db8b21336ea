/*
 * Connects the interpreter's system commands with the shell's debug window, settings file and
 * release of resources. ReleaseProcessObjects is both one of these services and the first step of
 * ReleaseEngineObjects; it works on process-wide objects and leaves the map and player in place.
 */
#include "engine/shell/system_command_services.h"

#include "engine/interpreter/system_command.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/screen_mask.h"
#include "engine/presentation/sound_manager.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/download_job.h"
#include "engine/shell/game_ini_settings.h"
#include "engine/state/engine_globals.h"

namespace {

void WriteGameIniForRestart(int32_t start, int32_t frameSkip) { WriteGameIni(start, frameSkip); }

}  // namespace

void ReleaseProcessObjects() {
  GameDownloadJob.CancelDownload();
  ClearPictures(true);
  GameScreenMask.ClearScreenMask();
  // A new mask replaces the cleared one, so no setting of the old one remains.
  GameScreenMask = ScreenMask();
  GameFontHandleCache.ResetFontHandleCache();
  GameSoundManager.ReleaseLibrarySounds();
  GameGraphicCache.ClearGraphicCache();
}

void InstallSystemCommandServices() {
  // Starts from the installed record so that services other than these three are kept.
  SystemCommandServices services = GetSystemCommandServices();
  services.closeDebugWindow = &CloseDebugWindow;
  services.releaseProcessObjects = &ReleaseProcessObjects;
  services.writeGameIni = &WriteGameIniForRestart;
  SetSystemCommandServices(services);
}
