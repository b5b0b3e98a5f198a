// Tests of setStatus (bookmark table, file, message-line columns, reply
// headers) and of the display text of the current message.

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/fixtures.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qvx;

namespace {

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

// The messages differ only in their number. The display text tests spell out these names, the
// date, the time and reference 17 in full, so a change here must be made there too.
MessageDesc message(std::uint32_t number) {
    MessageDesc m;
    m.conference = 1;
    m.number = number;
    m.from = "SAM SYSOP";
    m.to = "TEST USER";
    m.subject = "Greetings";
    m.date = "03-15-24";
    m.time = "21:04";
    m.reference = 17;
    m.lines = {"Hi", "there"};
    return m;
}

// Conference 1 "General" with four messages, open with narrow lines.
class Status : public ::testing::Test {
protected:
    void SetUp() override {
        PacketDesc desc;
        desc.conferences = {{1, "General"}};
        for (std::uint32_t n = 1; n <= 4; ++n) desc.messages.push_back(message(n));
        files = qwkbuild::writePacketFiles(dir.path(), desc);
        reopen();
    }
    // The new index is built before reset lets go of the old one, so a status shows up afterwards
    // only if it had already reached the files. The ASSERT leaves just this helper, not the test
    // that called it.
    void reopen() {
        index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        ASSERT_EQ(openConference(index.get(), "  001-General (4)", 1, 0, ""), 0);
    }
    // Reads message n (0-based) as the message window shows it.
    void show(int n) {
        // setStatus and clearStatus act on the message in memory, so a test calls this first. It
        // also calls it again between two changes, because setStatus leaves the status of the
        // message in memory as it was.
        setCurrentIndex(index.get(), n);
        ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
    }
    std::string line(int n) { return lineAt(index.get(), n); }
    // Reads a 16-bit word, low byte first, from the bookmark file itself, so the tests see what
    // was written and not what the index holds in memory. The casts keep a byte of 0x80 or more
    // from turning negative where char is signed. Bytes 04 00 give 4.
    int tableWord(std::size_t at) {
        std::string bytes = TempDir::read(dir.file("qvxbm.bin"));
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    }

    // Members are destroyed in reverse order, so the index goes before the directory its files lie
    // in.
    TempDir dir;
    qwkbuild::PacketFiles files;
    IndexPtr index;
};

// ---------------------------------------------------------------------------
// setStatus

TEST_F(Status, MarkingReadTwiceCountsOnceAndKeepsOtherMarks) {
    show(0);
    // Saved is set first so that marking the message read has another bit to preserve: the S in
    // column 72 must still be there at the end.
    setStatus(index.get(), STATUS_SAVED);
    show(0);
    setStatus(index.get(), STATUS_READ);
    setStatus(index.get(), STATUS_READ);  // the message in memory still looks unread
    // Now the status comes from the stored bookmark, so the third call meets a message that is
    // already marked read. The count must stay at 1 on this path as well.
    show(0);
    setStatus(index.get(), STATUS_READ);
    EXPECT_EQ(tableWord(124), 1);  // read count, in the file
    EXPECT_EQ(countBookmarks(index.get()), 1u);
    EXPECT_EQ(line(0)[4], '\xFB');
    EXPECT_EQ(line(0)[72], 'S');
    EXPECT_EQ(line(1)[4], ' ');

    reopen();  // the statuses survive a rebuild
    EXPECT_EQ(line(0).substr(72, 2), "S ");
    EXPECT_EQ(line(0)[4], '\xFB');
}

TEST_F(Status, PercentageIsRounded) {
    // One message read of four gives 100 / 4 = 25, and each further one adds 25.
    const int expected[] = {25, 50, 75, 100};  // of a total of 4
    for (int n = 0; n < 4; ++n) {
        show(n);
        setStatus(index.get(), STATUS_READ);
        EXPECT_EQ(tableWord(126), expected[n]) << n + 1 << " read";
    }
    EXPECT_EQ(tableWord(122), 4);
    // The last message shown was number 3 counting from 0, and the stored position is 4, one past
    // it.
    EXPECT_EQ(tableWord(120), 4);  // reading position: the current index
}

TEST_F(Status, KilledShowsUntilTheLinesAreBuiltAgainThenRepliedOutranksIt) {
    show(1);
    setStatus(index.get(), STATUS_REPLIED);
    EXPECT_EQ(line(1)[73], 'R');
    // Reading the message again brings the replied bit into memory before the killed bit is added.
    show(1);
    setStatus(index.get(), STATUS_KILLED);
    EXPECT_EQ(line(1)[73], 'K');
    EXPECT_EQ(tableWord(112), 1);  // replied count
    // Only the conference is opened again, on the same index, so its lines are made anew from the
    // stored status. The R comes back because the replied bit was kept beside the killed one. Just
    // after setStatus the column shows the latest change instead.
    ASSERT_EQ(openConference(index.get(), "  001-General (4)", 1, 0, ""), 0);
    EXPECT_EQ(line(1)[73], 'R');
}

TEST_F(Status, ColumnFourShowsDeferredBeforeArchivedBeforeRead) {
    struct Case {
        int flags;
        char mark;
    } cases[] = {
        {STATUS_READ, '\xFB'},
        {STATUS_READ | STATUS_ARCHIVED, 'A'},
        {STATUS_READ | STATUS_ARCHIVED | STATUS_DEFERRED, 'D'},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case takes a fresh message, since bits set earlier stay set and would mix with the
        // flags of the next case.
        show(n);
        setStatus(index.get(), c.flags);
        EXPECT_EQ(line(n)[4], c.mark) << c.flags;
        ++n;
    }
}

// Reply messages keep their status in their header.
TEST_F(Status, ReplyStatusGoesToTheReplyFile) {
    // The reply file opens with one blank block of 128 bytes, so the header of the first reply
    // starts at offset 128. Its bytes 122 and 127, checked below, are bytes 250 and 255 of the
    // file.
    std::string replies(128, ' ');
    replies += qwkbuild::makeHeader(message(1)) + qwkbuild::makeText(message(1));
    dir.write("TESTBBS.msg", replies);
    ASSERT_EQ(buildRepliesIndex(index.get(), 0, "REPLIES.NDX", "TESTBBS.msg"), 1);
    ASSERT_EQ(openReplies(index.get(), 0), 1);
    show(0);
    setStatus(index.get(), STATUS_KILLED);
    EXPECT_EQ(line(0)[73], 'K');
    index.reset();  // closes the reply file
    std::string after = TempDir::read(dir.file("TESTBBS.msg"));
    EXPECT_EQ(static_cast<unsigned char>(after[128 + 122]), 0xE2);
    // The mask lets other status bits stand in this byte; only the killed bit matters here.
    EXPECT_EQ(static_cast<unsigned char>(after[128 + 127]) & STATUS_KILLED, STATUS_KILLED);
}

TEST_F(Status, MinusOneWritesTheTableWithThePacketPath) {
    setBookmarkPacketPath(index.get(), "/home/me/MYBBS.QWK");
    setStatus(index.get(), -1);
    // The path starts at byte 2 and is 18 characters long, and the 19th byte is its terminating
    // zero. The explicit length is needed because a string made from the literal alone would stop
    // before that zero.
    EXPECT_EQ(TempDir::read(dir.file("qvxbm.bin")).substr(2, 19), std::string("/home/me/MYBBS.QWK\0", 19));
}

// ---------------------------------------------------------------------------
// clearStatus

TEST_F(Status, ClearingAReadRepliedMessageTakesBackItsCounts) {
    show(0);
    setStatus(index.get(), STATUS_READ);
    show(1);
    setStatus(index.get(), STATUS_READ | STATUS_REPLIED | STATUS_SAVED);
    EXPECT_EQ(tableWord(124), 2);  // read
    EXPECT_EQ(tableWord(112), 1);  // replied
    EXPECT_EQ(tableWord(126), 50);
    // Bookmarks are keyed by the message's offset counted in blocks. The key is taken while
    // message 1 is still the current one.
    const std::uint32_t key = static_cast<std::uint32_t>(index->current.offset / QWK_BLOCK);

    show(1);
    ASSERT_EQ(clearStatus(index.get()), 0);
    EXPECT_EQ(bookmarkGet(index.get(), key), 0);
    EXPECT_EQ(index->current.status, 0);
    // Message 0 is still read, so the count goes from 2 to 1 and the percentage from 50 to 25. The
    // only reply is taken back, which leaves 0.
    EXPECT_EQ(tableWord(124), 1);
    EXPECT_EQ(tableWord(112), 0);
    EXPECT_EQ(tableWord(126), 25);
    EXPECT_EQ(line(1)[4], ' ');
    EXPECT_EQ(line(1).substr(72, 2), "  ");
    EXPECT_EQ(line(0)[4], '\xFB');  // the other message keeps its mark

    show(1);
    clearStatus(index.get());  // nothing left to take back
    // The 1 left belongs to message 0. A second clearing that counted down again would give 0.
    EXPECT_EQ(tableWord(124), 1);

    reopen();  // from the file
    EXPECT_EQ(bookmarkGet(index.get(), key), 0);
    EXPECT_EQ(line(1)[4], ' ');
    EXPECT_EQ(line(1).substr(72, 2), "  ");
    EXPECT_EQ(line(0)[4], '\xFB');
    show(1);
    setStatus(index.get(), STATUS_READ);  // and it counts again when read
    EXPECT_EQ(tableWord(124), 2);
}

TEST_F(Status, ClearingAKilledReplyMakesItActiveWithoutBits) {
    std::string replies(128, ' ');
    replies += qwkbuild::makeHeader(message(1)) + qwkbuild::makeText(message(1));
    dir.write("TESTBBS.msg", replies);
    ASSERT_EQ(buildRepliesIndex(index.get(), 0, "REPLIES.NDX", "TESTBBS.msg"), 1);
    ASSERT_EQ(openReplies(index.get(), 0), 1);
    show(0);
    setStatus(index.get(), STATUS_KILLED | STATUS_SAVED);
    show(0);
    ASSERT_EQ(clearStatus(index.get()), 0);
    EXPECT_EQ(line(0).substr(72, 2), "  ");
    // Dropping the index closes the reply file, so the bytes read next are the ones that ended up
    // on disk.
    index.reset();
    std::string after = TempDir::read(dir.file("TESTBBS.msg"));
    EXPECT_EQ(static_cast<unsigned char>(after[128 + 122]), 0xE1);
    // The whole byte must be zero, without a mask, since both killed and saved were set before.
    EXPECT_EQ(static_cast<unsigned char>(after[128 + 127]), 0);
}

// ---------------------------------------------------------------------------
// Display text

TEST_F(Status, DisplayTextOfAMessage) {
    show(1);
    formatMessageText(index.get());
    // The position (2/4) counts from 1, while show counts from 0. The 71 equals signs and the
    // three 3-character buttons fill a line of 80 columns.
    EXPECT_EQ(index->displayText,
              "   Date: 03-15-24  21:04                Message #: 2             (2/4)\n"
              "   From: SAM SYSOP                      Status: PUBLIC      \n"
              "     To: TEST USER                      Ref #:  17            \n"
              "Subject: Greetings                      Conf: General (1)     \n" +
                  std::string(71, '=') +
                  "[M][\x1F][\x1E]\n"
                  "Hi\nthere\n\n");
}

TEST_F(Status, DisplayTextStatusWords) {
    struct Case {
        // Words for several bits are joined or outranked. 0x05 is 0x01 and 0x04 and shows both,
        // but adding 0x08 gives 0x0D, which shows only Killed. In the same way 0x82 shows two
        // words, while adding 0x10 or 0x40 to it leaves one. Each word is padded on the left to 12
        // columns in the first field and 10 in the second.
        std::uint16_t status;
        const char* first;   // after "Status: PUBLIC      "
        const char* second;  // the end of the To line
    } cases[] = {
        {0x01, "        Read", ""},
        {0x05, "Read/Replied", ""},
        {0x0D, "      Killed", ""},
        {0x02, "", "     Saved"},
        {0x80, "", "  Deferred"},
        {0x82, "", "Dfrd/Saved"},
        {0x92, "", "  Archived"},
        {0xC2, "", " Permanent"},
    };
    for (const Case& c : cases) {
        show(0);
        // The status is put straight into the message in memory, so bit combinations can be tried
        // without touching the table or the file.
        index->current.status = c.status;
        formatMessageText(index.get());
        const std::string& text = index->displayText;
        // The line feed belongs to the search text, so an empty word means that nothing may follow
        // the fixed part of the line.
        EXPECT_NE(text.find(std::string("Status: PUBLIC      ") + c.first + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("Ref #:  17            ") + c.second + "\n"), std::string::npos) << text;
    }
}

TEST_F(Status, WithoutConferenceTheFirstLineHasNoPosition) {
    show(0);
    // The message is read first and stays in memory when the conference is closed, so there is
    // still something to format.
    openConference(index.get(), nullptr, 0, 0, "");
    formatMessageText(index.get());
    EXPECT_EQ(index->displayText.substr(0, index->displayText.find('\n') + 1),
              "   Date: 03-15-24  21:04                Message #: 1        \n");
}

}  // namespace
