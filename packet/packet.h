// packet.h - packet handling: the control file's saved copies (and, as they
// arrive, the program runner, packet open and close, packet selection).
//
// Files:
//   controlfile.cpp  saveControlFile, restoreControlFile
//   runner.cpp       runProgram, editFile: archivers and the user's editor
//
// Uses msgbase/, platform/ and the AppConfig record of core/.
#pragma once

#include <string>
#include <vector>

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
