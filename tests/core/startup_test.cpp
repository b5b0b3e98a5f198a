// The command line and the first start.
#include <gtest/gtest.h>

#include <vector>

#include "core/core.h"
#include "platform/platform.h"
#include "tests/support/testutil.h"

namespace {

// The program name goes in front as argv[0], so parse({}) stands for a start without arguments. No
// null pointer follows the last argument, so the count alone marks the end.
CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "qvxpm");
    return parseCommandLine(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

TEST(CommandLine, Switches) {
    for (const char* sw : {"/imy.ini", "-Imy.ini", "/Imy.ini"}) EXPECT_EQ("my.ini", parse({sw}).configFile) << sw;
    // A bare /I gives an empty name, not the default QVX.INI that applies when the switch is
    // absent.
    EXPECT_EQ("", parse({"/I"}).configFile);
    EXPECT_EQ("QVX.INI", parse({"/X", "-q"}).configFile);  // unknown switches ignored
    CommandLine cl = parse({"-d", "/L", "first.qwk", "second.qwk"});
    EXPECT_TRUE(cl.noProfile);
    EXPECT_TRUE(cl.log);
    EXPECT_EQ("first.qwk", cl.packet);  // only the first packet counts
    EXPECT_FALSE(parse({}).log);
}

TEST(FirstStart, TemplateBecomesConfigurationAndProfileAndLogAppear) {
    TempDir home;
    ASSERT_EQ(0, copyFile(std::string(QVX_SOURCE_DIR) + "/core/QVXINI.ORG", home.file("QVXINI.ORG")));
    // The configuration, profile and log are expected in the current directory, so this must come
    // before qvxMain. The process stays in that directory after the test.
    ASSERT_TRUE(changeDirectory(home.path()));
    std::vector<const char*> args = {"qvxpm", "/L"};
    EXPECT_EQ(0, qvxMain(static_cast<int>(args.size()), const_cast<char**>(args.data())));
    EXPECT_EQ(TempDir::read(home.file("QVXINI.ORG")), TempDir::read(home.file("QVX.INI")));
    EXPECT_GT(fileLength(home.file("QVXPM.INI").c_str()), 0);
    std::string log = TempDir::read(home.file("qvxpm.log"));
    EXPECT_NE(std::string::npos, log.find("Base dir = \"" + home.path() + "\""));
    EXPECT_NE(std::string::npos, log.find("erc = 0"));
}

TEST(FirstStart, NoProfileSwitchWritesNoProfile) {
    TempDir home;
    ASSERT_TRUE(changeDirectory(home.path()));
    // With a configuration already present, this start does not depend on the template.
    home.write("QVX.INI", "WIDTH=70\n");
    std::vector<const char*> args = {"qvxpm", "-D"};
    EXPECT_EQ(0, qvxMain(static_cast<int>(args.size()), const_cast<char**>(args.data())));
    // A negative length means that the file does not exist; an empty file would give 0 and fail
    // here. The log is missing as well because /L was not given.
    EXPECT_LT(fileLength(home.file("QVXPM.INI").c_str()), 0);
    EXPECT_LT(fileLength(home.file("qvxpm.log").c_str()), 0);
}

}  // namespace
