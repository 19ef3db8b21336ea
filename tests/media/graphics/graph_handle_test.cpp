/*
 * Exercises the life of graph handles: deriving, setting up again, deleting, and the sizes and
 * validity they report. A graph's record belongs to one handle, while the image behind it is a
 * separate, counted object that a graph and those derived from it share; much of what is tested is
 * which of the two a piece of state belongs to. Records are fetched through GraphHandle_GetRecord,
 * which gives null for a stale or foreign handle and for one still loading on the calling thread.
 * The last tests force small textures, so that one image is spread over several pieces.
 */
#include "media/graphics/graph_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_calls.h"
#include "media/soft/soft_image.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/graphics/graph_test_support.h"
#include "tests/support/graphics_caps_forcing.h"

using namespace DiVod;
using TestSupport::MakeMemoryGraph;
using TestSupport::MakeTextureGraph;

namespace {

// Some cases expect an absolute graph count or end the graphics system themselves, so they rely on
// no graphs being left over from another case.
class GraphHandles : public TestSupport::GraphicsSession {};

// For graphs known to be alive: callers use the result without a null check. The 0 means that a
// pending load is not ignored.
GraphHandleData* Record(int graph) { return GraphHandle_GetRecord(graph, 0); }

TEST_F(GraphHandles, DerivedGraphsShareOneImageUntilTheLastIsDeleted) {
  const int base = MakeMemoryGraph(64, 32);
  ASSERT_GE(base, 0);
  // Fetched now because the base is deleted first, and its record can no longer be asked for the
  // image then.
  GraphOrigData* orig = Record(base)->orig;
  const int child = GraphHandle_DeriveRect(8, 4, 16, 8, base);
  ASSERT_GE(child, 0);
  // Reaches past the child's edge: clamped, not refused.
  const int grandchild = GraphHandle_DeriveRect(2, 2, 100, 100, child);
  ASSERT_GE(grandchild, 0);
  EXPECT_EQ(3, orig->referenceCount);

  // Offsets add up along the chain: (8, 4) of the child plus (2, 2) gives (10, 6) in the base
  // image. The child is 16 x 8, so from (2, 2) on only 14 x 6 of the requested 100 x 100 remain.
  const GraphHandleData* g = Record(grandchild);
  EXPECT_EQ(orig, g->orig) << "a derived graph of a derived graph names the same image";
  EXPECT_EQ(14, g->width);
  EXPECT_EQ(6, g->height);
  EXPECT_EQ(10, g->usePosX);
  EXPECT_EQ(6, g->usePosY);
  EXPECT_EQ(10, g->imageOffsetX);
  EXPECT_EQ(6, g->imageOffsetY);
  const MemImgBase* pixels = orig->memImage.base;
  EXPECT_EQ(orig->memImage.pixels + 6 * pixels->pitch + 10 * pixels->bytesPerPixel, g->memImage.pixels)
      << "the memory view starts at the use position";

  EXPECT_EQ(0, GraphHandle_Delete(base));
  EXPECT_EQ(2, orig->referenceCount) << "the image stays while a member of the family remains";
  EXPECT_EQ(1, GraphHandle_IsValid(grandchild));
  EXPECT_EQ(0, GraphHandle_Delete(child));
  EXPECT_EQ(1, orig->referenceCount);
  // Drops the last reference and with it the image, so orig must not be read after this line.
  EXPECT_EQ(0, GraphHandle_Delete(grandchild));
  EXPECT_EQ(0, GraphHandle_GetCount());
  EXPECT_EQ(-1, GraphHandle_Delete(grandchild)) << "a deleted handle is stale";
}

// Setting up a graph anew swaps its image for another one. The old image loses just this graph's
// reference, from 2 to 1, and the derived graph goes on showing it.
TEST_F(GraphHandles, SettingAGraphUpAgainLeavesItsOldImageToTheOtherGraphs) {
  const int base = MakeMemoryGraph(16, 16);
  const int derived = GraphHandle_DeriveRect(0, 0, 8, 8, base);
  GraphOrigData* first = Record(base)->orig;
  GraphCreateParams params;
  GraphCreateParams_FromSettings(&params);
  ASSERT_EQ(0, GraphHandle_SetupImage(&params, base, 4, 4, 1, 0, 0, 0, 0, -1, 0));
  EXPECT_NE(first, Record(base)->orig);
  EXPECT_EQ(1, first->referenceCount) << "the derived graph keeps the old image";
  EXPECT_EQ(first, Record(derived)->orig);
  EXPECT_EQ(4, Record(base)->memImage.width);
}

// The start point must lie inside the 20 x 10 source, but the size is only cut to what is left. A
// width of 0 is therefore accepted.
TEST_F(GraphHandles, DerivationRefusesRectanglesStartingOutsideTheSource) {
  const int base = MakeMemoryGraph(20, 10);
  ASSERT_GE(base, 0);
  struct Case {
    const char* name;
    int x, y, width, height;
    int derived;
  };
  const Case cases[] = {
      {"negative x", -1, 0, 4, 4, 0},     {"negative y", 0, -1, 4, 4, 0},
      {"x at the width", 20, 0, 1, 1, 0}, {"y at the height", 0, 10, 1, 1, 0},
      {"0 wide inside", 19, 9, 0, 0, 1},  {"past the corner, clamped", 18, 8, 50, 50, 1},
  };
  for (const Case& c : cases) {
    // Taken before the call because the handle is made before the rectangle is checked; a refusal
    // has to give it back.
    const int before = GraphHandle_GetCount();
    const int graph = GraphHandle_DeriveRect(c.x, c.y, c.width, c.height, base);
    if (!c.derived) {
      EXPECT_EQ(-1, graph) << c.name;
      EXPECT_EQ(before, GraphHandle_GetCount()) << c.name << ": the new handle is deleted again";
      continue;
    }
    ASSERT_GE(graph, 0) << c.name;
    int width = -1, height = -1;
    EXPECT_EQ(0, GraphHandle_GetSize(graph, &width, &height));
    // For the clamped case, 20 - 18 leaves 2 of the 50 columns asked for.
    EXPECT_EQ(std::min(c.width, 20 - c.x), width) << c.name;
    EXPECT_EQ(std::min(c.height, 10 - c.y), height) << c.name;
  }
  EXPECT_EQ(-1, GraphHandle_DeriveRect(0, 0, 1, 1, -1)) << "an invalid source";
}

TEST_F(GraphHandles, APendingLoadMakesTheGraphWaitOrCountAsInvalid) {
  // A graph still being set up by this thread: waiting for it could never end.
  const int loading = Handle_Create(HandleType_Graph, 1, -1);
  ASSERT_GE(loading, 0);
  EXPECT_EQ(nullptr, GraphHandle_GetRecord(loading, 0));
  EXPECT_EQ(-1, GraphHandle_GetSize(loading, nullptr, nullptr));
  EXPECT_NE(nullptr, GraphHandle_GetRecord(loading, 1)) << "the loader itself does not wait";
  ASSERT_EQ(0, Handle_EndPendingLoad(loading));
  EXPECT_NE(nullptr, GraphHandle_GetRecord(loading, 0));

  // Derived on a loader thread's behalf: the pending load it opened is ended again.
  const int base = MakeMemoryGraph(8, 8);
  // The closing 1 marks the call as coming from a loader thread. The derived graph then starts
  // with a pending load, which the call must end itself, or later users would wait on it.
  const int derived = GraphHandle_DeriveRectF(0, 1, 1.0f, 1, 1.0f, 4, 4.0f, 4, 4.0f, base, 1);
  ASSERT_GE(derived, 0);
  EXPECT_EQ(0, Handle_IsLoading(derived));
  EXPECT_EQ(1, GraphHandle_IsValid(derived));
}

TEST_F(GraphHandles, LostFlagIsClearedWhenBoundAndSetWhenDeleted) {
  const int graph = MakeMemoryGraph(4, 4);
  // Any value other than 0 will do, so that the clearing by the bind call can be seen.
  int lost = 7;
  ASSERT_EQ(0, GraphHandle_BindLostFlag(graph, &lost));
  EXPECT_EQ(0, lost);
  ASSERT_EQ(0, GraphHandle_Delete(graph));
  EXPECT_EQ(1, lost);
  EXPECT_EQ(-1, GraphHandle_BindLostFlag(graph, &lost));
}

// Four graphs differ in what protects them: nothing, the exclusion setting, an excluded source, a
// module as owner. Bound lost flags tell which were deleted without asking the handles.
TEST_F(GraphHandles, DeleteAllKeepsModuleGraphsAndThoseExcludedUntilTermination) {
  int lostPlain = 0, lostExcluded = 0, lostDerived = 0, lostModule = 0;
  const int plain = MakeMemoryGraph(4, 4);
  // Switched off for this one graph only; the setting is read at creation, so turning it back on
  // does not affect the graph already made.
  ASSERT_EQ(0, GraphCreateSetting_SetIncludeInDeleteAll(0));
  EXPECT_EQ(0, GraphCreateSetting_GetIncludeInDeleteAll());
  const int excluded = MakeMemoryGraph(4, 4);
  ASSERT_EQ(0, GraphCreateSetting_SetIncludeInDeleteAll(1));
  const int derived = GraphHandle_DeriveRect(1, 1, 2, 2, excluded);
  GraphCreateParams moduleParams;
  GraphCreateParams_FromSettings(&moduleParams);
  moduleParams.moduleOwned = 1;
  const int module = MakeMemoryGraph(4, 4, &moduleParams);
  GraphHandle_BindLostFlag(plain, &lostPlain);
  GraphHandle_BindLostFlag(excluded, &lostExcluded);
  GraphHandle_BindLostFlag(derived, &lostDerived);
  GraphHandle_BindLostFlag(module, &lostModule);

  EXPECT_EQ(0, GraphHandle_DeleteAll());
  EXPECT_EQ(1, lostPlain);
  EXPECT_EQ(0, lostExcluded);
  EXPECT_EQ(0, lostDerived) << "a derived graph takes the source's keep flag";
  EXPECT_EQ(0, lostModule);
  EXPECT_EQ(3, GraphHandle_GetCount());

  // Termination takes the excluded ones too; module graphs are left to their module, which the
  // end of the handle type then takes.
  g_GraphicsSystem.terminating = 1;
  EXPECT_EQ(0, GraphHandle_KeepOnDeleteAll(&Record(excluded)->header));
  EXPECT_EQ(1, GraphHandle_KeepOnDeleteAll(&Record(module)->header));
  g_GraphicsSystem.terminating = 0;
  EXPECT_EQ(0, GraphicsSystem_Terminate());
  EXPECT_EQ(1, lostExcluded);
  EXPECT_EQ(1, lostDerived);
}

// The internal mark belongs to the graph and not to the shared image, so deleting the marked
// source leaves the derived graph valid, with the image kept by its own reference.
TEST_F(GraphHandles, LibraryInternalGraphsGoAtARebuildAndTheFlagIsNotInherited) {
  const int internal = MakeMemoryGraph(8, 8);
  const int plain = MakeMemoryGraph(8, 8);
  ASSERT_EQ(0, GraphHandle_SetLibraryInternal(internal, 1));
  const int derived = GraphHandle_DeriveRect(0, 0, 4, 4, internal);
  EXPECT_EQ(-1, GraphHandle_SetLibraryInternal(-1, 1));
  EXPECT_EQ(0, GraphHandle_DeleteLibraryInternal());
  EXPECT_EQ(0, GraphHandle_IsValid(internal));
  EXPECT_EQ(1, GraphHandle_IsValid(plain));
  EXPECT_EQ(1, GraphHandle_IsValid(derived));
}

TEST_F(GraphHandles, SizesOfGraphsScreensAndInvalidHandles) {
  const int graph = MakeMemoryGraph(33, 17);
  int width = 0, height = 0;
  ASSERT_EQ(0, GraphHandle_GetSize(graph, &width, &height));
  EXPECT_EQ(33, width);
  EXPECT_EQ(17, height);
  ASSERT_EQ(0, GraphHandle_GetTextureSize(graph, &width, nullptr));
  EXPECT_EQ(33, width) << "a memory graph's texture size is its size";
  // The two screens are addressed by reserved numbers and report the screen size instead of a
  // record's.
  for (int screen : {kGraphBackScreen, kGraphFrontScreen}) {
    ASSERT_EQ(0, GraphHandle_GetSize(screen, &width, &height));
    EXPECT_EQ(640, width);
    EXPECT_EQ(480, height);
  }
  EXPECT_EQ(0, GraphHandle_IsMultisampled(graph));

  ASSERT_EQ(0, SoftImage_RegisterType());
  // A live handle of another type: it exists, but must not pass as a graph.
  const int softImage = Handle_Create(HandleType_SoftImage, 0, -1);
  const int stale = MakeMemoryGraph(2, 2);
  GraphHandle_Delete(stale);
  // Negative numbers that are no screen, a wrong type, a deleted graph and a number next to a
  // valid handle must be turned away by each of the four calls.
  for (int invalid : {-1, -3, softImage, stale, graph + 1}) {
    EXPECT_EQ(nullptr, GraphHandle_GetRecord(invalid, 0)) << invalid;
    EXPECT_EQ(-1, GraphHandle_GetSize(invalid, &width, &height)) << invalid;
    EXPECT_EQ(0, GraphHandle_IsValid(invalid)) << invalid;
    EXPECT_EQ(-1, GraphHandle_Delete(invalid)) << invalid;
  }
  SoftImage_UnregisterType();
}

TEST_F(GraphHandles, DumpLineNamesSizeUsePositionAndFile) {
  // Opened before the dump, so that the line lands in the capture. The graph was not loaded from a
  // file, hence "None" at its end.
  TestSupport::LogCapture log;
  const int base = MakeMemoryGraph(64, 32);
  const int derived = GraphHandle_DeriveRect(5, 7, 10, 10, base);
  GraphHandle_DumpLine(&Record(derived)->header);
  char expected[96];
  std::snprintf(expected, sizeof(expected), "Handle:0x%08x Size:10x10 UsePos:5,7 File:None", derived);
  EXPECT_TRUE(log.Contains(expected)) << log.Text();
}

// Without the switch, the draw target would go on naming a deleted graph.
TEST_F(GraphHandles, DeletingTheDrawTargetSendsDrawingToTheFrontScreen) {
  const int graph = MakeMemoryGraph(8, 8);
  DrawScreen_SetTarget(graph);
  ASSERT_EQ(0, GraphHandle_Delete(graph));
  EXPECT_EQ(kGraphFrontScreen, DrawScreen_GetTarget());
}

TEST_F(GraphHandles, BoundMovieGoesWithTheLastGraphOfTheImage) {
  ASSERT_EQ(0, SoftImage_RegisterType());
  // Any handle will do as the bound one: its deletion is what is watched.
  const int movie = Handle_Create(HandleType_SoftImage, 0, -1);
  const int base = MakeMemoryGraph(8, 8);
  // The movie is bound to the shared image, not to the base graph, so deleting the base alone must
  // leave it alone.
  Record(base)->orig->movieHandle = movie;
  const int derived = GraphHandle_DeriveRect(0, 0, 4, 4, base);
  ASSERT_EQ(0, GraphHandle_Delete(base));
  EXPECT_NE(nullptr, Handle_LookupNoLock(movie));
  ASSERT_EQ(0, GraphHandle_Delete(derived));
  EXPECT_EQ(nullptr, Handle_LookupNoLock(movie));
  SoftImage_UnregisterType();
}

// The record has a fixed part for few pieces and must be enlarged for more; the handle has to stay
// the same through that.
TEST_F(GraphHandles, AGraphOverMoreThanFourPiecesGrowsItsRecordAndStaysValid) {
  const TestSupport::GraphicsCapsOverride caps = TestSupport::PowerOfTwoCaps(32);
  TestSupport::SetGraphicsCapsOverride(&caps);
  const int graph = MakeTextureGraph(96, 64);  // 3 x 2 pieces of 32 x 32
  ASSERT_GE(graph, 0);
  const GraphHandleData* record = Record(graph);
  ASSERT_EQ(6, record->orig->pieceCount);
  EXPECT_EQ(6, record->drawPieceCount);
  // The record must reach to the end of the sixth piece, or writing pieces 4 and 5 would run past
  // it.
  EXPECT_GE(record->header.recordSize,
            static_cast<int>(offsetof(GraphHandleData, drawPieces) + 6 * sizeof(GraphDrawPiece)));
  // Pieces run along the rows: index 5 is column 2, row 1, so it is drawn at (64, 32).
  const GraphDrawPiece& last = record->drawPieces[5];
  EXPECT_EQ(64, last.destX);
  EXPECT_EQ(32, last.destY);
  EXPECT_EQ(&record->orig->pieces[5], last.piece);

  // A graph derived across the middle overlaps four pieces and stays in the small record.
  const int derived = GraphHandle_DeriveRect(20, 20, 30, 30, graph);
  ASSERT_GE(derived, 0);
  const GraphHandleData* small = Record(derived);
  EXPECT_EQ(4, small->drawPieceCount);
  // The rectangle spans 20 to 50 and crosses the seam at 32 both ways. The first piece gives 32 -
  // 20 = 12 columns; the second is drawn from 12 on, starts at its own column 0 and fills the
  // remaining 30 - 12 = 18.
  EXPECT_EQ(20, small->drawPieces[0].sourceX);
  EXPECT_EQ(12, small->drawPieces[0].width);
  EXPECT_EQ(12, small->drawPieces[1].destX);
  EXPECT_EQ(0, small->drawPieces[1].sourceX);
  EXPECT_EQ(18, small->drawPieces[1].width);
  EXPECT_EQ(1, GraphHandle_IsValid(graph));
  // The source goes first on purpose: the derived graph still holds the pieces and can be deleted
  // after it.
  ASSERT_EQ(0, GraphHandle_Delete(graph));
  ASSERT_EQ(0, GraphHandle_Delete(derived));
}

TEST_F(GraphHandles, FloatDerivationCountsACoveredFractionAsAWholeTexel) {
  const TestSupport::GraphicsCapsOverride caps = TestSupport::PowerOfTwoCaps(256);
  TestSupport::SetGraphicsCapsOverride(&caps);
  const int graph = MakeTextureGraph(256, 16);
  ASSERT_GE(graph, 0);
  // Each coordinate comes as an integer and a float, and the leading 1 selects the floats.
  const int derived = GraphHandle_DeriveRectF(1, 10, 10.5f, 0, 0.0f, 20, 20.25f, 16, 16.0f, graph, 0);
  ASSERT_GE(derived, 0);
  const GraphDrawPiece& piece = Record(derived)->drawPieces[0];
  EXPECT_EQ(10, piece.sourceX);
  // From 10.5 to 10.5 + 20.25 = 30.75 the area touches texels 10 to 30, which is 21, while the
  // integer width passed in was 20.
  EXPECT_EQ(21, piece.width);
  EXPECT_FLOAT_EQ(10.5f, piece.sourceXF);
  EXPECT_FLOAT_EQ(20.25f, piece.widthF);
  // Texture coordinates keep the fractions and are not widened to whole texels: left edge 10.5,
  // right edge 30.75, each over the texture width of 256.
  EXPECT_FLOAT_EQ(10.5f / 256.0f, piece.vertices[0].u);
  EXPECT_FLOAT_EQ(30.75f / 256.0f, piece.vertices[1].u);
}

}  // namespace
