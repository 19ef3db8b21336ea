/*
 * Defines the API choice and state record shared by the front end.
 */
#include "media/graphics/graphics_system.h"

namespace DiVod {

int g_GraphicsApiType = GraphicsApi_None;
GraphicsSystemState g_GraphicsSystem = {};

}  // namespace DiVod
