// fake_editor.h - a stand-in for the pipe-driven external editor: a
// runtime directory of the test's own, and a listener on the editor's pipe
// there that records what each connection sent.
#pragma once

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

#include "editor/editor.h"
#include "tests/support/testutil.h"

namespace qvxtest {

using Messages = std::vector<std::string>;

// Points XDG_RUNTIME_DIR at a fresh directory for one test.
class RuntimeDir {
public:
    RuntimeDir() {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        qvx::setPipeEditorState(qvx::PIPE_EDITOR_NOT_LOOKED);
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
    FakeEditor() : path_(qvx::editorPipePath()) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 8) == 0;
        if (listening_) thread_ = std::thread([this] { run(); });
    }
    ~FakeEditor() {
        finish();
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    // Takes the connections already made, then stops listening: all that
    // was sent before the call.
    std::vector<Messages> finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return done_;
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
        for (;;) {
            const bool stopping = stop_;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, stopping ? 0 : 20) <= 0) {
                if (stopping) break;
                continue;
            }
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

// Waits for a file that a detached program writes; its bytes, or "".
inline std::string awaitFile(const std::string& path) {
    for (int i = 0; i < 400 && ::access(path.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return TempDir::read(path);
}

// An editor program that writes its arguments, one a line, to "args"
// beside itself.
inline std::string writeArgumentRecorder(const TempDir& dir, const std::string& name) {
    const std::string path = dir.write(name,
                                       "#!/bin/sh\n"
                                       "out=\"$(dirname \"$0\")/args\"\n"
                                       "printf '%s\\n' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace qvxtest
