// archive.cpp - the built-in unpacker and packer, chosen by "internal" as
// the unpack or pack command. Packets are read with libarchive (ZIP, LHA,
// RAR and 7-Zip), the kind told by the archive's bytes, never by the
// packet's file name; reply packets are written as ZIP, what boards take
// (a board that wants another kind gets its own pack command in its
// per-board configuration file). ARJ, which libarchive cannot read, is
// named as such, so the user knows to set an unpack command for it.
//
// A packet comes from outside, and the unpacker trusts none of it:
//   - only regular file members are written; links, devices, fifos and
//     directories are passed over;
//   - a member's name is taken as one plain file name: a name with a "/"
//     or "\" (a directory, "../", an absolute name), a control character,
//     ".", ".." or an empty name is passed over, never cut down to
//     something else;
//   - a name lands as UTF-8: Unicode names (the ZIP UTF-8 flag, 7-Zip,
//     RAR's Unicode names, RAR 5) as they are; names in DOS bytes (ZIP
//     without the flag, LHA, RAR's other names) read as code page 437,
//     but for one that is well-formed UTF-8 already (zip on Linux writes
//     UTF-8 names without the flag);
//   - files are opened below the work directory's descriptor without
//     following links;
//   - a member may not grow past the size its header declares, all members
//     together not past the unpack limit or the free space, so that a zip
//     bomb stops at once;
//   - an encrypted member stops the unpack: no password is asked for;
//   - whatever a failed or cancelled unpack wrote is removed again.
#include "packet/packet.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"

namespace qvx {

namespace {

std::atomic<bool> g_holdForTests{false};
std::atomic<bool> g_holdLateForTests{false};
std::mutex g_errorLock;
std::string g_lastError;

void noteError(const std::string& text) {
    std::lock_guard<std::mutex> hold(g_errorLock);
    g_lastError = text;
}

constexpr std::int64_t MB = 1024 * 1024;
// Kept free on the disk: an unpack that would take the last of it is
// stopped before it does.
constexpr std::int64_t kSpareSpace = 4 * MB;

struct ReadArchive {
    archive* a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// A name as UTF-8: as it is when it is UTF-8 already, else read as code
// page 437, what DOS boards write.
std::string nameToUtf8(const char* name) { return isValidUtf8(name) ? std::string(name) : cp437ToUtf8(name); }

// The name a member lands under: one plain file name in UTF-8, or ""
// when the member's name is none. A name that is not UTF-8 is in the DOS
// code page the boards use.
std::string memberFileName(const char* stored) {
    if (!stored || !*stored) return "";
    const std::string name = nameToUtf8(stored);
    if (name == "." || name == ".." || name.size() > 255) return "";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return "";
        // C1 controls (U+0080 to U+009F)
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0) return "";
    }
    return name;
}

// A member's name as the log and the error texts show it: UTF-8, controls
// as "?".
std::string shownName(const char* stored) {
    if (!stored || !*stored) return "(no name)";
    std::string name = nameToUtf8(stored);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return name;
}

// libarchive gives member names in the calling thread's locale. For the
// unpack that is a UTF-8 one, whatever the user's, so that Unicode names
// arrive as UTF-8 and DOS names as their bytes.
struct Utf8Names {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    locale_t previous = utf8 ? uselocale(utf8) : locale_t(0);
    Utf8Names() = default;
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;
    ~Utf8Names() {
        if (!utf8) return;
        uselocale(previous);
        freelocale(utf8);
    }
};

// Whether a file begins as an ARJ archive does (60 EA, then a header size
// of at most 2600).
bool looksLikeArj(const std::string& path) {
    Descriptor in;
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char head[4] = {};
    if (in.fd < 0 || ::read(in.fd, head, sizeof head) != static_cast<ssize_t>(sizeof head)) return false;
    return head[0] == 0x60 && head[1] == 0xEA && (head[2] | head[3] << 8) <= 2600;
}

// What libarchive said of a failure, as words for the user.
std::string damaged(archive* a) {
    const char* text = archive_error_string(a);
    const std::string said = text ? text : "";
    const std::string lower = [&] {
        std::string s = said;
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }();
    if (lower.find("encrypt") != std::string::npos || lower.find("passphrase") != std::string::npos)
        return "the archive is encrypted: no password can be asked for";
    if (lower.find("unrecognized archive format") != std::string::npos)
        return "the archive is damaged or of a kind the built-in unpacker cannot read";
    return said.empty() ? "the archive is damaged" : "the archive is damaged (" + said + ")";
}

void openFormats(archive* a) {
    archive_read_support_format_zip(a);
    archive_read_support_format_lha(a);
    // LHA names have no character set of their own: those of DOS boards.
    archive_read_set_format_option(a, "lha", "hdrcharset", "CP437");
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_7zip(a);
}

}  // namespace

void setUnpackHoldForTests(bool hold) { g_holdForTests = hold; }
void setLateUnpackHoldForTests(bool hold) { g_holdLateForTests = hold; }

std::string lastArchiveError() {
    std::lock_guard<std::mutex> hold(g_errorLock);
    return g_lastError;
}

bool isInternalArchiver(const std::string& commandText) {
    std::size_t start = commandText.find_first_not_of(" \t$!");
    if (start == std::string::npos) return false;
    std::size_t end = commandText.find_first_of(" \t", start);
    return equalsIgnoringCase(std::string_view(commandText).substr(start, end == std::string::npos ? std::string::npos : end - start),
                              "INTERNAL");
}

int unpackArchive(const std::string& archivePath, const std::string& directory, const UnpackRules& rules,
                  std::string* error, std::vector<std::string>* passedOver) {
    std::string why;
    auto fail = [&](const std::string& text) {
        if (why.empty()) why = text;
    };
    Descriptor dir;
    dir.fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) {
        why = "the work directory " + directory + " cannot be entered";
        noteError(why);
        if (error) *error = why;
        return BUILTIN_ARCHIVE_FAILED;
    }
    std::vector<std::string> written;
    bool cancelled = false;
    const Utf8Names utf8Names;
    std::int64_t room = freeSpace(directory);
    room = room < 0 ? INT64_MAX : room - kSpareSpace;
    std::int64_t total = 0;
    // The late member, when one is kept for a second pass: its file is
    // made (at its declared size) in the first, and filled in the second.
    Descriptor late;
    std::string lateName;
    std::int64_t lateDeclared = -1;
    auto isLate = [&](const char* name) {
        return rules.lateMember && name && equalsIgnoringCase(name, rules.lateMember);
    };

    // Copies the member's data to out: never past what its header
    // declared, nor past the limit or the free space.
    auto copyData = [&](archive* a, archive_entry* entry, int out, const std::string& shown, std::int64_t declared,
                        bool isLatePass) {
        std::int64_t size = 0;
        for (;;) {
            const void* block = nullptr;
            std::size_t length = 0;
            la_int64_t offset = 0;
            const int d = archive_read_data_block(a, &block, &length, &offset);
            if (d == ARCHIVE_EOF) break;
            if (d < ARCHIVE_WARN) {
                fail(damaged(a));
                return;
            }
            if (rules.cancel && rules.cancel->load()) {
                cancelled = true;
                return;
            }
            if (offset < 0 || offset > INT64_MAX / 2 || length > static_cast<std::size_t>(INT64_MAX / 4)) {
                fail("the archive is damaged (" + shown + ")");
                return;
            }
            const std::int64_t end = static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(length);
            if (end < size) {
                fail("the archive is damaged (" + shown + ")");
                return;
            }
            if (declared >= 0 && end > declared) {
                fail("the archive is damaged: " + shown + " is larger than declared");
                return;
            }
            // Compared as differences: a forged offset must not overflow.
            if (end - size > rules.limitBytes - total) {
                fail("it would unpack to more than the limit of " + std::to_string(rules.limitBytes / MB) +
                     " MB (UNPACKLIMIT)");
                return;
            }
            if (end - size > room - total) {
                fail("the disk is full");
                return;
            }
            const char* bytes = static_cast<const char*>(block);
            bool ok = true;
            for (std::size_t done = 0; ok && done < length;) {
                const ssize_t n = ::pwrite(out, bytes + done, length - done,
                                           static_cast<off_t>(offset) + static_cast<off_t>(done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) ok = false;
                else done += static_cast<std::size_t>(n);
            }
            if (!ok) {
                fail(errno == ENOSPC ? "the disk is full" : "cannot write " + shown + ": " + std::strerror(errno));
                return;
            }
            total += end - size;
            size = end;
            while ((g_holdForTests || (isLatePass && g_holdLateForTests)) && rules.cancel && !rules.cancel->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (declared >= 0 && size != declared) {
            if (size < declared && ::ftruncate(out, static_cast<off_t>(declared)) == 0 &&
                archive_entry_sparse_count(entry) > 0) {
                size = declared;  // a sparse member's hole at the end
            } else {
                fail("the archive is damaged: " + shown + " is shorter than declared");
                return;
            }
        }
        if (archive_entry_mtime_is_set(entry)) {
            // The member's own time, as unzip gives it: a reply file
            // restored from a reply packet must look older than it.
            const timespec times[2] = {{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)},
                                       {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
            ::futimens(out, times);
        }
    };

    // The first pass writes every member but a late one of a ZIP (whose
    // members can be skipped without reading them); the second, only that.
    for (int pass = 1; pass <= 2 && why.empty() && !cancelled; ++pass) {
        if (pass == 2) {
            if (late.fd < 0) break;
            // From here the early members are the caller's.
            written.assign(1, lateName);
            if (rules.early) rules.early();
        }
        ReadArchive in;
        openFormats(in.a);
        if (archive_read_open_filename(in.a, archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
            fail(looksLikeArj(archivePath) ? "it is an ARJ archive, which the built-in unpacker cannot read"
                                           : damaged(in.a));
            break;
        }
        bool lateSeen = false;
        for (;;) {
            if (rules.cancel && rules.cancel->load()) {
                cancelled = true;
                break;
            }
            archive_entry* entry = nullptr;
            const int r = archive_read_next_header(in.a, &entry);
            if (r == ARCHIVE_EOF) break;
            if (r < ARCHIVE_WARN) {
                fail(damaged(in.a));
                break;
            }
            const char* stored = archive_entry_pathname(entry);
            const std::string shown = shownName(stored);
            const std::string localName = memberFileName(stored);
            const char* name = localName.c_str();
            if (archive_entry_is_encrypted(entry)) {
                fail("the archive is encrypted: no password can be asked for");
                break;
            }
            const bool plain = archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry) &&
                               !archive_entry_symlink(entry) && !localName.empty();
            const std::int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
            if (pass == 2) {
                if (!plain || !isLate(name)) continue;
                if (lateSeen || localName != lateName || declared != lateDeclared) {
                    fail("the archive is damaged (" + shown + ")");
                    break;
                }
                lateSeen = true;
                total -= lateDeclared;  // its room was kept in the first pass
                copyData(in.a, entry, late.fd, shown, declared, true);
                if (!why.empty() || cancelled) break;
                continue;
            }
            if (!plain) {
                if (passedOver) passedOver->push_back(shown);
                continue;
            }
            if (isLate(name) && !lateName.empty()) {
                // Two message files: which one is meant cannot be told.
                fail("the archive is damaged: it holds " + shown + " twice");
                break;
            }
            if (declared > rules.limitBytes - total || declared > room - total) {
                fail(declared > rules.limitBytes - total
                         ? "it would unpack to more than the limit of " + std::to_string(rules.limitBytes / MB) +
                               " MB (UNPACKLIMIT)"
                         : std::string("the disk is full"));
                break;
            }
            Descriptor out;
            out.fd = ::openat(dir.fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (out.fd < 0) {
                fail(errno == ENOSPC ? "the disk is full" : "cannot write " + shown + ": " + std::strerror(errno));
                break;
            }
            bool known = false;
            for (const std::string& w : written) known = known || w == name;
            if (!known) written.push_back(name);
            if (isLate(name)) lateName = name;
            const bool zip = (archive_format(in.a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
            if (isLate(name) && zip && declared >= 0) {
                // Made at its full size now, so that its size is known to
                // whoever looks before the second pass has filled it.
                if (::ftruncate(out.fd, static_cast<off_t>(declared)) != 0) {
                    fail(errno == ENOSPC ? "the disk is full" : "cannot write " + shown + ": " + std::strerror(errno));
                    break;
                }
                total += declared;
                lateDeclared = declared;
                late.fd = out.fd;
                out.fd = -1;
                continue;
            }
            copyData(in.a, entry, out.fd, shown, declared, false);
            if (!why.empty() || cancelled) break;
            const int closed = ::close(out.fd);
            out.fd = -1;
            if (closed != 0) {
                fail(errno == ENOSPC ? "the disk is full" : "cannot write " + shown + ": " + std::strerror(errno));
                break;
            }
        }
        if (pass == 2 && why.empty() && !cancelled && !lateSeen) fail("the archive is damaged (" + lateName + ")");
    }
    if (late.fd >= 0 && why.empty() && !cancelled) {
        const int closed = ::close(late.fd);
        late.fd = -1;
        if (closed != 0) fail(errno == ENOSPC ? "the disk is full" : "cannot write " + lateName + ": " + std::strerror(errno));
    }
    if (why.empty() && !cancelled) {
        // Without a late member, all of it was early.
        if (lateDeclared < 0 && rules.early) rules.early();
        return 0;
    }
    // Nothing of a failed or stopped unpack stays behind.
    for (const std::string& name : written) ::unlinkat(dir.fd, name.c_str(), 0);
    if (cancelled) return ARCHIVE_CANCELLED;
    noteError(why);
    if (error) *error = why;
    return BUILTIN_ARCHIVE_FAILED;
}

int packArchive(const std::string& archivePath, const std::string& directory, const std::vector<std::string>& names,
                std::string* error, const std::vector<std::string>& dropNames) {
    auto failed = [&](const std::string& text) {
        noteError(text);
        if (error) *error = text;
        return BUILTIN_ARCHIVE_FAILED;
    };
    // Written beside the reply packet and renamed over it when complete:
    // a reply packet is never left half written.
    const std::string temporary = archivePath + ".new";
    archive* out = archive_write_new();
    archive_write_set_format_zip(out);
    archive_write_zip_set_compression_deflate(out);
    if (archive_write_open_filename(out, temporary.c_str()) != ARCHIVE_OK) {
        archive_write_free(out);
        return failed("the reply packet " + archivePath + " cannot be written");
    }
    std::string why;
    auto writeMember = [&](archive_entry* entry, const auto& copyData) {
        if (archive_write_header(out, entry) != ARCHIVE_OK) return false;
        return copyData();
    };
    auto sameName = [&](const char* member) {
        for (const std::string& n : names)
            if (member && equalsIgnoringCase(n, member)) return true;
        for (const std::string& n : dropNames)
            if (member && equalsIgnoringCase(n, member)) return true;
        return false;
    };

    // The members an earlier reply packet holds stay in it (as zip keeps
    // them), but for the files packed afresh.
    if (isRegularFile(archivePath)) {
        ReadArchive in;
        archive_read_support_format_zip(in.a);
        if (archive_read_open_filename(in.a, archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
            why = "the reply packet " + fileNameOf(archivePath) + " is damaged";
        } else {
            archive_entry* entry = nullptr;
            for (int r; why.empty() && (r = archive_read_next_header(in.a, &entry)) != ARCHIVE_EOF;) {
                if (r < ARCHIVE_WARN || archive_entry_is_encrypted(entry)) {
                    why = "the reply packet " + fileNameOf(archivePath) + " is damaged";
                    break;
                }
                if (archive_entry_filetype(entry) != AE_IFREG || sameName(archive_entry_pathname(entry))) continue;
                const bool ok = writeMember(entry, [&] {
                    const void* block;
                    std::size_t length;
                    la_int64_t offset;
                    for (int d; (d = archive_read_data_block(in.a, &block, &length, &offset)) != ARCHIVE_EOF;)
                        if (d < ARCHIVE_WARN || archive_write_data(out, block, length) < 0) return false;
                    return true;
                });
                if (!ok) why = "the reply packet " + fileNameOf(archivePath) + " cannot be copied";
            }
        }
    }

    for (std::size_t i = 0; why.empty() && i < names.size(); ++i) {
        const std::string path = joinPath(directory, names[i]);
        Descriptor in;
        in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            why = names[i] + " cannot be read";
            break;
        }
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, fileNameOf(names[i]).c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, st.st_size);
        archive_entry_set_mtime(entry, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        const bool ok = writeMember(entry, [&] {
            char buffer[1 << 16];
            for (;;) {
                const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return false;
                if (n == 0) return true;
                if (archive_write_data(out, buffer, static_cast<std::size_t>(n)) < 0) return false;
            }
        });
        archive_entry_free(entry);
        if (!ok) why = "the reply packet could not be written (is the disk full?)";
    }
    const bool closed = archive_write_close(out) == ARCHIVE_OK;
    archive_write_free(out);
    if (why.empty() && !closed) why = "the reply packet could not be written (is the disk full?)";
    if (why.empty() && replaceFile(temporary, archivePath) != 0) why = "the reply packet could not be replaced";
    if (why.empty()) return 0;
    deleteFile(temporary);
    return failed(why);
}
}  // namespace qvx
