// The vertex declarations: every element list packs its elements end to end into the vertex size
// it describes, the model lists grow by one FLOAT4 set per texture-coordinate count, and the
// creation, re-creation, release and binding go through the recording layer as objects of their own.
#include "media/windows/d3d9/d3d9_vertex_decls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using Elements = std::vector<D3DVERTEXELEMENT9>;

// Checks the declaration tables first as plain data, then as the objects made from them. The
// helpers copy a list up to its end marker and add up its element sizes, so a whole layout is
// judged by one number, while Has looks up single elements whose place matters. The object tests
// swap the creation call for one that stores each list it receives in `created`, and All flattens
// the global table in the same order, so slot i can be matched with list i. The state cache and
// the declaration table are globals, which SetUp empties before the device is replaced.
int TypeSize(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4: return 4;
    // A type not listed throws the running offset far below zero: after 12 bytes it becomes -988,
    // so the next element cannot match and a list ending there gets an impossible size.
    default: return -1000;
  }
}

// The end marker is recognised by stream 0xFF and is not copied. The list must be non-null and
// ended, or the loop reads past it.
Elements ListOf(const D3DVERTEXELEMENT9* list) {
  Elements elements;
  for (; list->Stream != 0xFF; ++list) elements.push_back(*list);
  return elements;
}

// The vertex size the list describes, or -1 when an element leaves a gap, overlaps the one
// before, leaves stream 0 or the default method, or the list is not ended as Direct3D wants.
int PackedSize(const Elements& elements) {
  int offset = 0;
  for (const D3DVERTEXELEMENT9& e : elements) {
    // Each element must start where the one before ended. After a FLOAT3 at 0 the next offset has
    // to be 12: 16 would be a gap, 8 an overlap.
    if (e.Stream != 0 || e.Method != D3DDECLMETHOD_DEFAULT || e.Offset != offset) return -1;
    offset += TypeSize(e.Type);
  }
  return offset;
}

Elements ModelElements(int t, int s, int n) {
  // The end marker is written after the counted elements and needs room too: the largest list has
  // 10 + 8 = 18 elements, so 19 entries are used.
  D3DVERTEXELEMENT9 elements[D3D9DeclarationMaxElements];
  const int count = Graphics_D3D9_ModelDeclarationElements(t, s, n, elements);
  const D3DVERTEXELEMENT9 end = D3DDECL_END();
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not compile
  // in a function that has a result.
  EXPECT_EQ(std::memcmp(&elements[count], &end, sizeof(end)), 0) << t << s << n;
  return Elements(elements, elements + count);
}

bool Has(const Elements& elements, BYTE usage, BYTE index, BYTE type, WORD offset) {
  for (const D3DVERTEXELEMENT9& e : elements) {
    if (e.Usage == usage && e.UsageIndex == index && e.Type == type && e.Offset == offset) return true;
  }
  return false;
}

TEST(D3D9VertexDeclarationTables, ModelListsPackToTheirSizes) {
  // The smallest list is 12 + 12 + 4 + 4 = 32 bytes: position, normal and two colours. Each
  // skinning step adds 4 + 16 = 20 for an index and weight pair, and tangent space adds 2 * 12 =
  // 24, so the largest base is 32 + 40 + 24 = 96.
  const int baseSizes[2][3] = {{32, 52, 72}, {56, 76, 96}};
  const int baseCounts[2][3] = {{4, 6, 8}, {6, 8, 10}};
  for (int t = 0; t < 2; ++t) {
    for (int s = 0; s < 3; ++s) {
      for (int n = 0; n < 9; ++n) {
        const Elements elements = ModelElements(t, s, n);
        EXPECT_EQ(static_cast<int>(elements.size()), baseCounts[t][s] + n) << t << s << n;
        EXPECT_EQ(PackedSize(elements), baseSizes[t][s] + 16 * n) << t << s << n;
        // Every list has one position, one normal and the two colours; tangent space adds the
        // tangent frame, skinning its index and weight pairs.
        int tangents = 0, blendIndices = 0, blendWeights = 0, colours = 0;
        for (const D3DVERTEXELEMENT9& e : elements) {
          tangents += e.Usage == D3DDECLUSAGE_TANGENT || e.Usage == D3DDECLUSAGE_BINORMAL;
          blendIndices += e.Usage == D3DDECLUSAGE_BLENDINDICES;
          blendWeights += e.Usage == D3DDECLUSAGE_BLENDWEIGHT;
          colours += e.Usage == D3DDECLUSAGE_COLOR;
        }
        EXPECT_EQ(tangents, 2 * t);
        EXPECT_EQ(blendIndices, s);
        EXPECT_EQ(blendWeights, s);
        EXPECT_EQ(colours, 2);
      }
    }
  }
  // The rows the layouts are known by.
  EXPECT_EQ(ModelElements(0, 0, 0).size(), 4u);
  const Elements skinned = ModelElements(0, 1, 3);
  // The sets follow the 52-byte base at 52, 68 and 84.
  for (BYTE k = 0; k < 3; ++k) EXPECT_TRUE(Has(skinned, D3DDECLUSAGE_TEXCOORD, k, D3DDECLTYPE_FLOAT4, 52 + 16 * k));
  const Elements largest = ModelElements(1, 2, 8);
  // The eighth set starts at 96 + 7 * 16 = 208 and ends at 224, the full vertex size.
  EXPECT_TRUE(Has(largest, D3DDECLUSAGE_TEXCOORD, 7, D3DDECLTYPE_FLOAT4, 208));
  EXPECT_EQ(PackedSize(largest), 224);
  // With two pairs, both index elements come before both weights: indices at 12 and 16, weights at
  // 20 and 36.
  EXPECT_TRUE(Has(largest, D3DDECLUSAGE_BLENDINDICES, 1, D3DDECLTYPE_UBYTE4, 16));
  EXPECT_TRUE(Has(largest, D3DDECLUSAGE_BLENDWEIGHT, 1, D3DDECLTYPE_FLOAT4, 36));
  // Out of range: nothing.
  D3DVERTEXELEMENT9 none[D3D9DeclarationMaxElements];
  // Both calls go one past a limit: the first index has values 0 and 1, and the set count ends at
  // 8.
  EXPECT_EQ(Graphics_D3D9_ModelDeclarationElements(2, 0, 0, none), 0);
  EXPECT_EQ(Graphics_D3D9_ModelDeclarationElements(0, 0, 9, none), 0);
}

TEST(D3D9VertexDeclarationTables, OtherListsPackToTheBatchVertexSizes) {
  const int sizes[D3D9OtherDeclarationCount] = {28, 20, 28, 40, 40, 16, 24, 48, 88, 84, 48, 88};
  for (int index = 0; index < D3D9OtherDeclarationCount; ++index) {
    EXPECT_EQ(PackedSize(ListOf(Graphics_D3D9_OtherDeclarationElements(index))), sizes[index]) << index;
  }
  // The null result is compared directly, since ListOf would dereference it.
  EXPECT_EQ(Graphics_D3D9_OtherDeclarationElements(12), nullptr);
  // The second position of index 8 and the eight coordinate sets of index 9.
  EXPECT_TRUE(Has(ListOf(Graphics_D3D9_OtherDeclarationElements(8)), D3DDECLUSAGE_POSITION, 1, D3DDECLTYPE_FLOAT4, 12));
  // The last FLOAT2 set starts at 20 + 7 * 8 = 76 and ends at 84, the vertex size listed above for
  // index 9.
  EXPECT_TRUE(Has(ListOf(Graphics_D3D9_OtherDeclarationElements(9)), D3DDECLUSAGE_TEXCOORD, 7, D3DDECLTYPE_FLOAT2, 76));
}

// The element lists each creation received, in order.
std::vector<Elements> created;

class D3D9VertexDeclarationObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    g_D3D9StateCache = {};
    // Creation releases whatever the table still holds, so a pointer left from an earlier test
    // would be released through this test's layer.
    g_D3D9VertexDeclarations = {};
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    created.clear();
    // The lambda captures nothing, so it reaches its state through statics: `created`, failAll and
    // the layer's `current`.
    g_D3D9Calls.CreateVertexDeclaration = [](const D3DVERTEXELEMENT9* elements,
                                             IDirect3DVertexDeclaration9** out) -> HRESULT {
      // Recorded and stored before the failure check, so failed attempts are counted as well.
      D3D9RecordingLayer::current->Record("CreateVertexDeclaration");
      created.push_back(ListOf(elements));
      if (failAll) return E_OUTOFMEMORY;
      *out = static_cast<IDirect3DVertexDeclaration9*>(D3D9RecordingLayer::current->MakeObject("declaration"));
      return D3D_OK;
    };
  }
  void TearDown() override {
    g_D3D9VertexDeclarations = {};
    // failAll is static and outlives the fixture object; left true, it would make the next test's
    // creations fail.
    failAll = false;
  }
  // Goes through the table in creation order: the 2 * 3 * 9 = 54 model entries first, then the 12
  // others.
  std::vector<IDirect3DVertexDeclaration9*> All() const {
    std::vector<IDirect3DVertexDeclaration9*> all;
    const D3D9VertexDeclarations& d = g_D3D9VertexDeclarations;
    for (const auto& bySkinning : d.model)
      for (const auto& bySets : bySkinning)
        for (IDirect3DVertexDeclaration9* declaration : bySets) all.push_back(declaration);
    for (IDirect3DVertexDeclaration9* declaration : d.other) all.push_back(declaration);
    return all;
  }
  static inline bool failAll = false;
  D3D9RecordingLayer layer;
};

TEST_F(D3D9VertexDeclarationObjects, CreationMakesSixtySixSeparateObjectsInTableOrder) {
  ASSERT_EQ(Graphics_D3D9_CreateVertexDeclarations(), 0);
  ASSERT_EQ(created.size(), 66u);
  // Coordinate count fastest, then skinning, then tangent space; the others by index.
  EXPECT_EQ(PackedSize(created[0]), 32);
  EXPECT_EQ(PackedSize(created[8]), 32 + 128);
  EXPECT_EQ(PackedSize(created[9]), 52);
  EXPECT_EQ(PackedSize(created[27]), 56);
  EXPECT_EQ(PackedSize(created[53]), 224);
  EXPECT_EQ(PackedSize(created[54]), 28);
  EXPECT_EQ(PackedSize(created[65]), 88);
  std::vector<IDirect3DVertexDeclaration9*> all = All();
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_NE(all[i], nullptr) << i;
    // Slots with equal vertex sizes still hold separate objects, so releasing each slot once
    // releases each object once.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(all[i], all[j]) << i << " " << j;
  }
  EXPECT_EQ(layer.LiveObjects(), 1 + 66);
  // The user declarations are 10 and 11; number 0 is the 48-byte lit layout.
  EXPECT_EQ(Graphics_D3D9_UserVertexDeclaration(0), g_D3D9VertexDeclarations.other[10]);
  EXPECT_EQ(Graphics_D3D9_UserVertexDeclaration(1), g_D3D9VertexDeclarations.other[11]);
  EXPECT_EQ(PackedSize(created[64]), 48);
  EXPECT_EQ(Graphics_D3D9_UserVertexDeclaration(2), nullptr);
  EXPECT_EQ(Graphics_D3D9_UserVertexDeclaration(-1), nullptr);
}

TEST_F(D3D9VertexDeclarationObjects, CreatingAgainReleasesTheFirstSet) {
  ASSERT_EQ(Graphics_D3D9_CreateVertexDeclarations(), 0);
  const std::vector<IDirect3DVertexDeclaration9*> first = All();
  layer.ClearCalls();
  ASSERT_EQ(Graphics_D3D9_CreateVertexDeclarations(), 0);
  // Every release comes before the first new creation.
  const std::vector<std::string>& calls = layer.calls();
  // firstCreation starts at calls.size(), meaning none found yet; the loop replaces it only while
  // it still has that value, so later creations do not move it.
  size_t releases = 0, firstCreation = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "Release declaration") ++releases;
    if (calls[i] == "CreateVertexDeclaration" && firstCreation == calls.size()) firstCreation = i;
  }
  EXPECT_EQ(releases, 66u);
  EXPECT_EQ(layer.CallsStartingWith("Release").size(), 66u);
  ASSERT_LT(firstCreation, calls.size());
  for (size_t i = firstCreation; i < calls.size(); ++i) EXPECT_NE(calls[i], "Release declaration");
  EXPECT_EQ(layer.LiveObjects(), 1 + 66);
  EXPECT_NE(All()[0], first[0]);
}

TEST_F(D3D9VertexDeclarationObjects, FailedCreationsLeaveEmptySlots) {
  failAll = true;
  // The result is 0 even though every creation failed, so a caller learns of a failure only from
  // the empty slots.
  ASSERT_EQ(Graphics_D3D9_CreateVertexDeclarations(), 0);
  EXPECT_EQ(created.size(), 66u);
  for (IDirect3DVertexDeclaration9* declaration : All()) EXPECT_EQ(declaration, nullptr);
  // Binding an empty slot unbinds the declaration there was.
  g_D3D9StateCache.declaration = reinterpret_cast<IDirect3DVertexDeclaration9*>(layer.MakeObject("old"));
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexDeclarationByType(0, 0, 2), 0);
  EXPECT_EQ(g_D3D9StateCache.declaration, nullptr);
  EXPECT_EQ(layer.CallsStartingWith("SetVertexDeclaration"), std::vector<std::string>{"SetVertexDeclaration null"});
}

TEST_F(D3D9VertexDeclarationObjects, ReleaseUnbindsTheShadersFirstAndNeedsADevice) {
  ASSERT_EQ(Graphics_D3D9_CreateVertexDeclarations(), 0);
  D3D9StateCache& c = g_D3D9StateCache;
  c.vertexShader = static_cast<IDirect3DVertexShader9*>(layer.MakeObject("vertex shader"));
  c.pixelShader = static_cast<IDirect3DPixelShader9*>(layer.MakeObject("pixel shader"));
  c.pixelShaderByLibrary = 1;
  // The bound declaration is one of those about to be released, which is why it has to be unbound
  // first.
  c.declaration = g_D3D9VertexDeclarations.model[1][1][1];
  // No device: nothing happens.
  IDirect3DDevice9* device = g_D3D9Api.device;
  g_D3D9Api.device = nullptr;
  layer.ClearCalls();
  // Without a device this also returns 0, but the slots keep their objects, and a later call with
  // the device back can still release them.
  EXPECT_EQ(Graphics_D3D9_ReleaseVertexDeclarations(), 0);
  EXPECT_TRUE(layer.calls().empty());
  EXPECT_NE(All()[0], nullptr);
  g_D3D9Api.device = device;
  EXPECT_EQ(Graphics_D3D9_ReleaseVertexDeclarations(), 0);
  // Guards the three indexed reads below.
  ASSERT_GE(layer.calls().size(), 3u);
  EXPECT_EQ(layer.calls()[0], "SetVertexShader null");
  EXPECT_EQ(layer.calls()[1], "SetVertexDeclaration null");
  EXPECT_EQ(layer.calls()[2], "SetPixelShader null");
  EXPECT_EQ(c.vertexShader, nullptr);
  EXPECT_EQ(c.pixelShader, nullptr);
  EXPECT_EQ(c.pixelShaderByLibrary, 0);
  EXPECT_EQ(c.declaration, nullptr);
  for (IDirect3DVertexDeclaration9* declaration : All()) EXPECT_EQ(declaration, nullptr);
  // The shaders are unbound but not released: their objects are still alive after the cache
  // forgets them.
  EXPECT_EQ(layer.LiveObjects(), 3);  // the device and the two shaders
}

TEST_F(D3D9VertexDeclarationObjects, BindingByTypeChoosesTheModelEntry) {
  ASSERT_EQ(Graphics_D3D9_CreateVertexDeclarations(), 0);
  // Non-zero at first, so the check below shows that binding a declaration clears the vertex
  // format code.
  g_D3D9StateCache.fvf = 0x144;
  g_D3D9StateCache.statesChanged = 0;
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexDeclarationByType(1, 2, 3), 0);
  EXPECT_EQ(g_D3D9StateCache.declaration, g_D3D9VertexDeclarations.model[1][2][3]);
  EXPECT_EQ(g_D3D9StateCache.fvf, 0u);
  EXPECT_EQ(g_D3D9StateCache.statesChanged, 1);
  // The same one again is not sent again; indices out of range and no device are refused.
  layer.ClearCalls();
  // Repeating the binding still reports success; only the device call is left out.
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexDeclarationByType(1, 2, 3), 0);
  EXPECT_TRUE(layer.CallsStartingWith("SetVertexDeclaration").empty());
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexDeclarationByType(0, 3, 0), -1);
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexDeclarationByType(0, 0, 9), -1);
  g_D3D9Api.device = nullptr;
  EXPECT_EQ(Graphics_D3D9_StateCache_SetVertexDeclarationByType(0, 0, 0), -1);
  // None of the refused calls disturbed the earlier binding.
  EXPECT_EQ(g_D3D9StateCache.declaration, g_D3D9VertexDeclarations.model[1][2][3]);
}

}  // namespace
