// viewer.cpp - a read-only text viewer (template 9601) for the packet's
// files: the new-files list, the news and the bulletins, while the
// built-in editor is not there to show them.
//
// Files are CP437 text from the board; the viewer shows them as the
// message window shows a message's lines (ANSI colour sequences removed,
// control bytes as their glyphs), one file line per line.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/core.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

constexpr std::size_t kShownMax = 256 * 1024;  // bytes of a file shown
constexpr int kMargin = 8;                     // pixels around the text
constexpr char kDosEndOfFile = 0x1A;

// What the viewer keeps while it runs (one at a time): "~Ok" stays at the
// bottom; its placement is not kept.
SizableFrame s_view;

// WM_INITDLG's mp2.
struct ViewerInit {
    std::string title;  // UTF-8
    std::string text;   // UTF-8
};

// The first kShownMax bytes of the file as UTF-8 lines ended by '\n'; false
// when it cannot be read.
bool readShownText(const std::string& path, std::string& out) {
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return false;
    std::string bytes(kShownMax, '\0');
    bytes.resize(std::fread(bytes.data(), 1, kShownMax, f));
    std::fclose(f);
    const std::size_t end = bytes.find(kDosEndOfFile);
    if (end != std::string::npos) bytes.resize(end);

    out.clear();
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t stop = bytes.find('\n', start);
        const bool last = stop == std::string::npos;
        if (last) stop = bytes.size();
        std::string line = bytes.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += bodyLineText(line);
        if (!last) out += '\n';
        start = stop + 1;
    }
    return true;
}

// The text fills the dialog above the button.
void layout(HWND dialog) {
    HWND text = controlOf(dialog, ID_VIEWER_TEXT);
    HWND ok = controlOf(dialog, 1);
    if (!text || !ok) return;
    frameKeepBottom(s_view, dialog);
    const WindowRect button = windowRect(ok);
    const WindowRect client = clientRect(dialog);
    const int y = button.y + button.cy + kMargin;
    setWindowPos(text, {kMargin, y, std::max(0, client.cx - 2 * kMargin), std::max(0, client.cy - y - kMargin)}, true,
                 true);
    frameLaidOut(s_view, dialog);
}

MRESULT viewerProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("VIEWDLGPROC", message);
    switch (message) {
    case WM_INITDLG: {
        const auto* init = reinterpret_cast<const ViewerInit*>(mp2);
        setWindowText(dialog, init->title);
        setWindowFont(controlOf(dialog, ID_VIEWER_TEXT), "10.System Monospaced");
        setControlText(dialog, ID_VIEWER_TEXT, init->text);
        frameInit(s_view, dialog, nullptr, {1});
        sendMessage(dialog, WM_LAYOUT, 0, 0);
        setFocus(controlOf(dialog, ID_VIEWER_TEXT));
        return 0;
    }
    case WM_LAYOUT:
        layout(dialog);
        return 0;
    case WM_ADJUSTWINDOWPOS:
        frameMoved(s_view, dialog);
        break;
    case WM_COMMAND:
        // "~Ok", Esc and closing the window all just close it.
        dismissDialog(dialog, 1);
        return 0;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

}  // namespace

int viewTextFile(HWND owner, const std::string& path) {
    ViewerInit init;
    if (!readShownText(path, init.text)) return -1;
    // A name unpacked is UTF-8 already; one from a DOS board is code page 437.
    const std::string name = fileNameOf(path);
    init.title = isValidUtf8(name) ? name : cp437ToUtf8(name);
    return runDialog(owner, viewerProc, DLG_VIEWER, &init) < 0 ? -1 : 0;
}
}  // namespace qvx
