// writer.cpp - reply records: the reply writer (body form, splitting,
// wrapping, the replies index), killing replies, the parts of a split reply,
// and door requests to the board's mail door.
//
// Reply file "<bbsid>.msg" in the work directory:
//
//   OFFSET  SIZE  MEANING
//   0       128   block 0: the BBS identifier, blank-padded; written when the
//                 file is made
//   128     ...   replies, one after another: a header block (below) and its
//                 text blocks; the file is only appended to (killed replies
//                 keep their place with the active flag 0xE2)
//
// Reply header as written here (the general layout is in msgbase/message.cpp):
//
//   OFFSET  SIZE  MEANING
//   0       1     HDR_STATUS      the reply's status character; '+' as '*', '-' as ' '
//   1       7     HDR_NUMBER      the conference number, "%-7d"
//   8       13    HDR_DATE/TIME   now, "%m-%d-%y%H:%M"
//   21      25    HDR_TO          current.to as stored (to a board that writes
//                                 UTF-8: the To in UTF-8, cut on a character)
//   46      25    HDR_FROM        the user's name, "%-25s"
//   71      25    HDR_SUBJECT     current.subject (likewise); a split reply ends it in " k/m""
//   96      12    HDR_PASSWORD    current.password as stored
//   108     8     HDR_REFERENCE   current.number (the answered message), left-justified
//   116     6     HDR_BLOCKS      blocks of this part, header included, "%-6d"
//   122     1     HDR_ACTIVE      0xE1
//   123     2     HDR_CONFERENCE  conference number, little-endian
//   125     2     HDR_LOGICAL     logical message number, little-endian
//   127     1     HDR_TAG         a blank
//
// Example: "Hi" to SAM in conference 7, answering message 42, by TEST USER,
// logical number 3, at 03-15-24 21:04:
//
//   0    20                          ' '
//   1    37 20 20 20 20 20 20        "7      "
//   8    30 33 2D 31 35 2D 32 34 32 31 3A 30 34   "03-15-2421:04"
//   21   53 41 4D 20 .. 20           "SAM" + 22 blanks
//   46   54 45 53 54 20 55 .. 20     "TEST USER" + 16 blanks
//   71   52 65 3A 20 .. 20           subject
//   108  34 32 20 20 20 20 20 20     "42      "
//   116  32 20 20 20 20 20           "2     "
//   122  E1 07 00 03 00 20
//
// and one text block: 48 69 E3 20 .. 20 ("Hi", line end, then one blank
// more than the text and 124 blanks of padding).
//
// A split reply ends every part but the last with kContinuationMarker. A
// page-break line (".pg", any case) ends a part too; it is written as two
// blanks and a tab.
//
// Kludge lines at the top of the text: "To: ", "From: ", "Subject: " with
// the whole of a field the header cuts (QWKE), "@REPLY: <Message-ID>" of
// the answered message (SyncQNET), then a blank line after QWKE lines.
// They are all the reply file keeps beyond the header: the reply packet's
// HEADERS.DAT is made from them at packing.
//
// Door request (appended to the same file):
//
//   OFFSET  SIZE  MEANING
//   0       1     '*' (private)
//   1       7     conference number, "%-7d"
//   8       13    now, "%m-%d-%y%H:%M"
//   21      25    the door's control name (DOOR.ID CONTROLNAME, else textDO, else "QMAIL")
//   46      25    the user's name
//   71      25    "ADD" or "DROP"
//   96      20    blanks
//   116     6     "2     "
//   122     1     0xE1
//   123     2     conference number, little-endian
//   125     3     blanks
//
// followed by one text block of 128 blanks.
//
// Durability: every record is composed in memory and appended in one write,
// flushed to disk before the replies index changes. A failed write cuts the
// file back to its length before the call. A reply file that ends in a torn
// record (the program was killed while writing) has that tail moved to
// "<reply file>.torn" before the next append.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"

namespace qvx {

namespace {

enum : int {
    DEFAULT_PART_LINES = 92,  // linesPerPart below MIN_PART_LINES
    MIN_PART_LINES = 10,
    SPLIT_SLACK = 5,          // up to N + 5 lines stay one part
    WIDTH_NUMBER = 7,
    WIDTH_NAME = 25,
    WIDTH_PASSWORD = 12,
    WIDTH_REFERENCE = 8,
    WIDTH_BLOCKS = 6,
    WIDTH_WHEN = 13,
    MAX_BLOCKS = 999999,      // what "%-6d" holds
    DOOR_LINE_MAX = 89,       // characters of a DOOR.ID line looked at
};

constexpr std::size_t MARKER_LENGTH = sizeof kContinuationMarker - 1;  // 27
constexpr char STAND_IN = '?';
constexpr char DEFAULT_DOOR[] = "QMAIL";
constexpr char REPLIES_INDEX[] = "REPLIES.NDX";
constexpr char DOOR_ID[] = "DOOR.ID";
constexpr unsigned char LINE_END = QWK_LINE_END;

// One part of a reply: bytes [start, start + length) of the body, and
// whether the continuation marker follows.
struct Part {
    std::size_t start = 0;
    std::size_t length = 0;
    bool continued = false;
};

std::string fieldNumber(long value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%-*ld", width, value);
    return std::string(text).substr(0, static_cast<std::size_t>(width));
}

// Reads the whole file; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string* out) {
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool isPageBreak(const std::string& b, std::size_t i, bool converted) {
    if (i + 3 >= b.size() || b[i] != '.' || (b[i + 1] | 0x20) != 'p' || (b[i + 2] | 0x20) != 'g') return false;
    const auto next = static_cast<unsigned char>(b[i + 3]);
    // Before the line ends are converted any control or high byte ends the
    // line; after it only the line end or a carriage return.
    return converted ? next == LINE_END || next == '\r' : next < 14 || next > 127;
}

bool blanksFrom(const std::string& b, std::size_t i) {
    for (; i < b.size(); ++i)
        if (b[i] != ' ') return false;
    return true;
}

void closeReplyHandle(HeaderIndex* index) {
    // A search may be reading the reply file.
    stopSearch(index);
    std::lock_guard<std::mutex> lock(index->fileLock);
    if (index->replyFile) std::fclose(index->replyFile);
    index->replyFile = nullptr;
}

// The name buildRepliesIndex and the index's other readers take: the path
// below the work directory.
std::string nameInDirectory(const HeaderIndex* index, const std::string& path) {
    const std::string& dir = index->directory;
    return path.compare(0, dir.size(), dir) == 0 ? path.substr(dir.size()) : path;
}

// ---------------------------------------------------------------------------
// Message bytes and the reply file

// Now, as the date and time fields hold it ("%m-%d-%y%H:%M").
std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d-%y%H:%M", &local);
    return std::string(text).substr(0, WIDTH_WHEN);
}

// The composed text (UTF-8) as message bytes: CP437 (or UTF-8 for a board
// that writes it), CR LF as LF, and no character of the user's that a
// reader would take for a line end or a control.
std::string toMessageBytes(std::string_view utf8, bool keepUtf8 = false) {
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);  // a byte-order mark is no text
    const std::string bytes = keepUtf8 ? std::string(utf8) : utf8ToCp437(utf8);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if (keepUtf8 && c >= 0x80) {
            // A whole character stays (0xE3 leads many, kana among them:
            // readers tell it from a line end by what follows); a stray
            // byte does not.
            const int n = utf8SequenceLength(std::string_view(bytes).substr(i));
            if (n > 1) {
                out.append(bytes, i, static_cast<std::size_t>(n));
                i += static_cast<std::size_t>(n) - 1;
                continue;
            }
            c = STAND_IN;
        }
        // The line end of message text (CP437 pi) and control bytes would
        // break or garble the line in the reader that gets the message.
        if (c == LINE_END || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) c = STAND_IN;
        out += static_cast<char>(c);
    }
    return out;
}

// The longest start of text of at most width bytes that ends on a
// character (UTF-8 when utf8, else every byte is one).
std::string cutField(const std::string& text, std::size_t width, bool utf8) {
    if (text.size() <= width) return text;
    std::size_t at = width;
    if (utf8)
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return text.substr(0, at);
}

// The reply file in the work directory; an earlier reply packet may have
// brought it under another case.
std::string replyFilePath(const HeaderIndex* index, const std::string& name) {
    const std::string path = joinPath(index->directory, name);
    const std::string existing = findFileCaseless(path);
    return existing.empty() ? path : existing;
}

// Moves a partly written record at the end of the reply file to
// "<path>.torn", keeping every whole reply before it. The length of the
// file afterwards; -1 when it cannot be read; -2 when the tail could not be
// set aside (the file is then left as it is).
std::int64_t cutTornTail(const std::string& path, std::string* error) {
    const std::int64_t length = fileLength(path.c_str());
    if (length < 0) return -1;
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return -1;
    std::int64_t whole = 0;  // bytes of whole records (block 0 included)
    if (length >= QWK_BLOCK) {
        whole = QWK_BLOCK;
        unsigned char h[QWK_BLOCK];
        while (whole + QWK_BLOCK <= length && std::fseek(f, static_cast<long>(whole), SEEK_SET) == 0 &&
               std::fread(h, 1, QWK_BLOCK, f) == QWK_BLOCK) {
            const std::int32_t blocks = headerBlocks(h);
            if (blocks <= 0 || whole + static_cast<std::int64_t>(blocks) * QWK_BLOCK > length) break;
            whole += static_cast<std::int64_t>(blocks) * QWK_BLOCK;
        }
    }
    if (whole == length) {
        std::fclose(f);
        return length;
    }
    // The tail is kept beside the file before the file is cut.
    std::string tail(static_cast<std::size_t>(length - whole), '\0');
    bool ok = std::fseek(f, static_cast<long>(whole), SEEK_SET) == 0 &&
              std::fread(tail.data(), 1, tail.size(), f) == tail.size();
    std::fclose(f);
    const std::string side = path + ".torn";
    std::FILE* out = ok ? openFile(side.c_str(), "ab") : nullptr;
    ok = out && std::fwrite(tail.data(), 1, tail.size(), out) == tail.size();
    if (out) ok = flushToDisk(out) == 0 && std::fclose(out) == 0 && ok;
    std::error_code failed;
    if (ok) std::filesystem::resize_file(path, static_cast<std::uintmax_t>(whole), failed);
    if (!ok || failed) {
        const std::string text = "The damaged end of " + path + " could not be set aside";
        warn("qvxpm: %s\n", text.c_str());
        if (error) *error = text;
        return -2;
    }
    warn("qvxpm: %s ended in a partly written record (%lld bytes); it was moved to %s\n", path.c_str(),
         static_cast<long long>(length - whole), side.c_str());
    return whole;
}

// Appends whole records to the reply file at path (block 0 first when the
// file is new), on disk before it returns. beforeWrite runs once the file is
// open and may fill records, or refuse (false). The offset of the records;
// -1 with the reason in *error, the file then as it was.
std::int64_t appendReplyRecords(HeaderIndex* index, const std::string& path, const std::string& records,
                                const std::function<bool()>& beforeWrite, std::string* error) {
    auto fail = [&](const std::string& text) {
        warn("%s\n", text.c_str());
        if (error) *error = text;
        return std::int64_t{-1};
    };
    std::int64_t before = fileLength(path.c_str());
    if (before >= 0 && !isRegularFile(path)) return fail("Reply packet open failed");
    if (before >= 0) {
        before = cutTornTail(path, error);
        if (before == -1) return fail("Reply packet open failed");
        if (before < 0) return -1;
    }
    const bool existed = before >= 0;
    std::FILE* f = openFile(path.c_str(), "ab");
    if (!f) {
        logPrintf("cannot open %s for appending\n", path.c_str());
        return fail("Reply packet open failed");
    }
    if (beforeWrite && !beforeWrite()) {
        std::fclose(f);
        if (!existed) deleteFile(path);
        return -1;
    }
    std::string bytes;
    // A file without a whole block 0 gets one (cutTornTail set a short one
    // aside and left it empty).
    const bool newFile = !existed || before < QWK_BLOCK;
    if (newFile) {
        bytes.assign(QWK_BLOCK, ' ');
        bytes.replace(0, std::min<std::size_t>(index->bbsId.size(), QWK_BLOCK), index->bbsId.substr(0, QWK_BLOCK));
    }
    const std::int64_t start = (existed ? before : 0) + static_cast<std::int64_t>(bytes.size());
    bytes += records;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = flushToDisk(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        const int reason = errno;
        // The file goes back to what it was: no half reply is ever sent.
        std::error_code ignored;
        if (existed)
            std::filesystem::resize_file(path, static_cast<std::uintmax_t>(before), ignored);
        else
            deleteFile(path);
        return fail("The reply could not be written to " + path + ": " + std::strerror(reason));
    }
    return start;
}

// ---------------------------------------------------------------------------
// Composing and splitting

// The composed text in the body form before splitting: line feeds become
// line ends, long lines are wrapped (unless the reflow ran), the first
// part's end is found. What the first pass learns:
struct FirstPass {
    std::int64_t lines = 0;
    std::size_t firstEnd = 0;
    bool continued = false;
    std::size_t addressLength = 0;  // the address block: bytes up to the first empty line
    std::int64_t addressLines = 0;
};

// Columns count characters: in UTF-8 text (utf8) a character's
// continuation bytes take none.
FirstPass firstPass(std::string& b, int partLines, bool repeatAddressBlock, int wrapWidth, bool reflowed, bool utf8) {
    FirstPass r;
    const std::size_t length = b.size();
    int column = 0;
    std::int64_t lastBlank = -1;
    bool addressFound = false;
    for (std::size_t i = 0; i < length;) {
        auto c = static_cast<unsigned char>(b[i]);
        if (c == '\r') {  // not a character of the line
            ++i;
            continue;
        }
        if (column == 0 && isPageBreak(b, i, false)) {
            if (r.lines > 0) r.lines = (r.lines + partLines - 1) / partLines * partLines;
            if (!r.continued) {
                b[i] = ' ';
                b[i + 1] = ' ';
                b[i + 2] = '\t';
                r.firstEnd = i + 4;
            }
            r.continued = true;
            c = static_cast<unsigned char>(b[i]);
        }
        if (c == '\n') {
            ++r.lines;
            if (repeatAddressBlock && !addressFound && column == 0) {
                addressFound = true;
                r.addressLength = i + 1;
                r.addressLines = r.lines;
            }
            column = 0;
            lastBlank = -1;
            b[i] = static_cast<char>(LINE_END);
            if (r.lines == partLines && !r.continued) {
                r.firstEnd = i + 1;
                r.continued = true;
            }
            ++i;
            continue;
        }
        if (!reflowed && wrapWidth > 0) {
            if (c == ' ') lastBlank = static_cast<std::int64_t>(i);
            if (column >= wrapWidth && lastBlank != -1) {
                // The last blank of the run becomes the line end; the
                // others stay at the end of the line.
                std::size_t j = static_cast<std::size_t>(lastBlank);
                while (j + 1 < length && b[j + 1] == ' ') ++j;
                b[j] = '\n';
                i = j;
                continue;
            }
        }
        if (!utf8 || (c & 0xC0) != 0x80) ++column;
        ++i;
    }
    return r;
}

// The part that starts at start: it ends at a page-break line, after
// partLines lines (counted from firstLines, the repeated address block), or
// at the end of the text.
Part nextPart(std::string& b, std::size_t start, int partLines, std::int64_t firstLines) {
    std::int64_t lines = firstLines;
    bool lineStart = true;
    for (std::size_t i = start; i < b.size(); ++i) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c == '\r') continue;
        if (lineStart && isPageBreak(b, i, true)) {
            b[i] = ' ';
            b[i + 1] = ' ';
            b[i + 2] = '\t';
            return {start, i + 4 - start, true};
        }
        lineStart = c == LINE_END;
        if (lineStart && ++lines >= partLines) return {start, i + 1 - start, true};
    }
    return {start, b.size() - start, false};
}

// A part that would leave nothing but blanks behind it is the last one.
void takeBlankRest(const std::string& b, Part& part) {
    if (part.continued && blanksFrom(b, part.start + part.length)) {
        part.length = b.size() - part.start;
        part.continued = false;
    }
}

// The reply's To, From and Subject: what the 25-byte fields hold, and the
// whole of each (empty when the field holds all of it), in the reply's
// encoding.
struct ReplyFields {
    bool utf8 = false;
    std::string to, from, subject;
    std::string longTo, longFrom, longSubject;
};

// The header fields every part shares.
void fillSharedFields(unsigned char* h, const HeaderIndex* index, const ReplyFields& f, std::uint16_t logical) {
    const CurrentMessage& m = index->current;
    std::memset(h, ' ', QWK_BLOCK);
    char status = m.statusChar;
    if (status == '+') status = '*';
    if (status == '-') status = ' ';
    h[HDR_STATUS] = static_cast<unsigned char>(status);
    putField(h, HDR_NUMBER, WIDTH_NUMBER, fieldNumber(m.conference, WIDTH_NUMBER).c_str());
    std::memcpy(h + HDR_DATE, timeStamp().c_str(), WIDTH_WHEN);
    putField(h, HDR_TO, WIDTH_NAME, f.to.c_str());
    putField(h, HDR_FROM, WIDTH_NAME, f.from.c_str());
    putField(h, HDR_PASSWORD, WIDTH_PASSWORD, m.password);
    putField(h, HDR_REFERENCE, WIDTH_REFERENCE, m.number);
    h[HDR_ACTIVE] = ACTIVE_MESSAGE;
    putWord(h + HDR_CONFERENCE, m.conference);
    putWord(h + HDR_LOGICAL, logical);
    h[HDR_TAG] = ' ';
}

// The subject of part k of m: the field cut so that " k/m" ends at its
// last column.
void putPartSubject(unsigned char* h, const std::string& subject, bool utf8, std::size_t k, std::size_t m) {
    putField(h, HDR_SUBJECT, WIDTH_NAME, subject.c_str());
    if (m < 2) return;
    const std::string suffix = " " + std::to_string(k) + "/" + std::to_string(m);
    const std::size_t keep = suffix.size() < WIDTH_NAME ? WIDTH_NAME - suffix.size() : 0;
    // No character is cut in two before the suffix.
    putField(h, HDR_SUBJECT, static_cast<int>(keep), cutField(subject, keep, utf8).c_str());
    std::memcpy(h + HDR_SUBJECT + keep, suffix.data(), std::min<std::size_t>(suffix.size(), WIDTH_NAME));
}

// A header field's value as stored, trailing blanks dropped.
std::string headerValue(const char* field) {
    std::string s(field, strnlen(field, WIDTH_NAME));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool sameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The candidate a 25-byte field was cut from: the first (as CP437) that
// is longer than the field and whose first 25 bytes are what the field
// holds; null when the field was not cut from one (the user changed it).
const std::string* cutFrom(const char* field, const std::vector<std::string>& candidates, bool utf8) {
    const std::string shown = headerValue(field);
    if (shown.empty()) return nullptr;
    for (const std::string& c : candidates) {
        // A UTF-8 field may hold the start of the UTF-8 text itself (a
        // reply written to a board that writes UTF-8).
        if (utf8 && c.size() > WIDTH_NAME && sameLetters(headerValue(cutField(c, WIDTH_NAME, true).c_str()), shown))
            return &c;
        const std::string bytes = utf8 ? utf8MessageToCp437(c) : c;
        if (bytes.size() <= WIDTH_NAME) continue;
        if (sameLetters(headerValue(bytes.substr(0, WIDTH_NAME).c_str()), shown)) return &c;
    }
    return nullptr;
}

// What the reply's fields hold and the whole of them. The whole of To and
// Subject is what the user typed when the field is its start, else the
// answered message's long field the field was cut from; to a board that
// writes UTF-8 every field is UTF-8, cut on a character.
ReplyFields replyFields(const HeaderIndex* index, const ReplyRequest& request) {
    const CurrentMessage& m = index->current;
    ReplyFields f;
    f.utf8 = index->headers.anyUtf8;
    auto field = [&](const char* header, const std::string& typed, const std::vector<std::string>& candidates,
                     std::string& cut, std::string& whole) {
        const std::string shown = headerValue(header);
        std::string full;  // UTF-8 when the board writes it, else CP437
        const bool typedHere =
            !typed.empty() && (sameLetters(headerValue(utf8ToCp437(typed).substr(0, WIDTH_NAME).c_str()), shown) ||
                               sameLetters(headerValue(cutField(typed, WIDTH_NAME, true).c_str()), shown));
        if (typedHere) {
            full = f.utf8 ? typed : utf8ToCp437(typed);
        } else if (const std::string* c = request.newMessage ? nullptr : cutFrom(header, candidates, m.utf8)) {
            full = f.utf8 ? messageTextToUtf8(*c, m.utf8) : m.utf8 ? utf8MessageToCp437(*c) : *c;
        } else {
            full = f.utf8 ? messageTextToUtf8(shown, m.utf8) : m.utf8 ? utf8MessageToCp437(shown) : shown;
        }
        while (!full.empty() && full.back() == ' ') full.pop_back();
        if (!f.utf8) {
            cut = std::string(header, strnlen(header, WIDTH_NAME));
            if (full.size() > WIDTH_NAME) whole = full;
            return;
        }
        cut = cutField(full, WIDTH_NAME, true);
        if (cut.size() < full.size()) whole = full;
    };
    const std::string subject = m.longSubject.substr(static_cast<std::size_t>(
        replyPrefixLength(m.longSubject.data(), m.longSubject.size())));
    field(m.to, request.to, {m.longFrom, m.longTo}, f.to, f.longTo);
    field(m.subject, request.subject, {m.longSubject, "Re: " + subject, "RE: " + subject}, f.subject, f.longSubject);
    const std::string user = f.utf8 ? cp437ToUtf8(index->userName) : index->userName;
    f.from = cutField(user, WIDTH_NAME, f.utf8);
    if (f.from.size() < user.size()) f.longFrom = user;
    return f;
}

// The id of the message a reply answers: the answered message's
// Message-ID, or what a re-edited reply answered. "" for new messages.
std::string answeredId(const HeaderIndex* index, const ReplyRequest& request) {
    if (request.newMessage) return "";
    const CurrentMessage& m = index->current;
    std::string id = index->conf.replyMode ? m.inReplyTo : m.messageId;
    for (char& c : id)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = STAND_IN;
    return id;
}

// Kludge lines ('\n' ends) at the top of the text: QWKE "To:", "From:" and
// "Subject:" for fields the 25-byte header cuts, then SyncQNET's "@REPLY:"
// with the answered message's id, then a blank line after QWKE lines. A
// QWKE line never grows past the wrap width (it would be broken in two);
// an id that would is left out, never cut.
std::string replyKludgeLines(const HeaderIndex* index, const ReplyRequest& request, const ReplyFields& f) {
    std::string lines;
    const std::size_t room = request.wrapWidth > 0 ? static_cast<std::size_t>(request.wrapWidth) : std::string::npos;
    auto add = [&](const char* key, std::string value) {
        if (value.empty()) return;
        for (char& c : value) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || (!f.utf8 && b == LINE_END)) c = STAND_IN;
        }
        std::string line = std::string(key) + ": " + value;
        if (line.size() > room) line = cutField(line, std::max(room, std::size_t(WIDTH_NAME)), f.utf8);
        lines += line + '\n';
    };
    add("To", f.longTo);
    add("From", f.longFrom);
    add("Subject", f.longSubject);
    const std::string id = answeredId(index, request);
    const std::string reply = "@REPLY: " + id;
    const bool qwke = !lines.empty();
    if (!id.empty() && reply.size() <= room) lines += reply + '\n';
    if (qwke) lines += '\n';  // a blank line ends the kludges
    return lines;
}

// The reply's records: its parts, each a header and its text blocks. The
// number of parts in *partCount; "" with the reason in *error when a part
// is too large for its header.
std::string composeReplyRecords(HeaderIndex* index, const AppConfig& config, const ReplyRequest& request,
                                const std::string& text, std::uint16_t logical, std::size_t* partCount,
                                std::string* error) {
    const int partLines = request.linesPerPart < MIN_PART_LINES ? DEFAULT_PART_LINES : request.linesPerPart;

    const ReplyFields fields = replyFields(index, request);
    std::string body = toMessageBytes(text, fields.utf8);
    if (body.empty() || body.back() != '\n') body += '\n';
    // The reflow keeps the length; it joins the composed text's paragraphs,
    // never the closing lines.
    const bool reflowed =
        reflowParagraphs(config, body.data(), static_cast<std::int32_t>(body.size()), 0, '\n') != 0;
    // Kludge lines go on top after the reflow, which must not join them.
    body.insert(0, replyKludgeLines(index, request, fields));
    if (!request.closingText.empty()) body += toMessageBytes(request.closingText, fields.utf8) + '\n';
    body += ' ';  // the byte behind the text's end, written as the writer always has

    FirstPass pass = firstPass(body, partLines, request.repeatAddressBlock, request.wrapWidth, reflowed, fields.utf8);

    std::vector<Part> parts;
    if (request.linesPerPart == 0 || pass.lines <= partLines + SPLIT_SLACK || !pass.continued) {
        parts.push_back({0, body.size(), false});
    } else {
        Part first{0, pass.firstEnd, true};
        takeBlankRest(body, first);
        parts.push_back(first);
        // The parts are counted by the same scan that makes them, so the
        // suffixes always agree with what is written.
        const std::int64_t firstLines = request.repeatAddressBlock ? pass.addressLines : 0;
        while (parts.back().continued) {
            Part next = nextPart(body, parts.back().start + parts.back().length, partLines, firstLines);
            takeBlankRest(body, next);
            parts.push_back(next);
        }
    }

    unsigned char h[QWK_BLOCK];
    fillSharedFields(h, index, fields, logical);
    std::string out;
    out.reserve(body.size() + parts.size() * (2 * QWK_BLOCK + pass.addressLength + MARKER_LENGTH));
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const Part& p = parts[k];
        const bool repeat = request.repeatAddressBlock && k > 0;
        const std::size_t bytes = p.length + (repeat ? pass.addressLength : 0) + (p.continued ? MARKER_LENGTH : 0);
        const std::size_t blocks = (bytes + QWK_BLOCK - 1) / QWK_BLOCK;
        if (blocks + 1 > MAX_BLOCKS) {
            if (error) *error = "The reply is too large for one message; set a split length";
            return "";
        }
        putField(h, HDR_BLOCKS, WIDTH_BLOCKS, fieldNumber(static_cast<long>(blocks + 1), WIDTH_BLOCKS).c_str());
        putPartSubject(h, fields.subject, fields.utf8, k + 1, parts.size());
        out.append(reinterpret_cast<const char*>(h), QWK_BLOCK);
        if (repeat) out.append(body, 0, pass.addressLength);
        out.append(body, p.start, p.length);
        if (p.continued) out.append(kContinuationMarker, MARKER_LENGTH);
        out.append(blocks * QWK_BLOCK - bytes, ' ');
        index->current.blocks = static_cast<std::int32_t>(blocks + 1);
    }
    if (partCount) *partCount = parts.size();
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The reply writer

std::int64_t writeReply(HeaderIndex* index, const AppConfig& config, const ReplyRequest& request, std::string* error) {
    if (!index) {
        if (error) *error = "No packet is open";
        return -1;
    }
    closeReplyHandle(index);
    // Callers read the message again before they show it.
    index->current.text.reset();
    index->current.textLength = 0;

    const std::string path = replyFilePath(index, request.replyFile);
    const bool inReplies = index->conf.replyMode;
    const bool keepNumber = inReplies && !request.newNumber;
    const std::uint16_t logical =
        keepNumber ? index->current.logicalNumber : static_cast<std::uint16_t>(index->nextLogical);

    std::string records;
    std::size_t partCount = 1;
    // The text is read and composed once the reply file is known to open,
    // so the failures come in the order the user has always seen them.
    auto compose = [&]() {
        std::string text;
        if (!readWholeFile(request.textFile, &text)) {
            logPrintf("cannot read %s\n", request.textFile.c_str());
            warn("Reply message open failed\n");
            if (error) *error = "Reply message open failed";
            return false;
        }
        std::string why;
        records = composeReplyRecords(index, config, request, text, logical, &partCount, &why);
        if (records.empty()) {
            warn("qvxpm: %s\n", why.c_str());
            if (error) *error = why;
            return false;
        }
        return true;
    };
    const std::int64_t offset = appendReplyRecords(index, path, records, compose, error);
    if (offset < 0) return -1;

    if (!keepNumber) ++index->nextLogical;
    index->repliesChanged = true;

    // The replies index and the answered message's status.
    const std::string name = nameInDirectory(index, path);
    if (!inReplies) {
        if (!request.newMessage) setStatus(index, STATUS_REPLIED);
        buildRepliesIndex(index, 1, REPLIES_INDEX, name.c_str());
    } else if (request.newMessage || request.newNumber) {
        buildRepliesIndex(index, 1, REPLIES_INDEX, name.c_str());
        openReplies(index, index->conf.wideLines);
    } else {
        // The reply being viewed was edited: its old version goes, and a
        // one-part reply replaced by one part takes the old one's place in
        // the list.
        const bool onePart = index->editPartCount <= 1 && partCount == 1;
        killReply(index, false, name);
        ConfIndex& c = index->conf;
        const std::int64_t at = static_cast<std::int64_t>(c.currentIndex - 1) * INDEX_RECORD;
        if (onePart && c.currentIndex >= 1 && at + INDEX_RECORD <= c.size && c.replyMode) {
            std::vector<unsigned char> records(c.records.begin(), c.records.begin() + c.size);
            putLong(&records[static_cast<std::size_t>(at)], static_cast<std::uint32_t>(offset));
            if (writeRepliesIndex(index, records.data(), c.size) >= 0) {
                openReplies(index, c.wideLines);
            } else {
                buildRepliesIndex(index, 1, REPLIES_INDEX, name.c_str());
                openReplies(index, c.wideLines);
            }
        } else {
            buildRepliesIndex(index, 1, REPLIES_INDEX, name.c_str());
            openReplies(index, c.wideLines);
        }
    }
    return offset;
}

// ---------------------------------------------------------------------------
// Split replies and killing

int findReplyParts(HeaderIndex* index, int* firstPart) {
    if (!index || !index->conf.replyMode) return 1;
    const char* subject = index->current.subject;
    if (std::strlen(subject) < WIDTH_NAME || subject[WIDTH_NAME - 1] < '0' || subject[WIDTH_NAME - 1] > '9') return 1;
    const char* blank = std::strrchr(subject, ' ');
    if (!blank) return 1;
    // " d/n": both numbers of a few digits at most, nothing else.
    auto number = [](const char*& p) {
        long value = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits)
            if (digits < 7) value = value * 10 + (*p - '0');
        return digits == 0 || digits >= 7 ? -1L : value;
    };
    const char* p = blank + 1;
    const long d = number(p);
    if (d < 1 || *p != '/') return 1;
    ++p;
    const long n = number(p);
    if (*p != '\0' || n < d) return 1;

    const std::int32_t c = index->conf.currentIndex;
    if (c < d) return 1;
    // The first and the last part must be where the numbers say.
    auto lineHas = [&](std::int64_t line, long k) {
        if (line > INT32_MAX) return false;
        const char* text = lineAt(index, static_cast<std::int32_t>(line));
        if (!text) return false;
        const std::string wanted = " " + std::to_string(k) + "/" + std::to_string(n);
        for (const char* at = std::strstr(text, wanted.c_str()); at; at = std::strstr(at + 1, wanted.c_str()))
            if (at[wanted.size()] < '0' || at[wanted.size()] > '9') return true;
        return false;
    };
    if (!lineHas(c - d, 1) || !lineHas(static_cast<std::int64_t>(c) - d + n - 1, n)) return 1;
    index->editFirstIndex = static_cast<std::int32_t>(c - d);
    if (firstPart) *firstPart = static_cast<int>(d);
    return static_cast<int>(n);
}

int killReply(HeaderIndex* index, bool checkParts, const std::string& replyFile) {
    if (!index || !index->conf.replyMode) return -2;
    if (checkParts) {
        int first = 1;
        index->editPartCount = findReplyParts(index, &first);
    }
    closeReplyHandle(index);
    const std::string path = replyFilePath(index, replyFile);
    {
        std::lock_guard<std::mutex> lock(index->fileLock);
        index->replyFile = openFile(path.c_str(), "r+b");
    }
    if (!index->replyFile) return -1;
    if (index->editPartCount <= 1) {
        setStatus(index, STATUS_KILLED);
    } else {
        setCurrentIndex(index, index->editFirstIndex);
        if (readNextMessage(index, 0, TEXT_HEADER) == 0) {
            for (std::int32_t k = 0; k < index->editPartCount; ++k) {
                setStatus(index, STATUS_KILLED);
                if (k + 1 < index->editPartCount && readNextMessage(index, 0, TEXT_HEADER) != 0) break;
            }
        }
    }
    index->repliesChanged = true;
    return 0;
}

// ---------------------------------------------------------------------------
// Door requests

namespace {

// The door's control name from DOOR.ID (upper case, at most 25
// characters); "" when the file or its CONTROLNAME line is missing.
std::string readDoorName(const std::string& doorIdPath) {
    std::FILE* f = doorIdPath.empty() ? nullptr : openFile(doorIdPath.c_str(), "rb");
    if (!f) return "";
    std::string found;
    std::string line;
    bool more = true;
    while (more && found.empty()) {
        // Only the head of a line matters; the rest of a line of any length
        // is passed over without being kept.
        line.clear();
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n')
            if (c != '\r' && line.size() < DOOR_LINE_MAX) line += static_cast<char>(c);
        more = c != EOF;
        if (upperCp437(line.substr(0, 11)) != "CONTROLNAME") continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::size_t from = line.find_first_not_of(' ', equals + 1);
        if (from == std::string::npos) continue;
        std::string value = line.substr(from, WIDTH_NAME);
        trimRight(value);
        for (char& ch : value)
            if (static_cast<unsigned char>(ch) < 0x20) ch = STAND_IN;
        found = upperCp437(value);
    }
    std::fclose(f);
    return found;
}

// The request in TODOOR.EXT of the work directory, for a QWKE door: the
// area's earlier request, if any, gives way to this one; the same request
// twice is written once. The file is replaced whole, so a failed write
// leaves the earlier requests as they were. The reply file is made (block 0
// only) when there is none, so that the reply packet is a whole one. 0; -1
// with the reason in *error.
int writeDoorFileRequest(HeaderIndex* index, const char* verb, std::int64_t conference, const std::string& replyFile,
                         std::string* error) {
    const std::string number = std::to_string(conference);
    const std::string wanted = "AREA " + number + (std::strcmp(verb, "DROP") == 0 ? " D" : " a");
    std::string path = findFileCaseless(joinPath(index->directory, kDoorRequestFile));
    if (path.empty()) path = joinPath(index->directory, kDoorRequestFile);
    if (fileLength(path.c_str()) >= 0 && !isRegularFile(path)) {
        if (error) *error = std::string(kDoorRequestFile) + " is no regular file";
        return -1;
    }

    std::string kept;
    bool already = false;
    // The requests already in the file (none when it cannot be read).
    std::string bytes;
    readWholeFile(path, &bytes);
    const std::string head = "AREA " + number + " ";
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? bytes.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line == wanted) already = true;
        // Another request for the same area: this one replaces it.
        if (line != wanted && line.compare(0, head.size(), head) == 0) continue;
        kept += line + "\r\n";
    }
    if (!already) {
        kept += wanted + "\r\n";
        const std::string temp = path + ".new";
        std::FILE* out = openFile(temp.c_str(), "wb");
        bool ok = out && std::fwrite(kept.data(), 1, kept.size(), out) == kept.size();
        ok = out && flushToDisk(out) == 0 && ok;
        ok = out && std::fclose(out) == 0 && ok;
        if (!ok || replaceFile(temp, path) != 0) {
            deleteFile(temp);
            if (error) *error = std::string(kDoorRequestFile) + " could not be written";
            return -1;
        }
    }
    closeReplyHandle(index);
    if (appendReplyRecords(index, replyFilePath(index, replyFile), std::string(), nullptr, error) < 0) return -1;
    index->repliesChanged = true;
    return 0;
}

}  // namespace

int writeDoorRequest(HeaderIndex* index, const AppConfig& config, const char* verb, const std::string& requestText,
                     const std::string& replyFile, std::string* error) {
    if (!index || !verb) {
        if (error) *error = "No packet is open";
        return -1;
    }
    // Only numbered conferences (not the personal or the replies line).
    if (requestText.empty() || static_cast<unsigned char>(requestText[0]) > '9') return 0;
    const std::int64_t conference = leadingNumber(requestText.substr(0, 5).c_str());
    if (conference < 0 || conference > 0xFFFF) {
        const std::string text = "No conference number in \"" + requestText.substr(0, 30) + "\"";
        if (error) *error = text;
        return -1;
    }
    // A QWKE door reads its requests from TODOOR.EXT, not from messages.
    if (isQwkeBoard(index)) return writeDoorFileRequest(index, verb, conference, replyFile, error);
    if (!index->doorKnown) {
        index->doorName = readDoorName(findFileCaseless(joinPath(index->directory, DOOR_ID)));
        if (index->doorName.empty())
            index->doorName = config.textDO.empty() ? std::string(DEFAULT_DOOR) : config.textDO.substr(0, WIDTH_NAME);
        index->doorKnown = true;
    }

    unsigned char h[QWK_BLOCK];
    std::memset(h, ' ', QWK_BLOCK);
    h[HDR_STATUS] = '*';
    putField(h, HDR_NUMBER, WIDTH_NUMBER, fieldNumber(static_cast<long>(conference), WIDTH_NUMBER).c_str());
    std::memcpy(h + HDR_DATE, timeStamp().c_str(), WIDTH_WHEN);
    putField(h, HDR_TO, WIDTH_NAME, index->doorName.c_str());
    putField(h, HDR_FROM, WIDTH_NAME, index->userName.substr(0, WIDTH_NAME).c_str());
    putField(h, HDR_SUBJECT, WIDTH_NAME, verb);
    putField(h, HDR_BLOCKS, WIDTH_BLOCKS, "2");
    h[HDR_ACTIVE] = ACTIVE_MESSAGE;
    putWord(h + HDR_CONFERENCE, static_cast<std::uint16_t>(conference));
    std::string record(reinterpret_cast<const char*>(h), QWK_BLOCK);
    record.append(QWK_BLOCK, ' ');

    closeReplyHandle(index);
    const std::string path = replyFilePath(index, replyFile);
    if (appendReplyRecords(index, path, record, nullptr, error) < 0) return -1;
    index->repliesChanged = true;
    buildRepliesIndex(index, 1, REPLIES_INDEX, nameInDirectory(index, path).c_str());
    return 0;
}
}  // namespace qvx
