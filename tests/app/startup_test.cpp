// The command line and the first start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "app/app.h"
#include "core/core.h"
#include "editor/editor.h"
#include "platform/platform.h"
#include "tests/support/fake_editor.h"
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
    // The long questions are no switch letters and no packet.
    cl = parse({"--help", "x.qwk"});
    EXPECT_TRUE(cl.help);
    EXPECT_FALSE(cl.version);
    EXPECT_EQ("x.qwk", cl.packet);
    EXPECT_TRUE(parse({"--version"}).version);
    EXPECT_FALSE(parse({"--versions"}).version);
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
    // The new configuration opens in the built-in editor; what the user
    // writes there is saved before the configuration is read.
    std::vector<DialogEvent> seen;
    std::string configWhenTold;
    setDialogHandler([&](const DialogEvent& e) {
        seen.push_back(e);
        if (e.templateId == DLG_EDITOR) {
            typeText(e.dialog, "WIDTH=70");
            pressKey(e.dialog, VK_NEWLINE);
            pressKey(e.dialog, VK_F1 + 9);  // save and exit
        }
        if (e.title == "QVX PM INI EDIT") configWhenTold = TempDir::read(home.file("QVX.INI"));
        return MBID_OK;
    });
    const char* args[] = {"qvxpm", "/L"};
    EXPECT_EQ(0, qvxMain(2, const_cast<char**>(args)));
    setDialogHandler(nullptr);
    const std::string original = TempDir::read(home.file("QVXINI.ORG"));
    EXPECT_EQ(0u, configWhenTold.rfind("WIDTH=70", 0));
    EXPECT_NE(std::string::npos, configWhenTold.find(original.substr(0, 40)));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(DLG_EDITOR, seen[0].templateId);
    EXPECT_EQ(home.file("QVX.INI"), seen[0].title);
    EXPECT_EQ("QVX PM INI EDIT", seen[1].title);
    EXPECT_EQ("Press OK to load QVX PM with the newly edited INI file", seen[1].text);
    EXPECT_EQ(3, seen[2].templateId);  // then the packet selection, cancelled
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

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The start directory is the home when something there says so; else the
// reader keeps its files in the user's own data directory.
TEST(HomeDirectory, StartDirectoryOrTheUsersOwn) {
    TempDir t;
    ScopedEnv data("XDG_DATA_HOME", t.file("data").c_str());
    const std::string user = t.file("data/qvxpm");
    EXPECT_EQ(user, userHomeDirectory());
    t.write("ini/QVX.INI", "");
    t.write("org/QVXINI.ORG", "");
    t.write("mine/my.ini", "");
    t.write("mine/QVXPM.INI", "");  // a profile alone marks nothing
    t.write("abs/other.ini", "");
    makeDirectory(t.file("empty"));
    struct {
        const char* start;
        std::string configFile;
        std::string home;
    } cases[] = {
        {"ini", "QVX.INI", t.file("ini")},
        {"org", "QVX.INI", t.file("org")},             // the template: a first start here
        {"ini", "my.ini", t.file("ini")},              // QVX.INI marks it whatever -I names
        {"mine", "my.ini", t.file("mine")},            // the file -I names
        {"mine", "QVX.INI", user},
        {"empty", "QVX.INI", user},
        {"empty", "", user},                           // "/I" alone
        {"abs", t.file("abs/other.ini"), user},        // an absolute -I marks no directory
        {"nowhere", "QVX.INI", user},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.home, chooseHomeDirectory(t.file(c.start), c.configFile)) << c.start << " " << c.configFile;
}

// XDG_DATA_HOME counts only when absolute; else the data directory below
// the user's home. Without either there is no per-user directory, and the
// reader stays where it started.
TEST(HomeDirectory, DataHomeFallsBackToTheUsersHome) {
    TempDir t;
    ScopedEnv home("HOME", t.path().c_str());
    {
        ScopedEnv data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(t.file(".local/share/qvxpm"), userHomeDirectory());
    }
    {
        ScopedEnv data("XDG_DATA_HOME", "");
        EXPECT_EQ(t.file(".local/share/qvxpm"), userHomeDirectory());
    }
}

// The template: the home directory's own, else the one beside the program
// (the build tree), else the installed one under <prefix>/share/qvxpm.
TEST(HomeDirectory, TemplateSearchOrder) {
    TempDir t;
    const std::string bin = t.file("usr/bin");
    makeDirectories(bin);
    makeDirectory(t.file("home"));
    EXPECT_EQ("", findConfigTemplate(t.file("home"), bin));
    const std::string installed = t.write("usr/share/qvxpm/QVXINI.ORG", "installed");
    EXPECT_EQ(installed, findConfigTemplate(t.file("home"), bin));
    const std::string beside = t.write("usr/bin/QVXINI.ORG", "beside");
    EXPECT_EQ(beside, findConfigTemplate(t.file("home"), bin));
    const std::string own = t.write("home/QVXINI.ORG", "own");
    EXPECT_EQ(own, findConfigTemplate(t.file("home"), bin));
}

TEST(HomeDirectory, MakeDirectoriesMakesTheMissingOnes) {
    TempDir t;
    EXPECT_TRUE(makeDirectories(t.file("a/b/c")));
    EXPECT_TRUE(isDirectory(t.file("a/b/c")));
    EXPECT_TRUE(makeDirectories(t.file("a/b/c")));  // there already
    t.write("file", "x");
    EXPECT_FALSE(makeDirectories(t.file("file/sub")));
    EXPECT_FALSE(makeDirectories(""));
}

// Started in a directory of its own (a packet's, the user's), the reader
// keeps everything in the per-user home: profile, log, work directory. A
// packet named relative to the start directory is found there; the list
// shown after it is closed is of the packet's directory, and the start
// directory gets nothing.
TEST(HomeDirectory, StartedElsewhereTheReaderKeepsItsFilesInTheUsersHome) {
    TempDir t;
    ScopedEnv data("XDG_DATA_HOME", t.file("data").c_str());
    const std::string user = t.file("data/qvxpm");
    t.write("data/qvxpm/QVX.INI", "UNZIPPER=unzip -o -qq\nZIPPER=zip -j -q\nEXITAFTERPACKET=N\n");
    makeDirectories(t.file("downloads/boards"));
    qwkbuild::buildPacket(t.file("downloads/boards/LAKE.QWK"), helloPacket("LAKE", 1));
    ASSERT_TRUE(changeDirectory(t.file("downloads")));
    std::vector<int> seen;
    std::string listed;
    setDialogHandler([&](const DialogEvent& e) {
        seen.push_back(e.templateId);
        if (e.dialog && e.templateId == DLG_PACKET_LIST) listed = controlText(e.dialog, SEL_DIRECTORY);
        return MBID_OK;
    });
    const char* args[] = {"qvxpm", "-L", "boards/LAKE.QWK"};
    EXPECT_EQ(0, qvxMain(3, const_cast<char**>(args)));
    setDialogHandler(nullptr);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(DLG_CONFERENCES, seen[0]) << "the packet was opened";
    EXPECT_EQ(listed.rfind(t.file("downloads/boards") + "  (", 0), 0u) << listed;
    EXPECT_GT(fileLength(joinPath(user, "QVXPM.INI").c_str()), 0);
    EXPECT_NE(TempDir::read(joinPath(user, "qvxpm.log")).find("Base dir = \"" + user + "\""), std::string::npos);
    EXPECT_TRUE(isDirectory(joinPath(user, "tmp$$")));
    std::vector<FoundFile> found;
    searchDirectory(t.file("downloads/*").c_str(), FILE_DIRECTORY, found);
    std::vector<std::string> left;
    for (const FoundFile& f : found)
        if (f.name[0] != '.') left.push_back(f.name);
    EXPECT_EQ(std::vector<std::string>{"boards"}, left) << "nothing lands where the reader started";
}

// The first start in a new per-user home makes the directory; without a
// packet the packet list starts where the reader was started.
TEST(HomeDirectory, FirstStartMakesTheUsersHomeAndBrowsesTheStartDirectory) {
    TempDir t;
    ScopedEnv data("XDG_DATA_HOME", t.file("deep/data").c_str());
    makeDirectory(t.file("start"));
    ASSERT_TRUE(changeDirectory(t.file("start")));
    std::string shown;
    setDialogHandler([&](const DialogEvent& e) -> int {
        if (e.dialog && e.templateId == DLG_PACKET_LIST) shown = controlText(e.dialog, SEL_DIRECTORY);
        return e.dialog ? 0 : MBID_OK;
    });
    const char* args[] = {"qvxpm"};
    EXPECT_EQ(0, qvxMain(1, const_cast<char**>(args)));
    setDialogHandler(nullptr);
    EXPECT_TRUE(isDirectory(t.file("deep/data/qvxpm")));
    EXPECT_GT(fileLength(t.file("deep/data/qvxpm/QVXPM.INI").c_str()), 0);
    EXPECT_EQ(shown.rfind(t.file("start") + "  (", 0), 0u) << shown;
}

// A home that cannot be made is said on standard error; nothing starts.
TEST(HomeDirectory, AHomeThatCannotBeMadeIsAnError) {
    TempDir t;
    t.write("data", "a file where the directory should be");
    ScopedEnv data("XDG_DATA_HOME", t.file("data").c_str());
    makeDirectory(t.file("start"));
    ASSERT_TRUE(changeDirectory(t.file("start")));
    int dialogs = 0;
    setDialogHandler([&](const DialogEvent&) { return ++dialogs, MBID_OK; });
    testing::internal::CaptureStderr();
    const char* args[] = {"qvxpm"};
    EXPECT_EQ(1, qvxMain(1, const_cast<char**>(args)));
    const std::string err = testing::internal::GetCapturedStderr();
    setDialogHandler(nullptr);
    EXPECT_NE(err.find(t.file("data/qvxpm")), std::string::npos) << err;
    EXPECT_EQ(0, dialogs);
}

// --help and --version answer on standard output and start nothing: no
// window system, no home directory, no files.
TEST(CommandLine, HelpAndVersionStartNothing) {
    TempDir t;
    ScopedEnv data("XDG_DATA_HOME", t.file("data").c_str());
    makeDirectory(t.file("start"));
    ASSERT_TRUE(changeDirectory(t.file("start")));
    struct {
        const char* arg;
        const char* expected;
    } cases[] = {
        {"--version", "qvxpm " QVX_TEST_VERSION "\n"},
        {"--help", "Usage: qvxpm "},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const char* args[] = {"qvxpm", c.arg, "-L"};
        EXPECT_EQ(0, qvxMain(3, const_cast<char**>(args))) << c.arg;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(0u, out.rfind(c.expected, 0)) << out;
    }
    EXPECT_FALSE(windowSystemRunning());
    EXPECT_FALSE(isDirectory(t.file("data")));
    EXPECT_LT(fileLength(t.file("start/qvxpm.log").c_str()), 0);
}

// The help names the home directory a start here would use.
TEST(CommandLine, HelpSaysWhereTheHomeIs) {
    TempDir t;
    ScopedEnv data("XDG_DATA_HOME", t.file("data").c_str());
    t.write("here/QVXINI.ORG", "");
    makeDirectory(t.file("elsewhere"));
    for (const auto& [start, home] : {std::pair{t.file("here"), t.file("here")},
                                      std::pair{t.file("elsewhere"), t.file("data/qvxpm")}}) {
        ASSERT_TRUE(changeDirectory(start));
        testing::internal::CaptureStdout();
        const char* args[] = {"qvxpm", "--help"};
        EXPECT_EQ(0, qvxMain(2, const_cast<char**>(args)));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("  home directory  " + home + "\n"), std::string::npos) << out;
    }
}

}  // namespace

namespace {

// A configuration that names the pipe-driven editor: start-up starts it,
// or finds it running; the end tells it to exit only when the reader
// started it.
TEST(PipeEditor, StartedWithTheReaderAndToldToExit) {
    for (bool runningBefore : {false, true}) {
        SCOPED_TRACE(runningBefore ? "running before" : "started by the reader");
        qvxtest::RuntimeDir runtime;
        TempDir home;
        ASSERT_TRUE(changeDirectory(home.path()));
        const std::string program = qvxtest::writeArgumentRecorder(home, "jwe");
        home.write("QVX.INI", "EDITOR=" + program + " %s\n");
        std::optional<qvxtest::FakeEditor> editor;
        if (runningBefore) editor.emplace();
        // Started by the reader, the editor is listening by the time the
        // packet selection shows.
        setDialogHandler([&](const DialogEvent&) {
            if (!editor) editor.emplace();
            return MBID_OK;
        });
        const char* args[] = {"qvxpm", "-D"};
        EXPECT_EQ(0, qvxMain(2, const_cast<char**>(args)));
        setDialogHandler(nullptr);
        ASSERT_TRUE(editor && editor->listening());
        const std::vector<qvxtest::Messages> received = editor->finish();
        if (runningBefore) {
            // Only the look at start-up, no "/X"; nothing was started.
            EXPECT_EQ(received, (std::vector<qvxtest::Messages>{{}}));
            EXPECT_LT(fileLength(home.file("args").c_str()), 0);
        } else {
            EXPECT_EQ("/P\n/-\n", qvxtest::awaitFile(home.file("args")));
            EXPECT_EQ(received, (std::vector<qvxtest::Messages>{{"/X"}}));
        }
    }
}

}  // namespace
