// Tests of the message record: readMessage over packets made by the packet
// builder, writeStatus on reply files, and the compacting pass.

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace qvx;

namespace {

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

MessageDesc message(std::vector<std::string> lines, unsigned char active = qwkbuild::MSG_ACTIVE,
                    unsigned char tag = ' ') {
    MessageDesc m;
    m.subject = "Test";
    m.lines = std::move(lines);
    m.active = active;
    m.tag = tag;
    return m;
}

// A packet written into a temporary directory, its message file open in an
// index the way the conference reader leaves it: positioned at byte 128.
// The message file doubles as a reply file (same layout) when opened so.
struct OpenPacket {
    void open(const PacketDesc& desc, MessageSource source = MessageSource::Packet) {
        files = qwkbuild::writePacketFiles(dir.path(), desc);
        path = dir.file("MESSAGES.DAT");
        this->source = source;
        reopen();
    }
    // Opens the message file afresh (after a test rewrote it).
    void reopen() {
        std::FILE*& f = source == MessageSource::Packet ? index.messageFile : index.replyFile;
        if (f) std::fclose(f);
        f = openFile(path.c_str(), source == MessageSource::Packet ? "rb" : "r+b");
        ASSERT_NE(f, nullptr);
        if (source == MessageSource::Packet) index.messageFileSize = static_cast<std::int64_t>(TempDir::read(path).size());
        std::fseek(f, QWK_BLOCK, SEEK_SET);
    }
    std::FILE* file() { return source == MessageSource::Packet ? index.messageFile : index.replyFile; }
    int next(int mode = TEXT_READ) {
        std::lock_guard<std::mutex> lock(index.fileLock);
        return readMessage(&index, mode, source);
    }
    int readAt(std::uint64_t offset, int mode = TEXT_READ) {
        std::fseek(file(), static_cast<long>(offset), SEEK_SET);
        return next(mode);
    }
    std::string text() const {
        return index.current.text ? std::string(index.current.text.get(), index.current.textLength) : "<null>";
    }

    TempDir dir;
    HeaderIndex index;
    qwkbuild::PacketFiles files;
    std::string path;
    MessageSource source = MessageSource::Packet;
};

class MessageRead : public ::testing::Test, public OpenPacket {};

// ---------------------------------------------------------------------------
// Field helpers

TEST(MessageFields, WordsAndLongsAreLittleEndian) {
    unsigned char b[4];
    putWord(b, 0x2105);
    EXPECT_EQ(b[0], 0x05);
    EXPECT_EQ(b[1], 0x21);
    EXPECT_EQ(getWord(b), 0x2105);
    putLong(b, 0xE1A0B0C0u);
    EXPECT_EQ(b[0], 0xC0);
    EXPECT_EQ(b[3], 0xE1);
    EXPECT_EQ(getLong(b), 0xE1A0B0C0u);
}

TEST(MessageFields, FieldsKeepBlanksAndStopAtZero) {
    unsigned char h[QWK_BLOCK] = {};
    putField(h, HDR_TO, 25, "SAM");
    char to[26];
    getField(h, HDR_TO, 25, to);
    EXPECT_EQ(std::string(to), "SAM" + std::string(22, ' '));
    putField(h, HDR_TO, 25, "A NAME LONGER THAN TWENTY-FIVE");
    getField(h, HDR_TO, 25, to);
    EXPECT_EQ(std::string(to), "A NAME LONGER THAN TWENTY");
    h[HDR_TO + 2] = 0;
    getField(h, HDR_TO, 25, to);
    EXPECT_EQ(std::string(to), "A ");
}

TEST(MessageFields, BlockCountParsing) {
    struct Case {
        const char* field;  // 6 bytes
        std::int32_t blocks;
    } cases[] = {
        {"2     ", 2},        // as doors write it, "%-6d"
        {"    17", 17},       // right-aligned
        {"999999", 999999},   // the widest count (checked against the file elsewhere)
        {"3\0\0\0\0\0", 3},   // zero padding
        {"      ", -1},       // blank
        {"0     ", -1},       // not positive
        {"abc   ", -1},
        {"-1    ", -1},
        {"12x   ", -1},       // trailing garbage is no number
        {"1 2   ", -1},
    };
    for (const Case& c : cases) {
        unsigned char h[QWK_BLOCK] = {};
        std::memcpy(h + HDR_BLOCKS, c.field, 6);
        EXPECT_EQ(headerBlocks(h), c.blocks) << std::string(c.field, 6);
    }
}

// ---------------------------------------------------------------------------
// readMessage

TEST_F(MessageRead, ReadsEveryFieldAndTheText) {
    PacketDesc desc;
    MessageDesc m = message({"Hello there", "Second line"});
    m.status = '*';
    m.number = 4711;
    m.date = "03-15-24";
    m.time = "21:04";
    m.to = "TEST USER";
    m.from = "SAM SYSOP";
    m.subject = "Greetings";
    m.password = "SECRET";
    m.reference = 4700;
    m.conference = 7;
    m.logicalNumber = 3;
    desc.messages = {m, message({"next"})};
    open(desc);

    ASSERT_EQ(next(), 0);
    const CurrentMessage& c = index.current;
    EXPECT_EQ(c.statusChar, '*');
    EXPECT_STREQ(c.number, "4711   ");
    EXPECT_STREQ(c.date, "03-15-24");
    EXPECT_STREQ(c.time, "21:04");
    EXPECT_EQ(std::string(c.to), "TEST USER" + std::string(16, ' '));
    EXPECT_STREQ(c.toCopy, c.to);
    EXPECT_EQ(std::string(c.from), "SAM SYSOP" + std::string(16, ' '));
    EXPECT_EQ(std::string(c.subject), "Greetings" + std::string(16, ' '));
    EXPECT_STREQ(c.password, "SECRET      ");
    EXPECT_STREQ(c.reference, "4700    ");
    EXPECT_EQ(c.blocks, 2);
    EXPECT_EQ(c.activeFlag, ACTIVE_MESSAGE);
    EXPECT_EQ(c.conference, 7);
    EXPECT_EQ(c.logicalNumber, 3);
    EXPECT_EQ(c.offset, 128);
    EXPECT_EQ(text(), "Hello there\xE3Second line\xE3");
    EXPECT_EQ(c.text[c.textLength], '\0');

    ASSERT_EQ(next(), 0);
    EXPECT_EQ(index.current.offset, static_cast<std::int64_t>(files.headerOffsets[1]));
    EXPECT_EQ(text(), "next\xE3");
    EXPECT_EQ(next(), -1);  // the end of the file
}

// The three text modes leave the file where the next step expects it.
TEST_F(MessageRead, TextModes) {
    PacketDesc desc;
    desc.messages = {message({std::string(300, 'x')}), message({"b"})};
    open(desc);

    ASSERT_EQ(next(TEXT_SKIP), 0);
    EXPECT_EQ(index.current.blocks, 4);
    EXPECT_EQ(index.current.textLength, 0);
    EXPECT_EQ(index.current.text, nullptr);
    EXPECT_EQ(std::ftell(index.messageFile), static_cast<long>(files.headerOffsets[1]));

    ASSERT_EQ(readAt(files.headerOffsets[0], TEXT_HEADER), 0);
    EXPECT_EQ(index.current.text, nullptr);
    EXPECT_EQ(std::ftell(index.messageFile), static_cast<long>(files.headerOffsets[0] + QWK_BLOCK));

    // A read replaces the text of the one before; a header-only read drops it.
    ASSERT_EQ(readAt(files.headerOffsets[1]), 0);
    EXPECT_EQ(text(), "b\xE3");
    ASSERT_EQ(readAt(files.headerOffsets[1], TEXT_HEADER), 0);
    EXPECT_EQ(index.current.text, nullptr);
    EXPECT_EQ(index.current.textLength, 0);
}

TEST_F(MessageRead, TrailingBlanksAndZerosAreDropped) {
    PacketDesc desc;
    MessageDesc zeros = message({"Hi"});
    zeros.padding = '\0';
    desc.messages = {message({"   "}), zeros, message({})};
    open(desc);
    // Only spaces: the line end byte becomes a blank too.
    qwkbuild::patchFile(path, files.headerOffsets[0] + QWK_BLOCK + 3, " ");

    ASSERT_EQ(next(), 0);
    EXPECT_EQ(index.current.textLength, 0);
    EXPECT_STREQ(index.current.text.get(), "");

    ASSERT_EQ(next(), 0);
    EXPECT_EQ(text(), "Hi\xE3");

    // Block count 1: no text, and the next header would be the next block.
    ASSERT_EQ(next(), 0);
    EXPECT_EQ(index.current.blocks, 1);
    EXPECT_EQ(index.current.textLength, 0);
    EXPECT_EQ(std::ftell(index.messageFile), static_cast<long>(files.headerOffsets[2] + QWK_BLOCK));
    EXPECT_EQ(next(), -1);
}

TEST_F(MessageRead, DateWith0x96Separator) {
    PacketDesc desc;
    MessageDesc m = message({"x"});
    m.date = "12-31-93";
    desc.messages = {m};
    open(desc);
    qwkbuild::patchFile(path, files.headerOffsets[0] + HDR_DATE + 5, "\x96");
    ASSERT_EQ(next(), 0);
    EXPECT_STREQ(index.current.date, "12-31-93");
}

TEST_F(MessageRead, ConferenceHighByteOnlyCountsInLargePackets) {
    PacketDesc desc;
    MessageDesc m = message({"x"});
    m.conference = 0x2105;
    desc.messages = {m};
    open(desc);

    ASSERT_EQ(next(TEXT_HEADER), 0);
    EXPECT_EQ(index.current.conference, 5);

    index.largeConfNumbers = true;
    ASSERT_EQ(readAt(files.headerOffsets[0], TEXT_HEADER), 0);
    EXPECT_EQ(index.current.conference, 0x2105);
}

// A block count that is no positive number, or promises more blocks than
// the file holds, is a bad header: -3, and nothing is allocated for it.
TEST_F(MessageRead, BadBlockCounts) {
    // "3": one block more than the file holds behind this last message.
    for (const char* count : {"abc", "0", "", "-2", "999999", "3"}) {
        SCOPED_TRACE(count);
        PacketDesc desc;
        MessageDesc bad = message({"text"});  // really 2 blocks
        bad.blockCountText = count;
        desc.messages = {message({"good"}), bad};
        OpenPacket p;
        p.open(desc);

        ASSERT_EQ(p.next(), 0);
        EXPECT_EQ(p.next(TEXT_READ), -3);
        EXPECT_EQ(p.index.current.text, nullptr);
        EXPECT_EQ(p.readAt(p.files.headerOffsets[1], TEXT_SKIP), -3);
    }
}

TEST_F(MessageRead, ShortFiles) {
    PacketDesc desc;
    desc.messages = {message({"one"})};
    open(desc);
    std::string whole = TempDir::read(path);

    // Only the title block, or nothing at all: the end straight away.
    for (std::size_t length : {std::size_t{128}, std::size_t{0}, std::size_t{60}}) {
        dir.write("MESSAGES.DAT", whole.substr(0, length));
        reopen();
        EXPECT_EQ(next(), -1) << length;
    }

    // A partial header behind the last message (length no multiple of 128)
    // is the end of the file.
    dir.write("MESSAGES.DAT", whole + std::string(50, 'Z'));
    reopen();
    ASSERT_EQ(next(), 0);
    EXPECT_EQ(next(), -1);

    // A last block cut short (a board that did not pad it) still reads as
    // far as it goes.
    dir.write("MESSAGES.DAT", whole.substr(0, whole.size() - 100));
    reopen();
    ASSERT_EQ(next(), 0);
    EXPECT_EQ(text(), "one\xE3");
    EXPECT_EQ(next(), -1);
}

// Packet messages keep their status in the bookmark table under the block
// number of their header, which passes 65535 in a file over 8 MB.
TEST_F(MessageRead, PacketStatusComesFromTheBookmarkTable) {
    PacketDesc desc;
    desc.messages = {message({"near"})};
    open(desc);
    const std::uint64_t far = 65537ull * QWK_BLOCK;
    std::filesystem::resize_file(path, far);  // sparse
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << qwkbuild::makeHeader(message({"far"})) << qwkbuild::makeText(message({"far"}));
    }
    reopen();
    ASSERT_TRUE(changeDirectory(dir.path()));
    openBookmarkTable(&index);
    ASSERT_TRUE(index.bookmarks.present);
    bookmarkSet(&index, 1, STATUS_SAVED);
    bookmarkSet(&index, 65537, STATUS_READ);

    ASSERT_EQ(readAt(files.headerOffsets[0]), 0);
    EXPECT_EQ(index.current.status, STATUS_SAVED);
    ASSERT_EQ(readAt(far), 0);
    EXPECT_EQ(text(), "far\xE3");
    EXPECT_EQ(index.current.status, STATUS_READ);
}

// ---------------------------------------------------------------------------
// Status of reply-file messages

TEST_F(MessageRead, ReplyStatusComesFromByte127) {
    PacketDesc desc;
    // Bit 3 without the killed flag is stale and does not count.
    desc.messages = {message({"a"}, ACTIVE_MESSAGE, STATUS_KILLED | STATUS_READ),
                     message({"b"}, KILLED_MESSAGE, STATUS_KILLED)};
    open(desc, MessageSource::Reply);
    ASSERT_EQ(next(), 0);
    EXPECT_EQ(index.current.status, STATUS_READ);
    ASSERT_EQ(next(), 0);
    EXPECT_EQ(index.current.status, STATUS_KILLED);
}

TEST_F(MessageRead, KillAndRestoreReplyMessage) {
    PacketDesc desc;
    desc.messages = {message({"first"}), message({"second"})};
    open(desc, MessageSource::Reply);
    const std::uint64_t at = files.headerOffsets[1];
    ASSERT_EQ(readAt(at), 0);
    const long after = std::ftell(index.replyFile);

    ASSERT_EQ(writeStatus(&index, STATUS_KILLED, MessageSource::Reply), 0);
    EXPECT_EQ(std::ftell(index.replyFile), after);  // position kept
    std::string bytes = TempDir::read(path);
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + HDR_ACTIVE]), KILLED_MESSAGE);
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + HDR_TAG]), ' ' | STATUS_KILLED);
    ASSERT_EQ(readAt(at), 0);
    EXPECT_TRUE(index.current.status & STATUS_KILLED);

    ASSERT_EQ(writeStatus(&index, 0, MessageSource::Reply), 0);
    bytes = TempDir::read(path);
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + HDR_ACTIVE]), ACTIVE_MESSAGE);
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + HDR_TAG]), ' ');
    // The other message is untouched.
    EXPECT_EQ(static_cast<unsigned char>(bytes[files.headerOffsets[0] + HDR_ACTIVE]), ACTIVE_MESSAGE);
}

TEST_F(MessageRead, StatusWritesThatChangeNothingAreSkipped) {
    PacketDesc desc;
    desc.messages = {message({"a"}, ACTIVE_MESSAGE, STATUS_READ)};
    open(desc, MessageSource::Reply);
    ASSERT_EQ(next(), 0);
    const std::string before = TempDir::read(path);

    // A reply message that has the bit already is not written.
    qwkbuild::patchFile(path, files.headerOffsets[0] + HDR_TAG, std::string_view("\0", 1));
    EXPECT_EQ(writeStatus(&index, STATUS_READ, MessageSource::Reply), 0);
    EXPECT_EQ(TempDir::read(path)[files.headerOffsets[0] + HDR_TAG], '\0');

    // Packet messages keep their status in the bookmark table.
    qwkbuild::patchFile(path, 0, before);
    index.messageFile = index.replyFile;
    index.replyFile = nullptr;
    EXPECT_EQ(writeStatus(&index, STATUS_KILLED, MessageSource::Packet), 0);
    EXPECT_EQ(TempDir::read(path), before);
}

// ---------------------------------------------------------------------------
// passMessageFile

struct MessagePass : ::testing::Test {
    // Four messages: tagged, killed, uncounted, plain; the second is
    // flagged so that the callback skips it.
    void SetUp() override {
        desc.messages = {message({"tagged"}, ACTIVE_MESSAGE, '*'),
                         message({"killed", "two lines"}, KILLED_MESSAGE, TAG_SKIP),
                         message({std::string(200, 'u')}, UNCOUNTED_MESSAGE),
                         message({"plain"})};
        files = qwkbuild::writePacketFiles(dir.path(), desc);
        path = dir.file("MESSAGES.DAT");
        original = TempDir::read(path);
    }
    // The original bytes of message i.
    std::string piece(std::size_t i) const {
        std::uint64_t end = i + 1 < files.headerOffsets.size() ? files.headerOffsets[i + 1] : original.size();
        return original.substr(files.headerOffsets[i], end - files.headerOffsets[i]);
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().find("MESSAGES.DAT") == 0 && e.path().filename() != "MESSAGES.DAT")
                names.push_back(e.path().filename().string());
        return names;
    }
    static void collect(const unsigned char* header, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(
            std::string(reinterpret_cast<const char*>(header + HDR_SUBJECT), 4));
    }

    static constexpr unsigned char TAG_SKIP = 0x40;
    TempDir dir;
    PacketDesc desc;
    qwkbuild::PacketFiles files;
    std::string path, original;
};

TEST_F(MessagePass, DropsKilledMessagesAndCounts) {
    for (std::size_t i = 0; i < desc.messages.size(); ++i) desc.messages[i].subject = "S" + std::to_string(i);
    files = qwkbuild::writePacketFiles(dir.path(), desc);
    original = TempDir::read(path);

    std::vector<std::string> seen;
    EXPECT_EQ(passMessageFile(path.c_str(), 0, collect, &seen), 2);  // the uncounted one stays, uncounted
    EXPECT_EQ(seen, (std::vector<std::string>{"S0  ", "S2  ", "S3  "}));
    EXPECT_EQ(TempDir::read(path), original.substr(0, QWK_BLOCK) + piece(0) + piece(2) + piece(3));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(MessagePass, ClearTagsRewritesTags) {
    EXPECT_EQ(passMessageFile(path.c_str(), 1, nullptr, nullptr), 2);
    std::string tagged = piece(0);
    tagged[HDR_TAG] = ' ';
    EXPECT_EQ(TempDir::read(path), original.substr(0, QWK_BLOCK) + tagged + piece(2) + piece(3));
}

TEST_F(MessagePass, FileWithoutChangesIsNotWritten) {
    desc.messages = {message({"a"}), message({"b"}, UNCOUNTED_MESSAGE), message({"c"}, ACTIVE_MESSAGE, 0)};
    files = qwkbuild::writePacketFiles(dir.path(), desc);
    original = TempDir::read(path);
    simulateDiskFull(0);  // any write would fail
    EXPECT_EQ(passMessageFile(path.c_str(), 1, nullptr, nullptr), 2);
    simulateDiskFull(-1);
    EXPECT_EQ(TempDir::read(path), original);
}

TEST_F(MessagePass, DiskFullLeavesTheFileAsItWas) {
    for (std::int64_t budget : {0, 128, 300}) {
        simulateDiskFull(budget);
        EXPECT_EQ(passMessageFile(path.c_str(), 1, nullptr, nullptr), -2) << budget;
        simulateDiskFull(-1);
        EXPECT_EQ(TempDir::read(path), original) << budget;
        EXPECT_TRUE(leftovers().empty()) << budget;
    }
}

// The compacted copy was written but putting it in place failed half-way:
// the copy itself takes the file's place, so no message is lost.
TEST_F(MessagePass, FailureWhilePuttingInPlaceKeepsTheCompactedMessages) {
    std::string compacted = original.substr(0, QWK_BLOCK) + piece(0) + piece(2) + piece(3);
    simulateDiskFull(static_cast<std::int64_t>(compacted.size()) + 100);
    EXPECT_EQ(passMessageFile(path.c_str(), 0, nullptr, nullptr), 2);
    simulateDiskFull(-1);
    EXPECT_EQ(TempDir::read(path), compacted);
    EXPECT_TRUE(leftovers().empty());
}

// Killed at any step of the pass, the file holds either every message as
// it was or the compacted copy: never a reply twice, never one lost.
TEST_F(MessagePass, KillAtAnyStepLeavesOneWholeFile) {
    const std::string compacted = original.substr(0, QWK_BLOCK) + piece(0) + piece(2) + piece(3);
    struct Case {
        const char* point;
        bool replaced;  // the compacted copy is in place
    } cases[] = {{"pass.written", false}, {"replace.synced", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        dir.write("MESSAGES.DAT", original);
        ASSERT_TRUE(killedAt(c.point, [&] { passMessageFile(path.c_str(), 0, nullptr, nullptr); }));
        EXPECT_EQ(TempDir::read(path), c.replaced ? compacted : original);
        // The next pass finishes the work, with no leftover in its way.
        EXPECT_EQ(passMessageFile(path.c_str(), 0, nullptr, nullptr), 2);
        EXPECT_EQ(TempDir::read(path), compacted);
        EXPECT_TRUE(leftovers().empty());
    }
}

// What cannot be parsed is no message, but it is kept, byte for byte, and
// the pass says the file is damaged (it must not look empty).
TEST_F(MessagePass, UnparseableRestIsKept) {
    MessageDesc bad = message({"bad count"});
    bad.blockCountText = "abc";
    desc.messages = {message({"dead"}, KILLED_MESSAGE), message({"ok"}), bad, message({"after"})};
    files = qwkbuild::writePacketFiles(dir.path(), desc);
    original = TempDir::read(path) + "tail";
    dir.write("MESSAGES.DAT", original);
    EXPECT_EQ(passMessageFile(path.c_str(), 0, nullptr, nullptr), PASS_DAMAGED);
    EXPECT_EQ(TempDir::read(path), original.substr(0, QWK_BLOCK) + original.substr(files.headerOffsets[1]));
    dir.write("SHORT.DAT", "half a title");
    EXPECT_EQ(passMessageFile(dir.file("SHORT.DAT").c_str(), 0, nullptr, nullptr), PASS_DAMAGED);
}

TEST_F(MessagePass, MissingOrEmptyFiles) {
    EXPECT_EQ(passMessageFile(dir.file("NONE.DAT").c_str(), 0, nullptr, nullptr), -1);
    dir.write("EMPTY.DAT", "");
    EXPECT_EQ(passMessageFile(dir.file("EMPTY.DAT").c_str(), 0, nullptr, nullptr), 0);
    dir.write("TITLE.DAT", std::string(128, '\0'));
    EXPECT_EQ(passMessageFile(dir.file("TITLE.DAT").c_str(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(TempDir::read(dir.file("TITLE.DAT")), std::string(128, '\0'));
}

// ---------------------------------------------------------------------------
// Reading ahead

// Whatever order the bytes are asked for in, they are the file's: a walk
// in file order crossing the pieces, jumps back and far ahead, a request
// larger than a piece, the end of the file, and bytes appended meanwhile
// (a reply file grows while a search reads it).
TEST(ReadAhead, GivesTheFileBytesInAnyOrder) {
    TempDir dir;
    std::string bytes(700 * 1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    const std::string path = dir.write("DATA.DAT", bytes);
    std::FILE* f = openFile(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::mutex lock;
    ReadAhead reader;
    reader.file = f;
    reader.lock = &lock;
    EXPECT_EQ(readAheadLength(reader), static_cast<std::int64_t>(bytes.size()));

    auto check = [&](std::int64_t offset, std::size_t n) {
        std::size_t got = 99;
        const unsigned char* at = readAhead(reader, offset, n, &got);
        ASSERT_NE(at, nullptr) << offset;
        const std::size_t left =
            offset < static_cast<std::int64_t>(bytes.size()) ? bytes.size() - static_cast<std::size_t>(offset) : 0;
        ASSERT_EQ(got, std::min(n, left)) << offset << " " << n;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), got),
                  left ? bytes.substr(static_cast<std::size_t>(offset), got) : "")
            << offset << " " << n;
    };
    // In file order, pieces of odd sizes.
    for (std::int64_t offset = 128; offset + 1500 <= static_cast<std::int64_t>(bytes.size()); offset += 1413)
        check(offset, 1500);
    struct {
        std::int64_t offset;
        std::size_t n;
    } jumps[] = {
        {5, 128},              // back to the start
        {600000, 128},         // far ahead
        {300000, 300 * 1024},  // larger than a whole piece
        {290000, 20000},       // partly in the bytes held
        {699950, 128},         // runs past the end: what there is
        {700000, 128},         // at the end: nothing
        {800000, 10},          // past it
        {128, 128},
    };
    for (const auto& j : jumps) check(j.offset, j.n);

    // Bytes appended after the end was seen are read.
    std::string more(5000, 'M');
    {
        std::FILE* w = openFile(path.c_str(), "ab");
        ASSERT_NE(w, nullptr);
        std::fwrite(more.data(), 1, more.size(), w);
        std::fclose(w);
    }
    bytes += more;
    check(699950, 2000);
    EXPECT_EQ(readAheadLength(reader), static_cast<std::int64_t>(bytes.size()));
    std::fclose(f);

    ReadAhead none;
    std::size_t got = 1;
    EXPECT_EQ(readAhead(none, 0, 10, &got), nullptr);
    EXPECT_EQ(got, 0u);
}

}  // namespace
