// mainloop.cpp - the program's globals and its loop from choosing a packet,
// through unpacking and indexing it and reading it, to packing the replies
// when it is closed, until the user leaves.
#include <cctype>
#include <string>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "ui/ui.h"

// Each pass of runMainLoop handles one packet, taken from the command line on the first pass if
// one was given and otherwise from the selection window. The steps share their data through g
// rather than arguments. g.packetSelection holds the choice: empty ends the loop, "!" means the
// packet already in the work directory, and a leading "@" asks for the selection again.
// g.headerIndex is destroyed and rebuilt as a packet moves from unpacking to reading to packing.
// Several steps use relative names, so the current directory must be set before them.
GlobalState g;

namespace {

// The work directory of the unpack and enterWorkDir; the configured name
// is used everywhere else and defaults to the same.
constexpr const char* kWorkDir = "tmp$$";

std::string workDirName() { return g.config && !g.config->workDir.empty() ? g.config->workDir : kWorkDir; }

// The progress work of dialog 711: unpack the packet named by the selection.
int unpackWork() {
    logPrintf("PostWorking ...\n");
    // Progress work takes no arguments, so g.packetSelection must be set before the dialog starts.
    return unpackPacket(g.packetSelection);
}

// The progress work of dialog 712: the full header index of the work
// directory replaces the light one of the unpack.
int buildIndexWork() {
    destroyHeaderIndex(g.headerIndex, 1);
    g.headerIndex = buildHeaderIndex(1, g.config->sortConferencesByName, g.config->hiddenConferences.c_str(), nullptr);
    return g.headerIndex ? 0 : -1;
}

std::string packetDirectory() {
    std::string dir = g.config->packetDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

void readBoardConfig(const std::string& bbsId) {
    std::string path = g.homePath + "/" + safeFileNamePart(bbsId) + ".ini";
    // A negative length means the board has no file of its own, and the main settings stay as they
    // are.
    if (fileLength(path.c_str()) < 0) return;
    g.perBbsIniLoaded = 1;
    readConfigFile(path.c_str(), 0, g.config);
}

void goHome() { changeDirectory(g.homePath); }

void enterWorkDir() {
    // kWorkDir is relative, so starting from inside the work directory would look for a second one
    // nested in it.
    goHome();
    changeDirectory(kWorkDir);
}

int probeOpenPacket() {
    std::string work = g.homePath.empty() ? workDirName() : g.homePath + "/" + workDirName();
    // Control.Dat alone decides whether a packet is there; *.msg files only raise the answer to
    // PACKET_WITH_REPLIES.
    if (findFileCaseless(work + "/Control.Dat").empty()) return PACKET_NONE;
    std::vector<FoundFile> replies;
    searchDirectory((work + "/*.msg").c_str(), FILE_NORMAL, replies);
    return replies.empty() ? PACKET_OPEN : PACKET_WITH_REPLIES;
}

// Returns 0 when a directory cannot be entered, 1 for a directory and 2 for a file name, whose
// existence is not checked. "/in/a.qwk" enters "/in", sets out to "/in/a.qwk" and gives 2. An
// empty text gives 1 and leaves out untouched.
int changeToPath(std::string& out, const std::string& typed) {
    std::string path = typed;
    if (path.empty()) return 1;
    // Only "~" alone or before "/" is expanded; "~x" stays an ordinary name.
    if (path[0] == '~' && (path.size() == 1 || path[1] == '/')) path = homeDirectory() + path.substr(1);
    auto withSlash = [](std::string dir) { return dir.empty() || dir.back() == '/' ? dir : dir + "/"; };
    // A path that names a directory is entered, wherever its last "/" is.
    if (isDirectory(path)) {
        if (!changeDirectory(path)) return 0;
        out = withSlash(currentDirectory());
        return 1;
    }
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        // For "/a.qwk" the part before the slash is empty, so the root has to be named explicitly.
        std::string dir = slash == 0 ? "/" : path.substr(0, slash);
        if (!changeDirectory(dir)) return 0;
        path.erase(0, slash + 1);
    }
    out = withSlash(currentDirectory());
    if (path.empty()) return 1;
    out += path;
    return 2;
}

int isReplyPacketName(const std::string& name) {
    std::size_t dot = name.rfind('.');
    // A "/" after the last dot means the dot belongs to a directory, as in "x.rep/file", not to an
    // extension.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return 0;
    std::string ext = name.substr(dot + 1, 3);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == "REP";
}

void runMainLoop(const char* packetArg, int reopen) {
    std::string packet = packetArg ? packetArg : "";
    for (;;) {
        if (!packet.empty()) {
            g.packetSelection.clear();
            if (g.openPacketState != PACKET_NONE) {
                int dialog = g.openPacketState == PACKET_WITH_REPLIES ? DLG_PACKET_WITH_REPLIES_OPEN : DLG_PACKET_OPEN;
                if (askConfirm(nullptr, dialog) == 1) {
                    // Answer 1 keeps the open packet. Any other answer deletes its Control.Dat, so
                    // probeOpenPacket no longer finds a packet there.
                    g.packetSelection = "!";
                } else {
                    std::string control = findFileCaseless(g.homePath + "/" + workDirName() + "/Control.Dat");
                    if (!control.empty()) deleteFile(control);
                }
                g.openPacketState = PACKET_NONE;
            }
            logPrintf("qwkname %s\n", packet.c_str());
            if (g.packetSelection != "!") {
                g.packetSelection = packet;
                g.replyOnlyMode = g.replyOnEntry = 0;
                // A reply packet on the command line leads to the board list.
                if (!isReplyPacketName(packet)) {
                    goHome();
                    makeDirectory(kWorkDir);
                    changeDirectory(kWorkDir);
                    g.progressArmed = true;
                    runProgress(nullptr, DLG_UNPACKING, unpackWork);
                    // Copied as a string because buildIndexWork destroys the index it comes from.
                    std::string bbsId = g.headerIndex ? g.headerIndex->bbsId : std::string();
                    if (restorePreviousReplies(bbsId, nullptr) != 0) break;
                    runProgress(nullptr, DLG_BUILDING_INDEX, buildIndexWork);
                }
            }
        } else {
            std::string dir = packetDirectory();
            if (!dir.empty()) {
                std::string out;
                int r = changeToPath(out, dir);
                logPrintf("Parse name %s = %d\n", dir.c_str(), r);
            }
            runPacketSelection(nullptr, g.selectionTemplate);
            // The next pass calls packetDirectory again, so a changed setting takes effect before
            // the window returns.
            if (!g.packetSelection.empty() && g.packetSelection[0] == '@') continue;
        }

        if (!g.packetSelection.empty() && g.packetSelection != "!" && isReplyPacketName(g.packetSelection)) {
            if (openWithoutPacket(nullptr, 1) == 0) {
                // Without this a reply packet named on the command line would be tried again on
                // the next pass instead of showing the selection.
                packet.clear();
                continue;
            }
            g.packetSelection = "!";
        }
        if (g.packetSelection.empty()) break;
        setWaitPointer(true);

        if (g.packetSelection == "!") {
            enterWorkDir();
            destroyHeaderIndex(g.headerIndex, 1);
            g.headerIndex =
                buildHeaderIndex(1, g.config->sortConferencesByName, g.config->hiddenConferences.c_str(), nullptr);
            // The board's identifier is known only once the index exists, so its configuration
            // cannot be read earlier.
            if (g.headerIndex) readBoardConfig(g.headerIndex->bbsId);
        }
        // "!" is a marker, not a path, and must not be stored as the packet's path.
        if (g.packetSelection != "!" && !reopen && g.headerIndex && g.headerIndex->bookmarks.present) {
            setBookmarkPacketPath(g.headerIndex, g.packetSelection.c_str());
            setStatus(g.headerIndex, -1);
        }
        if (g.headerIndex && !g.config->aliasName.empty()) g.headerIndex->userName = g.config->aliasName.substr(0, 25);

        // The reading phase.
        setWaitPointer(false);
        runMessageWindow(nullptr);
        // Leaving here skips packing and cleanWorkDir, so this loop leaves the work directory as
        // it is.
        if (g.exitNowFlag == -1) break;

        setWaitPointer(true);
        if (g.headerIndex) {
            // These copies must be made before the index is destroyed below; the error messages
            // still need the board's identifier.
            g.bbsId = g.headerIndex->bbsId;
            g.repliesChanged = g.headerIndex->repliesChanged;
            g.marksChanged = g.headerIndex->marksChanged;
        }
        enterWorkDir();
        int packed = packReplies(g.headerIndex);
        destroyHeaderIndex(g.headerIndex, 1);
        g.headerIndex = nullptr;
        // Only a successful pack empties the work directory; after a failure the replies are still
        // there.
        if (packed == 0) {
            cleanWorkDir();
            g.openPacketState = PACKET_NONE;
        } else if (packed == PASS_DAMAGED) {
            // The reply file itself is at fault, not the archiver: it stays
            // in the work directory for the user to see to.
            showError("Replies kept in %s: %s.msg is damaged", workDirName().c_str(), safeFileNamePart(g.bbsId).c_str());
        } else {
            // Built only for the message: a replyDir of "../" and a safe name of ABC show
            // "../ABC.rep ABC.msg" after the pack command.
            std::string rep = g.config->replyDir + safeFileNamePart(g.bbsId) + ".rep";
            std::string msg = safeFileNamePart(g.bbsId) + ".msg";
            std::string arguments = rep + " " + msg;
            showError("Command failed (erc=%d):\n\"%s %s\"", packed, g.config->packCommand.c_str(), arguments.c_str());
        }

        changeDirectory("..");
        if (fileLength(g.configFile.c_str()) >= 0) {
            // Lists are dropped first so that entries from the board's own file do not carry over
            // to the next packet. When the main file is absent, the current settings stay, lists
            // included.
            clearConfigLists(g.config);
            readConfigFile(g.configFile.c_str(), 1, g.config);
        }
        g.perBbsIniLoaded = 0;
        std::string out;
        changeToPath(out, packetDirectory());
        setWaitPointer(false);
        if (!packet.empty()) {
            // exitAfterPacket applies only to a packet from the command line; clearing the name
            // sends later passes to the selection.
            if (g.config->exitAfterPacket) break;
            packet.clear();
        }
    }
    setWaitPointer(false);
}
