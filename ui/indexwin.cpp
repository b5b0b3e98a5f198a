// indexwin.cpp - the index window (template 750) and the thread summary
// (template 900): two modal lists that move the open conference's current
// index for the message window.
//
// Both read the open conference's message lines (g.visit.headerIndex->messageLines,
// CP437). The index window shows each line from its mark on, in a
// monospaced font, a piece per column so that the columns line up whatever
// the characters (columns of the marked text, 0-based):
//
//   COLUMN  MEANING                          DRAWN AT CHARACTER
//   0       mark, "*" for any mark           0
//   1-7     message number                   1
//   8-24    From, with a blank either side   8
//   25-39   To                               25
//   41-65   Subject                          41
//   68-71   flags                            (not drawn)
//   72-     date and time (wide lines)       67
//
// A thread line is "%-70s%-4d%c " of the group text "%s (%d/%d)" (subject,
// read, total), the 0-based index of the group's first message, and "*"
// when every message of the group is read:
//
//   "Hello (1/3)" + 59 blanks + "2   " + " " + " "
//
// From index 10000 on the number takes five characters and the all-read
// mark follows it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

constexpr std::size_t kLineMark = LINE_MARK;
constexpr std::size_t kLineSubject = LINE_SUBJECT;
constexpr std::size_t kSubjectWidth = 25;
constexpr std::size_t kIndexFetch = 89;    // characters of a line the index window draws
constexpr std::size_t kThreadFetch = 78;   // and the thread summary
constexpr std::size_t kThreadIndex = 70;   // thread line: the first message's index
constexpr std::size_t kThreadMark = 74;    // thread line: the all-read mark (index below 10000)
constexpr int kTextLeft = 2;               // pixels before an item's first character
constexpr int kListFrame = 2;              // a list box's frame inside its rectangle
constexpr int kCountInset = 160;           // thread count: left edge of its rectangle

// ---------------------------------------------------------------------------
// Index window

// A piece of the marked text drawn at a fixed character column; last -1
// runs to the end of the text.
struct IndexPiece {
    std::size_t first;
    int last;
    int column;
};
const IndexPiece kIndexPieces[] = {
    {0, 0, 0}, {1, 7, 1}, {8, 24, 8}, {25, 39, 25}, {41, 65, 41}, {72, -1, 67},
};
// The pieces long fields replace, and the date's, which moves right of a
// long subject.
constexpr std::size_t kPieceFrom = 2, kPieceTo = 3, kPieceSubject = 4, kPieceDate = 5;
constexpr std::size_t kNameChars = 15;
constexpr int kSubjectMaxChars = 80;

// Characters (not bytes) of UTF-8 text.
int utf8Length(const std::string& text) {
    int n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// The first chars characters of UTF-8 text.
std::string utf8Cut(const std::string& text, std::size_t chars) {
    std::size_t at = 0, n = 0;
    while (at < text.size()) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n++ == chars) break;
        ++at;
    }
    return text.substr(0, at);
}

// Where each heading goes: the column of the text it names.
struct HeadingColumn {
    int id;
    int column;
};
const HeadingColumn kHeadings[] = {
    {ID_INDEX_HEAD_NUMBER, 1},
    {ID_INDEX_HEAD_FROM, 9},
    {ID_INDEX_HEAD_TO, 25},
    {ID_INDEX_HEAD_SUBJECT, 41},
};

// What the index window keeps while it runs (one at a time).
struct IndexWindow {
    SizableFrame frame;              // the buttons stay at the bottom
    int lastCx = -1, lastCy = -1;    // dialog size at the last layout
    int charWidth = 8;               // a character cell of the list's font
    int pieceX[std::size(kIndexPieces)] = {};  // pixels from an item's left edge
    std::vector<std::string> lines;  // CP437 marked texts, the mark made "*"
    // Long From, To and Subject of each line (UTF-8 for the screen; empty:
    // the line's own column), and the widest subject in characters.
    std::vector<std::string> froms, tos, subjects;
    int subjectChars = 25;
};
IndexWindow s_index;

int listIndexAtCurrent() { return g.visit.headerIndex ? g.visit.headerIndex->conf.currentIndex - 1 : LIT_NONE; }

// Stretches list id from just above button 1 up to where its top already
// is (its distance from the dialog's top edge stays as the template has
// it), 8 pixels in from the left, 20 narrower than the dialog. A dialog
// too low for it leaves the list empty at its top, so that the top is
// still there when the dialog grows again.
void stretchList(HWND dialog, int id) {
    const WindowRect frame = windowRect(dialog);
    const WindowRect button = windowRect(controlOf(dialog, 1));
    HWND list = controlOf(dialog, id);
    const WindowRect old = windowRect(list);
    const int top = old.y + old.cy;
    WindowRect rect{8, button.y + button.cy + 8, std::max(0, frame.cx - 20), 0};
    rect.cy = std::max(0, top - rect.y);
    if (rect.cy == 0) rect.y = top;
    setWindowPos(list, rect, true, true);
}

// Where a character column of the list's font starts, in pixels from an
// item's left edge. Measured over the whole run: a cell is rarely a whole
// number of pixels.
int columnX(HWND list, int column) { return kTextLeft + textWidth(list, std::string(column, '0')); }

void fillIndex(HWND dialog) {
    listClear(dialog, ID_INDEX_LIST);
    s_index.lines.clear();
    HeaderIndex* index = g.visit.headerIndex;
    if (!index || !index->messageLines) return;
    std::int32_t n = 0;
    for (const char* line : *index->messageLines) {
        std::string text = std::strlen(line) > kLineMark ? std::string(line + kLineMark) : std::string(" ");
        if (text[0] != ' ') text[0] = '*';
        const LongFields longFields = lineLongFields(index, n++, line);
        auto shown = [&](const std::string& bytes) { return bytes.empty() ? bytes : messageTextToUtf8(bytes, longFields.utf8); };
        s_index.froms.push_back(shown(longFields.from));
        s_index.tos.push_back(shown(longFields.to));
        s_index.subjects.push_back(shown(longFields.subject));
        s_index.subjectChars = std::clamp(utf8Length(s_index.subjects.back()), s_index.subjectChars, kSubjectMaxChars);
        listInsert(dialog, ID_INDEX_LIST, cp437ToUtf8(text));
        s_index.lines.push_back(std::move(text));
    }
    const int shown = listIndexAtCurrent();
    if (shown >= 0 && shown < int(s_index.lines.size())) listSelect(dialog, ID_INDEX_LIST, shown);
}

MRESULT drawIndexItem(OwnerItem* item) {
    const int fore = item->selected ? SYSCLR_HILITEFOREGROUND : SYSCLR_WINDOWTEXT;
    const int back = item->selected ? SYSCLR_HILITEBACKGROUND : SYSCLR_WINDOW;
    const WindowRect& r = item->rect;
    drawText(item->painter, r, "", fore, back, DT_ERASERECT);
    if (item->index < 0 || item->index >= int(s_index.lines.size())) return 1;
    const std::string text = s_index.lines[item->index].substr(0, kIndexFetch);
    const int cell = s_index.charWidth;
    const std::size_t n = static_cast<std::size_t>(item->index);
    for (const IndexPiece& piece : kIndexPieces) {
        if (piece.first >= text.size()) continue;
        const std::size_t i = static_cast<std::size_t>(&piece - kIndexPieces);
        const std::size_t end = piece.last < 0 ? text.size() : std::min(text.size(), std::size_t(piece.last) + 1);
        int width = int(end - piece.first + 1) * cell;
        std::string shown = cp437ToUtf8(text.substr(piece.first, end - piece.first));
        // Long fields in place of the header's: names cut to their column,
        // the subject as wide as the widest of the conference.
        const std::string* longField = i == kPieceFrom ? &s_index.froms[n] : i == kPieceTo ? &s_index.tos[n]
                                     : i == kPieceSubject ? &s_index.subjects[n] : nullptr;
        if (longField && !longField->empty()) {
            if (i == kPieceSubject) {
                shown = utf8Cut(*longField, static_cast<std::size_t>(s_index.subjectChars));
                width = (s_index.subjectChars + 1) * cell;
            } else {
                shown = (i == kPieceFrom ? " " : "") + utf8Cut(*longField, kNameChars);
            }
        }
        const WindowRect at{r.x + s_index.pieceX[i], r.y, width, r.cy};
        drawText(item->painter, at, shown, fore, back, DT_LEFT | DT_VCENTER);
    }
    return 1;
}

// WM_LAYOUT of the index window: the list between the buttons and the
// headings, the headings over their columns. Moving alone lays out nothing.
void layoutIndex(HWND dialog) {
    const WindowRect frame = windowRect(dialog);
    if (frame.cx == s_index.lastCx && frame.cy == s_index.lastCy) {
        s_index.frame.layoutDone = true;
        return;
    }
    s_index.lastCx = frame.cx;
    s_index.lastCy = frame.cy;
    frameKeepBottom(s_index.frame, dialog);
    stretchList(dialog, ID_INDEX_LIST);
    const WindowRect list = windowRect(controlOf(dialog, ID_INDEX_LIST));
    for (const HeadingColumn& heading : kHeadings) {
        HWND control = controlOf(dialog, heading.id);
        WindowRect rect = windowRect(control);
        rect.x = list.x + kListFrame + columnX(controlOf(dialog, ID_INDEX_LIST), heading.column);
        rect.cx = std::max(rect.cx, textWidth(control, controlText(dialog, heading.id)) + 2);
        setWindowPos(control, rect, true, true);
    }
    frameLaidOut(s_index.frame, dialog);
}

// Positions the open conference on line n and reads that message as the
// message window expects it (skip mask 0, with its text). false, with a
// beep, when there is no such line.
bool readIndexLine(int n) {
    if (!g.visit.headerIndex || n < 0 || n >= int(s_index.lines.size())) {
        beep(BEEP_WARNING);
        return false;
    }
    setCurrentIndex(g.visit.headerIndex, n);
    readNextMessage(g.visit.headerIndex, 0, TEXT_READ);
    return true;
}

void indexOk(HWND dialog, int) {
    saveWindowPos(dialog, "INDEX.", true);
    if (readIndexLine(listSelection(dialog, ID_INDEX_LIST))) dismissDialog(dialog, 1);
}

void indexCancel(HWND dialog, int) {
    saveWindowPos(dialog, "INDEX.", true);
    dismissDialog(dialog, 0);
}

const CommandEntry kIndexCommands[] = {
    {1, "Ok", indexOk},
    {2, "Cancel", indexCancel},
};

void initIndex(HWND dialog) {
    s_index = IndexWindow{};
    HWND list = controlOf(dialog, ID_INDEX_LIST);
    setWindowFont(list, "10.System Monospaced");
    s_index.charWidth = std::max(1, textWidth(list, "0"));
    for (std::size_t i = 0; i < std::size(kIndexPieces); ++i) s_index.pieceX[i] = columnX(list, kIndexPieces[i].column);
    frameInit(s_index.frame, dialog, "INDEX.", {1, 2});
    restoreWindowPos(dialog, "INDEX.");
    fillIndex(dialog);
    const int dateColumn = kIndexPieces[kPieceDate].column + s_index.subjectChars - int(kSubjectWidth);
    s_index.pieceX[kPieceDate] = columnX(list, dateColumn);
    sendMessage(dialog, WM_LAYOUT, 0, 0);
}

MRESULT indexProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    if (message != WM_DRAWITEM && message != WM_MEASUREITEM) traceMessage("IndexWindow", message);
    switch (message) {
    case WM_INITDLG:
        initIndex(dialog);
        return 0;
    case WM_LAYOUT:
        layoutIndex(dialog);
        return 0;
    case WM_ADJUSTWINDOWPOS:
        frameMoved(s_index.frame, dialog);
        break;
    case WM_MEASUREITEM:
        return fontHeight(controlOf(dialog, ID_INDEX_LIST));
    case WM_DRAWITEM:
        if (ushortLow(mp1) == ID_INDEX_LIST) return drawIndexItem(reinterpret_cast<OwnerItem*>(mp2));
        return 0;
    case WM_CONTROL:
        if (ushortLow(mp1) == ID_INDEX_LIST && ushortHigh(mp1) == LN_ENTER &&
            readIndexLine(listSelection(dialog, ID_INDEX_LIST))) {
            saveWindowPos(dialog, "INDEX.", true);
            dismissDialog(dialog, 1);
        }
        return 0;
    case WM_COMMAND:
        if (dispatchCommand(kIndexCommands, dialog, mp1)) return 0;
        break;
    case WM_CLOSE:
        indexCancel(dialog, 2);
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// Thread summary

struct ThreadSummary {
    SizableFrame frame;              // the buttons stay at the bottom
    std::vector<std::string> lines;  // CP437 thread lines
    std::vector<std::string> shown;  // each line's long subject (UTF-8), or empty
    bool treeWanted = false;         // the user's choice (profile THREAD. TREE)
    bool tree = false;               // the lines are the reply tree
};
ThreadSummary s_threads;

// The subject field of a message line, zero-terminated where the line
// ends ("" for a line without one); compareSubjects reads at most its 25
// characters.
const char* subjectOf(const char* line) {
    return std::strlen(line) > kLineSubject ? line + kLineSubject : "";
}

// The subject a thread line shows: no leading "RE:" (any case) and the one
// blank after it, nothing blank or control after it.
std::string threadSubject(const char* field) {
    std::string subject(field, std::min(std::strlen(field), kSubjectWidth));
    subject.erase(0, static_cast<std::size_t>(replyPrefixLength(subject.data(), subject.size())));
    while (!subject.empty() && static_cast<unsigned char>(subject.back()) <= ' ') subject.pop_back();
    return subject;
}

// A long subject without its leading "RE:" and trailing blanks.
std::string withoutReplyPrefix(const std::string& subject) {
    std::string s = subject.substr(static_cast<std::size_t>(replyPrefixLength(subject.data(), subject.size())));
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    return s;
}

// Whether two long subjects name one thread: equal after "RE:", letters in
// either case.
bool sameLongSubject(const std::string& a, const std::string& b) {
    return upperCp437(withoutReplyPrefix(a)) == upperCp437(withoutReplyPrefix(b));
}

constexpr std::size_t kThreadSubjectMax = 56;  // leaves room for " (read/total)"

std::string threadLine(const std::string& subject, int read, int total, int first) {
    char counts[48];
    std::snprintf(counts, sizeof counts, " (%d/%d)", read, total);
    std::string line = subject + counts;
    if (line.size() < kThreadIndex) line.resize(kThreadIndex, ' ');
    char tail[24];
    std::snprintf(tail, sizeof tail, "%-4d%c ", first, read == total ? '*' : ' ');
    return line + tail;
}

// Whether a thread line carries the all-read mark: at column 74, or after
// a longer index.
bool threadAllRead(const std::string& line) {
    std::size_t at = kThreadIndex;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    at = std::max(at, kThreadMark);
    return at < line.size() && line[at] == '*';
}

constexpr int kTreeDepthMax = 20;  // deeper replies are drawn at this depth

// The text a message line shows for a column: the long field when there is
// one, else the column's characters.
std::string shownColumn(const std::string& longField, bool utf8, const char* line, std::size_t at, std::size_t width) {
    if (!longField.empty()) return messageTextToUtf8(longField, utf8);
    std::string text = std::strlen(line) > at ? std::string(line + at, std::min(width, std::strlen(line) - at)) : "";
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return cp437ToUtf8(text);
}

// The reply tree: each message under the one it answers, roots and
// siblings in the order of the conference. false when no message of the
// conference names another (the subject groups are shown then).
bool fillTree(HWND dialog, HeaderIndex* index, int shown, int* selectLine) {
    const std::vector<std::int32_t> parents = replyParents(index);
    if (std::none_of(parents.begin(), parents.end(), [](std::int32_t p) { return p >= 0; })) return false;
    std::vector<const char*> lines;
    for (const char* line : *index->messageLines) lines.push_back(line);
    if (lines.size() != parents.size()) return false;
    std::vector<std::vector<std::int32_t>> children(lines.size());
    std::vector<std::int32_t> roots;
    for (std::size_t i = 0; i < parents.size(); ++i)
        (parents[i] >= 0 ? children[static_cast<std::size_t>(parents[i])] : roots).push_back(static_cast<std::int32_t>(i));
    // Depth first without recursion: a hostile chain may be very deep.
    std::vector<std::pair<std::int32_t, int>> stack;
    for (auto r = roots.rbegin(); r != roots.rend(); ++r) stack.push_back({*r, 0});
    while (!stack.empty()) {
        const auto [n, depth] = stack.back();
        stack.pop_back();
        const char* line = lines[static_cast<std::size_t>(n)];
        const LongFields f = lineLongFields(index, n, line);
        std::string text(static_cast<std::size_t>(std::min(depth, kTreeDepthMax)) * 3, ' ');
        if (depth > 0) text += "\u2514 ";
        text += shownColumn(f.from, f.utf8, line, LINE_FROM, 15) + ": " +
                shownColumn(f.subject, f.utf8, line, LINE_SUBJECT, kSubjectWidth);
        const bool read = std::strlen(line) > kLineMark && line[kLineMark] == statusMark(STATUS_READ);
        if (n == shown) *selectLine = int(s_threads.lines.size());
        s_threads.lines.push_back(threadLine("", read ? 1 : 0, 1, n));
        s_threads.shown.push_back(text);
        listInsert(dialog, ID_THREAD_LIST, text);
        const std::vector<std::int32_t>& kids = children[static_cast<std::size_t>(n)];
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, depth + 1});
    }
    return true;
}

void fillThreads(HWND dialog) {
    listClear(dialog, ID_THREAD_LIST);
    s_threads.lines.clear();
    s_threads.shown.clear();
    s_threads.tree = false;
    HeaderIndex* index = g.visit.headerIndex;
    if (!index || !index->messageLines) return;
    const int shown = listIndexAtCurrent();
    int selectLine = LIT_NONE;
    if (s_threads.treeWanted && fillTree(dialog, index, shown, &selectLine)) {
        s_threads.tree = true;
        if (selectLine != LIT_NONE) listSelect(dialog, ID_THREAD_LIST, selectLine);
        return;
    }
    const char* groupFirst = nullptr;
    LongFields groupLong;
    int first = 0, read = 0, total = 0, n = 0;
    auto flush = [&] {
        if (!groupFirst) return;
        std::string subject = threadSubject(subjectOf(groupFirst));
        std::string longSubject;
        if (!groupLong.subject.empty()) {
            longSubject = withoutReplyPrefix(groupLong.subject);
            subject = groupLong.utf8 ? utf8MessageToCp437(longSubject) : longSubject;
            longSubject = messageTextToUtf8(longSubject, groupLong.utf8);
        }
        // The first message's index stays at its column however long the subject.
        if (subject.size() > kThreadSubjectMax) subject.resize(kThreadSubjectMax);
        const std::string line = threadLine(subject, read, total, first);
        listInsert(dialog, ID_THREAD_LIST, longSubject.empty() ? cp437ToUtf8(line) : longSubject);
        s_threads.lines.push_back(line);
        s_threads.shown.push_back(longSubject);
    };
    for (const char* line : *index->messageLines) {
        const LongFields lineLong = lineLongFields(index, n, line);
        const bool sameGroup = groupFirst && (!groupLong.subject.empty() && !lineLong.subject.empty()
                                                  ? sameLongSubject(groupLong.subject, lineLong.subject)
                                                  : compareSubjects(subjectOf(groupFirst), subjectOf(line)) == 0);
        if (!sameGroup) {
            flush();
            groupFirst = line;
            groupLong = lineLong;
            first = n;
            read = total = 0;
        }
        if (std::strlen(line) > kLineMark && line[kLineMark] == statusMark(STATUS_READ)) ++read;
        ++total;
        if (n == shown) selectLine = int(s_threads.lines.size());
        ++n;
    }
    flush();
    if (selectLine != LIT_NONE) listSelect(dialog, ID_THREAD_LIST, selectLine);
}

MRESULT drawThreadItem(OwnerItem* item) {
    if (item->index < 0 || item->index >= int(s_threads.lines.size())) return 0;
    const std::string text = s_threads.lines[item->index].substr(0, kThreadFetch);
    const int fore = item->selected ? SYSCLR_HILITEFOREGROUND : SYSCLR_WINDOWTEXT;
    const int back = item->selected ? SYSCLR_HILITEBACKGROUND : SYSCLR_WINDOW;
    // A thread read to its end is greyed, unless it is the selected one.
    const unsigned tone = !item->selected && threadAllRead(text) ? unsigned(DT_HALFTONE) : 0u;
    if (s_threads.tree) {
        drawText(item->painter, item->rect, s_threads.shown[static_cast<std::size_t>(item->index)], fore, back,
                 DT_LEFT | DT_VCENTER | DT_ERASERECT | tone);
        return 1;
    }
    // The counts are the last parenthesis of the group text: a subject may
    // hold "(" itself.
    std::string group = text.substr(0, kThreadIndex);
    const std::size_t open = group.rfind('(');
    std::string counts;
    if (open != std::string::npos) {
        const std::size_t close = group.find(')', open);
        counts = group.substr(open, close == std::string::npos ? std::string::npos : close - open + 1);
        group.resize(open);
    }
    while (!group.empty() && group.back() == ' ') group.pop_back();
    const WindowRect& r = item->rect;
    const std::string& longSubject = s_threads.shown[static_cast<std::size_t>(item->index)];
    if (longSubject.empty()) {
        drawText(item->painter, r, cp437ToUtf8(group), fore, back, DT_LEFT | DT_VCENTER | DT_ERASERECT | tone);
    } else {
        // A long subject runs under the counts' rectangle: the counts go
        // first, the subject then stops short of them.
        drawText(item->painter, r, "", fore, back, DT_ERASERECT | tone);
    }
    const int inset = std::min(kCountInset, r.cx / 2);
    drawText(item->painter, WindowRect{r.x + inset, r.y, std::max(0, r.cx - inset - 2), r.cy}, counts, fore, back,
             DT_RIGHT | DT_VCENTER | tone);
    if (!longSubject.empty()) {
        const int room = std::max(0, r.cx - textWidth(item->control, counts) - 8);
        drawText(item->painter, WindowRect{r.x, r.y, room, r.cy}, longSubject, fore, back, DT_LEFT | DT_VCENTER | tone);
    }
    return 1;
}

void layoutThreads(HWND dialog) {
    frameKeepBottom(s_threads.frame, dialog);
    stretchList(dialog, ID_THREAD_LIST);
    frameLaidOut(s_threads.frame, dialog);
}

// Positions the open conference on the first message of the selected
// thread, unread: the message window reads it. false, with a beep, when
// nothing is selected.
bool chooseThread(HWND dialog) {
    const int n = listSelection(dialog, ID_THREAD_LIST);
    if (!g.visit.headerIndex || n < 0 || n >= int(s_threads.lines.size())) {
        beep(BEEP_WARNING);
        return false;
    }
    const std::string& line = s_threads.lines[n];
    setCurrentIndex(g.visit.headerIndex, std::int32_t(std::strtol(line.c_str() + kThreadIndex, nullptr, 10)));
    dismissDialog(dialog, 1);
    return true;
}

void threadRead(HWND dialog, int) { chooseThread(dialog); }

// The message window's next read gives the message it shows again.
void threadCancel(HWND dialog, int) {
    if (g.visit.headerIndex) rereadCurrent(g.visit.headerIndex);
    dismissDialog(dialog, 0);
}

const CommandEntry kThreadCommands[] = {
    {1, "Read", threadRead},
    {2, "Cancel", threadCancel},
};

void initThreads(HWND dialog) {
    s_threads = ThreadSummary{};
    std::int16_t tree = 0;
    if (readProfileWord(g.profile, "THREAD.", "TREE", &tree)) s_threads.treeWanted = tree != 0;
    frameInit(s_threads.frame, dialog, "THREAD.", {1, 2});
    restoreWindowPos(dialog, "THREAD.");
    fillThreads(dialog);
    sendMessage(dialog, WM_LAYOUT, 0, 0);
}

MRESULT threadProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    if (message != WM_DRAWITEM && message != WM_MEASUREITEM) traceMessage("ThreadSummary", message);
    switch (message) {
    case WM_INITDLG:
        initThreads(dialog);
        return 0;
    case WM_LAYOUT:
        layoutThreads(dialog);
        return 0;
    case WM_ADJUSTWINDOWPOS:
        frameMoved(s_threads.frame, dialog);
        break;
    case WM_MEASUREITEM:
        return fontHeight(controlOf(dialog, ID_THREAD_LIST));
    case WM_DRAWITEM:
        if (ushortLow(mp1) == ID_THREAD_LIST) return drawThreadItem(reinterpret_cast<OwnerItem*>(mp2));
        return 0;
    case WM_CONTROL:
        if (ushortLow(mp1) == ID_THREAD_LIST && ushortHigh(mp1) == LN_ENTER) chooseThread(dialog);
        return 0;
    case WM_CHAR:
        // Alt+T: the reply tree or the subject groups; the choice is kept.
        if ((ushortLow(mp1) & (KC_ALT | KC_CHAR)) == (KC_ALT | KC_CHAR) && !(ushortLow(mp1) & KC_KEYUP) &&
            std::toupper(ushortLow(mp2) & 0xFF) == 'T') {
            s_threads.treeWanted = !s_threads.treeWanted;
            writeProfileWord(g.profile, "THREAD.", "TREE", static_cast<std::int16_t>(s_threads.treeWanted));
            fillThreads(dialog);
            return 1;
        }
        break;
    case WM_COMMAND:
        if (dispatchCommand(kThreadCommands, dialog, mp1)) return 0;
        break;
    case WM_CLOSE:
        dismissDialog(dialog, 0);
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

}  // namespace

// ---------------------------------------------------------------------------

int runIndexWindow(HWND messageWindow) {
    return std::max(0, runDialog(messageWindow, indexProc, DLG_INDEX, nullptr));
}

int runThreadSummary(HWND messageWindow) {
    return std::max(0, runDialog(messageWindow, threadProc, DLG_THREADS, nullptr));
}
}  // namespace qvx
