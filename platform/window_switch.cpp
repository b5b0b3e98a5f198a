// window_switch.cpp - the desktop's list of top-level windows: finding a
// program's window by its title and bringing it to the front.
//
// On X11 the window manager keeps the list (EWMH): _NET_CLIENT_LIST on the
// root window holds the managed windows, _NET_WM_NAME (UTF-8) or WM_NAME
// their titles, _NET_WM_PID their process, and a _NET_ACTIVE_WINDOW client
// message to the root asks it to activate one. Other window systems
// (Wayland, offscreen) give a program no such list.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(QVX_HAVE_XCB)
#include <xcb/xcb.h>
#include <QtGui/qguiapplication_platform.h>
#endif

#include "platform/platform.h"

namespace qvx {

namespace {

struct DesktopWindow {
    std::uint32_t id = 0;
    std::string title;
    int pid = 0;
};

#if defined(QVX_HAVE_XCB) && QT_CONFIG(xcb)

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// The property's bytes ("" when it is missing or of another type).
std::string property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    if (name == XCB_ATOM_NONE) return "";
    // 1 MiB of 32-bit units is far more than any title or window list.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 256 * 1024), nullptr);
    std::string bytes;
    if (reply && reply->type != XCB_ATOM_NONE)
        bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return bytes;
}

xcb_connection_t* x11Connection(xcb_window_t* root) {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = app ? app->connection() : nullptr;
    if (!c) return nullptr;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!screens.rem) return nullptr;
    *root = screens.data->root;
    return c;
}

std::vector<DesktopWindow> desktopWindows() {
    std::vector<DesktopWindow> windows;
    xcb_window_t root = 0;
    xcb_connection_t* c = x11Connection(&root);
    if (!c) return windows;
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t netPid = atom(c, "_NET_WM_PID");
    const std::string list = property(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    for (std::size_t at = 0; at + 4 <= list.size(); at += 4) {
        DesktopWindow w;
        std::memcpy(&w.id, list.data() + at, 4);
        w.title = property(c, w.id, netName, utf8);
        if (w.title.empty()) w.title = property(c, w.id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        const std::string pid = property(c, w.id, netPid, XCB_ATOM_CARDINAL);
        if (pid.size() == 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, pid.data(), 4);
            w.pid = static_cast<int>(value);
        }
        windows.push_back(std::move(w));
    }
    return windows;
}

void activate(const DesktopWindow& window) {
    xcb_window_t root = 0;
    xcb_connection_t* c = x11Connection(&root);
    if (!c) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.id;
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // source: a pager, so that the request is not refused for focus stealing
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

#else

std::vector<DesktopWindow> desktopWindows() { return {}; }
void activate(const DesktopWindow&) {}

#endif

}  // namespace

int bringProgramToFront(const std::string& titlePrefix) {
    traceText("\nName to match is %s\n\n", titlePrefix.c_str());
    const std::vector<DesktopWindow> windows = desktopWindows();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        traceText("%s (%d)\n", windows[i].title.c_str(), windows[i].pid);
        if (startsWithIgnoringCase(windows[i].title, titlePrefix)) {
            activate(windows[i]);
            return static_cast<int>(i);
        }
    }
    traceText("Returning -1!  Noet found!!\n\n");
    return -1;
}
}  // namespace qvx
