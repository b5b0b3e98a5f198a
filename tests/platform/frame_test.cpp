// What dialog procedures share through the window layer: message names,
// centring, and window positions kept in a real profile file.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

// Opens real dialogs through the window layer and measures where they end up after centring,
// saving and restoring, and it also checks how message numbers become names. Test bodies run
// inside runDialog: withDialog installs a dialog handler that calls the body while the dialog is
// up, so results come back through captured locals. PlacementTest gives each test its own profile
// file and attaches it to the window layer. Whatever is attached must be detached before it is
// closed, and a test frame must be set before the dialog it is meant for is opened.
enum : int { DLG_PLACED = 9100, DLG_INNER = 9101, DLG_FIXED = 9102 };

const ControlTemplate kPlacedControls[] = {
    {1, ControlKind::DefaultButton, "~Ok", 10, 10, 50, 14},
};
// The three differ in what the tests depend on: DLG_PLACED can be resized, DLG_FIXED cannot, and
// DLG_INNER is the small one that gets centred over another dialog.
const DialogTemplate kTemplates[] = {
    {DLG_PLACED, "Placed", 0, 0, 240, 160, STYLE_SIZABLE, kPlacedControls, int(std::size(kPlacedControls))},
    {DLG_INNER, "Inner", 0, 0, 100, 60, 0, kPlacedControls, int(std::size(kPlacedControls))},
    {DLG_FIXED, "Fixed", 0, 0, 200, 120, 0, kPlacedControls, int(std::size(kPlacedControls))},
};

MRESULT plainProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// Runs the test dialog and calls fn with it while it is up.
void withDialog(int templateId, const std::function<void(HWND)>& fn) {
    // The handler holds fn by reference, so it must not outlive this call, which is why it is
    // cleared below. A nested call replaces the handler and then clears it, and the outer one is
    // not put back.
    setDialogHandler([&](const DialogEvent& event) {
        // Drains what opening the dialog has queued, so that fn measures a settled window.
        processPendingMessages();
        fn(event.dialog);
        return 0;
    });
    runDialog(nullptr, plainProc, templateId, nullptr);
    setDialogHandler({});
}

// Compares exactly, with no tolerance, because a difference of one unit is already the drift these
// tests look for.
bool sameRect(const WindowRect& a, const WindowRect& b) {
    return a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy;
}

// {37, 41, 420, 300} reads as "(37,41 420x300)" in a failure message.
std::string describe(const WindowRect& r) {
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.cx) + "x" +
           std::to_string(r.cy) + ")";
}

// Frames as the tests give them: none of their own (the platform's), and
// two a window manager could draw, which a dialog gets only when shown.
struct Frame {
    const char* what;
    // Thickness on each side, in the order setTestWindowFrame takes them.
    int left, top, right, bottom;
};
// The zero row is also what TearDown restores. In the second row top and bottom differ (20 and 5),
// so mixing up those sides would change the result.
const Frame kFrames[] = {
    {"the platform's frame", 0, 0, 0, 0},
    {"a title bar and thin borders", 1, 20, 1, 5},
    {"thick borders", 4, 24, 4, 4},
};

// A screen's way with its place, as the reader's screens do it: restored
// before the dialog is shown, saved when it goes.
struct PlacedRun {
    // Not owned: the string behind it must live until the last opening has been destroyed, since
    // the name is used again when saving.
    const char* app;
    bool storeSize;
    std::vector<WindowRect> shown;  // windowRect once up, one per opening
};
// A dialog procedure has no captures, so the current run reaches placedProc through this pointer.
// It must be set before runDialog is called with placedProc, which dereferences it when the dialog
// starts and when it goes.
PlacedRun* g_run = nullptr;

// Both messages still go on to the default procedure. The save comes before that call, while the
// window can still be asked for its rectangle.
MRESULT placedProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    if (message == WM_INITDLG) restoreWindowPos(dialog, g_run->app);
    if (message == WM_DESTROY) saveWindowPos(dialog, g_run->app, g_run->storeSize);
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// The fixture owns the profile handle. A test that closes it early must also set it to null, so
// that TearDown does not close it a second time.
class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A function-local static runs its initialiser once per process, so the window system is
        // started and the templates are registered for the first test only. A failed start is
        // remembered too, and later tests stop at the assertion.
        static const bool ready = [] {
            if (!startWindowSystemForTests()) return false;
            registerDialogTemplates(kTemplates, int(std::size(kTemplates)));
            return true;
        }();
        ASSERT_TRUE(ready) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        profilePath = dir.file("QVXPM.INI");
        profile = openProfile(profilePath.c_str());
        ASSERT_NE(profile, nullptr);
        setPlacementProfile(profile);
    }
    // Googletest calls this even after a fatal assertion, so a handler, frame or profile left
    // behind by a failed test does not reach the next one. The profile is detached before it is
    // closed, so the window layer is not left with a closed handle.
    void TearDown() override {
        setDialogHandler({});
        setTestWindowFrame(0, 0, 0, 0);
        setPlacementProfile(nullptr);
        closeProfile(profile);
        profile = nullptr;
    }
    // The profile as it stands on disk: closed and opened again.
    void reopenProfile() {
        closeProfile(profile);
        profile = openProfile(profilePath.c_str());
        ASSERT_NE(profile, nullptr);
        // Needed after each reopening, because the window layer was last given the handle that has
        // just been closed.
        setPlacementProfile(profile);
    }
    // A 16-bit entry, or -1 when the profile does not have it.
    int entry(const char* app, const char* key) {
        std::int16_t value = 0;
        // A stored -1 would look the same as a missing entry, so the tests that use this helper
        // store positive values.
        return readProfileWord(profile, app, key, &value) ? value : -1;
    }

    TempDir dir;
    std::string profilePath;
    Profile* profile = nullptr;
};

TEST(MessageNames, FirstMatchWinsAndUnknown) {
    // 113 and 112 give the names that mark the start of a range, which therefore have to come
    // before any other name with the same number in the lookup.
    EXPECT_STREQ("WM_BUTTONCLICKFIRST", messageName(113));
    EXPECT_STREQ("WM_MOUSEFIRST", messageName(112));
    EXPECT_STREQ("WM_INITDLG", messageName(59));
    EXPECT_STREQ("WM_QUERYCONVERTPOS", messageName(176));
    // A number without a name gives a printable text, so callers can log the result directly.
    EXPECT_STREQ("Unknown", messageName(0x1001));
}

// ---------------------------------------------------------------------------
// Centring

TEST_F(PlacementTest, CentredOverAReferenceOrTheDesktop) {
    withDialog(DLG_PLACED, [](HWND outer) {
        setWindowPos(outer, WindowRect{50, 30, 500, 360}, true, true);
        processPendingMessages();
        const WindowRect reference = windowRect(outer);
        // A fatal assertion leaves only this lambda, so the dialog is still taken down in the
        // normal way.
        ASSERT_EQ(reference.x, 50);
        withDialog(DLG_INNER, [&](HWND inner) {
            // Read from the window and not taken from the template, so the expected positions hold
            // whatever size the platform makes of the template's 100 by 60.
            const WindowRect size = windowRect(inner);
            const WindowRect desktop = desktopRect();
            struct Case {
                const char* what;
                // The size of reference decides the centre, and the position of offset is added to
                // it. Either may be null.
                HWND reference, offset;
                // For an inner window 100 wide, the first case gives x = 50 + (500 - 100) / 2 =
                // 250, and the second, without the offset, gives 200.
                int x, y;
            } cases[] = {
                {"over the reference, moved by its position", outer, outer, 50 + (500 - size.cx) / 2,
                 30 + (360 - size.cy) / 2},
                {"no offset: relative to the reference's size only", outer, nullptr, (500 - size.cx) / 2,
                 (360 - size.cy) / 2},
                {"no reference: the desktop", nullptr, nullptr, (desktop.cx - size.cx) / 2,
                 (desktop.cy - size.cy) / 2},
            };
            // The same window is moved from case to case. The expected values were worked out from
            // its first size, so they hold only as long as centring leaves the size alone.
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                centerWindow(c.reference, inner, c.offset);
                processPendingMessages();
                const WindowRect now = windowRect(inner);
                EXPECT_EQ(now.x, c.x);
                EXPECT_EQ(now.y, c.y);
                EXPECT_EQ(now.cx, size.cx) << "the size stays";
                EXPECT_EQ(now.cy, size.cy);
            }
        });
    });
}

// ---------------------------------------------------------------------------
// Positions in the profile

TEST_F(PlacementTest, SavedPositionsAreRestoredFromTheFile) {
    // Static, so that the sink, a lambda without captures, can reach it. It is cleared first
    // because it would keep its text if the test were repeated in one process.
    static std::string traced;
    traced.clear();
    setTraceSink([](const char* text) { traced += text; });
    const WindowRect where{37, 41, 420, 300};
    withDialog(DLG_PLACED, [&](HWND d) {
        setWindowPos(d, where, true, true);
        processPendingMessages();
        saveWindowPos(d, "LOOKUP.", true);  // a window that keeps its size
        saveWindowPos(d, "CONF.", false);   // one that keeps only its place
    });
    // From here on the values can only come from the file, not from what the first handle still
    // had in memory.
    reopenProfile();
    EXPECT_EQ(entry("LOOKUP.", "XPOS"), 37);
    EXPECT_EQ(entry("LOOKUP.", "YPOS"), 41);
    EXPECT_EQ(entry("LOOKUP.", "DX"), 420);
    EXPECT_EQ(entry("LOOKUP.", "DY"), 300);
    EXPECT_EQ(entry("CONF.", "XPOS"), 37);
    EXPECT_EQ(entry("CONF.", "YPOS"), 41);
    // A save without the size must write no DX or DY at all, since a later restore would take them
    // for a wanted size.
    EXPECT_EQ(entry("CONF.", "DX"), -1);
    EXPECT_EQ(entry("CONF.", "DY"), -1);

    WindowRect sized, moved, before;
    withDialog(DLG_PLACED, [&](HWND d) {
        restoreWindowPos(d, "LOOKUP.");
        processPendingMessages();
        sized = windowRect(d);
    });
    withDialog(DLG_PLACED, [&](HWND d) {
        // Taken before the restore, as the only record of the size that the template alone gives.
        before = windowRect(d);
        restoreWindowPos(d, "CONF.");
        processPendingMessages();
        moved = windowRect(d);
    });
    EXPECT_TRUE(sameRect(sized, where)) << sized.x << "," << sized.y << " " << sized.cx << "x" << sized.cy;
    EXPECT_EQ(moved.x, 37);
    EXPECT_EQ(moved.y, 41);
    EXPECT_EQ(moved.cx, before.cx) << "no size stored: the template's stays";
    EXPECT_EQ(moved.cy, before.cy);

    // The sink is removed before the text is examined, so nothing more is added to it.
    setTraceSink(nullptr);
    const std::string text = traced;
    EXPECT_NE(text.find("\nSaving pos for LOOKUP.: (37,41)"), std::string::npos);
    EXPECT_NE(text.find("\nSaving pos for CONF.: (37,41)"), std::string::npos);
    EXPECT_NE(text.find("\nReading pos for LOOKUP.: (37,41)"), std::string::npos);
}

// Saving a window's place and restoring it, as every opening of a screen
// does, must put it back exactly: any difference adds up over the openings.
TEST_F(PlacementTest, SaveAndRestoreNeverMoveTheWindow) {
    struct Case {
        int templateId;
        bool storeSize;
    } cases[] = {
        {DLG_PLACED, true},
        {DLG_PLACED, false},
        {DLG_FIXED, true},
        {DLG_FIXED, false},
    };
    // Four different numbers, so that a swapped pair cannot pass unnoticed.
    const WindowRect stored{130, 90, 430, 310};
    int runs = 0;
    for (const Frame& frame : kFrames) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(frame.what) + (c.templateId == DLG_FIXED ? ", fixed size" : ", sizable") +
                         (c.storeSize ? ", with its size" : ", place only"));
            setTestWindowFrame(frame.left, frame.top, frame.right, frame.bottom);
            // Three frames times four cases give RUN1. to RUN12. A new name each time keeps a DX
            // from an earlier case out of a run that must have none.
            const std::string app = "RUN" + std::to_string(++runs) + ".";
            // Written directly, so that the very first opening already has a place to restore.
            writeProfileWord(profile, app.c_str(), "XPOS", static_cast<std::int16_t>(stored.x));
            writeProfileWord(profile, app.c_str(), "YPOS", static_cast<std::int16_t>(stored.y));
            if (c.storeSize) {
                writeProfileWord(profile, app.c_str(), "DX", static_cast<std::int16_t>(stored.cx));
                writeProfileWord(profile, app.c_str(), "DY", static_cast<std::int16_t>(stored.cy));
            }
            // run borrows the characters of app, which lives to the end of this iteration and so
            // outlasts all four openings.
            PlacedRun run{app.c_str(), c.storeSize, {}};
            g_run = &run;
            setDialogHandler([&](const DialogEvent& event) {
                processPendingMessages();
                run.shown.push_back(windowRect(event.dialog));
                return 0;
            });
            // The first opening meets a frame not seen before; the later ones
            // one that was seen.
            for (int opening = 0; opening < 4; ++opening) runDialog(nullptr, placedProc, c.templateId, nullptr);
            g_run = nullptr;
            // With fewer entries the loop below would check too little and still pass.
            ASSERT_EQ(run.shown.size(), 4u);
            // If every restore were off by a border of 4, x would read 134, 138, 142 and 146 over
            // the four openings, as each save stores the error of the one before.
            for (std::size_t i = 0; i < run.shown.size(); ++i) {
                SCOPED_TRACE("opening " + std::to_string(i + 1) + ": " + describe(run.shown[i]));
                EXPECT_EQ(run.shown[i].x, stored.x);
                EXPECT_EQ(run.shown[i].y, stored.y);
                if (c.storeSize) {
                    EXPECT_EQ(run.shown[i].cx, stored.cx);
                    EXPECT_EQ(run.shown[i].cy, stored.cy);
                } else {
                    EXPECT_TRUE(sameRect(run.shown[i], run.shown[0])) << "the template's size every time";
                }
            }
            // These are the values saved when the fourth dialog was destroyed, so they also cover
            // the last save, which no later opening shows.
            EXPECT_EQ(entry(app.c_str(), "XPOS"), stored.x);
            EXPECT_EQ(entry(app.c_str(), "YPOS"), stored.y);
            EXPECT_EQ(entry(app.c_str(), "DX"), c.storeSize ? stored.cx : -1) << "the size stays as stored";
            EXPECT_EQ(entry(app.c_str(), "DY"), c.storeSize ? stored.cy : -1);
        }
    }
}

// What windowRect reads, setWindowPos puts back unchanged: before the
// dialog is shown (where screens restore their places) and after.
TEST_F(PlacementTest, ARectangleGivenBackLeavesTheWindowWhereItIs) {
    struct Case {
        const char* what;
        int templateId;
        int control;  // 0: the dialog itself
        bool beforeShown;
    } cases[] = {
        {"a sizable dialog, shown", DLG_PLACED, 0, false},
        {"a sizable dialog, not yet shown", DLG_PLACED, 0, true},
        {"a fixed dialog, shown", DLG_FIXED, 0, false},
        {"a fixed dialog, not yet shown", DLG_FIXED, 0, true},
        {"a control", DLG_PLACED, 1, false},
    };
    // Static for the same reason as the trace text: initProc must stay free of captures to be
    // passed as a dialog procedure.
    static std::function<void(HWND)> s_atInit;
    auto initProc = [](HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (message == WM_INITDLG && s_atInit) s_atInit(dialog);
        return defaultDialogProc(dialog, message, mp1, mp2);
    };
    for (const Frame& frame : kFrames) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(frame.what) + ", " + c.what);
            setTestWindowFrame(frame.left, frame.top, frame.right, frame.bottom);
            // Leaves the window moved by (7, 5) and enlarged by (12, 8), so anything that needs
            // the original rectangle must be read before the call.
            auto cycles = [&](HWND dialog) {
                HWND window = c.control ? controlOf(dialog, c.control) : dialog;
                const WindowRect start = windowRect(window);
                for (int cycle = 0; cycle < 5; ++cycle) {
                    // Every round feeds back what was just read, so a mismatch between reading and
                    // setting adds up over the five rounds.
                    setWindowPos(window, windowRect(window), true, true);
                    processPendingMessages();
                    EXPECT_TRUE(sameRect(windowRect(window), start))
                        << "cycle " << cycle << ": " << describe(windowRect(window)) << " was " << describe(start);
                }
                // Moving alone keeps the size, sizing alone the lower-left corner.
                setWindowPos(window, WindowRect{start.x + 7, start.y + 5, 0, 0}, true, false);
                processPendingMessages();
                EXPECT_TRUE(sameRect(windowRect(window), WindowRect{start.x + 7, start.y + 5, start.cx, start.cy}))
                    << describe(windowRect(window));
                // The zeros for x and y are ignored because the move flag is false. From 100,50
                // 200x100 the window has gone to 107,55 and must now be 107,55 212x108.
                setWindowPos(window, WindowRect{0, 0, start.cx + 12, start.cy + 8}, false, true);
                processPendingMessages();
                EXPECT_TRUE(
                    sameRect(windowRect(window), WindowRect{start.x + 7, start.y + 5, start.cx + 12, start.cy + 8}))
                    << describe(windowRect(window));
            };
            WindowRect placedAtInit{}, shown{};
            s_atInit = [&](HWND dialog) {
                if (!c.beforeShown) return;
                cycles(dialog);
                // The last place set before showing, compared below with the place the window has
                // once it is up. A frame that is added only on showing must not shift it.
                placedAtInit = windowRect(dialog);
            };
            setDialogHandler([&](const DialogEvent& event) {
                processPendingMessages();
                // Read before cycles runs, which would move the window.
                shown = windowRect(event.dialog);
                if (!c.beforeShown) cycles(event.dialog);
                return 0;
            });
            runDialog(nullptr, initProc, c.templateId, nullptr);
            // The function refers to locals of this iteration, so it must not be left in the
            // static.
            s_atInit = nullptr;
            if (c.beforeShown) {
                EXPECT_TRUE(sameRect(shown, placedAtInit))
                    << "placed before it was shown: " << describe(placedAtInit) << ", shown: " << describe(shown);
            }
        }
    }
}

TEST_F(PlacementTest, IncompleteOrMissingEntriesLeaveTheWindowWhereItIs) {
    writeProfileWord(profile, "INDEX.", "XPOS", 12);  // no YPOS
    writeProfileWord(profile, "THREAD.", "XPOS", 20); // damaged size
    writeProfileWord(profile, "THREAD.", "YPOS", 22);
    writeProfileWord(profile, "THREAD.", "DX", 0);
    writeProfileWord(profile, "THREAD.", "DY", 200);
    reopenProfile();
    withDialog(DLG_PLACED, [&](HWND d) {
        const WindowRect before = windowRect(d);
        // INDEX. has half a position and BLT. has no entries at all. Both must count as no
        // position, or a lone XPOS would move the window sideways to 12.
        for (const char* app : {"INDEX.", "BLT."}) {
            SCOPED_TRACE(app);
            restoreWindowPos(d, app);
            processPendingMessages();
            EXPECT_TRUE(sameRect(windowRect(d), before));
        }
        // The position is valid and is applied, although the size stored with it is not.
        restoreWindowPos(d, "THREAD.");
        processPendingMessages();
        const WindowRect after = windowRect(d);
        EXPECT_EQ(after.x, 20);
        EXPECT_EQ(after.y, 22);
        EXPECT_EQ(after.cx, before.cx) << "a zero width is not taken";
    });
}

TEST_F(PlacementTest, APositionOffTheDesktopIsBroughtBack) {
    writeProfileWord(profile, "MSG.", "XPOS", 30000);
    writeProfileWord(profile, "MSG.", "YPOS", -500);
    withDialog(DLG_PLACED, [&](HWND d) {
        restoreWindowPos(d, "MSG.");
        processPendingMessages();
        const WindowRect now = windowRect(d);
        const WindowRect desktop = desktopRect();
        // The window is pulled in until its right edge meets the desktop's. On a desktop 1024 wide
        // starting at 0, a window 400 wide would land at x = 624 instead of 30000.
        EXPECT_EQ(now.x + now.cx, desktop.x + desktop.cx);
        EXPECT_EQ(now.y, desktop.y);
    });
}

TEST_F(PlacementTest, WithoutProfileNothingIsReadOrWritten) {
    // A usable position is put in the file first, so that a restore which still reached it would
    // move the window to (5, 6).
    writeProfileWord(profile, "SAVE.", "XPOS", 5);
    writeProfileWord(profile, "SAVE.", "YPOS", 6);
    setPlacementProfile(nullptr);
    closeProfile(profile);
    profile = nullptr;
    // Read after closing, so nothing that closing may write can be mistaken for a later change.
    const std::string before = TempDir::read(profilePath);
    withDialog(DLG_PLACED, [&](HWND d) {
        const WindowRect start = windowRect(d);
        restoreWindowPos(d, "SAVE.");
        processPendingMessages();
        EXPECT_TRUE(sameRect(windowRect(d), start));
        // Moves the window away from the stored place, so that a save which did go through would
        // change the file.
        setWindowPos(d, WindowRect{70, 80, 0, 0}, true, false);
        saveWindowPos(d, "SAVE.", true);
    });
    EXPECT_EQ(TempDir::read(profilePath), before);
}

}  // namespace
