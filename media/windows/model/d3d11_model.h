#pragma once

// The Direct3D 11 model back end: the bodies the model dispatchers call, the buffer groups that
// pack a model base's triangle lists into a few shared buffers, and the steps of one mesh draw.
#include <d3d11.h>

#include "media/base/handle.h"
#include "media/model/model_backend.h"
#include "media/model/model_records.h"

namespace DiVod {

// One group of a vertex format's chain: the shared vertex and index buffers of the lists placed
// in it. The staging copies live only while the buffers are built.
struct D3D11ModelBufferGroup {
  int vertexTotal;
  int indexTotal;
  uint8_t* vertexCopy;
  uint16_t* indexCopy;
  int vertexStride;
  ID3D11Buffer** buffers;  // points at `bufferPair`: vertex buffer, then index buffer
  D3D11ModelBufferGroup* next;
  D3D11ModelBufferGroup* previous;
  ID3D11Buffer* bufferPair[2];
};

inline D3D11ModelBufferGroup* MV1_D3D11_ListGroup(const ModelTriangleList* list) {
  return static_cast<D3D11ModelBufferGroup*>(list->bufferGroup);
}
// The base's chain arrays are laid out [skin kind 3][normal map 2][coordinate count 9]; this
// back end's vertices always carry two coordinate sets.
constexpr int MV1_D3D11_CategoryIndex(int skinKind, int normalMap) { return (skinKind * 2 + normalMap) * 9 + 2; }

int MV1_D3D11_SkinOnCpu(const ModelBaseFrame* baseFrame, ModelTriangleList* list, const ModelFrame* frame,
                        const ModelTriangleListInstance* listInstance);

// The outline width w' drawn for a material width w whose on-screen length is `screenLength`
// pixels: widened so that it is never thinner than the minimum dot width (below 1e-7: 1.125).
float MV1_D3D11_OutlineWidth(float width, float minimumDotWidth, double screenLength);

}  // namespace DiVod
