// Tests of the board's folders: filing messages into the in-basket, the
// folder index and line, a full disk while filing, the reply log, and the
// compaction of a folder file. Packets come from the packet builder; the
// folders are real files below a temporary directory.

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace qvx;

namespace {

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

MessageDesc message(std::uint32_t number, std::vector<std::string> lines, std::string to = "ALL") {
    MessageDesc m;
    m.conference = 1;
    m.number = number;
    m.to = std::move(to);
    m.from = "SAM SYSOP";
    m.subject = "Subject " + std::to_string(number);
    m.lines = std::move(lines);
    return m;
}

// Three messages of conference 1 of different lengths; the second is
// personal mail, so the list starts with the personal line.
PacketDesc threeMessages(const std::string& bbsId = "LAKE") {
    PacketDesc desc;
    desc.bbsId = bbsId;
    desc.conferences = {{1, "General"}};
    desc.messages = {message(1, {"one"}), message(2, {std::string(200, 'x'), "two"}, "TEST USER"),
                     message(3, {"three", "lines", "here"})};
    return desc;
}

// The folder lines of the conference list, with their positions.
std::vector<std::pair<int, std::string>> folderLines(HeaderIndex* index) {
    std::vector<std::pair<int, std::string>> out;
    int position = 0;
    for (const char* line : index->confDisplay) {
        if (std::string(line).rfind("FLDR--", 0) == 0) out.emplace_back(position, line);
        ++position;
    }
    return out;
}

// A message file of the given messages after a title block (the folder
// layout), each header's active flag and tag as given.
std::string folderBytes(const std::vector<MessageDesc>& messages) {
    std::string bytes(QWK_BLOCK, ' ');
    for (const MessageDesc& m : messages) bytes += qwkbuild::makeHeader(m) + qwkbuild::makeText(m);
    return bytes;
}

// The packet unpacked in <tmp>/work, the boards' folders below <tmp>/boards
// (named relative to the work directory, as the configuration does).
class Folders : public ::testing::Test {
protected:
    void SetUp() override { setAttributeStore(AttributeStore::Automatic); }
    void TearDown() override {
        simulateDiskFull(-1);
        setAttributeStore(AttributeStore::Automatic);
    }
    HeaderIndex* build(const PacketDesc& desc) {
        files = qwkbuild::writePacketFiles(work, desc);
        index.reset(buildHeaderIndex(work, 1, 0, "", nullptr));
        return index.get();
    }
    // Opens conference 1 and reads its message n (0-based).
    void readMessage(int n) {
        for (const char* line : index->confDisplay) {
            if (std::string(line).rfind("  001-", 0) == 0) {
                ASSERT_EQ(openConference(index.get(), line, 1, 0, base), 0);
            }
        }
        setCurrentIndex(index.get(), n);
        ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
    }
    std::string board(const std::string& id = "LAKE") const { return dir.path() + "/boards/" + id + "/"; }
    std::string messageBytes(int n) const {
        const std::string all = TempDir::read(work + "/MESSAGES.DAT");
        const std::size_t at = files.headerOffsets[static_cast<std::size_t>(n)];
        const std::size_t end = n + 1 < static_cast<int>(files.headerOffsets.size())
                                    ? files.headerOffsets[static_cast<std::size_t>(n) + 1]
                                    : all.size();
        return all.substr(at, end - at);
    }

    TempDir dir;
    std::string work = dir.path() + "/work";
    const char* base = "../boards/";
    qwkbuild::PacketFiles files;
    IndexPtr index;
};

// ---------------------------------------------------------------------------
// Filing

// Three messages filed in turn: a new folder file with its title, records
// at the messages' offsets, the folder line after the personal line with
// the counts 1, 2, 3 in place, copies that differ only in the archived
// bit, and sources marked deferred.
TEST_F(Folders, FilingFillsTheInBasketInOrder) {
    build(threeMessages());
    std::string expected(QWK_BLOCK, ' ');
    expected.replace(0, 4, "LAKE");
    std::string records;
    for (int n = 0; n < 3; ++n) {
        readMessage(n);
        std::string error;
        ASSERT_EQ(fileIntoFolder(index.get(), base, IN_BASKET, &error), 0) << error;

        const std::string copy = messageBytes(n);
        std::string archived = copy;
        archived[HDR_TAG] = static_cast<char>(static_cast<unsigned char>(copy[HDR_TAG]) | STATUS_ARCHIVED);
        unsigned char record[5] = {0, 0, 0, 0, 0xFF};
        putLong(record, static_cast<std::uint32_t>(expected.size()));
        records.append(reinterpret_cast<const char*>(record), 5);
        expected += archived;

        EXPECT_EQ(TempDir::read(board() + "InBasket.DAT"), expected) << n;
        EXPECT_EQ(TempDir::read(work + "/InBasket.NDX"), records) << n;
        const auto lines = folderLines(index.get());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, 1) << "after the personal line";
        EXPECT_EQ(lines[0].second, "FLDR--InBasket (" + std::to_string(n + 1) + ")");
        EXPECT_EQ(bookmarkGet(index.get(), static_cast<std::uint32_t>(files.headerOffsets[n] / QWK_BLOCK)),
                  STATUS_DEFERRED);
    }
    EXPECT_EQ(std::string(index->confDisplay.seek(0)).rfind("PERS--", 0), 0u);
}

// A list without a personal line gets the folder line first; the folder
// then reads like a conference: its messages in filing order, archived,
// and a message killed there is killed in the folder file.
TEST_F(Folders, AFolderLineOpensTheFolder) {
    PacketDesc desc = threeMessages();
    desc.messages[1].to = "ALL";
    build(desc);
    for (int n : {2, 0}) {
        readMessage(n);
        ASSERT_EQ(fileIntoFolder(index.get(), base, IN_BASKET, nullptr), 0);
    }
    const auto lines = folderLines(index.get());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 0);

    ASSERT_EQ(openConference(index.get(), lines[0].second.c_str(), 1, 0, base), 0);
    std::vector<std::string> numbers;
    while (readNextMessage(index.get(), 0, TEXT_READ) == 0) {
        numbers.emplace_back(index->current.number, 1);
        EXPECT_EQ(index->current.status & STATUS_ARCHIVED, STATUS_ARCHIVED);
        EXPECT_EQ(index->current.source, MessageSource::Folder);
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"3", "1"}));

    setCurrentIndex(index.get(), 0);
    ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
    setStatus(index.get(), STATUS_KILLED);
    const std::string bytes = TempDir::read(board() + "InBasket.DAT");
    EXPECT_EQ(static_cast<unsigned char>(bytes[QWK_BLOCK + HDR_ACTIVE]), KILLED_MESSAGE);
}

// Whatever the board calls itself, its folders stay below the folder
// directory, in a directory of its own.
TEST_F(Folders, HostileBoardIdentifiersStayBelowTheFolderDirectory) {
    const char* ids[] = {"../../ESCAPE", "/tmp", "..", ".", "A/B", "A\\B"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        std::filesystem::remove_all(work);
        build(threeMessages(id));
        readMessage(0);
        ASSERT_EQ(fileIntoFolder(index.get(), base, IN_BASKET, nullptr), 0);
        const std::string path = folderPath(index.get(), base, "InBasket.DAT");
        const auto canonical = std::filesystem::weakly_canonical(path).string();
        const std::string boards = std::filesystem::weakly_canonical(dir.path() + "/boards").string() + "/";
        EXPECT_EQ(canonical.rfind(boards, 0), 0u) << canonical;
        EXPECT_EQ(canonical.find('/', boards.size()), canonical.rfind('/')) << "one directory below: " << canonical;
        EXPECT_TRUE(exists(path));
    }
    // With the folder directory above the work directory, a board named
    // like the work directory keeps its folders beside it, not in it.
    build(threeMessages("work"));
    const std::string path = folderPath(index.get(), "../", "InBasket.DAT");
    EXPECT_EQ(std::filesystem::path(path).parent_path().lexically_normal(),
              std::filesystem::path(dir.path() + "/work_"));
}

// A full disk at any byte of a filing leaves the folder file, its index,
// its line and the source's status as they were, with a reason for the
// user; for a new folder nothing is left behind.
TEST_F(Folders, AFullDiskLeavesTheFolderAsItWas) {
    build(threeMessages());
    readMessage(0);
    ASSERT_EQ(fileIntoFolder(index.get(), base, IN_BASKET, nullptr), 0);
    const std::size_t size = messageBytes(1).size();
    struct Case {
        const char* what;
        bool newFolder;
        std::int64_t budget;
    } cases[] = {
        {"nothing written", false, 0},
        {"half a header", false, 60},
        {"the header, not the text", false, QWK_BLOCK + 10},
        {"the message, not its record", false, static_cast<std::int64_t>(size)},
        {"the message, two bytes of its record", false, static_cast<std::int64_t>(size) + 2},
        {"a new folder: its title only", true, QWK_BLOCK},
        {"a new folder: not its record", true, QWK_BLOCK + static_cast<std::int64_t>(size)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.newFolder) {
            deleteFile(board() + "InBasket.DAT");
            deleteFile(work + "/InBasket.NDX");
        }
        const std::string folderBefore = TempDir::read(board() + "InBasket.DAT");
        const std::string indexBefore = TempDir::read(work + "/InBasket.NDX");
        const auto linesBefore = folderLines(index.get());
        readMessage(1);
        const std::uint32_t key = static_cast<std::uint32_t>(files.headerOffsets[1] / QWK_BLOCK);
        const std::uint16_t statusBefore = bookmarkGet(index.get(), key);

        simulateDiskFull(c.budget);
        std::string error;
        EXPECT_EQ(fileIntoFolder(index.get(), base, IN_BASKET, &error), -3);
        simulateDiskFull(-1);
        EXPECT_NE(error.find("InBasket"), std::string::npos) << error;
        EXPECT_EQ(TempDir::read(board() + "InBasket.DAT"), folderBefore);
        EXPECT_EQ(TempDir::read(work + "/InBasket.NDX"), indexBefore);
        EXPECT_EQ(exists(board() + "InBasket.DAT"), !c.newFolder);
        EXPECT_EQ(exists(work + "/InBasket.NDX"), !c.newFolder);
        EXPECT_EQ(folderLines(index.get()), linesBefore);
        EXPECT_EQ(bookmarkGet(index.get(), key), statusBefore);
    }
}

// A message half appended when the program died is cut off before the
// next one is filed, so every record leads to a whole message.
TEST_F(Folders, ATornEndIsCutBeforeFiling) {
    build(threeMessages());
    makeDirectory(dir.path() + "/boards");
    makeDirectory(board());
    const std::string whole = folderBytes({message(9, {"kept"})});
    const std::string torn = qwkbuild::makeHeader(message(10, {"torn", std::string(300, 'y')})).substr(0, 128) +
                             std::string(50, 'y');
    dir.write("boards/LAKE/INBASKET.DAT", whole + torn);
    readMessage(0);
    ASSERT_EQ(fileIntoFolder(index.get(), base, IN_BASKET, nullptr), 0);
    const std::string bytes = TempDir::read(board() + "INBASKET.DAT");
    EXPECT_EQ(bytes.size(), whole.size() + messageBytes(0).size()) << "found in any case, torn end gone";
    EXPECT_EQ(bytes.substr(0, whole.size()), whole);
    const std::string record = TempDir::read(work + "/InBasket.NDX");
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(getLong(reinterpret_cast<const unsigned char*>(record.data())), whole.size());
}

// ---------------------------------------------------------------------------
// Index and line

// Rebuilt from the folder file: a record per active message (0xE1, 0xC1),
// none for killed or uncounted ones; a folder without any loses its index
// and gets no line. Counting takes the index file as it is.
TEST_F(Folders, IndexIsRebuiltFromTheFolderFileOrCounted) {
    auto withFlag = [](std::uint32_t number, unsigned char active) {
        MessageDesc m = message(number, {"text " + std::to_string(number)});
        m.active = active;
        return m;
    };
    struct Case {
        const char* what;
        std::vector<MessageDesc> messages;
        int countOnly;
        std::string existingIndex;
        int result;
        std::vector<std::uint32_t> offsets;  // the records written
        std::string line;
    } cases[] = {
        {"two active, one killed", {withFlag(1, 0xE1), withFlag(2, 0xE2), withFlag(3, 0xE1)}, 0, "", 0,
         {128, 128 + 2 * 256}, "FLDR--InBasket (2)"},
        {"old-style active, uncounted source", {withFlag(1, 0xC1), withFlag(2, 0xE4)}, 0, "", 0, {128},
         "FLDR--InBasket (1)"},
        {"all killed", {withFlag(1, 0xE2)}, 0, std::string(10, 'x'), -3, {}, ""},
        {"counted: the index as it stands", {withFlag(1, 0xE1)}, 1, std::string(15, '\0'), 0, {}, "FLDR--InBasket (3)"},
        {"counted: no index", {withFlag(1, 0xE1)}, 1, "", -3, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(threeMessages());
        std::filesystem::remove_all(dir.path() + "/boards");
        deleteFile(work + "/InBasket.NDX");
        dir.write("boards/LAKE/InBasket.DAT", folderBytes(c.messages));
        if (!c.existingIndex.empty()) dir.write("work/InBasket.NDX", c.existingIndex);
        EXPECT_EQ(addFolder(index.get(), base, IN_BASKET, c.countOnly), c.result);
        const auto lines = folderLines(index.get());
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty());
            EXPECT_FALSE(exists(work + "/InBasket.NDX"));
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].second, c.line);
        if (c.countOnly) continue;
        std::string expected;
        for (std::uint32_t offset : c.offsets) expected += qwkbuild::ownIndexRecord(offset);
        EXPECT_EQ(TempDir::read(work + "/InBasket.NDX"), expected);
    }
    build(threeMessages());
    std::filesystem::remove_all(dir.path() + "/boards");
    EXPECT_EQ(addFolder(index.get(), base, IN_BASKET, 0), -1) << "no folder file";
    EXPECT_TRUE(folderLines(index.get()).empty());
}

// The main flow adds the reply log, then the in-basket: the in-basket's
// line stands first, and filing changes only its own line.
TEST_F(Folders, TwoFoldersKeepTheirOwnLines) {
    build(threeMessages());
    dir.write("boards/LAKE/ReplyLog.Dat", folderBytes({message(1, {"a"}), message(2, {"b"})}));
    dir.write("boards/LAKE/InBasket.DAT", folderBytes({message(3, {"c"})}));
    ASSERT_EQ(addFolder(index.get(), base, REPLY_LOG, 0), 0);
    ASSERT_EQ(addFolder(index.get(), base, IN_BASKET, 0), 0);
    readMessage(2);
    ASSERT_EQ(fileIntoFolder(index.get(), base, IN_BASKET, nullptr), 0);
    const auto lines = folderLines(index.get());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(1, std::string("FLDR--InBasket (2)")));
    EXPECT_EQ(lines[1], std::make_pair(2, std::string("FLDR--ReplyLog (2)")));
}

// ---------------------------------------------------------------------------
// The reply log

// A reply copy: title block and replies with logical numbers 1, 2, ...
std::string replyCopy(int replies, int firstLogical = 1) {
    std::vector<MessageDesc> messages;
    for (int i = 0; i < replies; ++i) {
        MessageDesc m = message(7, {"reply " + std::to_string(firstLogical + i)});
        m.logicalNumber = static_cast<std::uint16_t>(firstLogical + i);
        messages.push_back(m);
    }
    return folderBytes(messages);
}

std::vector<std::string> numberFields(const std::string& log) {
    std::vector<std::string> out;
    for (std::size_t at = QWK_BLOCK; at + QWK_BLOCK <= log.size();) {
        out.push_back(log.substr(at + HDR_NUMBER, 7));
        const int blocks = std::atoi(log.substr(at + HDR_BLOCKS, 6).c_str());
        if (blocks <= 0) break;
        at += static_cast<std::size_t>(blocks) * QWK_BLOCK;
    }
    return out;
}

std::uint16_t sequenceOf(const std::string& log) {
    const std::vector<std::uint8_t> v = readAttribute(log.c_str(), REPLY_SEQUENCE_ATTRIBUTE);
    return v.size() >= 6 ? getWord(v.data() + 4) : 0;
}

// Two visits, in either attribute store: the numbers go on from where the
// first visit left them; the log's block 0 is zeros; the rest of each
// number field stays.
TEST_F(Folders, ReplyLogNumbersGoOnAcrossVisits) {
    for (AttributeStore store : {AttributeStore::Automatic, AttributeStore::CompanionOnly}) {
        SCOPED_TRACE(store == AttributeStore::Automatic ? "extended attributes" : "companion file");
        setAttributeStore(store);
        std::filesystem::remove_all(dir.path() + "/boards");
        const std::string log = dir.path() + "/boards/LAKE/" + REPLY_LOG_FILE;
        makeDirectory(dir.path() + "/boards");
        makeDirectory(dir.path() + "/boards/LAKE");

        const std::string first = dir.write("up/LAKE.rip", replyCopy(3));
        ASSERT_EQ(fileRepliesToLog(first, log, nullptr), 0);
        EXPECT_EQ(sequenceOf(log), 4);
        std::string bytes = TempDir::read(log);
        EXPECT_EQ(bytes.substr(0, QWK_BLOCK), std::string(QWK_BLOCK, '\0'));
        EXPECT_EQ(bytes.substr(QWK_BLOCK), replyCopy(3).substr(QWK_BLOCK).replace(HDR_NUMBER, 2, "1 ")
                                               .replace(256 + HDR_NUMBER, 2, "2 ")
                                               .replace(512 + HDR_NUMBER, 2, "3 "));

        const std::string second = dir.write("up/LAKE.rip", replyCopy(2, 4));
        ASSERT_EQ(fileRepliesToLog(second, log, nullptr), 0);
        EXPECT_EQ(sequenceOf(log), 6);
        EXPECT_EQ(numberFields(TempDir::read(log)),
                  (std::vector<std::string>{"1      ", "2      ", "3      ", "4      ", "5      "}));
    }
}

// A companion that names a reply's source message: it follows the reply,
// uncounted, and a rebuild of the log's index lists only the replies.
TEST_F(Folders, SourceMessagesFollowTheirReplies) {
    build(threeMessages());
    const std::string copy = dir.write("up/LAKE.rip", replyCopy(2));
    const std::string source = dir.write("up/LAKE.src", folderBytes({message(50, {"the source"})}));
    unsigned char offset[4];
    putLong(offset, QWK_BLOCK);
    ASSERT_EQ(writeBinaryAttribute(source.c_str(), "2.LFA", offset, sizeof offset), 0);
    const std::string log = folderPath(index.get(), base, REPLY_LOG_FILE);
    ASSERT_EQ(fileRepliesToLog(copy, log, nullptr), 0);

    const std::string bytes = TempDir::read(log);
    ASSERT_EQ(numberFields(bytes), (std::vector<std::string>{"1      ", "2      ", "50     "}));
    const std::size_t sourceAt = QWK_BLOCK + 2 * 256;
    EXPECT_EQ(static_cast<unsigned char>(bytes[sourceAt + HDR_ACTIVE]), UNCOUNTED_MESSAGE);
    EXPECT_EQ(bytes.substr(sourceAt + QWK_BLOCK, 10), "the source");
    ASSERT_EQ(addFolder(index.get(), base, REPLY_LOG, 0), 0);
    EXPECT_EQ(folderLines(index.get())[0].second, "FLDR--ReplyLog (2)");
}

// What cannot be filed is reported, and the log and its number stay as
// they were, so the copy is kept for the next try.
TEST_F(Folders, ReplyLogFailuresLeaveTheLogAsItWas) {
    makeDirectory(dir.path() + "/boards");
    const std::string log = dir.path() + "/boards/" + REPLY_LOG_FILE;
    ASSERT_EQ(fileRepliesToLog(dir.write("up/first.rip", replyCopy(1)), log, nullptr), 0);
    const std::string before = TempDir::read(log);
    struct Case {
        const char* what;
        std::string copy;  // "" : no copy file
        std::int64_t budget;
        int result;
    } cases[] = {
        {"no copy", "", -1, -2},
        {"a copy without replies", std::string(QWK_BLOCK, ' '), -1, -3},
        {"a full disk", replyCopy(2), 200, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = c.copy.empty() ? dir.file("up/none.rip") : dir.write("up/LAKE.rip", c.copy);
        simulateDiskFull(c.budget);
        std::string error;
        EXPECT_EQ(fileRepliesToLog(copy, log, &error), c.result);
        simulateDiskFull(-1);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(TempDir::read(log), before);
        // Never back below a number given out; a gap is harmless.
        EXPECT_GE(sequenceOf(log), 2);
    }
}

// ---------------------------------------------------------------------------
// Compaction

// Killed messages leave the folder file at the close; a folder with none
// left is deleted.
TEST_F(Folders, CompactionDropsKilledMessages) {
    auto killed = [](std::uint32_t number) {
        MessageDesc m = message(number, {"gone"});
        m.active = KILLED_MESSAGE;
        return m;
    };
    build(threeMessages());
    struct Case {
        const char* what;
        std::vector<MessageDesc> messages;
        int result;
        std::vector<MessageDesc> left;  // empty: the file is gone
    } cases[] = {
        {"one killed", {message(1, {"a"}), killed(2), message(3, {"c"})}, 2, {message(1, {"a"}), message(3, {"c"})}},
        {"all killed", {killed(1), killed(2)}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("boards/LAKE/InBasket.DAT", folderBytes(c.messages));
        EXPECT_EQ(compactFolderFile(index.get(), base, IN_BASKET), c.result);
        if (c.left.empty())
            EXPECT_FALSE(exists(path));
        else
            EXPECT_EQ(TempDir::read(path), folderBytes(c.left));
    }
    EXPECT_EQ(compactFolderFile(index.get(), base, IN_BASKET), -1) << "no folder file";
}

}  // namespace
