#pragma once

// The player model's frame trace (tools/map/player_model.py), as the scenario and scene tests read
// it: the seed, the follower spacing, the forced route and one line of words per frame, and the
// engine's state in the same words.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/map/current_map.h"
#include "engine/map/game_player.h"

namespace ModelTrace {

// One frame of the trace, split into words: frame, held, decide, then the state.
struct TraceLine {
  std::vector<std::string> words;
};

struct Trace {
  uint32_t seed = 0;
  int32_t spacing = 0;
  int32_t forcedFrame = -1;
  std::vector<uint8_t> forcedCodes;
  std::vector<TraceLine> frames;
  std::string variables;
};

inline Trace ReadTrace(const std::string& path) {
  Trace trace;
  std::ifstream file(path);
  if (!file.is_open()) return trace;
  std::string text;
  while (std::getline(file, text)) {
    std::istringstream line(text);
    std::string kind;
    line >> kind;
    if (kind == "seed") {
      line >> trace.seed;
    } else if (kind == "spacing") {
      line >> trace.spacing;
    } else if (kind == "forced") {
      line >> trace.forcedFrame;
      int32_t code = 0;
      while (line >> code) trace.forcedCodes.push_back(static_cast<uint8_t>(code));
    } else if (kind == "frame") {
      TraceLine frame;
      std::string word;
      while (line >> word) frame.words.push_back(word);
      trace.frames.push_back(frame);
    } else if (kind == "variables") {
      std::getline(line >> std::ws, trace.variables);
    }
  }
  return trace;
}

// The engine's positions in the trace's words: the player's grid and drawn position, the
// followers, the scroll, and the random and approaching movers.
inline std::string EnginePositions() {
  std::ostringstream out;
  const Game_Player& p = GamePlayer;
  out << p.x << ' ' << p.y << ' ' << p.preciseX << ' ' << p.preciseY;
  for (const Game_Character& follower : p.followers) out << ' ' << follower.x << ' ' << follower.y;
  out << ' ' << GameCurrentMap.scrollX << ' ' << GameCurrentMap.scrollY;
  for (const Game_Event& event : GameCurrentMap.events) {
    if (event.moveType == 2 || event.moveType == 3) out << ' ' << event.x << ' ' << event.y;
  }
  return out.str();
}

// Words [from, to) joined by spaces.
inline std::string Joined(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < words.size() && i < to; ++i) text += (i == from ? "" : " ") + words[i];
  return text;
}

}  // namespace ModelTrace
