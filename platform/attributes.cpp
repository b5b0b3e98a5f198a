// attributes.cpp - named file attributes.
//
// A value lives in one of two stores: a Linux user extended attribute
// "user.<name>" of the file, or an entry of the companion file
// ".<file name>.ea" beside it, used where the file system refuses extended
// attributes or the value is too large for it (ext4 holds about one block
// per value; a bookmark table of a big packet is hundreds of KB). Writing a
// value to one store removes any copy of that name from the other, and
// readers look at the extended attribute first, so a read never returns an
// older value. Neither store touches the file's modification time: setting
// an extended attribute changes only the inode change time, and the
// companion is a file of its own.
//
// Value, the same bytes in both stores (words little-endian):
//
//   OFFSET  SIZE  MEANING
//   0       2     type: ATTR_TYPE_BINARY 0xFFFE or ATTR_TYPE_TEXT 0xFFFD
//   2       2     data length, or 0xFFFF when the data is longer than 65,534
//                 bytes (the true length is the value size - 4)
//   4       n     data
//
// Companion file (numbers little-endian):
//
//   OFFSET  SIZE  MEANING
//   0       4     magic "QVEA"
//   4       ...   entries, one after the other, the last one ending exactly
//                 at the end of the file; each entry:
//     +0    2       name length N, 1 to 65,535
//     +2    4       value length V
//     +6    N       name, without terminator (compared exactly)
//     +6+N  V       value, as above
//
// Example: a file holding only "REPLY.SEQ" = binary word 7 (25 bytes):
//
//   51 56 45 41                   "QVEA"
//   09 00                         N = 9
//   06 00 00 00                   V = 6
//   52 45 50 4C 59 2E 53 45 51    "REPLY.SEQ"
//   FE FF 02 00 07 00             binary, 2 data bytes, data 07 00
//
// Every length is checked against the bytes that remain before it is
// followed; entries up to the first one that fails a check are used, the
// damaged rest is ignored (and dropped at the next write). The file is
// always rewritten whole, through a temporary file and a rename.

#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qvx {

namespace {

constexpr std::size_t VALUE_TYPE = 0;
constexpr std::size_t VALUE_LENGTH = 2;
constexpr std::size_t VALUE_DATA = 4;
constexpr std::uint16_t VALUE_LENGTH_LONG = 0xFFFF;  // data longer than 65,534 bytes
constexpr std::size_t VALUE_LENGTH_MAX_SHORT = 0xFFFE;

constexpr char COMPANION_MAGIC[4] = {'Q', 'V', 'E', 'A'};
constexpr std::size_t COMPANION_ENTRIES = 4;
constexpr std::size_t ENTRY_NAME_LENGTH = 0;
constexpr std::size_t ENTRY_VALUE_LENGTH = 2;
constexpr std::size_t ENTRY_NAME = 6;
constexpr std::size_t ENTRY_NAME_MAX = 0xFFFF;
constexpr std::uint64_t ENTRY_VALUE_MAX = 0xFFFFFFFF;
// Far beyond any real set of values; a bigger file is not read (nor written).
constexpr off_t COMPANION_MAX_SIZE = 64 * 1024 * 1024;

constexpr const char* XATTR_PREFIX = "user.";

AttributeStore g_store = AttributeStore::Automatic;

using Bytes = std::vector<std::uint8_t>;

struct CompanionEntry {
    std::string name;
    Bytes value;
};

// Appends a little-endian field to a byte vector.
void put16(Bytes& out, std::uint16_t v) {
    out.resize(out.size() + 2);
    putWord(&out[out.size() - 2], v);
}

void put32(Bytes& out, std::uint32_t v) {
    out.resize(out.size() + 4);
    putLong(&out[out.size() - 4], v);
}

// The value bytes for data of a type (see the table above).
Bytes makeValue(std::uint16_t type, const void* data, std::size_t length) {
    Bytes value(VALUE_DATA + length);
    putWord(&value[VALUE_TYPE], type);
    putWord(&value[VALUE_LENGTH],
          length > VALUE_LENGTH_MAX_SHORT ? VALUE_LENGTH_LONG : static_cast<std::uint16_t>(length));
    if (length > 0) std::memcpy(&value[VALUE_DATA], data, length);
    return value;
}

// The whole content of a regular file into *out. False when it does not
// exist, cannot be read or is larger than COMPANION_MAX_SIZE.
bool readWholeFile(const std::string& path, Bytes* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= COMPANION_MAX_SIZE;
    if (ok) {
        out->resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < out->size()) {
            ssize_t n = ::read(fd, out->data() + done, out->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // an error, or the file shrank under us
            done += static_cast<std::size_t>(n);
        }
        out->resize(done);
    }
    ::close(fd);
    return ok;
}

// The entries of a companion file's bytes, up to the first one that fails a
// check. Wrong magic gives none.
std::vector<CompanionEntry> parseCompanion(const Bytes& file) {
    std::vector<CompanionEntry> entries;
    if (file.size() < COMPANION_ENTRIES || std::memcmp(file.data(), COMPANION_MAGIC, sizeof COMPANION_MAGIC) != 0)
        return entries;
    std::size_t pos = COMPANION_ENTRIES;
    while (pos < file.size()) {
        std::size_t left = file.size() - pos;
        if (left < ENTRY_NAME) break;
        const std::uint8_t* entry = file.data() + pos;
        std::size_t nameLength = getWord(entry + ENTRY_NAME_LENGTH);
        std::size_t valueLength = getLong(entry + ENTRY_VALUE_LENGTH);
        if (nameLength == 0 || nameLength > left - ENTRY_NAME) break;
        if (valueLength > left - ENTRY_NAME - nameLength) break;
        const std::uint8_t* name = entry + ENTRY_NAME;
        const std::uint8_t* value = name + nameLength;
        entries.push_back({std::string(reinterpret_cast<const char*>(name), nameLength),
                           Bytes(value, value + valueLength)});
        pos += ENTRY_NAME + nameLength + valueLength;
    }
    return entries;
}

Bytes formatCompanion(const std::vector<CompanionEntry>& entries) {
    Bytes file(COMPANION_MAGIC, COMPANION_MAGIC + sizeof COMPANION_MAGIC);
    for (const CompanionEntry& e : entries) {
        put16(file, static_cast<std::uint16_t>(e.name.size()));
        put32(file, static_cast<std::uint32_t>(e.value.size()));
        file.insert(file.end(), e.name.begin(), e.name.end());
        file.insert(file.end(), e.value.begin(), e.value.end());
    }
    return file;
}

bool writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the companion file at `path` with the entries, or removes it when
// there are none. The new content is written to a temporary file in the same
// directory and renamed over the old one, so a failure leaves the old file
// as it was. `mode` gives the permission bits (those of the main file).
// False on any failure, also when the file would be too large to be read.
bool saveCompanion(const std::string& path, const std::vector<CompanionEntry>& entries, mode_t mode) {
    if (entries.empty()) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    Bytes file = formatCompanion(entries);
    if (file.size() > static_cast<std::size_t>(COMPANION_MAX_SIZE)) return false;
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode & 0666) == 0 && writeAll(fd, file) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

std::vector<CompanionEntry> loadCompanion(const std::string& path) {
    Bytes file;
    if (!readWholeFile(path, &file)) return {};
    return parseCompanion(file);
}

// Sets (value non-null) or removes (value null) one entry of the companion of
// `file`. True when the companion holds the wanted state afterwards.
bool updateCompanion(const char* file, const std::string& name, const Bytes* value, mode_t mode) {
    std::string path = companionPath(file);
    std::vector<CompanionEntry> entries = loadCompanion(path);
    std::size_t removed = std::erase_if(entries, [&](const CompanionEntry& e) { return e.name == name; });
    if (!value && removed == 0) return true;  // nothing to remove: leave the file alone
    if (value) entries.push_back({name, *value});
    return saveCompanion(path, entries, mode);
}

// Errors with which a file system refuses an extended attribute it cannot
// hold at all or not at this size; the value then goes to the companion.
bool refusedByFileSystem(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == E2BIG || error == ENOSPC || error == ERANGE;
}

// The value of extended attribute `xname` of an open file into *out. False
// when it does not exist or cannot be read.
bool readExtended(int fd, const std::string& xname, Bytes* out) {
    // The value may change size between the two calls; try again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::fgetxattr(fd, xname.c_str(), nullptr, 0);
        if (size < 0) return false;
        out->resize(static_cast<std::size_t>(size));
        if (size == 0) return true;
        ssize_t got = ::fgetxattr(fd, xname.c_str(), out->data(), out->size());
        if (got >= 0) {
            out->resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

// Stores a value under `name` for the file at `path`: the shared body of the
// writers. Returns as writeBinaryAttribute; `closeFailure` is the code for a
// failing close (0 when the caller ignores it).
int writeValue(const char* path, const char* name, const Bytes& value, int closeFailure) {
    if (!path) return -1;
    if (!name || !*name || std::strlen(name) > ENTRY_NAME_MAX || value.size() > ENTRY_VALUE_MAX) return -3;
    int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -2;
    }
    if (!S_ISREG(st.st_mode)) {  // a device or pipe has no place for a companion
        ::close(fd);
        return -1;
    }

    std::string xname = std::string(XATTR_PREFIX) + name;
    int rc = 0;
    bool stored = false;
    if (g_store == AttributeStore::Automatic) {
        if (::fsetxattr(fd, xname.c_str(), value.data(), value.size(), 0) == 0) {
            // A stale companion entry is harmless (the extended attribute is
            // read first), so a failure to remove it is not reported.
            updateCompanion(path, name, nullptr, st.st_mode);
            stored = true;
        } else if (!refusedByFileSystem(errno)) {
            rc = -3;
        }
    }
    if (!stored && rc == 0) {
        if (!updateCompanion(path, name, &value, st.st_mode)) {
            rc = -3;
        } else if (::fremovexattr(fd, xname.c_str()) != 0 && errno != ENODATA && !refusedByFileSystem(errno)) {
            rc = -3;  // the old extended attribute would hide the new value
        }
    }
    if (::close(fd) != 0 && rc == 0) rc = closeFailure;
    return rc;
}

}  // namespace

std::vector<std::uint8_t> readAttribute(const char* path, const char* name) {
    if (!path || !name || !*name) return {};
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    Bytes value;
    bool found = readExtended(fd, std::string(XATTR_PREFIX) + name, &value);
    ::close(fd);
    if (found) return value;
    for (CompanionEntry& e : loadCompanion(companionPath(path)))
        if (e.name == name) return std::move(e.value);
    return {};
}

int writeBinaryAttribute(const char* path, const char* name, const void* data, std::size_t length) {
    if (!data && length > 0) return -3;
    return writeValue(path, name, makeValue(ATTR_TYPE_BINARY, data, length), 0);
}

int writeTextAttribute(const char* path, const char* name, const char* text) {
    if (!text) return -3;
    return writeValue(path, name, makeValue(ATTR_TYPE_TEXT, text, std::strlen(text)), -4);
}

void setAttributeStore(AttributeStore store) { g_store = store; }

std::string companionPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "." + path + ".ea";
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".ea";
}
}  // namespace qvx
