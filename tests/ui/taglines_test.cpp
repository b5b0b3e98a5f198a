// The tagline selection (910) and the steal-tagline dialog (925), run by
// their real procedures and templates on the offscreen window system and
// driven as a user would: keys, clicks, typing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "tests/support/fixtures.h"
#include "tests/support/screens.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

namespace {

std::vector<std::string> listItems(HWND dialog, int id) {
    std::vector<std::string> items;
    for (int i = 0, n = listCount(dialog, id); i < n; ++i) items.push_back(listItemText(dialog, id, i));
    return items;
}

// A header index whose current message has the text given ('|' = line
// end; CP437 bytes).
IndexPtr messageIndex(std::string text) {
    for (char& c : text)
        if (c == '|') c = static_cast<char>(QWK_LINE_END);
    IndexPtr index(new HeaderIndex);
    index->current.text = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(index->current.text.get(), text.data(), text.size() + 1);
    index->current.textLength = static_cast<std::int32_t>(text.size());
    return index;
}

class TaglineDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        g = GlobalState{};
        file = dir.write("tags.txt", "First tag\nSecond tag\nThird tag\n");
        useFile(file);
    }
    void TearDown() override {
        setDialogHandler({});
        setPlacementProfile(nullptr);
        if (g.profile) closeProfile(g.profile);
        g = GlobalState{};
    }

    void useFile(const std::string& path) {
        config.tagline = "@" + path;
        config.taglineList = std::make_unique<LineFile>(path.c_str());
    }

    // Runs the selection with fn driving it; the result and the buffer.
    int select(std::function<void(HWND)> fn) {
        setDialogHandler([fn](const DialogEvent& event) {
            if (event.templateId == DLG_TAGLINES) fn(event.dialog);
            return 0;
        });
        return selectTagline(nullptr, config, tagline);
    }

    TempDir dir;
    std::string file;
    AppConfig config;
    std::string tagline = "unchanged";
};

// ---------------------------------------------------------------------------
// 910

TEST_F(TaglineDialogs, SelectionListsTheFileAndTakesTheChosenLine) {
    struct Case {
        const char* what;
        std::function<void(HWND)> choose;
        int result;
        std::string tagline;
    } cases[] = {
        {"~Ok takes the selected line",
         [](HWND d) {
             listSelect(d, ID_TAGLINE_LIST, 1);
             pressButton(d, 1);
         },
         1, "Second tag"},
        {"Enter on the list",
         [](HWND d) {
             listSelect(d, ID_TAGLINE_LIST, 2);
             pressKey(d, VK_NEWLINE);
         },
         1, "Third tag"},
        {"a double click on a line",
         [](HWND d) {
             listSelect(d, ID_TAGLINE_LIST, 0);
             sendMessage(d, WM_CONTROL, mpFromShorts(ID_TAGLINE_LIST, LN_ENTER), 0);
         },
         1, "First tag"},
        {"Cancel", [](HWND d) { pressButton(d, 2); }, 0, "unchanged"},
        {"Esc", [](HWND d) { pressKey(d, VK_ESC); }, 0, "unchanged"},
        {"closing the window", [](HWND d) { sendMessage(d, WM_CLOSE, 0, 0); }, 0, "unchanged"},
    };
    for (const Case& c : cases) {
        tagline = "unchanged";
        std::vector<std::string> shown;
        std::string title;
        const int result = select([&](HWND d) {
            shown = listItems(d, ID_TAGLINE_LIST);
            title = windowText(d);
            c.choose(d);
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(tagline, c.tagline) << c.what;
        EXPECT_EQ(shown, (std::vector<std::string>{"First tag", "Second tag", "Third tag"})) << c.what;
        EXPECT_EQ(title, "QVX PM - Tagline Selection") << c.what;
    }
}

TEST_F(TaglineDialogs, SelectionTakesAtMost73Characters) {
    std::string longLine;
    for (int i = 0; i < 80; ++i) longLine += i % 2 ? "a" : "\xC3\xA9";  // é and a: 80 characters, 120 bytes
    useFile(dir.write("long.txt", longLine + "\n"));
    EXPECT_EQ(select([](HWND d) { pressButton(d, 1); }), 1);
    std::string expected;
    for (int i = 0; i < 73; ++i) expected += i % 2 ? "a" : "\xC3\xA9";
    EXPECT_EQ(tagline, expected);
}

TEST_F(TaglineDialogs, SelectionWithoutTaglinesShowsNothingToTake) {
    // No tagline file loaded: no dialog at all.
    AppConfig none;
    int shown = 0;
    setDialogHandler([&](const DialogEvent&) {
        ++shown;
        return 0;
    });
    EXPECT_EQ(selectTagline(nullptr, none, tagline), 0);
    EXPECT_EQ(shown, 0);

    // An empty file: an empty list, and ~Ok has nothing to take.
    useFile(dir.write("empty.txt", ""));
    const int beeps = beepCount();
    int count = -1;
    EXPECT_EQ(select([&](HWND d) {
                  count = listCount(d, ID_TAGLINE_LIST);
                  pressButton(d, 1);
                  pressButton(d, 2);
              }),
              0);
    EXPECT_EQ(count, 0);
    EXPECT_GT(beepCount(), beeps);
    EXPECT_EQ(tagline, "unchanged");
}

TEST_F(TaglineDialogs, SelectionListFollowsTheDialogSizeWhichIsKept) {
    g.profile = openProfile(dir.file("QVXPM.INI").c_str());
    ASSERT_NE(g.profile, nullptr);
    setPlacementProfile(g.profile);
    WindowRect left;
    select([&](HWND d) {
        const WindowRect ok = windowRect(controlOf(d, 1));
        WindowRect frame = windowRect(d);
        frame.cx += 100;
        frame.cy += 60;
        setWindowPos(d, frame, false, true);
        sendMessage(d, WM_ADJUSTWINDOWPOS, 0, 0);
        processPendingMessages();

        const WindowRect client = clientRect(d);
        const WindowRect list = windowRect(controlOf(d, ID_TAGLINE_LIST));
        EXPECT_EQ(list.x, 8);
        EXPECT_EQ(list.x + list.cx, client.cx - 8);
        EXPECT_EQ(list.y, ok.y + ok.cy + 8);
        EXPECT_EQ(list.y + list.cy, client.cy - 8);
        const WindowRect okAfter = windowRect(controlOf(d, 1));
        EXPECT_EQ(okAfter.x, ok.x);
        EXPECT_EQ(okAfter.y, ok.y);
        left = windowRect(d);
        pressButton(d, 2);
    });
    WindowRect reopened;
    select([&](HWND d) {
        reopened = windowRect(d);
        pressButton(d, 2);
    });
    EXPECT_EQ(reopened.x, left.x);
    EXPECT_EQ(reopened.y, left.y);
    EXPECT_EQ(reopened.cx, left.cx);
    EXPECT_EQ(reopened.cy, left.cy);
    std::int16_t saved = 0;
    EXPECT_TRUE(readProfileWord(g.profile, "TAG.", "DX", &saved));
    EXPECT_EQ(saved, left.cx);
}

// ---------------------------------------------------------------------------
// 925

const std::string kMessage = "Hello there|How are you?|---| * QVX ZI 0.99r * Some words| * Origin: Board (1:2/3)|";

TEST_F(TaglineDialogs, StealOffersTheTaglineAndGoAddsIt) {
    IndexPtr index = messageIndex(kMessage);
    std::string offered, title;
    int limit = 0;
    setDialogHandler([&](const DialogEvent& event) {
        if (event.templateId != DLG_STEAL_TAGLINE) return 0;
        offered = controlText(event.dialog, ID_STEAL_ENTRY);
        title = event.title;
        EXPECT_EQ(focusWindow(), controlOf(event.dialog, ID_STEAL_ENTRY));
        setControlText(event.dialog, ID_STEAL_ENTRY, "");
        typeText(event.dialog, std::string(100, 'w'));
        limit = static_cast<int>(controlText(event.dialog, ID_STEAL_ENTRY).size());
        setControlText(event.dialog, ID_STEAL_ENTRY, "Some words, mended");
        pressKey(event.dialog, VK_NEWLINE);  // Enter: ~Go
        return 0;
    });
    EXPECT_EQ(stealTagline(nullptr, index.get(), config), 1);
    EXPECT_EQ(offered, "Some words");
    EXPECT_EQ(title, "Steal Tagline");
    EXPECT_EQ(limit, 80);
    EXPECT_EQ(TempDir::read(file), "First tag\nSecond tag\nThird tag\nSome words, mended\n");
    EXPECT_EQ(config.taglineList->lineCount, 4);
}

TEST_F(TaglineDialogs, StealStepsThroughTheMessageLines) {
    IndexPtr index = messageIndex(kMessage);
    std::vector<std::string> seen;
    int beeps = 0;
    setDialogHandler([&](const DialogEvent& event) {
        if (event.templateId != DLG_STEAL_TAGLINE) return 0;
        HWND d = event.dialog;
        auto note = [&] { seen.push_back(controlText(d, ID_STEAL_ENTRY)); };
        pressKey(d, VK_UP);  // line 3
        note();
        pressButton(d, ID_STEAL_PREV);  // line 2
        note();
        EXPECT_EQ(focusWindow(), controlOf(d, ID_STEAL_ENTRY)) << "keys stay with the field";
        pressKey(d, VK_UP);  // line 1
        note();
        const int before = beepCount();
        pressKey(d, VK_UP);  // no line 0
        beeps += beepCount() - before;
        note();
        for (int i = 0; i < 4; ++i) pressKey(d, VK_DOWN);  // line 5
        note();
        const int atEnd = beepCount();
        pressButton(d, ID_STEAL_NEXT);  // no line 6
        beeps += beepCount() - atEnd;
        note();
        pressButton(d, 2);
        return 0;
    });
    EXPECT_EQ(stealTagline(nullptr, index.get(), config), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"---", "How are you?", "Hello there", "Hello there",
                                              " * Origin: Board (1:2/3)", " * Origin: Board (1:2/3)"}));
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(TempDir::read(file), "First tag\nSecond tag\nThird tag\n") << "Cancel adds nothing";
}

TEST_F(TaglineDialogs, StealDoesNothingWithoutATaglineFileOrText) {
    int shown = 0;
    setDialogHandler([&](const DialogEvent& event) {
        ++shown;
        if (event.dialog) pressButton(event.dialog, 1);
        return 0;
    });
    IndexPtr index = messageIndex(kMessage);
    IndexPtr empty = messageIndex("");

    AppConfig plain;
    plain.tagline = "A tagline of its own";
    EXPECT_EQ(stealTagline(nullptr, index.get(), plain), 0) << "no tagline file";
    AppConfig unloaded;
    unloaded.tagline = "@" + file;
    EXPECT_EQ(stealTagline(nullptr, index.get(), unloaded), 0) << "the file is not loaded";
    EXPECT_EQ(stealTagline(nullptr, empty.get(), config), 0) << "a message without lines";
    EXPECT_EQ(stealTagline(nullptr, nullptr, config), 0) << "no message";
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(TempDir::read(file), "First tag\nSecond tag\nThird tag\n");
}

// A tagline file that cannot be written: the user hears of it and keeps
// the text; nothing is added to the list.
TEST_F(TaglineDialogs, StealReportsAFileThatCannotBeWritten) {
    useFile(dir.file("no-such-dir/tags.txt"));
    IndexPtr index = messageIndex(kMessage);
    std::string boxTitle, kept;
    setDialogHandler([&](const DialogEvent& event) {
        if (!event.dialog) {
            boxTitle = event.title;
            return int(MBID_OK);
        }
        pressButton(event.dialog, 1);
        kept = controlText(event.dialog, ID_STEAL_ENTRY);
        pressButton(event.dialog, 2);
        return 0;
    });
    EXPECT_EQ(stealTagline(nullptr, index.get(), config), 0);
    EXPECT_EQ(boxTitle, "ERROR");
    EXPECT_EQ(kept, "Some words");
    EXPECT_EQ(config.taglineList->lineCount, 0);
}

}  // namespace
