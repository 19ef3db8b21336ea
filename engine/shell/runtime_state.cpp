#include "engine/shell/runtime_state.h"

