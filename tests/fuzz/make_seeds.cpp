// make_seeds.cpp - writes the seed inputs of qvx_fuzz_packet: tiny packets
// made by the packet builder, in the target's input format (see
// fuzz_packet.cpp). Usage: qvx_fuzz_seeds <directory>.

#include "tests/support/packet_builder.h"
#include "tests/support/testutil.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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
    return 0;
}
