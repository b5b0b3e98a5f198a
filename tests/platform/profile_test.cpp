// The profile store: words and data, names with dots, persistence, a
// hand-edited file with bad lines, and failures that must not lose entries.
#include "platform/platform.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qvx;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A profile file in a fresh directory, opened for the test and closed after.
class ProfileTest : public ::testing::Test {
protected:
    // The file does not exist yet in the new directory, so opening has to create it.
    void SetUp() override {
        profile = openProfile(path.c_str());
        ASSERT_NE(profile, nullptr);
    }
    void TearDown() override { closeProfile(profile); }
    // Forces the entries to be read from disk again, so that checks after it do not rely on what
    // the old handle had in memory.
    void reopen() {
        closeProfile(profile);
        profile = openProfile(path.c_str());
        ASSERT_NE(profile, nullptr);
    }
    TempDir dir;
    // Initialised from dir, so dir must stay declared above it: members are built in order of
    // declaration.
    std::string path = dir.file("QVXPM.INI");
    Profile* profile = nullptr;
};

TEST_F(ProfileTest, OpenCreatesTheFile) { EXPECT_TRUE(fs::is_regular_file(path)); }

TEST(Profile, CannotBeCreatedGivesNull) {
    TempDir dir;
    // Opening creates the file but not the directories that lead to it.
    EXPECT_EQ(openProfile(dir.file("no/such/dir/QVXPM.INI").c_str()), nullptr);
    EXPECT_EQ(openProfile(dir.path().c_str()), nullptr);  // a directory
    EXPECT_EQ(openProfile(nullptr), nullptr);
}

TEST(Profile, NullProfileIsSafe) {
    std::int16_t word = 5;
    Bytes data = {1};
    // Reads report 0, as for an entry that is not there, while writes report -1. The outputs keep
    // their old values, so a caller can preset a default.
    EXPECT_EQ(readProfileWord(nullptr, "OPEN.", "OPEN.", &word), 0);
    EXPECT_EQ(readProfileData(nullptr, "OPEN.", "OPEN.", &data), 0);
    EXPECT_EQ(writeProfileWord(nullptr, "OPEN.", "OPEN.", 3), -1);
    EXPECT_EQ(writeProfileData(nullptr, "OPEN.", "OPEN.", "x", 1), -1);
    closeProfile(nullptr);
    EXPECT_EQ(word, 5);
    EXPECT_EQ(data, Bytes{1});
}

TEST_F(ProfileTest, WordsRoundTripAndPersist) {
    struct Case {
        const char* app;
        const char* key;
        std::int16_t value;
    };
    // Includes both ends of the 16-bit range, zero and negative numbers, and an application name
    // that is also its key.
    const Case cases[] = {
        {"INIVER", "INIVER", 102},
        {"OPEN.", "OPEN.", 39},
        {".Editor", "XPOS", -47},
        {".Editor", "YPOS", 0},
        {".Editor", "DX", 32767},
        {".Editor", "DY", -32768},
        {"MSG.", "XPOS", -1},
    };
    for (const Case& c : cases) ASSERT_EQ(writeProfileWord(profile, c.app, c.key, c.value), 0) << c.app << c.key;
    // The first round reads through the handle that wrote the values, the second through one that
    // loaded them from the file.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            // 1234 is none of the stored values, so a read that reports success without storing
            // anything is noticed.
            std::int16_t got = 1234;
            EXPECT_EQ(readProfileWord(profile, c.app, c.key, &got), 1) << c.app << c.key;
            EXPECT_EQ(got, c.value) << c.app << c.key;
        }
        reopen();
    }
}

TEST_F(ProfileTest, DataRoundTripsAndPersists) {
    const Bytes font = {'1', '0', '.', 'C', 'o', 'u', 'r', 'i', 'e', 'r', 0};
    // Bytes that would end a line or look like the file's own punctuation if they were written as
    // they are.
    const Bytes binary = {0x00, 0xFF, 0x0A, 0x3D, 0x5D};  // NUL, 0xFF, LF, "=", "]"
    ASSERT_EQ(writeProfileData(profile, "MSG.", "FONT", font.data(), font.size()), 0);
    ASSERT_EQ(writeProfileData(profile, "MSG.", "BIN", binary.data(), binary.size()), 0);
    // Null data is accepted with length 0 and makes an entry that exists but is empty, which
    // differs from an absent one.
    ASSERT_EQ(writeProfileData(profile, "MSG.", "NONE", nullptr, 0), 0);
    // Three bytes replace eleven, so a leftover tail of the old value would show in the comparison
    // below.
    ASSERT_EQ(writeProfileData(profile, "MSG.", "FONT", binary.data(), 3), 0);  // replaced
    reopen();

    Bytes got;
    EXPECT_EQ(readProfileData(profile, "MSG.", "FONT", &got), 1);
    EXPECT_EQ(got, Bytes(binary.begin(), binary.begin() + 3));
    EXPECT_EQ(readProfileData(profile, "MSG.", "BIN", &got), 1);
    EXPECT_EQ(got, binary);
    // got still holds the five bytes read before, so the read must empty it and not just leave it
    // alone.
    EXPECT_EQ(readProfileData(profile, "MSG.", "NONE", &got), 1);
    EXPECT_TRUE(got.empty());

    // Only two-byte data is a word.
    std::int16_t word = 7;
    // BIN has five bytes. A refused read leaves word at 7.
    EXPECT_EQ(readProfileWord(profile, "MSG.", "BIN", &word), 0);
    EXPECT_EQ(word, 7);
}

TEST_F(ProfileTest, AbsentEntriesAreNotFound) {
    ASSERT_EQ(writeProfileWord(profile, "OPEN.", "OPEN.", 3), 0);
    std::int16_t word = 9;
    EXPECT_EQ(readProfileWord(profile, "OPEN.", "XPOS", &word), 0);  // known app, other key
    EXPECT_EQ(readProfileWord(profile, "SAVE.", "OPEN.", &word), 0);  // unknown app
    EXPECT_EQ(readProfileWord(profile, "open.", "OPEN.", &word), 0);  // names keep their case
    EXPECT_EQ(word, 9);
}

TEST_F(ProfileTest, NamesThatCannotBeWrittenAreRefused) {
    ASSERT_EQ(writeProfileWord(profile, "OPEN.", "OPEN.", 3), 0);
    const std::string before = TempDir::read(path);
    // Each name would be misread when the file is loaded: "]" ends an application line, "=" ends a
    // key, a line break splits the entry, and a key starting with "#" or "[" looks like a comment
    // or an application. Empty and null names are refused as well.
    const std::pair<const char*, const char*> bad[] = {
        {"A]B", "KEY"}, {"A=B", "KEY"}, {"A\nB", "KEY"}, {"", "KEY"}, {nullptr, "KEY"},
        {"APP", "K]"},  {"APP", "K=V"}, {"APP", "K\r"},  {"APP", ""},  {"APP", nullptr},
        {"APP", "#K"},  {"APP", "[K"},
    };
    for (const auto& [app, key] : bad)
        EXPECT_EQ(writeProfileWord(profile, app, key, 1), -1) << (app ? app : "null") << " " << (key ? key : "null");
    // A refused write must not touch the file, not even to save the same entries again.
    EXPECT_EQ(TempDir::read(path), before);
}

TEST(Profile, HandEditedFileKeepsTheReadableEntries) {
    TempDir dir;
    std::string path = dir.write("QVXPM.INI",
                                 "# my profile\r\n"
                                 "stray=1\n"         // before any application
                                 "[OPEN.]\r\n"
                                 "OPEN.=39\r\n"
                                 "no equals sign\n"
                                 "XPOS=40000\n"      // not a 16-bit number
                                 "YPOS=12abc\n"
                                 "DX=x:abc\n"        // odd number of hex digits
                                 "DY=x:zz\n"
                                 "=5\n"              // no key
                                 "\n"
                                 "[.Editor]  \n"
                                 "XPOS =  -47  \n"   // the key is "XPOS "
                                 "YPOS=  -48\t\n"
                                 "FONT=x:4a4B\n"     // hex digits in either case
                                 "YPOS=-49\n"        // the last one counts
                                 "[broken\n"
                                 "DX=1\n"            // belongs to no application
                                 "[MSG.]\n"
                                 "DX=x:0102");       // no final line end
    Profile* profile = openProfile(path.c_str());
    ASSERT_NE(profile, nullptr);

    struct Word {
        const char* app;
        const char* key;
        // The marker lies outside the 16-bit range, so it cannot be mistaken for a stored value.
        int value;  // -100000: absent
    };
    // Spaces around a value are dropped, but those before "=" belong to the key, hence "XPOS "
    // with a blank. The data x:0102 reads as 0x0201 because the low byte comes first.
    const Word words[] = {
        {"OPEN.", "OPEN.", 39},       {"OPEN.", "XPOS", -100000}, {"OPEN.", "YPOS", -100000},
        {"OPEN.", "DX", -100000},     {"OPEN.", "DY", -100000},   {".Editor", "XPOS ", -47},
        {".Editor", "XPOS", -100000}, {".Editor", "YPOS", -49},   {"MSG.", "DX", 0x0201},
        {"broken", "DX", -100000},
    };
    for (const Word& w : words) {
        std::int16_t got = 0;
        int found = readProfileWord(profile, w.app, w.key, &got);
        EXPECT_EQ(found, w.value != -100000) << w.app << "/" << w.key;
        if (found) {
            EXPECT_EQ(got, w.value) << w.app << "/" << w.key;
        }
    }
    Bytes font;
    EXPECT_EQ(readProfileData(profile, ".Editor", "FONT", &font), 1);
    EXPECT_EQ(font, (Bytes{0x4A, 0x4B}));

    // Saving keeps every readable entry.
    ASSERT_EQ(writeProfileWord(profile, "CONF.", "XPOS", 5), 0);
    closeProfile(profile);
    profile = openProfile(path.c_str());
    std::int16_t got = 0;
    EXPECT_EQ(readProfileWord(profile, "OPEN.", "OPEN.", &got), 1);
    EXPECT_EQ(got, 39);
    EXPECT_EQ(readProfileWord(profile, ".Editor", "YPOS", &got), 1);
    EXPECT_EQ(got, -49);
    EXPECT_EQ(readProfileWord(profile, "CONF.", "XPOS", &got), 1);
    EXPECT_EQ(got, 5);
    closeProfile(profile);
}

TEST_F(ProfileTest, FailedSaveKeepsTheOldValue) {
    ASSERT_EQ(writeProfileWord(profile, "OPEN.", "OPEN.", 3), 0);
    // Removes the directory while the profile is open, so the entries in memory remain but every
    // later save fails.
    fs::remove_all(dir.path());  // nowhere to save to any more

    EXPECT_EQ(writeProfileWord(profile, "OPEN.", "OPEN.", 39), -1);
    EXPECT_EQ(writeProfileWord(profile, "SAVE.", "XPOS", 1), -1);

    std::int16_t got = 0;
    // The failed write must also be undone in memory, or the program would go on with 39 although
    // it was told that the write failed.
    EXPECT_EQ(readProfileWord(profile, "OPEN.", "OPEN.", &got), 1);
    EXPECT_EQ(got, 3);
    // The same holds for a new entry: it must not stay behind as if it had been saved.
    EXPECT_EQ(readProfileWord(profile, "SAVE.", "XPOS", &got), 0);
}

}  // namespace
