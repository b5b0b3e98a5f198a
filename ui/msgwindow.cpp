#include "ui/ui.h"

ReadingState reading;

int runMessageWindow(HWND) { return 1; }
