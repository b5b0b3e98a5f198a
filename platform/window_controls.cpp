// window_controls.cpp - dialogs built from templates and their controls:
// texts, states, focus, positions and list boxes.

#include "platform/window_internal.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include <map>

namespace qvx {

namespace {

// Stands in for a limit of zero or less, both in templates and in setTextLimit, so a QLineEdit is
// never given a maximum length below 1.
constexpr int kDefaultTextLimit = 32;

// Dialog units of one font: x = 1/4 average character width, y = 1/8
// character height. Edges are converted, not sizes, so that controls that
// touch in the template touch on screen.
struct DialogUnits {
    int charWidth;
    int charHeight;
    // Multiplying before dividing keeps the loss to one final truncation: with charWidth 7, 3
    // units give 21 / 4 = 5 pixels, where 3 * (7 / 4) would give 3.
    int x(int units) const { return units * charWidth / 4; }
    int y(int units) const { return units * charHeight / 8; }
};

// A template rectangle (lower-left origin, dialog units) as a Qt rectangle
// in a parent of clientHeight pixels.
QRect qtRectOf(const DialogUnits& units, int clientHeight, int x, int y, int cx, int cy) {
    // With charWidth 7, a control at x 1 with cx 3 runs from pixel 1 to 28 / 4 = 7, just where a
    // neighbour at x 4 starts. Converting cx alone would give width 5 and leave a gap of one
    // pixel.
    const int left = units.x(x);
    const int right = units.x(x + cx);
    const int bottom = units.y(y);
    const int top = units.y(y + cy);
    // Qt counts y downwards from the top. With clientHeight 200 and edges at 20 and 44 pixels
    // above the bottom, the rectangle starts at 200 - 44 = 156 and is 24 high.
    return QRect(left, clientHeight - top, right - left, top - bottom);
}

// Drops every tilde, not just the first one that mnemonicOf looks at. An ampersand stays as it is,
// because a QLabel without a buddy shows it literally.
QString withoutTilde(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char('~'));
    return out;
}

// Without a screen this is an empty rectangle, so desktopRect then reports a size of zero.
QRect availableArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The null result for other kinds is how isChecked tells that a control has no check state. The
// cast holds because makeControlWidget gives these four kinds QAbstractButton subclasses.
QAbstractButton* buttonOf(WindowRec* rec) {
    switch (rec->kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
        return static_cast<QAbstractButton*>(rec->widget);
    default:
        return nullptr;
    }
}

// Shows a template text on a control's widget; mnemonics are matched by the
// layer, so Qt's own shortcuts for them are dropped again.
void showText(WindowRec* rec, const QString& text) {
    // The record keeps the text with its tilde, and controlTextOf hands that form back for labels,
    // group boxes and buttons.
    rec->text = text;
    rec->mnemonic = mnemonicOf(text);
    switch (rec->kind) {
    case ControlKind::Static: {
        auto* label = static_cast<QLabel*>(rec->widget);
        // QLabel reads an ampersand as a mnemonic only once it has a buddy. Labels are first shown
        // before buddies exist, so attachLabelBuddies calls this again after setting one.
        label->setText(label->buddy() ? qtMnemonicText(text) : withoutTilde(text));
        break;
    }
    case ControlKind::GroupBox:
        static_cast<QGroupBox*>(rec->widget)->setTitle(qtMnemonicText(text));
        break;
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox: {
        QAbstractButton* button = buttonOf(rec);
        button->setText(qtMnemonicText(text));
        // Must follow setText, which makes Qt derive a new shortcut from the ampersand each time.
        button->setShortcut(QKeySequence());
        break;
    }
    case ControlKind::EntryField:
        static_cast<QLineEdit*>(rec->widget)->setText(text);
        break;
    case ControlKind::MultiLineEdit:
        static_cast<QPlainTextEdit*>(rec->widget)->setPlainText(text);
        break;
    case ControlKind::ListBox:
        break;
    }
}

// The signal handlers capture the raw record pointer, so the record must stay at its address and
// outlive the widget. Only the two edit kinds get their text here; createDialogWindow gives the
// others theirs through showText.
QWidget* makeControlWidget(WindowRec* rec, const ControlTemplate& control, QWidget* parent) {
    const QString text = QString::fromUtf8(control.text ? control.text : "");
    switch (control.kind) {
    case ControlKind::Static: {
        auto* label = new QLabel(parent);
        // Otherwise QLabel guesses the format, and a text that looks like markup would be rendered
        // instead of shown as written.
        label->setTextFormat(Qt::PlainText);
        Qt::Alignment horizontal = (control.style & STYLE_CENTER)  ? Qt::AlignHCenter
                                   : (control.style & STYLE_RIGHT) ? Qt::AlignRight
                                                                   : Qt::AlignLeft;
        label->setAlignment(horizontal | Qt::AlignVCenter);
        return label;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(parent);
    case ControlKind::PushButton:
    case ControlKind::DefaultButton: {
        auto* button = new QPushButton(parent);
        // With auto-default on, a push button in a Qt dialog can become the default just by taking
        // the focus. Off, the default moves only through setDefault.
        button->setAutoDefault(false);
        button->setDefault(control.kind == ControlKind::DefaultButton);
        QObject::connect(button, &QPushButton::clicked, [rec] { commandFromButton(rec); });
        return button;
    }
    case ControlKind::RadioButton:
    case ControlKind::CheckBox: {
        QAbstractButton* button = control.kind == ControlKind::RadioButton
                                      ? static_cast<QAbstractButton*>(new QRadioButton(parent))
                                      : static_cast<QAbstractButton*>(new QCheckBox(parent));
        button->setAutoExclusive(false);  // radio groups: see groupRadioButtons
        // Qt emits clicked for user action but not for setChecked, so a procedure that changes the
        // state through the layer's setChecked gets no BN_CLICKED back.
        QObject::connect(button, &QAbstractButton::clicked, [rec] { notifyControl(rec, BN_CLICKED); });
        return button;
    }
    case ControlKind::EntryField: {
        auto* entry = new QLineEdit(parent);
        // The limit comes before the text, so a longer template text is cut: without a textLimit
        // of its own, a 40-character text keeps its first 32.
        entry->setMaxLength(control.textLimit > 0 ? control.textLimit : kDefaultTextLimit);
        entry->setText(text);
        entry->setReadOnly(control.style & STYLE_READONLY);
        // Connected after the initial text is set, so building the field sends no EN_CHANGE. Later
        // changes do send it, those made by setControlText included, since textChanged does not
        // tell user from code.
        QObject::connect(entry, &QLineEdit::textChanged, [rec] { notifyControl(rec, EN_CHANGE); });
        return entry;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);  // one WM_MEASUREITEM serves every item
        // A list box is as wide as its window: long lines are cut at its
        // edge, never scrolled sideways or shortened with an ellipsis.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setTextElideMode(Qt::ElideNone);
        // Qt also emits this when items are inserted, removed or cleared by code; those functions
        // raise quiet around the call. listSelect does not, so a selection made by code is
        // reported. Liveness is tested first, so that quiet is read only from a record still
        // registered.
        QObject::connect(list, &QListWidget::itemSelectionChanged, [rec] {
            if (liveWindow(rec) && !rec->quiet) notifyControl(rec, LN_SELECT);
        });
        QObject::connect(list, &QListWidget::doubleClicked, [rec] { notifyControl(rec, LN_ENTER); });
        return list;
    }
    case ControlKind::MultiLineEdit: {
        auto* edit = new QPlainTextEdit(parent);
        edit->setPlainText(text);
        edit->setReadOnly(control.style & STYLE_READONLY);
        // As with the entry field, the connection follows the initial text, so only later changes
        // send MLN_CHANGE.
        QObject::connect(edit, &QPlainTextEdit::textChanged, [rec] { notifyControl(rec, MLN_CHANGE); });
        return edit;
    }
    }
    return nullptr;
}

// Radio buttons inside one group box form one group; those outside any
// group box form another. (Templates carry no group marks.)
void groupRadioButtons(WindowRec* dialog) {
    const ControlTemplate* controls = dialog->dialogTemplate->controls;
    std::map<int, QButtonGroup*> groups;  // group box index (-1: none) -> group
    for (int i = 0; i < dialog->dialogTemplate->controlCount; ++i) {
        const ControlTemplate& radio = controls[i];
        if (radio.kind != ControlKind::RadioButton) continue;
        int owner = -1;
        for (int j = 0; j < dialog->dialogTemplate->controlCount; ++j) {
            const ControlTemplate& box = controls[j];
            // The radio button must lie wholly inside, edges included: a box at x 10 with cx 100
            // takes one that ends at 110 but not one that ends at 111. The loop does not stop at a
            // match, so of several enclosing boxes the last in the template wins.
            if (box.kind == ControlKind::GroupBox && radio.x >= box.x && radio.y >= box.y &&
                radio.x + radio.cx <= box.x + box.cx && radio.y + radio.cy <= box.y + box.cy)
                owner = j;
        }
        // A new map slot starts as a null pointer, so the group is made for the first radio button
        // of its box. The dialog widget is its parent and deletes it.
        QButtonGroup*& group = groups[owner];
        if (!group) group = new QButtonGroup(dialog->widget);
        // Template index i is also the index in dialog->controls, because createDialogWindow
        // appends one record per template entry in order. This can therefore run only once all
        // controls exist.
        group->addButton(static_cast<QAbstractButton*>(dialog->controls[static_cast<std::size_t>(i)]->widget));
    }
}

// A static text's mnemonic moves the focus to the control after it.
void attachLabelBuddies(WindowRec* dialog) {
    for (std::size_t i = 0; i < dialog->controls.size(); ++i) {
        WindowRec* rec = dialog->controls[i].get();
        if (rec->kind != ControlKind::Static || rec->mnemonic.isNull()) continue;
        for (std::size_t j = i + 1; j < dialog->controls.size(); ++j) {
            WindowRec* next = dialog->controls[j].get();
            // Texts and frames take no focus, so the search passes over them: a label followed by
            // a group box gets the first control after the box. If nothing suitable follows, the
            // label has no buddy and keeps showing its text without tildes.
            if (next->kind == ControlKind::Static || next->kind == ControlKind::GroupBox) continue;
            static_cast<QLabel*>(rec->widget)->setBuddy(next->widget);
            // The label was first shown without its mnemonic, as it had no buddy then; showing it
            // again brings in the underlined letter.
            showText(rec, rec->text);
            break;
        }
    }
}

// Gives null for an unknown id and also for a control of another kind, which keeps the cast below
// valid. The out parameter is written only on success.
QListWidget* listOf(HWND dialog, int id, WindowRec** out = nullptr) {
    WindowRec* rec = controlOf(dialog, id);
    if (!rec || rec->kind != ControlKind::ListBox) return nullptr;
    if (out) *out = rec;
    return static_cast<QListWidget*>(rec->widget);
}

// The height of the area a window's position is measured in: the screen's
// for dialogs, the dialog's for controls.
int parentHeight(WindowRec* rec) {
    return rec->type == WindowRec::Type::Dialog ? availableArea().height() : rec->dialog->widget->height();
}

int parentTop(WindowRec* rec) {
    // The available area may start below a panel, so a dialog's rectangle is shifted by the area's
    // origin. A control's Qt geometry is already relative to its dialog and needs no shift.
    return rec->type == WindowRec::Type::Dialog ? availableArea().y() : 0;
}

int parentLeft(WindowRec* rec) {
    return rec->type == WindowRec::Type::Dialog ? availableArea().x() : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building and destroying

QString qtMnemonicText(const QString& text) {
    // Ampersands are doubled so that Qt shows them, and tildes become Qt's mnemonic mark: "Save
    // ~As & Co" turns into "Save &As && Co".
    QString out;
    out.reserve(text.size() + 1);
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&&");
        else if (c == QLatin1Char('~'))
            out += QLatin1Char('&');
        else
            out += c;
    }
    return out;
}

QString qtMnemonicText(const char* utf8) {
    return qtMnemonicText(QString::fromUtf8(utf8 ? utf8 : ""));
}

// Only the first tilde counts, and the letter is upper-cased: "E~xit" gives X. A text without a
// tilde, or whose first tilde is its last character, gives a null QChar, which attachLabelBuddies
// tests for.
QChar mnemonicOf(const QString& text) {
    const qsizetype at = text.indexOf(QLatin1Char('~'));
    if (at < 0 || at + 1 >= text.size()) return QChar();
    return text.at(at + 1).toUpper();
}

// Edit controls are read from their widgets, because typing does not update the record's text. The
// other kinds return the recorded text with its tilde, and a list box returns an empty string.
QString controlTextOf(WindowRec* rec) {
    if (rec->type == WindowRec::Type::Dialog) return rec->widget->windowTitle();
    switch (rec->kind) {
    case ControlKind::EntryField:
        return static_cast<QLineEdit*>(rec->widget)->text();
    case ControlKind::MultiLineEdit:
        return static_cast<QPlainTextEdit*>(rec->widget)->toPlainText();
    case ControlKind::ListBox:
        return QString();
    default:
        return rec->text;
    }
}

// Builds the record and its widget, then one control per template entry in template order, and
// last the links between controls. The record is returned to the caller and stays allocated until
// destroyDialogWindow deletes it.
WindowRec* createDialogWindow(const DialogTemplate* dialogTemplate, DialogProc procedure) {
    auto* dialog = new WindowRec;
    dialog->type = WindowRec::Type::Dialog;
    dialog->id = dialogTemplate->id;
    dialog->procedure = procedure;
    dialog->dialogTemplate = dialogTemplate;
    auto* widget = new DialogWidget(dialog);
    dialog->widget = widget;
    registerWindow(dialog);

    // A main window is a window of its own on the desktop, not a box over its owner.
    if (dialogTemplate->style & STYLE_FRAME) widget->setWindowFlags(Qt::Window);
    // The font must be set before the metrics are taken, as all sizes follow from it; unitsOf
    // later measures the same widget font, so its conversions agree with the template's.
    widget->setFont(defaultDialogFont());
    widget->setWindowTitle(QString::fromUtf8(dialogTemplate->title ? dialogTemplate->title : ""));
    QFontMetrics metrics(widget->font());
    const DialogUnits units{metrics.averageCharWidth(), metrics.height()};
    // With an average character width of 7 and a height of 16, a template of 200 by 100 units
    // gives 200 * 7 / 4 = 350 by 100 * 16 / 8 = 200 pixels.
    const QSize client(units.x(dialogTemplate->cx), units.y(dialogTemplate->cy));
    if (dialogTemplate->style & STYLE_SIZABLE)
        widget->resize(client);
    else
        widget->setFixedSize(client);

    for (int i = 0; i < dialogTemplate->controlCount; ++i) {
        const ControlTemplate& control = dialogTemplate->controls[i];
        // Each record has its own allocation, so its address stays the same when the vector grows;
        // the signal handlers rely on that.
        auto rec = std::make_unique<WindowRec>();
        rec->type = WindowRec::Type::Control;
        rec->id = control.id;
        rec->dialog = dialog;
        rec->kind = control.kind;
        rec->style = control.style;
        rec->widget = makeControlWidget(rec.get(), control, widget);
        registerWindow(rec.get());
        // Edit controls already got their text before their change signals were connected. Going
        // through showText would also take a tilde in their content for a mnemonic.
        if (control.kind != ControlKind::EntryField && control.kind != ControlKind::MultiLineEdit)
            showText(rec.get(), QString::fromUtf8(control.text ? control.text : ""));
        rec->widget->setGeometry(qtRectOf(units, client.height(), control.x, control.y, control.cx, control.cy));
        // Lets the dialog widget see each control's events before the control handles them.
        rec->widget->installEventFilter(widget);
        if (control.kind == ControlKind::Static || control.kind == ControlKind::GroupBox)
            rec->widget->setFocusPolicy(Qt::NoFocus);
        if (control.kind == ControlKind::GroupBox) rec->widget->lower();  // behind what it groups
        // If a template has several default buttons, the first one is recorded; 0 means that none
        // has been found yet.
        if (control.kind == ControlKind::DefaultButton && dialog->defaultButton == 0) dialog->defaultButton = control.id;
        if (control.kind == ControlKind::ListBox && (control.style & STYLE_OWNERDRAW)) installOwnerDraw(rec.get());
        if (control.style & STYLE_HIDDEN) rec->widget->hide();
        if (control.style & STYLE_DISABLED) rec->widget->setEnabled(false);
        dialog->controls.push_back(std::move(rec));
    }
    // Both steps look across the whole control list, so they wait until the loop has filled it.
    groupRadioButtons(dialog);
    attachLabelBuddies(dialog);

    widget->winId();  // creates the window handle, to see its first exposure
    widget->windowHandle()->installEventFilter(widget);
    return dialog;
}

// The order matters. Unregistering comes first, so that a selection signal sent while the widgets
// die finds no live record. Deleting the widget then removes its child widgets and their handlers,
// and only after that do the records those handlers point to go, the controls' along with the
// dialog's.
void destroyDialogWindow(WindowRec* dialog) {
    dialog->destroying = true;
    for (auto& control : dialog->controls) unregisterWindow(control.get());
    unregisterWindow(dialog);
    delete dialog->widget;
    delete dialog;
}

// When several controls share an id, the first in template order is found and the others cannot be
// reached by id.
WindowRec* findControl(WindowRec* dialog, int id) {
    for (auto& control : dialog->controls)
        if (control->id == id) return control.get();
    return nullptr;
}

std::vector<WindowRec*> focusableControls(WindowRec* dialog) {
    std::vector<WindowRec*> out;
    for (auto& control : dialog->controls) {
        if (control->kind == ControlKind::Static || control->kind == ControlKind::GroupBox) continue;
        // isVisibleTo asks whether the control would show if the dialog did, so the list is also
        // right before the dialog is first shown.
        if (control->widget->isEnabled() && control->widget->isVisibleTo(dialog->widget)) out.push_back(control.get());
    }
    return out;
}

// ---------------------------------------------------------------------------
// Windows and controls

HWND controlOf(HWND dialog, int id) {
    WindowRec* rec = liveWindow(dialog);
    // Control ids are looked up only in dialogs; a control's own handle passed here gives null.
    if (!rec || rec->type != WindowRec::Type::Dialog) return nullptr;
    return findControl(rec, id);
}

int windowId(HWND window) {
    WindowRec* rec = liveWindow(window);
    return rec ? rec->id : 0;
}

HWND parentOf(HWND control) {
    WindowRec* rec = liveWindow(control);
    return rec && rec->type == WindowRec::Type::Control ? rec->dialog : nullptr;
}

int dialogTemplateId(HWND dialog) {
    WindowRec* rec = liveWindow(dialog);
    return rec && rec->type == WindowRec::Type::Dialog ? rec->id : 0;
}

void setWindowText(HWND window, const std::string& utf8) {
    WindowRec* rec = liveWindow(window);
    if (!rec) return;
    // A title is set as it stands, tildes included, while a control's text goes through mnemonic
    // handling. For a list box only the record changes, and windowText still returns an empty
    // string.
    if (rec->type == WindowRec::Type::Dialog)
        rec->widget->setWindowTitle(QString::fromUtf8(utf8));
    else
        showText(rec, QString::fromUtf8(utf8));
}

std::string windowText(HWND window) {
    WindowRec* rec = liveWindow(window);
    return rec ? controlTextOf(rec).toStdString() : std::string();
}

void setControlText(HWND dialog, int id, const std::string& utf8) {
    setWindowText(controlOf(dialog, id), utf8);
}

std::string controlText(HWND dialog, int id) {
    return windowText(controlOf(dialog, id));
}

void enableWindow(HWND window, bool enable) {
    if (WindowRec* rec = liveWindow(window)) rec->widget->setEnabled(enable);
}

bool isWindowEnabled(HWND window) {
    WindowRec* rec = liveWindow(window);
    // Qt counts a control as disabled when its dialog is, so this can be false for a control that
    // was never disabled itself.
    return rec && rec->widget->isEnabled();
}

void showWindow(HWND window, bool show) {
    if (WindowRec* rec = liveWindow(window)) rec->widget->setVisible(show);
}

void setFocus(HWND window) {
    // While the dialog's window is not active, Qt only remembers the widget as the one to focus;
    // focusWindow falls back on that memory.
    if (WindowRec* rec = liveWindow(window)) rec->widget->setFocus(Qt::OtherFocusReason);
}

HWND focusWindow() {
    if (WindowRec* rec = windowOfWidget(QApplication::focusWidget())) return rec;
    // Without an active window (offscreen) the innermost dialog's focus counts.
    if (WindowRec* dialog = topModalDialog()) {
        WindowRec* rec = windowOfWidget(dialog->widget->focusWidget());
        // A dialog in which no known control has the focus answers for itself.
        return rec ? rec : dialog;
    }
    return nullptr;
}

void setDefaultButton(HWND dialog, int id) {
    WindowRec* rec = liveWindow(dialog);
    if (!rec || rec->type != WindowRec::Type::Dialog) return;
    // The id is stored even if no push button has it; the loop then takes the default mark off all
    // of them.
    rec->defaultButton = id;
    for (auto& control : rec->controls)
        if (control->kind == ControlKind::PushButton || control->kind == ControlKind::DefaultButton)
            static_cast<QPushButton*>(control->widget)->setDefault(control->id == id);
}

void setTextLimit(HWND dialog, int id, int characters) {
    WindowRec* rec = controlOf(dialog, id);
    // Lowering the limit below the length of the present text cuts that text.
    if (rec && rec->kind == ControlKind::EntryField)
        static_cast<QLineEdit*>(rec->widget)->setMaxLength(characters > 0 ? characters : kDefaultTextLimit);
}

void setChecked(HWND dialog, int id, bool checked) {
    WindowRec* rec = controlOf(dialog, id);
    if (!rec || (rec->kind != ControlKind::RadioButton && rec->kind != ControlKind::CheckBox)) return;
    QAbstractButton* button = buttonOf(rec);
    // An exclusive group refuses to uncheck its checked button; a procedure may.
    QButtonGroup* group = button->group();
    const bool exclusive = group && group->exclusive();
    // Exclusiveness is lifted just for the uncheck and put back at once. Checking needs no such
    // step, since the group itself unchecks the previous button. Check boxes are put in no group,
    // so they go straight to setChecked.
    if (exclusive && !checked) group->setExclusive(false);
    button->setChecked(checked);
    if (exclusive && !checked) group->setExclusive(true);
}

bool isChecked(HWND dialog, int id) {
    WindowRec* rec = controlOf(dialog, id);
    QAbstractButton* button = rec ? buttonOf(rec) : nullptr;
    return button && button->isChecked();
}

// ---------------------------------------------------------------------------
// Positions

namespace {

// The frames of the last dialogs shown, sizable ones (with their sizing
// border) and fixed ones, standing in for a frame not yet known.
struct KnownFrame {
    // Tells a frame seen with zero margins from no frame seen at all.
    bool known = false;
    QMargins margins;
};
KnownFrame g_knownFrames[2];

KnownFrame& knownFrameFor(const WindowRec* dialog) {
    // Slot 0 is for fixed dialogs and slot 1 for sizable ones, since their borders can differ in
    // width.
    return g_knownFrames[(dialog->dialogTemplate->style & STYLE_SIZABLE) ? 1 : 0];
}

// The frame the window system reports now: nothing on X11 until the window
// manager has framed the window, which it does when the window is shown.
QMargins platformFrame(WindowRec* dialog) {
    // The simulated frame also stays empty until the dialog is framed, so tests pass through the
    // same guess and correction as a real window manager causes.
    if (const QMargins* simulated = testWindowFrame()) return dialog->framed ? *simulated : QMargins();
    QWindow* handle = dialog->widget->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// Qt places a top-level window by its inside; the layer's rectangles are
// its frame's. Both directions go through here with the same frame.
QRect insideOf(const QRect& frame, const QMargins& margins) {
    // A frame at 100,100 of 400 by 300 with margins of 4 left, right and bottom and 24 on top has
    // its inside at 104,124, of 392 by 272. A frame smaller than its margins gives size 0, not a
    // negative one.
    return QRect(frame.x() + margins.left(), frame.y() + margins.top(),
                 std::max(0, frame.width() - margins.left() - margins.right()),
                 std::max(0, frame.height() - margins.top() - margins.bottom()));
}

QRect frameRectOf(WindowRec* rec) {
    const QRect inside = rec->widget->geometry();
    if (rec->type != WindowRec::Type::Dialog) return inside;
    return inside.marginsAdded(frameOf(rec));
}

}  // namespace

// Once the dialog is framed the reported margins hold, even if zero. Before that, a non-zero
// report is used, then the frame remembered for this kind of dialog, and with neither the margins
// are zero.
QMargins frameOf(WindowRec* dialog) {
    const QMargins margins = platformFrame(dialog);
    if (dialog->framed || !margins.isNull()) return margins;
    const KnownFrame& known = knownFrameFor(dialog);
    return known.known ? known.margins : margins;
}

void forgetKnownFrames() {
    for (KnownFrame& known : g_knownFrames) known = KnownFrame{};
}

void dialogFramed(WindowRec* dialog) {
    if (dialog->framed) return;
    // Set before platformFrame is asked, because a simulated frame is reported only for framed
    // dialogs. It also makes later calls return early and stops setWindowPos from recording
    // placements.
    dialog->framed = true;
    const QMargins margins = platformFrame(dialog);
    knownFrameFor(dialog) = KnownFrame{true, margins};
    // Placed with a frame that was only a guess: again, with the real one,
    // so that the window stands exactly where it was put.
    if (!(dialog->placedMove || dialog->placedSize) || margins == dialog->placedFrame) return;
    if (dialog->centred) {
        // The owner may have been destroyed in the meantime and its address taken by a new record.
        // The serial shows whether it is the same window; if not, the dialog is centred on the
        // desktop.
        WindowRec* owner = liveWindow(dialog->centredOver);
        centerNewDialog(dialog, owner && owner->serial == dialog->centredOverSerial ? owner : nullptr);
    } else {
        // The stored rectangle is the frame's as it was requested, so converting it again with the
        // real margins moves or resizes just the inside.
        setWindowPos(dialog, dialog->placed, dialog->placedMove, dialog->placedSize);
    }
}

void centerNewDialog(WindowRec* dialog, WindowRec* owner) {
    // The owner handed in may be a control; centring is over the dialog it belongs to.
    if (owner) owner = dialogOf(owner);
    const WindowRect over = owner ? windowRect(owner) : desktopRect();
    WindowRect rect = windowRect(dialog);
    // Over an area of 1000 by 800 at 0,0, a dialog of 400 by 300 goes to x 300 and y 250. One
    // larger than the area gets a negative offset and sticks out on both sides.
    rect.x = over.x + (over.cx - rect.cx) / 2;
    rect.y = over.y + (over.cy - rect.cy) / 2;
    setWindowPos(dialog, rect, true, false);
    // Must come after setWindowPos, which clears this mark while the dialog is unframed. Centring
    // is remembered as such because a different frame changes the outer size and so the middle
    // position.
    dialog->centred = true;
    dialog->centredOver = owner;
    dialog->centredOverSerial = owner ? owner->serial : 0;
}

WindowRect windowRect(HWND window) {
    WindowRec* rec = liveWindow(window);
    if (!rec) return {};
    // A dialog's position and size are its frame's, as the user sees it.
    const QRect g = frameRectOf(rec);
    // With an area starting at y 30 and 800 high, a window at Qt y 130 and 200 high has its lower
    // edge at 330, so its y is 30 + 800 - 330 = 500 above the bottom.
    return {g.x() - parentLeft(rec), parentTop(rec) + parentHeight(rec) - (g.y() + g.height()), g.width(), g.height()};
}

void setWindowPos(HWND window, const WindowRect& rect, bool move, bool size) {
    WindowRec* rec = liveWindow(window);
    if (!rec || (!move && !size)) return;
    // Work in lower-left coordinates: sizing alone keeps the lower-left corner.
    WindowRect target = windowRect(rec);
    if (move) {
        target.x = rect.x;
        target.y = rect.y;
    }
    if (size) {
        target.cx = std::max(0, rect.cx);
        target.cy = std::max(0, rect.cy);
    }
    // The reverse of windowRect: y 500 and height 200 in an area starting at 30 and 800 high give
    // a Qt top of 30 + 800 - 700 = 130.
    const QRect qt(parentLeft(rec) + target.x, parentTop(rec) + parentHeight(rec) - (target.y + target.cy), target.cx,
                   target.cy);
    QWidget* widget = rec->widget;
    if (rec->type == WindowRec::Type::Control) {
        widget->setGeometry(qt);
        return;
    }
    // One frame for the conversion, the one windowRect counts: a rectangle
    // read there and given back here leaves the window where it is.
    const QMargins margins = frameOf(rec);
    const QRect inside = insideOf(qt, margins);
    // A fixed size is both minimum and maximum in Qt, so setGeometry alone would be held to the
    // old size; the new one has to be fixed first.
    if (size && !(rec->dialogTemplate->style & STYLE_SIZABLE)) widget->setFixedSize(inside.size());
    widget->setGeometry(inside);
    if (!rec->framed) {
        // Until the real frame is known, the request is kept for dialogFramed. The flags add up,
        // so a move followed by a resize is repeated as both, and the full target carries the
        // latest values of each. An explicit placement replaces an earlier centring.
        rec->centred = false;
        rec->placedMove = rec->placedMove || move;
        rec->placedSize = rec->placedSize || size;
        rec->placed = target;
        rec->placedFrame = margins;
    }
}

void bringToTop(HWND window) {
    WindowRec* rec = liveWindow(window);
    if (!rec) return;
    raiseWindow(rec->widget);
    // A control is only raised among its siblings; a dialog is also made the active window.
    if (rec->type == WindowRec::Type::Dialog) rec->widget->activateWindow();
}

WindowRect clientRect(HWND dialog) {
    WindowRec* rec = liveWindow(dialog);
    if (!rec) return {};
    // The menu bar takes its height from the top, so with a lower-left origin only cy shrinks and
    // the corner stays at 0,0.
    return {0, 0, rec->widget->width(), rec->widget->height() - menuBarHeight(dialogOf(rec))};
}

namespace {
DialogUnits unitsOf(WindowRec* rec) {
    // Without a live window the default dialog font is measured, the same font createDialogWindow
    // gives new dialogs.
    QFontMetrics metrics(rec ? dialogOf(rec)->widget->font() : defaultDialogFont());
    return {metrics.averageCharWidth(), metrics.height()};
}
}  // namespace

int dialogUnitsX(HWND dialog, int units) { return unitsOf(liveWindow(dialog)).x(units); }
int dialogUnitsY(HWND dialog, int units) { return unitsOf(liveWindow(dialog)).y(units); }

WindowRect desktopRect() {
    const QRect area = availableArea();
    // The origin is the lower-left corner of the available area, not of the screen; parentLeft and
    // parentTop add the area's offset when a dialog is placed.
    return {0, 0, area.width(), area.height()};
}

// ---------------------------------------------------------------------------
// List boxes

int listInsert(HWND dialog, int id, const std::string& utf8, int position) {
    WindowRec* rec = nullptr;
    QListWidget* list = listOf(dialog, id, &rec);
    if (!list) return LIT_NONE;
    // Any position outside the list means the end: with 3 items, both -1 and 7 insert at index 3,
    // and that index is returned.
    if (position < 0 || position > list->count()) position = list->count();
    rec->quiet = true;
    list->insertItem(position, QString::fromUtf8(utf8));
    rec->quiet = false;
    return position;
}

void listDelete(HWND dialog, int id, int index) {
    WindowRec* rec = nullptr;
    QListWidget* list = listOf(dialog, id, &rec);
    if (!list || index < 0 || index >= list->count()) return;
    rec->quiet = true;
    // takeItem only detaches the item and passes its ownership to the caller, hence the delete.
    delete list->takeItem(index);
    rec->quiet = false;
}

void listClear(HWND dialog, int id) {
    WindowRec* rec = nullptr;
    QListWidget* list = listOf(dialog, id, &rec);
    if (!list) return;
    // Clearing drops the selection, which would otherwise reach the procedure as an LN_SELECT.
    rec->quiet = true;
    list->clear();
    rec->quiet = false;
}

int listCount(HWND dialog, int id) {
    QListWidget* list = listOf(dialog, id);
    return list ? list->count() : 0;
}

std::string listItemText(HWND dialog, int id, int index) {
    QListWidget* list = listOf(dialog, id);
    // QListWidget returns null for an index out of range, so a bad index ends as an empty string.
    QListWidgetItem* item = list ? list->item(index) : nullptr;
    return item ? item->text().toStdString() : std::string();
}

void listSetItemText(HWND dialog, int id, int index, const std::string& utf8) {
    QListWidget* list = listOf(dialog, id);
    if (QListWidgetItem* item = list ? list->item(index) : nullptr) item->setText(QString::fromUtf8(utf8));
}

int listSelection(HWND dialog, int id) {
    QListWidget* list = listOf(dialog, id);
    if (!list) return LIT_NONE;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // The list is in single-selection mode, so the first selected item is the only one.
    return selected.isEmpty() ? LIT_NONE : list->row(selected.front());
}

void listSelect(HWND dialog, int id, int index, bool select) {
    QListWidget* list = listOf(dialog, id);
    QListWidgetItem* item = list ? list->item(index) : nullptr;
    if (!item) return;
    if (select) {
        list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        list->scrollToItem(item);
    } else {
        // Removes the selection but leaves the current item where it is, so keyboard movement
        // still starts from it.
        item->setSelected(false);
    }
}

int listTopIndex(HWND dialog, int id) {
    QListWidget* list = listOf(dialog, id);
    if (!list || list->count() == 0) return LIT_NONE;
    // Looks up the item under a point just inside the upper-left corner of the view; if none lies
    // there, the answer is 0.
    QListWidgetItem* item = list->itemAt(1, 1);
    return item ? list->row(item) : 0;
}

void listSetTopIndex(HWND dialog, int id, int index) {
    QListWidget* list = listOf(dialog, id);
    // Scrolling stops at the end of the list: with 10 items of which 4 fit, asking for index 8
    // leaves index 6 at the top.
    if (QListWidgetItem* item = list ? list->item(index) : nullptr)
        list->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

int listPageSize(HWND dialog, int id) {
    QListWidget* list = listOf(dialog, id);
    if (!list) return 1;
    // Brings the scroll bar's range and page step up to date first; they lag behind until items
    // are laid out.
    list->doItemsLayout();
    // Scrolled per item, a page step is the number of items that fit.
    if (list->verticalScrollMode() == QAbstractItemView::ScrollPerItem && list->verticalScrollBar()->maximum() > 0)
        return std::max(1, list->verticalScrollBar()->pageStep());
    // Used when nothing needs scrolling or the list scrolls by pixels: a view 100 high with rows
    // of 16 holds 6 items. An empty list has no row height, and the result is 1, so callers never
    // get a step of zero.
    const int row = list->sizeHintForRow(0);
    return row > 0 ? std::max(1, list->viewport()->height() / row) : 1;
}

void listScroll(HWND dialog, int id, int command) {
    QListWidget* list = listOf(dialog, id);
    if (!list) return;
    QAbstractSlider::SliderAction action;
    switch (command) {
    case SB_LINEUP: action = QAbstractSlider::SliderSingleStepSub; break;
    case SB_LINEDOWN: action = QAbstractSlider::SliderSingleStepAdd; break;
    case SB_PAGEUP: action = QAbstractSlider::SliderPageStepSub; break;
    case SB_PAGEDOWN: action = QAbstractSlider::SliderPageStepAdd; break;
    default: return;  // SB_ENDSCROLL: nothing is pending here
    }
    // A list laid out later (not yet shown) has no scroll range yet.
    list->doItemsLayout();
    // The scroll bar keeps the result within its range, and only the view moves; the selection
    // stays as it is.
    list->verticalScrollBar()->triggerAction(action);
}
}  // namespace qvx
