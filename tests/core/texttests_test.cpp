// Quoted lines, trailers and selection lists.
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"

using namespace qvx;

namespace {

// Message text with "|" standing for the 227 line end.
std::string qwk(std::string s) {
    for (char& c : s)
        if (c == '|') c = static_cast<char>(QWK_LINE_END);
    return s;
}

TEST(IsQuotedLine, Loose) {
    struct {
        const char* line;
        int quoted;
    } cases[] = {
        {"abcd> text", 1},  // ">" as fifth character
        {"abcde> text", 0}, // first ">" is the sixth
        {"> x", 1},
        {"", 0},
        {"ab\xE3>", 0},     // the line ends before the ">"
    };
    for (const auto& tc : cases) EXPECT_EQ(tc.quoted, isQuotedLine(tc.line, 0)) << tc.line;
}

TEST(IsQuotedLine, Strict) {
    std::string frame(12, '\xCD');  // a double box-drawing line
    struct {
        std::string line;
        int quoted;
    } cases[] = {
        {" JD> hello", 1},
        {"PR| hello", 1},
        {"[JD] hello", 1},   // "]" after "["
        {"{JD} hello", 1},   // "}" after "{"
        {"JD] hello", 0},    // "]" with no "[" before it
        {frame, 0},          // eleven or more equal frame characters
        {"\xCD\xCD text", 1},// a frame character in the first six
        {"\x10 arrow", 1},
        {"Hello there", 0},
        {"abcdef> late", 0}, // only the first six characters count
        {"ab\xE3> x", 0},
    };
    for (const auto& tc : cases) EXPECT_EQ(tc.quoted, isQuotedLine(tc.line.c_str(), 1)) << tc.line;
}

TEST(TrailerStart, FindsEarliestTrailerLine) {
    struct {
        const char* text;    // "|" = line end
        const char* trailer; // the text from trailerStart on ("" = none)
    } cases[] = {
        {"Hello|there||---| * Origin: Lakeside BBS (1:2/3)|", "---| * Origin: Lakeside BBS (1:2/3)|"},
        {"Hello|---|||| * Origin: x|", "---|||| * Origin: x|"},  // blank lines do not stop the scan
        {"Body text|more text|", ""},
        {"Body|----|", ""},                                       // four dashes are no tear line
        {"Body|-- |Pat|", ""},  // lines below a signature separator are no trailer lines: the scan stops
        {"Body|... tag|  * PMMail 2.0|", "  * PMMail 2.0|"},
        {"Body|-- |  * PMMail|", "-- |  * PMMail|"},
        {"Body|text|  * PMMail|", "  * PMMail|"},                  // the allowance passes over "text"
        {"Body|one|two|  * PMMail|", "  * PMMail|"},
        {"Body| -- SPAM filter|", " -- SPAM filter|"},
        {"Body|___| X tagline|", "___| X tagline|"},
    };
    for (const auto& tc : cases) {
        std::string text = qwk(tc.text);
        std::int32_t start = trailerStart(text.c_str(), static_cast<std::int32_t>(text.size()));
        EXPECT_EQ(qwk(tc.trailer), text.substr(static_cast<size_t>(start))) << tc.text;
    }
}

TEST(TrailerStart, ShortTextsAreSafe) {
    EXPECT_EQ(0, trailerStart("", 0));
    std::string t = qwk("a|--");
    EXPECT_EQ(static_cast<std::int32_t>(t.size()), trailerStart(t.c_str(), static_cast<std::int32_t>(t.size())));
}

TEST(MatchSelectionList, RangesNamesAndNegation) {
    struct {
        const char* list;
        std::uint32_t number;
        const char* name;
        int selected;
    } cases[] = {
        {"1-10,!5", 5, nullptr, 1},  // the range matches first
        {"!5,1-10", 5, nullptr, 0},
        {"!5", 6, nullptr, 1},       // all negated: everything else is selected
        {"!5,!7", 7, nullptr, 0},
        {"!5,!7", 8, nullptr, 1},
        {"1-10", 11, nullptr, 0},
        {"2-", 70000, nullptr, 1},
        {"-3", 0, nullptr, 1},
        {"-3", 4, nullptr, 0},
        {"4294967295", 4294967295u, nullptr, 1},
        {"99999999999", 4294967295u, nullptr, 1},  // clamps rather than wraps
        {"SYSOP*", 0, "Sysop Corner", 1},         // names compared upper-cased
        {"SYSOP*", 0, nullptr, 0},
        {"!SALE*,*", 3, "For Sale", 1},
        {"!FOR*,*", 3, "For Sale", 0},
        {"", 1, "x", 0},
        {"-", 1, nullptr, 0},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(tc.selected, matchSelectionList(tc.list, tc.number, tc.name))
            << tc.list << " / " << tc.number << " / " << (tc.name ? tc.name : "null");
}

TEST(MatchNamePattern, Elements) {
    struct {
        const char* pattern;
        const char* name;
        int matches;
    } cases[] = {
        {"SYS*", "SYSOP", 1},
        {"#?", "1A", 1},
        {"#?", "AA", 0},
        {"[A-C]*", "BOB", 1},
        {"[A-C]*", "DAVE", 0},
        {"[-B]X", " X", 1},   // a leading "-" ranges from the space
        {"[-B]X", "CX", 0},
        {"=1", "a1", 1},
        {"=1", "11", 0},
        {"*", "", 1},
        {"?", "", 0},
        {"A*B*C", "AXXBYYC", 1},
        {"A*B*C", "AXXBYY", 0},
        {"*.QWK", "LAKE.QWK", 1},
        {"ABC", "ABCD", 0},   // the whole name must be consumed
        {"[XYZ", "Y", 1},     // an unclosed class runs to the end
    };
    for (const auto& tc : cases)
        EXPECT_EQ(tc.matches, matchNamePattern(tc.pattern, tc.name)) << tc.pattern << " ~ " << tc.name;
}

TEST(MatchNamePattern, ManyStarsStayFast) {
    // Backtracking over stars must not explode on a hostile pattern.
    std::string name(2000, 'A');
    EXPECT_EQ(0, matchNamePattern("*A*A*A*A*A*A*A*A*A*A*B", name.c_str()));
}

}  // namespace
