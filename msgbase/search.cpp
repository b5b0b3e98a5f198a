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
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "msgbase/msgbase.h"

namespace qvx {

namespace {

constexpr std::size_t MAX_STORED_HITS = 200;
constexpr std::int64_t MAX_BLOCK_INDEX = 0x7FFFFFFF;

// ---------------------------------------------------------------------------
// Skipping messages that cannot match
//
// A term matches only where one of its alternatives occurs in a field, and
// every field is a piece of the message's bytes (header fields upper-cased
// byte by byte, the text as it stands). So a message in whose bytes no
// alternative occurs, compared case-blind, has every term false, and the
// expression has the value it has for empty fields: such a message is not
// evaluated at all. The words are found with a filter on two of their
// bytes, the rarest ones in mail text, many positions at a time, and
// checked in full only where both agree.

// Byte -> its upper-case byte (upperCp437).
const std::array<unsigned char, 256> FOLD = [] {
    std::array<unsigned char, 256> fold{};
    for (int c = 0; c < 256; ++c)
        fold[static_cast<std::size_t>(c)] = static_cast<unsigned char>(upperCp437(static_cast<char>(c)));
    return fold;
}();

// How often an upper-cased byte turns up in mail text, roughly (per mille
// of letters for A-Z, guesses for the rest): the anchors of a word are its
// least common bytes.
int commonness(unsigned char c) {
    static constexpr short LETTERS[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8, 40, 24,
                                          67, 75, 19, 1,  60,  63, 91, 28, 10, 24, 2, 20, 1};
    if (c >= 'A' && c <= 'Z') return LETTERS[c - 'A'];
    if (c == ' ') return 200;
    if (c >= '0' && c <= '9') return 20;
    if (c == '.' || c == ',' || c == QWK_LINE_END) return 15;
    if (c < 0x80) return 5;
    return 3;
}

// One word and the bytes of its two anchors in either case.
struct WordFinder {
    std::string word;       // upper-cased
    std::size_t first = 0;  // anchor positions in word
    std::size_t second = 0;
    unsigned char firstBytes[2] = {};  // the bytes that fold to word[first]
    unsigned char secondBytes[2] = {};
    bool vectorOk = false;  // both anchors have at most two such bytes
};

WordFinder makeFinder(std::string word) {
    WordFinder f;
    f.word = std::move(word);
    const std::size_t n = f.word.size();
    auto rarity = [&](std::size_t i) { return commonness(static_cast<unsigned char>(f.word[i])); };
    for (std::size_t i = 1; i < n; ++i)
        if (rarity(i) < rarity(f.first)) f.first = i;
    // The second anchor is another byte value where there is one, so the
    // two filter each other.
    f.second = f.first == 0 && n > 1 ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == f.first) continue;
        const bool differs = f.word[i] != f.word[f.first];
        const bool secondDiffers = f.word[f.second] != f.word[f.first];
        if ((differs && !secondDiffers) || (differs == secondDiffers && rarity(i) < rarity(f.second))) f.second = i;
    }
    auto bytesFolding = [&](std::size_t at, unsigned char* out) {
        int count = 0;
        for (int c = 0; c < 256; ++c) {
            if (FOLD[static_cast<std::size_t>(c)] != static_cast<unsigned char>(f.word[at])) continue;
            if (count < 2) out[count] = static_cast<unsigned char>(c);
            ++count;
        }
        if (count == 1) out[1] = out[0];
        return count;
    };
    const int a = bytesFolding(f.first, f.firstBytes);
    const int b = bytesFolding(f.second, f.secondBytes);
    f.vectorOk = a >= 1 && a <= 2 && b >= 1 && b <= 2;
    return f;
}

bool wordAt(const WordFinder& f, const unsigned char* at) {
    for (std::size_t k = 0; k < f.word.size(); ++k)
        if (FOLD[at[k]] != static_cast<unsigned char>(f.word[k])) return false;
    return true;
}

// The filter runs sixteen positions at a time with SSE2 (every x86-64
// has it), thirty-two with AVX2 where the processor has that; elsewhere
// it is a plain loop. Each returns the first start it has not looked at,
// or FOUND when the word occurs.
constexpr std::size_t FOUND = SIZE_MAX;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QVX_SCAN_X86 1

__attribute__((target("avx2"))) std::size_t filterAvx2(const WordFinder& f, const unsigned char* data,
                                                       std::size_t starts) {
    const __m256i a1 = _mm256_set1_epi8(static_cast<char>(f.firstBytes[0]));
    const __m256i a2 = _mm256_set1_epi8(static_cast<char>(f.firstBytes[1]));
    const __m256i b1 = _mm256_set1_epi8(static_cast<char>(f.secondBytes[0]));
    const __m256i b2 = _mm256_set1_epi8(static_cast<char>(f.secondBytes[1]));
    std::size_t i = 0;
    for (; i + 32 <= starts; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + f.first));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + f.second));
        const __m256i both = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, a1), _mm256_cmpeq_epi8(x, a2)),
                                              _mm256_or_si256(_mm256_cmpeq_epi8(y, b1), _mm256_cmpeq_epi8(y, b2)));
        for (unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(both)); mask != 0; mask &= mask - 1)
            if (wordAt(f, data + i + static_cast<unsigned>(__builtin_ctz(mask)))) return FOUND;
    }
    return i;
}

std::size_t filterSse2(const WordFinder& f, const unsigned char* data, std::size_t starts) {
    const __m128i a1 = _mm_set1_epi8(static_cast<char>(f.firstBytes[0]));
    const __m128i a2 = _mm_set1_epi8(static_cast<char>(f.firstBytes[1]));
    const __m128i b1 = _mm_set1_epi8(static_cast<char>(f.secondBytes[0]));
    const __m128i b2 = _mm_set1_epi8(static_cast<char>(f.secondBytes[1]));
    std::size_t i = 0;
    for (; i + 16 <= starts; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + f.first));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + f.second));
        const __m128i both = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a1), _mm_cmpeq_epi8(x, a2)),
                                           _mm_or_si128(_mm_cmpeq_epi8(y, b1), _mm_cmpeq_epi8(y, b2)));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(both)); mask != 0; mask &= mask - 1)
            if (wordAt(f, data + i + static_cast<unsigned>(__builtin_ctz(mask)))) return FOUND;
    }
    return i;
}

const bool HAVE_AVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// The widest filter allowed (setSearchFilterWidth); 0 the widest there is.
std::atomic<int> filterWidth{0};

// Whether f's word occurs in the length bytes at data, in any case.
bool occursIn(const WordFinder& f, const unsigned char* data, std::size_t length) {
    const std::size_t n = f.word.size();
    if (n == 0 || length < n) return false;
    const std::size_t starts = length - n + 1;  // positions a word can start at
    std::size_t i = 0;
#ifdef QVX_SCAN_X86
    const int width = filterWidth.load(std::memory_order_relaxed);
    if (f.vectorOk && width != 1) {
        i = HAVE_AVX2 && width != 16 ? filterAvx2(f, data, starts) : filterSse2(f, data, starts);
        if (i == FOUND) return true;
    }
#endif
    const unsigned char anchor = static_cast<unsigned char>(f.word[f.first]);
    for (; i < starts; ++i)
        if (FOLD[data[i + f.first]] == anchor && wordAt(f, data + i)) return true;
    return false;
}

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
    // The words whose absence rules a message out (see matches), unless
    // evaluateAll; valueWithout is the expression's value then.
    std::vector<WordFinder> finders;
    bool evaluateAll = true;
    bool valueWithout = false;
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

// One message as the scan reads it: header and text, and the offset after
// it.
struct ScannedMessage {
    const unsigned char* bytes = nullptr;  // header then text, in the read-ahead
    std::size_t size = 0;                  // header and text as read
    std::int64_t next = 0;
};

// Reads the message whose header lies at offset. False when the scan must
// end: a short header, a block count that is no positive number or runs
// past the end of the file. fileLength caches the file's length.
bool readForSearch(SearchRun& run, ReadAhead& reader, std::int64_t offset, ScannedMessage* m,
                   std::int64_t* fileLength) {
    std::size_t got = 0;
    const unsigned char* header = readAhead(reader, offset, QWK_BLOCK, &got);
    if (!header || got < QWK_BLOCK) return false;
    ++run.examined;
    const std::int32_t blocks = headerBlocks(header);
    if (blocks <= 0) return false;
    const std::int64_t textBytes = static_cast<std::int64_t>(blocks - 1) * QWK_BLOCK;
    // The last block may be cut short; a whole missing block means a bad
    // count. The file may have grown since its length was taken.
    if (!fitsInFile(offset, blocks, *fileLength)) {
        *fileLength = readAheadLength(reader);
        if (!fitsInFile(offset, blocks, *fileLength)) return false;
    }
    m->bytes = readAhead(reader, offset, QWK_BLOCK + static_cast<std::size_t>(textBytes), &got);
    if (!m->bytes || got < QWK_BLOCK) return false;
    m->size = got;
    m->next = offset + static_cast<std::int64_t>(got);
    return true;
}

bool matches(const SearchRun& run, std::int64_t offset, const ScannedMessage& m) {
    const unsigned char* header = m.bytes;
    // Trailing blanks and padding are no part of the text.
    const char* text = reinterpret_cast<const char*>(m.bytes) + QWK_BLOCK;
    std::size_t length = m.size - QWK_BLOCK;
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
    const auto textLength = static_cast<std::int32_t>(length);
    // Long fields from HEADERS.DAT, and UTF-8 texts (matched as CP437), are
    // not the message's bytes: such a message is always evaluated. Its
    // section is read once, for this test and for the fields.
    const bool withTable = run.headers && !run.headers->entries.empty();
    LongFields longFields;
    if (withTable) longFields = longFieldsOf(run.headers, offset, header, text, textLength);
    if (!run.evaluateAll && !longFields.fromTable && !longFields.utf8) {
        bool candidate = false;
        for (const WordFinder& f : run.finders)
            if ((candidate = occursIn(f, m.bytes, m.size))) break;
        if (!candidate) return run.valueWithout;
    }
    if (!withTable) longFields = longFieldsOf(nullptr, offset, header, text, textLength);
    MatchFields fields;
    MatchText keep;
    fillMatchFields(fields, keep, longFields, header, text, textLength);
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

// Messages are read ahead in large pieces (every refill holds the file
// lock), so the window can read between two pieces.
void scan(SearchRun& run) {
    if (!run.file) return;
    ReadAhead reader;
    reader.file = run.file;
    reader.lock = &run.index->fileLock;
    std::int64_t fileLength = readAheadLength(reader);
    ScannedMessage message;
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
        if (!readForSearch(run, reader, offset, &message, &fileLength)) return;
        nextOffset = message.next;
        if (matches(run, offset, message)) postHit(run, position);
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

void setSearchFilterWidth(int bytes) { filterWidth = bytes; }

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
        run->file = packetMessageFile(index);
        run->headers = &index->headers;
    }
    if (!sequential) run->conf = index->conf;
    run->expression = expressionText ? expressionText : "";
    prepareExpression(run->expression.data());
    ExpressionLiterals literals = expressionLiterals(run->expression.c_str());
    run->evaluateAll = literals.soundsLike;
    run->valueWithout = literals.valueWithout;
    for (std::string& word : literals.words) run->finders.push_back(makeFinder(std::move(word)));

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
