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
    std::string fullTo, fullSubject, inReplyTo;  // as shown (UTF-8)
    bool utf8 = false;
    std::uint16_t conference = 0;
    std::int32_t blocks = 0;
    std::int64_t offset = 0;
    unsigned char active = 0;
    std::string text;
};

// Every record of a reply file, through readMessage; utf8Board: as while
// a packet that says Utf8 is open.
std::vector<ReadBack> readReplyFile(const std::string& path, std::string* blockZero, bool utf8Board = false) {
    IndexPtr index(new HeaderIndex);
    index->largeConfNumbers = true;
    index->headers.anyUtf8 = utf8Board;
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
        r.utf8 = m.utf8;
        r.fullTo = messageTextToUtf8(fullTo(m), m.utf8);
        r.fullSubject = messageTextToUtf8(fullSubject(m), m.utf8);
        r.inReplyTo = m.inReplyTo;
        const std::string_view raw(m.text.get(), static_cast<std::size_t>(m.textLength));
        std::string text;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // In UTF-8 text 0xE3 also leads characters (kana).
            const int n = m.utf8 ? utf8SequenceLength(raw.substr(i)) : 0;
            if (n > 1) {
                text += raw.substr(i, static_cast<std::size_t>(n));
                i += static_cast<std::size_t>(n) - 1;
            } else {
                text += raw[i] == static_cast<char>(QWK_LINE_END) ? '\n' : raw[i];
            }
        }
        r.text = messageTextToUtf8(text, m.utf8);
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
    std::int64_t write(HeaderIndex* index, const std::string& text, int linesPerPart = 1, bool newMessage = false,
                       const std::string& typedSubject = "", const std::string& closingText = "") {
        ReplyRequest r;
        r.subject = typedSubject;
        r.closingText = closingText;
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
    std::vector<ReadBack> packAndReadBack(HeaderIndex* index, std::string* blockZero, bool utf8Board = false) {
        EXPECT_EQ(0, packReplies(index));
        const std::string rep = dirs.replyDir + "TESTBBS.rep";
        EXPECT_TRUE(std::filesystem::exists(rep));
        EXPECT_EQ(0, qwkbuild::runShell("unzip -o -qq " + shellQuote(rep) + " -d " + shellQuote(unpacked.path())));
        return readReplyFile(unpacked.file("TESTBBS.msg"), blockZero, utf8Board);
    }
    // The reply packet's HEADERS.DAT as our reader reads it; false when the
    // packet holds none.
    bool replyHeaders(HeaderTable& table) {
        const std::string path = unpacked.file("HEADERS.DAT");
        if (!std::filesystem::exists(path)) return false;
        HeaderReadReport report;
        const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(unpacked.file("TESTBBS.msg")));
        EXPECT_TRUE(readHeadersFile(path, size, table, report));
        EXPECT_EQ(report.summary(), "HEADERS.DAT: " + std::to_string(table.entries.size()) + " sections read");
        return true;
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

// A board of today sent the answered message's long From and Subject and
// its Message-ID in HEADERS.DAT: the reply in the real reply packet carries
// the long fields in QWKE kludge lines and the id in an "@REPLY:" line, its
// 25-byte fields stay filled, and the packet's HEADERS.DAT has a section at
// the reply's offset with all of them. Killing and re-editing on the way
// leave no section behind and keep the id.
TEST_F(RoundTrip, LongFieldsAndTheAnsweredIdReachTheReplyPacket) {
    const std::string longFrom = "Alexandra Longname-Featherstonehaugh";
    const std::string longSubject = "A question that is far longer than the header holds";
    qwkbuild::PacketDesc desc = answeredPacket(qwkbuild::NameCase::Upper, qwkbuild::IndexFormat::Door);
    desc.messages[1].from = longFrom;
    desc.messages[1].subject = longSubject;
    desc.messages[1].headersSection = true;
    desc.messages[1].messageId = "<42.general@testbbs>";
    HeaderIndex* index = open(desc);
    ASSERT_NE(index, nullptr);
    answer(index, 0);
    ASSERT_EQ(fullFrom(index->current), longFrom);
    setField(index->current.subject, "Re: " + longSubject.substr(0, 21));
    write(index, "Thanks.\n");                           // 0: killed below
    answer(index, 0);
    setField(index->current.subject, "Re: " + longSubject.substr(0, 21));
    write(index, "Thanks again.\n");                     // 1: re-edited below
    write(index, "A new one.\n", 1, true);               // 2: answers nothing

    readReply(index, 0);
    EXPECT_EQ(index->current.inReplyTo, "<42.general@testbbs>");
    ASSERT_EQ(0, killReply(index, true, "TESTBBS.msg"));
    readReply(index, 1);
    const std::string shown(index->current.text.get(), static_cast<std::size_t>(index->current.textLength));
    EXPECT_EQ(shown.substr(0, 13), "Thanks again.") << "the kludge lines are no body";
    EXPECT_EQ(fullTo(index->current), longFrom);
    index->editPartCount = 1;
    write(index, "Thanks once more.\n");                 // 1 killed, 3 in its place

    std::string blockZero;
    const std::vector<ReadBack> back = packAndReadBack(index, &blockZero);
    ASSERT_EQ(back.size(), 2u);
    const ReadBack& fresh = back[0];
    const ReadBack& edited = back[1];
    EXPECT_EQ(fresh.text, "A new one.\n");
    EXPECT_EQ(fresh.inReplyTo, "");
    EXPECT_EQ(edited.header.substr(HDR_TO, 25), longFrom.substr(0, 25));
    EXPECT_EQ(edited.header.substr(HDR_SUBJECT, 25), ("Re: " + longSubject).substr(0, 25));
    EXPECT_EQ(edited.text, "Thanks once more.\n");
    EXPECT_EQ(edited.fullTo, longFrom);
    EXPECT_EQ(edited.fullSubject, "Re: " + longSubject);
    EXPECT_EQ(edited.inReplyTo, "<42.general@testbbs>");
    const std::string raw = TempDir::read(unpacked.file("TESTBBS.msg"));
    const std::string kludges =
        "To: " + longFrom + "\xE3" + "Subject: Re: " + longSubject + "\xE3" + "@REPLY: <42.general@testbbs>\xE3\xE3";
    EXPECT_EQ(raw.substr(static_cast<std::size_t>(edited.offset) + QWK_BLOCK, kludges.size()), kludges);

    // One section per reply sent, at its header's offset; the killed ones left none.
    HeaderTable table;
    ASSERT_TRUE(replyHeaders(table));
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_FALSE(table.anyUtf8);
    const struct {
        const ReadBack* reply;
        std::string to, from, subject, inReplyTo;
    } sections[] = {
        {&fresh, longFrom.substr(0, 25), "TEST USER", "Re: " + longSubject.substr(0, 21), ""},
        {&edited, longFrom, "TEST USER", "Re: " + longSubject, "<42.general@testbbs>"},
    };
    for (const auto& c : sections) {
        HeaderFields f;
        ASSERT_TRUE(readHeaderSection(table, c.reply->offset, f)) << c.reply->offset;
        EXPECT_EQ(f.field[HF_TO], c.to);
        EXPECT_EQ(f.field[HF_FROM], c.from);
        EXPECT_EQ(f.field[HF_SUBJECT], c.subject);
        EXPECT_EQ(f.field[HF_IN_REPLY_TO], c.inReplyTo);
    }
    EXPECT_FALSE(std::filesystem::exists(dirs.work + "/pack$$")) << "the packing directory is gone";
    EXPECT_EQ(TempDir::read(dirs.work + "/HEADERS.DAT").find("[80]"), std::string::npos)
        << "the board's HEADERS.DAT stays the board's";
}

// A reply with Cyrillic and kana, and a long typed Cyrillic subject: to a
// board whose packet says Utf8 it goes out in UTF-8, fields cut on a
// character, with "Utf8: true" in its section, and survives re-editing;
// to a board without it the text is CP437 as ever and no HEADERS.DAT goes
// along.
TEST_F(RoundTrip, UnicodeRepliesGoOutInTheBoardsEncoding) {
    const std::string text = "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440 \u2014 "
                             "\u30ab\u30bf\u30ab\u30ca\n\u30c6\u30b9\u30c8 \u00e4\u00f6\u00fc\n";
    const std::string typed = "\u041e\u0442\u0432\u0435\u0442 \u043d\u0430 \u0432\u043e\u043f\u0440\u043e\u0441 "
                              "\u043e \u043f\u043e\u0433\u043e\u0434\u0435";  // 44 bytes in UTF-8
    for (const bool utf8Board : {true, false}) {
        SCOPED_TRACE(utf8Board ? "Utf8 board" : "plain board");
        for (const auto& e : std::filesystem::directory_iterator(unpacked.path())) std::filesystem::remove(e.path());
        qwkbuild::PacketDesc desc = answeredPacket(qwkbuild::NameCase::Upper, qwkbuild::IndexFormat::Door);
        desc.messages[1].headersSection = utf8Board;
        desc.messages[1].utf8 = utf8Board;
        HeaderIndex* index = open(desc);
        ASSERT_NE(index, nullptr);
        ASSERT_EQ(index->headers.anyUtf8, utf8Board);
        answer(index, 0);
        // As the header dialog leaves it: the field is the typed text's CP437 start.
        setField(index->current.subject, utf8ToCp437(typed).substr(0, 25));
        const std::string closing = " * \u30bf\u30b0 \u0441\u0442\u0440\u043e\u043a\u0430\n--- test";
        write(index, text, 1, false, typed, closing);
        // Re-edited, the reply comes back to the editor as it was written,
        // without its closing lines, and goes out again the same.
        readReply(index, 0);
        EXPECT_EQ(index->current.utf8, utf8Board);
        const std::string work = home.file("reedit");
        ASSERT_EQ(0, exportMessage(index, *g.config, false, 0, "", "", work));
        const std::string again = TempDir::read(work);
        EXPECT_EQ(again, utf8Board ? text : cp437ToUtf8(utf8ToCp437(text)));
        index->editPartCount = 1;
        write(index, again, 1, false, typed, closing);

        std::string blockZero;
        const std::vector<ReadBack> back = packAndReadBack(index, &blockZero, utf8Board);
        ASSERT_EQ(back.size(), 1u);
        const ReadBack& r = back[0];
        HeaderTable table;
        const bool headers = replyHeaders(table);
        if (utf8Board) {
            EXPECT_TRUE(r.utf8);
            EXPECT_EQ(r.text, text + closing + "\n");
            EXPECT_EQ(r.fullSubject, typed);
            // 24 bytes end on a letter; the next would not fit in 25.
            EXPECT_EQ(r.header.substr(HDR_SUBJECT, 25), typed.substr(0, 24) + " ");
            ASSERT_TRUE(headers);
            ASSERT_EQ(table.entries.size(), 1u);
            EXPECT_TRUE(table.anyUtf8);
            HeaderFields f;
            ASSERT_TRUE(readHeaderSection(table, static_cast<std::int64_t>(table.entries[0].block) * QWK_BLOCK, f));
            EXPECT_EQ(f.field[HF_SUBJECT], typed);
            EXPECT_NE(f.flags & HEADER_UTF8, 0);
            EXPECT_EQ(table.entries[0].block * QWK_BLOCK, static_cast<std::uint32_t>(r.offset));
        } else {
            EXPECT_FALSE(r.utf8);
            EXPECT_EQ(r.text, cp437ToUtf8(utf8ToCp437(text + closing + "\n")));
            std::string field = utf8ToCp437(typed);
            field.resize(25, ' ');
            EXPECT_EQ(r.header.substr(HDR_SUBJECT, 25), field);
            EXPECT_EQ(r.fullSubject, cp437ToUtf8(utf8ToCp437(typed)));
            EXPECT_FALSE(headers) << "a plain board gets no HEADERS.DAT";
        }
        ASSERT_EQ(0, cleanWorkDir());
        std::filesystem::remove(dirs.replyDir + "TESTBBS.rep");
        destroyHeaderIndex(g.visit.headerIndex, 1);
        g.visit.headerIndex = nullptr;
    }
}

}  // namespace
