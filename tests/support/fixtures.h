// fixtures.h - what the tests of the message base and the screens share.
// Header only: the programs that include it link the libraries it names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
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

// The texts of a list of lines (conference lines, message lines), in order.
inline std::vector<std::string> items(const PooledList<char>& list) {
    std::vector<std::string> out;
    for (const char* s : list) out.emplace_back(s);
    return out;
}

// A header index that is destroyed with the index's own function.
struct DestroyIndex {
    void operator()(HeaderIndex* index) const { destroyHeaderIndex(index, 1); }
};
using IndexPtr = std::unique_ptr<HeaderIndex, DestroyIndex>;

// A fresh program for a test whose home directory is home: the globals
// reset and a configuration that runs the real archivers.
inline void startProgramForTests(const std::string& home) {
    g = GlobalState{};
    g.config = createAppConfig();
    g.config->unpackCommand = "unzip -o -qq";
    g.config->packCommand = "zip -j -q";
    g.homePath = home;
}

// Frees what such a test left: the dialog handler, header index, profile
// and configuration; the globals are reset.
inline void endProgramForTests() {
    setDialogHandler({});
    destroyHeaderIndex(g.headerIndex, 1);
    closeProfile(g.profile);
    destroyAppConfig(g.config);
    g = GlobalState{};
}
