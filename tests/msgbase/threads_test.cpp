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

// Reply links: Message-ID / In-Reply-To of HEADERS.DAT first, then the
// reference number; ids and numbers outside the conference name nothing;
// circles are cut; the subject sort keeps each line's link.
TEST(ReplyLinks, ParentsFromIdsAndReferenceNumbers) {
    struct Message {
        std::uint32_t number, reference;
        const char* id;
        const char* answers;
    } messages[] = {
        {10, 0, "<a>", ""},           // 0: a root
        {11, 10, "<b>", "<a>"},       // 1: answers 0 by id (and number)
        {12, 10, "<c>", "<b>"},       // 2: the id wins over the number: answers 1
        {13, 11, "", ""},             // 3: no HEADERS.DAT section: by number, answers 1
        {14, 99, "<e>", "<gone>"},    // 4: names nothing in this conference
        {15, 16, "", ""},             // 5 and 6 name each other
        {16, 15, "", ""},
        {17, 17, "", ""},             // 7: names itself
    };
    qwkbuild::PacketDesc desc;
    desc.conferences = {{1, "General"}};
    for (const Message& m : messages) {
        qwkbuild::MessageDesc one;
        one.number = m.number;
        one.reference = m.reference;
        one.conference = 1;
        one.subject = "Subject " + std::to_string(17 - m.number);  // the sort reverses them
        one.messageId = m.id;
        one.inReplyTo = m.answers;
        one.headersSection = *m.id || *m.answers;
        one.lines = {"text"};
        desc.messages.push_back(one);
    }
    TempDir dir;
    qwkbuild::writePacketFiles(dir.path(), desc);
    IndexPtr index(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    ASSERT_EQ(openConference(index.get(), "  001-General (8)", 1, 0, ""), 0);
    std::vector<std::int32_t> parents = replyParents(index.get());
    ASSERT_EQ(parents.size(), 8u);
    EXPECT_EQ(std::vector<std::int32_t>(parents.begin(), parents.begin() + 5), (std::vector<std::int32_t>{-1, 0, 1, 1, -1}));
    EXPECT_TRUE(parents[5] < 0 || parents[6] < 0);  // the circle is cut somewhere
    EXPECT_EQ(parents[7], -1);

    // Going back to the parent moves the position; a root stays.
    setCurrentIndex(index.get(), 3);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_HEADER), 0);  // message 13
    ASSERT_EQ(findReplyParent(index.get()), 1);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_HEADER), 0);
    EXPECT_EQ(std::atoi(index->current.number), 11);
    ASSERT_EQ(findReplyParent(index.get()), 1);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_HEADER), 0);
    EXPECT_EQ(std::atoi(index->current.number), 10);
    EXPECT_EQ(findReplyParent(index.get()), 0);

    // After the subject sort (reversed order) every line keeps its parent.
    sortConferenceBySubject(index.get());
    parents = replyParents(index.get());
    auto numberAt = [&](std::int32_t line) { return index->lineKeys[static_cast<std::size_t>(line)].number; };
    for (std::int32_t line = 0; line < 8; ++line) {
        const std::int32_t number = numberAt(line);
        const std::int32_t parent = parents[static_cast<std::size_t>(line)];
        if (number == 11 || number == 12 || number == 13) {
            EXPECT_EQ(numberAt(parent), number == 11 ? 10 : 11) << number;
        } else if (number == 10 || number == 14 || number == 17) {
            EXPECT_EQ(parent, -1) << number;
        }
    }
}

}  // namespace
