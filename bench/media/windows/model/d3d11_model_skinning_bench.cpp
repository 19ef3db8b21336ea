// Processor skinning of 100,000 vertices with four weights each, written over the position and
// normal of a rigid model vertex as the draw does, against copying the same vertex bytes with
// memcpy (target: within 25x of the copy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/windows/model/d3d11_model_skinning.h"
#include "media/windows/model/d3d11_model_vertex.h"

namespace {

using namespace DiVod;

constexpr int kVertices = 100000;
constexpr int kRecordStride = 64;  // head of 32 bytes and four (bone, weight) pairs

struct SkinWorld {
  std::vector<uint8_t> records = std::vector<uint8_t>(static_cast<size_t>(kVertices) * kRecordStride);
  std::vector<D3D11ModelVertex> vertices = std::vector<D3D11ModelVertex>(kVertices);
  std::vector<D3D11ModelVertex> copy = std::vector<D3D11ModelVertex>(kVertices);
  Mat3x4F bones[8];
  void* table[8];

  SkinWorld() {
    for (int b = 0; b < 8; ++b) {
      bones[b] = {{{1, 0, 0, static_cast<float>(b)}, {0, 1, 0, 0.5f}, {0, 0, 1, -1}}};
      table[b] = &bones[b];
    }
    for (int v = 0; v < kVertices; ++v) {
      uint8_t* record = records.data() + static_cast<size_t>(v) * kRecordStride;
      ModelFreeSkinRecord head = {{v * 0.001f, 1, 2, 0}, {0, 0, 1, 0}};
      std::memcpy(record, &head, sizeof(head));
      const ModelFreeSkinWeight pairs[4] = {{v % 8, 0.4f}, {(v + 1) % 8, 0.3f}, {(v + 2) % 8, 0.2f}, {(v + 3) % 8, 0.1f}};
      std::memcpy(record + sizeof(head), pairs, sizeof(pairs));
    }
  }
};

void BM_SkinOnCpu100kFourWeights(benchmark::State& state) {
  SkinWorld world;
  for (auto _ : state) {
    for (int v = 0; v < kVertices; ++v) {
      D3D11ModelVertex& vertex = world.vertices[static_cast<size_t>(v)];
      MV1_D3D11_SkinFreeVertex(world.records.data() + static_cast<size_t>(v) * kRecordStride, 4, world.table, 8, 0, nullptr,
                               vertex.position, vertex.normal);
    }
    benchmark::DoNotOptimize(world.vertices.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SkinOnCpu100kFourWeights)->Unit(benchmark::kMicrosecond);

void BM_CopySameVertexBytes(benchmark::State& state) {
  SkinWorld world;
  for (auto _ : state) {
    std::memcpy(world.copy.data(), world.vertices.data(), world.vertices.size() * sizeof(D3D11ModelVertex));
    benchmark::DoNotOptimize(world.copy.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopySameVertexBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
