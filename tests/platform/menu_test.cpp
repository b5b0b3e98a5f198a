// menu_test.cpp - menu bars, accelerator tables and the multi-line edit's
// own operations, driven through window.h on the offscreen platform.

#include "platform/platform.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace qvx;

namespace {

// Runs one frame dialog with a menu bar, an accelerator table and a multi-line edit, and drives it
// by choosing items and pressing keys. frameProc attaches the menu and the accelerators at
// WM_INITDLG, decides at WM_INITMENU whether Clear is enabled, and records each WM_COMMAND in
// g_commands. MenuTest::run opens the frame and calls the test body from the dialog handler, so
// the body can compare those records after every action. The records are globals and must be
// emptied before each test.
enum : int { DLG_FRAME = 300, ID_EDIT = 13, IDM_FILE = 10, IDM_EDIT = 20, IDM_OPEN = 11, IDM_QUIT = 12,
             IDM_CLEAR = 21, IDM_WRAP = 22 };

const ControlTemplate kFrameControls[] = {
    {ID_EDIT, ControlKind::MultiLineEdit, "", 0, 0, 200, 100},
};
const DialogTemplate kTemplates[] = {
    {DLG_FRAME, "Frame", 0, 0, 200, 100, STYLE_SIZABLE | STYLE_FRAME, kFrameControls, 1},
};
// The entry with id 0 and no text takes a place in the list and is included in the count of 3. The
// text after the tab only names a key; the key itself works through kAccels.
const MenuItemTemplate kFileItems[] = {{IDM_OPEN, "~Open\tCtrl+O"}, {0, nullptr}, {IDM_QUIT, "~Quit\tF3"}};
const MenuItemTemplate kEditItems[] = {{IDM_CLEAR, "Cl~ear\tDel"}, {IDM_WRAP, "~Wrap"}};
const SubmenuTemplate kMenus[] = {{IDM_FILE, "~File", kFileItems, 3}, {IDM_EDIT, "~Edit", kEditItems, 2}};
// VK_F1 + 2 is F3, the key the Quit item shows. Wrap has no entry and can be reached only from the
// menu.
const AccelEntry kAccels[] = {
    {KC_CHAR | KC_CTRL, 'o', IDM_OPEN},
    {KC_VIRTUALKEY, VK_F1 + 2, IDM_QUIT},
    {KC_VIRTUALKEY, VK_DELETE, IDM_CLEAR},
};

struct Command {
    int id;
    // Low word of mp2: tells a menu choice (CMDSRC_MENU) from a key (CMDSRC_ACCELERATOR).
    int source;
};
std::vector<Command> g_commands;
std::vector<int> g_initMenus;

// Clear is enabled only over a selection; Quit dismisses.
MRESULT frameProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    HWND edit = controlOf(dialog, ID_EDIT);
    switch (message) {
    case WM_INITDLG:
        setWindowMenu(dialog, MenuTemplate{kMenus, 2});
        setAccelTable(dialog, kAccels, int(std::size(kAccels)));
        return 0;
    case WM_INITMENU: {
        // The id of the submenu, not of an item: choosing Open records IDM_FILE.
        g_initMenus.push_back(ushortLow(mp1));
        int anchor = 0, cursor = 0;
        mleSelection(edit, &anchor, &cursor);
        // An empty selection has anchor and cursor at the same offset. The state is worked out
        // anew each time, so it follows the edit without any notice of selection changes.
        enableMenuItem(dialog, IDM_CLEAR, anchor != cursor);
        return 0;
    }
    case WM_COMMAND:
        g_commands.push_back({ushortLow(mp1), ushortLow(mp2)});
        if (ushortLow(mp1) == IDM_CLEAR) mleClear(edit);
        // The 7 comes back as the result of runDialog, which is how a test can tell that Quit
        // ended the frame.
        if (ushortLow(mp1) == IDM_QUIT) dismissDialog(dialog, 7);
        return 0;
    default:
        return defaultDialogProc(dialog, message, mp1, mp2);
    }
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown is still called.
        if (!startWindowSystemForTests()) GTEST_SKIP() << "no window system";
        registerDialogTemplates(kTemplates, 1);
        g_commands.clear();
        g_initMenus.clear();
    }
    void TearDown() override { setDialogHandler({}); }

    // Runs the frame with a test body; the frame's dismissal code.
    int run(const std::function<void(HWND dialog, HWND edit)>& body) {
        setDialogHandler([&](const DialogEvent& event) {
            // The handler is installed for every dialog, so the id check keeps the body from
            // running for any other than the frame.
            if (event.templateId == DLG_FRAME) body(event.dialog, controlOf(event.dialog, ID_EDIT));
            return 0;
        });
        return runDialog(nullptr, frameProc, DLG_FRAME, nullptr);
    }
};

TEST_F(MenuTest, ItemsSendInitMenuThenCommandUnlessDisabled) {
    run([&](HWND dialog, HWND edit) {
        EXPECT_TRUE(selectMenuItem(dialog, IDM_OPEN));
        ASSERT_EQ(g_commands.size(), 1u);
        EXPECT_EQ(g_commands[0].id, IDM_OPEN);
        EXPECT_EQ(g_commands[0].source, CMDSRC_MENU);
        // One entry only: the Edit menu has not been asked about yet.
        EXPECT_EQ(g_initMenus, std::vector<int>{IDM_FILE});
        // Nothing selected: WM_INITMENU disables Clear, and choosing it does nothing.
        EXPECT_FALSE(selectMenuItem(dialog, IDM_CLEAR));
        EXPECT_FALSE(isMenuItemEnabled(dialog, IDM_CLEAR));
        setWindowText(edit, "abc");
        mleSetSelection(edit, 0, 2);
        EXPECT_TRUE(selectMenuItem(dialog, IDM_CLEAR));
        // The selection from 0 to 2 covers "ab", so Clear leaves "c".
        EXPECT_EQ(windowText(edit), "c");
        EXPECT_FALSE(selectMenuItem(dialog, 999));
        checkMenuItem(dialog, IDM_WRAP, true);
        EXPECT_TRUE(isMenuItemChecked(dialog, IDM_WRAP));
        // The client is what the menu bar leaves.
        EXPECT_LT(clientRect(dialog).cy, windowRect(dialog).cy);
    });
}

TEST_F(MenuTest, AcceleratorsBecomeCommandsUnlessTheirItemIsDisabled) {
    const int result = run([&](HWND dialog, HWND edit) {
        setWindowText(edit, "abcd");
        mleSetSelection(edit, 0, 0);
        pressKey(dialog, 'o', KC_CHAR | KC_CTRL);
        ASSERT_EQ(g_commands.size(), 1u);
        EXPECT_EQ(g_commands[0].id, IDM_OPEN);
        EXPECT_EQ(g_commands[0].source, CMDSRC_ACCELERATOR);
        // Delete with Clear disabled: the key deletes a character as usual.
        pressKey(dialog, VK_DELETE);
        EXPECT_EQ(windowText(edit), "bcd");
        // The key was not turned into a command as well as a deletion.
        EXPECT_EQ(g_commands.size(), 1u);
        // Over a selection it is the Clear command.
        mleSetSelection(edit, 0, 2);
        pressKey(dialog, VK_DELETE);
        EXPECT_EQ(windowText(edit), "d");
        ASSERT_EQ(g_commands.size(), 2u);
        EXPECT_EQ(g_commands[1].id, IDM_CLEAR);
        // Must be the last action, as it dismisses the frame.
        pressKey(dialog, VK_F1 + 2);
    });
    EXPECT_EQ(result, 7);
}

TEST_F(MenuTest, MultiLineEditFindReplaceLinesAndUndo) {
    run([&](HWND, HWND edit) {
        setWindowText(edit, "Cat dog\ncat\nCAT end");
        // Drops the undo history, so that the undo below can only concern the replacement.
        mleResetUndo(edit);
        mleSetSelection(edit, 0, 0);
        // Not case-sensitive, from the cursor on, selecting the match.
        ASSERT_TRUE(mleFind(edit, "cat", false));
        EXPECT_EQ(mleSelectedText(edit), "Cat");
        ASSERT_TRUE(mleFind(edit, "cat", false));
        int anchor = 0, cursor = 0;
        mleSelection(edit, &anchor, &cursor);
        // The first line with its line end takes offsets 0 to 7, so the second "cat" is at 8 to
        // 11. The search went on from cursor 3, behind the first match.
        EXPECT_EQ(anchor, 8);
        EXPECT_EQ(cursor, 11);
        // From 11 on there is only "CAT". The failure also shows that the search does not wrap
        // round to the match at 8.
        EXPECT_FALSE(mleFind(edit, "cat", true));  // past the last lower-case one
        mleSetSelection(edit, 0, 0);
        EXPECT_FALSE(mleFind(edit, "zebra", false));

        // Replace all from the cursor: the first line stays, one undo step.
        mleSetSelection(edit, 4, 4);
        // Starting at 4 skips the "Cat" at 0 and leaves two matches. The new text contains "cat"
        // itself, so replaced text must not be searched again.
        EXPECT_EQ(mleReplaceAll(edit, "cat", "cow cat", false), 2);
        EXPECT_EQ(windowText(edit), "Cat dog\ncow cat\ncow cat end");
        EXPECT_TRUE(mleCanUndo(edit));
        mleUndo(edit);
        EXPECT_EQ(windowText(edit), "Cat dog\ncat\nCAT end");

        EXPECT_EQ(mleLineCount(edit), 3);
        EXPECT_EQ(mleLineOf(edit, 9), 1);
        EXPECT_EQ(mleLineStart(edit, 2), 12);
        EXPECT_EQ(mleLineLength(edit, 2), 7);
        mleDeleteLine(edit, 1);
        EXPECT_EQ(windowText(edit), "Cat dog\nCAT end");
        mleDeleteLine(edit, 1);  // the last line: no empty line stays behind
        EXPECT_EQ(windowText(edit), "Cat dog");
        mleDeleteLine(edit, 0);
        EXPECT_EQ(windowText(edit), "");

        mleSetWordWrap(edit, false);
        EXPECT_FALSE(mleWordWrap(edit));
        mleSetWordWrap(edit, true);
        EXPECT_TRUE(mleWordWrap(edit));
    });
}

TEST_F(MenuTest, ClipboardCutCopyPaste) {
    run([&](HWND, HWND edit) {
        setWindowText(edit, "hello world");
        mleSetSelection(edit, 0, 5);
        mleCut(edit);
        EXPECT_EQ(windowText(edit), " world");
        EXPECT_TRUE(clipboardHasText());
        EXPECT_EQ(clipboardText(), "hello");
        // " world" has six characters, so this puts the cursor at the end and the paste appends.
        mleSetSelection(edit, 6, 6);
        mlePaste(edit);
        EXPECT_EQ(windowText(edit), " worldhello");
        mleSetSelection(edit, 1, 6);
        mleCopy(edit);
        EXPECT_EQ(clipboardText(), "world");
        setClipboardText("");
        // Empty text on the clipboard counts as no text.
        EXPECT_FALSE(clipboardHasText());
    });
}

TEST(MenuMessageBox, YesNoCancelAnswersComeThroughTheHandler) {
    if (!startWindowSystemForTests()) GTEST_SKIP() << "no window system";
    // The handler's return value is the answer of the box. Any other title would give MBID_OK, so
    // MBID_CANCEL also shows that the title arrives.
    setDialogHandler([](const DialogEvent& event) { return event.title == "Exit" ? MBID_CANCEL : MBID_OK; });
    EXPECT_EQ(messageBox(nullptr, "Save modified file?", "Exit", MB_YESNOCANCEL | MB_ICONQUESTION), MBID_CANCEL);
    setDialogHandler({});
}

}  // namespace
