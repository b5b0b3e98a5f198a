// pipes.cpp - message pipes to other programs of this user: Unix domain
// sockets of type SOCK_SEQPACKET, so that each write arrives as one message.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/platform.h"

namespace qvx {

std::string runtimeDirectory() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is to be ignored, says the XDG base directory rule.
    return dir && dir[0] == '/' ? std::string(dir) : std::string("/tmp");
}

int openMessagePipe(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return -ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    // The fallback directory /tmp is shared: a socket that another user
    // put there must not receive our file names.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return -EACCES;
    }
    // An editor that stops reading must not hold this program for ever.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

int writeMessagePipe(int handle, std::string_view text) {
    if (handle < 0) return -1;
    // MSG_NOSIGNAL: an editor that went away must not end this process.
    ssize_t n;
    do n = ::send(handle, text.data(), text.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(text.size()) ? 0 : -1;
}

int closeMessagePipe(int handle) { return handle >= 0 && ::close(handle) == 0 ? 0 : -1; }

int processId() { return static_cast<int>(::getpid()); }
int parentProcessId() { return static_cast<int>(::getppid()); }
}  // namespace qvx
