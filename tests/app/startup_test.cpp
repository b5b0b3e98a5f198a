// The command line and the first start.
#include <gtest/gtest.h>

#include <vector>

#include "app/app.h"
#include "core/core.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/program.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

namespace {

CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "qvxpm");
    return parseCommandLine(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

TEST(CommandLine, Switches) {
    for (const char* sw : {"/imy.ini", "-Imy.ini", "/Imy.ini"}) EXPECT_EQ("my.ini", parse({sw}).configFile) << sw;
    EXPECT_EQ("", parse({"/I"}).configFile);
    EXPECT_EQ("QVX.INI", parse({"/X", "-q"}).configFile);  // unknown switches ignored
    CommandLine cl = parse({"-d", "/L", "first.qwk", "second.qwk"});
    EXPECT_TRUE(cl.noProfile);
    EXPECT_TRUE(cl.log);
    EXPECT_EQ("first.qwk", cl.packet);  // only the first packet counts
    EXPECT_FALSE(parse({}).log);
}

// An absolute path is a packet when it names one, even where its second
// character is a switch letter; "-x" is always a switch.
TEST(CommandLine, AbsolutePathsArePackets) {
    TempDir dir;
    const std::string packet = dir.write("ilake/BOARD.QWK", "x");
    const std::string dir_ = dir.file("ilake");
    struct {
        std::vector<const char*> args;
        std::string packet;
        std::string configFile;
        bool log;
    } cases[] = {
        {{packet.c_str()}, packet, "QVX.INI", false},
        {{"-L", packet.c_str()}, packet, "QVX.INI", true},
        {{dir_.c_str()}, dir_, "QVX.INI", false},                   // a directory: browsed from the start
        {{"/lnowhere"}, "", "QVX.INI", true},                        // no such path: a switch
        {{"-i/etc/qvx.ini", packet.c_str()}, packet, "/etc/qvx.ini", false},
    };
    for (const auto& c : cases) {
        const CommandLine cl = parse(c.args);
        EXPECT_EQ(cl.packet, c.packet) << c.args[0];
        EXPECT_EQ(cl.configFile, c.configFile) << c.args[0];
        EXPECT_EQ(cl.log, c.log) << c.args[0];
    }
}

// Runs the program with the given arguments; every dialog that opens is
// noted and left (so it is cancelled), message boxes answered OK.
std::vector<DialogEvent> runProgram(std::vector<const char*> args) {
    std::vector<DialogEvent> seen;
    setDialogHandler([&](const DialogEvent& e) {
        seen.push_back(e);
        return MBID_OK;
    });
    args.insert(args.begin(), "qvxpm");
    EXPECT_EQ(0, qvxMain(static_cast<int>(args.size()), const_cast<char**>(args.data())));
    setDialogHandler(nullptr);
    return seen;
}

TEST(FirstStart, TemplateBecomesConfigurationAndTheUserIsTold) {
    TempDir home;
    ASSERT_EQ(0, copyFile(std::string(QVX_SOURCE_DIR) + "/core/QVXINI.ORG", home.file("QVXINI.ORG")));
    ASSERT_TRUE(changeDirectory(home.path()));
    std::vector<DialogEvent> seen = runProgram({"/L"});
    EXPECT_EQ(TempDir::read(home.file("QVXINI.ORG")), TempDir::read(home.file("QVX.INI")));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ("QVX PM INI EDIT", seen[0].title);
    EXPECT_EQ("Press OK to load QVX PM with the newly edited INI file", seen[0].text);
    EXPECT_EQ(3, seen[1].templateId);  // then the packet selection, cancelled
    EXPECT_GT(fileLength(home.file("QVXPM.INI").c_str()), 0);
    std::string log = TempDir::read(home.file("qvxpm.log"));
    EXPECT_NE(std::string::npos, log.find("Base dir = \"" + home.path() + "\""));
    EXPECT_NE(std::string::npos, log.find("erc = 0"));
}

TEST(FirstStart, NoProfileSwitchWritesNoProfile) {
    TempDir home;
    ASSERT_TRUE(changeDirectory(home.path()));
    home.write("QVX.INI", "WIDTH=70\n");
    std::vector<DialogEvent> seen = runProgram({"-D"});
    ASSERT_EQ(1u, seen.size());  // only the packet selection
    EXPECT_LT(fileLength(home.file("QVXPM.INI").c_str()), 0);
    EXPECT_LT(fileLength(home.file("qvxpm.log").c_str()), 0);
}

}  // namespace

namespace {

// The profile lives in the home directory, whatever the reader opens: no
// stray profile in the packet's directory or the work directory, and the
// window placement set while reading is there at the next start.
TEST(FirstStart, TheProfileStaysInTheHomeDirectory) {
    TempDir home;
    ASSERT_TRUE(changeDirectory(home.path()));
    home.write("QVX.INI", "UNZIPPER=unzip -o -qq\nZIPPER=zip -j -q\nEXITAFTERPACKET=Y\n");
    makeDirectory(home.file("qwk"));
    qwkbuild::buildPacket(home.file("qwk/LAKE.QWK"), helloPacket("LAKE", 1));
    std::vector<int> seen;
    setDialogHandler([&](const DialogEvent& e) {
        seen.push_back(e.templateId);
        return MBID_OK;
    });
    const char* args[] = {"qvxpm", "qwk/LAKE.QWK"};
    EXPECT_EQ(0, qvxMain(2, const_cast<char**>(args)));
    setDialogHandler(nullptr);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], DLG_CONFERENCES);
    EXPECT_GT(fileLength(home.file("QVXPM.INI").c_str()), 0);
    EXPECT_LT(fileLength(home.file("qwk/QVXPM.INI").c_str()), 0);
    EXPECT_LT(fileLength(home.file("tmp$$/QVXPM.INI").c_str()), 0);
    EXPECT_NE(TempDir::read(home.file("QVXPM.INI")).find("MSG."), std::string::npos)
        << "the message window's placement was kept";
}

}  // namespace
