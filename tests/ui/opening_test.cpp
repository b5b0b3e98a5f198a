// opening_test.cpp - opening on screen: replies without a packet from the
// board list, with the real dialogs answered through the test hook and the
// real archivers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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

}  // namespace
