#include "ui/ui.h"

int runIndexWindow(HWND) { return 0; }
int runThreadSummary(HWND) { return 0; }
