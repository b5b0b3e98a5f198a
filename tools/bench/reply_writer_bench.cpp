// reply_writer_bench.cpp - time and peak memory of the reply writer on a
// large composed text.
//
//   qvx_reply_writer_bench [directory]     (default: ./bench-reply)
//
// Writes a small packet with the test packet builder, answers its message
// with a 2 MB UTF-8 text (about 30,000 lines, accented letters included)
// and measures writeReply, each run into a fresh reply file:
//   - split every 92 lines (some 330 parts), hard wrapping;
//   - the same with the paragraph reflow;
//   - never split (one message of 2 MB).
// Each figure is the median of five runs, with the peak resident memory
// above what the process held before the run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "tests/support/packet_builder.h"

using namespace qvx;

namespace {

constexpr std::size_t kTextBytes = 2 * 1024 * 1024;
constexpr int kRuns = 5;

std::string bigText() {
    std::string text;
    for (int i = 0; text.size() < kTextBytes; ++i)
        text += "Zeile " + std::to_string(i) + ": Gr\u00fc\u00dfe, the quick brown fox jumps over the lazy dog.\n";
    return text;
}

void measure(HeaderIndex* index, AppConfig& config, const ReplyRequest& request, const char* what) {
    std::vector<double> times;
    std::int64_t memory = 0;
    std::int64_t bytes = 0;
    const std::string replyPath = index->directory + request.replyFile;
    for (int run = 0; run < kRuns; ++run) {
        if (fileLength(replyPath.c_str()) >= 0) deleteFile(replyPath);
        resetPeakMemory();
        const std::int64_t base = peakMemoryBytes();
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        if (writeReply(index, config, request, &error) < 0) {
            std::fprintf(stderr, "writeReply failed: %s\n", error.c_str());
            return;
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        memory = std::max(memory, peakMemoryBytes() - base);
        bytes = fileLength(replyPath.c_str());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-44s %10.1f ms %9.1f MB   %lld bytes written\n", what, times[kRuns / 2],
                static_cast<double>(memory) / (1024.0 * 1024.0), static_cast<long long>(bytes));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string root = argc > 1 ? argv[1] : "bench-reply";
    makeDirectory(root);
    root = resolveDirectory(currentDirectory(), root);
    if (root.empty()) {
        std::fprintf(stderr, "qvx_reply_writer_bench: cannot use the directory\n");
        return 1;
    }
    qwkbuild::PacketDesc desc;
    desc.conferences = {{1, "Main"}};
    qwkbuild::MessageDesc m;
    m.conference = 1;
    m.subject = "Question";
    m.lines = {"How are you?"};
    desc.messages.push_back(m);
    qwkbuild::writePacketFiles(root, desc);
    HeaderIndex* index = buildHeaderIndex(root, 1, 0, "", nullptr);
    for (const char* line : index->confDisplay)
        if (std::strncmp(line, "  001", 5) == 0) openConference(index, line, 1, 0, "");
    setCurrentIndex(index, 0);
    readNextMessage(index, 0, TEXT_READ);

    const std::string text = bigText();
    const std::string textFile = root + "/reply";
    std::FILE* f = openFile(textFile.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);

    AppConfig* config = createAppConfig();
    ReplyRequest request;
    request.textFile = textFile;
    request.replyFile = "BENCH.msg";
    request.newMessage = true;
    request.linesPerPart = 1;
    std::printf("text: %zu bytes\n", text.size());

    config->optSMW = 0;
    measure(index, *config, request, "2 MB reply, 92 lines per part");
    config->optSMW = 1;
    measure(index, *config, request, "2 MB reply, 92 lines per part, reflow");
    config->optSMW = 0;
    request.linesPerPart = 0;
    measure(index, *config, request, "2 MB reply, one part");

    destroyHeaderIndex(index, 1);
    destroyAppConfig(config);
    return 0;
}
