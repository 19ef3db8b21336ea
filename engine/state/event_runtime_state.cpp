#include "engine/state/event_runtime_state.h"

