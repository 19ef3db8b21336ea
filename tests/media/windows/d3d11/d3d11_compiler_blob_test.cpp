// Blobs made by Wine's own d3dcompiler, for the project's DXBC checker: with
// DV_D3D11_BLOB_FOLDER set each blob is written there for d3d11_compiler_blob_test.py, which
// checks that the checker computes the checksums the compiler wrote.
#include <windows.h>

#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using CompileFunction = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                         const char*, const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);

// Shaders of growing length, so that the blobs end at different places of the last block.
const char* const kSources[] = {
    "float4 main(float4 p : POSITION) : SV_POSITION { return p; }",
    "cbuffer C : register(b0) { float4 m[4]; };\n"
    "float4 main(float4 p : POSITION, float4 c : COLOR0, out float4 o : COLOR0) : SV_POSITION {\n"
    "  o = c; return float4(dot(p, m[0]), dot(p, m[1]), dot(p, m[2]), dot(p, m[3])); }",
    "Texture2D t : register(t0); SamplerState s : register(s0);\n"
    "float4 main(float4 p : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET { return t.Sample(s, uv) * 0.5; }",
    "cbuffer C : register(b0) { float4 k[3]; };\n"
    "float4 main(float4 p : SV_POSITION, float4 c : COLOR0) : SV_TARGET { return c * k[0] + k[1] * k[2]; }",
};
const char* const kProfiles[] = {"vs_4_0", "vs_4_0", "ps_4_0", "ps_4_0"};

TEST(D3D11CompilerBlob, WineCompilesBlobsForTheChecker) {
  HMODULE module = LoadLibraryW(L"d3dcompiler_47.dll");
  ASSERT_NE(module, nullptr);
  auto compile = reinterpret_cast<CompileFunction>(reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile")));
  ASSERT_NE(compile, nullptr);
  const char* folder = std::getenv("DV_D3D11_BLOB_FOLDER");
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const std::string source = kSources[index];
    const HRESULT result = compile(source.data(), source.size(), "blob", nullptr, nullptr, "main", kProfiles[index],
                                   0, 0, &code, &errors);
    if (errors != nullptr) errors->Release();
    ASSERT_EQ(result, S_OK);
    const unsigned char* bytes = static_cast<const unsigned char*>(code->GetBufferPointer());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "DXBC");
    if (folder != nullptr) {
      const std::string path = std::string(folder) + "\\" + std::to_string(index) + ".cso";
      FILE* file = std::fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fwrite(bytes, 1, code->GetBufferSize(), file);
      std::fclose(file);
    }
    code->Release();
  }
  FreeLibrary(module);
}

}  // namespace
