// Tests of quoting: reflowParagraphs (re-breaking message and written text
// in place), the initials and the quote prefix, and the work file that
// prepareReplyText writes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "tests/support/fixtures.h"
#include "tests/support/testutil.h"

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

// ---------------------------------------------------------------------------
// Initials and prefixes

TEST(QuoteInitials, Cases) {
    struct Case {
        const char* what;
        std::string field;     // as stored (CP437)
        std::string initials;
        std::string name;      // the field afterwards
    } cases[] = {
        {"first and last name", "JOHN DOE", "JD", "JOHN DOE"},
        {"a middle initial is passed over", "JOHN Q PUBLIC", "JP", "JOHN Q PUBLIC"},
        {"a dot stands for the blank", "john.doe", "jd", "john doe"},
        {"one word is kept whole", "SYSOP", "SYSOP", "SYSOP"},
        {"a long word gives nine characters", "ABCDEFGHIJKL", "ABCDEFGHI", "ABCDEFGHIJKL"},
        {"an address is cut at '@'", "john.doe@example.com", "jd", "john doe"},
        {"the field's padding goes", "JOHN DOE" + std::string(17, ' '), "JD", "JOHN DOE"},
        {"NUL padding goes too", std::string("PAT\0\0\0", 6), "PAT", "PAT"},
        {"CP437 letters stay bytes", "\x8E\x84RGEN M\x81LLER", "\x8EM", "\x8E\x84RGEN M\x81LLER"},
        {"a blank before '@' leaves the first letter", "joe @ home", "j", "joe "},
        {"dots that stay in the first nine give none", "...", "", " .."},
        // Degenerate fields
        {"an empty field", "", "", ""},
        {"a field of blanks keeps its first blank", std::string(25, ' '), " ", " "},
        {"a field of '@'", "@ALL", "", ""},
        {"control bytes stay out of the initials", "AB\nC\x01" "D", "ABCD", "AB\nC\x01" "D"},
    };
    for (const Case& c : cases) {
        std::string name = c.field;
        EXPECT_EQ(quoteInitials(name), c.initials) << c.what;
        EXPECT_EQ(name, c.name) << c.what;
    }
}

TEST(QuotePrefix, FormatsTheInitialsOnly) {
    struct Case {
        std::string format;
        std::string expected;
    } cases[] = {
        {"%s>", "JD>"},
        {" %s> ", " JD> "},
        {"%i>", "JD>"},          // the configuration's own spelling
        {"100%%%s", "100%JD"},
        {"%s%s", "JD%s"},        // one substitution only
        {"%n%x%s%d", "%n%xJD%d"}, // never a format: other sequences stay
        {"%", "%"},
        {"%s>\n\t", "JD>"},    // one line, whatever the setting holds
        {">", ">"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(formatQuotePrefix(c.format, "JD"), c.expected) << c.format;
}

// ---------------------------------------------------------------------------
// The work file

// A header index whose current message has the From field and text given
// ('|' = line end; CP437 bytes).
IndexPtr messageIndex(const std::string& readableText, const std::string& from = "JOHN DOE") {
    IndexPtr index(new HeaderIndex);
    std::memset(index->current.from, 0, sizeof index->current.from);
    std::memcpy(index->current.from, from.data(), std::min<std::size_t>(from.size(), 25));
    const std::string text = qwk(readableText);
    index->current.text = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(index->current.text.get(), text.data(), text.size());
    index->current.text[text.size()] = '\0';
    index->current.textLength = static_cast<std::int32_t>(text.size());
    index->conf.currentIndex = 5;
    return index;
}

std::string messageText(const HeaderIndex& index) {
    return readable(std::string(index.current.text.get(), static_cast<std::size_t>(index.current.textLength)));
}

class PrepareReply : public ::testing::Test {
protected:
    void SetUp() override {
        config.optSMQ = 0;
        config.optRS = 0;
        request.quotePrefix = "%s>";
        request.workFile = dir.file("reply");
    }
    void TearDown() override { simulateDiskFull(-1); }

    // Prepares the work file for index and returns it.
    std::string prepare(HeaderIndex* index) {
        std::string error;
        EXPECT_EQ(prepareReplyText(index, config, request, &error), 0) << error;
        return TempDir::read(request.workFile);
    }

    TempDir dir;
    AppConfig config;
    ReplyTextRequest request;
};

const std::string kTwoParagraphs = "First line|second line||Next para|last|";

TEST_F(PrepareReply, QuoteModesAndPrefixes) {
    struct Case {
        const char* what;
        int mode;
        bool skipQuoted;
        std::string prefix;
        std::string from;
        std::string text;
        std::string expected;
    } cases[] = {
        {"mode 1: every line", 1, false, "%s>", "JOHN DOE", kTwoParagraphs,
         "JD>First line\nJD>second line\nJD>\nJD>Next para\nJD>last\n\n"},
        {"mode 2: the first line only, then blanks", 2, false, "%s>", "JOHN DOE", kTwoParagraphs,
         "JD>First line\n   second line\n   \n   Next para\n   last\n\n"},
        {"mode 3: the first line of each paragraph", 3, false, "%s>", "JOHN DOE", kTwoParagraphs,
         "JD>First line\n  >second line\n  >\nJD>Next para\n  >last\n\n"},
        {"a prefix around the initials", 1, false, " %s> ", "SYSOP", "Hi|", " SYSOP> Hi\n\n"},
        {"no prefix format: the initials alone", 1, false, "", "JOHN DOE", "a|b|", "JDa\nJDb\n\n"},
        {"no prefix format in mode 3: blanks of the initials", 3, false, "", "JOHN DOE", "a|b|", "JDa\n  b\n\n"},
        {"a prefix is no printf format", 1, false, "%n%s>%x", "JOHN DOE", "Hi|", "%nJD>%xHi\n\n"},
        // optO
        {"optO: quoted and empty lines get no second prefix", 1, true, "%s>", "JOHN DOE",
         "> already|plain||XY> bar|done|", "> already\nJD>plain\n\nXY> bar\nJD>done\n\n"},
        {"without optO they do", 1, false, "%s>", "JOHN DOE", "> already|plain||XY> bar|done|",
         "JD>> already\nJD>plain\nJD>\nJD>XY> bar\nJD>done\n\n"},
        {"optO with initials in brackets", 1, true, "%s>", "JOHN DOE", "[PS] quoted|own|",
         "[PS] quoted\nJD>own\n\n"},
        // What the bytes become
        {"CP437 becomes UTF-8", 1, false, "%s>", "J\x81RGEN M\x81LLER", "Gr\x81\xE1" "e|",
         "JM>Gr\xC3\xBC\xC3\x9F" "e\n\n"},
        {"carriage returns are dropped", 1, false, "%s>", "JOHN DOE", "a\r|b\r|", "JD>a\nJD>b\n\n"},
        {"a line feed is a line end, after one it goes", 1, false, "%s>", "JOHN DOE", "a\nb|\nc\r\nd\n\ne|\n|\n",
         "JD>a\nJD>b\nJD>c\nJD>d\nJD>\nJD>e\nJD>\n\n"},
        {"a zero byte ends the quote", 1, false, "%s>", "JOHN DOE", std::string("a|b\0c|d|", 8), "JD>a\nJD>b\n\n"},
        {"a form feed ends the quote", 1, false, "%s>", "JOHN DOE", "a|b\fc|d|", "JD>a\nJD>b\n\n"},
        // Odd texts and senders
        {"an empty text", 1, false, "%s>", "JOHN DOE", "", "JD>\n\n"},
        {"a text without line ends", 1, false, "%s>", "JOHN DOE", "one line", "JD>one line\n\n"},
        {"a From field of blanks", 1, false, "%s>", std::string(25, ' '), "x|", " >x\n\n"},
        {"a From field of NULs", 1, false, "%s>", std::string(25, '\0'), "x|", ">x\n\n"},
        {"control bytes of the From field stay out of the prefix", 1, false, "%s>", "AB\nC\x01" "D", "x|y|",
         "ABCD>x\nABCD>y\n\n"},
        {"a From field of high bytes", 1, false, "%s>", std::string(25, '\xDB'), "x|",
         "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88>"
         "x\n\n"},
    };
    for (const Case& c : cases) {
        IndexPtr index = messageIndex(c.text, c.from);
        request.quoteMode = c.mode;
        request.skipQuoted = c.skipQuoted;
        request.quotePrefix = c.prefix;
        EXPECT_EQ(prepare(index.get()), c.expected) << c.what;
        EXPECT_EQ(index->editFirstIndex, 4) << c.what;
        EXPECT_EQ(index->editPartCount, 1) << c.what;
    }
}

// A UTF-8 message is quoted as UTF-8: its characters stay whole, and a
// 0xE3 that starts one (kana) is no line end.
TEST_F(PrepareReply, Utf8MessageIsQuotedAsUtf8) {
    IndexPtr index = messageIndex("Stra\xC3\x9F" "e \xD0\x9F\xD1\x80|\xE3\x81\x82 kana|");
    index->current.utf8 = true;
    request.quoteMode = 1;
    EXPECT_EQ(prepare(index.get()), "JD>Stra\xC3\x9F" "e \xD0\x9F\xD1\x80\nJD>\xE3\x81\x82 kana\n\n");
    // The same bytes from a CP437 board are CP437.
    index->current.utf8 = false;
    EXPECT_EQ(prepare(index.get()).substr(0, 10), "JD>Stra\xE2\x94\x9C");
}

// '|' starts a quoted line as '>' does (it cannot be written in the
// readable texts above, where it stands for the line end).
TEST_F(PrepareReply, OptOPassesOverBarQuotes) {
    IndexPtr index = messageIndex("own|X bar|");
    index->current.text[4] = '|';
    request.skipQuoted = true;
    EXPECT_EQ(prepare(index.get()), "JD>own\n| bar\n\n");
    request.skipQuoted = false;
    EXPECT_EQ(prepare(index.get()), "JD>own\nJD>| bar\n\n");
}

// The signature cut works on the quote, not on the message: the closing
// text and the macros still see the origin line.
TEST_F(PrepareReply, SignatureCutLeavesTheMessageAlone) {
    const std::string text = "Hello there|---| * Origin: Board (1:2/3)|";
    config.optSMQ = 1;
    config.optRS = 1;
    IndexPtr index = messageIndex(text);
    EXPECT_EQ(prepare(index.get()), "JD>Hello there\n\n");
    EXPECT_EQ(messageText(*index), text);

    config.optRS = 0;
    EXPECT_EQ(prepare(index.get()), "JD>Hello there\nJD>---\nJD> * Origin: Board (1:2/3)\n\n");
}

// A paragraph of three 75-character lines quoted behind "JD>" (77
// characters left): setting 1 keeps it, setting 2 joins and re-breaks it.
TEST_F(PrepareReply, ReflowUsesTheWidthBesideThePrefix) {
    std::vector<std::string> lines;
    std::string words;
    for (int l = 0; l < 3; ++l) {
        std::string line;
        for (int w = 0; line.size() < 75; ++w) line += (line.empty() ? "" : " ") + std::string(1, char('a' + (l * 7 + w) % 26)) + "bcd";
        line.resize(75);
        if (line.back() == ' ') line.back() = 'z';
        lines.push_back(line);
        words += line + " ";
    }
    const std::string text = lines[0] + "|" + lines[1] + "|" + lines[2] + "|";

    config.optSMQ = 1;
    IndexPtr index = messageIndex(text);
    EXPECT_EQ(prepare(index.get()), "JD>" + lines[0] + "\nJD>" + lines[1] + "\nJD>" + lines[2] + "\n\n");

    config.optSMQ = 2;
    const std::string out = prepare(index.get());
    std::istringstream in(out);
    std::string line, joined;
    int count = 0;
    while (std::getline(in, line) && !line.empty()) {
        ASSERT_EQ(line.substr(0, 3), "JD>");
        EXPECT_LE(line.size() - 3, 77u) << line;
        joined += line.substr(3) + " ";
        ++count;
    }
    EXPECT_EQ(joined, words);
    EXPECT_GE(count, 3);
    EXPECT_EQ(messageText(*index), text) << "the message in memory stays as read";
}

TEST_F(PrepareReply, QuoteFileTakesTheQuote) {
    request.quoteFile = dir.file("quote.txt");
    IndexPtr index = messageIndex("Hi|there|");
    EXPECT_EQ(prepare(index.get()), "\n");
    EXPECT_EQ(TempDir::read(request.quoteFile), "JD>Hi\nJD>there\n");
}

TEST_F(PrepareReply, NewMessageHasNoQuote) {
    request.newMessage = true;
    IndexPtr index = messageIndex("Hi|there|");
    EXPECT_EQ(prepare(index.get()), "\n");
    EXPECT_EQ(prepare(nullptr), "\n") << "a new message needs no packet";
    std::string error;
    request.newMessage = false;
    EXPECT_EQ(prepareReplyText(nullptr, config, request, &error), -1);
    EXPECT_FALSE(error.empty());
}

TEST_F(PrepareReply, TemplateHeadAndTail) {
    request.templateFile = dir.write("reply.tpl", ";; a comment\nHi @FROMFIRST@!\n$BODY\nBye\n`NewMessage`\nDear all,\n$BODY\nCheers\n");
    IndexPtr index = messageIndex("Hello|");
    EXPECT_EQ(prepare(index.get()), "Hi JOHN!\nJD>Hello\nBye");

    request.newMessage = true;
    request.sectionName = "NewMessage";
    EXPECT_EQ(prepare(index.get()), "Dear all,\nCheers");

    // A template that cannot be read: the quote and one line end.
    request.newMessage = false;
    request.sectionName.clear();
    request.templateFile = dir.file("missing.tpl");
    EXPECT_EQ(prepare(index.get()), "JD>Hello\n\n");
}

TEST_F(PrepareReply, HeaderBlockBeforeTheQuote) {
    request.withHeader = true;
    IndexPtr index = messageIndex("Hello|");
    std::strcpy(index->current.subject, "Greetings");
    const std::string out = prepare(index.get());
    std::istringstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 7u) << out;
    EXPECT_EQ(lines[0], std::string(73, '='));
    EXPECT_NE(lines[4].find("Greetings"), std::string::npos);
    EXPECT_EQ(lines[6], "JD>Hello");
    EXPECT_EQ(index->current.status & 0x02, 0) << "the header alone does not mark the message saved";
}

// A reply of the replies list is edited again as it stands, without the
// closing lines.
TEST_F(PrepareReply, ReEditExportsTheReply) {
    for (bool folder : {false, true}) {
        IndexPtr index = messageIndex("My answer|---| \xFE QVX ZI 0.99r \xFE Some words|");
        if (folder)
            index->conf.folderMode = 2;  // a folder of replies
        else
            index->conf.replyMode = true;
        request.tearLineStyle = 1;
        const std::string out = prepare(index.get());
        EXPECT_EQ(out.find("My answer"), 0u) << out;
        EXPECT_EQ(out.find("QVX"), std::string::npos) << out;
        EXPECT_EQ(out.find("JD>"), std::string::npos) << out;
        EXPECT_EQ(index->editFirstIndex, 4);
    }
}

TEST_F(PrepareReply, WriteFailuresAreReportedAndKeepTheOldFile) {
    IndexPtr index = messageIndex("Hello|");
    dir.write("reply", "the user's earlier text\n");
    std::string error;
    simulateDiskFull(4);
    EXPECT_EQ(prepareReplyText(index.get(), config, request, &error), -1);
    simulateDiskFull(-1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TempDir::read(request.workFile), "the user's earlier text\n");
    EXPECT_EQ(fileLength(dir.file("reply.new").c_str()), -1) << "no temporary file is left";

    request.workFile = dir.file("no-such-dir/reply");
    error.clear();
    EXPECT_EQ(prepareReplyText(index.get(), config, request, &error), -1);
    EXPECT_NE(error.find("no-such-dir"), std::string::npos) << error;

    request.workFile = dir.file("reply");
    request.quoteFile = dir.file("no-such-dir/quote");
    error.clear();
    EXPECT_EQ(prepareReplyText(index.get(), config, request, &error), -1);
    EXPECT_NE(error.find("quote"), std::string::npos) << error;
}

}  // namespace
