#include "media/sound/movie_stand_in.h"

namespace DiVod {

// stand-in: the movie defaults are all zero and no movie can be opened.
int Movie_InitOpenParam(MovieOpenParams* params) {
  if (params == nullptr) return -1;
  for (int& option : params->options) option = 0;
  return 0;
}

int Movie_Open(int, const MovieOpenParams*, const wchar_t*, const void*, int, int* width, int* height, int) {
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  return -1;
}

}  // namespace DiVod
