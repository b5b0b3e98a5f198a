// bench.cpp - time and peak memory of the message base on a large packet.
//
//   qvx_bench [directory]     (default: ./bench-data)
//   qvx_bench --packet [directory]   only write the zipped packet
//                                    <directory>/BENCH.QWK (tools/compare-open)
//   qvx_bench --headers [directory]  only the opening without and with a
//                                    HEADERS.DAT, kRounds times in turn
//
// Writes a packet of 150,000 messages (about 200 MB) in 40 conferences, one
// of them holding 30,000, with the test packet builder, twice: once with the
// door's index files and once without any, and zips the first as BENCH.QWK.
// Then measures, each step as wall time and peak resident memory above what
// the process held before it:
//   - reading the message file once, sequentially (what the disk allows);
//   - unpacking BENCH.QWK with `unzip -o -qq` (the reference) and with the
//     built-in unpacker, and the open path without the window: the
//     built-in unpack followed by the full header index;
//   - building the full header index;
//   - creating the index files of the packet that came without them;
//   - opening the 30,000-message conference (message lines built) and
//     sorting it by subject, as the message window does;
//   - searching the whole message file for a word that occurs in 1 % of the
//     messages, to the last hit, beside `grep -F -c` of the same word;
//   - the same build and opening with a HEADERS.DAT of a section per
//     message beside the packet (long fields, ids, keys passed over), and
//     the ratio of the two openings;
//   - sorting 100,000 conferences of one name (SORTCONFERENCES=Y);
//   - the background sorter filling 20 folder areas, half of them by a
//     conference list and half by a search expression, against one search
//     of the whole file for those expressions joined by "|".
// The steps compared with a reference (the sequential read, grep) are run
// kRounds times each and their best time is shown, with the ratio, so a
// busy machine disturbs the comparison less.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"

using namespace qvx;

namespace {

constexpr std::size_t kMessages = 150000;
constexpr unsigned kConferences = 40;
constexpr std::size_t kBigConference = 30000;  // conference 1
constexpr const char* kRareWord = "ZEPHYRINE";  // in every 100th message

// Conference of message i: the first 30,000 in conference 1, the rest spread
// over conferences 2..40 in runs, as boards pack them.
unsigned conferenceOf(std::size_t i) {
    if (i < kBigConference) return 1;
    std::size_t perConference = (kMessages - kBigConference + kConferences - 2) / (kConferences - 1);
    return 2 + static_cast<unsigned>((i - kBigConference) / perConference);
}

qwkbuild::PacketDesc bigPacket(qwkbuild::IndexFormat format) {
    qwkbuild::PacketDesc desc;
    desc.boardName = "Benchmark BBS";
    desc.bbsId = "BENCH";
    desc.userName = "PAT READER";
    for (unsigned c = 1; c <= kConferences; ++c) desc.conferences.push_back({c, "Conference " + std::to_string(c)});
    desc.indexFormat = format;
    desc.generatedCount = kMessages;
    desc.generate = [](std::size_t i, qwkbuild::MessageDesc& m) {
        m.number = static_cast<std::uint32_t>(i + 1);
        m.conference = static_cast<std::uint16_t>(conferenceOf(i));
        m.from = "WRITER " + std::to_string(i % 977);
        m.to = i % 50 == 0 ? "PAT READER" : "ALL";
        m.subject = "Topic " + std::to_string(i % 3001);
        for (int l = 0; l < 18; ++l)
            m.lines.push_back("Line " + std::to_string(l) + " of message " + std::to_string(i) +
                              ": the quick brown fox jumps over the lazy dog again.");
        if (i % 100 == 7) m.lines.push_back(std::string("A rare word: ") + kRareWord + ".");
    };
    return desc;
}

struct Step {
    std::chrono::steady_clock::time_point start;
    std::clock_t cpuStart;
    std::int64_t baseMemory;
};

Step begin() {
    resetPeakMemory();
    return {std::chrono::steady_clock::now(), std::clock(), peakMemoryBytes()};
}

double elapsedMs(const Step& s) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s.start).count();
}

// Wall time, and the processor time of every thread of the process: on a
// busy machine a thread of lowered priority waits longer than it works.
void report(double ms, const Step& s, const char* what, const std::string& detail) {
    double cpu = 1000.0 * static_cast<double>(std::clock() - s.cpuStart) / CLOCKS_PER_SEC;
    double mb = static_cast<double>(peakMemoryBytes() - s.baseMemory) / (1024.0 * 1024.0);
    std::printf("%-44s %10.1f ms %10.1f ms cpu %9.1f MB   %s\n", what, ms, cpu, mb, detail.c_str());
    std::fflush(stdout);
}

double end(const Step& s, const char* what, const std::string& detail) {
    double ms = elapsedMs(s);
    report(ms, s, what, detail);
    return ms;
}

constexpr int kRounds = 3;

// Runs step kRounds times; reports the best time (memory of the first
// round) with the detail of the last round. The best time.
template <typename Fn>
double best(const char* what, Fn step) {
    double fastest = 0;
    std::string detail;
    Step first{};
    for (int round = 0; round < kRounds; ++round) {
        Step s = begin();
        if (round == 0) first = s;
        detail = step();
        double ms = elapsedMs(s);
        if (round == 0 || ms < fastest) fastest = ms;
    }
    report(fastest, first, what, detail);
    return fastest;
}

std::string ratio(double ms, double referenceMs, const char* reference) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2fx %s", referenceMs > 0 ? ms / referenceMs : 0.0, reference);
    return text;
}

// What `grep -F -c word file` prints (the count of lines holding it); -1
// when grep cannot be run.
std::string grepCount(const std::string& word, const std::string& file, const std::string& out) {
    int rc = runAndWait({"sh", "-c", "grep -F -c -- \"$0\" \"$1\" > \"$2\"", word, file, out});
    std::FILE* f = openFile(out.c_str(), "rb");
    char text[32] = {};
    if (f) {
        if (!std::fgets(text, sizeof text, f)) text[0] = '\0';
        std::fclose(f);
    }
    text[std::strcspn(text, "\r\n")] = '\0';
    return rc == 0 || rc == 1 ? std::string(text) : std::string("-1");
}

void removeIfPresent(const std::string& path) {
    if (fileLength(path.c_str()) >= 0) deleteFile(path);
}

// Empties a directory of its regular files (it holds no others).
void emptyOut(const std::string& dir) {
    std::vector<FoundFile> files;
    searchDirectory((dir + "/*").c_str(), FILE_HIDDEN, files);
    for (const FoundFile& f : files) deleteFile(dir + "/" + f.name);
}

std::string quoted(const std::string& s) { return qwkbuild::shellQuote(s); }

// The folder areas of the sorter's step: ten conference lists, ten search
// expressions (as the configuration stores them: prepared).
AreaRules benchAreas() {
    AreaRules rules;
    const char* lists[] = {"1", "2-5", "!1", "10-20", "!3,!4", "39", "40", "1-40", "20-", "CONFERENCE 3*"};
    const char* expressions[] = {
        "ZEPHYRINE", "{F}\"WRITER 97\"", "{S}\"TOPIC 300\"", "{T}\"PAT READER\"", "\"MESSAGE 1499\"",
        "FOX & !DOG", "\"LINE 17 OF MESSAGE 7\"", "{O}ZEPHYRINE", "COLOR\\COLOUR", "(RARE & WORD) | \"TOPIC 2999\"",
    };
    int area = 0;
    for (const char* list : lists) {
        AreaRule r;
        r.area = area++;
        r.filterText = list;
        rules.filters.push_back(r);
    }
    for (const char* expression : expressions) {
        AreaRule r;
        r.area = area++;
        r.searchText = expression;
        prepareExpression(r.searchText.data());
        rules.filters.push_back(r);
    }
    for (int a = 0; a < area; ++a) rules.names.push_back("Area " + std::to_string(a));
    rules.selectionTest = matchSelectionList;
    rules.trailerStart = trailerStart;
    return rules;
}

// Writes at path a HEADERS.DAT of a section per message of the packet (long
// fields, ids, keys the reader passes over), as today's boards send it.
void writeHeadersFile(const std::string& path, const qwkbuild::PacketFiles& files) {
    std::FILE* f = openFile(path.c_str(), "wb");
    for (std::size_t i = 0; i < files.headerOffsets.size(); ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "[%llx]\n", static_cast<unsigned long long>(files.headerOffsets[i]));
        const std::string section =
            std::string(head) + "Utf8: " + (i % 10 == 0 ? "true" : "false") + "\nMessage-ID: <" +
            std::to_string(i) + ".bench@example.org>\nIn-Reply-To: <" + std::to_string(i / 2) +
            ".bench@example.org>\nWhenWritten: 20240315210400-0500 1c0\nSender: WRITER " +
            std::to_string(i % 977) + " of the benchmark board\nTo: " + (i % 50 == 0 ? "PAT READER" : "ALL") +
            "\nSubject: Topic " + std::to_string(i % 3001) +
            " and a long tail that no 25-byte field could hold\nX-FTN-PID: bench 1.0\n\n";
        std::fwrite(section.data(), 1, section.size(), f);
    }
    std::fclose(f);
}

// Opening the packet in dir (build and the big conference), then the long
// fields of every line of that conference as the index window takes them.
// Returns the time of the opening alone.
double openPacket(const std::string& dir, const char* build, const char* open, const char* lines) {
    removeIfPresent(dir + "/qvxbm.bin");
    Step t = begin();
    const auto start = t.start;
    HeaderIndex* idx = buildHeaderIndex(dir, 1, 0, "", nullptr);
    end(t, build, idx->notice.empty() ? std::string("no notice") : idx->notice);
    t = begin();
    const char* line = nullptr;
    for (const char* l : idx->confDisplay)
        if (std::strstr(l, "Conference 1 (")) line = l;
    int rc = line ? openConference(idx, line, 1, 0, "") : -1;
    end(t, open, "result " + std::to_string(rc));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    t = begin();
    std::size_t longSubjects = 0;
    std::int32_t n = 0;
    if (idx->messageLines)
        for (const char* l : *idx->messageLines) longSubjects += !lineLongFields(idx, n++, l).subject.empty();
    end(t, lines, std::to_string(longSubjects) + " long subjects of " + std::to_string(n) + " lines");
    destroyHeaderIndex(idx, 1);
    return ms;
}

// The opening without and with a HEADERS.DAT, in turn kRounds times; the
// best of each and their ratio.
void compareHeadersOpening(const std::string& dir, const qwkbuild::PacketFiles& files) {
    // Written aside, moved in for the rounds with it.
    const std::string inside = dir + "/HEADERS.DAT", aside = dir + "-HEADERS.DAT";
    removeIfPresent(inside);
    Step s = begin();
    writeHeadersFile(aside, files);
    end(s, "write HEADERS.DAT (a section per message)",
        std::to_string(fileLength(aside.c_str()) / (1024 * 1024)) + " MB");
    double plain = 0, with = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double p = openPacket(dir, "build the header index (again)", "open the 30,000 conference (again)",
                                    "long fields of its lines (index window)");
        moveFile(aside, inside);
        const double w = openPacket(dir, "build the header index with HEADERS.DAT",
                                    "open the 30,000 conference with it", "long fields of its lines with it");
        moveFile(inside, aside);
        plain = round == 0 ? p : std::min(plain, p);
        with = round == 0 ? w : std::min(with, w);
    }
    std::printf("%-44s %10.2f x   (best %.1f ms without, %.1f ms with; peak RSS %.1f MB)\n",
                "opening with HEADERS.DAT / without (goal: 1.5)", plain > 0 ? with / plain : 0.0, plain, with,
                static_cast<double>(peakMemoryBytes()) / (1024.0 * 1024.0));
    removeIfPresent(aside);
}

}  // namespace

int main(int argc, char** argv) {
    const bool packetOnly = argc > 1 && std::strcmp(argv[1], "--packet") == 0;
    const bool headersOnly = argc > 1 && std::strcmp(argv[1], "--headers") == 0;
    if (packetOnly || headersOnly) {
        --argc;
        ++argv;
    }
    std::string root = argc > 1 ? argv[1] : "bench-data";
    makeDirectory(root);
    const std::string given = root;
    root = resolveDirectory(currentDirectory(), root);
    if (root.empty()) {
        std::fprintf(stderr, "qvx_bench: cannot use directory %s\n", given.c_str());
        return 1;
    }
    std::string withIndex = root + "/door", withoutIndex = root + "/bare";
    makeDirectory(withIndex);
    makeDirectory(withoutIndex);

    const std::string packet = root + "/BENCH.QWK";
    if (packetOnly) {
        qwkbuild::buildPacket(packet, bigPacket(qwkbuild::IndexFormat::Door));
        std::printf("%s\n", packet.c_str());
        return 0;
    }
    if (headersOnly) {
        Step s = begin();
        auto files = qwkbuild::writePacketFiles(withIndex, bigPacket(qwkbuild::IndexFormat::Door));
        end(s, "write the packet (builder)", std::to_string(files.messagesSize / (1024 * 1024)) + " MB message file");
        compareHeadersOpening(withIndex, files);
        return 0;
    }
    Step s = begin();
    auto files = qwkbuild::writePacketFiles(withIndex, bigPacket(qwkbuild::IndexFormat::Door));
    qwkbuild::writePacketFiles(withoutIndex, bigPacket(qwkbuild::IndexFormat::None));
    end(s, "write both packets (builder)", std::to_string(files.messagesSize / (1024 * 1024)) + " MB message file each");
    removeIfPresent(packet);
    if (qwkbuild::runShell("cd " + quoted(withIndex) + " && zip -q -j " + quoted(packet) + " *") != 0) {
        std::fprintf(stderr, "qvx_bench: zip failed\n");
        return 1;
    }

    // What the disk and the C library allow: one sequential pass.
    const std::string messagesPath = withIndex + "/MESSAGES.DAT";
    const double readMs = best("read MESSAGES.DAT sequentially", [&] {
        std::FILE* f = openFile(messagesPath.c_str(), "rb");
        std::vector<char> buffer(1 << 16);
        std::uint64_t total = 0;
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f)) total += n;
        std::fclose(f);
        return std::to_string(total) + " bytes";
    });

    // Opening the zipped packet: the reference archiver, the built-in
    // unpacker, and the built-in unpack with the index the reader builds
    // before it shows the conference list.
    const std::string unpacked = root + "/open";
    makeDirectory(unpacked);
    emptyOut(unpacked);
    s = begin();
    int rc = qwkbuild::runShell("cd " + quoted(unpacked) + " && unzip -o -qq " + quoted(packet));
    end(s, "unpack BENCH.QWK: unzip -o -qq (reference)", "result " + std::to_string(rc));
    emptyOut(unpacked);
    std::string error;
    s = begin();
    rc = unpackArchive(packet, unpacked, {}, &error);
    end(s, "unpack BENCH.QWK: built-in unpacker", "result " + std::to_string(rc) + " " + error);
    emptyOut(unpacked);
    s = begin();
    rc = unpackArchive(packet, unpacked, {}, &error);
    HeaderIndex* openedIndex = rc == 0 ? buildHeaderIndex(unpacked, 1, 0, "", nullptr) : nullptr;
    end(s, "open path: built-in unpack + full index", openedIndex ? std::to_string(openedIndex->totalMessages) + " messages"
                                                              : "failed " + error);
    destroyHeaderIndex(openedIndex, 1);
    emptyOut(unpacked);
    // As the reader opens: the conference list is ready once the small
    // members are out and indexed; MESSAGES.DAT is written after that.
    {
        UnpackRules late;
        late.lateMember = "MESSAGES.DAT";
        double listMs = -1;
        late.early = [&] {
            openedIndex = buildHeaderIndex(unpacked, 1, 0, "", nullptr);
            listMs = elapsedMs(s);
        };
        s = begin();
        rc = unpackArchive(packet, unpacked, late, &error);
        const double wholeMs = elapsedMs(s);
        report(listMs, s, "open path: list ready (index, MESSAGES.DAT late)",
               openedIndex ? std::to_string(openedIndex->totalMessages) + " messages; whole unpack " +
                                 std::to_string(static_cast<int>(wholeMs)) + " ms, result " + std::to_string(rc)
                           : "failed " + error);
        destroyHeaderIndex(openedIndex, 1);
        openedIndex = nullptr;
        emptyOut(unpacked);
    }

    removeIfPresent(withIndex + "/qvxbm.bin");
    s = begin();
    HeaderIndex* index = buildHeaderIndex(withIndex, 1, 0, "", nullptr);
    end(s, "build the header index (full)", std::to_string(index->totalMessages) + " messages, " +
                                                std::to_string(index->confDisplay.count) + " lines");

    const char* bigLine = nullptr;
    for (const char* line : index->confDisplay)
        if (std::strstr(line, "Conference 1 (")) bigLine = line;
    // The processor time is shown as well: on a busy machine the wall time
    // of this short step is mostly waiting for a turn.
    best("open the 30,000-message conference", [&] {
        const std::clock_t cpu = std::clock();
        int opened = bigLine ? openConference(index, bigLine, 1, 0, "") : -1;
        sortConferenceBySubject(index);
        char used[64];
        std::snprintf(used, sizeof used, ", %.1f ms of processor time",
                      static_cast<double>(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC);
        return "result " + std::to_string(opened) + ", " +
               std::to_string(index->messageLines ? index->messageLines->count : 0) +
               " lines, sorted by subject (goal: under 100 ms)" + used;
    });

    // No conference open: the search scans the whole message file.
    const double grepMs = best("grep -F -c of that word, same file",
                               [&] { return grepCount(kRareWord, messagesPath, root + "/grep.out") + " lines"; });
    const double searchMs = best("search the whole file for a 1 % word", [&] {
        openConference(index, nullptr, 0, 0, "");
        std::int32_t hits = 0;
        if (startSearch(index, kRareWord) == 1) {
            hits = 1;
            while (nextHit(index) == 1) ++hits;
        }
        stopSearch(index);
        return std::to_string(hits) + " hits";
    });
    std::printf("%-44s %10s    %s, %s\n", "  search against its references", "",
                ratio(searchMs, grepMs, "grep (goal: 2)").c_str(), ratio(searchMs, readMs, "read").c_str());

    // The folder areas: the same expressions in one search of the whole
    // file, then the sorter over every area.
    {
        const AreaRules areas = benchAreas();
        std::string joined;
        for (const AreaRule& r : areas.filters) {
            if (r.searchText.empty()) continue;
            joined += (joined.empty() ? "(" : " | (") + r.searchText + ")";
        }
        openConference(index, nullptr, 0, 0, "");
        s = begin();
        std::int32_t hits = 0;
        if (startSearch(index, joined.c_str()) == 1) {
            hits = 1;
            while (nextHit(index) == 1) ++hits;
        }
        end(s, "search the whole file for 10 area expressions", std::to_string(hits) + " hits");
        stopSearch(index);

        std::vector<FoundFile> old;
        searchDirectory((withIndex + "/A*.ndx").c_str(), 0, old);
        for (const FoundFile& f : old) deleteFile(withIndex + "/" + f.name);
        AreaRules rules = areas;
        std::promise<bool> done;
        rules.finished = [&done](bool ranToEnd) { done.set_value(ranToEnd); };
        s = begin();
        const int started = startSorter(index, rules, 0);
        const bool ranToEnd = started == 1 && done.get_future().get();
        stopSorter(index);
        std::int64_t records = 0;
        old.clear();
        searchDirectory((withIndex + "/A*.ndx").c_str(), 0, old);
        for (const FoundFile& f : old) records += static_cast<std::int64_t>(f.size / 5);
        end(s, "sort into 20 folder areas (10 lists, 10 exprs)",
            std::string(ranToEnd ? "whole file, " : "stopped early, ") + std::to_string(old.size()) + " area files, " +
                std::to_string(records) + " records");
    }
    destroyHeaderIndex(index, 1);

    compareHeadersOpening(withIndex, files);

    removeIfPresent(withoutIndex + "/qvxbm.bin");
    std::vector<FoundFile> ndx;
    searchDirectory((withoutIndex + "/*.ndx").c_str(), 0, ndx);
    for (const FoundFile& f : ndx) deleteFile(withoutIndex + "/" + f.name);
    // The build reads the message file for its conferences, and the index
    // files are written from what it read: both are timed together.
    index = nullptr;
    const double createMs = best("build and create index files from MESSAGES.DAT", [&] {
        destroyHeaderIndex(index, 1);
        searchDirectory((withoutIndex + "/*.ndx").c_str(), 0, ndx);
        for (const FoundFile& f : ndx) deleteFile(withoutIndex + "/" + f.name);
        ndx.clear();
        index = buildHeaderIndex(withoutIndex, 1, 0, "", nullptr);
        return "result " + std::to_string(createIndexFiles(index));
    });
    std::printf("%-44s %10s    %s\n", "  index files against the sequential read", "",
                ratio(createMs, readMs, "read (goal: 1.5)").c_str());
    destroyHeaderIndex(index, 1);

    // A control file of 100,000 conferences of one name, sorted by name:
    // a hostile packet's worst case for the conference sort.
    const std::string sameNames = root + "/names";
    makeDirectory(sameNames);
    {
        std::string control = "B\r\nT\r\nP\r\nS\r\n0,NAMES\r\nD\r\nU\r\n\r\n0\r\n0\r\n99999\r\n";
        for (int c = 0; c < 100000; ++c) control += std::to_string(c % 65536) + "\r\nSame\r\n";
        std::FILE* f = openFile((sameNames + "/CONTROL.DAT").c_str(), "wb");
        std::fwrite(control.data(), 1, control.size(), f);
        std::fclose(f);
    }
    s = begin();
    index = buildHeaderIndex(sameNames, 1, 1, "", nullptr);
    end(s, "sort 100,000 conferences of one name", std::to_string(index->conferenceCount) + " conferences");
    destroyHeaderIndex(index, 1);
    return 0;
}
