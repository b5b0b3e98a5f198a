// Opening the user profile: version check, re-creation, selection layout.
#include <gtest/gtest.h>

#include "core/core.h"
#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

// A profile file as an earlier run would have left it.
void makeProfile(const std::string& path, int version, int layout) {
    Profile* p = openProfile(path.c_str());
    ASSERT_NE(nullptr, p);
    // Version 0 writes no INIVER entry at all, which is how a profile without a version is made.
    if (version) writeProfileWord(p, "INIVER", "INIVER", static_cast<std::int16_t>(version));
    writeProfileWord(p, "OPEN.", "OPEN.", static_cast<std::int16_t>(layout));
    // This entry serves as a marker: finding 120 again shows that the old contents were kept, and
    // not finding it shows that the profile was made anew.
    writeProfileWord(p, "MSG.", "XPOS", 120);
    closeProfile(p);
}

TEST(UserProfile, CurrentVersionKeepsEntries) {
    TempDir dir;
    std::string path = dir.file("QVXPM.INI");
    makeProfile(path, 102, 39);
    // Zero is neither the stored 39 nor the default 3, so a passing check proves that
    // openUserProfile set the value.
    int layout = 0;
    Profile* p = openUserProfile(path.c_str(), &layout);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(39, layout);
    std::int16_t x = 0;
    EXPECT_EQ(1, readProfileWord(p, "MSG.", "XPOS", &x));
    EXPECT_EQ(120, x);
    closeProfile(p);
}

TEST(UserProfile, OldOrVersionlessProfileIsRecreated) {
    for (int version : {101, 0}) {
        // A new directory for each version keeps the profile made for 101 out of the pass for 0.
        TempDir dir;
        std::string path = dir.file("QVXPM.INI");
        makeProfile(path, version, 39);
        int layout = 0;
        Profile* p = openUserProfile(path.c_str(), &layout);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(3, layout) << version;  // the old layout choice is gone
        std::int16_t v = 0, x = 0;
        EXPECT_EQ(1, readProfileWord(p, "INIVER", "INIVER", &v));
        EXPECT_EQ(102, v);
        EXPECT_EQ(0, readProfileWord(p, "MSG.", "XPOS", &x));
        closeProfile(p);
    }
}

TEST(UserProfile, MissingProfileIsCreatedAndOddLayoutIgnored) {
    TempDir dir;
    std::string path = dir.file("QVXPM.INI");
    int layout = 0;
    Profile* p = openUserProfile(path.c_str(), &layout);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(3, layout);
    // Unlike the 39 of the first test, a stored 7 is not accepted as a layout, and reopening
    // reports the default 3.
    writeProfileWord(p, "OPEN.", "OPEN.", 7);
    closeProfile(p);
    p = openUserProfile(path.c_str(), &layout);
    EXPECT_EQ(3, layout);
    closeProfile(p);
}

// The parent directory does not exist, so no profile can be created. The layout is still set to 3,
// and reading from the null profile returns 0, so callers can go on without one.
TEST(UserProfile, UncreatableProfileGivesNoneAndPlacementStaysQuiet) {
    int layout = 0;
    Profile* p = openUserProfile("/nonexistent-dir/QVXPM.INI", &layout);
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(3, layout);
    std::int16_t x;
    EXPECT_EQ(0, readProfileWord(p, "MSG.", "XPOS", &x));
}

}  // namespace
