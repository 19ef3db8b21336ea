/*
 * Gives callers a purge that returns at once and changes nothing.
 */
#include "engine/shell/picture_image_purge.h"

void PurgeUnusedPictureImages() {}
