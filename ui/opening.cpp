// opening.cpp - opening a packet on screen: the packet logic of packet/
// run inside the progress dialogs, with the questions it needs put to the
// user here. The packet selection and the main loop share it.
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

// The light index of the unpack gives way to a full one.
int buildIndexWork(HWND) { return indexWorkDirectory(); }

AskUser keepRepliesQuestion(HWND owner) {
    return [owner] { return askConfirm(owner, DLG_KEEP_REPLIES) == 1; };
}

}  // namespace

namespace {

// The message file's unpack ended while the packet is read: a failure
// (shown by finishLateUnpack) closes the packet.
void lateUnpackEnded() {
    if (finishLateUnpack() != 0 && reading.confListWindow) postMessage(reading.confListWindow, WM_CLOSE, 0, 0);
}

// A read of the message file before its unpack has ended waits in a box
// whose Cancel stops the unpack.
void waitForMessageFile(const std::function<bool()>& finished) {
    HWND owner = reading.confListWindow ? reading.confListWindow : reading.messageWindow;
    runProgress(owner, DLG_UNPACKING, [&finished](HWND) {
        runEventsUntil(finished);
        return 0;
    });
}

}  // namespace

int unpackOnScreen(HWND owner, const std::string& packetPath) {
    setLateUnpackWait(waitForMessageFile, lateUnpackEnded);
    g.visit.replyOnlyMode = 0;
    g.visit.replyOnEntry = 0;
    logPrintf("PostWorking ...\n");
    // The archiver works on a thread of its own while the box stays live,
    // so that its Cancel can stop it.
    return runProgress(owner, DLG_UNPACKING, [&packetPath](HWND) {
        setUnpackWait([](const std::function<bool()>& finished) { runEventsUntil(finished); });
        const int rc = unpackPacket(packetPath);
        setUnpackWait({});
        return rc;
    });
}

int finishOpening(HWND owner) {
    const std::string bbsId = g.visit.headerIndex ? g.visit.headerIndex->bbsId : std::string();
    const int rc = restorePreviousReplies(bbsId, keepRepliesQuestion(owner));
    if (rc != 0) return rc;
    setWaitPointer(true);
    runProgress(owner, DLG_BUILDING_INDEX, buildIndexWork);
    setWaitPointer(false);
    // Without its control file a packet has no board, user or conference
    // names: the user is told rather than shown a list of bare numbers.
    if (g.visit.headerIndex && probeOpenPacket() == PACKET_NONE)
        showError("~The packet has no CONTROL.DAT: conferences are shown by number");
    // What the index found wrong with the packet (skipped conference
    // lines, bad index files) went to the log; the first of it is shown
    // once, so that missing conferences are not a mystery.
    else if (g.visit.headerIndex && !g.visit.headerIndex->notice.empty()) {
        const std::string& notice = g.visit.headerIndex->notice;
        showError("~%s", notice.substr(0, notice.find('\n')).c_str());
    }
    return 0;
}

int openBoardWithoutPacket(HWND owner) {
    std::string board;
    if (chooseBoard(owner, &board) != 1) {
        g.visit.replyOnlyMode = 0;
        g.visit.replyOnEntry = 0;
        return 0;
    }
    return openWithoutPacket(board, 1, keepRepliesQuestion(owner));
}

int openReplyPacket(HWND owner, const std::string& replyPacketPath) {
    return openWithoutPacket(savedControlNameOf(replyPacketPath), 0, keepRepliesQuestion(owner));
}

void startFolderAreas(bool newPacket) {
    HeaderIndex* index = g.visit.headerIndex;
    if (!index || !g.config || g.config->areaCount <= 0) return;
    std::vector<FoundFile> sorted;
    searchDirectory((withSlash(index->directory) + "A*.ndx").c_str(), FILE_NORMAL, sorted);
    if (!newPacket || !sorted.empty()) {
        recountAreas(index, areaRules(*g.config));
        return;
    }
    AreaRules rules = areaRules(*g.config);
    // The thread's end reaches the window thread as posted work: the
    // beep, the list's refill and the packet hook all belong there.
    rules.finished = [](bool ranToEnd) {
        runOnWindowThread([ranToEnd] {
            if (ranToEnd) beep(BEEP_NOTE);
            if (reading.confListWindow) postMessage(reading.confListWindow, WM_REFRESHCONFS, 0, 0);
            runPacketHook();
        });
    };
    if (startSorter(index, std::move(rules), g.config->optD) == -2)
        logPrintf("Sorter: no %sMessages.Dat\n", withSlash(index->directory).c_str());
}

bool useOpenPacket(HWND owner) {
    const int question = g.visit.openPacketState == PACKET_WITH_REPLIES ? DLG_PACKET_WITH_REPLIES_OPEN : DLG_PACKET_OPEN;
    if (askConfirm(owner, question) == 1) return true;
    if (forgetOpenPacket() == 0) return false;
    // Its replies could be neither packed nor kept aside: rather than lose
    // them, the packet stays open and is used.
    showError("~The replies of the open packet could not be saved: it is used again");
    return true;
}
}  // namespace qvx
