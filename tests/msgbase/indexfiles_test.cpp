// Tests of index records and the open conference: record decoding, index
// files made from the message file, unusable index files, the replies
// index, opening conferences, message lines and reading in turn.

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/fixtures.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace qvx;

namespace {

using qwkbuild::IndexFault;
using qwkbuild::IndexFormat;
using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

MessageDesc message(unsigned conference, std::uint32_t number, std::string to = "ALL") {
    MessageDesc m;
    m.conference = static_cast<std::uint16_t>(conference);
    m.number = number;
    m.to = std::move(to);
    m.from = "SAM SYSOP";
    m.subject = "Subject " + std::to_string(number);
    m.lines = {"Message " + std::to_string(number)};
    return m;
}

// Conference 1: messages 101-103; conference 2: 201, 202; interleaved in
// the message file, so index records are not in file order.
PacketDesc smallPacket() {
    PacketDesc desc;
    desc.conferences = {{1, "One"}, {2, "Two"}};
    desc.messages = {message(1, 101), message(2, 201), message(1, 102), message(2, 202), message(1, 103)};
    return desc;
}

// The work directory and its index.
class WorkDir : public ::testing::Test {
protected:
    HeaderIndex* build(const PacketDesc& desc) {
        files = qwkbuild::writePacketFiles(dir.path(), desc);
        return rebuild();
    }
    HeaderIndex* rebuild() {
        index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        return index.get();
    }
    // Opens the conference whose line starts with prefix.
    int open(const std::string& prefix, int wide = 0) {
        for (const char* line : index->confDisplay)
            if (std::string(line).rfind(prefix, 0) == 0) return openConference(index.get(), line, 1, wide, "");
        ADD_FAILURE() << "no line " << prefix;
        return -99;
    }
    // Message numbers of the open conference read in turn.
    std::vector<int> numbers(std::uint16_t skipMask = 0) {
        std::vector<int> out;
        while (readNextMessage(index.get(), skipMask, TEXT_HEADER) == 0) out.push_back(std::atoi(index->current.number));
        return out;
    }

    TempDir dir;
    qwkbuild::PacketFiles files;
    IndexPtr index;
};

// ---------------------------------------------------------------------------
// Records

TEST(IndexRecord, OffsetsOfDoorAndOwnRecords) {
    struct Case {
        const char* bytes;  // 5 bytes
        bool own;
        std::int64_t offset;
    } cases[] = {
        {"\x00\x00\x00\x82\x01", false, 128},   // 2.0: block 2
        {"\x00\x00\x40\x83\x01", false, 640},   // 6.0: block 6
        {"\x00\x00\x00\x81\x01", false, -1},    // 1.0: block 1 is the title block
        {"\x00\x00\x00\xFF\x01", false, -1},    // exponent far out of range
        {"\x00\x00\x00\x80\x01", false, -1},    // 0.5: below 1
        {"\x00\x00\x00\x00\x01", false, -1},    // zero
        {"\xFF\xFF\x7F\x98\x01", false, (16777215LL - 1) * 128},  // largest 24-bit block
        {"\x00\x00\x00\x99\x01", false, -1},    // 2^24: beyond the exponent range
        {"\x80\x00\x00\x00\xFF", true, 128},
        {"\x00\x00\x00\x00\xFF", true, -1},
    };
    for (const Case& c : cases) {
        ConfIndex conf;
        conf.records.assign(c.bytes, c.bytes + 5);
        conf.records.resize(15, 0);
        conf.size = 5;
        conf.ownFormat = c.own;
        EXPECT_EQ(recordOffset(conf, 0), c.offset) << testing::PrintToString(std::string(c.bytes, 5));
        EXPECT_EQ(recordOffset(conf, 1), -1);   // past the end
        EXPECT_EQ(recordOffset(conf, -1), -1);
    }
}

TEST_F(WorkDir, DoorAndOwnFormatPacketsReadTheSameMessages) {
    for (IndexFormat format : {IndexFormat::Door, IndexFormat::Own}) {
        PacketDesc desc = smallPacket();
        desc.indexFormat = format;
        build(desc);
        ASSERT_EQ(open("  001"), 0);
        EXPECT_EQ(index->conf.ownFormat, format == IndexFormat::Own);
        EXPECT_EQ(numbers(), (std::vector<int>{101, 102, 103}));
        ASSERT_EQ(open("  002"), 0);
        EXPECT_EQ(numbers(), (std::vector<int>{201, 202}));
    }
}

TEST_F(WorkDir, ConferenceSevenIsFoundUnderThreeOrFourDigits) {
    PacketDesc desc;
    desc.conferences = {{7, "Seven"}};
    desc.messages = {message(7, 1), message(7, 2)};
    desc.indexDigits = 4;  // only 0007.NDX
    build(desc);
    ASSERT_EQ(open("  007"), 0);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2}));

    // With both present, 007.NDX wins.
    dir.write("007.NDX", qwkbuild::doorIndexRecord(static_cast<std::uint32_t>(files.headerOffsets[1] / 128 + 1), 7));
    ASSERT_EQ(open("  007"), 0);
    EXPECT_EQ(numbers(), (std::vector<int>{2}));
}

TEST_F(WorkDir, MissingIndexKeepsThePreviousConference) {
    build(smallPacket());
    ASSERT_EQ(open("  001"), 0);
    EXPECT_EQ(openConference(index.get(), "  009-Nine (3)", 9, 0, ""), -1);
    EXPECT_EQ(openConference(index.get(), "  ../-Up (3)", 9, 0, ""), -1);  // no way out of the directory
    EXPECT_EQ(numbers(), (std::vector<int>{101, 102, 103}));
    EXPECT_EQ(lastConference(index.get()), 1);
}

// ---------------------------------------------------------------------------
// Index files made from the message file

TEST_F(WorkDir, CreatedIndexFilesHoldOwnRecordsAndPersonalMail) {
    PacketDesc desc = smallPacket();
    desc.indexFormat = IndexFormat::None;
    desc.messages[0].to = "test user";                      // the user, any case, padded: personal
    desc.messages[2].to = "TEST USER JR";                   // more after the name: not personal
    desc.messages[3].active = qwkbuild::MSG_KILLED;         // killed: in no file
    build(desc);
    // Before the files exist, the build has read the conferences from the
    // message file.
    EXPECT_EQ(items(index->confDisplay),
              (std::vector<std::string>{"PERS--PERSONAL (1)", "  001-One (3)", "  002-Two (1)"}));
    EXPECT_EQ(createIndexFiles(index.get()), 4);

    auto own = [&](int i) { return qwkbuild::ownIndexRecord(static_cast<std::uint32_t>(files.headerOffsets[i])); };
    EXPECT_EQ(TempDir::read(dir.file("001.NDX")), own(0) + own(2) + own(4));
    EXPECT_EQ(TempDir::read(dir.file("002.NDX")), own(1));
    EXPECT_EQ(TempDir::read(dir.file("PERSONAL.NDX")), own(0));

    rebuild();
    EXPECT_EQ(items(index->confDisplay),
              (std::vector<std::string>{"PERS--PERSONAL (1)", "  001-One (3)", "  002-Two (1)"}));
    ASSERT_EQ(open("PERS"), 0);
    EXPECT_EQ(numbers(), (std::vector<int>{101}));
}

// A disk that fills up while the index files are made leaves none of them
// (a partial one would pass every check and hide messages), and says so.
TEST_F(WorkDir, FullDiskWhileMakingIndexFilesLeavesNone) {
    PacketDesc desc = smallPacket();
    desc.indexFormat = IndexFormat::None;
    for (std::int64_t budget : {0, 5, 12}) {
        SCOPED_TRACE(budget);
        build(desc);
        simulateDiskFull(budget);
        EXPECT_EQ(createIndexFiles(index.get()), -2);
        simulateDiskFull(-1);
        std::vector<FoundFile> found;
        searchDirectory((dir.path() + "/*").c_str(), FILE_NORMAL, found);
        for (const FoundFile& f : found) {
            EXPECT_EQ(f.name.find(".NDX"), std::string::npos) << f.name;
            EXPECT_EQ(f.name.find("tmp$"), std::string::npos) << f.name;
        }
        EXPECT_NE(index->notice.find("could not be written"), std::string::npos) << index->notice;
    }
}

// The index files cannot be written: the conferences are read from the
// message file instead, in the index at hand and in every later build, and
// no message is missing.
TEST_F(WorkDir, FullDiskLeavesEveryMessageReadable) {
    PacketDesc desc = smallPacket();
    desc.indexFormat = IndexFormat::None;
    desc.messages[0].to = "test user";
    for (std::int64_t budget : {0, 5, 12}) {
        SCOPED_TRACE(budget);
        build(desc);
        simulateDiskFull(budget);
        ASSERT_EQ(createIndexFiles(index.get()), -2);
        simulateDiskFull(-1);
        for (bool rebuilt : {false, true}) {
            SCOPED_TRACE(rebuilt ? "rebuilt" : "as built");
            if (rebuilt) rebuild();
            EXPECT_EQ(items(index->confDisplay),
                      (std::vector<std::string>{"PERS--PERSONAL (1)", "  001-One (3)", "  002-Two (2)"}));
            EXPECT_EQ(index->totalMessages, 5);
            ASSERT_EQ(open("  001"), 0);
            EXPECT_EQ(numbers(), (std::vector<int>{101, 102, 103}));
            ASSERT_EQ(open("  002"), 0);
            EXPECT_EQ(numbers(), (std::vector<int>{201, 202}));
            ASSERT_EQ(open("PERS"), 0);
            EXPECT_EQ(numbers(), (std::vector<int>{101}));
        }
    }
    // With room on the disk again, the files are written and used.
    EXPECT_EQ(createIndexFiles(index.get()), 5);
    EXPECT_TRUE(index->memoryIndexes.empty());
    EXPECT_TRUE(exists(dir.file("001.NDX")));
    ASSERT_EQ(open("  001"), 0);
    EXPECT_EQ(numbers(), (std::vector<int>{101, 102, 103}));
}

// An index file that names one message again and again (millions of lines
// from a few bytes) is made anew from the message file: one line each.
TEST_F(WorkDir, IndexNamingAMessageTwiceIsMadeAnew) {
    PacketDesc desc = smallPacket();
    build(desc);
    const std::string record = TempDir::read(dir.file("001.NDX")).substr(0, 5);
    dir.write("001.NDX", record + record + record);
    rebuild();
    EXPECT_NE(index->notice.find("names a message named before"), std::string::npos) << index->notice;
    ASSERT_EQ(open("  001"), 0);
    EXPECT_EQ(numbers(), (std::vector<int>{101, 102, 103}));
}

// Index files whose records point nowhere are replaced, with a notice; the
// packet then reads as if it had come without index files.
TEST_F(WorkDir, UnusableIndexFilesAreMadeAnew) {
    for (IndexFormat format : {IndexFormat::Door, IndexFormat::Own}) {
        for (IndexFault fault : {IndexFault::PastEnd, IndexFault::BadMbf}) {
            PacketDesc desc = smallPacket();
            desc.indexFormat = format;
            desc.indexFault = fault;
            build(desc);
            EXPECT_NE(index->notice.find("made anew"), std::string::npos) << index->notice;
            EXPECT_EQ(items(index->confDisplay), (std::vector<std::string>{"  001-One (3)", "  002-Two (2)"}));
            EXPECT_EQ(index->totalMessages, 5);
            ASSERT_EQ(open("  001"), 0);
            EXPECT_TRUE(index->conf.ownFormat);
            EXPECT_EQ(numbers(), (std::vector<int>{101, 102, 103}));
        }
    }
}

TEST_F(WorkDir, EmptyFilesGiveEmptyConferences) {
    build(smallPacket());
    dir.write("001.NDX", "");
    rebuild();
    EXPECT_EQ(items(index->confDisplay), (std::vector<std::string>{"  001-One (0)", "  002-Two (2)"}));
    ASSERT_EQ(open("  001"), 0);
    EXPECT_EQ(readNextMessage(index.get(), 0, TEXT_READ), -2);
    EXPECT_EQ(index->messageLines->count, 0);

    // An empty message file: the index files point past its end and are
    // made anew from nothing.
    dir.write("MESSAGES.DAT", "");
    rebuild();
    EXPECT_FALSE(index->notice.empty());
    EXPECT_EQ(index->confDisplay.count, 0);
    EXPECT_FALSE(exists(dir.file("002.NDX")));
}

// ---------------------------------------------------------------------------
// Replies index

std::string replyFile(const std::vector<unsigned char>& active) {
    std::string bytes(128, ' ');
    for (std::size_t i = 0; i < active.size(); ++i) {
        MessageDesc m = message(1, static_cast<std::uint32_t>(i + 1));
        m.active = active[i];
        bytes += qwkbuild::makeHeader(m) + qwkbuild::makeText(m);
    }
    return bytes;
}

TEST_F(WorkDir, RepliesIndexCountsActiveReplies) {
    dir.write("TESTBBS.msg", replyFile({qwkbuild::MSG_ACTIVE, qwkbuild::MSG_KILLED, qwkbuild::MSG_ACTIVE}));
    build(smallPacket());
    EXPECT_EQ(TempDir::read(dir.file("REPLIES.NDX")).size(), 10u);
    EXPECT_EQ(items(index->confDisplay).back(), "REPL--REPLIES (2)");
    ASSERT_EQ(openReplies(index.get(), 0), 1);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 3}));

    // All killed: the index goes, and so does the line that led to it.
    dir.write("TESTBBS.msg", replyFile({qwkbuild::MSG_KILLED, qwkbuild::MSG_KILLED}));
    EXPECT_EQ(buildRepliesIndex(index.get(), 1, "REPLIES.NDX", "TESTBBS.msg"), 0);
    EXPECT_FALSE(exists(dir.file("REPLIES.NDX")));
    EXPECT_EQ(items(index->confDisplay).back(), "  002-Two (2)");
}

// ---------------------------------------------------------------------------
// Reading in turn and message lines

TEST_F(WorkDir, SkipMaskPassesOverReadMessagesUnlessThePositionWasSet) {
    build(smallPacket());
    ASSERT_EQ(open("  001"), 0);
    bookmarkSet(index.get(), static_cast<std::uint32_t>(files.headerOffsets[0] / 128), STATUS_READ);
    bookmarkSet(index.get(), static_cast<std::uint32_t>(files.headerOffsets[2] / 128), STATUS_READ);
    EXPECT_EQ(numbers(STATUS_READ), (std::vector<int>{103}));

    setCurrentIndex(index.get(), 1);  // explicitly set: read even though read
    EXPECT_EQ(numbers(STATUS_READ), (std::vector<int>{102, 103}));

    setCurrentIndex(index.get(), 2);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_HEADER), 0);
    stepBack(index.get());  // the message before the current one
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_HEADER), 0);
    EXPECT_EQ(std::atoi(index->current.number), 102);
    rereadCurrent(index.get());
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_HEADER), 0);
    EXPECT_EQ(std::atoi(index->current.number), 102);
}

// Without an index the position is a block number, and reading goes on at
// the next header, not at the next block.
TEST_F(WorkDir, WithoutConferenceReadingFollowsTheHeaders) {
    PacketDesc desc = smallPacket();
    desc.messages[0].lines = std::vector<std::string>(20, std::string(70, 'x'));  // several blocks
    build(desc);
    openConference(index.get(), nullptr, 0, 0, "");
    setCurrentIndex(index.get(), 1);
    EXPECT_EQ(numbers(), (std::vector<int>{101, 201, 102, 202, 103}));
}

TEST_F(WorkDir, MessageLinesHaveFixedColumns) {
    PacketDesc desc = smallPacket();
    desc.messages[0].from = "A VERY LONG NAME INDEED XX";
    desc.messages[0].to = "TO SOMEBODY WITH A LONG NAME";
    desc.messages[0].subject = "Short";
    desc.messages[0].date = "03-15-24";
    desc.messages[0].time = "21:04";
    build(desc);
    bookmarkSet(index.get(), static_cast<std::uint32_t>(files.headerOffsets[0] / 128),
                STATUS_READ | STATUS_SAVED | STATUS_KILLED);
    ASSERT_EQ(open("  001", 1), 0);
    const std::string wide = lineAt(index.get(), 0);
    EXPECT_EQ(wide,
              "0   \xFB" "101     A VERY LONG NAM TO SOMEBODY WIT Short                      SK  03-15-24 21:04");
    ASSERT_EQ(open("  001", 0), 0);
    const std::string narrow = lineAt(index.get(), 0);
    EXPECT_EQ(narrow, wide.substr(0, 75));
    EXPECT_EQ(std::string(lineAt(index.get(), 2)).substr(0, 5), "2    ");
    EXPECT_EQ(lineAt(index.get(), 3), nullptr);
    EXPECT_EQ(conferenceName(index.get(), "1"), "One");
    EXPECT_EQ(conferenceName(index.get(), "9"), "");
}

TEST_F(WorkDir, SwappedRecordsSwapTheMessagesRead) {
    build(smallPacket());
    ASSERT_EQ(open("  001"), 0);
    swapRecords(index.get(), 0, 2);
    swapRecords(index.get(), 0, 3);  // past the end: nothing
    EXPECT_EQ(numbers(), (std::vector<int>{103, 102, 101}));
}

}  // namespace
