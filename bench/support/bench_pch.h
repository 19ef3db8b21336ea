// The headers most benchmark sources include, precompiled once for all benchmark programs
// (cmake/bench.cmake): Google Benchmark, the Windows headers and the common standard headers.
// Parsing the Windows headers alone took about half of a benchmark source's compile. Sources
// still include what they use.
#pragma once

#include <benchmark/benchmark.h>
// Windows Sockets 2 before the Windows headers, which would otherwise bring in the old socket header.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
