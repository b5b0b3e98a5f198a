// The conference list (50) and the bulletins (940), run by their real
// procedures and templates on the offscreen window system over a packet
// unpacked into a work directory and indexed as the reader does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/screens.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

namespace {

const std::string kLongName = "A Conference With A Rather Long Name";

// Personal mail, three conferences with messages (conference 0 has none),
// one reply. ZEBRA occurs in conferences 1 and 3 only.
PacketDesc conferencePacket() {
    PacketDesc desc;
    desc.conferences = {{0, "Main"}, {1, "General"}, {2, "Tech"}, {3, kLongName}};
    auto add = [&](unsigned conference, std::string to, std::string subject, std::string text) {
        MessageDesc m;
        m.number = static_cast<std::uint32_t>(desc.messages.size() + 1);
        m.conference = static_cast<std::uint16_t>(conference);
        m.to = std::move(to);
        m.subject = std::move(subject);
        m.lines = {std::move(text)};
        desc.messages.push_back(m);
    };
    add(1, "TEST USER", "Hello", "nothing special");
    add(1, "ALL", "Crossing", "a zebra on the road");
    add(2, "ALL", "Other", "plain words");
    add(3, "ALL", "Stripes", "another ZEBRA here");
    add(2, "ALL", "More", "plain again");
    return desc;
}

// The list line as the user must see it: display text padded to 59, a
// blank, the whole entry; 66 characters at most.
std::string expectedLine(const std::string& entry) {
    std::string display = entry.substr(6);
    display.resize(59, ' ');
    return (display + " " + entry).substr(0, 66);
}

std::vector<std::string> listItems(HWND dialog, int id) {
    std::vector<std::string> items;
    for (int i = 0, n = listCount(dialog, id); i < n; ++i) items.push_back(listItemText(dialog, id, i));
    return items;
}

class ConfListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        g = GlobalState{};
        reading = ReadingState{};
        config.editorMode = EDITOR_INTERNAL;  // editFile answers -1
        g.config = &config;
    }
    void TearDown() override {
        setDialogHandler({});
        if (index) stopSearch(index.get());
        g = GlobalState{};
        reading = ReadingState{};
    }

    // Writes the packet into the work directory, one reply beside it, and
    // builds the full header index.
    void openPacket(const PacketDesc& desc) {
        files = qwkbuild::writePacketFiles(dir.path(), desc);
        MessageDesc reply;
        reply.subject = "My reply";
        reply.lines = {"reply text"};
        dir.write(desc.bbsId + ".msg", std::string(128, ' ') + qwkbuild::makeHeader(reply) + qwkbuild::makeText(reply));
        index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        ASSERT_TRUE(index);
        g.visit.headerIndex = index.get();
    }

    // Shows the conference list, running fn on it; its result.
    std::string showList(std::function<void(HWND)> fn) {
        setDialogHandler([fn](const DialogEvent& event) {
            if (event.templateId == DLG_CONFERENCES) fn(event.dialog);
            return 0;
        });
        return showConferenceList(nullptr);
    }

    AppConfig config;
    TempDir dir;
    IndexPtr index;  // after dir: destroyed before the directory goes
    qwkbuild::PacketFiles files;
};

// ---------------------------------------------------------------------------
// Lines and choices

TEST_F(ConfListTest, ListsPersonalConferencesAndRepliesInOrder) {
    openPacket(conferencePacket());
    const std::vector<std::string> entries = {
        "PERS--PERSONAL (1)", "  001-General (2)", "  002-Tech (2)", "  003-" + kLongName + " (1)",
        "REPL--REPLIES (1)",
    };
    std::vector<std::string> expected;
    for (const std::string& entry : entries) expected.push_back(expectedLine(entry));
    std::vector<std::string> shown;
    bool fullyVisible = true;
    showList([&](HWND dialog) {
        shown = listItems(dialog, ID_CONF_LIST);
        HWND list = controlOf(dialog, ID_CONF_LIST);
        for (const std::string& line : shown) {
            std::string display = line.substr(0, 59);
            display.erase(display.find_last_not_of(' ') + 1);
            if (textWidth(list, display) >= windowRect(list).cx) fullyVisible = false;
        }
        EXPECT_TRUE(isWindowEnabled(controlOf(dialog, ID_CONF_WRITE)));
    });
    EXPECT_EQ(shown, expected);
    for (const std::string& line : shown) EXPECT_EQ(line.size(), 66u) << line;
    EXPECT_TRUE(fullyVisible) << "the display text is cut off by the list's width";
}

// Each showing selects the line after the one chosen last and wraps after
// the last line; Read and Enter both choose; Cancel empties the choice.
TEST_F(ConfListTest, ReadChoosesAndTheCursorWalksThroughTheList) {
    openPacket(conferencePacket());
    struct Step {
        const char* what;
        int expectSelected;  // the line the list selects on opening
        int pick;            // the line the user selects, -1 keeps it
        bool useEnter;       // Enter on the list instead of ~Read
        bool cancel;
    } steps[] = {
        {"first showing selects line 0", 0, 2, false, false},
        {"then the line after the choice", 3, -1, true, false},
        {"picking the last line", 4, 4, false, false},
        {"wraps to line 0", 0, -1, false, false},
        {"cancel", 1, -1, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        int selected = -2;
        std::string line;
        const std::string result = showList([&](HWND dialog) {
            selected = listSelection(dialog, ID_CONF_LIST);
            if (s.pick >= 0) listSelect(dialog, ID_CONF_LIST, s.pick);
            line = listItemText(dialog, ID_CONF_LIST, listSelection(dialog, ID_CONF_LIST));
            if (s.cancel)
                pressButton(dialog, 2);
            else if (s.useEnter)
                pressKey(dialog, VK_NEWLINE);
            else
                pressButton(dialog, 1);
        });
        EXPECT_EQ(selected, s.expectSelected);
        if (s.cancel) {
            EXPECT_EQ(result, "");
            EXPECT_EQ(reading.confSelection, "");
            continue;
        }
        const int chosen = s.pick >= 0 ? s.pick : s.expectSelected;
        EXPECT_EQ(result, line.substr(60, 6) + line.substr(0, 30));
        EXPECT_EQ(reading.confSelection, result);
        EXPECT_EQ(reading.confPosition, chosen + 1);
        EXPECT_EQ(reading.confCursor, chosen + 1);
    }
}

// The choice is what the conference loader takes: it opens that conference.
TEST_F(ConfListTest, ChoiceOpensTheChosenConference) {
    openPacket(conferencePacket());
    const std::string choice = showList([](HWND dialog) {
        listSelect(dialog, ID_CONF_LIST, 2);  // Tech (2)
        pressButton(dialog, 1);
    });
    ASSERT_EQ(openConference(index.get(), choice.c_str(), reading.confPosition, 0, ""), 0);
    EXPECT_EQ(index->conf.size, 2 * INDEX_RECORD);
}

TEST_F(ConfListTest, RefreshKeepsTheSelectedLine) {
    openPacket(conferencePacket());
    std::vector<std::string> after;
    int selectedAfter = -1;
    showList([&](HWND dialog) {
        listSelect(dialog, ID_CONF_LIST, 2);
        // A new line arrives (as the sorter's folder lines do) before the
        // replies; the selection stays on the same line.
        addFolderEntry(index.get(), "FLDR--InBasket (0)");
        EXPECT_TRUE(postMessage(reading.confListWindow, WM_REFRESHCONFS, 0, 0));
        processPendingMessages();
        sendMessage(reading.confListWindow, WM_REFRESHCONFS, 0, 0);
        after = listItems(dialog, ID_CONF_LIST);
        selectedAfter = listSelection(dialog, ID_CONF_LIST);
        pressButton(dialog, 2);
    });
    EXPECT_EQ(selectedAfter, 2);
    EXPECT_EQ(reading.confCursor, 3);
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[4], expectedLine("FLDR--InBasket (0)"));
    EXPECT_EQ(reading.confListWindow, nullptr);  // cleared when the list has gone
}

// ---------------------------------------------------------------------------
// Files, news, bulletins

TEST_F(ConfListTest, FilesAndNewsOnlyWhenTheFilesExist) {
    struct Case {
        const char* what;
        bool newFiles, news;
        qwkbuild::NameCase nameCase;
        std::string newsName;
    } cases[] = {
        {"neither", false, false, qwkbuild::NameCase::Upper, "NEWS"},
        {"new files only", true, false, qwkbuild::NameCase::Upper, "NEWS"},
        {"news only", false, true, qwkbuild::NameCase::Upper, "NEWS"},
        {"both, in lower case on disk", true, true, qwkbuild::NameCase::Lower, "NEWS"},
        {"a news name leading out of the work directory", false, false, qwkbuild::NameCase::Upper,
         "../CONTROL.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        TempDir work;
        PacketDesc desc = conferencePacket();
        desc.nameCase = c.nameCase;
        desc.newsName = c.newsName;
        if (c.newFiles) desc.newFilesText = "FILE1.ZIP  A file\r\n";
        if (c.news) desc.newsText = "News of the day\r\n";
        qwkbuild::writePacketFiles(work.path(), desc);
        IndexPtr built(buildHeaderIndex(work.path(), 1, 0, "", nullptr));
        ASSERT_TRUE(built);
        g.visit.headerIndex = built.get();
        bool files = false, news = false, stillOpen = false;
        showList([&](HWND dialog) {
            files = isWindowEnabled(controlOf(dialog, ID_CONF_FILES));
            news = isWindowEnabled(controlOf(dialog, ID_CONF_NEWS));
            // The editor cannot open them here (built-in, not there yet):
            // the viewer shows them and closes again; the list stays.
            pressButton(dialog, ID_CONF_FILES);
            pressButton(dialog, ID_CONF_NEWS);
            stillOpen = listCount(dialog, ID_CONF_LIST) > 0;
            pressButton(dialog, 2);
        });
        EXPECT_EQ(files, c.newFiles);
        EXPECT_EQ(news, c.news);
        EXPECT_TRUE(stillOpen);
        g.visit.headerIndex = nullptr;
    }
}

// Without an editor the files open read-only in the viewer, titled with
// the file's name, as CP437 turned UTF-8 and without ANSI colour sequences.
TEST_F(ConfListTest, NewsAndBulletinsOpenInTheViewerWithoutAnEditor) {
    PacketDesc desc = conferencePacket();
    desc.newsText = "News of the day\r\nSecond line \x9B 5\r\n";
    desc.bulletins = {{1, "\x1b[1;33mYellow\x1b[0m notice\r\n"}};
    openPacket(desc);
    const int beepsBefore = beepCount();
    struct Shown {
        std::string title, text;
        int focusId = 0;
    };
    std::vector<Shown> shown;
    setDialogHandler([&](const DialogEvent& event) {
        if (event.templateId == DLG_CONFERENCES) {
            pressButton(event.dialog, ID_CONF_NEWS);
            pressButton(event.dialog, ID_CONF_BULLETINS);
            pressButton(event.dialog, 2);
        } else if (event.templateId == DLG_BULLETINS) {
            pressButton(event.dialog, 1);  // the first: BLT-0.1
        } else if (event.templateId == DLG_VIEWER) {
            shown.push_back({event.title, controlText(event.dialog, ID_VIEWER_TEXT), windowId(focusWindow())});
            pressKey(event.dialog, VK_ESC);
        }
        return 0;
    });
    showConferenceList(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "NEWS");
    EXPECT_EQ(shown[0].text, "News of the day\nSecond line \u00A2 5\n");
    EXPECT_EQ(shown[0].focusId, ID_VIEWER_TEXT);
    EXPECT_EQ(shown[1].title, "BLT-0.1");
    EXPECT_EQ(shown[1].text, "Yellow notice\n");
    EXPECT_EQ(beepCount(), beepsBefore);
}

// After a button's work (opened with the mouse, which leaves the focus on
// the button) Down and Enter choose a conference, not the button again.
TEST_F(ConfListTest, AfterAButtonTheKeysGoToTheListAgain) {
    PacketDesc desc = conferencePacket();
    desc.newsText = "News of the day\r\n";
    openPacket(desc);
    int viewers = 0;
    setDialogHandler([&](const DialogEvent& event) {
        if (event.templateId == DLG_CONFERENCES) {
            setFocus(controlOf(event.dialog, ID_CONF_NEWS));  // as a click does
            pressButton(event.dialog, ID_CONF_NEWS);
            pressKey(event.dialog, VK_DOWN);
            pressKey(event.dialog, VK_NEWLINE);
        } else if (event.templateId == DLG_VIEWER) {
            ++viewers;
        }
        return 0;
    });
    const std::string chosen = showConferenceList(nullptr);
    EXPECT_EQ(viewers, 1);
    EXPECT_EQ(chosen.substr(0, 6), "  001-") << chosen;
}

TEST_F(ConfListTest, BulletinsListsBulletinsThenWelcomeAndGoodbye) {
    PacketDesc desc = conferencePacket();
    desc.bulletins = {{2, "Second\r\n"}, {1, "First\r\n"}};
    desc.welcomeText = "Welcome\r\n";
    desc.goodbyeText = "Bye\r\n";
    openPacket(desc);
    std::vector<std::string> names;
    int selected = -1, bulletinsResult = -1;
    bool listStayed = false;
    setDialogHandler([&](const DialogEvent& event) {
        if (event.templateId == DLG_CONFERENCES) {
            pressButton(event.dialog, ID_CONF_BULLETINS);
            listStayed = listCount(event.dialog, ID_CONF_LIST) == 5;
            pressButton(event.dialog, 2);
        } else if (event.templateId == DLG_BULLETINS) {
            names = listItems(event.dialog, ID_BULLETIN_LIST);
            selected = listSelection(event.dialog, ID_BULLETIN_LIST);
            pressKey(event.dialog, VK_NEWLINE);  // Enter on the list: open, stay
            EXPECT_EQ(listCount(event.dialog, ID_BULLETIN_LIST), 4);
            pressButton(event.dialog, 1);
        }
        return 0;
    });
    showConferenceList(nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"BLT-0.1", "BLT-0.2", "WELCOME", "GOODBYE"}));
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(listStayed);

    setDialogHandler([&](const DialogEvent& event) {
        pressButton(event.dialog, 1);
        return 0;
    });
    bulletinsResult = showBulletins(nullptr);
    EXPECT_EQ(bulletinsResult, 1);
}

TEST_F(ConfListTest, BulletinsRefuseNamesOutsideTheWorkDirectory) {
    PacketDesc desc = conferencePacket();
    desc.welcomeName = "../WELCOME";
    desc.goodbyeName = ".GOODBYE";
    openPacket(desc);
    std::vector<std::string> names{"unread"};
    setDialogHandler([&](const DialogEvent& event) {
        names = listItems(event.dialog, ID_BULLETIN_LIST);
        return 0;
    });
    showBulletins(nullptr);
    EXPECT_EQ(names, std::vector<std::string>{});
}

// A packet whose news and welcome files are named in code page 437 (as a
// DOS board writes them, in CONTROL.DAT and in the archive alike),
// unpacked by the built-in unpacker: the names land as UTF-8, the news
// opens, and the bulletins list shows the welcome by its name and opens it.
TEST_F(ConfListTest, FilesNamedInCodePage437AreFoundAfterTheUnpack) {
    PacketDesc desc = conferencePacket();
    desc.newsName =
        "\x8E"
        "RGER";  // ÄRGER
    desc.newsText = "News of the day\r\n";
    desc.welcomeName =
        "GR\x9A\xE1"
        "E";  // GRÜßE
    desc.welcomeText = "Welcome\r\n";
    TempDir staging;
    qwkbuild::writePacketFiles(staging.path(), desc);
    ASSERT_EQ(0, qwkbuild::runShell("cd " + qwkbuild::shellQuote(staging.path()) + " && LC_ALL=C zip -q P.QWK *"));
    std::string error;
    ASSERT_EQ(0, unpackArchive(staging.file("P.QWK"), dir.path(), {}, &error)) << error;
    EXPECT_EQ(TempDir::read(dir.file("\xC3\x84RGER")), "News of the day\r\n");
    index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    ASSERT_TRUE(index);
    g.visit.headerIndex = index.get();

    bool newsEnabled = false;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> shown;  // title, text
    setDialogHandler([&](const DialogEvent& event) {
        if (event.templateId == DLG_CONFERENCES) {
            newsEnabled = isWindowEnabled(controlOf(event.dialog, ID_CONF_NEWS));
            pressButton(event.dialog, ID_CONF_NEWS);
            pressButton(event.dialog, ID_CONF_BULLETINS);
            pressButton(event.dialog, 2);
        } else if (event.templateId == DLG_BULLETINS) {
            names = listItems(event.dialog, ID_BULLETIN_LIST);
            pressButton(event.dialog, 1);  // the first: the welcome
        } else if (event.templateId == DLG_VIEWER) {
            shown.push_back({event.title, controlText(event.dialog, ID_VIEWER_TEXT)});
            pressKey(event.dialog, VK_ESC);
        }
        return 0;
    });
    showConferenceList(nullptr);
    EXPECT_TRUE(newsEnabled);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "GR\u00DC\u00DFE");
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"\u00C4RGER", "News of the day\n"},
                                                                       {"GR\u00DC\u00DFE", "Welcome\n"}}));
}

// ---------------------------------------------------------------------------
// Search of all conferences

TEST_F(ConfListTest, AltFSearchesAllConferencesAndLeavesTheHitsToWalk) {
    openPacket(conferencePacket());
    const std::string result = [&] {
        setDialogHandler([&](const DialogEvent& event) {
            if (event.templateId == DLG_CONFERENCES) {
                pressKey(event.dialog, 'f', KC_CHAR | KC_ALT);
            } else if (event.templateId == DLG_SEARCH) {
                typeText(event.dialog, "zebra");
                pressKey(event.dialog, VK_NEWLINE);
            }
            return 0;
        });
        return showConferenceList(nullptr);
    }();
    EXPECT_EQ(result, "!");
    EXPECT_TRUE(reading.hitMode);
    EXPECT_EQ(reading.searchText, "zebra");  // kept for the highlighting

    // The whole message file was searched: hits are block indexes, and the
    // first one is current, so the next read shows it; "~Next" walks on.
    HeaderIndex* ix = index.get();
    EXPECT_TRUE(ix->conf.noConference);
    const std::int32_t first = static_cast<std::int32_t>(files.headerOffsets[1] / 128);
    const std::int32_t second = static_cast<std::int32_t>(files.headerOffsets[3] / 128);
    EXPECT_EQ(ix->conf.currentIndex, first);
    ASSERT_EQ(readNextMessage(ix, 0, 0), 0);
    EXPECT_EQ(std::string(ix->current.subject).substr(0, 8), "Crossing");
    ASSERT_EQ(nextHit(ix), 1);
    EXPECT_EQ(ix->conf.currentIndex, second);
    ASSERT_EQ(readNextMessage(ix, 0, 0), 0);
    EXPECT_EQ(std::string(ix->current.subject).substr(0, 7), "Stripes");
    EXPECT_EQ(nextHit(ix), 0);
}

// No text, or no hit: the list stays open (a fruitless search beeps) and
// the choice is still the user's.
TEST_F(ConfListTest, AltFWithoutTextOrHitsStaysInTheList) {
    openPacket(conferencePacket());
    // Reading conference 2 when the search starts; it stays open after.
    ASSERT_EQ(openConference(index.get(), "  002-Tech", 3, 0, ""), 0);
    struct Case {
        const char* what;
        const char* typed;  // null: the search dialog is cancelled
        int beeps;
    } cases[] = {
        {"search cancelled", nullptr, 0},
        {"no message holds the word", "giraffe", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reading.hitMode = true;
        bool stayed = false;
        int beeps = 0;
        setDialogHandler([&](const DialogEvent& event) {
            if (event.templateId == DLG_CONFERENCES) {
                const int before = beepCount();
                pressKey(event.dialog, 'f', KC_CHAR | KC_ALT);
                beeps = beepCount() - before;
                stayed = listCount(event.dialog, ID_CONF_LIST) == 5;
                listSelect(event.dialog, ID_CONF_LIST, 1);
                pressButton(event.dialog, 1);
            } else if (event.templateId == DLG_SEARCH) {
                if (c.typed) {
                    typeText(event.dialog, c.typed);
                    pressKey(event.dialog, VK_NEWLINE);
                } else {
                    pressKey(event.dialog, VK_ESC);
                }
            }
            return 0;
        });
        EXPECT_EQ(showConferenceList(nullptr).substr(0, 6), "  001-");
        EXPECT_TRUE(stayed);
        EXPECT_EQ(beeps, c.beeps);
        if (c.typed) {
            EXPECT_FALSE(reading.hitMode);
        }
        EXPECT_FALSE(index->conf.noConference);
        EXPECT_EQ(index->conf.size, 2 * INDEX_RECORD);
    }
}

// Alt+D and Alt+A ask about the selected conference, named without its
// count; only Yes writes the request, which joins the replies.
TEST_F(ConfListTest, AltDAndAltAAskAndWriteTheDoorRequest) {
    openPacket(conferencePacket());
    const std::string replyFile = dir.file(index->bbsId + ".msg");
    const std::int64_t before = fileLength(replyFile.c_str());
    std::vector<std::string> questions;
    std::vector<int> answers = {ID_NO, ID_YES};
    std::string lastLine;
    setDialogHandler([&](const DialogEvent& event) {
        if (event.templateId == DLG_QUESTION) {
            questions.push_back(controlText(event.dialog, ID_QUESTION_FIRST) + "|" +
                                controlText(event.dialog, ID_QUESTION_SECOND));
            pressButton(event.dialog, answers.front());
            answers.erase(answers.begin());
            return 0;
        }
        if (event.templateId != DLG_CONFERENCES) return 0;
        listSelect(event.dialog, ID_CONF_LIST, 1);
        pressKey(event.dialog, 'd', KC_CHAR | KC_ALT);
        listSelect(event.dialog, ID_CONF_LIST, 1);
        pressKey(event.dialog, 'a', KC_CHAR | KC_ALT);
        lastLine = listItemText(event.dialog, ID_CONF_LIST, listCount(event.dialog, ID_CONF_LIST) - 1);
        pressButton(event.dialog, 2);
        return 0;
    });
    EXPECT_EQ(showConferenceList(nullptr), "");
    EXPECT_EQ(questions, (std::vector<std::string>{"Do you wish to DROP|General ?", "Do you wish to ADD|General ?"}));
    const std::string written = TempDir::read(replyFile);
    ASSERT_EQ(static_cast<std::int64_t>(written.size()), before + 2 * 128) << "one request: a header and a block";
    EXPECT_EQ(written.substr(static_cast<std::size_t>(before) + 71, 25), "ADD" + std::string(22, ' '));
    EXPECT_EQ(written.substr(static_cast<std::size_t>(before) + 1, 7), "1      ");
    EXPECT_EQ(lastLine.rfind("REPLIES (2)", 0), 0u) << "the list is refilled";
}

// ---------------------------------------------------------------------------
// Layout

TEST_F(ConfListTest, ResizingLetsTheListFillTheDialogAboveTheButtons) {
    openPacket(conferencePacket());
    showList([&](HWND dialog) {
        const WindowRect read = windowRect(controlOf(dialog, 1));
        const WindowRect cancel = windowRect(controlOf(dialog, 2));
        WindowRect frame = windowRect(dialog);
        frame.cx += 120;
        frame.cy += 80;
        setWindowPos(dialog, frame, false, true);
        sendMessage(dialog, WM_ADJUSTWINDOWPOS, 0, 0);
        processPendingMessages();

        const WindowRect client = clientRect(dialog);
        const WindowRect list = windowRect(controlOf(dialog, ID_CONF_LIST));
        EXPECT_EQ(list.x, 8);
        EXPECT_EQ(list.x + list.cx, client.cx - 8);
        EXPECT_EQ(list.y, read.y + read.cy + 8);
        EXPECT_EQ(list.y + list.cy, client.cy - 8);
        const WindowRect readAfter = windowRect(controlOf(dialog, 1));
        const WindowRect cancelAfter = windowRect(controlOf(dialog, 2));
        EXPECT_EQ(readAfter.x, read.x);
        EXPECT_EQ(readAfter.y, read.y);
        EXPECT_EQ(cancelAfter.x, cancel.x);
        EXPECT_EQ(cancelAfter.y, cancel.y);
        pressButton(dialog, 2);
    });
}

}  // namespace
