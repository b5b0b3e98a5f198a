// message.cpp - the QWK message record: reading a message into
// HeaderIndex::current, writing status back into reply and folder files,
// and the compacting pass over a whole message file.
//
// A message file is a run of 128-byte blocks. Block 0 is the file's title
// and is never interpreted; messages start at byte 128. Each message is one
// header block followed by its text blocks (lines end with 0xE3, the last
// block is filled with spaces or zero bytes).
//
// The header block (text fields ASCII, space-padded, not zero-terminated):
//
//   OFFSET  SIZE  MEANING
//   0       1     HDR_STATUS     ' ' '-' public, '*' '+' private ('-' '+' received)
//   1       7     HDR_NUMBER     message number, decimal (replies: conference)
//   8       8     HDR_DATE       MM-DD-YY; a byte 0x96 at offset 13 reads as '-'
//   16      5     HDR_TIME       HH:MM
//   21      25    HDR_TO
//   46      25    HDR_FROM
//   71      25    HDR_SUBJECT
//   96      12    HDR_PASSWORD
//   108     8     HDR_REFERENCE  number of the message answered, decimal
//   116     6     HDR_BLOCKS     blocks of the message, header included, decimal
//   122     1     HDR_ACTIVE     0xE1 active, 0xE2 killed, 0xE4 kept but not counted
//   123     2     HDR_CONFERENCE conference number, little-endian
//   125     2     HDR_LOGICAL    logical message number, little-endian
//   127     1     HDR_TAG        packets: network tag; reply/folder files: status bits
//
// Example: message 42 of 03-15-24 21:04 from SAM SYSOP to ALL, subject
// "Hello", one text block, conference 7, logical number 1:
//
//   0    20                                   ' '
//   1    34 32 20 20 20 20 20                 "42     "
//   8    30 33 2D 31 35 2D 32 34              "03-15-24"
//   16   32 31 3A 30 34                       "21:04"
//   21   41 4C 4C 20 .. 20                    "ALL" + 22 blanks
//   46   53 41 4D 20 53 59 53 4F 50 20 .. 20  "SAM SYSOP" + 16 blanks
//   71   48 65 6C 6C 6F 20 .. 20              "Hello" + 20 blanks
//   96   20 .. 20                             12 blanks
//   108  20 .. 20                             8 blanks
//   116  32 20 20 20 20 20                    "2     "
//   122  E1                                   active
//   123  07 00                                conference 7
//   125  01 00                                logical 1
//   127  20                                   no tag
//
// and its text block: 48 69 E3 20 .. 20 ("Hi", line end, 125 blanks).

#include "msgbase/msgbase.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace qvx {

namespace {

enum : int {
    DATE_SECOND_SEPARATOR = 5,  // in the date field; offset 13 of the header
    WIDTH_NUMBER = 7,
    WIDTH_DATE = 8,
    WIDTH_TIME = 5,
    WIDTH_NAME = 25,  // To, From, Subject
    WIDTH_PASSWORD = 12,
    WIDTH_REFERENCE = 8,
    WIDTH_BLOCKS = 6,
    TEXT_SLACK = 10,  // extra bytes behind a message text
};

constexpr unsigned char DASH_0x96 = 0x96;  // some doors write this for '-'
constexpr std::uint16_t LARGE_CONFERENCE = 8192;
constexpr unsigned char TAG_NO_NOTICE = 0x40;  // passMessageFile skips its callback

std::FILE* sourceFile(HeaderIndex* index, MessageSource source) {
    switch (source) {
    case MessageSource::Packet: return packetMessageFile(index);
    case MessageSource::Reply: return index->replyFile;
    case MessageSource::Folder: return index->folderFile;
    }
    return nullptr;
}

// The length of an open stream; its position is kept. -1 when unknown.
std::int64_t streamLength(std::FILE* f) {
    long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(f);
    if (std::fseek(f, at, SEEK_SET) != 0) return -1;
    return end;
}

// Copies count bytes (all to the end when count < 0) from in to out.
// False when a write fails or the input ends early.
bool copyBytes(std::FILE* in, std::FILE* out, std::int64_t count) {
    std::vector<char> buffer(1 << 16);
    while (count != 0) {
        std::size_t want = buffer.size();
        if (count > 0 && static_cast<std::uint64_t>(count) < want) want = static_cast<std::size_t>(count);
        std::size_t got = std::fread(buffer.data(), 1, want, in);
        if (got == 0) return count < 0 && !std::ferror(in);
        if (std::fwrite(buffer.data(), 1, got, out) != got) return false;
        if (count > 0) count -= static_cast<std::int64_t>(got);
    }
    return true;
}

void takeLongFields(CurrentMessage& m, const LongFields& fields) {
    m.longTo = fields.to;
    m.longFrom = fields.from;
    m.longSubject = fields.subject;
    m.messageId = fields.messageId;
    m.inReplyTo = fields.inReplyTo;
    m.utf8 = fields.utf8;
}

}  // namespace

// ---------------------------------------------------------------------------
// Field helpers

void getField(const unsigned char* header, int offset, int width, char* dst) {
    int n = 0;
    while (n < width && header[offset + n] != 0) {
        dst[n] = static_cast<char>(header[offset + n]);
        ++n;
    }
    dst[n] = '\0';
}

void putField(unsigned char* header, int offset, int width, const char* text) {
    int n = 0;
    for (; text && n < width && text[n]; ++n) header[offset + n] = static_cast<unsigned char>(text[n]);
    for (; n < width; ++n) header[offset + n] = ' ';
}

// Leading blanks, at least one digit, then only blanks or zero bytes: doors
// write "%-6d", some pad with zeros. Anything else is no count.
std::int32_t headerBlocks(const unsigned char* header) {
    const unsigned char* field = header + HDR_BLOCKS;
    int i = 0;
    while (i < WIDTH_BLOCKS && field[i] == ' ') ++i;
    std::int32_t value = 0;
    int digits = 0;
    for (; i < WIDTH_BLOCKS && field[i] >= '0' && field[i] <= '9'; ++i, ++digits) value = value * 10 + (field[i] - '0');
    for (; i < WIDTH_BLOCKS; ++i)
        if (field[i] != ' ' && field[i] != 0) return -1;
    return digits > 0 && value > 0 ? value : -1;
}

// ---------------------------------------------------------------------------
// Reading

bool fitsInFile(std::int64_t offset, std::int32_t blocks, std::int64_t length) {
    std::int64_t end = offset + static_cast<std::int64_t>(blocks) * QWK_BLOCK;
    return end - length < QWK_BLOCK;
}

int takeHeader(HeaderIndex* index, const unsigned char* h, std::int64_t offset, MessageSource source,
               std::int64_t length) {
    CurrentMessage& m = index->current;
    m.text.reset();
    m.textLength = 0;
    m.longTo.clear();
    m.longFrom.clear();
    m.longSubject.clear();
    m.messageId.clear();
    m.inReplyTo.clear();
    m.utf8 = false;
    m.offset = offset;
    m.source = source;
    m.statusChar = static_cast<char>(h[HDR_STATUS]);
    getField(h, HDR_NUMBER, WIDTH_NUMBER, m.number);
    getField(h, HDR_DATE, WIDTH_DATE, m.date);
    if (static_cast<unsigned char>(m.date[DATE_SECOND_SEPARATOR]) == DASH_0x96) m.date[DATE_SECOND_SEPARATOR] = '-';
    getField(h, HDR_TIME, WIDTH_TIME, m.time);
    getField(h, HDR_TO, WIDTH_NAME, m.to);
    std::memcpy(m.toCopy, m.to, sizeof m.toCopy);
    getField(h, HDR_FROM, WIDTH_NAME, m.from);
    getField(h, HDR_SUBJECT, WIDTH_NAME, m.subject);
    getField(h, HDR_PASSWORD, WIDTH_PASSWORD, m.password);
    getField(h, HDR_REFERENCE, WIDTH_REFERENCE, m.reference);
    m.activeFlag = h[HDR_ACTIVE];
    m.conference = getWord(h + HDR_CONFERENCE);
    // Doors of small boards leave garbage in the high byte.
    if (m.conference >= LARGE_CONFERENCE && !index->largeConfNumbers) m.conference &= 0xFF;
    m.logicalNumber = getWord(h + HDR_LOGICAL);

    std::int32_t blocks = headerBlocks(h);
    m.blocks = blocks > 0 ? blocks : 0;
    if (blocks <= 0) return -3;
    if (length < 0 || !fitsInFile(offset, blocks, length)) return -3;

    if (source == MessageSource::Packet) {
        // 32-bit keys: a file over 8 MB has header blocks beyond 65535.
        m.status = bookmarkGet(index, static_cast<std::uint32_t>(offset / QWK_BLOCK));
    } else {
        m.status = h[HDR_TAG];
        if (m.activeFlag != KILLED_MESSAGE) m.status &= static_cast<std::uint16_t>(~STATUS_KILLED);
    }
    return 0;
}

// The block count is checked against the file's length before anything is
// allocated, so a corrupt count costs nothing.
int readMessage(HeaderIndex* index, int textMode, MessageSource source) {
    CurrentMessage& m = index->current;
    m.text.reset();
    m.textLength = 0;
    std::FILE* f = sourceFile(index, source);
    if (!f) return -1;
    long at = std::ftell(f);
    if (at < 0) return -1;
    unsigned char h[QWK_BLOCK];
    // A partial header (a file whose length is no multiple of 128) ends the
    // file as well.
    if (std::fread(h, 1, QWK_BLOCK, f) != QWK_BLOCK) return -1;

    const bool usable = headerBlocks(h) > 0;  // the length is wanted only then
    std::int64_t length = !usable                                                         ? 0
                          : source == MessageSource::Packet && index->messageFileSize > 0 ? index->messageFileSize
                                                                                          : streamLength(f);
    if (int rc = takeHeader(index, h, at, source, length); rc != 0) return rc;

    std::int32_t textBytes = (m.blocks - 1) * QWK_BLOCK;  // blocks < 10^6: no overflow
    const HeaderTable* table = source == MessageSource::Packet ? &index->headers : nullptr;
    if (textMode == TEXT_SKIP) {
        takeLongFields(m, longFieldsOf(table, at, h, nullptr, 0));
        std::fseek(f, textBytes, SEEK_CUR);
        return 0;
    }
    // Header only (the lines of a conference being built): the long fields
    // are not looked up; lineLongFields gives them for a line.
    if (textMode != TEXT_READ) return 0;

    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(textBytes) + TEXT_SLACK]);
    if (!text) return -2;
    // A text shorter than its count promises is used as far as it goes.
    std::size_t kept = std::fread(text.get(), 1, static_cast<std::size_t>(textBytes), f);
    while (kept > 0 && (text[kept - 1] == ' ' || text[kept - 1] == '\0')) --kept;
    text[kept] = '\0';
    // A reply to a board that writes UTF-8 was written in UTF-8 (unless
    // it does not read as such: one written before the board did).
    const bool utf8Reply = source == MessageSource::Reply && index->headers.anyUtf8 &&
                           isUtf8MessageText(std::string_view(reinterpret_cast<const char*>(h) + HDR_TO, 75)) &&
                           isUtf8MessageText(std::string_view(text.get(), kept));
    const LongFields fields = longFieldsOf(table, at, h, text.get(), static_cast<std::int32_t>(kept), utf8Reply);
    takeLongFields(m, fields);
    if (fields.kludgeBytes > 0) {
        // Kludge lines that only repeat the header are no part of the body.
        kept -= static_cast<std::size_t>(fields.kludgeBytes);
        std::memmove(text.get(), text.get() + fields.kludgeBytes, kept + 1);
    }
    m.text = std::move(text);
    m.textLength = static_cast<std::int32_t>(kept);
    return 0;
}

namespace {

// Trailing blanks go, all of them: a field of blanks shows as nothing.
std::string shownField(const std::string& longField, const char* field) {
    std::string text = longField.empty() ? std::string(field) : longField;
    std::size_t length = text.size();
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= ' ') --length;
    text.resize(length);
    return text;
}

}  // namespace

std::string fullTo(const CurrentMessage& m) { return shownField(m.longTo, m.to); }
std::string fullFrom(const CurrentMessage& m) { return shownField(m.longFrom, m.from); }
std::string fullSubject(const CurrentMessage& m) { return shownField(m.longSubject, m.subject); }

// ---------------------------------------------------------------------------
// Reading ahead

namespace {

// Seeks to offset and reads up to n bytes into dst, holding r.lock. The
// bytes read; -1 on a seek or read error.
std::int64_t readAt(ReadAhead& r, std::int64_t offset, unsigned char* dst, std::size_t n) {
    std::unique_lock<std::mutex> held;
    if (r.lock) held = std::unique_lock<std::mutex>(*r.lock);
    if (std::fseek(r.file, static_cast<long>(offset), SEEK_SET) != 0) return -1;
    std::size_t got = std::fread(dst, 1, n, r.file);
    if (got < n && std::ferror(r.file)) {
        std::clearerr(r.file);
        return -1;
    }
    return static_cast<std::int64_t>(got);
}

}  // namespace

const unsigned char* readAhead(ReadAhead& r, std::int64_t offset, std::size_t n, std::size_t* got) {
    *got = 0;
    if (!r.file || r.failed || offset < 0) return nullptr;
    const std::int64_t end = r.start + static_cast<std::int64_t>(r.filled);
    if (offset >= r.start && offset + static_cast<std::int64_t>(n) <= end) {
        *got = n;
        return r.buffer.data() + (offset - r.start);
    }
    // Forward and near: a pass in file order, read in ever larger pieces.
    // Anything else is a jump: read little, the next wanted bytes may lie
    // anywhere.
    const bool forward = offset >= r.start && offset - end <= static_cast<std::int64_t>(r.window);
    r.window = forward ? std::min<std::size_t>(std::max<std::size_t>(r.window * 2, READ_AHEAD_MIN), READ_AHEAD_MAX)
                       : READ_AHEAD_MIN;
    const std::size_t size = std::max(n, r.window);
    try {
        if (r.buffer.size() < size) r.buffer.resize(size);
    } catch (const std::bad_alloc&) {
        r.failed = true;
        return nullptr;
    }
    // Bytes already here that are wanted again (a message that runs past
    // the end of the buffer) move to the front instead of being read twice.
    std::size_t kept = 0;
    if (offset >= r.start && offset < end) {
        kept = static_cast<std::size_t>(end - offset);
        std::memmove(r.buffer.data(), r.buffer.data() + (offset - r.start), kept);
    }
    r.start = offset;
    r.filled = kept;
    std::int64_t read = readAt(r, offset + static_cast<std::int64_t>(kept), r.buffer.data() + kept, size - kept);
    if (read < 0) {
        r.filled = 0;
        r.failed = true;
        return nullptr;
    }
    r.filled += static_cast<std::size_t>(read);
    *got = std::min(n, r.filled);
    return r.buffer.data();
}

std::int64_t readAheadLength(ReadAhead& r) {
    if (!r.file) return -1;
    std::unique_lock<std::mutex> held;
    if (r.lock) held = std::unique_lock<std::mutex>(*r.lock);
    return streamLength(r.file);
}

// ---------------------------------------------------------------------------
// Status in reply and folder files

namespace {

// Reads the current message's header back from source's file, lets edit
// change it and writes it again; the file position is kept. 0, or -2.
template <typename Edit>
int rewriteHeader(HeaderIndex* index, MessageSource source, Edit edit) {
    const CurrentMessage& m = index->current;
    // Waited for before the lock: the wait keeps the screen live.
    if (source == MessageSource::Packet && !packetMessageFile(index)) return -2;
    std::lock_guard<std::mutex> lock(index->fileLock);
    std::FILE* f = sourceFile(index, source);
    if (!f) return -2;
    long noted = std::ftell(f);
    unsigned char h[QWK_BLOCK];
    if (noted < 0 || std::fseek(f, static_cast<long>(m.offset), SEEK_SET) != 0 ||
        std::fread(h, 1, QWK_BLOCK, f) != QWK_BLOCK) {
        if (noted >= 0) std::fseek(f, noted, SEEK_SET);
        return -2;
    }
    edit(h);
    bool written = std::fseek(f, static_cast<long>(m.offset), SEEK_SET) == 0 &&
                   std::fwrite(h, 1, QWK_BLOCK, f) == QWK_BLOCK && std::fflush(f) == 0;
    std::fseek(f, noted, SEEK_SET);
    return written ? 0 : -2;
}

}  // namespace

int writeStatus(HeaderIndex* index, std::uint16_t flags, MessageSource source) {
    if (source == MessageSource::Packet) return 0;  // kept in the bookmark table
    if (source == MessageSource::Reply && (index->current.status & flags) != 0) return 0;
    return rewriteHeader(index, source, [flags](unsigned char* h) {
        if (flags == 0) {
            h[HDR_ACTIVE] = ACTIVE_MESSAGE;
            h[HDR_TAG] &= static_cast<unsigned char>(~STATUS_KILLED);
        } else {
            if (flags & STATUS_KILLED) h[HDR_ACTIVE] = KILLED_MESSAGE;
            h[HDR_TAG] |= static_cast<unsigned char>(flags & 0xFF);
        }
    });
}

int clearHeaderStatus(HeaderIndex* index, MessageSource source) {
    if (source == MessageSource::Packet) return 0;
    return rewriteHeader(index, source, [](unsigned char* h) {
        if (h[HDR_ACTIVE] == KILLED_MESSAGE) h[HDR_ACTIVE] = ACTIVE_MESSAGE;
        h[HDR_TAG] = 0;
    });
}

// ---------------------------------------------------------------------------
// The compacting pass

namespace {

struct FileCloser {
    std::FILE* f = nullptr;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
    bool close() {
        bool ok = std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }
};

}  // namespace

// Messages are read in file order and, once the first one is dropped or
// re-tagged, every kept message goes to a copy beside the file (the bytes
// before it copied first); the copy is renamed over the original only when
// it is complete and on disk, so a failed write (-2) or a crash leaves the
// original as it was. A file that needs
// no change is not written at all. A header that cannot be parsed (bad
// block count, a partial block) ends the pass; it and everything after it
// are kept as they are.
int passMessageFile(const char* path, int clearTags, MessagePassFn callback, void* context) {
    if (!path) return -1;
    FileCloser in{openFile(path, "r+b")};
    if (!in.f) return -1;
    std::int64_t length = streamLength(in.f);
    unsigned char title[QWK_BLOCK];
    if (length < 0 || std::fread(title, 1, QWK_BLOCK, in.f) != QWK_BLOCK) return length > 0 ? PASS_DAMAGED : 0;

    const std::string temp = std::string(path) + ".pass$";
    FileCloser out;
    bool failed = false;
    bool damaged = false;  // a header that is no header: the rest is no replies
    int count = 0;
    std::int64_t position = QWK_BLOCK;  // of the next header in the original
    std::vector<unsigned char> text;
    for (;;) {
        unsigned char h[QWK_BLOCK];
        if (std::fread(h, 1, QWK_BLOCK, in.f) != QWK_BLOCK) break;
        std::int32_t blocks = headerBlocks(h);
        if (blocks <= 0 || !fitsInFile(position, blocks, length)) {
            damaged = true;
            break;
        }
        text.resize(static_cast<std::size_t>(blocks - 1) * QWK_BLOCK);
        text.resize(std::fread(text.data(), 1, text.size(), in.f));

        if (callback && !(h[HDR_TAG] & TAG_NO_NOTICE)) callback(h, context);
        bool drop = h[HDR_ACTIVE] == KILLED_MESSAGE;
        bool retag = !drop && clearTags && h[HDR_TAG] != 0 && h[HDR_TAG] != ' ';
        if (retag) h[HDR_TAG] = ' ';
        std::int64_t next = position + QWK_BLOCK + static_cast<std::int64_t>(text.size());
        if ((drop || retag) && !out.f) {
            out.f = openFile(temp.c_str(), "wb");
            failed = !out.f || std::fseek(in.f, 0, SEEK_SET) != 0 || !copyBytes(in.f, out.f, position) ||
                     std::fseek(in.f, static_cast<long>(next), SEEK_SET) != 0;
            if (failed) break;
        }
        if (!drop) {
            if (h[HDR_ACTIVE] != UNCOUNTED_MESSAGE) ++count;
            if (out.f && (std::fwrite(h, 1, QWK_BLOCK, out.f) != QWK_BLOCK ||
                          std::fwrite(text.data(), 1, text.size(), out.f) != text.size())) {
                failed = true;
                break;
            }
        }
        position = next;
    }
    if (!out.f && !failed) return damaged ? PASS_DAMAGED : count;  // nothing to change

    // What could not be parsed stays, byte for byte.
    if (!failed) failed = std::fseek(in.f, static_cast<long>(position), SEEK_SET) != 0 || !copyBytes(in.f, out.f, -1);
    if (out.f && !out.close()) failed = true;
    if (failed) {
        deleteFile(temp);
        return -2;
    }
    // The compacted copy is renamed over the original: a crash leaves one
    // or the other whole, never a mix that holds a reply twice.
    in.close();
    killPoint("pass.written");
    if (replaceFile(temp, path) != 0) return -2;
    return damaged ? PASS_DAMAGED : count;
}
}  // namespace qvx
