// Directory search, case-insensitive lookup, copy/move/delete with companion
// attribute files, and the simulated full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, unsigned> search(const std::string& pattern, unsigned mask) {
    std::vector<FoundFile> found;
    EXPECT_EQ(searchDirectory(pattern.c_str(), mask, found), 0) << pattern;
    std::map<std::string, unsigned> byName;
    for (const FoundFile& f : found) byName[f.name] = f.attributes;
    return byName;
}

// Leaves the disk "unlimited" again whatever a test did.
class DiskFullTest : public ::testing::Test {
protected:
    void TearDown() override { simulateDiskFull(-1); }
    TempDir dir;
};

}  // namespace

TEST(MatchWildcard, Table) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        // letters in either case
        {"*.ndx", "001.NDX", true},
        {"CONTROL.DAT", "control.dat", true},
        {"*.ndx", "001.ndx.bak", false},
        // '?' is exactly one character
        {"*.qw?", "PKT.QWK", true},
        {"*.qw?", "PKT.QW", false},
        {"?", "ab", false},
        // a trailing ".*" also takes names without extension
        {"BLT*.*", "blt1", true},
        {"BLT*.*", "BLT2.TXT", true},
        {"BLT*.*", "bulletin", false},
        {"*.*", "README", true},
        {"a?c.*", "a.c", false},
        // several stars need backtracking
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyyb", false},
        {"*", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(matchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(SearchDirectory, AttributeMaskDecidesWhatIsFound) {
    TempDir dir;
    dir.write("a.txt", "12345");
    dir.write(".hidden", "x");
    dir.write("ro.txt", "x");
    fs::permissions(dir.file("ro.txt"), fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directory(dir.file("sub"));
    fs::create_symlink("a.txt", dir.file("link"));
    fs::create_symlink("nowhere", dir.file("dead"));

    std::map<std::string, unsigned> normal = search(dir.path() + "/*", FILE_NORMAL);
    std::map<std::string, unsigned> expectNormal = {
        {"a.txt", FILE_ARCHIVE},
        {"link", FILE_ARCHIVE},  // as what it points to
        {"ro.txt", FILE_ARCHIVE | FILE_READONLY},
    };
    EXPECT_EQ(normal, expectNormal);

    std::map<std::string, unsigned> all = search(dir.path() + "/*", FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY);
    std::map<std::string, unsigned> expectAll = expectNormal;
    expectAll["."] = FILE_DIRECTORY;
    expectAll[".."] = FILE_DIRECTORY;
    expectAll[".hidden"] = FILE_HIDDEN | FILE_ARCHIVE;
    expectAll["sub"] = FILE_DIRECTORY;
    expectAll["dead"] = FILE_SYSTEM;
    EXPECT_EQ(all, expectAll);

    std::vector<FoundFile> found;
    ASSERT_EQ(searchDirectory((dir.path() + "/A.TXT").c_str(), 0, found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, 5u);
}

TEST(SearchDirectory, PatternWithoutDirectorySearchesTheCurrentOne) {
    TempDir dir;
    dir.write("001.NDX", "");
    dir.write("002.ndx", "");
    dir.write("notes.txt", "");
    ASSERT_TRUE(changeDirectory(dir.path()));
    std::map<std::string, unsigned> found = search("*.ndx", 0);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(found.count("001.NDX") && found.count("002.ndx"));
}

TEST(SearchDirectory, RootHasNoParentEntry) {
    std::map<std::string, unsigned> found = search("/.*", FILE_DIRECTORY | FILE_HIDDEN);
    EXPECT_TRUE(found.count("."));
    EXPECT_FALSE(found.count(".."));
}

TEST(SearchDirectory, UnreadableDirectoryFails) {
    TempDir dir;
    std::vector<FoundFile> found{FoundFile{}};
    EXPECT_EQ(searchDirectory((dir.path() + "/missing/*").c_str(), 0, found), -1);
    EXPECT_TRUE(found.empty());
}

TEST(PackFileTime, LocalTimeIsPacked) {
    std::tm tm{};
    tm.tm_year = 2023 - 1900;
    tm.tm_mon = 5;  // June
    tm.tm_mday = 15;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 31;
    tm.tm_isdst = -1;
    std::uint16_t date = 0, time = 0;
    packFileTime(std::mktime(&tm), &date, &time);
    EXPECT_EQ(date, (43 << 9) | (6 << 5) | 15);
    EXPECT_EQ(time, (13 << 11) | (45 << 5) | 15);

    packFileTime(0, &date, &time);  // 1970: before the packed calendar
    EXPECT_EQ(date, (0 << 9) | (1 << 5) | 1);
    EXPECT_EQ(time, 0);
}

TEST(FindFileCaseless, ExactOtherCaseAndMissing) {
    TempDir dir;
    dir.write("CONTROL.DAT", "c");
    dir.write("Messages.Dat", "m");
    EXPECT_EQ(findFileCaseless(dir.file("CONTROL.DAT")), dir.file("CONTROL.DAT"));
    EXPECT_EQ(findFileCaseless(dir.file("Control.Dat")), dir.file("CONTROL.DAT"));
    EXPECT_EQ(findFileCaseless(dir.file("MESSAGES.DAT")), dir.file("Messages.Dat"));
    EXPECT_EQ(findFileCaseless(dir.file("DOOR.ID")), "");
    EXPECT_EQ(findFileCaseless(dir.file("missing/CONTROL.DAT")), "");

    ASSERT_TRUE(changeDirectory(dir.path()));
    EXPECT_EQ(findFileCaseless("control.dat"), "CONTROL.DAT");
}

TEST(CopyFile, ReplacesDestinationAndFailsCleanly) {
    TempDir dir;
    std::string src = dir.write("src.txt", "new contents");
    std::string dst = dir.write("dst.txt", "old");
    EXPECT_EQ(copyFile(src, dst), 0);
    EXPECT_EQ(TempDir::read(dst), "new contents");
    EXPECT_EQ(TempDir::read(src), "new contents");

    EXPECT_EQ(copyFile(dir.file("missing"), dst), -1);
    EXPECT_EQ(copyFile(dir.path(), dst), -1);  // a directory is no file to copy
    EXPECT_EQ(TempDir::read(dst), "new contents");
    EXPECT_EQ(copyFile(src, dir.file("no/such/dir/x")), -1);

    EXPECT_EQ(copyFile(src, src), 0);  // onto itself: nothing lost
    EXPECT_EQ(TempDir::read(src), "new contents");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dst.txt", "src.txt"}));
}

TEST(MoveFile, CompanionFileFollows) {
    TempDir dir;
    std::string src = dir.write("a.dat", "A");
    dir.write(".a.dat.ea", "attrs of a");
    std::string dst = dir.write("sub/b.dat", "old b");
    dir.write("sub/.b.dat.ea", "attrs of old b");

    EXPECT_EQ(moveFile(src, dst), 0);
    EXPECT_EQ(TempDir::read(dst), "A");
    EXPECT_EQ(TempDir::read(dir.file("sub/.b.dat.ea")), "attrs of a");
    EXPECT_FALSE(fs::exists(src));
    EXPECT_FALSE(fs::exists(dir.file(".a.dat.ea")));

    // Without a companion of its own the file must not inherit the old one.
    std::string other = dir.write("c.dat", "C");
    EXPECT_EQ(moveFile(other, dst), 0);
    EXPECT_EQ(TempDir::read(dst), "C");
    EXPECT_FALSE(fs::exists(dir.file("sub/.b.dat.ea")));

    EXPECT_EQ(moveFile(dir.file("missing"), dst), -1);
    EXPECT_EQ(TempDir::read(dst), "C");
}

TEST(MoveFile, AcrossFileSystemsKeepsTimeAndAttributes) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system at /dev/shm";
    TempDir dir;
    std::string src = dir.write("pkt.qwk", std::string(100000, 'q'));
    ASSERT_EQ(writeBinaryAttribute(src.c_str(), "QVX.BM", "\x01\x02", 2), 0);
    dir.write(".pkt.qwk.ea", "companion");
    auto stamp = fs::last_write_time(src) - std::chrono::hours(48);
    fs::last_write_time(src, stamp);

    fs::path other = fs::path("/dev/shm") / ("qvxtest-move-" + fs::path(dir.path()).filename().string());
    fs::create_directory(other);
    std::string dst = (other / "pkt.qwk").string();
    int result = moveFile(src, dst);
    std::string contents = TempDir::read(dst);
    auto dstStamp = fs::exists(dst) ? fs::last_write_time(dst) : fs::file_time_type{};
    std::vector<std::uint8_t> attr = readAttribute(dst.c_str(), "QVX.BM");
    std::string companion = TempDir::read((other / ".pkt.qwk.ea").string());
    fs::remove_all(other);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(contents, std::string(100000, 'q'));
    EXPECT_EQ(dstStamp, stamp);
    EXPECT_EQ(attr, (std::vector<std::uint8_t>{0xFE, 0xFF, 2, 0, 1, 2}));
    EXPECT_FALSE(companion.empty());
    EXPECT_FALSE(fs::exists(src));
    EXPECT_FALSE(fs::exists(dir.file(".pkt.qwk.ea")));
}

TEST(DeleteFile, CompanionGoesToo) {
    TempDir dir;
    std::string path = dir.write("f.dat", "x");
    dir.write(".f.dat.ea", "attrs");
    dir.write(".g.dat.ea", "attrs of another file");
    EXPECT_EQ(deleteFile(path), 0);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{".g.dat.ea"});
    EXPECT_EQ(deleteFile(path), -1);
    EXPECT_EQ(deleteFile(dir.path()), -1);
}

TEST(DirectoryServices, MakeRemoveAndQuery) {
    TempDir dir;
    std::string sub = dir.file("tmp$$");
    EXPECT_TRUE(makeDirectory(sub));
    EXPECT_TRUE(makeDirectory(sub));  // already there
    EXPECT_FALSE(makeDirectory(dir.write("file", "")));
    EXPECT_TRUE(isDirectory(sub));
    EXPECT_FALSE(isRegularFile(sub));
    fs::create_symlink("file", dir.file("link"));
    EXPECT_TRUE(isRegularFile(dir.file("file")));
    EXPECT_FALSE(isRegularFile(dir.file("link")));

    ASSERT_TRUE(changeDirectory(sub));
    EXPECT_EQ(fs::path(currentDirectory()), fs::canonical(sub));
    ASSERT_TRUE(changeDirectory(dir.path()));
    EXPECT_EQ(removeDirectory(sub), 0);
    EXPECT_EQ(removeDirectory(sub), -1);

    EXPECT_EQ(fs::path(executableDirectory()), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_GT(freeSpace(dir.path()), 0);
    EXPECT_EQ(freeSpace(dir.file("missing")), -1);
}

TEST(FileModes, WritableAndModifiedTime) {
    TempDir dir;
    std::string path = dir.write("ro", "x");
    fs::permissions(path, fs::perms::owner_write | fs::perms::owner_read, fs::perm_options::remove);
    EXPECT_EQ(makeWritable(path), 0);
    fs::perms p = fs::status(path).permissions();
    EXPECT_NE(p & fs::perms::owner_write, fs::perms::none);
    EXPECT_NE(p & fs::perms::owner_read, fs::perms::none);
    EXPECT_EQ(makeWritable(dir.file("missing")), -1);

    auto stamp = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(path)) - std::chrono::hours(5);
    fs::last_write_time(path, stamp);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(stamp).time_since_epoch());
    EXPECT_EQ(fileModifiedTime(path), seconds.count());
    EXPECT_EQ(fileModifiedTime(dir.file("missing")), -1);
}

TEST(OpenFile, TextModeLetterIsIgnored) {
    TempDir dir;
    std::string path = dir.file("t.txt");
    std::FILE* f = openFile(path.c_str(), "wt");
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    EXPECT_EQ(std::fclose(f), 0);
    f = openFile(path.c_str(), "rt");
    ASSERT_NE(f, nullptr);
    char buffer[16] = {};
    EXPECT_NE(std::fgets(buffer, sizeof buffer, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(buffer, "line\n");
    EXPECT_EQ(openFile(dir.file("missing").c_str(), "r"), nullptr);
}

TEST_F(DiskFullTest, WritesFailOnceTheBudgetIsSpent) {
    std::string path = dir.file("out");
    simulateDiskFull(10);
    std::FILE* f = openFile(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string data(100, 'x');
    bool failed = std::fwrite(data.data(), 1, data.size(), f) != data.size();
    failed = std::fflush(f) != 0 || failed;
    EXPECT_TRUE(failed);
    EXPECT_TRUE(std::ferror(f));
    std::fclose(f);
    EXPECT_EQ(TempDir::read(path), std::string(10, 'x'));
}

TEST_F(DiskFullTest, CloseReportsTheLostBufferedBytes) {
    std::string path = dir.file("out");
    simulateDiskFull(3);
    std::FILE* f = openFile(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite("hello", 1, 5, f), 5u);  // still in the stream's buffer
    EXPECT_NE(std::fclose(f), 0);
}

TEST_F(DiskFullTest, BudgetIsSharedAcrossStreamsAndAppends) {
    std::string a = dir.write("a", "start:");
    simulateDiskFull(8);
    std::FILE* first = openFile(a.c_str(), "a");
    std::FILE* second = openFile(dir.file("b").c_str(), "w");
    ASSERT_TRUE(first && second);
    EXPECT_GE(std::fputs("12345", first), 0);
    EXPECT_EQ(std::fflush(first), 0);
    std::fputs("67890", second);
    EXPECT_NE(std::fflush(second), 0);
    std::fclose(first);
    std::fclose(second);
    EXPECT_EQ(TempDir::read(a), "start:12345");
    EXPECT_EQ(TempDir::read(dir.file("b")), "678");

    simulateDiskFull(-1);  // off again: streams opened now write freely
    std::FILE* free = openFile(dir.file("c").c_str(), "w");
    ASSERT_NE(free, nullptr);
    std::fputs(std::string(10000, 'z').c_str(), free);
    EXPECT_EQ(std::fclose(free), 0);
}

TEST_F(DiskFullTest, ReadingIsNotLimited) {
    std::string path = dir.write("in", "readable");
    simulateDiskFull(0);
    std::FILE* f = openFile(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[9] = {};
    EXPECT_EQ(std::fread(buffer, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_STREQ(buffer, "readable");
}

TEST_F(DiskFullTest, FailedCopyLeavesNothingBehind) {
    std::string src = dir.write("big", std::string(200000, 'b'));
    std::string dst = dir.write("dst", "previous");
    simulateDiskFull(1000);
    EXPECT_EQ(copyFile(src, dst), -1);
    EXPECT_EQ(copyFile(src, dir.file("fresh")), -1);
    simulateDiskFull(-1);
    EXPECT_EQ(TempDir::read(dst), "previous");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"big", "dst"}));
}
