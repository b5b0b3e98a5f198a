// taglines.cpp - the tagline selection (template 910) and the steal-tagline
// dialog (template 925): templates and procedures.
//
// 910 lists the lines of the tagline file; the chosen line goes to the
// message header dialog's tagline. It is sizable: the list fills the dialog
// above the buttons, and the place and size are kept under "TAG.".
// 925 offers the text of a message line that looks like a tagline, lets the
// user step to other lines of the message and edit the text, and appends it
// to the tagline file.
#include <algorithm>
#include <iterator>
#include <string>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "ui/ui.h"

namespace qvx {

namespace {

constexpr int kMargin = 8;                 // pixels between the list and the dialog's edges
constexpr std::size_t kTaglineChars = 73;  // what the header dialog's tagline takes of a line
constexpr int kStealEntryChars = 80;

// ---------------------------------------------------------------------------
// Templates (dialog units, origin lower left)

constexpr int kButtonY = 6, kButtonHeight = 14;

constexpr int kSelectWidth = 320, kSelectHeight = 150;
const ControlTemplate kSelectControls[] = {
    {ID_TAGLINE_LIST, ControlKind::ListBox, "", 4, kButtonY + kButtonHeight + 4, kSelectWidth - 8,
     kSelectHeight - 4 - (kButtonY + kButtonHeight + 4)},
    {1, ControlKind::DefaultButton, "~Ok", 8, kButtonY, 44, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", 58, kButtonY, 44, kButtonHeight},
};

// The entry field first, so that it has the focus when the dialog opens.
constexpr int kStealWidth = 344, kStealHeight = 48;
const ControlTemplate kStealControls[] = {
    {ID_STEAL_ENTRY, ControlKind::EntryField, "", 8, 28, kStealWidth - 16, 12, 0, kStealEntryChars},
    {1, ControlKind::DefaultButton, "~Go", 8, kButtonY, 44, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", 58, kButtonY, 44, kButtonHeight},
    {ID_STEAL_PREV, ControlKind::PushButton, "Prev Line", 108, kButtonY, 56, kButtonHeight},
    {ID_STEAL_NEXT, ControlKind::PushButton, "Next Line", 170, kButtonY, 56, kButtonHeight},
};

const DialogTemplate kTemplates[] = {
    {DLG_TAGLINES, "QVX PM - Tagline Selection", 0, 0, kSelectWidth, kSelectHeight, STYLE_SIZABLE, kSelectControls,
     int(std::size(kSelectControls))},
    {DLG_STEAL_TAGLINE, "Steal Tagline", 0, 0, kStealWidth, kStealHeight, 0, kStealControls,
     int(std::size(kStealControls))},
};

// The templates are registered with the first run when the program's
// registration has not done so already.
void ensureTemplates() {
    static const bool registered = [] {
        registerDialogTemplates(kTemplates, int(std::size(kTemplates)));
        return true;
    }();
    (void)registered;
}

// ---------------------------------------------------------------------------
// 910: tagline selection

struct SelectRun {
    const LineFile* taglines;
    std::string* tagline;  // the header dialog's buffer
    SizableFrame frame;
};

SelectRun& selectRun(HWND dialog) { return *static_cast<SelectRun*>(dialogParam(dialog)); }

void layoutSelection(HWND dialog) {
    SelectRun& run = selectRun(dialog);
    HWND list = controlOf(dialog, ID_TAGLINE_LIST);
    HWND ok = controlOf(dialog, 1);
    if (!list || !ok) return;
    frameKeepBottom(run.frame, dialog);
    const WindowRect client = clientRect(dialog);
    const WindowRect button = windowRect(ok);
    const int bottom = button.y + button.cy + kMargin;
    setWindowPos(list,
                 WindowRect{kMargin, bottom, std::max(0, client.cx - 2 * kMargin),
                            std::max(0, client.cy - bottom - kMargin)},
                 true, true);
    frameLaidOut(run.frame, dialog);
}

void takeSelectedTagline(HWND dialog, int) {
    SelectRun& run = selectRun(dialog);
    const int selected = listSelection(dialog, ID_TAGLINE_LIST);
    if (selected == LIT_NONE) {
        beep(BEEP_WARNING);
        return;
    }
    *run.tagline = firstCharacters(listItemText(dialog, ID_TAGLINE_LIST, selected), kTaglineChars);
    saveWindowPos(dialog, "TAG.", true);
    dismissDialog(dialog, 1);
}

void cancelSelection(HWND dialog, int) {
    saveWindowPos(dialog, "TAG.", true);
    dismissDialog(dialog, 0);
}

const CommandEntry kSelectCommands[] = {
    {1, "Ok", takeSelectedTagline},
    {2, "Cancel", cancelSelection},
};

void initSelection(HWND dialog) {
    SelectRun& run = selectRun(dialog);
    frameInit(run.frame, dialog, "TAG.", {1, 2});
    restoreWindowPos(dialog, "TAG.");
    listClear(dialog, ID_TAGLINE_LIST);
    for (const char* line : run.taglines->lines) listInsert(dialog, ID_TAGLINE_LIST, line);
    if (listCount(dialog, ID_TAGLINE_LIST) > 0) listSelect(dialog, ID_TAGLINE_LIST, 0);
    setFocus(controlOf(dialog, ID_TAGLINE_LIST));
    sendMessage(dialog, WM_LAYOUT, 0, 0);
}

MRESULT taglineSelectionProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("TAGDLGPROC", message);
    switch (message) {
    case WM_INITDLG:
        initSelection(dialog);
        return 0;
    case WM_CONTROL:
        if (ushortLow(mp1) == ID_TAGLINE_LIST && ushortHigh(mp1) == LN_ENTER) takeSelectedTagline(dialog, 1);
        return 0;
    case WM_COMMAND:
        if (dispatchCommand(kSelectCommands, dialog, mp1)) return 0;
        break;
    case WM_LAYOUT:
        layoutSelection(dialog);
        return 0;
    case WM_ADJUSTWINDOWPOS:
        frameMoved(selectRun(dialog).frame, dialog);
        break;
    case WM_CLOSE:
        cancelSelection(dialog, 2);
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// 925: steal tagline

struct StealRun {
    AppConfig* config;
    TaglineCandidate candidate;
    int line = 0;  // 1-based line the field was last filled from
    bool added = false;
};

StealRun& stealRun(HWND dialog) { return *static_cast<StealRun*>(dialogParam(dialog)); }

void focusEntry(HWND dialog) { setFocus(controlOf(dialog, ID_STEAL_ENTRY)); }

// "Prev Line" and "Next Line": the whole line above or below the one shown,
// within the message's lines.
void stepLine(HWND dialog, int command) {
    StealRun& run = stealRun(dialog);
    const int step = command == ID_STEAL_PREV ? -1 : 1;
    const int line = run.line + step;
    if (line < 1 || line > run.candidate.lineCount) {
        beep(BEEP_WARNING);
    } else {
        run.line = line;
        setControlText(dialog, ID_STEAL_ENTRY,
                       firstCharacters(run.candidate.lines[static_cast<std::size_t>(line - 1)], kStealEntryChars));
    }
    focusEntry(dialog);
}

void stealGo(HWND dialog, int) {
    StealRun& run = stealRun(dialog);
    std::string error;
    if (addTagline(*run.config, controlText(dialog, ID_STEAL_ENTRY), &error) != 0) {
        // The text stays in the field: the user may mend it or cancel.
        showError("%s", error.c_str());
        focusEntry(dialog);
        return;
    }
    run.added = true;
    dismissDialog(dialog, 1);
}

void stealCancel(HWND dialog, int) { dismissDialog(dialog, 2); }

const CommandEntry kStealCommands[] = {
    {1, "Go", stealGo},
    {2, "Cancel", stealCancel},
    {ID_STEAL_PREV, "PrevLine", stepLine},
    {ID_STEAL_NEXT, "NextLine", stepLine},
};

MRESULT stealTaglineProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("STEALDLGPROC", message);
    switch (message) {
    case WM_INITDLG: {
        StealRun& run = stealRun(dialog);
        setTextLimit(dialog, ID_STEAL_ENTRY, kStealEntryChars);
        setControlText(dialog, ID_STEAL_ENTRY, firstCharacters(run.candidate.text, kStealEntryChars));
        focusEntry(dialog);
        return 0;
    }
    case WM_TRANSLATEACCEL: {
        // Up and Down step through the message's lines; every other key
        // is the entry field's.
        const int flags = ushortLow(mp1);
        const int key = ushortHigh(mp2);
        if ((flags & KC_VIRTUALKEY) && !(flags & (KC_KEYUP | KC_ALT | KC_CTRL)) && (key == VK_UP || key == VK_DOWN)) {
            stepLine(dialog, key == VK_UP ? ID_STEAL_PREV : ID_STEAL_NEXT);
            return 1;
        }
        return 0;
    }
    case WM_COMMAND:
        if (dispatchCommand(kStealCommands, dialog, mp1)) return 0;
        break;
    case WM_CLOSE:
        stealCancel(dialog, 2);
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

}  // namespace

const DialogTemplate* taglineTemplates(int* count) {
    *count = int(std::size(kTemplates));
    return kTemplates;
}

int selectTagline(HWND owner, const AppConfig& config, std::string& tagline) {
    if (!config.taglineList) return 0;
    ensureTemplates();
    SelectRun run{config.taglineList.get(), &tagline, {}};
    return runDialog(owner, taglineSelectionProc, DLG_TAGLINES, &run) == 1 ? 1 : 0;
}

int stealTagline(HWND owner, HeaderIndex* index, AppConfig& config) {
    if (config.tagline.empty() || config.tagline[0] != '@' || !config.taglineList) return 0;
    StealRun run{&config, taglineCandidate(index)};
    if (run.candidate.lineCount == 0) return 0;
    run.line = run.candidate.line;
    ensureTemplates();
    if (runDialog(owner, stealTaglineProc, DLG_STEAL_TAGLINE, &run) < 0) return -1;
    return run.added ? 1 : 0;
}
}  // namespace qvx
