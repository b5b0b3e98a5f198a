// Tests of the QWK packet builder: other tests trust its bytes, so its
// layouts are checked here against literal offsets and hand-computed values.
#include "tests/support/packet_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/support/testutil.h"

using namespace qwkbuild;
namespace fs = std::filesystem;

namespace {

std::array<std::uint8_t, 4> bytes4(std::string_view s) {
    return {static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]), static_cast<std::uint8_t>(s[2]),
            static_cast<std::uint8_t>(s[3])};
}

std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The message numbers an index file leads to, following each record to its
// header in MESSAGES.DAT; a record that leads nowhere gives 0.
std::vector<unsigned> numbersThrough(const std::string& ndx, const std::string& messages, IndexFormat format) {
    std::string records = TempDir::read(ndx);
    std::string file = TempDir::read(messages);
    std::vector<unsigned> numbers;
    for (std::size_t r = 0; r + 5 <= records.size(); r += 5) {
        std::int64_t offset;
        if (format == IndexFormat::Own) {
            EXPECT_EQ(records[r + 4], '\xFF');
            offset = 0;
            for (int i = 3; i >= 0; --i) offset = offset * 256 + static_cast<unsigned char>(records[r + i]);
        } else {
            std::int64_t block = intFromMbf(bytes4(records.substr(r, 4)));
            offset = block > 0 ? (block - 1) * 128 : -1;
        }
        if (offset < 128 || offset % 128 != 0 || offset + 128 > static_cast<std::int64_t>(file.size())) {
            numbers.push_back(0);
            continue;
        }
        numbers.push_back(static_cast<unsigned>(std::stoul(file.substr(offset + 1, 7))));
        if (format == IndexFormat::Door) {  // the conference byte matches the header's
            EXPECT_EQ(records[r + 4], file[offset + 123]) << ndx << " record " << r / 5;
        }
    }
    return numbers;
}

MessageDesc message(std::uint32_t number, std::uint16_t conference, std::string to, std::size_t textBytes) {
    MessageDesc m;
    m.number = number;
    m.conference = conference;
    m.to = std::move(to);
    if (textBytes) m.lines = {std::string(textBytes, 'x')};
    return m;
}

// Five messages over conferences 1, 2 and 300, of 1 to 3 blocks, two of
// them to the user (in another letter case than the control file's).
PacketDesc smallPacket() {
    PacketDesc desc;
    desc.userName = "PAT READER";
    desc.conferences = {{1, "Main"}, {2, "Chat"}, {300, "Big"}};
    desc.messages = {
        message(11, 1, "ALL", 0),
        message(12, 2, "Pat Reader", 200),
        message(13, 1, "PAT READERS", 10),  // longer name: not personal
        message(14, 300, "ALL", 130),
        message(15, 2, "PAT READER", 0),
    };
    return desc;
}

}  // namespace

// ---------------------------------------------------------------------------
// Header and text

TEST(PacketBuilderHeader, FieldsSitAtTheirOffsets) {
    MessageDesc m;
    m.status = '*';
    m.number = 1234567;
    m.date = "12-31-93";
    m.time = "23:59";
    m.to = "PAT READER";
    m.from = "JOHN DOE";
    m.subject = "A subject longer than twenty-five";
    m.password = "SECRET";
    m.reference = 7654321;
    m.conference = 0x1234;
    m.logicalNumber = 0xBEEF;
    m.active = MSG_KILLED;
    m.tag = 'N';
    m.lines = {"Hello", std::string(200, 'x')};  // 6 + 201 bytes: two text blocks
    const std::string h = makeHeader(m);
    ASSERT_EQ(h.size(), 128u);

    struct {
        const char* field;
        std::size_t offset;    // from the format's layout
        std::size_t constant;  // the builder's name for it
        std::string bytes;
    } cases[] = {
        {"status", 0, QH_STATUS, "*"},
        {"number", 1, QH_NUMBER, "1234567"},
        {"date", 8, QH_DATE, "12-31-93"},
        {"time", 16, QH_TIME, "23:59"},
        {"to, space-padded", 21, QH_TO, "PAT READER               "},
        {"from", 46, QH_FROM, "JOHN DOE                 "},
        {"subject, cut to 25", 71, QH_SUBJECT, "A subject longer than twe"},
        {"password", 96, QH_PASSWORD, "SECRET      "},
        {"reference", 108, QH_REFERENCE, "7654321 "},
        {"block count with the header", 116, QH_BLOCKS, "3     "},
        {"active flag", 122, QH_ACTIVE, "\xE2"},
        {"conference, little-endian", 123, QH_CONFERENCE, "\x34\x12"},
        {"logical number, little-endian", 125, QH_LOGICAL, "\xEF\xBE"},
        {"tag", 127, QH_TAG, "N"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.constant, c.offset) << c.field;
        EXPECT_EQ(h.substr(c.offset, c.bytes.size()), c.bytes) << c.field;
    }
}

TEST(PacketBuilderHeader, DefaultsAndOverriddenBlockCount) {
    MessageDesc m;  // no text, no reference, no logical number
    std::string h = makeHeader(m);
    EXPECT_EQ(h.substr(108, 8), std::string(8, ' ')) << "reference 0 is left blank";
    EXPECT_EQ(h.substr(116, 6), "1     ");
    EXPECT_EQ(h.substr(122, 5), std::string("\xE1\0\0\0\0", 5));

    m.lines = {"text"};
    for (const char* raw : {"abc", "0", "999999"}) {
        m.blockCountText = raw;
        h = makeHeader(m);
        EXPECT_EQ(h.substr(116, 6), (std::string(raw) + "      ").substr(0, 6));
        EXPECT_EQ(makeText(m).size(), 128u) << "the text itself is unchanged";
    }
}

TEST(PacketBuilderText, LinesEndInE3AndFillWholeBlocks) {
    struct {
        const char* name;
        std::vector<std::string> lines;
        std::size_t size;
        std::uint32_t blocks;
    } cases[] = {
        {"no lines", {}, 0, 1},
        {"one empty line", {""}, 128, 2},
        {"127 bytes + line end fill one block", {std::string(127, 'a')}, 128, 2},
        {"128 bytes + line end spill over", {std::string(128, 'a')}, 256, 3},
    };
    for (const auto& c : cases) {
        MessageDesc m;
        m.lines = c.lines;
        EXPECT_EQ(makeText(m).size(), c.size) << c.name;
        EXPECT_EQ(blockCount(m), c.blocks) << c.name;
    }

    MessageDesc m;
    m.lines = {"Hi", "", "\x82t\x82"};  // CP437 bytes pass unchanged
    m.padding = '\0';
    std::string text = makeText(m);
    EXPECT_EQ(text.substr(0, 8), "Hi\xE3\xE3\x82t\x82\xE3");
    EXPECT_EQ(text.find_first_not_of('\0', 8), std::string::npos) << "filled with the padding byte";
}

// ---------------------------------------------------------------------------
// MBF numbers

TEST(PacketBuilderMbf, KnownPatternsAndRoundTrip) {
    // 150000 by hand: 0x249F0 = 0.1001 0010 0111 1100 00 (binary) * 2^18;
    // the 24-bit mantissa 0x927C00 with its top bit replaced by the sign 0
    // gives 00 7C 12 (low byte first), and the exponent is 128 + 18 = 0x92.
    struct {
        std::uint32_t n;
        std::string mbf;
    } cases[] = {
        {1, std::string("\x00\x00\x00\x81", 4)},
        {2, std::string("\x00\x00\x00\x82", 4)},  // header at offset 128
        {6, std::string("\x00\x00\x40\x83", 4)},  // header at offset 640
        {255, std::string("\x00\x00\x7F\x88", 4)},
        {256, std::string("\x00\x00\x00\x89", 4)},
        {65535, std::string("\x00\xFF\x7F\x90", 4)},
        {150000, std::string("\x00\x7C\x12\x92", 4)},
        {16777215, std::string("\xFF\xFF\x7F\x98", 4)},  // largest exact value
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 4> mbf = mbfFromInt(c.n);
        EXPECT_EQ(std::string(mbf.begin(), mbf.end()), c.mbf) << c.n;
        EXPECT_EQ(intFromMbf(mbf), c.n) << c.n;
    }
    EXPECT_EQ(mbfFromInt(0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(intFromMbf({0, 0, 0, 0}), 0);
}

TEST(PacketBuilderMbf, ValuesThatAreNoBlockNumber) {
    struct {
        const char* name;
        std::string mbf;
    } cases[] = {
        {"0.5", std::string("\x00\x00\x00\x80", 4)},
        {"1.5 has a fraction", std::string("\x00\x00\x40\x81", 4)},
        {"-2", std::string("\x00\x00\x80\x82", 4)},
        {"2^127", std::string("\x00\x00\x00\xFF", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(intFromMbf(bytes4(c.mbf)), -1) << c.name;
}

// ---------------------------------------------------------------------------
// Index files

TEST(PacketBuilderIndex, RecordsLeadToTheirMessages) {
    for (IndexFormat format : {IndexFormat::Door, IndexFormat::Own}) {
        SCOPED_TRACE(format == IndexFormat::Door ? "door format" : "own format");
        TempDir t;
        PacketDesc desc = smallPacket();
        desc.indexFormat = format;
        PacketFiles files = writePacketFiles(t.path(), desc);

        const std::string messages = t.file("MESSAGES.DAT");
        EXPECT_EQ(files.headerOffsets, (std::vector<std::uint64_t>{128, 256, 640, 896, 1280}));
        EXPECT_EQ(files.messagesSize, fs::file_size(messages));
        EXPECT_EQ(numbersThrough(t.file("001.NDX"), messages, format), (std::vector<unsigned>{11, 13}));
        EXPECT_EQ(numbersThrough(t.file("002.NDX"), messages, format), (std::vector<unsigned>{12, 15}));
        EXPECT_EQ(numbersThrough(t.file("300.NDX"), messages, format), (std::vector<unsigned>{14}));
        EXPECT_EQ(numbersThrough(t.file("PERSONAL.NDX"), messages, format), (std::vector<unsigned>{12, 15}));
    }
}

TEST(PacketBuilderIndex, NamingAndOmission) {
    TempDir t;
    PacketDesc desc = smallPacket();
    desc.indexDigits = 4;
    desc.personalIndex = false;
    writePacketFiles(t.file("four"), desc);
    EXPECT_EQ(filesIn(t.file("four")),
              (std::set<std::string>{"CONTROL.DAT", "MESSAGES.DAT", "0001.NDX", "0002.NDX", "0300.NDX"}));

    desc.indexFormat = IndexFormat::None;
    writePacketFiles(t.file("none"), desc);
    EXPECT_EQ(filesIn(t.file("none")), (std::set<std::string>{"CONTROL.DAT", "MESSAGES.DAT"}));
}

TEST(PacketBuilderIndex, FaultsAppendOneBadRecordPerConference) {
    struct {
        IndexFormat format;
        IndexFault fault;
        std::string lastRecord;  // of 001.NDX; MESSAGES.DAT is 1408 bytes = 11 blocks
    } cases[] = {
        {IndexFormat::Door, IndexFault::PastEnd, doorIndexRecord(12, 1)},
        {IndexFormat::Own, IndexFault::PastEnd, std::string("\x80\x05\x00\x00\xFF", 5)},
        {IndexFormat::Door, IndexFault::BadMbf, std::string("\x00\x00\x00\xFF\x01", 5)},
    };
    for (const auto& c : cases) {
        TempDir t;
        PacketDesc desc = smallPacket();
        desc.indexFormat = c.format;
        desc.indexFault = c.fault;
        PacketFiles files = writePacketFiles(t.path(), desc);
        ASSERT_EQ(files.messagesSize, 1408u);

        std::string ndx = TempDir::read(t.file("001.NDX"));
        ASSERT_EQ(ndx.size(), 15u);
        EXPECT_EQ(ndx.substr(10), c.lastRecord);
        EXPECT_EQ(numbersThrough(t.file("001.NDX"), t.file("MESSAGES.DAT"), c.format),
                  (std::vector<unsigned>{11, 13, 0}));
        EXPECT_EQ(TempDir::read(t.file("PERSONAL.NDX")).size(), 10u) << "the personal index stays sound";
    }
}

// ---------------------------------------------------------------------------
// Control file

TEST(PacketBuilderControl, LinesInOrder) {
    PacketDesc desc;
    desc.boardName = "Lakeside BBS";
    desc.city = "Lakeside, MN";
    desc.phone = "218-555-0142";
    desc.sysop = "Dana Lund";
    desc.bbsId = "LAKESIDE";
    desc.packetDate = "03-15-2024,21:04:33";
    desc.userName = "PAT READER";
    desc.conferences = {{0, "Main Board"}, {12345, "Netmail"}};
    desc.messages = {MessageDesc{}, MessageDesc{}};
    EXPECT_EQ(makeControl(desc),
              "Lakeside BBS\r\nLakeside, MN\r\n218-555-0142\r\nDana Lund\r\n0,LAKESIDE\r\n"
              "03-15-2024,21:04:33\r\nPAT READER\r\n\r\n0\r\n2\r\n1\r\n"
              "0\r\nMain Board\r\n12345\r\nNetmail\r\nWELCOME\r\nNEWS\r\nGOODBYE\r\n");

    // A count line that promises more pairs than follow, LF line ends.
    desc.conferenceCountLine = "5";
    desc.lineEnd = "\n";
    std::string text = makeControl(desc);
    EXPECT_NE(text.find("\n2\n5\n0\nMain Board\n12345\nNetmail\nWELCOME\n"), std::string::npos) << text;

    desc.rawControl = "only one line";
    EXPECT_EQ(makeControl(desc), "only one line");
}

// ---------------------------------------------------------------------------
// Whole packets

TEST(PacketBuilderPacket, ZipHoldsTheFilesUnderBoardNames) {
    struct {
        NameCase nameCase;
        std::set<std::string> names;
    } cases[] = {
        {NameCase::Upper,
         {"CONTROL.DAT", "MESSAGES.DAT", "001.NDX", "002.NDX", "300.NDX", "PERSONAL.NDX", "DOOR.ID", "WELCOME",
          "NEWS", "GOODBYE", "BLT-0.1", "BLT-0.2", "NEWFILES.DAT"}},
        {NameCase::Lower,
         {"control.dat", "messages.dat", "001.ndx", "002.ndx", "300.ndx", "personal.ndx", "door.id", "welcome",
          "news", "goodbye", "blt-0.1", "blt-0.2", "newfiles.dat"}},
    };
    for (const auto& c : cases) {
        TempDir t;
        PacketDesc desc = smallPacket();
        desc.nameCase = c.nameCase;
        desc.doorId = DoorIdDesc{};
        desc.welcomeText = "\x1B[1;36mWelcome\x1B[0m\r\n";
        desc.newsText = "News\r\n";
        desc.goodbyeText = "Bye\r\n";
        desc.bulletins = {{1, "First\r\n"}, {2, "Second\r\n"}};
        desc.newFilesText = "FILE.ZIP  A file\r\n";
        const std::string packet = t.file("TEST.QWK");
        buildPacket(packet, desc);

        ASSERT_EQ(runShell("unzip -o -q " + shellQuote(packet) + " -d " + shellQuote(t.file("out"))), 0);
        EXPECT_EQ(filesIn(t.file("out")), c.names);

        // The zipped files are those writePacketFiles writes.
        writePacketFiles(t.file("loose"), desc);
        for (const std::string& name : c.names)
            EXPECT_EQ(TempDir::read(t.file("out/" + name)), TempDir::read(t.file("loose/" + name))) << name;
        // Names inside the control file keep their case; only file names change.
        EXPECT_NE(TempDir::read(t.file("out/" + packetFileName(desc, "CONTROL.DAT"))).find("\r\nWELCOME\r\n"), std::string::npos);
        EXPECT_NE(TempDir::read(t.file("loose/" + packetFileName(desc, "DOOR.ID"))).find("CONTROLNAME = TESTDOOR\r\n"),
                  std::string::npos);
    }
}

TEST(PacketBuilderPacket, SameDescriptionGivesTheSameBytes) {
    TempDir t;
    PacketDesc desc = smallPacket();
    buildPacket(t.file("a.qwk"), desc);
    buildPacket(t.file("b.qwk"), desc);
    std::string a = TempDir::read(t.file("a.qwk"));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, TempDir::read(t.file("b.qwk")));
}

TEST(PacketBuilderPacket, GeneratedMessagesFollowTheListedOnes) {
    TempDir t;
    PacketDesc desc = smallPacket();
    desc.generatedCount = 1000;
    desc.generate = [](std::size_t i, MessageDesc& m) {
        m.number = static_cast<std::uint32_t>(1000 + i);
        m.conference = static_cast<std::uint16_t>(1 + i % 2);
        m.lines.assign(i % 4, "line");
    };
    PacketFiles files = writePacketFiles(t.path(), desc);
    ASSERT_EQ(files.headerOffsets.size(), 1005u);
    EXPECT_EQ(files.messagesSize, fs::file_size(t.file("MESSAGES.DAT")));
    EXPECT_NE(makeControl(desc).find("\r\n1005\r\n2\r\n"), std::string::npos) << "message count, then conferences";

    std::vector<unsigned> conference2 = numbersThrough(t.file("002.NDX"), t.file("MESSAGES.DAT"), IndexFormat::Door);
    ASSERT_EQ(conference2.size(), 502u);
    EXPECT_EQ(conference2[2], 1001u);
    EXPECT_EQ(conference2.back(), 1999u);
    // Logical numbers count through the whole packet.
    std::string last = TempDir::read(t.file("MESSAGES.DAT")).substr(files.headerOffsets.back(), 128);
    EXPECT_EQ(last.substr(125, 2), std::string("\xED\x03", 2));  // 1005
}

TEST(PacketBuilderPatch, OverwritesAtAnOffsetWithinTheFile) {
    TempDir t;
    writePacketFiles(t.path(), smallPacket());
    const std::string messages = t.file("MESSAGES.DAT");
    const std::uint64_t size = fs::file_size(messages);

    patchFile(messages, 256 + QH_BLOCKS, "abc   ");
    std::string bytes = TempDir::read(messages);
    EXPECT_EQ(bytes.substr(256 + 116, 6), "abc   ");
    EXPECT_EQ(bytes.size(), size);

    patchFile(messages, size, std::string(64, ' '));  // a trailing half block
    EXPECT_EQ(fs::file_size(messages), size + 64);
    EXPECT_THROW(patchFile(messages, size + 65, "x"), std::runtime_error);
    EXPECT_THROW(patchFile(t.file("MISSING.DAT"), 0, "x"), std::runtime_error);
}
