// Log.txt after a start of each hardware renderer, read line by line: every message of the device
// creation, the probe and the format choice is one line, and none leaves an empty line behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/graphics/graphics_start.h"
#include "media/system/system_core.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/library_session.h"
#include "tests/support/renderer_session.h"

namespace {

using namespace DiVod;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// The lines of the log's text, each without its CR LF.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

bool EndsWith(const std::string& line, const std::string& end) {
  return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

class DeviceStartLog : public ::testing::TestWithParam<TestSupport::Renderer> {
 protected:
  void TearDown() override {
    if (System_State().started == 1) Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
  }
};

TEST_P(DeviceStartLog, EveryMessageIsOneLine) {
  LogCapture log;
  ASSERT_TRUE(TestSupport::StartLibraryOn(GetParam(), 320, 240, "device_start_log"));
  Library_End();
  const std::vector<std::string> lines = LinesOf(log.Text());
  ASSERT_GT(lines.size(), 30u);
  int formatLines = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].empty()) << "an empty line after: " << (i > 0 ? lines[i - 1] : std::string());
    // The lines that name a chosen format end with it, each on a line of its own.
    if (lines[i].find(Utf8(u8"フォーマットは")) == std::string::npos) continue;
    ++formatLines;
    bool whole = false;
    for (const char8_t* end : {u8"です", u8"使えません", u8"使用できます", u8"使用できません"})
      whole = whole || EndsWith(lines[i], Utf8(end));
    EXPECT_TRUE(whole) << lines[i];
  }
  EXPECT_GT(formatLines, 10) << "the format choice is in the log";
  for (const char8_t* head : {u8"最大テクスチャサイズ", u8"同時にレンダリングできるバッファの数:"}) {
    int found = 0;
    for (const std::string& line : lines) found += line.find(Utf8(head)) != std::string::npos ? 1 : 0;
    EXPECT_EQ(found, 1) << Utf8(head);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, DeviceStartLog,
                         ::testing::Values(TestSupport::kD3D11, TestSupport::kD3D9),
                         TestSupport::RendererName);

}  // namespace
