// search.cpp - the message search: a background thread scans the open
// conference (or, with no conference open, the whole message file) with a
// prepared expression and hands each hit's position to the window thread
// through a blocking queue; the window thread walks the hits, keeping the
// last MAX_STORED_HITS so the user can go back.
//
// Hit positions are record positions in the open conference, or block
// indexes (header offset / 128) when the scan is sequential. The end of the
// hits is a separate signal, so every 32-bit position can travel.
//
// The thread shares the message (reply, folder) file handle with the
// window thread: every seek-and-read on either side holds
// HeaderIndex::fileLock. stopSearch joins the thread, so no thread outlives
// the index it reads.
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "msgbase/msgbase.h"

namespace qvx {

namespace {

constexpr std::size_t MAX_STORED_HITS = 200;
constexpr std::int64_t MAX_BLOCK_INDEX = 0x7FFFFFFF;

}  // namespace

// One running (or finished) search. The thread reads only this record,
// the index's fileLock and totalHits, and the file handle copied here.
struct SearchRun {
    HeaderIndex* index = nullptr;
    std::FILE* file = nullptr;  // message, reply or folder file
    const HeaderTable* headers = nullptr;  // HEADERS.DAT when file is the packet's message file
    ConfIndex conf;             // the open conference's records, copied
    bool sequential = false;    // no conference open: walk the file
    std::string expression;     // prepared
    std::atomic<bool> stop{false};
    std::atomic<std::int32_t> examined{0};

    // The queue of hit positions; `ended` is set when the thread is done.
    std::mutex queueLock;
    std::condition_variable queueReady;
    std::deque<std::int32_t> hits;
    bool ended = false;

    std::thread thread;
};

void SearchRunDeleter::operator()(SearchRun* run) const {
    if (!run) return;
    run->stop = true;
    if (run->thread.joinable()) run->thread.join();
    delete run;
}

namespace {

// The length of f (its position moves to the end); -1 when unknown.
// Caller holds the lock.
std::int64_t lengthOf(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    return std::ftell(f);
}

// Reads the message whose header lies at offset: the header into header,
// the text into text (trailing blanks and padding dropped, zero-terminated).
// Returns the offset after the message, or -1 when the scan must end: a
// short header, a block count that is no positive number or runs past the
// end of the file. fileLength caches the file's length.
std::int64_t readForSearch(SearchRun& run, std::int64_t offset, unsigned char* header, std::vector<char>& text,
                           std::int32_t* textLength, std::int64_t* fileLength) {
    std::lock_guard<std::mutex> lock(run.index->fileLock);
    if (*fileLength < offset + QWK_BLOCK) *fileLength = lengthOf(run.file);  // the file may have grown
    if (*fileLength < offset + QWK_BLOCK) return -1;
    if (std::fseek(run.file, static_cast<long>(offset), SEEK_SET) != 0) return -1;
    if (std::fread(header, 1, QWK_BLOCK, run.file) != QWK_BLOCK) return -1;
    ++run.examined;
    std::int32_t blocks = headerBlocks(header);
    if (blocks <= 0) return -1;
    std::int64_t textBytes = static_cast<std::int64_t>(blocks - 1) * QWK_BLOCK;
    // The last block may be cut short; a whole missing block means a bad count.
    auto runsPastEnd = [&] { return offset + QWK_BLOCK + textBytes - *fileLength >= QWK_BLOCK; };
    if (runsPastEnd()) {
        *fileLength = lengthOf(run.file);
        if (runsPastEnd()) return -1;
        if (std::fseek(run.file, static_cast<long>(offset + QWK_BLOCK), SEEK_SET) != 0) return -1;
    }
    text.resize(static_cast<std::size_t>(textBytes) + 1);
    std::size_t got = std::fread(text.data(), 1, static_cast<std::size_t>(textBytes), run.file);
    std::size_t kept = got;
    while (kept > 0 && (text[kept - 1] == ' ' || text[kept - 1] == '\0')) --kept;
    text[kept] = '\0';
    *textLength = static_cast<std::int32_t>(kept);
    return offset + QWK_BLOCK + static_cast<std::int64_t>(got);
}

bool matches(const SearchRun& run, std::int64_t offset, const unsigned char* header, const std::vector<char>& text,
             std::int32_t length) {
    // Long fields of the packet's own messages come from HEADERS.DAT too.
    MatchFields fields;
    MatchText keep;
    fillMatchFields(fields, keep, longFieldsOf(run.headers, offset, header, text.data(), length), header, text.data(), length);
    return evaluateExpression(run.expression.c_str(), FIELD_ALL, fields) != 0;
}

void postHit(SearchRun& run, std::int32_t position) {
    // Counted first, so the window never shows a position above the total.
    ++run.index->totalHits;
    {
        std::lock_guard<std::mutex> lock(run.queueLock);
        run.hits.push_back(position);
    }
    run.queueReady.notify_one();
}

void scan(SearchRun& run) {
    if (!run.file) return;
    unsigned char header[QWK_BLOCK];
    std::vector<char> text;
    std::int32_t textLength = 0;
    std::int64_t fileLength = -1;
    std::int64_t nextOffset = QWK_BLOCK;  // sequential mode
    const std::int32_t records = run.conf.size / INDEX_RECORD;
    std::int32_t record = 0;              // conference mode
    while (!run.stop) {
        std::int64_t offset;
        std::int32_t position;
        if (run.sequential) {
            offset = nextOffset;
            if (offset / QWK_BLOCK > MAX_BLOCK_INDEX) return;
            position = static_cast<std::int32_t>(offset / QWK_BLOCK);
        } else {
            if (record >= records) return;
            position = record++;
            offset = recordOffset(run.conf, position);
            if (offset < 0) continue;  // a record that points nowhere
        }
        std::int64_t next = readForSearch(run, offset, header, text, &textLength, &fileLength);
        if (next < 0) return;
        nextOffset = next;
        if (matches(run, offset, header, text, textLength)) postHit(run, position);
    }
}

// The search thread: scans, then signals the end whatever happened.
void searchThread(SearchRun* run) {
    try {
        scan(*run);
    } catch (const std::exception&) {
        // Out of memory ends the scan like a read error.
    }
    {
        std::lock_guard<std::mutex> lock(run->queueLock);
        run->ended = true;
    }
    run->queueReady.notify_all();
}

void showHit(HeaderIndex* index, std::int32_t position) {
    index->conf.currentIndex = position;
    index->conf.positionSet = true;
    index->searchState = 2;
}

// Ends the running search (waiting for its thread) and clears the hit
// counters; the open conference's mode is left alone.
void endSearch(HeaderIndex* index) {
    if (!index->search) return;
    index->search.reset();  // the deleter stops and joins the thread
    index->searchState = 0;
    index->totalHits = 0;
    index->storedHits = 0;
    index->hitPosition = 0;
}

}  // namespace

int startSearch(HeaderIndex* index, const char* expressionText) {
    // The mode is taken before stopping the previous search, which would
    // otherwise turn a second search of the whole file into a conference one.
    const bool sequential = index->conf.noConference;
    endSearch(index);

    std::unique_ptr<SearchRun, SearchRunDeleter> run(new SearchRun);
    run->index = index;
    run->sequential = sequential;
    if (index->conf.folderMode != 0) {
        run->file = index->folderFile;
    } else if (index->conf.replyMode) {
        run->file = index->replyFile;
    } else {
        run->file = index->messageFile;
        run->headers = &index->headers;
    }
    if (!sequential) run->conf = index->conf;
    run->expression = expressionText ? expressionText : "";
    prepareExpression(run->expression.data());

    index->totalHits = 0;
    try {
        run->thread = std::thread(searchThread, run.get());
    } catch (const std::system_error&) {
        return -1;
    }
    index->search = std::move(run);
    index->hitPosition = index->storedHits = index->droppedHits = 0;
    index->hitList.clear();
    index->hitList.reserve(MAX_STORED_HITS);
    return nextHit(index);
}

int nextHit(HeaderIndex* index) {
    if (index->hitPosition < index->storedHits) {
        ++index->hitPosition;
        showHit(index, index->hitList[static_cast<std::size_t>(index->hitPosition - 1)]);
        return 1;
    }
    SearchRun* run = index->search.get();
    bool found = false;
    std::int32_t position = 0;
    if (run) {
        // Waits until the thread finds a hit or ends.
        std::unique_lock<std::mutex> lock(run->queueLock);
        run->queueReady.wait(lock, [run] { return !run->hits.empty() || run->ended; });
        if (!run->hits.empty()) {
            position = run->hits.front();
            run->hits.pop_front();
            found = true;
        }
    }
    if (!found) {
        ++index->searchState;
        return 0;
    }
    if (index->hitList.size() < MAX_STORED_HITS) {
        index->hitList.push_back(position);
        ++index->storedHits;
        ++index->hitPosition;
    } else {
        // The oldest hit can no longer be revisited; the counter keeps it.
        index->hitList.erase(index->hitList.begin());
        index->hitList.push_back(position);
        ++index->droppedHits;
    }
    showHit(index, position);
    return 1;
}

int prevHit(HeaderIndex* index) {
    if (index->hitPosition < 2) {
        ++index->searchState;
        return 0;
    }
    --index->hitPosition;
    showHit(index, index->hitList[static_cast<std::size_t>(index->hitPosition - 1)]);
    return 1;
}

void stopSearch(HeaderIndex* index) {
    if (!index->search) return;
    endSearch(index);
    index->conf.noConference = false;
}

// ---------------------------------------------------------------------------
// Going back along a thread

namespace {

std::size_t replyPrefix(const std::string& s) { return static_cast<std::size_t>(replyPrefixLength(s.data(), s.size())); }

// Whether the current message belongs with text (upper case): its subject
// holds it, the two are the same subject but for a "RE:", or its From, To or
// text mention it.
bool isRelated(const CurrentMessage& m, const std::string& text) {
    std::string subject = upperCp437(m.subject);
    if (subject.find(text) != std::string::npos) return true;
    if (text.size() > 3) {
        if (std::size_t p = replyPrefix(subject)) {
            std::size_t n = text.size() > p + 1 ? text.size() - p - 1 : 0;
            if (n > 0 && subject.compare(p, n, text, 0, n) == 0) return true;
        }
        if (std::size_t p = replyPrefix(text)) {
            std::size_t n = text.size() > p + 1 ? text.size() - p - 1 : 0;
            if (n > 0 && subject.compare(0, n, text, p, n) == 0) return true;
        }
    }
    if (upperCp437(m.from).find(text) != std::string::npos || upperCp437(m.to).find(text) != std::string::npos)
        return true;
    return m.text && upperCp437(m.text.get()).find(text) != std::string::npos;
}

}  // namespace

int replyPrefixLength(const char* subject, std::size_t length) {
    if (length < 3 || std::toupper(static_cast<unsigned char>(subject[0])) != 'R' ||
        std::toupper(static_cast<unsigned char>(subject[1])) != 'E' || subject[2] != ':')
        return 0;
    return length > 3 && subject[3] == ' ' ? 4 : 3;
}

int findPreviousRelated(HeaderIndex* index, const char* textIn) {
    ConfIndex& conf = index->conf;
    std::string text = upperCp437(textIn);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    if (conf.noConference || text.empty()) return 0;
    const std::int32_t shown = conf.currentIndex - 1;  // the message on screen
    for (std::int32_t i = shown - 1; i >= 0; --i) {
        setCurrentIndex(index, i);
        if (readNextMessage(index, 0, TEXT_READ) != 0) continue;
        if (isRelated(index->current, text)) {
            setCurrentIndex(index, i);
            return 1;
        }
    }
    // Nothing earlier: the message on screen is current again, as it was.
    if (shown >= 0) {
        setCurrentIndex(index, shown);
        readNextMessage(index, 0, TEXT_READ);
    }
    return 0;
}
}  // namespace qvx
