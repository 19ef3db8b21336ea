#pragma once

// A movie back end for tests, tried before the platform's own: with a frame source set every file
// opens as a movie whose frames the source paints, one new frame per update, so the graph side can
// be checked on any frame layout. The platform back ends can also be passed over: Media Foundation
// (with the frame source), or DirectShow, whose graph under Wine hands any file to GStreamer, which
// takes seconds to refuse one that is no movie.
#include <cstdint>

#include "media/image/base_image.h"

namespace TestSupport {

// What a test movie shows: frames of width x height (XRGB8), frame i painted by `paint`.
struct MovieFrameSource {
  int width;
  int height;
  int sideBySideAlpha;
  int frameCount;
  int64_t frameTimeUs;
  void (*paint)(DiVod::BASEIMAGE* frame, int frameIndex, void* user);
  void* user;
};

// The source is copied; null takes the frame source out again.
void SetMovieFrameSource(const MovieFrameSource* source);
// 1 sends every file past Media Foundation (and the frame source) to DirectShow.
void SkipMediaFoundationMovies(int skip);
// 1 declines every file DirectShow would be asked to open.
void SkipDirectShowMovies(int skip);

}  // namespace TestSupport
