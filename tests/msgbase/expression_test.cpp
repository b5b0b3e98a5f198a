// prepareExpression: terms upper-cased, except the one a '^' marks.
#include <gtest/gtest.h>

#include <string>

#include "msgbase/msgbase.h"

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
        // only ASCII letters change (CP437 text)
        {"stra\xE1" "e \x84z", "STRA\xE1" "E \x84Z"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        prepareExpression(text.data());
        EXPECT_EQ(text, c.out) << c.in;
    }
}
