// app.h - the program: start-up, the main loop from choosing a packet to
// leaving, and main.
//
// Files:
//   main.cpp       main
//   startup.cpp    the command line, start-up and shutdown
//   mainloop.cpp   runMainLoop: choosing, opening, reading and closing packets
//
// Uses every other directory: ui/ and editor/ for the screens, packet/ for
// opening and closing, core/ for the configuration and the program's state.
#pragma once

#include <string>

namespace qvx {

// The command line: switches of one letter after "-" (I with the
// configuration file name after the letter, D no profile, L the log), or
// after "/" when the argument names no existing file or directory; the
// first other argument is the packet to open. "--help" and "--version"
// ask for the usage or the version instead of a start.
struct CommandLine {
    std::string configFile = "QVX.INI";
    bool noProfile = false;
    bool log = false;
    bool help = false;
    bool version = false;
    std::string packet;  // "" when none
};
CommandLine parseCommandLine(int argc, char** argv);

// The reader's home directory (QVX.INI, the profile, the work directory,
// the boards' files) for a start in startDirectory: that directory when it
// holds QVX.INI, the configuration file named (configFile, when not
// absolute) or the template QVXINI.ORG, so that a directory set up by hand
// (and tools/dev's build/home) keeps working;
// else the per-user directory, userHomeDirectory(); else, when that has no
// name, startDirectory.
std::string chooseHomeDirectory(const std::string& startDirectory, const std::string& configFile);
// The per-user home: "$XDG_DATA_HOME/qvxpm", or "~/.local/share/qvxpm"
// when that variable is unset or not absolute; "" when neither names a
// directory.
std::string userHomeDirectory();
// The configuration template QVXINI.ORG: the one in the home directory,
// else the one beside the program (the build tree), else the installed one
// ("<prefix>/share/qvxpm" for "<prefix>/bin"). "" when there is none.
std::string findConfigTemplate(const std::string& home, const std::string& programDirectory);
// Creates a directory and the ones above it that are missing; false when
// one cannot be made (an existing directory is fine).
bool makeDirectories(const std::string& path);

// The program: switches, configuration, profile, log; returns the exit code.
int qvxMain(int argc, char** argv);

// The loop from packet selection to exit. packet: a packet named on the
// command line, or null. browseDirectory: where the first packet selection
// browses ("": the packet directory, else the home directory).
void runMainLoop(const char* packet, int reopen, std::string browseDirectory = "");
}  // namespace qvx
