#pragma once

// Test play's reload of the data files the designer edited while the game runs (F11): the
// common events, the user and system databases, the tilesets and the current map are read
// again and what depends on them rebuilt, keeping the scroll, the variables, the player's
// position, the pictures and the changeable database.

void ReloadEditedData();
