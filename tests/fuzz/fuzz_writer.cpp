// fuzz_writer.cpp - libFuzzer target for the reply writer and what reads
// its records back: writeReply (splitting, wrapping, reflow, page breaks,
// the address block, text conversion), a reply file with a torn or damaged
// end, the replies list, findReplyParts, killReply, re-edit and copy
// exports, and writeDoorRequest with a DOOR.ID.
//
// Build and run (clang with compiler-rt), the libraries as for the other
// targets of this directory:
//
//   cmake -S . -B build-fuzz -G Ninja -DQVX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
//   ninja -C build-fuzz qvx_fuzz_writer
//   mkdir -p /tmp/qvx-writer && build-fuzz/tests/fuzz/qvx_fuzz_writer /tmp/qvx-writer -max_total_time=600
//
// Input: two option bytes, then parts separated by the line "@@":
//   byte 0  bits 0-1 lines per part (0, 1 = 92, 10, 50), 2 repeat the
//           address block, 3 new message, 4-5 optSMW, 6 a fresh number,
//           7 write a second reply from the replies list (re-edit)
//   byte 1  wrap width (0 none), also the reflow's lineWidth
//   parts   composed text (UTF-8 or not), closing text, bytes already in
//           the reply file, DOOR.ID, the subject field
//
// Besides crashes it stops on wrong results: a reply file that does not
// read back as whole records from block 0 to its end, a reply written
// into a writable directory reported as failed.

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
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace qvx;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PART_SEPARATOR = "@@\n";
constexpr std::size_t MAX_PARTS = 5;

struct WorkDirectory {
    fs::path path;
    WorkDirectory() {
        std::random_device random;
        path = fs::temp_directory_path() / ("qvx-fuzz-writer-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~WorkDirectory() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    void empty() const {
        std::error_code error;
        for (const auto& e : fs::directory_iterator(path, error)) fs::remove_all(e.path(), error);
    }
};

void writeFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string readFile(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buffer[8192];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// A reply file must be block 0 and whole records to its very end.
void checkWhole(const std::string& path) {
    const std::string bytes = readFile(path);
    if (bytes.size() < QWK_BLOCK) std::abort();
    std::size_t pos = QWK_BLOCK;
    while (pos < bytes.size()) {
        if (pos + QWK_BLOCK > bytes.size()) std::abort();
        const std::int32_t blocks = headerBlocks(reinterpret_cast<const unsigned char*>(bytes.data()) + pos);
        if (blocks <= 0) std::abort();
        pos += static_cast<std::size_t>(blocks) * QWK_BLOCK;
    }
    if (pos != bytes.size()) std::abort();
}

std::vector<std::string_view> split(std::string_view data) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < MAX_PARTS) {
        const std::size_t at = data.find(PART_SEPARATOR);
        if (at == std::string_view::npos) break;
        parts.push_back(data.substr(0, at));
        data.remove_prefix(at + PART_SEPARATOR.size());
    }
    parts.push_back(data);
    parts.resize(MAX_PARTS);
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static WorkDirectory work;
    static AppConfig* config = createAppConfig();
    static const int silenced = [] {
        setWarningSink([](const char*) {});
        return 0;
    }();
    (void)silenced;
    if (size < 2) return 0;
    const std::uint8_t options = data[0];
    const std::uint8_t width = data[1];
    const std::vector<std::string_view> parts =
        split(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));

    work.empty();
    const std::string dir = work.path.string() + "/";
    const std::string textFile = dir + "reply";
    const std::string replyPath = dir + "FUZZ.msg";
    writeFile(textFile, parts[0]);
    if (!parts[2].empty()) writeFile(replyPath, parts[2]);
    if (!parts[3].empty()) writeFile(dir + "DOOR.ID", parts[3]);

    createAppConfig(config);
    config->optSMW = (options >> 4) & 3;
    config->lineWidth = width;

    HeaderIndex* index = new HeaderIndex;
    index->directory = dir;
    index->bbsId = "FUZZ";
    index->userName = "FUZZ USER";
    CurrentMessage& m = index->current;
    std::snprintf(m.to, sizeof m.to, "%-25s", "SYSOP");
    const std::string subject(parts[4].substr(0, 25));
    std::memset(m.subject, ' ', 25);
    std::memcpy(m.subject, subject.data(), subject.size());
    m.subject[25] = '\0';
    std::snprintf(m.number, sizeof m.number, "%-7s", "42");
    m.conference = 7;

    static const int linesChoices[] = {0, 1, 10, 50};
    ReplyRequest request;
    request.linesPerPart = linesChoices[options & 3];
    request.repeatAddressBlock = options & 4;
    request.newMessage = options & 8;
    request.newNumber = options & 0x40;
    request.wrapWidth = width;
    request.closingText = std::string(parts[1]);
    request.textFile = textFile;
    request.replyFile = "FUZZ.msg";

    std::string error;
    if (writeReply(index, *config, request, &error) < 0) {
        // Only an unusable earlier file may refuse the reply.
        if (parts[2].empty()) std::abort();
    } else {
        checkWhole(replyPath);
        // The replies list, the parts, the exports and killing.
        if (openReplies(index, options & 1) == 1) {
            for (std::int32_t n = 0; n < index->conf.size / INDEX_RECORD && n < 64; ++n) {
                setCurrentIndex(index, n);
                if (readNextMessage(index, 0, TEXT_READ) != 0) continue;
                int first = 0;
                findReplyParts(index, &first);
                exportMessage(index, *config, false, n % 3, "", "", dir + "work", nullptr);
                exportMessage(index, *config, true, 0, "", "", dir + "work", nullptr);
                std::string block;
                writeMessageBlock(index, block, n % 2);
            }
            if (options & 0x80) {
                setCurrentIndex(index, 0);
                if (readNextMessage(index, 0, TEXT_READ) == 0) {
                    index->editPartCount = 1;
                    if (writeReply(index, *config, request, &error) < 0) std::abort();
                    checkWhole(replyPath);
                }
            }
            setCurrentIndex(index, 0);
            if (readNextMessage(index, 0, TEXT_HEADER) == 0) killReply(index, true, "FUZZ.msg");
        }
    }
    writeDoorRequest(index, *config, "ADD", std::string(parts[4]), "FUZZ.msg", &error);
    if (fs::exists(replyPath)) checkWhole(replyPath);
    destroyHeaderIndex(index, 1);
    return 0;
}
