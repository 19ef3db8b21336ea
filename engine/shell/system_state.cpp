#include "engine/shell/system_state.h"

