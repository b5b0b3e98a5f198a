// The board's folders over several visits to a packet, through the main
// loop with the real archivers and screens: messages filed with D, a
// message killed in the in-basket and dropped at the close, the folder
// made anew at the next open, and the replies of each visit filed into the
// reply log at the next one with their numbers going on.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/core.h"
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

// What the conference list does at each showing: the line to choose (by
// its start; "" leaves the packet) and, before that, replies to leave in
// the work directory (their count; 0 none).
struct Showing {
    std::string choose;
    int replies = 0;
};
std::deque<Showing> g_showings;
std::vector<std::vector<std::string>> g_folderLines;  // the folder lines at each showing
int g_nextLogical = 1;

std::vector<std::string> folderLines() {
    std::vector<std::string> out;
    for (const char* line : g.visit.headerIndex->confDisplay)
        if (std::string(line).rfind("FLDR--", 0) == 0) out.emplace_back(line);
    return out;
}

// A reply file as the reply writer leaves it: title, then replies.
void leaveReplies(int count) {
    std::string bytes(QWK_BLOCK, ' ');
    for (int i = 0; i < count; ++i) {
        qwkbuild::MessageDesc m;
        m.conference = 1;
        m.number = 1;
        m.to = "SAM SYSOP";
        m.from = "TEST USER";
        m.subject = "Reply " + std::to_string(g_nextLogical);
        m.lines = {"reply text"};
        m.logicalNumber = static_cast<std::uint16_t>(g_nextLogical++);
        bytes += qwkbuild::makeHeader(m) + qwkbuild::makeText(m);
    }
    std::FILE* f = openFile((workDirectory() + "LAKE.msg").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string chooseFromShowings(HWND) {
    reading.confSelection.clear();
    g_folderLines.push_back(folderLines());
    if (g_showings.empty()) return "";
    const Showing s = g_showings.front();
    g_showings.pop_front();
    if (s.replies) leaveReplies(s.replies);
    int position = 0;
    for (const char* line : g.visit.headerIndex->confDisplay) {
        ++position;
        if (!s.choose.empty() && reading.confSelection.empty() && std::string(line).rfind(s.choose, 0) == 0) {
            reading.confSelection = line;
            reading.confPosition = position;
        }
    }
    return reading.confSelection;
}

// The number fields of the messages of a message file.
std::vector<std::string> numberFields(const std::string& bytes) {
    std::vector<std::string> out;
    for (std::size_t at = QWK_BLOCK; at + QWK_BLOCK <= bytes.size();) {
        out.push_back(bytes.substr(at + HDR_NUMBER, 2));
        const int blocks = std::atoi(bytes.substr(at + HDR_BLOCKS, 6).c_str());
        if (blocks <= 0) break;
        at += static_cast<std::size_t>(blocks) * QWK_BLOCK;
    }
    return out;
}

class FolderVisits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        startProgramForTests(home.path());
        makeTestDirectories(home.path());
        reading = ReadingState{};
        g.config->packetDir = home.path() + "/";
        g.config->exitAfterPacket = 1;
        g.config->keepReplyCopies = 1;
        g.config->autoKeepReplies = 0;
        packet = home.file("LAKE.QWK");
        qwkbuild::buildPacket(packet, helloPacket("LAKE", 3));
        chooseConference = chooseFromShowings;
        g_showings.clear();
        g_folderLines.clear();
        g_nextLogical = 1;
    }
    void TearDown() override {
        chooseConference = showConferenceList;
        endProgramForTests();
    }
    // One visit: the packet opened from the command line, read as the
    // showings and messageWindow say, closed. The earlier reply packet is
    // not kept (dialog 40 answered No), so its copy goes to the reply log.
    void visit(std::deque<Showing> showings, std::function<void(HWND)> messageWindow = {}) {
        g_showings = std::move(showings);
        setDialogHandler([&](const DialogEvent& e) -> int {
            if (!e.dialog) {
                boxes.push_back(e.text);
                return MBID_OK;
            }
            if (e.templateId == DLG_MESSAGE && messageWindow) messageWindow(e.dialog);
            if (e.templateId == DLG_KEEP_REPLIES) pressButton(e.dialog, ID_NO);
            if (e.templateId == DLG_KILL_DEFERRED) pressButton(e.dialog, ID_YES);
            return 0;
        });
        runMainLoop(packet.c_str(), 0);
        setDialogHandler({});
        EXPECT_EQ(g.visit.openPacketState, PACKET_NONE) << "closed";
    }

    TempDir home;
    std::string packet;
    std::vector<std::string> boxes;
};

// First visit: D on each of the three messages of the conference (the
// in-basket's line counts 1, 2, 3 and each message shows D), then the
// in-basket read and its first message killed; the close drops it. The
// next visit builds the in-basket's index anew from the two left.
TEST_F(FolderVisits, InBasketFilledKilledCompactedAndRebuilt) {
    std::vector<std::string> statuses, lines;
    std::string killedStatus;
    visit({{"  001-"}, {"FLDR--InBasket"}, {""}}, [&](HWND d) {
        for (int n = 0; n < 3; ++n) {
            pressKey(d, n == 1 ? '/' : 'd', KC_CHAR);
            processPendingMessages();
            statuses.push_back(controlText(d, ID_MSG_STATUS));
            lines.push_back(folderLines().empty() ? "" : folderLines()[0]);
            pressButton(d, CMD_NEXT);
            processPendingMessages();
        }
        // Past the last message the list came again and opened the folder.
        pressKey(d, 'k', KC_CHAR);
        processPendingMessages();
        killedStatus = controlText(d, ID_MSG_STATUS);
        pressButton(d, 2);
        processPendingMessages();
    });
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_EQ(statuses.size(), 3u);
    for (const std::string& s : statuses) EXPECT_NE(s.find('D'), std::string::npos) << s;
    EXPECT_EQ(lines, (std::vector<std::string>{"FLDR--InBasket (1)", "FLDR--InBasket (2)", "FLDR--InBasket (3)"}));
    EXPECT_NE(killedStatus.find('K'), std::string::npos) << killedStatus;

    const std::string folder = home.file("LAKE/InBasket.DAT");
    const std::string bytes = TempDir::read(folder);
    ASSERT_EQ(bytes.size(), QWK_BLOCK + 2u * 2 * QWK_BLOCK) << "two of three left after the close";
    EXPECT_EQ(bytes.substr(0, 4), "LAKE");
    for (std::size_t at : {QWK_BLOCK + 0u, QWK_BLOCK + 256u})
        EXPECT_EQ(static_cast<unsigned char>(bytes[at + HDR_ACTIVE]), ACTIVE_MESSAGE);

    g_folderLines.clear();
    visit({{""}});
    ASSERT_FALSE(g_folderLines.empty());
    EXPECT_EQ(g_folderLines[0], (std::vector<std::string>{"FLDR--InBasket (2)"}));
}

// The replies packed at each visit reach the reply log at the next one:
// numbered 1, 2, then 3, with the log's line counting them.
TEST_F(FolderVisits, ReplyLogNumbersGoOnFromVisitToVisit) {
    visit({{"", 2}});
    EXPECT_TRUE(isRegularFile(home.file("up/LAKE.rip"))) << "the copy of the packed replies";
    visit({{"", 1}});
    EXPECT_EQ(g_folderLines.back(), (std::vector<std::string>{"FLDR--ReplyLog (2)"}));
    visit({{""}});
    EXPECT_EQ(g_folderLines.back(), (std::vector<std::string>{"FLDR--ReplyLog (3)"}));
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    const std::string log = home.file("LAKE/ReplyLog.Dat");
    const std::string bytes = TempDir::read(log);
    EXPECT_EQ(bytes.substr(0, QWK_BLOCK), std::string(QWK_BLOCK, '\0'));
    EXPECT_EQ(numberFields(bytes), (std::vector<std::string>{"1 ", "2 ", "3 "}));
    const std::vector<std::uint8_t> sequence = readAttribute(log.c_str(), REPLY_SEQUENCE_ATTRIBUTE);
    ASSERT_EQ(sequence.size(), 6u);
    EXPECT_EQ(getWord(sequence.data() + 4), 4);
    EXPECT_FALSE(isRegularFile(home.file("up/LAKE.rip"))) << "filed copies go";
}

}  // namespace
