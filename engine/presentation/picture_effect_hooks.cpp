/*
 * Keeps the single set of effect functions for pictures, filling in a neutral contribution where
 * none is given; runTimers gets no such default and stays null, so test it before calling.
 */
#include "engine/presentation/picture_effect_hooks.h"

namespace {

PictureEffectContribution NoContribution(const PictureRecord&) { return PictureEffectContribution(); }

PictureEffectHooks WithDefaults(PictureEffectHooks hooks) {
  if (hooks.contribution == nullptr) hooks.contribution = NoContribution;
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
