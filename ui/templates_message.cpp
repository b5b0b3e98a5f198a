// templates_message.cpp - template 60, the message window, as data.
//
// 440 by 192 dialog units, sizable: header fields at the top left, the
// command buttons at the top right, the body list below. The layout
// (WM_MSGLAYOUT) keeps the same distances from the top and right edges
// when the window is sized.
#include <iterator>

#include "ui/ui.h"

namespace qvx {

namespace {

// Rows of the header block, as distances below the top edge.
enum : int { kWidth = 440, kHeight = 192, kRow = 8, kButtonWidth = 50, kButtonHeight = 14 };

constexpr int rowY(int belowTop) { return kHeight - belowTop; }

const ControlTemplate kMessageControls[] = {
    {ID_MSG_BODY, ControlKind::ListBox, "", 8, 4, kWidth - 12, kHeight - 66, STYLE_OWNERDRAW},
    // The number field holds "1234567 (150000/150000)" in full.
    {100, ControlKind::Static, "Msg#:", 4, rowY(20), 30, kRow},
    {ID_MSG_NUMBER, ControlKind::Static, "", 36, rowY(20), 104, kRow},
    {101, ControlKind::Static, "Ref#:", 142, rowY(20), 28, kRow},
    {ID_MSG_REFERENCE, ControlKind::Static, "", 172, rowY(20), 50, kRow},
    {ID_MSG_STATUS, ControlKind::Static, "", 224, rowY(20), 36, kRow},
    {102, ControlKind::Static, "Date:", 4, rowY(28), 30, kRow},
    {ID_MSG_DATE, ControlKind::Static, "", 36, rowY(28), 104, kRow},
    {103, ControlKind::Static, "Status:", 142, rowY(28), 28, kRow},
    {ID_MSG_STATUS_TEXT, ControlKind::Static, "", 172, rowY(28), 88, kRow},
    {104, ControlKind::Static, "From:", 4, rowY(36), 30, kRow},
    {ID_MSG_FROM, ControlKind::Static, "", 36, rowY(36), 190, kRow},
    {105, ControlKind::Static, "To:", 4, rowY(44), 30, kRow},
    {ID_MSG_TO, ControlKind::Static, "", 36, rowY(44), 190, kRow},
    {106, ControlKind::Static, "Subj:", 4, rowY(52), 30, kRow},
    {ID_MSG_SUBJECT, ControlKind::Static, "", 36, rowY(52), 190, kRow},
    {107, ControlKind::Static, "Conf:", 4, rowY(60), 30, kRow},
    {ID_MSG_CONF, ControlKind::Static, "", 36, rowY(60), 150, kRow},
    {ID_MSG_HITS, ControlKind::Static, "", 188, rowY(60), 40, kRow, STYLE_RIGHT},
    {CMD_NEXT, ControlKind::DefaultButton, "~Next", kWidth - 158, rowY(26), kButtonWidth, kButtonHeight},
    {CMD_REPLY, ControlKind::PushButton, "~Reply", kWidth - 106, rowY(26), kButtonWidth, kButtonHeight},
    {CMD_PREV, ControlKind::PushButton, "Prev", kWidth - 54, rowY(26), kButtonWidth, kButtonHeight},
    {CMD_INDEX, ControlKind::PushButton, "~Index", kWidth - 158, rowY(42), kButtonWidth, kButtonHeight},
    {CMD_FIND, ControlKind::PushButton, "~Find", kWidth - 106, rowY(42), kButtonWidth, kButtonHeight},
    {CMD_SUBJECT_INDEX, ControlKind::PushButton, "Subj Idx", kWidth - 54, rowY(42), kButtonWidth, kButtonHeight},
    {CMD_FIND_NEXT, ControlKind::PushButton, "Find ~Next", kWidth - 158, rowY(58), kButtonWidth, kButtonHeight},
    {CMD_SUBJECT_FORWARD, ControlKind::PushButton, "Subj Fwd", kWidth - 106, rowY(58), kButtonWidth, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", kWidth - 54, rowY(58), kButtonWidth, kButtonHeight},
    // Switches the body between the monospaced and the proportional font.
    {CMD_FONT, ControlKind::PushButton, "Aa", kWidth - 180, rowY(58), 20, kButtonHeight},
};

const DialogTemplate kMessageTemplates[] = {
    {DLG_MESSAGE, "QVX PM - Message Window", 0, 0, kWidth, kHeight, STYLE_SIZABLE, kMessageControls,
     int(std::size(kMessageControls))},
};

}  // namespace

const DialogTemplate* messageTemplates(int* count) {
    *count = int(std::size(kMessageTemplates));
    return kMessageTemplates;
}
}  // namespace qvx
