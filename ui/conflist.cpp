// conflist.cpp - the conference list "Conferences with Mail" (template 50)
// and the bulletins "Bulletins Available" (template 940).
//
// The list shows one line per confDisplay entry of the header index. Entries
// are CP437 text whose first six characters are the key the conference
// loader understands, the rest the text the user reads:
//
//   ENTRY                  LIST LINE (66 characters)
//   "PERS--PERSONAL (1)"   "PERSONAL (1)" + 47 blanks + " " + "PERS--"
//   "  001-General (2)"    "General (2)"  + 48 blanks + " " + "  001-"
//   "REPL--REPLIES (3)"    "REPLIES (3)"  + 48 blanks + " " + "REPL--"
//
// The choice goes to reading.confSelection as the key (characters 60-65)
// followed by the first 30 characters of the line, which is what
// openConference takes. reading.confCursor makes each showing of the list
// select the line after the one chosen last, so the user is walked through
// the conferences in order.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

constexpr int kDisplayWidth = 59;
constexpr int kLineLength = 66;
constexpr int kKeyAt = 60, kKeyLength = 6;
constexpr int kChoiceText = 30;
constexpr int kSelectedLineMax = 79;

// Pixels around the list inside the dialog, and room for the list's frame,
// item margins and a vertical scroll bar when the dialog is made wide
// enough for the longest display text.
constexpr int kMargin = 8;
constexpr int kListExtra = 2 * 2 + 8 + 18;

// What the conference list keeps while it runs (one at a time).
struct ConfListState {
    std::vector<std::string> lines;  // CP437, as the list shows them
    std::string selectedLine;        // the selected line, at most 79 characters
    SizableFrame frame;
};

ConfListState s_conf;

// What the bulletins dialog keeps while it runs.
struct BulletinState {
    std::vector<std::string> names;  // file names, in list order
};
BulletinState s_blt;

void logLine(const char* text) { logPrintf("%s", text); }

// The path of a file named by the packet in its directory (found whatever
// its case), or "" when the name is not plain or nothing is there.
std::string packetFile(const std::string& name) {
    if (!isPlainFileName(name) || !g.visit.headerIndex) return "";
    const std::string path = findFileCaseless(g.visit.headerIndex->directory + name);
    return fileLength(path.c_str()) == -1 ? std::string() : path;
}

// Opens a file of the work directory in the user's editor (the built-in
// one runs to its end; an external one is not waited for); when no editor
// can be had ("NONE", or the program did not start), in the read-only
// viewer.
void openInEditor(HWND owner, const std::string& name) {
    const std::string path = packetFile(name);
    if (path.empty() || !g.config) {
        beep(BEEP_WARNING);
        return;
    }
    if (editFile(*g.config, path, logLine, owner) == -1 && viewTextFile(owner, path) != 0) beep(BEEP_WARNING);
}

std::string newsFileName() { return g.visit.headerIndex ? g.visit.headerIndex->newsFile : std::string(); }

// key + the first 30 characters of a list line: the conference loader's
// form of a choice.
std::string choiceOf(const std::string& line) {
    const std::string key = line.size() > kKeyAt ? line.substr(kKeyAt, kKeyLength) : std::string();
    return key + line.substr(0, kChoiceText);
}

// ---------------------------------------------------------------------------
// Filling and selecting

// A numbered conference's entry with what a QWKE board said of it after
// its count ("General (3) [subscribed, read-only]"); any other entry as
// it is. The key in front stays, and with it the choice and the request.
std::string withAreaMarks(const char* entry) {
    const std::string text(entry);
    if (text.empty() || static_cast<unsigned char>(text[0]) > '9') return text;
    const std::string marks = areaMarks(g.visit.headerIndex, static_cast<int>(leadingNumber(entry)));
    return marks.empty() ? text : text + " [" + marks + "]";
}

// Keeps reading's cursor and position and the selected line text in step
// with the list's selection.
void noteSelection(HWND dialog) {
    const int index = listSelection(dialog, ID_CONF_LIST);
    if (index == LIT_NONE || index >= static_cast<int>(s_conf.lines.size())) return;
    reading.confCursor = reading.confPosition = index + 1;
    s_conf.selectedLine = s_conf.lines[static_cast<std::size_t>(index)].substr(0, kSelectedLineMax);
}

// Refills the list from confDisplay and selects line confCursor (line 0
// past the end), which leaves confCursor one past the selected line.
void fillList(HWND dialog) {
    // The folder areas join the list once the background sorter has
    // filed something since the last fill.
    if (g.visit.headerIndex && g.visit.headerIndex->sorterState == 2) addAreaLines(g.visit.headerIndex);
    listClear(dialog, ID_CONF_LIST);
    s_conf.lines.clear();
    s_conf.selectedLine.clear();
    if (g.visit.headerIndex) {
        for (const char* entry : g.visit.headerIndex->confDisplay) {
            s_conf.lines.push_back(conferenceListLine(withAreaMarks(entry).c_str()));
            listInsert(dialog, ID_CONF_LIST, cp437ToUtf8(s_conf.lines.back()));
        }
    }
    const int count = static_cast<int>(s_conf.lines.size());
    if (reading.confCursor < 0 || reading.confCursor >= count) reading.confCursor = 0;
    if (count == 0) return;
    listSelect(dialog, ID_CONF_LIST, reading.confCursor);
    noteSelection(dialog);  // the select notification did so too, unless the line was selected already
}

// The list's font is monospaced so that the columns line up; the dialog
// is made wide enough to show the longest display text in full (the key
// after it shows when the user widens the dialog further).
void fitWidth(HWND dialog) {
    HWND list = controlOf(dialog, ID_CONF_LIST);
    if (!list) return;
    int widest = 0;
    for (const std::string& line : s_conf.lines) {
        std::string display = line.substr(0, kDisplayWidth);
        display.erase(display.find_last_not_of(' ') + 1);
        widest = std::max(widest, textWidth(list, cp437ToUtf8(display)));
    }
    WindowRect frame = windowRect(dialog);
    const int frameExtra = frame.cx - clientRect(dialog).cx;
    const int wanted = std::min(widest + kListExtra + 2 * kMargin + frameExtra, desktopRect().cx);
    if (frame.cx >= wanted) return;
    frame.x = std::max(0, frame.x - (wanted - frame.cx) / 2);
    frame.cx = wanted;
    setWindowPos(dialog, frame, true, true);
}

// ---------------------------------------------------------------------------
// Search of all conferences (Alt+F)

// The whole message file is scanned (no conference open: hits are block
// indexes) and startSearch has already made the first hit current, so the
// message window's next read shows it and "~Next" walks on from there.
void searchAllConferences(HWND dialog) {
    askSearchText(dialog, reading.searchText);
    if (reading.searchText.empty()) return;
    HeaderIndex* index = g.visit.headerIndex;
    if (!index) {
        beep(BEEP_WARNING);
        return;
    }
    // openConference(null) drops these flags of the open conference.
    const ConfIndex& conf = index->conf;
    const bool noConference = conf.noConference, replyMode = conf.replyMode, ownFormat = conf.ownFormat;
    const int folderMode = conf.folderMode;
    openConference(index, nullptr, 0, 0, nullptr);
    const std::string expression = utf8ToCp437(reading.searchText);
    if (startSearch(index, expression.c_str()) != 1) {
        // Nothing to show: leaving now would make the message window read
        // at no position and close the packet, so the user stays here,
        // with the conference that was open left as it was.
        stopSearch(index);
        index->conf.noConference = noConference;
        index->conf.replyMode = replyMode;
        index->conf.folderMode = folderMode;
        index->conf.ownFormat = ownFormat;
        reading.hitMode = false;
        beep(BEEP_WARNING);
        return;
    }
    reading.hitMode = true;
    reading.confSelection = "!";
    dismissDialog(dialog, 1);
}

// WM_CHAR: Alt+letter commands. true when the key was one of them.
bool handleAltKey(HWND dialog, int flags, MPARAM mp2) {
    if (!(flags & KC_ALT) || (flags & KC_KEYUP) || !(flags & KC_CHAR)) return false;
    switch (std::toupper(ushortLow(mp2) & 0xFF)) {
    case 'F':
        searchAllConferences(dialog);
        return true;
    case 'A':
    case 'D': {
        // The request names the conference without its message count.
        std::string request = choiceOf(s_conf.selectedLine);
        const std::size_t paren = request.find('(');
        if (paren != std::string::npos) request.resize(paren);
        if (askDoorRequest(dialog, std::toupper(ushortLow(mp2) & 0xFF) == 'A', request + "?") == 1) fillList(dialog);
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Commands

void commandRead(HWND dialog, int) {
    reading.confSelection = choiceOf(s_conf.selectedLine);
    dismissDialog(dialog, 1);
}

void commandCancel(HWND dialog, int) {
    reading.confSelection.clear();
    dismissDialog(dialog, 0);
}

// A new message in the selected conference; the refill moves the
// selection on, as after reading.
void commandWrite(HWND dialog, int) {
    compose.newConference = leadingNumber(choiceOf(s_conf.selectedLine).c_str());
    writeNewMessage(dialog);
    fillList(dialog);
    setFocus(controlOf(dialog, ID_CONF_LIST));
}

// After a button's work the keys belong to the list again: a click leaves
// the focus on the button, and Enter would press it once more.
void focusList(HWND dialog) { setFocus(controlOf(dialog, ID_CONF_LIST)); }

void commandFiles(HWND dialog, int) {
    openInEditor(dialog, "NEWFILES.DAT");
    focusList(dialog);
}

void commandNews(HWND dialog, int) {
    openInEditor(dialog, newsFileName());
    focusList(dialog);
}

void commandBulletins(HWND dialog, int) {
    showBulletins(dialog);
    focusList(dialog);
}

const CommandEntry kConfCommands[] = {
    {1, "Read", commandRead},
    {2, "Cancel", commandCancel},
    {ID_CONF_WRITE, "Write", commandWrite},
    {ID_CONF_FILES, "Files", commandFiles},
    {ID_CONF_NEWS, "News", commandNews},
    {ID_CONF_BULLETINS, "Bulletins", commandBulletins},
};

// ---------------------------------------------------------------------------
// Layout: the list fills the dialog above the buttons, which keep their
// place at the bottom.

void layout(HWND dialog) {
    HWND list = controlOf(dialog, ID_CONF_LIST);
    HWND read = controlOf(dialog, 1);
    if (!list || !read) return;
    frameKeepBottom(s_conf.frame, dialog);
    const WindowRect client = clientRect(dialog);
    const WindowRect button = windowRect(read);
    const int y = button.y + button.cy + kMargin;
    const WindowRect area{kMargin, y, std::max(0, client.cx - 2 * kMargin), std::max(0, client.cy - y - kMargin)};
    setWindowPos(list, area, true, true);
    frameLaidOut(s_conf.frame, dialog);
}

void initConferenceList(HWND dialog) {
    s_conf = ConfListState{};
    frameInit(s_conf.frame, dialog, "CONF.", {1, ID_CONF_WRITE, ID_CONF_BULLETINS, ID_CONF_FILES, ID_CONF_NEWS, 2});
    setWindowFont(controlOf(dialog, ID_CONF_LIST), "10.System Monospaced");
    fillList(dialog);
    fitWidth(dialog);
    restoreWindowPos(dialog, "CONF.");
    fitWidth(dialog);  // a size kept from a packet with shorter names
    enableWindow(controlOf(dialog, ID_CONF_FILES), !packetFile("NEWFILES.DAT").empty());
    enableWindow(controlOf(dialog, ID_CONF_NEWS), !packetFile(newsFileName()).empty());
    setFocus(controlOf(dialog, ID_CONF_LIST));
    reading.confListWindow = dialog;
    sendMessage(dialog, WM_LAYOUT, 0, 0);
}

MRESULT conferenceListProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("CONFDLGPROC", message);
    switch (message) {
    case WM_INITDLG:
        initConferenceList(dialog);
        return 0;
    case WM_CONTROL:
        if (ushortLow(mp1) != ID_CONF_LIST) break;
        noteSelection(dialog);
        logPrintf("\nWM_CONTROL-LB: %X", static_cast<unsigned>(ushortHigh(mp1)));
        if (ushortHigh(mp1) == LN_ENTER) commandRead(dialog, 1);
        return 0;
    case WM_COMMAND:
        if (dispatchCommand(kConfCommands, dialog, mp1)) return 0;
        break;
    case WM_CHAR:
        if (handleAltKey(dialog, ushortLow(mp1), mp2)) return 1;
        break;
    case WM_REFRESHCONFS:
        // The fill moves the cursor one past the line it selects: step
        // back first so that the same line stays selected.
        if (reading.confCursor > 0) --reading.confCursor;
        fillList(dialog);
        return 0;
    case WM_LAYOUT:
        layout(dialog);
        return 0;
    case WM_ADJUSTWINDOWPOS:
        frameMoved(s_conf.frame, dialog);
        break;
    case WM_CLOSE:
        saveWindowPos(dialog, "CONF.", true);
        dismissDialog(dialog, 0);
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// Bulletins

void openSelectedBulletin(HWND dialog) {
    const int index = listSelection(dialog, ID_BULLETIN_LIST);
    if (index == LIT_NONE || index >= static_cast<int>(s_blt.names.size())) {
        beep(BEEP_WARNING);
        return;
    }
    openInEditor(dialog, s_blt.names[static_cast<std::size_t>(index)]);
}

void addBulletin(HWND dialog, const std::string& name) {
    if (!isPlainFileName(name)) return;
    s_blt.names.push_back(name);
    // Names from the disk are UTF-8 (as unpacked); those CONTROL.DAT gives
    // are code page 437.
    listInsert(dialog, ID_BULLETIN_LIST, isValidUtf8(name) ? name : cp437ToUtf8(name));
}

void initBulletins(HWND dialog) {
    s_blt = BulletinState{};
    restoreWindowPos(dialog, "BLT.");
    listClear(dialog, ID_BULLETIN_LIST);
    const std::string directory = g.visit.headerIndex ? g.visit.headerIndex->directory : workDirectory();
    std::unique_ptr<DirectoryList> files = listDirectory((directory + "BLT*.*").c_str(), FILE_NORMAL, DIR_BY_NAME);
    if (files)
        for (const DirectoryEntry* file : *files) addBulletin(dialog, file->name);
    if (const HeaderIndex* index = g.visit.headerIndex) {
        addBulletin(dialog, index->welcomeFile);
        addBulletin(dialog, index->goodbyeFile);
    }
    if (!s_blt.names.empty()) listSelect(dialog, ID_BULLETIN_LIST, 0);
    setFocus(controlOf(dialog, ID_BULLETIN_LIST));
}

void bulletinOk(HWND dialog, int) {
    openSelectedBulletin(dialog);
    dismissDialog(dialog, 1);
}

void bulletinCancel(HWND dialog, int) {
    saveWindowPos(dialog, "BLT.", false);
    dismissDialog(dialog, 0);
}

const CommandEntry kBulletinCommands[] = {
    {1, "Ok", bulletinOk},
    {2, "Cancel", bulletinCancel},
};

MRESULT bulletinsProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("BLTDLGPROC", message);
    switch (message) {
    case WM_INITDLG:
        initBulletins(dialog);
        return 0;
    case WM_CONTROL:
        // Enter on a name opens it and the list stays for the next one.
        if (ushortLow(mp1) == ID_BULLETIN_LIST && ushortHigh(mp1) == LN_ENTER) openSelectedBulletin(dialog);
        return 0;
    case WM_COMMAND:
        if (dispatchCommand(kBulletinCommands, dialog, mp1)) return 0;
        break;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string conferenceListLine(const char* entry) {
    // "%-59s %s" from (display text, whole entry), cut to 66 characters.
    const std::string whole = entry ? entry : "";
    std::string line = whole.size() > kKeyLength ? whole.substr(kKeyLength) : std::string();
    if (line.size() < kDisplayWidth) line.resize(kDisplayWidth, ' ');
    line += ' ' + whole;
    return line.substr(0, kLineLength);
}

std::string showConferenceList(HWND owner) {
    if (runDialog(owner, conferenceListProc, DLG_CONFERENCES, nullptr) < 0) reading.confSelection.clear();
    reading.confListWindow = nullptr;
    return reading.confSelection;
}

int showBulletins(HWND owner) { return runDialog(owner, bulletinsProc, DLG_BULLETINS, nullptr); }
}  // namespace qvx
