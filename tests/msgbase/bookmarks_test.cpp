// Tests of the bookmark table: the narrow and wide layouts, conversion,
// files that are no table, the packet attributes, and a packet of today's
// size (150,000 messages, a message file past 8 MB).

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/fixtures.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <string>
#include <vector>

using namespace qvx;

namespace {

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

unsigned word(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

class Bookmarks : public ::testing::Test {
protected:
    HeaderIndex* build() {
        index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        return index.get();
    }
    void writeSmallPacket() {
        PacketDesc desc;
        desc.conferences = {{1, "One"}};
        for (int i = 0; i < 3; ++i) {
            MessageDesc m;
            m.conference = 1;
            m.lines = {"Text"};
            desc.messages.push_back(m);
        }
        files = qwkbuild::writePacketFiles(dir.path(), desc);
    }
    std::string table() { return TempDir::read(dir.file("qvxbm.bin")); }

    TempDir dir;
    qwkbuild::PacketFiles files;
    IndexPtr index;
};

// A key past 16 bits turns the narrow table wide, in memory and on disk,
// and nothing set before is lost.
TEST_F(Bookmarks, WideKeyConvertsTheTable) {
    writeSmallPacket();
    build();
    bookmarkSet(index.get(), 2, STATUS_READ);
    setStatus(index.get(), -1);
    ASSERT_EQ(table().substr(0, 2), "\x72\x23");
    ASSERT_EQ(word(table(), 128), 2u);

    bookmarkSet(index.get(), 70000, STATUS_SAVED | STATUS_READ);
    EXPECT_TRUE(index->bookmarks.wide);
    setStatus(index.get(), -1);
    EXPECT_EQ(table().substr(0, 2), "\x57\x23");

    build();
    EXPECT_TRUE(index->bookmarks.wide);
    EXPECT_EQ(countBookmarks(index.get()), 2u);
    EXPECT_EQ(bookmarkGet(index.get(), 2), STATUS_READ);
    EXPECT_EQ(bookmarkGet(index.get(), 70000), STATUS_SAVED | STATUS_READ);
    EXPECT_EQ(bookmarkGet(index.get(), 70000 - 65536), 0);  // no 16-bit wrap-around
    EXPECT_EQ(word(table(), 136), 2u);                      // read count, 32-bit field
}

TEST_F(Bookmarks, LargeCountConvertsTheTable) {
    writeSmallPacket();
    build();
    setLastConference(index.get(), 7);
    setLastPosition(index.get(), 70000);
    setStatus(index.get(), -1);
    build();
    EXPECT_TRUE(index->bookmarks.wide);
    EXPECT_EQ(lastConference(index.get()), 7);
    EXPECT_EQ(lastPosition(index.get()), 70000);
}

// A table grows past the room it was made with instead of writing past it.
TEST_F(Bookmarks, TableGrowsBeyondItsSpareRoom) {
    writeSmallPacket();
    build();
    for (std::uint32_t key = 1; key <= 200; ++key) bookmarkSet(index.get(), key, STATUS_SAVED);
    setStatus(index.get(), -1);
    build();
    EXPECT_EQ(countBookmarks(index.get()), 200u);
    EXPECT_EQ(bookmarkGet(index.get(), 200), STATUS_SAVED);
}

TEST_F(Bookmarks, FileThatIsNoTableIsStartedAfresh) {
    for (std::string junk : {std::string(), std::string("garbage"), std::string(400, '\xAA')}) {
        writeSmallPacket();
        dir.write("qvxbm.bin", junk);
        build();
        EXPECT_TRUE(index->bookmarks.present);
        EXPECT_NE(index->notice.find("qvxbm.bin"), std::string::npos);
        EXPECT_EQ(table().size(), 3u * 4 + 328);
        EXPECT_EQ(table().substr(0, 2), "\x72\x23");
    }
}

TEST_F(Bookmarks, MarksTravelWithThePacketOnlyWhenAskedAndChanged) {
    writeSmallPacket();
    const std::string packet = dir.write("MYBBS.QWK", "zip bytes");
    build();
    setBookmarkPacketPath(index.get(), packet.c_str());
    saveMarksToPacket(index.get(), 1);  // nothing changed yet
    EXPECT_TRUE(readAttribute(packet.c_str(), "QVX.BM").empty());

    bookmarkSet(index.get(), 2, STATUS_READ | STATUS_REPLIED);
    saveMarksToPacket(index.get(), 0);  // not asked
    EXPECT_TRUE(readAttribute(packet.c_str(), "QVX.BM").empty());

    saveMarksToPacket(index.get(), 1);
    std::vector<std::uint8_t> bm = readAttribute(packet.c_str(), "QVX.BM");
    ASSERT_EQ(bm.size(), 4 + index->bookmarks.bytes.size());
    EXPECT_TRUE(std::equal(bm.begin() + 4, bm.end(), index->bookmarks.bytes.begin()));
    std::vector<std::uint8_t> ctrs = readAttribute(packet.c_str(), "QVX.CTRS");
    ASSERT_EQ(ctrs.size(), 24u);
    const std::string c(ctrs.begin() + 4, ctrs.end());
    EXPECT_EQ(word(c, 0), 3u);  // total
    EXPECT_EQ(word(c, 2), 1u);  // marked
    EXPECT_EQ(word(c, 4), 0u);  // personal
    EXPECT_EQ(word(c, 6), 1u);  // replied
}

// The marks that travel with the packet come back into the work directory
// at the next unpack; the packet list reads the counters without opening
// the packet, and the packet keeps its time stamp.
TEST_F(Bookmarks, MarksComeBackFromThePacketAndCountersReadBack) {
    writeSmallPacket();
    const std::string packet = dir.write("MYBBS.QWK", "zip bytes");
    EXPECT_FALSE(readPacketCounters(packet.c_str()).present);
    EXPECT_EQ(-1, restoreMarksFromPacket(packet.c_str(), dir.file("qvxbm.bin").c_str()));
    std::int64_t stamp = fileModifiedTime(packet);

    build();
    setBookmarkPacketPath(index.get(), packet.c_str());
    bookmarkSet(index.get(), 2, STATUS_READ);
    setStatus(index.get(), -1);
    saveMarksToPacket(index.get(), 1);
    const std::string saved = table();
    index.reset();
    EXPECT_EQ(stamp, fileModifiedTime(packet));

    deleteFile(dir.file("qvxbm.bin"));
    ASSERT_EQ(0, restoreMarksFromPacket(packet.c_str(), dir.file("qvxbm.bin").c_str()));
    EXPECT_EQ(saved, table());
    build();
    EXPECT_EQ(STATUS_READ, bookmarkGet(index.get(), 2));

    PacketCounters c = readPacketCounters(packet.c_str());
    EXPECT_TRUE(c.present);
    EXPECT_EQ(3, c.total);
    EXPECT_EQ(1, c.marked);

    // Reply packets: the sequence number always, the count only when marks
    // are kept with packets.
    const std::string rep = dir.write("MYBBS.REP", "zip bytes");
    saveReplyPacketCounters(rep.c_str(), 4, 17, 0);
    EXPECT_EQ(-1, readReplyCount(rep.c_str()));
    std::vector<std::uint8_t> seq = readAttribute(rep.c_str(), "REP.SEQ");
    ASSERT_EQ(24u, seq.size());
    EXPECT_EQ(17u, word(std::string(seq.begin() + 4, seq.end()), 0));
    saveReplyPacketCounters(rep.c_str(), 70000, 17, 1);
    EXPECT_EQ(65535, readReplyCount(rep.c_str()));  // clamped to its word
}

// The packet counters reach the packet list in full: "QVX.CTRS" keeps its
// words, clamped, for readers that know only them, and "QVX.CTR32" holds
// the full counts.
TEST(PacketCounterAttributes, FullCountsTravelBesideTheClampedWords) {
    struct Case {
        std::uint32_t total, marked, personal, replied;
    } cases[] = {
        {200, 50, 3, 1},
        {65536, 65535, 0, 0},
        {150000, 75000, 70000, 66000},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string packet = dir.write("BIG.QWK", "zip bytes");
        HeaderIndex index;
        index.directory = dir.path() + "/";
        index.totalMessages = static_cast<std::int32_t>(c.total);
        index.personalCount = static_cast<std::int32_t>(c.personal);
        openBookmarkTable(&index);
        ASSERT_TRUE(index.bookmarks.present);
        for (std::uint32_t key = 1; key <= c.marked; ++key)
            bookmarkSet(&index, key, key <= c.replied ? STATUS_REPLIED : STATUS_READ);
        setBookmarkPacketPath(&index, packet.c_str());
        saveMarksToPacket(&index, 1);

        const PacketCounters read = readPacketCounters(packet.c_str());
        EXPECT_TRUE(read.present);
        EXPECT_EQ(read.total, c.total);
        EXPECT_EQ(read.marked, c.marked);
        EXPECT_EQ(read.personal, c.personal);
        EXPECT_EQ(read.replied, c.replied);

        std::vector<std::uint8_t> value = readAttribute(packet.c_str(), "QVX.CTRS");
        ASSERT_EQ(value.size(), 24u);
        const std::string words(value.begin() + 4, value.end());
        const std::uint32_t full[] = {c.total, c.marked, c.personal, c.replied};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(word(words, 2 * i), std::min<std::uint32_t>(full[i], 65535)) << i;
        EXPECT_EQ(words.substr(8), std::string(12, '\0'));
    }
}

// Which of the two attributes counts: the full counts only while they agree
// with the words (a version that knows only "QVX.CTRS" rewrites it alone).
TEST(PacketCounterAttributes, FullCountsOnlyWhileTheyAgreeWithTheWords) {
    auto bytes = [](std::initializer_list<std::uint32_t> values, int width) {
        std::string data;
        for (std::uint32_t v : values)
            for (int i = 0; i < width; ++i) data += static_cast<char>(v >> (8 * i) & 0xFF);
        return data;
    };
    const std::string clamped = bytes({65535, 65535, 3, 1}, 2) + std::string(12, '\0');
    const std::string full = bytes({150000, 75000, 3, 1}, 4);
    struct Case {
        const char* what;
        std::string words, wide;  // "" no attribute
        bool present;
        std::uint32_t total, marked;
    } cases[] = {
        {"words alone", bytes({200, 50, 3, 1}, 2) + std::string(12, '\0'), "", true, 200, 50},
        {"both", clamped, full, true, 150000, 75000},
        {"words rewritten since", bytes({300, 60, 3, 1}, 2) + std::string(12, '\0'), full, true, 300, 60},
        {"full counts cut short", clamped, full.substr(0, 12), true, 65535, 65535},
        {"full counts alone", "", full, false, 0, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string packet = dir.write("BIG.QWK", "zip bytes");
        for (const auto& [name, data] : {std::pair{"QVX.CTRS", &c.words}, std::pair{"QVX.CTR32", &c.wide}}) {
            if (!data->empty()) {
                ASSERT_EQ(writeBinaryAttribute(packet.c_str(), name, data->data(), data->size()), 0) << name;
            }
        }
        const PacketCounters read = readPacketCounters(packet.c_str());
        EXPECT_EQ(read.present, c.present) << c.what;
        EXPECT_EQ(read.total, c.total) << c.what;
        EXPECT_EQ(read.marked, c.marked) << c.what;
    }
}

// 150,000 messages in 40 conferences; conference 1 holds every fifth, so
// its 30,000 messages reach from the start of the file to its end (header
// blocks up to 150,000, far past 16 bits).
TEST_F(Bookmarks, PacketOfTodaysSize) {
    PacketDesc desc;
    for (unsigned c = 1; c <= 40; ++c) desc.conferences.push_back({c, "Conf " + std::to_string(c)});
    desc.generatedCount = 150000;
    desc.generate = [](std::size_t i, MessageDesc& m) {
        m.conference = static_cast<std::uint16_t>(i % 5 == 0 ? 1 : 2 + i % 39);
        m.number = static_cast<std::uint32_t>(i + 1);
        m.subject = "Subject";
    };
    files = qwkbuild::writePacketFiles(dir.path(), desc);
    // Message i's header is block i + 1; conference 1 position p is message 5p.
    auto key = [&](int p) { return static_cast<std::uint32_t>(files.headerOffsets[5 * p] / 128); };
    const int high = 29999, edge = 13107, low = 1;  // keys 149996, 65536, 6
    ASSERT_EQ(key(high), 149996u);
    ASSERT_EQ(key(edge), 65536u);

    build();
    EXPECT_EQ(index->totalMessages, 150000);
    EXPECT_EQ(index->confDisplay.count, 40);
    EXPECT_EQ(std::string(index->confDisplay.seek(0)), "  001-Conf 1 (30000)");
    EXPECT_TRUE(index->bookmarks.wide);

    auto show = [&](int p) {
        setCurrentIndex(index.get(), p);
        ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
        ASSERT_EQ(std::atoi(index->current.number), 5 * p + 1);
    };
    ASSERT_EQ(openConference(index.get(), index->confDisplay.seek(0), 1, 1, ""), 0);
    show(high);
    setStatus(index.get(), STATUS_READ);
    show(high);
    setStatus(index.get(), STATUS_SAVED | STATUS_REPLIED);
    show(edge);
    setStatus(index.get(), STATUS_KILLED);
    show(low);
    setStatus(index.get(), STATUS_READ);

    build();  // re-opened from the file
    EXPECT_EQ(bookmarkGet(index.get(), key(high)), STATUS_READ | STATUS_SAVED | STATUS_REPLIED);
    EXPECT_EQ(bookmarkGet(index.get(), key(edge)), STATUS_KILLED);
    EXPECT_EQ(bookmarkGet(index.get(), key(low)), STATUS_READ);
    for (std::uint32_t other : {key(high) & 0xFFFF, key(high) - 65536, key(edge) - 1, key(low) + 65536})
        EXPECT_EQ(bookmarkGet(index.get(), other), 0) << other;
    EXPECT_EQ(countBookmarks(index.get()), 3u);
    const std::string bytes = table();
    EXPECT_EQ(word(bytes, 132) | word(bytes, 134) << 16, 150000u);  // total
    EXPECT_EQ(word(bytes, 136), 2u);                                 // read

    ASSERT_EQ(openConference(index.get(), index->confDisplay.seek(0), 1, 1, ""), 0);
    ASSERT_EQ(index->messageLines->count, 30000);
    for (int p = 0; p < 30000; ++p) {
        const std::string line = lineAt(index.get(), p);
        ASSERT_EQ(line.size(), 90u) << p;
        ASSERT_EQ(line.substr(70, 2), "  ") << p;
        ASSERT_EQ(line.substr(75, 15), " 01-01-24 12:00") << p;
        ASSERT_EQ(std::atoi(line.c_str() + 5), 5 * p + 1) << p;
    }
    EXPECT_EQ(std::string(lineAt(index.get(), 9999)).substr(0, 4), "9999");
    EXPECT_EQ(std::string(lineAt(index.get(), 12345)).substr(0, 4), "2345");
    EXPECT_EQ(lineAt(index.get(), high)[4], '\xFB');
    EXPECT_EQ(std::string(lineAt(index.get(), high)).substr(72, 2), "SR");
    EXPECT_EQ(std::string(lineAt(index.get(), edge)).substr(72, 2), " K");
    EXPECT_EQ(lineAt(index.get(), edge)[4], ' ');
    EXPECT_EQ(lineAt(index.get(), low)[4], '\xFB');
    EXPECT_EQ(lineAt(index.get(), 0)[4], ' ');

    // The packet list reads 16-bit counters: they are clamped, not wrapped.
    const std::string packet = dir.write("BIG.QWK", "zip bytes");
    setBookmarkPacketPath(index.get(), packet.c_str());
    show(2);
    setStatus(index.get(), STATUS_SAVED);
    saveMarksToPacket(index.get(), 1);
    std::vector<std::uint8_t> ctrs = readAttribute(packet.c_str(), "QVX.CTRS");
    ASSERT_EQ(ctrs.size(), 24u);
    EXPECT_EQ(word(std::string(ctrs.begin() + 4, ctrs.end()), 0), 65535u);  // total
    EXPECT_EQ(word(std::string(ctrs.begin() + 4, ctrs.end()), 2), 4u);      // marked
    EXPECT_EQ(readAttribute(packet.c_str(), "QVX.BM").size(), 4 + index->bookmarks.bytes.size());
}

}  // namespace
