// folders.cpp - the board's folders: filing a message into a folder,
// making and counting a folder's index, its conference-list line, filing
// kept reply copies into the reply log, and compacting a folder file.
//
// Folder message file "<board directory>/<name>.DAT" (the message-file
// layout of message.cpp):
//
//   OFFSET  SIZE  MEANING
//   0       128   block 0: the in-basket's title is the board's identifier
//                 padded with blanks; the reply log's is 128 zero bytes
//   128     ...   messages, each a header block and its text blocks, as
//                 copied from their source; byte 127 (HDR_TAG) of a filed
//                 message has STATUS_ARCHIVED set. In the reply log the
//                 number field (HDR_NUMBER) holds the sequence number, and
//                 a source message kept with a reply has the active flag
//                 0xE4 (UNCOUNTED_MESSAGE)
//
// Folder index file "<work directory>/<name>.NDX", one record per active
// message, in file order:
//
//   OFFSET  SIZE  MEANING
//   0       4     the header's byte offset in the message file, little-endian
//   4       1     0xFF (own format)
//
// Example: the first message filed into a new in-basket of board LAKE
// lies after the title block "LAKE" + 124 blanks; its record is
// 80 00 00 00 FF and the folder's line "FLDR--InBasket (1)".
//
// Reply log attribute "REPLY.SEQ" of "ReplyLog.Dat": a binary value of one
// 16-bit word, the sequence number the next filed reply gets (1 when
// there is none). Source companion "<copy>.src": a message file whose
// attribute "<n>.LFA" (binary, its first 4 bytes a little-endian offset)
// points at the source message of the reply whose logical number is n.
//
// Every append is composed in memory and written at once; when a write
// fails, the file is cut back to its length before, so a full disk never
// leaves half a message. A file whose end was torn by a crash in the
// middle of such a write has that end cut before the next append.
#include "msgbase/msgbase.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace qvx {

namespace {

enum : int {
    RECORD_POSITION = 0,
    RECORD_MARK = 4,
    OWN_MARK = 0xFF,
    NUMBER_WIDTH = 7,  // HDR_NUMBER
};

constexpr unsigned char ACTIVE_OLD_STYLE = 0xC1;  // some doors mark active messages so
constexpr const char* FOLDER_LINE_PREFIX = "FLDR--";

std::FILE* sourceOf(HeaderIndex* index, MessageSource source) {
    switch (source) {
    case MessageSource::Packet: return packetMessageFile(index);
    case MessageSource::Reply: return index->replyFile;
    case MessageSource::Folder: return index->folderFile;
    }
    return nullptr;
}

// The existing file of a fixed name in any case, else the name as given.
std::string existingOr(const std::string& path) {
    const std::string found = findFileCaseless(path);
    return found.empty() ? path : found;
}

bool cutTo(const std::string& path, std::int64_t length) {
    std::error_code failed;
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(length), failed);
    return !failed;
}

// Puts a file back as it was before an append: cut to its old length, or
// gone when the append made it.
void undoAppend(const std::string& path, bool existed, std::int64_t length) {
    if (existed)
        cutTo(path, length);
    else
        deleteFile(path);
}

// Appends bytes to path in one write and waits until they are on disk.
// false, with errno's text in *reason, when any of it failed.
bool appendBytes(const std::string& path, const std::string& bytes, std::string* reason) {
    std::FILE* f = openFile(path.c_str(), "ab");
    if (!f) {
        *reason = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = flushToDisk(f) == 0 && ok;
    const int saved = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) *reason = std::strerror(saved ? saved : errno);
    return ok;
}

// Reads count bytes at the stream's position into a fresh text; what the
// file lacks at its end is filled with blanks, so that the copy keeps
// whole blocks (a board may leave its last block short).
std::string readBlocks(std::FILE* f, std::size_t count) {
    std::string text(count, ' ');
    const std::size_t got = std::fread(text.data(), 1, count, f);
    (void)got;  // the blanks stand for what was missing
    return text;
}

std::int64_t streamLength(std::FILE* f) {
    const long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return end;
}

// Walks the messages of a message file of length bytes, calling each(offset,
// header) for every whole one. Returns where appending may go on: after the
// last whole message. A partial header at the end, or a last message that
// lacks whole blocks, is an append torn by a crash and not counted; a last
// block short by less than a block is the board's, and the end is the
// file's length. A header that is no header ends the walk with the file's
// length: that damage is not ours to cut. 0 when the title block is not
// whole.
template <typename Each>
std::int64_t walkMessages(std::FILE* f, std::int64_t length, Each each) {
    if (length < QWK_BLOCK) return 0;
    std::int64_t at = QWK_BLOCK;
    unsigned char h[QWK_BLOCK];
    while (at < length) {
        if (length - at < QWK_BLOCK || std::fseek(f, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(h, 1, QWK_BLOCK, f) != QWK_BLOCK)
            return at;
        const std::int32_t blocks = headerBlocks(h);
        if (blocks <= 0) return length;
        const std::int64_t next = at + static_cast<std::int64_t>(blocks) * QWK_BLOCK;
        if (next - length >= QWK_BLOCK) return at;
        each(at, h);
        at = next;
    }
    return length;
}

// Where an append to the message file at path goes: the end of its last
// whole message, the torn rest (see walkMessages) cut off first. 0 for a
// file that is missing or shorter than its title.
std::int64_t appendPoint(const std::string& path) {
    const std::int64_t length = fileLength(path.c_str());
    if (length <= 0) return 0;
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return length;
    const std::int64_t end = walkMessages(f, length, [](std::int64_t, const unsigned char*) {});
    std::fclose(f);
    if (end < length) {
        warn("qvxpm: %s ended in a partly written message (%lld bytes); that end was cut\n", path.c_str(),
             static_cast<long long>(length - end));
        if (!cutTo(path, end)) return length;
    }
    return end;
}

std::string ownRecord(std::int64_t offset) {
    unsigned char r[INDEX_RECORD];
    putLong(r + RECORD_POSITION, static_cast<std::uint32_t>(offset));
    r[RECORD_MARK] = OWN_MARK;
    return std::string(reinterpret_cast<const char*>(r), INDEX_RECORD);
}

// Whether the last four characters of a path hold a "." (it names a
// message file, not a folder).
bool namesMessageFile(const std::string& path) {
    const std::string name = fileNameOf(path);
    const std::size_t tail = name.size() > 4 ? name.size() - 4 : 0;
    return name.find('.', tail) != std::string::npos;
}

// The current message's header and text blocks, read from its source file
// under the index's lock (the search thread shares the handle), whose
// position is put back. 0; -2 when there is nothing to read.
int readCurrentMessage(HeaderIndex* index, std::string* bytes) {
    const CurrentMessage& m = index->current;
    if (m.offset < QWK_BLOCK) return -2;
    // Waited for before the lock: the wait keeps the screen live.
    if (m.source == MessageSource::Packet && !packetMessageFile(index)) return -2;
    std::lock_guard<std::mutex> lock(index->fileLock);
    std::FILE* f = sourceOf(index, m.source);
    if (!f) return -2;
    const long noted = std::ftell(f);
    const std::int64_t length = streamLength(f);
    int rc = -2;
    unsigned char h[QWK_BLOCK];
    if (noted >= 0 && length > 0 && std::fseek(f, static_cast<long>(m.offset), SEEK_SET) == 0 &&
        std::fread(h, 1, QWK_BLOCK, f) == QWK_BLOCK) {
        const std::int32_t blocks = headerBlocks(h);
        // The count was checked when the message was read; it is read again
        // here and must still fit the file.
        if (blocks > 0 && m.offset + static_cast<std::int64_t>(blocks) * QWK_BLOCK - length < QWK_BLOCK) {
            bytes->assign(reinterpret_cast<const char*>(h), QWK_BLOCK);
            *bytes += readBlocks(f, static_cast<std::size_t>(blocks - 1) * QWK_BLOCK);
            rc = 0;
        }
    }
    if (noted >= 0) std::fseek(f, noted, SEEK_SET);
    return rc;
}

// The reason comes first: a message box shows the first 80 characters.
void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// A folder file is a regular file, or none yet (it is then made); anything
// else under its name is refused. *existed says which it was.
bool folderFileUsable(const std::string& path, bool* existed, std::string* error) {
    *existed = fileLength(path.c_str()) >= 0;
    if ((*existed && !isRegularFile(path)) || (!*existed && isDirectory(path))) {
        warn("Folder open failed\n");
        setError(error, "Folder open failed (no file): " + path);
        return false;
    }
    return true;
}

// The sequence number kept with the reply log; 1 when it has none.
std::uint16_t readSequence(const std::string& logPath) {
    const std::vector<std::uint8_t> value = readAttribute(logPath.c_str(), REPLY_SEQUENCE_ATTRIBUTE);
    if (value.size() < 6 || getWord(value.data()) != ATTR_TYPE_BINARY) return 1;
    const std::uint16_t s = getWord(value.data() + 4);
    return s == 0 ? 1 : s;
}

int writeSequence(const std::string& logPath, std::uint16_t s) {
    unsigned char word[2];
    putWord(word, s);
    return writeBinaryAttribute(logPath.c_str(), REPLY_SEQUENCE_ATTRIBUTE, word, sizeof word);
}

// The source message the companion names for a reply of logical number
// logical, with the active flag 0xE4; "" when there is none.
std::string sourceMessage(const std::string& companionPath, std::FILE* companion, std::uint16_t logical) {
    const std::string name = std::to_string(logical) + ".LFA";
    const std::vector<std::uint8_t> value = readAttribute(companionPath.c_str(), name.c_str());
    if (value.size() < 8) return "";
    const std::int64_t offset = getLong(value.data() + 4);
    const std::int64_t length = streamLength(companion);
    unsigned char h[QWK_BLOCK];
    if (offset + QWK_BLOCK > length || std::fseek(companion, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(h, 1, QWK_BLOCK, companion) != QWK_BLOCK)
        return "";
    const std::int32_t blocks = headerBlocks(h);
    if (blocks <= 0 || offset + static_cast<std::int64_t>(blocks) * QWK_BLOCK - length >= QWK_BLOCK) return "";
    h[HDR_ACTIVE] = UNCOUNTED_MESSAGE;
    return std::string(reinterpret_cast<const char*>(h), QWK_BLOCK) +
           readBlocks(companion, static_cast<std::size_t>(blocks - 1) * QWK_BLOCK);
}

struct FileCloser {
    std::FILE* f = nullptr;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Paths

std::string boardDirectory(const std::string& workDirectory, const std::string& folderDirectory,
                           const std::string& bbsId) {
    const std::string base = withSlash(joinPath(workDirectory, folderDirectory));
    std::string dir = base + safeFileNamePart(bbsId);
    // A board named like the work directory must not keep its folders
    // there: the close empties it.
    const std::string work = resolveDirectory(workDirectory, "");
    if (!work.empty() && resolveDirectory(dir, "") == work) dir += "_";
    // A folder directory named in the configuration but not there yet is
    // made too.
    if (!base.empty() && !isDirectory(base)) makeDirectory(base);
    makeDirectory(dir);
    return dir + "/";
}

std::string folderPath(HeaderIndex* index, const std::string& folderDirectory, const std::string& name) {
    return boardDirectory(index->directory, folderDirectory, index->bbsId) + name;
}

// ---------------------------------------------------------------------------
// Filing a message

int fileMessage(HeaderIndex* index, const std::string& path, std::string* error) {
    const bool keepsIndex = !namesMessageFile(path);
    const std::string messagePath = keepsIndex ? existingOr(path + ".DAT") : existingOr(path);
    bool existed = false;
    if (!folderFileUsable(messagePath, &existed, error)) return -1;
    const std::int64_t end = appendPoint(messagePath);
    // Opened before anything is read, as a check that the folder can be had.
    std::FILE* probe = openFile(messagePath.c_str(), "ab");
    if (!probe) {
        const std::string reason = std::strerror(errno);
        warn("Folder open failed\n");
        setError(error, "Folder open failed (" + reason + "): " + messagePath);
        return -1;
    }
    std::fclose(probe);

    std::string bytes;
    if (end < QWK_BLOCK) {
        // A new folder (or one without a whole title): its title first.
        std::string title = index->bbsId.substr(0, QWK_BLOCK);
        title.resize(QWK_BLOCK, ' ');
        bytes = title;
        if (end > 0) cutTo(messagePath, 0);
    }
    const std::int64_t start = end < QWK_BLOCK ? 0 : end;
    const std::int64_t offset = start + static_cast<std::int64_t>(bytes.size());
    std::string message;
    if (readCurrentMessage(index, &message) != 0) {
        if (!existed) deleteFile(messagePath);
        setError(error, "There is no message to file");
        return -2;
    }
    if (offset > UINT32_MAX) {
        setError(error, "Folder full: " + messagePath);
        return -3;
    }
    message[HDR_TAG] = static_cast<char>(static_cast<unsigned char>(message[HDR_TAG]) | STATUS_ARCHIVED);
    bytes += message;

    std::string reason;
    if (!appendBytes(messagePath, bytes, &reason)) {
        undoAppend(messagePath, existed, start);
        setError(error, "Message not filed (" + reason + "): " + messagePath);
        return -3;
    }
    killPoint("folder.message");

    if (keepsIndex) {
        const std::string name = fileNameOf(path);
        const std::string indexPath = existingOr(index->directory + name + ".NDX");
        const bool indexExisted = fileLength(indexPath.c_str()) >= 0;
        std::int64_t records = indexExisted ? fileLength(indexPath.c_str()) : 0;
        // A record torn off by a crash is dropped: the rest stay in step.
        if (records % INDEX_RECORD != 0) {
            records -= records % INDEX_RECORD;
            cutTo(indexPath, records);
        }
        if (!appendBytes(indexPath, ownRecord(offset), &reason)) {
            // Without its record the message would be in the folder but not
            // in its list: the folder goes back to what it was.
            undoAppend(indexPath, indexExisted, records);
            undoAppend(messagePath, existed, start);
            setError(error, "Message not filed (" + reason + "): " + indexPath);
            return -3;
        }
        setFolderLine(index, name, static_cast<std::int32_t>(records / INDEX_RECORD + 1));
    }
    setStatus(index, STATUS_DEFERRED);
    return 0;
}

int fileIntoFolder(HeaderIndex* index, const std::string& folderDirectory, const char* folderName, std::string* error) {
    return fileMessage(index, folderPath(index, folderDirectory, folderName), error);
}

// ---------------------------------------------------------------------------
// Index and line

int indexFolderFile(HeaderIndex* index, const std::string& path, int countOnly) {
    const std::string name = fileNameOf(path);
    const std::string indexPath = existingOr(index->directory + name + ".NDX");
    std::int64_t count = 0;
    if (countOnly) {
        const std::int64_t length = fileLength(indexPath.c_str());
        count = length < 0 ? 0 : length / INDEX_RECORD;
    } else {
        const std::string messagePath = findFileCaseless(path + ".DAT");
        if (messagePath.empty() || !isRegularFile(messagePath)) return -1;
        FileCloser in{openFile(messagePath.c_str(), "rb")};
        if (!in.f) return -1;
        std::string records;
        walkMessages(in.f, streamLength(in.f), [&](std::int64_t offset, const unsigned char* h) {
            const unsigned char active = h[HDR_ACTIVE];
            if ((active == ACTIVE_MESSAGE || active == ACTIVE_OLD_STYLE) && offset <= UINT32_MAX)
                records += ownRecord(offset);
        });
        count = static_cast<std::int64_t>(records.size() / INDEX_RECORD);
        if (count > 0) {
            // Written whole under another name and renamed: a full disk leaves
            // the old index, never half of one.
            const std::string temp = indexPath + ".tmp$";
            FileCloser out{openFile(temp.c_str(), "wb")};
            bool ok = out.f && std::fwrite(records.data(), 1, records.size(), out.f) == records.size();
            if (out.f) {
                ok = std::fclose(out.f) == 0 && ok;
                out.f = nullptr;
            }
            if (!ok || replaceFile(temp, indexPath) != 0) {
                deleteFile(temp);
                return -2;
            }
        }
    }
    if (count <= 0) {
        if (fileLength(indexPath.c_str()) >= 0) deleteFile(indexPath);
        return -3;
    }
    setFolderLine(index, name, static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX)));
    return 0;
}

int addFolder(HeaderIndex* index, const std::string& folderDirectory, const char* folderName, int countOnly) {
    return indexFolderFile(index, folderPath(index, folderDirectory, folderName), countOnly);
}

// The line is found by the folder's name, wherever it stands; a folder
// without one gets its line at the top, after the personal-mail line.
int setFolderLine(HeaderIndex* index, const std::string& name, std::int32_t count) {
    const std::string prefix = FOLDER_LINE_PREFIX + name + " (";
    const std::string text = prefix + std::to_string(count) + ")";
    char* line = new char[text.size() + 1];
    std::memcpy(line, text.c_str(), text.size() + 1);
    PooledList<char>& list = index->confDisplay;
    bool placed = false;
    if (list.first() == LIST_OK) {
        do {
            if (std::strncmp(list.current(), prefix.c_str(), prefix.size()) == 0) {
                delete[] list.replaceCurrent(line);
                placed = true;
                break;
            }
        } while (list.next() == LIST_OK);
    }
    if (!placed) {
        int rc;
        if (list.first() != LIST_OK || list.current()[0] == 'P')
            rc = list.insertAfter(line);
        else
            rc = list.insertBefore(line);
        if (rc != LIST_OK) delete[] line;
    }
    list.last();
    return 0;
}

// ---------------------------------------------------------------------------
// The reply log

int fileRepliesToLog(const std::string& copyFile, const std::string& logPath, std::string* error) {
    FileCloser copy{openFile(copyFile.c_str(), "rb")};
    if (!copy.f) {
        setError(error, "The reply copy " + copyFile + " cannot be opened");
        return -2;
    }
    const std::string companionPath =
        copyFile.size() >= 3 ? existingOr(copyFile.substr(0, copyFile.size() - 3) + "src") : "";
    FileCloser companion;
    if (!companionPath.empty() && isRegularFile(companionPath)) {
        makeWritable(companionPath);
        companion.f = openFile(companionPath.c_str(), "rb");
    }

    const std::uint16_t first = readSequence(logPath);
    std::uint16_t s = first;
    std::string bytes;
    int replies = 0;
    const std::int64_t copyLength = streamLength(copy.f);
    walkMessages(copy.f, copyLength, [&](std::int64_t offset, const unsigned char* header) {
        unsigned char h[QWK_BLOCK];
        std::memcpy(h, header, QWK_BLOCK);
        char number[16];
        const int n = std::snprintf(number, sizeof number, "%u ", static_cast<unsigned>(s));
        std::memcpy(h + HDR_NUMBER, number, static_cast<std::size_t>(std::min(n, static_cast<int>(NUMBER_WIDTH))));
        s = static_cast<std::uint16_t>(s == 0xFFFF ? 1 : s + 1);
        bytes.append(reinterpret_cast<const char*>(h), QWK_BLOCK);
        std::fseek(copy.f, static_cast<long>(offset + QWK_BLOCK), SEEK_SET);
        bytes += readBlocks(copy.f, static_cast<std::size_t>(headerBlocks(h) - 1) * QWK_BLOCK);
        ++replies;
        if (companion.f) bytes += sourceMessage(companionPath, companion.f, getWord(h + HDR_LOGICAL));
    });
    if (replies == 0) {
        setError(error, "The reply copy " + copyFile + " holds no reply");
        return -3;
    }

    bool existed = false;
    if (!folderFileUsable(logPath, &existed, error)) return -1;
    const std::int64_t end = appendPoint(logPath);
    std::string reason;
    if (end < QWK_BLOCK) {
        if (end > 0) cutTo(logPath, 0);
        bytes.insert(0, std::string(QWK_BLOCK, '\0'));
    }
    const std::int64_t start = end < QWK_BLOCK ? 0 : end;
    // The file must exist to carry the number, and the number is stored
    // before the replies: a failure in between leaves a gap in the
    // numbers, never one number twice.
    if (!existed && !appendBytes(logPath, "", &reason)) {
        warn("Folder open failed\n");
        setError(error, "Folder open failed (" + reason + "): " + logPath);
        return -1;
    }
    if (writeSequence(logPath, s) != 0) {
        if (!existed) deleteFile(logPath);
        setError(error, "The reply log's sequence number cannot be stored with " + logPath);
        return -1;
    }
    if (!appendBytes(logPath, bytes, &reason)) {
        if (existed) {
            cutTo(logPath, start);
            writeSequence(logPath, first);
        } else {
            deleteFile(logPath);
        }
        setError(error, "Replies not filed (" + reason + "): " + logPath);
        return -5;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Compaction

int compactFolderFile(HeaderIndex* index, const std::string& folderDirectory, const char* name) {
    const std::string path = findFileCaseless(folderPath(index, folderDirectory, std::string(name) + ".DAT"));
    if (path.empty()) return -1;
    {
        // The pass puts a new file in place of the one a folder reads.
        std::lock_guard<std::mutex> lock(index->fileLock);
        if (index->folderFile) std::fclose(index->folderFile);
        index->folderFile = nullptr;
    }
    const int n = passMessageFile(path.c_str(), 0, nullptr, nullptr);
    if (n >= 0 && fileLength(path.c_str()) == QWK_BLOCK) deleteFile(path);
    return n;
}
}  // namespace qvx
