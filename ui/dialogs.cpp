// dialogs.cpp - the common dialogs: yes/no questions, progress boxes, the
// search and file-name entries, the board list.
//
// Each is modal, owns nothing beyond its run, and is placed when it opens:
// centred over the main window (g.mainWindow), or the desktop while there
// is none. Results travel in the program's globals, as the callers expect:
// g.confirmAnswer, g.searchText, g.packetSelection.
#include <memory>
#include <string>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace {

// Every dialog is top level here, so "over the main window" needs the main
// window's own position added to the centring.
void placeOverMainWindow(HWND dialog) { centerWindow(g.mainWindow, dialog, g.mainWindow); }

// ---------------------------------------------------------------------------
// Yes/no questions

void storeAnswer(HWND dialog, int command) {
    g.confirmAnswer = command;
    dismissDialog(dialog, 1);
}

const CommandEntry kConfirmCommands[] = {
    {ID_YES, "Yes", storeAnswer},
    {ID_NO, "No", storeAnswer},
};

MRESULT deletePacketProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("DeletePacket", message);
    switch (message) {
    case WM_INITDLG:
        placeOverMainWindow(dialog);
        setControlText(dialog, ID_PACKET_NAME, g.packetSelection);
        return 0;
    case WM_COMMAND:
        if (dispatchCommand(kConfirmCommands, dialog, mp1)) return 0;
        break;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// Progress boxes

MRESULT progressProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("Progress", message);
    switch (message) {
    case WM_INITDLG:
        placeOverMainWindow(dialog);
        g.progressArmed = true;
        return 0;
    case WM_ERASEBACKGROUND:
        // Posted, not run here: the box paints first, then the work starts.
        if (g.progressArmed) {
            g.progressArmed = false;
            postMessage(dialog, WM_STARTWORK, 0, 0);
        }
        break;
    case WM_STARTWORK: {
        const int rc = g.progressWork ? g.progressWork() : -1;
        dismissDialog(dialog, rc == 0 ? 1 : 0);
        return 0;
    }
    case WM_COMMAND:
    case WM_CLOSE:
        // No way out but the work's end: Esc or closing the box before the
        // work started would skip it and look like a failed run.
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// One-line entries: both read and write g.searchText.

struct EntryDialog {
    int templateId;
    int entryId;
};
const EntryDialog kEntryDialogs[] = {
    {DLG_SEARCH, ID_SEARCH_ENTRY},
    {DLG_FILE_NAME, ID_FILE_NAME_ENTRY},
};

int entryOf(HWND dialog) {
    const int templateId = dialogTemplateId(dialog);
    for (const EntryDialog& entry : kEntryDialogs)
        if (entry.templateId == templateId) return entry.entryId;
    return 0;
}

void entryGo(HWND dialog, int) {
    g.searchText = controlText(dialog, entryOf(dialog));
    dismissDialog(dialog, 1);
}

void entryCancel(HWND dialog, int) {
    g.searchText.clear();
    dismissDialog(dialog, 0);
}

const CommandEntry kEntryCommands[] = {
    {1, "Go", entryGo},
    {2, "Cancel", entryCancel},
};

MRESULT entryProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("Entry", message);
    switch (message) {
    case WM_INITDLG:
        placeOverMainWindow(dialog);
        // The entry's own limit (40 for a search) cuts a longer text.
        setControlText(dialog, entryOf(dialog), g.searchText);
        return 0;
    case WM_COMMAND:
        if (dispatchCommand(kEntryCommands, dialog, mp1)) return 0;
        break;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// The board list

// The text of the list's selected line; empty when none is selected.
std::string g_boardLine;

void boardOk(HWND dialog, int) {
    if (g_boardLine.empty()) {
        // An empty list, or nothing selected: there is no board to take.
        beep(BEEP_WARNING);
        return;
    }
    g.packetSelection = g_boardLine;
    dismissDialog(dialog, 1);
}

void boardCancel(HWND dialog, int) {
    g.packetSelection.clear();
    dismissDialog(dialog, 0);
}

const CommandEntry kBoardCommands[] = {
    {1, "Ok", boardOk},
    {2, "Cancel", boardCancel},
};

void fillBoardList(HWND dialog) {
    listClear(dialog, ID_BOARD_LIST);
    g_boardLine.clear();
    goHome();
    std::unique_ptr<DirectoryList> files = listDirectory("*.cfg", FILE_NORMAL, DIR_NEWEST_FIRST);
    for (const DirectoryEntry* file : *files) listInsert(dialog, ID_BOARD_LIST, file->name);
    files.reset();
    if (listCount(dialog, ID_BOARD_LIST) > 0) listSelect(dialog, ID_BOARD_LIST, 0);
}

MRESULT boardListProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("BoardList", message);
    switch (message) {
    case WM_INITDLG:
        placeOverMainWindow(dialog);
        fillBoardList(dialog);
        return 0;
    case WM_CONTROL:
        if (ushortLow(mp1) == ID_BOARD_LIST) {
            const int line = listSelection(dialog, ID_BOARD_LIST);
            g_boardLine = line == LIT_NONE ? std::string() : listItemText(dialog, ID_BOARD_LIST, line);
            if (ushortHigh(mp1) == LN_ENTER) boardOk(dialog, 1);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (dispatchCommand(kBoardCommands, dialog, mp1)) return 0;
        break;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

}  // namespace

bool dispatchCommand(const CommandEntry* table, std::size_t count, HWND dialog, MPARAM mp1) {
    const int id = ushortLow(mp1);
    for (std::size_t i = 0; i < count; ++i) {
        if (table[i].id != id) continue;
        logPrintf("\nCommand %s", table[i].name);
        table[i].run(dialog, id);
        return true;
    }
    return false;
}

MRESULT confirmProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("Confirm", message);
    switch (message) {
    case WM_INITDLG: {
        placeOverMainWindow(dialog);
        // Only template 950 has these items; the others ignore the texts.
        if (const auto* lines = reinterpret_cast<const ConfirmLines*>(mp2)) {
            if (lines->first) setControlText(dialog, ID_QUESTION_FIRST, lines->first);
            if (lines->second) setControlText(dialog, ID_QUESTION_SECOND, lines->second);
        }
        return 0;
    }
    case WM_COMMAND:
        if (dispatchCommand(kConfirmCommands, dialog, mp1)) return 0;
        break;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

int askConfirm(HWND owner, int templateId, const char* firstLine, const char* secondLine) {
    // The lines live for this run only, so no later question shows them.
    ConfirmLines lines{firstLine, secondLine};
    g.confirmAnswer = 0;
    runDialog(owner, confirmProc, templateId, &lines);
    return g.confirmAnswer;
}

int askDeletePacket(HWND owner) {
    g.confirmAnswer = 0;
    runDialog(owner, deletePacketProc, DLG_DELETE_PACKET, nullptr);
    return g.confirmAnswer;
}

int runProgress(HWND owner, int templateId, ProgressWork work) {
    // A work may run a progress box of its own; the outer one's is kept.
    const ProgressWork outer = g.progressWork;
    g.progressWork = work;
    const int result = runDialog(owner, progressProc, templateId, nullptr);
    g.progressWork = outer;
    g.progressArmed = false;
    return result == 1 ? 1 : 0;
}

// A dialog that could not be shown counts as cancelled, with its result
// emptied as a cancel leaves it.
int askSearchText(HWND owner) {
    if (runDialog(owner, entryProc, DLG_SEARCH, nullptr) == 1) return 1;
    g.searchText.clear();
    return 0;
}

int askFileName(HWND owner, const std::string& proposal) {
    g.searchText = proposal;
    if (runDialog(owner, entryProc, DLG_FILE_NAME, nullptr) == 1) return 1;
    g.searchText.clear();
    return 0;
}

int chooseBoard(HWND owner) {
    if (runDialog(owner, boardListProc, DLG_BOARD_LIST, nullptr) == 1) return 1;
    g.packetSelection.clear();
    return 0;
}
