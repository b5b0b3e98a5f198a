// screens.h - the program's own screens for the tests of ui/ and app/.
// Header only: the programs that include it link the screens.
#pragma once

#include "tests/support/testutil.h"
#include "ui/ui.h"

namespace qvx {

// The window system with the program's own dialog templates.
inline bool startScreensForTests() {
    static const bool ready = [] {
        if (!startWindowSystemForTests()) return false;
        registerTemplates();
        return true;
    }();
    return ready;
}

}  // namespace qvx
