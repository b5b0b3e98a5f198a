// texttests.cpp - small decisions about message text made the same way
// everywhere: quoted lines, where a message's trailer begins, and selection
// lists of conference numbers and name patterns.
#include <cctype>
#include <cstring>
#include <string>

#include "core/core.h"

namespace qvx {

namespace {

inline bool isLineEnd(unsigned char c) { return c == 0 || c == QWK_LINE_END; }

}  // namespace

int isQuotedLine(const char* text, int strict) {
    const auto* line = reinterpret_cast<const unsigned char*>(text);
    if (!strict) {
        for (int i = 0; i < 5 && !isLineEnd(line[i]); ++i)
            if (line[i] == '>') return 1;
        return 0;
    }
    // A frame line (box drawing repeated) is not a quote, though its
    // characters are in the quote range below.
    int length = 0;
    while (length <= 10 && !isLineEnd(line[length])) ++length;
    if (length > 10 && line[0] == line[10] && (line[0] == 22 || line[0] >= 166)) return 0;

    bool opened = false;
    for (int i = 0; i < 6; ++i) {
        unsigned char c = line[i];
        if (isLineEnd(c)) return 0;
        if (c == '>' || c == '|') return 1;
        if (c == '{' || c == '[') opened = true;
        if ((c == '}' || c == ']') && opened) return 1;
        if ((c >= 16 && c <= 31) || (c >= 166 && c <= 251)) return 1;
    }
    return 0;
}

std::int32_t trailerStart(const char* textIn, std::int32_t length) {
    const auto* text = reinterpret_cast<const unsigned char*>(textIn);
    // Bytes past the text's end read as 0, so a short last line is safe.
    auto at = [&](std::int32_t i) -> unsigned char { return i >= 0 && i < length ? text[i] : 0; };
    std::int32_t start = length;
    int allowance = 0;
    for (std::int32_t i = length - 4; i >= 1; --i) {
        if (text[i] != QWK_LINE_END) continue;
        unsigned char c1 = at(i + 1), c2 = at(i + 2), c3 = at(i + 3), c4 = at(i + 4);
        if (c1 == QWK_LINE_END || (c1 == ' ' && c2 == QWK_LINE_END)) continue;

        bool trailer = false;
        if (c1 == c2 && c2 == c3 && c4 != c1 && (c1 == '-' || c1 == '_' || c1 == '=')) {
            trailer = true;  // tear line
        } else if (c1 == ' ' && (c2 == '*' || c2 == 'X' || c2 == 254) && c3 == ' ') {
            trailer = true;  // origin line or tagline
        } else if (c1 == ' ' && c2 == ' ' && c3 == '*' && c4 == ' ' && i + 6 < length && at(i + 5) == 'P' &&
                   (at(i + 6) == 'M' || at(i + 6) == 'm')) {
            trailer = true;  // a mailer's stamp; its own line may stand above it
            ++allowance;
        } else if (c1 == ' ' && c2 == '-' && c3 == '-' && c4 == ' ' && i + 6 < length && at(i + 5) == 'S' &&
                   (at(i + 6) == 'P' || at(i + 6) == 'p')) {
            trailer = true;
        } else if (c1 == '-' && c2 == '-' && c3 == ' ') {
            trailer = true;  // signature separator
        }
        if (trailer) {
            start = i + 1;
        } else if (allowance > 0) {
            --allowance;
        } else {
            break;
        }
    }
    return start;
}

namespace {

// One character class "[...]" starting after the "["; advances *p past the
// "]" (or to the pattern's end when it has none).
bool classContains(const unsigned char** p, unsigned char c) {
    const unsigned char* q = *p;
    bool found = false;
    bool firstEntry = true;
    while (*q && *q != ']') {
        unsigned char lo = *q, hi = *q;
        if (firstEntry && *q == '-') {
            lo = ' ';  // a leading "-" starts the range at the space
            hi = q[1] && q[1] != ']' ? q[1] : ' ';
            q += q[1] && q[1] != ']' ? 2 : 1;
        } else if (q[1] == '-' && q[2] && q[2] != ']') {
            hi = q[2];
            q += 3;
        } else {
            ++q;
        }
        if (c >= lo && c <= hi) found = true;
        firstEntry = false;
    }
    *p = *q ? q + 1 : q;
    return found;
}

// Whether the one-character element at *p matches c; advances *p past it.
bool elementMatches(const unsigned char** p, unsigned char c) {
    unsigned char e = *(*p)++;
    switch (e) {
    case '?': return true;
    case '#': return c >= '0' && c <= '9';
    case '=': return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    case '[': return classContains(p, c);
    default: return e == c;
    }
}

}  // namespace

int matchNamePattern(const char* patternIn, const char* nameIn) {
    const auto* p = reinterpret_cast<const unsigned char*>(patternIn);
    const auto* n = reinterpret_cast<const unsigned char*>(nameIn);
    // Every element but "*" takes exactly one character, so going back to
    // the last "*" and letting it take one more is enough (no deep
    // backtracking, no recursion).
    const unsigned char* starP = nullptr;
    const unsigned char* starN = nullptr;
    while (*n) {
        if (*p == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        const unsigned char* next = p;
        if (*p && elementMatches(&next, *n)) {
            p = next;
            ++n;
            continue;
        }
        if (!starP) return 0;
        p = starP;
        n = ++starN;
    }
    while (*p == '*') ++p;
    return *p == 0;
}

namespace {

// "5", "1-10", "2-", "-7": numbers are unsigned 32-bit; larger ones clamp.
bool rangeContains(const std::string& range, std::uint32_t number) {
    auto parse = [](const char* s, const char** end) -> std::uint64_t {
        std::uint64_t v = 0;
        while (*s >= '0' && *s <= '9') {
            v = v * 10 + static_cast<std::uint64_t>(*s++ - '0');
            if (v > UINT32_MAX) v = UINT32_MAX;
        }
        *end = s;
        return v;
    };
    const char* s = range.c_str();
    const char* after;
    bool hasLow = *s != '-';
    std::uint64_t low = parse(s, &after);
    if (*after != '-') return hasLow && number == low;
    const char* rest = after + 1;
    bool hasHigh = *rest >= '0' && *rest <= '9';
    std::uint64_t high = hasHigh ? parse(rest, &after) : UINT32_MAX;
    if (!hasLow && !hasHigh) return false;  // "-" alone names nothing
    return number >= (hasLow ? low : 0) && number <= high;
}

}  // namespace

int matchSelectionList(const char* list, std::uint32_t number, const char* name) {
    std::string upper;
    if (name) {
        upper.assign(name, strnlen(name, 119));
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    bool firstNegated = false, allLaterNegated = true, first = true;
    for (const char* p = list; p && *p;) {
        const char* comma = std::strchr(p, ',');
        std::string element(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p));
        p = comma ? comma + 1 : nullptr;
        if (element.size() > 30) element.resize(30);

        bool negated = !element.empty() && element[0] == '!';
        if (negated) element.erase(0, 1);
        if (first) firstNegated = negated;
        else if (!negated) allLaterNegated = false;
        first = false;

        bool matched;
        if (element.empty()) matched = false;
        else if (element.find_first_not_of("0123456789-") == std::string::npos) matched = rangeContains(element, number);
        else matched = name && matchNamePattern(element.c_str(), upper.c_str());
        if (matched) return negated ? 0 : 1;
    }
    return firstNegated && allLaterNegated ? 1 : 0;
}
}  // namespace qvx
