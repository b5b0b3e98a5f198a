// window_switch_test.cpp - another program's window found by its title in
// the desktop's window list and brought to the front, on a virtual X
// display (Xvfb) where the test plays the window manager: it keeps the
// list on the root window and receives the activation request.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qvx;

namespace {

// An Xvfb of its own, on the first free display; name "" when none runs.
class VirtualDisplay {
public:
    // Starts the server and learns its display over a pipe. Any failure on the way (no Xvfb, no
    // pipe, no fork, a child that exits early) leaves name_ empty, and the caller tests that.
    VirtualDisplay() {
        const std::string xvfb = findExecutable("Xvfb");
        int fds[2];
        if (xvfb.empty() || ::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            // The child's output goes to /dev/null, so server messages do not mix with the test's.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // The pipe's write end stays open across execl, so its number can be handed over as
            // text.
            const std::string fd = std::to_string(fds[1]);
            ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        // The wait is up to 20 seconds for each byte, not for the whole number. If the child exits
        // without writing, read returns 0 and ends the loop; this needs the parent's own write end
        // closed first.
        pollfd p{fds[0], POLLIN, 0};
        char ch;
        while (pid_ > 0 && ::poll(&p, 1, 20000) > 0 && ::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        ::close(fds[0]);
        // The digits "7" become ":7", the form DISPLAY takes.
        if (!number.empty()) name_ = ":" + number;
    }
    // Without the pid_ test a kill with -1 would signal every process the user may signal. The
    // waitpid keeps the ended server from staying behind as a zombie.
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& name() const { return name_; }

private:
    // Stays -1 when no child was started.
    pid_t pid_ = -1;
    std::string name_;
};

// The 0 for only_if_exists makes the server create an atom it does not know yet. A missing reply
// gives atom 0; the reply is the caller's to free.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : 0;
    std::free(r);
    return atom;
}

}  // namespace

TEST(DesktopWindows, FoundByTitleAndBroughtToTheFront) {
    if (windowSystemRunning()) GTEST_SKIP() << "the window system runs already on another platform";
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb";

    // The test's own connection, apart from the one the window system opens later.
    xcb_connection_t* c = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_EQ(0, xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    // As a window manager: requests about the root's children come here.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    // Only one client at a time may hold this mask on a window. The checked request waits for the
    // server, and nullptr means that it raised no error.
    ASSERT_EQ(nullptr, xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask)));

    const xcb_atom_t utf8 = internAtom(c, "UTF8_STRING");
    const xcb_atom_t netName = internAtom(c, "_NET_WM_NAME");
    const xcb_atom_t netPid = internAtom(c, "_NET_WM_PID");
    const xcb_atom_t clientList = internAtom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t activeWindow = internAtom(c, "_NET_ACTIVE_WINDOW");
    // A title in _NET_WM_NAME, or only the old WM_NAME.
    auto makeWindow = [&](const std::string& title, bool utf8Title, std::uint32_t pid) {
        // The id is made on the client side, so it can be returned without waiting for the server.
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, utf8Title ? netName : static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME),
                            utf8Title ? utf8 : static_cast<xcb_atom_t>(XCB_ATOM_STRING), 8, static_cast<std::uint32_t>(title.size()),
                            title.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        return w;
    };
    // The order counts: windows[1] and windows[2] both match "JWE", and the earlier one must win.
    // The last argument is the pid that the trace shows in parentheses.
    const std::vector<xcb_window_t> windows = {
        makeWindow("Terminal", true, 11),
        makeWindow("jwe - reply", false, 22),  // the prefix in another case, old-style title
        makeWindow("JWE - second", true, 33),
    };
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, clientList, XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(windows.size()), windows.data());
    // xcb only buffers requests; this sends them before another connection reads the list.
    xcb_flush(c);

    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    char name[] = "window_switch_test";
    char* argv[] = {name, nullptr};
    ASSERT_TRUE(initWindowSystem(1, argv));
    // Static, so that the lambda below can use it without a capture.
    static std::string traced;
    setTraceSink([](const char* text) { traced += text; });

    EXPECT_EQ(1, bringProgramToFront("JWE"));
    // The activation request reaches the window manager.
    xcb_window_t activated = 0;
    // At most 400 sleeps of 10 ms, about four seconds, then the check below fails instead of
    // hanging.
    for (int i = 0; i < 400 && !activated; ++i) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The top bit marks an event sent by another client, so it is masked off before the type
        // is compared.
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == activeWindow) activated = message->window;
        }
        std::free(event);
    }
    EXPECT_EQ(windows[1], activated);
    EXPECT_NE(std::string::npos, traced.find("\nName to match is JWE\n\nTerminal (11)\njwe - reply (22)\n")) << traced;

    // Emptied so that the next search cannot match the first call's text. With no match the walk
    // reaches the last window, pid 33.
    traced.clear();
    EXPECT_EQ(-1, bringProgramToFront("Editor"));
    EXPECT_NE(std::string::npos, traced.find("JWE - second (33)\nReturning -1!  Noet found!!\n\n")) << traced;

    // The window system and this connection close first; the display's destructor stops Xvfb at
    // the end of the scope.
    setTraceSink(nullptr);
    closeWindowSystem();
    xcb_disconnect(c);
}
