#pragma once

// Movie graphs: an image file that turns out to be a movie is opened as one, the graph is set up
// with the movie's frame size and the movie is bound to the graph's shared image. Every draw of
// the graph brings the movie up to date first, and the movie calls GraphMovie_OnFrameUpdate
// after each update to copy the new frame in. The control calls reach the bound movie through
// the graph handle; on a graph without a movie they do nothing and return 0.

#include <cstdint>

namespace DiVod {

struct GraphHandleData;
struct GraphLoadJob;
struct MovieHandleData;

int GraphMovie_Play(int graph, int playType, int resume);
int GraphMovie_Pause(int graph, int flag);
int GraphMovie_Seek(int graph, int milliseconds);
// The volume comes first, the graph second.
int GraphMovie_SetVolume(int volume, int graph);
int GraphMovie_SetPlaybackRate(int graph, double rate);
int GraphMovie_GetPlayState(int graph);
int GraphMovie_GetFrameCount(int graph);
int64_t GraphMovie_GetFrameDuration(int graph);
int GraphMovie_GetPosition(int graph);

// Opens the job's file (or memory image) as a movie and sets the graph up for its frames: 0 or -1.
int GraphBuild_OpenMovie(GraphLoadJob* job, int graph, const wchar_t* fileName, const void* memoryImage,
                         int memorySize, int textureFlag, int movieOption, int reserved, int loaderThread);
// The movie's frame callback: copies the current frame into the graph, when the decoder has a new
// one that the graph does not show yet.
int GraphMovie_OnFrameUpdate(MovieHandleData* movie, intptr_t graph);

// The graphics start gives the movie decoders the graph calls that make and fill their Y and UV
// graphs; the graphics end takes them back (the decoders then convert on the processor).
void GraphMovie_InstallDecoderServices();
void GraphMovie_RemoveDecoderServices();

// 1 when the back end in use makes the graphs of Theora movies drawable (Direct3D 9 sets this
// when it makes its device), else 0.
int Graphics_Hardware_TheoraMovieDrawable_PF();
// Copies the decoder's YUV surface of a Theora movie into the graph's texture: only Direct3D 9
// has such surfaces; 0, -1 without a device.
int Graphics_Hardware_CopyMovieFrameSurface_PF(MovieHandleData* movie, GraphHandleData* graph);

}  // namespace DiVod
