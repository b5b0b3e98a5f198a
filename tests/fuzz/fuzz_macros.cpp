// fuzz_macros.cpp - libFuzzer target for the macro language and the
// template reader with a message: expandMacros, writeTemplatePart,
// findTextLine and textLine.
//
// Build and run (clang with compiler-rt):
//
//   cmake -S . -B build-fuzz -G Ninja -DQVX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
//   ninja -C build-fuzz qvx_fuzz_macros
//   QVX_MACRO_SEEDS=/tmp/qvx-macros build-fuzz/tests/fuzz/qvx_fuzz_macros   # seeds + dictionary
//   build-fuzz/tests/fuzz/qvx_fuzz_macros /tmp/qvx-macros/corpus \
//       -dict=/tmp/qvx-macros/macros.dict -max_total_time=600
//
// Input: a message header of kHeaderSize raw bytes (status, conference,
// From, To, the To copy, Subject, number, date, time, reference; zero
// bytes where the input is short), then parts separated by zero bytes:
//   0 a template line          4 targetAddress
//   1 V texts, one a line      5 a template file
//   2 the message text (CP437) 6 a section name / findTextLine prefix
//   3 the file "r.txt" that RANDOM and SELECT may name
//
// Besides crashes it stops on two wrong results: a line without '@' that
// expansion changed, and a line of the file "secret" (which no input
// holds) showing up where only message data was expanded.

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "reply/reply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace qvx;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderSize = 3 + 4 * 25 + 7 + 8 + 5 + 8;
constexpr std::size_t kParts = 7;
constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;
constexpr std::string_view kSecret = "QVX-SECRET-9f3b1c";

// Only macros whose values come from data: none of them may read a file.
constexpr const char* kDataLine =
    "@FROM@@FROMFIRST@@FROMLAST@@TO@@TOFIRST@@TOLAST@@TARGETTO@@TARGETTOFIRST@@TARGETTOLAST@"
    "@SUBJECT@@ISUBJECT@@IDATE@@ITIME@@MSGNUMBER@@MSGDATE@@MSGTIME@@MSGREFNBR@@MSGSTATUS@"
    "@BBSID@@USERNAME@@CONFNAME@@INTERNET@@FIDONET@@RIMEIDCODE@@RIMESITENO@";

void writeFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The home directory of this process (where relative RANDOM names and
// the template are found), removed when the process ends.
struct WorkDirectory {
    fs::path path;
    WorkDirectory() {
        std::random_device random;
        path = fs::temp_directory_path() / ("qvx-fuzz-macros-" + std::to_string(random()));
        fs::create_directories(path);
        // Relative names of the code under test are taken from here; the
        // process's own directory stays (libFuzzer's corpus paths).
        g.homePath = path.string();
        writeFile(file("secret"), std::string(kSecret) + "\n");
    }
    ~WorkDirectory() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    std::string file(const char* name) const { return (path / name).string(); }
};

void setField(char* f, std::string_view& header, std::size_t width) {
    std::memcpy(f, header.data(), width);
    f[width] = '\0';
    header.remove_prefix(width);
}

std::vector<std::string_view> splitParts(std::string_view data) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < kParts) {
        std::size_t at = data.find('\0');
        if (at == std::string_view::npos) break;
        parts.push_back(data.substr(0, at));
        data.remove_prefix(at + 1);
    }
    parts.push_back(data);
    parts.resize(kParts);
    return parts;
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_macros: %s\n", what);
    std::abort();
}

// Seed inputs and a dictionary of macro names, for a first run.
void writeSeeds(const char* dir) {
    fs::create_directories(fs::path(dir) / "corpus");
    auto header = [](const char* from, const char* subject) {
        std::string h(kHeaderSize, ' ');
        h[0] = '*';
        h[1] = 7;
        h[2] = 0;
        std::memcpy(&h[3], from, std::strlen(from));
        std::memcpy(&h[3 + 75], subject, std::strlen(subject));
        return h;
    };
    const std::string z(1, '\0');
    const std::string seeds[] = {
        header("JOHN DOE", "Hello") + "Hi @FROMFIRST@, @MIX@@FROM@ @COL:20@x @RCOL:30@@DATE@\\@" + z +
            "Regards, @V1@\n@V0@" + z + "Reply-To: a@b.c\xE3 * Origin: X (1:2/3@fidonet)\xE3" + z +
            "one\ntwo\n" + z + z + ";; c\nHead @SUBJECT@\n$BODY\nTail\n`Net`\nN\n$body\nT\n" + z + "Net",
        header("a@b.c", "@SUBJECT@") + "@CENTER@@RANDOM:r.txt@@SELECT:r.txt@@V2@@UPPER@@TO@" + z + z +
            "Date: Wed, 1 Jan 2025 10:00\xE3Subject: x\xE3 * PostLink(tm) A (#1) : B\xE3" + z + "@V1@" + z +
            "1:2/3" + z + "`Forward`\nF @USERNAME@\n" + z + "Forward",
        header("", "") + "@ISUBJECT@@IDATE@@ITIME@@RIMEIDCODE@@RIMESITENO@@INTERNET@@FIDONET@" + z + "@V1@" + z +
            "\xFF@From: x <y@z>\xE3\xFF@Subject:s\xE3REPLY: 1:2/3\xE3",
    };
    int n = 0;
    for (const std::string& s : seeds) writeFile((fs::path(dir) / "corpus" / ("seed" + std::to_string(++n))).string(), s);
    std::string dict;
    for (const char* word :
         {"BBSID", "CONFNAME", "CONFNUM", "DATE", "DAY", "TIME", "TIME24", "AMPM", "JULIAN", "YYMMDD", "FROM",
          "FROMFIRST", "FROMLAST", "TO", "TOFIRST", "TOLAST", "TARGETTO", "TARGETTOFIRST", "TARGETTOLAST", "SUBJECT",
          "MSGNUMBER", "MSGDATE", "MSGTIME", "MSGREFNBR", "MSGSTATUS", "USERNAME", "VERSION", "INTERNET", "FIDONET",
          "RIMEIDCODE", "RIMESITENO", "ISUBJECT", "IDATE", "ITIME", "UPPER", "LOWER", "MIX", "COL:", "RCOL:",
          "CENTER:", "RANDOM:r.txt", "SELECT:secret", "V1", "V9", "\\\\@", "$BODY", ";;", "`", "Reply-To:", "From:",
          "Subject:", "Date:", " * Origin:", " * PostLink", "REPLY:", "\\xFF@From", "\\xFF@Subject", "\\xE3"})
        dict += std::string("\"@") + word + "@\"\n\"" + word + "\"\n";
    writeFile((fs::path(dir) / "macros.dict").string(), dict);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("QVX_MACRO_SEEDS")) {
        writeSeeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static WorkDirectory work;
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string headerBytes(input.substr(0, kHeaderSize));
    headerBytes.resize(kHeaderSize, '\0');
    input.remove_prefix(std::min(size, kHeaderSize));
    std::vector<std::string_view> parts = splitParts(input);

    HeaderIndex index;
    index.userName = "PAT USER";
    index.bbsId = "FUZZBBS";
    CurrentMessage& m = index.current;
    std::string_view h = headerBytes;
    m.statusChar = h[0];
    m.conference = static_cast<std::uint16_t>(static_cast<unsigned char>(h[1]) | static_cast<unsigned char>(h[2]) << 8);
    h.remove_prefix(3);
    setField(m.from, h, 25);
    setField(m.to, h, 25);
    setField(m.toCopy, h, 25);
    setField(m.subject, h, 25);
    setField(m.number, h, 7);
    setField(m.date, h, 8);
    setField(m.time, h, 5);
    setField(m.reference, h, 8);
    m.text = std::make_unique<char[]>(parts[2].size() + 1);
    if (!parts[2].empty()) std::memcpy(m.text.get(), parts[2].data(), parts[2].size());
    m.text[parts[2].size()] = '\0';
    m.textLength = static_cast<std::int32_t>(parts[2].size());

    AppConfig config;
    config.lineWidth = 80;
    std::string_view vTexts = parts[1];
    for (std::string& v : config.vTexts) {
        std::size_t end = std::min(vTexts.find('\n'), vTexts.size());
        v = vTexts.substr(0, end);
        vTexts.remove_prefix(std::min(end + 1, vTexts.size()));
    }
    writeFile(work.file("r.txt"), parts[3]);

    macroState() = MacroState{};
    macroState().targetAddress = parts[4];
    std::string line(parts[0]);
    expandMacros(line, &index, config);
    check(line.size() <= kMaxOutput, "output beyond any bound");
    if (parts[0].find('@') == std::string_view::npos) check(line == parts[0], "a line without '@' changed");

    // Message data may say anything; it never reaches a file.
    macroState() = MacroState{};
    macroState().targetAddress = parts[4];
    line = kDataLine;
    expandMacros(line, &index, config);
    check(line.find(kSecret) == std::string::npos || std::string_view(reinterpret_cast<const char*>(data), size)
                                                            .find(kSecret) != std::string_view::npos,
          "a file was read because of message data");

    writeFile(work.file("t.tpl"), parts[5]);
    std::string section(parts[6]);
    for (int mode : {TEMPLATE_TAIL, TEMPLATE_HEAD, TEMPLATE_FORWARD}) {
        std::string out;
        writeTemplatePart(mode, section, "t.tpl", out, &index, config);
        check(out.size() <= kMaxOutput * 4, "template output beyond any bound");
    }

    findTextLine(&index, section, false, -1);
    findTextLine(&index, section, true, 5);
    int lines = textLine(nullptr, -1, 0, &index);
    std::string out;
    for (int n = 1; n <= lines && n <= 50; ++n) check(textLine(&out, n, 80, &index) == n, "a counted line is missing");
    return 0;
}
