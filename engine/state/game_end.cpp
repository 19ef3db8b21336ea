#include "engine/state/game_end.h"

#include <cstdlib>

namespace {

void ExitAtOnce() { std::exit(1); }

GameFailureEnd installedEnd = &ExitAtOnce;

}  // namespace

void EndGameAfterFailure() {
  installedEnd();
  std::exit(1);
}

GameFailureEnd SetGameFailureEnd(GameFailureEnd end) {
  const GameFailureEnd previous = installedEnd;
  installedEnd = end != nullptr ? end : &ExitAtOnce;
  return previous;
}
