// Tests of the saved control files: a board's copy in the home directory,
// made from the work directory and put back into it.

#include "packet/packet.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace qvx;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// root/home/tmp$$ holding an unpacked packet.
struct SavedControlFile : ::testing::Test {
    void SetUp() override { unpack(desc); }
    void unpack(const qwkbuild::PacketDesc& s) {
        qwkbuild::writePacketFiles(work, s);
        control = TempDir::read(work + "/" + qwkbuild::packetFileName(s, "CONTROL.DAT"));
    }

    TempDir root;
    std::string home = root.path() + "/home";
    std::string work = home + "/tmp$$";
    qwkbuild::PacketDesc desc;
    std::string control;
};

TEST_F(SavedControlFile, SavesACopyPerBoard) {
    EXPECT_EQ(saveControlFile(work, home, "MYBBS"), 0);
    EXPECT_EQ(TempDir::read(home + "/MYBBS.Cfg"), control);

    // The same board's next packet replaces the copy.
    desc.boardName = "Renamed Board";
    unpack(desc);
    EXPECT_EQ(saveControlFile(work, home, "MYBBS"), 0);
    EXPECT_EQ(TempDir::read(home + "/MYBBS.Cfg"), control);
    EXPECT_EQ(entries(home), (std::vector<std::string>{"MYBBS.Cfg", "tmp$$"}));
}

TEST_F(SavedControlFile, LowerCaseControlFileIsFound) {
    fs::remove_all(work);
    desc.nameCase = qwkbuild::NameCase::Lower;
    unpack(desc);
    EXPECT_EQ(saveControlFile(work, home, "MYBBS"), 0);
    EXPECT_EQ(TempDir::read(home + "/MYBBS.Cfg"), control);
}

TEST_F(SavedControlFile, OwnBoardKeepsNoCopy) {
    EXPECT_EQ(saveControlFile(work, home, "QVX"), 0);
    EXPECT_EQ(entries(home), (std::vector<std::string>{"tmp$$"}));
    // Only the exact name: another case is another board.
    EXPECT_EQ(saveControlFile(work, home, "qvx"), 0);
    EXPECT_EQ(entries(home).size(), 2u);
}

// An identifier from a packet never chooses where the copy lands: it ends up
// as one visible file directly in the home directory, nothing else changes.
TEST_F(SavedControlFile, HostileIdentifiersStayInTheHomeDirectory) {
    for (const char* id : {"../../evil", ".hidden", "a/b", "/tmp/abs", "..", "", "\x01\x1b[2J"}) {
        SCOPED_TRACE(id);
        fs::remove_all(home);
        unpack(desc);
        const std::vector<std::string> packet = entries(work);
        EXPECT_EQ(saveControlFile(work, home, id), 0);
        EXPECT_EQ(entries(root.path()), (std::vector<std::string>{"home"}));
        std::vector<std::string> names = entries(home);
        ASSERT_EQ(names.size(), 2u);
        const std::string& saved = names[0] == "tmp$$" ? names[1] : names[0];
        EXPECT_NE(saved[0], '.');
        EXPECT_TRUE(std::none_of(saved.begin(), saved.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }));
        EXPECT_EQ(TempDir::read(home + "/" + saved), control);
        EXPECT_EQ(entries(work), packet);
    }
}

TEST_F(SavedControlFile, NoControlFileGivesMinusOne) {
    fs::remove(work + "/CONTROL.DAT");
    EXPECT_EQ(saveControlFile(work, home, "MYBBS"), -1);
    EXPECT_EQ(entries(home), (std::vector<std::string>{"tmp$$"}));
}

TEST_F(SavedControlFile, RestoreIntoTheWorkDirectory) {
    const std::string saved = root.write("home/OTHER.Cfg", "saved control\r\n");
    const std::string fresh = home + "/fresh";
    ASSERT_TRUE(makeDirectory(fresh));
    EXPECT_EQ(restoreControlFile(saved, fresh), 0);
    EXPECT_EQ(TempDir::read(fresh + "/Control.Dat"), "saved control\r\n");

    // A control file already there in another case is the one replaced.
    EXPECT_EQ(restoreControlFile(saved, work), 0);
    EXPECT_EQ(TempDir::read(work + "/CONTROL.DAT"), "saved control\r\n");
    EXPECT_FALSE(fs::exists(work + "/Control.Dat"));

    EXPECT_EQ(restoreControlFile(home + "/MISSING.Cfg", fresh), -1);
    EXPECT_EQ(TempDir::read(fresh + "/Control.Dat"), "saved control\r\n");
}

}  // namespace
