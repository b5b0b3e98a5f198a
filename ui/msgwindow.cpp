// msgwindow.cpp - the message window (template 60): one message at a time,
// header fields at the top, the body in an owner-drawn list, the command
// buttons at the top right. It chooses conferences (WM_SELECTCONF), walks
// messages and search hits, and keeps its placement and body font in the
// profile under "MSG.".
//
// The keys of the window are in keys.cpp; the template in
// templates_message.cpp.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "packet/packet.h"
#include "ui/ui.h"

namespace qvx {

ReadingState reading;

std::string (*chooseConference)(HWND owner) = showConferenceList;

namespace {

enum : int {
    BODY_WIDTH = 130,       // display lines are wrapped here
    WELCOME_LINE_MAX = 200, // characters kept of a welcome file's line
    SUBJECT_WIDTH = 25,
};

const char* const kFontNames[] = {"10.System Proportional", "10.System Monospaced"};

// What the window keeps between messages.
struct MessageWindowState {
    bool welcomeShown = true;    // the body shows the welcome file: no quote colours
    std::string welcomePath;     // the welcome file shown in the body, until it is read
    SizableFrame frame;          // no bottom controls: the placement table lays out
    bool replyBusy = false;
    int lastWidth = -101, lastHeight = -1001;  // the first layout always runs
    int bodyLineCount = 0;
    bool hitShown = false;       // the message shown was reached by hit walking
    bool hitSelected = false;    // Find selected a hit that "~Next" reads
    std::int32_t restorePosition = 0;
    std::string highlight;       // prepared search expression (CP437); empty: none
    bool selectPending = false;  // a WM_SELECTCONF is on its way
};
MessageWindowState mw;

// Asks for the conference list once: two quick keys at the end of a
// conference must not bring it back after the user has left it.
void askForConference(HWND dialog) {
    if (mw.selectPending) return;
    mw.selectPending = true;
    postMessage(dialog, WM_SELECTCONF, 0, 0);
}

HeaderIndex* index() { return g.visit.headerIndex; }
AppConfig& config() { return *g.config; }

std::string fieldText(const char* cp437) {
    std::string text(cp437);
    trimRight(text);
    return cp437ToUtf8(text);
}

// A header field of the current message, long when the packet gave it so,
// in the message's own encoding.
std::string messageField(const CurrentMessage& m, const std::string& bytes) { return messageTextToUtf8(bytes, m.utf8); }

// A body line of a UTF-8 message for the screen: its characters as they
// are, controls as their glyphs, stray bytes read as CP437.
std::string utf8BodyLineText(const std::string& bytes) {
    const std::string clean = stripAnsiSequences(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < clean.size()) {
        const unsigned char c = static_cast<unsigned char>(clean[i]);
        const int len = utf8SequenceLength(std::string_view(clean).substr(i));
        if (len > 1) {
            out.append(clean, i, static_cast<std::size_t>(len));
            i += static_cast<std::size_t>(len);
            continue;
        }
        if ((c >= 0x01 && c < 0x20 && c != '\t') || c == 0x7F || c >= 0x80)
            appendUtf8(out, c >= 0x80 ? cp437ToUnicode(c) : cp437GlyphToUnicode(c));
        else if (c != 0)
            out += static_cast<char>(c);
        ++i;
    }
    return out;
}

// A conference-list choice that names a folder area: its key is a letter
// and four digits.
bool isAreaKey(const std::string& selection) {
    if (selection.size() < 5 || selection[0] < 'A' || selection[0] > 'Z') return false;
    for (int i = 1; i < 5; ++i)
        if (selection[static_cast<std::size_t>(i)] < '0' || selection[static_cast<std::size_t>(i)] > '9') return false;
    return true;
}

// The prepared (upper-cased, CP437) form of the search text, for
// highlighting; empty when there is no search text.
std::string preparedSearchText() {
    if (reading.searchText.empty()) return {};
    std::string text = utf8ToCp437(reading.searchText);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    prepareExpression(buffer.data());
    return buffer.data();
}

// The body lines of a message text: split at the QWK line end (and line
// feeds, which some boards send), carriage returns dropped, ANSI sequences
// removed, wrapped at BODY_WIDTH characters. In UTF-8 text a 0xE3 that
// starts a character is no line end.
std::vector<std::string> bodyLines(const char* text, std::int32_t length, bool utf8) {
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
        std::string clean = stripAnsiSequences(line);
        do {
            const std::size_t cut = utf8 ? utf8PrefixLength(clean, BODY_WIDTH) : std::min<std::size_t>(clean.size(), BODY_WIDTH);
            lines.push_back(clean.substr(0, cut));
            clean.erase(0, cut);
        } while (!clean.empty());
        line.clear();
    };
    for (std::int32_t i = 0; text && i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (utf8 && c == QWK_LINE_END &&
            utf8SequenceLength(std::string_view(text + i, static_cast<std::size_t>(length - i))) == 3) {
            line.append(text + i, 3);
            i += 2;
        } else if (c == QWK_LINE_END || c == '\n') {
            flush();
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
    }
    trimRight(line);
    if (!line.empty()) flush();
    return lines;
}

// The packet's welcome file in the body (a missing one leaves it empty).
void showWelcome(HWND dialog) {
    const std::string& name = index()->welcomeFile;
    if (!isPlainFileName(name)) return;
    const std::string path = findFileCaseless(index()->directory + name);
    if (path.empty()) return;
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return;
    mw.welcomePath = path;
    setWindowFont(controlOf(dialog, ID_MSG_BODY), kFontNames[1]);
    listClear(dialog, ID_MSG_BODY);
    std::string line;
    auto add = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        listInsert(dialog, ID_MSG_BODY, bodyLineText(line.substr(0, WELCOME_LINE_MAX)));
        line.clear();
    };
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n')
            add();
        else if (c != 0x1A)  // DOS end-of-file mark
            line += static_cast<char>(c);
    }
    if (!line.empty()) add();
    std::fclose(f);
}

// The blank lines after a body: a body that fits the list gets none (Space
// moves on at once); a longer one gets what makes its last page a whole
// page, so that paging never lands on a page of blanks. With search words
// a page of them, so that a hit near the end can stand at the top.
int fillerLines(HWND window) {
    const int page = listPageSize(window, ID_MSG_BODY);
    if (!reading.searchText.empty()) return page;
    if (mw.bodyLineCount <= page) return 0;
    return (page - mw.bodyLineCount % page) % page;
}

// Reads the message at the current index; 0 or readNextMessage's error.
int readMessageAt(std::uint16_t skipMask) { return readNextMessage(index(), skipMask, TEXT_READ); }

// ---------------------------------------------------------------------------
// Conference choice

int openChosenConference(HWND) {
    const int rc = openConference(index(), reading.confSelection.c_str(), reading.confPosition, 1,
                                   config().bbsBaseDir.c_str());
    return rc < 0 ? rc : 0;
}

// Whether the packet's message file will never be whole (its unpack
// failed or was cancelled, and the user was told): the packet closes.
bool closeBrokenPacket(HWND dialog) {
    if (!lateUnpackFailed()) return false;
    saveWindowPos(dialog, "MSG.", false);
    dismissDialog(dialog, 1);
    return true;
}

void selectConference(HWND dialog) {
    if (closeBrokenPacket(dialog)) return;
    HeaderIndex* idx = index();
    // The welcome screen would sit behind the modal conference list: it is
    // shown where it can be read and scrolled first.
    if (!mw.welcomePath.empty()) {
        const std::string path = std::exchange(mw.welcomePath, std::string());
        viewTextFile(dialog, path);
    }
    stopSearch(idx);
    reading.confSelection.clear();
    reading.searchText.clear();
    mw.highlight.clear();
    mw.hitShown = false;

    bool resume = false;
    const std::int32_t lastConf = lastConference(idx), lastPos = lastPosition(idx);
    if (mw.welcomeShown && (lastConf != 0 || lastPos != 0)) {
        resume = config().optG ||
                 askConfirm(dialog, DLG_QUESTION, "Would you like to return to", "your previous reading position?") == 1;
    }
    if (resume) {
        const char* line = lastConf > 0 ? idx->confDisplay.seek(lastConf - 1) : nullptr;
        if (line) {
            reading.confPosition = lastConf;
            mw.restorePosition = lastPos;
            reading.confSelection = line;
        } else {
            resume = false;
        }
    }
    if (!resume) reading.confSelection = chooseConference(dialog);
    mw.welcomeShown = false;
    reading.confListWindow = nullptr;

    if (reading.confSelection.empty()) {
        saveWindowPos(dialog, "MSG.", false);
        dismissDialog(dialog, 1);
        return;
    }
    if (reading.confSelection != "!") {
        if (!runProgress(dialog, DLG_BUILDING_INDEX, openChosenConference)) {
            if (closeBrokenPacket(dialog)) return;
            // The previous conference (if any) stays open; the user chooses again.
            showError("Cannot open the conference %.40s", reading.confSelection.c_str());
            mw.restorePosition = 0;
            askForConference(dialog);
            return;
        }
        if (config().messageSortOrder == 1) sortConferenceBySubject(idx);
        reading.hitMode = false;
    } else {
        // A search of every conference: its first hit is shown, and counted.
        mw.hitShown = true;
    }
    const bool resumed = mw.restorePosition > 0;
    if (resumed) setCurrentIndex(idx, mw.restorePosition - 1);
    mw.restorePosition = 0;
    if (readMessageAt(static_cast<std::uint16_t>(config().optSK)) != 0) {
        // A stored position the conference cannot be read at leaves the
        // choice to the user instead of closing the packet.
        if (resumed) {
            setLastPosition(idx, 0);
            askForConference(dialog);
            return;
        }
        dismissDialog(dialog, 1);
        return;
    }
    sendMessage(dialog, WM_SETBODYFONT, 0, 0);
    // A folder area shows why its messages are in it: its search words
    // are highlighted.
    if (isAreaKey(reading.confSelection) && config().optPO) {
        reading.searchText = cp437ToUtf8(areaSearchText(idx, reading.confSelection.c_str()));
        mw.highlight = preparedSearchText();
    }
    setFocus(controlOf(dialog, CMD_NEXT));
    displayMessage(dialog, 1);
}

// ---------------------------------------------------------------------------
// Commands

// After a hit walk moved the current index: read and show, beeping when the
// read fails.
void showHit(HWND dialog) {
    if (readMessageAt(static_cast<std::uint16_t>(config().optSK)) != 0) {
        beep(BEEP_WARNING);
        return;
    }
    mw.hitShown = true;
    displayMessage(dialog, 1);
}

void readOnward(HWND dialog) {
    if (readMessageAt(static_cast<std::uint16_t>(config().optSK)) != 0) {
        askForConference(dialog);
        return;
    }
    displayMessage(dialog, 1);
}

void commandNext(HWND dialog, int) {
    if (reading.hitMode) {
        if (!nextHit(index())) {
            beep(BEEP_WARNING);
            return;
        }
        mw.hitShown = true;
        if (readMessageAt(static_cast<std::uint16_t>(config().optSK)) != 0) {
            askForConference(dialog);
            return;
        }
        displayMessage(dialog, 1);
        return;
    }
    mw.hitShown = mw.hitSelected;
    mw.hitSelected = false;
    readOnward(dialog);
}

void commandPrev(HWND dialog, int) {
    if (reading.hitMode) {
        if (!prevHit(index())) {
            beep(BEEP_WARNING);
            return;
        }
        showHit(dialog);
        return;
    }
    stepBack(index());
    mw.hitShown = false;
    readOnward(dialog);
}

// The reply sequence; afterwards the window goes on as the mode asks: back
// to the conference list after a reply asked for at start or without a
// packet, else the message again.
void commandReply(HWND dialog, int) {
    mw.replyBusy = true;
    const int rc = replyToMessage(dialog);
    const bool atStart = g.visit.replyOnEntry != 0, replyOnly = g.visit.replyOnlyMode != 0;
    g.visit.replyOnEntry = 0;
    if (atStart || replyOnly) {
        g.visit.replyOnlyMode = 0;
        mw.replyBusy = false;
        askForConference(dialog);
        return;
    }
    mw.replyBusy = false;
    if (rc == 1 || rc == 0) {
        rereadCurrent(index());
        if (readMessageAt(0) == 0) displayMessage(dialog, index()->conf.replyMode ? 1 : 0);
    }
}

void commandIndex(HWND dialog, int) {
    // After a search of every conference no conference is open: its lines
    // would be those of the conference read before.
    if (index()->conf.noConference) {
        beep(BEEP_WARNING);
        return;
    }
    if (runIndexWindow(dialog)) displayMessage(dialog, 1);
}

void commandFind(HWND dialog, int) {
    askSearchText(dialog, reading.searchText);
    mw.highlight = preparedSearchText();
    if (reading.searchText.empty()) return;
    const std::string expression = utf8ToCp437(reading.searchText);
    const int rc = startSearch(index(), expression.c_str());
    if (rc < 0) {
        showError("The search could not be started");
        return;
    }
    if (rc == 0) {
        beep(BEEP_WARNING);
        return;
    }
    // The first hit is the current index; "~Next" reads it.
    mw.hitSelected = true;
    postMessage(dialog, WM_COMMAND, mpFromShorts(CMD_NEXT, 0), mpFromShorts(CMDSRC_OTHER, 0));
}

void commandSubjectIndex(HWND dialog, int) { postMessage(dialog, WM_SHOWTHREAD, 0, 0); }

void commandFindNext(HWND dialog, int) {
    if (reading.searchText.empty()) {
        rereadCurrent(index());
        return;
    }
    if (!nextHit(index())) {
        beep(BEEP_WARNING);
        rereadCurrent(index());
        return;
    }
    showHit(dialog);
}

void commandSubjectForward(HWND dialog, int) {
    if (config().messageSortOrder != 1) return;
    char subject[SUBJECT_WIDTH + 1];
    std::memcpy(subject, index()->current.subject, sizeof subject);
    if (readMessageAt(0) != 0) {
        postMessage(dialog, WM_COMMAND, mpFromShorts(CMD_NEXT, 0), mpFromShorts(CMDSRC_OTHER, 0));
        return;
    }
    mw.hitShown = false;
    if (compareSubjects(subject, index()->current.subject) == 0)
        displayMessage(dialog, 1);
    else
        postMessage(dialog, WM_SHOWTHREAD, 0, 0);
}

void commandFont(HWND dialog, int) {
    reading.bodyFontChoice = reading.bodyFontChoice ? 0 : 1;
    sendMessage(dialog, WM_SETBODYFONT, 0, 0);
    writeProfileWord(g.profile, "MSG.", "FONT", static_cast<std::int16_t>(reading.bodyFontChoice));
}

void commandChooseAgain(HWND dialog, int) { askForConference(dialog); }

// Replies and folder messages are killed here.
void commandKill(HWND dialog, int) { killCurrentReply(dialog); }

void commandPageDown(HWND dialog, int) { scrollBody(dialog, SB_PAGEDOWN); }
void commandPageUp(HWND dialog, int) { scrollBody(dialog, SB_PAGEUP); }

const CommandEntry kMessageCommands[] = {
    {CMD_NEXT, "Next", commandNext},
    {CMD_PREV, "Prev", commandPrev},
    {CMD_REPLY, "Reply", commandReply},
    {CMD_INDEX, "Index", commandIndex},
    {CMD_FIND, "Find", commandFind},
    {CMD_SUBJECT_INDEX, "SubjIdx", commandSubjectIndex},
    {CMD_FIND_NEXT, "FindNext", commandFindNext},
    {CMD_SUBJECT_FORWARD, "SubjFwd", commandSubjectForward},
    {CMD_FONT, "Font", commandFont},
    {1, "Ok", commandChooseAgain},
    {2, "Cancel", commandChooseAgain},
    {CMD_KILL, "Kill", commandKill},
    {CMD_PAGE_DOWN, "PageDown", commandPageDown},
    {CMD_PAGE_UP, "PageUp", commandPageUp},
};

// ---------------------------------------------------------------------------
// Layout

struct Placement {
    int id;
    int fromRight;  // dialog units left of the right edge; 0: x unchanged
    int belowTop;   // dialog units below the top edge
};
const Placement kPlacements[] = {
    {100, 0, 20}, {101, 0, 20}, {ID_MSG_NUMBER, 0, 20}, {ID_MSG_REFERENCE, 0, 20}, {ID_MSG_STATUS, 0, 20},
    {102, 0, 28}, {103, 0, 28}, {ID_MSG_DATE, 0, 28}, {ID_MSG_STATUS_TEXT, 0, 28},
    {104, 0, 36}, {ID_MSG_FROM, 0, 36},
    {105, 0, 44}, {ID_MSG_TO, 0, 44},
    {106, 0, 52}, {ID_MSG_SUBJECT, 0, 52},
    {107, 0, 60}, {ID_MSG_CONF, 0, 60}, {ID_MSG_HITS, 0, 60},
    {CMD_NEXT, 158, 26}, {CMD_REPLY, 106, 26}, {CMD_PREV, 54, 26},
    {CMD_INDEX, 158, 42}, {CMD_FIND, 106, 42}, {CMD_SUBJECT_INDEX, 54, 42},
    {CMD_FIND_NEXT, 158, 58}, {CMD_SUBJECT_FORWARD, 106, 58}, {2, 54, 58},
    {CMD_FONT, 180, 58},
};

void layout(HWND dialog) {
    const WindowRect client = clientRect(dialog);
    if (client.cx == mw.lastWidth && client.cy == mw.lastHeight) return;
    mw.lastWidth = client.cx;
    mw.lastHeight = client.cy;
    for (const Placement& p : kPlacements) {
        HWND control = controlOf(dialog, p.id);
        if (!control) continue;
        WindowRect rect = windowRect(control);
        if (p.fromRight) rect.x = client.cx - dialogUnitsX(dialog, p.fromRight);
        rect.y = client.cy - dialogUnitsY(dialog, p.belowTop);
        setWindowPos(control, rect, true, false);
    }
    const WindowRect body{dialogUnitsX(dialog, 8), dialogUnitsY(dialog, 4), client.cx - dialogUnitsX(dialog, 12),
                          client.cy - dialogUnitsY(dialog, 66)};
    setWindowPos(controlOf(dialog, ID_MSG_BODY), body, true, true);
    frameLaidOut(mw.frame, dialog);
}

// ---------------------------------------------------------------------------
// Drawing

struct Hit {
    std::int32_t offset, length;
};

void collectHit(std::int32_t offset, std::int32_t length, void* context) {
    static_cast<std::vector<Hit>*>(context)->push_back({offset, length});
}

// Draws text at rect's left edge and moves the edge past it.
void drawPiece(HWND body, OwnerItem* item, WindowRect& rect, const std::string& cp437, int foreground, int background,
               unsigned flags) {
    if (cp437.empty()) return;
    const std::string text = bodyLineText(cp437);
    drawText(item->painter, rect, text, foreground, background, flags);
    const int width = textWidth(body, text);
    rect.x += width;
    rect.cx = std::max(0, rect.cx - width);
}

MRESULT drawBodyItem(HWND dialog, OwnerItem* item) {
    HWND body = item->control;
    const std::string utf8 = listItemText(dialog, ID_MSG_BODY, item->index);
    const BodyLineStyle style = bodyLineStyle(isQuotedBodyLine(utf8));
    unsigned flags = style.flags | (style.halftone ? unsigned(DT_HALFTONE) : 0u);
    WindowRect rect = item->rect;
    const std::string line = utf8ToCp437(utf8);
    std::vector<Hit> hits;
    if (!mw.highlight.empty() && !line.empty()) findTermHits(mw.highlight.c_str(), line.c_str(), collectHit, &hits);
    // Hits are drawn piece by piece in CP437; a line of characters CP437
    // lacks (a UTF-8 message) is drawn whole rather than turned into '?'.
    if (!hits.empty() && !mw.welcomeShown && index()->current.utf8 && bodyLineText(line) != utf8) hits.clear();
    if (hits.empty()) {
        drawText(item->painter, rect, utf8, style.foreground, style.background, flags);
    } else {
        // The whole line is erased first; the pieces then draw over it.
        drawText(item->painter, rect, "", style.foreground, style.background, flags);
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.offset < b.offset; });
        const int hitColor = config().optPM[3];
        int hitFore = style.foreground, hitBack = hitColor;
        if (hitColor == COLOR_UNSET) {
            hitFore = style.background == COLOR_UNSET ? SYSCLR_WINDOW : style.background;
            hitBack = style.foreground == COLOR_UNSET ? SYSCLR_WINDOWTEXT : style.foreground;
        }
        std::int32_t done = 0;
        for (const Hit& hit : hits) {
            if (hit.offset < done || hit.length <= 0) continue;  // overlapping terms: the first wins
            drawPiece(body, item, rect, line.substr(done, hit.offset - done), style.foreground, style.background, flags);
            drawPiece(body, item, rect, line.substr(hit.offset, hit.length), hitFore, hitBack, flags | DT_ERASERECT);
            done = hit.offset + hit.length;
        }
        drawPiece(body, item, rect, line.substr(std::min<std::size_t>(done, line.size())), style.foreground,
                  style.background, flags);
    }
    // The list's own selection look is not wanted here.
    item->selected = false;
    return 1;
}

// ---------------------------------------------------------------------------
// The procedure

void initDialog(HWND dialog) {
    mw = MessageWindowState{};
    frameInit(mw.frame, dialog, "MSG.", {});
    restoreWindowPos(dialog, "MSG.");
    std::int16_t font = 0;
    if (readProfileWord(g.profile, "MSG.", "FONT", &font)) reading.bodyFontChoice = font ? 1 : 0;
    g.mainWindow = dialog;
    reading.messageWindow = dialog;
    if (config().optPM[0] != COLOR_UNSET) setWindowColors(controlOf(dialog, ID_MSG_BODY), COLOR_UNSET, config().optPM[0]);
    if (!(config().optG && lastConference(index()) > 0 && lastPosition(index()) > 0)) showWelcome(dialog);
    sendMessage(dialog, WM_MSGLAYOUT, 0, 0);
    if (g.visit.replyOnEntry && !mw.replyBusy) {
        mw.replyBusy = true;
        postMessage(dialog, WM_COMMAND, mpFromShorts(CMD_REPLY, 0), mpFromShorts(CMDSRC_OTHER, 0));
    } else {
        askForConference(dialog);
    }
}

void showThread(HWND dialog) {
    if (index()->conf.noConference) {
        beep(BEEP_WARNING);
        return;
    }
    if (!runThreadSummary(dialog)) return;
    if (readMessageAt(0) != 0) return;
    mw.hitShown = false;
    displayMessage(dialog, 1);
}

MRESULT messageDlgProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("Message", message);
    switch (message) {
    case WM_INITDLG:
        initDialog(dialog);
        return 0;
    case WM_SELECTCONF:
        mw.selectPending = false;
        selectConference(dialog);
        return 0;
    case WM_SHOWTHREAD:
        showThread(dialog);
        return 0;
    case WM_MSGLAYOUT:
        layout(dialog);
        return 0;
    case WM_SETBODYFONT:
        setWindowFont(controlOf(dialog, ID_MSG_BODY), kFontNames[reading.bodyFontChoice ? 1 : 0]);
        return 0;
    case WM_ADJUSTWINDOWPOS:
        frameMoved(mw.frame, dialog, WM_MSGLAYOUT);
        break;
    case WM_MEASUREITEM:
        if (ushortLow(mp1) == ID_MSG_BODY) return fontHeight(controlOf(dialog, ID_MSG_BODY));
        break;
    case WM_DRAWITEM:
        if (ushortLow(mp1) == ID_MSG_BODY) return drawBodyItem(dialog, reinterpret_cast<OwnerItem*>(mp2));
        break;
    case WM_COMMAND:
        if (dispatchCommand(kMessageCommands, dialog, mp1)) return 0;
        return 0;  // a command of no feature here must not end the window
    case WM_TRANSLATEACCEL:
        // Space pages the body even while a push button has the focus.
        if ((ushortLow(mp1) & (KC_CHAR | KC_VIRTUALKEY | KC_KEYUP)) == (KC_CHAR | KC_VIRTUALKEY) &&
            ushortLow(mp2) == ' ' && !(ushortLow(mp1) & (KC_CTRL | KC_ALT))) {
            spaceKey(dialog);
            return 1;
        }
        return 0;
    case WM_CHAR:
        return messageKey(dialog, mp1, mp2);
    case WM_CLOSE:
        // Closing the window leaves the program as X does: after asking.
        if (askConfirm(dialog, DLG_EXIT_NOW) != 1) return 0;
        saveWindowPos(dialog, "MSG.", false);
        writeProfileWord(g.profile, "MSG.", "FONT", static_cast<std::int16_t>(reading.bodyFontChoice));
        g.visit.exitNowFlag = -1;
        dismissDialog(dialog, 1);
        return 0;
    case WM_DESTROY:
        stopSearch(index());
        if (g.mainWindow == dialog) g.mainWindow = nullptr;
        reading.messageWindow = nullptr;
        break;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

}  // namespace

std::string bodyLineText(const std::string& cp437) {
    const std::string clean = stripAnsiSequences(cp437);
    std::string out;
    std::string run;
    for (unsigned char c : clean) {
        if ((c >= 0x01 && c < 0x20 && c != '\t') || c == 0x7F) {
            out += cp437ToUtf8(run);
            run.clear();
            appendUtf8(out, cp437GlyphToUnicode(c));
        } else if (c != 0) {
            run += static_cast<char>(c);
        }
    }
    out += cp437ToUtf8(run);
    return out;
}

BodyLineStyle bodyLineStyle(bool quoted) {
    const auto& pm = config().optPM;
    const int wanted = quoted ? pm[1] : pm[2];
    if (wanted == COLOR_UNSET) return {COLOR_UNSET, COLOR_UNSET, DT_ERASERECT | DT_VCENTER, quoted};
    return {wanted, pm[0], DT_ERASERECT | DT_VCENTER, false};
}

bool isQuotedBodyLine(const std::string& utf8Line) {
    if (mw.welcomeShown) return false;
    const std::string line = utf8ToCp437(utf8Line);
    // Box drawing is a picture, not a quote.
    for (unsigned char c : line)
        if (c >= 0xB3 && c <= 0xDA) return false;
    return isQuotedLine(line.c_str(), 1) != 0;
}

int shownBodyLines() { return mw.bodyLineCount; }

void scrollBody(HWND window, int command) {
    listScroll(window, ID_MSG_BODY, command);
    listScroll(window, ID_MSG_BODY, SB_ENDSCROLL);
}

void displayMessage(HWND window, int refillBody, bool markRead) {
    HeaderIndex* idx = index();
    const CurrentMessage& m = idx->current;
    if (config().optBE && refillBody) {
        const std::string& user = idx->userName;
        const std::size_t n = std::min<std::size_t>(user.size(), SUBJECT_WIDTH);
        bool mine = n > 0;
        for (std::size_t i = 0; mine && i < SUBJECT_WIDTH && m.to[i]; ++i) {
            const unsigned char c = static_cast<unsigned char>(m.to[i]);
            mine = i < n ? std::toupper(c) == std::toupper(static_cast<unsigned char>(user[i])) : c == ' ';
        }
        if (mine && std::strlen(m.to) >= n) beep(BEEP_NOTE);
    }

    std::string statusText = (m.statusChar == '*' || m.statusChar == '+') ? "PRIVATE" : "PUBLIC";
    if (m.statusChar == '-' || m.statusChar == '+') statusText += " (RCVD)";
    setControlText(window, ID_MSG_STATUS_TEXT, statusText);

    setControlText(window, ID_MSG_STATUS, cp437ToUtf8(statusLetters(m.status, idx->conf.replyMode)));

    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%03d", static_cast<int>(m.conference));
    setControlText(window, ID_MSG_CONF,
                   cp437ToUtf8(conferenceName(idx, buffer)) + " (" + std::to_string(m.conference) + ")");
    // Walking the hits of every conference, no conference is open: the
    // message's own number is all there is to show.
    if (idx->conf.noConference)
        std::snprintf(buffer, sizeof buffer, "%s", fieldText(m.number).c_str());
    else
        std::snprintf(buffer, sizeof buffer, "%s (%d/%d)", fieldText(m.number).c_str(),
                      static_cast<int>(idx->conf.currentIndex), static_cast<int>(idx->conf.size / INDEX_RECORD));
    setControlText(window, ID_MSG_NUMBER, buffer);
    setControlText(window, ID_MSG_REFERENCE, fieldText(m.reference));
    setControlText(window, ID_MSG_SUBJECT, messageField(m, fullSubject(m)));
    setControlText(window, ID_MSG_FROM, messageField(m, fullFrom(m)));
    setControlText(window, ID_MSG_TO, messageField(m, fullTo(m)));
    std::snprintf(buffer, sizeof buffer, "%-8s  %-5s", m.date, m.time);
    setControlText(window, ID_MSG_DATE, buffer);

    if (mw.hitShown && idx->hitPosition > 0) {
        const int current = idx->hitPosition + idx->droppedHits;
        const int seen = std::max<int>(idx->storedHits + idx->droppedHits, idx->totalHits.load());
        std::snprintf(buffer, sizeof buffer, "Hit: %d/%d", current, seen);
        setControlText(window, ID_MSG_HITS, buffer);
    } else {
        setControlText(window, ID_MSG_HITS, "");
    }

    int hitLine = -1;
    if (refillBody) {
        mw.highlight = preparedSearchText();
        listClear(window, ID_MSG_BODY);
        const std::vector<std::string> lines = bodyLines(m.text.get(), m.textLength, m.utf8);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string matched = m.utf8 ? utf8MessageToCp437(lines[i]) : lines[i];
            if (hitLine < 0 && !mw.highlight.empty() && findTermHits(mw.highlight.c_str(), matched.c_str(), nullptr, nullptr))
                hitLine = i > 0 ? static_cast<int>(i) - 1 : 0;
            listInsert(window, ID_MSG_BODY, m.utf8 ? utf8BodyLineText(lines[i]) : bodyLineText(lines[i]));
        }
        mw.bodyLineCount = static_cast<int>(lines.size());
        for (int i = 0, n = fillerLines(window); i < n; ++i) listInsert(window, ID_MSG_BODY, "");
        // Every message starts at its first line (or the line before its
        // first hit): the list keeps its scroll position through a clear.
        listSetTopIndex(window, ID_MSG_BODY, std::max(hitLine, 0));
    }
    if (markRead) setStatus(idx, STATUS_READ);
}

int runMessageWindow(HWND owner) {
    if (!g.visit.headerIndex || !g.config) return 1;
    return runDialog(owner, messageDlgProc, DLG_MESSAGE, nullptr);
}
}  // namespace qvx
