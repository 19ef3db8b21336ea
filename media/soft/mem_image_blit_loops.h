#pragma once

// The row loops of the software blits (mem_image_blit.cpp), shared with the sources that
// instantiate them: one source a blend mode, so that the many members of the blits compile side
// by side instead of in one long compile.

#include <cstdint>
#include <type_traits>
#include <cstring>

#include "media/soft/blend_kernels.h"

namespace DiVod::MemImgBlit {

using SoftBlit::BlitValues;

// Where the first drawn pixel of each image lies and how far each pointer moves.
struct BlitWalk {
  uint8_t* target;
  intptr_t targetPitch;
  const uint8_t* source;
  intptr_t sourcePitch;
  const uint8_t* graph;
  intptr_t graphPitch;
  int width;   // drawn pixels per row
  int height;  // drawn rows
  // Scaled walk only: the vertical 16.16 step and start accumulator (64 bits: a box of 32,768
  // rows or more, as wide as the hardware renderers draw, has a step past 32 bits), the source
  // and graph steps.
  int64_t verticalStep;
  int64_t verticalStart;
  intptr_t sourceColumnStep;
  intptr_t graphColumnStep;
  // Scaled walk: the source column of each drawn column, counted from the first, walked once.
  const int32_t* columns;
  // Scaled walk: columns[i] is (i + doubledPhase) / 2 left to right (a source drawn at twice its
  // width), so a member whose pixels depend on the source alone draws each source pixel twice.
  bool doubled;
  int doubledPhase;
};

using BlitLoop = void (*)(const BlitWalk& walk, const BlitValues& values);

template <typename Member>
struct UnscaledLoop {
  static void Run(const BlitWalk& walk, const BlitValues& values);
};

template <typename Member>
void UnscaledLoop<Member>::Run(const BlitWalk& walk, const BlitValues& values) {
  uint8_t* targetRow = walk.target;
  const uint8_t* sourceRow = walk.source;
  const uint8_t* graphRow = walk.graph;
  for (int row = 0; row < walk.height; ++row) {
    if constexpr (Member::rowCopy) {
      std::memcpy(targetRow, sourceRow, static_cast<size_t>(walk.width) * Member::targetBytes);
    } else {
      uint8_t* target = targetRow;
      const uint8_t* source = sourceRow;
      const uint8_t* graph = graphRow;
      for (int i = 0; i < walk.width; ++i) {
        Member::Draw(target, source, graph, values);
        target += Member::targetBytes;
        source += Member::sourceBytes;
        if constexpr (Member::hasGraph) graph += 1;
      }
    }
    targetRow += walk.targetPitch;
    sourceRow += walk.sourcePitch;
    if constexpr (Member::hasGraph) graphRow += walk.graphPitch;
  }
}

template <typename Member>
struct ScaledLoop {
  static void Run(const BlitWalk& walk, const BlitValues& values);
  static void DoubledRow(uint8_t* target, const uint8_t* source, const BlitWalk& walk,
                         const BlitValues& values);
};

template <typename Member>
void ScaledLoop<Member>::DoubledRow(uint8_t* target, const uint8_t* source, const BlitWalk& walk,
                                    const BlitValues& values) {
  if constexpr (Member::sourceOnly) {
    using Pixel = typename Member::Pixel;
    constexpr int targetBytes = Member::targetBytes, sourceBytes = Member::sourceBytes;
    int remaining = walk.width;
    if (walk.doubledPhase != 0) {
      Member::Draw(target, source, nullptr, values);
      target += targetBytes;
      source += sourceBytes;
      --remaining;
    }
    const int pairs = remaining / 2;
    for (int j = 0; j < pairs; ++j) {
      uint8_t* first = target + 2 * j * targetBytes;
      if constexpr (Member::rowCopy) {
        const Pixel pixel = SoftBlit::LoadPixel<Pixel>(source + j * sourceBytes);
        SoftBlit::StorePixel<Pixel>(first, pixel);
        SoftBlit::StorePixel<Pixel>(first + targetBytes, pixel);
      } else {
        Member::Draw(first, source + j * sourceBytes, nullptr, values);
        std::memcpy(first + targetBytes, first, targetBytes);
      }
    }
    if (remaining % 2 != 0) {
      Member::Draw(target + 2 * pairs * targetBytes, source + pairs * sourceBytes, nullptr, values);
    }
  }
}

template <typename Member>
void ScaledLoop<Member>::Run(const BlitWalk& walk, const BlitValues& values) {
  uint8_t* targetRow = walk.target;
  const uint8_t* sourceRow = walk.source;
  const uint8_t* graphRow = walk.graph;
  const uint8_t* previousSourceRow = nullptr;
  int64_t vertical = walk.verticalStart;
  for (int row = 0; row < walk.height; ++row) {
    if (Member::sourceOnly && sourceRow == previousSourceRow) {
      std::memcpy(targetRow, targetRow - walk.targetPitch,
                  static_cast<size_t>(walk.width) * Member::targetBytes);
    } else if (Member::sourceOnly && walk.doubled) {
      DoubledRow(targetRow, sourceRow, walk, values);
    } else {
      uint8_t* target = targetRow;
      for (int i = 0; i < walk.width; ++i, target += Member::targetBytes) {
        const intptr_t column = walk.columns[i];
        const uint8_t* graph = nullptr;
        if constexpr (Member::hasGraph) graph = graphRow + column * walk.graphColumnStep;
        Member::Draw(target, sourceRow + column * walk.sourceColumnStep, graph, values);
      }
    }
    previousSourceRow = sourceRow;
    targetRow += walk.targetPitch;
    vertical -= 65536;
    while (vertical <= 0) {
      vertical += walk.verticalStep;
      sourceRow += walk.sourcePitch;
      if constexpr (Member::hasGraph) graphRow += walk.graphPitch;
    }
  }
}

// The loop of one blend mode for the other arguments, or null for a combination that no blit asks
// for (SoftBlit::SelectMemberOfMode). Each mode is instantiated in a source of its own
// (mem_image_blit_mode_N.cpp).
template <template <typename> class Loop, int Mode>
BlitLoop LoopOfMode(int colorType, int kind, bool graph, bool white, bool transparent) {
  return SoftBlit::SelectMemberOfMode<BlitLoop>(
      colorType, kind, std::integral_constant<int, Mode>{}, graph, white, transparent,
      [](auto ct, auto k, auto m, auto gr, auto wh, auto tr) -> BlitLoop {
        return &Loop<SoftBlit::BlitMember<ct.value, k.value, m.value, gr.value, wh.value, tr.value>>::Run;
      });
}

extern template BlitLoop LoopOfMode<UnscaledLoop, 0>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<ScaledLoop, 0>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<UnscaledLoop, 1>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<ScaledLoop, 1>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<UnscaledLoop, 2>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<ScaledLoop, 2>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<UnscaledLoop, 3>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<ScaledLoop, 3>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<UnscaledLoop, 4>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<ScaledLoop, 4>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<UnscaledLoop, 10>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<ScaledLoop, 10>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<UnscaledLoop, 11>(int, int, bool, bool, bool);
extern template BlitLoop LoopOfMode<ScaledLoop, 11>(int, int, bool, bool, bool);

}  // namespace DiVod::MemImgBlit
