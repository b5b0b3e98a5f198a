// fuzz_packet.cpp - libFuzzer target for the readers of outside input: the
// control file (buildHeaderIndex), message headers (readMessage, writeStatus,
// passMessageFile), index records (openConference, readNextMessage), the
// bookmark file, attribute values, search expressions, zip directories,
// the configuration file and the profile.
//
// Build and run (clang with compiler-rt, e.g. Debian's libclang-rt-14-dev):
//
//   cmake -S . -B build-fuzz -G Ninja -DQVX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
//   ninja -C build-fuzz qvx_fuzz_packet qvx_fuzz_seeds
//   build-fuzz/tests/fuzz/qvx_fuzz_seeds /tmp/qvx-corpus
//   build-fuzz/tests/fuzz/qvx_fuzz_packet /tmp/qvx-corpus tests/fuzz/corpus \
//       -max_total_time=180
//
// A crash leaves crash-<sha1> behind; run the target with that file as its
// only argument to reproduce it.
//
// Input: the first byte chooses the reader (its value mod 10), the rest is
//   0  CONTROL.DAT, then a full header index build; with "@@" after it, the
//      rest is TOREADER.EXT, read in that build, parsed on its own too, and
//      asked what it says of every conference it names;
//   1  MESSAGES.DAT, read in all three text modes as a packet file and as a
//      reply file (with status writes), then passed over;
//   2  CONTROL.DAT, MESSAGES.DAT and the index records, separated by the
//      line "@@"; the records become 001.NDX and PERSONAL.NDX, the index is
//      built and every conference line is opened and read;
//   3  CONTROL.DAT, MESSAGES.DAT and a bookmark file "qvxbm.bin";
//   4  a companion attribute file ".P.QWK.ea" (counters, marks);
//   5  a search expression, a message text and a name ("@@" between);
//   6  a zip archive's central directory (the unpack limit);
//   7  as 2, with the conferences sorted by name, a hidden conference and
//      index files beyond the first;
//   8  a configuration file (main and per-board) and a profile file;
//   9  MESSAGES.DAT, HEADERS.DAT and the records of 001.NDX ("@@" between)
//      beside a fixed CONTROL.DAT: the long-field table is read, every
//      message read with its long fields and kludge lines, its index line's
//      long fields taken and its search fields filled.
// The files go into a fresh work directory below the temporary directory,
// which is the current directory while the readers run.

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace qvx;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PART_SEPARATOR = "@@\n";
constexpr int MAX_READS = 100000;  // every read advances, but never trust that
constexpr std::size_t MAX_LINES = 32;

// The work directory of this process, emptied before each input and
// removed when the process ends.
struct WorkDirectory {
    fs::path path;
    WorkDirectory() {
        std::random_device random;
        path = fs::temp_directory_path() / ("qvx-fuzz-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~WorkDirectory() {
        std::error_code error;
        fs::current_path(path.parent_path(), error);
        fs::remove_all(path, error);
    }
};

void enterFreshWorkDirectory() {
    static WorkDirectory work;
    std::error_code error;
    fs::current_path(work.path.parent_path(), error);
    fs::remove_all(work.path, error);
    fs::create_directories(work.path);
    fs::current_path(work.path);
}

void writeFile(const char* name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Up to three parts separated by PART_SEPARATOR; missing parts are empty.
std::vector<std::string_view> splitParts(std::string_view data) {
    std::vector<std::string_view> parts;
    while (parts.size() < 2) {
        std::size_t at = data.find(PART_SEPARATOR);
        if (at == std::string_view::npos) break;
        parts.push_back(data.substr(0, at));
        data.remove_prefix(at + PART_SEPARATOR.size());
    }
    parts.push_back(data);
    parts.resize(3);
    return parts;
}

// The first MAX_LINES lines of the conference list, copied: opening a
// conference may change the list.
std::vector<std::string> conferenceLines(const HeaderIndex* index) {
    std::vector<std::string> lines;
    for (const char* line : index->confDisplay) {
        if (lines.size() == MAX_LINES) break;
        lines.emplace_back(line);
    }
    return lines;
}

void fuzzControlFile(std::string_view data) {
    std::string_view control = data;
    const std::size_t at = data.find(PART_SEPARATOR);
    if (at != std::string_view::npos) {
        control = data.substr(0, at);
        const std::string_view areas = data.substr(at + PART_SEPARATOR.size());
        writeFile("TOREADER.EXT", areas);
        AreaTable table;
        AreaReadReport report;
        parseAreaFlags(areas, table, report);
        (void)report.summary();
    }
    writeFile("CONTROL.DAT", control);
    HeaderIndex* index = buildHeaderIndex(".", 1, 0, "", nullptr);
    if (!index) return;
    for (const auto& [conference, flags] : index->areaTable.areas) {
        (void)flags;
        (void)areaMarks(index, conference);
        (void)areaRefusal(index, conference, true);
        (void)areaPrivacy(index, conference, false);
    }
    destroyHeaderIndex(index, 1);
}

void noticeHeader(const unsigned char* header, void* context) {
    *static_cast<int*>(context) += header[HDR_ACTIVE];
}

void fuzzMessageFile(std::string_view messages) {
    writeFile("MESSAGES.DAT", messages);
    HeaderIndex index;
    for (int mode : {TEXT_READ, TEXT_SKIP, TEXT_HEADER}) {
        index.messageFile = openFile("MESSAGES.DAT", "rb");
        if (!index.messageFile) return;
        index.messageFileSize = static_cast<std::int64_t>(messages.size());
        std::fseek(index.messageFile, QWK_BLOCK, SEEK_SET);
        std::lock_guard<std::mutex> lock(index.fileLock);
        for (int n = 0; n < MAX_READS && readMessage(&index, mode, MessageSource::Packet) == 0; ++n) {
        }
        std::fclose(index.messageFile);
        index.messageFile = nullptr;
    }

    // As a reply file: kill and restore each message.
    index.replyFile = openFile("MESSAGES.DAT", "r+b");
    if (!index.replyFile) return;
    std::fseek(index.replyFile, QWK_BLOCK, SEEK_SET);
    for (int n = 0; n < MAX_READS; ++n) {
        {
            std::lock_guard<std::mutex> lock(index.fileLock);
            if (readMessage(&index, TEXT_READ, MessageSource::Reply) != 0) break;
        }
        writeStatus(&index, STATUS_KILLED, MessageSource::Reply);
        writeStatus(&index, 0, MessageSource::Reply);
    }
    std::fclose(index.replyFile);
    index.replyFile = nullptr;

    int seen = 0;
    passMessageFile("MESSAGES.DAT", 1, noticeHeader, &seen);
}

void fuzzIndexRecords(std::string_view data) {
    std::vector<std::string_view> parts = splitParts(data);
    writeFile("CONTROL.DAT", parts[0]);
    writeFile("MESSAGES.DAT", parts[1]);
    writeFile("001.NDX", parts[2]);
    writeFile("PERSONAL.NDX", parts[2]);
    HeaderIndex* index = buildHeaderIndex(".", 1, 0, "", nullptr);
    if (!index) return;
    const std::vector<std::string> lines = conferenceLines(index);
    for (const std::string& line : lines) {
        for (int wide : {0, 1}) {
            if (openConference(index, line.c_str(), 0, wide, "") < 0) continue;
            for (int mode : {TEXT_READ, TEXT_SKIP}) {
                setCurrentIndex(index, 0);
                for (int n = 0; n < MAX_READS && readNextMessage(index, 0, mode) == 0; ++n) {
                }
            }
        }
    }
    destroyHeaderIndex(index, 1);
}

// The bookmark table (narrow or wide form) beside a packet: loaded by a
// full build, then marks set and written back, the whole table included.
void fuzzBookmarkFile(std::string_view data) {
    std::vector<std::string_view> parts = splitParts(data);
    writeFile("CONTROL.DAT", parts[0]);
    writeFile("MESSAGES.DAT", parts[1]);
    writeFile("qvxbm.bin", parts[2]);
    writeFile("001.NDX", std::string_view("\x80\x00\x00\x00\xFF", 5));
    HeaderIndex* index = buildHeaderIndex(".", 1, 0, "", nullptr);
    if (!index) return;
    for (std::uint32_t key = 1; key < 8; ++key) {
        bookmarkGet(index, key);
        bookmarkSet(index, key, static_cast<std::uint16_t>(key));
    }
    bookmarkClear(index, 2);
    setStatus(index, -1);
    bookmarkPacketPath(index);
    destroyHeaderIndex(index, 1);
}

// Attribute values and the companion ".ea" file that holds them: the
// counters of packets and reply packets, and the marks restored from one.
void fuzzAttributes(std::string_view data) {
    writeFile("P.QWK", "x");
    writeFile(".P.QWK.ea", data);
    setAttributeStore(AttributeStore::CompanionOnly);
    for (const char* name : {"QVX.BM", "QVX.CTRS", "REP.CTRS", "REP.SEQ"}) readAttribute("P.QWK", name);
    readPacketCounters("P.QWK");
    readReplyCount("P.QWK");
    restoreMarksFromPacket("P.QWK", "qvxbm.bin");
    writeBinaryAttribute("P.QWK", "QVX.CTRS", "0123456789abcdefghij", 20);
    setAttributeStore(AttributeStore::Automatic);
}

// A search expression (first part) against a message's fields (the
// rest): prepared, evaluated on every field, its hits walked; and the
// sounds-like keys of the text.
void fuzzSearchExpression(std::string_view data) {
    std::vector<std::string_view> parts = splitParts(data);
    std::string expression(parts[0].substr(0, 200));
    std::string text(parts[1].substr(0, 4000)), name(parts[2].substr(0, 25));
    prepareExpression(expression.data());
    MatchFields fields;
    fields.text = text.c_str();
    fields.subject = fields.to = fields.from = name.c_str();
    fields.upperText = upperCp437(text);
    fields.upperSubject = fields.upperTo = fields.upperFrom = upperCp437(name);
    fields.textLength = static_cast<std::int32_t>(text.size());
    fields.splitPoint = fields.textLength / 2;
    const char* names[] = {name.c_str()};
    fields.names = names;
    fields.nameCount = 1;
    evaluateExpression(expression.c_str(), FIELD_ALL, fields);
    findTermHits(expression.c_str(), text.c_str(), [](std::int32_t, std::int32_t, void*) {}, nullptr);
    soundKey(name.c_str(), 4);
    soundsLike(text.c_str(), name.c_str());
}

// A zip archive's central directory, as the unpack limit reads it.
void fuzzZipDirectory(std::string_view data) {
    writeFile("P.QWK", data);
    zipUnpackedSize("P.QWK");
}

// The conference list sorted by name, and index files beyond the first.
void fuzzSortedPacket(std::string_view data) {
    std::vector<std::string_view> parts = splitParts(data);
    writeFile("CONTROL.DAT", parts[0]);
    writeFile("MESSAGES.DAT", parts[1]);
    writeFile("001.NDX", parts[2].substr(0, parts[2].size() / 2));
    writeFile("002.NDX", parts[2].substr(parts[2].size() / 2));
    writeFile("0003.NDX", parts[2]);
    HeaderIndex* index = buildHeaderIndex(".", 1, 1, "2", nullptr);
    if (!index) return;
    const std::vector<std::string> lines = conferenceLines(index);
    for (const std::string& line : lines)
        if (openConference(index, line.c_str(), 0, 1, "") >= 0)
            for (int n = 0; n < MAX_READS && readNextMessage(index, 0, TEXT_HEADER) == 0; ++n) {
            }
    destroyHeaderIndex(index, 1);
}

// The configuration file, as the main file and as a board's file over it,
// and the profile.
void fuzzConfiguration(std::string_view data) {
    writeFile("QVX.INI", data);
    AppConfig* config = createAppConfig();
    readConfigFile("QVX.INI", 0, config);
    readConfigFile("QVX.INI", 1, config);
    clearConfigLists(config);
    destroyAppConfig(config);
    writeFile("QVXPM.INI", data);
    if (Profile* profile = openProfile("QVXPM.INI")) {
        std::vector<std::uint8_t> out;
        readProfileData(profile, "OPEN.", "OPEN.", &out);
        writeProfileWord(profile, "MSG.", "X", 7);
        closeProfile(profile);
    }
}

// A packet of today's boards: HEADERS.DAT beside the message file.
void fuzzLongHeaders(std::string_view data) {
    std::vector<std::string_view> parts = splitParts(data);
    {
        // The reader alone, on the bytes as they are.
        HeaderTable table;
        HeaderReadReport report;
        parseHeaders(parts[1], static_cast<std::int64_t>(parts[0].size()), table, report);
        // Every section's lines, as reading its message would take them.
        for (const HeaderEntry& entry : table.entries) {
            HeaderFields fields;
            (void)readHeaderSection(table, std::int64_t(entry.block) * QWK_BLOCK, fields, &report);
        }
        (void)report.summary();
    }
    writeFile("CONTROL.DAT", "B\nC\nP\nS\n0,ID\n01-01-24,00:00:00\nU\n\n0\n1\n0\n1\nOne\n");
    writeFile("MESSAGES.DAT", parts[0]);
    writeFile("HEADERS.DAT", parts[1]);
    writeFile("001.NDX", parts[2]);
    HeaderIndex* index = buildHeaderIndex(".", 1, 0, "", nullptr);
    if (!index) return;
    const std::vector<std::string> lines = conferenceLines(index);
    for (const std::string& line : lines) {
        if (openConference(index, line.c_str(), 0, 0, "") < 0) continue;
        std::int32_t n = 0;
        if (index->messageLines)
            for (const char* messageLine : *index->messageLines) (void)lineLongFields(index, n++, messageLine);
        setCurrentIndex(index, 0);
        for (int k = 0; k < MAX_READS && readNextMessage(index, 0, TEXT_READ) == 0; ++k) {
            const CurrentMessage& m = index->current;
            (void)messageTextToUtf8(fullSubject(m) + fullFrom(m) + fullTo(m), m.utf8);
            (void)messageTextToUtf8(std::string_view(m.text.get(), static_cast<std::size_t>(m.textLength)), m.utf8);
            unsigned char header[QWK_BLOCK] = {};
            const LongFields fields = longFieldsOf(&index->headers, m.offset, header, m.text.get(), m.textLength);
            MatchFields match;
            MatchText keep;
            fillMatchFields(match, keep, fields, header, m.text.get(), m.textLength);
            (void)evaluateExpression("A|{FTS}B", FIELD_ALL, match);
        }
    }
    destroyHeaderIndex(index, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    enterFreshWorkDirectory();
    // Seeds of the first three readers keep their first byte.
    switch (data[0] % 10) {
    case 0: fuzzControlFile(input); break;
    case 1: fuzzMessageFile(input); break;
    case 2: fuzzIndexRecords(input); break;
    case 3: fuzzBookmarkFile(input); break;
    case 4: fuzzAttributes(input); break;
    case 5: fuzzSearchExpression(input); break;
    case 6: fuzzZipDirectory(input); break;
    case 7: fuzzSortedPacket(input); break;
    case 8: fuzzConfiguration(input); break;
    case 9: fuzzLongHeaders(input); break;
    }
    return 0;
}
