// templates.h - reply templates and the macro language: template sections,
// @NAME@ macros with the answered message's fields, layout and case macros,
// V texts, RANDOM/SELECT lines and the address rules.
//
// Texts here are UTF-8 (templates, taglines, the work file); values taken
// from message data (CP437) are converted when they are inserted.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

struct AppConfig;
struct HeaderIndex;

// Macro state kept between calls, program-wide.
struct MacroState {
    int caseMode = 0;     // 0 none, 1 upper, 2 lower, 3 mixed: next value only
    int alignMode = 0;    // 0 none, 2 right-align, 3 centre: next value only
    int alignColumn = 0;
    std::string targetAddress;  // network address the message goes to (UTF-8)
};
MacroState& macroState();

enum : int {
    TEMPLATE_TAIL = 0,     // the lines after $BODY
    TEMPLATE_HEAD = 1,     // the lines before $BODY
    TEMPLATE_FORWARD = 2,  // the head of a section that must exist
};

// Appends one part of a template section to out (lines separated by '\n',
// the last one without, unless the part ends at $BODY), each line with its
// macros expanded. sectionName is the name without backquotes (a name
// given as "`Name`" is the same); empty for the default section,
// the lines before the first section header. A missing section falls back
// to the default one, except for TEMPLATE_FORWARD. The tail of a section
// without $BODY is empty. A relative templateFile is taken from the home
// directory. 0; -1 when the template cannot be read, or (TEMPLATE_FORWARD)
// the section is missing; nothing is appended then.
int writeTemplatePart(int mode, const std::string& sectionName, const std::string& templateFile, std::string& out,
                      HeaderIndex* index, const AppConfig& config);

// Expands the macros of one line (UTF-8) in place. Values taken from the
// message, the packet or a RANDOM/SELECT file are inserted literally and
// never scanned again; only the line itself and the V texts it pulls in
// are (a V text that contains itself stops after a few passes, left as it
// stands). An escaped "\@" is a plain '@' for good. Columns count
// characters, not bytes. The output has no length limit.
void expandMacros(std::string& line, HeaderIndex* index, const AppConfig& config);

// The first line of the current message's text that begins with prefix
// (case-insensitive), CP437, at most 299 characters; empty when none.
// fromEnd searches upwards from the last line; maxLines -1 is no limit.
std::string findTextLine(HeaderIndex* index, const std::string& prefix, bool fromEnd, int maxLines);

// Line n (1-based) of the current message's text (CP437, cut to capacity - 1
// characters; capacity <= 0: whole) into out: n, or -1 when there are fewer
// lines or no text. n = -1 returns the number of lines and copies nothing.
// Lines end with 0xE3; a last piece without one is a line too.
int textLine(std::string* out, int n, int capacity, HeaderIndex* index);
}  // namespace qvx
