// openclose_test.cpp - opening packets into the work directory and closing
// them, with the real archivers (Info-ZIP zip and unzip), packets from the
// test packet builder, error boxes seen through the test hook and the
// questions answered by the test.

#include "packet/packet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/program.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace fs = std::filesystem;
using qwkbuild::shellQuote;

namespace {

qwkbuild::PacketDesc smallPacket(const std::string& bbsId = "TESTBBS") { return twoConferencePacket(bbsId); }

// A reply message file: the title block, then one message per entry
// (true = killed).
std::string replyFileBytes(const std::vector<bool>& killed) {
    std::string bytes(128, ' ');
    bytes.replace(0, 7, "TESTBBS");
    std::uint32_t n = 1;
    for (bool k : killed) {
        qwkbuild::MessageDesc m;
        m.number = 7;
        m.to = "SYSOP";
        m.from = "TEST USER";
        m.subject = "Reply " + std::to_string(n);
        m.lines = {"My answer " + std::to_string(n)};
        m.logicalNumber = static_cast<std::uint16_t>(n++);
        m.active = k ? qwkbuild::MSG_KILLED : qwkbuild::MSG_ACTIVE;
        bytes += qwkbuild::makeHeader(m) + qwkbuild::makeText(m);
    }
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The names of the work directory's entries.
std::set<std::string> entriesOf(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Lines of `unzip -l` for an archive.
std::string archiveListing(const std::string& archive) {
    TempDir scratch;
    std::string out = scratch.file("list.txt");
    qwkbuild::runShell("unzip -l " + shellQuote(archive) + " > " + shellQuote(out));
    return TempDir::read(out);
}

class OpenClose : public ::testing::Test {
protected:
    TempDir home;
    std::string work;
    std::string replyDir;
    std::vector<DialogEvent> seen;
    int keepAnswer = 1;    // how "keep earlier replies?" is answered: 1 yes, 2 no
    int keepQuestions = 0; // times it was asked

    // The question "Previous replies exist. Keep these?" as the user answers it.
    AskUser keepQuestion() {
        return [this] {
            ++keepQuestions;
            return keepAnswer == 1;
        };
    }

    void SetUp() override {
        ASSERT_TRUE(startWindowSystemForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";

        startProgramForTests(home.path());
        const TestDirectories dirs = makeTestDirectories(home.path());
        work = dirs.work;
        replyDir = dirs.replyDir;

        setDialogHandler([this](const DialogEvent& event) {
            seen.push_back(event);
            return event.dialog ? 0 : MBID_OK;
        });
    }

    void TearDown() override { endProgramForTests(); }

    std::vector<DialogEvent> boxes() const {
        std::vector<DialogEvent> out;
        for (const DialogEvent& e : seen)
            if (!e.dialog) out.push_back(e);
        return out;
    }

    // The bookmark table a fresh full build makes for the packet's files.
    std::string freshTable(const qwkbuild::PacketDesc& desc) {
        TempDir scratch;
        qwkbuild::writePacketFiles(scratch.path(), desc);
        HeaderIndex* index = buildHeaderIndex(scratch.path(), 1, 0, "", nullptr);
        destroyHeaderIndex(index, 1);
        return TempDir::read(scratch.file("qvxbm.bin"));
    }

    // A reply packet "<replyDir><id>.rep" holding "<id>.msg".
    std::string makeReplyPacket(const std::string& id, const std::string& msgBytes) {
        TempDir staging;
        staging.write(id + ".msg", msgBytes);
        std::string rep = replyDir + id + ".rep";
        EXPECT_EQ(0, qwkbuild::runShell("zip -j -q " + shellQuote(rep) + " " + shellQuote(staging.file(id + ".msg"))));
        return rep;
    }

    // Unpacks a fresh packet and builds the full index, as opening does.
    void openPacket(const qwkbuild::PacketDesc& desc) {
        std::string packet = home.file("packets/" + desc.bbsId + ".qwk");
        fs::create_directories(home.file("packets"));
        qwkbuild::buildPacket(packet, desc);
        ASSERT_EQ(0, unpackPacket(packet));
        ASSERT_NE(g.visit.headerIndex, nullptr);
        g.visit.headerIndex = buildHeaderIndex(work, 1, 0, "", g.visit.headerIndex);
    }
};

// ---------------------------------------------------------------------------
// Unpacking

TEST_F(OpenClose, UnpacksUpperCaseNamesIndexesAndSavesTheControlFile) {
    qwkbuild::PacketDesc desc = smallPacket();
    std::string packet = home.file("TESTBBS.QWK");
    qwkbuild::buildPacket(packet, desc);
    // What the last packet left behind goes.
    writeFile(work + "/OLDBBS.msg", "old replies");
    writeFile(work + "/.hidden", "x");
    fs::create_directory(work + "/leftover");
    home.write("TESTBBS.ini", "REPLYFILE=draft\n");
    g.visit.perBbsIniLoaded = 0;

    ASSERT_EQ(0, unpackPacket(packet));

    std::set<std::string> names = entriesOf(work);
    EXPECT_EQ(names.count("OLDBBS.msg") + names.count(".hidden") + names.count("leftover"), 0u);
    for (const char* n : {"CONTROL.DAT", "MESSAGES.DAT", "000.NDX", "007.NDX", "PERSONAL.NDX"})
        EXPECT_EQ(names.count(n), 1u) << n;
    ASSERT_NE(g.visit.headerIndex, nullptr);
    EXPECT_EQ(g.visit.headerIndex->bbsId, "TESTBBS");
    EXPECT_EQ(g.visit.lastPacketPath, packet);
    EXPECT_EQ(TempDir::read(home.file("TESTBBS.Cfg")), qwkbuild::makeControl(desc));
    EXPECT_EQ(g.visit.perBbsIniLoaded, 1);
    EXPECT_EQ(g.config->textRF, "draft");
    EXPECT_TRUE(boxes().empty());
}

// A packet that carries a reply file of its own (or a bookmark file) has it
// removed: it is never packed and sent as the user's replies.
TEST_F(OpenClose, ReplyFileBroughtByThePacketIsNeverSent) {
    qwkbuild::PacketDesc desc = smallPacket();
    desc.extraFiles = {{"TESTBBS.msg", std::string(128, ' ') + replyFileBytes({false}).substr(128)},
                       {"qvxbm.bin", "not ours"}};
    openPacket(desc);
    EXPECT_TRUE(findFileCaseless(work + "/TESTBBS.msg").empty());
    EXPECT_FALSE(fs::exists(work + "/qvxbm.bin") && TempDir::read(work + "/qvxbm.bin") == "not ours");
    EXPECT_EQ(0, packReplies(g.visit.headerIndex));
    EXPECT_FALSE(fs::exists(replyDir + "TESTBBS.rep"));
}

TEST_F(OpenClose, PacketWithoutIndexFilesGetsThemAndAFreshBookmarkFile) {
    qwkbuild::PacketDesc desc = smallPacket();
    desc.indexFormat = qwkbuild::IndexFormat::None;
    std::string packet = home.file("TESTBBS.QWK");
    qwkbuild::buildPacket(packet, desc);

    ASSERT_EQ(0, unpackPacket(packet));
    std::vector<FoundFile> found;
    searchDirectory((work + "/*.ndx").c_str(), FILE_NORMAL, found);
    std::set<std::string> ndx;
    for (const FoundFile& f : found) ndx.insert(f.name);
    EXPECT_TRUE(ndx.count("000.NDX") && ndx.count("007.NDX")) << "index files made from the message file";
    EXPECT_FALSE(fs::exists(work + "/qvxbm.bin")) << "the full build that follows starts the table";

    g.visit.headerIndex = buildHeaderIndex(work, 1, 0, "", g.visit.headerIndex);
    EXPECT_EQ(g.visit.headerIndex->totalMessages, 2);
    EXPECT_TRUE(g.visit.headerIndex->bookmarks.present);
}

// Whatever the archive holds that is not a regular file is gone before the
// reader writes: the marks restored from the packet and a status write land
// in the work directory, never through a link.
TEST_F(OpenClose, ArchiveLinksAndDirectoriesAreRemovedBeforeAnyWrite) {
    const std::string outsideFile = home.write("outside/victim.bin", "precious");
    const std::string outsideDir = home.file("outside");
    struct Case {
        const char* what;
        std::string makeEntry;  // shell command run in the staging directory
    } cases[] = {
        {"link named like the bookmark file", "ln -s " + shellQuote(outsideFile) + " qvxbm.bin"},
        {"dangling link named like the bookmark file",
         "ln -s " + shellQuote(home.file("outside/new.bin")) + " qvxbm.bin"},
        {"link to a directory outside", "ln -s " + shellQuote(outsideDir) + " SUBDIR"},
        {"directory with a file in it", "mkdir -p SUB/deeper && echo x > SUB/deeper/FILE.TXT"},
        {"directory named like the bookmark file", "mkdir qvxbm.bin && echo x > qvxbm.bin/x"},
        {"read-only directories", "mkdir -p RO/inner && echo x > RO/inner/f && chmod 555 RO/inner RO"},
    };
    qwkbuild::PacketDesc desc = smallPacket();
    const std::string table = freshTable(desc);
    ASSERT_FALSE(table.empty());
    g.config->keepMarksWithPacket = 1;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir staging;
        qwkbuild::writePacketFiles(staging.path(), desc);
        ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(staging.path()) + " && " + c.makeEntry));
        std::string packet = home.file("HOSTILE.QWK");
        fs::remove(packet);
        ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(staging.path()) + " && zip -q -r -y " + shellQuote(packet) +
                                        " ."));
        qwkbuild::runShell("chmod -R u+w " + shellQuote(staging.path()));  // so that it can be removed
        ASSERT_EQ(0, writeBinaryAttribute(packet.c_str(), "QVX.BM", table.data(), table.size()));

        ASSERT_EQ(0, unpackPacket(packet));
        for (const auto& e : fs::directory_iterator(work))
            EXPECT_TRUE(fs::is_regular_file(e.symlink_status())) << e.path();
        EXPECT_EQ(fs::exists(work + "/qvxbm.bin"), true) << "the marks came back as a file of ours";

        g.visit.headerIndex = buildHeaderIndex(work, 1, 0, "", g.visit.headerIndex);
        ASSERT_TRUE(g.visit.headerIndex->bookmarks.present);
        bookmarkSet(g.visit.headerIndex, 1, 0x01);
        setStatus(g.visit.headerIndex, -1);

        EXPECT_EQ(TempDir::read(outsideFile), "precious");
        EXPECT_EQ(entriesOf(outsideDir), std::set<std::string>{"victim.bin"});
        EXPECT_EQ(boxes().size(), 0u);
    }
}

TEST_F(OpenClose, FailedUnpackIsShownAndReturned) {
    std::string packet = home.write("BROKEN.QWK", "this is no zip archive at all");
    EXPECT_NE(0, unpackPacket(packet));
    std::vector<DialogEvent> b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].text.rfind("The archive is damaged or no zip archive.\nCommand failed (erc=9", 0), 0u) << b[0].text;
    EXPECT_NE(b[0].text.find("unzip -o -qq"), std::string::npos) << b[0].text;
    EXPECT_EQ(g.visit.headerIndex, nullptr);
    EXPECT_FALSE(fs::exists(home.file("TESTBBS.Cfg")));
}

// ---------------------------------------------------------------------------
// Earlier reply packets

// A reply packet that another reader named in upper case is still the
// board's earlier reply packet.
TEST_F(OpenClose, EarlierReplyPacketFoundInAnyCase) {
    const std::string msg = replyFileBytes({false});
    std::string rep = makeReplyPacket("TESTBBS", msg);
    std::string upper = replyDir + "TESTBBS.REP";
    fs::rename(rep, upper);
    g.config->autoKeepReplies = 1;
    EXPECT_EQ(0, restorePreviousReplies("TESTBBS", keepQuestion()));
    EXPECT_EQ(TempDir::read(work + "/TESTBBS.msg"), msg);
}

TEST_F(OpenClose, EarlierReplyPacketKeptOrDeleted) {
    struct Case {
        const char* what;
        bool present;        // there is an earlier reply packet
        int autoKeep;
        int answer;          // to the question
        bool broken;         // the reply packet is no archive
        int dialogs;         // times the question was asked
        bool msgUnpacked;
        bool repKept;
        bool failed;
    } cases[] = {
        {"none: nothing asked", false, 0, 1, false, 0, false, false, false},
        {"asked, kept", true, 0, 1, false, 1, true, true, false},
        {"asked, deleted", true, 0, 2, false, 1, false, false, false},
        {"kept without asking", true, 1, 2, false, 0, true, true, false},
        {"kept but cannot be unpacked", true, 1, 1, true, 0, false, true, true},
    };
    const std::string msg = replyFileBytes({false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        keepQuestions = 0;
        fs::remove(work + "/TESTBBS.msg");
        std::string rep = replyDir + "TESTBBS.rep";
        if (c.broken) writeFile(rep, "garbage");
        else if (c.present) makeReplyPacket("TESTBBS", msg);
        g.config->autoKeepReplies = c.autoKeep;
        keepAnswer = c.answer;

        int rc = restorePreviousReplies("TESTBBS", keepQuestion());
        EXPECT_EQ(rc != 0, c.failed);
        EXPECT_EQ(keepQuestions, c.dialogs);
        EXPECT_EQ(fs::exists(work + "/TESTBBS.msg"), c.msgUnpacked);
        if (c.msgUnpacked) {
            EXPECT_EQ(TempDir::read(work + "/TESTBBS.msg"), msg);
        }
        EXPECT_EQ(fs::exists(rep), c.repKept);
        EXPECT_EQ(boxes().size(), c.failed ? 1u : 0u);
        fs::remove(rep);
    }
}

// The restore of an earlier reply packet takes only its reply file: a
// control file or bookmark file in it never replaces the packet's own.
// The board's name is never a pattern: a board called "*" gets its own
// reply packet, not every board's.
TEST_F(OpenClose, EarlierReplyPacketGivesOnlyItsReplyFile) {
    struct Case {
        const char* bbsId;
        bool upperCaseMember;  // another reader's "ID.MSG"
    } cases[] = {{"TESTBBS", false}, {"TESTBBS", true}, {"*", false}, {"[A]?", false}};
    g.config->autoKeepReplies = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bbsId) + (c.upperCaseMember ? " upper" : ""));
        seen.clear();
        fs::remove_all(work);
        fs::remove_all(replyDir);
        makeDirectory(work);
        makeDirectory(replyDir);
        const std::string id = c.bbsId;
        qwkbuild::writePacketFiles(work, smallPacket(id));
        const std::string control = TempDir::read(work + "/CONTROL.DAT");
        const std::string msg = replyFileBytes({false});

        TempDir staging;
        staging.write(c.upperCaseMember ? "TESTBBS.MSG" : id + ".msg", msg);
        staging.write("CONTROL.DAT", "EVIL\n");
        staging.write("qvxbm.bin", "evil marks");
        const std::string rep = replyDir + id + ".rep";
        ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(staging.path()) + " && zip -q " + shellQuote(rep) + " *"));
        // Another board's reply packet that a pattern would match too.
        makeReplyPacket("AX", replyFileBytes({false, false}));

        EXPECT_EQ(0, restorePreviousReplies(id, keepQuestion()));
        EXPECT_EQ(TempDir::read(work + "/" + id + ".msg"), msg);
        EXPECT_EQ(TempDir::read(work + "/CONTROL.DAT"), control);
        EXPECT_FALSE(fs::exists(work + "/qvxbm.bin"));
        EXPECT_FALSE(fs::exists(work + "/AX.msg"));
        for (const auto& e : fs::directory_iterator(work)) EXPECT_TRUE(fs::is_regular_file(e.symlink_status())) << e.path();
        EXPECT_TRUE(boxes().empty());
    }
}

// Names handed to unzip stand only for themselves; an option-like name
// is no option.
TEST_F(OpenClose, ArchiveArgumentsAreNoPatterns) {
    struct Case {
        const char* command;
        const char* path;
        const char* argument;
    } cases[] = {
        {"unzip -o", "/r/*.rep", "/r/[*].rep"},
        {"unzip -o", "/r/a?[b].rep", "/r/a[?][[]b].rep"},
        {"unzip -o", "-m.qwk", "./-m.qwk"},
        {"zip -j", "/r/*.rep", "/r/*.rep"},  // zip takes an existing name as it stands
        {"/usr/bin/unzip", "x*.qwk", "x[*].qwk"},
    };
    for (const Case& c : cases) EXPECT_EQ(archiveArgument(c.command, c.path), c.argument) << c.command << " " << c.path;
}

// A special file named as a packet is refused before anything runs or is
// deleted; an encrypted packet fails at once (no password is asked for on
// a terminal) and the box says why.
TEST_F(OpenClose, SpecialAndEncryptedPacketsFailAtOnceWithAReason) {
    writeFile(work + "/Control.Dat", "kept");
    const std::string fifo = home.file("FIFO.QWK");
    ASSERT_EQ(0, qwkbuild::runShell("mkfifo " + shellQuote(fifo)));
    EXPECT_NE(0, unpackPacket(fifo));
    EXPECT_EQ(TempDir::read(work + "/Control.Dat"), "kept");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("not a regular file"), std::string::npos) << boxes()[0].text;

    seen.clear();
    TempDir staging;
    qwkbuild::writePacketFiles(staging.path(), smallPacket());
    const std::string packet = home.file("SECRET.QWK");
    ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(staging.path()) + " && zip -q -P secret " + shellQuote(packet) +
                                    " *"));
    EXPECT_NE(0, unpackPacket(packet));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("encrypted"), std::string::npos) << boxes()[0].text;
}

// A packet that would unpack to more than the limit (or the free space)
// is refused before the work directory is touched; the size comes from the
// zip's own directory, zip64 records included.
TEST_F(OpenClose, PacketBeyondTheUnpackLimitIsRefused) {
    TempDir staging;
    qwkbuild::writePacketFiles(staging.path(), smallPacket());
    staging.write("BIG.TXT", std::string(3 << 20, '\0'));
    const std::string packet = home.file("BIG.QWK");
    ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(staging.path()) + " && zip -q " + shellQuote(packet) + " *"));
    std::int64_t members = 0;
    for (const auto& e : fs::directory_iterator(staging.path())) members += static_cast<std::int64_t>(e.file_size());
    EXPECT_EQ(zipUnpackedSize(packet), members);
    EXPECT_EQ(zipUnpackedSize(home.write("NOZIP.QWK", "no archive")), -1);
    const std::string zip64 = home.file("Z64.QWK");
    ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(staging.path()) + " && printf 'x' | zip -q -fz " +
                                    shellQuote(zip64) + " -"));
    EXPECT_EQ(zipUnpackedSize(zip64), 1);

    writeFile(work + "/Control.Dat", "kept");
    g.config->unpackLimitMB = 2;
    EXPECT_NE(0, unpackPacket(packet));
    EXPECT_EQ(TempDir::read(work + "/Control.Dat"), "kept");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("more than the limit of 2 MB"), std::string::npos) << boxes()[0].text;

    g.config->unpackLimitMB = 4;
    EXPECT_EQ(0, unpackPacket(packet));
}

TEST_F(OpenClose, FailuresAreSaidInWords) {
    struct Case {
        const char* command;
        int code;
        const char* words;
    } cases[] = {
        {"no-such-archiver -x", -1, "the program no-such-archiver was not found"},
        {"unzip -o", 3, "the archive is damaged"},
        {"unzip -o", 9, "the archive is damaged or no zip archive"},
        {"unzip -o", 5, "the archive is encrypted: no password can be asked for"},
        {"unzip -o", 50, "the disk is full"},
        {"unzip -o", 82, "the archive is encrypted or packed in a way unzip cannot read"},
        {"zip -j", 15, "the reply packet could not be written (is the disk full?)"},
        {"myzip", 7, "it ended with code 7"},
        {"myzip", 128 + 9, "it was stopped (signal 9)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeCommandFailure(c.command, c.code, home.path()), c.words) << c.command << " " << c.code;
    EXPECT_EQ(commandFailureText("unzip -o", 3, "/p/X.QWK", home.path()),
              "The archive is damaged.\nCommand failed (erc=3):\n\"unzip -o /p/X.QWK\"");
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(OpenClose, CloseWithRepliesPacksThemAndCleansUp) {
    struct Case {
        int keepMarks;
        const char* bbsId;  // "-m": a name the archiver must not take for options
        const char* replyName;  // the reply file's name in the work directory
    } cases[] = {{0, "TESTBBS", "TESTBBS.msg"}, {1, "TESTBBS", "TESTBBS.msg"}, {0, "-m", "-m.msg"},
                 {0, "TESTBBS", "TESTBBS.MSG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.replyName) + " keepMarks " + std::to_string(c.keepMarks));
        const std::string id = c.bbsId;
        const std::string replyName = c.replyName;
        const std::string rep = replyDir + id + ".rep";
        fs::remove(rep);
        g.config->keepMarksWithPacket = c.keepMarks;
        g.config->keepReplyCopies = 1;
        openPacket(smallPacket(id));
        writeFile(work + "/" + replyName, replyFileBytes({false, true, false}));
        writeFile(work + "/replysrc.wip", "reply source");
        g.visit.headerIndex = buildHeaderIndex(work, 1, 0, "", g.visit.headerIndex);  // opens the reply file, as reading does
        g.visit.headerIndex->repliesChanged = true;

        ASSERT_EQ(0, packReplies(g.visit.headerIndex));
        EXPECT_NE(archiveListing(rep).find(" " + replyName), std::string::npos) << archiveListing(rep);
        const std::string packed = TempDir::read(work + "/" + replyName);
        EXPECT_EQ(packed.size(), replyFileBytes({false, false}).size()) << "the killed reply was dropped";
        EXPECT_EQ(packed.find("Reply 2"), std::string::npos);
        EXPECT_NE(packed.find("Reply 3"), std::string::npos);
        EXPECT_EQ(TempDir::read(replyDir + id + ".rip"), packed);
        EXPECT_EQ(TempDir::read(replyDir + id + ".src"), "reply source");
        EXPECT_FALSE(readAttribute(rep.c_str(), "REP.SEQ").empty());
        EXPECT_EQ(readReplyCount(rep.c_str()), c.keepMarks ? 2 : -1);

        destroyHeaderIndex(g.visit.headerIndex, 1);
        g.visit.headerIndex = nullptr;
        EXPECT_EQ(0, cleanWorkDir());
        EXPECT_TRUE(entriesOf(work).empty());
        EXPECT_TRUE(boxes().empty());
    }
}

TEST_F(OpenClose, CloseWithEveryReplyKilledRetiresTheOldReplyPacket) {
    g.config->keepReplyCopies = 1;
    const std::string rep = makeReplyPacket("TESTBBS", replyFileBytes({false}));
    const std::string oldBytes = TempDir::read(rep);
    openPacket(smallPacket());
    writeFile(work + "/TESTBBS.msg", replyFileBytes({true, true}));
    g.visit.headerIndex = buildHeaderIndex(work, 1, 0, "", g.visit.headerIndex);
    g.visit.headerIndex->repliesChanged = true;

    ASSERT_EQ(0, packReplies(g.visit.headerIndex));
    EXPECT_FALSE(fs::exists(rep));
    EXPECT_EQ(TempDir::read(replyDir + "TESTBBS.old"), oldBytes);
    EXPECT_FALSE(fs::exists(replyDir + "TESTBBS.rip"));
}

TEST_F(OpenClose, FailedPackKeepsTheRepliesAndTheEarlierPacket) {
    const std::string rep = makeReplyPacket("TESTBBS", replyFileBytes({false}));
    const std::string oldBytes = TempDir::read(rep);
    openPacket(smallPacket());
    const std::string replies = replyFileBytes({false, false});
    writeFile(work + "/TESTBBS.msg", replies);
    g.visit.headerIndex = buildHeaderIndex(work, 1, 0, "", g.visit.headerIndex);
    g.visit.headerIndex->repliesChanged = true;
    g.config->packCommand = "false";

    EXPECT_NE(0, packReplies(g.visit.headerIndex));
    EXPECT_EQ(TempDir::read(rep), oldBytes);
    EXPECT_EQ(TempDir::read(work + "/TESTBBS.msg"), replies);
}

TEST_F(OpenClose, CleanWorkDirRefusesWithoutControlFileAndAtHome) {
    struct Case {
        const char* what;
        std::string dir;
        const char* workDirName;  // as configured
        bool control;
        int expected;
    } cases[] = {
        {"work directory without a control file", work, "tmp$$", false, -1},
        {"the home directory", home.path(), ".", true, -2},
        {"the home directory, named with a slash", home.path(), "./", true, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.dir + "/keep.txt", "mine");
        if (c.control) writeFile(c.dir + "/Control.Dat", "x");
        g.config->workDir = c.workDirName;
        EXPECT_EQ(c.expected, cleanWorkDir());
        EXPECT_EQ(TempDir::read(c.dir + "/keep.txt"), "mine");
    }
}

// ---------------------------------------------------------------------------
// Replies that never reached a reply packet

// The replies of the reply file in a reply packet, by subject, in order.
std::vector<std::string> packedSubjects(const std::string& rep, const std::string& member) {
    TempDir out;
    if (qwkbuild::runShell("cd " + shellQuote(out.path()) + " && unzip -qq -o " + shellQuote(rep)) != 0) return {};
    const std::string bytes = TempDir::read(out.file(member));
    std::vector<std::string> subjects;
    for (std::size_t at = 128; at + 128 <= bytes.size();) {
        std::string subject = bytes.substr(at + 71, 25);
        subject.erase(subject.find_last_not_of(' ') + 1);
        subjects.push_back(subject);
        const int blocks = std::atoi(bytes.substr(at + 116, 6).c_str());
        if (blocks <= 0) break;
        at += static_cast<std::size_t>(blocks) * 128;
    }
    return subjects;
}

// Replies left in the work directory (the program ended before the close,
// or the close could not pack them) go into the reply packet before the
// work directory is emptied: when the user answers "No" to using the open
// packet, and when another packet or board is opened.
TEST_F(OpenClose, UnsentRepliesArePackedBeforeTheWorkDirectoryIsEmptied) {
    struct Case {
        const char* what;
        int how;  // 0: "No" to the open packet; 1: another packet opened; 2: replies without a packet
    } cases[] = {{"no to the open packet", 0}, {"another packet opened", 1}, {"another board chosen", 2}};
    qwkbuild::PacketDesc other = smallPacket("OTHER");
    home.write("OTHER.Cfg", qwkbuild::makeControl(other));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        fs::remove(replyDir + "TESTBBS.rep");
        qwkbuild::writePacketFiles(work, smallPacket());
        writeFile(work + "/TESTBBS.msg", replyFileBytes({false, true, false}));
        if (c.how == 0) {
            EXPECT_EQ(0, forgetOpenPacket());
            EXPECT_EQ(PACKET_NONE, probeOpenPacket());
        } else if (c.how == 1) {
            std::string packet = home.file("OTHER.QWK");
            qwkbuild::buildPacket(packet, other);
            EXPECT_EQ(0, unpackPacket(packet));
        } else {
            EXPECT_EQ(1, openWithoutPacket("OTHER.Cfg", 1, keepQuestion()));
        }
        EXPECT_EQ(packedSubjects(replyDir + "TESTBBS.rep", "TESTBBS.msg"),
                  (std::vector<std::string>{"Reply 1", "Reply 3"}));
        EXPECT_FALSE(readAttribute((replyDir + "TESTBBS.rep").c_str(), "REP.SEQ").empty());
        EXPECT_TRUE(boxes().empty());
        if (c.how != 0) {
            EXPECT_FALSE(fs::exists(work + "/TESTBBS.msg"));
        }
    }
}

// Leftover replies go where their board's own configuration file says:
// its reply directory and its packer, both for packing and for keeping
// them aside; the configuration in use is left as it was.
TEST_F(OpenClose, UnsentRepliesFollowTheBoardsOwnSettings) {
    const std::string boardDir = home.file("board-up/");
    makeDirectory(boardDir);
    struct Case {
        const char* what;
        std::string boardIni;   // TESTBBS.ini; "" none
        std::string packer;     // the main configuration's
        std::string packetDir;  // where the reply packet is expected
        std::string asideDir;   // where the replies are kept aside; "" packed
    } cases[] = {
        {"no board file", "", "zip -j -q", replyDir, ""},
        {"another board's file", "", "zip -j -q", replyDir, ""},
        {"board reply directory", "REPLYPATH=" + boardDir + "\n", "zip -j -q", boardDir, ""},
        {"board packer", "ZIPPER=zip -j -q\n", "no-such-packer", replyDir, ""},
        {"board directory, no packer", "REPLYPATH=" + boardDir + "\n", "no-such-packer", "", boardDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        for (const std::string& dir : {replyDir, boardDir})
            for (const char* name : {"TESTBBS.rep", "TESTBBS.msg"}) fs::remove(dir + name);
        fs::remove(home.file("TESTBBS.ini"));
        fs::remove(home.file("OTHER.ini"));
        if (!c.boardIni.empty()) home.write("TESTBBS.ini", c.boardIni);
        if (std::string(c.what) == "another board's file") home.write("OTHER.ini", "REPLYPATH=" + boardDir + "\n");
        g.config->packCommand = c.packer;
        qwkbuild::writePacketFiles(work, smallPacket());
        const std::string replies = replyFileBytes({false, false});
        writeFile(work + "/TESTBBS.msg", replies);

        EXPECT_EQ(0, forgetOpenPacket());
        if (c.asideDir.empty()) {
            EXPECT_EQ(packedSubjects(c.packetDir + "TESTBBS.rep", "TESTBBS.msg"),
                      (std::vector<std::string>{"Reply 1", "Reply 2"}));
            EXPECT_TRUE(boxes().empty());
        } else {
            EXPECT_EQ(TempDir::read(c.asideDir + "TESTBBS.msg"), replies);
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_NE(boxes()[0].text.find("Unsent replies kept as"), std::string::npos) << boxes()[0].text;
        }
        for (const std::string& dir : {replyDir, boardDir})
            EXPECT_EQ(dir == c.packetDir, fs::exists(dir + "TESTBBS.rep")) << dir;
        EXPECT_EQ(g.config->replyDir, replyDir);
        EXPECT_EQ(g.config->packCommand, c.packer);
    }
}

// A reply file already packed (older than the reply packet: unpacked from
// it, or packed by a close that was cut short) is not packed again.
TEST_F(OpenClose, PackedRepliesAreNotPackedAgain) {
    const std::string rep = makeReplyPacket("TESTBBS", replyFileBytes({false}));
    const std::string before = TempDir::read(rep);
    writeFile(work + "/TESTBBS.msg", replyFileBytes({false, false}));
    fs::last_write_time(work + "/TESTBBS.msg", fs::last_write_time(rep) - std::chrono::hours(1));
    g.config->packCommand = "false";  // would fail if it ran
    EXPECT_EQ(0, packUnsentReplies());
    EXPECT_EQ(TempDir::read(rep), before);
    EXPECT_TRUE(boxes().empty());
}

// Replies that cannot be packed (no packer) are kept aside beside the reply
// packets, with a box that says where; opening that board again brings
// them back without a question, and they are packed at its close. When
// they can be neither packed nor kept, the work directory stays whole.
TEST_F(OpenClose, UnpackableRepliesAreKeptAsideAndComeBack) {
    const std::string replies = replyFileBytes({false, false});
    qwkbuild::writePacketFiles(work, smallPacket());
    writeFile(work + "/TESTBBS.msg", replies);
    makeReplyPacket("TESTBBS", replyFileBytes({false}));  // older: superseded by the unsent ones
    fs::last_write_time(replyDir + "TESTBBS.rep", fs::last_write_time(work + "/TESTBBS.msg") - std::chrono::hours(1));
    g.config->packCommand = "no-such-packer";

    EXPECT_EQ(0, forgetOpenPacket());
    EXPECT_EQ(TempDir::read(replyDir + "TESTBBS.msg"), replies);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("no-such-packer was not found"), std::string::npos) << boxes()[0].text;

    // Opening the board again: the kept replies come back, not asked about.
    g.config->packCommand = "zip -j -q";
    keepQuestions = 0;
    openPacket(smallPacket());
    EXPECT_EQ(0, restorePreviousReplies("TESTBBS", keepQuestion()));
    EXPECT_EQ(keepQuestions, 0);
    EXPECT_EQ(TempDir::read(work + "/TESTBBS.msg"), replies);
    EXPECT_FALSE(fs::exists(replyDir + "TESTBBS.msg"));
    g.visit.headerIndex = buildHeaderIndex(work, 1, 0, "", g.visit.headerIndex);
    ASSERT_EQ(0, packReplies(g.visit.headerIndex));
    EXPECT_EQ(packedSubjects(replyDir + "TESTBBS.rep", "TESTBBS.msg"),
              (std::vector<std::string>{"Reply 1", "Reply 2"}));

    // Neither packed nor kept: nothing is emptied, the packet stays open.
    destroyHeaderIndex(g.visit.headerIndex, 1);
    g.visit.headerIndex = nullptr;
    seen.clear();
    writeFile(work + "/TESTBBS.msg", replies);
    fs::remove(replyDir + "TESTBBS.rep");
    g.config->packCommand = "no-such-packer";
    g.config->replyDir = home.file("missing/dir/");
    EXPECT_EQ(-1, forgetOpenPacket());
    EXPECT_EQ(PACKET_WITH_REPLIES, probeOpenPacket());
    std::string packet = home.file("OTHER.QWK");
    qwkbuild::buildPacket(packet, smallPacket("OTHER"));
    EXPECT_NE(0, unpackPacket(packet));
    EXPECT_EQ(TempDir::read(work + "/TESTBBS.msg"), replies);
}

// TODOOR.EXT (a QWKE door's requests) goes wherever the reply file goes: a
// packet cannot bring one; an earlier reply packet that is kept gives it
// back; requests alone, left by a visit that never closed, are packed; when
// nothing can pack them they are kept aside and come back with the replies.
TEST_F(OpenClose, DoorRequestFileTravelsWithTheReplyFile) {
    const std::string requests = "AREA 7 D\r\n";
    const std::string titleOnly = replyFileBytes({});
    std::string listing;

    // Brought by a packet: removed before anything reads it.
    qwkbuild::PacketDesc desc = smallPacket();
    desc.extraFiles = {{"TODOOR.EXT", "AREA 1 D\r\n"}};
    openPacket(desc);
    EXPECT_FALSE(fs::exists(work + "/TODOOR.EXT"));

    // An earlier reply packet with requests, kept: both come back.
    {
        TempDir staging;
        staging.write("TESTBBS.msg", replyFileBytes({false}));
        staging.write("TODOOR.EXT", requests);
        ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(staging.path()) + " && zip -q " +
                                        shellQuote(replyDir + "TESTBBS.rep") + " TESTBBS.msg TODOOR.EXT"));
    }
    ASSERT_EQ(0, restorePreviousReplies("TESTBBS", keepQuestion()));
    EXPECT_EQ(TempDir::read(work + "/TODOOR.EXT"), requests);
    fs::remove(replyDir + "TESTBBS.rep");

    // Requests alone, from a visit that never closed: packed at the next start.
    writeFile(work + "/TESTBBS.msg", titleOnly);
    EXPECT_EQ(0, packUnsentReplies());
    listing = archiveListing(replyDir + "TESTBBS.rep");
    EXPECT_NE(listing.find(" TODOOR.EXT"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" TESTBBS.msg"), std::string::npos) << listing;
    fs::remove(replyDir + "TESTBBS.rep");

    // No packer: kept aside beside the replies, and back at the next opening.
    g.config->packCommand = "no-such-packer";
    EXPECT_EQ(0, forgetOpenPacket());
    EXPECT_EQ(TempDir::read(replyDir + "TESTBBS.ext"), requests);
    EXPECT_FALSE(fs::exists(work + "/TODOOR.EXT"));
    g.config->packCommand = "zip -j -q";
    openPacket(smallPacket());
    ASSERT_EQ(0, restorePreviousReplies("TESTBBS", keepQuestion()));
    EXPECT_EQ(TempDir::read(work + "/TODOOR.EXT"), requests);
    EXPECT_FALSE(fs::exists(replyDir + "TESTBBS.ext"));
    g.visit.headerIndex = buildHeaderIndex(work, 1, 0, "", g.visit.headerIndex);
    ASSERT_EQ(0, packReplies(g.visit.headerIndex));
    listing = archiveListing(replyDir + "TESTBBS.rep");
    EXPECT_NE(listing.find(" TODOOR.EXT"), std::string::npos) << listing;
}

// Killed at any step of the close, no reply is lost or sent twice: what
// the next start does with the work directory (here "No" to using it, then
// a new packet) leaves each reply once in the reply packet.
TEST_F(OpenClose, KillAtAnyStepOfTheCloseLosesAndDoublesNoReply) {
    const char* points[] = {"pass.written", "replace.synced", "close.packed", "close.counters", "marks.written",
                            "clean.halfway"};
    g.config->keepMarksWithPacket = 1;
    for (const char* point : points) {
        SCOPED_TRACE(point);
        fs::remove(replyDir + "TESTBBS.rep");
        openPacket(smallPacket());
        writeFile(work + "/TESTBBS.msg", replyFileBytes({false, true, false}));
        g.visit.headerIndex = buildHeaderIndex(work, 1, 0, "", g.visit.headerIndex);
        g.visit.headerIndex->repliesChanged = true;
        g.visit.headerIndex->marksChanged = true;
        bookmarkSet(g.visit.headerIndex, 1, 0x01);
        ASSERT_TRUE(killedAt(point, [&] {
            if (std::string(point) == "marks.written") setStatus(g.visit.headerIndex, -1);
            packReplies(g.visit.headerIndex);
            destroyHeaderIndex(g.visit.headerIndex, 1);
            g.visit.headerIndex = nullptr;
            cleanWorkDir();
        }));
        destroyHeaderIndex(g.visit.headerIndex, 1);
        g.visit.headerIndex = nullptr;

        // The next start.
        if (probeOpenPacket() != PACKET_NONE) {
            EXPECT_EQ(0, forgetOpenPacket());
        }
        std::string packet = home.file("OTHER.QWK");
        qwkbuild::buildPacket(packet, smallPacket("OTHER"));
        ASSERT_EQ(0, unpackPacket(packet));
        EXPECT_EQ(packedSubjects(replyDir + "TESTBBS.rep", "TESTBBS.msg"),
                  (std::vector<std::string>{"Reply 1", "Reply 3"}));
        EXPECT_TRUE(boxes().empty());
    }
}

// ---------------------------------------------------------------------------
// Replies without a packet

TEST_F(OpenClose, ReplyPacketChosenSetsUpTheWorkDirectoryWithoutAsking) {
    qwkbuild::PacketDesc desc = smallPacket("MYBBS");
    home.write("MYBBS.Cfg", qwkbuild::makeControl(desc));
    const std::string msg = replyFileBytes({false});
    const std::string rep = makeReplyPacket("MYBBS", msg);
    writeFile(work + "/MESSAGES.DAT", "another board's messages");
    g.config->autoKeepReplies = 0;
    const std::string before = currentDirectory();

    ASSERT_EQ(1, openWithoutPacket(savedControlNameOf(rep), 0, keepQuestion()));
    EXPECT_TRUE(seen.empty() && keepQuestions == 0) << "no question, no error";
    EXPECT_EQ(currentDirectory(), before) << "the work directory is reached by its path";
    EXPECT_EQ(TempDir::read(work + "/Control.Dat"), qwkbuild::makeControl(desc));
    EXPECT_EQ(TempDir::read(work + "/MYBBS.msg"), msg);
    EXPECT_FALSE(fs::exists(work + "/MESSAGES.DAT"));
    EXPECT_EQ(g.visit.replyOnlyMode, 1);
    EXPECT_EQ(g.visit.replyOnEntry, 0);
    EXPECT_EQ(g.config->autoKeepReplies, 0);
    EXPECT_TRUE(fs::exists(rep));

    // A board without a saved control file: told, and nothing set up.
    EXPECT_EQ(0, openWithoutPacket(savedControlNameOf(makeReplyPacket("NOCFG", msg)), 0, keepQuestion()));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("NOCFG"), std::string::npos);
    EXPECT_FALSE(fs::exists(work + "/NOCFG.msg"));
    EXPECT_EQ(g.visit.replyOnlyMode, 0);
}

// ---------------------------------------------------------------------------
// What the work directory holds at start

TEST_F(OpenClose, ReplyPacketNamesAndOpenPacketProbe) {
    struct {
        const char* name;
        int reply;
    } cases[] = {{"LAKE.REP", 1}, {"lake.rep", 1}, {"x.Rep1", 1}, {"x.qwk", 0}, {"rep", 0}, {"a.rep/b", 0}};
    for (const auto& c : cases) EXPECT_EQ(c.reply, isReplyPacketName(c.name)) << c.name;

    EXPECT_EQ(PACKET_NONE, probeOpenPacket());
    home.write("tmp$$/CONTROL.DAT", "x\n");
    EXPECT_EQ(PACKET_OPEN, probeOpenPacket());
    home.write("tmp$$/LAKE.MSG", "x");
    EXPECT_EQ(PACKET_WITH_REPLIES, probeOpenPacket());
}

// ---------------------------------------------------------------------------
// The user's hook

TEST_F(OpenClose, HookGetsThePacketPathAsOneArgument) {
    const std::string out = home.file("hook.out");
    home.write("savevcs.sh", "printf '%s' \"$1\" > " + shellQuote(out) + "\n");
    g.visit.lastPacketPath = home.file("odd $(touch pwned) 'name'.qwk");
    runPacketHook();
    for (int i = 0; i < 200 && TempDir::read(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(TempDir::read(out), g.visit.lastPacketPath);
    EXPECT_FALSE(fs::exists(work + "/pwned"));
}

}  // namespace
