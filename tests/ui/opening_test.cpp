// opening_test.cpp - opening on screen: replies without a packet from the
// board list, with the real dialogs answered through the test hook and the
// real archivers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/program.h"
#include "tests/support/screens.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

namespace fs = std::filesystem;
using qwkbuild::shellQuote;

namespace {

class Opening : public ::testing::Test {
protected:
    TempDir home;
    std::string work, replyDir;
    std::vector<DialogEvent> seen;

    void SetUp() override {
        ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        startProgramForTests(home.path());
        const TestDirectories dirs = makeTestDirectories(home.path());
        work = dirs.work;
        replyDir = dirs.replyDir;
    }
    void TearDown() override { endProgramForTests(); }

    int dialogsOf(int templateId) const {
        int n = 0;
        for (const DialogEvent& e : seen) n += e.templateId == templateId;
        return n;
    }
    std::vector<DialogEvent> boxes() const {
        std::vector<DialogEvent> out;
        for (const DialogEvent& e : seen)
            if (!e.dialog) out.push_back(e);
        return out;
    }
    // A reply packet "<replyDir><id>.rep" holding "<id>.msg".
    std::string makeReplyPacket(const std::string& id, const std::string& msgBytes) {
        TempDir staging;
        staging.write(id + ".msg", msgBytes);
        std::string rep = replyDir + id + ".rep";
        EXPECT_EQ(0, qwkbuild::runShell("zip -j -q " + shellQuote(rep) + " " + shellQuote(staging.file(id + ".msg"))));
        return rep;
    }
};

// The No QWK way: a board chosen in "BBS's on Record" gets its saved control
// file and, when wanted, its earlier replies; cancelling leaves the work
// directory as it was and the reply-only state cleared.
TEST_F(Opening, BoardChosenFromTheListOrCancelled) {
    qwkbuild::PacketDesc desc;
    desc.bbsId = "MYBBS";
    desc.conferences = {{0, "Main"}};
    home.write("MYBBS.Cfg", qwkbuild::makeControl(desc));
    const std::string msg = std::string(128, ' ') + "one reply";
    makeReplyPacket("MYBBS", msg);
    g.config->autoKeepReplies = 0;
    const std::string before = currentDirectory();
    for (bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        seen.clear();
        setDialogHandler([this, choose](const DialogEvent& event) {
            seen.push_back(event);
            if (event.templateId == DLG_BOARD_LIST) {
                if (choose) pressButton(event.dialog, 1);
                else pressKey(event.dialog, VK_ESC);
            }
            if (event.templateId == DLG_KEEP_REPLIES) pressKey(event.dialog, 'y', KC_CHAR | KC_ALT);
            return event.dialog ? 0 : MBID_OK;
        });

        EXPECT_EQ(choose ? 1 : 0, openBoardWithoutPacket(nullptr));
        EXPECT_EQ(currentDirectory(), before) << "the work directory is reached by its path";
        EXPECT_EQ(g.visit.replyOnlyMode, choose ? 1 : 0);
        EXPECT_EQ(g.visit.replyOnEntry, choose ? 1 : 0);
        EXPECT_EQ(dialogsOf(DLG_KEEP_REPLIES), choose ? 1 : 0);
        EXPECT_EQ(TempDir::read(work + "/Control.Dat"), choose ? qwkbuild::makeControl(desc) : "");
        EXPECT_EQ(TempDir::read(work + "/MYBBS.msg"), choose ? msg : "");
        EXPECT_TRUE(boxes().empty());
    }
}

// The unpack is stopped from its progress box midway, the built-in
// unpacker by Cancel and an unpack command by Esc (with the program it
// started in the background): the work directory is left empty, no error
// box comes, and the caller hears of no packet.
TEST_F(Opening, UnpackCancelledFromItsProgressBox) {
    const std::string packet = home.file("TESTBBS.QWK");
    qwkbuild::buildPacket(packet, twoConferencePacket("TESTBBS"));
    const std::string pidFile = home.file("child.pid");
    const std::string script =
        home.write("slow-unpack.sh", "echo partial > PART.TXT\nsleep 60 & echo $! > " + shellQuote(pidFile) + "\nwait\n");
    struct Case {
        const char* what;
        std::string command;
        bool byButton;
    } cases[] = {
        {"built-in unpacker, Cancel", "internal", true},
        {"unpack command, Esc", "sh " + script, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        g.config->unpackCommand = c.command;
        setUnpackHoldForTests(c.command == "internal");
        setDialogHandler([&](const DialogEvent& event) {
            seen.push_back(event);
            if (event.templateId == DLG_UNPACKING) {
                // Stopped once the archiver has begun to write.
                for (int i = 0; i < 2000 && fs::is_empty(work); ++i) {
                    processPendingMessages();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                EXPECT_FALSE(fs::is_empty(work)) << "the archiver never began";
                if (c.byButton) pressButton(event.dialog, ID_PROGRESS_CANCEL);
                else pressKey(event.dialog, VK_ESC);
            }
            return event.dialog ? 0 : MBID_OK;
        });
        EXPECT_EQ(0, unpackOnScreen(nullptr, packet));
        setUnpackHoldForTests(false);
        EXPECT_EQ(dialogsOf(DLG_UNPACKING), 1);
        EXPECT_TRUE(boxes().empty()) << boxes()[0].text;
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_EQ(g.visit.headerIndex, nullptr);
        EXPECT_EQ(probeOpenPacket(), PACKET_NONE);
    }
    // What the command started went with it (at most a zombie is left of
    // it where nothing reaps orphans).
    const std::string pid = TempDir::read(pidFile);
    ASSERT_FALSE(pid.empty());
    auto running = [&] {
        const std::string stat = TempDir::read("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
        const std::size_t paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
    };
    for (int i = 0; i < 1000 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(running());
}

}  // namespace

namespace {

// The conference list comes before the message file is whole: a read of a
// message waits for it and shows the right text; a message file found
// damaged after the list gives a clear error, reads nothing wrong, and the
// close leaves the work directory empty.
TEST_F(Opening, MessageFileUnpackedAfterTheList) {
    qwkbuild::PacketDesc desc = helloPacket("LATE", 3000);
    desc.messages.back().lines = {"The very last message."};
    const std::string packet = home.file("LATE.QWK");
    qwkbuild::buildPacket(packet, desc);
    g.config->unpackCommand = "internal";
    struct Case {
        const char* what;
        bool damaged;
        bool cancel;
        const char* said;  // the error box; "" none
    } cases[] = {
        {"whole", false, false, ""},
        {"damaged", true, false, "The packet is closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        std::string used = packet;
        if (c.damaged) {
            // Bytes in the middle of the compressed message file spoilt.
            used = home.file("BROKEN.QWK");
            std::string bytes = TempDir::read(packet);
            const std::size_t name = bytes.find("MESSAGES.DAT");  // in its local header first
            ASSERT_TRUE(name != std::string::npos && name >= 30);
            auto word = [&](std::size_t at, int n) {
                std::size_t v = 0;
                for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
                return v;
            };
            const std::size_t header = name - 30, packed = word(header + 18, 4);
            const std::size_t data = name + word(header + 26, 2) + word(header + 28, 2);
            ASSERT_GT(packed, 64u);
            for (std::size_t i = data + packed / 2; i < data + packed / 2 + 32; ++i) bytes[i] = static_cast<char>(~bytes[i]);
            home.write("BROKEN.QWK", bytes);
        }
        setDialogHandler([&](const DialogEvent& event) {
            seen.push_back(event);
            return event.dialog ? 0 : MBID_OK;
        });
        // A damage may be found before the list or after it.
        if (unpackOnScreen(nullptr, used) != 1) {
            EXPECT_TRUE(c.damaged);
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_NE(boxes()[0].text.find("damaged"), std::string::npos) << boxes()[0].text;
            EXPECT_TRUE(fs::is_empty(work));
            continue;
        }
        ASSERT_EQ(0, finishOpening(nullptr));
        HeaderIndex* index = g.visit.headerIndex;
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->totalMessages, 3000);
        const char* line = index->confDisplay.seek(0);
        ASSERT_NE(line, nullptr);
        ASSERT_GE(openConference(index, line, 1, 0, ""), 0);
        const bool read = setCurrentIndex(index, 2999) >= 0 && readNextMessage(index, 0, TEXT_READ) == 0;
        EXPECT_EQ(read, !c.damaged && !c.cancel);
        if (read) {
            const std::string text(index->current.text.get(), index->current.textLength);
            EXPECT_NE(text.find("The very last message."), std::string::npos) << text;
        }
        for (int i = 0; i < 200 && lateUnpackRunning(); ++i) {
            processPendingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        processPendingMessages();
        EXPECT_EQ(lateUnpackFailed(), c.damaged || c.cancel);
        const std::vector<DialogEvent> shown = boxes();
        if (*c.said) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].text.find(c.said), std::string::npos) << shown[0].text;
            EXPECT_NE(shown[0].text.find("damaged"), std::string::npos) << shown[0].text;
        } else {
            EXPECT_TRUE(shown.empty()) << shown[0].text;
        }
        destroyHeaderIndex(g.visit.headerIndex, 1);
        g.visit.headerIndex = nullptr;
        EXPECT_EQ(cleanWorkDir(), 0);
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_FALSE(lateUnpackFailed());
        EXPECT_EQ(TempDir::read(used).empty(), false) << "the packet itself stays";
    }
}

}  // namespace
