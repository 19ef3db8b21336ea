#pragma once

// Ending the game from below the shell after a failure the player has been told about, when the
// game cannot go on. The shell installs its orderly shutdown at start-up (the engine's media
// objects released, Game.ini written back, the library ended, exit code 1); before that the
// process ends at once with exit code 1.

using GameFailureEnd = void (*)();

// Runs the installed ending; never returns.
[[noreturn]] void EndGameAfterFailure();
// Installs the ending (a function that does not return) and returns the previous one; null
// restores the immediate exit.
GameFailureEnd SetGameFailureEnd(GameFailureEnd end);
