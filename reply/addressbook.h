// addressbook.h - the address book's files and the logic beside its
// dialogs: reading, looking up and rewriting entries, and the entry
// proposed for the sender of a message.
//
// Two UTF-8 text files in the home directory: "qvx.adr" (scope G, every
// board) and "<board>.adr" (scope L, that board's; the board's identifier
// made safe for a file name). Lines end with a line feed (a carriage return
// before it is ignored). A line starting with ";" is a comment, an empty
// line is allowed, every other line is one entry of seven fields separated
// by "|":
//
//   FIELD  MEANING
//   1      tag: the short name an entry is looked up by, any letter case
//   2      description, shown in the lookup list
//   3      to: the addressee's name
//   4      conference: "I" Internet, "N" netmail, else a number ("007")
//   5      private: "Y" private, "N" public
//   6      template: the reply template section for messages to it
//   7      first line: of the message text, usually the network address
//
//   Example: "jd|John Doe - Internet|John Doe|I|Y|Internet|jd@example.org"
//
// A missing trailing field reads as empty. Every change rewrites the whole
// file: the new text goes to "qvx$$adr.tmp" beside it, is flushed to disk,
// the old file is copied to the name with ".old" for its extension, and
// the temporary file is renamed over the old one; a failed step (a full
// disk) leaves the old file as it was.
#pragma once

#include <string>
#include <vector>

namespace qvx {

struct AppConfig;
struct HeaderIndex;

enum : char { SCOPE_GLOBAL = 'G', SCOPE_LOCAL = 'L' };

struct AddressEntry {
    std::string tag, description, to, conference;
    char privateFlag = 'Y';  // 'Y' private, 'N' public
    std::string templateName, firstLine;
};

// Where the two files are: global "<home>/qvx.adr", local
// "<home>/<safe board name>.adr" (empty when there is no board, or when
// the board's name would give the global file itself).
struct AddressBookFiles {
    std::string global;
    std::string local;
    const std::string& of(char scope) const { return scope == SCOPE_LOCAL ? local : global; }
};
AddressBookFiles addressBookFiles(const std::string& homeDirectory, const std::string& bbsId);

// The backup name of a rewritten file: its extension replaced by ".old".
std::string addressBackupName(const std::string& path);

// An entry from a file line (fields after the n-th "|"; missing ones
// empty; the private field's first character, 'Y' when empty) and back,
// as "%s|%s|%s|%s|%c|%s|%s".
AddressEntry parseAddressEntry(const std::string& line);
std::string formatAddressEntry(const AddressEntry& entry);
// The tag of a file line: the text before its first "|".
std::string addressLineTag(const std::string& line);

// Whether an entry can be written: a tag, and no field holding "|" or a
// line end (either would break the file's lines and fields). false with a
// message for the user in *error.
bool checkAddressEntry(const AddressEntry& entry, std::string* error);

// One entry as the lookup list shows it.
struct ListedAddress {
    char scope = SCOPE_GLOBAL;
    std::string tag;  // whole, as in the file
    std::string description;
    std::string line;  // the file line
    // "%c%-15s %s": scope, tag padded to 15 characters, description.
    std::string listText() const;
};
// The entries of the local file, then those of the global one; comments,
// empty lines and lines without "|" are left out. Missing files give none.
std::vector<ListedAddress> listAddressEntries(const AddressBookFiles& files);

// Looks a tag up (any letter case), in the local file first, then in the
// global one; comments and empty lines are never entries. 1 with the file
// line in *line and its scope in *scope (either may be null); 0 when no
// file has it.
int findAddressEntry(const AddressBookFiles& files, const std::string& tag, std::string* line, char* scope = nullptr);
// The same in one file only.
int findAddressEntryIn(const std::string& path, const std::string& tag, std::string* line);

// Rewrites a file (see the top of this file): comments are kept, runs of
// empty lines become one, the first entry whose tag is tag (any case) is
// replaced by newLine, or removed when newLine is empty; when none has the
// tag, a non-empty newLine is appended. A missing file is created. 0; -1
// with the reason in *error (the file unchanged).
int replaceAddressEntry(const std::string& path, const std::string& newLine, const std::string& tag,
                        std::string* error = nullptr);
// Adds a line at the end of the file, through the same rewrite. 0; -1 with
// the reason in *error.
int appendAddressEntry(const std::string& path, const std::string& line, std::string* error = nullptr);

// The conference an entry's conference field stands for: "I"/"i" the
// configured Internet conference, "N"/"n" the netmail conference, digits
// their number. -1 for another text, or a letter whose conference is not
// configured.
int addressConferenceNumber(const std::string& conference, const AppConfig& config);

// What the sender of the message read (the addressee when the replies are
// open) proposes as an entry (UTF-8, scope global): the initials as the
// tag, the name, and for a network address found in the message an
// Internet, netmail or RIME entry addressed to it, else a public entry in
// the message's conference. targetAddress ends empty.
AddressEntry senderAddressEntry(HeaderIndex* index, const AppConfig& config);
}  // namespace qvx
