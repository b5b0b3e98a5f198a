// dialogs.cpp - the common dialogs: yes/no questions, progress boxes, the
// search and file-name entries, the board list.
//
// Each is modal, owns nothing beyond its run, and is placed when it opens:
// centred over the main window (g.mainWindow), or the desktop while there
// is none. Each run keeps its data, the answer included, in a record of the
// function that runs it, handed to the dialog as its create parameter; the
// function returns the answer.
#include <memory>
#include <string>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

// Every dialog is top level here, so "over the main window" needs the main
// window's own position added to the centring.
void placeOverMainWindow(HWND dialog) { centerWindow(g.mainWindow, dialog, g.mainWindow); }

// ---------------------------------------------------------------------------
// Yes/no questions

// One run of a yes/no question.
struct ConfirmRun {
    const char* first = nullptr;   // template 950's two lines; null: left empty
    const char* second = nullptr;
    std::string packetName;        // template 43
    int answer = 0;                // 1 yes, 2 no
};

ConfirmRun& confirmRun(HWND dialog) { return *static_cast<ConfirmRun*>(dialogParam(dialog)); }

void storeAnswer(HWND dialog, int command) {
    confirmRun(dialog).answer = command;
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
        setControlText(dialog, ID_PACKET_NAME, confirmRun(dialog).packetName);
        return 0;
    case WM_COMMAND:
        if (dispatchCommand(kConfirmCommands, dialog, mp1)) return 0;
        break;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// Progress boxes

// One run of a progress dialog.
struct ProgressRun {
    const ProgressWork* work;
    bool armed = true;     // the work waits for the first paint
    bool working = false;  // the work runs (and may keep the box live)
};

ProgressRun* progressRun(HWND dialog) { return static_cast<ProgressRun*>(dialogParam(dialog)); }

MRESULT progressProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("Progress", message);
    switch (message) {
    case WM_INITDLG:
        placeOverMainWindow(dialog);
        setEndsByItself(dialog);
        return 0;
    case WM_ERASEBACKGROUND:
        // Posted, not run here: the box paints first, then the work starts.
        if (progressRun(dialog)->armed) {
            progressRun(dialog)->armed = false;
            postMessage(dialog, WM_STARTWORK, 0, 0);
        }
        break;
    case WM_STARTWORK: {
        ProgressRun* run = progressRun(dialog);
        run->working = true;
        const int rc = run->work && *run->work ? (*run->work)(dialog) : -1;
        run->working = false;
        dismissDialog(dialog, rc == 0 ? 1 : 0);
        return 0;
    }
    case WM_COMMAND:
    case WM_CLOSE:
        // The unpack can be stopped while it runs (Cancel, Esc, closing
        // the box); it ends the box itself, as failed. Otherwise no way out
        // but the work's end: Esc or closing the box before the work started
        // would skip it and look like a failed run.
        if (progressRun(dialog)->working && dialogTemplateId(dialog) == DLG_UNPACKING &&
            (message == WM_CLOSE || ushortLow(mp1) == ID_PROGRESS_CANCEL))
            cancelUnpack();
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// One-line entries: the run's text is shown and, on Go, replaced by what
// was entered.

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

std::string& entryText(HWND dialog) { return *static_cast<std::string*>(dialogParam(dialog)); }

void entryGo(HWND dialog, int) {
    entryText(dialog) = controlText(dialog, entryOf(dialog));
    dismissDialog(dialog, 1);
}

void entryCancel(HWND dialog, int) {
    entryText(dialog).clear();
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
        setControlText(dialog, entryOf(dialog), entryText(dialog));
        return 0;
    case WM_COMMAND:
        if (dispatchCommand(kEntryCommands, dialog, mp1)) return 0;
        break;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// The board list

// One run of the board list.
struct BoardRun {
    std::string selectedLine;  // the list's selected line; empty when none is selected
    std::string chosen;
};

BoardRun& boardRun(HWND dialog) { return *static_cast<BoardRun*>(dialogParam(dialog)); }

void boardOk(HWND dialog, int) {
    BoardRun& run = boardRun(dialog);
    if (run.selectedLine.empty()) {
        // An empty list, or nothing selected: there is no board to take.
        beep(BEEP_WARNING);
        return;
    }
    run.chosen = run.selectedLine;
    dismissDialog(dialog, 1);
}

void boardCancel(HWND dialog, int) {
    boardRun(dialog).chosen.clear();
    dismissDialog(dialog, 0);
}

const CommandEntry kBoardCommands[] = {
    {1, "Ok", boardOk},
    {2, "Cancel", boardCancel},
};

void fillBoardList(HWND dialog) {
    listClear(dialog, ID_BOARD_LIST);
    boardRun(dialog).selectedLine.clear();
    std::unique_ptr<DirectoryList> files =
        listDirectory(joinPath(g.homePath, "*.cfg").c_str(), FILE_NORMAL, DIR_NEWEST_FIRST);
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
            boardRun(dialog).selectedLine = line == LIT_NONE ? std::string() : listItemText(dialog, ID_BOARD_LIST, line);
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

MRESULT confirmProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("Confirm", message);
    switch (message) {
    case WM_INITDLG: {
        placeOverMainWindow(dialog);
        // Only template 950 has these items; the others ignore the texts.
        if (const ConfirmRun* run = static_cast<const ConfirmRun*>(dialogParam(dialog))) {
            if (run->first) setControlText(dialog, ID_QUESTION_FIRST, run->first);
            if (run->second) setControlText(dialog, ID_QUESTION_SECOND, run->second);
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
    ConfirmRun run;
    run.first = firstLine;
    run.second = secondLine;
    runDialog(owner, confirmProc, templateId, &run);
    return run.answer;
}

int askDeletePacket(HWND owner, const std::string& packetName) {
    ConfirmRun run;
    run.packetName = packetName;
    runDialog(owner, deletePacketProc, DLG_DELETE_PACKET, &run);
    return run.answer;
}

int runProgress(HWND owner, int templateId, const ProgressWork& work) {
    ProgressRun run{&work};
    return runDialog(owner, progressProc, templateId, &run) == 1 ? 1 : 0;
}

bool progressArmed(HWND progress) {
    const ProgressRun* run = dialogTemplateId(progress) == DLG_UNPACKING || dialogTemplateId(progress) == DLG_BUILDING_INDEX
                                 ? progressRun(progress)
                                 : nullptr;
    return run && run->armed;
}

// A dialog that could not be shown counts as cancelled, with its result
// emptied as a cancel leaves it.
int askSearchText(HWND owner, std::string& text) {
    if (runDialog(owner, entryProc, DLG_SEARCH, &text) == 1) return 1;
    text.clear();
    return 0;
}

int askFileName(HWND owner, const std::string& proposal, std::string* name) {
    std::string text = proposal;
    const bool entered = runDialog(owner, entryProc, DLG_FILE_NAME, &text) == 1;
    *name = entered ? text : std::string();
    return entered ? 1 : 0;
}

int chooseBoard(HWND owner, std::string* name) {
    BoardRun run;
    const bool chosen = runDialog(owner, boardListProc, DLG_BOARD_LIST, &run) == 1;
    *name = chosen ? run.chosen : std::string();
    return chosen ? 1 : 0;
}
}  // namespace qvx
