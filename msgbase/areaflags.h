// areaflags.h - what a QWKE board says about its message areas in
// TOREADER.EXT: per conference, whether the user is subscribed and which
// messages may be written there. The layout is at the top of areaflags.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qvx {

struct HeaderIndex;

// One bit per flag letter of an AREA line (the letters are case sensitive).
enum AreaFlag : std::uint32_t {
    AREA_ALL = 1u << 0,           // 'a' subscribed: all messages
    AREA_PERSONAL = 1u << 1,      // 'p' subscribed: personal messages only
    AREA_GENERAL = 1u << 2,       // 'g' subscribed: personal and those to ALL
    AREA_OWN_MAIL = 1u << 3,      // 'w' the user's own messages included
    AREA_KEYWORDS = 1u << 4,      // 'k'
    AREA_FILTERS = 1u << 5,       // 'f'
    AREA_FORCED = 1u << 6,        // 'F' forced-read area
    AREA_BLOCKED = 1u << 7,       // 'B' no replies sent to the user
    AREA_PRIVATE_ONLY = 1u << 8,  // 'P'
    AREA_PUBLIC_ONLY = 1u << 9,   // 'O'
    AREA_EITHER = 1u << 10,       // 'X' private or public
    AREA_READ_ONLY = 1u << 11,    // 'R' nothing may be written
    AREA_NO_THREADS = 1u << 12,   // 'Z' no replies to messages (new ones only)
    AREA_LOCAL = 1u << 13,        // 'L'
    AREA_NETMAIL = 1u << 14,      // 'N'
    AREA_ECHOMAIL = 1u << 15,     // 'E'
    AREA_INTERNET = 1u << 16,     // 'I'
    AREA_NEWSGROUP = 1u << 17,    // 'U'
    AREA_HANDLES = 1u << 18,      // 'H' handles only
    AREA_ANY_NAME = 1u << 19,     // 'A' any name may be given as From
    AREA_ATTACH = 1u << 20,       // '&' file attachments allowed
    AREA_QWKNET = 1u << 21,       // 'Q' (a board's own addition)
};

constexpr std::uint32_t AREA_SUBSCRIBED = AREA_ALL | AREA_PERSONAL | AREA_GENERAL;

// TOREADER.EXT of the open packet. present: the packet has one, which is
// how a board says that it speaks QWKE (and reads TODOOR.EXT).
struct AreaTable {
    bool present = false;
    std::string alias;                            // the ALIAS line, CP437
    std::map<std::uint16_t, std::uint32_t> areas; // conference -> AreaFlag bits
};

// What a read of TOREADER.EXT passed over; summary() says it in one line.
struct AreaReadReport {
    std::uint32_t areas = 0;          // AREA lines kept
    std::uint32_t otherLines = 0;     // other identifiers (BULL, KEYWORD ...), passed over
    std::uint32_t malformed = 0;      // control bytes, an AREA without a number or past 65535
    std::uint32_t overlong = 0;       // skipped whole
    std::uint32_t unknownFlags = 0;   // letters not in the table (ignored)
    bool truncated = false;           // reading stopped at MAX_TOREADER_FILE bytes
    bool skippedAny() const { return malformed || overlong || truncated; }
    std::string summary() const;
};

// What a reader sends the QWKE door beside its reply file: one line per
// request, "AREA <conference> <flag>" ('a' take the area with all its
// messages, 'D' drop it), CR LF ended. Packed into the reply packet.
inline constexpr char kDoorRequestFile[] = "TODOOR.EXT";

enum : std::uint32_t {
    MAX_TOREADER_LINE = 1024,            // longer lines are skipped whole
    MAX_TOREADER_FILE = 8u << 20,        // what is read of the file at most
    MAX_ALIAS = 25,
};

// Parses the bytes of a TOREADER.EXT into table (replacing what it held;
// present is set). Never fails: what cannot be used is counted in report.
void parseAreaFlags(std::string_view bytes, AreaTable& table, AreaReadReport& report);
// Reads the file at path (at most MAX_TOREADER_FILE bytes) as
// parseAreaFlags does. False when it cannot be opened.
bool readAreaFlagsFile(const std::string& path, AreaTable& table, AreaReadReport& report);

// Whether the open packet came from a QWKE board (it brought TOREADER.EXT).
bool isQwkeBoard(const HeaderIndex* index);
// The flags the board gave for conference; 0 when it said nothing of it.
std::uint32_t areaFlagsOf(const HeaderIndex* index, int conference);
// What the conference list shows beside a conference of a QWKE board:
// "subscribed", "not subscribed", then "read-only", "private only",
// "public only" as they apply, joined by ", "; "" when the board sent no
// TOREADER.EXT or said nothing of the conference.
std::string areaMarks(const HeaderIndex* index, int conference);
// Why the message may not be written in conference ("" when it may): a
// read-only area of a QWKE board takes nothing, an area without threads
// no reply.
std::string areaRefusal(const HeaderIndex* index, int conference, bool reply);
// The private flag a message in conference must have: wanted, unless the
// board allows only private (true) or only public (false) messages there.
bool areaPrivacy(const HeaderIndex* index, int conference, bool wanted);
}  // namespace qvx
