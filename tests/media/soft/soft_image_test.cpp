// SoftImage handles: registration, creation, capture, deletion and stale handles.

#include "media/soft/soft_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace DiVod;

// Registers the SoftImage type around each test. SetUp insists on 0, so a type left registered by
// an earlier test would stop the next one. TearDown ignores its result, so a test may unregister
// the type itself.
class SoftImageHandles : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SoftImage_RegisterType(), 0); }
  void TearDown() override { SoftImage_UnregisterType(); }
};

TEST_F(SoftImageHandles, LifecycleFollowsTheHandleRules) {
  EXPECT_EQ(SoftImage_RegisterType(), -1) << "second registration";
  EXPECT_EQ(HandleTypeTable[HandleType_SoftImage].maximum, SoftImageMaximum);

  HandleId handle = SoftImage_NewXRGB8(6, 4);
  ASSERT_GE(handle, 0);
  BASEIMAGE* image = SoftImage_GetImage(handle);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 6);
  EXPECT_EQ(image->height, 4);
  EXPECT_EQ(image->format.colorBitDepth, 32);
  EXPECT_EQ(image->format.redMask, 0xFF0000u);
  EXPECT_EQ(image->format.alphaWidth, 0);

  // Keeps the low bits of a live handle and swaps its type field, so the refusal has to come from
  // the type. The real handle stays live for the Free that returns 0 below.
  HandleId graphLike = (HandleType_Graph << HandleTypeShift) | (handle & ~HandleTypeMask);
  EXPECT_EQ(SoftImage_Free(graphLike), -1) << "a handle of another type";
  EXPECT_EQ(SoftImage_Free(-1), -1);
  EXPECT_EQ(SoftImage_Free(handle), 0);
  EXPECT_EQ(SoftImage_Free(handle), -1) << "freed twice";
  EXPECT_EQ(SoftImage_GetImage(handle), nullptr);
  EXPECT_EQ(SoftImage_CaptureScreen(0, 0, 6, 4, handle), -1) << "stale handle";
}

TEST_F(SoftImageHandles, CaptureWithoutADrawScreenFailsAndKeepsTheImage) {
  HandleId handle = SoftImage_NewXRGB8(320, 240);
  ASSERT_GE(handle, 0);
  BASEIMAGE* image = SoftImage_GetImage(handle);
  // A known fill, so a refused capture that wrote even one different byte would show in the loop
  // below.
  std::fill(image->pixels, image->pixels + image->pitch * image->height, 0x5A);
  EXPECT_EQ(SoftImage_CaptureScreen(0, 0, 640, 480, handle), -1);
  for (int i = 0; i < image->pitch * image->height; ++i) ASSERT_EQ(image->pixels[i], 0x5A);
  EXPECT_EQ(SoftImage_Free(handle), 0);
}

TEST_F(SoftImageHandles, DeleteAllAndUnregisterEndEveryHandle) {
  std::vector<HandleId> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(SoftImage_NewXRGB8(2 + i, 2));
  for (HandleId h : handles) ASSERT_GE(h, 0);
  EXPECT_EQ(Handle_GetCount(HandleType_SoftImage), 3);
  SoftImage_DeleteAll();
  EXPECT_EQ(Handle_GetCount(HandleType_SoftImage), 0);
  for (HandleId h : handles) EXPECT_EQ(SoftImage_Free(h), -1);

  HandleId kept = SoftImage_NewXRGB8(2, 2);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(SoftImage_UnregisterType(), 0);
  EXPECT_EQ(SoftImage_UnregisterType(), -1) << "not registered";
  EXPECT_EQ(SoftImage_Free(kept), -1);
  // Registering again shows that the type can come back after being unregistered, and gives
  // TearDown something to undo.
  EXPECT_EQ(SoftImage_RegisterType(), 0);
}

TEST_F(SoftImageHandles, RefusedAllocationDeletesTheHandle) {
  // The count of 0 below shows that a refused width leaves no handle behind.
  EXPECT_EQ(SoftImage_NewXRGB8(-1, 5), -1);
  EXPECT_EQ(Handle_GetCount(HandleType_SoftImage), 0);
}

}  // namespace
