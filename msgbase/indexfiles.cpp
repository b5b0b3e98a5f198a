// indexfiles.cpp - index records, creating and checking index files, the
// replies index, the open conference and its message lines, reading a
// conference's messages in turn.
//
// Index record (a file is a plain run of them; record count = length / 5):
//
//   OFFSET  SIZE  MEANING
//   0       4     REC_POSITION  door format: the 1-based header block number as a
//                               Microsoft binary format single: bytes 0-2 the mantissa,
//                               little-endian, the top bit of byte 2 the sign (it stands
//                               for the implied leading 1); byte 3 the exponent, bias 128.
//                               Own format: the header's byte offset, 32-bit little-endian.
//   4       1     REC_MARK      door format: conference number (low byte, unused);
//                               own format: 0xFF
//
// Worked example: the message whose header is block 6 (offset 640) is
// 00 00 40 83 07 in door format (mantissa 0xC00000 >> (24 - 3) = 6) and
// 80 02 00 00 FF in own format. A file is own format when its first
// record's 4 bytes, as a signed number, are above 0 (a door record has its
// exponent, 0x81 or more, in the top byte).
//
// Message line (columns 0-based; built for every message of the open index):
//
//   COLUMN  SIZE  MEANING
//   0       4     LINE_POSITION  0-based position in the index, "%-4d" (from 10000
//                                on its last four digits, so the columns stay)
//   4       1     LINE_MARK      statusMark: 0xFB read, 'D' deferred, 'A' archived
//   5       7     message number
//   13      15    From           (after a blank)
//   29      15    To             (after a blank)
//   45      25    LINE_SUBJECT   (after a blank)
//   70      2     blanks
//   72      2     LINE_SAVED, LINE_FLAG  statusFlags: 'S' saved; then 'R' replied,
//                                'K' killed or 'P' permanent
//   76      ...   LINE_DATE      wide lines only: date and time (column 75 is a blank)
//
// Narrow lines end after column 74.
#include "msgbase/msgbase.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/platform.h"

namespace qvx {

namespace {

enum : int {
    REC_POSITION = 0,
    REC_MARK = 4,
    OWN_MARK = 0xFF,
    MBF_BIAS = 128,
    MBF_MIN_EXPONENT = 129,  // 1.0 ... : block numbers 1 to 2^24 - 1
    MBF_MAX_EXPONENT = 152,
    LARGE_CONFERENCE = 8192,  // from here a conference number keeps its high byte
    INDEX_SLACK = 10,         // zero bytes behind the loaded records
    NARROW_LINE = 82,         // bytes carved per line
    WIDE_LINE = 160,
    NARROW_LENGTH = 75,
};

// An index of more records than a message file can have blocks is no index.
constexpr std::int64_t MAX_INDEX_BYTES = std::int64_t(INDEX_RECORD) << 24;

// The header offset a record holds; -1 when it holds no valid one.
std::int64_t decodeRecord(const unsigned char* r, bool own) {
    std::int64_t offset;
    if (own) {
        offset = getLong(r + REC_POSITION);
    } else {
        int e = r[REC_POSITION + 3];
        if (e < MBF_MIN_EXPONENT || e > MBF_MAX_EXPONENT) return -1;
        std::uint32_t m = r[0] | (r[1] << 8) | ((r[2] | 0x80u) << 16);
        std::uint32_t block = m >> (24 - (e - MBF_BIAS));
        offset = (static_cast<std::int64_t>(block) - 1) * QWK_BLOCK;
    }
    return offset < QWK_BLOCK ? -1 : offset;  // block 0 is the title block
}

bool firstRecordOwn(const std::vector<unsigned char>& records, std::int64_t size) {
    return size >= 4 && static_cast<std::int32_t>(getLong(records.data())) > 0;
}

void putOwnRecord(std::string& out, std::int64_t offset) {
    unsigned char r[INDEX_RECORD];
    putLong(r + REC_POSITION, static_cast<std::uint32_t>(offset));
    r[REC_MARK] = OWN_MARK;
    out.append(reinterpret_cast<const char*>(r), INDEX_RECORD);
}

bool writeWhole(const std::string& path, const std::string& bytes) {
    std::FILE* f = openFile(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Loads an index file whole (plus INDEX_SLACK zero bytes). 0; -1 when it
// cannot be opened or read; -2 when it is too large to be an index.
int loadIndexFile(const std::string& path, std::vector<unsigned char>* records, std::int32_t* size) {
    std::int64_t length = fileLength(path.c_str());
    if (length < 0) return -1;
    if (length > MAX_INDEX_BYTES) return -2;
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return -1;
    records->assign(static_cast<std::size_t>(length) + INDEX_SLACK, 0);
    bool ok = std::fread(records->data(), 1, static_cast<std::size_t>(length), f) == static_cast<std::size_t>(length);
    std::fclose(f);
    if (!ok) return -1;
    *size = static_cast<std::int32_t>(length);
    return 0;
}

// Whether a To field names the user as personal mail does: the user name
// (any case) and then only blanks. user is the name without its trailing
// blanks.
bool addressedToUser(const char* to, const std::string& user) {
    if (user.empty()) return false;
    const std::size_t n = std::min<std::size_t>(user.size(), 25);
    const std::size_t length = std::strlen(to);
    if (length < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
        if (up(static_cast<unsigned char>(to[i])) != up(static_cast<unsigned char>(user[i]))) return false;
    }
    return std::strspn(to + n, " ") == length - n;
}

// Why an index file of directory cannot be used with a message file of
// msgSize bytes; "" when it can.
std::string checkIndexFile(const std::string& directory, const DirectoryEntry& e, std::int64_t msgSize) {
    const std::string name = e.name;
    if (static_cast<std::int64_t>(e.size) > INDEX_RECORD * (msgSize / QWK_BLOCK + 1))
        return "index file " + name + " holds more records than the message file has blocks";
    std::vector<unsigned char> records;
    std::int32_t size = 0;
    if (loadIndexFile(directory + name, &records, &size) != 0) return "index file " + name + " cannot be read";
    const bool own = firstRecordOwn(records, size);
    // One bit per block: a message named twice would give two lines for
    // one message (millions of them, from a small hostile index).
    std::vector<bool> named(static_cast<std::size_t>(msgSize / QWK_BLOCK + 1));
    for (std::int32_t i = 0; (i + 1) * INDEX_RECORD <= size; ++i) {
        std::int64_t offset = decodeRecord(&records[static_cast<std::size_t>(i) * INDEX_RECORD], own);
        if (offset < 0)
            return "index file " + name + ": record " + std::to_string(i) + " holds no valid message position";
        if (offset % QWK_BLOCK != 0 || offset + QWK_BLOCK > msgSize)
            return "index file " + name + ": record " + std::to_string(i) + " points past the end of the message file";
        const std::size_t block = static_cast<std::size_t>(offset / QWK_BLOCK);
        if (named[block])
            return "index file " + name + ": record " + std::to_string(i) + " names a message named before";
        named[block] = true;
    }
    return "";
}

bool isPacketIndexName(const char* name) {
    return (name[0] >= '0' && name[0] <= '9') ||
           ((name[0] == 'P' || name[0] == 'p') && (name[1] == 'E' || name[1] == 'e'));
}

// Copies text into a field of width columns: cut at width or at its end,
// padded with blanks.
char* putColumn(char* at, const char* text, int width) {
    int n = 0;
    for (; n < width && text[n]; ++n) at[n] = text[n];
    std::memset(at + n, ' ', static_cast<std::size_t>(width - n));
    return at + width;
}

// Composes the line of message m, at position in the index, into line.
// Every field has a fixed width, so a short field (a zero byte inside it)
// cannot move the mark or the flag columns.
void composeLine(const CurrentMessage& m, std::int32_t position, char* line, bool wide) {
    char flags[3] = "  ";
    statusFlags(m.status, flags);
    char* p = line;
    p = putColumn(p, "", LINE_MARK);  // the position, written below
    *p++ = statusMark(m.status);
    p = putColumn(p, m.number, 7);
    *p++ = ' ';
    p = putColumn(p, m.from, 15);
    *p++ = ' ';
    p = putColumn(p, m.to, 15);
    *p++ = ' ';
    p = putColumn(p, m.subject, 25);
    p = putColumn(p, "", 2);
    p = putColumn(p, flags, 2);
    putColumn(p, "", 2);
    writeLinePosition(line, position);
    if (!wide) {
        line[NARROW_LENGTH] = '\0';
        return;
    }
    line[NARROW_LENGTH] = ' ';
    std::snprintf(line + LINE_DATE, static_cast<std::size_t>(WIDE_LINE) - LINE_DATE, "%s %s", m.date, m.time);
}

// The message lines of the open index, one per record in turn. The headers
// come through a ReadAhead (a conference is mostly in file order); the
// lines end where a run of readNextMessage would end: at the last record,
// at a record holding no position, at a header that cannot be read.
void buildMessageLines(HeaderIndex* index, bool wide) {
    ConfIndex& c = index->conf;
    const std::int32_t savedIndex = c.currentIndex;
    const bool savedSet = c.positionSet;
    c.wideLines = wide;
    index->messageLines = std::make_unique<PooledList<char>>(false, 2048);
    index->lineKeys.clear();
    PooledList<char>& lines = *index->messageLines;
    const MessageSource source = c.folderMode  ? MessageSource::Folder
                                 : c.replyMode ? MessageSource::Reply
                                               : MessageSource::Packet;
    ReadAhead reader;
    reader.file = source == MessageSource::Folder  ? index->folderFile
                  : source == MessageSource::Reply ? index->replyFile
                                                   : packetMessageFile(index);
    reader.lock = &index->fileLock;
    const std::int64_t length = source == MessageSource::Packet && index->messageFileSize > 0 ? index->messageFileSize
                                                                                              : readAheadLength(reader);
    const std::int32_t records = c.size / INDEX_RECORD;
    index->lineKeys.reserve(static_cast<std::size_t>(std::max(records, 0)));
    for (std::int32_t i = 0; i < records; ++i) {
        c.recordPointer = i * INDEX_RECORD;
        const std::int64_t offset = recordOffset(c, i);
        if (offset < 0) break;
        std::size_t got = 0;
        const unsigned char* h = readAhead(reader, offset, QWK_BLOCK, &got);
        int rc = -1;
        if (h && got == QWK_BLOCK) {
            std::lock_guard<std::mutex> lock(index->fileLock);  // statuses may change meanwhile
            rc = takeHeader(index, h, offset, source, length);
        }
        if (rc != 0) {
            if (c.replyMode) {
                std::fprintf(stderr, "reply status: %d\n", rc);
                c.replyMode = false;
            }
            break;
        }
        char* line = static_cast<char*>(lines.carve(wide ? WIDE_LINE : NARROW_LINE));
        if (!line) break;
        composeLine(index->current, i, line, wide);
        if (lines.insertAfter(line) != LIST_OK) break;
        index->lineKeys.push_back(messageKey(index->current));
    }
    c.currentIndex = savedIndex;
    c.positionSet = savedSet;
    c.linesBuilt = true;
}

// Takes loaded records as the open index.
void installRecords(ConfIndex& c, std::vector<unsigned char>&& records, std::int32_t size) {
    c.records = std::move(records);
    c.size = size;
    c.recordPointer = 0;
    c.noConference = false;
    c.ownFormat = firstRecordOwn(c.records, size);
}

std::string folderFilePath(const HeaderIndex* index, const char* folderDirectory, const std::string& name) {
    const std::string dir = withSlash(joinPath(index->directory, folderDirectory ? folderDirectory : ""));
    return dir + safeFileNamePart(index->bbsId) + "/" + name + ".DAT";
}

}  // namespace

// ---------------------------------------------------------------------------
// Records and lines

void writeLinePosition(char* line, std::int32_t position) {
    if (position >= 0) {
        // "%-4d" below 10000, else the last four digits, without printf
        // (it runs once per line whenever a conference is opened or sorted).
        char digits[4];
        int n = 0, value = position % 10000;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        if (position >= 10000)
            while (n < 4) digits[n++] = '0';
        for (int i = 0; i < 4; ++i) line[LINE_POSITION + i] = i < n ? digits[n - 1 - i] : ' ';
        return;
    }
    char text[16];
    if (position < 10000)
        std::snprintf(text, sizeof text, "%-4d", static_cast<int>(position));
    else
        std::snprintf(text, sizeof text, "%04d", static_cast<int>(position % 10000));
    std::memcpy(line + LINE_POSITION, text, 4);
}

std::int64_t recordOffset(const ConfIndex& conf, std::int32_t n) {
    const std::int64_t at = static_cast<std::int64_t>(n) * INDEX_RECORD;
    if (n < 0 || at + INDEX_RECORD > conf.size || at + INDEX_RECORD > static_cast<std::int64_t>(conf.records.size()))
        return -1;
    return decodeRecord(&conf.records[static_cast<std::size_t>(at)], conf.replyMode || conf.ownFormat || conf.folderMode);
}

void swapRecords(HeaderIndex* index, std::int32_t a, std::int32_t b) {
    ConfIndex& c = index->conf;
    auto inside = [&](std::int32_t n) { return n >= 0 && (static_cast<std::int64_t>(n) + 1) * INDEX_RECORD <= c.size; };
    if (!inside(a) || !inside(b)) return;
    std::swap_ranges(&c.records[a * INDEX_RECORD], &c.records[a * INDEX_RECORD + 4], &c.records[b * INDEX_RECORD]);
}

// ---------------------------------------------------------------------------
// Creating and checking index files

namespace {

// The index records of every conference and of personal mail, by file
// name ("001.NDX", "PERSONAL.NDX"), read from the message file: 5 bytes a
// message.
//
// One pass in file order through a ReadAhead; the same messages are taken,
// and the pass ends at the same point, as reading each with readMessage
// would: a short header, a block count that is no number or runs past the
// end of the file.
std::map<std::string, std::string> indexRecordsFromMessageFile(HeaderIndex* index) {
    std::string user = index->userName;
    while (!user.empty() && user.back() == ' ') user.pop_back();
    std::map<unsigned, std::string> conferences;
    std::string personal;
    if (!packetMessageFile(index)) return {};
    {
        std::lock_guard<std::mutex> lock(index->fileLock);
        long savedPosition = std::ftell(index->messageFile);
        ReadAhead reader;
        reader.file = index->messageFile;
        const std::int64_t length = index->messageFileSize > 0 ? index->messageFileSize : readAheadLength(reader);
        unsigned lastNumber = 0;
        std::string* last = nullptr;  // the records of conference lastNumber
        char to[26];
        for (std::int64_t offset = QWK_BLOCK;;) {
            std::size_t got = 0;
            const unsigned char* h = readAhead(reader, offset, QWK_BLOCK, &got);
            if (!h || got < QWK_BLOCK) break;
            const std::int32_t blocks = headerBlocks(h);
            if (blocks <= 0 || length < 0 || !fitsInFile(offset, blocks, length)) break;
            const std::int64_t at = offset;
            offset += static_cast<std::int64_t>(blocks) * QWK_BLOCK;
            const unsigned char active = h[HDR_ACTIVE];
            if (h[HDR_STATUS] == '\0' || active == 0 || active == KILLED_MESSAGE) continue;
            if (at > UINT32_MAX) break;  // beyond what a record can hold
            unsigned number = getWord(h + HDR_CONFERENCE);
            // Doors of small boards leave garbage in the high byte.
            if (number >= LARGE_CONFERENCE && !index->largeConfNumbers) number &= 0xFF;
            if (!last || number != lastNumber) {
                last = &conferences[number];
                lastNumber = number;
            }
            putOwnRecord(*last, at);
            getField(h, HDR_TO, 25, to);
            if (addressedToUser(to, user)) putOwnRecord(personal, at);
        }
        if (savedPosition >= 0) std::fseek(index->messageFile, savedPosition, SEEK_SET);
    }
    std::map<std::string, std::string> files;
    for (auto& [number, records] : conferences) {
        char name[16];
        std::snprintf(name, sizeof name, "%03u.NDX", number);
        files.emplace(name, std::move(records));
    }
    if (!personal.empty()) files.emplace("PERSONAL.NDX", std::move(personal));
    return files;
}

// Whether the directory holds a numbered (conference) index file.
bool hasConferenceIndexFile(const std::string& directory) {
    std::unique_ptr<DirectoryList> files = listDirectory((directory + "*.ndx").c_str(), 0, DIR_BY_NAME);
    for (const DirectoryEntry* e : *files)
        if (e->name[0] >= '0' && e->name[0] <= '9') return true;
    return false;
}

}  // namespace

// Records are gathered in memory (5 bytes a message) and each file written
// once, so conferences that alternate in the message file cost no reopening,
// and a file left from an earlier run is replaced, not appended to.
int createIndexFiles(HeaderIndex* index) {
    if (!packetMessageFile(index)) return -1;
    // A build that found no index files has read the records already.
    std::map<std::string, std::string> files =
        index->memoryIndexes.empty() ? indexRecordsFromMessageFile(index) : std::move(index->memoryIndexes);
    index->memoryIndexes.clear();

    // Every file is written under a temporary name first and renamed only
    // when all are complete: a full disk must not leave index files that
    // pass every check but hold half the messages. They are not forced to
    // disk one by one: that costs a sync per file (dozens, more than the
    // whole pass), and they are made from a message file that the unpacking
    // did not force to disk either, so a power cut takes both alike.
    std::int64_t written = 0;
    for (const auto& [name, records] : files)
        if (name[0] >= '0' && name[0] <= '9') written += static_cast<std::int64_t>(records.size() / INDEX_RECORD);
    bool ok = true;
    for (const auto& [name, records] : files) {
        killPoint("index.writing");
        if (!(ok = writeWhole(index->directory + name + ".tmp$", records))) break;
    }
    for (const auto& [name, records] : files) {
        const std::string temp = index->directory + name + ".tmp$";
        if (ok)
            ok = moveFile(temp, index->directory + name) == 0;
        else deleteFile(temp);
    }
    if (!ok) {
        // The packet is read from the records in memory: no message is
        // missing, the index files are only not kept.
        index->memoryIndexes = std::move(files);
        addNotice(index, "The index files could not be written (is the disk full?): the messages are read from the message file");
        return -2;
    }
    return static_cast<int>(std::min<std::int64_t>(written, INT32_MAX));
}

int validateIndexFiles(HeaderIndex* index) {
    std::int64_t msgSize = index->messageFile ? index->messageFileSize : -1;
    std::string msgPath;
    if (!index->messageFile) {
        msgPath = findFileCaseless(index->directory + "Messages.Dat");
        msgSize = msgPath.empty() ? -1 : fileLength(msgPath.c_str());
    }
    if (msgSize < 0) return 0;  // nothing to check against, nothing to make them from
    // Without index files the conferences are read from the message file
    // (createIndexFiles writes these records out when it can).
    if (index->messageFile && !hasConferenceIndexFile(index->directory)) {
        index->memoryIndexes = indexRecordsFromMessageFile(index);
        return 0;
    }

    std::unique_ptr<DirectoryList> files = listDirectory((index->directory + "*.ndx").c_str(), 0, DIR_BY_NAME);
    std::vector<std::string> names;
    std::string reason;
    for (const DirectoryEntry* e : *files) {
        if (!isPacketIndexName(e->name)) continue;
        names.emplace_back(e->name);
        if (reason.empty()) reason = checkIndexFile(index->directory, *e, msgSize);
    }
    if (reason.empty()) return 0;

    addNotice(index, reason + "; the index files were made anew from the message file");
    for (const std::string& name : names) deleteFile(index->directory + name);
    const bool opened = !index->messageFile;
    if (opened) {
        index->messageFile = openFile(msgPath.c_str(), "rb");
        index->messageFileSize = msgSize;
    }
    int rc = createIndexFiles(index);
    if (opened && index->messageFile) {
        std::fclose(index->messageFile);
        index->messageFile = nullptr;
        index->messageFileSize = 0;
    }
    return rc < 0 ? rc : 1;
}

// ---------------------------------------------------------------------------
// Replies index

int buildRepliesIndex(HeaderIndex* index, int replaceLine, const char* indexName, const char* replyFileName) {
    // A search may be reading the reply file that is closed here.
    stopSearch(index);
    {
        std::lock_guard<std::mutex> lock(index->fileLock);
        if (index->replyFile) std::fclose(index->replyFile);
        index->replyFile = nullptr;
    }
    std::string path = findFileCaseless(index->directory + replyFileName);
    if (path.empty()) return -1;
    index->replyFile = openFile(path.c_str(), "r+b");
    if (!index->replyFile) return -1;

    // The message being shown stays as it was.
    CurrentMessage saved = std::move(index->current);
    index->current = CurrentMessage{};
    std::string records;
    {
        std::lock_guard<std::mutex> lock(index->fileLock);
        std::fseek(index->replyFile, QWK_BLOCK, SEEK_SET);
        while (readMessage(index, TEXT_SKIP, MessageSource::Reply) == 0)
            if (index->current.activeFlag == ACTIVE_MESSAGE) putOwnRecord(records, index->current.offset);
    }
    index->current = std::move(saved);
    const int count = static_cast<int>(records.size() / INDEX_RECORD);

    PooledList<char>& display = index->confDisplay;
    const bool isReplies = std::strcmp(indexName, "REPLIES.NDX") == 0;
    const bool lastIsReplies = display.last() == LIST_OK && display.current()[0] == 'R';
    if (count == 0) {
        deleteFile(index->directory + indexName);
        // A replies line left behind would lead to an index that is gone.
        if (isReplies && replaceLine && lastIsReplies) delete[] display.removeCurrent();
        return 0;
    }
    if (!writeWhole(index->directory + indexName, records)) {
        std::fclose(index->replyFile);
        index->replyFile = nullptr;
        return -2;
    }
    if (isReplies) {
        std::string text = "REPL--REPLIES (" + std::to_string(count) + ")";
        char* line = new char[text.size() + 1];
        std::memcpy(line, text.c_str(), text.size() + 1);
        if (replaceLine && lastIsReplies)
            delete[] display.replaceCurrent(line);
        else if (display.insertAfter(line) != LIST_OK)
            delete[] line;
        index->confDisplayWidth = std::max<std::int32_t>(index->confDisplayWidth, static_cast<std::int32_t>(text.size()));
    }
    return count;
}

int writeRepliesIndex(HeaderIndex* index, const unsigned char* records, std::int32_t length) {
    if (length < 0) return -2;
    std::string bytes(reinterpret_cast<const char*>(records), static_cast<std::size_t>(length));
    return writeWhole(index->directory + "REPLIES.NDX", bytes) ? length / INDEX_RECORD : -2;
}

// ---------------------------------------------------------------------------
// The open conference

// The new index is loaded in full before anything of the open one changes,
// so a failure leaves the previous conference as it was.
int openConference(HeaderIndex* index, const char* line, std::int32_t lastConf, int wide, const char* folderDirectory) {
    // A search reads the open conference's records and file, which change here.
    stopSearch(index);
    ConfIndex& c = index->conf;
    if (!line) {
        c.replyMode = false;
        c.folderMode = 0;
        c.ownFormat = false;
        c.noConference = true;
        return 0;
    }
    const std::size_t length = std::strlen(line);
    auto afterPrefix = [&](std::size_t max) {
        std::string rest = length > 6 ? std::string(line + 6) : "";
        return rest.substr(0, std::min(rest.find(' '), max));
    };
    bool reply = false;
    int folder = 0;
    std::vector<std::string> candidates;
    std::string folderName;
    if (line[0] == 'P') {
        candidates.push_back(afterPrefix(8));
    } else if (line[0] == 'R') {
        reply = true;
        candidates.push_back(afterPrefix(7));
    } else if (line[0] == 'F' && line[1] == 'L') {
        folder = length > 6 && line[6] == 'R' ? 2 : 1;
        folderName = afterPrefix(std::string::npos);
        candidates.push_back(folderName);
    } else {
        std::size_t dash = 3;
        while (dash <= 5 && dash < length && line[dash] != '-') ++dash;
        if (dash > 5 || dash >= length) return -1;
        std::string field(line, dash);
        if (field[0] != ' ') {
            candidates.push_back(field);                 // 12345-
        } else if (field[1] == ' ') {
            candidates.push_back(field.substr(2));       // __007- -> 007
            candidates.push_back("0" + field.substr(2)); // ... or 0007
        } else {
            candidates.push_back(field.substr(1));       // _1234-
        }
    }

    std::vector<unsigned char> records;
    std::int32_t size = 0;
    int rc = -1;
    for (const std::string& stem : candidates) {
        if (!isPlainFileName(stem)) continue;
        std::string upper = stem + ".NDX";
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (auto kept = index->memoryIndexes.find(upper); kept != index->memoryIndexes.end() && !folder) {
            records.assign(kept->second.begin(), kept->second.end());
            size = static_cast<std::int32_t>(records.size());
            records.resize(records.size() + INDEX_SLACK, 0);
            rc = 0;
            break;
        }
        std::string path = findFileCaseless(index->directory + stem + ".NDX");
        if (path.empty()) continue;
        rc = loadIndexFile(path, &records, &size);
        if (rc == 0 || rc == -2) break;
    }
    if (rc != 0) return rc;

    std::FILE* folderFile = nullptr;
    if (folder) {
        std::string path = findFileCaseless(folderFilePath(index, folderDirectory, folderName));
        folderFile = path.empty() ? nullptr : openFile(path.c_str(), "r+b");
        if (!folderFile) return -1;
    }
    if (index->folderFile) {
        std::lock_guard<std::mutex> lock(index->fileLock);
        std::fclose(index->folderFile);
        index->folderFile = nullptr;
    }
    index->folderFile = folderFile;

    installRecords(c, std::move(records), size);
    c.currentIndex = 0;
    c.positionSet = false;
    c.replyMode = reply;
    c.folderMode = folder;
    setLastConference(index, lastConf);
    buildMessageLines(index, wide != 0);
    return c.replyMode ? 1 : 0;
}

int openReplies(HeaderIndex* index, int wide) {
    std::vector<unsigned char> records;
    std::int32_t size = 0;
    std::string path = findFileCaseless(index->directory + "REPLIES.NDX");
    int rc = path.empty() ? -1 : loadIndexFile(path, &records, &size);
    if (rc != 0) return rc;
    ConfIndex& c = index->conf;
    installRecords(c, std::move(records), size);  // the current index stays
    c.replyMode = true;
    c.folderMode = 0;
    buildMessageLines(index, wide != 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Reading in turn

int readNextMessage(HeaderIndex* index, std::uint16_t skipMask, int textMode) {
    ConfIndex& c = index->conf;
    const MessageSource source =
        c.folderMode ? MessageSource::Folder : c.replyMode ? MessageSource::Reply : MessageSource::Packet;
    // A position set on purpose is always read.
    if (c.positionSet) {
        c.positionSet = false;
        skipMask = 0;
    }
    for (;;) {
        std::int64_t offset;
        if (c.noConference) {
            offset = static_cast<std::int64_t>(c.currentIndex) * QWK_BLOCK;
        } else {
            if ((static_cast<std::int64_t>(c.currentIndex) + 1) * INDEX_RECORD > c.size) return -2;
            c.recordPointer = c.currentIndex * INDEX_RECORD;
            offset = recordOffset(c, c.currentIndex);
            if (offset < 0) {
                ++c.currentIndex;
                return -3;
            }
        }
        int rc;
        // Waited for before the lock: the wait keeps the screen live.
        std::FILE* packetFile = source == MessageSource::Packet ? packetMessageFile(index) : nullptr;
        {
            std::lock_guard<std::mutex> lock(index->fileLock);
            std::FILE* f = source == MessageSource::Folder ? index->folderFile
                           : source == MessageSource::Reply ? index->replyFile
                                                            : packetFile;
            ++c.currentIndex;
            rc = f && std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 ? readMessage(index, textMode, source) : -1;
        }
        if (rc != 0) {
            if (c.replyMode) {
                std::fprintf(stderr, "reply status: %d\n", rc);
                c.replyMode = false;
            }
            return rc;
        }
        // Without an index the next message starts after this one's blocks,
        // not at the next block.
        if (c.noConference) c.currentIndex = static_cast<std::int32_t>(offset / QWK_BLOCK + index->current.blocks);
        if (index->current.status & skipMask) continue;
        return 0;
    }
}

std::int32_t setCurrentIndex(HeaderIndex* index, std::int32_t n) {
    std::int32_t previous = index->conf.currentIndex;
    index->conf.currentIndex = n;
    index->conf.positionSet = true;
    return previous;
}

// Steps from whichever of the first line, the cursor and the last line is
// nearest, so walking the lines in order costs one step per line.
const char* lineAt(HeaderIndex* index, std::int32_t n) {
    PooledList<char>* lines = index->messageLines.get();
    if (!lines || n < 0 || n >= lines->count) return nullptr;
    const std::int32_t target = n + 1;
    const std::int32_t fromFirst = target - 1, fromLast = lines->count - target;
    const std::int32_t fromCursor = lines->position > 0 ? std::abs(target - lines->position) : INT32_MAX;
    if (fromFirst <= fromCursor && fromFirst <= fromLast)
        lines->first();
    else if (fromLast < fromCursor)
        lines->last();
    while (lines->position < target && lines->next() == LIST_OK) {
    }
    while (lines->position > target && lines->prev() == LIST_OK) {
    }
    return lines->current();
}

std::string conferenceName(HeaderIndex* index, const char* numberText) {
    if (!numberText || static_cast<unsigned char>(numberText[0]) > '9') return "";
    std::int64_t number = leadingNumber(numberText);
    if (number < 0) return "";
    for (const char* entry : index->confEntries)
        if (leadingNumber(entry) == number) return std::strlen(entry) > 6 ? entry + 6 : "";
    return "";
}

void stepBack(HeaderIndex* index) {
    ConfIndex& c = index->conf;
    c.positionSet = true;
    c.currentIndex = c.currentIndex < 3 ? 0 : c.currentIndex - 2;
    // Without an open conference the index is a block number: no position
    // a conference could be opened at again.
    if (!c.noConference) setLastPosition(index, c.currentIndex);
}

void rereadCurrent(HeaderIndex* index) {
    ConfIndex& c = index->conf;
    c.positionSet = true;
    if (c.noConference)
        c.currentIndex = static_cast<std::int32_t>(std::min<std::int64_t>(index->current.offset / QWK_BLOCK, INT32_MAX));
    else
        c.currentIndex = c.currentIndex < 2 ? 0 : c.currentIndex - 1;
}
}  // namespace qvx
