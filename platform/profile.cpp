// profile.cpp - the profile store: (application, key) -> bytes, kept in a
// small text file that a person can read and edit.
//
// Format: lines ending in LF (CR LF is read too; blanks at the end of a line
// are ignored).
//
//   LINE                 MEANING
//   # text               comment; so is a blank line
//   [application]        starts the entries of an application: everything
//                        between the "[" and the final "]"; any other line
//                        that begins with "[" ends the application above
//   key=value            an entry of the application above; the key runs to
//                        the first "=", blanks around the value are ignored
//   value: -32768..32767 exactly two bytes, the signed 16-bit little-endian
//                        number they hold, in decimal
//   value: x:hex         any other data: "x:" and two hex digits per byte
//                        (written lowercase, read in either case)
//
// Example: "OPEN." -> "OPEN." = word 39, ".Editor" -> "XPOS" = word -47,
// "MSG." -> "FONT" = the 4 bytes "10.C":
//
//   # qvxpm profile
//   [.Editor]
//   XPOS=-47
//   [MSG.]
//   FONT=x:31302e43
//   [OPEN.]
//   OPEN.=39
//
// Names are kept exactly as given (case, dots, inner blanks). A name that
// holds "]", "=", CR or LF, a key that begins with "#" or "[", and an empty
// name cannot be written. A line that does not parse (no "=", a bad value,
// an entry outside an application) is skipped on reading; it and comments
// are dropped at the next save. A name that appears twice keeps its last
// value. Entries are written sorted by application and key. Every change
// rewrites the whole file through a temporary file in the same directory and
// a rename.

#include "platform/platform.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Entries = std::map<std::string, std::map<std::string, Bytes>>;

constexpr const char* FILE_COMMENT = "# qvxpm profile\n";
constexpr const char* HEX_PREFIX = "x:";
constexpr std::size_t WORD_SIZE = 2;
// A profile is a few KB; anything this large is not one of ours.
constexpr off_t PROFILE_MAX_SIZE = 16 * 1024 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimEnd(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return trimEnd(s);
}

// Whether a name can be written so that it reads back as the same name.
bool validName(const char* name, bool isKey) {
    if (!name || !*name) return false;
    if (isKey && (name[0] == '#' || name[0] == '[')) return false;
    return std::strpbrk(name, "]=\r\n") == nullptr;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes a value text stands for into *out; false when it is malformed.
bool parseValue(std::string_view text, Bytes* out) {
    if (text.starts_with(HEX_PREFIX)) {
        text.remove_prefix(std::strlen(HEX_PREFIX));
        if (text.size() % 2 != 0) return false;
        out->clear();
        for (std::size_t i = 0; i < text.size(); i += 2) {
            int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
            if (high < 0 || low < 0) return false;
            out->push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
        return true;
    }
    int number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < INT16_MIN ||
        number > INT16_MAX)
        return false;
    auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(number));
    out->assign(WORD_SIZE, 0);
    putWord(out->data(), word);
    return true;
}

std::string formatValue(const Bytes& data) {
    if (data.size() == WORD_SIZE)
        return std::to_string(static_cast<std::int16_t>(getWord(data.data())));
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text = HEX_PREFIX;
    for (std::uint8_t b : data) {
        text += DIGITS[b >> 4];
        text += DIGITS[b & 0x0F];
    }
    return text;
}

// The entries of a profile file's text; lines that do not parse are skipped.
Entries parseProfile(std::string_view text) {
    Entries entries;
    std::map<std::string, Bytes>* current = nullptr;
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = trimEnd(text.substr(0, eol));
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            bool header = line.size() > 2 && line.back() == ']';
            current = header ? &entries[std::string(line.substr(1, line.size() - 2))] : nullptr;
            continue;
        }
        std::size_t eq = line.find('=');
        if (!current || eq == 0 || eq == std::string_view::npos) continue;
        Bytes value;
        if (parseValue(trim(line.substr(eq + 1)), &value))
            (*current)[std::string(line.substr(0, eq))] = std::move(value);
    }
    return entries;
}

std::string formatProfile(const Entries& entries) {
    std::string text = FILE_COMMENT;
    for (const auto& [app, keys] : entries) {
        if (keys.empty()) continue;
        text += "[" + app + "]\n";
        for (const auto& [key, value] : keys) text += key + "=" + formatValue(value) + "\n";
    }
    return text;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Replaces the file at path with text: written to a temporary file in the
// same directory, synced and renamed over it, so that the old file stays
// whole until the new one is complete. The file keeps its permissions (a new
// one is private to the user). False on any failure (nothing changed then).
bool saveText(const std::string& path, std::string_view text) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat old;
    bool ok = (::stat(path.c_str(), &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0) && writeAll(fd, text) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

enum class ReadResult { Read, Missing, Unreadable, NotAFile };

// The content of the file at path into *text.
ReadResult readText(const std::string& path, std::string* text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat st;
    ReadResult result = ReadResult::Read;
    if (::fstat(fd, &st) != 0 || st.st_size > PROFILE_MAX_SIZE) result = ReadResult::Unreadable;
    else if (!S_ISREG(st.st_mode)) result = ReadResult::NotAFile;
    char buffer[8192];
    while (result == ReadResult::Read) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || text->size() > static_cast<std::size_t>(PROFILE_MAX_SIZE)) result = ReadResult::Unreadable;
        if (n <= 0) break;
        text->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return result;
}

}  // namespace

struct Profile {
    std::string path;
    Entries entries;
    // False when the file exists but could not be read whole: saving what was
    // read would destroy the rest, so writes fail instead.
    bool writable = true;
};

// Opens the profile at path. A missing file is created (empty) at once; an
// existing file that cannot be read (no permission, too large, a read error)
// opens with what could be read and refuses writes. Null when path is null,
// names a directory or other non-file, or a missing file cannot be created.
// The caller owns the result and ends it with closeProfile.
Profile* openProfile(const char* path) {
    if (!path || !*path) return nullptr;
    auto* profile = new Profile{path, {}, true};
    std::string text;
    switch (readText(profile->path, &text)) {
    case ReadResult::Missing:
        if (!saveText(profile->path, FILE_COMMENT)) {
            delete profile;
            return nullptr;
        }
        break;
    case ReadResult::NotAFile:
        delete profile;
        return nullptr;
    case ReadResult::Unreadable:
        profile->writable = false;
        break;
    case ReadResult::Read:
        break;
    }
    profile->entries = parseProfile(text);
    return profile;
}

void closeProfile(Profile* profile) { delete profile; }

int readProfileData(Profile* profile, const char* app, const char* key, std::vector<std::uint8_t>* out) {
    if (!profile || !app || !key) return 0;
    auto a = profile->entries.find(app);
    if (a == profile->entries.end()) return 0;
    auto k = a->second.find(key);
    if (k == a->second.end()) return 0;
    if (out) *out = k->second;
    return 1;
}

// Sets the entry and saves the profile; when saving fails the entry keeps
// its old state, so memory never holds what the file does not.
int writeProfileData(Profile* profile, const char* app, const char* key, const void* data, std::size_t length) {
    if (!profile || !profile->writable || !validName(app, false) || !validName(key, true) || (!data && length > 0))
        return -1;
    auto& keys = profile->entries[app];
    auto [entry, added] = keys.try_emplace(key);
    Bytes old = std::move(entry->second);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    entry->second.assign(bytes, bytes + length);
    if (saveText(profile->path, formatProfile(profile->entries))) return 0;
    if (added) {
        keys.erase(entry);
        if (keys.empty()) profile->entries.erase(app);
    } else {
        entry->second = std::move(old);
    }
    return -1;
}

// 1 and the value in *out when (app, key) holds exactly two bytes; else 0.
int readProfileWord(Profile* profile, const char* app, const char* key, std::int16_t* out) {
    Bytes data;
    if (!readProfileData(profile, app, key, &data) || data.size() != WORD_SIZE) return 0;
    if (out) *out = static_cast<std::int16_t>(getWord(data.data()));
    return 1;
}

int writeProfileWord(Profile* profile, const char* app, const char* key, std::int16_t value) {
    auto word = static_cast<std::uint16_t>(value);
    std::uint8_t data[WORD_SIZE];
    putWord(data, word);
    return writeProfileData(profile, app, key, data, sizeof data);
}
}  // namespace qvx
