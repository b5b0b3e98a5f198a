// Line readers, trimRight, fileLength and LineFile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace fs = std::filesystem;

namespace {

// Every readLimitedLine result on bytes, up to and including the first 1,
// as "text" for 0 and "<end>" for 1.
std::vector<std::string> readAllLimited(const std::string& bytes, int n) {
    TempDir dir;
    std::string path = dir.write("in", bytes);
    std::FILE* f = openFile(path.c_str(), "rb");
    std::vector<std::string> out;
    // The filling is not zero, so the end of each string has to come from readLimitedLine itself.
    std::vector<char> buffer(static_cast<std::size_t>(n) + 8, '#');
    // The limit keeps a reader that never reports the end from hanging the test. The missing
    // "<end>" then fails the comparison.
    for (int guard = 0; guard < 100; ++guard) {
        if (readLimitedLine(f, buffer.data(), n) == 1) {
            out.push_back("<end>");
            break;
        }
        out.push_back(buffer.data());
    }
    std::fclose(f);
    return out;
}

}  // namespace

TEST(ReadLimitedLine, Table) {
    struct Case {
        const char* what;
        std::string bytes;
        // The size counts the terminating zero, so 5 leaves room for four characters: "ABCDEFG"
        // comes as "ABCD" and "EFG".
        int n;
        // The call that runs into the end of the file still returns 0 with whatever it has
        // gathered, and only the next one returns 1. That is why a final line feed, or an empty
        // file, gives one empty line before the end, while "E" without a line feed does not.
        std::vector<std::string> lines;
        bool warns;
    } cases[] = {
        {"the rest of a long line comes next", "ABCDEFG\n", 5, {"ABCD", "EFG", "", "<end>"}, true},
        {"cut more than once", "ABCDEFGHIJ", 5, {"ABCD", "EFGH", "IJ", "<end>"}, true},
        {"a line of n - 1 characters fits", "ABCD\nE", 5, {"ABCD", "E", "<end>"}, false},
        {"also with CR LF", "ABCD\r\nE", 5, {"ABCD", "E", "<end>"}, false},
        {"a last line without line feed", "one\ntwo", 10, {"one", "two", "<end>"}, false},
        {"carriage returns are dropped", "\r\na\rb\r\n", 10, {"", "ab", "", "<end>"}, false},
        {"an empty file", "", 10, {"", "<end>"}, false},
        {"CP437 bytes pass", "\xB0\xE3\x01\n", 10, {"\xB0\xE3\x01", "", "<end>"}, false},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        std::vector<std::string> lines = readAllLimited(c.bytes, c.n);
        std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_EQ(warning.find("WARNING: Oversize line encountered") != std::string::npos, c.warns) << c.what;
    }
    // The message is checked in full once. It quotes the part already delivered, "ABCD", and
    // although it speaks of truncation the rest arrives with the next call.
    testing::internal::CaptureStderr();
    readAllLimited("ABCDEFG\n", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nWARNING: Oversize line encountered ... line truncated:\n   ABCD\n\n");
}

TEST(ReadLine, UnlimitedAndFields) {
    TempDir dir;
    std::string longLine(5000, 'x');
    std::string path = dir.write("in", longLine + "\r\nHello World\nend");
    std::FILE* f = openFile(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Old content shows that readLine replaces the string and does not add to it.
    std::string line = "stale";
    EXPECT_EQ(readLine(f, line), 0);
    EXPECT_EQ(line, longLine);
    // Unlike readLimitedLine, readField takes the number of characters without the terminating
    // zero, so a field of 5 needs an array of 6.
    char field[6] = "#####";
    EXPECT_EQ(readField(f, field, 5), 0);
    EXPECT_STREQ(field, "Hello");
    char rest[10];
    // The rest of the long line, " World", was dropped, so this call starts on the next line. That
    // line has no line feed and still counts as read; the end is reported by the call after it.
    EXPECT_EQ(readField(f, rest, 8), 0);
    EXPECT_STREQ(rest, "end");
    EXPECT_EQ(readLine(f, line), 1);
    EXPECT_EQ(line, "");
    EXPECT_EQ(readField(f, rest, 8), 1);
    EXPECT_STREQ(rest, "");
    std::fclose(f);
}

TEST(ReadLimitedLine, UnreadableStreamEnds) {
    TempDir dir;
    // A directory opens as a stream on Linux but every read fails.
    std::FILE* f = std::fopen(dir.path().c_str(), "r");
    if (!f) GTEST_SKIP() << "directory cannot be opened as a stream here";
    char buffer[10];
    int first = readLimitedLine(f, buffer, 10);
    // A failed read sets a stream's error flag and not its end-of-file flag, so a reader that
    // looked only for the latter would never stop. The first call may return 0 or 1, but the
    // second has to report the end.
    EXPECT_EQ(readLimitedLine(f, buffer, 10), 1);
    EXPECT_LE(first, 1);
    std::string line;
    EXPECT_EQ(readLine(f, line), 1);
    std::fclose(f);
}

TEST(TrimRight, Table) {
    struct Case {
        // Control characters are trimmed like blanks, and so is a zero byte inside a string, which
        // only the std::string form can see.
        std::string in;
        std::string out;
    } cases[] = {
        {"abc  \t\r\n", "abc"},
        {"a b", "a b"},
        {"   ", " "},  // the first character always stays
        {"\x01\x02", "\x01"},
        {"", ""},
        {"x\xB0\xFF", "x\xB0\xFF"},  // CP437 bytes are not blanks
        {std::string("ab\0 ", 4), "ab"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        trimRight(s);
        EXPECT_EQ(s, c.out) << '"' << c.in << '"';
        std::vector<char> buffer(c.in.begin(), c.in.end());
        // The copied bytes have no terminator of their own, and the char pointer form needs one to
        // find the end.
        buffer.push_back('\0');
        trimRight(buffer.data());
        // With a zero byte inside, the pointer form sees only the text before it, so the expected
        // text is cut at its first zero too.
        EXPECT_STREQ(buffer.data(), std::string(c.out.c_str()).c_str()) << '"' << c.in << '"';
    }
}

TEST(FileLength, FilesAndNonFiles) {
    TempDir dir;
    EXPECT_EQ(fileLength(dir.write("f", std::string(1234, 'x')).c_str()), 1234);
    EXPECT_EQ(fileLength(dir.write("empty", "").c_str()), 0);
    EXPECT_EQ(fileLength(dir.file("missing").c_str()), -1);
    EXPECT_EQ(fileLength(dir.path().c_str()), -1);
    // The link's target is relative to the directory holding the link, and the length reported is
    // the target's, not the link's own.
    fs::create_symlink("f", dir.file("link"));
    EXPECT_EQ(fileLength(dir.file("link").c_str()), 1234);
}

TEST(LineFile, PicksInTurnAfterARandomFirst) {
    TempDir dir;
    std::string path = dir.write("tags.txt", "one\n\ntwo\r\nthree\n");
    LineFile tags(path.c_str());
    // The empty second line of the file is not counted.
    EXPECT_EQ(tags.lineCount, 3);
    std::vector<std::string> all = {"one", "two", "three"};

    std::string first = tags.pick(false);  // random whatever was asked
    auto at = std::find(all.begin(), all.end(), first);
    ASSERT_NE(at, all.end()) << first;
    std::size_t index = static_cast<std::size_t>(at - all.begin());
    // Four picks go once round the list and one further, so the wrap is covered wherever the
    // random start fell. If that was "three", at index 2, the next is (2 + 1) % 3 = 0, "one".
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(tags.pick(false), all[(index + i) % 3]) << i;

    std::set<std::string> seen;
    // If the picks are even and independent, the chance that 50 of them miss one of three lines is
    // about 5 in a billion.
    for (int i = 0; i < 50; ++i) seen.insert(tags.pick(true));
    EXPECT_EQ(seen, std::set<std::string>(all.begin(), all.end()));
}

TEST(LineFile, LongLinesAreSplitAndPathIsAbsolute) {
    TempDir dir;
    // A line holds at most 129 characters. The first line just fits and the second is cut into 129
    // and 71.
    dir.write("long.txt", std::string(129, 'a') + "\n" + std::string(200, 'b') + "\n");
    ASSERT_TRUE(changeDirectory(dir.path()));
    testing::internal::CaptureStderr();
    LineFile lines("long.txt");
    std::string warning = testing::internal::GetCapturedStderr();
    // The file was opened by a relative name, but the stored path is absolute, so it does not
    // depend on the working directory later on. The expected path is resolved with canonical
    // because the temporary directory may itself lie behind a symbolic link.
    EXPECT_EQ(lines.path, fs::canonical(dir.file("long.txt")).string());
    EXPECT_EQ(lines.lineCount, 3);  // 129, then 129 + 71
    std::vector<std::size_t> lengths;
    for (char* line : lines.lines) lengths.push_back(std::string(line).size());
    EXPECT_EQ(lengths, (std::vector<std::size_t>{129, 129, 71}));
    // The warning quotes the cut line of b's. The a's must not appear in it, as a line of exactly
    // 129 is not too long.
    EXPECT_NE(warning.find(std::string(129, 'b')), std::string::npos);
    EXPECT_EQ(warning.find(std::string(129, 'a')), std::string::npos);
}

TEST(LineFile, MissingFileAndAppend) {
    TempDir dir;
    LineFile tags(dir.file("new.txt").c_str());
    EXPECT_EQ(tags.lineCount, 0);
    // An empty list gives an empty string and not a null pointer.
    EXPECT_STREQ(tags.pick(true), "");
    EXPECT_EQ(tags.path, dir.file("new.txt"));

    EXPECT_EQ(tags.append("first tag"), 0);
    EXPECT_EQ(tags.append("second tag"), 0);
    EXPECT_EQ(TempDir::read(dir.file("new.txt")), "first tag\nsecond tag\n");
    EXPECT_EQ(tags.lineCount, 2);
    EXPECT_STREQ(tags.lines.current(), "second tag");  // inserted before the cursor
    // The pick on the empty list above has already used up the random first turn, so this one goes
    // in order. With two lines, the one after "second tag" is "first tag", whichever way the list
    // wraps.
    EXPECT_STREQ(tags.pick(false), "first tag");

    LineFile again(dir.file("new.txt").c_str());
    EXPECT_EQ(again.lineCount, 2);

    // Appending creates a missing file but not missing directories. On failure the line is not
    // kept in the list either.
    LineFile nowhere(dir.file("no/such/dir/tags.txt").c_str());
    EXPECT_EQ(nowhere.append("lost"), -1);
    EXPECT_EQ(nowhere.lineCount, 0);
}

TEST(LineFile, AppendOnFullDiskKeepsListAsFile) {
    TempDir dir;
    std::string path = dir.write("tags.txt", "one\n");
    LineFile tags(path.c_str());
    simulateDiskFull(2);
    int result = tags.append("a tag too long for the disk");
    // The simulation is a global switch, so it is turned off before the checks, which may write
    // output themselves. The result waits in a variable until then.
    simulateDiskFull(-1);
    EXPECT_EQ(result, -1);
    // A line that could not be written must not stay in the list, or the list would hold a tag
    // that the file lacks.
    EXPECT_EQ(tags.lineCount, 1);
}
