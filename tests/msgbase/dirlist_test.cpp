// listDirectory on real files: patterns, name order, newest-first order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace fs = std::filesystem;

namespace {

// Copies the names in list order with their case as stored, so one vector comparison checks
// selection, order and spelling together.
std::vector<std::string> names(const DirectoryList& list) {
    std::vector<std::string> out;
    for (DirectoryEntry* e : list) out.push_back(e->name);
    return out;
}

// The order in which the system hands out the entries of pattern.
std::vector<std::string> arrival(const char* pattern) {
    std::vector<FoundFile> found;
    // Uses the same attribute argument, 0, as the listDirectory calls, so both see the same
    // entries.
    searchDirectory(pattern, 0, found);
    std::vector<std::string> out;
    for (const FoundFile& f : found) out.push_back(f.name);
    return out;
}

}  // namespace

TEST(ListDirectory, ByNameCaseInsensitive) {
    TempDir dir;
    dir.write("001.NDX", "");
    dir.write("002.ndx", "");
    dir.write("a.txt", "12345");
    dir.write("blt1", "");
    dir.write("BLT2.TXT", "");
    dir.write("Bulletin", "");
    dir.write(".BLT2.TXT.ea", "");  // an attribute companion: hidden
    // The name fits both "*.*" and "BLT*.*" when case is ignored, yet neither expected list has
    // it: a search with attribute 0 leaves directories out.
    fs::create_directory(dir.file("blt-dir"));
    // The patterns in the table carry no directory, so they only reach these files once this is
    // the working directory.
    ASSERT_TRUE(changeDirectory(dir.path()));

    // "*.*" also takes names without a dot, such as blt1 and Bulletin. "BLT*.*" takes blt1 but not
    // Bulletin, whose second letter differs.
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*.ndx", {"001.NDX", "002.ndx"}},
        {"*.*", {"001.NDX", "002.ndx", "a.txt", "blt1", "BLT2.TXT", "Bulletin"}},
        {"BLT*.*", {"blt1", "BLT2.TXT"}},
        {"*.zip", {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DirectoryList> list = listDirectory(c.pattern, 0, DIR_BY_NAME);
        EXPECT_EQ(names(*list), c.names) << c.pattern;
        EXPECT_EQ(list->fileCount, static_cast<int>(c.names.size())) << c.pattern;
        EXPECT_EQ(list->count, static_cast<std::int32_t>(c.names.size())) << c.pattern;
        EXPECT_EQ(list->status, 0) << c.pattern;
        // Positions count from 1. An empty list has no current entry, so its current() must not be
        // dereferenced.
        if (!c.names.empty()) {
            EXPECT_EQ(list->position, 1) << c.pattern;
            EXPECT_EQ(list->current()->name, c.names.front()) << c.pattern;
        } else {
            EXPECT_EQ(list->current(), nullptr) << c.pattern;
        }
    }

    std::unique_ptr<DirectoryList> list = listDirectory((dir.path() + "/a.*").c_str(), 0, DIR_BY_NAME);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->current()->size, 5u);
    EXPECT_EQ(list->current()->attribute, FILE_ARCHIVE);

    // A directory that does not exist gives an empty list with status 0, not a null pointer or an
    // error.
    std::unique_ptr<DirectoryList> missing = listDirectory("no-such-dir/*.*", 0, DIR_BY_NAME);
    EXPECT_EQ(missing->count, 0);
    EXPECT_EQ(missing->status, 0);
}

TEST(ListDirectory, EqualNamesKeepArrivalOrder) {
    TempDir dir;
    // The four names differ only in case, so they tie in the name order; they are separate files
    // only where the file system tells case apart.
    for (const char* name : {"same", "SAME", "Same", "sAmE"}) dir.write(name, "");
    std::string pattern = dir.path() + "/*";
    std::unique_ptr<DirectoryList> list = listDirectory(pattern.c_str(), 0, DIR_BY_NAME);
    EXPECT_EQ(names(*list), arrival(pattern.c_str()));
}

TEST(ListDirectory, NewestFirst) {
    TempDir dir;
    auto now = fs::file_time_type::clock::now();
    // Neither creation order nor name order (mid, new, old, recent) gives the expected result, so
    // only sorting by time passes.
    struct File {
        const char* name;
        int hoursAgo;
    } files[] = {{"old.cfg", 72}, {"new.cfg", 0}, {"mid.cfg", 5}, {"recent.cfg", 1}};
    // The time is set after the write, which would otherwise stamp the file with the present.
    for (const File& f : files) fs::last_write_time(dir.write(f.name, ""), now - std::chrono::hours(f.hoursAgo));
    std::string pattern = dir.path() + "/*.cfg";
    std::unique_ptr<DirectoryList> list = listDirectory(pattern.c_str(), 0, DIR_NEWEST_FIRST);
    EXPECT_EQ(names(*list), (std::vector<std::string>{"new.cfg", "recent.cfg", "mid.cfg", "old.cfg"}));
    EXPECT_EQ(list->position, 1);
}

TEST(ListDirectory, EqualStampsLaterArrivalFirst) {
    TempDir dir;
    auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"a.qwk", "b.qwk", "c.qwk", "d.qwk"}) fs::last_write_time(dir.write(name, ""), stamp);
    std::string pattern = dir.path() + "/*.qwk";
    std::vector<std::string> expected = arrival(pattern.c_str());
    // Ties come out reversed: if the system hands out a, b, c, d, the list must read d, c, b, a.
    std::reverse(expected.begin(), expected.end());
    std::unique_ptr<DirectoryList> list = listDirectory(pattern.c_str(), 0, DIR_NEWEST_FIRST);
    EXPECT_EQ(names(*list), expected);
}
