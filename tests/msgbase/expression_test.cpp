// prepareExpression: terms upper-cased, except the one a '^' marks.
#include <gtest/gtest.h>

#include <string>

#include "msgbase/msgbase.h"
#include "platform/platform.h"

using namespace qvx;

TEST(PrepareExpression, Table) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"smith|jones", "SMITH|JONES"},
        {"color\\colour &smith", "COLOR\\COLOUR &SMITH"},
        // '^' keeps the case of the next term only
        {"^Linux linux", "^Linux LINUX"},
        {"^!Linux", "^!Linux"},
        {"^{S}Linux", "^{S}Linux"},
        // operators reset the marker
        {"^&linux", "^&LINUX"},
        {"^|linux", "^|LINUX"},
        {"^(linux)", "^(LINUX)"},
        {"(^linux)unix", "(^linux)UNIX"},
        {"(^f(x))y", "(^f(x))Y"},
        // field letters stay as typed
        {"{fs}smith", "{fs}SMITH"},
        // phrases, with "" for a quote
        {"\"re: hi\" x", "\"RE: HI\" X"},
        {"^\"say \"\"hi\"\" now\" x", "^\"say \"\"hi\"\" now\" X"},
        {"\"a\"\"b\" c", "\"A\"\"B\" C"},
        {"\"open", "\"OPEN"},
        // CP437 text: accented letters with an upper-case byte change too;
        // sharp s has none and stays
        {"stra\xE1" "e \x84z", "STRA\xE1" "E \x8EZ"},
        {"bj\x94rn \x86kesson", "BJ\x99RN \x8FKESSON"},
        {"^bj\x94rn bj\x94rn", "^bj\x94rn BJ\x99RN"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        prepareExpression(text.data());
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// ---------------------------------------------------------------------------
// evaluateExpression, matchTerm, findTermHits

#include <utility>
#include <vector>

namespace {

struct Message {
    std::string to, from, subject, text;
    std::int32_t split = -1;  // -1: the text length
};

// MatchFields as the search builds them; m must outlive the result.
MatchFields fieldsOf(const Message& m) {
    MatchFields f;
    f.text = m.text.c_str();
    f.subject = m.subject.c_str();
    f.to = m.to.c_str();
    f.from = m.from.c_str();
    f.upperText = upperCp437(m.text);
    f.upperSubject = upperCp437(m.subject);
    f.upperTo = upperCp437(m.to);
    f.upperFrom = upperCp437(m.from);
    f.textLength = static_cast<std::int32_t>(m.text.size());
    f.splitPoint = m.split < 0 ? f.textLength : m.split;
    return f;
}

int evaluate(const char* expression, const Message& m, int mask = FIELD_TO | FIELD_FROM | FIELD_SUBJECT | FIELD_TEXT) {
    std::string prepared = expression;
    prepareExpression(prepared.data());
    return evaluateExpression(prepared.c_str(), mask, fieldsOf(m));
}

const Message fromSmith{"ALL", "Bob Smith", "Printer error", "The printer jams.\xE3"};
const Message toJones{"Ann Jones", "SYSOP", "RE: Printer error", "Try Linux.\xE3"};
const Message aboutSmythe{"ALL", "SYSOP", "Meeting", "Ask Dr Smythe about the COLOUR LINUX box.\xE3"};
const Message parens{"ALL", "SYSOP", "f(x) result", "see (note) below\xE3"};
const Message signed_{"ALL", "SYSOP", "Notes", "body text here\xE3--\xE3signature words\xE3", 15};
// CP437: From "BJÖRN ÅKESSON", Subject "Grüße", text "Hej från GÖTEBORG".
const Message nordic{"ALL", "BJ\x99RN \x8FKESSON", "Gr\x81\xE1" "e", "Hej fr\x86n G\x99TEBORG\xE3"};

}  // namespace

TEST(EvaluateExpression, Table) {
    struct Case {
        const char* expression;
        const Message* message;
        int expected;
    } cases[] = {
        // empty: every message
        {"", &fromSmith, 1},
        {"   ", &toJones, 1},
        // or across To, From, Subject and text
        {"SMITH|JONES", &fromSmith, 1},
        {"SMITH|JONES", &toJones, 1},
        {"SMITH|JONES", &aboutSmythe, 0},
        {"smith", &fromSmith, 1},  // terms are upper-cased, fields compared upper-case
        // field braces select for the next term only
        {"{F}SMITH", &fromSmith, 1},
        {"{F}JONES", &toJones, 0},
        {"{t}JONES", &toJones, 1},
        {"{S}SMITH | {S}error", &fromSmith, 1},
        {"{F}SYSOP & JAMS", &fromSmith, 0},
        {"{F}BOB & JAMS", &fromSmith, 1},
        // negation and phrases
        {"!\"RE:\" & {S}ERROR", &fromSmith, 1},
        {"!\"RE:\" & {S}ERROR", &toJones, 0},
        {"!\"RE:\" & {S}ERROR", &aboutSmythe, 0},
        {"\"printer jams\"", &fromSmith, 1},
        {"\"jams printer\"", &fromSmith, 0},
        // '^' compares the unaltered fields
        {"^Linux", &toJones, 1},
        {"^Linux", &aboutSmythe, 0},
        {"Linux", &aboutSmythe, 1},
        {"^LINUX", &toJones, 0},
        // alternatives, and sound matching inside a phrase (a bare '&' is "and")
        {"COLOR\\COLOUR", &aboutSmythe, 1},
        {"COLOR\\COLOUR", &fromSmith, 0},
        {"\"&SMITH\"", &aboutSmythe, 1},
        {"\"&SMITH\"", &toJones, 0},
        {"&SMITH", &aboutSmythe, 0},  // "and SMITH": a plain substring search
        // no precedence: left to right, '&' and '|' end early
        {"NOPE & SMITH | BOB", &fromSmith, 0},
        {"BOB | NOPE & NOPE", &fromSmith, 1},
        {"SMITH NOPE", &fromSmith, 0},  // two terms: the second's value
        {"NOPE SMITH", &fromSmith, 1},
        // grouping
        {"NOPE | (BOB & JAMS)", &fromSmith, 1},
        {"!(BOB & JAMS)", &fromSmith, 0},
        {"!(NOPE) & BOB", &fromSmith, 1},
        {"{S}(SMITH | JAMS)", &fromSmith, 0},  // the group sees the braces' fields
        {"{S}(PRINTER) & SMITH", &fromSmith, 1},  // restored after the group
        {"((((BOB))))", &fromSmith, 1},
        // parentheses inside terms count, inside phrases they do not
        {"{S}(F(X))", &parens, 1},
        {"{S}(F(X) & RESULT)", &parens, 1},
        {"(\"NOTE)\" & NOPE) | SEE", &parens, 1},
        {"(\"(NOTE\")", &parens, 1},
        // text before (B) and from (O) the split point
        {"{B}SIGNATURE", &signed_, 0},
        {"{O}SIGNATURE", &signed_, 1},
        {"{B}BODY", &signed_, 1},
        {"{O}BODY", &signed_, 0},
        // accented letters match in either case; '^' still tells them apart
        {"bj\x94rn", &nordic, 1},
        {"{F}\x86kesson", &nordic, 1},
        {"{S}GR\x9A\xE1" "E", &nordic, 1},
        {"\"fr\x8Fn g\x94teborg\"", &nordic, 1},
        {"^bj\x94rn", &nordic, 0},
        {"^BJ\x99RN", &nordic, 1},
        {"bjorn", &nordic, 0},  // no accent is dropped
        // hostile shapes end cleanly
        {"(BOB", &fromSmith, 1},
        {"BOB)", &fromSmith, 0},  // the term "BOB)"
        {"\"BOB", &fromSmith, 1},
        {"{FS", &fromSmith, 1},   // empty expression after the braces
        {"\"\"", &fromSmith, 0},  // an empty term matches nothing
        {"!", &fromSmith, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression, *c.message), c.expected) << c.expression;
}

TEST(EvaluateExpression, DeepNestingIsBoundedAndFalse) {
    // 64 levels evaluate; deeper groups count as false without recursing.
    auto nested = [](int depth) { return std::string(depth, '(') + "BOB" + std::string(depth, ')'); };
    EXPECT_EQ(evaluate(nested(64).c_str(), fromSmith), 1);
    EXPECT_EQ(evaluate(nested(65).c_str(), fromSmith), 0);
    std::string hostile(200000, '(');
    EXPECT_EQ(evaluate(hostile.c_str(), fromSmith), 0);
}

TEST(EvaluateExpression, NameListForTheCField) {
    const char* names[] = {"Linux Talk", "42"};
    Message m{"ALL", "SYSOP", "x", "y"};
    MatchFields f = fieldsOf(m);
    f.names = names;
    f.nameCount = 2;
    EXPECT_EQ(evaluateExpression("{C}TALK", FIELD_ALL, f), 1);
    EXPECT_EQ(evaluateExpression("{C}SYSOP", FIELD_ALL, f), 1);  // C includes From
    EXPECT_EQ(evaluateExpression("{F}TALK", FIELD_ALL, f), 0);
    f.names = nullptr;
    EXPECT_EQ(evaluateExpression("{C}TALK", FIELD_ALL, f), 0);
}

TEST(MatchTerm, AlternativesAndSound) {
    struct Case {
        const char* field;
        const char* term;
        std::int32_t position;
        std::int32_t length;
    } cases[] = {
        {"THE COLOUR BOX", "COLOR\\COLOUR", 4, 6},
        {"THE COLOR BOX", "COLOR\\COLOUR", 4, 5},
        {"A B", "B\\A", 2, 1},          // the first alternative that matches decides
        {"A B", "\\\\B\\", 2, 1},       // empty alternatives skipped
        {"DR SMYTHE SENIOR", "&SMITH", 3, 5},
        {"DR SMYTHE SENIOR", "JONES\\&SMITH", 3, 5},
        {"DR SMYTHE", "&", -1, 0},
        {"ABC", "", -1, 0},
        {"", "A", -1, 0},
    };
    for (const Case& c : cases) {
        std::int32_t length = 0;
        EXPECT_EQ(matchTerm(c.field, c.term, &length), c.position) << c.field << " / " << c.term;
        if (c.position >= 0) {
            EXPECT_EQ(length, c.length) << c.field << " / " << c.term;
        }
    }
}

namespace {

std::vector<std::pair<int, int>> hitsOf(const char* expression, const char* text) {
    std::vector<std::pair<int, int>> hits;
    std::string prepared = expression;
    prepareExpression(prepared.data());
    std::int32_t count = findTermHits(
        prepared.c_str(), text,
        [](std::int32_t offset, std::int32_t length, void* context) {
            static_cast<std::vector<std::pair<int, int>>*>(context)->emplace_back(offset, length);
        },
        &hits);
    EXPECT_EQ(count, static_cast<std::int32_t>(hits.size())) << expression;
    return hits;
}

using Hits = std::vector<std::pair<int, int>>;

}  // namespace

TEST(FindTermHits, OffsetsAndLengths) {
    // every occurrence, one character on after each
    EXPECT_EQ(hitsOf("linux", "Linux and LINUX"), (Hits{{0, 5}, {10, 5}}));
    EXPECT_EQ(hitsOf("AA", "aaaa"), (Hits{{0, 2}, {1, 2}, {2, 2}}));
    // '^' matches the text as it stands
    EXPECT_EQ(hitsOf("^Linux", "Linux and LINUX"), (Hits{{0, 5}}));
    // each term in turn; operators, groups and field braces are passed over
    EXPECT_EQ(hitsOf("!{S}bob & (jams | x)", "Bob jams"), (Hits{{0, 3}, {4, 4}}));
    // every alternative's occurrences, in text order
    EXPECT_EQ(hitsOf("COLOR\\COLOUR", "colour or color"), (Hits{{0, 6}, {10, 5}}));
    EXPECT_EQ(hitsOf("b\\a", "a b a"), (Hits{{0, 1}, {2, 1}, {4, 1}}));
    EXPECT_EQ(hitsOf("\"&smith\"", "Dr Smythe met Smith"), (Hits{{3, 5}, {14, 5}}));
    // phrases keep their spaces
    EXPECT_EQ(hitsOf("\"b c\"", "a b c"), (Hits{{2, 3}}));
    EXPECT_EQ(hitsOf("", "text"), Hits{});
    EXPECT_EQ(hitsOf("zz", "text"), Hits{});
}

TEST(FindTermHits, AccentedLettersInEitherCase) {
    // "Björn BJÖRN" and "ÅKESSON"
    EXPECT_EQ(hitsOf("bj\x94rn", "Bj\x94rn BJ\x99RN"), (Hits{{0, 5}, {6, 5}}));
    EXPECT_EQ(hitsOf("\x86kesson", "\x8FKESSON"), (Hits{{0, 7}}));
    EXPECT_EQ(hitsOf("^bj\x94rn", "Bj\x94rn BJ\x99RN"), Hits{});
}

TEST(FindTermHits, WithoutCallbackStopsAtTheFirst) {
    EXPECT_EQ(findTermHits("A B", "A A B", nullptr, nullptr), 1);
    EXPECT_EQ(findTermHits("Z", "A A B", nullptr, nullptr), 0);
}

// ---------------------------------------------------------------------------
// upperCp437

namespace {

// Simple Unicode upper case of the lower-case letters code page 437 holds:
// ASCII, Latin-1 (à-þ but ÷; ÿ; µ), ƒ and Greek (α-ω, final ς).
char32_t unicodeUpper(char32_t u) {
    if (u >= U'a' && u <= U'z') return u - 0x20;
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return u - 0x20;
    if (u == 0xFF) return 0x178;
    if (u == 0xB5) return 0x39C;
    if (u == 0x192) return 0x191;
    if (u == 0x3C2) return 0x3A3;
    if (u >= 0x3B1 && u <= 0x3C9) return u - 0x20;
    return u;
}

}  // namespace

// Every byte whose character has its upper case in the code page becomes
// that byte; every other byte stays.
TEST(UpperCp437, FoldsEveryCasePairOfTheCodePage) {
    for (int b = 0; b < 256; ++b) {
        const char32_t upper = unicodeUpper(cp437ToUnicode(static_cast<unsigned char>(b)));
        int expected = b;
        for (int c = 0; c < 256; ++c)
            if (c != b && cp437ToUnicode(static_cast<unsigned char>(c)) == upper) expected = c;
        EXPECT_EQ(static_cast<unsigned char>(upperCp437(static_cast<char>(b))), expected) << "byte " << b;
    }
    EXPECT_EQ(upperCp437(std::string_view("\x87\x81\x82\x84\x86\x91\x94\xA4\xE5\xED")),
              "\x80\x9A\x90\x8E\x8F\x92\x99\xA5\xE4\xE8");
}
