/*
 * Defines the shell's process-wide values; DataFolderPath starts empty until start-up code assigns
 * it.
 */
#include "engine/shell/engine_globals.h"

int32_t TestPlayFlag = 0;
std::string DataFolder = "Data/";
std::string DataFolderPath;
std::string ArchiveExtension = ".zorv";
int32_t TileSize = 32;
int32_t ScreenScale = 1;
int32_t ScreenWidth = 640;
int32_t ScreenHeight = 480;
