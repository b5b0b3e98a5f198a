// ui.h - the screens: dialog templates and their procedures, and what the
// screens share. Logic that a screen calls lives below, in packet/,
// msgbase/ and core/; what a screen asks of the user comes back as the
// result of the function that runs it.
//
// Files:
//   templates.cpp         the common dialogs' templates, as data
//   dialogs.cpp           yes/no questions, progress dialogs, search and
//                         file-name entries, the board list
//   opening.cpp           opening a packet on screen: unpack and index in
//                         progress dialogs, earlier replies, replies
//                         without a packet
//   selection.cpp, templates_packet.cpp              packet and save-file selection
//   msgwindow.cpp, keys.cpp, templates_message.cpp   the message window
//   conflist.cpp, templates_conf.cpp                 the conference list, bulletins
//   indexwin.cpp, templates_index.cpp                index window, thread summary
//   viewer.cpp, templates_viewer.cpp                 the read-only text viewer
//   taglines.cpp                                     tagline selection (910), steal tagline (925)
//   addressbook.cpp                                  address lookup (915), address entry (840), key A
//   header.cpp                                       message header (800), conference chooser (53)
//   compose.cpp                                      writing: replies, new messages, copies,
//                                                    forwards, kill, save, print
//
// New screens go here too: the header dialog, the address book's dialogs,
// the tagline dialogs and the folder screens.
//
// Uses packet/, reply/, core/ (the program's state, message boxes),
// msgbase/ and platform/.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/core.h"
#include "platform/platform.h"
#include "reply/addressbook.h"

namespace qvx {

// Dialog template ids.
enum : int {
    DLG_PACKET_LIST = 3,         // packet selection, list layout
    DLG_PACKET_DIRECTORIES = 39, // packet selection, directory layout
    DLG_SAVE_FILE = 920,         // save file selection
    DLG_KEEP_REPLIES = 40,
    DLG_PACKET_OPEN = 41,
    DLG_PACKET_WITH_REPLIES_OPEN = 411,
    DLG_DELETE_PACKET = 43,
    DLG_FILE_NAME = 44,
    DLG_KILL_REPLY = 45,
    DLG_KILL_DEFERRED = 451,
    DLG_SEARCH = 700,
    DLG_EXIT_NOW = 710,
    DLG_UNPACKING = 711,
    DLG_BUILDING_INDEX = 712,
    DLG_BOARD_LIST = 930,
    DLG_QUESTION = 950,          // two lines given by the caller
};

// Control ids of the common dialogs.
enum : int {
    ID_YES = 1,                  // every yes/no dialog: "~Yes", default
    ID_NO = 2,                   // "Esc=~No"
    ID_PROGRESS_CANCEL = 2,      // 711: "Cancel" (as Esc) stops the unpack
    ID_REPLIES_FATE = 412,       // 411: what "No" does with the replies
    ID_PACKET_NAME = 431,        // 43: the packet to delete
    ID_FILE_NAME_ENTRY = 441,    // 44
    ID_SEARCH_ENTRY = 701,       // 700
    ID_BOARD_LIST = 931,         // 930
    ID_QUESTION_FIRST = 951,     // 950: the caller's two lines
    ID_QUESTION_SECOND = 952,
};

// Private messages (WM_USER + n).
enum : unsigned {
    WM_STARTWORK = WM_USER + 2,
};

// Registers every template with the window layer (once at start), the
// packet selection templates included.
void registerTemplates();
// The packet and save-file selection templates (templates_packet.cpp);
// *count gets their number. Static data.
const DialogTemplate* packetTemplates(int* count);

// ---------------------------------------------------------------------------
// Common dialogs (dialogs.cpp)

// Runs a yes/no template (40, 41, 411, 45, 451, 710, or 950 with the two
// lines, UTF-8; null lines stay empty) owned by owner, centred over
// g.mainWindow. The answer: 1 yes, 2 no (also Esc and closing the window);
// 0 when the dialog could not be shown at all.
int askConfirm(HWND owner, int templateId, const char* firstLine = nullptr, const char* secondLine = nullptr);
// "Delete this mail packet?" for the packet named (template 43). As
// askConfirm: 1 yes, 2 no, 0 not shown.
int askDeletePacket(HWND owner, const std::string& packetName);

// The work of a progress dialog, given the dialog: 0 on success.
using ProgressWork = std::function<int(HWND progress)>;
// Runs a progress dialog (711 or 712) whose work starts once the dialog is
// on screen, on this thread; the work may run dialogs of its own. 1 when
// work returned 0; 0 when it failed or could not be run. The user cannot
// close the dialog while it waits for its work; while the unpack of 711
// runs, Cancel, Esc or closing the box stop it (cancelUnpack).
int runProgress(HWND owner, int templateId, const ProgressWork& work);
// Whether a progress dialog's work is still waiting for the first paint.
bool progressArmed(HWND progress);

// The search entry (700) showing text (cut at the entry's 40 characters).
// 1 with text the entered text (UTF-8); 0 with text emptied (Cancel, Esc,
// closing).
int askSearchText(HWND owner, std::string& text);
// The file-name entry (44) showing proposal. 1 with *name the entered
// name; 0 with it emptied.
int askFileName(HWND owner, const std::string& proposal, std::string* name);
// "BBS's on Record" (930): the saved control files "*.cfg" of the home
// directory, newest first. 1 with *name the chosen file's name; 0 with it
// emptied.
int chooseBoard(HWND owner, std::string* name);

// ---------------------------------------------------------------------------
// Opening a packet on screen (opening.cpp)

// Unpacks the packet into the work directory inside progress dialog 711
// (unpackPacket). 1 done; 0 when the unpack failed (its error was shown)
// or the user cancelled it (the work directory is then empty).
int unpackOnScreen(HWND owner, const std::string& packetPath);
// What follows the unpack: the board's earlier replies offered (dialog
// 40), then the full header index built inside progress dialog 712. 0, or
// the code of the failed unpack of the earlier replies.
int finishOpening(HWND owner);
// Replies without a packet from a board chosen in the board list (930).
// 1 ready; 0 cancelled or refused.
int openBoardWithoutPacket(HWND owner);
// Replies without a packet for the board of a reply packet: its earlier
// replies are kept without asking. 1 ready; 0 refused.
int openReplyPacket(HWND owner, const std::string& replyPacketPath);
// A packet left in the work directory (g.visit.openPacketState): dialog 41
// or 411 asks whether to use it. true for yes; on no the packet no longer
// counts as open (its control file goes).
bool useOpenPacket(HWND owner);

// ---------------------------------------------------------------------------
// Packet selection (selection.cpp, templates_packet.cpp)

// Control ids of the selection templates (3, 39 and 920).
enum : int {
    SEL_DIRECTORY = 30,      // current directory (layout 3: with the free space)
    SEL_ENTRY = 31,          // "Packet Name:" / "Save file name:"
    SEL_DIRECTORIES = 33,    // subdirectories, then " /" and " ~" (39, 920)
    SEL_PACKETS = 34,        // the owner-drawn packet list
    SEL_DELETE = 36,
    SEL_RENAME = 37,
    SEL_RELIST = 38,
    SEL_CONFIG = 381,
    SEL_NO_QWK = 382,
    SEL_LAYOUT = 383,        // ">": the other layout
    SEL_EDIT = 921,          // 920: ends the dialog with 921
    SEL_HEADING = 301,       // "Packet Selection"
    SEL_COL_NAME = 340,      // headings over the columns of list 34
    SEL_COL_DATE = 341,
    SEL_COL_SIZE = 342,
    SEL_COL_READ = 343,      // layout 3 only: over percent and marked
    SEL_COL_TOTAL = 344,
    SEL_COL_PERSONAL = 345,
    SEL_COL_REPLIED = 346,
};

// Private messages of the selection dialog (WM_USER + n).
enum : unsigned {
    WM_OPENPACKET = WM_USER + 4,      // 4100: open the chosen packet
    WM_AFTERUNPACK = WM_USER + 6,     // 4102: earlier replies, then the full index
    WM_ASKOPENPACKET = WM_USER + 10,  // 4106: after the first paint
    WM_FOCUSPACKETS = WM_USER + 16,   // 4112: the focus to list 34
};

// What the packet selection chose.
struct PacketChoice {
    enum Kind {
        Nothing,        // cancelled: the user leaves
        Packet,         // a packet, unpacked with its full header index built
        WorkDirectory,  // the packet left in the work directory, or replies without a packet
        ShowAgain,      // the layout was switched: show the selection again
        File,           // save-file selection: the chosen file
        Edit,           // save-file selection: "~Edit" (921)
    };
    Kind kind = Nothing;
    std::string path;  // Packet and File: the chosen file's full path
};

// Runs the packet selection dialog (template 3 or 39) browsing directory
// (absolute), which follows the user as they move; layout 39 also keeps
// it as the packet directory (g.config->packetDir). The file selectName
// (a name of the list, such as the packet just read) is selected when
// listed.
PacketChoice runPacketSelection(HWND owner, int templateId, std::string& directory,
                                const std::string& selectName = "");
// Runs the save-file selection (920) in the directory of proposal, with
// its name in the entry.
PacketChoice runSaveFileSelection(HWND owner, const std::string& proposal);
MRESULT openDialogProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2);
// Folder areas of the open packet, when the configuration defines any: a
// newly unpacked packet (newPacket) whose work directory holds no area
// file yet is sorted in the background (its end refills the conference
// list); otherwise the area files there are counted and listed.
void startFolderAreas(bool newPacket);

// Refills list 34 (packets newest first, then a separator and the reply
// packets; "*.txt" in save-file mode), selects the first item and puts its
// name into the entry field.
void fillPacketList(HWND dialog);
// Shows the directory browsed in control 30 (layout 3 with the free
// space); in layout 39 and 920 fills list 33 and keeps the directory as
// the packet directory (save-file mode: the save file's directory).
void showDirectory(HWND dialog);

// ---------------------------------------------------------------------------
// Reading a packet

// Private messages of the reading screens (WM_USER + n; WM_LAYOUT of the
// sizable dialogs is the window layer's).
enum : unsigned {
    WM_SELECTCONF = WM_USER + 1,     // message window: choose a conference
    WM_SHOWTHREAD = WM_USER + 5,     // message window: thread summary
    WM_REFRESHCONFS = WM_USER + 9,   // conference list: refill
    WM_MSGLAYOUT = WM_USER + 12,     // message window: lay out controls
    WM_SETBODYFONT = WM_USER + 15,   // message window: body font
};

// What the reading screens share for the whole run.
struct ReadingState {
    std::string searchText;      // the current search words (UTF-8); empty: none
    std::string confSelection;   // key (6) + start of the chosen line; "!" after a search of all conferences
    int confCursor = 0;          // 1-based line selected last (the next fill selects it)
    int confPosition = 0;        // 1-based position of the chosen line
    bool hitMode = false;        // a search of all conferences found hits
    HWND confListWindow = nullptr;
    HWND messageWindow = nullptr;
    int bodyFontChoice = 1;      // 0 proportional, 1 monospaced: boards' texts are laid out for it
};
extern ReadingState reading;

// The templates of the reading screens (each defined beside its screen's
// templates file; registerTemplates registers them).
const DialogTemplate* messageTemplates(int* count);
const DialogTemplate* conferenceTemplates(int* count);
const DialogTemplate* indexTemplates(int* count);
const DialogTemplate* viewerTemplates(int* count);

// The message window: the reading phase of an open packet
// (g.visit.headerIndex). Returns when the user leaves the packet (1), or
// with g.visit.exitNowFlag -1.
int runMessageWindow(HWND owner);
// The conference list (template 50); the choice in reading.confSelection
// (empty when cancelled).
std::string showConferenceList(HWND owner);
// "Bulletins Available" (template 940).
int showBulletins(HWND owner);
// The index window (750): 1 when a message was chosen (read with
// readNextMessage), else 0. The thread summary (900): 1 when a thread was
// chosen (the current index at its first message), else 0.
int runIndexWindow(HWND messageWindow);
int runThreadSummary(HWND messageWindow);

// ---------------------------------------------------------------------------
// The message window (msgwindow.cpp, keys.cpp, templates_message.cpp)

enum : int {
    DLG_MESSAGE = 60,            // "QVX PM - Message Window"
    ID_MSG_BODY = 693,           // owner-drawn list of body lines
    ID_MSG_FROM = 601, ID_MSG_TO = 602, ID_MSG_SUBJECT = 603, ID_MSG_DATE = 604,
    ID_MSG_CONF = 605, ID_MSG_NUMBER = 606, ID_MSG_REFERENCE = 607, ID_MSG_STATUS_TEXT = 608,
    ID_MSG_STATUS = 609, ID_MSG_HITS = 612,
    CMD_NEXT = 691, CMD_REPLY = 68, CMD_PREV = 692, CMD_INDEX = 695, CMD_FIND = 696,
    CMD_SUBJECT_INDEX = 697, CMD_FIND_NEXT = 698, CMD_SUBJECT_FORWARD = 699, CMD_FONT = 682,
    CMD_KILL = 681, CMD_PAGE_DOWN = 32000, CMD_PAGE_UP = 32001,
};

// Who chooses a conference for WM_SELECTCONF: showConferenceList, unless a
// test puts a chooser of its own here. The choice goes to
// reading.confSelection (with reading.confPosition).
extern std::string (*chooseConference)(HWND owner);

// Shows index->current in the message window: header fields, status
// letters, counters; with refillBody the body lines too (and the filler
// lines that let the last page scroll to the top). Marks the message read,
// unless markRead is false (a message just marked unread).
void displayMessage(HWND window, int refillBody, bool markRead = true);
// Scrolls the body list (SB_LINEUP .. SB_PAGEDOWN), then ends the scroll.
void scrollBody(HWND window, int command);
// A CP437 body line as the screen shows it: ANSI escape sequences removed,
// control bytes as their glyphs, the rest converted to UTF-8.
std::string bodyLineText(const std::string& cp437);
// How a body line is drawn: colours (COLOR_UNSET for the list's own) and
// DT_* flags. quoted: the line is a quoted line (and no welcome screen).
struct BodyLineStyle {
    int foreground;
    int background;
    unsigned flags;
    bool halftone;  // quoted lines without a quote colour of their own
};
BodyLineStyle bodyLineStyle(bool quoted);
// Whether the body list draws a line as quoted (welcome screen: never).
bool isQuotedBodyLine(const std::string& utf8Line);
// The key handler of the message window (WM_CHAR): 1 handled, 0 an ignored
// character, else the default dialog handling's result.
MRESULT messageKey(HWND window, MPARAM mp1, MPARAM mp2);
// Space: page the body; once its last line is in view post "~Next".
void spaceKey(HWND window);
// The lines of the message shown in the body, without the blank lines
// after them.
int shownBodyLines();

// ---------------------------------------------------------------------------
// Index window and thread summary (indexwin.cpp, templates_index.cpp)

enum : int {
    DLG_INDEX = 750,               // "QVX PM - Index Window"
    ID_INDEX_LIST = 751,           // one line per message of the open conference
    ID_INDEX_HEAD_NUMBER = 100,    // column headings over list 751
    ID_INDEX_HEAD_FROM = 104,
    ID_INDEX_HEAD_TO = 105,
    ID_INDEX_HEAD_SUBJECT = 106,
    DLG_THREADS = 900,             // "Thread Summary"
    ID_THREAD_LIST = 901,          // one line per run of messages of one subject
};

// ---------------------------------------------------------------------------
// The conference list and the bulletins (conflist.cpp, templates_conf.cpp)

enum : int {
    DLG_CONFERENCES = 50,        // "Conferences with Mail"
    ID_CONF_LIST = 51,           // one line per confDisplay entry
    ID_CONF_WRITE = 52,          // "~Write"
    ID_CONF_FILES = 54,          // "~Files": NEWFILES.DAT
    ID_CONF_NEWS = 55,           // "~News": the control file's news file
    ID_CONF_BULLETINS = 56,      // "~Bulletins"
    DLG_BULLETINS = 940,         // "Bulletins Available"
    ID_BULLETIN_LIST = 941,
};

// The conference list's line for a confDisplay entry (CP437): the display
// text (the entry after its six-character key) padded to 59 characters, a
// blank, then the whole entry, all cut to 66 characters, so that the key
// stands at characters 60 to 65.
std::string conferenceListLine(const char* entry);

// ---------------------------------------------------------------------------
// The text viewer (viewer.cpp, templates_viewer.cpp)

enum : int {
    DLG_VIEWER = 9601,           // title: the name of the file shown
    ID_VIEWER_TEXT = 9602,       // read-only multi-line text, monospaced
};

// Shows a CP437 text file read-only (its first 256 KB, ANSI colour
// sequences removed, as UTF-8) until "~Ok", Esc or closing. 0 when it was
// shown; -1 when the file cannot be read or the dialog not run.
int viewTextFile(HWND owner, const std::string& path);

// ---------------------------------------------------------------------------
// The tagline dialogs (taglines.cpp)

enum : int {
    DLG_TAGLINES = 910,          // "QVX PM - Tagline Selection"
    ID_TAGLINE_LIST = 911,       // the lines of the tagline file
    DLG_STEAL_TAGLINE = 925,     // "Steal Tagline"
    ID_STEAL_ENTRY = 926,        // the text to add (80 characters)
    ID_STEAL_NEXT = 691,         // "Next Line"
    ID_STEAL_PREV = 692,         // "Prev Line"
};

// The templates of the tagline dialogs (static data); the dialogs register
// them on their first run when registerTemplates has not.
const DialogTemplate* taglineTemplates(int* count);
// The tagline selection (910) over config.taglineList; its place and size
// are kept under "TAG.". 1 with tagline the chosen line (UTF-8, at most 73
// characters); 0 when cancelled or when no tagline file is loaded
// (tagline unchanged).
int selectTagline(HWND owner, const AppConfig& config, std::string& tagline);
// The steal-tagline command: offers the current message's tagline line in
// dialog 925 and appends what the user confirms to the tagline file and
// config.taglineList. Only when config.tagline names a tagline file that is
// loaded and the message has text; otherwise nothing happens (0). 1 when a
// tagline was added; 0 cancelled or nothing to do; -1 the dialog could not
// run. A tagline file that cannot be written is reported in an error box
// and the dialog stays open.
int stealTagline(HWND owner, HeaderIndex* index, AppConfig& config);

// ---------------------------------------------------------------------------
// The address book (addressbook.cpp; the files are reply/addressbook.h)

enum : int {
    DLG_ADDRESS_ENTRY = 840,     // "Address Book Entry"
    ID_ADR_TAG = 849,
    ID_ADR_DESCRIPTION = 848,
    ID_ADR_TO = 807,             // the same ids as the message header dialog's
    ID_ADR_CONFERENCE = 809,     //   To, conference number, conference name
    ID_ADR_CONF_NAME = 810,      //   and posting mode, so that an entry
    ID_ADR_PUBLIC = 803,         //   fills either dialog
    ID_ADR_PRIVATE = 804,
    ID_ADR_FIRST_LINE = 846,
    ID_ADR_TEMPLATE = 847,
    ID_ADR_GLOBAL = 844,
    ID_ADR_LOCAL = 845,
    ID_ADR_CONFERENCES = 812,    // "~Conferences" (F4)
    DLG_ADDRESS_LOOKUP = 915,    // "QVX PM - Address Lookup"
    ID_LOOKUP_LIST = 916,
    ID_LOOKUP_ADD = 841,
    ID_LOOKUP_CHANGE = 842,
    ID_LOOKUP_DELETE = 843,
};

// The modes of the entry dialog.
enum : int { ADDRESS_ADD = 1, ADDRESS_ADD_PROPOSED = 2, ADDRESS_CHANGE = 3, ADDRESS_DELETE = 4 };

// The templates of the address book's dialogs (static data).
const DialogTemplate* addressTemplates(int* count);
// The address book of the open packet's board (g.homePath, the index's
// BBS identifier); only the global file when no packet is open.
AddressBookFiles currentAddressBook();

// The entry dialog (840). ADDRESS_ADD starts empty (global, private);
// the other modes show entry from the book scope (SCOPE_GLOBAL or
// SCOPE_LOCAL). ADDRESS_DELETE asks "Do you wish to delete the displayed
// address book entry?" first. The file is changed before the dialog
// closes; an entry that cannot be stored ("|" or a line end in a field, a
// tag already in that book, a write that failed) is reported and the
// dialog stays open. A changed entry whose book was switched moves. 1
// when the book was changed; 0 cancelled (or declined).
int editAddressEntry(HWND owner, HeaderIndex* index, int mode, char scope, const AddressEntry& entry);
// Key A of the message window: the entry dialog in ADDRESS_ADD_PROPOSED
// with the sender's proposed entry (senderAddressEntry). As
// editAddressEntry; 0 without an index or configuration.
int proposeAddressEntry(HWND owner, HeaderIndex* index);

// The entry chosen in the lookup list.
struct AddressChoice {
    char scope = SCOPE_GLOBAL;
    AddressEntry entry;
    std::string listText;  // the chosen line as listed, at most 73 characters
};
// The lookup list (915) of the current address book, with "~Add",
// "~Change" and "~Delete"; place and size kept under "LOOKUP.". 1 with
// *choice the chosen entry; 0 cancelled (*choice unchanged).
int showAddressLookup(HWND owner, AddressChoice* choice);

// For the message header dialog (800), whose To (807), conference number
// (809), conference name (810), "~Public" (803) and "P~rivate" (804) have
// the ids above.
//
// applyAddressEntry fills those controls from entry: To; the conference
// ("I"/"N": the configured Internet or netmail conference) shown "%03d"
// with its name or the unknown-conference warning; public when the entry's
// private field is N, else private. *sectionName (when not null) gets the
// entry's template name, without backquotes; targetAddress (macroState())
// gets its first line. 1; -1 when the conference could not be taken
// (unknown letter, network not configured: beep, the conference field
// unchanged, the rest applied).
int applyAddressEntry(HWND headerDialog, const AddressEntry& entry, std::string* sectionName);
// "!tag" typed into To: the entry with that tag (local book first) is
// applied; tag may carry blanks around it. As applyAddressEntry; 0 when no
// entry has the tag (nothing changes).
int applyAddressTag(HWND headerDialog, const std::string& tag, std::string* sectionName);
// "~Lookup": runs the lookup list; the chosen entry is applied (To shows
// "!tag" first, then the entry's To). As applyAddressEntry; 0 when the
// lookup was cancelled (nothing changes).
int lookupAndApplyAddress(HWND headerDialog, std::string* sectionName);

// The conference chooser used by the entry dialog's "~Conferences" (the
// chooser 53; tests put their own): 1 with *entry the chosen conference
// entry ("  007-Name"), 0 cancelled. Null: the button only beeps.
extern int (*addressConferenceChooser)(HWND owner, std::string* entry);

// ---------------------------------------------------------------------------
// The message header dialog and the conference chooser (header.cpp)

enum : int {
    DLG_MESSAGE_HEADER = 800,    // "Message Header"
    ID_HDR_SAVE = 801,           // "Save ~Header Information" (replies list only)
    ID_HDR_TOGGLE = 802,         // "T~oggle To"
    ID_HDR_PUBLIC = 803,
    ID_HDR_PRIVATE = 804,
    ID_HDR_TAGLINES = 805,       // "~Taglines"
    ID_HDR_FROM = 806,
    ID_HDR_TO = 807,             // "!tag" picks an address-book entry
    ID_HDR_SUBJECT = 808,
    ID_HDR_CONF = 809,           // the conference number
    ID_HDR_CONF_NAME = 810,
    ID_HDR_TAGLINE = 811,
    ID_HDR_CONFERENCES = 812,    // "~Conferences": the chooser
    ID_HDR_LOOKUP = 813,         // "~Lookup": the address book
    DLG_CONF_CHOOSER = 53,       // "Conference List"
    ID_CHOOSER_LIST = 51,
    ID_CHOOSER_MATCH = 57,       // name pattern, "*" at first
};

// editReplyHeader's results.
enum : int { HEADER_ACCEPTED = 0, HEADER_CANCELLED = -1, HEADER_SAVED = -3 };

// What writing a message keeps between the header dialog and the writer.
struct ComposeState {
    std::string sectionName;     // template section with its backquotes ("`Internet`"); empty: default
    int newConference = 0;       // the conference a new message starts in
    int chooserSelected = 0;     // the chooser's line chosen last
    // To and Subject as the header dialog accepted them last (UTF-8, whole):
    // the reply writer carries what the 25-byte fields cut.
    std::string typedTo, typedSubject;
};
extern ComposeState compose;

// The header dialog's and the chooser's templates (static data).
const DialogTemplate* headerTemplates(int* count);
// Sets compose.sectionName for conference ("`Internet`", "`Netmail`" or
// empty) and returns it.
std::string sectionFor(int conference);
// Whether the writer repeats the address block in every part: Internet and
// netmail conferences, and private RIME messages.
bool repeatsAddressBlock(int conference, bool isPrivate);
// The message header dialog (800) over the current message of
// g.visit.headerIndex. phase 0 before editing, 1 after; tagline is the
// caller's buffer (UTF-8), shown and edited; newMessage for new messages,
// copies and forwards. In phase 1 a non-empty workFile is opened in the
// external editor once the dialog is up. On acceptance the current
// message's to, subject (CP437, 25 bytes), statusChar, conference and
// number (a new message: blanks) and the index's userName are set.
// HEADER_ACCEPTED, HEADER_CANCELLED, or HEADER_SAVED ("Save ~Header
// Information": the header changed, the text is not to be edited).
int editReplyHeader(bool upperCase, int phase, std::string& tagline, bool newMessage, HWND owner,
                    const std::string& workFile = "");
// The conference chooser (53): 1 with *entry the chosen confEntries entry
// ("  007-Name", CP437); 0 with it empty.
int chooseConferenceEntry(HWND owner, std::string* entry);
// Asks "Do you wish to ADD" / "DROP" with requestText (CP437, a
// conference entry and "?") from its seventh character, and on Yes writes
// the door request. 1 written; 0 not asked or answered No; -1 the write
// failed (shown).
int askDoorRequest(HWND owner, bool add, const std::string& requestText);

// ---------------------------------------------------------------------------
// Writing messages (compose.cpp)

// The editing step of every flow: opens the work file (UTF-8) in the
// configured editor. true when the user may go on with the text (the
// external editor was started, or the built-in one saved it). Tests put
// their own editor here.
extern bool (*editWorkFile)(HWND owner, const std::string& path);
// The work file (textRF) and the quote file (textSOU) as paths: a relative
// name is taken from the packet's directory.
std::string workFilePath();
// The new-message flow ("~Write"): tagline, header, text, header again,
// writer. 1 written; 0 cancelled; -1 failed (shown).
int writeNewMessage(HWND owner);
// The reply sequence of the message window for the current message (or
// the reply being viewed in the replies list): 1 written; 0 cancelled; -1
// failed (shown). The caller moves on afterwards.
int replyToMessage(HWND window);
// Kills the reply being viewed after dialog 45, or the folder message
// being viewed after dialog 451 (beeps elsewhere). 1 killed; 0 not; -1
// failed (shown).
int killCurrentReply(HWND window);
// Carbon copies (key C) and forwarding with a note (key W) of the current
// message: the header dialog for each recipient, then the writer. The
// number of messages written; -1 when the work file could not be made.
int carbonCopies(HWND window);
int forwardMessage(HWND window);
// Key S: the save-file dialog (920), then the message appended to the
// chosen file. Key P: the message printed. Key *: the message in the work
// file, opened in the editor. 1 done; 0 cancelled; -1 failed (shown).
int saveToFile(HWND window);
int printCurrentMessage(HWND window);
int copyToEditor(HWND window);
}  // namespace qvx
