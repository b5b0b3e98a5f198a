// areaflags.cpp - TOREADER.EXT, the QWKE board's word on its message areas.
//
// A text file of lines (CR LF or LF), each an identifier and its
// arguments separated by blanks:
//
//   LINE                        MEANING                          HERE
//   ALIAS <name>                the user's alias on the board    kept (25 characters)
//   AREA <conference> <flags>   the area's flags (letters)       kept
//   BULL, ATTACH, FILE,         bulletins, attachments, the      passed over
//   KEYWORD, FILTER, TWIT       door's search settings           (as is any other
//                                                                 identifier)
//
// The flag letters are case sensitive; areaflags.h lists them. Letters
// that are not known are ignored. Subscription: 'a' all messages, 'p'
// personal only, 'g' personal and to ALL; none of the three: the user does
// not take the area. Example:
//
//   "ALIAS Sparrow\r\nAREA 1 aEX\r\nAREA 7 R\r\n"
//   -> alias "Sparrow"; conference 1 subscribed, echomail, private or
//      public; conference 7 read-only, not subscribed.
//
// The file comes from outside: a line longer than MAX_TOREADER_LINE, one
// with control bytes, an AREA without a number or with one past 65535 is
// skipped and counted; nothing past MAX_TOREADER_FILE bytes is read.
#include "msgbase/msgbase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/platform.h"

namespace qvx {

namespace {

struct FlagLetter {
    char letter;
    std::uint32_t bit;
};
constexpr FlagLetter kFlagLetters[] = {
    {'a', AREA_ALL},         {'p', AREA_PERSONAL},     {'g', AREA_GENERAL},     {'w', AREA_OWN_MAIL},
    {'k', AREA_KEYWORDS},    {'f', AREA_FILTERS},      {'F', AREA_FORCED},      {'B', AREA_BLOCKED},
    {'P', AREA_PRIVATE_ONLY}, {'O', AREA_PUBLIC_ONLY}, {'X', AREA_EITHER},      {'R', AREA_READ_ONLY},
    {'Z', AREA_NO_THREADS},  {'L', AREA_LOCAL},        {'N', AREA_NETMAIL},     {'E', AREA_ECHOMAIL},
    {'I', AREA_INTERNET},    {'U', AREA_NEWSGROUP},    {'H', AREA_HANDLES},     {'A', AREA_ANY_NAME},
    {'&', AREA_ATTACH},      {'Q', AREA_QWKNET},
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated word of line from *at on ("" at the end).
std::string_view nextWord(std::string_view line, std::size_t* at) {
    std::size_t from = *at;
    while (from < line.size() && isBlank(line[from])) ++from;
    std::size_t to = from;
    while (to < line.size() && !isBlank(line[to])) ++to;
    *at = to;
    return line.substr(from, to - from);
}

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// A conference number: digits only, at most 65535. -1 otherwise.
long conferenceOf(std::string_view word) {
    if (word.empty() || word.size() > 5) return -1;
    long value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= 0xFFFF ? value : -1;
}

void parseLine(std::string_view line, AreaTable& table, AreaReadReport& report) {
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            ++report.malformed;
            return;
        }
    std::size_t at = 0;
    const std::string_view identifier = nextWord(line, &at);
    if (identifier.empty()) return;  // a blank line
    if (sameWord(identifier, "AREA")) {
        const long conference = conferenceOf(nextWord(line, &at));
        const std::string_view letters = nextWord(line, &at);
        if (conference < 0) {
            ++report.malformed;
            return;
        }
        std::uint32_t flags = 0;
        for (char c : letters) {
            const auto known = std::find_if(std::begin(kFlagLetters), std::end(kFlagLetters),
                                            [c](const FlagLetter& f) { return f.letter == c; });
            if (known == std::end(kFlagLetters))
                ++report.unknownFlags;
            else
                flags |= known->bit;
        }
        // A later line for the same area is the door's last word on it.
        table.areas[static_cast<std::uint16_t>(conference)] = flags;
        ++report.areas;
        return;
    }
    if (sameWord(identifier, "ALIAS")) {
        std::string_view rest = line.substr(std::min(at, line.size()));
        while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
        table.alias = std::string(rest.substr(0, MAX_ALIAS));
        return;
    }
    // BULL, KEYWORD and the like, and identifiers of later versions: the
    // format says a reader passes over what it does not know.
    ++report.otherLines;
}

}  // namespace

std::string AreaReadReport::summary() const {
    std::string s = "TOREADER.EXT: " + std::to_string(areas) + " areas";
    auto add = [&](std::uint32_t n, const char* what) {
        if (n) s += ", " + std::to_string(n) + " " + what;
    };
    add(malformed, "malformed lines skipped");
    add(overlong, "overlong lines skipped");
    add(unknownFlags, "unknown flags ignored");
    if (truncated) s += ", the rest of the file past " + std::to_string(MAX_TOREADER_FILE >> 20) + " MB skipped";
    return s;
}

void parseAreaFlags(std::string_view bytes, AreaTable& table, AreaReadReport& report) {
    table = AreaTable{};
    table.present = true;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > MAX_TOREADER_LINE) {
            ++report.overlong;
            continue;
        }
        parseLine(line, table, report);
    }
}

bool readAreaFlagsFile(const std::string& path, AreaTable& table, AreaReadReport& report) {
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return false;
    std::string bytes;
    char buffer[1 << 14];
    for (std::size_t n; bytes.size() < MAX_TOREADER_FILE && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    if (bytes.size() > MAX_TOREADER_FILE || (bytes.size() == MAX_TOREADER_FILE && std::fgetc(f) != EOF)) {
        report.truncated = true;
        // The line cut by the limit is no line of the file.
        bytes.resize(MAX_TOREADER_FILE);
        bytes.resize(bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1);
    }
    std::fclose(f);
    parseAreaFlags(bytes, table, report);
    return true;
}

bool isQwkeBoard(const HeaderIndex* index) { return index && index->areaTable.present; }

std::uint32_t areaFlagsOf(const HeaderIndex* index, int conference) {
    if (!isQwkeBoard(index) || conference < 0 || conference > 0xFFFF) return 0;
    const auto it = index->areaTable.areas.find(static_cast<std::uint16_t>(conference));
    return it == index->areaTable.areas.end() ? 0 : it->second;
}

std::string areaMarks(const HeaderIndex* index, int conference) {
    if (!isQwkeBoard(index) || conference < 0 || conference > 0xFFFF ||
        !index->areaTable.areas.count(static_cast<std::uint16_t>(conference)))
        return "";
    const std::uint32_t flags = areaFlagsOf(index, conference);
    std::string marks = flags & AREA_SUBSCRIBED ? "subscribed" : "not subscribed";
    if (flags & AREA_READ_ONLY)
        marks += ", read-only";
    else if ((flags & AREA_PRIVATE_ONLY) && !(flags & AREA_PUBLIC_ONLY))
        marks += ", private only";
    else if ((flags & AREA_PUBLIC_ONLY) && !(flags & AREA_PRIVATE_ONLY))
        marks += ", public only";
    return marks;
}

std::string areaRefusal(const HeaderIndex* index, int conference, bool reply) {
    const std::uint32_t flags = areaFlagsOf(index, conference);
    if (flags & AREA_READ_ONLY) return "Conference " + std::to_string(conference) + " is read-only on this board";
    if (reply && (flags & AREA_NO_THREADS))
        return "Conference " + std::to_string(conference) + " takes no replies on this board, only new messages";
    return "";
}

bool areaPrivacy(const HeaderIndex* index, int conference, bool wanted) {
    const std::uint32_t flags = areaFlagsOf(index, conference);
    // Both or neither: the board leaves the choice to the user.
    const std::uint32_t rule = flags & (AREA_PRIVATE_ONLY | AREA_PUBLIC_ONLY);
    if (rule == AREA_PRIVATE_ONLY) return true;
    if (rule == AREA_PUBLIC_ONLY) return false;
    return wanted;
}
}  // namespace qvx
