// The program's directories: the work directory, paths of the
// configuration read from it, and paths typed into the packet chooser,
// resolved against a directory the caller holds.
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

class State : public ::testing::Test {
protected:
    void SetUp() override {
        g = GlobalState{};
        g.config = createAppConfig();
        g.homePath = home.path();
    }
    void TearDown() override {
        destroyAppConfig(g.config);
        g = GlobalState{};
    }
    TempDir home;
};

// A typed path moves the directory browsed, never the process's own.
TEST_F(State, ChangeToPath) {
    home.write("qwk/A.QWK", "x");
    const std::string before = currentDirectory();
    std::string browsed = home.path();
    std::string out;
    EXPECT_EQ(1, changeToPath(browsed, out, ""));
    EXPECT_EQ(1, changeToPath(browsed, out, "qwk"));
    EXPECT_EQ(home.file("qwk"), browsed);
    EXPECT_EQ(2, changeToPath(browsed, out, "A.QWK"));
    EXPECT_EQ(home.file("qwk/A.QWK"), out);
    browsed = "/";
    EXPECT_EQ(2, changeToPath(browsed, out, home.file("qwk/A.QWK")));
    EXPECT_EQ(home.file("qwk/A.QWK"), out);
    EXPECT_EQ(home.file("qwk"), browsed);
    EXPECT_EQ(2, changeToPath(browsed, out, home.file("qwk/New.QWK")));  // a file to be: no case change
    EXPECT_EQ(home.file("qwk/New.QWK"), out);
    EXPECT_EQ(0, changeToPath(browsed, out, "/nonexistent-dir/x.qwk"));
    EXPECT_EQ(home.file("qwk"), browsed) << "a failed change keeps the directory";
    EXPECT_EQ(1, changeToPath(browsed, out, "/"));
    EXPECT_EQ("/", browsed);
    EXPECT_EQ(1, changeToPath(browsed, out, home.path() + "/qwk/.."));
    EXPECT_EQ(home.path(), browsed);
    EXPECT_EQ(before, currentDirectory());
}

// The work directory is the configured name below home (the default when
// none is set); configured paths that the work directory reads are taken
// from it when relative.
TEST_F(State, WorkDirectoryAndItsPaths) {
    struct {
        const char* configured;
        std::string work;
    } cases[] = {
        {"tmp$$", home.path() + "/tmp$$/"},
        {"", home.path() + "/tmp$$/"},
        {"work/", home.path() + "/work/"},
        {"/var/qvx", "/var/qvx/"},
    };
    for (const auto& c : cases) {
        g.config->workDir = c.configured;
        EXPECT_EQ(c.work, workDirectory()) << c.configured;
        EXPECT_EQ(c.work + "../save.txt", inWorkDirectory("../save.txt"));
        EXPECT_EQ("/up/", inWorkDirectory("/up/"));
    }
}

}  // namespace
