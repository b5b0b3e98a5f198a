// packet.h - packets without screens: the program runner, the control
// file's saved copies, opening and closing packets in the work directory,
// and the lines of the packet list.
//
// Files:
//   controlfile.cpp  saveControlFile, restoreControlFile
//   runner.cpp       runProgram, editFile: archivers and the user's editor
//   openclose.cpp    unpacking a packet, earlier replies, replies without a
//                    packet, packing the replies, cleaning the work
//                    directory, what the work directory holds at start
//   packetlist.cpp   the packet list's line of a file, reply packet names
//   zipsize.cpp      what a zip archive unpacks to, from its directory
//   archive.cpp      the built-in unpacker and packer ("internal")
//
// Where a step needs an answer from the user (keep earlier replies?), the
// caller passes the question in as a function; nothing here shows a screen
// beyond an error box.
//
// Uses core/ (AppConfig, the program's state, the work directory),
// msgbase/ and platform/.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qvx {

struct AppConfig;
struct HeaderIndex;

// ---------------------------------------------------------------------------
// Saved control files (controlfile.cpp)

// Keeps a copy of workDir's control file, found by name in any case, in
// homeDir as "<safeFileNamePart(bbsId)>.Cfg", replacing an older copy of the
// same board. The board "QVX" (exactly) gets no copy. 0 when saved or not
// wanted; -1 when there is no control file or the copy failed (callers
// ignore it: a missing copy only costs replying without a packet).
int saveControlFile(const std::string& workDir, const std::string& homeDir, const std::string& bbsId);

// Copies a saved control file into workDir as its control file (under the
// name of one already there in whatever case, else "Control.Dat"). 0, or
// -1 when the copy fails.
int restoreControlFile(const std::string& savedPath, const std::string& workDir);

// ---------------------------------------------------------------------------
// External programs (runner.cpp)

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

// The command as the log shows it: its words joined by blanks.
std::string commandForLog(const CommandParts& parts);

using LogFn = void (*)(const char* text);

// Runs the command with the arguments in directory ("": where the program
// started) and waits for it. The program's exit code (0 = success); -1 when
// it could not be started; 128 + signal.
int runProgram(const std::string& commandText, const std::vector<std::string>& arguments, LogFn log,
               const std::string& directory = "");

// A file's path as an argument for the archiver of commandText: a name
// beginning with "-" is made "./-..." so that it is no option, and for
// unzip, which takes an archive name as a pattern, "*", "?" and "[" are
// put in brackets so that the name stands only for itself.
std::string archiveArgument(const std::string& commandText, const std::string& path);

// Why a command failed, in words the user can act on: the program was not
// found, the disk (where target lies) is full, the archive is damaged or
// encrypted (Info-ZIP's codes), else the code as a number. "" for 0.
std::string describeCommandFailure(const std::string& commandText, int code, const std::string& target);
// The error box text of a failed command: describeCommandFailure as a
// sentence, then "Command failed (erc=%d):" and the command with its
// arguments in quotes.
std::string commandFailureText(const std::string& commandText, int code, const std::string& arguments,
                               const std::string& target);

// The built-in editor: edits fileName in its own window, runs modally and
// returns when the user closes it (0). It lives above this directory, so
// the program (and a test) hands it in at start.
using InternalEditorFn = int (*)(HWND owner, const std::string& fileName);
void setInternalEditor(InternalEditorFn editor);
InternalEditorFn internalEditor();
// The pipe-driven external editor (externalEditorIsJwe), handed in at
// start the same way: hands fileName over with the editor command and the
// quote file's name; -1 when the editor is not there to take it.
using PipeEditorFn = int (*)(const std::string& fileName, const std::string& command, const std::string& quoteFile);
void setPipeEditor(PipeEditorFn editor);

// The argument vector that edits fileName with an editor command text: a
// word holding "%s" (or "%S") gets the file in its place, else the file is
// the last word; the file stays one argument whatever its characters. A
// console editor (console set, see isConsoleEditor) is wrapped in the
// terminal emulator ($TERMINAL, else x-terminal-emulator) with "-e"; empty
// argv when it needs one and none is found.
CommandParts editorCommandParts(const std::string& commandText, const std::string& fileName, bool* console = nullptr);
// Whether a command text names an editor that runs in a terminal: the "!"
// (full screen) prefix, or a known console editor (vi, vim, nano, emacs
// with -nw, ...).
bool isConsoleEditor(const std::string& commandText);

enum class EditWait { Detached, Wait };
// Opens a file in the configured editor. The built-in one ("INTERNAL", or
// no command at all) always runs to its end in its own window over owner;
// an external program is waited for only with EditWait::Wait (the reply
// flow goes on with the file afterwards). A console editor that finds no
// terminal falls back to the built-in editor. Returns 0 (detached: once
// started; waiting: the program's exit code), -1 when no editor could be
// started ("NONE" configured included). The pipe-driven editor is never
// waited for: 0 once it has the file, -1 when it is not running.
int editFile(const AppConfig& config, const std::string& fileName, LogFn log, HWND owner = nullptr,
             EditWait wait = EditWait::Detached);

// ---------------------------------------------------------------------------
// Opening and closing packets (openclose.cpp). They work in the work
// directory (workDirectory()) and use the program's state (g.visit) and
// configuration (g.config).

// A question the caller puts to the user: true for yes.
using AskUser = std::function<bool()>;

// Refuses a packet that is no regular file or (a zip) would unpack to more
// than unpackLimitMB or the free space; packs the replies left unsent in
// the work directory (packUnsentReplies); makes the work directory when
// missing and empties it, unpacks the packet
// into it, removes whatever the archive made that is not a regular file
// (links, devices, directories), restores the marks kept with the packet,
// builds a light header index (g.visit.headerIndex; full, with index files
// made, when the packet has none), reads the board's own configuration and
// saves the control file. 0, or the unpack command's code (shown in an
// error box; the header index is then null); -1 when the work directory is
// one that is never emptied (the home directory, the program's own) or
// one of the refusals above (shown).
int unpackPacket(const std::string& packetPath);
// Offers the board's earlier reply packet ("%s%s.rep"): kept when
// autoKeepReplies is set or keepThem says yes (only its reply file is
// taken into the work directory), else deleted. Unsent replies kept aside
// for the board ("<replyDir><ID>.msg") come back instead, without a
// question. With no earlier reply packet and keepReplyCopies, the copy of
// the replies packed last ("%s%s.rip") is filed into the board's reply log
// and then deleted with its ".src". 0, or the unpack command's code (-1:
// no reply file in it).
int restorePreviousReplies(const std::string& bbsId, const AskUser& keepThem);
// The saved control file that stands for a reply packet's board:
// "<name without extension>.cfg"; "" for a name without one.
std::string savedControlNameOf(const std::string& replyPacketPath);
// Prepares the work directory for writing replies without a packet, from
// the saved control file savedName ("<board>.Cfg" in the home directory,
// any case), chosen in the board list (bbsList 1) or standing for a reply
// packet (bbsList 0: its earlier replies are kept without asking). 1
// ready; 0 when there is no such file (a warning box says so) or the work
// directory cannot be used.
int openWithoutPacket(const std::string& savedName, int bbsList, const AskUser& keepReplies);
// Packs the reply file into the reply packet, or retires an old reply
// packet when no reply is left; saves the marks with the packet. Replies
// left by an earlier visit that never reached a reply packet are packed
// too. 0, or the pack command's code, or a negative code when the reply
// file cannot be passed over (the work directory then stays as it is).
int packReplies(HeaderIndex* index);
// Stopping an unpack from the screen that waits for it. While a wait
// function is set, unpackPacket runs the archiver (built-in or a command)
// on a worker thread and hands wait a test for its end; wait keeps the
// screen live meanwhile, and cancelUnpack, called from there, stops the
// archiver (a command's whole process group is killed). The cancelled
// unpack leaves the work directory empty and returns UNPACK_CANCELLED,
// without an error box. Without a wait function the unpack blocks.
using UnpackWait = std::function<void(const std::function<bool()>& finished)>;
void setUnpackWait(UnpackWait wait);
void cancelUnpack();
constexpr int UNPACK_CANCELLED = -5;
// Starts unpacking a packet named on the command line with the built-in
// unpacker into stagingDir (made afresh; it must lie beside the work
// directory, on its file system), on a thread of its own, while the window
// system starts. unpackPacket of the same packet with the built-in
// unpacker takes the files from there instead of unpacking again (a
// failure there unpacks again, to show why); any other unpack, and
// discardEarlyUnpack, stop it and remove stagingDir.
void startEarlyUnpack(const std::string& packetPath, const std::string& stagingDir, std::int64_t limitBytes);
// Also waits for a message file still being unpacked (a packet left open
// must be whole at the next start; one that cannot be is cleaned away).
void discardEarlyUnpack();
// The built-in unpacker writes the message file last: unpackPacket returns
// with the rest in place while the file is still being written (made at
// its final size), and what reads its bytes waits at the message base's
// gate (packetMessageFile). On the window thread that wait runs wait (a
// box that keeps the screen live; cancelUnpack stops the unpack) when it
// takes long; ended is posted to the window thread when the unpack ends,
// to call finishLateUnpack.
void setLateUnpackWait(UnpackWait wait, std::function<void()> ended);
bool lateUnpackRunning();
// Whether the open packet's message file will never be whole.
bool lateUnpackFailed();
// Waits for the message file's unpack and ends it: 0; UNPACK_CANCELLED;
// -1 when it failed (shown: the packet is to be closed, its message file
// is never whole). 0 when none runs.
int finishLateUnpack();
// Cancels the message file's unpack (what it wrote goes).
void stopLateUnpack();
// Test hook: the built-in unpacker holds after the first block it wrote
// until the unpack is cancelled, so that a test can cancel it midway.
void setUnpackHoldForTests(bool hold);
// The same for the late member only (the message file written after the
// rest), and only while the hold is set.
void setLateUnpackHoldForTests(bool hold);

// Builds the full header index of the work directory as g.visit.headerIndex
// (the one there goes first), with the configuration's conference order
// and hidden conferences, and adds the board's folders "ReplyLog" and
// "InBasket" (addFolder; folderCountOnly 0 makes their index files anew
// from the folder files, else those in the work directory are counted).
// 0; -1 when memory runs out.
int indexWorkDirectory(int folderCountOnly = 0);
// Deletes the files of the work directory when it holds a packet. 0; -1 no
// control file there; -2 a directory that is never emptied (the home
// directory, the program's own, or one above them).
int cleanWorkDir();
// Replies left in the work directory that never reached a reply packet
// (the program ended before the close, or the close could not pack them):
// each "<ID>.msg" written after its board's reply packet is packed into
// it; one that cannot be packed is moved aside to "<replyDir><ID>.msg",
// which restorePreviousReplies brings back when that board is opened next
// (a box tells the user). 0; -1 when some could be neither packed nor
// kept aside (the work directory must then not be emptied).
int packUnsentReplies();
// Packs the unsent replies of a packet left in the work directory
// (packUnsentReplies) and deletes its control file, so that it no longer
// counts as open. 0; -1 when the replies could not be saved (the packet
// then stays open).
int forgetOpenPacket();
// PACKET_NONE, PACKET_OPEN or PACKET_WITH_REPLIES: what the work directory holds.
int probeOpenPacket();
// Starts the user's hook "<home>/savevcs.sh" with the last packet's path,
// when the hook exists.
void runPacketHook();

// ---------------------------------------------------------------------------
// Zip archives (zipsize.cpp)

// The bytes a zip archive's members unpack to, as its central directory
// states them; -1 when the file is no zip archive (or its directory is
// damaged): other archivers' packets are not measured.
std::int64_t zipUnpackedSize(const std::string& path);

// ---------------------------------------------------------------------------
// The built-in unpacker and packer (archive.cpp)

// Results of the built-in archiver beside 0.
enum : int { BUILTIN_ARCHIVE_FAILED = 1, ARCHIVE_CANCELLED = UNPACK_CANCELLED };

// Whether a command text names the built-in archiver: its first word is
// "internal" (any case, "$" and "!" prefixes ignored).
bool isInternalArchiver(const std::string& commandText);

struct UnpackRules {
    UnpackRules() = default;
    UnpackRules(std::int64_t limit, const std::atomic<bool>* stop) : limitBytes(limit), cancel(stop) {}
    std::int64_t limitBytes = INT64_MAX;        // all members together
    const std::atomic<bool>* cancel = nullptr;  // set: stop and clean up
    // A member (name in any case) of a ZIP written last, in a second pass,
    // into a file made at its declared size in the first; early runs
    // between the passes (at the end when there is nothing late), so that
    // the small members can be used while it is written (a failure after
    // early removes only the late member). An archive that holds it twice
    // is refused.
    const char* lateMember = nullptr;
    std::function<void()> early;
};
// Unpacks the regular-file members of a packet (ZIP, LHA, RAR, 7-Zip) into
// directory, each under its own plain name; members that are no regular
// file or whose name is no plain file name ("../x", "/x", "dir/x") are
// passed over and named in passedOver. 0; BUILTIN_ARCHIVE_FAILED with *error in
// words (damaged, encrypted, beyond the limit or the free space, a member
// larger than declared); ARCHIVE_CANCELLED. After a failure or a cancel
// nothing the call wrote is left. May run on any thread.
int unpackArchive(const std::string& archivePath, const std::string& directory, const UnpackRules& rules,
                  std::string* error, std::vector<std::string>* passedOver = nullptr);
// Packs the files names (plain names in directory) into the ZIP archive
// archivePath, stored without directories; the members an existing archive
// holds under other names are kept, but for those named in dropNames. The
// archive is replaced whole or not at all. 0, or BUILTIN_ARCHIVE_FAILED with
// *error in words.
int packArchive(const std::string& archivePath, const std::string& directory, const std::vector<std::string>& names,
                std::string* error, const std::vector<std::string>& dropNames = {});
// The words of the built-in archiver's last failure on this process ("" when
// none): what describeCommandFailure says of "internal".
std::string lastArchiveError();

// ---------------------------------------------------------------------------
// The packet list (packetlist.cpp)

// Whether the name's extension begins with "REP" (any case).
int isReplyPacketName(const std::string& name);

enum class ListFileKind { Packet, ReplyPacket, PlainFile };
// The list line of a file: "name|MM/DD/YY hh:mm|size|" and the counter
// text, read from the file at directory + name ("" directory: name as it
// stands): QWK packets " nnn% " and marked, total, personal, replied
// ("   0%" without counters); reply packets their reply count under
// "Total" with "-" under the read columns (nothing without the count);
// plain files none.
std::string packetListLine(const std::string& directory, const char* name, std::uint16_t date, std::uint16_t time,
                           std::uint64_t size, ListFileKind kind);
}  // namespace qvx
