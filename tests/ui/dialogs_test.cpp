// The common dialogs run by their real procedures and templates on the
// offscreen window system, driven as a user would: keys, clicks, typing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"
#include "tests/support/screens.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

namespace fs = std::filesystem;

namespace {

// A handler that drives each dialog with fn and answers message boxes 0.
DialogHandler driving(std::function<void(HWND)> fn) {
    // The handler keeps its own copy of fn, so a temporary lambda can be passed in. What that
    // lambda captures by reference must still live while the dialog runs.
    return [fn](const DialogEvent& event) {
        fn(event.dialog);
        return 0;
    };
}

// The centre of a window, doubled so that odd sizes stay exact.
struct Centre {
    int x2, y2;
};
// For x 60 and width 720 the doubled centre is 840, meaning 420. A width of 721 gives 841, where
// plain halving would lose the half pixel.
Centre centreOf(const WindowRect& r) { return {2 * r.x + r.cx, 2 * r.y + r.cy}; }

// Fixture that gives each test a fresh global state and clears what the test installed, since
// handler, log and g outlive a single test.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body, so no dialog is opened
        // without a window system. TearDown still runs.
        ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        g = GlobalState{};
    }
    void TearDown() override {
        // Handlers hold references to locals of the finished test, so the handler must be gone
        // before another dialog can open.
        setDialogHandler({});
        // This runs after tests that opened no log or have already closed it, so closeLog must
        // accept being called with none open.
        closeLog();
        g = GlobalState{};
    }
};

// ---------------------------------------------------------------------------
// Yes/no questions

// The question about an open packet with replies says what "No" does with
// them: they are never thrown away with the packet.
TEST_F(DialogsTest, OpenPacketWithRepliesSaysWhatNoDoes) {
    std::string fate;
    setDialogHandler([&](const DialogEvent& event) {
        fate = controlText(event.dialog, ID_REPLIES_FATE);
        // Esc ends the question, which is what lets askConfirm return 2 below. The text has to be
        // read before this, while the dialog exists.
        pressKey(event.dialog, VK_ESC);
        return 0;
    });
    EXPECT_EQ(askConfirm(nullptr, DLG_PACKET_WITH_REPLIES_OPEN), 2);
    EXPECT_EQ(fate, "No: its replies are packed into the reply packet first.");
}

TEST_F(DialogsTest, YesNoQuestionsAnswerByEnterAndEsc) {
    // One row per way of answering. Plain virtual keys have flags 0, while a mnemonic needs its
    // letter with KC_CHAR and KC_ALT. The answer is 1 for Yes and 2 for No.
    struct Key {
        const char* what;
        int key, flags;
        int answer;
    } keys[] = {
        {"Enter takes the default ~Yes", VK_NEWLINE, 0, 1},
        {"Esc answers No", VK_ESC, 0, 2},
        {"Alt+N presses Esc=~No", 'n', KC_CHAR | KC_ALT, 2},
    };
    // Seven templates with three keys each give 21 runs. A yes/no template added here must use the
    // same two button texts, because the handler compares them exactly.
    for (int id : {DLG_KEEP_REPLIES, DLG_PACKET_OPEN, DLG_PACKET_WITH_REPLIES_OPEN, DLG_KILL_REPLY,
                   DLG_KILL_DEFERRED, DLG_EXIT_NOW, DLG_QUESTION}) {
        for (const Key& k : keys) {
            SCOPED_TRACE(testing::Message() << "template " << id << ": " << k.what);
            // Counts the handler calls, because the expectations inside it would pass unnoticed if
            // no dialog opened.
            int handled = 0;
            setDialogHandler([&](const DialogEvent& event) {
                ++handled;
                EXPECT_EQ(event.templateId, id);
                EXPECT_EQ(controlText(event.dialog, ID_YES), "~Yes");
                EXPECT_EQ(controlText(event.dialog, ID_NO), "Esc=~No");
                pressKey(event.dialog, k.key, k.flags);
                return 0;
            });
            EXPECT_EQ(askConfirm(nullptr, id), k.answer);
            EXPECT_EQ(handled, 1);
        }
    }
}

TEST_F(DialogsTest, QuestionLinesAreShownForOneRunOnly) {
    // Each run appends two entries, first line then second, so the three runs below leave six
    // entries in call order.
    std::vector<std::string> seen;
    setDialogHandler(driving([&](HWND d) {
        seen.push_back(controlText(d, ID_QUESTION_FIRST));
        seen.push_back(controlText(d, ID_QUESTION_SECOND));
        pressButton(d, ID_YES);
    }));
    // The accented quotes are UTF-8 bytes and must come back unchanged. A hex escape runs on
    // through following hex digits, so a name starting with A to F in place of Sysop would need
    // the literal split there.
    EXPECT_EQ(askConfirm(nullptr, DLG_QUESTION, "Delete the area \xc2\xbbSysop\xc2\xab?", "All its messages go."), 1);
    // Asked without lines straight after a run that had two, so text left over from that run would
    // show up as non-empty entries.
    EXPECT_EQ(askConfirm(nullptr, DLG_QUESTION), 1);
    EXPECT_EQ(askConfirm(nullptr, DLG_QUESTION, "Only one line"), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"Delete the area \xc2\xbbSysop\xc2\xab?", "All its messages go.", "", "",
                                              "Only one line", ""}));
}

TEST_F(DialogsTest, DeletePacketNamesThePacket) {
    // Yes by its mnemonic, then two ways of declining: closing the window through WM_CLOSE must
    // give the same 2 as Esc.
    struct Case {
        std::function<void(HWND)> act;
        int answer;
    } cases[] = {
        {[](HWND d) { pressKey(d, 'y', KC_CHAR | KC_ALT); }, 1},
        {[](HWND d) { pressKey(d, VK_ESC); }, 2},
        {[](HWND d) { sendMessage(d, WM_CLOSE, 0, 0); }, 2},
    };
    for (const Case& c : cases) {
        std::string shown;
        setDialogHandler(driving([&](HWND d) {
            // Read before acting, since the action closes the dialog.
            shown = controlText(d, ID_PACKET_NAME);
            c.act(d);
        }));
        EXPECT_EQ(askDeletePacket(nullptr, "/home/pat/qwk/MYBBS.QWK"), c.answer);
        EXPECT_EQ(shown, "/home/pat/qwk/MYBBS.QWK");
    }
}

// Every common dialog opens centred over the main window wherever that
// stands, and over the desktop while there is none.
TEST_F(DialogsTest, DialogsOpenCentredOverTheMainWindow) {
    TempDir home;
    home.write("MYBBS.Cfg", "");
    // Gives the board list a directory of this test's own to look through.
    g.homePath = home.path();
    // Each open function is called twice per case and discards its answer, since the position is
    // what counts. Output variables are local to the lambda, so the second call starts afresh.
    struct Case {
        int templateId;
        std::function<void()> open;
    } cases[] = {
        {DLG_KEEP_REPLIES, [] { askConfirm(nullptr, DLG_KEEP_REPLIES); }},
        {DLG_DELETE_PACKET, [] { askDeletePacket(nullptr, "a.qwk"); }},
        {DLG_SEARCH,
         [] {
             std::string text;
             askSearchText(nullptr, text);
         }},
        {DLG_FILE_NAME,
         [] {
             std::string name;
             askFileName(nullptr, "a.qwk", &name);
         }},
        {DLG_BOARD_LIST,
         [] {
             std::string board;
             chooseBoard(nullptr, &board);
         }},
    };
    const WindowRect desktop = desktopRect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        std::vector<WindowRect> placed;  // the main window, then the dialog over it
        // The handler is re-entered: a question dialog plays the main window, and the dialogs
        // opened from inside its branch come back through the else branch. DLG_QUESTION therefore
        // cannot be a case itself, or the nesting would not end.
        setDialogHandler([&](const DialogEvent& event) {
            if (event.templateId == DLG_QUESTION) {
                g.mainWindow = event.dialog;
                setWindowPos(event.dialog, WindowRect{60, 40, 720, 400}, true, true);
                // Lets the move be processed before the window is measured and the next dialog is
                // centred on it.
                processPendingMessages();
                placed.push_back(windowRect(event.dialog));
                c.open();
                // Without a main window the second opening has to fall back to the desktop.
                // Clearing it also keeps g from pointing at a dialog that is about to close.
                g.mainWindow = nullptr;
                c.open();
            } else {
                placed.push_back(windowRect(event.dialog));
            }
            // No key is pressed in either branch; a dialog that the handler leaves open is closed
            // by the dialog layer.
            return 0;
        });
        askConfirm(nullptr, DLG_QUESTION);
        // Fatal, because the checks below index all three rectangles.
        ASSERT_EQ(placed.size(), 3u);
        EXPECT_EQ(placed[0].x, 60);
        // A tolerance of 1 in doubled units is half a pixel. Over the main window's 840, a dialog
        // 301 wide at x 270 gives 841 and passes, while x 271 gives 843 and fails.
        EXPECT_NEAR(centreOf(placed[1]).x2, centreOf(placed[0]).x2, 1);
        EXPECT_NEAR(centreOf(placed[1]).y2, centreOf(placed[0]).y2, 1);
        EXPECT_NEAR(centreOf(placed[2]).x2, centreOf(desktop).x2, 1);
        EXPECT_NEAR(centreOf(placed[2]).y2, centreOf(desktop).y2, 1);
    }
}

// ---------------------------------------------------------------------------
// Progress boxes

int g_workCalls = 0;
// Starts true, so the later check for false passes only if the work ran and found the box no
// longer armed. These are globals because the work function receives nothing but the progress
// window.
bool g_armedAtWork = true;

// Asks whether to keep earlier replies, as unpacking does, and succeeds
// only on Yes.
int askingWork(HWND progress) {
    ++g_workCalls;
    // Sampled before the nested question opens, so it tells the state at the moment the work
    // began.
    g_armedAtWork = progressArmed(progress);
    // The leading newline starts a line of its own, which the test then finds by searching for the
    // newline and the word together.
    logPrintf("\nWORK");
    // Zero means success to runProgress, which then returns 1. Esc makes askConfirm return 2, so
    // the work returns 3 and runProgress returns 0.
    return askConfirm(nullptr, DLG_KEEP_REPLIES) == 1 ? 0 : 3;
}

TEST_F(DialogsTest, ProgressWorkStartsAfterThePaintAndDecidesTheResult) {
    struct Case {
        int templateId;
        int key;
        int result;
    } cases[] = {
        {DLG_UNPACKING, VK_NEWLINE, 1},
        {DLG_BUILDING_INDEX, VK_NEWLINE, 1},
        {DLG_UNPACKING, VK_ESC, 0},  // the work returns 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.templateId << " key " << c.key);
        // A new directory for each case keeps the log of one run out of the searches of the next.
        TempDir dir;
        const std::string log = dir.file("qvxpm.log");
        openLog(log.c_str());
        g_workCalls = 0;
        g_armedAtWork = true;
        std::vector<int> handled;
        // This handler answers the question asked by the work. The list of template ids also shows
        // that the progress box does not come to the handler itself.
        setDialogHandler([&](const DialogEvent& event) {
            handled.push_back(event.templateId);
            pressKey(event.dialog, c.key);
            return 0;
        });
        EXPECT_EQ(runProgress(nullptr, c.templateId, askingWork), c.result);
        // Closed before it is read back, so that everything logged is in the file.
        closeLog();
        EXPECT_EQ(g_workCalls, 1);
        EXPECT_FALSE(g_armedAtWork);
        EXPECT_EQ(handled, std::vector<int>{DLG_KEEP_REPLIES}) << "the box closes itself";

        // Placed at init, painted, then the posted start, then the work.
        const std::string text = TempDir::read(log);
        // The log is written in order, so the offset of a line's first occurrence serves as its
        // time in the comparisons below.
        const auto init = text.find("Progress Msg (0x3B): WM_INITDLG");
        const auto erase = text.find("Progress Msg (0x4F): WM_ERASEBACKGROUND");
        const auto start = text.find("Progress Msg (0x1002)");
        const auto work = text.find("\nWORK");
        // A missing line gives npos, the largest value, which would satisfy a less-than check as
        // its right-hand side. Each offset is therefore required to exist first.
        ASSERT_NE(init, std::string::npos);
        ASSERT_NE(erase, std::string::npos);
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(work, std::string::npos);
        EXPECT_LT(init, erase);
        EXPECT_LT(erase, start);
        EXPECT_LT(start, work);
        // The search resumes one character past the first erase, so it can match only a second
        // one.
        EXPECT_EQ(text.find("Progress Msg (0x4F)", erase + 1), std::string::npos) << "one erase, one start";
    }
}

TEST_F(DialogsTest, ProgressWithoutWorkFails) {
    // No handler is set, and the missing work counts as a failure with the same 0 as work that
    // returns non-zero.
    EXPECT_EQ(runProgress(nullptr, DLG_BUILDING_INDEX, nullptr), 0);
}

// ---------------------------------------------------------------------------
// Search and file-name entries

TEST_F(DialogsTest, EntriesShowTheTextAndKeepOrEmptyIt) {
    // Longer than the 40 characters the search entry holds, yet short enough for the file-name
    // entry to show whole.
    const std::string sixty(60, 'x');
    // One table serves both dialogs. A result of 1 goes with the accepted text in after, and 0
    // with an empty one, whatever the text held before.
    struct Case {
        const char* what;
        int templateId;
        std::string before;    // the search text, or the proposal
        std::string shown;
        std::function<void(HWND)> act;
        int result;
        std::string after;
    } cases[] = {
        {"Go keeps the previous search", DLG_SEARCH, "sysop", "sysop", [](HWND d) { pressKey(d, VK_NEWLINE); }, 1,
         "sysop"},
        {"a long search shows its first 40", DLG_SEARCH, sixty, sixty.substr(0, 40),
         [](HWND d) { pressButton(d, 1); }, 1, sixty.substr(0, 40)},
        {"typed words replace it", DLG_SEARCH, "old",
         "old",
         [](HWND d) {
             // Emptied first, so the result holds the typed words alone and does not depend on
             // where the cursor stands in the old text.
             setControlText(d, ID_SEARCH_ENTRY, "");
             typeText(d, "new words");
             pressKey(d, VK_NEWLINE);
         },
         1, "new words"},
        {"Cancel empties a held text", DLG_SEARCH, "sysop", "sysop", [](HWND d) { pressButton(d, 2); }, 0, ""},
        {"Esc too", DLG_SEARCH, "sysop", "sysop", [](HWND d) { pressKey(d, VK_ESC); }, 0, ""},
        {"closing too", DLG_SEARCH, "sysop", "sysop", [](HWND d) { sendMessage(d, WM_CLOSE, 0, 0); }, 0, ""},
        {"a file name is proposed", DLG_FILE_NAME, "MYBBS.QWK", "MYBBS.QWK",
         [](HWND d) {
             // End puts the cursor behind the proposal, so the typing is appended: MYBBS.QWK
             // becomes MYBBS.QWK_old.
             pressKey(d, VK_END);
             typeText(d, "_old");
             pressKey(d, 'g', KC_CHAR | KC_ALT);
         },
         1, "MYBBS.QWK_old"},
        {"a long name is shown whole", DLG_FILE_NAME, sixty, sixty, [](HWND d) { pressKey(d, VK_NEWLINE); }, 1,
         sixty},
        {"cancelled renaming", DLG_FILE_NAME, "MYBBS.QWK", "MYBBS.QWK", [](HWND d) { pressKey(d, VK_ESC); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string shown, title;
        setDialogHandler([&](const DialogEvent& event) {
            const int entry = c.templateId == DLG_SEARCH ? ID_SEARCH_ENTRY : ID_FILE_NAME_ENTRY;
            title = event.title;
            shown = controlText(event.dialog, entry);
            // The entry must have the focus as soon as the dialog opens, so that a user can type
            // without clicking first.
            EXPECT_EQ(focusWindow(), controlOf(event.dialog, entry));
            c.act(event.dialog);
            return 0;
        });
        int result;
        std::string text;
        if (c.templateId == DLG_SEARCH) {
            // The search text goes in and out through the same string: it is the initial entry and
            // also receives the answer.
            text = c.before;
            result = askSearchText(nullptr, text);
        } else {
            // The proposal is a separate argument here, so the output starts with other text.
            // Cancelling must replace that with an empty string, not leave it alone.
            text = "unrelated";
            result = askFileName(nullptr, c.before, &text);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(text, c.after);
        if (c.templateId == DLG_SEARCH) {
            EXPECT_EQ(title, "Search Criteria Entry");
        }
    }
}

TEST_F(DialogsTest, SearchEntryTakesFortyCharacters) {
    setDialogHandler(driving([](HWND d) {
        // This types 46 characters in 47 bytes, the last being a two-byte letter. The entry keeps
        // the first 40 and drops the rest, with no stray byte of that letter.
        typeText(d, std::string(45, 'a') + "\xc3\xa9");
        pressKey(d, VK_NEWLINE);
    }));
    std::string text;
    EXPECT_EQ(askSearchText(nullptr, text), 1);
    EXPECT_EQ(text, std::string(40, 'a'));
}

// ---------------------------------------------------------------------------
// The board list

class BoardListTest : public DialogsTest {
protected:
    void SetUp() override {
        // The base comes first because it replaces g with a new state, which would wipe a homePath
        // set before it.
        DialogsTest::SetUp();
        // Saved control files an hour apart, written in no particular order;
        // other files and a directory that only look like one.
        const auto now = fs::file_time_type::clock::now();
        // The extension matches in either case. The two files that must be left out have age 0, so
        // if one slipped through it would head the list and shift the expected order.
        const struct {
            const char* name;
            int hoursAgo;
        } files[] = {{"OLDBBS.Cfg", 5}, {"NEWBBS.Cfg", 1}, {"MIDBBS.CFG", 3}, {"notes.txt", 0}, {"mid.cfg.bak", 0}};
        for (const auto& f : files) {
            home.write(f.name, "");
            // Set after the write, which would otherwise stamp the file with the current time. All
            // ages count from one reading of the clock, so the gaps are exact.
            fs::last_write_time(home.file(f.name), now - std::chrono::hours(f.hoursAgo));
        }
        // The name matches the pattern but it is a directory, so a check of the name alone would
        // list it.
        fs::create_directory(home.file("dir.cfg"));
        g.homePath = home.path();
    }
    TempDir home;
};

TEST_F(BoardListTest, ListsSavedControlFilesNewestFirst) {
    std::vector<std::string> lines;
    // Starts at a value the check below rejects, so the test cannot pass without the handler
    // having read the selection.
    int selected = -2;
    setDialogHandler(driving([&](HWND d) {
        for (int i = 0; i < listCount(d, ID_BOARD_LIST); ++i) lines.push_back(listItemText(d, ID_BOARD_LIST, i));
        selected = listSelection(d, ID_BOARD_LIST);
        EXPECT_EQ(focusWindow(), controlOf(d, ID_BOARD_LIST));
        pressKey(d, VK_ESC);
    }));
    // Starts non-empty, so that being emptied on Esc can be told from being left untouched.
    std::string board = "/home/pat/qwk/MYBBS.QWK";
    // Compared afterwards to show that listing the boards does not change the process's working
    // directory.
    const fs::path before = fs::current_path();
    EXPECT_EQ(chooseBoard(nullptr, &board), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"NEWBBS.Cfg", "MIDBBS.CFG", "OLDBBS.Cfg"}));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(board, "") << "Esc cancels and empties the selection";
    EXPECT_EQ(fs::current_path(), before) << "the home directory is listed by its path";
}

TEST_F(BoardListTest, EnterOkAndCancelDecideTheSelection) {
    // The expected names follow from the newest-first order, NEWBBS, MIDBBS, OLDBBS, with the
    // first line selected at the start.
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        int result;
        std::string selection;
    } cases[] = {
        {"Enter on the list takes the first line", [](HWND d) { pressKey(d, VK_NEWLINE); }, 1, "NEWBBS.Cfg"},
        {"a line further down, then Enter",
         [](HWND d) {
             pressKey(d, VK_DOWN);
             pressKey(d, VK_DOWN);
             pressKey(d, VK_NEWLINE);
         },
         1, "OLDBBS.Cfg"},
        {"a line chosen, then ~Ok",
         [](HWND d) {
             pressKey(d, VK_DOWN);
             pressButton(d, 1);
         },
         1, "MIDBBS.CFG"},
        {"Alt+O", [](HWND d) { pressKey(d, 'o', KC_CHAR | KC_ALT); }, 1, "NEWBBS.Cfg"},
        {"a line chosen, then Cancel",
         [](HWND d) {
             // Moves off the first line before cancelling, so a choice already made must be
             // dropped as well.
             pressKey(d, VK_DOWN);
             pressButton(d, 2);
         },
         0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string board = "/home/pat/qwk/MYBBS.QWK";
        setDialogHandler(driving(c.act));
        EXPECT_EQ(chooseBoard(nullptr, &board), c.result);
        EXPECT_EQ(board, c.selection);
    }
}

TEST_F(BoardListTest, NoBoardsNothingToTake) {
    // Leaves the text file, the backup and the directory in place, so the count of 0 also shows
    // that none of them is taken for a board.
    for (const char* name : {"OLDBBS.Cfg", "NEWBBS.Cfg", "MIDBBS.CFG"}) fs::remove(home.file(name));
    int count = -1;
    int beepsOnOk = 0;
    setDialogHandler(driving([&](HWND d) {
        count = listCount(d, ID_BOARD_LIST);
        // The beep counter is a running total, so only the difference from here belongs to this
        // dialog.
        const int before = beepCount();
        pressButton(d, 1);  // nothing selected: stays open
        // Enter must be refused like the Ok button before it. One beep each makes the 2 expected
        // below, and the dialog has to stay open for the second attempt to count.
        pressKey(d, VK_NEWLINE);
        beepsOnOk = beepCount() - before;
        // Cancel still works on an empty list and is what finally ends the dialog, with result 0
        // and the board name emptied.
        pressButton(d, 2);
    }));
    std::string board = "x";
    EXPECT_EQ(chooseBoard(nullptr, &board), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(beepsOnOk, 2);
    EXPECT_EQ(board, "");
}

}  // namespace
