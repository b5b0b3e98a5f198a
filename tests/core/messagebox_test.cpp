// The program's error and warning boxes, and what they write to the log.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

// Each test runs with a window system started and records its boxes through a dialog handler,
// which returns the button id in place of a user. A fatal failure in SetUp skips the test body,
// but TearDown still runs.
class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(startWindowSystemForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)"; }
    void TearDown() override {
        // The handlers capture a test's local vector by reference, so none may stay installed once
        // the test has returned. The log is closed here too, which covers a test left early by a
        // failed ASSERT, and happens before dir is destroyed.
        setDialogHandler({});
        closeLog();
    }
    TempDir dir;
};

// ---------------------------------------------------------------------------
// Message boxes

TEST_F(PlacementTest, ErrorBoxTitleAndCut) {
    const std::string hundred(100, 'x');
    // Eighty characters here are 81 bytes: 79 letters and one whole two-byte character. A cut at
    // 80 bytes would leave half of that character.
    const std::string accented = std::string(79, 'a') + "\xc3\xa9\xc3\xa9";  // 81 characters, 83 bytes
    struct Case {
        const char* what;
        std::function<void()> show;
        const char* title;
        std::string text;
    } cases[] = {
        {"an error", [] { showError("Command failed (erc=%d):\n\"%s %s\"", 9, "zip", "a.rep"); }, "ERROR",
         "Command failed (erc=9):\n\"zip a.rep\""},
        {"a warning drops its ~", [] { showError("~Cannot open %s", "Control.Dat"); }, "WARNING",
         "Cannot open Control.Dat"},
        {"cut at 80 characters", [&] { showError("%s", hundred.c_str()); }, "ERROR", hundred.substr(0, 80)},
        {"a warning's 80 do not count the ~", [&] { showError("~%s", hundred.c_str()); }, "WARNING",
         hundred.substr(0, 80)},
        {"a character is never cut in two", [&] { showError("%s", accented.c_str()); }, "ERROR",
         std::string(79, 'a') + "\xc3\xa9"},
        {"a ~ inside is text", [] { showError("a ~ b"); }, "ERROR", "a ~ b"},
    };
    const std::string log = dir.file("qvxpm.log");
    openLog(log.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DialogEvent> boxes;
        // Set anew in each pass, because boxes lives for one pass only and the previous handler
        // refers to a vector that is gone.
        setDialogHandler([&](const DialogEvent& event) {
            boxes.push_back(event);
            return MBID_OK;
        });
        c.show();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].templateId, 0);
        EXPECT_EQ(boxes[0].title, c.title);
        EXPECT_EQ(boxes[0].text, c.text);
        // The log is opened once for the whole table and gathers the text of every case, so the
        // text is searched for, not compared with the entire file.
        EXPECT_NE(TempDir::read(log).find(c.text), std::string::npos) << "written to the log too";
    }
}

TEST_F(PlacementTest, ConfigReloadBox) {
    std::vector<DialogEvent> boxes;
    setDialogHandler([&](const DialogEvent& event) {
        boxes.push_back(event);
        return MBID_OK;
    });
    showConfigReloadBox(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "QVX PM INI EDIT");
    EXPECT_EQ(boxes[0].text, "Press OK to load QVX PM with the newly edited INI file");
}

}  // namespace
