// reply.h - reply composition: preparing the work file (quote, template),
// reflowing text, taglines and the closing text; with templates.h and
// writer.h, the whole reply path below the screens.
//
// Files:
//   quoting.cpp    prepareReplyText, quoteInitials, reflowParagraphs
//   taglines.cpp   pickTagline, recoverTagline, the steal candidate, addTagline,
//                  buildClosingText
//   templates.cpp  template sections and macros (templates.h)
//   writer.cpp     reply records, kill, split parts, door requests (writer.h)
//   export.cpp     message block, save, print, work-file export (writer.h)
//   addressbook.cpp  the address book files, lookup, the sender's proposed
//                  entry (addressbook.h)
//
// Uses core/ (AppConfig, isQuotedLine, trailerStart), msgbase/ and
// platform/.
#pragma once

#include <cstdint>

#include <string>
#include <vector>

#include "core/core.h"
#include "reply/addressbook.h"
#include "reply/templates.h"
#include "reply/writer.h"

namespace qvx {

// The program's version as the tear line and the VERSION macro give it.
inline constexpr char kVersionText[] = "ZI 0.99r";

struct ReplyTextRequest {
    std::string quoteFile;     // textSOU: the quote goes there when not empty
    std::string sectionName;   // template section, without backquotes
    std::string templateFile;  // textTE; empty: no template
    int tearLineStyle = 11;
    int quoteMode = 1;         // 1 every line, 2 first line only, 3 first line of each paragraph
    std::string quotePrefix;   // a format with one %s for the initials
    bool skipQuoted = false;   // optO
    bool withHeader = false;   // optHI
    bool newMessage = false;
    std::string workFile;      // textRF
};

// Prepares the work file (UTF-8) before editing: for a reply the answered
// message's header block (optHI), the template's head, the quoted text and
// the template's tail; for a re-edit in the replies list the reply's own
// text. Sets index->editFirstIndex and editPartCount. 0; -1 with the
// reason in *error when a file cannot be written.
int prepareReplyText(HeaderIndex* index, const AppConfig& config, const ReplyTextRequest& request,
                     std::string* error = nullptr);

// The initials of a 25-character name field (CP437); name loses its
// trailing blanks and is cut at '@'. "JOHN Q PUBLIC" gives "JP",
// "john.doe" "jd", "SYSOP" "SYSOP"; a name without blanks gives its first
// nine characters (none when those hold a '.'). Control bytes are left
// out of the initials.
std::string quoteInitials(std::string& name);

// The quote prefix: format with its first "%s" (or "%i") replaced by
// initials and "%%" by "%". The format is the user's text, so it is never
// handed to printf: any other '%' sequence stays as written. Control
// characters are left out.
std::string formatQuotePrefix(const std::string& format, const std::string& initials);

// The tagline for a new reply (UTF-8): a line of the tagline file when the
// configured tagline names one ("@file"), else the configured tagline.
std::string pickTagline(AppConfig& config);

// The tagline of the reply being re-edited, found in its closing lines
// (UTF-8); empty when there is none.
std::string recoverTagline(HeaderIndex* index, const AppConfig& config);

// The closing text (tagline and tear lines, UTF-8) for the configured
// tagline, in the configured tear-line style.
std::string buildClosingText(bool isNew, HeaderIndex* index, const AppConfig& config);

// The line of the current message that looks like a tagline, and the
// tagline text offered from it (UTF-8): going up from the last line, the
// first line marked as a tagline or origin-style line (" * ", " X ",
// "  *", a second character 0xFE), not " * Origin"; else the last line
// with text, without an address in parentheses at its end. The text is
// what follows the line's prefix. line is 1-based; 0 when the message has
// no text. lines holds every line of the text (UTF-8), for stepping.
struct TaglineCandidate {
    int line = 0;
    int lineCount = 0;
    std::string text;
    std::vector<std::string> lines;
};
TaglineCandidate taglineCandidate(HeaderIndex* index);

// Appends a tagline to the tagline file and the loaded list. 0; -1 with
// the reason in *error.
int addTagline(AppConfig& config, const std::string& tagline, std::string* error = nullptr);

// Re-breaks the paragraphs of a text in place to width characters; the
// length never changes (line ends become blanks or carriage returns and
// blanks become line ends). lineEnd '\n' (written text) follows the setting
// optSMW, 0xE3 (message text) optSMQ: 0 off, 1 joins only lines broken in
// this pass, 2 joins every long line. width <= 0 means lineWidth + width.
// Quoted lines, short lines, lines ending in '~' (which becomes a blank)
// and lines followed by an empty or indented line keep their line end.
// With 0xE3 and optRS (unless cutSignature is false) the first byte of the
// text's trailer becomes a form feed, which ends quoting there. 1 when it
// ran, 0 when its setting is off.
int reflowParagraphs(const AppConfig& config, char* text, std::int32_t length, int width, unsigned char lineEnd,
                     bool cutSignature = true);
}  // namespace qvx
