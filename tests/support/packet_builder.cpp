// packet_builder.cpp - writes the files of a QWK packet (see packet_builder.h).
//
// CONTROL.DAT: text lines, CR LF by default.
//
//   LINE   MEANING
//   1      board name
//   2-4    city, phone number, sysop name
//   5      door registration number "," BBS identifier
//   6      packet date and time, "MM-DD-YYYY,HH:MM:SS"
//   7      user name
//   8      menu name (often empty)
//   9      netmail conference number
//   10     number of messages in the packet
//   11     number of conferences minus 1
//   12...  two lines per conference: its number, its name
//   then   names of the welcome, news and goodbye files
//
//   Example (one conference, CR LF shown as |):
//   Lakeside BBS|Lakeside, MN|218-555-0142|Dana Lund|0,LAKESIDE|
//   03-15-2024,21:04:33|PAT READER||0|2|0|0|Main Board|WELCOME|NEWS|GOODBYE|
//
// MESSAGES.DAT: 128-byte blocks. Block 0 is a title padded with spaces; then
// each message is one header block and its text blocks.
//
//   OFFSET SIZE MEANING (header; text fields are space-padded, no zero)
//   0      1    status: ' ' '-' public, '*' '+' private
//   1      7    message number, decimal, left-justified
//   8      8    date MM-DD-YY
//   16     5    time HH:MM
//   21     25   To
//   46     25   From
//   71     25   Subject
//   96     12   password
//   108    8    reference (message answered), decimal, blank for none
//   116    6    blocks of the message including the header, decimal
//   122    1    0xE1 active, 0xE2 killed
//   123    2    conference number, little-endian
//   125    2    logical message number, little-endian
//   127    1    network tag
//
//   Text: lines each ended by 0xE3, the last block filled up with spaces.
//
//   Example: message 42 of conference 3 from JOE to ALL, subject "Hi",
//   03-15-24 21:04, logical number 1, text "Hello" (one text block):
//     0x00  20                        ' '
//     0x01  34 32 20 20 20 20 20      "42     "
//     0x08  30 33 2D 31 35 2D 32 34   "03-15-24"
//     0x10  32 31 3A 30 34            "21:04"
//     0x15  41 4C 4C 20 ...           "ALL" and 22 spaces
//     0x2E  4A 4F 45 20 ...           "JOE" and 22 spaces
//     0x47  48 69 20 ...              "Hi" and 23 spaces
//     0x60  20 ...                    password and reference: 20 spaces
//     0x74  32 20 20 20 20 20         "2     " blocks
//     0x7A  E1 03 00 01 00 20         active, conference 3, logical 1, tag
//   then the text block: 48 65 6C 6C 6F E3 and 122 spaces.
//
// Index files "NNN.NDX" (one per conference, named by its number with at
// least three digits) and "PERSONAL.NDX" (messages to the user): 5-byte
// records, one per message, in message-file order.
//
//   OFFSET SIZE MEANING (door format)
//   0      4    1-based block number of the header, as an MBF float
//   4      1    conference number, low byte
//
//   OFFSET SIZE MEANING (own format)
//   0      4    byte offset of the header, 32-bit little-endian
//   4      1    0xFF
//
//   MBF single precision: bytes 0-2 the mantissa, little-endian, with the
//   top bit of byte 2 as the sign standing in for the implied leading 1;
//   byte 3 the exponent with bias 128 (the IEEE exponent + 2). 0 is four
//   zero bytes. Example: the header at offset 640 is block 6 = 1.5 * 2^2:
//   mantissa 0xC00000 (sign bit cleared: 00 00 40), exponent 128 + 3 = 0x83,
//   so the door record of conference 3 is 00 00 40 83 03; the own record is
//   80 02 00 00 FF.
//
// DOOR.ID: "KEY = value" lines (DOOR, VERSION, SYSTEM, CONTROLNAME, one
// CONTROLTYPE per request kind the door accepts).
//
// TOREADER.EXT (QWKE): "ALIAS <name>" and "AREA <conference> <flag letters>"
// lines, e.g. "AREA 7 aR" (subscribed, all messages, read-only).
#include "tests/support/packet_builder.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace qwkbuild {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("packet builder: " + what);
}

// Text into a field of a space-filled block, cut to the field's width.
void putText(std::string& block, std::size_t offset, std::size_t width, std::string_view text) {
    std::size_t n = std::min(width, text.size());
    block.replace(offset, n, text.data(), n);
}

void putWord(std::string& block, std::size_t offset, std::uint16_t value) {
    block[offset] = static_cast<char>(value & 0xFF);
    block[offset + 1] = static_cast<char>(value >> 8);
}

std::string upperAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string lowerAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimRightSpaces(std::string_view text) {
    std::size_t end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

// The QWKE kludge lines of a message: one per field longer than the header's 25.
std::vector<std::string> kludgeLinesOf(const MessageDesc& m) {
    std::vector<std::string> lines;
    if (!m.kludgeLines) return lines;
    if (m.to.size() > 25) lines.push_back("To: " + m.to);
    if (m.from.size() > 25) lines.push_back("From: " + m.from);
    if (m.subject.size() > 25) lines.push_back("Subject: " + m.subject);
    if (!lines.empty()) lines.push_back("");  // a blank line ends them
    return lines;
}

std::size_t textSize(const MessageDesc& m) {
    std::size_t n = 0;
    for (const std::string& line : kludgeLinesOf(m)) n += line.size() + 1;
    for (const std::string& line : m.lines) n += line.size() + 1;
    return (n + QH_SIZE - 1) / QH_SIZE * QH_SIZE;
}

std::string header(const MessageDesc& m, std::uint32_t blocks, std::uint16_t logical) {
    std::string h(QH_SIZE, ' ');
    h[QH_STATUS] = m.status;
    putText(h, QH_NUMBER, 7, std::to_string(m.number));
    putText(h, QH_DATE, 8, m.date);
    putText(h, QH_TIME, 5, m.time);
    putText(h, QH_TO, 25, m.to);
    putText(h, QH_FROM, 25, m.from);
    putText(h, QH_SUBJECT, 25, m.subject);
    putText(h, QH_PASSWORD, 12, m.password);
    if (m.reference != 0) putText(h, QH_REFERENCE, 8, std::to_string(m.reference));
    putText(h, QH_BLOCKS, 6, m.blockCountText ? *m.blockCountText : std::to_string(blocks));
    h[QH_ACTIVE] = static_cast<char>(m.active);
    putWord(h, QH_CONFERENCE, m.conference);
    putWord(h, QH_LOGICAL, logical);
    h[QH_TAG] = static_cast<char>(m.tag);
    return h;
}

// Whether the header's To field names the user, as a door picks personal
// mail: the whole field, trailing blanks aside, in any case.
bool addressedTo(const std::string& header, const std::string& userName) {
    std::string to = trimRightSpaces(std::string_view(header).substr(QH_TO, 25));
    return !to.empty() && upperAscii(to) == upperAscii(trimRightSpaces(userName));
}

void writeWholeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) fail("cannot write " + path.string());
}

fs::file_time_type fileTimeOf(std::int64_t seconds) {
    using namespace std::chrono;
    return time_point_cast<fs::file_time_type::duration>(
        file_clock::from_sys(sys_seconds(std::chrono::seconds(seconds))));
}

std::string doorIdText(const DoorIdDesc& d, const std::string& eol) {
    std::string s = "DOOR = " + d.door + eol + "VERSION = " + d.version + eol +
                    "SYSTEM = " + d.system + eol + "CONTROLNAME = " + d.controlName + eol;
    for (const std::string& type : d.controlTypes) s += "CONTROLTYPE = " + type + eol;
    return s;
}

std::string toReaderText(const ToReaderDesc& d, const std::string& eol) {
    std::string s = d.alias.empty() ? std::string() : "ALIAS " + d.alias + eol;
    for (const ToReaderDesc::Area& a : d.areas) s += "AREA " + std::to_string(a.number) + " " + a.flags + eol;
    for (const std::string& line : d.extraLines) s += line + eol;
    return s;
}

// The bad record IndexFault asks for, in the file of one conference.
std::string faultRecord(const PacketDesc& desc, unsigned conference, std::uint64_t messagesSize) {
    switch (desc.indexFault) {
    case IndexFault::PastEnd:
        return desc.indexFormat == IndexFormat::Own
                   ? ownIndexRecord(static_cast<std::uint32_t>(messagesSize))
                   : doorIndexRecord(static_cast<std::uint32_t>(messagesSize / QH_SIZE + 1), conference);
    case IndexFault::BadMbf:
        return std::string("\0\0\0\xFF", 4) +
               static_cast<char>(desc.indexFormat == IndexFormat::Own ? 0xFF : conference & 0xFF);
    case IndexFault::None:
        break;
    }
    return "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Pieces

std::string makeText(const MessageDesc& message) {
    std::string text;
    text.reserve(textSize(message));
    for (const std::string& line : kludgeLinesOf(message)) {
        text += line;
        text += static_cast<char>(MSG_LINE_END);
    }
    for (const std::string& line : message.lines) {
        text += line;
        text += static_cast<char>(MSG_LINE_END);
    }
    text.resize(textSize(message), message.padding);
    return text;
}

std::uint32_t blockCount(const MessageDesc& message) {
    return static_cast<std::uint32_t>(1 + textSize(message) / QH_SIZE);
}

std::string makeHeader(const MessageDesc& message) {
    return header(message, blockCount(message), message.logicalNumber.value_or(0));
}

std::string headersSection(const MessageDesc& m, std::uint64_t offset) {
    char head[32];
    std::snprintf(head, sizeof head, "[%llx]\n", static_cast<unsigned long long>(offset));
    std::string s = head;
    if (m.utf8) s += "Utf8: true\n";
    if (!m.messageId.empty()) s += "Message-ID: " + m.messageId + "\n";
    if (!m.inReplyTo.empty()) s += "In-Reply-To: " + m.inReplyTo + "\n";
    s += "Sender: " + m.from + "\n";
    s += "To: " + m.to + "\n";
    s += "Subject: " + m.subject + "\n";
    for (const std::string& line : m.extraHeaderLines) s += line + "\n";
    return s;
}

std::string makeControl(const PacketDesc& desc) {
    if (desc.rawControl) return *desc.rawControl;
    std::size_t count = desc.messages.size() + desc.generatedCount;
    std::vector<std::string> lines = {
        desc.boardName,
        desc.city,
        desc.phone,
        desc.sysop,
        desc.registration + "," + desc.bbsId,
        desc.packetDate,
        desc.userName,
        desc.menuName,
        desc.netmailConference,
        desc.messageCountLine ? *desc.messageCountLine : std::to_string(count),
        desc.conferenceCountLine ? *desc.conferenceCountLine
                                 : std::to_string(static_cast<long>(desc.conferences.size()) - 1),
    };
    for (const ConferenceDesc& c : desc.conferences) {
        lines.push_back(std::to_string(c.number));
        lines.push_back(c.name);
    }
    lines.push_back(desc.welcomeName);
    lines.push_back(desc.newsName);
    lines.push_back(desc.goodbyeName);
    std::string text;
    for (const std::string& line : lines) text += line + desc.lineEnd;
    return text;
}

std::array<std::uint8_t, 4> mbfFromInt(std::uint32_t n) {
    if (n == 0) return {0, 0, 0, 0};
    int bits = std::bit_width(n);  // n = 0.1xxx (binary) * 2^bits
    std::uint32_t mantissa = bits <= 24 ? n << (24 - bits) : n >> (bits - 24);
    return {static_cast<std::uint8_t>(mantissa & 0xFF), static_cast<std::uint8_t>((mantissa >> 8) & 0xFF),
            static_cast<std::uint8_t>((mantissa >> 16) & 0x7F),  // top bit: the sign, 0
            static_cast<std::uint8_t>(128 + bits)};
}

std::int64_t intFromMbf(const std::array<std::uint8_t, 4>& mbf) {
    if (mbf[3] == 0) return 0;
    if (mbf[2] & 0x80) return -1;  // negative
    int bits = mbf[3] - 128;
    if (bits < 1 || bits > 32) return -1;
    std::uint32_t mantissa = mbf[0] | (mbf[1] << 8) | ((mbf[2] | 0x80u) << 16);
    if (bits > 24) return static_cast<std::int64_t>(mantissa) << (bits - 24);
    if (mantissa & ((1u << (24 - bits)) - 1)) return -1;  // has a fraction
    return mantissa >> (24 - bits);
}

std::string doorIndexRecord(std::uint32_t block, unsigned conference) {
    std::array<std::uint8_t, 4> mbf = mbfFromInt(block);
    std::string r(mbf.begin(), mbf.end());
    r += static_cast<char>(conference & 0xFF);
    return r;
}

std::string ownIndexRecord(std::uint32_t offset) {
    std::string r(5, '\xFF');
    for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
    return r;
}

std::string packetFileName(const PacketDesc& desc, std::string_view upperName) {
    return desc.nameCase == NameCase::Lower ? lowerAscii(upperName) : upperAscii(upperName);
}

std::string indexFileName(const PacketDesc& desc, unsigned conference) {
    std::string digits = std::to_string(conference);
    if (static_cast<int>(digits.size()) < desc.indexDigits)
        digits.insert(0, static_cast<std::size_t>(desc.indexDigits) - digits.size(), '0');
    return packetFileName(desc, digits + ".NDX");
}

std::string toCp437(std::string_view utf8) { return utf8ToCp437(utf8); }

void patchFile(const std::string& path, std::uint64_t offset, std::string_view bytes) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) fail("cannot patch " + path + ": " + ec.message());
    if (offset > size) fail("patch offset " + std::to_string(offset) + " beyond the end of " + path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) fail("cannot patch " + path);
}

std::string shellQuote(std::string_view text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

int runShell(const std::string& command) { return std::system(command.c_str()); }

// ---------------------------------------------------------------------------
// Whole packets

PacketFiles writePacketFiles(const std::string& dir, const PacketDesc& desc) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) fail("cannot create directory " + dir);
    const fs::path base(dir);
    PacketFiles out;
    auto put = [&](const std::string& name, std::string_view bytes) {
        writeWholeFile(base / name, bytes);
        out.names.push_back(name);
    };

    put(packetFileName(desc, "CONTROL.DAT"), makeControl(desc));

    // The message file streams through a large buffer; only the index
    // records (5 bytes a message) are kept until the end.
    std::map<unsigned, std::string> conferenceIndex;
    std::string personalIndex;
    std::string headersDat;
    {
        const std::string name = packetFileName(desc, "MESSAGES.DAT");
        std::vector<char> buffer(1 << 20);
        std::ofstream f;
        f.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        f.open(base / name, std::ios::binary | std::ios::trunc);
        if (!f) fail("cannot create " + (base / name).string());

        std::string title(QH_SIZE, ' ');
        putText(title, 0, QH_SIZE, desc.title);
        f.write(title.data(), QH_SIZE);
        std::uint64_t offset = QH_SIZE;
        std::size_t position = 0;

        auto emit = [&](const MessageDesc& m) {
            ++position;
            std::string text = makeText(m);
            std::uint32_t blocks = static_cast<std::uint32_t>(1 + text.size() / QH_SIZE);
            std::uint16_t logical = m.logicalNumber ? *m.logicalNumber : static_cast<std::uint16_t>(position);
            std::string h = header(m, blocks, logical);
            f.write(h.data(), QH_SIZE);
            f.write(text.data(), static_cast<std::streamsize>(text.size()));
            out.headerOffsets.push_back(offset);
            if (m.headersSection) headersDat += headersSection(m, offset);

            std::string record = desc.indexFormat == IndexFormat::Own
                                     ? ownIndexRecord(static_cast<std::uint32_t>(offset))
                                     : doorIndexRecord(static_cast<std::uint32_t>(offset / QH_SIZE + 1),
                                                       m.conference);
            conferenceIndex[m.conference] += record;
            if (desc.personalIndex && addressedTo(h, desc.userName)) personalIndex += record;
            offset += QH_SIZE + text.size();
        };
        for (const MessageDesc& m : desc.messages) emit(m);
        if (desc.generatedCount > 0 && !desc.generate) fail("generatedCount without a generator");
        for (std::size_t i = 0; i < desc.generatedCount; ++i) {
            MessageDesc m;
            desc.generate(i, m);
            emit(m);
        }
        f.close();
        if (!f) fail("cannot write " + (base / name).string());
        out.names.push_back(name);
        out.messagesSize = offset;
    }

    if (desc.indexFormat != IndexFormat::None) {
        for (auto& [conference, records] : conferenceIndex)
            put(indexFileName(desc, conference), records + faultRecord(desc, conference, out.messagesSize));
        if (!personalIndex.empty()) put(packetFileName(desc, "PERSONAL.NDX"), personalIndex);
    }

    if (!headersDat.empty()) put(packetFileName(desc, "HEADERS.DAT"), headersDat);
    if (desc.doorId) put(packetFileName(desc, "DOOR.ID"), doorIdText(*desc.doorId, desc.lineEnd));
    if (desc.toReader) put(packetFileName(desc, "TOREADER.EXT"), toReaderText(*desc.toReader, desc.lineEnd));
    const std::pair<const std::string*, const std::optional<std::string>*> screens[] = {
        {&desc.welcomeName, &desc.welcomeText},
        {&desc.newsName, &desc.newsText},
        {&desc.goodbyeName, &desc.goodbyeText},
    };
    for (const auto& [name, text] : screens) {
        if (!*text) continue;
        if (name->empty()) fail("a welcome, news or goodbye text without a file name");
        put(packetFileName(desc, *name), **text);
    }
    for (const BulletinDesc& b : desc.bulletins)
        put(packetFileName(desc, "BLT-0." + std::to_string(b.number)), b.text);
    if (desc.newFilesText) put(packetFileName(desc, "NEWFILES.DAT"), *desc.newFilesText);
    for (const ExtraFile& e : desc.extraFiles) put(e.name, e.bytes);

    for (const std::string& name : out.names) {
        fs::last_write_time(base / name, fileTimeOf(desc.fileTime), ec);
        if (ec) fail("cannot set the time of " + (base / name).string());
    }
    return out;
}

PacketFiles buildPacket(const std::string& path, const PacketDesc& desc) {
    TempDir work;
    const std::string dir = work.file("files");
    PacketFiles files = writePacketFiles(dir, desc);

    // zip appends ".zip" to a name without an extension, so it writes a
    // fixed name first. -X leaves out owner and extra time fields and TZ is
    // fixed, so one PacketDesc always gives the same bytes.
    const std::string zipped = work.file("packet.zip");
    std::string command = "TZ=UTC zip -j -q -X " + shellQuote(zipped);
    for (const std::string& name : files.names) command += " " + shellQuote(dir + "/" + name);
    if (runShell(command) != 0) fail("zip failed: " + command);

    std::error_code ec;
    fs::rename(zipped, path, ec);
    if (ec) {  // another file system
        ec.clear();
        fs::copy_file(zipped, path, fs::copy_options::overwrite_existing, ec);
        if (ec) fail("cannot write " + path + ": " + ec.message());
    }
    return files;
}

}  // namespace qwkbuild
