// The headers nearly every test source includes, precompiled once for all test programs
// (cmake/tests.cmake): GoogleTest, the Windows headers and the common standard headers. Parsing
// them took about a third of each test source's compile. Sources still include what they use.
#pragma once

#include <gtest/gtest.h>
// Windows Sockets 2 before the Windows headers, which would otherwise bring in the old socket header.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>
