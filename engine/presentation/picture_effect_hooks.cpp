#include "engine/presentation/picture_effect_hooks.h"

#include "engine/presentation/picture_effects.h"

namespace {

PictureEffectHooks WithDefaults(PictureEffectHooks hooks) {
  if (hooks.runTimers == nullptr) hooks.runTimers = RunPictureEffectTimers;
  if (hooks.contribution == nullptr) hooks.contribution = PictureEffectContributionOf;
  return hooks;
}

PictureEffectHooks& Hooks() {
  static PictureEffectHooks hooks = WithDefaults({});
  return hooks;
}

}  // namespace

PictureEffectHooks SetPictureEffectHooks(const PictureEffectHooks& hooks) {
  const PictureEffectHooks previous = Hooks();
  Hooks() = WithDefaults(hooks);
  return previous;
}

const PictureEffectHooks& PictureEffects() { return Hooks(); }
