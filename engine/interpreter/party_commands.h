#pragma once

// Commands 270 (the party: the player and its five followers, each present while its graphic is
// not empty; set, insert, replace and remove members by graphic, and the party-wide operations)
// and 281 (scroll the view by an amount or back to the player, switch the scroll lock). Both
// complete in one call.

class CommandInterpreter;

bool ExecutePartyCommand(CommandInterpreter& interpreter);
bool ExecuteScrollCommand(CommandInterpreter& interpreter);
