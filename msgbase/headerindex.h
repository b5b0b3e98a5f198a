// headerindex.h - HeaderIndex, the in-memory model of the open packet: board
// and user from the control file, the conference list lines, the bookmark
// table, the open conference and the message last read.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "msgbase/areaflags.h"
#include "msgbase/bookmarks.h"
#include "msgbase/containers.h"
#include "msgbase/headers.h"
#include "msgbase/message.h"
#include "msgbase/sorter.h"

namespace qvx {

struct SearchRun;  // search.cpp
// Frees a SearchRun (defined in search.cpp, where the record is complete).
struct SearchRunDeleter {
    void operator()(SearchRun* run) const;
};

// A message's fields that the subject sort orders by, as its header gave
// them (messageKey, threads.cpp).
struct MessageKey {
    char subject[26];    // the 25-character field, blank-padded
    char when[10];       // YYMMDDhhmm
    std::int32_t number;
    std::int64_t offset;  // of the header in its file: the key of its long fields
    std::int32_t reference;  // number of the message it answers; 0 none
};

// The open conference (or replies, or folder): its index records.
struct ConfIndex {
    std::vector<unsigned char> records;  // the whole index file (+10 zero bytes)
    std::int32_t size = 0;               // file length in bytes (records = size / 5)
    std::int32_t recordPointer = 0;      // byte offset in records of the last read's record
    std::int32_t currentIndex = 0;       // next record to read, 0-based
    bool positionSet = false;            // next readNextMessage ignores its skip mask once
    bool noConference = true;            // no index open: currentIndex is a block number
    bool replyMode = false;              // messages come from the reply file
    int folderMode = 0;                  // 0, 1 folder, 2 folder of replies
    bool ownFormat = false;              // records hold byte offsets
    bool wideLines = false;              // message lines carry date and time
    bool linesBuilt = false;
};

struct HeaderIndex {
    HeaderIndex();
    ~HeaderIndex();
    HeaderIndex(const HeaderIndex&) = delete;
    HeaderIndex& operator=(const HeaderIndex&) = delete;

    // Where the packet lies: the work directory, ending in "/". Every file
    // of the packet is opened through it, never through the process's
    // current directory.
    std::string directory;

    // From the control file.
    std::int32_t conferenceCount = 0;  // pairs read (a light build: the count line + 1)
    bool largeConfNumbers = false;  // a conference numbered 8192 or more
    std::string userName;           // at most 27 characters (CP437)
    std::string bbsId;              // as the board sent it; see safeFileNamePart for file names
    std::string bbsName;
    // Named by the packet and kept as sent: whoever opens one uses it only
    // as a plain name inside the work directory.
    std::string welcomeFile, newsFile, goodbyeFile;
    std::string packetDate;

    // What went wrong with the packet and how it was met (index files
    // rebuilt, a bookmark file replaced), one line each, for the caller to
    // log; builds only add to it.
    std::string notice;

    // Lists.
    PooledList<char> confEntries{false, 20480};  // "  007-Name", carved from its pool
    PooledList<char> confDisplay{true, 2048, &freeText};  // conference list lines, owned
    std::unique_ptr<DirectoryList> ndxFiles;
    // Index records made from the message file, by index file name
    // ("001.NDX", "PERSONAL.NDX"), while the packet has no conference index
    // files on disk (none came, or they could not be written): the
    // conferences are listed and opened from these instead.
    std::map<std::string, std::string> memoryIndexes;
    std::unique_ptr<PooledList<char>> messageLines;  // the open conference's lines
    std::vector<MessageKey> lineKeys;                // one per message line, in step

    std::int32_t confDisplayWidth = 24;
    std::int32_t confEntryWidth = 24;
    std::int32_t totalMessages = 0;  // records of the numbered index files
    std::int32_t personalCount = 0;
    std::uint32_t nextLogical = 1;   // next logical message number for replies

    // Files.
    std::FILE* messageFile = nullptr;  // "Messages.Dat"; its bytes are read through packetMessageFile
    std::int64_t messageFileSize = 0;
    std::FILE* replyFile = nullptr;    // "%s.msg"
    std::FILE* folderFile = nullptr;
    BookmarkTable bookmarks;           // "qvxbm.bin"
    HeaderTable headers;               // HEADERS.DAT, when the packet has one
    bool marksChanged = false;
    bool repliesChanged = false;

    // The message being answered or re-edited: index in the open list of
    // its first part, and its number of parts (split replies).
    std::int32_t editFirstIndex = 0;
    std::int32_t editPartCount = 1;

    // The board's mail door for ADD/DROP requests (upper case, at most 25
    // characters); DOOR.ID is read at most once per index.
    std::string doorName;
    bool doorKnown = false;
    // TOREADER.EXT, when the board sent one (a full build reads it).
    AreaTable areaTable;

    // Reading state.
    CurrentMessage current;
    ConfIndex conf;
    std::string displayText;           // formatMessageText's result
    // Folder areas (sorter.cpp): 0 no sort pending, 1 the sorter runs, 2
    // it filed messages whose area lines are not yet in confDisplay.
    std::atomic<int> sorterState{0};
    std::unique_ptr<AreaSet, AreaSetDeleter> areas;

    // Search state (search.cpp).
    std::unique_ptr<SearchRun, SearchRunDeleter> search;
    int searchState = 0;
    std::atomic<std::int32_t> totalHits{0};
    std::int32_t hitPosition = 0, storedHits = 0, droppedHits = 0;
    std::vector<std::int32_t> hitList;  // at most 200

    // Serialises every positioned read and write of the message, reply and
    // folder files between the window thread and the search thread.
    std::mutex fileLock;

    static void freeText(void* p) { delete[] static_cast<char*>(p); }
};

// Shared by the message base's own files (headerindex.cpp).

// Adds a line to index->notice and passes it to warn() (standard error and
// the diagnostic log).
void addNotice(HeaderIndex* index, const std::string& text);
// The decimal number at the start of text (leading blanks skipped), as in
// conference entries and index file names; -1 when there is none. Numbers
// beyond any conference number (65535) are not told apart.
std::int64_t leadingNumber(const char* text);
}  // namespace qvx
