// Long header fields: the HEADERS.DAT reader (good, damaged and hostile
// files), QWKE kludge lines, UTF-8 message text, and packets that carry
// them opened, read and searched.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

using namespace qvx;

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

namespace {

constexpr std::int64_t kTenBlocks = 10 * QWK_BLOCK;

// Field f of the section for block, read as the message's fields are; what
// the read skips is added to damage.
std::string field(const HeaderTable& t, std::uint32_t block, int f, HeaderReadReport* damage = nullptr) {
    HeaderFields fields;
    return readHeaderSection(t, std::int64_t(block) * QWK_BLOCK, fields, damage) ? std::string(fields.field[f])
                                                                                : std::string("<none>");
}

std::uint8_t flagsOf(const HeaderTable& t, std::uint32_t block) {
    HeaderFields fields;
    return readHeaderSection(t, std::int64_t(block) * QWK_BLOCK, fields) ? fields.flags : 0xFF;
}

// ---------------------------------------------------------------------------
// The reader on its own

TEST(HeadersRead, DegenerateFilesGiveNoEntries) {
    for (const char* bytes : {"", "\n\n\n", "Subject: no section\n", "[]\n", "[80", "\xff\xfe\x00\x01"}) {
        HeaderTable t;
        HeaderReadReport r;
        parseHeaders(std::string_view(bytes), kTenBlocks, t, r);
        EXPECT_TRUE(t.entries.empty()) << bytes;
        EXPECT_EQ(r.sections, 0u);
    }
}

TEST(HeadersRead, SectionsAndKeys) {
    // Keys in any case, Sender for From, CR LF line ends, blanks around the
    // value, unknown keys passed over, offsets in either hex case.
    const std::string bytes =
        "[80]\r\n"
        "utf8:  true\r\n"
        "Message-ID: <1@board>\r\n"
        "WhenWritten: 20240315210400-0500 1c0\r\n"
        "Sender:   Alexandra Longname-Featherstonehaugh  \r\n"
        "to: All\r\n"
        "SUBJECT: A subject much longer than twenty-five characters\r\n"
        "X-FTN-PID: something\r\n"
        "\r\n"
        "[180]\n"
        "In-Reply-To: <1@board>\n"
        "From: Bob\n"
        "Utf8: false\n";
    HeaderTable t;
    HeaderReadReport r;
    parseHeaders(bytes, kTenBlocks, t, r);
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(field(t, 1, HF_FROM), "Alexandra Longname-Featherstonehaugh");
    EXPECT_EQ(field(t, 1, HF_TO), "All");
    EXPECT_EQ(field(t, 1, HF_SUBJECT), "A subject much longer than twenty-five characters");
    EXPECT_EQ(field(t, 1, HF_MESSAGE_ID), "<1@board>");
    EXPECT_EQ(flagsOf(t, 1), HEADER_UTF8);
    EXPECT_EQ(field(t, 3, HF_IN_REPLY_TO), "<1@board>");
    EXPECT_EQ(field(t, 3, HF_FROM), "Bob");
    EXPECT_EQ(flagsOf(t, 3), 0);
    EXPECT_EQ(flagsOf(t, 2), 0xFF);
    HeaderFields none;
    EXPECT_FALSE(readHeaderSection(t, 128 + 1, none));
    EXPECT_EQ(r.summary(), "HEADERS.DAT: 2 sections read");
}

TEST(HeadersRead, DamageIsSkippedAndCounted) {
    const std::string longLine(MAX_HEADER_LINE + 10, 'x');
    const std::string longValue(MAX_HEADER_FIELD + 50, 'v');
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t entries;
        std::uint32_t HeaderReadReport::*counter;
        std::string kept;  // the subject of block 1, or "<none>"
    } cases[] = {
        // Offsets: no number, off a block, the title block, past the file.
        {"no hex", "[zz]\nSubject: a\n", 0, &HeaderReadReport::badOffsets, "<none>"},
        {"off block", "[81]\nSubject: a\n", 0, &HeaderReadReport::badOffsets, "<none>"},
        {"title block", "[0]\nSubject: a\n", 0, &HeaderReadReport::badOffsets, "<none>"},
        {"past end", "[500]\nSubject: a\n", 0, &HeaderReadReport::badOffsets, "<none>"},
        {"huge number", "[ffffffffffffffffffff]\nSubject: a\n", 0, &HeaderReadReport::badOffsets, "<none>"},
        // A bad section's keys never land in the section before it.
        {"bad after good", "[80]\nSubject: good\n[zz]\nSubject: bad\n", 1, &HeaderReadReport::badOffsets, "good"},
        // The first of two sections for one block wins.
        {"repeated", "[80]\nSubject: first\n[80]\nSubject: second\n", 1, &HeaderReadReport::repeated, "first"},
        // An endless line is dropped whole; the keys after it still count.
        {"overlong", "[80]\n" + longLine + "\nSubject: after\n", 1, &HeaderReadReport::overlongLines, "after"},
        {"overlong at end", "[80]\nSubject: before\n" + longLine, 1, &HeaderReadReport::overlongLines, "before"},
        {"no colon", "[80]\njunk line\nSubject: s\n", 1, &HeaderReadReport::malformedLines, "s"},
        {"before section", "Subject: stray\n[80]\nSubject: s\n", 1, &HeaderReadReport::strayLines, "s"},
        {"long value", "[80]\nSubject: " + longValue + "\n", 1, &HeaderReadReport::cutFields,
         std::string(MAX_HEADER_FIELD, 'v')},
    };
    for (const Case& c : cases) {
        // Offsets and what lies outside the sections count at the open, the
        // lines of a section when it is read: the sum is the file's damage.
        HeaderTable t;
        HeaderReadReport r;
        parseHeaders(c.bytes, kTenBlocks, t, r);
        EXPECT_EQ(t.entries.size(), c.entries) << c.what;
        EXPECT_EQ(field(t, 1, HF_SUBJECT, &r), c.kept) << c.what;
        EXPECT_EQ(r.*(c.counter), 1u) << c.what;
        EXPECT_NE(r.summary().find(c.counter == &HeaderReadReport::cutFields ? "cut" : "skipped"), std::string::npos)
            << c.what;
    }
}

TEST(HeadersRead, ASectionForEveryBlockStaysBounded) {
    // Every block of a 2000-block file named, in reverse order, many twice:
    // one entry per block that can hold a header, sorted, no more.
    const std::int64_t blocks = 2000;
    std::string bytes;
    for (std::int64_t b = blocks + 5; b >= 0; --b) {
        char head[32];
        std::snprintf(head, sizeof head, "[%llx]\n", static_cast<unsigned long long>(b * QWK_BLOCK));
        bytes += std::string(head) + "Subject: block " + std::to_string(b) + "\n";
        if (b % 3 == 0) bytes += std::string(head) + "Subject: again\n";
    }
    HeaderTable t;
    HeaderReadReport r;
    parseHeaders(bytes, blocks * QWK_BLOCK, t, r);
    ASSERT_EQ(t.entries.size(), std::size_t(blocks - 1));
    EXPECT_EQ(field(t, 1, HF_SUBJECT), "block 1");
    EXPECT_EQ(field(t, blocks - 1, HF_SUBJECT), "block " + std::to_string(blocks - 1));
    EXPECT_EQ(r.badOffsets, 10u);  // blocks 0 and 2000-2005, three of them twice
    EXPECT_EQ(r.repeated, 666u);   // every third block of 1-1999
}

TEST(HeadersRead, FileAgreesWithBytes) {
    TempDir dir;
    std::string bytes;
    for (int b = 1; b < 3000; ++b) {
        char head[32];
        std::snprintf(head, sizeof head, "[%x]\r\n", b * QWK_BLOCK);
        bytes += std::string(head) + "Subject: the subject of the message in block " + std::to_string(b) + "\r\n";
    }
    const std::string path = dir.write("HEADERS.DAT", bytes);
    HeaderTable a, b;
    HeaderReadReport ra, rb;
    ASSERT_TRUE(readHeadersFile(path, 3000 * QWK_BLOCK, a, ra));
    parseHeaders(bytes, 3000 * QWK_BLOCK, b, rb);
    ASSERT_EQ(a.entries.size(), 2999u);
    ASSERT_EQ(b.entries.size(), 2999u);
    for (std::uint32_t block = 1; block < 3000; ++block)
        ASSERT_EQ(field(a, block, HF_SUBJECT), field(b, block, HF_SUBJECT)) << block;
    EXPECT_EQ(field(a, 2222, HF_SUBJECT), "the subject of the message in block 2222");
    EXPECT_FALSE(readHeadersFile(dir.file("missing"), 3000 * QWK_BLOCK, a, ra));
}

// What warn() logged while it lives.
struct LoggedWarnings {
    LoggedWarnings() {
        text().clear();
        setWarningSink([](const char* line) { text() += line; });
    }
    ~LoggedWarnings() { setWarningSink(nullptr); }
    static std::string& text() {
        static std::string s;
        return s;
    }
    static std::size_t count(const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text().find(what); at != std::string::npos; at = text().find(what, at + 1)) ++n;
        return n;
    }
};

TEST(HeadersRead, SectionsReadWhenAskedInAnyOrderFromTwoThreads) {
    // The window and the search thread read sections at once, each in its
    // own order, many of them damaged: every read gives its own section's
    // fields, and the damage is logged once per section, for the first 20.
    const std::uint32_t blocks = 400;
    std::string bytes;
    for (std::uint32_t b = 1; b < blocks; ++b) {
        char head[32];
        std::snprintf(head, sizeof head, "[%x]\n", b * QWK_BLOCK);
        bytes += std::string(head) + "Subject: subject of block " + std::to_string(b) + "\n";
        if (b % 5 == 0) bytes += "a line that is no key\n";
        bytes += "From: writer " + std::to_string(b) + "\nUtf8: " + (b % 2 ? "true" : "false") + "\n\n";
    }
    HeaderTable t;
    HeaderReadReport r;
    parseHeaders(bytes, blocks * QWK_BLOCK, t, r);
    EXPECT_EQ(r.summary(), "HEADERS.DAT: 399 sections read");  // the lines are not read yet
    LoggedWarnings log;
    auto readAll = [&](bool backwards, int rounds) {
        int wrong = 0;
        for (int round = 0; round < rounds; ++round)
            for (std::uint32_t i = 1; i < blocks; ++i) {
                const std::uint32_t b = backwards ? blocks - i : (i * 37) % (blocks - 1) + 1;
                HeaderFields f;
                if (!readHeaderSection(t, std::int64_t(b) * QWK_BLOCK, f) ||
                    f.field[HF_SUBJECT] != "subject of block " + std::to_string(b) ||
                    f.field[HF_FROM] != "writer " + std::to_string(b) || f.flags != (b % 2 ? HEADER_UTF8 : 0))
                    ++wrong;
            }
        return wrong;
    };
    int wrongThere = -1;
    std::thread other([&] { wrongThere = readAll(true, 20); });
    EXPECT_EQ(readAll(false, 20), 0);
    other.join();
    EXPECT_EQ(wrongThere, 0);
    EXPECT_EQ(LoggedWarnings::count("HEADERS.DAT: the section for the message at byte"), 20u) << log.text();
    EXPECT_EQ(LoggedWarnings::count("1 lines that are no \"key: value\" skipped"), 20u);
    EXPECT_EQ(LoggedWarnings::count("more sections are damaged"), 1u);
}

// ---------------------------------------------------------------------------
// Agreement with the header, kludge lines

TEST(LongFields, AgreementWithTheHeaderField) {
    struct Case {
        const char* longField;
        const char* header;
        bool agrees;
    } cases[] = {
        {"A subject much longer than twenty-five", "A subject much longer tha", true},
        {"alexandra", "ALEXANDRA                ", true},  // doors upper-case names
        {"Bob", "Bob                      ", true},
        {"Somebody else", "Bob", false},
        {"Bo", "Bob", false},
        {"anything", "                         ", true},  // a blank header field names nothing
        // Beyond ASCII the comparison ends: the header may hold either encoding.
        {"Caf\xC3\xA9 au lait", "Caf\x82 au lait", true},
        {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\x9F\xD1", true},
    };
    for (const Case& c : cases) EXPECT_EQ(longFieldAgrees(c.longField, c.header), c.agrees) << c.longField;
}

std::string headerOf(const std::string& to, const std::string& from, const std::string& subject) {
    MessageDesc m;
    m.to = to;
    m.from = from;
    m.subject = subject;
    return qwkbuild::makeHeader(m);
}

std::string qwkText(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\xE3";
    return s;
}

TEST(LongFields, KludgeLinesAtTheTopOfTheText) {
    const std::string longSubject = "A subject much longer than twenty-five characters";
    const std::string longFrom = "Alexandra Longname-Featherstonehaugh";
    const std::string h = headerOf("ALL", longFrom, longSubject);
    const auto* header = reinterpret_cast<const unsigned char*>(h.data());
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string subject, from;
        std::size_t hiddenLines;
    } cases[] = {
        {"both", {"Subject: " + longSubject, "From: " + longFrom, "Body"}, longSubject, longFrom, 2},
        {"any case, SyncQNET between", {"@VIA: 1:2/3", "subject: " + longSubject, "Body"}, longSubject, "", 2},
        {"to repeats header", {"To: ALL", "Body"}, "", "", 1},
        {"blank line ends them", {"Subject: " + longSubject, "", "", "Body"}, longSubject, "", 2},
        // A body that happens to start like a kludge, but names something else.
        {"not the header's", {"Subject: something else entirely", "Body"}, "", "", 0},
        // The header's To is whole (ALL): a longer To line is body text.
        {"body opens like a To line", {"To: All members of the club", "Body"}, "", "", 0},
        {"kludge after body", {"Body", "Subject: " + longSubject}, "", "", 0},
        {"nothing", {"Body"}, "", "", 0},
    };
    for (const Case& c : cases) {
        const std::string text = qwkText(c.lines);
        const LongFields f = longFieldsOf(nullptr, 128, header, text.data(), std::int32_t(text.size()));
        EXPECT_EQ(f.subject, c.subject) << c.what;
        EXPECT_EQ(f.from, c.from) << c.what;
        std::size_t hidden = 0;
        for (std::size_t i = 0; i < c.hiddenLines; ++i) hidden += c.lines[i].size() + 1;
        EXPECT_EQ(f.kludgeBytes, std::int32_t(hidden)) << c.what;
    }
}

TEST(LongFields, HeadersWinOverKludgesAndAStrangersSectionIsNotUsed) {
    const std::string h = headerOf("ALL", "Bob", "A subject much longer than twenty-five characters");
    const auto* header = reinterpret_cast<const unsigned char*>(h.data());
    HeaderTable t;
    HeaderReadReport r;
    parseHeaders("[80]\nSubject: A subject much longer than twenty-five characters, from the table\nUtf8: true\n"
                 "[100]\nSubject: Some other message\nFrom: Carol\n",
                 kTenBlocks, t, r);
    const std::string text = qwkText({"Subject: A subject much longer than twenty-five characters", "Body"});
    LongFields f = longFieldsOf(&t, 128, header, text.data(), std::int32_t(text.size()));
    EXPECT_TRUE(f.fromTable);
    EXPECT_TRUE(f.utf8);
    EXPECT_EQ(f.subject, "A subject much longer than twenty-five characters, from the table");
    EXPECT_GT(f.kludgeBytes, 0);  // the repeated kludge is still no body line
    // The section at 0x100 belongs to another message: the header stays.
    f = longFieldsOf(&t, 256, header, nullptr, 0);
    EXPECT_FALSE(f.fromTable);
    EXPECT_TRUE(f.tableDisagreed);
    EXPECT_TRUE(f.subject.empty());
    EXPECT_FALSE(f.utf8);
}

TEST(LongFields, Utf8TextConversions) {
    // Valid sequences, a stray CP437 byte, a 0xE3 line end right after text.
    EXPECT_EQ(messageTextToUtf8("Caf\xC3\xA9 \xD0\x9F \xE2\x94\x80", true), "Caf\xC3\xA9 \xD0\x9F \xE2\x94\x80");
    EXPECT_EQ(messageTextToUtf8("Caf\x82", true), "Caf\xC3\xA9");
    EXPECT_EQ(messageTextToUtf8("Caf\x82", false), "Caf\xC3\xA9");
    EXPECT_EQ(utf8MessageToCp437("Caf\xC3\xA9 \xD0\x9F \xE2\x94\x80"), "Caf\x82 ? \xC4");
}

// ---------------------------------------------------------------------------
// Packets of today's boards, opened

class LongHeaderPacket : public ::testing::Test {
protected:
    HeaderIndex* build(const PacketDesc& desc) {
        files = qwkbuild::writePacketFiles(dir.path(), desc);
        index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        return index.get();
    }
    void openConf(unsigned n) {
        for (const char* line : index->confDisplay)
            if (leadingNumber(line) == n) {
                ASSERT_EQ(openConference(index.get(), line, 1, 0, ""), 0);
                return;
            }
        FAIL() << "no conference " << n;
    }
    // Reads line n of the open conference with its text.
    const CurrentMessage& read(int n) {
        setCurrentIndex(index.get(), n);
        EXPECT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
        return index->current;
    }
    std::vector<std::int32_t> hits(const char* expression) {
        std::vector<std::int32_t> out;
        int result = startSearch(index.get(), expression);
        while (result == 1) {
            out.push_back(index->conf.currentIndex);
            result = nextHit(index.get());
        }
        stopSearch(index.get());
        return out;
    }

    TempDir dir;
    qwkbuild::PacketFiles files;
    std::unique_ptr<HeaderIndex> index;
};

const std::string kLongSubject = "Sixty characters of subject, far more than the header's room";  // 60
const std::string kLongFrom = "Alexandra Longname-Featherstonehaugh";
const std::string kUtf8Subject = "Caf\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 and friends for everyone";

PacketDesc todaysPacket() {
    PacketDesc desc;
    desc.conferences = {{1, "General"}};
    MessageDesc a;  // HEADERS.DAT, CP437
    a.number = 1;
    a.conference = 1;
    a.from = kLongFrom;
    a.subject = kLongSubject;
    a.messageId = "<1@board>";
    a.headersSection = true;
    a.lines = {"First message."};
    MessageDesc b;  // HEADERS.DAT, UTF-8, answering a
    b.number = 2;
    b.conference = 1;
    b.utf8 = true;
    b.subject = kUtf8Subject;
    b.inReplyTo = "<1@board>";
    b.headersSection = true;
    b.extraHeaderLines = {"WhenWritten: 20240315210400-0500 1c0", "X-FTN-MSGID: 1:2/3 abcdef"};
    b.lines = {"Stra\xC3\x9F" "e \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97",
               "\xE3\x81\x82 kana (its first byte is the QWK line end)"};
    MessageDesc c;  // QWKE kludges only
    c.number = 3;
    c.conference = 1;
    c.from = kLongFrom;
    c.subject = kLongSubject + " (kludged)";
    c.kludgeLines = true;
    c.lines = {"Third message."};
    MessageDesc d;  // plain
    d.number = 4;
    d.conference = 1;
    d.subject = "Plain";
    d.lines = {"Fourth message."};
    desc.messages = {a, b, c, d};
    return desc;
}

TEST_F(LongHeaderPacket, FieldsBodiesAndLinesShowWhatTheBoardSent) {
    ASSERT_NE(build(todaysPacket()), nullptr);
    EXPECT_EQ(index->headers.entries.size(), 2u);
    EXPECT_TRUE(index->notice.empty()) << index->notice;
    openConf(1);

    const CurrentMessage& a = read(0);
    EXPECT_EQ(fullSubject(a), kLongSubject);
    EXPECT_EQ(fullFrom(a), kLongFrom);
    EXPECT_EQ(fullTo(a), "ALL");
    EXPECT_EQ(a.messageId, "<1@board>");
    EXPECT_FALSE(a.utf8);

    const CurrentMessage& b = read(1);
    EXPECT_TRUE(b.utf8);
    EXPECT_EQ(fullSubject(b), kUtf8Subject);
    EXPECT_EQ(b.inReplyTo, "<1@board>");
    EXPECT_EQ(std::string(b.text.get(), std::size_t(b.textLength)).substr(0, 6), "Stra\xC3\x9F");

    const CurrentMessage& c = read(2);
    EXPECT_EQ(fullSubject(c), kLongSubject + " (kludged)");
    EXPECT_EQ(fullFrom(c), kLongFrom);
    EXPECT_EQ(std::string(c.text.get(), std::size_t(c.textLength)), "Third message.\xE3");  // kludge lines gone

    const CurrentMessage& d = read(3);
    EXPECT_EQ(fullSubject(d), "Plain");
    EXPECT_TRUE(d.longSubject.empty());

    // The index lines carry the long fields of HEADERS.DAT.
    std::vector<std::string> subjects;
    std::int32_t n = 0;
    for (const char* line : *index->messageLines) subjects.push_back(lineLongFields(index.get(), n++, line).subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{kLongSubject, kUtf8Subject, "", ""}));
}

TEST_F(LongHeaderPacket, SearchSeesLongFieldsAndUtf8Letters) {
    ASSERT_NE(build(todaysPacket()), nullptr);
    openConf(1);
    // Beyond the header's 25 characters; a name's tail; an accented letter
    // typed in CP437 (as the search box gives it) in a UTF-8 subject and body.
    EXPECT_EQ(hits("{S}ROOM"), (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(hits("{F}FEATHERSTONEHAUGH"), (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(hits("{S}caf\x82"), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(hits("{M}STRA\xE1" "E"), (std::vector<std::int32_t>{1}));
    // A kludge line is no body text.
    EXPECT_EQ(hits("{M}KLUDGED"), (std::vector<std::int32_t>{}));
}

TEST_F(LongHeaderPacket, DamagedHeadersFileFallsBackToTheHeader) {
    // What is wrong with the sections' lines is found, and logged, when the
    // message is read; what is wrong with the file's layout at the open.
    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;  // part of what the open and the reading logged
    } cases[] = {
        {"offsets of other messages", "", ""},
        {"garbage", std::string("\x00\x01", 2) + "[zz]\nnonsense\n[7fffffff80]\nSubject: x\n", "skipped"},
        {"endless line", "[80]\nSubject: " + std::string(100000, 'y'), "overlong"},
    };
    for (const Case& c : cases) {
        PacketDesc desc = todaysPacket();
        for (MessageDesc& m : desc.messages) m.headersSection = false;
        std::string bytes = c.bytes;
        if (bytes.empty()) {
            // The sections of messages 1 and 2 swapped: each names the other.
            files = qwkbuild::writePacketFiles(dir.path(), desc);
            bytes = qwkbuild::headersSection(desc.messages[0], files.headerOffsets[1]) +
                    qwkbuild::headersSection(desc.messages[1], files.headerOffsets[0]);
        }
        desc.extraFiles = {{"HEADERS.DAT", bytes}};
        LoggedWarnings log;
        ASSERT_NE(build(desc), nullptr) << c.what;
        openConf(1);
        const CurrentMessage& a = read(0);
        EXPECT_EQ(fullSubject(a), kLongSubject.substr(0, 25)) << c.what;
        EXPECT_EQ(std::string(a.text.get(), std::size_t(a.textLength)), "First message.\xE3") << c.what;
        EXPECT_FALSE(read(1).utf8) << c.what;
        EXPECT_EQ(fullSubject(read(2)), kLongSubject + " (kludged)") << c.what;
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.what << ": " << log.text();
    }
}
}  // namespace
