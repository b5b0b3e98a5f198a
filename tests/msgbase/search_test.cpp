// The message search: the search thread over a conference or the whole
// message file, hit walking forward and back, bad packets, stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/fixtures.h"
#include "tests/support/testutil.h"

using namespace qvx;

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

namespace {

using Positions = std::vector<std::int32_t>;

// Conference 1 holds messages 0-6 of the packet (positions 0-6 in its
// index); conference 2 one more message between them in the file.
PacketDesc knownPacket() {
    PacketDesc desc;
    desc.conferences = {{0, "Main"}, {1, "General"}, {2, "Other"}};
    auto add = [&](unsigned conference, std::string from, std::string to, std::string subject,
                   std::vector<std::string> lines) {
        MessageDesc m;
        m.number = static_cast<std::uint32_t>(desc.messages.size() + 1);
        m.conference = static_cast<std::uint16_t>(conference);
        m.from = std::move(from);
        m.to = std::move(to);
        m.subject = std::move(subject);
        m.lines = std::move(lines);
        desc.messages.push_back(m);
    };
    add(1, "Bob Smith", "ALL", "Printer error", {"The printer jams."});
    add(1, "SYSOP", "Ann Jones", "RE: Printer error", {"Try Linux."});
    add(2, "Zed", "ALL", "Smith in other", {"SMITH JONES LINUX COLOR"});
    add(1, "SYSOP", "ALL", "Meeting", {"Ask Dr Smythe about the colour LINUX box."});
    add(1, "Carl", "Dave", "Colors", {"I like the color red."});
    add(1, "Eve", "ALL", "linux", {"nothing"});
    // A text of several blocks with the word in its last one.
    std::vector<std::string> lines(30, "filler line of text");
    lines.push_back("the needle at the end");
    add(1, "Fay", "ALL", "Long one", lines);
    add(1, "Gus", "ALL", "Plain", {"plain text"});
    return desc;
}

// Generated messages: every one in conference 1; those where needle(i)
// holds carry the word NEEDLE in their text.
PacketDesc generatedPacket(std::size_t count, bool (*needle)(std::size_t)) {
    PacketDesc desc;
    desc.conferences = {{0, "Main"}, {1, "General"}};
    desc.personalIndex = false;
    desc.generatedCount = count;
    desc.generate = [needle](std::size_t i, MessageDesc& m) {
        m.number = static_cast<std::uint32_t>(i + 1);
        m.conference = 1;
        m.from = "USER " + std::to_string(i % 50);
        m.subject = "Message " + std::to_string(i);
        m.lines = {"First line of message " + std::to_string(i), "Some more words here"};
        if (needle(i)) m.lines.push_back("and a NEEDLE in it");
    };
    return desc;
}

class SearchTest : public ::testing::Test {
protected:
    // Writes the packet and opens its message file as the index's file
    // (or the reply or folder file).
    void open(const PacketDesc& desc, std::FILE** slot = nullptr) {
        packet = desc;
        files = qwkbuild::writePacketFiles(dir.path(), desc);
        std::FILE* f = std::fopen(dir.file(qwkbuild::packetFileName(desc, "MESSAGES.DAT")).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        *(slot ? slot : &index.messageFile) = f;
        index.messageFileSize = static_cast<std::int64_t>(files.messagesSize);
    }

    // Loads a conference's index file as the open conference, as opening a
    // conference does.
    void loadConference(unsigned conference) {
        std::string bytes = TempDir::read(dir.file(qwkbuild::indexFileName(packet, conference)));
        ConfIndex& conf = index.conf;
        conf.records.assign(bytes.begin(), bytes.end());
        conf.records.resize(bytes.size() + 10, 0);
        conf.size = static_cast<std::int32_t>(bytes.size());
        conf.ownFormat = bytes.size() >= 4 && static_cast<std::int32_t>(getLong(conf.records.data())) > 0;
        conf.noConference = false;
        conf.currentIndex = 0;
    }

    // Every hit position of a search, walked forward to its end.
    Positions allHits(const char* expression) {
        Positions hits;
        int result = startSearch(&index, expression);
        EXPECT_GE(result, 0) << expression;
        while (result == 1) {
            hits.push_back(index.conf.currentIndex);
            result = nextHit(&index);
        }
        return hits;
    }

    void TearDown() override { stopSearch(&index); }

    TempDir dir;
    PacketDesc packet;
    qwkbuild::PacketFiles files;
    HeaderIndex index;
};

TEST_F(SearchTest, ConferenceSearchFindsEveryTermKind) {
    for (auto format : {qwkbuild::IndexFormat::Door, qwkbuild::IndexFormat::Own}) {
        PacketDesc desc = knownPacket();
        desc.indexFormat = format;
        open(desc);
        loadConference(1);
        // Positions in conference 1: 0 Bob Smith, 1 RE: to Ann Jones,
        // 2 Smythe/colour, 3 color, 4 linux, 5 long text, 6 plain.
        struct Case {
            const char* expression;
            Positions hits;
        } cases[] = {
            {"SMITH|JONES", {0, 1}},
            {"{F}SMITH", {0}},
            {"{T}jones", {1}},
            {"!\"RE:\" & {S}ERROR", {0}},
            {"^Linux", {1}},
            {"Linux", {1, 2, 4}},
            {"COLOR\\COLOUR", {2, 3}},
            {"\"&SMITH\"", {0, 2}},
            {"(colour | jams) & !{S}colors", {0, 2}},
            {"needle", {5}},  // in the last block of a long text
            {"", {0, 1, 2, 3, 4, 5, 6}},
            {"no such word", {}},
        };
        for (const Case& c : cases) EXPECT_EQ(allHits(c.expression), c.hits) << c.expression;
        EXPECT_EQ(startSearch(&index, "no such word"), 0);
        stopSearch(&index);
        std::fclose(index.messageFile);
        index.messageFile = nullptr;
    }
}

// The whole road: the packet indexed and its conference opened as the
// reader does, each hit read back through the open conference.
TEST(Search, HitsOfAnIndexedPacketReadBack) {
    TempDir dir;
    PacketDesc desc = knownPacket();
    qwkbuild::writePacketFiles(dir.path(), desc);
    HeaderIndex* index = buildHeaderIndex(dir.path(), 1, 0, "", nullptr);
    ASSERT_NE(index, nullptr);
    auto numbersOfHits = [&](const char* expression) {
        std::vector<int> numbers;
        for (int found = startSearch(index, expression); found == 1; found = nextHit(index)) {
            if (readNextMessage(index, 0, TEXT_READ) != 0) break;
            numbers.push_back(std::atoi(index->current.number));
        }
        return numbers;
    };
    const char* general = nullptr;
    for (const char* line : index->confDisplay)
        if (std::string(line).rfind("  001-", 0) == 0) general = line;
    ASSERT_NE(general, nullptr);
    ASSERT_EQ(openConference(index, general, 1, 0, ""), 0);
    EXPECT_EQ(numbersOfHits("linux"), (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(numbersOfHits("\"&smith\" | colour"), (std::vector<int>{1, 4}));
    // No conference open: the whole file, conference 2 included.
    ASSERT_EQ(openConference(index, nullptr, 0, 0, ""), 0);
    EXPECT_EQ(numbersOfHits("linux"), (std::vector<int>{2, 3, 4, 6}));
    destroyHeaderIndex(index, 1);
}

// What the user types arrives as UTF-8 and is converted to CP437 before
// the search; accented letters then match in either case.
TEST(Search, AccentedLettersMatchInEitherCase) {
    TempDir dir;
    PacketDesc desc;
    desc.conferences = {{1, "General"}};
    const char* messages[][3] = {  // From, Subject, text (UTF-8)
        {"BJÖRN ÅKESSON", "Midsommar", "Hej!"},
        {"Anna", "Hälsningar", "Från GÖTEBORG, Björn"},
        {"Bjorn Akesson", "Plain", "no accents"},
    };
    for (const auto& text : messages) {
        MessageDesc m;
        m.number = static_cast<std::uint32_t>(desc.messages.size() + 1);
        m.conference = 1;
        m.from = qwkbuild::toCp437(text[0]);
        m.subject = qwkbuild::toCp437(text[1]);
        m.lines = {qwkbuild::toCp437(text[2])};
        desc.messages.push_back(m);
    }
    qwkbuild::writePacketFiles(dir.path(), desc);
    IndexPtr index(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(openConference(index.get(), index->confDisplay.seek(0), 1, 0, ""), 0);

    struct Case {
        const char* typed;  // UTF-8
        std::vector<int> numbers;
    } cases[] = {
        {"björn", {1, 2}},
        {"{F}åkesson", {1}},
        {"ÅKESSON", {1}},
        {"{S}hälsningar", {2}},
        {"\"från göteborg\"", {2}},
        {"^Björn", {2}},  // case-sensitive: not BJÖRN
        {"bjorn", {3}},   // accents are not dropped
    };
    for (const Case& c : cases) {
        const std::string expression = utf8ToCp437(c.typed);
        std::vector<int> numbers;
        for (int found = startSearch(index.get(), expression.c_str()); found == 1; found = nextHit(index.get())) {
            ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0) << c.typed;
            numbers.push_back(std::atoi(index->current.number));
        }
        EXPECT_EQ(numbers, c.numbers) << c.typed;
    }
}

TEST_F(SearchTest, SequentialScanGivesBlockIndexes) {
    open(knownPacket());
    index.conf.noConference = true;
    Positions expected;
    for (std::size_t i : {0, 2}) expected.push_back(static_cast<std::int32_t>(files.headerOffsets[i] / 128));
    Positions hits = allHits("{F}SMITH | {S}SMITH");
    EXPECT_EQ(hits, expected);
    // The found message is read at block index x 128.
    unsigned char header[QWK_BLOCK];
    std::fseek(index.messageFile, static_cast<long>(hits[1]) * QWK_BLOCK, SEEK_SET);
    ASSERT_EQ(std::fread(header, 1, QWK_BLOCK, index.messageFile), QWK_BLOCK);
    char from[26];
    getField(header, HDR_FROM, 25, from);
    EXPECT_STREQ(from, "Zed                      ");
    EXPECT_EQ(allHits("").size(), knownPacket().messages.size());
}

TEST_F(SearchTest, ReplyAndFolderModesReadTheirOwnFile) {
    // The same message file standing as the reply file, then the folder
    // file; the packet's message file is not open at all.
    PacketDesc desc = knownPacket();
    desc.indexFormat = qwkbuild::IndexFormat::Own;
    open(desc, &index.replyFile);
    loadConference(1);
    index.conf.replyMode = true;
    EXPECT_EQ(allHits("{F}SMITH"), Positions{0});
    stopSearch(&index);
    std::swap(index.replyFile, index.folderFile);
    index.conf.replyMode = false;
    index.conf.folderMode = 1;
    EXPECT_EQ(allHits("{F}SMITH"), Positions{0});
}

TEST_F(SearchTest, TwoHundredFiftyHitsForwardAndBack) {
    open(generatedPacket(270, [](std::size_t i) { return i < 250; }));
    loadConference(1);
    ASSERT_EQ(startSearch(&index, "needle"), 1);
    int forward = 1;
    while (nextHit(&index) == 1) ++forward;
    EXPECT_EQ(forward, 250);
    EXPECT_EQ(index.conf.currentIndex, 249);
    EXPECT_EQ(index.totalHits.load(), 250);
    EXPECT_EQ(index.storedHits, 200);
    EXPECT_EQ(index.droppedHits, 50);
    EXPECT_EQ(index.hitPosition + index.droppedHits, 250);  // the counter of the last hit

    int back = 0;
    while (prevHit(&index) == 1) {
        ++back;
        EXPECT_EQ(index.conf.currentIndex, 249 - back);
        EXPECT_TRUE(index.conf.positionSet);
        EXPECT_EQ(index.searchState, 2);
    }
    EXPECT_EQ(back, 199);
    EXPECT_EQ(index.conf.currentIndex, 50);  // the oldest hit still stored

    // Forward again over the stored hits, then the end stays the end.
    int again = 0;
    while (nextHit(&index) == 1) ++again;
    EXPECT_EQ(again, 199);
    EXPECT_EQ(index.conf.currentIndex, 249);
    EXPECT_EQ(nextHit(&index), 0);
    EXPECT_EQ(index.totalHits.load(), 250);
}

TEST_F(SearchTest, BadBlockCountEndsTheScanCleanly) {
    // Message 2 of 4 carries the bad count; the scan stops there, keeping
    // the hit before it.
    for (const char* count : {"0", "abc", "999999", "", "-3"}) {
        PacketDesc desc;
        desc.conferences = {{0, "Main"}, {1, "General"}};
        for (int i = 0; i < 4; ++i) {
            MessageDesc m;
            m.number = static_cast<std::uint32_t>(i + 1);
            m.conference = 1;
            m.lines = {"NEEDLE " + std::to_string(i)};
            if (i == 2) m.blockCountText = count;
            desc.messages.push_back(m);
        }
        open(desc);
        index.conf.noConference = true;
        EXPECT_EQ(allHits("needle"), (Positions{static_cast<std::int32_t>(files.headerOffsets[0] / 128),
                                                static_cast<std::int32_t>(files.headerOffsets[1] / 128)}))
            << "count '" << count << "'";
        loadConference(1);
        EXPECT_EQ(allHits("needle"), (Positions{0, 1})) << "count '" << count << "'";
        stopSearch(&index);
        std::fclose(index.messageFile);
        index.messageFile = nullptr;
    }
}

TEST_F(SearchTest, BadIndexRecordsDoNotStopTheGoodOnes) {
    for (auto fault : {qwkbuild::IndexFault::PastEnd, qwkbuild::IndexFault::BadMbf}) {
        PacketDesc desc = knownPacket();
        desc.indexFault = fault;
        open(desc);
        loadConference(1);
        EXPECT_EQ(allHits("linux"), (Positions{1, 2, 4}));
        EXPECT_EQ(allHits("").size(), 7u);
        stopSearch(&index);
        std::fclose(index.messageFile);
        index.messageFile = nullptr;
    }
}

TEST_F(SearchTest, EndOfHitsIsReportedEveryTime) {
    open(knownPacket());
    loadConference(1);
    ASSERT_EQ(startSearch(&index, "{F}SMITH"), 1);
    int state = index.searchState;
    EXPECT_EQ(nextHit(&index), 0);
    EXPECT_EQ(nextHit(&index), 0);  // never blocks once the thread ended
    EXPECT_EQ(index.searchState, state + 2);
    EXPECT_EQ(prevHit(&index), 0);  // at the first stored hit
    EXPECT_EQ(index.conf.currentIndex, 0);
}

TEST_F(SearchTest, StopClearsTheHitState) {
    open(knownPacket());
    index.conf.noConference = true;
    ASSERT_EQ(startSearch(&index, "linux"), 1);
    stopSearch(&index);
    EXPECT_TRUE(index.search == nullptr);
    EXPECT_EQ(index.searchState, 0);
    EXPECT_EQ(index.totalHits.load(), 0);
    EXPECT_EQ(index.storedHits, 0);
    EXPECT_EQ(index.hitPosition, 0);
    EXPECT_FALSE(index.conf.noConference);
    EXPECT_EQ(nextHit(&index), 0);
    stopSearch(&index);  // twice is harmless
}

TEST_F(SearchTest, NewSearchOfTheWholeFileStaysSequential) {
    // A second search replaces the first without turning the scan into
    // one of the (stale) conference records.
    open(knownPacket());
    loadConference(1);
    index.conf.noConference = true;
    ASSERT_EQ(startSearch(&index, "{F}ZED"), 1);
    std::int32_t zed = static_cast<std::int32_t>(files.headerOffsets[2] / 128);
    EXPECT_EQ(index.conf.currentIndex, zed);
    EXPECT_EQ(allHits("{F}ZED"), Positions{zed});
    EXPECT_TRUE(index.conf.noConference);
}

// A big packet: the window reads the same file between the search's reads,
// then stops the search in the middle and the index goes away.
TEST_F(SearchTest, BigPacketWalkedWhileReadingThenStopped) {
    open(generatedPacket(50000, [](std::size_t i) { return i % 1000 == 7; }));
    loadConference(1);
    ASSERT_EQ(startSearch(&index, "needle & {F}user"), 1);
    std::int32_t expected = 7;
    int found = 0;
    do {
        ASSERT_EQ(index.conf.currentIndex, expected);
        // The hit's message, read by the window thread under the file lock.
        std::int64_t offset = recordOffset(index.conf, index.conf.currentIndex);
        ASSERT_GE(offset, 0);
        char subject[26];
        {
            std::lock_guard<std::mutex> lock(index.fileLock);
            unsigned char header[QWK_BLOCK];
            std::fseek(index.messageFile, static_cast<long>(offset), SEEK_SET);
            ASSERT_EQ(std::fread(header, 1, QWK_BLOCK, index.messageFile), QWK_BLOCK);
            getField(header, HDR_SUBJECT, 25, subject);
        }
        EXPECT_EQ(std::string(subject).rfind("Message " + std::to_string(expected) + " ", 0), 0u) << subject;
        expected += 1000;
        ++found;
    } while (found < 20 && nextHit(&index) == 1);
    EXPECT_EQ(found, 20);
    EXPECT_GE(index.totalHits.load(), 20);

    // Stopped in the middle, started again and the index destroyed while
    // the thread runs.
    ASSERT_EQ(startSearch(&index, "zzz | needle"), 1);
    stopSearch(&index);
    ASSERT_EQ(startSearch(&index, "zzz"), 0);
    EXPECT_EQ(index.totalHits.load(), 0);
    ASSERT_GE(startSearch(&index, "zzz | needle"), 0);
    destroyHeaderIndex(&index, 0);
    EXPECT_TRUE(index.search == nullptr);
}

// The scan evaluates only the messages in whose bytes one of the
// expression's words occurs; every other message takes the value the
// expression has when no word occurs. Its hits must be those of evaluating
// every message, whatever the expression: NOT and OR over absent words,
// words in any case of their rarest byte, accented letters, sounds-like,
// one-letter words, messages running past a piece of the read-ahead (one
// larger than a whole piece), a hit in the last message; and with each
// width of the byte filter.
TEST_F(SearchTest, SkippingMessagesGivesTheHitsOfEvaluatingEach) {
    const std::size_t count = 1200;
    const std::size_t huge = 700;  // its text is larger than a read-ahead piece
    PacketDesc desc;
    desc.conferences = {{0, "Main"}, {1, "General"}};
    desc.personalIndex = false;
    desc.generatedCount = count;
    desc.generate = [&](std::size_t i, MessageDesc& m) {
        m.number = static_cast<std::uint32_t>(i + 1);
        m.conference = 1;
        m.from = "WRITER " + std::to_string(i % 13);
        m.to = i % 11 == 0 ? "PAT READER" : "ALL";
        m.subject = "Topic " + std::to_string(i % 17) + (i % 19 == 3 ? " zePHYR" : "");
        // Lengths vary, so messages run past the pieces at every point.
        const std::size_t lines = i == huge ? 8000 : 1 + (i * 7) % 30;
        for (std::size_t l = 0; l < lines; ++l)
            m.lines.push_back("Line " + std::to_string(l) + " of message " + std::to_string(i) + ": quick brown fox");
        if (i % 5 == 0) m.lines[0] += " ZePhYr";
        if (i % 9 == 4 || i == huge) m.lines.back() += " zephyr";
        if (i % 23 == 0) m.lines.push_back("\x87" "a va");  // ça
        if (i % 29 == 1) m.lines.push_back("\x80" "A VA");  // ÇA
        if (i % 31 == 2) m.lines.push_back("Dr Smythe said so");
        if (i % 37 == 5) m.lines.push_back("a colour of zzz");
        if (i == count - 1) m.lines.push_back("the lastword");
    };
    open(desc);
    index.conf.noConference = true;

    // The reference: every message read and evaluated.
    auto evaluated = [&](const char* text) {
        std::string expression = text;
        prepareExpression(expression.data());
        Positions hits;
        std::lock_guard<std::mutex> lock(index.fileLock);
        for (std::int64_t offset : files.headerOffsets) {
            std::fseek(index.messageFile, static_cast<long>(offset), SEEK_SET);
            EXPECT_EQ(readMessage(&index, TEXT_READ, MessageSource::Packet), 0);
            const CurrentMessage& m = index.current;
            MatchFields fields;
            fields.text = m.text.get();
            fields.to = m.to;
            fields.from = m.from;
            fields.subject = m.subject;
            fields.upperText = upperCp437(std::string_view(m.text.get(), static_cast<std::size_t>(m.textLength)));
            fields.upperTo = upperCp437(m.to);
            fields.upperFrom = upperCp437(m.from);
            fields.upperSubject = upperCp437(m.subject);
            fields.textLength = fields.splitPoint = m.textLength;
            if (evaluateExpression(expression.c_str(), FIELD_ALL, fields))
                hits.push_back(static_cast<std::int32_t>(offset / QWK_BLOCK));
        }
        return hits;
    };

    const char* expressions[] = {
        // No word occurs anywhere: only NOT and OR decide.
        "QUUX", "!QUUX", "QUUX | !FROB", "!(QUUX & FROB)", "QUUX & !FROB", "!QUUX & zephyr",
        // No words at all.
        "", "()", "!()", "{S}", "\"\"", "\\\\",
        // The rarest byte (Z, Y) in either case, and case-sensitive forms.
        "zephyr", "ZEPHYR", "^ZePhYr", "^zephyr", "^ZEPHYR", "!zephyr", "{S}zephyr", "{M}zephyr & !{S}zephyr",
        "zephyr | colour", "zzz", "z", "Q", "7",
        // Fields and header words.
        "{F}writer\\ 7", "{T}\"pat reader\"", "{F}\"writer 1\" & !{M}zephyr", "topic & lastword",
        // Phrases with blanks, a one-blank word, alternatives.
        "\"quick brown\"", "\" \"", "colour\\color", "lastword",
        // Accented letters: either case of C cedilla.
        "\x80" "a", "\x87" "A", "^\x87" "a",
        // Sounds-like: every message evaluated.
        "\"&smith\"", "\"&smith\" | lastword",
    };
    // Each width of the byte filter the processor may use.
    for (const char* expression : expressions) {
        index.conf.noConference = true;
        const Positions expected = evaluated(expression);
        for (int width : {0, 16, 1}) {
            setSearchFilterWidth(width);
            index.conf.noConference = true;
            EXPECT_EQ(allHits(expression), expected) << expression << ", filter width " << width;
        }
        setSearchFilterWidth(0);
    }

    // The reference itself finds what the packet holds.
    const std::int32_t last = static_cast<std::int32_t>(files.headerOffsets.back() / QWK_BLOCK);
    EXPECT_EQ(evaluated("lastword"), Positions{last});
    EXPECT_EQ(evaluated("!QUUX").size(), count);
    const Positions zephyr = evaluated("zephyr");
    EXPECT_GT(zephyr.size(), 300u);
    const std::int32_t hugeBlock = static_cast<std::int32_t>(files.headerOffsets[huge] / QWK_BLOCK);
    EXPECT_TRUE(std::count(zephyr.begin(), zephyr.end(), hugeBlock));
    EXPECT_EQ(evaluated("^zephyr").size(), 134u);  // i % 9 == 4 and the huge one
    EXPECT_EQ(evaluated("\x80" "a"), evaluated("^\x80" "A VA | ^\x87" "a va"));
    EXPECT_GT(evaluated("^\x80" "A VA").size(), 0u);
    EXPECT_GT(evaluated("^\x87" "a va").size(), 0u);

    // The same through the records of a conference.
    loadConference(1);
    for (const char* expression : {"zephyr", "!QUUX", "lastword", "^ZePhYr & !{S}topic"}) {
        index.conf.noConference = true;
        Positions blocks = evaluated(expression);
        index.conf.noConference = false;
        Positions expected;
        for (std::size_t i = 0; i < files.headerOffsets.size(); ++i)
            if (std::count(blocks.begin(), blocks.end(), static_cast<std::int32_t>(files.headerOffsets[i] / QWK_BLOCK)))
                expected.push_back(static_cast<std::int32_t>(i));
        EXPECT_EQ(allHits(expression), expected) << expression;
    }
}

}  // namespace

namespace {

// Going back along a thread: an earlier message whose subject is the same
// but for "Re:", or that mentions the text, becomes current; with none, the
// position stays on the message shown.
TEST(PreviousRelated, FindsTheThreadBackwardsOrStays) {
    TempDir dir;
    PacketDesc desc;
    desc.conferences = {{1, "One"}};
    const char* subjects[] = {"Apples", "Pears", "Plums", "Re: Apples", "Cherries", "Smörgås", "Re: SMÖRGÅS"};
    for (int i = 0; i < 7; ++i) {
        qwkbuild::MessageDesc m;
        m.number = static_cast<std::uint32_t>(i + 1);
        m.conference = 1;
        m.subject = qwkbuild::toCp437(subjects[i]);
        m.lines = {i == 1 ? "I grow cherries too" : "Fruit"};
        desc.messages.push_back(m);
    }
    qwkbuild::writePacketFiles(dir.path(), desc);
    IndexPtr index(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    ASSERT_EQ(0, openConference(index.get(), index->confDisplay.seek(0), 1, 0, ""));

    struct {
        int shown;         // 0-based message on screen
        const char* text;
        int found;         // 0-based message made current, -1 none
    } cases[] = {
        {3, "Re: Apples", 0},  // the thread's start, over Plums and Pears
        {4, "Cherries", 1},    // mentioned in the text of message 1
        {2, "Plums", -1},      // nothing earlier
        {0, "Apples", -1},     // already the first
        {6, "Re: SMÖRGÅS", 5},  // accented letters in either case
    };
    for (const auto& c : cases) {
        setCurrentIndex(index.get(), c.shown);
        ASSERT_EQ(0, readNextMessage(index.get(), 0, TEXT_READ));
        int r = findPreviousRelated(index.get(), qwkbuild::toCp437(c.text).c_str());
        EXPECT_EQ(c.found >= 0, r == 1) << c.text;
        if (c.found >= 0) {
            EXPECT_EQ(c.found, index->conf.currentIndex) << c.text;
            EXPECT_TRUE(index->conf.positionSet);
        } else {
            EXPECT_EQ(c.shown + 1, index->conf.currentIndex) << c.text;
            EXPECT_EQ(c.shown + 1, std::atoi(index->current.number)) << c.text;
        }
    }
}

}  // namespace
