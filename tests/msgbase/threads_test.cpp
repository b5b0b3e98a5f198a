// Subjects as threads: the comparison, and the subject sort of an open
// conference, which orders by the messages' header fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/support/fixtures.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

TEST(Subjects, ComparisonPassesOverRe) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Alpha                    ", "RE: alpha                ", true},
        {"Alpha                    ", "re:Alpha                 ", true},
        {"Alpha                    ", "Alphabet                 ", false},
        {"RE: Alpha                ", "Beta                     ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(compareSubjects(c.a, c.b) == 0, c.equal) << c.a << "|" << c.b;
}

// Subjects first (a leading "RE:" passed over, case ignored), then date and
// time with the year first, then the number; the index records move with
// their lines, so each line still reads its own message.
TEST(Subjects, SortOrdersTheOpenConferenceAndKeepsRecordsInStep) {
    struct Message {
        std::uint32_t number;
        const char* subject;
        const char* date;
    } messages[] = {
        {5, "Beta", "01-02-25"},  {3, "RE: alpha", "12-31-24"}, {9, "Alpha", "06-01-24"},
        {2, "alpha", "06-01-24"}, {1, "Gamma", "01-02-25"},     {8, "Gamma", "12-31-24"},
    };
    qwkbuild::PacketDesc desc;
    desc.conferences = {{1, "General"}};
    for (const Message& m : messages) {
        qwkbuild::MessageDesc one;
        one.number = m.number;
        one.conference = 1;
        one.subject = m.subject;
        one.date = m.date;
        one.lines = {"text"};
        desc.messages.push_back(one);
    }
    TempDir dir;
    qwkbuild::writePacketFiles(dir.path(), desc);
    IndexPtr index(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    ASSERT_EQ(openConference(index.get(), "  001-General (6)", 1, 1, ""), 0);

    sortConferenceBySubject(index.get());

    const std::vector<int> expected = {2, 9, 3, 5, 8, 1};
    std::vector<int> shown, read;
    int position = 0;
    for (const char* line : *index->messageLines) {
        shown.push_back(std::atoi(line + LINE_NUMBER));
        EXPECT_EQ(std::atoi(line + LINE_POSITION), position) << line;
        setCurrentIndex(index.get(), position++);
        ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
        read.push_back(std::atoi(index->current.number));
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(read, expected);
}

}  // namespace
