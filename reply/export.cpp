// export.cpp - the current message as plain text: the message block (save
// files, printouts, the quote header) and the work-file export (re-edit,
// copy, forward).
//
// Message block (UTF-8, each line ended by '\n'):
//
//   LINE  CONTENT
//   1     73 '='
//   2     "   Date: %-8s  %-5s                Message #: %-5s       %s"
//         date, time, number (the 7-character field), BBS identifier
//   3     "   From: %-25s      Status: %s"   from, status text
//   4     "     To: %-25s      Ref #:  %s"   to as read, reference
//   5     "Subject: %-25s      Conf: %s"     subject, "<name> (<number>)"
//   6     "- - - ... -": 37 dashes with blanks between them
//   7...  the text (full block only): each 0xE3 a line end, zero bytes left
//         out; then one more line end
//
// Status text: "PUBLIC" for ' ' and '-', "PRIVATE" for '*' and '+', then
// " (RCVD)" for '-' and '+'; empty for any other status character.
//
// A printout is two line ends, the block, and the byte 0x12 (DC2).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"

namespace qvx {

namespace {

enum : int {
    RULE_WIDTH = 73,
    PAGE_BREAK_REACH = 10,  // a page-break line is looked for this near the end
};

constexpr char PRINT_END = '\x12';
constexpr char DEFAULT_PRINTER[] = "lpr";
constexpr char PRINT_FILE[] = "qvxpm.prn";
constexpr unsigned char LINE_END = QWK_LINE_END;

std::string format(const char* fmt, auto... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, args...);
    return s;
}

std::string statusText(char status) {
    std::string text;
    if (status == ' ' || status == '-') text = "PUBLIC";
    if (status == '*' || status == '+') text = "PRIVATE";
    if (status == '-' || status == '+') text += " (RCVD)";
    return text;
}

// Message text (CP437, or UTF-8 when utf8; 0xE3 line ends) as UTF-8 with
// '\n' line ends; zero bytes are left out.
std::string textAsUtf8(const char* text, std::int32_t length, bool utf8) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(length));
    const std::string_view all(text, static_cast<std::size_t>(std::max(length, 0)));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto c = static_cast<unsigned char>(all[i]);
        if (c == 0) continue;
        // In UTF-8 text 0xE3 also leads characters (kana): those stay.
        const int n = utf8 && c == LINE_END ? utf8SequenceLength(all.substr(i)) : 0;
        if (n == 3) {
            bytes.append(all, i, 3);
            i += 2;
            continue;
        }
        bytes += c == LINE_END ? '\n' : static_cast<char>(c);
    }
    return messageTextToUtf8(bytes, utf8);
}

// The message block of the current message (without marking it saved).
std::string messageBlock(HeaderIndex* index, bool headerOnly) {
    const CurrentMessage& m = index->current;
    std::string separator;
    for (int i = 0; i < RULE_WIDTH; ++i) separator += i % 2 ? ' ' : '-';
    const std::string number = format("%03d", static_cast<int>(m.conference));
    const std::string conference = conferenceName(index, number.c_str()) + format(" (%d)", static_cast<int>(m.conference));
    // Fields are padded as CP437 bytes (one character each), then converted.
    std::string head = std::string(RULE_WIDTH, '=') + "\n";
    head += format("   Date: %-8s  %-5s                Message #: %-5s       %s\n", m.date, m.time, m.number,
                   index->bbsId.c_str());
    head += format("   From: %-25s      Status: %s\n", m.from, statusText(m.statusChar).c_str());
    head += format("     To: %-25s      Ref #:  %s\n", m.toCopy, m.reference);
    head += format("Subject: %-25s      Conf: %s\n", m.subject, conference.c_str());
    head += separator + "\n";
    std::string out = cp437ToUtf8(head);
    if (!headerOnly) {
        if (m.text) out += textAsUtf8(m.text.get(), m.textLength, m.utf8);
        out += '\n';
    }
    return out;
}

// Appends bytes to a file; "" or the reason it failed.
std::string appendToFile(const std::string& path, const std::string& bytes, const char* mode = "ab") {
    std::FILE* f = openFile(path.c_str(), mode);
    if (!f) return std::strerror(errno);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int reason = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    return ok ? "" : std::strerror(reason ? reason : EIO);
}

// A print command as an argument vector: words separated by blanks.
std::vector<std::string> commandWords(const std::string& command) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < command.size()) {
        i = command.find_first_not_of(" \t", i);
        if (i == std::string::npos) break;
        std::size_t end = command.find_first_of(" \t", i);
        if (end == std::string::npos) end = command.size();
        words.push_back(command.substr(i, end - i));
        i = end;
    }
    return words;
}

// Scans backwards from position from to the nearest line end; 0 when there
// is none (or from lies before the text).
// In UTF-8 text (length bytes at t) a 0xE3 that leads a character is none.
std::int32_t lineEndBefore(const char* t, std::int32_t from, std::int32_t length, bool utf8) {
    auto isEnd = [&](std::int32_t q) {
        if (static_cast<unsigned char>(t[q]) != LINE_END) return false;
        return !utf8 || utf8SequenceLength(std::string_view(t + q, static_cast<std::size_t>(length - q))) != 3;
    };
    std::int32_t q = from;
    while (q > 0 && !isEnd(q)) --q;
    return q > 0 ? q : 0;
}

// Where a re-edited reply's text ends once the lines the reply writer added
// are left out: the continuation marker of a split part, or the closing
// lines (two, three with tear-line style 2).
std::int32_t reeditEnd(const char* t, std::int32_t length, int tearLineStyle, bool utf8) {
    std::int32_t q = lineEndBefore(t, length - 3, length, utf8);
    if (length >= 3 && t[length - 1] == '.' && t[length - 3] == '>' && q + 1 < length && t[q + 1] == '<') return q - 1;
    // Style 12 closes a new message with the dotted lines too (its automatic
    // choice is for replies only): those are told by their last line.
    const bool dotted = tearLineStyle == 2 ||
                        (tearLineStyle == 12 && length - (q + 1) >= 6 && std::memcmp(t + q + 1, "-- QVX", 6) == 0);
    if (dotted) q = lineEndBefore(t, q - 1, length, utf8);
    const std::int32_t r = lineEndBefore(t, q - 1, length, utf8);
    return r > 0 ? r + 1 : 0;
}

}  // namespace

int writeMessageBlock(HeaderIndex* index, std::string& out, bool headerOnly) {
    if (!index) return 0;
    out += messageBlock(index, headerOnly);
    if (!headerOnly) setStatus(index, STATUS_SAVED);
    return 0;
}

int saveMessage(HeaderIndex* index, const std::string& fileName, std::string* error) {
    if (!index) return -1;
    // A relative save file lies where the configuration's paths are read
    // from: the work directory.
    const std::string path = joinPath(index->directory, fileName);
    const std::string why = appendToFile(path, messageBlock(index, false));
    if (!why.empty()) {
        if (error) *error = "The message could not be saved to " + path + ": " + why;
        return -1;
    }
    setStatus(index, STATUS_SAVED);
    return 0;
}

int printMessage(HeaderIndex* index, const AppConfig& config, const std::string& homePath, std::string* warning,
                 std::string* error) {
    if (!index) return -1;
    const std::string printout = "\n\n" + messageBlock(index, false) + PRINT_END;
    const std::string command = config.textPR.empty() ? std::string(DEFAULT_PRINTER) : config.textPR;
    const int rc = runWithInput(commandWords(command), printout);
    if (rc != 0) {
        // The printout is never lost: it waits in the home directory.
        const std::string path = joinPath(homePath, PRINT_FILE);
        const std::string why = appendToFile(path, printout);
        if (!why.empty()) {
            if (error) *error = "The message could not be printed, nor written to " + path + ": " + why;
            return -1;
        }
        if (warning)
            *warning = (rc < 0 ? "The print command \"" + command + "\" could not be started"
                               : "The print command \"" + command + "\" failed (" + std::to_string(rc) + ")") +
                       "; the printout was added to " + path;
    }
    setStatus(index, STATUS_SAVED);
    // The current message carries its new status.
    rereadCurrent(index);
    readNextMessage(index, 0, TEXT_READ);
    return 0;
}

int exportMessage(HeaderIndex* index, const AppConfig& config, bool keepWhole, int tearLineStyle,
                  const std::string& templateFile, const std::string& note, const std::string& outName,
                  std::string* error) {
    if (!index) return -1;
    CurrentMessage& m = index->current;
    char* t = m.text.get();
    const std::int32_t length = t ? m.textLength : 0;

    std::string out;
    std::int32_t end = length;
    if (!note.empty()) {
        std::string head;
        if (templateFile.empty() ||
            writeTemplatePart(TEMPLATE_FORWARD, "Forward", templateFile, head, index, config) == -1)
            head = note;
        out = head;
    } else if (!keepWhole && length > 0) {
        end = reeditEnd(t, length, tearLineStyle, m.utf8);
    }

    if (end > 0) {
        // A part the reply writer ended at a page-break line shows it again.
        for (std::int32_t i = std::max(0, end - PAGE_BREAK_REACH + 1); i + 3 < end; ++i) {
            if (static_cast<unsigned char>(t[i]) == LINE_END && t[i + 1] == ' ' && t[i + 2] == ' ' && t[i + 3] == '\t') {
                t[i + 1] = '.';
                t[i + 2] = 'p';
                t[i + 3] = 'g';
            }
        }
        out += textAsUtf8(t, end, m.utf8);
    }

    const std::string why = appendToFile(outName, out, "wb");
    if (!why.empty()) {
        if (error) *error = "The work file " + outName + " could not be written: " + why;
        return -1;
    }
    return 0;
}
}  // namespace qvx
