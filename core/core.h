// core.h - the application core: configuration, diagnostic log, profile,
// shared text tests, start-up.
//
// Files:
//   config.h/.cpp   AppConfig, readConfigFile and its letter dispatch
//   log.cpp         the diagnostic log and the window-message tracer
//   profile.cpp     opening the user profile with its version check
//   texttests.cpp   isQuotedLine, trailerStart, matchSelectionList, matchNamePattern
//   startup.cpp     the program's start-up and shutdown (main.cpp calls it)
//   mainloop.cpp    GlobalState, runMainLoop, goHome, enterWorkDir, changeToPath
//   placement.cpp   message boxes, centring, window positions in the profile
//   QVXINI.ORG      the configuration template
//
// Uses msgbase/, platform/; the main loop runs the screens of packet/ and
// ui/, which in turn use this directory's globals and helpers (the
// libraries link each other).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "platform/platform.h"

struct Profile;
struct HeaderIndex;

// ---------------------------------------------------------------------------
// Diagnostic log (log.cpp): "qvxpm.log", written only with the L switch.

// Opens (truncates) the log; with logging on, every logPrintf is written and
// flushed at once. A log that cannot be opened means no logging.
void openLog(const char* path);
void closeLog();
bool logEnabled();
// Formatted write to the program's log, when logging is on.
void logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted write to another stream, when logging is on.
void logPrintfTo(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes "\n%s Msg (0x%X): %s" with the tag, the number and its name.
void traceMessage(const char* tag, unsigned message);
// The window-message name of a number ("Unknown" when not in the table).
const char* messageName(unsigned message);

// ---------------------------------------------------------------------------
// User profile (profile.cpp)

enum : int { PROFILE_VERSION = 102, LAYOUT_LIST = 3, LAYOUT_DIRECTORIES = 39 };

// Opens the profile, checking "INIVER" (at least 102); an old, unreadable or
// versionless profile is deleted and made anew with version 102. *layout gets
// "OPEN."/"OPEN." (3 when absent). Null when no profile could be had.
Profile* openUserProfile(const char* path, int* layout);

// ---------------------------------------------------------------------------
// Shared text tests (texttests.cpp). Texts are QWK message text: CP437,
// lines ended by 227.

enum : unsigned char { QWK_LINE_END = 227 };

// Whether a line (ended by 0 or 227) is a quoted line; strict adds the
// initials-in-brackets forms and rules out frame lines.
int isQuotedLine(const char* line, int strict);
// Where the trailer (tear line, origin line, tagline, signature) of a text
// begins; the length when it has none.
std::int32_t trailerStart(const char* text, std::int32_t length);
// Whether number (or name, when not null) is selected by a list such as
// "1-10,!5,SYSOP*".
int matchSelectionList(const char* list, std::uint32_t number, const char* name);
// Whether name matches a pattern of ? # = [class] * and plain characters.
int matchNamePattern(const char* pattern, const char* name);

// ---------------------------------------------------------------------------
// Start-up (startup.cpp)

// The command line: switches of one letter after "/" or "-" (I with the
// configuration file name after the letter, D no profile, L the log); the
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

// ---------------------------------------------------------------------------
// Program-wide state (mainloop.cpp)

// What the packet selection, the command line or the board list chose.
// "" cancel, "!" the packet already in the work directory, "@" show the
// selection again, else the path of a packet or reply packet.
enum : int { PACKET_NONE = 0, PACKET_OPEN = 1, PACKET_WITH_REPLIES = 2 };

// The work of a progress dialog: 0 on success.
using ProgressWork = int (*)();

struct GlobalState {
    Profile* profile = nullptr;
    AppConfig* config = nullptr;
    std::string configFile = "QVX.INI";
    std::string homePath;            // absolute current directory at start
    std::string packetSelection;
    int openPacketState = PACKET_NONE;
    HeaderIndex* headerIndex = nullptr;
    std::string bbsId;               // copied when the reading phase ends
    bool repliesChanged = false;     // copied from the index for packReplies
    bool marksChanged = false;
    std::string lastPacketPath;      // the last packet unpacked
    int exitNowFlag = 0;             // -1: leave at once after reading
    int replyOnlyMode = 0;
    int replyOnEntry = 0;
    int perBbsIniLoaded = 0;
    int confirmAnswer = 0;           // 1 yes, 2 no
    int selectionTemplate = LAYOUT_LIST;  // 3 or 39
    bool saveFileMode = false;       // the selection dialog lists *.txt
    std::string searchText;          // search and file-name entries
    HWND mainWindow = nullptr;       // what dialogs are centred on
    ProgressWork progressWork = nullptr;
    bool progressArmed = false;
};

extern GlobalState g;

// Reads the board's own configuration ("<home>/<board>.ini") over the main
// one when it exists, and notes that it was read (g.perBbsIniLoaded).
void readBoardConfig(const std::string& bbsId);

// The home directory, then the work directory "tmp$$" below it.
void goHome();
void enterWorkDir();
// PACKET_NONE, PACKET_OPEN or PACKET_WITH_REPLIES: what the work directory holds.
int probeOpenPacket();
// Resolves a path typed by the user against the current directory: 0 error,
// 1 a directory (changed into it), 2 a file (out gets its full path).
int changeToPath(std::string& out, const std::string& typed);
// Whether the name's extension begins with "REP" (any case).
int isReplyPacketName(const std::string& name);
// The loop from packet selection to exit. packet: a packet named on the
// command line, or null.
void runMainLoop(const char* packet, int reopen);

// ---------------------------------------------------------------------------
// Message boxes and placement (placement.cpp)

// An error box (title "ERROR"), or with a format beginning "~" a warning
// box (title "WARNING", the "~" not shown); the text is cut at 80
// characters. Also written to the log.
void showError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Press OK to load QVX PM with the newly edited INI file".
void showConfigReloadBox(HWND owner);
// Centres dialog over reference (the desktop when null), moved by
// offsetWindow's position when given.
void centerWindow(HWND reference, HWND dialog, HWND offsetWindow);
void saveWindowPos(HWND window, const char* app, bool storeSize);
void restoreWindowPos(HWND window, const char* app);
