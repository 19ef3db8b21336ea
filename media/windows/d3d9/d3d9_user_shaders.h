#pragma once

// User shaders under Direct3D 9: the shader object of a Shader handle made from compiled code,
// the kept copy of that code (a rebuilt device makes the object again from it) and the constant
// table the compiler left in the code's first comment; the state-cache setters that bind a
// Shader handle's object.
#include <d3d9.h>

#include <cstdint>

namespace DiVod {

struct ShaderHandleData;

// One entry of a compiled shader's constant table, as the compiler writes it.
struct D3D9ShaderConstantInfo {
  uint32_t nameOffset;  // from the start of the table
  uint16_t registerSet, registerIndex, registerCount, reserved;
  uint32_t typeInfo, defaultValue;
};
static_assert(sizeof(D3D9ShaderConstantInfo) == 20, "the compiler's constant entry");

// The Direct3D 9 part of a Shader handle, kept in the handle's back-end words.
struct D3D9UserShaderObjects {
  IUnknown* shader;  // IDirect3DVertexShader9 or IDirect3DPixelShader9 by the handle's kind
  int constantCount;
  const D3D9ShaderConstantInfo* constants;  // inside the handle's kept code; null when count 0
};
D3D9UserShaderObjects Graphics_D3D9_UserShaderObjectsOf(const ShaderHandleData* shader);

// The constant table of compiled code: its entry count and first entry, or 0 and null when the
// code carries no whole table in its first comment.
int Graphics_D3D9_ReadShaderConstantTable(const void* code, int size, const D3D9ShaderConstantInfo** constants);

// Kind 0 vertex, 1 pixel. The caller's code is freed when asked, on success and failure alike.
int Graphics_Hardware_D3D9_CreateUserShader_PF(int handle, int kind, const void* code, int size, int freeCode,
                                               int loaderThread);
int Graphics_Hardware_D3D9_ReleaseUserShader_PF(ShaderHandleData* shader);
// Makes the handle's object again from its kept code (device rebuild): 0, -1 when it cannot.
int Graphics_D3D9_RecreateUserShader(ShaderHandleData* shader);

// Bind the object of a Shader handle of the matching kind: the setter's result, -1 for a bad
// handle.
int Graphics_D3D9_StateCache_SetVertexShaderHandle(int handle);
int Graphics_D3D9_StateCache_SetPixelShaderHandle(int handle);

}  // namespace DiVod
