/*
 * Refreshes the cached picture images by name, ignoring the mode.
 */
#include "engine/shell/picture_reload_stand_in.h"

#include <set>
#include <string>

#include "engine/presentation/picture_image_cache.h"
#include "engine/shell/picture_image_maintenance.h"

void ReloadPictureGraphics(int32_t) {
  // The copy holds each name once and stays fixed even if a refresh changes the cache's own names.
  const std::set<std::string> names(GamePictureImageCache.names.begin(), GamePictureImageCache.names.end());
  for (const std::string& name : names) RefreshPictureImage(name);
}
