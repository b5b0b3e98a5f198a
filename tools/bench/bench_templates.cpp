// bench_templates.cpp - time of expanding a reply template of 1,000 macro
// lines (writeTemplatePart, head part) for a message of 200 text lines.
//
//   qvx_bench_templates [directory]     (default: the temporary directory)
//
// Each template line holds eight macros: message fields, a text field
// (ISUBJECT, which reads the message text), a V text naming another macro,
// a case change and a column. The template is expanded 20 times; the
// figure is the mean per template and per line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "reply/reply.h"

using namespace qvx;

namespace {

constexpr int kLines = 1000;
constexpr int kRounds = 20;

void setField(char* f, std::size_t size, const char* value) {
    std::memset(f, ' ', size - 1);
    f[size - 1] = '\0';
    std::memcpy(f, value, std::min(std::strlen(value), size - 1));
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    fs::create_directories(dir);
    fs::path file = dir / "qvx-bench.tpl";
    {
        std::ofstream out(file, std::ios::trunc);
        out << ";; benchmark template\n";
        for (int i = 0; i < kLines; ++i)
            out << "Line " << i << ": @MIX@@FROM@ wrote to @TOFIRST@ on @MSGDATE@ @MSGTIME@ about @ISUBJECT@"
                << "@COL:70@@V1@ (@CONFNUM@)\n";
        out << "$BODY\nBye\n";
    }

    HeaderIndex index;
    CurrentMessage& m = index.current;
    setField(m.from, sizeof m.from, "JOHN Q PUBLIC");
    setField(m.toCopy, sizeof m.toCopy, "PAT READER");
    setField(m.subject, sizeof m.subject, "Benchmarks");
    setField(m.date, sizeof m.date, "12-24-25");
    setField(m.time, sizeof m.time, "18:30");
    m.conference = 7;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "A line of message text, number " + std::to_string(i) + ".\xE3";
    text += "Subject: the subject from the text\xE3";
    m.text = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(m.text.get(), text.c_str(), text.size() + 1);
    m.textLength = static_cast<std::int32_t>(text.size());

    AppConfig config;
    config.vTexts[1] = "-- @FROMFIRST@";

    std::size_t bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        std::string out;
        if (writeTemplatePart(TEMPLATE_HEAD, "", file.string(), out, &index, config) != 0) {
            std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
            return 1;
        }
        bytes = out.size();
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kRounds;
    std::printf("%-44s %10.2f ms %9.2f us/line   %zu bytes out\n", "template of 1,000 macro lines", ms,
                ms * 1000.0 / kLines, bytes);
    fs::remove(file);
    return 0;
}
