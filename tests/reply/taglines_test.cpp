// Tests of taglines and the closing text: picking from the tagline file,
// reading a tagline back from a reply, the steal candidate, adding to the
// tagline file, and the tear lines in each style.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "core/core.h"
#include "reply/reply.h"
#include "tests/support/fixtures.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

// Message text with '|' standing for the QWK line end 0xE3.
std::string qwk(std::string text) {
    // The parameter is a copy, so the caller's string stays as it was. A '|' cannot be part of a
    // test's wanted text, since this loop turns it into a line end wherever it stands.
    for (char& c : text)
        if (c == '|') c = static_cast<char>(QWK_LINE_END);
    return text;
}

// A header index whose current message has the From field and text given
// (text in readable form, '|' = line end; CP437 bytes).
IndexPtr messageIndex(const std::string& readableText, const std::string& from = "JOHN DOE") {
    IndexPtr index(new HeaderIndex);
    // The field is zeroed over its whole size before the copy, so a short name is followed by zero
    // bytes. At most 25 bytes go in; a longer name is cut.
    std::memset(index->current.from, 0, sizeof index->current.from);
    std::memcpy(index->current.from, from.data(), std::min<std::size_t>(from.size(), 25));
    const std::string text = qwk(readableText);
    // One byte more than the text is allocated for the closing zero, and textLength below leaves
    // that byte out. The copy goes by size, so a zero byte inside the text survives, which the
    // test of the text "a\0b|" relies on.
    index->current.text = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(index->current.text.get(), text.data(), text.size());
    index->current.text[text.size()] = '\0';
    index->current.textLength = static_cast<std::int32_t>(text.size());
    return index;
}

const std::string kSquare = "\xE2\x96\xA0";  // U+25A0, CP437 0xFE in UTF-8

// ---------------------------------------------------------------------------
// The closing text

TEST(ClosingText, Styles) {
    // The style selects the layout, and optSU set to 1 drops " ZI 0.99r" from the name. Style 0
    // with the tagline Hello gives a line of underscores, then " * QVX ZI 0.99r * Hello" with no
    // line end behind it. Style 2 starts with a line end, which becomes an empty line under the
    // reply text.
    struct Case {
        const char* what;
        int style;
        int optSU;
        std::string tagline;
        std::string expected;
    } cases[] = {
        {"style 0: underscores and stars", 0, 0, "Hello", "___\n * QVX ZI 0.99r * Hello"},
        {"style 1: dashes and squares", 1, 0, "Hello", "---\n " + kSquare + " QVX ZI 0.99r " + kSquare + " Hello"},
        {"style 2: dots and a signature line", 2, 0, "Hello", "\n.. Hello\n-- QVX ZI 0.99r "},
        {"optSU leaves the version out", 1, 1, "Hello", "---\n " + kSquare + " QVX " + kSquare + " Hello"},
        {"optSU in style 2", 2, 1, "Hello", "\n.. Hello\n-- QVX "},
        {"a tagline file's '@' is not part of the tagline", 0, 0, "@Picked words", "___\n * QVX ZI 0.99r * Picked words"},
        {"an empty tagline", 0, 0, "", "___\n * QVX ZI 0.99r * "},
        {"a line end in the tagline cannot add a line", 2, 0, "one\ntwo", "\n.. one two\n-- QVX ZI 0.99r "},
        {"the tagline is used as it stands, '%' included", 0, 0, "100%s %n done",
         "___\n * QVX ZI 0.99r * 100%s %n done"},
    };
    // Styles 0 to 2 do not depend on the answered message, so a null index is valid input here.
    // The new AppConfig in each round keeps one case's settings out of the next.
    for (const Case& c : cases) {
        AppConfig config;
        config.tearLineStyle = c.style;
        config.optSU = c.optSU;
        config.tagline = c.tagline;
        EXPECT_EQ(buildClosingText(false, nullptr, config), c.expected) << c.what;
    }
}

// Style 11 and 12 choose by the answered message: a FidoNet address in its
// origin line gives style 0; a new message never looks.
TEST(ClosingText, AutomaticStyleFollowsTheFidoNetAddress) {
    // The macro state outlives a single call. It is emptied before each call in this test, so that
    // an address found for one message cannot decide the style for the next.
    macroState().targetAddress.clear();
    AppConfig config;
    config.tagline = "Hi";
    config.tearLineStyle = 11;
    // The parentheses hold zone 1, net 234, node 567, so style 11 has an address to find and takes
    // the underscore layout.
    IndexPtr fido = messageIndex("Hello|---| * Origin: The Board (1:234/567)|");
    EXPECT_EQ(buildClosingText(false, fido.get(), config), "___\n * QVX ZI 0.99r * Hi");
    macroState().targetAddress.clear();
    // The message is the same one, but the first argument now marks a new message, so its origin
    // line must not count. The first four characters are enough to tell the layouts apart: "---"
    // with a line end belongs to style 1.
    EXPECT_EQ(buildClosingText(true, fido.get(), config).substr(0, 4), "---\n") << "a new message: base 1";

    macroState().targetAddress.clear();
    // This origin line has no parentheses and no address, so a reply to it falls back to the
    // dashes, just as a call without a message does.
    IndexPtr plain = messageIndex("Hello|--- | * Origin: A board without an address|");
    EXPECT_EQ(buildClosingText(false, plain.get(), config).substr(0, 4), "---\n");
    macroState().targetAddress.clear();
    EXPECT_EQ(buildClosingText(false, nullptr, config).substr(0, 4), "---\n") << "no message: base 1";

    // Style 12 differs from 11 in its fallback, which is the dotted layout of style 2. With an
    // address both give style 0, and that is the side checked here.
    config.tearLineStyle = 12;
    macroState().targetAddress.clear();
    EXPECT_EQ(buildClosingText(false, fido.get(), config), "___\n * QVX ZI 0.99r * Hi") << "12 with an address: base 0";
    macroState().targetAddress.clear();
}

// ---------------------------------------------------------------------------
// Reading the tagline back from a reply being re-edited

TEST(RecoverTagline, FromTheClosingLines) {
    // The configured style tells which shape to expect: bullets around the program name for 0 and
    // 1, a ".." line above the signature for 2. Style 12 must accept both, since a reply may have
    // been given style 0. When the shape does not fit, the result is an empty string and not a
    // guess.
    struct Case {
        const char* what;
        int style;
        std::string text;  // CP437, '|' = line end
        std::string expected;
    } cases[] = {
        {"style 1 bullets", 1, "Body|---| \xFE QVX ZI 0.99r \xFE Some words|", "Some words"},
        {"style 0 bullets", 11, "Body|___| * QVX ZI 0.99r * Some words|", "Some words"},
        {"without the version", 1, "Body|---| \xFE QVX \xFE  Spaced words|", "Spaced words"},
        {"style 2", 2, "Body||.. Some words|-- QVX ZI 0.99r|", "Some words"},
        {"style 12, a new message", 12, "Body||.. Some words|-- QVX|", "Some words"},
        {"style 12, a reply: the automatic bullet lines", 12, "Body|___| * QVX * Some words|", "Some words"},
        {"a CP437 tagline comes back as UTF-8", 1, "B|---| \xFE QVX \xFE Gr\x81\xE1" "e|", "Gr\xC3\xBC\xC3\x9F" "e"},
        // Nothing to find
        {"no closing line", 1, "Just a text|with two lines|", ""},
        {"a bullet line without a second bullet", 1, "Body| \xFE QVX ZI 0.99r|", ""},
        {"style 2 without the dot line", 2, "Body|more|-- QVX|", ""},
        {"an empty text", 1, "", ""},
        {"a text without line ends", 1, "no line end at all", ""},
        {"style 2 with one line", 2, "-- QVX|", ""},
    };
    // The expected strings are UTF-8 while the texts are CP437, so the bullet 0xFE and the umlaut
    // case also check that the search runs on the message bytes and the result is converted.
    for (const Case& c : cases) {
        AppConfig config;
        config.tearLineStyle = c.style;
        IndexPtr index = messageIndex(c.text);
        EXPECT_EQ(recoverTagline(index.get(), config), c.expected) << c.what;
    }
    // Without a message there is nothing to search, and the result is empty whatever the style.
    AppConfig config;
    EXPECT_EQ(recoverTagline(nullptr, config), "");
}

// What buildClosingText writes, recoverTagline reads back (after the
// writer's conversion to CP437 and its line ends).
TEST(RecoverTagline, RoundTripsTheClosingText) {
    // The styles cover the three fixed layouts and the values from 10 up. A new message without an
    // index is passed, so the address lookup plays no part and each style uses its own fallback.
    for (int style : {0, 1, 2, 10, 11, 12}) {
        for (int optSU : {0, 1}) {
            AppConfig config;
            config.tearLineStyle = style;
            config.optSU = optSU;
            // The ':' and the '*' stand inside the tagline on purpose. Reading back must stop at
            // the bullet after the program name; taking the last '*' would leave just "in it". The
            // leading '@' is dropped on writing and so does not come back.
            config.tagline = "@A tagline, with: marks * in it";
            std::string closing = utf8ToCp437(buildClosingText(true, nullptr, config));
            std::string text = "Body text|" + closing + "|";
            // The line ends become '|' so that messageIndex can turn them into 0xE3. Blanks before
            // a line end are then removed until none is left: in style 2 the end "-- QVX ZI 0.99r
            // |" becomes "-- QVX ZI 0.99r|", and the reader must cope without that blank.
            for (char& c : text)
                if (c == '\n') c = '|';
            while (text.find(" |") != std::string::npos) text.replace(text.find(" |"), 2, "|");  // kept text
            IndexPtr index = messageIndex(text);
            EXPECT_EQ(recoverTagline(index.get(), config), "A tagline, with: marks * in it")
                << "style " << style << " optSU " << optSU;
        }
    }
}

// ---------------------------------------------------------------------------
// The steal candidate

TEST(TaglineCandidate, Cases) {
    struct Case {
        const char* what;
        std::string text;  // CP437, '|' = line end
        int line;
        std::string expected;
    } cases[] = {
        {"our own closing line of style 0", "Hello|___| * QVX ZI 0.99r * Some words|", 3, "Some words"},
        {"our own closing line of style 1", "Hello|---| \xFE QVX ZI 0.99r \xFE Some words|", 3, "Some words"},
        {"another reader's tagline", "Hi| \xFE SLMR 2.1a \xFE Nothing is foolproof.|", 2, "Nothing is foolproof."},
        {"an origin line and other lines are passed over", "Hi| * RM * Tagline text|--- Mailer| * Origin: Board (1:2/3)|",
         2, "Tagline text"},
        {"empty lines are passed over", "Hi| * RM * Tagline text|||", 2, "Tagline text"},
        {"two blanks and '*': the reader's name ends at the next '*'", "Hi|  * OLX 1.0 * Words of wisdom|", 2,
         "Words of wisdom"},
        {"' X ' lines end their prefix at the next 'X'", "Hi| X Reader X Ex marks the spot|", 2, "Ex marks the spot"},
        {"a ':' ends the prefix", "Hi| * Tag: colon text|", 2, "colon text"},
        {"0xFA ends the prefix", "Hi| * RM \xFA Dotted|", 2, "Dotted"},
        {"a dotted tagline above a tear line, ':' kept", "Hi|... CAUTION: under construction.|--- OffLine Pro 2.0|", 2,
         "CAUTION: under construction."},
        {"our own dotted closing", "Hi||.. Some words|-- QVX ZI 0.99r |", 3, "Some words"},
        {"an ellipsis inside a sentence is no tagline", "Hi|Well... maybe|", 2, "Well... maybe"},
        {"a prefix without a mark: the whole line", "Hi| * Just words here|", 2, " * Just words here"},
        // No tagline line: the last line, its address in parentheses cut
        {"no tagline line: the last line", "Hello|Regards, Pat|", 2, "Regards, Pat"},
        {"the last line's closing parentheses go", "Hello|Pat Smith (1:234/567)|", 2, "Pat Smith"},
        {"a trailing empty line does not hide the last text", "Hello|Regards, Pat||", 2, "Regards, Pat"},
        {"a last line without a line end counts", "Hello|Regards, Pat", 2, "Regards, Pat"},
        {"a text without line ends", "one line only", 1, "one line only"},
        {"CP437 comes out as UTF-8", "Hi| * \xE1" "ber: Gr\x81\xE1" "e|", 2, "Gr\xC3\xBC\xC3\x9F" "e"},
    };
    for (const Case& c : cases) {
        // The lookup takes no configuration, so it has to recognise the shapes of the closing
        // lines from the text alone, whichever reader wrote them.
        IndexPtr index = messageIndex(c.text);
        const TaglineCandidate found = taglineCandidate(index.get());
        EXPECT_EQ(found.line, c.line) << c.what;
        EXPECT_EQ(found.text, c.expected) << c.what;
        // The count and the list are two views of the same text and must agree, whichever line was
        // chosen.
        EXPECT_EQ(found.lineCount, static_cast<int>(found.lines.size())) << c.what;
    }
}

TEST(TaglineCandidate, NothingToOfferFromAnEmptyMessage) {
    // With no lines at all the line number is 0, which cannot be mistaken for a real line because
    // those start at 1. A missing text and a missing index must give a count of 0 as well.
    IndexPtr empty = messageIndex("");
    EXPECT_EQ(taglineCandidate(empty.get()).lineCount, 0);
    EXPECT_EQ(taglineCandidate(empty.get()).line, 0);
    IndexPtr noText(new HeaderIndex);  // a message read without its text
    EXPECT_EQ(taglineCandidate(noText.get()).lineCount, 0);
    EXPECT_EQ(taglineCandidate(nullptr).lineCount, 0);
    // Zero bytes inside the text stay inside their line.
    IndexPtr nul = messageIndex(std::string("a\0b|", 4));
    // The length 4 is given above because a string built from the literal alone would end at the
    // zero byte. The byte comes out as a blank, giving the single line "a b".
    EXPECT_EQ(taglineCandidate(nul.get()).lines, std::vector<std::string>{"a b"});
}

// ---------------------------------------------------------------------------
// The tagline file

TEST(PickTagline, FromTheFileOrTheSetting) {
    TempDir dir;
    // The empty line between the second and third tag must not come up as a pick, so three
    // taglines are expected from four lines.
    const std::string file = dir.write("tags.txt", "First tag\nSecond tag\n\nThird tag\n");
    AppConfig config;
    config.tagline = "A fixed tagline";
    // Without a leading '@' the setting is the tagline itself, and no list needs to be loaded.
    EXPECT_EQ(pickTagline(config), "A fixed tagline");

    // The '@' marks the rest of the setting as a file name. The list is loaded by hand here, as
    // pickTagline is given a config that is already set up.
    config.tagline = "@" + file;
    config.taglineList = std::make_unique<LineFile>(file.c_str());
    const std::set<std::string> all = {"First tag", "Second tag", "Third tag"};
    // Sixty picks from three lines go round 20 times in mode 0, so the full set must be seen. For
    // mode 1 the test asks no more than that a pick comes from the file.
    for (int mode : {0, 1}) {
        config.taglinePickMode = mode;
        std::set<std::string> seen;
        for (int i = 0; i < 60; ++i) {
            const std::string picked = pickTagline(config);
            EXPECT_TRUE(all.count(picked)) << picked;
            seen.insert(picked);
        }
        if (mode == 0) {
            EXPECT_EQ(seen, all) << "in turn, every line comes up";
        }
    }
    // In turn: each pick is the line after the one before.
    config.taglinePickMode = 0;
    const std::string order[] = {"First tag", "Second tag", "Third tag"};
    // The loops above leave the position in the list unknown, so the first pick sets the starting
    // point and the five after it are compared with their predecessor. Five steps through three
    // lines pass the end of the list at least once.
    std::string previous = pickTagline(config);
    for (int i = 0; i < 5; ++i) {
        const std::string next = pickTagline(config);
        int p = 0;
        while (order[p] != previous) ++p;
        // After the third tag p is 2, and (2 + 1) % 3 is 0, so the first tag is due again.
        EXPECT_EQ(next, order[(p + 1) % 3]);
        previous = next;
    }
}

TEST(PickTagline, EmptyOrMissingFileGivesNothing) {
    TempDir dir;
    // A file of empty lines holds no tagline, and it must act like a file that does not exist: an
    // empty string and no failure.
    const std::string empty = dir.write("empty.txt", "\n\n");
    for (const std::string& file : {empty, dir.file("missing.txt")}) {
        AppConfig config;
        config.tagline = "@" + file;
        config.taglineList = std::make_unique<LineFile>(file.c_str());
        EXPECT_EQ(pickTagline(config), "") << file;
    }
    // Here the setting names a file but no list was loaded, so the list pointer is null when
    // pickTagline runs.
    AppConfig unloaded;
    unloaded.tagline = "@nowhere.txt";
    EXPECT_EQ(pickTagline(unloaded), "");
}

TEST(AddTagline, AppendsToTheFileAndTheList) {
    TempDir dir;
    const std::string file = dir.write("tags.txt", "Old tag\n");
    AppConfig config;
    config.tagline = "@" + file;
    config.taglineList = std::make_unique<LineFile>(file.c_str());
    std::string error;
    // Blanks around the tagline are removed. In the next call the line end inside becomes a blank,
    // since it would otherwise add two taglines to the file.
    EXPECT_EQ(addTagline(config, "  New tag  ", &error), 0) << error;
    EXPECT_EQ(addTagline(config, "Two\nlines", &error), 0) << error;
    EXPECT_EQ(TempDir::read(file), "Old tag\nNew tag\nTwo lines\n");
    // The loaded list must grow together with the file, so that a new tagline can be picked
    // without loading the file again. The comparison through a set leaves the order in the list
    // open.
    EXPECT_EQ(config.taglineList->lineCount, 3);
    std::set<std::string> listed;
    for (const char* line : config.taglineList->lines) listed.insert(line);
    EXPECT_EQ(listed, (std::set<std::string>{"Old tag", "New tag", "Two lines"}));

    // What the file reader cannot take as one line is cut, never at half a
    // character.
    std::string longText;
    for (int i = 0; i < 70; ++i) longText += "\xC3\xA9";  // 140 bytes of é
    // Of the 140 bytes 128 are kept, which is 64 whole characters of two bytes.
    EXPECT_EQ(addTagline(config, longText, &error), 0);
    // A second reader loads the file from disk. It must count 4 lines, which shows that the long
    // tagline was not split into two.
    LineFile reread(file.c_str());
    EXPECT_EQ(reread.lineCount, 4);
    EXPECT_EQ(TempDir::read(file), "Old tag\nNew tag\nTwo lines\n" + longText.substr(0, 128) + "\n");

    // Once the blanks are removed nothing is left to add, and that counts as an error with a
    // message.
    EXPECT_EQ(addTagline(config, "   ", &error), -1);
    EXPECT_FALSE(error.empty());
}

TEST(AddTagline, FailuresAreReported) {
    TempDir dir;
    // This config names no tagline file, so there is no place to add to.
    AppConfig none;
    std::string error;
    EXPECT_EQ(addTagline(none, "Words", &error), -1);
    EXPECT_FALSE(error.empty());

    AppConfig config;
    // The directory does not exist, so the file cannot be created. The message has to name the
    // file, and the count of 0 shows that the list does not take a line that was not written.
    const std::string file = dir.file("no-such-dir/tags.txt");
    config.tagline = "@" + file;
    config.taglineList = std::make_unique<LineFile>(file.c_str());
    error.clear();
    EXPECT_EQ(addTagline(config, "Words", &error), -1);
    EXPECT_NE(error.find("tags.txt"), std::string::npos) << error;
    EXPECT_EQ(config.taglineList->lineCount, 0);
}

// ---------------------------------------------------------------------------
// The whole road: the quote prepared, the reply written with its closing
// text by the real writer, read back from the reply file; its tagline is
// found again by the re-edit and by the steal command, and the re-edit
// gives the text without the closing lines.

TEST(TaglineRoundTrip, ThroughTheReplyFile) {
    struct Case {
        int style;
        int optSU;
        std::string tearLine;  // the line under the text, CP437
    } cases[] = {
        {1, 0, "---"}, {0, 0, "___"}, {11, 0, "___"}, {2, 0, ""},
        {12, 1, "___"},  // automatic: the FidoNet origin gives a reply style 0

    };
    // Each round has its own directory, packet and index, so a reply file from one style is not
    // there for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " optSU " << c.optSU);
        TempDir dir;
        qwkbuild::PacketDesc desc;
        desc.conferences = {{7, "General"}};
        qwkbuild::MessageDesc m;
        m.number = 42;
        m.conference = 7;
        m.from = "JOHN DOE";
        m.to = "TEST USER";
        m.subject = "Question";
        // The origin line with its address is what turns the automatic styles 11 and 12 into style
        // 0 for this reply.
        m.lines = {"How are you?", "---", " * Origin: The Board (1:234/567)"};
        desc.messages.push_back(m);
        qwkbuild::writePacketFiles(dir.path(), desc);
        IndexPtr index(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        ASSERT_TRUE(index);
        // The conference is found by the start of its display line, where the number 7 is shown as
        // "007" behind two blanks.
        for (const char* line : index->confDisplay)
            if (std::strncmp(line, "  007", 5) == 0) {
                ASSERT_EQ(0, openConference(index.get(), line, 7, 0, ""));
            }
        setCurrentIndex(index.get(), 0);
        ASSERT_EQ(0, readNextMessage(index.get(), 0, TEXT_READ));
        macroState().targetAddress.clear();

        AppConfig config;
        config.tearLineStyle = c.style;
        config.optSU = c.optSU;
        config.optSMW = 0;
        // The literal is split before the e because a hex escape takes in each hex digit that
        // follows; unsplit, \x9F and the e would be read as one number too large for a char.
        config.tagline = "@Gr\xC3\xBC\xC3\x9F" "e: 100% \xE2\x96\xA0 fine";  // a ':', a '%' and a square
        ReplyTextRequest prepare;
        // The %s takes the initials of the writer, so a quoted line from JOHN DOE starts with
        // "JD>". With the 12 characters of "How are you?" that makes the 15 compared below.
        prepare.quotePrefix = "%s>";
        prepare.tearLineStyle = c.style;
        prepare.workFile = dir.file("reply");
        std::string error;
        ASSERT_EQ(prepareReplyText(index.get(), config, prepare, &error), 0) << error;
        const std::string quoted = TempDir::read(prepare.workFile);
        ASSERT_EQ(quoted.substr(0, 15), "JD>How are you?");
        // This stands in for the user's editor: the answer is added under the quote in the same
        // work file that writeReply then reads.
        dir.write("reply", quoted + "Fine, thanks.\n");

        ReplyRequest request;
        request.textFile = prepare.workFile;
        request.replyFile = "TESTBBS.msg";
        // The closing text must be built while the answered message is still the current one,
        // because the automatic styles look at its origin line. After openReplies below, the
        // current message is the stored reply.
        request.closingText = buildClosingText(false, index.get(), config);
        ASSERT_GE(writeReply(index.get(), config, request, &error), 0) << error;

        ASSERT_EQ(1, openReplies(index.get(), 0));
        setCurrentIndex(index.get(), 0);
        ASSERT_EQ(0, readNextMessage(index.get(), 0, TEXT_READ));
        const std::string text(index->current.text.get(), static_cast<std::size_t>(index->current.textLength));
        const std::string expectedTagline = "Gr\xC3\xBC\xC3\x9F" "e: 100% \xE2\x96\xA0 fine";
        // Styles with a tear line must have it straight under the answer. Style 2 has none, so an
        // empty line, seen as two line ends in a row, comes before the dots.
        if (!c.tearLine.empty()) {
            EXPECT_NE(text.find("Fine, thanks.\xE3" + c.tearLine + "\xE3"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("Fine, thanks.\xE3\xE3.. "), std::string::npos) << text;
        }
        EXPECT_EQ(recoverTagline(index.get(), config), expectedTagline);
        if (!c.tearLine.empty()) {
            EXPECT_EQ(taglineCandidate(index.get()).text, expectedTagline);
        }

        // The re-edit: the reply's own text, less the closing lines.
        prepare.workFile = dir.file("again");
        // Now the reply itself is current. Its quoted lines must keep one "JD>" and not be quoted
        // a second time, and the program name must be gone together with the closing lines.
        ASSERT_EQ(prepareReplyText(index.get(), config, prepare, &error), 0) << error;
        const std::string again = TempDir::read(prepare.workFile);
        EXPECT_EQ(again.substr(0, 15), "JD>How are you?");
        EXPECT_NE(again.find("Fine, thanks."), std::string::npos) << again;
        EXPECT_EQ(again.find("QVX"), std::string::npos) << again;
    }
    // The address found for the last case would otherwise stay in the shared state after this
    // test.
    macroState().targetAddress.clear();
}

}  // namespace
