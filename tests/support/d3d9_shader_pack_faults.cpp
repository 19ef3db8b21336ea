/*
 * Puts a filter in front of the renderer's shader pack read that answers null for one chosen name
 * and passes other reads on.
 */
#include "tests/support/d3d9_shader_pack_faults.h"

#include <string>

#include "media/windows/d3d9/d3d9_shaders.h"

namespace TestSupport {

namespace {

std::string missingFile;

void* ReadWithoutTheMissingFile(int pack, const char* name, int* size) {
  // The null test comes first because a std::string cannot be compared with a null pointer.
  if (name != nullptr && missingFile == name) return nullptr;
  return DiVod::Graphics_D3D9_ShaderArchive_ReadFile(pack, name, size);
}

}  // namespace

void SetMissingShaderPackFile(const char* name) {
  missingFile = name != nullptr ? name : "";
  DiVod::g_D3D9ShaderPackRead =
      missingFile.empty() ? DiVod::Graphics_D3D9_ShaderArchive_ReadFile : ReadWithoutTheMissingFile;
}

}  // namespace TestSupport
