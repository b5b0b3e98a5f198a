// The address book files: lookup order, the rewrite with its backup and
// what it keeps, refused fields, a full disk, and the entry proposed for a
// message's sender.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/addressbook.h"
#include "reply/templates.h"
#include "tests/support/fixtures.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

class AddressBook : public ::testing::Test {
protected:
    void SetUp() override { files = addressBookFiles(dir.path(), "MYBBS"); }
    void TearDown() override { simulateDiskFull(-1); }

    TempDir dir;
    AddressBookFiles files;
};

TEST_F(AddressBook, FilesLiveInTheHomeDirectoryUnderSafeNames) {
    EXPECT_EQ(files.global, dir.file("qvx.adr"));
    EXPECT_EQ(files.local, dir.file("MYBBS.adr"));
    // A board's name never leads out of the home directory.
    EXPECT_EQ(addressBookFiles(dir.path(), "../../x").local, dir.file("_.._x.adr"));
    // No board: no local book; a board that would name the global file has none either.
    EXPECT_EQ(addressBookFiles(dir.path(), "").local, "");
    EXPECT_EQ(addressBookFiles(dir.path(), "qvx").local, "");
    EXPECT_EQ(addressBackupName("/h/qvx.adr"), "/h/qvx.old");
    EXPECT_EQ(addressBackupName("/h.d/noext"), "/h.d/noext.old");
}

TEST_F(AddressBook, ParsingAndFormattingKeepEveryField) {
    const AddressEntry e = parseAddressEntry("jd|John - Internet|John Doe|I|n|Internet|jd@example.org");
    EXPECT_EQ(e.tag, "jd");
    EXPECT_EQ(e.description, "John - Internet");
    EXPECT_EQ(e.to, "John Doe");
    EXPECT_EQ(e.conference, "I");
    EXPECT_EQ(e.privateFlag, 'N');
    EXPECT_EQ(e.templateName, "Internet");
    EXPECT_EQ(e.firstLine, "jd@example.org");
    EXPECT_EQ(formatAddressEntry(e), "jd|John - Internet|John Doe|I|N|Internet|jd@example.org");

    // Missing trailing fields are empty (private: Y); a "|" in a
    // hand-written last field stays in it.
    const AddressEntry shortOne = parseAddressEntry("home|Home");
    EXPECT_EQ(shortOne.description, "Home");
    EXPECT_EQ(shortOne.to, "");
    EXPECT_EQ(shortOne.privateFlag, 'Y');
    EXPECT_EQ(parseAddressEntry("a|b|c|1|Y|t|x|y").firstLine, "x|y");
}

TEST_F(AddressBook, LocalEntriesComeFirstAndCommentsAreNoEntries) {
    dir.write("qvx.adr",
              "; my friends\n\nhome|Global home|G TO|001|N|Default|N/A\njd|John|JOHN|I|Y|Internet|j@x.org\n"
              "caf\xC3\xA9|Caf\xC3\xA9|X|1|N||\n");
    dir.write("MYBBS.adr",
              "\xEF\xBB\xBF;x|comment with a bar\r\nHOME|Local home|L TO|002|Y|Rime|1234\r\nnobar line\r\n");

    const std::vector<ListedAddress> listed = listAddressEntries(files);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].listText(), "LHOME            Local home");
    EXPECT_EQ(listed[1].listText(), "Ghome            Global home");
    EXPECT_EQ(listed[2].listText(), "Gjd              John");
    // Padded by characters: the descriptions line up.
    EXPECT_EQ(listed[3].listText(), "Gcaf\xC3\xA9            Caf\xC3\xA9");

    struct Case {
        const char* tag;
        int found;
        char scope;
        const char* to;
    } cases[] = {
        {"home", 1, SCOPE_LOCAL, "L TO"},  // in both: the local one, any case
        {"JD", 1, SCOPE_GLOBAL, "JOHN"},
        {"CAF\xC3\xA9", 1, SCOPE_GLOBAL, "X"},
        {";x", 0, 0, ""},  // a comment is never an entry
        {"nobody", 0, 0, ""},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        char scope = 0;
        EXPECT_EQ(findAddressEntry(files, c.tag, &line, &scope), c.found) << c.tag;
        if (c.found) {
            EXPECT_EQ(scope, c.scope) << c.tag;
            EXPECT_EQ(parseAddressEntry(line).to, c.to) << c.tag;
        }
    }

    // Neither file there: nothing listed, nothing found.
    const AddressBookFiles none = addressBookFiles(dir.file("nowhere"), "MYBBS");
    EXPECT_TRUE(listAddressEntries(none).empty());
    EXPECT_EQ(findAddressEntry(none, "home", nullptr), 0);
}

TEST_F(AddressBook, RewriteKeepsCommentsCollapsesEmptyRunsAndBacksUp) {
    const std::string before = "; head\n\n\n\na|A|A|001|N|Default|N/A\n; between\nb|B|B|002|Y|T|x\n\n\nc|C|C|003|N|D|y";
    const std::string path = dir.write("qvx.adr", before);

    // Delete: comments kept, runs of empty lines become one, the previous
    // file is the backup, the last line (without a line end) survives.
    ASSERT_EQ(replaceAddressEntry(path, "", "B"), 0);
    EXPECT_EQ(TempDir::read(path), "; head\n\na|A|A|001|N|Default|N/A\n; between\n\nc|C|C|003|N|D|y\n");
    EXPECT_EQ(TempDir::read(dir.file("qvx.old")), before);
    EXPECT_FALSE(isRegularFile(dir.file("qvx$$adr.tmp")));

    // Change in place; a tag that is not there is appended; append never
    // glues onto a last line.
    ASSERT_EQ(replaceAddressEntry(path, "a|A2|A|001|N|Default|N/A", "A"), 0);
    ASSERT_EQ(replaceAddressEntry(path, "z|Z|Z|009|N|D|q", "missing"), 0);
    ASSERT_EQ(appendAddressEntry(path, "y|Y|Y|008|N|D|r"), 0);
    EXPECT_EQ(TempDir::read(path),
              "; head\n\na|A2|A|001|N|Default|N/A\n; between\n\nc|C|C|003|N|D|y\nz|Z|Z|009|N|D|q\ny|Y|Y|008|N|D|r\n");

    // Only the first entry of a tag is the one changed: a later one with
    // the same tag is left alone.
    const std::string twice = dir.write("twice.adr", "t|first|F|001|N|D|a\nt|second|S|002|N|D|b\n");
    ASSERT_EQ(replaceAddressEntry(twice, "", "T"), 0);
    EXPECT_EQ(TempDir::read(twice), "t|second|S|002|N|D|b\n");

    // A missing file is created by an append, without a backup.
    const std::string fresh = dir.file("MYBBS.adr");
    ASSERT_EQ(appendAddressEntry(fresh, "n|N|N|N|Y|Netmail|1:2/3"), 0);
    EXPECT_EQ(TempDir::read(fresh), "n|N|N|N|Y|Netmail|1:2/3\n");
    EXPECT_FALSE(isRegularFile(dir.file("MYBBS.old")));
}

TEST_F(AddressBook, FullDiskLeavesTheFileAndItsBackupAsTheyWere) {
    const std::string before = "a|A|A|001|N|Default|N/A\n";
    const std::string path = dir.write("qvx.adr", before);
    const std::string oldBackup = dir.write("qvx.old", "older\n");
    // Fails while writing the new text (40 bytes), and while copying the
    // backup after it.
    for (std::int64_t room : {0, 10, 30, 50}) {
        simulateDiskFull(room);
        std::string error;
        EXPECT_EQ(replaceAddressEntry(path, "b|B|B|002|N|D|x", "zz", &error), -1) << room;
        simulateDiskFull(-1);
        EXPECT_NE(error.find(room < 50 ? "Cannot write qvx.adr (disk full?)" : "Cannot write qvx.old (disk full?)"),
                  std::string::npos)
            << error;
        EXPECT_EQ(TempDir::read(path), before) << room;
        EXPECT_FALSE(isRegularFile(dir.file("qvx$$adr.tmp"))) << room;
        EXPECT_FALSE(isRegularFile(dir.file("qvx$$old.tmp"))) << room;
        EXPECT_EQ(TempDir::read(oldBackup), "older\n") << room;
    }
    // With room again the same change goes through.
    EXPECT_EQ(replaceAddressEntry(path, "b|B|B|002|N|D|x", "zz"), 0);
    EXPECT_EQ(TempDir::read(oldBackup), before);
}

TEST_F(AddressBook, FieldsThatWouldBreakTheFileAreRefused) {
    const AddressEntry good = parseAddressEntry("jd|John|John Doe|I|Y|Internet|jd@example.org");
    std::string error;
    EXPECT_TRUE(checkAddressEntry(good, &error)) << error;

    struct Case {
        const char* what;
        std::string AddressEntry::*field;
        const char* text;
        const char* message;
    } cases[] = {
        {"bar in the tag", &AddressEntry::tag, "j|d", "Tag:"},
        {"bar in the description", &AddressEntry::description, "a|b", "Description:"},
        {"line end in To", &AddressEntry::to, "John\nDoe", "To:"},
        {"carriage return in the first line", &AddressEntry::firstLine, "x\ry", "First line:"},
        {"bar in the template", &AddressEntry::templateName, "|", "Template:"},
        {"bar in the conference", &AddressEntry::conference, "1|2", "Conference:"},
        {"no tag", &AddressEntry::tag, "  ", "needs a tag"},
        {"a tag that reads as a comment", &AddressEntry::tag, ";x", "\";\""},
    };
    for (const Case& c : cases) {
        AddressEntry e = good;
        e.*c.field = c.text;
        error.clear();
        EXPECT_FALSE(checkAddressEntry(e, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(AddressBook, ConferenceFieldStandsForANumber) {
    AppConfig config;
    config.internetConference = 5;
    config.netmailConference = 6;
    AppConfig unset;
    const struct {
        const char* text;
        const AppConfig* config;
        int number;
    } cases[] = {
        {"007", &config, 7}, {"12", &config, 12}, {"i", &config, 5}, {"N", &config, 6},
        {"I", &unset, -1},   {"X", &config, -1},  {"", &config, -1}, {"99999", &config, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(addressConferenceNumber(c.text, *c.config), c.number) << c.text;
}

// ---------------------------------------------------------------------------
// The entry proposed for a sender

IndexPtr senderIndex(const char* from, const char* to, std::string text, bool replies, const char* number) {
    for (char& c : text)
        if (c == '|') c = static_cast<char>(QWK_LINE_END);
    IndexPtr index(new HeaderIndex);
    CurrentMessage& m = index->current;
    std::snprintf(m.from, sizeof m.from, "%-25s", from);
    std::snprintf(m.to, sizeof m.to, "%-25s", to);
    std::snprintf(m.number, sizeof m.number, "%-7s", number);
    m.conference = 7;
    m.text = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(m.text.get(), text.data(), text.size() + 1);
    m.textLength = static_cast<std::int32_t>(text.size());
    index->conf.replyMode = replies;
    return index;
}

TEST(SenderAddressEntry, ProposalForEachKindOfSender) {
    AppConfig config;
    config.internetConference = 20;
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        const char* text;  // '|' ends a line
        bool replies;
        const char* number;
        const char* line;  // the proposal, formatted
    } cases[] = {
        {"Internet: a Reply-To line, lower-cased", "JOHN DOE", "ME", "Hi|Reply-To: John.Doe@Example.ORG|", false, "100",
         "JD|JOHN DOE - Internet|JOHN DOE|I|Y|Internet|john.doe@example.org"},
        {"netmail: the origin line's address", "JANE ROE", "ME", "Hello||--- Editor| * Origin: Some BBS (1:234/567)|",
         false, "101", "JR|JANE ROE - Netmail|JANE ROE|N|Y|Netmail|1:234/567"},
        {"RIME: the PostLink line's site number", "BOB SMITH", "ME",
         "Text| * PostLink(tm) v1.20  HOMEBBS (#1234) : RelayNet(tm)|", false, "102",
         "BS|BOB SMITH - Rime|BOB SMITH|7|Y|Rime|1234"},
        {"public: no address in the message", "SYSOP", "ALL", "Just text.|Bye|", false, "103",
         "SYSOP|SYSOP - Public|SYSOP|7|N|Default|N/A"},
        {"own reply: To: line, Internet", "ME", "ANN LEE", "To: ann@example.org|text|", true, "12",
         "AL|ANN LEE - Internet|ANN LEE|I|Y|Internet|ann@example.org"},
        {"own reply: -> line, RIME", "ME", "ANN LEE", "->5678|text|", true, "12",
         "AL|ANN LEE - Rime|ANN LEE|12|Y|Rime|5678"},
        {"own reply: (zone:net/node), netmail", "ME", "ANN LEE", "(2:345/6)|text|", true, "12",
         "AL|ANN LEE - Netmail|ANN LEE|N|Y|Netmail|2:345/6"},
        {"own reply in the Internet conference", "ME", "ANN LEE", "@>ann@host@rest|text|", true, "20",
         "AL|ANN LEE - Internet|ANN LEE|I|Y|Internet|ann"},
        {"own reply without an address: public", "ME", "ANN LEE", "Plain text|", true, "12",
         "AL|ANN LEE - Public|ANN LEE|12|N|Default|N/A"},
    };
    for (const Case& c : cases) {
        // What an earlier message left must not be taken for this sender's.
        macroState().targetAddress = "stale@elsewhere.org";
        macroState().caseMode = 1;
        IndexPtr index = senderIndex(c.from, c.to, c.text, c.replies, c.number);
        EXPECT_EQ(formatAddressEntry(senderAddressEntry(index.get(), config)), c.line) << c.what;
        EXPECT_EQ(macroState().targetAddress, "") << c.what;
        EXPECT_EQ(macroState().caseMode, 1) << c.what;
        macroState() = MacroState{};
    }
}

TEST(SenderAddressEntry, PacketFieldsCannotBreakTheEntry) {
    // Control bytes from the packet become blanks; a "|" stays visible so
    // that the entry dialog refuses it with a message.
    AppConfig config;
    IndexPtr index = senderIndex(
        "EVIL\x0A"
        "NAME",
        "ME",
        "Reply-To: a\x0D"
        "b@x.org|",
        false, "1");
    const AddressEntry e = senderAddressEntry(index.get(), config);
    EXPECT_EQ(e.to.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(e.firstLine.find_first_of("\r\n"), std::string::npos);
    std::string error;
    EXPECT_TRUE(checkAddressEntry(e, &error)) << error;
}
}  // namespace
