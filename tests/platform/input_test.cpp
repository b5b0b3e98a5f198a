// A child program fed bytes on its standard input (printing), and flushing
// a stream to disk.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

TEST(RunWithInput, ChildGetsTheBytesAndItsCodeComesBack) {
    TempDir dir;
    const std::string out = dir.file("out");
    std::string bytes(200000, 'x');  // more than a pipe holds at once
    bytes[0] = '\0';
    bytes.back() = '\x12';
    EXPECT_EQ(0, runWithInput({"dd", "of=" + out, "status=none"}, bytes));
    EXPECT_EQ(TempDir::read(out), bytes);
    EXPECT_EQ(3, runWithInput({"sh", "-c", "exit 3"}, "ignored"));
    EXPECT_EQ(-1, runWithInput({"/nonexistent/program"}, "x"));
    EXPECT_EQ(-1, runWithInput({}, "x"));
}

// A program that ends without reading leaves this process running, and a
// SIGPIPE is not left pending for someone else to receive.
TEST(RunWithInput, ProgramThatStopsReadingDoesNotHarmTheCaller) {
    const std::string bytes(1 << 20, 'y');
    EXPECT_EQ(0, runWithInput({"true"}, bytes));
    EXPECT_EQ(0, runWithInput({"head", "-c", "0"}, bytes));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(FlushToDisk, WrittenBytesAreInTheFile) {
    TempDir dir;
    const std::string path = dir.file("f");
    std::FILE* f = openFile(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("abc", f);
    EXPECT_EQ(0, flushToDisk(f));
    EXPECT_EQ(TempDir::read(path), "abc");
    std::fclose(f);
    EXPECT_EQ(-1, flushToDisk(nullptr));

    // Under the simulated full disk the failed write shows at the flush.
    simulateDiskFull(2);
    f = openFile(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("abc", f);
    EXPECT_EQ(-1, flushToDisk(f));
    std::fclose(f);
    simulateDiskFull(-1);
}

}  // namespace
