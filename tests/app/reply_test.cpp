// A reply written the way a user writes one: R in the message window, the
// header dialog, the built-in editor with the quote (typing, F10), the
// reply packet made by the real close and read back with unzip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "core/core.h"
#include "editor/editor.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "tests/support/packet_builder.h"
#include "tests/support/program.h"
#include "tests/support/screens.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

namespace {

// Takes the place of the conference list during the test. It clears the selection first, so a
// packet without a General line returns an empty string. Positions count from 1, and only the
// first match sets them, because later matches find the selection already filled.
std::string chooseGeneral(HWND) {
    reading.confSelection.clear();
    int position = 0;
    for (const char* line : g.visit.headerIndex->confDisplay) {
        ++position;
        if (reading.confSelection.empty() && std::string(line).find("General") != std::string::npos) {
            reading.confSelection = line;
            reading.confPosition = position;
        }
    }
    return reading.confSelection;
}

TEST(Reply, TypedInTheBuiltInEditorReachesTheReplyPacket) {
    ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
    TempDir home, unpacked;
    startProgramForTests(home.path());
    const TestDirectories dirs = makeTestDirectories(home.path());
    reading = ReadingState{};
    g.config->editorCommand = "INTERNAL";
    // Reading a configuration file would derive the mode from the EDITOR command. The command is
    // assigned directly here, so the mode has to be set to match.
    g.config->editorMode = EDITOR_INTERNAL;
    setInternalEditor(runEditor);
    g.config->tagline = "Sent with care";
    g.config->textTE.clear();

    qwkbuild::PacketDesc desc;
    desc.conferences = {{0, "Main"}, {7, "General"}};
    qwkbuild::MessageDesc m;
    m.conference = 7;
    m.number = 42;
    m.from = "SAM SYSOP";
    m.to = "TEST USER";
    m.subject = "Question";
    m.lines = {"How are you?", "Fine here."};
    desc.messages.push_back(m);
    const std::string packet = home.file("TESTBBS.QWK");
    qwkbuild::buildPacket(packet, desc);
    // The header index is built from the work directory, so the packet must be unpacked first.
    ASSERT_EQ(0, unpackPacket(packet));
    g.visit.headerIndex = buildHeaderIndex(dirs.work, 1, 0, "", nullptr);
    ASSERT_NE(g.visit.headerIndex, nullptr);
    chooseConference = chooseGeneral;

    int headers = 0, editors = 0;
    std::string quoted;
    // One handler serves the whole run and picks its action by template. Events without a dialog
    // window are answered OK.
    setDialogHandler([&](const DialogEvent& e) -> int {
        if (!e.dialog) return MBID_OK;
        if (e.templateId == DLG_MESSAGE) {
            pressKey(e.dialog, 'r', KC_CHAR);
            processPendingMessages();
        } else if (e.templateId == DLG_MESSAGE_HEADER) {
            ++headers;
            pressKey(e.dialog, VK_F1 + 9);  // F10: accept
        } else if (e.templateId == DLG_EDITOR) {
            ++editors;
            // Read before any typing, so the text holds only what the program put there.
            quoted = controlText(e.dialog, ID_EDITOR_MLE);
            typeText(e.dialog, "Fine, thank you.");
            pressKey(e.dialog, VK_NEWLINE);
            pressKey(e.dialog, VK_F1 + 9);  // F10: save and exit
        }
        return 0;
    });
    runMessageWindow(nullptr);
    setDialogHandler({});
    chooseConference = showConferenceList;
    // HEADEREDIT can ask for the header before the editor, after it or both, so only a lower bound
    // is checked.
    EXPECT_GE(headers, 1);
    EXPECT_EQ(editors, 1);
    // SS are the initials of SAM SYSOP, filled into the quote prefix.
    EXPECT_NE(quoted.find("SS>How are you?"), std::string::npos) << quoted;

    ASSERT_EQ(0, packReplies(g.visit.headerIndex));
    const std::string rep = dirs.replyDir + "TESTBBS.rep";
    ASSERT_TRUE(std::filesystem::exists(rep));
    ASSERT_EQ(0, qwkbuild::runShell("unzip -o -qq " + qwkbuild::shellQuote(rep) + " -d " +
                                    qwkbuild::shellQuote(unpacked.path())));
    const std::string bytes = TempDir::read(unpacked.file("TESTBBS.msg"));
    // Block 0 opens the file, block 1 is the message header and the text starts at block 2, so a
    // reply with text needs three.
    ASSERT_GE(bytes.size(), 3u * QWK_BLOCK);
    const std::string header = bytes.substr(QWK_BLOCK, QWK_BLOCK);
    EXPECT_EQ(header.substr(HDR_TO, 9), "SAM SYSOP");
    // The number of the answered message, 42, left-justified and padded with spaces to eight
    // characters.
    EXPECT_EQ(header.substr(HDR_REFERENCE, 8), "42      ");
    // Without the cast, a byte above 127 would compare as negative where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(header[HDR_ACTIVE]), ACTIVE_MESSAGE);
    const std::string text = bytes.substr(2 * QWK_BLOCK);
    // The byte E3 ends a line in QWK text, so this also proves that the line ends right after the
    // typed words.
    EXPECT_NE(text.find("Fine, thank you.\xE3"), std::string::npos);
    EXPECT_NE(text.find("SS>How are you?\xE3"), std::string::npos);
    EXPECT_NE(text.find("Sent with care"), std::string::npos);
    endProgramForTests();
}

}  // namespace
