// addressbook.cpp - the address book files (layout in addressbook.h):
// reading, lookup, the atomic rewrite, and the entry proposed for a
// message's sender.
#include "reply/addressbook.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "reply/templates.h"

namespace qvx {

namespace {

constexpr char kTempName[] = "qvx$$adr.tmp";
constexpr char kBackupTempName[] = "qvx$$old.tmp";
constexpr int kFieldCount = 7;

bool isComment(const std::string& line) { return !line.empty() && line[0] == ';'; }

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The lines of a file without their line ends (and a leading UTF-8 byte
// order mark). false when the file exists but cannot be read; a missing
// file is an empty one.
bool readLines(const std::string& path, std::vector<std::string>& lines, bool* exists = nullptr) {
    lines.clear();
    if (exists) *exists = false;
    if (path.empty() || !isRegularFile(path)) return true;
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return false;
    if (exists) *exists = true;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) return false;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

std::string trimBlanks(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int rewriteFailed(std::string* error, const std::string& message, const std::string& temp) {
    if (!temp.empty()) deleteFile(temp);
    if (error) *error = message;
    return -1;
}

// The rewrite itself: the new lines replace the file as one step.
int writeLinesAtomically(const std::string& path, const std::vector<std::string>& lines, bool existed,
                         std::string* error) {
    const std::string temp = directoryOf(path) + kTempName;
    std::FILE* f = openFile(temp.c_str(), "wb");
    if (!f) return rewriteFailed(error, "Cannot create " + temp + ": " + std::strerror(errno), "");
    bool ok = true;
    for (const std::string& line : lines) {
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fputc('\n', f) == EOF) {
            ok = false;
            break;
        }
    }
    if (ok && flushToDisk(f) != 0) ok = false;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) return rewriteFailed(error, "Cannot write " + fileNameOf(path) + " (disk full?); it is unchanged", temp);
    // The backup is made beside its place and renamed too, so that a
    // failed copy leaves the previous backup as well.
    if (existed) {
        const std::string backup = addressBackupName(path);
        const std::string backupTemp = directoryOf(path) + kBackupTempName;
        if (copyFile(path, backupTemp) != 0 || moveFile(backupTemp, backup) != 0) {
            deleteFile(backupTemp);
            return rewriteFailed(
                error, "Cannot write " + fileNameOf(backup) + " (disk full?); " + fileNameOf(path) + " is unchanged",
                temp);
        }
    }
    if (moveFile(temp, path) != 0)
        return rewriteFailed(error, "Cannot replace " + fileNameOf(path) + "; it is unchanged", temp);
    return 0;
}

// Control characters from a packet's fields never reach an entry (a line
// end would split the file's line).
void stripControls(std::string& s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
}

}  // namespace

AddressBookFiles addressBookFiles(const std::string& homeDirectory, const std::string& bbsId) {
    AddressBookFiles files;
    files.global = joinPath(homeDirectory, "qvx.adr");
    if (!bbsId.empty()) {
        files.local = joinPath(homeDirectory, safeFileNamePart(bbsId) + ".adr");
        if (files.local == files.global) files.local.clear();
    }
    return files;
}

std::string addressBackupName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".old";
    return path.substr(0, dot) + ".old";
}

AddressEntry parseAddressEntry(const std::string& line) {
    std::string fields[kFieldCount];
    std::size_t start = 0;
    for (int n = 0; n < kFieldCount && start <= line.size(); ++n) {
        std::size_t bar = line.find('|', start);
        // The last field takes the rest, so no text of the line is lost.
        if (bar == std::string::npos || n == kFieldCount - 1) {
            fields[n] = line.substr(start, n == kFieldCount - 1 ? std::string::npos : bar - start);
            if (bar == std::string::npos) break;
        } else {
            fields[n] = line.substr(start, bar - start);
        }
        start = bar + 1;
    }
    AddressEntry e;
    e.tag = fields[0];
    e.description = fields[1];
    e.to = fields[2];
    e.conference = fields[3];
    e.privateFlag = fields[4].empty() ? 'Y' : static_cast<char>(std::toupper(static_cast<unsigned char>(fields[4][0])));
    e.templateName = fields[5];
    e.firstLine = fields[6];
    return e;
}

std::string formatAddressEntry(const AddressEntry& e) {
    return e.tag + "|" + e.description + "|" + e.to + "|" + e.conference + "|" + std::string(1, e.privateFlag) + "|" +
           e.templateName + "|" + e.firstLine;
}

std::string addressLineTag(const std::string& line) { return line.substr(0, line.find('|')); }

bool checkAddressEntry(const AddressEntry& e, std::string* error) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"Tag", &e.tag},
        {"Description", &e.description},
        {"To", &e.to},
        {"Conference", &e.conference},
        {"Template", &e.templateName},
        {"First line", &e.firstLine},
    };
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    if (trimBlanks(e.tag).empty()) return fail("An address book entry needs a tag.");
    if (e.tag[0] == ';') return fail("A tag may not begin with \";\".");
    for (const auto& [name, text] : fields)
        if (text->find_first_of("|\r\n") != std::string::npos)
            return fail(std::string(name) + ": \"|\" and line ends cannot be stored in the address book.");
    if (e.privateFlag == '|' || e.privateFlag == '\n' || e.privateFlag == '\r' || e.privateFlag == 0)
        return fail("Private: must be Y or N.");
    return true;
}

std::string ListedAddress::listText() const {
    std::string text(1, scope);
    text += tag;
    // Padded by characters, not bytes: tags are UTF-8.
    std::size_t characters = 0;
    for (unsigned char c : tag)
        if ((c & 0xC0) != 0x80) ++characters;
    if (characters < 15) text.append(15 - characters, ' ');
    return text + " " + description;
}

std::vector<ListedAddress> listAddressEntries(const AddressBookFiles& files) {
    std::vector<ListedAddress> out;
    for (char scope : {SCOPE_LOCAL, SCOPE_GLOBAL}) {
        std::vector<std::string> lines;
        readLines(files.of(scope), lines);
        for (const std::string& line : lines) {
            if (line.empty() || isComment(line) || line.find('|') == std::string::npos) continue;
            const AddressEntry e = parseAddressEntry(line);
            out.push_back({scope, e.tag, e.description, line});
        }
    }
    return out;
}

int findAddressEntryIn(const std::string& path, const std::string& tag, std::string* line) {
    std::vector<std::string> lines;
    readLines(path, lines);
    for (const std::string& l : lines) {
        if (l.empty() || isComment(l)) continue;
        if (equalsIgnoringCase(addressLineTag(l), tag)) {
            if (line) *line = l;
            return 1;
        }
    }
    return 0;
}

int findAddressEntry(const AddressBookFiles& files, const std::string& tag, std::string* line, char* scope) {
    for (char s : {SCOPE_LOCAL, SCOPE_GLOBAL}) {
        if (findAddressEntryIn(files.of(s), tag, line)) {
            if (scope) *scope = s;
            return 1;
        }
    }
    return 0;
}

int replaceAddressEntry(const std::string& path, const std::string& newLine, const std::string& tag,
                        std::string* error) {
    if (path.empty()) return rewriteFailed(error, "No address book file for this board", "");
    std::vector<std::string> old;
    bool existed = false;
    if (!readLines(path, old, &existed))
        return rewriteFailed(error, "Cannot read " + fileNameOf(path) + ": " + std::strerror(errno), "");
    std::vector<std::string> lines;
    bool replaced = false, lastEmpty = false;
    for (const std::string& line : old) {
        if (line.empty()) {
            if (!lastEmpty) lines.push_back(line);
            lastEmpty = true;
            continue;
        }
        lastEmpty = false;
        if (!replaced && !tag.empty() && !isComment(line) && equalsIgnoringCase(addressLineTag(line), tag)) {
            replaced = true;
            if (!newLine.empty()) lines.push_back(newLine);
            continue;
        }
        lines.push_back(line);
    }
    if (!replaced && !newLine.empty()) lines.push_back(newLine);
    return writeLinesAtomically(path, lines, existed, error);
}

int appendAddressEntry(const std::string& path, const std::string& line, std::string* error) {
    // No tag matches the empty one: the line goes to the end.
    return replaceAddressEntry(path, line, "", error);
}

int addressConferenceNumber(const std::string& conference, const AppConfig& config) {
    const std::string c = trimBlanks(conference);
    if (c.empty()) return -1;
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(c[0])));
    if (first == 'I') return config.internetConference >= 0 ? config.internetConference : -1;
    if (first == 'N') return config.netmailConference >= 0 ? config.netmailConference : -1;
    if (!std::isdigit(static_cast<unsigned char>(c[0]))) return -1;
    long n = 0;
    for (char d : c) {
        if (!std::isdigit(static_cast<unsigned char>(d))) break;
        n = n * 10 + (d - '0');
        if (n > 65535) return -1;
    }
    return static_cast<int>(n);
}

AddressEntry senderAddressEntry(HeaderIndex* index, const AppConfig& config) {
    enum class Kind { Public, Internet, Netmail, Rime };
    CurrentMessage& m = index->current;
    const bool reply = index->conf.replyMode;

    // The person: the addressee of one's own reply, else the sender.
    std::string nameCp437 = trimBlanks(std::string(reply ? m.to : m.from, strnlen(reply ? m.to : m.from, 25)));
    std::string forInitials = nameCp437;
    std::string tag = cp437ToUtf8(quoteInitials(forInitials));
    std::string name = cp437ToUtf8(nameCp437);
    stripControls(name);
    stripControls(tag);

    int conference = m.conference;
    Kind kind = Kind::Public;
    std::string address;
    if (reply) {
        // A reply keeps its conference in the number field and its address
        // in its first line.
        conference = static_cast<int>(std::max<std::int64_t>(0, leadingNumber(m.number)));
        std::string first;
        textLine(&first, 1, 0, index);
        // The text from `from` up to the first `end` after it (all of it
        // when there is none).
        auto upTo = [&first](std::size_t from, char end) {
            const std::size_t stop = first.find(end, from);
            return first.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
        };
        if (first.compare(0, 3, "To:") == 0) {
            const std::size_t start = first.find_first_not_of(' ', 3);
            address = start == std::string::npos ? std::string() : first.substr(start);
        } else if (first.compare(0, 2, "->") == 0) {
            address = first.substr(2);
            kind = Kind::Rime;
        } else if (first.compare(0, 2, "@>") == 0) {
            address = upTo(2, '@');
        } else if (first.compare(0, 1, "(") == 0) {
            address = upTo(1, ')');
        }
        address = cp437ToUtf8(trimBlanks(address));
        if (kind != Kind::Rime) {
            if (conference == config.internetConference)
                kind = Kind::Internet;
            else if (conference == config.netmailConference)
                kind = Kind::Netmail;
            else if (address.empty())
                kind = Kind::Public;  // nothing to address: as a public entry
            else if (address.size() > 1 && address[1] == ':' && address.find('/') != std::string::npos)
                kind = Kind::Netmail;
            else
                kind = Kind::Internet;
        }
    } else {
        // The address macros look for the address in the message; what an
        // earlier message left in targetAddress, and the case and column
        // state of a template, must not take part.
        MacroState& state = macroState();
        const MacroState saved = state;
        const std::pair<const char*, Kind> macros[] = {
            {"@RimeSiteNo@", Kind::Rime}, {"@Fidonet@", Kind::Netmail}, {"@Internet@", Kind::Internet}};
        for (const auto& [macro, k] : macros) {
            state = MacroState{};
            std::string value = macro;
            expandMacros(value, index, config);
            if (!value.empty() && value != macro) {
                kind = k;
                address = value;
                break;
            }
        }
        state = saved;
        state.targetAddress.clear();
    }
    stripControls(address);

    AddressEntry e;
    switch (kind) {
    case Kind::Internet: e = {tag, name + " - Internet", name, "I", 'Y', "Internet", lowerCase(address)}; break;
    case Kind::Netmail: e = {tag, name + " - Netmail", name, "N", 'Y', "Netmail", address}; break;
    case Kind::Rime: e = {tag, name + " - Rime", name, std::to_string(conference), 'Y', "Rime", address}; break;
    case Kind::Public: e = {tag, name + " - Public", name, std::to_string(conference), 'N', "Default", "N/A"}; break;
    }
    macroState().targetAddress.clear();
    return e;
}
}  // namespace qvx
