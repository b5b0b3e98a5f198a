// templates.cpp - template sections and the macro language.
//
// A line is expanded as a list of segments. Text from the template, a
// tagline or a V text is "to scan": its macros are expanded. Everything a
// macro produces from data (message fields and text, the packet, a RANDOM
// or SELECT file, the clock) is "literal" and never looked at again, so a
// subject such as "@RANDOM:.ssh/id_rsa@" stays text and "@SUBJECT@" in a
// subject cannot loop. Only V texts bring new text to scan; passes are
// bounded, and so is the V text one line may pull in.
#include "reply/templates.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

// A V text that contains itself would be scanned forever; after this many
// passes what is left stays as it stands.
constexpr int kMaxPasses = 8;
// V text one expandMacros call may insert; past it a V macro stays as
// written (V texts that multiply each other cannot eat the memory).
constexpr std::size_t kVTextBudget = 64 * 1024;
// Columns of COL, RCOL and CENTER and the line width are kept below this:
// a column is a position in a line, not a way to allocate a gigabyte.
constexpr int kMaxColumn = 4096;
// Longest line findTextLine hands out.
constexpr std::size_t kFoundLineLimit = 299;
// The longest macro text between the two '@'.
constexpr int kMaxMacroText = 30;

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if (!isContinuation(c)) ++n;
    return n;
}

std::string_view trimRightBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A value from message or packet data (CP437) as UTF-8. Control bytes
// become blanks: data must not break or steer the line it lands in.
std::string fromCp437(std::string_view bytes) {
    std::string s(bytes);
    for (char& c : s) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F) c = ' ';
    }
    return cp437ToUtf8(s);
}

// A fixed-size field: up to its first zero byte, at most width bytes.
std::string_view field(const char* f, std::size_t width) { return {f, strnlen(f, width)}; }

// ---------------------------------------------------------------------------
// The current message's text as lines

// Lines of the text (CP437, without their line ends); a last piece without
// a line end is a line too. The text ends at its first zero byte.
std::vector<std::string_view> messageLines(HeaderIndex* index) {
    std::vector<std::string_view> lines;
    if (!index || !index->current.text || index->current.textLength <= 0) return lines;
    const char* t = index->current.text.get();
    std::string_view text(t, strnlen(t, static_cast<std::size_t>(index->current.textLength)));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(static_cast<char>(QWK_LINE_END), start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::optional<std::string_view> findLine(const std::vector<std::string_view>& lines, std::string_view prefix,
                                         bool fromEnd, int maxLines) {
    std::size_t n = lines.size();
    std::size_t limit = maxLines < 0 ? n : std::min(n, static_cast<std::size_t>(maxLines));
    for (std::size_t k = 0; k < limit; ++k) {
        std::string_view line = lines[fromEnd ? n - 1 - k : k];
        if (startsWithIgnoringCase(line, prefix)) return line;
    }
    return std::nullopt;
}

// "\xFF@From: ..." and "\xFF@Subject: ..." kludge lines read as plain
// header lines: the first byte becomes letter, the first ':' a blank.
std::string kludgeLine(std::string_view line, char letter) {
    std::string s(line);
    s[0] = letter;
    std::size_t colon = s.find(':');
    if (colon != std::string::npos) s[colon] = ' ';
    return s;
}

// The text after the first blank; without one, after the first ':'.
std::string afterFirstBlank(std::string_view s) {
    std::size_t p = s.find(' ');
    if (p == std::string_view::npos) p = s.find(':');
    return p == std::string_view::npos ? std::string() : std::string(s.substr(p + 1));
}

std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// ---------------------------------------------------------------------------
// Address rules (CP437 in, CP437 out)

std::string internetAddress(HeaderIndex* index, const std::vector<std::string_view>& lines) {
    std::string line;
    if (auto r = findLine(lines, "Reply-To:", false, -1))
        line = *r;
    else if (auto k = findLine(lines, "\xFF@From", false, 10))
        line = kludgeLine(*k, 'F');
    else if (auto f = findLine(lines, "From:", false, -1))
        line = *f;

    if (!line.empty()) {
        std::size_t p = line.rfind('(');
        if (p != std::string::npos) line.resize(p);
        if (line[0] == 'F' || line[0] == 'f') {
            p = line.rfind('>');
            if (p != std::string::npos) line.resize(p);
            p = line.find('<');
            line = p != std::string::npos ? line.substr(p + 1) : afterFirstBlank(line);
        } else {
            line = afterFirstBlank(line);
        }
        return std::string(skipBlanks(line));
    }

    std::string_view from = field(index->current.from, 25);
    if (from.find('@') != std::string_view::npos) return std::string(from);

    if (lines.empty()) return "";
    std::string_view last = lines.back();
    std::size_t close = last.rfind(')');
    if (close != std::string_view::npos) {
        std::string_view cut = last.substr(0, close);
        std::size_t open = cut.rfind('(');
        if (open != std::string_view::npos) cut = cut.substr(open + 1);
        return cut.find('@') != std::string_view::npos ? std::string(cut) : std::string();
    }
    return last.find('@') != std::string_view::npos ? std::string(last) : std::string();
}

std::string fidonetAddress(const std::vector<std::string_view>& lines) {
    if (!lines.empty() && startsWithIgnoringCase(lines[0], "From:") && lines[0].size() > 6) {
        std::string_view t = lines[0].substr(6);
        if (t.find(':') != std::string_view::npos && t.find('/') != std::string_view::npos) return std::string(t);
    }
    if (auto origin = findLine(lines, " * Origin:", true, -1)) {
        std::string_view cut;
        std::size_t p = origin->rfind(')');
        if (p != std::string_view::npos) {
            cut = origin->substr(0, p);
        } else {
            std::string_view last = lines.back();
            p = last.rfind(')');
            if (p == std::string_view::npos) return "";
            cut = last.substr(0, p);
        }
        std::size_t colon = cut.rfind(':');
        if (colon == std::string_view::npos) return std::string(cut);
        std::size_t start = colon > 0 ? colon - 1 : 0;
        for (int zone = 0; zone < 2 && start > 0 && std::isdigit(static_cast<unsigned char>(cut[start - 1])); ++zone)
            --start;
        std::string_view value = cut.substr(start);
        std::size_t at = value.rfind('@');
        if (at != std::string_view::npos) value = value.substr(0, at);
        return std::string(value);
    }
    for (std::size_t i = 0; i < lines.size() && i < 4; ++i) {
        if (!startsWithIgnoringCase(lines[i], "REPLY:") && !startsWithIgnoringCase(lines[i], " REPLY:")) continue;
        std::string_view t = skipBlanks(lines[i].substr(lines[i].find(':') + 1));
        std::size_t at = t.find('@');
        return std::string(at == std::string_view::npos ? t : t.substr(0, at));
    }
    return "";
}

std::string rimeAddress(const std::vector<std::string_view>& lines, bool siteNumber) {
    if (lines.empty() || !startsWithIgnoringCase(lines.back(), " * PostLink")) return "";
    std::string_view s = lines.back();
    std::size_t p = s.rfind(':');
    if (p == std::string_view::npos) return "";
    s = s.substr(0, p);
    p = s.rfind(')');
    if (p == std::string_view::npos) return "";
    s = s.substr(0, p);
    if (siteNumber) {
        p = s.rfind('#');
        return p == std::string_view::npos ? std::string() : std::string(s.substr(p + 1));
    }
    p = s.rfind(' ');
    if (p != std::string_view::npos) s = s.substr(0, p);
    p = s.rfind(' ');
    return std::string(p == std::string_view::npos ? s : s.substr(p + 1));
}

// ---------------------------------------------------------------------------
// Case changes on UTF-8: ASCII and the Latin-1 letters (all of code page
// 437's accented letters), whose upper and lower forms differ by 0x20 in
// the second byte of "C3 xx". Other characters are left as they are.

bool isUpperAt(std::string_view s, std::size_t i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') return true;
    if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < s.size()) {
        auto b = static_cast<unsigned char>(s[i + 1]);
        return b >= 0x80 && b <= 0x9E && b != 0x97;
    }
    return false;
}

bool isLowerAt(std::string_view s, std::size_t i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') return true;
    if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < s.size()) {
        auto b = static_cast<unsigned char>(s[i + 1]);
        return b >= 0xA0 && b <= 0xBE && b != 0xB7;
    }
    return false;
}

void toggleCaseAt(std::string& s, std::size_t i) {
    if (static_cast<unsigned char>(s[i]) < 0x80)
        s[i] = static_cast<char>(s[i] ^ 0x20);
    else
        s[i + 1] = static_cast<char>(s[i + 1] ^ 0x20);
}

void changeCase(std::string& s, int mode) {
    bool afterNonBlank = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isContinuation(s[i])) continue;
        bool lower = mode == 2 || (mode == 3 && afterNonBlank);
        if (mode == 1 ? isLowerAt(s, i) : lower && isUpperAt(s, i)) toggleCaseAt(s, i);
        afterNonBlank = s[i] != ' ';
    }
}

// ---------------------------------------------------------------------------
// The expanded line

struct Segment {
    std::string text;
    bool scan;
};

class Output {
public:
    void add(std::string_view s, bool scan) {
        if (s.empty()) return;
        if (!segments_.empty() && segments_.back().scan == scan)
            segments_.back().text += s;
        else
            segments_.push_back({std::string(s), scan});
        length_ += codePoints(s);
        bytes_ += s.size();
    }

    std::size_t length() const { return length_; }

    // Keeps the first n characters.
    void cutTo(std::size_t n) {
        while (length_ > n && !segments_.empty()) {
            std::string& t = segments_.back().text;
            std::size_t end = t.size();
            while (end > 0 && length_ > n) {
                std::size_t start = end - 1;
                while (start > 0 && isContinuation(t[start])) --start;
                end = start;
                --length_;
            }
            bytes_ -= t.size() - end;
            t.resize(end);
            if (t.empty()) segments_.pop_back();
        }
    }

    // Blanks up to n characters, or cut there.
    void fitTo(std::size_t n) {
        if (length_ < n)
            add(std::string(n - length_, ' '), false);
        else
            cutTo(n);
    }

    void prependBlanks(std::size_t n) {
        if (n == 0) return;
        if (!segments_.empty() && !segments_.front().scan)
            segments_.front().text.insert(0, n, ' ');
        else
            segments_.insert(segments_.begin(), Segment{std::string(n, ' '), false});
        length_ += n;
        bytes_ += n;
    }

    // Trailing blanks go; the first character always stays.
    void trimTrailingBlanks() {
        while (!segments_.empty() && bytes_ > 1) {
            std::string& t = segments_.back().text;
            if (t.back() != ' ') break;
            t.pop_back();
            --length_;
            --bytes_;
            if (t.empty()) segments_.pop_back();
        }
    }

    std::vector<Segment> take() {
        length_ = bytes_ = 0;
        return std::move(segments_);
    }

    std::string text() const {
        std::string s;
        s.reserve(bytes_);
        for (const Segment& seg : segments_) s += seg.text;
        return s;
    }

private:
    std::vector<Segment> segments_;
    std::size_t length_ = 0;  // characters (code points)
    std::size_t bytes_ = 0;
};

// ---------------------------------------------------------------------------
// Macros

enum class Macro {
    BbsId, ConfName, ConfNum, Date, Day, Time, Time24, AmPm, Julian, YyMmDd,
    From, FromFirst, FromLast, To, ToFirst, ToLast, TargetTo, TargetToFirst, TargetToLast,
    Subject, MsgNumber, MsgDate, MsgTime, MsgRefNbr, MsgStatus, UserName, Version,
    Internet, Fidonet, RimeIdCode, RimeSiteNo, ISubject, IDate, ITime,
    Upper, Lower, Mix, Col, RCol, Center, Random, Select,
};

struct MacroName {
    const char* name;
    Macro macro;
};

constexpr MacroName kMacros[] = {
    {"BBSID", Macro::BbsId},         {"CONFNAME", Macro::ConfName},       {"CONFNUM", Macro::ConfNum},
    {"DATE", Macro::Date},           {"DAY", Macro::Day},                 {"TIME", Macro::Time},
    {"TIME24", Macro::Time24},       {"AMPM", Macro::AmPm},               {"JULIAN", Macro::Julian},
    {"YYMMDD", Macro::YyMmDd},       {"FROM", Macro::From},               {"FROMFIRST", Macro::FromFirst},
    {"FROMLAST", Macro::FromLast},   {"TO", Macro::To},                   {"TOFIRST", Macro::ToFirst},
    {"TOLAST", Macro::ToLast},       {"TARGETTO", Macro::TargetTo},       {"TARGETTOFIRST", Macro::TargetToFirst},
    {"TARGETTOLAST", Macro::TargetToLast}, {"SUBJECT", Macro::Subject},   {"MSGNUMBER", Macro::MsgNumber},
    {"MSGDATE", Macro::MsgDate},     {"MSGTIME", Macro::MsgTime},         {"MSGREFNBR", Macro::MsgRefNbr},
    {"MSGSTATUS", Macro::MsgStatus}, {"USERNAME", Macro::UserName},       {"VERSION", Macro::Version},
    {"INTERNET", Macro::Internet},   {"FIDONET", Macro::Fidonet},         {"RIMEIDCODE", Macro::RimeIdCode},
    {"RIMESITENO", Macro::RimeSiteNo}, {"ISUBJECT", Macro::ISubject},     {"IDATE", Macro::IDate},
    {"ITIME", Macro::ITime},         {"UPPER", Macro::Upper},             {"LOWER", Macro::Lower},
    {"MIX", Macro::Mix},             {"COL", Macro::Col},                 {"RCOL", Macro::RCol},
    {"CENTER", Macro::Center},       {"RANDOM", Macro::Random},           {"SELECT", Macro::Select},
};

std::optional<Macro> lookUp(std::string_view name) {
    for (const MacroName& m : kMacros)
        if (equalsIgnoringCase(name, m.name)) return m.macro;
    return std::nullopt;
}

// The number of a COL, RCOL or CENTER argument as atoi reads it, held
// within +-kMaxColumn; 0 when there is none.
int columnArgument(std::string_view arg) {
    arg = skipBlanks(arg);
    bool negative = false;
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '+')) {
        negative = arg[0] == '-';
        arg.remove_prefix(1);
    }
    int n = 0;
    for (char c : arg) {
        if (c < '0' || c > '9') break;
        n = std::min(n * 10 + (c - '0'), kMaxColumn);
    }
    return negative ? -n : n;
}

// The first word of a name field (up to its first blank).
std::string_view firstWord(std::string_view f) { return f.substr(0, f.find(' ')); }

// The last word of a name field, after its trailing blanks; the whole
// field when it has no blank.
std::string_view lastWord(std::string_view f) {
    std::string_view t = trimRightBlanks(f);
    if (t.empty() && !f.empty()) t = f.substr(0, 1);
    std::size_t p = t.rfind(' ');
    return p == std::string_view::npos ? t : t.substr(p + 1);
}

std::string clockText(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[32];
    std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

// Weekday and AM/PM in English whatever the locale: the texts go into
// messages, and a locale's bytes need not be UTF-8.
std::string weekday() {
    static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return kDays[tm.tm_wday % 7];
}

std::string amPm() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_hour < 12 ? "AM" : "PM";
}

// A name of the user's configuration: relative to the home directory.
std::string homeRelative(const std::string& name) {
    if (name.size() >= 2 && name[0] == '~' && name[1] == '/') return homeDirectory() + name.substr(1);
    return joinPath(g.homePath, name);
}

// A line of a UTF-8 file chosen at random (empty lines are not lines to
// choose); "" when the file is missing, no regular file, or empty.
std::string randomFileLine(const std::string& name) {
    std::string path = homeRelative(name);
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return "";
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return "";
    static std::mt19937_64 random(
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    std::string line, chosen;
    std::uint64_t count = 0;
    bool first = true;
    while (readLine(f, line) == 0) {
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        if (line.empty()) continue;
        // Each line replaces the choice with chance 1/count: uniform in one pass.
        if (std::uniform_int_distribution<std::uint64_t>(0, count++)(random) == 0) chosen.swap(line);
    }
    std::fclose(f);
    for (char& c : chosen) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F) c = ' ';
    }
    return chosen;
}

class Expander {
public:
    Expander(HeaderIndex* index, const AppConfig& config) : index_(index), config_(config), state_(macroState()) {}

    std::string run(const std::string& line) {
        std::vector<Segment> segments{{line, true}};
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            again_ = false;
            Output out;
            for (const Segment& s : segments) {
                if (s.scan)
                    scan(s.text, out);
                else
                    out.add(s.text, false);
            }
            segments = out.take();
            if (!again_) break;
        }
        std::string result;
        for (const Segment& s : segments) result += s.text;
        return result;
    }

private:
    void scan(std::string_view text, Output& out) {
        std::size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == '\\' && i + 1 < text.size() && text[i + 1] == '@') {
                out.add("@", false);  // escaped: an '@' for good
                i += 2;
                continue;
            }
            if (c == '@') {
                std::size_t j = i + 1;
                int characters = 0;
                bool closed = false;
                while (j < text.size() && characters <= kMaxMacroText) {
                    if (text[j] == '@') {
                        closed = true;
                        break;
                    }
                    ++j;
                    while (j < text.size() && isContinuation(text[j])) ++j;
                    ++characters;
                }
                if (closed) {
                    expand(text.substr(i + 1, j - i - 1), out);
                    i = j + 1;
                } else {
                    out.add("@", true);
                    ++i;
                }
                continue;
            }
            std::size_t next = text.find_first_of("@\\", i + 1);
            if (next == std::string_view::npos) next = text.size();
            out.add(text.substr(i, next - i), true);
            i = next;
        }
    }

    void expand(std::string_view macroText, Output& out) {
        if (macroText.size() == 2 && (macroText[0] == 'V' || macroText[0] == 'v') && macroText[1] >= '0' &&
            macroText[1] <= '9') {
            const std::string& v = config_.vTexts[static_cast<std::size_t>(macroText[1] - '0')];
            if (v.empty()) return;
            if (v.size() > vBudget_) {
                out.add("@" + std::string(macroText) + "@", false);
                return;
            }
            vBudget_ -= v.size();
            out.add(v, true);
            if (v.find('@') != std::string::npos) again_ = true;
            return;
        }

        std::size_t colon = macroText.find(':');
        std::string_view name = macroText.substr(0, colon);
        std::string_view arg = colon == std::string_view::npos ? std::string_view() : macroText.substr(colon + 1);
        std::optional<Macro> macro = lookUp(name);
        if (!macro) {
            out.add("@" + std::string(macroText) + "@", true);
            state_.caseMode = 0;
            return;
        }
        again_ = true;

        switch (*macro) {
        case Macro::Upper: state_.caseMode = 1; return;
        case Macro::Lower: state_.caseMode = 2; return;
        case Macro::Mix: state_.caseMode = 3; return;
        case Macro::Col: {
            long n = columnArgument(arg);
            if (n == 0) return;
            if (n < 0) n = std::max(static_cast<long>(out.length()) + n + 1, 1L);
            out.fitTo(static_cast<std::size_t>(n - 1));
            return;
        }
        case Macro::RCol:
        case Macro::Center: {
            int n = columnArgument(arg);
            if (n != 0) {
                state_.alignMode = *macro == Macro::RCol ? 2 : 3;
                state_.alignColumn = n;
                return;
            }
            auto width = static_cast<std::size_t>(std::clamp(config_.lineWidth, 0, kMaxColumn));
            if (out.length() < width) {
                std::size_t blanks = width - out.length();
                out.prependBlanks(*macro == Macro::RCol ? blanks : blanks / 2);
            }
            return;
        }
        default: break;
        }
        finish(value(*macro, name, arg), out);
    }

    // The value of a macro that is not a layout macro (UTF-8).
    std::string value(Macro macro, std::string_view name, std::string_view arg) {
        CurrentMessage* m = index_ ? &index_->current : nullptr;
        auto msgField = [&](const char* f, std::size_t width) { return m ? fromCp437(field(f, width)) : ""; };
        switch (macro) {
        case Macro::BbsId: return index_ ? fromCp437(index_->bbsId) : "";
        case Macro::ConfName: {
            if (!index_) return "";
            char number[16];
            std::snprintf(number, sizeof number, "%04d", static_cast<int>(m->conference));
            return fromCp437(conferenceName(index_, number));
        }
        case Macro::ConfNum: return m ? std::to_string(m->conference) : "";
        case Macro::Date: return clockText("%m/%d/%y");
        case Macro::Day: return weekday();
        case Macro::Time: return clockText("%I:%M");
        case Macro::Time24: return clockText("%H:%M");
        case Macro::AmPm: return amPm();
        case Macro::Julian: return clockText("%j");
        case Macro::YyMmDd: return clockText("%y%m%d");
        case Macro::From: return msgField(m ? m->from : nullptr, 25);
        case Macro::FromFirst: return m ? fromCp437(firstWord(field(m->from, 25))) : "";
        case Macro::FromLast: return m ? fromCp437(lastWord(field(m->from, 25))) : "";
        case Macro::To: return msgField(m ? m->toCopy : nullptr, 25);
        case Macro::ToFirst: return m ? fromCp437(firstWord(field(m->toCopy, 25))) : "";
        case Macro::ToLast: return m ? fromCp437(lastWord(field(m->toCopy, 25))) : "";
        case Macro::TargetTo: return msgField(m ? m->to : nullptr, 25);
        case Macro::TargetToFirst: return m ? fromCp437(firstWord(field(m->to, 25))) : "";
        case Macro::TargetToLast: return m ? fromCp437(lastWord(field(m->to, 25))) : "";
        case Macro::Subject: return msgField(m ? m->subject : nullptr, 25);
        case Macro::MsgNumber: return msgField(m ? m->number : nullptr, 7);
        case Macro::MsgDate: return msgField(m ? m->date : nullptr, 8);
        case Macro::MsgTime: return msgField(m ? m->time : nullptr, 5);
        case Macro::MsgRefNbr: return msgField(m ? m->reference : nullptr, 8);
        case Macro::MsgStatus: {
            if (!m) return "";
            char s = m->statusChar;
            std::string v = s == '*' || s == '+' ? "PRIVATE" : "PUBLIC";
            if (s == '-' || s == '+') v += " (RCVD)";
            return v;
        }
        case Macro::UserName: return index_ ? fromCp437(index_->userName) : "";
        case Macro::Version: return kVersionText;
        case Macro::Internet:
        case Macro::Fidonet:
        case Macro::RimeIdCode:
        case Macro::RimeSiteNo: return address(macro);
        case Macro::ISubject: return iSubject();
        case Macro::IDate: return iDateTime(false);
        case Macro::ITime: return iDateTime(true);
        case Macro::Random:
        case Macro::Select:
            if (arg.empty()) return std::string(name);
            return randomFileLine(std::string(arg));
        default: return "";
        }
    }

    std::string address(Macro macro) {
        if (!state_.targetAddress.empty()) return state_.targetAddress;
        std::string value;
        if (index_) {
            std::vector<std::string_view> lines = messageLines(index_);
            std::string found = macro == Macro::Internet  ? internetAddress(index_, lines)
                                : macro == Macro::Fidonet ? fidonetAddress(lines)
                                                          : rimeAddress(lines, macro == Macro::RimeSiteNo);
            value = fromCp437(trimRightBlanks(found));
        }
        state_.targetAddress = value;
        return value;
    }

    std::string iSubject() {
        if (!index_) return "";
        std::vector<std::string_view> lines = messageLines(index_);
        if (auto s = findLine(lines, "Subject:", false, -1)) return fromCp437(afterFirstBlank(*s));
        if (auto k = findLine(lines, "\xFF@Subject", false, 4)) return fromCp437(afterFirstBlank(kludgeLine(*k, 'S')));
        return fromCp437(field(index_->current.subject, 25));
    }

    // IDATE (time false) and ITIME from a "Date:" line: the date is cut at
    // the third blank after the first ", ", the time is what follows it.
    std::string iDateTime(bool time) {
        if (!index_) return "";
        std::vector<std::string_view> lines = messageLines(index_);
        auto d = findLine(lines, "Date:", false, -1);
        if (!d) return fromCp437(time ? field(index_->current.time, 5) : field(index_->current.date, 8));
        std::string_view t = *d;
        std::size_t blank = t.find(' ');
        if (blank != std::string_view::npos) t = t.substr(blank + 1);
        std::size_t from = t.find(", ");
        from = from == std::string_view::npos ? 0 : from + 2;
        int blanks = 0;
        for (std::size_t k = from; k < t.size(); ++k) {
            if (t[k] == ' ' && ++blanks == 3) return fromCp437(time ? t.substr(k + 1) : t.substr(0, k));
        }
        return fromCp437(t);
    }

    // Case, alignment, then the value goes in as literal text.
    void finish(std::string value, Output& out) {
        if (state_.caseMode) changeCase(value, state_.caseMode);
        state_.caseMode = 0;
        if (state_.alignMode == 2 || state_.alignMode == 3) {
            auto length = static_cast<long>(codePoints(trimRightBlanks(value)));
            long n = std::clamp(state_.alignColumn, -kMaxColumn, kMaxColumn);
            long k = state_.alignMode == 2 ? n - length : n - length / 2;
            out.fitTo(static_cast<std::size_t>(std::max(k, 1L) - 1));
        }
        state_.alignMode = 0;
        state_.alignColumn = 0;
        out.add(value, false);
        out.trimTrailingBlanks();
    }

    HeaderIndex* index_;
    const AppConfig& config_;
    MacroState& state_;
    bool again_ = false;
    std::size_t vBudget_ = kVTextBudget;
};

// ---------------------------------------------------------------------------
// Template files

bool isSectionHeader(std::string_view line) { return !line.empty() && line[0] == '`'; }
bool isBodyLine(std::string_view line) { return startsWithIgnoringCase(line, "$BODY"); }

// The header a section is looked for by: its name between backquotes (the
// name may come with them or without). "" for the default section.
std::string sectionKey(std::string_view name) {
    if (!name.empty() && name.front() == '`') name.remove_prefix(1);
    if (!name.empty() && name.back() == '`') name.remove_suffix(1);
    return name.empty() ? std::string() : "`" + std::string(name) + "`";
}

}  // namespace

MacroState& macroState() {
    static MacroState state;
    return state;
}

void expandMacros(std::string& line, HeaderIndex* index, const AppConfig& config) {
    if (line.find('@') == std::string::npos) return;
    line = Expander(index, config).run(line);
}

std::string findTextLine(HeaderIndex* index, const std::string& prefix, bool fromEnd, int maxLines) {
    std::vector<std::string_view> lines = messageLines(index);
    std::optional<std::string_view> found = findLine(lines, prefix, fromEnd, maxLines);
    return found ? std::string(found->substr(0, kFoundLineLimit)) : std::string();
}

int textLine(std::string* out, int n, int capacity, HeaderIndex* index) {
    if (!index || !index->current.text) return -1;
    std::vector<std::string_view> lines = messageLines(index);
    if (n == -1) return static_cast<int>(lines.size());
    if (n < 1 || static_cast<std::size_t>(n) > lines.size()) return -1;
    if (out) {
        std::string_view line = lines[static_cast<std::size_t>(n - 1)];
        if (capacity > 0) line = line.substr(0, static_cast<std::size_t>(capacity - 1));
        out->assign(line);
    }
    return n;
}

int writeTemplatePart(int mode, const std::string& sectionName, const std::string& templateFile, std::string& out,
                      HeaderIndex* index, const AppConfig& config) {
    if (templateFile.empty()) return -1;
    std::string path = homeRelative(templateFile);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return -1;
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return -1;

    // The whole file as lines: a section missing from it means going back
    // to the start, and a line may be of any length.
    std::string bytes;
    char buffer[8192];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string line = bytes.substr(start, end - start);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        lines.push_back(std::move(line));
        start = end + 1;
    }

    std::size_t i = 0;
    if (std::string key = sectionKey(sectionName); !key.empty()) {
        while (i < lines.size() && !(isSectionHeader(lines[i]) && startsWithIgnoringCase(lines[i], key))) ++i;
        if (i < lines.size())
            ++i;  // the section's lines follow its header
        else if (mode == TEMPLATE_FORWARD)
            return -1;
        else
            i = 0;
    }

    if (mode == TEMPLATE_TAIL) {
        // Up to the section's own $BODY; a section without one has no tail
        // (the next section's tail is not this one's).
        while (i < lines.size() && !isBodyLine(lines[i]) && !isSectionHeader(lines[i])) ++i;
        if (i >= lines.size() || isSectionHeader(lines[i])) return 0;
        ++i;
    }

    std::string part;
    bool written = false;
    for (; i < lines.size(); ++i) {
        std::string& l = lines[i];
        if (l.compare(0, 2, ";;") == 0) continue;
        if (isSectionHeader(l)) break;
        if (isBodyLine(l)) {
            if (written) part += '\n';
            break;
        }
        expandMacros(l, index, config);
        if (written) part += '\n';
        part += l;
        written = true;
    }
    out += part;
    return 0;
}

}  // namespace qvx
