// Tests of the header index build: the control file, conference entries and
// lines, hidden and sorted conferences, packets of either name case, bad
// control files, and safe file-name parts.

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/fixtures.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace qvx;

namespace {

using qwkbuild::ConferenceDesc;
using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

// A packet unpacked into a temporary directory, as into the work directory.
struct WorkDir {
    HeaderIndex* build(int full = 1, int sort = 0, const char* hidden = "") {
        index.reset(buildHeaderIndex(dir.path(), full, sort, hidden, nullptr));
        return index.get();
    }
    TempDir dir;
    IndexPtr index;
};

// A control file of lines joined with CR LF.
std::string control(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// Lines 1-10 of a control file with line 5 as given.
std::vector<std::string> head(const std::string& line5 = "0,MYBBS") {
    return {"My Board", "Town", "555-0100", "Sysop", line5, "01-01-2024,12:00:00", "JOHN DOE", "", "0", "0"};
}

MessageDesc message(unsigned conference, std::string to = "ALL") {
    MessageDesc m;
    m.conference = static_cast<std::uint16_t>(conference);
    m.to = std::move(to);
    m.subject = "Subject";
    m.lines = {"Text"};
    return m;
}

// ---------------------------------------------------------------------------
// Control file

TEST(ControlFile, BbsIdIsTheTextAfterTheFirstComma) {
    struct Case {
        const char* line5;
        const char* bbsId;
    } cases[] = {
        {"0,MYBBS", "MYBBS"},
        {"MYBBS", "MYBBS"},      // no comma: the whole line
        {"0,MY,BBS", "MY,BBS"},  // the second comma stays
    };
    for (const Case& c : cases) {
        WorkDir w;
        std::vector<std::string> lines = head(c.line5);
        lines.insert(lines.end(), {"0", "0", "Main", "WELCOME", "NEWS", "GOODBYE"});
        w.dir.write("CONTROL.DAT", control(lines));
        HeaderIndex* index = w.build(0);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->bbsId, c.bbsId) << c.line5;
        EXPECT_EQ(index->userName, "JOHN DOE");
        EXPECT_EQ(index->bbsName, "My Board");
        EXPECT_EQ(index->conferenceCount, 1);
        EXPECT_EQ(index->messageFile, nullptr);  // a light build opens nothing
    }
}

TEST(ControlFile, ConferenceEntriesHaveAFiveCharacterNumberField) {
    WorkDir w;
    PacketDesc desc;
    desc.conferences = {{0, "Zero"}, {7, "Seven"}, {123, "Many"}, {1234, "More"}, {12345, "Most"}};
    desc.indexFormat = qwkbuild::IndexFormat::None;
    qwkbuild::writePacketFiles(w.dir.path(), desc);
    HeaderIndex* index = w.build();
    EXPECT_EQ(items(index->confEntries),
              (std::vector<std::string>{"  000-Zero", "  007-Seven", "  123-Many", " 1234-More", "12345-Most"}));
    EXPECT_TRUE(index->largeConfNumbers);
    EXPECT_EQ(index->welcomeFile, "WELCOME");
    EXPECT_EQ(index->goodbyeFile, "GOODBYE");
}

TEST(ControlFile, SortByNameKeepsEqualNamesInFileOrder) {
    WorkDir w;
    PacketDesc desc;
    desc.conferences = {{1, "beta"}, {2, "Alpha"}, {3, "gamma"}, {4, "ALPHA"}, {5, "alpha"}};
    desc.indexFormat = qwkbuild::IndexFormat::None;
    qwkbuild::writePacketFiles(w.dir.path(), desc);
    HeaderIndex* index = w.build(1, 1);
    EXPECT_EQ(items(index->confEntries), (std::vector<std::string>{"  002-Alpha", "  004-ALPHA", "  005-alpha",
                                                                   "  001-beta", "  003-gamma"}));
}

// A count line that promises more pairs than there are, or an absurd one,
// ends the pairs where the file ends them; the three names are still found.
TEST(ControlFile, CountLineIsOnlyAPromise) {
    for (const char* count : {"4", "2000000000", "99999999999999"}) {
        WorkDir w;
        std::vector<std::string> lines = head();
        lines.insert(lines.end(), {count, "1", "One", "2", "Two", "WELCOME", "NEWS", "GOODBYE"});
        w.dir.write("CONTROL.DAT", control(lines));
        HeaderIndex* index = w.build();
        EXPECT_EQ(items(index->confEntries), (std::vector<std::string>{"  001-One", "  002-Two"})) << count;
        EXPECT_EQ(index->conferenceCount, 2);
        EXPECT_EQ(index->welcomeFile, "WELCOME");
        EXPECT_EQ(index->newsFile, "NEWS");
        EXPECT_EQ(index->goodbyeFile, "GOODBYE");
        EXPECT_NE(index->notice.find("promises"), std::string::npos) << index->notice;
    }
}

// A conference number line that holds no number is skipped with its name
// and the reading goes on; a count line that is no count has the pairs
// counted. Each is noted (the log, and once on screen when opened).
TEST(ControlFile, BadConferenceLinesAreSkippedNotTheEnd) {
    struct Case {
        const char* what;
        std::vector<std::string> pairs;  // from line 11 on, before the three names
        std::vector<std::string> entries;
        const char* notice;
    } cases[] = {
        {"a number line with letters", {"2", "1", "One", "x7", "Bad", "3", "Three"}, {"  001-One", "  003-Three"},
         "no number were skipped"},
        {"an empty number line", {"2", "1", "One", "", "Bad", "3", "Three"}, {"  001-One", "  003-Three"},
         "no number were skipped"},
        {"a negative count", {"-5", "1", "One", "3", "Three"}, {"  001-One", "  003-Three"}, "is no count"},
        {"a count that is no number", {"many", "1", "One"}, {"  001-One"}, "is no count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir w;
        std::vector<std::string> lines = head();
        lines.insert(lines.end(), c.pairs.begin(), c.pairs.end());
        lines.insert(lines.end(), {"WELCOME", "NEWS", "GOODBYE"});
        w.dir.write("CONTROL.DAT", control(lines));
        HeaderIndex* index = w.build();
        EXPECT_EQ(items(index->confEntries), c.entries);
        EXPECT_EQ(index->welcomeFile, "WELCOME");
        EXPECT_EQ(index->goodbyeFile, "GOODBYE");
        EXPECT_NE(index->notice.find(c.notice), std::string::npos) << index->notice;
    }
}

TEST(ControlFile, ShortAndMissingControlFilesGiveAnEmptyIndex) {
    struct Case {
        const char* name;
        const char* bytes;  // null: no control file at all
    } cases[] = {
        {"missing", nullptr},
        {"empty", ""},
        {"cut after line 3", "Board\r\nTown\r\nPhone"},
        {"pairs end early", "B\r\n2\r\n3\r\n4\r\n0,ID\r\n6\r\nU\r\n8\r\n9\r\n10\r\n5\r\n1\r\n"},
    };
    for (const Case& c : cases) {
        WorkDir w;
        if (c.bytes) w.dir.write("CONTROL.DAT", c.bytes);
        HeaderIndex* index = w.build();
        ASSERT_NE(index, nullptr) << c.name;
        EXPECT_LE(index->conferenceCount, 1) << c.name;
        EXPECT_EQ(index->confDisplay.count, 0) << c.name;
    }
}

// A line far beyond its limit is cut and the rest skipped, so the lines
// after it keep their meaning.
TEST(ControlFile, OverlongLineDoesNotShiftTheLinesAfterIt) {
    WorkDir w;
    std::vector<std::string> lines = head();
    lines[2] = std::string(500, 'x');
    lines.insert(lines.end(), {"0", "7", std::string(300, 'N'), "WELCOME", "NEWS", "GOODBYE"});
    w.dir.write("CONTROL.DAT", control(lines));
    HeaderIndex* index = w.build();
    EXPECT_EQ(index->bbsId, "MYBBS");
    EXPECT_EQ(index->userName, "JOHN DOE");
    ASSERT_EQ(index->confEntries.count, 1);
    EXPECT_EQ(std::string(index->confEntries.seek(0)).substr(0, 6), "  007-");
    EXPECT_EQ(index->welcomeFile, "WELCOME");
}

// ---------------------------------------------------------------------------
// Conference lines from the index files

// Conferences 1 and 2 with 8 and 2 messages, one of them to the user:
// 001.NDX, 002.NDX and PERSONAL.NDX of 40, 10 and 5 bytes.
PacketDesc countedPacket() {
    PacketDesc desc;
    desc.conferences = {{1, "One"}, {2, "Two"}, {3, "Three"}};  // 3 has no index file
    for (int i = 0; i < 8; ++i) desc.messages.push_back(message(1, i == 3 ? "TEST USER" : "ALL"));
    for (int i = 0; i < 2; ++i) desc.messages.push_back(message(2));
    return desc;
}

TEST(ConferenceLines, CountsComeFromIndexFileLengths) {
    struct Case {
        const char* hidden;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {"PERS--PERSONAL (1)", "  001-One (8)", "  002-Two (2)"}},
        {"2", {"PERS--PERSONAL (1)", "  001-One (8)"}},  // hidden, yet counted in the total
        {"5, 1", {"PERS--PERSONAL (1)", "  002-Two (2)"}},
    };
    for (const Case& c : cases) {
        WorkDir w;
        qwkbuild::writePacketFiles(w.dir.path(), countedPacket());
        HeaderIndex* index = w.build(1, 0, c.hidden);
        EXPECT_EQ(items(index->confDisplay), c.lines) << c.hidden;
        EXPECT_EQ(index->totalMessages, 10);
        EXPECT_EQ(index->personalCount, 1);
        EXPECT_TRUE(index->notice.empty()) << index->notice;
    }
}

// The numbers' index files differ in length ("2979.NDX", "10612.NDX"), so
// their name order is no number order; the lines follow the numbers, with
// PERSONAL first and REPLIES last, and each line opens its conference.
TEST(ConferenceLines, OrderedByConferenceNumber) {
    struct Case {
        int digits;
        std::vector<unsigned> numbers;   // in the control file's order
        std::vector<std::string> lines;  // between PERSONAL and REPLIES
    } cases[] = {
        {4, {10612, 12345, 2979}, {" 2979-Name 2979 (1)", "10612-Name 10612 (1)", "12345-Name 12345 (1)"}},
        {3, {1234, 999, 7}, {"  007-Name 7 (1)", "  999-Name 999 (1)", " 1234-Name 1234 (1)"}},
        {3, {20, 100, 3}, {"  003-Name 3 (1)", "  020-Name 20 (1)", "  100-Name 100 (1)"}},
    };
    for (const Case& c : cases) {
        WorkDir w;
        PacketDesc desc;
        desc.indexDigits = c.digits;
        for (unsigned n : c.numbers) {
            desc.conferences.push_back({n, "Name " + std::to_string(n)});
            desc.messages.push_back(message(n, n == c.numbers[0] ? "TEST USER" : "ALL"));
        }
        qwkbuild::writePacketFiles(w.dir.path(), desc);
        MessageDesc reply = message(c.numbers[0]);
        w.dir.write("TESTBBS.msg", std::string(128, ' ') + qwkbuild::makeHeader(reply) + qwkbuild::makeText(reply));
        HeaderIndex* index = w.build();

        std::vector<std::string> expected = {"PERS--PERSONAL (1)"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back("REPL--REPLIES (1)");
        const std::vector<std::string> lines = items(index->confDisplay);
        EXPECT_EQ(lines, expected) << c.lines[0];
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            ASSERT_EQ(openConference(index, lines[i].c_str(), 1, 0, ""), 0) << lines[i];
            ASSERT_EQ(readNextMessage(index, 0, TEXT_READ), 0) << lines[i];
            EXPECT_EQ(index->current.conference, leadingNumber(lines[i].c_str())) << lines[i];
        }
    }
}

// Without a control file there are no names: each conference is called by
// its number, and the notice says why.
TEST(ConferenceLines, WithoutControlFileConferencesAreNamedByNumber) {
    struct Case {
        const char* hidden;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {"PERS--PERSONAL (1)", "  007-Conference 7 (22)", " 1234-Conference 1234 (1)"}},
        {"7", {"PERS--PERSONAL (1)", " 1234-Conference 1234 (1)"}},
    };
    for (const Case& c : cases) {
        WorkDir w;
        PacketDesc desc;
        desc.conferences = {{7, "Seven"}, {1234, "Many"}};
        for (int i = 0; i < 22; ++i) desc.messages.push_back(message(7, i == 5 ? "TEST USER" : "ALL"));
        desc.messages.push_back(message(1234));
        qwkbuild::writePacketFiles(w.dir.path(), desc);
        ASSERT_EQ(deleteFile(w.dir.file("CONTROL.DAT")), 0);
        HeaderIndex* index = w.build(1, 0, c.hidden);
        EXPECT_EQ(items(index->confDisplay), c.lines) << c.hidden;
        EXPECT_NE(index->notice.find("The packet has no CONTROL.DAT"), std::string::npos) << index->notice;
        const std::string last = items(index->confDisplay).back();
        ASSERT_EQ(openConference(index, last.c_str(), 1, 0, ""), 0);
        ASSERT_EQ(readNextMessage(index, 0, TEXT_READ), 0);
        EXPECT_EQ(index->current.conference, 1234);
    }
}

// Boards send upper-case names, some doors lower-case ones: both open.
TEST(ConferenceLines, PacketsOfEitherNameCaseOpen) {
    for (auto nameCase : {qwkbuild::NameCase::Upper, qwkbuild::NameCase::Lower}) {
        WorkDir w;
        PacketDesc desc = countedPacket();
        desc.nameCase = nameCase;
        qwkbuild::writePacketFiles(w.dir.path(), desc);
        HeaderIndex* index = w.build();
        ASSERT_NE(index->messageFile, nullptr);
        EXPECT_EQ(index->bbsId, "TESTBBS");
        std::vector<std::string> lines = items(index->confDisplay);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], "  001-One (8)");
        for (const std::string& line : lines) {
            ASSERT_GE(openConference(index, line.c_str(), 1, 0, ""), 0) << line;
            EXPECT_EQ(readNextMessage(index, 0, TEXT_READ), 0) << line;
            EXPECT_EQ(std::string(index->current.text.get()), "Text\xE3") << line;
        }
    }
}

TEST(ConferenceLines, FolderEntriesGoBeforeTheRepliesLine) {
    WorkDir w;
    qwkbuild::writePacketFiles(w.dir.path(), countedPacket());
    HeaderIndex* index = w.build();
    addFolderEntry(index, "A0000-Area (3)");
    EXPECT_EQ(items(index->confDisplay).back(), "A0000-Area (3)");
    index->confDisplay.last();
    const char replies[] = "REPL--REPLIES (1)";
    index->confDisplay.insertAfter(std::copy(replies, replies + sizeof replies, new char[sizeof replies]) - sizeof replies);
    addFolderEntry(index, "A0001-Wider area name (4)");
    std::vector<std::string> lines = items(index->confDisplay);
    EXPECT_EQ(lines[lines.size() - 2], "A0001-Wider area name (4)");
    EXPECT_EQ(lines.back(), "REPL--REPLIES (1)");
    EXPECT_EQ(index->confDisplayWidth, 25);
}

TEST(BookmarkFile, NewFileHasRoomForEveryMessageAndFifty) {
    WorkDir w;
    qwkbuild::writePacketFiles(w.dir.path(), countedPacket());
    HeaderIndex* index = w.build();
    ASSERT_TRUE(index->bookmarks.present);
    std::string bytes = TempDir::read(w.dir.file("qvxbm.bin"));
    ASSERT_EQ(bytes.size(), 368u);  // 10 * 4 + 328
    EXPECT_EQ(bytes.substr(0, 2), "\x72\x23");
    EXPECT_EQ(bytes.substr(114, 2), std::string("\x01\x00", 2));  // personal
    EXPECT_EQ(bytes.substr(122, 2), std::string("\x0A\x00", 2));  // total
    EXPECT_EQ(index->nextLogical, 1u);
}

// ---------------------------------------------------------------------------
// Names from the packet

TEST(SafeFileNamePart, NothingFromThePacketLeadsOutOfTheDirectory) {
    struct Case {
        std::string name, safe;
    } cases[] = {
        {"MYBBS", "MYBBS"},
        {"../x", "_x"},            // the dots go first, then the separator is replaced
        {"a/b\\c", "a_b_c"},
        {".hidden", "hidden"},
        {"...", "_"},
        {"", "_"},
        {"A\x01" "B\x7F", "A_B_"},
        {"\x8E" "BBS", "_BBS"},    // CP437 bytes are no valid file-name text
        {std::string(100, 'L'), std::string(40, 'L')},
    };
    for (const Case& c : cases) EXPECT_EQ(safeFileNamePart(c.name), c.safe) << c.name;
}

// The reply file is looked up under the safe name, never under the
// identifier as sent.
TEST(SafeFileNamePart, ReplyFileNameComesFromTheSafeIdentifier) {
    WorkDir w;
    PacketDesc desc = countedPacket();
    desc.bbsId = "../EVIL";
    qwkbuild::writePacketFiles(w.dir.path(), desc);
    // Two replies under the safe name.
    std::string replies(128, ' ');
    for (int i = 0; i < 2; ++i) {
        MessageDesc m = message(1);
        replies += qwkbuild::makeHeader(m) + qwkbuild::makeText(m);
    }
    w.dir.write("_EVIL.msg", replies);
    HeaderIndex* index = w.build();
    EXPECT_EQ(index->bbsId, "../EVIL");
    EXPECT_EQ(items(index->confDisplay).back(), "REPL--REPLIES (2)");
}

}  // namespace
