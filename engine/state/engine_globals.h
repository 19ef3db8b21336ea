#pragma once

// The engine's plain process-wide values with their initial values (a 640 x 480 game at scale 1
// with 32-pixel tiles and frame step 1 until the game data is read). Every one of them, and
// every process-wide object of the engine, is defined in engine/state/engine_globals.cpp in one
// fixed order, so they are built in that order before WinMain and destroyed in reverse.
//
// Names of the design that the code spells differently:
//   DataPath          is DataFolderPath
//   DebugTextChanged  is DebugWindowRefresh
//   the frame step    is FrameStep
// The objects with a class of their own (GameVariableStore, GameBasicDataRecord, the databases,
// CommonEventList, GameCurrentMap (with the tileset list), GamePlayer, GameSystemState,
// GameRuntimeState, GameIni, GameGraphicCache, GameSoundManager, GameFontHandleCache,
// GamePictureImageCache, GameScreenMask, GamePictureList, GameDownloadJob, GameSaveManager) are
// declared in their class's header, PreloadedArchives in engine/shell/game_main.h.

#include <cstdint>
#include <string>
#include <vector>

// 60 divided by the game's frames per second, never below 1; per-frame counters advance by it.
extern int32_t FrameStep;
// Tile size in pixels: 16, 32, 40 or 48.
extern int32_t TileSize;
// 2 when the game screen is 320 x 240.
extern int32_t ScreenScale;
// The game screen's size times ScreenScale.
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;
// 1 in test play (command-line token Test_Of_Main), else 0.
extern int32_t TestPlayFlag;
// Bit 0: stop on position errors (test play, Game_PosErrorStop.txt).
extern int32_t StopOnPositionError;
// From option byte 18 of the basic game data at each title restart; the scene's drawing reads it.
extern int32_t DrawingSampleFilter;
// From option byte 19 of the basic game data; the debug window shows it.
extern int32_t AlwaysRunValue;
// 1 while the debug window exists.
extern int32_t DebugWindowOpen;
// Set by every appender of DebugLogText, cleared when the debug window shows the text again.
extern int32_t DebugWindowRefresh;
// 1 from start-up on; 0 when the MIDI library was wanted and failed to load.
extern int32_t MidiAvailable;
// Why the game last went back to the title: 0 none, 1 F12, 2 the event command. System variable
// 120 is this value: it belongs to the process, so neither a title restart nor a load resets it,
// and every system state (a save snapshot's too) reads the same.
extern int32_t TitleReturnReason;

// The executable's folder, UTF-8 with "/" separators and a final "/".
extern std::string GameFolder;
// The game folder followed by the data folder prefix, UTF-8; set at start-up before any data
// file is read. Map files, the tilesets and downloaded data are found relative to it.
extern std::string DataFolderPath;
// The game's private font files, added for this process at start-up and removed at shutdown.
extern std::vector<std::wstring> PrivateFontFiles;
// The whole command line.
extern std::string CommandLineText;
// The engine's debug text, in the game's code page.
extern std::string DebugLogText;
// The data folder prefix, relative to the current folder (the game folder): "Data/".
extern std::string DataFolder;
// The file extension of the game's data archives, UTF-8.
extern std::string ArchiveExtension;
