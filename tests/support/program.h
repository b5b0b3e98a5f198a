// program.h - a fresh program state for the tests of packet/ and the layers
// above it. Header only: the programs that include it link the core.
#pragma once

#include <string>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace qvx {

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
    destroyHeaderIndex(g.visit.headerIndex, 1);
    setPlacementProfile(nullptr);
    closeProfile(g.profile);
    destroyAppConfig(g.config);
    g = GlobalState{};
}

}  // namespace qvx
