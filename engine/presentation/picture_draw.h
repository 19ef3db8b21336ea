#pragma once

// Drawing pictures: each picture of a layer is placed for this frame and drawn through the
// graphics front end with its blend mode, opacity and brightness, by kind (a cell of an image,
// four free corners, a nine-part window, a shape or gradient), with an additive second pass for
// colour above 100 percent. The draw settings go back to their defaults after every picture.

#include <cstdint>

class PictureRecord;

// Layers by picture number: -2 at or below -100000, -1 below 0, 0 below 100000, 1 above.
int32_t PictureLayer(int32_t number);

// Draws every picture of layer (-2 .. 1) in list order; then, while the screen mask is on, turns
// mask use off.
void DrawAllPictures(int32_t layer);

// Places the picture (drawn rectangle and corners stored) and, with draw set, draws it.
void DrawPicture(PictureRecord& record, bool draw);

// The front-end calls the pictures draw with, replaceable so that tests can record them. Null
// members take the front end's own calls.
struct PictureDrawCalls {
  int32_t (*setBlendMode)(int32_t mode, int32_t param) = nullptr;
  int32_t (*setBrightness)(int32_t red, int32_t green, int32_t blue) = nullptr;
  int32_t (*setSampleFilter)(int32_t mode) = nullptr;
  int32_t (*setMaskUse)(int32_t flag) = nullptr;
  // 1 while the screen mask exists.
  int32_t (*screenMaskOn)() = nullptr;
  int32_t (*stretched)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph,
                       int32_t transparent) = nullptr;
  int32_t (*stretchedF)(float x1, float y1, float x2, float y2, int32_t graph, int32_t transparent) = nullptr;
  int32_t (*rotated)(float x, float y, double rate, double angle, int32_t graph, int32_t transparent,
                     int32_t mirrorX, int32_t mirrorY) = nullptr;
  int32_t (*rotatedPivotFast)(int32_t x, int32_t y, int32_t pivotX, int32_t pivotY, float rateX, float rateY,
                              float angle, int32_t graph, int32_t transparent, int32_t mirrorX,
                              int32_t mirrorY) = nullptr;
  // Corners top-left, top-right, bottom-right, bottom-left.
  int32_t (*quadF)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   int32_t graph, int32_t transparent) = nullptr;
  // The origin may lie between skin pixels: a cut turned grid carries its centre's move in it.
  int32_t (*tiled)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double originX, double originY,
                   double scale, double angle, int32_t graph, int32_t transparent) = nullptr;
  int32_t (*box)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t fill) = nullptr;
  int32_t (*line)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                  int32_t thickness) = nullptr;
  int32_t (*oval)(int32_t x, int32_t y, int32_t radiusX, int32_t radiusY, uint32_t colour, int32_t fill,
                  int32_t thickness) = nullptr;
  int32_t (*triangle)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint32_t colour,
                      int32_t fill) = nullptr;
  uint32_t (*packColour)(int32_t red, int32_t green, int32_t blue) = nullptr;
  // The draw area: left, top, right, bottom. Draws that would fall wholly outside it are left out.
  int32_t (*drawArea)(int32_t* rectangle) = nullptr;
};

PictureDrawCalls SetPictureDrawCalls(const PictureDrawCalls& calls);
const PictureDrawCalls& PictureDraws();
