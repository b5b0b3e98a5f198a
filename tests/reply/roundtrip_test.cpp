// Round trips of the reply path: replies written with the real writer
// (one part, split in three, killed, re-edited, a door request) into the
// reply file of an unpacked packet, packed with the real packet close,
// unpacked again with Info-ZIP unzip and read back record by record with
// the message base's own reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "tests/support/fixtures.h"
#include "tests/support/packet_builder.h"
#include "tests/support/program.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

using qwkbuild::shellQuote;

// A record read back, its text as UTF-8 with '\n' line ends.
struct ReadBack {
    std::string header;  // the 128 bytes
    std::string to, subject, number;
    std::uint16_t conference = 0;
    std::int32_t blocks = 0;
    std::int64_t offset = 0;
    unsigned char active = 0;
    std::string text;
};

// Every record of a reply file, through readMessage.
std::vector<ReadBack> readReplyFile(const std::string& path, std::string* blockZero) {
    IndexPtr index(new HeaderIndex);
    index->largeConfNumbers = true;
    index->replyFile = openFile(path.c_str(), "rb");
    EXPECT_NE(index->replyFile, nullptr) << path;
    std::vector<ReadBack> out;
    if (!index->replyFile) return out;
    blockZero->assign(QWK_BLOCK, '\0');
    EXPECT_EQ(std::fread(blockZero->data(), 1, QWK_BLOCK, index->replyFile), static_cast<std::size_t>(QWK_BLOCK));
    for (;;) {
        const long at = std::ftell(index->replyFile);
        std::string header(QWK_BLOCK, '\0');
        if (std::fread(header.data(), 1, QWK_BLOCK, index->replyFile) != QWK_BLOCK) break;
        std::fseek(index->replyFile, at, SEEK_SET);
        const int rc = readMessage(index.get(), TEXT_READ, MessageSource::Reply);
        EXPECT_EQ(rc, 0) << "record at " << at;
        if (rc != 0) break;
        const CurrentMessage& m = index->current;
        ReadBack r;
        r.header = header;
        r.to = m.to;
        r.subject = m.subject;
        r.number = m.number;
        r.conference = m.conference;
        r.blocks = m.blocks;
        r.offset = m.offset;
        r.active = m.activeFlag;
        std::string text(m.text.get(), static_cast<std::size_t>(m.textLength));
        for (char& c : text)
            if (c == static_cast<char>(QWK_LINE_END)) c = '\n';
        r.text = cp437ToUtf8(text);
        out.push_back(r);
        // The next header must follow the block count exactly.
        EXPECT_EQ(std::ftell(index->replyFile), at + static_cast<long>(m.blocks) * QWK_BLOCK);
    }
    return out;
}

std::string numberedLines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "Zeile " + std::to_string(i) + " \u00e4\u00f6\u00fc\n";
    return text;
}

void setField(char* field, const std::string& text) { std::snprintf(field, 26, "%-25s", text.c_str()); }

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startWindowSystemForTests());
        startProgramForTests(home.path());
        dirs = makeTestDirectories(home.path());
        g.config->optSMW = 0;
    }
    void TearDown() override { endProgramForTests(); }

    // Unpacks a packet built from desc and builds its full index, as opening does.
    HeaderIndex* open(const qwkbuild::PacketDesc& desc) {
        const std::string packet = home.file(desc.bbsId + ".QWK");
        qwkbuild::buildPacket(packet, desc);
        EXPECT_EQ(0, unpackPacket(packet));
        g.visit.headerIndex = buildHeaderIndex(dirs.work, 1, 0, "", g.visit.headerIndex);
        return g.visit.headerIndex;
    }
    // Opens conference 7 and reads message n of it as the answered one.
    void answer(HeaderIndex* index, int n) {
        for (const char* line : index->confDisplay)
            if (std::strncmp(line, "  007", 5) == 0) {
                ASSERT_EQ(0, openConference(index, line, 7, 0, ""));
            }
        setCurrentIndex(index, n);
        ASSERT_EQ(0, readNextMessage(index, 0, TEXT_READ));
        CurrentMessage& m = index->current;
        std::string from = m.from;
        setField(m.to, from.substr(0, from.find_last_not_of(' ') + 1));
        setField(m.subject, "Re: Question");
        m.statusChar = ' ';
    }
    void readReply(HeaderIndex* index, int n) {
        ASSERT_EQ(1, openReplies(index, 0));
        setCurrentIndex(index, n);
        ASSERT_EQ(0, readNextMessage(index, 0, TEXT_READ));
    }
    std::int64_t write(HeaderIndex* index, const std::string& text, int linesPerPart = 1, bool newMessage = false) {
        ReplyRequest r;
        r.textFile = home.write("reply", text);
        r.replyFile = "TESTBBS.msg";
        r.linesPerPart = linesPerPart;
        r.newMessage = newMessage;
        std::string error;
        const std::int64_t offset = writeReply(index, *g.config, r, &error);
        EXPECT_GE(offset, 0) << error;
        return offset;
    }
    // Packs with the packet close and reads the reply packet's file back.
    std::vector<ReadBack> packAndReadBack(HeaderIndex* index, std::string* blockZero) {
        EXPECT_EQ(0, packReplies(index));
        const std::string rep = dirs.replyDir + "TESTBBS.rep";
        EXPECT_TRUE(std::filesystem::exists(rep));
        EXPECT_EQ(0, qwkbuild::runShell("unzip -o -qq " + shellQuote(rep) + " -d " + shellQuote(unpacked.path())));
        return readReplyFile(unpacked.file("TESTBBS.msg"), blockZero);
    }

    TempDir home, unpacked;
    TestDirectories dirs;
};

qwkbuild::PacketDesc answeredPacket(qwkbuild::NameCase names, qwkbuild::IndexFormat format) {
    qwkbuild::PacketDesc desc;
    desc.conferences = {{0, "Main"}, {7, "General"}};
    desc.nameCase = names;
    desc.indexFormat = format;
    desc.doorId = qwkbuild::DoorIdDesc{};  // CONTROLNAME = TESTDOOR
    qwkbuild::MessageDesc m;
    m.conference = 0;
    m.number = 1;
    m.subject = "Elsewhere";
    m.lines = {"Not this one."};
    desc.messages.push_back(m);
    m.conference = 7;
    m.number = 42;
    m.from = "SAM SYSOP";
    m.to = "TEST USER";
    m.subject = "Question";
    m.lines = {"How are you?"};
    desc.messages.push_back(m);
    return desc;
}

TEST_F(RoundTrip, EveryKindOfReplyReadsBackFromTheReplyPacket) {
    HeaderIndex* index = open(answeredPacket(qwkbuild::NameCase::Upper, qwkbuild::IndexFormat::Door));
    ASSERT_TRUE(index);
    answer(index, 0);
    const std::int64_t answeredOffset = index->current.offset;

    const std::string one = "Gr\u00fc\u00dfe aus K\u00f6ln\nZweite Zeile\n";
    write(index, one);                                          // 0: one part
    EXPECT_TRUE(bookmarkGet(index, static_cast<std::uint32_t>(answeredOffset / QWK_BLOCK)) & STATUS_REPLIED);
    std::snprintf(index->current.number, sizeof index->current.number, "42");
    write(index, numberedLines(1, 250));                        // 1-3: three parts
    write(index, "This one is killed.\n", 1, true);             // 4
    write(index, "This one is edited.\n", 1, true);             // 5
    ASSERT_EQ(0, writeDoorRequest(index, *g.config, "ADD", "  007-General", "TESTBBS.msg"));  // 6

    readReply(index, 4);
    ASSERT_EQ(0, killReply(index, true, "TESTBBS.msg"));
    readReply(index, 5);
    index->editPartCount = 1;
    write(index, "This one was edited.\n");                     // 5 killed, 7 in its place
    EXPECT_EQ(TempDir::read(dirs.work + "/REPLIES.NDX").size(), 7u * 5) << "the new version took the old one's record";

    std::string blockZero;
    const std::vector<ReadBack> r = packAndReadBack(index, &blockZero);
    EXPECT_EQ(blockZero, "TESTBBS" + std::string(121, ' '));
    ASSERT_EQ(r.size(), 6u) << "killed replies are not sent";

    for (const ReadBack& m : r) {
        EXPECT_EQ(m.active, ACTIVE_MESSAGE);
        EXPECT_EQ(m.conference, 7);
        EXPECT_EQ(std::atoi(m.number.c_str()), m.conference) << "the number field carries the conference";
        EXPECT_EQ(m.header.substr(HDR_FROM, 25), "TEST USER                ");
    }
    // One part, converted back as written.
    EXPECT_EQ(r[0].text, one);
    EXPECT_EQ(r[0].to, "SAM SYSOP                ");
    EXPECT_EQ(r[0].blocks, 2);
    // Three parts: suffixes, and the text whole again without the markers.
    std::string joined;
    for (int k = 0; k < 3; ++k) {
        const ReadBack& part = r[1 + static_cast<std::size_t>(k)];
        EXPECT_EQ(part.subject, "Re: Question" + std::string(10, ' ') + std::to_string(k + 1) + "/3") << k;
        EXPECT_EQ(part.header.substr(HDR_REFERENCE, 8), "42      ");
        std::string text = part.text;
        const std::string marker = "\n<Continued next message>\n.";
        if (k < 2) {
            ASSERT_EQ(text.substr(text.size() - marker.size()), marker) << k;
            text.resize(text.size() - marker.size());
        }
        joined += text;
    }
    EXPECT_EQ(joined, numberedLines(1, 250));
    // The request goes to the door that DOOR.ID names; the edited reply,
    // appended last, replaced the old one.
    EXPECT_EQ(r[4].to, "TESTDOOR                 ");
    EXPECT_EQ(r[4].subject, "ADD                      ");
    EXPECT_EQ(r[4].header[HDR_STATUS], '*');
    EXPECT_EQ(r[4].blocks, 2);
    EXPECT_EQ(r[4].text, "");
    EXPECT_EQ(r[5].text, "This one was edited.\n");
}

// The answered message may come from a packet of either name case and
// either index format: the reply carries its conference and number.
TEST_F(RoundTrip, AnsweredMessageFromAnyPacketForm) {
    const struct {
        qwkbuild::NameCase names;
        qwkbuild::IndexFormat format;
    } cases[] = {
        {qwkbuild::NameCase::Upper, qwkbuild::IndexFormat::Door},
        {qwkbuild::NameCase::Lower, qwkbuild::IndexFormat::Own},
        {qwkbuild::NameCase::Upper, qwkbuild::IndexFormat::None},
    };
    for (const auto& c : cases) {
        for (const auto& e : std::filesystem::directory_iterator(unpacked.path())) std::filesystem::remove(e.path());
        HeaderIndex* index = open(answeredPacket(c.names, c.format));
        ASSERT_TRUE(index);
        answer(index, 0);
        EXPECT_STREQ(index->current.number, "42     ");
        write(index, "Answer.\n");
        std::string blockZero;
        const std::vector<ReadBack> r = packAndReadBack(index, &blockZero);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].conference, 7);
        EXPECT_EQ(r[0].header.substr(HDR_REFERENCE, 8), "42      ");
        EXPECT_EQ(r[0].text, "Answer.\n");
        ASSERT_EQ(0, cleanWorkDir());
        std::filesystem::remove(dirs.replyDir + "TESTBBS.rep");
        destroyHeaderIndex(g.visit.headerIndex, 1);
        g.visit.headerIndex = nullptr;
    }
}

// A board of today sent the answered message's long From and Subject in
// HEADERS.DAT: the reply in the real reply packet carries them in QWKE
// kludge lines, and its 25-byte fields stay filled.
TEST_F(RoundTrip, LongFieldsOfTheAnsweredMessageReachTheReplyPacket) {
    const std::string longFrom = "Alexandra Longname-Featherstonehaugh";
    const std::string longSubject = "A question that is far longer than the header holds";
    qwkbuild::PacketDesc desc = answeredPacket(qwkbuild::NameCase::Upper, qwkbuild::IndexFormat::Door);
    desc.messages[1].from = longFrom;
    desc.messages[1].subject = longSubject;
    desc.messages[1].headersSection = true;
    desc.messages[1].messageId = "<42@testbbs>";
    HeaderIndex* index = open(desc);
    ASSERT_NE(index, nullptr);
    answer(index, 0);
    ASSERT_EQ(fullFrom(index->current), longFrom);
    setField(index->current.subject, "Re: " + longSubject.substr(0, 21));
    write(index, "Thanks.\n");

    std::string blockZero;
    const std::vector<ReadBack> back = packAndReadBack(index, &blockZero);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].header.substr(HDR_TO, 25), longFrom.substr(0, 25));
    EXPECT_EQ(back[0].header.substr(HDR_SUBJECT, 25), ("Re: " + longSubject).substr(0, 25));
    EXPECT_EQ(back[0].text.substr(0, 7), "Thanks.");  // the kludge lines are no body
    const std::string raw = TempDir::read(unpacked.file("TESTBBS.msg"));
    EXPECT_EQ(raw.substr(2 * QWK_BLOCK, 4 + longFrom.size() + 10 + 4 + longSubject.size() + 2),
              "To: " + longFrom + "\xE3" + "Subject: Re: " + longSubject + "\xE3\xE3");
}

}  // namespace
