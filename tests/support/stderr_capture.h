#pragma once

// What the C runtime's standard error receives while a piece of code runs: the outside codecs'
// own default handlers write their messages there.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>

#include "tests/support/scratch_files.h"

namespace TestSupport {

template <typename Body>
std::string CaptureStandardError(Body&& body) {
  ScratchFolder scratch(L"stderr");
  const std::wstring path = scratch.File(L"stderr.txt");
  std::fflush(stderr);
  const int saved = _dup(2);
  const int file = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (saved < 0 || file < 0) {
    if (saved >= 0) _close(saved);
    if (file >= 0) _close(file);
    ADD_FAILURE() << "standard error could not be redirected";
    return std::string();
  }
  _dup2(file, 2);
  _close(file);
  std::forward<Body>(body)();
  std::fflush(stderr);
  _dup2(saved, 2);
  _close(saved);
  std::string text;
  if (FILE* in = _wfopen(path.c_str(), L"rb")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), in)) > 0) text.append(buffer, got);
    std::fclose(in);
  }
  return text;
}

}  // namespace TestSupport
