// editor.cpp - the built-in editor window.
//
// One editor at a time: the state below lives from runEditor's start to
// its return. The frame's procedure plays the client window: it owns the
// multi-line edit (which covers the client), the menu commands, and the
// keys the edit would otherwise take (Tab, Ctrl+X, Ctrl+Y).
//
// Files are read whole. Text that is not UTF-8 comes from the board in
// CP437 and is converted; saving always writes UTF-8, through a temporary
// file beside the old one that is renamed over it, so a full disk or a
// crash never leaves half a file.
#include "editor/editor.h"

#include <cstdio>
#include <iterator>
#include <new>
#include <string>

#include "core/core.h"

namespace qvx {

namespace {

// Private messages of the client.
enum : unsigned {
    EM_LOAD = WM_USER,          // load the file named in the state
    EM_LOADED = WM_USER + 1,    // the text was just loaded or saved
    EM_APPLY_FONT = WM_USER + 2,
};

constexpr const char* kProfileApp = ".Editor";
constexpr int kEntryLimit = 50;
constexpr char kDosEndOfFile = 0x1A;

struct EditorState {
    std::string fileName;
    bool fileKnown = false;
    bool changed = false;
    bool crlf = false;        // the file's lines end in CR LF
    std::int16_t font = 0;    // 0 "System Proportional", 1 "System Monospaced"
    std::int16_t wrap = 1;
    std::string findText;
    std::string replaceText;
    HWND frame = nullptr;
};
EditorState s_ed;

// ---------------------------------------------------------------------------
// Templates

const ControlTemplate kFrameControls[] = {
    {ID_EDITOR_MLE, ControlKind::MultiLineEdit, "", 0, 0, 400, 240},
};

const MenuItemTemplate kFileItems[] = {
    {IDM_SAVE_EXIT, "~Save and exit...\tF10"},
    {IDM_SAVE, "Save...\tCtrl+S"},
    {IDM_EXIT, "E~xit...\tF3"},
};
const MenuItemTemplate kEditItems[] = {
    {IDM_CUT, "Cu~t\tShift+Del"}, {IDM_COPY, "~Copy\tCtrl+Ins"}, {IDM_PASTE, "~Paste\tShift+Ins"},
    {0, nullptr},                 {IDM_CLEAR, "Cl~ear\tDel"},      {0, nullptr},
    {IDM_FIND, "~Find...\tCtrl+F"}, {IDM_REPLACE, "~Replace...\tCtrl+R"},
};
const MenuItemTemplate kOptionItems[] = {
    {IDM_SET_COLOR, "Set ~Color"},
    {IDM_SET_FONT, "Set ~Font"},
    {IDM_WORD_WRAP, "Word ~Wrap"},
};
const SubmenuTemplate kMenus[] = {
    {IDM_EDITOR_FILE, "~File", kFileItems, 3},
    {IDM_EDITOR_EDIT, "~Edit", kEditItems, 8},
    {IDM_EDITOR_OPTIONS, "~Options", kOptionItems, 3},
};
const MenuTemplate kMenu = {kMenus, 3};

const AccelEntry kAccels[] = {
    {KC_VIRTUALKEY, VK_F1 + 2, IDM_EXIT},
    {KC_VIRTUALKEY, VK_F1 + 9, IDM_SAVE_EXIT},
    {KC_VIRTUALKEY | KC_SHIFT, VK_DELETE, IDM_CUT},
    {KC_VIRTUALKEY | KC_CTRL, VK_INSERT, IDM_COPY},
    {KC_VIRTUALKEY | KC_SHIFT, VK_INSERT, IDM_PASTE},
    {KC_VIRTUALKEY, VK_DELETE, IDM_CLEAR},
    {KC_CHAR | KC_CTRL, 'S', IDM_SAVE},
    {KC_CHAR | KC_CTRL, 's', IDM_SAVE},
    {KC_CHAR | KC_CTRL, 'F', IDM_FIND},
    {KC_CHAR | KC_CTRL, 'f', IDM_FIND},
    {KC_CHAR | KC_CTRL, 'R', IDM_REPLACE},
    {KC_CHAR | KC_CTRL, 'r', IDM_REPLACE},
};

constexpr int kEntryDialogWidth = 300, kEntryDialogHeight = 60;
constexpr int kMargin = 8, kLineHeight = 10, kButtonWidth = 64, kButtonHeight = 16;
const ControlTemplate kFindControls[] = {
    {100, ControlKind::Static, "Search string:", kMargin, 36, 76, kLineHeight},
    {ID_EDITOR_FIND_ENTRY, ControlKind::EntryField, "", 88, 36, 204, kLineHeight, 0, kEntryLimit},
    {1, ControlKind::DefaultButton, "~Go", 24, 8, kButtonWidth, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", kEntryDialogWidth - 24 - kButtonWidth, 8, kButtonWidth, kButtonHeight},
};
constexpr int kReplaceWidth = 320, kReplaceHeight = 80;
const ControlTemplate kReplaceControls[] = {
    {100, ControlKind::Static, "Search for:", kMargin, 58, 64, kLineHeight},
    {ID_REPLACE_FIND, ControlKind::EntryField, "", 76, 58, 236, kLineHeight, 0, kEntryLimit},
    {101, ControlKind::Static, "Replace with:", kMargin, 40, 64, kLineHeight},
    {ID_REPLACE_WITH, ControlKind::EntryField, "", 76, 40, 236, kLineHeight, 0, kEntryLimit},
    {1, ControlKind::DefaultButton, "~Go", 8, 8, 64, kButtonHeight},
    {ID_REPLACE_ONE, ControlKind::PushButton, "Replace", 84, 8, 64, kButtonHeight},
    {ID_REPLACE_REST, ControlKind::PushButton, "Replace Rest", 160, 8, 76, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", 248, 8, 64, kButtonHeight},
};
const DialogTemplate kTemplates[] = {
    {DLG_EDITOR, "EDIT", 0, 0, 400, 240, STYLE_SIZABLE | STYLE_FRAME, kFrameControls, 1},
    {DLG_EDITOR_FIND, "Search Criteria Entry", 0, 0, kEntryDialogWidth, kEntryDialogHeight, 0, kFindControls, 4},
    {DLG_EDITOR_REPLACE, "Search/Replace", 0, 0, kReplaceWidth, kReplaceHeight, 0, kReplaceControls, 8},
};

void registerEditorTemplates() {
    static const bool done = [] {
        registerDialogTemplates(kTemplates, 3);
        return true;
    }();
    (void)done;
}

HWND mle() { return controlOf(s_ed.frame, ID_EDITOR_MLE); }

void note(const char* step) { traceText("\nEdit: %s", step); }

void errorBox(const char* text, const char* title = "Error") {
    messageBox(s_ed.frame, text, title, MB_OK | MB_ICONERROR);
}

// ---------------------------------------------------------------------------
// Loading and saving

// The text as it goes to the file: UTF-8, the file's own line ends.
std::string fileBytesOfText(const std::string& text) {
    if (!s_ed.crlf) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void loadFile() {
    const std::string& name = s_ed.fileName;
    const std::int64_t length = fileLength(name.c_str());
    std::FILE* f = length < 0 ? nullptr : openFile(name.c_str(), "rb");
    if (!f) {
        messageBox(s_ed.frame, "File does not exist.", "New File", MB_OK | MB_ICONINFORMATION);
        s_ed.fileKnown = true;
        setWindowText(s_ed.frame, name);
        s_ed.changed = true;  // a new file counts as changed
        return;
    }
    if (length > kEditorMaxFileSize) {
        std::fclose(f);
        errorBox("File too large for editing.");
        setWindowText(s_ed.frame, "PM Edit");
        return;
    }
    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        errorBox("Not enough memeory available.");
        return;
    }
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        // Better no text at all than a part that Save would write back.
        errorBox("Unable to read the file.");
        setWindowText(s_ed.frame, "PM Edit");
        return;
    }
    setWindowText(mle(), editorTextOfFile(bytes, &s_ed.crlf));
    s_ed.fileKnown = true;
    setWindowText(s_ed.frame, name);
    // At once, not posted: a key typed before a posted reset would be forgotten.
    sendMessage(s_ed.frame, EM_LOADED, 0, 0);
}

// Writes the text beside the file and renames it over the file. false
// (and the old file untouched) when any step fails.
bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".qvxnew";
    std::FILE* f = openFile(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = flushToDisk(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && moveFile(temp, path) == 0) return true;
    deleteFile(temp);
    return false;
}

// Save: true when the file was written (or there is nothing to write to:
// false then as well, so that leaving does not lose the text).
bool saveFile() {
    if (!s_ed.fileKnown) return false;
    setWaitPointer(true);
    const bool ok = writeFileAtomically(s_ed.fileName, fileBytesOfText(windowText(mle())));
    setWaitPointer(false);
    if (!ok) {
        errorBox("Unable to write to file.");
        return false;
    }
    sendMessage(s_ed.frame, EM_LOADED, 0, 0);  // at once: an exit that follows must not ask again
    return true;
}

// Leaving: asks about unsaved changes. The window stays open on Cancel,
// and when a save the user asked for failed (the text is not lost).
void exitEditor() {
    if (s_ed.changed) {
        switch (messageBox(s_ed.frame, "Save modified file?", "Exit", MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case MBID_YES:
            if (!saveFile()) return;
            break;
        case MBID_NO:
            break;
        default:
            return;
        }
    }
    dismissDialog(s_ed.frame, 0);
}

// ---------------------------------------------------------------------------
// Find and replace

MRESULT findProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    switch (message) {
    case WM_INITDLG:
        setTextLimit(dialog, ID_EDITOR_FIND_ENTRY, kEntryLimit);
        setControlText(dialog, ID_EDITOR_FIND_ENTRY, s_ed.findText);
        setFocus(controlOf(dialog, ID_EDITOR_FIND_ENTRY));
        return 0;
    case WM_COMMAND:
        if (ushortLow(mp1) == 1) {
            s_ed.findText = controlText(dialog, ID_EDITOR_FIND_ENTRY);
            dismissDialog(dialog, s_ed.findText.empty() ? 2 : 1);
        } else {
            dismissDialog(dialog, 2);
        }
        return 0;
    default:
        return defaultDialogProc(dialog, message, mp1, mp2);
    }
}

MRESULT replaceProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    switch (message) {
    case WM_INITDLG: {
        const bool first = *static_cast<bool*>(dialogParam(dialog));
        setTextLimit(dialog, ID_REPLACE_FIND, kEntryLimit);
        setTextLimit(dialog, ID_REPLACE_WITH, kEntryLimit);
        setControlText(dialog, ID_REPLACE_FIND, s_ed.findText);
        setControlText(dialog, ID_REPLACE_WITH, s_ed.replaceText);
        if (first) {
            enableWindow(controlOf(dialog, ID_REPLACE_ONE), false);
            enableWindow(controlOf(dialog, ID_REPLACE_REST), false);
        }
        setFocus(controlOf(dialog, first ? ID_REPLACE_FIND : ID_REPLACE_WITH));
        return 0;
    }
    case WM_COMMAND:
        switch (ushortLow(mp1)) {
        case 1:
            s_ed.findText = controlText(dialog, ID_REPLACE_FIND);
            if (s_ed.findText.empty()) {
                dismissDialog(dialog, 2);
                return 0;
            }
            s_ed.replaceText = controlText(dialog, ID_REPLACE_WITH);
            dismissDialog(dialog, 1);
            return 0;
        case ID_REPLACE_ONE:
        case ID_REPLACE_REST:
            s_ed.replaceText = controlText(dialog, ID_REPLACE_WITH);
            dismissDialog(dialog, s_ed.replaceText.empty() ? 2 : ushortLow(mp1));
            return 0;
        default:
            dismissDialog(dialog, 2);
            return 0;
        }
    default:
        return defaultDialogProc(dialog, message, mp1, mp2);
    }
}

void commandFind(HWND frame, int) {
    if (runDialog(frame, findProc, DLG_EDITOR_FIND, nullptr) != 1) return;
    setWaitPointer(true);
    const bool found = mleFind(mle(), s_ed.findText, false);
    setWaitPointer(false);
    if (!found) messageBox(frame, "Search text not found.", "Find", MB_OK | MB_ICONINFORMATION);
}

void commandReplace(HWND frame, int) {
    bool first = true;
    int result = runDialog(frame, replaceProc, DLG_EDITOR_REPLACE, &first);
    first = false;
    for (;;) {
        switch (result) {
        case 1:
            if (!mleFind(mle(), s_ed.findText, false)) {
                messageBox(frame, "Search text not found.", "Replace", MB_OK | MB_ICONINFORMATION);
                return;
            }
            break;
        case ID_REPLACE_ONE: {
            // Only over a match: a selection the user made elsewhere stays.
            int anchor = 0, cursor = 0;
            mleSelection(mle(), &anchor, &cursor);
            if (anchor != cursor) mleInsert(mle(), s_ed.replaceText);
            break;
        }
        case ID_REPLACE_REST: {
            setWaitPointer(true);
            int anchor = 0, cursor = 0;
            mleSelection(mle(), &anchor, &cursor);
            if (anchor != cursor) mleInsert(mle(), s_ed.replaceText);
            mleReplaceAll(mle(), s_ed.findText, s_ed.replaceText, false);
            setWaitPointer(false);
            return;
        }
        default:
            return;
        }
        result = runDialog(frame, replaceProc, DLG_EDITOR_REPLACE, &first);
    }
}

// ---------------------------------------------------------------------------
// Commands

void commandSave(HWND, int) { saveFile(); }
void commandSaveExit(HWND, int) {
    saveFile();
    exitEditor();
}
void commandExit(HWND, int) { exitEditor(); }
void commandCut(HWND, int) { mleCut(mle()); }
void commandCopy(HWND, int) { mleCopy(mle()); }
void commandPaste(HWND, int) { mlePaste(mle()); }
void commandClear(HWND, int) { mleClear(mle()); }
void commandSetColor(HWND, int) {}
void commandSetFont(HWND frame, int) {
    s_ed.font = s_ed.font ? 0 : 1;
    postMessage(frame, EM_APPLY_FONT, 0, 0);
}
void commandWordWrap(HWND, int) {
    s_ed.wrap = s_ed.wrap ? 0 : 1;
    mleSetWordWrap(mle(), s_ed.wrap);
}

const CommandEntry kCommands[] = {
    {IDM_SAVE_EXIT, "save and exit", commandSaveExit},
    {IDM_SAVE, "save", commandSave},
    {IDM_EXIT, "exit", commandExit},
    {IDM_CUT, "cut", commandCut},
    {IDM_COPY, "copy", commandCopy},
    {IDM_PASTE, "paste", commandPaste},
    {IDM_CLEAR, "clear", commandClear},
    {IDM_FIND, "find", commandFind},
    {IDM_REPLACE, "replace", commandReplace},
    {IDM_SET_COLOR, "set color", commandSetColor},
    {IDM_SET_FONT, "set font", commandSetFont},
    {IDM_WORD_WRAP, "word wrap", commandWordWrap},
};

// ---------------------------------------------------------------------------
// Keys the edit control would otherwise take

// Tab: blanks up to the next column that is a multiple of 4.
void insertTab() {
    int anchor = 0, cursor = 0;
    mleSelection(mle(), &anchor, &cursor);
    const int column = cursor - mleLineStart(mle(), mleLineOf(mle(), cursor));
    mleInsert(mle(), std::string(static_cast<std::size_t>(4 - column % 4), ' '));
}

bool editorKey(int flags, MPARAM mp2) {
    if ((flags & KC_KEYUP) || focusWindow() != mle()) return false;
    const int modifiers = flags & (KC_SHIFT | KC_CTRL | KC_ALT);
    if ((flags & KC_VIRTUALKEY) && ushortHigh(mp2) == VK_TAB && modifiers == 0) {
        insertTab();
        return true;
    }
    const int character = ushortLow(mp2);
    if ((flags & KC_CHAR) && (flags & KC_CTRL) && !(flags & KC_ALT) &&
        (character == 'x' || character == 'X' || character == 'y' || character == 'Y')) {
        int anchor = 0, cursor = 0;
        mleSelection(mle(), &anchor, &cursor);
        mleDeleteLine(mle(), mleLineOf(mle(), cursor));
        // Consumed: the edit control's own Ctrl+X would cut a selection too.
        return true;
    }
    return false;
}

void layoutClient(HWND frame) {
    const WindowRect client = clientRect(frame);
    setWindowPos(mle(), {0, 0, client.cx, client.cy}, true, true);
    setFocus(mle());
}

MRESULT editorProc(HWND frame, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("Editor", message);
    switch (message) {
    case WM_INITDLG:
        note("wm_create");
        s_ed.frame = frame;
        setWindowMenu(frame, kMenu);
        setAccelTable(frame, kAccels, static_cast<int>(std::size(kAccels)));
        setWindowText(frame, "EDIT");
        mleSetWordWrap(mle(), s_ed.wrap);
        setWindowColors(mle(), COLOR_UNSET, SYSCLR_WINDOW);
        mleResetUndo(mle());
        sendMessage(frame, EM_APPLY_FONT, 0, 0);
        restoreWindowPos(frame, kProfileApp);
        layoutClient(frame);
        if (!s_ed.fileName.empty()) {
            note("wm_args");
            postMessage(frame, EM_LOAD, 0, 0);
        }
        return 0;
    case EM_LOAD:
        loadFile();
        return 0;
    case EM_LOADED:
        mleResetUndo(mle());
        s_ed.changed = false;
        return 0;
    case EM_APPLY_FONT:
        setWindowFont(mle(), s_ed.font ? "10.System Monospaced" : "10.System Proportional");
        return 0;
    case WM_CONTROL:
        if (ushortLow(mp1) == ID_EDITOR_MLE) {
            if (ushortHigh(mp1) == MLN_CHANGE) s_ed.changed = true;
            if (ushortHigh(mp1) == MLN_OVERFLOW) errorBox("Not enough memeory available.");
        }
        return 0;
    case WM_INITMENU:
        if (ushortLow(mp1) == IDM_EDITOR_EDIT) {
            int anchor = 0, cursor = 0;
            mleSelection(mle(), &anchor, &cursor);
            const bool selected = anchor != cursor;
            enableMenuItem(frame, IDM_CUT, selected);
            enableMenuItem(frame, IDM_COPY, selected);
            enableMenuItem(frame, IDM_CLEAR, selected);
            enableMenuItem(frame, IDM_PASTE, clipboardHasText());
        } else if (ushortLow(mp1) == IDM_EDITOR_OPTIONS) {
            checkMenuItem(frame, IDM_WORD_WRAP, s_ed.wrap != 0);
        }
        return 0;
    case WM_SIZE:
        note("wm_size");
        layoutClient(frame);
        return 0;
    case WM_TRANSLATEACCEL:
        return editorKey(ushortLow(mp1), mp2) ? 1 : 0;
    case WM_COMMAND:
        note("wm_command");
        // Commands the table lacks (Esc's command 2 among them) do nothing:
        // only Exit and the window's close box end the editor.
        dispatchCommand(kCommands, frame, mp1);
        return 0;
    case WM_CLOSE:
        exitEditor();
        return 0;
    case WM_CHAR:
        // Esc would become command 2; Alt and a letter still opens a menu.
        if ((ushortLow(mp1) & KC_VIRTUALKEY) && ushortHigh(mp2) == VK_ESC) return 1;
        return defaultDialogProc(frame, message, mp1, mp2);
    case WM_DESTROY:
        note("after queue loop");
        writeProfileWord(g.profile, kProfileApp, "FONT", s_ed.font);
        writeProfileWord(g.profile, kProfileApp, "FWrap", s_ed.wrap);
        saveWindowPos(frame, kProfileApp, true);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

std::string editorTextOfFile(const std::string& bytes, bool* crlf) {
    std::string text;
    if (isValidUtf8(bytes)) {
        text = stripAnsiSequences(bytes);
    } else {
        // Board files: CP437, often with colour codes and a DOS end mark.
        const std::size_t end = bytes.find(kDosEndOfFile);
        text = cp437ToUtf8(stripAnsiSequences(end == std::string::npos ? bytes : bytes.substr(0, end)));
    }
    const bool windows = text.find("\r\n") != std::string::npos;
    if (crlf) *crlf = windows;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

int runEditor(HWND owner, const std::string& fileName) {
    registerEditorTemplates();
    s_ed = EditorState{};
    s_ed.fileName = fileName;
    readProfileWord(g.profile, kProfileApp, "FONT", &s_ed.font);
    readProfileWord(g.profile, kProfileApp, "FWrap", &s_ed.wrap);
    note("before loop");
    runDialog(owner, editorProc, DLG_EDITOR, nullptr);
    s_ed.frame = nullptr;
    return 0;
}
}  // namespace qvx
