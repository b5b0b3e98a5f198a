// placement.cpp - message boxes, centring, and window positions kept in the
// user profile.
//
// Each placed window has an application name in the profile ("OPEN.",
// "MSG.", "CONF.", ...) holding "XPOS" and "YPOS" (its lower-left corner in
// screen pixels) and, for windows the user sizes, "DX" and "DY". Without a
// profile (the D switch, or one that could not be made) placement does
// nothing and templates keep their own positions.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/core.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kMaxBoxText = 80;  // characters shown in an error box

// The last placement read or saved for the packet selection ("O...") and
// the message window ("M..."), which other windows are placed against.
struct RememberedPlacement {
    WindowRect open;
    WindowRect message;
};
RememberedPlacement g_remembered;

WindowRect* rememberedFor(const char* app) {
    if (app[0] == 'O') return &g_remembered.open;
    if (app[0] == 'M') return &g_remembered.message;
    return nullptr;
}

// The first `characters` characters of UTF-8 text; a sequence is never cut.
std::string firstCharacters(const std::string& text, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && count++ == characters) return text.substr(0, i);
    }
    return text;
}

std::string formatText(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// A restored window must be reachable: a profile written on a larger
// screen, or edited by hand, can hold positions off this desktop.
WindowRect keptOnDesktop(WindowRect rect) {
    const WindowRect desktop = desktopRect();
    if (desktop.cx <= 0 || desktop.cy <= 0) return rect;
    if (rect.x + rect.cx > desktop.x + desktop.cx) rect.x = desktop.x + desktop.cx - rect.cx;
    if (rect.y + rect.cy > desktop.y + desktop.cy) rect.y = desktop.y + desktop.cy - rect.cy;
    if (rect.x < desktop.x) rect.x = desktop.x;
    if (rect.y < desktop.y) rect.y = desktop.y;
    return rect;
}

}  // namespace

void showError(const char* format, ...) {
    const bool warning = format[0] == '~';
    va_list args;
    va_start(args, format);
    const std::string text = firstCharacters(formatText(warning ? format + 1 : format, args), kMaxBoxText);
    va_end(args);
    const char* title = warning ? "WARNING" : "ERROR";
    logPrintf("\n%s: %s", title, text.c_str());
    messageBox(nullptr, text, title, MB_OK);
}

void showConfigReloadBox(HWND owner) {
    messageBox(owner, "Press OK to load QVX PM with the newly edited INI file", "QVX PM INI EDIT", MB_OK);
}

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

void saveWindowPos(HWND window, const char* app, bool storeSize) {
    const WindowRect rect = windowRect(window);
    if (!g.profile) return;
    if (WindowRect* remembered = rememberedFor(app)) *remembered = rect;
    writeProfileWord(g.profile, app, "XPOS", static_cast<std::int16_t>(rect.x));
    writeProfileWord(g.profile, app, "YPOS", static_cast<std::int16_t>(rect.y));
    if (storeSize) {
        writeProfileWord(g.profile, app, "DX", static_cast<std::int16_t>(rect.cx));
        writeProfileWord(g.profile, app, "DY", static_cast<std::int16_t>(rect.cy));
    }
    logPrintf("\nSaving pos for %s: (%d,%d)", app, rect.x, rect.y);
}

void restoreWindowPos(HWND window, const char* app) {
    if (!g.profile) return;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    if (!readProfileWord(g.profile, app, "XPOS", &x) || !readProfileWord(g.profile, app, "YPOS", &y)) return;
    WindowRect rect = windowRect(window);
    rect.x = x;
    rect.y = y;
    // A size that is not positive is damage, not a size: keep the window's.
    const bool sized = readProfileWord(g.profile, app, "DX", &cx) && readProfileWord(g.profile, app, "DY", &cy) &&
                       cx > 0 && cy > 0;
    if (sized) {
        rect.cx = cx;
        rect.cy = cy;
    }
    rect = keptOnDesktop(rect);
    setWindowPos(window, rect, true, sized);
    if (WindowRect* remembered = rememberedFor(app)) *remembered = rect;
    bringToTop(window);
    logPrintf("\nReading pos for %s: (%d,%d)", app, x, y);
}
