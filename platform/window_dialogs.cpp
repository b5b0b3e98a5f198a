// window_dialogs.cpp - dialogs and their messages: the registry of live
// windows, sending and posting, modal loops and dismissal, the default
// dialog handling, keys, message boxes, beeps, the pointer, start and stop.

#include "platform/window_internal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <string>
#include <unordered_set>
#include <thread>
#include <utility>

namespace qvx {

namespace {

struct TemplateTable {
    const DialogTemplate* templates;
    int count;
};
std::vector<TemplateTable> g_templateTables;

std::unordered_set<WindowRec*> g_live;
std::uint64_t g_nextSerial = 1;
std::vector<WindowRec*> g_modal;  // running modal dialogs, innermost last
int g_beeps = 0;
bool g_waitPointer = false;
QApplication* g_app = nullptr;

QEvent::Type postedCallType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A queued message (or other layer work) for one window. The serial keeps
// it from reaching a new window that happens to reuse a freed record.
struct PostedCall : QEvent {
    PostedCall(WindowRec* target, std::function<void(WindowRec*)> work)
        : QEvent(postedCallType()), window(target), serial(target->serial), fn(std::move(work)) {}
    WindowRec* window;
    std::uint64_t serial;
    std::function<void(WindowRec*)> fn;
};

// Work handed over by another thread: it names no window.
QEvent::Type threadCallType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

struct ThreadCall : QEvent {
    explicit ThreadCall(std::function<void()> work) : QEvent(threadCallType()), fn(std::move(work)) {}
    std::function<void()> fn;
};

// Receives the posted calls; any running loop (the innermost modal one
// included) delivers them.
class Dispatcher : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == threadCallType()) {
            static_cast<ThreadCall*>(event)->fn();
            return true;
        }
        if (event->type() != postedCallType()) return QObject::event(event);
        auto* call = static_cast<PostedCall*>(event);
        WindowRec* rec = liveWindow(call->window);
        // A dialog that was dismissed gets nothing more: it is on its way out.
        if (rec && rec->serial == call->serial && !dialogOf(rec)->destroying && !dialogOf(rec)->dismissed)
            call->fn(rec);
        return true;
    }
};
Dispatcher* g_dispatcher = nullptr;
// The dispatcher as other threads see it (set while the window system runs).
std::atomic<Dispatcher*> g_threadTarget{nullptr};

const DialogTemplate* findTemplate(int id) {
    for (auto table = g_templateTables.rbegin(); table != g_templateTables.rend(); ++table)
        for (int i = 0; i < table->count; ++i)
            if (table->templates[i].id == id) return &table->templates[i];
    return nullptr;
}

bool isPushButton(const WindowRec* rec) {
    return rec->type == WindowRec::Type::Control &&
           (rec->kind == ControlKind::PushButton || rec->kind == ControlKind::DefaultButton);
}

bool usable(const WindowRec* rec) {
    return rec->widget->isEnabled() && rec->widget->isVisibleTo(rec->dialog->widget);
}

// The control of dialog that has the keyboard focus (or would have it when
// the dialog is active), null when none.
WindowRec* focusedControl(WindowRec* dialog) {
    WindowRec* rec = windowOfWidget(dialog->widget->focusWidget());
    return rec && rec->dialog == dialog ? rec : nullptr;
}

void moveFocus(WindowRec* dialog, bool forward) {
    std::vector<WindowRec*> order = focusableControls(dialog);
    if (order.empty()) return;
    auto at = std::find(order.begin(), order.end(), focusedControl(dialog));
    std::size_t next;
    if (at == order.end())
        next = forward ? 0 : order.size() - 1;
    else {
        std::size_t i = static_cast<std::size_t>(at - order.begin());
        next = forward ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
    }
    order[next]->widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// The first focusable control after position index in template order.
WindowRec* focusableAfter(WindowRec* dialog, std::size_t index) {
    for (std::size_t i = index + 1; i < dialog->controls.size(); ++i) {
        WindowRec* rec = dialog->controls[i].get();
        if (rec->kind != ControlKind::Static && rec->kind != ControlKind::GroupBox && usable(rec)) return rec;
    }
    return nullptr;
}

// Acts on the control whose "~" letter is letter: presses a button, checks
// a radio button or check box, focuses anything else (a static text or
// group box hands the focus to the control after it). false when no
// usable control has that mnemonic.
bool pressMnemonic(WindowRec* dialog, QChar letter) {
    for (std::size_t i = 0; i < dialog->controls.size(); ++i) {
        WindowRec* rec = dialog->controls[i].get();
        if (rec->mnemonic.isNull() || rec->mnemonic != letter) continue;
        switch (rec->kind) {
        case ControlKind::Static:
        case ControlKind::GroupBox:
            if (WindowRec* next = focusableAfter(dialog, i)) {
                next->widget->setFocus(Qt::ShortcutFocusReason);
                return true;
            }
            continue;
        default:
            break;
        }
        if (!usable(rec)) continue;
        if (isPushButton(rec)) {
            commandFromButton(rec);
        } else if (rec->kind == ControlKind::RadioButton || rec->kind == ControlKind::CheckBox) {
            rec->widget->setFocus(Qt::ShortcutFocusReason);
            static_cast<QAbstractButton*>(rec->widget)->click();
        } else {
            rec->widget->setFocus(Qt::ShortcutFocusReason);
        }
        return true;
    }
    return false;
}

// The default meaning of a key: Enter, Esc, Tab, Backtab and mnemonics.
// true when the key did something.
bool defaultCharHandling(WindowRec* dialog, int flags, MPARAM mp2) {
    if (flags & KC_KEYUP) return false;
    const int character = ushortLow(mp2);
    const int virtualKey = ushortHigh(mp2);
    const bool alt = flags & KC_ALT;
    const bool ctrl = flags & KC_CTRL;
    if (flags & KC_VIRTUALKEY) {
        switch (virtualKey) {
        case VK_NEWLINE:
        case VK_ENTER: {
            if (alt || ctrl) return false;
            WindowRec* focus = focusedControl(dialog);
            if (focus && isPushButton(focus) && usable(focus)) {
                commandFromButton(focus);
                return true;
            }
            WindowRec* button = findControl(dialog, dialog->defaultButton);
            if (button && isPushButton(button) && usable(button)) {
                commandFromButton(button);
                return true;
            }
            return false;
        }
        case VK_ESC:
            sendMessage(dialog, WM_COMMAND, mpFromShorts(2, 0), mpFromShorts(CMDSRC_OTHER, 0));
            return true;
        case VK_TAB:
        case VK_BACKTAB:
            if (alt || ctrl) return false;
            moveFocus(dialog, virtualKey == VK_TAB && !(flags & KC_SHIFT));
            return true;
        default:
            break;
        }
    }
    if ((flags & KC_CHAR) && character > ' ' && !ctrl) {
        // A plain letter picks a mnemonic too, unless it is typing into a field.
        WindowRec* focus = focusedControl(dialog);
        bool typing = focus && (focus->kind == ControlKind::EntryField || focus->kind == ControlKind::MultiLineEdit);
        if (alt || !typing) {
            const QChar letter = QChar(character).toUpper();
            return pressMnemonic(dialog, letter) || (alt && openMenuByMnemonic(dialog, letter));
        }
    }
    return false;
}

// Virtual key codes of the Qt keys that have one; 0 for the rest.
int virtualKeyOf(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACKSPACE;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Backtab: return VK_BACKTAB;
    case Qt::Key_Return: return VK_NEWLINE;
    case Qt::Key_Enter: return VK_ENTER;
    case Qt::Key_Escape: return VK_ESC;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PAGEUP;
    case Qt::Key_PageDown: return VK_PAGEDOWN;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Print: return VK_PRINTSCRN;
    default: return 0;
    }
}

// The character some virtual keys also carry, as the user would type it.
int characterOfVirtualKey(int virtualKey) {
    switch (virtualKey) {
    case VK_BACKSPACE: return 0x08;
    case VK_TAB:
    case VK_BACKTAB: return 0x09;
    case VK_NEWLINE:
    case VK_ENTER: return 0x0D;
    case VK_ESC: return 0x1B;
    case VK_SPACE: return ' ';
    default: return 0;
    }
}

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

bool hasCommandModifier(const QKeyEvent* event) {
    return event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool isPrintable(const QKeyEvent* event) {
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint() && !hasCommandModifier(event);
}

// The desktop's editing keys of a one-line field, as the platform binds
// them: the clipboard, undo, selecting, and moving or deleting by words.
bool isLineEditingKey(const QKeyEvent* event) {
    static constexpr QKeySequence::StandardKey kKeys[] = {
        QKeySequence::SelectAll,         QKeySequence::Deselect,          QKeySequence::Copy,
        QKeySequence::Cut,               QKeySequence::Paste,             QKeySequence::Undo,
        QKeySequence::Redo,              QKeySequence::SelectNextChar,    QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,    QKeySequence::SelectPreviousWord, QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,   QKeySequence::MoveToNextWord,    QKeySequence::MoveToPreviousWord,
        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
    };
    for (QKeySequence::StandardKey standard : kKeys)
        if (event->matches(standard)) return true;
    return false;
}

// Whether a control keeps a key for its own editing or navigation.
bool controlKeepsKey(const WindowRec* control, const QKeyEvent* event) {
    const int key = event->key();
    const bool alt = event->modifiers() & (Qt::AltModifier | Qt::MetaModifier);
    switch (control->kind) {
    case ControlKind::EntryField:
        if (isPrintable(event)) return true;
        // Alt combinations stay the dialog's mnemonics.
        if (alt) return false;
        return key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Left || key == Qt::Key_Right ||
               key == Qt::Key_Home || key == Qt::Key_End || isLineEditingKey(event);
    case ControlKind::ListBox:
        if (hasCommandModifier(event)) return false;
        return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
               key == Qt::Key_Home || key == Qt::Key_End;
    case ControlKind::MultiLineEdit:
        // Alt combinations are left to the dialog, for its mnemonics.
        return !alt && key != Qt::Key_Escape && !(key >= Qt::Key_F1 && key <= Qt::Key_F35);
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
        return key == Qt::Key_Space && !hasCommandModifier(event);
    case ControlKind::RadioButton:
        if (hasCommandModifier(event)) return false;
        return key == Qt::Key_Space || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left ||
               key == Qt::Key_Right;
    default:
        return false;
    }
}

void sendEraseBackground(WindowRec* dialog) {
    if (dialog->erased || dialog->destroying) return;
    dialog->erased = true;
    // Its frame is known from now on; a correction of its place is a move
    // (and a size) that the procedure hears of, as of any other.
    dialogFramed(dialog);
    sendMessage(dialog, WM_ERASEBACKGROUND, 0, 0);
    // Queued after whatever the procedure posted itself just now.
    queueTestHandler(dialog);
}

void queueAdjustWindowPos(WindowRec* dialog) {
    if (!dialog->erased || dialog->destroying || dialog->adjustPending) return;
    dialog->adjustPending = true;
    postMessage(dialog, WM_ADJUSTWINDOWPOS, 0, 0);
}

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Without a display Qt would abort the program; tell the caller instead.
// (A display that is named but cannot be reached still makes Qt abort.)
bool displayAvailable(const std::vector<std::string>& args) {
    if (std::find(args.begin(), args.end(), "-platform") != args.end()) return true;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string name = platform ? platform : "";
    if (name.rfind("xcb", 0) == 0) return environmentSet("DISPLAY");
    if (name.rfind("wayland", 0) == 0) return environmentSet("WAYLAND_DISPLAY");
    if (!name.empty()) return true;  // offscreen, vnc, ...
    return environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY");
}

}  // namespace

// ---------------------------------------------------------------------------
// Registry

WindowRec* liveWindow(HWND window) {
    return window && g_live.count(window) ? window : nullptr;
}

WindowRec* windowOfWidget(const QObject* widget) {
    if (!widget) return nullptr;
    QVariant value = widget->property("qvxWindow");
    if (!value.isValid()) return nullptr;
    return liveWindow(reinterpret_cast<WindowRec*>(value.value<quintptr>()));
}

void registerWindow(WindowRec* rec) {
    rec->serial = g_nextSerial++;
    g_live.insert(rec);
    if (rec->widget) rec->widget->setProperty("qvxWindow", QVariant::fromValue(reinterpret_cast<quintptr>(rec)));
}

void unregisterWindow(WindowRec* rec) {
    g_live.erase(rec);
}

WindowRec* dialogOf(WindowRec* rec) {
    return rec->type == WindowRec::Type::Dialog ? rec : rec->dialog;
}

void raiseWindow(QWidget* widget) {
    // The offscreen platform cannot stack windows and says so on every call.
    if (!widget->isWindow() || QGuiApplication::platformName() != QLatin1String("offscreen")) widget->raise();
}

WindowRec* topModalDialog() {
    return g_modal.empty() ? nullptr : g_modal.back();
}

void postToWindow(WindowRec* rec, std::function<void(WindowRec*)> fn) {
    if (!g_dispatcher || !liveWindow(rec)) return;
    QCoreApplication::postEvent(g_dispatcher, new PostedCall(rec, std::move(fn)));
}

void registerDialogTemplates(const DialogTemplate* templates, int count) {
    if (templates && count > 0) g_templateTables.push_back({templates, count});
}

// ---------------------------------------------------------------------------
// Messages

MRESULT sendMessage(HWND window, unsigned message, MPARAM mp1, MPARAM mp2) {
    WindowRec* rec = liveWindow(window);
    if (!rec) return 0;
    if (rec->type == WindowRec::Type::Dialog) {
        if (rec->destroying) return 0;
        return rec->procedure ? rec->procedure(rec, message, mp1, mp2) : defaultDialogProc(rec, message, mp1, mp2);
    }
    switch (message) {
    case WM_CHAR:
        // A key given to a control that it does not keep: its dialog's.
        deliverChar(rec->dialog, ushortLow(mp1), mp2);
        return 1;
    case WM_COMMAND:
    case WM_CONTROL:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        return sendMessage(rec->dialog, message, mp1, mp2);
    default:
        return 0;
    }
}

bool postMessage(HWND window, unsigned message, MPARAM mp1, MPARAM mp2) {
    WindowRec* rec = liveWindow(window);
    if (!rec || !g_dispatcher) return false;
    postToWindow(rec, [message, mp1, mp2](WindowRec* target) {
        if (message == WM_ADJUSTWINDOWPOS) target->adjustPending = false;
        sendMessage(target, message, mp1, mp2);
    });
    return true;
}

bool runOnWindowThread(std::function<void()> work) {
    Dispatcher* target = g_threadTarget.load();
    if (!target || !work) return false;
    // postEvent is Qt's thread-safe queue into the receiver's thread.
    QCoreApplication::postEvent(target, new ThreadCall(std::move(work)));
    return true;
}

void notifyControl(WindowRec* control, int code) {
    if (!liveWindow(control) || control->dialog->destroying) return;
    sendMessage(control->dialog, WM_CONTROL, mpFromShorts(control->id, code), reinterpret_cast<MPARAM>(control));
}

void commandFromButton(WindowRec* control) {
    if (!liveWindow(control) || control->dialog->destroying) return;
    sendMessage(control->dialog, WM_COMMAND, mpFromShorts(control->id, 0), mpFromShorts(CMDSRC_PUSHBUTTON, 0));
}

// ---------------------------------------------------------------------------
// Modal dialogs

void* dialogParam(HWND dialog) {
    WindowRec* rec = liveWindow(dialog);
    return rec && rec->type == WindowRec::Type::Dialog ? rec->param : nullptr;
}

int runDialog(HWND owner, DialogProc procedure, int templateId, void* createParam) {
    const DialogTemplate* dialogTemplate = findTemplate(templateId);
    if (!dialogTemplate || !g_app) return -1;
    WindowRec* dialog = createDialogWindow(dialogTemplate, procedure);
    if (!dialog) return -1;
    dialog->param = createParam;
    QWidget* widget = dialog->widget;

    WindowRec* ownerRec = liveWindow(owner);
    QPointer<QWidget> ownerWindow = ownerRec ? ownerRec->widget->window() : nullptr;
    centerNewDialog(dialog, ownerRec);
    if (ownerWindow && ownerWindow->windowHandle()) widget->windowHandle()->setTransientParent(ownerWindow->windowHandle());

    std::vector<WindowRec*> focusable = focusableControls(dialog);
    if (!focusable.empty()) focusable.front()->widget->setFocus(Qt::OtherFocusReason);
    sendMessage(dialog, WM_INITDLG, 0, reinterpret_cast<MPARAM>(createParam));
    // A dialog that opens in an entry field opens with its text selected, so
    // that typing replaces what the procedure proposed.
    if (WindowRec* focus = focusedControl(dialog); focus && focus->kind == ControlKind::EntryField)
        static_cast<QLineEdit*>(focus->widget)->selectAll();

    if (!dialog->dismissed) {
        QPointer<QWidget> ownerFocus = ownerWindow ? ownerWindow->focusWidget() : nullptr;
        const bool disableOwner = ownerWindow && ownerWindow->isEnabled();
        if (disableOwner) ownerWindow->setEnabled(false);
        g_modal.push_back(dialog);
        widget->show();
        raiseWindow(widget);
        widget->activateWindow();
        armTestHandler(dialog);

        QEventLoop loop;
        dialog->loop = &loop;
        if (!dialog->dismissed) loop.exec();
        dialog->loop = nullptr;

        if (auto at = std::find(g_modal.begin(), g_modal.end(), dialog); at != g_modal.end()) g_modal.erase(at);
        if (disableOwner && ownerWindow) ownerWindow->setEnabled(true);
        widget->hide();
        if (ownerWindow) {
            ownerWindow->activateWindow();
            if (ownerFocus) ownerFocus->setFocus(Qt::ActiveWindowFocusReason);
        }
    }

    const int result = dialog->result;
    dialog->destroying = true;
    (dialog->procedure ? dialog->procedure : defaultDialogProc)(dialog, WM_DESTROY, 0, 0);
    destroyDialogWindow(dialog);
    if (WindowRec* outer = topModalDialog()) resumeTestHandler(outer);
    return result;
}

void dismissDialog(HWND dialog, int result) {
    WindowRec* rec = liveWindow(dialog);
    if (!rec || rec->type != WindowRec::Type::Dialog) return;
    rec->dismissed = true;
    rec->result = result;
    if (rec->loop) rec->loop->exit(result);
}

void runEventsUntil(const std::function<bool()>& done) {
    if (!g_app) {
        while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    if (!done()) loop.exec();
}

void setEndsByItself(HWND dialog) {
    if (WindowRec* rec = liveWindow(dialog)) rec->endsByItself = true;
}

MRESULT defaultDialogProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    WindowRec* rec = liveWindow(dialog);
    if (!rec || rec->type != WindowRec::Type::Dialog) return 0;
    switch (message) {
    case WM_COMMAND:
        dismissDialog(rec, ushortLow(mp1));
        return 0;
    case WM_CLOSE:
        sendMessage(rec, WM_COMMAND, mpFromShorts(2, 0), mpFromShorts(CMDSRC_OTHER, 0));
        return 0;
    case WM_CHAR:
        ++rec->defaultCharCalls;
        return defaultCharHandling(rec, ushortLow(mp1), mp2) ? 1 : 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Keys

void deliverChar(WindowRec* dialog, int flags, MPARAM mp2) {
    if (!liveWindow(dialog) || dialog->destroying) return;
    const std::uint64_t serial = dialog->serial;
    const int defaultCalls = dialog->defaultCharCalls;
    MRESULT handled = sendMessage(dialog, WM_CHAR, mpFromShorts(flags, 0), mp2);
    if (handled || !liveWindow(dialog) || dialog->serial != serial || dialog->destroying) return;
    if (dialog->defaultCharCalls == defaultCalls) defaultDialogProc(dialog, WM_CHAR, mpFromShorts(flags, 0), mp2);
}

bool charFromKeyEvent(const QKeyEvent* event, int* flags, MPARAM* mp2) {
    const int key = event->key();
    if (isModifierKey(key)) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    int f = 0;
    if (modifiers & Qt::ShiftModifier) f |= KC_SHIFT;
    if (modifiers & Qt::ControlModifier) f |= KC_CTRL;
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier)) f |= KC_ALT;

    const int virtualKey = virtualKeyOf(key);
    int character = characterOfVirtualKey(virtualKey);
    if (!virtualKey) {
        if ((f & (KC_CTRL | KC_ALT)) && key >= Qt::Key_A && key <= Qt::Key_Z) {
            // Ctrl and Alt give control codes or nothing as text; the
            // procedures want the letter.
            character = (f & KC_SHIFT ? 'A' : 'a') + (key - Qt::Key_A);
        } else if ((f & (KC_CTRL | KC_ALT)) && key >= Qt::Key_0 && key <= Qt::Key_9) {
            character = '0' + (key - Qt::Key_0);
        } else if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
            character = event->text().at(0).unicode();
        } else if (key > 0 && key < 0x100 && QChar(key).isPrint()) {
            character = QChar(key).toLower().unicode();
        }
    }
    if (virtualKey) f |= KC_VIRTUALKEY;
    if (character) f |= KC_CHAR;
    if (!virtualKey && !character) return false;
    *flags = f;
    *mp2 = mpFromShorts(character, virtualKey);
    return true;
}

bool routeKeyPress(WindowRec* rec, QKeyEvent* event) {
    WindowRec* dialog = dialogOf(rec);
    if (dialog->destroying) return false;
    int flags = 0;
    MPARAM mp2 = 0;
    const bool isChar = charFromKeyEvent(event, &flags, &mp2);
    // Accelerator translation comes first, so a dialog can take a key
    // (Space, say) that its focused control would otherwise keep.
    if (isChar) {
        const std::uint64_t serial = dialog->serial;
        if (translateAccelerator(dialog, flags, mp2)) return true;
        if (!liveWindow(dialog) || dialog->serial != serial || dialog->destroying) return true;
        if (sendMessage(dialog, WM_TRANSLATEACCEL, mpFromShorts(flags, 0), mp2)) return true;
        if (!liveWindow(dialog) || dialog->serial != serial || dialog->destroying) return true;
    }
    if (rec->type == WindowRec::Type::Control) {
        if (rec->kind == ControlKind::ListBox && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !hasCommandModifier(event)) {
            notifyControl(rec, LN_ENTER);
            return true;
        }
        if (controlKeepsKey(rec, event)) return false;
    }
    if (!isChar) return false;
    deliverChar(dialog, flags, mp2);
    return true;
}

// ---------------------------------------------------------------------------
// The dialog widget

DialogWidget::DialogWidget(WindowRec* owner) : QWidget(nullptr, Qt::Dialog), rec(owner) {}

bool DialogWidget::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Every key arrives as a key press, so it can become WM_CHAR.
        event->accept();
        return true;
    case QEvent::KeyPress:
        if (routeKeyPress(rec, static_cast<QKeyEvent*>(event))) return true;
        break;
    case QEvent::Paint:
        sendEraseBackground(rec);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle()) {
        // Before the first exposure paints anything.
        if (event->type() == QEvent::Expose && windowHandle()->isExposed()) sendEraseBackground(rec);
        return false;
    }
    WindowRec* control = windowOfWidget(watched);
    if (!control || control->dialog != rec || rec->destroying) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        event->accept();
        return true;
    case QEvent::KeyPress:
        return routeKeyPress(control, static_cast<QKeyEvent*>(event));
    case QEvent::FocusIn:
        if (control->kind == ControlKind::EntryField) notifyControl(control, EN_SETFOCUS);
        if (control->kind == ControlKind::ListBox) notifyControl(control, LN_SETFOCUS);
        return false;
    case QEvent::FocusOut:
        if (control->kind == ControlKind::EntryField) notifyControl(control, EN_KILLFOCUS);
        if (control->kind == ControlKind::ListBox) notifyControl(control, LN_KILLFOCUS);
        return false;
    default:
        return false;
    }
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    // The procedure decides; by default WM_CLOSE becomes command 2.
    event->ignore();
    if (!rec->destroying) sendMessage(rec, WM_CLOSE, 0, 0);
}

void DialogWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    queueAdjustWindowPos(rec);
}

void DialogWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutMenuBar(rec);
    if (!rec->erased || rec->destroying) return;
    // Sizes of the frame, as windowRect gives them.
    const QMargins margins = frameOf(rec);
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize old = event->oldSize() + frame;
    const QSize now = event->size() + frame;
    sendMessage(rec, WM_SIZE, mpFromShorts(old.width(), old.height()), mpFromShorts(now.width(), now.height()));
    queueAdjustWindowPos(rec);
}

// ---------------------------------------------------------------------------
// Message boxes, beeps, the pointer

int messageBox(HWND owner, const std::string& text, const std::string& title, int buttons) {
    if (testHandlerSet()) return answerMessageBox(DialogEvent{nullptr, 0, title, text});
    if (!g_app) return 0;
    // A disabled owner would disable its child box too; then it stands alone.
    WindowRec* ownerRec = liveWindow(owner);
    QWidget* parent = ownerRec ? ownerRec->widget->window() : nullptr;
    QMessageBox box(parent && parent->isEnabled() ? parent : nullptr);
    box.setWindowTitle(QString::fromUtf8(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(text));
    if (buttons & MB_ICONINFORMATION) box.setIcon(QMessageBox::Information);
    if (buttons & MB_ICONERROR) box.setIcon(QMessageBox::Critical);
    if (buttons & MB_ICONQUESTION) box.setIcon(QMessageBox::Question);
    const int kind = buttons & 0x0F;
    if (kind == MB_YESNO || kind == MB_YESNOCANCEL) {
        box.setStandardButtons(kind == MB_YESNO ? QMessageBox::Yes | QMessageBox::No
                                                : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(kind == MB_YESNO ? QMessageBox::No : QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return MBID_YES;
    case QMessageBox::No: return MBID_NO;
    case QMessageBox::Cancel: return MBID_CANCEL;
    default: return kind == MB_YESNO ? MBID_NO : kind == MB_YESNOCANCEL ? MBID_CANCEL : MBID_OK;
    }
}

void beep(int) {  // Qt has one sound for every kind
    ++g_beeps;
    if (g_app) QApplication::beep();
}

int beepCount() {
    return g_beeps;
}

void setWaitPointer(bool wait) {
    if (!g_app || wait == g_waitPointer) return;
    g_waitPointer = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------
// Start and stop

namespace {

// Without a session bus (no address given, no user bus socket), libdbus
// tries to start one with dbus-launch when the first window asks the bus
// about accessibility: a process start on every program start, for a bus
// nobody else uses. An address of no known kind fails at once instead. A
// desktop session, which has its bus, is left alone.
void avoidBusAutolaunch() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

}  // namespace

bool initWindowSystem(int argc, char** argv) {
    if (g_app) return true;
    // QApplication keeps argc and argv for its life.
    static int s_argc = 0;
    static std::vector<std::string> s_args;
    static std::vector<char*> s_argv;
    s_args.clear();
    for (int i = 0; i < argc && argv && argv[i]; ++i) s_args.emplace_back(argv[i]);
    if (s_args.empty()) s_args.emplace_back("qvxpm");
    if (!displayAvailable(s_args)) return false;
    s_argv.clear();
    for (std::string& arg : s_args) s_argv.push_back(arg.data());
    s_argv.push_back(nullptr);
    s_argc = static_cast<int>(s_args.size());

    avoidBusAutolaunch();
    g_app = new QApplication(s_argc, s_argv.data());
    if (!QGuiApplication::primaryScreen()) {
        delete g_app;
        g_app = nullptr;
        return false;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop ties the windows to the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("qvxpm"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("qvxpm")));
    g_dispatcher = new Dispatcher;
    g_threadTarget = g_dispatcher;
    return true;
}

bool windowSystemRunning() { return g_app != nullptr; }

void closeWindowSystem() {
    if (!g_app) return;
    setWaitPointer(false);
    g_threadTarget = nullptr;
    delete g_dispatcher;
    g_dispatcher = nullptr;
    delete g_app;
    g_app = nullptr;
}
}  // namespace qvx
