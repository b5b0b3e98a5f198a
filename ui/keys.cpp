// keys.cpp - the keys of the message window: virtual keys (paging,
// scrolling, subject groups) and single letters that stand for commands.
//
// Both kinds are tables { key, name, handler }; the name goes to the log.
#include <cctype>
#include <cstring>
#include <string>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "ui/ui.h"

namespace qvx {

namespace {

enum : int { SUBJECT_WIDTH = 25 };

HeaderIndex* index() { return g.visit.headerIndex; }
AppConfig& config() { return *g.config; }

void post(HWND window, int command) {
    postMessage(window, WM_COMMAND, mpFromShorts(command, 0), mpFromShorts(CMDSRC_ACCELERATOR, 0));
}

int readAt(std::uint16_t skipMask) { return readNextMessage(index(), skipMask, TEXT_READ); }

// The next read gives the message before the one shown, which is read.
int moveBackOne() {
    stepBack(index());
    return readAt(0);
}

bool sameSubject(const char* subject) { return compareSubjects(subject, index()->current.subject) == 0; }

// ---------------------------------------------------------------------------
// Subject groups (need the subject sort)

bool groupsUsable() {
    if (reading.hitMode) {
        rereadCurrent(index());
        beep(BEEP_WARNING);
        return false;
    }
    if (config().messageSortOrder != 1) {
        beep(BEEP_WARNING);
        return false;
    }
    return true;
}

void nextGroup(HWND window) {
    if (!groupsUsable()) return;
    char subject[SUBJECT_WIDTH + 1];
    std::memcpy(subject, index()->current.subject, sizeof subject);
    // A failed read leaves the last message current: it is shown.
    while (readAt(0) == 0 && sameSubject(subject)) {
    }
    displayMessage(window, 1);
}

// Reads the message the current one answers, when the open conference
// holds it. false, with nothing moved, when there is none.
bool goToReplyParent(HWND window) {
    if (!findReplyParent(index())) return false;
    if (readAt(0) == 0)
        displayMessage(window, 1);
    else
        beep(BEEP_WARNING);
    return true;
}

void previousGroup(HWND window) {
    if (goToReplyParent(window)) return;
    if (!groupsUsable()) return;
    ConfIndex& c = index()->conf;
    char subject[SUBJECT_WIDTH + 1];
    std::memcpy(subject, index()->current.subject, sizeof subject);
    // Over the rest of this group, onto the last message of the previous one.
    while (c.currentIndex > 1 && sameSubject(subject))
        if (moveBackOne() != 0) break;
    if (c.currentIndex > 1) {
        std::memcpy(subject, index()->current.subject, sizeof subject);
        // Over the previous group to its first message.
        while (c.currentIndex > 1) {
            if (moveBackOne() != 0) break;
            if (!sameSubject(subject)) {
                readAt(0);  // one too far: forward again
                break;
            }
        }
    }
    displayMessage(window, 1);
}

// ---------------------------------------------------------------------------
// Virtual keys

struct KeyEntry {
    int key;
    const char* name;
    void (*run)(HWND window);
};

void keyPageUp(HWND w) { post(w, CMD_PAGE_UP); }
void keyPageDown(HWND w) { post(w, CMD_PAGE_DOWN); }
void keyHome(HWND w) { listSetTopIndex(w, ID_MSG_BODY, 0); }
void keyEnd(HWND w) {
    for (int top = -2; top != listTopIndex(w, ID_MSG_BODY);) {
        top = listTopIndex(w, ID_MSG_BODY);
        scrollBody(w, SB_PAGEDOWN);
    }
}
void keyUp(HWND w) { scrollBody(w, SB_LINEUP); }
void keyDown(HWND w) { scrollBody(w, SB_LINEDOWN); }
void keyIndex(HWND w) { post(w, CMD_INDEX); }
void keyPrintScreen(HWND w) { printCurrentMessage(w); }

const KeyEntry kVirtualKeys[] = {
    {VK_PAGEUP, "PgUp", keyPageUp},   {VK_PAGEDOWN, "PgDn", keyPageDown}, {VK_HOME, "Home", keyHome},
    {VK_END, "End", keyEnd},          {VK_UP, "Up", keyUp},               {VK_DOWN, "Down", keyDown},
    {VK_INSERT, "Insert", keyIndex},  {VK_PRINTSCRN, "PrintScreen", keyPrintScreen},
};
const KeyEntry kCtrlVirtualKeys[] = {
    {VK_PAGEUP, "Ctrl+PgUp", previousGroup},
    {VK_PAGEDOWN, "Ctrl+PgDn", nextGroup},
};

// ---------------------------------------------------------------------------
// Character keys

void keyExit(HWND w) {
    if (askConfirm(w, DLG_EXIT_NOW) == 1) {
        setWaitPointer(true);
        setCurrentIndex(index(), 5000);
        g.visit.exitNowFlag = -1;
        dismissDialog(w, 1);
        return;
    }
    rereadCurrent(index());
}

void keyReply(HWND w) { post(w, CMD_REPLY); }
void keyFind(HWND w) { post(w, CMD_FIND); }
void keySubjectIndex(HWND w) { post(w, CMD_SUBJECT_INDEX); }
void keySubjectForward(HWND w) { post(w, CMD_SUBJECT_FORWARD); }
void keySpace(HWND w) { spaceKey(w); }
void keyPlus(HWND w) { post(w, reading.hitMode ? CMD_FIND_NEXT : CMD_NEXT); }
void keyFindNext(HWND w) { post(w, CMD_FIND_NEXT); }

void keyPreviousHit(HWND w) {
    if (reading.hitMode || !reading.searchText.empty()) {
        if (prevHit(index()) && readAt(0) == 0) {
            displayMessage(w, 1);
            return;
        }
        beep(BEEP_WARNING);
        beep(BEEP_WARNING);
    }
    rereadCurrent(index());
}

void keyMinus(HWND w) {
    if (reading.hitMode)
        keyPreviousHit(w);
    else
        post(w, CMD_PREV);
}

void keyBack(HWND w) {
    if (reading.hitMode) {
        beep(BEEP_WARNING);
        return;
    }
    // A message that names the one it answers goes back to that one.
    if (goToReplyParent(w)) return;
    char subject[SUBJECT_WIDTH + 1];
    std::memcpy(subject, index()->current.subject, sizeof subject);
    if (config().messageSortOrder == 1) {
        moveBackOne();
        if (sameSubject(subject))
            displayMessage(w, 1);
        else
            postMessage(w, WM_SHOWTHREAD, 0, 0);
        return;
    }
    if (findPreviousRelated(index(), subject)) {
        if (readAt(config().optSK) == 0)
            displayMessage(w, 1);
        else
            beep(BEEP_WARNING);
        return;
    }
    beep(BEEP_WARNING);
}

void keyUnreadOnly(HWND w) {
    if (reading.hitMode) {
        rereadCurrent(index());
        beep(BEEP_WARNING);
        return;
    }
    if (readAt(static_cast<std::uint16_t>(config().optSK | STATUS_READ)) != 0) {
        postMessage(w, WM_SELECTCONF, 0, 0);
        return;
    }
    displayMessage(w, 1);
}

// Shown again without marking it read, or the mark would be back at once.
void keyUnread(HWND w) {
    clearStatus(index());
    rereadCurrent(index());
    readAt(0);
    displayMessage(w, 0, false);
}

// The message re-broken to the line width, as it would be quoted. The
// signature cut is left to quoting: on screen its form feed would stand in
// place of the trailer's first character.
void keyReflow(HWND w) {
    CurrentMessage& m = index()->current;
    if (!m.text) return;
    if (reflowParagraphs(config(), m.text.get(), m.textLength, 0, QWK_LINE_END, false)) displayMessage(w, 1);
}

// A tagline of the message into the tagline file (when one is in use).
void keyStealTagline(HWND w) { stealTagline(w, index(), config()); }

// The sender of the message into the address book.
void keyAddressBook(HWND w) { proposeAddressEntry(w, index()); }

void keyKill(HWND w) { post(w, CMD_KILL); }
void keyCarbonCopy(HWND w) { carbonCopies(w); }
void keyForward(HWND w) { forwardMessage(w); }
void keySave(HWND w) { saveToFile(w); }
void keyPrint(HWND w) { printCurrentMessage(w); }
void keyEdit(HWND w) { copyToEditor(w); }

// The message into the in-basket, then shown again with its new status
// (deferred). A folder that cannot take it says why; the message keeps
// its status then.
void keyInBasket(HWND w) {
    std::string error;
    if (fileIntoFolder(index(), config().bbsBaseDir, IN_BASKET, &error) != 0 && !error.empty())
        showError("%s", error.c_str());
    rereadCurrent(index());
    readAt(0);
    displayMessage(w, 0);
}

const KeyEntry kCharacterKeys[] = {
    {'X', "Exit", keyExit},
    {'R', "Reply", keyReply},
    {'C', "CarbonCopy", keyCarbonCopy},
    {'D', "InBasket", keyInBasket},
    {'/', "InBasket", keyInBasket},
    {'F', "Find", keyFind},
    {'Q', "SubjIdx", keySubjectIndex},
    {'T', "Tagline", keyStealTagline},
    {'U', "Unread", keyUnread},
    {'H', "SubjFwd", keySubjectForward},
    {' ', "Space", keySpace},
    {'+', "Next", keyPlus},
    {'N', "FindNext", keyFindNext},
    {'A', "AddressBook", keyAddressBook},
    {'B', "BackBySubject", keyBack},
    {'-', "Prev", keyMinus},
    {'G', "Prev", keyMinus},
    {'L', "PrevHit", keyPreviousHit},
    {'I', "Index", keyIndex},
    {'S', "Save", keySave},
    {'P', "Print", keyPrint},
    {'K', "Kill", keyKill},
    {'W', "Forward", keyForward},
    {'Z', "NextUnread", keyUnreadOnly},
    {'~', "Reflow", keyReflow},
    {'*', "Edit", keyEdit},
};

template <std::size_t N>
const KeyEntry* findKey(const KeyEntry (&table)[N], int key) {
    for (const KeyEntry& entry : table)
        if (entry.key == key) return &entry;
    return nullptr;
}

bool runKey(const KeyEntry* entry, HWND window) {
    if (!entry) return false;
    logPrintf("\nKey %s", entry->name);
    entry->run(window);
    return true;
}

}  // namespace

void spaceKey(HWND window) {
    const int top = listTopIndex(window, ID_MSG_BODY);
    // The message's last line in view: on to the next message.
    if (top + listPageSize(window, ID_MSG_BODY) >= shownBodyLines()) {
        post(window, CMD_NEXT);
        return;
    }
    scrollBody(window, SB_PAGEDOWN);
    if (listTopIndex(window, ID_MSG_BODY) == top) post(window, CMD_NEXT);
}

MRESULT messageKey(HWND window, MPARAM mp1, MPARAM mp2) {
    const int flags = ushortLow(mp1);
    if (flags & KC_KEYUP || !g.visit.headerIndex || !g.config) return defaultDialogProc(window, WM_CHAR, mp1, mp2);
    if (flags & KC_VIRTUALKEY) {
        const int key = ushortHigh(mp2);
        const bool ctrl = flags & KC_CTRL;
        const KeyEntry* entry = ctrl && (key == VK_PAGEUP || key == VK_PAGEDOWN) ? findKey(kCtrlVirtualKeys, key)
                                                                                  : findKey(kVirtualKeys, key);
        if (runKey(entry, window)) return 1;
        // Space may come as a virtual key too when accelerators did not see it.
        if (key == VK_SPACE && !(flags & (KC_CTRL | KC_ALT))) {
            spaceKey(window);
            return 1;
        }
        return defaultDialogProc(window, WM_CHAR, mp1, mp2);
    }
    if (!(flags & KC_CHAR)) return defaultDialogProc(window, WM_CHAR, mp1, mp2);
    // Alt and Ctrl letters are the buttons' mnemonics.
    if (flags & (KC_ALT | KC_CTRL)) return defaultDialogProc(window, WM_CHAR, mp1, mp2);
    const int raw = ushortLow(mp2);
    if (raw > 0x7F) return 0;
    const int character = std::toupper(raw);
    if (runKey(findKey(kCharacterKeys, character), window)) return 1;
    return 0;
}
}  // namespace qvx
