#include "core/core.h"

int qvxMain(int, char**) { return 0; }
