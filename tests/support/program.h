// program.h - a fresh program state for the tests of packet/ and the layers
// above it. Header only: the programs that include it link the core.
#pragma once

#include <string>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"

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

// The directories such a test works in below home, both made: the work
// directory "tmp$$" and the reply directory "up/", set in the configuration.
struct TestDirectories {
    std::string work;
    std::string replyDir;  // ends in "/"
};
inline TestDirectories makeTestDirectories(const std::string& home) {
    TestDirectories dirs{home + "/tmp$$", home + "/up/"};
    makeDirectory(dirs.work);
    makeDirectory(dirs.replyDir);
    g.config->replyDir = dirs.replyDir;
    return dirs;
}

// A small packet of two conferences, Main (0) and Chat (7), with one
// message each; the second is addressed to the packet's user.
inline qwkbuild::PacketDesc twoConferencePacket(const std::string& bbsId) {
    qwkbuild::PacketDesc desc;
    desc.bbsId = bbsId;
    desc.conferences = {{0, "Main"}, {7, "Chat"}};
    qwkbuild::MessageDesc m;
    m.subject = "Hello";
    m.lines = {"First message."};
    m.conference = 0;
    desc.messages.push_back(m);
    m.subject = "Again";
    m.conference = 7;
    m.to = "TEST USER";
    desc.messages.push_back(m);
    return desc;
}

// A packet of one conference, Main (1), holding count messages "Hello".
inline qwkbuild::PacketDesc helloPacket(const std::string& bbsId, int count) {
    qwkbuild::PacketDesc desc;
    desc.bbsId = bbsId;
    desc.conferences = {{1, "Main"}};
    qwkbuild::MessageDesc m;
    m.conference = 1;
    m.subject = "Hello";
    m.lines = {"Hi there"};
    desc.messages.assign(static_cast<std::size_t>(count), m);
    return desc;
}

}  // namespace qvx
