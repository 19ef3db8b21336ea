#pragma once

// Closing the message and choice windows, as the windows do when the player answers them. This
// is the least the interpreter needs until the windows are built.

// Clears the message window and the message waiter's wait.
void CloseMessageWindow();

// Clears the choice window, stores the chosen case (choice cursor position + 2, or the cancel
// number + 2 for a cursor of -1) into the choice waiter's branch state at the waiting indent and
// clears its wait.
void CloseChoiceWindow();
