// pipe_test.cpp - the pipe-driven external editor: what a listening editor
// receives through its pipe, starting it, telling it to exit, and the
// window lookup where the desktop keeps no window list.
#include "editor/editor.h"

#include "core/core.h"
#include "packet/packet.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qvx;

namespace {

using Messages = std::vector<std::string>;

// Points XDG_RUNTIME_DIR at a fresh directory for one test.
class RuntimeDir {
public:
    RuntimeDir() {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        setPipeEditorState(PIPE_EDITOR_NOT_LOOKED);
    }
    ~RuntimeDir() {
        if (hadOld_)
            ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::string old_;
    bool hadOld_ = false;
};

// A stand-in for the editor: listens on the pipe and records the messages
// of each connection once it has ended.
class FakeEditor {
public:
    FakeEditor() : path_(editorPipePath()) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 8) == 0;
        if (listening_) thread_ = std::thread([this] { run(); });
    }
    ~FakeEditor() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool listening() const { return listening_; }

    // The connections that have ended, once there are at least count (or
    // after a long wait, whatever there is).
    std::vector<Messages> connections(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done_.size() >= count; });
        return done_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            Messages messages;
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                messages.emplace_back(buffer, static_cast<std::size_t>(n));
            }
            ::close(client);
            std::lock_guard<std::mutex> lock(mutex_);
            done_.push_back(messages);
            changed_.notify_all();
        }
    }

    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Messages> done_;
};

std::string processIds() { return "/:" + std::to_string(::getpid()) + "," + std::to_string(::getppid()); }

// Waits for a file that a detached program writes; its bytes, or "".
std::string awaitFile(const std::string& path) {
    for (int i = 0; i < 400 && ::access(path.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return TempDir::read(path);
}

// An editor program that writes its arguments, one a line, to "args"
// beside itself.
std::string writeArgumentRecorder(const TempDir& dir, const std::string& name) {
    const std::string path = dir.write(name,
                                       "#!/bin/sh\n"
                                       "out=\"$(dirname \"$0\")/args\"\n"
                                       "printf '%s\\n' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

// What the editor receives for one hand-over of the work file: "/+", the
// process ids, then the command's words after the program.
TEST(PipeEditFile, SendsTheCommandWordsAsMessages) {
    RuntimeDir runtime;
    TempDir work;
    const std::string file = work.file("reply");
    const std::string quote = work.file("quote.txt");
    work.write("reply", "text\r\n");
    FakeEditor editor;
    ASSERT_TRUE(editor.listening());

    struct {
        const char* command;
        bool quoteExists;
        Messages words;  // after "/+" and the ids; "@f" the file, "@q" the quote file
    } cases[] = {
        // The file in place of %s, or last.
        {"jwe %s", false, {"@f"}},
        {"jwe %S", false, {"@f"}},
        {"jwe", false, {"@f"}},
        {"jwe -r", false, {"-r", "@f"}},
        // The quote file's word, in any case, only while the file is there.
        {"jwe -r %s QUOTE.TXT", true, {"-r", "@f", "@q"}},
        {"jwe -r %s quote.txt", false, {"-r", "@f"}},
        // Runs of blanks and control characters make no empty message.
        {"jwe  -r \t  %s ", false, {"-r", "@f"}},
    };
    std::size_t seen = 0;
    for (const auto& tc : cases) {
        if (tc.quoteExists)
            work.write("quote.txt", "> quoted\r\n");
        else
            ::unlink(quote.c_str());
        EXPECT_EQ(0, pipeEditFile(file, tc.command, "quote.txt")) << tc.command;
        const std::vector<Messages> got = editor.connections(++seen);
        ASSERT_EQ(seen, got.size()) << tc.command;
        Messages expected = {"/+", processIds()};
        for (const std::string& w : tc.words) expected.push_back(w == "@f" ? file : w == "@q" ? quote : w);
        EXPECT_EQ(expected, got.back()) << tc.command;
    }
}

// Through editFile, as the reply flow calls it: the runner hands the file
// to the pipe editor, and says so when the editor is not running.
TEST(PipeEditFile, EditFileGoesThroughThePipe) {
    RuntimeDir runtime;
    TempDir work;
    const std::string file = work.write("reply", "text\r\n");
    setPipeEditor(pipeEditFile);
    AppConfig config;
    config.editorCommand = "jwe %s";
    config.editorMode = EDITOR_EXTERNAL;
    config.externalEditorIsJwe = 1;

    // Not running: nothing is there to take the file.
    EXPECT_EQ(-1, editFile(config, file, nullptr));
    {
        FakeEditor editor;
        ASSERT_TRUE(editor.listening());
        EXPECT_EQ(0, editFile(config, file, nullptr, nullptr, EditWait::Wait));
        const std::vector<Messages> got = editor.connections(1);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ((Messages{"/+", processIds(), file}), got[0]);
    }
    // An editor that went away leaves its socket file behind: still -1.
    {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, editorPipePath().c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ::close(fd);
    }
    EXPECT_EQ(-1, pipeEditFile(file, "jwe %s", ""));
    ::unlink(editorPipePath().c_str());
    setPipeEditor(nullptr);
}

// Start-up finds the editor running: it is left running at the end.
TEST(PipeEditorLifetime, RunningBeforeStartIsLeftRunning) {
    RuntimeDir runtime;
    FakeEditor editor;
    ASSERT_TRUE(editor.listening());
    const std::string program = writeArgumentRecorder(runtime.dir(), "jwe");

    EXPECT_EQ(-1, startPipeEditor(program + " %s"));
    EXPECT_EQ(PIPE_EDITOR_WAS_RUNNING, pipeEditorState());
    EXPECT_EQ(0, stopPipeEditor());
    pipeEditFile(runtime.dir().file("reply"), "jwe", "");
    // The look at start-up (no message), then the hand-over: no "/X".
    const std::vector<Messages> got = editor.connections(2);
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(got[0].empty());
    EXPECT_EQ("/+", got[1].at(0));
    // Nothing was started.
    EXPECT_EQ(-1, fileLength(runtime.dir().file("args").c_str()));
}

// Start-up finds no editor: it starts the program alone, without a shell,
// with "/P" and "/-", and tells it to exit at the end.
TEST(PipeEditorLifetime, StartedEditorIsToldToExit) {
    RuntimeDir runtime;
    const std::string program = writeArgumentRecorder(runtime.dir(), "jwe");

    EXPECT_EQ(0, startPipeEditor("  " + program + " -r %s quote.txt"));
    EXPECT_EQ(PIPE_EDITOR_STARTED, pipeEditorState());
    EXPECT_EQ("/P\n/-\n", awaitFile(runtime.dir().file("args")));

    FakeEditor editor;  // the editor is up and listening
    ASSERT_TRUE(editor.listening());
    EXPECT_EQ(0, stopPipeEditor());
    const std::vector<Messages> got = editor.connections(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ((Messages{"/X"}), got[0]);
}

// What is no program is not run, through a shell or otherwise; the end
// sends "/X" only to an editor that is there.
TEST(PipeEditorLifetime, CommandIsNoShellLine) {
    RuntimeDir runtime;
    const std::string program = writeArgumentRecorder(runtime.dir(), "jwe");
    const std::string marker = runtime.dir().file("marker");

    EXPECT_EQ(-2, startPipeEditor(program + ";touch " + marker + " %s"));
    EXPECT_EQ(-2, startPipeEditor(""));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(-1, fileLength(marker.c_str()));
    EXPECT_EQ(-1, fileLength(runtime.dir().file("args").c_str()));
    EXPECT_EQ(0, stopPipeEditor());  // no editor: nothing to tell

    // Start-up did not look, and an editor runs at the end: it is told.
    setPipeEditorState(PIPE_EDITOR_NOT_LOOKED);
    FakeEditor editor;
    ASSERT_TRUE(editor.listening());
    EXPECT_EQ(0, stopPipeEditor());
    EXPECT_EQ((Messages{"/X"}), editor.connections(1).at(0));
}

// Without a desktop window list (the offscreen platform) no window is
// found; the lines looked at go to the trace.
TEST(BringProgramToFront, NoWindowListFindsNothing) {
    if (!startWindowSystemForTests()) GTEST_SKIP() << "no window system";
    static std::string traced;
    traced.clear();
    setTraceSink([](const char* text) { traced += text; });
    EXPECT_EQ(-1, bringProgramToFront("JWE"));
    setTraceSink(nullptr);
    EXPECT_NE(std::string::npos, traced.find("\nName to match is JWE\n\n"));
    EXPECT_NE(std::string::npos, traced.find("Returning -1!  Noet found!!\n\n"));
}
