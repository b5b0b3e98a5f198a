// bookmarks.cpp - the bookmark table "qvxbm.bin": status bits per packet
// message, reading position and counters; lookup, update, file and packet
// attributes.
//
// Narrow layout, used while every key and count fits in 16 bits (all
// numbers little-endian):
//
//   OFFSET  SIZE  MEANING
//   0       2     BM_MAGIC         0x2372
//   2       110   BM_PATH          packet file path, zero-terminated (80 characters at most)
//   112     2     BM_REPLIED       messages marked replied
//   114     2     BM_PERSONAL      personal messages when the table was made
//   116     2     BM_NEXT_LOGICAL  next logical message number for replies (0 means 1)
//   118     2     BM_LAST_CONF     last conference opened
//   120     2     BM_POSITION      reading position (current index) in it
//   122     2     BM_TOTAL         total messages, raised to at least the read count
//   124     2     BM_READ          messages marked read
//   126     2     BM_PERCENT       percent read, rounded
//   128     4*n   BM_PAIRS         (key, flags) word pairs; key = header offset / 128
//                                  (so at least 1); a key 0 ends the list
//
// A new narrow table has room for one pair per message plus SPARE_PAIRS:
// total * 4 + 328 bytes. Unlisted bytes are 0.
//
// Wide layout, used from the moment a key (a message file over 8 MB) or a
// count no longer fits in 16 bits; the narrow table is converted in memory
// and the file rewritten:
//
//   OFFSET  SIZE  MEANING
//   0       2     WIDE_MAGIC       0x2357
//   2       110   BM_PATH          as above
//   112     4     replied          (the counters in the narrow order, 32 bits each)
//   116     4     personal
//   120     4     next logical
//   124     4     last conference
//   128     4     reading position
//   132     4     total
//   136     4     read
//   140     4     percent
//   144     16    0
//   160     8*n   WBM_PAIRS        (key, flags) 32-bit pairs; a key 0 ends the list
//
// Worked example: a new narrow table for 10 messages is 368 bytes; after
// the message whose header lies at byte 256 (key 2) was marked read:
//
//   0000: 72 23 00 00 ...                 magic, empty path
//   0070: 00 00 00 00 01 00 00 00         replied 0, personal 0, next 1, conf 0
//   0078: 01 00 0A 00 01 00 0A 00         position 1, total 10, read 1, 10 %
//   0080: 02 00 01 00 00 00 00 00         pair (2, read), then the end key 0
#include "msgbase/msgbase.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace qvx {

namespace {

enum : std::size_t {
    BM_MAGIC = 0,
    BM_PATH = 2,
    BM_PATH_MAX = 80,
    BM_REPLIED = 112,
    BM_PERSONAL = 114,
    BM_NEXT_LOGICAL = 116,
    BM_LAST_CONF = 118,
    BM_POSITION = 120,
    BM_TOTAL = 122,
    BM_READ = 124,
    BM_PERCENT = 126,
    BM_PAIRS = 128,
    BM_PAIR = 4,
    WBM_COUNTERS = 112,
    WBM_PAIRS = 160,
    WBM_PAIR = 8,
    SPARE_PAIRS = 50,
};

constexpr std::uint16_t NARROW_MAGIC = 0x2372;
constexpr std::uint16_t WIDE_MAGIC = 0x2357;
constexpr std::uint32_t NARROW_LIMIT = 0xFFFF;
constexpr const char* BOOKMARK_FILE = "qvxbm.bin";

enum Counter { REPLIED, PERSONAL, NEXT_LOGICAL, LAST_CONF, POSITION, TOTAL, READ, PERCENT, COUNTERS };

constexpr std::size_t narrowAt[COUNTERS] = {BM_REPLIED, BM_PERSONAL, BM_NEXT_LOGICAL, BM_LAST_CONF,
                                            BM_POSITION, BM_TOTAL, BM_READ, BM_PERCENT};

std::size_t counterAt(const BookmarkTable& t, Counter c) {
    return t.wide ? WBM_COUNTERS + 4 * static_cast<std::size_t>(c) : narrowAt[c];
}
std::size_t pairsStart(const BookmarkTable& t) { return t.wide ? WBM_PAIRS : BM_PAIRS; }
std::size_t pairSize(const BookmarkTable& t) { return t.wide ? WBM_PAIR : BM_PAIR; }
std::size_t pairAt(const BookmarkTable& t, std::uint32_t slot) { return pairsStart(t) + slot * pairSize(t); }

std::uint32_t getNumber(const BookmarkTable& t, std::size_t at) {
    return t.wide ? getLong(&t.bytes[at]) : getWord(&t.bytes[at]);
}
void putNumber(BookmarkTable& t, std::size_t at, std::uint32_t v) {
    if (t.wide)
        putLong(&t.bytes[at], v);
    else
        putWord(&t.bytes[at], static_cast<std::uint16_t>(v));
}

void markDirty(BookmarkTable& t, std::size_t from, std::size_t to) {
    t.dirtyFrom = std::min(t.dirtyFrom, from);
    t.dirtyTo = std::max(t.dirtyTo, to);
}

// Rebuilds a narrow table in the wide layout, with the same room to spare.
void widen(BookmarkTable& t) {
    if (t.wide) return;
    std::vector<unsigned char> narrow;
    narrow.swap(t.bytes);
    std::size_t room = std::max<std::size_t>((narrow.size() - BM_PAIRS) / BM_PAIR, t.pairCount + SPARE_PAIRS + 1);
    t.wide = true;
    t.bytes.assign(WBM_PAIRS + room * WBM_PAIR, 0);
    putWord(&t.bytes[BM_MAGIC], WIDE_MAGIC);
    std::memcpy(&t.bytes[BM_PATH], &narrow[BM_PATH], BM_REPLIED - BM_PATH);
    for (int c = 0; c < COUNTERS; ++c) putLong(&t.bytes[counterAt(t, Counter(c))], getWord(&narrow[narrowAt[c]]));
    for (std::uint32_t i = 0; i < t.pairCount; ++i) {
        putLong(&t.bytes[pairAt(t, i)], getWord(&narrow[BM_PAIRS + i * BM_PAIR]));
        putLong(&t.bytes[pairAt(t, i) + 4], getWord(&narrow[BM_PAIRS + i * BM_PAIR + 2]));
    }
    markDirty(t, WBM_PAIRS, t.bytes.size());
}

std::uint32_t getCounter(const BookmarkTable& t, Counter c) { return getNumber(t, counterAt(t, c)); }

// Negative values have no meaning in the table: they are stored as 0.
void setCounter(BookmarkTable& t, Counter c, std::int64_t value) {
    std::uint32_t v = value < 0 ? 0 : value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
    if (v > NARROW_LIMIT) widen(t);
    putNumber(t, counterAt(t, c), v);
}

// Room for one more pair and the end key behind it.
void ensureRoom(BookmarkTable& t) {
    std::size_t need = pairAt(t, t.pairCount + 2);
    if (t.bytes.size() >= need) return;
    std::size_t old = t.bytes.size();
    t.bytes.resize(pairAt(t, t.pairCount + 1 + SPARE_PAIRS), 0);
    markDirty(t, old, t.bytes.size());
}

// Takes bytes as a table when they are one: indexes its pairs. False for
// anything else (too short, unknown magic).
bool adoptTable(BookmarkTable& t, std::vector<unsigned char> bytes) {
    if (bytes.size() < BM_PAIRS) return false;
    std::uint16_t magic = getWord(&bytes[BM_MAGIC]);
    if (magic == NARROW_MAGIC)
        t.wide = false;
    else if (magic == WIDE_MAGIC && bytes.size() >= WBM_PAIRS)
        t.wide = true;
    else
        return false;
    t.bytes = std::move(bytes);
    t.slotOfKey.clear();
    t.pairCount = 0;
    const std::size_t ps = pairSize(t);
    for (std::size_t at = pairsStart(t); at + ps <= t.bytes.size(); at += ps) {
        std::uint32_t key = getNumber(t, at);
        if (key == 0) break;
        t.slotOfKey.emplace(key, t.pairCount);  // a repeated key: the first pair counts
        ++t.pairCount;
    }
    // A table filled to its last byte gets room for its end key.
    if (t.bytes.size() < pairAt(t, t.pairCount + 1)) t.bytes.resize(pairAt(t, t.pairCount + 1 + SPARE_PAIRS), 0);
    t.present = true;
    return true;
}

void newTable(BookmarkTable& t, std::int64_t total, std::int64_t personal) {
    std::size_t pairs = static_cast<std::size_t>(std::max<std::int64_t>(total, 0)) + SPARE_PAIRS;
    t.wide = total > NARROW_LIMIT || personal > NARROW_LIMIT;
    t.bytes.assign(pairsStart(t) + pairs * pairSize(t), 0);
    putWord(&t.bytes[BM_MAGIC], t.wide ? WIDE_MAGIC : NARROW_MAGIC);
    setCounter(t, TOTAL, total);
    setCounter(t, PERSONAL, personal);
    t.slotOfKey.clear();
    t.pairCount = 0;
    t.present = true;
}

std::int64_t streamSize(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long n = std::ftell(f);
    std::rewind(f);
    return n;
}

std::uint16_t clampWord(std::uint32_t v) { return static_cast<std::uint16_t>(std::min(v, NARROW_LIMIT)); }

}  // namespace

// ---------------------------------------------------------------------------
// File

void openBookmarkTable(HeaderIndex* index) {
    BookmarkTable& t = index->bookmarks;
    if (t.file) std::fclose(t.file);
    t = BookmarkTable{};

    // A table is at most 8 bytes per header block of the message file plus
    // its fixed part and some growth; a longer file is not one of ours.
    const std::int64_t limit = std::max<std::int64_t>(1 << 20, 2 * (WBM_PAIRS + (index->messageFileSize / QWK_BLOCK + 1000) * WBM_PAIR));
    const std::string path = index->directory + BOOKMARK_FILE;
    std::FILE* f = openFile(path.c_str(), "r+b");
    if (f) {
        std::int64_t length = streamSize(f);
        if (length >= 0 && length <= limit) {
            std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
            if (std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size() && adoptTable(t, std::move(bytes))) {
                t.file = f;
                std::uint32_t next = getCounter(t, NEXT_LOGICAL);
                index->nextLogical = next ? next : 1;
                return;
            }
        }
        std::fclose(f);
        addNotice(index, "qvxbm.bin holds no bookmark table; a new one was started");
    }
    f = openFile(path.c_str(), "w+b");
    if (!f) return;  // no table: statuses are neither shown nor stored
    t.file = f;
    newTable(t, index->totalMessages, index->personalCount);
    writeBookmarkTable(index, true);
}

namespace {

// Writes the whole table to a new file beside the old one and renames it
// over it, then keeps that file open for the small updates that follow: a
// crash leaves the old table or the new one, never half of each.
bool replaceBookmarkFile(HeaderIndex* index) {
    BookmarkTable& t = index->bookmarks;
    const std::string path = index->directory + BOOKMARK_FILE;
    const std::string temp = path + ".new";
    std::FILE* out = openFile(temp.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(t.bytes.data(), 1, t.bytes.size(), out) == t.bytes.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        deleteFile(temp);
        return false;
    }
    killPoint("marks.written");
    if (replaceFile(temp, path) != 0) return false;
    std::FILE* reopened = openFile(path.c_str(), "r+b");
    if (!reopened) return false;
    std::fclose(t.file);
    t.file = reopened;
    return true;
}

}  // namespace

int writeBookmarkTable(HeaderIndex* index, bool whole) {
    BookmarkTable& t = index->bookmarks;
    if (!t.present || !t.file) return -1;
    if (whole) {
        if (!replaceBookmarkFile(index)) return -1;
        t.dirtyFrom = SIZE_MAX;
        t.dirtyTo = 0;
        return 0;
    }
    // A few changed pairs and the counters are written in place: small
    // writes at fixed offsets that leave the table's size alone.
    const std::size_t fixed = pairsStart(t);
    std::size_t from = std::max(t.dirtyFrom, fixed);
    std::size_t to = std::min(t.dirtyTo, t.bytes.size());
    bool ok = std::fseek(t.file, 0, SEEK_SET) == 0 && std::fwrite(t.bytes.data(), 1, fixed, t.file) == fixed;
    if (ok && from < to)
        ok = std::fseek(t.file, static_cast<long>(from), SEEK_SET) == 0 &&
             std::fwrite(&t.bytes[from], 1, to - from, t.file) == to - from;
    ok = std::fflush(t.file) == 0 && ok;
    if (ok) {
        t.dirtyFrom = SIZE_MAX;
        t.dirtyTo = 0;
    }
    return ok ? 0 : -1;
}

std::string bookmarkPacketPath(const HeaderIndex* index) {
    const BookmarkTable& t = index->bookmarks;
    if (!t.present) return "";
    const char* p = reinterpret_cast<const char*>(&t.bytes[BM_PATH]);
    return std::string(p, strnlen(p, BM_PATH_MAX));
}

void setBookmarkPacketPath(HeaderIndex* index, const char* path) {
    BookmarkTable& t = index->bookmarks;
    if (!t.present) return;
    std::memset(&t.bytes[BM_PATH], 0, BM_REPLIED - BM_PATH);
    if (!path) return;
    std::size_t length = std::strlen(path);
    // A cut path would name another file, or none: the marks then stay only
    // in the work directory.
    if (length > BM_PATH_MAX) {
        warn("qvxpm: the packet path is too long to keep the marks with the packet: %s\n", path);
        return;
    }
    std::memcpy(&t.bytes[BM_PATH], path, length);
}

// ---------------------------------------------------------------------------
// Lookup and update

std::uint16_t bookmarkGet(HeaderIndex* index, std::uint32_t key) {
    const BookmarkTable& t = index->bookmarks;
    if (!t.present) return 0;
    auto it = t.slotOfKey.find(key);
    if (it == t.slotOfKey.end()) return 0;
    return static_cast<std::uint16_t>(getNumber(t, pairAt(t, it->second) + pairSize(t) / 2));
}

// Counts rise only for bits the message did not have yet, so marking a
// message read twice counts it once whoever calls.
//
// The search thread looks statuses up (readMessage, under fileLock) while
// the window thread changes them: changes take the same lock.
void bookmarkSet(HeaderIndex* index, std::uint32_t key, std::uint16_t flags) {
    BookmarkTable& t = index->bookmarks;
    if (!t.present || key == 0) return;  // key 0 is the end of the list, never a message
    std::lock_guard<std::mutex> lock(index->fileLock);
    std::uint16_t added = 0;
    auto it = t.slotOfKey.find(key);
    if (it != t.slotOfKey.end() || flags != 0) {
        if (key > NARROW_LIMIT) widen(t);
        std::uint32_t slot;
        if (it != t.slotOfKey.end()) {
            slot = it->second;
        } else {
            ensureRoom(t);
            slot = t.pairCount++;
            putNumber(t, pairAt(t, slot), key);
            t.slotOfKey.emplace(key, slot);
        }
        const std::size_t flagsAt = pairAt(t, slot) + pairSize(t) / 2;
        std::uint16_t old = static_cast<std::uint16_t>(getNumber(t, flagsAt));
        added = static_cast<std::uint16_t>(flags & ~old);
        putNumber(t, flagsAt, old | flags);
        markDirty(t, pairAt(t, slot), pairAt(t, slot + 1));
        if (added) index->marksChanged = true;
    }

    if (index->totalMessages == 0) return;
    if (getCounter(t, TOTAL) == 0) setCounter(t, TOTAL, index->totalMessages);
    setCounter(t, NEXT_LOGICAL, index->nextLogical);
    if (added & STATUS_READ) {
        std::uint32_t read = getCounter(t, READ) + 1;
        setCounter(t, READ, read);
        std::uint32_t total = getCounter(t, TOTAL);
        if (read > total) setCounter(t, TOTAL, total = read);
        setCounter(t, PERCENT, (static_cast<std::uint64_t>(read) * 100 + total / 2) / total);
    }
    if (added & STATUS_REPLIED) setCounter(t, REPLIED, std::int64_t(getCounter(t, REPLIED)) + 1);
    setCounter(t, POSITION, index->conf.currentIndex);
}

// The pair stays, with flags 0 (removing it would shift every later slot).
// Counts fall for the bits that go, mirroring bookmarkSet, which raises
// them only when the index knows its total.
void bookmarkClear(HeaderIndex* index, std::uint32_t key) {
    BookmarkTable& t = index->bookmarks;
    if (!t.present || key == 0) return;
    std::lock_guard<std::mutex> lock(index->fileLock);
    auto it = t.slotOfKey.find(key);
    if (it == t.slotOfKey.end()) return;
    const std::size_t flagsAt = pairAt(t, it->second) + pairSize(t) / 2;
    const std::uint16_t old = static_cast<std::uint16_t>(getNumber(t, flagsAt));
    if (old == 0) return;
    putNumber(t, flagsAt, 0);
    markDirty(t, pairAt(t, it->second), pairAt(t, it->second + 1));
    index->marksChanged = true;

    if (index->totalMessages == 0) return;
    if (old & STATUS_READ) {
        const std::uint32_t read = getCounter(t, READ);
        setCounter(t, READ, std::int64_t(read) - 1);
        const std::uint32_t total = getCounter(t, TOTAL);
        setCounter(t, PERCENT, total ? (static_cast<std::uint64_t>(getCounter(t, READ)) * 100 + total / 2) / total : 0);
    }
    if (old & STATUS_REPLIED) setCounter(t, REPLIED, std::int64_t(getCounter(t, REPLIED)) - 1);
}

std::uint32_t countBookmarks(HeaderIndex* index) { return index->bookmarks.present ? index->bookmarks.pairCount : 0; }

std::int32_t lastConference(HeaderIndex* index) {
    return index->bookmarks.present ? static_cast<std::int32_t>(getCounter(index->bookmarks, LAST_CONF)) : 0;
}

void setLastConference(HeaderIndex* index, std::int32_t conference) {
    if (!index->bookmarks.present) return;
    std::lock_guard<std::mutex> lock(index->fileLock);  // it may widen the table
    setCounter(index->bookmarks, LAST_CONF, conference);
}

std::int32_t lastPosition(HeaderIndex* index) {
    return index->bookmarks.present ? static_cast<std::int32_t>(getCounter(index->bookmarks, POSITION)) : 0;
}

void setLastPosition(HeaderIndex* index, std::int32_t position) {
    if (!index->bookmarks.present) return;
    std::lock_guard<std::mutex> lock(index->fileLock);
    setCounter(index->bookmarks, POSITION, position);
}

// ---------------------------------------------------------------------------
// Packet attributes
//
// "QVX.BM" on the packet file: the whole table, its bytes as in the file.
// The three counter values are 20 bytes of words (little-endian); counts
// beyond 16 bits are clamped to 65535 there, and the packet counters are
// kept in full beside them in "QVX.CTR32" (32-bit little-endian words):
//
//   "QVX.CTRS" (packet file)   OFFSET SIZE MEANING
//                              0      2    CTRS_TOTAL     total messages
//                              2      2    CTRS_MARKED    messages with a mark (pairs)
//                              4      2    CTRS_PERSONAL  personal messages
//                              6      2    CTRS_REPLIED   messages marked replied
//                              8      12   0
//   "QVX.CTR32" (packet file)  0      4    CTR32_TOTAL    as CTRS_TOTAL, 32 bits
//                              4      4    CTR32_MARKED
//                              8      4    CTR32_PERSONAL
//                              12     4    CTR32_REPLIED
//   "REP.CTRS" (reply packet)  0      2    reply messages packed; then 18 bytes 0
//   "REP.SEQ"  (reply packet)  0      2    next logical message number; then 18 bytes 0
//
// Both packet attributes are written together. Versions that know only
// "QVX.CTRS" read it as before and rewrite only it, so "QVX.CTR32" counts
// only while its values, clamped to 16 bits, are the words of "QVX.CTRS";
// otherwise (or without it) the words are read.
//
// Example: a packet of 200 messages, 50 of them marked, 3 personal, 1
// replied:
//   QVX.CTRS   C8 00 32 00 03 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00
//   QVX.CTR32  C8 00 00 00 32 00 00 00 03 00 00 00 01 00 00 00
// and one of 150,000 messages (0x249F0), 75,000 marked (0x124F8), 3
// personal, 1 replied:
//   QVX.CTRS   FF FF FF FF 03 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00
//   QVX.CTR32  F0 49 02 00 F8 24 01 00 03 00 00 00 01 00 00 00

namespace {

enum : std::size_t { CTRS_TOTAL = 0, CTRS_MARKED = 2, CTRS_PERSONAL = 4, CTRS_REPLIED = 6, CTRS_SIZE = 20 };
enum : std::size_t { CTR32_TOTAL = 0, CTR32_MARKED = 4, CTR32_PERSONAL = 8, CTR32_REPLIED = 12, CTR32_SIZE = 16 };

constexpr const char* PACKET_COUNTERS = "QVX.CTRS";
constexpr const char* PACKET_COUNTERS_32 = "QVX.CTR32";

// The data of a counter attribute of `size` bytes (after its type and
// length words); false when the file has none or it is too short.
bool readCounterAttribute(const char* path, const char* name, unsigned char* data, std::size_t size = CTRS_SIZE) {
    std::vector<std::uint8_t> value = readAttribute(path, name);
    if (value.size() < 4 + size) return false;
    std::memcpy(data, value.data() + 4, size);
    return true;
}

int writeCounterAttribute(const char* path, const char* name, std::uint32_t first) {
    unsigned char data[CTRS_SIZE] = {};
    putWord(data, clampWord(first));
    return writeBinaryAttribute(path, name, data, sizeof data);
}

}  // namespace

PacketCounters readPacketCounters(const char* packetPath) {
    PacketCounters c;
    unsigned char data[CTRS_SIZE];
    if (!readCounterAttribute(packetPath, PACKET_COUNTERS, data)) return c;
    c.present = true;
    c.total = getWord(data + CTRS_TOTAL);
    c.marked = getWord(data + CTRS_MARKED);
    c.personal = getWord(data + CTRS_PERSONAL);
    c.replied = getWord(data + CTRS_REPLIED);

    unsigned char wide[CTR32_SIZE];
    if (!readCounterAttribute(packetPath, PACKET_COUNTERS_32, wide, CTR32_SIZE)) return c;
    const std::uint32_t total = getLong(wide + CTR32_TOTAL), marked = getLong(wide + CTR32_MARKED);
    const std::uint32_t personal = getLong(wide + CTR32_PERSONAL), replied = getLong(wide + CTR32_REPLIED);
    if (clampWord(total) == c.total && clampWord(marked) == c.marked && clampWord(personal) == c.personal &&
        clampWord(replied) == c.replied) {
        c.total = total;
        c.marked = marked;
        c.personal = personal;
        c.replied = replied;
    }
    return c;
}

std::int32_t readReplyCount(const char* replyPacketPath) {
    unsigned char data[CTRS_SIZE];
    return readCounterAttribute(replyPacketPath, "REP.CTRS", data) ? getWord(data) : -1;
}

void saveReplyPacketCounters(const char* replyPacketPath, std::uint32_t replyCount, std::uint32_t nextLogical,
                             int keepMarks) {
    if (keepMarks) writeCounterAttribute(replyPacketPath, "REP.CTRS", replyCount);
    writeCounterAttribute(replyPacketPath, "REP.SEQ", nextLogical);
}

int restoreMarksFromPacket(const char* packetPath, const char* bookmarkFile) {
    std::vector<std::uint8_t> value = readAttribute(packetPath, "QVX.BM");
    if (value.size() <= 4) return -1;
    std::uint16_t magic = getWord(value.data() + 4);
    // Only a table of ours: anything else would be replaced at the next
    // build anyway, but must not be written into the work directory as one.
    if (magic != NARROW_MAGIC && magic != WIDE_MAGIC) return -1;
    std::FILE* f = openFile(bookmarkFile, "wb");
    if (!f) return -1;
    std::size_t n = value.size() - 4;
    bool ok = std::fwrite(value.data() + 4, 1, n, f) == n;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) deleteFile(bookmarkFile);
    return ok ? 0 : -1;
}

void saveMarksToPacket(HeaderIndex* index, int keepMarks) {
    const BookmarkTable& t = index->bookmarks;
    if (!keepMarks || !index->marksChanged || !t.present) return;
    // The path as the user chose it: case stays, the file system is not
    // case-insensitive here.
    std::string path = bookmarkPacketPath(index);
    if (path.empty()) return;
    // Failures leave the marks in the work directory only; nothing to tell.
    writeBinaryAttribute(path.c_str(), "QVX.BM", t.bytes.data(), t.bytes.size());
    const std::uint32_t total = static_cast<std::uint32_t>(std::max(index->totalMessages, 0));
    const std::uint32_t personal = getCounter(t, PERSONAL), replied = getCounter(t, REPLIED);
    unsigned char counters[CTRS_SIZE] = {};
    putWord(counters + CTRS_TOTAL, clampWord(total));
    putWord(counters + CTRS_MARKED, clampWord(t.pairCount));
    putWord(counters + CTRS_PERSONAL, clampWord(personal));
    putWord(counters + CTRS_REPLIED, clampWord(replied));
    unsigned char wide[CTR32_SIZE] = {};
    putLong(wide + CTR32_TOTAL, total);
    putLong(wide + CTR32_MARKED, t.pairCount);
    putLong(wide + CTR32_PERSONAL, personal);
    putLong(wide + CTR32_REPLIED, replied);
    writeBinaryAttribute(path.c_str(), PACKET_COUNTERS_32, wide, sizeof wide);
    writeBinaryAttribute(path.c_str(), PACKET_COUNTERS, counters, sizeof counters);
}
}  // namespace qvx
