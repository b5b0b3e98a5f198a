// threads.cpp - subjects as threads: the comparison that tells whether two
// messages belong to one thread, and the subject sort of the open
// conference.
//
// The sort reads each message's fields as its header gave them (kept per
// message line in HeaderIndex::lineKeys when the lines are built), never
// back out of the columns of the lines on screen. Its order: subjects first
// by the characters every subject has without its "RE:" (20), then by the
// rest of the thread comparison, then date and time (year first, on lines
// that carry them), then the message number.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "msgbase/msgbase.h"

namespace qvx {

namespace {

enum : int {
    SUBJECT_WIDTH = 25,
    CORE_WIDTH = 24,  // characters of a subject core the sort compares
};

// A subject without its leading "RE:" (any case) and one blank after it.
struct SubjectCore {
    const char* text;
    int width;   // characters left of the field
    int prefix;  // 0, 3 ("RE:") or 4 ("RE: ")
};

SubjectCore subjectCore(const char* subject) {
    int length = 0;
    while (length < SUBJECT_WIDTH && subject[length]) ++length;
    const int prefix = replyPrefixLength(subject, static_cast<std::size_t>(length));
    return {subject + prefix, length - prefix, prefix};
}

// Case-insensitive comparison over n characters; a field shorter than n
// counts as padded with blanks.
int compareCore(const SubjectCore& a, const SubjectCore& b, int n) {
    for (int i = 0; i < n; ++i) {
        const int ca = std::toupper(static_cast<unsigned char>(i < a.width ? a.text[i] : ' '));
        const int cb = std::toupper(static_cast<unsigned char>(i < b.width ? b.text[i] : ' '));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

// The sort's order of two messages of the same subject: date and time,
// then number; 0 for a complete tie, which keeps the two in their order.
int compareTail(const MessageKey& a, const MessageKey& b, bool withDates) {
    int c = 0;
    if (withDates) {
        c = std::strncmp(a.when, b.when, sizeof a.when);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (a.number != b.number) return a.number < b.number ? -1 : 1;
    return 0;
}

}  // namespace

MessageKey messageKey(const CurrentMessage& m) {
    MessageKey key;
    // The field as "%-25.25s" gives it: cut at 25 or its end, padded.
    int n = 0;
    for (; n < SUBJECT_WIDTH && m.subject[n]; ++n) key.subject[n] = m.subject[n];
    std::memset(key.subject + n, ' ', static_cast<std::size_t>(SUBJECT_WIDTH - n));
    key.subject[SUBJECT_WIDTH] = '\0';
    // "MM-DD-YY" and "HH:MM" as year, month, day, hour, minute.
    const char* d = m.date;
    const char* t = m.time;
    const char when[] = {d[6], d[7], d[0], d[1], d[3], d[4], t[0], t[1], t[3], t[4]};
    std::memcpy(key.when, when, sizeof key.when);
    char number[8];
    std::memcpy(number, m.number, 7);
    number[7] = '\0';
    key.number = static_cast<std::int32_t>(std::strtol(number, nullptr, 10));
    key.offset = m.offset;
    key.reference = static_cast<std::int32_t>(std::strtol(std::string(m.reference, 8).c_str(), nullptr, 10));
    return key;
}

int compareSubjects(const char* a, const char* b) {
    const SubjectCore ca = subjectCore(a), cb = subjectCore(b);
    const int prefix = std::max(ca.prefix, cb.prefix);
    const int n = prefix == 4 ? 20 : prefix == 3 ? 21 : 24;
    return compareCore(ca, cb, n);
}

void sortConferenceBySubject(HeaderIndex* idx) {
    ConfIndex& c = idx->conf;
    if (!idx->messageLines || idx->messageLines->count == 0) return;
    const std::size_t lineCount = static_cast<std::size_t>(idx->messageLines->count);
    if (lineCount * INDEX_RECORD > c.records.size() || idx->lineKeys.size() != lineCount) return;
    // Every buffer exists before any line moves, so lines, records and keys
    // never go out of step; without memory nothing is reordered.
    std::vector<unsigned char> records;
    std::vector<MessageKey> keys;
    try {
        records = c.records;  // records beyond the lines keep their places
        keys.resize(lineCount);
    } catch (const std::bad_alloc&) {
        return;
    }
    const std::vector<MessageKey>& old = idx->lineKeys;
    const bool withDates = c.wideLines;
    // The subject part of compareKeys, made once per message instead of in
    // every comparison: the blank-padded core in upper case compares as
    // compareKeys' two steps do, in one memcmp.
    std::vector<std::array<unsigned char, CORE_WIDTH>> cores;
    try {
        cores.resize(lineCount);
    } catch (const std::bad_alloc&) {
        return;
    }
    unsigned char upper[256];
    for (int b = 0; b < 256; ++b) upper[b] = static_cast<unsigned char>(std::toupper(b));
    for (std::size_t i = 0; i < lineCount; ++i) {
        const SubjectCore core = subjectCore(old[i].subject);
        for (int k = 0; k < CORE_WIDTH; ++k)
            cores[i][static_cast<std::size_t>(k)] =
                upper[static_cast<unsigned char>(k < core.width ? core.text[k] : ' ')];
    }
    const std::vector<std::int32_t> order =
        sortListByIndex(idx->messageLines.get(), [&](std::int32_t a, std::int32_t b) {
            const std::size_t i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
            if (int order = std::memcmp(cores[i].data(), cores[j].data(), CORE_WIDTH)) return order < 0;
            return compareTail(old[i], old[j], withDates) < 0;
        });
    std::int32_t position = 0;
    for (const char* line : *idx->messageLines) {
        const std::size_t from = static_cast<std::size_t>(order[static_cast<std::size_t>(position)]);
        // The whole record moves, its format mark (own format 0xFF) with it.
        std::memcpy(records.data() + static_cast<std::size_t>(position) * INDEX_RECORD,
                    c.records.data() + from * INDEX_RECORD, INDEX_RECORD);
        keys[static_cast<std::size_t>(position)] = old[from];
        writeLinePosition(const_cast<char*>(line), position);
        ++position;
    }
    c.records.swap(records);
    idx->lineKeys.swap(keys);
}

// ---------------------------------------------------------------------------
// Reply links

std::vector<std::int32_t> replyParents(HeaderIndex* index) {
    std::vector<std::int32_t> parents;
    if (!index || !index->messageLines) return parents;
    const std::size_t count = index->lineKeys.size();
    if (static_cast<std::size_t>(index->messageLines->count) != count) return parents;
    parents.assign(count, -1);
    // Ids and numbers name the first line that carries them.
    std::unordered_map<std::string, std::int32_t> byId;
    std::unordered_map<std::int32_t, std::int32_t> byNumber;
    std::vector<std::string> answers(count);
    std::int32_t n = 0;
    for (const char* line : *index->messageLines) {
        LongFields fields = lineLongFields(index, n, line);
        if (!fields.messageId.empty()) byId.emplace(std::move(fields.messageId), n);
        answers[static_cast<std::size_t>(n)] = std::move(fields.inReplyTo);
        byNumber.emplace(index->lineKeys[static_cast<std::size_t>(n)].number, n);
        ++n;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t parent = -1;
        if (!answers[i].empty()) {
            auto it = byId.find(answers[i]);
            if (it != byId.end()) parent = it->second;
        }
        const std::int32_t reference = index->lineKeys[i].reference;
        if (parent < 0 && reference > 0) {
            auto it = byNumber.find(reference);
            if (it != byNumber.end()) parent = it->second;
        }
        parents[i] = parent == static_cast<std::int32_t>(i) ? -1 : parent;
    }
    // A packet may link messages in a circle: each walk up the links marks
    // its path, and a link back into the path being walked is cut.
    enum : char { UNSEEN, ON_PATH, DONE };
    std::vector<char> state(count, UNSEEN);
    std::vector<std::int32_t> path;
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t at = static_cast<std::int32_t>(i);
        path.clear();
        while (at >= 0 && state[static_cast<std::size_t>(at)] == UNSEEN) {
            state[static_cast<std::size_t>(at)] = ON_PATH;
            path.push_back(at);
            const std::int32_t up = parents[static_cast<std::size_t>(at)];
            if (up >= 0 && state[static_cast<std::size_t>(up)] == ON_PATH) {
                parents[static_cast<std::size_t>(at)] = -1;
                break;
            }
            at = up;
        }
        for (std::int32_t p : path) state[static_cast<std::size_t>(p)] = DONE;
    }
    return parents;
}

int findReplyParent(HeaderIndex* index) {
    if (!index || index->conf.noConference) return 0;
    const std::int32_t line = index->conf.currentIndex - 1;
    const std::vector<std::int32_t> parents = replyParents(index);
    if (line < 0 || static_cast<std::size_t>(line) >= parents.size() || parents[static_cast<std::size_t>(line)] < 0)
        return 0;
    index->conf.currentIndex = parents[static_cast<std::size_t>(line)];
    index->conf.positionSet = true;
    return 1;
}
}  // namespace qvx
