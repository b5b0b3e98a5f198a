// headers.h - the long header fields that today's boards send beside the
// 128-byte header: HEADERS.DAT (one section per message) and QWKE kludge
// lines ("To:", "From:", "Subject:" at the top of a text). The layouts are
// at the top of headers.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

struct HeaderIndex;

// The long fields of a section.
enum HeaderField : int { HF_TO = 0, HF_FROM, HF_SUBJECT, HF_MESSAGE_ID, HF_IN_REPLY_TO, HF_COUNT };

enum : std::uint8_t { HEADER_UTF8 = 0x01 };

// One message's section: where its "key: value" lines lie in the file's
// bytes. The lines are read when the message's fields are asked for, not
// at the open: a board's file holds a section for every message, and most
// are never looked at.
struct HeaderEntry {
    std::uint32_t block = 0;   // header offset / 128 in the message file
    std::uint32_t start = 0;   // first byte after the "[offset]" line
    std::uint32_t length = 0;  // bytes up to the next section's line or the end
};

struct HeaderSource;  // the file's bytes, and what was logged of them (headers.cpp)

// HEADERS.DAT of the open packet: its sections sorted by block, one per
// block, over the file's bytes. Read-only once built (the log of damage
// found later has a lock of its own), so the search thread may read it.
struct HeaderTable {
    std::vector<HeaderEntry> entries;
    std::shared_ptr<const HeaderSource> source;
    bool anyUtf8 = false;  // some section says Utf8: the board writes UTF-8, and is answered in it
};

// What a read of HEADERS.DAT skipped; summary() says it in one line. The
// open counts the sections and what lies outside them; the lines of a
// section are counted when the section is read.
struct HeaderReadReport {
    std::uint32_t sections = 0;         // sections kept
    std::uint32_t badOffsets = 0;       // no hex number, not on a block, outside the message file
    std::uint32_t repeated = 0;         // a second section for one block
    std::uint32_t overlongLines = 0;
    std::uint32_t malformedLines = 0;   // neither a section nor "key: value"
    std::uint32_t strayLines = 0;       // keys before the first section
    std::uint32_t cutFields = 0;        // values cut at MAX_HEADER_FIELD bytes
    bool truncatedFile = false;         // reading stopped at MAX_HEADERS_FILE bytes
    std::string summary() const;
};

enum : std::uint32_t {
    MAX_HEADER_LINE = 4096,       // longer lines are skipped whole
    MAX_HEADER_FIELD = 1024,      // a value is kept up to this many bytes
};
constexpr std::int64_t MAX_HEADERS_FILE = std::int64_t(1) << 30;

// Finds the sections in the bytes of a HEADERS.DAT (copied) for a message
// file of messageFileSize bytes, into table (replacing what it held). Never
// fails: what cannot be used is counted in report.
void parseHeaders(std::string_view bytes, std::int64_t messageFileSize, HeaderTable& table, HeaderReadReport& report);
// The same for the file at path, mapped rather than copied. False when it
// cannot be opened.
bool readHeadersFile(const std::string& path, std::int64_t messageFileSize, HeaderTable& table,
                     HeaderReadReport& report);

// One section as read: views into the table's bytes, valid while it lives.
struct HeaderFields {
    std::string_view field[HF_COUNT];
    std::uint8_t flags = 0;
};
// Reads the section of the message whose header lies at offset: true when
// there is one and it gives a field or a flag. Lines it has to skip are
// logged once per section and, when damage is given, added to it.
bool readHeaderSection(const HeaderTable& table, std::int64_t offset, HeaderFields& out,
                       HeaderReadReport* damage = nullptr);

// The long fields of one message, in its own encoding (UTF-8 when utf8,
// else CP437), trailing blanks dropped; empty where the packet gives none.
struct LongFields {
    std::string to, from, subject;
    std::string messageId, inReplyTo;
    bool utf8 = false;
    bool fromTable = false;       // HEADERS.DAT gave them
    bool tableDisagreed = false;  // a section was there but its fields are another message's
    std::int32_t kludgeBytes = 0; // leading bytes of the text that are kludge lines repeating the header
};

// Whether a long field is the field a 25-byte header field was cut from:
// their leading ASCII agrees, letters in either case (bytes beyond ASCII
// end the comparison: a board may write a UTF-8 field as CP437 there).
bool longFieldAgrees(std::string_view longField, std::string_view headerField);

// The long fields of the message whose 128-byte header is header and which
// lies at offset of the packet's message file (table: null for reply and
// folder files), with text (may be null) searched for QWKE kludge lines.
// HEADERS.DAT wins over kludges; a section whose To, From or Subject does
// not agree with the header is not used. Safe on any thread.
// utf8: the text is known to be UTF-8 without a section saying so (a
// reply written to a board that writes UTF-8).
LongFields longFieldsOf(const HeaderTable* table, std::int64_t offset, const unsigned char* header, const char* text,
                        std::int32_t textLength, bool utf8 = false);

// The long fields of message line n of the open conference, from
// HEADERS.DAT (the lines are built from headers alone), checked against the
// line's own From, To and Subject columns; all empty when there are none.
LongFields lineLongFields(const HeaderIndex* index, std::int32_t n, const char* line);

// Bytes of text as UTF-8 for the screen: valid UTF-8 sequences stay when
// utf8 is set, every other byte is read as CP437.
std::string messageTextToUtf8(std::string_view bytes, bool utf8);
// Bytes of a UTF-8 message as CP437 (for matching against CP437 search
// words): characters CP437 lacks become '?'; invalid bytes stay as they are.
std::string utf8MessageToCp437(std::string_view bytes);
// Whether message bytes read as UTF-8: every byte beyond ASCII belongs to
// a valid sequence or is a line end (0xE3).
bool isUtf8MessageText(std::string_view bytes);

// Writes the HEADERS.DAT of a reply packet for the reply message file at
// messageFile (killed replies already dropped): a section per reply, named
// by its header offset in hexadecimal, with the whole To, From and Subject
// (from the QWKE kludge lines, else the header), the In-Reply-To of its
// "@REPLY:" line, and "Utf8: true" when utf8Board and the reply reads as
// UTF-8. *informative says whether any section holds more than the
// 25-byte fields do. 0; -1 with the reason in *error (nothing is left at
// outFile then).
int writeReplyHeadersFile(const std::string& messageFile, const std::string& outFile, bool utf8Board,
                          bool* informative, std::string* error);
}  // namespace qvx
