// templates.cpp - the dialog templates of the common dialogs, as data.
//
// Positions and sizes are dialog units (x: a quarter of the average
// character width, y: an eighth of the character height), origin at the
// lower left. Texts get about six units a character where four is the
// average: capitals and wide glyphs of the 10-point system font run well
// over it, and a clipped question is worse than a wide box. Fixed texts that
// no procedure addresses share the id ID_TEXT.
#include <iterator>

#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

enum : int { ID_TEXT = -1 };

constexpr int kMargin = 8;
constexpr int kLineHeight = 10;
constexpr int kButtonY = 8, kButtonWidth = 64, kButtonHeight = 16, kButtonGap = 24;

// A centred text line across a dialog of the given width.
constexpr ControlTemplate centredLine(int id, const char* text, int y, int dialogWidth) {
    return {id, ControlKind::Static, text, kMargin, y, dialogWidth - 2 * kMargin, kLineHeight, STYLE_CENTER};
}
// The two buttons of a dialog, centred as a pair; the first is the default.
constexpr ControlTemplate leftButton(int id, const char* text, int dialogWidth) {
    return {id, ControlKind::DefaultButton, text, dialogWidth / 2 - kButtonGap / 2 - kButtonWidth, kButtonY,
            kButtonWidth, kButtonHeight};
}
constexpr ControlTemplate rightButton(int id, const char* text, int dialogWidth) {
    return {id, ControlKind::PushButton, text, dialogWidth / 2 + kButtonGap / 2, kButtonY, kButtonWidth, kButtonHeight};
}

// ---------------------------------------------------------------------------
// Yes/no questions (confirmProc): two centred lines over "~Yes" (default)
// and "Esc=~No"; a question of one line stands between the two heights.

constexpr int kAskWidth = 260, kAskHeight = 72;
constexpr int kFirstLineY = 48, kSecondLineY = 34, kOnlyLineY = 41;

const ControlTemplate kKeepRepliesControls[] = {
    centredLine(ID_TEXT, "Previous replies exist.", kFirstLineY, kAskWidth),
    centredLine(ID_TEXT, "Keep these?", kSecondLineY, kAskWidth),
    leftButton(ID_YES, "~Yes", kAskWidth),
    rightButton(ID_NO, "Esc=~No", kAskWidth),
};
const ControlTemplate kPacketOpenControls[] = {
    centredLine(ID_TEXT, "A Packet is already open.", kFirstLineY, kAskWidth),
    centredLine(ID_TEXT, "Would you like to use this?", kSecondLineY, kAskWidth),
    leftButton(ID_YES, "~Yes", kAskWidth),
    rightButton(ID_NO, "Esc=~No", kAskWidth),
};
// A third line says what "No" does with the replies: they are packed into
// the reply packet (or kept aside), never thrown away with the packet.
constexpr int kRepliesAskHeight = kAskHeight + kLineHeight + 4;
const ControlTemplate kPacketWithRepliesControls[] = {
    centredLine(ID_TEXT, "A Packet with REPLIES is already open.", kFirstLineY + kLineHeight + 4, kAskWidth),
    centredLine(ID_TEXT, "Would you like to use this?", kSecondLineY + kLineHeight + 4, kAskWidth),
    centredLine(ID_REPLIES_FATE, "No: its replies are packed into the reply packet first.", kSecondLineY, kAskWidth),
    leftButton(ID_YES, "~Yes", kAskWidth),
    rightButton(ID_NO, "Esc=~No", kAskWidth),
};
const ControlTemplate kKillReplyControls[] = {
    centredLine(ID_TEXT, "Kill this reply?", kOnlyLineY, kAskWidth),
    leftButton(ID_YES, "~Yes", kAskWidth),
    rightButton(ID_NO, "Esc=~No", kAskWidth),
};
const ControlTemplate kKillDeferredControls[] = {
    centredLine(ID_TEXT, "Kill this deferred messages?", kOnlyLineY, kAskWidth),
    leftButton(ID_YES, "~Yes", kAskWidth),
    rightButton(ID_NO, "Esc=~No", kAskWidth),
};
const ControlTemplate kExitNowControls[] = {
    centredLine(ID_TEXT, "Exit QVX Immediately?", kOnlyLineY, kAskWidth),
    leftButton(ID_YES, "~Yes", kAskWidth),
    rightButton(ID_NO, "Esc=~No", kAskWidth),
};

// 950: the caller's lines, which may be long (a name, a subject).
constexpr int kQuestionWidth = 360;
const ControlTemplate kQuestionControls[] = {
    centredLine(ID_QUESTION_FIRST, "", kFirstLineY, kQuestionWidth),
    centredLine(ID_QUESTION_SECOND, "", kSecondLineY, kQuestionWidth),
    leftButton(ID_YES, "~Yes", kQuestionWidth),
    rightButton(ID_NO, "Esc=~No", kQuestionWidth),
};

// 43 (its own procedure): the packet's path, up to 80 characters.
constexpr int kDeleteWidth = 380;
const ControlTemplate kDeletePacketControls[] = {
    centredLine(ID_PACKET_NAME, "", kFirstLineY, kDeleteWidth),
    centredLine(ID_TEXT, "Delete this mail packet?", kSecondLineY, kDeleteWidth),
    leftButton(ID_YES, "~Yes", kDeleteWidth),
    rightButton(ID_NO, "Esc=~No", kDeleteWidth),
};

// ---------------------------------------------------------------------------
// Progress boxes: two lines, no buttons.

constexpr int kProgressWidth = 200, kProgressHeight = 48;
// The unpack can be stopped: its box has a Cancel button under the lines.
constexpr int kUnpackingHeight = kProgressHeight + kButtonHeight + kButtonY;
const ControlTemplate kUnpackingControls[] = {
    centredLine(ID_TEXT, "Unpacking QWK packet", 28 + kButtonHeight + kButtonY, kProgressWidth),
    centredLine(ID_TEXT, "Please wait ...", 12 + kButtonHeight + kButtonY, kProgressWidth),
    {ID_PROGRESS_CANCEL, ControlKind::PushButton, "Cancel", kProgressWidth / 2 - kButtonWidth / 2, kButtonY,
     kButtonWidth, kButtonHeight},
};
const ControlTemplate kBuildingIndexControls[] = {
    centredLine(ID_TEXT, "Building Header Index", 28, kProgressWidth),
    centredLine(ID_TEXT, "Please wait ...", 12, kProgressWidth),
};

// ---------------------------------------------------------------------------
// One-line entries: a label and the entry over "~Go" (default) and "Cancel".
// The search entry takes 40 characters; a file name up to 79, so that a
// proposed name is never shown cut.

constexpr int kEntryDialogWidth = 300, kEntryDialogHeight = 60;
constexpr int kEntryY = 36, kLabelWidth = 76;
constexpr int kEntryX = kMargin + kLabelWidth + 4, kEntryWidth = kEntryDialogWidth - kEntryX - kMargin;

const ControlTemplate kSearchControls[] = {
    {ID_TEXT, ControlKind::Static, "Search string:", kMargin, kEntryY, kLabelWidth, kLineHeight},
    {ID_SEARCH_ENTRY, ControlKind::EntryField, "", kEntryX, kEntryY, kEntryWidth, kLineHeight, 0, 40},
    leftButton(1, "~Go", kEntryDialogWidth),
    rightButton(2, "Cancel", kEntryDialogWidth),
};
const ControlTemplate kFileNameControls[] = {
    {ID_TEXT, ControlKind::Static, "New file name:", kMargin, kEntryY, kLabelWidth, kLineHeight},
    {ID_FILE_NAME_ENTRY, ControlKind::EntryField, "", kEntryX, kEntryY, kEntryWidth, kLineHeight, 0, 79},
    leftButton(1, "~Go", kEntryDialogWidth),
    rightButton(2, "Cancel", kEntryDialogWidth),
};

// ---------------------------------------------------------------------------
// The board list: the saved control files over "~Ok" (default) and "Cancel".

constexpr int kBoardWidth = 220, kBoardHeight = 160;
const ControlTemplate kBoardListControls[] = {
    {ID_BOARD_LIST, ControlKind::ListBox, "", kMargin, 32, kBoardWidth - 2 * kMargin, kBoardHeight - 40},
    leftButton(1, "~Ok", kBoardWidth),
    rightButton(2, "Cancel", kBoardWidth),
};

// ---------------------------------------------------------------------------

template <std::size_t N>
constexpr DialogTemplate dialog(int id, const char* title, int cx, int cy, const ControlTemplate (&controls)[N]) {
    return {id, title, 0, 0, cx, cy, 0, controls, int(N)};
}

// Boxes whose title no text of their own gives carry the program's name.
const DialogTemplate kTemplates[] = {
    dialog(DLG_KEEP_REPLIES, "QVX PM", kAskWidth, kAskHeight, kKeepRepliesControls),
    dialog(DLG_PACKET_OPEN, "QVX PM", kAskWidth, kAskHeight, kPacketOpenControls),
    dialog(DLG_PACKET_WITH_REPLIES_OPEN, "QVX PM", kAskWidth, kRepliesAskHeight, kPacketWithRepliesControls),
    dialog(DLG_DELETE_PACKET, "QVX PM", kDeleteWidth, kAskHeight, kDeletePacketControls),
    dialog(DLG_FILE_NAME, "QVX PM", kEntryDialogWidth, kEntryDialogHeight, kFileNameControls),
    dialog(DLG_KILL_REPLY, "QVX PM", kAskWidth, kAskHeight, kKillReplyControls),
    dialog(DLG_KILL_DEFERRED, "QVX PM", kAskWidth, kAskHeight, kKillDeferredControls),
    dialog(DLG_SEARCH, "Search Criteria Entry", kEntryDialogWidth, kEntryDialogHeight, kSearchControls),
    dialog(DLG_EXIT_NOW, "QVX PM", kAskWidth, kAskHeight, kExitNowControls),
    dialog(DLG_UNPACKING, "QVX PM", kProgressWidth, kUnpackingHeight, kUnpackingControls),
    dialog(DLG_BUILDING_INDEX, "QVX PM", kProgressWidth, kProgressHeight, kBuildingIndexControls),
    dialog(DLG_BOARD_LIST, "BBS's on Record", kBoardWidth, kBoardHeight, kBoardListControls),
    dialog(DLG_QUESTION, "QVX PM", kQuestionWidth, kAskHeight, kQuestionControls),
};

}  // namespace

void registerTemplates() {
    registerDialogTemplates(kTemplates, int(std::size(kTemplates)));
    // The screens that keep their templates beside them.
    for (auto tables :
         {packetTemplates, messageTemplates, conferenceTemplates, indexTemplates, viewerTemplates, taglineTemplates,
          addressTemplates, headerTemplates}) {
        int count = 0;
        const DialogTemplate* table = tables(&count);
        if (table && count > 0) registerDialogTemplates(table, count);
    }
}
}  // namespace qvx
