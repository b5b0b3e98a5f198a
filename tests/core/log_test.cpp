// The diagnostic log and the message tracer.
#include <gtest/gtest.h>

#include "core/core.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

// The file is compared with the same text before and after closeLog, so neither the two calls made
// ahead of openLog nor the one made after closing may leave anything behind, not even buffered
// output that turns up later.
TEST(Log, WritesOnlyWhenOpenAndIsCompleteAtOnce) {
    TempDir dir;
    std::string path = dir.file("qvxpm.log");
    logPrintf("before %d\n", 1);  // logging off: nothing, no crash
    traceMessage("Conf", 59);
    openLog(path.c_str());
    ASSERT_TRUE(logEnabled());
    logPrintf("Base dir = \"%s\"\n", "/home/pat");
    // 0x3B is 59, the number also traced before the log was open. The entry begins with a line
    // break and ends without one, which gives the empty line after the base directory and no break
    // after WM_INITDLG.
    traceMessage("Conf", 0x3B);
    // Flushed per write: the file holds everything while the log is open.
    EXPECT_EQ("Base dir = \"/home/pat\"\n\nConf Msg (0x3B): WM_INITDLG", TempDir::read(path));
    closeLog();
    EXPECT_FALSE(logEnabled());
    logPrintf("after\n");
    EXPECT_EQ("Base dir = \"/home/pat\"\n\nConf Msg (0x3B): WM_INITDLG", TempDir::read(path));
}

TEST(Log, UnopenableLogMeansNoLogging) {
    openLog("/nonexistent-dir/qvxpm.log");
    EXPECT_FALSE(logEnabled());
    logPrintf("x");
}

}  // namespace

namespace {

TEST(Log, WarningsAboutInputReachTheLog) {
    TempDir dir;
    std::string path = dir.file("qvxpm.log");
    std::string text = dir.write("long.txt", "ABCDEFG\n");
    openLog(path.c_str());
    std::FILE* f = std::fopen(text.c_str(), "r");
    // Five bytes hold four characters and the terminating zero, so "ABCDEFG" is cut to the "ABCD"
    // expected after the warning.
    char line[5];
    readLimitedLine(f, line, sizeof line);
    std::fclose(f);
    closeLog();
    EXPECT_NE(std::string::npos, TempDir::read(path).find("Oversize line encountered ... line truncated:\n   ABCD"));
}

}  // namespace

namespace {

// Index files that point past the message file are replaced, and the log
// says so.
TEST(Log, UnusableIndexFilesAreNamedInTheLog) {
    TempDir dir;
    qwkbuild::PacketDesc desc;
    desc.conferences = {{1, "One"}};
    qwkbuild::MessageDesc m;
    m.conference = 1;
    m.lines = {"Hello"};
    desc.messages = {m, m};
    desc.indexFault = qwkbuild::IndexFault::PastEnd;
    std::string work = dir.file("work");
    makeDirectory(work);
    qwkbuild::writePacketFiles(work, desc);
    std::string log = dir.file("qvxpm.log");
    // The log must be open before buildHeaderIndex runs, since the replacement is reported while
    // the index is being built.
    openLog(log.c_str());
    HeaderIndex* index = buildHeaderIndex(work, 1, 0, "", nullptr);
    destroyHeaderIndex(index, 1);
    closeLog();
    EXPECT_NE(std::string::npos, TempDir::read(log).find("the index files were made anew from the message file"));
}

}  // namespace
