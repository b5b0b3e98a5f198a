// sorter.cpp - folder areas: the background message sorter, which reads
// the packet's message file once and files every message into the areas
// whose rules it passes, and the areas' lines in the conference list.
//
// An area index file lies in the work directory and is named with the area
// key and ".NDX" (A0000.NDX for area 0, A0012.NDX for area 12, B0000.NDX
// for area 10000). Its records are in the reader's own index format, 5
// bytes each, one per message filed:
//
//   OFFSET  SIZE  MEANING
//   0       4     RECORD_OFFSET  byte offset of the message header in MESSAGES.DAT,
//                                little-endian
//   4       1     RECORD_MARK    0xFF: the record holds a byte offset
//
// Example: the packet's first message (its header at byte 128) filed into
// area 0 makes A0000.NDX the 5 bytes 80 00 00 00 FF.
//
// Threads: the sorter reads MESSAGES.DAT through a stream of its own and
// never through the index's handles, so it shares no file position with
// the window thread and takes no lock. From the index it copies the
// conference names at the start; while it runs it writes only its own
// AreaSet (the counts) and, last of all, index->sorterState. The window
// thread reads the counts only once sorterState has left 1, and the
// AreaSet is freed only after the thread has been joined.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "msgbase/headers.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace qvx {

namespace {

enum : int {
    RECORD_OFFSET = 0,
    RECORD_MARK = 4,
    RECORD_SIZE = 5,
};
constexpr unsigned char OWN_FORMAT_MARK = 0xFF;

constexpr std::size_t STREAM_BUFFER = 32000;  // one sequential pass over the message file
constexpr int PRIORITY_DROP = 10;             // the window thread comes first
constexpr int SPARE_HANDLES = 15;             // left for the rest of the program
constexpr int STOP_STEP_MS = 50, STOP_STEPS = 51;
constexpr int FIELD_WIDTH = 25;               // To, From, Subject in the header
constexpr int AREAS_PER_LETTER = 10000;
constexpr int SEPARATOR_MIN = 24, SEPARATOR_MAX = 60;
constexpr char SEPARATOR_CHAR = '\xC4';       // a horizontal line in CP437
constexpr int UNKNOWN_MATCH = -1;             // confMatch: not yet tested for this conference

}  // namespace

// The index's areas, and the sorter's run over them.
struct AreaSet {
    AreaRules rules;
    std::string directory;  // the work directory, ending in "/"

    HeaderIndex* index = nullptr;
    std::FILE* messageStream = nullptr;
    std::vector<char> streamBuffer;
    std::int64_t nextOffset = QWK_BLOCK;
    std::int64_t fileSize = 0;
    std::int32_t examined = 0;
    std::int32_t hits = 0;
    int showProgress = 0;
    std::atomic<bool> stop{false};

    // With every area file open at once, one slot per filter record; else
    // one file at a time, switched when the area changes.
    bool keepAllOpen = false;
    std::vector<std::FILE*> areaFiles;
    std::FILE* areaStream = nullptr;
    int streamArea = -2;
    std::vector<bool> openFailReported;  // per filter record

    std::unordered_map<std::uint32_t, std::string> conferenceNames;  // copied at the start
    std::int64_t lastConference = -1;
    std::string lastConferenceName;

    unsigned char header[QWK_BLOCK] = {};
    std::vector<char> text;
    char to[FIELD_WIDTH + 1] = {}, from[FIELD_WIDTH + 1] = {}, subject[FIELD_WIDTH + 1] = {};
    MatchFields fields;
    MatchText longText;  // owns the fields of a message with long fields

    std::thread thread;
};

void AreaSetDeleter::operator()(AreaSet* set) const {
    if (!set) return;
    set->stop = true;
    if (set->thread.joinable()) set->thread.join();
    delete set;
}

namespace {

std::string areaFilePath(const AreaSet& s, int area) {
    const std::string key = areaKey(area);
    return key.empty() ? std::string() : s.directory + key + ".NDX";
}

void closeAreaFiles(AreaSet& s) {
    for (std::FILE*& f : s.areaFiles) {
        if (f) std::fclose(f);
        f = nullptr;
    }
    if (s.areaStream) std::fclose(s.areaStream);
    s.areaStream = nullptr;
    s.streamArea = -2;
}

// The open area file of filter record i; null when it cannot be opened
// (told once per area on standard error and in the log).
std::FILE* areaFile(AreaSet& s, std::size_t i) {
    const int area = s.rules.filters[i].area;
    std::FILE* f = nullptr;
    if (s.keepAllOpen) {
        f = s.areaFiles[i];
    } else if (s.streamArea == area) {
        f = s.areaStream;
    } else {
        if (s.areaStream) std::fclose(s.areaStream);
        s.areaStream = nullptr;
        s.streamArea = -2;
    }
    if (f) return f;
    const std::string path = areaFilePath(s, area);
    f = path.empty() ? nullptr : openFile(path.c_str(), "ab");
    if (!f) {
        if (!s.openFailReported[i]) warn("\n OPEN Failed: *%s*\n", path.c_str());
        s.openFailReported[i] = true;
        return nullptr;
    }
    if (s.keepAllOpen) {
        s.areaFiles[i] = f;
    } else {
        s.areaStream = f;
        s.streamArea = area;
    }
    return f;
}

// Reads the next message into s.header and s.text (trailing blanks
// dropped). The text's length, or -1 at the end of the file or at a
// header that cannot be read as one.
std::int32_t readNext(AreaSet& s, std::int64_t* headerOffset) {
    *headerOffset = s.nextOffset;
    // Records hold 32-bit offsets: what lies beyond cannot be filed.
    if (s.nextOffset >= s.fileSize || s.nextOffset > 0xFFFFFFFFll) return -1;
    if (std::fread(s.header, 1, QWK_BLOCK, s.messageStream) != QWK_BLOCK) return -1;
    ++s.examined;
    const std::int32_t blocks = headerBlocks(s.header);
    if (blocks <= 0) return -1;
    const std::int64_t textBytes = static_cast<std::int64_t>(blocks - 1) * QWK_BLOCK;
    // The last block may be cut short; a whole block missing means the
    // count is no count, and nothing after it can be trusted.
    if (s.nextOffset + QWK_BLOCK + textBytes - s.fileSize >= QWK_BLOCK) return -1;
    s.text.resize(static_cast<std::size_t>(textBytes) + 1);
    std::size_t got = std::fread(s.text.data(), 1, static_cast<std::size_t>(textBytes), s.messageStream);
    s.nextOffset += QWK_BLOCK + static_cast<std::int64_t>(got);
    while (got > 0 && (s.text[got - 1] == ' ' || s.text[got - 1] == '\0')) --got;
    s.text[got] = '\0';
    return static_cast<std::int32_t>(got);
}

// The fields of the message just read; the upper-case copies are made by
// needUpper when a search text asks for them.
void setFields(AreaSet& s, std::int32_t length, std::uint16_t conference) {
    getField(s.header, HDR_TO, FIELD_WIDTH, s.to);
    getField(s.header, HDR_FROM, FIELD_WIDTH, s.from);
    getField(s.header, HDR_SUBJECT, FIELD_WIDTH, s.subject);
    MatchFields& f = s.fields;
    f.text = s.text.data();
    f.textLength = length;
    f.to = s.to;
    f.from = s.from;
    f.subject = s.subject;
    f.splitPoint = s.rules.trailerStart ? s.rules.trailerStart(s.text.data(), length) : length;
    f.splitPoint = std::clamp<std::int32_t>(f.splitPoint, 0, length);
    f.selectionTest = s.rules.selectionTest;
    f.conference = conference;
    f.conferenceName = s.lastConferenceName.c_str();
}

void needUpper(AreaSet& s, bool& done) {
    if (done) return;
    MatchFields& f = s.fields;
    f.upperText = upperCp437(std::string_view(f.text, static_cast<std::size_t>(f.textLength)));
    f.upperTo = upperCp437(f.to);
    f.upperFrom = upperCp437(f.from);
    f.upperSubject = upperCp437(f.subject);
    done = true;
}

// Files one message: 1 when it went into at least one area, 0 when into
// none, -1 at the end of the message file.
int sortOneMessage(AreaSet& s) {
    std::int64_t headerOffset = 0;
    const std::int32_t length = readNext(s, &headerOffset);
    if (length < 0) return -1;
    if (s.rules.filters.empty()) return 0;

    const std::uint16_t conference = getWord(s.header + HDR_CONFERENCE);
    if (conference != s.lastConference) {
        // A new run of messages: the cached conference tests are void.
        s.lastConference = conference;
        auto name = s.conferenceNames.find(conference);
        s.lastConferenceName = name == s.conferenceNames.end() ? std::string() : name->second;
        for (AreaRule& rule : s.rules.filters) rule.confMatch = UNKNOWN_MATCH;
    }
    setFields(s, length, conference);
    bool upperDone = false;
    // The full To, From and Subject of HEADERS.DAT or QWKE kludges, and a
    // UTF-8 text as CP437, are what the rules test, as the search does.
    const LongFields longFields = longFieldsOf(&s.index->headers, headerOffset, s.header, s.text.data(), length);
    if (longFields.fromTable || longFields.utf8 || longFields.kludgeBytes > 0 || !longFields.to.empty() ||
        !longFields.from.empty() || !longFields.subject.empty()) {
        MatchFields& f = s.fields;
        fillMatchFields(f, s.longText, longFields, s.header, s.text.data(), length);
        f.splitPoint = s.rules.trailerStart ? s.rules.trailerStart(f.text, f.textLength) : f.textLength;
        f.splitPoint = std::clamp<std::int32_t>(f.splitPoint, 0, f.textLength);
        f.selectionTest = s.rules.selectionTest;
        f.conference = conference;
        f.conferenceName = s.lastConferenceName.c_str();
        upperDone = true;
    }

    unsigned char record[RECORD_SIZE];
    putLong(record + RECORD_OFFSET, static_cast<std::uint32_t>(headerOffset));
    record[RECORD_MARK] = OWN_FORMAT_MARK;

    int result = 0;
    for (std::size_t i = 0; i < s.rules.filters.size(); ++i) {
        AreaRule& rule = s.rules.filters[i];
        if (!rule.filterText.empty()) {
            if (rule.confMatch == UNKNOWN_MATCH)
                rule.confMatch = s.rules.selectionTest
                                     ? s.rules.selectionTest(rule.filterText.c_str(), conference,
                                                             s.lastConferenceName.c_str())
                                     : 0;
            if (!rule.confMatch) continue;
        }
        if (!rule.searchText.empty()) {
            needUpper(s, upperDone);
            if (!evaluateExpression(rule.searchText.c_str(), rule.fieldMask, s.fields)) continue;
        }
        std::FILE* f = areaFile(s, i);
        // An area that cannot be written to ends this message's filing; the
        // next message tries again.
        if (!f) break;
        if (std::fwrite(record, 1, RECORD_SIZE, f) == RECORD_SIZE) {
            ++rule.messageCount;
            result = 1;
        }
    }
    return result;
}

void sorterThread(AreaSet* s) {
    lowerThreadPriority(PRIORITY_DROP);
    std::int32_t hits = 0;
    // A message file still being unpacked is sorted once it is whole.
    if (!messageFileWhole()) s->stop = true;
    while (!s->stop) {
        const int r = sortOneMessage(*s);
        if (r == 1) ++hits;
        s->hits = hits;
        if (s->showProgress && s->rules.progress) s->rules.progress(s->examined, hits);
        if (r < 0) break;
    }
    closeAreaFiles(*s);
    // The files say what was written, a write that failed when a buffer
    // went out included.
    for (AreaRule& rule : s->rules.filters) {
        const std::string path = areaFilePath(*s, rule.area);
        const std::int64_t length = path.empty() ? -1 : fileLength(path.c_str());
        rule.messageCount = length < 0 ? 0 : static_cast<std::int32_t>(length / RECORD_SIZE);
    }
    const bool ranToEnd = !s->stop;
    s->stop = true;
    std::fclose(s->messageStream);
    s->messageStream = nullptr;
    s->index->sorterState = hits > 0 ? 2 : 0;  // the last access to the index
    if (s->rules.finished) s->rules.finished(ranToEnd);
}

std::unique_ptr<AreaSet, AreaSetDeleter> newAreaSet(HeaderIndex* index, AreaRules&& rules) {
    std::unique_ptr<AreaSet, AreaSetDeleter> set(new AreaSet);
    set->rules = std::move(rules);
    set->directory = withSlash(index->directory);
    set->index = index;
    return set;
}

// Drops the index's areas (joining a sorter first) to put others in.
void dropAreas(HeaderIndex* index) {
    stopSorter(index);
    index->areas.reset();
}

}  // namespace

std::string areaKey(int area) {
    if (area < 0 || area >= 26 * AREAS_PER_LETTER) return "";
    char key[8];
    std::snprintf(key, sizeof key, "%c%04d", 'A' + area / AREAS_PER_LETTER, area % AREAS_PER_LETTER);
    return key;
}

int startSorter(HeaderIndex* index, AreaRules rules, int showProgress) {
    if (!index) return -2;
    dropAreas(index);
    auto set = newAreaSet(index, std::move(rules));
    const std::string path = findFileCaseless(set->directory + "Messages.Dat");
    std::FILE* f = path.empty() ? nullptr : openFile(path.c_str(), "rb");
    if (!f) {
        index->areas = std::move(set);  // the rules stay for the list and the highlighting
        return -2;
    }
    set->streamBuffer.resize(STREAM_BUFFER);
    std::setvbuf(f, set->streamBuffer.data(), _IOFBF, STREAM_BUFFER);
    std::fseek(f, 0, SEEK_END);
    set->fileSize = std::max<long>(std::ftell(f), 0);
    std::fseek(f, QWK_BLOCK, SEEK_SET);
    set->messageStream = f;
    set->showProgress = showProgress;

    const std::size_t n = set->rules.filters.size();
    const long limit = openFileLimit();
    set->keepAllOpen = limit >= 0 && static_cast<std::uint64_t>(n) + SPARE_HANDLES <= static_cast<std::uint64_t>(limit);
    if (set->keepAllOpen) set->areaFiles.assign(n, nullptr);
    set->openFailReported.assign(n, false);
    for (AreaRule& rule : set->rules.filters) {
        rule.messageCount = 0;
        rule.confMatch = UNKNOWN_MATCH;
    }
    for (const char* entry : index->confEntries) {
        const std::int64_t number = leadingNumber(entry);
        if (number >= 0 && number <= 0xFFFF && std::strlen(entry) > 6)
            set->conferenceNames.emplace(static_cast<std::uint32_t>(number), entry + 6);
    }

    index->sorterState = 1;
    try {
        set->thread = std::thread(sorterThread, set.get());
    } catch (const std::system_error&) {
        index->sorterState = 0;
        std::fclose(set->messageStream);
        set->messageStream = nullptr;
        index->areas = std::move(set);
        return -1;
    }
    index->areas = std::move(set);
    return 1;
}

int stopSorter(HeaderIndex* index) {
    AreaSet* s = index ? index->areas.get() : nullptr;
    if (!s || !s->thread.joinable()) return 0;
    s->stop = true;
    for (int i = 0; i < STOP_STEPS && index->sorterState == 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(STOP_STEP_MS));
    if (index->sorterState == 1) return -1;
    s->thread.join();
    return 0;
}

int recountAreas(HeaderIndex* index, AreaRules rules) {
    if (!index) return 0;
    dropAreas(index);
    auto set = newAreaSet(index, std::move(rules));
    bool found = false;
    for (AreaRule& rule : set->rules.filters) {
        const std::string key = areaKey(rule.area);
        const std::string path = key.empty() ? std::string() : findFileCaseless(set->directory + key + ".NDX");
        const std::int64_t length = path.empty() ? -1 : fileLength(path.c_str());
        rule.messageCount = length < 0 ? 0 : static_cast<std::int32_t>(length / RECORD_SIZE);
        if (length >= 0) found = true;
    }
    index->areas = std::move(set);
    if (!found) return 0;
    addAreaLines(index);
    return 1;
}

void addAreaLines(HeaderIndex* index) {
    if (!index) return;
    if (index->sorterState == 1) return;  // the counts are still the running sorter's
    const AreaSet* s = index->areas.get();
    if (!s) {
        index->sorterState = 0;
        return;
    }
    std::vector<std::string> lines;
    for (const AreaRule& rule : s->rules.filters) {
        if (rule.messageCount == 0 && !s->rules.showEmpty) continue;
        const std::string key = areaKey(rule.area);
        if (key.empty()) continue;
        lines.push_back(key + "-" + areaName(index, rule.area) + " (" + std::to_string(rule.messageCount) + ")");
    }
    if (s->rules.separator) {
        // As wide as the list will be with the area lines, within limits;
        // the separator itself never widens the list.
        std::int32_t width = index->confDisplayWidth;
        for (const std::string& line : lines) width = std::max(width, static_cast<std::int32_t>(line.size()));
        width = std::clamp<std::int32_t>(width, SEPARATOR_MIN, SEPARATOR_MAX);
        const std::int32_t listWidth = index->confDisplayWidth;
        addFolderEntry(index, std::string(static_cast<std::size_t>(width), SEPARATOR_CHAR).c_str());
        index->confDisplayWidth = listWidth;
    }
    for (const std::string& line : lines) addFolderEntry(index, line.c_str());
    index->sorterState = 0;
}

std::string areaName(const HeaderIndex* index, int n) {
    const AreaSet* s = index ? index->areas.get() : nullptr;
    if (!s || n < 0 || static_cast<std::size_t>(n) >= s->rules.names.size()) return "";
    return s->rules.names[static_cast<std::size_t>(n)];
}

std::string areaSearchText(const HeaderIndex* index, const char* selectionText) {
    const AreaSet* s = index ? index->areas.get() : nullptr;
    if (!s || !selectionText || selectionText[0] < 'A' || selectionText[0] > 'Z') return "";
    const char* digits = selectionText + 1;
    if (*digits < '0' || *digits > '9') return "";
    int number = 0;
    for (int i = 0; i < 4 && digits[i] >= '0' && digits[i] <= '9'; ++i) number = number * 10 + (digits[i] - '0');
    const int area = (selectionText[0] - 'A') * AREAS_PER_LETTER + number;
    for (const AreaRule& rule : s->rules.filters)
        if (rule.area == area) return rule.searchText;
    return "";
}
}  // namespace qvx
