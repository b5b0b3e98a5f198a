// The main loop's helpers and a packet's life from the command line to its
// close, with the real archivers and dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/core.h"
#include "editor/editor.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/program.h"
#include "tests/support/screens.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

namespace {

class MainLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startScreensForTests());
        startProgramForTests(home.path());
        g.config->replyDir = home.path() + "/";
        g.config->packetDir = home.path() + "/";
    }
    void TearDown() override { endProgramForTests(); }
    // A small packet of board LAKE with upper-case names, zipped.
    std::string makePacket(const std::string& name) {
        std::string path = home.file(name);
        qwkbuild::buildPacket(path, helloPacket("LAKE", 2));
        return path;
    }
    // Records every dialog that opens and answers it with `answer`.
    void recordDialogs(int answer) {
        setDialogHandler([this, answer](const DialogEvent& e) {
            seen.push_back(e.templateId);
            if (e.dialog && (e.templateId == DLG_PACKET_OPEN || e.templateId == DLG_PACKET_WITH_REPLIES_OPEN))
                pressButton(e.dialog, answer);
            return MBID_OK;
        });
    }

    TempDir home;
    std::vector<int> seen;
};

// A packet on the command line is unpacked and indexed in the progress
// dialogs, then closed: the work directory is emptied and the board's
// control file saved.
TEST_F(MainLoop, CommandLinePacketIsOpenedAndClosed) {
    std::string packet = makePacket("LAKE.QWK");
    g.config->exitAfterPacket = 1;
    recordDialogs(1);
    runMainLoop(packet.c_str(), 0);
    EXPECT_GT(fileLength(home.file("LAKE.Cfg").c_str()), 0);
    EXPECT_LT(fileLength(home.file("tmp$$/CONTROL.DAT").c_str()), 0);
    EXPECT_EQ(PACKET_NONE, g.visit.openPacketState);
    EXPECT_EQ(nullptr, g.visit.headerIndex);
}

// The packet is read (the conference list, here cancelled), then without
// the exit-after flag the selection follows the close; a reply
// packet on the command line leads to the board list instead of an unpack.
TEST_F(MainLoop, WhatFollowsACommandLinePacket) {
    struct {
        const char* name;
        int exitAfter;
        std::vector<int> dialogs;  // in the order they open (cancelled)
    } cases[] = {
        {"LAKE.QWK", 0, {DLG_CONFERENCES, DLG_PACKET_LIST}},  // reading starts at the conference list
        {"LAKE.QWK", 1, {DLG_CONFERENCES}},
        {"LAKE.REP", 1, {DLG_BOARD_LIST, DLG_PACKET_LIST}},
    };
    for (const auto& c : cases) {
        std::string packet = makePacket(c.name);
        g.config->exitAfterPacket = c.exitAfter;
        seen.clear();
        recordDialogs(1);
        runMainLoop(packet.c_str(), 0);
        EXPECT_EQ(c.dialogs, seen) << c.name << " " << c.exitAfter;
        deleteFile(packet);
    }
}

// An open packet found at start: "Yes" reuses it and ignores the new
// packet; "No" drops it and opens the new one.
TEST_F(MainLoop, OpenPacketQuestion) {
    for (int answer : {1, 2}) {
        std::string packet = makePacket("LAKE.QWK");
        home.write("tmp$$/CONTROL.DAT", "Old Board\n\n\n\n0,OLD\n");
        g.visit.openPacketState = PACKET_OPEN;
        g.config->exitAfterPacket = 1;
        seen.clear();
        recordDialogs(answer);
        runMainLoop(packet.c_str(), 0);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(DLG_PACKET_OPEN, seen[0]);
        // Only the new packet's board leaves a saved control file.
        EXPECT_EQ(answer == 2, fileLength(home.file("LAKE.Cfg").c_str()) > 0) << answer;
        deleteFile(home.file("LAKE.Cfg"));
    }
}

// A command-line packet that cannot be unpacked, or whose earlier reply
// packet cannot, is not read: the box says why and the packet list
// follows, as after a choice there; the program does not end.
TEST_F(MainLoop, FailedCommandLineUnpackShowsThePacketList) {
    struct Case {
        const char* what;
        bool brokenPacket;
        bool brokenReplyPacket;
    } cases[] = {{"packet no archive", true, false}, {"reply packet no archive", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string packet = c.brokenPacket ? home.write("LAKE.QWK", "no zip at all") : makePacket("LAKE.QWK");
        if (c.brokenReplyPacket) home.write("LAKE.rep", "no zip either");
        g.config->autoKeepReplies = 1;
        g.config->exitAfterPacket = 1;
        seen.clear();
        std::vector<std::string> boxes;
        setDialogHandler([&](const DialogEvent& e) {
            seen.push_back(e.templateId);
            if (!e.dialog) boxes.push_back(e.text);
            return MBID_OK;
        });
        runMainLoop(packet.c_str(), 0);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), DLG_PACKET_LIST), 1);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), DLG_CONFERENCES), 0) << "nothing was read";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("The archive is damaged or no zip archive."), std::string::npos) << boxes[0];
        deleteFile(home.file("LAKE.rep"));
    }
}

// A work directory too full to rewrite the reply file at the close: the
// box names the reply file, not the packer that never ran, and the
// replies stay.
TEST_F(MainLoop, FullDiskAtCloseNamesTheReplyFile) {
    std::string packet = makePacket("LAKE.QWK");
    g.config->exitAfterPacket = 1;
    std::vector<std::string> boxes;
    const std::string replies = [] {
        qwkbuild::MessageDesc reply;
        reply.conference = 1;
        reply.subject = "Kept";
        reply.lines = {"Thanks"};
        std::string bytes = std::string(128, ' ') + qwkbuild::makeHeader(reply) + qwkbuild::makeText(reply);
        reply.active = qwkbuild::MSG_KILLED;
        return bytes + qwkbuild::makeHeader(reply) + qwkbuild::makeText(reply);
    }();
    setDialogHandler([&](const DialogEvent& e) {
        if (!e.dialog) boxes.push_back(e.text);
        // While the packet is read, replies appear and the disk fills up.
        if (e.dialog && e.templateId == DLG_CONFERENCES) {
            home.write("tmp$$/LAKE.msg", replies);
            g.visit.headerIndex->repliesChanged = true;
            simulateDiskFull(0);
        }
        return MBID_OK;
    });
    runMainLoop(packet.c_str(), 0);
    simulateDiskFull(-1);
    EXPECT_EQ(TempDir::read(home.file("tmp$$/LAKE.msg")), replies);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("tmp$$/LAKE.msg cannot be rewritten"), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].find("Command failed"), std::string::npos) << boxes[0];
}

// Replies left in the work directory by an earlier visit are packed at the
// close, never thrown away.
TEST_F(MainLoop, RepliesInTheWorkDirectoryArePackedAtClose) {
    makePacket("LAKE.QWK");
    makeDirectory(home.file("tmp$$"));
    ASSERT_EQ(0, qwkbuild::runShell("cd " + qwkbuild::shellQuote(home.file("tmp$$")) + " && unzip -qq -o " +
                                    qwkbuild::shellQuote(home.file("LAKE.QWK"))));
    qwkbuild::MessageDesc reply;
    reply.conference = 1;
    reply.subject = "My reply";
    reply.lines = {"Thanks"};
    home.write("tmp$$/LAKE.msg", std::string(128, ' ') + qwkbuild::makeHeader(reply) + qwkbuild::makeText(reply));
    g.visit.openPacketState = probeOpenPacket();
    ASSERT_EQ(PACKET_WITH_REPLIES, g.visit.openPacketState);
    g.config->exitAfterPacket = 1;
    recordDialogs(1);  // reuse the open packet
    runMainLoop(home.file("LAKE.QWK").c_str(), 0);
    ASSERT_GT(fileLength(home.file("LAKE.rep").c_str()), 0);
    EXPECT_EQ(0, qwkbuild::runShell("unzip -l " + qwkbuild::shellQuote(home.file("LAKE.rep")) + " | grep -q LAKE.msg"));
    EXPECT_FALSE(readAttribute(home.file("LAKE.rep").c_str(), "REP.SEQ").empty());
}

}  // namespace

namespace {

// A reply file whose header cannot be read is kept, with a box that says so,
// and never packed or deleted.
TEST_F(MainLoop, DamagedReplyFileIsKeptAndNamed) {
    makePacket("LAKE.QWK");
    makeDirectory(home.file("tmp$$"));
    ASSERT_EQ(0, qwkbuild::runShell("cd " + qwkbuild::shellQuote(home.file("tmp$$")) + " && unzip -qq -o " +
                                    qwkbuild::shellQuote(home.file("LAKE.QWK"))));
    const std::string damaged = std::string(128, ' ') + std::string(128, 'x');
    home.write("tmp$$/LAKE.msg", damaged);
    g.visit.openPacketState = probeOpenPacket();
    g.config->exitAfterPacket = 1;
    std::vector<std::string> boxes;
    setDialogHandler([&](const DialogEvent& e) {
        if (e.dialog && e.templateId == DLG_PACKET_WITH_REPLIES_OPEN) pressButton(e.dialog, 1);
        if (!e.dialog) boxes.push_back(e.text);
        return MBID_OK;
    });
    runMainLoop(home.file("LAKE.QWK").c_str(), 0);
    EXPECT_EQ(damaged, TempDir::read(home.file("tmp$$/LAKE.msg")));
    EXPECT_LT(fileLength(home.file("LAKE.rep").c_str()), 0);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::string::npos, boxes[0].find("LAKE.msg is damaged"));
}

}  // namespace

namespace {

// Leaving at once (X, or closing the window and answering Yes) keeps the
// packet unpacked for the next start and its marks with the packet file,
// so that a "No" to using it again loses nothing that was read.
TEST_F(MainLoop, ExitNowKeepsTheMarksWithThePacket) {
    const std::string packet = makePacket("LAKE.QWK");
    g.config->keepMarksWithPacket = 1;
    for (bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "window closed" : "X");
        deleteFile(home.file("tmp$$/CONTROL.DAT"));
        g.visit = PacketVisit{};
        std::vector<int> asked;
        setDialogHandler([&](const DialogEvent& e) -> int {
            if (!e.dialog) return MBID_OK;
            asked.push_back(e.templateId);
            if (e.templateId == DLG_CONFERENCES) pressKey(e.dialog, VK_NEWLINE);
            if (e.templateId == DLG_EXIT_NOW) pressButton(e.dialog, ID_YES);
            if (e.templateId == DLG_MESSAGE) {
                for (int i = 0; i < 3; ++i) processPendingMessages();
                if (byClose)
                    sendMessage(e.dialog, WM_CLOSE, 0, 0);
                else
                    pressKey(e.dialog, 'x', KC_CHAR);
            }
            return 0;
        });
        runMainLoop(packet.c_str(), 0);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), DLG_EXIT_NOW), 1) << "asked before leaving";
        EXPECT_EQ(g.visit.exitNowFlag, -1);
        EXPECT_EQ(PACKET_OPEN, probeOpenPacket()) << "the packet stays for the next start";
        const PacketCounters counters = readPacketCounters(packet.c_str());
        EXPECT_TRUE(counters.present);
        EXPECT_GE(counters.marked, 1u) << "the message read is marked with the packet";
        destroyHeaderIndex(g.visit.headerIndex, 1);
        g.visit.headerIndex = nullptr;
    }
}

}  // namespace

namespace {

// After a packet is read and closed, the packet list comes back in the
// directory it showed, with the packet just read selected.
TEST_F(MainLoop, AfterTheCloseTheListKeepsItsDirectoryAndThePacketRead) {
    g.config->packetDir.clear();  // as shipped
    makeDirectory(home.file("qwk"));
    const std::string old = makePacket("qwk/OLD.QWK");
    makePacket("qwk/NEW.QWK");  // newer: the list selects it first
    std::filesystem::last_write_time(old, std::filesystem::last_write_time(old) - std::chrono::hours(2));
    std::vector<std::string> directories, entries;
    int selections = 0;
    setDialogHandler([&](const DialogEvent& e) -> int {
        if (!e.dialog) return MBID_OK;
        if (e.templateId == DLG_PACKET_LIST) {
            directories.push_back(controlText(e.dialog, SEL_DIRECTORY));
            entries.push_back(controlText(e.dialog, SEL_ENTRY));
            if (selections++ == 0) {
                for (int i = 0; i < listCount(e.dialog, SEL_PACKETS); ++i)
                    if (listItemText(e.dialog, SEL_PACKETS, i).rfind("OLD.QWK|", 0) == 0) {
                        setFocus(controlOf(e.dialog, SEL_PACKETS));
                        listSelect(e.dialog, SEL_PACKETS, i);
                        pressKey(e.dialog, VK_NEWLINE);
                    }
            }
        }
        return 0;  // the conference list, and the second selection, cancelled
    });
    runMainLoop(nullptr, 0, home.file("qwk"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "NEW.QWK");
    EXPECT_EQ(entries[1], "OLD.QWK") << "the packet just read";
    EXPECT_EQ(directories[1].rfind(home.file("qwk") + "  (", 0), 0u) << directories[1];
}

}  // namespace

namespace {

// A packet without its control file opens, and the user is told.
TEST_F(MainLoop, APacketWithoutControlFileIsNamedAsSuch) {
    TempDir staging;
    qwkbuild::writePacketFiles(staging.path(), helloPacket("TESTBBS", 1));
    deleteFile(staging.file("CONTROL.DAT"));
    const std::string packet = home.file("BARE.QWK");
    ASSERT_EQ(0, qwkbuild::runShell("cd " + qwkbuild::shellQuote(staging.path()) + " && zip -q " +
                                    qwkbuild::shellQuote(packet) + " *"));
    g.config->exitAfterPacket = 1;
    std::vector<std::string> boxes;
    setDialogHandler([&](const DialogEvent& e) {
        if (!e.dialog) boxes.push_back(e.title + ": " + e.text);
        return MBID_OK;
    });
    runMainLoop(packet.c_str(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "WARNING: The packet has no CONTROL.DAT: conferences are shown by number");
}

}  // namespace

namespace {

// A directory named at start is where the first packet list browses, even
// with a packet directory configured.
TEST_F(MainLoop, ADirectoryNamedAtStartIsBrowsedFirst) {
    makeDirectory(home.file("qwk"));
    std::string shown;
    setDialogHandler([&](const DialogEvent& e) -> int {
        if (e.dialog && e.templateId == DLG_PACKET_LIST) shown = controlText(e.dialog, SEL_DIRECTORY);
        return e.dialog ? 0 : MBID_OK;
    });
    ASSERT_EQ(g.config->packetDir, home.path() + "/");
    runMainLoop(nullptr, 0, home.file("qwk"));
    EXPECT_EQ(shown.rfind(home.file("qwk") + "  (", 0), 0u) << shown;
}

// Config: QVX.INI opens in the built-in editor; what is saved there is the
// configuration read afterwards (the packet list follows its pattern).
TEST_F(MainLoop, ConfigEditsTheFileInTheEditorAndReadsItAfterwards) {
    setInternalEditor(runEditor);
    home.write("QVX.INI", "FILEPATTERN=*.qwk\n");
    g.configFile = "QVX.INI";
    home.write("A.QWK", "x");
    home.write("B.PKT", "x");
    std::vector<std::string> order;
    std::vector<std::string> afterConfig;
    setDialogHandler([&](const DialogEvent& e) {
        if (e.templateId == DLG_EDITOR) {
            order.push_back("editor");
            HWND mle = controlOf(e.dialog, ID_EDITOR_MLE);
            mleSetSelection(mle, 14, 17);  // "qwk"
            typeText(e.dialog, "pkt");
            pressKey(e.dialog, VK_F1 + 9);
        } else if (e.title == "QVX PM INI EDIT") {
            order.push_back("box: " + TempDir::read(home.file("QVX.INI")));
        } else if (e.templateId == DLG_PACKET_LIST) {
            pressButton(e.dialog, SEL_CONFIG);
            for (int i = 0; i < listCount(e.dialog, SEL_PACKETS); ++i)
                afterConfig.push_back(listItemText(e.dialog, SEL_PACKETS, i));
        }
        return MBID_OK;
    });
    std::string browsed = home.path();
    runPacketSelection(nullptr, DLG_PACKET_LIST, browsed);
    setInternalEditor(nullptr);
    EXPECT_EQ((std::vector<std::string>{"editor", "box: FILEPATTERN=*.pkt\n"}), order);
    ASSERT_FALSE(afterConfig.empty());
    EXPECT_EQ(0u, afterConfig[0].rfind("B.PKT|", 0)) << afterConfig[0];
}

}  // namespace
