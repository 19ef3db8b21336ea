#pragma once

// The vertex work of the Direct3D 11 model back end that runs on the processor: skinning of
// lists with any number of bones per vertex, and the blending of shapes into an instance's
// deformed vertices. The arithmetic is kept apart from the buffer uploads.
#include <cstdint>

#include "media/model/model_records.h"

namespace DiVod {

// Skins one free-bone skin record: the position (`sourcePosition`, or the record's when null)
// and the record's normal times the weighted sum of the bone matrices that `boneMatrices` names
// (Mat3x4D in double precision, else Mat3x4F). A first weight of exactly 1.0 takes the first
// bone alone; otherwise pairs are summed until bone -1 or `maxWeights` entries. A bone index
// outside the table's `boneCount` entries (or naming an empty entry) takes no bone.
void MV1_D3D11_SkinFreeVertex(const uint8_t* record, int maxWeights, void* const* boneMatrices, int boneCount,
                              int doublePrecision, const float* sourcePosition, float position[3], float normal[3]);

// The weight of shape entry `shape` of `frame` in the model `instance`: its own rate, plus the
// attached animations' rates in rate mode 0. Negative for a rate mode that skips the shape.
float MV1_D3D11_ShapeWeight(const ModelHandleData* instance, const ModelFrame* frame, int shape);

// Adds weight x the deltas of one shape to the deformed vertices of its meshes' instances.
void MV1_D3D11_ApplyShape(ModelHandleData* instance, const ModelShapeRecord* shape, float weight);

// Blends every shape of `frame` into its meshes' deformed vertices (nothing when the model's
// shapes are off); the deformed vertices must hold the base data first.
void MV1_D3D11_BlendFrameShapes(ModelHandleData* instance, ModelFrame* frame);

// Writes one triangle list of a shape mesh from the mesh's deformed vertices into the back end's
// own buffers; `context` is what the back end passed to MV1_RefreshShapeVertices.
using ModelShapeListWriter = void (*)(ModelTriangleList* list, ModelMesh* mesh, ModelTriangleListInstance* listInstance,
                                      void* context);

// Brings the shape vertices of the model `handle` up to date when its shapes changed, for every
// back end: the shape meshes of each changed frame start again from the base positions and
// normals, the frame's shapes are blended in, and `writeList` writes each of their lists. 0, or
// -1 when the model system is not set up or the handle names no model.
int MV1_RefreshShapeVertices(HandleId handle, ModelShapeListWriter writeList, void* context);

}  // namespace DiVod
