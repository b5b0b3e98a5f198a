// Tests of reflowParagraphs: re-breaking message and written text in place.
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "reply/reply.h"

using namespace qvx;

namespace {

// Message text with '|' standing for the QWK line end 0xE3 (readable
// tables); the same text with '\n' for written text.
std::string qwk(std::string text) {
    for (char& c : text)
        if (c == '|') c = static_cast<char>(QWK_LINE_END);
    return text;
}
std::string readable(std::string text) {
    for (char& c : text)
        if (c == static_cast<char>(QWK_LINE_END)) c = '|';
    return text;
}

const std::string kWords40 = "alpha beta gamma delta epsilon zeta eta";   // 39 characters
const std::string kLong = kWords40 + " " + kWords40;                       // 79 characters

struct Case {
    const char* what;
    int setting;     // optSMQ
    int optRS;
    int width;       // as passed: <= 0 is relative to lineWidth 80
    std::string in;  // '|' = line end
    std::string out;
    int result;
};

// ---------------------------------------------------------------------------

TEST(Reflow, Cases) {
    const std::string para = kLong + "|" + kLong + "|";
    // Width 60: each line breaks at its last blank within 60 columns; the
    // rest of a broken line joins the next line.
    const Case cases[] = {
        // Nothing to do
        {"short lines stay", 1, 0, 0, "one|two|three|", "one|two|three|", 1},
        {"setting 0 leaves the text", 0, 0, 60, para, para, 0},
        {"lines shorter than width - 12 end their paragraph", 2, 0, 0, "a line of text|next line|",
         "a line of text|next line|", 1},
        // Breaking and joining
        {"a long paragraph is re-broken at the width", 1, 0, 60, para,
         "alpha beta gamma delta epsilon zeta eta alpha beta gamma|delta epsilon zeta eta alpha beta gamma delta "
         "epsilon zeta|eta alpha beta gamma delta epsilon zeta eta|",
         1},
        {"width <= 0 is relative to the line width", 1, 0, -20, para,
         "alpha beta gamma delta epsilon zeta eta alpha beta gamma|delta epsilon zeta eta alpha beta gamma delta "
         "epsilon zeta|eta alpha beta gamma delta epsilon zeta eta|",
         1},
        {"setting 1 keeps long lines that need no break", 1, 0, 0,
         std::string(75, 'a').replace(30, 1, " ") + "|" + std::string(75, 'b').replace(30, 1, " ") + "|",
         std::string(75, 'a').replace(30, 1, " ") + "|" + std::string(75, 'b').replace(30, 1, " ") + "|", 1},
        {"setting 2 joins every long line", 2, 0, 0, kLong.substr(0, 70) + "|" + kLong.substr(0, 70) + "|",
         "alpha beta gamma delta epsilon zeta eta alpha beta gamma delta epsilon alpha|beta gamma delta epsilon "
         "zeta eta alpha beta gamma delta epsilon|",
         1},
        {"a blank before a joined line end makes it a carriage return", 2, 0, 0,
         kLong.substr(0, 70) + " |word|", kLong.substr(0, 70) + " \rword|", 1},
        // What keeps a line end
        {"'~' before a line end keeps the break and becomes a blank", 2, 0, 0,
         kLong.substr(0, 70) + "~|" + kLong.substr(0, 70) + "|",
         kLong.substr(0, 70) + " |" + kLong.substr(0, 70) + "|", 1},
        {"an indented next line starts a paragraph", 2, 0, 0, kLong.substr(0, 70) + "| indented|",
         kLong.substr(0, 70) + "| indented|", 1},
        {"a quoted line is passed over whole", 2, 0, 60, "JD> " + kLong + "|",
         "JD> " + kLong + "|", 1},
        // The signature cut
        {"optRS turns the trailer start into a form feed", 1, 1, 0, "Hello|---| * Origin: Somewhere|",
         "Hello|\f--| * Origin: Somewhere|", 1},
        {"without optRS the trailer stays", 1, 0, 0, "Hello|---| * Origin: Somewhere|",
         "Hello|---| * Origin: Somewhere|", 1},
    };
    for (const Case& c : cases) {
        AppConfig config;
        config.optSMQ = c.setting;
        config.optSMW = 9;  // must not be the one read for message text
        config.optRS = c.optRS;
        config.lineWidth = 80;
        std::string text = qwk(c.in);
        const std::size_t length = text.size();
        EXPECT_EQ(reflowParagraphs(config, text.data(), static_cast<std::int32_t>(length), c.width, QWK_LINE_END),
                  c.result)
            << c.what;
        EXPECT_EQ(text.size(), length) << c.what;
        EXPECT_EQ(readable(text), c.out) << c.what;
    }
}

// Written text follows optSMW and '\n'; optRS is for message text only.
TEST(Reflow, WrittenTextUsesItsOwnSetting) {
    AppConfig config;
    config.optSMQ = 0;
    config.optSMW = 2;
    config.optRS = 1;
    std::string text = kLong.substr(0, 70) + "\n" + kLong.substr(0, 70) + "\n * Origin: x\n";
    std::string expected = "alpha beta gamma delta epsilon zeta eta alpha beta gamma delta epsilon alpha\nbeta "
                           "gamma delta epsilon zeta eta alpha beta gamma delta epsilon\n * Origin: x\n";
    EXPECT_EQ(reflowParagraphs(config, text.data(), static_cast<std::int32_t>(text.size()), 0, '\n'), 1);
    EXPECT_EQ(text, expected);

    config.optSMW = 0;
    std::string untouched = "a\nb\n";
    EXPECT_EQ(reflowParagraphs(config, untouched.data(), 4, 0, '\n'), 0);
}

}  // namespace
