// platform.h - the one door to the operating system.
//
// Everything outside platform/ reaches files, directories, attributes, text
// conversion and the profile store through these plain functions; no other
// directory includes a POSIX or Qt header. Paths use "/" and are handed to the
// system exactly as given (never case-changed).
//
// Files:
//   files.cpp       directory search, wildcards, current directory, copy, move,
//                   delete, free space, case-insensitive lookup, file opening
//   attributes.cpp  named file attributes: user extended attributes, or a
//                   companion file ".<name>.ea" where the file system has none
//   cp437.cpp       code page 437 <-> UTF-8 at the text boundary
//   profile.cpp     the profile store: (application, key) -> bytes
//   process.cpp     child programs; thread priority, the open-file limit;
//                   peak memory of the process (benchmarks)
//   pipes.cpp       message pipes to another program of this user; process ids
//   window_*.cpp    the window layer (window.h) on Qt Widgets: dialogs and
//                   messages, controls, drawing, test driving
//
// Uses no other directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// ---------------------------------------------------------------------------
// Files and directories (files.cpp)

// Attribute bits of a directory entry and of search masks. Normal files are
// always found; hidden (names beginning with "."), system and directory
// entries only when their bit is in the search mask.
enum : unsigned {
    FILE_NORMAL = 0x00,
    FILE_READONLY = 0x01,  // the owner may not write it
    FILE_HIDDEN = 0x02,    // name begins with "."
    FILE_SYSTEM = 0x04,    // neither regular file nor directory (device, fifo, socket)
    FILE_DIRECTORY = 0x10,
    FILE_ARCHIVE = 0x20,   // set on every regular file
};

// One entry found by searchDirectory.
struct FoundFile {
    std::string name;        // file name without directory
    unsigned attributes = 0; // FILE_* bits
    std::uint16_t date = 0;  // last write, packed: (year-1980)<<9 | month<<5 | day
    std::uint16_t time = 0;  // last write, packed: hour<<11 | minute<<5 | second/2
    std::uint64_t size = 0;  // bytes (0 for directories)
};

// Searches a directory with a wildcard pattern such as "*.ndx", "BLT*.*" or
// "work/*.msg" (the directory part, when present, is taken literally).
// "*" matches any run, "?" any one character; letters match in either case;
// a trailing ".*" also matches names without an extension. Entries come in
// the order the system returns them; with FILE_DIRECTORY in the mask "." and
// ".." are included (".." not at the root). Symbolic links are reported as
// what they point to; a dangling link counts as FILE_SYSTEM.
// Returns 0, or -1 when the directory cannot be read (out stays empty).
int searchDirectory(const char* pattern, unsigned attributeMask, std::vector<FoundFile>& out);

// The wildcard test searchDirectory uses (case-insensitive, see above).
bool matchWildcard(const char* pattern, const char* name);

// For a file the reader opens by a fixed name ("Control.Dat", "007.NDX"):
// the path itself when it exists, else the entry of its directory whose name
// equals the last component case-insensitively, else "" .
std::string findFileCaseless(const std::string& path);

// Packs a time in seconds since the epoch (local time) into the date and
// time words of FoundFile; years before 1980 give 1980-01-01.
void packFileTime(std::int64_t seconds, std::uint16_t* date, std::uint16_t* time);

std::string currentDirectory();                    // absolute, "" on failure
bool changeDirectory(const std::string& path);
// dir with a trailing "/" (an empty one stays empty).
std::string withSlash(const std::string& dir);
// The last component of a path: what follows its last "/".
std::string fileNameOf(const std::string& path);
// name below dir; an absolute name, or an empty dir, leaves name as it is.
std::string joinPath(const std::string& dir, const std::string& name);
// The directory that path names, relative ones taken from base: absolute,
// without ".", ".." or links, as the system's current directory shows it;
// "" when it is no directory.
std::string resolveDirectory(const std::string& base, const std::string& path);
bool makeDirectory(const std::string& path);        // an existing directory is fine
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);        // not following a final link
bool namesRegularFile(const std::string& path);     // following links: no fifo, device, directory
std::string homeDirectory();                       // the user's home ($HOME)
std::string executableDirectory();                 // directory of the running program

// Copy the contents of src to dst (replacing dst). 0, or -1 on failure
// (a partial dst is removed).
int copyFile(const std::string& src, const std::string& dst);
// Rename src to dst (replacing dst); across file systems it copies and
// deletes. Named attributes travel with the file. 0, or -1.
int moveFile(const std::string& src, const std::string& dst);
// Puts the finished (written and closed) file temp in place of path: temp
// gets path's mode and named attributes, its data is forced to disk, then
// it is renamed over path and the directory entry forced to disk. temp must
// lie in path's directory. A crash at any moment leaves either the old file
// or the new one whole. 0, or -1 (path untouched, temp removed).
int replaceFile(const std::string& temp, const std::string& path);
// Test hook: a named step of a sequence of file changes. After
// setKillPoint(name) the process kills itself with SIGKILL when it reaches
// killPoint(name), so that a test (in a child process) sees what a crash at
// that step leaves behind. setKillPoint(nullptr) disarms it.
void setKillPoint(const char* name);
void killPoint(const char* name);
// Delete a file and its named attributes. 0, or -1.
int deleteFile(const std::string& path);
// Delete an empty directory. 0, or -1.
int removeDirectory(const std::string& path);
// "Reset to normal": the owner may read and write the file. 0, or -1.
int makeWritable(const std::string& path);
// Last-write time of a file in seconds since the epoch; -1 when unknown.
std::int64_t fileModifiedTime(const std::string& path);
// Bytes free for an unprivileged user on the file system holding path; -1.
std::int64_t freeSpace(const std::string& path);

// Opens a file as a C stream (fopen modes; "t" is accepted and ignored).
// Every file the reader writes is opened here, so that a test can make
// writes fail: see simulateDiskFull.
std::FILE* openFile(const char* path, const char* mode);

// A file's bytes, read-only, mapped into memory: no copy is made and the
// pages are the system's cache, shared with every reader of the file. Only
// for files of the program's own work directory, which nothing rewrites
// while they are open: a file that shrank under a mapping would end the
// process when the lost bytes are touched.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view bytes() const { return {data_, size_}; }

private:
    friend bool mapFile(const std::string&, std::int64_t, MappedFile&, std::int64_t*);
    void release();
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;  // else data_ is a copy, or null
};
// Maps at most the first maxBytes of the regular file at path into out (what
// out held is let go); fileSize, when given, gets the whole file's length.
// Where the system cannot map the file, its bytes are read instead. False
// when path names no regular file or it cannot be read.
bool mapFile(const std::string& path, std::int64_t maxBytes, MappedFile& out, std::int64_t* fileSize = nullptr);

// Writes the stream's buffer out and waits until the system has the bytes
// on disk (a stream without a descriptor of its own is only flushed). 0, or
// -1 when either fails.
int flushToDisk(std::FILE* stream);

// Test hook: streams opened for writing by openFile after this call accept
// `bytes` more bytes in all, then fail every write with ENOSPC. A negative
// value turns the simulation off. Not thread-safe; for tests only.
void simulateDiskFull(std::int64_t bytes);

// ---------------------------------------------------------------------------
// Little-endian fields of the file formats (message headers, index records,
// bookmark tables, attribute values, the profile): read and written here
// only, byte by byte, never by laying a struct over a buffer.

inline std::uint16_t getWord(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void putWord(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline std::uint32_t getLong(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void putLong(unsigned char* p, std::uint32_t v) {
    putWord(p, static_cast<std::uint16_t>(v));
    putWord(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// ---------------------------------------------------------------------------
// Named file attributes (attributes.cpp)
//
// A value is stored as the bytes: type word, length word, data (words
// little-endian). The length word holds the data length, or 0xFFFF when the
// data is longer than 65,534 bytes; readers take the true length from the
// size of the value.

enum : std::uint16_t {
    ATTR_TYPE_BINARY = 0xFFFE,
    ATTR_TYPE_TEXT = 0xFFFD,
};

// The value of attribute `name` of the file (type word, length word, data),
// or an empty vector when the file cannot be opened, the attribute does not
// exist or is empty.
std::vector<std::uint8_t> readAttribute(const char* path, const char* name);

// Stores data under `name` as a binary value. The file's modification time
// does not change. 0; -1 the file cannot be opened for reading and writing;
// -2 the path cannot be queried; -3 the attribute cannot be written.
int writeBinaryAttribute(const char* path, const char* name, const void* data, std::size_t length);

// As writeBinaryAttribute with a text value; -4 when closing fails.
int writeTextAttribute(const char* path, const char* name, const char* text);

// Where attributes go. Automatic uses user extended attributes and falls
// back to the companion file ".<name>.ea" when the file system refuses them
// (or the value is too large for it); CompanionOnly always uses the
// companion file (tests force it to exercise that store).
enum class AttributeStore { Automatic, CompanionOnly };
void setAttributeStore(AttributeStore store);

// The companion file's path for a file: "dir/.name.ea".
std::string companionPath(const std::string& path);

// ---------------------------------------------------------------------------
// Code page 437 (cp437.cpp)
//
// Message data stays CP437 bytes; text the user's own tools read or write is
// UTF-8. Bytes 0x00-0x7F pass unchanged (line ends and tabs stay controls).

char32_t cp437ToUnicode(unsigned char byte);
// As cp437ToUnicode but 0x01-0x1F and 0x7F give their screen glyphs
// (smileys, arrows, the house), for showing message text.
char32_t cp437GlyphToUnicode(unsigned char byte);
std::string cp437ToUtf8(std::string_view bytes);
// Appends one code point below 0x10000 as UTF-8.
void appendUtf8(std::string& out, char32_t c);
// Characters CP437 cannot hold, and malformed UTF-8, become "?".
std::string utf8ToCp437(std::string_view text);
// Length of the well-formed UTF-8 sequence at the start of bytes (1 to 4),
// or 0: overlong forms, surrogates, code points above U+10FFFF and cut
// sequences are not well-formed.
int utf8SequenceLength(std::string_view bytes);
// Whether bytes are well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view bytes);
// Removes ANSI escape sequences (ESC "[" parameters, final letter); an ESC
// followed by anything else is dropped by itself. Board texts are full of
// colour codes that mean nothing outside a terminal.
std::string stripAnsiSequences(std::string_view bytes);
// Bytes of text that hold its first characters (code points, not bytes);
// a sequence is never cut, and a byte that starts no valid sequence counts
// as one character.
std::size_t utf8PrefixLength(std::string_view text, std::size_t characters);
// The first characters of a UTF-8 text, as utf8PrefixLength counts them.
std::string firstCharacters(const std::string& utf8, std::size_t characters);
// ASCII letters compared without their case; every other byte as it is
// (names, keys and commands from files that may be written in any case).
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

// ---------------------------------------------------------------------------
// Profile store (profile.cpp)
//
// A small text file of (application, key) -> data entries; see profile.cpp
// for its format. Every write is saved at once (written beside the file and
// renamed over it), so a crash never leaves half a profile.

struct Profile;

// Opens the profile at path, creating an empty one when it does not exist.
// An unreadable or malformed file opens with what could be read. Null when
// the file cannot be created.
Profile* openProfile(const char* path);
void closeProfile(Profile* profile);
// 1 and the data in *out when (app, key) exists, else 0 (also for null).
int readProfileData(Profile* profile, const char* app, const char* key, std::vector<std::uint8_t>* out);
// 0, or -1 when the profile is null or cannot be saved.
int writeProfileData(Profile* profile, const char* app, const char* key, const void* data, std::size_t length);
// 16-bit values (stored as two little-endian bytes).
int readProfileWord(Profile* profile, const char* app, const char* key, std::int16_t* out);
int writeProfileWord(Profile* profile, const char* app, const char* key, std::int16_t value);

// ---------------------------------------------------------------------------
// The process (process.cpp)

// PATH without its empty and relative entries (never the current
// directory); a plain default when nothing is left.
std::string searchPath();
// Full path of an executable program: name itself when it holds a "/",
// else the first match in searchPath(); "" when there is none.
std::string findExecutable(const std::string& name);
// Runs argv[0] (found with findExecutable) with the argument vector, its
// standard input empty, in directory ("" : this process's), and waits for
// it. The child runs in a session of its own, without a controlling
// terminal, so that nothing it asks (a password) can wait for an answer. Its exit code; 128 + the signal that ended it; -1 when it could not
// be started (a directory that cannot be entered included).
int runAndWait(const std::vector<std::string>& argv, const std::string& directory = "");
// A child program that another thread may stop while runAndWait waits for
// it: stop() kills the child's whole process group (the archiver and
// whatever it started), also when it comes before the start.
class ChildHandle {
public:
    void stop();
    bool stopped() const;

private:
    friend int runAndWait(const std::vector<std::string>&, const std::string&, ChildHandle*);
    mutable std::mutex lock_;
    int pid_ = 0;  // while running
    bool stopRequested_ = false;
};
// As runAndWait; handle, when given, can stop the child from another thread
// (the result is then 128 + SIGKILL).
int runAndWait(const std::vector<std::string>& argv, const std::string& directory, ChildHandle* handle);
// As runAndWait, with input as the program's standard input (a program
// that stops reading early does not harm this process). Its exit code; 128
// + signal; -1 when it could not be started.
int runWithInput(const std::vector<std::string>& argv, const std::string& input, const std::string& directory = "");
// Starts argv[0] without waiting and without keeping it as our child.
// 0, or -1 when it could not be started.
int startDetached(const std::vector<std::string>& argv);

// Makes the calling thread yield to the others: its scheduling priority is
// lowered by steps (a nice value of its own); best effort, failures ignored.
void lowerThreadPriority(int steps);
// How many files the process may hold open at once: the soft limit, raised
// to the hard one first when the system allows. -1 when unknown.
long openFileLimit();

// Starts measuring the peak resident memory afresh from the current size.
void resetPeakMemory();
// Peak resident memory since the start or the last reset; -1 when unknown.
std::int64_t peakMemoryBytes();

// ---------------------------------------------------------------------------
// Message pipes (pipes.cpp)
//
// A pipe to another program of this user that listens on a Unix domain
// socket of type SOCK_SEQPACKET: each write is one message at the other end.

// Where such sockets live: $XDG_RUNTIME_DIR when it is an absolute path,
// else "/tmp".
std::string runtimeDirectory();
// Connects to the socket at path. A handle (>= 0), or a negative errno:
// -ENOENT or -ECONNREFUSED when nobody listens there, -EACCES when the
// listener is another user's (its file names would leak), -ENAMETOOLONG
// when the path does not fit a socket address.
int openMessagePipe(const std::string& path);
// Sends text, without terminator, as one message. 0, or -1 when it did not
// go through whole (the other program went away: no signal is raised).
int writeMessagePipe(int handle, std::string_view text);
// 0, or -1 for a bad handle.
int closeMessagePipe(int handle);

// This process's id and its parent's.
int processId();
int parentProcessId();
}  // namespace qvx

#include "platform/window.h"
