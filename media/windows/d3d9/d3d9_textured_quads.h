#pragma once

// Lists of textured quads under Direct3D 9: the front end cuts rectangles and text out of one
// single-piece graph and hands over every quad's corners with their screen positions and texture
// coordinates; they go into the vertex batch unchanged, one texture binding for the whole list.
namespace DiVod {

struct GraphHandleData;
struct TexturedQuadBatch;

// -1 without a device, for a graph of other than one draw piece, and for a blend-texture batch
// without a blend graph (nothing queued then).
int Graphics_Hardware_D3D9_DrawTexturedQuads_PF(const TexturedQuadBatch* batch, GraphHandleData* graph,
                                                GraphHandleData* blendGraph);

}  // namespace DiVod
