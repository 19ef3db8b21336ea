#pragma once

// The program's spine: the start-up that finds and configures the game data and starts the
// media library, the title restart point that rebuilds the game state from the data files, the
// main loop that runs the run mode's entry each pass, and the orderly shutdown.

#include <cstdint>
#include <string>
#include <vector>

class MapScene;

// The archives Archive_Preload accepted at start-up (UTF-8 paths); released at shutdown.
extern std::vector<std::string> PreloadedArchives;
// The colour depth of the screen at start.
extern int32_t DesktopColorDepth;

// Runs the start-up, the title restart and the main loop. -1 after a start-up failure that a
// message box reported; 0 when the main loop ended.
int32_t GameMain(void* instance, const std::string& commandLine);

// Rebuilds every piece of game state from the data files and sets RunMode to 1. False when the
// common events cannot be loaded (a message box has said so).
bool RunTitleRestart(MapScene& scene, bool firstPass);

// Start-up: reads the game's archives into memory while they fit the budget (0.6 of the available
// memory, see PreloadBudget): the single archive beside the data folder, else each archive of the
// data folder in listing order, each that fits taking its size from the budget whether or not its
// preload then succeeds. The accepted ones go into PreloadedArchives.
void PreloadArchives();

// When the game uses MIDI: loads the MIDI player library from the folder (ending with a
// separator) and opens its device; without the library an OK/Cancel box says the game goes on
// without MIDI and MidiAvailable becomes 0.
void StartMidiPlayer(const std::wstring& folder);

// Registers the *.ttf and *.ttc files of the program's folder and of the data folder for this
// process (PrivateFontFiles: the names relative to the game folder); the current folder is the
// game folder afterwards. RemovePrivateFonts takes them away again under the same names.
void RegisterPrivateFonts(const std::wstring& programFolder);
void RemovePrivateFonts();

// Step -1 sets the game's caption; 0 to 4 the start-up gauge.
void UpdateWindowCaption(int32_t step);

// Releases what the engine made in the media library, writes Game.ini back, removes the private
// fonts, ends the library and ends the process: with code 0, or 1 after a failed start.
[[noreturn]] void ShutdownGame();
// Set when the start failed or the game cannot go on; ShutdownGame then exits with code 1.
void MarkStartFailed();

// The available physical memory the preload budget is taken from; tests install their own
// figure. Null restores the system's.
using AvailableMemorySource = uint64_t (*)();
AvailableMemorySource SetAvailableMemorySource(AvailableMemorySource source);
