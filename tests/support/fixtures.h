// fixtures.h - what the tests of the message base and the screens share.
// Header only: the programs that include it link the libraries it names.
#pragma once

#include <memory>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "ui/ui.h"

// Starts the window system once per test program (offscreen under ctest).
// false when there is none.
inline bool startWindowSystemForTests() {
    static char name[] = "qvxpm_test";
    static char* argv[] = {name, nullptr};
    return initWindowSystem(1, argv);
}

// The window system with the program's own dialog templates.
inline bool startScreensForTests() {
    static const bool ready = [] {
        if (!startWindowSystemForTests()) return false;
        registerTemplates();
        return true;
    }();
    return ready;
}

// A header index that is destroyed with the index's own function.
struct DestroyIndex {
    void operator()(HeaderIndex* index) const { destroyHeaderIndex(index, 1); }
};
using IndexPtr = std::unique_ptr<HeaderIndex, DestroyIndex>;
