// Tests of the message export: the message block (status and conference
// texts, header only, CP437 to UTF-8), saving, printing through the print
// command or into qvxpm.prn, and the work-file export in its three forms
// (re-edit with the closing lines left out and page breaks restored, copy,
// forward).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "tests/support/fixtures.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

// Tests message export against a small packet built in a temporary directory, comparing the
// resulting text or file with exact expected strings. The export calls act on whatever message
// sits in index->current, so a test first reads one there: SetUp loads the packet's message, while
// writeAndRead writes a reply, switches the index to the replies list and reads it back. The saved
// mark is kept apart, in the bookmark store. The helper here splits on line ends and keeps a last
// piece without one; "a\n" gives one line, "a\n\n" gives two.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

std::string numberedLines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "Line " + std::to_string(i) + "\n";
    return text;
}

// Each test gets its own fixture object, and with it its own directory, packet and index, so saved
// marks and replies do not carry over between tests. A fatal failure in SetUp skips the test body
// but still runs TearDown.
class Export : public ::testing::Test {
protected:
    void SetUp() override {
        config = createAppConfig();
        config->optSMW = 0;
        qwkbuild::PacketDesc desc;
        desc.conferences = {{7, "General"}};
        qwkbuild::MessageDesc m;
        m.number = 42;
        m.conference = 7;
        m.from = "M\x81LLER";  // CP437 u-umlaut
        m.to = "TEST USER";
        // The literal is split before "e" because a hex escape takes every hex digit that follows:
        // "\xE1e" would be read as one oversized escape. The name above needs no split, since "L"
        // is not a hex digit.
        m.subject = "Gr\x81\xE1" "e";
        m.reference = 41;
        m.lines = {"How are you?", "Stra\xE1" "e"};
        desc.messages.push_back(m);
        qwkbuild::writePacketFiles(dir.path(), desc);
        index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        ASSERT_TRUE(index);
        // Finds the list row of conference 7 by its padded number, since openConference takes the
        // row's text as well as the number. If no row matched, the loop would pass silently and no
        // conference would be opened.
        for (const char* line : index->confDisplay)
            if (std::strncmp(line, "  007", 5) == 0) {
                ASSERT_EQ(0, openConference(index.get(), line, 7, 0, ""));
            }
        readPacketMessage();
    }
    void TearDown() override {
        index.reset();
        destroyAppConfig(config);
    }
    // Makes the packet's only message current again, with its status as now stored. A failed
    // ASSERT here leaves only this helper, so the calling test would carry on.
    void readPacketMessage() {
        setCurrentIndex(index.get(), 0);
        ASSERT_EQ(0, readNextMessage(index.get(), 0, TEXT_READ));
    }
    // Asks the bookmark store, not index->current.status, so it sees a new mark without the
    // message being read again. The message at index 0 has bookmark 1.
    bool saved() { return bookmarkGet(index.get(), 1) & STATUS_SAVED; }

    // Writes a reply with the real writer and reads it back from the
    // replies list (reply n, 0-based).
    void writeAndRead(const std::string& text, const std::string& closing, int linesPerPart = 1, int n = 0) {
        ReplyRequest r;
        r.textFile = dir.write("reply", text);
        r.replyFile = "TESTBBS.msg";
        r.linesPerPart = linesPerPart;
        r.closingText = closing;
        r.newMessage = true;  // each one is added to the replies list
        std::string error;
        ASSERT_GE(writeReply(index.get(), *config, r, &error), 0) << error;
        // From here on the index shows the replies and no longer the packet's conference, so
        // index->current becomes a reply.
        ASSERT_EQ(1, openReplies(index.get(), 0));
        // n counts stored messages, not calls: a reply that was split takes one place per part,
        // and the next reply comes after all of them.
        setCurrentIndex(index.get(), n);
        ASSERT_EQ(0, readNextMessage(index.get(), 0, TEXT_READ));
    }
    // Uses EXPECT because ASSERT returns without a value and does not compile in a function that
    // returns a string. Repeated calls share one work file, so the comparisons hold only if each
    // export replaces what the one before it wrote.
    std::string exported(bool keepWhole, int tearLineStyle, const std::string& templateFile = "",
                         const std::string& note = "") {
        const std::string out = dir.file("work");
        std::string error;
        EXPECT_EQ(0, exportMessage(index.get(), *config, keepWhole, tearLineStyle, templateFile, note, out, &error))
            << error;
        return TempDir::read(out);
    }

    TempDir dir;
    IndexPtr index;
    AppConfig* config = nullptr;
};

// ---------------------------------------------------------------------------
// The message block

TEST_F(Export, BlockHasItsSixHeaderLinesAndTheTextInUtf8) {
    std::string out;
    EXPECT_EQ(0, writeMessageBlock(index.get(), out, false));
    const std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 9u) << out;
    EXPECT_EQ(lines[0], std::string(73, '='));
    EXPECT_EQ(lines[1], "   Date: 01-01-24  12:00                Message #: 42            TESTBBS");
    // Fields are padded to 25 characters, not bytes: the name has 6 characters and gets 19 blanks,
    // though it takes 7 bytes in UTF-8. Padding by bytes would give 18 and shift the right-hand
    // column. The subject likewise has 5 characters and 20 blanks.
    EXPECT_EQ(lines[2], "   From: M\u00fcLLER" + std::string(19, ' ') + "      Status: PUBLIC");
    EXPECT_EQ(lines[3], "     To: TEST USER" + std::string(16, ' ') + "      Ref #:  41      ");
    EXPECT_EQ(lines[4], "Subject: Gr\u00fc\u00dfe" + std::string(20, ' ') + "      Conf: General (7)");
    EXPECT_EQ(lines[5].size(), 73u);
    EXPECT_EQ(lines[5].substr(0, 5), "- - -");
    EXPECT_EQ(lines[5].back(), '-');
    EXPECT_EQ(lines[6], "How are you?");
    EXPECT_EQ(lines[7], "Stra\u00dfe");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n") << "the text's own line end, then one more";
    EXPECT_TRUE(saved());
}

TEST_F(Export, StatusAndConferenceTexts) {
    const struct {
        char status;
        std::uint16_t conference;
        const char* statusText;
        const char* conferenceText;
    } cases[] = {
        {'+', 7, "PRIVATE (RCVD)", "General (7)"},
        {'-', 7, "PUBLIC (RCVD)", "General (7)"},
        {' ', 7, "PUBLIC", "General (7)"},
        {'*', 7, "PRIVATE", "General (7)"},
        {'~', 9, "", " (9)"},  // unknown status; a conference the control file does not list
    };
    for (const auto& c : cases) {
        // The fields are changed in memory only, so each case must set both, or it would inherit
        // the previous case's values.
        index->current.statusChar = c.status;
        index->current.conference = c.conference;
        std::string out;
        writeMessageBlock(index.get(), out, true);
        const std::vector<std::string> lines = linesOf(out);
        ASSERT_EQ(lines.size(), 6u) << "the quote header is six lines";
        // Compares everything up to the line's end, so trailing blanks after the status would fail
        // the test too.
        EXPECT_EQ(lines[2].substr(lines[2].find("Status: ") + 8), c.statusText) << c.status;
        EXPECT_EQ(lines[4].substr(lines[4].find("Conf: ") + 6), c.conferenceText) << c.status;
    }
    EXPECT_FALSE(saved()) << "the header alone does not mark the message saved";
}

TEST_F(Export, SavingAppendsWholeBlocksAndReportsFailure) {
    ASSERT_EQ(0, saveMessage(index.get(), "save.txt"));  // relative: in the work directory
    ASSERT_EQ(0, saveMessage(index.get(), dir.file("save.txt")));
    const std::string text = TempDir::read(dir.file("save.txt"));
    std::string block;
    // Reads the message afresh, so the block used for comparison does not depend on what the two
    // saves left in index->current.
    readPacketMessage();
    writeMessageBlock(index.get(), block, false);
    // The relative and the absolute name lead to the same file, which therefore holds two blocks
    // with nothing between them.
    EXPECT_EQ(text, block + block);
    EXPECT_TRUE(saved());

    // A save file that cannot be written is an error, and nothing is marked.
    bookmarkClear(index.get(), 1);
    std::string error;
    EXPECT_EQ(-1, saveMessage(index.get(), "no/such/dir/save.txt", &error));
    EXPECT_NE(error.find("could not be saved"), std::string::npos) << error;
    // Meaningful only because the bookmark was cleared after the two successful saves; otherwise
    // their mark would still be set.
    EXPECT_FALSE(saved());
}

TEST_F(Export, PrintoutGoesToThePrintCommandOrIntoTheHomeDirectory) {
    std::string block;
    writeMessageBlock(index.get(), block, false);
    const std::string printout = "\n\n" + block + "\x12";

    // Without an input file, dd copies its standard input, which is where the print command
    // receives the text.
    config->textPR = "dd of=" + dir.file("printed") + " status=none";
    std::string warning, error;
    ASSERT_EQ(0, printMessage(index.get(), *config, dir.path(), &warning, &error)) << error;
    EXPECT_EQ(TempDir::read(dir.file("printed")), printout);
    EXPECT_TRUE(warning.empty()) << warning;
    EXPECT_TRUE(index->current.status & STATUS_SAVED) << "the message was read again with its new status";

    const struct {
        const char* command;
        const char* said;
    } fallbacks[] = {
        {"/nonexistent/printer -P x", "could not be started"},
        {"false", "failed (1)"},
        {"true", ""},  // reads nothing and ends: this process goes on
    };
    // Grows with each failed command because the fallback file is appended to: one printout after
    // the first case, two after the second, and still two after "true", which succeeds and so adds
    // nothing.
    std::string expected;
    for (const auto& c : fallbacks) {
        config->textPR = c.command;
        // Emptied for each command, so that the text found below cannot be left over from the
        // previous case.
        warning.clear();
        ASSERT_EQ(0, printMessage(index.get(), *config, dir.path(), &warning, &error)) << c.command;
        if (*c.said) {
            expected += printout;
            EXPECT_NE(warning.find(c.said), std::string::npos) << warning;
            EXPECT_NE(warning.find("qvxpm.prn"), std::string::npos) << warning;
        }
        EXPECT_EQ(TempDir::read(dir.file("qvxpm.prn")), expected) << c.command;
    }

    // Neither the printer nor the file: an error.
    config->textPR = "/nonexistent/printer";
    error.clear();
    EXPECT_EQ(-1, printMessage(index.get(), *config, dir.file("no/such/dir"), &warning, &error));
    EXPECT_NE(error.find("could not be printed"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// The work-file export

TEST_F(Export, ReEditLeavesOutTheClosingLines) {
    const struct {
        const char* what;
        std::string text;
        std::string closing;
        int style;
        std::string expected;
    } cases[] = {
        {"style 1: tear line and bullet line", "Body one\nBody two\n", "--- qvxpm\n * Origin: here", 1,
         "Body one\nBody two\n"},
        {"style 2: empty line, two dots, tear line", "Body one\nBody two\n", "\n..\n--- qvxpm", 2,
         "Body one\nBody two\n"},
        {"style 12 counts as 1", "Body\n", "--- qvxpm\n * Origin", 12, "Body\n"},
        {"style 12 on a new message closes with the dotted lines", "Body\n", "\n.. Hello\n-- QVX ZI 0.99r ", 12,
         "Body\n"},
        {"a reply of two lines", "--- qvxpm\n * Origin\n", "", 1, ""},
        {"a reply of one line", "Only\n", "", 1, ""},
        {"an empty reply", "", "", 1, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Style 1 takes off two lines whatever they say, and a shorter text simply comes out
        // empty. Style 12 has to look at the closing: the dotted one is three lines (empty, "..",
        // "--"), and removing only two would leave "Body\n\n" instead of "Body\n".
        writeAndRead(c.text, c.closing, 1, n++);
        EXPECT_EQ(exported(false, c.style), c.expected) << c.what;
    }
}

TEST_F(Export, ReEditOfASplitPartDropsTheMarkerAndRestoresThePageBreak) {
    writeAndRead(numberedLines(1, 98), "", 1, 0);
    EXPECT_EQ(exported(false, 1), numberedLines(1, 92).substr(0, numberedLines(1, 92).size() - 1));

    writeAndRead(numberedLines(1, 19) + ".pg\n" + numberedLines(21, 80), "", 50, 2);
    EXPECT_EQ(exported(false, 1), numberedLines(1, 19) + ".pg");
    EXPECT_EQ(std::string(index->current.text.get()).find("  \t"), std::string::npos)
        << "the message text itself shows the page break again";
}

TEST_F(Export, CopyWritesEverythingAndForwardStartsWithItsHead) {
    writeAndRead("Body\n", "--- qvxpm\n * Origin", 1, 0);
    const std::string whole = "Body\n--- qvxpm\n * Origin\n";
    // The closing text was given without a final line end, but the stored reply has one.
    EXPECT_EQ(exported(true, 0), whole);

    // Forward: the note without a template, or with one that lacks the section.
    EXPECT_EQ(exported(false, 0, "", "Forwarded:\n"), "Forwarded:\n" + whole);
    const std::string plain = dir.write("plain.tpl", "`Reply`\nHello\n$BODY\nBye\n");
    EXPECT_EQ(exported(false, 0, plain, "Forwarded:\n"), "Forwarded:\n" + whole);
    EXPECT_EQ(exported(false, 0, dir.file("missing.tpl"), "Forwarded:\n"), "Forwarded:\n" + whole);
    // ... and the template's Forward section when there is one.
    const std::string forward = dir.write("forward.tpl", "`Forward`\nPassed on by @USERNAME@\n$BODY\n");
    // The section replaces the note instead of joining it, and the message takes the place of the
    // $BODY line.
    EXPECT_EQ(exported(false, 0, forward, "Forwarded:\n"), "Passed on by TEST USER\n" + whole);
}

// Message texts from the packet are outside input.
TEST_F(Export, OddTextsExportWithoutHarm) {
    const struct {
        const char* what;
        // A std::string built with an explicit length, since a plain C string would end at the
        // first zero byte: "a\0b\xE3\0" has to arrive as 5 bytes.
        std::string text;
        std::string copy;    // keepWhole
        std::string reEdit;  // style 1
    } cases[] = {
        {"no line end at all", "just words", "just words", ""},
        {"zero bytes", std::string("a\0b\xE3\0", 5), "ab\n", ""},
        {"one byte", "x", "x", ""},
        {"line ends only", "\xE3\xE3\xE3", "\n\n\n", ""},
        {"a marker without its lines", "<Continued next message>\xE3.", "<Continued next message>\n.", ""},
        {"high bytes", "\xB0\xDB\xE3", "\u2591\u2588\n", ""},
    };
    for (const auto& c : cases) {
        CurrentMessage& m = index->current;
        m.text.reset(new char[c.text.size() + 1]);
        std::memcpy(m.text.get(), c.text.data(), c.text.size());
        // The buffer has one byte more than textLength counts, for this terminator.
        m.text[c.text.size()] = '\0';
        m.textLength = static_cast<std::int32_t>(c.text.size());
        EXPECT_EQ(exported(true, 0), c.copy) << c.what;
        EXPECT_EQ(exported(false, 1), c.reEdit) << c.what;
        std::string block;
        writeMessageBlock(index.get(), block, false);
        // Compares the block's tail, for "x" the last two bytes "x\n". As it runs after the
        // re-edit export, it also shows that the closing lines were left out of the work file only
        // and not cut from the message in memory.
        EXPECT_EQ(block.substr(block.size() - c.copy.size() - 1), c.copy + "\n") << c.what;
    }
}

TEST_F(Export, UnwritableWorkFileIsAnError) {
    std::string error;
    // The parent directory does not exist, and the export is expected to fail rather than create
    // it.
    EXPECT_EQ(-1, exportMessage(index.get(), *config, true, 0, "", "", dir.file("no/dir/work"), &error));
    EXPECT_NE(error.find("could not be written"), std::string::npos) << error;
}

}  // namespace
