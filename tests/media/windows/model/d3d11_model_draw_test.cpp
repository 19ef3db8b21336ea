// The Direct3D 11 mesh drawing: the outline width rule.
#include <gtest/gtest.h>

#include "media/windows/model/d3d11_model.h"

namespace {

using namespace DiVod;

TEST(D3D11ModelDraw, OutlineIsWidenedToTheMinimumDotWidth) {
  struct Case {
    const char* what;
    float width, minimum;
    double screenLength;
    float expected;
  };
  const Case cases[] = {
      {"half a pixel against 1.125 widens by 2.25", 0.01f, 1.125f, 0.5, 0.01f * 2.25f},
      {"two pixels keep their width", 0.01f, 1.125f, 2.0, 0.01f},
      {"a minimum of 0 behaves as 1.125", 0.02f, 0.0f, 0.5, 0.02f * 2.25f},
      {"exactly the minimum keeps the width", 0.5f, 3.0f, 3.0, 0.5f},
      {"an outline of no length on screen grows by 1e7", 0.25f, 1.0f, 1e-9, 0.25f * 1e7f},
      {"width 0 stays 0", 0.0f, 2.0f, 0.0, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(MV1_D3D11_OutlineWidth(c.width, c.minimum, c.screenLength), c.expected) << c.what;
}

}  // namespace
