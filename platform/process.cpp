// process.cpp - child programs, and facts about the running process.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
extern char** environ;

namespace qvx {

// Linux keeps the high-water mark of the resident set as VmHWM; writing 5
// to clear_refs starts it afresh from the current size.
void resetPeakMemory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

std::int64_t peakMemoryBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;  // kB
    return -1;
}

// Linux gives every thread its own nice value, addressed by its thread id.
void lowerThreadPriority(int steps) {
    const id_t thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (now == -1 && errno != 0) return;
    ::setpriority(PRIO_PROCESS, thread, std::min(now + steps, 19));
}

long openFileLimit() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(limit.rlim_cur);
}

// ---------------------------------------------------------------------------
// Child programs

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> p;
    for (const std::string& a : argv) p.push_back(const_cast<char*>(a.c_str()));
    p.push_back(nullptr);
    return p;
}

}  // namespace

std::string searchPath() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::string kept;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(start, colon - start);
        // Empty and relative entries name the current directory, which is
        // the work directory a packet was just unpacked into.
        if (!dir.empty() && dir[0] == '/') kept += (kept.empty() ? "" : ":") + dir;
        start = colon + 1;
    }
    return kept.empty() ? "/usr/local/bin:/usr/bin:/bin" : kept;
}

std::string findExecutable(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : "";
    std::string dirs = searchPath();
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = dirs.find(':', start);
        std::string candidate = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start) + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        if (colon == std::string::npos) return "";
        start = colon + 1;
    }
}

int runAndWait(const std::vector<std::string>& argv, const std::string& directory) {
    return runAndWait(argv, directory, nullptr);
}

void ChildHandle::stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stopRequested_ = true;
    // The child leads a session of its own, so its process group has its
    // number: whatever it started goes with it.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

bool ChildHandle::stopped() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stopRequested_;
}

int runAndWait(const std::vector<std::string>& argv, const std::string& directory, ChildHandle* handle) {
    if (argv.empty()) return -1;
    std::string program = findExecutable(argv[0]);
    if (program.empty()) return -1;
    // Archivers must never sit waiting for an answer on a terminal nobody
    // looks at: their standard input is empty.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The child, not this process, changes directory: ours stays put.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // A session of its own has no controlling terminal: an archiver that
    // wants a password (an encrypted packet) cannot open /dev/tty and
    // fails instead of waiting for ever.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> args = argvPointers(argv);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    if (handle) {
        std::lock_guard<std::mutex> hold(handle->lock_);
        handle->pid_ = pid;
        if (handle->stopRequested_) ::kill(-pid, SIGKILL);
    }
    // Waited for without reaping first: until the handle forgets the
    // number, no other process can have been given it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    if (handle) {
        std::lock_guard<std::mutex> hold(handle->lock_);
        handle->pid_ = 0;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int runWithInput(const std::vector<std::string>& argv, const std::string& input, const std::string& directory) {
    if (argv.empty()) return -1;
    std::string program = findExecutable(argv[0]);
    if (program.empty()) return -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> args = argvPointers(argv);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return -1;
    }
    // A program that ends without reading everything must not take this
    // process with it: SIGPIPE is held back while writing and a pending
    // one is taken away again.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool broken = false;
    std::size_t done = 0;
    while (done < input.size()) {
        ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            broken = errno == EPIPE;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    if (broken && !sigismember(&previous, SIGPIPE)) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int startDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::string program = findExecutable(argv[0]);
    if (program.empty()) return -1;
    std::vector<char*> args = argvPointers(argv);
    // The middle process exits at once, so the program is adopted by init
    // and never left behind as a zombie of ours.
    pid_t middle = ::fork();
    if (middle < 0) return -1;
    if (middle == 0) {
        ::setsid();
        pid_t child = ::fork();
        if (child == 0) {
            ::execv(program.c_str(), args.data());
            ::_exit(127);
        }
        ::_exit(child < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}
}  // namespace qvx
