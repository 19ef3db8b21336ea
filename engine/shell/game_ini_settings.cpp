#include "engine/shell/game_ini_settings.h"

GameIniSettings GameIni;
