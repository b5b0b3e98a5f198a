// templates_packet.cpp - the packet selection templates (list layout 3 and
// directory layout 39) and the save-file selection (920), as data. One
// procedure, openDialogProc (packet/selection.cpp), runs all three.
//
// Dialog units as in templates.cpp (x a quarter, y an eighth of the
// character box). The list headings are placed again at run time over the
// columns the procedure draws, which follow the font; here they only get a
// width that holds their text.
#include <iterator>

#include "packet/packet.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

// Describes the three selection dialogs as constant data: each control table lists positions,
// texts and ids, dialog() wraps a table with its id, title and height, and packetTemplates() hands
// the finished array to registerTemplates(), which registers it. The tables share one width, the
// bottom button row and the base of the lists, so a change to those constants moves controls in
// more than one dialog. The layouts also reuse control ids such as SEL_ENTRY and SEL_PACKETS,
// which lets one procedure address them alike.
enum : int { ID_TEXT = -1 };

// Shared by the three dialogs through dialog(). The button positions are plain numbers fitted to
// it: in the two packet layouts the last button ends at 402 + 30 = 432, which is kWidth - kMargin,
// so a narrower dialog needs its buttons placed anew.
constexpr int kWidth = 440;
constexpr int kMargin = 8;
// Width between the two margins: 440 - 16 = 424, so a control at kMargin with this width ends at
// 432.
constexpr int kInner = kWidth - 2 * kMargin;
// Height of a text row. Entry fields are 12 high, so their labels stand one unit higher than the
// field (191 beside 190) to centre the text on it.
constexpr int kLine = 10;

// Buttons along the bottom, left to right.
constexpr int kButtonY = 6, kButtonHeight = 15;

// The list area: from above the buttons up to the heading row.
constexpr int kListY = 28;

// List layout (3): one wide packet list with the read counters.
constexpr int kListHeight3 = 236;
// The list height is derived from this row: 176 - 28 - 2 = 146, so the list ends at 174, two units
// below the headings. Raising the row makes the list taller, but the entry field at 190 limits it,
// as the headings reach up to 186.
constexpr int kHeadingY3 = 176;
// The read, total, personal and replied headings occur in this layout alone; code that runs the
// other two dialogs cannot count on finding those controls.
const ControlTemplate kListLayoutControls[] = {
    {SEL_HEADING, ControlKind::Static, "Packet Selection", kMargin, 222, kInner, kLine, STYLE_CENTER},
    {SEL_DIRECTORY, ControlKind::Static, "", kMargin, 206, kInner, kLine},
    {ID_TEXT, ControlKind::Static, "Packet Name:", kMargin, 191, 64, kLine},
    {SEL_ENTRY, ControlKind::EntryField, "", 76, 190, 260, 12, 0, 255},
    {SEL_COL_NAME, ControlKind::Static, "Packet", 10, kHeadingY3, 50, kLine},
    {SEL_COL_DATE, ControlKind::Static, "Date/Time", 100, kHeadingY3, 50, kLine},
    {SEL_COL_SIZE, ControlKind::Static, "Size", 160, kHeadingY3, 40, kLine, STYLE_RIGHT},
    {SEL_COL_READ, ControlKind::Static, "----Read----", 236, kHeadingY3, 54, kLine, STYLE_CENTER},
    {SEL_COL_TOTAL, ControlKind::Static, "Total", 292, kHeadingY3, 28, kLine, STYLE_RIGHT},
    {SEL_COL_PERSONAL, ControlKind::Static, "Per", 322, kHeadingY3, 24, kLine, STYLE_RIGHT},
    {SEL_COL_REPLIED, ControlKind::Static, "Rep", 348, kHeadingY3, 24, kLine, STYLE_RIGHT},
    {SEL_PACKETS, ControlKind::ListBox, "", kMargin, kListY, kInner, kHeadingY3 - kListY - 2, STYLE_OWNERDRAW},
    {1, ControlKind::DefaultButton, "~Open", 8, kButtonY, 50, kButtonHeight},
    {2, ControlKind::PushButton, "Esc=Cancel", 62, kButtonY, 60, kButtonHeight},
    {SEL_DELETE, ControlKind::PushButton, "~Delete", 126, kButtonY, 50, kButtonHeight},
    {SEL_RENAME, ControlKind::PushButton, "~Rename", 180, kButtonY, 52, kButtonHeight},
    {SEL_NO_QWK, ControlKind::PushButton, "~No QWK", 236, kButtonY, 54, kButtonHeight},
    {SEL_CONFIG, ControlKind::PushButton, "~Config", 294, kButtonY, 50, kButtonHeight},
    {SEL_RELIST, ControlKind::PushButton, "Re~List", 348, kButtonY, 50, kButtonHeight},
    {SEL_LAYOUT, ControlKind::PushButton, ">", 402, kButtonY, 30, kButtonHeight},
};

// Directory layout (39): the directories at the left, the packets beside.
constexpr int kListHeight39 = 250;
// Same height as in the list layout, so both lists here also span 28 to 174; the taller dialog
// gives its extra 14 units to the hint line under the title.
constexpr int kHeadingY39 = 176;
constexpr int kDirWidth = 128;
// The packet list takes what the directory list leaves: it starts at 8 + 128 + 6 = 142 and is 440
// - 8 - 142 = 290 wide, ending at the right margin, 432. Widening kDirWidth narrows it by the same
// amount and shifts the headings that are offset from kPacketX.
constexpr int kPacketX = kMargin + kDirWidth + 6, kPacketWidth = kWidth - kMargin - kPacketX;
const ControlTemplate kDirectoryLayoutControls[] = {
    {SEL_HEADING, ControlKind::Static, "Packet Selection", kMargin, 236, kInner, kLine, STYLE_CENTER},
    {ID_TEXT, ControlKind::Static, "Use the mouse or cursor keys to choose a packet", kMargin, 224, kInner, kLine,
     STYLE_CENTER},
    {SEL_DIRECTORY, ControlKind::Static, "", kMargin, 206, kInner, kLine},
    {ID_TEXT, ControlKind::Static, "Packet Name:", kMargin, 191, 64, kLine},
    {SEL_ENTRY, ControlKind::EntryField, "", 76, 190, 260, 12, 0, 255},
    {ID_TEXT, ControlKind::Static, "Directories", kMargin + 2, kHeadingY39, 70, kLine},
    {SEL_COL_NAME, ControlKind::Static, "Packet", kPacketX + 2, kHeadingY39, 50, kLine},
    {SEL_COL_DATE, ControlKind::Static, "Date/Time", kPacketX + 92, kHeadingY39, 50, kLine},
    {SEL_COL_SIZE, ControlKind::Static, "Size", kPacketX + 240, kHeadingY39, 40, kLine, STYLE_RIGHT},
    {SEL_DIRECTORIES, ControlKind::ListBox, "", kMargin, kListY, kDirWidth, kHeadingY39 - kListY - 2},
    {SEL_PACKETS, ControlKind::ListBox, "", kPacketX, kListY, kPacketWidth, kHeadingY39 - kListY - 2,
     STYLE_OWNERDRAW},
    {1, ControlKind::DefaultButton, "~Open", 8, kButtonY, 50, kButtonHeight},
    {2, ControlKind::PushButton, "Esc=Cancel", 62, kButtonY, 60, kButtonHeight},
    {SEL_DELETE, ControlKind::PushButton, "~Delete", 126, kButtonY, 50, kButtonHeight},
    {SEL_RENAME, ControlKind::PushButton, "~Rename", 180, kButtonY, 52, kButtonHeight},
    {SEL_NO_QWK, ControlKind::PushButton, "~No QWK", 236, kButtonY, 54, kButtonHeight},
    {SEL_CONFIG, ControlKind::PushButton, "~Config", 294, kButtonY, 50, kButtonHeight},
    {SEL_RELIST, ControlKind::PushButton, "Re~List", 348, kButtonY, 50, kButtonHeight},
    {SEL_LAYOUT, ControlKind::PushButton, ">", 402, kButtonY, 30, kButtonHeight},
};

// Save-file selection (920): the directory layout for text files.
constexpr int kSaveHeight = 236;
constexpr int kHeadingY920 = 176;
// The file list keeps the id SEL_PACKETS and button 1 reads "~Save". There is no SEL_HEADING,
// SEL_NO_QWK, SEL_CONFIG, SEL_RELIST or SEL_LAYOUT here, and SEL_EDIT is found in this table
// alone.
const ControlTemplate kSaveFileControls[] = {
    {SEL_DIRECTORY, ControlKind::Static, "", kMargin, 214, kInner, kLine},
    {ID_TEXT, ControlKind::Static, "Save file name:", kMargin, 193, 66, kLine},
    {SEL_ENTRY, ControlKind::EntryField, "", 78, 192, 258, 12, 0, 255},
    {ID_TEXT, ControlKind::Static, "Directories", kMargin + 2, kHeadingY920, 70, kLine},
    {SEL_COL_NAME, ControlKind::Static, "File", kPacketX + 2, kHeadingY920, 50, kLine},
    {SEL_COL_DATE, ControlKind::Static, "Date/Time", kPacketX + 92, kHeadingY920, 50, kLine},
    {SEL_COL_SIZE, ControlKind::Static, "Size", kPacketX + 240, kHeadingY920, 40, kLine, STYLE_RIGHT},
    {SEL_DIRECTORIES, ControlKind::ListBox, "", kMargin, kListY, kDirWidth, kHeadingY920 - kListY - 2},
    {SEL_PACKETS, ControlKind::ListBox, "", kPacketX, kListY, kPacketWidth, kHeadingY920 - kListY - 2,
     STYLE_OWNERDRAW},
    {1, ControlKind::DefaultButton, "~Save", 8, kButtonY, 50, kButtonHeight},
    {2, ControlKind::PushButton, "Esc=Cancel", 62, kButtonY, 60, kButtonHeight},
    {SEL_DELETE, ControlKind::PushButton, "~Delete", 126, kButtonY, 50, kButtonHeight},
    {SEL_RENAME, ControlKind::PushButton, "~Rename", 180, kButtonY, 52, kButtonHeight},
    {SEL_EDIT, ControlKind::PushButton, "~Edit", 236, kButtonY, 50, kButtonHeight},
};

// Taking the array by reference lets N be deduced, so the control count follows the table when a
// row is added; kListLayoutControls gives 20. The result keeps a pointer to the controls, not a
// copy, so the table must outlive it, as the namespace-scope arrays do.
template <std::size_t N>
constexpr DialogTemplate dialog(int id, const char* title, int cy, const ControlTemplate (&controls)[N]) {
    // The zero after the height is the style, where sizable dialogs elsewhere pass STYLE_SIZABLE;
    // these three therefore keep a fixed size.
    return {id, title, 0, 0, kWidth, cy, 0, controls, int(N)};
}

// A dialog added here is registered without further changes, because the count is taken from the
// array's size.
const DialogTemplate kTemplates[] = {
    dialog(DLG_PACKET_LIST, "QVX PM - QWK Mail Reader v0.99p", kListHeight3, kListLayoutControls),
    dialog(DLG_PACKET_DIRECTORIES, "QVX PM - QWK Mail Reader v0.99p", kListHeight39, kDirectoryLayoutControls),
    dialog(DLG_SAVE_FILE, "Save File Selection", kSaveHeight, kSaveFileControls),
};

}  // namespace

// Writes through count unconditionally, so the caller must pass a valid pointer; it receives 3.
const DialogTemplate* packetTemplates(int* count) {
    *count = int(std::size(kTemplates));
    // The array has static storage: the pointer stays valid for the whole run and the caller must
    // not free it.
    return kTemplates;
}
}  // namespace qvx
