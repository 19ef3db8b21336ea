// Vertex and index buffer uploads through the recording layer: the lock covers exactly the
// elements written, a missing buffer writes nothing, a refused lock is logged, and a released
// buffer leaves neither its slot nor the cache holding it.
#include "media/windows/d3d9/d3d9_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/shader_handles.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::LogCapture;
using TestSupport::Utf8;

struct Lock {
  UINT offset, size;
};
std::vector<Lock> locks;
std::vector<uint8_t> bufferBytes(256, 0xEE);
bool refuseLocks = false;

class D3D9Buffers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_D3D9StateCache = {};
    locks.clear();
    std::fill(bufferBytes.begin(), bufferBytes.end(), 0xEE);
    refuseLocks = false;
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    // The call is recorded before the refusal check, so a refused lock still shows among the
    // layer's calls but adds nothing to locks. The recorded text holds the flags and leaves out
    // offset and size.
    g_D3D9Calls.BufLock = [](IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags) -> HRESULT {
      D3D9RecordingLayer::current->Record("BufLock " + D3D9RecordingLayer::current->NameOf(buffer) + " " +
                                          std::to_string(flags));
      if (refuseLocks) return D3DERR_INVALIDCALL;
      locks.push_back({offset, size});
      *data = bufferBytes.data() + offset;
      return D3D_OK;
    };
    // The record points into itself here, so a copy of it would still use this record's slots.
    record.backEnd = &record.backEndArea;
    record.elementSize = 12;
    record.elementCount = 20;
  }
  D3D9RecordingLayer layer;
  BufferHandleData record = {};
};

TEST_F(D3D9Buffers, WritesLockExactlyTheElementsGiven) {
  record.backEnd->objects[0] = layer.MakeObject("vertex buffer");
  std::vector<uint8_t> data(36);
  // The values run from 1 to 36 and so differ from the 0xEE filler.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  // Starting at element 2 with 12 bytes each gives offset 24, and 3 elements give 36 bytes. Bytes
  // 24 to 59 change, so 23 and 60 are the neighbours that must keep the filler.
  ASSERT_EQ(Graphics_Hardware_D3D9_SetVertexBufferData_PF(&record, 2, data.data(), 3), 0);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].offset, 24u);
  EXPECT_EQ(locks[0].size, 36u);
  EXPECT_EQ(std::memcmp(bufferBytes.data() + 24, data.data(), 36), 0);
  EXPECT_EQ(bufferBytes[23], 0xEE);
  EXPECT_EQ(bufferBytes[60], 0xEE);
  const std::vector<std::string> expected = {"BufLock vertex buffer 0", "BufUnlock vertex buffer"};
  EXPECT_EQ(layer.calls(), expected);
  // Index buffers the same way, with 2-byte elements.
  record.elementSize = 2;
  layer.ClearCalls();
  ASSERT_EQ(Graphics_Hardware_D3D9_SetIndexBufferData_PF(&record, 5, data.data(), 4), 0);
  EXPECT_EQ(locks.back().offset, 10u);
  EXPECT_EQ(locks.back().size, 8u);
  // Nothing to write: no lock of the whole buffer.
  layer.ClearCalls();
  // Direct3D 9 takes offset 0 with size 0 as a lock of the whole buffer, so a count of 0 has to
  // return before locking, and it counts as success.
  EXPECT_EQ(Graphics_Hardware_D3D9_SetIndexBufferData_PF(&record, 0, data.data(), 0), 0);
  EXPECT_TRUE(layer.calls().empty());
}

TEST_F(D3D9Buffers, MissingBufferWritesNothingAndRefusedLockFails) {
  const std::vector<uint8_t> data(24, 7);
  EXPECT_EQ(Graphics_Hardware_D3D9_SetVertexBufferData_PF(&record, 0, data.data(), 2), 0);
  EXPECT_EQ(Graphics_Hardware_D3D9_SetIndexBufferData_PF(&record, 0, data.data(), 2), 0);
  EXPECT_TRUE(layer.calls().empty());
  EXPECT_EQ(bufferBytes[0], 0xEE);
  record.backEnd->objects[0] = layer.MakeObject("buffer");
  refuseLocks = true;
  {
    LogCapture log;
    EXPECT_EQ(Graphics_Hardware_D3D9_SetVertexBufferData_PF(&record, 0, data.data(), 2), -1);
    EXPECT_TRUE(log.Contains(Utf8(u8"頂点バッファのロックに失敗しました")));
  }
  {
    LogCapture log;
    EXPECT_EQ(Graphics_Hardware_D3D9_SetIndexBufferData_PF(&record, 0, data.data(), 2), -1);
    EXPECT_TRUE(log.Contains(Utf8(u8"インデックスバッファのロックに失敗しました")));
  }
  // A lock that failed must not be paired with an unlock.
  EXPECT_TRUE(layer.CallsStartingWith("BufUnlock").empty());
  EXPECT_EQ(bufferBytes[0], 0xEE);
}

TEST_F(D3D9Buffers, ReleaseClearsTheSlotAndTheCache) {
  void* buffer = layer.MakeObject("vertex buffer");
  record.backEnd->objects[0] = buffer;
  g_D3D9StateCache.vertexBuffer = static_cast<IDirect3DVertexBuffer9*>(buffer);
  // A different object in the index slot shows that the release clears the cache entry for its own
  // buffer and leaves the other alone.
  g_D3D9StateCache.indexBuffer = static_cast<IDirect3DIndexBuffer9*>(layer.MakeObject("other"));
  ASSERT_EQ(Graphics_Hardware_D3D9_ReleaseBufferObject_PF(&record), 0);
  EXPECT_EQ(record.backEnd->objects[0], nullptr);
  EXPECT_EQ(g_D3D9StateCache.vertexBuffer, nullptr);
  EXPECT_NE(g_D3D9StateCache.indexBuffer, nullptr);
  EXPECT_EQ(layer.calls(), std::vector<std::string>{"Release vertex buffer"});
  // Again: nothing more.
  ASSERT_EQ(Graphics_Hardware_D3D9_ReleaseBufferObject_PF(&record), 0);
  EXPECT_EQ(layer.calls().size(), 1u);
}

}  // namespace
