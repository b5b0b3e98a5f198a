// openclose.cpp - opening a packet in the work directory and closing it.
//
// Files of the work directory and beside it ("<R>" = replyDir, taken from
// the work directory when relative; "<ID>" = safeFileNamePart of the
// board's identifier):
//   Control.Dat, Messages.Dat, *.NDX ...  the unpacked packet
//   <ID>.msg                              replies written in this visit
//   replysrc.wip                          reply source text
//   qvxbm.bin                             bookmark table
//   <R><ID>.rep                           reply packet built by the pack command
//   <R><ID>.rip, <R><ID>.src              copies of the last packed replies
//                                         and their source (keepReplyCopies)
//   <R><ID>.old                           a reply packet retired at a close
//                                         that found no reply left
//   <R><ID>.msg                           unsent replies that could not be
//                                         packed, kept for the board's next
//                                         visit
//   <home>/<ID>.Cfg, <home>/<ID>.ini      saved control file, board's settings
//
// A packet comes from outside. Names inside it never steer a path or a
// command: the archivers get the packet's own path as one argument, the
// board's identifier reaches a file name only through safeFileNamePart, and
// whatever the archive made that is not a regular file (a link, a device, a
// directory) is removed before the reader touches the work directory, so
// that no write of ours can land outside it.

#include "packet/packet.h"

#include <cctype>
#include <climits>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace qvx {

namespace fs = std::filesystem;

namespace {

const char CONTROL_FILE[] = "Control.Dat";
const char BOOKMARK_FILE_NAME[] = "qvxbm.bin";
const char REPLY_SOURCE[] = "replysrc.wip";
const char PACKET_HOOK[] = "savevcs.sh";  // in the home directory
const char REPLY_HEADERS[] = "HEADERS.DAT";
const char PACK_STAGING[] = "pack$$/";  // below the work directory, while a reply packet is packed

void logText(const char* text) { logPrintf("%s", text); }

// "<replyDir><ID><extension>": the board's reply packet and its companions.
// A reply packet of the board in the reply directory (a relative one is
// taken from the work directory, where the packer runs); one that exists
// under another case ("LAKE.REP" from another reader) is that file.
std::string replyPathIn(const std::string& replyDir, const std::string& bbsId, const char* extension) {
    std::string path = inWorkDirectory(replyDir + safeFileNamePart(bbsId) + extension);
    std::string existing = findFileCaseless(path);
    return existing.empty() ? path : existing;
}
std::string replyPath(const std::string& bbsId, const char* extension) {
    return replyPathIn(g.config->replyDir, bbsId, extension);
}

// The reply message file of the board, in the work directory.
std::string replyFileName(const std::string& bbsId) { return safeFileNamePart(bbsId) + ".msg"; }

// A trailing "/" is dropped first: it would count as one more (empty)
// component and make the home directory look like a place below itself.
fs::path canonicalOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    return ec ? fs::path() : p;
}

// Whether directory lies at or above other (both canonical): other's
// components begin with directory's.
bool isAtOrAbove(const fs::path& directory, const fs::path& other) {
    if (directory.empty() || other.empty()) return false;
    auto o = other.begin();
    for (const fs::path& part : directory) {
        if (o == other.end() || *o != part) return false;
        ++o;
    }
    return true;
}

// Whether a directory must never be emptied: the home directory (it holds
// the configuration, saved control files and reply packets), the running
// program's directory, or a directory above either. Decided by where it
// is, not by which files are there: a packet could otherwise bring a file
// of the guarded name and make its work directory one that is never
// cleaned.
bool isProtectedDirectory(const std::string& directory) {
    fs::path here = canonicalOf(directory);
    if (here.empty()) return true;
    for (const std::string& guarded : {g.homePath, executableDirectory()}) {
        if (guarded.empty()) continue;
        if (isAtOrAbove(here, canonicalOf(guarded))) return true;
    }
    return false;
}

// Gives the owner write and search rights on a directory and every
// directory below it (links are not followed), so that an archive's
// read-only directories can be emptied and removed.
void openUpTree(const fs::path& top) {
    const fs::perms rights = fs::perms::owner_all;
    std::error_code ec;
    fs::permissions(top, rights, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (fs::is_directory(it->symlink_status(sec)) && !sec)
            fs::permissions(it->path(), rights, fs::perm_options::add, sec);
    }
}

// Removes every entry of a directory that is not a regular file: symbolic
// links (never followed), devices, fifos, sockets and directories with all
// they hold. What the archiver made of hostile names can then no longer
// lead a write of ours out of the work directory.
void removeNonRegularEntries(const std::string& directory) {
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        fs::file_status st = it->symlink_status(sec);
        if (sec || !fs::is_regular_file(st)) doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) {
        std::error_code rec;
        if (fs::is_directory(fs::symlink_status(p, rec))) openUpTree(p);
        fs::remove_all(p, rec);  // does not follow links
        if (rec) logPrintf("cannot remove %s: %s\n", p.c_str(), rec.message().c_str());
        else logPrintf("removed %s (not a regular file)\n", p.c_str());
    }
}

// Deletes every regular file of a directory (with its named attributes),
// then everything that is not one.
void emptyDirectory(const std::string& directory) {
    std::error_code ec;
    std::vector<std::string> files;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (fs::is_regular_file(it->symlink_status(sec)) && !sec) files.push_back(it->path().string());
    }
    for (const std::string& path : files) {
        if (isRegularFile(path)) deleteFile(path);  // a companion ".x.ea" may already be gone
        killPoint("clean.halfway");
    }
    removeNonRegularEntries(directory);
}

// A file name as an archiver argument: one beginning with "-" (a board
// may call itself "-m") would be read as options.
std::string asArgument(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

// The cancel of the unpack under way, asked for from its progress box.
std::mutex g_cancelLock;
std::atomic<bool> g_cancel{false};
ChildHandle* g_child = nullptr;  // the unpack command while it runs
UnpackWait g_wait;

// The built-in unpacker at work on a thread of its own: begun before the
// window system was up (into a staging directory), or by the open (into
// the work directory). Once every member but the message file is there
// (ready), the open goes on and the conference list comes up while the
// message file is still written; whatever reads its bytes waits for the
// end at the gate (awaitLateUnpack).
struct Unpacking {
    ~Unpacking() {
        if (worker.joinable()) worker.join();
    }
    std::string packet;
    std::string staging;  // ends in "/"; empty when unpacking into the work directory
    std::thread worker;
    std::thread::id opener;  // the window thread
    std::mutex lock;
    std::condition_variable changed;
    bool ready = false;
    bool finished = false;
    bool late = false;  // handed over: its end is posted to the window thread
    int rc = -1;
    std::string error;
    std::vector<std::string> passedOver;
};
// Declared first, so that an unpack left at the program's end (joined
// when it goes) still finds it.
std::function<void()> g_lateEnd;
std::shared_ptr<Unpacking> g_early;  // begun at start, not yet taken

void removeTree(const std::string& directory);

// The unpack whose message file is still being written after the open.
std::mutex g_lateLock;
std::shared_ptr<Unpacking> g_late;
bool g_lateFailed = false;  // the open packet's message file will never be whole
UnpackWait g_lateWait;

// Written last: the conference list needs all but this one.
const char LATE_MEMBER[] = "MESSAGES.DAT";

std::shared_ptr<Unpacking> startUnpacking(const std::string& packet, const std::string& directory,
                                          const std::string& staging, std::int64_t limitBytes) {
    auto u = std::make_shared<Unpacking>();
    u->packet = packet;
    u->staging = staging;
    u->opener = std::this_thread::get_id();
    Unpacking* p = u.get();
    UnpackRules rules;
    rules.limitBytes = limitBytes;
    rules.cancel = &g_cancel;
    rules.lateMember = LATE_MEMBER;
    rules.early = [p] {
        {
            std::lock_guard<std::mutex> hold(p->lock);
            p->ready = true;
        }
        p->changed.notify_all();
    };
    u->worker = std::thread([p, rules, directory] {
        std::string error;
        std::vector<std::string> passedOver;
        const int rc = unpackArchive(p->packet, directory, rules, &error, &passedOver);
        bool late;
        {
            std::lock_guard<std::mutex> hold(p->lock);
            p->rc = rc;
            p->error = error;
            p->passedOver = std::move(passedOver);
            p->finished = true;
            late = p->late;
        }
        p->changed.notify_all();
        if (late && g_lateEnd) runOnWindowThread(g_lateEnd);
    });
    return u;
}

bool finishedOf(Unpacking& u) {
    std::lock_guard<std::mutex> hold(u.lock);
    return u.finished;
}

void blockUntilFinished(Unpacking& u) {
    std::unique_lock<std::mutex> hold(u.lock);
    u.changed.wait(hold, [&u] { return u.finished; });
}

// Stops an unpack that is not wanted and removes what it staged.
void dropUnpacking(std::shared_ptr<Unpacking>& u) {
    if (!u) return;
    g_cancel = true;
    u->worker.join();
    g_cancel = false;
    if (!u->staging.empty()) removeTree(u->staging);
    u.reset();
}

// The gate of the message file (see setMessageFileGate): waits for the
// unpack still writing it, with a box on the window thread when that
// takes long. Whether the file is whole.
bool awaitLateUnpack() {
    std::shared_ptr<Unpacking> u;
    {
        std::lock_guard<std::mutex> hold(g_lateLock);
        if (!g_late) return !g_lateFailed;
        u = g_late;
    }
    {
        // A short wait shows nothing.
        std::unique_lock<std::mutex> hold(u->lock);
        u->changed.wait_for(hold, std::chrono::milliseconds(150), [&u] { return u->finished; });
    }
    if (!finishedOf(*u) && std::this_thread::get_id() == u->opener && g_lateWait)
        g_lateWait([u] { return finishedOf(*u); });
    blockUntilFinished(*u);
    std::lock_guard<std::mutex> hold(u->lock);
    return u->rc == 0;
}

// Removes a directory of ours with all it holds.
void removeTree(const std::string& directory) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(directory, ec))) return;
    openUpTree(directory);
    fs::remove_all(directory, ec);
}

// Takes the files of a finished early unpack into the work directory
// (renamed: the staging directory lies beside it). 0, or -1 when one could
// not be moved.
int takeEarlyFiles(const std::string& staging, const std::string& workDir) {
    std::error_code ec;
    for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
        if (std::rename(it->path().c_str(), (workDir + it->path().filename().string()).c_str()) != 0) return -1;
    }
    return ec ? -1 : 0;
}

constexpr std::int64_t MB = 1024 * 1024;

std::int64_t unpackLimitBytes() { return std::max<std::int64_t>(g.config->unpackLimitMB, 1) * MB; }

// Runs the unpack (the built-in unpacker or the unpack command) on path in
// the work directory and clears away what is not a regular file. With a
// wait function set, the archiver works on a thread of its own and can be
// cancelled. The result; failures are shown, a cancel is not.
int runUnpack(const std::string& path, const std::string& workDir) {
    // A fifo or a device would block the archiver, or feed it forever.
    if (!namesRegularFile(path)) {
        showError("~%s is no packet: not a regular file", fileNameOf(path).c_str());
        return -1;
    }
    const std::string& command = g.config->unpackCommand;
    const bool internal = isInternalArchiver(command);
    CommandParts parts;
    if (internal) {
        logPrintf("\ncommand: built-in unpacker %s\n", path.c_str());
    } else {
        parts = parseCommandText(command, {archiveArgument(command, path)});
        logPrintf("\ncommand: %s\n", commandForLog(parts).c_str());
    }

    ChildHandle child;
    {
        std::lock_guard<std::mutex> hold(g_cancelLock);
        g_cancel = false;
        g_child = &child;
    }
    std::string error;
    std::vector<std::string> passedOver;
    int rc = -1;
    // The unpack begun at start serves only this packet, unpacked by the
    // built-in unpacker into the work directory.
    std::shared_ptr<Unpacking> early = std::move(g_early);
    if (early && (!internal || early->packet != path || workDir != workDirectory())) dropUnpacking(early);
    if (internal) {
        std::shared_ptr<Unpacking> u = early ? early : startUnpacking(path, workDir, "", unpackLimitBytes());
        auto readyOrFinished = [u] {
            std::lock_guard<std::mutex> hold(u->lock);
            return u->ready || u->finished;
        };
        if (g_wait) g_wait(readyOrFinished);
        {
            std::unique_lock<std::mutex> hold(u->lock);
            u->changed.wait(hold, [&u] { return u->ready || u->finished; });
        }
        bool handedOver = false;
        bool moved = true;
        {
            std::lock_guard<std::mutex> hold(u->lock);
            // What was staged moves now, the message file too: the
            // unpacker goes on writing it through its open descriptor.
            if (!u->staging.empty() && u->ready && !(u->finished && u->rc != 0))
                moved = takeEarlyFiles(u->staging, workDir) == 0;
            if (moved && u->ready && !u->finished) {
                u->late = true;
                handedOver = true;
            }
        }
        if (!moved) {
            dropUnpacking(u);
            error = "the unpacked files could not be moved into " + workDir;
            rc = BUILTIN_ARCHIVE_FAILED;
        } else if (handedOver) {
            std::lock_guard<std::mutex> hold(g_lateLock);
            g_late = u;
            g_lateFailed = false;
            setMessageFileGate(awaitLateUnpack);
            rc = 0;
        } else {
            u->worker.join();
            if (!u->staging.empty()) removeTree(u->staging);
            rc = u->rc;
            error = u->error;
            passedOver = u->passedOver;
        }
    } else {
        std::atomic<bool> finished{false};
        auto work = [&] {
            rc = parts.argv.empty() ? -1 : runAndWait(parts.argv, workDir, &child);
            finished = true;
        };
        if (g_wait) {
            std::thread worker(work);
            g_wait([&finished] { return finished.load(); });
            worker.join();
        } else {
            work();
        }
    }
    {
        std::lock_guard<std::mutex> hold(g_cancelLock);
        g_child = nullptr;
    }
    for (const std::string& name : passedOver) logPrintf("passed over %s: no plain file\n", name.c_str());
    if (g_cancel) {
        // What the archiver had written goes; the user chose to stop.
        logPrintf("%s: unpack cancelled\n", path.c_str());
        emptyDirectory(workDir);
        return UNPACK_CANCELLED;
    }
    if (rc != 0) {
        if (internal) {
            // The members written before the message file failed are
            // ours to remove (the directory was emptied before).
            emptyDirectory(workDir);
            // The reason first: a box shows 80 characters.
            std::string reason = error.empty() ? std::string("the archive cannot be read") : error;
            reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
            showError("%s.\n%s was not unpacked.", reason.c_str(), fileNameOf(path).c_str());
        }
        else
            showError("%s", commandFailureText(command, rc, path, workDir).c_str());
    }
    logPrintf("%s (%d)\n", path.c_str(), rc);
    // Also after a failure: a half-done unpack may have made links too.
    removeNonRegularEntries(workDir);
    return rc;
}

// The QWKE door's requests beside a reply file in the work directory:
// its name there, or "" when there are none.
std::string doorRequestFileIn(const std::string& workDir) {
    const std::string found = findFileCaseless(workDir + kDoorRequestFile);
    return !found.empty() && isRegularFile(found) && fileLength(found.c_str()) > 0 ? fileNameOf(found) : std::string();
}

// Packs the files names (in directory) into the reply packet with the pack
// command or the built-in packer, which drops an earlier packet's
// HEADERS.DAT when no new one comes: its sections name offsets of replies
// that are gone. The result.
int runPack(const std::string& command, const std::string& replyPacket, const std::vector<std::string>& names,
            const std::string& directory) {
    std::string shown;
    for (const std::string& n : names) shown += " " + n;
    if (!isInternalArchiver(command)) {
        std::vector<std::string> arguments{asArgument(replyPacket)};
        for (const std::string& n : names) arguments.push_back(asArgument(n));
        return runProgram(command, arguments, logText, directory);
    }
    logPrintf("\ncommand: built-in packer %s%s\n", replyPacket.c_str(), shown.c_str());
    const std::string archive = !replyPacket.empty() && replyPacket[0] == '/' ? replyPacket : joinPath(directory, replyPacket);
    std::string error;
    const int rc = packArchive(archive, directory, names, &error, {REPLY_HEADERS});
    if (rc != 0) logPrintf("%s: %s\n", archive.c_str(), error.c_str());
    return rc;
}

// Packs the reply file name of the work directory into the reply packet,
// with a HEADERS.DAT made from the reply file as it is now (so that no
// edit or kill leaves it behind) when the board reads one: its packet had
// one (boardHeaders; an earlier reply packet, which may hold one, counts
// too), or a reply carries more than the 25-byte fields (a long field, an
// id it answers, UTF-8). Both are packed from a private directory below
// the work directory, so that the board's own HEADERS.DAT stays as it is.
// The pack command's result; -1 when the private directory cannot be had.
int packReplyFile(const std::string& command, const std::string& replyPacket, const std::string& workDir,
                  const std::string& name, bool boardHeaders, bool utf8) {
    const std::string work = withSlash(workDir);
    const std::string staging = work + PACK_STAGING;
    auto removeStaging = [&] {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(staging, ec))) {
            openUpTree(staging);
            fs::remove_all(staging, ec);
        }
    };
    removeStaging();
    if (!makeDirectory(staging)) {
        logPrintf("cannot make %s\n", staging.c_str());
        return -1;
    }
    std::error_code ec;
    fs::create_hard_link(work + name, staging + name, ec);
    if (ec && copyFile(work + name, staging + name) != 0) {
        logPrintf("cannot copy %s to %s\n", name.c_str(), staging.c_str());
        removeStaging();
        return -1;
    }
    std::vector<std::string> names{name};
    const std::string requests = doorRequestFileIn(work);
    if (!requests.empty()) {
        fs::create_hard_link(work + requests, staging + requests, ec);
        if (ec && copyFile(work + requests, staging + requests) != 0) {
            logPrintf("cannot copy %s to %s\n", requests.c_str(), staging.c_str());
            removeStaging();
            return -1;
        }
        names.push_back(requests);
    }
    bool informative = false;
    std::string error;
    if (writeReplyHeadersFile(staging + name, staging + REPLY_HEADERS, utf8, &informative, &error) != 0)
        logPrintf("no %s for the reply packet: %s\n", REPLY_HEADERS, error.c_str());
    else if (boardHeaders || informative)
        names.push_back(REPLY_HEADERS);
    // The packer runs in the private directory: a reply directory taken
    // from the work directory is named whole.
    const std::string packet = !replyPacket.empty() && replyPacket[0] == '/' ? replyPacket : joinPath(work, replyPacket);
    const int rc = runPack(command, packet, names, staging);
    removeStaging();
    return rc;
}

// Whether the board's HEADERS.DAT in the work directory says Utf8 anywhere.
bool headersFileSaysUtf8(const std::string& path) {
    if (path.empty()) return false;
    HeaderTable table;
    HeaderReadReport report;
    return readHeadersFile(path, INT64_MAX, table, report) && table.anyUtf8;
}

// Bytes of the regular files of a directory (what emptying it frees).
std::int64_t bytesIn(const std::string& directory) {
    std::vector<FoundFile> found;
    searchDirectory((directory + "*").c_str(), FILE_HIDDEN, found);
    std::int64_t total = 0;
    for (const FoundFile& f : found) total += static_cast<std::int64_t>(f.size);
    return total;
}

// Whether a zip packet may be unpacked into directory: what its members
// need stays within the configured limit and the free space (with what
// the directory's files give back when emptied). A refusal is shown; an
// archive that is no zip is not measured.
bool fitsWhenUnpacked(const std::string& path, const std::string& directory, std::int64_t reclaimed) {
    const std::int64_t need = zipUnpackedSize(path);
    if (need < 0) return true;
    const std::int64_t limit = unpackLimitBytes();
    if (need > limit) {
        showError("~%s would unpack to %lld MB, more than the limit of %lld MB (UNPACKLIMIT)", fileNameOf(path).c_str(),
                  static_cast<long long>((need + MB - 1) / MB), static_cast<long long>(limit / MB));
        return false;
    }
    const std::int64_t free = freeSpace(directory);
    if (free >= 0 && need > free + reclaimed) {
        showError("~%s would unpack to %lld MB: the disk has only %lld MB free", fileNameOf(path).c_str(),
                  static_cast<long long>((need + MB - 1) / MB), static_cast<long long>((free + reclaimed) / MB));
        return false;
    }
    return true;
}

// Unpacks the board's reply packet into a private directory below the
// work directory and takes only its reply file ("<ID>.msg", any case):
// whatever else it holds (a control file, a bookmark file) must not
// replace the packet's own. 0, or the unpack command's code (shown); -1
// when the reply packet holds no reply file.
int unpackReplyFile(const std::string& replyPacket, const std::string& bbsId, const std::string& workDir) {
    const std::string staging = workDir + "rep$$/";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(staging, ec))) {
        openUpTree(staging);
        fs::remove_all(staging, ec);
    }
    if (!makeDirectory(staging)) return -1;
    if (!fitsWhenUnpacked(replyPacket, staging, 0)) return -1;
    int rc = runUnpack(replyPacket, staging);
    const std::string name = replyFileName(bbsId);
    if (rc == 0) {
        const std::string found = findFileCaseless(staging + name);
        if (found.empty() || !isRegularFile(found) || moveFile(found, workDir + name) != 0) {
            showError("~%s holds no %s", fileNameOf(replyPacket).c_str(), name.c_str());
            rc = -1;
        } else {
            // The door requests sent with those replies go out again with them.
            const std::string requests = doorRequestFileIn(staging);
            if (!requests.empty() && moveFile(staging + requests, workDir + kDoorRequestFile) != 0)
                logPrintf("%s of %s not taken\n", kDoorRequestFile, replyPacket.c_str());
        }
    }
    openUpTree(staging);
    fs::remove_all(staging, ec);
    return rc;
}

bool hasIndexFiles(const std::string& workDir) {
    std::vector<FoundFile> found;
    searchDirectory((workDir + "*.ndx").c_str(), FILE_NORMAL, found);
    return !found.empty();
}

// The file of a fixed name in any case, else the name as given.
std::string existingFile(const std::string& path) {
    const std::string found = findFileCaseless(path);
    return found.empty() ? path : found;
}

std::string withoutExtension(const std::string& name) {
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Files a packet must not bring: the reader's own reply files ("*.msg"),
// replies index, reply source, bookmark file and door requests. Left in
// place, a packet's "*.msg" would be packed at the close and sent as the
// user's replies.
void removeReaderFiles(const std::string& workDir) {
    std::vector<FoundFile> found;
    searchDirectory((workDir + "*.msg").c_str(), FILE_NORMAL, found);
    for (const char* name : {"REPLIES.NDX", REPLY_SOURCE, BOOKMARK_FILE_NAME, kDoorRequestFile}) {
        std::string existing = findFileCaseless(workDir + name);
        if (!existing.empty()) found.push_back(FoundFile{fileNameOf(existing)});
    }
    for (const FoundFile& f : found) {
        logPrintf("removed %s brought by the packet\n", f.name.c_str());
        deleteFile(workDir + f.name);
    }
}

// Whether a reply file holds replies that never reached the board's reply
// packet: there is none, or the file was written after it. (A reply file
// unpacked from the reply packet keeps its older time.)
bool holdsUnsentReplies(const std::string& messageFile, const std::string& replyPacket) {
    if (!isRegularFile(messageFile)) return false;
    return fileLength(replyPacket.c_str()) < 0 || fileModifiedTime(messageFile) > fileModifiedTime(replyPacket);
}

// The next logical message number after the replies of a reply file.
void noteLogical(const unsigned char* header, void* context) {
    auto* next = static_cast<std::uint32_t*>(context);
    const std::uint32_t logical = getWord(header + 125);  // HDR_LOGICAL
    if (logical + 1 > *next) *next = logical + 1;
}

// A whole (small) file's bytes; "" when it cannot be read.
std::string readWholeFile(const std::string& path) {
    std::string bytes;
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f) return bytes;
    char buffer[1 << 14];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// Appends the messages of a reply file (its title block left out) to
// another through a copy renamed over it. 0, or -1 (neither changed).
int appendReplies(const std::string& from, const std::string& to) {
    std::string head = readWholeFile(to), more = readWholeFile(from);
    if (head.size() < 128 || more.size() < 128) return -1;
    const std::string temp = to + ".new";
    std::FILE* out = openFile(temp.c_str(), "wb");
    if (!out) return -1;
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size() &&
              std::fwrite(more.data() + 128, 1, more.size() - 128, out) == more.size() - 128;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || replaceFile(temp, to) != 0) {
        deleteFile(temp);
        return -1;
    }
    return deleteFile(from) == 0 ? 0 : -1;
}

// Moves the door requests of from to the end of to (made when missing).
// 0, or -1 (from stays).
int mergeRequestFile(const std::string& from, const std::string& to) {
    if (!isRegularFile(to)) return moveFile(from, to);
    std::string bytes = readWholeFile(to);
    if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
    bytes += readWholeFile(from);
    const std::string temp = to + ".new";
    std::FILE* out = openFile(temp.c_str(), "wb");
    if (!out) return -1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok || replaceFile(temp, to) != 0) {
        deleteFile(temp);
        return -1;
    }
    return deleteFile(from) == 0 ? 0 : -1;
}

// What packs a board's replies: the settings in use, with the board's own
// file over them when it has one (its reply directory above all, where its
// next visit looks for the reply packet and for replies kept aside). The
// file is read into a scratch record: the configuration in use stays as
// it is.
struct PackSettings {
    std::string replyDir;
    std::string packCommand;
    int optRM = 1;
    int keepMarksWithPacket = 0;
};
PackSettings boardPackSettings(const std::string& bbsId) {
    PackSettings s{g.config->replyDir, g.config->packCommand, g.config->optRM, g.config->keepMarksWithPacket};
    const std::string path = boardConfigPath(bbsId);
    if (fileLength(path.c_str()) < 0) return s;
    AppConfig* board = createAppConfig();
    if (!board) return s;
    board->packetDir = g.config->packetDir;
    board->replyDir = s.replyDir;
    board->packCommand = s.packCommand;
    board->optRM = s.optRM;
    board->keepMarksWithPacket = s.keepMarksWithPacket;
    if (readConfigFile(path.c_str(), 0, board) >= 0)
        s = {board->replyDir, board->packCommand, board->optRM, board->keepMarksWithPacket};
    destroyAppConfig(board);
    return s;
}

// Packs one reply file left in the work directory into its board's reply
// packet; when that cannot be done it is moved aside to "<R><ID>.msg",
// which the next opening of that board brings back. 0 packed or kept
// aside; -1 neither (it stays where it is).
int packOrKeepAside(const std::string& workDir, const std::string& name) {
    const std::string stem = withoutExtension(name);
    const std::string path = workDir + name;
    const PackSettings settings = boardPackSettings(stem);
    const std::string replyPacket = replyPathIn(settings.replyDir, stem, ".rep");
    if (!holdsUnsentReplies(path, replyPacket)) return 0;
    const bool doorRequests = !doorRequestFileIn(workDir).empty();
    // Shorter than a title and one header: no reply in it to keep.
    if (fileLength(path.c_str()) < 2 * 128 && !doorRequests) return 0;

    std::uint32_t next = 1;
    int n = passMessageFile(path.c_str(), settings.optRM, noteLogical, &next);
    if (n == 0 && !doorRequests) return 0;  // only killed replies: nothing to send
    std::string reason = n == PASS_DAMAGED ? "the reply file is damaged" : "the reply file cannot be rewritten";
    int rc = n;
    if (n >= 0) {
        const std::string headers = findFileCaseless(workDir + REPLY_HEADERS);
        rc = packReplyFile(settings.packCommand, replyPacket, workDir, name,
                           !headers.empty() || fileLength(replyPacket.c_str()) >= 0, headersFileSaysUtf8(headers));
        reason = describeCommandFailure(settings.packCommand, rc, replyPacket);
        if (rc == 0) {
            saveReplyPacketCounters(replyPacket.c_str(), static_cast<std::uint32_t>(n), next,
                                    settings.keepMarksWithPacket);
            logPrintf("unsent replies %s packed into %s\n", name.c_str(), replyPacket.c_str());
            return 0;
        }
    }
    const std::string aside = replyPathIn(settings.replyDir, stem, ".msg");
    int kept = isRegularFile(aside) ? appendReplies(path, aside) : moveFile(path, aside);
    logPrintf("unsent replies %s: pack %d, kept aside as %s: %d\n", name.c_str(), rc, aside.c_str(), kept);
    if (kept != 0) return -1;
    if (doorRequests) {
        const std::string asideRequests = replyPathIn(settings.replyDir, stem, ".ext");
        const int moved = mergeRequestFile(workDir + doorRequestFileIn(workDir), asideRequests);
        logPrintf("door requests kept aside as %s: %d\n", asideRequests.c_str(), moved);
    }
    // The reason first: a box shows 80 characters.
    if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    showError("~%s.\nUnsent replies kept as %s%s.msg for the next visit", reason.c_str(), settings.replyDir.c_str(),
              safeFileNamePart(stem).c_str());
    return 0;
}

}  // namespace

int packUnsentReplies() {
    const std::string workDir = workDirectory();
    std::vector<FoundFile> found;
    searchDirectory((workDir + "*.msg").c_str(), FILE_NORMAL, found);
    int failures = 0;
    for (const FoundFile& f : found)
        if (packOrKeepAside(workDir, f.name) != 0) ++failures;
    return failures ? -1 : 0;
}

void startEarlyUnpack(const std::string& packetPath, const std::string& stagingDir, std::int64_t limitBytes) {
    discardEarlyUnpack();
    if (!namesRegularFile(packetPath)) return;
    const std::string staging = withSlash(stagingDir);
    removeTree(staging);
    if (!makeDirectory(staging)) return;
    g_cancel = false;
    g_early = startUnpacking(packetPath, staging, staging, limitBytes);
}

void discardEarlyUnpack() {
    dropUnpacking(g_early);
    // A packet left open at the end is kept whole for the next start, or
    // not kept.
    if (finishLateUnpack() != 0 && packUnsentReplies() == 0) cleanWorkDir();
}

int finishLateUnpack() {
    std::shared_ptr<Unpacking> u;
    {
        std::lock_guard<std::mutex> hold(g_lateLock);
        u = g_late;
    }
    if (!u) return 0;
    blockUntilFinished(*u);
    u->worker.join();
    if (!u->staging.empty()) removeTree(u->staging);
    {
        std::lock_guard<std::mutex> hold(g_lateLock);
        g_late.reset();
        g_lateFailed = u->rc != 0;
    }
    for (const std::string& name : u->passedOver) logPrintf("passed over %s: no plain file\n", name.c_str());
    logPrintf("%s: message file unpacked (%d)\n", u->packet.c_str(), u->rc);
    if (u->rc == ARCHIVE_CANCELLED) return UNPACK_CANCELLED;
    if (u->rc != 0) {
        std::string reason = u->error.empty() ? std::string("the archive cannot be read") : u->error;
        reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        // The reason first: a box shows 80 characters.
        showError("%s.\nThe packet is closed.", reason.c_str());
        return -1;
    }
    return 0;
}

void stopLateUnpack() {
    bool running;
    {
        std::lock_guard<std::mutex> hold(g_lateLock);
        running = g_late != nullptr;
    }
    if (!running) return;
    g_cancel = true;
    finishLateUnpack();
    g_cancel = false;
}

bool lateUnpackRunning() {
    std::lock_guard<std::mutex> hold(g_lateLock);
    return g_late != nullptr;
}

bool lateUnpackFailed() {
    std::lock_guard<std::mutex> hold(g_lateLock);
    return g_lateFailed;
}

void setLateUnpackWait(UnpackWait wait, std::function<void()> ended) {
    g_lateWait = std::move(wait);
    g_lateEnd = std::move(ended);
}

void setUnpackWait(UnpackWait wait) { g_wait = std::move(wait); }

void cancelUnpack() {
    std::lock_guard<std::mutex> hold(g_cancelLock);
    g_cancel = true;
    if (g_child) g_child->stop();
}

int unpackPacket(const std::string& packetPath) {
    g.visit.perBbsIniLoaded = 0;
    // Nothing is emptied for a name that is no packet file.
    if (!namesRegularFile(packetPath)) {
        showError("~%s is no packet: not a regular file", fileNameOf(packetPath).c_str());
        return -1;
    }
    // The old index's files are about to go (the sorter ends sooner
    // without a message file to wait for).
    stopLateUnpack();
    destroyHeaderIndex(g.visit.headerIndex, 1);
    g.visit.headerIndex = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_lateLock);
        g_lateFailed = false;
    }

    const std::string workDir = workDirectory();
    makeDirectory(workDir);
    if (isProtectedDirectory(workDir)) {
        // Only a bad configuration brings us here; never empty such a place.
        logPrintf("unpackPacket: %s is no work directory\n", workDir.c_str());
        return -1;
    }
    if (!fitsWhenUnpacked(packetPath, workDir, bytesIn(workDir))) return -1;
    // Replies never packed are not emptied away with the rest.
    if (packUnsentReplies() != 0) {
        showError("~Replies in %s could neither be packed nor kept aside; the work directory is left as it is",
                  workDir.c_str());
        return -1;
    }
    emptyDirectory(workDir);

    int rc = runUnpack(packetPath, workDir);
    g.visit.lastPacketPath = packetPath;
    if (rc != 0) return rc;

    removeReaderFiles(workDir);
    const std::string bookmarkFile = workDir + BOOKMARK_FILE_NAME;
    bool marksRestored = false;
    if (g.config->keepMarksWithPacket)
        marksRestored = restoreMarksFromPacket(packetPath.c_str(), bookmarkFile.c_str()) == 0;

    // A packet without index files is read in full once, so that they can
    // be made from its message file; otherwise the control file suffices.
    bool noIndexFiles = !hasIndexFiles(workDir);
    if (noIndexFiles && lateUnpackRunning()) {
        // Its conferences are read from the message file: it must be whole.
        if (g_wait) {
            std::shared_ptr<Unpacking> u;
            {
                std::lock_guard<std::mutex> hold(g_lateLock);
                u = g_late;
            }
            if (u) g_wait([u] { return finishedOf(*u); });
        }
        rc = finishLateUnpack();
        if (rc != 0) {
            emptyDirectory(workDir);
            return rc;
        }
    }
    g.visit.headerIndex = buildHeaderIndex(workDir, noIndexFiles ? 1 : 0, 0, g.config->hiddenConferences.c_str(), nullptr);
    if (!g.visit.headerIndex) return rc;
    // The index's notices (bad index files, a replaced bookmark file) went
    // to the log as they were added.

    readBoardConfig(g.visit.headerIndex->bbsId);
    if (noIndexFiles) {
        if (createIndexFiles(g.visit.headerIndex) < 0)
            showError("~The index files could not be written (is the disk full?): the messages are read from the message file");
        if (!marksRestored) {
            // The table made above counted no messages: the full build that
            // follows starts a fresh one.
            closeBookmarkFile(g.visit.headerIndex);
            deleteFile(bookmarkFile);
        }
    }
    saveControlFile(workDir, g.homePath, g.visit.headerIndex->bbsId);
    return rc;
}

int restorePreviousReplies(const std::string& bbsId, const AskUser& keepThem) {
    std::string replyPacket = replyPath(bbsId, ".rep");
    logPrintf("%s\n", replyPacket.c_str());

    // Replies kept aside because they could not be packed come back
    // without a question: they hold the reply packet's replies and newer
    // ones, and the close packs them in its place.
    const std::string aside = replyPath(bbsId, ".msg");
    if (isRegularFile(aside)) {
        const std::string here = workDirectory() + replyFileName(bbsId);
        int rc = isRegularFile(here) ? appendReplies(aside, here) : moveFile(aside, here);
        logPrintf("unsent replies %s brought back: %d\n", aside.c_str(), rc);
        const std::string requests = replyPath(bbsId, ".ext");
        if (rc == 0 && isRegularFile(requests))
            logPrintf("door requests %s brought back: %d\n", requests.c_str(),
                      mergeRequestFile(requests, workDirectory() + kDoorRequestFile));
        if (rc == 0) return 0;
    }

    bool earlierPacket = fileLength(replyPacket.c_str()) >= 0;
    if (earlierPacket) {
        bool keep = g.config->autoKeepReplies || (keepThem && keepThem());
        if (keep) {
            // Its reply file lands in the work directory and is packed
            // again at close.
            return unpackReplyFile(replyPacket, bbsId, workDirectory());
        }
        logPrintf("remove(%s)\n", replyPacket.c_str());
        deleteFile(replyPacket);
    }

    if (g.config->keepReplyCopies != 0) {
        // The copy of the replies packed at the last visit goes into the
        // board's reply log; the copy and its ".src" go only when all of
        // it is there, else the next opening tries again.
        const std::string copy = replyPath(bbsId, ".rip");
        if (isRegularFile(copy) && makeWritable(copy) == 0) {
            const std::string log =
                boardDirectory(workDirectory(), g.config->bbsBaseDir, bbsId) + REPLY_LOG_FILE;
            std::string error;
            const int rc = fileRepliesToLog(copy, existingFile(log), &error);
            logPrintf("reply log %s: %d\n", log.c_str(), rc);
            if (rc == 0) {
                deleteFile(copy);
                deleteFile(existingFile(copy.substr(0, copy.size() - 3) + "src"));
            } else {
                warn("qvxpm: %s\n", error.c_str());
            }
        }
    }
    return 0;
}

std::string savedControlNameOf(const std::string& replyPacketPath) {
    const std::string name = withoutExtension(fileNameOf(replyPacketPath));
    return name.empty() ? std::string() : name + ".cfg";
}

int openWithoutPacket(const std::string& savedName, int bbsList, const AskUser& keepReplies) {
    auto refuse = [] {
        g.visit.replyOnlyMode = 0;
        g.visit.replyOnEntry = 0;
        return 0;
    };
    g.visit.replyOnlyMode = 1;
    g.visit.replyOnEntry = bbsList ? 1 : 0;
    if (savedName.empty()) return refuse();

    // Saved control files are written as ".Cfg"; find one in any case. A
    // bare name is one of the home directory.
    std::string saved = findFileCaseless(joinPath(g.homePath, savedName));
    std::string bbsId = withoutExtension(fileNameOf(savedName));
    if (saved.empty()) {
        showError("~No saved control file for %s", bbsId.c_str());
        return refuse();
    }

    const std::string workDir = workDirectory();
    makeDirectory(workDir);
    if (!isDirectory(workDir) || isProtectedDirectory(workDir)) {
        // The work directory cannot be had: nothing may land elsewhere.
        return refuse();
    }
    // What an earlier packet left here would otherwise be read as this
    // board's messages; its unsent replies are packed first.
    if (packUnsentReplies() != 0) {
        showError("~Replies in %s could neither be packed nor kept aside; the work directory is left as it is",
                  workDir.c_str());
        return refuse();
    }
    stopLateUnpack();
    emptyDirectory(workDir);
    if (restoreControlFile(saved, workDir) != 0) logPrintf("cannot copy %s\n", saved.c_str());
    readBoardConfig(bbsId);

    int savedAutoKeep = g.config->autoKeepReplies;
    if (!bbsList) g.config->autoKeepReplies = 1;
    restorePreviousReplies(bbsId, keepReplies);
    g.config->autoKeepReplies = savedAutoKeep;
    return 1;
}

int packReplies(HeaderIndex* index) {
    if (!index) return 0;
    const std::string& bbsId = index->bbsId;
    const std::string& workDir = index->directory;
    // The writer takes a reply file of any letter case as its own (one
    // restored from an earlier reply packet, say): so does the close.
    std::string messageName = replyFileName(bbsId);
    std::string messageFile = joinPath(workDir, messageName);
    if (fileLength(messageFile.c_str()) < 0) {
        const std::string found = findFileCaseless(messageFile);
        if (!found.empty()) {
            messageFile = found;
            messageName = fileNameOf(found);
        }
    }
    const std::string replySource = joinPath(workDir, REPLY_SOURCE);

    // Replies of an earlier visit that never reached a reply packet (the
    // program ended before the close) are packed too: the work directory is
    // emptied after this, and they would be lost. A reply file unpacked
    // from the reply packet is older than it and is left alone.
    const std::string existingPacket = replyPath(bbsId, ".rep");
    bool unpackedReplies = fileLength(messageFile.c_str()) >= 0 &&
                           (fileLength(existingPacket.c_str()) < 0 ||
                            fileModifiedTime(messageFile) > fileModifiedTime(existingPacket));
    if ((index->repliesChanged || unpackedReplies) && fileLength(messageFile.c_str()) >= 0) {
        {
            // The pass below replaces the file; the index must not keep a
            // stream on the old one.
            std::lock_guard<std::mutex> lock(index->fileLock);
            if (index->replyFile) std::fclose(index->replyFile);
            index->replyFile = nullptr;
        }
        int n = passMessageFile(messageFile.c_str(), g.config->optRM, nullptr, nullptr);
        // A file that could not be passed still holds the replies: neither
        // pack nor retire anything, keep the work directory.
        if (n < 0) return n;
        // Requests to a QWKE door travel without any message: they are sent
        // all the same.
        const bool doorRequests = !doorRequestFileIn(workDir).empty();

        const std::string replyPacket = replyPath(bbsId, ".rep");
        const std::string copy = replyPath(bbsId, ".rip");
        bool copyMade = false;
        if (g.config->keepReplyCopies != 0) {
            makeWritable(copy);
            copyMade = copyFile(messageFile, copy) == 0;
        }

        if (n > 0 || doorRequests) {
            if (copyMade) {
                // Hidden attributes do not exist here; the copies stay visible.
                const std::string source = replyPath(bbsId, ".src");
                makeWritable(source);
                if (isRegularFile(replySource)) copyFile(replySource, source);
            }
            // The packer runs in the work directory and gets the reply
            // file's bare name, so that the packet holds no directories.
            const bool boardHeaders = !index->headers.entries.empty() ||
                                      !findFileCaseless(joinPath(workDir, REPLY_HEADERS)).empty() ||
                                      fileLength(replyPacket.c_str()) >= 0;
            int rc = packReplyFile(g.config->packCommand, replyPacket, workDir, messageName, boardHeaders,
                                   index->headers.anyUtf8);
            if (rc != 0) return rc;
            killPoint("close.packed");
            saveReplyPacketCounters(replyPacket.c_str(), static_cast<std::uint32_t>(n), index->nextLogical,
                                    g.config->keepMarksWithPacket);
            killPoint("close.counters");
        } else {
            // Every reply was killed: an earlier reply packet must not be
            // sent; it is kept as ".old".
            if (copyMade) deleteFile(copy);
            if (fileLength(replyPacket.c_str()) >= 0 && moveFile(replyPacket, replyPath(bbsId, ".old")) != 0)
                deleteFile(replyPacket);
        }
    }

    saveMarksToPacket(index, g.config->keepMarksWithPacket);
    return 0;
}

int indexWorkDirectory(int folderCountOnly) {
    HeaderIndex*& index = g.visit.headerIndex;
    destroyHeaderIndex(index, 1);
    index = buildHeaderIndex(workDirectory(), 1, g.config->sortConferencesByName, g.config->hiddenConferences.c_str(),
                             nullptr);
    if (!index) return -1;
    // The reply log first: each new folder line goes to the top, so the
    // in-basket's stands above it.
    addFolder(index, g.config->bbsBaseDir, REPLY_LOG, folderCountOnly);
    addFolder(index, g.config->bbsBaseDir, IN_BASKET, folderCountOnly);
    return 0;
}

int cleanWorkDir() {
    const std::string workDir = workDirectory();
    if (isProtectedDirectory(workDir)) return -2;
    stopLateUnpack();
    {
        std::lock_guard<std::mutex> hold(g_lateLock);
        g_lateFailed = false;
    }
    if (findFileCaseless(workDir + CONTROL_FILE).empty()) return -1;
    emptyDirectory(workDir);
    return 0;
}

int forgetOpenPacket() {
    // Its replies go into the reply packet (or aside) now, as the question
    // said; a packet whose replies can be neither stays open.
    if (packUnsentReplies() != 0) return -1;
    const std::string control = findFileCaseless(workDirectory() + CONTROL_FILE);
    if (!control.empty()) deleteFile(control);
    return 0;
}

int probeOpenPacket() {
    const std::string work = workDirectory();
    if (findFileCaseless(work + CONTROL_FILE).empty()) return PACKET_NONE;
    std::vector<FoundFile> replies;
    searchDirectory((work + "*.msg").c_str(), FILE_NORMAL, replies);
    return replies.empty() ? PACKET_OPEN : PACKET_WITH_REPLIES;
}

void runPacketHook() {
    std::string hook = joinPath(g.homePath, PACKET_HOOK);
    if (fileLength(hook.c_str()) < 0) return;
    const std::string& packet = g.visit.lastPacketPath;
    std::string path = packet.find('/') != std::string::npos ? packet : g.config->packetDir + packet;
    // The shell reads the user's script; the packet's path is its argument,
    // never part of a command text.
    startDetached({"/bin/sh", hook, path});
}
}  // namespace qvx
