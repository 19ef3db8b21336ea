// The shader-constant bank as tables of device calls: a higher active set takes a register over
// and gives it back when it unsets it, inactive sets write without sending, a mask change sends
// only the runs whose owner changed, the used ranges merge and split, and runs outside the bank
// are refused.
#include "media/windows/d3d9/d3d9_const_bank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;

using Ranges = std::vector<std::pair<int, int>>;

// Checks the constant bank on two levels: the list of used register ranges that a set keeps, and
// the whole bank with its device calls recorded. Every set stores its own values, the owner table
// names the set whose value stands in a register, and a device copy mirrors what the registers
// should hold. Bit n of the active mask switches set n on, and the highest active set using a
// register owns it. Writing, unsetting and changing the mask all move ownership, and the tests
// follow that through the owner table, the device copy and the calls.
Ranges RangesOf(const D3D9ConstSetRecord& record) {
  Ranges ranges;
  // Entries past rangeCount are not part of the list. The end is exclusive, so registers 4 to 9
  // read as {4, 10}.
  for (int i = 0; i < record.rangeCount; ++i) ranges.emplace_back(record.ranges[i].first, record.ranges[i].end);
  return ranges;
}

TEST(D3D9ConstRanges, AddingMergesAndRemovingSplits) {
  struct Step {
    bool add;
    int start, count;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Ranges expected;
  };
  // Steps give a start and a count, while results give a start and an exclusive end. Adding 12
  // registers from 1 covers 1 to 12, reaches into {12, 14} and so yields {0, 14}. Removing 10 from
  // 2 takes out 2 to 11: {0, 4} shrinks to {0, 2}, {6, 8} disappears and {10, 14} becomes {12,
  // 14}.
  const Case cases[] = {
      {"touching ranges merge", {{true, 4, 4}, {true, 8, 2}}, {{4, 10}}},
      {"removing the middle splits", {{true, 4, 6}, {false, 5, 1}}, {{4, 5}, {6, 10}}},
      {"a range before the first goes in front", {{true, 10, 2}, {true, 2, 3}}, {{2, 5}, {10, 12}}},
      {"one that ends where the first starts joins it", {{true, 10, 2}, {true, 7, 3}}, {{7, 12}}},
      {"a gap between two", {{true, 0, 2}, {true, 20, 2}, {true, 10, 2}}, {{0, 2}, {10, 12}, {20, 22}}},
      {"a range over several swallows them", {{true, 0, 2}, {true, 4, 2}, {true, 8, 2}, {true, 12, 2}, {true, 1, 12}},
       {{0, 14}}},
      {"a range reaching into the next joins it", {{true, 0, 2}, {true, 6, 4}, {true, 1, 6}}, {{0, 10}}},
      {"a range inside changes nothing", {{true, 0, 10}, {true, 3, 2}}, {{0, 10}}},
      {"count 0 does nothing", {{true, 0, 4}, {true, 8, 0}, {false, 1, 0}}, {{0, 4}}},
      {"removing across ranges trims both ends",
       {{true, 0, 4}, {true, 6, 2}, {true, 10, 4}, {false, 2, 10}},
       {{0, 2}, {12, 14}}},
      {"removing outside changes nothing", {{true, 4, 4}, {false, 10, 2}, {false, 0, 2}}, {{4, 8}}},
      {"removing everything empties the list", {{true, 4, 4}, {true, 10, 2}, {false, 0, 256}}, {}},
      {"the last register", {{true, 250, 6}, {false, 255, 1}}, {{250, 255}}},
  };
  for (const Case& c : cases) {
    D3D9ConstSetRecord record = {};
    for (const Step& step : c.steps)
      Graphics_D3D9_ShaderConstBank_UpdateUsedRanges(&record, step.add ? 1 : 0, step.start, step.count);
    EXPECT_EQ(RangesOf(record), c.expected) << c.name;
  }
}

class D3D9ConstBank : public ::testing::Test {
 protected:
  void SetUp() override {
    bank = std::make_unique<D3D9ShaderConstBank>();
    Graphics_D3D9_ShaderConstBank_Init(bank.get());
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    // The bank sends nothing to the device while this is 0, so the call checks depend on it.
    g_GraphicsSystem.shaderSupport = 1;
  }
  void TearDown() override { g_GraphicsSystem.shaderSupport = 0; }
  void SetFloat(int set, int reg, float value, int kind = D3D9Const_VertexFloat) {
    // The four components differ, and the first is the value itself, which is what DeviceFloat
    // reads back.
    const float v[4] = {value, value + 1, value + 2, value + 3};
    Graphics_D3D9_ShaderConstBank_Set(bank.get(), kind, set, reg, v, 1, 1);
  }
  // Reads the bank's own copy of the registers, not the device. A float register holds four
  // floats, hence the step of 4.
  float DeviceFloat(int reg, int kind = D3D9Const_VertexFloat) const {
    return reinterpret_cast<const float*>(bank->device[kind].data)[reg * 4];
  }
  std::unique_ptr<D3D9ShaderConstBank> bank;
  D3D9RecordingLayer layer;
};

TEST_F(D3D9ConstBank, InitSetsSlotCountsUnitSizesAndNoOwners) {
  // Both tables go by kind: float, integer and boolean registers for the vertex shader, then the
  // same for the pixel shader. Float and integer registers take four 4-byte components, and a
  // boolean one a single 4-byte BOOL.
  const int slots[] = {256, 16, 16, 224, 16, 16};
  const int units[] = {16, 16, 4, 16, 16, 4};
  for (int kind = 0; kind < D3D9Const_KindCount; ++kind) {
    for (int set = 0; set < D3D9ConstSetCount; ++set) {
      EXPECT_EQ(bank->sets[kind][set].slotCount, slots[kind]);
      EXPECT_EQ(bank->sets[kind][set].unitSize, units[kind]);
    }
    // The owner table has 256 entries for each kind, also for those with 16 registers, so its
    // first and last entries are checked.
    EXPECT_EQ(bank->owner[kind][0], D3D9ConstNoOwner);
    EXPECT_EQ(bank->owner[kind][255], D3D9ConstNoOwner);
  }
  EXPECT_EQ(bank->activeMask, 0u);
}

TEST_F(D3D9ConstBank, HigherSetTakesTheRegisterAndGivesItBack) {
  // Mask 9 is bits 0 and 3, so sets 0 and 3 are active.
  ASSERT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 9), 0);
  layer.ClearCalls();
  SetFloat(0, 10, 1.0f);
  SetFloat(3, 10, 5.0f);
  EXPECT_EQ(DeviceFloat(10), 5.0f);
  // Set 0 writes again under set 3: the device keeps set 3's value.
  SetFloat(0, 10, 2.0f);
  EXPECT_EQ(DeviceFloat(10), 5.0f);
  EXPECT_EQ(bank->owner[D3D9Const_VertexFloat][10], 3);
  // Register 10 falls back to 2.0, the value set 0 wrote while it was covered, so a covered write
  // has to be stored even though it does not reach the device copy.
  Graphics_D3D9_ShaderConstBank_Unset(bank.get(), D3D9Const_VertexFloat, 3, 10, 1);
  EXPECT_EQ(DeviceFloat(10), 2.0f);
  EXPECT_EQ(bank->owner[D3D9Const_VertexFloat][10], 0);
  // Three writes and one unset make four calls. The covered write by set 0 is among them, although
  // the device copy stayed at 5.0.
  const std::vector<std::string> expected(4, "SetVertexShaderConstantF 10 & 1");
  EXPECT_EQ(layer.calls(), expected);
  // Unsetting a register no lower set uses leaves it without owner and sends nothing.
  layer.ClearCalls();
  SetFloat(3, 20, 7.0f);
  Graphics_D3D9_ShaderConstBank_Unset(bank.get(), D3D9Const_VertexFloat, 3, 20, 1);
  EXPECT_EQ(bank->owner[D3D9Const_VertexFloat][20], D3D9ConstNoOwner);
  // The single call comes from the write; the unset had no lower value to send.
  EXPECT_EQ(layer.calls().size(), 1u);
}

TEST_F(D3D9ConstBank, InactiveSetsWriteWithoutSendingUntilAMaskTakesThemIn) {
  ASSERT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 1), 0);
  SetFloat(0, 4, 1.0f);
  layer.ClearCalls();
  SetFloat(2, 4, 8.0f);
  SetFloat(2, 5, 9.0f);
  EXPECT_TRUE(layer.calls().empty());
  EXPECT_EQ(DeviceFloat(4), 1.0f);
  // The same mask again: nothing.
  EXPECT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 1), 0);
  EXPECT_TRUE(layer.calls().empty());
  // Mask 5 adds set 2 to set 0. Registers 4 and 5 both change owner and lie side by side, so they
  // go out as one run of 2.
  ASSERT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 5), 0);
  EXPECT_EQ(layer.calls(), std::vector<std::string>{"SetVertexShaderConstantF 4 & 2"});
  EXPECT_EQ(DeviceFloat(4), 8.0f);
  EXPECT_EQ(DeviceFloat(5), 9.0f);
  // Back to set 0: register 4 returns to it, register 5 keeps set 2's value on the device.
  layer.ClearCalls();
  ASSERT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 1), 0);
  EXPECT_EQ(layer.calls(), std::vector<std::string>{"SetVertexShaderConstantF 4 & 1"});
  EXPECT_EQ(DeviceFloat(4), 1.0f);
  EXPECT_EQ(DeviceFloat(5), 9.0f);
  EXPECT_EQ(bank->owner[D3D9Const_VertexFloat][5], D3D9ConstNoOwner);
}

TEST_F(D3D9ConstBank, MaskChangeSendsRunsOfEveryKindUpToTheLastRegister) {
  ASSERT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 1), 0);
  // The runs here end at the last register of their kind: 255 for vertex floats, 15 for pixel
  // booleans and 223 for pixel floats. No later register with another owner closes them, so the
  // end of the table has to.
  for (int reg = 250; reg < 256; ++reg) SetFloat(0, reg, static_cast<float>(reg));
  for (int reg = 252; reg < 256; ++reg) SetFloat(1, reg, static_cast<float>(reg) + 1000.0f);
  const BOOL flags[2] = {TRUE, TRUE};
  Graphics_D3D9_ShaderConstBank_Set(bank.get(), D3D9Const_PixelBool, 1, 14, flags, 2, 1);
  SetFloat(1, 223, 3.0f, D3D9Const_PixelFloat);
  layer.ClearCalls();
  ASSERT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 3), 0);
  const std::vector<std::string> expected = {"SetVertexShaderConstantF 252 & 4", "SetPixelShaderConstantF 223 & 1",
                                             "SetPixelShaderConstantB 14 & 2"};
  EXPECT_EQ(layer.calls(), expected);
  EXPECT_EQ(DeviceFloat(255), 1255.0f);
  EXPECT_EQ(reinterpret_cast<const BOOL*>(bank->device[D3D9Const_PixelBool].data)[15], TRUE);
  // Set 1 gone: set 0 owns 252-255 again, with count 256 - 252.
  layer.ClearCalls();
  // The pixel registers lose their owner here as well, but set 0 holds nothing for them, so the
  // vertex run is the one call.
  ASSERT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 1), 0);
  EXPECT_EQ(layer.calls(), std::vector<std::string>{"SetVertexShaderConstantF 252 & 4"});
  EXPECT_EQ(DeviceFloat(255), 255.0f);
}

TEST_F(D3D9ConstBank, WithoutShadersOrDeviceTheBankKeepsTheValues) {
  ASSERT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 1), 0);
  g_GraphicsSystem.shaderSupport = 0;
  layer.ClearCalls();
  SetFloat(0, 3, 4.0f);
  // Nothing sent, but the device copy holds what a restore loads.
  EXPECT_TRUE(layer.calls().empty());
  EXPECT_EQ(DeviceFloat(3), 4.0f);
  g_D3D9Api.device = nullptr;
  SetFloat(0, 3, 6.0f);
  // Register 3 starts at float 12. The set keeps the new value even with no device to send it to.
  EXPECT_EQ(reinterpret_cast<const float*>(bank->sets[D3D9Const_VertexFloat][0].data)[12], 6.0f);
  EXPECT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 3), -1);
  // The source is null, so the call has to fail before reading from it.
  EXPECT_EQ(Graphics_D3D9_ShaderConstBank_Upload(bank.get(), 0, 0, nullptr, 1), -1);
}

// A model palette of 54 matrices from register 94 ends at the last vertex register; anything
// reaching past a kind's registers, or naming no kind or set, is refused and changes nothing.
TEST_F(D3D9ConstBank, RunsOutsideTheBankAreRefused) {
  ASSERT_EQ(Graphics_D3D9_ShaderConstBank_SetActiveSets(bank.get(), 1), 0);
  std::vector<float> values(4 * 300, 9.0f);
  // 54 matrices of 3 registers make 162, and 94 + 162 = 256, exactly the end of the vertex
  // registers. A 55th would reach 259.
  ASSERT_EQ(
      Graphics_D3D9_ShaderConstBank_Set(bank.get(), D3D9Const_VertexFloat, 0, 94, values.data(), 162, 1), 0);
  EXPECT_EQ(DeviceFloat(255), 9.0f);
  layer.ClearCalls();
  // A copy of the whole bank lets one comparison catch a change to any value, owner or range.
  const auto before = std::make_unique<D3D9ShaderConstBank>(*bank);
  struct Case {
    const char* what;
    int kind, set, start, count;
  };
  const Case cases[] = {
      {"55 matrices from register 94", D3D9Const_VertexFloat, 0, 94, 165},
      {"past the 224 pixel registers", D3D9Const_PixelFloat, 0, 220, 8},
      {"past the 16 integer registers", D3D9Const_VertexInt, 0, 15, 2},
      {"a negative start", D3D9Const_VertexFloat, 0, -1, 2},
      {"a negative count", D3D9Const_VertexFloat, 0, 4, -1},
      {"no such kind", D3D9Const_KindCount, 0, 0, 1},
      {"no such set", D3D9Const_VertexFloat, D3D9ConstSetCount, 0, 1},
      {"a negative set", D3D9Const_VertexFloat, -1, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        Graphics_D3D9_ShaderConstBank_Set(bank.get(), c.kind, c.set, c.start, values.data(), c.count, 1), -1)
        << c.what;
    EXPECT_EQ(Graphics_D3D9_ShaderConstBank_Unset(bank.get(), c.kind, c.set, c.start, c.count), -1) << c.what;
    // Upload takes no set, so the cases with a bad set do not apply to it.
    if (c.set == 0) {
      EXPECT_EQ(Graphics_D3D9_ShaderConstBank_Upload(bank.get(), c.kind, c.start, values.data(), c.count), -1)
          << c.what;
    }
  }
  EXPECT_TRUE(layer.calls().empty());
  EXPECT_EQ(std::memcmp(before.get(), bank.get(), sizeof(D3D9ShaderConstBank)), 0);
  D3D9ConstSetRecord record = {};
  // 250 + 7 = 257 is one past the end. The next run would end at 1, inside the bank, and is
  // refused for its negative start alone.
  EXPECT_EQ(Graphics_D3D9_ShaderConstBank_UpdateUsedRanges(&record, 1, 250, 7), -1);
  EXPECT_EQ(Graphics_D3D9_ShaderConstBank_UpdateUsedRanges(&record, 1, -2, 3), -1);
  EXPECT_EQ(record.rangeCount, 0);
}

}  // namespace
