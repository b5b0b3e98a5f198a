// Folder areas: the background sorter run to its end and stopped, the area
// files it writes, counting them again on a later open, the area lines and
// their separator, and an area opened and read like a conference.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

using namespace qvx;

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

namespace {

// The forms of the configuration's selection lists these tests use: "N"
// is conference N only, "!N" every conference but N, a word the conference
// of that name. (The full language is the configuration layer's; the
// program passes it in.)
int simpleSelection(const char* list, std::uint32_t number, const char* name) {
    const bool negated = list[0] == '!';
    const std::string element = negated ? list + 1 : list;
    bool matched;
    if (!element.empty() && element.find_first_not_of("0123456789") == std::string::npos)
        matched = std::stoul(element) == number;
    else
        matched = name && upperCp437(name) == element;
    return matched != negated;
}

// Messages 0-7 in conferences 1, 2 and 5.
PacketDesc areaPacket() {
    PacketDesc desc;
    desc.conferences = {{0, "Main"}, {1, "General"}, {2, "Tech"}, {5, "Chatter"}};
    auto add = [&](unsigned conference, std::string from, std::string subject, std::vector<std::string> lines) {
        MessageDesc m;
        m.number = static_cast<std::uint32_t>(desc.messages.size() + 1);
        m.conference = static_cast<std::uint16_t>(conference);
        m.from = std::move(from);
        m.subject = std::move(subject);
        m.lines = std::move(lines);
        desc.messages.push_back(m);
    };
    add(1, "Ann", "Hello", {"Nothing to see."});                          // 0
    add(1, "Bob", "Kernel", {"My LINUX box is up."});                     // 1
    add(5, "Cid", "Chat", {"linux is fun"});                              // 2
    add(5, "Dot", "Chat again", {"plain"});                               // 3
    add(2, "Eve", "Build", {"text", "---", " * Origin: LINUX BBS (1:2/3)"});  // 4: the word only in the trailer
    add(2, "Fay", "Question", {"plain words"});                           // 5
    add(1, "Gus", "Linux news", {"subject only"});                        // 6
    add(5, "Hal", "Bye", {"plain"});                                      // 7
    return desc;
}

AreaRule rule(int area, const char* filterText, const char* searchText, int fieldMask = -1) {
    AreaRule r;
    r.area = area;
    r.filterText = filterText;
    r.searchText = searchText;
    prepareExpression(r.searchText.data());
    r.fieldMask = fieldMask;
    return r;
}

AreaRules baseRules() {
    AreaRules rules;
    rules.names = {"Not five", "Linux talk", "Everything", "Nothing", "Conference two", "Before trailer"};
    rules.selectionTest = simpleSelection;
    // The trailer starts at the tear line: "---" after a line end.
    rules.trailerStart = [](const char* text, std::int32_t length) -> std::int32_t {
        for (std::int32_t i = 0; i + 3 < length; ++i)
            if (static_cast<unsigned char>(text[i]) == QWK_LINE_END && std::strncmp(text + i + 1, "---", 3) == 0)
                return i + 1;
        return length;
    };
    return rules;
}

std::vector<std::uint32_t> recordsOf(const std::string& path) {
    const std::string bytes = TempDir::read(path);
    std::vector<std::uint32_t> offsets;
    for (std::size_t at = 0; at + 5 <= bytes.size(); at += 5) {
        EXPECT_EQ(static_cast<unsigned char>(bytes[at + 4]), 0xFF) << path;
        offsets.push_back(getLong(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
    }
    EXPECT_EQ(bytes.size() % 5, 0u) << path;
    return offsets;
}

// What the sorter reported at its end.
struct Ending {
    std::promise<bool> ranToEnd;
    std::atomic<int> calls{0};
};

class SorterTest : public ::testing::Test {
protected:
    void open(const PacketDesc& desc) {
        packet = desc;
        files = qwkbuild::writePacketFiles(dir.path(), desc);
        index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        ASSERT_TRUE(index);
    }

    // Starts the sorter with rules that report their end to ending.
    int start(AreaRules rules, Ending& ending) {
        rules.finished = [&ending](bool ranToEnd) {
            ++ending.calls;
            ending.ranToEnd.set_value(ranToEnd);
        };
        return startSorter(index.get(), std::move(rules), 1);
    }

    // Runs the sort to its end; whether the sorter said it read everything.
    bool runToEnd(AreaRules rules) {
        Ending ending;
        EXPECT_EQ(start(std::move(rules), ending), 1);
        bool ranToEnd = ending.ranToEnd.get_future().get();
        EXPECT_EQ(stopSorter(index.get()), 0);
        EXPECT_EQ(ending.calls, 1);
        return ranToEnd;
    }

    std::vector<std::uint32_t> offsetsOf(std::initializer_list<int> messages) const {
        std::vector<std::uint32_t> out;
        for (int m : messages) out.push_back(static_cast<std::uint32_t>(files.headerOffsets[static_cast<std::size_t>(m)]));
        return out;
    }

    std::vector<std::string> areaLines() const {
        std::vector<std::string> out;
        for (const std::string& line : items(index->confDisplay))
            if (line[0] == 'A' || static_cast<unsigned char>(line[0]) == 0xC4) out.push_back(line);
        return out;
    }

    TempDir dir;
    PacketDesc packet;
    qwkbuild::PacketFiles files;
    IndexPtr index;
};

TEST_F(SorterTest, FilesByConferenceListAndExpression) {
    open(areaPacket());
    AreaRules rules = baseRules();
    rules.filters = {
        rule(0, "!5", ""),                              // every conference but 5
        rule(1, "", "LINUX"),                           // the word anywhere (case-blind)
        rule(2, "", ""),                                // every message
        rule(3, "5", "NOWHERE"),                        // nothing
        rule(4, "", "{C}2"),                            // the expression's conference field
        rule(5, "", "LINUX", FIELD_BEFORE),             // text before the trailer only
    };
    EXPECT_TRUE(runToEnd(rules));
    EXPECT_EQ(index->sorterState, 2);

    struct Case {
        int area;
        std::vector<std::uint32_t> offsets;
    } cases[] = {
        {0, offsetsOf({0, 1, 4, 5, 6})},
        {1, offsetsOf({1, 2, 4, 6})},
        {2, offsetsOf({0, 1, 2, 3, 4, 5, 6, 7})},
        {4, offsetsOf({4, 5})},
        {5, offsetsOf({1, 2})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordsOf(dir.file(areaKey(c.area) + ".NDX")), c.offsets) << "area " << c.area;
    EXPECT_EQ(fileLength(dir.file("A0003.NDX").c_str()), -1);  // nothing filed, no file

    // The lines go before the replies line or at the end, counted, with
    // the separator first; the empty area is left out.
    addAreaLines(index.get());
    EXPECT_EQ(index->sorterState, 0);
    const std::vector<std::string> lines = areaLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], std::string(24, '\xC4'));
    EXPECT_EQ(lines[1], "A0000-Not five (5)");
    EXPECT_EQ(lines[2], "A0001-Linux talk (4)");
    EXPECT_EQ(lines[3], "A0002-Everything (8)");
    EXPECT_EQ(lines[4], "A0004-Conference two (2)");
    EXPECT_EQ(lines[5], "A0005-Before trailer (2)");
}

// The rules test what the search tests: the whole To, From and Subject of
// HEADERS.DAT and of QWKE kludge lines, and a UTF-8 text as CP437.
TEST_F(SorterTest, RulesTestLongFieldsAndUtf8Texts) {
    PacketDesc desc = areaPacket();
    const std::string longSubject = "A subject far longer than the header keeps: PENGUINS";
    desc.messages[0].subject = longSubject;  // HEADERS.DAT
    desc.messages[0].headersSection = true;
    desc.messages[3].subject = longSubject;  // kludge lines
    desc.messages[3].kludgeLines = true;
    desc.messages[5].utf8 = true;            // "Caf\u00e9" as UTF-8, found as CP437
    desc.messages[5].headersSection = true;
    desc.messages[5].lines = {"Caf\xC3\xA9 au lait"};
    open(desc);
    AreaRules rules = baseRules();
    rules.filters = {rule(0, "", "{S}PENGUINS"), rule(1, "", "CAF\x90"), rule(2, "", "{S}SUBJECT")};
    EXPECT_TRUE(runToEnd(rules));
    EXPECT_EQ(recordsOf(dir.file("A0000.NDX")), offsetsOf({0, 3}));
    EXPECT_EQ(recordsOf(dir.file("A0001.NDX")), offsetsOf({5}));
    EXPECT_EQ(recordsOf(dir.file("A0002.NDX")), offsetsOf({0, 3}));
}

TEST_F(SorterTest, SortThatFilesNothingAddsNoLines) {
    open(areaPacket());
    AreaRules rules = baseRules();
    rules.showEmpty = true;
    rules.filters = {rule(0, "9", ""), rule(1, "", "ABSENT")};
    EXPECT_TRUE(runToEnd(rules));
    EXPECT_EQ(index->sorterState, 0);  // no hits: the list is not refilled with areas
    EXPECT_TRUE(areaLines().empty());
}

TEST_F(SorterTest, MissingMessageFileStartsNothing) {
    PacketDesc desc = areaPacket();
    open(desc);
    deleteFile(dir.file("MESSAGES.DAT"));
    AreaRules rules = baseRules();
    rules.filters = {rule(0, "", "")};
    Ending ending;
    EXPECT_EQ(start(rules, ending), -2);
    EXPECT_EQ(index->sorterState, 0);
    EXPECT_EQ(ending.calls, 0);
    EXPECT_EQ(stopSorter(index.get()), 0);
}

// A packet long enough that stopping lands in its middle.
PacketDesc longPacket(std::size_t count) {
    PacketDesc desc;
    desc.conferences = {{0, "Main"}, {1, "General"}, {5, "Chatter"}};
    desc.personalIndex = false;
    desc.generatedCount = count;
    desc.generate = [](std::size_t i, MessageDesc& m) {
        m.number = static_cast<std::uint32_t>(i + 1);
        m.conference = static_cast<std::uint16_t>(i % 3 == 0 ? 5 : 1);
        m.subject = "Message " + std::to_string(i);
        m.lines = {"Line of message " + std::to_string(i), i % 2 ? "odd" : "even"};
    };
    return desc;
}

// The thread waits in its progress report at message `at` until released.
struct Gate {
    int at = 0;
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false, released = false;

    void report(std::int32_t examined) {
        if (examined != at) return;
        std::unique_lock<std::mutex> l(lock);
        reached = true;
        changed.notify_all();
        changed.wait(l, [this] { return released; });
    }
    void waitReached() {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [this] { return reached; });
    }
    void release() {
        std::lock_guard<std::mutex> l(lock);
        released = true;
        changed.notify_all();
    }
};

TEST_F(SorterTest, StoppedHalfWayLeavesWholeRecords) {
    constexpr std::size_t kCount = 3000;
    open(longPacket(kCount));
    AreaRules rules = baseRules();
    rules.filters = {rule(0, "!5", ""), rule(1, "", "ODD")};
    Gate gate;
    gate.at = 100;
    rules.progress = [&gate](std::int32_t examined, std::int32_t) { gate.report(examined); };
    Ending ending;
    ASSERT_EQ(start(rules, ending), 1);
    EXPECT_EQ(index->sorterState, 1);
    gate.waitReached();
    // The gate opens while stopSorter waits: the thread stops after at
    // most the message it is in.
    std::thread opener([&gate] { gate.release(); });
    EXPECT_EQ(stopSorter(index.get()), 0);
    opener.join();
    EXPECT_FALSE(ending.ranToEnd.get_future().get());
    EXPECT_EQ(index->sorterState, 2);

    // Each area file holds whole records of a prefix of what a full run
    // files, and its line counts them.
    const std::vector<std::uint32_t> notFive = recordsOf(dir.file("A0000.NDX"));
    ASSERT_GE(notFive.size(), 66u);  // 2 of every 3 of the first 100
    EXPECT_LT(notFive.size(), 2 * kCount / 3);
    for (std::size_t i = 0; i < notFive.size(); ++i) {
        const std::size_t message = i / 2 * 3 + 1 + i % 2;
        EXPECT_EQ(notFive[i], files.headerOffsets[message]) << i;
    }
    addAreaLines(index.get());
    const std::vector<std::string> lines = areaLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "A0000-Not five (" + std::to_string(notFive.size()) + ")");
}

TEST_F(SorterTest, StopThatGivesUpKeepsTheIndexUntilTheThreadEnds) {
    open(longPacket(300));
    AreaRules rules = baseRules();
    rules.filters = {rule(0, "", "")};
    Gate gate;
    gate.at = 10;
    rules.progress = [&gate](std::int32_t examined, std::int32_t) { gate.report(examined); };
    Ending ending;
    ASSERT_EQ(start(rules, ending), 1);
    gate.waitReached();
    // The thread is held: the wait gives up, and the thread still runs.
    EXPECT_EQ(stopSorter(index.get()), -1);
    EXPECT_EQ(index->sorterState, 1);
    EXPECT_EQ(ending.calls, 0);
    // Destroying the index now waits for the thread's last write.
    std::thread opener([&gate] { gate.release(); });
    index.reset();
    opener.join();
    EXPECT_EQ(ending.calls, 1);
    EXPECT_FALSE(ending.ranToEnd.get_future().get());
}

TEST_F(SorterTest, UnwritableAreaStopsFilingThatMessageOnly) {
    open(areaPacket());
    // A directory where area 1's file would be: it cannot be opened.
    makeDirectory(dir.file("A0001.NDX"));
    static std::vector<std::string> warnings;
    warnings.clear();
    setWarningSink([](const char* text) { warnings.emplace_back(text); });
    AreaRules rules = baseRules();
    rules.filters = {rule(0, "", ""), rule(1, "", ""), rule(2, "", "")};
    EXPECT_TRUE(runToEnd(rules));
    setWarningSink(nullptr);
    // Areas before the failing one get every message, those after it none;
    // the failure is told once.
    EXPECT_EQ(recordsOf(dir.file("A0000.NDX")).size(), 8u);
    EXPECT_EQ(fileLength(dir.file("A0002.NDX").c_str()), -1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("OPEN Failed: *" + dir.file("A0001.NDX") + "*"), std::string::npos) << warnings[0];
}

TEST_F(SorterTest, SecondOpenRecountsTheAreaFiles) {
    open(areaPacket());
    AreaRules rules = baseRules();
    rules.filters = {rule(0, "!5", ""), rule(1, "5", "NOWHERE"), rule(2, "", "")};
    EXPECT_TRUE(runToEnd(rules));

    // The same work directory indexed again: the files are counted.
    index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    EXPECT_EQ(recountAreas(index.get(), rules), 1);
    EXPECT_EQ(index->sorterState, 0);
    std::vector<std::string> lines = areaLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "A0000-Not five (5)");
    EXPECT_EQ(lines[2], "A0002-Everything (8)");

    // With showEmpty the area without a file is listed too, with 0.
    index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    rules.showEmpty = true;
    rules.separator = false;
    EXPECT_EQ(recountAreas(index.get(), rules), 1);
    lines = areaLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "A0001-Linux talk (0)");

    // No area file at all: nothing is added.
    for (const char* name : {"A0000.NDX", "A0002.NDX"}) deleteFile(dir.file(name));
    index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
    EXPECT_EQ(recountAreas(index.get(), rules), 0);
    EXPECT_TRUE(areaLines().empty());
}

TEST_F(SorterTest, SeparatorTakesTheListWidthWithinLimits) {
    open(areaPacket());
    dir.write("A0000.NDX", std::string("\x80\0\0\0\xFF", 5));
    struct Case {
        std::int32_t listWidth;
        std::string name;
        std::size_t separator;  // its length
        std::int32_t widthAfter;
    } cases[] = {
        {40, "Short", 40, 40},
        {10, "Short", 24, 15},                               // never narrower than 24; the list keeps its width
        {70, "Short", 60, 70},                               // never wider than 60
        {24, "A name of thirty characters...", 40, 40},      // the area line widens the list
    };
    for (const Case& c : cases) {
        index.reset(buildHeaderIndex(dir.path(), 1, 0, "", nullptr));
        index->confDisplayWidth = c.listWidth;
        AreaRules rules = baseRules();
        rules.names = {c.name};
        rules.filters = {rule(0, "", "")};
        ASSERT_EQ(recountAreas(index.get(), rules), 1);
        const std::vector<std::string> lines = areaLines();
        ASSERT_EQ(lines.size(), 2u) << c.listWidth;
        EXPECT_EQ(lines[0], std::string(c.separator, '\xC4')) << c.listWidth;
        EXPECT_EQ(index->confDisplayWidth, c.widthAfter) << c.listWidth;
    }
}

TEST_F(SorterTest, AreaLineOpensAndReadsLikeAConference) {
    open(areaPacket());
    AreaRules rules = baseRules();
    rules.filters = {rule(0, "", "LINUX")};
    EXPECT_TRUE(runToEnd(rules));
    addAreaLines(index.get());
    const std::vector<std::string> lines = areaLines();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[1], "A0000-Not five (4)");  // area 0's key, in the line and in its file's name

    ASSERT_EQ(openConference(index.get(), lines[1].c_str(), 0, 0, ""), 0);
    EXPECT_TRUE(index->conf.ownFormat);
    ASSERT_TRUE(index->messageLines);
    EXPECT_EQ(index->messageLines->count, 4);
    std::vector<std::string> subjects;
    while (readNextMessage(index.get(), 0, TEXT_READ) == 0) subjects.push_back(index->current.subject);
    ASSERT_EQ(subjects.size(), 4u);
    for (std::size_t i = 0; i < subjects.size(); ++i) subjects[i].erase(subjects[i].find_last_not_of(' ') + 1);
    EXPECT_EQ(subjects, (std::vector<std::string>{"Kernel", "Chat", "Build", "Linux news"}));
}

TEST(AreaKeys, KeysNamesAndSearchTexts) {
    struct Case {
        int area;
        const char* key;
    } keys[] = {{0, "A0000"}, {12, "A0012"}, {9999, "A9999"}, {10000, "B0000"}, {259999, "Z9999"},
                {-1, ""},     {260000, ""}};
    for (const Case& c : keys) EXPECT_EQ(areaKey(c.area), c.key) << c.area;

    HeaderIndex index;
    EXPECT_EQ(areaSearchText(&index, "A0000-Name"), "");  // no areas at all
    AreaRules rules;
    rules.names = {"Zero", "One"};
    rules.filters = {rule(0, "", "ZERO"), rule(1, "", "ONE"), rule(10000, "", "MANY")};
    recountAreas(&index, rules);
    struct Text {
        const char* selection;
        const char* search;
    } texts[] = {
        {"A0000-Zero (3)", "ZERO"}, {"A0001-One (1)", "ONE"}, {"B0000-Many (2)", "MANY"},
        {"A0002-None (1)", ""},     {"  001-General", ""},    {"FLDR--InBasket (1)", ""},
        {"", ""},
    };
    for (const Text& t : texts) EXPECT_EQ(areaSearchText(&index, t.selection), t.search) << t.selection;
    EXPECT_EQ(areaName(&index, 1), "One");
    EXPECT_EQ(areaName(&index, 2), "");
    EXPECT_EQ(areaName(&index, -1), "");
}

}  // namespace
