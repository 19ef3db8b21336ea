#include "media/sound/movie_stand_in.h"

namespace DiVod {

// stand-in: the movie defaults are all zero (opening: movie_frame_seam.cpp).
int Movie_InitOpenParam(MovieOpenParams* params) {
  if (params == nullptr) return -1;
  for (int& option : params->options) option = 0;
  return 0;
}

int Movie_RequestTheoraRefresh(int) { return 0; }

}  // namespace DiVod
