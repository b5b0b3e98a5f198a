#include "core/core.h"

GlobalState g;
