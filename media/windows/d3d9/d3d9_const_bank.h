#pragma once

// The shader-constant bank: the arbiter of the Direct3D 9 shader-constant registers between
// four usage sets (the state cache's set 0, the filters' and the model drawing's). Each set
// keeps its own copy of every register and the ranges it has written; the device holds, per
// register, the value of the highest active set that wrote it. The bank also keeps what the
// device last received, so a restored device is loaded again in one pass.
#include <cstdint>

namespace DiVod {

enum D3D9ShaderConstKind {
  D3D9Const_VertexFloat,
  D3D9Const_VertexInt,
  D3D9Const_VertexBool,
  D3D9Const_PixelFloat,
  D3D9Const_PixelInt,
  D3D9Const_PixelBool,
  D3D9Const_KindCount
};
constexpr int D3D9ConstSetCount = 4;
// Pixel float registers of the built-in shaders: lights 0-3 take c9-c20 (three each), c22 the
// added colour; the four shadow-map parameter registers follow at c23-c26, clear of light 3.
constexpr int D3D9PixelShadowParamsRegister = 23;
constexpr int D3D9PixelShadowParamsCount = 4;
constexpr int D3D9ConstMaxSlots = 256;
constexpr uint8_t D3D9ConstNoOwner = 255;

// Register counts of the kinds, and the 32-bit words per register.
int D3D9ShaderConst_RegisterCount(int kind);
int D3D9ShaderConst_WordsPerRegister(int kind);

struct D3D9ConstRange {
  uint16_t first, end;  // end exclusive
};

// One usage set's registers of one kind (or, in the device copy, what the device holds). The
// data keeps slot i at byte i x unitSize, so a run goes to the device as it lies.
struct D3D9ConstSetRecord {
  // Sorted, neither overlapping nor touching.
  D3D9ConstRange ranges[D3D9ConstMaxSlots];
  int rangeCount;
  int slotCount;
  int unitSize;
  alignas(16) uint8_t data[D3D9ConstMaxSlots * 16];
};

struct D3D9ShaderConstBank {
  int active[D3D9ConstSetCount];
  uint32_t activeMask;
  D3D9ConstSetRecord sets[D3D9Const_KindCount][D3D9ConstSetCount];
  uint8_t used[D3D9Const_KindCount][D3D9ConstSetCount][D3D9ConstMaxSlots];
  D3D9ConstSetRecord device[D3D9Const_KindCount];
  // The set whose value the device holds; D3D9ConstNoOwner: none.
  uint8_t owner[D3D9Const_KindCount][D3D9ConstMaxSlots];
};
// The renderer's one bank.
extern D3D9ShaderConstBank g_D3D9ShaderConstBank;

int Graphics_D3D9_ShaderConstBank_Init(D3D9ShaderConstBank* bank);
// Writes count registers of a set from start; recordAsUsed adds them to the set's used ranges.
// Set, Unset, UpdateUsedRanges and Upload refuse (-1, nothing changed) a kind, set or run of
// registers outside the bank.
int Graphics_D3D9_ShaderConstBank_Set(D3D9ShaderConstBank* bank, int kind, int set, int start, const void* data,
                                      int count, int recordAsUsed);
int Graphics_D3D9_ShaderConstBank_Unset(D3D9ShaderConstBank* bank, int kind, int set, int start, int count);
// -1 without a device; 0 at once for the current mask.
int Graphics_D3D9_ShaderConstBank_SetActiveSets(D3D9ShaderConstBank* bank, uint32_t mask);
int Graphics_D3D9_ShaderConstBank_UpdateUsedRanges(D3D9ConstSetRecord* record, int add, int start, int count);
// Sends [start, start + count) of a kind: the data given, or with null each slot's owner's
// value; -1 without a device.
int Graphics_D3D9_ShaderConstBank_Upload(D3D9ShaderConstBank* bank, int kind, int start, const void* data, int count);

}  // namespace DiVod
