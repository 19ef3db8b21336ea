/*
 * Defines the map's drawing mode and rebuild flag, both initially off.
 */
#include "engine/map/tile_render_stand_in.h"

int32_t MapDrawingMode = 0;
bool TilesChangedFlag = false;
