// window_test.cpp - the window layer on Qt's offscreen platform: small test
// templates run by small procedures, driven through window.h only.

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using namespace qvx;

namespace {

// The ids tie a template to its runDialog call, and a handler reads them back from
// DialogEvent::templateId to tell nested dialogs apart.
enum : int {
    DLG_YESNO = 100,
    DLG_ENTRY = 101,
    DLG_LIST = 102,
    DLG_OWNERDRAW = 103,
    DLG_PROGRESS = 104,
    DLG_KEYS = 105,
    DLG_SIZABLE = 106,
    DLG_CHOICES = 107,
};
// Messages of the tests' own, numbered from WM_USER. progressProc posts this one to itself to
// begin its work.
constexpr unsigned WM_STARTWORK = WM_USER + 2;
// Carries a number in mp1, so that a test can tell which of its posts arrived.
constexpr unsigned WM_PROBE = WM_USER + 5;
// Returned for WM_MEASUREITEM and compared with the height of each drawn rectangle.
constexpr int kItemHeight = 17;

// The fields are id, kind, text, x, y, width and height, then an optional style and text limit.
// Positions are dialog units from the lower left, and "~" stands before the mnemonic letter.
const ControlTemplate kYesNoControls[] = {
    {10, ControlKind::Static, "Keep these?", 10, 40, 180, 10, STYLE_CENTER},
    {1, ControlKind::DefaultButton, "~Yes", 20, 10, 50, 14},
    {2, ControlKind::PushButton, "Esc=~No", 120, 10, 60, 14},
};
// The label must stay directly before field 20, because its mnemonic Alt+N focuses the control
// that follows it. The final 40 is the field's text limit.
const ControlTemplate kEntryControls[] = {
    {19, ControlKind::Static, "~Name:", 5, 40, 40, 10},
    {20, ControlKind::EntryField, "", 50, 40, 140, 10, 0, 40},
    {1, ControlKind::DefaultButton, "~Go", 20, 10, 50, 14},
    {2, ControlKind::PushButton, "Cancel", 120, 10, 60, 14},
};
// Has a default button, so a test can show that Enter on the list does not press it.
const ControlTemplate kListControls[] = {
    {30, ControlKind::ListBox, "", 10, 30, 180, 60},
    {1, ControlKind::DefaultButton, "~Ok", 20, 5, 50, 14},
};
// The owner-draw style brings the procedure WM_MEASUREITEM and WM_DRAWITEM.
const ControlTemplate kOwnerDrawControls[] = {
    {40, ControlKind::ListBox, "", 10, 10, 180, 80, STYLE_OWNERDRAW},
};
// The owner-drawn list is here so that painting shows up as WM_DRAWITEM in the record, which lets
// a test place the paint before the work.
const ControlTemplate kProgressControls[] = {
    {50, ControlKind::Static, "Please wait ...", 10, 60, 180, 10, STYLE_CENTER},
    {40, ControlKind::ListBox, "", 10, 10, 180, 40, STYLE_OWNERDRAW},
};
// "~Ok" is a plain push button here, and the list comes first. Space pressed on the focused button
// is the key spaceTakingProc takes away.
const ControlTemplate kKeyControls[] = {
    {30, ControlKind::ListBox, "", 10, 30, 180, 60},
    {1, ControlKind::PushButton, "~Ok", 20, 5, 50, 14},
};
// Since y counts upwards, the control at y 10 is the lower one and the one at y 80 the upper.
const ControlTemplate kSizableControls[] = {
    {60, ControlKind::Static, "bottom", 10, 10, 40, 10},
    {61, ControlKind::Static, "top", 10, 80, 40, 10},
};

// Two radio groups (one per group box), a check box outside both.
const ControlTemplate kChoiceControls[] = {
    {70, ControlKind::GroupBox, "Sort", 5, 40, 90, 55},
    {71, ControlKind::RadioButton, "~Date", 10, 70, 80, 10},
    {72, ControlKind::RadioButton, "~Subject", 10, 50, 80, 10},
    {80, ControlKind::GroupBox, "Quote", 105, 40, 90, 55},
    {81, ControlKind::RadioButton, "~Full", 110, 70, 80, 10},
    {82, ControlKind::RadioButton, "~Initials", 110, 50, 80, 10},
    {90, ControlKind::CheckBox, "~Keep", 10, 10, 80, 10},
};

// Each row gives id, title, position, size in dialog units, style, and the controls with their
// number. Taking the number from std::size keeps it right when a control is added.
const DialogTemplate kTemplates[] = {
    {DLG_YESNO, "Question", 0, 0, 200, 60, 0, kYesNoControls, int(std::size(kYesNoControls))},
    {DLG_ENTRY, "Entry", 0, 0, 200, 60, 0, kEntryControls, int(std::size(kEntryControls))},
    {DLG_LIST, "List", 0, 0, 200, 100, 0, kListControls, int(std::size(kListControls))},
    {DLG_OWNERDRAW, "Owner drawn", 0, 0, 200, 100, 0, kOwnerDrawControls, int(std::size(kOwnerDrawControls))},
    {DLG_PROGRESS, "Working", 0, 0, 200, 80, 0, kProgressControls, int(std::size(kProgressControls))},
    {DLG_KEYS, "Keys", 0, 0, 200, 100, 0, kKeyControls, int(std::size(kKeyControls))},
    {DLG_SIZABLE, "Sizable", 0, 0, 200, 100, STYLE_SIZABLE, kSizableControls, int(std::size(kSizableControls))},
    {DLG_CHOICES, "Choices", 0, 0, 200, 100, 0, kChoiceControls, int(std::size(kChoiceControls))},
};

// What the procedures saw; every test starts from empty.
struct Seen {
    // Compared as a handle; the window may be gone by the time a test reads the record.
    HWND window;
    unsigned message;
    // Raw values: where mp2 carries a pointer, what it points to is not copied.
    MPARAM mp1, mp2;
};
// Filled by the procedures in order of arrival. Tests also clear it in the middle of a dialog, so
// that the next checks see the effect of one key or call only.
std::vector<Seen> g_seen;
// 0 until yesNoProc gets a command, then the button's id, 1 or 2.
int g_answer = 0;
// Written only when "~Go" or Enter ends the entry dialog, so an empty text also shows that it was
// never confirmed.
std::string g_entered;

// What ownerDrawProc keeps of an OwnerItem, without the painter, which is used for drawing at
// once.
struct DrawnItem {
    int index;
    bool selected;
    WindowRect rect;
};
// Holds one entry for each WM_DRAWITEM, so an item painted twice is in it twice.
std::vector<DrawnItem> g_drawn;

// The WM_CONTROL notifications with one code.
std::vector<Seen> notesOf(int code) {
    // A WM_CONTROL packs the control's id in the low half of mp1 and the code in the high half, as
    // mpFromShorts(81, BN_CLICKED) builds it.
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.message == WM_CONTROL && shortHigh(s.mp1) == code) out.push_back(s);
    return out;
}

std::vector<Seen> seenOf(unsigned message) {
    // Copies, so a result stays usable after g_seen is cleared or grows.
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.message == message) out.push_back(s);
    return out;
}

// The shared yes/no procedure: stores 1 or 2, dismisses with 1.
MRESULT yesNoProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    // Recorded before anything else, so the message that ends the dialog is in the list too.
    g_seen.push_back({dialog, message, mp1, mp2});
    if (message == WM_COMMAND && (ushortLow(mp1) == 1 || ushortLow(mp1) == 2)) {
        // The dialog's result is 1 for either button; which one it was is known only from
        // g_answer.
        g_answer = ushortLow(mp1);
        dismissDialog(dialog, 1);
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// A text entry: "~Go" keeps the text and dismisses with 1.
MRESULT entryProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    g_seen.push_back({dialog, message, mp1, mp2});
    // Only command 1 is handled here. Command 2, from Cancel or Esc, falls through to the default
    // handling and leaves g_entered alone.
    if (message == WM_COMMAND && ushortLow(mp1) == 1) {
        // Read before the dismissal, while the dialog and its field are still there.
        g_entered = controlText(dialog, 20);
        dismissDialog(dialog, 1);
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// The entry, opening with the create parameter's text in it (a proposal,
// as a file name is proposed).
MRESULT proposingProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    // A null create parameter proposes nothing. WM_INITDLG still goes on to entryProc, which
    // records it and passes it to the default handling.
    if (message == WM_INITDLG && mp2) setControlText(dialog, 20, reinterpret_cast<const char*>(mp2));
    return entryProc(dialog, message, mp1, mp2);
}

// Records everything, leaves everything to the default handling.
MRESULT recordingProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    g_seen.push_back({dialog, message, mp1, mp2});
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// Takes every key itself (so no default handling runs).
MRESULT keyProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    g_seen.push_back({dialog, message, mp1, mp2});
    // A nonzero answer claims the key. Without it Esc would go on to the default handling and come
    // back as command 2.
    if (message == WM_CHAR) return 1;
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// Owner-drawn list of three items; item 1 is left to the default look.
MRESULT ownerDrawProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    g_seen.push_back({dialog, message, mp1, mp2});
    switch (message) {
    case WM_INITDLG:
        // The list is filled before the selection is made, because item 2 exists only after the
        // third insert.
        for (const char* text : {"first", "second", "third"}) listInsert(dialog, 40, text);
        listSelect(dialog, 40, 2);
        return 0;
    case WM_MEASUREITEM:
        return kItemHeight;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<OwnerItem*>(mp2);
        g_drawn.push_back({item->index, item->selected, item->rect});
        // 0 hands the item back to be drawn in the default way, 1 says that it has been drawn. The
        // record above is made in both cases.
        if (item->index == 1) return 0;
        drawText(item->painter, item->rect, listItemText(dialog, 40, item->index), SYSCLR_WINDOWTEXT, SYSCLR_WINDOW,
                 DT_LEFT | DT_VCENTER | DT_ERASERECT);
        return 1;
    }
    default:
        return defaultDialogProc(dialog, message, mp1, mp2);
    }
}

// A progress dialog: starts its work from the first background erase; the
// work asks a yes/no question and ends the dialog with the answer.
MRESULT progressProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    // Static, so it outlives one run. Each WM_INITDLG sets it again and the first erase clears it,
    // so later erases of the same dialog post no second WM_STARTWORK.
    static bool armed = false;
    g_seen.push_back({dialog, message, mp1, mp2});
    switch (message) {
    case WM_INITDLG:
        armed = true;
        listInsert(dialog, 40, "painted before the work");
        return 0;
    case WM_ERASEBACKGROUND:
        if (armed) {
            armed = false;
            // Posted, not sent: the message waits in the queue until the painting under way is
            // over. Sent directly, the question would run in the middle of the erase.
            postMessage(dialog, WM_STARTWORK, 0, 0);
        }
        return defaultDialogProc(dialog, message, mp1, mp2);
    case WM_DRAWITEM:
        return 0;
    case WM_STARTWORK:
        // Returns only when the question is answered; by then yesNoProc has set g_answer, which
        // the next line reads.
        runDialog(dialog, yesNoProc, DLG_YESNO, nullptr);
        // "~Yes" (1) gives the result 1, "Esc=~No" (2) gives 0.
        dismissDialog(dialog, g_answer == 1 ? 1 : 0);
        return 0;
    default:
        return defaultDialogProc(dialog, message, mp1, mp2);
    }
}

// A handler that drives the dialog with fn (which may stop at a failed
// ASSERT) and answers 0.
DialogHandler driving(std::function<void(HWND)> fn) {
    // fn is copied into the handler, so the handler may outlive the argument. It returns void
    // because a failed ASSERT leaves its function with a plain return, which a lambda answering a
    // number could not contain.
    return [fn](const DialogEvent& event) {
        fn(event.dialog);
        return 0;
    };
}

class WindowTest : public ::testing::Test {
protected:
    // Runs before each test. The window system and the templates are set up once for the whole
    // process, while the records are emptied every time.
    void SetUp() override {
        // The lambda runs at the first test only, and its result is kept. After a failed start
        // every later test stops at the ASSERT below without trying again.
        static const bool ready = [] {
            static char name[] = "window_test";
            char* argv[] = {name, nullptr};
            if (!initWindowSystem(1, argv)) return false;
            registerDialogTemplates(kTemplates, int(std::size(kTemplates)));
            return true;
        }();
        ASSERT_TRUE(ready) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        g_seen.clear();
        g_drawn.clear();
        g_answer = 0;
        g_entered.clear();
    }
    // The handler usually captures locals of the test by reference, so it is dropped before a
    // later dialog could call it. The frame goes back to zeros for the same reason: it would carry
    // over into the next test.
    void TearDown() override {
        setDialogHandler({});
        setTestWindowFrame(0, 0, 0, 0);
    }
};

// ---------------------------------------------------------------------------
// Default dialog handling

TEST_F(WindowTest, YesNoAnsweredByKeysAndClose) {
    // Each case runs the dialog afresh: act is done to the open dialog and answer is the command
    // id that must reach yesNoProc.
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        int answer;
    } cases[] = {
        {"Enter presses the focused default button", [](HWND d) { pressKey(d, VK_NEWLINE); }, 1},
        {"keypad Enter too", [](HWND d) { pressKey(d, VK_ENTER); }, 1},
        {"Esc is command 2", [](HWND d) { pressKey(d, VK_ESC); }, 2},
        {"Alt+N presses Esc=~No", [](HWND d) { pressKey(d, 'n', KC_CHAR | KC_ALT); }, 2},
        {"plain N on a button too", [](HWND d) { pressKey(d, 'N', KC_CHAR); }, 2},
        {"Alt+Y presses ~Yes", [](HWND d) { pressKey(d, 'y', KC_CHAR | KC_ALT); }, 1},
        {"a click", [](HWND d) { pressButton(d, 2); }, 2},
        {"closing the window is command 2", [](HWND d) { sendMessage(d, WM_CLOSE, 0, 0); }, 2},
        {"a handler that leaves it open: closed as Esc", [](HWND) {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, or the answer of the case before could satisfy the check.
        g_answer = 0;
        int handled = 0;
        setDialogHandler([&](const DialogEvent& event) {
            ++handled;
            EXPECT_EQ(event.templateId, DLG_YESNO);
            EXPECT_EQ(event.title, "Question");
            EXPECT_EQ(controlText(event.dialog, 2), "Esc=~No");
            c.act(event.dialog);
            return 0;
        });
        // The result is 1 even for Esc and for closing, since those arrive as command 2 and
        // yesNoProc dismisses with 1 for both commands.
        EXPECT_EQ(runDialog(nullptr, yesNoProc, DLG_YESNO, nullptr), 1);
        EXPECT_EQ(g_answer, c.answer);
        EXPECT_EQ(handled, 1);
    }
}

// One dialog is driven through all the steps, so each step starts from the text and focus that the
// one before left.
TEST_F(WindowTest, EntryFieldLimitFocusAndDefaultButton) {
    setDialogHandler(driving([](HWND d) {
        HWND entry = controlOf(d, 20);
        ASSERT_EQ(focusWindow(), entry) << "the first focusable control starts with the focus";
        // Of the 50 characters typed, the field keeps 40, the limit in kEntryControls.
        typeText(d, std::string(50, 'x'));
        EXPECT_EQ(controlText(d, 20), std::string(40, 'x'));
        EXPECT_FALSE(seenOf(WM_CONTROL).empty()) << "EN_CHANGE";
        EXPECT_EQ(shortHigh(seenOf(WM_CONTROL).back().mp1), EN_CHANGE);
        EXPECT_TRUE(seenOf(WM_CHAR).empty()) << "the entry keeps the characters it types";

        // Backspace leaves 39 characters and Home puts the cursor before them. Of "ab" the "a" is
        // then the 40th, and the "b" is refused.
        pressKey(d, VK_BACKSPACE);
        pressKey(d, VK_HOME);
        typeText(d, "ab");  // room for one more only
        EXPECT_EQ(controlText(d, 20), "a" + std::string(39, 'x'));

        g_seen.clear();
        // The focus goes round in template order: field 20, button 1, button 2, and back to 20.
        pressKey(d, VK_TAB);
        EXPECT_EQ(focusWindow(), controlOf(d, 1));
        ASSERT_EQ(notesOf(EN_KILLFOCUS).size(), 1u);
        EXPECT_EQ(ushortLow(notesOf(EN_KILLFOCUS)[0].mp1), 20);
        pressKey(d, VK_TAB);
        EXPECT_EQ(focusWindow(), controlOf(d, 2));
        pressKey(d, VK_TAB);
        EXPECT_EQ(focusWindow(), entry) << "Tab wraps round, skipping the static text";
        pressKey(d, VK_BACKTAB);
        EXPECT_EQ(focusWindow(), controlOf(d, 2));
        // Cleared again so that the focus notification counted below is the one the mnemonic
        // causes.
        g_seen.clear();
        pressKey(d, 'n', KC_CHAR | KC_ALT);
        EXPECT_EQ(focusWindow(), entry) << "a static text's mnemonic focuses the control after it";
        EXPECT_EQ(notesOf(EN_SETFOCUS).size(), 1u);

        // Replaces the whole text, whatever the steps above left in the field.
        setControlText(d, 20, "search words");
        pressKey(d, VK_NEWLINE);  // from the entry: the default button
    }));
    EXPECT_EQ(runDialog(nullptr, entryProc, DLG_ENTRY, nullptr), 1);
    EXPECT_EQ(g_entered, "search words");
}

// An entry field edits as the desktop's fields do: the dialog does not
// take these keys from it.
TEST_F(WindowTest, EntryFieldsTakeTheDesktopEditingKeys) {
    // Sends a letter with Ctrl held, as a character key rather than a virtual key.
    auto ctrl = [](HWND d, char c) { pressKey(d, c, KC_CHAR | KC_CTRL); };
    struct Case {
        const char* what;
        // Each sequence must leave the dialog open, because the test confirms the text itself
        // afterwards.
        std::function<void(HWND)> keys;  // on "MYBBS.QWK", the cursor at its end
        std::string text;
    } cases[] = {
        {"Ctrl+A selects it all, typing replaces it", [&](HWND d) { ctrl(d, 'a'); typeText(d, "NEW.QWK"); },
         "NEW.QWK"},
        {"Ctrl+C copies, Ctrl+V pastes",
         [&](HWND d) {
             // After the copy, End drops the selection. Without it the paste would replace the
             // selected text, and the result would be a single "MYBBS.QWK".
             ctrl(d, 'a');
             ctrl(d, 'c');
             pressKey(d, VK_END);
             ctrl(d, 'v');
         },
         "MYBBS.QWKMYBBS.QWK"},
        {"Ctrl+X cuts",
         [&](HWND d) {
             // The cut empties the field, so "new " is typed at its start and the paste follows
             // it.
             ctrl(d, 'a');
             ctrl(d, 'x');
             typeText(d, "new ");
             ctrl(d, 'v');
         },
         "new MYBBS.QWK"},
        {"Ctrl+Insert copies, Shift+Insert pastes",
         [](HWND d) {
             // Selects from the end back to the start, so the "-" replaces the text and the paste
             // then lands after it.
             pressKey(d, VK_HOME, KC_SHIFT);
             pressKey(d, VK_INSERT, KC_CTRL);
             typeText(d, "-");
             pressKey(d, VK_INSERT, KC_SHIFT);
         },
         "-MYBBS.QWK"},
        {"Shift+Delete cuts",
         [&](HWND d) {
             ctrl(d, 'a');
             // Delete with Shift cuts to the clipboard, which the Ctrl+V below proves by bringing
             // the text back after the "x".
             pressKey(d, VK_DELETE, KC_SHIFT);
             typeText(d, "x");
             ctrl(d, 'v');
         },
         "xMYBBS.QWK"},
        {"Ctrl+Z undoes the typing",
         [&](HWND d) {
             // The four typed characters count as one undo step: a single Ctrl+Z takes back all of
             // "_OLD".
             typeText(d, "_OLD");
             ctrl(d, 'z');
         },
         "MYBBS.QWK"},
        {"Ctrl+Shift+Z redoes it",
         [&](HWND d) {
             typeText(d, "_OLD");
             ctrl(d, 'z');
             // Needs the undo just before it; there must be something undone to bring back.
             pressKey(d, 'Z', KC_CHAR | KC_CTRL | KC_SHIFT);
         },
         "MYBBS.QWK_OLD"},
        {"Ctrl+Left moves by words", [](HWND d) { pressKey(d, VK_LEFT, KC_CTRL); typeText(d, "x"); },
         "MYBBS.xQWK"},
        {"Shift+Home selects back to the start", [](HWND d) { pressKey(d, VK_HOME, KC_SHIFT); typeText(d, "Q"); },
         "Q"},
        {"Shift+Left selects a character",
         [](HWND d) {
             // Two steps to the left select "WK", which the "X" replaces: "MYBBS.QWK" becomes
             // "MYBBS.QX".
             pressKey(d, VK_LEFT, KC_SHIFT);
             pressKey(d, VK_LEFT, KC_SHIFT);
             typeText(d, "X");
         },
         "MYBBS.QX"},
        {"Home then Shift+End, Delete empties it",
         [](HWND d) {
             pressKey(d, VK_HOME);
             // Home has moved the cursor to the start, so this selects forwards over the whole
             // text.
             pressKey(d, VK_END, KC_SHIFT);
             pressKey(d, VK_DELETE);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_entered.clear();
        setDialogHandler(driving([&](HWND d) {
            setControlText(d, 20, "MYBBS.QWK");
            // Cleared after the text is set, so only what the case's own keys cause is checked
            // below.
            g_seen.clear();
            c.keys(d);
            EXPECT_EQ(controlText(d, 20), c.text);
            EXPECT_TRUE(seenOf(WM_CHAR).empty()) << "the field kept the keys";
            EXPECT_TRUE(seenOf(WM_COMMAND).empty());
            // Enter presses "~Go". entryProc then stores the field's text, so the same text is
            // checked once in the open field and once as the dialog's outcome.
            pressKey(d, VK_NEWLINE);
        }));
        EXPECT_EQ(runDialog(nullptr, entryProc, DLG_ENTRY, nullptr), 1);
        EXPECT_EQ(g_entered, c.text);
    }
}

// What the dialog keeps while an entry field has the focus.
TEST_F(WindowTest, DialogKeysStillWorkFromAnEntryField) {
    // Key and flags are the ones given to pressKey. A case gives either a command or none, and
    // with none the text must be untouched too.
    struct Case {
        const char* what;
        int key, flags;
        int command;      // the WM_COMMAND the key gives, 0: none
        int wmCharFlags;  // the WM_CHAR the procedure sees, 0: none
    } cases[] = {
        {"Enter presses the default button", VK_NEWLINE, 0, 1, KC_CHAR | KC_VIRTUALKEY},
        {"Esc cancels", VK_ESC, 0, 2, KC_CHAR | KC_VIRTUALKEY},
        {"Alt+G presses ~Go", 'g', KC_CHAR | KC_ALT, 1, KC_CHAR | KC_ALT},
        {"Ctrl+Q is the procedure's", 'q', KC_CHAR | KC_CTRL, 0, KC_CHAR | KC_CTRL},
        {"F1 is the procedure's", VK_F1, 0, 0, KC_VIRTUALKEY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDialogHandler(driving([&](HWND d) {
            g_seen.clear();
            pressKey(d, c.key, c.flags);
            const std::vector<Seen> chars = seenOf(WM_CHAR);
            // Even a key that ends as a command reaches the procedure as one WM_CHAR first.
            // entryProc passes it on, and the default handling turns it into the WM_COMMAND.
            ASSERT_EQ(chars.size(), 1u);
            EXPECT_EQ(ushortLow(chars[0].mp1), c.wmCharFlags);
            const std::vector<Seen> commands = seenOf(WM_COMMAND);
            if (c.command) {
                ASSERT_EQ(commands.size(), 1u);
                EXPECT_EQ(ushortLow(commands[0].mp1), c.command);
            } else {
                EXPECT_TRUE(commands.empty());
                // The text is the proposal that runDialog passes below and proposingProc puts in
                // at WM_INITDLG.
                EXPECT_EQ(controlText(d, 20), "MYBBS.QWK") << "the field is unchanged";
            }
        }));
        // The result is not compared, because the cases end differently: Enter and Alt+G dismiss
        // with 1, while after Ctrl+Q and F1 the dialog is still open and is closed as by Esc.
        runDialog(nullptr, proposingProc, DLG_ENTRY, const_cast<char*>("MYBBS.QWK"));
    }
}

// Typing replaces a text the field shows when it takes the focus from the
// keyboard or holds it as the dialog opens.
TEST_F(WindowTest, EntryFieldSelectsItsTextWhenTheKeyboardBringsTheFocus) {
    struct Case {
        const char* what;
        // What happens before the typing. It must end with the focus in field 20.
        std::function<void(HWND)> keys;
        std::string entered;
    } cases[] = {
        {"the dialog opens in it", [](HWND) {}, "NEW.QWK"},
        {"Tab round to it",
         [](HWND d) {
             // Three controls take the focus (20, 1 and 2), so the third Tab is back at the field.
             for (int i = 0; i < 3; ++i) pressKey(d, VK_TAB);
         },
         "NEW.QWK"},
        {"Shift+Tab round to it",
         [](HWND d) {
             // The same round backwards: 2, 1, then 20.
             for (int i = 0; i < 3; ++i) pressKey(d, VK_BACKTAB);
         },
         "NEW.QWK"},
        {"its label's mnemonic",
         [](HWND d) {
             // Leaves the field first, so that the mnemonic really brings the focus back instead
             // of finding it there.
             pressKey(d, VK_TAB);
             pressKey(d, 'n', KC_CHAR | KC_ALT);
         },
         "NEW.QWK"},
        {"End leaves the selection: typing adds", [](HWND d) { pressKey(d, VK_END); }, "MYBBS.QWKNEW.QWK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_entered.clear();
        setDialogHandler(driving([&](HWND d) {
            c.keys(d);
            ASSERT_EQ(focusWindow(), controlOf(d, 20));
            // With the text selected, the typing replaces "MYBBS.QWK". With the selection dropped,
            // it is added at the cursor.
            typeText(d, "NEW.QWK");
            pressKey(d, VK_NEWLINE);
        }));
        EXPECT_EQ(runDialog(nullptr, proposingProc, DLG_ENTRY, const_cast<char*>("MYBBS.QWK")), 1);
        EXPECT_EQ(g_entered, c.entered);
    }
}

// Buttons 71 and 72 belong to "Sort", 81 and 82 to "Quote". Checking one clears the other of its
// own group and must not touch the other group.
TEST_F(WindowTest, RadioGroupsFollowTheirGroupBoxes) {
    setDialogHandler(driving([](HWND d) {
        pressButton(d, 71);
        pressButton(d, 81);
        EXPECT_TRUE(isChecked(d, 71));
        EXPECT_TRUE(isChecked(d, 81)) << "another group box, another group";
        // One notification for each press, in order, so entry 1 is the press of button 81.
        ASSERT_EQ(notesOf(BN_CLICKED).size(), 2u);
        EXPECT_EQ(notesOf(BN_CLICKED)[1].mp1, mpFromShorts(81, BN_CLICKED));

        // The mnemonic acts as a click: it checks 72, clears 71 and sends the same BN_CLICKED as
        // pressButton.
        pressKey(d, 's', KC_CHAR | KC_ALT);  // ~Subject
        EXPECT_TRUE(isChecked(d, 72));
        EXPECT_FALSE(isChecked(d, 71));
        EXPECT_TRUE(isChecked(d, 81));
        EXPECT_EQ(notesOf(BN_CLICKED).back().mp1, mpFromShorts(72, BN_CLICKED));

        // After this neither button of the group is checked; clearing 72 does not bring 71 back.
        setChecked(d, 72, false);  // a procedure may clear a whole group
        EXPECT_FALSE(isChecked(d, 72));
        EXPECT_FALSE(isChecked(d, 71));
        // Set first so that the press below has something to toggle off.
        setChecked(d, 90, true);
        pressButton(d, 90);
        EXPECT_FALSE(isChecked(d, 90));
        // The text comes back with its mnemonic mark, as the template gives it.
        EXPECT_EQ(controlText(d, 90), "~Keep");
    }));
    runDialog(nullptr, recordingProc, DLG_CHOICES, nullptr);
}

// ---------------------------------------------------------------------------
// List boxes

TEST_F(WindowTest, ListBoxItemsSelectionAndNotifications) {
    setDialogHandler(driving([](HWND d) {
        EXPECT_EQ(listCount(d, 30), 0);
        EXPECT_EQ(listSelection(d, 30), LIT_NONE);
        EXPECT_EQ(listInsert(d, 30, "b"), 0);
        EXPECT_EQ(listInsert(d, 30, "c"), 1);
        // Inserting at 0 moves "b" and "c" down, so the list reads a, b, c. The value returned is
        // the index where the new item landed, and so position 99 gives 3.
        EXPECT_EQ(listInsert(d, 30, "a", 0), 0);
        EXPECT_EQ(listInsert(d, 30, "d", 99), 3) << "past the end appends";
        EXPECT_EQ(listCount(d, 30), 4);
        EXPECT_EQ(listItemText(d, 30, 0), "a");
        EXPECT_EQ(listItemText(d, 30, 3), "d");
        // The two escaped bytes are one accented letter in UTF-8; the text must come back byte for
        // byte.
        listSetItemText(d, 30, 1, "B \xc3\xa9");
        EXPECT_EQ(listItemText(d, 30, 1), "B \xc3\xa9");
        // An index past the end gives an empty text.
        EXPECT_EQ(listItemText(d, 30, 9), "");
        EXPECT_TRUE(notesOf(LN_SELECT).empty()) << "inserting selects nothing";

        // A selection made by the program notifies just as one made by the user does. The
        // notification carries the list's id and code in mp1 and its window in mp2.
        listSelect(d, 30, 1);
        EXPECT_EQ(listSelection(d, 30), 1);
        ASSERT_EQ(notesOf(LN_SELECT).size(), 1u);
        EXPECT_EQ(notesOf(LN_SELECT)[0].mp1, mpFromShorts(30, LN_SELECT));
        EXPECT_EQ(notesOf(LN_SELECT)[0].mp2, reinterpret_cast<MPARAM>(controlOf(d, 30)));

        // The list keeps its navigation keys; Enter on it is LN_ENTER, not
        // the default button.
        setFocus(controlOf(d, 30));
        // The listSelect above has already notified, so the record is cleared to count only what
        // the two keys cause.
        g_seen.clear();
        pressKey(d, VK_DOWN);
        EXPECT_EQ(listSelection(d, 30), 2);
        pressKey(d, VK_NEWLINE);
        // Still one: Down moved the selection from 1 to 2, and Enter sent LN_ENTER without
        // selecting again.
        EXPECT_EQ(notesOf(LN_SELECT).size(), 1u);
        ASSERT_EQ(notesOf(LN_ENTER).size(), 1u);
        EXPECT_EQ(notesOf(LN_ENTER)[0].mp1, mpFromShorts(30, LN_ENTER));
        EXPECT_TRUE(seenOf(WM_CHAR).empty());
        EXPECT_TRUE(seenOf(WM_COMMAND).empty());

        // With false as the last argument the item is deselected, which leaves no selection at
        // all.
        listSelect(d, 30, 2, false);
        EXPECT_EQ(listSelection(d, 30), LIT_NONE);
        g_seen.clear();
        listSelect(d, 30, 0);
        // Deleting the selected item sends nothing, so the count below stays at the one from
        // listSelect. Four items become three, and the former item 1 moves up to 0.
        listDelete(d, 30, 0);  // the selected item
        EXPECT_EQ(notesOf(LN_SELECT).size(), 1u) << "only listSelect notifies";
        EXPECT_EQ(listCount(d, 30), 3);
        EXPECT_EQ(listItemText(d, 30, 0), "B \xc3\xa9");
        listClear(d, 30);
        EXPECT_EQ(listCount(d, 30), 0);
    }));
    runDialog(nullptr, recordingProc, DLG_LIST, nullptr);
}

TEST_F(WindowTest, OwnerDrawnListIsMeasuredAndDrawnByTheProcedure) {
    setDialogHandler(driving([](HWND d) {
        // Lets the first paint happen; the checks below read what ownerDrawProc recorded while
        // painting.
        processPendingMessages();
        ASSERT_FALSE(seenOf(WM_MEASUREITEM).empty());
        EXPECT_EQ(ushortLow(seenOf(WM_MEASUREITEM)[0].mp1), 40);
        std::vector<int> indexes;
        for (const DrawnItem& item : g_drawn) {
            EXPECT_EQ(item.rect.cy, kItemHeight);
            // Item 2 was selected in WM_INITDLG, so it must be drawn as selected each time and the
            // others never.
            EXPECT_EQ(item.selected, item.index == 2) << item.index;
            indexes.push_back(item.index);
        }
        for (int index : {0, 1, 2})
            EXPECT_NE(std::find(indexes.begin(), indexes.end(), index), indexes.end()) << index;
        // Lower-left origin: the first item is the highest.
        auto rectOf = [](int index) {
            // Takes the first record of the item, which may have been painted more than once. An
            // item never drawn gives an empty rectangle.
            for (const DrawnItem& item : g_drawn)
                if (item.index == index) return item.rect;
            return WindowRect{};
        };
        // With y counting upwards, item 0 lies exactly one item height, 17, above item 1.
        EXPECT_EQ(rectOf(0).y, rectOf(1).y + kItemHeight);
        // The top edge of the first item must not lie above the list's own height.
        EXPECT_LE(rectOf(0).y + rectOf(0).cy, windowRect(controlOf(d, 40)).cy);
        EXPECT_GT(textWidth(controlOf(d, 40), "first"), 0);
        EXPECT_GT(fontHeight(controlOf(d, 40)), 0);
    }));
    runDialog(nullptr, ownerDrawProc, DLG_OWNERDRAW, nullptr);
}

// ---------------------------------------------------------------------------
// Work after the first paint, nested dialogs

TEST_F(WindowTest, ProgressWorkRunsAfterPaintAndAsksANestedQuestion) {
    // The key given to the nested question, and the result the progress dialog must then end with.
    struct Case {
        int key;
        int result;
    } cases[] = {{VK_NEWLINE, 1}, {VK_ESC, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        g_seen.clear();
        g_answer = 0;
        std::vector<int> handled;
        HWND progress = nullptr;
        // The same handler would be called for both dialogs, so the ids are collected to show
        // which of them reached it.
        setDialogHandler([&](const DialogEvent& event) {
            handled.push_back(event.templateId);
            if (event.templateId == DLG_YESNO) {
                // The record was cleared before the run, so its first entry is a message of the
                // progress dialog. Its handle is needed both here and for the filter below.
                progress = g_seen.front().window;
                EXPECT_FALSE(isWindowEnabled(progress)) << "the owner is disabled while the question runs";
                // Enter answers 1 and so ends the progress dialog with 1; Esc answers 2 and ends
                // it with 0.
                pressKey(event.dialog, c.key);
            }
            return 0;
        });
        EXPECT_EQ(runDialog(nullptr, progressProc, DLG_PROGRESS, nullptr), c.result);
        EXPECT_EQ(handled, std::vector<int>{DLG_YESNO}) << "the progress dialog ended itself";

        // INITDLG, then the erase, then a painted list, then the work.
        std::vector<unsigned> order;
        // Keeps the progress dialog's messages only, since the question's own are in the same
        // record. Neighbouring WM_DRAWITEMs count as one, so the number of items or repaints does
        // not shift the positions checked below.
        for (const Seen& s : g_seen)
            if (s.window == progress &&
                (s.message == WM_INITDLG || s.message == WM_ERASEBACKGROUND || s.message == WM_STARTWORK ||
                 (s.message == WM_DRAWITEM && (order.empty() || order.back() != WM_DRAWITEM))))
                order.push_back(s.message);
        // An ASSERT, because the lines below read the first four entries.
        ASSERT_GE(order.size(), 4u);
        EXPECT_EQ(order[0], WM_INITDLG);
        EXPECT_EQ(order[1], WM_ERASEBACKGROUND);
        EXPECT_EQ(order[2], WM_DRAWITEM);
        EXPECT_EQ(order[3], WM_STARTWORK);
    }
}

// Results that come without the dialog ever being driven: -1 for an id that is not registered, and
// the dismissal value for a dialog that ends itself while starting.
TEST_F(WindowTest, RunDialogEdgeCases) {
    EXPECT_EQ(runDialog(nullptr, recordingProc, 9999, nullptr), -1) << "unknown template";

    // Dismissed during WM_INITDLG: never shown, the handler never called.
    int handled = 0;
    setDialogHandler([&](const DialogEvent&) { return ++handled; });
    // Goes on to the default handling after the dismissal, so the dialog must also bear being
    // dismissed in the middle of a message.
    auto dismissAtInit = [](HWND d, unsigned message, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (message == WM_INITDLG) dismissDialog(d, 7);
        return defaultDialogProc(d, message, mp1, mp2);
    };
    // The result is the value given to dismissDialog, passed through unchanged.
    EXPECT_EQ(runDialog(nullptr, dismissAtInit, DLG_YESNO, nullptr), 7);
    EXPECT_EQ(handled, 0);
}

// ---------------------------------------------------------------------------
// Messages

TEST_F(WindowTest, PostedMessagesReachOnlyTheLiveDialog) {
    EXPECT_FALSE(postMessage(nullptr, WM_PROBE, 0, 0));

    // A message still queued when its dialog ends must not reach the next
    // dialog, even one that reuses the freed memory.
    HWND first = nullptr;
    setDialogHandler([&](const DialogEvent& event) {
        first = event.dialog;
        // Accepted, because the dialog is alive, but still queued when Esc ends the dialog. The
        // mp1 values number the probes: 1 and 2 must never arrive, 3 must.
        EXPECT_TRUE(postMessage(event.dialog, WM_PROBE, 1, 0));
        pressKey(event.dialog, VK_ESC);
        return 0;
    });
    runDialog(nullptr, recordingProc, DLG_YESNO, nullptr);
    EXPECT_TRUE(seenOf(WM_PROBE).empty());
    // The handle is kept after its dialog has ended only to show that posting to it is refused.
    EXPECT_FALSE(postMessage(first, WM_PROBE, 2, 0)) << "a destroyed dialog takes no messages";

    g_seen.clear();
    setDialogHandler([&](const DialogEvent& event) {
        // Empties the queue before the new post, so a leftover probe 1 would be recorded now and
        // make the count below wrong.
        processPendingMessages();
        EXPECT_TRUE(postMessage(event.dialog, WM_PROBE, 3, 0));
        processPendingMessages();
        return 0;
    });
    runDialog(nullptr, recordingProc, DLG_YESNO, nullptr);
    // Once more after the dialog has ended, so that a late second delivery would be counted too.
    processPendingMessages();
    std::vector<Seen> probes = seenOf(WM_PROBE);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].mp1, 3);
}

TEST_F(WindowTest, KeysReachTheProcedureAsWmChar) {
    struct Case {
        const char* what;
        // Either a character with KC_CHAR in the flags or a virtual key without it; VK_F1 + 9 is
        // F10.
        int key, flags;   // as given to pressKey
        int wantFlags;    // WM_CHAR mp1
        // Both travel in mp2, the character in the low half and the virtual key in the high half.
        // A key that has only one of them leaves the other half 0.
        int wantChar, wantVk;
    } cases[] = {
        {"F1", VK_F1, 0, KC_VIRTUALKEY, 0, VK_F1},
        {"Shift+F10", VK_F1 + 9, KC_SHIFT, KC_VIRTUALKEY | KC_SHIFT, 0, VK_F1 + 9},
        {"a character", 'x', KC_CHAR, KC_CHAR, 'x', 0},
        {"Alt+letter", 'q', KC_CHAR | KC_ALT, KC_CHAR | KC_ALT, 'q', 0},
        {"Ctrl+letter", 'r', KC_CHAR | KC_CTRL, KC_CHAR | KC_CTRL, 'r', 0},
        {"Space", VK_SPACE, 0, KC_CHAR | KC_VIRTUALKEY, ' ', VK_SPACE},
        {"Insert", VK_INSERT, 0, KC_VIRTUALKEY, 0, VK_INSERT},
        {"Esc", VK_ESC, 0, KC_CHAR | KC_VIRTUALKEY, 0x1B, VK_ESC},
    };
    setDialogHandler(driving([&](HWND d) {
        // Two items give the Down key below something to move to.
        listInsert(d, 30, "one");
        listInsert(d, 30, "two");
        setFocus(controlOf(d, 30));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            g_seen.clear();
            pressKey(d, c.key, c.flags);
            std::vector<Seen> chars = seenOf(WM_CHAR);
            // Exactly one message for each key, whether or not it has a character. keyProc claims
            // it, so nothing further follows from Esc.
            ASSERT_EQ(chars.size(), 1u);
            EXPECT_EQ(ushortLow(chars[0].mp1), c.wantFlags);
            EXPECT_EQ(ushortLow(chars[0].mp2), c.wantChar);
            EXPECT_EQ(ushortHigh(chars[0].mp2), c.wantVk);
        }
        // The focused list keeps its navigation keys.
        g_seen.clear();
        // Down is used up by the list, whereas the function keys and Insert above went on to the
        // procedure from the same focus.
        pressKey(d, VK_DOWN);
        EXPECT_TRUE(seenOf(WM_CHAR).empty());
        // Typed characters on a list go to the procedure, one each.
        typeText(d, "ab");
        ASSERT_EQ(seenOf(WM_CHAR).size(), 2u);
        EXPECT_EQ(ushortLow(seenOf(WM_CHAR)[1].mp2), 'b');
        EXPECT_TRUE(seenOf(WM_COMMAND).empty()) << "the procedure took Esc; no default handling";
    }));
    runDialog(nullptr, keyProc, DLG_KEYS, nullptr);
}

// Under a handler no box is shown: messageBox describes itself in a DialogEvent and returns the
// handler's answer.
TEST_F(WindowTest, MessageBoxesAndBeepsUnderTest) {
    std::vector<DialogEvent> boxes;
    setDialogHandler([&](const DialogEvent& event) {
        boxes.push_back(event);
        return MBID_NO;
    });
    EXPECT_EQ(messageBox(nullptr, "Delete this mail packet?", "WARNING", MB_YESNO), MBID_NO);
    ASSERT_EQ(boxes.size(), 1u);
    // A null dialog and template id 0 tell a message box from a dialog made from a template.
    EXPECT_EQ(boxes[0].dialog, nullptr);
    EXPECT_EQ(boxes[0].templateId, 0);
    EXPECT_EQ(boxes[0].title, "WARNING");
    EXPECT_EQ(boxes[0].text, "Delete this mail packet?");

    // Compared with the count before, since beeps from earlier in the process may already be in
    // it.
    const int before = beepCount();
    beep(BEEP_WARNING);
    beep(BEEP_ERROR);
    EXPECT_EQ(beepCount(), before + 2);
}

// ---------------------------------------------------------------------------
// Coordinates

TEST_F(WindowTest, PositionsHaveTheirOriginLowerLeft) {
    setDialogHandler(driving([](HWND d) {
        const WindowRect dialog = windowRect(d);
        const WindowRect bottom = windowRect(controlOf(d, 60));
        const WindowRect top = windowRect(controlOf(d, 61));
        ASSERT_GT(dialog.cx, 0);
        ASSERT_GT(dialog.cy, 0);
        // (10,10) from the lower left of a 200x100 dialog: near the bottom left.
        EXPECT_GT(bottom.x, 0);
        // 10 of 200 units is a twentieth of the width, so a tenth leaves room for the frame.
        EXPECT_LT(bottom.x, dialog.cx / 10);
        EXPECT_GT(bottom.y, 0);
        // The control's upper edge is at unit 20 of 100, a fifth of the height and so below a
        // quarter.
        EXPECT_LT(bottom.y + bottom.cy, dialog.cy / 4);
        // (10,80), 10 high: its top edge is the dialog's 90th unit.
        EXPECT_EQ(top.x, bottom.x);
        EXPECT_GT(top.y, dialog.cy / 2);
        EXPECT_LT(top.y + top.cy, dialog.cy);
        // Both are 10 units high, but turning units into pixels may round the two differently by
        // one.
        EXPECT_NEAR(top.cy, bottom.cy, 1);

        const WindowRect desktop = desktopRect();
        // Position 0,0 is the lower left corner of the desktop, not the upper left.
        setWindowPos(d, WindowRect{0, 0, 0, 0}, true, false);
        processPendingMessages();
        const WindowRect moved = windowRect(d);
        EXPECT_EQ(moved.x, 0);
        EXPECT_EQ(moved.y, 0);
        EXPECT_LE(moved.y + moved.cy, desktop.cy);
    }));
    runDialog(nullptr, recordingProc, DLG_SIZABLE, nullptr);
}

// A dialog opens with its frame, as the user sees it, centred over its
// owner (the desktop when it has none), the frame known or not before.
TEST_F(WindowTest, DialogsOpenCentredOverTheirOwner) {
    // The frame widths given to setTestWindowFrame; four zeros leave the platform's own.
    struct Frame {
        const char* what;
        int left, top, right, bottom;
    } frames[] = {
        {"the platform's frame", 0, 0, 0, 0},
        {"a frame given when shown", 1, 20, 1, 5},
    };
    // Half of the spare room on each side, in whole pixels. For a width of 301 over 520 the offset
    // is 219 / 2 = 109, and the check allows no pixel of difference.
    auto centred = [](const WindowRect& over, const WindowRect& rect) {
        return rect.x == over.x + (over.cx - rect.cx) / 2 && rect.y == over.y + (over.cy - rect.cy) / 2;
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.what);
        setTestWindowFrame(frame.left, frame.top, frame.right, frame.bottom);
        WindowRect outer{}, owner{}, inner{};
        // Called twice in each round: first for the sizable dialog, then again from inside that
        // call, when runDialog opens the question over it.
        setDialogHandler([&](const DialogEvent& event) {
            processPendingMessages();
            if (event.templateId == DLG_YESNO) {
                inner = windowRect(event.dialog);
                return 0;
            }
            outer = windowRect(event.dialog);
            // Gives the owner a place and size of its own, so that centring over it can be told
            // from centring over the desktop. The opening rectangle was saved just before.
            setWindowPos(event.dialog, WindowRect{60, 40, 520, 380}, true, true);
            processPendingMessages();
            // Read back after the pending messages are done, so it is the rectangle the owner
            // really has when the question opens.
            owner = windowRect(event.dialog);
            runDialog(event.dialog, yesNoProc, DLG_YESNO, nullptr);
            return 0;
        });
        runDialog(nullptr, recordingProc, DLG_SIZABLE, nullptr);
        const WindowRect desktop = desktopRect();
        EXPECT_TRUE(centred(desktop, outer)) << outer.x << "," << outer.y << " " << outer.cx << "x" << outer.cy;
        // Shows that the resize took effect; the next line shows that the nested dialog ran and
        // filled inner.
        ASSERT_EQ(owner.cx, 520);
        ASSERT_GT(inner.cx, 0);
        EXPECT_TRUE(centred(owner, inner)) << inner.x << "," << inner.y << " " << inner.cx << "x" << inner.cy;
    }
}

TEST_F(WindowTest, SizableDialogHearsOfItsNewPositionAfterTheChange) {
    std::vector<WindowRect> rectsAtAdjust;
    // The procedure below has no captures, so it reaches the test's local vector through this
    // static pointer. The pointer is set on every run of the test and is valid only during it.
    static std::vector<WindowRect>* s_rects = nullptr;
    s_rects = &rectsAtAdjust;
    auto proc = [](HWND d, unsigned message, MPARAM mp1, MPARAM mp2) -> MRESULT {
        g_seen.push_back({d, message, mp1, mp2});
        // Asks for the rectangle while the message is being handled. An old position here would
        // mean that the message came before the change.
        if (message == WM_ADJUSTWINDOWPOS) s_rects->push_back(windowRect(d));
        return defaultDialogProc(d, message, mp1, mp2);
    };
    setDialogHandler(driving([&](HWND d) {
        // Opening the dialog may bring position messages of its own; they are let through and
        // cleared before the change that is tested.
        processPendingMessages();
        g_seen.clear();
        rectsAtAdjust.clear();
        setWindowPos(d, WindowRect{40, 30, 300, 200}, true, true);
        // Allows up to 20 rounds for the message to come and stops at the first one.
        for (int i = 0; i < 20 && rectsAtAdjust.empty(); ++i) processPendingMessages();
        ASSERT_FALSE(rectsAtAdjust.empty());
        EXPECT_EQ(rectsAtAdjust.back().x, 40);
        EXPECT_EQ(rectsAtAdjust.back().y, 30);
        EXPECT_EQ(rectsAtAdjust.back().cx, 300);
        EXPECT_EQ(rectsAtAdjust.back().cy, 200);
        std::vector<Seen> sizes = seenOf(WM_SIZE);
        ASSERT_FALSE(sizes.empty());
        // The new width is in the low half of mp2 and the height in the high half.
        EXPECT_EQ(sizes.back().mp2, mpFromShorts(300, 200));
    }));
    runDialog(nullptr, proc, DLG_SIZABLE, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Scrolling, accelerator translation, dialog units

// Takes Space at accelerator translation, before the focused button does.
MRESULT spaceTakingProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    // Recorded before the decision, so the test can count the translation of a key that is then
    // taken.
    g_seen.push_back({dialog, message, mp1, mp2});
    // The character is in the low half of mp2. 1 takes the key, so neither the focused control nor
    // WM_CHAR gets it; 0 lets it go on its usual way.
    if (message == WM_TRANSLATEACCEL) return ushortLow(mp2) == ' ' ? 1 : 0;
    return defaultDialogProc(dialog, message, mp1, mp2);
}

TEST_F(WindowTest, ListScrollsByLinesAndPages) {
    setDialogHandler(driving([](HWND d) {
        // Far more lines than a list 60 units high can show, so there is room to scroll by a page.
        for (int i = 0; i < 100; ++i) listInsert(d, 30, "line " + std::to_string(i));
        processPendingMessages();
        ASSERT_EQ(listTopIndex(d, 30), 0);
        listScroll(d, 30, SB_LINEDOWN);
        EXPECT_EQ(listTopIndex(d, 30), 1);
        listScroll(d, 30, SB_PAGEDOWN);
        const int afterPage = listTopIndex(d, 30);
        EXPECT_GT(afterPage, 2) << "a page is more than one line";
        listScroll(d, 30, SB_PAGEUP);
        EXPECT_EQ(listTopIndex(d, 30), 1);
        listScroll(d, 30, SB_LINEUP);
        // The first step goes from 1 to 0, and this one has nowhere to go.
        listScroll(d, 30, SB_LINEUP);  // stops at the top
        EXPECT_EQ(listTopIndex(d, 30), 0);
        EXPECT_EQ(listSelection(d, 30), LIT_NONE) << "scrolling selects nothing";
    }));
    runDialog(nullptr, recordingProc, DLG_KEYS, nullptr);
}

TEST_F(WindowTest, AcceleratorTranslationSeesKeysBeforeTheFocusedButton) {
    setDialogHandler(driving([](HWND d) {
        // Space on a focused button would press it, so the missing WM_COMMAND below shows that the
        // key was taken earlier.
        setFocus(controlOf(d, 1));
        g_seen.clear();
        pressKey(d, VK_SPACE);
        ASSERT_EQ(seenOf(WM_TRANSLATEACCEL).size(), 1u);
        EXPECT_TRUE(seenOf(WM_COMMAND).empty()) << "the button did not see Space";
        EXPECT_TRUE(seenOf(WM_CHAR).empty());
        g_seen.clear();
        // No control of this dialog has "q" as its mnemonic, so the letter causes no command and
        // comes through as a character.
        pressKey(d, 'q', KC_CHAR);  // not taken: reaches WM_CHAR as before
        EXPECT_EQ(seenOf(WM_TRANSLATEACCEL).size(), 1u);
        EXPECT_EQ(seenOf(WM_CHAR).size(), 1u);
    }));
    runDialog(nullptr, spaceTakingProc, DLG_KEYS, nullptr);
}

TEST_F(WindowTest, DialogUnitsMatchTheTemplatePlacement) {
    setDialogHandler(driving([](HWND d) {
        // List 30 of the keys template: x 10, y 30, 180 by 60 units.
        const WindowRect list = windowRect(controlOf(d, 30));
        EXPECT_EQ(list.x, dialogUnitsX(d, 10));
        EXPECT_EQ(list.y, dialogUnitsY(d, 30));
        // The width is the distance between the converted edges, 10 and 10 + 180 = 190. Converting
        // 180 by itself could round to another pixel.
        EXPECT_EQ(list.cx, dialogUnitsX(d, 190) - dialogUnitsX(d, 10));
        const WindowRect client = clientRect(d);
        // The template's 200 by 100 units are the client area, without the frame.
        EXPECT_EQ(client.cx, dialogUnitsX(d, 200));
        EXPECT_EQ(client.cy, dialogUnitsY(d, 100));
    }));
    runDialog(nullptr, recordingProc, DLG_KEYS, nullptr);
}
