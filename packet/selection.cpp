// selection.cpp - the packet selection dialog and its packet list.
//
// One procedure, openDialogProc, runs three templates: the list layout 3
// (packets with their read counters), the directory layout 39 (a list of
// directories beside the packets) and the save-file selection 920 (text
// files; choosing one only returns its path). Opening a QWK packet happens
// while the dialog is still up: unpack (progress dialog 711), earlier
// replies, full header index (progress dialog 712); the dialog then ends
// with the packet's path in g.packetSelection and the work directory as the
// current directory.
//
// A line of list 34 is text with "|" between the fields:
//
//   FIELD     FORMAT                 EXAMPLE
//   name      "%s"                   TESTBBS.QWK
//   date      "%02d/%02d/%02d %02d:%02d"  03/15/24 21:04   (month/day/year)
//   size      "%llu"                 14336
//   counters  QWK packet:   " %3ld%% %4ld %4ld %4d %4d"  "  25%   50  200    3    1"
//                           (percent read, marked, total, personal, replied;
//                           "   0%" without counters)
//             reply packet: " %14d            " with "-" at offsets 3 and 9
//                           "   -     -    5            " (nothing without)
//             plain file:   nothing
//
//   "TESTBBS.QWK|03/15/24 21:04|14336|  25%   50  200    3    1"
//
// The line between the packets and the reply packets is 100 times the
// CP437 box-drawing character 196 (shown as U+2500) and has no "|".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

// The literal name the unpack creates below the home directory (as
// enterWorkDir does).
constexpr const char* kUnpackDir = "tmp$$";
constexpr unsigned char kSeparatorChar = 196;
constexpr int kSeparatorLength = 100;

// Where the columns of list 34 are, in pixels from the item's left edge.
// The design's offsets (160, 330, 348, 38, 34) were made for a font whose
// digits are 7 pixels wide; they grow with the list's font so that four
// digits still fit a counter box, and the date column moves right when a
// name would run into it (as far as the list's width allows).
struct ListColumns {
    int nameX = 2;
    int dateX = 160;
    int sizeRight = 330;  // right edge of the size
    bool counters = true;  // layout 3: the five counter boxes
    int boxX = 348, boxStep = 38, boxWidth = 34;
};

// What the dialog keeps while it runs (one selection dialog at a time).
struct SelectionState {
    bool firstPaint = false;
    int separatorIndex = -1;  // list 34: the separator line, -1 none
    int directoryCount = 0;   // list 33: entries before " /" and " ~"
    ListColumns columns;
    HWND previousMainWindow = nullptr;
};
SelectionState s_state;

bool isSaveMode(HWND dialog) { return g.saveFileMode || dialogTemplateId(dialog) == DLG_SAVE_FILE; }

const char* profileApp(HWND dialog) { return isSaveMode(dialog) ? "SAVE." : "OPEN."; }

std::string withSlash(const std::string& dir) { return dir.empty() || dir.back() == '/' ? dir : dir + "/"; }

std::string separatorLine() {
    return cp437ToUtf8(std::string(kSeparatorLength, static_cast<char>(kSeparatorChar)));
}

bool isSeparatorText(const std::string& text) { return text.find(separatorLine().substr(0, 3)) != std::string::npos; }

// The text of a list line up to its first "|": the file name.
std::string nameField(const std::string& line) { return line.substr(0, line.find('|')); }

std::string entryName(HWND dialog) { return nameField(controlText(dialog, SEL_ENTRY)); }

// The reply packets' directory. The packer makes "%s%s.rep" from the work
// directory, so a relative reply directory is taken from there too.
std::string replyDirectory() {
    const std::string& dir = g.config->replyDir;
    if (!dir.empty() && dir[0] == '/') return withSlash(dir);
    return withSlash(g.homePath) + kUnpackDir + "/" + withSlash(dir);
}

// Where a name of the list (or typed) is: a bare reply packet name in the
// reply directory, anything else as given.
std::string locateFile(const std::string& name) {
    if (isReplyPacketName(name) && name.find('/') == std::string::npos) return replyDirectory() + name;
    return name;
}

// The configuration file the Config button edits and re-reads.
std::string configPath() {
    if (!g.configFile.empty() && g.configFile[0] == '/') return g.configFile;
    return withSlash(g.homePath) + (g.configFile.empty() ? std::string("QVX.INI") : g.configFile);
}

void logLine(const char* text) { logPrintf("%s", text); }

// The fields of a counter text, as separated by blanks.
std::vector<std::string> counterFields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        std::size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return fields;
}

// The line's fields split at "|": name, date, size, counters (fewer for
// the separator line).
std::vector<std::string> lineFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        std::size_t bar = line.find('|', at);
        fields.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    return fields;
}

// ---------------------------------------------------------------------------
// Columns and headings

int scaled(int pixels, double scale) { return static_cast<int>(pixels * scale + 0.5); }

// A list box's frame inside its rectangle, and room kept for a scroll bar
// so that the columns do not move when one appears.
constexpr int kListFrame = 2, kScrollReserve = 18;

void placeHeading(HWND dialog, int id, int left, int right, unsigned align) {
    HWND heading = controlOf(dialog, id);
    if (!heading) return;
    WindowRect rect = windowRect(heading);
    const int need = textWidth(heading, controlText(dialog, id)) + 4;
    int width = std::max(right - left, need);
    if (align == DT_RIGHT) left = right - width;
    if (align == DT_CENTER) left = (left + right - width) / 2;
    setWindowPos(heading, WindowRect{left, rect.y, width, rect.cy}, true, true);
}

// Works out the columns for the list's font and contents and puts the
// headings over them.
void layoutColumns(HWND dialog) {
    HWND list = controlOf(dialog, SEL_PACKETS);
    if (!list) return;
    ListColumns c;
    const double scale = std::max(1.0, textWidth(list, "0000") / 28.0);
    const int gap = textWidth(list, "00");
    const int dateWidth = textWidth(list, "00/00/00 00:00");
    const int sizeWidth = textWidth(list, "0000000000");
    const int usable = windowRect(list).cx - 2 * kListFrame - kScrollReserve;

    int widestName = 0;
    for (int i = 0, n = listCount(dialog, SEL_PACKETS); i < n; ++i) {
        const std::string line = listItemText(dialog, SEL_PACKETS, i);
        if (line.find('|') != std::string::npos) widestName = std::max(widestName, textWidth(list, nameField(line)));
    }
    const int baseDate = scaled(160, scale);
    c.counters = dialogTemplateId(dialog) == DLG_PACKET_LIST;
    c.boxWidth = std::max({scaled(34, scale), textWidth(list, "00000") + 2, textWidth(list, "100%") + 2});
    c.boxStep = std::max(scaled(38, scale), c.boxWidth + scaled(4, scale));
    // The rightmost pixel the layout needs beyond the date column's start.
    const int tail = c.counters ? scaled(188, scale) + 4 * c.boxStep + c.boxWidth : dateWidth + gap + sizeWidth + 10;
    const int room = std::max(baseDate, usable - tail);
    c.dateX = std::min(std::max(baseDate, c.nameX + widestName + gap), room);
    if (c.counters) {
        c.sizeRight = c.dateX + scaled(170, scale);
        c.boxX = c.dateX + scaled(188, scale);
    } else {
        c.sizeRight = std::max(usable - 10, c.dateX + dateWidth + gap + sizeWidth);
    }
    s_state.columns = c;

    const int origin = windowRect(list).x + kListFrame;
    placeHeading(dialog, SEL_COL_NAME, origin + c.nameX, origin + c.dateX - gap, DT_LEFT);
    placeHeading(dialog, SEL_COL_DATE, origin + c.dateX, origin + c.dateX + dateWidth, DT_LEFT);
    placeHeading(dialog, SEL_COL_SIZE, origin + c.sizeRight - sizeWidth, origin + c.sizeRight, DT_RIGHT);
    if (!c.counters) return;
    auto boxLeft = [&](int i) { return origin + c.boxX + i * c.boxStep; };
    placeHeading(dialog, SEL_COL_READ, boxLeft(0), boxLeft(1) + c.boxWidth, DT_CENTER);
    placeHeading(dialog, SEL_COL_TOTAL, boxLeft(2), boxLeft(2) + c.boxWidth, DT_RIGHT);
    placeHeading(dialog, SEL_COL_PERSONAL, boxLeft(3), boxLeft(3) + c.boxWidth, DT_RIGHT);
    placeHeading(dialog, SEL_COL_REPLIED, boxLeft(4), boxLeft(4) + c.boxWidth, DT_RIGHT);
}

// WM_DRAWITEM of list 34: the fields in their columns, each on its own
// erased background, in the highlight colours when selected.
MRESULT drawPacketItem(HWND dialog, OwnerItem* item) {
    const int fore = item->selected ? SYSCLR_HILITEFOREGROUND : SYSCLR_WINDOWTEXT;
    const int back = item->selected ? SYSCLR_HILITEBACKGROUND : SYSCLR_WINDOW;
    const WindowRect& r = item->rect;
    const ListColumns& c = s_state.columns;
    drawText(item->painter, r, "", fore, back, DT_ERASERECT);
    auto field = [&](int from, int to, const std::string& text, unsigned align) {
        if (to <= from) return;
        drawText(item->painter, WindowRect{r.x + from, r.y, to - from, r.cy}, text, fore, back,
                 align | DT_VCENTER | DT_ERASERECT);
    };
    const std::vector<std::string> fields = lineFields(listItemText(dialog, SEL_PACKETS, item->index));
    if (fields.size() < 3) {  // the separator line
        field(0, r.cx, fields[0], DT_LEFT);
        return 1;
    }
    const int gap = textWidth(item->control, "00");
    field(c.nameX, c.dateX - gap / 2, fields[0], DT_LEFT);
    const int dateEnd = c.dateX + textWidth(item->control, "00/00/00 00:00") + gap / 2;
    field(c.dateX, dateEnd, fields[1], DT_LEFT);
    field(dateEnd, c.sizeRight, fields[2], DT_RIGHT);
    if (c.counters && fields.size() > 3) {
        const std::vector<std::string> counters = counterFields(fields[3]);
        for (std::size_t i = 0; i < counters.size() && i < 5; ++i) {
            const int left = c.boxX + static_cast<int>(i) * c.boxStep;
            field(left, left + c.boxWidth, counters[i], DT_RIGHT);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Progress work (run inside dialogs 711 and 712)

int unpackWork() { return unpackPacket(g.packetSelection); }

// The light index of the unpack gives way to a full one.
int buildIndexWork() {
    destroyHeaderIndex(g.headerIndex, 1);
    g.headerIndex = buildHeaderIndex(1, g.config->sortConferencesByName, g.config->hiddenConferences.c_str(), nullptr);
    return g.headerIndex ? 0 : -1;
}

void refill(HWND dialog) {
    fillPacketList(dialog);
    showDirectory(dialog);
}

void focusPackets(HWND dialog) { setFocus(controlOf(dialog, SEL_PACKETS)); }

// After a failed open: back to the directory of the packet (the unpack ran
// in the work directory), and the lists shown again.
void backToPacketDirectory(HWND dialog) {
    std::string out;
    changeToPath(out, g.packetSelection);
    setWaitPointer(false);
    refill(dialog);
}

// ---------------------------------------------------------------------------
// Opening what g.packetSelection names (message 4100) and what follows the
// unpack (4102)

void openSelection(HWND dialog) {
    const std::string& selection = g.packetSelection;
    if (isSeparatorText(selection)) return;
    if (isReplyPacketName(selection)) {
        // The reply packet's name is the board; the set-up leaves the home
        // directory current, which the list must not keep on a refusal.
        const std::string shown = currentDirectory();
        if (openWithoutPacket(dialog, 0) == 1) {
            g.packetSelection = "!";
            dismissDialog(dialog, 1);
            return;
        }
        changeDirectory(shown);
        refill(dialog);
        return;
    }
    setWaitPointer(true);
    saveWindowPos(dialog, "OPEN.", false);
    g.replyOnlyMode = 0;
    g.replyOnEntry = 0;
    logPrintf("\nWM_OPENPACKET\n");
    goHome();
    makeDirectory(kUnpackDir);
    changeDirectory(kUnpackDir);
    g.progressArmed = true;
    const int unpacked = runProgress(dialog, DLG_UNPACKING, unpackWork);
    if (unpacked == 0) {  // the error box was shown by the unpack
        backToPacketDirectory(dialog);
        return;
    }
    setWaitPointer(false);
    sendMessage(dialog, WM_AFTERUNPACK, unpacked, 0);
}

void afterUnpack(HWND dialog) {
    const std::string bbsId = g.headerIndex ? g.headerIndex->bbsId : std::string();
    if (restorePreviousReplies(bbsId, dialog) != 0) {
        backToPacketDirectory(dialog);
        return;
    }
    if (!g.packetSelection.empty() && g.packetSelection != "!") {
        setWaitPointer(true);
        runProgress(dialog, DLG_BUILDING_INDEX, buildIndexWork);
        setWaitPointer(false);
    }
    dismissDialog(dialog, 1);
}

// A resolved file path chosen: returned in save-file mode, opened otherwise.
void chooseFile(HWND dialog, const std::string& path) {
    g.packetSelection = path;
    if (isSaveMode(dialog))
        dismissDialog(dialog, 1);
    else
        sendMessage(dialog, WM_OPENPACKET, 0, 0);
}

// Enter on list 34 (and Open on the name the list shows): the separator
// opens nothing; a reply packet is taken from the reply directory.
void chooseListItem(HWND dialog, int index) {
    if (index == LIT_NONE || index == s_state.separatorIndex) {
        beep(BEEP_WARNING);
        return;
    }
    const std::string name = nameField(listItemText(dialog, SEL_PACKETS, index));
    if (s_state.separatorIndex >= 0 && index > s_state.separatorIndex) {
        chooseFile(dialog, replyDirectory() + name);
        return;
    }
    std::string out;
    switch (changeToPath(out, name)) {
    case 2: chooseFile(dialog, out); break;
    case 1: refill(dialog); break;
    default: beep(BEEP_WARNING); refill(dialog); break;
    }
}

// Enter on list 33: a directory to change into, or the root or the home
// directory for the two entries at its end.
void chooseDirectory(HWND dialog) {
    const int index = listSelection(dialog, SEL_DIRECTORIES);
    if (index == LIT_NONE) return;
    std::string target;
    if (index == s_state.directoryCount)
        target = "/";
    else if (index == s_state.directoryCount + 1)
        target = homeDirectory();
    else
        target = listItemText(dialog, SEL_DIRECTORIES, index);
    if (!changeDirectory(target)) beep(BEEP_WARNING);
    refill(dialog);
}

// 4106, after the first paint: a packet left unpacked may be used again;
// if not, it no longer counts as open.
void askAboutOpenPacket(HWND dialog) {
    if (isSaveMode(dialog) || g.openPacketState == PACKET_NONE) return;
    const int question = g.openPacketState == PACKET_WITH_REPLIES ? DLG_PACKET_WITH_REPLIES_OPEN : DLG_PACKET_OPEN;
    if (askConfirm(dialog, question) == 1) {
        g.packetSelection = "!";
        dismissDialog(dialog, 1);
        return;
    }
    const std::string workDir = g.config->workDir.empty() ? std::string(kUnpackDir) : g.config->workDir;
    const std::string control = findFileCaseless(withSlash(g.homePath) + workDir + "/Control.Dat");
    if (!control.empty()) deleteFile(control);
    g.openPacketState = PACKET_NONE;
}

// ---------------------------------------------------------------------------
// Commands

void commandOpen(HWND dialog, int) {
    const std::string typed = entryName(dialog);
    const int selected = listSelection(dialog, SEL_PACKETS);
    if (selected != LIT_NONE && !typed.empty() && typed == nameField(listItemText(dialog, SEL_PACKETS, selected))) {
        chooseListItem(dialog, selected);
    } else {
        std::string out;
        switch (changeToPath(out, typed)) {
        case 2: chooseFile(dialog, out); break;
        case 1: refill(dialog); break;
        default: beep(BEEP_WARNING); refill(dialog); break;
        }
    }
    focusPackets(dialog);
}

void commandCancel(HWND dialog, int) {
    saveWindowPos(dialog, profileApp(dialog), false);
    g.packetSelection.clear();
    dismissDialog(dialog, 0);
}

void commandDelete(HWND dialog, int) {
    const std::string name = entryName(dialog);
    if (name.empty() || isSeparatorText(name)) {
        beep(BEEP_WARNING);
        return;
    }
    g.packetSelection = name;
    if (askDeletePacket(dialog) == 1 && deleteFile(locateFile(name)) != 0) beep(BEEP_WARNING);
    fillPacketList(dialog);
    if (dialogTemplateId(dialog) == DLG_PACKET_LIST) showDirectory(dialog);
    focusPackets(dialog);
    setDefaultButton(dialog, 1);
}

// A new name never replaces another file: the rename is refused instead.
void commandRename(HWND dialog, int) {
    const std::string name = entryName(dialog);
    if (name.empty() || isSeparatorText(name)) {
        beep(BEEP_WARNING);
        return;
    }
    if (askFileName(dialog, name) == 1 && !g.searchText.empty() && g.searchText != name) {
        const std::string from = locateFile(name);
        const std::string to = locateFile(g.searchText);
        if (isRegularFile(to) || isDirectory(to) || moveFile(from, to) != 0) beep(BEEP_WARNING);
    }
    fillPacketList(dialog);
    focusPackets(dialog);
}

void commandConfig(HWND dialog, int) {
    const std::string path = configPath();
    // The built-in editor cannot open it from here yet (-1): the box
    // still lets the user edit it elsewhere before it is read again.
    editFile(*g.config, path, logLine);
    showConfigReloadBox(dialog);
    clearConfigLists(g.config);
    readConfigFile(path.c_str(), 0, g.config);
    std::string out;
    changeToPath(out, g.config->packetDir + g.config->packetPattern);
    refill(dialog);
    focusPackets(dialog);
    setDefaultButton(dialog, 1);
}

void commandNoQwk(HWND dialog, int) {
    const std::string shown = currentDirectory();
    if (openWithoutPacket(dialog, 1) == 1) {
        g.packetSelection = "!";
        dismissDialog(dialog, 1);
        return;
    }
    // A cancelled board list leaves the work directory current.
    changeDirectory(shown);
    refill(dialog);
    focusPackets(dialog);
}

void commandRelist(HWND dialog, int) { fillPacketList(dialog); }

void commandLayout(HWND dialog, int) {
    if (isSaveMode(dialog)) return;
    const int next = dialogTemplateId(dialog) == DLG_PACKET_DIRECTORIES ? DLG_PACKET_LIST : DLG_PACKET_DIRECTORIES;
    g.selectionTemplate = next;
    if (g.profile) writeProfileWord(g.profile, "OPEN.", "OPEN.", static_cast<std::int16_t>(next));
    g.packetSelection = "@";
    dismissDialog(dialog, 1);
}

// "~Edit" of the save-file selection: the caller decides what follows.
void commandEdit(HWND dialog, int command) { dismissDialog(dialog, command); }

const CommandEntry kCommands[] = {
    {1, "Open", commandOpen},
    {2, "Cancel", commandCancel},
    {SEL_DELETE, "Delete", commandDelete},
    {SEL_RENAME, "Rename", commandRename},
    {SEL_CONFIG, "Config", commandConfig},
    {SEL_NO_QWK, "NoQWK", commandNoQwk},
    {SEL_RELIST, "ReList", commandRelist},
    {SEL_LAYOUT, "Layout", commandLayout},
    {SEL_EDIT, "Edit", commandEdit},
};

MRESULT controlNotice(HWND dialog, int id, int code) {
    if (id == SEL_DIRECTORIES) {
        if (code == LN_SETFOCUS) {
            const int index = listSelection(dialog, SEL_DIRECTORIES);
            if (index != LIT_NONE) listSelect(dialog, SEL_DIRECTORIES, index, false);
        } else if (code == LN_ENTER) {
            chooseDirectory(dialog);
        }
        return 0;
    }
    if (id == SEL_PACKETS) {
        const int index = listSelection(dialog, SEL_PACKETS);
        if (code == LN_SELECT && index != LIT_NONE && index != s_state.separatorIndex)
            setControlText(dialog, SEL_ENTRY, nameField(listItemText(dialog, SEL_PACKETS, index)));
        else if (code == LN_ENTER)
            chooseListItem(dialog, index);
    }
    return 0;
}

void initDialog(HWND dialog) {
    s_state = SelectionState{};
    s_state.firstPaint = true;
    s_state.previousMainWindow = g.mainWindow;
    g.mainWindow = dialog;
    restoreWindowPos(dialog, profileApp(dialog));
    // The save file proposed by the caller (its directory is current).
    const std::string proposal = g.packetSelection.substr(g.packetSelection.rfind('/') + 1);
    fillPacketList(dialog);
    showDirectory(dialog);
    if (isSaveMode(dialog) && !proposal.empty()) setControlText(dialog, SEL_ENTRY, proposal);
    postMessage(dialog, WM_FOCUSPACKETS, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string packetListLine(const std::string& directory, const char* name, std::uint16_t date, std::uint16_t time,
                           std::uint64_t size, ListFileKind kind) {
    // Two-digit years: the year within its century.
    const int year = ((date >> 9) + 1980) % 100;
    char text[96];
    std::snprintf(text, sizeof text, "|%02d/%02d/%02d %02d:%02d|%llu|", (date >> 5) & 15, date & 31, year, time >> 11,
                  (time >> 5) & 63, static_cast<unsigned long long>(size));
    std::string line = std::string(name) + text;
    const std::string path = directory + name;
    if (kind == ListFileKind::Packet) {
        const PacketCounters c = readPacketCounters(path.c_str());
        if (!c.present) return line + "   0%";
        const long total = c.total, marked = c.marked;
        const long percent = total == 0 ? 100 : (total / 2 + marked * 100) / total;
        std::snprintf(text, sizeof text, " %3ld%% %4ld %4ld %4d %4d", percent, marked, total, int(c.personal),
                      int(c.replied));
        return line + text;
    }
    if (kind == ListFileKind::ReplyPacket) {
        const std::int32_t replies = readReplyCount(path.c_str());
        if (replies < 0) return line;
        std::snprintf(text, sizeof text, " %14d            ", int(replies));
        text[3] = '-';
        text[9] = '-';
        return line + text;
    }
    return line;
}

void fillPacketList(HWND dialog) {
    listClear(dialog, SEL_PACKETS);
    s_state.separatorIndex = -1;
    auto addFiles = [&](const std::string& directory, const std::string& pattern, ListFileKind kind) {
        std::unique_ptr<DirectoryList> files =
            listDirectory((directory + pattern).c_str(), FILE_NORMAL, DIR_NEWEST_FIRST);
        for (const DirectoryEntry* file : *files) {
            if (kind == ListFileKind::ReplyPacket && s_state.separatorIndex < 0)
                s_state.separatorIndex = listInsert(dialog, SEL_PACKETS, separatorLine());
            listInsert(dialog, SEL_PACKETS,
                       packetListLine(directory, file->name, file->date, file->time, file->size, kind));
        }
    };
    if (isSaveMode(dialog)) {
        addFiles("", "*.txt", ListFileKind::PlainFile);
    } else {
        addFiles("", g.config->packetPattern, ListFileKind::Packet);
        addFiles(replyDirectory(), "*.rep", ListFileKind::ReplyPacket);
    }
    const int first = s_state.separatorIndex == 0 ? 1 : 0;
    if (first < listCount(dialog, SEL_PACKETS)) {
        listSelect(dialog, SEL_PACKETS, first);
        setControlText(dialog, SEL_ENTRY, nameField(listItemText(dialog, SEL_PACKETS, first)));
    }
    layoutColumns(dialog);
    focusPackets(dialog);
}

void showDirectory(HWND dialog) {
    const std::string cwd = currentDirectory();
    if (dialogTemplateId(dialog) == DLG_PACKET_LIST) {
        const std::int64_t free = freeSpace(cwd);
        char text[64];
        std::snprintf(text, sizeof text, "  (%lld KB free)", static_cast<long long>(free < 0 ? 0 : free / 1024));
        setControlText(dialog, SEL_DIRECTORY, cwd + text);
        return;
    }
    setControlText(dialog, SEL_DIRECTORY, cwd);
    listClear(dialog, SEL_DIRECTORIES);
    std::unique_ptr<DirectoryList> entries =
        listDirectory("*", FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY, DIR_BY_NAME);
    int count = 0;
    for (const DirectoryEntry* entry : *entries) {
        if (!(entry->attribute & FILE_DIRECTORY) || std::strcmp(entry->name, ".") == 0) continue;
        listInsert(dialog, SEL_DIRECTORIES, entry->name);
        ++count;
    }
    s_state.directoryCount = count;
    listInsert(dialog, SEL_DIRECTORIES, " /");
    listInsert(dialog, SEL_DIRECTORIES, " ~");
    if (isSaveMode(dialog))
        g.config->saveFileName = withSlash(cwd);
    else
        g.config->packetDir = withSlash(cwd);
    focusPackets(dialog);
}

MRESULT openDialogProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    if (message != WM_DRAWITEM && message != WM_MEASUREITEM) traceMessage("OPENDLGPROC", message);
    switch (message) {
    case WM_INITDLG:
        initDialog(dialog);
        return 0;
    case WM_ERASEBACKGROUND:
        if (s_state.firstPaint) {
            s_state.firstPaint = false;
            postMessage(dialog, WM_ASKOPENPACKET, 0, 0);
        }
        break;
    case WM_ASKOPENPACKET:
        askAboutOpenPacket(dialog);
        return 0;
    case WM_FOCUSPACKETS:
        focusPackets(dialog);
        return 0;
    case WM_OPENPACKET:
        openSelection(dialog);
        return 0;
    case WM_AFTERUNPACK:
        afterUnpack(dialog);
        return 0;
    case WM_CONTROL:
        return controlNotice(dialog, ushortLow(mp1), ushortHigh(mp1));
    case WM_MEASUREITEM:
        return fontHeight(controlOf(dialog, SEL_PACKETS));
    case WM_DRAWITEM:
        if (ushortLow(mp1) == SEL_PACKETS) return drawPacketItem(dialog, reinterpret_cast<OwnerItem*>(mp2));
        return 0;
    case WM_COMMAND:
        if (dispatchCommand(kCommands, dialog, mp1)) return 0;
        break;
    case WM_DESTROY:
        g.mainWindow = s_state.previousMainWindow;
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

int runPacketSelection(HWND owner, int templateId) {
    const int result = runDialog(owner, openDialogProc, templateId, nullptr);
    if (result < 0) {  // no such template, or no window system
        g.packetSelection.clear();
        return 0;
    }
    return result;
}
