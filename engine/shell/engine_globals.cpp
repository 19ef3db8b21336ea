#include "engine/shell/engine_globals.h"

int32_t TestPlayFlag = 0;
std::string DataFolder = "Data/";
std::string DataFolderPath;
std::string ArchiveExtension = ".zorv";
