#include "ui/ui.h"

std::string showConferenceList(HWND) { return ""; }
int showBulletins(HWND) { return 0; }
