// packetlist.cpp - the lines of the packet list: a file's name, date and
// size, and for packets the counters kept with them.
//
// A line is text with "|" between the fields:
//
//   FIELD     FORMAT                 EXAMPLE
//   name      "%s"                   TESTBBS.QWK
//   date      "%02d/%02d/%02d %02d:%02d"  03/15/24 21:04   (month/day/year)
//   size      "%llu"                 14336
//   counters  QWK packet:   " %3lld%% %4lld %4lld %4lld %4lld"  "  25%   50  200    3    1"
//                           (percent read, marked, total, personal, replied,
//                           each in full: "  50% 75000 150000    3    1";
//                           "   0%" without counters)
//             reply packet: " %14d            " with "-" at offsets 3 and 9
//                           "   -     -    5            " (nothing without)
//             plain file:   nothing
//
//   "TESTBBS.QWK|03/15/24 21:04|14336|  25%   50  200    3    1"
#include <cctype>
#include <cstdio>
#include <string>

#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"

namespace qvx {

int isReplyPacketName(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return 0;
    std::string ext = name.substr(dot + 1, 3);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == "REP";
}

std::string packetListLine(const std::string& directory, const char* name, std::uint16_t date, std::uint16_t time,
                           std::uint64_t size, ListFileKind kind) {
    // Two-digit years: the year within its century.
    const int year = ((date >> 9) + 1980) % 100;
    char text[96];
    std::snprintf(text, sizeof text, "|%02d/%02d/%02d %02d:%02d|%llu|", (date >> 5) & 15, date & 31, year, time >> 11,
                  (time >> 5) & 63, static_cast<unsigned long long>(size));
    std::string line = std::string(name) + text;
    const std::string path = joinPath(directory, name);
    if (kind == ListFileKind::Packet) {
        const PacketCounters c = readPacketCounters(path.c_str());
        if (!c.present) return line + "   0%";
        // 64 bits: marked * 100 leaves 32 bits from 42,950,000 marks on.
        const long long total = c.total, marked = c.marked;
        const long long percent = total == 0 ? 100 : (total / 2 + marked * 100) / total;
        std::snprintf(text, sizeof text, " %3lld%% %4lld %4lld %4lld %4lld", percent, marked, total,
                      static_cast<long long>(c.personal), static_cast<long long>(c.replied));
        return line + text;
    }
    if (kind == ListFileKind::ReplyPacket) {
        const std::int32_t replies = readReplyCount(path.c_str());
        if (replies < 0) return line;
        std::snprintf(text, sizeof text, " %14d            ", int(replies));
        text[3] = '-';
        text[9] = '-';
        return line + text;
    }
    return line;
}
}  // namespace qvx
