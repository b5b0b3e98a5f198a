// TOREADER.EXT: the area flags of a QWKE board, read from good, damaged
// and hostile files, and what they mean for writing in an area.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

std::uint32_t flagsIn(const AreaTable& t, unsigned conference) {
    auto it = t.areas.find(static_cast<std::uint16_t>(conference));
    return it == t.areas.end() ? 0xFFFFFFFFu : it->second;  // "no line for it"
}

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

TEST(AreaFlagsRead, LinesOfTheFile) {
    const struct {
        const char* what;
        std::string line;
        unsigned conference;
        std::uint32_t flags;  // kNone: no area kept
        std::uint32_t malformed, unknownFlags, overlong;
    } cases[] = {
        // Good lines.
        {"subscribed, all", "AREA 1 a", 1, AREA_ALL, 0, 0, 0},
        {"personal, echo, either", "AREA 2 pEX", 2, AREA_PERSONAL | AREA_ECHOMAIL | AREA_EITHER, 0, 0, 0},
        {"read-only, not subscribed", "AREA 7 R", 7, AREA_READ_ONLY, 0, 0, 0},
        {"private only", "AREA 9 gP", 9, AREA_GENERAL | AREA_PRIVATE_ONLY, 0, 0, 0},
        {"no flags at all", "AREA 3", 3, 0, 0, 0, 0},
        {"tabs, blanks and a lower-case word", "area\t 12  \ta&H  ", 12, AREA_ALL | AREA_ATTACH | AREA_HANDLES, 0, 0, 0},
        {"the largest number", "AREA 65535 O", 65535, AREA_PUBLIC_ONLY, 0, 0, 0},
        {"leading zeros", "AREA 007 a", 7, AREA_ALL, 0, 0, 0},
        // Letters are case sensitive; unknown ones are ignored, the line kept.
        {"unknown letters", "AREA 4 a?yM", 4, AREA_ALL, 0, 3, 0},
        {"'A' is any name, not subscribed", "AREA 5 A", 5, AREA_ANY_NAME, 0, 0, 0},
        // Bad lines are skipped.
        {"no number", "AREA", 0, kNone, 1, 0, 0},
        {"a word for a number", "AREA abc a", 0, kNone, 1, 0, 0},
        {"a negative number", "AREA -1 a", 1, kNone, 1, 0, 0},
        {"past 65535", "AREA 65536 a", 0, kNone, 1, 0, 0},
        {"a huge number", "AREA 99999999999999999999 a", 0, kNone, 1, 0, 0},
        {"a control byte", std::string("AREA 6 a\x01", 9), 6, kNone, 1, 0, 0},
        {"a NUL", std::string("AREA 6\0 a", 9), 6, kNone, 1, 0, 0},
        {"an unknown identifier", "GREETING hello", 0, kNone, 0, 0, 0},
        {"an endless line", "AREA 8 a" + std::string(5000, 'a'), 8, kNone, 0, 0, 1},
        // Lines of the format this reader does not use.
        {"a bulletin", "BULL BLT-0.1 News of the week", 0, kNone, 0, 0, 0},
        {"a keyword", "KEYWORD qwk", 0, kNone, 0, 0, 0},
    };
    for (const auto& c : cases) {
        AreaTable t;
        AreaReadReport r;
        parseAreaFlags(c.line + "\r\n", t, r);
        EXPECT_TRUE(t.present) << c.what;
        EXPECT_EQ(flagsIn(t, c.conference), c.flags) << c.what;
        EXPECT_EQ(t.areas.size(), c.flags == kNone ? 0u : 1u) << c.what;
        EXPECT_EQ(r.malformed, c.malformed) << c.what;
        EXPECT_EQ(r.unknownFlags, c.unknownFlags) << c.what;
        EXPECT_EQ(r.overlong, c.overlong) << c.what;
    }
}

TEST(AreaFlagsRead, WholeFiles) {
    // Alias, line ends of either kind, no end at the end, a later line for
    // the same area wins, a bad line does not stop the reading.
    AreaTable t;
    AreaReadReport r;
    parseAreaFlags("ALIAS  Sparrow  \r\nAREA 1 a\nAREA x\r\nAREA 2 R\r\nAREA 1 D\r\n\r\nAREA 3 g", t, r);
    EXPECT_EQ(t.alias, "Sparrow");
    EXPECT_EQ(flagsIn(t, 1), 0u);  // 'D' is no flag of TOREADER.EXT
    EXPECT_EQ(flagsIn(t, 2), AREA_READ_ONLY);
    EXPECT_EQ(flagsIn(t, 3), AREA_GENERAL);
    EXPECT_EQ(r.malformed, 1u);
    EXPECT_EQ(r.unknownFlags, 1u);
    EXPECT_NE(r.summary().find("1 malformed"), std::string::npos) << r.summary();

    // An overlong alias is cut; a binary file gives nothing and no crash.
    parseAreaFlags("ALIAS " + std::string(300, 'n') + "\n", t, r = {});
    EXPECT_EQ(t.alias, std::string(MAX_ALIAS, 'n'));
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) & 0xFF);
    parseAreaFlags(binary, t, r = {});
    EXPECT_TRUE(t.areas.empty());
    EXPECT_GT(r.malformed, 0u);

    // A file past the limit is read up to it, at a line's end.
    TempDir dir;
    std::string big;
    while (big.size() <= MAX_TOREADER_FILE) big += "AREA 1 a\r\n";
    dir.write("TOREADER.EXT", big + "AREA 2 R\r\n");
    ASSERT_TRUE(readAreaFlagsFile(dir.file("TOREADER.EXT"), t, r = {}));
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(flagsIn(t, 1), AREA_ALL);
    EXPECT_EQ(flagsIn(t, 2), kNone);
    EXPECT_EQ(r.malformed, 0u);
    EXPECT_FALSE(readAreaFlagsFile(dir.file("MISSING.EXT"), t, r = {}));
}

// A packet with TOREADER.EXT: its flags are the index's, and they decide
// what may be written where.
TEST(AreaFlagsRead, PacketOpenAndWhatTheFlagsMean) {
    qwkbuild::PacketDesc desc;
    desc.conferences = {{1, "General"}, {2, "Announcements"}, {3, "Netmail"}, {4, "Chat"}, {5, "Old"}, {6, "Both"}};
    for (unsigned n = 1; n <= 6; ++n) {
        qwkbuild::MessageDesc m;
        m.conference = static_cast<std::uint16_t>(n);
        m.subject = "Hello";
        m.lines = {"Hi"};
        desc.messages.push_back(m);
    }
    TempDir dir;
    {
        // Without TOREADER.EXT the board is a plain one and nothing is refused.
        qwkbuild::writePacketFiles(dir.path(), desc);
        std::unique_ptr<HeaderIndex> index(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        ASSERT_TRUE(index);
        EXPECT_FALSE(isQwkeBoard(index.get()));
        EXPECT_EQ(areaMarks(index.get(), 1), "");
        EXPECT_EQ(areaRefusal(index.get(), 2, false), "");
        EXPECT_TRUE(areaPrivacy(index.get(), 4, true));
        EXPECT_FALSE(areaPrivacy(index.get(), 3, false));
    }
    desc.toReader = qwkbuild::ToReaderDesc{
        "Sparrow", {{1, "aEX"}, {2, "aR"}, {3, "pPN"}, {4, "gO"}, {5, "Z"}, {6, "aPO"}}, {"AREA 70000 a", "AREA junk", "TWIT Somebody"}};
    qwkbuild::writePacketFiles(dir.path(), desc);
    std::unique_ptr<HeaderIndex> index(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    ASSERT_TRUE(index);
    ASSERT_TRUE(isQwkeBoard(index.get()));
    EXPECT_EQ(index->areaTable.alias, "Sparrow");
    EXPECT_NE(index->notice.find("TOREADER.EXT: 6 areas, 2 malformed lines skipped"), std::string::npos)
        << index->notice;

    const struct {
        int conference;
        const char* marks;
        bool refusesNew, refusesReply;
        bool privateWhenWanted, privateWhenNot;  // the private mark of a message written there
    } cases[] = {
        {1, "subscribed", false, false, true, false},
        {2, "subscribed, read-only", true, true, true, false},
        {3, "subscribed, private only", false, false, true, true},
        {4, "subscribed, public only", false, false, false, false},
        {5, "not subscribed", false, true, true, false},
        {6, "subscribed", false, false, true, false},  // both rules: the user chooses
        {9, "", false, false, true, false},           // the board said nothing of it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(areaMarks(index.get(), c.conference), c.marks) << c.conference;
        EXPECT_EQ(!areaRefusal(index.get(), c.conference, false).empty(), c.refusesNew) << c.conference;
        EXPECT_EQ(!areaRefusal(index.get(), c.conference, true).empty(), c.refusesReply) << c.conference;
        EXPECT_EQ(areaPrivacy(index.get(), c.conference, true), c.privateWhenWanted) << c.conference;
        EXPECT_EQ(areaPrivacy(index.get(), c.conference, false), c.privateWhenNot) << c.conference;
    }
    EXPECT_EQ(areaRefusal(index.get(), 2, false), "Conference 2 is read-only on this board");

    // A rebuild of the index without the file forgets the flags.
    std::filesystem::remove(dir.file("TOREADER.EXT"));
    buildHeaderIndex(dir.path(), 1, 0, "", index.get());
    EXPECT_FALSE(isQwkeBoard(index.get()));
}

}  // namespace
