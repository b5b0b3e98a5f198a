// selection.cpp - the packet selection dialog and its packet list.
//
// One procedure, openDialogProc, runs three templates: the list layout 3
// (packets with their read counters), the directory layout 39 (a list of
// directories beside the packets) and the save-file selection 920 (text
// files; choosing one only returns its path). Opening a QWK packet happens
// while the dialog is still up: unpack (progress dialog 711), earlier
// replies, full header index (progress dialog 712); the dialog then ends
// with the packet's path as its choice.
//
// A line of list 34 is a packet list line (packetListLine, packet/) with
// "|" between its fields. The line between the packets and the reply
// packets is 100 times the CP437 box-drawing character 196 (shown as
// U+2500) and has no "|".
//
// The dialog browses a directory it holds (never the process's current
// directory), and returns its choice to the function that ran it.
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

namespace qvx {

namespace {

constexpr unsigned char kSeparatorChar = 196;
constexpr int kSeparatorLength = 100;

// Where the columns of list 34 are, in pixels from the item's left edge.
// The base offsets (160, 330, 348, 38, 34) suit a font whose digits are 7
// pixels wide; they grow with the list's font so that four digits still
// fit a counter box, and the date column moves right when a name would run
// into it (as far as the list's width allows).
struct ListColumns {
    int nameX = 2;
    int dateX = 160;
    int sizeRight = 330;  // right edge of the size
    bool counters = true;  // layout 3: the five counter boxes
    int boxX = 348, boxStep = 38, boxWidth = 34;
};

// One run of the selection dialog: what it shows and what it chose.
struct SelectionRun {
    std::string directory;    // the directory browsed (absolute)
    std::string proposal;     // save-file selection: the name proposed
    std::string selectName;   // the list's first fill selects this file when listed
    PacketChoice choice;
    bool firstPaint = true;
    int separatorIndex = -1;  // list 34: the separator line, -1 none
    int directoryCount = 0;   // list 33: entries before " /" and " ~"
    ListColumns columns;
    HWND previousMainWindow = nullptr;
};

SelectionRun& run(HWND dialog) { return *static_cast<SelectionRun*>(dialogParam(dialog)); }

bool isSaveMode(HWND dialog) { return dialogTemplateId(dialog) == DLG_SAVE_FILE; }

const char* profileApp(HWND dialog) { return isSaveMode(dialog) ? "SAVE." : "OPEN."; }

std::string separatorLine() {
    return cp437ToUtf8(std::string(kSeparatorLength, static_cast<char>(kSeparatorChar)));
}

bool isSeparatorText(const std::string& text) { return text.find(separatorLine().substr(0, 3)) != std::string::npos; }

// Where a list line's name ends: before the third "|" from the end, since
// date, size and counters hold none but a file name may ("a|b.qwk" must
// not open "a"). Text with fewer bars is a name as it stands.
std::size_t nameEnd(const std::string& line) {
    std::size_t at = line.size();
    for (int bars = 0; bars < 3; ++bars) {
        if (at == 0) return std::string::npos;
        at = line.rfind('|', at - 1);
        if (at == std::string::npos) return std::string::npos;
    }
    return at;
}

// The file name of a list line (or of the entry field's text).
std::string nameField(const std::string& line) { return line.substr(0, nameEnd(line)); }

std::string entryName(HWND dialog) { return nameField(controlText(dialog, SEL_ENTRY)); }

// The reply packets' directory. The packer makes "%s%s.rep" from the work
// directory, so a relative reply directory is taken from there too.
std::string replyDirectory() { return withSlash(inWorkDirectory(g.config->replyDir)); }

// Where a name of the list (or typed) is: a bare reply packet name in the
// reply directory, anything else in the directory browsed.
std::string locateFile(HWND dialog, const std::string& name) {
    if (isReplyPacketName(name) && name.find('/') == std::string::npos) return replyDirectory() + name;
    return joinPath(run(dialog).directory, name);
}

// The configuration file the Config button edits and re-reads.
std::string configPath() {
    const std::string path = configFilePath();
    return path.empty() ? joinPath(g.homePath, "QVX.INI") : path;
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
    if (std::size_t end = nameEnd(line); end != std::string::npos) {
        fields.push_back(line.substr(0, end));
        at = end + 1;
    }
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

    int widestName = 0, widestCounter = 0;
    for (int i = 0, n = listCount(dialog, SEL_PACKETS); i < n; ++i) {
        const std::string line = listItemText(dialog, SEL_PACKETS, i);
        if (line.find('|') == std::string::npos) continue;
        widestName = std::max(widestName, textWidth(list, nameField(line)));
        const std::vector<std::string> fields = lineFields(line);
        if (fields.size() > 3)
            for (const std::string& counter : counterFields(fields[3]))
                widestCounter = std::max(widestCounter, textWidth(list, counter));
    }
    const int baseDate = scaled(160, scale);
    c.counters = dialogTemplateId(dialog) == DLG_PACKET_LIST;
    // A counter box holds the longest count listed (150000 messages).
    c.boxWidth = std::max({scaled(34, scale), textWidth(list, "00000") + 2, textWidth(list, "100%") + 2, widestCounter + 2});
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
    run(dialog).columns = c;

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
    const ListColumns& c = run(dialog).columns;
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

void refill(HWND dialog) {
    fillPacketList(dialog);
    showDirectory(dialog);
}

void focusPackets(HWND dialog) { setFocus(controlOf(dialog, SEL_PACKETS)); }

void finish(HWND dialog, PacketChoice::Kind kind, const std::string& path = "") {
    run(dialog).choice = PacketChoice{kind, path};
    dismissDialog(dialog, 1);
}

// ---------------------------------------------------------------------------
// Opening the chosen packet (message 4100) and what follows the unpack
// (4102)

// A resolved file path chosen: returned in save-file mode, opened otherwise.
void chooseFile(HWND dialog, const std::string& path) {
    if (isSaveMode(dialog)) {
        finish(dialog, PacketChoice::File, path);
        return;
    }
    run(dialog).choice.path = path;
    sendMessage(dialog, WM_OPENPACKET, 0, 0);
}

void openSelection(HWND dialog) {
    const std::string& path = run(dialog).choice.path;
    if (isSeparatorText(path)) return;
    if (isReplyPacketName(path)) {
        // The reply packet's name is the board.
        if (openReplyPacket(dialog, path) == 1) {
            finish(dialog, PacketChoice::WorkDirectory);
            return;
        }
        refill(dialog);
        return;
    }
    setWaitPointer(true);
    saveWindowPos(dialog, "OPEN.", false);
    logPrintf("\nWM_OPENPACKET\n");
    const int unpacked = unpackOnScreen(dialog, path);
    setWaitPointer(false);
    if (unpacked == 0) {  // the error box was shown by the unpack
        refill(dialog);
        return;
    }
    sendMessage(dialog, WM_AFTERUNPACK, unpacked, 0);
}

void afterUnpack(HWND dialog) {
    if (finishOpening(dialog) != 0) {
        refill(dialog);
        return;
    }
    finish(dialog, PacketChoice::Packet, run(dialog).choice.path);
}

// A typed or listed name resolved against the directory browsed: a file
// is chosen, a directory entered.
void chooseTyped(HWND dialog, const std::string& typed) {
    std::string out;
    switch (changeToPath(run(dialog).directory, out, typed)) {
    case 2: chooseFile(dialog, out); break;
    case 1: refill(dialog); break;
    default: beep(BEEP_WARNING); refill(dialog); break;
    }
}

// Enter on list 34 (and Open on the name the list shows): the separator
// opens nothing; a reply packet is taken from the reply directory.
void chooseListItem(HWND dialog, int index) {
    const int separator = run(dialog).separatorIndex;
    if (index == LIT_NONE || index == separator) {
        beep(BEEP_WARNING);
        return;
    }
    const std::string name = nameField(listItemText(dialog, SEL_PACKETS, index));
    if (separator >= 0 && index > separator) {
        chooseFile(dialog, replyDirectory() + name);
        return;
    }
    chooseTyped(dialog, name);
}

// Enter on list 33: a directory to change into, or the root or the home
// directory for the two entries at its end.
void chooseDirectory(HWND dialog) {
    const int index = listSelection(dialog, SEL_DIRECTORIES);
    if (index == LIT_NONE) return;
    const int count = run(dialog).directoryCount;
    std::string target;
    if (index == count)
        target = "/";
    else if (index == count + 1)
        target = homeDirectory();
    else
        target = listItemText(dialog, SEL_DIRECTORIES, index);
    const std::string entered = resolveDirectory(run(dialog).directory, target);
    if (entered.empty())
        beep(BEEP_WARNING);
    else
        run(dialog).directory = entered;
    refill(dialog);
}

// 4106, after the first paint: a packet left unpacked may be used again;
// if not, it no longer counts as open.
void askAboutOpenPacket(HWND dialog) {
    if (isSaveMode(dialog) || g.visit.openPacketState == PACKET_NONE) return;
    if (useOpenPacket(dialog)) {
        finish(dialog, PacketChoice::WorkDirectory);
        return;
    }
    g.visit.openPacketState = PACKET_NONE;
}

// ---------------------------------------------------------------------------
// Commands

void commandOpen(HWND dialog, int) {
    const std::string typed = entryName(dialog);
    const int selected = listSelection(dialog, SEL_PACKETS);
    if (selected != LIT_NONE && !typed.empty() && typed == nameField(listItemText(dialog, SEL_PACKETS, selected)))
        chooseListItem(dialog, selected);
    else
        chooseTyped(dialog, typed);
    focusPackets(dialog);
}

void commandCancel(HWND dialog, int) {
    saveWindowPos(dialog, profileApp(dialog), false);
    run(dialog).choice = PacketChoice{};
    dismissDialog(dialog, 0);
}

void commandDelete(HWND dialog, int) {
    const std::string name = entryName(dialog);
    if (name.empty() || isSeparatorText(name)) {
        beep(BEEP_WARNING);
        return;
    }
    if (askDeletePacket(dialog, name) == 1 && deleteFile(locateFile(dialog, name)) != 0) beep(BEEP_WARNING);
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
    std::string newName;
    if (askFileName(dialog, name, &newName) == 1 && !newName.empty() && newName != name) {
        const std::string from = locateFile(dialog, name);
        const std::string to = locateFile(dialog, newName);
        if (isRegularFile(to) || isDirectory(to) || moveFile(from, to) != 0) beep(BEEP_WARNING);
    }
    fillPacketList(dialog);
    focusPackets(dialog);
}

void commandConfig(HWND dialog, int) {
    const std::string path = configPath();
    // Read again only once the user is done with it: the editor is waited for.
    editFile(*g.config, path, logLine, dialog, EditWait::Wait);
    showConfigReloadBox(dialog);
    clearConfigLists(g.config);
    readConfigFile(path.c_str(), 0, g.config);
    std::string out;
    changeToPath(run(dialog).directory, out, g.config->packetDir + g.config->packetPattern);
    refill(dialog);
    focusPackets(dialog);
    setDefaultButton(dialog, 1);
}

void commandNoQwk(HWND dialog, int) {
    if (openBoardWithoutPacket(dialog) == 1) {
        finish(dialog, PacketChoice::WorkDirectory);
        return;
    }
    refill(dialog);
    focusPackets(dialog);
}

void commandRelist(HWND dialog, int) { fillPacketList(dialog); }

void commandLayout(HWND dialog, int) {
    if (isSaveMode(dialog)) return;
    const int next = dialogTemplateId(dialog) == DLG_PACKET_DIRECTORIES ? DLG_PACKET_LIST : DLG_PACKET_DIRECTORIES;
    g.selectionTemplate = next;
    if (g.profile) writeProfileWord(g.profile, "OPEN.", "OPEN.", static_cast<std::int16_t>(next));
    finish(dialog, PacketChoice::ShowAgain);
}

// "~Edit" of the save-file selection: the caller decides what follows.
void commandEdit(HWND dialog, int command) {
    run(dialog).choice = PacketChoice{PacketChoice::Edit, ""};
    dismissDialog(dialog, command);
}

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
        if (code == LN_SELECT && index != LIT_NONE && index != run(dialog).separatorIndex)
            setControlText(dialog, SEL_ENTRY, nameField(listItemText(dialog, SEL_PACKETS, index)));
        else if (code == LN_ENTER)
            chooseListItem(dialog, index);
    }
    return 0;
}

void initDialog(HWND dialog) {
    SelectionRun& r = run(dialog);
    r.previousMainWindow = g.mainWindow;
    g.mainWindow = dialog;
    restoreWindowPos(dialog, profileApp(dialog));
    fillPacketList(dialog);
    showDirectory(dialog);
    if (isSaveMode(dialog) && !r.proposal.empty()) setControlText(dialog, SEL_ENTRY, r.proposal);
    postMessage(dialog, WM_FOCUSPACKETS, 0, 0);
}

// Runs one of the three templates on run; the choice, or Nothing when the
// dialog could not be run.
PacketChoice runSelection(HWND owner, int templateId, SelectionRun& r) {
    const int result = runDialog(owner, openDialogProc, templateId, &r);
    if (result < 0) return PacketChoice{};  // no such template, or no window system
    if (result == SEL_EDIT) return PacketChoice{PacketChoice::Edit, ""};
    return r.choice;
}

}  // namespace

// ---------------------------------------------------------------------------

void fillPacketList(HWND dialog) {
    SelectionRun& r = run(dialog);
    listClear(dialog, SEL_PACKETS);
    r.separatorIndex = -1;
    auto addFiles = [&](const std::string& directory, const std::string& pattern, ListFileKind kind) {
        std::unique_ptr<DirectoryList> files =
            listDirectory(joinPath(directory, pattern).c_str(), FILE_NORMAL, DIR_NEWEST_FIRST);
        for (const DirectoryEntry* file : *files) {
            if (kind == ListFileKind::ReplyPacket && r.separatorIndex < 0)
                r.separatorIndex = listInsert(dialog, SEL_PACKETS, separatorLine());
            listInsert(dialog, SEL_PACKETS,
                       packetListLine(directory, file->name, file->date, file->time, file->size, kind));
        }
    };
    if (isSaveMode(dialog)) {
        addFiles(r.directory, "*.txt", ListFileKind::PlainFile);
    } else {
        addFiles(r.directory, g.config->packetPattern, ListFileKind::Packet);
        addFiles(replyDirectory(), "*.rep", ListFileKind::ReplyPacket);
    }
    int first = r.separatorIndex == 0 ? 1 : 0;
    if (!r.selectName.empty()) {
        for (int i = 0, n = listCount(dialog, SEL_PACKETS); i < n; ++i)
            if (i != r.separatorIndex && nameField(listItemText(dialog, SEL_PACKETS, i)) == r.selectName) first = i;
        r.selectName.clear();
    }
    if (first < listCount(dialog, SEL_PACKETS)) {
        listSelect(dialog, SEL_PACKETS, first);
        setControlText(dialog, SEL_ENTRY, nameField(listItemText(dialog, SEL_PACKETS, first)));
    }
    layoutColumns(dialog);
    focusPackets(dialog);
}

void showDirectory(HWND dialog) {
    SelectionRun& r = run(dialog);
    const std::string& shown = r.directory;
    if (dialogTemplateId(dialog) == DLG_PACKET_LIST) {
        const std::int64_t free = freeSpace(shown);
        char text[64];
        std::snprintf(text, sizeof text, "  (%lld KB free)", static_cast<long long>(free < 0 ? 0 : free / 1024));
        setControlText(dialog, SEL_DIRECTORY, shown + text);
        return;
    }
    setControlText(dialog, SEL_DIRECTORY, shown);
    listClear(dialog, SEL_DIRECTORIES);
    std::unique_ptr<DirectoryList> entries = listDirectory(
        joinPath(shown, "*").c_str(), FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY, DIR_BY_NAME);
    int count = 0;
    for (const DirectoryEntry* entry : *entries) {
        if (!(entry->attribute & FILE_DIRECTORY) || std::strcmp(entry->name, ".") == 0) continue;
        listInsert(dialog, SEL_DIRECTORIES, entry->name);
        ++count;
    }
    r.directoryCount = count;
    listInsert(dialog, SEL_DIRECTORIES, " /");
    listInsert(dialog, SEL_DIRECTORIES, " ~");
    if (isSaveMode(dialog))
        g.config->saveFileName = withSlash(shown);
    else
        g.config->packetDir = withSlash(shown);
    focusPackets(dialog);
}

MRESULT openDialogProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    if (message != WM_DRAWITEM && message != WM_MEASUREITEM) traceMessage("OPENDLGPROC", message);
    switch (message) {
    case WM_INITDLG:
        initDialog(dialog);
        return 0;
    case WM_ERASEBACKGROUND:
        if (run(dialog).firstPaint) {
            run(dialog).firstPaint = false;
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
        g.mainWindow = run(dialog).previousMainWindow;
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

PacketChoice runPacketSelection(HWND owner, int templateId, std::string& directory, const std::string& selectName) {
    SelectionRun r;
    r.directory = directory;
    r.selectName = selectName;
    const PacketChoice choice = runSelection(owner, templateId, r);
    directory = r.directory;
    return choice;
}

PacketChoice runSaveFileSelection(HWND owner, const std::string& proposal) {
    SelectionRun r;
    const std::size_t slash = proposal.rfind('/');
    r.directory = resolveDirectory(g.homePath, slash == std::string::npos ? std::string() : proposal.substr(0, slash + 1));
    if (r.directory.empty()) r.directory = g.homePath;
    r.proposal = proposal.substr(slash == std::string::npos ? 0 : slash + 1);
    return runSelection(owner, DLG_SAVE_FILE, r);
}
}  // namespace qvx
