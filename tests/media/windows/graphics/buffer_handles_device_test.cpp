// Vertex and index buffer handles on Wine's Direct3D 11 and Direct3D 9 devices: made by the
// front end with their device buffers, written through the front end, and made again with
// their contents after a device rebuild, read back from the device.
#include <d3d11.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "tests/support/renderer_session.h"

namespace {

using namespace DiVod;
using TestSupport::Renderer;

// Both buffer types are read through the same BufferHandleData layout, so type has to be one of
// those two. The helpers below look the record up anew on each call and take objects[0] from it,
// so after a rebuild they see the device buffer the handle holds now.
BufferHandleData* Record(int type, int handle) {
  return reinterpret_cast<BufferHandleData*>(Handle_GetLoadedRecord(type, handle, 0));
}

// The bytes the device buffer of a handle holds; empty without one.
std::vector<uint8_t> DeviceBytes(int type, int handle) {
  const BufferHandleData* record = Record(type, handle);
  if (record == nullptr || record->backEnd->objects[0] == nullptr) return {};
  // The length comes from the handle's record, not from the device's description: 9 indices of 2
  // bytes give 18 bytes.
  const size_t size = static_cast<size_t>(record->elementCount) * record->elementSize;
  std::vector<uint8_t> bytes;
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    auto* buffer = static_cast<ID3D11Buffer*>(record->backEnd->objects[0]);
    D3D11_BUFFER_DESC desc = {};
    buffer->GetDesc(&desc);
    // The rest of the description, the byte width above all, stays as the source has it, because
    // CopyResource needs both buffers to be the same size. A staging buffer may have no bind
    // flags, and it is the kind the CPU can map for reading.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* staging = nullptr;
    if (g_GraphicsApi.device->CreateBuffer(&desc, nullptr, &staging) != S_OK) return {};
    g_GraphicsApi.context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Mapping for reading without flags waits until the queued copy is done. When it fails, bytes
    // stays empty, which no expected contents equal.
    if (g_GraphicsApi.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      const auto* data = static_cast<const uint8_t*>(mapped.pData);
      bytes.assign(data, data + size);
      g_GraphicsApi.context->Unmap(staging, 0);
    }
    staging->Release();
    return bytes;
  }
  void* data = nullptr;
  if (type == HandleType_VertexBuffer) {
    auto* buffer = static_cast<IDirect3DVertexBuffer9*>(record->backEnd->objects[0]);
    // Offset 0 and size 0 lock the whole buffer. Direct3D 9 lets the buffer be read in place, so
    // this path needs no staging copy.
    if (buffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK) return {};
    bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    buffer->Unlock();
  } else {
    auto* buffer = static_cast<IDirect3DIndexBuffer9*>(record->backEnd->objects[0]);
    if (buffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK) return {};
    bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    buffer->Unlock();
  }
  return bytes;
}

// The element size and format the device gives the buffer: Direct3D 9 its FVF or index format,
// Direct3D 11 its bind flags.
uint32_t DeviceKind(int type, int handle) {
  const BufferHandleData* record = Record(type, handle);
  // The 0 for a missing buffer is also the FVF expected of shader vertices on Direct3D 9, so in
  // that case it is the comparison of DeviceBytes that shows a buffer exists.
  if (record == nullptr || record->backEnd->objects[0] == nullptr) return 0;
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    D3D11_BUFFER_DESC desc = {};
    static_cast<ID3D11Buffer*>(record->backEnd->objects[0])->GetDesc(&desc);
    return desc.BindFlags;
  }
  if (type == HandleType_VertexBuffer) {
    D3DVERTEXBUFFER_DESC desc = {};
    static_cast<IDirect3DVertexBuffer9*>(record->backEnd->objects[0])->GetDesc(&desc);
    return desc.FVF;
  }
  D3DINDEXBUFFER_DESC desc = {};
  static_cast<IDirect3DIndexBuffer9*>(record->backEnd->objects[0])->GetDesc(&desc);
  return static_cast<uint32_t>(desc.Format);
}

// Whether a device buffer belongs to the device in use.
bool OfTheDeviceInUse(void* buffer) {
  if (buffer == nullptr) return false;
  if (g_GraphicsApiType == GraphicsApi_D3D11) {
    ID3D11Device* device = nullptr;
    static_cast<ID3D11Buffer*>(buffer)->GetDevice(&device);
    // GetDevice adds a reference, which has to be given back. Afterwards the pointer is only
    // compared, not followed.
    if (device != nullptr) device->Release();
    return device == g_GraphicsApi.device;
  }
  IDirect3DDevice9* device = nullptr;
  // Vertex and index buffers both derive from IDirect3DResource9, so one cast serves either type.
  static_cast<IDirect3DResource9*>(buffer)->GetDevice(&device);
  if (device != nullptr) device->Release();
  return device == g_D3D9Api.device;
}

class BufferHandlesOnDevices : public ::testing::TestWithParam<Renderer> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartLibraryOn(GetParam(), 320, 240, "buffer_handles_device_test"));
    started = true;
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp fails, so the flag keeps Library_End from being
    // called for a library that did not start.
    if (started) Library_End();
  }
  bool started = false;
};

TEST_P(BufferHandlesOnDevices, BuffersKeepTheirContentsThroughADeviceRebuild) {
  const bool d3d11 = GetParam() == TestSupport::kD3D11;
  struct Case {
    const char* name;
    int type, kind, count, elementSize;
    uint32_t deviceKind;  // Direct3D 9's; Direct3D 11 binds by type
  };
  // The loop after the rebuild pairs cases[i] with handles[i]. That holds because each case adds
  // exactly one handle, and a failed ASSERT leaves the test before the indices could shift.
  const Case cases[] = {
      {"3-D vertices", HandleType_VertexBuffer, 0, 5, kVertex3DSize, 0x2D2},
      {"shader vertices", HandleType_VertexBuffer, 1, 3, kVertex3DShaderSize, 0},
      {"16-bit indices", HandleType_IndexBuffer, 0, 9, 2, D3DFMT_INDEX16},
      {"32-bit indices", HandleType_IndexBuffer, 1, 7, 4, D3DFMT_INDEX32},
  };
  EXPECT_EQ(VertexBuffer_Create(0, 0), -1) << "no vertices";
  EXPECT_EQ(VertexBuffer_Create(4, 2), -1) << "no such vertex kind";
  EXPECT_EQ(IndexBuffer_Create(4, 2), -1) << "no such index kind";
  std::vector<int> handles;
  std::vector<std::vector<uint8_t>> contents;
  std::vector<uint32_t> kinds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool vertices = c.type == HandleType_VertexBuffer;
    const int handle = vertices ? VertexBuffer_Create(c.count, c.kind) : IndexBuffer_Create(c.count, c.kind);
    ASSERT_GT(handle, 0);
    const BufferHandleData* record = Record(c.type, handle);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->elementSize, c.elementSize);
    EXPECT_EQ(record->elementCount, c.count);
    const uint32_t deviceKind =
        d3d11 ? static_cast<uint32_t>(vertices ? D3D11_BIND_VERTEX_BUFFER : D3D11_BIND_INDEX_BUFFER) : c.deviceKind;
    EXPECT_EQ(DeviceKind(c.type, handle), deviceKind);
    const size_t size = static_cast<size_t>(c.count) * c.elementSize;
    EXPECT_EQ(DeviceBytes(c.type, handle), std::vector<uint8_t>(size, 0)) << "a new buffer is zero";
    // Elements 1 to count - 1 written; element 0 stays zero.
    std::vector<uint8_t> bytes(size, 0);
    // Neighbouring bytes differ by 7 modulo 256, so data written at a wrong offset would show. For
    // the 16-bit indices, byte 2 is 2 * 7 + 0 + 1 = 15 and byte 17 is 120.
    for (size_t i = c.elementSize; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + c.kind + 1);
    // The source pointer skips one element to match the start element 1. For 9 indices, 8 elements
    // or 16 bytes go in behind the first, ending exactly at the buffer's end.
    const int written = vertices ? VertexBuffer_SetData(1, bytes.data() + c.elementSize, c.count - 1, handle)
                                 : IndexBuffer_SetData(1, bytes.data() + c.elementSize, c.count - 1, handle);
    ASSERT_EQ(written, 0);
    // Comparing the whole buffer also proves that the write left element 0 alone.
    EXPECT_EQ(DeviceBytes(c.type, handle), bytes);
    handles.push_back(handle);
    contents.push_back(bytes);
    kinds.push_back(deviceKind);
  }
  ASSERT_EQ(GraphicsSystem_RestoreDevice(), 0);
  // The loop below follows the records' device objects without null checks on the record, so the
  // test stops here if the hardware device did not come back.
  ASSERT_EQ(g_GraphicsSystem.hardwareInUse, 1);
  for (size_t i = 0; i < handles.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // A buffer of the new device, holding what was written before the rebuild.
    EXPECT_TRUE(OfTheDeviceInUse(Record(c.type, handles[i])->backEnd->objects[0]));
    EXPECT_EQ(DeviceKind(c.type, handles[i]), kinds[i]);
    EXPECT_EQ(DeviceBytes(c.type, handles[i]), contents[i]);
  }
  for (int handle : handles) EXPECT_EQ(Handle_Delete(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Apis, BufferHandlesOnDevices,
                         ::testing::Values(TestSupport::kD3D11, TestSupport::kD3D9), TestSupport::RendererName);

}  // namespace
