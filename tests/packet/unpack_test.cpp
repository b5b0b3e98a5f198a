// unpack_test.cpp - the built-in unpacker and packer ("internal"): hostile
// archives made with libarchive or patched by hand, packets compared with
// what Info-ZIP unzip makes of them, and reply packets read back by unzip.
#include "packet/packet.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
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

struct Member {
    Member(std::string n, std::string d, unsigned t = AE_IFREG, std::string link = {})
        : name(std::move(n)), data(std::move(d)), type(t), linkTarget(std::move(link)) {}
    std::string name;
    std::string data;
    unsigned type;
    std::string linkTarget;  // symbolic links
};

// A ZIP archive written by libarchive with exactly these members, names as
// given (Info-ZIP's zip would clean them up).
void writeZip(const std::string& path, const std::vector<Member>& members) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(ARCHIVE_OK, archive_write_open_filename(a, path.c_str()));
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0644);
        if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.linkTarget.c_str());
        archive_entry_set_size(e, m.type == AE_IFREG ? static_cast<la_int64_t>(m.data.size()) : 0);
        ASSERT_EQ(ARCHIVE_OK, archive_write_header(a, e)) << m.name << ": " << archive_error_string(a);
        if (m.type == AE_IFREG) archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::uint32_t get32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t get16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Rewrites a field of the headers of one member of a zip archive: in its
// local header (offset localAt) and in its central directory entry
// (offset centralAt); 0 for either leaves that one alone.
void patchMember(const std::string& path, const std::string& name, std::size_t localAt, std::size_t centralAt,
                 std::uint32_t value) {
    std::string b = TempDir::read(path);
    int patched = 0;
    for (std::size_t i = 0; i + 46 < b.size(); ++i) {
        const std::uint32_t sig = get32(b, i);
        if (sig == 0x04034b50 && localAt && b.compare(i + 30, name.size(), name) == 0 && get16(b, i + 26) == name.size()) {
            put32(b, i + localAt, value);
            ++patched;
        } else if (sig == 0x02014b50 && centralAt && get16(b, i + 28) == name.size() &&
                   b.compare(i + 46, name.size(), name) == 0) {
            put32(b, i + centralAt, value);
            ++patched;
        }
    }
    ASSERT_GT(patched, 0) << name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Every entry below a directory: name -> bytes ("<link>", "<dir>" and
// "<other>" for what is no regular file).
std::map<std::string, std::string> treeOf(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), dir).string();
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st)) out[rel] = "<link>";
        else if (fs::is_directory(st)) out[rel] = "<dir>";
        else if (fs::is_regular_file(st)) out[rel] = TempDir::read(it->path().string());
        else out[rel] = "<other>";
    }
    return out;
}

// A reply message file of one reply: the title block, then the message.
std::string replyFileBytes() {
    std::string bytes(128, ' ');
    bytes.replace(0, 7, "TESTBBS");
    qwkbuild::MessageDesc m;
    m.number = 7;
    m.to = "SYSOP";
    m.from = "TEST USER";
    m.subject = "Reply";
    m.lines = {"My answer"};
    m.logicalNumber = 1;
    return bytes + qwkbuild::makeHeader(m) + qwkbuild::makeText(m);
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : treeOf(dir)) names.insert(name);
    return names;
}

class Unpack : public ::testing::Test {
protected:
    TempDir home;
    std::string work, replyDir;
    std::vector<std::string> boxes;

    void SetUp() override {
        ASSERT_TRUE(startWindowSystemForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        startProgramForTests(home.path());
        g.config->unpackCommand = "internal";
        g.config->packCommand = "internal";
        const TestDirectories dirs = makeTestDirectories(home.path());
        work = dirs.work;
        replyDir = dirs.replyDir;
        setDialogHandler([this](const DialogEvent& event) {
            if (!event.dialog) boxes.push_back(event.text);
            return event.dialog ? 0 : MBID_OK;
        });
    }
    void TearDown() override { endProgramForTests(); }

    // The packet files of a small packet, as members.
    std::vector<Member> packetMembers() {
        TempDir staging;
        qwkbuild::writePacketFiles(staging.path(), twoConferencePacket("TESTBBS"));
        std::vector<Member> members;
        for (const auto& [name, bytes] : treeOf(staging.path())) members.push_back({name, bytes});
        return members;
    }
};

// ---------------------------------------------------------------------------
// Hostile archives

// Whatever a member's name or kind, nothing lands outside the work
// directory and nothing but regular files lands in it; the packet's own
// files are there and the packet opens.
TEST_F(Unpack, HostileMembersArePassedOver) {
    const std::string outside = home.file("outside");
    home.write("outside/victim.txt", "precious");
    struct Case {
        const char* what;
        std::vector<Member> extra;
    } cases[] = {
        {"parent steps", {{"../ESCAPE.TXT", "x"}, {"../../ESCAPE2.TXT", "x"}, {"..", "x"}}},
        {"absolute names", {{outside + "/ABS.TXT", "x"}, {"/victim.txt", "x"}}},
        {"backslashes", {{"..\\ESCAPE.TXT", "x"}, {"C:\\ABS.TXT", "x"}}},
        {"links", {{"qvxbm.bin", "", AE_IFLNK, outside + "/victim.txt"}, {"OUT", "", AE_IFLNK, outside}}},
        {"directories", {{"SUB/", "", AE_IFDIR}, {"SUB/FILE.TXT", "x"}, {"SUB/../../ESCAPE.TXT", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        std::vector<Member> members = packetMembers();
        members.insert(members.end(), c.extra.begin(), c.extra.end());
        const std::string packet = home.file("HOSTILE.QWK");
        fs::remove(packet);
        writeZip(packet, members);

        ASSERT_EQ(0, unpackPacket(packet)) << (boxes.empty() ? "" : boxes[0]);
        std::set<std::string> expected;
        for (const Member& m : packetMembers()) expected.insert(m.name);
        expected.insert("qvxbm.bin");  // the reader's own bookmark file (none came from the packet)
        std::set<std::string> got = namesIn(work);
        got.insert("qvxbm.bin");
        EXPECT_EQ(got, expected);
        for (const auto& [name, bytes] : treeOf(work)) EXPECT_NE(bytes.rfind("<", 0), 0u) << name;
        EXPECT_EQ(treeOf(outside), (std::map<std::string, std::string>{{"victim.txt", "precious"}}));
        EXPECT_FALSE(fs::exists(home.file("ESCAPE.TXT")));
        EXPECT_FALSE(fs::exists(home.file("ESCAPE2.TXT")));
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        ASSERT_NE(g.visit.headerIndex, nullptr);
        EXPECT_EQ(g.visit.headerIndex->bbsId, "TESTBBS");
    }
}

// A member that is a device (by its stored mode) is no file of the packet.
TEST_F(Unpack, DeviceMembersArePassedOver) {
    std::vector<Member> members = packetMembers();
    members.push_back({"DEVICE", "x"});
    const std::string packet = home.file("DEVICE.QWK");
    writeZip(packet, members);
    // External attributes: the Unix mode in the high half, a character device.
    patchMember(packet, "DEVICE", 0, 38, 0020644u << 16);
    ASSERT_EQ(0, unpackPacket(packet));
    for (const auto& [name, bytes] : treeOf(work)) EXPECT_NE(bytes.rfind("<", 0), 0u) << name;
}

// Members that lie about their size, inflate past the limit or are
// encrypted stop the unpack with words that say why, and nothing of the
// packet is left in the work directory.
TEST_F(Unpack, LyingBombAndEncryptedPacketsAreStoppedAndLeaveNothing) {
    struct Case {
        const char* what;
        std::string shell;           // run in a staging directory holding the packet files, makes P.QWK there
        const char* member;          // whose declared size is patched ("" none)
        std::uint32_t declaredSize;
        const char* said;
    } cases[] = {
        {"declared smaller than its data", "head -c 100000 /dev/zero | tr '\\0' A > BIG.TXT && zip -q P.QWK *",
         "BIG.TXT", 100, "is larger than declared"},
        {"a bomb that declares little", "head -c 50000000 /dev/zero > ZEROS.DAT && zip -q -9 P.QWK *", "ZEROS.DAT",
         1000, "is larger than declared"},
        {"encrypted", "zip -q -P secret P.QWK *", "", 0, "encrypted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        TempDir staging;
        qwkbuild::writePacketFiles(staging.path(), twoConferencePacket("TESTBBS"));
        ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(staging.path()) + " && " + c.shell));
        const std::string packet = staging.file("P.QWK");
        if (*c.member) {
            patchMember(packet, c.member, 22, 24, c.declaredSize);  // the uncompressed size in both headers
        }
        EXPECT_NE(0, unpackPacket(packet));
        EXPECT_EQ(namesIn(work), std::set<std::string>{});
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.said), std::string::npos) << boxes[0];
        EXPECT_EQ(g.visit.headerIndex, nullptr);
        EXPECT_EQ(probeOpenPacket(), PACKET_NONE);
    }
}

// The limit holds while inflating too, for any archive the directory of
// which was not read first; a cancel stops at once. Both leave nothing.
TEST_F(Unpack, LimitAndCancelAtTheUnpacker) {
    TempDir staging, out;
    staging.write("A.DAT", std::string(600 * 1024, 'a'));
    staging.write("B.DAT", std::string(600 * 1024, 'b'));
    const std::string packet = staging.file("P.ZIP");
    ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(staging.path()) + " && zip -q P.ZIP A.DAT B.DAT"));
    std::string error;

    std::atomic<bool> cancel{false};
    EXPECT_EQ(BUILTIN_ARCHIVE_FAILED, unpackArchive(packet, out.path(), UnpackRules{1024 * 1024, &cancel}, &error));
    EXPECT_NE(error.find("more than the limit of 1 MB"), std::string::npos) << error;
    EXPECT_EQ(namesIn(out.path()), std::set<std::string>{});

    cancel = true;
    EXPECT_EQ(ARCHIVE_CANCELLED, unpackArchive(packet, out.path(), UnpackRules{INT64_MAX, &cancel}, &error));
    EXPECT_EQ(namesIn(out.path()), std::set<std::string>{});

    cancel = false;
    EXPECT_EQ(0, unpackArchive(packet, out.path(), UnpackRules{2 * 1024 * 1024, &cancel}, &error)) << error;
    EXPECT_EQ(namesIn(out.path()), (std::set<std::string>{"A.DAT", "B.DAT"}));

    EXPECT_EQ(BUILTIN_ARCHIVE_FAILED, unpackArchive(staging.write("NOT.ZIP", "no archive at all"), out.path(), {}, &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// The same packet as unzip

// A packet unpacked by the built-in unpacker and by unzip gives the same
// files with the same bytes and times, members with odd names included.
TEST_F(Unpack, SameFilesAsUnzip) {
    qwkbuild::PacketDesc desc = twoConferencePacket("TESTBBS");
    desc.extraFiles = {{"DOOR.ID", "DOOR = TESTDOOR\r\n"}, {"BLT-0.1", "Bulletin\r\n"}, {"-dash.txt", "x"},
                       {"with blank.TXT", "y"}, {"EMPTY.DAT", ""}};
    const std::string packet = home.file("SAME.QWK");
    qwkbuild::buildPacket(packet, desc);
    TempDir byUnzip, byUs;
    ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(byUnzip.path()) + " && unzip -o -qq " + shellQuote(packet)));
    std::string error;
    ASSERT_EQ(0, unpackArchive(packet, byUs.path(), {}, &error)) << error;
    EXPECT_EQ(treeOf(byUs.path()), treeOf(byUnzip.path()));
    for (const auto& [name, bytes] : treeOf(byUnzip.path()))
        EXPECT_EQ(fileModifiedTime(byUs.file(name)), fileModifiedTime(byUnzip.file(name))) << name;
}

// ---------------------------------------------------------------------------
// Reply packets

// The built-in packer writes a reply packet that unzip lists and unpacks
// to the reply file; packing again replaces the reply file in it (any
// case) and keeps what else it holds; a reply packet that cannot be
// written leaves the old one whole.
TEST_F(Unpack, ReplyPacketsReadBackByUnzip) {
    TempDir source;
    source.write("TESTBBS.msg", std::string(128, ' ') + "first replies");
    const std::string rep = replyDir + "TESTBBS.rep";
    std::string error;
    ASSERT_EQ(0, packArchive(rep, source.path(), {"TESTBBS.msg"}, &error)) << error;
    auto listed = [&] {
        TempDir scratch;
        qwkbuild::runShell("unzip -Z1 " + shellQuote(rep) + " > " + shellQuote(scratch.file("l")));
        return TempDir::read(scratch.file("l"));
    };
    EXPECT_EQ(listed(), "TESTBBS.msg\n");
    TempDir out;
    ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(out.path()) + " && unzip -qq " + shellQuote(rep)));
    EXPECT_EQ(TempDir::read(out.file("TESTBBS.msg")), std::string(128, ' ') + "first replies");

    // Another member (as another packer may add) stays; the reply file is
    // replaced, whatever case it had.
    ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(out.path()) + " && mv TESTBBS.msg TESTBBS.MSG && echo door > "
                                    "TODOOR.CTL && rm -f " + shellQuote(rep) + " && zip -q " + shellQuote(rep) +
                                    " TESTBBS.MSG TODOOR.CTL"));
    source.write("TESTBBS.msg", std::string(128, ' ') + "second replies");
    ASSERT_EQ(0, packArchive(rep, source.path(), {"TESTBBS.msg"}, &error)) << error;
    EXPECT_EQ(listed(), "TODOOR.CTL\nTESTBBS.msg\n");
    TempDir again;
    ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(again.path()) + " && unzip -qq " + shellQuote(rep)));
    EXPECT_EQ(TempDir::read(again.file("TESTBBS.msg")), std::string(128, ' ') + "second replies");
    EXPECT_EQ(TempDir::read(again.file("TODOOR.CTL")), "door\n");

    const std::string before = TempDir::read(rep);
    EXPECT_EQ(BUILTIN_ARCHIVE_FAILED, packArchive(rep, source.path(), {"MISSING.msg"}, &error));
    EXPECT_NE(error.find("MISSING.msg cannot be read"), std::string::npos) << error;
    EXPECT_EQ(TempDir::read(rep), before);
    EXPECT_FALSE(fs::exists(rep + ".new"));
}

// A visit with the built-in archiver both ways: the packet opens, a reply
// is packed at the close, and the next visit of the board takes only the
// reply file back from the reply packet (not a control file it carries).
TEST_F(Unpack, VisitWithTheBuiltInArchiver) {
    const qwkbuild::PacketDesc desc = twoConferencePacket("TESTBBS");
    const std::string packet = home.file("TESTBBS.QWK");
    qwkbuild::buildPacket(packet, desc);
    ASSERT_EQ(0, unpackPacket(packet));
    ASSERT_EQ(0, indexWorkDirectory());
    const std::string replies = replyFileBytes();
    home.write("tmp$$/TESTBBS.msg", replies);
    g.visit.headerIndex->repliesChanged = true;
    ASSERT_EQ(0, packReplies(g.visit.headerIndex));
    destroyHeaderIndex(g.visit.headerIndex, 1);
    g.visit.headerIndex = nullptr;
    ASSERT_EQ(0, cleanWorkDir());
    TempDir out;
    ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(out.path()) + " && unzip -qq " +
                                    shellQuote(replyDir + "TESTBBS.rep")));
    EXPECT_EQ(namesIn(out.path()), std::set<std::string>{"TESTBBS.msg"});
    EXPECT_EQ(TempDir::read(out.file("TESTBBS.msg")), replies);

    // A reply packet that also carries a control file of another board.
    ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(out.path()) + " && printf 'EVIL\\r\\n' > CONTROL.DAT && zip -q " +
                                    shellQuote(replyDir + "TESTBBS.rep") + " CONTROL.DAT"));
    ASSERT_EQ(0, unpackPacket(packet));
    g.config->autoKeepReplies = 1;
    ASSERT_EQ(0, restorePreviousReplies("TESTBBS", {}));
    EXPECT_EQ(TempDir::read(work + "/TESTBBS.msg"), replies);
    EXPECT_EQ(TempDir::read(findFileCaseless(work + "/CONTROL.DAT")), qwkbuild::makeControl(desc));
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

// An unpack begun early (at start, for the packet on the command line) is
// taken by the open of that packet, and given up for any other; either way
// its staging directory goes and the work directory holds the packet
// opened.
TEST_F(Unpack, EarlyUnpackServesOnlyItsPacket) {
    const std::string first = home.file("FIRST.QWK"), second = home.file("SECOND.QWK");
    qwkbuild::buildPacket(first, twoConferencePacket("FIRST"));
    qwkbuild::buildPacket(second, twoConferencePacket("SECOND"));
    const std::string staging = home.file("tmp$$.unpack");
    struct Case {
        const char* what;
        const std::string& opened;
        const char* board;
    } cases[] = {{"the same packet", first, "FIRST"}, {"another packet", second, "SECOND"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startEarlyUnpack(first, staging, INT64_MAX);
        ASSERT_EQ(0, unpackPacket(c.opened)) << (boxes.empty() ? "" : boxes[0]);
        EXPECT_EQ(0, finishLateUnpack());  // the message file may still be on its way
        ASSERT_NE(g.visit.headerIndex, nullptr);
        EXPECT_EQ(g.visit.headerIndex->bbsId, c.board);
        EXPECT_FALSE(fs::exists(staging));
        EXPECT_TRUE(boxes.empty());
    }
    // Given up before any open (a packet left open was used instead).
    startEarlyUnpack(first, staging, INT64_MAX);
    discardEarlyUnpack();
    EXPECT_FALSE(fs::exists(staging));
}

}  // namespace
