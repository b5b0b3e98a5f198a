// reply.h - reply composition: quoting and reflowing text (and, as they
// arrive, the reply writer, templates and macros, taglines, door requests
// and message export).
//
// Files:
//   quoting.cpp   reflowParagraphs
//
// Uses core/ (AppConfig, isQuotedLine, trailerStart), msgbase/ and
// platform/.
#pragma once

#include <cstdint>

#include "core/core.h"

namespace qvx {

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
