// files.cpp - directory search, wildcards, copy, move, delete, free space and
// the one place where files are opened (so tests can make writes fail).
//
// The reader was written for a case-insensitive file system; Linux is not, so
// wildcard searches and fixed-name lookups fold ASCII letters here, while paths
// handed to the system keep the case they were given.
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qvx {

namespace {

unsigned char foldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// "dir/name" without doubling the separator after "/".
// Splits "a/b/c" into "a/b" and "c"; no separator gives "." and the whole.
void splitPath(const std::string& path, std::string* dir, std::string* name) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *dir = ".";
        *name = path;
    } else {
        *dir = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

// Whether dir is the root of the tree ("/.." is "/" itself).
bool isRoot(const std::string& dir) {
    struct stat self, parent;
    if (stat(dir.c_str(), &self) != 0 || stat(joinPath(dir, "..").c_str(), &parent) != 0) return false;
    return self.st_dev == parent.st_dev && self.st_ino == parent.st_ino;
}

// The '*'/'?' match of a whole name, folding letters. Iterative: a '*'
// remembers where to resume, so no pattern backtracks more than once per star.
bool matchRun(const char* p, const char* n) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p && (*p == '?' || foldAscii(*p) == foldAscii(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == 0;
}

// Fills f from the entry at path. Returns false when the entry vanished.
bool describeEntry(const std::string& path, const char* name, bool dotEntry, FoundFile* f) {
    struct stat st;
    f->name = name;
    f->attributes = 0;
    if (stat(path.c_str(), &st) != 0) {
        // A dangling link is still an entry of the directory, just not a file.
        if (lstat(path.c_str(), &st) != 0) return false;
        f->attributes = FILE_SYSTEM;
        f->size = 0;
    } else if (S_ISREG(st.st_mode)) {
        f->attributes = FILE_ARCHIVE;
        f->size = static_cast<std::uint64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        f->attributes = FILE_DIRECTORY;
        f->size = 0;
    } else {
        f->attributes = FILE_SYSTEM;
        f->size = 0;
    }
    if (name[0] == '.' && !dotEntry) f->attributes |= FILE_HIDDEN;
    if (!(st.st_mode & S_IWUSR)) f->attributes |= FILE_READONLY;
    packFileTime(st.st_mtim.tv_sec, &f->date, &f->time);
    return true;
}

// ---------------------------------------------------------------------------
// Simulated full disk: streams opened for writing while the simulation is on
// go through a cookie stream whose write callback draws on one shared budget.

std::atomic<std::int64_t> g_diskBudget{-1};
std::atomic<bool> g_simulating{false};

ssize_t budgetWrite(void* cookie, const char* data, std::size_t size) {
    int fd = *static_cast<int*>(cookie);
    std::size_t allowed = size;
    std::int64_t budget = g_diskBudget.load();
    if (budget >= 0 && static_cast<std::uint64_t>(budget) < size) allowed = static_cast<std::size_t>(budget);
    std::size_t done = 0;
    while (done < allowed) {
        ssize_t n = ::write(fd, data + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (budget >= 0) g_diskBudget.fetch_sub(static_cast<std::int64_t>(done));
    if (done < size && done == allowed) errno = ENOSPC;
    // A cookie write reports errors as a short count, never negative.
    return static_cast<ssize_t>(done);
}

ssize_t budgetRead(void* cookie, char* buffer, std::size_t size) {
    int fd = *static_cast<int*>(cookie);
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int budgetSeek(void* cookie, off64_t* offset, int whence) {
    off64_t at = ::lseek64(*static_cast<int*>(cookie), *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int budgetClose(void* cookie) {
    int* fd = static_cast<int*>(cookie);
    int result = ::close(*fd);
    delete fd;
    return result;
}

// Wraps an open stream in the budget; the original stream is closed (its
// descriptor lives on as a duplicate). Null when that fails.
std::FILE* wrapInBudget(std::FILE* stream, const char* mode) {
    int fd = fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0);
    std::fclose(stream);
    if (fd < 0) return nullptr;
    int* cookie = new int(fd);
    cookie_io_functions_t io{budgetRead, budgetWrite, budgetSeek, budgetClose};
    std::FILE* wrapped = fopencookie(cookie, mode, io);
    if (!wrapped) {
        ::close(fd);
        delete cookie;
    }
    return wrapped;
}

// ---------------------------------------------------------------------------
// Copy helpers

// Forces a file's data, or a directory's entries, to disk. False when it
// cannot be opened or synced.
bool syncPath(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync directories
    ::close(fd);
    return ok;
}

// Copies the bytes of the open regular file `in` into a fresh temporary file
// beside dst and renames it over dst, so that a failure leaves dst as it was.
// Gives the copy the mode bits in `mode`. 0, or -1 (nothing left behind).
int copyIntoPlace(int in, const std::string& dst, mode_t mode) {
    std::string dir, name;
    splitPath(dst, &dir, &name);
    std::string temp = joinPath(dir, "." + name + ".XXXXXX");
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    int tempFd = mkostemp(templ.data(), O_CLOEXEC);
    if (tempFd < 0) return -1;
    temp = templ.data();
    // The owner writes the copy first; the source's mode (read-only, say)
    // is given to it once the data is in.
    bool ok = fchmod(tempFd, (mode & 07777) | S_IWUSR | S_IRUSR) == 0;
    ::close(tempFd);

    // Written through openFile so that a simulated full disk applies.
    std::FILE* out = ok ? openFile(temp.c_str(), "wb") : nullptr;
    ok = out != nullptr;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) ok = false;
    }
    if (out && std::fclose(out) != 0) ok = false;
    if (ok && ::chmod(temp.c_str(), mode & 07777) != 0) ok = false;
    // On disk before the name points at it: a crash leaves the old file or
    // the whole new one, never an empty one.
    if (ok && !syncPath(temp)) ok = false;
    if (ok && std::rename(temp.c_str(), dst.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    if (ok) syncPath(dir);
    return ok ? 0 : -1;
}

// Opens src for reading when it is a regular file (without blocking on a
// fifo). The descriptor, or -1.
int openRegularForCopy(const std::string& src, struct stat* st) {
    int fd = ::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Copies the user extended attributes of src to dst. Where dst's file system
// refuses them, the attribute store of attributes.cpp takes them (it falls
// back to the companion file). 0, or -1 when one could not be kept.
int copyUserAttributes(const std::string& src, const std::string& dst) {
    ssize_t listSize = llistxattr(src.c_str(), nullptr, 0);
    if (listSize <= 0) return 0;  // none, or a file system without them
    std::vector<char> names(static_cast<std::size_t>(listSize));
    listSize = llistxattr(src.c_str(), names.data(), names.size());
    if (listSize < 0) return -1;
    int result = 0;
    for (std::size_t at = 0; at < static_cast<std::size_t>(listSize); at += std::strlen(&names[at]) + 1) {
        const char* attr = &names[at];
        if (std::strncmp(attr, "user.", 5) != 0) continue;
        ssize_t size = lgetxattr(src.c_str(), attr, nullptr, 0);
        if (size < 0) {
            result = -1;
            continue;
        }
        std::vector<char> value(static_cast<std::size_t>(size));
        size = lgetxattr(src.c_str(), attr, value.data(), value.size());
        if (size < 0) {
            result = -1;
            continue;
        }
        if (lsetxattr(dst.c_str(), attr, value.data(), static_cast<std::size_t>(size), 0) == 0) continue;
        // Ours are: type word, length word, data. Others' attributes (a
        // browser's download origin, say) are not worth failing the move.
        unsigned type = size < 4 ? 0 : getWord(reinterpret_cast<const unsigned char*>(value.data()));
        if (type != ATTR_TYPE_TEXT && type != ATTR_TYPE_BINARY) continue;
        const char* data = value.data() + 4;
        std::size_t length = static_cast<std::size_t>(size) - 4;
        int written = type == ATTR_TYPE_TEXT
                          ? writeTextAttribute(dst.c_str(), attr + 5, std::string(data, length).c_str())
                          : writeBinaryAttribute(dst.c_str(), attr + 5, data, length);
        if (written != 0) result = -1;
    }
    return result;
}

// Across file systems: copy contents, mode, time and named attributes, then
// delete the source. 0, or -1 (the source is kept).
int moveAcross(const std::string& src, const std::string& dst) {
    struct stat st;
    int in = openRegularForCopy(src, &st);
    if (in < 0) return -1;
    int result = copyIntoPlace(in, dst, st.st_mode);
    ::close(in);
    if (result != 0) return -1;

    std::string srcCompanion = companionPath(src);
    std::string dstCompanion = companionPath(dst);
    if (exists(srcCompanion)) {
        if (copyFile(srcCompanion, dstCompanion) != 0) result = -1;
    } else {
        ::unlink(dstCompanion.c_str());  // belonged to the file just replaced
    }
    if (result == 0 && copyUserAttributes(src, dst) != 0) result = -1;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (result == 0 && utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0) result = -1;
    if (result != 0) {
        // A copy without its attributes is no move; keep the original.
        ::unlink(dst.c_str());
        ::unlink(dstCompanion.c_str());
        return -1;
    }
    return deleteFile(src);
}

}  // namespace

// ---------------------------------------------------------------------------
// Directory search

bool matchWildcard(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    if (matchRun(pattern, name)) return true;
    // "BLT*.*" also finds "BLT1": a trailing ".*" allows no extension at all.
    std::size_t len = std::strlen(pattern);
    if (len >= 2 && pattern[len - 2] == '.' && pattern[len - 1] == '*' && !std::strchr(name, '.')) {
        std::string stem(pattern, len - 2);
        return matchRun(stem.c_str(), name);
    }
    return false;
}

int searchDirectory(const char* pattern, unsigned attributeMask, std::vector<FoundFile>& out) {
    out.clear();
    if (!pattern) return -1;
    std::string dir, namePattern;
    splitPath(pattern, &dir, &namePattern);
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    bool atRoot = isRoot(dir);
    const unsigned special = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
    while (const dirent* e = readdir(d)) {
        const char* name = e->d_name;
        bool dot = std::strcmp(name, ".") == 0;
        bool dotDot = std::strcmp(name, "..") == 0;
        if ((dot || dotDot) && (!(attributeMask & FILE_DIRECTORY) || (dotDot && atRoot))) continue;
        if (!matchWildcard(namePattern.c_str(), name)) continue;
        FoundFile f;
        if (!describeEntry(joinPath(dir, name), name, dot || dotDot, &f)) continue;
        if (f.attributes & special & ~attributeMask) continue;
        out.push_back(std::move(f));
    }
    closedir(d);
    return 0;
}

std::string findFileCaseless(const std::string& path) {
    if (path.empty()) return "";
    if (exists(path)) return path;
    std::string dir, name;
    splitPath(path, &dir, &name);
    if (name.empty()) return "";
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    // A name the packet gives in code page 437 (CONTROL.DAT's files) also
    // finds its file unpacked under the name's UTF-8 form (ASCII letters
    // compared without their case, as always).
    const std::string asUtf8 = isValidUtf8(name) ? std::string() : cp437ToUtf8(name);
    // Of several names differing only in case, the smallest wins, so the
    // answer does not depend on the directory's order.
    std::string found;
    while (const dirent* e = readdir(d)) {
        const bool same =
            equalsIgnoringCase(e->d_name, name) || (!asUtf8.empty() && equalsIgnoringCase(e->d_name, asUtf8));
        if (same && (found.empty() || found > e->d_name)) found = e->d_name;
    }
    closedir(d);
    if (found.empty()) return "";
    return path.find('/') == std::string::npos ? found : joinPath(dir, found);
}

void packFileTime(std::int64_t seconds, std::uint16_t* date, std::uint16_t* time) {
    std::time_t t = static_cast<std::time_t>(seconds);
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 1980) {
        *date = (0 << 9) | (1 << 5) | 1;
        *time = 0;
        return;
    }
    int year = tm.tm_year + 1900;
    if (year > 1980 + 127) {
        // The packed year holds seven bits; later stamps keep the last day.
        *date = (127 << 9) | (12 << 5) | 31;
        *time = (23 << 11) | (59 << 5) | 29;
        return;
    }
    *date = static_cast<std::uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    *time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

// ---------------------------------------------------------------------------
// Directories

std::string currentDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) return buffer.data();
        if (errno != ERANGE) return "";
        buffer.resize(buffer.size() * 2);
    }
}

bool changeDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string withSlash(const std::string& dir) { return dir.empty() || dir.back() == '/' ? dir : dir + "/"; }

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || (!name.empty() && name[0] == '/')) return name;
    return withSlash(dir) + name;
}

std::string resolveDirectory(const std::string& base, const std::string& path) {
    const std::string joined = path.empty() ? base : joinPath(base, path);
    char* real = ::realpath(joined.c_str(), nullptr);
    if (!real) return "";
    std::string resolved = real;
    std::free(real);
    return isDirectory(resolved) ? resolved : std::string();
}

bool makeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    return errno == EEXIST && isDirectory(path);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool namesRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    struct passwd pw;
    struct passwd* result = nullptr;
    std::vector<char> buffer(4096);
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "";
}

std::string executableDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "";
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            std::string dir, name;
            splitPath(path, &dir, &name);
            return dir;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// ---------------------------------------------------------------------------
// Copy, move, delete

int copyFile(const std::string& src, const std::string& dst) {
    struct stat st;
    int in = openRegularForCopy(src, &st);
    if (in < 0) return -1;
    int result = copyIntoPlace(in, dst, st.st_mode);
    ::close(in);
    return result;
}

int moveFile(const std::string& src, const std::string& dst) {
    if (std::rename(src.c_str(), dst.c_str()) != 0) return errno == EXDEV ? moveAcross(src, dst) : -1;
    if (src == dst) return 0;
    // Extended attributes live in the inode and moved along; a companion
    // file has to be moved by name.
    std::string srcCompanion = companionPath(src);
    std::string dstCompanion = companionPath(dst);
    if (!exists(srcCompanion)) {
        ::unlink(dstCompanion.c_str());  // belonged to the file just replaced
        return 0;
    }
    if (std::rename(srcCompanion.c_str(), dstCompanion.c_str()) == 0) return 0;
    if (copyFile(srcCompanion, dstCompanion) != 0) return -1;
    ::unlink(srcCompanion.c_str());
    return 0;
}

int replaceFile(const std::string& temp, const std::string& path) {
    struct stat original;
    bool hadOriginal = ::stat(path.c_str(), &original) == 0;
    bool ok = isRegularFile(temp);
    // The new file takes the old one's place in full: its mode and the
    // named attributes kept in the inode (a companion file goes by name and
    // stays).
    if (ok && hadOriginal) ok = ::chmod(temp.c_str(), original.st_mode & 07777) == 0;
    if (ok && hadOriginal) copyUserAttributes(path, temp);
    if (ok) ok = syncPath(temp);
    killPoint("replace.synced");
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return -1;
    }
    std::string dir, name;
    splitPath(path, &dir, &name);
    syncPath(dir);
    return 0;
}

namespace {
std::string g_killPoint;  // empty: no point armed
}

void setKillPoint(const char* name) { g_killPoint = name ? name : ""; }

void killPoint(const char* name) {
    if (!g_killPoint.empty() && g_killPoint == name) ::kill(::getpid(), SIGKILL);
}

int deleteFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return -1;
    ::unlink(companionPath(path).c_str());  // usually there is none
    return 0;
}

int removeDirectory(const std::string& path) { return rmdir(path.c_str()) == 0 ? 0 : -1; }

int makeWritable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0 ? 0 : -1;
}

std::int64_t fileModifiedTime(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec;
}

std::int64_t freeSpace(const std::string& path) {
    struct statvfs fs;
    if (statvfs(path.c_str(), &fs) != 0) return -1;
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

// ---------------------------------------------------------------------------
// Opening files

std::FILE* openFile(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    std::string m;
    for (const char* c = mode; *c; ++c)
        if (*c != 't') m += *c;
    bool writes = m.find_first_of("wa+") != std::string::npos;
    // Children (archivers, editors) have no business with our open files.
    std::FILE* stream = std::fopen(path, (m + "e").c_str());
    if (!stream || !writes || !g_simulating.load()) return stream;
    return wrapInBudget(stream, m.c_str());
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() {
    if (mapped_) ::munmap(const_cast<char*>(data_), size_);
    else delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

bool mapFile(const std::string& path, std::int64_t maxBytes, MappedFile& out, std::int64_t* fileSize) {
    out.release();
    // Not blocking on a fifo; only a regular file is mapped.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (fileSize) *fileSize = st.st_size;
    const std::size_t size = static_cast<std::size_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(st.st_size, maxBytes)));
    if (size == 0) {
        ::close(fd);
        return true;
    }
    // Every page is wanted at once (the caller scans the whole file): one
    // request instead of a fault per page.
    void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (base != MAP_FAILED) {
        ::close(fd);
        out.data_ = static_cast<const char*>(base);
        out.size_ = size;
        out.mapped_ = true;
        return true;
    }
    char* copy = new char[size];
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, copy + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.data_ = copy;
    out.size_ = got;
    return true;
}

int flushToDisk(std::FILE* stream) {
    if (!stream || std::fflush(stream) != 0) return -1;
    // A stream of the disk-full simulation has no descriptor of its own.
    int fd = ::fileno(stream);
    if (fd < 0) return 0;
    while (::fsync(fd) != 0)
        if (errno != EINTR) return -1;
    return 0;
}

void simulateDiskFull(std::int64_t bytes) {
    g_diskBudget.store(bytes < 0 ? -1 : bytes);
    g_simulating.store(bytes >= 0);
}
}  // namespace qvx
