// window_menu.cpp - a dialog's menu bar, its pull-downs and item states,
// and its accelerator table.
//
// The menu texts carry their accelerator keys after a tab, for the eye
// only: Qt binds no shortcut to them. Keys reach the accelerator table
// through the layer's own key routing, so a test's keys and a user's go the
// same way.

#include "platform/window_internal.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace qvx {

namespace {

WindowRec* dialogRec(HWND dialog) {
    WindowRec* rec = liveWindow(dialog);
    return rec && rec->type == WindowRec::Type::Dialog ? rec : nullptr;
}

const WindowRec::MenuItemRec* findItem(const WindowRec* dialog, int id) {
    for (const WindowRec::MenuItemRec& item : dialog->menuItems)
        if (item.id == id) return &item;
    return nullptr;
}

// WM_INITMENU for a pull-down, as when it opens. false when the dialog
// went away meanwhile.
bool initMenu(WindowRec* dialog, int submenu) {
    const std::uint64_t serial = dialog->serial;
    sendMessage(dialog, WM_INITMENU, mpFromShorts(submenu, 0), 0);
    return liveWindow(dialog) == dialog && dialog->serial == serial && !dialog->destroying;
}

bool accelMatches(const AccelEntry& entry, int flags, MPARAM mp2) {
    if (flags & KC_KEYUP) return false;
    const int mask = KC_CTRL | KC_ALT | ((entry.flags & KC_VIRTUALKEY) ? KC_SHIFT : 0);
    if ((flags & mask) != (entry.flags & mask)) return false;
    if (entry.flags & KC_VIRTUALKEY) return (flags & KC_VIRTUALKEY) && ushortHigh(mp2) == entry.key;
    return (flags & KC_CHAR) && ushortLow(mp2) == entry.key;
}

}  // namespace

void setWindowMenu(HWND dialog, const MenuTemplate& menu) {
    WindowRec* rec = dialogRec(dialog);
    if (!rec || rec->menuBar) return;
    auto* bar = new QMenuBar(rec->widget);
    rec->menuBar = bar;
    for (int m = 0; m < menu.count; ++m) {
        const SubmenuTemplate& sub = menu.menus[m];
        QMenu* pulldown = bar->addMenu(qtMnemonicText(sub.text));
        rec->submenus.emplace_back(sub.id, pulldown);
        const int subId = sub.id;
        QObject::connect(pulldown, &QMenu::aboutToShow, [rec, subId] {
            if (liveWindow(rec) && !rec->destroying) sendMessage(rec, WM_INITMENU, mpFromShorts(subId, 0), 0);
        });
        for (int i = 0; i < sub.count; ++i) {
            const MenuItemTemplate& item = sub.items[i];
            if (!item.text) {
                pulldown->addSeparator();
                continue;
            }
            QAction* action = pulldown->addAction(qtMnemonicText(item.text));
            const int id = item.id;
            QObject::connect(action, &QAction::triggered, [rec, id] {
                if (liveWindow(rec) && !rec->destroying)
                    sendMessage(rec, WM_COMMAND, mpFromShorts(id, 0), mpFromShorts(CMDSRC_MENU, 0));
            });
            rec->menuItems.push_back({id, subId, action});
        }
    }
    // The controls keep their places below the bar: the window grows by it.
    const int height = bar->sizeHint().height();
    if (rec->dialogTemplate && (rec->dialogTemplate->style & STYLE_SIZABLE))
        rec->widget->resize(rec->widget->width(), rec->widget->height() + height);
    else
        rec->widget->setFixedSize(rec->widget->width(), rec->widget->height() + height);
    layoutMenuBar(rec);
    bar->show();
}

int menuBarHeight(const WindowRec* dialog) {
    return dialog && dialog->menuBar ? dialog->menuBar->sizeHint().height() : 0;
}

void layoutMenuBar(WindowRec* dialog) {
    if (dialog->menuBar) dialog->menuBar->setGeometry(0, 0, dialog->widget->width(), menuBarHeight(dialog));
}

void enableMenuItem(HWND dialog, int id, bool enable) {
    WindowRec* rec = dialogRec(dialog);
    if (const WindowRec::MenuItemRec* item = rec ? findItem(rec, id) : nullptr) item->action->setEnabled(enable);
}

bool isMenuItemEnabled(HWND dialog, int id) {
    WindowRec* rec = dialogRec(dialog);
    const WindowRec::MenuItemRec* item = rec ? findItem(rec, id) : nullptr;
    return item && item->action->isEnabled();
}

void checkMenuItem(HWND dialog, int id, bool checked) {
    WindowRec* rec = dialogRec(dialog);
    const WindowRec::MenuItemRec* item = rec ? findItem(rec, id) : nullptr;
    if (!item) return;
    item->action->setCheckable(true);
    item->action->setChecked(checked);
}

bool isMenuItemChecked(HWND dialog, int id) {
    WindowRec* rec = dialogRec(dialog);
    const WindowRec::MenuItemRec* item = rec ? findItem(rec, id) : nullptr;
    return item && item->action->isChecked();
}

bool selectMenuItem(HWND dialog, int id) {
    WindowRec* rec = dialogRec(dialog);
    const WindowRec::MenuItemRec* item = rec ? findItem(rec, id) : nullptr;
    if (!item || !initMenu(rec, item->submenu)) return false;
    item = findItem(rec, id);
    if (!item || !item->action->isEnabled()) return false;
    sendMessage(rec, WM_COMMAND, mpFromShorts(id, 0), mpFromShorts(CMDSRC_MENU, 0));
    return true;
}

void setAccelTable(HWND dialog, const AccelEntry* entries, int count) {
    WindowRec* rec = dialogRec(dialog);
    if (!rec) return;
    rec->accels.assign(entries, entries + std::max(count, 0));
}

bool translateAccelerator(WindowRec* dialog, int flags, MPARAM mp2) {
    for (const AccelEntry& entry : dialog->accels) {
        if (!accelMatches(entry, flags, mp2)) continue;
        const int command = entry.command;
        if (const WindowRec::MenuItemRec* item = findItem(dialog, command)) {
            if (!initMenu(dialog, item->submenu)) return true;
            item = findItem(dialog, command);
            if (item && !item->action->isEnabled()) return false;
        }
        sendMessage(dialog, WM_COMMAND, mpFromShorts(command, 0), mpFromShorts(CMDSRC_ACCELERATOR, 0));
        return true;
    }
    return false;
}

bool openMenuByMnemonic(WindowRec* dialog, QChar letter) {
    if (!dialog->menuBar) return false;
    for (QAction* action : dialog->menuBar->actions()) {
        const QString text = action->text();
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        if (at < 0 || at + 1 >= text.size() || text.at(at + 1).toUpper() != letter) continue;
        dialog->menuBar->setActiveAction(action);
        return true;
    }
    return false;
}
}  // namespace qvx
