// The installed tree: "cmake --install" into a temporary DESTDIR puts the
// program, its data, the manual page, the menu entry, the file types and
// the icons where a desktop looks for them, and the installed program
// answers --help and --version without a display. The desktop's own
// checkers run on the files when they are installed on this machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

// A shell command's exit code, with its standard output and error in *out.
int run(const TempDir& t, const std::string& command, std::string* out = nullptr) {
    const std::string log = t.file("command.out");
    const int status = std::system((command + " >'" + log + "' 2>&1").c_str());
    if (out) *out = TempDir::read(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const TempDir& t, const char* name) { return run(t, std::string("command -v ") + name) == 0; }

class InstallTree : public testing::Test {
protected:
    void SetUp() override {
        std::string out;
        ASSERT_EQ(0, run(t, "DESTDIR='" + t.file("dest") + "' '" QVX_CMAKE "' --install '" QVX_BINARY_DIR
                                "' --prefix /usr",
                         &out))
            << out;
    }
    std::string installed(const std::string& path) const { return t.file("dest/usr/" + path); }

    TempDir t;
};

TEST_F(InstallTree, HoldsEveryPiece) {
    const char* files[] = {
        "bin/qvxpm",
        "share/qvxpm/QVXINI.ORG",
        "share/qvxpm/DEMO.QWK",
        "share/man/man1/qvxpm.1",
        "share/applications/qvxpm.desktop",
        "share/mime/packages/qvxpm.xml",
        "share/icons/hicolor/scalable/apps/qvxpm.svg",
        "share/icons/hicolor/48x48/apps/qvxpm.png",
    };
    for (const char* file : files) EXPECT_FALSE(TempDir::read(installed(file)).empty()) << file;
    EXPECT_EQ(TempDir::read(std::string(QVX_SOURCE_DIR) + "/core/QVXINI.ORG"),
              TempDir::read(installed("share/qvxpm/QVXINI.ORG")));
    // The sample packet is a ZIP archive.
    EXPECT_EQ(0u, TempDir::read(installed("share/qvxpm/DEMO.QWK")).rfind("PK\x03\x04", 0));
    EXPECT_EQ(0u, TempDir::read(installed("share/man/man1/qvxpm.1")).rfind(".TH QVXPM 1 ", 0));
}

// Each PNG is the size its directory says: a PNG's width and height are
// the big-endian words at 16 and 20 (in the IHDR chunk).
TEST_F(InstallTree, IconsAreTheSizesTheirDirectoriesName) {
    for (unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        const std::string png = TempDir::read(installed("share/icons/hicolor/" + dir + "/apps/qvxpm.png"));
        ASSERT_GE(png.size(), 24u) << dir;
        EXPECT_EQ(0u, png.rfind("\x89PNG\r\n\x1a\n", 0)) << dir;
        auto word = [&](std::size_t at) {
            return unsigned(std::uint8_t(png[at])) << 24 | unsigned(std::uint8_t(png[at + 1])) << 16 |
                   unsigned(std::uint8_t(png[at + 2])) << 8 | unsigned(std::uint8_t(png[at + 3]));
        };
        EXPECT_EQ(size, word(16)) << dir;
        EXPECT_EQ(size, word(20)) << dir;
    }
}

// The menu entry starts the program on the file and offers it for both
// packet types; desktop-file-validate, where installed, finds no fault.
TEST_F(InstallTree, DesktopEntry) {
    const std::string entry = TempDir::read(installed("share/applications/qvxpm.desktop"));
    for (const char* line : {"Exec=qvxpm %f\n", "Icon=qvxpm\n", "Categories=Network;Email;\n",
                             "MimeType=application/x-qwk;application/x-qwk-reply;\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    if (!haveTool(t, "desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
    std::string out;
    EXPECT_EQ(0, run(t, "desktop-file-validate '" + installed("share/applications/qvxpm.desktop") + "'", &out));
    EXPECT_EQ("", out);
}

// The file types are well-formed XML, and the MIME database compiled from
// them knows packets by name and by content.
TEST_F(InstallTree, FileTypes) {
    const std::string xml = installed("share/mime/packages/qvxpm.xml");
    const bool xmllint = haveTool(t, "xmllint");
    const bool mimeDatabase = haveTool(t, "update-mime-database");
    if (!xmllint && !mimeDatabase) GTEST_SKIP() << "neither xmllint nor update-mime-database is installed";
    std::string out;
    if (xmllint) {
        EXPECT_EQ(0, run(t, "xmllint --noout '" + xml + "'", &out)) << out;
    }
    if (!mimeDatabase) return;
    const std::string mime = installed("share/mime");
    ASSERT_EQ(0, run(t, "update-mime-database '" + mime + "'", &out)) << out;
    const std::string globs = TempDir::read(mime + "/globs2");
    for (const char* line : {"application/x-qwk:*.qwk\n", "application/x-qwk:*.qw?\n",
                             "application/x-qwk-reply:*.rep\n"})
        EXPECT_NE(globs.find(line), std::string::npos) << line << " in\n" << globs;
    EXPECT_NE(TempDir::read(mime + "/magic").find("application/x-qwk]"), std::string::npos);
}

// --help and --version need no display: with none, and Qt told to use X,
// a start of the window system would fail.
TEST_F(InstallTree, ProgramAnswersWithoutADisplay) {
    const std::string env = "cd '" + t.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_DATA_HOME='" +
                            t.file("data") + "' '" + installed("bin/qvxpm") + "'";
    std::string out;
    EXPECT_EQ(0, run(t, env + " --version", &out));
    EXPECT_EQ("qvxpm " QVX_TEST_VERSION "\n", out);
    EXPECT_EQ(0, run(t, env + " --help", &out));
    EXPECT_EQ(0u, out.rfind("Usage: qvxpm ", 0)) << out;
    // The installed program finds the installed template.
    EXPECT_NE(out.find("  template        " + installed("share/qvxpm/QVXINI.ORG") + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("  home directory  " + t.file("data/qvxpm") + "\n"), std::string::npos) << out;
    EXPECT_FALSE(isDirectory(t.file("data")));
}

}  // namespace
