#pragma once

// A fault of the Direct3D 9 renderer's shader packs for tests, put in its pack read: one named
// file reads as missing from the packs, as in a pack built without it. It stays until it is
// switched off again.

namespace TestSupport {

// Null (or an empty name) reads every file from the packs again.
void SetMissingShaderPackFile(const char* name);

}  // namespace TestSupport
