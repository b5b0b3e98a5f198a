// core.h - the application core: configuration, diagnostic log, profile,
// shared text tests, start-up.
//
// Files:
//   config.h/.cpp   AppConfig, readConfigFile and its letter dispatch
//   log.cpp         the diagnostic log and the window-message tracer
//   profile.cpp     opening the user profile with its version check
//   texttests.cpp   isQuotedLine, trailerStart, matchSelectionList, matchNamePattern
//   startup.cpp     the program's start-up and shutdown (main.cpp calls it)
//   QVXINI.ORG      the configuration template
//
// Uses msgbase/ and platform/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/config.h"

struct Profile;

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
