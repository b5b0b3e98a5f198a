// textfile.h - reading text files: limited and unlimited lines, fields,
// trimming, file length, and LineFile (a file's lines handed out in turn or
// at random, for tagline files).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "msgbase/containers.h"

namespace qvx {

// Where warnings about odd input go (an oversize line, unusable index
// files): standard error by default; the program adds its diagnostic log.
using WarningSink = void (*)(const char* text);
void setWarningSink(WarningSink sink);
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The file's length in bytes, or -1 when it cannot be opened (so it doubles
// as the existence test). The file is opened read-only and closed again.
std::int64_t fileLength(const char* path);

// Reads one line: a line feed or the end of the stream ends it; carriage
// returns are dropped. Stores at most n - 1 characters and a zero. A longer
// line is cut there with a warning on standard error (and in the log); the
// rest of it is what the next call returns. 1 when the stream was already at
// its end (buffer empty), else 0.
int readLimitedLine(std::FILE* stream, char* buffer, int n);
// As readLimitedLine without a limit.
int readLine(std::FILE* stream, std::string& line);
// readLine, then the first n characters of the line into destination
// (zero-terminated, so destination holds n + 1 bytes).
int readField(std::FILE* stream, char* destination, int n);

// Removes characters with codes up to 32 from the end, but the first
// character always stays (an all-blank text keeps one blank).
void trimRight(char* text);
void trimRight(std::string& text);

// The non-empty lines of a text file (at most 129 characters each).
class LineFile {
public:
    // Loads path; a file that does not exist gives an empty LineFile.
    explicit LineFile(const char* path);
    // The next line, or a random one (r = random % count steps forward,
    // at least one). The first pick after loading is always random. "" when
    // there are no lines.
    const char* pick(bool random);
    // Appends "line\n" to the file and inserts the line before the cursor.
    // 0, or -1 when the file cannot be opened.
    int append(const char* line);

    PooledList<char> lines;
    std::string path;        // absolute path of the file
    std::int32_t lineCount = 0;
    bool firstPick = true;

private:
    std::uint32_t random_;
};
}  // namespace qvx
