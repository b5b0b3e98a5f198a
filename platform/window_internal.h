// window_internal.h - what the window*.cpp files share: the window record
// behind an HWND, the live-window registry, and the Qt glue. Private to
// platform/; nothing outside it includes this header.
#pragma once

#include "platform/window.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
class QAction;
class QEventLoop;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QPainter;

namespace qvx {

// One window: a dialog or one of its controls. A dialog owns its controls'
// records; Qt owns the widgets (the controls' widgets are children of the
// dialog's). The record lives exactly as long as it is in the registry.
struct WindowRec {
    enum class Type { Dialog, Control };
    Type type = Type::Dialog;
    std::uint64_t serial = 0;  // tells a new record from a freed one at the same address
    int id = 0;                // template id (dialog) or control id
    QWidget* widget = nullptr;

    // Controls
    WindowRec* dialog = nullptr;
    ControlKind kind = ControlKind::Static;
    unsigned style = 0;
    QString text;                // template form ("~"), for texts the widget changes
    QChar mnemonic;              // upper case; null when the text has no "~"
    bool quiet = false;          // list changes made by the layer itself: no LN_SELECT

    // Dialogs
    DialogProc procedure = nullptr;
    const DialogTemplate* dialogTemplate = nullptr;
    std::vector<std::unique_ptr<WindowRec>> controls;  // template order
    int defaultButton = 0;       // control id, 0 = none
    QEventLoop* loop = nullptr;  // while the modal loop runs
    bool dismissed = false;
    int result = 0;
    void* param = nullptr;       // the create parameter of runDialog
    bool erased = false;         // WM_ERASEBACKGROUND has been sent
    bool destroying = false;     // WM_DESTROY sent: no more notifications
    bool adjustPending = false;  // a WM_ADJUSTWINDOWPOS is queued
    bool handlerCalled = false;  // the test handler has had this dialog
    bool handlerDeferred = false;// its handler waits for an inner dialog to end
    bool endsByItself = false;   // a progress box: never closed for the test handler
    int defaultCharCalls = 0;    // defaultDialogProc saw WM_CHAR (see deliverChar)

    // Menu bar and accelerators (window_menu.cpp); Qt owns the menus.
    struct MenuItemRec {
        int id;
        int submenu;      // the id of its pull-down
        QAction* action;
    };
    QMenuBar* menuBar = nullptr;
    std::vector<std::pair<int, QMenu*>> submenus;
    std::vector<MenuItemRec> menuItems;
    std::vector<AccelEntry> accels;

    // Placement before the window system has framed the dialog (see
    // dialogFramed): the frame rectangle asked for, what was set of it, and
    // the frame widths it was converted with; or the layer's own centring.
    bool framed = false;         // shown: its frame is the real one
    bool placedMove = false;
    bool placedSize = false;
    WindowRect placed;
    QMargins placedFrame;
    bool centred = false;        // placed by centerNewDialog, over centredOver (null: the desktop)
    WindowRec* centredOver = nullptr;
    std::uint64_t centredOverSerial = 0;
};

// What drawText paints on: a QPainter whose y axis the layer flips.
struct Painter {
    QPainter* qt = nullptr;
    int height = 0;           // of the surface, for the lower-left origin
    QPalette palette;         // defaults for COLOR_UNSET
};

// The top-level widget of a dialog. It turns Qt's events on itself and on
// its controls (it filters them) into the dialog's messages.
class DialogWidget : public QWidget {
public:
    explicit DialogWidget(WindowRec* rec);
    WindowRec* rec;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// ---------------------------------------------------------------------------
// Registry and messages (window_dialogs.cpp)

// The record when window is a live window, else null.
WindowRec* liveWindow(HWND window);
// The record of a widget made by the layer, null for others.
WindowRec* windowOfWidget(const QObject* widget);
void registerWindow(WindowRec* rec);
void unregisterWindow(WindowRec* rec);
// The dialog a window belongs to (itself for a dialog).
WindowRec* dialogOf(WindowRec* rec);
// Brings a window (or a control among its siblings) to the top.
void raiseWindow(QWidget* widget);
// The innermost running modal dialog, null when none.
WindowRec* topModalDialog();
// Runs fn from the event loop with the window's record, if the window is
// still alive then; dropped otherwise.
void postToWindow(WindowRec* rec, std::function<void(WindowRec*)> fn);

// Gives a key the user pressed (or a test typed) to a dialog: sends WM_CHAR
// to its procedure and, unless the procedure handled it or passed it to
// defaultDialogProc, applies the default handling.
void deliverChar(WindowRec* dialog, int flags, MPARAM mp2);
// Builds WM_CHAR parameters from a Qt key; false for keys that give none
// (modifier keys alone).
bool charFromKeyEvent(const QKeyEvent* event, int* flags, MPARAM* mp2);
// Routes a key press that reached a control or a dialog: the control keeps
// its own editing keys (false: let Qt handle it), the rest goes to the
// dialog procedure (true: consumed).
bool routeKeyPress(WindowRec* rec, QKeyEvent* event);

// Sends a notification to a control's dialog unless it is being destroyed.
void notifyControl(WindowRec* control, int code);
// WM_COMMAND from a push button, as a click.
void commandFromButton(WindowRec* control);

// ---------------------------------------------------------------------------
// Controls (window_controls.cpp)

// Builds the dialog widget and its controls from a template; the record is
// registered. Returns null on failure.
WindowRec* createDialogWindow(const DialogTemplate* dialogTemplate, DialogProc procedure);
// Destroys what createDialogWindow made (after WM_DESTROY).
void destroyDialogWindow(WindowRec* dialog);
WindowRec* findControl(WindowRec* dialog, int id);
// Focusable controls in template order (enabled, visible, not static texts
// or group boxes).
std::vector<WindowRec*> focusableControls(WindowRec* dialog);
// Template text -> Qt text: "~" becomes the "&" mnemonic, "&" is doubled.
QString qtMnemonicText(const char* utf8);
QString qtMnemonicText(const QString& text);
// The upper-case mnemonic letter of a template text, null when none.
QChar mnemonicOf(const QString& text);
// Text of a widget, in template form ("~" for the mnemonic).
QString controlTextOf(WindowRec* rec);

// The widths of a dialog's frame, as windowRect and setWindowPos count
// them. A window manager frames a window only when it shows it; until then
// the frame of the last dialog of the same kind that was shown stands in.
QMargins frameOf(WindowRec* dialog);
// The dialog has been shown (its first exposure): its frame is known now,
// and a place it was given before is given again with that frame.
void dialogFramed(WindowRec* dialog);
// Centres a dialog that is not yet shown over owner's dialog (the desktop
// when null), as setWindowPos places it.
void centerNewDialog(WindowRec* dialog, WindowRec* owner);

// ---------------------------------------------------------------------------
// Menus (window_menu.cpp)

// A key that is in the dialog's accelerator table becomes its command;
// true when it did.
bool translateAccelerator(WindowRec* dialog, int flags, MPARAM mp2);
// Opens the pull-down whose "~" letter is letter; false when none has it.
bool openMenuByMnemonic(WindowRec* dialog, QChar letter);
// Pixels the menu bar takes at the top of the dialog (0 without one).
int menuBarHeight(const WindowRec* dialog);
// Keeps the menu bar across the top after the dialog was sized.
void layoutMenuBar(WindowRec* dialog);

// ---------------------------------------------------------------------------
// Test driving (window_test_driver.cpp)

bool testHandlerSet();
// A modal dialog has just been shown: should its first paint never come,
// the handler still runs after a while, so a test cannot hang.
void armTestHandler(WindowRec* dialog);
// Queues the test handler for a dialog that is up and has run its first
// posted messages; it runs inside that dialog's own loop.
void queueTestHandler(WindowRec* dialog);
// A nested dialog has ended: a handler that waited for it runs now.
void resumeTestHandler(WindowRec* dialog);
// The handler's answer for a message box (only when testHandlerSet()).
int answerMessageBox(const DialogEvent& event);
// The frame a test has dialogs given when they are shown (setTestWindowFrame),
// null when the window system's own frames count.
const QMargins* testWindowFrame();
// Forgets the frames seen so far (window_controls.cpp), for a test's new frame.
void forgetKnownFrames();

// ---------------------------------------------------------------------------
// Drawing (window_draw.cpp)

// The dialog font: Qt's general font at 10 points.
QFont defaultDialogFont();
// A colour value (SYSCLR_*, 0..15, 0xRRGGBB) as a Qt colour; invalid for
// COLOR_UNSET. role says which palette entry a system colour without its own
// mapping falls back to.
QColor colorFromValue(int value, const QPalette& palette, QPalette::ColorRole role);
// Makes a list box owner-drawn: its items are measured and painted through
// the dialog procedure.
void installOwnerDraw(WindowRec* control);
}  // namespace qvx
