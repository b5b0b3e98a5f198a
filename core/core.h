// core.h - the application core: configuration, diagnostic log, profile,
// message boxes, shared text tests, and the program's state.
//
// Files:
//   config.h/.cpp   AppConfig, readConfigFile and its letter dispatch, the
//                   board's own configuration
//   log.cpp         the diagnostic log
//   profile.cpp     opening the user profile with its version check
//   messagebox.cpp  error and warning boxes
//   texttests.cpp   isQuotedLine, trailerStart, matchSelectionList, matchNamePattern
//   state.cpp       GlobalState and PacketVisit, the work directory, changeToPath
//   QVXINI.ORG      the configuration template
//
// Uses msgbase/ and platform/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "platform/platform.h"

namespace qvx {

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

// ---------------------------------------------------------------------------
// User profile (profile.cpp)

enum : int { PROFILE_VERSION = 102, LAYOUT_LIST = 3, LAYOUT_DIRECTORIES = 39 };

// Opens the profile, checking "INIVER" (at least 102); an old, unreadable or
// versionless profile is deleted and made anew with version 102. *layout gets
// "OPEN."/"OPEN." (3 when absent). Null when no profile could be had.
Profile* openUserProfile(const char* path, int* layout);

// ---------------------------------------------------------------------------
// Shared text tests (texttests.cpp). Texts are QWK message text: CP437,
// lines ended by QWK_LINE_END.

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
// Program state (state.cpp)

enum : int { PACKET_NONE = 0, PACKET_OPEN = 1, PACKET_WITH_REPLIES = 2 };

// One visit to a packet: from its open (or the start, for a packet left in
// the work directory) to its close. Kept apart from the settings that live
// from start to exit; the open and close steps set its fields.
struct PacketVisit {
    int openPacketState = PACKET_NONE;  // what the work directory holds
    HeaderIndex* headerIndex = nullptr;
    int replyOnlyMode = 0;
    int replyOnEntry = 0;
    int perBbsIniLoaded = 0;             // the board's own configuration was read
    int exitNowFlag = 0;                 // -1: leave at once after reading
    std::string lastPacketPath;          // the last packet unpacked
};

// What lives from start to exit.
struct GlobalState {
    Profile* profile = nullptr;
    AppConfig* config = nullptr;
    std::string configFile = "QVX.INI";
    std::string homePath;                 // absolute current directory at start
    int selectionTemplate = LAYOUT_LIST;  // 3 or 39
    HWND mainWindow = nullptr;            // what dialogs are centred on
    PacketVisit visit;
};

extern GlobalState g;

// The work directory's name as configured (the default when none is).
std::string workDirName();
// The work directory: workDirName() below the home directory (an absolute
// name as it stands), ending in "/".
std::string workDirectory();
// The configuration file (g.configFile) below the home directory; "" when
// none is named.
std::string configFilePath();
// A path of the configuration that is read from the work directory
// ("../save.txt", the reply directory "../"): absolute as it stands, a
// relative one joined onto the work directory.
std::string inWorkDirectory(const std::string& path);
// The board's own configuration file: "<home>/<board>.ini", the board's
// identifier made a safe file name.
std::string boardConfigPath(const std::string& bbsId);
// Reads the board's own configuration ("<home>/<board>.ini") over the main
// one when it exists, and notes that it was read (g.visit.perBbsIniLoaded).
void readBoardConfig(const std::string& bbsId);
// Resolves a path typed by the user against the directory being browsed
// (absolute, in place; "~" is the user's home): 0 error (directory
// unchanged), 1 a directory (directory becomes it; out gets it with a
// trailing "/"), 2 a file (directory becomes the file's; out gets the
// file's full path).
int changeToPath(std::string& directory, std::string& out, const std::string& typed);

// ---------------------------------------------------------------------------
// Message boxes (messagebox.cpp)

// An error box (title "ERROR"), or with a format beginning "~" a warning
// box (title "WARNING", the "~" not shown); the text is cut at 80
// characters. Also written to the log.
void showError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Press OK to load QVX PM with the newly edited INI file".
void showConfigReloadBox(HWND owner);
}  // namespace qvx
