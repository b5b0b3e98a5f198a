// fuzz_reply_text.cpp - libFuzzer target for the work file a reply starts
// from and the tagline code that reads message text: prepareReplyText (the
// quote in every mode, the template, the header block, the re-edit
// export), quoteInitials, buildClosingText, recoverTagline and
// taglineCandidate.
//
// Build and run (clang with compiler-rt), the libraries as for the other
// targets of this directory:
//
//   cmake -S . -B build-fuzz -G Ninja -DQVX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
//   ninja -C build-fuzz qvx_fuzz_reply_text
//   QVX_REPLY_SEEDS=/tmp/qvx-reply build-fuzz/tests/fuzz/qvx_fuzz_reply_text   # seeds
//   build-fuzz/tests/fuzz/qvx_fuzz_reply_text /tmp/qvx-reply -max_total_time=600
//
// Input: three option bytes, then parts separated by zero bytes; the last
// part (the message text) may hold zero bytes of its own.
//   byte 0  bits 0-1 quote mode (0 counts as 1), 2 optO, 3 optHI,
//           bits 4-5 optSMQ, 6 optRS, 7 a new message
//   byte 1  bit 0 re-edit (the replies list is open), bits 1-7 lineWidth
//   byte 2  tearLineStyle (mod 13), optSU from bit 7
//   parts   From field, quote prefix, template file, tagline, message text
//
// Besides crashes it stops on wrong results: prepareReplyText failing to
// write into a writable directory, the message in memory changed by the
// quote, and (mode 1 without optO, reflow, template or header block) a
// quoted line that does not start with the prefix.

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

constexpr std::size_t kOptions = 3;
constexpr std::size_t kParts = 5;

void writeFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory of this process for the work, quote and template files,
// removed when the process ends.
struct WorkDirectory {
    fs::path path;
    WorkDirectory() {
        std::random_device random;
        path = fs::temp_directory_path() / ("qvx-fuzz-reply-" + std::to_string(random()));
        fs::create_directories(path);
        fs::current_path(path);
        g.homePath = path.string();
    }
    ~WorkDirectory() {
        std::error_code error;
        fs::current_path(path.parent_path(), error);
        fs::remove_all(path, error);
    }
};

// The first four parts end at zero bytes; the text takes the rest.
std::vector<std::string_view> splitParts(std::string_view data) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < kParts) {
        const std::size_t at = data.find('\0');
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
    std::fprintf(stderr, "fuzz_reply_text: %s\n", what);
    std::abort();
}

void writeSeeds(const char* dir) {
    fs::create_directories(dir);
    const std::string z(1, '\0');
    const std::string seeds[] = {
        std::string("\x01\xA0\x0B", 3) + "JOHN DOE" + z + "%s>" + z + z + "@Some tag" + z +
            "First line\xE3second line\xE3\xE3Next para\xE3---\xE3 * Origin: Board (1:2/3)\xE3",
        std::string("\x73\xA0\x01", 3) + "john.doe@example.com" + z + " %s> %n%%" + z +
            "Hi @FROMFIRST@!\n$BODY\nBye\n" + z + "Tag" + z + "> quoted\xE3[JD] also\xE3plain ~\xE3" +
            std::string(90, 'w') + " " + std::string(90, 'x') + "\xE3",
        std::string("\x02\x01\x02", 3) + "ME" + z + "" + z + z + "" + z +
            "My reply\xE3\xE3.. Some words\xE3-- QVX ZI 0.99r\xE3",
        std::string("\x03\xA0\x0C", 3) + std::string(25, '\0') + z + "%s" + z + z + z + "a\rb\x0C" "c\xE3",
    };
    int n = 0;
    for (const std::string& s : seeds) writeFile((fs::path(dir) / ("seed" + std::to_string(++n))).string(), s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("QVX_REPLY_SEEDS")) {
        writeSeeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static WorkDirectory work;
    if (size < kOptions) return 0;
    const unsigned char mode = data[0], layout = data[1], style = data[2];
    std::string_view input(reinterpret_cast<const char*>(data) + kOptions, size - kOptions);
    const std::vector<std::string_view> parts = splitParts(input);
    const std::string_view from = parts[0], prefix = parts[1], templ = parts[2], tagline = parts[3], text = parts[4];

    HeaderIndex index;
    index.userName = "PAT USER";
    index.bbsId = "FUZZBBS";
    index.conf.currentIndex = 1;
    index.conf.replyMode = layout & 1;
    CurrentMessage& m = index.current;
    if (!from.empty()) std::memcpy(m.from, from.data(), std::min<std::size_t>(from.size(), 25));
    std::memcpy(m.subject, "Subject", 7);
    m.text = std::make_unique<char[]>(text.size() + 1);
    if (!text.empty()) std::memcpy(m.text.get(), text.data(), text.size());
    m.text[text.size()] = '\0';
    m.textLength = static_cast<std::int32_t>(text.size());

    AppConfig config;
    config.lineWidth = layout >> 1;
    config.optSMQ = (mode >> 4) & 3;
    config.optRS = (mode >> 6) & 1;
    config.tearLineStyle = style % 13;
    config.optSU = style >> 7;
    config.tagline = tagline;

    ReplyTextRequest request;
    request.quoteMode = (mode & 3) == 0 ? 1 : mode & 3;
    request.skipQuoted = mode & 4;
    request.withHeader = mode & 8;
    request.newMessage = mode & 0x80;
    request.quotePrefix = prefix;
    request.tearLineStyle = config.tearLineStyle;
    request.workFile = "reply";
    if (!templ.empty()) {
        writeFile("t.tpl", templ);
        request.templateFile = (work.path / "t.tpl").string();
    }

    macroState() = MacroState{};
    std::string error;
    check(prepareReplyText(&index, config, request, &error) == 0, "the work file was not written");
    check(std::string_view(m.text.get(), static_cast<std::size_t>(m.textLength)) == text,
          "the quote changed the message in memory");

    const bool plainQuote = !index.conf.replyMode && !request.newMessage && request.quoteMode == 1 &&
                            !request.skipQuoted && !request.withHeader && config.optSMQ == 0 && templ.empty();
    if (plainQuote) {
        std::string name(m.from, strnlen(m.from, 25));
        const std::string initials = cp437ToUtf8(quoteInitials(name));
        const std::string expectedPrefix =
            prefix.empty() ? initials : formatQuotePrefix(std::string(prefix), initials);
        const std::string out = readFile("reply");
        check(out.size() >= 2 && out.substr(out.size() - 2) == "\n\n", "the quote does not end with two line ends");
        std::size_t at = 0;
        const std::size_t end = out.size() - 1;  // the last line end is the template's stand-in
        while (at < end) {
            check(out.compare(at, expectedPrefix.size(), expectedPrefix) == 0, "a quoted line without its prefix");
            const std::size_t next = out.find('\n', at);
            at = next == std::string::npos ? end : next + 1;
        }
    }

    macroState() = MacroState{};
    const std::string closing = buildClosingText(request.newMessage, &index, config);
    std::size_t lineEnds = 0;
    for (char c : closing) lineEnds += c == '\n';
    check(lineEnds == 1 || lineEnds == 2, "the tagline added lines to the closing text");
    (void)recoverTagline(&index, config);
    const TaglineCandidate candidate = taglineCandidate(&index);
    check(candidate.line >= 0 && candidate.line <= candidate.lineCount, "a candidate line outside the text");
    check(candidate.lineCount == static_cast<int>(candidate.lines.size()), "candidate lines miscounted");
    return 0;
}
