// zipsize.cpp - how much a zip archive would unpack to, read from its
// central directory, so that a packet that would fill the disk (a few MB
// that unpack to gigabytes) is refused before the archiver runs.
//
// End of central directory record (the last one in the file's last
// 65,557 bytes):
//
//   OFFSET  SIZE  MEANING
//   0       4     EOCD_SIGNATURE  50 4B 05 06
//   10      2     EOCD_ENTRIES    entries in all (0xFFFF: see zip64)
//   12      4     EOCD_CD_SIZE    bytes of the central directory
//   16      4     EOCD_CD_OFFSET  where it starts (0xFFFFFFFF: see zip64)
//
// Zip64 locator (20 bytes right before it): 50 4B 06 07, then at 8 the
// offset (8 bytes) of the zip64 end record: 50 4B 06 06, at 32 entries (8),
// at 40 size (8), at 48 offset (8) of the central directory.
//
// Central directory entry (46 bytes, then name, extra field, comment):
//
//   0   4  CD_SIGNATURE     50 4B 01 02
//   24  4  CD_UNPACKED      uncompressed size (0xFFFFFFFF: in the zip64
//                           extra field, id 0x0001, first 8 bytes)
//   28  2  CD_NAME_LENGTH
//   30  2  CD_EXTRA_LENGTH
//   32  2  CD_COMMENT_LENGTH
//
// Example: one member "A" of 3 bytes: the entry 50 4B 01 02 .. with 03 00 00
// 00 at 24 and 01 00 at 28, and the end record 50 4B 05 06 .. 01 00 at 10.
#include "packet/packet.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace qvx {

namespace {

constexpr std::uint32_t EOCD_SIGNATURE = 0x06054b50, ZIP64_LOCATOR = 0x07064b50, ZIP64_END = 0x06064b50,
                        CD_SIGNATURE = 0x02014b50;
constexpr std::size_t EOCD_SIZE = 22, EOCD_ENTRIES = 10, EOCD_CD_SIZE = 12, EOCD_CD_OFFSET = 16;
constexpr std::size_t CD_ENTRY = 46, CD_UNPACKED = 24, CD_NAME_LENGTH = 28, CD_EXTRA_LENGTH = 30,
                      CD_COMMENT_LENGTH = 32;
constexpr std::int64_t MAX_CENTRAL_DIRECTORY = 64 << 20;  // beyond this no packet goes

std::uint64_t get64(const unsigned char* p) { return getLong(p) | static_cast<std::uint64_t>(getLong(p + 4)) << 32; }

bool readAt(std::FILE* f, std::int64_t offset, unsigned char* buffer, std::size_t length) {
    return offset >= 0 && std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(buffer, 1, length, f) == length;
}

}  // namespace

std::int64_t zipUnpackedSize(const std::string& path) {
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return -1;
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const std::int64_t length = std::ftell(f);
    if (length < static_cast<std::int64_t>(EOCD_SIZE)) return -1;

    // The end record: searched backwards through the tail (a comment may follow it).
    const std::int64_t tailStart = std::max<std::int64_t>(0, length - 65557);
    std::vector<unsigned char> tail(static_cast<std::size_t>(length - tailStart));
    if (!readAt(f, tailStart, tail.data(), tail.size())) return -1;
    std::int64_t eocd = -1;
    for (std::int64_t i = static_cast<std::int64_t>(tail.size() - EOCD_SIZE); i >= 0; --i)
        if (getLong(&tail[static_cast<std::size_t>(i)]) == EOCD_SIGNATURE) {
            eocd = i;
            break;
        }
    if (eocd < 0) return -1;  // no zip archive
    const unsigned char* end = &tail[static_cast<std::size_t>(eocd)];
    std::uint64_t entries = getWord(end + EOCD_ENTRIES);
    std::uint64_t cdSize = getLong(end + EOCD_CD_SIZE);
    std::uint64_t cdOffset = getLong(end + EOCD_CD_OFFSET);
    if (entries == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
        unsigned char locator[20], record[56];
        if (!readAt(f, tailStart + eocd - 20, locator, sizeof locator) || getLong(locator) != ZIP64_LOCATOR) return -1;
        if (!readAt(f, static_cast<std::int64_t>(std::min<std::uint64_t>(get64(locator + 8), INT64_MAX)), record,
                    sizeof record) ||
            getLong(record) != ZIP64_END)
            return -1;
        entries = get64(record + 32);
        cdSize = get64(record + 40);
        cdOffset = get64(record + 48);
    }
    if (cdSize > static_cast<std::uint64_t>(MAX_CENTRAL_DIRECTORY) || cdOffset > static_cast<std::uint64_t>(length) ||
        cdSize > static_cast<std::uint64_t>(length) - cdOffset)
        return -1;
    std::vector<unsigned char> cd(static_cast<std::size_t>(cdSize));
    if (!readAt(f, static_cast<std::int64_t>(cdOffset), cd.data(), cd.size())) return -1;

    std::uint64_t total = 0;
    std::size_t at = 0;
    for (std::uint64_t n = 0; n < entries; ++n) {
        if (at + CD_ENTRY > cd.size() || getLong(&cd[at]) != CD_SIGNATURE) return -1;
        const std::size_t nameLength = getWord(&cd[at + CD_NAME_LENGTH]);
        const std::size_t extraLength = getWord(&cd[at + CD_EXTRA_LENGTH]);
        const std::size_t commentLength = getWord(&cd[at + CD_COMMENT_LENGTH]);
        const std::size_t next = at + CD_ENTRY + nameLength + extraLength + commentLength;
        if (next > cd.size()) return -1;
        std::uint64_t size = getLong(&cd[at + CD_UNPACKED]);
        if (size == 0xFFFFFFFF) {
            // The zip64 extra field: id 0x0001, length, then this size first.
            for (std::size_t e = at + CD_ENTRY + nameLength, stop = e + extraLength; e + 4 <= stop;) {
                const std::size_t fieldLength = getWord(&cd[e + 2]);
                if (getWord(&cd[e]) == 1 && fieldLength >= 8 && e + 12 <= stop) {
                    size = get64(&cd[e + 4]);
                    break;
                }
                e += 4 + fieldLength;
            }
        }
        total += std::min<std::uint64_t>(size, INT64_MAX / 2);
        if (total > static_cast<std::uint64_t>(INT64_MAX / 2)) return INT64_MAX / 2;
        at = next;
    }
    return static_cast<std::int64_t>(total);
}
}  // namespace qvx
