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

#include "msgbase/message.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace qvx {

namespace {

constexpr std::size_t HEADER_FIELD_WIDTH = 25;
// A header field cut from a longer one holds at least this much of it (a
// board may cut before a blank or a character of several bytes).
constexpr std::size_t MIN_CUT_FIELD = 20;
constexpr std::size_t READ_PIECE = 1 << 20;

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

bool isTrue(std::string_view value) {
    return equalsIgnoringCase(value, "true") || equalsIgnoringCase(value, "yes") || value == "1";
}

// Reads HEADERS.DAT line by line as pieces of it arrive. Whole lines are
// taken where they lie in a piece; only a line cut by a piece's end is
// copied. Memory stays bounded by MAX_HEADER_LINE, one pending section and
// the kept fields.
class HeaderParser {
public:
    HeaderParser(std::int64_t messageFileSize, HeaderTable& table, HeaderReadReport& report)
        : fileSize_(messageFileSize), table_(table), report_(report) {
        table_.entries.clear();
        table_.pool.clear();
        table_.anyUtf8 = false;
        report_ = HeaderReadReport{};
    }

    void feed(std::string_view bytes) {
        while (!bytes.empty()) {
            const char* nl = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
            const std::size_t length = nl ? static_cast<std::size_t>(nl - bytes.data()) : bytes.size();
            if (overlong_) {
                // Passing over the rest of a line that is too long.
            } else if (!carry_.empty() || !nl) {
                if (carry_.size() + length >= MAX_HEADER_LINE) {
                    overlong_ = true;
                    carry_.clear();
                } else {
                    carry_.append(bytes.data(), length);
                }
            }
            if (!nl) return;
            if (overlong_) {
                ++report_.overlongLines;
                overlong_ = false;
            } else if (!carry_.empty()) {
                handleLine(carry_.data(), carry_.size());
                carry_.clear();
            } else if (length >= MAX_HEADER_LINE) {
                ++report_.overlongLines;
            } else {
                handleLine(bytes.data(), length);
            }
            bytes.remove_prefix(length + 1);
        }
    }

    void finish() {
        if (overlong_) {
            ++report_.overlongLines;
            overlong_ = false;
        } else if (!carry_.empty()) {
            handleLine(carry_.data(), carry_.size());
        }
        carry_.clear();
        closeSection();
        // Boards write the sections in file order; a stable sort keeps the
        // first of two sections for one block.
        if (!std::is_sorted(table_.entries.begin(), table_.entries.end(), byBlock))
            std::stable_sort(table_.entries.begin(), table_.entries.end(), byBlock);
        auto last = std::unique(table_.entries.begin(), table_.entries.end(),
                                [](const HeaderEntry& a, const HeaderEntry& b) { return a.block == b.block; });
        report_.repeated += static_cast<std::uint32_t>(table_.entries.end() - last);
        table_.entries.erase(last, table_.entries.end());
        table_.entries.shrink_to_fit();
        table_.anyUtf8 = std::any_of(table_.entries.begin(), table_.entries.end(),
                                     [](const HeaderEntry& e) { return (e.flags & HEADER_UTF8) != 0; });
        report_.sections = static_cast<std::uint32_t>(table_.entries.size());
    }

private:
    static bool byBlock(const HeaderEntry& a, const HeaderEntry& b) { return a.block < b.block; }

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

    // The field a key names: -1 for keys passed over, -2 for Utf8. Only
    // keys of a known length are compared at all.
    static int keyField(const char* k, std::size_t n) {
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

    void handleLine(const char* p, std::size_t n) {
        while (n > 0 && isBlank(p[n - 1])) --n;
        while (n > 0 && (*p == ' ' || *p == '\t')) {
            ++p;
            --n;
        }
        if (n == 0) return;
        if (*p == '[') {
            closeSection();
            openSection(std::string_view(p, n));
            return;
        }
        const char* colon = static_cast<const char*>(std::memchr(p, ':', n));
        if (!colon || colon == p) {
            ++report_.malformedLines;
            return;
        }
        if (!inSection_) {
            ++report_.strayLines;
            return;
        }
        if (skipping_) return;
        std::size_t keyLength = static_cast<std::size_t>(colon - p);
        while (keyLength > 0 && isBlank(p[keyLength - 1])) --keyLength;
        const int field = keyField(p, keyLength);
        if (field == -1) return;
        const char* v = colon + 1;
        const char* end = p + n;
        while (v < end && (*v == ' ' || *v == '\t')) ++v;
        std::string_view value(v, static_cast<std::size_t>(end - v));
        if (field == -2) {
            if (isTrue(value)) pending_.flags |= HEADER_UTF8;
            return;
        }
        if (value.size() > MAX_HEADER_FIELD) {
            ++report_.cutFields;
            value = value.substr(0, MAX_HEADER_FIELD);
        }
        fields_[field].assign(value);
    }

    void openSection(std::string_view line) {
        inSection_ = true;
        skipping_ = true;
        const std::size_t close = line.find(']');
        std::string_view hex = close == std::string_view::npos ? std::string_view{} : trimBlanks(line.substr(1, close - 1));
        std::uint64_t offset = 0;
        bool ok = !hex.empty() && hex.size() <= 12;
        for (char c : hex) {
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) {
                ok = false;
                break;
            }
            offset = offset * 16 + static_cast<std::uint64_t>(digit);
        }
        if (!ok || offset < QWK_BLOCK || offset % QWK_BLOCK != 0 ||
            static_cast<std::int64_t>(offset) + QWK_BLOCK > fileSize_ || offset / QWK_BLOCK > 0xFFFFFFFFu) {
            ++report_.badOffsets;
            return;
        }
        skipping_ = false;
        pending_ = HeaderEntry{};
        pending_.block = static_cast<std::uint32_t>(offset / QWK_BLOCK);
        for (std::string& f : fields_) f.clear();
    }

    void closeSection() {
        if (!inSection_ || skipping_) return;
        inSection_ = false;
        skipping_ = true;
        bool useful = pending_.flags != 0;
        for (const std::string& f : fields_) useful = useful || !f.empty();
        if (!useful) return;
        // A pool beyond 32 bits would need wider starts; no sane file gets there.
        if (table_.pool.size() > 0xF0000000u) return;
        pending_.start = static_cast<std::uint32_t>(table_.pool.size());
        for (int f = 0; f < HF_COUNT; ++f) {
            pending_.length[f] = static_cast<std::uint16_t>(fields_[f].size());
            table_.pool += fields_[f];
        }
        table_.entries.push_back(pending_);
    }

    std::int64_t fileSize_;
    HeaderTable& table_;
    HeaderReadReport& report_;
    std::string carry_;     // a line cut by the end of a piece
    bool overlong_ = false;  // passing over the rest of a line too long
    bool inSection_ = false;
    bool skipping_ = true;  // in a section that is not kept, or before any
    HeaderEntry pending_;
    std::string fields_[HF_COUNT];
};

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
    HeaderParser parser(messageFileSize, table, report);
    parser.feed(bytes);
    parser.finish();
}

bool readHeadersFile(const std::string& path, std::int64_t messageFileSize, HeaderTable& table,
                     HeaderReadReport& report) {
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return false;
    HeaderParser parser(messageFileSize, table, report);
    std::vector<char> buffer(READ_PIECE);
    std::int64_t total = 0;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        parser.feed(std::string_view(buffer.data(), got));
        total += static_cast<std::int64_t>(got);
        if (total >= MAX_HEADERS_FILE) {
            report.truncatedFile = true;
            break;
        }
    }
    std::fclose(f);
    parser.finish();
    return true;
}

const HeaderEntry* findHeaderEntry(const HeaderTable& table, std::int64_t offset) {
    if (offset <= 0 || offset % QWK_BLOCK != 0 || table.entries.empty()) return nullptr;
    const std::int64_t block = offset / QWK_BLOCK;
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), block,
                               [](const HeaderEntry& e, std::int64_t b) { return e.block < b; });
    return it != table.entries.end() && it->block == block ? &*it : nullptr;
}

std::string_view headerEntryField(const HeaderTable& table, const HeaderEntry& entry, int field) {
    std::size_t at = entry.start;
    for (int f = 0; f < field; ++f) at += entry.length[f];
    if (field < 0 || field >= HF_COUNT || at + entry.length[field] > table.pool.size()) return {};
    return std::string_view(table.pool).substr(at, entry.length[field]);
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

LongFields longFieldsOf(const HeaderTable* table, std::int64_t offset, const unsigned char* header, const char* text,
                        std::int32_t textLength, bool utf8) {
    LongFields out;
    out.utf8 = utf8;
    if (const HeaderEntry* entry = table ? findHeaderEntry(*table, offset) : nullptr) {
        const std::string_view to = headerEntryField(*table, *entry, HF_TO);
        const std::string_view from = headerEntryField(*table, *entry, HF_FROM);
        const std::string_view subject = headerEntryField(*table, *entry, HF_SUBJECT);
        char field[HEADER_FIELD_WIDTH + 1];
        bool agrees = true;
        const std::pair<std::string_view, int> checks[] = {{to, HDR_TO}, {from, HDR_FROM}, {subject, HDR_SUBJECT}};
        for (const auto& [value, at] : checks) {
            getField(header, at, HEADER_FIELD_WIDTH, field);
            if (!value.empty() && !longFieldAgrees(value, field)) agrees = false;
        }
        if (agrees) {
            out.to.assign(to);
            out.from.assign(from);
            out.subject.assign(subject);
            out.messageId.assign(headerEntryField(*table, *entry, HF_MESSAGE_ID));
            out.inReplyTo.assign(headerEntryField(*table, *entry, HF_IN_REPLY_TO));
            out.utf8 = (entry->flags & HEADER_UTF8) != 0;
            out.fromTable = true;
        } else {
            out.tableDisagreed = true;
        }
    }
    if (text && textLength > 0) readKludges(header, text, textLength, out);
    return out;
}

LongFields lineLongFields(const HeaderIndex* index, std::int32_t n, const char* line) {
    LongFields out;
    if (!index || !line || n < 0 || static_cast<std::size_t>(n) >= index->lineKeys.size()) return out;
    const HeaderEntry* entry = findHeaderEntry(index->headers, index->lineKeys[static_cast<std::size_t>(n)].offset);
    if (!entry) return out;
    const std::size_t length = std::strlen(line);
    auto column = [&](int at, std::size_t width) {
        return static_cast<std::size_t>(at) < length
                   ? std::string_view(line + at, std::min(width, length - static_cast<std::size_t>(at)))
                   : std::string_view{};
    };
    const std::string_view to = headerEntryField(index->headers, *entry, HF_TO);
    const std::string_view from = headerEntryField(index->headers, *entry, HF_FROM);
    const std::string_view subject = headerEntryField(index->headers, *entry, HF_SUBJECT);
    if ((!to.empty() && !longFieldAgrees(to, column(LINE_TO, 15))) ||
        (!from.empty() && !longFieldAgrees(from, column(LINE_FROM, 15))) ||
        (!subject.empty() && !longFieldAgrees(subject, column(LINE_SUBJECT, HEADER_FIELD_WIDTH)))) {
        out.tableDisagreed = true;
        return out;
    }
    out.to.assign(to);
    out.from.assign(from);
    out.subject.assign(subject);
    out.messageId.assign(headerEntryField(index->headers, *entry, HF_MESSAGE_ID));
    out.inReplyTo.assign(headerEntryField(index->headers, *entry, HF_IN_REPLY_TO));
    out.utf8 = (entry->flags & HEADER_UTF8) != 0;
    out.fromTable = true;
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
