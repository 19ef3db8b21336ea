/*
 * Checks the stored last error and the process-wide end-request and async-load switches, without
 * starting the library.
 */
#include "media/system/system_core.h"

#include <gtest/gtest.h>

#include <string>

using namespace DiVod;

namespace {

TEST(SystemCore, LastErrorKeepsCodeAndTextUpTo8192Bytes) {
  EXPECT_EQ(0, System_SetLastError(0x01010002, L"二重起動されています、ソフトを終了します\n"));
  EXPECT_EQ(0x01010002, System_GetLastErrorCode());
  EXPECT_STREQ(L"二重起動されています、ソフトを終了します\n", System_GetLastErrorMessage());
  const std::wstring longText(10000, L'x');
  System_SetLastError(7, longText.c_str());
  // With a two-byte wchar_t, 8192 bytes hold 4096 units, so the 10000 characters are cut to 4095
  // and a terminator.
  EXPECT_EQ(8192u / sizeof(wchar_t) - 1, std::wstring(System_GetLastErrorMessage()).size());
  System_SetLastError(8, nullptr);
  EXPECT_EQ(8, System_GetLastErrorCode());
  EXPECT_STREQ(L"", System_GetLastErrorMessage());
}

TEST(SystemCore, EndRequestAndAsyncSwitch) {
  System_ClearEndRequest();
  EXPECT_EQ(0, System_IsEndRequested());
  System_RequestEnd();
  EXPECT_EQ(1, System_IsEndRequested());
  System_ClearEndRequest();
  // A nonzero argument such as 5 reads back as exactly 1.
  System_SetAsyncLoadOn(5);
  EXPECT_EQ(1, System_IsAsyncLoadOn());
  System_SetAsyncLoadOn(0);
  EXPECT_EQ(0, System_IsAsyncLoadOn());
  EXPECT_EQ(0, System_ProcessMessages()) << "without a window there is nothing to end";
}

}  // namespace
