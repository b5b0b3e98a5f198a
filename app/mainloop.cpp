// mainloop.cpp - the program's loop from choosing a packet, through
// unpacking and indexing it and reading it, to packing the replies when it
// is closed, until the user leaves.
#include <string>

#include "app/app.h"
#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

// Closes the packet after reading: packs the replies and, when that
// worked, empties the work directory; the failures are shown.
void closePacket() {
    // A message file still being unpacked is not needed any more.
    stopLateUnpack();
    HeaderIndex*& index = g.visit.headerIndex;
    std::string bbsId;
    if (index) bbsId = index->bbsId;
    const int packed = packReplies(index);
    // The in-basket loses the messages killed in it (and goes when none is
    // left); a failed close keeps everything for the next try.
    if (packed == 0 && index) compactFolderFile(index, g.config->bbsBaseDir, IN_BASKET);
    destroyHeaderIndex(index, 1);
    index = nullptr;
    if (packed == 0) {
        cleanWorkDir();
        g.visit.openPacketState = PACKET_NONE;
    } else if (packed == PASS_DAMAGED) {
        // The reply file itself is at fault, not the archiver: it stays
        // in the work directory for the user to see to.
        showError("Replies kept in %s: %s.msg is damaged", workDirName().c_str(), safeFileNamePart(bbsId).c_str());
    } else if (packed == -2) {
        // The pass over the reply file could not write it: the work
        // directory is at fault (most likely full), not the packer, which
        // never ran.
        showError("%s/%s.msg cannot be rewritten: is the disk full? Its replies stay in it.", workDirName().c_str(),
                  safeFileNamePart(bbsId).c_str());
    } else {
        std::string rep = g.config->replyDir + safeFileNamePart(bbsId) + ".rep";
        std::string msg = safeFileNamePart(bbsId) + ".msg";
        showError("%s", commandFailureText(g.config->packCommand, packed, rep + " " + msg, rep).c_str());
    }
}

// The packet directory the selection returns to, resolved from the home
// directory; the directory as it was when none is set or it is gone.
void toPacketDirectory(std::string& browse) {
    const std::string dir = withSlash(g.config->packetDir);
    if (dir.empty()) return;
    std::string out;
    int r = changeToPath(browse, out, joinPath(g.homePath, dir));
    logPrintf("Parse name %s = %d\n", dir.c_str(), r);
}

}  // namespace

void runMainLoop(const char* packetArg, int reopen, std::string browse) {
    std::string packet = packetArg ? packetArg : "";
    std::string lastRead;  // the packet read last: the list selects it again
    // A directory the caller names is where the first showing browses; from
    // then on the list goes back to the packet directory, as configured.
    bool keepBrowse = !browse.empty();
    if (browse.empty()) browse = g.homePath;
    for (;;) {
        PacketChoice choice;
        if (!packet.empty()) {
            bool useWorkDirectory = false;
            if (g.visit.openPacketState != PACKET_NONE) {
                useWorkDirectory = useOpenPacket(nullptr);
                g.visit.openPacketState = PACKET_NONE;
            }
            logPrintf("qwkname %s\n", packet.c_str());
            if (useWorkDirectory) {
                choice.kind = PacketChoice::WorkDirectory;
            } else {
                choice = PacketChoice{PacketChoice::Packet, packet};
                g.visit.replyOnlyMode = g.visit.replyOnEntry = 0;
                // A reply packet on the command line leads to the board list.
                // A packet that cannot be unpacked, or whose earlier reply
                // packet cannot, is not read: the error was shown, and the
                // packet list comes up as after a choice there.
                if (!isReplyPacketName(packet)) {
                    if (unpackOnScreen(nullptr, packet) != 1 || finishOpening(nullptr) != 0) {
                        packet.clear();
                        continue;
                    }
                }
            }
        } else {
            if (!keepBrowse) toPacketDirectory(browse);
            keepBrowse = false;
            choice = runPacketSelection(nullptr, g.selectionTemplate, browse, lastRead);
            if (choice.kind == PacketChoice::ShowAgain) continue;
        }

        if (choice.kind == PacketChoice::Packet && isReplyPacketName(choice.path)) {
            if (openBoardWithoutPacket(nullptr) == 0) {
                packet.clear();
                continue;
            }
            choice.kind = PacketChoice::WorkDirectory;
        }
        if (choice.kind != PacketChoice::Packet && choice.kind != PacketChoice::WorkDirectory) break;
        setWaitPointer(true);

        HeaderIndex*& index = g.visit.headerIndex;
        // A packet read before has its folder index files in the work
        // directory; without a packet (replies only) they are made anew.
        if (choice.kind == PacketChoice::WorkDirectory && indexWorkDirectory(g.visit.replyOnlyMode ? 0 : 1) == 0)
            readBoardConfig(index->bbsId);
        startFolderAreas(choice.kind == PacketChoice::Packet);
        if (choice.kind == PacketChoice::Packet) lastRead = fileNameOf(choice.path);
        if (choice.kind == PacketChoice::Packet && !reopen && index && index->bookmarks.present) {
            setBookmarkPacketPath(index, choice.path.c_str());
            setStatus(index, -1);
        }
        if (index && !g.config->aliasName.empty()) index->userName = g.config->aliasName.substr(0, 25);

        // The reading phase.
        setWaitPointer(false);
        runMessageWindow(nullptr);
        if (g.visit.exitNowFlag == -1) {
            // The packet stays unpacked for the next start; its marks go
            // with the packet file now, so that they outlive a "No" to
            // using it again.
            if (index) {
                setStatus(index, -1);
                saveMarksToPacket(index, g.config->keepMarksWithPacket);
            }
            break;
        }

        setWaitPointer(true);
        closePacket();

        // The configuration read afresh, the board's own settings gone;
        // the selection shows the directory it showed before.
        const std::string configPath = configFilePath();
        if (fileLength(configPath.c_str()) >= 0) {
            clearConfigLists(g.config);
            readConfigFile(configPath.c_str(), 1, g.config);
        }
        g.visit.perBbsIniLoaded = 0;
        toPacketDirectory(browse);
        setWaitPointer(false);
        if (!packet.empty()) {
            if (g.config->exitAfterPacket) break;
            packet.clear();
        }
    }
    setWaitPointer(false);
}
}  // namespace qvx
