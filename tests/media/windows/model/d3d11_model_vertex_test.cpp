// The arithmetic of the Direct3D 11 model buffers: vertex sizes and layout, list formats,
// group placement, instance copies and the scratch block's rounding.
#include "media/windows/model/d3d11_model_vertex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/base/memory.h"
#include "media/model/model_backend.h"
#include "media/windows/d3d11/d3d11_buffers.h"

namespace {

using namespace DiVod;

// The sizes add up from parts: 64 bytes for the rigid vertex, 24 more for a normal map, and 20 for
// each set of four bones. Eight bones with a normal map is 64 + 24 + 40 = 128. Comparing with the
// input layout catches a change made to the writer's size but not to the element table, or the
// reverse.
TEST(D3D11ModelVertex, SizesOfTheSixFormatsMatchTheirInputLayouts) {
  struct Case {
    const char* what;
    int normalMap, skinKind, size;
  };
  const Case cases[] = {
      {"rigid", 0, 0, 64},           {"rigid with normal map", 1, 0, 88}, {"four bones", 0, 1, 84},
      {"four bones, normal map", 1, 1, 108}, {"eight bones", 0, 2, 104},      {"eight bones, normal map", 1, 2, 128},
      {"an unknown skin kind adds nothing", 0, 5, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MV1_D3D11_VertexSize(c.normalMap, c.skinKind), c.size) << c.what;
    // The unknown kind is checked for its size only; no layout is requested for it.
    if (c.skinKind > 2) continue;
    // The layout's last element ends where the vertex ends.
    D3D11_INPUT_ELEMENT_DESC elements[D3D11ModelLayoutMaxElements];
    const int count = Graphics_D3D11_ModelLayoutElements(c.normalMap, c.skinKind, elements);
    const D3D11_INPUT_ELEMENT_DESC& last = elements[count - 1];
    // Covers the formats that can end a vertex here: four floats are 16 bytes, three are 12, and
    // everything else is taken as 4. A layout ending in another width would need a new branch. The
    // check also relies on the last element having the highest offset.
    const int lastSize = last.Format == DXGI_FORMAT_R32G32B32A32_FLOAT ? 16 : last.Format == DXGI_FORMAT_R32G32B32_FLOAT ? 12 : 4;
    EXPECT_EQ(static_cast<int>(last.AlignedByteOffset) + lastSize, c.size) << c.what;
  }
}

// The instanced flag changes the answer for rigid lists only, since copies need a bone slot to
// carry their own matrix; an eight-bone list stays at kind 2. A result of -1 tells the caller that
// the list has no format.
TEST(D3D11ModelVertex, ListTypesChooseTheirSkinKind) {
  struct Case {
    const char* what;
    int type, instanced, kind;
  };
  const Case cases[] = {
      {"rigid", 0, 0, 0},
      {"rigid in an instanced base draws through the four-bone format", 0, 1, 1},
      {"four bones", 1, 0, 1},
      {"eight bones", 2, 1, 2},
      {"skinned on the processor keeps the rigid format", 3, 0, 0},
      {"an unknown type has no format", 4, 0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(MV1_D3D11_ListSkinKind(c.type, c.instanced), c.kind) << c.what;
}

TEST(D3D11ModelVertex, WriterSwapsColourBytesTriplesBoneSlotsAndFillsMissingCoordinates) {
  const float position[3] = {1, 2, 3}, normal[3] = {0, 0, 1}, tangent[3] = {1, 0, 0}, binormal[3] = {0, 1, 0};
  const float uv0[2] = {0.25f, 0.75f};
  // 53 is the last of the 54 bone slots, so it tests the largest value that the tripled byte has
  // to hold.
  const uint8_t bones0[4] = {0, 1, 2, 53}, bones1[4] = {4, 5, 6, 7};
  const float weights0[4] = {0.5f, 0.25f, 0.125f, 0.125f}, weights1[4] = {0, 0, 0, 0};
  // Eight spare bytes follow the 128-byte vertex, and the 0xEE fill makes a write past the end
  // visible.
  std::vector<uint8_t> bytes(MV1_D3D11_VertexSize(1, 2) + 8, 0xEE);
  uint8_t* cursor = bytes.data();
  // The cursor is passed by address and moves on by the size of the vertex written, so successive
  // calls can fill a buffer one vertex after another.
  MV1_D3D11_WriteVertex(&cursor, position, normal, 0x44332211u, 0x88776655u, uv0, nullptr, tangent, binormal, bones0,
                        weights0, bones1, weights1);
  EXPECT_EQ(cursor - bytes.data(), 128);
  EXPECT_EQ(bytes[128], 0xEE) << "nothing is written past the vertex";
  D3D11ModelVertex head;
  std::memcpy(&head, bytes.data(), sizeof(head));
  EXPECT_EQ(head.position[2], 3.0f);
  // The bytes of 0x44332211 lie in memory as 11 22 33 44 on a little-endian machine. The writer
  // exchanges the first and third and leaves the second and fourth, giving 33 22 11 44.
  const uint8_t diffuse[4] = {0x33, 0x22, 0x11, 0x44}, specular[4] = {0x77, 0x66, 0x55, 0x88};
  EXPECT_EQ(std::memcmp(head.diffuse, diffuse, 4), 0);
  EXPECT_EQ(std::memcmp(head.specular, specular, 4), 0);
  const float coordinate0[4] = {0.25f, 0.75f, 1, 1}, coordinate1[4] = {0, 0, 1, 1};
  EXPECT_EQ(std::memcmp(head.uv0, coordinate0, 16), 0);
  EXPECT_EQ(std::memcmp(head.uv1, coordinate1, 16), 0) << "a missing set becomes (0, 0, 1, 1)";
  float tangentRead[3];
  // In this format the tangent is at 64, the binormal at 76, the first bone bytes at 88 with their
  // weights at 92, and the second bone bytes at 108 with weights from 112 to the end at 128.
  std::memcpy(tangentRead, bytes.data() + 64, 12);
  EXPECT_EQ(tangentRead[0], 1.0f);
  // A bone slot is written as three times its number, so slot 53 becomes 159 and still fits in a
  // byte.
  const uint8_t tripled0[4] = {0, 3, 6, 159}, tripled1[4] = {12, 15, 18, 21};
  EXPECT_EQ(std::memcmp(bytes.data() + 88, tripled0, 4), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 92, weights0, 16), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 108, tripled1, 4), 0);
}

// A list opens a new group when the sum would reach a limit, not only when it would pass it:
// 0xC0000 - 300 indices plus 300 is exactly the limit and opens one, a single index less does not.
// A group counts as empty only when both totals are zero, and an empty group accepts a list of any
// size, since moving it to another empty group would gain nothing.
TEST(D3D11ModelVertex, GroupPlacementOpensANewGroupBeforeALimitButNeverLeavesOneEmpty) {
  struct Case {
    const char* what;
    D3D11ModelGroupTotals current;
    int vertices, indices, newGroup;
  };
  const Case cases[] = {
      {"fits", {1000, 3000}, 1000, 3000, 0},
      {"indices reaching the limit", {10, 0xC0000 - 300}, 10, 300, 1},
      {"indices one below the limit", {10, 0xC0000 - 301}, 10, 300, 0},
      {"vertices reaching the limit", {0x60000 - 100, 30}, 100, 3, 1},
      {"vertices one below the limit", {0x60000 - 101, 30}, 100, 3, 0},
      {"an empty group takes even a list past both limits", {0, 0}, 0x70000, 0xD0000, 0},
      {"a group with vertices only is not empty", {5, 0}, 0x60000, 3, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(MV1_D3D11_NeedsNewGroup(c.current, c.vertices, c.indices), c.newGroup) << c.what;
}

// The copies both back ends store and draw per call: every copy's matrices inside the 54 bone
// slots, every index inside 16 bits.
TEST(D3D11ModelVertex, InstanceCopiesKeepTheBoneSlotsAndSixteenBitIndicesInRange) {
  struct Case {
    const char* what;
    int type, bones, vertexCount, batch, instanced, copies;
  };
  const Case cases[] = {
      {"not instanced: one copy", ModelTriangleList_Rigid, 0, 100, 8, 0, 1},
      {"small lists take the whole batch", ModelTriangleList_Rigid, 0, 100, 8, 1, 8},
      {"exactly 65,536 vertices over all copies", ModelTriangleList_Rigid, 0, 8192, 8, 1, 8},
      {"one vertex more cuts a copy", ModelTriangleList_Rigid, 0, 8193, 8, 1, 7},
      {"a list of 65,536 vertices keeps one copy", ModelTriangleList_Rigid, 0, 65536, 4, 1, 1},
      {"a batch count of 0 still draws one copy", ModelTriangleList_Rigid, 0, 10, 0, 1, 1},
      {"rigid copies take one slot each", ModelTriangleList_Rigid, 0, 4, 16384, 1, 54},
      {"two bones a copy", ModelTriangleList_Skin4, 2, 4, 16384, 1, 27},
      {"seven bones a copy", ModelTriangleList_Skin8, 7, 4, 16384, 1, 7},
      {"54 bones: one copy", ModelTriangleList_Skin4, 54, 4, 16384, 1, 1},
      {"a batch inside the slots stays", ModelTriangleList_Skin4, 4, 4, 13, 1, 13},
      {"a batch one past the slots is cut", ModelTriangleList_Skin4, 4, 4, 14, 1, 13},
  };
  // The result is the smallest of the batch count, 65,536 divided by the vertex count and 54
  // divided by the bones used, but at least one. For 8193 vertices the division leaves 7 copies;
  // for 4 bones, 54 / 4 leaves 13.
  for (const Case& c : cases) {
    ModelTriangleList list = {};
    list.type = static_cast<uint16_t>(c.type);
    list.bonesUsed = c.bones;
    list.vertexCount = c.vertexCount;
    list.instanceBatchCount = c.batch;
    const int copies = MV1_InstanceBatchCopies(&list, c.instanced);
    EXPECT_EQ(copies, c.copies) << c.what;
    // The left side is the highest index the copies can use. The product is widened first so that
    // a wrong, very large copy count cannot overflow and slip under the bound.
    EXPECT_LE(static_cast<long long>(copies) * c.vertexCount - 1, 65535) << c.what;
    // A list without bones still takes one slot a copy, for the matrix that places it.
    EXPECT_LE(copies * (c.bones < 1 ? 1 : c.bones), 54) << c.what;
  }
}

// The size is the request rounded up to a multiple of 16 plus 16384 spare bytes: 100 becomes 112 +
// 16384 = 16496. The spare part lets slightly larger later requests reuse the same block.
TEST(D3D11ModelVertex, ScratchBlockRoundsUpAndIsReusedForSmallerRequests) {
  struct Case {
    int size, rounded;
  };
  const Case cases[] = {{0, 16384}, {1, 16400}, {100, 16496}, {16, 16400}, {17, 16416}};
  for (const Case& c : cases) EXPECT_EQ(MV1_D3D11_ScratchSizeFor(c.size), c.rounded) << c.size;

  // The scratch block is global state, so the test drops whatever may be held before it measures
  // sizes.
  MV1_D3D11_FreeScratchBuffer();
  ASSERT_EQ(MV1_D3D11_ReserveScratchBuffer(100), 0);
  EXPECT_EQ(MV1_D3D11_ScratchBufferSize(), 16496);
  void* first = MV1_D3D11_ScratchBuffer();
  ASSERT_NE(first, nullptr);
  const int blocks = Mem_GetBlockCount();
  // The request is compared with the rounded size of the block, not with the 100 bytes first asked
  // for. 16496 therefore still fits, and 16497 below is the first size that forces a new block of
  // 16512 + 16384 = 32896 bytes.
  EXPECT_EQ(MV1_D3D11_ReserveScratchBuffer(16496), 0);
  EXPECT_EQ(MV1_D3D11_ReserveScratchBuffer(5), 0);
  EXPECT_EQ(MV1_D3D11_ScratchBuffer(), first) << "requests up to the size reuse the block";
  // An unchanged block count shows that the two calls allocated nothing, which an equal pointer
  // alone would not prove.
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
  EXPECT_EQ(MV1_D3D11_ReserveScratchBuffer(16497), 0);
  EXPECT_EQ(MV1_D3D11_ScratchBufferSize(), MV1_D3D11_ScratchSizeFor(16497));
  MV1_D3D11_FreeScratchBuffer();
  EXPECT_EQ(MV1_D3D11_ScratchBufferSize(), 0);
  EXPECT_EQ(MV1_D3D11_ScratchBuffer(), nullptr);
}

}  // namespace
