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
// file. 0, or the unpack command's code (shown in an error box).
int unpackPacket(const std::string& packetPath);
// Offers the board's earlier reply packet ("%s%s.rep"): kept (unpacked
// into the work directory) or deleted. 0, or the unpack command's code.
int restorePreviousReplies(const std::string& bbsId, HWND owner);
// Prepares the work directory for writing replies without a packet, from a
// saved control file chosen in the board list (bbsList 1) or named by the
// reply packet in g.packetSelection (bbsList 0). 1 ready, 0 cancelled.
int openWithoutPacket(HWND owner, int bbsList);
// Packs the reply file into the reply packet, or retires an old reply
// packet when no reply is left; saves the marks with the packet. 0, or the
// pack command's code (the work directory then stays as it is).
int packReplies(HeaderIndex* index);
// Deletes the files of the work directory when it holds a packet. 0; -1 no
// control file there; -2 it is the program's own directory.
int cleanWorkDir();
// Starts the user's hook "../savevcs.sh" with the last packet's path, when
// the hook exists.
void runPacketHook();

// ---------------------------------------------------------------------------
// Packet selection (selection.cpp)

// Runs the packet selection dialog (template 3 or 39, or 920 with
// g.saveFileMode). On return g.packetSelection holds the choice: a packet
// path (unpacked and indexed), "!", "@" or "" (cancelled). Its result: 1,
// or 0 on cancel.
int runPacketSelection(HWND owner, int templateId);
MRESULT openDialogProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2);
// The list line of a packet or reply packet file (name|date time|size|counters).
std::string packetListLine(const char* name, std::uint16_t date, std::uint16_t time, std::uint64_t size,
                           bool replyPacket);
void fillPacketList(HWND dialog);
void showDirectory(HWND dialog);
