// Tests of the index window (750) and the thread summary (900): the real
// dialogs over a packet from the packet builder, opened as the message
// window opens conferences (wide lines), driven through the dialog handler.

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/screens.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace qvx;

namespace {

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

MessageDesc message(std::uint32_t number, const std::string& from, const std::string& subject) {
    MessageDesc m;
    m.conference = 1;
    m.number = number;
    m.from = from;
    m.to = "ALL";
    m.subject = subject;
    m.date = "03-15-24";
    m.time = "21:04";
    m.lines = {"Text of " + subject};
    return m;
}

// What a dialog showed, read inside the handler.
struct Shown {
    int result = -2;
    std::vector<std::string> lines;
    int selection = LIT_NONE;
};

// A conference open in g.visit.headerIndex, read up to one message, as the
// message window leaves it before it opens either dialog.
class IndexWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(startScreensForTests()); }
    void TearDown() override {
        setDialogHandler({});
        g.visit.headerIndex = nullptr;
    }

    void open(const PacketDesc& packet) {
        qwkbuild::writePacketFiles(dir.path(), packet);
        index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        ASSERT_NE(index, nullptr);
        g.visit.headerIndex = index.get();
        ASSERT_EQ(openConference(index.get(), "  001-General", 1, 1, ""), 0);
    }
    // Six messages in three subject runs; the second is read.
    void openSixMessages() {
        PacketDesc packet;
        packet.conferences = {{1, "General"}};
        packet.messages = {
            message(101, "ALICE", "Hello"),   message(102, "BOB", "Re: Hello"),  message(103, "CAROL", "RE:hello"),
            message(104, "DAVE", "Weather"),  message(105, "ALICE", "Re: Weather"), message(106, "BOB", "Lunch plans"),
        };
        open(packet);
        show(1);
        setStatus(index.get(), STATUS_READ);
    }
    // Reads line n (0-based) as the message window shows it.
    void show(int n) {
        setCurrentIndex(index.get(), n);
        ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
    }
    std::string currentNumber() { return std::string(index->current.number).substr(0, 3); }

    // Runs run() with a handler that records the dialog's list and then
    // does act(dialog) (nothing: the layer closes it with Esc).
    Shown drive(int templateId, int listId, int (*run)(HWND), const std::function<void(HWND)>& act) {
        Shown shown;
        setDialogHandler([&](const DialogEvent& event) {
            if (event.templateId != templateId) return 0;
            for (int i = 0, n = listCount(event.dialog, listId); i < n; ++i)
                shown.lines.push_back(listItemText(event.dialog, listId, i));
            shown.selection = listSelection(event.dialog, listId);
            if (act) act(event.dialog);
            return 0;
        });
        shown.result = run(nullptr);
        setDialogHandler({});
        return shown;
    }
    Shown driveIndex(const std::function<void(HWND)>& act) {
        return drive(DLG_INDEX, ID_INDEX_LIST, runIndexWindow, act);
    }
    Shown driveThreads(const std::function<void(HWND)>& act) {
        return drive(DLG_THREADS, ID_THREAD_LIST, runThreadSummary, act);
    }

    TempDir dir;
    IndexPtr index;
};

// The index a thread line names at its column 70.
int threadFirst(const std::string& line) { return std::atoi(line.c_str() + 70); }

// ---------------------------------------------------------------------------
// Index window

TEST_F(IndexWindows, IndexLinesShowTheMarkAndKeepTheColumns) {
    openSixMessages();
    show(3);
    const Shown shown = driveIndex(nullptr);
    ASSERT_EQ(shown.lines.size(), 6u);
    for (std::size_t i = 0; i < shown.lines.size(); ++i) {
        const std::string& line = shown.lines[i];
        ASSERT_GE(line.size(), 86u) << line;
        EXPECT_EQ(line[0], i == 1 ? '*' : ' ') << i;
        EXPECT_EQ(line.substr(1, 7), std::to_string(101 + i) + "    ");
        EXPECT_EQ(line.substr(25, 15), "ALL            ");
        EXPECT_EQ(line.substr(72, 14), "03-15-24 21:04");
    }
    EXPECT_EQ(shown.lines[0].substr(9, 15), "ALICE          ");
    EXPECT_EQ(shown.lines[2].substr(41, 25), "RE:hello                 ");
    EXPECT_EQ(shown.selection, 3);  // the message being read
}

// Every way of choosing reads the chosen message and leaves the index one
// past it, as after any read.
TEST_F(IndexWindows, ChoosingTheThirdLineReadsTheThirdMessage) {
    struct Way {
        const char* name;
        void (*choose)(HWND dialog);
    } ways[] = {
        {"Enter on the list", [](HWND d) { pressKey(d, VK_ENTER); }},
        {"~Ok", [](HWND d) { pressButton(d, 1); }},
    };
    openSixMessages();
    for (const Way& way : ways) {
        show(5);
        const Shown shown = driveIndex([&](HWND d) {
            listSelect(d, ID_INDEX_LIST, 2);
            way.choose(d);
        });
        EXPECT_EQ(shown.result, 1) << way.name;
        EXPECT_EQ(std::string(index->current.subject).substr(0, 8), "RE:hello") << way.name;
        EXPECT_EQ(currentNumber(), "103") << way.name;
        EXPECT_EQ(index->conf.currentIndex, 3) << way.name;
    }
}

TEST_F(IndexWindows, EscapeChangesNothing) {
    openSixMessages();
    show(4);
    const Shown shown = driveIndex([](HWND d) {
        listSelect(d, ID_INDEX_LIST, 0);
        pressKey(d, VK_ESC);
    });
    EXPECT_EQ(shown.result, 0);
    EXPECT_EQ(index->conf.currentIndex, 5);
    EXPECT_EQ(currentNumber(), "105");
}

// After the user sizes the window the list fills it between the buttons and
// the headings, and each heading stands over the column it names.
TEST_F(IndexWindows, HeadingsStayOverTheirColumnsAfterAResize) {
    openSixMessages();
    show(0);
    struct Heading {
        int id;
        int column;
    };
    const Heading headings[] = {
        {ID_INDEX_HEAD_NUMBER, 1}, {ID_INDEX_HEAD_FROM, 9}, {ID_INDEX_HEAD_TO, 25}, {ID_INDEX_HEAD_SUBJECT, 41}};
    bool checked = false;
    driveIndex([&](HWND d) {
        const WindowRect before = windowRect(d);
        const WindowRect listBefore = windowRect(controlOf(d, ID_INDEX_LIST));
        const WindowRect okBefore = windowRect(controlOf(d, 1));
        setWindowPos(d, WindowRect{before.x, before.y, before.cx + 240, before.cy + 160}, false, true);
        for (int i = 0; i < 3; ++i) processPendingMessages();

        const WindowRect after = windowRect(d);
        ASSERT_EQ(after.cx, before.cx + 240);
        HWND list = controlOf(d, ID_INDEX_LIST);
        const WindowRect listAfter = windowRect(list);
        EXPECT_EQ(listAfter.cx, after.cx - 20);
        EXPECT_EQ(listAfter.cy, listBefore.cy + 160);
        EXPECT_EQ(windowRect(controlOf(d, 1)).y, okBefore.y);  // the buttons stay at the bottom
        const int cell = textWidth(list, "0");
        for (const Heading& h : headings) {
            const WindowRect rect = windowRect(controlOf(d, h.id));
            const int columnX = listAfter.x + textWidth(list, std::string(h.column, '0'));
            EXPECT_NEAR(rect.x, columnX, cell) << h.id;
            EXPECT_GE(rect.y, listAfter.y + listAfter.cy) << h.id;  // above the list
            EXPECT_LE(rect.y + rect.cy, after.cy) << h.id;
        }
        checked = true;
    });
    EXPECT_TRUE(checked);
}

// Both windows open again at the size the user gave them.
TEST_F(IndexWindows, WindowsReopenAtTheSizeTheUserLeft) {
    struct Window {
        const char* app;
        int templateId;
        int (*run)(HWND);
    } windows[] = {
        {"INDEX.", DLG_INDEX, runIndexWindow},
        {"THREAD.", DLG_THREADS, runThreadSummary},
    };
    openSixMessages();
    show(0);
    g.profile = openProfile(dir.file("QVXPM.INI").c_str());
    ASSERT_NE(g.profile, nullptr);
    setPlacementProfile(g.profile);
    for (const Window& w : windows) {
        WindowRect left, reopened;
        setDialogHandler([&](const DialogEvent& event) {
            if (event.templateId != w.templateId) return 0;
            const WindowRect rect = windowRect(event.dialog);
            setWindowPos(event.dialog, WindowRect{rect.x, rect.y, rect.cx + 40, rect.cy + 30}, false, true);
            for (int i = 0; i < 3; ++i) processPendingMessages();
            left = windowRect(event.dialog);
            pressKey(event.dialog, VK_ESC);
            return 0;
        });
        w.run(nullptr);
        setDialogHandler([&](const DialogEvent& event) {
            if (event.templateId == w.templateId) reopened = windowRect(event.dialog);
            return 0;
        });
        w.run(nullptr);
        EXPECT_EQ(reopened.cx, left.cx) << w.app;
        EXPECT_EQ(reopened.cy, left.cy) << w.app;
        std::int16_t saved = 0;
        EXPECT_TRUE(readProfileWord(g.profile, w.app, "DX", &saved)) << w.app;
        EXPECT_EQ(saved, left.cx) << w.app;
    }
    setPlacementProfile(nullptr);
    closeProfile(g.profile);
    g.profile = nullptr;
}

// Past 10,000 messages the position column wraps to four digits, so the
// columns stay; the list still maps line n to message n.
TEST_F(IndexWindows, ALargeConferenceOpensWithItsColumns) {
    constexpr int kCount = 10012;
    PacketDesc packet;
    packet.conferences = {{1, "General"}};
    packet.generatedCount = kCount;
    packet.generate = [](std::size_t i, MessageDesc& m) {
        m = message(std::uint32_t(i + 1), "SENDER", "Topic " + std::to_string(i / 1000));
        m.lines = {"x"};
    };
    open(packet);
    show(0);
    constexpr int kLine = 10005;
    const Shown shown = driveIndex([](HWND d) {
        listSelect(d, ID_INDEX_LIST, kLine);
        pressKey(d, VK_ENTER);
    });
    ASSERT_EQ(shown.lines.size(), std::size_t(kCount));
    for (int n : {0, 9999, kLine, kCount - 1}) {
        const std::string& line = shown.lines[n];
        EXPECT_EQ(line.substr(1, 7), (std::to_string(n + 1) + "      ").substr(0, 7)) << n;
        const std::string topic = "Topic " + std::to_string(n / 1000);
        EXPECT_EQ(line.substr(41, 10), topic + std::string(10 - topic.size(), ' ')) << n;
        EXPECT_EQ(line.substr(72, 14), "03-15-24 21:04") << n;
    }
    EXPECT_EQ(shown.result, 1);
    EXPECT_EQ(std::string(index->current.number).substr(0, 5), "10006");

    // The last thread starts past 9,999: its index still leads to it.
    const Shown threads = driveThreads([](HWND d) {
        listSelect(d, ID_THREAD_LIST, listCount(d, ID_THREAD_LIST) - 1);
        pressButton(d, 1);
    });
    ASSERT_EQ(threads.lines.size(), 11u);
    EXPECT_EQ(threadFirst(threads.lines.back()), 10000);
    EXPECT_EQ(threads.result, 1);
    EXPECT_EQ(index->conf.currentIndex, 10000);
}

// ---------------------------------------------------------------------------
// Thread summary

TEST_F(IndexWindows, ThreadSummaryListsTheSubjectRunsWithTheirCounts) {
    openSixMessages();
    show(5);
    setStatus(index.get(), STATUS_READ);  // the last run is now read to its end
    show(4);
    const Shown shown = driveThreads(nullptr);
    struct Expected {
        const char* group;
        int first;
        char allRead;
    } expected[] = {
        {"Hello (1/3)", 0, ' '},  // "Re: Hello" and "RE:hello" join it
        {"Weather (0/2)", 3, ' '},
        {"Lunch plans (1/1)", 5, '*'},
    };
    ASSERT_EQ(shown.lines.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const std::string& line = shown.lines[i];
        ASSERT_EQ(line.size(), 76u) << line;
        std::string group = expected[i].group;
        EXPECT_EQ(line.substr(0, 70), group + std::string(70 - group.size(), ' '));
        EXPECT_EQ(threadFirst(line), expected[i].first) << line;
        EXPECT_EQ(line[74], expected[i].allRead) << line;
    }
    EXPECT_EQ(shown.selection, 1);  // the run of the message being read
    EXPECT_EQ(shown.result, 0);
}

// Choosing a thread positions the conference on its first message without
// reading it: the next read gives that message.
TEST_F(IndexWindows, ChoosingTheSecondThreadPositionsOnItsFirstMessage) {
    openSixMessages();
    show(5);
    const Shown shown = driveThreads([](HWND d) {
        listSelect(d, ID_THREAD_LIST, 1);
        pressKey(d, VK_ENTER);
    });
    EXPECT_EQ(shown.result, 1);
    EXPECT_EQ(index->conf.currentIndex, 3);
    EXPECT_EQ(currentNumber(), "106");  // nothing read yet
    ASSERT_EQ(readNextMessage(index.get(), STATUS_READ, TEXT_READ), 0);
    EXPECT_EQ(currentNumber(), "104");
}

TEST_F(IndexWindows, CancelledThreadSummaryLeavesTheNextReadOnTheShownMessage) {
    openSixMessages();
    show(4);
    const Shown shown = driveThreads([](HWND d) {
        listSelect(d, ID_THREAD_LIST, 0);
        pressButton(d, 2);
    });
    EXPECT_EQ(shown.result, 0);
    ASSERT_EQ(readNextMessage(index.get(), STATUS_READ, TEXT_READ), 0);
    EXPECT_EQ(currentNumber(), "105");
}

// Today's boards: long subjects from HEADERS.DAT name the subject groups,
// and where messages name the ones they answer (In-Reply-To, reference
// numbers) Alt+T shows who answered whom; the choice is kept.
TEST_F(IndexWindows, ThreadSummaryShowsLongSubjectsAndTheReplyTree) {
    const std::string longSubject = "Sixty characters of subject, far more than the header's room";
    PacketDesc packet;
    packet.conferences = {{1, "General"}};
    MessageDesc a = message(101, "ALICE", longSubject);
    a.messageId = "<101@board>";
    MessageDesc b = message(102, "BOB", "Re: " + longSubject);
    b.inReplyTo = "<101@board>";
    MessageDesc c = message(103, "CAROL", "Re: " + longSubject.substr(0, 21) + " and now different");
    c.reference = 102;  // no section: its reference number links it
    MessageDesc d = message(104, "DAVE", "Weather");
    for (MessageDesc* m : {&a, &b, &d}) m->headersSection = true;
    packet.messages = {a, b, c, d};
    open(packet);
    show(3);
    g.profile = openProfile(dir.file("QVXPM.INI").c_str());
    ASSERT_NE(g.profile, nullptr);

    // Subject groups: the long subjects are one thread, shown whole; the
    // third message has only the header's 25 characters, which agree.
    Shown shown = driveThreads(nullptr);
    ASSERT_EQ(shown.lines.size(), 2u);
    EXPECT_EQ(shown.lines[0], longSubject);
    EXPECT_EQ(shown.lines[1].substr(0, 7), "Weather");

    // Alt+T: the reply tree, each answer under what it answers.
    driveThreads([](HWND dlg) { pressKey(dlg, 't', KC_CHAR | KC_ALT); });
    const std::vector<std::string> tree = {
        "ALICE: " + longSubject,
        "   \u2514 BOB: Re: " + longSubject,
        "      \u2514 CAROL: Re: " + longSubject.substr(0, 21),
        "DAVE: Weather",
    };
    // The choice is kept: the next summary opens as the tree.
    shown = driveThreads([](HWND dlg) {
        listSelect(dlg, ID_THREAD_LIST, 2);
        pressKey(dlg, VK_ENTER);
    });
    ASSERT_EQ(shown.lines.size(), tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i) EXPECT_EQ(shown.lines[i].substr(0, tree[i].size()), tree[i]) << i;
    EXPECT_EQ(shown.result, 1);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
    EXPECT_EQ(currentNumber(), "103");

    // B goes back along the links: CAROL -> BOB -> ALICE.
    ASSERT_EQ(findReplyParent(index.get()), 1);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
    EXPECT_EQ(currentNumber(), "102");
    ASSERT_EQ(findReplyParent(index.get()), 1);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
    EXPECT_EQ(currentNumber(), "101");
    EXPECT_EQ(findReplyParent(index.get()), 0);

    // Alt+T again: back to the subject groups for good.
    driveThreads([](HWND dlg) { pressKey(dlg, 't', KC_CHAR | KC_ALT); });
    shown = driveThreads(nullptr);
    EXPECT_EQ(shown.lines[0], longSubject);
    closeProfile(g.profile);
    g.profile = nullptr;
}

}  // namespace
