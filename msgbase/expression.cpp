// expression.cpp - the search expression language: preparing an
// expression, evaluating it against a message's fields, matching one term,
// and finding every occurrence of its terms for highlighting.
//
// The language, read left to right: a term is a run of characters above ' '
// other than '|' and '&', or a phrase in double quotes ("" inside it is one
// quote); at the start of an element '(' and ')' group, '!' negates, '^'
// makes the next term case-sensitive, '{letters}' selects fields, '&' and '|'
// join. Terms are matched against upper-case copies of the fields, so they
// are upper-cased here once, except the term a '^' marks.
//
// Upper case is that of code page 437 (upperCp437): a-z and every letter
// whose two cases both have a byte in the code page.
//
//   LOWER    UPPER       LOWER    UPPER
//   0x87 ç   0x80 Ç      0x91 æ   0x92 Æ
//   0x81 ü   0x9A Ü      0x94 ö   0x99 Ö
//   0x82 é   0x90 É      0xA4 ñ   0xA5 Ñ
//   0x84 ä   0x8E Ä      0xE5 σ   0xE4 Σ
//   0x86 å   0x8F Å      0xED φ   0xE8 Φ
//
// The other lower-case letters of the code page (à, ß, ÿ, α, ...) have no
// upper-case byte there and stay as they are.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"

namespace qvx {

namespace {

// Groups nested deeper than this count as false (evaluation) or are
// passed over (highlighting), so a hostile expression cannot exhaust the
// stack.
constexpr int MAX_GROUP_DEPTH = 64;

// The alternatives of a term are separated by '\'; one starting with '&'
// matches by sound.
constexpr char ALTERNATIVE = '\\';
constexpr char SOUNDS_LIKE = '&';

// Byte -> its upper-case byte, from the pairs in the table above.
constexpr std::array<unsigned char, 256> UPPER_CP437 = [] {
    std::array<unsigned char, 256> upper{};
    for (int c = 0; c < 256; ++c) upper[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    constexpr unsigned char pairs[][2] = {
        {0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
        {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}, {0xE5, 0xE4}, {0xED, 0xE8},
    };
    for (const auto& pair : pairs) upper[pair[0]] = pair[1];
    return upper;
}();

}  // namespace

char upperCp437(char c) { return static_cast<char>(UPPER_CP437[static_cast<unsigned char>(c)]); }

std::string upperCp437(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = upperCp437(c);
    return upper;
}

void prepareExpression(char* text) {
    if (!text) return;
    bool keepCase = false;  // a '^' is pending
    int groupDepth = 0;     // open '(' groups
    char* p = text;
    while (*p) {
        switch (*p) {
        case '^':
            keepCase = true;
            ++p;
            continue;
        case '!':  // a negated term may still be case-sensitive: "^!Linux"
            ++p;
            continue;
        case '{':  // field letters are read in either case; leave them
            while (*p && *p != '}') ++p;
            if (*p) ++p;
            continue;
        case '(':
            ++groupDepth;
            keepCase = false;  // a group starts with nothing pending
            ++p;
            continue;
        case ')':
            if (groupDepth > 0) --groupDepth;
            keepCase = false;
            ++p;
            continue;
        case '&':
        case '|':
            keepCase = false;
            ++p;
            continue;
        default:
            break;
        }
        if (static_cast<unsigned char>(*p) <= ' ') {
            ++p;
            continue;
        }
        if (*p == '"') {
            for (++p; *p; ++p) {
                if (*p == '"') {
                    if (p[1] != '"') {
                        ++p;
                        break;
                    }
                    ++p;  // "" stands for one quote
                    continue;
                }
                if (!keepCase) *p = upperCp437(*p);
            }
        } else {
            // Parentheses inside a term belong to it, except the ')' that
            // closes the group the term stands in.
            int termDepth = 0;
            for (; static_cast<unsigned char>(*p) > ' ' && *p != '|' && *p != '&'; ++p) {
                if (*p == '(') ++termDepth;
                if (*p == ')') {
                    if (termDepth == 0 && groupDepth > 0) break;
                    if (termDepth > 0) --termDepth;
                }
                if (!keepCase) *p = upperCp437(*p);
            }
        }
        keepCase = false;
    }
}

// ---------------------------------------------------------------------------
// Reading elements

namespace {

bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Reads the term at p (a quoted phrase or a run of term characters) into
// term; returns the position after it. An unterminated phrase runs to the
// end.
std::size_t readTerm(std::string_view expr, std::size_t p, std::string& term) {
    term.clear();
    if (expr[p] == '"') {
        for (++p; p < expr.size(); ++p) {
            if (expr[p] == '"') {
                if (p + 1 < expr.size() && expr[p + 1] == '"') {
                    term += '"';  // "" stands for one quote
                    ++p;
                    continue;
                }
                return p + 1;
            }
            term += expr[p];
        }
        return p;
    }
    for (; p < expr.size() && !isBlank(expr[p]) && expr[p] != '|' && expr[p] != '&'; ++p) term += expr[p];
    return p;
}

// The position of the ')' that closes the '(' at open, or expr.size() when
// the group is never closed. Elements are read as evaluation reads them:
// quoted phrases and field braces hide their parentheses; parentheses
// inside a term count.
std::size_t closingParen(std::string_view expr, std::size_t open) {
    int depth = 0;
    bool inTerm = false;
    std::string ignored;
    std::size_t p = open;
    while (p < expr.size()) {
        char c = expr[p];
        if (!inTerm && c == '"') {
            p = readTerm(expr, p, ignored);
            continue;
        }
        if (!inTerm && c == '{') {
            while (p < expr.size() && expr[p] != '}') ++p;
            if (p < expr.size()) ++p;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return p;
        bool separator = isBlank(c) || c == '|' || c == '&';
        bool prefix = c == '!' || c == '^' || c == '(' || c == ')';
        inTerm = !separator && (inTerm || !prefix);
        ++p;
    }
    return expr.size();
}

// Reads the field letters of "{...}" starting at the '{' at p into *mask;
// returns the position after the '}' (or the end).
std::size_t readFieldMask(std::string_view expr, std::size_t p, int* mask) {
    *mask = 0;
    for (++p; p < expr.size() && expr[p] != '}'; ++p) {
        switch (expr[p]) {
        case 'T': case 't': *mask |= FIELD_TO; break;
        case 'F': case 'f': *mask |= FIELD_FROM; break;
        case 'S': case 's': *mask |= FIELD_SUBJECT; break;
        case 'M': case 'm': *mask |= FIELD_TEXT; break;
        case 'B': case 'b': *mask |= FIELD_BEFORE; break;
        case 'O': case 'o': *mask |= FIELD_AFTER; break;
        case 'C': case 'c': *mask |= FIELD_FROM | FIELD_NAMES; break;
        default: break;  // other letters are ignored
        }
    }
    return p < expr.size() ? p + 1 : p;
}

std::string_view view(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// ---------------------------------------------------------------------------
// Matching one term

// The alternatives of a term, empty ones dropped.
std::vector<std::string_view> alternatives(std::string_view term) {
    std::vector<std::string_view> list;
    std::size_t start = 0;
    while (start <= term.size()) {
        std::size_t end = term.find(ALTERNATIVE, start);
        if (end == std::string_view::npos) end = term.size();
        if (end > start) list.push_back(term.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

// Position of alternative alt in field at or after from, or -1;
// *length gets its length without the '&'. text is field's zero-terminated
// form when the caller has one (else a copy is made for the sound search).
std::int32_t matchAlternative(std::string_view field, const char* text, std::string_view alt, std::size_t from,
                              std::int32_t* length) {
    if (from > field.size()) return -1;
    if (alt[0] == SOUNDS_LIKE) {
        std::string pattern(alt.substr(1));
        std::string copy;
        if (!text) {
            copy.assign(field.substr(from));
            text = copy.c_str();
        } else {
            text += from;
        }
        std::int32_t at = soundsLike(text, pattern.c_str());
        *length = static_cast<std::int32_t>(pattern.size());
        return at < 0 ? -1 : at + static_cast<std::int32_t>(from);
    }
    std::size_t at = field.find(alt, from);
    *length = static_cast<std::int32_t>(alt.size());
    return at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at);
}

// The first alternative that occurs in field decides.
std::int32_t matchIn(std::string_view field, const char* text, std::string_view term, std::int32_t* matchLength) {
    for (std::string_view alt : alternatives(term)) {
        std::int32_t length = 0;
        std::int32_t at = matchAlternative(field, text, alt, 0, &length);
        if (at >= 0) {
            if (matchLength) *matchLength = length;
            return at;
        }
    }
    return -1;
}

// Whether term occurs in one of the fields mask selects: the conference
// (the term read as a selection list), the name list, To, From, Subject,
// then one of text, text before the split point, text from the split
// point.
bool termMatches(std::string_view term, bool keepCase, int mask, const MatchFields& f) {
    if ((mask & FIELD_NAMES) && f.selectionTest &&
        f.selectionTest(std::string(term).c_str(), f.conference, f.conferenceName))
        return true;
    if ((mask & FIELD_NAMES) && f.names) {
        for (int i = 0; i < f.nameCount; ++i) {
            if (!f.names[i]) continue;
            std::string name = keepCase ? std::string(f.names[i]) : upperCp437(f.names[i]);
            if (matchIn(name, name.c_str(), term, nullptr) >= 0) return true;
        }
    }
    struct Header {
        int bit;
        const char* unaltered;
        const std::string* upper;
    } headers[] = {
        {FIELD_TO, f.to, &f.upperTo},
        {FIELD_FROM, f.from, &f.upperFrom},
        {FIELD_SUBJECT, f.subject, &f.upperSubject},
    };
    for (const Header& h : headers) {
        if (!(mask & h.bit)) continue;
        const char* field = keepCase ? h.unaltered : h.upper->c_str();
        if (matchIn(view(field), field, term, nullptr) >= 0) return true;
    }
    if (!(mask & (FIELD_TEXT | FIELD_BEFORE | FIELD_AFTER))) return false;
    std::string_view text = keepCase ? std::string_view(f.text ? f.text : "", f.text ? f.textLength : 0)
                                     : std::string_view(f.upperText);
    const char* terminated = keepCase ? f.text : f.upperText.c_str();
    std::size_t split = static_cast<std::size_t>(std::max<std::int32_t>(f.splitPoint, 0));
    if (split > text.size()) split = text.size();
    if (mask & FIELD_TEXT) return matchIn(text, terminated, term, nullptr) >= 0;
    if (mask & FIELD_BEFORE) return matchIn(text.substr(0, split), nullptr, term, nullptr) >= 0;
    return matchIn(text.substr(split), terminated ? terminated + split : nullptr, term, nullptr) >= 0;
}

// ---------------------------------------------------------------------------
// Evaluation

// Notes the alternatives of a term for expressionLiterals.
void noteTerm(ExpressionLiterals& literals, std::string_view term) {
    for (std::string_view alt : alternatives(term)) {
        if (alt[0] == SOUNDS_LIKE)
            literals.soundsLike = true;
        else
            literals.words.push_back(upperCp437(alt));
    }
}

// Evaluates expr, a whole expression or the inside of a group. No operator
// precedence: '&' after a false value and '|' after a true one end it.
// With collect, nothing is matched: every term the evaluation could reach
// is noted there (the walk goes on past '&' and '|') and counts as false.
int evaluateSpan(std::string_view expr, int mask, const MatchFields& fields, int depth,
                 ExpressionLiterals* collect = nullptr) {
    int value = 1;
    bool negate = false, keepCase = false;
    int savedMask = -1;  // the mask a '{' replaced for the next element
    auto endElement = [&] {
        negate = keepCase = false;
        if (savedMask >= 0) mask = savedMask;
        savedMask = -1;
    };
    std::string term;
    std::size_t p = 0;
    while (p < expr.size()) {
        char c = expr[p];
        if (isBlank(c)) {
            ++p;
            continue;
        }
        switch (c) {
        case '(': {
            std::size_t close = closingParen(expr, p);
            std::string_view inside = expr.substr(p + 1, close - (p + 1));
            value = depth < MAX_GROUP_DEPTH ? evaluateSpan(inside, mask, fields, depth + 1, collect) : 0;
            if (negate) value = !value;
            endElement();
            p = close < expr.size() ? close + 1 : close;
            continue;
        }
        case ')':  // stray: no group open here
            ++p;
            continue;
        case '{': {
            int letters = 0;
            if (savedMask < 0) savedMask = mask;
            p = readFieldMask(expr, p, &letters);
            mask = letters;
            continue;
        }
        case '!':
            negate = true;
            ++p;
            continue;
        case '^':
            keepCase = true;
            ++p;
            continue;
        case '&':
            if (!value && !collect) return 0;
            endElement();
            ++p;
            continue;
        case '|':
            if (value && !collect) return 1;
            endElement();
            ++p;
            continue;
        default:
            break;
        }
        p = readTerm(expr, p, term);
        if (collect) {
            noteTerm(*collect, term);
            value = 0;
        } else {
            value = !term.empty() && termMatches(term, keepCase, mask, fields);
        }
        if (negate) value = !value;
        endElement();
    }
    return value;
}

// ---------------------------------------------------------------------------
// Highlighting

struct HitWalk {
    std::string_view text;     // unaltered, zero-terminated
    std::string upper;         // upper-case copy, made when first needed
    bool haveUpper = false;
    HitCallback callback;
    void* context;
    std::int32_t count = 0;
    bool done = false;         // no callback: the first occurrence ends the walk
};

// Reports every occurrence of term. At each step the earliest occurrence
// of any alternative is taken, so a later alternative's hits are not lost
// behind an earlier alternative's.
void reportTerm(HitWalk& walk, std::string_view term, bool keepCase) {
    std::vector<std::string_view> alts = alternatives(term);
    if (alts.empty()) return;
    if (!keepCase && !walk.haveUpper) {
        walk.upper = upperCp437(walk.text);
        walk.haveUpper = true;
    }
    std::string_view field = keepCase ? walk.text : std::string_view(walk.upper);
    const char* terminated = keepCase ? walk.text.data() : walk.upper.c_str();
    const std::int32_t unknown = -2;
    std::vector<std::int32_t> next(alts.size(), unknown), lengths(alts.size(), 0);
    std::size_t from = 0;
    for (;;) {
        std::int32_t best = -1;
        std::size_t bestAlt = 0;
        for (std::size_t i = 0; i < alts.size(); ++i) {
            // A position found from an earlier start stays the first one
            // at or after `from` while it lies there.
            if (next[i] == unknown || (next[i] >= 0 && static_cast<std::size_t>(next[i]) < from))
                next[i] = matchAlternative(field, terminated, alts[i], from, &lengths[i]);
            if (next[i] >= 0 && (best < 0 || next[i] < best)) {
                best = next[i];
                bestAlt = i;
            }
        }
        if (best < 0) return;
        ++walk.count;
        if (!walk.callback) {
            walk.done = true;
            return;
        }
        walk.callback(best, lengths[bestAlt], walk.context);
        from = static_cast<std::size_t>(best) + 1;
    }
}

// Walks the terms of expr (operators and field braces passed over).
void walkTerms(HitWalk& walk, std::string_view expr, int depth) {
    bool keepCase = false;
    std::string term;
    std::size_t p = 0;
    while (p < expr.size() && !walk.done) {
        char c = expr[p];
        if (isBlank(c) || c == ')' || c == '!' || c == '&' || c == '|') {
            if (c == '&' || c == '|') keepCase = false;
            ++p;
            continue;
        }
        if (c == '^') {
            keepCase = true;
            ++p;
            continue;
        }
        if (c == '{') {
            int ignored = 0;
            p = readFieldMask(expr, p, &ignored);
            continue;
        }
        if (c == '(') {
            std::size_t close = closingParen(expr, p);
            if (depth < MAX_GROUP_DEPTH) walkTerms(walk, expr.substr(p + 1, close - (p + 1)), depth + 1);
            keepCase = false;
            p = close < expr.size() ? close + 1 : close;
            continue;
        }
        p = readTerm(expr, p, term);
        reportTerm(walk, term, keepCase);
        keepCase = false;
    }
}

}  // namespace

int evaluateExpression(const char* expression, int fieldMask, const MatchFields& fields) {
    if (!expression) return 1;
    return evaluateSpan(expression, fieldMask, fields, 0);
}

ExpressionLiterals expressionLiterals(const char* expression) {
    ExpressionLiterals literals;
    if (!expression) {
        literals.valueWithout = true;
        return literals;
    }
    MatchFields none;
    none.text = none.subject = none.to = none.from = "";
    evaluateSpan(expression, FIELD_ALL, none, 0, &literals);
    // No alternative occurs in empty fields, and no sound is found in them.
    literals.valueWithout = evaluateSpan(expression, FIELD_ALL, none, 0) != 0;
    return literals;
}

std::int32_t matchTerm(const char* field, const char* term, std::int32_t* matchLength) {
    if (!field || !term) return -1;
    return matchIn(field, field, term, matchLength);
}

std::int32_t findTermHits(const char* expression, const char* text, HitCallback callback, void* context) {
    if (!expression || !text) return 0;
    HitWalk walk{text, {}, false, callback, context};
    walkTerms(walk, expression, 0);
    return walk.count;
}
}  // namespace qvx
