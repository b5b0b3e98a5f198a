// headerindex.cpp - building the HeaderIndex of the packet unpacked in the
// current directory (control file, conference entries and lines, bookmark
// table, replies index), taking it down again, and safe file-name parts.
//
// The control file ("CONTROL.DAT" in any case; text lines ended by CR LF or
// LF, the CRs dropped) as it is read here:
//
//   LINE   LIMIT  MEANING
//   1      80     board name                          -> bbsName
//   2-4    120    board details                       (unused)
//   5      120    "number,BBSID"                      -> bbsId: after the first ','
//                                                        (the whole line without one)
//   6      50     packet date and time                -> packetDate
//   7      300    user name                           -> userName (27 characters kept)
//   8-10   120    further details                     (unused)
//   11     120    number of conferences minus 1
//   12...  -      per conference: number line, name line -> confEntries
//   then   26     welcome, news, goodbye file names   -> welcomeFile, newsFile, goodbyeFile
//
// A line longer than its limit is cut at the limit and the rest of it is
// skipped, so the lines after it keep their meaning.
//
// Example (lines 1-13 and the three names): "My Board", "Town", "555-0100",
// "Sysop", "0,MYBBS", "01-01-2024,12:00:00", "JOHN DOE", "", "0", "12",
// "0", "7", "General", "WELCOME", "NEWS", "GOODBYE" give bbsId "MYBBS",
// one conference and the entry "  007-General".
#include "msgbase/msgbase.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <unordered_map>

#include "platform/platform.h"

namespace qvx {

namespace {

enum : int {
    LIMIT_BOARD_NAME = 80,
    LIMIT_DETAIL = 120,
    LIMIT_PACKET_DATE = 50,
    LIMIT_USER_LINE = 300,
    LIMIT_FILE_NAME = 26,
    USER_NAME_MAX = 27,
    BBS_ID_MAX = 29,
    CONF_LINE_MAX = 120,     // conference number and name lines: the rest is skipped
    ENTRY_NUMBER = 5,        // width of the entry's number field
    ENTRY_NAME = 6,          // the name follows the number field and '-'
    CONTROL_BUFFER = 32000,  // stream buffer of the control file in a full build
    SAFE_NAME_MAX = 40,
};

constexpr std::uint32_t LARGE_CONFERENCE = 8192;
constexpr std::uint32_t MAX_CONFERENCE = 65535;  // the header's field is 16 bits

// Skips the rest of the current line (to its line feed or the end).
void skipRestOfLine(std::FILE* f) {
    int c;
    do c = std::getc(f);
    while (c != '\n' && c != EOF);
}

// readLimitedLine, but a line cut at the limit has the rest of it skipped.
// 1 at the end of the file, else 0.
int readControlField(std::FILE* f, char* buffer, int n) {
    if (readLimitedLine(f, buffer, n)) return 1;
    if (static_cast<int>(std::strlen(buffer)) < n - 1 || std::feof(f)) return 0;
    // The line filled the buffer: it was cut unless the byte just consumed
    // was its line feed.
    long at = std::ftell(f);
    if (at > 0 && std::fseek(f, at - 1, SEEK_SET) == 0 && std::getc(f) != '\n') skipRestOfLine(f);
    return 0;
}

// A line of the conference pairs: at most `keep` characters kept, the rest
// skipped (no warning: these lines have no limit of their own). 1 at the
// end of the file, else 0.
int readPairLine(std::FILE* f, std::string& line, std::size_t keep) {
    line.clear();
    if (std::feof(f) || std::ferror(f)) return 1;
    for (;;) {
        int c = std::getc(f);
        if (c == '\n' || c == EOF) return c == EOF && line.empty() && std::feof(f) ? 1 : 0;
        if (c != '\r' && line.size() < keep) line += static_cast<char>(c);
    }
}

// The conference number of a number line: digits between optional blanks.
// -1 when the line is no number (the count line promised more pairs than
// there are), -2 when the number is beyond a conference number's range.
std::int64_t parseConferenceNumber(const std::string& line) {
    std::size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos) return -1;
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
        if (value <= MAX_CONFERENCE) value = value * 10 + (line[i] - '0');
    if (digits == 0 || line.find_first_not_of(" \t", i) != std::string::npos) return -1;
    return value > MAX_CONFERENCE ? -2 : value;
}

// The configuration's "n,n,..." list of hidden conferences.
std::set<std::int64_t> parseHidden(const char* list) {
    std::set<std::int64_t> hidden;
    if (!list) return hidden;
    for (const char* p = list; *p;) {
        while (*p == ' ' || *p == ',') ++p;
        std::int64_t n = leadingNumber(p);
        if (n >= 0) hidden.insert(n);
        while (*p && *p != ',') ++p;
    }
    return hidden;
}

char* copyText(const std::string& text) {
    char* p = new char[text.size() + 1];
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

std::string formatCount(const char* text, std::int64_t count) {
    return std::string(text) + " (" + std::to_string(count) + ")";
}

// A conference entry: the number in a five-character field ("  007",
// " 1234", "12345"; at least three digits) and the name after a '-'. The
// field is the key openConference reads.
std::string entryText(std::int64_t number, const std::string& name) {
    char number5[16];
    std::snprintf(number5, sizeof number5, "%05u", static_cast<unsigned>(number));
    if (number5[0] == '0') {
        number5[0] = ' ';
        if (number5[1] == '0') number5[1] = ' ';
    }
    return std::string(number5) + "-" + name;
}

// Every field back to its state before a build; the notices stay for the
// caller to log.
void resetIndex(HeaderIndex* index) {
    index->conferenceCount = 0;
    index->largeConfNumbers = false;
    index->userName.clear();
    index->bbsId.clear();
    index->bbsName.clear();
    index->welcomeFile.clear();
    index->newsFile.clear();
    index->goodbyeFile.clear();
    index->packetDate.clear();
    index->confEntries.destroy();
    index->confDisplay.destroy();
    index->ndxFiles.reset();
    index->memoryIndexes.clear();
    index->messageLines.reset();
    index->confDisplayWidth = 24;
    index->confEntryWidth = 24;
    index->totalMessages = 0;
    index->personalCount = 0;
    index->nextLogical = 1;
    for (std::FILE** f : {&index->messageFile, &index->replyFile, &index->folderFile, &index->bookmarks.file}) {
        if (*f) std::fclose(*f);
        *f = nullptr;
    }
    index->messageFileSize = 0;
    index->bookmarks = BookmarkTable{};
    index->headers = HeaderTable{};
    index->areaTable = AreaTable{};
    index->marksChanged = false;
    index->repliesChanged = false;
    index->current = CurrentMessage{};
    index->conf = ConfIndex{};
    index->displayText.clear();
    index->displayText.shrink_to_fit();
}

// Lines 1 to 11 and the conference pairs. False when there is no control
// file.
bool readControlFile(HeaderIndex* index, bool fullBuild, bool sortByName) {
    std::string path = findFileCaseless(index->directory + "Control.Dat");
    if (path.empty() || fileLength(path.c_str()) < 0) return false;
    std::FILE* f = openFile(path.c_str(), "r");
    if (!f) return false;
    std::vector<char> streamBuffer;
    if (fullBuild) {
        streamBuffer.resize(CONTROL_BUFFER);
        std::setvbuf(f, streamBuffer.data(), _IOFBF, streamBuffer.size());
    }

    char line[LIMIT_USER_LINE];
    readControlField(f, line, LIMIT_BOARD_NAME);
    index->bbsName = line;
    for (int n = 2; n <= 5; ++n) readControlField(f, line, LIMIT_DETAIL);
    const char* comma = std::strchr(line, ',');
    index->bbsId = std::string(comma ? comma + 1 : line).substr(0, BBS_ID_MAX);
    readControlField(f, line, LIMIT_PACKET_DATE);
    index->packetDate = line;
    readControlField(f, line, LIMIT_USER_LINE);
    index->userName = std::string(line).substr(0, USER_NAME_MAX);
    for (int n = 8; n <= 11; ++n) readControlField(f, line, LIMIT_DETAIL);
    // The count is only a promise: pairs are read while the file holds them.
    std::int64_t promised = std::clamp<std::int64_t>(std::strtoll(line, nullptr, 10), -1, INT32_MAX - 1) + 1;

    if (!fullBuild) {
        // Not checked against the pairs here; but there are no more than
        // 65536 conference numbers.
        index->conferenceCount = static_cast<std::int32_t>(std::min<std::int64_t>(promised, MAX_CONFERENCE + 1));
        std::fclose(f);
        return true;
    }

    // The rest of the file: the pairs, then the three file names (lines
    // after them are not used). Read whole, each line cut, so that a pair
    // whose number line holds no number can be skipped without losing the
    // conferences after it.
    std::vector<std::string> rest;
    const std::size_t maxLines = 2 * static_cast<std::size_t>(MAX_CONFERENCE + 1) + 3;
    for (std::string l; rest.size() < maxLines && !readPairLine(f, l, CONF_LINE_MAX);) rest.push_back(l);
    // A count line that is no count (below -1, not a number): the pairs are
    // counted instead of none being read.
    const std::string countText(line + std::strspn(line, " "));
    const std::size_t digitsFrom = countText.rfind('-', 0) == 0 ? 1 : 0;
    const bool countIsNumber = countText.size() > digitsFrom &&
                               countText.find_first_not_of("0123456789 ", digitsFrom) == std::string::npos &&
                               std::isdigit(static_cast<unsigned char>(countText[digitsFrom])) &&
                               std::strtoll(line, nullptr, 10) >= -1;
    if (!countIsNumber) {
        // A file that ends before it (or holds an empty line there) is
        // merely short: the rest of it is read as usual, without a word.
        if (!countText.empty())
            addNotice(index, std::string("CONTROL.DAT: the conference count \"") + line +
                                 "\" is no count; the conferences were counted");
        promised = INT32_MAX;
    }

    // Sorted by name with a stable sort: equal names keep file order, and
    // any order of names (equal, ascending) costs n log n, where a plain
    // search tree would grow into a list.
    std::vector<char*> byName;
    std::int32_t read = 0, skipped = 0, badLines = 0;
    std::size_t at = 0;
    for (std::int64_t i = 0; i < promised && at < rest.size(); ++i) {
        std::int64_t number = parseConferenceNumber(rest[at]);
        if (number == -1) {
            // No number: a bad pair when a later pair still promised has a
            // number line; otherwise the file names begin here.
            bool pairsFollow = false;
            for (std::size_t k = at + 2, n = 0; k < rest.size() && static_cast<std::int64_t>(n) < promised - i - 1 && n < 64;
                 k += 2, ++n)
                if (parseConferenceNumber(rest[k]) >= 0) {
                    pairsFollow = true;
                    break;
                }
            if (!pairsFollow) break;
            ++badLines;
            at += 2;
            continue;
        }
        const std::string nameLine = at + 1 < rest.size() ? rest[at + 1] : std::string();
        at += 2;
        if (number < 0) {
            ++skipped;
            continue;
        }
        if (number >= LARGE_CONFERENCE) index->largeConfNumbers = true;
        std::string text = entryText(number, nameLine);
        char* entry = static_cast<char*>(index->confEntries.carve(text.size() + 1));
        if (!entry) break;
        std::memcpy(entry, text.c_str(), text.size() + 1);
        index->confEntryWidth = std::max<std::int32_t>(index->confEntryWidth, static_cast<std::int32_t>(text.size()));
        if (sortByName)
            byName.push_back(entry);
        else
            index->confEntries.insertAfter(entry);
        ++read;
    }
    std::stable_sort(byName.begin(), byName.end(), [](const char* a, const char* b) {
        return compareKeyText(a + ENTRY_NAME, b + ENTRY_NAME, 0) < 0;
    });
    for (char* entry : byName) index->confEntries.insertAfter(entry);
    index->conferenceCount = read;
    if (countIsNumber && read + skipped + badLines < promised)
        addNotice(index, "CONTROL.DAT promises " + std::to_string(promised) + " conferences but holds " +
                             std::to_string(read + skipped));
    if (skipped) addNotice(index, "CONTROL.DAT: " + std::to_string(skipped) + " conference numbers out of range ignored");
    if (badLines)
        addNotice(index, "CONTROL.DAT: " + std::to_string(badLines) +
                             " conference lines that hold no number were skipped");

    std::string* names[] = {&index->welcomeFile, &index->newsFile, &index->goodbyeFile};
    for (std::string* name : names) {
        if (at < rest.size()) *name = rest[at++].substr(0, LIMIT_FILE_NAME - 1);
        trimRight(*name);
    }
    std::fclose(f);
    return true;
}

// Conference lines from the index files of the directory, in conference
// number order (those kept in memory in place of files of the same name).
// Without a control file there are no names: each conference is called by
// its number.
void addConferenceLines(HeaderIndex* index, const char* hiddenConferences, bool haveControl) {
    const std::set<std::int64_t> hidden = parseHidden(hiddenConferences);
    index->ndxFiles = listDirectory((index->directory + "*.ndx").c_str(), 0, DIR_BY_NAME);
    struct IndexFile {
        std::string name;
        std::uint64_t size;
    };
    std::vector<IndexFile> indexFiles;
    for (const DirectoryEntry* e : *index->ndxFiles) {
        std::string upper = e->name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!index->memoryIndexes.count(upper)) indexFiles.push_back({e->name, e->size});
    }
    for (const auto& [name, records] : index->memoryIndexes) indexFiles.push_back({name, records.size()});

    // One slot per visible numbered index file.
    struct Slot {
        std::int64_t number;
        std::uint64_t size;
    };
    std::vector<Slot> slots;
    std::int64_t total = 0;
    for (const IndexFile& e : indexFiles) {
        const std::int64_t records = static_cast<std::int64_t>(e.size / INDEX_RECORD);
        if (e.name[0] >= '0' && e.name[0] <= '9') {
            total += records;
            std::int64_t number = leadingNumber(e.name.c_str());
            if (hidden.count(number)) continue;
            slots.push_back({number, e.size});
        } else if ((e.name[0] == 'P' || e.name[0] == 'p') && (e.name[1] == 'E' || e.name[1] == 'e')) {
            std::string stem = e.name.substr(0, e.name.find('.'));
            std::string text = formatCount(("PERS--" + stem).c_str(), records);
            index->confDisplay.first();
            index->confDisplay.insertBefore(copyText(text));
            index->personalCount = static_cast<std::int32_t>(std::min<std::int64_t>(records, INT32_MAX));
            index->confDisplayWidth = std::max<std::int32_t>(index->confDisplayWidth, static_cast<std::int32_t>(text.size()));
        }
    }
    index->totalMessages = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));

    // Name order is no number order once the names differ in length
    // ("999.NDX" before "1234.NDX" only by number). Files of one number
    // ("007.NDX", "0007.NDX") keep name order; the first of them counts.
    std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.number < b.number; });
    std::unordered_map<std::int64_t, std::size_t> slotOfNumber;
    for (std::size_t i = 0; i < slots.size(); ++i) slotOfNumber.emplace(slots[i].number, i);

    auto lineOf = [&](const std::string& entry, std::size_t slot) {
        std::string text = formatCount(entry.c_str(), static_cast<std::int64_t>(slots[slot].size / INDEX_RECORD));
        index->confDisplayWidth = std::max<std::int32_t>(index->confDisplayWidth, static_cast<std::int32_t>(text.size()));
        return text;
    };
    std::vector<std::string> slotLine(slots.size());
    if (haveControl) {
        for (const char* entry : index->confEntries) {
            auto it = slotOfNumber.find(leadingNumber(entry));
            if (it != slotOfNumber.end()) slotLine[it->second] = lineOf(entry, it->second);
        }
    } else {
        for (const auto& [number, slot] : slotOfNumber)
            if (number <= MAX_CONFERENCE)
                slotLine[slot] = lineOf(entryText(number, "Conference " + std::to_string(number)), slot);
    }
    index->confDisplay.last();
    for (const std::string& text : slotLine)
        if (!text.empty()) index->confDisplay.insertAfter(copyText(text));
}

// HEADERS.DAT, when the packet has one: its sections are found now, their
// lines read when a message's fields are wanted. What the open could not
// use goes to the notices.
void readLongHeaders(HeaderIndex* index) {
    const std::string path = findFileCaseless(index->directory + "HEADERS.DAT");
    if (path.empty()) return;
    HeaderReadReport report;
    if (!readHeadersFile(path, index->messageFileSize, index->headers, report)) {
        addNotice(index, "HEADERS.DAT cannot be read; the message headers are used");
        return;
    }
    const std::string summary = report.summary();
    if (summary.find("skipped") != std::string::npos || report.cutFields || report.truncatedFile)
        addNotice(index, summary);
}

// TOREADER.EXT, when the packet has one: the board speaks QWKE. What it
// could not use goes to the notices.
void readAreaTable(HeaderIndex* index) {
    const std::string path = findFileCaseless(index->directory + "TOREADER.EXT");
    if (path.empty()) return;
    AreaReadReport report;
    if (!readAreaFlagsFile(path, index->areaTable, report)) {
        addNotice(index, "TOREADER.EXT cannot be read; the conferences' flags are not known");
        return;
    }
    if (report.skippedAny() || report.unknownFlags) addNotice(index, report.summary());
}

}  // namespace

HeaderIndex::HeaderIndex() = default;

void addNotice(HeaderIndex* index, const std::string& text) {
    if (!index->notice.empty()) index->notice += "\n";
    index->notice += text;
    // Also at once to standard error and, when the user keeps one, the log.
    warn("qvxpm: %s\n", text.c_str());
}

std::int64_t leadingNumber(const char* text) {
    while (*text == ' ') ++text;
    if (*text < '0' || *text > '9') return -1;
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value <= MAX_CONFERENCE) value = value * 10 + (*text - '0');
    return value;
}

HeaderIndex::~HeaderIndex() {
    // The search thread reads these files: it ends before they close.
    stopSearch(this);
    for (std::FILE** f : {&messageFile, &replyFile, &folderFile, &bookmarks.file})
        if (*f) std::fclose(*f);
}

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find_first_of("/\\") == std::string::npos;
}

std::string safeFileNamePart(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (out.size() >= SAFE_NAME_MAX) break;
        // Separators, controls and bytes that are no ASCII (CP437 from the
        // board: not valid in a UTF-8 file name) all become '_'.
        bool plain = c >= 0x20 && c < 0x7F && c != '/' && c != '\\';
        out += plain ? static_cast<char>(c) : '_';
    }
    out.erase(0, out.find_first_not_of('.'));
    return out.empty() ? "_" : out;
}

HeaderIndex* buildHeaderIndex(const std::string& directory, int fullBuild, int sortByName, const char* hiddenConferences,
                              HeaderIndex* index) {
    if (!index) {
        index = new (std::nothrow) HeaderIndex;
        if (!index) return nullptr;
    } else {
        destroyHeaderIndex(index, 0);
        resetIndex(index);
    }
    index->directory = withSlash(directory);

    if (fullBuild) {
        std::string path = findFileCaseless(index->directory + "Messages.Dat");
        index->messageFile = path.empty() ? nullptr : openFile(path.c_str(), "rb");
        if (index->messageFile) {
            std::fseek(index->messageFile, 0, SEEK_END);
            index->messageFileSize = std::max<long>(std::ftell(index->messageFile), 0);
            std::fseek(index->messageFile, QWK_BLOCK, SEEK_SET);
            readLongHeaders(index);
        }
    }

    bool haveControl = readControlFile(index, fullBuild != 0, sortByName != 0);
    if (!fullBuild) return index;
    if (!haveControl) addNotice(index, "The packet has no CONTROL.DAT");
    readAreaTable(index);

    // Index files that point nowhere are replaced by ones made from the
    // message file before anything counts their records.
    validateIndexFiles(index);
    addConferenceLines(index, hiddenConferences, haveControl);
    openBookmarkTable(index);
    buildRepliesIndex(index, 0, "REPLIES.NDX", (safeFileNamePart(index->bbsId) + ".msg").c_str());
    return index;
}

void destroyHeaderIndex(HeaderIndex* index, int freeObject) {
    if (!index) return;
    stopSearch(index);
    // The sorter reads the index's conference names and writes its state:
    // it must be gone (joined, even when it would not stop in time) first.
    stopSorter(index);
    index->areas.reset();
    index->sorterState = 0;
    resetIndex(index);
    if (freeObject) delete index;
}

void closeMessageFiles(HeaderIndex* index) {
    {
        std::lock_guard<std::mutex> lock(index->fileLock);
        if (index->messageFile) std::fclose(index->messageFile);
        index->messageFile = nullptr;
    }
    closeBookmarkFile(index);
}

namespace {
std::mutex g_gateLock;
std::shared_ptr<const std::function<bool()>> g_gate;
}  // namespace

void setMessageFileGate(std::function<bool()> gate) {
    std::lock_guard<std::mutex> hold(g_gateLock);
    g_gate = gate ? std::make_shared<const std::function<bool()>>(std::move(gate)) : nullptr;
}

bool messageFileWhole() {
    std::shared_ptr<const std::function<bool()>> gate;
    {
        std::lock_guard<std::mutex> hold(g_gateLock);
        gate = g_gate;
    }
    return !gate || (*gate)();
}

std::FILE* packetMessageFile(HeaderIndex* index) {
    if (!index || !index->messageFile) return nullptr;
    return messageFileWhole() ? index->messageFile : nullptr;
}

void closeBookmarkFile(HeaderIndex* index) {
    if (index->bookmarks.file) std::fclose(index->bookmarks.file);
    index->bookmarks.file = nullptr;
}

void addFolderEntry(HeaderIndex* index, const char* line) {
    PooledList<char>& list = index->confDisplay;
    char* copy = copyText(line);
    if (list.last() == LIST_OK && list.current()[0] == 'R')
        list.insertBefore(copy);
    else
        list.insertAfter(copy);
    index->confDisplayWidth = std::max<std::int32_t>(index->confDisplayWidth, static_cast<std::int32_t>(std::strlen(line)));
}
}  // namespace qvx
