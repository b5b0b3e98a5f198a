// textfile.cpp - line readers, trimRight, fileLength and LineFile.
#include "msgbase/textfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

void warnToStderr(const char* text) { std::fputs(text, stderr); }

WarningSink g_warningSink = warnToStderr;

}  // namespace

void setWarningSink(WarningSink sink) { g_warningSink = sink ? sink : warnToStderr; }

void warn(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_warningSink(text);
}

std::int64_t fileLength(const char* path) {
    // Only a regular file has a length; opening a fifo would also block.
    std::error_code ec;
    if (!path || !fs::is_regular_file(path, ec)) return -1;
    std::FILE* f = openFile(path, "rb");
    if (!f) return -1;
    std::int64_t length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    std::fclose(f);
    return length < 0 ? -1 : length;
}

namespace {

// At the end, or unreadable: a read error counts as the end, or a caller
// reading until 1 would loop for ever.
bool atEnd(std::FILE* stream) { return std::feof(stream) || std::ferror(stream); }

// After a line filled the buffer: whether the line ends right here (line
// feed, carriage returns, end of stream), consuming that ending.
bool lineEndsHere(std::FILE* stream) {
    int c;
    do c = std::getc(stream);
    while (c == '\r');
    if (c == '\n' || c == EOF) return true;
    std::ungetc(c, stream);
    return false;
}

}  // namespace

// A buffer of fewer than 2 bytes could never take a character, so a caller
// reading until 1 would never get there: it reads nothing and returns 1.
int readLimitedLine(std::FILE* stream, char* buffer, int n) {
    if (n < 2 || atEnd(stream)) {
        if (n >= 1) buffer[0] = '\0';
        return 1;
    }
    int stored = 0;
    for (;;) {
        int c = std::getc(stream);
        if (c == '\n' || c == EOF) break;
        if (c == '\r') continue;
        buffer[stored++] = static_cast<char>(c);
        // A line of exactly n - 1 characters fits: only a longer one is cut.
        if (stored == n - 1) {
            buffer[stored] = '\0';
            if (lineEndsHere(stream)) return 0;
            warn("\nWARNING: Oversize line encountered ... line truncated:\n   %s\n\n", buffer);
            return 0;
        }
    }
    buffer[stored] = '\0';
    return 0;
}

int readLine(std::FILE* stream, std::string& line) {
    line.clear();
    if (atEnd(stream)) return 1;
    for (;;) {
        int c = std::getc(stream);
        if (c == '\n' || c == EOF) return 0;
        if (c != '\r') line += static_cast<char>(c);
    }
}

int readField(std::FILE* stream, char* destination, int n) {
    std::string line;
    int result = readLine(stream, line);
    std::size_t keep = n > 0 ? std::min(line.size(), static_cast<std::size_t>(n)) : 0;
    std::memcpy(destination, line.data(), keep);
    destination[keep] = '\0';
    return result;
}

// Bytes are CP437: only codes up to 32 are blanks, not 0x80 and above.
void trimRight(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 1 && static_cast<unsigned char>(text[length - 1]) <= ' ') --length;
    text[length] = '\0';
}

void trimRight(std::string& text) {
    std::size_t length = text.size();
    while (length > 1 && static_cast<unsigned char>(text[length - 1]) <= ' ') --length;
    text.resize(length);
}

// ---------------------------------------------------------------------------
// LineFile

namespace {

enum { LINE_LIMIT = 130 };  // buffer for lines of at most 129 characters

void freeLine(void* line) { delete[] static_cast<char*>(line); }

char* copyLine(const char* line) {
    std::size_t length = std::strlen(line);
    char* copy = new char[length + 1];
    std::memcpy(copy, line, length + 1);
    return copy;
}

}  // namespace

LineFile::LineFile(const char* file) : lines(true, 2048, &freeLine) {
    random_ = static_cast<std::uint32_t>(std::time(nullptr) % 10240);
    if (!file || !*file) return;
    std::error_code ec;
    fs::path full = fs::absolute(file, ec);
    if (ec) return;
    fs::path resolved = fs::weakly_canonical(full, ec);
    path = (ec ? full : resolved).string();

    std::FILE* f = fileLength(path.c_str()) >= 0 ? openFile(path.c_str(), "rt") : nullptr;
    if (!f) return;
    char buffer[LINE_LIMIT];
    while (readLimitedLine(f, buffer, LINE_LIMIT) == 0) {
        if (!buffer[0]) continue;
        char* copy = copyLine(buffer);
        if (lines.insertAfter(copy) != LIST_OK) {
            delete[] copy;
            break;
        }
        ++lineCount;
    }
    std::fclose(f);
    lines.first();
}

const char* LineFile::pick(bool random) {
    if (lines.count == 0) return "";
    if (firstPick) {
        random = true;
        firstPick = false;
    }
    std::int32_t steps = 1;
    if (random) {
        // The classic linear congruential generator; any uniform one will do.
        random_ = random_ * 1103515245u + 12345u;
        steps = static_cast<std::int32_t>((random_ >> 16) & 0x7FFF) % lines.count;
        if (steps == 0) steps = 1;
    }
    for (std::int32_t i = 0; i < steps; ++i)
        if (lines.next() != LIST_OK) lines.first();
    return lines.current();
}

int LineFile::append(const char* line) {
    if (path.empty() || !line) return -1;
    std::FILE* f = openFile(path.c_str(), "at");
    if (!f) return -1;
    bool written = std::fprintf(f, "%s\n", line) >= 0;
    if (std::fclose(f) != 0) written = false;
    if (!written) return -1;  // not on disk: not in the list either
    char* copy = copyLine(line);
    if (lines.insertBefore(copy) != LIST_OK) {
        delete[] copy;
        return 0;
    }
    ++lineCount;
    return 0;
}
}  // namespace qvx
