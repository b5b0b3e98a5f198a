// window.h - the window layer: dialogs run by dialog procedures that
// receive window messages, on top of Qt widgets that they never see.
//
// Every screen is a dialog template (data: numbered controls with kinds,
// texts and positions in dialog units) run by a dialog procedure, a plain
// function that receives messages (WM_INITDLG, WM_COMMAND, WM_CONTROL,
// WM_CHAR, WM_DRAWITEM, ...). The layer sends and posts messages, runs modal
// dialog loops to their dismissal codes, does the default dialog handling
// (Enter = default button, Esc = command 2, Tab focus, "~" mnemonics as
// Alt+letter), owns the controls, and lets tests drive all of it headlessly.
//
// Coordinates of templates and of window positions have their origin at the
// lower-left corner of the parent (the screen for top-level windows), y
// upwards, as the procedures expect; the layer converts. Template positions
// are dialog units: x = 1/4 of the dialog font's average character width,
// y = 1/8 of its character height. Window positions and sizes are pixels.
//
// Part of platform.h; included by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qvx {

// ---------------------------------------------------------------------------
// Handles and messages

struct WindowRec;                 // a dialog, a control, or a frame window
using HWND = WindowRec*;          // null: the desktop / none
using MPARAM = std::intptr_t;
using MRESULT = std::intptr_t;

// Builds and takes apart message parameters of two 16-bit halves.
constexpr MPARAM mpFromShorts(int lo, int hi) {
    return static_cast<MPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16) |
                               static_cast<std::uint16_t>(lo));
}
constexpr int shortLow(MPARAM mp) { return static_cast<std::int16_t>(mp & 0xFFFF); }
constexpr int shortHigh(MPARAM mp) { return static_cast<std::int16_t>((mp >> 16) & 0xFFFF); }
constexpr int ushortLow(MPARAM mp) { return static_cast<std::uint16_t>(mp & 0xFFFF); }
constexpr int ushortHigh(MPARAM mp) { return static_cast<std::uint16_t>((mp >> 16) & 0xFFFF); }

enum : unsigned {
    WM_CREATE = 1,
    WM_DESTROY = 2,
    WM_SIZE = 7,             // mp2: new width (low), height (high)
    WM_ADJUSTWINDOWPOS = 8,  // the window was moved or sized by the user
    WM_COMMAND = 32,         // mp1 low: command id; mp2 low: CMDSRC_*
    WM_PAINT = 35,
    WM_TIMER = 36,
    WM_CLOSE = 41,
    WM_TRANSLATEACCEL = 47,  // before a key reaches its control: mp1, mp2 as WM_CHAR; 1 = consumed
    WM_CONTROL = 48,         // mp1: control id (low), notification (high); mp2: control
    WM_DRAWITEM = 54,        // mp1: control id; mp2: OwnerItem*; return 1 when drawn
    WM_MEASUREITEM = 55,     // mp1: control id; return the item height in pixels
    WM_INITMENU = 51,        // a pull-down is about to open: mp1 low: its id
    WM_INITDLG = 59,         // mp2: the create parameter of runDialog
    WM_ERASEBACKGROUND = 79, // before the first paint of a dialog
    WM_CHAR = 122,           // mp1: KC_* flags (low); mp2: character (low), VK_* (high)
    WM_USER = 0x1000,
    WM_LAYOUT = WM_USER + 11,  // sizable dialogs: lay out the controls
};

// Command sources (WM_COMMAND mp2 low).
enum : int { CMDSRC_PUSHBUTTON = 1, CMDSRC_MENU = 2, CMDSRC_ACCELERATOR = 3, CMDSRC_OTHER = 0 };

// Notifications of WM_CONTROL (high word of mp1).
enum : int {
    LN_SELECT = 1,        // list box: selection changed
    LN_SETFOCUS = 2,
    LN_KILLFOCUS = 3,
    LN_ENTER = 5,         // list box: Enter or double click
    EN_SETFOCUS = 1,      // entry field
    EN_KILLFOCUS = 2,
    EN_CHANGE = 4,
    BN_CLICKED = 1,       // radio buttons and check boxes
    MLN_OVERFLOW = 1,     // multi-line edit: the text limit was reached
    MLN_CHANGE = 7,       // multi-line edit: its text changed
};

// WM_CHAR flags (low word of mp1).
enum : int {
    KC_CHAR = 0x0001,
    KC_VIRTUALKEY = 0x0002,
    KC_SHIFT = 0x0008,
    KC_ALT = 0x0010,
    KC_CTRL = 0x0020,
    KC_KEYUP = 0x0040,
};

// Virtual keys (high word of mp2).
enum : int {
    VK_BACKSPACE = 0x05, VK_TAB = 0x06, VK_BACKTAB = 0x07, VK_NEWLINE = 0x08,
    VK_SHIFT = 0x09, VK_CTRL = 0x0A, VK_ALT = 0x0B, VK_ESC = 0x0F, VK_SPACE = 0x10,
    VK_PAGEUP = 0x11, VK_PAGEDOWN = 0x12, VK_END = 0x13, VK_HOME = 0x14,
    VK_LEFT = 0x15, VK_UP = 0x16, VK_RIGHT = 0x17, VK_DOWN = 0x18,
    VK_INSERT = 0x1A, VK_DELETE = 0x1B, VK_ENTER = 0x1E, VK_PRINTSCRN = 0x0D,
    VK_F1 = 0x20,  // VK_F1 + n - 1 for F1..F24
};

// ---------------------------------------------------------------------------
// Templates (data, defined by ui/ and registered at start)

enum class ControlKind {
    Static,         // text; STYLE_CENTER / STYLE_RIGHT
    GroupBox,
    PushButton,     // sends WM_COMMAND id
    DefaultButton,  // push button that Enter presses
    RadioButton,    // WM_CONTROL BN_CLICKED
    CheckBox,
    EntryField,     // one line; textLimit
    ListBox,        // STYLE_OWNERDRAW for WM_MEASUREITEM/WM_DRAWITEM
    MultiLineEdit,
};

enum : unsigned {
    STYLE_CENTER = 0x01,
    STYLE_RIGHT = 0x02,
    STYLE_OWNERDRAW = 0x04,
    STYLE_HIDDEN = 0x08,
    STYLE_DISABLED = 0x10,
    STYLE_READONLY = 0x20,
    STYLE_SIZABLE = 0x100,   // dialog: the user may resize it
    STYLE_FRAME = 0x200,     // dialog: a main window (minimise and maximise buttons)
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;  // UTF-8; "~" marks the mnemonic
    int x, y, cx, cy;  // dialog units, origin lower left of the dialog
    unsigned style = 0;
    int textLimit = 0; // entry fields: characters, 0 = default (32)
};

struct DialogTemplate {
    int id;
    const char* title;
    int x, y, cx, cy;  // dialog units
    unsigned style;
    const ControlTemplate* controls;
    int controlCount;
};

// The templates the program knows; lookups by id. The table stays owned by
// the caller (static data). May be called once per table; where ids repeat,
// the table registered last wins.
void registerDialogTemplates(const DialogTemplate* templates, int count);

// ---------------------------------------------------------------------------
// Dialogs

using DialogProc = MRESULT (*)(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2);

// Runs a dialog modally: creates it from the template, sends WM_INITDLG with
// createParam, shows it, and processes messages until dismissDialog; then
// sends WM_DESTROY, destroys it and returns the dismissal code. -1 when the
// template is unknown or there is no window system. The dialog starts
// centred on owner (on the screen when null; the template's x and y are not
// used, WM_INITDLG may place it) with the focus on its first control that
// can take it; owner is disabled while the dialog runs. An entry field that
// has the focus after WM_INITDLG starts with its text selected, as one does
// that the keyboard brings the focus to (typing replaces a proposed text).
// Entry fields keep the desktop's editing keys (the clipboard, undo,
// selecting); Enter, Esc, Tab and Alt+letters stay the dialog's. A dialog
// dismissed during WM_INITDLG is never shown.
int runDialog(HWND owner, DialogProc procedure, int templateId, void* createParam);
// Ends a modal dialog with a result (after the current message).
void dismissDialog(HWND dialog, int result);
// Keeps the windows live (painting, keys, posted messages) until done()
// is true; done is asked on this thread every few milliseconds. For work
// that runs on another thread while a modal box waits for it.
void runEventsUntil(const std::function<bool()>& done);
// A dialog that ends by itself when its work is done (a progress box): the
// test handler is offered it as any other, but the layer never closes it
// with Esc afterwards.
void setEndsByItself(HWND dialog);
// What a procedure passes on: Enter (the focused push button, else the
// default button), Esc (WM_COMMAND 2), Tab, mnemonics; WM_CLOSE becomes
// WM_COMMAND 2; a WM_COMMAND dismisses the dialog with its id.
MRESULT defaultDialogProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2);

MRESULT sendMessage(HWND window, unsigned message, MPARAM mp1, MPARAM mp2);
// Queued; delivered by the running message loop. false when window is null
// or gone; a message still queued when its window goes is dropped.
bool postMessage(HWND window, unsigned message, MPARAM mp1, MPARAM mp2);
// The one call a worker thread may make: queues work to run on the window
// thread (by the running message loop). false when the window system does
// not run; then work never runs.
bool runOnWindowThread(std::function<void()> work);

HWND controlOf(HWND dialog, int id);  // null when the dialog has no such control
int windowId(HWND window);
HWND parentOf(HWND control);
int dialogTemplateId(HWND dialog);
// The create parameter the dialog was run with: where a procedure keeps
// the data of this one run (its answer included). Null when none was given.
void* dialogParam(HWND dialog);

void setWindowText(HWND window, const std::string& utf8);
std::string windowText(HWND window);
void setControlText(HWND dialog, int id, const std::string& utf8);
std::string controlText(HWND dialog, int id);
void enableWindow(HWND window, bool enable);
bool isWindowEnabled(HWND window);
void showWindow(HWND window, bool show);
void setFocus(HWND window);
HWND focusWindow();
void setDefaultButton(HWND dialog, int id);
void setTextLimit(HWND dialog, int id, int characters);
void setChecked(HWND dialog, int id, bool checked);
bool isChecked(HWND dialog, int id);

// Position and size in pixels, origin lower left of the parent (screen).
// A dialog's are its frame's, as the user sees it, from before it is shown
// on: a rectangle read with windowRect and given back to setWindowPos leaves
// the window where it is.
struct WindowRect {
    int x = 0, y = 0, cx = 0, cy = 0;
};
WindowRect windowRect(HWND window);
void setWindowPos(HWND window, const WindowRect& rect, bool move, bool size);
void bringToTop(HWND window);
WindowRect desktopRect();
// The inside of a dialog (without its frame), in pixels: x = y = 0.
WindowRect clientRect(HWND dialog);
// Dialog units of a dialog's font as pixels (edges, as the templates are
// converted): horizontal and vertical.
int dialogUnitsX(HWND dialog, int units);
int dialogUnitsY(HWND dialog, int units);

// ---------------------------------------------------------------------------
// List boxes

enum : int { LIT_END = -1, LIT_NONE = -1 };

int listInsert(HWND dialog, int id, const std::string& utf8, int position = LIT_END);  // its index
void listDelete(HWND dialog, int id, int index);
void listClear(HWND dialog, int id);
int listCount(HWND dialog, int id);
std::string listItemText(HWND dialog, int id, int index);
void listSetItemText(HWND dialog, int id, int index, const std::string& utf8);
int listSelection(HWND dialog, int id);  // LIT_NONE when none
void listSelect(HWND dialog, int id, int index, bool select = true);
int listTopIndex(HWND dialog, int id);
void listSetTopIndex(HWND dialog, int id, int index);
// Scrolls a list as its scroll bar would: by one line or one page of
// items. The selection does not move.
enum : int { SB_LINEUP = 1, SB_LINEDOWN = 2, SB_PAGEUP = 3, SB_PAGEDOWN = 4, SB_ENDSCROLL = 7 };
void listScroll(HWND dialog, int id, int command);
// The items one page of the list shows at once (what a page scroll moves
// by); at least 1.
int listPageSize(HWND dialog, int id);

// ---------------------------------------------------------------------------
// Drawing (owner-drawn list items, and later the message body)

struct Painter;  // the window layer's drawing surface

struct OwnerItem {
    HWND control;
    int index;
    bool selected;
    WindowRect rect;  // pixels, relative to the control, origin lower left
    Painter* painter;
};

// Colours: negative values are system colours (SYSCLR_*), 0..15 the classic
// colour indexes, larger values 0xRRGGBB; COLOR_UNSET means "not set".
enum : int {
    SYSCLR_WINDOWTEXT = -17,
    SYSCLR_WINDOW = -47,
    SYSCLR_HILITEFOREGROUND = -33,
    SYSCLR_HILITEBACKGROUND = -32,
    COLOR_UNSET = -1000,
};
enum : unsigned { DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_ERASERECT = 8 };
// The text colour half way to the background (a greyed look).
enum : unsigned { DT_HALFTONE = 16 };

// Draws UTF-8 text in rect (relative to the item's control) with colours.
void drawText(Painter* painter, const WindowRect& rect, const std::string& utf8, int foreground, int background,
              unsigned flags);
int textWidth(HWND window, const std::string& utf8);
int fontHeight(HWND window);  // maximum baseline extent of the window's font

// Presentation parameters.
void setWindowFont(HWND window, const std::string& font);  // "10.System Monospaced", "10.System Proportional"
void setWindowColors(HWND window, int foreground, int background);

// ---------------------------------------------------------------------------
// Message boxes, beeps, the pointer

// buttons: one of MB_OK, MB_YESNO, MB_YESNOCANCEL, optionally with an icon.
enum : int {
    MB_OK = 1, MB_YESNO = 2, MB_YESNOCANCEL = 3,
    MB_ICONINFORMATION = 0x10, MB_ICONERROR = 0x20, MB_ICONQUESTION = 0x40,
};
enum : int { MBID_OK = 1, MBID_CANCEL = 2, MBID_YES = 6, MBID_NO = 7 };
int messageBox(HWND owner, const std::string& text, const std::string& title, int buttons);

enum : int { BEEP_WARNING = 0, BEEP_ERROR = 1, BEEP_NOTE = 2 };
void beep(int kind);
void setWaitPointer(bool wait);

// ---------------------------------------------------------------------------
// Command tables and tracing (window_frame.cpp)

// One WM_COMMAND handler of a dialog procedure's table.
struct CommandEntry {
    int id;
    const char* name;                       // traced when it runs
    void (*run)(HWND dialog, int command);  // command: the id, for shared handlers
};
// Runs the table's handler for the WM_COMMAND whose mp1 is given. false when
// the table has none (the procedure then passes the message on).
bool dispatchCommand(const CommandEntry* table, std::size_t count, HWND dialog, MPARAM mp1);
template <std::size_t N>
bool dispatchCommand(const CommandEntry (&table)[N], HWND dialog, MPARAM mp1) {
    return dispatchCommand(table, N, dialog, mp1);
}

// Where the layer's trace lines go (the diagnostic log while it is open);
// null: nowhere.
using TraceSink = void (*)(const char* text);
void setTraceSink(TraceSink sink);
// A formatted trace line, when there is a sink.
void traceText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Traces "\n%s Msg (0x%X): %s" with the tag, the number and its name.
void traceMessage(const char* tag, unsigned message);
// The window-message name of a number ("Unknown" when not in the table).
const char* messageName(unsigned message);

// ---------------------------------------------------------------------------
// Placement and sizable dialogs (window_frame.cpp)
//
// A placed window has an application name in the profile ("OPEN.", "MSG.",
// "CONF.", ...) holding "XPOS" and "YPOS" (its lower-left corner in screen
// pixels) and, for windows the user sizes, "DX" and "DY". Without a profile
// placement does nothing and templates keep their own positions.

struct Profile;
// The profile placements are kept in; null: none (the D switch).
void setPlacementProfile(Profile* profile);
// Centres dialog over reference (the desktop when null), moved by
// offsetWindow's position when given.
void centerWindow(HWND reference, HWND dialog, HWND offsetWindow);
void saveWindowPos(HWND window, const char* app, bool storeSize);
// A position off this desktop is brought back onto it.
void restoreWindowPos(HWND window, const char* app);

// What a sizable dialog keeps of its frame between layouts. The layer keeps
// controls at their distance from the top edge when a dialog is sized, so
// controls that belong at the bottom (the buttons) are put back after each
// sizing; the first layout is the dialog's own, every later one is the
// user's and is kept in the profile.
struct SizableFrame {
    const char* profileApp = nullptr;  // null: the placement is not kept
    bool layoutDone = false;
    std::vector<std::pair<int, WindowRect>> bottom;  // control id, its template place
};
// At WM_INITDLG, before any sizing: notes where the bottom controls stand.
void frameInit(SizableFrame& frame, HWND dialog, const char* profileApp, std::initializer_list<int> bottomIds);
// Puts the bottom controls back in their places.
void frameKeepBottom(const SizableFrame& frame, HWND dialog);
// At the end of a layout: stores the placement (with the size) unless this
// was the first layout.
void frameLaidOut(SizableFrame& frame, HWND dialog);
// WM_ADJUSTWINDOWPOS: once laid out, a layout message is posted.
void frameMoved(const SizableFrame& frame, HWND dialog, unsigned layoutMessage = WM_LAYOUT);

// ---------------------------------------------------------------------------
// Menus and accelerators (window_menu.cpp)
//
// A dialog (usually one of STYLE_FRAME) may carry a menu bar above its
// controls; clientRect is then the area below it. Opening a pull-down
// sends WM_INITMENU with its id, so the procedure can set item states;
// choosing an item sends WM_COMMAND (CMDSRC_MENU). Alt and a pull-down's
// "~" letter opens it when no control has that letter.

struct MenuItemTemplate {
    int id;
    const char* text;  // UTF-8, "~" mnemonic, "\t" before the key shown; null: a separator
};
struct SubmenuTemplate {
    int id;
    const char* text;
    const MenuItemTemplate* items;
    int count;
};
struct MenuTemplate {
    const SubmenuTemplate* menus;
    int count;
};
// Gives dialog its menu bar (once, at WM_INITDLG); the template stays the
// caller's static data.
void setWindowMenu(HWND dialog, const MenuTemplate& menu);
void enableMenuItem(HWND dialog, int id, bool enable);
bool isMenuItemEnabled(HWND dialog, int id);  // false when there is no such item
void checkMenuItem(HWND dialog, int id, bool checked);
bool isMenuItemChecked(HWND dialog, int id);
// Chooses a menu item as the user would: its pull-down's WM_INITMENU
// first, then WM_COMMAND unless the item is disabled. false when the item
// is missing or disabled.
bool selectMenuItem(HWND dialog, int id);

// One accelerator: a virtual key (KC_VIRTUALKEY, key = VK_*) or a
// character (KC_CHAR, key = the character, its case as typed) with the
// modifiers that must be down (KC_SHIFT, KC_CTRL, KC_ALT; shift is not
// compared for characters, whose case says it).
struct AccelEntry {
    int flags;
    int key;
    int command;
};
// The dialog's accelerator table (static data of the caller). A key that
// matches becomes WM_COMMAND (CMDSRC_ACCELERATOR) before its control or
// the procedure sees it, unless the command is a menu item that its
// pull-down's WM_INITMENU leaves disabled: then the key goes on as usual
// (Delete deletes a character when Clear has nothing to clear).
void setAccelTable(HWND dialog, const AccelEntry* entries, int count);

// ---------------------------------------------------------------------------
// Multi-line edit controls (window_mle.cpp)
//
// Positions count characters from the start of the text, a line end as
// one. Lines are the text's own lines (ended by line ends), not the ones
// word wrap shows.

void mleSetWordWrap(HWND mle, bool wrap);
bool mleWordWrap(HWND mle);
// The selection: anchor and cursor (equal when nothing is selected).
void mleSelection(HWND mle, int* anchor, int* cursor);
void mleSetSelection(HWND mle, int anchor, int cursor);
std::string mleSelectedText(HWND mle);
// Replaces the selection by text (at the cursor when none), as typing.
void mleInsert(HWND mle, const std::string& utf8);
void mleCut(HWND mle);
void mleCopy(HWND mle);
void mlePaste(HWND mle);
void mleClear(HWND mle);  // deletes the selection
void mleUndo(HWND mle);
bool mleCanUndo(HWND mle);
void mleResetUndo(HWND mle);
// Searches from the cursor to the end and selects the first match. false,
// with the selection unchanged, when there is none.
bool mleFind(HWND mle, const std::string& utf8, bool caseSensitive);
// Replaces every match from the cursor to the end, as one undo step. The
// number replaced.
int mleReplaceAll(HWND mle, const std::string& find, const std::string& replace, bool caseSensitive);
int mleLineCount(HWND mle);
int mleLineOf(HWND mle, int position);
int mleLineStart(HWND mle, int line);
int mleLineLength(HWND mle, int line);  // without its line end
// Deletes a line with its line end (the last line: its text).
void mleDeleteLine(HWND mle, int line);
bool clipboardHasText();
std::string clipboardText();
void setClipboardText(const std::string& utf8);

// ---------------------------------------------------------------------------
// Other programs' windows (window_switch.cpp)

// Brings to the front the first top-level window of the desktop whose title
// begins with titlePrefix (letters in either case), as listed by the window
// manager (EWMH on X11). Its position in that list, or -1 when none matches
// or the window system keeps no such list (Wayland, offscreen, no display).
// The titles looked at go to the trace.
int bringProgramToFront(const std::string& titlePrefix);

// ---------------------------------------------------------------------------
// Start and stop

// Initialises the window system (once; tests run with the offscreen
// platform). false when no display can be had.
bool initWindowSystem(int argc, char** argv);
void closeWindowSystem();
// Whether the window system is initialised.
bool windowSystemRunning();

// ---------------------------------------------------------------------------
// Driving dialogs from tests (headless)
//
// A test installs a handler that the layer calls each time a modal dialog
// (or message box) has opened and is waiting for the user; the handler
// feeds it keys and commands and reads what it shows. It may answer dialogs
// that open inside it: the handler is called again, nested.

struct DialogEvent {
    HWND dialog;       // null for a message box
    int templateId;    // 0 for a message box
    std::string title; // the title (message boxes: their title)
    std::string text;  // message boxes: their text
};
// The handler returns; if the dialog is still open afterwards, the layer
// closes it with Esc, so a test never hangs. For message boxes the handler's
// int result is the button pressed (MBID_*).
using DialogHandler = std::function<int(const DialogEvent& event)>;
void setDialogHandler(DialogHandler handler);  // empty: no test driving

// Feeding input to a dialog, with the real procedures running. pressKey
// gives one key to the dialog's focus: a VK_* code, or with KC_CHAR in flags
// a character (pressKey(d, 'n', KC_CHAR | KC_ALT) is Alt+N, pressKey(d, 'v',
// KC_CHAR | KC_CTRL) Ctrl+V); KC_SHIFT, KC_CTRL and KC_ALT add the modifiers.
void pressKey(HWND dialog, int virtualKey, int flags = 0);
void typeText(HWND dialog, const std::string& utf8);          // characters to the focus
void pressButton(HWND dialog, int id);                        // as a click
// Whether a modal dialog has been dismissed (it stays a live window until
// its loop has ended); false for other windows.
bool dialogDismissed(HWND dialog);
// Runs the posted messages that are waiting (the loop does this itself).
void processPendingMessages();
int beepCount();
// Frames as a window manager gives them: from now on a dialog has no frame
// until it is first shown, then one of these widths (pixels) on each side,
// as on X11 (the offscreen platform knows its frames from the start). All
// zero: the window system's own frames again.
void setTestWindowFrame(int left, int top, int right, int bottom);
}  // namespace qvx
