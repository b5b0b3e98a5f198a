// templates_conf.cpp - the conference list (50) and the bulletins (940), as
// data. Their procedures are in conflist.cpp.
//
// Dialog units as in templates.cpp (x a quarter, y an eighth of the
// character box), origin at the lower left. The conference list is sizable:
// its list box is laid out again at run time above the buttons, which keep
// their place at the bottom.
#include <iterator>

#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

// Six buttons do not fit one row of a 168-unit dialog with their texts
// readable, so they stand in two rows of three; "~Read" heads the upper
// row, and the list starts above it.
constexpr int kButtonWidth = 48, kButtonHeight = 14;
constexpr int kColumn1 = 8, kColumn2 = 60, kColumn3 = 112;
constexpr int kLowerRow = 6, kUpperRow = 24;
constexpr int kListY = kUpperRow + kButtonHeight + 4;

const ControlTemplate kConferenceControls[] = {
    {ID_CONF_LIST, ControlKind::ListBox, "", 8, kListY, 152, 168 - 8 - kListY},
    {1, ControlKind::DefaultButton, "~Read", kColumn1, kUpperRow, kButtonWidth, kButtonHeight},
    {ID_CONF_WRITE, ControlKind::PushButton, "~Write", kColumn2, kUpperRow, kButtonWidth, kButtonHeight},
    {ID_CONF_BULLETINS, ControlKind::PushButton, "~Bulletins", kColumn3, kUpperRow, kButtonWidth, kButtonHeight},
    {ID_CONF_FILES, ControlKind::PushButton, "~Files", kColumn1, kLowerRow, kButtonWidth, kButtonHeight},
    {ID_CONF_NEWS, ControlKind::PushButton, "~News", kColumn2, kLowerRow, kButtonWidth, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", kColumn3, kLowerRow, kButtonWidth, kButtonHeight},
};

const ControlTemplate kBulletinControls[] = {
    {ID_BULLETIN_LIST, ControlKind::ListBox, "", 8, 26, 124, 86},
    {1, ControlKind::DefaultButton, "~Ok", 8, 6, 50, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", 82, 6, 50, kButtonHeight},
};

const DialogTemplate kTemplates[] = {
    {DLG_CONFERENCES, "Conferences with Mail", 0, 0, 168, 168, STYLE_SIZABLE, kConferenceControls,
     static_cast<int>(std::size(kConferenceControls))},
    {DLG_BULLETINS, "Bulletins Available", 0, 0, 140, 120, 0, kBulletinControls,
     static_cast<int>(std::size(kBulletinControls))},
};

}  // namespace

const DialogTemplate* conferenceTemplates(int* count) {
    *count = static_cast<int>(std::size(kTemplates));
    return kTemplates;
}
}  // namespace qvx
