// packet_builder.h - writes QWK mail packets for tests, benchmarks and the
// demo packet.
//
// This is an independent writer of the packet formats: it shares no code
// with the reader's own parsers, so a test that reads a built packet checks
// the reader against a second implementation, not against itself.
//
// A packet is described by a PacketDesc (board, user, conferences, messages,
// optional files) and written either as loose files into a directory
// (writePacketFiles) or zipped into a ".qwk" file with Info-ZIP zip
// (buildPacket). Large packets stream: messages may come from a generator
// callback, and the message file is never held in memory.
//
// Failures of the builder itself (a directory that cannot be written, zip
// missing) throw std::runtime_error: they are faults of the test set-up, not
// of the code under test.
//
// Files: packet_builder.cpp. Uses platform/ (code page 437 conversion).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qwkbuild {

// ---------------------------------------------------------------------------
// The 128-byte message header (layout table and example in packet_builder.cpp)

enum HeaderField : std::size_t {
    QH_SIZE = 128,
    QH_STATUS = 0,       // 1  status character
    QH_NUMBER = 1,       // 7  message number, decimal text
    QH_DATE = 8,         // 8  MM-DD-YY
    QH_TIME = 16,        // 5  HH:MM
    QH_TO = 21,          // 25
    QH_FROM = 46,        // 25
    QH_SUBJECT = 71,     // 25
    QH_PASSWORD = 96,    // 12
    QH_REFERENCE = 108,  // 8  number of the message answered, decimal text
    QH_BLOCKS = 116,     // 6  blocks including the header, decimal text
    QH_ACTIVE = 122,     // 1  0xE1 active, 0xE2 killed
    QH_CONFERENCE = 123, // 2  little-endian
    QH_LOGICAL = 125,    // 2  little-endian
    QH_TAG = 127,        // 1  network tag
};

enum : unsigned char {
    MSG_ACTIVE = 0xE1,
    MSG_KILLED = 0xE2,
    MSG_LINE_END = 0xE3,  // line end inside message text
};

// One message. Text fields are CP437 bytes; each is cut to its width and
// padded with spaces in the header.
struct MessageDesc {
    char status = ' ';              // ' ' '-' public, '*' '+' private
    std::uint32_t number = 0;       // written "%-7u"
    std::string date = "01-01-24";  // MM-DD-YY
    std::string time = "12:00";     // HH:MM
    std::string to = "ALL";
    std::string from = "SYSOP";
    std::string subject;
    std::string password;
    std::uint32_t reference = 0;    // written "%-8u"; 0 leaves the field blank
    std::uint16_t conference = 0;
    // Absent: the message's 1-based position in the packet.
    std::optional<std::uint16_t> logicalNumber;
    unsigned char active = MSG_ACTIVE;
    unsigned char tag = ' ';
    // Text lines without line ends; each gets 0xE3, and the last block is
    // filled up with `padding`.
    std::vector<std::string> lines;
    char padding = ' ';
    // Raw text for the block-count field ("abc", "0", "999999") in place of
    // the true count; the blocks actually written do not change.
    std::optional<std::string> blockCountText;

    // Today's boards. to, from and subject may be longer than 25 bytes: the
    // header keeps their first 25, and the whole of them goes
    //  - into the message's HEADERS.DAT section (headersSection), with
    //    messageId, inReplyTo, "Utf8: true" when utf8, and extraHeaderLines
    //    as they stand;
    //  - and/or into QWKE kludge lines at the top of the text (kludgeLines):
    //    "To: ", "From: ", "Subject: " for each field longer than 25, then
    //    a blank line.
    // utf8: the fields and lines are UTF-8 bytes (written as given).
    bool headersSection = false;
    bool kludgeLines = false;
    bool utf8 = false;
    std::string messageId, inReplyTo;
    std::vector<std::string> extraHeaderLines;
};

struct ConferenceDesc {
    unsigned number = 0;
    std::string name;
};

// A bulletin file "BLT-0.<number>".
struct BulletinDesc {
    int number = 1;
    std::string text;               // CP437 bytes, CR LF line ends
};

// "DOOR.ID": key = value lines describing the board's mail door.
struct DoorIdDesc {
    std::string door = "TESTDOOR";
    std::string version = "1.0";
    std::string system = "Test BBS 1.0";
    std::string controlName = "TESTDOOR";
    std::vector<std::string> controlTypes = {"ADD", "DROP"};
};

// "TOREADER.EXT" of a QWKE board: "ALIAS <alias>" (when not empty), one
// "AREA <number> <flags>" line per area, then extraLines as they stand
// (for bad-input tests), each ended by the packet's line end.
struct ToReaderDesc {
    struct Area {
        unsigned number = 0;
        std::string flags;
    };
    std::string alias;
    std::vector<Area> areas;
    std::vector<std::string> extraLines;
};

// Any further file, written under exactly this name (no case change).
struct ExtraFile {
    std::string name;
    std::string bytes;
};

enum class IndexFormat {
    Door,  // MBF block number + conference byte, as mail doors write them
    Own,   // 32-bit byte offset + 0xFF, as the reader writes them
    None,  // no index files at all (the reader must create them)
};

// Corrupt index files for bad-input tests. The bad record is appended to
// every conference index file (never PERSONAL.NDX), so every good record
// still leads to its message.
enum class IndexFault {
    None,
    PastEnd,  // a record for the block just past the end of MESSAGES.DAT
    BadMbf,   // the bytes 00 00 00 FF: an MBF exponent far out of range
};

enum class NameCase { Upper, Lower };

struct PacketDesc {
    // Control file
    std::string boardName = "Test Board";
    std::string city = "Springfield, USA";
    std::string phone = "555-555-0100";
    std::string sysop = "Sam Sysop";
    std::string registration = "0";      // line 5 before the comma
    std::string bbsId = "TESTBBS";
    std::string packetDate = "01-01-2024,12:00:00";
    std::string userName = "TEST USER";
    std::string menuName;                // line 8
    std::string netmailConference = "0"; // line 9
    std::optional<std::string> messageCountLine;  // line 10; absent: the count
    std::vector<ConferenceDesc> conferences;
    // Line 11; absent: conferences.size() - 1. Set it to disagree with the
    // pairs (or to "abc") for bad-input tests.
    std::optional<std::string> conferenceCountLine;
    std::string welcomeName = "WELCOME";
    std::string newsName = "NEWS";
    std::string goodbyeName = "GOODBYE";
    std::string lineEnd = "\r\n";
    // Written verbatim as CONTROL.DAT in place of all the fields above.
    std::optional<std::string> rawControl;

    // Message file: block 0, then the messages, then the generated ones.
    std::string title = "Produced by the qvxpm test packet builder";
    std::vector<MessageDesc> messages;
    std::size_t generatedCount = 0;
    // Fills message i (0-based among the generated ones) into a fresh
    // MessageDesc; for packets too large to describe up front.
    std::function<void(std::size_t i, MessageDesc& message)> generate;

    // Index files
    IndexFormat indexFormat = IndexFormat::Door;
    bool personalIndex = true;  // PERSONAL.NDX for messages to userName
    int indexDigits = 3;        // 3: "007.NDX", 4: "0007.NDX"
    IndexFault indexFault = IndexFault::None;

    // Optional files; a text file is written only when its text is set.
    std::optional<DoorIdDesc> doorId;
    std::optional<ToReaderDesc> toReader;  // the board speaks QWKE
    std::optional<std::string> welcomeText;  // named by welcomeName
    std::optional<std::string> newsText;     // named by newsName
    std::optional<std::string> goodbyeText;  // named by goodbyeName
    std::vector<BulletinDesc> bulletins;
    std::optional<std::string> newFilesText; // NEWFILES.DAT
    std::vector<ExtraFile> extraFiles;

    // Case of every file name the builder picks (not of extraFiles); the
    // names inside CONTROL.DAT stay as given, as on a board whose files
    // were renamed by another system.
    NameCase nameCase = NameCase::Upper;
    // Modification time of every file written (seconds since the epoch), so
    // that one PacketDesc always zips to the same bytes.
    std::int64_t fileTime = 1710536640;  // 2024-03-15 21:04 UTC
};

// What writePacketFiles wrote.
struct PacketFiles {
    std::vector<std::string> names;             // file names in the directory
    std::vector<std::uint64_t> headerOffsets;   // each message's header offset
    std::uint64_t messagesSize = 0;             // bytes of MESSAGES.DAT
};

// Writes the packet's files into dir (created when missing; files of the
// same names are replaced). Throws std::runtime_error when a file cannot be
// written.
PacketFiles writePacketFiles(const std::string& dir, const PacketDesc& desc);

// Writes the packet's files into a temporary directory and zips them with
// "zip -j -q" into path (replacing it). Throws std::runtime_error when a
// file cannot be written or zip fails.
PacketFiles buildPacket(const std::string& path, const PacketDesc& desc);

// ---------------------------------------------------------------------------
// The pieces, for tests that assemble or check bytes themselves.

// The 128-byte header of a message (its block count from its text unless
// blockCountText is set; logical number 0 when absent).
std::string makeHeader(const MessageDesc& message);
// The text blocks: kludge lines (kludgeLines) and lines, each ended by
// 0xE3, padded to a multiple of 128 bytes ("" for a message without lines).
std::string makeText(const MessageDesc& message);
// Number of 128-byte blocks of the message, header included.
std::uint32_t blockCount(const MessageDesc& message);
// The bytes of CONTROL.DAT (rawControl when set).
std::string makeControl(const PacketDesc& desc);

// Microsoft binary format single-precision number of n: exact up to
// 2^24 - 1; larger values lose their low bits as a float would.
std::array<std::uint8_t, 4> mbfFromInt(std::uint32_t n);
// The non-negative whole number an MBF value holds, or -1 when it is
// negative, has a fraction or an exponent beyond 32 bits.
std::int64_t intFromMbf(const std::array<std::uint8_t, 4>& mbf);
// 5-byte index records: door format (1-based header block, conference low
// byte) and own format (header byte offset, 0xFF).
std::string doorIndexRecord(std::uint32_t block, unsigned conference);
std::string ownIndexRecord(std::uint32_t offset);

// The HEADERS.DAT section of a message whose header lies at offset:
// "[<hex offset>]" and its key lines, LF line ends.
std::string headersSection(const MessageDesc& message, std::uint64_t offset);

// A fixed file name ("CONTROL.DAT") in the packet's name case.
std::string packetFileName(const PacketDesc& desc, std::string_view upperName);
// The conference index file name ("007.NDX") in the packet's digits and case.
std::string indexFileName(const PacketDesc& desc, unsigned conference);

// UTF-8 source text as CP437 bytes (characters CP437 lacks become "?").
std::string toCp437(std::string_view utf8);

// Overwrites bytes of an existing file at offset (offset + size may reach
// past the end, extending it). For corrupt fixtures made from good ones.
// Throws std::runtime_error when the file cannot be opened or the offset
// lies beyond its end.
void patchFile(const std::string& path, std::uint64_t offset, std::string_view bytes);

// Test-only shell use: text quoted for /bin/sh ('...' with embedded quotes
// escaped), and a command run through std::system (its status, 0 = success).
// Only for paths the test made itself.
std::string shellQuote(std::string_view text);
int runShell(const std::string& command);

}  // namespace qwkbuild
