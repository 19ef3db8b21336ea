#pragma once

// Process-wide values of the engine that the game-data code reads. This is the least the shell
// provides until its start-up is built: the values with their initial contents.

#include <cstdint>
#include <string>

// 1 in test play (command-line token Test_Of_Main), else 0.
extern int32_t TestPlayFlag;

// The data folder prefix, relative to the current folder (the game folder): "Data/".
extern std::string DataFolder;

// The game folder followed by the data folder prefix, UTF-8; set at start-up before any data
// file is read. Map files, the tilesets and downloaded data are found relative to it.
extern std::string DataFolderPath;

// The file extension of the game's data archives, UTF-8.
extern std::string ArchiveExtension;

// Tile size in pixels: 16, 32, 40 or 48.
extern int32_t TileSize;
// 2 when the game screen is 320 x 240.
extern int32_t ScreenScale;
// The game screen's size times ScreenScale.
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;
