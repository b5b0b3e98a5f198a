// The message window on a real packet: the real procedures and templates
// on the offscreen window system, driven by keys and buttons.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/screens.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

namespace {

// Conference 1 in file order; sorted by subject it reads
// Alpha(1) Alpha(4) Re: Alpha(3) Beta(2) Gamma(5).
PacketDesc knownPacket() {
    PacketDesc desc;
    desc.conferences = {{0, "Main"}, {1, "General"}};
    auto add = [&](std::string subject, std::string date, std::vector<std::string> lines) {
        MessageDesc m;
        m.number = static_cast<std::uint32_t>(desc.messages.size() + 1);
        m.conference = 1;
        m.subject = std::move(subject);
        m.date = std::move(date);
        m.lines = std::move(lines);
        desc.messages.push_back(m);
    };
    add("Alpha", "01-01-24", {"> quoted words", "plain words"});
    add("Beta", "01-01-24", {"a needle here"});
    add("Re: Alpha", "01-02-24", {"answer"});
    add("ALPHA", "01-01-24", {"same subject, same date"});  // ties with 1: file order
    add("Gamma", "12-31-23",
        {"\xC9\xCD\xCD\xBB", "\x1b[1;31mRed\x1b[0m text\x1b", "another needle"});
    desc.welcomeText = "Welcome\r\n";
    return desc;
}

const std::vector<std::string> kSortedSubjects = {"Alpha", "ALPHA", "Re: Alpha", "Beta", "Gamma"};

// Conference choices, one per WM_SELECTCONF: a conference number, or -1
// for none (the window closes).
std::deque<int> g_choices;
int g_chooserCalls = 0;

std::string chooseFromQueue(HWND) {
    ++g_chooserCalls;
    reading.confSelection.clear();
    if (g_choices.empty()) return "";
    const int number = g_choices.front();
    g_choices.pop_front();
    int position = 0;
    for (const char* line : g.visit.headerIndex->confDisplay) {
        ++position;
        if (number >= 0 && leadingNumber(line) == number) {
            reading.confSelection = line;
            reading.confPosition = position;
        }
    }
    return reading.confSelection;
}

class MessageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        startProgramForTests(dir.path());
        reading = ReadingState{};
        g.profile = openProfile(dir.file("QVXPM.INI").c_str());
        setPlacementProfile(g.profile);
        files = qwkbuild::writePacketFiles(dir.path(), desc);
        packetDir = dir.path();
        build();
        chooseConference = chooseFromQueue;
        g_choices.clear();
        g_chooserCalls = 0;
    }
    void TearDown() override {
        chooseConference = showConferenceList;
        endProgramForTests();
    }
    void build() {
        destroyHeaderIndex(g.visit.headerIndex, 1);
        g.visit.headerIndex = buildHeaderIndex(packetDir, 1, 0, "", nullptr);
        ASSERT_NE(g.visit.headerIndex, nullptr);
    }
    // Runs the window; fn drives it (dialog 60); other dialogs go to
    // answers (template id -> the button to press).
    int run(std::function<void(HWND)> fn, std::function<void(const DialogEvent&)> others = {}) {
        setDialogHandler([&](const DialogEvent& event) {
            if (event.templateId == DLG_MESSAGE)
                fn(event.dialog);
            else if (others)
                others(event);
            return 0;
        });
        return runMessageWindow(nullptr);
    }
    std::uint16_t marksOf(std::size_t message) {
        return bookmarkGet(g.visit.headerIndex, static_cast<std::uint32_t>(files.headerOffsets[message] / 128));
    }

    TempDir dir;
    std::string packetDir;  // where the packet was unpacked
    PacketDesc desc = knownPacket();
    qwkbuild::PacketFiles files;
};

// The conference list's part of a search of every conference for word:
// Alt+F in the first list shown, the word typed into the search entry.
std::function<void(const DialogEvent&)> searchEveryConference(const char* word, bool* searched) {
    return [word, searched](const DialogEvent& e) {
        if (e.templateId == DLG_CONFERENCES && !*searched) {
            *searched = true;
            pressKey(e.dialog, 'f', KC_CHAR | KC_ALT);
        } else if (e.templateId == DLG_SEARCH) {
            typeText(e.dialog, word);
            pressButton(e.dialog, 1);
        }
    };
}

std::string subjectOf(HWND d) { return controlText(d, ID_MSG_SUBJECT); }
bool alive(HWND d) { return controlOf(d, ID_MSG_BODY) != nullptr; }

std::vector<std::string> bodyOf(HWND d) {
    std::vector<std::string> lines;
    for (int i = 0; i < listCount(d, ID_MSG_BODY); ++i) lines.push_back(listItemText(d, ID_MSG_BODY, i));
    return lines;
}

// ---------------------------------------------------------------------------
// Reading through

TEST_F(MessageWindowTest, SpaceReadsTheConferenceInSubjectOrderAndMarksEachRead) {
    g_choices = {1};
    std::vector<std::string> seen;
    std::vector<std::string> welcome;
    const int rc = run([&](HWND d) {
        for (int i = 0; i < 60 && g_chooserCalls < 2; ++i) {
            const std::string subject = subjectOf(d);
            if (seen.empty() || seen.back() != subject) seen.push_back(subject);
            pressKey(d, VK_SPACE);
            processPendingMessages();
        }
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(seen, kSortedSubjects);
    EXPECT_EQ(g_chooserCalls, 2) << "the end of the conference goes back to the choice";

    // Marks in the table, the lines (column 4, positions rewritten) and the file.
    int line = 0;
    for (const char* text : *g.visit.headerIndex->messageLines) {
        EXPECT_EQ(static_cast<unsigned char>(text[4]), 0xFB) << text;
        EXPECT_EQ(std::string(text, 4), std::to_string(line) + std::string(4 - std::to_string(line).size(), ' '));
        ++line;
    }
    build();
    for (std::size_t m = 0; m < desc.messages.size(); ++m) EXPECT_TRUE(marksOf(m) & STATUS_READ) << m;
}

TEST_F(MessageWindowTest, ResumeQuestionAndExitImmediately) {
    // First visit: three messages on, X answered No keeps the window, Yes ends it.
    g_choices = {1};
    std::vector<int> exitAnswers = {ID_NO, ID_YES};
    std::string beforeX, afterNo;
    run(
        [&](HWND d) {
            pressButton(d, CMD_NEXT);
            pressButton(d, CMD_NEXT);
            processPendingMessages();
            beforeX = subjectOf(d);
            pressKey(d, 'x', KC_CHAR);
            processPendingMessages();
            ASSERT_TRUE(alive(d));
            EXPECT_EQ(g.visit.exitNowFlag, 0);
            pressButton(d, CMD_NEXT);  // after No the same message again
            afterNo = subjectOf(d);
            pressKey(d, 'X', KC_CHAR);
        },
        [&](const DialogEvent& e) {
            if (e.templateId != DLG_EXIT_NOW) return;
            pressButton(e.dialog, exitAnswers.front());
            exitAnswers.erase(exitAnswers.begin());
        });
    EXPECT_EQ(beforeX, kSortedSubjects[2]);
    EXPECT_EQ(afterNo, beforeX);
    EXPECT_EQ(g.visit.exitNowFlag, -1);

    struct Case {
        const char* what;
        int answer;
        std::string shown;  // "" : the conference list was asked
    } cases[] = {
        {"yes resumes the position", ID_YES, kSortedSubjects[2]},
        {"no goes to the conference list", ID_NO, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        g.visit.exitNowFlag = 0;
        g_chooserCalls = 0;
        g_choices = {-1};
        std::string shown, firstLine, secondLine;
        run([&](HWND d) { shown = alive(d) ? subjectOf(d) : ""; },
            [&](const DialogEvent& e) {
                if (e.templateId != DLG_QUESTION) return;
                firstLine = controlText(e.dialog, ID_QUESTION_FIRST);
                secondLine = controlText(e.dialog, ID_QUESTION_SECOND);
                pressButton(e.dialog, c.answer);
            });
        EXPECT_EQ(firstLine, "Would you like to return to");
        EXPECT_EQ(secondLine, "your previous reading position?");
        if (c.shown.empty())
            EXPECT_EQ(g_chooserCalls, 1);
        else
            EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(MessageWindowTest, UMarksTheShownMessageUnreadAndKeepsItShown) {
    g_choices = {1};
    std::string before, after, letters;
    char markBefore = 0, mark = 0, flag = 0;
    run([&](HWND d) {
        before = subjectOf(d);
        markBefore = lineAt(g.visit.headerIndex, g.visit.headerIndex->conf.currentIndex - 1)[4];
        pressKey(d, 'u', KC_CHAR);
        processPendingMessages();
        after = subjectOf(d);
        letters = controlText(d, ID_MSG_STATUS);
        const HeaderIndex* idx = g.visit.headerIndex;
        const char* line = lineAt(g.visit.headerIndex, idx->conf.currentIndex - 1);
        mark = line[4];
        flag = line[73];
        g_choices.clear();
        pressKey(d, VK_ESC);
    });
    EXPECT_EQ(before, kSortedSubjects[0]);
    EXPECT_EQ(after, before);
    EXPECT_EQ(markBefore, '\xFB');  // shown, so read
    EXPECT_EQ(letters, "");
    EXPECT_EQ(mark, ' ');
    EXPECT_EQ(flag, ' ');
    EXPECT_EQ(marksOf(0), 0);
    build();  // the table on file says so too
    EXPECT_EQ(marksOf(0), 0);
}

// ---------------------------------------------------------------------------
// Subjects

TEST_F(MessageWindowTest, CtrlPageKeysMoveOverSubjectGroups) {
    g_choices = {1};
    struct Step {
        int key;
        std::string subject;  // shown afterwards
    } steps[] = {
        {VK_PAGEUP, "Alpha"},     // in the first group: the first message
        {VK_PAGEDOWN, "Beta"},    // Alpha, ALPHA, Re: Alpha are one group
        {VK_PAGEDOWN, "Gamma"},
        {VK_PAGEDOWN, "Gamma"},   // the last group: the last message
        {VK_PAGEUP, "Beta"},
        {VK_PAGEUP, "Alpha"},     // the first message of the previous group
    };
    run([&](HWND d) {
        for (const Step& s : steps) {
            pressKey(d, s.key, KC_CTRL);
            processPendingMessages();
            EXPECT_EQ(subjectOf(d), s.subject) << s.key;
        }
        EXPECT_EQ(controlText(d, ID_MSG_NUMBER), "1 (1/5)");
        g_choices.clear();
        pressKey(d, VK_ESC);
    });
}

// ---------------------------------------------------------------------------
// Search

TEST_F(MessageWindowTest, FindWalksTheHitsWithFindNext) {
    g_choices = {1};
    run(
        [&](HWND d) {
            pressKey(d, 'f', KC_CHAR);
            processPendingMessages();
            EXPECT_EQ(subjectOf(d), "Beta");
            // The second figure is what the search thread has found so far.
            EXPECT_EQ(controlText(d, ID_MSG_HITS).substr(0, 7), "Hit: 1/");
            pressButton(d, CMD_FIND_NEXT);
            processPendingMessages();
            EXPECT_EQ(subjectOf(d), "Gamma");
            EXPECT_EQ(controlText(d, ID_MSG_HITS), "Hit: 2/2");
            // The line before the first matching one is the top line.
            EXPECT_EQ(listTopIndex(d, ID_MSG_BODY), 1);
            EXPECT_EQ(listCount(d, ID_MSG_BODY), 3 + listPageSize(d, ID_MSG_BODY))
                << "a page of blank lines with a search text";
            const int beeps = beepCount();
            pressButton(d, CMD_FIND_NEXT);
            processPendingMessages();
            EXPECT_EQ(beepCount(), beeps + 1);
            EXPECT_EQ(subjectOf(d), "Gamma");
            g_choices.clear();
            pressKey(d, VK_ESC);
        },
        [&](const DialogEvent& e) {
            if (e.templateId != DLG_SEARCH) return;
            typeText(e.dialog, "needle");
            pressButton(e.dialog, 1);
        });
}

// ---------------------------------------------------------------------------
// The body

TEST_F(MessageWindowTest, BodyShowsCp437AndDropsAnsiAndQuotesInTheirColour) {
    g.config->optPM = {-47, 2, -1000, -1000};
    g_choices = {1};
    std::vector<std::string> first, last, welcome;
    run([&](HWND d) {
        first = bodyOf(d);
        EXPECT_TRUE(isQuotedBodyLine(first[0]));
        EXPECT_FALSE(isQuotedBodyLine(first[1]));
        pressKey(d, VK_PAGEDOWN, KC_CTRL);
        pressKey(d, VK_PAGEDOWN, KC_CTRL);
        processPendingMessages();
        last = bodyOf(d);
        g_choices.clear();
        pressKey(d, VK_ESC);
    });
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first.size(), 2u) << "a body that fits the list gets no blank lines after it";
    ASSERT_GE(last.size(), 3u);
    EXPECT_EQ(last[0], "╔══╗");
    EXPECT_EQ(last[1], "Red text");
    EXPECT_EQ(bodyLineText("a\x01z"), "a☺z");

    // Quoted lines: the quote colour when set, else the list's own, greyed.
    struct Case {
        int quoteColor;
        bool quoted;
        int foreground;
        bool halftone;
    } cases[] = {
        {2, true, 2, false},
        {2, false, COLOR_UNSET, false},
        {COLOR_UNSET, true, COLOR_UNSET, true},
    };
    for (const Case& c : cases) {
        g.config->optPM[1] = c.quoteColor;
        const BodyLineStyle style = bodyLineStyle(c.quoted);
        EXPECT_EQ(style.foreground, c.foreground);
        EXPECT_EQ(style.halftone, c.halftone);
    }
}

TEST_F(MessageWindowTest, FontToggleIsKeptInTheProfile) {
    g_choices = {1};
    std::vector<std::int16_t> stored;
    run([&](HWND d) {
        for (int i = 0; i < 2; ++i) {
            pressButton(d, CMD_FONT);
            std::int16_t value = -1;
            readProfileWord(g.profile, "MSG.", "FONT", &value);
            stored.push_back(value);
        }
        g_choices.clear();
        pressKey(d, VK_ESC);
    });
    EXPECT_EQ(stored, (std::vector<std::int16_t>{0, 1})) << "from the monospaced body, and back";
}

}  // namespace

namespace {

// Alt+F in the conference list searches every conference; the message
// window then walks the hits forward into the second conference and back.
TEST_F(MessageWindowTest, HitsOfEveryConferenceWalkedForwardAndBack) {
    PacketDesc two;
    two.conferences = {{1, "One"}, {2, "Two"}};
    for (unsigned conference : {1u, 2u}) {
        for (bool zebra : {false, true}) {
            MessageDesc m;
            m.number = static_cast<std::uint32_t>(two.messages.size() + 1);
            m.conference = static_cast<std::uint16_t>(conference);
            m.subject = zebra ? "Crossing" : "Plain";
            m.lines = {zebra ? "a zebra here" : "nothing to see"};
            two.messages.push_back(m);
        }
    }
    std::string work = dir.file("two");
    makeDirectory(work);
    qwkbuild::writePacketFiles(work, two);
    packetDir = work;
    build();
    chooseConference = showConferenceList;

    bool searched = false;
    std::vector<std::string> conferences, counters;
    auto note = [&](HWND d) {
        conferences.push_back(controlText(d, ID_MSG_CONF));
        counters.push_back(controlText(d, ID_MSG_HITS));
    };
    run(
        [&](HWND d) {
            note(d);
            pressButton(d, CMD_NEXT);
            processPendingMessages();
            note(d);
            pressButton(d, CMD_PREV);
            processPendingMessages();
            note(d);
            // No conference is open: no index of the one read before.
            const int beeps = beepCount();
            pressButton(d, CMD_INDEX);
            processPendingMessages();
            EXPECT_EQ(beeps + 1, beepCount());
        },
        [&, search = searchEveryConference("zebra", &searched)](const DialogEvent& e) {
            search(e);
            EXPECT_NE(DLG_INDEX, e.templateId);
        });
    ASSERT_EQ(3u, conferences.size());
    EXPECT_NE(std::string::npos, conferences[0].find("One"));
    EXPECT_NE(std::string::npos, conferences[1].find("Two"));
    EXPECT_EQ(conferences[0], conferences[2]);
    // The second figure is what the search thread has found so far.
    ASSERT_EQ(3u, counters.size());
    EXPECT_EQ("Hit: 1/", counters[0].substr(0, 7));
    EXPECT_EQ("Hit: 2/", counters[1].substr(0, 7));
    EXPECT_EQ("Hit: 1/", counters[2].substr(0, 7));
}

}  // namespace

namespace {

// A conference of three long messages and a short one.
PacketDesc longMessages() {
    PacketDesc desc;
    desc.conferences = {{1, "General"}};
    for (int n = 1; n <= 4; ++n) {
        MessageDesc m;
        m.number = static_cast<std::uint32_t>(n);
        m.conference = 1;
        m.subject = n < 4 ? "Long " + std::to_string(n) : "Short";
        m.lines = {"just one line"};
        if (n < 4)
            for (int k = 2; k <= 60; ++k) m.lines.push_back("Line " + std::to_string(k) + " of message " + std::to_string(n));
        desc.messages.push_back(m);
    }
    return desc;
}

// Every message shown starts at its first line, whatever was scrolled
// before; paging never lands on a page of blank lines; Space on a body
// that fits moves on at once.
TEST_F(MessageWindowTest, EveryMessageOpensAtItsFirstLineAndPagesEndOnText) {
    packetDir = dir.file("long");
    qwkbuild::writePacketFiles(packetDir, longMessages());
    build();
    g_choices = {1};
    auto settle = [] {
        for (int i = 0; i < 3; ++i) processPendingMessages();
    };
    run([&](HWND d) {
        const int page = listPageSize(d, ID_MSG_BODY);
        ASSERT_LT(page, 60);
        EXPECT_EQ(subjectOf(d), "Long 1");
        pressKey(d, VK_DOWN);
        pressKey(d, VK_DOWN);
        settle();
        EXPECT_EQ(listTopIndex(d, ID_MSG_BODY), 2);
        pressKey(d, '+', KC_CHAR);
        settle();
        EXPECT_EQ(subjectOf(d), "Long 2");
        EXPECT_EQ(listTopIndex(d, ID_MSG_BODY), 0) << "after + from a scrolled message";
        EXPECT_EQ(listCount(d, ID_MSG_BODY) % page, 0) << "the last page is a whole page";

        for (int i = 0; i < 20 && subjectOf(d) == "Long 2"; ++i) {
            EXPECT_LT(listTopIndex(d, ID_MSG_BODY), 60) << "a page with text on it";
            pressKey(d, VK_SPACE);
            settle();
        }
        EXPECT_EQ(subjectOf(d), "Long 3");
        EXPECT_EQ(listTopIndex(d, ID_MSG_BODY), 0) << "after Space through a long message";

        pressKey(d, VK_END);
        settle();
        EXPECT_GT(listTopIndex(d, ID_MSG_BODY), 0);
        EXPECT_LT(listTopIndex(d, ID_MSG_BODY), 60) << "End shows the last text";
        pressKey(d, '+', KC_CHAR);
        settle();
        EXPECT_EQ(subjectOf(d), "Short");
        EXPECT_EQ(listTopIndex(d, ID_MSG_BODY), 0);
        EXPECT_EQ(listCount(d, ID_MSG_BODY), 1);
        pressKey(d, VK_SPACE);  // fits: on to the end of the conference at once
        settle();
    });
    EXPECT_EQ(g_chooserCalls, 2) << "the first Space on the short message moved on";
}

// Walking the hits of every conference shows each message's own number,
// not a position of the conference read before.
TEST_F(MessageWindowTest, HitsOfEveryConferenceShowTheirOwnNumbers) {
    PacketDesc two;
    two.conferences = {{1, "One"}, {2, "Two"}};
    for (std::uint32_t n : {417u, 9041u}) {
        MessageDesc m;
        m.number = n;
        m.conference = static_cast<std::uint16_t>(n == 417 ? 1 : 2);
        m.subject = "Crossing";
        m.lines = {"a zebra here"};
        two.messages.push_back(m);
    }
    packetDir = dir.file("two");
    qwkbuild::writePacketFiles(packetDir, two);
    build();
    chooseConference = showConferenceList;
    bool searched = false;
    std::vector<std::string> numbers;
    run(
        [&](HWND d) {
            numbers.push_back(controlText(d, ID_MSG_NUMBER));
            pressButton(d, CMD_NEXT);
            processPendingMessages();
            numbers.push_back(controlText(d, ID_MSG_NUMBER));
        },
        searchEveryConference("zebra", &searched));
    EXPECT_EQ(numbers, (std::vector<std::string>{"417", "9041"}));
}

// A reading position kept with the packet that the conference cannot be
// opened at (a block number of a walk through every conference, say) does
// not close the packet on resume: the conference list follows instead.
TEST_F(MessageWindowTest, AResumePositionThatCannotBeReadShowsTheConferenceList) {
    g.config->optG = 1;  // resume without asking
    ASSERT_TRUE(g.visit.headerIndex->bookmarks.present);
    std::int32_t line = 0, position = 0;
    for (const char* text : g.visit.headerIndex->confDisplay) {
        ++position;
        if (leadingNumber(text) == 1) line = position;
    }
    ASSERT_GT(line, 0);
    setLastConference(g.visit.headerIndex, line);
    setLastPosition(g.visit.headerIndex, 900000);
    g_choices = {1};
    std::string subject;
    run([&](HWND d) {
        for (int i = 0; i < 3; ++i) processPendingMessages();
        subject = subjectOf(d);
        g_choices.clear();
        pressKey(d, VK_ESC);
    });
    EXPECT_EQ(g_chooserCalls, 1) << "the conference list was shown";
    EXPECT_EQ(subject, "Alpha") << "reading goes on in the conference chosen";
}

// The position a walk through every conference reaches is no position of a
// conference: stepping back there keeps the one stored before.
TEST(ReadingPosition, AWalkThroughEveryConferenceKeepsTheStoredPosition) {
    TempDir dir;
    qwkbuild::writePacketFiles(dir.path(), knownPacket());
    IndexPtr index(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    ASSERT_TRUE(index);
    const char* general = nullptr;
    for (const char* text : index->confDisplay)
        if (leadingNumber(text) == 1) general = text;
    ASSERT_NE(general, nullptr);
    ASSERT_EQ(openConference(index.get(), general, 2, 0, ""), 0);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
    stepBack(index.get());
    const std::int32_t stored = lastPosition(index.get());
    openConference(index.get(), nullptr, 0, 0, "");
    setCurrentIndex(index.get(), 7);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
    stepBack(index.get());
    EXPECT_EQ(lastPosition(index.get()), stored);
}

}  // namespace

namespace {

// The header fields hold their longest values, side by side without
// overlapping; the font button says what it is; the body starts in the
// monospaced font; box drawing is never greyed as a quote.
TEST_F(MessageWindowTest, HeaderFieldsHoldTheirLongestValues) {
    g_choices = {1};
    run([&](HWND d) {
        struct Row {
            int field;
            const char* longest;
            int next;  // the control to its right, or 0
        } rows[] = {
            {ID_MSG_NUMBER, "1234567 (150000/150000)", 101},
            {ID_MSG_DATE, "12-31-24  23:59", 103},
            {ID_MSG_REFERENCE, "12345678", ID_MSG_STATUS},
        };
        for (const Row& r : rows) {
            const WindowRect field = windowRect(controlOf(d, r.field));
            EXPECT_LE(textWidth(controlOf(d, r.field), r.longest), field.cx) << r.longest;
            if (r.next) {
                EXPECT_LE(field.x + field.cx, windowRect(controlOf(d, r.next)).x) << r.longest;
            }
        }
        EXPECT_EQ(controlText(d, CMD_FONT), "Aa");
        EXPECT_EQ(reading.bodyFontChoice, 1);
        EXPECT_FALSE(isQuotedBodyLine("\u2551 > not a quote \u2551"));
        EXPECT_TRUE(isQuotedBodyLine("> a quote"));
        g_choices.clear();
        pressKey(d, VK_ESC);
    });
}

}  // namespace

namespace {

// The packet's welcome screen is shown where it can be read and scrolled,
// once, before the conference list.
TEST_F(MessageWindowTest, WelcomeScreenIsShownBeforeTheConferenceList) {
    g_choices = {1};
    std::vector<std::string> order;
    std::string welcome;
    run(
        [&](HWND d) {
            order.push_back("message " + subjectOf(d));
            g_choices.clear();
            pressKey(d, VK_ESC);
        },
        [&](const DialogEvent& e) {
            if (e.templateId != DLG_VIEWER) return;
            order.push_back("welcome");
            welcome = controlText(e.dialog, ID_VIEWER_TEXT);
            pressKey(e.dialog, VK_ESC);
        });
    EXPECT_EQ(order, (std::vector<std::string>{"welcome", "message Alpha"}));
    EXPECT_EQ(welcome, "Welcome\n");
}

// Today's boards: a UTF-8 message (HEADERS.DAT) shows its fields and body
// as UTF-8, a 0xE3 that starts a character included; a QWKE message shows
// its long subject and not the kludge lines that carry it.
TEST_F(MessageWindowTest, LongAndUtf8MessagesShowAsTheBoardWroteThem) {
    const std::string utf8Subject = "Caf\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 and a long tail";
    const std::string longFrom = "Alexandra Longname-Featherstonehaugh";
    const std::string longSubject = "Sixty characters of subject, far more than the header's room";
    desc = PacketDesc{};
    desc.conferences = {{0, "Main"}, {1, "General"}};
    MessageDesc u;
    u.number = 1;
    u.conference = 1;
    u.utf8 = true;
    u.headersSection = true;
    u.from = "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9";
    u.subject = utf8Subject;
    u.lines = {"Stra\xC3\x9F" "e \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "\xE3\x81\x82 kana"};
    MessageDesc k;
    k.number = 2;
    k.conference = 1;
    k.from = longFrom;
    k.subject = longSubject;
    k.kludgeLines = true;
    k.lines = {"Body"};
    desc.messages = {u, k};
    files = qwkbuild::writePacketFiles(dir.path(), desc);
    build();
    g_choices = {1};
    std::vector<std::string> subjects, froms;
    std::vector<std::vector<std::string>> bodies;
    run([&](HWND d) {
        for (int i = 0; i < 20 && g_chooserCalls < 2; ++i) {
            if (subjects.empty() || subjects.back() != subjectOf(d)) {
                subjects.push_back(subjectOf(d));
                froms.push_back(controlText(d, ID_MSG_FROM));
                std::vector<std::string> body = bodyOf(d);
                while (!body.empty() && body.back().empty()) body.pop_back();
                bodies.push_back(body);
            }
            pressKey(d, VK_SPACE);
            processPendingMessages();
        }
    });
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[0], utf8Subject);
    EXPECT_EQ(froms[0], u.from);
    EXPECT_EQ(bodies[0], (std::vector<std::string>{"Stra\xC3\x9F" "e \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97",
                                                   "\xE3\x81\x82 kana"}));
    EXPECT_EQ(subjects[1], longSubject);
    EXPECT_EQ(froms[1], longFrom);
    EXPECT_EQ(bodies[1], (std::vector<std::string>{"Body"}));
}

}  // namespace
