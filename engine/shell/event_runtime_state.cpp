/*
 * Holds the single definition of the shared event runtime state.
 */
#include "engine/shell/event_runtime_state.h"

EventRuntimeState GameEventRuntimeState;
