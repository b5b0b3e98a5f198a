// addressbook.cpp - the address book on screen: the lookup list (template
// 915) with Add, Change and Delete, the entry dialog (840) in its four
// modes, key A's proposal for the sender, and filling the message header
// dialog from an entry. The files themselves are reply/addressbook.
//
// A change never loses the user's typing: an entry that cannot be stored
// (a "|" in a field, a tag that is taken, a full disk) is reported and the
// dialog stays open with what was typed.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <iterator>
#include <string>
#include <strings.h>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "ui/ui.h"

namespace qvx {

// Replaceable hook that lets the user pick a conference for the entry dialog. It must return 1 and
// put the chosen list line in *entry, because any other result or an empty line leaves the fields
// alone. It may be null, in which case the Conferences command just beeps.
int (*addressConferenceChooser)(HWND owner, std::string* entry) = chooseConferenceEntry;

namespace {

constexpr char kUnknownConference[] = "** WARNING: Unknown Conference **";
constexpr char kInternetName[] = "** Internet **";
constexpr char kNetmailName[] = "** Netmail **";
constexpr std::size_t kLookupChars = 73;  // what a caller gets of the chosen line
constexpr int kListMargin = 8;

// Private message that brings up the delete question. It is posted by the first erase and by
// Accept in delete mode, so both ways end in askDelete.
enum : unsigned { WM_ASKDELETE = WM_USER + 20 };

// ---------------------------------------------------------------------------
// Templates (dialog units, origin lower left)

constexpr int kEntryWidth = 320, kEntryHeight = 196;
constexpr int kLabelX = 8, kLabelWidth = 60, kFieldX = 72, kFieldWidth = kEntryWidth - kFieldX - 8;
constexpr int kRow = 16, kTopRow = kEntryHeight - 22, kFieldHeight = 10;
constexpr int kButtonY = 6, kButtonHeight = 14;
constexpr int kGroupY = 28, kGroupHeight = 44, kGroupWidth = (kEntryWidth - 24) / 2;

// Rows count downwards from the top although y grows upwards: row(0) is 196 - 22 = 174 and row(5)
// is 174 - 80 = 94, which stays clear of the group boxes, whose top edge is at 28 + 44 = 72.
constexpr int row(int n) { return kTopRow - n * kRow; }

// Shared by the labels and group boxes, which the code never looks up by id.
enum : int { ID_TEXT = -1 };

// The last number of an entry field is its text limit. initEntry passes the same limits to
// fillField again, so a changed limit has to be changed in both places.
const ControlTemplate kEntryControls[] = {
    {ID_TEXT, ControlKind::Static, "Tag:", kLabelX, row(0), kLabelWidth, kFieldHeight},
    {ID_ADR_TAG, ControlKind::EntryField, "", kFieldX, row(0), 68, kFieldHeight, 0, 15},
    {ID_TEXT, ControlKind::Static, "Description:", kLabelX, row(1), kLabelWidth, kFieldHeight},
    {ID_ADR_DESCRIPTION, ControlKind::EntryField, "", kFieldX, row(1), 152, kFieldHeight, 0, 35},
    {ID_TEXT, ControlKind::Static, "To:", kLabelX, row(2), kLabelWidth, kFieldHeight},
    {ID_ADR_TO, ControlKind::EntryField, "", kFieldX, row(2), 112, kFieldHeight, 0, 25},
    {ID_TEXT, ControlKind::Static, "Conference:", kLabelX, row(3), kLabelWidth, kFieldHeight},
    {ID_ADR_CONFERENCE, ControlKind::EntryField, "", kFieldX, row(3), 32, kFieldHeight, 0, 29},
    {ID_ADR_CONF_NAME, ControlKind::Static, "", kFieldX + 40, row(3), kFieldWidth - 40, kFieldHeight},
    {ID_TEXT, ControlKind::Static, "First line:", kLabelX, row(4), kLabelWidth, kFieldHeight},
    {ID_ADR_FIRST_LINE, ControlKind::EntryField, "", kFieldX, row(4), kFieldWidth, kFieldHeight, 0, 60},
    {ID_TEXT, ControlKind::Static, "Template:", kLabelX, row(5), kLabelWidth, kFieldHeight},
    {ID_ADR_TEMPLATE, ControlKind::EntryField, "", kFieldX, row(5), kFieldWidth, kFieldHeight, 0, 60},
    {ID_TEXT, ControlKind::GroupBox, "Address book", 8, kGroupY, kGroupWidth, kGroupHeight},
    {ID_ADR_GLOBAL, ControlKind::RadioButton, "~Global", 16, kGroupY + 20, kGroupWidth - 16, 12},
    {ID_ADR_LOCAL, ControlKind::RadioButton, "~Local", 16, kGroupY + 6, kGroupWidth - 16, 12},
    {ID_TEXT, ControlKind::GroupBox, "Posting mode", 16 + kGroupWidth, kGroupY, kGroupWidth, kGroupHeight},
    {ID_ADR_PUBLIC, ControlKind::RadioButton, "~Public", 24 + kGroupWidth, kGroupY + 20, kGroupWidth - 16, 12},
    {ID_ADR_PRIVATE, ControlKind::RadioButton, "P~rivate", 24 + kGroupWidth, kGroupY + 6, kGroupWidth - 16, 12},
    {1, ControlKind::DefaultButton, "~Accept", 8, kButtonY, 56, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", 70, kButtonY, 56, kButtonHeight},
    {ID_ADR_CONFERENCES, ControlKind::PushButton, "~Conferences", 132, kButtonY, 68, kButtonHeight},
};

constexpr int kLookupWidth = 300, kLookupHeight = 170;
// The list takes what the button row leaves: it starts at 6 + 14 + 4 = 24 and is 170 - 8 - 24 =
// 138 units high. This is only the starting size, as layoutLookup places the list anew in window
// coordinates.
const ControlTemplate kLookupControls[] = {
    {ID_LOOKUP_LIST, ControlKind::ListBox, "", 4, kButtonY + kButtonHeight + 4, kLookupWidth - 8,
     kLookupHeight - 8 - (kButtonY + kButtonHeight + 4), STYLE_OWNERDRAW},
    {1, ControlKind::DefaultButton, "~Ok", 8, kButtonY, 44, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", 56, kButtonY, 44, kButtonHeight},
    {ID_LOOKUP_ADD, ControlKind::PushButton, "~Add", 116, kButtonY, 52, kButtonHeight},
    {ID_LOOKUP_CHANGE, ControlKind::PushButton, "~Change", 172, kButtonY, 52, kButtonHeight},
    {ID_LOOKUP_DELETE, ControlKind::PushButton, "~Delete", 228, kButtonY, 52, kButtonHeight},
};

const DialogTemplate kTemplates[] = {
    {DLG_ADDRESS_ENTRY, "Address Book Entry", 0, 0, kEntryWidth, kEntryHeight, 0, kEntryControls,
     int(std::size(kEntryControls))},
    {DLG_ADDRESS_LOOKUP, "QVX PM - Address Lookup", 0, 0, kLookupWidth, kLookupHeight, STYLE_SIZABLE, kLookupControls,
     int(std::size(kLookupControls))},
};

void ensureTemplates() {
    // The static initialiser runs the registration once, on the first call, however often the
    // dialogs are opened afterwards.
    static const bool registered = [] {
        registerDialogTemplates(kTemplates, int(std::size(kTemplates)));
        return true;
    }();
    (void)registered;
}

std::size_t characterCount(const std::string& utf8) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a two-byte letter
    // counts as one. The result can be compared with the field limits, which are given in
    // characters.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string trimmed(std::string s) {
    // For a string of blanks only, find_first_not_of gives npos and the erase empties it; with no
    // leading blank it gives 0 and nothing is removed. Tabs are not trimmed.
    s.erase(0, s.find_first_not_of(' '));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// What the name field beside a conference number shows: the conference's
// name, the network it stands for, or the warning.
std::string conferenceLabel(HeaderIndex* index, const std::string& conference) {
    // Only the first letter decides, so "I", "i" and "Internet" all name the network, and the
    // index is not asked. That makes these two labels work even when index is null.
    if (!conference.empty() && (conference[0] == 'I' || conference[0] == 'i')) return kInternetName;
    if (!conference.empty() && (conference[0] == 'N' || conference[0] == 'n')) return kNetmailName;
    // Without an index the name stays empty, and so every number is shown with the warning. Names
    // come from the index in code page 437 and are converted for display; the fixed labels need no
    // conversion.
    std::string name = index ? conferenceName(index, conference.c_str()) : "";
    return name.empty() ? kUnknownConference : cp437ToUtf8(name);
}

// ---------------------------------------------------------------------------
// 840: the entry dialog

struct EntryRun {
    int mode;
    HeaderIndex* index;
    // Taken once when the dialog opens, so the check for a duplicate tag and the writing use the
    // same two files.
    AddressBookFiles files;
    // The book whose button is set at the start. storeEntry reads the buttons again, because the
    // user may pick the other book.
    char scope;
    AddressEntry entry;
    // Together with oldScope this finds the stored entry again for a change or delete, even after
    // the user has typed another tag or chosen the other book. Neither is read when adding.
    std::string oldTag;
    char oldScope;
    bool askArmed = false;  // delete: ask once the entry is on screen
};

EntryRun& entryRun(HWND dialog) { return *static_cast<EntryRun*>(dialogParam(dialog)); }

// A text longer than the field's usual limit (a hand-edited file) keeps
// all of it: a field never cuts what it shows.
void fillField(HWND dialog, int id, const std::string& text, int limit) {
    // The limit is raised before the text is set, since a field with the smaller limit could cut
    // it. A 20-character tag gets a limit of 20 instead of 15, and a 5-character tag keeps 15.
    setTextLimit(dialog, id, std::max<int>(limit, int(characterCount(text))));
    setControlText(dialog, id, text);
}

// The conference field when the focus leaves it: "N" and "I" stand for the
// networks, anything else is read as a number and shown with three digits.
void normaliseConference(HWND dialog, bool beepWhenUnknown = true) {
    // Called when the field loses the focus, after the chooser, before storing and for a proposed
    // entry, so that the number and the name beside it agree in each case.
    EntryRun& run = entryRun(dialog);
    std::string text = trimmed(controlText(dialog, ID_ADR_CONFERENCE));
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (text.empty() || (text[0] != 'N' && text[0] != 'I')) {
        long n = std::strtol(text.c_str(), nullptr, 10);
        // Conference numbers must fit in 16 bits. "70000" and "-3" both become "000", as does text
        // without leading digits, for which strtol gives 0.
        if (n < 0 || n > 65535) n = 0;
        char number[16];
        // Three digits is the least width, not the most: 7 gives "007" and 12345 stays "12345".
        std::snprintf(number, sizeof number, "%03ld", n);
        text = number;
    }
    setControlText(dialog, ID_ADR_CONFERENCE, text);
    const std::string label = conferenceLabel(run.index, text);
    setControlText(dialog, ID_ADR_CONF_NAME, label);
    // Only typed or chosen conferences beep. Opening the dialog with a proposal passes false, so
    // an unknown number there shows the warning silently.
    if (label == kUnknownConference && beepWhenUnknown) beep(BEEP_WARNING);
}

void initEntry(HWND dialog) {
    EntryRun& run = entryRun(dialog);
    const AddressEntry& e = run.entry;
    fillField(dialog, ID_ADR_TAG, e.tag, 15);
    fillField(dialog, ID_ADR_DESCRIPTION, e.description, 35);
    fillField(dialog, ID_ADR_TO, e.to, 25);
    fillField(dialog, ID_ADR_CONFERENCE, e.conference, 29);
    // A proposal's number is shown as the field writes numbers.
    if (run.mode == ADDRESS_ADD_PROPOSED && !e.conference.empty()) normaliseConference(dialog, false);
    fillField(dialog, ID_ADR_FIRST_LINE, e.firstLine, 60);
    fillField(dialog, ID_ADR_TEMPLATE, e.templateName, 60);
    setControlText(dialog, ID_ADR_CONF_NAME, conferenceLabel(run.index, e.conference));
    setChecked(dialog, e.privateFlag == 'N' ? ID_ADR_PUBLIC : ID_ADR_PRIVATE, true);
    // For an add this is the global book. Local can be set here only if there is a local file,
    // since editAddressEntry has already fallen back to global otherwise.
    setChecked(dialog, run.scope == SCOPE_GLOBAL ? ID_ADR_GLOBAL : ID_ADR_LOCAL, true);
    // Without a board there is no local book to choose.
    if (run.files.local.empty()) enableWindow(controlOf(dialog, ID_ADR_LOCAL), false);
    setFocus(controlOf(dialog, ID_ADR_TAG));
    // Only arms the question. The first WM_ERASEBACKGROUND posts it, after the fields above have
    // been filled.
    run.askArmed = run.mode == ADDRESS_DELETE;
}

void entryConferences(HWND dialog, int) {
    std::string chosen;
    // Cancelling and an empty choice leave the fields as they are. The null test comes first, so a
    // missing chooser is never called, and only that case beeps.
    if (!addressConferenceChooser || addressConferenceChooser(dialog, &chosen) != 1 || chosen.empty()) {
        if (!addressConferenceChooser) beep(BEEP_WARNING);
        return;
    }
    // A chooser line is "  007-Name": the number in its first five
    // characters, the name from the seventh.
    setControlText(dialog, ID_ADR_CONF_NAME, cp437ToUtf8(chosen.size() > 6 ? chosen.substr(6) : ""));
    // From "  007-Name" this takes "  007" and trims it to "007". The min guards lines shorter
    // than five characters.
    const std::string number = trimmed(chosen.substr(0, std::min<std::size_t>(5, chosen.size())));
    setControlText(dialog, ID_ADR_CONFERENCE, number);
    // Writes the number in its usual form and replaces the name set above with the one from
    // conferenceLabel, so the field ends up as if the number had been typed.
    normaliseConference(dialog);
    // Mail to the Internet or netmail conference goes out private.
    const int n = std::atoi(number.c_str());
    if (g.config && (n == g.config->internetConference || n == g.config->netmailConference)) {
        // Both buttons are set explicitly, so that exactly one of the pair is checked whatever was
        // chosen before. Other conferences keep the user's setting.
        setChecked(dialog, ID_ADR_PUBLIC, false);
        setChecked(dialog, ID_ADR_PRIVATE, true);
    }
}

// Collects the fields without checking them; that is left to storeEntry. Tag, recipient,
// conference and template name are trimmed because they are matched or looked up, while blanks in
// the description and first line are kept as typed.
AddressEntry readEntry(HWND dialog) {
    AddressEntry e;
    e.tag = trimmed(controlText(dialog, ID_ADR_TAG));
    e.description = controlText(dialog, ID_ADR_DESCRIPTION);
    e.to = trimmed(controlText(dialog, ID_ADR_TO));
    e.conference = trimmed(controlText(dialog, ID_ADR_CONFERENCE));
    e.firstLine = controlText(dialog, ID_ADR_FIRST_LINE);
    e.templateName = trimmed(controlText(dialog, ID_ADR_TEMPLATE));
    e.privateFlag = isChecked(dialog, ID_ADR_PUBLIC) ? 'N' : 'Y';
    return e;
}

// Stores the entry the dialog holds. true when done; false after telling
// the user why not.
bool storeEntry(HWND dialog) {
    EntryRun& run = entryRun(dialog);
    const AddressEntry e = readEntry(dialog);
    const char scope = isChecked(dialog, ID_ADR_LOCAL) ? SCOPE_LOCAL : SCOPE_GLOBAL;
    std::string error;
    // Checked before any file is touched, so a rejected entry leaves both books unchanged and the
    // dialog open.
    if (!checkAddressEntry(e, &error)) {
        showError("%s", error.c_str());
        return false;
    }
    const std::string& file = run.files.of(scope);
    // A second entry with a tag already in that file could never be found.
    const bool sameEntry =
        run.mode == ADDRESS_CHANGE && scope == run.oldScope && strcasecmp(e.tag.c_str(), run.oldTag.c_str()) == 0;
    if (!sameEntry && findAddressEntryIn(file, e.tag, nullptr)) {
        showError("The tag \"%s\" is already in the address book.", e.tag.c_str());
        setFocus(controlOf(dialog, ID_ADR_TAG));
        return false;
    }
    const std::string line = formatAddressEntry(e);
    int r;
    // A change within one book replaces the line found by the old tag, so the tag itself may be
    // new. An add, or a change that moves to the other book, appends.
    if (run.mode == ADDRESS_CHANGE && scope == run.oldScope) {
        r = replaceAddressEntry(file, line, run.oldTag, &error);
    } else {
        // The new copy is written before the old one is removed. If the append fails, the entry is
        // still in its old book.
        r = appendAddressEntry(file, line, &error);
        // Moved to the other book: out of the one it was in.
        if (r == 0 && run.mode == ADDRESS_CHANGE)
            r = replaceAddressEntry(run.files.of(run.oldScope), "", run.oldTag, &error);
    }
    if (r != 0) {
        showError("%s", error.c_str());
        return false;
    }
    return true;
}

void entryAccept(HWND dialog, int) {
    // In delete mode the fields are never stored, whatever was typed in them. Accept asks the
    // delete question again and lets askDelete close the dialog.
    if (entryRun(dialog).mode == ADDRESS_DELETE) {
        postMessage(dialog, WM_ASKDELETE, 0, 0);
        return;
    }
    // A conference typed without leaving the field is read as leaving it would.
    if (!trimmed(controlText(dialog, ID_ADR_CONFERENCE)).empty()) normaliseConference(dialog);
    // A failed store has already told the user why, so the dialog simply stays open with its
    // fields.
    if (storeEntry(dialog)) dismissDialog(dialog, 1);
}

void entryCancel(HWND dialog, int) { dismissDialog(dialog, 0); }

// Ends the dialog in every case: 1 after the entry is removed, 0 when the user says no or the file
// cannot be written. An empty replacement line is what removes the entry, and the old tag and book
// are used rather than the fields.
void askDelete(HWND dialog) {
    EntryRun& run = entryRun(dialog);
    if (askConfirm(dialog, DLG_QUESTION, "Do you wish to delete the", "displayed address book entry?") != 1) {
        dismissDialog(dialog, 0);
        return;
    }
    std::string error;
    if (replaceAddressEntry(run.files.of(run.oldScope), "", run.oldTag, &error) != 0) {
        showError("%s", error.c_str());
        dismissDialog(dialog, 0);
        return;
    }
    dismissDialog(dialog, 1);
}

const CommandEntry kEntryCommands[] = {
    {1, "Accept", entryAccept},
    {2, "Cancel", entryCancel},
    {ID_ADR_CONFERENCES, "Conferences", entryConferences},
};

MRESULT addressEntryProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("ADDRDLGPROC", message);
    switch (message) {
    case WM_INITDLG: initEntry(dialog); return 0;
    case WM_ERASEBACKGROUND:
        // Posted, not asked here: the entry paints first, then the question.
        if (entryRun(dialog).askArmed) {
            // Disarmed before posting, so a later repaint does not ask a second time.
            entryRun(dialog).askArmed = false;
            postMessage(dialog, WM_ASKDELETE, 0, 0);
        }
        break;
    case WM_ASKDELETE: askDelete(dialog); return 0;
    case WM_CONTROL:
        if (ushortLow(mp1) == ID_ADR_CONFERENCE && ushortHigh(mp1) == EN_KILLFOCUS) normaliseConference(dialog);
        return 0;
    case WM_TRANSLATEACCEL: {
        const int flags = ushortLow(mp1);
        const int key = ushortHigh(mp2);
        // Only plain presses of virtual keys are taken. Key releases are ignored, or one keystroke
        // would run the command twice, and Alt and Ctrl combinations are left to others.
        if (!(flags & KC_VIRTUALKEY) || (flags & (KC_KEYUP | KC_ALT | KC_CTRL))) return 0;
        if (key == VK_F1 + 3) {
            entryConferences(dialog, ID_ADR_CONFERENCES);
            return 1;
        }
        if (key == VK_F1 + 9 || key == VK_F1 + 10) {
            entryAccept(dialog, 1);
            return 1;
        }
        return 0;
    }
    case WM_COMMAND:
        // dispatchCommand looks the id up in the table; an id it does not know is logged and then
        // goes to the default procedure.
        if (dispatchCommand(kEntryCommands, dialog, mp1)) return 0;
        logPrintf("\nSyscmd: %X\n", unsigned(ushortLow(mp1)));
        break;
    case WM_CLOSE: entryCancel(dialog, 2); return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// 915: the lookup list

struct LookupRun {
    AddressBookFiles files;
    HeaderIndex* index;
    // Index i here must be line i of the list box, because drawing and selection both go from the
    // line number straight to this vector.
    std::vector<ListedAddress> entries;  // in the list's order
    AddressChoice* choice;
    SizableFrame frame;
    // Pixels from the list's left edge, worked out anew by fillLookup. 100 is the smallest value
    // used.
    int descriptionX = 100;
};

LookupRun& lookupRun(HWND dialog) { return *static_cast<LookupRun*>(dialogParam(dialog)); }

void fillLookup(HWND dialog, int select) {
    LookupRun& run = lookupRun(dialog);
    // Rereads both files and replaces the vector, so pointers from selectedEntry are invalid after
    // this call.
    run.entries = listAddressEntries(run.files);
    // Sorted without regard to case. The stable sort keeps entries with equal text in the order
    // they were read, so the list does not shuffle between refills.
    std::stable_sort(run.entries.begin(), run.entries.end(), [](const ListedAddress& a, const ListedAddress& b) {
        return strcasecmp(a.listText().c_str(), b.listText().c_str()) < 0;
    });
    HWND list = controlOf(dialog, ID_LOOKUP_LIST);
    // The descriptions stand in one column right of the longest tag.
    int widest = 0;
    for (const ListedAddress& e : run.entries) widest = std::max(widest, textWidth(list, e.tag));
    // Two capital Ms of space follow the longest tag. If that tag is 120 pixels wide and "MM"
    // takes 20, the column starts at 140; with short tags it stays at 100.
    run.descriptionX = std::max(100, widest + textWidth(list, "MM"));
    listClear(dialog, ID_LOOKUP_LIST);
    for (const ListedAddress& e : run.entries) listInsert(dialog, ID_LOOKUP_LIST, e.listText());
    const int count = listCount(dialog, ID_LOOKUP_LIST);
    if (count > 0) listSelect(dialog, ID_LOOKUP_LIST, std::clamp(select, 0, count - 1));
}

MRESULT drawLookupItem(HWND dialog, OwnerItem* item) {
    LookupRun& run = lookupRun(dialog);
    const int fore = item->selected ? SYSCLR_HILITEFOREGROUND : SYSCLR_WINDOWTEXT;
    const int back = item->selected ? SYSCLR_HILITEBACKGROUND : SYSCLR_WINDOW;
    const WindowRect& r = item->rect;
    // Clears the whole line first, as the two texts drawn later do not cover all of it. A line
    // without an entry ends up as plain background.
    drawText(item->painter, r, "", fore, back, DT_ERASERECT);
    if (item->index < 0 || item->index >= int(run.entries.size())) return 1;
    const ListedAddress& e = run.entries[static_cast<std::size_t>(item->index)];
    const int gap = 4;
    drawText(item->painter, WindowRect{r.x + gap, r.y, run.descriptionX - gap, r.cy}, e.tag, fore, back,
             DT_LEFT | DT_VCENTER);
    drawText(item->painter,
             WindowRect{r.x + gap + run.descriptionX, r.y, std::max(0, r.cx - run.descriptionX - gap), r.cy},
             e.description, fore, back, DT_LEFT | DT_VCENTER);
    return 1;
}

void layoutLookup(HWND dialog) {
    LookupRun& run = lookupRun(dialog);
    HWND list = controlOf(dialog, ID_LOOKUP_LIST);
    HWND ok = controlOf(dialog, 1);
    // A layout request can find the controls not there yet; nothing is moved then.
    if (!list || !ok) return;
    frameKeepBottom(run.frame, dialog);
    const WindowRect client = clientRect(dialog);
    const WindowRect button = windowRect(ok);
    // With the origin at the lower left, the list begins above the top edge of Ok. For a button at
    // y = 10 that is 24 high, y is 10 + 24 + 8 = 42, and in a client area 300 high the list gets
    // 300 - 42 - 8 = 250.
    const int y = button.y + button.cy + kListMargin;
    const WindowRect rect{kListMargin, y, std::max(0, client.cx - 2 * kListMargin),
                          std::max(0, client.cy - y - kListMargin)};
    logPrintf("\nx=8, y=%d  dx=%d  dy=%d", rect.y, rect.cx, rect.cy);
    setWindowPos(list, rect, true, true);
    frameLaidOut(run.frame, dialog);
}

// The selected entry, or null (with a beep) when the list is empty.
const ListedAddress* selectedEntry(HWND dialog) {
    LookupRun& run = lookupRun(dialog);
    const int selected = listSelection(dialog, ID_LOOKUP_LIST);
    // Covers both no selection and a line number beyond the vector. The pointer refers into
    // run.entries and must not be kept across a fillLookup.
    if (selected < 0 || selected >= int(run.entries.size())) return nullptr;
    return &run.entries[static_cast<std::size_t>(selected)];
}

// Every command first takes the selected line as the choice.
void takeSelection(HWND dialog) {
    LookupRun& run = lookupRun(dialog);
    const ListedAddress* e = selectedEntry(dialog);
    // With nothing selected, or a caller that wants no choice back, the choice stays as it was.
    if (!e || !run.choice) return;
    run.choice->scope = e->scope;
    run.choice->entry = parseAddressEntry(e->line);
    run.choice->listText = firstCharacters(e->listText(), kLookupChars);
}

void lookupOk(HWND dialog, int) {
    takeSelection(dialog);
    // selectedEntry only returns null, so the beep is given here. The dialog stays open, because a
    // result of 1 promises the caller a filled choice.
    if (!selectedEntry(dialog)) {
        beep(BEEP_WARNING);
        return;
    }
    saveWindowPos(dialog, "LOOKUP.", true);
    dismissDialog(dialog, 1);
}

void lookupCancel(HWND dialog, int) {
    saveWindowPos(dialog, "LOOKUP.", true);
    dismissDialog(dialog, 0);
}

void lookupAdd(HWND dialog, int) {
    takeSelection(dialog);
    LookupRun& run = lookupRun(dialog);
    // A new entry starts in the global book with empty fields. The list is refilled only if
    // something was stored, and keeps its line number, so the new entry is not necessarily the
    // selected one.
    if (editAddressEntry(dialog, run.index, ADDRESS_ADD, SCOPE_GLOBAL, AddressEntry{}) == 1)
        fillLookup(dialog, listSelection(dialog, ID_LOOKUP_LIST));
    setFocus(controlOf(dialog, ID_LOOKUP_LIST));
}

// Change and Delete work on the entry of the line chosen, in the book the
// line comes from (a tag in both books is not mixed up).
void lookupEdit(HWND dialog, int command) {
    takeSelection(dialog);
    LookupRun& run = lookupRun(dialog);
    const ListedAddress* e = selectedEntry(dialog);
    std::string line;
    // The line is read from the book again instead of using the list's copy, so an entry that has
    // gone from the file in the meantime beeps rather than opening the dialog.
    if (!e || !findAddressEntryIn(run.files.of(e->scope), e->tag, &line)) {
        beep(BEEP_WARNING);
        return;
    }
    // Remembered before the edit, since the refill clears the list and with it the selection.
    const int at = listSelection(dialog, ID_LOOKUP_LIST);
    const int mode = command == ID_LOOKUP_DELETE ? ADDRESS_DELETE : ADDRESS_CHANGE;
    if (editAddressEntry(dialog, run.index, mode, e->scope, parseAddressEntry(line)) == 1) fillLookup(dialog, at);
    setFocus(controlOf(dialog, ID_LOOKUP_LIST));
}

const CommandEntry kLookupCommands[] = {
    {1, "Ok", lookupOk},
    {2, "Cancel", lookupCancel},
    {ID_LOOKUP_ADD, "Add", lookupAdd},
    {ID_LOOKUP_CHANGE, "Change", lookupEdit},
    {ID_LOOKUP_DELETE, "Delete", lookupEdit},
};

MRESULT addressLookupProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    // Drawing and measuring messages come for every line and would flood the trace.
    if (message != WM_DRAWITEM && message != WM_MEASUREITEM) traceMessage("LOOKUPDLGPROC", message);
    switch (message) {
    case WM_INITDLG: {
        LookupRun& run = lookupRun(dialog);
        frameInit(run.frame, dialog, "LOOKUP.", {1, 2, ID_LOOKUP_ADD, ID_LOOKUP_CHANGE, ID_LOOKUP_DELETE});
        restoreWindowPos(dialog, "LOOKUP.");
        // The list is filled before the first layout, and the frame is set up before both, as the
        // WM_LAYOUT sent below uses it.
        fillLookup(dialog, 0);
        setFocus(controlOf(dialog, ID_LOOKUP_LIST));
        sendMessage(dialog, WM_LAYOUT, 0, 0);
        return 0;
    }
    case WM_MEASUREITEM: return fontHeight(controlOf(dialog, ID_LOOKUP_LIST)) + 2;
    case WM_DRAWITEM:
        if (ushortLow(mp1) == ID_LOOKUP_LIST) return drawLookupItem(dialog, reinterpret_cast<OwnerItem*>(mp2));
        return 0;
    case WM_CONTROL:
        // Enter or a double click on a line, as LN_ENTER reports it, does the same as Ok.
        if (ushortLow(mp1) == ID_LOOKUP_LIST && ushortHigh(mp1) == LN_ENTER) lookupOk(dialog, 1);
        return 0;
    case WM_COMMAND:
        if (dispatchCommand(kLookupCommands, dialog, mp1)) return 0;
        break;
    case WM_LAYOUT: layoutLookup(dialog); return 0;
    case WM_ADJUSTWINDOWPOS: frameMoved(lookupRun(dialog).frame, dialog); break;
    case WM_CLOSE: lookupCancel(dialog, 2); return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

}  // namespace

const DialogTemplate* addressTemplates(int* count) {
    *count = int(std::size(kTemplates));
    // The array is static and stays owned here; callers must not free it.
    return kTemplates;
}

AddressBookFiles currentAddressBook() {
    const HeaderIndex* index = g.visit.headerIndex;
    // Without an open header index the board id is empty. The path for the local book is then what
    // the dialogs test for with files.local.empty().
    return addressBookFiles(g.homePath, index ? index->bbsId : std::string());
}

int editAddressEntry(HWND owner, HeaderIndex* index, int mode, char scope, const AddressEntry& entry) {
    ensureTemplates();
    EntryRun run{mode, index, currentAddressBook(), SCOPE_GLOBAL, AddressEntry{}, {}, SCOPE_GLOBAL};
    // A plain add ignores the entry and scope passed in. A proposal fills the fields from them but
    // is still stored as a new entry.
    if (mode != ADDRESS_ADD) {
        run.entry = entry;
        // The scope is checked against the files there are: local without a local file becomes
        // global, so the book chosen on screen can be written to.
        run.scope = scope == SCOPE_LOCAL && !run.files.local.empty() ? SCOPE_LOCAL : SCOPE_GLOBAL;
        run.oldTag = entry.tag;
        run.oldScope = run.scope;
    }
    // runDialog returns when the dialog is dismissed, which is why a pointer to the local run is
    // enough. Any result but 1 counts as not stored.
    return runDialog(owner, addressEntryProc, DLG_ADDRESS_ENTRY, &run) == 1 ? 1 : 0;
}

int proposeAddressEntry(HWND owner, HeaderIndex* index) {
    // The sender comes from the current header and its network conferences from the configuration,
    // so without either there is nothing to propose and no dialog appears.
    if (!index || !g.config) return 0;
    return editAddressEntry(owner, index, ADDRESS_ADD_PROPOSED, SCOPE_GLOBAL, senderAddressEntry(index, *g.config));
}

int showAddressLookup(HWND owner, AddressChoice* choice) {
    ensureTemplates();
    LookupRun run{currentAddressBook(), g.visit.headerIndex, {}, choice, {}};
    // The choice counts only when this returns 1. Add, Change and Delete also take the selected
    // line, so it may have been written although the user then cancelled.
    return runDialog(owner, addressLookupProc, DLG_ADDRESS_LOOKUP, &run) == 1 ? 1 : 0;
}

int applyAddressEntry(HWND dialog, const AddressEntry& entry, std::string* sectionName) {
    setControlText(dialog, ID_ADR_TO, entry.to);
    int result = 1;
    // A negative number means the conference could not be resolved, which includes having no
    // configuration.
    const int conference = g.config ? addressConferenceNumber(entry.conference, *g.config) : -1;
    if (conference >= 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", conference);
        setControlText(dialog, ID_ADR_CONFERENCE, number);
        const std::string name = g.visit.headerIndex ? conferenceName(g.visit.headerIndex, number) : "";
        setControlText(dialog, ID_ADR_CONF_NAME, name.empty() ? kUnknownConference : cp437ToUtf8(name));
    } else {
        // A network letter whose conference is not configured, or no
        // number: the conference stays as it was.
        beep(BEEP_WARNING);
        // Still carries on with the posting mode, section name and first line, so -1 means that
        // all but the conference was applied.
        result = -1;
    }
    // An entry without a flag counts as public, as does N in either case; any other letter is
    // private.
    const bool isPublic = !entry.privateFlag || entry.privateFlag == 'N' || entry.privateFlag == 'n';
    setChecked(dialog, ID_ADR_PUBLIC, isPublic);
    setChecked(dialog, ID_ADR_PRIVATE, !isPublic);
    if (sectionName) *sectionName = entry.templateName;
    // Kept in the shared macro state rather than in the dialog, and overwritten by every applied
    // entry, so an empty first line clears the previous one.
    macroState().targetAddress = entry.firstLine;
    return result;
}

int applyAddressTag(HWND dialog, const std::string& tag, std::string* sectionName) {
    std::string line;
    // Returns 0 for an unknown tag and leaves the dialog untouched; otherwise the result is 1 or
    // -1 from applyAddressEntry.
    if (!findAddressEntry(currentAddressBook(), trimmed(tag), &line)) return 0;
    return applyAddressEntry(dialog, parseAddressEntry(line), sectionName);
}

int lookupAndApplyAddress(HWND dialog, std::string* sectionName) {
    AddressChoice choice;
    if (showAddressLookup(dialog, &choice) != 1) return 0;
    // The To field shows "!tag" as if typed, then the entry fills it.
    setControlText(dialog, ID_ADR_TO, "!" + choice.entry.tag);
    return applyAddressEntry(dialog, choice.entry, sectionName);
}
}  // namespace qvx
