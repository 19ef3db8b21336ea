// The Windows headers, which the libraries' platform sources all include and which were most of
// their compile, precompiled once per library (see CMakeLists.txt). Sources still include them.
// The Direct3D and Media Foundation headers are left out: a header that large costs more to load
// in every source than the sources that include them gain.
#pragma once

#include <windows.h>
