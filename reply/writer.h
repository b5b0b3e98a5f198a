// writer.h - reply records: the reply writer (splitting, wrapping, block 0,
// the replies index), killing replies, the parts of a split reply, door
// requests, and message export (save block, print, work-file export).
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

struct AppConfig;
struct HeaderIndex;

// The text between the parts of a split reply.
inline constexpr char kContinuationMarker[] = "\xE3<Continued next message>\xE3.";

struct ReplyRequest {
    bool newNumber = false;           // a fresh logical number even in the replies list
    bool repeatAddressBlock = false;  // repeat the text's address block in every part
    int wrapWidth = 80;
    int linesPerPart = 1;             // optSP: 0 never splits, below 10 means 92
    bool newMessage = false;          // answers nothing: no message is marked replied
    std::string closingText;          // tagline and tear lines (UTF-8), or empty
    std::string textFile;             // the composed text (UTF-8): absolute, or from the current directory
    std::string replyFile;            // "<bbsid>.msg", relative to the work directory
    // To and Subject as the user typed them (UTF-8), longer than the
    // 25-byte fields may be; used only while the header's fields are their
    // start (the header dialog sets them), else the fields stand alone.
    std::string to, subject;
};

// Appends the composed text as one or more reply records (header fields
// from index->current and the user's name) and brings the replies index and
// the answered message's status up to date. The records are on disk before
// the replies index changes; a torn record left at the end of the reply
// file by an earlier run is moved to "<reply file>.torn" first. The offset
// of the first part's header; -1 on failure, with the reason in *error
// ("Reply packet open failed", "Reply message open failed", a write that
// failed), also written to standard error and the log: the reply file is
// then as it was before the call and the work file is untouched.
// To a board whose packet says Utf8 the reply is written in UTF-8 (header
// fields cut on a character), to any other in CP437. Fields longer than
// the header holds go into QWKE kludge lines at the top of the text, and a
// reply to a message with a Message-ID names it in an "@REPLY:" line; the
// reply packet's HEADERS.DAT is made from these at packing.
std::int64_t writeReply(HeaderIndex* index, const AppConfig& config, const ReplyRequest& request,
                        std::string* error = nullptr);

// Marks the current reply (all parts of a split reply with checkParts) as
// killed. 0; -1 the reply file cannot be opened; -2 not in the replies list.
int killReply(HeaderIndex* index, bool checkParts, const std::string& replyFile);

// Number of parts (>= 2) of the split reply the current message belongs to
// (its part number in *firstPart), or 1.
int findReplyParts(HeaderIndex* index, int* firstPart);

// Appends an ADD or DROP request for the conference that starts
// requestText to the board's mail door (DOOR.ID's CONTROLNAME, read once
// per index; else textDO; else "QMAIL") and lists it among the replies.
// A QWKE board (the packet brought TOREADER.EXT) gets it as a line of
// TODOOR.EXT in the work directory instead, once, in place of an earlier
// request for the same conference.
// A requestText that is no numbered conference writes nothing. 0; -1 with
// the reason in *error (no conference number, the reply file not written).
int writeDoorRequest(HeaderIndex* index, const AppConfig& config, const char* verb, const std::string& requestText,
                     const std::string& replyFile, std::string* error = nullptr);

// Appends the message block of the current message (UTF-8, '\n' line
// ends) to out: a header of four field lines between two rules, then (not
// headerOnly) the text, after which the message is marked saved.
int writeMessageBlock(HeaderIndex* index, std::string& out, bool headerOnly);

// Appends the message block of the current message to a save file (a
// relative name is taken from the work directory) and marks it saved. 0;
// -1 with the reason in *error, nothing marked.
int saveMessage(HeaderIndex* index, const std::string& fileName, std::string* error = nullptr);

// Prints the current message through the configured print command
// (textPR, default "lpr"; its words become the argument vector, no shell),
// which gets the printout on its standard input; when that cannot run or
// fails, appends it to "qvxpm.prn" in homePath and says so in *warning.
// Then the message is marked saved and read again. 0; -1 with the reason
// in *error when the printout went nowhere.
int printMessage(HeaderIndex* index, const AppConfig& config, const std::string& homePath,
                 std::string* warning = nullptr, std::string* error = nullptr);

// Writes the current message's text to the work file outName (UTF-8):
// keepWhole copies it all; otherwise a re-edit leaves out the closing lines
// the reply writer added (per tearLineStyle); a forward (note not empty)
// starts with the Forward section of templateFile, or the note. 0; -1 with
// the reason in *error.
int exportMessage(HeaderIndex* index, const AppConfig& config, bool keepWhole, int tearLineStyle,
                  const std::string& templateFile, const std::string& note, const std::string& outName,
                  std::string* error = nullptr);
}  // namespace qvx
