// quoting.cpp - preparing answered text for a quote: reflowing its
// paragraphs to the width that is left beside the quote prefix.
#include <cstring>

#include "core/core.h"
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
}  // namespace qvx
