// make_seeds.cpp - writes the seed inputs of qvx_fuzz_packet: tiny packets
// made by the packet builder, in the target's input format (see
// fuzz_packet.cpp). Usage: qvx_fuzz_seeds <directory>.

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace qvx;

namespace {

void writeSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

qwkbuild::MessageDesc message(unsigned conference, std::string to, std::string line) {
    qwkbuild::MessageDesc m;
    m.conference = static_cast<std::uint16_t>(conference);
    m.to = std::move(to);
    m.subject = "Seed";
    m.lines = {std::move(line)};
    return m;
}

// One packet's three seeds: its control file, its message file, and all
// three parts with the index of conference 1.
void writePacketSeeds(const std::string& out, const std::string& name, const qwkbuild::PacketDesc& desc) {
    TempDir dir;
    qwkbuild::writePacketFiles(dir.path(), desc);
    std::string control = TempDir::read(dir.file("CONTROL.DAT"));
    std::string messages = TempDir::read(dir.file("MESSAGES.DAT"));
    std::string index = TempDir::read(dir.file("001.NDX"));
    writeSeed(out, name + "-control", '\0' + control);
    writeSeed(out, name + "-messages", '\1' + messages);
    writeSeed(out, name + "-packet", '\2' + control + "@@\n" + messages + "@@\n" + index);
    // The same packet with its bookmark table, and sorted with more index files.
    HeaderIndex* built = buildHeaderIndex(dir.path(), 1, 0, "", nullptr);
    destroyHeaderIndex(built, 1);
    writeSeed(out, name + "-marks", '\3' + control + "@@\n" + messages + "@@\n" + TempDir::read(dir.file("qvxbm.bin")));
    writeSeed(out, name + "-sorted", '\7' + control + "@@\n" + messages + "@@\n" + index + index);
    const std::string headers = TempDir::read(dir.file("HEADERS.DAT"));
    if (!headers.empty()) writeSeed(out, name + "-headers", '\x09' + messages + "@@\n" + headers + "@@\n" + index);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    std::filesystem::create_directories(out);

    qwkbuild::PacketDesc door;
    door.title = "";
    door.conferences = {{0, "Main"}, {1, "Chat"}};
    door.messages = {message(1, "TEST USER", "Hello"), message(1, "ALL", "Second")};
    writePacketSeeds(out, "door", door);

    qwkbuild::PacketDesc own = door;
    own.indexFormat = qwkbuild::IndexFormat::Own;
    own.conferences = {{1, "Chat"}, {9000, "Big"}};
    own.messages[1].conference = 9000;
    own.messages[0].padding = '\0';
    writePacketSeeds(out, "own", own);

    // Today's boards: long fields in HEADERS.DAT and in kludge lines, UTF-8.
    qwkbuild::PacketDesc today = door;
    today.messages[0].subject = "A subject longer than the header's twenty-five";
    today.messages[0].headersSection = true;
    today.messages[0].messageId = "<1@seed>";
    today.messages[1].from = "Somebody With A Very Long Name Indeed";
    today.messages[1].kludgeLines = true;
    today.messages[1].headersSection = true;
    today.messages[1].utf8 = true;
    today.messages[1].inReplyTo = "<1@seed>";
    today.messages[1].lines = {"Caf\xC3\xA9 \xD0\x9F \xE2\x94\x80 \xE3\x81\x82"};
    writePacketSeeds(out, "today", today);
    {
        // A QWKE board's area flags beside its control file.
        TempDir dir;
        qwkbuild::PacketDesc qwke = door;
        qwke.toReader = qwkbuild::ToReaderDesc{"Seed", {{0, "aEX"}, {1, "pPR"}, {9, "gOZ&"}}, {"BULL BLT-0.1 News"}};
        qwkbuild::writePacketFiles(dir.path(), qwke);
        writeSeed(out, "qwke-control",
                  '\0' + TempDir::read(dir.file("CONTROL.DAT")) + "@@\n" + TempDir::read(dir.file("TOREADER.EXT")));
    }

    // A companion attribute file with counters, as the packet list reads it.
    {
        TempDir dir;
        const std::string packet = dir.write("P.QWK", "x");
        setAttributeStore(AttributeStore::CompanionOnly);
        const unsigned char counters[20] = {200, 0, 50, 0, 3, 0, 1};
        writeBinaryAttribute(packet.c_str(), "QVX.CTRS", counters, sizeof counters);
        writeBinaryAttribute(packet.c_str(), "REP.CTRS", counters, sizeof counters);
        writeSeed(out, "attributes", '\4' + TempDir::read(companionPath(packet)));
    }
    writeSeed(out, "search", std::string("\5") + "(HELLO | ^World) & !spam & @smith@@\nHello world, said Smyth@@\nSMITH");
    {
        TempDir dir;
        dir.write("A.TXT", "some text");
        qwkbuild::runShell("cd " + qwkbuild::shellQuote(dir.path()) + " && zip -q a.zip A.TXT");
        writeSeed(out, "zip", '\6' + TempDir::read(dir.file("a.zip")));
    }
    writeSeed(out, "config", std::string("\x08") + "UNZIPPER=unzip -o\nUNPACKLIMIT=10\nSORTCONFERENCES=Y\n"
                                                  "HIDE=1,2\nKEEPMARKS=Y\n[OPEN.]\n");
    return 0;
}
