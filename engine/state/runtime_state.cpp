#include "engine/state/runtime_state.h"

