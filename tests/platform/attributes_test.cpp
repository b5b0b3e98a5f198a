// Named file attributes: both stores, the value layout, the file's time
// stamp, moving between stores, and damaged companion files.
#include "platform/platform.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace qvx;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The value readAttribute should return for data of a type.
Bytes expectedValue(std::uint16_t type, const std::string& data) {
    std::uint16_t length = data.size() > 0xFFFE ? 0xFFFF : static_cast<std::uint16_t>(data.size());
    Bytes value(4 + data.size());
    value[0] = static_cast<std::uint8_t>(type);
    value[1] = static_cast<std::uint8_t>(type >> 8);
    value[2] = static_cast<std::uint8_t>(length);
    value[3] = static_cast<std::uint8_t>(length >> 8);
    for (std::size_t i = 0; i < data.size(); ++i) value[4 + i] = static_cast<std::uint8_t>(data[i]);
    return value;
}

int writeBinary(const std::string& path, const char* name, const std::string& data) {
    return writeBinaryAttribute(path.c_str(), name, data.data(), data.size());
}

Bytes read(const std::string& path, const char* name) { return readAttribute(path.c_str(), name); }

void overwrite(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs a test with a chosen store and puts Automatic back afterwards.
class AttributeTest : public ::testing::TestWithParam<AttributeStore> {
protected:
    void SetUp() override { setAttributeStore(GetParam()); }
    void TearDown() override { setAttributeStore(AttributeStore::Automatic); }
    TempDir dir;
};

std::string storeName(const ::testing::TestParamInfo<AttributeStore>& info) {
    return info.param == AttributeStore::Automatic ? "Automatic" : "CompanionOnly";
}

TEST(AttributeCompanionPath, IsHiddenFileBesideTheFile) {
    EXPECT_EQ(companionPath("dir/sub/PACKET.QWK"), "dir/sub/.PACKET.QWK.ea");
    EXPECT_EQ(companionPath("/abs/x.rep"), "/abs/.x.rep.ea");
    EXPECT_EQ(companionPath("ReplyLog.Dat"), ".ReplyLog.Dat.ea");
}

TEST_P(AttributeTest, BinaryAndTextValuesRoundTrip) {
    std::string file = dir.write("BBS.QWK", "packet");
    const std::string counters("\x07\x00\x00\x01\xFF\xFF", 6);

    ASSERT_EQ(writeBinary(file, "QVX.CTRS", counters), 0);
    ASSERT_EQ(writeTextAttribute(file.c_str(), ".TYPE", "QWK packet"), 0);
    ASSERT_EQ(writeBinary(file, "EMPTY", ""), 0);

    EXPECT_EQ(read(file, "QVX.CTRS"), expectedValue(ATTR_TYPE_BINARY, counters));
    EXPECT_EQ(read(file, ".TYPE"), expectedValue(ATTR_TYPE_TEXT, "QWK packet"));
    EXPECT_EQ(read(file, "EMPTY"), expectedValue(ATTR_TYPE_BINARY, ""));
    EXPECT_TRUE(read(file, "REP.CTRS").empty());
    EXPECT_EQ(TempDir::read(file), "packet");

    // Forced to the companion store, the values are there. (The automatic
    // store may use either, depending on the file system under the test.)
    if (GetParam() == AttributeStore::CompanionOnly) {
        EXPECT_TRUE(fs::exists(companionPath(file)));
    }
}

TEST_P(AttributeTest, OverwriteKeepsOtherNames) {
    std::string file = dir.write("BBS.QWK", "packet");
    ASSERT_EQ(writeBinary(file, "QVX.BM", "first"), 0);
    ASSERT_EQ(writeBinary(file, "QVX.CTRS", "counters"), 0);
    ASSERT_EQ(writeBinary(file, "QVX.BM", "second, longer"), 0);

    EXPECT_EQ(read(file, "QVX.BM"), expectedValue(ATTR_TYPE_BINARY, "second, longer"));
    EXPECT_EQ(read(file, "QVX.CTRS"), expectedValue(ATTR_TYPE_BINARY, "counters"));
}

TEST_P(AttributeTest, WritingKeepsModificationTime) {
    std::string file = dir.write("BBS.QWK", "packet");
    auto past = fs::last_write_time(file) - std::chrono::hours(24 * 400);
    fs::last_write_time(file, past);

    ASSERT_EQ(writeBinary(file, "QVX.BM", std::string(100, 'b')), 0);
    ASSERT_EQ(writeTextAttribute(file.c_str(), ".TYPE", "text"), 0);
    ASSERT_EQ(writeBinary(file, "QVX.BM", std::string(300000, 'B')), 0);  // too big for an attribute

    EXPECT_EQ(fs::last_write_time(file), past);
}

TEST_P(AttributeTest, LargeValueRoundTrips) {
    // A bookmark table of a big packet: far more than one file-system block.
    std::string file = dir.write("BIG.QWK", "packet");
    std::string table(300000, '\0');
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char>(i * 7 + i / 251);

    ASSERT_EQ(writeBinary(file, "QVX.BM", table), 0);
    Bytes value = read(file, "QVX.BM");

    ASSERT_EQ(value.size(), table.size() + 4);
    EXPECT_EQ(value[2], 0xFF);  // length word 0xFFFF: the size tells the length
    EXPECT_EQ(value[3], 0xFF);
    EXPECT_EQ(value, expectedValue(ATTR_TYPE_BINARY, table));
}

TEST_P(AttributeTest, MissingFileGivesEmptyAndMinusOne) {
    std::string missing = dir.file("NONE.QWK");
    EXPECT_TRUE(read(missing, "QVX.BM").empty());
    EXPECT_EQ(writeBinary(missing, "QVX.BM", "x"), -1);
    EXPECT_EQ(writeTextAttribute(missing.c_str(), ".TYPE", "x"), -1);
    EXPECT_EQ(writeBinary(dir.path(), "QVX.BM", "x"), -1);  // a directory is not a file
    EXPECT_FALSE(fs::exists(companionPath(missing)));
}

INSTANTIATE_TEST_SUITE_P(Stores, AttributeTest,
                         ::testing::Values(AttributeStore::Automatic, AttributeStore::CompanionOnly), storeName);

// Tests that switch stores themselves; Automatic is put back afterwards.
class AttributeStores : public ::testing::Test {
protected:
    void TearDown() override { setAttributeStore(AttributeStore::Automatic); }
    TempDir dir;
};

TEST_F(AttributeStores, SwitchingStoresNeverReturnsAStaleValue) {
    std::string file = dir.write("BBS.QWK", "packet");
    const std::string big(200000, 'L');
    // Each step writes through one store (a large value in Automatic mode
    // lands in the companion) and must read back what it wrote, whatever
    // the store used for reading.
    struct Step {
        AttributeStore store;
        std::string data;
    };
    const Step steps[] = {
        {AttributeStore::Automatic, "one"},      // extended attribute
        {AttributeStore::CompanionOnly, "two"},  // companion, hiding the attribute's copy
        {AttributeStore::Automatic, "three"},    // back to the attribute
        {AttributeStore::Automatic, big},        // falls back to the companion
        {AttributeStore::Automatic, "five"},     // small again: attribute
        {AttributeStore::CompanionOnly, big},
    };
    for (const Step& step : steps) {
        setAttributeStore(step.store);
        ASSERT_EQ(writeBinary(file, "QVX.BM", step.data), 0);
        for (AttributeStore reader : {AttributeStore::Automatic, AttributeStore::CompanionOnly}) {
            setAttributeStore(reader);
            EXPECT_EQ(read(file, "QVX.BM"), expectedValue(ATTR_TYPE_BINARY, step.data))
                << "after writing " << step.data.substr(0, 10);
        }
    }
}

TEST_F(AttributeStores, DamagedCompanionGivesNoAttributeAndCanBeRewritten) {
    std::string file = dir.write("BBS.QWK", "packet");
    std::string companion = companionPath(file);
    setAttributeStore(AttributeStore::CompanionOnly);
    ASSERT_EQ(writeBinary(file, "REPLY.SEQ", std::string("\x07\x00", 2)), 0);
    const std::string good = TempDir::read(companion);
    ASSERT_EQ(good.size(), 25u);  // magic 4 + entry header 6 + name 9 + value 6

    // Every cut through the file leaves the one entry incomplete.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        overwrite(companion, good.substr(0, cut));
        EXPECT_TRUE(read(file, "REPLY.SEQ").empty()) << "cut at " << cut;
    }

    struct Damage {
        const char* what;
        std::size_t offset;
        std::string bytes;
    };
    const Damage damages[] = {
        {"bad magic", 0, "XVEA"},
        {"name length 0", 4, std::string("\x00\x00", 2)},
        {"name length past the end", 4, "\xFF\xFF"},
        {"value length past the end", 6, "\xFF\xFF\xFF\x7F"},
        {"value length one too long", 6, std::string("\x07\x00\x00\x00", 4)},
    };
    for (const Damage& d : damages) {
        std::string bad = good;
        bad.replace(d.offset, d.bytes.size(), d.bytes);
        overwrite(companion, bad);
        EXPECT_TRUE(read(file, "REPLY.SEQ").empty()) << d.what;
    }

    // A write replaces the damaged file with a good one.
    ASSERT_EQ(writeBinary(file, "REPLY.SEQ", std::string("\x08\x00", 2)), 0);
    EXPECT_EQ(read(file, "REPLY.SEQ"), expectedValue(ATTR_TYPE_BINARY, std::string("\x08\x00", 2)));
}

TEST_F(AttributeStores, DamagedCompanionTailKeepsTheEntriesBeforeIt) {
    std::string file = dir.write("BBS.QWK", "packet");
    std::string companion = companionPath(file);
    setAttributeStore(AttributeStore::CompanionOnly);
    ASSERT_EQ(writeBinary(file, "QVX.CTRS", "counters"), 0);
    ASSERT_EQ(writeBinary(file, "QVX.BM", "table"), 0);
    std::string bytes = TempDir::read(companion);
    overwrite(companion, bytes.substr(0, bytes.size() - 1));

    EXPECT_EQ(read(file, "QVX.CTRS"), expectedValue(ATTR_TYPE_BINARY, "counters"));
    EXPECT_TRUE(read(file, "QVX.BM").empty());
}

}  // namespace
