// formats_test.cpp - the built-in unpacker on the other archive kinds boards
// send: 7-Zip (written by libarchive and by 7-Zip itself), LHA, RAR and
// RAR 5 (written here, stored members, after the formats' public
// descriptions), ARJ (which it cannot read, written by arj); each told by
// its bytes, each as safe as ZIP. And member names in DOS code page 437 or
// Unicode, which land as UTF-8 names.
#include "packet/packet.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <cstdint>
#include <filesystem>
#include <functional>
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

enum class Kind { File, Link, Directory };

struct Member {
    Member(std::string n, std::string d, Kind k = Kind::File, std::int64_t declared = -1)
        : name(std::move(n)), data(std::move(d)), kind(k), declaredSize(declared) {}
    std::string name;  // bytes as stored
    std::string data;  // a link's target for links
    Kind kind;
    std::int64_t declaredSize;  // -1: the data's size
    std::uint32_t declared() const {
        return static_cast<std::uint32_t>(declaredSize >= 0 ? declaredSize : static_cast<std::int64_t>(data.size()));
    }
};

using Writer = std::function<void(const std::string& path, const std::vector<Member>&)>;

void put16(std::string& b, unsigned v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

std::uint32_t crc32Of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::uint16_t crc16Of(const std::string& bytes) {
    std::uint16_t crc = 0;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

constexpr std::uint32_t kDosTime = 0x58221883;  // 2024-01-02 03:04:06, date in the high half

// An LHA archive of level-0 headers and stored ("-lh0-") members. A link or
// a directory carries the Unix extension ('U': time, mode, owner) with its
// mode; a link's name is "name|target".
void writeLha(const std::string& path, const std::vector<Member>& members) {
    std::string out;
    for (const Member& m : members) {
        const bool unix = m.kind != Kind::File;
        const std::string name = m.kind == Kind::Link ? m.name + "|" + m.data : m.name;
        const std::string data = m.kind == Kind::File ? m.data : std::string();
        std::string h;
        h += m.kind == Kind::Directory ? "-lhd-" : "-lh0-";
        put32(h, static_cast<std::uint32_t>(data.size()));
        put32(h, m.kind == Kind::File ? m.declared() : 0);
        put16(h, kDosTime & 0xFFFF);
        put16(h, kDosTime >> 16);
        h += '\x20';  // attribute: archive
        h += '\0';    // level 0
        h += static_cast<char>(name.size());
        h += name;
        put16(h, crc16Of(data));
        if (unix) {
            h += 'U';
            h += '\0';
            put32(h, 1700000000);
            put16(h, m.kind == Kind::Link ? 0120777 : 040755);
            put16(h, 0);
            put16(h, 0);
        }
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        out += static_cast<char>(h.size());
        out += static_cast<char>(sum & 0xFF);
        out += h + data;
    }
    out += '\0';  // end of the archive
    writeBytes(path, out);
}

// A RAR archive (the 1.5-4.x layout) of stored members: marker, archive
// header, a file header and the bytes of each member, end of archive.
// Files come from MS-DOS (names as their bytes), links and directories
// from Unix with their mode.
void writeRar(const std::string& path, const std::vector<Member>& members) {
    auto block = [](int type, unsigned flags, const std::string& rest) {
        std::string h;
        h += static_cast<char>(type);
        put16(h, flags);
        put16(h, static_cast<unsigned>(rest.size() + 7));
        h += rest;
        std::string b;
        put16(b, crc32Of(h) & 0xFFFF);
        return b + h;
    };
    std::string out = std::string("Rar!\x1A\x07\x00", 7);
    out += block(0x73, 0, std::string(6, '\0'));
    for (const Member& m : members) {
        std::string rest;
        put32(rest, static_cast<std::uint32_t>(m.kind == Kind::Directory ? 0 : m.data.size()));
        put32(rest, m.kind == Kind::File ? m.declared() : static_cast<std::uint32_t>(m.data.size()));
        rest += static_cast<char>(m.kind == Kind::File ? 0 : 3);  // host: MS-DOS or Unix
        put32(rest, crc32Of(m.kind == Kind::Directory ? std::string() : m.data));
        put32(rest, kDosTime);
        rest += static_cast<char>(29);  // version 2.9 to unpack
        rest += '\x30';                 // stored
        put16(rest, static_cast<unsigned>(m.name.size()));
        put32(rest, m.kind == Kind::File ? 0x20u : m.kind == Kind::Link ? 0120777u : 040755u);
        rest += m.name;
        const unsigned directory = m.kind == Kind::Directory ? 0xE0 : 0;
        out += block(0x74, 0x8000 | directory, rest);
        if (m.kind != Kind::Directory) out += m.data;
    }
    out += block(0x7B, 0x4000, "");
    writeBytes(path, out);
}

// A RAR 5 archive of stored members: signature, main header, a file header
// and the bytes of each member, end of archive; names in UTF-8 as RAR 5
// has them. Files come from Windows; links (a redirection record) and
// directories from Unix with their mode.
void writeRar5(const std::string& path, const std::vector<Member>& members) {
    auto vint = [](std::uint64_t v) {
        std::string b;
        do {
            b += static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
            v >>= 7;
        } while (v);
        return b;
    };
    auto block = [&](const std::string& header) {
        const std::string sized = vint(header.size()) + header;
        std::string b;
        put32(b, crc32Of(sized));
        return b + sized;
    };
    std::string out = std::string("Rar!\x1A\x07\x01\x00", 8);
    out += block(vint(1) + vint(0) + vint(0));  // main header, no flags
    for (const Member& m : members) {
        const bool data = m.kind == Kind::File;
        std::string extra;
        if (m.kind == Kind::Link) {
            const std::string record = vint(5) + vint(1) + vint(0) + vint(m.data.size()) + m.data;  // Unix symlink
            extra = vint(record.size()) + record;
        }
        // Every file block has a data area, if an empty one.
        std::string h = vint(2) + vint((extra.empty() ? 0 : 0x0001) | 0x0002);
        if (!extra.empty()) h += vint(extra.size());
        h += vint(data ? m.data.size() : 0);
        h += vint(m.kind == Kind::Directory ? 0x0001 | 0x0004 : 0x0004);  // directory; CRC32 present
        h += vint(data ? m.declared() : 0);
        h += vint(m.kind == Kind::File ? 0x20 : m.kind == Kind::Link ? 0120777 : 040755);
        put32(h, crc32Of(data ? m.data : std::string()));
        h += vint(0);                             // version 0, stored
        h += vint(m.kind == Kind::File ? 0 : 1);  // host: Windows or Unix
        h += vint(m.name.size()) + m.name + extra;
        out += block(h);
        if (data) out += m.data;
    }
    out += block(vint(5) + vint(0) + vint(0));  // end of archive
    writeBytes(path, out);
}

// An archive libarchive writes itself (7-Zip, ZIP); names that are UTF-8
// given as such, others as their bytes.
void writeWithLibarchive(const std::string& path, const std::vector<Member>& members, bool sevenZip) {
    archive* a = archive_write_new();
    if (sevenZip)
        archive_write_set_format_7zip(a);
    else
        archive_write_set_format_zip(a);
    ASSERT_EQ(ARCHIVE_OK, archive_write_open_filename(a, path.c_str()));
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        if (isValidUtf8(m.name))
            archive_entry_set_pathname_utf8(e, m.name.c_str());
        else
            archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.kind == Kind::File ? AE_IFREG : m.kind == Kind::Link ? AE_IFLNK : AE_IFDIR);
        archive_entry_set_perm(e, 0644);
        if (m.kind == Kind::Link) archive_entry_set_symlink_utf8(e, m.data.c_str());
        archive_entry_set_size(e, m.kind == Kind::File ? static_cast<la_int64_t>(m.data.size()) : 0);
        archive_entry_set_mtime(e, 1700000000, 0);
        ASSERT_EQ(ARCHIVE_OK, archive_write_header(a, e)) << m.name << ": " << archive_error_string(a);
        if (m.kind == Kind::File) archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    ASSERT_EQ(ARCHIVE_OK, archive_write_close(a)) << archive_error_string(a);
    archive_write_free(a);
}

// An archive made by a program run in a directory holding the members (as
// files named by their bytes): "%s" in the command is the archive's path.
Writer byProgram(std::string command) {
    return [command](const std::string& path, const std::vector<Member>& members) {
        TempDir staging;
        for (const Member& m : members) staging.write(m.name, m.data);
        std::string line = command;
        line.replace(line.find("%s"), 2, shellQuote(path));
        ASSERT_EQ(0, qwkbuild::runShell("cd " + shellQuote(staging.path()) + " && " + line + " > /dev/null")) << line;
    };
}

struct Format {
    const char* what;
    Writer write;
};

const Format kSevenZip{"7-Zip by libarchive",
                       [](const std::string& p, const std::vector<Member>& m) { writeWithLibarchive(p, m, true); }};
const Format kLha{"LHA", writeLha};
const Format kRar{"RAR", writeRar};
const Format kRar5{"RAR 5", writeRar5};

// The kinds a packet may come in; all but ZIP (what the other tests use).
std::vector<Format> otherFormats() {
    return {kSevenZip, {"7-Zip by 7-Zip", byProgram("LC_ALL=C.UTF-8 7zz a -bd -t7z %s -- *")}, kLha, kRar, kRar5};
}

std::map<std::string, std::string> filesIn(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        out[name] = e.is_symlink() ? "<link>" : e.is_directory() ? "<dir>" : TempDir::read(e.path().string());
    }
    return out;
}

class Formats : public ::testing::Test {
protected:
    TempDir home;
    std::vector<std::string> boxes;

    void SetUp() override {
        ASSERT_TRUE(startWindowSystemForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        startProgramForTests(home.path());
        g.config->unpackCommand = "internal";
        makeTestDirectories(home.path());
        setDialogHandler([this](const DialogEvent& event) {
            if (!event.dialog) boxes.push_back(event.text);
            return event.dialog ? 0 : MBID_OK;
        });
    }
    void TearDown() override { endProgramForTests(); }

    // The files of a small packet, as members.
    static std::vector<Member> packetMembers() {
        TempDir staging;
        qwkbuild::writePacketFiles(staging.path(), twoConferencePacket("TESTBBS"));
        std::vector<Member> members;
        for (const auto& [name, bytes] : filesIn(staging.path())) members.push_back({name, bytes});
        return members;
    }
    static std::map<std::string, std::string> packetFiles() {
        std::map<std::string, std::string> files;
        for (const Member& m : packetMembers()) files[m.name] = m.data;
        return files;
    }
};

// ---------------------------------------------------------------------------
// The kinds of archive

// A packet in any kind libarchive reads opens as a packet, whatever its
// file name says: the kind is told by the bytes.
TEST_F(Formats, EveryKindOpensWhateverItsName) {
    for (const Format& f : otherFormats()) {
        SCOPED_TRACE(f.what);
        boxes.clear();
        const std::string packet = home.file("TESTBBS.QWK");
        fs::remove(packet);
        f.write(packet, packetMembers());
        TempDir out;
        std::string error;
        ASSERT_EQ(0, unpackArchive(packet, out.path(), {}, &error)) << error;
        EXPECT_EQ(filesIn(out.path()), packetFiles());

        ASSERT_EQ(0, unpackPacket(packet)) << (boxes.empty() ? "" : boxes[0]);
        ASSERT_NE(g.visit.headerIndex, nullptr);
        EXPECT_EQ(g.visit.headerIndex->bbsId, "TESTBBS");
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        destroyHeaderIndex(g.visit.headerIndex, 1);
        g.visit.headerIndex = nullptr;
        ASSERT_EQ(0, cleanWorkDir());
    }
}

// ARJ, which libarchive cannot read, is named in the error, so the user
// knows to set an unpack command for it; nothing is left.
TEST_F(Formats, ArjIsNamed) {
    const std::string packet = home.file("TESTBBS.QWK");
    byProgram("arj a -y %s *")(packet, packetMembers());
    TempDir out;
    std::string error;
    EXPECT_EQ(BUILTIN_ARCHIVE_FAILED, unpackArchive(packet, out.path(), {}, &error));
    EXPECT_NE(error.find("it is an ARJ archive, which the built-in unpacker cannot read"), std::string::npos) << error;
    EXPECT_EQ(filesIn(out.path()), (std::map<std::string, std::string>{}));
}

// ---------------------------------------------------------------------------
// Hostile archives in the other kinds

// Whatever the kind, a member with a path, a link, a directory or a name
// with a control character is passed over; nothing lands outside.
TEST_F(Formats, HostileMembersArePassedOverInEveryKind) {
    const std::string outside = home.file("outside");
    home.write("outside/victim.txt", "precious");
    const std::vector<Member> hostile = {
        {"../ESCAPE.TXT", "x"},       {outside + "/ABS.TXT", "x"},
        {"SUB/FILE.TXT", "x"},        {"LINK", outside + "/victim.txt", Kind::Link},
        {"DIR", "", Kind::Directory}, {"BELL\x07.TXT", "x"},
        {"DEL\x7F.TXT", "x"},
    };
    std::vector<Format> formats = {kSevenZip, kLha, kRar, kRar5};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.what);
        std::vector<Member> members = packetMembers();
        members.insert(members.end(), hostile.begin(), hostile.end());
        if (f.what == kLha.what) members.push_back({"..\\ESCAPE2.TXT", "x"});  // DOS separators at level 0
        const std::string packet = home.file("HOSTILE.QWK");
        fs::remove(packet);
        f.write(packet, members);
        TempDir out;
        std::string error;
        std::vector<std::string> passedOver;
        ASSERT_EQ(0, unpackArchive(packet, out.path(), {}, &error, &passedOver)) << error;
        EXPECT_EQ(filesIn(out.path()), packetFiles());
        EXPECT_EQ(passedOver.size(), members.size() - packetMembers().size());
        EXPECT_EQ(filesIn(outside), (std::map<std::string, std::string>{{"victim.txt", "precious"}}));
        EXPECT_FALSE(fs::exists(home.file("ESCAPE.TXT")));
        EXPECT_FALSE(fs::exists(home.file("ESCAPE2.TXT")));
    }
}

// A member larger than its header says, or one past the unpack limit (a
// 7-Zip bomb: 24 MB of zeros packed to a few KB), stops the unpack with
// words that say why and leaves nothing, whatever the kind.
TEST_F(Formats, LyingAndOversizedMembersStopInEveryKind) {
    const std::string big(100000, 'A');
    struct Case {
        const char* what;
        Format format;
        std::vector<Member> extra;
        std::int64_t limit;
        const char* said;
    } cases[] = {
        {"LHA declaring less", kLha, {{"BIG.TXT", big, Kind::File, 100}}, INT64_MAX, "BIG.TXT is larger than declared"},
        {"RAR declaring less", kRar, {{"BIG.TXT", big, Kind::File, 100}}, INT64_MAX, "BIG.TXT is larger than declared"},
        {"RAR 5 declaring less",
         kRar5,
         {{"BIG.TXT", big, Kind::File, 100}},
         INT64_MAX,
         "BIG.TXT is larger than declared"},
        {"LHA past the limit",
         kLha,
         {{"BIG.DAT", std::string(1536 * 1024, 'b')}},
         1024 * 1024,
         "more than the limit of 1 MB"},
        {"7-Zip bomb past the limit",
         kSevenZip,
         {{"ZEROS.DAT", std::string(24 * 1024 * 1024, '\0')}},
         8 * 1024 * 1024,
         "more than the limit of 8 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Member> members = packetMembers();  // written first: there is something to take back
        members.insert(members.end(), c.extra.begin(), c.extra.end());
        const std::string packet = home.file("BAD.QWK");
        fs::remove(packet);
        c.format.write(packet, members);
        if (c.format.what == kSevenZip.what) {
            EXPECT_LT(fs::file_size(packet), 1024u * 1024u);
        }
        TempDir out;
        std::string error;
        EXPECT_EQ(BUILTIN_ARCHIVE_FAILED, unpackArchive(packet, out.path(), UnpackRules{c.limit, nullptr}, &error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(filesIn(out.path()), (std::map<std::string, std::string>{}));
    }
}

// ---------------------------------------------------------------------------
// Member names that are no ASCII

// Sets the general purpose flags' UTF-8 bit (11) of every member of a zip
// archive off: libarchive writes it for any name that is no ASCII.
void clearUtf8Flags(const std::string& path) {
    std::string b = TempDir::read(path);
    for (std::size_t i = 0; i + 12 < b.size(); ++i) {
        const bool local = b.compare(i, 4, "PK\x03\x04") == 0, central = b.compare(i, 4, "PK\x01\x02") == 0;
        if (local) b[i + 7] = static_cast<char>(b[i + 7] & ~0x08);
        if (central) b[i + 9] = static_cast<char>(b[i + 9] & ~0x08);
    }
    writeBytes(path, b);
}

// A name in code page 437 (what DOS boards store: "ÄRGER.TXT" as 8E ...)
// and a name in Unicode (the ZIP UTF-8 flag, 7-Zip, a zip of a UTF-8 file
// name) land under the same UTF-8 name, in every kind.
TEST_F(Formats, DosAndUnicodeNamesLandAsUtf8) {
    const std::string dos =
                          "\x8E"
                          "RGER.TXT",
                      utf8 =
                          "\xC3\x84"
                          "RGER.TXT";
    const std::string dosBox =
                          "\xB1\xB2"
                          "BOX.TXT",
                      utf8Box =
                          "\xE2\x96\x92\xE2\x96\x93"
                          "BOX.TXT";  // shades
    struct Case {
        const char* what;
        std::function<void(const std::string&)> write;  // of a packet with the two names
    } cases[] = {
        {"zip, DOS names, no flag",
         [&](const std::string& p) {
             writeWithLibarchive(p, {{dos, "news"}, {dosBox, "box"}}, false);
             clearUtf8Flags(p);
         }},
        {"zip, UTF-8 flag",
         [&](const std::string& p) {
             writeWithLibarchive(p, {{utf8, "news"}, {utf8Box, "box"}}, false);
         }},
        {"zip by Info-ZIP of UTF-8 names",
         [&](const std::string& p) {
             byProgram("LC_ALL=C.UTF-8 zip -q %s *")(p, {{utf8, "news"}, {utf8Box, "box"}});
         }},
        {"zip by Info-ZIP of DOS names",
         [&](const std::string& p) {
             byProgram("LC_ALL=C zip -q %s *")(p, {{dos, "news"}, {dosBox, "box"}});
         }},
        {"7-Zip",
         [&](const std::string& p) {
             kSevenZip.write(p, {{utf8, "news"}, {utf8Box, "box"}});
         }},
        {"7-Zip by 7-Zip",
         [&](const std::string& p) {
             byProgram("LC_ALL=C.UTF-8 7zz a -bd -t7z %s -- *")(p, {{utf8, "news"}, {utf8Box, "box"}});
         }},
        {"LHA",
         [&](const std::string& p) {
             writeLha(p, {{dos, "news"}, {dosBox, "box"}});
         }},
        {"RAR",
         [&](const std::string& p) {
             writeRar(p, {{dos, "news"}, {dosBox, "box"}});
         }},
        {"RAR 5",
         [&](const std::string& p) {
             writeRar5(p, {{utf8, "news"}, {utf8Box, "box"}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string packet = home.file("NAMES.QWK");
        fs::remove(packet);
        c.write(packet);
        TempDir out;
        std::string error;
        ASSERT_EQ(0, unpackArchive(packet, out.path(), {}, &error)) << error;
        EXPECT_EQ(filesIn(out.path()), (std::map<std::string, std::string>{{utf8, "news"}, {utf8Box, "box"}}));
        // CONTROL.DAT names its files in code page 437: they are found.
        EXPECT_EQ(findFileCaseless(out.file(dos)), out.file(utf8));
        EXPECT_EQ(findFileCaseless(out.file("\xB1\xB2"
                                            "box.txt")),
                  out.file(utf8Box));
    }
}

}  // namespace
