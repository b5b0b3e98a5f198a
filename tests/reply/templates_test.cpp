// Tests of reply templates and the macro language: template sections and
// parts, every macro, layout and case state, V texts, RANDOM/SELECT, the
// address rules, the text line helpers, and that data from a message or a
// file is never taken for macros.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "reply/reply.h"
#include "tests/support/fixtures.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

// A blank-padded QWK field of size - 1 characters.
void setField(char* f, std::size_t size, std::string_view value) {
    // The size counts the closing zero. For a field of 26 bytes, JOHN DOE is followed by 17 blanks
    // and the zero; a value of more than 25 characters is cut.
    std::memset(f, ' ', size - 1);
    f[size - 1] = '\0';
    std::memcpy(f, value.data(), std::min(value.size(), size - 1));
}

// A current message as the header index holds it after reading, and the
// configuration the macros see. Text lines are CP437, each ended by 0xE3.
struct Message {
    // Building a Message also resets the shared macro state, so two of them cannot be used side by
    // side with separate states. A test that needs a preset address has to store it after the
    // Message is built.
    HeaderIndex index;
    AppConfig config;

    Message() {
        CurrentMessage& m = index.current;
        m.statusChar = ' ';
        setField(m.number, sizeof m.number, "1234");
        setField(m.date, sizeof m.date, "12-24-25");
        setField(m.time, sizeof m.time, "18:30");
        setField(m.to, sizeof m.to, "JANE Q ROE");
        setField(m.toCopy, sizeof m.toCopy, "ALL");
        setField(m.from, sizeof m.from, "JOHN DOE");
        setField(m.subject, sizeof m.subject, "Hello there");
        setField(m.reference, sizeof m.reference, "1200");
        m.conference = 7;
        index.userName = "PAT USER";
        index.bbsId = "MYBBS";
        // A waiting case or alignment, or an address found by an earlier test, would otherwise
        // change the first expansion made with this message.
        macroState() = MacroState{};
    }

    // Calling this again replaces the earlier text. Without a call the message has no text at all,
    // which is a different case from an empty one.
    void text(const std::vector<std::string>& lines) {
        std::string t;
        for (const std::string& l : lines) t += l + "\xE3";
        rawText(t);
    }
    // The bytes go in as given, with no line end added, so a test can leave the last line open or
    // pass broken data.
    void rawText(const std::string& bytes) {
        index.current.text = std::make_unique<char[]>(bytes.size() + 1);
        std::memcpy(index.current.text.get(), bytes.data(), bytes.size());
        index.current.text[bytes.size()] = '\0';
        index.current.textLength = static_cast<std::int32_t>(bytes.size());
    }

    // The line is a copy that expandMacros rewrites in place. The macro state stays between calls,
    // so a second call on the same message goes on where the first one stopped.
    std::string expand(std::string line) {
        expandMacros(line, &index, config);
        return line;
    }
};

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Local time is used, to compare with the clock macros. The length returned by strftime sets the
// length of the string.
std::string now(const char* format) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[64];
    return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &tm));
}

// Sets the home directory (where relative RANDOM files are found) for the
// life of a test.
struct Home {
    // The old path is saved before the new one is set, and the destructor puts it back even when
    // an ASSERT leaves the test early. Declared after the TempDir, a Home is destroyed first, so
    // the path is restored before the directory object goes.
    explicit Home(const std::string& path) : saved(g.homePath) { g.homePath = path; }
    ~Home() { g.homePath = saved; }
    std::string saved;
};

// ---------------------------------------------------------------------------
// Macros

TEST(Macros, TableOfCases) {
    struct Case {
        const char* line;
        std::string expected;
    };
    // Columns count from 1. Hello takes 5, so @COL:20@ adds 14 blanks and the X lands in column
    // 20. A negative number cuts from the end: -3 leaves AB of ABCDE, and -9 cuts no more than
    // there is. @RCOL@ without a number ends Title in column 80, and @CENTER@ puts (80 - 5) / 2 =
    // 37 blanks before it. With @RCOL:10@ the value must end in column 9, so JOHN leaves room for
    // the 5 characters "A lon".
    const Case cases[] = {
        // Message fields; the blanks of a field go when nothing follows
        {"Hi @FROMFIRST@!", "Hi JOHN!"},
        {"@FROM@ wrote", "JOHN DOE wrote"},
        {"@FROMLAST@|@TOFIRST@|@TOLAST@", "DOE|ALL|ALL"},
        {"@TARGETTO@|@TARGETTOFIRST@|@TARGETTOLAST@", "JANE Q ROE|JANE|ROE"},
        {"[@TO@]", "[ALL]"},
        {"@SUBJECT@", "Hello there"},
        {"@MSGNUMBER@ @MSGDATE@ @MSGTIME@ @MSGREFNBR@", "1234 12-24-25 18:30 1200"},
        {"@MSGSTATUS@", "PUBLIC"},
        {"@USERNAME@ on @BBSID@, conference @CONFNUM@", "PAT USER on MYBBS, conference 7"},
        {"@VERSION@", "ZI 0.99r"},
        {"@from@ @Subject@", "JOHN DOE Hello there"},  // names in any case
        // Case: the next value only
        {"@MIX@@FROM@", "John Doe"},
        {"@LOWER@@FROM@ @FROM@", "john doe JOHN DOE"},
        {"@UPPER@@SUBJECT@", "HELLO THERE"},
        {"@UPPER@x @LOWER@y", "x y"},  // no value: the state waits (checked below)
        // Layout
        {"Hello@COL:20@X", "Hello" + blanks(14) + "X"},
        {"ABCDE@COL:-3@X", "ABX"},
        {"ABCDE@COL:-9@X", "X"},
        {"ABC@COL:0@X", "ABCX"},
        {"Title@CENTER@", blanks(37) + "Title"},
        {"Title@RCOL@", blanks(75) + "Title"},
        {"@RCOL:30@@MSGDATE@", blanks(21) + "12-24-25"},  // last character in column 29
        {"@CENTER:20@@FROMFIRST@", blanks(17) + "JOHN"},
        {"A long line of text@RCOL:10@@FROMFIRST@", "A lonJOHN"},  // cut to make room
        // Escapes, unknown macros, lone '@'
        {"\\@FROM\\@", "@FROM@"},
        {"\\@FROM\\@ and @FROMFIRST@", "@FROM@ and JOHN"},  // an escape stays an '@'
        {"@FOO@ and @FOO:1@", "@FOO@ and @FOO:1@"},
        {"me@example.com", "me@example.com"},
        {"@", "@"},
        {"@@", "@@"},
        {"a \\ b", "a \\ b"},
        {"@123456789012345678901234567890@", "@123456789012345678901234567890@"},
        {"@1234567890123456789012345678901@", "@1234567890123456789012345678901@"},
        {"@RANDOM@ @select@", "RANDOM select"},
        // V texts
        {"@V3@", "Regards, JOHN"},
        {"@v3@!", "Regards, JOHN!"},
        {"[@V4@]", "[]"},  // not set
        {"@V5@", "plain text"},
    };
    // A fresh Message for each line matters here, because a case such as "@UPPER@x @LOWER@y" ends
    // with a state still waiting for a value.
    for (const Case& c : cases) {
        Message msg;
        // The digit in a V macro is the index into vTexts. Text 3 has a macro of its own, which
        // must be expanded too, and text 4 stays unset.
        msg.config.vTexts[3] = "Regards, @FROMFIRST@";
        msg.config.vTexts[5] = "plain text";
        EXPECT_EQ(msg.expand(c.line), c.expected) << c.line;
    }
}

TEST(Macros, CaseAndAlignmentWaitForTheNextValueAcrossLines) {
    Message msg;
    // The line comes out empty, but both settings are kept for the next call.
    EXPECT_EQ(msg.expand("@UPPER@@RCOL:10@"), "");
    // The first subject takes the waiting upper case and alignment. Its 11 characters are wider
    // than the 9 columns the alignment allows, so no blanks come before it. The second subject is
    // shown unchanged.
    EXPECT_EQ(msg.expand("@SUBJECT@ @SUBJECT@"), "HELLO THERE Hello there");
    EXPECT_EQ(msg.expand("@LOWER@@FOO@@FROM@"), "@FOO@JOHN DOE");  // an unknown macro ends it
    // V1 is not set here and adds nothing, so the waiting case passes on to the name.
    EXPECT_EQ(msg.expand("@MIX@@V1@@FROM@"), "John Doe");           // a V text does not
}

TEST(Macros, ClockValues) {
    Message msg;
    // The clock may move to the next minute or day during the expansion. The expected text is
    // taken before and after, and a match with either one is enough.
    std::string before = now("%m/%d/%y|%y%m%d|%j|%H:%M|%I:%M");
    std::string got = msg.expand("@DATE@|@YYMMDD@|@JULIAN@|@TIME24@|@TIME@");
    std::string after = now("%m/%d/%y|%y%m%d|%j|%H:%M|%I:%M");
    EXPECT_TRUE(got == before || got == after) << got;

    const std::vector<std::string> days = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
    // The day is compared with a fixed list of English names, so the test holds no matter on which
    // day it runs.
    EXPECT_NE(std::find(days.begin(), days.end(), msg.expand("@DAY@")), days.end());
    std::string ampm = msg.expand("@AMPM@");
    EXPECT_TRUE(ampm == "AM" || ampm == "PM") << ampm;
}

TEST(Macros, StatusTexts) {
    // The received mark changes '-' and '+' only by a suffix. A character with no meaning, here
    // '~', counts as public.
    const std::pair<char, const char*> cases[] = {
        {' ', "PUBLIC"}, {'-', "PUBLIC (RCVD)"}, {'*', "PRIVATE"}, {'+', "PRIVATE (RCVD)"}, {'~', "PUBLIC"}};
    for (auto [status, text] : cases) {
        Message msg;
        msg.index.current.statusChar = status;
        EXPECT_EQ(msg.expand("@MSGSTATUS@"), text) << status;
    }
}

// Message data is CP437; the output is UTF-8 and columns count characters.
TEST(Macros, Cp437ValuesBecomeUtf8AndColumnsCountCharacters) {
    Message msg;
    // The bytes 0x90 and 0x9A are the CP437 codes of the two accented capitals. Each becomes two
    // bytes in UTF-8, so counting bytes would go wrong in the column checks below.
    setField(msg.index.current.from, 26, "JOS\x90 M\x9A" "LLER");  // JOSÉ MÜLLER
    setField(msg.index.current.subject, 26, "\xE3\xE3 pi");         // 0xE3 is a letter here
    EXPECT_EQ(msg.expand("@FROM@"), "JOSÉ MÜLLER");
    EXPECT_EQ(msg.expand("@MIX@@FROM@"), "José Müller");
    EXPECT_EQ(msg.expand("@LOWER@@FROM@"), "josé müller");
    // Two case macros in a row do not add up: the later one replaces the one that was waiting.
    EXPECT_EQ(msg.expand("@UPPER@@LOWER@@FROM@"), "josé müller");
    // The first name is 4 characters but 5 bytes. Three blanks bring the X to column 8; a count of
    // bytes would give two.
    EXPECT_EQ(msg.expand("@FROMFIRST@@COL:8@X"), "JOSÉ   X");
    // The name has 11 characters and must end in column 12, which leaves one blank in front. Its
    // 13 bytes would leave none.
    EXPECT_EQ(msg.expand("@RCOL:13@@FROM@"), " JOSÉ MÜLLER");
    EXPECT_EQ(msg.expand("ÄÖÜ@COL:3@X"), "ÄÖX");
    EXPECT_EQ(msg.expand("@SUBJECT@"), "ππ pi");
    EXPECT_EQ(msg.expand("@UPPER@@SUBJECT@"), "ππ PI");
}

TEST(Macros, ConferenceAndBoardComeFromThePacket) {
    TempDir dir;
    qwkbuild::PacketDesc desc;
    desc.bbsId = "ACMEBBS";
    desc.userName = "PAT READER";
    // The number 12 and the name differ from the position in the list, so @CONFNUM@ cannot pass by
    // giving an index instead of the conference number.
    desc.conferences = {{0, "Main"}, {12, "C++ Talk"}};
    qwkbuild::MessageDesc m;
    m.conference = 12;
    m.number = 77;
    m.from = "ALICE SMITH";
    m.to = "PAT READER";
    m.subject = "Templates";
    m.lines = {"Hello Pat,", "Reply-To: alice@example.org"};
    desc.messages.push_back(m);
    qwkbuild::writePacketFiles(dir.path(), desc);
    IndexPtr index(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    ASSERT_NE(index, nullptr);
    std::string confLine;
    // The display line is found by the conference name, and openConference is then given that line
    // as it is shown.
    for (const std::string& l : items(index->confDisplay))
        if (l.find("C++ Talk") != std::string::npos) confLine = l;
    ASSERT_EQ(openConference(index.get(), confLine.c_str(), 1, 0, ""), 0) << confLine;
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);

    AppConfig config;
    // No Message is built in this test, so the shared state has to be reset by hand.
    macroState() = MacroState{};
    std::string line = "@CONFNAME@ (@CONFNUM@) on @BBSID@ for @USERNAME@: @TOFIRST@ from @FROMLAST@, "
                       "#@MSGNUMBER@ @INTERNET@";
    expandMacros(line, index.get(), config);
    EXPECT_EQ(line, "C++ Talk (12) on ACMEBBS for PAT READER: PAT from SMITH, #77 alice@example.org");
}

// ---------------------------------------------------------------------------
// Data is never scanned for macros; expansion is bounded

TEST(Macros, ValuesFromDataAreInsertedLiterally) {
    TempDir dir;
    Home home(dir.path());
    // The file really exists in the home directory. If a value were scanned again, its line would
    // turn up in the output, and the check below could see it.
    dir.write("secret.txt", "PRIVATE KEY LINE\n");
    dir.write("phrases.txt", "said @FROM@ and @V1@\n");

    struct Case {
        const char* what;
        const char* subject;
        std::vector<std::string> text;
        const char* line;
        std::string expected;
    };
    // In the last case the value @RANDOM and the template text behind it join into a complete
    // macro. It must stay plain text, so scanning has to go on behind an inserted value and not at
    // its start. The four words in the date case are split after the third, with no macro in them
    // expanded.
    const Case cases[] = {
        {"a subject naming a file", "@RANDOM:secret.txt@", {}, "@SUBJECT@", "@RANDOM:secret.txt@"},
        {"a subject naming itself", "@SUBJECT@ @SUBJECT@", {}, "Re: @SUBJECT@", "Re: @SUBJECT@ @SUBJECT@"},
        {"a subject naming a V text", "@V1@", {}, "@SUBJECT@", "@V1@"},
        {"a subject with an escape", "\\@FROM\\@", {}, "@SUBJECT@", "\\@FROM\\@"},
        {"a text subject", "x", {"Subject: @RANDOM:secret.txt@"}, "@ISUBJECT@", "@RANDOM:secret.txt@"},
        {"a text date", "x", {"Date: @FROM@ @FROM@ @FROM@ @FROM@"}, "@IDATE@|@ITIME@",
         "@FROM@ @FROM@ @FROM@|@FROM@"},
        {"an address", "x", {"Reply-To: @RANDOM:secret.txt@"}, "@INTERNET@", "@RANDOM:secret.txt@"},
        {"a random line", "x", {}, "@RANDOM:phrases.txt@", "said @FROM@ and @V1@"},
        {"a value next to template text", "@RANDOM", {}, "@SUBJECT@:secret.txt@", "@RANDOM:secret.txt@"},
    };
    for (const Case& c : cases) {
        Message msg;
        msg.config.vTexts[1] = "V ONE";
        setField(msg.index.current.subject, 26, c.subject);
        // Cases without lines leave the text unset, as the macro they test does not need it.
        if (!c.text.empty()) msg.text(c.text);
        std::string out = msg.expand(c.line);
        EXPECT_EQ(out, c.expected) << c.what;
        // This check does not depend on the expected strings, so a mistake in the table cannot
        // hide that the file was read.
        EXPECT_EQ(out.find("PRIVATE KEY"), std::string::npos) << c.what;
    }
}

TEST(Macros, TargetAddressIsInsertedLiterally) {
    TempDir dir;
    Home home(dir.path());
    dir.write("secret.txt", "PRIVATE KEY LINE\n");
    // The constructor resets the macro state, so the address is stored after it. @INTERNET@ must
    // then insert the stored address as plain characters, even though it has the form of a macro
    // and names a real file.
    Message msg;
    macroState().targetAddress = "@RANDOM:secret.txt@";
    EXPECT_EQ(msg.expand("@INTERNET@"), "@RANDOM:secret.txt@");
}

TEST(Macros, VTextsThatContainThemselvesEnd) {
    Message msg;
    // The inner V1 is met while V1 is being expanded, so it is left as it stands instead of
    // starting over.
    msg.config.vTexts[1] = "@V1@";
    EXPECT_EQ(msg.expand("@V1@"), "@V1@");

    // Two texts that double each other: the result is bounded.
    msg.config.vTexts[1] = "@V2@@V2@@V2@@V2@@V2@@V2@@V2@@V2@";
    msg.config.vTexts[2] = "@V1@@V1@@V1@@V1@@V1@@V1@@V1@@V1@";
    std::string out = msg.expand("@V1@@V2@");
    EXPECT_LT(out.size(), 1024u * 1024u);
    EXPECT_EQ(out.find_first_not_of("@V12"), std::string::npos);

    // A V text may name another once: that one is expanded too.
    msg.config.vTexts[1] = "@V2@ and @FROMFIRST@";
    msg.config.vTexts[2] = "@V3@";
    msg.config.vTexts[3] = "Cheers";
    EXPECT_EQ(msg.expand("@V1@"), "Cheers and JOHN");
}

TEST(Macros, LongExpansionsAreNeverCut) {
    Message msg;
    // Each value is 150 characters long and is inserted twice, so the line passes 300 characters.
    std::string v(150, 'v');
    msg.config.vTexts[0] = v;
    EXPECT_EQ(msg.expand("@V0@-@V0@-@FROM@"), v + "-" + v + "-JOHN DOE");

    std::string line;
    std::string expected;
    // Each round adds 15 characters to the line and 7 to the expected text, which takes the
    // expansion through 2000 replacements in a single line.
    for (int i = 0; i < 1000; ++i) {
        line += "@FROMFIRST@ \\@ ";
        expected += "JOHN @ ";
    }
    expected.pop_back();
    EXPECT_EQ(msg.expand(line + "!"), expected + " !");

    // A 10,000-character line without macros stays byte for byte.
    std::string plain(10000, 'x');
    // A lone '@' in the middle starts the search for a macro name but has no partner, so nothing
    // may be lost around it.
    plain[5000] = '@';
    EXPECT_EQ(msg.expand(plain), plain);
    // Counting back from the end works on a line of any length.
    EXPECT_EQ(msg.expand(std::string(10000, 'y') + "@COL:-3@X"), std::string(9997, 'y') + "X");
}

// Bad input: every macro on messages with broken or missing parts.
TEST(Macros, BadMessagesGiveEmptyOrPlainValues) {
    // Each macro is set between '<' and '>', so an empty value shows up as "<>" and the values
    // stay apart.
    std::string everyMacro;
    for (const char* name :
         {"BBSID", "CONFNAME", "CONFNUM", "DATE", "DAY", "TIME", "TIME24", "AMPM", "JULIAN", "YYMMDD", "FROM",
          "FROMFIRST", "FROMLAST", "TO", "TOFIRST", "TOLAST", "TARGETTO", "TARGETTOFIRST", "TARGETTOLAST", "SUBJECT",
          "MSGNUMBER", "MSGDATE", "MSGTIME", "MSGREFNBR", "MSGSTATUS", "USERNAME", "ISUBJECT", "IDATE", "ITIME",
          "UPPER", "LOWER", "MIX", "COL:5", "RCOL:9", "CENTER:4", "COL", "RCOL", "CENTER", "INTERNET", "FIDONET",
          "RIMEIDCODE", "RIMESITENO", "SELECT:/", "COL:99999999999999999999", "VERSION", "RANDOM:no-such-file"})
        everyMacro += std::string("<@") + name + "@>";

    // Bytes of zero and of 0xFF stand for a damaged packet, where a field has no blank padding to
    // find the end by.
    const std::string nuls(25, '\0');
    const std::string high(25, '\xFF');
    struct Case {
        const char* what;
        std::string field;  // every name field and the subject
        const char* text;   // nullptr: no text at all
    } cases[] = {
        {"no text", "JOHN DOE", nullptr},
        {"empty text", "JOHN DOE", ""},
        {"text without line ends", "JOHN DOE", "Subject: x\x01y Date: Mon, 1 Jan 2024 * Origin: (1:2/3)"},
        {"fields of NULs", nuls, "Date:\xE3"},
        {"fields of high bytes", high, "\xFF\xE3\xFF@From\xE3\xFF@Subject\xE3 * PostLink\xE3"},
        {"a From of blanks", std::string(25, ' '), "From:\xE3:\xE3(\xE3)\xE3"},
        {"a text of line ends", "A", "\xE3\xE3\xE3\xE3"},
    };
    for (const Case& c : cases) {
        Message msg;
        CurrentMessage& m = msg.index.current;
        for (char* f : {m.from, m.to, m.toCopy, m.subject}) std::memcpy(f, c.field.data(), 25);
        // A null pointer leaves the message without any text, while "" stores a text of length 0.
        // Both must be handled.
        if (c.text) msg.rawText(c.text);
        std::string out = msg.expand(everyMacro);
        // @VERSION@ follows the column macro with the 20-digit number. Finding its value shows
        // that the expansion went on past that number.
        EXPECT_NE(out.find("<ZI 0.99r>"), std::string::npos) << c.what;
        EXPECT_NE(out.find("<>"), std::string::npos) << c.what;  // the missing file
        // The limit makes sure that the huge column number is not turned into as many blanks.
        EXPECT_LT(out.size(), 20000u) << c.what;
    }

    // No index at all (no packet open): the message values are empty.
    macroState() = MacroState{};
    AppConfig config;
    std::string line = "[@FROM@][@INTERNET@][@VERSION@]";
    // With a null index the message macros give empty values and are still removed from the line.
    // The version does not come from a message and must appear as usual.
    expandMacros(line, nullptr, config);
    EXPECT_EQ(line, "[][][ZI 0.99r]");

    Message blank;
    // A name of blanks has no first or last word, and the waiting case is applied to an empty
    // value.
    setField(blank.index.current.from, 26, "");
    EXPECT_EQ(blank.expand("[@FROMFIRST@][@FROMLAST@][@MIX@@FROM@]"), "[][][]");
}

TEST(Macros, RandomAndSelectPickALineOfAFile) {
    TempDir dir;
    Home home(dir.path());
    // The byte order mark in front and the carriage return at the end must not become part of the
    // value. The empty line behind it is not a line to pick.
    dir.write("one.txt", "\xEF\xBB\xBFOnly line, caf\xC3\xA9\r\n\n");
    // The last line has no line end, and it has to be among the lines that can be drawn.
    dir.write("three.txt", "alpha\nbeta\ngamma");
    dir.write("empty.txt", "");
    dir.write("sub/deep.txt", "deep\n");
    Message msg;
    EXPECT_EQ(msg.expand("[@RANDOM:one.txt@]"), "[Only line, café]");
    // The name may contain a directory. It is looked up below the home path that the Home object
    // has set.
    EXPECT_EQ(msg.expand("[@SELECT:sub/deep.txt@]"), "[deep]");
    EXPECT_EQ(msg.expand("[@RANDOM:empty.txt@]"), "[]");
    EXPECT_EQ(msg.expand("[@RANDOM:missing.txt@]"), "[]");
    EXPECT_EQ(msg.expand("[@RANDOM:sub@]"), "[]");  // a directory
    std::vector<std::string> seen;
    for (int i = 0; i < 60; ++i) {
        std::string v = msg.expand("@SELECT:three.txt@");
        // ASSERT ends the test on a wrong value, so the list below can hold no more than the three
        // known lines.
        ASSERT_TRUE(v == "alpha" || v == "beta" || v == "gamma") << v;
        if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
    }
    EXPECT_EQ(seen.size(), 3u);  // all three turn up (chance of failing: below 1e-10)
    // The waiting upper case applies to a line from a file just as it does to a message field,
    // with the accented letter included.
    EXPECT_EQ(msg.expand("@UPPER@@RANDOM:one.txt@"), "ONLY LINE, CAFÉ");
}

// ---------------------------------------------------------------------------
// Address rules

TEST(Addresses, Rules) {
    struct Case {
        const char* what;
        const char* macro;
        const char* from;
        std::vector<std::string> text;
        const char* expected;
    };
    // An address ends at a blank, a bracket or an '@' after the node, so "1:234/567@fidonet" gives
    // "1:234/567". In the PostLink line the code is the word before the parentheses, and the
    // number is what follows the '#'. When no rule fits, the macro gives an empty string.
    const Case cases[] = {
        // INTERNET
        {"Reply-To wins", "INTERNET", "JOHN DOE", {"From: x@y.z", "Reply-To: alice@example.org"}, "alice@example.org"},
        {"Reply-To with a comment", "INTERNET", "JOHN DOE", {"reply-to:  bob@b.net (Bob)"}, "bob@b.net"},
        {"From with angle brackets", "INTERNET", "JOHN DOE", {"From: Carol Cee <carol@c.org>"}, "carol@c.org"},
        {"From with a comment", "INTERNET", "JOHN DOE", {"From: dave@d.org (Dave D)"}, "dave@d.org"},
        {"kludge From in the first ten lines", "INTERNET", "JOHN DOE", {"hi", "\xFF@FROM: Eve <eve@e.org>"},
         "eve@e.org"},
        {"the From field", "INTERNET", "frank@f.org", {"no address here"}, "frank@f.org"},
        {"last line in parentheses", "INTERNET", "JOHN DOE", {"text", "Mail me (gina@g.org)"}, "gina@g.org"},
        {"last line as it is", "INTERNET", "JOHN DOE", {"text", "hank@h.org"}, "hank@h.org"},
        {"last line without '@'", "INTERNET", "JOHN DOE", {"text", "(no address)"}, ""},
        {"nothing at all", "INTERNET", "JOHN DOE", {}, ""},
        // FIDONET
        {"origin line", "FIDONET", "JOHN DOE", {"text", " * Origin: The Board (1:234/567@fidonet)"}, "1:234/567"},
        {"origin with a three-digit zone", "FIDONET", "JOHN DOE", {" * Origin: X (123:45/6.7)", "---"}, "123:45/6.7"},
        {"origin without ')' uses the last line", "FIDONET", "JOHN DOE", {" * Origin: X", "SEEN-BY (2:5/6)"}, "2:5/6"},
        {"origin and no ')' anywhere", "FIDONET", "JOHN DOE", {" * Origin: X 1:2/3"}, ""},
        {"a cut line without ':' is whole", "FIDONET", "JOHN DOE", {" * Origin: X", "(abc)"}, "(abc"},
        {"From line with an address", "FIDONET", "JOHN DOE", {"From: 2:345/678", "text"}, "2:345/678"},
        {"REPLY kludge", "FIDONET", "JOHN DOE", {"a", " REPLY:  1:2/3@fidonet"}, "1:2/3"},
        {"REPLY after line 4 is not looked at", "FIDONET", "JOHN DOE", {"a", "b", "c", "d", "REPLY: 1:2/3"}, ""},
        // RIME
        {"PostLink site code", "RIMEIDCODE", "JOHN DOE", {"text", " * PostLink(tm) v1.07  ABCD (#1234) : RelayNet(tm)"},
         "ABCD"},
        {"PostLink site number", "RIMESITENO", "JOHN DOE", {" * Postlink(tm) v1.07  ABCD (#1234) : RelayNet(tm)"},
         "1234"},
        {"PostLink not on the last line", "RIMESITENO", "JOHN DOE", {" * PostLink x (#1) : y", "z"}, ""},
        {"PostLink without ':'", "RIMESITENO", "JOHN DOE", {" * PostLink x (#1)"}, ""},
    };
    for (const Case& c : cases) {
        Message msg;
        setField(msg.index.current.from, 26, c.from);
        msg.text(c.text);
        EXPECT_EQ(msg.expand(std::string("@") + c.macro + "@"), c.expected) << c.what;
        // The macro must leave its result in the shared state as well as in the line, even when
        // that result is empty.
        EXPECT_EQ(macroState().targetAddress, c.expected) << c.what;
    }
}

TEST(Addresses, TheFirstResultHoldsForTheMessage) {
    Message msg;
    msg.text({"Reply-To: someone@example.net", " * Origin: Board (1:234/567)"});
    // @INTERNET@ runs first and stores its address. @FIDONET@ then repeats it, although the origin
    // line has an address of its own.
    EXPECT_EQ(msg.expand("@INTERNET@ / @FIDONET@"), "someone@example.net / someone@example.net");

    // An empty result is stored too; the next macro then looks for itself.
    Message other;
    other.text({" * Origin: Board (1:234/567)"});
    // The first macro finds nothing, so the second one searches and stores 1:234/567. The third is
    // the same macro as the first, but now it gets the stored value.
    EXPECT_EQ(other.expand("[@INTERNET@] [@FIDONET@] [@INTERNET@]"), "[] [1:234/567] [1:234/567]");

    // One set by the header dialog is used as it is.
    Message set;
    set.text({"Reply-To: someone@example.net"});
    // The address has to be set after the Message is built, since building it clears the state. It
    // then wins over the Reply-To line in the text.
    macroState().targetAddress = "1:2/3";
    EXPECT_EQ(set.expand("@INTERNET@"), "1:2/3");
}

TEST(Macros, SubjectDateAndTimeFromTheText) {
    struct Case {
        std::vector<std::string> text;
        const char* expected;  // ISUBJECT|IDATE|ITIME
    };
    const Case cases[] = {
        {{"Date: Wed, 16 Dec 2026 14:51:08 +0000", "Subject: Re: macros"}, "Re: macros|Wed, 16 Dec 2026|14:51:08 +0000"},
        {{"Date: 16 Dec 2026 14:51:08", "Subject:tight"}, "tight|16 Dec 2026|14:51:08"},
        {{"Date: Wed, 16 Dec"}, "Hello there|Wed, 16 Dec|Wed, 16 Dec"},
        {{"Date:x"}, "Hello there|Date:x|Date:x"},
        {{"a", "b", "\xFF@SUBJECT:from kludge"}, "from kludge|12-24-25|18:30"},
        {{"a", "b", "c", "d", "\xFF@SUBJECT:too late"}, "Hello there|12-24-25|18:30"},
        {{}, "Hello there|12-24-25|18:30"},
    };
    for (const Case& c : cases) {
        Message msg;
        msg.text(c.text);
        EXPECT_EQ(msg.expand("@ISUBJECT@|@IDATE@|@ITIME@"), c.expected) << c.expected;
    }
}

// ---------------------------------------------------------------------------
// Text lines

TEST(TextLines, FindTextLine) {
    Message msg;
    // The prefix is compared without regard to case, and the limit counts lines from the end where
    // the search starts. "from: last" is the second line from the end, so a limit of 2 finds it
    // and 1 does not; -1 means no limit, and 0 looks at nothing. An empty prefix fits the first
    // line looked at.
    msg.text({"First line", "From: a@b.c", "middle", "from: last", "End"});
    struct Case {
        const char* prefix;
        bool fromEnd;
        int maxLines;
        const char* expected;
    } cases[] = {
        {"FROM:", false, -1, "From: a@b.c"},
        {"From:", true, -1, "from: last"},
        {"From:", false, 1, ""},
        {"From:", false, 2, "From: a@b.c"},
        {"From:", true, 2, "from: last"},
        {"From:", true, 1, ""},
        {"", false, -1, "First line"},
        {"", true, -1, "End"},
        {"", false, 0, ""},
        {"Nothing", false, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findTextLine(&msg.index, c.prefix, c.fromEnd, c.maxLines), c.expected) << c.prefix << c.fromEnd;

    msg.text({std::string(400, 'L')});
    // A found line is cut to 299 characters, so a caller may get less than the full line.
    EXPECT_EQ(findTextLine(&msg.index, "L", false, -1), std::string(299, 'L'));
    EXPECT_EQ(findTextLine(nullptr, "", false, -1), "");
}

TEST(TextLines, TextLine) {
    Message msg;
    std::string out = "old";
    // A message without text gives -1 both for a line and for the count, so -1 is different from a
    // text with no lines.
    EXPECT_EQ(textLine(&out, 1, 80, &msg.index), -1);  // no text
    EXPECT_EQ(textLine(&out, -1, 80, &msg.index), -1);

    msg.text({"one", "", "three and more"});
    // The line number -1 asks for the number of lines. Nothing is written then, so the output
    // pointer may be null and the size 0.
    EXPECT_EQ(textLine(nullptr, -1, 0, &msg.index), 3);
    EXPECT_EQ(textLine(&out, 1, 80, &msg.index), 1);
    EXPECT_EQ(out, "one");
    EXPECT_EQ(textLine(&out, 2, 80, &msg.index), 2);
    EXPECT_EQ(out, "");
    // The size counts a closing zero, as for a C buffer: 6 leaves room for the 5 characters of
    // "three".
    EXPECT_EQ(textLine(&out, 3, 6, &msg.index), 3);
    EXPECT_EQ(out, "three");
    EXPECT_EQ(textLine(&out, 4, 80, &msg.index), -1);
    EXPECT_EQ(textLine(&out, 0, 80, &msg.index), -1);

    // A last line without its line end is still a line.
    msg.rawText("one\xE3two");
    EXPECT_EQ(textLine(nullptr, -1, 0, &msg.index), 2);
    EXPECT_EQ(textLine(&out, 2, 80, &msg.index), 2);
    EXPECT_EQ(out, "two");
}

// ---------------------------------------------------------------------------
// Template files

const char kTemplate[] =
    ";; greeting for every reply\n"
    "Hi @FROMFIRST@!\n"
    ";; a comment inside\n"
    "$BODY\n"
    "Bye\n"
    "`Internet`\n"
    "Net head\n"
    "$body\n"
    "Net tail 1\n"
    "Net tail 2\n"
    "$BODY\n"
    "not part of it\n"
    "`Forward` with a comment\n"
    "Forwarded by @USERNAME@\n"
    "`NoBody`\n"
    "Just a head\n";

TEST(Templates, Parts) {
    TempDir dir;
    const std::string file = dir.write("qvx.tpl", kTemplate);
    // The head is what stands before $BODY and the tail what follows it, up to a second $BODY or
    // the next section. A part ended by $BODY keeps its last line end; a part ended by a section
    // or the end of the file loses it. An unknown name falls back to the default section for head
    // and tail, but for a forward it is an error.
    struct Case {
        int mode;
        const char* section;
        int result;
        const char* expected;
    } cases[] = {
        {TEMPLATE_HEAD, "", 0, "Hi JOHN!\n"},
        {TEMPLATE_TAIL, "", 0, "Bye"},
        {TEMPLATE_HEAD, "Internet", 0, "Net head\n"},
        {TEMPLATE_HEAD, "`internet`", 0, "Net head\n"},
        {TEMPLATE_TAIL, "INTERNET", 0, "Net tail 1\nNet tail 2\n"},
        {TEMPLATE_FORWARD, "Forward", 0, "Forwarded by PAT USER"},
        {TEMPLATE_HEAD, "NoBody", 0, "Just a head"},
        {TEMPLATE_TAIL, "NoBody", 0, ""},
        {TEMPLATE_HEAD, "Missing", 0, "Hi JOHN!\n"},  // the default section
        {TEMPLATE_TAIL, "Missing", 0, "Bye"},
        {TEMPLATE_FORWARD, "Missing", -1, ""},
        {TEMPLATE_HEAD, "Inter", 0, "Hi JOHN!\n"},  // names are whole
        {TEMPLATE_HEAD, "`", 0, "Hi JOHN!\n"},
        {TEMPLATE_FORWARD, "``", 0, "Hi JOHN!\n"},
    };
    for (const Case& c : cases) {
        Message msg;
        // The '<' is there to show that the part is added behind what the string already holds,
        // and that a failed call leaves it untouched.
        std::string out = "<";
        EXPECT_EQ(writeTemplatePart(c.mode, c.section, file, out, &msg.index, msg.config), c.result)
            << c.mode << c.section;
        EXPECT_EQ(out, std::string("<") + c.expected) << c.mode << c.section;
    }
}

TEST(Templates, OddFiles) {
    TempDir dir;
    // The files are named below without a directory, so they are found through the home path.
    Home home(dir.path());
    std::string longLine(10000, 'w');
    // Six characters are replaced by six, so the line stays 10000 long with the macro at offset
    // 9000. The rest starts again at 9006, which is where the expected string picks it up.
    longLine.replace(9000, 6, "@FROM@");
    dir.write("nosections.tpl", "line one\n;; hidden\nline two @SUBJECT@\n");
    dir.write("long.tpl", longLine + "\n$BODY\n");
    // The mark stands before the ";;", so it has to be skipped first; otherwise the comment line
    // would be taken as text and sent with the reply.
    dir.write("bom.tpl", "\xEF\xBB\xBF;; comment\r\nHi\r\n");
    dir.write("empty.tpl", "");
    // The default section ends at `Other` without a $BODY of its own, so it has a head and no
    // tail.
    dir.write("default-without-body.tpl", "Head only\n`Other`\nother head\n$BODY\nother tail\n");
    // Writing this file creates the directory "sub", which is then passed as a template name.
    dir.write("sub/x", "");
    struct Case {
        int mode;
        const char* file;
        int result;
        std::string expected;
    } cases[] = {
        {TEMPLATE_HEAD, "nosections.tpl", 0, "line one\nline two Hello there"},
        {TEMPLATE_TAIL, "nosections.tpl", 0, ""},
        {TEMPLATE_HEAD, "long.tpl", 0, longLine.substr(0, 9000) + "JOHN DOE" + longLine.substr(9006) + "\n"},
        {TEMPLATE_HEAD, "bom.tpl", 0, "Hi"},
        {TEMPLATE_HEAD, "empty.tpl", 0, ""},
        {TEMPLATE_FORWARD, "empty.tpl", 0, ""},
        {TEMPLATE_TAIL, "default-without-body.tpl", 0, ""},  // not the next section's tail
        {TEMPLATE_HEAD, "missing.tpl", -1, ""},
        {TEMPLATE_HEAD, "sub", -1, ""},  // a directory
        {TEMPLATE_HEAD, "", -1, ""},
    };
    for (const Case& c : cases) {
        Message msg;
        // The string starts out empty, so for the cases that return -1 the comparison also shows
        // that nothing was written before the failure.
        std::string out;
        EXPECT_EQ(writeTemplatePart(c.mode, "", c.file, out, &msg.index, msg.config), c.result) << c.file;
        EXPECT_EQ(out, c.expected) << c.file;
    }
}

}  // namespace
