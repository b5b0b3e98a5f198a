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
// first other argument is the packet to open.
struct CommandLine {
    std::string configFile = "QVX.INI";
    bool noProfile = false;
    bool log = false;
    std::string packet;  // "" when none
};
CommandLine parseCommandLine(int argc, char** argv);

// The program: switches, configuration, profile, log; returns the exit code.
int qvxMain(int argc, char** argv);

// The loop from packet selection to exit. packet: a packet named on the
// command line, or null. browseDirectory: where the first packet selection
// browses ("": the packet directory, else the home directory).
void runMainLoop(const char* packet, int reopen, std::string browseDirectory = "");
}  // namespace qvx
