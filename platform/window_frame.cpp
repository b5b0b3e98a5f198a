// window_frame.cpp - what every dialog procedure shares beyond the
// messages themselves: command tables, the trace of messages and commands,
// window placement kept in the profile, and the frame of sizable dialogs.
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/platform.h"

namespace qvx {

namespace {

// While this is null, tracing is off and traceText returns at once.
TraceSink g_traceSink = nullptr;
// The profile is not owned here; it must outlive its use. While it is null, saving and restoring
// placements do nothing.
Profile* g_placementProfile = nullptr;

struct MessageName {
    unsigned number;
    const char* name;
};

// Searched in order; the first match wins, so a number that has two names
// (113 is WM_BUTTONCLICKFIRST and WM_BUTTON1DOWN) reports the one listed.
const MessageName kMessageNames[] = {
    {0, "WM_NULL"}, {1, "WM_CREATE"}, {2, "WM_DESTROY"}, {3, "WM_OTHERWINDOWDESTROYED"},
    {4, "WM_ENABLE"}, {5, "WM_SHOW"}, {6, "WM_MOVE"}, {7, "WM_SIZE"}, {8, "WM_ADJUSTWINDOWPOS"},
    {9, "WM_CALCVALIDRECTS"}, {10, "WM_SETWINDOWPARAMS"}, {11, "WM_QUERYWINDOWPARAMS"},
    {12, "WM_HITTEST"}, {13, "WM_ACTIVATE"}, {15, "WM_SETFOCUS"}, {16, "WM_SETSELECTION"},
    {17, "WM_PPAINT"}, {18, "WM_PSETFOCUS"}, {19, "WM_PSYSCOLORCHANGE"}, {20, "WM_PSIZE"},
    {21, "WM_PACTIVATE"}, {22, "WM_PCONTROL"}, {32, "WM_COMMAND"}, {33, "WM_SYSCOMMAND"},
    {34, "WM_HELP"}, {35, "WM_PAINT"}, {36, "WM_TIMER"}, {37, "WM_SEM1"}, {38, "WM_SEM2"},
    {39, "WM_SEM3"}, {40, "WM_SEM4"}, {41, "WM_CLOSE"}, {42, "WM_QUIT"}, {43, "WM_SYSCOLORCHANGE"},
    {45, "WM_SYSVALUECHANGED"}, {46, "WM_APPTERMINATENOTIFY"}, {47, "WM_PRESPARAMCHANGED"},
    {48, "WM_CONTROL"}, {49, "WM_VSCROLL"}, {50, "WM_HSCROLL"}, {51, "WM_INITMENU"},
    {52, "WM_MENUSELECT"}, {53, "WM_MENUEND"}, {54, "WM_DRAWITEM"}, {55, "WM_MEASUREITEM"},
    {56, "WM_CONTROLPOINTER"}, {57, "WM_CONTROLHEAP"}, {58, "WM_QUERYDLGCODE"}, {59, "WM_INITDLG"},
    {60, "WM_SUBSTITUTESTRING"}, {61, "WM_MATCHMNEMONIC"}, {62, "WM_SAVEAPPLICATION"},
    {3840, "WM_HELPBASE"}, {4095, "WM_HELPTOP"}, {112, "WM_MOUSEFIRST"}, {121, "WM_MOUSELAST"},
    {113, "WM_BUTTONCLICKFIRST"}, {114, "WM_BUTTON1UP"}, {115, "WM_BUTTON1DBLCLK"},
    {116, "WM_BUTTON2DOWN"}, {117, "WM_BUTTON2UP"}, {118, "WM_BUTTON2DBLCLK"},
    {119, "WM_BUTTON3DOWN"}, {120, "WM_BUTTON3UP"}, {122, "WM_CHAR"}, {123, "WM_VIOCHAR"},
    {124, "WM_JOURNALNOTIFY"}, {64, "WM_FLASHWINDOW"}, {65, "WM_FORMATFRAME"},
    {66, "WM_UPDATEFRAME"}, {67, "WM_FOCUSCHANGE"}, {68, "WM_SETBORDERSIZE"},
    {69, "WM_TRACKFRAME"}, {70, "WM_MINMAXFRAME"}, {71, "WM_SETICON"}, {72, "WM_QUERYICON"},
    {73, "WM_SETACCELTABLE"}, {74, "WM_QUERYACCELTABLE"}, {75, "WM_TRANSLATEACCEL"},
    {76, "WM_QUERYTRACKINFO"}, {77, "WM_QUERYBORDERSIZE"}, {78, "WM_NEXTMENU"},
    {79, "WM_ERASEBACKGROUND"}, {80, "WM_QUERYFRAMEINFO"}, {81, "WM_QUERYFOCUSCHAIN"},
    {83, "WM_CALCFRAMERECT"}, {85, "WM_WINDOWPOSCHANGED"}, {89, "WM_QUERYFRAMECTLCOUNT"},
    {91, "WM_QUERYHELPINFO"}, {92, "WM_SETHELPINFO"}, {93, "WM_ERROR"}, {96, "WM_RENDERFMT"},
    {97, "WM_RENDERALLFMTS"}, {98, "WM_DESTROYCLIPBOARD"}, {99, "WM_PAINTCLIPBOARD"},
    {100, "WM_SIZECLIPBOARD"}, {101, "WM_HSCROLLCLIPBOARD"}, {102, "WM_VSCROLLCLIPBOARD"},
    {103, "WM_DRAWCLIPBOARD"}, {160, "WM_DDE_FIRST"}, {161, "WM_DDE_REQUEST"}, {162, "WM_DDE_ACK"},
    {163, "WM_DDE_DATA"}, {164, "WM_DDE_ADVISE"}, {165, "WM_DDE_UNADVISE"}, {166, "WM_DDE_POKE"},
    {167, "WM_DDE_EXECUTE"}, {168, "WM_DDE_TERMINATE"}, {169, "WM_DDE_INITIATEACK"},
    {175, "WM_DDE_LAST"}, {176, "WM_QUERYCONVERTPOS"},
};
// Makes a row lost or added by accident a compile error; a deliberate change to the table must
// change this number too.
static_assert(std::size(kMessageNames) == 111);

// The last placement read or saved for the packet selection ("O...") and
// the message window ("M..."), which other windows are placed against.
struct RememberedPlacement {
    WindowRect open;
    WindowRect message;
};
RememberedPlacement g_remembered;

// Only the first letter of app is looked at, so app must not be null. Any other letter gives null
// and the caller skips the copy.
WindowRect* rememberedFor(const char* app) {
    if (app[0] == 'O') return &g_remembered.open;
    if (app[0] == 'M') return &g_remembered.message;
    return nullptr;
}

// A restored window must be reachable: a profile written on a larger
// screen, or edited by hand, can hold positions off this desktop.
WindowRect keptOnDesktop(WindowRect rect) {
    // Without a usable desktop size there is nothing to clamp against, so the rectangle is
    // returned as it came.
    const WindowRect desktop = desktopRect();
    if (desktop.cx <= 0 || desktop.cy <= 0) return rect;
    // The far edges are pulled in first and the near edges checked last, so the near edge wins for
    // a window larger than the desktop. On a desktop 1000 wide from 0, x 900 with width 200
    // becomes 800; with width 1200, x first becomes -200 and then 0.
    if (rect.x + rect.cx > desktop.x + desktop.cx) rect.x = desktop.x + desktop.cx - rect.cx;
    if (rect.y + rect.cy > desktop.y + desktop.cy) rect.y = desktop.y + desktop.cy - rect.cy;
    if (rect.x < desktop.x) rect.x = desktop.x;
    if (rect.y < desktop.y) rect.y = desktop.y;
    return rect;
}

}  // namespace

// ---------------------------------------------------------------------------
// Commands and tracing

bool dispatchCommand(const CommandEntry* table, std::size_t count, HWND dialog, MPARAM mp1) {
    const int id = ushortLow(mp1);
    for (std::size_t i = 0; i < count; ++i) {
        if (table[i].id != id) continue;
        // Traced before the command runs, so that messages the command causes appear after its
        // name. Nothing uses the dialog after run, which may therefore close it.
        traceText("\nCommand %s", table[i].name);
        table[i].run(dialog, id);
        return true;
    }
    return false;
}

void setTraceSink(TraceSink sink) { g_traceSink = sink; }

// Formats in two passes: the first only measures, the second writes into a string of exactly that
// length, so long texts are not cut off.
void traceText(const char* format, ...) {
    if (!g_traceSink) return;
    va_list args, copy;
    va_start(args, format);
    // A va_list is used up by the call that reads it, so the measuring pass needs its own copy.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length means a formatting error; the text is then empty and the second pass gets
    // room for the terminator alone.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    g_traceSink(text.c_str());
}

// The result is a string literal, never null, so it can go straight to a %s. Numbers without a
// row, such as 14, give "Unknown".
const char* messageName(unsigned message) {
    for (const MessageName& m : kMessageNames)
        if (m.number == message) return m.name;
    return "Unknown";
}

void traceMessage(const char* tag, unsigned message) {
    traceText("\n%s Msg (0x%X): %s", tag, message, messageName(message));
}

// ---------------------------------------------------------------------------
// Placement

void setPlacementProfile(Profile* profile) { g_placementProfile = profile; }

// The reference supplies only the size to centre in; the origin comes from offsetWindow when one
// is given. A 400 x 300 dialog in 1000 x 800 lands at (300,250), and an offset window at (50,20)
// moves it to (350,270). The dialog is moved but not resized.
void centerWindow(HWND reference, HWND dialog, HWND offsetWindow) {
    WindowRect over = reference ? windowRect(reference) : desktopRect();
    if (over.cx <= 0 || over.cy <= 0) over = desktopRect();  // gone, or not yet placed
    WindowRect rect = windowRect(dialog);
    rect.x = (over.cx - rect.cx) / 2;
    rect.y = (over.cy - rect.cy) / 2;
    if (offsetWindow) {
        const WindowRect offset = windowRect(offsetWindow);
        rect.x += offset.x;
        rect.y += offset.y;
    }
    setWindowPos(dialog, rect, true, false);
    bringToTop(dialog);
}

// Without storeSize the DX and DY entries already in the profile stay as they are, and
// restoreWindowPos will still apply them.
void saveWindowPos(HWND window, const char* app, bool storeSize) {
    const WindowRect rect = windowRect(window);
    Profile* profile = g_placementProfile;
    if (!profile) return;
    if (WindowRect* remembered = rememberedFor(app)) *remembered = rect;
    // Positions and sizes are kept as signed 16-bit words, the same type restoreWindowPos reads
    // back; the sign matters, as a window may start left of or below the origin.
    writeProfileWord(profile, app, "XPOS", static_cast<std::int16_t>(rect.x));
    writeProfileWord(profile, app, "YPOS", static_cast<std::int16_t>(rect.y));
    if (storeSize) {
        writeProfileWord(profile, app, "DX", static_cast<std::int16_t>(rect.cx));
        writeProfileWord(profile, app, "DY", static_cast<std::int16_t>(rect.cy));
    }
    traceText("\nSaving pos for %s: (%d,%d)", app, rect.x, rect.y);
}

void restoreWindowPos(HWND window, const char* app) {
    Profile* profile = g_placementProfile;
    if (!profile) return;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    // Both coordinates are needed: if either is absent, the window stays where it is and is not
    // raised.
    if (!readProfileWord(profile, app, "XPOS", &x) || !readProfileWord(profile, app, "YPOS", &y)) return;
    // Starts from the current rectangle so that the clamping below has a real size to work with
    // when the profile holds none.
    WindowRect rect = windowRect(window);
    rect.x = x;
    rect.y = y;
    // A size that is not positive is damage, not a size: keep the window's.
    const bool sized = readProfileWord(profile, app, "DX", &cx) && readProfileWord(profile, app, "DY", &cy) &&
                       cx > 0 && cy > 0;
    if (sized) {
        rect.cx = cx;
        rect.cy = cy;
    }
    rect = keptOnDesktop(rect);
    // The clamp needs the final size, so it runs after the size is chosen. A stored x of 1900 for
    // a window 400 wide on a desktop 1280 wide from 0 becomes 880. The size is applied only when
    // it came from the profile.
    setWindowPos(window, rect, true, sized);
    if (WindowRect* remembered = rememberedFor(app)) *remembered = rect;
    bringToTop(window);
    // This reports the stored coordinates, which differ from the window's place when it was
    // clamped.
    traceText("\nReading pos for %s: (%d,%d)", app, x, y);
}

// ---------------------------------------------------------------------------
// Sizable dialogs

void frameInit(SizableFrame& frame, HWND dialog, const char* profileApp, std::initializer_list<int> bottomIds) {
    frame = SizableFrame{};
    frame.profileApp = profileApp;
    for (int id : bottomIds)
        if (HWND control = controlOf(dialog, id)) frame.bottom.emplace_back(id, windowRect(control));
}

void frameKeepBottom(const SizableFrame& frame, HWND dialog) {
    // Moves each control back to its recorded position and leaves its size alone.
    for (const auto& [id, rect] : frame.bottom) setWindowPos(controlOf(dialog, id), rect, true, false);
}

// To be called at the end of each layout. The first call only sets layoutDone, so the initial
// layout does not overwrite the saved placement; later calls save position and size, unless
// profileApp is null.
void frameLaidOut(SizableFrame& frame, HWND dialog) {
    if (frame.layoutDone && frame.profileApp) saveWindowPos(dialog, frame.profileApp, true);
    frame.layoutDone = true;
}

void frameMoved(const SizableFrame& frame, HWND dialog, unsigned layoutMessage) {
    // Moves before the first layout are ignored. Later ones post the layout message instead of
    // sending it, so the layout runs from the message queue after the move has been handled.
    if (frame.layoutDone) postMessage(dialog, layoutMessage, 0, 0);
}
}  // namespace qvx
