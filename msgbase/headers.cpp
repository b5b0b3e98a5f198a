// headers.cpp - long header fields: the HEADERS.DAT reader, QWKE kludge
// lines, and UTF-8 text of messages that say they are UTF-8.
//
// HEADERS.DAT is a text file (lines end in LF or CR LF) of sections, one
// per message, each headed by the hexadecimal byte offset of the message's
// header block in MESSAGES.DAT, followed by "key: value" lines:
//
//   LINE                          MEANING
//   [<hex offset>]                starts the section of the message whose header
//                                 lies at that offset (a multiple of 128, >= 128)
//   To: <text>                    full To             -> HF_TO
//   From: / Sender: <text>        full From           -> HF_FROM
//   Subject: <text>               full Subject        -> HF_SUBJECT
//   Message-ID: <id>              the message's id    -> HF_MESSAGE_ID
//   In-Reply-To: <id>             the id it answers   -> HF_IN_REPLY_TO
//   Utf8: true                    fields and text are UTF-8 (else CP437)
//   anything else                 (WhenWritten, X-FTN-..., Conference ...) passed over
//
// Worked example, the section of the message whose header is block 53:
//
//   5B 31 61 38 30 5D 0A              "[1a80]" LF   (0x1A80 = 6784 = 53 * 128)
//   55 74 66 38 3A 20 74 72 75 65 0A  "Utf8: true" LF
//   53 75 62 6A 65 63 74 3A 20 ...    "Subject: " and the whole subject, LF
//
// Keys are matched in any case; blanks around a value are dropped. Nothing
// in the file is trusted: offsets outside the message file, a second
// section for one block, lines of MAX_HEADER_LINE bytes or more and values
// longer than MAX_HEADER_FIELD are skipped or cut and counted; the
// 128-byte header stays the fallback for every message.
//
// The file is mapped, not copied, and the open only finds the section
// lines (a memchr for '[' and a look at the byte before it): a board sends
// a section for every message, tens of megabytes, and reading them all
// would make the open several times slower. A section's key lines are read
// when its message's fields are wanted, as views into the mapped bytes;
// damage in them is logged then, once per section.
//
// QWKE kludge lines stand at the very top of a message's text, each ended
// by 0xE3 (or LF): "To: <text>", "From: <text>", "Subject: <text>", and
// then, usually, a blank line. Boards
// of the SyncQNET kind may put "@VIA:", "@MSGID:" and the like among them:
// "@MSGID: <id>" and "@REPLY: <id>" give the Message-ID and In-Reply-To
// (where no section does) and are no body lines; the others are passed
// over. A kludge line counts only when its value agrees with the header's
// field (longFieldAgrees): then it gives the long field and is not shown
// as a body line. Replies we write carry the id they answer so.
#include "msgbase/headers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace qvx {

namespace {

constexpr std::size_t HEADER_FIELD_WIDTH = 25;
// A header field cut from a longer one holds at least this much of it (a
// board may cut before a blank or a character of several bytes).
constexpr std::size_t MIN_CUT_FIELD = 20;

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

bool isTrue(std::string_view value) {
    return equalsIgnoringCase(value, "true") || equalsIgnoringCase(value, "yes") || value == "1";
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

// The field a key names: -1 for keys passed over, -2 for Utf8. Only keys
// of a known length are compared at all.
int keyField(const char* k, std::size_t n) {
    auto is = [&](const char* name) {
        for (std::size_t i = 0; i < n; ++i)
            if ((k[i] | 0x20) != name[i]) return false;
        return true;
    };
    switch (n) {
    case 2: return is("to") ? HF_TO : -1;
    case 4: return is("from") ? HF_FROM : is("utf8") ? -2 : -1;
    case 6: return is("sender") ? HF_FROM : -1;
    case 7: return is("subject") ? HF_SUBJECT : -1;
    case 10: return is("message-id") ? HF_MESSAGE_ID : -1;
    case 11: return is("in-reply-to") ? HF_IN_REPLY_TO : -1;
    default: return -1;
    }
}

// Calls take(line) for every line of bytes shorter than MAX_HEADER_LINE,
// with its blanks at either end dropped (empty lines are not passed), and
// counts the longer ones.
template <typename Take>
void eachLine(std::string_view bytes, HeaderReadReport& report, Take take) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* lineEnd = nl ? nl : end;
        if (static_cast<std::size_t>(lineEnd - p) >= MAX_HEADER_LINE) {
            ++report.overlongLines;
        } else {
            const char* q = lineEnd;
            while (q > p && isBlank(q[-1])) --q;
            while (p < q && (*p == ' ' || *p == '\t')) ++p;
            if (p < q) take(p, static_cast<std::size_t>(q - p));
        }
        p = lineEnd + 1;
    }
}

// The "key: value" lines of one section into out; what they skip into
// damage. Later lines of a key win, as the whole file is read in order.
void readSectionLines(std::string_view body, HeaderFields& out, HeaderReadReport& damage) {
    eachLine(body, damage, [&](const char* p, std::size_t n) {
        const char* colon = static_cast<const char*>(std::memchr(p, ':', n));
        if (!colon || colon == p) {
            ++damage.malformedLines;
            return;
        }
        std::size_t keyLength = static_cast<std::size_t>(colon - p);
        while (keyLength > 0 && isBlank(p[keyLength - 1])) --keyLength;
        const int field = keyField(p, keyLength);
        if (field == -1) return;
        const char* v = colon + 1;
        const char* end = p + n;
        while (v < end && (*v == ' ' || *v == '\t')) ++v;
        std::string_view value(v, static_cast<std::size_t>(end - v));
        if (field == -2) {
            if (isTrue(value)) out.flags |= HEADER_UTF8;
            return;
        }
        if (value.size() > MAX_HEADER_FIELD) {
            ++damage.cutFields;
            value = value.substr(0, MAX_HEADER_FIELD);
        }
        out.field[field] = value;
    });
}

// The block a section line ("[1a80]") names, or -1 when it names none the
// message file can hold a header at.
std::int64_t sectionBlock(std::string_view line, std::int64_t messageFileSize) {
    const std::size_t close = line.find(']');
    const std::string_view hex = close == std::string_view::npos ? std::string_view{} : trimBlanks(line.substr(1, close - 1));
    if (hex.empty() || hex.size() > 12) return -1;
    std::uint64_t offset = 0;
    for (char c : hex) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return -1;
        offset = offset * 16 + static_cast<std::uint64_t>(digit);
    }
    if (offset < QWK_BLOCK || offset % QWK_BLOCK != 0 ||
        static_cast<std::int64_t>(offset) + QWK_BLOCK > messageFileSize || offset / QWK_BLOCK > 0xFFFFFFFFu)
        return -1;
    return static_cast<std::int64_t>(offset / QWK_BLOCK);
}

// The next section line at or after from: a line whose first byte past its
// leading blanks is '[' and that is no overlong line. Sets lineStart and
// lineEnd (its LF, or the end); false when there is none.
bool nextSectionLine(std::string_view bytes, std::size_t from, std::size_t& lineStart, std::size_t& lineEnd) {
    const char* const base = bytes.data();
    const std::size_t size = bytes.size();
    while (from < size) {
        const char* bracket = static_cast<const char*>(std::memchr(base + from, '[', size - from));
        if (!bracket) return false;
        const std::size_t at = static_cast<std::size_t>(bracket - base);
        from = at + 1;
        std::size_t start = at;
        while (start > 0 && (base[start - 1] == ' ' || base[start - 1] == '\t')) --start;
        if (start > 0 && base[start - 1] != '\n') continue;
        const std::size_t room = std::min<std::size_t>(size, start + MAX_HEADER_LINE) - at;
        const char* nl = static_cast<const char*>(std::memchr(bracket, '\n', room));
        if (!nl && start + MAX_HEADER_LINE <= size) continue;  // overlong: its section goes on
        lineStart = start;
        lineEnd = nl ? static_cast<std::size_t>(nl - base) : size;
        return true;
    }
    return false;
}

bool byBlock(const HeaderEntry& a, const HeaderEntry& b) { return a.block < b.block; }

// Sorts entries by block; of two for one block the first in the file stays.
void keepFirstOfEachBlock(std::vector<HeaderEntry>& entries, HeaderReadReport& report) {
    if (!std::is_sorted(entries.begin(), entries.end(), byBlock))
        std::stable_sort(entries.begin(), entries.end(), byBlock);
    auto last = std::unique(entries.begin(), entries.end(),
                            [](const HeaderEntry& a, const HeaderEntry& b) { return a.block == b.block; });
    report.repeated += static_cast<std::uint32_t>(entries.end() - last);
    entries.erase(last, entries.end());
}

// Finds the sections of the source's bytes: their lines only, which is one
// quick pass over the file. The lines before the first section are read
// whole (they are counted as stray).
void findSections(std::shared_ptr<HeaderSource> source, std::int64_t messageFileSize, HeaderTable& table,
                  HeaderReadReport& report);

}  // namespace

// The bytes of a HEADERS.DAT, mapped or copied, and the sections whose
// damage has been logged (at most MAX_LOGGED_SECTIONS of them).
struct HeaderSource {
    MappedFile file;
    std::string copy;
    std::string_view bytes;
    mutable std::mutex logLock;
    mutable std::vector<std::uint32_t> loggedBlocks;
};

namespace {

constexpr std::size_t MAX_LOGGED_SECTIONS = 20;

// Whether some line of bytes is "Utf8: true" (key in any case): the board
// writes UTF-8 and is answered in it. A memmem over the file, not a read of
// every section, so the open stays cheap.
bool anyLineSaysUtf8(std::string_view bytes) {
    for (const char* needle : {"tf8", "TF8"}) {
        std::size_t at = 1;
        while (at < bytes.size()) {
            const void* hit = memmem(bytes.data() + at, bytes.size() - at, needle, 3);
            if (!hit) break;
            const std::size_t key = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) - 1;
            at = key + 4;
            if ((bytes[key] | 0x20) != 'u') continue;
            std::size_t b = key;
            while (b > 0 && (bytes[b - 1] == ' ' || bytes[b - 1] == '\t')) --b;
            if (b > 0 && bytes[b - 1] != '\n') continue;
            std::size_t c = at;
            while (c < bytes.size() && (bytes[c] == ' ' || bytes[c] == '\t')) ++c;
            if (c >= bytes.size() || bytes[c] != ':') continue;
            const std::size_t valueEnd = std::min(bytes.find('\n', c), bytes.size());
            if (isTrue(trimBlanks(bytes.substr(c + 1, valueEnd - c - 1)))) return true;
        }
    }
    return false;
}

void findSections(std::shared_ptr<HeaderSource> source, std::int64_t messageFileSize, HeaderTable& table,
                  HeaderReadReport& report) {
    const std::string_view bytes = source->bytes;
    table.entries.clear();
    // Every valid section of a hostile file may name blocks again and again:
    // the list is folded whenever it holds twice the blocks there are.
    const std::size_t blocks = static_cast<std::size_t>(std::max<std::int64_t>(messageFileSize / QWK_BLOCK, 0));
    const std::size_t foldAt = 2 * blocks + 1024;
    std::size_t lineStart = 0, lineEnd = 0;
    bool found = nextSectionLine(bytes, 0, lineStart, lineEnd);
    eachLine(bytes.substr(0, found ? lineStart : bytes.size()), report, [&](const char* p, std::size_t n) {
        if (std::memchr(p, ':', n) && *p != ':') ++report.strayLines;
        else ++report.malformedLines;
    });
    while (found) {
        const std::size_t bodyStart = std::min(lineEnd + 1, bytes.size());
        const std::int64_t block = sectionBlock(trimBlanks(bytes.substr(lineStart, lineEnd - lineStart)), messageFileSize);
        found = nextSectionLine(bytes, bodyStart, lineStart, lineEnd);
        if (block < 0) {
            ++report.badOffsets;
            continue;
        }
        const std::size_t bodyEnd = found ? lineStart : bytes.size();
        table.entries.push_back({static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(bodyStart),
                                 static_cast<std::uint32_t>(bodyEnd - bodyStart)});
        if (table.entries.size() >= foldAt) keepFirstOfEachBlock(table.entries, report);
    }
    keepFirstOfEachBlock(table.entries, report);
    table.entries.shrink_to_fit();
    report.sections = static_cast<std::uint32_t>(table.entries.size());
    table.anyUtf8 = !table.entries.empty() && anyLineSaysUtf8(bytes);
    table.source = std::move(source);
}

const HeaderEntry* findHeaderEntry(const HeaderTable& table, std::int64_t offset) {
    if (offset <= 0 || offset % QWK_BLOCK != 0 || table.entries.empty() || !table.source) return nullptr;
    const std::int64_t block = offset / QWK_BLOCK;
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), block,
                               [](const HeaderEntry& e, std::int64_t b) { return e.block < b; });
    return it != table.entries.end() && it->block == block ? &*it : nullptr;
}

// Logs what reading a section skipped, once per section and for the first
// MAX_LOGGED_SECTIONS sections only (a damaged file would fill the log).
void logSectionDamage(const HeaderSource& source, std::uint32_t block, const HeaderReadReport& damage) {
    std::lock_guard<std::mutex> hold(source.logLock);
    std::vector<std::uint32_t>& logged = source.loggedBlocks;
    if (logged.size() > MAX_LOGGED_SECTIONS || std::find(logged.begin(), logged.end(), block) != logged.end()) return;
    logged.push_back(block);
    if (logged.size() > MAX_LOGGED_SECTIONS) {
        warn("qvxpm: HEADERS.DAT: more sections are damaged; they are not logged\n");
        return;
    }
    std::string text = "HEADERS.DAT: the section for the message at byte " +
                       std::to_string(static_cast<std::uint64_t>(block) * QWK_BLOCK);
    const char* sep = ": ";
    auto add = [&](std::uint32_t n, const char* what) {
        if (!n) return;
        text += sep + std::to_string(n) + " " + what;
        sep = ", ";
    };
    add(damage.overlongLines, "overlong lines skipped");
    add(damage.malformedLines, "lines that are no \"key: value\" skipped");
    add(damage.cutFields, "overlong values cut");
    warn("qvxpm: %s\n", text.c_str());
}

bool isLineEnd(const char* text, std::int32_t i, std::int32_t length, bool utf8) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') return true;
    if (c != QWK_LINE_END) return false;
    // In UTF-8 text 0xE3 also leads three-byte characters (CJK); a line end
    // is one that does not start a valid sequence.
    return !(utf8 && utf8SequenceLength(std::string_view(text + i, static_cast<std::size_t>(length - i))) == 3);
}

// The QWKE kludge lines at the top of text that repeat the header's fields:
// their values go into out, and out.kludgeBytes covers them.
void readKludges(const unsigned char* header, const char* text, std::int32_t length, LongFields& out) {
    struct Kludge {
        const char* key;
        int headerOffset;
        std::string LongFields::*field;
    };
    static const Kludge kKludges[] = {
        {"To", HDR_TO, &LongFields::to},
        {"From", HDR_FROM, &LongFields::from},
        {"Subject", HDR_SUBJECT, &LongFields::subject},
    };
    std::int32_t at = 0;
    std::int32_t hiddenEnd = 0;
    bool qwke = false;  // a QWKE line was taken: the blank line after it ends the kludges
    while (at < length) {
        std::int32_t end = at;
        while (end < length && !isLineEnd(text, end, length, out.utf8)) ++end;
        std::string_view line(text + at, static_cast<std::size_t>(end - at));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) break;
        const std::string_view key = line.substr(0, colon);
        if (key.front() == '@') {
            // The ids of SyncQNET's "@MSGID:" and "@REPLY:" are taken (a
            // section's win) and the lines are no body; others stay.
            const bool id = equalsIgnoringCase(key, "@MSGID"), reply = equalsIgnoringCase(key, "@REPLY");
            const std::string_view value = trimBlanks(line.substr(colon + 1));
            std::string& field = id ? out.messageId : out.inReplyTo;
            if ((id || reply) && !value.empty()) {
                if (field.empty()) field.assign(value.substr(0, MAX_HEADER_FIELD));
                hiddenEnd = std::min(end + 1, length);
            }
            at = end + 1;
            continue;
        }
        const Kludge* kludge = nullptr;
        for (const Kludge& k : kKludges)
            if (equalsIgnoringCase(key, k.key)) kludge = &k;
        if (!kludge) break;
        const std::string_view value = trimBlanks(line.substr(colon + 1));
        char field[HEADER_FIELD_WIDTH + 1];
        getField(header, kludge->headerOffset, HEADER_FIELD_WIDTH, field);
        // The line repeats the field, or the field is the cut-off start of
        // it: a body that opens with "To: All members" under "ALL" stays.
        const std::size_t shown = trimBlanks(field).size();
        const bool repeats = value.size() == shown, extends = value.size() > shown && shown >= MIN_CUT_FIELD;
        if (!(repeats || extends) || !longFieldAgrees(value, field)) break;
        if ((out.*(kludge->field)).empty()) (out.*(kludge->field)).assign(value.substr(0, MAX_HEADER_FIELD));
        at = end + 1;
        hiddenEnd = std::min(at, length);
        qwke = true;
    }
    // The blank line that ends the kludges goes with them.
    if (qwke && hiddenEnd > 0 && hiddenEnd < length && isLineEnd(text, hiddenEnd, length, out.utf8)) ++hiddenEnd;
    out.kludgeBytes = hiddenEnd;
}

}  // namespace

std::string HeaderReadReport::summary() const {
    std::string s = "HEADERS.DAT: " + std::to_string(sections) + " sections read";
    auto add = [&](std::uint32_t n, const char* what) {
        if (n) s += "; skipped " + std::to_string(n) + " " + what;
    };
    add(badOffsets, "sections with an offset outside the message file");
    add(repeated, "repeated sections");
    add(overlongLines, "overlong lines");
    add(malformedLines, "lines that are no \"key: value\"");
    add(strayLines, "lines before the first section");
    if (cutFields) s += "; cut " + std::to_string(cutFields) + " overlong values";
    if (truncatedFile) s += "; read only its first " + std::to_string(MAX_HEADERS_FILE >> 20) + " MB";
    return s;
}

void parseHeaders(std::string_view bytes, std::int64_t messageFileSize, HeaderTable& table, HeaderReadReport& report) {
    report = HeaderReadReport{};
    auto source = std::make_shared<HeaderSource>();
    if (static_cast<std::int64_t>(bytes.size()) > MAX_HEADERS_FILE) {
        bytes = bytes.substr(0, static_cast<std::size_t>(MAX_HEADERS_FILE));
        report.truncatedFile = true;
    }
    source->copy.assign(bytes);
    source->bytes = source->copy;
    findSections(std::move(source), messageFileSize, table, report);
}

bool readHeadersFile(const std::string& path, std::int64_t messageFileSize, HeaderTable& table,
                     HeaderReadReport& report) {
    report = HeaderReadReport{};
    auto source = std::make_shared<HeaderSource>();
    std::int64_t size = 0;
    if (!mapFile(path, MAX_HEADERS_FILE, source->file, &size)) return false;
    report.truncatedFile = size > MAX_HEADERS_FILE;
    source->bytes = source->file.bytes();
    findSections(std::move(source), messageFileSize, table, report);
    return true;
}

bool readHeaderSection(const HeaderTable& table, std::int64_t offset, HeaderFields& out, HeaderReadReport* damage) {
    out = HeaderFields{};
    const HeaderEntry* entry = findHeaderEntry(table, offset);
    if (!entry) return false;
    HeaderReadReport found;
    readSectionLines(table.source->bytes.substr(entry->start, entry->length), out, found);
    if (found.overlongLines || found.malformedLines || found.cutFields) {
        logSectionDamage(*table.source, entry->block, found);
        if (damage) {
            damage->overlongLines += found.overlongLines;
            damage->malformedLines += found.malformedLines;
            damage->cutFields += found.cutFields;
        }
    }
    bool useful = out.flags != 0;
    for (std::string_view f : out.field) useful = useful || !f.empty();
    return useful;
}

bool longFieldAgrees(std::string_view longField, std::string_view headerField) {
    headerField = trimBlanks(headerField);
    for (std::size_t i = 0; i < headerField.size(); ++i) {
        unsigned char h = static_cast<unsigned char>(headerField[i]);
        if (h >= 0x80) return true;
        if (i >= longField.size()) return false;
        unsigned char l = static_cast<unsigned char>(longField[i]);
        if (l >= 0x80) return true;
        if (h >= 'a' && h <= 'z') h = static_cast<unsigned char>(h - 32);
        if (l >= 'a' && l <= 'z') l = static_cast<unsigned char>(l - 32);
        if (h != l) return false;
    }
    return true;
}

namespace {

void takeSection(LongFields& out, const HeaderFields& section) {
    out.to.assign(section.field[HF_TO]);
    out.from.assign(section.field[HF_FROM]);
    out.subject.assign(section.field[HF_SUBJECT]);
    out.messageId.assign(section.field[HF_MESSAGE_ID]);
    out.inReplyTo.assign(section.field[HF_IN_REPLY_TO]);
    out.utf8 = (section.flags & HEADER_UTF8) != 0;
    out.fromTable = true;
}

}  // namespace

LongFields longFieldsOf(const HeaderTable* table, std::int64_t offset, const unsigned char* header, const char* text,
                        std::int32_t textLength, bool utf8) {
    LongFields out;
    out.utf8 = utf8;
    HeaderFields section;
    if (table && readHeaderSection(*table, offset, section)) {
        char field[HEADER_FIELD_WIDTH + 1];
        bool agrees = true;
        for (const auto& [f, at] : {std::pair{HF_TO, HDR_TO}, {HF_FROM, HDR_FROM}, {HF_SUBJECT, HDR_SUBJECT}}) {
            getField(header, at, HEADER_FIELD_WIDTH, field);
            if (!section.field[f].empty() && !longFieldAgrees(section.field[f], field)) agrees = false;
        }
        if (agrees) takeSection(out, section);
        else out.tableDisagreed = true;
    }
    if (text && textLength > 0) readKludges(header, text, textLength, out);
    return out;
}

LongFields lineLongFields(const HeaderIndex* index, std::int32_t n, const char* line) {
    LongFields out;
    if (!index || !line || n < 0 || static_cast<std::size_t>(n) >= index->lineKeys.size()) return out;
    HeaderFields section;
    if (!readHeaderSection(index->headers, index->lineKeys[static_cast<std::size_t>(n)].offset, section)) return out;
    const std::size_t length = std::strlen(line);
    auto column = [&](int at, std::size_t width) {
        return static_cast<std::size_t>(at) < length
                   ? std::string_view(line + at, std::min(width, length - static_cast<std::size_t>(at)))
                   : std::string_view{};
    };
    const std::string_view to = section.field[HF_TO], from = section.field[HF_FROM], subject = section.field[HF_SUBJECT];
    if ((!to.empty() && !longFieldAgrees(to, column(LINE_TO, 15))) ||
        (!from.empty() && !longFieldAgrees(from, column(LINE_FROM, 15))) ||
        (!subject.empty() && !longFieldAgrees(subject, column(LINE_SUBJECT, HEADER_FIELD_WIDTH)))) {
        out.tableDisagreed = true;
        return out;
    }
    takeSection(out, section);
    return out;
}

void fillMatchFields(MatchFields& fields, MatchText& keep, const LongFields& longFields, const unsigned char* header,
                     const char* text, std::int32_t length) {
    auto field = [&](const std::string& longField, int at, std::string& out) {
        if (longField.empty()) {
            char buffer[HEADER_FIELD_WIDTH + 1];
            getField(header, at, HEADER_FIELD_WIDTH, buffer);
            out = buffer;
        } else {
            out = longFields.utf8 ? utf8MessageToCp437(longField) : longField;
        }
    };
    field(longFields.to, HDR_TO, keep.to);
    field(longFields.from, HDR_FROM, keep.from);
    field(longFields.subject, HDR_SUBJECT, keep.subject);
    const std::int32_t skip = std::clamp(longFields.kludgeBytes, 0, std::max(length, 0));
    const std::string_view body = text ? std::string_view(text + skip, static_cast<std::size_t>(length - skip))
                                       : std::string_view{};
    keep.text = longFields.utf8 ? utf8MessageToCp437(body) : std::string(body);
    fields.text = keep.text.c_str();
    fields.to = keep.to.c_str();
    fields.from = keep.from.c_str();
    fields.subject = keep.subject.c_str();
    fields.upperText = upperCp437(keep.text);
    fields.upperTo = upperCp437(keep.to);
    fields.upperFrom = upperCp437(keep.from);
    fields.upperSubject = upperCp437(keep.subject);
    fields.textLength = static_cast<std::int32_t>(keep.text.size());
    fields.splitPoint = fields.textLength;
    fields.names = nullptr;
    fields.nameCount = 0;
}

std::string messageTextToUtf8(std::string_view bytes, bool utf8) {
    if (!utf8) return cp437ToUtf8(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t runStart = 0, i = 0;
    while (i < bytes.size()) {
        const int n = utf8SequenceLength(bytes.substr(i));
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        out.append(bytes.substr(runStart, i - runStart));
        appendUtf8(out, cp437ToUnicode(static_cast<unsigned char>(bytes[i])));
        runStart = ++i;
    }
    out.append(bytes.substr(runStart));
    return out;
}

std::string utf8MessageToCp437(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int n = utf8SequenceLength(bytes.substr(i));
        if (n <= 1) {
            out += bytes[i++];
            continue;
        }
        out += utf8ToCp437(bytes.substr(i, static_cast<std::size_t>(n)));
        i += static_cast<std::size_t>(n);
    }
    return out;
}

bool isUtf8MessageText(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = utf8SequenceLength(bytes.substr(i));
        if (n == 0 && static_cast<unsigned char>(bytes[i]) != QWK_LINE_END) return false;
        i += n > 0 ? static_cast<std::size_t>(n) : 1;
    }
    return true;
}

namespace {

// A value as one line of HEADERS.DAT: no line ends, no zero bytes.
std::string headersValue(std::string_view value) {
    std::string out(trimBlanks(value));
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

}  // namespace

int writeReplyHeadersFile(const std::string& messageFile, const std::string& outFile, bool utf8Board,
                          bool* informative, std::string* error) {
    if (informative) *informative = false;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        deleteFile(outFile);
        return -1;
    };
    std::FILE* in = openFile(messageFile.c_str(), "rb");
    if (!in) return fail(messageFile + " cannot be read");
    std::string sections;
    std::int64_t offset = QWK_BLOCK;
    unsigned char h[QWK_BLOCK];
    std::vector<char> text;
    bool damaged = false;
    while (std::fseek(in, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(h, 1, QWK_BLOCK, in) == QWK_BLOCK) {
        const std::int32_t blocks = headerBlocks(h);
        if (blocks <= 0) {
            damaged = true;
            break;
        }
        text.assign(static_cast<std::size_t>(blocks - 1) * QWK_BLOCK, ' ');
        std::size_t kept = std::fread(text.data(), 1, text.size(), in);
        while (kept > 0 && (text[kept - 1] == ' ' || text[kept - 1] == '\0')) --kept;
        const std::string_view body(text.data(), kept);
        if (h[HDR_ACTIVE] != KILLED_MESSAGE) {
            auto headerField = [&](int at) {
                char field[HEADER_FIELD_WIDTH + 1];
                getField(h, at, HEADER_FIELD_WIDTH, field);
                return std::string(trimBlanks(field));
            };
            const std::string to = headerField(HDR_TO), from = headerField(HDR_FROM), subject = headerField(HDR_SUBJECT);
            const bool utf8 = utf8Board && isUtf8MessageText(to + from + subject) && isUtf8MessageText(body);
            const LongFields f = longFieldsOf(nullptr, offset, h, body.data(), static_cast<std::int32_t>(kept), utf8);
            char name[32];
            std::snprintf(name, sizeof name, "[%llx]\n", static_cast<unsigned long long>(offset));
            sections += name;
            if (utf8) sections += "Utf8: true\n";
            sections += "To: " + headersValue(f.to.empty() ? to : f.to) + "\n";
            sections += "From: " + headersValue(f.from.empty() ? from : f.from) + "\n";
            sections += "Subject: " + headersValue(f.subject.empty() ? subject : f.subject) + "\n";
            if (!f.inReplyTo.empty()) sections += "In-Reply-To: " + headersValue(f.inReplyTo) + "\n";
            sections += "\n";
            if (informative && (utf8 || !f.to.empty() || !f.from.empty() || !f.subject.empty() || !f.inReplyTo.empty()))
                *informative = true;
        }
        offset += static_cast<std::int64_t>(blocks) * QWK_BLOCK;
    }
    std::fclose(in);
    if (damaged) return fail(messageFile + " is damaged");
    std::FILE* out = openFile(outFile.c_str(), "wb");
    if (!out) return fail(outFile + " cannot be written");
    bool ok = std::fwrite(sections.data(), 1, sections.size(), out) == sections.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) return fail(outFile + " could not be written (is the disk full?)");
    return 0;
}
}  // namespace qvx
