#include "engine/state/game_end.h"

#include <cstdlib>

namespace {

GameFailureEnd installedEnd = nullptr;

}  // namespace

void EndGameAfterFailure() {
  // An installed ending never returns; without one the process ends here at once.
  if (installedEnd != nullptr) installedEnd();
  std::exit(1);
}

GameFailureEnd SetGameFailureEnd(GameFailureEnd end) {
  const GameFailureEnd previous = installedEnd;
  installedEnd = end;
  return previous;
}
