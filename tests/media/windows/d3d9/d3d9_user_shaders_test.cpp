// User shaders through the recording layer: a shader the project's compiler made gives its
// constant table and its kept code copy carries the renderer's source tag, cut or foreign
// comments give none, the refused kinds and failed creations free the code when asked and keep
// nothing, and the handle setters bind only the matching kind.
#include "media/windows/d3d9/d3d9_user_shaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/base/tlsf_heap.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// Tests the table reader on hand-built token arrays first, with no device, then the creation,
// release, re-creation and binding of user shaders through a fixture. The fixture puts a recording
// object in the device's place, registers the shader handle type and makes one handle, whose
// record the creation calls fill. The tests then look at the same work from several sides: the
// recorded device calls, the record's kept code and objects, the log, and the library allocator's
// block count, which shows who owns the code block after a call.
constexpr uint32_t kCtab = 0x42415443;

// Code of a pixel shader 2.0 whose first comment is `comment` (its length from the size unless
// given), then an end token.
std::vector<uint32_t> CodeWithComment(const std::vector<uint32_t>& comment, int lengthWords = -1) {
  // The comment token holds its length in words in the upper 16 bits. TableComment(2, 2) has 18
  // words and gives 0x0012FFFE; a lengthWords of 400 gives 0x0190FFFE while the same 18 words
  // follow, so the token promises more than there is.
  const uint32_t length = static_cast<uint32_t>(lengthWords >= 0 ? lengthWords : static_cast<int>(comment.size()));
  std::vector<uint32_t> code = {0xFFFF0200, (length << 16) | 0xFFFE};
  code.insert(code.end(), comment.begin(), comment.end());
  code.push_back(0x0000FFFF);
  return code;
}

// A table comment: the code, the 28-byte header saying `count` entries at offset 28, and
// `entries` entries of 20 bytes.
std::vector<uint32_t> TableComment(uint32_t count, int entries, uint32_t entriesOffset = 28) {
  // Offsets count from the word after kCtab: the seven words that follow it are the 28-byte
  // header, so 28 is where the entries begin.
  std::vector<uint32_t> comment = {kCtab, 28, 0, 0xFFFF0200, count, entriesOffset, 0, 0};
  // The first word of an entry is its name offset. No name text is stored here; 60, 61 and so on
  // only tell the entries apart.
  for (int i = 0; i < entries; ++i) comment.insert(comment.end(), {static_cast<uint32_t>(60 + i), 3u << 16, 1, 0, 0});
  return comment;
}

TEST(D3D9ShaderConstantTable, OnlyAWholeTableInTheFirstCommentCounts) {
  struct Case {
    const char* name;
    std::vector<uint32_t> code;
    int size;  // -1: the whole code
    int count;
  };
  // The cut at 40 bytes leaves the version, the comment token, kCtab and the header, so it falls
  // just where the entries start. Five entries would need 28 + 5 * 20 = 128 bytes where two give
  // 68. The row with offset 48 has room for its one entry (48 + 20 = 68), so it is the place alone
  // that gets it refused.
  const Case cases[] = {
      {"a whole table of two", CodeWithComment(TableComment(2, 2)), -1, 2},
      {"no comment token after the version", {0xFFFF0200, 0x02000001, 0x800F0800, 0x0000FFFF}, -1, 0},
      {"a comment longer than the code", CodeWithComment(TableComment(2, 2), 400), -1, 0},
      {"code cut inside the table", CodeWithComment(TableComment(2, 2)), 40, 0},
      {"entries past the comment's end", CodeWithComment(TableComment(5, 2)), -1, 0},
      {"a comment too short for the header", CodeWithComment({kCtab, 28, 0}), -1, 0},
      {"a comment of another kind", CodeWithComment({0x47554244, 28, 0, 0, 2, 28, 0, 0, 1, 2, 3, 4, 5}), -1, 0},
      {"entries elsewhere than after the header", CodeWithComment(TableComment(1, 2, 48)), -1, 0},
      {"no constants", CodeWithComment(TableComment(0, 0)), -1, 0},
      {"only the version token", {0xFFFF0200}, -1, 0},
  };
  for (const Case& c : cases) {
    const int size = c.size >= 0 ? c.size : static_cast<int>(c.code.size() * 4);
    // Starts as a non-null dummy, so the null check below passes only if the reader writes the
    // pointer itself when it finds no table.
    const D3D9ShaderConstantInfo* constants = reinterpret_cast<const D3D9ShaderConstantInfo*>(1);
    EXPECT_EQ(Graphics_D3D9_ReadShaderConstantTable(c.code.data(), size, &constants), c.count) << c.name;
    if (c.count == 0) {
      EXPECT_EQ(constants, nullptr) << c.name;
    } else {
      // Version, comment token and kCtab take 12 bytes and the header 28, which makes 40. The
      // result points into the caller's code and lives no longer than it.
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(constants), reinterpret_cast<const uint8_t*>(c.code.data()) + 40);
      // Reading 61 from the second entry also proves that the struct's size matches the 20-byte
      // entries.
      EXPECT_EQ(constants[1].nameOffset, 61u) << c.name;
    }
  }
  const D3D9ShaderConstantInfo* constants = nullptr;
  EXPECT_EQ(Graphics_D3D9_ReadShaderConstantTable(nullptr, 100, &constants), 0);
}

class D3D9UserShaders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache is global, so a shader left bound by an earlier test would otherwise be visible
    // here.
    g_D3D9StateCache = {};
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a valid
    // handle.
    ASSERT_EQ(Handle_RegisterType(HandleType_Shader, static_cast<int>(sizeof(ShaderHandleData)), 64,
                                  ShaderHandle_OnCreate, ShaderHandle_OnDelete, nullptr, L"Shader"),
              0);
    handle = Handle_Create(HandleType_Shader, 0, -1);
    ASSERT_GE(handle, 0);
  }
  void TearDown() override {
    Handle_UnregisterType(HandleType_Shader);
    // Only one test loads the archive, so this release also runs when nothing was loaded.
    Graphics_D3D9_ShaderArchive_Release();
  }
  ShaderHandleData* Record(int h) { return ShaderHandle_GetRecord(h, 0); }
  // A copy of code in a block of the library allocator, for the creations that free it.
  void* Block(const std::vector<uint32_t>& code) {
    // Mem_GetBlockCount counts this block, so a free or a leak by the called function shows as a
    // difference.
    void* block = DV_ALLOC(code.size() * 4);
    std::memcpy(block, code.data(), code.size() * 4);
    return block;
  }
  D3D9RecordingLayer layer;
  int handle = -1;
};

// The mask shader the build compiles samples two textures: its table names both samplers.
TEST_F(D3D9UserShaders, CompiledShaderKeepsItsCodeAndConstantTable) {
  ASSERT_EQ(Graphics_D3D9_ShaderArchive_Load(), 1);
  int size = 0;
  void* code = Graphics_D3D9_ShaderArchive_ReadFile(1, "ps_mask_blend.pso", &size);
  ASSERT_NE(code, nullptr);
  ASSERT_GT(size, 40);
  // Copied now because the creation below frees the block, and the kept code must still be
  // compared with it.
  const std::vector<uint8_t> original(static_cast<uint8_t*>(code), static_cast<uint8_t*>(code) + size);
  const int blocks = Mem_GetBlockCount();
  ASSERT_EQ(Graphics_Hardware_D3D9_CreateUserShader_PF(handle, 1, code, size, 1, 0), 0);
  // The caller's block went and the copy came: as many blocks as before.
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
  EXPECT_EQ(layer.CallsStartingWith("CreatePixelShader").size(), 1u);
  ShaderHandleData* shader = Record(handle);
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(shader->kind, 1);
  ASSERT_EQ(shader->codeSize, size);
  EXPECT_EQ(std::memcmp(shader->code, original.data(), original.size()), 0);
  {
    // The memory dump lists the kept copy under the renderer's source tag.
    LogCapture log;
    // The space after the name in the searched text keeps a longer name with the same beginning
    // from matching.
    ASSERT_EQ(Heap_LogBlockInfo(shader->code), 0);
    EXPECT_TRUE(log.Contains("file:DiReroderuR3A9 ")) << log.Text();
  }
  const D3D9UserShaderObjects objects = Graphics_D3D9_UserShaderObjectsOf(shader);
  // The layer names an object after the call that made it, so "Release CreatePixelShader" further
  // down means the release of this shader.
  EXPECT_EQ(layer.NameOf(objects.shader), "CreatePixelShader");
  ASSERT_EQ(objects.constantCount, 2);
  // The table lies in the record's own copy, not in the caller's block, which is already freed.
  ASSERT_EQ(reinterpret_cast<const uint8_t*>(objects.constants), static_cast<const uint8_t*>(shader->code) + 40);
  std::set<std::string> names;
  std::set<int> registers;
  for (int i = 0; i < objects.constantCount; ++i) {
    const D3D9ShaderConstantInfo& info = objects.constants[i];
    // Name offsets count from byte 12, after the version, comment token and kCtab. The assertion
    // stops a bad offset before it is read as a string.
    ASSERT_LT(12 + info.nameOffset, static_cast<uint32_t>(size));
    names.insert(static_cast<const char*>(shader->code) + 12 + info.nameOffset);
    EXPECT_EQ(info.registerSet, 3) << "sampler";
    registers.insert(info.registerIndex);
  }
  EXPECT_EQ(names, (std::set<std::string>{"g_Mask", "g_Screen"}));
  EXPECT_EQ(registers, (std::set<int>{0, 1}));

  // Released: the object goes and a bound one is unbound; the kept code makes it again.
  g_D3D9StateCache.pixelShader = static_cast<IDirect3DPixelShader9*>(static_cast<void*>(objects.shader));
  ASSERT_EQ(Graphics_Hardware_D3D9_ReleaseUserShader_PF(shader), 0);
  EXPECT_EQ(Graphics_D3D9_UserShaderObjectsOf(shader).shader, nullptr);
  EXPECT_EQ(g_D3D9StateCache.pixelShader, nullptr);
  EXPECT_EQ(layer.CallsStartingWith("Release CreatePixelShader").size(), 1u);
  ASSERT_EQ(Graphics_D3D9_RecreateUserShader(shader), 0);
  // The calls were not cleared, so the first creation counts too: one then, one now.
  EXPECT_EQ(layer.CallsStartingWith("CreatePixelShader").size(), 2u);
  EXPECT_EQ(Graphics_D3D9_UserShaderObjectsOf(shader).constantCount, 2);
}

TEST_F(D3D9UserShaders, RefusedAndFailedCreationsKeepNothing) {
  struct Case {
    const char* name;
    int kind;
    const char* failing;
    const char8_t* line;
  };
  const Case cases[] = {
      {"kind 2", 2, nullptr, u8"対応していないタイプのシェーダーを作成しようとしました"},
      {"kind -1", -1, nullptr, u8"対応していないタイプのシェーダーを作成しようとしました"},
      {"pixel shader refused", 1, "CreatePixelShader", u8"ピクセルシェーダーの作成に失敗しました"},
      {"vertex shader refused", 0, "CreateVertexShader", u8"頂点シェーダーの作成に失敗しました"},
  };
  const std::vector<uint32_t> code = CodeWithComment(TableComment(1, 1));
  for (const Case& c : cases) {
    LogCapture log;
    // The script outlives a row: without this, CreatePixelShader would still be failing in the
    // vertex shader row.
    layer.script().failing.clear();
    if (c.failing != nullptr) layer.script().failing[c.failing] = E_FAIL;
    // Taken before the block is made, so the count only returns to it when the block and any copy
    // of it are gone.
    const int blocks = Mem_GetBlockCount();
    void* block = Block(code);
    EXPECT_EQ(Graphics_Hardware_D3D9_CreateUserShader_PF(handle, c.kind, block, static_cast<int>(code.size() * 4), 1,
                                                         0),
              -1)
        << c.name;
    EXPECT_EQ(Mem_GetBlockCount(), blocks) << c.name << ": the code is freed";
    EXPECT_TRUE(log.Contains(Utf8(c.line))) << c.name;
    const ShaderHandleData* shader = Record(handle);
    EXPECT_EQ(shader->code, nullptr) << c.name;
    EXPECT_EQ(Graphics_D3D9_UserShaderObjectsOf(shader).shader, nullptr) << c.name;
    // The one live object is the fixture's device.
    EXPECT_EQ(layer.LiveObjects(), 1) << c.name;
  }
  // Kept when not asked to free; an invalid handle touches nothing.
  layer.script().failing.clear();
  const int blocks = Mem_GetBlockCount();
  void* block = Block(code);
  EXPECT_EQ(Graphics_Hardware_D3D9_CreateUserShader_PF(handle, 3, block, static_cast<int>(code.size() * 4), 0, 0), -1);
  EXPECT_EQ(Mem_GetBlockCount(), blocks + 1);
  layer.ClearCalls();
  // The free flag is 1, yet the block stays: with an invalid handle the caller keeps ownership,
  // hence the Mem_Free at the end.
  EXPECT_EQ(Graphics_Hardware_D3D9_CreateUserShader_PF(handle + 1, 0, block, static_cast<int>(code.size() * 4), 1, 0),
            -1);
  EXPECT_EQ(Mem_GetBlockCount(), blocks + 1);
  EXPECT_TRUE(layer.calls().empty());
  Mem_Free(block);
}

TEST_F(D3D9UserShaders, HandleSettersBindTheMatchingKindOnly) {
  const std::vector<uint32_t> vertexCode = {0xFFFE0200, 0x0000FFFF};
  const std::vector<uint32_t> pixelCode = {0xFFFF0200, 0x0000FFFF};
  // The free flag must be 0 here, as the code belongs to a vector and not to the library
  // allocator.
  ASSERT_EQ(Graphics_Hardware_D3D9_CreateUserShader_PF(handle, 0, vertexCode.data(), 8, 0, 0), 0);
  const int pixel = Handle_Create(HandleType_Shader, 0, -1);
  ASSERT_EQ(Graphics_Hardware_D3D9_CreateUserShader_PF(pixel, 1, pixelCode.data(), 8, 0, 0), 0);
  // No comment: no table.
  EXPECT_EQ(Graphics_D3D9_UserShaderObjectsOf(Record(pixel)).constantCount, 0);
  EXPECT_EQ(Graphics_D3D9_UserShaderObjectsOf(Record(pixel)).constants, nullptr);

  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexShaderHandle(pixel), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetPixelShaderHandle(handle), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetPixelShaderHandle(pixel + 1), -1);
  // Checked before the matching calls, so that the refused ones are shown to send nothing to the
  // device.
  EXPECT_TRUE(layer.CallsStartingWith("SetVertexShader").empty());
  EXPECT_TRUE(layer.CallsStartingWith("SetPixelShader").empty());
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexShaderHandle(handle), 0);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetPixelShaderHandle(pixel), 0);
  EXPECT_EQ(layer.CallsStartingWith("SetVertexShader"), std::vector<std::string>{"SetVertexShader CreateVertexShader"});
  EXPECT_EQ(layer.CallsStartingWith("SetPixelShader"), std::vector<std::string>{"SetPixelShader CreatePixelShader"});
  EXPECT_EQ(g_D3D9StateCache.pixelShaderByLibrary, 0);
  EXPECT_EQ(g_D3D9StateCache.vertexShaderByLibrary, 0);
}

}  // namespace
