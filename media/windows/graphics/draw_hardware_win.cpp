// The drawing dispatchers. No Direct3D back end has drawing bodies yet, so every API answers 0;
// the back ends add their cases here beside each other when they land.
#include "media/graphics/draw_hardware.h"

namespace DiVod {

int Graphics_Hardware_DrawGraphUnscaled_PF(int, int, float, float, GraphHandleData*, GraphHandleData*, int, int) {
  return 0;
}
int Graphics_Hardware_DrawGraphStretched_PF(int, int, int, int, float, float, float, float, GraphHandleData*,
                                            GraphHandleData*, int, int) {
  return 0;
}
int Graphics_Hardware_DrawGraphRotated_PF(int, int, float, float, double, double, GraphHandleData*, GraphHandleData*,
                                          int, int, int, int) {
  return 0;
}
int Graphics_Hardware_DrawGraphRotatedFast_PF(int, int, float, float, float, float, GraphHandleData*,
                                              GraphHandleData*, int, int, int, int) {
  return 0;
}
int Graphics_Hardware_DrawGraphQuad_PF(float, float, float, float, float, float, float, float, GraphHandleData*,
                                       GraphHandleData*, int, int) {
  return 0;
}
int Graphics_Hardware_DrawTexturedQuads_PF(const TexturedQuadBatch*, GraphHandleData*, GraphHandleData*) { return 0; }
int Graphics_Hardware_DrawPrimitiveVertices_PF(const Vertex2D*, int, int, GraphHandleData*, int, int, int, int, int) {
  return 0;
}

int Graphics_Hardware_FillBox_PF(int, int, int, int, uint32_t) { return 0; }
int Graphics_Hardware_FrameBox_PF(int, int, int, int, uint32_t) { return 0; }
int Graphics_Hardware_DrawLineSegment_PF(int, int, int, int, uint32_t) { return 0; }
int Graphics_Hardware_DrawQuadShapeF_PF(float, float, float, float, float, float, float, float, uint32_t, int) {
  return 0;
}
int Graphics_Hardware_DrawCircle_PF(int, int, int, uint32_t, int, int, int) { return 0; }
int Graphics_Hardware_DrawThickCircle_PF(int, int, int, uint32_t, int) { return 0; }
int Graphics_Hardware_DrawEllipse_PF(int, int, int, int, uint32_t, int, int, int) { return 0; }
int Graphics_Hardware_DrawThickEllipse_PF(int, int, int, int, uint32_t, int) { return 0; }
int Graphics_Hardware_DrawTriangleShape_PF(int, int, int, int, int, int, uint32_t, int) { return 0; }

}  // namespace DiVod
