// templates_index.cpp - the index window (750) and the thread summary (900),
// as data. Their procedures are in indexwin.cpp.
//
// Dialog units as in templates.cpp (x a quarter, y an eighth of the
// character box), origin lower left. Both dialogs are sizable: WM_LAYOUT
// stretches the list between the buttons and the top edge, keeping the
// distances these templates give; the index headings are moved over the
// columns the list draws, so their x here only orders them.
#include <iterator>

#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

constexpr int kButtonY = 4, kButtonHeight = 14;
constexpr int kListY = kButtonY + kButtonHeight + 4;

// 750: the list first, so that it has the focus when the window opens.
constexpr int kIndexWidth = 400, kIndexHeight = 192;
constexpr int kHeadingHeight = 9;
constexpr int kHeadingY = kIndexHeight - 21 + 1;  // top 20 units below the top edge
constexpr int kIndexListTop = kHeadingY - 2;
const ControlTemplate kIndexControls[] = {
    {ID_INDEX_LIST, ControlKind::ListBox, "", 4, kListY, kIndexWidth - 8, kIndexListTop - kListY, STYLE_OWNERDRAW},
    {ID_INDEX_HEAD_NUMBER, ControlKind::Static, "Nbr", 6, kHeadingY, 24, kHeadingHeight},
    {ID_INDEX_HEAD_FROM, ControlKind::Static, "From", 40, kHeadingY, 40, kHeadingHeight},
    {ID_INDEX_HEAD_TO, ControlKind::Static, "To", 120, kHeadingY, 40, kHeadingHeight},
    {ID_INDEX_HEAD_SUBJECT, ControlKind::Static, "Subject", 200, kHeadingY, 60, kHeadingHeight},
    {1, ControlKind::DefaultButton, "~Ok", 8, kButtonY, 40, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", 52, kButtonY, 44, kButtonHeight},
};

// 900.
constexpr int kThreadWidth = 188, kThreadHeight = 180;
const ControlTemplate kThreadControls[] = {
    {ID_THREAD_LIST, ControlKind::ListBox, "", 4, kListY, kThreadWidth - 8, kThreadHeight - 4 - kListY,
     STYLE_OWNERDRAW},
    {1, ControlKind::DefaultButton, "~Read", 8, kButtonY, 40, kButtonHeight},
    {2, ControlKind::PushButton, "Esc=Cancel", 52, kButtonY, 56, kButtonHeight},
};

const DialogTemplate kIndexTemplates[] = {
    {DLG_INDEX, "QVX PM - Index Window", 0, 0, kIndexWidth, kIndexHeight, STYLE_SIZABLE, kIndexControls,
     int(std::size(kIndexControls))},
    {DLG_THREADS, "Thread Summary", 0, 0, kThreadWidth, kThreadHeight, STYLE_SIZABLE, kThreadControls,
     int(std::size(kThreadControls))},
};

}  // namespace

const DialogTemplate* indexTemplates(int* count) {
    *count = int(std::size(kIndexTemplates));
    return kIndexTemplates;
}
}  // namespace qvx
