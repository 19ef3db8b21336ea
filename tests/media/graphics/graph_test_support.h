#pragma once

// Graphs for the front end's unit tests: the graphics system started on the software renderer
// without a window, memory graphs made through the image set-up, and texture graphs cut under
// the capability override with a hand-made shared image (no Direct3D device exists here).
#include <gtest/gtest.h>

#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_start.h"
#include "tests/support/graphics_caps_forcing.h"

namespace TestSupport {

class GraphicsSession : public testing::Test {
 protected:
  void SetUp() override {
    DiVod::GraphicsConfig_SetUseHardware(0);
    ASSERT_EQ(0, DiVod::GraphicsSystem_Initialize());
  }
  void TearDown() override {
    DiVod::GraphicsSystem_Terminate();
    TestSupport::SetGraphicsCapsOverride(nullptr);
  }
};

// A memory graph of the given size made from the current creation settings (or the given params).
inline int MakeMemoryGraph(int width, int height, const DiVod::GraphCreateParams* given = nullptr,
                           int alpha = 0) {
  DiVod::GraphCreateParams params;
  if (given != nullptr) {
    params = *given;
  } else {
    DiVod::GraphCreateParams_FromSettings(&params);
  }
  const int graph = DiVod::Handle_Create(DiVod::HandleType_Graph, 0, -1);
  if (graph < 0) return -1;
  if (DiVod::GraphHandle_SetupImage(&params, graph, width, height, 1, alpha, 0, 0, 0, -1, 0) < 0) {
    DiVod::GraphHandle_Delete(graph);
    return -1;
  }
  return graph;
}

// A texture graph whose shared image is cut as the device (under the override) demands; the
// textures themselves are left to a back end that does not exist here.
inline int MakeTextureGraph(int width, int height) {
  DiVod::GraphCreateParams params;
  DiVod::GraphCreateParams_InitTexture(&params, 32, 0, 0);
  static DiVod::GraphTexturePiece cut[DiVod::kGraphTexturePieceMax];
  const int count = DiVod::GraphTexture_CutPieces(&params, width, height, 0, cut);
  if (count <= 0) return -1;
  const int graph = DiVod::Handle_Create(DiVod::HandleType_Graph, 0, -1);
  if (graph < 0) return -1;
  auto orig = static_cast<DiVod::GraphOrigData*>(
      DV_ALLOC_ZERO(sizeof(DiVod::GraphOrigData) + sizeof(DiVod::GraphTexturePiece) * count));
  orig->referenceCount = 1;
  orig->movieHandle = -1;
  orig->format.hardwareFlag = 1;
  orig->width = width;
  orig->height = height;
  orig->pieceCount = count;
  orig->pieces = reinterpret_cast<DiVod::GraphTexturePiece*>(orig + 1);
  for (int i = 0; i < count; ++i) orig->pieces[i] = cut[i];
  DiVod::GraphHandleData* record = DiVod::GraphHandle_GetRecord(graph, 0);
  record->orig = orig;
  record->width = width;
  record->height = height;
  record->widthF = static_cast<float>(width);
  record->heightF = static_cast<float>(height);
  if (DiVod::GraphHandle_BuildDrawPieces(graph, 0, 0) < 0) {
    DiVod::GraphHandle_Delete(graph);
    return -1;
  }
  return graph;
}

inline TestSupport::GraphicsCapsOverride PowerOfTwoCaps(int maxTextureSize, int square = 0) {
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.maxTextureSize = maxTextureSize;
  caps.powerOfTwoRequired = 1;
  caps.squareRequired = square;
  return caps;
}

}  // namespace TestSupport
