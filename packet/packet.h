// packet.h - packet handling: the control file's saved copies (and, as they
// arrive, the program runner, packet open and close, packet selection).
//
// Files:
//   controlfile.cpp  saveControlFile, restoreControlFile
//   runner.cpp       runProgram, editFile: archivers and the user's editor
//   openclose.cpp    unpacking a packet, earlier replies, replies without a
//                    packet, packing the replies, cleaning the work directory
//   selection.cpp    the packet selection dialog and its packet list
//
// Uses msgbase/, platform/ and the AppConfig record of core/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// ---------------------------------------------------------------------------
// Saved control files (controlfile.cpp)

// Keeps a copy of the current (work) directory's control file, found by
// name in any case, in the home directory above it as
// "../<safeFileNamePart(bbsId)>.Cfg", replacing an older copy of the same
// board. The board "QVX" (exactly) gets no copy. 0 when saved or not
// wanted; -1 when there is no control file or the copy failed (callers
// ignore it: a missing copy only costs replying without a packet).
int saveControlFile(const std::string& bbsId);

// Copies a saved control file into workDir as its control file (under the
// name of one already there in whatever case, else "Control.Dat"). 0, or
// -1 when the copy fails.
int restoreControlFile(const std::string& savedPath, const std::string& workDir);

// ---------------------------------------------------------------------------
// External programs (runner.cpp)

struct AppConfig;

// A command text taken apart: what would be started.
struct CommandParts {
    std::string program;            // the name as configured
    std::vector<std::string> argv;  // what is started (argv[0] looked up on PATH)
    bool dosProgram = false;        // "$" prefix, noted only
    bool fullScreen = false;        // "!" prefix, noted only
    bool viaShell = false;          // not an executable: run by /bin/sh -c
};

// Takes a command text ("unzip -o") and the caller's arguments apart.
CommandParts parseCommandText(const std::string& commandText, const std::vector<std::string>& arguments);

using LogFn = void (*)(const char* text);

// Runs the command with the arguments and waits for it. The program's exit
// code (0 = success); -1 when it could not be started; 128 + signal.
int runProgram(const std::string& commandText, const std::vector<std::string>& arguments, LogFn log);

// Opens a file in the configured external editor without waiting. 0, or -1
// when the editor could not be started (or is the built-in one, not here yet).
int editFile(const AppConfig& config, const std::string& fileName, LogFn log);

// ---------------------------------------------------------------------------
// Opening and closing packets (openclose.cpp). All run with the work
// directory as the current directory unless said otherwise, and use the
// program's globals (g) and configuration (g.config).

struct HeaderIndex;

// Empties the work directory, unpacks the packet into it, removes whatever
// the archive made that is not a regular file (links, devices,
// directories), restores the marks kept with the packet, builds a light
// header index (g.headerIndex; full, with index files made, when the packet
// has none), reads the board's own configuration and saves the control
// file. 0, or the unpack command's code (shown in an error box; the
// header index is then null); -1 when the current directory is one that is
// never emptied (the home directory, the program's own).
int unpackPacket(const std::string& packetPath);
// Offers the board's earlier reply packet ("%s%s.rep"): kept (unpacked
// into the work directory) or deleted. 0, or the unpack command's code.
int restorePreviousReplies(const std::string& bbsId, HWND owner);
// Prepares the work directory for writing replies without a packet, from a
// saved control file chosen in the board list (bbsList 1) or named by the
// reply packet in g.packetSelection (bbsList 0). 1 ready, 0 cancelled.
int openWithoutPacket(HWND owner, int bbsList);
// Packs the reply file into the reply packet, or retires an old reply
// packet when no reply is left; saves the marks with the packet. Replies
// left by an earlier visit that never reached a reply packet are packed
// too. 0, or the pack command's code, or a negative code when the reply
// file cannot be passed over (the work directory then stays as it is).
int packReplies(HeaderIndex* index);
// Deletes the files of the work directory when it holds a packet. 0; -1 no
// control file there; -2 a directory that is never emptied (the home
// directory, the program's own, or one above them).
int cleanWorkDir();
// Starts the user's hook "../savevcs.sh" with the last packet's path, when
// the hook exists.
void runPacketHook();

// ---------------------------------------------------------------------------
// Packet selection (selection.cpp)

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
    WM_OPENPACKET = WM_USER + 4,      // 4100: open what g.packetSelection names
    WM_AFTERUNPACK = WM_USER + 6,     // 4102: earlier replies, then the full index
    WM_ASKOPENPACKET = WM_USER + 10,  // 4106: after the first paint
    WM_FOCUSPACKETS = WM_USER + 16,   // 4112: the focus to list 34
};

// Runs the packet selection dialog (template 3 or 39; 920, or
// g.saveFileMode, for the save-file selection) in the current directory.
// On return g.packetSelection holds the choice: a packet path (unpacked,
// with g.headerIndex built and the work directory current), "!" (the open
// packet, or replies without a packet), "@" (layout switched: show again),
// "" (cancelled), or in save-file mode the chosen file's path. Returns 1;
// 0 on cancel; 921 for "~Edit" of template 920.
int runPacketSelection(HWND owner, int templateId);
MRESULT openDialogProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2);

enum class ListFileKind { Packet, ReplyPacket, PlainFile };
// The list line of a file: "name|MM/DD/YY hh:mm|size|" and the counter
// text, read from the file at directory + name ("" directory: the current
// one): QWK packets " nnn% " and marked, total, personal, replied ("   0%"
// without counters); reply packets their reply count under "Total" with
// "-" under the read columns (nothing without the count); plain files none.
std::string packetListLine(const std::string& directory, const char* name, std::uint16_t date, std::uint16_t time,
                           std::uint64_t size, ListFileKind kind);
// Refills list 34 (packets newest first, then a separator and the reply
// packets; "*.txt" in save-file mode), selects the first item and puts its
// name into the entry field.
void fillPacketList(HWND dialog);
// Shows the current directory in control 30 (layout 3 with the free
// space); in layout 39 and 920 fills list 33 and remembers the directory
// as the packet directory (save-file mode: the save file's directory).
void showDirectory(HWND dialog);
