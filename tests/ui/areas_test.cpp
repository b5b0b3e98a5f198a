// Folder areas on screen: the areas of QVX.INI sorted in the background
// while the conference list is shown (its refill keeps the selection),
// counted again when the work directory is opened a second time, and an
// area read in the message window with its search words highlighted.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/packet_builder.h"
#include "tests/support/program.h"
#include "tests/support/screens.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

namespace {

// Messages 0-3: General, General, Chatter (5), Tech. "linux" in 1 and 2.
PacketDesc areaPacket() {
    PacketDesc desc;
    desc.conferences = {{0, "Main"}, {1, "General"}, {2, "Tech"}, {5, "Chatter"}};
    auto add = [&](unsigned conference, std::string subject, std::string text) {
        MessageDesc m;
        m.number = static_cast<std::uint32_t>(desc.messages.size() + 1);
        m.conference = static_cast<std::uint16_t>(conference);
        m.subject = std::move(subject);
        m.lines = {std::move(text)};
        desc.messages.push_back(m);
    };
    add(1, "Hello", "nothing here");
    add(1, "Kernel", "my linux box");
    add(5, "Chat", "Linux is fun");
    add(2, "Build", "plain words");
    return desc;
}

// Area 0 takes every conference but 5, area 1 what mentions linux, area 2
// conference 9, which the packet does not have.
const char* const kAreas =
    "MAILAREA=Not five\n"
    "CONFERENCES=!5\n"
    "MAILAREA=Linux talk\n"
    "STRING=linux\n"
    "MAILAREA=Empty one\n"
    "CONFERENCES=9\n";

std::string listLine(const std::string& entry) { return cp437ToUtf8(conferenceListLine(entry.c_str())); }

std::vector<std::string> listItems(HWND dialog) {
    std::vector<std::string> out;
    for (int i = 0, n = listCount(dialog, ID_CONF_LIST); i < n; ++i) out.push_back(listItemText(dialog, ID_CONF_LIST, i));
    return out;
}

std::string g_areaChoice;
std::string chooseArea(HWND) {
    reading.confSelection = std::exchange(g_areaChoice, std::string());
    reading.confPosition = 1;
    return reading.confSelection;
}

class AreasOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        startProgramForTests(dir.path());
        reading = ReadingState{};
        readConfigFile(dir.write("QVX.INI", kAreas).c_str(), 0, g.config);
        files = qwkbuild::writePacketFiles(dir.path(), areaPacket());
        build();
    }
    void TearDown() override {
        chooseConference = showConferenceList;
        endProgramForTests();
        reading = ReadingState{};
    }
    void build() {
        destroyHeaderIndex(g.visit.headerIndex, 1);
        g.visit.headerIndex = buildHeaderIndex(dir.path(), 1, 0, "", nullptr);
        ASSERT_NE(g.visit.headerIndex, nullptr);
    }
    // Until the sorter has ended and its end has reached this thread, or
    // until done says so.
    void waitForSorter(const std::function<bool()>& done = [] { return false; }) {
        while (g.visit.headerIndex->sorterState == 1) std::this_thread::yield();
        for (int i = 0; i < 2000 && !done(); ++i) {
            processPendingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    TempDir dir;
    qwkbuild::PacketFiles files;
};

TEST_F(AreasOnScreen, SorterEndRefillsTheOpenListKeepingItsSelection) {
    const int beeps = beepCount();
    std::vector<std::string> before, after;
    int selected = -1;
    setDialogHandler([&](const DialogEvent& e) {
        if (e.templateId != DLG_CONFERENCES) return 0;
        before = listItems(e.dialog);
        listSelect(e.dialog, ID_CONF_LIST, 1);
        // The packet was just unpacked: the sort starts while the list is up.
        startFolderAreas(true);
        waitForSorter([&] { return listCount(e.dialog, ID_CONF_LIST) > static_cast<int>(before.size()); });
        after = listItems(e.dialog);
        selected = listSelection(e.dialog, ID_CONF_LIST);
        pressButton(e.dialog, 2);
        return 0;
    });
    showConferenceList(nullptr);
    EXPECT_EQ(before, (std::vector<std::string>{listLine("  001-General (2)"), listLine("  002-Tech (1)"),
                                                listLine("  005-Chatter (1)")}));
    std::vector<std::string> expected = before;
    expected.push_back(listLine(std::string(24, '\xC4')));
    expected.push_back(listLine("A0000-Not five (3)"));
    expected.push_back(listLine("A0001-Linux talk (2)"));
    EXPECT_EQ(after, expected);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(beepCount(), beeps + 1) << "a sort that read the whole file ends with a beep";
    EXPECT_EQ(g.visit.headerIndex->sorterState, 0);
    EXPECT_EQ(fileLength(dir.file("A0002.NDX").c_str()), -1) << "nothing filed, no file";
}

TEST_F(AreasOnScreen, SecondOpenCountsTheAreasAndAnAreaShowsItsWords) {
    startFolderAreas(true);
    waitForSorter([] { return g.visit.headerIndex->sorterState == 2; });

    // The work directory opened again: no second sort, the files counted.
    build();
    startFolderAreas(false);
    EXPECT_EQ(g.visit.headerIndex->sorterState, 0);
    const std::vector<std::string> lines = items(g.visit.headerIndex->confDisplay);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "A0000-Not five (3)");
    EXPECT_EQ(lines[5], "A0001-Linux talk (2)");

    // The area read like a conference, its words highlighted when
    // POINTOUTHITS is on.
    chooseConference = chooseArea;
    for (int pointOut : {1, 0}) {
        g.config->optPO = pointOut;
        g_areaChoice = lines[5];
        std::string subject, searchText;
        int bodyLines = 0, pageLines = 0;
        setDialogHandler([&](const DialogEvent& e) {
            if (e.templateId != DLG_MESSAGE) return 0;
            subject = controlText(e.dialog, ID_MSG_SUBJECT);
            searchText = reading.searchText;
            bodyLines = listCount(e.dialog, ID_MSG_BODY);
            pageLines = listPageSize(e.dialog, ID_MSG_BODY);
            pressKey(e.dialog, VK_ESC);
            return 0;
        });
        runMessageWindow(nullptr);
        EXPECT_EQ(subject, "Chat") << pointOut;  // the first by subject
        EXPECT_EQ(searchText, pointOut ? "LINUX" : "") << pointOut;
        // With search words the body gets a page of blank lines after the
        // text, so that a hit near the end can be shown at the top.
        EXPECT_EQ(bodyLines, pointOut ? 1 + pageLines : 1) << pointOut;
    }
}

}  // namespace
