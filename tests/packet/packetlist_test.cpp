// packetlist_test.cpp - the packet list's line of a packet: the counters
// kept with the packet file, shown in full.

#include "packet/packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

// The counter attributes as the message base writes them: "QVX.CTRS" with
// the counts clamped to words, and with full, "QVX.CTR32" with 32-bit ones.
void writeCounters(const std::string& path, const std::uint32_t (&counts)[4], bool full) {
    std::string words(20, '\0'), wide;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t clamped = std::min<std::uint32_t>(counts[i], 0xFFFF);
        words[2 * i] = static_cast<char>(clamped & 0xFF);
        words[2 * i + 1] = static_cast<char>(clamped >> 8);
        for (int b = 0; b < 4; ++b) wide += static_cast<char>(counts[i] >> (8 * b) & 0xFF);
    }
    ASSERT_EQ(writeBinaryAttribute(path.c_str(), "QVX.CTRS", words.data(), words.size()), 0);
    if (full) {
        ASSERT_EQ(writeBinaryAttribute(path.c_str(), "QVX.CTR32", wide.data(), wide.size()), 0);
    }
}

}  // namespace

TEST(PacketListLine, CountersInFullAndTheirPercentage) {
    struct Case {
        std::uint32_t counts[4];  // total, marked, personal, replied
        bool written, full;
        const char* counters;
    } cases[] = {
        {{0, 0, 0, 0}, false, false, "   0%"},
        {{200, 50, 3, 1}, true, false, "  25%   50  200    3    1"},  // older versions' words alone
        {{150000, 75000, 3, 1}, true, true, "  50% 75000 150000    3    1"},
        {{150000, 1500, 0, 0}, true, true, "   1% 1500 150000    0    0"},
        {{150000, 1, 0, 0}, true, true, "   0%    1 150000    0    0"},
        {{150000, 149999, 70000, 66000}, true, true, " 100% 149999 150000 70000 66000"},
        {{150000, 150000, 0, 0}, true, true, " 100% 150000 150000    0    0"},
    };
    const std::uint16_t date = (2024 - 1980) << 9 | 3 << 5 | 15, time = 21 << 11 | 4 << 5;
    for (const Case& c : cases) {
        TempDir dir;
        const std::string packet = dir.write("TESTBBS.QWK", "zip bytes");
        if (c.written) writeCounters(packet, c.counts, c.full);
        EXPECT_EQ(packetListLine(dir.path(), "TESTBBS.QWK", date, time, 14336, ListFileKind::Packet),
                  std::string("TESTBBS.QWK|03/15/24 21:04|14336|") + c.counters)
            << c.counters;
    }
}
