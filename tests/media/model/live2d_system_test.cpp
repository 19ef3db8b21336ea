// ctest: PROCESS_PER_CASE (a shader package is decoded in place once per process, and cases
// check that first decode)
#include "media/model/live2d_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/base/memory.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/model/live2d_shader_packs.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/library_session.h"
#include "tests/support/model_library.h"

using namespace DiVod;

namespace {

constexpr char kTitle[] = "Live2DSystemTest";
const std::string kLoaded = TestSupport::Utf8(u8"Live2DCubismCore.dll の読み込みに成功しました\n");
const std::string kPartIdsMissing =
    TestSupport::Utf8(u8"Error : Live2D API _csmGetPartIds@4\t\t\t\t\tを取得できませんでした\n");

std::string Utf8Of(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The log's lines from the Live2D system, each with its line end, in order.
std::vector<std::string> Live2DLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    std::string line = log.substr(start, end - start);
    // The log file ends its lines with CR LF.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.erase(line.size() - 2, 1);
    const size_t at = line.find("Live2D");
    if (at != std::string::npos) {
      // From the message's first word: the log's own time prefix stays out.
      const size_t from = line.rfind("Error : ", at) != std::string::npos ? line.rfind("Error : ", at) : at;
      lines.push_back(line.substr(from));
    }
    start = end;
  }
  return lines;
}

void UseCoreDouble(const char* variant) {
  const std::string path = std::string(GAME_LIVE2D_DOUBLE_DIR) + variant + "/Live2DCubismCore.dll";
  std::u16string wide(path.begin(), path.end());
  std::memset(g_Live2DCoreApi.libraryPath, 0, sizeof g_Live2DCoreApi.libraryPath);
  std::memcpy(g_Live2DCoreApi.libraryPath, wide.c_str(), wide.size() * sizeof(char16_t));
}

class Live2DSystem : public testing::Test {
 protected:
  void SetUp() override { Window_SetStyleMode(2); }
  void TearDown() override {
    TestSupport::EndModelLibrary();
    g_Live2DCoreApi.libraryPath[0] = 0;
  }
  int Start(int api = GraphicsApi_D3D11) { return TestSupport::StartModelLibrary(kTitle, api); }
  TestSupport::LogCapture log_;
};

struct CoreCase {
  const char* variant;  // "none": no path and no library
  int started;
  std::vector<std::string> lines;
};

void PrintTo(const CoreCase& c, std::ostream* os) { *os << c.variant; }

const CoreCase kCoreCases[] = {
    {"none", 0, {}},
    {"full", 1, {kLoaded}},
    {"lacks_part_ids", 0, {kLoaded, kPartIdsMissing}},
    // Only the earlier of two missing entries is reported.
    {"lacks_two", 0, {kLoaded, kPartIdsMissing}},
};

// One library start per process: the log of each core, the state the start leaves and the end.
class Live2DCoreBinding : public Live2DSystem, public testing::WithParamInterface<CoreCase> {};

TEST_P(Live2DCoreBinding, LibraryStartLogsTheBindingAndEndReleasesAll) {
  const CoreCase& c = GetParam();
  if (std::string(c.variant) != "none") UseCoreDouble(c.variant);
  ASSERT_EQ(0, Start()) << "the library starts whatever the core";
  EXPECT_EQ(c.lines, Live2DLines(log_.Text()));
  EXPECT_EQ(c.started, g_Live2DSystem.started);
  EXPECT_EQ(c.started, HandleTypeTable[HandleType_Live2DModel].registered);
  EXPECT_EQ(c.started != 0, g_Live2DCoreApi.module != nullptr) << "a failed start unloads the core";
  EXPECT_EQ(c.started != 0, g_Live2DSystem.idTable != nullptr);
  EXPECT_EQ(c.started != 0, g_Live2DJsonShared.errorValue != nullptr);
  EXPECT_EQ(0, Library_End());
  EXPECT_EQ(nullptr, g_Live2DCoreApi.module);
  EXPECT_EQ(0, HandleTypeTable[HandleType_Live2DModel].registered);
  EXPECT_EQ(nullptr, g_Live2DSystem.shaderImage);
  EXPECT_EQ(nullptr, g_Live2DSystem.idTable);
  EXPECT_EQ(nullptr, g_Live2DJsonShared.keyList);
}

INSTANTIATE_TEST_SUITE_P(Cores, Live2DCoreBinding, testing::ValuesIn(kCoreCases),
                         [](const testing::TestParamInfo<CoreCase>& info) {
                           return std::string(info.param.variant);
                         });

TEST_F(Live2DSystem, MissingEntryLinesFollowTheTable) {
  EXPECT_EQ(TestSupport::Utf8(u8"Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした\n"),
            Utf8Of(Live2DCore_MissingEntryLine(0)));
  EXPECT_EQ(kPartIdsMissing, Utf8Of(Live2DCore_MissingEntryLine(17)));
  EXPECT_EQ(
      TestSupport::Utf8(u8"Error : Live2D API _csmInitializeModelInPlace@12\t\tを取得できませんでした\n"),
      Utf8Of(Live2DCore_MissingEntryLine(7)));
  EXPECT_EQ(
      TestSupport::Utf8(u8"Error : Live2D API _csmResetDrawableDynamicFlags@4\tを取得できませんでした\n"),
      Utf8Of(Live2DCore_MissingEntryLine(35)));
}

TEST_F(Live2DSystem, AFailedLoadByPathIsLogged) {
  UseCoreDouble("absent");
  ASSERT_EQ(0, Start());
  EXPECT_EQ(std::vector<std::string>{TestSupport::Utf8(u8"Live2DCubismCore.dll の読み込みに失敗しました\n")},
            Live2DLines(log_.Text()));
  EXPECT_EQ(0, g_Live2DSystem.started);
}

TEST_F(Live2DSystem, ShutdownWithoutStartSucceeds) {
  EXPECT_EQ(0, Live2D_ShutdownSystem());
  EXPECT_EQ(0, Live2D_ShutdownSystem());
  EXPECT_EQ(0, g_Live2DSystem.started);
}

TEST_F(Live2DSystem, SoftwareRendererFailsAfterBinding) {
  UseCoreDouble("full");
  ASSERT_EQ(0, TestSupport::StartSoftwareLibraryWithTitle(kTitle));
  // The library start skips nothing for the software renderer: the binding ran, then the start
  // failed for want of a shader package.
  EXPECT_EQ(0, g_Live2DSystem.started);
  EXPECT_EQ(nullptr, g_Live2DCoreApi.module);
  EXPECT_EQ(std::vector<std::string>{kLoaded}, Live2DLines(log_.Text()));
  EXPECT_EQ(-1, Live2D_StartSystem());
  EXPECT_EQ(0, g_Live2DSystem.d3d9PackDecoded + g_Live2DSystem.d3d11PackDecoded);
}

// Records the destruction of a model object owned by a handle.
int destroyedModels = 0;
class RecordingModel : public D_FrameworkObject {
 public:
  ~RecordingModel() override { ++destroyedModels; }
};

TEST_F(Live2DSystem, HandlesStartFilledAndDeleteTheirModel) {
  UseCoreDouble("full");
  ASSERT_EQ(0, Start());
  ASSERT_EQ(1, g_Live2DSystem.started);
  const HandleId empty = Handle_Create(HandleType_Live2DModel, 0, -1);
  ASSERT_NE(-1, empty);
  auto* record = reinterpret_cast<Live2DModelHandleData*>(Handle_LookupNoLock(empty));
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(0, record->field1);
  EXPECT_EQ(0, record->field2);
  EXPECT_EQ(1.0f, record->field3);
  EXPECT_EQ(1.0f, record->field4);
  EXPECT_EQ(0, record->field5);
  EXPECT_EQ(-1, record->field6);
  EXPECT_EQ(nullptr, record->model);
  EXPECT_EQ(0, Handle_Delete(empty)) << "a handle without a model deletes";

  const HandleId owning = Handle_Create(HandleType_Live2DModel, 0, -1);
  auto* owner = reinterpret_cast<Live2DModelHandleData*>(Handle_LookupNoLock(owning));
  ASSERT_NE(nullptr, owner);
  owner->model = new (Mem_AllocTagged(sizeof(RecordingModel), "test", 1)) RecordingModel();
  EXPECT_EQ(0, Live2D_DeleteAllModels());
  EXPECT_EQ(1, destroyedModels);
  EXPECT_EQ(nullptr, Handle_LookupNoLock(owning));
}

// Lists the placeholder the build put in the package of the API in use.
void ExpectPackageOpen() {
  ASSERT_NE(nullptr, g_Live2DSystem.shaderImage);
  int64_t offset = 0;
  int64_t size = 0;
  EXPECT_EQ(0, Archive_GetEntryLocation(&g_Live2DSystem.shaderArchive, kCharCodeUtf8,
                                        "Live2D\\placeholder.txt", &offset, &size));
  EXPECT_GT(size, 0);
}

// One API per process: the package of that API opens, is decoded once and survives a restart.
void CheckPackageOfApi(int api, int (*start)(int)) {
  UseCoreDouble("full");
  ASSERT_EQ(0, start(api));
  ASSERT_EQ(api, g_GraphicsApiType);
  ASSERT_EQ(1, g_Live2DSystem.started);
  EXPECT_EQ(api == 2 ? 1 : 0, g_Live2DSystem.direct3D11);
  ExpectPackageOpen();
  char* text = api == 2 ? g_Live2DD3D11ShaderPackText : g_Live2DD3D9ShaderPackText;
  const int32_t& decoded = api == 2 ? g_Live2DSystem.d3d11PackDecoded : g_Live2DSystem.d3d9PackDecoded;
  EXPECT_EQ(1, decoded);
  EXPECT_EQ(0, api == 2 ? g_Live2DSystem.d3d9PackDecoded : g_Live2DSystem.d3d11PackDecoded);
  const std::string decodedBytes(text, 64);
  EXPECT_EQ(0, Live2D_StartSystem()) << "a second start changes nothing";
  EXPECT_EQ(0, Live2D_ShutdownSystem());
  EXPECT_EQ(nullptr, g_Live2DSystem.shaderImage);
  // A restart uses the decoded bytes as they stand; decoding them again would garble them.
  EXPECT_EQ(0, Live2D_StartSystem());
  EXPECT_EQ(decodedBytes, std::string(text, 64));
  ExpectPackageOpen();
}

int StartOn(int api) { return TestSupport::StartModelLibrary(kTitle, api); }

TEST_F(Live2DSystem, Direct3D11PackageDecodesOnceAndOpens) { CheckPackageOfApi(GraphicsApi_D3D11, StartOn); }
TEST_F(Live2DSystem, Direct3D9PackageDecodesOnceAndOpens) { CheckPackageOfApi(GraphicsApi_D3D9, StartOn); }

TEST_F(Live2DSystem, APackageDecodedByAFailedStartIsNotDecodedAgain) {
  UseCoreDouble("full");
  ASSERT_EQ(0, Start());
  const int api = g_GraphicsApiType;
  char* text = api == 2 ? g_Live2DD3D11ShaderPackText : g_Live2DD3D9ShaderPackText;
  const std::string decodedBytes(text, 64);
  EXPECT_EQ(0, Live2D_ShutdownSystem());
  // A start that fails on the core leaves the decoded package as it is for the next one.
  UseCoreDouble("lacks_part_ids");
  EXPECT_EQ(-1, Live2D_StartSystem());
  UseCoreDouble("full");
  EXPECT_EQ(0, Live2D_StartSystem());
  EXPECT_EQ(decodedBytes, std::string(text, 64));
  ExpectPackageOpen();
}

}  // namespace
