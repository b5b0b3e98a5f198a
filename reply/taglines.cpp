// taglines.cpp - taglines and the closing text: picking a tagline from the
// tagline file, finding the tagline of a reply being re-edited, the text a
// user may steal from a message, and the tear and tagline lines the reply
// writer appends.
//
// The closing lines in the three styles (the bullet 0xFE is written as
// U+25A0, the writer turns it back into the byte):
//
//   STYLE  LINES (after the reply text and its line end)
//   0      "___"  /  " * QVX ZI 0.99r * Some words"
//   1      "---"  /  " \xFE QVX ZI 0.99r \xFE Some words"
//   2      ""     /  ".. Some words"  /  "-- QVX ZI 0.99r "
//
// With optSU the version text ("ZI 0.99r ") is left out of them.
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"
#include "reply/reply.h"

namespace qvx {

namespace {

constexpr unsigned char BULLET_SQUARE = 0xFE;  // CP437 black square
constexpr unsigned char MIDDLE_DOT = 0xFA;     // CP437 interpunct, a prefix mark of some readers
constexpr int TAGLINE_LINE_CAPACITY = 4096;    // a closing line read back for its tagline
constexpr std::size_t TAGLINE_FILE_LINE = 129; // what a tagline file's reader takes of one line

// The tagline as configured: the text itself, or after "@" the text last
// used with a tagline file.
std::string configuredTagline(const AppConfig& config) {
    const std::string& t = config.tagline;
    return !t.empty() && t[0] == '@' ? t.substr(1) : t;
}

// One line of text on one line: line ends and other controls become blanks.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') c = ' ';
    return text;
}

// The text after position from with leading blanks skipped.
std::string afterBlanks(const std::string& line, std::size_t from) {
    while (from < line.size() && line[from] == ' ') ++from;
    return from < line.size() ? line.substr(from) : std::string();
}

// The current message's text as lines (CP437, without their line ends); a
// last line without a line end counts too. Zero bytes read as blanks.
std::vector<std::string> messageLines(const HeaderIndex* index) {
    std::vector<std::string> lines;
    if (!index || !index->current.text || index->current.textLength <= 0) return lines;
    const char* text = index->current.text.get();
    const std::int32_t length = index->current.textLength;
    std::string line;
    for (std::int32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) == QWK_LINE_END) {
            lines.push_back(line);
            line.clear();
        } else {
            line += c == '\0' ? ' ' : c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Whether a line of a message looks like a tagline line; a line that
// begins with two blanks and '*' gets 'X' as its first character, so that
// the prefix search below passes over the reader's own bullet.
bool looksLikeTagline(std::string& l) {
    auto at = [&](std::size_t i) -> unsigned char { return i < l.size() ? static_cast<unsigned char>(l[i]) : 0; };
    if (at(1) == BULLET_SQUARE && at(2) == ' ') return true;
    if (at(0) == ' ' && at(1) == 'X' && at(2) == ' ') return true;
    if (at(0) == ' ' && at(1) == ' ' && at(2) == '*') {
        l[0] = 'X';
        return true;
    }
    return at(0) == ' ' && at(1) == '*' && at(2) == ' ';
}

// A line's text after its prefix: from the fourth character on, the line's
// second character (for a line starting with a blank), ':', 0xFA or '*'
// ends the prefix; the whole line when none does.
std::string textAfterPrefix(const std::string& l) {
    for (std::size_t i = 3; i < l.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(l[i]);
        if ((l[0] == ' ' && l[i] == l[1]) || c == ':' || c == MIDDLE_DOT || c == '*') return afterBlanks(l, i + 1);
    }
    return l;
}

// A line without its closing parenthesised part ("... (1:234/567)").
std::string withoutClosingParentheses(std::string l) {
    std::size_t end = l.find_last_not_of(' ');
    if (end == std::string::npos || l[end] != ')') return l;
    const std::size_t open = l.rfind('(', end);
    if (open == std::string::npos) return l;
    l.erase(open);
    l.erase(l.find_last_not_of(' ') + 1);
    return l;
}

// The length of the longest start of a UTF-8 text that has at most bytes
// bytes and ends at a character boundary.
std::size_t utf8Cut(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text.size();
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// The tagline of closing lines of style 2: ".. tagline" above "-- QVX ...".
std::string dottedTagline(HeaderIndex* index, int count) {
    std::string line;
    if (count < 2 || textLine(&line, count - 1, TAGLINE_LINE_CAPACITY, index) < 0) return std::string();
    if (line.empty() || line[0] != '.') return std::string();
    return line.size() > 3 ? line.substr(3) : std::string();
}

// The tagline of closing lines of styles 0 and 1: the last line
// " * QVX ... * tagline", with the bullet '*' or 0xFE.
std::string bulletTagline(HeaderIndex* index, int count) {
    std::string line;
    if (textLine(&line, count, TAGLINE_LINE_CAPACITY, index) < 0 || line.size() < 3) return std::string();
    const unsigned char bullet = static_cast<unsigned char>(line[1]);
    if (line[0] != ' ' || line[2] != ' ' || (bullet != BULLET_SQUARE && bullet != '*')) return std::string();
    const std::size_t next = line.size() > 3 ? line.find(line[1], 3) : std::string::npos;
    if (next == std::string::npos) return std::string();
    return afterBlanks(line, next + 1);
}

}  // namespace

std::string pickTagline(AppConfig& config) {
    if (config.tagline.empty() || config.tagline[0] != '@') return config.tagline;
    if (!config.taglineList) return std::string();
    return config.taglineList->pick(config.taglinePickMode == 1);
}

std::string recoverTagline(HeaderIndex* index, const AppConfig& config) {
    if (!index) return std::string();
    std::string unused;
    const int count = textLine(&unused, -1, TAGLINE_LINE_CAPACITY, index);
    if (count < 1) return std::string();
    const int style = config.tearLineStyle;
    const bool dotted = style == 2 || style == 12;
    std::string tagline = dotted ? dottedTagline(index, count) : bulletTagline(index, count);
    // Style 12 gives the dotted lines to new messages only: a reply got
    // the bullet lines of style 0 or 1.
    if (tagline.empty() && style == 12) tagline = bulletTagline(index, count);
    return cp437ToUtf8(tagline);
}

std::string buildClosingText(bool isNew, HeaderIndex* index, const AppConfig& config) {
    int base = config.tearLineStyle;
    const bool automatic = base > 10;
    if (automatic) base -= 10;
    if (automatic && !isNew) {
        // A board that answers with a FidoNet address gets the FidoNet tear line.
        std::string address = "@FIDONET@";
        if (index) expandMacros(address, index, config);
        else address.clear();
        base = address.empty() ? 1 : 0;
    }
    const std::string tagline = oneLine(configuredTagline(config));
    const std::string version = config.optSU ? std::string() : std::string(kVersionText) + " ";
    if (base == 2) return "\n.. " + tagline + "\n-- QVX " + version;

    const std::string bullet = base == 0 ? std::string("*") : cp437ToUtf8("\xFE");
    const std::string tear(3, base == 0 ? '_' : '-');
    return tear + "\n " + bullet + " QVX " + version + bullet + " " + tagline;
}

TaglineCandidate taglineCandidate(HeaderIndex* index) {
    TaglineCandidate candidate;
    const std::vector<std::string> lines = messageLines(index);
    const int n = static_cast<int>(lines.size());
    candidate.lineCount = n;
    for (const std::string& l : lines) candidate.lines.push_back(cp437ToUtf8(l));
    if (n == 0) return candidate;

    int taken = 0;
    std::string line;
    for (int i = n; i >= 1; --i) {
        std::string l = lines[static_cast<std::size_t>(i - 1)];
        if (l.empty() || l.rfind(" * Origin", 0) == 0) continue;
        if (looksLikeTagline(l)) {
            taken = i;
            line = l;
            break;
        }
        // ".. text" and "... text": the tagline line of many readers (and
        // of our own dotted closing); the text is all after the dots.
        const std::size_t dots = l.find_first_not_of('.');
        if (dots != std::string::npos && (dots == 2 || dots == 3) && l[dots] == ' ') {
            candidate.line = i;
            candidate.text = cp437ToUtf8(afterBlanks(l, dots));
            return candidate;
        }
    }
    if (taken == 0) {
        // No tagline line: the last line with text (a line of blanks or an
        // empty last line would offer nothing), without an address in
        // parentheses at its end.
        taken = n;
        while (taken > 1 && lines[static_cast<std::size_t>(taken - 1)].find_first_not_of(' ') == std::string::npos)
            --taken;
        line = withoutClosingParentheses(lines[static_cast<std::size_t>(taken - 1)]);
    }
    candidate.line = taken;
    candidate.text = cp437ToUtf8(textAfterPrefix(line));
    return candidate;
}

int addTagline(AppConfig& config, const std::string& tagline, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return -1;
    };
    if (!config.taglineList) return fail("No tagline file is in use.");
    std::string text = oneLine(tagline);
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return fail("The tagline is empty.");
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
    // A longer line would come back from the file as two taglines.
    text.erase(utf8Cut(text, TAGLINE_FILE_LINE));
    if (config.taglineList->append(text.c_str()) != 0)
        return fail("Cannot write the tagline file " + config.taglineList->path);
    return 0;
}
}  // namespace qvx
