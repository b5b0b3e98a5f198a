// message.h - the QWK message record: the 128-byte header block, the
// message last read (CurrentMessage), and reading, status writing and
// compaction of message files (the packet's message file, reply files,
// folder files).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qvx {

struct HeaderIndex;

// Offsets of the header fields (see message.cpp for the layout table).
enum : int {
    QWK_BLOCK = 128,
    HDR_STATUS = 0,      // 1: ' ' '-' public, '*' '+' private ('-' '+' received)
    HDR_NUMBER = 1,      // 7: message number (replies: conference number)
    HDR_DATE = 8,        // 8: MM-DD-YY
    HDR_TIME = 16,       // 5: HH:MM
    HDR_TO = 21,         // 25
    HDR_FROM = 46,       // 25
    HDR_SUBJECT = 71,    // 25
    HDR_PASSWORD = 96,   // 12
    HDR_REFERENCE = 108, // 8
    HDR_BLOCKS = 116,    // 6: blocks of the message, header included
    HDR_ACTIVE = 122,    // 1: ACTIVE_*
    HDR_CONFERENCE = 123,// 2: little-endian
    HDR_LOGICAL = 125,   // 2: little-endian
    HDR_TAG = 127,       // 1: network tag (packets) / status bits (replies, folders)
};

enum : unsigned char {
    QWK_LINE_END = 0xE3,       // ends a line of message text
    ACTIVE_MESSAGE = 0xE1,
    KILLED_MESSAGE = 0xE2,
    UNCOUNTED_MESSAGE = 0xE4,  // stays in the file, not counted
};

// Status bits of a message.
enum : std::uint16_t {
    STATUS_READ = 0x01,
    STATUS_SAVED = 0x02,
    STATUS_REPLIED = 0x04,
    STATUS_KILLED = 0x08,
    STATUS_ARCHIVED = 0x10,
    STATUS_PERMANENT = 0x40,
    STATUS_DEFERRED = 0x80,
};

// Where a message is read from.
enum class MessageSource { Packet, Reply, Folder };

// How readMessage treats the text.
enum TextMode : int {
    TEXT_READ = 0,    // read the text into a fresh buffer
    TEXT_SKIP = 1,    // seek past the text (sequential scans)
    TEXT_HEADER = 2,  // header only; the file stays right after it
};

// Space-padded fields, read and written in one place (little-endian words:
// getWord and its kin of the platform layer).
// Copies at most width bytes of a field (a zero byte ends it early) and
// terminates the copy: dst holds width + 1 bytes. Trailing blanks stay.
void getField(const unsigned char* header, int offset, int width, char* dst);
// Writes text into a field, padded with spaces (cut at width).
void putField(unsigned char* header, int offset, int width, const char* text);
// The block count field as a number; -1 when it is not a positive decimal.
std::int32_t headerBlocks(const unsigned char* header);

// The parsed message last read.
struct CurrentMessage {
    char statusChar = ' ';
    char number[8] = {};
    char date[9] = {};
    char time[6] = {};
    char to[26] = {};
    char toCopy[26] = {};  // kept for the reply dialog
    char from[26] = {};
    char subject[26] = {};
    char password[13] = {};
    char reference[9] = {};
    std::int32_t blocks = 0;
    unsigned char activeFlag = 0;
    std::uint16_t conference = 0;
    std::uint16_t logicalNumber = 0;
    std::uint16_t status = 0;
    std::int64_t offset = 0;            // of the header in its file
    std::unique_ptr<char[]> text;       // zero-terminated; null in modes 1 and 2
    std::int32_t textLength = 0;
    MessageSource source = MessageSource::Packet;
    // The long fields (HEADERS.DAT, QWKE kludge lines), empty where the
    // packet gives none; bytes in the message's encoding. fullTo and its
    // kin give what is shown.
    std::string longTo, longFrom, longSubject;
    std::string messageId, inReplyTo;
    bool utf8 = false;  // header fields and text are UTF-8, not CP437
};

// The message's To, From and Subject as shown: the long field when there
// is one, else the header's field; trailing blanks dropped. Bytes in the
// message's encoding (UTF-8 when m.utf8).
std::string fullTo(const CurrentMessage& m);
std::string fullFrom(const CurrentMessage& m);
std::string fullSubject(const CurrentMessage& m);

// Reads the message at the file position of source's file into
// index->current. The caller positions the file and holds index->fileLock.
// 0; -1 at the end of the file (also a partial header); -2 no memory for
// the text; -3 when the block count is not a positive number or runs past
// the end of the file.
int readMessage(HeaderIndex* index, int textMode, MessageSource source);

// A message file read in large pieces for passes over many messages
// (creating index files, building message lines, searching), in place of
// a seek and two small reads per message. The file's handle may be shared
// with other threads: every refill seeks and reads holding lock (when one
// is given) and nothing else touches the handle. Reads grow while the
// wanted bytes follow the last ones and shrink again after a jump back or
// far ahead, so a conference in any order costs no more than reading its
// messages one by one.
struct ReadAhead {
    std::FILE* file = nullptr;
    std::mutex* lock = nullptr;
    std::vector<unsigned char> buffer;
    std::int64_t start = 0;  // file offset of buffer[0]
    std::size_t filled = 0;  // bytes of buffer holding file data
    std::size_t window = 0;  // size of the next refill
    bool failed = false;     // a seek or read error: the pass ends
};
enum : std::size_t {
    READ_AHEAD_MIN = 4096,
    READ_AHEAD_MAX = 256 * 1024,
};
// Makes the n bytes at offset available and returns them; *got holds how
// many are there (fewer at the end of the file). Null after a seek or read
// error, or when memory runs out. The bytes stay valid until the next call.
const unsigned char* readAhead(ReadAhead& r, std::int64_t offset, std::size_t n, std::size_t* got);
// The file's length, read holding r.lock; -1 when unknown.
std::int64_t readAheadLength(ReadAhead& r);
// Whether a message of `blocks` blocks whose header lies at offset fits a
// file of length bytes: its last block may be cut short (a board that did
// not pad it), a whole missing block means the count is wrong.
bool fitsInFile(std::int64_t offset, std::int32_t blocks, std::int64_t length);
// What readMessage in TEXT_HEADER mode makes of header h, read from offset
// of source's file of length bytes (the file is not touched): 0, or -3 as
// readMessage. Packet statuses are looked up, so the caller holds
// index->fileLock.
int takeHeader(HeaderIndex* index, const unsigned char* h, std::int64_t offset, MessageSource source,
               std::int64_t length);

// Stores status flags in the header of the current message of a reply or
// folder file (packet messages keep theirs in the bookmark table: 0, no
// effect). flags 0 restores a killed message. 0; -1 no memory; -2 the
// header could not be read back or written.
int writeStatus(HeaderIndex* index, std::uint16_t flags, MessageSource source);

// Clears byte 127 (every status bit) of the current message of a reply or
// folder file; a killed message becomes active again. Packet messages: 0,
// no effect. 0; -2 the header could not be read back or written.
int clearHeaderStatus(HeaderIndex* index, MessageSource source);

// Called with each header of passMessageFile whose byte 127 lacks bit 6.
using MessagePassFn = void (*)(const unsigned char* header, void* context);

// One pass over a message file: killed messages are dropped and the file
// compacted; with clearTags a tag byte that is neither 0 nor a space
// becomes a space. Returns the number of messages counted (active flag not
// UNCOUNTED_MESSAGE); -1 when the file cannot be opened for reading and
// writing; -2 when writing fails (the file is then left as it was);
// PASS_DAMAGED when a header could not be read as one: the messages before
// it are passed over as usual, it and everything after it stay byte for
// byte, and the caller must not take the file for an empty one.
enum : int { PASS_DAMAGED = -3 };
int passMessageFile(const char* path, int clearTags, MessagePassFn callback, void* context);
}  // namespace qvx
