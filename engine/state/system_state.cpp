#include "engine/state/system_state.h"

