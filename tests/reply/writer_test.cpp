// Tests of the reply writer: block 0 and the header fields, the body form,
// splitting (lines per part, page breaks, the repeated address block),
// wrapping, text encodings, logical numbers, the replies index and the
// answered message's status, re-editing and killing replies, the parts of
// a split reply, failures that leave the reply file as it was, and door
// requests.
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

const char kEnd = static_cast<char>(QWK_LINE_END);

// One record of a reply file: its header and its text blocks.
struct Record {
    std::string header;
    std::string text;
    std::string field(int offset, int width) const { return header.substr(offset, width); }
    int blocks() const { return std::atoi(field(HDR_BLOCKS, 6).c_str()); }
    unsigned char active() const { return static_cast<unsigned char>(header[HDR_ACTIVE]); }
    // The text's lines (the padding after the last line end dropped).
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::size_t start = 0, end;
        while ((end = text.find(kEnd, start)) != std::string::npos) {
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        std::string rest = text.substr(start);
        if (rest.find_first_not_of(' ') != std::string::npos) out.push_back(rest.substr(0, rest.find_last_not_of(' ') + 1));
        return out;
    }
};

std::vector<Record> recordsOf(const std::string& bytes) {
    std::vector<Record> out;
    std::size_t pos = QWK_BLOCK;
    while (pos + QWK_BLOCK <= bytes.size()) {
        Record r;
        r.header = bytes.substr(pos, QWK_BLOCK);
        const int blocks = r.blocks();
        if (blocks <= 0) break;
        r.text = bytes.substr(pos + QWK_BLOCK, static_cast<std::size_t>(blocks - 1) * QWK_BLOCK);
        out.push_back(r);
        pos += static_cast<std::size_t>(blocks) * QWK_BLOCK;
    }
    return out;
}

// "Line 1\nLine 2\n..." (first..last).
std::string numberedLines(int first, int last, const std::string& prefix = "Line ") {
    std::string text;
    for (int i = first; i <= last; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
}

std::string padded(const std::string& text, std::size_t width = 25) {
    std::string s = text.substr(0, width);
    return s + std::string(width - s.size(), ' ');
}

void setField(char* field, const std::string& text) { std::snprintf(field, 26, "%-25s", text.c_str()); }

qwkbuild::PacketDesc answeredPacket() {
    qwkbuild::PacketDesc desc;
    desc.conferences = {{7, "General"}};
    qwkbuild::MessageDesc m;
    m.number = 42;
    m.conference = 7;
    m.from = "SAM SYSOP";
    m.to = "TEST USER";
    m.subject = "Question";
    m.lines = {"How are you?"};
    desc.messages.push_back(m);
    return desc;
}

class Writer : public ::testing::Test {
protected:
    void SetUp() override {
        config = createAppConfig();
        config->optSMW = 0;  // hard wrapping, unless a test asks for the reflow
        build(answeredPacket());
    }
    void TearDown() override {
        simulateDiskFull(-1);
        index.reset();
        destroyAppConfig(config);
    }

    void build(const qwkbuild::PacketDesc& desc) {
        qwkbuild::writePacketFiles(dir.path(), desc);
        index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        ASSERT_TRUE(index);
        answerFirstMessage();
    }
    // Opens conference 7 and reads its first message, then fills the reply
    // fields as the reply flow does.
    void answerFirstMessage() {
        for (const char* line : index->confDisplay)
            if (std::strncmp(line, "  007", 5) == 0) {
                ASSERT_EQ(0, openConference(index.get(), line, 7, 0, ""));
            }
        setCurrentIndex(index.get(), 0);
        ASSERT_EQ(0, readNextMessage(index.get(), 0, TEXT_READ));
        CurrentMessage& m = index->current;
        setField(m.to, "SAM SYSOP");
        setField(m.subject, "Re: Question");
        m.statusChar = ' ';
        std::snprintf(m.number, sizeof m.number, "42");
    }
    // Opens the replies list and reads reply n (0-based).
    void readReply(int n) {
        ASSERT_EQ(1, openReplies(index.get(), 0));
        setCurrentIndex(index.get(), n);
        ASSERT_EQ(0, readNextMessage(index.get(), 0, TEXT_READ));
    }

    ReplyRequest request(const std::string& text, int linesPerPart = 1) {
        ReplyRequest r;
        r.textFile = dir.write("reply", text);
        r.replyFile = "TESTBBS.msg";
        r.linesPerPart = linesPerPart;
        return r;
    }
    std::int64_t write(const std::string& text, int linesPerPart = 1) {
        std::string error;
        std::int64_t offset = writeReply(index.get(), *config, request(text, linesPerPart), &error);
        EXPECT_GE(offset, 0) << error;
        return offset;
    }
    std::string replyBytes() const { return TempDir::read(dir.file("TESTBBS.msg")); }
    std::vector<Record> replies() const { return recordsOf(replyBytes()); }

    TempDir dir;
    IndexPtr index;
    AppConfig* config = nullptr;
};

// ---------------------------------------------------------------------------
// Block 0, the header, the replies index, the answered message

TEST_F(Writer, FirstReplyMakesBlockZeroAndFillsEveryHeaderField) {
    index->nextLogical = 5;
    EXPECT_EQ(write("Fine, thanks.\n"), 128);

    const std::string bytes = replyBytes();
    EXPECT_EQ(bytes.substr(0, 128), padded("TESTBBS", 128));
    std::vector<Record> r = replies();
    ASSERT_EQ(r.size(), 1u);
    const Record& h = r[0];
    EXPECT_EQ(h.header[HDR_STATUS], ' ');
    EXPECT_EQ(h.field(HDR_NUMBER, 7), "7      ");
    const std::string when = h.field(HDR_DATE, 13);
    for (int i : {2, 5}) EXPECT_EQ(when[i], '-') << when;
    EXPECT_EQ(when[10], ':') << when;
    EXPECT_EQ(h.field(HDR_TO, 25), padded("SAM SYSOP"));
    EXPECT_EQ(h.field(HDR_FROM, 25), padded("TEST USER"));
    EXPECT_EQ(h.field(HDR_SUBJECT, 25), padded("Re: Question"));
    EXPECT_EQ(h.field(HDR_PASSWORD, 12), std::string(12, ' '));
    EXPECT_EQ(h.field(HDR_REFERENCE, 8), "42      ");
    EXPECT_EQ(h.field(HDR_BLOCKS, 6), "2     ");
    EXPECT_EQ(h.active(), ACTIVE_MESSAGE);
    EXPECT_EQ(getWord(reinterpret_cast<const unsigned char*>(h.header.data()) + HDR_CONFERENCE), 7);
    EXPECT_EQ(getWord(reinterpret_cast<const unsigned char*>(h.header.data()) + HDR_LOGICAL), 5);
    EXPECT_EQ(h.header[HDR_TAG], ' ');
    // The body form: the line end, one blank behind the text, blank padding.
    EXPECT_EQ(h.text, "Fine, thanks." + std::string(1, kEnd) + std::string(128 - 14, ' '));
    EXPECT_EQ(bytes.size(), 3u * 128);

    EXPECT_EQ(index->nextLogical, 6u);
    EXPECT_TRUE(index->repliesChanged);
    EXPECT_TRUE(bookmarkGet(index.get(), 1) & STATUS_REPLIED) << "the answered message is marked replied";
    EXPECT_EQ(items(index->confDisplay).back(), "REPL--REPLIES (1)");
    EXPECT_EQ(TempDir::read(dir.file("REPLIES.NDX")), qwkbuild::ownIndexRecord(128));

    // The next reply follows; block 0 is written once.
    EXPECT_EQ(write("Second.\n"), 3 * 128);
    EXPECT_EQ(replies().size(), 2u);
    EXPECT_EQ(items(index->confDisplay).back(), "REPL--REPLIES (2)");
}

TEST_F(Writer, StatusCharacterIsWrittenAsPrivateOrPublic) {
    const struct {
        char status, written;
    } cases[] = {{'+', '*'}, {'-', ' '}, {'*', '*'}, {' ', ' '}};
    for (const auto& c : cases) {
        index->current.statusChar = c.status;
        write("x\n");
        EXPECT_EQ(replies().back().header[HDR_STATUS], c.written) << c.status;
    }
}

TEST_F(Writer, NewMessageMarksNothingReplied) {
    ReplyRequest r = request("A new topic.\n");
    r.newMessage = true;
    ASSERT_GE(writeReply(index.get(), *config, r), 0);
    EXPECT_FALSE(bookmarkGet(index.get(), 1) & STATUS_REPLIED);
    EXPECT_EQ(replies().size(), 1u);
}

// Fields from the packet are outside input: a To field of zero bytes, high
// bytes, a From of blanks.
TEST_F(Writer, OddHeaderFieldsStayInTheirWidth) {
    CurrentMessage& m = index->current;
    std::memset(m.to, 0, sizeof m.to);
    std::memset(m.subject, 0xDB, 25);
    m.subject[25] = '\0';
    index->userName = std::string(40, 'U');
    write("x\n");
    const Record r = replies().back();
    EXPECT_EQ(r.field(HDR_TO, 25), std::string(25, ' '));
    EXPECT_EQ(r.field(HDR_SUBJECT, 25), std::string(25, '\xDB'));
    EXPECT_EQ(r.field(HDR_FROM, 25), std::string(25, 'U'));
    EXPECT_EQ(r.field(HDR_PASSWORD, 12), std::string(12, ' '));
}

// ---------------------------------------------------------------------------
// Splitting

struct SplitCase {
    const char* what;
    int linesPerPart;
    std::string text;
    std::vector<int> partLines;  // lines of each part's own text (marker not counted)
};

TEST_F(Writer, SplitsAsTheSettingSays) {
    const std::string pageBreakAt20 = numberedLines(1, 19) + ".pg\n" + numberedLines(21, 80);
    const SplitCase cases[] = {
        {"3 lines, 92 per part", 1, numberedLines(1, 3), {3}},
        {"97 lines stay one part (92 + 5)", 1, numberedLines(1, 97), {97}},
        {"98 lines make two parts", 1, numberedLines(1, 98), {92, 6}},
        {"never split", 0, numberedLines(1, 500), {500}},
        {"the page break rounds up to the part length", 50, pageBreakAt20, {20, 50, 10}},
        {"an exact multiple leaves no empty part", 1, numberedLines(1, 184), {92, 92}},
        {"a page break on the last line leaves no empty part", 50, numberedLines(1, 59) + ".PG\n", {50, 10}},
        {"below 10 means 92", 9, numberedLines(1, 100), {92, 8}},
    };
    for (const SplitCase& c : cases) {
        std::filesystem::remove(dir.file("TESTBBS.msg"));
        write(c.text, c.linesPerPart);
        const std::vector<Record> r = replies();
        ASSERT_EQ(r.size(), c.partLines.size()) << c.what;
        for (std::size_t k = 0; k < r.size(); ++k) {
            std::vector<std::string> lines = r[k].lines();
            const bool last = k + 1 == r.size();
            if (!last) {
                // The marker (0xE3 "<Continued next message>" 0xE3 ".") ends
                // every part but the last, after the last line's own end.
                ASSERT_GE(lines.size(), 3u) << c.what;
                EXPECT_EQ(lines[lines.size() - 3], "") << c.what;
                EXPECT_EQ(lines[lines.size() - 2], "<Continued next message>") << c.what;
                EXPECT_EQ(lines.back(), ".") << c.what;
                lines.resize(lines.size() - 3);
            }
            EXPECT_EQ(static_cast<int>(lines.size()), c.partLines[k]) << c.what << " part " << k + 1;
            // The last part carries the one blank behind the text.
            const std::size_t bytes = r[k].text.find_last_not_of(' ') + 1 + (last ? 1 : 0);
            EXPECT_EQ(r[k].blocks(), 1 + static_cast<int>((bytes + 127) / 128)) << c.what;
            const std::string subject = r[k].field(HDR_SUBJECT, 25);
            if (r.size() > 1)
                EXPECT_EQ(subject, padded("Re: Question", 25 - 4) + " " + std::to_string(k + 1) + "/" +
                                       std::to_string(r.size()))
                    << c.what;
            else
                EXPECT_EQ(subject, padded("Re: Question")) << c.what;
        }
    }
}

TEST_F(Writer, PageBreakLineIsWrittenAsBlanksAndATab) {
    write(numberedLines(1, 19) + ".pg\n" + numberedLines(21, 80), 50);
    const std::vector<Record> r = replies();
    ASSERT_EQ(r.size(), 3u);
    const std::vector<std::string> first = r[0].lines();
    EXPECT_EQ(first[18], "Line 19");
    EXPECT_EQ(first[19], "  \t");
    EXPECT_EQ(r[1].lines().front(), "Line 21");
    EXPECT_EQ(r[2].lines().front(), "Line 71");
    EXPECT_EQ(r[2].lines().back(), "Line 80");
}

TEST_F(Writer, SubjectSuffixEndsAtTheFieldsLastColumn) {
    setField(index->current.subject, "Hello");
    write(numberedLines(1, 250));
    const std::vector<Record> r = replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].field(HDR_SUBJECT, 25), "Hello" + std::string(16, ' ') + " 1/3");
    EXPECT_EQ(r[2].field(HDR_SUBJECT, 25), "Hello" + std::string(16, ' ') + " 3/3");
    // A subject that fills its field loses its end to the suffix.
    setField(index->current.subject, std::string(25, 'S'));
    write(numberedLines(1, 100));
    EXPECT_EQ(replies().back().field(HDR_SUBJECT, 25), std::string(21, 'S') + " 2/2");
}

TEST_F(Writer, AddressBlockIsRepeatedInEveryPart) {
    ReplyRequest r = request("To: someone@example.org\n\n" + numberedLines(1, 150));
    r.repeatAddressBlock = true;
    ASSERT_GE(writeReply(index.get(), *config, r), 0);
    std::vector<Record> parts = replies();
    ASSERT_EQ(parts.size(), 2u);
    const std::vector<std::string> second = parts[1].lines();
    EXPECT_EQ(second[0], "To: someone@example.org");
    EXPECT_EQ(second[1], "");
    EXPECT_EQ(second[2], "Line 91");

    // The suffixes count the parts actually written, even when the
    // repeated block makes one more than the first count promised.
    std::filesystem::remove(dir.file("TESTBBS.msg"));
    r = request("To: someone@example.org\n\n" + numberedLines(1, 182));
    r.repeatAddressBlock = true;
    ASSERT_GE(writeReply(index.get(), *config, r), 0);
    parts = replies();
    ASSERT_EQ(parts.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(parts[k].field(HDR_SUBJECT + 21, 4), " " + std::to_string(k + 1) + "/3");
}

// ---------------------------------------------------------------------------
// Wrapping, reflow and encodings

TEST_F(Writer, LongLinesWrapAtTheLastBlankBeforeTheWidth) {
    std::string line;
    for (int i = 0; i < 100; ++i) line += std::string(i ? " " : "") + static_cast<char>('a' + i % 26);
    write(line + "\n");
    const std::vector<std::string> lines = replies()[0].lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], line.substr(0, 79));
    EXPECT_EQ(lines[1], line.substr(80, 79));
    EXPECT_EQ(lines[2], line.substr(160));

    // A run of blanks: its last blank ends the line, the others stay.
    std::filesystem::remove(dir.file("TESTBBS.msg"));
    write(std::string(78, 'x') + "   " + std::string(10, 'y') + "\n");
    EXPECT_EQ(replies()[0].lines(), (std::vector<std::string>{std::string(78, 'x') + "  ", std::string(10, 'y')}));

    // A width of 0 (or a reflow that ran) wraps nothing here.
    std::filesystem::remove(dir.file("TESTBBS.msg"));
    ReplyRequest r = request(std::string(300, 'z') + " end\n");
    r.wrapWidth = 0;
    ASSERT_GE(writeReply(index.get(), *config, r), 0);
    EXPECT_EQ(replies()[0].lines().size(), 1u);
}

TEST_F(Writer, ReflowJoinsTheComposedTextButNotTheClosingLines) {
    config->optSMW = 2;
    config->lineWidth = 40;
    ReplyRequest r = request("one two three four five six seven eight\nnine ten eleven twelve thirteen\n");
    r.closingText = "--- tear line that is long enough to be joined if it were reflowed\n * Origin\n";
    ASSERT_GE(writeReply(index.get(), *config, r), 0);
    const std::vector<std::string> lines = replies()[0].lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "--- tear line that is long enough to be joined if it were reflowed");
    EXPECT_EQ(lines[lines.size() - 2], " * Origin");
    EXPECT_EQ(lines.back(), "") << "the closing text gets its own line end";
}

// The work file is UTF-8; the message is CP437. A character that would
// become the line end (pi, 0xE3) or a control byte is written as '?'.
TEST_F(Writer, TextIsConvertedAndNoCharacterBreaksALine) {
    ReplyRequest r = request("Gr\u00fc\u00dfe \u03c0 = 3.14 \u263a\tTab\r\nsecond\x01line\n");
    r.closingText = "caf\u00e9 \u03c0";
    ASSERT_GE(writeReply(index.get(), *config, r), 0);
    const std::vector<std::string> lines = replies()[0].lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Gr\x81\xE1" "e ? = 3.14 ?\tTab");
    EXPECT_EQ(lines[1], "second?line");
    EXPECT_EQ(lines[2], "caf\x82 ?");
}

TEST_F(Writer, EmptyTextGivesOneLine) {
    write("");
    const Record r = replies()[0];
    EXPECT_EQ(r.blocks(), 2);
    EXPECT_EQ(r.text.substr(0, 2), std::string(1, kEnd) + " ");
}

TEST_F(Writer, TextsPast64KAreWrittenWhole) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "A line of text that is there to fill the reply, number " + std::to_string(i) + "\n";
    ASSERT_GT(text.size(), 200000u);
    write(text, 0);
    std::vector<Record> r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].lines().size(), 4000u);
    EXPECT_EQ(r[0].lines().back(), "A line of text that is there to fill the reply, number 3999");

    std::filesystem::remove(dir.file("TESTBBS.msg"));
    write(text, 100);
    r = replies();
    ASSERT_EQ(r.size(), 40u);
    EXPECT_EQ(r[39].field(HDR_SUBJECT + 19, 6), " 40/40");
}

// ---------------------------------------------------------------------------
// The replies list: logical numbers, re-editing, killing, split parts

TEST_F(Writer, ReEditInTheRepliesListKeepsNumberAndPlace) {
    index->nextLogical = 1;
    write("First reply.\n");
    write("Second reply.\n");
    write("Third reply.\n");
    ASSERT_EQ(index->nextLogical, 4u);
    readReply(1);
    EXPECT_EQ(index->current.logicalNumber, 2);
    index->editPartCount = 1;
    const std::int64_t offset = write("Second reply, edited.\n");

    EXPECT_EQ(index->nextLogical, 4u) << "a re-edited reply keeps its number";
    std::vector<Record> r = replies();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].active(), KILLED_MESSAGE);
    EXPECT_EQ(getWord(reinterpret_cast<const unsigned char*>(r[3].header.data()) + HDR_LOGICAL), 2);
    // The replies index holds the new version where the old one was.
    const std::string records = TempDir::read(dir.file("REPLIES.NDX"));
    ASSERT_EQ(records.size(), 15u);
    EXPECT_EQ(records.substr(5, 5), qwkbuild::ownIndexRecord(static_cast<std::uint32_t>(offset)));
    setCurrentIndex(index.get(), 1);
    ASSERT_EQ(0, readNextMessage(index.get(), 0, TEXT_READ));
    EXPECT_STREQ(index->current.text.get(), "Second reply, edited.\xE3");

    // A fresh number in the replies list: the list is rebuilt in file order.
    ReplyRequest fresh = request("Another.\n");
    fresh.newNumber = true;
    ASSERT_GE(writeReply(index.get(), *config, fresh), 0);
    EXPECT_EQ(index->nextLogical, 5u);
    EXPECT_EQ(TempDir::read(dir.file("REPLIES.NDX")).size(), 20u);
    EXPECT_TRUE(index->conf.replyMode);
}

TEST_F(Writer, KillingAnyPartOfASplitReplyKillsAllParts) {
    write("Before.\n");
    setField(index->current.subject, "Hello");
    write(numberedLines(1, 250));
    write("After.\n");
    readReply(2);  // part 2 of 3
    int first = 0;
    EXPECT_EQ(findReplyParts(index.get(), &first), 3);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(index->editFirstIndex, 1);

    ASSERT_EQ(killReply(index.get(), true, "TESTBBS.msg"), 0);
    std::vector<Record> r = replies();
    ASSERT_EQ(r.size(), 5u);
    const unsigned char expected[] = {ACTIVE_MESSAGE, KILLED_MESSAGE, KILLED_MESSAGE, KILLED_MESSAGE, ACTIVE_MESSAGE};
    for (std::size_t k = 0; k < r.size(); ++k) EXPECT_EQ(r[k].active(), expected[k]) << k;
    EXPECT_TRUE(index->repliesChanged);
}

TEST_F(Writer, KillRefusesOutsideTheRepliesAndWithoutAFile) {
    EXPECT_EQ(killReply(index.get(), true, "TESTBBS.msg"), -2);
    write("x\n");
    readReply(0);
    EXPECT_EQ(killReply(index.get(), true, "NOSUCH.msg"), -1);
    EXPECT_EQ(killReply(index.get(), true, "TESTBBS.msg"), 0);
    EXPECT_EQ(replies()[0].active(), KILLED_MESSAGE);
}

// Subjects that look like parts but are not.
TEST_F(Writer, FindReplyPartsWantsMatchingNeighbours) {
    write("One.\n");
    write("Two.\n");
    write("Three.\n");
    // Each suffix ends the 25-character subject "Hello ... <suffix>".
    const struct {
        const char* suffix;
        int parts;
    } cases[] = {
        {"1/2/3/4/5/6/7/8/9/0/1/2/3", 1},  // digits and slashes, no blank
        {"0/3", 1},                        // part 0
        {"3/2", 1},                        // more parts than the count
        {"2/3 ", 1},                       // the 25th character is no digit
        {"99999999", 1},                   // no slash
        {"2/3", 1},                        // the neighbours' lines do not say 1/3 and 3/3
        {"2/999999", 1},                   // past the end of the list
        {"2/3/3", 1},                      // more after the count
    };
    readReply(1);
    for (const auto& c : cases) {
        const std::string suffix = c.suffix;
        std::snprintf(index->current.subject, 26, "%s", (padded("Hello", 25 - suffix.size()) + suffix).c_str());
        int first = -1;
        EXPECT_EQ(findReplyParts(index.get(), &first), c.parts) << c.suffix;
        EXPECT_EQ(first, -1) << c.suffix;
    }
    // Not in the replies list.
    answerFirstMessage();
    std::snprintf(index->current.subject, 26, "Hello                 1/3");
    EXPECT_EQ(findReplyParts(index.get(), nullptr), 1);
}

// ---------------------------------------------------------------------------
// Failures: nothing lost, nothing torn

TEST_F(Writer, ReplyFileThatCannotBeOpenedIsReported) {
    std::filesystem::create_directory(dir.file("TESTBBS.msg"));  // a directory in its place
    std::string error;
    EXPECT_EQ(writeReply(index.get(), *config, request("x\n"), &error), -1);
    EXPECT_EQ(error, "Reply packet open failed");
    EXPECT_FALSE(index->repliesChanged);
}

TEST_F(Writer, MissingWorkFileWritesNothing) {
    ReplyRequest r = request("x\n");
    r.textFile = dir.file("no-such-file");
    std::string error;
    EXPECT_EQ(writeReply(index.get(), *config, r, &error), -1);
    EXPECT_EQ(error, "Reply message open failed");
    EXPECT_FALSE(std::filesystem::exists(dir.file("TESTBBS.msg"))) << "no empty reply file is left";

    write("Kept.\n");
    const std::string before = replyBytes();
    EXPECT_EQ(writeReply(index.get(), *config, r, &error), -1);
    EXPECT_EQ(replyBytes(), before);
}

TEST_F(Writer, FullDiskLeavesTheReplyFileAsItWas) {
    write("First.\n");
    const std::string before = replyBytes();
    const std::string ndx = TempDir::read(dir.file("REPLIES.NDX"));
    const std::uint32_t logical = index->nextLogical;
    for (std::int64_t budget : {0, 100, 128 + 64, 300}) {
        simulateDiskFull(budget);
        std::string error;
        EXPECT_EQ(writeReply(index.get(), *config, request(numberedLines(1, 30)), &error), -1) << budget;
        simulateDiskFull(-1);
        EXPECT_NE(error.find("could not be written"), std::string::npos) << error;
        EXPECT_EQ(replyBytes(), before) << budget;
        EXPECT_EQ(TempDir::read(dir.file("REPLIES.NDX")), ndx);
        EXPECT_EQ(index->nextLogical, logical);
        EXPECT_EQ(TempDir::read(dir.file("reply")), numberedLines(1, 30)) << "the work file is kept";
    }
    // A new file that cannot be written is not left behind.
    std::filesystem::remove(dir.file("TESTBBS.msg"));
    simulateDiskFull(50);
    EXPECT_EQ(writeReply(index.get(), *config, request("x\n")), -1);
    simulateDiskFull(-1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("TESTBBS.msg")));
}

TEST_F(Writer, TornTailIsSetAsideBeforeTheNextReply) {
    write("Whole one.\n");
    write("Whole two.\n");
    const std::string whole = replyBytes();
    // A header that promises three blocks, and half a block of text.
    qwkbuild::MessageDesc torn;
    torn.lines = {"x", "y", "z"};
    torn.blockCountText = "3";
    const std::string tail = qwkbuild::makeHeader(torn) + std::string(64, 'T');
    qwkbuild::patchFile(dir.file("TESTBBS.msg"), whole.size(), tail);

    write("Whole three.\n");
    EXPECT_EQ(TempDir::read(dir.file("TESTBBS.msg.torn")), tail);
    std::vector<Record> r = replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(replyBytes().substr(0, whole.size()), whole);
    EXPECT_EQ(r[2].lines().front(), "Whole three.");
    EXPECT_EQ(items(index->confDisplay).back(), "REPL--REPLIES (3)");

    // A reply file cut inside its block 0 gets a fresh one.
    std::filesystem::remove(dir.file("TESTBBS.msg.torn"));
    dir.write("TESTBBS.msg", "TEST");
    write("After a torn title.\n");
    EXPECT_EQ(TempDir::read(dir.file("TESTBBS.msg.torn")), "TEST");
    EXPECT_EQ(replyBytes().substr(0, 128), padded("TESTBBS", 128));
    EXPECT_EQ(replies().size(), 1u);
}

// ---------------------------------------------------------------------------
// Door requests

TEST_F(Writer, DoorRequestGoesToTheDefaultDoorAndIsListed) {
    ASSERT_EQ(writeDoorRequest(index.get(), *config, "ADD", "   12-Twelve", "TESTBBS.msg"), 0);
    std::vector<Record> r = replies();
    ASSERT_EQ(r.size(), 1u);
    const Record& h = r[0];
    EXPECT_EQ(h.header[HDR_STATUS], '*');
    EXPECT_EQ(h.field(HDR_NUMBER, 7), "12     ");
    EXPECT_EQ(h.field(HDR_TO, 25), padded("QMAIL"));
    EXPECT_EQ(h.field(HDR_FROM, 25), padded("TEST USER"));
    EXPECT_EQ(h.field(HDR_SUBJECT, 25), padded("ADD"));
    EXPECT_EQ(h.field(HDR_PASSWORD, 20), std::string(20, ' '));
    EXPECT_EQ(h.field(HDR_BLOCKS, 6), "2     ");
    EXPECT_EQ(h.active(), ACTIVE_MESSAGE);
    EXPECT_EQ(getWord(reinterpret_cast<const unsigned char*>(h.header.data()) + HDR_CONFERENCE), 12);
    EXPECT_EQ(h.field(HDR_LOGICAL, 3), "   ");
    EXPECT_EQ(h.text, std::string(128, ' '));
    EXPECT_EQ(items(index->confDisplay).back(), "REPL--REPLIES (1)");
    EXPECT_TRUE(index->repliesChanged);

    // It is killed like any reply.
    readReply(0);
    EXPECT_EQ(killReply(index.get(), true, "TESTBBS.msg"), 0);
    EXPECT_EQ(replies()[0].active(), KILLED_MESSAGE);

    // The personal and replies lines are no conferences.
    const std::string before = replyBytes();
    EXPECT_EQ(writeDoorRequest(index.get(), *config, "DROP", "PERS--PERSONAL", "TESTBBS.msg"), 0);
    EXPECT_EQ(writeDoorRequest(index.get(), *config, "DROP", "REPL--REPLIES (1)", "TESTBBS.msg"), 0);
    EXPECT_EQ(writeDoorRequest(index.get(), *config, "DROP", "", "TESTBBS.msg"), 0);
    EXPECT_EQ(replyBytes(), before);
    std::string error;
    EXPECT_EQ(writeDoorRequest(index.get(), *config, "DROP", "  abc-Nothing", "TESTBBS.msg", &error), -1);
    EXPECT_FALSE(error.empty());
}

TEST_F(Writer, DoorNameComesFromDoorIdOnce) {
    const std::string endless(2'000'000, 'x');
    const struct {
        const char* what;
        std::string fileName;
        std::string doorId;  // empty: no file
        std::string textDO;
        std::string expected;
    } cases[] = {
        {"control name, upper-cased", "DOOR.ID", "DOOR = Door 7\r\nCONTROLNAME = door7\r\n", "", "DOOR7"},
        {"found in any case", "door.id", "controlname=mail\n", "", "MAIL"},
        {"no file, no setting", "", "", "", "QMAIL"},
        {"no file, the setting", "", "", "MYDOOR", "MYDOOR"},
        {"no CONTROLNAME line", "DOOR.ID", "DOOR = x\r\nVERSION = 1\r\n", "", "QMAIL"},
        {"CONTROLNAME without a value", "DOOR.ID", "CONTROLNAME =   \r\n", "", "QMAIL"},
        {"an endless line first", "DOOR.ID", endless + "\nCONTROLNAME = ok\n", "", "OK"},
        {"an endless value is cut", "DOOR.ID", "CONTROLNAME = " + endless, "", std::string(25, 'X')},
        {"an empty file", "DOOR.ID", "", "", "QMAIL"},
    };
    for (const auto& c : cases) {
        for (const char* name : {"DOOR.ID", "door.id"}) std::filesystem::remove(dir.file(name));
        std::filesystem::remove(dir.file("TESTBBS.msg"));
        if (!c.fileName.empty()) dir.write(c.fileName, c.doorId);
        config->textDO = c.textDO;
        index->doorKnown = false;
        ASSERT_EQ(writeDoorRequest(index.get(), *config, "DROP", "  7-General", "TESTBBS.msg"), 0) << c.what;
        EXPECT_EQ(replies()[0].field(HDR_TO, 25), padded(c.expected)) << c.what;
        EXPECT_EQ(replies()[0].field(HDR_SUBJECT, 25), padded("DROP")) << c.what;
    }
    // Read once per index: a changed file is not read again.
    dir.write("DOOR.ID", "CONTROLNAME = other\n");
    ASSERT_EQ(writeDoorRequest(index.get(), *config, "ADD", "  7-General", "TESTBBS.msg"), 0);
    EXPECT_EQ(replies().back().field(HDR_TO, 25), padded("QMAIL"));
}

// A QWKE board (its packet brought TOREADER.EXT) reads ADD and DROP from
// TODOOR.EXT: no door message is written, each request once, the last one
// for an area in place of an earlier one.
TEST_F(Writer, QwkeBoardGetsDoorRequestsInToDoorExt) {
    qwkbuild::PacketDesc desc = answeredPacket();
    desc.doorId = qwkbuild::DoorIdDesc{};
    desc.toReader = qwkbuild::ToReaderDesc{"", {{7, "aE"}, {12, "R"}}, {}};
    build(desc);
    ASSERT_TRUE(isQwkeBoard(index.get()));
    const std::string requests = dir.file("TODOOR.EXT");
    const struct {
        const char* verb;
        const char* entry;
        std::string expected;  // TODOOR.EXT afterwards
    } steps[] = {
        {"ADD", "   12-Twelve", "AREA 12 a\r\n"},
        {"ADD", "   12-Twelve", "AREA 12 a\r\n"},                             // once only
        {"DROP", "  007-General", "AREA 12 a\r\nAREA 7 D\r\n"},
        {"DROP", "PERS--PERSONAL", "AREA 12 a\r\nAREA 7 D\r\n"},            // no conference
        {"DROP", "   12-Twelve", "AREA 7 D\r\nAREA 12 D\r\n"},              // replaces the ADD
        {"ADD", "65535-Last", "AREA 7 D\r\nAREA 12 D\r\nAREA 65535 a\r\n"},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(writeDoorRequest(index.get(), *config, s.verb, s.entry, "TESTBBS.msg"), 0) << s.entry;
        EXPECT_EQ(TempDir::read(requests), s.expected) << s.verb << s.entry;
    }
    // The reply file holds its block 0 only, so that the reply packet is a
    // whole one; the replies list has nothing to show.
    EXPECT_EQ(replyBytes(), padded("TESTBBS", 128));
    EXPECT_TRUE(replies().empty());
    EXPECT_TRUE(index->repliesChanged);
    EXPECT_NE(items(index->confDisplay).back().rfind("REPL--", 0), 0u);

    // A request that cannot be written leaves the earlier ones as they were.
    std::string error;
    EXPECT_EQ(writeDoorRequest(index.get(), *config, "ADD", "  abc-Nothing", "TESTBBS.msg", &error), -1);
    std::filesystem::create_directory(requests + ".new");  // the replacement cannot be made
    EXPECT_EQ(writeDoorRequest(index.get(), *config, "ADD", "    1-One", "TESTBBS.msg", &error), -1);
    EXPECT_NE(error.find("TODOOR.EXT"), std::string::npos) << error;
    EXPECT_EQ(TempDir::read(requests), steps[5].expected);
}

// ---------------------------------------------------------------------------
// Long fields of today's boards

TEST_F(Writer, LongFieldsOfTheAnsweredMessageTravelInKludgeLines) {
    const std::string longFrom = "Alexandra Longname-Featherstonehaugh";
    const std::string longSubject = "A question that is far longer than the header holds";
    const std::string utf8Subject = "Caf\xC3\xA9 society and its many discontents";
    struct Case {
        const char* what;
        bool headersDat, utf8;
        std::string subject;
        std::string to;                  // the reply's To as the dialog left it; "" the cut From
        bool newMessage;
        std::vector<std::string> kludges;  // the reply's first lines
    } cases[] = {
        {"from HEADERS.DAT", true, false, longSubject, "", false,
         {"To: " + longFrom, "Subject: Re: " + longSubject}},
        {"from kludges", false, false, longSubject, "", false, {"To: " + longFrom, "Subject: Re: " + longSubject}},
        {"UTF-8 board, UTF-8 reply", true, true, utf8Subject, "", false,
         {"To: " + longFrom, "Subject: Re: " + utf8Subject}},
        {"To changed by the user", true, false, longSubject, "SOMEBODY ELSE", false, {"Subject: Re: " + longSubject}},
        {"new message", true, false, longSubject, "", true, {}},
    };
    for (const Case& c : cases) {
        qwkbuild::PacketDesc desc = answeredPacket();
        qwkbuild::MessageDesc& m = desc.messages[0];
        m.from = longFrom;
        m.subject = c.subject;
        m.utf8 = c.utf8;
        m.headersSection = c.headersDat;
        m.kludgeLines = !c.headersDat;
        std::filesystem::remove(dir.file("TESTBBS.msg"));
        std::filesystem::remove(dir.file("REPLIES.NDX"));
        std::filesystem::remove(dir.file("HEADERS.DAT"));
        build(desc);
        CurrentMessage& cur = index->current;
        ASSERT_EQ(fullFrom(cur), longFrom) << c.what;
        setField(cur.to, c.to.empty() ? longFrom : c.to);
        setField(cur.subject, "Re: " + (c.utf8 ? utf8MessageToCp437(c.subject) : c.subject));
        ReplyRequest r = request("Answer.\n");
        r.newMessage = c.newMessage;
        std::string error;
        ASSERT_GE(writeReply(index.get(), *config, r, &error), 0) << c.what << ": " << error;

        std::vector<std::string> expected = c.kludges;
        if (!expected.empty()) expected.push_back("");  // the blank line that ends them
        expected.push_back("Answer.");
        EXPECT_EQ(replies().back().lines(), expected) << c.what;
        // The 25-byte fields stay filled for plain doors.
        EXPECT_EQ(replies().back().field(HDR_TO, 25), padded(c.to.empty() ? longFrom : c.to)) << c.what;

        // Read back as a reply: long fields shown, kludge lines not in the body.
        readReply(0);
        if (!c.kludges.empty()) {
            EXPECT_EQ(fullSubject(index->current), c.kludges.back().substr(9)) << c.what;
        }
        EXPECT_EQ(std::string(index->current.text.get(), std::size_t(index->current.textLength)).substr(0, 7), "Answer.")
            << c.what;
    }
}

}  // namespace
