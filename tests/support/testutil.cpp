/*
 * Creates and removes temporary directories, reads and writes files in them, starts the window
 * system and runs work in a forked child. The destructor goes back to the current directory that
 * the constructor noted, then deletes the tree. In killedAt the changes work makes in memory stay
 * in the child, while its changes to files remain for the test to inspect.
 */
#include "tests/support/testutil.h"

#include "platform/platform.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace qvx;

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    fs::path base = fs::temp_directory_path();
    // create_directory returns false for a name that exists already, so another random number is
    // tried.
    for (;;) {
        fs::path p = base / ("qvxtest-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p.string();
            break;
        }
    }
    savedCwd_ = fs::current_path().string();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::current_path(savedCwd_, ec);
    fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

std::string TempDir::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool startWindowSystemForTests() {
    static char name[] = "qvxpm_test";
    static char* argv[] = {name, nullptr};
    return initWindowSystem(1, argv);
}

bool killedAt(const char* point, const std::function<void()>& work) {
    // Flushed before the fork, since the child would otherwise inherit pending output and could
    // write it a second time.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        setKillPoint(point);
        work();
        ::_exit(0);  // no destructors of the parent's objects in the child
    }
    int status = 0;
    // A signal may interrupt the wait (EINTR); that is no result yet, so it waits again.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
