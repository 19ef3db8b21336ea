#pragma once

// stand-in until movies land: the opening of a movie for a graph answers as if no movie could be
// read. The open parameters are the real record, so graph loads copy them as they will.
namespace DiVod {

// Movie-open options, filled from the movie defaults.
struct MovieOpenParams {
  int options[3];
};

int Movie_InitOpenParam(MovieOpenParams* params);

// Asks the movie to fill its graph's textures again at its next frame (after a device rebuild):
// without movies there is nothing to refill, 0.
int Movie_RequestTheoraRefresh(int movieHandle);

// Opens the movie at path (or the size bytes at memoryImage) for the graph owner; reports the
// frame size. A Movie handle, or -1.
int Movie_Open(int ownerGraph, const MovieOpenParams* params, const wchar_t* path, const void* memoryImage,
               int size, int* width, int* height, int async);

}  // namespace DiVod
