// window_test_driver.cpp - driving dialogs from tests, headless: the
// dialog handler, keys and clicks fed through the same paths as a user's.

#include "platform/window_internal.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace qvx {

namespace {

DialogHandler g_handler;
bool g_frameSimulated = false;
QMargins g_simulatedFrame;

// How long a shown dialog may stay unpainted before its handler runs anyway.
constexpr int kHandlerFallbackMs = 2000;

// Calls the handler for a dialog that is up, inside its own loop; closes
// the dialog as Esc would when the handler left it open.
void runHandler(WindowRec* dialog) {
    if (!g_handler || dialog->handlerCalled || dialog->dismissed) return;
    if (topModalDialog() != dialog) {
        // An inner dialog is running: wait until it ends (resumeTestHandler).
        dialog->handlerDeferred = true;
        return;
    }
    dialog->handlerCalled = true;
    DialogHandler handler = g_handler;  // the handler may replace itself
    const std::uint64_t serial = dialog->serial;
    handler(DialogEvent{dialog, dialog->id, dialog->widget->windowTitle().toStdString(), std::string()});
    if (liveWindow(dialog) != dialog || dialog->serial != serial || dialog->dismissed) return;
    if (dialog->endsByItself) return;
    sendMessage(dialog, WM_COMMAND, mpFromShorts(2, 0), mpFromShorts(CMDSRC_OTHER, 0));
    // A procedure that ignores command 2 must still not hang the test.
    if (!dialog->dismissed) dismissDialog(dialog, 2);
}

// Qt's key code and text for a character typed.
int qtKeyOfCharacter(QChar c) {
    const char16_t u = c.toUpper().unicode();
    if (u >= 'A' && u <= 'Z') return Qt::Key_A + (u - 'A');
    if (u == ' ') return Qt::Key_Space;
    if (u < 0x100) return u;  // Qt's codes for Latin-1 keys are the characters
    return Qt::Key_unknown;
}

struct QtKey {
    int key;
    QString text;
    Qt::KeyboardModifiers extra;
};

QtKey qtKeyOfVirtualKey(int virtualKey) {
    if (virtualKey >= VK_F1 && virtualKey < VK_F1 + 24) return {Qt::Key_F1 + (virtualKey - VK_F1), QString(), {}};
    switch (virtualKey) {
    case VK_BACKSPACE: return {Qt::Key_Backspace, QStringLiteral("\b"), {}};
    case VK_TAB: return {Qt::Key_Tab, QStringLiteral("\t"), {}};
    case VK_BACKTAB: return {Qt::Key_Backtab, QString(), Qt::ShiftModifier};
    case VK_NEWLINE: return {Qt::Key_Return, QStringLiteral("\r"), {}};
    case VK_ENTER: return {Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier};
    case VK_ESC: return {Qt::Key_Escape, QStringLiteral("\x1b"), {}};
    case VK_SPACE: return {Qt::Key_Space, QStringLiteral(" "), {}};
    case VK_PAGEUP: return {Qt::Key_PageUp, QString(), {}};
    case VK_PAGEDOWN: return {Qt::Key_PageDown, QString(), {}};
    case VK_END: return {Qt::Key_End, QString(), {}};
    case VK_HOME: return {Qt::Key_Home, QString(), {}};
    case VK_LEFT: return {Qt::Key_Left, QString(), {}};
    case VK_UP: return {Qt::Key_Up, QString(), {}};
    case VK_RIGHT: return {Qt::Key_Right, QString(), {}};
    case VK_DOWN: return {Qt::Key_Down, QString(), {}};
    case VK_INSERT: return {Qt::Key_Insert, QString(), {}};
    case VK_PRINTSCRN: return {Qt::Key_Print, QString(), {}};
    case VK_DELETE: return {Qt::Key_Delete, QString(), {}};
    default: return {Qt::Key_unknown, QString(), {}};
    }
}

// Sends a key press and release to the widget that has the dialog's focus,
// where the layer's key routing takes it as it takes a user's key.
void sendKey(WindowRec* dialog, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QPointer<QWidget> target = dialog->widget->focusWidget();
    if (!target) target = dialog->widget;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    if (!target) return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

WindowRec* dialogToDrive(HWND window) {
    WindowRec* rec = liveWindow(window);
    return rec ? dialogOf(rec) : nullptr;
}

}  // namespace

bool testHandlerSet() {
    return static_cast<bool>(g_handler);
}

void queueTestHandler(WindowRec* dialog) {
    if (g_handler && !dialog->handlerCalled) postToWindow(dialog, runHandler);
}

void armTestHandler(WindowRec* dialog) {
    if (!g_handler) return;
    const std::uint64_t serial = dialog->serial;
    QTimer::singleShot(kHandlerFallbackMs, QCoreApplication::instance(), [dialog, serial] {
        WindowRec* rec = liveWindow(dialog);
        if (rec && rec->serial == serial) queueTestHandler(rec);
    });
}

void resumeTestHandler(WindowRec* dialog) {
    if (!dialog->handlerDeferred) return;
    dialog->handlerDeferred = false;
    postToWindow(dialog, runHandler);
}

int answerMessageBox(const DialogEvent& event) {
    DialogHandler handler = g_handler;
    return handler ? handler(event) : 0;
}

void setDialogHandler(DialogHandler handler) {
    g_handler = std::move(handler);
}

const QMargins* testWindowFrame() {
    return g_frameSimulated ? &g_simulatedFrame : nullptr;
}

void setTestWindowFrame(int left, int top, int right, int bottom) {
    g_simulatedFrame = QMargins(left, top, right, bottom);
    g_frameSimulated = !g_simulatedFrame.isNull();
    // Frames seen under other rules say nothing about the new ones.
    forgetKnownFrames();
}

void pressKey(HWND dialog, int virtualKey, int flags) {
    WindowRec* rec = dialogToDrive(dialog);
    if (!rec) return;
    Qt::KeyboardModifiers modifiers;
    if (flags & KC_SHIFT) modifiers |= Qt::ShiftModifier;
    if (flags & KC_CTRL) modifiers |= Qt::ControlModifier;
    if (flags & KC_ALT) modifiers |= Qt::AltModifier;
    if (flags & KC_CHAR) {
        const QChar c(static_cast<char16_t>(virtualKey));
        // Ctrl and Alt keys carry no printable text, as from a keyboard.
        const QString text = (flags & (KC_CTRL | KC_ALT)) ? QString() : QString(c);
        sendKey(rec, qtKeyOfCharacter(c), modifiers, text);
        return;
    }
    const QtKey key = qtKeyOfVirtualKey(virtualKey);
    if (key.key == Qt::Key_unknown) return;
    sendKey(rec, key.key, modifiers | key.extra, key.text);
}

void typeText(HWND dialog, const std::string& utf8) {
    WindowRec* rec = dialogToDrive(dialog);
    if (!rec) return;
    const QString text = QString::fromUtf8(utf8);
    const std::uint64_t serial = rec->serial;
    for (QChar c : text) {
        if (liveWindow(rec) != rec || rec->serial != serial) return;
        sendKey(rec, qtKeyOfCharacter(c), Qt::NoModifier, QString(c));
    }
}

void pressButton(HWND dialog, int id) {
    WindowRec* rec = controlOf(dialogToDrive(dialog), id);
    if (!rec) return;
    if (auto* button = qobject_cast<QAbstractButton*>(rec->widget)) button->click();
}

bool dialogDismissed(HWND dialog) {
    WindowRec* rec = liveWindow(dialog);
    return rec && rec->type == WindowRec::Type::Dialog && rec->dismissed;
}

void processPendingMessages() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
}  // namespace qvx
