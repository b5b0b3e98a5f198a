// fuzz_packet.cpp - libFuzzer target for the readers of packet input: the
// control file (buildHeaderIndex), message headers (readMessage, writeStatus,
// passMessageFile) and index records (openConference, readNextMessage).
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
// Input: the first byte chooses the reader (its value mod 3), the rest is
//   0  CONTROL.DAT, then a full header index build;
//   1  MESSAGES.DAT, read in all three text modes as a packet file and as a
//      reply file (with status writes), then passed over;
//   2  CONTROL.DAT, MESSAGES.DAT and the index records, separated by the
//      line "@@"; the records become 001.NDX and PERSONAL.NDX, the index is
//      built and every conference line is opened and read.
// The files go into a fresh work directory below the temporary directory,
// which is the current directory while the readers run.

#include "msgbase/msgbase.h"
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

void fuzzControlFile(std::string_view control) {
    writeFile("CONTROL.DAT", control);
    if (HeaderIndex* index = buildHeaderIndex(".", 1, 0, "", nullptr)) destroyHeaderIndex(index, 1);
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
    std::vector<std::string> lines;
    for (const char* line : index->confDisplay) {
        if (lines.size() == MAX_LINES) break;
        lines.emplace_back(line);
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    enterFreshWorkDirectory();
    switch (data[0] % 3) {
    case 0: fuzzControlFile(input); break;
    case 1: fuzzMessageFile(input); break;
    case 2: fuzzIndexRecords(input); break;
    }
    return 0;
}
