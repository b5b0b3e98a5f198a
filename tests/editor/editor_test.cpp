// editor_test.cpp - the built-in editor window, driven headlessly: keys
// typed into it, its menu and accelerators, its dialogs and boxes, and the
// files it leaves behind.

#include "editor/editor.h"

#include "core/core.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qvx;

namespace {

// A message box the editor showed.
struct Box {
    std::string title;
    std::string text;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!startWindowSystemForTests()) GTEST_SKIP() << "no window system";
        profile_ = openProfile(dir_.file("QVXPM.INI").c_str());
        g.profile = profile_;
    }
    void TearDown() override {
        setDialogHandler({});
        simulateDiskFull(-1);
        g.profile = nullptr;
        closeProfile(profile_);
    }

    // Runs the editor on path. drive runs once the frame is up; boxes are
    // answered from answers in turn (then OK, and No for the exit question);
    // inner dialogs (find, replace) go to onDialog.
    void edit(const std::string& path, const std::function<void(HWND frame, HWND mle)>& drive) {
        setDialogHandler([&](const DialogEvent& event) -> int {
            if (!event.dialog) {
                boxes_.push_back({event.title, event.text});
                if (!answers_.empty()) {
                    const int answer = answers_.front();
                    answers_.erase(answers_.begin());
                    return answer;
                }
                return event.title == "Exit" ? MBID_NO : MBID_OK;
            }
            if (event.templateId == DLG_EDITOR) {
                frame_ = event.dialog;
                drive(event.dialog, controlOf(event.dialog, ID_EDITOR_MLE));
            } else if (onDialog) {
                onDialog(event.dialog, event.templateId);
            }
            return 0;
        });
        EXPECT_EQ(runEditor(nullptr, path), 0);
        setDialogHandler({});
    }

    // Whether the editor window is still open.
    bool open() const { return dialogTemplateId(frame_) == DLG_EDITOR && !dialogDismissed(frame_); }

    TempDir dir_;
    Profile* profile_ = nullptr;
    std::vector<Box> boxes_;
    std::vector<int> answers_;
    std::function<void(HWND dialog, int templateId)> onDialog;
    HWND frame_ = nullptr;
};

constexpr int VK_F3 = VK_F1 + 2;
constexpr int VK_F10 = VK_F1 + 9;

TEST_F(EditorTest, NewFileTypedWithTabsAndSavedOnF10) {
    const std::string path = dir_.file("reply");
    edit(path, [&](HWND frame, HWND) {
        EXPECT_EQ(windowText(frame), path);
        typeText(frame, "abcdef");  // column 6: two blanks to 8
        pressKey(frame, VK_TAB);
        typeText(frame, "x");
        pressKey(frame, VK_NEWLINE);
        typeText(frame, "abcd");  // column 4: a full 4
        pressKey(frame, VK_TAB);
        typeText(frame, "\xC3\xA9t\xC3\xA9");
        pressKey(frame, VK_F10);
        EXPECT_FALSE(open());
    });
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "New File");
    EXPECT_EQ(boxes_[0].text, "File does not exist.");
    EXPECT_EQ(TempDir::read(path), "abcdef  x\nabcd    \xC3\xA9t\xC3\xA9");
}

TEST_F(EditorTest, CtrlYAndCtrlXDeleteTheCursorLine) {
    const std::string path = dir_.write("lines", "one\r\ntwo\r\nthree\r\nfour\r\n");
    edit(path, [&](HWND frame, HWND mle) {
        EXPECT_EQ(windowText(mle), "one\ntwo\nthree\nfour\n");
        mleSetSelection(mle, 5, 5);  // in "two"
        pressKey(frame, 'y', KC_CHAR | KC_CTRL);
        EXPECT_EQ(windowText(mle), "one\nthree\nfour\n");
        pressKey(frame, 'x', KC_CHAR | KC_CTRL);
        EXPECT_EQ(windowText(mle), "one\nfour\n");
        EXPECT_EQ(clipboardText().find("three"), std::string::npos);  // deleted, not cut
        pressKey(frame, 's', KC_CHAR | KC_CTRL);
        pressKey(frame, VK_F3);  // saved: no question
    });
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(TempDir::read(path), "one\r\nfour\r\n");  // the file's own line ends kept
}

TEST_F(EditorTest, ExitQuestionCancelKeepsTheTextNoDropsItYesSavesIt) {
    const std::string path = dir_.write("note", "keep");
    answers_ = {MBID_CANCEL, MBID_NO};
    edit(path, [&](HWND frame, HWND mle) {
        mleSetSelection(mle, 4, 4);
        typeText(frame, " me");
        pressKey(frame, VK_F3);
        EXPECT_TRUE(open());
        EXPECT_EQ(windowText(mle), "keep me");
        pressKey(frame, VK_F3);
        EXPECT_FALSE(open());
    });
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].title, "Exit");
    EXPECT_EQ(boxes_[0].text, "Save modified file?");
    EXPECT_EQ(TempDir::read(path), "keep");

    boxes_.clear();
    answers_ = {MBID_YES};
    edit(path, [&](HWND frame, HWND mle) {
        mleSetSelection(mle, 0, 0);
        typeText(frame, "I ");
        sendMessage(frame, WM_CLOSE, 0, 0);  // the close box
    });
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(TempDir::read(path), "I keep");
}

TEST_F(EditorTest, FindSelectsEachMatchFromTheCursorThenSaysNotFound) {
    const std::string path = dir_.write("text", "Alpha beta ALPHA");
    onDialog = [](HWND dialog, int templateId) {
        ASSERT_EQ(templateId, DLG_EDITOR_FIND);
        if (controlText(dialog, ID_EDITOR_FIND_ENTRY).empty()) typeText(dialog, "alpha");
        pressButton(dialog, 1);
    };
    edit(path, [&](HWND frame, HWND mle) {
        pressKey(frame, 'f', KC_CHAR | KC_CTRL);
        EXPECT_EQ(mleSelectedText(mle), "Alpha");
        pressKey(frame, 'F', KC_CHAR | KC_CTRL | KC_SHIFT);
        int anchor = 0, cursor = 0;
        mleSelection(mle, &anchor, &cursor);
        EXPECT_EQ(anchor, 11);
        EXPECT_EQ(cursor, 16);
        EXPECT_TRUE(selectMenuItem(frame, IDM_FIND));
    });
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Find");
    EXPECT_EQ(boxes_[0].text, "Search text not found.");
}

TEST_F(EditorTest, ReplaceOneThenReplaceRest) {
    const std::string path = dir_.write("text", "cat dog cat dog Cat");
    int round = 0;
    onDialog = [&](HWND dialog, int templateId) {
        ASSERT_EQ(templateId, DLG_EDITOR_REPLACE);
        ++round;
        if (round == 1) {
            // First round: only Go; the search field has the focus.
            EXPECT_FALSE(isWindowEnabled(controlOf(dialog, ID_REPLACE_ONE)));
            EXPECT_FALSE(isWindowEnabled(controlOf(dialog, ID_REPLACE_REST)));
            typeText(dialog, "cat");
            pressKey(dialog, VK_TAB);
            typeText(dialog, "cow");
            pressButton(dialog, 1);
        } else if (round == 2) {
            EXPECT_TRUE(isWindowEnabled(controlOf(dialog, ID_REPLACE_ONE)));
            EXPECT_EQ(controlText(dialog, ID_REPLACE_WITH), "cow");
            pressButton(dialog, ID_REPLACE_ONE);
        } else {
            pressButton(dialog, ID_REPLACE_REST);
        }
    };
    edit(path, [&](HWND frame, HWND mle) {
        pressKey(frame, 'r', KC_CHAR | KC_CTRL);
        EXPECT_EQ(windowText(mle), "cow dog cow dog cow");
        // Replace Rest with an empty replacement does nothing.
        round = 10;
        onDialog = [](HWND dialog, int) {
            setControlText(dialog, ID_REPLACE_WITH, "");
            pressButton(dialog, ID_REPLACE_REST);
        };
        mleSetSelection(mle, 0, 0);
        pressKey(frame, 'r', KC_CHAR | KC_CTRL);
        EXPECT_EQ(windowText(mle), "cow dog cow dog cow");
    });
    EXPECT_EQ(round, 10);
    EXPECT_TRUE(boxes_.empty() || boxes_.back().title == "Exit");
}

TEST_F(EditorTest, EditMenuStatesFollowSelectionAndClipboard) {
    const std::string path = dir_.write("text", "some text");
    edit(path, [&](HWND frame, HWND mle) {
        setClipboardText("");
        mleSetSelection(mle, 0, 0);
        EXPECT_FALSE(selectMenuItem(frame, IDM_CUT));
        EXPECT_FALSE(isMenuItemEnabled(frame, IDM_COPY));
        EXPECT_FALSE(isMenuItemEnabled(frame, IDM_CLEAR));
        EXPECT_FALSE(isMenuItemEnabled(frame, IDM_PASTE));
        // Delete with nothing selected deletes a character.
        pressKey(frame, VK_DELETE);
        EXPECT_EQ(windowText(mle), "ome text");

        mleSetSelection(mle, 0, 4);
        EXPECT_TRUE(selectMenuItem(frame, IDM_COPY));
        sendMessage(frame, WM_INITMENU, IDM_EDITOR_EDIT, 0);  // the pull-down opens again
        EXPECT_TRUE(isMenuItemEnabled(frame, IDM_CUT));
        EXPECT_TRUE(isMenuItemEnabled(frame, IDM_CLEAR));
        EXPECT_TRUE(isMenuItemEnabled(frame, IDM_PASTE));
        EXPECT_EQ(clipboardText(), "ome ");
        pressKey(frame, VK_DELETE, 0);  // Clear over the selection
        EXPECT_EQ(windowText(mle), "text");
        mleSetSelection(mle, 4, 4);
        pressKey(frame, VK_INSERT, KC_SHIFT);  // Paste
        EXPECT_EQ(windowText(mle), "textome ");
        mleSetSelection(mle, 0, 4);
        pressKey(frame, VK_DELETE, KC_SHIFT);  // Cut
        EXPECT_EQ(windowText(mle), "ome ");
        EXPECT_EQ(clipboardText(), "text");
    });
}

TEST_F(EditorTest, BoardFileInCp437IsShownRightAndSavedAsUtf8) {
    const std::string path = dir_.write("NEWS", "Caf\x82 \x1b[1;31mred\x1b[0m \xB0\r\nend\r\n\x1A junk");
    edit(path, [&](HWND frame, HWND mle) {
        EXPECT_EQ(windowText(mle), "Caf\xC3\xA9 red \xE2\x96\x91\nend\n");
        pressKey(frame, VK_F3);  // unchanged: no question, nothing written
    });
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(TempDir::read(path), "Caf\x82 \x1b[1;31mred\x1b[0m \xB0\r\nend\r\n\x1A junk");

    edit(path, [&](HWND frame, HWND) { pressKey(frame, 's', KC_CHAR | KC_CTRL); });
    EXPECT_EQ(TempDir::read(path), "Caf\xC3\xA9 red \xE2\x96\x91\r\nend\r\n");

    bool crlf = true;
    EXPECT_EQ(editorTextOfFile("already UTF-8: \xC3\xA9\n", &crlf), "already UTF-8: \xC3\xA9\n");
    EXPECT_FALSE(crlf);
}

TEST_F(EditorTest, SixteenMebibytesLoadOneByteMoreIsRefused) {
    const std::string line(63, 'a');
    std::string bytes;
    while (bytes.size() < static_cast<std::size_t>(kEditorMaxFileSize)) bytes += line + "\n";
    bytes.resize(static_cast<std::size_t>(kEditorMaxFileSize));
    const std::string fits = dir_.write("fits", bytes);
    edit(fits, [&](HWND frame, HWND mle) {
        EXPECT_EQ(windowText(frame), fits);
        EXPECT_EQ(windowText(mle).size(), bytes.size());
    });
    EXPECT_TRUE(boxes_.empty());

    const std::string big = dir_.write("big", bytes + "b");
    edit(big, [&](HWND frame, HWND mle) {
        EXPECT_EQ(windowText(frame), "PM Edit");
        EXPECT_EQ(windowText(mle), "");
        typeText(frame, "x");
        pressKey(frame, 's', KC_CHAR | KC_CTRL);  // no file known: nothing written
    });
    ASSERT_GE(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Error");
    EXPECT_EQ(boxes_[0].text, "File too large for editing.");
    EXPECT_EQ(TempDir::read(big).size(), bytes.size() + 1);
}

TEST_F(EditorTest, FailedSaveLeavesTheOldFileAndAsksAgain) {
    const std::string path = dir_.write("reply", "old text\n");
    answers_ = {MBID_OK, MBID_CANCEL};
    edit(path, [&](HWND frame, HWND mle) {
        mleSetSelection(mle, 0, 0);
        typeText(frame, std::string(200, 'n'));
        simulateDiskFull(10);
        pressKey(frame, VK_F10);  // save fails; exit then asks
        EXPECT_TRUE(open());
        simulateDiskFull(-1);
    });
    ASSERT_GE(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, "Unable to write to file.");
    EXPECT_EQ(boxes_[1].text, "Save modified file?");
    EXPECT_EQ(TempDir::read(path), "old text\n");
    EXPECT_FALSE(isRegularFile(path + ".qvxnew"));
}

TEST_F(EditorTest, FontAndWordWrapSurviveToTheNextOpening) {
    const std::string path = dir_.write("text", "x");
    edit(path, [&](HWND frame, HWND mle) {
        EXPECT_TRUE(mleWordWrap(mle));
        EXPECT_TRUE(selectMenuItem(frame, IDM_WORD_WRAP));
        EXPECT_TRUE(selectMenuItem(frame, IDM_SET_FONT));
        EXPECT_FALSE(mleWordWrap(mle));
    });
    std::int16_t font = 0, wrap = 1;
    EXPECT_EQ(readProfileWord(profile_, ".Editor", "FONT", &font), 1);
    EXPECT_EQ(readProfileWord(profile_, ".Editor", "FWrap", &wrap), 1);
    EXPECT_EQ(font, 1);
    EXPECT_EQ(wrap, 0);
    edit(path, [&](HWND frame, HWND mle) {
        EXPECT_FALSE(mleWordWrap(mle));
        selectMenuItem(frame, IDM_SET_COLOR);  // nothing happens
        EXPECT_FALSE(isMenuItemChecked(frame, IDM_WORD_WRAP));
    });
}

}  // namespace
