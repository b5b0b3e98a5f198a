// quoting.cpp - the work file a reply starts from: the answered message's
// header block, the template's head, the answered text quoted line by line
// behind a prefix made of the sender's initials, the template's tail; and
// reflowing paragraphs to the width that is left beside the prefix.
//
// The answered text is CP437 with 0xE3 line ends; the work file and the
// quote file are UTF-8 with '\n' line ends. Widths count CP437 characters.
//
// A reply to JOHN DOE with the prefix "%s>" in the three quote modes:
//
//   MODE 1          MODE 2          MODE 3
//   JD>First line   JD>First line   JD>First line
//   JD>second line     second line    >second line
//   JD>                                >
//   JD>Next para       Next para     JD>Next para
#include <algorithm>
#include <cstring>
#include <string>

#include "core/core.h"
#include "platform/platform.h"
#include "reply/reply.h"

namespace qvx {

namespace {

constexpr char FORM_FEED = '\x0C';
enum : int {
    SHORT_MARGIN = 12,     // a line this much shorter than the width ends its paragraph
    QUOTE_TEST_BYTES = 12, // isQuotedLine looks at no more than the first 11
};

// Whether the line starting at pos is a quoted line. isQuotedLine knows the
// ends 0 and 0xE3 only, so the head of the line is copied and terminated.
bool quotedAt(const char* text, std::int32_t length, std::int32_t pos, char lineEnd) {
    char head[QUOTE_TEST_BYTES + 1];
    int n = 0;
    while (n < QUOTE_TEST_BYTES && pos + n < length && text[pos + n] != lineEnd) {
        head[n] = text[pos + n];
        ++n;
    }
    head[n] = '\0';
    return isQuotedLine(head, 1) != 0;
}

// Whether the line after the line end at pos ends a paragraph: it is empty,
// starts indented or with '.', or the text ends. Control characters at its
// start do not count.
bool paragraphEndsAfter(const char* text, std::int32_t length, std::int32_t pos, char lineEnd) {
    std::int32_t q = pos + 1;
    while (q < length && text[q] != lineEnd && text[q] != '\t' && static_cast<unsigned char>(text[q]) < 0x20 &&
           text[q] != '\0')
        ++q;
    if (q >= length || text[q] == '\0') return true;
    const char c = text[q];
    return c == lineEnd || c == ' ' || c == '\t' || c == '.';
}

}  // namespace

int reflowParagraphs(const AppConfig& config, char* text, std::int32_t length, int width, unsigned char lineEndByte,
                     bool cutSignature) {
    const char lineEnd = static_cast<char>(lineEndByte);
    const int setting = lineEndByte == '\n' ? config.optSMW : config.optSMQ;
    if (setting == 0 || !text || length <= 0) return setting == 0 ? 0 : 1;
    const bool joinAll = setting == 2;
    if (width <= 0) width = config.lineWidth + width;

    if (lineEndByte == QWK_LINE_END && config.optRS && cutSignature) {
        const std::int32_t trailer = trailerStart(text, length);
        if (trailer >= 0 && trailer < length) text[trailer] = FORM_FEED;
    }

    int column = 1;          // in the output line; 0 right after a line end
    std::int32_t n = 1;      // characters since the text's own last line end, plus one
    std::int32_t breakAt = -1;   // last non-blank before a blank: the line may break after it
    std::int32_t nonBlank = -1;  // last non-blank
    bool brokenHere = false;     // this line was broken in this pass
    std::int32_t pos = 0;
    while (pos < length) {
        if (column == 1) breakAt = nonBlank = -1;
        const char ch = text[pos];
        if (ch == lineEnd) {
            const bool tilde = pos > 0 && text[pos - 1] == '~';
            if (tilde) text[pos - 1] = ' ';
            const bool keep = n <= 1 || n < width - SHORT_MARGIN || tilde || paragraphEndsAfter(text, length, pos, lineEnd);
            if (!keep && (brokenHere || joinAll))
                text[pos] = pos > 0 && text[pos - 1] == ' ' ? '\r' : ' ';  // the line goes on
            else
                column = 0;
            n = 0;
            brokenHere = false;
        } else if (column == 1 && quotedAt(text, length, pos, lineEnd)) {
            const void* end = std::memchr(text + pos, lineEnd, static_cast<std::size_t>(length - pos));
            pos = end ? static_cast<std::int32_t>(static_cast<const char*>(end) - text) + 1 : length;
            column = 1;
            n = 1;
            brokenHere = false;
            continue;
        } else if (column > 0) {
            if (ch == ' ')
                breakAt = nonBlank;
            else
                nonBlank = pos;
        }
        if (column > width && breakAt != -1) {
            std::int32_t last = breakAt + 1;
            while (last + 1 < length && text[last + 1] == ' ') ++last;
            text[last] = lineEnd;
            brokenHere = true;
            column = 0;
            pos = last;
        }
        ++column;
        ++n;
        ++pos;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Initials and prefixes

namespace {

// A control byte of the sender's name (a line feed, say) must not break
// the quote prefix made of it.
std::string withoutControls(std::string initials) {
    std::erase_if(initials, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; });
    return initials;
}

}  // namespace

std::string quoteInitials(std::string& name) {
    // NUL padding and trailing blanks go; the first character stays.
    trimRight(name);
    if (name.empty()) return std::string();
    const std::size_t at = name.find('@');
    if (at != std::string::npos) name.erase(at);
    if (name.find(' ') == std::string::npos) {
        const std::size_t dot = name.find('.');
        if (dot != std::string::npos) name[dot] = ' ';
    }
    const std::size_t lastBlank = name.rfind(' ');
    if (lastBlank != std::string::npos && lastBlank >= 1) {
        std::string out(1, name[0]);
        if (lastBlank + 1 < name.size()) out += name[lastBlank + 1];
        return withoutControls(out);
    }
    std::string out = name.substr(0, 9);
    if (out.find('.') != std::string::npos) out.clear();
    return withoutControls(out);
}

std::string formatQuotePrefix(const std::string& format, const std::string& initials) {
    std::string out;
    bool substituted = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if (c == '%' && next == '%') {
            out += '%';
            ++i;
        } else if (c == '%' && !substituted && (next == 's' || next == 'i' || next == 'I')) {
            out += initials;
            substituted = true;
            ++i;
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != '\x7F') {
            out += c;  // a control character would break the quoted line
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The work file

namespace {

constexpr unsigned char QUOTE_END_FF = 0x0C;  // the signature cut's mark
enum : int {
    MIN_QUOTE_WIDTH = 20,  // a long prefix must not leave the quote no room at all
};

// The number of characters a UTF-8 text has (what its CP437 form counts).
std::size_t characterCount(const std::string& utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Writes a file whole: into a temporary file beside it, then renamed over
// it, so a failed write leaves the old file as it was. 0; -1 with the
// reason in *error.
int writeWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return -1;
    };
    if (path.empty()) return fail("No file name for the reply text.");
    const std::string temporary = path + ".new";
    std::FILE* f = openFile(temporary.c_str(), "wb");
    if (!f) return fail("Cannot create " + temporary);
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fflush(f) != 0) written = false;
    if (std::fclose(f) != 0) written = false;
    if (!written) {
        deleteFile(temporary);
        return fail("Cannot write " + path + " (disk full?)");
    }
    if (moveFile(temporary, path) != 0) {
        deleteFile(temporary);
        return fail("Cannot replace " + path);
    }
    return 0;
}

// Line feeds in the answered text: some boards end lines with 0xE3 and a
// line feed, some with a line feed alone. A line feed after 0xE3 goes; any
// other becomes 0xE3, so that no answered line reaches the work file
// without its prefix.
void lineFeedsToLineEnds(std::string& text) {
    std::size_t out = 0;
    char previous = '\0';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        const bool afterLineEnd = static_cast<unsigned char>(previous) == QWK_LINE_END;
        previous = c;
        if (c == '\n') {
            if (afterLineEnd) continue;
            c = static_cast<char>(QWK_LINE_END);
        }
        text[out++] = c;
    }
    text.resize(out);
}

// The answered text quoted behind its prefixes, appended to out (UTF-8).
// text is a copy of the message text that may be changed (reflow, the
// signature cut) and ends with a zero byte after length. A UTF-8 text
// (utf8) keeps its characters; it is not reflowed, since joining lines
// would take a 0xE3 that starts a character for a line end.
void quoteText(const AppConfig& config, const ReplyTextRequest& request, std::string& text,
               const std::string& initialsPrefix, const std::string& blankPrefix, std::string& out, bool utf8) {
    lineFeedsToLineEnds(text);
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    const int prefixLength = static_cast<int>(characterCount(initialsPrefix));
    const bool skipQuoted = request.skipQuoted;
    const int mode = request.quoteMode;
    auto quotedAt = [&](std::int32_t pos) { return isQuotedLine(text.c_str() + pos, 1) != 0; };

    std::string prefix = initialsPrefix;
    if (!(skipQuoted && quotedAt(0))) out += initialsPrefix;
    if (mode == 2) prefix.assign(static_cast<std::size_t>(prefixLength), ' ');

    if (!utf8)
        reflowParagraphs(config, text.data(), length, std::max(config.lineWidth - prefixLength, int(MIN_QUOTE_WIDTH)),
                         QWK_LINE_END);

    const auto* t = reinterpret_cast<const unsigned char*>(text.c_str());
    std::string run;  // bytes of the line so far (CP437, or UTF-8)
    std::int32_t lineStart = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        const unsigned char c = t[i];
        if (utf8 && c == QWK_LINE_END &&
            utf8SequenceLength(std::string_view(text).substr(static_cast<std::size_t>(i))) == 3) {
            run.append(text, static_cast<std::size_t>(i), 3);
            i += 2;
        } else if (c == QWK_LINE_END) {
            // The quote ends with the text, or where the signature cut
            // ends it: no prefix for a line that is not there.
            if (i + 1 >= length || t[i + 1] == 0 || t[i + 1] == QUOTE_END_FF) break;
            out += messageTextToUtf8(run, utf8);
            run.clear();
            out += '\n';
            const std::int32_t next = i + 1;
            const bool nextEmpty = t[next] == QWK_LINE_END;
            if (mode == 3) prefix = nextEmpty ? blankPrefix : (i == lineStart ? initialsPrefix : blankPrefix);
            lineStart = next;
            if (!(skipQuoted && (nextEmpty || quotedAt(next)))) out += prefix;
        } else if (c == 0 || c == QUOTE_END_FF) {
            break;
        } else if (c != '\r') {
            run += static_cast<char>(c);
        }
    }
    out += messageTextToUtf8(run, utf8);
    out += '\n';
}

}  // namespace

int prepareReplyText(HeaderIndex* index, const AppConfig& config, const ReplyTextRequest& request,
                     std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return -1;
    };
    if (!index && !request.newMessage) return fail("No message to answer.");
    if (index) {
        index->editFirstIndex = index->conf.currentIndex - 1;
        index->editPartCount = 1;
        // A reply of our own is edited again as it stands, less the
        // closing lines the writer added.
        if (!request.newMessage && (index->conf.replyMode || index->conf.folderMode == 2))
            return exportMessage(index, config, false, request.tearLineStyle, std::string(), std::string(),
                                 request.workFile, error);
    }

    std::string work;
    const bool withTemplate = !request.templateFile.empty();
    if (!request.newMessage) {
        const CurrentMessage& m = index->current;
        if (request.withHeader) writeMessageBlock(index, work, true);

        std::string from(m.from, strnlen(m.from, sizeof m.from - 1));
        const std::string initials = cp437ToUtf8(quoteInitials(from));
        const std::string blanks(characterCount(initials), ' ');
        std::string initialsPrefix = initials, blankPrefix = blanks;
        if (!request.quotePrefix.empty()) {
            initialsPrefix = formatQuotePrefix(request.quotePrefix, initials);
            blankPrefix = formatQuotePrefix(request.quotePrefix, blanks);
        }

        if (withTemplate) writeTemplatePart(TEMPLATE_HEAD, request.sectionName, request.templateFile, work, index, config);

        // The quote works on a copy: the message in memory stays as read,
        // for the macros and the closing text that still look at it.
        std::string text;
        if (m.text && m.textLength > 0) text.assign(m.text.get(), static_cast<std::size_t>(m.textLength));
        std::string quote;
        quoteText(config, request, text, initialsPrefix, blankPrefix, request.quoteFile.empty() ? work : quote, m.utf8);
        if (!request.quoteFile.empty() && writeWholeFile(request.quoteFile, quote, error) != 0) return -1;
    } else if (withTemplate) {
        writeTemplatePart(TEMPLATE_HEAD, request.sectionName, request.templateFile, work, index, config);
    }

    if (withTemplate && (request.newMessage || !index || !index->conf.replyMode)) {
        if (writeTemplatePart(TEMPLATE_TAIL, request.sectionName, request.templateFile, work, index, config) == -1)
            work += '\n';
    } else if (!withTemplate) {
        work += '\n';
    }
    return writeWholeFile(request.workFile, work, error);
}
}  // namespace qvx
