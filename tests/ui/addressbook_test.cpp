// The address book's dialogs, the lookup list (915) and the entry dialog
// (840), run by their real procedures on the offscreen window system and
// driven as a user would; key A of the message window; filling the header
// dialog's fields from an entry.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "tests/support/fixtures.h"
#include "tests/support/screens.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

namespace {

// Appends a copy of entry to the index's conference list. The copy lives in memory carved from
// that list, so the caller's string need not outlast the call. Moving to the last entry before
// inserting keeps the conferences in the order of the calls.
void addConference(HeaderIndex* index, const char* entry) {
    char* p = static_cast<char*>(index->confEntries.carve(std::strlen(entry) + 1));
    std::strcpy(p, entry);
    index->confEntries.last();
    index->confEntries.insertAfter(p);
}

// The texts of all lines of a list, top to bottom. The tests take such snapshots between button
// presses, so a snapshot must be a copy and not follow later changes.
std::vector<std::string> listItems(HWND dialog, int id) {
    std::vector<std::string> items;
    for (int i = 0, n = listCount(dialog, id); i < n; ++i) items.push_back(listItemText(dialog, id, i));
    return items;
}

// The position of the first line of the lookup list whose whole text equals text, or -1 when there
// is none. The padding between tag and description and the leading G or L (global or local book)
// are part of the comparison.
int itemNamed(HWND dialog, const std::string& text) {
    for (int i = 0, n = listCount(dialog, ID_LOOKUP_LIST); i < n; ++i)
        if (listItemText(dialog, ID_LOOKUP_LIST, i) == text) return i;
    return -1;
}

// The fields of the entry dialog, as shown.
struct Shown {
    // shownEntry and the table of KeyAProposesTheSender fill this struct by position, so a new or
    // moved member must be matched in both. Members left out at the end of an initializer keep
    // their default, as local does in that table.
    std::string tag, description, to, conference, confName, firstLine, templateName;
    bool isPrivate = false, local = false;
};
// Reads the controls at the moment of the call. A dialog's turn has to take this copy before it
// presses a button that closes the dialog, since the tests compare the values after the dialog has
// returned.
Shown shownEntry(HWND d) {
    return {controlText(d, ID_ADR_TAG),        controlText(d, ID_ADR_DESCRIPTION), controlText(d, ID_ADR_TO),
            controlText(d, ID_ADR_CONFERENCE), controlText(d, ID_ADR_CONF_NAME),   controlText(d, ID_ADR_FIRST_LINE),
            controlText(d, ID_ADR_TEMPLATE),   isChecked(d, ID_ADR_PRIVATE),       isChecked(d, ID_ADR_LOCAL)};
}

// Sets the texts without moving the focus and leaves the private/public and global/local buttons
// alone. The conference is therefore still as typed when the dialog is accepted: "7" given here
// ends up in the book as 007 and "i" as I.
void fillEntry(HWND d, const char* tag, const char* description, const char* to, const char* conference,
               const char* firstLine, const char* templateName) {
    setControlText(d, ID_ADR_TAG, tag);
    setControlText(d, ID_ADR_DESCRIPTION, description);
    setControlText(d, ID_ADR_TO, to);
    setControlText(d, ID_ADR_CONFERENCE, conference);
    setControlText(d, ID_ADR_FIRST_LINE, firstLine);
    setControlText(d, ID_ADR_TEMPLATE, templateName);
}

// Sets up a program state with two conferences and the paths of a global and a local address book,
// and plays the user in each dialog. A test writes its books, passes drive one function per dialog
// template, then calls the dialog procedure, which runs those functions before it returns. The
// globals point at members of the fixture, so TearDown resets them while the members still exist.
class AddressDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        g = GlobalState{};
        config.internetConference = 5;
        config.netmailConference = 6;
        g.config = &config;
        g.homePath = dir.path();
        index.reset(new HeaderIndex);
        index->bbsId = "MYBBS";
        addConference(index.get(), "  005-Internet Mail");
        addConference(index.get(), "  007-Local Chat");
        g.visit.headerIndex = index.get();
        // These are paths alone; no book exists until a test or a dialog writes it. The local book
        // is named after the bbsId set above, so the two have to agree.
        global = dir.file("qvx.adr");
        local = dir.file("MYBBS.adr");
    }
    void TearDown() override {
        // The handler holds this fixture and functions that refer to local variables of the
        // finished test, so it has to go before a later dialog could call it.
        setDialogHandler({});
        // ConferencesButtonTakesTheChosenConference replaces this global chooser; the real one is
        // put back here, even if that test stops early.
        addressConferenceChooser = chooseConferenceEntry;
        macroState() = MacroState{};
        g = GlobalState{};
    }

    // Each dialog's turn by its template; message boxes (id 0) are
    // collected and answered with OK.
    void drive(std::map<int, std::function<void(HWND)>> turns) {
        // turns is captured by value because the handler outlives this call. What the functions
        // themselves captured by reference must still exist when the dialog runs. A further call
        // of drive sets a new handler, but boxes keeps growing through the whole test.
        setDialogHandler([this, turns](const DialogEvent& e) {
            if (e.templateId == 0) {
                boxes.push_back(e.text);
                return int(MBID_OK);
            }
            // A template without an entry in turns gets no action, just the answer 0.
            auto it = turns.find(e.templateId);
            if (it != turns.end()) it->second(e.dialog);
            return 0;
        });
    }

    TempDir dir;
    AppConfig config;
    IndexPtr index;
    std::string global, local;
    std::vector<std::string> boxes;
};

// ---------------------------------------------------------------------------
// The lookup list

TEST_F(AddressDialogs, LookupAddsChangesAndDeletesEntries) {
    // A book line holds tag, description, addressee, conference, Y or N for private, template and
    // first line, separated by bars. The comment line must not show up in the list but has to
    // survive the rewriting of the file. Both books use the tag "home", so each step has to tell
    // them apart by scope.
    dir.write("qvx.adr", "; friends\nhome|Home board|SYSOP|007|N|Default|N/A\n");
    dir.write("MYBBS.adr", "home|Local home|LOCAL SYSOP|007|Y|Rime|1234\n");

    std::vector<std::vector<std::string>> seen;
    // ~Add and ~Change open the same dialog template, so this counter tells the entry dialog's
    // turn which of the two it is serving. It refers to the order of the presses in the lookup's
    // turn below.
    int step = 0;
    AddressChoice choice;
    drive({
        {DLG_ADDRESS_LOOKUP,
         [&](HWND d) {
             EXPECT_EQ(windowText(d), "QVX PM - Address Lookup");
             seen.push_back(listItems(d, ID_LOOKUP_LIST));
             // The press returns after the entry dialog it opens has run its own turn and closed,
             // so the snapshot on the next line already contains the new entry.
             pressButton(d, ID_LOOKUP_ADD);
             seen.push_back(listItems(d, ID_LOOKUP_LIST));
             // Change the global "home" (the local one has the same tag).
             listSelect(d, ID_LOOKUP_LIST, itemNamed(d, "Ghome            Home board"));
             pressButton(d, ID_LOOKUP_CHANGE);
             seen.push_back(listItems(d, ID_LOOKUP_LIST));
             listSelect(d, ID_LOOKUP_LIST, itemNamed(d, "Ljd              John"));
             pressButton(d, ID_LOOKUP_DELETE);
             seen.push_back(listItems(d, ID_LOOKUP_LIST));
             // Picks the local "home" while a global one exists, so the scope and addressee
             // checked at the end show that the chosen line counts and not just its tag.
             listSelect(d, ID_LOOKUP_LIST, itemNamed(d, "Lhome            Local home"));
             pressButton(d, 1);
         }},
        {DLG_ADDRESS_ENTRY,
         [&](HWND d) {
             const Shown s = shownEntry(d);
             switch (step++) {
             case 0:  // ~Add: an empty entry, global and private
                 EXPECT_EQ(s.tag, "");
                 EXPECT_TRUE(s.isPrivate);
                 EXPECT_FALSE(s.local);
                 // The lower case "i" is to be stored as I. Private is not pressed, as a new entry
                 // starts out private, which gives the Y in the stored line.
                 fillEntry(d, "jd", "John", "JOHN DOE", "i", "jd@example.org", "Internet");
                 pressButton(d, ID_ADR_LOCAL);
                 pressButton(d, 1);
                 break;
             case 1:  // ~Change shows the entry of the line chosen
                 EXPECT_EQ(s.to, "SYSOP");
                 EXPECT_EQ(s.confName, "Local Chat");
                 EXPECT_FALSE(s.isPrivate);
                 EXPECT_FALSE(s.local);
                 setControlText(d, ID_ADR_DESCRIPTION, "Home board, changed");
                 pressKey(d, VK_F1 + 9);  // F10 accepts
                 break;
             default: ADD_FAILURE() << "entry dialog shown in delete mode before the question";
             }
         }},
        {DLG_QUESTION,
         [&](HWND d) {
             EXPECT_EQ(controlText(d, ID_QUESTION_FIRST), "Do you wish to delete the");
             EXPECT_EQ(controlText(d, ID_QUESTION_SECOND), "displayed address book entry?");
             pressButton(d, ID_YES);
         }},
    });
    EXPECT_EQ(showAddressLookup(nullptr, &choice), 1);

    // Has to stop the test on failure, as the checks below index seen[0] to seen[3].
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"Ghome            Home board", "Lhome            Local home"}));
    // Sorted regardless of case.
    EXPECT_EQ(seen[1], (std::vector<std::string>{"Ghome            Home board", "Lhome            Local home",
                                                 "Ljd              John"}));
    EXPECT_EQ(seen[2], (std::vector<std::string>{"Ghome            Home board, changed", "Lhome            Local home",
                                                 "Ljd              John"}));
    EXPECT_EQ(seen[3],
              (std::vector<std::string>{"Ghome            Home board, changed", "Lhome            Local home"}));
    EXPECT_EQ(choice.scope, SCOPE_LOCAL);
    EXPECT_EQ(choice.entry.to, "LOCAL SYSOP");
    EXPECT_EQ(choice.listText, "Lhome            Local home");

    // The changed entry stays in its place and the comment line above it is kept.
    EXPECT_EQ(TempDir::read(global), "; friends\nhome|Home board, changed|SYSOP|007|N|Default|N/A\n");
    // Adding jd and deleting it again brings the local book back to its first contents.
    EXPECT_EQ(TempDir::read(local), "home|Local home|LOCAL SYSOP|007|Y|Rime|1234\n");
    // The local book before the delete is its backup.
    EXPECT_EQ(TempDir::read(dir.file("MYBBS.old")),
              "home|Local home|LOCAL SYSOP|007|Y|Rime|1234\njd|John|JOHN DOE|I|Y|Internet|jd@example.org\n");
    // The delete question has a template of its own, so it does not count as a message box here.
    EXPECT_TRUE(boxes.empty());
}

// No book is written, so the list is empty in all three cases. Each way out has to return 0 and
// leave the caller's choice as it was, which the preset listText makes visible.
TEST_F(AddressDialogs, LookupCancelledOrEmpty) {
    AddressChoice choice;
    choice.listText = "unchanged";
    const struct {
        const char* what;
        std::function<void(HWND)> act;
    } cases[] = {
        {"Cancel", [](HWND d) { pressButton(d, 2); }},
        {"Esc", [](HWND d) { pressKey(d, VK_ESC); }},
        {"~Ok on an empty list beeps, then Cancel",
         [](HWND d) {
             // The count is compared with its value before the presses. With no line to act on,
             // ~Ok, ~Change and ~Delete beep once each, which makes three, and the dialog stays
             // open for the Cancel that follows.
             const int beeps = beepCount();
             pressButton(d, 1);
             pressButton(d, ID_LOOKUP_CHANGE);
             pressButton(d, ID_LOOKUP_DELETE);
             EXPECT_EQ(beepCount(), beeps + 3);
             pressButton(d, 2);
         }},
    };
    for (const auto& c : cases) {
        drive({{DLG_ADDRESS_LOOKUP, c.act}});
        EXPECT_EQ(showAddressLookup(nullptr, &choice), 0) << c.what;
        EXPECT_EQ(choice.listText, "unchanged") << c.what;
    }
}

// Enlarges the lookup dialog, checks where its controls end up, then opens it a second time and
// expects the same position and size, also in the profile.
TEST_F(AddressDialogs, LookupListFollowsTheDialogSizeWhichIsKept) {
    dir.write("qvx.adr", "home|Home|SYSOP|007|N|Default|N/A\n");
    g.profile = openProfile(dir.file("QVXPM.INI").c_str());
    ASSERT_NE(g.profile, nullptr);
    setPlacementProfile(g.profile);
    WindowRect left;
    AddressChoice choice;
    drive({{DLG_ADDRESS_LOOKUP, [&](HWND d) {
                // Measured before the resize on purpose: the checks below compare the list and
                // ~Delete with this old position, so they also show that the button row stays
                // where it was while the dialog grows.
                const WindowRect ok = windowRect(controlOf(d, 1));
                WindowRect frame = windowRect(d);
                frame.cx += 120;
                frame.cy += 80;
                setWindowPos(d, frame, false, true);
                // The message is sent directly and pending messages are run before anything is
                // measured, so the rectangles read next are those after the resize.
                sendMessage(d, WM_ADJUSTWINDOWPOS, 0, 0);
                processPendingMessages();
                const WindowRect client = clientRect(d);
                const WindowRect list = windowRect(controlOf(d, ID_LOOKUP_LIST));
                EXPECT_EQ(list.x, 8);
                // The list keeps a margin of 8 on the left and right, so its width is the client
                // width less 16. Its top is 8 from the button row and its bottom 8 from the client
                // edge.
                EXPECT_EQ(list.x + list.cx, client.cx - 8);
                EXPECT_EQ(list.y, ok.y + ok.cy + 8);
                EXPECT_EQ(list.y + list.cy, client.cy - 8);
                EXPECT_EQ(windowRect(controlOf(d, ID_LOOKUP_DELETE)).y, ok.y);
                // Taken from the window itself and not from the requested frame, so the later
                // comparison holds for the size the dialog really got.
                left = windowRect(d);
                pressButton(d, 2);
            }}});
    showAddressLookup(nullptr, &choice);
    WindowRect reopened;
    drive({{DLG_ADDRESS_LOOKUP, [&](HWND d) {
                reopened = windowRect(d);
                pressButton(d, 2);
            }}});
    showAddressLookup(nullptr, &choice);
    EXPECT_EQ(reopened.x, left.x);
    EXPECT_EQ(reopened.y, left.y);
    EXPECT_EQ(reopened.cx, left.cx);
    EXPECT_EQ(reopened.cy, left.cy);
    std::int16_t saved = 0;
    EXPECT_TRUE(readProfileWord(g.profile, "LOOKUP.", "DX", &saved));
    EXPECT_EQ(saved, left.cx);
    // The placement code must let go of the profile before it is closed. This is done here because
    // TearDown resets the globals without closing a profile.
    setPlacementProfile(nullptr);
    closeProfile(g.profile);
    g.profile = nullptr;
}

// ---------------------------------------------------------------------------
// The entry dialog

TEST_F(AddressDialogs, ConferenceFieldIsReadWhenLeft) {
    // A known number is padded to three digits and named from the index: "7" becomes 007, Local
    // Chat. The number 42 is padded too but has no entry, so it beeps and shows the warning. "x"
    // is neither a known letter nor a number and turns into 000 with the same warning.
    const struct {
        const char* typed;
        const char* shown;
        const char* name;
        bool beeps;
    } cases[] = {
        {"n", "N", "** Netmail **", false},
        {"i", "I", "** Internet **", false},
        {"7", "007", "Local Chat", false},
        {"42", "042", "** WARNING: Unknown Conference **", true},
        {"x", "000", "** WARNING: Unknown Conference **", true},
    };
    for (const auto& c : cases) {
        std::string shown, name;
        int beeps = 0;
        drive({{DLG_ADDRESS_ENTRY, [&](HWND d) {
                    // The field must have the focus first, since it is the loss of the focus that
                    // makes the dialog read it.
                    setFocus(controlOf(d, ID_ADR_CONFERENCE));
                    setControlText(d, ID_ADR_CONFERENCE, c.typed);
                    // Counted after typing and just before the focus moves, so beeps from opening
                    // the dialog or setting the text are not included.
                    beeps = beepCount();
                    setFocus(controlOf(d, ID_ADR_TO));
                    processPendingMessages();
                    beeps = beepCount() - beeps;
                    shown = controlText(d, ID_ADR_CONFERENCE);
                    name = controlText(d, ID_ADR_CONF_NAME);
                    pressButton(d, 2);
                }}});
        EXPECT_EQ(editAddressEntry(nullptr, index.get(), ADDRESS_ADD, SCOPE_GLOBAL, {}), 0) << c.typed;
        EXPECT_EQ(shown, c.shown) << c.typed;
        EXPECT_EQ(name, c.name) << c.typed;
        EXPECT_EQ(beeps > 0, c.beeps) << c.typed;
    }
    // Each case was cancelled, so the global book was not even created.
    EXPECT_FALSE(isRegularFile(global));
}

TEST_F(AddressDialogs, EntryDialogModes) {
    // The same entry as a parsed value for the dialog and as the line in the book. They have to
    // match, because change and delete look for this entry in the file.
    const AddressEntry jd = parseAddressEntry("jd|John|JOHN DOE|I|Y|Internet|jd@example.org");
    const std::string before = "jd|John|JOHN DOE|I|Y|Internet|jd@example.org\n";
    struct Case {
        const char* what;
        int mode;
        char scope;
        std::function<void(HWND)> act;
        int result;
        const char* globalAfter;
        // An empty string stands for a book that is empty or does not exist, as TempDir::read
        // returns "" for both.
        const char* localAfter;
    } cases[] = {
        {"add a proposed entry: shown as proposed, stored globally", ADDRESS_ADD_PROPOSED, SCOPE_GLOBAL,
         [](HWND d) {
             // The proposal has the tag of an entry already in the book, and a taken tag is
             // refused, so it is renamed to jd2 before it is accepted.
             EXPECT_EQ(controlText(d, ID_ADR_TAG), "jd");
             EXPECT_EQ(controlText(d, ID_ADR_CONF_NAME), "** Internet **");
             setControlText(d, ID_ADR_TAG, "jd2");
             pressKey(d, VK_F1 + 10);  // F11
         },
         1, "jd|John|JOHN DOE|I|Y|Internet|jd@example.org\njd2|John|JOHN DOE|I|Y|Internet|jd@example.org\n", ""},
        {"change, switching to the local book: the entry moves", ADDRESS_CHANGE, SCOPE_GLOBAL,
         [](HWND d) {
             // Two changes at once: the entry leaves the global book for the local one, and its Y
             // turns into N. The global book is then empty.
             pressButton(d, ID_ADR_LOCAL);
             pressButton(d, ID_ADR_PUBLIC);
             pressButton(d, 1);
         },
         1, "", "jd|John|JOHN DOE|I|N|Internet|jd@example.org\n"},
        {"change cancelled", ADDRESS_CHANGE, SCOPE_GLOBAL,
         [](HWND d) {
             setControlText(d, ID_ADR_TO, "SOMEONE ELSE");
             pressButton(d, 2);
         },
         0, before.c_str(), ""},
        {"delete declined", ADDRESS_DELETE, SCOPE_GLOBAL, nullptr, 0, before.c_str(), ""},
        {"delete", ADDRESS_DELETE, SCOPE_GLOBAL, nullptr, 1, "", ""},
    };
    for (const Case& c : cases) {
        // Each case starts from the same books, one entry in the global book and no local book, so
        // the cases do not depend on their order.
        dir.write("qvx.adr", before);
        deleteFile(local);
        // Compares the whole name, so "delete declined" does not match and answers no. Renaming
        // the last case would turn its answer into no as well.
        const bool yes = std::strcmp(c.what, "delete") == 0;
        std::map<int, std::function<void(HWND)>> turns;
        // Calling an empty std::function throws, so a case without an action gets no turn for the
        // entry dialog.
        if (c.act) turns[DLG_ADDRESS_ENTRY] = c.act;
        turns[DLG_QUESTION] = [yes](HWND d) { pressButton(d, yes ? ID_YES : ID_NO); };
        drive(turns);
        EXPECT_EQ(editAddressEntry(nullptr, index.get(), c.mode, c.scope, jd), c.result) << c.what;
        EXPECT_EQ(TempDir::read(global), c.globalAfter) << c.what;
        EXPECT_EQ(TempDir::read(local), c.localAfter) << c.what;
    }
    EXPECT_TRUE(boxes.empty());
}

// Accepts the same dialog four times. Three attempts are refused, each with a message box and the
// typed text kept; the fourth stores the entry.
TEST_F(AddressDialogs, EntryThatCannotBeStoredKeepsTheDialogOpen) {
    dir.write("qvx.adr", "jd|John|JOHN DOE|I|Y|Internet|jd@example.org\n");
    std::vector<std::string> stillOpen;
    drive({{DLG_ADDRESS_ENTRY, [&](HWND d) {
                fillEntry(d, "ann", "Ann", "ANN|LEE", "7", "", "Default");
                pressButton(d, 1);  // refused: a bar in To
                // Reading a field back after the press shows both that the dialog is still open
                // and that the refused text is still in it.
                stillOpen.push_back(controlText(d, ID_ADR_TO));
                setControlText(d, ID_ADR_TO, "ANN LEE");
                setControlText(d, ID_ADR_TAG, "JD");
                pressButton(d, 1);  // refused: the tag is taken (any case)
                stillOpen.push_back(controlText(d, ID_ADR_TAG));
                simulateDiskFull(0);
                setControlText(d, ID_ADR_TAG, "ann");
                pressButton(d, 1);  // refused: the disk is full
                // Turned off again within the turn so that the next press can succeed. The call
                // after the dialog repeats this for a turn that did not get this far, as the
                // setting would otherwise affect later tests.
                simulateDiskFull(-1);
                stillOpen.push_back(controlText(d, ID_ADR_TAG));
                pressButton(d, 1);
            }}});
    EXPECT_EQ(editAddressEntry(nullptr, index.get(), ADDRESS_ADD, SCOPE_GLOBAL, {}), 1);
    simulateDiskFull(-1);
    EXPECT_EQ(stillOpen, (std::vector<std::string>{"ANN|LEE", "JD", "ann"}));
    // Stops the test on failure, since the three boxes are indexed next, in the order of the
    // refusals.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[0].find("\"|\""), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("already in the address book"), std::string::npos) << boxes[1];
    EXPECT_NE(boxes[2].find("disk full"), std::string::npos) << boxes[2];
    // The conference typed as 7 is stored as 007, and the empty first line leaves a bar at the end
    // of the line.
    EXPECT_EQ(TempDir::read(global), "jd|John|JOHN DOE|I|Y|Internet|jd@example.org\nann|Ann|ANN LEE|007|Y|Default|\n");
}

TEST_F(AddressDialogs, ConferencesButtonTakesTheChosenConference) {
    // Static so that the chooser below can use it without a capture. The loop sets it before each
    // dialog.
    static const char* chosen = nullptr;
    // Stands in for the conference list: it hands back the chosen entry and reports 1, as if the
    // user had picked it.
    addressConferenceChooser = [](HWND, std::string* entry) {
        *entry = chosen;
        return 1;
    };
    const struct {
        const char* entry;
        const char* number;
        const char* name;
        bool isPrivate;
    } cases[] = {
        {"  007-Local Chat", "007", "Local Chat", false},
        {"  005-Internet Mail", "005", "Internet Mail", true},  // the Internet conference: private
    };
    for (const auto& c : cases) {
        chosen = c.entry;
        Shown shown;
        drive({{DLG_ADDRESS_ENTRY, [&](HWND d) {
                    // A new entry starts out private, so it is made public first. Private at the
                    // end then comes from choosing conference 5, the configured Internet
                    // conference, while conference 7 leaves it public.
                    pressButton(d, ID_ADR_PUBLIC);
                    pressKey(d, VK_F1 + 3);  // F4
                    shown = shownEntry(d);
                    pressButton(d, 2);
                }}});
        editAddressEntry(nullptr, index.get(), ADDRESS_ADD, SCOPE_GLOBAL, {});
        EXPECT_EQ(shown.conference, c.number) << c.entry;
        EXPECT_EQ(shown.confName, c.name) << c.entry;
        EXPECT_EQ(shown.isPrivate, c.isPrivate) << c.entry;
    }
}

// ---------------------------------------------------------------------------
// Key A: the sender's proposal in the entry dialog

IndexPtr& withMessage(IndexPtr& index, const char* from, std::string text) {
    // Makes text the current message of the index, from the given sender in conference 7. A bar in
    // text stands for the line end of a message, which keeps the test tables readable. It works on
    // its own copy of text.
    for (char& c : text)
        if (c == '|') c = static_cast<char>(QWK_LINE_END);
    CurrentMessage& m = index->current;
    // Names are padded with blanks to 25 characters, so "SYSOP" is followed by 20 of them. The
    // proposals expected by the test have no such blanks, so the key's code must strip them.
    std::snprintf(m.from, sizeof m.from, "%-25s", from);
    std::snprintf(m.to, sizeof m.to, "%-25s", "ME");
    m.conference = 7;
    m.text = std::make_unique<char[]>(text.size() + 1);
    // Copies one byte more than the text has, the terminating zero; textLength below leaves that
    // byte out.
    std::memcpy(m.text.get(), text.data(), text.size() + 1);
    m.textLength = static_cast<std::int32_t>(text.size());
    return index;
}

// Each message has its kind marked in its text, and the proposal follows from it. A From: line
// gives the address in lower case and conference I, an Origin line the netmail address and N, and
// a PostLink line the number after "#". Without such a mark the entry is public, with N/A as first
// line. Two-word names become initials, JOHN DOE to JD, while the single word SYSOP is kept whole.
TEST_F(AddressDialogs, KeyAProposesTheSender) {
    struct Case {
        const char* what;
        const char* from;
        const char* text;
        Shown shown;
    } cases[] = {
        {"Internet",
         "JOHN DOE",
         "Hi|From: John Doe <John@Example.ORG>|",
         {"JD", "JOHN DOE - Internet", "JOHN DOE", "I", "** Internet **", "john@example.org", "Internet", true}},
        {"netmail",
         "JANE ROE",
         "Hi| * Origin: A BBS (1:234/567)|",
         {"JR", "JANE ROE - Netmail", "JANE ROE", "N", "** Netmail **", "1:234/567", "Netmail", true}},
        {"RIME",
         "BOB SMITH",
         "Hi| * PostLink(tm) v1.20  HOME (#1234) : RelayNet(tm)|",
         {"BS", "BOB SMITH - Rime", "BOB SMITH", "007", "Local Chat", "1234", "Rime", true}},
        {"public",
         "SYSOP",
         "Hi|Bye|",
         {"SYSOP", "SYSOP - Public", "SYSOP", "007", "Local Chat", "N/A", "Default", false}},
    };
    for (const Case& c : cases) {
        withMessage(index, c.from, c.text);
        Shown shown;
        drive({{DLG_ADDRESS_ENTRY, [&](HWND d) {
                    shown = shownEntry(d);
                    pressButton(d, 1);
                }}});
        // The key as the message window gets it.
        EXPECT_EQ(messageKey(nullptr, mpFromShorts(KC_CHAR, 0), mpFromShorts('a', 0)), 1) << c.what;
        EXPECT_EQ(shown.tag, c.shown.tag) << c.what;
        EXPECT_EQ(shown.description, c.shown.description) << c.what;
        EXPECT_EQ(shown.to, c.shown.to) << c.what;
        EXPECT_EQ(shown.conference, c.shown.conference) << c.what;
        EXPECT_EQ(shown.confName, c.shown.confName) << c.what;
        EXPECT_EQ(shown.firstLine, c.shown.firstLine) << c.what;
        EXPECT_EQ(shown.templateName, c.shown.templateName) << c.what;
        EXPECT_EQ(shown.isPrivate, c.shown.isPrivate) << c.what;
        EXPECT_FALSE(shown.local) << c.what;
    }
    // Accepted, each went to the global book, the conference as the
    // dialog writes it.
    EXPECT_EQ(TempDir::read(global),
              "JD|JOHN DOE - Internet|JOHN DOE|I|Y|Internet|john@example.org\n"
              "JR|JANE ROE - Netmail|JANE ROE|N|Y|Netmail|1:234/567\n"
              "BS|BOB SMITH - Rime|BOB SMITH|007|Y|Rime|1234\n"
              "SYSOP|SYSOP - Public|SYSOP|007|N|Default|N/A\n");
    // Storing an address must not make it the target of the next message.
    EXPECT_TRUE(macroState().targetAddress.empty());
}

// ---------------------------------------------------------------------------
// Filling the header dialog's fields (the entry dialog has the same ids)

TEST_F(AddressDialogs, EntryFillsTheHeaderFields) {
    // "bob" is in both books, in different case, and its global conference is an unpadded 7 that
    // has to appear as 007. The X of "far" is a letter with no conference behind it.
    dir.write("qvx.adr",
              "jd|John|JOHN DOE|I|Y|Internet|jd@example.org\nbob|Bob|BOB|7|N|Default|N/A\n"
              "far|Far|FAR AWAY|X|Y|Odd|x\n");
    dir.write("MYBBS.adr", "BOB|Local Bob|LOCAL BOB|042|Y|Rime|99\n");
    struct Case {
        const char* what;
        // Returns 1 when the entry was applied, 0 when the tag was not found and -1 when all but
        // its conference was applied. The string receives the entry's template name.
        std::function<int(HWND, std::string*)> apply;
        int result;
        const char* to;
        const char* conference;
        const char* name;
        bool isPrivate;
        const char* section;
        const char* target;
    } cases[] = {
        {"!tag of a global entry", [](HWND d, std::string* s) { return applyAddressTag(d, " JD ", s); }, 1, "JOHN DOE",
         "005", "Internet Mail", true, "Internet", "jd@example.org"},
        {"!tag in both books: the local one", [](HWND d, std::string* s) { return applyAddressTag(d, "bob", s); }, 1,
         "LOCAL BOB", "042", "** WARNING: Unknown Conference **", true, "Rime", "99"},
        {"unknown tag: nothing changes", [](HWND d, std::string* s) { return applyAddressTag(d, "nobody", s); }, 0,
         "BEFORE", "001", "before", false, "unchanged", "unchanged"},
        {"a conference letter that stands for nothing: the rest applies",
         [](HWND d, std::string* s) { return applyAddressTag(d, "far", s); }, -1, "FAR AWAY", "001", "before", true,
         "Odd", "x"},
        {"~Lookup: the line chosen, global though the local book has its tag",
         [](HWND d, std::string* s) { return lookupAndApplyAddress(d, s); }, 1, "BOB", "007", "Local Chat", false,
         "Default", "N/A"},
    };
    for (const Case& c : cases) {
        // Preset values make an untouched result visible. They are set again for each case, since
        // the macro state is global. Likewise a result of 99 would mean that the dialog's turn did
        // not run.
        macroState().targetAddress = "unchanged";
        std::string section = "unchanged";
        int result = 99;
        Shown shown;
        drive({
            {DLG_ADDRESS_ENTRY,
             [&](HWND d) {
                 // Known contents in the fields show which of them an entry leaves alone: for
                 // "far" the conference stays 001 with the name "before" while To changes. Public
                 // is pressed so that private can come from the entry alone.
                 setControlText(d, ID_ADR_TO, "BEFORE");
                 setControlText(d, ID_ADR_CONFERENCE, "001");
                 setControlText(d, ID_ADR_CONF_NAME, "before");
                 pressButton(d, ID_ADR_PUBLIC);
                 // In the ~Lookup case this call opens the lookup dialog, whose turn below runs
                 // before it returns.
                 result = c.apply(d, &section);
                 shown = shownEntry(d);
                 // Cancelled, so nothing is stored and the next case finds the same books.
                 pressButton(d, 2);
             }},
            {DLG_ADDRESS_LOOKUP,
             [&](HWND d) {
                 // The G line is chosen although the local book has the tag too. Looking up by tag
                 // would give LOCAL BOB; the chosen line has to give BOB.
                 listSelect(d, ID_LOOKUP_LIST, itemNamed(d, "Gbob             Bob"));
                 pressKey(d, VK_NEWLINE);
             }},
        });
        editAddressEntry(nullptr, index.get(), ADDRESS_ADD, SCOPE_GLOBAL, {});
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(shown.to, c.to) << c.what;
        EXPECT_EQ(shown.conference, c.conference) << c.what;
        EXPECT_EQ(shown.confName, c.name) << c.what;
        EXPECT_EQ(shown.isPrivate, c.isPrivate) << c.what;
        EXPECT_EQ(section, c.section) << c.what;
        EXPECT_EQ(macroState().targetAddress, c.target) << c.what;
    }
}
}  // namespace
